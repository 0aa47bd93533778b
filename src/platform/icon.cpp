#include "platform/icon.h"

#include "platform/bitmap.h"
#include "platform/bmp.h"
#include "platform/bytes.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace animora {

namespace {

const char* const InvalidIcon = "Icon image is not valid";

// The bytes of an .ico file. Every read is checked against the bytes present: the file comes
// from outside and may claim anything.
class IconBytes {
public:
    IconBytes(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}

    bool Has(std::uint64_t offset, std::uint64_t count) const { return offset <= Size && count <= Size - offset; }
    std::uint32_t U16(std::uint64_t offset) const
    {
        Check(offset, 2);
        return LoadLE16(Data + offset);
    }
    std::uint32_t U32(std::uint64_t offset) const
    {
        Check(offset, 4);
        return LoadLE32(Data + offset);
    }
    std::int32_t S32(std::uint64_t offset) const { return std::int32_t(U32(offset)); }
    const std::uint8_t* At(std::uint64_t offset) const { return Data + offset; }

private:
    void Check(std::uint64_t offset, std::uint64_t count) const
    {
        if (!Has(offset, count))
            throw EInvalidGraphic(InvalidIcon);
    }

    const std::uint8_t* Data;
    std::size_t Size;
};

// One image of the file that is stored as a bitmap, with the facts its info header gives.
struct IconEntry {
    std::uint64_t Offset = 0; // of the info header
    std::uint64_t Length = 0; // bytes of the image in the file
    int Width = 0;
    int Height = 0; // half the header's height: the colour rows, then the mask rows
    int BitCount = 0;
    std::uint64_t InfoLength = 0; // info header, bit fields and colour table
    std::uint64_t ColorBytes = 0;
    std::uint64_t MaskBytes = 0;
};

// The largest icon side we read. The format's directory cannot say more than 256; larger info
// headers only come from damaged or hostile files.
constexpr int MaxIconSide = 1024;

std::uint64_t RowBytes(int width, int bitCount)
{
    return (std::uint64_t(width) * std::uint64_t(bitCount) + 31) / 32 * 4;
}

// Checks the info header of the image at `offset` (`length` bytes) and returns what it says, or
// nothing when the image is not a bitmap we can read.
std::optional<IconEntry> ReadEntry(const IconBytes& bytes, std::uint64_t offset, std::uint64_t length)
{
    IconEntry entry;
    entry.Offset = offset;
    entry.Length = length;
    if (length < 40 || !bytes.Has(offset, length))
        return std::nullopt;
    std::uint32_t headerSize = bytes.U32(offset);
    std::int32_t width = bytes.S32(offset + 4);
    std::int32_t doubleHeight = bytes.S32(offset + 8);
    std::uint32_t planes = bytes.U16(offset + 12);
    std::uint32_t bitCount = bytes.U16(offset + 14);
    std::uint32_t compression = bytes.U32(offset + 16);
    std::uint32_t colorsUsed = bytes.U32(offset + 32);
    if (headerSize < 40 || headerSize > length || planes != 1 || compression != 0)
        return std::nullopt;
    if (width <= 0 || width > MaxIconSide || doubleHeight <= 0 || doubleHeight % 2 != 0 ||
        doubleHeight / 2 > MaxIconSide)
        return std::nullopt;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return std::nullopt;
    std::uint64_t colors = 0;
    if (bitCount <= 8)
        colors = colorsUsed != 0 && colorsUsed < (1u << bitCount) ? colorsUsed : (1u << bitCount);
    entry.Width = width;
    entry.Height = doubleHeight / 2;
    entry.BitCount = int(bitCount);
    entry.InfoLength = headerSize + colors * 4;
    entry.ColorBytes = RowBytes(entry.Width, entry.BitCount) * std::uint64_t(entry.Height);
    entry.MaskBytes = RowBytes(entry.Width, 1) * std::uint64_t(entry.Height);
    if (entry.InfoLength + entry.ColorBytes + entry.MaskBytes > length)
        return std::nullopt;
    return entry;
}

struct DecodedIcon {
    std::unique_ptr<TBitmap> Image;
    std::unique_ptr<TBitmap> Mask;
};

std::unique_ptr<TBitmap> NewMask(int width, int height)
{
    auto mask = std::make_unique<TBitmap>(width, height, TPixelFormat::pf1bit);
    TPalette blackWhite({TPaletteEntry{0, 0, 0, 0}, TPaletteEntry{255, 255, 255, 0}});
    mask->SetPalette(&blackWhite);
    return mask;
}

DecodedIcon DecodeEntry(const IconBytes& bytes, const IconEntry& entry)
{
    const std::uint8_t* colorRows = bytes.At(entry.Offset + entry.InfoLength);
    const std::uint64_t colorRow = RowBytes(entry.Width, entry.BitCount);
    DecodedIcon icon;
    if (entry.BitCount == 32) {
        // The fourth byte of an icon's 32-bit pixel is alpha, which the bitmap reader would drop
        // for a plain 32-bit bitmap; the rows are simple enough to copy here.
        icon.Image = std::make_unique<TBitmap>(entry.Width, entry.Height, TPixelFormat::pf32bit);
        bool anyAlpha = false;
        for (int y = 0; y < entry.Height; ++y) {
            auto* row = static_cast<std::uint8_t*>(icon.Image->ScanLine(y));
            const std::uint8_t* source = colorRows + std::uint64_t(entry.Height - 1 - y) * colorRow;
            std::memcpy(row, source, std::size_t(entry.Width) * 4);
            for (int x = 0; x < entry.Width; ++x)
                anyAlpha = anyAlpha || row[x * 4 + 3] != 0;
        }
        icon.Image->SetAlphaFormat(anyAlpha ? TAlphaFormat::afDefined : TAlphaFormat::afIgnored);
    } else {
        // The info header describes colour rows and mask rows together (twice the height); the
        // colour image alone is a bitmap of half that height.
        std::vector<std::uint8_t> info(bytes.At(entry.Offset), bytes.At(entry.Offset) + entry.InfoLength);
        const std::int32_t height = entry.Height;
        std::memcpy(info.data() + 8, &height, 4);
        std::memset(info.data() + 20, 0, 4); // the image size, which covered the mask too
        icon.Image = ReadDib(info.data(), info.size(), colorRows, entry.ColorBytes);
        if (icon.Image->Width() != entry.Width || icon.Image->Height() != entry.Height)
            throw EInvalidGraphic(InvalidIcon);
    }

    // The mask rows follow the colour rows, bottom-up like them, one bit per pixel.
    icon.Mask = NewMask(entry.Width, entry.Height);
    const std::uint64_t maskRow = RowBytes(entry.Width, 1);
    const std::uint8_t* maskRows = colorRows + entry.ColorBytes;
    const std::size_t usedBytes = std::size_t((entry.Width + 7) / 8);
    for (int y = 0; y < entry.Height; ++y) {
        auto* row = static_cast<std::uint8_t*>(icon.Mask->ScanLine(y));
        std::memcpy(row, maskRows + std::uint64_t(entry.Height - 1 - y) * maskRow, usedBytes);
        // Bits beyond the width are padding: keep them clear.
        if (entry.Width % 8 != 0)
            row[usedBytes - 1] &= std::uint8_t(0xFF << (8 - entry.Width % 8));
    }
    return icon;
}

DecodedIcon ReadIcon(const std::uint8_t* data, std::size_t size)
{
    IconBytes bytes(data, size);
    if (size < 6 || bytes.U16(0) != 0 || bytes.U16(2) != 1 || bytes.U16(4) == 0)
        throw EInvalidGraphic(InvalidIcon);
    const std::uint32_t count = bytes.U16(4);
    if (!bytes.Has(6, std::uint64_t(count) * 16))
        throw EInvalidGraphic(InvalidIcon);

    std::optional<IconEntry> best;
    bool sawPng = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t dir = 6 + std::uint64_t(i) * 16;
        const std::uint64_t length = bytes.U32(dir + 8);
        const std::uint64_t offset = bytes.U32(dir + 12);
        if (bytes.Has(offset, 8) && std::memcmp(bytes.At(offset), "\x89PNG\r\n\x1A\n", 8) == 0) {
            sawPng = true;
            continue;
        }
        std::optional<IconEntry> entry = ReadEntry(bytes, offset, length);
        if (!entry)
            continue;
        auto area = [](const IconEntry& e) { return std::int64_t(e.Width) * e.Height; };
        if (!best || area(*entry) > area(*best) || (area(*entry) == area(*best) && entry->BitCount > best->BitCount))
            best = entry;
    }
    if (!best)
        throw EInvalidGraphic(sawPng ? "Icon images stored as PNG are not supported" : InvalidIcon);
    try {
        return DecodeEntry(bytes, *best);
    } catch (const EInvalidGraphic&) {
        // The bitmap reader names what it disliked in bitmap terms; for the user it is the icon.
        throw EInvalidGraphic(InvalidIcon);
    }
}

} // namespace

