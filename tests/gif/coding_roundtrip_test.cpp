// Round trips of the image data coders: what either encoder writes must come back as exactly
// the indexes that went in, from our decoder and from an independent one (Pillow).
#include "gif/coding.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/streams.h"
#include "support/gifbuilder.h"
#include "support/oracles.h"

using namespace animora;

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Pattern { Noise, Runs, LongRuns, Gradient };

const char* Name(Pattern p)
{
    switch (p) {
    case Pattern::Noise: return "noise";
    case Pattern::Runs: return "runs";
    case Pattern::LongRuns: return "long runs";
    case Pattern::Gradient: return "gradient";
    }
    return "?";
}

Bytes MakePixels(Pattern pattern, int bits, std::int32_t width, std::int32_t height, unsigned seed)
{
    std::mt19937 random(seed);
    const int colors = 1 << bits;
    Bytes pixels(std::size_t(width) * std::size_t(height));
    std::size_t at = 0;
    switch (pattern) {
    case Pattern::Noise:
        for (auto& p : pixels)
            p = std::uint8_t(random() % unsigned(colors));
        break;
    case Pattern::Runs:
    case Pattern::LongRuns: {
        const unsigned longest = pattern == Pattern::Runs ? 40 : 6000;
        while (at < pixels.size()) {
            // Few distinct values, so that runs of the same value meet again.
            std::uint8_t value = std::uint8_t(random() % unsigned(std::min(colors, 3)));
            std::size_t n = std::min<std::size_t>(1 + random() % longest, pixels.size() - at);
            std::fill_n(pixels.begin() + std::ptrdiff_t(at), n, value);
            at += n;
        }
        break;
    }
    case Pattern::Gradient:
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
                pixels[at++] = std::uint8_t(((x + y) / 5 + (random() % 8 == 0 ? 1 : 0)) % colors);
        break;
    }
    return pixels;
}

struct Case {
    std::string Name;
    TCodingMethod Method;
    int Bits;
    std::int32_t Width, Height;
    bool Interlaced;
    Bytes Pixels;
    Bytes Data; // the image data as written
};

// A one-frame GIF around the image data, with a colour table in which no entry is grey, so that
// Pillow keeps the frame as palette indexes.
Bytes WrapInGif(const Case& c)
{
    std::vector<testsupport::Rgb> table(std::size_t(1) << std::max(c.Bits, 1));
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7 + 1)};
    testsupport::GifBuilder gif;
    gif.Header(std::uint16_t(c.Width), std::uint16_t(c.Height), table);
    gif.Raw({0x2C}).Word(0).Word(0).Word(std::uint16_t(c.Width)).Word(std::uint16_t(c.Height));
    gif.Raw({std::uint8_t(c.Interlaced ? 0x40 : 0x00)}); // no local table
    gif.Raw(c.Data);
    return gif.Trailer().Bytes();
}

std::vector<Case> MakeCases()
{
    struct Size {
        std::int32_t Width, Height;
    };
    const Size sizes[] = {{1, 1}, {7, 3}, {1, 17}, {33, 9}, {101, 67}, {320, 200}};
    std::vector<Case> cases;
    unsigned seed = 1;
    for (TCodingMethod method : {TCodingMethod::LZWCoding, TCodingMethod::RunLengthCoding}) {
        for (int bits = 1; bits <= 8; ++bits) {
            for (Pattern pattern : {Pattern::Noise, Pattern::Runs, Pattern::LongRuns, Pattern::Gradient}) {
                for (const Size& size : sizes) {
                    for (bool interlaced : {false, true}) {
                        Case c;
                        c.Method = method;
                        c.Bits = bits;
                        c.Width = size.Width;
                        c.Height = size.Height;
                        c.Interlaced = interlaced;
                        c.Pixels = MakePixels(pattern, bits, size.Width, size.Height, seed++);
                        std::ostringstream name;
                        name << (method == TCodingMethod::LZWCoding ? "LZW" : "RLE") << " " << bits << " bits "
                             << Name(pattern) << " " << size.Width << "x" << size.Height
                             << (interlaced ? " interlaced" : "");
                        c.Name = name.str();
                        cases.push_back(std::move(c));
                    }
                }
            }
        }
    }
    // One run long enough that the run-length coder exhausts its codes after a clear (about 8.4
    // million pixels at code size 2) and starts over in the middle of the run.
    for (int bits : {1}) {
        Case c;
        c.Method = TCodingMethod::RunLengthCoding;
        c.Bits = bits;
        c.Width = 3000;
        c.Height = 3000;
        c.Interlaced = false;
        c.Pixels.assign(std::size_t(c.Width) * std::size_t(c.Height), 1);
        c.Pixels[4'500'000] = 0;
        c.Name = "RLE " + std::to_string(bits) + " bits one long run 3000x3000";
        cases.push_back(std::move(c));
    }
    for (Case& c : cases) {
        TMemoryStream stream;
        CreateEncoder(c.Method)->Encode(stream, std::uint8_t(c.Bits), c.Width, c.Height, c.Interlaced, c.Pixels.data(),
                                        1 << c.Bits);
        c.Data = stream.Bytes();
    }
    return cases;
}

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = MakeCases();
    return cases;
}

} // namespace

