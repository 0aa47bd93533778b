#include "app/cli.h"

#include "animora/version.h"
#include "app/folders.h"
#include "app/prepare.h"
#include "app/project.h"
#include "app/save.h"
#include "gif/animationstream.h"
#include "platform/cpus.h"
#include "platform/errors.h"
#include "platform/outputfile.h"
#include "platform/streams.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace animora {

// Marks a text for the translations (lupdate reads the mark) where it is written; Tr translates
// it where it is shown.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace {

std::function<std::string(const char* text)>& InstalledTranslator()
{
    static std::function<std::string(const char* text)> translator;
    return translator;
}

// Texts for people go through the installed translator; without one they are as written here.
std::string Tr(const char* text)
{
    const std::function<std::string(const char*)>& translator = InstalledTranslator();
    return translator ? translator(text) : std::string(text);
}

// `text` with %1, %2, ... replaced by the values in order.
std::string Arg(const std::string& text, const std::vector<std::string>& values)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t number = i + 1 < text.size() ? std::size_t(text[i + 1] - '0') : 0;
        if (text[i] == '%' && number >= 1 && number <= values.size()) {
            result += values[number - 1];
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The messages of the layers below (the picture readers, the files, the save) are written in
// English there. Shown to the user, each is matched against these patterns and put into the
// user's language, the parts that fill a pattern's %1, %2... in turn; a message no pattern
// matches stays as it is.
const char* const MessagePatterns[] = {
    QT_TRANSLATE_NOOP("CommandLine", "Cannot read \"%1\": %2"),
    QT_TRANSLATE_NOOP("CommandLine", "Cannot open file \"%1\". %2"),
    QT_TRANSLATE_NOOP("CommandLine", "Cannot create file \"%1\". %2"),
    QT_TRANSLATE_NOOP("CommandLine", "Cannot save \"%1\": %2"),
    QT_TRANSLATE_NOOP("CommandLine", "%1; Animora reads %2 pictures (%3) and video clips (%4)"),
    QT_TRANSLATE_NOOP("CommandLine", "%1, and it holds no pictures (%2)"),
    // The list of the formats read ("BMP, JPEG, PNG and GIF").
    QT_TRANSLATE_NOOP("CommandLine", "%1, %2, %3 and %4"),
    QT_TRANSLATE_NOOP("CommandLine", "it is a folder, not a picture"),
    QT_TRANSLATE_NOOP("CommandLine", "it is not a picture Animora can read"),
    QT_TRANSLATE_NOOP("CommandLine", "it is not a regular file"),
    QT_TRANSLATE_NOOP("CommandLine", "the file is empty"),
    QT_TRANSLATE_NOOP("CommandLine", "it is a folder"),
    QT_TRANSLATE_NOOP("CommandLine", "the folder \"%1\" does not exist"),
    QT_TRANSLATE_NOOP("CommandLine", "the folder \"%1\" is not writable"),
    QT_TRANSLATE_NOOP("CommandLine", "the file is read-only"),
    QT_TRANSLATE_NOOP("CommandLine", "its permissions do not let this user write it"),
    QT_TRANSLATE_NOOP("CommandLine", "it is the picture \"%1\", which would be lost; choose another name"),
    QT_TRANSLATE_NOOP("CommandLine", "Not enough memory for frames of %1 x %2 pixels; choose a smaller output size"),
    QT_TRANSLATE_NOOP("CommandLine",
                      "Even quality 1 makes a file of %1 bytes, more than the %2 bytes allowed; choose a "
                      "smaller output size, fewer pictures or a larger size"),
    QT_TRANSLATE_NOOP("CommandLine", "ANIMORA_THREADS must be a whole number from %1 to %2, not '%3'; it is ignored"),
    // The video reader's, and the GIF and JPEG readers' own.
    QT_TRANSLATE_NOOP("CommandLine", "it is not a video clip Animora can read (%1)"),
    QT_TRANSLATE_NOOP("CommandLine", "the video clip's headers cannot be read (%1)"),
    QT_TRANSLATE_NOOP("CommandLine", "the file has no video stream"),
    QT_TRANSLATE_NOOP("CommandLine", "the video's codec (%1) cannot be decoded"),
    QT_TRANSLATE_NOOP("CommandLine", "the video stream's parameters cannot be read"),
    QT_TRANSLATE_NOOP("CommandLine", "the video's decoder cannot be opened (%1)"),
    QT_TRANSLATE_NOOP("CommandLine", "the video stream has no frame size"),
    QT_TRANSLATE_NOOP("CommandLine", "the video's frames are too large (%1 x %2 pixels)"),
    QT_TRANSLATE_NOOP("CommandLine", "the video's frames cannot be converted"),
    QT_TRANSLATE_NOOP("CommandLine", "the range starts at %1 s, after the clip's end (%2 s)"),
    QT_TRANSLATE_NOOP("CommandLine", "no frame of the video clip decodes"),
    QT_TRANSLATE_NOOP("CommandLine", "no frame of the video clip decodes at %1 s"),
    QT_TRANSLATE_NOOP("CommandLine", "the GIF picture has no size"),
    QT_TRANSLATE_NOOP("CommandLine", "the GIF picture has no frames"),
    QT_TRANSLATE_NOOP("CommandLine", "JPEG image is too large (%1 x %2 pixels)"),
    // The system's words for the commonest failures (strerror).
    QT_TRANSLATE_NOOP("CommandLine", "No such file or directory"),
    QT_TRANSLATE_NOOP("CommandLine", "Permission denied"),
    QT_TRANSLATE_NOOP("CommandLine", "Is a directory"),
    QT_TRANSLATE_NOOP("CommandLine", "Not a directory"),
    QT_TRANSLATE_NOOP("CommandLine", "No space left on device"),
    QT_TRANSLATE_NOOP("CommandLine", "Read-only file system"),
};

// A message pattern as a regular expression: its words as they are, each %N a part of any length.
std::regex PatternExpression(const char* pattern)
{
    std::string expression;
    for (const char* c = pattern; *c != '\0'; ++c) {
        if (*c == '%' && c[1] >= '1' && c[1] <= '9') {
            expression += "(.*?)";
            ++c;
            continue;
        }
        if (std::strchr(".^$|()[]{}*+?\\", *c) != nullptr)
            expression += '\\';
        expression += *c;
    }
    return std::regex(expression);
}

// Whether part `number` of `pattern` stands in quotes: a name (a file, a folder), never translated.
bool QuotedPart(const char* pattern, std::size_t number)
{
    const std::string mark = "%" + std::to_string(number);
    const char* at = std::strstr(pattern, mark.c_str());
    return at != nullptr && at != pattern && at[-1] == '"';
}

} // namespace

std::string TranslatedMessage(const std::string& text, const std::function<std::string(const char* text)>& translate,
                              int depth)
{
    if (!translate || depth > 4)
        return text;
    static const std::vector<std::regex> expressions = [] {
        std::vector<std::regex> list;
        for (const char* pattern : MessagePatterns)
            list.push_back(PatternExpression(pattern));
        return list;
    }();
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        std::smatch match;
        if (!std::regex_match(text, match, expressions[i]))
            continue;
        std::vector<std::string> parts;
        for (std::size_t k = 1; k < match.size(); ++k)
            parts.push_back(QuotedPart(MessagePatterns[i], k)
                                ? match[k].str()
                                : TranslatedMessage(match[k].str(), translate, depth + 1));
        return Arg(translate(MessagePatterns[i]), parts);
    }
    return text;
}

namespace {

// A message of the layers below in the command line's language.
std::string UserMessage(const std::string& text)
{
    return TranslatedMessage(text, InstalledTranslator());
}

struct TUsageError : std::exception {
    explicit TUsageError(std::string text) : Text(std::move(text)) {}
    explicit TUsageError(const char* text) : Text(text) {}
    const char* what() const noexcept override { return Text.c_str(); }
    std::string Text;
};

// What the arguments ask for.
struct TRequest {
    TAnimationSettings Settings;
    bool HeightGiven = false;
    bool WidthGiven = false;
    bool DitherGiven = false;
    bool ReductionGiven = false;
    bool LoopGiven = false;
    bool RepeatGiven = false;
    bool Help = false;
    bool Version = false;
    bool Quiet = false;
    bool SkipBad = false;
    bool Strict = false;
    bool AutoRotate = true;
    // The frames of video clips; --fps also times the still pictures.
    TClipRange Clip;
    std::optional<double> Duration;
    std::string Output;
    std::vector<std::string> Inputs;
};

// A whole number from `min` to `max`, or a usage error that names the option and the range.
int WholeNumber(const std::string& option, const std::string& text, int min, int max)
{
    int value = 0;
    bool valid = true;
    try {
        value = StrToInt(text);
    } catch (const EConvertError&) {
        valid = false;
    }
    if (!valid || value < min || value > max)
        throw TUsageError(Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", "%1 must be a whole number from %2 to %3, not '%4'")),
                              {option, std::to_string(min), std::to_string(max), text}));
    return value;
}

