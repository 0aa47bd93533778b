// Frame rendering: the plain and dithered bitmaps, the transparency mask, progress and
// cancelling, placing frames in a target rectangle, tiling, and the masked copy on both paths.
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/messages.h"
#include "gif/oracle_support.h"
#include "gif/render.h"

#include "model_helpers.h"
#include "support/gifbuilder.h"
#include "support/testsupport.h"

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/devicecontext.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace animora;

namespace {

using modeltest::AddFrame;
using testsupport::GifBuilder;

// Tests how a GIF frame becomes a bitmap and how that bitmap reaches a canvas. Most tests build a
// small document in memory with AddColourFrame, set its DrawFlags and ask the frame for
// RenderedBitmap, which keeps its result until ReleaseBitmap is called. Drawing tests paint onto a
// canvas filled with Paper and read it back through Picture or MaskBit, so an untouched pixel can
// be told from a drawn one. A few tests change process-wide switches and put them back before they
// end. Paper itself must differ from each colour the frames draw; it shares red 1 with some of
// them, so comparisons use the whole colour.
constexpr TColor Paper = RGBColor(1, 2, 3);

// A frame with a local table of the given colours, its pixels, and (when transparentIndex >= 0)
// a graphic control extension that makes that index transparent.
TGIFSubImage& AddColourFrame(TGIFImage& document, std::uint16_t width, std::uint16_t height,
                             const std::vector<TColor>& colors, const std::vector<std::uint8_t>& pixels,
                             int transparentIndex = -1, std::uint16_t left = 0, std::uint16_t top = 0)
{
    // The frame is filled completely before the document takes ownership of it. Its extent is set
    // first, because the pixel buffer is written below with width * height indexes.
    auto frame = std::make_unique<TGIFSubImage>(&document);
    frame->Reposition(left, top, width, height);
    // An empty colour list leaves the local table empty, which is how tests make a frame that uses
    // the global table.
    for (TColor c : colors)
        frame->LocalColorTable().AppendColor(c);
    // Nothing checks the length here: callers must pass exactly width * height indexes, row by row
    // without padding.
    std::copy(pixels.begin(), pixels.end(), frame->Pixels());
    if (transparentIndex >= 0) {
        // The index alone does not make the frame transparent; the flag has to be set as well.
        // With the default of -1 the frame gets no control extension at all.
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        control->SetTransparentIndex(std::uint8_t(transparentIndex));
        control->SetUsesTransparency(true);
        frame->ExtensionBlocks().Append(std::move(control));
    }
    // The reference is taken before the move. The frame object stays where it is and only its
    // ownership changes, so the reference holds for as long as the document keeps the frame.
    TGIFSubImage& result = *frame;
    document.AddFrame(std::move(frame));
    return result;
}

std::unique_ptr<TBitmap> PaperCanvas(int width, int height)
{
    // The bitmap has 24 bits per pixel, so the small red values used as markers come back from
    // PixelColor exactly.
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    bitmap->Canvas().Brush.Color = Paper;
    bitmap->Canvas().FillRect(TRect{0, 0, width, height});
    return bitmap;
}

// The pixels of a bitmap as one line per row: '.' for paper, otherwise the red value's letter
// from `names` (red values 0..).
std::vector<std::string> Picture(const TBitmap& bitmap, const std::string& names)
{
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor c = bitmap.PixelColor(x, y);
            // Paper is tested before the red value, so (1, 0, 0) still gives the second letter
            // although Paper has red 1 too. A red value past the end of names gives '?', which
            // makes an unexpected colour visible in the failure text instead of reading outside
            // the string.
            row += c == Paper ? '.' : (GetRValue(c) < names.size() ? names[GetRValue(c)] : '?');
        }
        rows.push_back(row);
    }
    return rows;
}

bool MaskBit(const TBitmap& mask, int x, int y)
{
    // The leftmost pixel is the highest bit of its byte. For x = 10 the byte is 10 >> 3 = 1 and
    // the shift is 7 - 2 = 5. A set bit means transparent.
    return (static_cast<const std::uint8_t*>(mask.ScanLine(y))[x >> 3] >> (7 - (x & 7))) & 1;
}

TEST(RenderPlainTest, KeepsTheIndexesAndTheFramePalette)
{
    TGIFImage document;
    // Zero flags turn dithering off, so the table index of each pixel can be expected unchanged in
    // the bitmap.
    document.DrawFlags = 0;
    // Index 3 lies beyond the frame's two-entry table.
    TGIFSubImage& frame = AddColourFrame(document, 2, 2, {RGBColor(10, 20, 30), RGBColor(40, 50, 60)}, {0, 1, 1, 3});
    TBitmap* bitmap = frame.RenderedBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap->Width(), 2);
    EXPECT_EQ(bitmap->Height(), 2);
    // The raw bytes are read as well as the colours: the out-of-range index 3 must survive as 3,
    // and not be clamped to a valid entry.
    const auto* row1 = static_cast<const std::uint8_t*>(bitmap->ScanLine(1));
    EXPECT_EQ(row1[0], 1);
    EXPECT_EQ(row1[1], 3);
    EXPECT_EQ(bitmap->PixelColor(0, 0), RGBColor(10, 20, 30));
    EXPECT_EQ(bitmap->PixelColor(1, 0), RGBColor(40, 50, 60));
    EXPECT_EQ(bitmap->PixelColor(1, 1), RGBColor(0, 0, 0)) << "an index beyond the table shows opaque black";
    // The same pointer must come back, since callers keep using the bitmap that the frame owns.
    EXPECT_EQ(frame.RenderedBitmap(), bitmap) << "the rendering is cached";
}

