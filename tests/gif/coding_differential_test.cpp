// The LZW coders against plain reference coders written the simplest way: an encoder with a
// map of strings, and a decoder that builds every string value by value through its prefixes.
// The fast coders must give the same bytes, and on damaged data the same pixels, warnings,
// failure and stream position, on many random cases. The decoder cases are code sequences made
// to hit the string table's corners (codes of strings written just before, the code being
// defined, codes beyond it, clear and end codes anywhere, a full table), framed in sub-blocks of
// every size and then damaged.
#include "gif/coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/streams.h"
#include "support/imagedata.h"

using namespace animora;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A linear congruential generator with 32-bit wraparound. A fixed seed gives the same sequence on
// each run, so a failing round number can be reproduced. Adding, removing or reordering a draw
// changes the cases that follow it.
class TRandom {
public:
    explicit TRandom(std::uint32_t seed) : State(seed) {}
    std::uint32_t Next()
    {
        State = State * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped, which leaves results from 0 to 2^24 - 1.
        return State >> 8;
    }
    // The bound must not be zero, because the remainder would then be undefined; callers with a
    // range that can be empty have to test for that first.
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }

private:
    std::uint32_t State;
};

// The rows of a frame in the order its data carries them.
std::vector<std::int32_t> StoredRows(std::int32_t height, bool interlaced)
{
    std::vector<std::int32_t> rows;
    if (!interlaced) {
        for (std::int32_t y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    static constexpr std::int32_t Start[4] = {0, 4, 2, 1};
    static constexpr std::int32_t Step[4] = {8, 8, 4, 2};
    // Each pass starts at its own row and steps over the rows of the others. For height 10 the
    // order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. A pass whose start lies beyond the
    // height adds nothing.
    for (int pass = 0; pass < 4; ++pass)
        for (std::int32_t y = Start[pass]; y < height; y += Step[pass])
            rows.push_back(y);
    return rows;
}

// Packs codes with their lowest bit first. After Put fewer than 8 bits stay pending in the low end
// of Bits, so a 12-bit code needs at most 19 of the 64 bits.
struct TBitWriter {
    Bytes Out;
    std::uint64_t Bits = 0;
    int Count = 0;
    void Put(std::uint32_t code, int width)
    {
        // The code goes above the pending bits and must fit its width, or its upper bits mix with
        // the next code. Writing 4, 1, 5 at width 3 gives 4 + 8 + 320 = 332: byte 0x4C goes out
        // and one bit of value 1 stays.
        Bits |= std::uint64_t(code) << Count;
        Count += width;
        while (Count >= 8) {
            Out.push_back(std::uint8_t(Bits));
            Bits >>= 8;
            Count -= 8;
        }
    }
    void Pad()
    {
        // One to seven pending bits are filled up to exactly one byte; on a byte boundary nothing
        // is added.
        if (Count > 0)
            Put(0, 8 - Count);
    }
};

// Code size byte, then `data` in sub-blocks of `blockSize` bytes.
Bytes Framed(std::uint8_t codeSize, const Bytes& data, std::size_t blockSize = 255)
{
    Bytes out{codeSize};
    // The block size must be 1 to 255: zero would not advance the loop, and more would not fit the
    // count byte. No terminator is added here, because a failed encoding has none.
    for (std::size_t at = 0; at < data.size(); at += blockSize) {
        const std::size_t n = std::min(blockSize, data.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
    }
    return out;
}

// ---- the reference encoder ----

struct TEncoded {
    Bytes Data;
    std::string Error;
    // Bytes and error text are compared together, so a failed encoding must also agree on what was
    // written before the failure.
    bool operator==(const TEncoded&) const = default;
};

// Greedy LZW: the longest known string, its code, then the string plus the next pixel becomes
// the next code. The width grows once the next code to assign no longer fits; code 4095 is never
// assigned, a clear code goes out instead. A pixel outside the colour table ends the coding with
// the bytes completed so far and no terminator.
TEncoded ReferenceEncode(int bitsPerPixel, std::int32_t width, std::int32_t height, bool interlaced,
                         const Bytes& pixels, std::int32_t colorCount)
{
    // Depths 0 and 1 are coded as 2, which makes the smallest clear code 4 and the first code
    // width 3.
    const int bits = std::max(bitsPerPixel, 2);
    const int initialWidth = bits + 1;
    const std::int32_t clearCode = 1 << bits, endCode = clearCode + 1, firstFree = clearCode + 2;
    // At width 12 the limit is 4096, which the next code cannot exceed, so the width stays at 12
    // bits.
    auto largestOf = [](int w) { return w == 12 ? 4096 : (1 << w) - 1; };
    TBitWriter writer;
    TEncoded result;
    int codeWidth = initialWidth;
    if (!pixels.empty() && width > 0 && height > 0) {
        writer.Put(std::uint32_t(clearCode), codeWidth);
        std::unordered_map<std::uint32_t, std::int32_t> strings;
        std::int32_t nextFree = firstFree;
        std::int32_t current = -1;
        // The current string carries over from one row to the next; rows matter here only for the
        // order of the pixels.
        for (std::int32_t y : StoredRows(height, interlaced)) {
            for (std::int32_t x = 0; x < width && result.Error.empty(); ++x) {
                const std::uint8_t pixel = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                if (pixel >= colorCount) {
                    // The break leaves the current row, and the loop condition on the error keeps
                    // the remaining rows from coding anything.
                    result.Error = "Color not in color table";
                    break;
                }
                // The first pixel only starts a string. The value -1 cannot be a code, so it marks
                // that there is no string yet.
                if (current < 0) {
                    current = pixel;
                    continue;
                }
                // The code takes the bits above the pixel's eight, so different pairs of string
                // and pixel cannot share a key.
                const std::uint32_t key = (std::uint32_t(current) << 8) | pixel;
                if (auto found = strings.find(key); found != strings.end()) {
                    current = found->second;
                    continue;
                }
                writer.Put(std::uint32_t(current), codeWidth);
                // This follows the write, so the wider code starts with the next one. At depth 2
                // the first free code is 6: after the third string nextFree is 8, above 7, and the
                // width becomes 4. A decoder, which defines entries one code later, reaches 8 at
                // the same point.
                if (nextFree > largestOf(codeWidth))
                    ++codeWidth;
                current = pixel;
                // The clear code still goes out at the old width, since the reader changes width
                // only after seeing it. The pixel in current is not lost: it begins the first
                // string of the new table.
                if (nextFree >= 4095) {
                    writer.Put(std::uint32_t(clearCode), codeWidth);
                    codeWidth = initialWidth;
                    strings.clear();
                    nextFree = firstFree;
                } else {
                    strings[key] = nextFree++;
                }
            }
        }
        // The pending string and the bits of an unfinished byte are dropped. If the first pixel
        // fails at depth 2, the 3-bit clear code fills no byte and the result is just the code
        // size byte.
        if (!result.Error.empty()) {
            result.Data = Framed(std::uint8_t(bits), writer.Out);
            return result;
        }
        // Without an error and with at least one pixel, a string is pending here. Its code makes
        // the decoder define one more entry, so the width may have to grow once more before the
        // end code.
        writer.Put(std::uint32_t(current), codeWidth);
        if (nextFree > largestOf(codeWidth))
            ++codeWidth;
    }
    // A frame without pixels has just this code, with no clear code before it: at depth 2 the data
    // is 2, 1, 5, 0.
    writer.Put(std::uint32_t(endCode), codeWidth);
    writer.Pad();
    result.Data = Framed(std::uint8_t(bits), writer.Out);
    result.Data.push_back(0);
    return result;
}

// ---- the reference decoder ----

using testsupport::DecodeImageData;
using TDecoded = testsupport::TDecodedImageData;

// One value at a time: a code's string is built on a stack through the prefix chain.
class TReferenceDecoder {
public:
    // The code size must be at most 11, so that the clear code, the end code and the first free
    // code fit the 4096 entries. The stream and the warnings are held by reference and must
    // outlive the decoder.
    TReferenceDecoder(TStream& stream, std::vector<std::string>& warnings, std::int32_t codeSize)
        : Stream(stream), Warnings(warnings), CodeSize(codeSize), ClearCode(1 << codeSize), EndCode(ClearCode + 1)
    {
        ResetTable();
    }

    // Stops at the first negative value and leaves the rest of the target as it was. A string
    // longer than the run stays on the stack, and the next call goes on with it.
    bool DecodeRun(std::uint8_t* target, std::int64_t count)
    {
        for (; count > 0; --count) {
            const std::int32_t value = NextValue();
            if (value < 0)
                return false;
            *target++ = std::uint8_t(value);
        }
        return true;
    }

    std::int32_t NextValue()
    {
        // Values left over from the last string come first; a new code is fetched only when the
        // stack is empty.
        if (StackPointer > 0)
            return Stack[--StackPointer];
        // Once the data has ended, further calls must not touch the stream again, or the position
        // would move and warnings would repeat.
        if (Ended)
            return -1;
        const std::int32_t value = DecodeNext();
        if (value < 0)
            Ended = true;
        return value;
    }

    // Reads up to and including the terminator, or until the stream gives out. The contents
    // overwrite Block, so this must not run while its bytes are still needed.
    void SkipSubBlocks()
    {
        std::uint8_t count = 0;
        while (Stream.Read(&count, 1) == 1 && count > 0) {
            if (Stream.Read(Block, count) != count)
                break;
        }
    }

private:
    void ResetTable()
    {
        // Zeroed entries give codes without a definition a fixed result: a chain that reaches one
        // goes on to value 0 and ends there.
        std::fill(std::begin(Prefix), std::end(Prefix), std::uint16_t(0));
        for (std::int32_t k = 0; k < 4096; ++k)
            Suffix[k] = k < ClearCode ? std::uint8_t(k) : 0;
        CodeWidth = CodeSize + 1;
        WidthLimit = 2 * ClearCode;
        NextFreeCode = ClearCode + 2;
        StackPointer = 0;
    }

    bool ReadSubBlock()
    {
        // The rest of the old block is moved to the bit buffer before the new one overwrites it.
        // FetchCode calls this with few bits left, so they fit.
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
        const std::int64_t got = Stream.Read(Block, count);
        // A short block is reported, but the bytes that did arrive are still decoded.
        if (got < count)
            Warnings.push_back("Premature end of data");
        BlockPosition = Block;
        BlockEnd = Block + std::max<std::int64_t>(got, 0);
        return true;
    }

    std::int32_t FetchCode(std::int32_t width)
    {
        // The first request returns a clear code without reading, so data that lacks one decodes
        // as well. If the data does begin with one, the loop in DecodeNext swallows it.
        if (FirstRequest) {
            FirstRequest = false;
            return ClearCode;
        }
        if (BitCount <= width) {
            std::int32_t available = BitCount + 8 * std::int32_t(BlockEnd - BlockPosition);
            // Having exactly one code's worth of bits also leads to a read, so a code that ends
            // with its block already takes the next count byte. This decides the stream position
            // and when the terminator is noticed.
            if (available <= width) {
                // With the terminator read, this many bits or fewer end the data, even a full
                // code's worth. The warning comes only if no bits are left.
                if (TerminatorRead) {
                    if (available == 0)
                        Warnings.push_back("Decoder bit buffer under-run");
                    return -1;
                }
                do {
                    if (!ReadSubBlock())
                        return -1;
                    available = BitCount + 8 * std::int32_t(BlockEnd - BlockPosition);
                } while (available < width && !TerminatorRead);
                if (available == 0) {
                    Warnings.push_back("Decoder bit buffer under-run");
                    return -1;
                }
            }
            // Filling stops above 56 bits because another whole byte would no longer fit in 64.
            while (BitCount <= 56 && BlockPosition < BlockEnd) {
                BitBuffer |= std::uint64_t(*BlockPosition++) << BitCount;
                BitCount += 8;
            }
        }
        const std::int32_t code = std::int32_t(BitBuffer & ((1u << width) - 1));
        BitBuffer >>= width;
        // Before a terminator fewer bits than the width may be left. The missing high bits then
        // read as zeros, and the count is held at 0: 2 bits at width 3 would otherwise give -1.
        BitCount = std::max(BitCount - width, 0);
        return code;
    }

    // Returns the first value of the next string and leaves the others on the stack. Negative
    // results mean the end: -1 when the data ran out, -2 for an end code.
    std::int32_t DecodeNext()
    {
        std::int32_t code = FetchCode(CodeWidth);
        if (code < 0)
            return code;
        if (code == ClearCode) {
            ResetTable();
            do
                code = FetchCode(CodeWidth);
            while (code == ClearCode);
            // The first code after a clear is taken as a value without a check and defines no
            // entry. With code size 2 even the end code 5 comes out here as value 5, and decoding
            // goes on.
            if (code >= 0) {
                FirstValue = code;
                PreviousCode = code;
            }
            return code;
        }
        if (code == EndCode) {
            // The position has to end up behind the image data, but a terminator that was already
            // read must not be looked for again, or bytes after the image would be taken as
            // blocks.
            if (!TerminatorRead)
                SkipSubBlocks();
            return -2;
        }
        const std::int32_t incoming = code;
        // Such a code stands for the previous string plus that string's first value, pushed first
        // because it comes out last. With code size 2, codes 1 and 6 after a clear give 1, then 1,
        // 1. Codes further beyond the table are treated the same way.
        if (code >= NextFreeCode) {
            Stack[StackPointer++] = std::uint8_t(FirstValue);
            code = PreviousCode;
        }
        while (code >= ClearCode) {
            // Stopping at 8191 keeps the last slot free for the value pushed after the loop. It
            // also ends cycles that run through several entries.
            if (StackPointer >= 8191)
                throw GIFException("Circular decoder table entry");
            Stack[StackPointer++] = Suffix[code];
            if (Prefix[code] == code)
                throw GIFException("Circular decoder table entry");
            code = Prefix[code];
        }
        FirstValue = Suffix[code];
        Stack[StackPointer++] = std::uint8_t(FirstValue);
        // A full table takes no new entries, but its codes still decode, at 12 bits, until a clear
        // code.
        if (NextFreeCode < 4096) {
            Prefix[NextFreeCode] = std::uint16_t(PreviousCode);
            Suffix[NextFreeCode] = std::uint8_t(FirstValue);
            ++NextFreeCode;
            if (NextFreeCode >= WidthLimit && WidthLimit < 4096) {
                WidthLimit *= 2;
                ++CodeWidth;
            }
        }
        // This keeps the code as read, not its replacement, so it can name an undefined entry.
        // With 6 the next free code, reading 7 and then 0 defines entry 7 with prefix 7; a later 7
        // hits the circular check.
        PreviousCode = incoming;
        return Stack[--StackPointer];
    }

    TStream& Stream;
    std::vector<std::string>& Warnings;
    const std::int32_t CodeSize, ClearCode, EndCode;
    std::int32_t NextFreeCode = 0, WidthLimit = 0, CodeWidth = 0, FirstValue = 0, PreviousCode = 0;
    // These belong to the whole stream, so a clear code does not reset them.
    bool TerminatorRead = false, FirstRequest = true, Ended = false;
    std::uint16_t Prefix[4096];
    std::uint8_t Suffix[4096];
    std::uint8_t Stack[8192];
    std::int32_t StackPointer = 0;
    std::uint64_t BitBuffer = 0;
    std::int32_t BitCount = 0;
    std::uint8_t Block[255];
    // Both pointers refer to this object's own Block, so a copied decoder would read from the
    // original's.
    const std::uint8_t* BlockPosition = Block;
    const std::uint8_t* BlockEnd = Block;
};

TDecoded ReferenceDecode(const Bytes& data, std::int32_t width, std::int32_t height, bool interlaced, std::uint8_t fill)
{
    TDecoded r;
    // Pixels that decoding does not reach keep the fill value, which makes the extent of the
    // decoded part comparable too.
    r.Pixels.assign(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)), fill);
    TMemoryStream stream(data);
    std::uint8_t codeSize = 0;
    if (stream.Read(&codeSize, 1) == 1) {
        // The clamp only keeps the table setup within bounds; a larger size is refused just below,
        // and its blocks are skipped.
        TReferenceDecoder decoder(stream, r.Warnings, std::min<std::int32_t>(codeSize, 11));
        if (codeSize > 11) {
            r.Warnings.push_back("Unsupported LZW code size in image data");
            decoder.SkipSubBlocks();
        } else {
            try {
                if (width > 0 && height > 0) {
                    for (std::int32_t row : StoredRows(height, interlaced))
                        if (!decoder.DecodeRun(r.Pixels.data() + std::int64_t(row) * width, width))
                            break;
                }
                // One more value is requested after the last pixel, and for frames without pixels
                // too. In intact data this meets the end code, which moves the stream past the
                // terminator.
                decoder.NextValue();
            } catch (const GIFException& e) {
                r.Error = e.what();
                try {
                    decoder.NextValue();
                } catch (...) {
                }
            }
        }
    }
    r.Position = stream.Position();
    return r;
}

// Hands out rooms of random sizes in data order, in a buffer that moves to a new place now and
// then, as a growing buffer does. A scratch target lets the decoder write past the values, as a
// frame's own buffer does.
class TMovingTarget : public TGIFDecodeTarget {
public:
    TMovingTarget(std::int64_t total, std::uint8_t fill, TRandom& random, bool scratch)
        : Buffer(new std::uint8_t[std::size_t(std::max<std::int64_t>(total, 1))]), Total(total), Scratch(scratch),
          Random(random)
    {
        std::fill(Buffer.get(), Buffer.get() + total, fill);
    }

    std::uint8_t* Room(std::int64_t done, std::int64_t total, std::int64_t& room) override
    {
        if (Random.OneIn(3)) {
            std::unique_ptr<std::uint8_t[]> moved(new std::uint8_t[std::size_t(Total)]);
            std::memcpy(moved.get(), Buffer.get(), std::size_t(Total));
            Buffer = std::move(moved);
        }
        room = Random.OneIn(4)
                   ? total - done
                   : 1 + std::int64_t(Random.Below(std::uint32_t(std::min<std::int64_t>(total - done, 300))));
        return Buffer.get() + done;
    }
    std::uint8_t* Origin() override { return Buffer.get(); }
    void Finished(std::int64_t count) noexcept override { Count = count; }
    bool RoomIsScratch() const override { return Scratch; }

    std::unique_ptr<std::uint8_t[]> Buffer;
    std::int64_t Total;
    std::int64_t Count = -1;
    bool Scratch;

private:
    // Shared with the test, so the number of Room calls influences the cases of later rounds.
    TRandom& Random;
};

// Pixels of a few kinds: noise, runs of one value, smooth ramps with a little noise.
Bytes RandomPixels(TRandom& random, std::size_t count, std::int32_t colors)
{
    Bytes pixels(count);
    const std::uint32_t kind = random.Below(4);
    std::uint32_t value = random.Below(std::uint32_t(colors));
    for (std::size_t i = 0; i < count; ++i) {
        switch (kind) {
        case 0: value = random.Below(std::uint32_t(colors)); break;
        case 1:
            if (random.OneIn(20))
                value = random.Below(std::uint32_t(colors));
            break;
        // The value rises every 7 pixels and wraps at the colour count: at i = 20 with 4 colours
        // it is 2, 3 or 0.
        case 2: value = std::uint32_t((i / 7 + random.Below(3)) % std::uint32_t(colors)); break;
        default:
            value =
                random.OneIn(3) ? random.Below(std::uint32_t(colors)) : std::uint32_t(i / 13 % std::uint32_t(colors));
            break;
        }
        pixels[i] = std::uint8_t(value);
    }
    return pixels;
}

// A code sequence for a decoder with `codeSize`, mostly codes the table holds (pixel values,
// defined strings, the code being defined) and sometimes clear codes, end codes and codes beyond
// the table. Widths follow the decoder's table, so long sequences reach 12-bit codes and a full
// table.
Bytes RandomCodes(TRandom& random, std::int32_t codeSize, std::int32_t codeCount)
{
    const std::int32_t clearCode = 1 << codeSize;
    TBitWriter writer;
    std::int32_t width = codeSize + 1, nextFree = clearCode + 2;
    bool afterClear = true;
    // A quarter of the sequences have no damage; the others get 1 to 200 chances in 1000 per code.
    const std::uint32_t damage = random.Below(4) == 0 ? 0 : 1 + random.Below(200);
    if (!random.OneIn(4))
        writer.Put(std::uint32_t(clearCode), width);
    for (std::int32_t i = 0; i < codeCount; ++i) {
        std::int32_t code;
        const std::uint32_t pick = random.Below(1000);
        // The ranges are nested. With damage 160, picks 0 to 19 give an end code, 20 to 79 a
        // random code of the current width, and 80 to 159 a clear code.
        if (damage > 0 && pick < damage / 8) {
            code = clearCode + 1;
        } else if (damage > 0 && pick < damage / 2) {
            code = std::int32_t(random.Below(1u << width));
        } else if (pick < damage || random.OneIn(900)) {
            code = clearCode;
        } else if (afterClear || random.OneIn(4)) {
            code = std::int32_t(random.Below(std::uint32_t(clearCode)));
        } else if (random.OneIn(5)) {
            // With a full table nextFree is 4096, which does not fit 12 bits, hence the cap.
            code = std::min(nextFree, 4095);
        } else {
            // Picks a defined string: with clear code 4 and nextFree 8 that is 6 or 7. Before the
            // first entry the range is empty, so a pixel value is used.
            code = nextFree > clearCode + 2
                       ? clearCode + 2 + std::int32_t(random.Below(std::uint32_t(nextFree - clearCode - 2)))
                       : std::int32_t(random.Below(std::uint32_t(clearCode)));
        }
        writer.Put(std::uint32_t(code), width);
        // Testing the code itself also catches a clear code that came from the random branch;
        // otherwise the widths would drift from the decoder's.
        if (code == clearCode) {
            width = codeSize + 1;
            nextFree = clearCode + 2;
            afterClear = true;
        } else if (afterClear) {
            afterClear = false;
        } else if (nextFree < 4096) {
            ++nextFree;
            if (nextFree >= (1 << width) && width < 12)
                ++width;
        }
    }
    if (random.OneIn(2))
        writer.Put(std::uint32_t(clearCode + 1), width);
    writer.Pad();
    return writer.Out;
}

// Sub-blocks of random sizes, and then the damage: a terminator or not, cut anywhere, a block
// announcing more than is there, bytes changed, something after the image data.
Bytes FrameAndDamage(TRandom& random, std::uint8_t codeSize, const Bytes& codes)
{
    Bytes out{codeSize};
    const bool varied = random.OneIn(3);
    std::size_t blockSize = random.OneIn(2) ? 255 : 1 + random.Below(255);
    for (std::size_t at = 0; at < codes.size(); at += blockSize) {
        // The loop advances by the size drawn here, so changing it for each block skips and
        // repeats no codes.
        if (varied)
            blockSize = 1 + random.Below(random.OneIn(2) ? 4 : 255);
        const std::size_t n = std::min(blockSize, codes.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), codes.begin() + std::ptrdiff_t(at), codes.begin() + std::ptrdiff_t(at + n));
    }
    if (!random.OneIn(8))
        out.push_back(0);
    switch (random.Below(8)) {
    // The cut can remove everything, even the code size byte.
    case 0: out.resize(random.Below(std::uint32_t(out.size()) + 1)); break;
    case 1: {
        // The output holds at least the code size byte, so the bound is not zero. If index 0 is
        // hit, the code size itself changes.
        const std::size_t at = random.Below(std::uint32_t(out.size()));
        out[at] = std::uint8_t(random.Next());
        break;
    }
    case 2: {
        const std::size_t at = random.Below(std::uint32_t(out.size()));
        // The bytes behind the gap move up, so count bytes and contents are misread from there on.
        out.erase(out.begin() + std::ptrdiff_t(at));
        break;
    }
    default: break;
    }
    // With bytes following the image data, a decoder that reads too far ends at a different
    // position.
    if (random.OneIn(3))
        out.insert(out.end(), {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C});
    return out;
}

