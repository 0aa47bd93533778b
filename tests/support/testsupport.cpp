/*
 * Implements the shared test helpers on top of POSIX and the standard library. Commands go through
 * one path: RunProgram quotes its words and passes the line to RunCommand, which runs it in a
 * shell and collects the output. Folders come from TempDir, whose single root is removed at
 * program exit together with all that was put below it. Helpers that need root report a reason as
 * text, so that a test can skip instead of failing.
 */
#include "support/testsupport.h"

#include "platform/thread.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace animora {

namespace testsupport {

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

namespace {
struct TempRoot {
    std::filesystem::path Path;
    TempRoot()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "animora-test-XXXXXX").string();
        // mkdtemp replaces the X's inside `pattern` itself, so the folder's real name is read back
        // from there.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        Path = pattern;
    }
    ~TempRoot()
    {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
};
} // namespace

std::string TempDir()
{
    // Built on the first call, so a program that never asks for a folder makes none. Later calls
    // add numbered folders: root/1, root/2 and so on.
    static TempRoot root;
    static int counter = 0;
    auto dir = root.Path / std::to_string(++counter);
    std::filesystem::create_directories(dir);
    return dir.string();
}

int RunCommand(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    std::size_t n;
    // The pipe is read to its end even without `output`, or a command that prints much would block
    // or be stopped by a closed pipe. Text is appended to what `output` already holds.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output)
            output->append(buffer, n);
    int status = ::pclose(pipe);
    // A shell ended by a signal has no exit status and gives -1, as a failed popen does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Hex(std::uint32_t colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", unsigned(colour));
    return text;
}

std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string* output,
               const std::string& shellTail)
{
    std::string command = ShellQuote(program);
    for (const std::string& argument : arguments)
        command += " " + ShellQuote(argument);
    if (!shellTail.empty())
        command += " " + shellTail;
    return RunCommand(command, output);
}

bool ServeUntil(const std::function<bool()>& done)
{
    // Sleeps only in rounds where CheckSynchronize returns false. `done` is called once more after
    // the loop, so it has to give the same answer when asked again.
    for (int i = 0; i < 200000 && !done(); ++i)
        if (!CheckSynchronize())
            Sleep(1);
    return done();
}

std::string MissingCorpus(const std::string& relative)
{
    const std::string path = CorporaDir() + "/" + relative;
    if (std::filesystem::exists(path))
        return "";
    return "the public corpus " + path +
           " is missing: the corpora live beside the checkout in ../shared/corpora and are not part of it";
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order; callers rely on this one to take numbered frames in
    // sequence.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t KindOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

FifoReader::FifoReader(const std::string& path) : Path(path)
{
    if (::mkfifo(path.c_str(), 0644) != 0)
        throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
    // Opened without waiting for a writer. Linux reports a FIFO readable (or hung up) only once a
    // writer has come, so until then the thread only looks whether it is to stop.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    // Started last, when Stop and Received are already constructed, since the thread uses both at
    // once.
    Reader = std::thread([this, fd] {
        bool writerCame = false;
        char buffer[65536];
        for (;;) {
            pollfd watch{fd, POLLIN, 0};
            // The 50 ms limit is what lets the thread notice Stop while no writer has come.
            const int ready = ::poll(&watch, 1, 50);
            if (ready == 0) {
                // Once data has come, Stop no longer ends the loop: reading goes on to the end of
                // the file, so Take() loses nothing.
                if (Stop && !writerCame)
                    break;
                continue;
            }
            if (ready < 0 && errno == EINTR)
                continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Zero means that the last writer has closed, also when it wrote nothing.
            if (n <= 0)
                break;
            writerCame = true;
            Received.insert(Received.end(), buffer, buffer + n);
        }
        ::close(fd);
    });
}

FifoReader::~FifoReader()
{
    // After Take() the thread is no longer joinable, and joining it twice would throw.
    if (Reader.joinable())
        Take();
}

// To be called once. The join puts the thread's writes to Received before the copy, so no lock is
// needed.
std::vector<std::uint8_t> FifoReader::Take()
{
    Stop = true;
    Reader.join();
    return Received;
}

bool HasFileOpenIn(pid_t pid, const std::string& folder)
{
    std::error_code error;
    // The links in /proc hold resolved paths, so the folder is resolved too. The final slash keeps
    // /tmp/a from matching /tmp/ab.
    const std::string prefix = std::filesystem::canonical(folder, error).string() + "/";
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        // A descriptor may close between the listing and this read; that entry is passed over and
        // the search goes on.
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        if (!unreadable && target.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

SmallDisk::SmallDisk(int kilobytes) : Folder(TempDir())
{
    if (::geteuid() != 0) {
        Reason = "mounting a small file system to fill needs root";
        return;
    }
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    if (::mount("tmpfs", Folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        Reason = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
        return;
    }
    Mounted = true;
}

SmallDisk::~SmallDisk()
{
    // Detaching works even while a file on the disk is still open, where a plain unmount would
    // fail as busy.
    if (Mounted)
        ::umount2(Folder.c_str(), MNT_DETACH);
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    // Equal pictures would divide by zero, hence the fixed 99. A difference of 1 in every byte
    // gives an mse of 1 and about 48.1 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::string MakeDeviceNode(const std::string& path, char kind, int major, int minor)
{
    // Any kind other than 'b' makes a character device. The process's umask still applies to the
    // 0666.
    const mode_t type = kind == 'b' ? S_IFBLK : S_IFCHR;
    if (::mknod(path.c_str(), type | 0666, makedev(unsigned(major), unsigned(minor))) == 0)
        return "";
    return std::string("cannot make a device node (only root may): ") + std::strerror(errno);
}

} // namespace testsupport

} // namespace animora
