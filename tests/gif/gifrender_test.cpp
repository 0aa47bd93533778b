// gifrender against an independent composition: giflib decodes the same file and
// tests/oracles/giflib_compose.c composes its frames by the GIF89a rules. Both write one PAM
// picture and one JSON line per frame; gifrender's composer (its default) and the threaded
// painter must both reproduce the reference byte for byte.
#include "oracle_support.h"
#include "support/gifbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace animora;

using testsupport::GifBuilder;
using testsupport::Rgb;

namespace {

namespace fs = std::filesystem;
using oracle::ShellQuote;

// Status stays -1 until a program has run. Lines is its standard output and Dir the folder with
// its pictures.
struct Output {
    int Status = -1;
    std::string Lines;
    std::string Dir;
};

// Runs `program FILE DIR [options]`: gifrender and giflib_compose take the same arguments.
Output Run(const std::string& program, const std::string& file, const std::string& options = "")
{
    Output out;
    out.Dir = testsupport::TempDir();
    // The options are appended as shell text after the two paths, so callers must quote them where
    // needed. Error output is dropped: only standard output takes part in the comparison.
    out.Status = testsupport::RunProgram(program, {file, out.Dir}, &out.Lines, options + " 2>/dev/null");
    return out;
}

// Without options this runs the synchronous painter; "--threaded" selects the other one.
Output Render(const std::string& file, const std::string& options = "")
{
    return Run(testsupport::ToolPath("gifrender"), file, options);
}

Output Reference(const std::string& file)
{
    return Run(oracle::Program("giflib_compose"), file);
}

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Both listings must be in the same order to be compared, and directory iteration promises
    // none.
    std::sort(names.begin(), names.end());
    return names;
}

// Compares two outputs file by file, then removes the second one's pictures (the corpus has
// animations of a few hundred frames).
void ExpectSame(const Output& want, const Output& got, const std::string& what)
{
    EXPECT_EQ(got.Status, want.Status) << what;
    EXPECT_EQ(got.Lines, want.Lines) << what;
    // The names come from the reference folder. Comparing the two lists also catches surplus
    // pictures, which the loop below would not visit.
    const std::vector<std::string> names = FilesIn(want.Dir);
    EXPECT_EQ(FilesIn(got.Dir), names) << what;
    int mismatches = 0;
    for (const std::string& name : names) {
        // A missing picture has already been reported by the comparison of the lists, so it is
        // skipped here.
        if (!fs::exists(got.Dir + "/" + name))
            continue;
        // The counter moves only when the bytes differ, because && stops at a false left side.
        // After three messages further differences stay silent, or a long animation would flood
        // the log.
        if (testsupport::ReadFile(want.Dir + "/" + name) != testsupport::ReadFile(got.Dir + "/" + name) &&
            ++mismatches <= 3)
            ADD_FAILURE() << what << ": " << name << " differs from the reference";
    }
    // Only the second folder goes; the first one is needed for the next comparison. This requires
    // that the two runs wrote to different folders.
    fs::remove_all(got.Dir);
}

void ExpectMatchesReference(const std::string& file, const std::string& name)
{
    const Output want = Reference(file);
    ASSERT_EQ(want.Status, 0) << name << ": giflib refused it";
    ASSERT_FALSE(want.Lines.empty()) << name;
    ExpectSame(want, Render(file), name + " (composer)");
    ExpectSame(want, Render(file, "--threaded"), name + " (threaded)");
    fs::remove_all(want.Dir);
}

TEST(GifRender, ReproducesTheReferenceOnTheWuffsCorpus)
{
    // Has to come before the folder is opened, since iterating over a folder that does not exist
    // throws.
    ANIMORA_REQUIRE_CORPUS("gif/wuffs/real");
    const std::string root = testsupport::CorporaDir() + "/gif/wuffs/real";
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().extension() == ".gif")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    // With no files the loop below would compare nothing and the test would pass.
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        // giflib refuses the truncated sample, so there is no reference to compare with.
        if (file.find(".truncated.") != std::string::npos)
            continue;
        ExpectMatchesReference(file, fs::path(file).filename().string());
    }
}

