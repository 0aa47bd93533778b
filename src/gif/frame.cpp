#include "gif/frame.h"

#include "gif/coding.h"
#include "gif/colortable.h"
#include "gif/extensions.h"
#include "gif/reduce/lookup.h"
#include "gif/streamio.h"
#include "platform/errors.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace animora {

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
        CheckFrameSize(std::int64_t(width) * height);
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
    CheckFrameSize(size);
    // The zero-filled buffer is made when the pixels are first read.
    PixelBytes = size;
}

void TGIFSubImage::CheckFrameSize(std::int64_t pixels) const
{
    // A frame without a document has no limits of its own and takes the module's.
    const std::int64_t limit = Document != nullptr ? Document->MaxFramePixels : DocumentDefaults.MaxFramePixels;
    if (pixels > limit)
        throw GIFException(GIFMessages::FrameTooLarge);
}

void TGIFSubImage::ReleasePixels()
{
    std::free(PixelBuffer.exchange(nullptr, std::memory_order_acq_rel));
    DecodedValues.reset();
    DecodedCount = 0;
    ReturnPixelMemory(ClaimedBytes);
    PixelBytes = 0;
    FillValue = 0;
    DecodedInterlaced = false;
}

void TGIFSubImage::ClaimPixelMemory(std::int64_t bytes) const
{
    if (bytes <= 0)
        return;
    if (Document != nullptr)
        Document->ClaimPixels(bytes);
    ClaimedBytes += bytes;
}

void TGIFSubImage::ReturnPixelMemory(std::int64_t bytes) const
{
    if (bytes <= 0)
        return;
    if (Document != nullptr)
        Document->ReturnPixels(bytes);
    ClaimedBytes -= bytes;
}

namespace {
// Readers on different threads may ask for the same frame's pixels; one of them makes them.
std::mutex MaterializeLock;
} // namespace

