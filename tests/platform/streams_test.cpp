#include "platform/errors.h"
#include "platform/streams.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace animora;

TEST(MemoryStream, WholeBufferTransfersThrowOnShortReads)
{
    TMemoryStream stream;
    const std::uint8_t bytes[] = {1, 2, 3};
    stream.WriteBuffer(bytes, 3);
    EXPECT_EQ(stream.Size(), 3);
    stream.SetPosition(1);
    std::uint8_t got[3] = {};
    EXPECT_EQ(stream.Read(got, 3), 2);
    stream.SetPosition(1);
    try {
        stream.ReadBuffer(got, 3);
        FAIL() << "short read did not throw";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    EXPECT_THROW(stream.Seek(-1, TSeekOrigin::Beginning), EStreamError);
}

TEST(FileStream, CreateWritesAndOpenReadReadsBack)
{
    std::string path = testsupport::TempDir() + "/a.bin";
    {
        TFileStream out(path, TFileMode::Create);
        out.WriteBuffer("GIF89a", 6);
    }
    TFileStream in(path, TFileMode::OpenRead);
    EXPECT_EQ(in.Size(), 6);
    char text[7] = {};
    in.ReadBuffer(text, 6);
    EXPECT_STREQ(text, "GIF89a");
    EXPECT_THROW(TFileStream(testsupport::TempDir() + "/missing/x", TFileMode::OpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(testsupport::TempDir() + "/missing/x", TFileMode::Create), EFCreateError);
}

// Only a regular file has a size to read up to: a folder is refused when it is opened, and a
// device or a pipe opens (a pipe without a writer must not hang the open) but refuses to give
// a size, so that nothing sizes a buffer from what seeking to their end reports.
TEST(FileStream, OnlyRegularFilesHaveASize)
{
    const std::string folder = testsupport::TempDir() + "/a-folder.jpg";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    try {
        TFileStream stream(folder, TFileMode::OpenRead);
        ADD_FAILURE() << "a folder opened as a file";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + folder + "\". Is a directory");
    }
    TMemoryStream memory;
    EXPECT_THROW(memory.LoadFromFile(folder), EFOpenError);

    const std::string fifo = testsupport::TempDir() + "/a-pipe.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        TFileStream stream(path, TFileMode::OpenRead);
        try {
            stream.ReadToEnd();
            ADD_FAILURE() << "read to the end of something without a size";
        } catch (const EStreamError& e) {
            EXPECT_EQ(std::string(e.what()), "The size of \"" + path + "\" is unknown: it is not a regular file");
        }
        EXPECT_THROW(memory.LoadFromFile(path), EStreamError);
    }
}
