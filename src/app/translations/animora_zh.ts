<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>TDialogs</name>
    <message>
        <source>Pictures (*.bmp *.jpg *.jpeg *.png *.gif)</source>
        <translation>图片 (*.bmp *.jpg *.jpeg *.png *.gif)</translation>
    </message>
    <message>
        <source>Gif (*.gif)</source>
        <translation>Gif (*.gif)</translation>
    </message>
    <message>
        <source>Animora</source>
        <translation>Animora</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Animora: pictures to GIF</source>
        <translation>Animora：图片变 GIF</translation>
    </message>
    <message>
        <source>© 2026 The Animora project</source>
        <translation>© 2026 Animora 项目组</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>As the system</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>Language (at the next start):</source>
        <translation>语言（下次启动时生效）：</translation>
    </message>
    <message>
        <source>Turn photos upright by their camera&apos;s orientation (Exif)</source>
        <translation>按相机记录的方向（Exif）摆正照片</translation>
    </message>
    <message>
        <source>Animora 1.0</source>
        <translation>Animora 1.0</translation>
    </message>
    <message>
        <source>增加</source>
        <translation>增加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>上移</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>下移</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>储存</source>
        <translation>储存</translation>
    </message>
    <message>
        <source>图片数量:</source>
        <translation>图片数量:</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>参数设置</translation>
    </message>
    <message>
        <source>宽：</source>
        <translation>宽：</translation>
    </message>
    <message>
        <source>像素</source>
        <translation>像素</translation>
    </message>
    <message>
        <source>高：</source>
        <translation>高：</translation>
    </message>
    <message>
        <source>速度：</source>
        <translation>速度：</translation>
    </message>
    <message>
        <source>快</source>
        <translation>快</translation>
    </message>
    <message>
        <source>慢</source>
        <translation>慢</translation>
    </message>
    <message>
        <source>quality</source>
        <translation>质量：</translation>
    </message>
    <message>
        <source>standard</source>
        <translation>标准</translation>
    </message>
    <message>
        <source>best</source>
        <translation>最佳</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>设置…</translation>
    </message>
    <message>
        <source> 输入图片尺寸：</source>
        <translation> 输入图片尺寸：</translation>
    </message>
    <message>
        <source>Cannot create folder %1</source>
        <translation>无法创建文件夹 %1</translation>
    </message>
    <message>
        <source>%1 files were not added:
</source>
        <translation>%1 个文件未能加入：
</translation>
    </message>
    <message>
        <source>Photo size:  %1 x %2 pixels</source>
        <translation>Photo size:  %1 x %2 pixels</translation>
    </message>
    <message>
        <source>Saved %1: 1 frame, %2</source>
        <translation>已储存 %1：1 帧，%2</translation>
    </message>
    <message>
        <source>Saved %1: %2 frames, %3</source>
        <translation>已储存 %1：%2 帧，%3</translation>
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
        <source>增加图片，预览，储存为 GIF</source>
        <translation>增加图片，预览，储存为 GIF</translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Version 1.0</source>
        <translation>版本 1.0</translation>
    </message>
    <message>
        <source>Pictures into one looping GIF</source>
        <translation>把图片变成一个循环播放的 GIF</translation>
    </message>
</context>
<context>
    <name>TForm3</name>
    <message>
        <source>网址：https://animora.example.org</source>
        <translation>网址：https://animora.example.org</translation>
    </message>
    <message>
        <source>邮箱：team@animora.example.org</source>
        <translation>邮箱：team@animora.example.org</translation>
    </message>
    <message>
        <source>作者：Animora 项目组</source>
        <translation>作者：Animora 项目组</translation>
    </message>
    <message>
        <source>日期：2026年12月</source>
        <translation>日期：2026年12月</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Animora 1.0</source>
        <translation>Animora 1.0</translation>
    </message>
    <message>
        <source>操作步骤：</source>
        <translation>操作步骤：</translation>
    </message>
    <message>
        <source>1、导入图片。可以导入色彩模式为RGB的bmp或jpg图片 ,</source>
        <translation>1、导入图片。可以导入色彩模式为RGB的bmp或jpg图片 ,</translation>
    </message>
    <message>
        <source>一次可以选取多张。</source>
        <translation>一次可以选取多张。</translation>
    </message>
    <message>
        <source>2、设置输出尺寸和图片转换速度。</source>
        <translation>2、设置输出尺寸和图片转换速度。</translation>
    </message>
    <message>
        <source>默认尺寸为320 X 240 像素，速度为１秒。</source>
        <translation>默认尺寸为320 X 240 像素，速度为１秒。</translation>
    </message>
    <message>
        <source>3、预览动画效果。</source>
        <translation>3、预览动画效果。</translation>
    </message>
    <message>
        <source>如果不满意，可以调节参数，直到满意为止。</source>
        <translation>如果不满意，可以调节参数，直到满意为止。</translation>
    </message>
    <message>
        <source>4、存盘。</source>
        <translation>4、存盘。</translation>
    </message>
    <message>
        <source>备注：</source>
        <translation>备注：</translation>
    </message>
    <message>
        <source>本软件完全免费。</source>
        <translation>本软件完全免费。</translation>
    </message>
    <message>
        <source>本公司会陆续推出其他免费软件，敬请留意。</source>
        <translation>本公司会陆续推出其他免费软件，敬请留意。</translation>
    </message>
</context>
</TS>
