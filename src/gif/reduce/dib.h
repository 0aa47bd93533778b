// Row access to bitmaps for colour reduction, picture import and frame rendering.
//
// TDIBReader converts a bitmap in place to the row format its user wants and hands out the
// addresses of its rows. TDIBWriter builds a new 8- or 24-bit device-independent bitmap in
// private memory, hands out its rows for writing and, when it is stored (at the latest when it
// is destroyed), loads the finished image into its target bitmap.
#pragma once

#include "platform/bitmap.h"
#include "platform/palette.h"
#include "platform/streams.h"

#include <cstdint>
#include <memory>

namespace animora {

// The byte length of a row of `count` pixels of `bitsPerPixel` bits, padded to a multiple of
// `alignment` bits (a power of two; 32 for every row of this module).
std::int64_t AlignedRowBytes(std::int64_t count, int bitsPerPixel, int alignment);

class TDIB {
public:
    TDIB(TBitmap* bitmap, TPixelFormat format) : TargetBitmap(bitmap), RowFormat(format) {}
    virtual ~TDIB() = default;

    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    // The address of a pixel row; row 0 is the top row of the image.
    virtual void* RowAt(int row) = 0;

    // The bitmap read or written; not owned.
    TBitmap* TargetBitmap;
    // The format of the rows handed out.
    TPixelFormat RowFormat;
};

class TDIBReader final : public TDIB {
public:
    // Converts `bitmap` to `format` when it is in another one: the caller's bitmap is changed.
    TDIBReader(TBitmap* bitmap, TPixelFormat format);

    // Fails with EInvalidGraphicOperation "Scan line index out of range" outside the bitmap.
    void* RowAt(int row) override;
};

class TDIBWriter final : public TDIB {
public:
    // `format` must be pf8bit or pf24bit ("Unsupported PixelFormat"), width and height above 0
    // ("Invalid image dimensions"). `palette` gives the colour table of an 8-bit image and may be
    // none; it is borrowed and must live as long as the writer. No memory is taken yet.
    TDIBWriter(TBitmap* bitmap, TPixelFormat format, int width, int height, const TPalette* palette);
    // Stores what the pixel block holds into the target bitmap, as Store does. A failure to
    // store cannot leave a destructor, so it is dropped here: callers that finish a picture
    // call Store themselves and see its failures.
    ~TDIBWriter() override;

    // The address of a row for writing. The first call builds the blocks; a pixel block that
    // cannot be had fails with EOutOfMemory "Failed to allocate memory for GIF DIB". Rows
    // outside the image fail with EInvalidGraphicOperation "Scan line index out of range".
    void* RowAt(int row) override;

    // Loads the image built so far into the target bitmap and releases both blocks. A writer
    // that never handed out a row stores nothing and leaves its target as it was.
    void Store();

    // The image as a BMP file: file header, InfoBlock, PixelBlock. Nothing when no row was
    // handed out yet.
    void WriteBMPFile(TStream& stream) const;

    // The 40-byte information header and, for 8-bit images, a 256-entry colour table of
    // (blue, green, red, 0) entries. None until built.
    std::unique_ptr<std::uint8_t[]> InfoBlock;
    // Height rows of AlignedRowBytes(Width, bits, 32) bytes, the bottom row first.
    std::unique_ptr<std::uint8_t[]> PixelBlock;
    std::int32_t InfoSize = 0;
    std::int32_t PixelBlockSize = 0;
    // The source of the 8-bit colour table; borrowed.
    const TPalette* Palette;
    std::int32_t Height;
    std::int32_t Width;

private:
    void BuildBlocks();
    void ReleaseBlocks();

    std::int32_t RowBytes = 0;
};

} // namespace animora
