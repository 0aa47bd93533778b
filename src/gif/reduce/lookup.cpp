/*
 * Maps 24-bit colours to palette indexes and builds the palettes those indexes refer to. The
 * general lookup copies the palette, drops repeated colours and divides the colour cube into
 * cells; BuildCell keeps for a cell just the entries that can be nearest to some colour in it, so
 * a search tests a short list. The formula lookups compute index and colour arithmetically without
 * reading the palette, so each is right only with the generator whose entry order it assumes.
 * ColorCount must be above zero before a lookup is used.
 */
#include "gif/reduce/lookup.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace animora {

TColorLookup::TColorLookup(const TPalette*) {}

// ---------------------------------------------------------------------------------------------
// TSlowColorLookup

TSlowColorLookup::TSlowColorLookup(const TPalette* palette) : TColorLookup(palette), SourcePalette(palette)
{
    if (palette == nullptr || palette->EntryCount() <= 0)
        return;
    // Index bytes can only name 256 entries, so the search never looks past them.
    int count = std::min(palette->EntryCount(), 256);
    EntryCopy.resize(std::size_t(count));
    // GetEntries reports how many entries it delivered; the copy is trimmed to that number so that
    // ColorCount and EntryCopy agree.
    ColorCount = palette->GetEntries(0, count, EntryCopy.data());
    EntryCopy.resize(std::size_t(ColorCount));

    for (int i = 0; i < ColorCount; ++i) {
        const TPaletteEntry& e = EntryCopy[std::size_t(i)];
        // Only the first of several equal colours is kept, under its original palette index.
        // Leaving out the later ones cannot change which colour is nearest, and DistinctIndex
        // stays in ascending order.
        bool repeated = std::any_of(EntryCopy.begin(), EntryCopy.begin() + i, [&](const TPaletteEntry& earlier) {
            return earlier.peRed == e.peRed && earlier.peGreen == e.peGreen && earlier.peBlue == e.peBlue;
        });
        if (repeated)
            continue;
        DistinctRed.push_back(e.peRed);
        DistinctGreen.push_back(e.peGreen);
        DistinctBlue.push_back(e.peBlue);
        DistinctIndex.push_back(std::uint8_t(i));
    }
    // The SSE2 loop reads eight entries at once, so the channel arrays are padded with copies of
    // the last colour: 20 distinct colours become 24. A copy cannot alter a minimum. DistinctIndex
    // is not padded, so its size remains the true count. With no entries the loop does not run,
    // and back() is never called on an empty vector.
    while (DistinctRed.size() % 8 != 0) {
        DistinctRed.push_back(DistinctRed.back());
        DistinctGreen.push_back(DistinctGreen.back());
        DistinctBlue.push_back(DistinctBlue.back());
    }
    NearScratch.resize(DistinctRed.size());
    // Zero cannot be mistaken for a finished cell, because BuildCell stores a group count of at
    // least one in the low bits.
    Cells.assign(std::size_t(CellsPerAxis * CellsPerAxis * CellsPerAxis), 0);
}

