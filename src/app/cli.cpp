#include "app/cli.h"

#include "app/prepare.h"
#include "app/project.h"
#include "app/save.h"
#include "platform/errors.h"

#include <exception>

const char* const CommandLineUsage =
    "Usage: animora [--width N] [--height N] [--speed 1-7] [--caption TEXT] [--quality standard|best]\n"
    "               --output OUT.gif PICTURE...\n"
    "       animora            (no arguments) opens the window\n"
    "\n"
    "Makes one looping animated GIF from BMP and JPEG pictures, exactly as the window's save does:\n"
    "every picture is stretched to the output size, stamped with the caption at (15, 10), reduced to\n"
    "256 colours (octree palette with the system colours, Stucki dithering) and written as one frame.\n"
    "\n"
    "  --width N        output width in pixels (default 320)\n"
    "  --height N       output height in pixels (default: the width divided by the first\n"
    "                   picture's aspect ratio, as the window's height field follows its width)\n"
    "  --speed 1-7      delay of every frame: speed x 0.25 seconds (default 4, one second)\n"
    "  --caption TEXT   the text stamped on every frame (default \"Made with Animora\"; \"\" for none)\n"
    "  --quality Q      standard (default, as above) or best: a sharper resize, a refined palette\n"
    "                   without fixed colours and gentler dithering, for a little more time\n"
    "  --output FILE    the GIF file to write; it is replaced only when the new file is complete\n"
    "  --help           this text\n"
    "\n"
    "Progress goes to stderr, one line per frame. Exit status: 0 written, 1 failed (nothing\n"
    "written), 2 wrong arguments.\n";

namespace {

struct TUsageError : std::exception {
    explicit TUsageError(std::string text) : Text(std::move(text)) {}
    const char* what() const noexcept override { return Text.c_str(); }
    std::string Text;
};

} // namespace

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& log)
{
    std::string widthText = "320";
    std::string heightText;
    std::string caption = DefaultFrameCaption;
    std::string output;
    int speed = 4;
    TOutputQuality quality = TOutputQuality::Standard;
    std::vector<std::string> pictures;

    try {
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const std::string& arg = arguments[i];
            auto value = [&]() -> const std::string& {
                if (i + 1 >= arguments.size())
                    throw TUsageError(arg + " needs a value");
                return arguments[++i];
            };
            if (arg == "--help" || arg == "-h") {
                out << CommandLineUsage;
                return 0;
            } else if (arg == "--width") {
                widthText = value();
            } else if (arg == "--height") {
                heightText = value();
            } else if (arg == "--speed") {
                const std::string& text = value();
                try {
                    speed = StrToInt(text);
                } catch (const EConvertError&) {
                    speed = 0;
                }
                if (speed < 1 || speed > 7)
                    throw TUsageError("--speed must be 1 to 7, not '" + text + "'");
            } else if (arg == "--quality") {
                const std::string& text = value();
                if (!QualityFromName(text, quality))
                    throw TUsageError("--quality must be standard or best, not '" + text + "'");
            } else if (arg == "--caption") {
                caption = value();
            } else if (arg == "--output" || arg == "-o") {
                output = value();
            } else if (arg == "--") {
                pictures.insert(pictures.end(), arguments.begin() + std::ptrdiff_t(i) + 1, arguments.end());
                break;
            } else if (arg.size() > 1 && arg[0] == '-') {
                throw TUsageError("unknown option " + arg);
            } else {
                pictures.push_back(arg);
            }
        }
        if (output.empty())
            throw TUsageError("--output OUT.gif is required");
        if (pictures.empty())
            throw TUsageError("no pictures given");
    } catch (const TUsageError& error) {
        log << "animora: " << error.what() << "\n\n" << CommandLineUsage;
        return 2;
    }

    try {
        if (heightText.empty()) {
            // The height follows the first picture's aspect ratio, as in the window.
            const TPictureSize first = ReadPictureSize(pictures.front());
            const std::int64_t aspect = AspectFromSize(first.Width, first.Height);
            heightText = aspect != 0 ? std::to_string(HeightForWidth(StrToInt(widthText), aspect)) : "240";
        }
        TFramePreparation frames;
        const int count = int(pictures.size());
        int reported = 0;
        frames.Prepare(
            pictures, widthText, heightText,
            [&](int, int done) {
                if (done > reported) {
                    reported = done;
                    log << "prepared " << done << "/" << count << ": " << pictures[std::size_t(done - 1)] << "\n";
                }
            },
            quality);
        SaveAnimatedGif(
            frames, speed, caption, output,
            [&](int done, int total) { log << "reduced and added frame " << done << "/" << total << "\n"; }, quality);
        out << "Wrote " << output << " (" << count << " frames, " << frames.OutputWidth << " x "
            << frames.OutputHeight << " pixels, " << speed * 25 << "/100 s per frame)\n";
        return 0;
    } catch (const std::exception& error) {
        log << "animora: " << error.what() << "\n";
        return 1;
    }
}
