// Byte streams: the abstract TStream, an in-memory stream and a file stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace animora {

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
public:
    virtual ~TStream() = default;

    // Transfers up to `count` bytes and returns how many moved; 0 at the end of the data.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Returns the new position. Seeking before the start fails with EStreamError.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::Beginning); }
    virtual std::int64_t Size();

    // Whole-buffer transfers: a short read fails with EReadError ("Stream read error"),
    // a short write with EWriteError ("Stream write error").
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);

    // Copies `count` bytes from `source` at its position (the whole of it from its start when
    // count is 0). Returns the number of bytes copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);

    // Reads everything from the position to the end. Picture readers take their whole input
    // this way so that parsing can check every offset against the real amount of data. The
    // buffer is sized from Size(), which a file stream only gives for a regular file.
    std::vector<std::uint8_t> ReadToEnd();
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : Data(std::move(bytes)) {}

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return std::int64_t(Data.size()); }

    void SetSize(std::int64_t size);
    void Clear();
    const std::uint8_t* Memory() const { return Data.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return Data; }
    // Hands the bytes over without a copy (a whole GIF may be hundreds of megabytes), leaving the
    // stream empty.
    std::vector<std::uint8_t> TakeBytes();

    void LoadFromFile(const std::string& fileName);
    // Writes the bytes into the file as TOutputFile writes it (an existing file is replaced only
    // by the complete new one).
    void SaveToFile(const std::string& fileName);

private:
    std::vector<std::uint8_t> Data;
    std::int64_t Cursor = 0;
};

enum class TFileMode {
    Create,        // create the file or truncate it, open for writing and reading
    OpenRead,      // open for reading, writing by others denied while open
    OpenReadWrite, // open an existing file for reading and writing
};

class TFileStream : public TStream {
public:
    // Fails with EFCreateError ("Cannot create file ...") or EFOpenError ("Cannot open file ...").
    // A folder is refused ("... Is a directory"); devices and pipes open (without waiting for a
    // writer) but have no size.
    TFileStream(const std::string& fileName, TFileMode mode);
    // Takes over `handle`, an open file, closing it when destroyed; `fileName` is what messages
    // call it.
    TFileStream(int handle, const std::string& fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    // A write the system refuses fails with EWriteError naming the cause: "Cannot write file
    // \"NAME\". No space left on device".
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // The size of a regular file as the file system reports it. Anything else (a device, a
    // pipe, a socket) fails with EStreamError: seeking to their end says nothing about how much
    // data they hold.
    std::int64_t Size() override;

    const std::string& FileName() const { return Name; }
    int Descriptor() const { return Handle; }

private:
    std::string Name;
    int Handle = -1;
    bool Regular = true;
};

// Everything in `fileName` up to its end: a regular file, a pipe or a device. Fails with
// EFOpenError for a folder or a file that cannot be opened ("Cannot open file \"d\". Is a
// directory").
std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName);

} // namespace animora
