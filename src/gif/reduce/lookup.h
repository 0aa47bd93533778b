// Colour lookups and the fixed palettes they serve.
//
// A lookup maps any colour to an entry of one palette and gives back the colour of that entry,
// so that a dithering engine can compute the error it spreads. The formula lookups
// (TNetscapeColorLookup, TGrayScaleLookup, TMonochromeLookup) are only correct together with the
// generated palette they belong to (MakeCubePalette, MakeGrayRampPalette, MakeBlackWhitePalette);
// TSlowColorLookup searches any palette for its nearest entry.
#pragma once

#include "platform/palette.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace animora {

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

    // The index MatchColor gives, for a colour packed as blue | green << 8 | red << 16 (the byte
    // order of a 24-bit row). ColorCount must be above 0. Inline, so that a dithering loop pays
    // no call per pixel.
    std::uint8_t NearestIndex(std::uint32_t blueGreenRed);
#if defined(__SSE2__)
    // As NearestIndex, also giving the entry's colour in the low four bytes of `colour`: blue,
    // green, red, 0. A dithering loop gets the colour without waiting for a second lookup.
    std::uint8_t NearestEntry(std::uint32_t blueGreenRed, __m128i& colour);
#endif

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

    void BuildCell(std::uint32_t cell);

    // A cube's candidates, four at a time, laid out so that four keys take a few vector
    // instructions: 16-bit pairs (16 blue, 16 green) and (16 red, index). Multiplied and added
    // pairwise, the differences to the asked colour's pairs give 256 (db^2 + dg^2) and, with
    // the index multiplied by 1, 256 dr^2 + index, in 32 bits (16 x 255 still fits 16 bits).
    // Each candidate's colour rides along, so the search ends with the colour as well as the
    // index. A list is padded to at least MinimumGroups whole groups by repeating its last candidate,
    // which changes no minimum.
    struct alignas(16) TCandidateGroup {
        std::int16_t BlueGreen[8];
        std::int16_t RedIndex[8];
        std::uint32_t Colour[4]; // blue | green << 8 | red << 16
    };
    static constexpr int GroupCountBits = 7; // up to 64 groups of 4: all 256 entries
    static constexpr std::uint32_t MinimumGroups = 1;

    // Per cube: the offset of its first group in Groups << GroupCountBits | the number of
    // groups; 0 while the list is not built (a built list has at least one group).
    std::vector<std::uint32_t> Cells;
    std::vector<TCandidateGroup> Groups;

    // The candidate groups of the cube that holds a colour (blue | green << 8 | red << 16),
    // built on first use, and their number.
    const TCandidateGroup* CellGroups(std::uint32_t blueGreenRed, std::uint32_t& count)
    {
        const std::uint32_t cell =
            (blueGreenRed >> 12 & 0xF00) | (blueGreenRed >> 8 & 0xF0) | (blueGreenRed >> 4 & 0xF);
        if (Cells[cell] == 0)
            BuildCell(cell);
        count = Cells[cell] & ((1u << GroupCountBits) - 1);
        return Groups.data() + (Cells[cell] >> GroupCountBits);
    }
    // The entries that can be chosen at all, channel by channel so that building a cube's list
    // takes eight entries at a time; the channels are padded to a multiple of eight with the
    // last entry again, which changes no bound. Entries that repeat the colour of an earlier
    // entry are left out: the earlier one always wins the tie.
    std::vector<std::int16_t> DistinctRed, DistinctGreen, DistinctBlue;
    std::vector<std::uint8_t> DistinctIndex;
    std::vector<std::int32_t> NearScratch;
};

#if defined(__SSE2__)
inline std::uint8_t TSlowColorLookup::NearestEntry(std::uint32_t blueGreenRed, __m128i& colour)
{
    std::uint32_t count;
    const TCandidateGroup* group = CellGroups(blueGreenRed, count);
    // The distance and the index in one key, distance << 8 | index: the smallest key is the
    // nearest entry, and among equally near entries the one with the lowest index. Keys stay
    // below 3 x 255^2 x 256 < 2^31, so signed comparisons order them.
    const auto blue = std::int32_t(blueGreenRed & 0xFF) * 16, green = std::int32_t(blueGreenRed >> 8 & 0xFF) * 16,
               red = std::int32_t(blueGreenRed >> 16 & 0xFF) * 16;
    const __m128i blueGreen = _mm_set1_epi32(blue | green << 16);
    const __m128i redZero = _mm_set1_epi32(red);
    const __m128i low = _mm_set1_epi32(0xFFFF), one = _mm_set1_epi32(0x10000);
    // (16 db)^2 + (16 dg)^2 from the first pair, (16 dr)^2 + index x 1 from the second.
    const auto keys = [&](const TCandidateGroup& g) {
        const __m128i d1 = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(g.BlueGreen)), blueGreen);
        const __m128i d2 = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(g.RedIndex)), redZero);
        return _mm_add_epi32(_mm_madd_epi16(d1, d1), _mm_madd_epi16(d2, _mm_or_si128(_mm_and_si128(d2, low), one)));
    };
    // Keeps, lane by lane, the lesser key and its colour.
    __m128i best = keys(group[0]);
    colour = _mm_load_si128(reinterpret_cast<const __m128i*>(group[0].Colour));
    const auto keepLesser = [&](__m128i key, __m128i keyColour) {
        const __m128i nearer = _mm_cmplt_epi32(key, best);
        best = _mm_or_si128(_mm_and_si128(nearer, key), _mm_andnot_si128(nearer, best));
        colour = _mm_or_si128(_mm_and_si128(nearer, keyColour), _mm_andnot_si128(nearer, colour));
    };
    for (std::uint32_t i = 1; i < count; ++i)
        keepLesser(keys(group[i]), _mm_load_si128(reinterpret_cast<const __m128i*>(group[i].Colour)));
    // The least of the four lanes.
    keepLesser(_mm_shuffle_epi32(best, 0x4E), _mm_shuffle_epi32(colour, 0x4E));
    keepLesser(_mm_shuffle_epi32(best, 0xB1), _mm_shuffle_epi32(colour, 0xB1));
    return std::uint8_t(_mm_cvtsi128_si32(best));
}
#endif

inline std::uint8_t TSlowColorLookup::NearestIndex(std::uint32_t blueGreenRed)
{
#if defined(__SSE2__)
    __m128i colour;
    return NearestEntry(blueGreenRed, colour);
#else
    std::uint32_t count;
    const TCandidateGroup* group = CellGroups(blueGreenRed, count);
    const auto blue = std::int32_t(blueGreenRed & 0xFF) * 16, green = std::int32_t(blueGreenRed >> 8 & 0xFF) * 16,
               red = std::int32_t(blueGreenRed >> 16 & 0xFF) * 16;
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (std::uint32_t i = 0; i < count; ++i)
        for (int lane = 0; lane < 4; ++lane) {
            const std::int32_t db = group[i].BlueGreen[2 * lane] - blue, dg = group[i].BlueGreen[2 * lane + 1] - green,
                               dr = group[i].RedIndex[2 * lane] - red;
            best = std::min(best, db * db + dg * dg + dr * dr + group[i].RedIndex[2 * lane + 1]);
        }
    return std::uint8_t(best);
#endif
}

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

} // namespace animora
