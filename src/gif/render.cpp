#include "gif/render.h"

#include "gif/colortable.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/messages.h"
#include "gif/reduce/dib.h"
#include "gif/reduce/dither.h"
#include "gif/reduce/lookup.h"

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/scopeguard.h"
#include "platform/thread.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace animora {

namespace {

// What one rendering needs, gathered under the render lock so that the rendering itself can run
// without it.
struct TRenderJob {
    int Width = 0;
    int Height = 0;
    const std::uint8_t* Pixels = nullptr;
    bool Dither = false;
    bool NeedMask = false;
    std::uint8_t TransparentIndex = 0;
    // The colour table of the bitmap: the frame's palette, or the colour cube when dithering.
    TPaletteHandle Palette;
    // Dithering reads the colours behind the indexes.
    std::vector<TGIFColor> Colors;
    std::uint64_t Generation = 0;
};

struct TRenderResult {
    std::unique_ptr<TBitmap> Bitmap;
    std::unique_ptr<TBitmap> Mask;
};

using TRowProgress = std::function<void(int row)>;

// The colour an index stands for; indexes beyond the table show black.
TGIFColor ColorOf(const std::vector<TGIFColor>& colors, std::uint8_t index)
{
    return index < colors.size() ? colors[index] : TGIFColor{};
}

void SetMaskBit(std::vector<std::uint8_t>& mask, int rowBytes, int x, int y)
{
    mask[std::size_t(y) * std::size_t(rowBytes) + std::size_t(x >> 3)] |= std::uint8_t(0x80 >> (x & 7));
}

std::vector<std::uint8_t> NewMaskBuffer(const TRenderJob& job)
{
    if (!job.NeedMask)
        return {};
    return GuardAllocation(
        [&] { return std::vector<std::uint8_t>(std::size_t(MaskRowBytes(job.Width)) * std::size_t(job.Height)); });
}

// The finished mask, or none when no pixel was transparent.
std::unique_ptr<TBitmap> MaskFrom(const TRenderJob& job, const std::vector<std::uint8_t>& mask, bool seen)
{
    if (!job.NeedMask || !seen)
        return nullptr;
    return GDICheck(CreateBitmap(job.Width, job.Height, 1, 1, mask.data()));
}

TRenderResult RenderPlain(const TRenderJob& job, const TRowProgress& progress)
{
    TRenderResult result;
    result.Bitmap = CreateRenderBitmap(job.Width, job.Height);
    TDIBWriter writer(result.Bitmap.get(), TPixelFormat::pf8bit, job.Width, job.Height, job.Palette.get());
    std::vector<std::uint8_t> mask = NewMaskBuffer(job);
    const int maskRow = MaskRowBytes(job.Width);
    bool seen = false;
    for (int y = 0; y < job.Height; ++y) {
        if (y % 32 == 0)
            progress(y);
        const std::uint8_t* in = job.Pixels + std::size_t(y) * std::size_t(job.Width);
        std::memcpy(writer.RowAt(y), in, std::size_t(job.Width));
        if (!job.NeedMask)
            continue;
        for (int x = 0; x < job.Width; ++x)
            if (in[x] == job.TransparentIndex) {
                SetMaskBit(mask, maskRow, x, y);
                seen = true;
            }
    }
    result.Mask = MaskFrom(job, mask, seen);
    writer.Store();
    return result;
}

// The cube entry written under transparent pixels: the one nearest to the transparent colour,
// so that a frame drawn without its mask shows about the colour the plain rendering would show.
std::uint8_t DitherFillIndex(const TRenderJob& job)
{
    const TGIFColor c = ColorOf(job.Colors, job.TransparentIndex);
    auto level = [](std::uint8_t value) { return (value + 25) / 51; };
    return std::uint8_t(36 * level(c.Red) + 6 * level(c.Green) + level(c.Blue));
}

TRenderResult RenderDithered(const TRenderJob& job, const TRowProgress& progress)
{
    TRenderResult result;
    result.Bitmap = CreateRenderBitmap(job.Width, job.Height);
    TNetscapeColorLookup lookup(job.Palette.get());
    TFloydSteinbergDitherer ditherer(job.Width, lookup);
    TDIBWriter writer(result.Bitmap.get(), TPixelFormat::pf8bit, job.Width, job.Height, job.Palette.get());
    std::vector<std::uint8_t> mask = NewMaskBuffer(job);
    const int maskRow = MaskRowBytes(job.Width);
    const std::uint8_t fill = job.NeedMask ? DitherFillIndex(job) : 0;
    bool seen = false;
    // The ditherer walks the rows in serpentine order and says which column comes next.
    for (int y = 0; y < job.Height; ++y) {
        if (y % 32 == 0)
            progress(y);
        const std::uint8_t* in = job.Pixels + std::size_t(y) * std::size_t(job.Width);
        auto* out = static_cast<std::uint8_t*>(writer.RowAt(y));
        if (job.NeedMask)
            std::memset(out, fill, std::size_t(job.Width));
        for (int i = 0; i < job.Width; ++i) {
            const int x = ditherer.CurrentColumn();
            const std::uint8_t index = in[x];
            if (job.NeedMask && index == job.TransparentIndex) {
                // A transparent pixel takes no error and spreads none.
                SetMaskBit(mask, maskRow, x, y);
                seen = true;
                ditherer.SkipPixel();
                continue;
            }
            const TGIFColor c = ColorOf(job.Colors, index);
            std::uint8_t r = 0, g = 0, b = 0;
            out[x] = ditherer.QuantizePixel(c.Red, c.Green, c.Blue, r, g, b);
        }
        ditherer.StartNextRow();
    }
    result.Mask = MaskFrom(job, mask, seen);
    writer.Store();
    return result;
}

// Restores what a memory context held and deletes it, however the drawing ends.
struct TMaskContext {
    HDC Handle;
    TBitmap* Previous;
    ~TMaskContext()
    {
        SelectObject(Handle, Previous);
        DeleteDC(Handle);
    }
};

// A memory context with a bitmap of its own, both released when the scope ends.
struct TScratchContext {
    HDC Handle = HDC::None;
    std::unique_ptr<TBitmap> Bitmap;
    TBitmap* Previous = nullptr;
    ~TScratchContext()
    {
        if (Handle == HDC::None)
            return;
        SelectObject(Handle, Previous);
        DeleteDC(Handle);
    }
};

void MakeScratch(TScratchContext& scratch, HDC reference, std::unique_ptr<TBitmap> bitmap)
{
    scratch.Handle = GDICheck(CreateCompatibleDC(reference));
    scratch.Bitmap = GDICheck(std::move(bitmap));
    scratch.Previous = SelectObject(scratch.Handle, scratch.Bitmap.get());
}

bool DirectMaskedBlit(HDC dest, int dx, int dy, int dw, int dh, HDC source, int sx, int sy, HDC mask, int mx, int my)
{
    // Selecting a stand-in hands the mask bitmap back out of its context for MaskBlt.
    std::unique_ptr<TBitmap> standIn = GDICheck(CreateCompatibleBitmap(source, 1, 1));
    TBitmap* maskBitmap = SelectObject(mask, standIn.get());
    struct TRestore {
        HDC Mask;
        TBitmap* Bitmap;
        ~TRestore() { SelectObject(Mask, Bitmap); }
    } restore{mask, maskBitmap};
    // Where a mask bit is set the destination stays; elsewhere the source is copied.
    MaskBlt(dest, dx, dy, dw, dh, source, sx, sy, maskBitmap, mx, my, MAKEROP4(DSTCOPY, SRCCOPY));
    return true;
}

bool GeneralMaskedBlit(HDC dest, int dx, int dy, int dw, int dh, HDC source, int sx, int sy, int sw, int sh, HDC mask)
{
    TScratchContext picture;
    MakeScratch(picture, dest, CreateCompatibleBitmap(dest, sw, sh));
    // The palette of the source goes into the scratch picture, so that the copy keeps its colours.
    const TPalette* sourcePalette = SelectPalette(source, &SystemPalette16(), false);
    SelectPalette(source, sourcePalette, false);
    const TPalette* previousPalette =
        SelectPalette(picture.Handle, sourcePalette != nullptr ? sourcePalette : &SystemPalette16(), true);
    struct TRestorePalette {
        HDC Context;
        const TPalette* Palette;
        ~TRestorePalette()
        {
            if (Palette != nullptr)
                SelectPalette(Context, Palette, true);
        }
    } restorePalette{picture.Handle, previousPalette};
    RealizePalette(picture.Handle);
    {
        // The inverted mask: set where the picture is opaque.
        TScratchContext inverted;
        MakeScratch(inverted, dest, CreateBitmap(sw, sh, 1, 1, nullptr));
        BitBlt(inverted.Handle, sx, sy, sw, sh, mask, sx, sy, NOTSRCCOPY);
        // The picture where it is opaque, black where it is transparent.
        BitBlt(picture.Handle, sx, sy, sw, sh, inverted.Handle, sx, sy, SRCCOPY);
        BitBlt(picture.Handle, sx, sy, sw, sh, source, sx, sy, SRCAND);
    }
    const TColor oldText = SetTextColor(dest, RGBColor(0, 0, 0));
    const TColor oldBack = SetBkColor(dest, RGBColor(255, 255, 255));
    // Black where the picture is opaque, then the picture painted into that hole.
    StretchBlt(dest, dx, dy, dw, dh, mask, sx, sy, sw, sh, SRCAND);
    StretchBlt(dest, dx, dy, dw, dh, picture.Handle, sx, sy, sw, sh, SRCPAINT);
    SetTextColor(dest, oldText);
    SetBkColor(dest, oldBack);
    return true;
}

// Steps through the tiles of a tiled drawing: columns outer, rows inner, from the frame's origin
// within `rect` and one document size apart.
template <typename F>
void ForEachTile(const TRect& rect, int left, int top, int stepX, int stepY, F&& draw)
{
    for (int x = rect.Left + left; x < rect.Right; x += stepX)
        for (int y = rect.Top + top; y < rect.Bottom; y += stepY)
            draw(x, y);
}

} // namespace

