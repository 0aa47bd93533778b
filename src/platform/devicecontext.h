// Device contexts over our bitmaps: the drawing handles that the module's masked copies and the
// painter's palette handling work with. A canvas has one (TCanvas::Handle); memory contexts are
// made compatible with another context and draw on whichever bitmap is selected into them.
//
// Raster operations combine three operands per pixel: the pattern P (the context's brush
// colour), the source S and the destination D. A ternary raster code carries the truth table of
// the combination in its third byte (P = 0xF0, S = 0xCC, D = 0xAA), so any of the 256 codes can
// be evaluated bitwise. Monochrome bitmaps (pf1bit) take part as bits:
//   - monochrome source onto a colour destination: a clear bit becomes the destination
//     context's text colour, a set bit its background colour;
//   - colour source onto a monochrome destination: a pixel of the source context's background
//     colour becomes a set bit, every other pixel a clear bit.
// Alpha (pf32bit destinations with a defined alpha): a plain copy carries the source's alpha,
// pixels that keep the destination are left untouched (everywhere for DSTCOPY, and wherever the
// source and pattern make a code give the destination back, as an AND with white or an OR with
// black does), and every other operation writes opaque pixels.
//
// Stretched copies pick the nearest source pixel (no filtering), so raster codes and masks stay
// exact; TCanvas::StretchDraw is the filtered drawing.
#pragma once

#include "platform/palette.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <string>

// X11 defines None as a macro (<X11/X.h>); it is set aside while this header is read, so that
// a program can include X11 first.
#pragma push_macro("None")
#undef None

namespace animora {

class TBitmap;
class TCanvas;

// A device context. Handles are never reused, so a context that is gone is recognised as gone.
enum class HDC : std::uint64_t { None = 0 };

// What a context draws on: a display surface (a window) or memory (a bitmap).
enum class TDeviceKind { Memory, Display };

// The answer of GetObjectType for a context handle.
enum class TObjectType { None, DC, MemDC };

// Ternary raster codes.
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t SRCPAINT = 0x00EE0086;
inline constexpr std::uint32_t SRCAND = 0x008800C6;
inline constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
// The destination left as it is.
inline constexpr std::uint32_t DSTCOPY = 0x00AA0029;

// A quaternary code for MaskBlt: `fore` where the mask bit is set, `back` where it is clear.
constexpr std::uint32_t MAKEROP4(std::uint32_t fore, std::uint32_t back)
{
    return ((back << 8) & 0xFF000000u) | fore;
}

// The display context (a context for the screen), for making compatible contexts.
inline constexpr HDC ScreenDC = HDC::None;

// Whether the system offers the direct masked copy (MaskBlt) for unscaled copies. True here;
// tests switch it off to reach the general path.
bool IsNTFamilyPlatform();
void SetNTFamilyPlatformForTesting(bool value);

// A memory context compatible with `reference` (ScreenDC for the screen), holding a stock 1 x 1
// monochrome bitmap. HDC::None when `reference` is not a live context.
HDC CreateCompatibleDC(HDC reference);
// Deletes a memory context made by CreateCompatibleDC. A canvas's own context is not deleted
// here (the canvas owns it); false for those and for unknown handles.
bool DeleteDC(HDC dc);
TObjectType GetObjectType(HDC dc);

// A bitmap in the format of what `dc` draws on: monochrome when that is monochrome, else the
// device format. None (with the last error set) when it cannot be made.
std::unique_ptr<TBitmap> CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap from raw bits. Only monochrome bitmaps (1 plane, 1 bit per pixel) are made; their
// rows in `bits` are padded to 16 bits, the leftmost pixel in the most significant bit, a set
// bit white. `bits` may be null for a bitmap of clear bits.
std::unique_ptr<TBitmap> CreateBitmap(int width, int height, int planes, int bitsPerPixel, const void* bits);

// Selects a bitmap into a memory context and returns the one it replaces (the context does not
// own what is selected). Null for a canvas's context, an unknown handle or a null bitmap.
TBitmap* SelectObject(HDC dc, TBitmap* bitmap);
// The bitmap a context draws on.
TBitmap* CurrentBitmap(HDC dc);

// Text and background colours (used when monochrome pixels meet colour); they return the old value,
// clNone for an unknown handle. A new context has black text on white.
TColor SetTextColor(HDC dc, TColor color);
TColor SetBkColor(HDC dc, TColor color);
TColor GetTextColor(HDC dc);
TColor GetBkColor(HDC dc);

// Palettes: a context starts with the desktop's default palette. Selection returns the previous
// palette (none for an unknown handle); our surfaces are true colour, so realising maps nothing
// and returns 0. Palettes are borrowed: they must outlive their selection.
const TPalette* SelectPalette(HDC dc, const TPalette* palette, bool forceBackground);
unsigned RealizePalette(HDC dc);
const TPalette* CurrentPalette(HDC dc);

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, std::uint32_t rop);
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sourceWidth,
                int sourceHeight, std::uint32_t rop);
// Copies with two raster codes chosen per pixel by a monochrome `mask` (see MAKEROP4). The mask
// is read from (mx, my) on; pixels beyond it count as clear. False when the mask is not monochrome.
bool MaskBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, const TBitmap* mask, int mx,
             int my, std::uint32_t rop4);

// The last failure of a platform call on this thread, as a message text (empty: none).
const std::string& LastPlatformError();
void SetLastPlatformError(std::string text);
// Raises EOutOfResources with the last failure's text, or "Out of system resources" without one.
[[noreturn]] void RaiseOutOfResources();
// Every handle or bitmap the drawing code makes is checked with this: null raises the
// out-of-resources failure.
template <typename T>
T GDICheck(T value)
{
    if (!value)
        RaiseOutOfResources();
    return value;
}
inline HDC GDICheck(HDC value)
{
    if (value == HDC::None)
        RaiseOutOfResources();
    return value;
}

// For TCanvas: the context of a canvas, registered on first use and gone when the canvas goes.
HDC RegisterCanvasDC(TCanvas& canvas, TDeviceKind kind);
void UnregisterDC(HDC dc);

} // namespace animora

#pragma pop_macro("None")
