<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>CommandLine</name>
    <message>
        <source>the GIF file to write, or - for standard output (not a terminal); a file is replaced only when the new one is complete, and never when it is one of the pictures</source>
        <translation>要写入的 GIF 文件，或 - 表示标准输出（不能是终端）；新文件完整写好后才替换旧文件，且绝不替换任何一张图片</translation>
    </message>
    <message>
        <source>output width in pixels, 1 to 65535</source>
        <translation>输出宽度（像素），1 到 65535</translation>
    </message>
    <message>
        <source>delay of every frame: speed x 0.25 seconds</source>
        <translation>每帧的延时：速度 × 0.25 秒</translation>
    </message>
    <message>
        <source>delay of every frame in milliseconds, instead of the speed&apos;s; GIF keeps hundredths of a second, so it is rounded to the nearest hundredth, halves up (0 to 655350)</source>
        <translation>每帧的延时（毫秒），代替速度给出的延时；GIF 以百分之一秒记时，因此四舍五入到最近的百分之一秒（0 到 655350）</translation>
    </message>
    <message>
        <source>delays frame by frame in milliseconds, rounded as --delay; frames beyond the list take --delay or the speed&apos;s delay</source>
        <translation>逐帧的延时（毫秒），取整方式同 --delay；超出列表的帧使用 --delay 或速度给出的延时</translation>
    </message>
    <message>
        <source>the loop count written to the animation: 0 repeats without end, 1 to 65535 repeats that often (most players show it once more than that)</source>
        <translation>写入动画的循环次数：0 表示无限循环，1 到 65535 表示重复该次数（多数播放器会比此数多播放一遍）</translation>
    </message>
    <message>
        <source>how often the animation plays again, instead of --loop: -1 plays it once and writes no looping extension, 0 repeats without end, 1 to 65535 plays it that many times more</source>
        <translation>动画再播放的次数，代替 --loop：-1 只播放一遍且不写循环扩展，0 表示无限循环，1 到 65535 表示再多播放该次数</translation>
    </message>
    <message>
        <source>- reads a picture from standard input, which is a terminal here; redirect a file or a pipe to it (animora ... - &lt; picture.jpg)</source>
        <translation>- 从标准输入读取一张图片，而这里的标准输入是终端；请把文件或管道重定向给它（animora ... - &lt; picture.jpg）</translation>
    </message>
    <message>
        <source>A PICTURE of - is read from standard input: one picture of any of those formats, known by its bytes.</source>
        <translation>PICTURE 为 - 时从标准输入读取：一张上述任一格式的图片，按其内容识别。</translation>
    </message>
    <message>
        <source>the dithering, one of %LIST%</source>
        <translation>抖动方式，可选 %LIST%</translation>
    </message>
    <message>
        <source>how each frame&apos;s palette is made, one of %LIST%</source>
        <translation>每帧调色板的生成方式，可选 %LIST%</translation>
    </message>
    <message>
        <source>standard (the reduction and dithering above) or best: a sharper resize, a refined palette without fixed colours and gentler dithering, for a little more time; or a number from 1 to 100 on the best path&apos;s scale, where 100 is best and lower numbers give smaller files: the LZW coder loses more (--lossy 3 at 90, 13 at 80, 30 at 30, 200 at 1) and below 80 the palette holds fewer colours (141 at 50, 64 at 30, 32 at 1)</source>
        <translation>standard（使用上面的减色与抖动）或 best：更清晰的缩放、不含固定颜色的精细调色板和更柔和的抖动，稍多花一点时间；或 best 路径刻度上 1 到 100 的数字，100 即 best，数字越小文件越小：LZW 编码器损失越多（90 时 --lossy 3，80 时 13，30 时 30，1 时 200），低于 80 时调色板的颜色也越少（50 时 141 种，30 时 64 种，1 时 32 种）</translation>
    </message>
    <message>
        <source>let the LZW coder give pixels a nearby colour where that codes them shorter, on gifsicle&apos;s scale: 20 is light, 200 heavy, 0 none, at most 500; a pixel may move to a colour whose squared RGB distance to its own is up to 10 x N larger; on either quality, instead of the quality number&apos;s loss</source>
        <translation>让 LZW 编码器在能编得更短之处给像素一个相近的颜色，刻度同 gifsicle：20 为轻，200 为重，0 为无，最多 500；像素可换成与其真实颜色的 RGB 平方距离最多大 10 x N 的颜色；两种质量皆可，取代质量数字的损失</translation>
    </message>
    <message>
        <source>the largest file to write, in bytes or with KB, MB or GB (1000s, so the file fits either reading of the size) or KiB, MiB or GiB (1024s): if the quality asked gives a larger file, the highest number on the quality scale whose file fits is found in a few tries, and the file&apos;s size and quality are printed; fails (status 1, nothing written) when even --quality 1 does not fit</source>
        <translation>要写入的文件的最大大小，以字节计，或带 KB、MB、GB（按 1000 计，无论按哪种理解文件都不会超出）或 KiB、MiB、GiB（按 1024 计）：若所要求的质量得到的文件更大，会在几次尝试内找出文件能容纳的最高质量数字，并打印文件大小与所选质量；即使 --quality 1 也放不下时失败（状态 1，不写入任何文件）</translation>
    </message>
    <message>
        <source>quality %1: %2 bytes, fits</source>
        <translation>质量 %1：%2 字节，符合</translation>
    </message>
    <message>
        <source>quality %1: %2 bytes, too large</source>
        <translation>质量 %1：%2 字节，太大</translation>
    </message>
    <message>
        <source>even --quality 1 gives a file larger than --max-size %1 bytes; give a smaller output size, fewer frames or a larger --max-size</source>
        <translation>即使 --quality 1 得到的文件也大于 --max-size %1 字节；请给出更小的输出尺寸、更少的帧或更大的 --max-size</translation>
    </message>
    <message>
        <source>, %1 bytes at quality %2</source>
        <translation>，%1 字节，质量 %2</translation>
    </message>
    <message>
        <source>make the file smaller before it is written: pictures that repeat the one before fold into it, repeated pixels become transparent, colour tables shrink to the colours used</source>
        <translation>写入前压缩文件：与前一张相同的图片并入前一张，重复的像素变为透明，颜色表缩减到用到的颜色</translation>
    </message>
    <message>
        <source>how a picture meets the output size: stretch (fills it, proportions not kept), contain (the whole picture, with black bars) or cover (fills it, cropped around the centre)</source>
        <translation>图片如何适应输出尺寸：stretch（拉伸填满，不保持比例）、contain（完整图片，加黑边）或 cover（填满，围绕中心裁剪）</translation>
    </message>
    <message>
        <source>the text stamped on every frame, in proportion to the output size (10 pt at (15, 10) on 320 x 240), on the picture and inside it; a newline starts a new line; &quot;&quot; for none</source>
        <translation>印在每帧上的文字，大小随输出尺寸按比例变化（320 x 240 时为 10 磅，位于 (15, 10)），印在图片上且不超出图片；换行符另起一行；&quot;&quot; 表示不印</translation>
    </message>
    <message>
        <source>stamp no caption</source>
        <translation>不印文字</translation>
    </message>
    <message>
        <source>plain (dark text, as the window draws it) or outlined (light text with a dark outline, readable on any picture)</source>
        <translation>plain（深色文字，与窗口相同）或 outlined（浅色文字加深色描边，在任何图片上都清晰）</translation>
    </message>
    <message>
        <source>take JPEG photos and video clips as stored instead of turning them upright by the orientation their camera recorded (Exif, a clip&apos;s rotation)</source>
        <translation>按存储方向使用 JPEG 照片和视频片段，不按相机记录的方向（Exif、片段的旋转信息）摆正</translation>
    </message>
    <message>
        <source>frames per second: a video clip gives a frame every 1/N seconds of its range, and every still picture shows for 1000/N milliseconds (unless --delay is given); a clip&apos;s default is its own rate, at most 25</source>
        <translation>每秒帧数：视频片段在其范围内每 1/N 秒取一帧，每张静止图片显示 1000/N 毫秒（除非给出 --delay）；片段默认用其自身帧率，最多 25</translation>
    </message>
    <message>
        <source>where in a video clip its frames begin: seconds (1.5) or [HH:]MM:SS[.mmm]</source>
        <translation>视频片段的帧从何处开始：秒数（1.5）或 [HH:]MM:SS[.mmm]</translation>
    </message>
    <message>
        <source>where in a video clip its frames end, as --start; the clip&apos;s end by default</source>
        <translation>视频片段的帧在何处结束，格式同 --start；默认到片段结尾</translation>
    </message>
    <message>
        <source>how long a video clip&apos;s range is from --start, instead of --end</source>
        <translation>视频片段的范围从 --start 起持续多久，代替 --end</translation>
    </message>
    <message>
        <source>leave out pictures that cannot be read, naming each on stderr, instead of failing; damaged ones too (see --strict)</source>
        <translation>跳过无法读取的图片（逐个在标准错误输出中列出），而不是失败；损坏的图片也跳过（见 --strict）</translation>
    </message>
    <message>
        <source>fail (status 1) on a damaged picture, one whose reader warns of data it read past (corrupt JPEG data, a GIF cut short), instead of using it with a warning on stderr</source>
        <translation>遇到损坏的图片（其读取器对读过的数据发出警告：JPEG 数据损坏、GIF 被截断）时失败（状态 1），而不是在标准错误输出中警告并照用</translation>
    </message>
    <message>
        <source>no progress and no summary; errors still go to stderr</source>
        <translation>不显示进度和摘要；错误仍输出到标准错误</translation>
    </message>
    <message>
        <source>print the version and end</source>
        <translation>显示版本号并结束</translation>
    </message>
    <message>
        <source>print this text and end</source>
        <translation>显示本说明并结束</translation>
    </message>
    <message>
        <source>output height in pixels, 1 to 65535; without it the height follows the first picture&apos;s aspect ratio at the width, as the window&apos;s height field does, and given alone the width follows it the same way</source>
        <translation>输出高度（像素），1 到 65535；不给出时，高度按第一张图片的宽高比随宽度而定，与窗口的高度栏相同；只给出高度时，宽度同样随高度而定</translation>
    </message>
    <message>
        <source>%1 must be one of %2, not &apos;%3&apos;</source>
        <translation>%1 必须是 %2 之一，不能是“%3”</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 不接受取值</translation>
    </message>
    <message>
        <source>%1 has no effect with --quality best, which makes its own palette and dithering</source>
        <translation>%1 在 --quality best 下不起作用：该质量自己生成调色板和抖动</translation>
    </message>
    <message>
        <source>-o - writes the GIF to standard output, which is a terminal here; redirect it to a file or a pipe (animora ... -o - &gt; out.gif)</source>
        <translation>-o - 把 GIF 写到标准输出，而这里的标准输出是终端；请重定向到文件或管道（animora ... -o - &gt; out.gif）</translation>
    </message>
    <message>
        <source>warning:</source>
        <translation>警告：</translation>
    </message>
    <message>
        <source>--delays gives %1 delays for %2 pictures</source>
        <translation>--delays 给出了 %1 个延时，但有 %2 张图片</translation>
    </message>
    <message>
        <source>skipped:</source>
        <translation>已跳过：</translation>
    </message>
    <message>
        <source>none of the pictures could be read</source>
        <translation>没有一张图片能读取</translation>
    </message>
    <message>
        <source>reading</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>cannot write to standard output</source>
        <translation>无法写入标准输出</translation>
    </message>
    <message>
        <source>writing</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>Usage: animora [OPTION...] --output OUT.gif PICTURE|FOLDER...
       animora [--lang zh|en]   (nothing else) opens the window, in Chinese or English

