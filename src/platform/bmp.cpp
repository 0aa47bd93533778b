#include "platform/bmp.h"

#include "platform/bitmap.h"
#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/scopeguard.h"
#include "platform/streams.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace animora {

namespace {

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_JPEG = 4;
constexpr std::uint32_t BI_PNG = 5;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

constexpr std::size_t FileHeaderSize = 14;

// Compressed pictures up to this many pixels are accepted whatever their data size; larger ones
// need at least one byte of compressed data per RleMaxPixelsPerByte pixels.
constexpr std::int64_t RleFreePixels = std::int64_t(1) << 22;
constexpr std::int64_t RleMaxPixelsPerByte = 1024;

[[noreturn]] void Refuse(const std::string& reason)
{
    throw EInvalidGraphic(reason);
}

// One colour channel described by a bit mask: where it sits and how to scale it to 8 bits.
struct Channel {
    std::uint32_t Mask = 0;
    int Shift = 0;
    std::uint64_t Max = 0;

    explicit Channel(std::uint32_t mask = 0) : Mask(mask)
    {
        if (mask == 0)
            return;
        Shift = std::countr_zero(mask);
        Max = std::uint64_t(mask) >> Shift;
    }
    // round(v * 255 / max), the scaling that makes the largest value of any width 255.
    std::uint8_t Get(std::uint32_t pixel) const
    {
        if (Max == 0)
            return 0;
        std::uint64_t v = (std::uint64_t(pixel & Mask) >> Shift);
        return std::uint8_t((v * 255 + Max / 2) / Max);
    }
};

bool Contiguous(std::uint32_t mask)
{
    if (mask == 0)
        return true;
    std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

// Everything the headers say, checked and normalised.
struct Header {
    std::uint32_t Size = 0;
    bool Core = false;  // 12-byte header: 16-bit sizes, 3-byte colour entries
    bool Os2v2 = false; // 16- or 64-byte header: its own compression numbers
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    bool TopDown = false;
    int Bits = 0;
    std::uint32_t Compression = BI_RGB;
    std::uint32_t ColorsUsed = 0;
    std::uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0, AlphaMask = 0;
    bool HasMasks = false;
    std::size_t MasksAfterHeader = 0; // bytes of bit fields stored after a 40-byte header
};

// The fields of the info header, whichever of its sizes it has.
Header ReadHeaderFields(const std::uint8_t* info, std::size_t infoSize)
{
    Header h;
    if (infoSize < 4)
        Refuse("BMP file is truncated in its header");
    h.Size = LoadLE32(info);
    switch (h.Size) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124: break;
    default: Refuse("Unsupported BMP header size (" + std::to_string(h.Size) + " bytes)");
    }
    if (infoSize < h.Size)
        Refuse("BMP file is truncated in its header");
    if (h.Size == 12) {
        h.Core = true;
        h.Width = LoadLE16(info + 4);
        h.Height = LoadLE16(info + 6);
        h.Bits = LoadLE16(info + 10);
    } else {
        h.Os2v2 = h.Size == 16 || h.Size == 64;
        h.Width = std::int32_t(LoadLE32(info + 4));
        h.Height = std::int32_t(LoadLE32(info + 8));
        h.Bits = LoadLE16(info + 14);
        if (h.Size >= 20)
            h.Compression = LoadLE32(info + 16);
        if (h.Size >= 36)
            h.ColorsUsed = LoadLE32(info + 32);
    }
    if (h.Height < 0) {
        h.TopDown = true;
        h.Height = -h.Height;
    }
    if (h.Width <= 0 || h.Height <= 0)
        Refuse("Invalid BMP picture size (" + std::to_string(h.Width) + " x " +
               std::to_string(h.TopDown ? -h.Height : h.Height) + ")");
    return h;
}

// Refuses compressions we do not read and depths that do not go with the compression.
void CheckCompression(Header& h)
{
    if (h.Os2v2) {
        // OS/2 2.x numbers its compressions differently from 3 on.
        if (h.Compression == 3)
            Refuse("Huffman-compressed BMP files are not supported");
        if (h.Compression == 4)
            Refuse("RLE24-compressed BMP files are not supported");
        if (h.Compression > 2)
            Refuse("Unsupported BMP compression (" + std::to_string(h.Compression) + ")");
    }
    switch (h.Compression) {
    case BI_RGB:
        if (h.Bits != 1 && h.Bits != 2 && h.Bits != 4 && h.Bits != 8 && h.Bits != 16 && h.Bits != 24 && h.Bits != 32)
            Refuse("Unsupported BMP bit depth (" + std::to_string(h.Bits) + " bits per pixel)");
        break;
    case BI_RLE8:
        if (h.Bits != 8)
            Refuse("Invalid BMP: RLE8 needs 8 bits per pixel, not " + std::to_string(h.Bits));
        break;
    case BI_RLE4:
        if (h.Bits != 4)
            Refuse("Invalid BMP: RLE4 needs 4 bits per pixel, not " + std::to_string(h.Bits));
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        if (h.Bits != 16 && h.Bits != 32)
            Refuse("Invalid BMP: bit fields need 16 or 32 bits per pixel, not " + std::to_string(h.Bits));
        h.HasMasks = true;
        break;
    case BI_JPEG: Refuse("JPEG-compressed BMP files are not supported");
    case BI_PNG: Refuse("PNG-compressed BMP files are not supported");
    default: Refuse("Unsupported BMP compression (" + std::to_string(h.Compression) + ")");
    }
}

// The bit field masks: inside a header large enough to hold them, else right after a 40-byte one.
void ReadMasks(Header& h, const std::uint8_t* info, std::size_t infoSize)
{
    std::size_t count = h.Compression == BI_ALPHABITFIELDS ? 4 : 3;
    const std::uint8_t* masks = info + 40;
    if (h.Size < 40 + count * 4) {
        // A 40-byte header keeps its masks right after itself.
        if (h.Size != 40)
            Refuse("Invalid BMP: bit fields are missing");
        h.MasksAfterHeader = count * 4;
        if (infoSize < 40 + count * 4)
            Refuse("BMP file is truncated in its bit fields");
    }
    h.RedMask = LoadLE32(masks);
    h.GreenMask = LoadLE32(masks + 4);
    h.BlueMask = LoadLE32(masks + 8);
    if (count == 4 || h.Size >= 56)
        h.AlphaMask = LoadLE32(masks + 12);
    if (h.Bits == 16) {
        h.RedMask &= 0xFFFF;
        h.GreenMask &= 0xFFFF;
        h.BlueMask &= 0xFFFF;
        h.AlphaMask &= 0xFFFF;
    }
    if (!Contiguous(h.RedMask) || !Contiguous(h.GreenMask) || !Contiguous(h.BlueMask) || !Contiguous(h.AlphaMask))
        Refuse("Invalid BMP: bit field masks are not contiguous");
}

Header ParseHeader(const std::uint8_t* info, std::size_t infoSize)
{
    Header h = ReadHeaderFields(info, infoSize);
    CheckCompression(h);
    if (h.TopDown && (h.Compression == BI_RLE8 || h.Compression == BI_RLE4))
        Refuse("Invalid BMP: compressed pictures cannot be stored top-down");
    if (h.Width * h.Height > MaxBmpPixels)
        Refuse("BMP picture is too large (" + std::to_string(h.Width) + " x " + std::to_string(h.Height) + " pixels)");
    if (h.HasMasks)
        ReadMasks(h, info, infoSize);
    return h;
}

std::size_t RowBytes(std::int64_t width, int bits)
{
    return std::size_t(((width * bits + 31) & ~std::int64_t(31)) / 8);
}

// Reads the colour table: as many entries as the header asks for, but never more than the
// depth can address nor than the bytes present hold.
TPaletteHandle ReadColorTable(const Header& h, const std::uint8_t* table, std::size_t tableBytes)
{
    std::size_t entrySize = h.Core ? 3 : 4;
    std::size_t count = std::size_t(1) << h.Bits;
    if (h.ColorsUsed != 0 && h.ColorsUsed < count)
        count = h.ColorsUsed;
    count = std::min(count, tableBytes / entrySize);
    std::vector<TPaletteEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = table + i * entrySize;
        entries[i] = {e[2], e[1], e[0], 0};
    }
    return std::make_unique<TPalette>(std::move(entries));
}

