/*
 * Converts the fixed-size GIF records between structs and wire bytes, and writes or skips runs of
 * data sub-blocks. The templates in wire.h choose a StoreRecord or LoadRecord overload by record
 * type and supply a buffer of the record's Size bytes; nothing here checks that length. Both
 * overloads of a record must use the same offsets, because ReadPartialRecord stores a record,
 * overwrites the bytes that arrive and loads it back.
 */
#include "gif/wire.h"

#include "gif/streamio.h"

#include <algorithm>
#include <cstring>

namespace animora {

// Records, one field per line in file order.

void StoreRecord(std::uint8_t* at, const TGIFScreenDescriptor& record)
{
    StoreLE16(at + 0, record.Width);
    StoreLE16(at + 2, record.Height);
    at[4] = record.Flags;
    at[5] = record.BackgroundIndex;
    at[6] = record.PixelAspect;
}

void LoadRecord(const std::uint8_t* at, TGIFScreenDescriptor& record)
{
    record.Width = LoadLE16(at + 0);
    record.Height = LoadLE16(at + 2);
    record.Flags = at[4];
    record.BackgroundIndex = at[5];
    record.PixelAspect = at[6];
}

void StoreRecord(std::uint8_t* at, const TGIFImageDescriptor& record)
{
    // The one-byte separator puts the 16-bit fields at odd offsets, so the struct's memory, with
    // its alignment padding, cannot stand in for these ten bytes.
    at[0] = record.Separator;
    StoreLE16(at + 1, record.Left);
    StoreLE16(at + 3, record.Top);
    StoreLE16(at + 5, record.Width);
    StoreLE16(at + 7, record.Height);
    at[9] = record.Flags;
}

void LoadRecord(const std::uint8_t* at, TGIFImageDescriptor& record)
{
    record.Separator = at[0];
    record.Left = LoadLE16(at + 1);
    record.Top = LoadLE16(at + 3);
    record.Width = LoadLE16(at + 5);
    record.Height = LoadLE16(at + 7);
    record.Flags = at[9];
}

void StoreRecord(std::uint8_t* at, const TGIFControlBlock& record)
{
    at[0] = record.BlockSize;
    at[1] = record.Packed;
    StoreLE16(at + 2, record.Delay);
    at[4] = record.TransparentIndex;
    at[5] = record.Terminator;
}

void LoadRecord(const std::uint8_t* at, TGIFControlBlock& record)
{
    // Size and terminator are taken as found; nothing here compares them with 4 and 0.
    record.BlockSize = at[0];
    record.Packed = at[1];
    record.Delay = LoadLE16(at + 2);
    record.TransparentIndex = at[4];
    record.Terminator = at[5];
}

void StoreRecord(std::uint8_t* at, const TGIFTextGrid& record)
{
    at[0] = record.BlockSize;
    StoreLE16(at + 1, record.Left);
    StoreLE16(at + 3, record.Top);
    StoreLE16(at + 5, record.Width);
    StoreLE16(at + 7, record.Height);
    at[9] = record.CellWidth;
    at[10] = record.CellHeight;
    at[11] = record.ForegroundIndex;
    at[12] = record.BackgroundIndex;
}

void LoadRecord(const std::uint8_t* at, TGIFTextGrid& record)
{
    record.BlockSize = at[0];
    record.Left = LoadLE16(at + 1);
    record.Top = LoadLE16(at + 3);
    record.Width = LoadLE16(at + 5);
    record.Height = LoadLE16(at + 7);
    record.CellWidth = at[9];
    record.CellHeight = at[10];
    record.ForegroundIndex = at[11];
    record.BackgroundIndex = at[12];
}

void StoreRecord(std::uint8_t* at, const TGIFLoopingBlock& record)
{
    at[0] = record.Identifier;
    StoreLE16(at + 1, record.LoopCount);
}

void LoadRecord(const std::uint8_t* at, TGIFLoopingBlock& record)
{
    // All eight bits are kept; a caller applies SubBlockIdMask before comparing.
    record.Identifier = at[0];
    record.LoopCount = LoadLE16(at + 1);
}

void StoreRecord(std::uint8_t* at, const TGIFBufferingBlock& record)
{
    at[0] = record.Identifier;
    StoreLE32(at + 1, record.BufferingSize);
}

void LoadRecord(const std::uint8_t* at, TGIFBufferingBlock& record)
{
    record.Identifier = at[0];
    record.BufferingSize = LoadLE32(at + 1);
}

void ReadRecordBytes(TStream& stream, std::uint8_t* bytes, std::size_t count)
{
    ReadExact(stream, bytes, std::int64_t(count));
}

// Sub-blocks.

void TSubBlockReader::ReadWhole(std::uint8_t count)
{
    // Next has already set Arrived to 0, so it stays 0 if this throws. A count of at most 255 fits
    // Block.
    ReadExact(Stream, Block, count);
    Arrived = count;
}

void SkipSubBlocks(TStream& stream)
{
    // With this policy a cut-off last sub-block does not throw; the following Next finds no count
    // byte and ends the loop.
    TSubBlockReader reader(stream, TDamagedSubBlock::KeepWhatArrived);
    while (reader.Next()) {
    }
}

void WriteSubBlock(TStream& stream, const std::uint8_t* data, std::uint8_t count)
{
    // The count byte and the bytes go out in one piece.
    std::uint8_t block[256];
    // A count of 0 writes a lone zero byte, which readers take as the terminator.
    block[0] = count;
    if (count > 0)
        std::memcpy(block + 1, data, count);
    stream.WriteBuffer(block, std::int64_t(count) + 1);
}

void WriteSubBlocks(TStream& stream, const std::uint8_t* data, std::size_t count)
{
    // 600 bytes go out as 255, 255 and 90; 510 as two full blocks with no empty one after them.
    // The terminator is left to the caller.
    for (std::size_t at = 0; at < count; at += 255)
        WriteSubBlock(stream, data + at, std::uint8_t(std::min<std::size_t>(255, count - at)));
}

void WriteBlockTerminator(TStream& stream)
{
    WriteByte(stream, GIFWire::BlockTerminator);
}

} // namespace animora
