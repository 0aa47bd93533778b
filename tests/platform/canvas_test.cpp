// TCanvas: fills, copies with raster operations, resampled stretching, masked copies and text.
#include "platform/canvas.h"

#include "platform/bitmap.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace animora;

namespace {

using enum TPixelFormat;

using testsupport::Hex;

// Covers the whole bitmap, as the right and bottom edges of a TRect are exclusive. The brush stays
// set afterwards, so a test that fills again through the canvas starts from this colour and a
// solid style.
void Fill(TBitmap& bitmap, TColor color)
{
    bitmap.Canvas().Brush.Color = color;
    bitmap.Canvas().Brush.Style = TBrushStyle::bsSolid;
    bitmap.Canvas().FillRect(TRect{0, 0, bitmap.Width(), bitmap.Height()});
}

// A picture where every pixel differs, so a misplaced pixel shows.
void Pattern(TBitmap& bitmap)
{
    // Red alone tells the pixels apart while x * 17 + y stays below 256 and the height is at most
    // 17: in the 13 x 7 picture it runs up to 210. In wider pictures the casts wrap around, and a
    // red value can come up again.
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            bitmap.SetPixelColor(x, y,
                                 RGBColor(std::uint8_t(x * 17 + y), std::uint8_t(y * 29 + 3), std::uint8_t(x * y + 7)));
}

const TColor White = RGBColor(255, 255, 255);
const TColor Black = RGBColor(0, 0, 0);

} // namespace

TEST(Canvas, ShrinkingKeepsAOnePixelLineVisible)
{
    TBitmap source(100, 40, pf24bit);
    Fill(source, White);
    // Column 50 falls into target column 12, which covers source columns 48 to 51; row 21 falls
    // into target row 5, which covers rows 20 to 23.
    for (int y = 0; y < 40; ++y)
        source.SetPixelColor(50, y, Black); // vertical line
    for (int x = 0; x < 100; ++x)
        source.SetPixelColor(x, 21, Black); // horizontal line

    TBitmap target(25, 10, pf24bit);
    target.Canvas().StretchDraw(TRect{0, 0, 25, 10}, source);
    // Each target pixel covers 4 x 4 source pixels: a one-pixel line darkens it by a quarter.
    int darkest = 255;
    // Row 2 covers source rows 8 to 11, clear of the horizontal line, so only the vertical one can
    // darken it. Searching for the darkest pixel keeps the test free of the exact column.
    for (int x = 0; x < 25; ++x)
        darkest = std::min<int>(darkest, GetRValue(target.Canvas().Pixels(x, 2)));
    // A quarter of black in white gives about 191, and 200 leaves room for rounding and the
    // filter's shape. Picking one source pixel per target pixel could miss the line and leave 255.
    EXPECT_LE(darkest, 200) << "got the vertical line's column at " << darkest << ", want a visible gray";
    darkest = 255;
    // Column 3 covers source columns 12 to 15, clear of the vertical line, so here only the
    // horizontal line counts.
    for (int y = 0; y < 10; ++y)
        darkest = std::min<int>(darkest, GetRValue(target.Canvas().Pixels(3, y)));
    EXPECT_LE(darkest, 200) << "got the horizontal line's row at " << darkest << ", want a visible gray";
    // Away from the lines the picture stays white.
    EXPECT_EQ(Hex(target.Canvas().Pixels(3, 2)), Hex(White));
}

TEST(Canvas, EnlargingIsSmooth)
{
    TBitmap source(2, 1, pf24bit);
    source.SetPixelColor(0, 0, Black);
    source.SetPixelColor(1, 0, White);
    TBitmap target(16, 1, pf24bit);
    target.Canvas().StretchDraw(TRect{0, 0, 16, 1}, source);
    // Starts below any channel value, so the first pixel passes the check against its predecessor.
    int previous = -1;
    int inBetween = 0;
    for (int x = 0; x < 16; ++x) {
        int v = GetRValue(target.Canvas().Pixels(x, 0));
        EXPECT_GE(v, previous) << "x " << x << ": a ramp from black to white must not fall";
        // Counts clear grays only. Copying the nearest pixel would give eight times 0 and eight
        // times 255, and a count of 0.
        if (v > 10 && v < 245)
            ++inBetween;
        previous = v;
    }
    // The ends must keep the pure source colours, which shows that nothing from outside the source
    // is blended in at the edges.
    EXPECT_EQ(GetRValue(target.Canvas().Pixels(0, 0)), 0);
    EXPECT_EQ(GetRValue(target.Canvas().Pixels(15, 0)), 255);
    EXPECT_GE(inBetween, 4) << "got a hard edge, want grays between black and white";
}

