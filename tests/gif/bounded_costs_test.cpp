// Costs bounded by the data: frames whose pixels were only declared (their data ended early)
// stay unmade through optimising and saving, and still play the same; a frame past the
// renderer's limit is refused before its bitmap is made; gifinspect does not hash gigabytes of
// declared fill.
#include "support/gifbuilder.h"
#include "support/hostilegifs.h"
#include "support/oracles.h"
#include "support/testsupport.h"

#include "gif/compose.h"
#include "gif/document.h"
#include "gif/frame.h"
#include "gif/messages.h"
#include "gif/optimize.h"

#include "platform/streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace animora;

namespace {

using testsupport::HostileGif;

void Load(TGIFImage& document, const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    document.LoadFromStream(stream);
}

std::vector<std::uint8_t> Save(TGIFImage& document)
{
    TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

// What the document shows: each picture with the time it stays, a picture shown again by the
// next frame counted once with both frames' delays (the optimiser may join such frames).
std::vector<std::pair<std::vector<std::uint8_t>, int>> Showing(const TGIFImage& document)
{
    std::vector<std::pair<std::vector<std::uint8_t>, int>> showing;
    TGIFComposer composer(document);
    const std::size_t bytes = std::size_t(composer.ScreenWidth()) * std::size_t(composer.ScreenHeight()) * 4;
    while (composer.Next()) {
        std::vector<std::uint8_t> picture(composer.Pixels(), composer.Pixels() + bytes);
        if (!showing.empty() && showing.back().first == picture)
            showing.back().second += composer.DelayHundredths();
        else
            showing.emplace_back(std::move(picture), composer.DelayHundredths());
    }
    return showing;
}

TEST(BoundedCosts, OptimisingAndSavingLeaveDeclaredPixelsUnmade)
{
    struct Case {
        HostileGif Gif;
        // The pixel memory the optimisation may take at its peak.
        std::int64_t MostBytes;
    };
    const std::vector<Case> cases = {
        // No data at all: every pixel is the transparent fill, so the frames show nothing.
        {testsupport::TransparentFramesWithoutData(15, 16384, 16384), 1 << 20},
        // Data for the first 300,000 pixels (18 rows and a bit), the rest transparent fill.
        {testsupport::MaxExpansionFrame(16384, 16384, 300000), 2 << 20},
        // Interlaced, the same data reaches display rows 0 to 144 (every 8th of them).
        {testsupport::MaxExpansionFrame(16384, 16384, 300000, true), 3 << 20},
    };
    for (const Case& c : cases) {
        // The pictures are compared on a small screen: frames reach past it, which only clips.
        std::vector<std::uint8_t> bytes = c.Gif.Bytes;
        bytes[6] = 200, bytes[7] = 0, bytes[8] = 40, bytes[9] = 0;
        TGIFImage before;
        Load(before, bytes);
        TGIFImage document;
        Load(document, bytes);
        document.OptimizeAnimation(AllOptimizeSteps, TReductionMethod::Netscape216, 8, TDitherKind::Nearest);
        EXPECT_LE(document.PeakPixelBytes(), c.MostBytes) << c.Gif.Name;
        TGIFImage after;
        Load(after, Save(document));
        EXPECT_LE(document.PeakPixelBytes(), c.MostBytes) << c.Gif.Name << " (saved)";
        EXPECT_EQ(Showing(after), Showing(before)) << c.Gif.Name;
    }
}

TEST(BoundedCosts, FramesWithoutDataAreWrittenRowByRowAsGiflibReadsThem)
{
    // Saved without their buffers being made: what the data carried, then the fill to the end,
    // coded as one run. giflib reads back every index as our reader had it.
    const std::string dir = testsupport::TempDir();
    for (const HostileGif& gif : {testsupport::TransparentFramesWithoutData(2, 3000, 2000),
                                  testsupport::MaxExpansionFrame(3000, 2000, 300000),
                                  testsupport::MaxExpansionFrame(3000, 2000, 300000, true)}) {
        TGIFImage document;
        Load(document, gif.Bytes);
        const std::string path = dir + "/saved.gif";
        testsupport::WriteFile(path, Save(document));
        for (int i = 0; i < document.Frames().ItemCount(); ++i)
            EXPECT_FALSE(document.Frames().FrameAt(i)->PixelsMaterialized()) << gif.Name << " frame " << i;
        const oracle::Decoded giflib = oracle::Giflib(path);
        ASSERT_TRUE(giflib.Ok) << gif.Name << ": " << giflib.Log;
        ASSERT_EQ(giflib.Frames.size(), std::size_t(document.Frames().ItemCount())) << gif.Name;
        for (int i = 0; i < document.Frames().ItemCount(); ++i) {
            const TGIFSubImage& frame = *document.Frames().FrameAt(i);
            std::vector<std::uint8_t> want(std::size_t(frame.PixelCount()));
            frame.CopyPixels(0, frame.PixelCount(), want.data());
            EXPECT_EQ(oracle::FirstDifference(giflib.Frames[std::size_t(i)].Indexes, want), "")
                << gif.Name << " frame " << i;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(BoundedCosts, RenderingRefusesAFramePastTheLimitBeforeMakingIt)
{
    // One 9000 x 9000 frame (81 M pixels) whose data ends at once, on a small screen.
    const HostileGif gif = testsupport::TransparentFramesWithoutData(1, 9000, 9000);
    TGIFImage document;
    Load(document, gif.Bytes);
    TGIFSubImage& frame = *document.Frames().FrameAt(0);
    const std::int64_t peak = document.PeakPixelBytes();
    try {
        frame.RenderedBitmap();
        FAIL() << "a 9000 x 9000 frame was rendered";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Picture is larger than the renderer accepts (9000 x 9000 pixels)");
    }
    EXPECT_FALSE(frame.PixelsMaterialized());
    EXPECT_EQ(document.PeakPixelBytes(), peak);
}

TEST(BoundedCosts, GifInspectCountsTheCarriedPixelsAndHashesABoundedFill)
{
    // Two frames of 16 M declared pixels without data: the first is hashed whole, the second
    // would pass the bound and gets no digest. A frame that carried all its pixels always has one.
    testsupport::GifBuilder gif;
    gif.Header(4096, 4096, {{0, 0, 0}, {255, 255, 255}});
    for (int i = 0; i < 2; ++i)
        gif.GraphicControl(0, 1).Raw({0x2C, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x10, 0}).Raw({0x02, 0x00});
    gif.Frame(0, 0, 2, 1, {0, 1}).Trailer();
    const std::string file = testsupport::TempDir() + "/declared.gif";
    testsupport::WriteFile(file, gif.Bytes());
    std::string json;
    EXPECT_EQ(testsupport::RunProgram(testsupport::ToolPath("gifinspect"), {file}, &json), 0);
    const auto count = [&](const std::string& text) {
        int n = 0;
        for (std::size_t at = json.find(text); at != std::string::npos; at = json.find(text, at + 1))
            ++n;
        return n;
    };
    // The SHA-256 of 16 M bytes of 1, the transparent fill.
    const std::string filled = "b70a752bfdf8d3446d286dc7562cc34093f611be1c88867c062b35b442b0bd04";
    EXPECT_EQ(count("\"dataPixels\": 0, \"pixelsSha256\": \"" + filled + "\""), 1) << json;
    EXPECT_EQ(count("\"dataPixels\": 0, \"pixelsSha256\": null"), 1) << json;
    EXPECT_EQ(count("\"dataPixels\": 2, \"pixelsSha256\": \""), 1) << json;
}

} // namespace
