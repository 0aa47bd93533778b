// Writing a result to the name the user gave it, so that nothing the user owns is lost: the one
// way every writer in Animora (the program's save, the tools, SaveToFile) puts a file in place.
//
// What the name points at decides how it is written:
// - Nothing yet, or a regular file: the data goes to a new file in the same folder, which takes
//   the name only when Commit is called, so the name holds the old file or the complete new one
//   and never anything between. A symbolic link is followed and the file it names is replaced;
//   the link stays a link. The new file gets the old one's permissions (and, where allowed, its
//   owner), or those a newly created file gets.
// - A FIFO, a character device (/dev/null, a terminal), or a descriptor of this process
//   (/dev/stdout, /dev/fd/N, /proc/self/fd/N): written into directly, as it is; nothing is
//   created, renamed or truncated.
// - A folder, a block device or a socket, or a file whose mode does not let this user write it:
//   refused before anything is written. The mode decides also for root, who could write it
//   anyway: a file someone made read-only is not replaced by accident.
//
// On Linux the new file is made without a name (O_TMPFILE), so that a process killed while
// writing it, by any signal including SIGKILL, leaves nothing behind. Commit then names it: a
// target that does not exist yet gets the file by a link, which never replaces anything; an
// existing one by a link to a hidden unique name beside it and a rename of that over the target
// (a link cannot replace a name, and a rename is the only atomic replacement). Only that instant
// between the two leaves a hidden name behind if the process is killed outright. Where the file
// system cannot make unnamed files, the new file is a hidden named one (".NAME.XXXXXX") from the
// start, removed on failure and when the process ends by SIGTERM, SIGINT, SIGHUP or SIGPIPE.
#pragma once

#include "platform/streams.h"

#include <memory>
#include <optional>
#include <string>

namespace animora {

// Why `fileName` cannot be written as an output, as the end of a sentence ("it is a folder",
// "the folder \"out\" does not exist", "the file is read-only"); nothing when it can be. Checks
// what the name points at and looks at nothing else, so it can run before any work starts.
std::optional<std::string> OutputFileProblem(const std::string& fileName);

// Whether `fileName` stands for this process's standard output, so that what the program would
// print there goes elsewhere instead of into the file.
bool IsStandardOutput(const std::string& fileName);

struct TOutputTarget;
class TRemovalOnSignal;

// Whether Commit waits until the new file and its name are on the disk (fsync), so that a power
// loss right after leaves the old file or the new one, never an empty one. A tool that writes
// hundreds of files for inspection (gifrender's frames) leaves that to the system: a flush costs
// a few milliseconds each.
enum class TOutputFlush { ToDisk, BySystem };

// An output being written: open it, write into Stream(), then Commit(). Destroyed without a
// commit (a failure, a cancelled save), it leaves the target exactly as it was and nothing else
// behind; what went into a pipe or a device has gone, of course.
class TOutputFile {
public:
    // Fails with EFCreateError: "Cannot write \"NAME\": REASON" for a target OutputFileProblem
    // refuses, "Cannot create file \"NAME\". CAUSE" when the new file cannot be made; with
    // EFOpenError ("Cannot open file \"NAME\". CAUSE") when a pipe or device cannot be opened.
    // Opening a FIFO waits for its reader.
    explicit TOutputFile(const std::string& fileName, TOutputFlush flush = TOutputFlush::ToDisk);
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Where the data goes. A failed write names its cause ("Cannot write file \"NAME\". No space
    // left on device").
    TStream& Stream();
    // Whether the stream can go back over what it wrote. Pipes, devices and descriptors open for
    // appending take bytes only in order; a writer that patches its start writes to memory first.
    bool CanSeek() const;
    // Puts the new file in place: its data reaches the disk, then the name points at it, then
    // the folder holding the name reaches the disk too (without the flushes for BySystem). Fails with EWriteError or
    // EFCreateError with the cause, leaving the target as it was.
    void Commit();

    const std::string& FileName() const { return Name; }

private:
    void OpenDirect();
    void OpenReplacement();
    void TakeTargetsPermissions();
    void NameTheNewFile();
    void LinkOverTarget();

    std::string Name;
    std::unique_ptr<TOutputTarget> Target;
    TOutputFlush Flush;
    std::unique_ptr<TFileStream> Output;
    std::string Temporary; // the hidden name of the new file, while it has one
    std::unique_ptr<TRemovalOnSignal> Removal;
    bool Direct = false; // written into as it is
    bool Seekable = false;
    bool Unnamed = false; // the new file has no name yet (O_TMPFILE)
    bool Committed = false;
};

// Flushes an open file or folder to the disk (fsync); Commit calls it for the new file before it
// takes the name and for its folder after. Tests put their own in to watch the calls.
extern int (*SyncToDisk)(int fd);

// Makes a file without a name in `folder` for reading and writing (O_TMPFILE), or returns -1
// where the file system cannot. Tests put their own in to take the named way.
extern int (*CreateUnnamedFile)(const char* folder);

} // namespace animora