std::uint8_t* TGIFSubImage::MaterializedPixels() const
{
    if (std::uint8_t* pixels = PixelBuffer.load(std::memory_order_acquire))
        return pixels;
    if (PixelBytes == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(MaterializeLock);
    if (std::uint8_t* pixels = PixelBuffer.load(std::memory_order_relaxed))
        return pixels;

    const std::int64_t size = PixelBytes;
    std::uint8_t* pixels = nullptr;
    if (DecodedValues && !DecodedInterlaced && FillValue != 0) {
        // The values are in row order already: their buffer grows to the whole frame. (With a
        // fill of 0 a fresh zeroed buffer is cheaper: the pages the values do not reach are left
        // to the system's zero pages.)
        ClaimPixelMemory(size - DecodedCount);
        pixels = static_cast<std::uint8_t*>(std::realloc(DecodedValues.get(), std::size_t(size)));
        if (pixels == nullptr) {
            ReturnPixelMemory(size - DecodedCount);
            throw EOutOfMemory();
        }
        (void)DecodedValues.release();
        std::memset(pixels + DecodedCount, FillValue, std::size_t(size - DecodedCount));
    } else {
        ClaimPixelMemory(size);
        // calloc leaves a large zero-filled buffer to the system's zero pages until it is
        // written.
        pixels = static_cast<std::uint8_t*>(FillValue == 0 ? std::calloc(std::size_t(size), 1)
                                                           : std::malloc(std::size_t(size)));
        if (pixels == nullptr) {
            ReturnPixelMemory(size);
            throw EOutOfMemory();
        }
        if (FillValue != 0)
            std::memset(pixels, FillValue, std::size_t(size));
        if (DecodedValues && !DecodedInterlaced) {
            std::memcpy(pixels, DecodedValues.get(), std::size_t(DecodedCount));
        } else if (DecodedValues) {
            // Interlaced rows go to their display rows; the last one may be incomplete.
            const std::int64_t rows = (DecodedCount + Width - 1) / Width;
            for (std::int64_t i = 0; i < rows; ++i) {
                const std::int64_t n = std::min<std::int64_t>(Width, DecodedCount - i * Width);
                std::memcpy(pixels + std::int64_t(InterlacedRow(std::int32_t(i), Height)) * Width,
                            DecodedValues.get() + i * Width, std::size_t(n));
            }
        }
        if (DecodedValues) {
            DecodedValues.reset();
            ReturnPixelMemory(DecodedCount);
        }
    }
    DecodedCount = 0;
    PixelBuffer.store(pixels, std::memory_order_release);
    return pixels;
}

void TGIFSubImage::CopyPixels(std::int64_t first, std::int64_t count, std::uint8_t* into) const
{
    if (first < 0 || count < 0 || first + count > PixelBytes)
        throw GIFException(GIFMessages::InvalidPixelCoordinates);
    if (count == 0)
        return;
    if (const std::uint8_t* pixels = PixelBuffer.load(std::memory_order_acquire)) {
        std::memcpy(into, pixels + first, std::size_t(count));
        return;
    }
    std::lock_guard<std::mutex> lock(MaterializeLock);
    if (const std::uint8_t* pixels = PixelBuffer.load(std::memory_order_relaxed)) {
        std::memcpy(into, pixels + first, std::size_t(count));
        return;
    }
    // A run of positions whose decoded values, if any, lie together: the rest of the frame in
    // row order, the rest of one row when interlaced.
    while (count > 0) {
        std::int64_t run = count;
        std::int64_t source = first;
        if (DecodedInterlaced) {
            const std::int64_t row = first / Width, column = first % Width;
            run = std::min<std::int64_t>(count, Width - column);
            source = std::int64_t(InterlacedIndex(std::int32_t(row), Height)) * Width + column;
        }
        const std::int64_t known = std::clamp<std::int64_t>(DecodedCount - source, 0, run);
        if (known > 0)
            std::memcpy(into, DecodedValues.get() + source, std::size_t(known));
        std::memset(into + known, FillValue, std::size_t(run - known));
        into += run;
        first += run;
        count -= run;
    }
}

bool TGIFSubImage::CoversScreen() const
{
    const int width = Document != nullptr ? Document->ScreenHeader().LogicalWidth : 0;
    const int height = Document != nullptr ? Document->ScreenHeader().LogicalHeight : 0;
    return Left == 0 && Top == 0 && Width >= width && Height >= height;
}

bool TGIFSubImage::CarriesAllPixels() const
{
    if (PixelsMaterialized())
        return true;
    std::lock_guard<std::mutex> lock(MaterializeLock);
    return PixelBuffer.load(std::memory_order_relaxed) != nullptr || DecodedCount >= PixelBytes;
}

std::int64_t TGIFSubImage::CarriedPixels() const
{
    if (PixelsMaterialized())
        return PixelBytes;
    std::lock_guard<std::mutex> lock(MaterializeLock);
    return PixelBuffer.load(std::memory_order_relaxed) != nullptr ? PixelBytes : std::min(DecodedCount, PixelBytes);
}

bool TGIFSubImage::RowIsFill(int y) const
{
    if (y < 0 || y >= Height || PixelsMaterialized())
        return false;
    std::lock_guard<std::mutex> lock(MaterializeLock);
    if (PixelBuffer.load(std::memory_order_relaxed) != nullptr)
        return false;
    const std::int64_t dataRow = DecodedInterlaced ? InterlacedIndex(y, Height) : y;
    return dataRow * Width >= DecodedCount;
}

void TGIFSubImage::CountIndexes(std::array<std::uint64_t, 256>& counts) const
{
    counts.fill(0);
    auto countAll = [&](const std::uint8_t* values, std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i)
            ++counts[values[i]];
    };
    if (const std::uint8_t* pixels = PixelBuffer.load(std::memory_order_acquire)) {
        countAll(pixels, PixelBytes);
        return;
    }
    std::lock_guard<std::mutex> lock(MaterializeLock);
    if (const std::uint8_t* pixels = PixelBuffer.load(std::memory_order_relaxed)) {
        countAll(pixels, PixelBytes);
        return;
    }
    const std::int64_t known = std::min(DecodedCount, PixelBytes);
    if (DecodedValues)
        countAll(DecodedValues.get(), known);
    counts[FillValue] += std::uint64_t(PixelBytes - known);
}

void TGIFSubImage::RemapIndexes(const std::array<std::uint8_t, 256>& map)
{
    auto remapAll = [&](std::uint8_t* values, std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i)
            values[i] = map[values[i]];
    };
    std::lock_guard<std::mutex> lock(MaterializeLock);
    if (std::uint8_t* pixels = PixelBuffer.load(std::memory_order_relaxed)) {
        remapAll(pixels, PixelBytes);
        return;
    }
    if (DecodedValues)
        remapAll(DecodedValues.get(), std::min(DecodedCount, PixelBytes));
    FillValue = map[FillValue];
}

void TGIFSubImage::EnsurePixels()
{
    if (PixelBytes == 0)
        AllocatePixels();
    if (PixelBytes == 0)
        throw GIFException(GIFMessages::ImageEmpty);
}

std::uint8_t* TGIFSubImage::RowAt(int y)
{
    if (y < 0 || y >= Height)
        throw GIFException(GIFMessages::InvalidPixelCoordinates);
    EnsurePixels();
    return MaterializedPixels() + std::int64_t(y) * Width;
}

