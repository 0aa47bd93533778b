// The LZW encoder and its string table.
#include "gif/coding.h"

#include <cstring>

#include "platform/errors.h"

// ---- THashTable ----

THashTable::THashTable()
{
    Slots = GuardAllocation([] { return std::make_unique<std::uint32_t[]>(SlotCount); });
    Reset();
}

void THashTable::Reset()
{
    std::memset(Slots.get(), 0xFF, sizeof(std::uint32_t) * SlotCount);
}

void THashTable::Put(std::uint32_t key, std::int16_t code)
{
    std::int32_t slot = std::int32_t((key ^ (key >> 4)) % SlotCount);
    while ((Slots[slot] >> 12) != EmptyKey)
        slot = NextSlot(slot);
    Slots[slot] = (key << 12) | (std::uint32_t(code) & 0xFFF);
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
    try {
        Restart();
        CheckPixel(*ReadPosition);
        CurrentString = *ReadPosition;
        while (NextPixel()) {
            const std::uint8_t pixel = *ReadPosition;
            CheckPixel(pixel);
            const std::uint32_t key = (std::uint32_t(CurrentString) << 8) | pixel;
            std::int32_t slot;
            const std::int32_t code = table.Find(key, slot);
            if (code >= 0) {
                CurrentString = std::int16_t(code);
                continue;
            }
            PutCode(CurrentString);
            CurrentString = pixel;
            if (NextFreeCode >= 4095) {
                // Code 4095 is never assigned: the table starts over after 4094.
                Restart();
            } else {
                // The slot that ended the search is still empty: PutCode does not touch the table.
                table.PutAt(slot, key, NextFreeCode);
                ++NextFreeCode;
            }
        }
        PutCode(CurrentString);
    } catch (...) {
        StringTable = nullptr;
        throw;
    }
    StringTable = nullptr;
}
