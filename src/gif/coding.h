// Coding of frame pixels into GIF image data and back.
//
// Writing: an encoder (`TLZWEncoder` or `TRLEEncoder`, both on the base `TGIFEncoder`) walks the
// frame's pixel buffer, packs variable-width codes least significant bit first and hands the bytes
// to a `TGIFWriter`, which cuts them into data sub-blocks of at most 255 bytes. `Encode` writes the
// complete image data: the LZW minimum code size byte, the sub-blocks and the block terminator.
//
// Reading: `TGIFDecoder::Decode` reads the same layout back into a pixel buffer and survives
// damaged data: missing pixels keep the caller's fill value and reading goes on after a warning.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "gif/messages.h"
#include "platform/streams.h"

namespace animora {

namespace GIFMessages {
// The decoder refuses image data whose minimum code size would let codes address entries
// beyond its 4096-entry string table.
inline constexpr const char* UnsupportedCodeSize = "Unsupported LZW code size in image data";
} // namespace GIFMessages

// How a frame's pixels are coded. Run-length coding writes ordinary LZW data that any decoder
// reads, without a string table in the encoder.
enum class TCodingMethod : std::uint8_t { LZWCoding = 0, RunLengthCoding = 1 };

// A stream that only gathers bytes into data sub-blocks: a 256-byte block buffer whose byte 0 is
// reserved for the block's length. Reading, writing or seeking it as a plain stream is an error.
class TGIFStream : public TStream {
public:
    explicit TGIFStream(TStream& target) : Target(target) {}

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

protected:
    TStream& Target;
    std::uint8_t Buffer[256] = {};
    std::int32_t FillPosition = 1;
};

// Writes data sub-blocks to the target: full blocks of 255 data bytes go out as soon as they are
// full, in one write of 256 bytes; the rest goes out as a shorter block when the writer is
// flushed or destroyed. No empty block is ever written here; the terminator is the caller's.
class TGIFWriter : public TGIFStream {
public:
    explicit TGIFWriter(TStream& target) : TGIFStream(target) {}
    // Emits pending bytes. A write error at this point cannot be reported; callers that need to
    // know call Flush first (Encode does), so this only matters while an exception unwinds.
    ~TGIFWriter() override;

    std::int64_t Write(const void* buffer, std::int64_t count) override;
    void PutByte(std::uint8_t value)
    {
        Dirty = true;
        Buffer[FillPosition++] = value;
        if (FillPosition == 256)
            EmitBlock();
    }
    // Writes the buffered bytes as one sub-block (length byte first).
    void EmitBlock();
    // Emits pending bytes when there are any.
    void Flush()
    {
        if (Dirty)
            EmitBlock();
    }

private:
    bool Dirty = false;
};

// The string table of the LZW encoder: one entry per code and pixel value, at (code shl w) or
// pixel for pixels of w bits, holding the code of the string that code stands for followed by
// that pixel, or 0 while there is none (no string has code 0: their codes start after the end
// code). Finding a string costs one load, without hashing or probing, which matters as the
// encoder looks up one string per pixel, each lookup waiting for the one before it. Every code
// remembers its entry, so that a clear empties just the entries in use and the table can serve
// frame after frame.
class TChildTable {
public:
    static constexpr std::int32_t MaxPixelBits = 8;
    static constexpr std::int32_t CodeCount = 4096;

    // An empty table for pixels of up to MaxPixelBits bits.
    TChildTable();
    std::uint16_t* Entries() { return Children.get(); }
    // Where the string of `code` followed by `pixel` is kept.
    static std::uint32_t Slot(std::uint32_t code, std::uint8_t pixel) { return (std::uint32_t(pixel) << 12) | code; }
    // Stores `code` at `slot`, which is empty.
    void Put(std::uint32_t slot, std::int32_t code)
    {
        Children[slot] = std::uint16_t(code);
        SlotOf[code] = slot;
    }
    // Empties the entries of the codes from `firstCode` up to `endCode`.
    void Clear(std::int32_t firstCode, std::int32_t endCode)
    {
        for (std::int32_t code = firstCode; code < endCode; ++code)
            Children[SlotOf[code]] = 0;
    }

private:
    std::unique_ptr<std::uint16_t[]> Children;
    std::uint32_t SlotOf[CodeCount] = {};
};

// Packs codes least significant bit first into bytes. Eight bytes are stored at once and only
// the complete ones are kept, so a code costs no loop over its bytes; the byte after the last
// complete one is overwritten by the next code.
struct TCodePacker {
    // Room needed after `Next` for one Put.
    static constexpr std::int32_t Slack = 8;

