// The BMP codec behind TBitmap's LoadFromStream, SaveToStream and LoadFromDIB.
//
// Reading understands what users' files contain: core (OS/2 1.x), OS/2 2.x (16 to 64 bytes),
// info (40), v2/v3 (52/56), v4 (108) and v5 (124) headers; 1, 2, 4, 8, 16, 24 and 32 bits per
// pixel; RLE4 and RLE8 with end-of-line, end-of-picture and delta codes (skipped pixels get
// index 0); bit fields, with every channel scaled exactly to 8 bits (a 5-bit 31 becomes 255) and
// an alpha channel when the file has an alpha mask; top-down rows; colour tables shorter than
// the bit depth allows. What the picture becomes:
//   1, 4, 8 bits          pf1bit, pf4bit, pf8bit with the file's colour table (2 bits: pf4bit)
//   16 bits 5-5-5 / 5-6-5 pf15bit / pf16bit, the pixels unchanged
//   16 bits other fields  pf24bit (pf32bit with alpha)
//   24 bits               pf24bit
//   32 bits               pf32bit (AlphaFormat afDefined when an alpha mask is present)
// Huffman, RLE24, embedded JPEG/PNG and 64-bit files are refused.
//
// Every size a header claims is checked against the bytes really present and against
// MaxBmpPixels before any pixel memory is taken: uncompressed rows must all be there, and an
// RLE picture above 4 megapixels needs at least one byte of data per 1024 pixels. Nothing is
// read outside the given bytes.
// Refusals are EInvalidGraphic with a message naming the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace animora {

class TBitmap;
class TStream;

// The largest picture the reader accepts, in pixels (width x height).
inline constexpr std::int64_t MaxBmpPixels = std::int64_t(1) << 27;

// Reads a BMP file from the stream's position (up to the end of the stream) and leaves the
// position after the picture's data.
std::unique_ptr<TBitmap> ReadBmp(TStream& stream);
// Reads a BMP file held in memory; `consumed`, when given, receives the bytes used.
std::unique_ptr<TBitmap> ReadBmp(const std::uint8_t* data, std::size_t size, std::size_t* consumed = nullptr);
// Checks what a BMP file's headers declare, as ReadBmp does and with its messages (signature,
// header size, picture size against MaxBmpPixels, bit depth, compression), without reading a
// pixel. `data` needs only the start of the file (the first 256 bytes hold every header).
// Returns the picture's width and height.
struct TBmpHeaderSize {
    int Width = 0;
    int Height = 0;
};
TBmpHeaderSize ReadBmpHeader(const std::uint8_t* data, std::size_t size);

// Reads a packed DIB: `info` is the info header followed by bit fields and colour table, `bits`
// the pixel rows.
std::unique_ptr<TBitmap> ReadDib(const std::uint8_t* info, std::size_t infoSize, const std::uint8_t* bits,
                                 std::size_t bitsSize);

// Writes the bitmap as a BMP file: a 40-byte info header (108-byte v4 header for 32-bit pictures
// with alpha), the colour table of palette formats, bit fields for pf16bit, bottom-up rows.
void WriteBmp(TStream& stream, const TBitmap& bitmap);

// The rows of a BMP file of 24-bit pixels without compression, read from the file a band at a
// time as they are asked for, for a picture that is passed over once: the same rows ReadBmp
// gives, without the whole file and the whole picture in memory.
class TBmp24Rows {
public:
    TBmp24Rows() = default;
    ~TBmp24Rows();
    TBmp24Rows(const TBmp24Rows&) = delete;
    TBmp24Rows& operator=(const TBmp24Rows&) = delete;

    // Opens the file and reads its headers. False, with nothing kept open, for a file that is
    // anything else or that ReadBmp would refuse: that one is read the usual way, which says why.
    bool Open(const std::string& path);
    void Close();
    int Width() const { return PictureWidth; }
    int Height() const { return PictureHeight; }
    // Row `y` (0 is the top) as blue, green, red bytes; the pointer stays good until the next
    // call. Rows asked for in order (either way) are read in bands. A file cut short since it
    // was opened fails with EInvalidGraphic.
    const std::uint8_t* Row(int y);

private:
    int Handle = -1;
    int PictureWidth = 0, PictureHeight = 0;
    bool TopDown = false;
    std::uint64_t PixelsAt = 0; // where the stored rows start in the file
    std::size_t RowBytes = 0;   // a stored row with its padding
    int BandRows = 0;
    int BandFirst = 0, BandCount = 0; // the picture rows in Band
    std::vector<std::uint8_t> Band;
};

} // namespace animora