void PutIndex(std::uint8_t* row, std::int64_t x, int bits, int index)
{
    if (bits == 8)
        row[x] = std::uint8_t(index);
    else if (x & 1)
        row[x >> 1] = std::uint8_t((row[x >> 1] & 0xF0) | (index & 0x0F));
    else
        row[x >> 1] = std::uint8_t((row[x >> 1] & 0x0F) | ((index & 0x0F) << 4));
}

// The index the i-th pixel of an RLE run or absolute stretch takes from `byte`: the byte itself
// for RLE8, its high and low nibble in turn for RLE4.
int RleIndex(int bits, int i, std::uint8_t byte)
{
    return bits == 8 ? byte : ((i & 1) ? (byte & 0x0F) : (byte >> 4));
}

// A run: `count` pixels of one index (RLE4 alternates the two nibbles). Pixels beyond the right
// edge are dropped.
void PutRun(const Header& h, std::uint8_t* row, std::int64_t& x, std::uint8_t count, std::uint8_t value)
{
    for (int i = 0; i < count; ++i, ++x) {
        if (x >= h.Width)
            continue;
        PutIndex(row, x, h.Bits, RleIndex(h.Bits, i, value));
    }
}

// Absolute mode: `count` indexes follow at `pos`, padded to a 16-bit boundary. Data that ends
// early ends the stretch. Returns the position after it.
std::size_t PutAbsolute(const Header& h, std::uint8_t* row, std::int64_t& x, int count, const std::uint8_t* data,
                        std::size_t pos, std::size_t size)
{
    const int bits = h.Bits;
    std::size_t bytes = bits == 8 ? std::size_t(count) : (std::size_t(count) + 1) / 2;
    const std::size_t padded = (bytes + 1) & ~std::size_t(1);
    if (pos + bytes > size)
        bytes = size - pos;
    for (int i = 0; i < count; ++i, ++x) {
        const std::size_t at = bits == 8 ? std::size_t(i) : std::size_t(i / 2);
        if (at >= bytes)
            break;
        if (x >= h.Width)
            continue;
        PutIndex(row, x, bits, RleIndex(bits, i, data[pos + at]));
    }
    return std::min(size, pos + padded);
}

