#include "gif/frame.h"

#include "gif/coding.h"
#include "gif/colortable.h"
#include "gif/extensions.h"
#include "gif/reduce/lookup.h"
#include "gif/streamio.h"

#include <cstring>

namespace {

// A frame of this size would take more memory than the module allows one frame.
void CheckFrameSize(std::uint16_t width, std::uint16_t height)
{
    if (std::int64_t(width) * height > MaxFramePixels)
        throw GIFException(GIFMessages::FrameTooLarge);
}

} // namespace

TGIFSubImage::TGIFSubImage(TGIFImage* document) : TGIFItem(document)
{
    ColorTable = std::make_unique<TGIFLocalColorMap>(this);
    Extensions = std::make_unique<TGIFExtensionList>(document);
}

TGIFSubImage::~TGIFSubImage()
{
    if (Document != nullptr)
        if (TGIFImageList* frames = Document->FrameListIfAny())
            (void)frames->Detach(this).release();
    ResetFrame();
    // The table and the list are freed here, while the frame still exists for the
    // notifications they send on their way out.
    Extensions.reset();
    ColorTable.reset();
    CachedPalette.reset();
}

void TGIFSubImage::ResetFrame()
{
    Extensions->RemoveAll();
    ColorTable->ClearColors();
    ReleasePixels();
    // The size goes to 0 x 0 without asking the logical screen to grow: an emptied frame only
    // shrinks, and emptying must work quietly while documents and frames are being freed.
    Height = 0;
    Width = 0;
    Transparent = false;
    Control = nullptr;
    ReleaseBitmap();
    ReleaseMask();
}

void TGIFSubImage::Reposition(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height)
{
    const bool sizeChanged = width != Width || height != Height;
    // Refuse what cannot be honoured before anything changes: a frame too large to hold, or
    // one whose far edge lies beyond the largest logical screen a GIF stream can describe.
    if (sizeChanged)
        CheckFrameSize(width, height);
    if (int(left) + width > 0xFFFF || int(top) + height > 0xFFFF)
        throw GIFException(GIFMessages::InvalidDimensions);

    Left = left;
    Top = top;
    Width = width;
    Height = height;
    if (sizeChanged) {
        // New size, new pixels: the old ones are discarded, not cropped.
        ReleaseBitmap();
        ReleaseMask();
        ReleasePixels();
        AllocatePixels();
    }
    if (Document == nullptr)
        return;

    // The logical screen grows to hold the frame; it never shrinks here. The first frame of
    // an empty document sets it without a word.
    bool grew = false;
    if (Document->Width() < left + width) {
        if (Document->Width() > 0) {
            ReportWarning(1, GIFMessages::WidthTooSmall);
            grew = true;
        }
        Document->SetWidth(left + width);
    }
    if (Document->Height() < top + height) {
        if (Document->Height() > 0) {
            ReportWarning(1, GIFMessages::HeightTooSmall);
            grew = true;
        }
        Document->SetHeight(top + height);
    }
    if (grew)
        ReportWarning(1, GIFMessages::ExceedsScreen);
}

TRect TGIFSubImage::FrameRect() const
{
    return TRect{Left, Top, Left + Width, Top + Height};
}

void TGIFSubImage::AllocatePixels()
{
    ReleasePixels();
    const std::int64_t size = std::int64_t(Height) * Width;
    if (size == 0)
        return;
    if (size > MaxFramePixels)
        throw GIFException(GIFMessages::FrameTooLarge);
    if (Document != nullptr)
        Document->ClaimPixels(size);
    // calloc leaves large zeroed buffers to the system's zero pages until they are written,
    // so a frame that declares a large size but carries little data costs little memory.
    auto* memory = static_cast<std::uint8_t*>(std::calloc(std::size_t(size), 1));
    if (memory == nullptr) {
        if (Document != nullptr)
            Document->ReturnPixels(size);
        throw EOutOfMemory();
    }
    PixelBuffer.reset(memory);
    PixelBytes = size;
}

void TGIFSubImage::ReleasePixels()
{
    if (PixelBuffer && Document != nullptr)
        Document->ReturnPixels(PixelBytes);
    PixelBuffer.reset();
    PixelBytes = 0;
}

void TGIFSubImage::EnsurePixels()
{
    if (!PixelBuffer)
        AllocatePixels();
    if (PixelBytes == 0)
        throw GIFException(GIFMessages::ImageEmpty);
}

