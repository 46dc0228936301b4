<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>DeviceInfoWidget</name>
    <message>
        <source>Delined</source>
        <translation>Declined</translation>
    </message>
</context>
<context>
    <name>PairdeskWidget</name>
    <message>
        <source>My phone</source>
        <translation>My Phone</translation>
    </message>
</context>
</TS>
