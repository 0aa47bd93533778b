/*
 * Keeps a picture as one block of rows padded to 32 bits, with an optional colour table, and
 * converts between formats by way of 32-bit ARGB rows. ReadRow unpacks a stored row and
 * WriteRowArgb packs one, finding palette indexes through a cache that has to be cleared when the
 * table is replaced. New pixel memory for sizes and formats comes from Reallocate, while loading
 * moves a finished picture in. Whole-picture operations announce themselves with Changed once the
 * members agree again; writing rows or single pixels directly does not.
 */
#include "platform/bitmap.h"

#include "platform/bmp.h"
#include "platform/bytes.h"
#include "platform/canvas.h"
#include "platform/clipboard.h"
#include "platform/errors.h"
#include "platform/scopeguard.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstring>

namespace animora {

namespace {

// Pixel memory beyond this many bytes is refused as out of memory before it is requested, so a
// silly size fails the same way everywhere instead of depending on the allocator.
constexpr std::uint64_t MaxPixelBytes = std::uint64_t(1) << 32;

bool IsPaletteFormat(TPixelFormat format)
{
    return format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit || format == TPixelFormat::pf8bit;
}

// Rows end on a 4-byte boundary: 3 pixels of 24 bits are 72 bits, rounded up to 96, so 12 bytes.
// The 64-bit arithmetic keeps a large width from overflowing before Reallocate can refuse it.
std::uint64_t RowBytes(int width, int bitsPerPixel)
{
    return ((std::uint64_t(width) * std::uint64_t(bitsPerPixel) + 31) & ~std::uint64_t(31)) / 8;
}

constexpr std::uint32_t Argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
}

constexpr std::uint32_t ArgbFromColor(TColor color)
{
    return Argb(255, GetRValue(color), GetGValue(color), GetBValue(color));
}

constexpr TColor ColorFromArgb(std::uint32_t argb)
{
    return RGBColor(std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb));
}

// Scales an n-bit channel value to 8 bits with rounding, so the largest value becomes 255.
constexpr std::uint8_t Scale(std::uint32_t value, std::uint32_t max)
{
    // Adding half of max rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. WriteRowArgb
    // cuts that back with 132 >> 3 = 16, so 15- and 16-bit values survive a read and a write
    // unchanged.
    return std::uint8_t((value * 255 + max / 2) / max);
}

// Pixels run from the high bits down: at 1 bit, x = 10 is in byte 1, shifted right by 7 - 2 = 5;
// at 4 bits, x = 5 is the low half of byte 2.
int IndexAt(const std::uint8_t* row, int x, int bits)
{
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
    }
}

