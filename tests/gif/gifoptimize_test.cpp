// The gifoptimize tool: exit status, what it prints, and that its target only ever holds a
// complete file, also when it optimises a file in place.
#include "oracle_support.h"

#include "support/gifbuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace animora;

namespace {

namespace fs = std::filesystem;
using testsupport::GifBuilder;

// The path is shell-quoted here because RunTool pastes it into a command line, where a space in it
// would otherwise split it into two words.
std::string Tool()
{
    return oracle::ShellQuote(testsupport::ToolPath("gifoptimize"));
}

// The arguments reach the shell verbatim, so callers quote each path themselves and can also pass
// none. Joining stderr to stdout lets one string hold both the report and error messages, which
// the checks below search or print on failure.
int RunTool(const std::string& arguments, std::string* output = nullptr)
{
    return testsupport::RunCommand(Tool() + " " + arguments + " 2>&1", output);
}

// Three whole frames of which the second repeats the first: optimising shrinks it.
std::vector<std::uint8_t> Animation()
{
    GifBuilder b;
    b.Header(16, 16, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}}).Loop(0);
    // One index per pixel, 16 x 16 = 256, all pointing at the red table entry. The copy is taken
    // before the next line changes it, so red itself stays uniform.
    std::vector<std::uint8_t> red(256, 1), dot = red;
    // Offset 17 is 1 * 16 + 1, the pixel in column 1 of row 1. The third frame thus differs from
    // the second in one green pixel and cannot be dropped as a repeat.
    dot[17] = 2;
    b.GraphicControl(10).Frame(0, 0, 16, 16, red);
    b.GraphicControl(10).Frame(0, 0, 16, 16, red);
    b.GraphicControl(10).Frame(0, 0, 16, 16, dot);
    return b.Trailer().Bytes();
}

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so the names are sorted to compare equal with
    // the literal lists in the tests.
    std::sort(names.begin(), names.end());
    return names;
}

// Input and output are the same path, so the original bytes stay in memory: after the run the file
// can no longer supply the size to compare with.
TEST(GifOptimize, OptimisesInPlaceThroughACompleteNewFile)
{
    const std::string dir = testsupport::TempDir();
    const std::string path = dir + "/anim.gif";
    const std::vector<std::uint8_t> original = Animation();
    testsupport::WriteFile(path, original);
    std::string output;
    ASSERT_EQ(RunTool(oracle::ShellQuote(path) + " " + oracle::ShellQuote(path), &output), 0) << output;
    const std::vector<std::uint8_t> optimised = testsupport::ReadFile(path);
    EXPECT_LT(optimised.size(), original.size());
    EXPECT_NE(output.find(std::to_string(original.size()) + " bytes, 3 frames"), std::string::npos) << output;
    // The repeated red frame is gone, which takes the count from 3 to 2. Both sizes come from the
    // actual bytes, so a change in the encoder needs no new numbers here.
    EXPECT_NE(output.find(std::to_string(optimised.size()) + " bytes, 2 frames"), std::string::npos) << output;
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"anim.gif"})) << "no temporary file is left behind";
    const oracle::Decoded decoded = oracle::Giflib(path);
    EXPECT_TRUE(decoded.Ok) << decoded.Log;
    EXPECT_EQ(decoded.Frames.size(), 2u);
}

TEST(GifOptimize, StepsChooseWhatIsDone)
{
    const std::string dir = testsupport::TempDir();
    testsupport::WriteFile(dir + "/in.gif", Animation());
    std::string output;
    // Same animation as in the in-place test, but the named steps replace the default set, so the
    // repeated frame survives and the count stays at 3.
    ASSERT_EQ(RunTool(oracle::ShellQuote(dir + "/in.gif") + " " + oracle::ShellQuote(dir + "/out.gif") +
                          " --steps tables,drop",
                      &output),
              0)
        << output;
    EXPECT_NE(output.find("out.gif: "), std::string::npos);
    EXPECT_NE(output.find(" 3 frames ("), std::string::npos) << "nothing merged or trimmed: " << output;
}

