// Colour lookups and the fixed palettes they serve.
//
// A lookup maps any colour to an entry of one palette and gives back the colour of that entry,
// so that a dithering engine can compute the error it spreads. The formula lookups
// (TNetscapeColorLookup, TGrayScaleLookup, TMonochromeLookup) are only correct together with the
// generated palette they belong to (MakeCubePalette, MakeGrayRampPalette, MakeBlackWhitePalette);
// TSlowColorLookup searches any palette for its nearest entry.
#pragma once

#include "platform/palette.h"

#include <cstdint>
#include <vector>

class TColorLookup {
public:
    // The base ignores the palette; each descendant decides what it takes from it.
    explicit TColorLookup(const TPalette* palette);
    virtual ~TColorLookup() = default;

    TColorLookup(const TColorLookup&) = delete;
    TColorLookup& operator=(const TColorLookup&) = delete;

    // The index of the palette entry chosen for (red, green, blue); the entry's own colour is
    // stored in the matched out-parameters.
    virtual std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                                    std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) = 0;

    // The number of palette entries the lookup can return; 0 means it must not be asked.
    std::int32_t ColorCount = 0;
};

// The nearest entry of any palette: the smallest squared distance in red, green and blue, the
// lowest index among equally near entries. The result is exactly that of an exhaustive search
// of the palette (TPalette::NearestIndex); the search itself is pruned, because this lookup runs
// once per pixel of every reduced picture and dominates the cost of saving.
class TSlowColorLookup final : public TColorLookup {
public:
    // Copies the first 256 entries of the palette; no palette, or one without entries, gives
    // ColorCount 0. The palette stays with its owner and is not read again.
    explicit TSlowColorLookup(const TPalette* palette);

    std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                            std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) override;

    // The entries searched: a copy of the palette's first ColorCount entries.
    std::vector<TPaletteEntry> EntryCopy;
    // The palette the lookup was made for; borrowed.
    const TPalette* SourcePalette = nullptr;

private:
    // Colour space is cut into cubes of CellSize^3 colours. For each cube, on its first use, the
    // lookup lists the entries that can be nearest to some colour in it; a match then compares
    // only those. An entry e can only be nearest to a colour in the cube when its least distance
    // to the cube is at most the smallest "greatest distance" of any entry to the cube, so the
    // list is exact, ties included. Cubes of 16 levels per channel keep the lists short (a few
    // entries for a photo's palette) while the 4096 lists cost little to build even for a small
    // picture.
    static constexpr int CellShift = 4;
    static constexpr int CellSize = 1 << CellShift;
    static constexpr int CellsPerAxis = 256 / CellSize;

    void BuildCell(int cell, int redCell, int greenCell, int blueCell);

    // A candidate carries its entry's colour, so that a match reads one small array.
    struct TCandidate {
        std::uint8_t Red, Green, Blue, Index;
    };

    // Offset of each cube's candidate list in Candidates; -1 while it is not built.
    std::vector<std::int32_t> CellStart;
    std::vector<std::uint16_t> CellCount;
    std::vector<TCandidate> Candidates;
    // The entries that can be chosen at all, channel by channel so that building a cube's list
    // is a plain loop. Entries that repeat the colour of an earlier entry are left out: the
    // earlier one always wins the tie.
    std::vector<std::int32_t> DistinctRed, DistinctGreen, DistinctBlue;
    std::vector<std::uint8_t> DistinctIndex;
    std::vector<std::int32_t> NearScratch;
};

// The 6 x 6 x 6 colour cube of MakeCubePalette: each channel to the level (value + 3) div 51.
class TNetscapeColorLookup final : public TColorLookup {
public:
    explicit TNetscapeColorLookup(const TPalette* palette);
    std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                            std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) override;
};

// The 256 grays of MakeGrayRampPalette: gray = (77 red + 150 green + 29 blue) shr 8.
class TGrayScaleLookup final : public TColorLookup {
public:
    explicit TGrayScaleLookup(const TPalette* palette);
    std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                            std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) override;
};

// Black (0) and white (1) of MakeBlackWhitePalette, split at a weighted brightness of 127.
class TMonochromeLookup final : public TColorLookup {
public:
    explicit TMonochromeLookup(const TPalette* palette);
    std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                            std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) override;
};

// Palette generators. Each returns a new palette owned by the caller.

// 216 entries: entry 36 r + 6 g + b is (51 r, 51 g, 51 b) for r, g, b from 0 to 5; flags 0.
TPaletteHandle MakeCubePalette();
// 256 entries: entry i is (i, i, i); no-collapse.
TPaletteHandle MakeGrayRampPalette();
// 2 entries: black, white; no-collapse.
TPaletteHandle MakeBlackWhitePalette();
// 4 entries: the grays 0, 128, 192, 255; no-collapse.
TPaletteHandle MakeFourGrayPalette();
// The platform's halftone palette of the screen.
TPaletteHandle MakeHalftonePalette();
// The 20 static system colours (the platform's default palette), as a palette of one's own.
TPaletteHandle MakeSystemColorsPalette();
// A copy of a caller's palette; none when the caller has no palette or it has no entries.
TPaletteHandle MakePaletteCopy(const TPalette* palette);