// Decodes RLE8 or RLE4 data into the palette bitmap. Pixels the data skips keep index 0; data
// that ends without an end-of-picture code leaves the rest at 0 as well. Returns the bytes used.
std::size_t DecodeRle(const Header& h, const std::uint8_t* data, std::size_t size, TBitmap& bitmap)
{
    const std::int64_t height = h.Height;
    std::int64_t x = 0;
    std::int64_t y = 0; // counted from the bottom row, as the data is stored
    std::size_t pos = 0;
    auto rowAt = [&](std::int64_t fromBottom) {
        return static_cast<std::uint8_t*>(bitmap.ScanLine(int(height - 1 - fromBottom)));
    };
    while (pos + 2 <= size && y < height) {
        const std::uint8_t count = data[pos];
        const std::uint8_t value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            PutRun(h, rowAt(y), x, count, value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of picture
            return pos;
        case 2: // delta: move right and up
            if (pos + 2 > size)
                return size;
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
            break;
        default: pos = PutAbsolute(h, rowAt(y), x, value, data, pos, size); break;
        }
    }
    return pos;
}

// The row of the stored data that holds picture row `row`.
std::size_t FileRow(const Header& h, int row)
{
    return std::size_t(h.TopDown ? row : int(h.Height) - 1 - row);
}

