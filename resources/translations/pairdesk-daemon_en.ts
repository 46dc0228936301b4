<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>PromptWidget</name>
    <message>
        <source>Make sure your phone and computer are connecting to the same network</source>
        <translation>Make sure your phone and computer are connected to the same network</translation>
    </message>
</context>
</TS>
