#include "platform/errors.h"
#include "platform/streams.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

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
