<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ClearRecordTipDialog</name>
    <message>
        <source>The transfer record cannot be recovered after being deleted. This action does not delete the corresponding file. Are you sure you want to delete the transfer record?</source>
        <translation>传输记录删除后将无法恢复，此操作不会删除对应的文件。确定要删除传输记录吗？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>CustomTextEdit</name>
    <message>
        <source>Cut</source>
        <translation>剪切</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
</context>
<context>
    <name>DisconnectWidget</name>
    <message>
        <source>Are you sure you want to disconnect your phone from the computer?</source>
        <translation>确定要断开手机与电脑的连接吗？</translation>
    </message>
    <message>
        <source>File transfer is in progress. Are you sure you want to disconnect your phone?</source>
        <translation>文件正在传输中，确定要断开手机连接吗？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source> or </source>
        <translation> 或 </translation>
    </message>
    <message>
        <source> / </source>
        <translation> / </translation>
    </message>
    <message>
        <source>Connect by Scanning with Pairmate</source>
        <translation>使用Pairmate扫码连接</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Install Pairmate</source>
        <translation>安装Pairmate</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>正在连接</translation>
    </message>
    <message>
        <source>Network error</source>
        <translation>网络错误</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Connect your phone and computer to the same network</source>
        <translation>请将手机和电脑连接到同一网络</translation>
    </message>
    <message>
        <source>Connect your phone and computer to the same wireless network</source>
        <translation>请将手机和电脑连接到同一无线网络</translation>
    </message>
    <message>
        <source>Connection failed, click to refresh</source>
        <translation>连接失败，请点击刷新</translation>
    </message>
</context>
<context>
    <name>MobileAlbumView</name>
    <message>
        <source>Writing to the clipboard...</source>
        <translation>正在写入剪贴板……</translation>
    </message>
    <message>
        <source>Save to PC</source>
        <translation>保存到电脑</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Open with</source>
        <translation>打开方式</translation>
    </message>
    <message>
        <source>Select default program</source>
        <translation>选择默认程序</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>剪切</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Send to desktop</source>
        <translation>发送到桌面</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
</context>
<context>
    <name>MyPhonePlugin</name>
    <message>
        <source>My Phone</source>
        <translation>我的手机</translation>
    </message>
</context>
<context>
    <name>OpeningWidget</name>
    <message>
        <source>Opening...</source>
        <translation>正在打开……</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>PhoneModel</name>
    <message>
        <source>Photos</source>
        <translation>照片</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>Docs</source>
        <translation>文档</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>音乐</translation>
    </message>
</context>
<context>
    <name>PhoneOpenWithDialog</name>
    <message>
        <source>Open with</source>
        <translation>打开方式</translation>
    </message>
    <message>
        <source>Recommended Applications</source>
        <translation>推荐应用</translation>
    </message>
    <message>
        <source>Other Applications</source>
        <translation>其他应用</translation>
    </message>
    <message>
        <source>Add other programs</source>
        <translation>添加其他程序</translation>
    </message>
    <message>
        <source>Set as default</source>
        <translation>设为默认</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>PhoneView</name>
    <message>
        <source>Files</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
</context>
<context>
    <name>QNChatMessage</name>
    <message>
        <source>Yesterday</source>
        <translation>昨天</translation>
    </message>
    <message>
        <source>Null</source>
        <translation>文件不存在</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Save as</source>
        <translation>另存为</translation>
    </message>
    <message>
        <source>Open file location</source>
        <translation>打开文件所在位置</translation>
    </message>
    <message>
        <source>Delete</source>
        <comment>slot_rightBtnMenu</comment>
        <translation>删除</translation>
    </message>
    <message>
        <source>Delete</source>
        <comment>slot_menuBtnClicked</comment>
        <translation>删除</translation>
    </message>
    <message>
        <source>The file could not be saved to %1.</source>
        <translation>无法将文件保存到 %1。</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Transferring</source>
        <translation>传输中</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>已接收</translation>
    </message>
    <message>
        <source>Sending</source>
        <translation>发送中</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>已发送</translation>
    </message>
    <message>
        <source>Transfer failed</source>
        <translation>传输失败</translation>
    </message>
    <message>
        <source>Waiting for the phone</source>
        <translation>等待手机确认</translation>
    </message>
    <message>
        <source>Bytes</source>
        <translation>字节</translation>
    </message>
    <message>
        <source>Failed to send</source>
        <translation>发送失败</translation>
    </message>
    <message>
        <source>Waiting to send</source>
        <translation>等待发送</translation>
    </message>