    std::uint64_t Bits = 0; // bits of the incomplete byte, the oldest in bit 0
    std::int32_t Count = 0; // how many; always below 8 between codes
    std::uint8_t* Next = nullptr;

    // Only the low `width` bits of the code are sent.
    void Put(std::uint32_t code, std::int32_t width)
    {
        Bits |= std::uint64_t(code & ((1u << width) - 1)) << Count;
        Count += width;
        std::uint64_t bytes = Bits;
        if constexpr (std::endian::native == std::endian::big)
            bytes = __builtin_bswap64(bytes);
        std::memcpy(Next, &bytes, sizeof bytes);
        const std::int32_t whole = Count >> 3;
        Next += whole;
        Bits >>= 8 * whole;
        Count &= 7;
    }
    // Fills the last byte up with zero bits.
    void PadToByte()
    {
        if (Count > 0) {
            *Next++ = std::uint8_t(Bits);
            Bits = 0;
            Count = 0;
        }
    }
};

// The common part of both encoders: code size, code packing and the walk over the pixels.
class TGIFEncoder {
public:
    virtual ~TGIFEncoder();

    // Writes the complete image data of one frame: code size byte, sub-blocks, terminator.
    // Every pixel must be below `colorCount`, else "Color not in color table".
    void Encode(TStream& stream, std::uint8_t bitsPerPixel, std::int32_t width, std::int32_t height, bool interlaced,
                const std::uint8_t* pixels, std::int32_t colorCount);
    // The same, with the pixels given a row at a time, for a frame that is not held whole; the
    // same bytes as from a buffer. Rows are asked for in the order they are written (pass by
    // pass when interlaced), each at most once.
    struct TRowSource {
        // The `width` pixels of row y, valid until the next call.
        std::function<const std::uint8_t*(std::int32_t y)> Row;
        // Whether row y and every row written after it hold only Fill; the LZW coder then codes
        // them as one run without asking for the rows after y. None: every row is asked for.
        std::function<bool(std::int32_t y)> FillFrom;
        std::uint8_t Fill = 0;
    };
    void Encode(TStream& stream, std::uint8_t bitsPerPixel, std::int32_t width, std::int32_t height, bool interlaced,
                const TRowSource& rows, std::int32_t colorCount);

protected:
    // Packs one code in the current code width.
    virtual void PutCode(std::int32_t code);
    // Hands the packed bytes to the block writer when the buffer is nearly full.
    void FlushPackedIfFull()
    {
        if (Packer.Next >= PackedLimit())
            FlushPacked();
    }
    // Hands every complete packed byte to the block writer.
    void FlushPacked();
    const std::uint8_t* PackedLimit() const { return Packed + PackedCapacity; }
    // Sends a clear code.
    virtual void Restart();
    // Codes every pixel of the frame; the end code is Encode's.
    virtual void EncodePixels() = 0;

    // Advances the pixel walk; false at the end of the frame. The pixel to read is *ReadPosition.
    bool NextPixel()
    {
        if (--PixelsLeft > 0) {
            ++ReadPosition;
            return true;
        }
        return RowByRow() && NextRow();
    }
    static std::int16_t MaxCodeOfWidth(std::int32_t width) { return std::int16_t((1 << width) - 1); }
    // Fails with "Color not in color table" when the pixel is not below the colour count.
    void CheckPixel(std::uint8_t pixel) const
    {
        if (std::int32_t(pixel) >= ColorCount)
            FailColorNotInTable();
    }
    [[noreturn]] static void FailColorNotInTable();