// Mirrors IndexAt. Below 8 bits a byte is shared by several pixels, so it is changed with the
// neighbours' bits kept; an index too large for the depth loses its upper bits.
void SetIndexAt(std::uint8_t* row, int x, int bits, int index)
{
    switch (bits) {
    case 1: {
        std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
        if (index & 1)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= std::uint8_t(~bit);
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = std::uint8_t((row[x >> 1] & 0xF0) | (index & 0x0F));
        else
            row[x >> 1] = std::uint8_t((row[x >> 1] & 0x0F) | ((index & 0x0F) << 4));
        break;
    default: row[x] = std::uint8_t(index); break;
    }
}

// A stored index may exceed a short table, and the table may be missing; both read as opaque black
// instead of reaching outside Entries.
std::uint32_t PaletteArgb(const TPalette* palette, int index)
{
    if (palette == nullptr || index >= palette->EntryCount())
        return Argb(255, 0, 0, 0);
    const TPaletteEntry& e = palette->Entries[std::size_t(index)];
    return Argb(255, e.peRed, e.peGreen, e.peBlue);
}

void ReadRow(const std::uint8_t* row, int width, TPixelFormat format, const TPalette* palette, TAlphaFormat alpha,
             std::uint32_t* out)
{
    switch (format) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: {
        int bits = BitsPerPixelOf(format);
        for (int x = 0; x < width; ++x)
            out[x] = PaletteArgb(palette, IndexAt(row, x, bits));
        break;
    }
    case TPixelFormat::pf15bit:
        for (int x = 0; x < width; ++x) {
            std::uint32_t v = LoadLE16(row + 2 * x);
            out[x] = Argb(255, Scale((v >> 10) & 31, 31), Scale((v >> 5) & 31, 31), Scale(v & 31, 31));
        }
        break;
    case TPixelFormat::pf16bit:
        for (int x = 0; x < width; ++x) {
            std::uint32_t v = LoadLE16(row + 2 * x);
            out[x] = Argb(255, Scale((v >> 11) & 31, 31), Scale((v >> 5) & 63, 63), Scale(v & 31, 31));
        }
        break;
    case TPixelFormat::pf24bit:
        for (int x = 0; x < width; ++x)
            out[x] = Argb(255, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        break;
    // Both 32-bit formats store blue, green, red, alpha. The fourth byte counts only under
    // afDefined; otherwise it may be the 0 that WriteRowArgb stores, and is read as 255.
    default:
        for (int x = 0; x < width; ++x)
            out[x] = Argb(alpha == TAlphaFormat::afDefined ? row[4 * x + 3] : 255, row[4 * x + 2], row[4 * x + 1],
                          row[4 * x]);
        break;
    }
}

// The 16 standard colours that a 4-bit bitmap gets when no palette of its own fits: the
// halftone palette's first and last eight entries.
TPaletteHandle StandardPalette16()
{
    auto halftone = CreateHalftonePalette();
    std::vector<TPaletteEntry> entries(halftone->Entries.begin(), halftone->Entries.begin() + 8);
    entries.insert(entries.end(), halftone->Entries.end() - 8, halftone->Entries.end());
    return std::make_unique<TPalette>(std::move(entries));
}

TPaletteHandle BlackWhitePalette()
{
    return std::make_unique<TPalette>(std::vector<TPaletteEntry>{{0, 0, 0, 0}, {255, 255, 255, 0}});
}

TPaletteHandle DefaultTableFor(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return BlackWhitePalette();
    case TPixelFormat::pf4bit: return StandardPalette16();
    default: return CreateHalftonePalette();
    }
}

constexpr std::size_t NearestCacheSize = 4096;

} // namespace

// Storage size, not colour depth: pf15bit occupies 16 bits. pfCustom gives 0, which would lead to
// rows without bytes, so the constructor and SetPixelFormat reject it.
int BitsPerPixelOf(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfDevice: return 32;
    case TPixelFormat::pfCustom: return 0;
    }
    return 0;
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format)
{
    if (format == TPixelFormat::pfCustom)
        throw EInvalidGraphicOperation("Invalid pixel format");
    if (IsPaletteFormat(format))
        ColorTable = DefaultTableFor(format);
    Reallocate(width, height, format, false);
}

TBitmap::~TBitmap() = default;

// Prepares the new block completely before touching a member, so a refused size or failed
// allocation leaves the members as they were. Content is carried over only when the format stays
// the same, since rows are copied as raw bytes. It raises no Changed itself.
void TBitmap::Reallocate(int width, int height, TPixelFormat format, bool keepContent)
{
    if (width < 0 || height < 0)
        throw EInvalidGraphicOperation("Invalid bitmap size");
    std::uint64_t stride = RowBytes(width, BitsPerPixelOf(format));
    std::uint64_t total = stride * std::uint64_t(height);
    // The row is tested too, because a height of 0 makes the total 0 however wide the row is.
    if (stride > MaxPixelBytes || total > MaxPixelBytes)
        throw EOutOfMemory();
    std::vector<std::uint8_t> pixels = GuardAllocation([&] { return std::vector<std::uint8_t>(std::size_t(total)); });
    if (keepContent && format == Format && !Pixels.empty()) {
        int rows = std::min(height, PictureHeight);
        std::size_t bytes = std::size_t(std::min<std::uint64_t>(stride, std::uint64_t(Stride)));
        for (int y = 0; y < rows; ++y)
            std::memcpy(pixels.data() + std::size_t(y) * stride, Pixels.data() + std::size_t(y) * Stride, bytes);
        // A narrower picture must not keep the bits of the columns cut off in its last byte.
        if (width < PictureWidth && BitsPerPixelOf(format) < 8) {
            // For a 1-bit picture going from 10 columns to 3, columns 3 to 9 are cleared in the
            // padded row; a later widening would otherwise bring them back.
            int bits = BitsPerPixelOf(format);
            for (int y = 0; y < rows; ++y)
                for (int x = width; std::uint64_t(x) * bits < stride * 8 && x < PictureWidth; ++x)
                    SetIndexAt(pixels.data() + std::size_t(y) * stride, x, bits, 0);
        }
    }
    Pixels = std::move(pixels);
    Stride = int(stride);
    PictureWidth = width;
    PictureHeight = height;
    Format = format;
}

