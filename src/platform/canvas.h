// The drawing surface of a bitmap: brush fills, copies between bitmaps with raster operations,
// stretched drawing with real resampling, masked stretched copies, single pixels, and text
// through a pluggable renderer.
#pragma once

#include "platform/devicecontext.h"
#include "platform/graphics.h"
#include "platform/types.h"

#include <cstddef>
#include <memory>
#include <string>

// X11 defines None as a macro (<X11/X.h>); it is set aside while this header is read, so that
// a program can include X11 first.
#pragma push_macro("None")
#undef None

namespace animora {

class TBitmap;

enum class TBrushStyle { bsSolid, bsClear };

struct TBrush {
    TColor Color = RGBColor(255, 255, 255);
    TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TFont {
    std::string Name = "Sans Serif";
    int Size = 8; // points
    TColor Color = RGBColor(0, 0, 0);
};

// How source pixels combine with the destination (per colour channel, bitwise) in CopyRect,
// Draw and StretchDraw.
enum class TCopyMode {
    cmSrcCopy,    // source
    cmSrcAnd,     // source AND destination
    cmSrcPaint,   // source OR destination
    cmSrcInvert,  // source XOR destination
    cmNotSrcCopy, // NOT source
    cmDstInvert,  // NOT destination
    cmBlackness,  // black
    cmWhiteness,  // white
};

class TCanvas;

// Draws text for canvases. The application installs one backed by its GUI toolkit's fonts; the
// module and the command-line tools do not need one. With no renderer installed TextOut draws
// nothing and TextExtent measures (0, 0).
class TTextRenderer {
public:
    virtual ~TTextRenderer() = default;
    // Draws `text` with the canvas's Font, its top-left corner at (x, y), onto canvas.Bitmap().
    // A solid brush fills the text's background with the brush colour; a clear brush leaves it.
    virtual void TextOut(TCanvas& canvas, int x, int y, const std::string& text) = 0;
    // The width and height the text would take with the canvas's Font.
    virtual TPoint TextExtent(const TCanvas& canvas, const std::string& text) = 0;
};

// Installs the renderer every canvas uses (nullptr removes it). Not thread-safe: install it at
// start-up, before any drawing.
void SetTextRenderer(std::shared_ptr<TTextRenderer> renderer);
TTextRenderer* TextRenderer();

// The most memory (in bytes: filter taps and row buffers) that the resampling behind
// StretchDraw, CopyRect and MaskedStretchDraw has held at once since the last reset, over all
// threads. It grows with the rows being worked on (a source row, a destination row, the taps),
// never with the product of the widths or with a picture's area; tests and benchmarks read it.
std::size_t ResamplerPeakBytes();
void ResetResamplerPeakBytes();

class TCanvas {
public:
    explicit TCanvas(TBitmap& bitmap) : Target(bitmap) {}
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBitmap& Bitmap() { return Target; }
    const TBitmap& Bitmap() const { return Target; }

    // The canvas's device context, made on first use and gone with the canvas (see
    // platform/devicecontext.h). A bitmap's canvas is a memory context; a canvas that stands for
    // a window's surface is marked as a display, which is what painters that watch their target
    // (CheckCanvasAlive) look for.
    HDC Handle();
    TDeviceKind DeviceKind() const { return Kind; }
    void SetDeviceKind(TDeviceKind kind);
    // Lets the context go, as a window's context goes when the window is closed; the next
    // Handle() makes a new one.
    void ReleaseHandle();

    TBrush Brush;
    TFont Font;
    TCopyMode CopyMode = TCopyMode::cmSrcCopy;
    // Raised after every drawing operation that changed pixels.
    TNotifyEvent OnChange;
    void Changed();

    // The colour of a pixel (clNone outside the bitmap); setting outside does nothing.
    TColor Pixels(int x, int y) const;
    void SetPixels(int x, int y, TColor color);

    // Fills the rectangle (right and bottom exclusive, clipped to the bitmap) with the brush;
    // a clear brush fills nothing.
    void FillRect(const TRect& rect);

    // Copies `sourceRect` of `source` into `destRect` of this canvas with CopyMode, stretched
    // (resampled like StretchDraw) when the sizes differ. Mirrored rectangles are not supported
    // and draw nothing.
    void CopyRect(const TRect& destRect, const TCanvas& source, const TRect& sourceRect);
    // Draws the graphic at its own size with its top-left corner at (x, y).
    void Draw(int x, int y, TGraphic& graphic);
    // Draws the graphic stretched into `rect`. Bitmaps are resampled: an area average (box
    // filter) where they shrink, so thin lines stay visible, bilinear where they grow, and an
    // exact copy at 1:1. Other graphics draw themselves.
    void StretchDraw(const TRect& rect, TGraphic& graphic);
    // Copies `source` stretched into `destRect`, leaving out the pixels whose bit is set in
    // `mask` (a pf1bit bitmap of the source's size: set = transparent). At 1:1 the copy is
    // exact; stretched, the mask is resampled with the picture so edges blend.
    void MaskedStretchDraw(const TRect& destRect, const TBitmap& source, const TBitmap& mask);

    // Draws text through the installed TTextRenderer; with none installed it draws nothing.
    void TextOut(int x, int y, const std::string& text);
    TPoint TextExtent(const std::string& text) const;
    int TextWidth(const std::string& text) const { return TextExtent(text).X; }
    int TextHeight(const std::string& text) const { return TextExtent(text).Y; }

private:
    TBitmap& Target;
    HDC DeviceContext = HDC::None;
    TDeviceKind Kind = TDeviceKind::Memory;
};

} // namespace animora

#pragma pop_macro("None")
