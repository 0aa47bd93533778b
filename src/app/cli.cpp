#include "app/cli.h"

#include "app/prepare.h"
#include "app/project.h"
#include "app/save.h"
#include "platform/errors.h"

#include <exception>
#include <map>
#include <optional>

const char* const CommandLineUsage =
    "Usage: animora [--width N] [--height N] [--speed 1-7] [--caption TEXT] [--quality standard|best]\n"
    "               --output OUT.gif PICTURE...\n"
    "       animora            (no arguments) opens the window\n"
    "\n"
    "Makes one looping animated GIF from BMP and JPEG pictures, exactly as the window's save does:\n"
    "every picture is stretched to the output size, stamped with the caption at (15, 10), reduced to\n"
    "256 colours (octree palette with the system colours, Stucki dithering) and written as one frame.\n"
    "\n"
    "  --width N        output width in pixels, 1 to 65535 (default 320)\n"
    "  --height N       output height in pixels, 1 to 65535 (default: the width divided by the first\n"
    "                   picture's aspect ratio, as the window's height field follows its width)\n"
    "  --speed 1-7      delay of every frame: speed x 0.25 seconds (default 4, one second)\n"
    "  --caption TEXT   the text stamped on every frame (default \"Made with Animora\"; \"\" for none)\n"
    "  --quality Q      standard (default, as above) or best: a sharper resize, a refined palette\n"
    "                   without fixed colours and gentler dithering, for a little more time\n"
    "  --output FILE    the GIF file to write; it is replaced only when the new file is complete,\n"
    "                   and never when it is one of the pictures\n"
    "  --help           this text\n"
    "\n"
    "Progress goes to stderr, one line per frame (\"12/200 PICTURE\"). Exit status: 0 written,\n"
    "1 failed (nothing written), 2 wrong arguments, an output that cannot be written, or no\n"
    "display for the window.\n";

namespace {

struct TUsageError : std::exception {
    explicit TUsageError(std::string text) : Text(std::move(text)) {}
    const char* what() const noexcept override { return Text.c_str(); }
    std::string Text;
};

// The whole-number options and the values they take. Every value is checked here, when the
// arguments are read, so that a wrong one costs nothing and says what is allowed.
struct TNumberOption {
    const char* Name;
    int Min;
    int Max;
};
constexpr TNumberOption NumberOptions[] = {
    {"--width", MinOutputSize, MaxOutputSize},
    {"--height", MinOutputSize, MaxOutputSize},
    {"--speed", 1, 7},
};

const TNumberOption* FindNumberOption(const std::string& name)
{
    for (const TNumberOption& option : NumberOptions)
        if (name == option.Name)
            return &option;
    return nullptr;
}

int ReadNumberOption(const TNumberOption& option, const std::string& text)
{
    int value = 0;
    bool valid = true;
    try {
        value = StrToInt(text);
    } catch (const EConvertError&) {
        valid = false;
    }
    if (!valid || value < option.Min || value > option.Max)
        throw TUsageError(std::string(option.Name) + " must be a whole number from " + std::to_string(option.Min) +
                          " to " + std::to_string(option.Max) + ", not '" + text + "'");
    return value;
}

} // namespace

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& log)
{
    // The values of the number options, by name; missing ones take their defaults below.
    std::map<std::string, int> numbers;
    std::string caption = DefaultFrameCaption;
    std::string output;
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
            } else if (const TNumberOption* option = FindNumberOption(arg)) {
                numbers[arg] = ReadNumberOption(*option, value());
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
    // Where the GIF goes is checked before any picture is read: a missing or read-only folder,
    // or an output that is one of the pictures, would otherwise be found only at the very end.
    if (const std::optional<std::string> problem = OutputProblem(output, pictures)) {
        log << "animora: " << *problem << "\n";
        return 2;
    }
    const int width = numbers.contains("--width") ? numbers["--width"] : 320;
    const int speed = numbers.contains("--speed") ? numbers["--speed"] : 4;

    try {
        // Every picture is checked (file, signature, header, size) before the first is decoded.
        std::vector<TPictureSize> sizes;
        for (const std::string& picture : pictures)
            sizes.push_back(CheckPicture(picture));
        int height = 0;
        if (numbers.contains("--height")) {
            height = numbers["--height"];
        } else {
            // The height follows the first picture's aspect ratio, as in the window.
            const TPictureSize first = sizes.front();
            const std::int64_t aspect = AspectFromSize(first.Width, first.Height);
            const std::int64_t follows = aspect != 0 ? HeightForWidth(width, aspect) : 240;
            if (follows < MinOutputSize || follows > MaxOutputSize) {
                log << "animora: the height that follows the first picture (" << first.Width << " x " << first.Height
                    << ") at the width " << width << " would be " << follows << " pixels; give --height from "
                    << MinOutputSize << " to " << MaxOutputSize << "\n";
                return 2;
            }
            height = int(follows);
        }
        const int count = int(pictures.size());
        log << "preparing " << count << (count == 1 ? " picture" : " pictures") << " at " << width << " x " << height
            << "\n";
        // The frames are made and written as they come, none of them kept: the memory stays the
        // same for ten pictures or a thousand.
        SavePicturesAsGif(
            pictures, width, height, speed, caption, output,
            [&](int done, int total) { log << done << "/" << total << " " << pictures[std::size_t(done - 1)] << "\n"; },
            quality);
        out << "Wrote " << output << " (" << count << (count == 1 ? " frame, " : " frames, ") << width << " x "
            << height << " pixels, " << speed * 25 << "/100 s per frame)\n";
        return 0;
    } catch (const std::exception& error) {
        log << "animora: " << error.what() << "\n";
        return 1;
    }
}