// A palette picture: RLE-compressed, or rows of 1, 2, 4 or 8 bits per pixel.
std::unique_ptr<TBitmap> DecodeIndexed(const Header& h, TPaletteHandle table, const std::uint8_t* pixels,
                                       std::size_t pixelsSize, std::size_t* pixelBytesUsed)
{
    const int width = int(h.Width);
    const int height = int(h.Height);
    const TPixelFormat format = h.Bits == 1   ? TPixelFormat::pf1bit
                                : h.Bits == 8 ? TPixelFormat::pf8bit
                                              : TPixelFormat::pf4bit;
    if (h.Compression == BI_RLE8 || h.Compression == BI_RLE4) {
        // Compressed data can describe any size with a few bytes (end-of-picture, deltas),
        // so a big picture must come with data in some proportion to it before we take its
        // memory: one byte per RleMaxPixelsPerByte pixels, which real files exceed many
        // times over (a plain white row of 8192 pixels takes 68 bytes).
        std::int64_t pictureSize = h.Width * h.Height;
        if (pictureSize > RleFreePixels && pictureSize > std::int64_t(pixelsSize) * RleMaxPixelsPerByte)
            Refuse("BMP picture is too large for its compressed data (" + std::to_string(h.Width) + " x " +
                   std::to_string(h.Height) + " pixels from " + std::to_string(pixelsSize) + " bytes)");
        auto bitmap = std::make_unique<TBitmap>(width, height, format);
        bitmap->SetPalette(std::move(table));
        *pixelBytesUsed = DecodeRle(h, pixels, pixelsSize, *bitmap);
        return bitmap;
    }
    std::size_t rowBytes = RowBytes(h.Width, h.Bits);
    if (rowBytes * std::size_t(height) > pixelsSize)
        Refuse("BMP file is truncated in its pixel data");
    auto bitmap = std::make_unique<TBitmap>(width, height, format);
    bitmap->SetPalette(std::move(table));
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* src = pixels + FileRow(h, row) * rowBytes;
        auto* dst = static_cast<std::uint8_t*>(bitmap->ScanLine(row));
        if (h.Bits == 2) {
            // Two-bit pictures become 4-bit ones with the same indexes.
            for (int x = 0; x < width; ++x) {
                int index = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
                PutIndex(dst, x, 4, index);
            }
        } else
            std::memcpy(dst, src, rowBytes);
    }
    *pixelBytesUsed = rowBytes * std::size_t(height);
    return bitmap;
}

// Pictures without bit fields use the layouts every reader assumes: 5-5-5 for 16 bits, 8-8-8
// for 24 and 32.
void SetDefaultMasks(Header& h)
{
    if (h.Bits == 16) {
        h.RedMask = 0x7C00;
        h.GreenMask = 0x03E0;
        h.BlueMask = 0x001F;
    } else {
        h.RedMask = 0xFF0000;
        h.GreenMask = 0x00FF00;
        h.BlueMask = 0x0000FF;
    }
    h.AlphaMask = 0;
}

// The pixel format that holds the stored layout as it is, or pfCustom when the pixels must be
// converted.
TPixelFormat DirectFormat(const Header& h)
{
    if (h.Bits == 16 && h.RedMask == 0x7C00 && h.GreenMask == 0x03E0 && h.BlueMask == 0x001F && h.AlphaMask == 0)
        return TPixelFormat::pf15bit;
    if (h.Bits == 16 && h.RedMask == 0xF800 && h.GreenMask == 0x07E0 && h.BlueMask == 0x001F && h.AlphaMask == 0)
        return TPixelFormat::pf16bit;
    if (h.Bits == 24)
        return TPixelFormat::pf24bit;
    return TPixelFormat::pfCustom;
}

// Any other layout of 16 or 32 bits: each channel scaled to 8 bits through its mask, into 24
// bits, or 32 when there is alpha or the source had 32.
std::unique_ptr<TBitmap> ConvertMasked(const Header& h, const std::uint8_t* pixels, std::size_t rowBytes)
{
    const int width = int(h.Width);
    const int height = int(h.Height);
    bool alpha = h.AlphaMask != 0;
    TPixelFormat format = (h.Bits == 32 || alpha) ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
    auto bitmap = std::make_unique<TBitmap>(width, height, format);
    if (alpha)
        bitmap->SetAlphaFormat(TAlphaFormat::afDefined);
    Channel red(h.RedMask), green(h.GreenMask), blue(h.BlueMask), alphaChannel(h.AlphaMask);
    const int outBytes = format == TPixelFormat::pf32bit ? 4 : 3;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* src = pixels + FileRow(h, row) * rowBytes;
        auto* dst = static_cast<std::uint8_t*>(bitmap->ScanLine(row));
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = h.Bits == 16 ? LoadLE16(src + 2 * std::size_t(x)) : LoadLE32(src + 4 * std::size_t(x));
            std::uint8_t* out = dst + std::size_t(x) * outBytes;
            out[0] = blue.Get(p);
            out[1] = green.Get(p);
            out[2] = red.Get(p);
            if (outBytes == 4)
                out[3] = alpha ? alphaChannel.Get(p) : 0;
        }
    }
    return bitmap;
}