std::uint8_t TGIFSubImage::PixelAt(int x, int y)
{
    if (x < 0 || x >= Width)
        throw GIFException(GIFMessages::InvalidPixelCoordinates);
    return RowAt(y)[x];
}

bool TGIFSubImage::IsBlank() const
{
    return PixelBytes == 0 || Height == 0 || Width == 0;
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
        Flags &= GIFWire::InterlaceFlag | GIFWire::ImageReservedMask;
    } else {
        // With one, the frame is always written non-interlaced: the encoder asks IsInterlaced
        // after this and writes the rows in plain order.
        Flags = std::uint8_t(GIFWire::LocalTableFlag | (ColorTable->Sorted() ? GIFWire::LocalSortFlag : 0) |
                             (ColorResolutionField() & GIFWire::LocalTableSizeMask));
    }
}

void TGIFSubImage::SaveToStream(TStream& stream)
{
    Extensions->WriteAll(stream);
    // A frame without pixels writes only its extensions.
    if (IsBlank())
        return;
    PrepareForWrite();
    TGIFImageDescriptor descriptor;
    descriptor.Separator = Separator;
    descriptor.Left = Left;
    descriptor.Top = Top;
    descriptor.Width = Width;
    descriptor.Height = Height;
    descriptor.Flags = Flags;
    WriteRecord(stream, descriptor);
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
    if (next == GIFWire::Trailer || next == GIFWire::BlockTerminator)
        return;

    TGIFImageDescriptor descriptor;
    ReadRecord(stream, descriptor);
    // The descriptor is taken as it stands: a frame read from a stream never changes the
    // logical screen, so it does not go through Reposition.
    Separator = descriptor.Separator;
    Left = descriptor.Left;
    Top = descriptor.Top;
    Width = descriptor.Width;
    Height = descriptor.Height;
    Flags = descriptor.Flags;
    if (Height == 0 || Width == 0) {
        Height = Document != nullptr ? Document->ScreenHeader().LogicalHeight : 0;
        Width = Document != nullptr ? Document->ScreenHeader().LogicalWidth : 0;
        ReportWarning(1, GIFMessages::ExceedsScreen);
    }
    if ((Flags & GIFWire::LocalTableFlag) != 0) {
        // The size field has three bits, so the count is always 2 to 256.
        const int count = GIFWire::TableEntries(Flags & GIFWire::LocalTableSizeMask);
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
    // A frame whose pixels were only declared is written row by row, a row no data reached as
    // its fill value, so that it stays unmade.
    const std::uint8_t* pixels = PixelsMaterialized() ? MaterializedPixels() : nullptr;
    // Values beyond the table, which a read file may hold (its data can say anything, and an end
    // code read as the first code is a value beyond the codes of pixels), are written as they
    // are, with a code size that holds them: what other players show for them is theirs to
    // decide, and a save keeps what was read.
    if (PixelBytes > 0) {
        const int largest = pixels != nullptr ? *std::max_element(pixels, pixels + PixelBytes) : LargestIndex();
        if (largest >= colorCount) {
            colorCount = largest + 1;
            bitsPerPixel = std::max(bitsPerPixel, BitsForColors(colorCount));
        } else if (Document != nullptr && Document->NarrowCodeSizes && BitsForColors(largest + 1) < bitsPerPixel) {
            bitsPerPixel = BitsForColors(largest + 1);
            colorCount = std::min(colorCount, 1 << bitsPerPixel);
        }
    }
    const TCodingMethod method = Document != nullptr ? Document->Coding : TCodingMethod::LZWCoding;
    std::unique_ptr<TGIFEncoder> encoder = CreateEncoder(method);
    if (pixels != nullptr || PixelBytes == 0) {
        encoder->Encode(stream, std::uint8_t(bitsPerPixel), Width, Height, IsInterlaced(), pixels, colorCount);
        return;
    }
    std::vector<std::uint8_t> row, fill;
    GuardAllocation([&] {
        row.resize(Width);
        fill.assign(Width, FillValue);
    });
    TGIFEncoder::TRowSource rows;
    rows.Row = [&](std::int32_t y) -> const std::uint8_t* {
        if (RowIsFill(y))
            return fill.data();
        CopyPixels(std::int64_t(y) * Width, Width, row.data());
        return row.data();
    };
    // The rows no data reached come last in the order the data had; written in that order, they
    // are the rest of the frame from the first of them on.
    if (DecodedInterlaced == IsInterlaced())
        rows.FillFrom = [this](std::int32_t y) { return RowIsFill(y); };
    rows.Fill = FillValue;
    encoder->Encode(stream, std::uint8_t(bitsPerPixel), Width, Height, IsInterlaced(), rows, colorCount);
}

int TGIFSubImage::LargestIndex() const
{
    std::array<std::uint64_t, 256> counts{};
    CountIndexes(counts);
    int largest = 0;
    for (int i = 0; i < 256; ++i)
        if (counts[std::size_t(i)] != 0)
            largest = i;
    return largest;
}

// The values of a frame's image data as they are decoded, in a buffer that grows with them: a
// first step of at most 64 KiB, then doubling, never beyond the frame. So reading costs in
// proportion to what the data decodes to, whatever size the frame declares.
class TFrameDecodeTarget : public TGIFDecodeTarget {
public:
    explicit TFrameDecodeTarget(TGIFSubImage& frame) : Frame(frame) {}

    std::uint8_t* Room(std::int64_t done, std::int64_t total, std::int64_t& room) override
    {
        if (done >= Capacity) {
            constexpr std::int64_t FirstStep = std::int64_t(1) << 16;
            const std::int64_t wanted = std::min(total, Capacity == 0 ? FirstStep : 2 * Capacity);
            Frame.ClaimPixelMemory(wanted - Capacity);
            auto* grown = static_cast<std::uint8_t*>(std::realloc(Frame.DecodedValues.get(), std::size_t(wanted)));
            if (grown == nullptr) {
                Frame.ReturnPixelMemory(wanted - Capacity);
                throw EOutOfMemory();
            }
            (void)Frame.DecodedValues.release();
            Frame.DecodedValues.reset(grown);
            Capacity = wanted;
        }
        room = Capacity - done;
        return Frame.DecodedValues.get() + done;
    }

    std::uint8_t* Origin() override { return Frame.DecodedValues.get(); }
    // Only the decoded count of the values is ever read; the fill value stands for the rest.
    bool RoomIsScratch() const override { return true; }

    void Finished(std::int64_t count) noexcept override
    {
        Frame.DecodedCount = count;
        if (count == Frame.PixelBytes && count > 0 && !Frame.DecodedInterlaced) {
            // Every pixel arrived in row order: the values are the pixels.
            Frame.PixelBuffer.store(Frame.DecodedValues.release(), std::memory_order_release);
            Frame.DecodedCount = 0;
        } else if (count == 0) {
            Frame.DecodedValues.reset();
            Frame.ReturnPixelMemory(Capacity);
        } else if (count < Capacity) {
            if (auto* shrunk =
                    static_cast<std::uint8_t*>(std::realloc(Frame.DecodedValues.get(), std::size_t(count)))) {
                (void)Frame.DecodedValues.release();
                Frame.DecodedValues.reset(shrunk);
                Frame.ReturnPixelMemory(Capacity - count);
            }
        }
    }

private:
    TGIFSubImage& Frame;
    std::int64_t Capacity = 0;
};

void TGIFSubImage::ReadImageData(TStream& stream)
{
    AllocatePixels();
    // Pixels the data does not reach show the transparent colour, or colour 0.
    FillValue = Transparent && Control != nullptr ? Control->TransparentIndex() : 0;
    DecodedInterlaced = IsInterlaced();
    TFrameDecodeTarget target(*this);
    TGIFDecoder::Decode(stream, PixelBytes, target, [this](const std::string& message) { ReportWarning(1, message); });
    // A complete interlaced frame costs no more than its data: its rows are put in order now.
    if (DecodedInterlaced && PixelBytes > 0 && DecodedCount == PixelBytes)
        MaterializedPixels();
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

bool TGIFSubImage::RenderedDithered() const
{
    auto lock = LockRendering();
    return CachedBitmap != nullptr && CachedBitmapDithered;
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
    const bool dither = Document != nullptr && Document->NeedsDithering();
    // A palette made for the other choice (the document's DrawFlags changed since) would show
    // the indexes in wrong colours.
    if (CachedPalette && CachedPaletteOrigin != TPaletteOrigin::Given &&
        CachedPaletteOrigin != PaletteOriginFor(dither))
        CachedPalette.reset();
    if (CachedPalette)
        return CachedPalette.get();
    if (dither) {
        CachedPalette = MakeCubePalette();
        CachedPaletteOrigin = TPaletteOrigin::ForDithering;
        return CachedPalette.get();
    }
    if (ColorTable->EntryCount() == 0)
        return Document != nullptr ? Document->Palette() : nullptr;
    CachedPalette = ColorTable->MakePalette();
    CachedPaletteOrigin = TPaletteOrigin::ForPlainDrawing;
    return CachedPalette.get();
}

void TGIFSubImage::SetFramePalette(TPaletteHandle palette)
{
    {
        auto lock = LockRendering();
        if (palette == nullptr && CachedPalette == nullptr)
            return;
        CachedPalette = std::move(palette);
        CachedPaletteOrigin = TPaletteOrigin::Given;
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

} // namespace animora