// Puts everything except the pixels into one string, so that a failed comparison prints both sides
// in full.
std::string Describe(const TDecoded& r)
{
    std::string out = "error '" + r.Error + "', position " + std::to_string(r.Position) + ", warnings:";
    for (const std::string& w : r.Warnings)
        out += " '" + w + "'";
    return out;
}

} // namespace

TEST(CodingDifferential, EncoderBytesEqualTheReference)
{
    // Every frame also goes through a derived encoder, which takes the path through the virtual
    // PutCode and Restart.
    struct TDerived : TLZWEncoder {
        void PutCode(std::int32_t code) override { TLZWEncoder::PutCode(code); }
    };
    TRandom random(99);
    for (int round = 0; round < 1500; ++round) {
        const int bits = int(random.Below(9));
        // Either side can be 0, which covers empty frames; every tenth round allows large ones
        // that can fill the table.
        const std::int32_t width = std::int32_t(random.Below(round % 10 == 0 ? 400 : 70));
        const std::int32_t height = std::int32_t(random.Below(round % 10 == 0 ? 300 : 50));
        const bool interlaced = random.OneIn(3);
        const std::int32_t colors = 1 << std::max(bits, 1);
        Bytes pixels = RandomPixels(random, std::size_t(width) * std::size_t(height), colors);
        // Sometimes a pixel beyond a smaller colour table.
        std::int32_t colorCount = colors;
        // The planted pixel is outside the smaller table in any case: with 4 colours the count
        // becomes 2 and the pixel 3. Others may be outside as well, and the first in stored order
        // ends the coding.
        if (random.OneIn(10) && !pixels.empty()) {
            colorCount = std::max<std::int32_t>(1, colors / 2);
            pixels[random.Below(std::uint32_t(pixels.size()))] = std::uint8_t(colors - 1);
        }
        const TEncoded want = ReferenceEncode(bits, width, height, interlaced, pixels, colorCount);
        for (bool derived : {false, true}) {
            TEncoded got;
            TMemoryStream stream;
            try {
                std::unique_ptr<TGIFEncoder> encoder = derived ? std::unique_ptr<TGIFEncoder>(new TDerived)
                                                               : std::unique_ptr<TGIFEncoder>(new TLZWEncoder);
                encoder->Encode(stream, std::uint8_t(bits), width, height, interlaced,
                                pixels.empty() ? nullptr : pixels.data(), colorCount);
            } catch (const GIFException& e) {
                got.Error = e.what();
            }
            // Taken after a failure too, so the bytes written before the exception are compared.
            got.Data = stream.Bytes();
            ASSERT_TRUE(got == want) << "round " << round << (derived ? " (derived)" : "") << ": " << bits << " bits, "
                                     << width << "x" << height << (interlaced ? " interlaced" : "") << ", error '"
                                     << got.Error << "' vs '" << want.Error << "', " << got.Data.size() << " vs "
                                     << want.Data.size() << " bytes";
        }
    }
}