TEST(RenderPlainTest, MaskMarksTheTransparentPixelsOnRowsOfOddWidth)
{
    // Mask rows are padded to whole 16-bit words: 17 pixels need 3 bytes and take 4, and 33 pixels
    // need 5 and take 6.
    EXPECT_EQ(MaskRowBytes(1), 2);
    EXPECT_EQ(MaskRowBytes(16), 2);
    EXPECT_EQ(MaskRowBytes(17), 4);
    EXPECT_EQ(MaskRowBytes(33), 6);

    TGIFImage document;
    document.DrawFlags = 0;
    // Width 17 puts the last pixel of a row alone in the third byte. The three marked pixels fall
    // on the first bits of bytes 0 and 2 in row 0 and of byte 1 in row 1, so an error in byte
    // steps or in row padding shows up.
    std::vector<std::uint8_t> pixels(17 * 2, 1);
    pixels[0] = 2;      // first pixel of row 0
    pixels[16] = 2;     // last pixel of row 0
    pixels[17 + 8] = 2; // middle of row 1
    TGIFSubImage& frame = AddColourFrame(document, 17, 2, {Paper, RGBColor(9, 9, 9), RGBColor(7, 7, 7)}, pixels, 2);
    // This has to be fatal, because the loop below reads the mask through the pointer.
    ASSERT_TRUE(frame.MaskAvailable());
    const TBitmap* mask = frame.TransparencyMaskBitmap();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->Width(), 17);
    EXPECT_EQ(mask->Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 17; ++x)
            EXPECT_EQ(MaskBit(*mask, x, y), pixels[std::size_t(y * 17 + x)] == 2) << x << "," << y;
    // The plain rendering keeps the transparent index under the mask.
    EXPECT_EQ(frame.RenderedBitmap()->PixelColor(16, 0), RGBColor(7, 7, 7));
}

TEST(RenderPlainTest, ATransparentIndexThatNeverOccursGivesNoMaskAndOpaqueDrawing)
{
    TGIFImage document;
    document.DrawFlags = 0;
    TGIFSubImage& frame =
        AddColourFrame(document, 2, 1, {RGBColor(0, 0, 0), RGBColor(1, 0, 0), RGBColor(2, 0, 0)}, {0, 1}, 2);
    // The extension declares index 2 transparent, but the pixels hold only 0 and 1. Having no mask
    // is therefore a normal state, and painting with the transparent flag must cope with the null
    // mask and copy the frame whole.
    EXPECT_FALSE(frame.MaskAvailable());
    EXPECT_EQ(frame.TransparencyMaskBitmap(), nullptr);
    auto target = PaperCanvas(2, 1);
    frame.PaintFrame(target->Canvas(), TRect{0, 0, 2, 1}, false, true);
    EXPECT_EQ(Picture(*target, "AB"), std::vector<std::string>({"AB"}));
}

TEST(RenderPlainTest, TransparentPixelsShowTheirColourWithoutTheTransparentFlag)
{
    TGIFImage document;
    document.DrawFlags = 0;
    TGIFSubImage& frame = AddColourFrame(document, 3, 1, {RGBColor(0, 0, 0), RGBColor(1, 0, 0)}, {0, 1, 0}, 1);
    // One frame is painted both ways, so the second pass works from the rendering the first one
    // left in the cache. The flag must decide at drawing time and not be baked into the bitmap.
    for (bool transparent : {false, true}) {
        auto target = PaperCanvas(3, 1);
        frame.PaintFrame(target->Canvas(), TRect{0, 0, 3, 1}, false, transparent);
        EXPECT_EQ(Picture(*target, "AB"), std::vector<std::string>({transparent ? "A.A" : "ABA"})) << transparent;
    }
}

TEST(RenderTest, LargeFramesStartFromAOneBitBitmap)
{
    struct Case {
        int Width, Height;
        TPixelFormat Want;
    };
    // The first three cases pin the limit: 500000 pixels still get the device format and 500001
    // get one bit. The product counts and not either side, as 1 x 500000 shows. 46341 * 46341 is
    // 2147488281, just past the largest signed 32-bit value 2147483647, so a 32-bit product would
    // turn negative and fall on the wrong side.
    const Case cases[] = {{1000, 500, TPixelFormat::pfDevice},
                          {500001, 1, TPixelFormat::pf1bit},
                          {1, 500000, TPixelFormat::pfDevice},
                          {707, 708, TPixelFormat::pf1bit},
                          // Products beyond 32 bits: counted in 64.
                          {46341, 46341, TPixelFormat::pf1bit},
                          {65535, 65535, TPixelFormat::pf1bit}};
    for (const Case& c : cases)
        EXPECT_EQ(CreateRenderBitmap(c.Width, c.Height)->PixelFormat(), c.Want) << c.Width << "x" << c.Height;

    // The 1-bit start leaves no trace in the finished rendering: frames on both sides of the
    // limit, plain and dithered, are 8-bit pictures of their own colours.
    for (int height : {500, 501}) {
        for (bool dither : {false, true}) {
            SCOPED_TRACE(std::to_string(height) + (dither ? " dithered" : " plain"));
            TGIFImage document;
            document.DrawFlags = dither ? DrawFlagBit(TDrawFlag::DitherForDisplay) : 0;
            std::vector<std::uint8_t> pixels(std::size_t(1000) * std::size_t(height));
            // The three colours come in runs of seven. As 1000 is not a multiple of 7, the runs
            // shift from row to row, and a rendering that mixed up its rows would not match.
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = std::uint8_t((i / 7) % 3);
            TGIFSubImage& frame = AddColourFrame(document, 1000, std::uint16_t(height),
                                                 {RGBColor(0, 0, 0), RGBColor(255, 0, 0), RGBColor(0, 0, 255)}, pixels);
            TBitmap* bitmap = frame.RenderedBitmap();
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf8bit);
            ASSERT_EQ(bitmap->Width(), 1000);
            ASSERT_EQ(bitmap->Height(), height);
            // Colours on the cube stay themselves when dithered.
            for (int y : {0, height / 2, height - 1})
                for (int x : {0, 7, 14, 999}) {
                    // The expected colour is derived from the source index at the same place: in
                    // row 0, x = 7 has index 1 and is red, and x = 999 gives 142 % 3 = 1, red
                    // again.
                    const std::size_t i = std::size_t(y) * 1000 + std::size_t(x);
                    const TColor want = pixels[i] == 0 ? RGBColor(0, 0, 0)
                                                       : (pixels[i] == 1 ? RGBColor(255, 0, 0) : RGBColor(0, 0, 255));
                    EXPECT_EQ(bitmap->PixelColor(x, y), want) << x << "," << y;
                }
        }
    }
}

