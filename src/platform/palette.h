// Logical palettes: the colour lists that palette bitmaps, colour tables and colour reduction
// share, with the fixed palettes of the desktop (20 static system colours, halftone).
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace animora {

struct TPaletteEntry {
    std::uint8_t peRed = 0;
    std::uint8_t peGreen = 0;
    std::uint8_t peBlue = 0;
    std::uint8_t peFlags = 0;
    friend constexpr bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

// A colour table entry as device-independent bitmaps store it: blue, green, red, reserved.
struct TRGBQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    friend constexpr bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

// Keeps an entry from being matched to another entry of the same colour when realised.
inline constexpr std::uint8_t PC_NOCOLLAPSE = 4;

// A logical palette (version 0x300). Whoever receives one from a builder owns it: palettes are
// handed around as std::unique_ptr<TPalette>, and borrowed as const TPalette*.
class TPalette {
public:
    TPalette() = default;
    explicit TPalette(std::vector<TPaletteEntry> entries) : Entries(std::move(entries)) {}

    std::uint16_t Version = 0x300;
    std::vector<TPaletteEntry> Entries;

    int EntryCount() const { return int(Entries.size()); }
    // Copies up to `count` entries from `start` into `out`; returns how many were copied.
    int GetEntries(int start, int count, TPaletteEntry* out) const;
    // The index of the entry nearest to `color` by squared distance in red, green and blue;
    // an exact match always wins, ties go to the lowest index. -1 for an empty palette.
    int NearestIndex(TColor color) const;
};

using TPaletteHandle = std::unique_ptr<TPalette>;

// The desktop's 20 static system colours: entries 0-9 and 10-19 of the default palette.
const TPalette& DefaultPalette();

// The 16 standard colours of the desktop (black, the eight dark colours, light gray, dark gray and
// the bright colours, in the usual order), the palette drawing falls back to when a picture
// brings none.
const TPalette& SystemPalette16();

// A 256-entry halftone palette: the first ten static colours, a 6x6x6 colour cube, twenty
// grays, and the last ten static colours.
TPaletteHandle CreateHalftonePalette();

TPaletteHandle CopyPalette(const TPalette& palette);

} // namespace animora