// Moves pixels and table out of other, which is then ready for disposal. The transparency settings
// and canvas of this bitmap stay, and callers raise Changed once the picture is in.
void TBitmap::TakePicture(TBitmap& other)
{
    Pixels = std::move(other.Pixels);
    Stride = other.Stride;
    PictureWidth = other.PictureWidth;
    PictureHeight = other.PictureHeight;
    Format = other.Format;
    Alpha = other.Alpha;
    ColorTable = std::move(other.ColorTable);
    ResetNearestCache();
}

void TBitmap::SetWidth(int value)
{
    SetSize(value, PictureHeight);
}

void TBitmap::SetHeight(int value)
{
    SetSize(PictureWidth, value);
}

void TBitmap::SetSize(int width, int height)
{
    if (width == PictureWidth && height == PictureHeight)
        return;
    // Assign(nullptr) keeps a palette format but drops its table; without a fresh one every index
    // would read as black and NearestIndex would return 0.
    if (IsPaletteFormat(Format) && !ColorTable)
        ColorTable = DefaultTableFor(Format);
    Reallocate(width, height, Format, true);
    Changed(this);
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == TPixelFormat::pfCustom)
        throw EInvalidGraphicOperation("Invalid pixel format");
    if (format == Format)
        return;
    if ((format == TPixelFormat::pf32bit && Format == TPixelFormat::pfDevice) ||
        (format == TPixelFormat::pfDevice && Format == TPixelFormat::pf32bit)) {
        // The device format is stored as 32-bit pixels: only the name changes.
        Format = format;
        // pfDevice carries no alpha, so a later switch back to pf32bit by name alone must not
        // revive the fourth bytes as alpha.
        if (format == TPixelFormat::pfDevice)
            Alpha = TAlphaFormat::afIgnored;
        Changed(this);
        return;
    }
    const TPixelFormat old = Format;
    const int oldStride = Stride;
    // From here Pixels is empty and the old rows live in oldPixels; the helpers read from there
    // after Reallocate has built the new block, so both exist at once.
    std::vector<std::uint8_t> oldPixels = std::move(Pixels);
    // Going from 1 to 4 or 8 bits, or from 4 to 8, needs no colour matching. Other changes that
    // get here, narrower palettes included, pass through ARGB.
    if (IsPaletteFormat(format) && IsPaletteFormat(old) && BitsPerPixelOf(format) > BitsPerPixelOf(old))
        WidenIndexes(format, old, oldPixels, oldStride);
    else
        ConvertThroughColors(format, old, oldPixels, oldStride);
    Changed(this);
}

// The caller has moved the pixels out already, so a failing Reallocate must hand them back; size
// and table need no restoring because neither changes before it succeeds.
void TBitmap::ReallocateOrRestore(TPixelFormat format, TPixelFormat old, std::vector<std::uint8_t>& oldPixels,
                                  int oldStride)
{
    TOnFailure restore([&] {
        Pixels = std::move(oldPixels);
        Format = old;
        Stride = oldStride;
    });
    Reallocate(PictureWidth, PictureHeight, format, false);
}

void TBitmap::WidenIndexes(TPixelFormat format, TPixelFormat old, std::vector<std::uint8_t>& oldPixels, int oldStride)
{
    // A wider palette format holds every index of the narrower one: keep indexes and table.
    const int oldBits = BitsPerPixelOf(old);
    const int newBits = BitsPerPixelOf(format);
    ReallocateOrRestore(format, old, oldPixels, oldStride);
    for (int y = 0; y < PictureHeight; ++y) {
        const std::uint8_t* src = oldPixels.data() + std::size_t(y) * oldStride;
        std::uint8_t* dst = Pixels.data() + std::size_t(y) * Stride;
        for (int x = 0; x < PictureWidth; ++x)
            SetIndexAt(dst, x, newBits, IndexAt(src, x, oldBits));
    }
}