// A true-colour picture of 16, 24 or 32 bits per pixel.
std::unique_ptr<TBitmap> DecodeTrueColor(Header h, const std::uint8_t* pixels, std::size_t pixelsSize,
                                         std::size_t* pixelBytesUsed)
{
    const int width = int(h.Width);
    const int height = int(h.Height);
    std::size_t rowBytes = RowBytes(h.Width, h.Bits);
    if (rowBytes * std::size_t(height) > pixelsSize)
        Refuse("BMP file is truncated in its pixel data");
    *pixelBytesUsed = rowBytes * std::size_t(height);
    if (!h.HasMasks)
        SetDefaultMasks(h);

    const TPixelFormat direct = DirectFormat(h);
    if (direct == TPixelFormat::pfCustom)
        return ConvertMasked(h, pixels, rowBytes);
    auto bitmap = std::make_unique<TBitmap>(width, height, direct);
    std::size_t used = std::size_t(width) * std::size_t(h.Bits / 8);
    for (int row = 0; row < height; ++row)
        std::memcpy(bitmap->ScanLine(row), pixels + FileRow(h, row) * rowBytes, used);
    return bitmap;
}

std::unique_ptr<TBitmap> Decode(const std::uint8_t* info, std::size_t infoSize, const std::uint8_t* pixels,
                                std::size_t pixelsSize, std::size_t* pixelBytesUsed)
{
    const Header h = ParseHeader(info, infoSize);
    if (h.Bits > 8)
        return DecodeTrueColor(h, pixels, pixelsSize, pixelBytesUsed);
    const std::size_t tableStart = h.Size + h.MasksAfterHeader;
    const std::size_t tableBytes = infoSize > tableStart ? infoSize - tableStart : 0;
    TPaletteHandle table = ReadColorTable(h, info + std::min(tableStart, infoSize), tableBytes);
    return DecodeIndexed(h, std::move(table), pixels, pixelsSize, pixelBytesUsed);
}

} // namespace

std::unique_ptr<TBitmap> ReadBmp(const std::uint8_t* data, std::size_t size, std::size_t* consumed)
{
    return GuardAllocation([&] {
        if (size < FileHeaderSize + 4)
            Refuse("BMP file is truncated in its header");
        if (data[0] != 'B' || data[1] != 'M')
            Refuse("Not a BMP file (the signature \"BM\" is missing)");
        std::uint32_t offset = LoadLE32(data + 10);
        std::uint32_t headerSize = LoadLE32(data + FileHeaderSize);
        if (offset > size) {
            if (size < FileHeaderSize + std::min<std::uint64_t>(headerSize, 124))
                Refuse("BMP file is truncated in its header");
            Refuse("Invalid BMP: the pixel data offset lies beyond the end of the file");
        }
        // The info block (header, bit fields, colour table) runs up to the pixel data.
        std::size_t infoEnd = offset;
        if (offset < FileHeaderSize + std::uint64_t(headerSize)) {
            // An unknown header size is the better reason to give, so let the parser name it.
            ParseHeader(data + FileHeaderSize, size - FileHeaderSize);
            Refuse("Invalid BMP: the pixel data offset points into the header");
        }
        std::size_t used = 0;
        auto bitmap = Decode(data + FileHeaderSize, infoEnd - FileHeaderSize, data + offset, size - offset, &used);
        if (consumed)
            *consumed = offset + used;
        return bitmap;
    });
}

TBmpHeaderSize ReadBmpHeader(const std::uint8_t* data, std::size_t size)
{
    if (size < FileHeaderSize + 4)
        Refuse("BMP file is truncated in its header");
    if (data[0] != 'B' || data[1] != 'M')
        Refuse("Not a BMP file (the signature \"BM\" is missing)");
    const Header h = ParseHeader(data + FileHeaderSize, size - FileHeaderSize);
    return {int(h.Width), int(h.Height)};
}

