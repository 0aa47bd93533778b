// The document as a graphic of the picture framework: drawing (still or played by a painter),
// the document bitmap and palette, assignment to and from other graphics, the clipboard, and
// starting and stopping the document's painters.
#include "gif/document.h"

#include "gif/frame.h"
#include "gif/messages.h"
#include "gif/playback.h"
#include "gif/reduce/lookup.h"

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/clipboard.h"
#include "platform/errors.h"
#include "platform/scopeguard.h"
#include "platform/streams.h"
#include "platform/thread.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace animora {

void (*OptimizeBeforeEmbedding)(TGIFImage& document) = [](TGIFImage& document) {
    document.OptimizeAnimation(AllOptimizeSteps, TReductionMethod::NoReduction, 8, TDitherKind::Nearest);
};

namespace {

// Clears a flag when the scope ends, also when it ends by a failure.
struct FlagGuard {
    bool& Flag;
    ~FlagGuard() { Flag = false; }
};

bool IsEmptyRect(const TRect& rect)
{
    return rect.Left >= rect.Right || rect.Top >= rect.Bottom;
}

// Waits for threaded painters by polling: the main thread serves their synchronised calls (so a
// painter blocked in Synchronize can finish its paint or end), any thread gives up its slice.
void ServePainters()
{
    if (IsMainThread())
        while (CheckSynchronize()) {
        }
    Sleep(0);
}

} // namespace

// Drawing.

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect)
{
    if (InsideDraw || Empty())
        return;
    InsideDraw = true;
    FlagGuard guard{InsideDraw};

    const bool tile = HasDrawFlag(DrawFlags, TDrawFlag::TileFrames);
    if (FrameList->ItemCount() == 1 || !HasDrawFlag(DrawFlags, TDrawFlag::PlayAnimation)) {
        FrameList->FrameAt(0)->PaintFrame(canvas, rect, tile, HasDrawFlag(DrawFlags, TDrawFlag::HonourTransparency));
        return;
    }
    const bool onTarget = HasDrawFlag(DrawFlags, TDrawFlag::PaintOnTarget);
    if (DocumentBitmapCache && !onTarget) {
        DrawDocumentBitmap(canvas, rect);
        return;
    }

    auto painters = Painters.LockList();
    // Already playing right there.
    if (DrawingPainter != nullptr && DrawingPainter->TargetCanvas() == &canvas && DrawingPainter->TargetRect() == rect)
        return;
    StopDrawingPainter();

    TCanvas* target = &canvas;
    TRect area = rect;
    if (!onTarget) {
        // The painter plays into the document bitmap, which starts with what lies under the
        // document.
        TBitmap* bitmap = PrepareDocumentBitmap();
        target = &bitmap->Canvas();
        area = TRect{0, 0, Width(), Height()};
        target->CopyRect(area, canvas, rect);
    }
    StartPainter(&DrawingPainter, target, DrawFlags, area);
    if (DrawingPainter == nullptr)
        return; // a synchronous painter has already played to its end
    DrawingPainter->Launch();
    if (onTarget)
        return;
    while (DrawingPainter != nullptr && !DrawingPainter->HasPainted() && !DrawingPainter->Terminated())
        ServePainters();
    if (DocumentBitmapCache)
        DrawDocumentBitmap(canvas, rect);
}

void TGIFImage::DrawDocumentBitmap(TCanvas& canvas, const TRect& rect)
{
    TBitmap& bitmap = *DocumentBitmapCache;
    if (!HasDrawFlag(DrawFlags, TDrawFlag::TileFrames)) {
        canvas.StretchDraw(rect, bitmap);
        return;
    }
    const int w = Width();
    const int h = Height();
    if (w <= 0 || h <= 0)
        return;
    for (int x = rect.Left; x < rect.Right; x += w)
        for (int y = rect.Top; y < rect.Bottom; y += h)
            canvas.StretchDraw(TRect{x, y, x + w, y + h}, bitmap);
}

