<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>zarq::ApplicationTitle</name>
    <message>
        <source>TERVAN 蓝杉果动态域名客户端</source>
        <translation>TERVAN Dynamic DNS Client</translation>
    </message>
</context>
<context>
    <name>zarq::NetworkReport</name>
    <message>
        <source>网卡名称: </source>
        <translation>Adapter name: </translation>
    </message>
    <message>
        <source>网卡MAC: </source>
        <translation>Adapter MAC: </translation>
    </message>
    <message>
        <source>IP地址: </source>
        <translation>IP address: </translation>
    </message>
    <message>
        <source>网关: </source>
        <translation>Gateway: </translation>
    </message>
</context>
<context>
    <name>zarq::RestartMessage</name>
    <message>
        <source>温馨提示：本软件已升级至最新版本，需要重新运行后才能继续使用!</source>
        <translation>Note: this program has been updated to the latest version. Start it again to go on using it.</translation>
    </message>
    <message>
        <source>温馨提示：本软件已升级至最新%1版本，需要重新运行后才能继续使用!</source>
        <translation>Note: this program has been updated to version %1. Start it again to go on using it.</translation>
    </message>
</context>
<context>
    <name>zarq::TForm1</name>
    <message>
        <source>TERVAN 蓝杉果动态域名客户端 1.0</source>
        <translation>TERVAN Dynamic DNS Client 1.0</translation>
    </message>
    <message>
        <source>动态域名</source>
        <translation>Dynamic DNS</translation>
    </message>
    <message>
        <source>动态域名登录</source>
        <translation>Sign In</translation>
    </message>
    <message>
        <source>域名登陆中...</source>
        <translation>Signing in...</translation>
    </message>
    <message>
        <source>免费注册</source>
        <translation>Sign up free</translation>
    </message>
    <message>
        <source>动态域名登录成功!</source>
        <translation>Signed in successfully!</translation>
    </message>
    <message>
        <source>公网域名</source>
        <translation>Public name</translation>
    </message>
    <message>
        <source>公网 IP</source>
        <translation>Public IP</translation>
    </message>
    <message>
        <source>内网域名</source>
        <translation>LAN name</translation>
    </message>
    <message>
        <source>内网 IP</source>
        <translation>LAN IP</translation>
    </message>
    <message>
        <source>注销</source>
        <translation>Sign Out</translation>
    </message>
    <message>
        <source>网络信息</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>系统设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>域名 %1 登陆中...</source>
        <translation>Signing in %1...</translation>
    </message>
    <message>
        <source>当前指向ip地址： %1</source>
        <translation>Currently points to %1</translation>
    </message>
    <message>
        <source>用户名或密码错误，请稍后重试...</source>
        <translation>Wrong name or password. Please try again later...</translation>
    </message>
    <message>
        <source>用户名或密码错误,是否重试...</source>
        <translation>Wrong name or password. Try again?</translation>
    </message>
    <message>
        <source>网络错误，请稍后重试...</source>
        <translation>Network error. Please try again later...</translation>
    </message>
    <message>
        <source>网络连接错误,是否现在重试...</source>
        <translation>Network connection error. Try again now?</translation>
    </message>
    <message>
        <source>您的账户在其他地点登录,是否重新登录...</source>
        <translation>Your name was signed in from another place. Sign in again?</translation>
    </message>
</context>
<context>
    <name>zarq::TSettingForm</name>
    <message>
        <source>系统设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>开机自动启动</source>
        <translation>Start at log-in</translation>
    </message>
    <message>
        <source>确 定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>zarq::TTrayMenu</name>
    <message>
        <source>显示主界面(&amp;S)</source>
        <translation>&amp;Show Main Window</translation>
    </message>
    <message>
        <source>退出动态域名系统(&amp;E)</source>
        <translation>&amp;Exit Dynamic DNS</translation>
    </message>
</context>
<context>
    <name>zarq::TzArqLogin</name>
    <message>
        <source>域名登录</source>
        <translation>Sign In</translation>
    </message>
    <message>
        <source>请输入域名名称和密码：</source>
        <translation>Enter the name and password:</translation>
    </message>
    <message>
        <source>域名：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>．</source>
        <translation>.</translation>
    </message>
    <message>
        <source>域名后缀</source>
        <translation>Parent zone</translation>
    </message>
    <message>
        <source>注册</source>
        <translation>Register</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>记住密码</source>
        <translation>Remember password</translation>
    </message>
    <message>
        <source>自动登录</source>
        <translation>Sign in automatically</translation>
    </message>
    <message>
        <source>同时获取内网动态域名</source>
        <translation>Also get a LAN name</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Sign In</translation>
    </message>
</context>
</TS>