TEST(Canvas, OneToOneCopiesAreExact)
{
    TBitmap source(13, 7, pf24bit);
    Pattern(source);
    TBitmap target(20, 10, pf24bit);
    Fill(target, RGBColor(1, 2, 3));
    target.Canvas().Draw(5, 2, source);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            // The 13 x 7 picture drawn at (5, 2) covers x from 5 to 17 and y from 2 to 8. The
            // pixels around it are checked too, so a copy one row or column too large is caught.
            bool inside = x >= 5 && x < 18 && y >= 2 && y < 9;
            TColor want = inside ? source.PixelColor(x - 5, y - 2) : RGBColor(1, 2, 3);
            ASSERT_EQ(Hex(target.Canvas().Pixels(x, y)), Hex(want)) << "at (" << x << ", " << y << ")";
        }

    // Clipped at the target's edges, and a part of the source with CopyRect.
    TBitmap small(4, 3, pf32bit);
    // The negative position cuts off two columns and one row, so target (0, 0) shows source (2,
    // 1). The copy also goes from 24 to 32 bits per pixel.
    small.Canvas().Draw(-2, -1, source);
    EXPECT_EQ(small.PixelColor(0, 0), source.PixelColor(2, 1));
    // Both rectangles are 2 x 2, so nothing is stretched, and target (1, 1) comes from source (10
    // + 1, 4 + 1).
    small.Canvas().CopyRect(TRect{0, 0, 2, 2}, source.Canvas(), TRect{10, 4, 12, 6});
    EXPECT_EQ(small.PixelColor(1, 1), source.PixelColor(11, 5));
}

TEST(Canvas, CopyModesCombineSourceAndDestination)
{
    // The channels are chosen so that the modes give different results. For red, F0 and 3C give 30
    // with AND, FC with OR and CC with XOR.
    const TColor src = RGBColor(0xF0, 0x0F, 0x55);
    const TColor dst = RGBColor(0x3C, 0x3C, 0xFF);
    struct Case {
        TCopyMode Mode;
        TColor Want;
    } cases[] = {
        {TCopyMode::cmSrcCopy, src},
        {TCopyMode::cmSrcAnd, RGBColor(0x30, 0x0C, 0x55)},
        {TCopyMode::cmSrcPaint, RGBColor(0xFC, 0x3F, 0xFF)},
        {TCopyMode::cmSrcInvert, RGBColor(0xCC, 0x33, 0xAA)},
        {TCopyMode::cmNotSrcCopy, RGBColor(0x0F, 0xF0, 0xAA)},
        {TCopyMode::cmDstInvert, RGBColor(0xC3, 0xC3, 0x00)},
        {TCopyMode::cmBlackness, Black},
        {TCopyMode::cmWhiteness, White},
    };
    TBitmap source(1, 1, pf24bit);
    source.SetPixelColor(0, 0, src);
    for (const Case& c : cases) {
        // Each mode needs a fresh target, because the copy overwrites the destination it is
        // combined with.
        TBitmap target(1, 1, pf24bit);
        target.SetPixelColor(0, 0, dst);
        target.Canvas().CopyMode = c.Mode;
        target.Canvas().Draw(0, 0, source);
        EXPECT_EQ(Hex(target.PixelColor(0, 0)), Hex(c.Want)) << "mode " << int(c.Mode);
    }
}

