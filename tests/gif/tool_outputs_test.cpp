// What the command-line tools do with the names they are given: a folder as the input is told
// with a message (never an abort), every file they write is put in place as TOutputFile does
// (a FIFO written into, a link followed, a read-only file refused), and a full disk is named as
// the cause. Every case runs the real tool.
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace animora;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testsupport::ShellQuote;

std::string Tool(const std::string& name)
{
    return ShellQuote(testsupport::ToolPath(name));
}

int RunTool(const std::string& command, std::string* output)
{
    return testsupport::RunCommand(command + " 2>&1", output);
}

// Runs a tool for its messages alone (standard error); what it prints on standard output is
// dropped.
int RunForMessages(const std::string& command, std::string* messages)
{
    return testsupport::RunCommand(command + " 2>&1 >/dev/null", messages);
}

std::string Sample(const std::string& name)
{
    return testsupport::SourceDir() + "/samples/" + name;
}

// An animation of several frames, made by gifdemo (about 30 KB).
std::string Animation()
{
    static const std::string path = [] {
        const std::string made = testsupport::TempDir() + "/demo.gif";
        std::string output;
        if (RunTool(Tool("gifdemo") + " " + ShellQuote(made), &output) != 0)
            ADD_FAILURE() << output;
        return made;
    }();
    return path;
}

