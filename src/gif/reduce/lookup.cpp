#include "gif/reduce/lookup.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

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
    ColorCount = palette->GetEntries(0, count, EntryCopy.data());
    EntryCopy.resize(std::size_t(ColorCount));

    Distinct.reserve(std::size_t(ColorCount));
    for (int i = 0; i < ColorCount; ++i) {
        const TPaletteEntry& e = EntryCopy[std::size_t(i)];
        bool repeated = std::any_of(EntryCopy.begin(), EntryCopy.begin() + i, [&](const TPaletteEntry& earlier) {
            return earlier.peRed == e.peRed && earlier.peGreen == e.peGreen && earlier.peBlue == e.peBlue;
        });
        if (!repeated)
            Distinct.push_back(std::uint8_t(i));
    }
    CellStart.assign(std::size_t(CellsPerAxis * CellsPerAxis * CellsPerAxis), -1);
    CellCount.assign(CellStart.size(), 0);
}

namespace {

// The least and the greatest distance along one axis from value v to the range lo..hi.
inline int AxisNear(int v, int lo, int hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0); }
inline int AxisFar(int v, int lo, int hi) { return std::max(std::abs(v - lo), std::abs(hi - v)); }

} // namespace

void TSlowColorLookup::BuildCell(int cell, int redCell, int greenCell, int blueCell)
{
    const int rLo = redCell * CellSize, gLo = greenCell * CellSize, bLo = blueCell * CellSize;
    const int rHi = rLo + CellSize - 1, gHi = gLo + CellSize - 1, bHi = bLo + CellSize - 1;

    // Whatever colour of the cube is asked, its nearest entry is no farther than `bound`: the
    // entry whose farthest point of the cube is nearest is at most that far from every point.
    int bound = std::numeric_limits<int>::max();
    for (std::uint8_t i : Distinct) {
        const TPaletteEntry& e = EntryCopy[i];
        int dr = AxisFar(e.peRed, rLo, rHi), dg = AxisFar(e.peGreen, gLo, gHi), db = AxisFar(e.peBlue, bLo, bHi);
        bound = std::min(bound, dr * dr + dg * dg + db * db);
    }
    // So only entries that come at least that near to the cube can be nearest to a colour in
    // it. They are kept in index order, which lets a strict comparison settle ties.
    auto start = std::int32_t(Candidates.size());
    for (std::uint8_t i : Distinct) {
        const TPaletteEntry& e = EntryCopy[i];
        int dr = AxisNear(e.peRed, rLo, rHi), dg = AxisNear(e.peGreen, gLo, gHi), db = AxisNear(e.peBlue, bLo, bHi);
        if (dr * dr + dg * dg + db * db <= bound)
            Candidates.push_back(i);
    }
    CellStart[std::size_t(cell)] = start;
    CellCount[std::size_t(cell)] = std::uint16_t(Candidates.size() - std::size_t(start));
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
    const int redCell = red >> CellShift, greenCell = green >> CellShift, blueCell = blue >> CellShift;
    const int cell = (redCell * CellsPerAxis + greenCell) * CellsPerAxis + blueCell;
    if (CellStart[std::size_t(cell)] < 0)
        BuildCell(cell, redCell, greenCell, blueCell);

    const std::uint8_t* candidate = Candidates.data() + CellStart[std::size_t(cell)];
    const std::uint8_t* end = candidate + CellCount[std::size_t(cell)];
    std::uint8_t best = *candidate;
    int bestDistance = std::numeric_limits<int>::max();
    for (; candidate != end; ++candidate) {
        const TPaletteEntry& e = EntryCopy[*candidate];
        int dr = int(red) - e.peRed, dg = int(green) - e.peGreen, db = int(blue) - e.peBlue;
        int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = *candidate;
            if (distance == 0)
                break;
        }
    }
    const TPaletteEntry& chosen = EntryCopy[best];
    matchedRed = chosen.peRed;
    matchedGreen = chosen.peGreen;
    matchedBlue = chosen.peBlue;
    return best;
}

// ---------------------------------------------------------------------------------------------
// Formula lookups

TNetscapeColorLookup::TNetscapeColorLookup(const TPalette* palette) : TColorLookup(palette) { ColorCount = 216; }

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
    return std::uint8_t(r * 36 + g * 6 + b);
}

TGrayScaleLookup::TGrayScaleLookup(const TPalette* palette) : TColorLookup(palette) { ColorCount = 256; }

std::uint8_t TGrayScaleLookup::MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                          std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                          std::uint8_t& matchedBlue)
{
    auto gray = std::uint8_t((77 * red + 150 * green + 29 * blue) >> 8);
    matchedRed = matchedGreen = matchedBlue = gray;
    return gray;
}

TMonochromeLookup::TMonochromeLookup(const TPalette* palette) : TColorLookup(palette) { ColorCount = 2; }

std::uint8_t TMonochromeLookup::MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                           std::uint8_t& matchedRed, std::uint8_t& matchedGreen,
                                           std::uint8_t& matchedBlue)
{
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

TPaletteHandle MakeBlackWhitePalette()
{
    return std::make_unique<TPalette>(
        std::vector<TPaletteEntry>{{0, 0, 0, PC_NOCOLLAPSE}, {255, 255, 255, PC_NOCOLLAPSE}});
}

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

TPaletteHandle MakeSystemColorsPalette() { return CopyPalette(DefaultPalette()); }

TPaletteHandle MakePaletteCopy(const TPalette* palette)
{
    if (palette == nullptr || palette->EntryCount() == 0)
        return nullptr;
    return CopyPalette(*palette);
}
