// TAnimationEncoder: frames added one at a time are worked off in batches on the pool while the
// next batch fills. However the frames fall into batches, the bytes are those of one pass (the
// best path's reducer carries its palette across batches in order), and a frame that fails stops
// the animation.
#include "gif/animationencoder.h"

#include "gif/reduce/quality.h"
#include "platform/errors.h"
#include "support/oracles.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace animora;

namespace {

constexpr int Width = 48, Height = 32;

// Frame n: a gradient that drifts from frame to frame, with a bright block every fifth frame.
void FillFrame(TAnimationFrameSlot& slot, int n)
{
    slot.Frame.Assign(nullptr);
    slot.Frame.SetPixelFormat(TPixelFormat::pf24bit);
    slot.Frame.SetSize(Width, Height);
    for (int y = 0; y < Height; ++y) {
        auto* row = static_cast<std::uint8_t*>(slot.Frame.ScanLine(y));
        for (int x = 0; x < Width; ++x) {
            const bool block = n % 5 == 0 && x > 10 && x < 20 && y > 8 && y < 20;
            row[3 * x] = std::uint8_t(block ? 250 : (x * 5 + n * 3) & 0xFF);
            row[3 * x + 1] = std::uint8_t(block ? 250 : y * 7);
            row[3 * x + 2] = std::uint8_t(block ? 30 : (x + y + n * 11) & 0xFF);
        }
    }
    slot.DelayHundredths = n + 1;
}

// The animation of `frames` frames on `workers` workers (batches of 2 x (workers + 2) frames).
std::vector<std::uint8_t> Encode(const TAnimationEncoding& encoding, int workers, int frames)
{
    TMemoryStream out;
    TAnimationEncoder encoder(out, encoding, workers);
    for (int n = 0; n < frames; ++n)
        encoder.Add([n](TAnimationFrameSlot& slot) { FillFrame(slot, n); });
    EXPECT_EQ(encoder.Finish(), frames);
    return out.Bytes();
}

TEST(AnimationEncoder, BatchesGiveTheBytesOfOnePass)
{
    const std::string dir = testsupport::TempDir();
    for (const TAnimationQuality quality : {TAnimationQuality::Standard, TAnimationQuality::Best}) {
        TAnimationEncoding encoding;
        encoding.Quality = quality;
        const char* name = quality == TAnimationQuality::Best ? "best" : "standard";
        // One worker: batches of six, so 20 frames go in four; 64 workers: all in one.
        const std::vector<std::uint8_t> batched = Encode(encoding, 1, 20);
        EXPECT_EQ(oracle::FirstDifference(batched, Encode(encoding, 64, 20)), "") << name;
        EXPECT_EQ(oracle::FirstDifference(Encode(encoding, 2, 20), batched), "") << name;
        testsupport::WriteFile(dir + "/batched.gif", batched);
        const oracle::Decoded decoded = oracle::Giflib(dir + "/batched.gif");
        ASSERT_TRUE(decoded.Ok) << decoded.Log;
        EXPECT_EQ(decoded.Frames.size(), 20u) << name;
    }
    std::filesystem::remove_all(dir);
}

// Frame n of a still picture of many colours with a small square moving over it.
void FillMovingSquare(TBitmap& frame, int n)
{
    frame.Assign(nullptr);
    frame.SetPixelFormat(TPixelFormat::pf24bit);
    frame.SetSize(64, 48);
    for (int y = 0; y < 48; ++y) {
        auto* row = static_cast<std::uint8_t*>(frame.ScanLine(y));
        for (int x = 0; x < 64; ++x) {
            const bool square = x >= 4 + 6 * n && x < 12 + 6 * n && y >= 20 && y < 28;
            row[3 * x] = std::uint8_t(square ? 30 : (x * y) & 0xFF);
            row[3 * x + 1] = std::uint8_t(square ? 250 : y * 5);
            row[3 * x + 2] = std::uint8_t(square ? 250 : x * 4);
        }
    }
}

TEST(AnimationEncoder, StillPixelsAreWrittenTransparentAndShowTheSamePicture)
{
    // What each frame must show: the reducer's picture drawn over the one before, its
    // transparent pixels leaving what was there.
    constexpr int Frames = 8, Pixels = 64 * 48;
    std::vector<std::vector<std::uint8_t>> expected, sources;
    std::vector<std::uint8_t> screen(3 * Pixels, 0);
    TQualityReducer reducer(256, TStillPixels::Transparent);
    for (int n = 0; n < Frames; ++n) {
        TBitmap frame;
        FillMovingSquare(frame, n);
        const std::unique_ptr<TBitmap> reduced = reducer.Reduce(frame);
        EXPECT_EQ(reducer.TransparentIndex() >= 0, n > 0) << "frame " << n;
        std::vector<std::uint8_t> source;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const auto* p = static_cast<const std::uint8_t*>(frame.ScanLine(y)) + 3 * x;
                source.insert(source.end(), {p[2], p[1], p[0]});
                const int index = static_cast<const std::uint8_t*>(reduced->ScanLine(y))[x];
                if (index == reducer.TransparentIndex())
                    continue;
                const TPaletteEntry& e = reduced->Palette()->Entries[std::size_t(index)];
                std::uint8_t* shown = screen.data() + 3 * (y * 64 + x);
                shown[0] = e.peRed, shown[1] = e.peGreen, shown[2] = e.peBlue;
            }
        expected.push_back(screen);
        sources.push_back(std::move(source));
    }
    const auto encode = [](int frames) {
        TMemoryStream out;
        TAnimationEncoding best;
        best.Quality = TAnimationQuality::Best;
        TAnimationEncoder encoder(out, best, 2);
        for (int n = 0; n < frames; ++n)
            encoder.Add([n](TAnimationFrameSlot& slot) { FillMovingSquare(slot.Frame, n); });
        encoder.Finish();
        return out.Bytes();
    };
    const std::vector<std::uint8_t> bytes = encode(Frames);
    const std::string dir = testsupport::TempDir();
    testsupport::WriteFile(dir + "/moving.gif", bytes);
    const oracle::PillowView view = oracle::Pillow({dir + "/moving.gif"}).front();
    ASSERT_TRUE(view.Ok) << view.Log;
    ASSERT_EQ(view.Rgb.size(), std::size_t(Frames));
    for (int n = 0; n < Frames; ++n) {
        const std::vector<std::uint8_t>& shown = view.Rgb[std::size_t(n)];
        EXPECT_EQ(shown, expected[std::size_t(n)]) << "frame " << n;
        // Where the square was in the frame before, the picture behind it is back: no trail.
        int worst = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            worst = std::max(worst, std::abs(int(shown[i]) - int(sources[std::size_t(n)][i])));
        EXPECT_LT(worst, 80) << "frame " << n;
    }
    // The still picture is written once: each frame after the first costs less than half of
    // the first (its colour table and runs of the transparent index), where written whole each
    // costs about as much.
    const std::size_t first = encode(1).size();
    EXPECT_LT(2 * (bytes.size() - first), (Frames - 1) * first) << "first frame alone " << first;
    std::filesystem::remove_all(dir);
}

