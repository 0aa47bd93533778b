// The wire layer on its own: records against the byte layouts they describe, the sub-block reader's
// policy for damaged data, the sub-block writer and the interlace pass table.
#include "gif/coding.h"
#include "gif/messages.h"
#include "gif/wire.h"
#include "model_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace animora;

using modeltest::Hex;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Loads `bytes` into a record, checks the fields through `describe`, and stores the record back.
template <typename TRecord, typename Describe>
void ExpectRecord(const Bytes& bytes, const std::string& want, Describe describe)
{
    // LoadRecord and StoreRecord get a bare pointer and no length, so a sample of another size
    // would be read past its end or compared wrongly. ASSERT leaves only this helper, not the test
    // that called it.
    ASSERT_EQ(bytes.size(), TRecord::Size);
    TRecord record;
    LoadRecord(bytes.data(), record);
    EXPECT_EQ(describe(record), want);
    // The filler 0xEE occurs in none of the samples, so a byte that StoreRecord leaves unwritten
    // shows up in the comparison.
    Bytes stored(TRecord::Size, 0xEE);
    StoreRecord(stored.data(), record);
    EXPECT_EQ(Hex(stored), Hex(bytes));
}

// Joins the values in decimal with single spaces. The braces at the call refuse narrowing, so a
// field whose type is signed or wider than unsigned needs a cast there.
std::string Fields(std::initializer_list<unsigned> values)
{
    std::string out;
    for (unsigned v : values)
        out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
}

} // namespace

// Every field holds a value of its own, and 16-bit fields have distinct high and low bytes, so a
// field read from the wrong offset or in the wrong byte order shows.
TEST(Wire, RecordsReadAndWriteTheirFieldsInFileOrder)
{
    // Multi-byte fields are stored low byte first: 0x02, 0x01 is 0x0102, or 258, and 0x04, 0x03 is
    // 0x0304, or 772.
    ExpectRecord<TGIFScreenDescriptor>({0x02, 0x01, 0x04, 0x03, 0xF7, 0x05, 0x31}, "258 772 247 5 49", [](auto& r) {
        return Fields({r.Width, r.Height, r.Flags, r.BackgroundIndex, r.PixelAspect});
    });
    ExpectRecord<TGIFImageDescriptor>({0x2C, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x47},
                                      "44 258 772 1286 1800 71", [](auto& r) {
                                          return Fields({r.Separator, r.Left, r.Top, r.Width, r.Height, r.Flags});
                                      });
    ExpectRecord<TGIFControlBlock>({0x04, 0x0D, 0x32, 0x01, 0x07, 0x00}, "4 13 306 7 0", [](auto& r) {
        return Fields({r.BlockSize, r.Packed, r.Delay, r.TransparentIndex, r.Terminator});
    });
    ExpectRecord<TGIFTextGrid>({0x0C, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x09, 0x0A, 0x0B, 0x0C},
                               "12 258 772 1286 1800 9 10 11 12", [](auto& r) {
                                   return Fields({r.BlockSize, r.Left, r.Top, r.Width, r.Height, r.CellWidth,
                                                  r.CellHeight, r.ForegroundIndex, r.BackgroundIndex});
                               });
    ExpectRecord<TGIFLoopingBlock>({0x01, 0x02, 0x01}, "1 258", [](auto& r) {
        return Fields({r.Identifier, r.LoopCount});
    });
    // The size takes four bytes: 04 03 02 81 is 0x81020304, or 2164392708, which is more than a
    // signed 32-bit integer can hold.
    ExpectRecord<TGIFBufferingBlock>({0x02, 0x04, 0x03, 0x02, 0x81}, "2 2164392708", [](auto& r) {
        return Fields({r.Identifier, unsigned(r.BufferingSize)});
    });
}

TEST(Wire, APartialRecordKeepsTheFieldsTheStreamDoesNotReach)
{
    TGIFControlBlock record;
    record.Delay = 0x1234;
    record.TransparentIndex = 9;
    // Three bytes end in the middle of Delay. Only its low byte is replaced, so 0x1234 becomes
    // 0x1250, or 4688, and TransparentIndex keeps its 9.
    TMemoryStream stream(Bytes{0x04, 0x01, 0x50});
    EXPECT_EQ(ReadPartialRecord(stream, record), 3);
    EXPECT_EQ(Fields({record.BlockSize, record.Packed, record.Delay, record.TransparentIndex}), "4 1 4688 9");

    // The first stream has been read to its end, so the strict read needs a fresh one. The same
    // three bytes that ReadPartialRecord accepts make ReadRecord throw.
    TMemoryStream shortStream(Bytes{0x04, 0x01, 0x50});
    EXPECT_THROW_MESSAGE(ReadRecord(shortStream, record), GIFException, GIFMessages::PrematureEnd);
}

