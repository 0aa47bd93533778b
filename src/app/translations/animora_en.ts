<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CommandLine</name>
    <message>
        <source>the GIF file to write, or - for standard output (not a terminal); a file is replaced only when the new one is complete, and never when it is one of the pictures</source>
        <translation>the GIF file to write, or - for standard output (not a terminal); a file is replaced only when the new one is complete, and never when it is one of the pictures</translation>
    </message>
    <message>
        <source>output width in pixels, 1 to 65535</source>
        <translation>output width in pixels, 1 to 65535</translation>
    </message>
    <message>
        <source>delay of every frame: speed x 0.25 seconds</source>
        <translation>delay of every frame: speed x 0.25 seconds</translation>
    </message>
    <message>
        <source>delay of every frame in milliseconds, instead of the speed&apos;s; GIF keeps hundredths of a second, so it is rounded to the nearest hundredth, halves up (0 to 655350)</source>
        <translation>delay of every frame in milliseconds, instead of the speed&apos;s; GIF keeps hundredths of a second, so it is rounded to the nearest hundredth, halves up (0 to 655350)</translation>
    </message>
    <message>
        <source>delays frame by frame in milliseconds, rounded as --delay; frames beyond the list take --delay or the speed&apos;s delay</source>
        <translation>delays frame by frame in milliseconds, rounded as --delay; frames beyond the list take --delay or the speed&apos;s delay</translation>
    </message>
    <message>
        <source>the loop count written to the animation: 0 repeats without end, 1 to 65535 repeats that often (most players show it once more than that)</source>
        <translation>the loop count written to the animation: 0 repeats without end, 1 to 65535 repeats that often (most players show it once more than that)</translation>
    </message>
    <message>
        <source>how often the animation plays again, instead of --loop: -1 plays it once and writes no looping extension, 0 repeats without end, 1 to 65535 plays it that many times more</source>
        <translation>how often the animation plays again, instead of --loop: -1 plays it once and writes no looping extension, 0 repeats without end, 1 to 65535 plays it that many times more</translation>
    </message>
    <message>
        <source>- reads a picture from standard input, which is a terminal here; redirect a file or a pipe to it (animora ... - &lt; picture.jpg)</source>
        <translation>- reads a picture from standard input, which is a terminal here; redirect a file or a pipe to it (animora ... - &lt; picture.jpg)</translation>
    </message>
    <message>
        <source>A PICTURE of - is read from standard input: one picture of any of those formats, known by its bytes.</source>
        <translation>A PICTURE of - is read from standard input: one picture of any of those formats, known by its bytes.</translation>
    </message>
    <message>
        <source>the dithering, one of %LIST%</source>
        <translation>the dithering, one of %LIST%</translation>
    </message>
    <message>
        <source>how each frame&apos;s palette is made, one of %LIST%</source>
        <translation>how each frame&apos;s palette is made, one of %LIST%</translation>
    </message>
    <message>
        <source>standard (the reduction and dithering above) or best: a sharper resize, a refined palette without fixed colours and gentler dithering, for a little more time; or a number from 1 to 100 on the best path&apos;s scale, where 100 is best and lower numbers give smaller files: the LZW coder loses more (--lossy 3 at 90, 13 at 80, 30 at 30, 200 at 1) and below 80 the palette holds fewer colours (141 at 50, 64 at 30, 32 at 1)</source>
        <translation>standard (the reduction and dithering above) or best: a sharper resize, a refined palette without fixed colours and gentler dithering, for a little more time; or a number from 1 to 100 on the best path&apos;s scale, where 100 is best and lower numbers give smaller files: the LZW coder loses more (--lossy 3 at 90, 13 at 80, 30 at 30, 200 at 1) and below 80 the palette holds fewer colours (141 at 50, 64 at 30, 32 at 1)</translation>
    </message>
    <message>
        <source>let the LZW coder give pixels a nearby colour where that codes them shorter, on gifsicle&apos;s scale: 20 is light, 200 heavy, 0 none, at most 500; a pixel may move to a colour whose squared RGB distance to its own is up to 10 x N larger; on either quality, instead of the quality number&apos;s loss</source>
        <translation>let the LZW coder give pixels a nearby colour where that codes them shorter, on gifsicle&apos;s scale: 20 is light, 200 heavy, 0 none, at most 500; a pixel may move to a colour whose squared RGB distance to its own is up to 10 x N larger; on either quality, instead of the quality number&apos;s loss</translation>
    </message>
    <message>
        <source>the largest file to write, in bytes or with KB, MB or GB (1000s, so the file fits either reading of the size) or KiB, MiB or GiB (1024s): if the quality asked gives a larger file, the highest number on the quality scale whose file fits is found in a few tries, and the file&apos;s size and quality are printed; fails (status 1, nothing written) when even --quality 1 does not fit</source>
        <translation>the largest file to write, in bytes or with KB, MB or GB (1000s, so the file fits either reading of the size) or KiB, MiB or GiB (1024s): if the quality asked gives a larger file, the highest number on the quality scale whose file fits is found in a few tries, and the file&apos;s size and quality are printed; fails (status 1, nothing written) when even --quality 1 does not fit</translation>
    </message>
    <message>
        <source>quality %1: %2 bytes, fits</source>
        <translation>quality %1: %2 bytes, fits</translation>
    </message>
    <message>
        <source>quality %1: %2 bytes, too large</source>
        <translation>quality %1: %2 bytes, too large</translation>
    </message>
    <message>
        <source>even --quality 1 gives a file larger than --max-size %1 bytes; give a smaller output size, fewer frames or a larger --max-size</source>
        <translation>even --quality 1 gives a file larger than --max-size %1 bytes; give a smaller output size, fewer frames or a larger --max-size</translation>
    </message>
    <message>
        <source>, %1 bytes at quality %2</source>
        <translation>, %1 bytes at quality %2</translation>
    </message>
    <message>
        <source>make the file smaller before it is written: pictures that repeat the one before fold into it, repeated pixels become transparent, colour tables shrink to the colours used</source>
        <translation>make the file smaller before it is written: pictures that repeat the one before fold into it, repeated pixels become transparent, colour tables shrink to the colours used</translation>
    </message>
    <message>
        <source>how a picture meets the output size: stretch (fills it, proportions not kept), contain (the whole picture, with black bars) or cover (fills it, cropped around the centre)</source>
        <translation>how a picture meets the output size: stretch (fills it, proportions not kept), contain (the whole picture, with black bars) or cover (fills it, cropped around the centre)</translation>
    </message>
    <message>
        <source>the text stamped on every frame, in proportion to the output size (10 pt at (15, 10) on 320 x 240), on the picture and inside it; a newline starts a new line; &quot;&quot; for none</source>
        <translation>the text stamped on every frame, in proportion to the output size (10 pt at (15, 10) on 320 x 240), on the picture and inside it; a newline starts a new line; &quot;&quot; for none</translation>
    </message>
    <message>
        <source>stamp no caption</source>
        <translation>stamp no caption</translation>
    </message>
    <message>
        <source>plain (dark text, as the window draws it) or outlined (light text with a dark outline, readable on any picture)</source>
        <translation>plain (dark text, as the window draws it) or outlined (light text with a dark outline, readable on any picture)</translation>
    </message>
    <message>
        <source>take JPEG photos and video clips as stored instead of turning them upright by the orientation their camera recorded (Exif, a clip&apos;s rotation)</source>
        <translation>take JPEG photos and video clips as stored instead of turning them upright by the orientation their camera recorded (Exif, a clip&apos;s rotation)</translation>
    </message>
    <message>
        <source>frames per second: a video clip gives a frame every 1/N seconds of its range, and every still picture shows for 1000/N milliseconds (unless --delay is given); a clip&apos;s default is its own rate, at most 25</source>
        <translation>frames per second: a video clip gives a frame every 1/N seconds of its range, and every still picture shows for 1000/N milliseconds (unless --delay is given); a clip&apos;s default is its own rate, at most 25</translation>
    </message>
    <message>
        <source>where in a video clip its frames begin: seconds (1.5) or [HH:]MM:SS[.mmm]</source>
        <translation>where in a video clip its frames begin: seconds (1.5) or [HH:]MM:SS[.mmm]</translation>
    </message>
    <message>
        <source>where in a video clip its frames end, as --start; the clip&apos;s end by default</source>
        <translation>where in a video clip its frames end, as --start; the clip&apos;s end by default</translation>
    </message>
    <message>
        <source>how long a video clip&apos;s range is from --start, instead of --end</source>
        <translation>how long a video clip&apos;s range is from --start, instead of --end</translation>
    </message>
    <message>
        <source>leave out pictures that cannot be read, naming each on stderr, instead of failing; damaged ones too (see --strict)</source>
        <translation>leave out pictures that cannot be read, naming each on stderr, instead of failing; damaged ones too (see --strict)</translation>
    </message>
    <message>
        <source>fail (status 1) on a damaged picture, one whose reader warns of data it read past (corrupt JPEG data, a GIF cut short), instead of using it with a warning on stderr</source>
        <translation>fail (status 1) on a damaged picture, one whose reader warns of data it read past (corrupt JPEG data, a GIF cut short), instead of using it with a warning on stderr</translation>
    </message>
    <message>
        <source>no progress and no summary; errors still go to stderr</source>
        <translation>no progress and no summary; errors still go to stderr</translation>
    </message>
    <message>
        <source>print the version and end</source>
        <translation>print the version and end</translation>
    </message>
    <message>
        <source>print this text and end</source>
        <translation>print this text and end</translation>
    </message>
    <message>
        <source>output height in pixels, 1 to 65535; without it the height follows the first picture&apos;s aspect ratio at the width, as the window&apos;s height field does, and given alone the width follows it the same way</source>
        <translation>output height in pixels, 1 to 65535; without it the height follows the first picture&apos;s aspect ratio at the width, as the window&apos;s height field does, and given alone the width follows it the same way</translation>
    </message>
    <message>
        <source>%1 must be one of %2, not &apos;%3&apos;</source>
        <translation>%1 must be one of %2, not &apos;%3&apos;</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 takes no value</translation>
    </message>
    <message>
        <source>%1 has no effect with --quality best, which makes its own palette and dithering</source>
        <translation>%1 has no effect with --quality best, which makes its own palette and dithering</translation>
    </message>
    <message>
        <source>-o - writes the GIF to standard output, which is a terminal here; redirect it to a file or a pipe (animora ... -o - &gt; out.gif)</source>
        <translation>-o - writes the GIF to standard output, which is a terminal here; redirect it to a file or a pipe (animora ... -o - &gt; out.gif)</translation>
    </message>
    <message>
        <source>warning:</source>
        <translation>warning:</translation>
    </message>
    <message>
        <source>--delays gives %1 delays for %2 pictures</source>
        <translation>--delays gives %1 delays for %2 pictures</translation>
    </message>
    <message>
        <source>skipped:</source>
        <translation>skipped:</translation>
    </message>
    <message>
        <source>none of the pictures could be read</source>
        <translation>none of the pictures could be read</translation>
    </message>
    <message>
        <source>reading</source>
        <translation>reading</translation>
    </message>
    <message>
        <source>cannot write to standard output</source>
        <translation>cannot write to standard output</translation>
    </message>
    <message>
        <source>writing</source>
        <translation>writing</translation>
    </message>
    <message>
        <source>Usage: animora [OPTION...] --output OUT.gif PICTURE|FOLDER...
       animora [--lang zh|en]   (nothing else) opens the window, in Chinese or English