    std::int32_t ColorCount = 0;
    std::uint8_t BitsPerPixel = 0;
    TStream* Stream = nullptr;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool Interlaced = false;
    const std::uint8_t* Pixels = nullptr;
    TGIFWriter* Writer = nullptr;
    // Packed bytes gather here and go to the writer in large pieces: handing them over one at a
    // time cost more than the coding itself.
    static constexpr std::int32_t PackedCapacity = 4096;
    TCodePacker Packer;
    std::uint8_t Packed[PackedCapacity + 2 * TCodePacker::Slack];
    bool ClearPending = false;
    std::int32_t CodeWidth = 0;
    std::int32_t InitialCodeWidth = 0;
    std::int16_t LargestCode = 0;
    std::int16_t ClearCode = 0;
    std::int16_t EndCode = 0;
    std::int16_t FirstFreeCode = 0;
    const std::uint8_t* ReadPosition = nullptr;
    std::int64_t PixelsLeft = 0;
    std::int32_t CurrentRow = 0;
    std::int32_t Pass = 0;

    // Whether the walk goes a row at a time (interlaced rows, or rows from a source) rather than
    // over the whole buffer at once.
    bool RowByRow() const { return Interlaced || Rows != nullptr; }
    // Moves the walk to the start of the next row, in the interlaced order when the frame is
    // written so; false after the last.
    bool NextRow();
    // How many pixels the rows from the current one on hold, when they are all the source's
    // fill value (TRowSource::FillFrom); 0 otherwise.
    std::int64_t FillToEnd() const;
    std::int32_t RowsDone = 0;
    const TRowSource* Rows = nullptr;

private:
    void EncodeWith(TStream& stream, std::uint8_t bitsPerPixel, std::int32_t width, std::int32_t height,
                    bool interlaced, const std::uint8_t* pixels, const TRowSource* rows, std::int32_t colorCount);
};

// The LZW coder: finds the longest string in its table, sends its code and adds the string plus
// the next pixel. Codes up to 4094 are assigned; then a clear code starts over.
class TLZWEncoder : public TGIFEncoder {
protected:
    void PutCode(std::int32_t code) override;
    void Restart() override;
    void EncodePixels() override;

private:
    // The coding state while a run of adjacent pixels is coded.
    struct TRunState {
        std::int32_t Current;
        std::int32_t NextFree;
        std::int32_t CodeWidth;
        std::int32_t LargestCode;
        TCodePacker Packer;
    };

    // Codes the pixels from `from` up to `to`, which lie side by side in the buffer.
    template <bool ThroughVirtuals>
    void EncodeRun(const std::uint8_t* from, const std::uint8_t* to);
    // Codes `count` pixels of the value `pixel` after the current string.
    template <bool ThroughVirtuals>
    void EncodeFill(TRunState& state, std::uint8_t pixel, std::int64_t count);
    template <bool ThroughVirtuals>
    [[gnu::always_inline]] void SendAndAdd(TRunState& state, std::uint32_t slot);
    // EncodeFill from the encoder's own state.
    template <bool ThroughVirtuals>
    void EncodeFillRun(std::uint8_t pixel, std::int64_t count);
    // Runs of one value from this length on go through EncodeFill.
    static constexpr std::int64_t LongRun = 64;
    template <bool ThroughVirtuals>
    [[gnu::always_inline]] void Send(TRunState& state, std::int32_t code);
    template <bool ThroughVirtuals>
    [[gnu::always_inline]] void SendClear(TRunState& state);
    TRunState Load() const;
    void Store(const TRunState& state);

