// The public GIF corpora (ANIMORA_CORPORA/gif): real pictures with their frames' indexes and
// palettes as another decoder produced them, hand-made edge cases with documented intent, and
// a fuzzer's collection of damaged files. Under the sanitizer build these tests also prove that
// no file makes the reader touch memory it does not own.
#include "oracle_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

using namespace animora;

namespace {

namespace fs = std::filesystem;

std::string Wuffs()
{
    return testsupport::CorporaDir() + "/gif/wuffs";
}

std::vector<std::string> Files(const std::string& dir, const std::string& extension)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == extension)
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The .palette files hold 256 entries of blue, green, red, alpha.
std::vector<std::uint8_t> PaletteAsRgb(const std::vector<std::uint8_t>& bgra, std::size_t entries)
{
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < entries && 4 * i + 3 < bgra.size(); ++i)
        rgb.insert(rgb.end(), {bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]});
    return rgb;
}

TEST(Corpus, RealPicturesMatchTheirIndexesAndGiflib)
{
    ANIMORA_REQUIRE_CORPUS("gif/wuffs");
    const std::string dir = Wuffs() + "/real";
    int compared = 0;
    for (const std::string& path : Files(dir, ".gif")) {
        if (path.ends_with(".truncated.gif"))
            continue; // see TruncatedRealPicture
        SCOPED_TRACE(path);
        const oracle::Loaded ours = oracle::LoadOurs(testsupport::ReadFile(path));
        ASSERT_FALSE(ours.Failed) << ours.Error;
        EXPECT_TRUE(ours.Warnings.empty()) << "first warning: " << ours.Warnings.front();
        const std::vector<oracle::Frame> frames = oracle::OurImageFrames(*ours.Document);
        ASSERT_FALSE(frames.empty());

        const std::string stem = path.substr(0, path.size() - 4);
        if (fs::exists(stem + ".indexes")) {
            EXPECT_EQ(oracle::FirstDifference(frames[0].Indexes, testsupport::ReadFile(stem + ".indexes")), "")
                << "frame 0 against " << stem << ".indexes";
            ++compared;
        }
        if (fs::exists(stem + ".palette")) {
            const std::size_t entries = frames[0].Palette.size() / 3;
            EXPECT_EQ(oracle::FirstDifference(frames[0].Palette,
                                              PaletteAsRgb(testsupport::ReadFile(stem + ".palette"), entries)),
                      "")
                << "frame 0 colours against " << stem << ".palette";
        }
        const oracle::Decoded giflib = oracle::Giflib(path);
        ASSERT_TRUE(giflib.Ok) << giflib.Log;
        EXPECT_EQ(oracle::CompareFrames(frames, giflib.Frames), "") << "against giflib";
    }
    EXPECT_GE(compared, 3);
}

TEST(Corpus, MuybridgeFramesMatchTheirIndexes)
{
    ANIMORA_REQUIRE_CORPUS("gif/wuffs");
    const oracle::Loaded ours = oracle::LoadOurs(testsupport::ReadFile(Wuffs() + "/real/muybridge.gif"));
    ASSERT_FALSE(ours.Failed) << ours.Error;
    const std::vector<oracle::Frame> frames = oracle::OurImageFrames(*ours.Document);
    int compared = 0;
    for (std::size_t n = 0; n < frames.size(); ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "/real/muybridge-frame-%03zu.indexes", n);
        if (!fs::exists(Wuffs() + name))
            continue;
        EXPECT_EQ(oracle::FirstDifference(frames[n].Indexes, testsupport::ReadFile(Wuffs() + name)), "") << name;
        ++compared;
    }
    EXPECT_EQ(compared, 15);
}

