// TOutputFile, the one way every writer puts its result in place: the target holds the old file
// until Commit and the whole new one after, by either way of making the new file (unnamed, or
// hidden and named where the file system cannot); pipes and devices are written into; failures
// name their cause. The programs' own cases (FIFOs, links, refusals, killed saves) are tested by
// running them, in tests/app/output and tests/gif/tool_outputs_test.cpp.
#include "platform/errors.h"
#include "platform/outputfile.h"
#include "platform/streams.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace animora;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void Write(TOutputFile& output, const std::string& text)
{
    output.Stream().WriteBuffer(text.data(), std::int64_t(text.size()));
}

std::string Text(const std::string& path)
{
    const Bytes bytes = testsupport::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

bool FileSystemMakesUnnamedFiles(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int RefuseUnnamedFiles(const char*)
{
    errno = EOPNOTSUPP;
    return -1;
}

// Both ways of making the new file: without a name (O_TMPFILE, where the file system has it),
// and hidden and named, as on file systems without.
class OutputFileWays : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        Original = CreateUnnamedFile;
        if (!GetParam())
            CreateUnnamedFile = RefuseUnnamedFiles;
    }
    void TearDown() override { CreateUnnamedFile = Original; }

    int (*Original)(const char*) = nullptr;
};

TEST_P(OutputFileWays, TheTargetHoldsTheOldFileUntilCommitAndTheNewOneAfter)
{
    const std::string dir = testsupport::TempDir();
    const std::string target = dir + "/out.gif";
    testsupport::WriteFile(target, {'o', 'l', 'd'});
    ::chmod(target.c_str(), 0604);
    {
        TOutputFile output(target);
        Write(output, "new file");
        EXPECT_EQ(Text(target), "old");
        // Without a name the new file is nowhere to be seen (nor left behind by a killed
        // process), where the file system makes such files.
        if (GetParam() && FileSystemMakesUnnamedFiles(dir))
            EXPECT_EQ(testsupport::FilesIn(dir), std::vector<std::string>{"out.gif"});
        EXPECT_TRUE(output.CanSeek());
        output.Commit();
    }
    EXPECT_EQ(Text(target), "new file");
    EXPECT_EQ(ModeOf(target), mode_t(0604)) << "the new file has the old one's permissions";
    EXPECT_EQ(testsupport::FilesIn(dir), std::vector<std::string>{"out.gif"});
    TOutputFile again(target);
    EXPECT_THROW(
        {
            again.Commit();
            again.Commit();
        },
        EInvalidGraphicOperation);
}

TEST_P(OutputFileWays, AnOutputLeftWithoutCommitLeavesNothing)
{
    const std::string dir = testsupport::TempDir();
    testsupport::WriteFile(dir + "/out.gif", {'o', 'l', 'd'});
    for (const std::string name : {"out.gif", "new.gif"}) {
        TOutputFile output(dir + "/" + name);
        Write(output, "half of it");
    }
    EXPECT_EQ(testsupport::FilesIn(dir), std::vector<std::string>{"out.gif"});
    EXPECT_EQ(Text(dir + "/out.gif"), "old");
}

TEST_P(OutputFileWays, ANewFileGetsTheModeOfNewFiles)
{
    const std::string dir = testsupport::TempDir();
    const mode_t mask = ::umask(027);
    {
        TOutputFile output(dir + "/new.gif");
        Write(output, "new");
        output.Commit();
    }
    ::umask(mask);
    EXPECT_EQ(ModeOf(dir + "/new.gif"), mode_t(0640));
}

// A name that appears between the open and the commit is replaced like one that was there.
TEST_P(OutputFileWays, ANameMadeMeanwhileIsReplaced)
{
    const std::string dir = testsupport::TempDir();
    TOutputFile output(dir + "/out.gif");
    Write(output, "ours");
    testsupport::WriteFile(dir + "/out.gif", {'t', 'h', 'e', 'i', 'r', 's'});
    output.Commit();
    EXPECT_EQ(Text(dir + "/out.gif"), "ours");
    EXPECT_EQ(testsupport::FilesIn(dir), std::vector<std::string>{"out.gif"});
}

int Flushes = 0;

// The new file and then its folder reach the disk when asked for (the default); a tool that
// writes many files for inspection leaves it to the system.
TEST_P(OutputFileWays, TheNewFileAndItsFolderAreFlushedWhenAskedFor)
{
    const std::string dir = testsupport::TempDir();
    int (*const original)(int) = SyncToDisk;
    SyncToDisk = [](int fd) {
        ++Flushes;
        return ::fsync(fd);
    };
    for (const TOutputFlush flush : {TOutputFlush::ToDisk, TOutputFlush::BySystem}) {
        Flushes = 0;
        TOutputFile output(dir + "/out.gif", flush);
        Write(output, "new");
        output.Commit();
        EXPECT_EQ(Flushes, flush == TOutputFlush::ToDisk ? 2 : 0);
    }
    SyncToDisk = original;
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, OutputFileWays, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Unnamed" : "Named"; });

// A process ended by a signal while its new file still has its hidden name (the way without
// unnamed files) removes that file and ends by the signal. SIGPIPE is one: a log that goes to a
// closed pipe ends the program by it in the middle of a save.
TEST(OutputFile, ASignalEndingTheProcessRemovesTheHiddenFile)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(signal);
        const std::string dir = testsupport::TempDir();
        testsupport::WriteFile(dir + "/out.gif", {'o', 'l', 'd'});
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            CreateUnnamedFile = RefuseUnnamedFiles;
            TOutputFile output(dir + "/out.gif");
            Write(output, "half of it");
            ::raise(signal);
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(testsupport::FilesIn(dir), std::vector<std::string>{"out.gif"});
        EXPECT_EQ(Text(dir + "/out.gif"), "old");
    }
}

