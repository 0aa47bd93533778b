<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TDialogs</name>
    <message>
        <source>Pictures (*.bmp *.jpg *.jpeg *.png *.gif)</source>
        <translation>Pictures (*.bmp *.jpg *.jpeg *.png *.gif)</translation>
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
        <translation>Animora: pictures to GIF</translation>
    </message>
    <message>
        <source>© 2026 The Animora project</source>
        <translation>© 2026 The Animora project</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>As the system</source>
        <translation>As the system</translation>
    </message>
    <message>
        <source>Language (at the next start):</source>
        <translation>Language (at the next start):</translation>
    </message>
    <message>
        <source>Turn photos upright by their camera&apos;s orientation (Exif)</source>
        <translation>Turn photos upright by their camera&apos;s orientation (Exif)</translation>
    </message>
    <message>
        <source>Animora 1.0</source>
        <translation>Animora 1.0</translation>
    </message>
    <message>
        <source>增加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>储存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>图片数量:</source>
        <translation>Pictures:</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>宽：</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>像素</source>
        <translation>pixels</translation>
    </message>
    <message>
        <source>高：</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>速度：</source>
        <translation>Speed:</translation>
    </message>
    <message>
        <source>快</source>
        <translation>fast</translation>
    </message>
    <message>
        <source>慢</source>
        <translation>slow</translation>
    </message>
    <message>
        <source>quality</source>
        <translation>Quality:</translation>
    </message>
    <message>
        <source>standard</source>
        <translation>standard</translation>
    </message>
    <message>
        <source>best</source>
        <translation>best</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Settings...</translation>
    </message>
    <message>
        <source> 输入图片尺寸：</source>
        <translation> Enter the picture size:</translation>
    </message>
    <message>
        <source>Cannot create folder %1</source>
        <translation>Cannot create folder %1</translation>
    </message>
    <message>
        <source>%1 files were not added:
</source>
        <translation>%1 files were not added:
</translation>
    </message>
    <message>
        <source>Photo size:  %1 x %2 pixels</source>
        <translation>Photo size:  %1 x %2 pixels</translation>
    </message>
    <message>
        <source>Saved %1: 1 frame, %2</source>
        <translation>Saved %1: 1 frame, %2</translation>
    </message>
    <message>
        <source>Saved %1: %2 frames, %3</source>
        <translation>Saved %1: %2 frames, %3</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>增加图片，预览，储存为 GIF</source>
        <translation>Add pictures, preview, save as GIF</translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Version 1.0</source>
        <translation>Version 1.0</translation>
    </message>
    <message>
        <source>Pictures into one looping GIF</source>
        <translation>Pictures into one looping GIF</translation>
    </message>
</context>
<context>
    <name>TForm3</name>
    <message>
        <source>网址：https://animora.example.org</source>
        <translation>Web: https://animora.example.org</translation>
    </message>
    <message>
        <source>邮箱：team@animora.example.org</source>
        <translation>E-mail: team@animora.example.org</translation>
    </message>
    <message>
        <source>作者：Animora 项目组</source>
        <translation>Author: the Animora team</translation>
    </message>
    <message>
        <source>日期：2026年12月</source>
        <translation>Date: December 2026</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Animora 1.0</source>
        <translation>Animora 1.0</translation>
    </message>
    <message>
        <source>操作步骤：</source>
        <translation>Steps:</translation>
    </message>
    <message>
        <source>1、导入图片。可以导入色彩模式为RGB的bmp或jpg图片 ,</source>
        <translation>1. Add pictures: RGB BMP, JPEG, PNG or GIF pictures;</translation>
    </message>
    <message>
        <source>一次可以选取多张。</source>
        <translation>several can be chosen at once, or dropped on the list.</translation>
    </message>
    <message>
        <source>2、设置输出尺寸和图片转换速度。</source>
        <translation>2. Set the output size and the speed.</translation>
    </message>
    <message>
        <source>默认尺寸为320 X 240 像素，速度为１秒。</source>
        <translation>The default size is 320 x 240 pixels, one second per picture.</translation>
    </message>
    <message>
        <source>3、预览动画效果。</source>
        <translation>3. Preview the animation.</translation>
    </message>
    <message>
        <source>如果不满意，可以调节参数，直到满意为止。</source>
        <translation>If you are not happy with it, change the settings until you are.</translation>
    </message>
    <message>
        <source>4、存盘。</source>
        <translation>4. Save.</translation>
    </message>
    <message>
        <source>备注：</source>
        <translation>Notes:</translation>
    </message>
    <message>
        <source>本软件完全免费。</source>
        <translation>This software is completely free.</translation>
    </message>
    <message>
        <source>本公司会陆续推出其他免费软件，敬请留意。</source>
        <translation>More free software from us will follow; stay tuned.</translation>
    </message>
</context>
</TS>
