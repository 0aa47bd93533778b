#include "gif/reduce/dib.h"

#include "gif/messages.h"
#include "platform/bytes.h"
#include "platform/errors.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace animora {

namespace {

constexpr int InfoHeaderSize = 40;
constexpr int FileHeaderSize = 14;
constexpr int ColorTableSize = 256 * 4;

[[noreturn]] void RowOutOfRange()
{
    throw EInvalidGraphicOperation("Scan line index out of range");
}

} // namespace

std::int64_t AlignedRowBytes(std::int64_t count, int bitsPerPixel, int alignment)
{
    return ((count * bitsPerPixel + alignment - 1) & -std::int64_t(alignment)) >> 3;
}

// ---------------------------------------------------------------------------------------------
// TDIBReader

TDIBReader::TDIBReader(TBitmap* bitmap, TPixelFormat format) : TDIB(bitmap, format)
{
    if (TargetBitmap->PixelFormat() != format)
        TargetBitmap->SetPixelFormat(format);
}

void* TDIBReader::RowAt(int row)
{
    return TargetBitmap->ScanLine(row);
}

// ---------------------------------------------------------------------------------------------
// TDIBWriter

TDIBWriter::TDIBWriter(TBitmap* bitmap, TPixelFormat format, int width, int height, const TPalette* palette)
    : TDIB(bitmap, format), Palette(palette), Height(height), Width(width)
{
    if (format != TPixelFormat::pf8bit && format != TPixelFormat::pf24bit)
        throw GIFException(GIFMessages::UnsupportedPixelFormat);
    // A negative size would make the pixel block's size negative; such an image is as invalid
    // as an empty one.
    if (width <= 0 || height <= 0)
        throw GIFException(GIFMessages::InvalidDimensions);
}

TDIBWriter::~TDIBWriter()
{
    try {
        Store();
    } catch (...) {
        // Only reached when the target cannot take the image (out of memory) while the writer
        // is destroyed; the caller that wanted the image calls Store and sees the failure.
    }
    ReleaseBlocks();
}

void TDIBWriter::ReleaseBlocks()
{
    InfoBlock.reset();
    PixelBlock.reset();
}

void TDIBWriter::BuildBlocks()
{
    ReleaseBlocks();
    try {
        const bool eightBit = RowFormat == TPixelFormat::pf8bit;
        const int bits = eightBit ? 8 : 24;
        InfoSize = eightBit ? InfoHeaderSize + ColorTableSize : InfoHeaderSize;
        InfoBlock = GuardAllocation([&] { return std::make_unique<std::uint8_t[]>(std::size_t(InfoSize)); });
        std::uint8_t* info = InfoBlock.get();
        StoreLE32(info + 0, InfoHeaderSize);
        StoreLE32(info + 4, std::uint32_t(Width));
        StoreLE32(info + 8, std::uint32_t(Height)); // positive: bottom row first
        StoreLE16(info + 12, 1);                    // planes
        StoreLE16(info + 14, std::uint16_t(bits));
        // Compression, image size and resolutions stay 0, as make_unique cleared them.

        if (eightBit) {
            int count = Palette == nullptr ? 0 : std::clamp(Palette->EntryCount(), 0, 256);
            std::uint8_t* table = info + InfoHeaderSize;
            for (int i = 0; i < count; ++i) {
                const TPaletteEntry& e = Palette->Entries[std::size_t(i)];
                table[i * 4 + 0] = e.peBlue;
                table[i * 4 + 1] = e.peGreen;
                table[i * 4 + 2] = e.peRed;
                table[i * 4 + 3] = 0; // the palette's flags mean nothing in a colour table
            }
            // Entries from `count` on stay zero.
            StoreLE32(info + 32, 256);
            StoreLE32(info + 36, std::uint32_t(count));
        }

        const std::int64_t rowBytes = AlignedRowBytes(Width, bits, 32);
        const std::int64_t blockSize = rowBytes * Height;
        // The block's size is a 32-bit field of the stored image; a larger image cannot be had.
        if (blockSize > std::numeric_limits<std::int32_t>::max())
            throw EOutOfMemory(GIFMessages::DIBAllocation);
        RowBytes = std::int32_t(rowBytes);
        PixelBlockSize = std::int32_t(blockSize);
        // Every pixel is written by the writer's users; clearing the block still costs little
        // and keeps the row padding, and the rows of a picture abandoned part-way, free of
        // leftover memory.
        PixelBlock.reset(new (std::nothrow) std::uint8_t[std::size_t(blockSize)]());
        if (!PixelBlock)
            throw EOutOfMemory(GIFMessages::DIBAllocation);
    } catch (...) {
        ReleaseBlocks();
        throw;
    }
}

void* TDIBWriter::RowAt(int row)
{
    if (!PixelBlock)
        BuildBlocks();
    if (!PixelBlock)
        throw GIFException(GIFMessages::NoDIB);
    if (row < 0 || row >= Height)
        RowOutOfRange();
    // Our canvases draw at once, so there is no pending drawing to flush before handing out
    // memory.
    return PixelBlock.get() + std::size_t(Height - row - 1) * std::size_t(RowBytes);
}

void TDIBWriter::WriteBMPFile(TStream& stream) const
{
    if (!PixelBlock)
        return;
    std::uint8_t header[FileHeaderSize] = {};
    StoreLE16(header + 0, 0x4D42); // "BM"
    StoreLE32(header + 2, std::uint32_t(FileHeaderSize + InfoSize + PixelBlockSize));
    // Two reserved words stay 0.
    StoreLE32(header + 10, std::uint32_t(FileHeaderSize + InfoSize));
    stream.WriteBuffer(header, FileHeaderSize);
    stream.WriteBuffer(InfoBlock.get(), InfoSize);
    stream.WriteBuffer(PixelBlock.get(), PixelBlockSize);
}

void TDIBWriter::Store()
{
    if (!PixelBlock)
        return;
    // The blocks are what a BMP file holds after its file header, so the bitmap reads them as
    // they are, without a file built around them in memory first.
    TargetBitmap->LoadFromDIB(InfoBlock.get(), std::size_t(InfoSize), PixelBlock.get(), std::size_t(PixelBlockSize));
    ReleaseBlocks();
}

} // namespace animora