// A pipe reached through this process's descriptors (/dev/fd/N, as /dev/stdout leads to
// /proc/self/fd/1) is written into; it takes bytes only in order.
TEST(OutputFile, ADescriptorOfThisProcessIsWrittenInto)
{
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    {
        TOutputFile output("/dev/fd/" + std::to_string(pipe[1]));
        EXPECT_FALSE(output.CanSeek());
        Write(output, "GIF89a");
        output.Commit();
    }
    ::close(pipe[1]);
    char got[16] = {};
    EXPECT_EQ(::read(pipe[0], got, sizeof got), 6);
    EXPECT_STREQ(got, "GIF89a");
    try {
        TOutputFile output("/dev/fd/" + std::to_string(pipe[0]));
        ADD_FAILURE() << "the reading end was opened for writing";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write \"/dev/fd/" + std::to_string(pipe[0]) +
                                             "\": it stands for the descriptor " + std::to_string(pipe[0]) +
                                             ", which is not open for writing");
    }
    ::close(pipe[0]);
    EXPECT_EQ(OutputFileProblem("/proc/self/fd/" + std::to_string(pipe[0])),
              "it stands for the descriptor " + std::to_string(pipe[0]) + ", which is not open");
}

// A full disk says so, as /dev/full (writable by everyone, and written into, never replaced)
// shows anywhere.
TEST(OutputFile, AFailedWriteNamesItsCause)
{
    TOutputFile output("/dev/full");
    try {
        Write(output, "GIF89a");
        ADD_FAILURE() << "a write to a full device succeeded";
    } catch (const EWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"/dev/full\". No space left on device");
    }
}

TEST(OutputFile, AFullFileSystemLeavesTheOldFile)
{
    const testsupport::SmallDisk disk(16);
    if (!disk.Why().empty())
        GTEST_SKIP() << disk.Why();
    const std::string target = disk.Path() + "/out.gif";
    testsupport::WriteFile(target, {'o', 'l', 'd'});
    const std::string big(64 * 1024, 'x');
    try {
        TOutputFile output(target);
        Write(output, big);
        output.Commit();
        ADD_FAILURE() << "64 KB fitted on a disk of 16 KB";
    } catch (const EWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + target + "\". No space left on device");
    }
    EXPECT_EQ(testsupport::FilesIn(disk.Path()), std::vector<std::string>{"out.gif"});
    EXPECT_EQ(Text(target), "old");
}

// What cannot be written is told before anything is: by its kind, by its mode (also for root,
// who could write it), by its folder.
TEST(OutputFile, TargetsThatCannotBeWrittenAreRefused)
{
    const std::string dir = testsupport::TempDir();
    testsupport::WriteFile(dir + "/read-only.gif", {'k', 'e', 'e', 'p'});
    ::chmod((dir + "/read-only.gif").c_str(), 0444);
    fs::create_directory(dir + "/folder");
    struct Case {
        std::string Name;
        std::string Why;
    };
    const Case cases[] = {
        {dir + "/read-only.gif", "the file is read-only"},
        {dir + "/folder", "it is a folder"},
        {dir + "/missing/out.gif", "the folder \"" + dir + "/missing\" does not exist"},
        {dir + "/read-only.gif/out.gif", "the folder \"" + dir + "/read-only.gif\" does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(OutputFileProblem(c.Name), c.Why);
        try {
            TOutputFile output(c.Name);
            ADD_FAILURE() << "opened";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write \"" + c.Name + "\": " + c.Why);
        }
    }
    EXPECT_EQ(OutputFileProblem(dir + "/new.gif"), std::nullopt);
    // Another user may write only what the mode gives them (root, above, what anyone may). The
    // test's own folders are root's alone, so this takes one that everyone may look into.
    if (::geteuid() == 0) {
        std::string shared = (fs::temp_directory_path() / "animora-other-user-XXXXXX").string();
        ASSERT_NE(::mkdtemp(shared.data()), nullptr);
        ::chmod(shared.c_str(), 0755);
        testsupport::WriteFile(shared + "/root's.gif", {'k'});
        testsupport::WriteFile(shared + "/everyone's.gif", {'k'});
        ::chmod((shared + "/root's.gif").c_str(), 0644);
        ::chmod((shared + "/everyone's.gif").c_str(), 0666);
        const pid_t child = ::fork();
        if (child == 0) {
            const bool asNobody = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            const bool right =
                OutputFileProblem(shared + "/root's.gif") == "its permissions do not let this user write it" &&
                OutputFileProblem(shared + "/everyone's.gif") == "the folder \"" + shared + "\" is not writable";
            ::_exit(asNobody && right ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        fs::remove_all(shared);
    }
    EXPECT_EQ(OutputFileProblem("/dev/null"), std::nullopt);
    EXPECT_EQ(testsupport::FilesIn(dir), (std::vector<std::string>{"folder", "read-only.gif"}));
}

TEST(ReadWholeFile, ReadsFilesAndPipesAndRefusesFolders)
{
    const std::string dir = testsupport::TempDir();
    const Bytes bytes(200000, 7);
    testsupport::WriteFile(dir + "/file", bytes);
    EXPECT_EQ(ReadWholeFile(dir + "/file"), bytes);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ASSERT_EQ(::write(pipe[1], "GIF", 3), 3);
    ::close(pipe[1]);
    EXPECT_EQ(ReadWholeFile("/dev/fd/" + std::to_string(pipe[0])), (Bytes{'G', 'I', 'F'}));
    ::close(pipe[0]);
    try {
        ReadWholeFile(dir);
        ADD_FAILURE() << "a folder was read";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + dir + "\". Is a directory");
    }
}

} // namespace