TEST(ToolOutputs, AFolderAsTheInputIsToldNotAnAbort)
{
    const std::string dir = testsupport::TempDir();
    const std::string folder = dir + "/pictures", out = dir + "/out";
    fs::create_directory(folder);
    fs::create_directory(out);
    const std::string opened = "Cannot open file \"" + folder + "\". Is a directory";
    struct Case {
        std::string Command;
        int Status;
        std::string Said;
    };
    const Case cases[] = {
        {Tool("gifoptimize") + " " + ShellQuote(folder) + " " + ShellQuote(dir + "/x.gif"), 2,
         "gifoptimize: " + opened},
        {Tool("gifrender") + " " + ShellQuote(folder) + " " + ShellQuote(out), 2, "gifrender: " + opened},
        {Tool("gifinspect") + " " + ShellQuote(folder), 2, "gifinspect: " + opened},
        // picinspect checks its picture as animora does, and says what animora says.
        {Tool("picinspect") + " " + ShellQuote(folder) + " " + ShellQuote(dir + "/x.pam"), 1,
         "picinspect: " + folder + ": Cannot read \"" + folder + "\": it is a folder, not a picture"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(RunTool(c.Command, &output), c.Status) << c.Command << "\n" << output;
        EXPECT_EQ(output, c.Said + "\n") << c.Command;
    }
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_FALSE(fs::exists(dir + "/x.gif"));
}

TEST(ToolOutputs, AFifoIsWrittenIntoAndALinkIsFollowed)
{
    const std::string dir = testsupport::TempDir();
    std::string output;
    ASSERT_EQ(
        RunTool(Tool("gifoptimize") + " " + ShellQuote(Animation()) + " " + ShellQuote(dir + "/plain.gif"), &output), 0)
        << output;
    const Bytes optimised = testsupport::ReadFile(dir + "/plain.gif");
    {
        testsupport::FifoReader reader(dir + "/pipe.gif");
        std::string said;
        EXPECT_EQ(
            RunTool(Tool("gifoptimize") + " " + ShellQuote(Animation()) + " " + ShellQuote(dir + "/pipe.gif"), &said),
            0)
            << said;
        EXPECT_EQ(reader.Take(), optimised);
    }
    EXPECT_EQ(testsupport::KindOf(dir + "/pipe.gif"), mode_t(S_IFIFO));

    fs::create_directory(dir + "/kept");
    testsupport::WriteFile(dir + "/kept/real.gif", {'o', 'l', 'd'});
    fs::create_symlink("kept/real.gif", dir + "/link.gif");
    for (const std::string& command :
         {Tool("gifoptimize") + " " + ShellQuote(Animation()) + " " + ShellQuote(dir + "/link.gif"),
          Tool("gifdemo") + " " + ShellQuote(dir + "/link.gif")}) {
        testsupport::WriteFile(dir + "/kept/real.gif", {'o', 'l', 'd'});
        std::string said;
        EXPECT_EQ(RunTool(command, &said), 0) << command << "\n" << said;
        EXPECT_EQ(testsupport::KindOf(dir + "/link.gif"), mode_t(S_IFLNK)) << command;
        EXPECT_GT(testsupport::ReadFile(dir + "/kept/real.gif").size(), 3u) << command;
    }
}

// Every tool's output refused by its mode, also when the tests run as root (who could write it):
// the file stays as it was.
TEST(ToolOutputs, AReadOnlyOutputIsRefused)
{
    const std::string dir = testsupport::TempDir();
    const std::string frames = dir + "/frames", raw = dir + "/raw";
    fs::create_directory(frames);
    fs::create_directory(raw);
    const std::vector<std::string> readOnly = {dir + "/out.gif", frames + "/frame-0.pam", raw + "/frame-0.idx",
                                               dir + "/out.pam"};
    for (const std::string& path : readOnly) {
        testsupport::WriteFile(path, {'k', 'e', 'e', 'p'});
        ::chmod(path.c_str(), 0444);
    }
    auto refused = [](const std::string& path) { return "Cannot write \"" + path + "\": the file is read-only"; };
    struct Case {
        std::string Command;
        int Status;
        std::string Said;
    };
    const Case cases[] = {
        {Tool("gifoptimize") + " " + ShellQuote(Animation()) + " " + ShellQuote(readOnly[0]), 2,
         "gifoptimize: " + refused(readOnly[0])},
        {Tool("gifdemo") + " " + ShellQuote(readOnly[0]), 1,
         "gifdemo: cannot write " + readOnly[0] + ": " + refused(readOnly[0])},
        {Tool("gifrender") + " " + ShellQuote(Animation()) + " " + ShellQuote(frames), 2,
         "gifrender: " + refused(readOnly[1])},
        {Tool("gifinspect") + " " + ShellQuote(Animation()) + " --raw " + ShellQuote(raw), 2,
         "gifinspect: " + refused(readOnly[2])},
        {Tool("picinspect") + " " + ShellQuote(Sample("2-sunrise.bmp")) + " " + ShellQuote(readOnly[3]), 1,
         "picinspect: " + Sample("2-sunrise.bmp") + ": " + refused(readOnly[3])},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(RunForMessages(c.Command, &output), c.Status) << c.Command << "\n" << output;
        EXPECT_NE(output.find(c.Said), std::string::npos) << c.Command << "\n" << output;
    }
    for (const std::string& path : readOnly)
        EXPECT_EQ(testsupport::ReadFile(path), (Bytes{'k', 'e', 'e', 'p'})) << path;
}

// Every tool says "No space left on device" when the disk is full, not a bare write error.
TEST(ToolOutputs, AFullDiskIsNamedAsTheCause)
{
    const testsupport::SmallDisk disk(8);
    if (!disk.Why().empty())
        GTEST_SKIP() << disk.Why();
    const std::string full = disk.Path();
    const std::string commands[] = {
        Tool("gifoptimize") + " " + ShellQuote(Animation()) + " " + ShellQuote(full + "/out.gif"),
        Tool("gifdemo") + " " + ShellQuote(full + "/out.gif"),
        Tool("gifrender") + " " + ShellQuote(Animation()) + " " + ShellQuote(full),
        Tool("gifinspect") + " " + ShellQuote(Animation()) + " --raw " + ShellQuote(full),
        Tool("picinspect") + " " + ShellQuote(Sample("2-sunrise.bmp")) + " " + ShellQuote(full + "/out.pam"),
    };
    for (const std::string& command : commands) {
        std::string output;
        EXPECT_NE(RunForMessages(command, &output), 0) << command;
        EXPECT_NE(output.find("No space left on device"), std::string::npos) << command << "\n" << output;
        EXPECT_TRUE(fs::is_empty(full)) << command << ": nothing is left on the disk";
    }
}

// A device node (made in the test's own folder: a tool that replaced it would do no harm) is
// written into, and keeps being a device.
TEST(ToolOutputs, ADeviceIsWrittenInto)
{
    const std::string dir = testsupport::TempDir();
    const std::string null = dir + "/null", full = dir + "/full";
    if (const std::string why = testsupport::MakeDeviceNode(null, 'c', 1, 3); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(testsupport::MakeDeviceNode(full, 'c', 1, 7), "");
    std::string output, failure;
    EXPECT_EQ(RunTool(Tool("gifoptimize") + " " + ShellQuote(Animation()) + " " + ShellQuote(null), &output), 0)
        << output;
    EXPECT_EQ(RunTool(Tool("gifoptimize") + " " + ShellQuote(Animation()) + " " + ShellQuote(full), &failure), 2);
    EXPECT_EQ(failure, "gifoptimize: Cannot write file \"" + full + "\". No space left on device\n");
    EXPECT_EQ(testsupport::KindOf(null), mode_t(S_IFCHR));
    EXPECT_EQ(testsupport::KindOf(full), mode_t(S_IFCHR));
}

} // namespace