</source>
        <translation>Usage: animora [OPTION...] --output OUT.gif PICTURE|FOLDER...
       animora [--lang zh|en]   (nothing else) opens the window, in Chinese or English

</translation>
    </message>
    <message>
        <source>Makes one looping animated GIF from %1 pictures (a GIF gives all its frames), exactly as the window&apos;s save does: every picture is stretched to the output size, stamped with the caption, reduced to 256 colours (octree palette with the system colours, Stucki dithering) and written as one frame. A folder stands for its pictures in name order (frame2 before frame10): %2.</source>
        <translation>Makes one looping animated GIF from %1 pictures (a GIF gives all its frames), exactly as the window&apos;s save does: every picture is stretched to the output size, stamped with the caption, reduced to 256 colours (octree palette with the system colours, Stucki dithering) and written as one frame. A folder stands for its pictures in name order (frame2 before frame10): %2.</translation>
    </message>
    <message>
        <source>Options (--name VALUE or --name=VALUE):</source>
        <translation>Options (--name VALUE or --name=VALUE):</translation>
    </message>
    <message>
        <source>(default %1)</source>
        <translation>(default %1)</translation>
    </message>
    <message>
        <source>Progress goes to stderr: on a terminal one line that shows the count and the current file, otherwise one line per frame (&quot;12/200 PICTURE&quot;). Exit status: 0 written, 1 failed (nothing written), 2 wrong arguments, an output that cannot be written, or no display for the window.</source>
        <translation>Progress goes to stderr: on a terminal one line that shows the count and the current file, otherwise one line per frame (&quot;12/200 PICTURE&quot;). Exit status: 0 written, 1 failed (nothing written), 2 wrong arguments, an output that cannot be written, or no display for the window.</translation>
    </message>
    <message>
        <source>Try &apos;animora --help&apos; for the options.</source>
        <translation>Try &apos;animora --help&apos; for the options.</translation>
    </message>
    <message>
        <source>Wrote %1 (1 frame, %3 x %4 pixels</source>
        <translation>Wrote %1 (1 frame, %3 x %4 pixels</translation>
    </message>
    <message>
        <source>Wrote %1 (%2 frames, %3 x %4 pixels</source>
        <translation>Wrote %1 (%2 frames, %3 x %4 pixels</translation>
    </message>
    <message>
        <source>standard output</source>
        <translation>standard output</translation>
    </message>
    <message>
        <source>, %1 per frame</source>
        <translation>, %1 per frame</translation>
    </message>
    <message>
        <source>)</source>
        <translation>)</translation>
    </message>
    <message>
        <source>, %1</source>
        <translation>, %1</translation>
    </message>
    <message>
        <source>the most colours in each frame&apos;s palette, 2 to 256; with --quality standard it needs a reduction that makes its palette from the picture (quantize, quantize-with-system-colors), whose palette then leaves out the system colours</source>
        <translation>the most colours in each frame&apos;s palette, 2 to 256; with --quality standard it needs a reduction that makes its palette from the picture (quantize, quantize-with-system-colors), whose palette then leaves out the system colours</translation>
    </message>
    <message>
        <source>--colors %1 needs --reduction quantize or quantize-with-system-colors, which make their palettes from the picture; %2 has a fixed palette</source>
        <translation>--colors %1 needs --reduction quantize or quantize-with-system-colors, which make their palettes from the picture; %2 has a fixed palette</translation>
    </message>
    <message>
        <source>Cannot read &quot;%1&quot;: %2</source>
        <translation>Cannot read &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Cannot open file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>Cannot create file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>Cannot save &quot;%1&quot;: %2</source>
        <translation>Cannot save &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>%1; Animora reads %2 pictures (%3) and video clips (%4)</source>
        <translation>%1; Animora reads %2 pictures (%3) and video clips (%4)</translation>
    </message>
    <message>
        <source>%1, and it holds no pictures (%2)</source>
        <translation>%1, and it holds no pictures (%2)</translation>
    </message>
    <message>
        <source>it is a folder, not a picture</source>
        <translation>it is a folder, not a picture</translation>
    </message>
    <message>
        <source>it is not a picture Animora can read</source>
        <translation>it is not a picture Animora can read</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>the folder &quot;%1&quot; does not exist</source>
        <translation>the folder &quot;%1&quot; does not exist</translation>
    </message>
    <message>
        <source>the folder &quot;%1&quot; is not writable</source>
        <translation>the folder &quot;%1&quot; is not writable</translation>
    </message>
    <message>
        <source>the file is read-only</source>
        <translation>the file is read-only</translation>
    </message>
    <message>
        <source>its permissions do not let this user write it</source>
        <translation>its permissions do not let this user write it</translation>
    </message>
    <message>
        <source>it is the picture &quot;%1&quot;, which would be lost; choose another name</source>
        <translation>it is the picture &quot;%1&quot;, which would be lost; choose another name</translation>
    </message>
    <message>
        <source>Not enough memory for frames of %1 x %2 pixels; choose a smaller output size</source>
        <translation>Not enough memory for frames of %1 x %2 pixels; choose a smaller output size</translation>
    </message>
    <message>
        <source>ANIMORA_THREADS must be a whole number from %1 to %2, not &apos;%3&apos;; it is ignored</source>
        <translation>ANIMORA_THREADS must be a whole number from %1 to %2, not &apos;%3&apos;; it is ignored</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>No such file or directory</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>Is a directory</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>Not a directory</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>No space left on device</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>Read-only file system</translation>
    </message>
    <message>
        <source>%1 must be a whole number from %2 to %3, not &apos;%4&apos;</source>
        <translation>%1 must be a whole number from %2 to %3, not &apos;%4&apos;</translation>
    </message>
    <message>
        <source>unknown option %1; did you mean %2?</source>
        <translation>unknown option %1; did you mean %2?</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>unknown option %1</translation>
    </message>
    <message>
        <source>--end and --duration cannot be given together</source>
        <translation>--end and --duration cannot be given together</translation>
    </message>
    <message>
        <source>the clip&apos;s range is empty: its end must come after --start</source>
        <translation>the clip&apos;s range is empty: its end must come after --start</translation>
    </message>
    <message>
        <source>--output OUT.gif is required</source>
        <translation>--output OUT.gif is required</translation>
    </message>
    <message>
        <source>no pictures given</source>
        <translation>no pictures given</translation>
    </message>
    <message>
        <source>- reads one picture from standard input and can be given only once</source>
        <translation>- reads one picture from standard input and can be given only once</translation>
    </message>
    <message>
        <source>--loop and --repeat cannot be given together</source>
        <translation>--loop and --repeat cannot be given together</translation>
    </message>
    <message>
        <source>%1 does not end in .gif; the file written is a GIF all the same</source>
        <translation>%1 does not end in .gif; the file written is a GIF all the same</translation>
    </message>
    <message>
        <source>1 picture</source>
        <translation>1 picture</translation>
    </message>
    <message>
        <source>%1 pictures</source>
        <translation>%1 pictures</translation>
    </message>
    <message>
        <source>1 worker</source>
        <translation>1 worker</translation>
    </message>
    <message>
        <source>%1 workers</source>
        <translation>%1 workers</translation>
    </message>
    <message>
        <source>preparing %1 at %2 x %3 on %4</source>
        <translation>preparing %1 at %2 x %3 on %4</translation>
    </message>
    <message>
        <source>%1, %2, %3 and %4</source>
        <translation>%1, %2, %3 and %4</translation>
    </message>
    <message>
        <source>%1 must be a size in bytes or with KB, MB, GB, KiB, MiB or GiB (8MB, 500KB), not &apos;%2&apos;</source>
        <translation>%1 must be a size in bytes or with KB, MB, GB, KiB, MiB or GiB (8MB, 500KB), not &apos;%2&apos;</translation>
    </message>
    <message>
        <source>%1 must be from 1 byte to 1 PiB, not &apos;%2&apos;</source>
        <translation>%1 must be from 1 byte to 1 PiB, not &apos;%2&apos;</translation>
    </message>
    <message>
        <source>--quality must be standard, best or a number from 1 to 100, not &apos;%1&apos;</source>
        <translation>--quality must be standard, best or a number from 1 to 100, not &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Even quality 1 makes a file of %1 bytes, more than the %2 bytes allowed; choose a smaller output size, fewer pictures or a larger size</source>
        <translation>Even quality 1 makes a file of %1 bytes, more than the %2 bytes allowed; choose a smaller output size, fewer pictures or a larger size</translation>
    </message>
    <message>
        <source>it is not a video clip Animora can read (%1)</source>
        <translation>it is not a video clip Animora can read (%1)</translation>
    </message>
    <message>
        <source>the video clip&apos;s headers cannot be read (%1)</source>
        <translation>the video clip&apos;s headers cannot be read (%1)</translation>
    </message>
    <message>
        <source>the file has no video stream</source>
        <translation>the file has no video stream</translation>
    </message>
    <message>
        <source>the video&apos;s codec (%1) cannot be decoded</source>
        <translation>the video&apos;s codec (%1) cannot be decoded</translation>
    </message>
    <message>
        <source>the video stream&apos;s parameters cannot be read</source>
        <translation>the video stream&apos;s parameters cannot be read</translation>
    </message>
    <message>
        <source>the video&apos;s decoder cannot be opened (%1)</source>
        <translation>the video&apos;s decoder cannot be opened (%1)</translation>
    </message>
    <message>
        <source>the video stream has no frame size</source>
        <translation>the video stream has no frame size</translation>
    </message>
    <message>
        <source>the video&apos;s frames are too large (%1 x %2 pixels)</source>
        <translation>the video&apos;s frames are too large (%1 x %2 pixels)</translation>
    </message>
    <message>
        <source>the video&apos;s frames cannot be converted</source>
        <translation>the video&apos;s frames cannot be converted</translation>
    </message>
    <message>
        <source>the range starts at %1 s, after the clip&apos;s end (%2 s)</source>
        <translation>the range starts at %1 s, after the clip&apos;s end (%2 s)</translation>
    </message>
    <message>
        <source>no frame of the video clip decodes</source>
        <translation>no frame of the video clip decodes</translation>
    </message>
    <message>
        <source>no frame of the video clip decodes at %1 s</source>
        <translation>no frame of the video clip decodes at %1 s</translation>
    </message>
    <message>
        <source>the GIF picture has no size</source>
        <translation>the GIF picture has no size</translation>
    </message>
    <message>
        <source>the GIF picture has no frames</source>
        <translation>the GIF picture has no frames</translation>
    </message>
    <message>
        <source>JPEG image is too large (%1 x %2 pixels)</source>
        <translation>JPEG image is too large (%1 x %2 pixels)</translation>
    </message>
</context>
<context>
    <name>TDialogs</name>
    <message>
        <source>Pictures (%1)</source>
        <translation>Pictures (%1)</translation>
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
        <translation>%1 s</translation>
    </message>
</context>
<context>
    <name>animora::TClipDialog</name>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>%1 frames, %2 s</source>
        <translation>%1 frames, %2 s</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1, %2 x %3, %4 frames at %5 fps</source>
        <translation>%1, %2 x %3, %4 frames at %5 fps</translation>
    </message>
    <message>
        <source>%1: %2 s, %3 x %4 pixels, %5 frames per second</source>
        <translation>%1: %2 s, %3 x %4 pixels, %5 frames per second</translation>
    </message>
    <message>
        <source>&amp;End:</source>
        <translation>&amp;End:</translation>
    </message>
    <message>
        <source>&amp;Frames per second:</source>
        <translation>&amp;Frames per second:</translation>
    </message>
    <message>
        <source>&amp;Start:</source>
        <translation>&amp;Start:</translation>
    </message>
    <message>
        <source>&amp;Whole clip</source>
        <translation>&amp;Whole clip</translation>
    </message>
    <message>
        <source>? s</source>
        <translation>? s</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>D&amp;uration:</source>
        <translation>D&amp;uration:</translation>
    </message>
    <message>
        <source>First chosen frame</source>
        <translation>First chosen frame</translation>
    </message>
    <message>
        <source>First frame</source>
        <translation>First frame</translation>
    </message>
    <message>
        <source>How long the range lasts</source>
        <translation>How long the range lasts</translation>
    </message>
    <message>
        <source>How many frames of each second of the clip become frames of the GIF</source>
        <translation>How many frames of each second of the clip become frames of the GIF</translation>
    </message>
    <message>
        <source>Last chosen frame</source>
        <translation>Last chosen frame</translation>
    </message>
    <message>
        <source>Last frame</source>
        <translation>Last frame</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The frames are counted as the clip is read.</source>
        <translation>The frames are counted as the clip is read.</translation>
    </message>
    <message>
        <source>The range is empty: its end must come after its start.</source>
        <translation>The range is empty: its end must come after its start.</translation>
    </message>
    <message>
        <source>The whole clip at its own rate (at most 25 frames per second)</source>
        <translation>The whole clip at its own rate (at most 25 frames per second)</translation>
    </message>
    <message>
        <source>Video clip</source>
        <translation>Video clip</translation>
    </message>
    <message>
        <source>Where the range ends, in seconds from the clip&apos;s start</source>
        <translation>Where the range ends, in seconds from the clip&apos;s start</translation>
    </message>
    <message>
        <source>Where the range starts, in seconds from the clip&apos;s start</source>
        <translation>Where the range starts, in seconds from the clip&apos;s start</translation>
    </message>
</context>
<context>
    <name>animora::TForm1</name>
    <message>
        <source>Damaged picture %1: %2</source>
        <translation>Damaged picture %1: %2</translation>
    </message>
    <message>
        <source>Animora: pictures to GIF</source>
        <translation>Animora: pictures to GIF</translation>
    </message>
    <message>
        <source>© 2026 The Animora project</source>
        <translation>© 2026 The Animora project</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Animora %1</source>
        <translation>Animora %1</translation>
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
        <source>快</source>
        <translation>fast</translation>
    </message>
    <message>
        <source>慢</source>
        <translation>slow</translation>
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
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>增加图片，预览，储存为 GIF</source>
        <translation>Add pictures, preview, save as GIF</translation>
    </message>
    <message>
        <source>Double-click a picture to give its frame a delay of its own.</source>
        <translation>Double-click a picture to give its frame a delay of its own.</translation>
    </message>
    <message>
        <source>Preview output</source>
        <translation>Preview output</translation>
    </message>
    <message>
        <source>The preview button plays the GIF exactly as it will be saved, with its colours and file size</source>
        <translation>The preview button plays the GIF exactly as it will be saved, with its colours and file size</translation>
    </message>
    <message>
        <source>Play saved</source>
        <translation>Play saved</translation>
    </message>
    <message>
        <source>Play the GIF the last save wrote</source>
        <translation>Play the GIF the last save wrote</translation>
    </message>
    <message>
        <source>Play %1</source>
        <translation>Play %1</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>Output: %1</translation>
    </message>
    <message>
        <source>The GIF as the save will write it</source>
        <translation>The GIF as the save will write it</translation>
    </message>
    <message>
        <source>Stop the work under way; nothing is written (Esc)</source>
        <translation>Stop the work under way; nothing is written (Esc)</translation>
    </message>
    <message>
        <source>Save cancelled.</source>
        <translation>Save cancelled.</translation>
    </message>
    <message>
        <source>Saving %1...</source>
        <translation>Saving %1...</translation>
    </message>
    <message>
        <source>Making the output preview...</source>
        <translation>Making the output preview...</translation>
    </message>
    <message>
        <source>Preview cancelled.</source>
        <translation>Preview cancelled.</translation>
    </message>
    <message>
        <source>预览(&amp;P)</source>
        <translation>&amp;Preview</translation>
    </message>
    <message>
        <source>停止(&amp;P)</source>
        <translation>Sto&amp;p</translation>
    </message>
    <message>
        <source>增加(&amp;A)</source>
        <translation>&amp;Add</translation>
    </message>
    <message>
        <source>删除(&amp;D)</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>上移(&amp;U)</source>
        <translation>&amp;Up</translation>
    </message>
    <message>
        <source>下移(&amp;N)</source>
        <translation>Dow&amp;n</translation>
    </message>
    <message>
        <source>清空(&amp;C)</source>
        <translation>&amp;Clear</translation>
    </message>
    <message>
        <source>储存(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>Preview &amp;output</source>
        <translation>Preview &amp;output</translation>
    </message>
    <message>
        <source>速度(&amp;E)：</source>
        <translation>Sp&amp;eed:</translation>
    </message>
    <message>
        <source>&amp;quality</source>
        <translation>&amp;Quality:</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Se&amp;ttings...</source>
        <translation>Se&amp;ttings...</translation>
    </message>
    <message>
        <source>关于(&amp;B)</source>
        <translation>A&amp;bout</translation>
    </message>
    <message>
        <source>P&amp;lay saved</source>
        <translation>P&amp;lay saved</translation>
    </message>
    <message>
        <source>Add pictures</source>
        <translation>Add pictures</translation>
    </message>
    <message>
        <source>Choose pictures to add to the end of the list (Ctrl+O)</source>
        <translation>Choose pictures to add to the end of the list (Ctrl+O)</translation>
    </message>
    <message>
        <source>Delete pictures</source>
        <translation>Delete pictures</translation>
    </message>
    <message>
        <source>Remove the selected pictures from the list (Delete)</source>
        <translation>Remove the selected pictures from the list (Delete)</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>Move the selected pictures one place up</source>
        <translation>Move the selected pictures one place up</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>Move the selected pictures one place down</source>
        <translation>Move the selected pictures one place down</translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation>Clear the list</translation>
    </message>
    <message>
        <source>Remove every picture from the list</source>
        <translation>Remove every picture from the list</translation>
    </message>
    <message>
        <source>Pictures</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>The pictures in the order they become frames; drag to reorder, drop files to add, double-click for a frame&apos;s own delay</source>
        <translation>The pictures in the order they become frames; drag to reorder, drop files to add, double-click for a frame&apos;s own delay</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Play the pictures as a slideshow, or stop what plays (Space, Esc)</source>
        <translation>Play the pictures as a slideshow, or stop what plays (Space, Esc)</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Save the pictures as one animated GIF (Ctrl+S)</source>
        <translation>Save the pictures as one animated GIF (Ctrl+S)</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Show the version and the credits</source>
        <translation>Show the version and the credits</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Show how to use the program and its keys (F1)</source>
        <translation>Show how to use the program and its keys (F1)</translation>
    </message>
    <message>
        <source>Width check box</source>
        <translation>Width check box</translation>
    </message>
    <message>
        <source>Ticked, the width is given and the height follows the first picture&apos;s aspect ratio</source>
        <translation>Ticked, the width is given and the height follows the first picture&apos;s aspect ratio</translation>
    </message>
    <message>
        <source>Output width</source>
        <translation>Output width</translation>
    </message>
    <message>
        <source>The width of the GIF in pixels</source>
        <translation>The width of the GIF in pixels</translation>
    </message>
    <message>
        <source>Height check box</source>
        <translation>Height check box</translation>
    </message>
    <message>
        <source>Ticked, the height is given and the width follows the first picture&apos;s aspect ratio</source>
        <translation>Ticked, the height is given and the width follows the first picture&apos;s aspect ratio</translation>
    </message>
    <message>
        <source>Output height</source>
        <translation>Output height</translation>
    </message>
    <message>
        <source>The height of the GIF in pixels; it follows the width unless its box is ticked</source>
        <translation>The height of the GIF in pixels; it follows the width unless its box is ticked</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>The delay of every frame, from fast (left) to slow (right)</source>
        <translation>The delay of every frame, from fast (left) to slow (right)</translation>
    </message>
    <message>
        <source>Output quality</source>
        <translation>Output quality</translation>
    </message>
    <message>
        <source>Standard, or best: sharper and with a refined palette</source>
        <translation>Standard, or best: sharper and with a refined palette</translation>
    </message>
    <message>
        <source>Preview picture</source>
        <translation>Preview picture</translation>
    </message>
    <message>
        <source>The picture or animation on show; a click opens the about window</source>
        <translation>The picture or animation on show; a click opens the about window</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>How far the work under way has come</source>
        <translation>How far the work under way has come</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>What the window shows or does</source>
        <translation>What the window shows or does</translation>
    </message>
    <message>
        <source>The width is a whole number from 1 to 65535 pixels</source>
        <translation>The width is a whole number from 1 to 65535 pixels</translation>
    </message>
    <message>
        <source>The height is a whole number from 1 to 65535 pixels</source>
        <translation>The height is a whole number from 1 to 65535 pixels</translation>
    </message>
    <message>
        <source>Delays, repeat, colours, picture size and caption of the saved animation; the language, and turning photos upright</source>
        <translation>Delays, repeat, colours, picture size and caption of the saved animation; the language, and turning photos upright</translation>
    </message>
</context>
<context>
    <name>animora::TForm2</name>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Pictures into one looping GIF</source>
        <translation>Pictures into one looping GIF</translation>
    </message>
    <message>
        <source>About Animora</source>
        <translation>About Animora</translation>
    </message>
    <message>
        <source>The version and the credits; a click or Esc closes it</source>
        <translation>The version and the credits; a click or Esc closes it</translation>
    </message>
</context>
<context>
    <name>animora::TForm3</name>
    <message>
        <source>· 视频片段（MP4、MOV、MKV、WebM、AVI）也可加入；双击它可设置起止时间和帧率。</source>
        <translation>· Video clips (MP4, MOV, MKV, WebM, AVI) can be added too; double-click one to set its range and rate.</translation>
    </message>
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
        <source>Animora %1</source>
        <translation>Animora %1</translation>
    </message>
    <message>
        <source>操作步骤：</source>
        <translation>Steps:</translation>
    </message>
    <message>
        <source>1、导入图片。可以导入 BMP、JPEG、PNG 或 GIF 图片，</source>
        <translation>1. Add pictures: BMP, JPEG, PNG or GIF pictures;</translation>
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
    <message>
        <source>Help text</source>
        <translation>Help text</translation>
    </message>
    <message>
        <source>How to use the program, its features and its keys</source>
        <translation>How to use the program, its features and its keys</translation>
    </message>
    <message>
        <source>功能：</source>
        <translation>Features:</translation>
    </message>
    <message>
        <source>· 把图片或文件夹拖进列表即可加入；在列表里拖动可以调整顺序。</source>
        <translation>· Drop pictures or folders on the list to add them; drag within the list to reorder.</translation>
    </message>
    <message>
        <source>· 双击列表中的图片，可为它的帧单独设置延时。</source>
        <translation>· Double-click a picture in the list to give its frame a delay of its own.</translation>
    </message>
    <message>
        <source>· 勾选“预览输出”后，预览按钮播放将要储存的 GIF，颜色和文件大小都一样。</source>
        <translation>· With &quot;Preview output&quot; ticked, Preview plays the GIF as it will be saved, colours and size alike.</translation>
    </message>
    <message>
        <source>· “播放已存”播放上次储存的 GIF；列表中的 GIF 选中后即播放。</source>
        <translation>· &quot;Play saved&quot; plays the GIF the last save wrote; a GIF in the list plays when selected.</translation>
    </message>
    <message>
        <source>快捷键：</source>
        <translation>Keys:</translation>
    </message>
    <message>
        <source>Ctrl+O&#x3000;增加图片&#x3000;&#x3000;&#x3000;Delete&#x3000;删除所选图片</source>
        <translation>Ctrl+O  add pictures       Delete  remove the selected ones</translation>
    </message>
    <message>
        <source>Ctrl+S&#x3000;储存&#x3000;&#x3000;&#x3000;&#x3000;&#x3000;空格&#x3000;预览或停止</source>
        <translation>Ctrl+S  save               Space   preview or stop</translation>
    </message>
    <message>
        <source>Esc&#x3000;停止播放或取消储存，关闭帮助和关于窗口</source>
        <translation>Esc     stop playing or cancel the save; close Help and About</translation>
    </message>
    <message>
        <source>F1&#x3000;帮助&#x3000;&#x3000;&#x3000;&#x3000;&#x3000;&#x3000;&#x3000;Ctrl+Q&#x3000;退出</source>
        <translation>F1      help               Ctrl+Q  quit</translation>
    </message>
    <message>
        <source>Alt+按钮上带下划线的字母&#x3000;按下那个按钮</source>
        <translation>Alt+the underlined letter of a button  presses that button</translation>
    </message>
    <message>
        <source>勾选“宽”或“高”即给定那一边，另一边按第一张图片的比例。</source>
        <translation>Tick Width or Height for the side you give; the other follows the first picture&apos;s proportions.</translation>
    </message>
    <message>
        <source>· “设置…”设置延时、循环次数、抖动、颜色、适应方式、优化和文字，</source>
        <translation>· &quot;Settings...&quot; sets the delays, loop count, dithering, colours, fit, optimising and caption,</translation>
    </message>
    <message>
        <source>  以及界面语言和照片自动转正。</source>
        <translation>  and the language and turning photos upright.</translation>
    </message>
</context>
<context>
    <name>animora::TFrameDelayDialog</name>
    <message>
        <source>Frame delay</source>
        <translation>Frame delay</translation>
    </message>
    <message>
        <source>How long %1 stays on screen:</source>
        <translation>How long %1 stays on screen:</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>the delay of every frame</source>
        <translation>the delay of every frame</translation>
    </message>
    <message>
        <source>How long each frame of %1 stays on screen:</source>
        <translation>How long each frame of %1 stays on screen:</translation>
    </message>
    <message>
        <source>the GIF&apos;s own delays</source>
        <translation>the GIF&apos;s own delays</translation>
    </message>
    <message>
        <source>Unset, the GIF&apos;s frames keep their own delays, or take the delay of every frame when the options give one</source>
        <translation>Unset, the GIF&apos;s frames keep their own delays, or take the delay of every frame when the options give one</translation>
    </message>
</context>
<context>
    <name>animora::TGifPlayer</name>
    <message>
        <source>The GIF holds no frame to show</source>
        <translation>The GIF holds no frame to show</translation>
    </message>
    <message>
        <source>1 frame</source>
        <translation>1 frame</translation>
    </message>
    <message>
        <source>%1 frames</source>
        <translation>%1 frames</translation>
    </message>
    <message>
        <source>loops forever</source>
        <translation>loops forever</translation>
    </message>
    <message>
        <source>plays once</source>
        <translation>plays once</translation>
    </message>
    <message>
        <source>loop count %1</source>
        <translation>loop count %1</translation>
    </message>
    <message>
        <source>%1, %2 x %3, %4, %5</source>
        <translation>%1, %2 x %3, %4, %5</translation>
    </message>
</context>
<context>
    <name>animora::TSettingsDialog</name>
    <message>
        <source>For the best quality: 100 is best, and lower numbers give smaller files: the coder may change more pixels a little, and below 80 the frames hold fewer colours</source>
        <translation>For the best quality: 100 is best, and lower numbers give smaller files: the coder may change more pixels a little, and below 80 the frames hold fewer colours</translation>
    </message>
    <message>
        <source>Best quality&apos;s level:</source>
        <translation>Best quality&apos;s level:</translation>
    </message>
    <message>
        <source>from the level</source>
        <translation>from the level</translation>
    </message>
    <message>
        <source>Lossy coding on either quality, on gifsicle&apos;s --lossy scale: 20 is light, 200 heavy; a pixel may take a nearby colour of its frame where that codes shorter</source>
        <translation>Lossy coding on either quality, on gifsicle&apos;s --lossy scale: 20 is light, 200 heavy; a pixel may take a nearby colour of its frame where that codes shorter</translation>
    </message>
    <message>
        <source>Lossy coding:</source>
        <translation>Lossy coding:</translation>
    </message>
    <message>
        <source> KB</source>
        <translation> KB</translation>
    </message>
    <message>
        <source>no limit</source>
        <translation>no limit</translation>
    </message>
    <message>
        <source>The largest file to save (1 KB = 1000 bytes): when the quality chosen makes a larger one, the highest level of the best quality whose file fits is found; the save fails when even level 1 does not fit</source>
        <translation>The largest file to save (1 KB = 1000 bytes): when the quality chosen makes a larger one, the highest level of the best quality whose file fits is found; the save fails when even level 1 does not fit</translation>
    </message>
    <message>
        <source>Largest file:</source>
        <translation>Largest file:</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>from the speed slider</source>
        <translation>from the speed slider</translation>
    </message>
    <message>
        <source>A delay for every frame that has none of its own (double-click a picture in the list to give it one). GIF keeps hundredths of a second: the delay is rounded to the nearest hundredth, halves up.</source>
        <translation>A delay for every frame that has none of its own (double-click a picture in the list to give it one). GIF keeps hundredths of a second: the delay is rounded to the nearest hundredth, halves up.</translation>
    </message>
    <message>
        <source>Delay of every frame:</source>
        <translation>Delay of every frame:</translation>
    </message>
    <message>
        <source>forever</source>
        <translation>forever</translation>
    </message>
    <message>
        <source>The loop count written to the file; most players show the animation once more than this number.</source>
        <translation>The loop count written to the file; most players show the animation once more than this number.</translation>
    </message>
    <message>
        <source>Repeat:</source>
        <translation>Repeat:</translation>
    </message>
    <message>
        <source>Nearest colour (no dithering)</source>
        <translation>Nearest colour (no dithering)</translation>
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
        <translation>Dithering:</translation>
    </message>
    <message>
        <source>Best colours of each frame, with the system colours</source>
        <translation>Best colours of each frame, with the system colours</translation>
    </message>
    <message>
        <source>Best colours of each frame</source>
        <translation>Best colours of each frame</translation>
    </message>
    <message>
        <source>216 web colours</source>
        <translation>216 web colours</translation>
    </message>
    <message>
        <source>256 halftone colours</source>
        <translation>256 halftone colours</translation>
    </message>
    <message>
        <source>256 grays</source>
        <translation>256 grays</translation>
    </message>
    <message>
        <source>4 grays</source>
        <translation>4 grays</translation>
    </message>
    <message>
        <source>20 system colours</source>
        <translation>20 system colours</translation>
    </message>
    <message>
        <source>Black and white</source>
        <translation>Black and white</translation>
    </message>
    <message>
        <source>Colours:</source>
        <translation>Colours:</translation>
    </message>
    <message>
        <source>Stretch to the output size</source>
        <translation>Stretch to the output size</translation>
    </message>
    <message>
        <source>Whole picture, with black bars</source>
        <translation>Whole picture, with black bars</translation>
    </message>
    <message>
        <source>Fill the output, cropped</source>
        <translation>Fill the output, cropped</translation>
    </message>
    <message>
        <source>Picture size:</source>
        <translation>Picture size:</translation>
    </message>
    <message>
        <source>Make the file smaller (optimise the animation)</source>
        <translation>Make the file smaller (optimise the animation)</translation>
    </message>
    <message>
        <source>Pictures that repeat the one before fold into it, repeated pixels become transparent and colour tables shrink to the colours used.</source>
        <translation>Pictures that repeat the one before fold into it, repeated pixels become transparent and colour tables shrink to the colours used.</translation>
    </message>
    <message>
        <source>Caption:</source>
        <translation>Caption:</translation>
    </message>
    <message>
        <source>Plain</source>
        <translation>Plain</translation>
    </message>
    <message>
        <source>Light with a dark outline</source>
        <translation>Light with a dark outline</translation>
    </message>
    <message>
        <source>Caption style:</source>
        <translation>Caption style:</translation>
    </message>
    <message>
        <source>&amp;Output</source>
        <translation>&amp;Output</translation>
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
        <source>&amp;Program</source>
        <translation>&amp;Program</translation>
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
        <source>Defaults</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>Puts the output options back as the program first had them</source>
        <translation>Puts the output options back as the program first had them</translation>
    </message>
    <message>
        <source>Caption text</source>
        <translation>Caption text</translation>
    </message>
    <message>
        <source>The most colours in each frame&apos;s palette; fewer make a smaller file. With the standard quality it needs one of the two &quot;best colours&quot; palettes, which then leave out the system colours.</source>
        <translation>The most colours in each frame&apos;s palette; fewer make a smaller file. With the standard quality it needs one of the two &quot;best colours&quot; palettes, which then leave out the system colours.</translation>
    </message>
    <message>
        <source>Colours per frame:</source>
        <translation>Colours per frame:</translation>
    </message>
</context>
</TS>