TIcon::TIcon() : ColorImage(std::make_unique<TBitmap>()), MaskImage(std::make_unique<TBitmap>()) {}

TIcon::~TIcon() = default;
TIcon::TIcon(TIcon&&) noexcept = default;
TIcon& TIcon::operator=(TIcon&&) noexcept = default;

bool TIcon::Empty() const
{
    return ColorImage->Empty();
}
int TIcon::Width() const
{
    return ColorImage->Width();
}
int TIcon::Height() const
{
    return ColorImage->Height();
}

void TIcon::SetWidth(int)
{
    throw EInvalidGraphicOperation("Cannot change the size of an icon");
}

void TIcon::SetHeight(int)
{
    throw EInvalidGraphicOperation("Cannot change the size of an icon");
}

void TIcon::LoadFromStream(TStream& stream)
{
    const std::int64_t start = stream.Position();
    try {
        std::vector<std::uint8_t> bytes = stream.ReadToEnd();
        DecodedIcon icon = GuardAllocation([&] { return ReadIcon(bytes.data(), bytes.size()); });
        ColorImage = std::move(icon.Image);
        MaskImage = std::move(icon.Mask);
    } catch (...) {
        stream.SetPosition(start);
        throw;
    }
    Changed(this);
}

void TIcon::SaveToStream(TStream& stream)
{
    if (Empty())
        return;
    // The image is written in its own format when an icon can hold it, otherwise as 24 bits.
    TBitmap converted;
    const TBitmap* image = ColorImage.get();
    int bitCount = image->BitsPerPixel();
    switch (image->PixelFormat()) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit:
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf32bit: break;
    default:
        converted.Assign(image);
        converted.SetPixelFormat(TPixelFormat::pf24bit);
        image = &converted;
        bitCount = 24;
        break;
    }
    const int width = image->Width();
    const int height = image->Height();
    const std::uint32_t colors = bitCount <= 8 ? 1u << bitCount : 0;
    const std::uint64_t colorRow = RowBytes(width, bitCount);
    const std::uint64_t maskRow = RowBytes(width, 1);
    const std::uint64_t imageLength = 40 + colors * 4 + (colorRow + maskRow) * std::uint64_t(height);

    std::vector<std::uint8_t> out;
    GuardAllocation([&] { out.reserve(std::size_t(22 + imageLength)); });
    AppendLE16(out, 0);                                    // reserved
    AppendLE16(out, 1);                                    // type: icon
    AppendLE16(out, 1);                                    // one image
    out.push_back(std::uint8_t(width >= 256 ? 0 : width)); // 0 stands for 256
    out.push_back(std::uint8_t(height >= 256 ? 0 : height));
    out.push_back(std::uint8_t(colors < 256 ? colors : 0)); // colour count, 0 for 256 or more
    out.push_back(0);                                       // reserved
    AppendLE16(out, 1);                                     // planes
    AppendLE16(out, std::uint16_t(bitCount));
    AppendLE32(out, std::uint32_t(imageLength));
    AppendLE32(out, 22); // the image follows the directory
    // Info header: the height covers the colour rows and the mask rows.
    AppendLE32(out, 40);
    AppendLE32(out, std::uint32_t(width));
    AppendLE32(out, std::uint32_t(height * 2));
    AppendLE16(out, 1); // planes
    AppendLE16(out, std::uint16_t(bitCount));
    AppendLE32(out, 0); // no compression
    AppendLE32(out, std::uint32_t((colorRow + maskRow) * std::uint64_t(height)));
    AppendLE32(out, 0);
    AppendLE32(out, 0);
    AppendLE32(out, 0); // colours used: all the bit count allows
    AppendLE32(out, 0);
    const TPalette* palette = image->Palette();
    for (std::uint32_t i = 0; i < colors; ++i) {
        TPaletteEntry entry = palette && int(i) < palette->EntryCount() ? palette->Entries[i] : TPaletteEntry{};
        out.insert(out.end(), {entry.peBlue, entry.peGreen, entry.peRed, 0});
    }
    // Bitmap rows are stored bottom-up in exactly the padded layout of our scan lines.
    for (int y = height - 1; y >= 0; --y) {
        auto* row = static_cast<const std::uint8_t*>(image->ScanLine(y));
        out.insert(out.end(), row, row + colorRow);
    }
    for (int y = height - 1; y >= 0; --y) {
        auto* row = static_cast<const std::uint8_t*>(MaskImage->ScanLine(y));
        out.insert(out.end(), row, row + maskRow);
    }
    stream.WriteBuffer(out.data(), std::int64_t(out.size()));
}