// Dithering for the display needs DitherForDisplay, and with DitherOnlyOnPaletteDisplay also a
// palette display (AutoDither).
TEST(RenderTest, NeedsDitheringCombinesTheFlagsWithTheDisplay)
{
    const TDrawFlags forDisplay = DrawFlagBit(TDrawFlag::DitherForDisplay);
    const TDrawFlags onlyOnPalette = DrawFlagBit(TDrawFlag::DitherOnlyOnPaletteDisplay);
    struct Case {
        TDrawFlags Flags;
        bool AutoDither;
        bool Want;
    };
    // DitherOnlyOnPaletteDisplay only narrows DitherForDisplay. Alone it asks for nothing, even on
    // a palette display; together with it, AutoDither decides.
    const Case cases[] = {
        {0, false, false},
        {0, true, false},
        {forDisplay, false, true},
        {forDisplay, true, true},
        {onlyOnPalette, true, false},
        {TDrawFlags(forDisplay | onlyOnPalette), false, false},
        {TDrawFlags(forDisplay | onlyOnPalette), true, true},
    };
    // AutoDither is shared by the whole process. It is saved here and restored after the loop, and
    // the check inside is a non-fatal EXPECT so that a failing case still reaches the restore.
    const bool saved = AutoDither;
    for (const Case& c : cases) {
        AutoDither = c.AutoDither;
        TGIFImage document;
        document.DrawFlags = c.Flags;
        EXPECT_EQ(document.NeedsDithering(), c.Want) << "flags " << c.Flags << ", AutoDither " << c.AutoDither;
    }
    AutoDither = saved;
}

// A change of DrawFlags keeps a rendered bitmap as it is; the next rendering follows the flags.
TEST(RenderTest, ADrawFlagsChangeKeepsTheRenderedBitmap)
{
    TGIFImage document;
    document.DrawFlags = 0;
    // 100, 100, 100 is not on the colour cube: dithering turns it into a mix of cube colours.
    TGIFSubImage& frame = AddColourFrame(document, 4, 4, {RGBColor(100, 100, 100)}, std::vector<std::uint8_t>(16, 0));
    TBitmap* plain = frame.RenderedBitmap();
    ASSERT_NE(plain, nullptr);
    document.DrawFlags = DrawFlagBit(TDrawFlag::DitherForDisplay);
    // Equal pointers show that nothing was rendered again. Code that changes the flags and wants
    // them to take effect has to release the bitmap first, as the second half does.
    EXPECT_EQ(frame.RenderedBitmap(), plain);
    EXPECT_EQ(plain->PixelColor(1, 1), RGBColor(100, 100, 100));

    frame.ReleaseBitmap();
    TBitmap* dithered = frame.RenderedBitmap();
    ASSERT_NE(dithered, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetRValue(dithered->PixelColor(x, y)) % 51, 0) << "a cube colour at " << x << "," << y;
}

TEST(RenderTest, ABlankFrameHasNoBitmapAndDrawsNothing)
{
    TGIFImage document;
    // The frame is never given an extent or pixels, which is what makes it blank.
    auto frame = std::make_unique<TGIFSubImage>(&document);
    TGIFSubImage& blank = *frame;
    document.AddFrame(std::move(frame));
    int reports = 0;
    document.OnProgress = [&](TObject*, TProgressStage, std::uint8_t, bool, const TRect&, const std::string&) {
        ++reports;
    };
    EXPECT_EQ(blank.RenderedBitmap(), nullptr);
    auto target = PaperCanvas(2, 2);
    blank.PaintFrame(target->Canvas(), TRect{0, 0, 2, 2}, false, true);
    blank.PaintFrame(target->Canvas(), TRect{0, 0, 2, 2}, true, false);
    // With no names at all, a pixel that is not paper would appear as '?', so rows of dots mean
    // that neither the plain nor the tiled call touched the canvas.
    EXPECT_EQ(Picture(*target, ""), std::vector<std::string>({"..", ".."}));
    // A blank frame has to be turned away before the first progress report, or a listener would
    // see a rendering start that has nothing to do.
    EXPECT_EQ(reports, 0);
}