TEST(Canvas, MaskedCopyLeavesMaskedPixelsAlone)
{
    TBitmap source(4, 2, pf24bit);
    Pattern(source);
    TBitmap mask(4, 2, pf1bit);
    // 0x90 is binary 1001 0000 and the highest bit is the leftmost pixel. A set bit keeps the
    // destination; the bottom row is never written and is expected to be fully drawn.
    static_cast<std::uint8_t*>(mask.ScanLine(0))[0] = 0x90; // pixels 0 and 3 of the top row are transparent
    TBitmap target(4, 2, pf24bit);
    Fill(target, RGBColor(9, 9, 9));
    target.Canvas().MaskedStretchDraw(TRect{0, 0, 4, 2}, source, mask);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            bool hidden = y == 0 && (x == 0 || x == 3);
            EXPECT_EQ(Hex(target.PixelColor(x, y)), Hex(hidden ? RGBColor(9, 9, 9) : source.PixelColor(x, y)))
                << "at (" << x << ", " << y << ")";
        }

    // Stretched, a fully masked picture leaves the destination as it was.
    TBitmap all(4, 2, pf1bit);
    // White sets the mask's bits, so every pixel is masked.
    Fill(all, White);
    Fill(target, RGBColor(9, 9, 9));
    // The rectangle is twice the target's size, so this call goes through stretching and clipping
    // as well as the mask.
    target.Canvas().MaskedStretchDraw(TRect{0, 0, 8, 4}, source, all);
    EXPECT_EQ(Hex(target.PixelColor(1, 1)), Hex(RGBColor(9, 9, 9)));
}

TEST(Canvas, TransparentBitmapDrawsWithoutItsTransparentColour)
{
    TBitmap sprite(3, 1, pf8bit);
    sprite.SetPixelColor(0, 0, RGBColor(255, 0, 0));
    sprite.SetPixelColor(1, 0, RGBColor(0, 0, 255));
    // The same red as the first pixel, at the other end of the row: transparency must go by
    // colour, not by position.
    sprite.SetPixelColor(2, 0, RGBColor(255, 0, 0));
    sprite.SetTransparent(true); // automatic: the bottom-left pixel's red
    TBitmap target(3, 1, pf24bit);
    Fill(target, RGBColor(0, 255, 0));
    target.Canvas().Draw(0, 0, sprite);
    EXPECT_EQ(Hex(target.PixelColor(0, 0)), Hex(RGBColor(0, 255, 0)));
    EXPECT_EQ(Hex(target.PixelColor(1, 0)), Hex(RGBColor(0, 0, 255)));
    EXPECT_EQ(Hex(target.PixelColor(2, 0)), Hex(RGBColor(0, 255, 0)));
}

TEST(Canvas, FillRectClipsAndHonoursAClearBrush)
{
    TBitmap target(4, 4, pf8bit);
    target.Canvas().Brush.Color = RGBColor(255, 0, 0);
    // Reaches far beyond the 4 x 4 bitmap; only the pixels from (2, 2) to (3, 3) exist to be
    // painted.
    target.Canvas().FillRect(TRect{2, 2, 10, 10});
    EXPECT_EQ(target.PixelColor(3, 3), RGBColor(255, 0, 0));
    EXPECT_EQ(target.PixelColor(1, 1), Black);
    target.Canvas().Brush.Style = TBrushStyle::bsClear;
    // Set after the style on purpose: a new colour must not turn the clear brush solid again, or
    // the fill below would paint white.
    target.Canvas().Brush.Color = White;
    target.Canvas().FillRect(TRect{0, 0, 4, 4});
    EXPECT_EQ(target.PixelColor(1, 1), Black);
}

