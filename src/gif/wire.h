// The GIF stream as bytes: the names of its introducers, labels and flag bits. The classes of the
// module (TGIFHeader, TGIFSubImage, the extensions) map these onto their fields.
//
// Below the names: the fixed-size records of the stream, each read and written one field per
// line; the one reader of data sub-blocks with its policy for damaged data; the pass table of
// interlaced images.
#pragma once

#include "platform/bytes.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>

namespace animora {

namespace GIFWire {

// "GIF" and the three characters of the version, in front of the logical screen descriptor.
constexpr std::size_t SignatureSize = 6;

// The first byte of every block after the header.
constexpr std::uint8_t ExtensionIntroducer = 0x21; // "!"
constexpr std::uint8_t ImageSeparator = 0x2C;      // ","
constexpr std::uint8_t Trailer = 0x3B;             // ";"
// Ends a run of sub-blocks; also the padding some writers leave between blocks.
constexpr std::uint8_t BlockTerminator = 0x00;

// The labels that follow the extension introducer.
constexpr std::uint8_t PlainTextLabel = 0x01;
constexpr std::uint8_t GraphicControlLabel = 0xF9;
constexpr std::uint8_t CommentLabel = 0xFE;
constexpr std::uint8_t ApplicationLabel = 0xFF;

// The packed byte of the logical screen descriptor.
constexpr std::uint8_t GlobalTableFlag = 0x80;
constexpr std::uint8_t ColorResolutionMask = 0x70;
constexpr int ColorResolutionShift = 4;
constexpr std::uint8_t GlobalSortFlag = 0x08;
constexpr std::uint8_t GlobalTableSizeMask = 0x07;

// The packed byte of the image descriptor.
constexpr std::uint8_t LocalTableFlag = 0x80;
constexpr std::uint8_t InterlaceFlag = 0x40;
constexpr std::uint8_t LocalSortFlag = 0x20;
constexpr std::uint8_t ImageReservedMask = 0x18;
constexpr std::uint8_t LocalTableSizeMask = 0x07;

// The packed byte of the graphic control extension.
constexpr std::uint8_t TransparencyFlag = 0x01;
constexpr std::uint8_t UserInputFlag = 0x02;
constexpr std::uint8_t DisposalMask = 0x1C;
constexpr int DisposalShift = 2;

// The identifiers of the looping extension's sub-blocks (their low three bits).
constexpr std::uint8_t LoopCountBlock = 1;
constexpr std::uint8_t BufferingBlock = 2;
constexpr std::uint8_t SubBlockIdMask = 0x07;

// The entries of a colour table whose size field is `field` (three bits): 2 to 256.
constexpr int TableEntries(std::uint8_t field)
{
    return 2 << (field & 7);
}

// The four passes of an interlaced image, in the order its rows are stored: every 8th row from
// 0, every 8th from 4, every 4th from 2, every 2nd from 1.
struct TInterlacePass {
    std::int32_t FirstRow;
    std::int32_t Step;
};
constexpr TInterlacePass InterlacePasses[4] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

} // namespace GIFWire

// The records. Each is the fields of its bytes in file order; Size is its length on the wire.

// The logical screen descriptor, after the six signature bytes.
struct TGIFScreenDescriptor {
    static constexpr std::size_t Size = 7;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint8_t Flags = 0;
    std::uint8_t BackgroundIndex = 0;
    std::uint8_t PixelAspect = 0;
};

// The image descriptor, separator included.
struct TGIFImageDescriptor {
    static constexpr std::size_t Size = 10;
    std::uint8_t Separator = GIFWire::ImageSeparator;
    std::uint16_t Left = 0;
    std::uint16_t Top = 0;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint8_t Flags = 0;
};

// The graphic control extension after its introducer and label, terminator included.
struct TGIFControlBlock {
    static constexpr std::size_t Size = 6;
    std::uint8_t BlockSize = 4;
    std::uint8_t Packed = 0;
    std::uint16_t Delay = 0;
    std::uint8_t TransparentIndex = 0;
    std::uint8_t Terminator = 0;
};

// The 13 bytes in front of a plain text extension's text, in file order.
struct TGIFTextGrid {
    static constexpr std::size_t Size = 13;
    std::uint8_t BlockSize = 12;
    std::uint16_t Left = 0;
    std::uint16_t Top = 0;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint8_t CellWidth = 0;
    std::uint8_t CellHeight = 0;
    std::uint8_t ForegroundIndex = 0;
    std::uint8_t BackgroundIndex = 0;
};

// The data sub-blocks of the looping extension, without their count byte: the loop count and
// the buffering size. Only the low three bits of the identifier name the sub-block; writers
// differ in the others.
struct TGIFLoopingBlock {
    static constexpr std::size_t Size = 3;
    std::uint8_t Identifier = GIFWire::LoopCountBlock;
    std::uint16_t LoopCount = 0;
};

struct TGIFBufferingBlock {
    static constexpr std::size_t Size = 5;
    std::uint8_t Identifier = GIFWire::BufferingBlock;
    std::uint32_t BufferingSize = 0;
};

void StoreRecord(std::uint8_t* at, const TGIFScreenDescriptor& record);
void LoadRecord(const std::uint8_t* at, TGIFScreenDescriptor& record);
void StoreRecord(std::uint8_t* at, const TGIFImageDescriptor& record);
void LoadRecord(const std::uint8_t* at, TGIFImageDescriptor& record);
void StoreRecord(std::uint8_t* at, const TGIFControlBlock& record);
void LoadRecord(const std::uint8_t* at, TGIFControlBlock& record);
void StoreRecord(std::uint8_t* at, const TGIFTextGrid& record);
void LoadRecord(const std::uint8_t* at, TGIFTextGrid& record);
void StoreRecord(std::uint8_t* at, const TGIFLoopingBlock& record);
void LoadRecord(const std::uint8_t* at, TGIFLoopingBlock& record);
void StoreRecord(std::uint8_t* at, const TGIFBufferingBlock& record);
void LoadRecord(const std::uint8_t* at, TGIFBufferingBlock& record);

// Reads exactly `count` bytes or fails with "Premature end of data" (ReadExact of streamio.h).
void ReadRecordBytes(TStream& stream, std::uint8_t* bytes, std::size_t count);

// Writes a record in one piece.
template <typename TRecord>
void WriteRecord(TStream& stream, const TRecord& record)
{
    std::uint8_t bytes[TRecord::Size];
    StoreRecord(bytes, record);
    stream.WriteBuffer(bytes, TRecord::Size);
}

// Reads a whole record or fails with "Premature end of data".
template <typename TRecord>
void ReadRecord(TStream& stream, TRecord& record)
{
    std::uint8_t bytes[TRecord::Size];
    ReadRecordBytes(stream, bytes, TRecord::Size);
    LoadRecord(bytes, record);
}

// Reads as much of a record as the stream holds: fields the stream does not reach keep their
// values. Returns the bytes read.
template <typename TRecord>
std::int64_t ReadPartialRecord(TStream& stream, TRecord& record)
{
    std::uint8_t bytes[TRecord::Size];
    StoreRecord(bytes, record);
    const std::int64_t got = stream.Read(bytes, TRecord::Size);
    LoadRecord(bytes, record);
    return got;
}

// What a sub-block reader does with a sub-block that announces more bytes than the stream holds.
enum class TDamagedSubBlock {
    // Fails with "Premature end of data": data kept as a whole (text, unknown application data)
    // would be wrong in part.
    Fail,
    // Hands on the bytes that did arrive and marks the block Truncated; the caller decides
    // whether that is worth a warning (image data, the looping extension).
    KeepWhatArrived,
};

// Reads a run of data sub-blocks: a count byte, that many bytes, and so on up to a count of 0,
// the terminator. A stream that ends where a count byte belongs ends the run quietly: many
// writers end files that way.
class TSubBlockReader {
public:
    TSubBlockReader(TStream& stream, TDamagedSubBlock policy) : Stream(stream), Policy(policy) {}

