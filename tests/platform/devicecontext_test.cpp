// Device contexts: raster codes, monochrome/colour conversion through the text and background
// colours, masked copies, stretching, palettes, context kinds and the out-of-resources failure.
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/devicecontext.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace animora;

namespace {

// Paints small in-memory bitmaps, runs raster or context calls on them and reads the pixels or
// handle states back. The helpers build the inputs: solid 24-bit pictures, and 1-bit bitmaps
// written straight into their scan lines. A bitmap's canvas supplies the context handle the calls
// work on, so the bitmap must outlive the use of that handle, except where a test wants a dead
// one. Text colour, background colour and palette belong to one context, while the last platform
// error outlives a single call and is reset between steps.
constexpr TColor Red = RGBColor(200, 30, 40);
constexpr TColor Teal = RGBColor(10, 140, 150);
constexpr TColor Black = RGBColor(0, 0, 0);
constexpr TColor White = RGBColor(255, 255, 255);

// Sets each pixel directly instead of filling through the canvas, so the inputs do not depend on
// the raster calls being tested.
std::unique_ptr<TBitmap> Filled(int width, int height, TColor color)
{
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->SetPixelColor(x, y, color);
    return bitmap;
}

// A monochrome bitmap from rows of '0'/'1' characters (1 = set = white).
std::unique_ptr<TBitmap> Mono(const std::vector<std::string>& rows)
{
    // The first row fixes the width, so there must be at least one row and no later row may be
    // longer.
    auto bitmap = std::make_unique<TBitmap>(int(rows[0].size()), int(rows.size()), TPixelFormat::pf1bit);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        auto* line = static_cast<std::uint8_t*>(bitmap->ScanLine(int(y)));
        // The leftmost pixel is the top bit of its byte: x = 9 goes to byte 1 with mask 0x40. Just
        // the '1' pixels are written, so the '0' pixels rely on a new bitmap starting with clear
        // bits.
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '1')
                line[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
    }
    return bitmap;
}

bool Bit(const TBitmap& bitmap, int x, int y)
{
    // Mirrors the bit order used by Mono: x = 9 reads byte 1 and shifts it right by 6.
    return (static_cast<const std::uint8_t*>(bitmap.ScanLine(y))[x >> 3] >> (7 - (x & 7))) & 1;
}

TEST(DeviceContextRasterTest, ColourCodesCombineSourceAndDestination)
{
    struct Case {
        const char* Name;
        std::uint32_t Rop;
        TColor Want;
    };
    // The codes work bit by bit on each channel. For SRCAND, 200 & 10 = 8, 30 & 140 = 12 and 40 &
    // 150 = 0, giving (8, 12, 0).
    const Case cases[] = {
        {"SRCCOPY", SRCCOPY, Red},           {"SRCAND", SRCAND, Red & Teal},
        {"SRCPAINT", SRCPAINT, Red | Teal},  {"NOTSRCCOPY", NOTSRCCOPY, ~Red & 0xFFFFFF},
        {"destination kept", DSTCOPY, Teal}, {"SRCINVERT (generic truth table)", 0x00660046, Red ^ Teal},
    };
    for (const Case& c : cases) {
        auto source = Filled(2, 2, Red);
        auto dest = Filled(3, 3, Teal);
        // A 2 x 2 copy placed at (1, 1) ends exactly at the far corner of the 3 x 3 destination,
        // so (1, 1) and (2, 2) are its opposite corners and (0, 0) lies outside.
        ASSERT_TRUE(BitBlt(dest->Canvas().Handle(), 1, 1, 2, 2, source->Canvas().Handle(), 0, 0, c.Rop)) << c.Name;
        EXPECT_EQ(dest->PixelColor(1, 1), c.Want) << c.Name;
        EXPECT_EQ(dest->PixelColor(2, 2), c.Want) << c.Name;
        EXPECT_EQ(dest->PixelColor(0, 0), Teal) << c.Name << ": outside the copy";
    }
}