TRect TGIFImage::DrawingScreen() const
{
    const int width = Width();
    const int height = Height();
    if (width > 0 && height > 0)
        return TRect{0, 0, width, height};
    // A screen declared empty is made by the frames together. Only such documents walk their
    // frames here, once per frame drawn, which is small beside the wait every frame of a
    // playback has.
    int right = 1;
    int bottom = 1;
    if (const TGIFImageList* frames = FrameListIfAny())
        for (int i = 0; i < frames->ItemCount(); ++i) {
            const TGIFSubImage& frame = *frames->FrameAt(i);
            right = std::max(right, frame.OriginLeft() + frame.FrameWidth());
            bottom = std::max(bottom, frame.OriginTop() + frame.FrameHeight());
        }
    return TRect{0, 0, width > 0 ? width : right, height > 0 ? height : bottom};
}

// The document bitmap.

std::unique_ptr<TBitmap> TGIFImage::NewDocumentBitmap()
{
    auto bitmap = std::make_unique<TBitmap>();
    // Whatever is drawn into the bitmap (by a painter, for example) reaches the document's owner.
    bitmap->OnChange = [this](TObject*) { Changed(this); };
    return bitmap;
}

void TGIFImage::PublishDocumentBitmap(std::unique_ptr<TBitmap> bitmap, bool dithered)
{
    // A painter thread may be asking the palette query, which looks at the document bitmap.
    std::lock_guard lock(RenderMutex);
    DocumentBitmapCache = std::move(bitmap);
    DocumentBitmapDithered = dithered;
}

TBitmap* TGIFImage::DocumentBitmap()
{
    if (Empty())
        return nullptr;
    if (DocumentBitmapCache)
        return DocumentBitmapCache.get();
    std::unique_ptr<TBitmap> bitmap = NewDocumentBitmap();
    TGIFSubImage& first = *FrameList->FrameAt(0);
    // The bitmap's palette is that of the dithering choice frame 0's rendering was made with,
    // or of the choice in force.
    bool dithered = NeedsDithering();
    if (first.FrameWidth() == Width() && first.FrameHeight() == Height()) {
        bitmap->Assign(first.RenderedBitmap());
        dithered = first.RenderedDithered();
    } else {
        if (const TPalette* palette = Palette())
            bitmap->SetPalette(CopyPalette(*palette));
        bitmap->SetHeight(Height());
        bitmap->SetWidth(Width());
        first.PaintFrame(bitmap->Canvas(), TRect{0, 0, Width(), Height()}, false, false);
    }
    PublishDocumentBitmap(std::move(bitmap), dithered);
    return DocumentBitmapCache.get();
}

TBitmap* TGIFImage::PrepareDocumentBitmap()
{
    if (DocumentBitmapCache)
        return DocumentBitmapCache.get();
    std::unique_ptr<TBitmap> bitmap = NewDocumentBitmap();
    if (const TPalette* palette = Palette())
        bitmap->SetPalette(CopyPalette(*palette));
    bitmap->SetHeight(Height());
    bitmap->SetWidth(Width());
    PublishDocumentBitmap(std::move(bitmap), NeedsDithering());
    return DocumentBitmapCache.get();
}

void TGIFImage::ReleaseDocumentBitmap()
{
    // The painter drawing into the document bitmap is told to stop first; it is not waited for.
    // A stopped painter no longer touches its canvas.
    {
        auto painters = Painters.LockList();
        if (DrawingPainter != nullptr)
            DrawingPainter->RequestStop();
    }
    std::unique_ptr<TBitmap> old;
    {
        std::lock_guard lock(RenderMutex);
        old = std::move(DocumentBitmapCache);
    }
}

// The palette.

const TPalette* TGIFImage::Palette()
{
    // A frame without a local table asks the document, and a document without a global table
    // asks frame 0; the flag ends that cycle when frame 0 has no table either. The render lock
    // keeps a painter thread's query (while it renders) from meeting the main thread's.
    std::lock_guard lock(RenderMutex);
    if (InsidePaletteQuery)
        throw GIFException(GIFMessages::NoColorTable);
    InsidePaletteQuery = true;
    FlagGuard guard{InsidePaletteQuery};
    // The document bitmap and a palette made here hold the colours of the dithering choice they
    // were made for; after a change of DrawFlags they no longer tell the colours of the indexes.
    const bool dither = NeedsDithering();
    if (DocumentBitmapCache && DocumentBitmapCache->Palette() != nullptr && DocumentBitmapDithered == dither)
        return DocumentBitmapCache->Palette();
    if (DocumentPalette && DocumentPaletteOrigin != TPaletteOrigin::Given &&
        DocumentPaletteOrigin != PaletteOriginFor(dither))
        DocumentPalette.reset();
    if (DocumentPalette)
        return DocumentPalette.get();
    if (dither) {
        DocumentPalette = MakeCubePalette();
    } else if (Header->GlobalColorTable().EntryCount() > 0) {
        DocumentPalette = Header->GlobalColorTable().MakePalette();
    } else {
        return FrameList->ItemCount() > 0 ? FrameList->FrameAt(0)->FramePalette() : nullptr;
    }
    DocumentPaletteOrigin = PaletteOriginFor(dither);
    return DocumentPalette.get();
}