std::uint8_t* TGIFSubImage::RowAt(int y)
{
    if (y < 0 || y >= Height)
        throw GIFException(GIFMessages::InvalidPixelCoordinates);
    EnsurePixels();
    return PixelBuffer.get() + std::int64_t(y) * Width;
}

std::uint8_t TGIFSubImage::PixelAt(int x, int y)
{
    if (x < 0 || x >= Width)
        throw GIFException(GIFMessages::InvalidPixelCoordinates);
    return RowAt(y)[x];
}

bool TGIFSubImage::IsBlank() const
{
    return !PixelBuffer || PixelBytes == 0 || Height == 0 || Width == 0;
}

TGIFColorMap& TGIFSubImage::EffectiveColorTable() const
{
    if (ColorTable->EntryCount() > 0)
        return *ColorTable;
    if (Document != nullptr && Document->GlobalColorTable().EntryCount() > 0)
        return Document->GlobalColorTable();
    return *ColorTable;
}

int TGIFSubImage::PixelDepth() const
{
    return ColorTable->PixelDepth();
}

int TGIFSubImage::ColorResolutionField() const
{
    return PixelDepth() - 1;
}

TGIFVersion TGIFSubImage::RequiredVersion() const
{
    TGIFVersion version = ColorTable->Sorted() ? TGIFVersion::GIF89a : TGIFVersion::GIF87a;
    for (int i = 0; i < Extensions->ItemCount() && version != TGIFVersion::GIF89a; ++i)
        version = std::max(version, Extensions->ItemAt(i)->RequiredVersion());
    return version;
}

void TGIFSubImage::PrepareForWrite()
{
    if (ColorTable->EntryCount() == 0) {
        // Without a local table the interlace bit and the reserved bits stay as read.
        Flags &= 0x58;
    } else {
        // With one, the frame is always written non-interlaced: the encoder asks IsInterlaced
        // after this and writes the rows in plain order.
        Flags = std::uint8_t(0x80 | (ColorTable->Sorted() ? 0x20 : 0) | (ColorResolutionField() & 7));
    }
}

void TGIFSubImage::SaveToStream(TStream& stream)
{
    Extensions->WriteAll(stream);
    // A frame without pixels writes only its extensions.
    if (IsBlank())
        return;
    PrepareForWrite();
    const std::uint8_t descriptor[10] = {Separator,
                                         std::uint8_t(Left & 0xFF), std::uint8_t(Left >> 8),
                                         std::uint8_t(Top & 0xFF), std::uint8_t(Top >> 8),
                                         std::uint8_t(Width & 0xFF), std::uint8_t(Width >> 8),
                                         std::uint8_t(Height & 0xFF), std::uint8_t(Height >> 8),
                                         Flags};
    stream.WriteBuffer(descriptor, 10);
    ColorTable->WriteTable(stream);
    WriteImageData(stream);
}

void TGIFSubImage::LoadFromStream(TStream& stream)
{
    ResetFrame();
    Extensions->ReadAll(stream, this);

    std::uint8_t next = 0;
    if (!ReadByte(stream, next))
        return;
    StepBack(stream);
    // Extensions followed by the trailer (or padding) make a frame without image.
    if (next == 0x3B || next == 0x00)
        return;

    std::uint8_t descriptor[10];
    ReadExact(stream, descriptor, 10);
    // The descriptor is taken as it stands: a frame read from a stream never changes the
    // logical screen, so it does not go through Reposition.
    Separator = descriptor[0];
    Left = std::uint16_t(descriptor[1] | (descriptor[2] << 8));
    Top = std::uint16_t(descriptor[3] | (descriptor[4] << 8));
    Width = std::uint16_t(descriptor[5] | (descriptor[6] << 8));
    Height = std::uint16_t(descriptor[7] | (descriptor[8] << 8));
    Flags = descriptor[9];
    if (Height == 0 || Width == 0) {
        Height = Document != nullptr ? Document->ScreenHeader().LogicalHeight : 0;
        Width = Document != nullptr ? Document->ScreenHeader().LogicalWidth : 0;
        ReportWarning(1, GIFMessages::ExceedsScreen);
    }
    if ((Flags & 0x80) != 0) {
        // The size field has three bits, so the count is always 2 to 256.
        const int count = 2 << (Flags & 7);
        if (count < 2 || count > 256)
            throw GIFException(GIFMessages::ImageDescriptorColors);
        ColorTable->ReadTable(stream, count);
    }
    ReadImageData(stream);
    if (RenderWhileLoading)
        RenderedBitmap();
}

