// Indexes chosen for the LZW coder: a picture's indexes changed, within a bound on the colour
// error, so that the LZW coder of the GIF writer codes them in fewer codes.
//
// The coder sends the code of the longest string its table knows and then learns that string
// plus the next pixel. Where the next pixel's own index does not continue the current string but
// another index that does is nearly as close to the pixel's true colour, taking that one makes
// the string longer, and every string learnt from then on repeats what the table knows. Smooth
// gradients gain most: their rings of a nearest mapping are cut by every row at a slightly
// different place, and a pixel at a ring's edge lies almost halfway between the two colours.
//
// The choice follows the coder's own rules (longest match, codes up to 4094, then a clear code
// and a fresh table) on the indexes as they come out, so it knows the strings the coder will
// know. It sees the frame as it stands; a frame that is cut or made partly transparent later
// still codes well, only not exactly as foreseen.
#pragma once

#include "gif/reduce/quality.h"

#include <cstdint>
#include <vector>

namespace animora {

struct TLZWFitOptions {
    // A pixel may take another index when that entry's weighted squared distance to the pixel's
    // true colour is at most this much larger than that of the pixel's own entry.
    std::int64_t Tolerance = 0;
    // Of the strings that go on, the longest is taken, less this many pixels for each unit of
    // extra error it brings: a string that is one pixel longer but needs many pixels changed
    // gains little.
    double ErrorWeight = 0;
    // Only pixels of smooth areas move, whose brightness (luma, in levels) differs by at most
    // this much from each of their four neighbours; any pixel when negative.
    int SmoothStep = -1;
    // How many steps the search for the best string of one code may take.
    int SearchBudget = 16;
};

struct TLZWFit {
    // How many pixels took another index.
    std::int64_t Changed = 0;
    // The codes the coder sends for the pixels as they are now, with the clear codes between
    // them (not the clear code before the first and the end code after the last).
    std::int64_t Codes = 0;
};

// Changes `indexes` (width x height, row after row, each below palette.size()) in place. A pixel
// changes only where `movable` (same layout, may be null for all) is non-zero, and then only to
// an entry within the tolerance of its true colour, taken from `picture24` (24 bits, same size).
// With a tolerance of 0 only entries as near as the pixel's own are taken. The coder's code size
// is taken to be the depth of a colour table of palette.size() entries. The indexes are left as
// they were when the fitted ones would not be coded in fewer codes. Returns how many pixels
// changed and how many codes the coder will send for them.
TLZWFit FitIndexesToLZW(std::vector<std::uint8_t>& indexes, const TBitmap& picture24,
                        const std::vector<TQualityColor>& palette, const std::uint8_t* movable,
                        const TLZWFitOptions& options);

} // namespace animora