TEST(DeviceContextRasterTest, MonochromeMeetsColourThroughTextAndBackgroundColours)
{
    auto mono = Mono({"01"});
    auto colour = Filled(2, 1, Teal);
    const HDC colourDC = colour->Canvas().Handle();
    // Each setter returns the colour it replaces, so these two lines also pin the defaults of a
    // fresh context: black text on a white background.
    EXPECT_EQ(SetTextColor(colourDC, Red), Black);
    EXPECT_EQ(SetBkColor(colourDC, White), White);
    // Monochrome onto colour: clear bits take the text colour, set bits the background colour.
    BitBlt(colourDC, 0, 0, 2, 1, mono->Canvas().Handle(), 0, 0, SRCCOPY);
    EXPECT_EQ(colour->PixelColor(0, 0), Red);
    EXPECT_EQ(colour->PixelColor(1, 0), White);

    // Colour onto monochrome: the source context's background colour becomes set bits.
    auto picture = Filled(2, 1, Teal);
    picture->SetPixelColor(1, 0, Red);
    // Starts as the opposite of the expected "01", so a copy that wrote nothing would fail both
    // checks.
    auto target = Mono({"10"});
    // In this direction the colour is set on the source context, not on the destination as above.
    SetBkColor(picture->Canvas().Handle(), Red);
    BitBlt(target->Canvas().Handle(), 0, 0, 2, 1, picture->Canvas().Handle(), 0, 0, SRCCOPY);
    EXPECT_FALSE(Bit(*target, 0, 0));
    EXPECT_TRUE(Bit(*target, 1, 0));

    // Monochrome onto monochrome is bitwise.
    auto inverted = Mono({"00"});
    BitBlt(inverted->Canvas().Handle(), 0, 0, 2, 1, mono->Canvas().Handle(), 0, 0, NOTSRCCOPY);
    EXPECT_TRUE(Bit(*inverted, 0, 0));
    EXPECT_FALSE(Bit(*inverted, 1, 0));
}

TEST(DeviceContextRasterTest, MaskBltKeepsTheDestinationUnderSetBitsAlphaIncluded)
{
    auto source = Filled(3, 1, Red);
    auto dest = std::make_unique<TBitmap>(3, 1, TPixelFormat::pf32bit);
    dest->SetAlphaFormat(TAlphaFormat::afDefined);
    auto mask = Mono({"010"});
    // MAKEROP4 takes the code for set mask bits first and the code for clear bits second. With
    // mask "010" the middle pixel keeps the destination and the outer two are copied.
    ASSERT_TRUE(MaskBlt(dest->Canvas().Handle(), 0, 0, 3, 1, source->Canvas().Handle(), 0, 0, mask.get(), 0, 0,
                        MAKEROP4(DSTCOPY, SRCCOPY)));
    std::uint32_t row[3];
    dest->ReadRowArgb(0, row);
    // The 24-bit source has no alpha, so copied pixels arrive opaque: FF, then 200, 30, 40 as C8,
    // 1E, 28.
    EXPECT_EQ(row[0], 0xFFC81E28u);
    EXPECT_EQ(row[1], 0x00000000u) << "a masked pixel stays fully transparent";
    EXPECT_EQ(row[2], 0xFFC81E28u);

    auto colourMask = Filled(3, 1, White);
    // A mask that is not monochrome makes the call fail, even when its size fits.
    EXPECT_FALSE(MaskBlt(dest->Canvas().Handle(), 0, 0, 3, 1, source->Canvas().Handle(), 0, 0, colourMask.get(), 0, 0,
                         MAKEROP4(DSTCOPY, SRCCOPY)));
}

// On a destination with alpha, a code that gives a pixel's destination back (an AND with white,
// an OR with black) leaves that pixel alone, alpha included; where it changes the colour, the
// pixel is opaque.
TEST(DeviceContextRasterTest, CodesThatKeepAPixelKeepItsAlpha)
{
    // Alpha 0x40 is neither transparent nor opaque, so losing it in either direction shows.
    constexpr std::uint32_t Under = 0x40112233u;
    struct Case {
        const char* Name;
        std::uint32_t Rop;
        TColor Source;
        std::uint32_t Want;
    };
    // For the OR with red, 11|C8 = D9, 22|1E = 3E and 33|28 = 3B; the colour changed, so alpha
    // becomes FF.
    const Case cases[] = {
        {"AND with white", SRCAND, White, Under},       {"OR with black", SRCPAINT, Black, Under},
        {"AND with black", SRCAND, Black, 0xFF000000u}, {"OR with red", SRCPAINT, Red, 0xFFD93E3Bu},
        {"plain copy", SRCCOPY, Black, 0xFF000000u},
    };
    for (const Case& c : cases) {
        auto source = Filled(1, 1, c.Source);
        TBitmap dest(1, 1, TPixelFormat::pf32bit);
        dest.SetAlphaFormat(TAlphaFormat::afDefined);
        dest.WriteRowArgb(0, &Under);
        ASSERT_TRUE(BitBlt(dest.Canvas().Handle(), 0, 0, 1, 1, source->Canvas().Handle(), 0, 0, c.Rop)) << c.Name;
        std::uint32_t got = 0;
        dest.ReadRowArgb(0, &got);
        EXPECT_EQ(got, c.Want) << c.Name;
    }
}