// Works out the candidate list of one cell in two passes: the first finds the distance bound and
// each entry's nearest distance to the cube, the second appends the entries within the bound to
// Groups. It needs at least one distinct entry, since the filling at the end repeats a real
// candidate.
void TSlowColorLookup::BuildCell(std::uint32_t cell)
{
    // The cell number counts blue fastest, then green, then red: red * CellsPerAxis² + green *
    // CellsPerAxis + blue.
    const int redCell = int(cell) / (CellsPerAxis * CellsPerAxis), greenCell = int(cell) / CellsPerAxis % CellsPerAxis,
              blueCell = int(cell) % CellsPerAxis;
    const int rLo = redCell * CellSize, gLo = greenCell * CellSize, bLo = blueCell * CellSize;
    const int rHi = rLo + CellSize - 1, gHi = gLo + CellSize - 1, bHi = bLo + CellSize - 1;
    const std::size_t n = DistinctIndex.size();

    // Whatever colour of the cube is asked, its nearest entry is no farther than `bound`: the
    // entry whose farthest point of the cube is nearest is at most that far from every point.
    // Along one axis the farthest point of lo..hi is at lo or hi, the nearest is v itself when
    // lo <= v <= hi, else lo or hi.
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // SSE2 has no minimum for signed 32-bit lanes, so the smaller value is selected with a
    // comparison mask.
    const auto lesser = [](__m128i a, __m128i b) {
        const __m128i nearer = _mm_cmplt_epi32(b, a);
        return _mm_or_si128(_mm_and_si128(nearer, b), _mm_andnot_si128(nearer, a));
    };
    // The sums of squares of eight entries' 16-bit distances, in two halves of 32-bit lanes.
    const auto squares = [&](__m128i r, __m128i g, __m128i b, bool high) {
        // Interleaving red with green lets one multiply-add give r² + g² per 32-bit lane; blue is
        // paired with zero. The sum can reach 3 x 255² = 195075, too large for 16 bits.
        const __m128i rg = high ? _mm_unpackhi_epi16(r, g) : _mm_unpacklo_epi16(r, g);
        const __m128i b0 = high ? _mm_unpackhi_epi16(b, zero) : _mm_unpacklo_epi16(b, zero);
        return _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(b0, b0));
    };
    const __m128i redLo = _mm_set1_epi16(std::int16_t(rLo)), redHi = _mm_set1_epi16(std::int16_t(rHi));
    const __m128i greenLo = _mm_set1_epi16(std::int16_t(gLo)), greenHi = _mm_set1_epi16(std::int16_t(gHi));
    const __m128i blueLo = _mm_set1_epi16(std::int16_t(bLo)), blueHi = _mm_set1_epi16(std::int16_t(bHi));
    __m128i bounds = _mm_set1_epi32(std::numeric_limits<std::int32_t>::max());
    for (std::size_t i = 0; i < DistinctRed.size(); i += 8) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(DistinctRed.data() + i));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(DistinctGreen.data() + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(DistinctBlue.data() + i));
        // For an axis range of 16..23 and an entry at 30, the farthest distance is max(30 - 16, 23
        // - 30) = 14 and the nearest is max(16 - 30, 30 - 23, 0) = 7. An entry at 18 gives 5 and
        // 0.
        const __m128i fr = _mm_max_epi16(_mm_sub_epi16(r, redLo), _mm_sub_epi16(redHi, r));
        const __m128i fg = _mm_max_epi16(_mm_sub_epi16(g, greenLo), _mm_sub_epi16(greenHi, g));
        const __m128i fb = _mm_max_epi16(_mm_sub_epi16(b, blueLo), _mm_sub_epi16(blueHi, b));
        bounds = lesser(lesser(bounds, squares(fr, fg, fb, false)), squares(fr, fg, fb, true));
        const __m128i nr = _mm_max_epi16(_mm_max_epi16(_mm_sub_epi16(redLo, r), _mm_sub_epi16(r, redHi)), zero);
        const __m128i ng = _mm_max_epi16(_mm_max_epi16(_mm_sub_epi16(greenLo, g), _mm_sub_epi16(g, greenHi)), zero);
        const __m128i nb = _mm_max_epi16(_mm_max_epi16(_mm_sub_epi16(blueLo, b), _mm_sub_epi16(b, blueHi)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(NearScratch.data() + i), squares(nr, ng, nb, false));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(NearScratch.data() + i + 4), squares(nr, ng, nb, true));
    }
    // The two shuffles swap the halves and then the neighbours, which brings the smallest of the
    // four lanes into the lowest one.
    bounds = lesser(bounds, _mm_shuffle_epi32(bounds, 0x4E));
    bounds = lesser(bounds, _mm_shuffle_epi32(bounds, 0xB1));
    const int bound = _mm_cvtsi128_si32(bounds);
