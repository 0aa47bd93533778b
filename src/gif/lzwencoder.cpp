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
    ++Clears;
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
    const auto encodeFill =
        typeid(*this) == typeid(TLZWEncoder) ? &TLZWEncoder::EncodeFillRun<false> : &TLZWEncoder::EncodeFillRun<true>;
    Restart();
    CheckPixel(*ReadPosition);
    CurrentString = *ReadPosition;
    // The pixels after the first one: the rest of the frame, or of its first row when the
    // rows go out interlaced or come from a source, and then one row after the other. Rows of
    // a source's fill value up to the end are one run.
    if (const std::int64_t fill = FillToEnd(); fill > 0) {
        (this->*encodeFill)(Rows->Fill, fill - 1);
    } else {
        (this->*encodeRun)(ReadPosition + 1, ReadPosition + PixelsLeft);
        while (RowByRow() && NextRow()) {
            if (const std::int64_t rest = FillToEnd(); rest > 0) {
                (this->*encodeFill)(Rows->Fill, rest);
                break;
            }
            (this->*encodeRun)(ReadPosition, ReadPosition + Width);
        }
    }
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
        ++Clears;
        state.CodeWidth = InitialCodeWidth;
        state.LargestCode = MaxCodeOfWidth(InitialCodeWidth);
        Children->Clear(FirstFreeCode, state.NextFree);
        state.NextFree = FirstFreeCode;
    }
}

// A run of `count` pixels of one value, coded as EncodeRun codes them but without walking the
// table pixel by pixel, and without the pixels themselves. Once the current string is that one
// pixel, the strings of 2, 3, ... of it form a chain in the table (a string is added only after
// the one a pixel shorter), and each step of EncodeRun walks the whole chain, sends its longest
// string and adds that plus one pixel: here a step is the chain's length looked up, so a run of
// n pixels costs about sqrt(2n) steps rather than n lookups. The codes sent and the table after
// it are EncodeRun's to the bit; the run may end inside a string, which goes on after it.
template <bool ThroughVirtuals>
void TLZWEncoder::EncodeFill(TRunState& state, std::uint8_t pixel, std::int64_t count)
{
    std::uint16_t* const children = Children->Entries();
    // The walk from the current string, whatever it is, up to the first string the table lacks.
    auto current = std::uint32_t(state.Current);
    for (; count > 0; --count) {
        const std::uint16_t code = children[TChildTable::Slot(current, pixel)];
        if (code == 0)
            break;
        current = code;
    }
    state.Current = std::int32_t(current);
    if (count == 0)
        return;
    SendAndAdd<ThroughVirtuals>(state, TChildTable::Slot(current, pixel));
    state.Current = pixel;
    --count;
    // Chain[k]: the code of the string of k + 1 pixels; `longest` of them are known. The chain
    // the last run left holds while nothing was added to the table since (the same next free
    // code, no clear), as for the rows of a frame of one value.
    std::uint16_t* const chain = Chain.data();
    std::int32_t longest = ChainLength;
    if (ChainPixel != pixel || ChainNextFree != state.NextFree || ChainClears != Clears) {
        chain[0] = pixel;
        longest = 1;
        while (std::uint16_t next = children[TChildTable::Slot(chain[longest - 1], pixel)])
            chain[longest++] = next;
    }
    // A step takes `longest` more pixels: the chain's longest string goes out, and the last
    // pixel starts the next string.
    while (count >= longest) {
        state.Current = chain[longest - 1];
        SendAndAdd<ThroughVirtuals>(state, TChildTable::Slot(chain[longest - 1], pixel));
        count -= longest;
        // A full table started over: the chain is the pixel alone again.
        if (state.NextFree == FirstFreeCode) {
            longest = 1;
        } else {
            chain[longest] = std::uint16_t(state.NextFree - 1);
            ++longest;
        }
    }
    ChainPixel = pixel;
    ChainLength = longest;
    ChainNextFree = state.NextFree;
    ChainClears = Clears;
    // The pixels left make a string the chain holds.
    state.Current = chain[count];
}

template <bool ThroughVirtuals>
void TLZWEncoder::EncodeFillRun(std::uint8_t pixel, std::int64_t count)
{
    TRunState state = Load();
    EncodeFill<ThroughVirtuals>(state, pixel, count);
    Store(state);
}

// Sends the current string, whose search ended at the empty `slot`, and adds it there, or
// starts the table over when it is full; then hands on the packed bytes when they are many.
template <bool ThroughVirtuals>
inline void TLZWEncoder::SendAndAdd(TRunState& state, std::uint32_t slot)
{
    Send<ThroughVirtuals>(state, state.Current);
    if (state.NextFree >= 4095) {
        // Code 4095 is never assigned: the table starts over after 4094.
        SendClear<ThroughVirtuals>(state);
    } else {
        // Sending does not touch the table, so the entry the search ended at is still empty.
        Children->Put(slot, state.NextFree);
        ++state.NextFree;
    }
    if (state.Packer.Next >= PackedLimit()) {
        Store(state);
        FlushPacked();
        state.Packer.Next = Packer.Next;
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
    // The end of the run of one value found last, so that a run is measured once.
    const std::uint8_t* runEnd = from;
    while (at < outside) {
        // A long run of one value goes the short way; it is measured once.
        if (outside - at >= LongRun && at[0] == at[LongRun - 1]) {
            if (runEnd <= at)
                runEnd = std::find_if(at, outside, [value = *at](std::uint8_t pixel) { return pixel != value; });
            if (runEnd - at >= LongRun) {
                state.Current = std::int32_t(current);
                EncodeFill<ThroughVirtuals>(state, *at, runEnd - at);
                current = std::uint32_t(state.Current);
                at = runEnd;
                continue;
            }
        }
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
        // SendAndAdd written out, with the string kept in a local: through the call this loop
        // codes photos and noise 5-8 % slower.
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
