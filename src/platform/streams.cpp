/*
 * Gives memory buffers and POSIX file descriptors one way to be read, written and positioned. The
 * base class builds its helpers on the Read, Write and Seek of each stream: Read and Write may
 * return a short count, and ReadBuffer and WriteBuffer turn that into an exception. A memory
 * stream keeps its bytes and a cursor that may stand beyond the end, while a file stream leaves
 * its position to the descriptor, which it owns and closes. Loading and saving a memory stream go
 * through these same calls.
 */
#include "platform/streams.h"

#include "platform/errors.h"
#include "platform/outputfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace animora {

// Measures by seeking to the end and back, so the stream must be seekable. At position 10 of 50
// bytes it returns 50 and leaves the position at 10.
std::int64_t TStream::Size()
{
    std::int64_t here = Position();
    std::int64_t end = Seek(0, TSeekOrigin::End);
    Seek(here, TSeekOrigin::Beginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count)
{
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count)
{
    // A count of 0 means the whole source from its start, wherever it stood; any other count is
    // taken from its current position. An empty source gives 0 again and the loop is skipped.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    std::vector<std::uint8_t> chunk(std::size_t(std::min<std::int64_t>(count, 64 * 1024)));
    std::int64_t left = count;
    while (left > 0) {
        // The last piece is cut to what is left: 150000 bytes go as 65536, 65536 and 18928.
        std::int64_t n = std::min<std::int64_t>(left, std::int64_t(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

std::vector<std::uint8_t> TStream::ReadToEnd()
{
    // A memory stream's cursor can lie past the end, which would make the difference negative;
    // that counts as nothing left.
    const std::int64_t available = std::max<std::int64_t>(Size() - Position(), 0);
    std::vector<std::uint8_t> bytes =
        GuardAllocation([&] { return std::vector<std::uint8_t>(std::size_t(available)); });
    ReadBuffer(bytes.data(), available);
    return bytes;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count)
{
    if (count <= 0 || Cursor >= std::int64_t(Data.size()))
        return 0;
    std::int64_t n = std::min<std::int64_t>(count, std::int64_t(Data.size()) - Cursor);
    std::memcpy(buffer, Data.data() + Cursor, std::size_t(n));
    Cursor += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    // Writing past the end fills the gap with zeros: with 10 bytes held and the cursor at 15,
    // writing 5 grows the data to 20 and bytes 10 to 14 are zero.
    std::int64_t end = Cursor + count;
    GuardAllocation([&] {
        if (end > std::int64_t(Data.size()))
            Data.resize(std::size_t(end));
    });
    std::memcpy(Data.data() + Cursor, buffer, std::size_t(count));
    Cursor = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    std::int64_t base = origin == TSeekOrigin::Beginning ? 0
                        : origin == TSeekOrigin::Current ? Cursor
                                                         : std::int64_t(Data.size());
    std::int64_t target = base + offset;
    // Only positions before the start are refused, and the cursor then stays where it was.
    if (target < 0)
        throw EStreamError("Stream seek error");
    Cursor = target;
    return Cursor;
}

void TMemoryStream::SetSize(std::int64_t size)
{
    GuardAllocation([&] { Data.resize(std::size_t(std::max<std::int64_t>(size, 0))); });
    // Shrinking pulls the cursor back to the new end; growing leaves it alone.
    Cursor = std::min<std::int64_t>(Cursor, std::int64_t(Data.size()));
}

void TMemoryStream::Clear()
{
    Data.clear();
    Cursor = 0;
}

std::vector<std::uint8_t> TMemoryStream::TakeBytes()
{
    Cursor = 0;
    return std::exchange(Data, {});
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    // Opened before the old contents are cleared, so a file that cannot be opened leaves them
    // untouched.
    TFileStream file(fileName, TFileMode::OpenRead);
    Clear();
    SetSize(file.Size());
    file.ReadBuffer(Data.data(), std::int64_t(Data.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName)
{
    TOutputFile file(fileName);
    // Writes all the bytes, wherever the cursor stands. A failed write throws before Commit is
    // reached.
    file.Stream().WriteBuffer(Data.data(), std::int64_t(Data.size()));
    file.Commit();
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : Name(fileName)
{
    if (mode == TFileMode::Create) {
        Handle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (Handle < 0)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
        return;
    }
    // Opened without blocking so that a pipe without a writer does not hang us here; reads
    // block again as usual once we know what the file is.
    int flags = (mode == TFileMode::OpenRead ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
    Handle = ::open(fileName.c_str(), flags);
    if (Handle < 0)
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    struct stat info {};
    if (::fstat(Handle, &info) != 0 || S_ISDIR(info.st_mode)) {
        // Taken before the close, which may change errno. A directory can be opened for reading
        // without an error, so it has to be turned away here.
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(Handle);
        // The destructor does not run for a constructor that throws, so the descriptor is closed
        // by hand.
        Handle = -1;
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(error));
    }
    Regular = S_ISREG(info.st_mode);
    ::fcntl(Handle, F_SETFL, ::fcntl(Handle, F_GETFL) & ~O_NONBLOCK);
    if (mode == TFileMode::OpenRead) {
        // Deny writing by others as far as Linux allows: a shared advisory lock keeps out
        // writers that ask for an exclusive one. A file system without locks is still read.
        if (::flock(Handle, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(Handle);
            Handle = -1;
            throw EFOpenError("Cannot open file \"" + fileName + "\". The file is being written by another process");
        }
    }
}

// Takes ownership of the handle: the destructor closes it. No lock is taken, and a failed fstat
// just counts as not regular.
TFileStream::TFileStream(int handle, const std::string& fileName) : Name(fileName), Handle(handle)
{
    struct stat info {};
    Regular = ::fstat(Handle, &info) == 0 && S_ISREG(info.st_mode);
}

TFileStream::~TFileStream()
{
    if (Handle >= 0)
        ::close(Handle);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count)
{
    std::int64_t done = 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // One read may deliver less than asked, as a pipe does, so it is repeated until the count is
    // met or nothing more comes.
    while (done < count) {
        ssize_t n = ::read(Handle, bytes + done, std::size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count)
{
    std::int64_t done = 0;
    auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = ::write(Handle, bytes + done, std::size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A descriptor taken over from elsewhere (standard output, shared with whoever set it
        // so) may not block: the write waits for room as on any other.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits without a time limit. The result of poll is not needed, because the repeated
            // write reports any error itself.
            pollfd room{Handle, POLLOUT, 0};
            ::poll(&room, 1, -1);
            continue;
        }
        // The cause is what the user can act on (a full disk, a pipe whose reader left), so it
        // goes into the message rather than a bare short count.
        if (n < 0)
            throw EWriteError("Cannot write file \"" + Name + "\". " + std::strerror(errno));
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Size()
{
    struct stat info {};
    // A pipe has no meaningful st_size, so it is refused rather than reported as empty.
    if (!Regular || ::fstat(Handle, &info) != 0 || !S_ISREG(info.st_mode))
        throw EStreamError("The size of \"" + Name + "\" is unknown: it is not a regular file");
    return std::int64_t(info.st_size);
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    int whence = origin == TSeekOrigin::Beginning ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t result = ::lseek(Handle, off_t(offset), whence);
    if (result < 0)
        throw EStreamError("Stream seek error");
    return std::int64_t(result);
}

// Never asks for the size, so it also reads pipes, for which Size throws.
std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName)
{
    TFileStream file(fileName, TFileMode::OpenRead);
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t Piece = 64 * 1024;
    for (;;) {
        const std::size_t have = bytes.size();
        GuardAllocation([&] { bytes.resize(have + Piece); });
        const std::int64_t got = file.Read(bytes.data() + have, std::int64_t(Piece));
        // Trims the piece to what arrived. For 100000 bytes the buffer goes to 65536, then to
        // 131072 and back to 100000; a third read gets 0 and ends the loop.
        bytes.resize(have + std::size_t(got));
        if (got == 0)
            return bytes;
    }
}

} // namespace animora
