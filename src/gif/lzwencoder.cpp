// The LZW encoder and its string table.
#include "gif/coding.h"

#include <cstring>
#include <typeinfo>

#include "platform/errors.h"

// ---- THashTable ----

THashTable::THashTable()
{
    Storage = GuardAllocation([] { return std::make_unique_for_overwrite<std::uint32_t[]>(SlotCount + CodeCount); });
    Slots = Storage.get();
    Recent = Slots + SlotCount;
    Reset();
}

void THashTable::Reset()
{
    std::memset(Storage.get(), 0xFF, sizeof(std::uint32_t) * (SlotCount + CodeCount));
}

void THashTable::Put(std::uint32_t key, std::int16_t code)
{
    std::int32_t slot = FirstSlot(key);
    while (Slots[slot] != Empty)
        slot = NextSlot(slot);
    PutAt(slot, key, code);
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
    StringTable->Reset();
    NextFreeCode = FirstFreeCode;
}

void TLZWEncoder::EncodePixels()
{
    THashTable table;
    StringTable = &table;
    NextFreeCode = FirstFreeCode;
    // Codes go through the virtual PutCode and Restart only when a derived class may have
    // replaced them; otherwise the loop packs them itself, as a call per code costs about as
    // much as the rest of the coding.
    const bool direct = typeid(*this) == typeid(TLZWEncoder);
    const auto encodeRun = direct ? &TLZWEncoder::EncodeRun<false> : &TLZWEncoder::EncodeRun<true>;
    try {
        Restart();
        CheckPixel(*ReadPosition);
        CurrentString = *ReadPosition;
        // The pixels after the first one: the rest of the frame, or of its first row when the
        // rows go out interlaced, and then one row after the other.
        (this->*encodeRun)(ReadPosition + 1, ReadPosition + PixelsLeft);
        while (Interlaced && NextInterlacedRow())
            (this->*encodeRun)(ReadPosition, ReadPosition + Width);
        PutCode(CurrentString);
    } catch (...) {
        StringTable = nullptr;
        throw;
    }
    StringTable = nullptr;
}

template <bool ThroughVirtuals>
void TLZWEncoder::EncodeRun(const std::uint8_t* from, const std::uint8_t* to)
{
    // The loop keeps its state in locals and writes it back on every way out: a byte it stores
    // may alias any member, so members would be read again after every code.
    TRunState state = Load();
    const std::int32_t colorCount = ColorCount;
    THashTable& table = *StringTable;
    for (const std::uint8_t* at = from; at < to; ++at) {
        const std::uint8_t pixel = *at;
        if (pixel >= colorCount) {
            Store(state);
            FailColorNotInTable();
        }
        const std::uint32_t key = (std::uint32_t(state.Current) << 8) | pixel;
        std::int32_t slot;
        const std::int32_t code = table.Find(key, slot);
        if (code >= 0) {
            state.Current = code;
            continue;
        }
        Send<ThroughVirtuals>(state, state.Current);
        state.Current = pixel;
        if (state.NextFree >= 4095) {
            // Code 4095 is never assigned: the table starts over after 4094.
            SendClear<ThroughVirtuals>(state);
        } else {
            // The slot that ended the search is still empty: sending does not touch the table.
            table.PutAt(slot, key, std::int16_t(state.NextFree));
            ++state.NextFree;
        }
        if (state.Packer.Next >= PackedLimit()) {
            Store(state);
            FlushPacked();
            state.Packer.Next = Packer.Next;
        }
    }
    Store(state);
}

// As PutCode: the code goes out in the current width, which then grows when the next free code
// no longer fits in it.
template <bool ThroughVirtuals>
void TLZWEncoder::Send(TRunState& state, std::int32_t code)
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
void TLZWEncoder::SendClear(TRunState& state)
{
    if constexpr (ThroughVirtuals) {
        Store(state);
        Restart();
        state = Load();
    } else {
        state.Packer.Put(std::uint32_t(ClearCode), state.CodeWidth);
        state.CodeWidth = InitialCodeWidth;
        state.LargestCode = MaxCodeOfWidth(InitialCodeWidth);
        StringTable->Reset();
        state.NextFree = FirstFreeCode;
    }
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
