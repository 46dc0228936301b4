<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>PromptWidget</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Phone disconnected, please save it to another location</source>
        <translation>手机已断开连接，请将文件另存到其他位置</translation>
    </message>
    <message>
        <source>Reconnecting your phone</source>
        <translation>正在重新连接手机</translation>
    </message>
    <message>
        <source>Make sure your phone and computer are connecting to the same network</source>
        <translation>请确保手机和电脑连接到同一网络</translation>
    </message>
    <message>
        <source>Your phone is disconnected, please reconnect</source>
        <translation>手机已断开连接，请重新连接</translation>
    </message>
    <message>
        <source>The file was edited just on the phone.</source>
        <translation>该文件刚刚在手机上被编辑过。</translation>
    </message>
    <message>
        <source>Replace that file with the current one?</source>
        <translation>是否用当前文件替换手机上的文件？</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Your phone is disconnected</source>
        <translation>手机已断开连接</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>重新连接</translation>
    </message>
    <message>
        <source>Keep Both</source>
        <translation>保留两者</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>替换</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
</context>
</TS>
