// The composer: the same pictures as the painter on every corpus GIF the painter plays, frames
// whose pixels were only declared left unmade, screens beyond the renderer's limit refused
// before their memory is taken, and repeated passes that start where players start them. Its
// pictures against giflib's composition are checked through gifrender (gifrender_test.cpp),
// which composes with it by default.
#include "support/gifbuilder.h"
#include "support/hostilegifs.h"
#include "support/testsupport.h"

#include "gif/colortable.h"
#include "gif/compose.h"
#include "gif/document.h"
#include "gif/frame.h"
#include "gif/messages.h"
#include "gif/pixelrows.h"
#include "gif/playback.h"

#include "platform/bitmap.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace animora;

using testsupport::GifBuilder;
using testsupport::Rgb;

namespace {

namespace fs = std::filesystem;

void Load(TGIFImage& document, const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    document.LoadFromStream(stream);
}

// The composer's screen as the painter's bitmap holds it: 0xAARRGGBB per pixel.
std::vector<std::uint32_t> ComposedArgb(const TGIFComposer& composer)
{
    std::vector<std::uint32_t> argb;
    for (int y = 0; y < composer.ScreenHeight(); ++y) {
        const std::uint8_t* row = composer.Row(y);
        for (int x = 0; x < composer.ScreenWidth(); ++x, row += 4)
            argb.push_back(std::uint32_t(row[3]) << 24 | std::uint32_t(row[0]) << 16 | std::uint32_t(row[1]) << 8 |
                           row[2]);
    }
    return argb;
}

std::vector<std::uint32_t> BitmapArgb(const TBitmap& bitmap)
{
    std::vector<std::uint32_t> argb(std::size_t(bitmap.Width()) * std::size_t(bitmap.Height()) + 1);
    for (int y = 0; y < bitmap.Height(); ++y)
        bitmap.ReadRowArgb(y, argb.data() + std::size_t(y) * std::size_t(bitmap.Width()));
    argb.pop_back();
    return argb;
}

// Whether a frame the painter would show takes its colours from no table at all: the painter
// then uses the document's palette (the first frame's colours), the composer opaque black as
// giflib does, so such files are not compared.
bool ShowsAFrameWithoutColors(const TGIFImage& document)
{
    for (int i = 0; i < document.Frames().ItemCount(); ++i) {
        const TGIFSubImage& frame = *document.Frames().FrameAt(i);
        if (frame.IsBlank())
            return false;
        if (frame.EffectiveColorTable().EntryCount() == 0)
            return true;
    }
    return false;
}

enum class TComparison { Same, Differs, PainterFailed, NotShown };

// Plays the document once with a synchronous painter onto a transparent 32-bit screen (delays
// not waited for) and compares each picture shown with the composer's.
TComparison CompareWithPainter(TGIFImage& document, std::string& difference)
{
    if (document.Width() <= 0 || document.Height() <= 0 || ShowsAFrameWithoutColors(document) ||
        std::int64_t(document.Width()) * document.Height() > document.MaxRenderPixels)
        return TComparison::NotShown;
    TGIFComposer composer(document);
    TBitmap screen(document.Width(), document.Height(), TPixelFormat::pf32bit);
    screen.SetAlphaFormat(TAlphaFormat::afDefined);
    int shown = 0;
    document.OnFrameShown = [&](TObject* sender) {
        auto* painter = static_cast<TGIFPainter*>(sender);
        if (!difference.empty())
            return;
        if (!composer.Next() || composer.FrameIndex() != painter->CurrentFrame)
            difference = "the composer stopped or went elsewhere at picture " + std::to_string(shown);
        else if (ComposedArgb(composer) != BitmapArgb(screen))
            difference = "picture " + std::to_string(shown) + " differs";
        ++shown;
        if (!difference.empty())
            painter->RequestStop();
    };
    const std::int32_t unit = DelayUnitMilliseconds.exchange(0);
    try {
        TGIFPainter* painter = nullptr;
        document.StartPainter(&painter, &screen.Canvas(),
                              DrawFlagBit(TDrawFlag::HonourTransparency) | DrawFlagBit(TDrawFlag::PlayAnimation),
                              TRect{0, 0, document.Width(), document.Height()});
    } catch (const Exception&) {
        DelayUnitMilliseconds = unit;
        return TComparison::PainterFailed;
    }
    DelayUnitMilliseconds = unit;
    if (difference.empty() && composer.Next())
        difference = "the composer shows more than the painter's " + std::to_string(shown) + " pictures";
    return difference.empty() ? TComparison::Same : TComparison::Differs;
}

TEST(Composer, ShowsWhatThePainterShowsOnEveryCorpusGifItPlays)
{
    ANIMORA_REQUIRE_CORPUS("gif");
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorporaDir() + "/gif"))
        if (entry.path().extension() == ".gif")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    int compared = 0;
    for (const std::string& file : files) {
        TGIFImage document;
        try {
            Load(document, testsupport::ReadFile(file));
        } catch (const Exception&) {
            continue;
        }
        std::string difference;
        const TComparison result = CompareWithPainter(document, difference);
        EXPECT_NE(result, TComparison::Differs) << fs::path(file).filename().string() << ": " << difference;
        compared += result == TComparison::Same ? 1 : 0;
    }
    // The real animations of the wuffs corpus and many of the fuzzing corpus play (92 today).
    EXPECT_GT(compared, 50);
}