TEST(AnimationEncoder, AFailedFrameStopsTheAnimation)
{
    TMemoryStream out;
    TAnimationEncoder encoder(out, TAnimationEncoding{}, 1);
    try {
        for (int n = 0; n < 20; ++n)
            encoder.Add([n](TAnimationFrameSlot& slot) {
                if (n == 3)
                    throw EInvalidGraphic("Frame 3 cannot be made");
                FillFrame(slot, n);
            });
        encoder.Finish();
        FAIL() << "no failure";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Frame 3 cannot be made");
    }
    try {
        encoder.Add([](TAnimationFrameSlot& slot) { FillFrame(slot, 0); });
        FAIL() << "a frame taken after the failure";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The animation failed earlier and takes no more frames");
    }
}

// The lossy coding on either path, read back by giflib: a frame codes smaller with more loss,
// and every pixel's colour is at most 10 x the loss (squared RGB distance) farther from its true
// colour than it is without loss. A loss of 0 writes the bytes of no loss at all.
TEST(AnimationEncoder, LossyCodingStaysWithinItsBoundOnEitherPath)
{
    const std::string dir = testsupport::TempDir();
    auto decode = [&](const std::vector<std::uint8_t>& bytes) {
        testsupport::WriteFile(dir + "/lossy.gif", bytes);
        return oracle::Giflib(dir + "/lossy.gif");
    };
    TAnimationFrameSlot truth;
    FillFrame(truth, 1);
    auto distance = [&](const oracle::Frame& frame, int pixel) {
        const std::uint8_t* entry = frame.Palette.data() + 3 * frame.Indexes[std::size_t(pixel)];
        const auto* bgr = static_cast<const std::uint8_t*>(truth.Frame.ScanLine(pixel / Width)) + 3 * (pixel % Width);
        int sum = 0;
        for (int c = 0; c < 3; ++c)
            sum += (entry[c] - bgr[2 - c]) * (entry[c] - bgr[2 - c]);
        return sum;
    };
    for (const TAnimationQuality quality : {TAnimationQuality::Standard, TAnimationQuality::Best}) {
        const char* name = quality == TAnimationQuality::Best ? "best" : "standard";
        TAnimationEncoding encoding;
        encoding.Quality = quality;
        encoding.LoopCount.reset();
        const std::vector<std::uint8_t> plain = Encode(encoding, 2, 2);
        encoding.Reduction.Lossy = 0;
        EXPECT_EQ(oracle::FirstDifference(Encode(encoding, 2, 2), plain), "") << name;
        const oracle::Decoded exact = decode(plain);
        ASSERT_TRUE(exact.Ok) << exact.Log;
        std::size_t previous = plain.size();
        for (const int lossy : {20, 200}) {
            encoding.Reduction.Lossy = lossy;
            const std::vector<std::uint8_t> bytes = Encode(encoding, 2, 2);
            EXPECT_LT(bytes.size(), previous) << name << " lossy " << lossy;
            previous = bytes.size();
            const oracle::Decoded lossyDecoded = decode(bytes);
            ASSERT_TRUE(lossyDecoded.Ok) << lossyDecoded.Log;
            ASSERT_EQ(lossyDecoded.Frames.size(), 2u);
            // Frame 1 is the one `truth` holds.
            const oracle::Frame& got = lossyDecoded.Frames[1];
            const oracle::Frame& own = exact.Frames[1];
            ASSERT_EQ(got.Indexes.size(), std::size_t(Width * Height));
            int moved = 0;
            for (int pixel = 0; pixel < Width * Height; ++pixel) {
                const int extra = distance(got, pixel) - distance(own, pixel);
                moved += extra != 0;
                ASSERT_LE(extra, 10 * lossy) << name << " lossy " << lossy << " pixel " << pixel;
            }
            EXPECT_GT(moved, 0) << name << " lossy " << lossy;
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