TEST(Canvas, TextGoesThroughTheInstalledRenderer)
{
    TBitmap target(10, 10, pf24bit);
    // With no renderer installed, text is neither drawn nor measured, and the call must not fail.
    // This holds only while no other test leaves a renderer behind.
    target.Canvas().TextOut(1, 1, "nothing happens");
    EXPECT_EQ(target.PixelColor(1, 1), Black);
    EXPECT_EQ(target.Canvas().TextWidth("abc"), 0);

    // Shows what a renderer has to work with: it gets the canvas itself, reads the font from it
    // and draws through its bitmap.
    struct Recorder : TTextRenderer {
        std::string Seen;
        void TextOut(TCanvas& canvas, int x, int y, const std::string& text) override
        {
            Seen = text + " at " + std::to_string(x) + "," + std::to_string(y) + " size " +
                   std::to_string(canvas.Font.Size);
            canvas.Bitmap().SetPixelColor(x, y, canvas.Font.Color);
        }
        TPoint TextExtent(const TCanvas&, const std::string& text) override { return {int(text.size()) * 6, 12}; }
    };
    auto recorder = std::make_shared<Recorder>();
    SetTextRenderer(recorder);
    target.Canvas().Font.Size = 14;
    target.Canvas().Font.Color = RGBColor(255, 255, 0);
    target.Canvas().TextOut(5, 3, "Frame 1");
    // The renderer is shared by all canvases, so it is removed before the checks. The test's own
    // shared_ptr keeps the recorder alive for reading Seen.
    SetTextRenderer(nullptr);
    EXPECT_EQ(recorder->Seen, "Frame 1 at 5,3 size 14");
    EXPECT_EQ(target.PixelColor(5, 3), RGBColor(255, 255, 0));
}

// Stretching to a very wide or very tall size: the resampler's working memory follows the rows
// it works on (a source row, a destination row, the taps), not the product of the widths, and
// the stretched picture still has the source's colours where they are plain.
TEST(Canvas, ResamplingMemoryFollowsTheRowsNotTheProductOfTheWidths)
{
    struct Case {
        int SourceWidth, SourceHeight, Width, Height;
    };
    for (const Case c : {Case{640, 480, 65535, 1}, Case{640, 480, 20000, 1}, Case{480, 640, 1, 20000},
                         Case{64, 48, 20000, 3}, Case{20000, 2, 7, 5}}) {
        SCOPED_TRACE(std::to_string(c.SourceWidth) + " x " + std::to_string(c.SourceHeight) + " to " +
                     std::to_string(c.Width) + " x " + std::to_string(c.Height));
        TBitmap source(c.SourceWidth, c.SourceHeight, pf24bit);
        Fill(source, RGBColor(200, 40, 90));
        // A different first half along the long side, so that it really is resampled.
        source.Canvas().Brush.Color = RGBColor(10, 220, 30);
        // The split follows the target's longer side: 480 x 640 to 1 x 20000 is divided into upper
        // and lower halves, the wide targets into left and right ones.
        if (c.Width > c.Height)
            source.Canvas().FillRect(TRect{0, 0, c.SourceWidth / 2, c.SourceHeight});
        else
            source.Canvas().FillRect(TRect{0, 0, c.SourceWidth, c.SourceHeight / 2});
        TBitmap target(c.Width, c.Height, pf24bit);
        // The peak is kept outside the canvas, so it is reset right before the call to measure
        // this stretch alone.
        ResetResamplerPeakBytes();
        target.Canvas().StretchDraw(TRect{0, 0, c.Width, c.Height}, source);
        const std::size_t rows = std::size_t(c.SourceWidth + c.SourceHeight + c.Width + c.Height);
        // Proves that the resampler ran; a peak of 0 would meet the upper limit below without
        // testing anything.
        EXPECT_GT(ResamplerPeakBytes(), 0u);
        // For 640 x 480 to 65535 x 1 the sum is 66656, which allows 6403072 bytes. A table of 640
        // * 65535 entries would need 41942400 bytes even at one byte each.
        EXPECT_LE(ResamplerPeakBytes(), 96 * rows + 4096);
        // The two corners lie well inside the plain halves, so resampling must return their
        // colours unchanged.
        EXPECT_EQ(Hex(target.PixelColor(0, 0)), Hex(RGBColor(10, 220, 30)));
        EXPECT_EQ(Hex(target.PixelColor(c.Width - 1, c.Height - 1)), Hex(RGBColor(200, 40, 90)));
    }
}