void TGIFSubImage::WriteImageData(TStream& stream)
{
    int bitsPerPixel = 0;
    int colorCount = 0;
    if (ColorTable->EntryCount() > 0) {
        bitsPerPixel = ColorTable->PixelDepth();
        colorCount = ColorTable->EntryCount();
    } else {
        // Pixels of a frame that uses the global table are bounded by the power of two the
        // code size allows, not by the global table's entry count.
        bitsPerPixel = Document != nullptr ? Document->PixelDepth() : 0;
        colorCount = 1 << bitsPerPixel;
    }
    const TCodingMethod method = Document != nullptr ? Document->Coding : TCodingMethod::LZWCoding;
    std::unique_ptr<TGIFEncoder> encoder = CreateEncoder(method);
    encoder->Encode(stream, std::uint8_t(bitsPerPixel), Width, Height, IsInterlaced(), PixelBuffer.get(),
                    colorCount);
}

void TGIFSubImage::ReadImageData(TStream& stream)
{
    AllocatePixels();
    // Pixels the data does not reach show the transparent colour, or colour 0.
    const std::uint8_t fill = Transparent && Control != nullptr ? Control->TransparentIndex() : 0;
    if (PixelBuffer && fill != 0)
        std::memset(PixelBuffer.get(), fill, std::size_t(PixelBytes));
    TGIFDecoder::Decode(stream, PixelBuffer.get(), Width, Height, IsInterlaced(),
                        [this](const std::string& message) { ReportWarning(1, message); });
}

std::unique_lock<std::recursive_mutex> TGIFSubImage::LockRendering() const
{
    // A frame without a document is never played by a painter; it still takes a lock of its
    // own kind so the code that follows reads the same either way.
    static std::recursive_mutex detached;
    return std::unique_lock(Document != nullptr ? Document->RenderLock() : detached);
}

bool TGIFSubImage::HasCachedBitmap() const
{
    auto lock = LockRendering();
    return CachedBitmap != nullptr;
}

void TGIFSubImage::ReleaseBitmap()
{
    auto lock = LockRendering();
    CachedBitmap.reset();
    ++CacheGeneration;
}

void TGIFSubImage::ReleaseMask()
{
    auto lock = LockRendering();
    TransparencyMask.reset();
    MaskStale = true;
    ++CacheGeneration;
}

bool TGIFSubImage::MaskAvailable()
{
    bool render = false;
    {
        auto lock = LockRendering();
        render = MaskStale && Transparent;
    }
    if (render) {
        ReleaseBitmap();
        RenderedBitmap();
    }
    auto lock = LockRendering();
    return TransparencyMask != nullptr;
}

const TBitmap* TGIFSubImage::TransparencyMaskBitmap() const
{
    auto lock = LockRendering();
    return TransparencyMask.get();
}

void TGIFSubImage::AssignTo(TPersistent* dest) const
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        // Rendering only fills the frame's cache; the frame itself does not change.
        bitmap->Assign(const_cast<TGIFSubImage*>(this)->RenderedBitmap());
        return;
    }
    TGIFItem::AssignTo(dest);
}

const TPalette* TGIFSubImage::FramePalette()
{
    auto lock = LockRendering();
    if (CachedBitmap && CachedBitmap->Palette() != nullptr)
        return CachedBitmap->Palette();
    if (CachedPalette)
        return CachedPalette.get();
    if (Document != nullptr && Document->NeedsDithering()) {
        CachedPalette = MakeCubePalette();
        return CachedPalette.get();
    }
    if (ColorTable->EntryCount() == 0)
        return Document != nullptr ? Document->Palette() : nullptr;
    CachedPalette = ColorTable->MakePalette();
    return CachedPalette.get();
}

void TGIFSubImage::SetFramePalette(TPaletteHandle palette)
{
    {
        auto lock = LockRendering();
        if (palette == nullptr && CachedPalette == nullptr)
            return;
        CachedPalette = std::move(palette);
        // A bitmap rendered with other colours must be rendered again.
        if (!CachedBitmap || !PalettesDiffer(CachedBitmap->Palette(), CachedPalette.get()))
            return;
        ReleaseBitmap();
    }
    // Told outside the lock: the handlers may draw, or stop painters that wait for it.
    if (Document != nullptr) {
        Document->PaletteModified = true;
        Document->Changed(this);
    }
}