TEST(RenderDitheredTest, UsesTheCubeAndFillsUnderTransparentPixels)
{
    TGIFImage document;
    document.DrawFlags = DrawFlagBit(TDrawFlag::DitherForDisplay);
    // A guard for the rest of the test: without dithering the bytes below would be table indexes
    // and not cube entries.
    ASSERT_TRUE(document.NeedsDithering());
    // Colours on the cube map to their own entry; index 2 is transparent (colour 250, 10, 120).
    TGIFSubImage& frame =
        AddColourFrame(document, 3, 2, {RGBColor(51, 102, 153), RGBColor(255, 255, 255), RGBColor(250, 10, 120)},
                       {0, 1, 2, 2, 0, 1}, 2);
    TBitmap* bitmap = frame.RenderedBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bitmap->Palette(), nullptr);
    // A cube entry is red level * 36 + green level * 6 + blue level, in steps of 51. For (51, 102,
    // 153) the levels are 1, 2 and 3, giving 36 + 12 + 3 = 51; white is 180 + 30 + 5 = 215. That
    // entry 51 also has red 51 is chance.
    EXPECT_EQ(bitmap->Palette()->Entries[51], (TPaletteEntry{51, 102, 153, 0}));
    const auto* row0 = static_cast<const std::uint8_t*>(bitmap->ScanLine(0));
    const auto* row1 = static_cast<const std::uint8_t*>(bitmap->ScanLine(1));
    EXPECT_EQ(row0[0], 51);
    EXPECT_EQ(row0[1], 215);
    EXPECT_EQ(row1[1], 51);
    EXPECT_EQ(row1[2], 215);
    // Under the transparent pixels: the cube entry nearest to the transparent colour (5, 0, 2).
    EXPECT_EQ(row0[2], 5 * 36 + 0 * 6 + 2);
    EXPECT_EQ(row1[0], 5 * 36 + 0 * 6 + 2);
    const TBitmap* mask = frame.TransparencyMaskBitmap();
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(MaskBit(*mask, 2, 0));
    EXPECT_TRUE(MaskBit(*mask, 0, 1));
    EXPECT_FALSE(MaskBit(*mask, 1, 1));
}

TEST(RenderTest, ReportsProgressEveryThirtyTwoRows)
{
    TGIFImage document;
    document.DrawFlags = 0;
    TGIFSubImage& frame =
        AddColourFrame(document, 1, 65, {RGBColor(0, 0, 0), RGBColor(1, 1, 1)}, std::vector<std::uint8_t>(65, 1));
    std::vector<std::string> log;
    document.OnProgress = [&](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw, const TRect& r,
                              const std::string& message) {
        // The sender is the frame and not the document, although the handler is set on the
        // document.
        EXPECT_EQ(sender, &frame);
        EXPECT_EQ(r, (TRect{0, 0, 0, 0}));
        EXPECT_EQ(message, "Rendering...");
        log.push_back(std::to_string(int(stage)) + ":" + std::to_string(percent) + (redraw ? "r" : ""));
    };
    ASSERT_NE(frame.RenderedBitmap(), nullptr);
    // Running is reported at rows 0, 32 and 64 of 65. The percentage is cut down, not rounded up:
    // 32 * 100 / 65 gives 49 and 64 * 100 / 65 gives 98. The full 100 comes only with the ending.
    EXPECT_EQ(log, (std::vector<std::string>{"0:0", "1:0", "1:49", "1:98", "2:100"}));

    // With a modified palette the end asks for a redraw and the document reports a change.
    frame.ReleaseBitmap();
    log.clear();
    int changes = 0;
    document.OnChange = [&](TObject*) { ++changes; };
    document.PaletteModified = true;
    frame.RenderedBitmap();
    EXPECT_EQ(log.back(), "2:100r");
    EXPECT_EQ(changes, 1);
}

TEST(RenderTest, ASilentAbortLeavesNoBitmapAndNoError)
{
    TGIFImage document;
    document.DrawFlags = 0;
    // Forty rows give two Running reports, at 0 percent and at row 32. The handler lets the first
    // pass and throws at the second, so the rendering is stopped when part of the rows are done.
    TGIFSubImage& frame =
        AddColourFrame(document, 2, 40, {RGBColor(0, 0, 0), RGBColor(1, 1, 1)}, std::vector<std::uint8_t>(80, 1), 1);
    std::vector<int> endings;
    bool cancel = true;
    document.OnProgress = [&](TObject*, TProgressStage stage, std::uint8_t percent, bool, const TRect&,
                              const std::string&) {
        if (stage == TProgressStage::Ending)
            endings.push_back(percent);
        if (cancel && stage == TProgressStage::Running && percent > 0)
            throw EAbort();
    };
    // EAbort is caught inside the rendering, and the caller sees only a null pointer. It must
    // therefore check the result even when nothing is thrown.
    EXPECT_EQ(frame.RenderedBitmap(), nullptr);
    // The ending is still reported, once and with 0 instead of 100, so a listener can close its
    // progress display.
    EXPECT_EQ(endings, std::vector<int>({0}));
    // The cancelled rendering did not use up the mask: the next one builds it.
    cancel = false;
    // All pixels have the transparent index, so a mask must exist. If the cancelled run had
    // recorded that no mask was needed, this frame would be drawn opaque from then on.
    EXPECT_TRUE(frame.MaskAvailable());
    EXPECT_NE(frame.RenderedBitmap(), nullptr);
}