// The file stops in the middle of the image data: the reader warns that the data ended early,
// keeps the rows it decoded (the same as the complete file's) and fills the rest with 0.
TEST(Corpus, TruncatedRealPicture)
{
    ANIMORA_REQUIRE_CORPUS("gif/wuffs");
    const oracle::Loaded whole = oracle::LoadOurs(testsupport::ReadFile(Wuffs() + "/real/hippopotamus.interlaced.gif"));
    const oracle::Loaded cut =
        oracle::LoadOurs(testsupport::ReadFile(Wuffs() + "/real/hippopotamus.interlaced.truncated.gif"));
    ASSERT_FALSE(whole.Failed) << whole.Error;
    ASSERT_FALSE(cut.Failed) << cut.Error;
    EXPECT_EQ(cut.Warnings, std::vector<std::string>{GIFMessages::PrematureEnd});
    ASSERT_EQ(cut.Document->Frames().ItemCount(), 1);
    const oracle::Frame a = oracle::OurFrame(*whole.Document->Frames().FrameAt(0));
    const oracle::Frame b = oracle::OurFrame(*cut.Document->Frames().FrameAt(0));
    ASSERT_EQ(a.Indexes.size(), b.Indexes.size());
    // An interlaced frame arrives in passes: the first pass (every eighth row from row 0) comes
    // first in the file and survives the cut whole.
    for (int y = 0; y < a.Height; y += 8)
        for (int x = 0; x < a.Width; ++x)
            ASSERT_EQ(int(b.Indexes[std::size_t(y * a.Width + x)]), int(a.Indexes[std::size_t(y * a.Width + x)]))
                << "row " << y << " column " << x;
}

// The hand-made edge cases, each with what its description asks of a reader and what our
// reader does about it.
TEST(Corpus, ArtificialEdgeCases)
{
    ANIMORA_REQUIRE_CORPUS("gif/wuffs");
    struct Case {
        const char* name;
        int frames;                        // frames in the document after the load
        std::vector<std::string> warnings; // in order
        const char* error;                 // nullptr: the load succeeds
    };
    using namespace GIFMessages;
    const Case cases[] = {
        {"background-color", 2, {}, nullptr},
        {"empty-palette", 2, {}, nullptr},
        // Frames reaching outside the logical screen are kept as they are; only a frame's own
        // size change (not reading) grows the screen.
        {"frame-out-of-bounds", 4, {}, nullptr},
        {"metadata-empty", 1, {}, nullptr},
        {"metadata-full", 1, {}, nullptr},
        {"multiple-graphic-controls", 1, {}, nullptr},
        // The last loop count comes after the last image: it is kept as a frame without image.
        {"multiple-loop-counts", 5, {}, nullptr},
        {"no-frames", 0, {}, nullptr},
        // No codes at all after the code size byte: the under-run is reported, the frame keeps
        // its fill value.
        {"pixel-data-none", 1, {BitBufferUnderrun}, nullptr},
        {"pixel-data-not-enough", 1, {}, nullptr},
        {"pixel-data-too-much-bad-lzw", 1, {}, nullptr},
        {"pixel-data-too-much-good-lzw", 1, {}, nullptr},
        {"small-frame-interlaced", 1, {}, nullptr},
        {"transparent-index", 2, {}, nullptr},
        {"zero-width-frame", 1, {ExceedsScreen}, nullptr},
    };
    const std::string dir = Wuffs() + "/artificial-gif";
    std::size_t listed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + ".gif";
        ASSERT_TRUE(fs::exists(path));
        ++listed;
        const oracle::Loaded ours = oracle::LoadOurs(testsupport::ReadFile(path));
        EXPECT_EQ(ours.Failed ? ours.Error : std::string("(none)"), c.error ? c.error : "(none)");
        EXPECT_EQ(ours.Warnings, c.warnings);
        EXPECT_EQ(ours.Document->Frames().ItemCount(), c.frames);
    }
    EXPECT_EQ(listed, Files(dir, ".gif").size()) << "every file of the folder has its case";
}

// A fuzzer's collection of damaged files: every one loads or fails with an exception of ours,
// and whatever was read can be written again. No crash, no sanitizer report, no runaway memory.
TEST(Corpus, DamagedFilesLoadOrFailCleanly)
{
    ANIMORA_REQUIRE_CORPUS("gif/nsgif-fuzz");
    const std::string dir = testsupport::CorporaDir() + "/gif/nsgif-fuzz";
    std::vector<std::string> files = Files(dir + "/afl", ".gif");
    for (const std::string& file : Files(dir + "/data", ".gif"))
        files.push_back(file);
    ASSERT_EQ(files.size(), 284u);
    int loaded = 0, failed = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        oracle::Loaded ours = oracle::LoadOurs(testsupport::ReadFile(path));
        (ours.Failed ? failed : loaded) += 1;
        if (ours.Failed)
            EXPECT_EQ(ours.PositionAfter, 0) << "a failed load leaves the stream where it started";
        TMemoryStream out;
        try {
            ours.Document->SaveToStream(out);
        } catch (const Exception&) {
            // Writing what a damaged file left behind may fail; it must only fail cleanly.
        }
    }
    std::cout << "nsgif-fuzz: " << loaded << " loaded, " << failed << " refused\n";
}

} // namespace
