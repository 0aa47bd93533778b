// TBitmap: pixel formats and their conversions, row layout, transparency and its mask.
#include "platform/bitmap.h"

#include "platform/canvas.h"
#include "platform/errors.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

using namespace animora;

namespace {

// The enumerator's integer value indexes the table, so the names must stand in the order in which
// TPixelFormat declares its values. There is no range check: a value past the ninth name would
// read beyond the array.
std::string Name(TPixelFormat f)
{
    static const char* names[] = {"pfDevice", "pf1bit",  "pf4bit",  "pf8bit",  "pf15bit",
                                  "pf16bit",  "pf24bit", "pf32bit", "pfCustom"};
    return names[int(f)];
}

using testsupport::Hex;

using enum TPixelFormat;

} // namespace

TEST(Bitmap, RowsArePaddedToFourBytesAndRowZeroIsTheTop)
{
    // WantBytes is the pixel bits rounded up to whole bytes and then to a multiple of four: 33
    // pixels of 1 bit take 5 bytes and so 8, 10 pixels of 24 bits take 30 and so 32. pfDevice
    // counts 4 bytes per pixel, 5 x 4 = 20.
    struct Case {
        TPixelFormat Format;
        int Width;
        int WantBytes;
    } cases[] = {
        {pf1bit, 33, 8}, {pf4bit, 3, 4},    {pf8bit, 10, 12}, {pf15bit, 3, 8},
        {pf16bit, 1, 4}, {pf24bit, 10, 32}, {pf32bit, 3, 12}, {pfDevice, 5, 20},
    };
    for (const Case& c : cases) {
        TBitmap bitmap(c.Width, 3, c.Format);
        EXPECT_EQ(bitmap.BytesPerScanLine(), c.WantBytes) << Name(c.Format) << " width " << c.Width;
        auto* row0 = static_cast<std::uint8_t*>(bitmap.ScanLine(0));
        auto* row1 = static_cast<std::uint8_t*>(bitmap.ScanLine(1));
        // A positive distance of exactly one row also fixes the direction: row 1 lies behind row 0
        // in memory, although BMP files usually hold the bottom row first.
        EXPECT_EQ(row1 - row0, c.WantBytes) << Name(c.Format);
    }
    TBitmap bitmap(2, 2, pf24bit);
    static_cast<std::uint8_t*>(bitmap.ScanLine(0))[2] = 0xFF; // red byte of the top-left pixel
    EXPECT_EQ(bitmap.PixelColor(0, 0), RGBColor(255, 0, 0));
    EXPECT_EQ(bitmap.PixelColor(0, 1), RGBColor(0, 0, 0));
}

TEST(Bitmap, ScanLineOutsideThePictureFails)
{
    TBitmap bitmap(4, 3, pf8bit);
    // Row 3 is the first index past a picture of height 3, so it catches a bound that is off by
    // one; -1 catches a check that tests the upper end alone.
    for (int row : {-1, 3, 1000}) {
        try {
            bitmap.ScanLine(row);
            FAIL() << "row " << row << ": got no exception, want EInvalidGraphicOperation";
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_STREQ(e.what(), "Scan line index out of range") << "row " << row;
        }
    }
    // A bitmap that was given no size has no rows, so even index 0 is out of range.
    TBitmap empty;
    EXPECT_THROW(empty.ScanLine(0), EInvalidGraphicOperation);
}