std::unique_ptr<TBitmap> ReadBmp(TStream& stream)
{
    std::int64_t start = stream.Position();
    std::vector<std::uint8_t> bytes = stream.ReadToEnd();
    std::size_t consumed = 0;
    std::unique_ptr<TBitmap> bitmap;
    {
        // A picture that cannot be read leaves the stream where it was.
        TOnFailure rewind([&] { stream.SetPosition(start); });
        bitmap = ReadBmp(bytes.data(), bytes.size(), &consumed);
    }
    stream.SetPosition(start + std::int64_t(consumed));
    return bitmap;
}

std::unique_ptr<TBitmap> ReadDib(const std::uint8_t* info, std::size_t infoSize, const std::uint8_t* bits,
                                 std::size_t bitsSize)
{
    return GuardAllocation([&] {
        if (info == nullptr)
            infoSize = 0;
        if (bits == nullptr)
            bitsSize = 0;
        std::size_t used = 0;
        return Decode(info, infoSize, bits, bitsSize, &used);
    });
}

void WriteBmp(TStream& stream, const TBitmap& bitmap)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    TPixelFormat format = bitmap.PixelFormat();
    int bits = bitmap.BitsPerPixel();
    bool withAlpha = bits == 32 && bitmap.AlphaFormat() == TAlphaFormat::afDefined;
    bool withMasks = format == TPixelFormat::pf16bit;
    std::uint32_t headerSize = withAlpha ? 108 : 40;

    std::vector<TPaletteEntry> table;
    std::uint32_t colorsUsed = 0;
    if (bits <= 8) {
        const TPalette* palette = bitmap.Palette();
        if (palette && palette->EntryCount() > 0) {
            table = palette->Entries;
            table.resize(std::min<std::size_t>(table.size(), std::size_t(1) << bits));
            colorsUsed = std::uint32_t(table.size());
        } else
            table.resize(std::size_t(1) << bits);
    }
    std::size_t rowBytes = std::size_t(bitmap.BytesPerScanLine());
    std::size_t infoBytes = headerSize + (withMasks ? 12 : 0) + table.size() * 4;
    std::size_t offset = FileHeaderSize + infoBytes;
    std::size_t total = offset + rowBytes * std::size_t(height);

    std::vector<std::uint8_t> head;
    head.reserve(offset);
    // File header: signature, file size, two reserved words, pixel data offset.
    head.push_back('B');
    head.push_back('M');
    AppendLE32(head, std::uint32_t(total));
    AppendLE32(head, 0);
    AppendLE32(head, std::uint32_t(offset));
    // Info header.
    AppendLE32(head, headerSize);
    AppendLE32(head, std::uint32_t(width));
    AppendLE32(head, std::uint32_t(height)); // positive: bottom row first
    AppendLE16(head, 1);                     // planes
    AppendLE16(head, std::uint16_t(bits));
    AppendLE32(head, (withMasks || withAlpha) ? BI_BITFIELDS : BI_RGB);
    AppendLE32(head, std::uint32_t(rowBytes * std::size_t(height)));
    AppendLE32(head, 0); // horizontal resolution: unknown
    AppendLE32(head, 0); // vertical resolution: unknown
    AppendLE32(head, colorsUsed);
    AppendLE32(head, 0); // important colours: all
    if (withAlpha) {
        AppendLE32(head, 0x00FF0000); // red, green, blue and alpha masks
        AppendLE32(head, 0x0000FF00);
        AppendLE32(head, 0x000000FF);
        AppendLE32(head, 0xFF000000);
        AppendLE32(head, 0x73524742);         // colour space "sRGB"
        head.resize(FileHeaderSize + 108, 0); // end points and gammas: unused for sRGB
    }
    if (withMasks) {
        AppendLE32(head, 0xF800);
        AppendLE32(head, 0x07E0);
        AppendLE32(head, 0x001F);
    }
    for (const TPaletteEntry& e : table) {
        head.push_back(e.peBlue);
        head.push_back(e.peGreen);
        head.push_back(e.peRed);
        head.push_back(0);
    }
    stream.WriteBuffer(head.data(), std::int64_t(head.size()));
    for (int row = height - 1; row >= 0; --row)
        stream.WriteBuffer(bitmap.ScanLine(row), std::int64_t(rowBytes));
}