// The silent abort is quiet at every report of a rendering: at the start nothing is rendered;
// at the end the bitmap is finished, kept and returned.
TEST(RenderTest, ASilentAbortAtTheStartOrTheEndIsQuietToo)
{
    struct Case {
        TProgressStage AbortAt;
        std::vector<TProgressStage> WantReports;
        bool WantBitmap;
    };
    // An abort at the start is followed by no Ending report, while one at the end comes when the
    // bitmap is already complete. The frame has a single row, so Running appears exactly once.
    const Case cases[] = {
        {TProgressStage::Starting, {TProgressStage::Starting}, false},
        {TProgressStage::Ending, {TProgressStage::Starting, TProgressStage::Running, TProgressStage::Ending}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.AbortAt));
        TGIFImage document;
        document.DrawFlags = 0;
        TGIFSubImage& frame = AddColourFrame(document, 2, 1, {RGBColor(0, 0, 0), RGBColor(1, 1, 1)}, {0, 1});
        std::vector<TProgressStage> reports;
        document.OnProgress = [&](TObject*, TProgressStage stage, std::uint8_t, bool, const TRect&,
                                  const std::string&) {
            reports.push_back(stage);
            if (stage == c.AbortAt)
                throw EAbort();
        };
        // Starting from null means that an escaping exception leaves the pointer null, and the
        // checks below still have a defined value to compare.
        TBitmap* bitmap = nullptr;
        EXPECT_NO_THROW(bitmap = frame.RenderedBitmap());
        EXPECT_EQ(bitmap != nullptr, c.WantBitmap);
        EXPECT_EQ(frame.HasCachedBitmap(), c.WantBitmap);
        EXPECT_EQ(reports, c.WantReports);
        if (c.WantBitmap) {
            EXPECT_EQ(bitmap->PixelColor(1, 0), RGBColor(1, 1, 1));
        }
    }
}

// A palette made while the document dithered is not used once it no longer does: the frame
// rendered again shows its own colours, from a local table or from the global one.
TEST(RenderTest, APaletteMadeForDitheringIsNotUsedOnceDitheringIsOff)
{
    // Both colours lie off the cube, so a palette left over from dithering could not show them by
    // accident.
    const std::vector<TColor> colours = {RGBColor(10, 20, 30), RGBColor(40, 50, 60)};
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "local table" : "global table");
        TGIFImage document;
        document.DrawFlags = DrawFlagBit(TDrawFlag::DitherForDisplay);
        if (!local)
            for (TColor c : colours)
                document.GlobalColorTable().AppendColor(c);
        TGIFSubImage& frame = AddColourFrame(document, 2, 1, local ? colours : std::vector<TColor>{}, {0, 1});
        // What the painter and the document drawing ask while dithering.
        ASSERT_NE(frame.FramePalette(), nullptr);
        ASSERT_EQ(document.Palette()->EntryCount(), 216);
        ASSERT_NE(document.DocumentBitmap(), nullptr);

        document.DrawFlags = 0;
        // Only the frame's bitmap is released by hand. The palettes made above are not touched, so
        // the next rendering has to notice for itself that they no longer fit the flags.
        frame.ReleaseBitmap();
        TBitmap* bitmap = frame.RenderedBitmap();
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->PixelColor(0, 0), colours[0]);
        EXPECT_EQ(bitmap->PixelColor(1, 0), colours[1]);
        const TPaletteEntry second = document.Palette()->Entries[1];
        EXPECT_EQ(RGBColor(second.peRed, second.peGreen, second.peBlue), colours[1])
            << "the document's palette holds the frames' colours again";
    }
}

// The document bitmap copied from a frame rendered while dithering (kept through a change of
// DrawFlags) holds the cube; frames using the global table are not drawn with it.
TEST(RenderTest, ADocumentBitmapFromADitheredFrameDoesNotColourTheOthers)
{
    TGIFImage document;
    document.DrawFlags = DrawFlagBit(TDrawFlag::DitherForDisplay);
    const std::vector<TColor> colours = {RGBColor(10, 20, 30), RGBColor(40, 50, 60)};
    for (TColor c : colours)
        document.GlobalColorTable().AppendColor(c);
    TGIFSubImage& first = AddColourFrame(document, 2, 1, {}, {0, 1});
    // The second frame holds the indexes in reverse order, so its picture cannot be mistaken for a
    // copy of the first.
    TGIFSubImage& second = AddColourFrame(document, 2, 1, {}, {1, 0});
    ASSERT_NE(first.RenderedBitmap(), nullptr);
    document.DrawFlags = 0;
    // The order matters: the first frame is rendered while dithering, the flags change, and only
    // then is the document bitmap asked for. It is thus made after dithering went off, from a
    // frame still dithered.
    ASSERT_NE(document.DocumentBitmap(), nullptr);
    TBitmap* bitmap = second.RenderedBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->PixelColor(0, 0), colours[1]);
    EXPECT_EQ(bitmap->PixelColor(1, 0), colours[0]);
}