// The table a conversion into `format` writes with: black and white for 1 bit, the present
// table when it fits into the new depth, else the default table of the depth; none for
// true-colour formats.
TPaletteHandle TBitmap::TableForConversion(TPixelFormat format) const
{
    if (format == TPixelFormat::pf1bit)
        return BlackWhitePalette();
    if (!IsPaletteFormat(format))
        return nullptr;
    // A 16-entry table on an 8-bit picture is kept when going to 4 bits, as 1 << 4 is 16; one with
    // 256 entries gives way to the 16 standard colours. The copy leaves ColorTable in place until
    // the new pixels exist.
    if (ColorTable && ColorTable->EntryCount() > 0 && ColorTable->EntryCount() <= (1 << BitsPerPixelOf(format)))
        return CopyPalette(*ColorTable);
    return DefaultTableFor(format);
}

namespace {
// Black and white by brightness rather than by distance, so mid grays split evenly.
void ToBlackAndWhite(std::uint32_t* row, int width)
{
    for (int x = 0; x < width; ++x) {
        std::uint32_t c = row[x];
        // The weights add up to 1000, so a gray keeps its own value: 127 becomes black and 128
        // white, while pure red gives 76 and turns black. The row then holds only the two colours
        // of the black and white table.
        int luma = (int((c >> 16) & 255) * 299 + int((c >> 8) & 255) * 587 + int(c & 255) * 114) / 1000;
        row[x] = luma >= 128 ? Argb(255, 255, 255, 255) : Argb(255, 0, 0, 0);
    }
}
} // namespace

void TBitmap::ConvertThroughColors(TPixelFormat format, TPixelFormat old, std::vector<std::uint8_t>& oldPixels,
                                   int oldStride)
{
    // Read the old rows first (with the old table), then choose the new table, then write.
    TPaletteHandle oldTable = IsPaletteFormat(old) ? CopyPalette(ColorTable ? *ColorTable : TPalette()) : nullptr;
    TPaletteHandle newTable = TableForConversion(format);
    const TAlphaFormat oldAlpha = Alpha;
    ReallocateOrRestore(format, old, oldPixels, oldStride);
    std::vector<std::uint32_t> row(std::size_t(PictureWidth) + 1);
    // The old picture's reading needs its own table; the writing uses the new one.
    TPaletteHandle keepTable = std::move(ColorTable);
    // A palette target takes the new table. Leaving a palette format drops the old one, while a
    // change between true-colour formats keeps a table that was set there.
    ColorTable =
        IsPaletteFormat(format) ? std::move(newTable) : (IsPaletteFormat(old) ? nullptr : std::move(keepTable));
    // WriteRowArgb would otherwise take indexes that were found in the previous table.
    ResetNearestCache();
    if (format != TPixelFormat::pf32bit && format != TPixelFormat::pfDevice)
        Alpha = TAlphaFormat::afIgnored;
    for (int y = 0; y < PictureHeight; ++y) {
        ReadRow(oldPixels.data() + std::size_t(y) * oldStride, PictureWidth, old, oldTable.get(), oldAlpha, row.data());
        if (format == TPixelFormat::pf1bit)
            ToBlackAndWhite(row.data(), PictureWidth);
        WriteRowArgb(y, row.data());
    }
}

TBitmapHandleType TBitmap::HandleType() const
{
    return Format == TPixelFormat::pfDevice ? TBitmapHandleType::bmDDB : TBitmapHandleType::bmDIB;
}

void TBitmap::SetHandleType(TBitmapHandleType type)
{
    if (type == HandleType())
        return;
    if (type == TBitmapHandleType::bmDDB)
        SetPixelFormat(TPixelFormat::pfDevice);
    else {
        // The device format is stored as 32-bit pixels, so becoming a DIB changes only the name.
        Format = TPixelFormat::pf32bit;
        Changed(this);
    }
}

void TBitmap::SetPalette(const TPalette* palette)
{
    SetPalette(palette ? CopyPalette(*palette) : nullptr);
}

void TBitmap::SetPalette(TPaletteHandle palette)
{
    // A table may not have more entries than the depth can index: 256 entries on a 4-bit picture
    // are cut to 16. Stored indexes are left as they are, so the same pixels may show new colours.
    if (palette && IsPaletteFormat(Format) && palette->EntryCount() > (1 << BitsPerPixel()))
        palette->Entries.resize(std::size_t(1) << BitsPerPixel());
    ColorTable = std::move(palette);
    ResetNearestCache();
    Changed(this);
}