TEST(DeviceContextRasterTest, StretchBltPicksTheNearestSourcePixel)
{
    auto source = Filled(2, 1, Red);
    source->SetPixelColor(1, 0, Teal);
    auto dest = Filled(4, 2, Black);
    ASSERT_TRUE(StretchBlt(dest->Canvas().Handle(), 0, 0, 4, 2, source->Canvas().Handle(), 0, 0, 2, 1, SRCCOPY));
    // Four columns over two source pixels map as 0, 0, 1, 1, and both rows come from the single
    // source row.
    const TColor want[4] = {Red, Red, Teal, Teal};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dest->PixelColor(x, y), want[x]) << x << "," << y;
    // Shrinking drops pixels rather than blending them.
    auto small = Filled(1, 1, Black);
    StretchBlt(small->Canvas().Handle(), 0, 0, 1, 1, dest->Canvas().Handle(), 0, 0, 4, 2, SRCCOPY);
    // Which pixel survives is left open. An even blend would give (105, 85, 95), which matches
    // neither colour, and neither does the initial black.
    EXPECT_TRUE(small->PixelColor(0, 0) == Red || small->PixelColor(0, 0) == Teal);
}

TEST(DeviceContextTest, MemoryContextsSelectBitmapsAndMakeCompatibleOnes)
{
    const HDC dc = GDICheck(CreateCompatibleDC(ScreenDC));
    EXPECT_EQ(GetObjectType(dc), TObjectType::MemDC);
    // A new memory context holds a 1 x 1 monochrome bitmap, so what is compatible with it is
    // monochrome too.
    TBitmap* stock = CurrentBitmap(dc);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->PixelFormat(), TPixelFormat::pf1bit);
    EXPECT_EQ(CreateCompatibleBitmap(dc, 2, 2)->PixelFormat(), TPixelFormat::pf1bit);

    auto picture = Filled(2, 2, Red);
    // Selecting returns the bitmap that was selected before, which is what allows the stock bitmap
    // to be put back below.
    EXPECT_EQ(SelectObject(dc, picture.get()), stock);
    EXPECT_EQ(CreateCompatibleBitmap(dc, 2, 2)->PixelFormat(), TPixelFormat::pfDevice);
    EXPECT_EQ(SelectObject(dc, stock), picture.get());
    EXPECT_TRUE(DeleteDC(dc));
    // A deleted handle can still be queried: it reports no type, and deleting it again returns
    // false.
    EXPECT_EQ(GetObjectType(dc), TObjectType::None);
    EXPECT_FALSE(DeleteDC(dc));
}

TEST(DeviceContextTest, CreateBitmapReadsRowsPaddedToSixteenBits)
{
    // 17 pixels take 4 bytes a row: the 17th pixel is the top bit of the third byte.
    const std::uint8_t bits[] = {0x80, 0x00, 0x80, 0x00, //
                                 0x00, 0x01, 0x00, 0x00};
    // The second row starts at byte 4, so the 0x01 in byte 5 is its pixel 15. With unpadded 3-byte
    // rows that bit would land elsewhere and the check on (15, 1) would fail.
    auto mask = GDICheck(CreateBitmap(17, 2, 1, 1, bits));
    EXPECT_EQ(mask->PixelFormat(), TPixelFormat::pf1bit);
    EXPECT_TRUE(Bit(*mask, 0, 0));
    EXPECT_TRUE(Bit(*mask, 16, 0));
    EXPECT_FALSE(Bit(*mask, 1, 0));
    EXPECT_TRUE(Bit(*mask, 15, 1));
    EXPECT_FALSE(Bit(*mask, 16, 1));
    EXPECT_EQ(CreateBitmap(2, 2, 1, 8, nullptr), nullptr) << "only monochrome bitmaps are made from bits";
}