void TGIFImage::SetPalette(TPaletteHandle palette)
{
    {
        std::lock_guard lock(RenderMutex);
        if (palette == nullptr && DocumentPalette == nullptr)
            return;
        DocumentPalette = std::move(palette);
        DocumentPaletteOrigin = TPaletteOrigin::Given;
        if (!DocumentBitmapCache || !PalettesDiffer(DocumentBitmapCache->Palette(), DocumentPalette.get()))
            return;
    }
    ReleaseDocumentBitmap();
    PaletteModified = true;
    Changed(this);
}

// Assignment.

void TGIFImage::AssignTo(TPersistent* dest) const
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        // Making the document bitmap fills a cache; the document itself does not change.
        bitmap->Assign(const_cast<TGIFImage*>(this)->DocumentBitmap());
        return;
    }
    TGraphic::AssignTo(dest);
}

void TGIFImage::Assign(const TPersistent* source)
{
    if (source == this)
        return;
    if (source == nullptr) {
        ClearAll();
        return;
    }
    if (const auto* document = dynamic_cast<const TGIFImage*>(source)) {
        CopyDocument(*document);
        return;
    }
    if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        ClearAll();
        auto frame = std::make_unique<TGIFSubImage>(this);
        try {
            frame->Assign(graphic);
        } catch (const EConvertError&) {
            // A graphic that a frame cannot take may still know how to assign itself.
            frame.reset();
            TGraphic::Assign(source);
            return;
        }
        AddFrame(std::move(frame));
        return;
    }
    TGraphic::Assign(source);
}

void TGIFImage::CopyDocument(const TGIFImage& source)
{
    ClearAll();
    // The copy reports through the source's handlers while it runs, and leaves the document
    // without handlers in every case.
    OnProgress = source.OnProgress;
    WarningHandler = source.WarningHandler;
    struct TDropHandlers {
        TGIFImage& Document;
        ~TDropHandlers()
        {
            Document.OnProgress = nullptr;
            Document.WarningHandler = nullptr;
        }
    } dropHandlers{*this};

    ReportProgress(this, TProgressStage::Starting, 0, false, GIFMessages::Copying);
    TProgressEnd progress([&](std::uint8_t percent) {
        ReportProgress(this, TProgressStage::Ending, percent, false, GIFMessages::Copying);
    });
    Header->Assign(&source.ScreenHeader());
    PainterPriority = source.PainterPriority;
    PaintBackgroundColor = source.PaintBackgroundColor;
    DrawFlags = source.DrawFlags;
    Reduction = source.Reduction;
    Dither = source.Dither;
    OnPlaybackStart = source.OnPlaybackStart;
    OnFrameDue = source.OnFrameDue;
    OnFrameShown = source.OnFrameShown;
    OnLoopRestart = source.OnLoopRestart;
    OnPlaybackEnd = source.OnPlaybackEnd;
    const int count = source.Frames().ItemCount();
    for (int i = 0; i < count; ++i) {
        auto frame = std::make_unique<TGIFSubImage>(this);
        frame->Assign(source.Frames().FrameAt(i));
        AddFrame(std::move(frame));
        ReportProgress(this, TProgressStage::Running, std::uint8_t(MulDiv(i + 1, 100, count)), false,
                       GIFMessages::Copying);
    }
    progress.Finish();
}

// The clipboard.