TEST(RenderTest, AFailureIsReportedWithZeroAndPropagates)
{
    // No colour table anywhere: the palette query runs into its own cycle.
    TGIFImage document;
    document.DrawFlags = 0;
    auto frame = std::make_unique<TGIFSubImage>(&document);
    // An extent of 1 x 1 keeps the frame from being blank, so the rendering really starts and
    // fails on the missing colours.
    frame->Reposition(0, 0, 1, 1);
    TGIFSubImage& bare = *frame;
    document.AddFrame(std::move(frame));
    std::vector<int> endings;
    document.OnProgress = [&](TObject*, TProgressStage stage, std::uint8_t percent, bool, const TRect&,
                              const std::string&) {
        if (stage == TProgressStage::Ending)
            endings.push_back(percent);
    };
    EXPECT_THROW_MESSAGE(bare.RenderedBitmap(), GIFException, GIFMessages::NoColorTable);
    EXPECT_EQ(endings, std::vector<int>({0}));
    EXPECT_FALSE(bare.HasCachedBitmap());
    // The flag lives in the document and outlasts the failed call, so it has to be cleared on the
    // way out of an exception too.
    EXPECT_FALSE(document.InsidePaletteQuery);
}

TEST(PlacementTest, MapToTargetScalesTheFrameRectangle)
{
    TGIFImage document;
    // The first frame gives the document its size of 100 x 50. The second is 20 x 10 at (10, 20),
    // so its edges are 10, 20, 30 and 30.
    AddFrame(document, 100, 50, 2);
    TGIFSubImage& frame = AddFrame(document, 20, 10, 2, {}, 10, 20);
    struct Case {
        TRect Target, Want;
    };
    // Each edge is scaled and rounded by itself, then moved by the target's corner. For a 33 x 17
    // target the left edge is 10 * 33 / 100 = 3.3, giving 3, and the top edge is 20 * 17 / 50 =
    // 6.8, giving 7.
    const Case cases[] = {
        {{0, 0, 100, 50}, {10, 20, 30, 30}},  // the document's own size: the frame's own place
        {{5, 7, 105, 57}, {15, 27, 35, 37}},  // moved
        {{0, 0, 200, 100}, {20, 40, 60, 60}}, // doubled
        {{0, 0, 33, 17}, {3, 7, 10, 10}},     // rounded to nearest: 3.3, 6.8, 9.9, 10.2
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame.MapToTarget(c.Target), c.Want) << c.Target.Right << "x" << c.Target.Bottom;
}

TEST(PlacementTest, TilesStartAtTheFrameOriginOneDocumentApart)
{
    // A 100 x 50 document whose frame sits at (10, 20); tiles over (0, 0, 300, 150).
    for (bool transparent : {false, true}) {
        TGIFImage document;
        document.DrawFlags = 0;
        AddFrame(document, 100, 50, 2);
        // Index 0 is used only by the bottom-right pixel. Made transparent, it leaves an L of
        // three pixels, which tells a masked tile from an opaque one.
        TGIFSubImage& frame = AddColourFrame(document, 2, 2, {RGBColor(0, 0, 0), RGBColor(1, 0, 0)}, {1, 1, 1, 0},
                                             transparent ? 0 : -1, 10, 20);
        auto target = PaperCanvas(300, 150);
        frame.PaintFrame(target->Canvas(), TRect{0, 0, 300, 150}, true, true);
        // A corner is a drawn pixel with paper to its left and above it and another drawn pixel to
        // its right. The tests for x == 0 and y == 0 come first so that no pixel outside the
        // bitmap is read there.
        std::vector<std::pair<int, int>> corners;
        for (int x = 0; x < 300; ++x)
            for (int y = 0; y < 150; ++y)
                if (target->PixelColor(x, y) != Paper && (x == 0 || target->PixelColor(x - 1, y) == Paper) &&
                    (y == 0 || target->PixelColor(x, y - 1) == Paper) && target->PixelColor(x + 1, y) != Paper)
                    corners.push_back({x, y});
        std::vector<std::pair<int, int>> want;
        // The steps are the document's 100 x 50 and not the frame's 2 x 2. The nesting, x outside
        // and y inside, matches the scan above, because the two vectors are compared in order.
        for (int x : {10, 110, 210})
            for (int y : {20, 70, 120})
                want.push_back({x, y});
        EXPECT_EQ(corners, want) << "transparent " << transparent;
        // Tiles are not scaled, and a transparent frame leaves its bottom-right pixel out.
        EXPECT_EQ(target->PixelColor(211, 121) == Paper, transparent);
        EXPECT_NE(target->PixelColor(210, 121), Paper);
        EXPECT_EQ(target->PixelColor(212, 120), Paper);
    }
}

// A screen declared 0 x 0 is made by all frames together, so frames of different sizes keep
// one scale instead of each filling the target.
TEST(PlacementTest, AnEmptyScreenIsTheExtentOfAllFrames)
{
    auto bytes = GifBuilder()
                     .Header(0, 0, {{0, 0, 0}, {255, 0, 0}})
                     .Frame(0, 0, 4, 2, std::vector<std::uint8_t>(8, 1))
                     .Frame(0, 0, 2, 1, {1, 1})
                     .Trailer()
                     .Bytes();
    TGIFImage document;
    modeltest::Load(document, bytes);
    // The declared size stays 0 even after loading; only the screen used for drawing is widened to
    // the frames.
    ASSERT_EQ(document.Width(), 0);
    EXPECT_EQ(document.DrawingScreen(), (TRect{0, 0, 4, 2}));
    const TRect target{0, 0, 8, 4};
    EXPECT_EQ(document.Frames().FrameAt(0)->MapToTarget(target), target);
    // The 4 x 2 extent doubles into the 8 x 4 target, so the 2 x 1 frame covers 4 x 2. Scaled by
    // its own size it would have filled the target like the first one.
    EXPECT_EQ(document.Frames().FrameAt(1)->MapToTarget(target), (TRect{0, 0, 4, 2}));
}

