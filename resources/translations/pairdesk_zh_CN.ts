<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BaseTransferDialog</name>
    <message>
        <source>DeZadiv</source>
        <translation>无线投送</translation>
    </message>
    <message>
        <source>Can&apos;t find the target device?</source>
        <translation>找不到目标设备？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>加载中……</translation>
    </message>
    <message>
        <source>No devices found</source>
        <translation>未发现设备</translation>
    </message>
    <message>
        <source>1.Please check if the receiver has set the device as discoverable in &quot;Discovery settings&quot;.</source>
        <translation>1.请检查接收方是否已在“发现设置”中将设备设为可被发现。</translation>
    </message>
    <message>
        <source>2.If connecting in LAN, please check if the IP address of the receiver&apos;s PC/mobile device is at the same segment as this device:</source>
        <translation>2.如果在局域网内连接，请检查接收方电脑/移动设备的IP地址是否与本设备处于同一网段：</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>%1 and one more photo</source>
        <extracomment>%1 is the first file&apos;s name, %2 how many files follow it (one here), %3 how many there are in all.</extracomment>
        <translation>%1等%3⁠张⁠照⁠片</translation>
    </message>
    <message>
        <source>%1 and one more video</source>
        <translation>%1等%3⁠个⁠视⁠频</translation>
    </message>
    <message>
        <source>%1 and one more file</source>
        <translation>%1等%3⁠个⁠文⁠件</translation>
    </message>
    <message>
        <source>%1 and %2 more photos</source>
        <extracomment>%1 is the first file&apos;s name, %2 how many files follow it, %3 how many there are in all.</extracomment>
        <translation>%1等%3⁠张⁠照⁠片</translation>
    </message>
    <message>
        <source>%1 and %2 more videos</source>
        <translation>%1等%3⁠个⁠视⁠频</translation>
    </message>
    <message>
        <source>%1 and %2 more files</source>
        <translation>%1等%3⁠个⁠文⁠件</translation>
    </message>
</context>
<context>
    <name>ComputerAuthControl</name>
    <message>
        <source>Requesting access to files on the computer</source>
        <translation>请求访问此电脑上的文件</translation>
    </message>
    <message>
        <source>Requesting connection with the computer</source>
        <translation>请求连接此电脑</translation>
    </message>
    <message>
        <source>Do not ask again</source>
        <translation>不再询问</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>允许</translation>
    </message>
    <message>
        <source>Decline (%1s)</source>
        <translation>拒绝（%1秒）</translation>
    </message>
</context>
<context>
    <name>ConnectSettingDialog</name>
    <message>
        <source>Discovery Settings</source>
        <translation>发现设置</translation>
    </message>
    <message>
        <source>LAN</source>
        <translation>局域网</translation>
    </message>
    <message>
        <source>Discoverable for everyone</source>
        <translation>所有人可发现</translation>
    </message>
    <message>
        <source>Discoverable for the same Tessel ID only</source>
        <translation>仅同一 Tessel ID 可发现</translation>
    </message>
    <message>
        <source>Undiscoverable</source>
        <translation>不可被发现</translation>
    </message>
    <message>
        <source>Remote</source>
        <translation>远程</translation>
    </message>
    <message>
        <source>Discoverable for remote devices with the same Tessel ID only</source>
        <translation>仅同一 Tessel ID 的远程设备可发现</translation>
    </message>
</context>
<context>
    <name>ConnectSuccessDialog</name>
    <message>
        <source>connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>If it was not your request, please </source>
        <translation>如非本人操作，请</translation>
    </message>
    <message>
        <source>disconnect</source>
        <translation>断开连接</translation>
    </message>
</context>
<context>
    <name>DeviceInfoWidget</name>
    <message>
        <source>Waiting...</source>
        <translation>等待中……</translation>
    </message>
    <message>
        <source>Sending...</source>
        <translation>发送中……</translation>
    </message>
    <message>
        <source>Delined</source>
        <translation>已拒绝</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>已发送</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>发送失败</translation>
    </message>
