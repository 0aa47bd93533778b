// Frame rendering: a frame's colour indexes turned into a platform bitmap and, for a transparent
// frame, a monochrome mask; and the masked stretched copy that draws a frame through its mask.
// The frame operations themselves (RenderedBitmap, PaintFrame, PaintFrameInto, MapToTarget)
// are members of TGIFSubImage, defined in render.cpp.
#pragma once

#include "platform/devicecontext.h"

#include <cstdint>
#include <memory>

namespace animora {

class TBitmap;

// Frames of more pixels than this get a 1-bit bitmap before their picture is filled in, so that
// no large device-format bitmap is made only to be replaced.
inline constexpr std::int64_t LargeFramePixels = 500000;

// Refuses a picture of width x height pixels beyond `limit` (a document's MaxRenderPixels) with
// a GIFException that names its size, before anything of that size is made.
void CheckRenderSize(std::int64_t limit, int width, int height);

// The empty bitmap a rendering of a width x height frame starts from (1-bit beyond
// LargeFramePixels, the default format otherwise).
std::unique_ptr<TBitmap> CreateRenderBitmap(int width, int height);

// The bytes of one row of a frame's mask buffer: rows end on a 16-bit boundary.
constexpr int MaskRowBytes(int width)
{
    return (width + 15) / 16 * 2;
}

// Copies the source to the destination, stretched, leaving out the pixels whose mask bit is set.
// The mask bitmap must be selected into `mask`. Unscaled copies use MaskBlt where the system
// offers it; the general path builds the masked picture in two scratch bitmaps and combines it
// with two stretched copies. Always true; contexts or bitmaps that cannot be made raise
// EOutOfResources.
bool MaskedStretchBlit(HDC dest, int dx, int dy, int dw, int dh, HDC source, int sx, int sy, int sw, int sh, HDC mask,
                       int mx, int my);

} // namespace animora
