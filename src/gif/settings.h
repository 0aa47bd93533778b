// The choices a GIF document carries as settings: how pictures are reduced to palettes, how
// they are dithered, and how a document is drawn and played.
#pragma once

#include "platform/threadpriority.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// X11 defines GrayScale as a macro (<X11/X.h>); it is set aside while this header is read, so that
// a program can include X11 first.
#pragma push_macro("GrayScale")
#undef GrayScale

namespace animora {

// How colour reduction chooses the palette of a picture imported into a frame.
enum class TReductionMethod : std::uint8_t {
    NoReduction = 0,
    SystemColors20 = 1,
    Halftone256 = 2,
    SystemGrayScale = 3,
    Monochrome = 4,
    GrayScale = 5,
    Netscape216 = 6,
    Quantize = 7,
    QuantizeWithSystemColors = 8,
    CustomPalette = 9,
};

// Whether `method` makes each picture's palette from the picture itself (the octree), so that
// the palette can be made with fewer colours; the other methods' palettes are fixed.
constexpr bool MakesPaletteFromPicture(TReductionMethod method)
{
    return method == TReductionMethod::Quantize || method == TReductionMethod::QuantizeWithSystemColors;
}

// The error-diffusion engine colour reduction uses.
enum class TDitherKind : std::uint8_t {
    Nearest = 0,
    FloydSteinberg = 1,
    Stucki = 2,
    Sierra = 3,
    JarvisJudiceNinke = 4,
    StevensonArce = 5,
    Burkes = 6,
};

// Every dither kind, in the order of its values, for code that offers or tries each of them.
// A new kind is added here as well as to the enum (the tests check that the value after the
// last one listed names no engine).
inline constexpr TDitherKind AllDitherKinds[] = {
    TDitherKind::Nearest,           TDitherKind::FloydSteinberg, TDitherKind::Stucki, TDitherKind::Sierra,
    TDitherKind::JarvisJudiceNinke, TDitherKind::StevensonArce,  TDitherKind::Burkes,
};

// The members of a document's DrawFlags, by bit number.
enum class TDrawFlag : std::uint8_t {
    PaintInThread = 0,
    HonourTransparency = 1,
    PlayAnimation = 2,
    RepeatAnimation = 3,
    RepeatForever = 4,
    CheckCanvasAlive = 5,
    PaintOnTarget = 6,
    ClearEachPass = 7,
    TileFrames = 8,
    DitherForDisplay = 9,
    DitherOnlyOnPaletteDisplay = 10,
};

// A set of TDrawFlag members, one bit per member.
using TDrawFlags = std::uint16_t;

constexpr TDrawFlags DrawFlagBit(TDrawFlag flag)
{
    return TDrawFlags(1u << unsigned(flag));
}
constexpr bool HasDrawFlag(TDrawFlags flags, TDrawFlag flag)
{
    return (flags & DrawFlagBit(flag)) != 0;
}

// How the frames of an animation are reduced: the octree palette with the reduction method and
// dither kind, or the quality reducer (refined palettes, damped dithering, palettes kept from
// frame to frame where they still fit), which brings its own palette and dithering.
enum class TAnimationQuality { Standard, Best };

// The best path's quality scale, 1 to 100 as gifski counts: BestQualityLevel is the best path
// itself, and every level below trades some of it for a smaller file. What a level gives up was
// measured on photos, cartoons, screens and film grain by ssimulacra2 (bench/quality_scale.sh):
// from the top the LZW coder first loses a little (the first units of loss save most for least),
// down to FullPaletteLevelLossy at FullPaletteLevel; below it the palette also shrinks, to
// SmallPaletteColors at SmallPaletteLevel (at the same size a smaller palette with less loss
// scored higher than all 256 colours with more), the loss growing to SmallPaletteLevelLossy; and
// below that both go on to LowestLevelColors and LowestLevelLossy at MinQualityLevel. The loss is
// on gifsicle's --lossy scale (FitFrameToLossyLZW).
inline constexpr int MinQualityLevel = 1;
inline constexpr int BestQualityLevel = 100;
inline constexpr int FullPaletteLevel = 80;
inline constexpr int FullPaletteLevelLossy = 13;
inline constexpr int SmallPaletteLevel = 30;
inline constexpr int SmallPaletteColors = 64;
inline constexpr int SmallPaletteLevelLossy = 30;
inline constexpr int LowestLevelColors = 32;
inline constexpr int LowestLevelLossy = 200;
// The LZW coder's loss of a level (90: 3, 80: 13, 50: 23, 30: 30, 1: 200) and its most colours
// (80 and up: 256, 50: 141, 30: 64, 1: 32).
namespace QualityScale {
// A value that runs linearly from `from` at level `high` to `to` at level `low`.
inline double Between(int level, int high, int low, double from, double to)
{
    return from + (to - from) * double(high - level) / double(high - low);
}
} // namespace QualityScale

inline int LossyOfQualityLevel(int level)
{
    using QualityScale::Between;
    level = std::clamp(level, MinQualityLevel, BestQualityLevel);
    if (level >= FullPaletteLevel) {
        const double steps = double(BestQualityLevel - level) / double(BestQualityLevel - FullPaletteLevel);
        return int(std::lround(FullPaletteLevelLossy * steps * steps));
    }
    if (level >= SmallPaletteLevel)
        return int(std::lround(
            Between(level, FullPaletteLevel, SmallPaletteLevel, FullPaletteLevelLossy, SmallPaletteLevelLossy)));
    return int(
        std::lround(Between(level, SmallPaletteLevel, MinQualityLevel, SmallPaletteLevelLossy, LowestLevelLossy)));
}

inline int ColorsOfQualityLevel(int level)
{
    using QualityScale::Between;
    level = std::clamp(level, MinQualityLevel, BestQualityLevel);
    if (level >= FullPaletteLevel)
        return 256;
    if (level >= SmallPaletteLevel)
        return int(std::lround(Between(level, FullPaletteLevel, SmallPaletteLevel, 256, SmallPaletteColors)));
    return int(std::lround(Between(level, SmallPaletteLevel, MinQualityLevel, SmallPaletteColors, LowestLevelColors)));
}

} // namespace animora

#pragma pop_macro("GrayScale")