TEST(DeviceContextTest, CanvasContextKindsAndTheirEnd)
{
    auto bitmap = std::make_unique<TBitmap>(2, 2);
    const HDC memory = bitmap->Canvas().Handle();
    EXPECT_EQ(bitmap->Canvas().Handle(), memory);
    EXPECT_EQ(GetObjectType(memory), TObjectType::MemDC);
    EXPECT_FALSE(DeleteDC(memory)) << "a canvas owns its context";

    bitmap->Canvas().SetDeviceKind(TDeviceKind::Display);
    const HDC display = bitmap->Canvas().Handle();
    // Changing the device kind ends the old context, so a handle fetched earlier must be fetched
    // again.
    EXPECT_NE(display, memory);
    EXPECT_EQ(GetObjectType(display), TObjectType::DC);
    EXPECT_EQ(GetObjectType(memory), TObjectType::None);

    bitmap->Canvas().ReleaseHandle();
    EXPECT_EQ(GetObjectType(display), TObjectType::None);
    // Fetched before the reset because the canvas is gone afterwards; from then on just the handle
    // value is used.
    const HDC again = bitmap->Canvas().Handle();
    bitmap.reset();
    EXPECT_EQ(GetObjectType(again), TObjectType::None) << "the context goes with the canvas";
}

TEST(DeviceContextTest, PaletteSelectionHandsBackThePreviousPalette)
{
    TBitmap bitmap(1, 1);
    const HDC dc = bitmap.Canvas().Handle();
    EXPECT_EQ(CurrentPalette(dc), &DefaultPalette());
    EXPECT_EQ(SelectPalette(dc, &SystemPalette16(), false), &DefaultPalette());
    EXPECT_EQ(RealizePalette(dc), 0u);
    // Restores the default palette and, through the returned pointer, proves that the earlier
    // selection took effect.
    EXPECT_EQ(SelectPalette(dc, &DefaultPalette(), false), &SystemPalette16());
    EXPECT_EQ(SystemPalette16().EntryCount(), 16);
}

TEST(DeviceContextTest, FailuresToMakeHandlesRaiseOutOfResources)
{
    TBitmap bitmap(1, 1);
    const HDC gone = bitmap.Canvas().Handle();
    // Ends the context while its handle value is kept, which gives the next call a stale handle to
    // fail on.
    bitmap.Canvas().ReleaseHandle();
    try {
        GDICheck(CreateCompatibleDC(gone));
        FAIL() << "no failure";
    } catch (const EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "The handle is invalid.");
    }
    // Clears the text recorded by the failure above, so the next exception cannot repeat it.
    SetLastPlatformError("");
    try {
        GDICheck(std::unique_ptr<TBitmap>());
        FAIL() << "no failure";
    } catch (const EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "Out of system resources");
    }
    // Each side fits in an int, but the product is 2^60 pixels, which wraps to 0 in 32-bit
    // arithmetic.
    EXPECT_EQ(CreateCompatibleBitmap(ScreenDC, 1 << 30, 1 << 30), nullptr);
    EXPECT_FALSE(LastPlatformError().empty());
}

TEST(CanvasAlphaTest, PlainCopiesBetweenAlphaBitmapsCarryAlpha)
{
    TBitmap source(2, 1, TPixelFormat::pf32bit);
    source.SetAlphaFormat(TAlphaFormat::afDefined);
    const std::uint32_t pixels[2] = {0x00000000u, 0xFF102030u};
    source.WriteRowArgb(0, pixels);
    TBitmap dest(2, 1, TPixelFormat::pf32bit);
    dest.SetAlphaFormat(TAlphaFormat::afDefined);
    dest.Canvas().CopyRect(TRect{0, 0, 2, 1}, source.Canvas(), TRect{0, 0, 2, 1});
    std::uint32_t row[2];
    dest.ReadRowArgb(0, row);
    // Had the alpha been dropped on the way, this pixel would come out as opaque black,
    // 0xFF000000.
    EXPECT_EQ(row[0], 0x00000000u);
    EXPECT_EQ(row[1], 0xFF102030u);
}

} // namespace