// A time in seconds ("1.5") or as [HH:]MM:SS[.mmm] ("01:02.5", "1:00:00"), or a usage error that
// names the option and the value.
double TimeValue(const std::string& option, const std::string& text)
{
    auto refuse = [&]() -> double {
        throw TUsageError(option + " must be a time in seconds or [HH:]MM:SS[.mmm], not '" + text + "'");
    };
    // Each part is digits, the last one with a fraction.
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == ':')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() > 3)
        return refuse();
    double seconds = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        const std::size_t point = part.find('.');
        const std::string whole = part.substr(0, point);
        const std::string fraction = point == std::string::npos ? "" : part.substr(point + 1);
        auto digits = [](const std::string& s) {
            return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
        };
        if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction) ||
            (point != std::string::npos && (!last || fraction.empty())) || whole.size() > 9)
            return refuse();
        double value = whole.empty() ? 0 : double(std::stoll(whole));
        if (!fraction.empty())
            value += std::stod("0." + fraction.substr(0, 9));
        // Minutes and seconds after the first part are below 60.
        if (i > 0 && value >= 60)
            return refuse();
        seconds = seconds * 60 + value;
    }
    return seconds;
}

// A frame rate: a number above 0 and at most MaxFps, or a usage error.
constexpr double MaxFps = 100;
double FpsValue(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0' || !(value > 0) || value > MaxFps || !std::isdigit((unsigned char)text[0]))
        throw TUsageError(option + " must be a number of frames per second above 0 and at most 100, not '" + text +
                          "'");
    return value;
}

// A keyword value as the tables name it: users of other tools write "Stucki" or "CONTAIN".
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A file size: bytes, or a number (a fraction too) with a unit, KB, MB and GB counting in 1000s
// and KiB, MiB and GiB in 1024s, case ignored ("8MB", "500kb", "1.5MiB", "300000"); at least one
// byte and at most MaxFileSize.
constexpr std::uint64_t MaxFileSize = std::uint64_t(1) << 50;
std::uint64_t SizeValue(const std::string& option, const std::string& text)
{
    auto refuse = [&]() -> std::uint64_t {
        throw TUsageError(Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", "%1 must be a size in bytes or with KB, MB, GB, "
                                                                  "KiB, MiB or GiB (8MB, 500KB), not '%2'")),
                              {option, text}));
    };
    std::size_t end = 0;
    while (end < text.size() && (std::isdigit((unsigned char)text[end]) != 0 || text[end] == '.'))
        ++end;
    const std::string number = text.substr(0, end);
    const std::string unit = Lower(text.substr(end));
    if (number.empty() || !std::isdigit((unsigned char)number.front()) || !std::isdigit((unsigned char)number.back()) ||
        std::count(number.begin(), number.end(), '.') > 1 || number.size() > 20)
        return refuse();
    struct TUnit {
        const char* Name;
        double Bytes;
    };
    static constexpr TUnit Units[] = {{"", 1},         {"b", 1},           {"k", 1e3},           {"kb", 1e3},
                                      {"m", 1e6},      {"mb", 1e6},        {"g", 1e9},           {"gb", 1e9},
                                      {"kib", 1024.0}, {"mib", 1048576.0}, {"gib", 1073741824.0}};
    const TUnit* found =
        std::find_if(std::begin(Units), std::end(Units), [&](const TUnit& u) { return unit == u.Name; });
    if (found == std::end(Units))
        return refuse();
    // A size is a whole number of bytes: the fraction of a byte is dropped, which keeps the file
    // within what was asked.
    const double bytes = std::floor(std::strtod(number.c_str(), nullptr) * found->Bytes);
    if (!(bytes >= 1) || bytes > double(MaxFileSize))
        throw TUsageError(
            Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", "%1 must be from 1 byte to 1 PiB, not '%2'")), {option, text}));
    return std::uint64_t(bytes);
}