TEST(Wire, SubBlockReaderFollowsItsPolicyForDamagedData)
{
    struct Case {
        const char* Name;
        Bytes Input;
        TDamagedSubBlock Policy;
        // One entry for each Next() that returned true, so a block without data is {""} and no
        // block at all is {}.
        std::vector<std::string> Blocks; // hex of each block handed on
        bool Terminated;
        bool LastTruncated;
        const char* Failure; // "" when none
        std::int64_t EndPosition;
    };
    // Input that ends where a count byte is due ends the run quietly even under Fail; the policy
    // matters only once a count promises more bytes than arrive. In the cut-short cases the count
    // is 4 and one byte follows: Fail throws, KeepWhatArrived hands on C1 marked as truncated, and
    // both leave the stream at 4. After a terminator the position is just behind the zero, so the
    // 0x3B stays unread.
    const Case cases[] = {
        {"complete run",
         {2, 0xA1, 0xA2, 1, 0xB1, 0, 0x3B},
         TDamagedSubBlock::Fail,
         {"A1 A2", "B1"},
         true,
         false,
         "",
         6},
        {"no terminator", {2, 0xA1, 0xA2}, TDamagedSubBlock::Fail, {"A1 A2"}, false, false, "", 3},
        {"empty run", {0, 0x3B}, TDamagedSubBlock::Fail, {}, true, false, "", 1},
        {"nothing at all", {}, TDamagedSubBlock::KeepWhatArrived, {}, false, false, "", 0},
        {"cut short, failing",
         {1, 0xB1, 4, 0xC1},
         TDamagedSubBlock::Fail,
         {"B1"},
         false,
         false,
         GIFMessages::PrematureEnd,
         4},
        {"cut short, kept", {1, 0xB1, 4, 0xC1}, TDamagedSubBlock::KeepWhatArrived, {"B1", "C1"}, false, true, "", 4},
        {"count byte alone, kept", {3}, TDamagedSubBlock::KeepWhatArrived, {""}, false, true, "", 1},
    };
    for (const Case& c : cases) {
        TMemoryStream stream(c.Input);
        TSubBlockReader reader(stream, c.Policy);
        std::vector<std::string> blocks;
        std::string failure;
        bool truncated = false;
        // The exception is caught here so that the blocks handed on before it, and the state of
        // reader and stream after it, can still be checked.
        try {
            while (reader.Next()) {
                blocks.push_back(Hex(Bytes(reader.Data(), reader.Data() + reader.Size())));
                // Sampled after each block, so the last one handed on decides. A Next() that
                // throws leaves the earlier value.
                truncated = reader.Truncated();
            }
        } catch (const GIFException& e) {
            failure = e.what();
        }
        EXPECT_EQ(blocks, c.Blocks) << c.Name;
        // Next() returns false both at the zero byte and at the end of the input; TerminatorRead()
        // tells the two apart.
        EXPECT_EQ(reader.TerminatorRead(), c.Terminated) << c.Name;
        EXPECT_EQ(truncated, c.LastTruncated) << c.Name;
        EXPECT_EQ(failure, c.Failure) << c.Name;
        EXPECT_EQ(stream.Position(), c.EndPosition) << c.Name;
    }
}

TEST(Wire, SubBlockWriterCutsAt255Bytes)
{
    struct Case {
        std::size_t Length;
        std::vector<int> Counts;
    };
    // A length of exactly 255 must not be followed by an empty block, because a zero count is the
    // terminator. 600 bytes split into 255, 255 and 90.
    const Case cases[] = {{0, {}}, {1, {1}}, {255, {255}}, {256, {255, 1}}, {600, {255, 255, 90}}};
    for (const Case& c : cases) {
        Bytes data(c.Length);
        // The pattern repeats after 256 bytes, not 255, so blocks start with different values (1,
        // 250, 243) and a repeated or swapped block shows.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = std::uint8_t(i * 7 + 1);
        TMemoryStream stream;
        WriteSubBlocks(stream, data.data(), data.size());
        WriteBlockTerminator(stream);

        // Read back with the reader, and walk the counts by hand.
        const Bytes written = stream.Bytes();
        std::vector<int> counts;
        // Each step skips the count byte and its data: for 600 bytes the counts lie at 0, 256 and
        // 512, and the terminator at 603.
        for (std::size_t at = 0; at < written.size() && written[at] != 0; at += written[at] + 1u)
            counts.push_back(written[at]);
        EXPECT_EQ(counts, c.Counts) << c.Length << " bytes";
        stream.SetPosition(0);
        TSubBlockReader reader(stream, TDamagedSubBlock::Fail);
        Bytes back;
        while (reader.Next())
            back.insert(back.end(), reader.Data(), reader.Data() + reader.Size());
        EXPECT_EQ(back, data) << c.Length << " bytes";
        EXPECT_TRUE(reader.TerminatorRead()) << c.Length << " bytes";
    }
}

// The decoder places interlaced rows by counting the rows of each pass (InterlacedRow); it must
// agree with walking the pass table as the encoder does, for every height including those where
// passes are empty.
TEST(Wire, InterlacePassTableAgreesWithTheDecodersRowOrder)
{
    // Heights up to 4 have no row 4, so the pass that starts there is empty. Height 3 gives the
    // order 0, 2, 1.
    for (std::int32_t height = 1; height <= 40; ++height) {
        std::vector<std::int32_t> fromTable;
        for (const GIFWire::TInterlacePass& pass : GIFWire::InterlacePasses)
            for (std::int32_t row = pass.FirstRow; row < height; row += pass.Step)
                fromTable.push_back(row);
        std::vector<std::int32_t> fromDecoder;
        for (std::int32_t i = 0; i < height; ++i) {
            fromDecoder.push_back(InterlacedRow(i, height));
            // InterlacedIndex must undo InterlacedRow: at height 3, index 1 gives row 2, and row 2
            // gives index 1 again. This also proves that no row comes twice.
            EXPECT_EQ(InterlacedIndex(fromDecoder.back(), height), i) << "height " << height;
        }
        EXPECT_EQ(fromTable, fromDecoder) << "height " << height;
    }
}
