// Importing pictures into frames: TGIFSubImage::Assign. A bitmap of 1, 4 or 8 bits per pixel
// keeps its own colours; any other bitmap goes through colour reduction with the document's
// settings first. Other pictures are turned into a bitmap and imported as one; a transparent
// bitmap's mask becomes a transparent colour index with a graphic control extension.
#include "gif/frame.h"

#include "gif/colortable.h"
#include "gif/extensions.h"
#include "gif/messages.h"
#include "gif/reduce/dib.h"
#include "gif/reduce/driver.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/icon.h"
#include "platform/metafile.h"
#include "platform/scopeguard.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstring>

namespace animora {

// The steps of an import, with access to the frame's own fields.
class TFrameImport {
public:
    explicit TFrameImport(TGIFSubImage& frame) : Frame(frame) {}

    void CopyFrame(const TGIFSubImage& source);
    void ImportBitmap(const TBitmap& source);
    void ImportGraphic(const TGraphic& source);

private:
    void Progress(TProgressStage stage, int percent);
    void RowProgress(int row);
    void UnpackIndexedRows(TDIBReader& reader, TBitmap& bitmap, int bitsPerPixel);
    void CopyIndexedRows(TDIBReader& reader, TBitmap& bitmap);
    void BuildTableFromRows(TDIBReader& reader);
    void CoverIndexesBeyondTable();
    void ApplyTransparencyMask(TBitmap& mask);
    void ApplyMaskHandle(const TBitmap* mask);
    void ApplyMetafileMask(const TMetafile& metafile);

    TGIFSubImage& Frame;
};

namespace {

// The reduction settings of the frame's document, or the module's defaults for a frame that
// belongs to none.
struct ReductionSettings {
    TReductionMethod Reduction;
    TDitherKind Dither;
    int PaletteBits;
};

ReductionSettings SettingsOf(const TGIFImage* document)
{
    if (document != nullptr)
        return {document->Reduction, document->Dither, int(document->PaletteBits)};
    return {DocumentDefaults.Reduction, DocumentDefaults.Dither, int(DocumentDefaults.PaletteBits)};
}

} // namespace

void TGIFSubImage::Assign(const TPersistent* source)
{
    if (source == this)
        return;
    if (source == nullptr) {
        ResetFrame();
        return;
    }
    TFrameImport import(*this);
    if (const auto* frame = dynamic_cast<const TGIFSubImage*>(source)) {
        import.CopyFrame(*frame);
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        import.ImportBitmap(*bitmap);
        return;
    }
    if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        import.ImportGraphic(*graphic);
        return;
    }
    if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
        Assign(picture->Graphic());
        return;
    }
    // Anything else: the platform asks the source to assign itself, which fails with
    // "Cannot assign a ... to a TGIFSubImage" for what knows nothing of frames.
    TGIFItem::Assign(source);
}

// ---- progress ----

void TFrameImport::Progress(TProgressStage stage, int percent)
{
    if (TGIFImage* document = Frame.OwnerDocument())
        document->ReportProgress(&Frame, stage, std::uint8_t(percent), false, GIFMessages::Converting);
}

void TFrameImport::RowProgress(int row)
{
    if (row % 32 == 0)
        Progress(TProgressStage::Running, MulDiv(row, 100, Frame.FrameHeight()));
}

// ---- frame copy ----

