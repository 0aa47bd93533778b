#include "platform/outputfile.h"

#include "platform/errors.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits.h>
#include <pthread.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace animora {

namespace {

int CreateUnnamedFileHere(const char* folder)
{
#ifdef O_TMPFILE
    // The mode is that of a newly created file (the umask applies); a file that replaces another
    // gets the other's mode before it takes the name.
    return ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

} // namespace

int (*SyncToDisk)(int fd) = ::fsync;
int (*CreateUnnamedFile)(const char* folder) = CreateUnnamedFileHere;

// ---- Removing the hidden file when a signal ends the process ----

namespace {

// A process ended by SIGTERM, SIGINT, SIGHUP or SIGPIPE while a hidden named file exists removes
// it and then ends as the signal would have, so the caller sees the usual status (128 + the
// signal in a shell). SIGPIPE is among them because a program whose log goes to a pipe that was
// closed (`animora ... 2>&1 | head -1`) ends by it in the middle of writing. Only signals whose
// disposition is the default are taken: a program started with the hangup ignored keeps ignoring
// it, and a handler someone else installed stays in charge. One file at a time is looked after.
constexpr int CleanupSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
char TemporaryToRemove[PATH_MAX];
volatile std::sig_atomic_t HaveTemporary = 0;

void RemoveTemporaryAndEnd(int signal)
{
    if (HaveTemporary != 0)
        ::unlink(TemporaryToRemove);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The signals held back in this thread while a hidden name is made and handed to the handlers,
// or taken away again by a rename, so that no signal falls between the two.
class TSignalsHeld {
public:
    TSignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : CleanupSignals)
            sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &Previous);
    }
    ~TSignalsHeld() { pthread_sigmask(SIG_SETMASK, &Previous, nullptr); }
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;

private:
    sigset_t Previous;
};

} // namespace

// Arms the handlers for one hidden file while it exists.
class TRemovalOnSignal {
public:
    explicit TRemovalOnSignal(const std::string& path)
    {
        if (HaveTemporary != 0 || path.size() >= sizeof TemporaryToRemove)
            return;
        std::memcpy(TemporaryToRemove, path.c_str(), path.size() + 1);
        HaveTemporary = 1;
        Owner = true;
        for (std::size_t i = 0; i < std::size(CleanupSignals); ++i) {
            struct sigaction action {};
            action.sa_handler = RemoveTemporaryAndEnd;
            sigemptyset(&action.sa_mask);
            Installed[i] = ::sigaction(CleanupSignals[i], nullptr, &Previous[i]) == 0 &&
                           Previous[i].sa_handler == SIG_DFL && (Previous[i].sa_flags & SA_SIGINFO) == 0 &&
                           ::sigaction(CleanupSignals[i], &action, nullptr) == 0;
        }
    }
    ~TRemovalOnSignal()
    {
        if (!Owner)
            return;
        HaveTemporary = 0;
        for (std::size_t i = 0; i < std::size(CleanupSignals); ++i)
            if (Installed[i])
                ::sigaction(CleanupSignals[i], &Previous[i], nullptr);
    }
    TRemovalOnSignal(const TRemovalOnSignal&) = delete;
    TRemovalOnSignal& operator=(const TRemovalOnSignal&) = delete;

private:
    bool Owner = false;
    struct sigaction Previous[std::size(CleanupSignals)]{};
    bool Installed[std::size(CleanupSignals)] = {};
};

// ---- What a name points at ----

struct TOutputTarget {
    std::string File;                   // the name with every symbolic link followed
    std::string Folder;                 // the folder holding File ("." for a bare name)
    std::string Leaf;                   // File's last part
    int Descriptor = -1;                // the descriptor of this process the name stands for
    bool Exists = false;                // something that is not a link is at File
    struct stat Info {};                // what it is, when it exists
    std::optional<std::string> Problem; // why the name leads nowhere
};