TEST(GifOptimize, FailuresLeaveTheTargetAsItWas)
{
    const std::string dir = testsupport::TempDir();
    const std::string in = dir + "/in.gif", out = dir + "/out.gif", notGif = dir + "/not.gif";
    testsupport::WriteFile(in, Animation());
    // Four bytes that are no GIF act as a marker: a run that truncates, rewrites or removes the
    // target shows up in the comparison after each case.
    testsupport::WriteFile(out, {'k', 'e', 'e', 'p'});
    testsupport::WriteFile(notGif, {'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'});
    struct Case {
        std::string Arguments;
        int Status;
    };
    // Status 2 covers bad arguments and paths that cannot be read or written; status 1 is for a
    // file that can be read but is not a GIF. The cases share one folder and nothing is reset
    // between them.
    const Case cases[] = {
        {"", 2},
        {oracle::ShellQuote(in), 2},
        {oracle::ShellQuote(in) + " " + oracle::ShellQuote(out) + " --steps trim,shrink", 2},
        {oracle::ShellQuote(in) + " " + oracle::ShellQuote(out) + " --bogus", 2},
        {oracle::ShellQuote(dir + "/missing.gif") + " " + oracle::ShellQuote(out), 2},
        {oracle::ShellQuote(in) + " " + oracle::ShellQuote(dir + "/no/such/folder/out.gif"), 2},
        {oracle::ShellQuote(notGif) + " " + oracle::ShellQuote(out), 1},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(RunTool(c.Arguments, &output), c.Status) << c.Arguments << ": " << output;
        EXPECT_EQ(testsupport::ReadFile(out), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'})) << c.Arguments;
    }
    // The listing includes folders too, so this also catches a leftover temporary file or a newly
    // created "no" folder from the case with the missing output path.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"in.gif", "not.gif", "out.gif"}));
}

} // namespace

TEST(GifOptimize, WritesTheInputUnchangedWhenNothingHelps)
{
    // A well-coded animation that no step makes smaller (merging its frames makes it larger):
    // the output is the input, byte for byte, and the report says so.
    ANIMORA_REQUIRE_CORPUS("gif/wuffs/real");
    // The sample is only read; the output goes to a temporary folder, so the shared corpus stays
    // as it is.
    const std::string input = testsupport::CorporaDir() + "/gif/wuffs/real/gifplayer-muybridge.gif";
    const std::string dir = testsupport::TempDir();
    std::string output;
    ASSERT_EQ(RunTool(oracle::ShellQuote(input) + " " + oracle::ShellQuote(dir + "/out.gif"), &output), 0) << output;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of both files.
    EXPECT_TRUE(testsupport::ReadFile(dir + "/out.gif") == testsupport::ReadFile(input));
    EXPECT_NE(output.find("no step made it smaller, so it is the input unchanged"), std::string::npos) << output;
    fs::remove_all(dir);
}

TEST(GifOptimize, AScreenWithoutImagesIsWrittenUnchanged)
{
    // A stream of a screen, its table and the trailer loads without a warning; there is nothing
    // to optimise, and the tool keeps the file instead of failing on it.
    const std::string dir = testsupport::TempDir();
    const std::vector<std::uint8_t> empty = GifBuilder().Header(4, 4, {{0, 0, 0}, {255, 255, 255}}).Trailer().Bytes();
    testsupport::WriteFile(dir + "/in.gif", empty);
    std::string output;
    ASSERT_EQ(RunTool(oracle::ShellQuote(dir + "/in.gif") + " " + oracle::ShellQuote(dir + "/out.gif"), &output), 0)
        << output;
    EXPECT_TRUE(testsupport::ReadFile(dir + "/out.gif") == empty);
    EXPECT_NE(output.find("0 frames"), std::string::npos) << output;
    EXPECT_NE(output.find("no step made it smaller, so it is the input unchanged"), std::string::npos) << output;
    // A failed ASSERT above returns from the test early, so the folder is then left in place with
    // its files.
    fs::remove_all(dir);
}