template <typename Value>
Value Choice(const std::string& option, const std::string& text, std::optional<Value> value, const std::string& names)
{
    if (!value)
        throw TUsageError(
            Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", "%1 must be one of %2, not '%3'")), {option, names, text}));
    return *value;
}

std::string DitherList()
{
    std::string names;
    for (const TNamedDither& entry : DitherNames())
        names += (names.empty() ? "" : ", ") + std::string(entry.Name);
    return names;
}

std::string ReductionList()
{
    std::string names;
    for (const TNamedReduction& entry : ReductionNames())
        names += (names.empty() ? "" : ", ") + std::string(entry.Name);
    return names;
}

// One option: its names, the name of its value (none for a switch), its help text and what it
// does with the value. The help text may name the default, which comes from TAnimationSettings.
struct TOption {
    const char* Long;
    const char* Short;
    const char* Value;
    const char* Help;
    std::function<std::string()> Default;
    std::function<void(TRequest&, const std::string& option, const std::string& value)> Apply;
};

const std::vector<TOption>& Options()
{
    static const TAnimationSettings defaults;
    static const std::vector<TOption> table = {
        {"--output",
         "-o",
         "FILE",
         QT_TRANSLATE_NOOP("CommandLine", "the GIF file to write, or - for standard output (not a terminal); a file is "
                                          "replaced only when the new one is complete, and never when it is one of the "
                                          "pictures"),
         {},
         [](TRequest& r, const std::string&, const std::string& v) { r.Output = v; }},
        {"--width", "-W", "N", QT_TRANSLATE_NOOP("CommandLine", "output width in pixels, 1 to 65535"),
         [] { return std::to_string(defaults.Width); },
         [](TRequest& r, const std::string& o, const std::string& v) {
             r.Settings.Width = WholeNumber(o, v, MinOutputSize, MaxOutputSize);
             r.WidthGiven = true;
         }},
        {"--height",
         "-H",
         "N",
         QT_TRANSLATE_NOOP("CommandLine",
                           "output height in pixels, 1 to 65535; without it the height follows the first "
                           "picture's aspect ratio at the width, as the window's height field does, and given "
                           "alone the width follows it the same way"),
         {},
         [](TRequest& r, const std::string& o, const std::string& v) {
             r.Settings.Height = WholeNumber(o, v, MinOutputSize, MaxOutputSize);
             r.HeightGiven = true;
         }},
        {"--speed", nullptr, "1-7", QT_TRANSLATE_NOOP("CommandLine", "delay of every frame: speed x 0.25 seconds"),
         [] { return std::to_string(defaults.Speed); },
         [](TRequest& r, const std::string& o, const std::string& v) { r.Settings.Speed = WholeNumber(o, v, 1, 7); }},
        {"--delay",
         nullptr,
         "MS",
         QT_TRANSLATE_NOOP("CommandLine",
                           "delay of every frame in milliseconds, instead of the speed's; GIF keeps "
                           "hundredths of a second, so it is rounded to the nearest hundredth, halves up "
                           "(0 to 655350)"),
         {},
         [](TRequest& r, const std::string& o, const std::string& v) {
             r.Settings.DelayMs = WholeNumber(o, v, 0, MaxDelayMs);
         }},
        {"--delays",
         nullptr,
         "MS,MS,...",
         QT_TRANSLATE_NOOP("CommandLine",
                           "delays frame by frame in milliseconds, rounded as --delay; frames beyond the "
                           "list take --delay or the speed's delay"),
         {},
         [](TRequest& r, const std::string& o, const std::string& v) {
             r.Settings.FrameDelaysMs.clear();
             std::size_t start = 0;
             for (;;) {
                 const std::size_t comma = v.find(',', start);
                 const std::string item =
                     v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                 r.Settings.FrameDelaysMs.push_back(WholeNumber(o, item, 0, MaxDelayMs));
                 if (comma == std::string::npos)
                     break;
                 start = comma + 1;
             }
         }},
        {"--loop", nullptr, "N",
         QT_TRANSLATE_NOOP("CommandLine", "the loop count written to the animation: 0 repeats without end, 1 to 65535 "
                                          "repeats that often (most players show it once more than that)"),
         [] { return std::to_string(defaults.LoopCount); },
         [](TRequest& r, const std::string& o, const std::string& v) {
             r.Settings.LoopCount = WholeNumber(o, v, 0, MaxLoopCount);
             r.LoopGiven = true;
         }},
        {"--repeat",
         nullptr,
         "N",
         QT_TRANSLATE_NOOP("CommandLine", "how often the animation plays again, instead of --loop: -1 plays it once "
                                          "and writes no looping extension, 0 repeats without end, 1 to 65535 plays "
                                          "it that many times more"),
         {},
         [](TRequest& r, const std::string& o, const std::string& v) {
             const int repeat = WholeNumber(o, v, -1, MaxLoopCount);
             r.Settings.WritesLoop = repeat >= 0;
             r.Settings.LoopCount = repeat >= 0 ? repeat : 0;
             r.RepeatGiven = true;
         }},
        {"--dither", nullptr, "KIND", QT_TRANSLATE_NOOP("CommandLine", "the dithering, one of %LIST%"),
         [] { return std::string(DitherName(defaults.Dither)); },
         [](TRequest& r, const std::string& o, const std::string& v) {
             r.Settings.Dither = Choice(o, v, DitherFromName(Lower(v)), DitherList());
             r.DitherGiven = true;
         }},
        {"--reduction", nullptr, "METHOD",
         QT_TRANSLATE_NOOP("CommandLine", "how each frame's palette is made, one of %LIST%"),
         [] { return std::string(ReductionName(defaults.Reduction)); },
         [](TRequest& r, const std::string& o, const std::string& v) {
             r.Settings.Reduction = Choice(o, v, ReductionFromName(Lower(v)), ReductionList());
             r.ReductionGiven = true;
         }},
        {"--colors", nullptr, "N",
         QT_TRANSLATE_NOOP("CommandLine", "the most colours in each frame's palette, 2 to 256; with --quality standard "
                                          "it needs a reduction that makes its palette from the picture (quantize, "
                                          "quantize-with-system-colors), whose palette then leaves out the system "
                                          "colours"),
         [] { return std::to_string(defaults.Colors); },
         [](TRequest& r, const std::string& o, const std::string& v) {
             r.Settings.Colors = WholeNumber(o, v, MinColors, MaxColors);
         }},
        {"--quality", nullptr, "Q",
         QT_TRANSLATE_NOOP("CommandLine", "standard (the reduction and dithering above) or best: a sharper resize, a "
                                          "refined palette without fixed colours and gentler dithering, for a little "
                                          "more time; or a number from 1 to 100 on the best path's scale, where 100 "
                                          "is best and lower numbers give smaller files: the LZW coder loses more "
                                          "(--lossy 3 at 90, 13 at 80, 30 at 30, 200 at 1) and below 80 the palette "
                                          "holds fewer colours (141 at 50, 64 at 30, 32 at 1)"),
         [] { return QualityText(defaults); },
         [](TRequest& r, const std::string&, const std::string& v) {
             if (!QualityFromText(Lower(v), r.Settings))
                 throw TUsageError(
                     Arg(Tr(QT_TRANSLATE_NOOP("CommandLine",
                                              "--quality must be standard, best or a number from 1 to 100, not '%1'")),
                         {v}));
         }},
        {"--lossy",
         nullptr,
         "N",
         QT_TRANSLATE_NOOP("CommandLine",
                           "let the LZW coder give pixels a nearby colour where that codes them shorter, on "
                           "gifsicle's scale: 20 is light, 200 heavy, 0 none, at most 500; a pixel may move to "
                           "a colour whose squared RGB distance to its own is up to 10 x N larger; on either "
                           "quality, instead of the quality number's loss"),
         {},
         [](TRequest& r, const std::string& o, const std::string& v) {
             r.Settings.Lossy = WholeNumber(o, v, 0, MaxLossy);
         }},
        {"--max-size",
         nullptr,
         "SIZE",
         QT_TRANSLATE_NOOP("CommandLine",
                           "the largest file to write, in bytes or with KB, MB or GB (1000s, so the file fits "
                           "either reading of the size) or KiB, MiB or GiB (1024s): if the quality asked gives "
                           "a larger file, the highest number on the quality scale whose file fits is found in a "
                           "few tries, and the file's size and quality are printed; fails (status 1, nothing "
                           "written) when even --quality 1 does not fit"),
         {},
         [](TRequest& r, const std::string& o, const std::string& v) { r.Settings.MaxBytes = SizeValue(o, v); }},
        {"--optimize",
         nullptr,
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine", "make the file smaller before it is written: pictures that repeat the one "
                                          "before fold into it, repeated pixels become transparent, colour tables "
                                          "shrink to the colours used"),
         {},
         [](TRequest& r, const std::string&, const std::string&) { r.Settings.Optimize = true; }},
        {"--fit", nullptr, "MODE",
         QT_TRANSLATE_NOOP("CommandLine", "how a picture meets the output size: stretch (fills it, proportions not "
                                          "kept), contain (the whole picture, with black bars) or cover (fills it, "
                                          "cropped around the centre)"),
         [] { return std::string(FitName(defaults.Fit)); },
         [](TRequest& r, const std::string& o, const std::string& v) {
             r.Settings.Fit = Choice(o, v, FitFromName(Lower(v)), "stretch, contain, cover");
         }},
        {"--caption", nullptr, "TEXT",
         QT_TRANSLATE_NOOP("CommandLine",
                           "the text stamped on every frame, in proportion to the output size (10 pt at (15, 10) "
                           "on 320 x 240), on the picture and inside it; a newline starts a new line; \"\" "
                           "for none"),
         [] { return "\"" + defaults.Caption + "\""; },
         [](TRequest& r, const std::string&, const std::string& v) { r.Settings.Caption = v; }},
        {"--no-caption",
         nullptr,
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine", "stamp no caption"),
         {},
         [](TRequest& r, const std::string&, const std::string&) { r.Settings.Caption.clear(); }},
        {"--caption-style", nullptr, "STYLE",
         QT_TRANSLATE_NOOP("CommandLine",
                           "plain (dark text, as the window draws it) or outlined (light text with a dark "
                           "outline, readable on any picture)"),
         [] { return std::string(CaptionStyleName(defaults.CaptionStyle)); },
         [](TRequest& r, const std::string& o, const std::string& v) {
             r.Settings.CaptionStyle = Choice(o, v, CaptionStyleFromName(Lower(v)), "plain, outlined");
         }},
        {"--no-autorotate",
         nullptr,
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine",
                           "take JPEG photos and video clips as stored instead of turning them upright by "
                           "the orientation their camera recorded (Exif, a clip's rotation)"),
         {},
         [](TRequest& r, const std::string&, const std::string&) { r.AutoRotate = false; }},
        {"--fps",
         nullptr,
         "N",
         QT_TRANSLATE_NOOP("CommandLine",
                           "frames per second: a video clip gives a frame every 1/N seconds of its range, and "
                           "every still picture shows for 1000/N milliseconds (unless --delay is given); "
                           "a clip's default is its own rate, at most 25"),
         {},
         [](TRequest& r, const std::string& o, const std::string& v) { r.Clip.Fps = FpsValue(o, v); }},
        {"--start", nullptr, "TIME",
         QT_TRANSLATE_NOOP("CommandLine", "where in a video clip its frames begin: seconds (1.5) or [HH:]MM:SS[.mmm]"),
         [] { return std::string("0"); },
         [](TRequest& r, const std::string& o, const std::string& v) { r.Clip.Start = TimeValue(o, v); }},
        {"--end",
         nullptr,
         "TIME",
         QT_TRANSLATE_NOOP("CommandLine", "where in a video clip its frames end, as --start; the clip's end by "
                                          "default"),
         {},
         [](TRequest& r, const std::string& o, const std::string& v) { r.Clip.End = TimeValue(o, v); }},
        {"--duration",
         nullptr,
         "TIME",
         QT_TRANSLATE_NOOP("CommandLine", "how long a video clip's range is from --start, instead of --end"),
         {},
         [](TRequest& r, const std::string& o, const std::string& v) { r.Duration = TimeValue(o, v); }},
        {"--skip-bad",
         nullptr,
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine", "leave out pictures that cannot be read, naming each on stderr, instead of "
                                          "failing; damaged ones too (see --strict)"),
         {},
         [](TRequest& r, const std::string&, const std::string&) { r.SkipBad = true; }},
        {"--strict",
         nullptr,
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine", "fail (status 1) on a damaged picture, one whose reader warns of data it "
                                          "read past (corrupt JPEG data, a GIF cut short), instead of using it with "
                                          "a warning on stderr"),
         {},
         [](TRequest& r, const std::string&, const std::string&) { r.Strict = true; }},
        {"--quiet",
         "-q",
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine", "no progress and no summary; errors still go to stderr"),
         {},
         [](TRequest& r, const std::string&, const std::string&) { r.Quiet = true; }},
        {"--version",
         "-V",
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine", "print the version and end"),
         {},
         [](TRequest& r, const std::string&, const std::string&) { r.Version = true; }},
        {"--help",
         "-h",
         nullptr,
         QT_TRANSLATE_NOOP("CommandLine", "print this text and end"),
         {},
         [](TRequest& r, const std::string&, const std::string&) { r.Help = true; }},
    };
    return table;
}