void CheckRenderSize(std::int64_t limit, int width, int height)
{
    if (std::int64_t(width) * height > limit)
        throw GIFException(std::string(GIFMessages::PictureTooLarge) + " (" + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels)");
}

std::unique_ptr<TBitmap> CreateRenderBitmap(int width, int height)
{
    auto bitmap = std::make_unique<TBitmap>();
    if (std::int64_t(width) * height > LargeFramePixels)
        bitmap->SetPixelFormat(TPixelFormat::pf1bit);
    return bitmap;
}

TBitmap* TGIFSubImage::RenderedBitmap()
{
    {
        auto lock = LockRendering();
        if (CachedBitmap)
            return CachedBitmap.get();
        if (IsBlank())
            return nullptr;
    }
    // Progress and change notifications go to the application's handlers, which belong to the
    // main thread; a painter thread that renders ahead of its wait renders quietly.
    const bool notify = Document != nullptr && IsMainThread();
    auto report = [&](TProgressStage stage, int percent, bool redraw) {
        if (notify)
            Document->ReportProgress(this, stage, std::uint8_t(percent), redraw, GIFMessages::Rendering);
    };
    auto finish = [&](bool succeeded) {
        if (!notify)
            return;
        report(TProgressStage::Ending, succeeded ? 100 : 0, Document->PaletteModified);
        if (Document->PaletteModified)
            Document->Changed(this);
    };

    try {
        report(TProgressStage::Starting, 0, false);
        TProgressEnd end([&](std::uint8_t percent) { finish(percent == 100); });
        RenderIntoCache([&](int percent) { report(TProgressStage::Running, percent, false); });
        end.Finish();
    } catch (const EAbort&) {
        // Cancelled, for example by a progress handler at any of its reports: no error for the
        // caller, who gets what the cache holds (none unless the rendering had finished). A
        // rendering cancelled on its way still reports its end, with 0 %.
    }
    auto lock = LockRendering();
    return CachedBitmap.get();
}

