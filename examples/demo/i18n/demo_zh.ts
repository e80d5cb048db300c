<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<!-- The demo forms in Chinese. QUiLoader translates a form's texts in the context of its <class>. -->
<context>
    <name>kx_main_window</name>
    <message>
        <source>kxshell demo - operator station</source>
        <translation>kxshell 演示 - 操作员工位</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>摄像机</translation>
    </message>
    <message>
        <source>Station</source>
        <translation>工位</translation>
    </message>
    <message>
        <source>View</source>
        <translation>视图</translation>
    </message>
    <message>
        <source>Double-click for the line details</source>
        <translation>双击查看产线详情</translation>
    </message>
    <message>
        <source>Double-click for details</source>
        <translation>双击查看详情</translation>
    </message>
    <message>
        <source>Line 3 - packaging</source>
        <translation>3 号线 - 包装</translation>
    </message>
    <message>
        <source>Running  |  1 284 units/h</source>
        <translation>运行中  |  1 284 件/小时</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>设置...</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>登出</translation>
    </message>
    <message>
        <source>Conveyor speed</source>
        <translation>输送速度</translation>
    </message>
    <message>
        <source>Drag the slider or type a value (0-100 %)</source>
        <translation>拖动滑块或输入数值 (0-100 %)</translation>
    </message>
    <message>
        <source>Main tool bar</source>
        <translation>主工具栏</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>Recent events</source>
        <translation>最近事件</translation>
    </message>
    <message>
        <source>Line output</source>
        <translation>产线产量</translation>
    </message>
    <message>
        <source>Full screen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>Leave full screen</source>
        <translation>退出全屏</translation>
    </message>
    <message>
        <source>Log in or out of the station</source>
        <translation>登录或登出工位</translation>
    </message>
    <message>
        <source>Line details</source>
        <translation>产线详情</translation>
    </message>
    <message>
        <source>Tools panel</source>
        <translation>工具面板</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
</context>
<context>
    <name>PanelModule</name>
    <message>
        <source>Demo station</source>
        <translation>演示工位</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>快照</translation>
    </message>
    <message>
        <source>Report to controller</source>
        <translation>报告控制器</translation>
    </message>
    <message>
        <source>Module info</source>
        <translation>模块信息</translation>
    </message>
    <message>
        <source>Open images…</source>
        <translation>打开图像…</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>缩放</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>操作员</translation>
    </message>
    <message>
        <source>Controller</source>
        <translation>控制器</translation>
    </message>
    <message>
        <source>Frames rendered</source>
        <translation>已渲染帧</translation>
    </message>
</context>
<context>
    <name>panel_users</name>
    <message>
        <source>Operator</source>
        <translation>操作员</translation>
    </message>
    <message>
        <source>User:</source>
        <translation>用户:</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>登出</translation>
    </message>
    <message>
        <source>Users...</source>
        <translation>用户...</translation>
    </message>
    <message>
        <source>Batch number</source>
        <translation>批号</translation>
    </message>
    <message>
        <source>kept across restarts</source>
        <translation>重启后保留</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>班次</translation>
    </message>
    <message>
        <source>Early</source>
        <translation>早班</translation>
    </message>
    <message>
        <source>Late</source>
        <translation>中班</translation>
    </message>
    <message>
        <source>Night</source>
        <translation>夜班</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>Start line (level 3)</source>
        <translation>启动产线 (3 级)</translation>
    </message>
    <message>
        <source>Calibrate (level 5)</source>
        <translation>校准 (5 级)</translation>
    </message>
    <message>
        <source>Release batch (signed, level 3)</source>
        <translation>放行批次（签名，3 级）</translation>
    </message>
    <message>
        <source>Password change and, from level 5, account administration</source>
        <translation>修改密码；5 级起可管理账户</translation>
    </message>
</context>
<context>
    <name>form_settings</name>
    <message>
        <source>Station settings</source>
        <translation>工位设置</translation>
    </message>
    <message>
        <source>Station name</source>
        <translation>工位名称</translation>
    </message>
    <message>
        <source>Target rate (units/h)</source>
        <translation>目标产量 (件/小时)</translation>
    </message>
    <message>
        <source>Keyboard</source>
        <translation>键盘</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>form_details</name>
    <message>
        <source>Line 3 details</source>
        <translation>3 号线详情</translation>
    </message>
    <message>
        <source>Line 3 - packaging</source>
        <translation>3 号线 - 包装</translation>
    </message>
    <message>
        <source>State: running</source>
        <translation>状态: 运行中</translation>
    </message>
    <message>
        <source>Rate: 1 284 units/h</source>
        <translation>产量: 1 284 件/小时</translation>
    </message>
    <message>
        <source>Shift: morning, since 06:00</source>
        <translation>班次: 早班，06:00 起</translation>
    </message>
    <message>
        <source>Closing this window releases it; the next double-click loads it afresh.</source>
        <translation>关闭此窗口即释放它；下次双击重新加载。</translation>
    </message>
</context>
<context>
    <name>users_manager</name>
    <message>
        <source>User</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>登出</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
</context>
<context>
    <name>logout</name>
    <message>
        <source>Leave the station</source>
        <translation>离开工位</translation>
    </message>
    <message>
        <source>Enter your password to close the application.</source>
        <translation>输入密码以关闭应用程序。</translation>
    </message>
    <message>
        <source>Close application</source>
        <translation>关闭应用程序</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>留下</translation>
    </message>
</context>
<context>
    <name>KxMainDemo</name>
    <message>
        <source>Demo station</source>
        <translation>演示工位</translation>
    </message>
    <message>
        <source>Moving bars</source>
        <translation>移动条纹</translation>
    </message>
    <message>
        <source>Rings</source>
        <translation>圆环</translation>
    </message>
    <message>
        <source>Checkerboard</source>
        <translation>棋盘格</translation>
    </message>
    <message>
        <source>Test chart</source>
        <translation>测试图</translation>
    </message>
    <message>
        <source>Demo module started</source>
        <translation>演示模块已启动</translation>
    </message>
    <message>
        <source>%1 (level %2)</source>
        <translation>%1（级别 %2）</translation>
    </message>
    <message>
        <source>Language: %1</source>
        <translation>语言：%1</translation>
    </message>
</context>
<context>
    <name>panel_head</name>
    <message>
        <source>Details…</source>
        <translation>详情…</translation>
    </message>
</context>
<context>
    <name>sign</name>
    <message>
        <source>Signature</source>
        <translation>签名</translation>
    </message>
    <message>
        <source>Id</source>
        <translation>账号</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>原因</translation>
    </message>
    <message>
        <source>Sign</source>
        <translation>签名确认</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
</TS>