// The index passed to Fill picks the colour here: 1 is red, 2 green, 3 blue and 7 white.
const std::vector<Rgb> Palette = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                  {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};

// Returns width * height indexes in row order. A negative transparent index, the default, means a
// solid block.
std::vector<std::uint8_t> Fill(int width, int height, std::uint8_t index, int transparent = -1)
{
    // A block of one colour with a transparent diagonal when a transparent index is given.
    std::vector<std::uint8_t> pixels(std::size_t(width * height), index);
    // Pixels whose x + y is even become transparent, which gives a checkerboard. In a 4 x 3 block
    // these are columns 0 and 2 of row 0, then 1 and 3 of row 1. Whatever lies below shows through
    // there, so a wrongly restored background becomes visible.
    if (transparent >= 0)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((x + y) % 2 == 0)
                    pixels[std::size_t(y * width + x)] = std::uint8_t(transparent);
    return pixels;
}

// Small animations of our own, one per situation of composing.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> DisposalSet()
{
    // GraphicControl takes the delay, the transparent index (-1 for none) and the disposal: 1
    // leaves the frame, 2 clears its area, 3 brings back what was there before, 0 asks for
    // nothing. The entry "every-disposal" must stay first and keep its six frames, because other
    // tests take it with front() and count its pictures.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> set;
    // Every disposal in turn, each frame somewhere else, some with transparent pixels.
    set.emplace_back("every-disposal", GifBuilder()
                                           .Header(8, 6, Palette)
                                           .GraphicControl(5, -1, 1)
                                           .Frame(0, 0, 8, 6, Fill(8, 6, 1))
                                           .GraphicControl(5, 0, 2)
                                           .Frame(1, 1, 4, 3, Fill(4, 3, 2, 0))
                                           .GraphicControl(5, -1, 3)
                                           .Frame(3, 0, 3, 4, Fill(3, 4, 3))
                                           .GraphicControl(5, 0, 3)
                                           .Frame(0, 3, 5, 3, Fill(5, 3, 4, 0))
                                           .GraphicControl(5, -1, 0)
                                           .Frame(2, 2, 2, 2, Fill(2, 2, 5))
                                           .GraphicControl(5, -1, 1)
                                           .Frame(6, 4, 2, 2, Fill(2, 2, 6))
                                           .Trailer()
                                           .Bytes());
    // The screen starts transparent and the first frame covers only part of it; frame 0 is
    // cleared to transparent, and frame 1 restores to that cleared state.
    set.emplace_back("transparent-start", GifBuilder()
                                              .Header(6, 6, Palette, "89a", 3)
                                              .GraphicControl(0, 7, 2)
                                              .Frame(1, 1, 3, 3, Fill(3, 3, 1, 7))
                                              .GraphicControl(0, 7, 3)
                                              .Frame(2, 2, 4, 4, Fill(4, 4, 2, 7))
                                              .GraphicControl(0, -1, 1)
                                              .Frame(0, 0, 2, 2, Fill(2, 2, 3))
                                              .Trailer()
                                              .Bytes());
    // Frames that reach past the right and bottom edges of the screen, with disposal 2 and 3.
    set.emplace_back("past-the-screen", GifBuilder()
                                            .Header(5, 4, Palette)
                                            .GraphicControl(0, -1, 1)
                                            .Frame(0, 0, 5, 4, Fill(5, 4, 7))
                                            .GraphicControl(0, 0, 2)
                                            .Frame(3, 2, 4, 4, Fill(4, 4, 1, 0))
                                            .GraphicControl(0, -1, 3)
                                            .Frame(4, 0, 3, 6, Fill(3, 6, 2))
                                            .GraphicControl(0, -1, 1)
                                            .Frame(1, 1, 2, 2, Fill(2, 2, 3))
                                            .Trailer()
                                            .Bytes());
    // Disposal 3 right after disposal 2, and 3 after 3, then a frame that shows what was kept.
    set.emplace_back("restore-after-clear", GifBuilder()
                                                .Header(6, 4, Palette)
                                                .GraphicControl(0, -1, 1)
                                                .Frame(0, 0, 6, 4, Fill(6, 4, 5))
                                                .GraphicControl(0, -1, 2)
                                                .Frame(0, 0, 3, 4, Fill(3, 4, 1))
                                                .GraphicControl(0, 0, 3)
                                                .Frame(2, 0, 4, 4, Fill(4, 4, 2, 0))
                                                .GraphicControl(0, -1, 3)
                                                .Frame(1, 1, 4, 2, Fill(4, 2, 3))
                                                .GraphicControl(0, 0, 1)
                                                .Frame(0, 0, 6, 4, Fill(6, 4, 4, 0))
                                                .Trailer()
                                                .Bytes());
    // Disposal 3 on the very first frame, local colour tables, an interlaced frame, and frames
    // without a graphic control extension.
    set.emplace_back("first-restores-local-tables",
                     GifBuilder()
                         .Header(4, 5, {})
                         .GraphicControl(0, 1, 3)
                         .Frame(0, 0, 4, 5, Fill(4, 5, 0, 1), {{10, 20, 30}, {40, 50, 60}})
                         .Frame(1, 0, 3, 5, Fill(3, 5, 2), Palette, true)
                         .GraphicControl(0, 2, 2)
                         .Frame(0, 1, 4, 3, Fill(4, 3, 1, 2), {{90, 80, 70}, {60, 50, 40}, {1, 2, 3}, {4, 5, 6}})
                         .Frame(0, 0, 1, 1, {3}, Palette)
                         .Trailer()
                         .Bytes());
    // In "restore-after-clear" frame 1 covers columns 0 to 2 and is cleared; frame 2 starts at
    // column 2 and must restore the cleared canvas, not the picture with frame 1 on it. In
    // "past-the-screen" a 4 x 4 frame at (3, 2) on a 5 x 4 screen leaves only 2 x 2 pixels to
    // draw, clear or restore.
    return set;
}