const TOption* FindOption(const std::string& name)
{
    for (const TOption& option : Options())
        if (name == option.Long || (option.Short != nullptr && name == option.Short))
            return &option;
    return nullptr;
}

// How many single-character edits turn one text into the other (Levenshtein).
std::size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The usage error for an option we do not know, naming the nearest long option when one is
// near enough to be a slip of the keyboard (at most half of its letters wrong).
TUsageError UnknownOption(const std::string& name)
{
    const TOption* nearest = nullptr;
    std::size_t best = std::string::npos;
    for (const TOption& option : Options()) {
        const std::size_t distance = EditDistance(name, option.Long);
        if (distance < best) {
            best = distance;
            nearest = &option;
        }
    }
    if (nearest != nullptr && name.rfind("--", 0) == 0 && best * 2 <= std::strlen(nearest->Long) - 2)
        return TUsageError(
            Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", "unknown option %1; did you mean %2?")), {name, nearest->Long}));
    return TUsageError(Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", "unknown option %1")), {name}));
}

// Short switches written together ("-qo FILE", "-qoout.gif"): the arguments they stand for, each
// switch alone and the last one's value after it. Nothing when `arg` is not such a group.
std::optional<std::vector<std::string>> SplitShortGroup(const std::string& arg)
{
    if (arg.size() < 3 || arg[0] != '-' || arg[1] == '-' || FindOption(arg) != nullptr)
        return std::nullopt;
    std::vector<std::string> split;
    for (std::size_t k = 1; k < arg.size(); ++k) {
        const std::string name = std::string("-") + arg[k];
        const TOption* option = FindOption(name);
        if (option == nullptr)
            return std::nullopt;
        split.push_back(name);
        // An option that takes a value takes the rest of the group, when there is a rest.
        if (option->Value != nullptr) {
            if (k + 1 < arg.size())
                split.push_back(arg.substr(k + 1));
            break;
        }
    }
    return split;
}

// Whether code point `c` takes two columns on a terminal: the CJK scripts and the full-width forms.
bool WideCodePoint(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6);
}

// The UTF-8 text `text` as its characters, each with the columns it takes.
struct TWrapCharacter {
    std::string Bytes;
    char32_t Code = 0;
    std::size_t Columns = 1;
};

std::vector<TWrapCharacter> WrapCharacters(const std::string& text)
{
    std::vector<TWrapCharacter> characters;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        TWrapCharacter character;
        character.Bytes = text.substr(i, size);
        character.Code = size == 1 ? lead : char32_t(lead & (0x3F >> (size - 1)));
        for (std::size_t k = 1; k < character.Bytes.size(); ++k)
            character.Code = (character.Code << 6) | (static_cast<unsigned char>(character.Bytes[k]) & 0x3F);
        character.Columns = WideCodePoint(character.Code) ? 2 : 1;
        characters.push_back(character);
        i += size;
    }
    return characters;
}

// Chinese runs without spaces: a line may also break before or after a wide character, though
// never before a closing mark or after an opening one.
bool BreaksBetween(char32_t before, char32_t after)
{
    static const std::u32string closing = U"\uFF0C\u3002\uFF1B\uFF1A\uFF09\u3001\u201D\uFF01\uFF1F\u300D";
    static const std::u32string opening = U"\uFF08\u201C\u300C";
    if (!WideCodePoint(before) && !WideCodePoint(after))
        return false;
    return closing.find(after) == std::u32string::npos && opening.find(before) == std::u32string::npos;
}

// Wraps `text` to lines of at most `width` columns, every line after the first indented by
// `indent` blanks. A wide character (Chinese) takes two columns.
std::string Wrap(const std::string& text, std::size_t indent, std::size_t width)
{
    // The pieces a line may break between: the words, and within a word its wide characters.
    struct TPiece {
        std::string Text;
        std::size_t Columns = 0;
        bool Spaced = false;
    };
    std::vector<TPiece> pieces;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        bool spaced = true;
        char32_t last = 0;
        for (const TWrapCharacter& character : WrapCharacters(word)) {
            if (spaced || BreaksBetween(last, character.Code))
                pieces.push_back(TPiece{{}, 0, spaced});
            pieces.back().Text += character.Bytes;
            pieces.back().Columns += character.Columns;
            spaced = false;
            last = character.Code;
        }
    }
    std::string result, line;
    std::size_t columns = 0;
    for (const TPiece& piece : pieces) {
        const std::size_t gap = piece.Spaced && !line.empty() ? 1 : 0;
        if (!line.empty() && indent + columns + gap + piece.Columns > width) {
            result += line + "\n" + std::string(indent, ' ');
            line.clear();
            columns = 0;
        }
        if (!line.empty() && piece.Spaced) {
            line += ' ';
            ++columns;
        }
        line += piece.Text;
        columns += piece.Columns;
    }
    return result + line;
}

// The clips' range from --start and --end or --duration, once all options are read.
void FinishClipRange(TRequest& request)
{
    if (request.Duration) {
        if (request.Clip.End)
            throw TUsageError(Tr(QT_TRANSLATE_NOOP("CommandLine", "--end and --duration cannot be given together")));
        request.Clip.End = request.Clip.Start + *request.Duration;
    }
    if (request.Clip.End && *request.Clip.End <= request.Clip.Start)
        throw TUsageError(
            Tr(QT_TRANSLATE_NOOP("CommandLine", "the clip's range is empty: its end must come after --start")));
}

// Replaces arguments[i] by the arguments it stands for when it is a group of short switches;
// whether it was one.
bool ExpandShortGroup(std::vector<std::string>& arguments, std::size_t i)
{
    const std::optional<std::vector<std::string>> split = SplitShortGroup(arguments[i]);
    if (!split)
        return false;
    arguments.erase(arguments.begin() + std::ptrdiff_t(i));
    arguments.insert(arguments.begin() + std::ptrdiff_t(i), split->begin(), split->end());
    return true;
}

// The value of the option arguments[i] names: given inline ("--name=value"), the next argument
// (taken: i moves on to it), or none for a switch.
std::string OptionValue(const TOption& option, const std::string& name, const std::optional<std::string>& inlineValue,
                        const std::vector<std::string>& arguments, std::size_t& i)
{
    if (option.Value == nullptr) {
        if (inlineValue)
            throw TUsageError(Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", "%1 takes no value")), {name}));
        return {};
    }
    if (inlineValue)
        return *inlineValue;
    if (i + 1 >= arguments.size())
        throw TUsageError(arguments[i] + " needs a value");
    return arguments[++i];
}

TRequest Parse(const std::vector<std::string>& given)
{
    std::vector<std::string> arguments = given;
    TRequest request;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--") {
            request.Inputs.insert(request.Inputs.end(), arguments.begin() + std::ptrdiff_t(i) + 1, arguments.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            request.Inputs.push_back(arg);
            continue;
        }
        // "--name=value" gives the value in the same argument.
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                inlineValue = arg.substr(equals + 1);
            }
        }
        // Grouped short switches are read as the separate arguments they stand for.
        if (ExpandShortGroup(arguments, i)) {
            --i;
            continue;
        }
        const TOption* option = FindOption(name);
        if (option == nullptr)
            throw UnknownOption(name);
        const std::string value = OptionValue(*option, name, inlineValue, arguments, i);
        option->Apply(request, name, value);
    }
    FinishClipRange(request);
    return request;
}