</context>
<context>
    <name>TransmissionRecordWidget</name>
    <message>
        <source>History</source>
        <translation>传输记录</translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>最近接收</translation>
    </message>
    <message>
        <source>Clear history</source>
        <translation>清空记录</translation>
    </message>
    <message>
        <source>Input your text and click Send(Enter)</source>
        <translation>输入文字，点击发送（Enter）</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>[Text cut: the history keeps only its beginning]</source>
        <translation>【文本已截断：传输记录仅保留其开头部分】</translation>
    </message>
</context>
<context>
    <name>UnconnectPhoneWidget</name>
    <message>
        <source>Pairmate</source>
        <translation>Pairmate</translation>
    </message>
    <message>
        <source>Interconnection between your phone and PC</source>
        <translation>手机与电脑互联互通</translation>
    </message>
    <message>
        <source>Sync file changes in real time</source>
        <translation>文件变更实时同步</translation>
    </message>
    <message>
        <source>Before scanning, connect your phone and PC to the same network, or connect your PC to the hotspot shared by your phone</source>
        <translation>扫码前，请将手机和电脑连接到同一网络，或让电脑连接手机共享的热点</translation>
    </message>
    <message>
        <source>Scan and Connect</source>
        <translation>扫码连接</translation>
    </message>
    <message>
        <source>Install Pairmate</source>
        <translation>安装Pairmate</translation>
    </message>
    <message>
        <source>(Android)</source>
        <translation>（安卓版）</translation>
    </message>
    <message>
        <source>Download Pairmate</source>
        <translation>下载Pairmate</translation>
    </message>
    <message>
        <source>Connect by Scanning with Pairmate</source>
        <translation>使用Pairmate扫码连接</translation>
    </message>
    <message>
        <source>Download it by scanning QR code with WeChat or browser</source>
        <translation>使用微信或浏览器扫描二维码下载</translation>
    </message>
    <message>
        <source>Download APK</source>
        <translation>下载APK</translation>
    </message>
    <message>
        <source>Connection Request</source>
        <translation>连接请求</translation>
    </message>
    <message>
        <source>HuaWei Mate 30 Pro 5G</source>
        <translation>HuaWei Mate 30 Pro 5G</translation>
    </message>
    <message>
        <source>Once connect, the computer accesses photos and files on your phone</source>
        <translation>连接后，电脑将可以访问手机上的照片和文件</translation>
    </message>
    <message>
        <source>Cancel(30S)</source>
        <translation>取消（30秒）</translation>
    </message>
    <message>
        <source>Connect</source>
        <comment>slotConnectionConfirm</comment>
        <translation>连接</translation>
    </message>
    <message>
        <source>Cancel(%1S)</source>
        <translation>取消（%1秒）</translation>
    </message>
</context>
<context>
    <name>WaitOpeningFileDialog</name>
    <message>
        <source>Tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source> The file is not loaded. Do you want to stop loading now?</source>
        <translation> 文件尚未加载完成，是否停止加载？</translation>
    </message>
    <message>
        <source>stop load</source>
        <translation>停止加载</translation>
    </message>
    <message>
        <source>continue wait</source>
        <translation>继续等待</translation>
    </message>
</context>
<context>
    <name>YvfmPhoneCrumbController</name>
    <message>
        <source>My Phone</source>
        <translation>我的手机</translation>
    </message>
</context>
<context>
    <name>YvfmPhoneView</name>
    <message>
        <source>Disconnecting...</source>
        <translation>正在断开连接……</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>照片</translation>
    </message>
    <message>
        <source>All photos</source>
        <translation>全部照片</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>相机</translation>
    </message>
    <message>
        <source>Screenshots</source>
        <translation>截图</translation>
    </message>
    <message>
        <source>WeChat</source>
        <translation>微信</translation>
    </message>
    <message>
        <source>QQ</source>
        <translation>QQ</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>All videos</source>
        <translation>全部视频</translation>
    </message>
    <message>
        <source>Camera shots</source>
        <translation>相机拍摄</translation>
    </message>
    <message>
        <source>Weixin</source>
        <translation>微信视频</translation>
    </message>
    <message>
        <source>Docs</source>
        <translation>文档</translation>
    </message>
    <message>
        <source>All docs</source>
        <translation>全部文档</translation>
    </message>
    <message>
        <source>WeChat docs</source>
        <translation>微信文档</translation>
    </message>
    <message>
        <source>WeCom docs</source>
        <translation>企业微信文档</translation>
    </message>
    <message>
        <source>QQ docs</source>
        <translation>QQ文档</translation>
    </message>
    <message>
        <source>BaiduYun docs</source>
        <translation>百度网盘文档</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>音乐</translation>
    </message>
</context>
</TS>