</context>
<context>
    <name>DocumentRelayWidget</name>
    <message>
        <source>View Location</source>
        <translation>查看位置</translation>
    </message>
</context>
<context>
    <name>FTRecvTip</name>
    <message>
        <source>Save to DeZadiv folder</source>
        <translation>保存到无线投送文件夹</translation>
    </message>
    <message>
        <source>Save to desktop</source>
        <translation>保存到桌面</translation>
    </message>
    <message>
        <source>DeZadiv</source>
        <translation>无线投送</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>拒绝</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>接收</translation>
    </message>
    <message>
        <source>A photo from %1</source>
        <translation>来自%1的1⁠张⁠照⁠片</translation>
    </message>
    <message>
        <source>A video from %1</source>
        <translation>来自%1的1⁠个⁠视⁠频</translation>
    </message>
    <message>
        <source>A folder from %1</source>
        <translation>来自%1的1⁠个⁠文⁠件⁠夹</translation>
    </message>
    <message>
        <source>A file from %1</source>
        <translation>来自%1的1⁠个⁠文⁠件</translation>
    </message>
    <message>
        <source>%1 photos from %2</source>
        <translation>来自%2的%1⁠张⁠照⁠片</translation>
    </message>
    <message>
        <source>%1 videos from %2</source>
        <translation>来自%2的%1⁠个⁠视⁠频</translation>
    </message>
    <message>
        <source>%1 folders from %2</source>
        <translation>来自%2的%1⁠个⁠文⁠件⁠夹</translation>
    </message>
    <message>
        <source>%1 files from %2</source>
        <translation>来自%2的%1⁠个⁠文⁠件</translation>
    </message>
</context>
<context>
    <name>ImageRelayWidget</name>
    <message>
        <source>View Location</source>
        <translation>查看位置</translation>
    </message>
</context>
<context>
    <name>MobileCurrentAccessInfo</name>
    <message>
        <source>File path</source>
        <translation>文件路径</translation>
    </message>
    <message>
        <source>:</source>
        <comment>between a label and its value</comment>
        <translation>：</translation>
    </message>
    <message>
        <source>is accessing files on the computer</source>
        <translation>正在访问此电脑上的文件</translation>
    </message>
    <message>
        <source>If it was not your request, please </source>
        <translation>如非本人操作，请</translation>
    </message>
    <message>
        <source>disconnect</source>
        <translation>断开连接</translation>
    </message>
</context>
<context>
    <name>PairdeskPlugin</name>
    <message>
        <source>Corvane Pairdesk</source>
        <translation>Corvane 协同</translation>
    </message>
</context>
<context>
    <name>PairdeskWidget</name>
    <message>
        <source>Discovery settings</source>
        <translation>发现设置</translation>
    </message>
    <message>
        <source>My phone</source>
        <translation>我的手机</translation>
    </message>
    <message>
        <source>Is connecting</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>My Phone</source>
        <translation>我的手机</translation>
    </message>
</context>
<context>
    <name>PromptWidget</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Phone disconnected, please save it to another location</source>
        <translation>手机已断开，请保存到其他位置</translation>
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
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Your phone is disconnected, please reconnect</source>
        <translation>手机已断开，请重新连接</translation>
    </message>
    <message>
        <source>OK</source>
        <comment>loseHeart</comment>
        <translation>确定</translation>
    </message>
    <message>
        <source>The file was edited just on the phone.</source>
        <translation>该文件刚在手机上被编辑过。</translation>
    </message>
    <message>
        <source>Replace that file with the current one?</source>
        <translation>用当前文件替换该文件吗？</translation>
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
        <source>Note</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Your phone is disconnected</source>
        <translation>手机已断开</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Unable to access files on your phone, please give permissions first</source>
        <translation>无法访问手机上的文件，请先授予权限</translation>
    </message>
    <message>
        <source>File sending failed, please give permissions on your phone</source>
        <translation>文件发送失败，请在手机上授予权限</translation>
    </message>
    <message>
        <source>Transferring empty folders is not supported.</source>
        <translation>不支持传输空文件夹。</translation>
    </message>