// The pointer lies in Pixels and is good only until the next change of size, format or picture.
// Writing through it raises no Changed. Row 0 starts the block.
void* TBitmap::ScanLine(int row)
{
    if (row < 0 || row >= PictureHeight)
        throw EInvalidGraphicOperation("Scan line index out of range");
    return Pixels.data() + std::size_t(row) * std::size_t(Stride);
}

const void* TBitmap::ScanLine(int row) const
{
    if (row < 0 || row >= PictureHeight)
        throw EInvalidGraphicOperation("Scan line index out of range");
    return Pixels.data() + std::size_t(row) * std::size_t(Stride);
}

void TBitmap::Assign(const TPersistent* source)
{
    if (source == this)
        return;
    if (source == nullptr) {
        Pixels.clear();
        Stride = 0;
        PictureWidth = PictureHeight = 0;
        ColorTable.reset();
        ResetNearestCache();
        Changed(this);
        return;
    }
    if (auto bitmap = dynamic_cast<const TBitmap*>(source)) {
        std::vector<std::uint8_t> pixels = GuardAllocation([&] { return bitmap->Pixels; });
        Pixels = std::move(pixels);
        Stride = bitmap->Stride;
        PictureWidth = bitmap->PictureWidth;
        PictureHeight = bitmap->PictureHeight;
        Format = bitmap->Format;
        Alpha = bitmap->Alpha;
        ColorTable = bitmap->ColorTable ? CopyPalette(*bitmap->ColorTable) : nullptr;
        TransMode = bitmap->TransMode;
        FixedTransparentColor = bitmap->FixedTransparentColor;
        ResetNearestCache();
        if (Transparent() != bitmap->Transparent())
            SetTransparent(bitmap->Transparent());
        Changed(this);
        return;
    }
    if (auto graphic = dynamic_cast<const TGraphic*>(source)) {
        // A picture that knows how to become a bitmap hands itself over through its AssignTo
        // (a JPEG picture gives its decoded 24-bit picture).
        try {
            // EConvertError is taken to mean that the source offers no conversion of its own, so
            // the drawing below takes over; other exceptions pass to the caller.
            TGraphic::Assign(source);
            return;
        } catch (const EConvertError&) {
        }
        // Any other picture draws itself onto a fresh device-format bitmap of its size.
        auto& drawable = const_cast<TGraphic&>(*graphic);
        ColorTable.reset();
        Alpha = TAlphaFormat::afIgnored;
        Reallocate(graphic->Width(), graphic->Height(), TPixelFormat::pfDevice, false);
        ResetNearestCache();
        if (!Empty())
            drawable.Draw(Canvas(), TRect{0, 0, PictureWidth, PictureHeight});
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TBitmap::SetTransparentMode(TTransparentMode mode)
{
    if (mode == TransMode)
        return;
    TransMode = mode;
    // Going back to automatic forgets the fixed colour; returning to tmFixed later yields clNone
    // until a colour is set, and Mask then marks no pixel.
    if (mode == TTransparentMode::tmAuto)
        FixedTransparentColor = clNone;
    Changed(this);
}

TColor TBitmap::TransparentColor() const
{
    if (TransMode == TTransparentMode::tmFixed)
        return FixedTransparentColor;
    // Automatic mode takes the pixel at the left of the last row. In an empty picture that
    // position is out of range, so PixelColor answers clNone.
    return PixelColor(0, PictureHeight - 1);
}

void TBitmap::SetTransparentColor(TColor color)
{
    if (color == clNone) {
        SetTransparentMode(TTransparentMode::tmAuto);
        return;
    }
    // Set directly rather than through SetTransparentMode, which returns early when the mode is
    // already fixed and would raise no Changed for a new colour.
    FixedTransparentColor = color;
    TransMode = TTransparentMode::tmFixed;
    Changed(this);
}

std::unique_ptr<TBitmap> TBitmap::Mask() const
{
    auto mask = std::make_unique<TBitmap>(PictureWidth, PictureHeight, TPixelFormat::pf1bit);
    TColor transparent = TransparentColor();
    if (transparent == clNone)
        return mask;
    // Both sides are cut to 24 bits, so alpha does not affect the match. Palette pictures are
    // compared by colour, so two entries of equal colour both count as transparent.
    std::uint32_t key = ArgbFromColor(transparent) & 0xFFFFFF;
    std::vector<std::uint32_t> row(std::size_t(PictureWidth) + 1);
    for (int y = 0; y < PictureHeight; ++y) {
        ReadRowArgb(y, row.data());
        auto* bits = static_cast<std::uint8_t*>(mask->ScanLine(y));
        for (int x = 0; x < PictureWidth; ++x)
            if ((row[std::size_t(x)] & 0xFFFFFF) == key)
                SetIndexAt(bits, x, 1, 1);
    }
    return mask;
}

TCanvas& TBitmap::Canvas()
{
    if (!OwnCanvas)
        OwnCanvas = std::make_unique<TCanvas>(*this);
    return *OwnCanvas;
}

void TBitmap::LoadFromStream(TStream& stream)
{
    // Read into a separate bitmap first, so a stream that fails to load leaves the current picture
    // untouched.
    std::unique_ptr<TBitmap> loaded = ReadBmp(stream);
    TakePicture(*loaded);
    Changed(this);
}

void TBitmap::SaveToStream(TStream& stream)
{
    WriteBmp(stream, *this);
}

void TBitmap::LoadFromDIB(const void* info, std::size_t infoSize, const void* bits, std::size_t bitsSize)
{
    std::unique_ptr<TBitmap> loaded =
        ReadDib(static_cast<const std::uint8_t*>(info), infoSize, static_cast<const std::uint8_t*>(bits), bitsSize);
    TakePicture(*loaded);
    Changed(this);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect)
{
    canvas.StretchDraw(rect, *this);
}

void TBitmap::ReadRowArgb(int row, std::uint32_t* out) const
{
    ReadRow(static_cast<const std::uint8_t*>(ScanLine(row)), PictureWidth, Format, ColorTable.get(), Alpha, out);
}

void TBitmap::ResetNearestCache() const
{
    NearestCache.clear();
}

// Repeats of a colour are answered from NearestCache, which this const method also fills. Alpha
// plays no part in the choice.
int TBitmap::NearestIndex(std::uint32_t argb) const
{
    if (!ColorTable || ColorTable->EntryCount() == 0)
        return 0;
    std::uint32_t rgb = argb & 0xFFFFFF;
    if (NearestCache.empty())
        NearestCache.assign(NearestCacheSize, 0);
    // The product wraps at 32 bits and the shift leaves its top 12, which are 0 to 4095 and so fit
    // the 4096 slots. Two colours that share a slot just replace each other, as the stored rgb is
    // compared on reading.
    std::size_t slot = ((rgb * 2654435761u) >> 20) % NearestCacheSize;
    // The top bit tells a filled slot from an untouched zero; without it, black would match an
    // empty slot and get index 0. Blue 0x0000FF at index 5 is stored with 0x050000FF in the low
    // half.
    std::uint64_t entry = NearestCache[slot];
    // A slot holds (1 << 63) | (index << 24) | rgb once it has been filled.
    if ((entry >> 63) != 0 && std::uint32_t(entry & 0xFFFFFF) == rgb)
        return int((entry >> 24) & 0xFFFF);
    int index = ColorTable->NearestIndex(ColorFromArgb(rgb));
    NearestCache[slot] = (std::uint64_t(1) << 63) | (std::uint64_t(index) << 24) | rgb;
    return index;
}

void TBitmap::WriteRowArgb(int row, const std::uint32_t* in)
{
    auto* dst = static_cast<std::uint8_t*>(ScanLine(row));
    int width = PictureWidth;
    switch (Format) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: {
        int bits = BitsPerPixel();
        for (int x = 0; x < width; ++x)
            SetIndexAt(dst, x, bits, NearestIndex(in[x]));
        break;
    }
    case TPixelFormat::pf15bit:
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = in[x];
            std::uint32_t v = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
            StoreLE16(dst + 2 * x, std::uint16_t(v));
        }
        break;
    case TPixelFormat::pf16bit:
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = in[x];
            std::uint32_t v = (((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31);
            StoreLE16(dst + 2 * x, std::uint16_t(v));
        }
        break;
    case TPixelFormat::pf24bit:
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = in[x];
            dst[3 * x] = std::uint8_t(c);
            dst[3 * x + 1] = std::uint8_t(c >> 8);
            dst[3 * x + 2] = std::uint8_t(c >> 16);
        }
        break;
    default:
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = in[x];
            dst[4 * x] = std::uint8_t(c);
            dst[4 * x + 1] = std::uint8_t(c >> 8);
            dst[4 * x + 2] = std::uint8_t(c >> 16);
            dst[4 * x + 3] = Alpha == TAlphaFormat::afDefined ? std::uint8_t(c >> 24) : 0;
        }
        break;
    }
}

