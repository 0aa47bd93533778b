// The choices a GIF document carries as settings: how pictures are reduced to palettes, how
// they are dithered, and how a document is drawn and played.
#pragma once

#include "platform/threadpriority.h"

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

} // namespace animora

#pragma pop_macro("GrayScale")