void TFrameImport::CopyFrame(const TGIFSubImage& source)
{
    Frame.ResetFrame();
    if (source.IsBlank())
        return;
    // The descriptor is taken as it is, without moving the frame through its bounds: a copy
    // describes the source's place in its own document and leaves this document's screen alone.
    Frame.Left = source.Left;
    Frame.Top = source.Top;
    Frame.Width = source.Width;
    Frame.Height = source.Height;
    Frame.Flags = source.Flags;
    Frame.Transparent = source.Transparent;
    Frame.AllocatePixels();
    // Read without making the source's buffer, which may not exist yet.
    if (Frame.PixelCount() > 0)
        source.CopyPixels(0, std::min(Frame.PixelCount(), source.PixelCount()), Frame.Pixels());
    Frame.LocalColorTable().Assign(&source.LocalColorTable());

    // The extensions are copied by writing them and reading them back, so that this frame owns
    // copies that know it as their frame.
    TMemoryStream stream;
    source.ExtensionBlocks().WriteAll(stream);
    stream.SetPosition(0);
    Frame.ExtensionBlocks().ReadAll(stream, &Frame);

    if (source.CachedBitmap) {
        auto copy = GuardAllocation([] { return std::make_unique<TBitmap>(); });
        copy->Assign(source.CachedBitmap.get());
        Frame.CachedBitmap = std::move(copy);
    }
}

// ---- bitmap import ----

void TFrameImport::ImportBitmap(const TBitmap& source)
{
    Frame.ResetFrame();
    if (source.Empty())
        return;
    if (source.Width() > 0xFFFF || source.Height() > 0xFFFF)
        throw GIFException(GIFMessages::InvalidDimensions);
    Frame.Reposition(Frame.OriginLeft(), Frame.OriginTop(), std::uint16_t(source.Width()),
                     std::uint16_t(source.Height()));

    // Palette bitmaps keep their own colours. Everything else is reduced with the document's
    // settings. The reduction converts the bitmap it is given to 24 bits; a bitmap in another
    // format is given as a copy, so the caller's picture stays as it was handed in, and a 24-bit
    // one, which the reduction only reads, as it is.
    std::unique_ptr<TBitmap> cached;
    const int sourceBits = source.BitsPerPixel();
    if (sourceBits == 1 || sourceBits == 4 || sourceBits == 8) {
        cached = GuardAllocation([] { return std::make_unique<TBitmap>(); });
        cached->Assign(&source);
    } else {
        const ReductionSettings settings = SettingsOf(Frame.OwnerDocument());
        if (source.PixelFormat() == TPixelFormat::pf24bit) {
            cached = ReduceToPalette(const_cast<TBitmap&>(source), settings.Reduction, settings.Dither, nullptr,
                                     settings.PaletteBits);
        } else {
            TBitmap working;
            working.Assign(&source);
            cached = ReduceToPalette(working, settings.Reduction, settings.Dither, nullptr, settings.PaletteBits);
        }
    }
    TBitmap& bitmap = *cached;
    Frame.CachedBitmap = std::move(cached);

    Frame.AllocatePixels();
    Progress(TProgressStage::Starting, 0);
    // The end notice goes out on failure too, with 0 %.
    TProgressEnd progress([&](std::uint8_t percent) { Progress(TProgressStage::Ending, percent); });
    // The bitmap's format decides how its rows are read: palette indexes as they are, every
    // other format as 24-bit colours (the reader converts the bitmap where needed).
    const TPixelFormat format = bitmap.PixelFormat();
    if (format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit) {
        TDIBReader reader(&bitmap, format);
        UnpackIndexedRows(reader, bitmap, bitmap.BitsPerPixel());
    } else if (format == TPixelFormat::pf8bit) {
        TDIBReader reader(&bitmap, format);
        CopyIndexedRows(reader, bitmap);
    } else {
        TDIBReader reader(&bitmap, TPixelFormat::pf24bit);
        BuildTableFromRows(reader);
    }
    // The bitmap's mask is made fresh for the import, so it needs no copy of its own.
    if (source.Transparent())
        ApplyTransparencyMask(*source.Mask());
    progress.Finish();
}

void TFrameImport::UnpackIndexedRows(TDIBReader& reader, TBitmap& bitmap, int bitsPerPixel)
{
    Frame.LocalColorTable().LoadFromPalette(bitmap.Palette());
    const int width = Frame.FrameWidth();
    const int perByte = 8 / bitsPerPixel;
    const int mask = (1 << bitsPerPixel) - 1;
    for (int row = 0; row < Frame.FrameHeight(); ++row) {
        RowProgress(row);
        const auto* in = static_cast<const std::uint8_t*>(reader.RowAt(row));
        std::uint8_t* out = Frame.RowAt(row);
        // The leftmost pixel sits in the most significant bits of its byte.
        for (int x = 0; x < width; ++x) {
            const int shift = (perByte - 1 - x % perByte) * bitsPerPixel;
            out[x] = std::uint8_t((in[x / perByte] >> shift) & mask);
        }
    }
    CoverIndexesBeyondTable();
}