TEST(Bitmap, PixelFormatConversionsKeepOrMapColours)
{
    // Colours of the source picture, and what each must read as after the conversion.
    struct Case {
        TPixelFormat From;
        TPixelFormat To;
        TColor In;
        TColor Want;
    } cases[] = {
        // Upward: exact.
        {pf8bit, pf24bit, RGBColor(51, 102, 153), RGBColor(51, 102, 153)},
        {pf4bit, pf32bit, RGBColor(255, 0, 0), RGBColor(255, 0, 0)},
        {pf1bit, pf8bit, RGBColor(255, 255, 255), RGBColor(255, 255, 255)},
        {pf24bit, pf32bit, RGBColor(1, 2, 3), RGBColor(1, 2, 3)},
        {pf32bit, pfDevice, RGBColor(1, 2, 3), RGBColor(1, 2, 3)},
        {pfDevice, pf24bit, RGBColor(250, 128, 7), RGBColor(250, 128, 7)},
        {pf15bit, pf24bit, RGBColor(255, 255, 255), RGBColor(255, 255, 255)},
        {pf16bit, pf24bit, RGBColor(255, 255, 255), RGBColor(255, 255, 255)},
        // Downward to palettes: the nearest entry of the halftone palette.
        {pf24bit, pf8bit, RGBColor(51, 102, 153), RGBColor(51, 102, 153)},
        {pf24bit, pf8bit, RGBColor(50, 100, 155), RGBColor(51, 102, 153)},
        {pf32bit, pf4bit, RGBColor(250, 5, 5), RGBColor(255, 0, 0)},
        {pf24bit, pf1bit, RGBColor(200, 200, 200), RGBColor(255, 255, 255)},
        {pf24bit, pf1bit, RGBColor(60, 60, 60), RGBColor(0, 0, 0)},
        {pf8bit, pf1bit, RGBColor(255, 255, 255), RGBColor(255, 255, 255)},
        // Downward to 5-bit channels: the top bits.
        {pf24bit, pf15bit, RGBColor(255, 132, 0), RGBColor(255, 132, 0)},
        {pf24bit, pf16bit, RGBColor(8, 4, 8), RGBColor(8, 4, 8)},
    };
    for (const Case& c : cases) {
        TBitmap bitmap(3, 2, c.From);
        // The colour is first stored in the From format, which may itself round it. The In values
        // of the palette and 5-bit sources are therefore ones that those formats hold exactly, so
        // that a difference at the end comes from the conversion. Pixel (1, 1) lies in the second
        // row and off the left edge, where a wrong row stride or column can show.
        bitmap.SetPixelColor(1, 1, c.In);
        bitmap.SetPixelFormat(c.To);
        EXPECT_EQ(bitmap.PixelFormat(), c.To);
        EXPECT_EQ(bitmap.Width(), 3);
        EXPECT_EQ(bitmap.Height(), 2);
        EXPECT_EQ(Hex(bitmap.PixelColor(1, 1)), Hex(c.Want))
            << Name(c.From) << " -> " << Name(c.To) << " of " << Hex(c.In);
    }
}

TEST(Bitmap, FiveAndSixBitChannelsScaleWithRounding)
{
    TBitmap bitmap(2, 1, pf15bit);
    auto* row = static_cast<std::uint16_t*>(bitmap.ScanLine(0));
    row[0] = (31 << 10) | (16 << 5) | 1; // red 31, green 16, blue 1
    bitmap.SetPixelFormat(pf24bit);
    // The channels scale by 255/31 with rounding: 16 gives 131.6 and so 132, 1 gives 8.2 and so 8.
    // Shifting left by three would give 128 for the 16, and 248 instead of 255 for the 31.
    EXPECT_EQ(Hex(bitmap.PixelColor(0, 0)), Hex(RGBColor(255, 132, 8)));

    TBitmap wide(1, 1, pf16bit);
    *static_cast<std::uint16_t*>(wide.ScanLine(0)) = (0 << 11) | (63 << 5) | 31;
    wide.SetPixelFormat(pf32bit);
    // Green has six bits here and scales by 255/63, so its 63 reaches 255 just as the 31 in blue
    // does.
    EXPECT_EQ(Hex(wide.PixelColor(0, 0)), Hex(RGBColor(0, 255, 255)));
}

TEST(Bitmap, WiderPaletteFormatKeepsIndexesAndTable)
{
    TBitmap bitmap(9, 1, pf1bit);
    bitmap.SetPalette(std::make_unique<TPalette>(std::vector<TPaletteEntry>{{10, 20, 30, 0}, {40, 50, 60, 0}}));
    static_cast<std::uint8_t*>(bitmap.ScanLine(0))[0] = 0xA0; // pixels 0 and 2 use index 1
    bitmap.SetPixelFormat(pf8bit);
    auto* row = static_cast<std::uint8_t*>(bitmap.ScanLine(0));
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[1], 0);
    EXPECT_EQ(row[2], 1);
    ASSERT_NE(bitmap.Palette(), nullptr);
    // The table keeps its two entries. Going from one palette format to a wider one must not bring
    // in the halftone palette, as the conversion from 24 bits in the next test does.
    EXPECT_EQ(bitmap.Palette()->EntryCount(), 2);
}

TEST(Bitmap, ConversionToEightBitsUsesTheHalftonePalette)
{
    TBitmap bitmap(1, 1, pf24bit);
    EXPECT_EQ(bitmap.Palette(), nullptr);
    bitmap.SetPixelFormat(pf8bit);
    ASSERT_NE(bitmap.Palette(), nullptr);
    EXPECT_EQ(bitmap.Palette()->Entries, CreateHalftonePalette()->Entries);
}