// Whether a file's name ends in an extension other than .gif (in any case): "out.png" does,
// "out.GIF", "/dev/null" and "frames" do not.
bool HasOtherExtension(const std::string& path)
{
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && Lower(name.substr(dot)) != ".gif";
}

// A delay in hundredths of a second as seconds with two decimals ("1.00 s"), the same in every
// locale.
std::string SecondsText(int hundredths)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d s", hundredths / 100, hundredths % 100);
    return text;
}

// The line that shows progress: rewritten in place on a terminal, one line per step elsewhere.
class TProgressLine {
public:
    TProgressLine(std::ostream& log, const TConsole& console, bool quiet)
        : Log(log), Terminal(console.LogIsTerminal), Columns(console.Columns), Quiet(quiet)
    {
    }
    ~TProgressLine() { Clear(); }

    bool OnTerminal() const { return Terminal; }

    // A line the log keeps ("preparing 3 pictures at 320 x 240"); a terminal shows no such
    // line, its updating line says as much.
    void Note(const std::string& text)
    {
        if (!Quiet && !Terminal)
            Log << text << "\n";
    }
    // Step `done` of `count`, at `file`. On a terminal the line names the stage ("reading",
    // "writing") and the file that is being worked on; elsewhere finished frames are listed
    // one per line as they have always been.
    void Step(const std::string& stage, int done, int count, const std::string& file, bool finished)
    {
        if (Quiet)
            return;
        if (!Terminal) {
            // One write for the line: an unbuffered log (standard error) would otherwise take
            // a system call for each piece, which thousands of small frames feel.
            if (finished)
                Log << (std::to_string(done) + "/" + std::to_string(count) + " " + file + "\n");
            return;
        }
        const std::string head = stage + " " + std::to_string(done) + "/" + std::to_string(count) + " ";
        // Longer than the terminal is wide, the line would wrap and the next update would not
        // replace it: the start of the file's path gives way first.
        const std::size_t room = Columns > 1 ? std::size_t(Columns - 1) : 79;
        // The columns a text takes, a Chinese character two.
        auto length = [](const std::string& s) {
            std::size_t n = 0;
            for (const TWrapCharacter& character : WrapCharacters(s))
                n += character.Columns;
            return n;
        };
        std::string shown = file;
        if (length(head) + length(shown) > room) {
            // Whole characters are dropped from the front until "..." and the rest fit.
            std::size_t cut = 0;
            while (cut < shown.size() && length(head) + 3 + length(shown.substr(cut)) > room) {
                ++cut;
                while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
                    ++cut;
            }
            shown = "..." + shown.substr(cut);
        }
        const std::string text = head + shown;
        Log << "\r\033[K" << text << std::flush;
        Shown = true;
    }
    void Clear()
    {
        if (Shown)
            Log << "\r\033[K" << std::flush;
        Shown = false;
    }

private:
    std::ostream& Log;
    bool Terminal;
    int Columns;
    bool Quiet;
    bool Shown = false;
};

// Folders stand for their pictures, in natural name order; the output, when it is in one of
// them, is not one of its pictures.
std::vector<std::string> ExpandFolders(const std::vector<std::string>& inputs, const std::string& output)
{
    std::vector<std::string> pictures;
    for (const std::string& input : inputs) {
        struct stat info {};
        if (::stat(input.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            pictures.push_back(input);
            continue;
        }
        const std::vector<std::string> found = PicturesInFolder(input, output == "-" ? std::string() : output);
        // A folder without pictures stays in the list, to be refused (or skipped) like any
        // other input that gives no picture.
        if (found.empty())
            pictures.push_back(input);
        pictures.insert(pictures.end(), found.begin(), found.end());
    }
    return pictures;
}

// The input that stands for standard input.
const std::string StandardInputName = "-";

// The picture given as "-": standard input read whole into a file of its own in a new temporary
// folder, which then goes the way of every picture file (its kind sniffed from its first bytes,
// its name "standard-input" in messages). The file and its folder are removed with this object.
class TStandardInputPicture {
public:
    TStandardInputPicture() = default;
    TStandardInputPicture(const TStandardInputPicture&) = delete;
    TStandardInputPicture& operator=(const TStandardInputPicture&) = delete;
    ~TStandardInputPicture()
    {
        if (!Path.empty())
            std::remove(Path.c_str());
        if (!Folder.empty())
            ::rmdir(Folder.c_str());
    }

    // Reads standard input into the file and gives its path. A terminal is refused: the run would
    // wait for a picture typed in.
    const std::string& Read()
    {
        if (::isatty(STDIN_FILENO))
            throw TUsageError(Tr(QT_TRANSLATE_NOOP(
                "CommandLine", "- reads a picture from standard input, which is a terminal here; redirect a "
                               "file or a pipe to it (animora ... - < picture.jpg)")));
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/animora-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr)
            throw Exception("cannot make a temporary folder for standard input: " + std::string(std::strerror(errno)));
        Folder = folder;
        const std::string path = Folder + "/standard-input";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            throw Exception("cannot write standard input to " + path + ": " + std::strerror(errno));
        Path = path;
        std::vector<char> buffer(1 << 16);
        bool failed = false;
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (got == 0)
                break;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                failed = true;
                break;
            }
            if (std::fwrite(buffer.data(), 1, std::size_t(got), file) != std::size_t(got)) {
                failed = true;
                break;
            }
        }
        const int error = errno;
        if (std::fclose(file) != 0 || failed)
            throw Exception("cannot read standard input into " + path + ": " + std::strerror(error));
        return Path;
    }

private:
    std::string Folder;
    std::string Path;
};

// The request the arguments make, checked as a whole before any picture is looked at. A request
// for the help or the version needs nothing else.
TRequest ReadRequest(const std::vector<std::string>& arguments, const TConsole& console)
{
    TRequest request = Parse(arguments);
    if (request.Help || request.Version)
        return request;
    if (request.Output.empty())
        throw TUsageError(Tr(QT_TRANSLATE_NOOP("CommandLine", "--output OUT.gif is required")));
    if (request.Inputs.empty())
        throw TUsageError(Tr(QT_TRANSLATE_NOOP("CommandLine", "no pictures given")));
    if (std::count(request.Inputs.begin(), request.Inputs.end(), StandardInputName) > 1)
        throw TUsageError(
            Tr(QT_TRANSLATE_NOOP("CommandLine", "- reads one picture from standard input and can be given only once")));
    if (request.LoopGiven && request.RepeatGiven)
        throw TUsageError(Tr(QT_TRANSLATE_NOOP("CommandLine", "--loop and --repeat cannot be given together")));
    if (request.Settings.Quality == TOutputQuality::Best && (request.DitherGiven || request.ReductionGiven))
        throw TUsageError(
            Arg(Tr(QT_TRANSLATE_NOOP(
                    "CommandLine", "%1 has no effect with --quality best, which makes its own palette and dithering")),
                {request.DitherGiven ? "--dither" : "--reduction"}));
    if (request.Settings.Quality == TOutputQuality::Standard && request.Settings.Colors < MaxColors &&
        !MakesPaletteFromPicture(request.Settings.Reduction))
        throw TUsageError(
            Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", "--colors %1 needs --reduction quantize or "
                                                    "quantize-with-system-colors, which make their palettes from the "
                                                    "picture; %2 has a fixed palette")),
                {std::to_string(request.Settings.Colors), ReductionName(request.Settings.Reduction)}));
    if (request.Output == "-" && console.OutIsTerminal)
        throw TUsageError(Tr(QT_TRANSLATE_NOOP(
            "CommandLine", "-o - writes the GIF to standard output, which is a terminal here; redirect it "
                           "to a file or a pipe (animora ... -o - > out.gif)")));
    return request;
}

// A run that ends before the GIF is made, with the exit status and the message for the log.
struct TRunFailure {
    int Status;
    std::string Text;
};

