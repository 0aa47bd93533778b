// Our reader against files other programs wrote: giflib's encoder, Pillow and ImageMagick.
// Every frame must come back with the bounds, interlace flag, colour table and indexes that
// giflib reports for the same file, and the first frame with the indexes Pillow reports.
#include "oracle_support.h"

#include <gtest/gtest.h>

using namespace animora;

namespace {

using oracle::CompareFrames;

// Reads the file with all three decoders and compares them; Pillow only sees the first frame
// as indexes, over the whole screen, so the frame's rectangle is cut out of its picture.
void ExpectSameAsOracles(const std::string& path)
{
    SCOPED_TRACE(path);
    const oracle::Decoded giflib = oracle::Giflib(path);
    ASSERT_TRUE(giflib.Ok) << giflib.Log;
    const oracle::Loaded ours = oracle::LoadOurs(testsupport::ReadFile(path));
    ASSERT_FALSE(ours.Failed) << ours.Error;
    EXPECT_TRUE(ours.Warnings.empty()) << "first warning: " << ours.Warnings.front();
    EXPECT_EQ(ours.Document->Width(), giflib.Width);
    EXPECT_EQ(ours.Document->Height(), giflib.Height);
    const std::vector<oracle::Frame> frames = oracle::OurImageFrames(*ours.Document);
    EXPECT_EQ(CompareFrames(frames, giflib.Frames), "");

    const oracle::PillowView pillow = oracle::Pillow({path}).front();
    ASSERT_TRUE(pillow.Ok) << pillow.Log;
    ASSERT_FALSE(frames.empty());
    if (pillow.Mode != "P" && pillow.Mode != "L")
        return;
    const oracle::Frame& first = frames.front();
    ASSERT_EQ(pillow.Indexes.size(), std::size_t(pillow.Width) * std::size_t(pillow.Height));
    std::vector<std::uint8_t> cut;
    for (int y = first.Top; y < first.Top + first.Height && y < pillow.Height; ++y)
        for (int x = first.Left; x < first.Left + first.Width && x < pillow.Width; ++x)
            cut.push_back(pillow.Indexes[std::size_t(y) * std::size_t(pillow.Width) + std::size_t(x)]);
    EXPECT_EQ(oracle::FirstDifference(first.Indexes, cut), "") << "against Pillow's first frame";
}

TEST(OracleRead, FilesWrittenByGiflib)
{
    // Each seed gives other pixels and colour maps for the same mix of frames: a frame on the
    // global map long enough for the 4096-entry table to restart, local maps of 1 to 8 bits,
    // interlaced frames with and without a local map, 1 x 1 and odd widths, frames away from the
    // origin, a comment and the looping extension.
    for (int seed : {1, 2, 3}) {
        const std::string path = testsupport::TempDir() + "/giflib-" + std::to_string(seed) + ".gif";
        // giflib 5.2.1's encoder never frees a copy of a local colour map; that leak is the
        // library's, so the sanitizer build does not look for leaks in this helper.
        ASSERT_EQ(testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 " +
                                          oracle::ShellQuote(oracle::Program("giflib_write")) + " " +
                                          oracle::ShellQuote(path) + " " + std::to_string(seed)),
                  0);
        ExpectSameAsOracles(path);
    }
}

TEST(OracleRead, FilesWrittenByPillow)
{
    const std::string dir = testsupport::TempDir();
    std::string names;
    ASSERT_EQ(oracle::RunPillow({"make", dir}, &names), 0) << names;
    std::istringstream list(names);
    std::string name;
    int count = 0;
    while (std::getline(list, name)) {
        ExpectSameAsOracles(dir + "/" + name);
        ++count;
    }
    EXPECT_GE(count, 5) << names;
}

TEST(OracleRead, FilesWrittenByImageMagick)
{
    // ImageMagick's real convert, not whatever else may be first on PATH.
    const std::string convert = "/usr/bin/convert";
    const std::string dir = testsupport::TempDir();
    struct Sample {
        const char* name;
        const char* arguments;
    };
    const Sample samples[] = {
        {"two-colors.gif", "-size 33x9 gradient:black-white -colors 2 +dither"},
        {"five-colors.gif", "-size 41x17 gradient:red-blue -colors 5"},
        {"interlaced.gif", "-size 57x43 plasma:fractal -seed 7 -colors 64 -interlace GIF"},
        {"many-colors.gif", "-size 97x61 plasma:fractal -seed 3 -colors 250"},
        {"one-pixel.gif", "-size 1x1 xc:orange"},
        // Frames of different sizes at offsets; each keeps its own colours.
        {"animated.gif", "-delay 10 -loop 0 -size 40x30 xc:navy "
                         "-page +5+7 -size 13x11 gradient:yellow-green "
                         "-page +20+3 -size 7x19 plasma:fractal -seed 5 -colors 9"},
        {"transparent.gif", "-size 23x15 gradient:white-red -colors 8 -transparent white -comment hello"},
    };
    for (const Sample& sample : samples) {
        const std::string path = dir + "/" + sample.name;
        std::string out;
        ASSERT_EQ(
            testsupport::RunCommand(convert + " " + sample.arguments + " " + oracle::ShellQuote(path) + " 2>&1", &out),
            0)
            << out;
        ExpectSameAsOracles(path);
    }
}

} // namespace