TEST(PlacementTest, PaintFrameStretchesIntoTheMappedRectangle)
{
    TGIFImage document;
    document.DrawFlags = 0;
    AddFrame(document, 4, 2, 2);
    // The 2 x 1 frame sits at (2, 1) in a 4 x 2 document. At twice the size it covers columns 4 to
    // 7 and rows 2 and 3; its left pixel fills columns 4 and 5, and its transparent right pixel
    // leaves 6 and 7 as paper.
    TGIFSubImage& frame = AddColourFrame(document, 2, 1, {RGBColor(0, 0, 0), RGBColor(1, 0, 0)}, {1, 0}, 0, 2, 1);
    auto target = PaperCanvas(8, 4);
    frame.PaintFrame(target->Canvas(), TRect{0, 0, 8, 4}, false, true);
    EXPECT_EQ(Picture(*target, "AB"), (std::vector<std::string>{"........", "........", "....BB..", "....BB.."}));
}

// The masked copy gives the same picture on both paths, and the general path hands the
// destination's colours back.
TEST(MaskedBlitTest, BothPathsAgree)
{
    TGIFImage document;
    document.DrawFlags = 0;
    const std::vector<std::uint8_t> pixels = {0, 1, 2, 1, 0, 2, 2, 2, 0};
    TGIFSubImage& frame =
        AddColourFrame(document, 3, 3, {RGBColor(0, 0, 0), RGBColor(1, 0, 0), RGBColor(2, 0, 0)}, pixels, 0);
    struct Case {
        const char* Name;
        bool Direct;
        TRect Rect;
        std::vector<std::string> Want;
    };
    // The transparent index 0 runs down the diagonal of the 3 x 3 frame, so each row and column
    // has one hole, and a mask shifted by a pixel would show.
    const std::vector<std::string> natural = {".BC...", "B.C...", "CC....", "......"};
    // The stretched case leaves the direct switch on, so it differs from the first only in its
    // rectangle. Its four rows sample the source at 0.375, 1.125, 1.875 and 2.625, hence rows 0,
    // 1, 1 and 2.
    const Case cases[] = {
        {"direct", true, {0, 0, 3, 3}, natural},
        {"general, unscaled", false, {0, 0, 3, 3}, natural},
        // Stretched copies take the nearest source row: rows 0, 1, 1, 2.
        {"general, stretched", true, {0, 0, 6, 4}, {"..BBCC", "BB..CC", "BB..CC", "CCCC.."}},
    };
    for (const Case& c : cases) {
        SetNTFamilyPlatformForTesting(c.Direct);
        auto target = PaperCanvas(6, 4);
        const HDC dc = target->Canvas().Handle();
        // GDI colours a monochrome source with the destination's text and background colours, so a
        // copy through a mask may have to change them. Two unusual, different values show whether
        // both come back and are not swapped.
        SetTextColor(dc, RGBColor(9, 9, 9));
        SetBkColor(dc, RGBColor(8, 8, 8));
        frame.PaintFrameInto(target->Canvas(), c.Rect, false, true);
        EXPECT_EQ(Picture(*target, "ABC"), c.Want) << c.Name;
        EXPECT_EQ(GetTextColor(dc), RGBColor(9, 9, 9)) << c.Name;
        EXPECT_EQ(GetBkColor(dc), RGBColor(8, 8, 8)) << c.Name;
    }
    // The switch is process-wide; left at the last case's value, it could send later tests down
    // another path.
    SetNTFamilyPlatformForTesting(true);
}

// On a target with alpha, what lies under the transparent pixels keeps its alpha, stretched or
// not, on both paths; the opaque pixels are opaque.
TEST(MaskedBlitTest, BothPathsKeepTheTargetsAlphaUnderTransparentPixels)
{
    TGIFImage document;
    document.DrawFlags = 0;
    TGIFSubImage& frame = AddColourFrame(document, 2, 1, {RGBColor(0, 0, 0), RGBColor(200, 0, 0)}, {0, 1}, 0);
    // Both values are ARGB. Under has alpha 0x40, and none of its colour bytes exceeds that; Red
    // is opaque with 0xC8 = 200, the red of the frame's second colour.
    constexpr std::uint32_t Under = 0x40112233u, Red = 0xFFC80000u;
    struct Case {
        const char* Name;
        bool Direct;
        TRect Rect;
        std::vector<std::uint32_t> Want;
    };
    // The unscaled copies cover only the first two pixels, so the other two must keep Under as
    // well. Stretched to 4 x 1, each source pixel covers two.
    const Case cases[] = {
        {"direct", true, {0, 0, 2, 1}, {Under, Red, Under, Under}},
        {"general, unscaled", false, {0, 0, 2, 1}, {Under, Red, Under, Under}},
        {"general, stretched to twice the size", true, {0, 0, 4, 1}, {Under, Under, Red, Red}},
    };
    for (const Case& c : cases) {
        SetNTFamilyPlatformForTesting(c.Direct);
        TBitmap target(4, 1, TPixelFormat::pf32bit);
        target.SetAlphaFormat(TAlphaFormat::afDefined);
        const std::vector<std::uint32_t> under(4, Under);
        target.WriteRowArgb(0, under.data());
        frame.PaintFrameInto(target.Canvas(), c.Rect, false, true);
        std::vector<std::uint32_t> got(4);
        target.ReadRowArgb(0, got.data());
        EXPECT_EQ(got, c.Want) << c.Name;
    }
    SetNTFamilyPlatformForTesting(true);
}

