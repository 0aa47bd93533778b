// The LZW encoder and its string table.
#include "gif/coding.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "platform/errors.h"

namespace animora {

// ---- TChildTable ----

TChildTable::TChildTable()
{
    Children =
        GuardAllocation([] { return std::make_unique<std::uint16_t[]>(std::size_t(CodeCount) << MaxPixelBits); });
}

// ---- TLZWEncoder ----

void TLZWEncoder::PutCode(std::int32_t code)
{
    TGIFEncoder::PutCode(code);
    if (NextFreeCode > LargestCode || ClearPending) {
        if (ClearPending) {
            // The clear code went out in the old width; everything after it starts over.
            CodeWidth = InitialCodeWidth;
            LargestCode = MaxCodeOfWidth(InitialCodeWidth);
            ClearPending = false;
        } else {
            ++CodeWidth;
            // At 12 bits the width stays until the next clear code: no code reaches 4096.
            LargestCode = CodeWidth == 12 ? 4096 : MaxCodeOfWidth(CodeWidth);
        }
    }
}

void TLZWEncoder::Restart()
{
    TGIFEncoder::Restart();
    Children->Clear(FirstFreeCode, NextFreeCode);
    NextFreeCode = FirstFreeCode;
}

namespace {

// The first pixel from `from` on that is not below `colorCount`, or `to`. Most frames have none,
// which one pass that takes the largest value finds out without a branch per pixel.
const std::uint8_t* FirstOutsideTable(const std::uint8_t* from, const std::uint8_t* to, std::int32_t colorCount)
{
    if (colorCount > 255)
        return to;
    // Sixteen lanes at a time, as the compiler does not vectorise a byte maximum by itself.
    using TLanes = std::uint8_t __attribute__((vector_size(16)));
    TLanes lanes{};
    const std::uint8_t* at = from;
    for (; to - at >= 16; at += 16) {
        TLanes next;
        std::memcpy(&next, at, sizeof next);
        lanes = lanes > next ? lanes : next;
    }
    std::uint8_t largest = 0;
    for (int lane = 0; lane < 16; ++lane)
        largest = std::max(largest, std::uint8_t(lanes[lane]));
    for (; at < to; ++at)
        largest = std::max(largest, *at);
    if (largest < colorCount)
        return to;
    return std::find_if(from, to, [colorCount](std::uint8_t pixel) { return pixel >= colorCount; });
}

} // namespace

void TLZWEncoder::EncodePixels()
{
    // One table per thread, kept for the next frame: it is emptied after every frame through the
    // codes it holds, which costs less than a fresh table of up to 2 MB.
    thread_local std::unique_ptr<TChildTable> cached;
    if (cached == nullptr)
        cached = std::make_unique<TChildTable>();
    Children = cached.get();
    NextFreeCode = FirstFreeCode;
    // Codes go through the virtual PutCode and Restart only when a derived class may have
    // replaced them; otherwise the loop packs them itself, as a call per code costs about as
    // much as the rest of the coding.
    const auto encodeRun =
        typeid(*this) == typeid(TLZWEncoder) ? &TLZWEncoder::EncodeRun<false> : &TLZWEncoder::EncodeRun<true>;
    struct TEmptyAtEnd {
        TLZWEncoder& Encoder;
        ~TEmptyAtEnd()
        {
            Encoder.Children->Clear(Encoder.FirstFreeCode, Encoder.NextFreeCode);
            Encoder.Children = nullptr;
        }
    } emptyAtEnd{*this};
    Restart();
    CheckPixel(*ReadPosition);
    CurrentString = *ReadPosition;
    // The pixels after the first one: the rest of the frame, or of its first row when the
    // rows go out interlaced, and then one row after the other.
    (this->*encodeRun)(ReadPosition + 1, ReadPosition + PixelsLeft);
    while (Interlaced && NextInterlacedRow())
        (this->*encodeRun)(ReadPosition, ReadPosition + Width);
    PutCode(CurrentString);
}

// As PutCode: the code goes out in the current width, which then grows when the next free code
// no longer fits in it.
template <bool ThroughVirtuals>
inline void TLZWEncoder::Send(TRunState& state, std::int32_t code)
{
    if constexpr (ThroughVirtuals) {
        Store(state);
        PutCode(code);
        state = Load();
    } else {
        state.Packer.Put(std::uint32_t(code), state.CodeWidth);
        if (state.NextFree > state.LargestCode) {
            ++state.CodeWidth;
            state.LargestCode = state.CodeWidth == 12 ? 4096 : MaxCodeOfWidth(state.CodeWidth);
        }
    }
}

// As Restart: the clear code goes out in the current width, then the table and the width start
// over.
template <bool ThroughVirtuals>
inline void TLZWEncoder::SendClear(TRunState& state)
{
    if constexpr (ThroughVirtuals) {
        Store(state);
        Restart();
        state = Load();
    } else {
        state.Packer.Put(std::uint32_t(ClearCode), state.CodeWidth);
        state.CodeWidth = InitialCodeWidth;
        state.LargestCode = MaxCodeOfWidth(InitialCodeWidth);
        Children->Clear(FirstFreeCode, state.NextFree);
        state.NextFree = FirstFreeCode;
    }
}

template <bool ThroughVirtuals>
void TLZWEncoder::EncodeRun(const std::uint8_t* from, const std::uint8_t* to)
{
    // A pixel outside the colour table ends the frame; the pixels before it are coded first.
    const std::uint8_t* const outside = FirstOutsideTable(from, to, ColorCount);
    // The loop keeps its state in locals and writes it back on every way out: a byte it stores
    // may alias any member, so members would be read again after every code.
    TRunState state = Load();
    std::uint16_t* const children = Children->Entries();
    std::uint32_t current = std::uint32_t(state.Current);
    const std::uint8_t* at = from;
    while (at < outside) {
        // The longest string the table knows, one load per pixel.
        std::uint32_t slot = TChildTable::Slot(current, *at);
        std::uint32_t code = children[slot];
        while (code != 0) {
            current = code;
            if (++at == outside)
                break;
            slot = TChildTable::Slot(current, *at);
            code = children[slot];
        }
        // The run ended inside a string, which goes on in the next run.
        if (code != 0)
            break;
        Send<ThroughVirtuals>(state, std::int32_t(current));
        current = *at++;
        if (state.NextFree >= 4095) {
            // Code 4095 is never assigned: the table starts over after 4094.
            SendClear<ThroughVirtuals>(state);
        } else {
            // Sending does not touch the table, so the entry the search ended at is still empty.
            Children->Put(slot, state.NextFree);
            ++state.NextFree;
        }
        if (state.Packer.Next >= PackedLimit()) {
            state.Current = std::int32_t(current);
            Store(state);
            FlushPacked();
            state.Packer.Next = Packer.Next;
        }
    }
    state.Current = std::int32_t(current);
    Store(state);
    if (outside < to)
        FailColorNotInTable();
}

TLZWEncoder::TRunState TLZWEncoder::Load() const
{
    return TRunState{CurrentString, NextFreeCode, CodeWidth, LargestCode, Packer};
}

void TLZWEncoder::Store(const TRunState& state)
{
    CurrentString = std::int16_t(state.Current);
    NextFreeCode = std::int16_t(state.NextFree);
    CodeWidth = state.CodeWidth;
    LargestCode = std::int16_t(state.LargestCode);
    Packer = state.Packer;
}

} // namespace animora