#else
    int bound = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < n; ++i) {
        const int r = DistinctRed[i], g = DistinctGreen[i], b = DistinctBlue[i];
        const int fr = std::max(r - rLo, rHi - r), fg = std::max(g - gLo, gHi - g), fb = std::max(b - bLo, bHi - b);
        bound = std::min(bound, fr * fr + fg * fg + fb * fb);
        const int nr = std::max(std::max(rLo - r, r - rHi), 0), ng = std::max(std::max(gLo - g, g - gHi), 0),
                  nb = std::max(std::max(bLo - b, b - bHi), 0);
        NearScratch[i] = nr * nr + ng * ng + nb * nb;
    }
#endif
    // So only entries that come at least that near to the cube can be nearest to a colour in
    // it, ties included. They are kept in index order, four to a group, the groups filled up
    // with the last candidate.
    const std::size_t start = Groups.size();
    std::size_t lanes = 0;
    std::size_t last = 0;
    // Fills the lanes of the last group and opens a new group at every fourth entry. The reference
    // is taken after emplace_back, which may move the storage. Channels times 16 reach at most
    // 4080, within a signed 16-bit lane.
    const auto put = [&](std::size_t i) {
        if (lanes % 4 == 0)
            Groups.emplace_back();
        TCandidateGroup& group = Groups.back();
        const std::size_t lane = lanes++ % 4;
        group.BlueGreen[2 * lane] = std::int16_t(DistinctBlue[i] * 16);
        group.BlueGreen[2 * lane + 1] = std::int16_t(DistinctGreen[i] * 16);
        group.RedIndex[2 * lane] = std::int16_t(DistinctRed[i] * 16);
        group.RedIndex[2 * lane + 1] = DistinctIndex[i];
        group.Colour[lane] =
            std::uint32_t(DistinctBlue[i]) | std::uint32_t(DistinctGreen[i]) << 8 | std::uint32_t(DistinctRed[i]) << 16;
    };
#if defined(__SSE2__)
    // Four entries at a time, most of them far from the cube.
    const __m128i limit = _mm_set1_epi32(bound + 1);
    for (std::size_t i = 0; i < n; i += 4) {
        const __m128i near = _mm_loadu_si128(reinterpret_cast<const __m128i*>(NearScratch.data() + i));
        // The comparison is strict, so the limit of bound + 1 lets entries exactly at the bound
        // through. Taking the lowest set bit first keeps index order.
        for (unsigned mask = unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(near, limit)))); mask != 0;
             mask &= mask - 1) {
            const std::size_t at = i + std::size_t(std::countr_zero(mask));
            // Lanes from n on are padding and have no DistinctIndex.
            if (at >= n)
                break;
            put(at);
            last = at;
        }
    }
#else
    for (std::size_t i = 0; i < n; ++i)
        if (NearScratch[i] <= bound) {
            put(i);
            last = i;
        }
#endif
    // At least one candidate has been put by now: the entry that set the bound is never farther at
    // its nearest point than at its farthest. Repeating a candidate adds no new index to the
    // answer.
    while (lanes % 4 != 0 || lanes < 4 * MinimumGroups)
        put(last);
    // Packs the position of the first group above the number of groups, so the cell's groups must
    // lie consecutively in Groups.
    Cells[cell] = std::uint32_t(start) << GroupCountBits | std::uint32_t(Groups.size() - start);
}

std::uint8_t TSlowColorLookup::MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                          std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                          std::uint8_t& matchedBlue)
{
    if (ColorCount <= 0) {
        // Callers test ColorCount first; an empty lookup answers black rather than reading
        // entries it does not have.
        matchedRed = matchedGreen = matchedBlue = 0;
        return 0;
    }
    // Blue goes in the low byte, the same layout as the Colour lanes of a group.
    const std::uint8_t index = NearestIndex(std::uint32_t(blue) | std::uint32_t(green) << 8 | std::uint32_t(red) << 16);
    // The index is the one in the original palette, hence EntryCopy and not the Distinct arrays.
    const TPaletteEntry& chosen = EntryCopy[index];
    matchedRed = chosen.peRed;
    matchedGreen = chosen.peGreen;
    matchedBlue = chosen.peBlue;
    return index;
}

// ---------------------------------------------------------------------------------------------
// Formula lookups

TNetscapeColorLookup::TNetscapeColorLookup(const TPalette* palette) : TColorLookup(palette)
{
    ColorCount = 216;
}

