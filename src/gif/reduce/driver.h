// The colour reduction driver: the entry into colour reduction by method and dither kind. It
// turns a bitmap of any pixel format into a new 8-bit bitmap of at most 256 colours, choosing the
// palette by a reduction method, the colour lookup that fits that palette, and the dithering
// engine by a dither kind. The quality reduction (TQualityReducer, ReduceToPaletteQuality in
// quality.h) is the other entry: a refined palette and gentler dithering, without methods or
// dither kinds.
#pragma once

#include "gif/settings.h"
#include "platform/bitmap.h"
#include "platform/palette.h"

#include <memory>

namespace animora {

// Reduces `source` to a new bitmap owned by the caller.
//
// - `NoReduction` gives a 24-bit copy of the source and leaves the source as it was.
// - Every other method first converts `source` to 24 bits in place (its picture stays the
//   same), then gives an 8-bit device-independent bitmap of the source's size whose colour table
//   holds the palette's entries in palette order, followed by zeros up to 256 entries.
// - `customPalette` is read by `CustomPalette` only, and only copied; `paletteBits` is read by
//   `Quantize` only (2^paletteBits colours) and must be 1 to 8 there, else GIFException
//   "PaletteBits must be from 1 to 8" before anything is changed.
// - Unusable arguments give an empty bitmap and no error: a method or dither kind that names
//   nothing, or a palette without entries (`CustomPalette` without a caller's palette).
// - A source of width or height 0 fails with GIFException "Invalid image dimensions".
// Every working object is freed on every path; on a failure the result is freed too.
std::unique_ptr<TBitmap> ReduceToPalette(TBitmap& source, TReductionMethod method, TDitherKind dither,
                                         const TPalette* customPalette, int paletteBits);

// Reduces `source` to at most `colorCount` colours (1 to 256, else GIFException "Palette size
// must be from 1 to 256 colors"): an octree palette of that many entries made for its picture,
// without the system colours, and `dither`. The result's colour table holds just those entries,
// so a frame made from it gets a table of that size. Converts `source` to 24 bits in place.
std::unique_ptr<TBitmap> ReduceToColorCount(TBitmap& source, int colorCount, TDitherKind dither);

} // namespace animora
