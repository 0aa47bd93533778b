// What we write, decoded by giflib and by Pillow: every frame must come back with exactly the
// indexes and colours that went in, for every bit depth, odd and tiny sizes, tables that are
// padded to a power of two, interlaced frames on the global table, streams long enough for the
// 4096-entry table to restart, and both coders (LZW and run-length).
#include "oracle_support.h"

#include "gif/coding.h"
#include "gif/streamio.h"

#include "support/gifbuilder.h"

#include <gtest/gtest.h>

#include <random>

using namespace animora;

namespace {

enum class Pattern { Noise, Runs, Flat };

struct FrameSpec {
    int Left = 0, Top = 0, Width = 1, Height = 1;
    int LocalColors = 0; // 0: the frame uses the global table
    Pattern Fill = Pattern::Noise;
};

struct WriteCase {
    std::string Name;
    int GlobalColors = 0;
    std::vector<FrameSpec> Frames;
};

void FillPixels(std::uint8_t* pixels, std::size_t count, int colors, Pattern pattern, std::mt19937& random)
{
    std::uniform_int_distribution<int> color(0, colors - 1);
    std::uniform_int_distribution<int> runLength(1, 60);
    const int flat = color(random);
    for (std::size_t i = 0; i < count;) {
        const int value = pattern == Pattern::Flat ? flat : color(random);
        const std::size_t run = pattern == Pattern::Runs ? std::size_t(runLength(random)) : 1;
        for (std::size_t k = 0; k < run && i < count; ++k)
            pixels[i++] = std::uint8_t(value);
    }
}

TColor RandomColor(std::mt19937& random)
{
    return random() & 0xFFFFFF;
}

std::unique_ptr<TGIFImage> Build(const WriteCase& c, TCodingMethod coding, std::mt19937& random)
{
    auto document = std::make_unique<TGIFImage>();
    document->Coding = coding;
    for (int i = 0; i < c.GlobalColors; ++i)
        document->GlobalColorTable().AppendColor(RandomColor(random));
    for (const FrameSpec& wanted : c.Frames) {
        auto frame = std::make_unique<TGIFSubImage>(document.get());
        frame->Reposition(std::uint16_t(wanted.Left), std::uint16_t(wanted.Top), std::uint16_t(wanted.Width),
                          std::uint16_t(wanted.Height));
        for (int i = 0; i < wanted.LocalColors; ++i)
            frame->LocalColorTable().AppendColor(RandomColor(random));
        const int colors = wanted.LocalColors ? wanted.LocalColors : c.GlobalColors;
        FillPixels(frame->Pixels(), std::size_t(frame->PixelCount()), colors, wanted.Fill, random);
        document->AddFrame(std::move(frame));
    }
    return document;
}

// What a decoder must report for one of our frames after it was written: the table on file is
// padded with black up to a power of two (at least 2 entries).
oracle::Frame Expected(const TGIFSubImage& frame)
{
    oracle::Frame want = oracle::OurFrame(frame);
    const int entries = int(want.Palette.size() / 3);
    const int padded = entries == 0 ? 0 : 1 << BitsForColors(std::max(entries, 2));
    want.Palette.resize(std::size_t(padded) * 3, 0);
    if (want.LocalColors)
        want.LocalColors = padded;
    return want;
}

std::string Save(TGIFImage& document, const std::string& name)
{
    const std::string path = testsupport::TempDir() + "/" + name + ".gif";
    document.SaveToFile(path);
    return path;
}

// Writes the document, decodes the file with giflib and Pillow, and compares. Pillow's first
// frame is compared index by index, every later frame that covers the screen colour by colour.
void ExpectOraclesAgree(TGIFImage& document, const std::string& path)
{
    std::vector<oracle::Frame> want;
    for (int i = 0; i < document.Frames().ItemCount(); ++i)
        want.push_back(Expected(*document.Frames().FrameAt(i)));

    const oracle::Decoded giflib = oracle::Giflib(path);
    ASSERT_TRUE(giflib.Ok) << giflib.Log;
    EXPECT_EQ(oracle::CompareFrames(giflib.Frames, want), "") << "giflib";

    const oracle::PillowView pillow = oracle::Pillow({path}).front();
    ASSERT_TRUE(pillow.Ok) << pillow.Log;
    ASSERT_EQ(pillow.FrameCount, int(want.size()));
    const oracle::Frame& first = want.front();
    if (first.Width == pillow.Width && first.Height == pillow.Height) {
        EXPECT_EQ(oracle::FirstDifference(pillow.Indexes, first.Indexes), "") << "Pillow, first frame";
        std::vector<std::uint8_t> palette(pillow.Palette.begin(),
                                          pillow.Palette.begin() +
                                              std::ptrdiff_t(std::min(pillow.Palette.size(), first.Palette.size())));
        EXPECT_EQ(oracle::FirstDifference(palette, first.Palette), "") << "Pillow, first palette";
    }
    for (std::size_t n = 0; n < want.size(); ++n) {
        const oracle::Frame& f = want[n];
        if (f.Left != 0 || f.Top != 0 || f.Width != pillow.Width || f.Height != pillow.Height)
            continue;
        std::vector<std::uint8_t> rgb;
        for (std::uint8_t index : f.Indexes)
            rgb.insert(rgb.end(), f.Palette.begin() + 3 * index, f.Palette.begin() + 3 * index + 3);
        EXPECT_EQ(oracle::FirstDifference(pillow.Rgb[n], rgb), "") << "Pillow, colours of frame " << n;
    }
}

std::vector<WriteCase> Cases()
{
    std::vector<WriteCase> cases;
    // Every bit depth, with a full table and with one just past the next smaller power of two
    // (written padded with black), at odd sizes.
    for (int bits = 1; bits <= 8; ++bits) {
        const int full = 1 << bits;
        const int padded = bits == 1 ? 1 : full / 2 + 1;
        cases.push_back(
            {"depth" + std::to_string(bits) + "-full", 0, {{0, 0, 2 * bits + 5, bits + 3, full, Pattern::Noise}}});
        cases.push_back({"depth" + std::to_string(bits) + "-padded",
                         0,
                         {{0, 0, 3 * bits + 2, 2 * bits + 1, padded, Pattern::Runs}}});
    }
    cases.push_back({"one-pixel-1bit", 0, {{0, 0, 1, 1, 2}}});
    cases.push_back({"one-pixel-8bit", 0, {{0, 0, 1, 1, 256}}});
    cases.push_back({"one-column", 0, {{0, 0, 1, 17, 3}}});
    cases.push_back({"one-row", 0, {{0, 0, 17, 1, 5}}});
    // Long enough for the string table to fill and restart, with small and large code sizes;
    // the flat frame gives the run-length coder its longest strings.
    cases.push_back({"restart-8bit-noise", 0, {{0, 0, 211, 157, 256, Pattern::Noise}}});
    cases.push_back({"restart-1bit-noise", 0, {{0, 0, 301, 203, 2, Pattern::Noise}}});
    cases.push_back({"restart-4bit-runs", 0, {{0, 0, 257, 251, 16, Pattern::Runs}}});
    cases.push_back({"flat", 0, {{0, 0, 399, 301, 7, Pattern::Flat}}});
    // An animation: full-screen frames with their own tables, frames on the global table, frames
    // away from the origin.
    cases.push_back({"animation",
                     32,
                     {{0, 0, 61, 43, 0, Pattern::Runs},
                      {0, 0, 61, 43, 200, Pattern::Noise},
                      {7, 3, 23, 11, 0, Pattern::Noise},
                      {60, 42, 1, 1, 2, Pattern::Flat},
                      {0, 0, 61, 43, 9, Pattern::Runs}}});
    return cases;
}

class OracleWrite : public testing::TestWithParam<TCodingMethod> {};

TEST_P(OracleWrite, GiflibAndPillowDecodeWhatWeWrite)
{
    const TCodingMethod coding = GetParam();
    const std::string coder = coding == TCodingMethod::LZWCoding ? "lzw" : "rle";
    std::mt19937 random(2026);
    for (const WriteCase& c : Cases()) {
        SCOPED_TRACE(c.Name + " " + coder);
        auto document = Build(c, coding, random);
        const std::string path = Save(*document, c.Name + "-" + coder);
        ExpectOraclesAgree(*document, path);
    }
}

// The module never makes a frame interlaced itself, but a frame read interlaced and without a
// local table keeps its flag and is written interlaced again: the rows must go out in the
// four-pass order for every height, including those that leave passes empty.
TEST_P(OracleWrite, InterlacedFramesOnTheGlobalTable)
{
    const TCodingMethod coding = GetParam();
    std::mt19937 random(77);
    for (int height : {1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 29}) {
        SCOPED_TRACE("height " + std::to_string(height));
        const int width = 11, colors = 6;
        std::vector<testsupport::Rgb> table;
        for (int i = 0; i < colors; ++i)
            table.push_back({std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())});
        const auto bytes = testsupport::GifBuilder()
                               .Header(width, std::uint16_t(height), table)
                               .Frame(0, 0, width, std::uint16_t(height),
                                      std::vector<std::uint8_t>(std::size_t(width * height), 1), {}, true)
                               .Trailer()
                               .Bytes();
        oracle::Loaded loaded = oracle::LoadOurs(bytes);
        ASSERT_FALSE(loaded.Failed) << loaded.Error;
        TGIFImage& document = *loaded.Document;
        TGIFSubImage& frame = *document.Frames().FrameAt(0);
        ASSERT_TRUE(frame.IsInterlaced());
        FillPixels(frame.Pixels(), std::size_t(frame.PixelCount()), colors, Pattern::Noise, random);
        document.Coding = coding;
        const std::string path = Save(document, "interlaced-" + std::to_string(height));
        const oracle::Decoded giflib = oracle::Giflib(path);
        ASSERT_EQ(giflib.Frames.size(), 1u) << giflib.Log;
        EXPECT_TRUE(giflib.Frames[0].Interlaced);
        ExpectOraclesAgree(document, path);
    }
}

INSTANTIATE_TEST_SUITE_P(Coders, OracleWrite, testing::Values(TCodingMethod::LZWCoding, TCodingMethod::RunLengthCoding),
                         [](const testing::TestParamInfo<TCodingMethod>& info) {
                             return info.param == TCodingMethod::LZWCoding ? std::string("LZW")
                                                                           : std::string("RunLength");
                         });

} // namespace
