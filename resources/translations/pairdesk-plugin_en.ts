<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>QNChatMessage</name>
    <message>
        <source>Null</source>
        <translation>File not found</translation>
    </message>
</context>
<context>
    <name>TransmissionRecordWidget</name>
    <message>
        <source>Input your text and click Send(Enter)</source>
        <translation>Type your text and click Send (Enter)</translation>
    </message>
</context>
<context>
    <name>UnconnectPhoneWidget</name>
    <message>
        <source>Once connect, the computer accesses photos and files on your phone</source>
        <translation>Once connected, the computer can access the photos and files on your phone</translation>
    </message>
    <message>
        <source>Cancel(30S)</source>
        <translation>Cancel (30s)</translation>
    </message>
    <message>
        <source>Cancel(%1S)</source>
        <translation>Cancel (%1s)</translation>
    </message>
</context>
<context>
    <name>WaitOpeningFileDialog</name>
    <message>
        <source>stop load</source>
        <translation>Stop Loading</translation>
    </message>
    <message>
        <source>continue wait</source>
        <translation>Keep Waiting</translation>
    </message>
</context>
</TS>