TEST(GifRender, ReproducesTheReferenceOnOwnDisposalSet)
{
    const std::string dir = testsupport::TempDir();
    for (const auto& [name, bytes] : DisposalSet()) {
        // The name of the entry becomes the file name, so names have to be distinct and free of
        // path separators.
        const std::string file = dir + "/" + name + ".gif";
        testsupport::WriteFile(file, bytes);
        ExpectMatchesReference(file, name);
    }
}

// --real-time plays with the painter and waits each frame's delay: the same pictures as the
// reference, after at least the time the waits add up to (12 ms before the first frame, then
// 10 and 20 hundredths at 12 ms a unit).
TEST(GifRender, RealTimeWaitsTheDelaysAndShowsTheSamePictures)
{
    const std::string dir = testsupport::TempDir();
    const std::string file = dir + "/three-frames.gif";
    testsupport::WriteFile(file, GifBuilder()
                                     .Header(2, 1, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}})
                                     .GraphicControl(10)
                                     .Frame(0, 0, 2, 1, {1, 1})
                                     .GraphicControl(20, -1, 2)
                                     .Frame(1, 0, 1, 1, {2})
                                     .GraphicControl(5)
                                     .Frame(0, 0, 1, 1, {0})
                                     .Trailer()
                                     .Bytes());
    const Output want = Reference(file);
    ASSERT_EQ(want.Status, 0);
    const auto start = std::chrono::steady_clock::now();
    const Output got = Render(file, "--real-time");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ExpectSame(want, got, "real time");
    EXPECT_GE(elapsed, std::chrono::milliseconds(12 + 120 + 240));
}

