// gifinspect over every GIF sample the tests use: the public corpora, the fuzz seeds and our
// own fixtures. Python's json module checks that each output is strict JSON with the documented
// keys, and tests/oracles/check_inspect.py compares the facts it can take from the file itself
// (version, screen size, the first frame's digest against another decoder's indexes).
#include "oracle_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace animora;

namespace {

namespace fs = std::filesystem;

std::string Inspect()
{
    return oracle::ShellQuote(testsupport::ToolPath("gifinspect"));
}

std::string CheckScript()
{
    return oracle::Script("check_inspect.py");
}

std::vector<std::string> SampleFiles()
{
    std::vector<std::string> files;
    const fs::path source = testsupport::SourceDir();
    const std::string roots[] = {testsupport::CorporaDir() + "/gif", testsupport::DataDir(),
                                 (source / "fuzz" / "corpus" / "gif").string()};
    for (const std::string& root : roots) {
        if (!fs::exists(root))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file() && entry.path().extension() == ".gif")
                files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(GifInspect, ReportsEverySampleAsCheckedJson)
{
    ANIMORA_REQUIRE_CORPUS("gif");
    const std::vector<std::string> files = SampleFiles();
    ASSERT_GT(files.size(), 300u);
    const std::string dir = testsupport::TempDir();
    std::string manifest;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string json = dir + "/" + std::to_string(i) + ".json";
        const int status =
            testsupport::RunCommand(Inspect() + " " + oracle::ShellQuote(files[i]) + " > " + oracle::ShellQuote(json));
        ASSERT_TRUE(status == 0 || status == 1) << files[i] << ": exit status " << status;
        manifest += std::to_string(status) + " " + json + " " + files[i] + "\n";
    }
    testsupport::WriteFile(dir + "/manifest", {manifest.begin(), manifest.end()});
    std::string report;
    const int status = testsupport::RunCommand(oracle::ShellQuote(testsupport::SystemPython()) + " " +
                                                   oracle::ShellQuote(CheckScript()) + " " +
                                                   oracle::ShellQuote(dir + "/manifest") + " 2>&1",
                                               &report);
    EXPECT_EQ(status, 0) << report;
}

// A known picture in full: the JSON of a small animation, and --raw writing the indexes and
// colours that giflib reports for every frame.
TEST(GifInspect, RawFramesAgreeWithGiflib)
{
    ANIMORA_REQUIRE_CORPUS("gif");
    const std::string gif = testsupport::CorporaDir() + "/gif/wuffs/real/animated-red-blue.gif";
    const std::string dir = testsupport::TempDir();
    std::string json;
    ASSERT_EQ(
        testsupport::RunCommand(Inspect() + " " + oracle::ShellQuote(gif) + " --raw " + oracle::ShellQuote(dir), &json),
        0);
    EXPECT_NE(json.find("\"version\": \"89a\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"error\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"type\": \"loop\""), std::string::npos) << json;
    const oracle::Decoded giflib = oracle::Giflib(gif);
    ASSERT_TRUE(giflib.Ok) << giflib.Log;
    for (std::size_t n = 0; n < giflib.Frames.size(); ++n) {
        const std::string base = dir + "/frame-" + std::to_string(n);
        EXPECT_EQ(oracle::FirstDifference(oracle::ReadIfPresent(base + ".idx"), giflib.Frames[n].Indexes), "")
            << "frame " << n << " indexes";
        EXPECT_EQ(oracle::FirstDifference(oracle::ReadIfPresent(base + ".pal"), giflib.Frames[n].Palette), "")
            << "frame " << n << " colours";
    }
}

TEST(GifInspect, UsageAndFileErrors)
{
    EXPECT_EQ(testsupport::RunCommand(Inspect() + " 2>/dev/null"), 2);
    EXPECT_EQ(testsupport::RunCommand(Inspect() + " a.gif b.gif 2>/dev/null"), 2);
    EXPECT_EQ(testsupport::RunCommand(Inspect() + " /nonexistent/file.gif 2>/dev/null"), 2);
    // A file that is not a GIF: the JSON still comes, with the reader's message, and status 1.
    const std::string path = testsupport::TempDir() + "/text.gif";
    testsupport::WriteFile(path, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'});
    std::string json;
    EXPECT_EQ(testsupport::RunCommand(Inspect() + " " + oracle::ShellQuote(path), &json), 1);
    EXPECT_NE(json.find("\"error\": \"Invalid GIF signature\""), std::string::npos) << json;
}

} // namespace
