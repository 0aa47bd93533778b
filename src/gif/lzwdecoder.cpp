// The LZW decoder: image data (code size byte, data sub-blocks, terminator) into pixel indexes.
//
// How it treats damaged data, case by case:
// - No code size byte: nothing is read; every pixel keeps the fill value.
// - A code size above 11: the codes could address entries beyond the 4096-entry table. The frame
//   is refused with a warning, its sub-blocks are skipped and the pixels keep the fill value.
// - A sub-block that announces more bytes than the stream holds: warning "Premature end of data";
//   the bytes that are there are used.
// - No count byte where the next sub-block should start: decoding ends.
// - The block terminator in the middle of a code: the missing bits are taken as zero and the
//   code is used; the next code reports "Decoder bit buffer under-run" and decoding ends. A code
//   with no bit left at all reports the under-run at once instead of becoming a value.
// - Sub-blocks shorter than a code (valid, if rare) are joined until the code is complete.
// - The end code before the last pixel: decoding ends and the rest of the image data, through
//   the terminator, is skipped. Nothing after the terminator is read.
// - Codes not yet in the table are taken as the previous string plus its own first pixel.
// - A table entry that is its own prefix, or a chain of prefixes longer than the output stack
//   (a loop over several entries), fails with "Circular decoder table entry".
// - More codes than pixels: one more value is read after the last pixel and the rest is left
//   unread, so the caller's block reading resumes inside the image data.
// - A clear code directly followed by the end code: the end code is taken as the first value
//   after the clear. At the end of the data (the run-length coder writes this) the closing read
//   takes it, and the terminator stays unread for the block reader, which skips zero bytes.
// Once decoding has ended for any reason, nothing more is read from the stream.
#include "gif/coding.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int32_t TableSize = 4096;
constexpr std::int32_t StackSize = 8192;
constexpr std::int32_t MaxCodeSize = 11;

class TLZWDecoder {
public:
    TLZWDecoder(TStream& stream, const TGIFDecoder::TWarning& warn, std::int32_t codeSize)
        : Stream(stream), Warn(warn), CodeSize(codeSize), ClearCode(1 << codeSize), EndCode(ClearCode + 1)
    {
        ResetTable();
    }

    // Fills up to `count` pixels; returns how many, fewer when the data ended before.
    std::int64_t DecodeRun(std::uint8_t* target, std::int64_t count)
    {
        const std::int64_t wanted = count;
        while (count > 0) {
            if (StackPointer > 0) {
                std::int64_t n = std::min<std::int64_t>(StackPointer, count);
                for (std::int64_t i = 0; i < n; ++i)
                    *target++ = Stack[--StackPointer];
                count -= n;
                continue;
            }
            std::int32_t value = NextValue();
            if (value < 0)
                break;
            *target++ = std::uint8_t(value);
            --count;
        }
        return wanted - count;
    }

    // The next pixel value, or a negative number when no more data can be had.
    std::int32_t NextValue()
    {
        if (StackPointer > 0)
            return Stack[--StackPointer];
        if (Ended)
            return -1;
        std::int32_t value = DecodeNext();
        if (value < 0)
            Ended = true;
        return value;
    }

    // Reads sub-blocks up to and including the terminator (or the end of the stream).
    void SkipSubBlocks()
    {
        std::uint8_t count = 0;
        while (Stream.Read(&count, 1) == 1 && count > 0) {
            if (Stream.Read(Block, count) != count)
                break;
        }
    }

private:
    void Warning(const char* message)
    {
        if (Warn)
            Warn(message);
    }

    void ResetTable()
    {
        // Codes below the clear code stand for themselves; every other entry is cleared so that
        // damaged data that refers to an undefined entry always decodes the same way.
        std::memset(Prefix, 0, sizeof(Prefix));
        for (std::int32_t k = 0; k < TableSize; ++k)
            Suffix[k] = k < ClearCode ? std::uint8_t(k) : 0;
        CodeWidth = CodeSize + 1;
        WidthLimit = 2 * ClearCode;
        NextFreeCode = ClearCode + 2;
        StackPointer = 0;
    }