void TGIFImage::LoadFromClipboardFormat(std::uint32_t format, TGlobalMemory* data, const TPalette* palette)
{
    if (data == nullptr)
        data = GetClipboardData(format);
    if (data != nullptr && format == GifClipboardFormat) {
        const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(data));
        struct TUnlock {
            HGLOBAL Block;
            ~TUnlock() { GlobalUnlock(Block); }
        } unlock{data};
        TMemoryStream stream(std::vector<std::uint8_t>(bytes, bytes + GlobalSize(data)));
        LoadFromStream(stream);
        return;
    }
    if (data == nullptr || format != CF_BITMAP)
        throw GIFException(GIFMessages::UnsupportedClipboardFormat);
    TBitmap bitmap;
    bitmap.LoadFromClipboardFormat(format, data, palette);
    Assign(&bitmap);
}

void TGIFImage::SaveToClipboardFormat(std::uint32_t& format, TGlobalMemory*& data, TPaletteHandle& palette)
{
    if (Empty())
        return;
    DocumentBitmap()->SaveToClipboardFormat(format, data, palette);

    TMemoryStream stream;
    SaveToStream(stream);
    // Without memory for the block the clipboard gets the bitmap only.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::size_t(stream.Size()));
    if (block == nullptr)
        return;
    // The clipboard owns the block once it has taken it; until then it is ours to free.
    TOnFailure freeBlock([&] { GlobalFree(block); });
    if (stream.Size() > 0)
        std::memcpy(GlobalLock(block), stream.Memory(), std::size_t(stream.Size()));
    GlobalUnlock(block);
    if (!SetClipboardData(GifClipboardFormat, block))
        throw GIFException(GIFMessages::ClipboardFailed);
}

void TGIFImage::WriteData(TStream& stream)
{
    if (OptimizeWhenEmbedding && OptimizeBeforeEmbedding != nullptr)
        OptimizeBeforeEmbedding(*this);
    TGraphic::WriteData(stream);
}

// Painters.

TGIFPainter* TGIFImage::StartPainter(TGIFPainter** slot, TCanvas* canvas, TDrawFlags options, const TRect& rect)
{
    if (Empty() || IsEmptyRect(rect)) {
        if (slot != nullptr)
            *slot = nullptr;
        return nullptr;
    }
    // A single frame is shown once, at once.
    if (FrameList->ItemCount() == 1)
        options &= TDrawFlags(~(DrawFlagBit(TDrawFlag::PaintInThread) | DrawFlagBit(TDrawFlag::PlayAnimation)));

    auto* painter = new TGIFPainter(this, options, rect, canvas, slot);
    Painters.Add(painter);
    painter->OnPlaybackStart = OnPlaybackStart;
    painter->OnFrameDue = OnFrameDue;
    painter->OnFrameShown = OnFrameShown;
    painter->OnLoopRestart = OnLoopRestart;
    painter->OnPlaybackEnd = OnPlaybackEnd;

    if (HasDrawFlag(options, TDrawFlag::PaintInThread)) {
        painter->SetPriority(PainterPriority);
        return painter;
    }
    // A synchronous painter plays to its end here and frees itself; a failure it kept comes
    // out of this call.
    struct TClearSlot {
        TGIFPainter** Slot;
        ~TClearSlot()
        {
            if (Slot != nullptr)
                *Slot = nullptr;
        }
    } clearSlot{slot};
    painter->Execute();
    return nullptr;
}

void TGIFImage::StopAllPainters()
{
    // Synchronous painters run further up the caller's own call chain and end as soon as
    // control returns to them, so only threaded ones are waited for; they leave the list
    // themselves when they end.
    for (;;) {
        bool anyThreaded = false;
        {
            auto painters = Painters.LockList();
            if (painters->empty())
                break;
            for (auto it = painters->rbegin(); it != painters->rend(); ++it) {
                (*it)->RequestStop();
                anyThreaded = anyThreaded || (*it)->IsThreaded();
            }
        }
        if (!anyThreaded)
            break;
        ServePainters();
    }
    ReleaseDocumentBitmap();
}

void TGIFImage::StopDrawingPainter()
{
    for (;;) {
        {
            auto painters = Painters.LockList();
            if (DrawingPainter == nullptr)
                break;
            DrawingPainter->RequestStop();
            if (!DrawingPainter->IsThreaded())
                break;
        }
        ServePainters();
    }
    ReleaseDocumentBitmap();
}

} // namespace animora
