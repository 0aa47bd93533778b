#include "gif/reduce/lookup.h"

#include <algorithm>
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

    for (int i = 0; i < ColorCount; ++i) {
        const TPaletteEntry& e = EntryCopy[std::size_t(i)];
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
    NearScratch.resize(DistinctIndex.size());
    Cells.assign(std::size_t(CellsPerAxis * CellsPerAxis * CellsPerAxis), 0);
}

void TSlowColorLookup::BuildCell(std::uint32_t cell)
{
    const int redCell = int(cell) / (CellsPerAxis * CellsPerAxis), greenCell = int(cell) / CellsPerAxis % CellsPerAxis,
              blueCell = int(cell) % CellsPerAxis;
    const int rLo = redCell * CellSize, gLo = greenCell * CellSize, bLo = blueCell * CellSize;
    const int rHi = rLo + CellSize - 1, gHi = gLo + CellSize - 1, bHi = bLo + CellSize - 1;
    const std::size_t n = DistinctIndex.size();

    // Whatever colour of the cube is asked, its nearest entry is no farther than `bound`: the
    // entry whose farthest point of the cube is nearest is at most that far from every point.
    // Along one axis the farthest point of lo..hi is at lo or hi, the nearest is v itself when
    // lo <= v <= hi, else lo or hi.
    int bound = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < n; ++i) {
        const int r = DistinctRed[i], g = DistinctGreen[i], b = DistinctBlue[i];
        const int fr = std::max(r - rLo, rHi - r), fg = std::max(g - gLo, gHi - g), fb = std::max(b - bLo, bHi - b);
        bound = std::min(bound, fr * fr + fg * fg + fb * fb);
        const int nr = std::max(std::max(rLo - r, r - rHi), 0), ng = std::max(std::max(gLo - g, g - gHi), 0),
                  nb = std::max(std::max(bLo - b, b - bHi), 0);
        NearScratch[i] = nr * nr + ng * ng + nb * nb;
    }
    // So only entries that come at least that near to the cube can be nearest to a colour in
    // it, ties included. They are kept in index order, four to a group, the last group filled
    // up with the last candidate.
    const std::size_t start = Groups.size();
    int lane = 4;
    std::size_t last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (NearScratch[i] > bound)
            continue;
        if (lane == 4) {
            Groups.emplace_back();
            lane = 0;
        }
        TCandidateGroup& group = Groups.back();
        group.BlueGreen[2 * lane] = std::int16_t(DistinctBlue[i]);
        group.BlueGreen[2 * lane + 1] = std::int16_t(DistinctGreen[i]);
        group.RedZero[2 * lane] = std::int16_t(DistinctRed[i]);
        group.RedZero[2 * lane + 1] = 0;
        group.Index[lane] = DistinctIndex[i];
        last = i;
        ++lane;
    }
    for (TCandidateGroup& group = Groups.back(); lane < 4; ++lane) {
        group.BlueGreen[2 * lane] = std::int16_t(DistinctBlue[last]);
        group.BlueGreen[2 * lane + 1] = std::int16_t(DistinctGreen[last]);
        group.RedZero[2 * lane] = std::int16_t(DistinctRed[last]);
        group.RedZero[2 * lane + 1] = 0;
        group.Index[lane] = DistinctIndex[last];
    }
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
    const std::uint8_t index = NearestIndex(std::uint32_t(blue) | std::uint32_t(green) << 8 | std::uint32_t(red) << 16);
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

TPaletteHandle MakeSystemColorsPalette()
{
    return CopyPalette(DefaultPalette());
}

TPaletteHandle MakePaletteCopy(const TPalette* palette)
{
    if (palette == nullptr || palette->EntryCount() == 0)
        return nullptr;
    return CopyPalette(*palette);
}