TEST(CodingRoundTrip, OurDecoderGivesBackEveryIndex)
{
    for (const Case& c : Cases()) {
        TMemoryStream stream(c.Data);
        Bytes decoded(c.Pixels.size(), 0xEE);
        std::vector<std::string> warnings;
        TGIFDecoder::Decode(stream, decoded.data(), c.Width, c.Height, c.Interlaced,
                            [&](const std::string& m) { warnings.push_back(m); });
        EXPECT_TRUE(decoded == c.Pixels) << c.Name << ": decoded pixels differ";
        // The stream ends after the terminator. Data that ends with a clear code directly before
        // the end code (the run-length coder writes it at small code sizes) has the end code
        // taken as the first value after the clear, so the terminator stays for the block reader,
        // which skips zero bytes between blocks.
        const std::int64_t size = std::int64_t(c.Data.size());
        EXPECT_TRUE(stream.Position() == size || (stream.Position() == size - 1 && c.Data.back() == 0))
            << c.Name << ": stream stopped at " << stream.Position() << " of " << size;
        EXPECT_TRUE(warnings.empty()) << c.Name << ": " << (warnings.empty() ? "" : warnings.front());
    }
}

TEST(CodingRoundTrip, PillowGivesBackEveryIndex)
{
    // All frames go to one Pillow run, one file per case. The very large frame is left to
    // giflib, which reads it far faster.
    const std::string dir = testsupport::TempDir();
    std::vector<Case> cases;
    for (const Case& c : Cases())
        if (c.Pixels.size() <= 1'000'000)
            cases.push_back(c);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        paths.push_back(dir + "/" + std::to_string(i) + ".gif");
        testsupport::WriteFile(paths.back(), WrapInGif(cases[i]));
    }
    const std::vector<oracle::PillowView> views = oracle::Pillow(paths);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(views[i].Ok) << c.Name << ": no output from Pillow: " << views[i].Log;
        EXPECT_EQ(views[i].Mode, "P") << c.Name;
        EXPECT_TRUE(views[i].Indexes == c.Pixels) << c.Name << ": Pillow's indexes differ";
    }
}

TEST(CodingRoundTrip, GiflibGivesBackEveryIndex)
{
    // Every case becomes one frame of a single GIF, each frame with its own local table, so that
    // one giflib run decodes them all.
    const auto& cases = Cases();
    std::int32_t screenWidth = 0, screenHeight = 0;
    for (const Case& c : cases) {
        screenWidth = std::max(screenWidth, c.Width);
        screenHeight = std::max(screenHeight, c.Height);
    }
    testsupport::GifBuilder gif;
    gif.Header(std::uint16_t(screenWidth), std::uint16_t(screenHeight));
    for (const Case& c : cases) {
        gif.Raw({0x2C}).Word(0).Word(0).Word(std::uint16_t(c.Width)).Word(std::uint16_t(c.Height));
        const int tableBits = std::max(c.Bits, 1);
        // local table of 2^tableBits entries, interlace flag
        gif.Raw({std::uint8_t(0x80 | (c.Interlaced ? 0x40 : 0x00) | (tableBits - 1))});
        gif.Raw(Bytes(std::size_t(3) << tableBits, 0x40));
        gif.Raw(c.Data);
    }
    gif.Trailer();
    const std::string dir = testsupport::TempDir();
    testsupport::WriteFile(dir + "/frames.gif", gif.Bytes());
    std::string output;
    ASSERT_EQ(testsupport::RunProgram(oracle::Program("giflib_dump"), {dir + "/frames.gif", dir}, &output), 0)
        << output.substr(0, 200);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(testsupport::ReadFile(dir + "/frame-" + std::to_string(i) + ".idx") == cases[i].Pixels)
            << cases[i].Name << ": giflib's indexes differ";
    }
}