void TFrameImport::CopyIndexedRows(TDIBReader& reader, TBitmap& bitmap)
{
    // On this platform a device-independent bitmap's colour table is its palette.
    if (bitmap.HandleType() == TBitmapHandleType::bmDIB)
        Frame.LocalColorTable().LoadFromDeviceContext(bitmap.Palette());
    else
        Frame.LocalColorTable().LoadFromPalette(bitmap.Palette());
    const int width = Frame.FrameWidth();
    for (int row = 0; row < Frame.FrameHeight(); ++row) {
        RowProgress(row);
        std::memcpy(Frame.RowAt(row), reader.RowAt(row), std::size_t(width));
    }
    CoverIndexesBeyondTable();
}

void TFrameImport::CoverIndexesBeyondTable()
{
    // A palette bitmap may hold indexes beyond its colour table; the platform shows them as
    // black. A GIF stream cannot say that, so the table is filled up with black to the highest
    // index used, and the frame shows what the bitmap showed.
    const std::uint8_t* pixels = Frame.Pixels();
    if (pixels == nullptr)
        return;
    const int highest = *std::max_element(pixels, pixels + Frame.PixelCount());
    TGIFLocalColorMap& table = Frame.LocalColorTable();
    while (table.EntryCount() <= highest)
        table.AppendColor(RGBColor(0, 0, 0));
}

void TFrameImport::BuildTableFromRows(TDIBReader& reader)
{
    // The table is built from the pixels in order of first appearance. Neighbouring pixels
    // mostly repeat a few colours, so the last eight (colour, index) pairs are kept at hand and
    // searched, from the last hit backwards, before the table itself.
    struct Pair {
        TColor Color = 0;
        int Index = -1; // -1: free
    };
    Pair cache[8];
    int lastHit = 0;
    TGIFLocalColorMap& table = Frame.LocalColorTable();
    const int width = Frame.FrameWidth();
    for (int row = 0; row < Frame.FrameHeight(); ++row) {
        RowProgress(row);
        const auto* in = static_cast<const std::uint8_t*>(reader.RowAt(row));
        std::uint8_t* out = Frame.RowAt(row);
        for (int x = 0; x < width; ++x, in += 3) {
            const TColor color = RGBColor(in[2], in[1], in[0]); // the row holds blue, green, red
            int index = -1;
            int position = lastHit;
            do {
                if (cache[position].Index < 0)
                    break;
                if (cache[position].Color == color) {
                    index = cache[position].Index;
                    lastHit = position;
                    break;
                }
                position = (position + 7) % 8;
            } while (position != lastHit);
            if (index < 0) {
                // "Color table overflow" when a 257th colour arrives.
                index = table.FindOrAppend(color);
                lastHit = (lastHit + 1) % 8;
                cache[lastHit] = Pair{color, index};
            }
            out[x] = std::uint8_t(index);
        }
    }
}

