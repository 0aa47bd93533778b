// The choices that turn a list of pictures into an animation, in one struct that the window and
// the command line share: the window's fields and options dialog fill it, the command line's
// option table fills it, and preparation and the save read it. Its defaults are the program's
// defaults, written down once here.
#pragma once

#include "gif/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace animora {

// How frames are made: "standard" is the stretch and palette the program has always used;
// "best" resamples with a sharper filter and reduces colours with the refined palette and damped
// dithering, for a picture closer to the source at a little more time.
// The library's own choice (gif/settings.h), under the application's name.
using TOutputQuality = TAnimationQuality;

// How a picture meets the output size: stretched to fill it (its proportions not kept), the
// whole picture scaled to fit inside it with black bars, or scaled to fill it and cropped
// around its centre.
enum class TFitMode { Stretch, Contain, Cover };

// How the caption is drawn: the canvas's plain black text, or light text with a dark outline
// that stays readable on any picture.
enum class TCaptionStyle { Plain, Outlined };

// The caption stamped at (15, 10) on every frame unless the user gives another.
extern const char* const DefaultFrameCaption;

struct TAnimationSettings {
    // The output size. The height is the window's initial one; the command line lets it follow
    // the first picture's aspect ratio unless it is given.
    int Width = 320;
    int Height = 240;
    // The speed position 1 to 7: every frame that has no delay of its own waits Speed x 25
    // hundredths of a second.
    int Speed = 4;
    // A delay in milliseconds for every frame, instead of the speed's.
    std::optional<int> DelayMs;
    // Delays in milliseconds frame by frame; a frame beyond the list, or with a negative entry,
    // takes DelayMs or the speed's delay.
    std::vector<int> FrameDelaysMs;
    // The loop count written to the looping extension: 0 repeats without end.
    int LoopCount = 0;
    // Whether the looping extension is written at all: without it players show the animation
    // once, which is what --repeat -1 asks for.
    bool WritesLoop = true;
    TDitherKind Dither = TDitherKind::Stucki;
    TReductionMethod Reduction = TReductionMethod::QuantizeWithSystemColors;
    TOutputQuality Quality = TOutputQuality::Standard;
    // The best path's place on the quality scale of 1 to 100, where lower numbers give smaller
    // files: 100 (BestQualityLevel) is the best path as it is, and below it the LZW coder may
    // lose more and more (LossyOfQualityLevel). The standard path has no place on the scale.
    int QualityLevel = 100;
    // The LZW coder's loss (FitFrameToLossyLZW, on gifsicle's --lossy scale) on either path,
    // instead of the quality level's; none leaves it to the level.
    std::optional<int> Lossy;
    // The largest file to write, in bytes: the quality scale is searched for the highest level
    // whose file fits (FitGifToSize); none writes the quality asked, whatever its size.
    std::optional<std::uint64_t> MaxBytes;
    // The most colours in a frame's palette, MinColors to 256: below 256 the best quality's
    // palettes and the standard quality's octree palettes (Quantize, QuantizeWithSystemColors,
    // which then leave the system colours out) hold at most that many; fixed palettes keep theirs.
    int Colors = 256;
    // Runs the animation optimiser (all steps) on the document before it is written.
    bool Optimize = false;
    TFitMode Fit = TFitMode::Stretch;
    // The caption; empty draws none.
    std::string Caption = DefaultFrameCaption;
    TCaptionStyle CaptionStyle = TCaptionStyle::Plain;

    // The delay of frame `index` in hundredths of a second, as written to the file.
    int FrameDelayHundredths(int index) const;
    // The loop count the looping extension holds, or none when no looping extension is written.
    std::optional<int> WrittenLoopCount() const { return WritesLoop ? std::optional<int>(LoopCount) : std::nullopt; }

    friend bool operator==(const TAnimationSettings&, const TAnimationSettings&) = default;
};

// The most colours a frame's palette holds: those given, and on the best path no more than its
// level's.
int EffectiveColors(const TAnimationSettings& settings);
// The loss the frames are coded with: the one given, else the best path's level's, else none.
int EffectiveLossy(const TAnimationSettings& settings);

// The largest delay a frame can have: 65535 hundredths of a second.
inline constexpr int MaxDelayMs = 655350;
// The loop counts the looping extension holds.
inline constexpr int MaxLoopCount = 65535;
// The fewest colours a palette may be asked for (and the most: 256).
inline constexpr int MinColors = 2;
inline constexpr int MaxColors = 256;

// A delay in milliseconds as GIF stores it, in hundredths of a second: the nearest hundredth,
// halves rounded up (5 ms becomes 1, 14 ms becomes 1, 15 ms becomes 2), clamped to 0 to 65535.
int DelayHundredthsFromMs(int milliseconds);

// The names the window and the command line use for each choice, in the order they are offered.
// Names are lower case words joined by hyphens ("floyd-steinberg", "quantize-with-system-colors").
struct TNamedDither {
    TDitherKind Kind;
    const char* Name;
};
struct TNamedReduction {
    TReductionMethod Method;
    const char* Name;
};
// The seven dithering kinds.
const std::vector<TNamedDither>& DitherNames();
// The reduction methods that make a palette picture on their own: every method but
// NoReduction (which keeps 24 bits, not a GIF frame) and CustomPalette (which needs a palette
// the user cannot give).
const std::vector<TNamedReduction>& ReductionNames();
const char* DitherName(TDitherKind kind);
const char* ReductionName(TReductionMethod method);
const char* QualityName(TOutputQuality quality);
const char* FitName(TFitMode fit);
const char* CaptionStyleName(TCaptionStyle style);
// The choice a name stands for; nothing for a name that is none of them.
std::optional<TDitherKind> DitherFromName(const std::string& name);
std::optional<TReductionMethod> ReductionFromName(const std::string& name);
std::optional<TFitMode> FitFromName(const std::string& name);
std::optional<TCaptionStyle> CaptionStyleFromName(const std::string& name);
// The quality a name stands for; false for a name that is neither.
bool QualityFromName(const std::string& name, TOutputQuality& quality);
// The quality of `settings` as the command line and the remembered options write it: "standard",
// "best", or the best path's level below the top ("73").
std::string QualityText(const TAnimationSettings& settings);
// Reads "standard", "best" or a level from MinQualityLevel to BestQualityLevel into `settings`
// (the quality and the level); false, leaving them, for anything else.
bool QualityFromText(const std::string& text, TAnimationSettings& settings);

} // namespace animora