TEST(Bitmap, NewBitmapIsDeviceDependentUntilGivenAFormat)
{
    TBitmap bitmap;
    EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
    EXPECT_EQ(bitmap.HandleType(), TBitmapHandleType::bmDDB);
    bitmap.SetSize(2, 2);
    bitmap.SetPixelColor(1, 0, RGBColor(9, 8, 7));
    // Asking for a DIB turns pfDevice into the explicit pf32bit, and the pixel set before the
    // switch must survive it.
    bitmap.SetHandleType(TBitmapHandleType::bmDIB);
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
    EXPECT_EQ(bitmap.PixelColor(1, 0), RGBColor(9, 8, 7));
    EXPECT_THROW(bitmap.SetPixelFormat(pfCustom), EInvalidGraphicOperation);
}

TEST(Bitmap, SetSizeKeepsTheTopLeftPart)
{
    TBitmap bitmap(2, 2, pf24bit);
    bitmap.SetPixelColor(0, 0, RGBColor(1, 2, 3));
    bitmap.SetPixelColor(1, 1, RGBColor(4, 5, 6));
    // The new size is wider and lower at once: row 1 is dropped with its pixel, while column 2 is
    // new and must read black.
    bitmap.SetSize(3, 1);
    EXPECT_EQ(bitmap.PixelColor(0, 0), RGBColor(1, 2, 3));
    EXPECT_EQ(bitmap.PixelColor(2, 0), RGBColor(0, 0, 0));
    try {
        bitmap.SetSize(-1, 4);
        FAIL() << "got no exception, want EInvalidGraphicOperation";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "Invalid bitmap size");
    }
}

TEST(Bitmap, AssignCopiesPixelsPaletteAndTransparency)
{
    TBitmap source(3, 2, pf8bit);
    source.SetPixelColor(2, 1, RGBColor(255, 0, 0));
    source.SetTransparent(true);
    source.SetTransparentColor(RGBColor(255, 0, 0));
    TBitmap copy;
    copy.Assign(&source);
    EXPECT_EQ(copy.PixelFormat(), pf8bit);
    EXPECT_EQ(copy.PixelColor(2, 1), RGBColor(255, 0, 0));
    EXPECT_TRUE(copy.Transparent());
    EXPECT_EQ(copy.TransparentColor(), RGBColor(255, 0, 0));
    // The copy owns its pixels.
    source.SetPixelColor(2, 1, RGBColor(0, 0, 0));
    EXPECT_EQ(copy.PixelColor(2, 1), RGBColor(255, 0, 0));

    try {
        TPicture picture;
        copy.Assign(&picture);
        FAIL() << "got no exception, want EConvertError";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TPicture to a TBitmap");
    }
}

TEST(Bitmap, MaskMarksTheTransparentColour)
{
    TBitmap bitmap(10, 2, pf24bit);
    bitmap.Canvas().Brush.Color = RGBColor(0, 255, 0);
    bitmap.Canvas().FillRect(TRect{0, 0, 10, 2});
    bitmap.SetPixelColor(3, 0, RGBColor(255, 0, 0));
    bitmap.SetPixelColor(9, 0, RGBColor(0, 0, 255));

    // Automatic: the bottom-left pixel's colour (green) is transparent.
    EXPECT_EQ(bitmap.TransparentMode(), TTransparentMode::tmAuto);
    EXPECT_EQ(bitmap.TransparentColor(), RGBColor(0, 255, 0));
    auto mask = bitmap.Mask();
    ASSERT_EQ(mask->PixelFormat(), pf1bit);
    auto* top = static_cast<std::uint8_t*>(mask->ScanLine(0));
    // The most significant bit is the leftmost pixel: 0xEF is 1110 1111 in binary, and its one
    // clear bit is the fourth. Ten pixels need two bytes, the second holding pixels 8 and 9 in its
    // top two bits.
    EXPECT_EQ(top[0], 0xEF) << "set = transparent, pixel 3 is red";
    EXPECT_EQ(top[1], 0x80) << "pixel 8 green, pixel 9 blue, then padding";
    EXPECT_EQ(mask->PixelColor(0, 0), RGBColor(255, 255, 255));
    EXPECT_EQ(mask->PixelColor(3, 0), RGBColor(0, 0, 0));

    // Fixed: red.
    bitmap.SetTransparentColor(RGBColor(255, 0, 0));
    // Setting a transparent colour also switches the mode from tmAuto to tmFixed, so the
    // bottom-left pixel no longer decides.
    EXPECT_EQ(bitmap.TransparentMode(), TTransparentMode::tmFixed);
    mask = bitmap.Mask();
    // 0x10 is 0001 0000 in binary, pixel 3 alone. Row 1 is all green, so its byte has no bit set.
    EXPECT_EQ(static_cast<std::uint8_t*>(mask->ScanLine(0))[0], 0x10);
    EXPECT_EQ(static_cast<std::uint8_t*>(mask->ScanLine(1))[0], 0x00);
}
