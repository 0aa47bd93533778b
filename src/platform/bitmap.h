// The platform bitmap: a picture in memory with a pixel format, a colour table for the palette
// formats, direct row access, conversion between formats, BMP loading and saving, a transparent
// colour with its monochrome mask, and a canvas to draw on.
#pragma once

#include "platform/graphics.h"
#include "platform/palette.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace animora {

// How the pixels of a bitmap are stored. Row layouts (every row padded to a multiple of 4 bytes):
//   pf1bit   palette indexes, 8 per byte, leftmost pixel in the most significant bit
//   pf4bit   palette indexes, 2 per byte, leftmost pixel in the high nibble
//   pf8bit   one palette index per byte
//   pf15bit  16-bit little-endian words, 0RRRRRGGGGGBBBBB
//   pf16bit  16-bit little-endian words, RRRRRGGGGGGBBBBB
//   pf24bit  bytes blue, green, red
//   pf32bit  bytes blue, green, red, and a fourth byte (alpha when AlphaFormat is afDefined,
//            otherwise without meaning)
//   pfDevice the display's own format; our displays are true-colour, so it is stored exactly
//            like pf32bit
// pfCustom is never the format of a bitmap; asking for it fails.
enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// A device-dependent bitmap is one kept in the display's format (pfDevice); every other format
// is a device-independent bitmap with a colour table of its own.
enum class TBitmapHandleType { bmDIB, bmDDB };

// Automatic transparency takes the colour of the bottom-left pixel; fixed uses TransparentColor.
enum class TTransparentMode { tmAuto, tmFixed };

// Whether the fourth byte of a 32-bit pixel is an alpha value (afDefined: 0 transparent, 255
// opaque, not premultiplied). Drawing on a canvas ignores alpha; it is kept for readers that want it.
enum class TAlphaFormat { afIgnored, afDefined };

// The number of bits a pixel takes in the format: 1, 4, 8, 16, 16, 24, 32, and 32 for pfDevice;
// 0 for pfCustom.
int BitsPerPixelOf(TPixelFormat format);