std::uint8_t TNetscapeColorLookup::MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                              std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                              std::uint8_t& matchedBlue)
{
    // The thresholds sit 3 above the multiples of 51 rather than halfway between the levels;
    // rendered frames have always been matched this way, so it stays.
    int r = (red + 3) / 51, g = (green + 3) / 51, b = (blue + 3) / 51;
    matchedRed = std::uint8_t(r * 51);
    matchedGreen = std::uint8_t(g * 51);
    matchedBlue = std::uint8_t(b * 51);
    // Follows MakeCubePalette's order, red slowest and blue fastest. For (255, 99, 47) the levels
    // are 5, 2 and 0, giving 5 * 36 + 2 * 6 + 0 = 192; the highest index is 215.
    return std::uint8_t(r * 36 + g * 6 + b);
}

TGrayScaleLookup::TGrayScaleLookup(const TPalette* palette) : TColorLookup(palette)
{
    ColorCount = 256;
}

std::uint8_t TGrayScaleLookup::MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                          std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                          std::uint8_t& matchedBlue)
{
    // The weights sum to 256, so white gives exactly 255 and the result fits a byte; pure red
    // gives 19635 >> 8 = 76. The gray level serves as the index because entry i of
    // MakeGrayRampPalette is gray i.
    auto gray = std::uint8_t((77 * red + 150 * green + 29 * blue) >> 8);
    matchedRed = matchedGreen = matchedBlue = gray;
    return gray;
}

TMonochromeLookup::TMonochromeLookup(const TPalette* palette) : TColorLookup(palette)
{
    ColorCount = 2;
}

std::uint8_t TMonochromeLookup::MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                           std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                           std::uint8_t& matchedBlue)
{
    // Compares the weighted sum without the shift, so no fraction is lost. Gray 127 equals the
    // limit and turns black, gray 128 turns white.
    if (77 * red + 150 * green + 29 * blue > 127 * 256) {
        matchedRed = matchedGreen = matchedBlue = 255;
        return 1;
    }
    matchedRed = matchedGreen = matchedBlue = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Palette generators

TPaletteHandle MakeCubePalette()
{
    std::vector<TPaletteEntry> entries;
    entries.reserve(216);
    // The nesting order fixes entry r * 36 + g * 6 + b, which TNetscapeColorLookup computes;
    // changing one requires changing the other.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries.push_back({std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51), 0});
    return std::make_unique<TPalette>(std::move(entries));
}

TPaletteHandle MakeGrayRampPalette()
{
    std::vector<TPaletteEntry> entries;
    entries.reserve(256);
    for (int i = 0; i < 256; ++i)
        entries.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), PC_NOCOLLAPSE});
    return std::make_unique<TPalette>(std::move(entries));
}

// Black must stay entry 0 and white entry 1, the indexes TMonochromeLookup returns.
TPaletteHandle MakeBlackWhitePalette()
{
    return std::make_unique<TPalette>(
        std::vector<TPaletteEntry>{{0, 0, 0, PC_NOCOLLAPSE}, {255, 255, 255, PC_NOCOLLAPSE}});
}

// No formula lookup belongs to these four grays; the driver matches them with the nearest-entry
// search.
TPaletteHandle MakeFourGrayPalette()
{
    std::vector<TPaletteEntry> entries;
    for (std::uint8_t level : {0, 128, 192, 255})
        entries.push_back({level, level, level, PC_NOCOLLAPSE});
    return std::make_unique<TPalette>(std::move(entries));
}

TPaletteHandle MakeHalftonePalette()
{
    // Our screen is always available, so unlike a desktop without a device context this
    // cannot fail.
    return CreateHalftonePalette();
}

TPaletteHandle MakeSystemColorsPalette()
{
    return CopyPalette(DefaultPalette());
}

TPaletteHandle MakePaletteCopy(const TPalette* palette)
{
    // A null handle makes ReduceToPalette return an empty bitmap instead of failing.
    if (palette == nullptr || palette->EntryCount() == 0)
        return nullptr;
    return CopyPalette(*palette);
}

} // namespace animora