// Why `picture` gives no picture: the check's message, and for a folder that it holds none.
std::string WhyNoPicture(const std::string& picture, std::string why)
{
    struct stat info {};
    if (::stat(picture.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        why += ", and it holds no pictures (" + PictureExtensionList() + ")";
    return why;
}

// A picture left out, and why.
struct TLeftOut {
    std::size_t Index;
    std::string Why;
};

// One run of the command line, from the checked request to the written GIF: the output and the
// pictures are checked, the frames prepared (or streamed straight to the file), the GIF written
// and the result summed up.
class TCommandLineRun {
public:
    TCommandLineRun(TRequest request, std::vector<std::string> pictures, std::ostream& out, std::ostream& log,
                    const TConsole& console)
        : Request(std::move(request)), Settings(Request.Settings), Pictures(std::move(pictures)), Out(out), Log(log),
          Progress(log, console, Request.Quiet), ToStandardOutput(Request.Output == "-"),
          SummaryOnLog(ToStandardOutput || IsStandardOutput(Request.Output))
    {
    }

    // Makes the GIF and returns the exit status: 0 written, 1 failed, 2 an output that cannot be
    // written, more delays than pictures, or a height that cannot follow the first picture.
    int Run()
    {
        // An ANIMORA_THREADS without a usable number is ignored, and said so, before any work.
        if (!Workers.Warning.empty())
            Log << "animora: " << Tr(QT_TRANSLATE_NOOP("CommandLine", "warning:")) << " "
                << UserMessage(Workers.Warning) << "\n";
        // The file is a GIF whatever its name says; a name for another format is likely a slip.
        if (!ToStandardOutput && HasOtherExtension(Request.Output))
            Log << "animora: " << Tr(QT_TRANSLATE_NOOP("CommandLine", "warning:")) << " "
                << Arg(Tr(QT_TRANSLATE_NOOP("CommandLine",
                                            "%1 does not end in .gif; the file written is a GIF all the same")),
                       {Request.Output})
                << "\n";
        try {
            CheckOutput();
            SetAutoRotatePictures(Request.AutoRotate);
            SetClipRange(Request.Clip);
            // A damaged picture is used with a warning, unless it is to be left out or refused.
            SetPictureWarningPolicy(Request.SkipBad || Request.Strict ? TPictureWarningPolicy::Refuse
                                                                      : TPictureWarningPolicy::Report);
            MatchDelays();
            CheckPictures();
            RequireSomePicture();
            Streamed = CanStream();
            if (Streamed)
                FollowFirstPicture();
            else
                PrepareFrames();
            // A GIF picture gives several frames; each takes its picture's delay from --delays,
            // else (without --delay) its own in the GIF.
            Settings.FrameDelaysMs = Streamed ? Delays : Frames.FrameDelays(Delays, Settings.DelayMs.has_value());
            const int written = Write();
            // Streamed, a GIF's frames are known once the writing began: each with its delay.
            if (Streamed)
                Settings.FrameDelaysMs = StreamedFrames.DelaysMs;
            const int count = Streamed ? int(StreamedFrames.Pictures.size()) : int(Frames.PreparedFrames.size());
            ReportWarnings();
            Progress.Clear();
            if (!Request.Quiet)
                Summarize(written, count);
            return 0;
        } catch (const TRunFailure& failure) {
            ReportWarnings();
            Progress.Clear();
            Log << "animora: " << UserMessage(failure.Text) << "\n";
            return failure.Status;
        } catch (const std::exception& error) {
            ReportWarnings();
            Progress.Clear();
            Log << "animora: " << UserMessage(error.what()) << "\n";
            return 1;
        }
    }

private:
    // Where the GIF goes is checked before any picture is read: a missing or read-only folder,
    // or an output that is one of the pictures, would otherwise be found only at the very end.
    void CheckOutput() const
    {
        if (ToStandardOutput)
            return;
        if (const std::optional<std::string> problem = OutputProblem(Request.Output, Pictures))
            throw TRunFailure{2, *problem};
    }

    // Delays given frame by frame belong to their pictures, also when some are left out.
    void MatchDelays()
    {
        Delays = Settings.FrameDelaysMs;
        if (Delays.size() > Pictures.size())
            throw TRunFailure{2, Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", "--delays gives %1 delays for %2 pictures")),
                                     {std::to_string(Delays.size()), std::to_string(Pictures.size())})};
        Delays.resize(Pictures.size(), -1);
        // --fps times the still pictures too, each for one frame's time.
        if (Request.Clip.Fps > 0 && !Settings.DelayMs)
            for (std::size_t i = 0; i < Delays.size(); ++i)
                if (Delays[i] < 0 && !HoldsManyPictures(SniffPictureFile(Pictures[i])))
                    Delays[i] = int(std::lround(1000.0 / Request.Clip.Fps));
    }

    // Every picture is checked (file, signature, header, size) before the first is decoded.
    void CheckPictures()
    {
        for (std::size_t i = 0; i < Pictures.size();) {
            try {
                const TCheckedPicture checked = CheckPictureFile(Pictures[i], PictureDecodingOf(Pictures[i]));
                Files.push_back(checked.File);
                Sizes.push_back(checked.Size);
                ++i;
            } catch (const Exception& error) {
                const std::string why = WhyNoPicture(Pictures[i], error.Message);
                if (!Request.SkipBad)
                    throw Exception(why);
                LeaveOut({i, why});
            }
        }
    }

    // The warnings of the pictures decoded so far, one line each that names the picture. They
    // are taken here, on the thread that writes the log, from the workers that decoded them.
    void ReportWarnings()
    {
        const std::vector<TPictureWarning> warnings = TakePictureWarnings();
        if (warnings.empty())
            return;
        Progress.Clear();
        for (const TPictureWarning& warning : warnings)
            Log << "animora: " << Tr(QT_TRANSLATE_NOOP("CommandLine", "warning:")) << " \"" << warning.Path
                << "\": " << warning.Message << "\n";
    }

    // Leaves a picture out, which only --skip-bad allows.
    void LeaveOut(const TLeftOut& picture)
    {
        Log << "animora: " << Tr(QT_TRANSLATE_NOOP("CommandLine", "skipped:")) << " " << UserMessage(picture.Why)
            << "\n";
        Pictures.erase(Pictures.begin() + std::ptrdiff_t(picture.Index));
        Delays.erase(Delays.begin() + std::ptrdiff_t(picture.Index));
        if (picture.Index < Sizes.size()) {
            Sizes.erase(Sizes.begin() + std::ptrdiff_t(picture.Index));
            Files.erase(Files.begin() + std::ptrdiff_t(picture.Index));
        }
    }

    void RequireSomePicture() const
    {
        if (Pictures.empty())
            throw TRunFailure{1, Tr(QT_TRANSLATE_NOOP("CommandLine", "none of the pictures could be read"))};
    }

    // The height follows the first picture's aspect ratio, as in the window; when that picture
    // is left out later, the next one is first.
    void FollowFirstPicture()
    {
        const TPictureSize first = Sizes.front();
        // A height given alone takes the width that keeps the first picture's proportions.
        if (Request.HeightGiven && !Request.WidthGiven && first.Height > 0) {
            const std::int64_t width = (std::int64_t(Settings.Height) * first.Width + first.Height / 2) / first.Height;
            Settings.Width = int(std::clamp<std::int64_t>(width, MinOutputSize, MaxOutputSize));
        }
        if (Request.HeightGiven)
            return;
        const std::int64_t aspect = AspectFromSize(first.Width, first.Height);
        const std::int64_t follows = aspect != 0 ? HeightForWidth(Settings.Width, aspect) : 240;
        if (follows < MinOutputSize || follows > MaxOutputSize) {
            std::ostringstream text;
            text << "the height that follows the first picture (" << first.Width << " x " << first.Height
                 << ") at the width " << Settings.Width << " would be " << follows << " pixels; give --height from "
                 << MinOutputSize << " to " << MaxOutputSize;
            throw TRunFailure{2, text.str()};
        }
        Settings.Height = int(follows);
    }

    // Straight from the pictures to the file, no frame kept, so the memory stays the same for
    // ten pictures or a thousand: unless bad pictures are to be left out (they are found by
    // reading all first), the optimiser needs every frame, or standard output is to get the
    // file only once it is whole.
    // A picture of several frames other than a GIF or a clip is known only to the prepared way.
    bool CanStream()
    {
        return !ToStandardOutput && !Request.SkipBad && !Settings.Optimize && !HoldsFramesForTries() &&
               std::none_of(Files.begin(), Files.end(), [](const TPictureFile& picture) {
                   return HoldsManyPictures(picture) && !StreamsFrameByFrame(picture);
               });
    }

    // Prepares the frames of every picture. With --skip-bad a picture whose data cannot be
    // decoded is left out and the rest are prepared again.
    void PrepareFrames()
    {
        for (;;) {
            FollowFirstPicture();
            const int count = int(Pictures.size());
            NotePreparing(count);
            Progress.Step(Tr(QT_TRANSLATE_NOOP("CommandLine", "reading")), 1, count, Pictures.front(), false);
            try {
                Frames.PreparePictures(
                    Files, std::to_string(Settings.Width), std::to_string(Settings.Height),
                    [&](int, int done) {
                        ReportWarnings();
                        if (done < count)
                            Progress.Step(Tr(QT_TRANSLATE_NOOP("CommandLine", "reading")), done + 1, count,
                                          Pictures[std::size_t(done)], false);
                    },
                    Settings.Quality, Settings.Fit, Workers.Count);
                FramesQuality = Settings.Quality;
                return;
            } catch (const EOutOfMemory&) {
                // Every frame is kept here: it is their size that asks too much, whichever
                // picture was being read when the memory ran out.
                throw EOutOfMemory(OutOfMemoryText(Settings.Width, Settings.Height));
            } catch (const Exception&) {
                if (!Request.SkipBad)
                    throw;
                const std::optional<TLeftOut> bad = FindUndecodablePicture();
                if (!bad)
                    throw;
                Progress.Clear();
                LeaveOut(*bad);
                RequireSomePicture();
            }
        }
    }

    // Which picture failed is found by decoding each on its own; only a picture whose header was
    // sound and whose data is not gets here.
    std::optional<TLeftOut> FindUndecodablePicture() const
    {
        for (std::size_t i = 0; i < Pictures.size(); ++i) {
            try {
                // Every frame of a GIF, as its damage may lie in any of them.
                DecodePictureFrames(Pictures[i], Settings.Width, Settings.Height, [](TBitmap&) {});
            } catch (const Exception& failure) {
                return TLeftOut{i, PictureErrorText(Pictures[i], failure.Message)};
            }
        }
        return std::nullopt;
    }

    void NotePreparing(int count)
    {
        // A pool never starts more workers than there are pictures.
        const int workers = std::min(Workers.Count, count);
        const std::string pictures = Arg(Tr(count == 1 ? QT_TRANSLATE_NOOP("CommandLine", "1 picture")
                                                       : QT_TRANSLATE_NOOP("CommandLine", "%1 pictures")),
                                         {std::to_string(count)});
        const std::string threads = Arg(Tr(workers == 1 ? QT_TRANSLATE_NOOP("CommandLine", "1 worker")
                                                        : QT_TRANSLATE_NOOP("CommandLine", "%1 workers")),
                                        {std::to_string(workers)});
        Progress.Note(Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", "preparing %1 at %2 x %3 on %4")),
                          {pictures, std::to_string(Settings.Width), std::to_string(Settings.Height), threads}));
    }

    // A file of at most --max-size may take several tries, each a whole encode of every frame.
    // The frames are then prepared once and kept for all of them, as long as they are still
    // pictures and take at most TriesFrameMemory; pictures of many frames, or more of them, are
    // read again for each try, which keeps the memory that of one.
    static constexpr std::uint64_t TriesFrameMemory = std::uint64_t(1) << 30;
    bool HoldsFramesForTries()
    {
        if (!Settings.MaxBytes)
            return false;
        FollowFirstPicture();
        const std::uint64_t frameBytes = std::uint64_t(Settings.Width) * std::uint64_t(Settings.Height) * 3;
        return std::uint64_t(Files.size()) * frameBytes <= TriesFrameMemory &&
               std::none_of(Files.begin(), Files.end(), [](const TPictureFile& picture) {
                   return HoldsManyPictures(picture) || StreamsFrameByFrame(picture);
               });
    }

    // Writes the GIF the way the run takes; returns the number of frames written.
    int Write()
    {
        if (Settings.MaxBytes)
            return WriteWithinSize();
        if (Streamed)
            return WriteStreamed();
        if (ToStandardOutput)
            return WriteToStandardOutput();
        return SaveAnimatedGif(Frames, Settings, Request.Output, ShowWritten(), Workers.Count);
    }

    int WriteStreamed()
    {
        const int count = int(Pictures.size());
        NotePreparing(count);
        // The line shows the next picture being read once a frame is written.
        Progress.Step(Tr(QT_TRANSLATE_NOOP("CommandLine", "reading")), 1, count, Pictures.front(), false);
        const TSaveProgress written = ShowWritten();
        return SavePicturesAsGif(
            Files, Settings, Request.Output,
            [&](int done, int total) {
                written(done, total);
                if (done < total)
                    Progress.Step(Tr(QT_TRANSLATE_NOOP("CommandLine", "reading")), done + 1, total,
                                  Pictures[std::size_t(StreamedFrames.Pictures[std::size_t(done)])], false);
            },
            Workers.Count, {}, &StreamedFrames);
    }

    // One try of --max-size: the whole GIF at `settings`, to memory. A log that keeps its lines
    // gets the frames of the first try only; each try ends with a line of its own.
    int EncodeToMemory(const TAnimationSettings& settings, TStream& memory, bool first)
    {
        const TSaveProgress progress = first || Progress.OnTerminal() ? ShowWritten() : TSaveProgress();
        if (!Streamed) {
            // A number on the quality scale is the best path, whose frames are resampled
            // otherwise than the standard path's: they are prepared again once, so that the file
            // is the one that --quality with the number chosen writes.
            if (settings.Quality != FramesQuality) {
                Frames.PreparePictures(Files, std::to_string(Settings.Width), std::to_string(Settings.Height), {},
                                       settings.Quality, Settings.Fit, Workers.Count);
                FramesQuality = settings.Quality;
            }
            return WriteAnimatedGif(Frames, settings, memory, progress, Workers.Count);
        }
        StreamedFrames = {};
        return WritePicturesAsGif(Files, settings, memory, progress, Workers.Count, {}, &StreamedFrames);
    }

    // The file of at most --max-size bytes (FitGifToSize), each try on a line of its own. The
    // bytes that fit are kept and written at the end, so nothing is written when nothing fits.
    int WriteWithinSize()
    {
        const std::uint64_t limit = *Settings.MaxBytes;
        const TFittedGif fitted = FitGifToSize(
            Settings, limit,
            [&](const TAnimationSettings& settings, TStream& stream, bool first) {
                return EncodeToMemory(settings, stream, first);
            },
            [&](const TSizeTry& done) {
                if (Request.Quiet)
                    return;
                Progress.Clear();
                Log << "animora: "
                    << Arg(done.Fits ? Tr(QT_TRANSLATE_NOOP("CommandLine", "quality %1: %2 bytes, fits"))
                                     : Tr(QT_TRANSLATE_NOOP("CommandLine", "quality %1: %2 bytes, too large")),
                           {done.Quality, std::to_string(done.Bytes)})
                    << "\n";
            });
        if (!fitted.Fits)
            throw TRunFailure{
                1, Arg(Tr(QT_TRANSLATE_NOOP("CommandLine",
                                            "even --quality 1 gives a file larger than --max-size %1 bytes; give a "
                                            "smaller output size, fewer frames or a larger --max-size")),
                       {std::to_string(limit)})};
        ChosenQuality = fitted.Quality;
        BytesWritten = std::uint64_t(fitted.Bytes.size());
        if (ToStandardOutput) {
            WriteBytesToStandardOutput(fitted.Bytes);
        } else {
            TOutputFile output(Request.Output);
            output.Stream().WriteBuffer(fitted.Bytes.data(), std::int64_t(fitted.Bytes.size()));
            output.Commit();
        }
        return fitted.Frames;
    }

    // The whole file is made before its first byte goes out, so a failure sends nothing.
    int WriteToStandardOutput()
    {
        TMemoryStream memory;
        const int written = WriteAnimatedGif(Frames, Settings, memory, ShowWritten(), Workers.Count);
        WriteBytesToStandardOutput(memory.Bytes());
        BytesWritten = std::uint64_t(memory.Size());
        return written;
    }

    void WriteBytesToStandardOutput(const std::vector<std::uint8_t>& bytes)
    {
        errno = 0;
        Out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        Out.flush();
        // The cause is what the system said of the write that failed (a full disk, a closed pipe).
        const int cause = errno;
        if (!Out)
            throw Exception(Tr(QT_TRANSLATE_NOOP("CommandLine", "cannot write to standard output")) +
                            (cause != 0 ? ": " + std::string(std::strerror(cause)) : std::string()));
    }

    // The progress of writing: the picture of each frame as it is written.
    TSaveProgress ShowWritten()
    {
        return [this](int done, int total) {
            ReportWarnings();
            const std::size_t frame = std::size_t(done - 1);
            Progress.Step(
                Tr(QT_TRANSLATE_NOOP("CommandLine", "writing")), done, total,
                Pictures[std::size_t(Streamed ? StreamedFrames.Pictures[frame] : Frames.FramePictures[frame])], true);
        };
    }

    // "Wrote OUT.gif (12 frames, 320 x 240 pixels, 0.10 s per frame)", on the log when the GIF
    // itself went to standard output.
    void Summarize(int written, int count) const
    {
        std::ostream& summary = SummaryOnLog ? Log : Out;
        summary << Arg(Tr(written == 1 ? QT_TRANSLATE_NOOP("CommandLine", "Wrote %1 (1 frame, %3 x %4 pixels")
                                       : QT_TRANSLATE_NOOP("CommandLine", "Wrote %1 (%2 frames, %3 x %4 pixels")),
                       {ToStandardOutput ? Tr(QT_TRANSLATE_NOOP("CommandLine", "standard output")) : Request.Output,
                        std::to_string(written), std::to_string(Settings.Width), std::to_string(Settings.Height)});
        const bool common =
            std::all_of(Settings.FrameDelaysMs.begin(), Settings.FrameDelaysMs.end(), [](int d) { return d < 0; });
        if (common && written == count)
            summary << Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", ", %1 per frame")),
                           {SecondsText(Settings.FrameDelayHundredths(0))});
        if (Settings.MaxBytes)
            summary << Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", ", %1 bytes at quality %2")),
                           {std::to_string(BytesWritten), ChosenQuality});
        else if (ToStandardOutput)
            summary << Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", ", %1")), {ReadableSize(BytesWritten)});
        summary << Tr(QT_TRANSLATE_NOOP("CommandLine", ")")) << "\n";
    }

    TRequest Request;
    TAnimationSettings& Settings;
    std::vector<std::string> Pictures;
    std::ostream& Out;
    std::ostream& Log;
    TProgressLine Progress;
    const bool ToStandardOutput;
    // The GIF itself goes to standard output (-o -, -o /dev/stdout), which the summary must not
    // follow it into.
    const bool SummaryOnLog;
    // The workers of every stage: the CPUs the process may use, or as ANIMORA_THREADS says.
    const TWorkerCount Workers = FindWorkerCount(std::getenv("ANIMORA_THREADS"));
    // For every picture, its delay (-1: the common one) and, once checked, its size.
    std::vector<int> Delays;
    std::vector<TPictureSize> Sizes;
    // For every checked picture, the file with the kind its check found: it is not sniffed again.
    std::vector<TPictureFile> Files;
    bool Streamed = false;
    // Streamed: the picture and delay of every frame, known once the writing began.
    TStreamedFrames StreamedFrames;
    TFramePreparation Frames;
    // The quality the frames were prepared for.
    TOutputQuality FramesQuality = TOutputQuality::Standard;
    std::uint64_t BytesWritten = 0;
    // With --max-size, the quality of the file written.
    std::string ChosenQuality;
};

} // namespace