</context>
<context>
    <name>RemoteLabel</name>
    <message>
        <source>Remote</source>
        <translation>远程</translation>
    </message>
</context>
<context>
    <name>TextRelayWidget</name>
    <message>
        <source>Copied to clipboard</source>
        <translation>已复制到剪贴板</translation>
    </message>
</context>
<context>
    <name>TipWidget</name>
    <message>
        <source>Note</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Set the rules in &quot;Discovery settings&quot;</source>
        <translation>请在“发现设置”中设置规则</translation>
    </message>
</context>
<context>
    <name>TransmissionWidget</name>
    <message>
        <source>Sending to</source>
        <translation>正在发送到</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Sending finished</source>
        <translation>发送完成</translation>
    </message>
</context>
<context>
    <name>ZidedurEdedeReceiveWidget</name>
    <message>
        <source>A photo from %1 was canceled to transfer</source>
        <translation>来自%1的1⁠张⁠照⁠片已取消传输</translation>
    </message>
    <message>
        <source>A video from %1 was canceled to transfer</source>
        <translation>来自%1的1⁠个⁠视⁠频已取消传输</translation>
    </message>
    <message>
        <source>A folder from %1 was canceled to transfer</source>
        <translation>来自%1的1⁠个⁠文⁠件⁠夹已取消传输</translation>
    </message>
    <message>
        <source>A file from %1 was canceled to transfer</source>
        <translation>来自%1的1⁠个⁠文⁠件已取消传输</translation>
    </message>
    <message>
        <source>%1 photos from %2 were canceled to transfer</source>
        <translation>来自%2的%1⁠张⁠照⁠片已取消传输</translation>
    </message>
    <message>
        <source>%1 videos from %2 were canceled to transfer</source>
        <translation>来自%2的%1⁠个⁠视⁠频已取消传输</translation>
    </message>
    <message>
        <source>%1 folders from %2 were canceled to transfer</source>
        <translation>来自%2的%1⁠个⁠文⁠件⁠夹已取消传输</translation>
    </message>
    <message>
        <source>%1 files from %2 were canceled to transfer</source>
        <translation>来自%2的%1⁠个⁠文⁠件已取消传输</translation>
    </message>
    <message>
        <source>Fail to transfer a photo from %2</source>
        <translation>来自%2的1⁠张⁠照⁠片传输失败</translation>
    </message>
    <message>
        <source>Fail to transfer a video from %2</source>
        <translation>来自%2的1⁠个⁠视⁠频传输失败</translation>
    </message>
    <message>
        <source>Fail to transfer a folder from %2</source>
        <translation>来自%2的1⁠个⁠文⁠件⁠夹传输失败</translation>
    </message>
    <message>
        <source>Fail to transfer a file from %2</source>
        <translation>来自%2的1⁠个⁠文⁠件传输失败</translation>
    </message>
    <message>
        <source>Fail to transfer %1 photos from %2</source>
        <translation>来自%2的%1⁠张⁠照⁠片传输失败</translation>
    </message>
    <message>
        <source>Fail to transfer %1 videos from %2</source>
        <translation>来自%2的%1⁠个⁠视⁠频传输失败</translation>
    </message>
    <message>
        <source>Fail to transfer %1 folders from %2</source>
        <translation>来自%2的%1⁠个⁠文⁠件⁠夹传输失败</translation>
    </message>
    <message>
        <source>Fail to transfer %1 files from %2</source>
        <translation>来自%2的%1⁠个⁠文⁠件传输失败</translation>
    </message>
    <message>
        <source>DeZadiv</source>
        <translation>无线投送</translation>
    </message>
    <message>
        <source>Receiving</source>
        <translation>正在接收</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>传输失败</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
</TS>