void TIcon::SetImage(const TBitmap& image, const TBitmap& mask)
{
    if (image.Width() != mask.Width() || image.Height() != mask.Height())
        throw EInvalidGraphicOperation("Icon mask size does not match the image");
    auto newImage = std::make_unique<TBitmap>();
    newImage->Assign(&image);
    auto newMask = NewMask(image.Width(), image.Height());
    std::vector<std::uint32_t> colors(std::size_t(std::max(image.Width(), 0)));
    for (int y = 0; y < image.Height(); ++y) {
        mask.ReadRowArgb(y, colors.data());
        auto* row = static_cast<std::uint8_t*>(newMask->ScanLine(y));
        for (int x = 0; x < image.Width(); ++x)
            if ((colors[std::size_t(x)] & 0xFFFFFF) != 0)
                row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
    }
    ColorImage = std::move(newImage);
    MaskImage = std::move(newMask);
    Changed(this);
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect)
{
    if (Empty())
        return;
    TBitmap* image = ColorImage.get();
    TBitmap* mask = MaskImage.get();
    TBitmap alphaImage;
    std::unique_ptr<TBitmap> alphaMask;
    if (image->PixelFormat() == TPixelFormat::pf32bit && image->AlphaFormat() == TAlphaFormat::afDefined) {
        // Alpha decides instead of the AND mask: nearly transparent pixels are left out and
        // made black, so that the XOR step leaves the canvas there as it was.
        alphaImage.Assign(image);
        alphaMask = NewMask(Width(), Height());
        for (int y = 0; y < Height(); ++y) {
            auto* pixels = static_cast<std::uint8_t*>(alphaImage.ScanLine(y));
            auto* bits = static_cast<std::uint8_t*>(alphaMask->ScanLine(y));
            for (int x = 0; x < Width(); ++x)
                if (pixels[x * 4 + 3] < 128) {
                    std::memset(pixels + x * 4, 0, 3);
                    bits[x / 8] |= std::uint8_t(0x80 >> (x % 8));
                }
        }
        alphaImage.SetAlphaFormat(TAlphaFormat::afIgnored);
        image = &alphaImage;
        mask = alphaMask.get();
    }
    const TRect whole{0, 0, Width(), Height()};
    const TCopyMode saved = canvas.CopyMode;
    try {
        canvas.CopyMode = TCopyMode::cmSrcAnd;
        canvas.CopyRect(rect, mask->Canvas(), whole);
        canvas.CopyMode = TCopyMode::cmSrcInvert;
        canvas.CopyRect(rect, image->Canvas(), whole);
    } catch (...) {
        canvas.CopyMode = saved;
        throw;
    }
    canvas.CopyMode = saved;
}

void TIcon::Assign(const TPersistent* source)
{
    if (source == this)
        return;
    if (source == nullptr) {
        ColorImage = std::make_unique<TBitmap>();
        MaskImage = std::make_unique<TBitmap>();
        Changed(this);
        return;
    }
    if (auto* icon = dynamic_cast<const TIcon*>(source)) {
        auto image = std::make_unique<TBitmap>();
        auto mask = std::make_unique<TBitmap>();
        image->Assign(icon->ColorImage.get());
        mask->Assign(icon->MaskImage.get());
        ColorImage = std::move(image);
        MaskImage = std::move(mask);
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

} // namespace animora