// ---------------------------------------------------------------------------------------------
// TBmp24Rows

namespace {

// A band of rows is read with one call of about this many bytes.
constexpr std::size_t BandBytes = 256 * 1024;

// Reads `count` bytes at `offset` unless the file ends first; returns the bytes read.
std::size_t ReadAt(int handle, std::uint8_t* buffer, std::size_t count, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(handle, buffer + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

} // namespace

TBmp24Rows::~TBmp24Rows()
{
    Close();
}

void TBmp24Rows::Close()
{
    if (Handle >= 0)
        ::close(Handle);
    Handle = -1;
    BandCount = 0;
}

bool TBmp24Rows::Open(const std::string& path)
{
    Close();
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return false;
    TOnFailure closeIt([handle] { ::close(handle); });
    struct stat info {};
    std::uint8_t head[FileHeaderSize + 124];
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(handle);
        return false;
    }
    const std::size_t got = ReadAt(handle, head, sizeof head, 0);
    const auto fileSize = std::uint64_t(info.st_size);
    Header h;
    bool plain = got >= FileHeaderSize + 4 && head[0] == 'B' && head[1] == 'M';
    std::uint64_t offset = 0;
    if (plain) {
        offset = LoadLE32(head + 10);
        try {
            h = ParseHeader(head + FileHeaderSize, got - FileHeaderSize);
        } catch (const EInvalidGraphic&) {
            plain = false;
        }
    }
    // Exactly the pictures ReadBmp copies row by row into a 24-bit bitmap.
    plain = plain && h.Bits == 24 && h.Compression == BI_RGB && !h.HasMasks &&
            offset >= FileHeaderSize + std::uint64_t(h.Size) && offset <= fileSize &&
            std::uint64_t(animora::RowBytes(h.Width, 24)) * std::uint64_t(h.Height) <= fileSize - offset;
    if (!plain) {
        ::close(handle);
        return false;
    }
    const std::size_t rowBytes = animora::RowBytes(h.Width, 24);
    const int bandRows = int(std::clamp<std::size_t>(BandBytes / rowBytes, 1, std::size_t(h.Height)));
    GuardAllocation([&] { Band.resize(std::size_t(bandRows) * rowBytes); });
    Handle = handle;
    PictureWidth = int(h.Width);
    PictureHeight = int(h.Height);
    TopDown = h.TopDown;
    PixelsAt = offset;
    RowBytes = rowBytes;
    BandRows = bandRows;
    BandCount = 0;
    return true;
}

const std::uint8_t* TBmp24Rows::Row(int y)
{
    if (Handle < 0 || y < 0 || y >= PictureHeight)
        throw EInvalidGraphic("BMP row out of range");
    if (y < BandFirst || y >= BandFirst + BandCount) {
        // The band starts at the row asked for and runs on in the direction of the last request.
        const bool up = BandCount > 0 && y < BandFirst;
        BandCount = std::min(BandRows, up ? y + 1 : PictureHeight - y);
        BandFirst = up ? y - BandCount + 1 : y;
        // Picture rows BandFirst .. BandFirst + BandCount - 1 are consecutive stored rows,
        // in the opposite order when the picture is stored bottom-up.
        const std::size_t firstStored = TopDown ? std::size_t(BandFirst) : std::size_t(PictureHeight - BandFirst - BandCount);
        const std::size_t bytes = std::size_t(BandCount) * RowBytes;
        if (ReadAt(Handle, Band.data(), bytes, PixelsAt + firstStored * RowBytes) != bytes) {
            BandCount = 0;
            Refuse("BMP file is truncated in its pixel data");
        }
    }
    const int inBand = y - BandFirst;
    return Band.data() + std::size_t(TopDown ? inBand : BandCount - 1 - inBand) * RowBytes;
}

} // namespace animora