void TGIFSubImage::RenderIntoCache(const std::function<void(int percent)>& running)
{
    for (;;) {
        TRenderJob job;
        {
            auto lock = LockRendering();
            if (CachedBitmap)
                return;
            job.Width = Width;
            job.Height = Height;
            CheckRenderSize(Document != nullptr ? Document->MaxRenderPixels : DocumentDefaults.MaxRenderPixels, Width,
                            Height);
            job.Pixels = MaterializedPixels();
            job.Dither = Document != nullptr && Document->NeedsDithering();
            job.NeedMask = MaskStale && Transparent && Control != nullptr;
            job.TransparentIndex = job.NeedMask ? Control->TransparentIndex() : 0;
            job.Generation = CacheGeneration;
            if (job.Dither) {
                job.Palette = MakeCubePalette();
                const TGIFColorMap& table = EffectiveColorTable();
                if (table.EntryCount() > 0)
                    job.Colors.assign(table.Entries(), table.Entries() + table.EntryCount());
            } else if (const TPalette* palette = FramePalette()) {
                job.Palette = CopyPalette(*palette);
            }
        }
        const int height = job.Height;
        TRowProgress progress = [&](int row) { running(MulDiv(row, 100, height)); };
        TRenderResult result = job.Dither ? RenderDithered(job, progress) : RenderPlain(job, progress);

        auto lock = LockRendering();
        if (CachedBitmap)
            return;
        // A frame released while it was being rendered is rendered again from its new state.
        if (job.Generation != CacheGeneration)
            continue;
        if (MaskStale) {
            TransparencyMask = std::move(result.Mask);
            MaskStale = false;
        }
        CachedBitmap = std::move(result.Bitmap);
        CachedBitmapDithered = job.Dither;
        return;
    }
}