TEST(CodingDifferential, DecoderEqualsTheReferenceOnDamagedData)
{
    TRandom random(2026);
    for (int round = 0; round < 12000; ++round) {
        const std::int32_t codeSize =
            round % 50 == 0 ? std::int32_t(random.Below(14)) : 1 + std::int32_t(random.Below(8));
        const std::int32_t effective = std::min(codeSize, 11);
        Bytes codes;
        if (random.OneIn(3) && codeSize >= 2 && codeSize <= 8) {
            // What our encoder writes, as the common case.
            const std::int32_t w = 1 + std::int32_t(random.Below(90)), h = 1 + std::int32_t(random.Below(60));
            const Bytes pixels = RandomPixels(random, std::size_t(w) * std::size_t(h), 1 << codeSize);
            TMemoryStream stream;
            TLZWEncoder().Encode(stream, std::uint8_t(codeSize), w, h, false, pixels.data(), 1 << codeSize);
            Bytes data = stream.Bytes();
            // Unframe it again, so that it gets framed and damaged like the rest.
            for (std::size_t at = 1; at < data.size() && data[at] != 0; at += 1 + data[at])
                codes.insert(codes.end(), data.begin() + std::ptrdiff_t(at + 1),
                             data.begin() + std::ptrdiff_t(std::min(data.size(), at + 1 + data[at])));
        } else {
            const std::int32_t count = std::int32_t(random.OneIn(10) ? 6000 + random.Below(6000) : random.Below(400));
            codes = RandomCodes(random, effective, count);
        }
        const Bytes data = FrameAndDamage(random, std::uint8_t(codeSize), codes);
        const bool interlaced = random.OneIn(3);
        const std::int32_t width = std::int32_t(random.Below(random.OneIn(4) ? 8 : 120));
        const std::int32_t height = std::int32_t(random.Below(random.OneIn(4) ? 8 : 100));
        const std::uint8_t fill = std::uint8_t(random.Next());
        const TDecoded want = ReferenceDecode(data, width, height, interlaced, fill);
        const TDecoded got = DecodeImageData(data, width, height, interlaced, fill);
        ASSERT_TRUE(got.Pixels == want.Pixels) << "round " << round;
        ASSERT_EQ(Describe(got), Describe(want)) << "round " << round;

        // The same values in data order, through rooms of any size in a buffer that moves; every
        // other round in rooms that may be written past the values.
        const std::int64_t total = std::int64_t(width) * height;
        TDecoded flat = ReferenceDecode(data, std::int32_t(total), 1, false, fill);
        TMovingTarget target(total, fill, random, round % 2 == 1);
        TDecoded viaTarget;
        TMemoryStream stream(data);
        std::int64_t count = 0;
        try {
            count = TGIFDecoder::Decode(stream, total, target,
                                        [&](const std::string& m) { viaTarget.Warnings.push_back(m); });
        } catch (const GIFException& e) {
            viaTarget.Error = e.what();
            count = target.Count;
        }
        viaTarget.Position = stream.Position();
        viaTarget.Pixels.assign(target.Buffer.get(), target.Buffer.get() + total);
        // Past the values counted (a failed run's values are not), a scratch room holds anything;
        // only the counted ones are compared.
        if (target.Scratch)
            for (Bytes* pixels : {&viaTarget.Pixels, &flat.Pixels})
                std::fill(pixels->begin() + std::max<std::int64_t>(count, 0), pixels->end(), fill);
        // A refused code size or no code size byte ends decoding before it starts.
        if (target.Count >= 0) {
            ASSERT_EQ(target.Count, count) << "round " << round;
        }
        ASSERT_TRUE(viaTarget.Pixels == flat.Pixels) << "round " << round << " (target)";
        ASSERT_EQ(Describe(viaTarget), Describe(flat)) << "round " << round << " (target)";
    }
}