TEST(GifRender, PassesRepeatTheAnimationAlike)
{
    const std::string dir = testsupport::TempDir();
    const std::string file = dir + "/every-disposal.gif";
    testsupport::WriteFile(file, DisposalSet().front().second);
    // No reference program takes part here: the synchronous output is itself the standard for the
    // threaded one.
    const Output sync = Render(file, "--passes 3");
    EXPECT_EQ(sync.Status, 0);
    // Six frames in three passes make 18 pictures. The numbering runs on from pass to pass instead
    // of starting again, so the last frame is 17.
    EXPECT_EQ(FilesIn(sync.Dir).size(), 18u);
    EXPECT_NE(sync.Lines.find("{\"frame\":17,"), std::string::npos) << sync.Lines;
    // Compares the printed lines as well as the pictures, so both painters must also number and
    // describe the frames alike.
    ExpectSame(sync, Render(file, "--passes 3 --threaded"), "three passes");
}

TEST(GifRender, ExitStatusForUsageFileAndLoadErrors)
{
    const std::string dir = testsupport::TempDir();
    const std::string notGif = dir + "/not-a.gif";
    // The file exists and can be read but does not begin with a GIF signature, so it must give 1
    // and not the 2 of a missing file.
    testsupport::WriteFile(notGif, {'B', 'M', 0, 0, 0, 0});
    const std::string gif = dir + "/one.gif";
    testsupport::WriteFile(gif, DisposalSet().front().second);
    // The arguments are one raw string per case, so each path is quoted by hand and the shell does
    // the splitting. This also allows the case with no arguments.
    const std::string tool = ShellQuote(testsupport::ToolPath("gifrender"));
    struct Case {
        const char* Name;
        std::string Arguments;
        int Want;
    };
    // All cases share this folder, which lets one check at the end cover every run.
    const std::string out = testsupport::TempDir();
    // Apart from the first row, each case has a single thing wrong with it, so the status can be
    // traced to that. Wrong usage and missing files or folders give 2, a file that fails to load
    // gives 1.
    const Case cases[] = {
        {"no arguments", "", 2},
        {"unknown option", ShellQuote(gif) + " " + ShellQuote(out) + " --fast", 2},
        {"passes without a number", ShellQuote(gif) + " " + ShellQuote(out) + " --passes", 2},
        {"passes of 0", ShellQuote(gif) + " " + ShellQuote(out) + " --passes 0", 2},
        {"missing file", ShellQuote(dir + "/absent.gif") + " " + ShellQuote(out), 2},
        {"missing output folder", ShellQuote(gif) + " " + ShellQuote(dir + "/absent"), 2},
        {"not a GIF", ShellQuote(notGif) + " " + ShellQuote(out), 1},
    };
    for (const Case& c : cases) {
        std::string lines;
        EXPECT_EQ(testsupport::RunCommand(tool + " " + c.Arguments + " 2>/dev/null", &lines), c.Want) << c.Name;
        // Error output is discarded by the command, so this proves that a failed run prints no
        // frame lines on standard output.
        EXPECT_EQ(lines, "") << c.Name;
    }
    // None of the refused runs may have written a picture, not even the one that got as far as
    // loading its file.
    EXPECT_TRUE(FilesIn(out).empty());
}

TEST(GifRender, RefusesAScreenBeyondTheLimitWithTheFileAndItsSize)
{
    // Twenty bytes declare a 65535 x 65535 screen: 16 GiB of 32-bit pixels.
    const std::string dir = testsupport::TempDir();
    const std::string gif = dir + "/huge-screen.gif";
    testsupport::WriteFile(gif, GifBuilder().Header(65535, 65535, {}).Trailer().Bytes());
    const std::string out = testsupport::TempDir();
    for (const std::string options : {"", " --threaded", " --real-time"}) {
        std::string lines;
        const std::string command = ShellQuote(testsupport::ToolPath("gifrender")) + " " + ShellQuote(gif) + " " +
                                    ShellQuote(out) + options + " 2>&1";
        EXPECT_EQ(testsupport::RunCommand(command, &lines), 1) << options;
        EXPECT_EQ(lines, "gifrender: playback of " + gif +
                             " failed: Picture is larger than the renderer accepts (65535 x 65535 pixels)\n")
            << options;
    }
    EXPECT_TRUE(FilesIn(out).empty());
}

} // namespace