    // Reads the next sub-block into the block buffer; false when no count byte can be read.
    bool ReadSubBlock()
    {
        // The bytes left of the current block (fewer bits than one code) move to the bit
        // buffer before the block buffer is reused.
        while (BlockPosition < BlockEnd) {
            BitBuffer |= std::uint64_t(*BlockPosition++) << BitCount;
            BitCount += 8;
        }
        std::uint8_t count = 0;
        if (Stream.Read(&count, 1) != 1)
            return false;
        if (count == 0) {
            TerminatorRead = true;
            return true;
        }
        std::int64_t got = Stream.Read(Block, count);
        if (got < count)
            Warning(GIFMessages::PrematureEnd);
        BlockPosition = Block;
        BlockEnd = Block + std::max<std::int64_t>(got, 0);
        return true;
    }

    std::int32_t FetchCode(std::int32_t width)
    {
        if (FirstRequest) {
            // Decoding starts as if a clear code had been read.
            FirstRequest = false;
            return ClearCode;
        }
        if (BitCount <= width) {
            std::int32_t available = BitCount + 8 * std::int32_t(BlockEnd - BlockPosition);
            // The next sub-block is read as soon as the code is not wholly inside the data at
            // hand or ends exactly at its end, so the terminator after the last data block is
            // read with the code that ends there.
            if (available <= width) {
                if (TerminatorRead) {
                    if (available == 0)
                        Warning(GIFMessages::BitBufferUnderrun);
                    return -1;
                }
                do {
                    if (!ReadSubBlock())
                        return -1;
                    available = BitCount + 8 * std::int32_t(BlockEnd - BlockPosition);
                } while (available < width && !TerminatorRead);
                if (available == 0) {
                    Warning(GIFMessages::BitBufferUnderrun);
                    return -1;
                }
            }
            // Taking several bytes at once keeps this branch out of most codes.
            while (BitCount <= 56 && BlockPosition < BlockEnd) {
                BitBuffer |= std::uint64_t(*BlockPosition++) << BitCount;
                BitCount += 8;
            }
        }
        // A code cut short by the terminator keeps zero bits where its data is missing.
        std::int32_t code = std::int32_t(BitBuffer & ((1u << width) - 1));
        BitBuffer >>= width;
        BitCount = std::max(BitCount - width, 0);
        return code;
    }

    std::int32_t DecodeNext()
    {
        std::int32_t code = FetchCode(CodeWidth);
        if (code < 0)
            return code;
        if (code == ClearCode) {
            ResetTable();
            // Clear codes in a row are all consumed; the first other code is a pixel value and
            // starts the first string.
            do
                code = FetchCode(CodeWidth);
            while (code == ClearCode);
            if (code >= 0) {
                FirstValue = code;
                PreviousCode = code;
            }
            return code;
        }
        if (code == EndCode) {
            if (!TerminatorRead)
                SkipSubBlocks();
            return -2;
        }

        const std::int32_t incoming = code;
        if (code >= NextFreeCode) {
            // A string not yet in the table: the previous string plus its own first pixel.
            Stack[StackPointer++] = std::uint8_t(FirstValue);
            code = PreviousCode;
        }
        while (code >= ClearCode) {
            // Room for this value and the first pixel is needed; a longer chain can only be a
            // loop through several entries of a damaged table.
            if (StackPointer >= StackSize - 1)
                throw GIFException(GIFMessages::CircularTableEntry);
            Stack[StackPointer++] = Suffix[code];
            const std::int32_t prefix = Prefix[code];
            if (prefix == code)
                throw GIFException(GIFMessages::CircularTableEntry);
            code = prefix;
        }
        FirstValue = Suffix[code];
        Stack[StackPointer++] = std::uint8_t(FirstValue);

        if (NextFreeCode < TableSize) {
            Prefix[NextFreeCode] = std::uint16_t(PreviousCode);
            Suffix[NextFreeCode] = std::uint8_t(FirstValue);
            ++NextFreeCode;
            if (NextFreeCode >= WidthLimit && WidthLimit < TableSize) {
                WidthLimit *= 2;
                ++CodeWidth;
            }
        }
        PreviousCode = incoming;
        return Stack[--StackPointer];
    }

    TStream& Stream;
    const TGIFDecoder::TWarning& Warn;
    const std::int32_t CodeSize;
    const std::int32_t ClearCode;
    const std::int32_t EndCode;
    std::int32_t NextFreeCode = 0;
    std::int32_t WidthLimit = 0;
    std::int32_t CodeWidth = 0;
    std::int32_t FirstValue = 0;
    std::int32_t PreviousCode = 0;
    bool TerminatorRead = false;
    bool FirstRequest = true;
    bool Ended = false;