    std::int16_t CurrentString = 0;
    std::int16_t NextFreeCode = 0;
    TChildTable* Children = nullptr;
    // The chain of strings of one pixel EncodeFill knew last, and when: how many clear codes
    // had gone out and which code was free next.
    std::array<std::uint16_t, TChildTable::CodeCount> Chain{};
    std::int32_t ChainLength = 0;
    std::int32_t ChainPixel = -1;
    std::int32_t ChainNextFree = -1;
    std::uint64_t ChainClears = 0;
    std::uint64_t Clears = 0;
};

// The run-length coder: sends pixel values and codes of runs of one pixel value that it knows
// the decoder has just defined, so it needs no string table. A run of n pixels costs about the
// square root of 2n codes.
class TRLEEncoder : public TGIFEncoder {
protected:
    void Restart() override;
    void EncodePixels() override;

private:
    void EmitCounted(std::int32_t code);
    void FlushRun(std::int32_t runLength);
    void FlushRunAfterClear(std::int32_t count);
    void FlushRunFromTable(std::int32_t runLength);
    void FlushRunPlainOrClear(std::int32_t runLength);
    static std::int32_t TriangleCost(std::int32_t runLength, std::int32_t largestStringLength);
    static std::int32_t SquareRootFloor(std::int32_t value);
    void RaiseClearLimit();
    void RestoreClearLimit();

    std::int32_t CodeBudget = 0;
    std::int32_t StartWidthStep = 0;
    std::int32_t StartClearLimit = 0;
    std::int32_t RunPixel = -1;
    std::int32_t LongestRunString = 0;
    std::int32_t RunStringPixel = 0;
    std::int32_t CodesSent = 0;
    std::int32_t ClearLimit = 0;
    std::int32_t NextWidthStep = 0;
};

// The RLE encoder for RunLengthCoding, the LZW encoder for any other value.
std::unique_ptr<TGIFEncoder> CreateEncoder(TCodingMethod method);

// Where a decoder puts the values it decodes, in the order the image data carries them (for
// interlaced images, pass by pass).
class TGIFDecodeTarget {
public:
    virtual ~TGIFDecodeTarget() = default;
    // Room for the values from position `done` on: returns where they go and sets `room` to how
    // many fit there (at least 1, at most `total` - `done`). May fail, and the decoding with it.
    virtual std::uint8_t* Room(std::int64_t done, std::int64_t total, std::int64_t& room) = 0;
    // Where the buffer that every room lies in starts now (it may have moved, with its contents,
    // during the last call of Room). The decoder finds strings it wrote before by their place in
    // it, so a target hands out rooms of one buffer only.
    virtual std::uint8_t* Origin() = 0;
    // Told how many values were decoded when decoding ends, also when it fails.
    virtual void Finished(std::int64_t /*count*/) noexcept {}
    // True when what a room holds past the values decoded so far counts for nothing, so that
    // the decoder may write there before it gets there: it then copies short strings in wider
    // pieces. A target whose rooms lie in a picture filled beforehand keeps the default.
    virtual bool RoomIsScratch() const { return false; }
};

// The row that the index-th row of an interlaced image's data fills: every 8th row from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1.
std::int32_t InterlacedRow(std::int32_t index, std::int32_t height);
// The inverse: the position in the data of the rows of display row `row`.
std::int32_t InterlacedIndex(std::int32_t row, std::int32_t height);

class TGIFDecoder {
public:
    using TWarning = std::function<void(const std::string& message)>;

    // Reads the code size byte, the sub-blocks and the terminator and hands at most `total`
    // decoded values to `target` in data order. Returns how many values were decoded; a short
    // count means the data ended early. Recoverable damage is reported through `warn` (which may
    // be empty) and decoding stops early; only a looping string table fails, with "Circular
    // decoder table entry". The work is bounded by the data: nothing is asked of `target`
    // beyond what the data decodes to.
    static std::int64_t Decode(TStream& stream, std::int64_t total, TGIFDecodeTarget& target, const TWarning& warn);

    // The same into `pixels` (width*height bytes, allocated and filled with the fill value by
    // the caller; pixels the data does not reach keep it), interlaced rows put back in display
    // order.
    static void Decode(TStream& stream, std::uint8_t* pixels, std::int32_t width, std::int32_t height, bool interlaced,
                       const TWarning& warn);
};

} // namespace animora
