// Helpers shared by the test programs: folders the build names, files, bytes, running programs,
// serving the main thread, and skipping tests whose public corpora are missing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace animora {

namespace testsupport {

// Folders given by the build.
inline std::string DataDir()
{
    return ANIMORA_TEST_DATA;
}
inline std::string CorporaDir()
{
    return ANIMORA_CORPORA;
}
inline std::string ToolsDir()
{
    return ANIMORA_TOOLS_DIR;
}
// The checkout the tests were built from.
inline std::string SourceDir()
{
    return ANIMORA_SOURCE_DIR;
}

using Bytes = std::vector<std::uint8_t>;

std::vector<std::uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The peak signal to noise ratio of two pictures of the same size and layout (RGB bytes, say),
// in dB: 99 when they are the same, 0 when their sizes differ or they are empty.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// "47 49 46": bytes as upper-case hex pairs, separated by spaces.
std::string Hex(const std::vector<std::uint8_t>& bytes);
// "0xff8408": a colour value (TColor) in hex.
std::string Hex(std::uint32_t colour);

// A fresh empty folder below the system's temporary folder, removed when the test program ends.
std::string TempDir();

// Runs a shell command and returns its exit status; stdout goes to `output` when given.
int RunCommand(const std::string& command, std::string* output = nullptr);

// `text` quoted for the shell.
std::string ShellQuote(const std::string& text);

// Runs `program` with `arguments`, each quoted for the shell, then `shellTail` as it is (such as
// "2>&1" or "2>/dev/null"); returns the exit status, stdout goes to `output` when given.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string* output = nullptr,
               const std::string& shellTail = "");

// The path of one of our command-line tools (tools/), built beside the tests.
inline std::string ToolPath(const std::string& name)
{
    return ToolsDir() + "/" + name;
}

// The Debian system python, which has Pillow (python3-pil), whatever python3 is first on PATH.
inline std::string SystemPython()
{
    return "/usr/bin/python3";
}

// Serves the main thread's synchronised calls until `done` holds; false if it still does not
// hold after a bound far beyond any test's need (which only keeps a broken build from hanging).
[[nodiscard]] bool ServeUntil(const std::function<bool()>& done);

// Why a test that reads `relative` below the public corpora cannot run, or "" when it can. The
// corpora live beside the checkout (../shared/corpora) and are not part of it.
std::string MissingCorpus(const std::string& relative);

// The names in `folder` (hidden ones too), sorted.
std::vector<std::string> FilesIn(const std::string& folder);

// What is at `path` itself, a link not followed: S_IFREG, S_IFLNK, S_IFIFO, ...; 0 for nothing.
mode_t KindOf(const std::string& path);

// Reads everything written into a FIFO, made at `path` here, on a thread of its own, as a
// program that reads it would. Take() waits until the writers have closed it and returns what
// came; when no writer ever opened it (the program under test failed first, or put something
// else in its place), it gives nothing instead of waiting for ever.
class FifoReader {
public:
    explicit FifoReader(const std::string& path);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    std::vector<std::uint8_t> Take();

private:
    std::string Path;
    std::atomic<bool> Stop{false};
    std::vector<std::uint8_t> Received;
    std::thread Reader;
};

// Whether the process `pid` has a file open in `folder` (its links in /proc/PID/fd lead there):
// a save under way has its new file open, named or not.
bool HasFileOpenIn(pid_t pid, const std::string& folder);

// A file system of `kilobytes` (tmpfs) mounted on a fresh folder, to fill up; unmounted when
// destroyed. Mounting needs root: Why() says why there is none, and is empty when there is.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    const std::string& Path() const { return Folder; }
    const std::string& Why() const { return Reason; }

private:
    std::string Folder;
    std::string Reason;
    bool Mounted = false;
};

// Makes a device node of the kind ('c' or 'b') and numbers at `path`; the reason it cannot when
// it cannot (only root may), empty when it is made.
std::string MakeDeviceNode(const std::string& path, char kind, int major, int minor);

} // namespace testsupport

// Skips the current GoogleTest test, with the reason, when the corpus folder is missing.
#define ANIMORA_REQUIRE_CORPUS(relative)                                                                               \
    do {                                                                                                               \
        if (const std::string missing = testsupport::MissingCorpus(relative); !missing.empty())                        \
            GTEST_SKIP() << missing;                                                                                   \
    } while (false)

} // namespace animora