std::vector<TCommandLineOptionInfo> CommandLineOptions()
{
    std::vector<TCommandLineOptionInfo> options;
    for (const TOption& option : Options())
        options.push_back({option.Long, option.Short ? option.Short : "", option.Value ? option.Value : ""});
    return options;
}

std::string CommandLineUsage()
{
    std::string text =
        Tr(QT_TRANSLATE_NOOP("CommandLine",
                             "Usage: animora [OPTION...] --output OUT.gif PICTURE|FOLDER...\n"
                             "       animora [--lang zh|en]   (nothing else) opens the window, in Chinese or English\n"
                             "\n")) +
        Wrap(Arg(Tr(QT_TRANSLATE_NOOP(
                     "CommandLine",
                     "Makes one looping animated GIF from %1 pictures (a GIF gives all its "
                     "frames), exactly as the window's save does: every picture is stretched to the output size, "
                     "stamped with the caption, reduced to 256 colours (octree palette with the system colours, Stucki "
                     "dithering) and written as one frame. A folder stands for its pictures in name order "
                     "(frame2 before frame10): %2.")),
                 {PictureFormatNames(), PictureExtensionList()}),
             0, 79) +
        "\n" +
        Wrap(Tr(QT_TRANSLATE_NOOP(
                 "CommandLine",
                 "A PICTURE of - is read from standard input: one picture of any of those formats, known by its "
                 "bytes.")),
             0, 79) +
        "\n\n" + Tr(QT_TRANSLATE_NOOP("CommandLine", "Options (--name VALUE or --name=VALUE):")) + "\n";
    constexpr std::size_t column = 24;
    for (const TOption& option : Options()) {
        std::string names = "  ";
        names += option.Short != nullptr ? std::string(option.Short) + ", " : "    ";
        names += option.Long;
        if (option.Value != nullptr)
            names += std::string(" ") + option.Value;
        std::string help = Tr(option.Help);
        if (const std::size_t at = help.find("%LIST%"); at != std::string::npos)
            help.replace(at, 6, std::string(option.Long) == "--dither" ? DitherList() : ReductionList());
        if (option.Default)
            help += " " + Arg(Tr(QT_TRANSLATE_NOOP("CommandLine", "(default %1)")), {option.Default()});
        if (names.size() + 2 > column)
            text += names + "\n" + std::string(column, ' ');
        else
            text += names + std::string(column - names.size(), ' ');
        text += Wrap(help, column, 79) + "\n";
    }
    text +=
        "\n" +
        Wrap(Tr(QT_TRANSLATE_NOOP(
                 "CommandLine", "Progress goes to stderr: on a terminal one line that shows the count and the current "
                                "file, otherwise one line per frame (\"12/200 PICTURE\"). Exit status: 0 written, 1 "
                                "failed (nothing written), 2 wrong arguments, an output that cannot be written, or no "
                                "display for the window.")),
             0, 79) +
        "\n";
    return text;
}

