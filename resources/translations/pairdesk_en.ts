<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>BaseTransferDialog</name>
    <message>
        <source>1.Please check if the receiver has set the device as discoverable in &quot;Discovery settings&quot;.</source>
        <translation>1. Check that the receiver is discoverable (“Discovery settings”).</translation>
    </message>
    <message>
        <source>2.If connecting in LAN, please check if the IP address of the receiver&apos;s PC/mobile device is at the same segment as this device:</source>
        <translation>2. On a local network, the receiver’s IP address must be in this device’s subnet:</translation>
    </message>
</context>
<context>
    <name>DeviceInfoWidget</name>
    <message>
        <source>Delined</source>
        <translation>Declined</translation>
    </message>
</context>
<context>
    <name>MobileCurrentAccessInfo</name>
    <message>
        <source>:</source>
        <comment>between a label and its value</comment>
        <translation>: </translation>
    </message>
</context>
<context>
    <name>PairdeskWidget</name>
    <message>
        <source>My phone</source>
        <translation>My Phone</translation>
    </message>
    <message>
        <source>Is connecting</source>
        <translation>Connected</translation>
    </message>
</context>
<context>
    <name>PromptWidget</name>
    <message>
        <source>Make sure your phone and computer are connecting to the same network</source>
        <translation>Make sure your phone and computer are connected to the same network</translation>
    </message>
</context>
<context>
    <name>ZidedurEdedeReceiveWidget</name>
    <message>
        <source>A photo from %1 was canceled to transfer</source>
        <translation>The transfer of a photo from %1 was canceled</translation>
    </message>
    <message>
        <source>A video from %1 was canceled to transfer</source>
        <translation>The transfer of a video from %1 was canceled</translation>
    </message>
    <message>
        <source>A folder from %1 was canceled to transfer</source>
        <translation>The transfer of a folder from %1 was canceled</translation>
    </message>
    <message>
        <source>A file from %1 was canceled to transfer</source>
        <translation>The transfer of a file from %1 was canceled</translation>
    </message>
    <message>
        <source>%1 photos from %2 were canceled to transfer</source>
        <translation>The transfer of %1 photos from %2 was canceled</translation>
    </message>
    <message>
        <source>%1 videos from %2 were canceled to transfer</source>
        <translation>The transfer of %1 videos from %2 was canceled</translation>
    </message>
    <message>
        <source>%1 folders from %2 were canceled to transfer</source>
        <translation>The transfer of %1 folders from %2 was canceled</translation>
    </message>
    <message>
        <source>%1 files from %2 were canceled to transfer</source>
        <translation>The transfer of %1 files from %2 was canceled</translation>
    </message>
    <message>
        <source>Fail to transfer a photo from %2</source>
        <translation>Failed to transfer a photo from %2</translation>
    </message>
    <message>
        <source>Fail to transfer a video from %2</source>
        <translation>Failed to transfer a video from %2</translation>
    </message>
    <message>
        <source>Fail to transfer a folder from %2</source>
        <translation>Failed to transfer a folder from %2</translation>
    </message>
    <message>
        <source>Fail to transfer a file from %2</source>
        <translation>Failed to transfer a file from %2</translation>
    </message>
    <message>
        <source>Fail to transfer %1 photos from %2</source>
        <translation>Failed to transfer %1 photos from %2</translation>
    </message>
    <message>
        <source>Fail to transfer %1 videos from %2</source>
        <translation>Failed to transfer %1 videos from %2</translation>
    </message>
    <message>
        <source>Fail to transfer %1 folders from %2</source>
        <translation>Failed to transfer %1 folders from %2</translation>
    </message>
    <message>
        <source>Fail to transfer %1 files from %2</source>
        <translation>Failed to transfer %1 files from %2</translation>
    </message>
</context>
</TS>