void TFrameImport::ApplyTransparencyMask(TBitmap& mask)
{
    TGIFLocalColorMap& table = Frame.LocalColorTable();
    table.PackByUsage();
    // A full table has no room for the transparent colour; an empty one has no pixels.
    if (table.EntryCount() == 0 || table.EntryCount() == 256)
        return;
    const int transparentIndex = table.AppendColor(RGBColor(0, 0, 0));

    bool any = false;
    {
        TDIBReader reader(&mask, TPixelFormat::pf8bit);
        // A mask smaller than the frame marks only the pixels it covers.
        const int height = std::min<int>(Frame.FrameHeight(), mask.Height());
        const int width = std::min<int>(Frame.FrameWidth(), mask.Width());
        for (int row = 0; row < height; ++row) {
            const auto* in = static_cast<const std::uint8_t*>(reader.RowAt(row));
            std::uint8_t* out = Frame.RowAt(row);
            for (int x = 0; x < width; ++x)
                if (in[x] != 0) {
                    out[x] = std::uint8_t(transparentIndex);
                    any = true;
                }
        }
    }
    if (!any) {
        table.RemoveAt(transparentIndex);
        return;
    }
    auto control = GuardAllocation([&] { return std::make_unique<TGIFGraphicControlExtension>(&Frame); });
    control->SetUsesTransparency(true);
    control->SetTransparentIndex(std::uint8_t(transparentIndex));
    Frame.ExtensionBlocks().Append(std::move(control));
}

// ---- other pictures ----

namespace {

// Sets the bitmap to the graphic's size at 24 bits per pixel and draws the graphic at (0, 0).
void RenderToBitmap(const TGraphic& graphic, TBitmap& bitmap)
{
    bitmap.SetSize(graphic.Width(), graphic.Height());
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    // Drawing does not change a picture; the platform only lacks a const Draw.
    bitmap.Canvas().Draw(0, 0, const_cast<TGraphic&>(graphic));
}

// The metafile drawn on a 24-bit bitmap of its size filled with `background`.
void RenderMetafileOn(const TMetafile& metafile, TBitmap& bitmap, TColor background)
{
    bitmap.SetSize(metafile.Width(), metafile.Height());
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush.Color = background;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.FillRect(TRect{0, 0, bitmap.Width(), bitmap.Height()});
    canvas.Draw(0, 0, const_cast<TMetafile&>(metafile));
}

} // namespace

void TFrameImport::ApplyMaskHandle(const TBitmap* mask)
{
    if (mask == nullptr)
        return;
    // The mask stays with its owner; the import works on a copy of its own.
    TBitmap copy;
    copy.Assign(mask);
    ApplyTransparencyMask(copy);
}

void TFrameImport::ApplyMetafileMask(const TMetafile& metafile)
{
    // Drawn once on white and once on black, a pixel the metafile covers has the same colour in
    // both, so the exclusive-or of the two is black there and white where nothing was drawn.
    TBitmap onWhite, onBlack;
    RenderMetafileOn(metafile, onWhite, RGBColor(255, 255, 255));
    RenderMetafileOn(metafile, onBlack, RGBColor(0, 0, 0));
    TCanvas& canvas = onWhite.Canvas();
    const TRect whole{0, 0, onWhite.Width(), onWhite.Height()};
    canvas.CopyMode = TCopyMode::cmSrcInvert;
    canvas.CopyRect(whole, onBlack.Canvas(), whole);
    canvas.CopyMode = TCopyMode::cmSrcCopy;
    ApplyTransparencyMask(onWhite);
}

void TFrameImport::ImportGraphic(const TGraphic& source)
{
    Frame.ResetFrame();
    if (source.Empty())
        return;
    const auto* icon = dynamic_cast<const TIcon*>(&source);
    const auto* metafile = dynamic_cast<const TMetafile*>(&source);

    // Icons and metafiles are drawn, since their own conversion would lose what they do not
    // cover; other pictures are converted by the platform's assignment. Either way the other
    // road is taken when the first one fails.
    TBitmap bitmap;
    if (icon != nullptr || metafile != nullptr) {
        try {
            RenderToBitmap(source, bitmap);
        } catch (const Exception&) {
            bitmap.Assign(&source);
        }
    } else {
        try {
            bitmap.Assign(&source);
        } catch (const EConvertError&) {
            RenderToBitmap(source, bitmap);
        }
    }
    ImportBitmap(bitmap);

    // What the picture does not cover becomes transparent.
    if (icon != nullptr)
        ApplyMaskHandle(&icon->Mask());
    else if (metafile != nullptr)
        ApplyMetafileMask(*metafile);
}

} // namespace animora