</source>
        <translation>用法：animora [选项...] --output 输出.gif 图片|文件夹...
       animora [--lang zh|en]   （不带其他参数）打开窗口，中文或英文界面

</translation>
    </message>
    <message>
        <source>Makes one looping animated GIF from %1 pictures (a GIF gives all its frames), exactly as the window&apos;s save does: every picture is stretched to the output size, stamped with the caption, reduced to 256 colours (octree palette with the system colours, Stucki dithering) and written as one frame. A folder stands for its pictures in name order (frame2 before frame10): %2.</source>
        <translation>把 %1 图片做成一个循环播放的 GIF 动画（GIF 图片给出它的所有帧），与窗口的储存完全相同：每张图片拉伸到输出尺寸，印上文字，减到 256 色（带系统颜色的八叉树调色板，Stucki 抖动），写成一帧。文件夹代表其中按名称排序的图片（frame2 在 frame10 之前）：%2。</translation>
    </message>
    <message>
        <source>Options (--name VALUE or --name=VALUE):</source>
        <translation>选项（--名称 值 或 --名称=值）：</translation>
    </message>
    <message>
        <source>(default %1)</source>
        <translation>（默认 %1）</translation>
    </message>
    <message>
        <source>Progress goes to stderr: on a terminal one line that shows the count and the current file, otherwise one line per frame (&quot;12/200 PICTURE&quot;). Exit status: 0 written, 1 failed (nothing written), 2 wrong arguments, an output that cannot be written, or no display for the window.</source>
        <translation>进度写到标准错误：在终端上是一行，显示计数和当前文件；否则每帧一行（“12/200 图片”）。退出状态：0 已写入，1 失败（什么也没写），2 参数错误、输出无法写入或窗口没有显示器。</translation>
    </message>
    <message>
        <source>Try &apos;animora --help&apos; for the options.</source>
        <translation>用 &apos;animora --help&apos; 查看选项。</translation>
    </message>
    <message>
        <source>Wrote %1 (1 frame, %3 x %4 pixels</source>
        <translation>已写入 %1（1 帧，%3 x %4 像素</translation>
    </message>
    <message>
        <source>Wrote %1 (%2 frames, %3 x %4 pixels</source>
        <translation>已写入 %1（%2 帧，%3 x %4 像素</translation>
    </message>
    <message>
        <source>standard output</source>
        <translation>标准输出</translation>
    </message>
    <message>
        <source>, %1 per frame</source>
        <translation>，每帧 %1</translation>
    </message>
    <message>
        <source>)</source>
        <translation>）</translation>
    </message>
    <message>
        <source>, %1</source>
        <translation>，%1</translation>
    </message>
    <message>
        <source>the most colours in each frame&apos;s palette, 2 to 256; with --quality standard it needs a reduction that makes its palette from the picture (quantize, quantize-with-system-colors), whose palette then leaves out the system colours</source>
        <translation>每帧调色板最多的颜色数，2 到 256；在 --quality standard 下需要由图片生成调色板的减色方式（quantize、quantize-with-system-colors），此时调色板不含系统颜色</translation>
    </message>
    <message>
        <source>--colors %1 needs --reduction quantize or quantize-with-system-colors, which make their palettes from the picture; %2 has a fixed palette</source>
        <translation>--colors %1 需要 --reduction quantize 或 quantize-with-system-colors，它们由图片生成调色板；%2 的调色板是固定的</translation>
    </message>
    <message>
        <source>Cannot read &quot;%1&quot;: %2</source>
        <translation>无法读取“%1”：%2</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>无法打开文件“%1”。%2</translation>
    </message>
    <message>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>无法创建文件“%1”。%2</translation>
    </message>
    <message>
        <source>Cannot save &quot;%1&quot;: %2</source>
        <translation>无法储存“%1”：%2</translation>
    </message>
    <message>
        <source>%1; Animora reads %2 pictures (%3) and video clips (%4)</source>
        <translation>%1；Animora 可读取 %2 图片（%3）和视频片段（%4）</translation>
    </message>
    <message>
        <source>%1, and it holds no pictures (%2)</source>
        <translation>%1，且其中没有图片（%2）</translation>
    </message>
    <message>
        <source>it is a folder, not a picture</source>
        <translation>这是文件夹，不是图片</translation>
    </message>
    <message>
        <source>it is not a picture Animora can read</source>
        <translation>这不是 Animora 能读取的图片</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>这不是普通文件</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>文件是空的</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>这是文件夹</translation>
    </message>
    <message>
        <source>the folder &quot;%1&quot; does not exist</source>
        <translation>文件夹“%1”不存在</translation>
    </message>
    <message>
        <source>the folder &quot;%1&quot; is not writable</source>
        <translation>文件夹“%1”不可写入</translation>
    </message>
    <message>
        <source>the file is read-only</source>
        <translation>文件是只读的</translation>
    </message>
    <message>
        <source>its permissions do not let this user write it</source>
        <translation>它的权限不允许当前用户写入</translation>
    </message>
    <message>
        <source>it is the picture &quot;%1&quot;, which would be lost; choose another name</source>
        <translation>它就是图片“%1”，写入会使图片丢失；请换一个名字</translation>
    </message>
    <message>
        <source>Not enough memory for frames of %1 x %2 pixels; choose a smaller output size</source>
        <translation>内存不足以容纳 %1 x %2 像素的帧；请选择较小的输出尺寸</translation>
    </message>
    <message>
        <source>ANIMORA_THREADS must be a whole number from %1 to %2, not &apos;%3&apos;; it is ignored</source>
        <translation>ANIMORA_THREADS 必须是 %1 到 %2 之间的整数，不能是“%3”；已忽略</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>没有那个文件或目录</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>权限不够</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>是一个目录</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>不是目录</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>设备上没有空间</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>只读文件系统</translation>
    </message>
    <message>
        <source>%1 must be a whole number from %2 to %3, not &apos;%4&apos;</source>
        <translation>%1 必须是 %2 到 %3 之间的整数，不能是“%4”</translation>
    </message>
    <message>
        <source>unknown option %1; did you mean %2?</source>
        <translation>未知选项 %1；是不是要用 %2？</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>未知选项 %1</translation>
    </message>
    <message>
        <source>--end and --duration cannot be given together</source>
        <translation>--end 和 --duration 不能同时给出</translation>
    </message>
    <message>
        <source>the clip&apos;s range is empty: its end must come after --start</source>
        <translation>片段范围为空：结束点必须在 --start 之后</translation>
    </message>
    <message>
        <source>--output OUT.gif is required</source>
        <translation>必须给出 --output 输出.gif</translation>
    </message>
    <message>
        <source>no pictures given</source>
        <translation>没有给出图片</translation>
    </message>
    <message>
        <source>- reads one picture from standard input and can be given only once</source>
        <translation>- 从标准输入读取一张图片，只能给出一次</translation>
    </message>
    <message>
        <source>--loop and --repeat cannot be given together</source>
        <translation>--loop 和 --repeat 不能同时给出</translation>
    </message>
    <message>
        <source>%1 does not end in .gif; the file written is a GIF all the same</source>
        <translation>%1 不以 .gif 结尾；写入的文件仍然是 GIF</translation>
    </message>
    <message>
        <source>1 picture</source>
        <translation>1 张图片</translation>
    </message>
    <message>
        <source>%1 pictures</source>
        <translation>%1 张图片</translation>
    </message>
    <message>
        <source>1 worker</source>
        <translation>1 个线程</translation>
    </message>
    <message>
        <source>%1 workers</source>
        <translation>%1 个线程</translation>
    </message>
    <message>
        <source>preparing %1 at %2 x %3 on %4</source>
        <translation>正在准备 %1，%2 x %3，使用 %4</translation>
    </message>
    <message>
        <source>%1, %2, %3 and %4</source>
        <translation>%1、%2、%3 和 %4</translation>
    </message>
    <message>
        <source>%1 must be a size in bytes or with KB, MB, GB, KiB, MiB or GiB (8MB, 500KB), not &apos;%2&apos;</source>
        <translation>%1 必须是字节数，或带 KB、MB、GB、KiB、MiB、GiB 的大小（8MB、500KB），不能是“%2”</translation>
    </message>
    <message>
        <source>%1 must be from 1 byte to 1 PiB, not &apos;%2&apos;</source>
        <translation>%1 必须在 1 字节到 1 PiB 之间，不能是“%2”</translation>
    </message>
    <message>
        <source>--quality must be standard, best or a number from 1 to 100, not &apos;%1&apos;</source>
        <translation>--quality 必须是 standard、best 或 1 到 100 之间的数，不能是“%1”</translation>
    </message>
    <message>
        <source>Even quality 1 makes a file of %1 bytes, more than the %2 bytes allowed; choose a smaller output size, fewer pictures or a larger size</source>
        <translation>即使质量 1 得到的文件也有 %1 字节，超过允许的 %2 字节；请选择更小的输出尺寸、更少的图片或更大的最大文件限制</translation>
    </message>
    <message>
        <source>it is not a video clip Animora can read (%1)</source>
        <translation>这不是 Animora 能读取的视频片段（%1）</translation>
    </message>
    <message>
        <source>the video clip&apos;s headers cannot be read (%1)</source>
        <translation>无法读取视频片段的文件头（%1）</translation>
    </message>
    <message>
        <source>the file has no video stream</source>
        <translation>文件中没有视频流</translation>
    </message>
    <message>
        <source>the video&apos;s codec (%1) cannot be decoded</source>
        <translation>无法解码该视频的编码格式（%1）</translation>
    </message>
    <message>
        <source>the video stream&apos;s parameters cannot be read</source>
        <translation>无法读取视频流的参数</translation>
    </message>
    <message>
        <source>the video&apos;s decoder cannot be opened (%1)</source>
        <translation>无法打开视频的解码器（%1）</translation>
    </message>
    <message>
        <source>the video stream has no frame size</source>
        <translation>视频流没有帧尺寸</translation>
    </message>
    <message>
        <source>the video&apos;s frames are too large (%1 x %2 pixels)</source>
        <translation>视频的帧太大（%1 x %2 像素）</translation>
    </message>
    <message>
        <source>the video&apos;s frames cannot be converted</source>
        <translation>无法转换视频的帧</translation>
    </message>
    <message>
        <source>the range starts at %1 s, after the clip&apos;s end (%2 s)</source>
        <translation>范围从 %1 s 开始，晚于片段的结尾（%2 s）</translation>
    </message>
    <message>
        <source>no frame of the video clip decodes</source>
        <translation>视频片段中没有能解码的帧</translation>
    </message>
    <message>
        <source>no frame of the video clip decodes at %1 s</source>
        <translation>视频片段在 %1 s 处没有能解码的帧</translation>
    </message>
    <message>
        <source>the GIF picture has no size</source>
        <translation>该 GIF 图片没有尺寸</translation>
    </message>
    <message>
        <source>the GIF picture has no frames</source>
        <translation>该 GIF 图片没有帧</translation>
    </message>
    <message>
        <source>JPEG image is too large (%1 x %2 pixels)</source>
        <translation>JPEG 图片太大（%1 x %2 像素）</translation>
    </message>
</context>
<context>
    <name>TDialogs</name>
    <message>
        <source>Pictures (%1)</source>
        <translation>图片 (%1)</translation>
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
    <name>TFrameDelayDelegate</name>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
</context>
<context>
    <name>animora::TClipDialog</name>
    <message>
        <source> s</source>
        <translation> 秒</translation>
    </message>
    <message>
        <source>%1 frames, %2 s</source>
        <translation>%1 帧，%2 秒</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>%1, %2 x %3, %4 frames at %5 fps</source>
        <translation>%1，%2 x %3，%4 帧（每秒 %5 帧）</translation>
    </message>
    <message>
        <source>%1: %2 s, %3 x %4 pixels, %5 frames per second</source>
        <translation>%1：%2 秒，%3 x %4 像素，每秒 %5 帧</translation>
    </message>
    <message>
        <source>&amp;End:</source>
        <translation>结束(&amp;E)：</translation>
    </message>
    <message>
        <source>&amp;Frames per second:</source>
        <translation>每秒帧数(&amp;F)：</translation>
    </message>
    <message>
        <source>&amp;Start:</source>
        <translation>开始(&amp;S)：</translation>
    </message>
    <message>
        <source>&amp;Whole clip</source>
        <translation>整个片段(&amp;W)</translation>
    </message>
    <message>
        <source>? s</source>
        <translation>? 秒</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>D&amp;uration:</source>
        <translation>时长(&amp;U)：</translation>
    </message>
    <message>
        <source>First chosen frame</source>
        <translation>选定的第一帧</translation>
    </message>
    <message>
        <source>First frame</source>
        <translation>第一帧</translation>
    </message>
    <message>
        <source>How long the range lasts</source>
        <translation>范围持续多久</translation>
    </message>
    <message>
        <source>How many frames of each second of the clip become frames of the GIF</source>
        <translation>片段每一秒中有多少帧成为 GIF 的帧</translation>
    </message>
    <message>
        <source>Last chosen frame</source>
        <translation>选定的最后一帧</translation>
    </message>
    <message>
        <source>Last frame</source>
        <translation>最后一帧</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>The frames are counted as the clip is read.</source>
        <translation>帧数在读取片段时才能得知。</translation>
    </message>
    <message>
        <source>The range is empty: its end must come after its start.</source>
        <translation>范围是空的：结束必须在开始之后。</translation>
    </message>
    <message>
        <source>The whole clip at its own rate (at most 25 frames per second)</source>
        <translation>整个片段，使用其自身帧率（最多每秒 25 帧）</translation>
    </message>
    <message>
        <source>Video clip</source>
        <translation>视频片段</translation>
    </message>
    <message>
        <source>Where the range ends, in seconds from the clip&apos;s start</source>
        <translation>范围在何处结束，从片段开头算起的秒数</translation>
    </message>
    <message>
        <source>Where the range starts, in seconds from the clip&apos;s start</source>
        <translation>范围从何处开始，从片段开头算起的秒数</translation>
    </message>
</context>
<context>
    <name>animora::TForm1</name>
    <message>
        <source>Damaged picture %1: %2</source>
        <translation>图片已损坏 %1：%2</translation>
    </message>
    <message>
        <source>Animora: pictures to GIF</source>
        <translation>Animora：图片变 GIF</translation>
    </message>
    <message>
        <source>© 2026 The Animora project</source>
        <translation>© 2026 Animora 项目组</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Animora %1</source>
        <translation>Animora %1</translation>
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
        <source>快</source>
        <translation>快</translation>
    </message>
    <message>
        <source>慢</source>
        <translation>慢</translation>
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
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>增加图片，预览，储存为 GIF</source>
        <translation>增加图片，预览，储存为 GIF</translation>
    </message>
    <message>
        <source>Double-click a picture to give its frame a delay of its own.</source>
        <translation>双击图片可为它的帧单独设置延时。</translation>
    </message>
    <message>
        <source>Preview output</source>
        <translation>预览输出</translation>
    </message>
    <message>
        <source>The preview button plays the GIF exactly as it will be saved, with its colours and file size</source>
        <translation>预览按钮按储存时的样子播放 GIF，颜色和文件大小都与储存的一样</translation>
    </message>
    <message>
        <source>Play saved</source>
        <translation>播放已存</translation>
    </message>
    <message>
        <source>Play the GIF the last save wrote</source>
        <translation>播放上次储存的 GIF</translation>
    </message>
    <message>
        <source>Play %1</source>
        <translation>播放 %1</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>输出：%1</translation>
    </message>
    <message>
        <source>The GIF as the save will write it</source>
        <translation>储存时将写出的 GIF</translation>
    </message>
    <message>
        <source>Stop the work under way; nothing is written (Esc)</source>
        <translation>停止正在进行的工作，不写入任何文件（Esc）</translation>
    </message>
    <message>
        <source>Save cancelled.</source>
        <translation>储存已取消。</translation>
    </message>
    <message>
        <source>Saving %1...</source>
        <translation>正在储存 %1……</translation>
    </message>
    <message>
        <source>Making the output preview...</source>
        <translation>正在生成输出预览……</translation>
    </message>
    <message>
        <source>Preview cancelled.</source>
        <translation>预览已取消。</translation>
    </message>
    <message>
        <source>预览(&amp;P)</source>
        <translation>预览(&amp;P)</translation>
    </message>
    <message>
        <source>停止(&amp;P)</source>
        <translation>停止(&amp;P)</translation>
    </message>
    <message>
        <source>增加(&amp;A)</source>
        <translation>增加(&amp;A)</translation>
    </message>
    <message>
        <source>删除(&amp;D)</source>
        <translation>删除(&amp;D)</translation>
    </message>
    <message>
        <source>上移(&amp;U)</source>
        <translation>上移(&amp;U)</translation>
    </message>
    <message>
        <source>下移(&amp;N)</source>
        <translation>下移(&amp;N)</translation>
    </message>
    <message>
        <source>清空(&amp;C)</source>
        <translation>清空(&amp;C)</translation>
    </message>
    <message>
        <source>储存(&amp;S)</source>
        <translation>储存(&amp;S)</translation>
    </message>
    <message>
        <source>Preview &amp;output</source>
        <translation>预览输出(&amp;O)</translation>
    </message>
    <message>
        <source>速度(&amp;E)：</source>
        <translation>速度(&amp;E)：</translation>
    </message>
    <message>
        <source>&amp;quality</source>
        <translation>质量(&amp;Q)：</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>Se&amp;ttings...</source>
        <translation>设置(&amp;T)…</translation>
    </message>
    <message>
        <source>关于(&amp;B)</source>
        <translation>关于(&amp;B)</translation>
    </message>
    <message>
        <source>P&amp;lay saved</source>
        <translation>播放已存(&amp;L)</translation>
    </message>
    <message>
        <source>Add pictures</source>
        <translation>增加图片</translation>
    </message>
    <message>
        <source>Choose pictures to add to the end of the list (Ctrl+O)</source>
        <translation>选择图片加到列表末尾（Ctrl+O）</translation>
    </message>
    <message>
        <source>Delete pictures</source>
        <translation>删除图片</translation>
    </message>
    <message>
        <source>Remove the selected pictures from the list (Delete)</source>
        <translation>从列表中删除所选图片（Delete）</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>上移</translation>
    </message>
    <message>
        <source>Move the selected pictures one place up</source>
        <translation>把所选图片上移一位</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>下移</translation>
    </message>
    <message>
        <source>Move the selected pictures one place down</source>
        <translation>把所选图片下移一位</translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation>清空列表</translation>
    </message>
    <message>
        <source>Remove every picture from the list</source>
        <translation>删除列表中的所有图片</translation>
    </message>
    <message>
        <source>Pictures</source>
        <translation>图片列表</translation>
    </message>
    <message>
        <source>The pictures in the order they become frames; drag to reorder, drop files to add, double-click for a frame&apos;s own delay</source>
        <translation>按成帧顺序排列的图片；拖动可调整顺序，拖入文件可加入，双击可为一帧单独设置延时</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>Play the pictures as a slideshow, or stop what plays (Space, Esc)</source>
        <translation>以幻灯片方式播放图片，或停止正在播放的内容（空格、Esc）</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>储存</translation>
    </message>
    <message>
        <source>Save the pictures as one animated GIF (Ctrl+S)</source>
        <translation>把图片储存为一个 GIF 动画（Ctrl+S）</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Show the version and the credits</source>
        <translation>显示版本和制作者</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Show how to use the program and its keys (F1)</source>
        <translation>显示使用方法和快捷键（F1）</translation>
    </message>
    <message>
        <source>Width check box</source>
        <translation>宽度复选框</translation>
    </message>
    <message>
        <source>Ticked, the width is given and the height follows the first picture&apos;s aspect ratio</source>
        <translation>勾选时给定宽度，高度按第一张图片的宽高比跟随</translation>
    </message>
    <message>
        <source>Output width</source>
        <translation>输出宽度</translation>
    </message>
    <message>
        <source>The width of the GIF in pixels</source>
        <translation>GIF 的宽度（像素）</translation>
    </message>
    <message>
        <source>Height check box</source>
        <translation>高度复选框</translation>
    </message>
    <message>
        <source>Ticked, the height is given and the width follows the first picture&apos;s aspect ratio</source>
        <translation>勾选时给定高度，宽度按第一张图片的宽高比跟随</translation>
    </message>
    <message>
        <source>Output height</source>
        <translation>输出高度</translation>
    </message>
    <message>
        <source>The height of the GIF in pixels; it follows the width unless its box is ticked</source>
        <translation>GIF 的高度（像素）；除非勾选其选框，它随宽度变化</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>The delay of every frame, from fast (left) to slow (right)</source>
        <translation>每帧的延时，从快（左）到慢（右）</translation>
    </message>
    <message>
        <source>Output quality</source>
        <translation>输出质量</translation>
    </message>
    <message>
        <source>Standard, or best: sharper and with a refined palette</source>
        <translation>标准，或最佳：更清晰，调色板更精细</translation>
    </message>
    <message>
        <source>Preview picture</source>
        <translation>预览图</translation>
    </message>
    <message>
        <source>The picture or animation on show; a click opens the about window</source>
        <translation>正在显示的图片或动画；单击打开关于窗口</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>How far the work under way has come</source>
        <translation>正在进行的工作完成了多少</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态栏</translation>
    </message>
    <message>
        <source>What the window shows or does</source>
        <translation>窗口正在显示或进行的内容</translation>
    </message>
    <message>
        <source>The width is a whole number from 1 to 65535 pixels</source>
        <translation>宽度须是 1 到 65535 之间的整数像素</translation>
    </message>
    <message>
        <source>The height is a whole number from 1 to 65535 pixels</source>
        <translation>高度须是 1 到 65535 之间的整数像素</translation>
    </message>
    <message>
        <source>Delays, repeat, colours, picture size and caption of the saved animation; the language, and turning photos upright</source>
        <translation>储存动画的延时、循环、颜色、图片尺寸和文字；界面语言和照片自动转正</translation>
    </message>
</context>
<context>
    <name>animora::TForm2</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>版本 %1</translation>
    </message>
    <message>
        <source>Pictures into one looping GIF</source>
        <translation>把图片变成一个循环播放的 GIF</translation>
    </message>
    <message>
        <source>About Animora</source>
        <translation>关于 Animora</translation>
    </message>
    <message>
        <source>The version and the credits; a click or Esc closes it</source>
        <translation>版本和制作者；单击或按 Esc 关闭</translation>
    </message>
</context>
<context>
    <name>animora::TForm3</name>
    <message>
        <source>· 视频片段（MP4、MOV、MKV、WebM、AVI）也可加入；双击它可设置起止时间和帧率。</source>
        <translation>· 视频片段（MP4、MOV、MKV、WebM、AVI）也可加入；双击它可设置起止时间和帧率。</translation>
    </message>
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
        <source>Animora %1</source>
        <translation>Animora %1</translation>
    </message>
    <message>
        <source>操作步骤：</source>
        <translation>操作步骤：</translation>
    </message>
    <message>
        <source>1、导入图片。可以导入 BMP、JPEG、PNG 或 GIF 图片，</source>
        <translation>1、导入图片。可以导入 BMP、JPEG、PNG 或 GIF 图片，</translation>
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
    <message>
        <source>Help text</source>
        <translation>帮助内容</translation>
    </message>
    <message>
        <source>How to use the program, its features and its keys</source>
        <translation>使用方法、功能和快捷键</translation>
    </message>
    <message>
        <source>功能：</source>
        <translation>功能：</translation>
    </message>
    <message>
        <source>· 把图片或文件夹拖进列表即可加入；在列表里拖动可以调整顺序。</source>
        <translation>· 把图片或文件夹拖进列表即可加入；在列表里拖动可以调整顺序。</translation>
    </message>
    <message>
        <source>· 双击列表中的图片，可为它的帧单独设置延时。</source>
        <translation>· 双击列表中的图片，可为它的帧单独设置延时。</translation>
    </message>
    <message>
        <source>· 勾选“预览输出”后，预览按钮播放将要储存的 GIF，颜色和文件大小都一样。</source>
        <translation>· 勾选“预览输出”后，预览按钮播放将要储存的 GIF，颜色和文件大小都一样。</translation>
    </message>
    <message>
        <source>· “播放已存”播放上次储存的 GIF；列表中的 GIF 选中后即播放。</source>
        <translation>· “播放已存”播放上次储存的 GIF；列表中的 GIF 选中后即播放。</translation>
    </message>
    <message>
        <source>快捷键：</source>
        <translation>快捷键：</translation>
    </message>
    <message>
        <source>Ctrl+O&#x3000;增加图片&#x3000;&#x3000;&#x3000;Delete&#x3000;删除所选图片</source>
        <translation>Ctrl+O&#x3000;增加图片&#x3000;&#x3000;&#x3000;Delete&#x3000;删除所选图片</translation>
    </message>
    <message>
        <source>Ctrl+S&#x3000;储存&#x3000;&#x3000;&#x3000;&#x3000;&#x3000;空格&#x3000;预览或停止</source>
        <translation>Ctrl+S&#x3000;储存&#x3000;&#x3000;&#x3000;&#x3000;&#x3000;空格&#x3000;预览或停止</translation>
    </message>
    <message>
        <source>Esc&#x3000;停止播放或取消储存，关闭帮助和关于窗口</source>
        <translation>Esc&#x3000;停止播放或取消储存，关闭帮助和关于窗口</translation>
    </message>
    <message>
        <source>F1&#x3000;帮助&#x3000;&#x3000;&#x3000;&#x3000;&#x3000;&#x3000;&#x3000;Ctrl+Q&#x3000;退出</source>
        <translation>F1&#x3000;帮助&#x3000;&#x3000;&#x3000;&#x3000;&#x3000;&#x3000;&#x3000;Ctrl+Q&#x3000;退出</translation>
    </message>
    <message>
        <source>Alt+按钮上带下划线的字母&#x3000;按下那个按钮</source>
        <translation>Alt+按钮上带下划线的字母&#x3000;按下那个按钮</translation>
    </message>
    <message>
        <source>勾选“宽”或“高”即给定那一边，另一边按第一张图片的比例。</source>
        <translation>勾选“宽”或“高”即给定那一边，另一边按第一张图片的比例。</translation>
    </message>
    <message>
        <source>· “设置…”设置延时、循环次数、抖动、颜色、适应方式、优化和文字，</source>
        <translation>· “设置…”设置延时、循环次数、抖动、颜色、适应方式、优化和文字，</translation>
    </message>
    <message>
        <source>  以及界面语言和照片自动转正。</source>
        <translation>  以及界面语言和照片自动转正。</translation>
    </message>
</context>
<context>
    <name>animora::TFrameDelayDialog</name>
    <message>
        <source>Frame delay</source>
        <translation>帧延时</translation>
    </message>
    <message>
        <source>How long %1 stays on screen:</source>
        <translation>%1 在屏幕上停留的时间：</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> 毫秒</translation>
    </message>
    <message>
        <source>the delay of every frame</source>
        <translation>所有帧的延时</translation>
    </message>
    <message>
        <source>How long each frame of %1 stays on screen:</source>
        <translation>%1 的每一帧在屏幕上停留多久：</translation>
    </message>
    <message>
        <source>the GIF&apos;s own delays</source>
        <translation>GIF 自带的延时</translation>
    </message>
    <message>
        <source>Unset, the GIF&apos;s frames keep their own delays, or take the delay of every frame when the options give one</source>
        <translation>不设置时，GIF 的各帧保留自带的延时；选项中设了所有帧的延时则用该延时</translation>
    </message>
</context>
<context>
    <name>animora::TGifPlayer</name>
    <message>
        <source>The GIF holds no frame to show</source>
        <translation>该 GIF 没有可显示的帧</translation>
    </message>
    <message>
        <source>1 frame</source>
        <translation>1 帧</translation>
    </message>
    <message>
        <source>%1 frames</source>
        <translation>%1 帧</translation>
    </message>
    <message>
        <source>loops forever</source>
        <translation>无限循环</translation>
    </message>
    <message>
        <source>plays once</source>
        <translation>播放一次</translation>
    </message>
    <message>
        <source>loop count %1</source>
        <translation>循环 %1 次</translation>
    </message>
    <message>
        <source>%1, %2 x %3, %4, %5</source>
        <translation>%1，%2 x %3，%4，%5</translation>
    </message>
</context>
<context>
    <name>animora::TSettingsDialog</name>
    <message>
        <source>For the best quality: 100 is best, and lower numbers give smaller files: the coder may change more pixels a little, and below 80 the frames hold fewer colours</source>
        <translation>用于最佳质量：100 即最佳，数字越小文件越小：编码时允许更多像素略有改变，低于 80 时每帧的颜色也更少</translation>
    </message>
    <message>
        <source>Best quality&apos;s level:</source>
        <translation>最佳质量的等级：</translation>
    </message>
    <message>
        <source>from the level</source>
        <translation>按等级</translation>
    </message>
    <message>
        <source>Lossy coding on either quality, on gifsicle&apos;s --lossy scale: 20 is light, 200 heavy; a pixel may take a nearby colour of its frame where that codes shorter</source>
        <translation>两种质量皆可的有损编码，刻度同 gifsicle 的 --lossy：20 为轻，200 为重；像素可在编得更短之处取其帧中相近的颜色</translation>
    </message>
    <message>
        <source>Lossy coding:</source>
        <translation>有损编码：</translation>
    </message>
    <message>
        <source> KB</source>
        <translation> KB</translation>
    </message>
    <message>
        <source>no limit</source>
        <translation>不限</translation>
    </message>
    <message>
        <source>The largest file to save (1 KB = 1000 bytes): when the quality chosen makes a larger one, the highest level of the best quality whose file fits is found; the save fails when even level 1 does not fit</source>
        <translation>要保存的文件的最大大小（1 KB = 1000 字节）：所选质量得到的文件更大时，会找出文件能容纳的最佳质量的最高等级；即使等级 1 也放不下时保存失败</translation>
    </message>
    <message>
        <source>Largest file:</source>
        <translation>最大文件：</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> 毫秒</translation>
    </message>
    <message>
        <source>from the speed slider</source>
        <translation>按速度滑块</translation>
    </message>
    <message>
        <source>A delay for every frame that has none of its own (double-click a picture in the list to give it one). GIF keeps hundredths of a second: the delay is rounded to the nearest hundredth, halves up.</source>
        <translation>未单独设置延时的帧所用的延时（在列表中双击图片可单独设置）。GIF 以百分之一秒记时：延时四舍五入到最近的百分之一秒。</translation>
    </message>
    <message>
        <source>Delay of every frame:</source>
        <translation>每帧延时：</translation>
    </message>
    <message>
        <source>forever</source>
        <translation>无限</translation>
    </message>
    <message>
        <source>The loop count written to the file; most players show the animation once more than this number.</source>
        <translation>写入文件的循环次数；多数播放器会比此数多播放一遍。</translation>
    </message>
    <message>
        <source>Repeat:</source>
        <translation>循环：</translation>
    </message>
    <message>
        <source>Nearest colour (no dithering)</source>
        <translation>最接近的颜色（不抖动）</translation>
    </message>
    <message>
        <source>Floyd-Steinberg</source>
        <translation>Floyd-Steinberg</translation>
    </message>
    <message>
        <source>Stucki</source>
        <translation>Stucki</translation>
    </message>
    <message>
        <source>Sierra</source>
        <translation>Sierra</translation>
    </message>
    <message>
        <source>Jarvis, Judice and Ninke</source>
        <translation>Jarvis, Judice and Ninke</translation>
    </message>
    <message>
        <source>Stevenson and Arce</source>
        <translation>Stevenson and Arce</translation>
    </message>
    <message>
        <source>Burkes</source>
        <translation>Burkes</translation>
    </message>
    <message>
        <source>Dithering:</source>
        <translation>抖动：</translation>
    </message>
    <message>
        <source>Best colours of each frame, with the system colours</source>
        <translation>每帧最佳颜色，含系统颜色</translation>
    </message>
    <message>
        <source>Best colours of each frame</source>
        <translation>每帧最佳颜色</translation>
    </message>
    <message>
        <source>216 web colours</source>
        <translation>216 种网页颜色</translation>
    </message>
    <message>
        <source>256 halftone colours</source>
        <translation>256 种半色调颜色</translation>
    </message>
    <message>
        <source>256 grays</source>
        <translation>256 级灰度</translation>
    </message>
    <message>
        <source>4 grays</source>
        <translation>4 级灰度</translation>
    </message>
    <message>
        <source>20 system colours</source>
        <translation>20 种系统颜色</translation>
    </message>
    <message>
        <source>Black and white</source>
        <translation>黑白</translation>
    </message>
    <message>
        <source>Colours:</source>
        <translation>颜色：</translation>
    </message>
    <message>
        <source>Stretch to the output size</source>
        <translation>拉伸到输出尺寸</translation>
    </message>
    <message>
        <source>Whole picture, with black bars</source>
        <translation>完整图片，加黑边</translation>
    </message>
    <message>
        <source>Fill the output, cropped</source>
        <translation>填满输出，裁剪</translation>
    </message>
    <message>
        <source>Picture size:</source>
        <translation>图片尺寸：</translation>
    </message>
    <message>
        <source>Make the file smaller (optimise the animation)</source>
        <translation>压缩文件（优化动画）</translation>
    </message>
    <message>
        <source>Pictures that repeat the one before fold into it, repeated pixels become transparent and colour tables shrink to the colours used.</source>
        <translation>与前一张相同的图片并入前一张，重复的像素变为透明，颜色表缩减到用到的颜色。</translation>
    </message>
    <message>
        <source>Caption:</source>
        <translation>文字：</translation>
    </message>
    <message>
        <source>Plain</source>
        <translation>普通</translation>
    </message>
    <message>
        <source>Light with a dark outline</source>
        <translation>浅色加深色描边</translation>
    </message>
    <message>
        <source>Caption style:</source>
        <translation>文字样式：</translation>
    </message>
    <message>
        <source>&amp;Output</source>
        <translation>输出(&amp;O)</translation>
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
        <source>&amp;Program</source>
        <translation>程序(&amp;P)</translation>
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
        <source>Defaults</source>
        <translation>默认值</translation>
    </message>
    <message>
        <source>Puts the output options back as the program first had them</source>
        <translation>把输出选项恢复为程序最初的设置</translation>
    </message>
    <message>
        <source>Caption text</source>
        <translation>文字内容</translation>
    </message>
    <message>
        <source>The most colours in each frame&apos;s palette; fewer make a smaller file. With the standard quality it needs one of the two &quot;best colours&quot; palettes, which then leave out the system colours.</source>
        <translation>每帧调色板最多的颜色数；颜色越少文件越小。标准质量下需选用两种“最佳颜色”调色板之一，此时调色板不含系统颜色。</translation>
    </message>
    <message>
        <source>Colours per frame:</source>
        <translation>每帧颜色数：</translation>
    </message>
</context>
</TS>