const std::vector<Rgb> Colors = {{10, 20, 30}, {200, 100, 50}, {0, 0, 0}, {255, 255, 255}};

TEST(Composer, ReadsFramesWithoutDataAsTheirFillWithoutMakingThem)
{
    // Two 3000 x 2000 frames whose data ends at once: every pixel is the fill value, index 0.
    const testsupport::HostileGif gif = testsupport::TransparentFramesWithoutData(2, 3000, 2000);
    TGIFImage document;
    Load(document, gif.Bytes);
    TGIFComposer composer(document);
    ASSERT_TRUE(composer.Next());
    ASSERT_TRUE(composer.Next());
    EXPECT_FALSE(composer.Next());
    for (int i = 0; i < document.Frames().ItemCount(); ++i)
        EXPECT_FALSE(document.Frames().FrameAt(i)->PixelsMaterialized()) << "frame " << i;
    EXPECT_EQ(document.HeldPixelBytes(), 0);
    // The pixels no data reached take the transparent index, so the screen stays transparent.
    const std::uint8_t* last = composer.Row(1999) + 4 * 2999;
    EXPECT_EQ(std::vector<std::uint8_t>(last, last + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(Composer, RefusesAScreenBeyondTheRendererLimitWithItsSize)
{
    TGIFImage document;
    Load(document, GifBuilder().Header(65535, 65535, Colors).Trailer().Bytes());
    try {
        TGIFComposer composer(document);
        FAIL() << "a 65535 x 65535 screen was accepted";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Picture is larger than the renderer accepts (65535 x 65535 pixels)");
    }
    // The limit is the document's own.
    document.MaxRenderPixels = std::int64_t(65535) * 65535;
    TGIFImage small;
    Load(small, GifBuilder().Header(300, 200, Colors).Trailer().Bytes());
    small.MaxRenderPixels = 300 * 200 - 1;
    EXPECT_THROW(TGIFComposer{small}, GIFException);
    small.MaxRenderPixels = 300 * 200;
    EXPECT_NO_THROW(TGIFComposer{small});
}

// The colour of one screen pixel as red, green, blue, alpha.
std::vector<std::uint8_t> PixelOf(const TGIFComposer& composer, int x, int y)
{
    const std::uint8_t* p = composer.Row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

TEST(Composer, RepeatsFromTheLoopingFrameOnWhatThePassLeft)
{
    // Frame 0 fills the screen; frame 1 carries the looping extension and restores the
    // background; frame 2 restores the previous picture. A repeated pass starts at frame 1,
    // after frame 2's disposal.
    const std::vector<std::uint8_t> bytes = GifBuilder()
                                                .Header(4, 2, Colors)
                                                .GraphicControl(7)
                                                .Frame(0, 0, 4, 2, std::vector<std::uint8_t>(8, 0))
                                                .Loop(3)
                                                .GraphicControl(8, -1, 2)
                                                .Frame(0, 0, 2, 2, std::vector<std::uint8_t>(4, 1))
                                                .GraphicControl(9, -1, 3)
                                                .Frame(2, 0, 2, 2, std::vector<std::uint8_t>(4, 3))
                                                .Trailer()
                                                .Bytes();
    TGIFImage document;
    Load(document, bytes);
    TGIFComposer composer(document);
    EXPECT_EQ(composer.LoopCount(), -1);
    std::vector<int> frames, delays;
    while (composer.Next()) {
        frames.push_back(composer.FrameIndex());
        delays.push_back(composer.DelayHundredths());
    }
    EXPECT_EQ(composer.LoopCount(), 3);
    // After frame 2: its left half cleared by frame 1's disposal, its right half white.
    EXPECT_EQ(PixelOf(composer, 0, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(PixelOf(composer, 3, 1), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    composer.Repeat();
    ASSERT_TRUE(composer.Next());
    frames.push_back(composer.FrameIndex());
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(delays, (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(composer.Disposal(), 2);
    EXPECT_EQ(composer.FrameRect(), (TRect{0, 0, 2, 2}));
    // Frame 2's disposal put back frame 0's colour on the right half before frame 1 was drawn.
    EXPECT_EQ(PixelOf(composer, 0, 0), (std::vector<std::uint8_t>{200, 100, 50, 255}));
    EXPECT_EQ(PixelOf(composer, 3, 1), (std::vector<std::uint8_t>{10, 20, 30, 255}));
}

TEST(Composer, EndsThePassAtABlankFrame)
{
    TGIFImage document;
    Load(document, GifBuilder()
                       .Header(2, 2, Colors)
                       .Frame(0, 0, 2, 2, std::vector<std::uint8_t>(4, 1))
                       .Frame(0, 0, 2, 2, std::vector<std::uint8_t>(4, 2))
                       .Trailer()
                       .Bytes());
    document.Frames().FrameAt(1)->ResetFrame();
    TGIFComposer composer(document);
    EXPECT_TRUE(composer.Next());
    EXPECT_FALSE(composer.Next());
    EXPECT_EQ(PixelOf(composer, 1, 1), (std::vector<std::uint8_t>{200, 100, 50, 255}));
}

TEST(Composer, TakesTheFramesExtentForAScreenDeclaredEmptyAsDrawingDoes)
{
    TGIFImage document;
    Load(document,
         GifBuilder().Header(0, 0, Colors).Frame(0, 0, 1, 1, {1}).Frame(1, 1, 2, 1, {3, 3}).Trailer().Bytes());
    TGIFComposer composer(document);
    EXPECT_EQ((TRect{0, 0, composer.ScreenWidth(), composer.ScreenHeight()}), document.DrawingScreen());
    ASSERT_EQ(composer.ScreenWidth(), 3);
    ASSERT_EQ(composer.ScreenHeight(), 2);
    ASSERT_TRUE(composer.Next());
    ASSERT_TRUE(composer.Next());
    EXPECT_EQ(PixelOf(composer, 0, 0), (std::vector<std::uint8_t>{200, 100, 50, 255}));
    EXPECT_EQ(PixelOf(composer, 2, 1), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(PixelOf(composer, 2, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// How many passes a synchronous painter plays (delays not waited for), stopped after `most`.
int PainterPasses(TGIFImage& document, int most)
{
    TBitmap screen(document.Width(), document.Height(), TPixelFormat::pf32bit);
    int passes = 1;
    document.OnLoopRestart = [&](TObject* sender) {
        if (++passes >= most)
            static_cast<TGIFPainter*>(sender)->RequestStop();
    };
    const std::int32_t unit = DelayUnitMilliseconds.exchange(0);
    TGIFPainter* painter = nullptr;
    document.StartPainter(&painter, &screen.Canvas(),
                          DrawFlagBit(TDrawFlag::PlayAnimation) | DrawFlagBit(TDrawFlag::RepeatAnimation),
                          TRect{0, 0, document.Width(), document.Height()});
    DelayUnitMilliseconds = unit;
    document.OnLoopRestart = nullptr;
    return passes;
}

// Two frames with a looping extension before the first image or after the last one.
std::vector<std::uint8_t> LoopingFile(int loops, bool atEnd)
{
    GifBuilder gif;
    gif.Header(2, 1, Colors);
    if (!atEnd)
        gif.Loop(loops);
    gif.GraphicControl(1).Frame(0, 0, 2, 1, {0, 1}).GraphicControl(1).Frame(1, 0, 1, 1, {3});
    if (atEnd)
        gif.Loop(loops);
    return gif.Trailer().Bytes();
}

TEST(Composer, ReadsALoopingExtensionAfterTheLastImageAsThePainterDoes)
{
    // The reader keeps what follows the last image as a frame without pixels, where a pass ends;
    // a looping extension there still makes the animation repeat from its first frame, as one
    // before the first image does.
    for (const int loops : {0, 2, 3}) {
        SCOPED_TRACE("loop count " + std::to_string(loops));
        TGIFImage document;
        Load(document, LoopingFile(loops, true));
        TGIFComposer composer(document);
        while (composer.Next()) {
        }
        EXPECT_EQ(composer.LoopCount(), loops);
        composer.Repeat();
        ASSERT_TRUE(composer.Next());
        EXPECT_EQ(composer.FrameIndex(), 0);
        EXPECT_EQ(PixelOf(composer, 1, 0), (std::vector<std::uint8_t>{200, 100, 50, 255}));

        TGIFImage first;
        Load(first, LoopingFile(loops, false));
        const int passes = PainterPasses(first, 5);
        EXPECT_EQ(PainterPasses(document, 5), passes);
        if (loops > 0) {
            EXPECT_GT(passes, 1);
        }
    }
}

TEST(Composer, ShowsFramesOfAReservedDisposalAsThePainterDoes)
{
    // Each reserved value leaves its frame in place; a frame that restores the previous picture
    // after it puts back what that frame showed.
    for (const int disposal : {4, 5, 6, 7}) {
        SCOPED_TRACE("disposal " + std::to_string(disposal));
        TGIFImage document;
        Load(document, GifBuilder()
                           .Header(2, 2, Colors)
                           .GraphicControl(1, -1, 1)
                           .Frame(0, 0, 2, 2, {0, 0, 0, 0})
                           .GraphicControl(1, -1, disposal)
                           .Frame(0, 0, 2, 1, {1, 1})
                           .GraphicControl(1, 2, 3)
                           .Frame(0, 0, 2, 2, {3, 2, 2, 3})
                           .GraphicControl(1, -1, 0)
                           .Frame(1, 1, 1, 1, {2})
                           .Trailer()
                           .Bytes());
        TGIFComposer composer(document);
        ASSERT_TRUE(composer.Next());
        ASSERT_TRUE(composer.Next());
        EXPECT_EQ(PixelOf(composer, 1, 0), (std::vector<std::uint8_t>{200, 100, 50, 255}));
        std::string difference;
        EXPECT_EQ(CompareWithPainter(document, difference), TComparison::Same) << difference;
    }
}

} // namespace

// The painting loops that take many pixels at once give what one pixel at a time gives, at every
// length around their steps (8 and 16 pixels), for every mix of transparent pixels, on a screen
// that already holds a picture.
TEST(ComposerRows, FastLoopsPaintWhatThePortableOnesPaint)
{
    std::array<std::uint32_t, 256> colors{};
    for (std::size_t i = 0; i < colors.size(); ++i)
        colors[i] = 0xFF000000u | std::uint32_t(i * 0x010203u);
    struct TCase {
        const char* Name;
        std::uint8_t Transparent;
        std::function<std::uint8_t(std::size_t, std::uint8_t)> Index;
    };
    const std::vector<TCase> cases = {
        {"none transparent", 255, [](std::size_t x, std::uint8_t) { return std::uint8_t(x % 200); }},
        {"all transparent", 0, [](std::size_t, std::uint8_t t) { return t; }},
        {"every other", 7, [](std::size_t x, std::uint8_t t) { return x % 2 ? t : std::uint8_t(x); }},
        {"dithered", 255,
         [](std::size_t x, std::uint8_t t) { return (x * 2654435761u) >> 7 & 1 ? t : std::uint8_t(x * 37); }},
        {"runs of 13", 0, [](std::size_t x, std::uint8_t t) { return (x / 13) % 2 ? t : std::uint8_t(x | 1); }},
        {"one in the last lane", 9, [](std::size_t x, std::uint8_t t) { return x % 16 == 15 ? t : std::uint8_t(3); }},
    };
    for (const TCase& c : cases)
        for (std::size_t length = 0; length <= 67; ++length) {
            SCOPED_TRACE(std::string(c.Name) + ", " + std::to_string(length) + " pixels");
            std::vector<std::uint8_t> in(length);
            for (std::size_t x = 0; x < length; ++x)
                in[x] = c.Index(x, c.Transparent);
            // One pixel more on each side, which neither may touch.
            std::vector<std::uint32_t> screen(length + 2);
            for (std::size_t x = 0; x < screen.size(); ++x)
                screen[x] = 0x12345600u + std::uint32_t(x);
            std::vector<std::uint32_t> fast = screen, portable = screen;
            PaintRowKeyed(fast.data() + 1, in.data(), length, colors.data(), c.Transparent);
            PaintRowKeyedPortable(portable.data() + 1, in.data(), length, colors.data(), c.Transparent);
            EXPECT_EQ(fast, portable) << "keyed";
            fast = screen;
            portable = screen;
            PaintRow(fast.data() + 1, in.data(), length, colors.data());
            PaintRowPortable(portable.data() + 1, in.data(), length, colors.data());
            EXPECT_EQ(fast, portable) << "opaque";
        }
}