class TBitmap : public TGraphic {
public:
    TBitmap();
    // A bitmap of the given size and format, every pixel 0 (black, or index 0).
    TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pfDevice);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    std::string ClassName() const override { return "TBitmap"; }

    bool Empty() const override { return PictureWidth == 0 || PictureHeight == 0; }
    int Width() const override { return PictureWidth; }
    int Height() const override { return PictureHeight; }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // Changes the size; the picture keeps its top-left part, new pixels are 0. Negative sizes
    // fail with EInvalidGraphicOperation ("Invalid bitmap size"); sizes whose pixel memory
    // cannot be had fail with EOutOfMemory.
    void SetSize(int width, int height);

    TPixelFormat PixelFormat() const { return Format; }
    // Converts the picture to the new format:
    //   - upward (more bits, or palette to true colour) the colours are kept exactly; 5- and
    //     6-bit channels are scaled to 8 bits with rounding (31 -> 255);
    //   - palette format to a wider palette format keeps indexes and colour table;
    //   - to pf8bit and pf4bit from anything else: the bitmap's own palette when one was set
    //     with SetPalette, otherwise the halftone palette (pf4bit: its 16 standard colours),
    //     each pixel mapped to the nearest entry;
    //   - to pf1bit: black and white by brightness (the colour table becomes black, white).
    // pfCustom fails with EInvalidGraphicOperation ("Invalid pixel format").
    void SetPixelFormat(TPixelFormat format);
    int BitsPerPixel() const { return BitsPerPixelOf(Format); }

    TBitmapHandleType HandleType() const;
    // bmDDB converts to pfDevice; bmDIB turns a pfDevice bitmap into pf32bit (same pixels).
    void SetHandleType(TBitmapHandleType type);

    TAlphaFormat AlphaFormat() const { return Alpha; }
    void SetAlphaFormat(TAlphaFormat value) { Alpha = value; }

    // The colour table of a palette format (pf1bit, pf4bit, pf8bit), or a palette given to a
    // true-colour bitmap with SetPalette; nullptr when there is none. The table may have fewer
    // entries than the format allows (as loaded from a file); indexes beyond it read as black.
    const TPalette* Palette() const { return ColorTable.get(); }
    // Replaces the colour table; pixel indexes stay as they are. Entries beyond what the format
    // can address are dropped. nullptr removes it.
    void SetPalette(const TPalette* palette);
    void SetPalette(TPaletteHandle palette);

    // The address of a pixel row, row 0 being the top row. Rows are BytesPerScanLine() long.
    // A row outside 0..Height-1 fails with EInvalidGraphicOperation ("Scan line index out of range").
    // Addresses stay valid until the size or the format changes.
    void* ScanLine(int row);
    const void* ScanLine(int row) const;
    int BytesPerScanLine() const { return Stride; }

    // Copies a bitmap (pixels, format, colour table, transparency settings); nullptr empties this
    // bitmap; any other graphic is drawn onto this bitmap at its own size in pfDevice format;
    // other objects fail with EConvertError ("Cannot assign a X to a TBitmap").
    void Assign(const TPersistent* source) override;

    // Transparency: the graphic's Transparent flag plus the colour that is transparent.
    TTransparentMode TransparentMode() const { return TransMode; }
    void SetTransparentMode(TTransparentMode mode);
    // In tmAuto the colour of the bottom-left pixel (clNone for an empty bitmap), else the fixed one.
    TColor TransparentColor() const;
    // Sets the colour and switches to tmFixed; clNone switches back to tmAuto.
    void SetTransparentColor(TColor color);
    // A new monochrome bitmap of this size (pf1bit, colour table black, white) in which the
    // pixels of TransparentColor are set (1 = white = transparent) and every other pixel is 0.
    std::unique_ptr<TBitmap> Mask() const;

    // The canvas that draws on this bitmap; made on first use, owned by the bitmap.
    TCanvas& Canvas();

    // BMP file format (see platform/bmp.h for what is understood). Loading replaces the whole
    // picture; a refused file fails with EInvalidGraphic and leaves the bitmap unchanged.
    // Loading starts at the stream's position and leaves it after the picture's data.
    void LoadFromStream(TStream& stream) override;
    // Writes a BMP file: a 40-byte info header, the colour table for palette formats, bit
    // fields for pf15bit/pf16bit, bottom-up rows. pfDevice is written as 32 bits.
    void SaveToStream(TStream& stream) override;
    // Loads a packed device-independent bitmap from memory: `info` holds the info header and
    // colour table (and bit fields), `bits` the pixel rows, as a DIB writer builds them.
    // The sizes are those of the two blocks; nothing is read beyond them.
    void LoadFromDIB(const void* info, std::size_t infoSize, const void* bits, std::size_t bitsSize);

    // The clipboard's bitmap format (CF_BITMAP): the picture as a BMP file in a memory block,
    // with a copy of the colour table as the palette. Loading takes CF_BITMAP only; anything
    // else, or no data, fails with EInvalidGraphic "Unsupported clipboard format".
    void SaveToClipboardFormat(std::uint32_t& format, TGlobalMemory*& data, TPaletteHandle& palette) override;
    void LoadFromClipboardFormat(std::uint32_t format, TGlobalMemory* data, const TPalette* palette) override;

    // Draws this bitmap stretched into `rect` of the canvas (StretchDraw).
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // Pixel colours, for canvases, conversions and tests. ReadRowArgb fills `width` values
    // 0xAARRGGBB (alpha 255 unless AlphaFormat is afDefined); WriteRowArgb stores them, palette
    // formats taking the nearest entry of the colour table. Rows are not range-checked beyond
    // ScanLine's check.
    void ReadRowArgb(int row, std::uint32_t* out) const;
    void WriteRowArgb(int row, const std::uint32_t* in);
    TColor PixelColor(int x, int y) const;          // clNone outside the picture
    void SetPixelColor(int x, int y, TColor color); // nothing outside the picture

    // Tells OnChange listeners that the pixels were changed through ScanLine.
    void NotifyChanged() { Changed(this); }

private:
    void Reallocate(int width, int height, TPixelFormat format, bool keepContent);
    // The steps of SetPixelFormat. Each is given the old pixels, which the bitmap no longer
    // holds, and takes them back when the new ones cannot be made.
    void ReallocateOrRestore(TPixelFormat format, TPixelFormat old, std::vector<std::uint8_t>& oldPixels,
                             int oldStride);
    void WidenIndexes(TPixelFormat format, TPixelFormat old, std::vector<std::uint8_t>& oldPixels, int oldStride);
    void ConvertThroughColors(TPixelFormat format, TPixelFormat old, std::vector<std::uint8_t>& oldPixels,
                              int oldStride);
    TPaletteHandle TableForConversion(TPixelFormat format) const;
    void TakePicture(TBitmap& other);
    void ResetNearestCache() const;
    int NearestIndex(std::uint32_t argb) const;

    int PictureWidth = 0;
    int PictureHeight = 0;
    TPixelFormat Format = TPixelFormat::pfDevice;
    TAlphaFormat Alpha = TAlphaFormat::afIgnored;
    int Stride = 0;
    std::vector<std::uint8_t> Pixels;
    TPaletteHandle ColorTable;
    TTransparentMode TransMode = TTransparentMode::tmAuto;
    TColor FixedTransparentColor = clNone;
    std::unique_ptr<TCanvas> OwnCanvas;
    // Nearest-entry results for the current colour table, so palette writes stay fast.
    mutable std::vector<std::uint64_t> NearestCache;
};

} // namespace animora