    // Reads the next sub-block; false at the terminator or at the end of the stream.
    bool Next();
    // The bytes of the current sub-block that arrived.
    const std::uint8_t* Data() const { return Block; }
    std::size_t Size() const { return Arrived; }
    // The count its count byte announced.
    std::size_t Announced() const { return Count; }
    // Whether fewer bytes arrived than announced (only with KeepWhatArrived).
    bool Truncated() const { return Arrived < Count; }
    // Whether the run ended with its terminator rather than with the stream.
    bool TerminatorRead() const { return Terminated; }

private:
    void ReadWhole(std::uint8_t count);

    TStream& Stream;
    TDamagedSubBlock Policy;
    std::uint8_t Block[255];
    std::size_t Count = 0;
    std::size_t Arrived = 0;
    bool Terminated = false;
};

// Inline: the image decoder calls it for every sub-block of its data.
inline bool TSubBlockReader::Next()
{
    Count = 0;
    Arrived = 0;
    if (Terminated)
        return false;
    std::uint8_t count = 0;
    if (Stream.Read(&count, 1) != 1)
        return false;
    if (count == GIFWire::BlockTerminator) {
        Terminated = true;
        return false;
    }
    Count = count;
    if (Policy == TDamagedSubBlock::Fail) {
        ReadWhole(count);
    } else {
        const std::int64_t got = Stream.Read(Block, count);
        Arrived = got > 0 ? std::size_t(got) : 0;
    }
    return true;
}

// Reads and drops sub-blocks through the terminator, or to the end of the stream.
void SkipSubBlocks(TStream& stream);

// Writes one data sub-block: its count byte, then its bytes. The image data of the encoders goes
// through TGIFWriter (coding.h) instead, which buffers whole sub-blocks as codes are made.
void WriteSubBlock(TStream& stream, const std::uint8_t* data, std::uint8_t count);
// Writes `count` bytes as sub-blocks of 255 bytes and one shorter one (nothing for no bytes).
void WriteSubBlocks(TStream& stream, const std::uint8_t* data, std::size_t count);
void WriteBlockTerminator(TStream& stream);

} // namespace animora
