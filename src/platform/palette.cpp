/*
 * Looks up entries in palettes and builds the fixed ones. The two desktop palettes are
 * function-local statics, built once on first call and lent out by reference, while the halftone
 * and copied palettes are new objects that the caller owns. The halftone palette takes its first
 * and last ten entries from the default palette, so a change to that list shows up in both.
 */
#include "platform/palette.h"

#include <algorithm>

namespace animora {

int TPalette::GetEntries(int start, int count, TPaletteEntry* out) const
{
    if (start < 0 || count <= 0 || start >= EntryCount())
        return 0;
    // The check above keeps this difference positive: with 256 entries, start 250 and count 10
    // give 6. The caller's buffer needs room for that many.
    int n = std::min(count, EntryCount() - start);
    std::copy_n(Entries.begin() + start, n, out);
    return n;
}

int TPalette::NearestIndex(TColor color) const
{
    int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    int best = -1;
    int bestDistance = 0;
    for (int i = 0; i < EntryCount(); ++i) {
        const TPaletteEntry& e = Entries[std::size_t(i)];
        int dr = r - e.peRed, dg = g - e.peGreen, db = b - e.peBlue;
        int distance = dr * dr + dg * dg + db * db;
        // The first entry is taken whatever its distance; after that the strict comparison keeps
        // the lower index on a tie.
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0)
                break;
        }
    }
    return best;
}

const TPalette& SystemPalette16()
{
    static const TPalette palette({
        {0, 0, 0, 0},
        {128, 0, 0, 0},
        {0, 128, 0, 0},
        {128, 128, 0, 0},
        {0, 0, 128, 0},
        {128, 0, 128, 0},
        {0, 128, 128, 0},
        {192, 192, 192, 0},
        {128, 128, 128, 0},
        {255, 0, 0, 0},
        {0, 255, 0, 0},
        {255, 255, 0, 0},
        {0, 0, 255, 0},
        {255, 0, 255, 0},
        {0, 255, 255, 0},
        {255, 255, 255, 0},
    });
    return palette;
}

const TPalette& DefaultPalette()
{
    static const TPalette palette({
        {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
        {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
        {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
        {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
    });
    return palette;
}

TPaletteHandle CreateHalftonePalette()
{
    const auto& system = DefaultPalette().Entries;
    std::vector<TPaletteEntry> entries(system.begin(), system.begin() + 10);
    // Blue runs fastest, so a cube colour sits at 10 + 36r + 6g + b: pure red (5, 0, 0) is entry
    // 190.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries.push_back({std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51), 0});
    // Twenty grays between the cube's own gray steps, so gray pictures keep their tones.
    for (int i = 1; i <= 20; ++i) {
        // The levels run from 12 to 242 and none is a multiple of 51, so no gray repeats one of
        // the cube's.
        auto level = std::uint8_t(i * 255 / 21);
        entries.push_back({level, level, level, 0});
    }
    // Completes 10 + 216 + 20 + 10 = 256 entries.
    entries.insert(entries.end(), system.begin() + 10, system.end());
    return std::make_unique<TPalette>(std::move(entries));
}

TPaletteHandle CopyPalette(const TPalette& palette)
{
    return std::make_unique<TPalette>(palette);
}

} // namespace animora