TEST(MaskedBlitTest, MaskedDrawingTellsTheCanvas)
{
    TGIFImage document;
    document.DrawFlags = 0;
    TGIFSubImage& frame = AddColourFrame(document, 2, 1, {RGBColor(0, 0, 0), RGBColor(1, 0, 0)}, {0, 1}, 0);
    auto target = PaperCanvas(2, 1);
    int changes = 0;
    // The handler is attached after the paper has been filled in, so the count holds only the
    // frame's drawing. One paint must give one notification, however the masked copy is carried
    // out.
    target->Canvas().OnChange = [&](TObject*) { ++changes; };
    frame.PaintFrame(target->Canvas(), TRect{0, 0, 2, 1}, false, true);
    EXPECT_EQ(changes, 1);
}

// Every frame of the real-world animations, rendered plainly, shows the colour that giflib
// finds for each index (black beyond the table).
TEST(RenderOracleTest, PlainRenderingMatchesGiflibColours)
{
    ANIMORA_REQUIRE_CORPUS("gif/wuffs/real");
    const std::string dir = std::string(ANIMORA_CORPORA) + "/gif/wuffs/real";
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no corpus at " << dir;
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".gif")
            continue;
        const oracle::Decoded want = oracle::Giflib(entry.path().string());
        // Files that giflib cannot read offer nothing to compare with and are passed over; the
        // check after the loop makes sure that at least one frame was compared.
        if (!want.Ok)
            continue;
        oracle::Loaded ours = oracle::LoadOurs(testsupport::ReadFile(entry.path().string()));
        ours.Document->DrawFlags = 0;
        std::vector<TGIFSubImage*> frames;
        // Blank frames are left out so that both lists pair up by position; the size check below
        // guards that pairing.
        for (int i = 0; i < ours.Document->Frames().ItemCount(); ++i)
            if (!ours.Document->Frames().FrameAt(i)->IsBlank())
                frames.push_back(ours.Document->Frames().FrameAt(i));
        ASSERT_EQ(frames.size(), want.Frames.size()) << entry.path();
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const oracle::Frame& w = want.Frames[f];
            TBitmap* bitmap = frames[f]->RenderedBitmap();
            ASSERT_NE(bitmap, nullptr) << entry.path() << " frame " << f;
            // The palette is a flat row of red, green and blue bytes, three for each colour.
            const std::size_t colours = w.Palette.size() / 3;
            for (int y = 0; y < w.Height; ++y)
                for (int x = 0; x < w.Width; ++x) {
                    const std::uint8_t index = w.Indexes[std::size_t(y * w.Width + x)];
                    // Inside this loop want is the expected colour and hides the decoded file of
                    // the same name, which is reached through w.
                    const TColor want = index < colours ? RGBColor(w.Palette[index * 3], w.Palette[index * 3 + 1],
                                                                   w.Palette[index * 3 + 2])
                                                        : RGBColor(0, 0, 0);
                    if (bitmap->PixelColor(x, y) != want) {
                        ADD_FAILURE() << entry.path() << " frame " << f << " at " << x << "," << y << ": got "
                                      << std::hex << bitmap->PixelColor(x, y) << ", want " << want;
                        // The test stops at the first wrong pixel, since one wrong palette would
                        // otherwise report a failure for nearly each pixel of a frame.
                        return;
                    }
                }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// A painter thread renders frames ahead of their wait while the main thread draws and releases
// them; the render lock keeps the caches consistent (run under ThreadSanitizer too).
TEST(RenderThreadTest, RenderingOnTwoThreadsAtOnce)
{
    TGIFImage document;
    document.DrawFlags = 0;
    std::vector<TGIFSubImage*> frames;
    // Index 0 is transparent, so frames 0 and 2 are wholly transparent and frames 1 and 3 wholly
    // opaque, with red 2 and 4.
    for (int i = 0; i < 4; ++i)
        frames.push_back(&AddColourFrame(document, 40, 40, {RGBColor(0, 0, 0), RGBColor(std::uint8_t(i + 1), 0, 0)},
                                         std::vector<std::uint8_t>(1600, std::uint8_t(i % 2)), 0));
    // A plain int is enough: only the painter thread ever increments it, and it is read after
    // join.
    int reportsOffMain = 0;
    const std::thread::id main = std::this_thread::get_id();
    document.OnProgress = [&](TObject*, TProgressStage, std::uint8_t, bool, const TRect&, const std::string&) {
        if (std::this_thread::get_id() != main)
            ++reportsOffMain;
    };
    std::thread painter([&] {
        // The returned pointer is dropped on purpose, because the main thread may release that
        // bitmap at any moment.
        for (int round = 0; round < 50; ++round)
            for (TGIFSubImage* frame : frames)
                frame->RenderedBitmap();
    });
    auto target = PaperCanvas(40, 40);
    for (int round = 0; round < 50; ++round)
        for (TGIFSubImage* frame : frames) {
            frame->PaintFrame(target->Canvas(), TRect{0, 0, 40, 40}, false, true);
            // Releasing in rounds 0, 7, 14 and so on empties the caches again and again, so both
            // threads keep rendering instead of only finding finished bitmaps.
            if (round % 7 == 0)
                frame->ReleaseBitmap();
        }
    // Must come before the checks and before the document goes out of scope, because the painter
    // uses the document's frames until it ends.
    painter.join();
    EXPECT_EQ(reportsOffMain, 0);
    // The last frame drawn is opaque in red 4.
    EXPECT_EQ(GetRValue(target->PixelColor(5, 5)), 4);
}

} // namespace