TColor TBitmap::PixelColor(int x, int y) const
{
    if (x < 0 || y < 0 || x >= PictureWidth || y >= PictureHeight)
        return clNone;
    const auto* row = static_cast<const std::uint8_t*>(ScanLine(y));
    std::uint32_t argb;
    // Reading one pixel through the row reader keeps one definition of every format.
    int bits = BitsPerPixel();
    // Pixels below 8 bits need not start on a byte, so palette formats use IndexAt; for the others
    // the pointer moves by whole bytes, 3 * x at 24 bits, and ReadRow reads one pixel.
    if (IsPaletteFormat(Format))
        argb = PaletteArgb(ColorTable.get(), IndexAt(row, x, bits));
    else
        ReadRow(row + std::size_t(x) * std::size_t(bits / 8), 1, Format, nullptr, Alpha, &argb);
    return ColorFromArgb(argb);
}

// A position outside the picture is ignored. The packing matches WriteRowArgb format by format,
// and the two must stay alike or a pixel set here would differ from one written by row.
void TBitmap::SetPixelColor(int x, int y, TColor color)
{
    if (x < 0 || y < 0 || x >= PictureWidth || y >= PictureHeight)
        return;
    auto* row = static_cast<std::uint8_t*>(ScanLine(y));
    std::uint32_t argb = ArgbFromColor(color);
    int bits = BitsPerPixel();
    if (IsPaletteFormat(Format)) {
        SetIndexAt(row, x, bits, NearestIndex(argb));
        return;
    }
    // Write through a one-pixel row view of the same format.
    std::uint8_t* at = row + std::size_t(x) * std::size_t(bits / 8);
    std::uint32_t c = argb;
    switch (Format) {
    case TPixelFormat::pf15bit: {
        std::uint32_t v = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
        StoreLE16(at, std::uint16_t(v));
        break;
    }
    case TPixelFormat::pf16bit: {
        std::uint32_t v = (((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31);
        StoreLE16(at, std::uint16_t(v));
        break;
    }
    case TPixelFormat::pf24bit:
        at[0] = std::uint8_t(c);
        at[1] = std::uint8_t(c >> 8);
        at[2] = std::uint8_t(c >> 16);
        break;
    default:
        at[0] = std::uint8_t(c);
        at[1] = std::uint8_t(c >> 8);
        at[2] = std::uint8_t(c >> 16);
        // A TColor brings no alpha here, so the pixel becomes fully opaque.
        at[3] = Alpha == TAlphaFormat::afDefined ? 255 : 0;
        break;
    }
}

// The block holds a complete BMP stream rather than a bitmap handle, and LoadFromClipboardFormat
// expects the same under CF_BITMAP. Block and palette copy pass to the caller.
void TBitmap::SaveToClipboardFormat(std::uint32_t& format, TGlobalMemory*& data, TPaletteHandle& palette)
{
    TMemoryStream stream;
    SaveToStream(stream);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::size_t(stream.Size()));
    if (block == nullptr)
        throw EOutOfMemory();
    std::memcpy(GlobalLock(block), stream.Memory(), std::size_t(stream.Size()));
    GlobalUnlock(block);
    format = CF_BITMAP;
    data = block;
    palette = ColorTable ? CopyPalette(*ColorTable) : nullptr;
}

void TBitmap::LoadFromClipboardFormat(std::uint32_t format, TGlobalMemory* data, const TPalette* /*palette*/)
{
    // The stored picture carries its own colour table, so the palette that may come with it
    // adds nothing.
    if (format != CF_BITMAP || data == nullptr)
        throw EInvalidGraphic("Unsupported clipboard format");
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(data));
    // The bytes are copied for the stream, so the block can be unlocked before parsing. The block
    // is not freed here, and a failing read leaves the picture as it was.
    TMemoryStream stream(std::vector<std::uint8_t>(bytes, bytes + GlobalSize(data)));
    GlobalUnlock(data);
    LoadFromStream(stream);
}

} // namespace animora
