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