TConsole TConsole::OfThisProcess()
{
    TConsole console;
    console.LogIsTerminal = ::isatty(STDERR_FILENO) == 1;
    console.OutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    struct winsize size {};
    if (console.LogIsTerminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0)
        console.Columns = size.ws_col;
    return console;
}

void SetCommandLineTranslator(std::function<std::string(const char* text)> translator)
{
    InstalledTranslator() = std::move(translator);
}

bool CommandLineDrawsText(const std::vector<std::string>& arguments, const TConsole& console)
{
    try {
        const TRequest request = ReadRequest(arguments, console);
        return !request.Help && !request.Version && !request.Settings.Caption.empty();
    } catch (const TUsageError&) {
        return false;
    }
}

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& log,
                   const TConsole& console)
{
    TRequest request;
    std::vector<std::string> pictures;
    TStandardInputPicture standardInput;
    try {
        request = ReadRequest(arguments, console);
        if (request.Help) {
            out << CommandLineUsage();
            return 0;
        }
        if (request.Version) {
            out << "animora " << animora::Version << "\n"
                << animora::License << " License, Copyright (c) The Animora developers\n";
            return 0;
        }
        for (std::string& input : request.Inputs)
            if (input == StandardInputName)
                input = standardInput.Read();
        pictures = ExpandFolders(request.Inputs, request.Output);
    } catch (const TUsageError& error) {
        log << "animora: " << error.what() << "\n"
            << Tr(QT_TRANSLATE_NOOP("CommandLine", "Try 'animora --help' for the options.")) << "\n";
        return 2;
    } catch (const Exception& error) {
        log << "animora: " << UserMessage(error.what()) << "\n";
        return 2;
    }
    return TCommandLineRun(std::move(request), std::move(pictures), out, log, console).Run();
}

} // namespace animora