namespace {

// A chain longer than the system itself follows (its limit is 40) goes round in a circle.
constexpr int MaxLinksFollowed = 40;

std::string Cause(int error)
{
    return std::strerror(error);
}

// The descriptor that `leaf` in `folder` stands for when the folder is this process's own
// descriptor folder (/proc/self/fd, which /dev/fd and /dev/stdout lead to).
std::optional<int> OwnDescriptor(const std::string& folder, const std::string& leaf)
{
    if (leaf.empty() || leaf.size() > 9 ||
        !std::all_of(leaf.begin(), leaf.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr)
        return std::nullopt;
    const std::string canonical(real);
    std::free(real);
    const std::string own = "/proc/" + std::to_string(::getpid());
    const bool ofThisProcess =
        canonical == own + "/fd" || (canonical.starts_with(own + "/task/") && canonical.ends_with("/fd"));
    if (!ofThisProcess)
        return std::nullopt;
    return std::stoi(leaf);
}

// Follows `name` link by link to what it finally names.
TOutputTarget Resolve(const std::string& name)
{
    TOutputTarget target;
    std::string path = name;
    for (int links = 0;; ++links) {
        const std::filesystem::path spelled(path);
        target.File = path;
        target.Folder = spelled.has_parent_path() ? spelled.parent_path().string() : std::string(".");
        target.Leaf = spelled.filename().string();
        if (const std::optional<int> descriptor = OwnDescriptor(target.Folder, target.Leaf)) {
            target.Descriptor = *descriptor;
            return target;
        }
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return target; // nothing there yet; the folder is looked at later
        if (!S_ISLNK(info.st_mode)) {
            target.Exists = true;
            target.Info = info;
            return target;
        }
        std::error_code error;
        const std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error) {
            target.Problem = "its symbolic link cannot be read (" + error.message() + ")";
            return target;
        }
        if (links == MaxLinksFollowed) {
            target.Problem = "its symbolic links go round in a circle";
            return target;
        }
        path = link.is_absolute() ? link.string() : (std::filesystem::path(target.Folder) / link).string();
    }
}

bool InGroup(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::size_t(std::max(count, 0)));
    const int got = ::getgroups(int(groups.size()), groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// Whether the mode lets this user write the file. Root may write anything, so for root the mode
// only says whether anyone was meant to: a file without any write permission is read-only for
// root too.
bool ModeLetsUsWrite(const struct stat& info)
{
    const uid_t user = ::geteuid();
    if (user == 0)
        return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (info.st_uid == user)
        return (info.st_mode & S_IWUSR) != 0;
    if (InGroup(info.st_gid))
        return (info.st_mode & S_IWGRP) != 0;
    return (info.st_mode & S_IWOTH) != 0;
}

std::optional<std::string> DescriptorProblem(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    const std::string which = "it stands for the descriptor " + std::to_string(descriptor);
    if (flags < 0)
        return which + ", which is not open";
    if ((flags & O_ACCMODE) == O_RDONLY)
        return which + ", which is not open for writing";
    return std::nullopt;
}

std::optional<std::string> KindProblem(const struct stat& info)
{
    if (S_ISDIR(info.st_mode))
        return "it is a folder";
    if (S_ISBLK(info.st_mode))
        return "it is a block device";
    if (S_ISSOCK(info.st_mode))
        return "it is a socket";
    if (!ModeLetsUsWrite(info))
        return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? "the file is read-only"
                                                                   : "its permissions do not let this user write it";
    return std::nullopt;
}

// The new file is made in the folder and takes the name there, so the folder must let us.
std::optional<std::string> FolderProblem(const TOutputTarget& target)
{
    struct stat info {};
    if (::stat(target.Folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "the folder \"" + target.Folder + "\" does not exist";
    if (::access(target.Folder.c_str(), W_OK | X_OK) != 0)
        return "the folder \"" + target.Folder + "\" is not writable";
    return std::nullopt;
}

// Written into as it is, rather than replaced.
bool WrittenDirectly(const TOutputTarget& target)
{
    return target.Descriptor >= 0 || (target.Exists && !S_ISREG(target.Info.st_mode));
}

std::optional<std::string> Refusal(const TOutputTarget& target)
{
    if (target.Problem)
        return target.Problem;
    if (target.Descriptor >= 0)
        return DescriptorProblem(target.Descriptor);
    if (target.Exists) {
        if (std::optional<std::string> problem = KindProblem(target.Info))
            return problem;
        if (WrittenDirectly(target))
            return std::nullopt;
    }
    return FolderProblem(target);
}

// The mode a newly created file gets: 0666 less the umask, read where the system shows it
// without changing it (another thread may be creating files meanwhile).
mode_t NewFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Umask:"))
            return 0666 & ~mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string HiddenName(const TOutputTarget& target, const std::string& suffix)
{
    return (std::filesystem::path(target.Folder) / ("." + target.Leaf + "." + suffix)).string();
}

std::string RandomSuffix()
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string suffix(6, 'X');
    for (char& c : suffix)
        c = Letters[random() % (sizeof Letters - 1)];
    return suffix;
}

// Gives the unnamed file behind `fd` the name `path`; fails (errno set) where the name exists.
// The link through /proc needs no privilege; AT_EMPTY_PATH is for a system without /proc.
bool LinkUnnamed(int fd, const std::string& path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

void SyncFolder(const std::string& folder)
{
    // The new file is in place by now, so a folder that cannot be flushed (some file systems
    // refuse fsync on folders) is no reason to report a failure.
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        SyncToDisk(handle);
        ::close(handle);
    }
}

} // namespace

std::optional<std::string> OutputFileProblem(const std::string& fileName)
{
    return Refusal(Resolve(fileName));
}

bool IsStandardOutput(const std::string& fileName)
{
    const TOutputTarget target = Resolve(fileName);
    struct stat written {
    }, standard{};
    if (::fstat(STDOUT_FILENO, &standard) != 0)
        return false;
    if (target.Descriptor >= 0) {
        if (::fstat(target.Descriptor, &written) != 0)
            return false;
    } else if (target.Exists) {
        written = target.Info;
    } else {
        return false;
    }
    return written.st_dev == standard.st_dev && written.st_ino == standard.st_ino;
}

// ---- The output file ----

TOutputFile::TOutputFile(const std::string& fileName, TOutputFlush flush)
    : Name(fileName), Target(std::make_unique<TOutputTarget>(Resolve(fileName))), Flush(flush)
{
    if (const std::optional<std::string> problem = Refusal(*Target))
        throw EFCreateError("Cannot write \"" + Name + "\": " + *problem);
    if (WrittenDirectly(*Target))
        OpenDirect();
    else
        OpenReplacement();
}

TOutputFile::~TOutputFile()
{
    Output.reset();
    if (!Temporary.empty())
        ::unlink(Temporary.c_str());
    Removal.reset();
}

void TOutputFile::OpenDirect()
{
    Direct = true;
    const int fd = Target->Descriptor >= 0 ? ::fcntl(Target->Descriptor, F_DUPFD_CLOEXEC, 3)
                                           : ::open(Target->File.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw EFOpenError("Cannot open file \"" + Name + "\". " + Cause(errno));
    Output = std::make_unique<TFileStream>(fd, Name);
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || flags < 0)
        throw EFOpenError("Cannot open file \"" + Name + "\". " + Cause(errno));
    // What was opened by name must still be what was checked: a regular file put there
    // meanwhile would be written over in place, which is what replacing avoids.
    if (Target->Descriptor < 0 && !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode))
        throw EFOpenError("Cannot open file \"" + Name + "\". It changed while it was being opened");
    Seekable = S_ISREG(info.st_mode) && (flags & O_APPEND) == 0;
}

void TOutputFile::OpenReplacement()
{
    Seekable = true;
    // Without /proc the unnamed file could not be given a name by an unprivileged process.
    int fd = ::access("/proc/self/fd", X_OK) == 0 ? CreateUnnamedFile(Target->Folder.c_str()) : -1;
    if (fd >= 0) {
        Unnamed = true;
    } else {
        TSignalsHeld held;
        std::string pattern = HiddenName(*Target, "XXXXXX");
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            throw EFCreateError("Cannot create file \"" + Name + "\". " + Cause(errno));
        Temporary = pattern;
        Removal = std::make_unique<TRemovalOnSignal>(Temporary);
    }
    Output = std::make_unique<TFileStream>(fd, Name);
}

TStream& TOutputFile::Stream()
{
    return *Output;
}

bool TOutputFile::CanSeek() const
{
    return Seekable;
}

void TOutputFile::Commit()
{
    if (Committed || !Output)
        throw EInvalidGraphicOperation("The output \"" + Name + "\" was already committed");
    if (Direct) {
        Output.reset();
        Committed = true;
        return;
    }
    const int fd = Output->Descriptor();
    TakeTargetsPermissions();
    // The data and the new file's size reach the disk before the name points at them.
    if (Flush == TOutputFlush::ToDisk && SyncToDisk(fd) != 0)
        throw EWriteError("Cannot write file \"" + Name + "\". " + Cause(errno));
    NameTheNewFile();
    Output.reset();
    Committed = true;
    // And the name itself.
    if (Flush == TOutputFlush::ToDisk)
        SyncFolder(Target->Folder);
}

void TOutputFile::TakeTargetsPermissions()
{
    const int fd = Output->Descriptor();
    if (Target->Exists) {
        // The owner can only be kept by root (or the group by its member); elsewhere the new
        // file is the user's own, as any new file of theirs. The mode comes after, because a
        // change of owner clears the set-user bits.
        if (Target->Info.st_uid != ::geteuid() || Target->Info.st_gid != ::getegid())
            (void)::fchown(fd, Target->Info.st_uid, Target->Info.st_gid);
        ::fchmod(fd, Target->Info.st_mode & 07777);
    } else if (!Unnamed) {
        // A hidden named file is made readable by its owner alone while it is written.
        ::fchmod(fd, NewFileMode());
    }
}

void TOutputFile::NameTheNewFile()
{
    const int fd = Output->Descriptor();
    if (!Unnamed) {
        TSignalsHeld held;
        if (std::rename(Temporary.c_str(), Target->File.c_str()) != 0)
            throw EFCreateError("Cannot create file \"" + Name + "\". " + Cause(errno));
        Temporary.clear();
        Removal.reset();
        return;
    }
    // A link never replaces a name, so a new target gets the file at once; one that appeared
    // meanwhile is replaced as an existing one is.
    if (!Target->Exists) {
        if (LinkUnnamed(fd, Target->File)) {
            Unnamed = false;
            return;
        }
        if (errno != EEXIST)
            throw EFCreateError("Cannot create file \"" + Name + "\". " + Cause(errno));
    }
    LinkOverTarget();
}

void TOutputFile::LinkOverTarget()
{
    const int fd = Output->Descriptor();
    TSignalsHeld held;
    for (int attempt = 0;; ++attempt) {
        const std::string hidden = HiddenName(*Target, RandomSuffix());
        if (LinkUnnamed(fd, hidden)) {
            Temporary = hidden;
            Removal = std::make_unique<TRemovalOnSignal>(Temporary);
            break;
        }
        if (errno != EEXIST || attempt == 100)
            throw EFCreateError("Cannot create file \"" + Name + "\". " + Cause(errno));
    }
    Unnamed = false;
    if (std::rename(Temporary.c_str(), Target->File.c_str()) != 0)
        throw EFCreateError("Cannot create file \"" + Name + "\". " + Cause(errno));
    Temporary.clear();
    Removal.reset();
}

} // namespace animora