TRect TGIFSubImage::DrawingScreen() const
{
    if (Document != nullptr)
        return Document->DrawingScreen();
    return TRect{0, 0, std::max(1, Left + Width), std::max(1, Top + Height)};
}

TRect TGIFSubImage::MapToTarget(const TRect& target) const
{
    const TRect screen = DrawingScreen();
    const int w = screen.Width();
    const int h = screen.Height();
    const int tw = target.Right - target.Left;
    const int th = target.Bottom - target.Top;
    return TRect{target.Left + MulDiv(Left, tw, w), target.Top + MulDiv(Top, th, h),
                 target.Left + MulDiv(Left + Width, tw, w), target.Top + MulDiv(Top + Height, th, h)};
}

void TGIFSubImage::PaintFrame(TCanvas& canvas, const TRect& target, bool tile, bool transparent)
{
    if (tile)
        PaintFrameInto(canvas, target, true, transparent);
    else
        PaintFrameInto(canvas, MapToTarget(target), false, transparent);
}

void TGIFSubImage::PaintFrameInto(TCanvas& canvas, const TRect& rect, bool tile, bool transparent)
{
    const TRect screen = DrawingScreen();
    const int stepX = screen.Width();
    const int stepY = screen.Height();
    if (transparent && HasTransparency() && MaskAvailable()) {
        TBitmap* bitmap = RenderedBitmap();
        const TBitmap* maskBitmap = TransparencyMaskBitmap();
        if (bitmap == nullptr || maskBitmap == nullptr)
            return;
        // MaskBlt and the general path read the mask through a context; the mask stays the
        // frame's and is only lent to the context.
        TMaskContext mask{GDICheck(CreateCompatibleDC(ScreenDC)), nullptr};
        mask.Previous = SelectObject(mask.Handle, const_cast<TBitmap*>(maskBitmap));
        const HDC dest = canvas.Handle();
        const HDC source = bitmap->Canvas().Handle();
        if (tile)
            ForEachTile(rect, Left, Top, stepX, stepY, [&](int x, int y) {
                MaskedStretchBlit(dest, x, y, Width, Height, source, 0, 0, Width, Height, mask.Handle, 0, 0);
            });
        else
            MaskedStretchBlit(dest, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, source, 0, 0,
                              Width, Height, mask.Handle, 0, 0);
        canvas.Changed();
        return;
    }
    TBitmap* bitmap = RenderedBitmap();
    if (bitmap == nullptr)
        return;
    if (tile)
        ForEachTile(rect, Left, Top, stepX, stepY, [&](int x, int y) {
            canvas.StretchDraw(TRect{x, y, x + Width, y + Height}, *bitmap);
        });
    else
        canvas.StretchDraw(rect, *bitmap);
}

bool MaskedStretchBlit(HDC dest, int dx, int dy, int dw, int dh, HDC source, int sx, int sy, int sw, int sh, HDC mask,
                       int mx, int my)
{
    if (IsNTFamilyPlatform() && dw == sw && dh == sh)
        return DirectMaskedBlit(dest, dx, dy, dw, dh, source, sx, sy, mask, mx, my);
    return GeneralMaskedBlit(dest, dx, dy, dw, dh, source, sx, sy, sw, sh, mask);
}

} // namespace animora
