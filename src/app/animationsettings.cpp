/*
 * Turns animation settings into the values frames are encoded with, and converts each choice to
 * and from its text name. Every name lives in a table that is searched in both directions, so a
 * name that is written out reads back as the same choice. Delays, colour limits and loss are
 * resolved by precedence, a specific setting winning over a general one. The quality text combines
 * two fields, the quality and its level, and its reader and writer must agree on the form.
 */
#include "app/animationsettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace animora {

const char* const DefaultFrameCaption = "Made with Animora";

namespace {

template <typename Value>
struct TName {
    Value Item;
    const char* Name;
};

// The array length N is deduced, so a row added to a table is found without changing a count here.
template <typename Value, std::size_t N>
const char* NameOf(const TName<Value> (&names)[N], Value value)
{
    for (const TName<Value>& entry : names)
        if (entry.Item == value)
            return entry.Name;
    // Not null, because QualityText builds a std::string from the result.
    return "";
}

template <typename Value, std::size_t N>
std::optional<Value> ValueOf(const TName<Value> (&names)[N], const std::string& name)
{
    // The std::string operand makes this compare characters, not pointers; the match is exact,
    // including case.
    for (const TName<Value>& entry : names)
        if (name == entry.Name)
            return entry.Item;
    return std::nullopt;
}

constexpr TName<TOutputQuality> QualityNames[] = {{TOutputQuality::Standard, "standard"},
                                                  {TOutputQuality::Best, "best"}};
constexpr TName<TFitMode> FitNames[] = {
    {TFitMode::Stretch, "stretch"}, {TFitMode::Contain, "contain"}, {TFitMode::Cover, "cover"}};
constexpr TName<TCaptionStyle> CaptionStyleNames[] = {{TCaptionStyle::Plain, "plain"},
                                                      {TCaptionStyle::Outlined, "outlined"}};

} // namespace

int DelayHundredthsFromMs(int milliseconds)
{
    if (milliseconds <= 0)
        return 0;
    // Widening to 64 bits before adding 5 keeps the largest int from overflowing. 700000 ms gives
    // 70000, which is cut to 65535.
    return std::min((std::int64_t(milliseconds) + 5) / 10, std::int64_t(0xFFFF));
}

int TAnimationSettings::FrameDelayHundredths(int index) const
{
    // The sign of the index is tested before the cast, which would turn -1 into a huge number. An
    // entry of 0 counts as a delay of its own. With delays {100, -1}, no DelayMs and Speed 4,
    // frame 0 gets 10 and frames 1 and 2 get 100.
    if (index >= 0 && std::size_t(index) < FrameDelaysMs.size() && FrameDelaysMs[std::size_t(index)] >= 0)
        return DelayHundredthsFromMs(FrameDelaysMs[std::size_t(index)]);
    if (DelayMs)
        return DelayHundredthsFromMs(*DelayMs);
    return Speed * 25;
}

const std::vector<TNamedDither>& DitherNames()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // can be held.
    static const std::vector<TNamedDither> names = {
        {TDitherKind::Nearest, "nearest"},
        {TDitherKind::FloydSteinberg, "floyd-steinberg"},
        {TDitherKind::Stucki, "stucki"},
        {TDitherKind::Sierra, "sierra"},
        {TDitherKind::JarvisJudiceNinke, "jarvis-judice-ninke"},
        {TDitherKind::StevensonArce, "stevenson-arce"},
        {TDitherKind::Burkes, "burkes"},
    };
    return names;
}

const std::vector<TNamedReduction>& ReductionNames()
{
    static const std::vector<TNamedReduction> names = {
        {TReductionMethod::QuantizeWithSystemColors, "quantize-with-system-colors"},
        {TReductionMethod::Quantize, "quantize"},
        {TReductionMethod::Netscape216, "netscape216"},
        {TReductionMethod::Halftone256, "halftone256"},
        {TReductionMethod::GrayScale, "grayscale"},
        {TReductionMethod::SystemGrayScale, "system-grayscale"},
        {TReductionMethod::SystemColors20, "system-colors20"},
        {TReductionMethod::Monochrome, "monochrome"},
    };
    return names;
}

const char* DitherName(TDitherKind kind)
{
    for (const TNamedDither& entry : DitherNames())
        if (entry.Kind == kind)
            return entry.Name;
    return "";
}

const char* ReductionName(TReductionMethod method)
{
    for (const TNamedReduction& entry : ReductionNames())
        if (entry.Method == method)
            return entry.Name;
    // Reached by a method with no row in the table, such as CustomPalette.
    return "";
}

std::optional<TDitherKind> DitherFromName(const std::string& name)
{
    for (const TNamedDither& entry : DitherNames())
        if (name == entry.Name)
            return entry.Kind;
    return std::nullopt;
}

std::optional<TReductionMethod> ReductionFromName(const std::string& name)
{
    for (const TNamedReduction& entry : ReductionNames())
        if (name == entry.Name)
            return entry.Method;
    return std::nullopt;
}

const char* QualityName(TOutputQuality quality)
{
    return NameOf(QualityNames, quality);
}
const char* FitName(TFitMode fit)
{
    return NameOf(FitNames, fit);
}
const char* CaptionStyleName(TCaptionStyle style)
{
    return NameOf(CaptionStyleNames, style);
}
std::optional<TFitMode> FitFromName(const std::string& name)
{
    return ValueOf(FitNames, name);
}
std::optional<TCaptionStyle> CaptionStyleFromName(const std::string& name)
{
    return ValueOf(CaptionStyleNames, name);
}

bool QualityFromName(const std::string& name, TOutputQuality& quality)
{
    const std::optional<TOutputQuality> found = ValueOf(QualityNames, name);
    if (found)
        quality = *found;
    return found.has_value();
}

int EffectiveColors(const TAnimationSettings& settings)
{
    if (settings.Quality != TOutputQuality::Best)
        return settings.Colors;
    // The stricter limit wins: 64 colours asked for stay 64 even where the level would allow more.
    return std::min(settings.Colors, ColorsOfQualityLevel(settings.QualityLevel));
}

int EffectiveLossy(const TAnimationSettings& settings)
{
    // Tests presence, not value, so a given 0 turns the loss off even at a low level.
    if (settings.Lossy)
        return *settings.Lossy;
    return settings.Quality == TOutputQuality::Best ? LossyOfQualityLevel(settings.QualityLevel) : 0;
}

std::string QualityText(const TAnimationSettings& settings)
{
    // Best at 73 gives "73", at 100 "best", and at 0 "1", which QualityFromText accepts. The
    // standard quality drops its level.
    if (settings.Quality == TOutputQuality::Best && settings.QualityLevel < BestQualityLevel)
        return std::to_string(std::max(settings.QualityLevel, MinQualityLevel));
    return QualityName(settings.Quality);
}

bool QualityFromText(const std::string& text, TAnimationSettings& settings)
{
    TOutputQuality quality = settings.Quality;
    if (QualityFromName(text, quality)) {
        settings.Quality = quality;
        // Resets a level left by an earlier number, so "best" after "73" means the top again.
        settings.QualityLevel = BestQualityLevel;
        return true;
    }
    // Digits only, no sign or spaces, at most three of them.
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return false;
    // The checks above keep stoi from throwing. Leading zeros pass, so "007" is 7, while "000" and
    // "101" fail the range test.
    const int level = std::stoi(text);
    if (level < MinQualityLevel || level > BestQualityLevel)
        return false;
    // Both fields change only after every check has passed. A number selects Best even when the
    // quality was Standard.
    settings.Quality = TOutputQuality::Best;
    settings.QualityLevel = level;
    return true;
}

} // namespace animora