// Long runs of one value take a short way through the encoder, from a buffer and from a row
// source (whose rows of one fill value up to the end are one run without pixels): the bytes
// stay the reference's, across clear codes, code sizes, interlacing and runs that start inside
// a string the table knows.
TEST(CodingDifferential, LongRunsEncodeAsTheReference)
{
    struct TDerived : TLZWEncoder {
        void PutCode(std::int32_t code) override { TLZWEncoder::PutCode(code); }
    };
    struct TCase {
        const char* Name;
        int Bits;
        std::int32_t Width, Height;
        bool Interlaced;
        // Rows from this one on hold only the fill value 1 (Height: none).
        std::int32_t FillFrom;
    };
    const TCase cases[] = {
        {"one value past two clear codes", 2, 4500, 4000, false, 0},
        {"one value, interlaced", 8, 3000, 1100, true, 0},
        {"runs of every length, then fill", 4, 1500, 700, false, 300},
        {"runs, interlaced, then fill", 1, 777, 901, true, 450},
        {"short rows of runs", 3, 65, 20000, false, 20000},
    };
    TRandom random(2027);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::int32_t colors = 1 << std::max(c.Bits, 1);
        Bytes pixels(std::size_t(c.Width) * std::size_t(c.Height), 1);
        // Runs of 1 to 20000 pixels of random values, as long as the rows before FillFrom.
        const std::size_t data = std::size_t(c.Width) * std::size_t(c.FillFrom);
        for (std::size_t at = 0; at < data;) {
            const std::uint32_t kind = random.Below(4);
            const std::size_t length = kind == 0   ? 1 + random.Below(5)
                                       : kind == 1 ? 60 + random.Below(10)
                                       : kind == 2 ? 100 + random.Below(5000)
                                                   : 1 + random.Below(20000);
            const auto value = std::uint8_t(random.Below(std::uint32_t(colors)));
            for (std::size_t i = 0; i < length && at < data; ++i)
                pixels[at++] = value;
        }
        // The rows as the encoder writes them: pass by pass when interlaced.
        const TEncoded want = ReferenceEncode(c.Bits, c.Width, c.Height, c.Interlaced, pixels, colors);
        std::vector<std::int32_t> asked;
        TGIFEncoder::TRowSource rows;
        rows.Row = [&](std::int32_t y) {
            asked.push_back(y);
            return pixels.data() + std::size_t(y) * std::size_t(c.Width);
        };
        rows.Fill = 1;
        for (const bool derived : {false, true})
            for (const int source : {0, 1, 2}) {
                SCOPED_TRACE(std::string(derived ? "derived, " : "") +
                             (source == 0 ? "buffer" : source == 1 ? "rows" : "rows with fill"));
                // Interlaced rows of the fill value come last only when they are the last pass's.
                if (source == 2 && c.Interlaced && c.FillFrom != 0)
                    continue;
                rows.FillFrom = nullptr;
                if (source == 2)
                    rows.FillFrom = [&](std::int32_t y) { return y >= c.FillFrom; };
                asked.clear();
                TMemoryStream stream;
                std::unique_ptr<TGIFEncoder> encoder = derived ? std::unique_ptr<TGIFEncoder>(new TDerived)
                                                               : std::unique_ptr<TGIFEncoder>(new TLZWEncoder);
                if (source == 0)
                    encoder->Encode(stream, std::uint8_t(c.Bits), c.Width, c.Height, c.Interlaced, pixels.data(),
                                    colors);
                else
                    encoder->Encode(stream, std::uint8_t(c.Bits), c.Width, c.Height, c.Interlaced, rows, colors);
                EXPECT_TRUE(stream.Bytes() == want.Data) << stream.Bytes().size() << " vs " << want.Data.size();
                // A run of fill rows up to the end is not asked for after its first row.
                if (source == 2)
                    EXPECT_EQ(asked.size(), std::size_t(std::min(c.FillFrom + 1, c.Height)));
            }
    }
}
