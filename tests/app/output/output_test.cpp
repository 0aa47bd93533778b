// Where the command line's GIF goes (-o): what the name points at decides how it is written
// (a FIFO, a device or standard output is written into, a symbolic link is followed and stays a
// link), a target that cannot be written is refused before any work, and a save that is killed
// or fills the disk leaves the user's files as they were. Every case runs the real program.
#include "support/testsupport.h"

#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace animora;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string Picture()
{
    return testsupport::SourceDir() + "/samples/2-sunrise.bmp";
}

// Runs the program; the shell tail redirects what it prints (both streams into `output` unless
// told otherwise).
int Animora(const std::vector<std::string>& arguments, std::string* output = nullptr,
            const std::string& shellTail = "2>&1")
{
    return testsupport::RunProgram(ANIMORA_PROGRAM, arguments, output, shellTail);
}

// What the program writes for the picture into a plain new file: what every other target must
// receive too.
Bytes Reference()
{
    static const Bytes reference = [] {
        const std::string path = testsupport::TempDir() + "/reference.gif";
        if (Animora({"-q", "-o", path, Picture()}) != 0)
            return Bytes();
        return testsupport::ReadFile(path);
    }();
    return reference;
}

std::string QuotedInShell(const std::string& path)
{
    return testsupport::ShellQuote(path);
}

// A socket bound at `path` (closed again: the name stays).
bool MakeSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Starts the program saving `frames` large frames to `output`, its standard output on
// /dev/null and its log on `log` (a descriptor), with SIGPIPE at its default and no signal
// blocked (the test program may hold some back, and a child inherits that).
pid_t StartLongSave(const std::string& output, int frames, int log)
{
    std::vector<std::string> arguments = {ANIMORA_PROGRAM, "--width", "1200", "--height", "900", "--output", output};
    for (int i = 0; i < frames; ++i)
        arguments.push_back(Picture());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(log, 2);
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

} // namespace

class OutputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!Reference().empty()); }

    void FifosAndStandardOutputAreWrittenInto()
    {
        // A FIFO keeps being a FIFO, and its reader gets the GIF.
        const std::string dir = testsupport::TempDir();
        const std::string fifo = dir + "/pipe.gif";
        {
            testsupport::FifoReader reader(fifo);
            std::string log;
            QCOMPARE(Animora({"-q", "-o", fifo, Picture()}, &log), 0);
            QVERIFY2(reader.Take() == Reference(), log.c_str());
        }
        QCOMPARE(testsupport::KindOf(fifo), mode_t(S_IFIFO));

        // A name that leads to standard output (/dev/stdout, here through a link of the test's
        // own) writes the GIF there, into a file or a pipe, and the summary goes to the log.
        const std::string link = dir + "/standard-output";
        fs::create_symlink("/dev/stdout", link);
        const std::string file = dir + "/redirected.gif", piped = dir + "/piped.gif", log = dir + "/log";
        QCOMPARE(Animora({"-o", link, Picture()}, nullptr, "> " + QuotedInShell(file) + " 2> " + QuotedInShell(log)),
                 0);
        QVERIFY(testsupport::ReadFile(file) == Reference());
        const Bytes logged = testsupport::ReadFile(log);
        QVERIFY2(std::string(logged.begin(), logged.end()).find("Wrote ") != std::string::npos,
                 "the summary is on the log");
        QCOMPARE(Animora({"-q", "-o", link, Picture()}, nullptr, "2>/dev/null | cat > " + QuotedInShell(piped)), 0);
        QVERIFY(testsupport::ReadFile(piped) == Reference());
        QCOMPARE(testsupport::KindOf(link), mode_t(S_IFLNK));

        // The system's /dev/null is written into by a user who may not write /dev (and was told
        // so). Root runs the program as nobody for this: a program that replaced the device
        // would otherwise replace the system's.
        std::string asUser;
        if (::geteuid() == 0) {
            if (::access("/usr/bin/setpriv", X_OK) != 0)
                QSKIP("/usr/bin/setpriv is missing: root cannot run the program as another user");
            asUser = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
        }
        std::string said;
        QCOMPARE(testsupport::RunCommand(asUser + QuotedInShell(ANIMORA_PROGRAM) + " -q -o /dev/null " +
                                             QuotedInShell(Picture()) + " 2>&1",
                                         &said),
                 0);
        QCOMPARE(said, std::string());
        QCOMPARE(testsupport::KindOf("/dev/null"), mode_t(S_IFCHR));
    }

    void DeviceNodesAreWrittenIntoOrRefused()
    {
        // Nodes made in the test's own folder, never the system's: a program that replaced them
        // would do no harm.
        const std::string dir = testsupport::TempDir();
        const std::string null = dir + "/null", full = dir + "/full", block = dir + "/block";
        if (const std::string why = testsupport::MakeDeviceNode(null, 'c', 1, 3); !why.empty())
            QSKIP(why.c_str());
        QVERIFY(testsupport::MakeDeviceNode(full, 'c', 1, 7).empty());
        QVERIFY(testsupport::MakeDeviceNode(block, 'b', 7, 0).empty());
        struct Case {
            std::string Target;
            int Status;
            std::string Said;
            mode_t Kind;
        };
        const Case cases[] = {
            {null, 0, "", S_IFCHR},
            {full, 1, "animora: Cannot write file \"" + full + "\". No space left on device", S_IFCHR},
            {block, 2, "animora: Cannot save \"" + block + "\": it is a block device", S_IFBLK},
        };
        for (const Case& c : cases) {
            std::string log;
            QCOMPARE(Animora({"-q", "-o", c.Target, Picture()}, &log), c.Status);
            QVERIFY2(log.find(c.Said) != std::string::npos, (c.Target + ": " + log).c_str());
            QCOMPARE(testsupport::KindOf(c.Target), c.Kind);
        }
        QCOMPARE(testsupport::FilesIn(dir), (std::vector<std::string>{"block", "full", "null"}));
    }

    void SymbolicLinksAreFollowedAndStayLinks()
    {
        // The file a link names is replaced (keeping its mode), or made when it is not there yet;
        // the link itself, and every link of a chain, stays as it was.
        const std::string dir = testsupport::TempDir();
        fs::create_directory(dir + "/kept");
        testsupport::WriteFile(dir + "/kept/real.gif", {'o', 'l', 'd'});
        ::chmod((dir + "/kept/real.gif").c_str(), 0640);
        fs::create_symlink("kept/real.gif", dir + "/relative.gif");
        fs::create_symlink(dir + "/relative.gif", dir + "/chain.gif");
        fs::create_symlink("kept/new.gif", dir + "/dangling.gif");
        struct Case {
            std::string Link;
            std::string Names; // the file the GIF must reach
        };
        const Case cases[] = {
            {"relative.gif", "kept/real.gif"},
            {"chain.gif", "kept/real.gif"},
            {"dangling.gif", "kept/new.gif"},
        };
        for (const Case& c : cases) {
            const std::string link = dir + "/" + c.Link;
            const fs::path before = fs::read_symlink(link);
            testsupport::WriteFile(dir + "/kept/real.gif", {'o', 'l', 'd'});
            std::string log;
            QCOMPARE(Animora({"-q", "-o", link, Picture()}, &log), 0);
            QCOMPARE(testsupport::KindOf(link), mode_t(S_IFLNK));
            QCOMPARE(fs::read_symlink(link), before);
            QVERIFY2(testsupport::ReadFile(dir + "/" + c.Names) == Reference(), c.Link.c_str());
        }
        struct stat info {};
        QCOMPARE(::stat((dir + "/kept/real.gif").c_str(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        QCOMPARE(testsupport::FilesIn(dir + "/kept"), (std::vector<std::string>{"new.gif", "real.gif"}));
    }

    void TargetsThatCannotBeWrittenAreRefusedBeforeAnyWork()
    {
        // The input is no picture at all: a target checked only after the pictures would end
        // with the picture's failure (status 1) instead of the target's (status 2). A file made
        // read-only is refused by its mode, also when the tests run as root, who could write it.
        const std::string dir = testsupport::TempDir();
        const std::string junk = dir + "/junk.bmp";
        testsupport::WriteFile(junk, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
        testsupport::WriteFile(dir + "/read-only.gif", {'k', 'e', 'e', 'p'});
        ::chmod((dir + "/read-only.gif").c_str(), 0444);
        fs::create_symlink("read-only.gif", dir + "/to-read-only.gif");
        fs::create_directory(dir + "/folder.gif");
        QVERIFY(MakeSocket(dir + "/socket.gif"));
        fs::create_symlink("loop-b.gif", dir + "/loop-a.gif");
        fs::create_symlink("loop-a.gif", dir + "/loop-b.gif");
        struct Case {
            std::string Target;
            std::string Why;
        };
        const Case cases[] = {
            {"read-only.gif", "the file is read-only"},
            {"to-read-only.gif", "the file is read-only"},
            {"folder.gif", "it is a folder"},
            {"socket.gif", "it is a socket"},
            {"loop-a.gif", "its symbolic links go round in a circle"},
            {"missing/out.gif", "the folder \"" + dir + "/missing\" does not exist"},
        };
        for (const Case& c : cases) {
            const std::string target = dir + "/" + c.Target;
            std::string log;
            QCOMPARE(Animora({"-q", "-o", target, junk}, &log), 2);
            QCOMPARE(log, "animora: Cannot save \"" + target + "\": " + c.Why + "\n");
        }
        QVERIFY(testsupport::ReadFile(dir + "/read-only.gif") == (Bytes{'k', 'e', 'e', 'p'}));
        QCOMPARE(testsupport::KindOf(dir + "/socket.gif"), mode_t(S_IFSOCK));
        QCOMPARE(testsupport::FilesIn(dir),
                 (std::vector<std::string>{"folder.gif", "junk.bmp", "loop-a.gif", "loop-b.gif", "read-only.gif",
                                           "socket.gif", "to-read-only.gif"}));
    }

    void KilledSavesLeaveNothingBehind()
    {
        // The program is killed while it has its new file open: outright (SIGKILL, which no
        // handler sees), or by SIGPIPE when its log goes to a pipe whose reader left
        // (`animora ... 2>&1 | head -1`). The old file stays as it was and nothing is added, not
        // even a hidden file. A run that ends before its file is seen open is started again with
        // more frames.
        for (const int signal : {SIGKILL, SIGPIPE}) {
            const std::string dir = testsupport::TempDir();
            const std::string out = dir + "/out.gif";
            bool killed = false;
            int status = 0;
            for (int frames = 2; frames <= 64 && !killed; frames *= 2) {
                testsupport::WriteFile(out, {'o', 'l', 'd'});
                int log[2];
                QCOMPARE(::pipe2(log, O_CLOEXEC), 0); // the child keeps only its end
                const pid_t child = StartLongSave(out, frames, log[1]);
                ::close(log[1]);
                QVERIFY(child > 0);
                for (;;) {
                    if (::waitpid(child, &status, WNOHANG) == child)
                        break;
                    if (testsupport::HasFileOpenIn(child, dir)) {
                        ::kill(child, SIGSTOP);
                        // Still open, and the old file still in place, while the program stands
                        // still: the save is under way.
                        if (testsupport::HasFileOpenIn(child, dir) && testsupport::ReadFile(out).size() == 3) {
                            killed = true;
                            if (signal == SIGKILL)
                                ::kill(child, SIGKILL);
                            ::close(std::exchange(log[0], -1)); // the next line it logs raises SIGPIPE
                        }
                        ::kill(child, SIGCONT);
                        ::waitpid(child, &status, 0);
                        break;
                    }
                    ::usleep(200);
                }
                if (log[0] >= 0)
                    ::close(log[0]);
            }
            QVERIFY2(killed, "the save never stood long enough to be killed");
            QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == signal,
                     qPrintable(QString::number(status) + " for " + QString::number(signal)));
            QCOMPARE(testsupport::FilesIn(dir), std::vector<std::string>{"out.gif"});
            QVERIFY(testsupport::ReadFile(out) == (Bytes{'o', 'l', 'd'}));
        }
    }

    void AFullDiskNamesTheCause()
    {
        // Standard output on a full device (/dev/full, there for everyone).
        std::string said;
        QCOMPARE(Animora({"-q", "-o", "-", Picture()}, &said, "2>&1 >/dev/full"), 1);
        QCOMPARE(said, std::string("animora: cannot write to standard output: No space left on device\n"));

        // A file on a full disk: the old one stays, and nothing else is left there.
        const testsupport::SmallDisk disk(64);
        if (!disk.Why().empty())
            QSKIP(disk.Why().c_str());
        const std::string out = disk.Path() + "/out.gif";
        testsupport::WriteFile(out, {'o', 'l', 'd'});
        std::string log;
        QCOMPARE(Animora({"-q", "--width", "1200", "--height", "900", "-o", out, Picture(), Picture()}, &log), 1);
        QCOMPARE(log, "animora: Cannot write file \"" + out + "\". No space left on device\n");
        QCOMPARE(testsupport::FilesIn(disk.Path()), std::vector<std::string>{"out.gif"});
        QVERIFY(testsupport::ReadFile(out) == (Bytes{'o', 'l', 'd'}));
    }
};

QTEST_GUILESS_MAIN(OutputTest)
#include "output_test.moc"