    // Pixels are bytes, so only the low 8 bits of a string's values are kept.
    std::uint16_t Prefix[TableSize];
    std::uint8_t Suffix[TableSize];
    std::uint8_t Stack[StackSize];
    std::int32_t StackPointer = 0;

    // Bits not yet taken, the oldest in bit 0, and the rest of the current sub-block.
    std::uint64_t BitBuffer = 0;
    std::int32_t BitCount = 0;
    std::uint8_t Block[255];
    const std::uint8_t* BlockPosition = Block;
    const std::uint8_t* BlockEnd = Block;
};

} // namespace

std::int32_t InterlacedRow(std::int32_t index, std::int32_t height)
{
    const std::int32_t pass0 = (height + 7) / 8, pass1 = (height + 3) / 8, pass2 = (height + 1) / 4;
    if (index < pass0)
        return 8 * index;
    index -= pass0;
    if (index < pass1)
        return 4 + 8 * index;
    index -= pass1;
    if (index < pass2)
        return 2 + 4 * index;
    return 1 + 2 * (index - pass2);
}

std::int32_t InterlacedIndex(std::int32_t row, std::int32_t height)
{
    const std::int32_t pass0 = (height + 7) / 8, pass1 = (height + 3) / 8, pass2 = (height + 1) / 4;
    if (row % 8 == 0)
        return row / 8;
    if (row % 8 == 4)
        return pass0 + row / 8;
    if (row % 4 == 2)
        return pass0 + pass1 + row / 4;
    return pass0 + pass1 + pass2 + row / 2;
}

std::int64_t TGIFDecoder::Decode(TStream& stream, std::int64_t total, TGIFDecodeTarget& target, const TWarning& warn)
{
    std::uint8_t codeSize = 0;
    if (stream.Read(&codeSize, 1) != 1)
        return 0;
    TLZWDecoder decoder(stream, warn, std::min<std::int32_t>(codeSize, MaxCodeSize));
    if (codeSize > MaxCodeSize) {
        if (warn)
            warn(GIFMessages::UnsupportedCodeSize);
        decoder.SkipSubBlocks();
        return 0;
    }

    std::int64_t done = 0;
    struct TReportCount {
        TGIFDecodeTarget& Target;
        const std::int64_t& Done;
        ~TReportCount() { Target.Finished(Done); }
    } report{target, done};
    try {
        while (done < total) {
            std::int64_t room = 0;
            std::uint8_t* into = target.Room(done, total, room);
            const std::int64_t got = decoder.DecodeRun(into, room);
            done += got;
            if (got < room)
                break;
        }
    } catch (const GIFException&) {
        // The value after the last one read is still taken, as on every other way out, so that
        // the stream ends up where it would after a frame that stopped early.
        try {
            decoder.NextValue();
        } catch (...) {
        }
        throw;
    }
    // On well-formed data this reads the end code, whose handling skips the rest of the image
    // data through the terminator.
    decoder.NextValue();
    return done;
}

namespace {

// Values straight into a caller's buffer, interlaced rows at their display rows.
class TBufferTarget : public TGIFDecodeTarget {
public:
    TBufferTarget(std::uint8_t* pixels, std::int32_t width, std::int32_t height, bool interlaced)
        : Pixels(pixels), Width(width), Height(height), Interlaced(interlaced)
    {
    }

    std::uint8_t* Room(std::int64_t done, std::int64_t total, std::int64_t& room) override
    {
        if (!Interlaced) {
            room = total - done;
            return Pixels + done;
        }
        const std::int64_t index = done / Width, column = done % Width;
        room = Width - column;
        return Pixels + std::int64_t(InterlacedRow(std::int32_t(index), Height)) * Width + column;
    }

private:
    std::uint8_t* Pixels;
    std::int32_t Width;
    std::int32_t Height;
    bool Interlaced;
};

} // namespace

void TGIFDecoder::Decode(TStream& stream, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                         bool interlaced, const TWarning& warn)
{
    const std::int64_t total = width > 0 && height > 0 ? std::int64_t(width) * height : 0;
    TBufferTarget target(pixels, width, height, interlaced);
    Decode(stream, total, target, warn);
}
