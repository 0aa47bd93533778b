#include "gif/reduce/lzwfit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <memory>

namespace animora {

namespace {

// The coder's string table as the fitting needs it: the code of a string plus a pixel found at
// once, as the coder finds it, and the strings one pixel longer than a given one listed, for the
// indexes that may stand in for a pixel. Kept per thread from one frame to the next and emptied
// through the codes it holds, as the coder's own table is.
//
// A string plus a pixel is found through a hash table: the table holds one string per code, at
// most 4094, so it stays small enough for the cache, where the fitting's long chains of lookups
// would otherwise wait on memory for most of them.
class TStringTable {
public:
    static constexpr int CodeCount = 4096;
    static constexpr int NoCode = 0; // no string has code 0: their codes start after the end code

    // Starts a frame whose first free code is `firstFree`.
    void Start(int firstFree)
    {
        FirstFree = firstFree;
        NextFree = firstFree;
    }
    // Empties what the frame left.
    void Empty()
    {
        for (int c = FirstFree; c < NextFree; ++c)
            Keys[Slot[std::size_t(c)]] = Free;
        std::fill(FirstChild.begin(), FirstChild.begin() + NextFree, std::uint16_t(NoCode));
        NextFree = FirstFree;
    }

    int Find(int code, int pixel) const
    {
        const std::uint32_t key = KeyOf(code, pixel);
        for (std::size_t at = SlotOf(key);; at = (at + 1) & (SlotCount - 1)) {
            if (Keys[at] == key)
                return Codes[at];
            if (Keys[at] == Free)
                return NoCode;
        }
    }
    int FirstChildOf(int code) const { return FirstChild[std::size_t(code)]; }
    int NextSiblingOf(int code) const { return NextSibling[std::size_t(code)]; }
    int PixelOf(int code) const { return Pixel[std::size_t(code)]; }

    // What the coder does when the string of `code` does not go on with `pixel`: it learns the
    // string plus the pixel, or starts over when it has given out code 4094 (true then: it sends
    // a clear code).
    bool Learn(int code, int pixel)
    {
        if (NextFree >= CodeCount - 1) {
            Empty();
            return true;
        }
        const std::uint32_t key = KeyOf(code, pixel);
        std::size_t at = SlotOf(key);
        while (Keys[at] != Free)
            at = (at + 1) & (SlotCount - 1);
        const int added = NextFree++;
        Keys[at] = key;
        Codes[at] = std::uint16_t(added);
        Slot[std::size_t(added)] = std::uint16_t(at);
        Pixel[std::size_t(added)] = std::uint8_t(pixel);
        NextSibling[std::size_t(added)] = FirstChild[std::size_t(code)];
        FirstChild[std::size_t(code)] = std::uint16_t(added);
        return false;
    }

private:
    // Twice as many slots as strings: probes stay short.
    static constexpr std::size_t SlotCount = 2 * CodeCount;
    static constexpr std::uint32_t Free = 0;
    // A string plus a pixel, never Free.
    static std::uint32_t KeyOf(int code, int pixel) { return (std::uint32_t(code) << 8 | std::uint32_t(pixel)) + 1; }
    static std::size_t SlotOf(std::uint32_t key) { return (key * 2654435761u) >> (32 - std::bit_width(SlotCount - 1)); }

    int FirstFree = 0;
    int NextFree = 0;
    std::array<std::uint32_t, SlotCount> Keys{};
    std::array<std::uint16_t, SlotCount> Codes{};
    std::array<std::uint16_t, CodeCount> FirstChild{};
    std::array<std::uint16_t, CodeCount> NextSibling{};
    std::array<std::uint8_t, CodeCount> Pixel{};
    std::array<std::uint16_t, CodeCount> Slot{};
};

class TFitter {
public:
    TFitter(std::vector<std::uint8_t>& indexes, const TBitmap& picture, const std::vector<TQualityColor>& palette,
            const std::uint8_t* movable, const TLZWFitOptions& options, TStringTable& table)
        : Indexes(indexes), Palette(palette), Options(options), Table(table)
    {
        // The true colours in one array, as the search asks for them by position.
        const int width = picture.Width(), height = picture.Height();
        Colors.resize(Indexes.size() * 3);
        for (int y = 0; y < height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(picture.ScanLine(y));
            std::copy(row, row + 3 * width, Colors.begin() + std::ptrdiff_t(y) * width * 3);
        }
        Movable.assign(Indexes.size(), 1);
        if (movable != nullptr)
            std::copy(movable, movable + Indexes.size(), Movable.begin());
        if (Options.SmoothStep >= 0)
            KeepSmooth(width, height);
        // A string of the search grows by one pixel a step, so it is never longer than the
        // budget: room for the longest, once.
        const std::size_t longest = std::size_t(std::max(Options.SearchBudget, 0)) + 1;
        Path.reserve(longest);
        Best.assign(longest, 0);
        Stack.reserve(longest + 1);
    }

    // Only the pixels of smooth areas stay movable.
    void KeepSmooth(int width, int height)
    {
        std::vector<std::uint8_t> luma(Indexes.size());
        for (std::size_t i = 0; i < luma.size(); ++i) {
            const std::uint8_t* c = Colors.data() + 3 * i;
            luma[i] = std::uint8_t((29 * c[0] + 150 * c[1] + 77 * c[2]) >> 8);
        }
        const int most = Options.SmoothStep;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = luma.data() + std::ptrdiff_t(y) * width;
            const std::uint8_t* above = y > 0 ? row - width : row;
            const std::uint8_t* below = y + 1 < height ? row + width : row;
            std::uint8_t* movable = Movable.data() + std::ptrdiff_t(y) * width;
            for (int x = 0; x < width; ++x) {
                const int l = row[x];
                int step = std::max(std::abs(l - above[x]), std::abs(l - below[x]));
                if (x > 0)
                    step = std::max(step, std::abs(l - row[x - 1]));
                if (x + 1 < width)
                    step = std::max(step, std::abs(l - row[x + 1]));
                movable[x] = movable[x] && step <= most;
            }
        }
    }

    // The codes the coder sends for `indexes`, from an empty table, which it leaves empty.
    std::int64_t CountCodes(const std::vector<std::uint8_t>& indexes)
    {
        std::int64_t codes = 1; // the last string
        int current = indexes[0];
        for (std::size_t at = 1; at < indexes.size(); ++at) {
            const int pixel = indexes[at];
            const int child = Table.Find(current, pixel);
            if (child != TStringTable::NoCode) {
                current = child;
                continue;
            }
            codes += Table.Learn(current, pixel) ? 2 : 1;
            current = pixel;
        }
        Table.Empty();
        return codes;
    }

    TLZWFit Run()
    {
        const std::int64_t n = std::int64_t(Indexes.size());
        int current = Indexes[0];
        std::int64_t at = 1;
        while (at < n) {
            const int pixel = Indexes[std::size_t(at)];
            // Where the string cannot go on other than with the pixel's own index, it goes as the
            // coder goes, without a search.
            if (Movable[std::size_t(at)] == 0 || Table.FirstChildOf(current) == TStringTable::NoCode) {
                const int child = Table.Find(current, pixel);
                if (child != TStringTable::NoCode) {
                    current = child;
                } else {
                    Result.Codes += Table.Learn(current, pixel) ? 2 : 1;
                    current = pixel;
                }
                ++at;
                continue;
            }
            const int length = Search(current, at);
            if (length > 0) {
                for (int j = 0; j < length; ++j) {
                    const auto taken = std::uint8_t(Table.PixelOf(Best[std::size_t(j)]));
                    std::uint8_t& index = Indexes[std::size_t(at + j)];
                    Result.Changed += index != taken;
                    index = taken;
                }
                current = Best[std::size_t(length - 1)];
                at += length;
                continue;
            }
            // The string ends here: the coder sends its code, learns it plus this pixel and
            // starts the next string with the pixel.
            Result.Codes += Table.Learn(current, pixel) ? 2 : 1;
            current = pixel;
            ++at;
        }
        ++Result.Codes; // the last string
        return Result;
    }

private:
    // The extra error of index `pixel` at `at` over the pixel's own index (no less than 0), or
    // -1 when the pixel may not take it.
    std::int64_t ExtraError(std::int64_t at, int pixel) const
    {
        const std::uint8_t* c = Colors.data() + 3 * at;
        const TQualityColor& p = Palette[std::size_t(pixel)];
        const TQualityColor& o = Palette[Indexes[std::size_t(at)]];
        const TColorWeights w = QualityColorWeights();
        const std::int64_t extra = WeightedDistance(w, c[2], c[1], c[0], p.Red, p.Green, p.Blue) -
                                   WeightedDistance(w, c[2], c[1], c[0], o.Red, o.Green, o.Blue);
        return extra <= Options.Tolerance ? std::max<std::int64_t>(extra, 0) : -1;
    }

    // The best string the table knows that goes on from `code` over the pixels from `at` on, each
    // pixel its own index or one it may take: the longest, less ErrorWeight for each unit of
    // extra error, and of equals the one of least error. Its codes go to Best; returns its
    // length. Depth first, the pixels' own indexes first, within the search budget.
    int Search(int code, std::int64_t at)
    {
        const std::int64_t n = std::int64_t(Indexes.size());
        Path.clear();
        std::size_t bestLength = 0;
        double bestScore = 0;
        std::int64_t bestError = 0;
        std::size_t kept = 0; // Best agrees with Path below this depth
        int steps = Options.SearchBudget;
        Stack.clear();
        Stack.push_back({code, Table.FirstChildOf(code), false, 0});
        while (!Stack.empty()) {
            TLevel& level = Stack.back();
            const std::int64_t pos = at + std::int64_t(Stack.size()) - 1;
            int child = TStringTable::NoCode;
            std::int64_t extra = 0;
            if (pos < n && steps > 0) {
                const int own = Indexes[std::size_t(pos)];
                if (!level.OwnTried) {
                    level.OwnTried = true;
                    child = Table.Find(level.Code, own);
                    --steps;
                    // A pixel that may not move has no other way on.
                    if (Movable[std::size_t(pos)] == 0)
                        level.Next = TStringTable::NoCode;
                }
                while (child == TStringTable::NoCode && level.Next != TStringTable::NoCode && steps > 0) {
                    const int candidate = level.Next;
                    level.Next = Table.NextSiblingOf(candidate);
                    --steps;
                    const int pixel = Table.PixelOf(candidate);
                    if (pixel != own && (extra = ExtraError(pos, pixel)) >= 0)
                        child = candidate;
                }
            }
            if (child == TStringTable::NoCode) {
                Stack.pop_back();
                if (!Path.empty())
                    Path.pop_back();
                kept = std::min(kept, Path.size());
                continue;
            }
            const std::int64_t error = level.Error + extra;
            Path.push_back(child);
            const double score = double(Path.size()) - Options.ErrorWeight * double(error);
            if (score > bestScore || (score == bestScore && error < bestError)) {
                bestScore = score;
                bestError = error;
                std::copy(Path.begin() + std::ptrdiff_t(kept), Path.end(), Best.begin() + std::ptrdiff_t(kept));
                bestLength = kept = Path.size();
            }
            Stack.push_back({child, Table.FirstChildOf(child), false, error});
        }
        return int(bestLength);
    }

    std::vector<std::uint8_t>& Indexes;
    const std::vector<TQualityColor>& Palette;
    std::vector<std::uint8_t> Movable;
    const TLZWFitOptions Options;
    TStringTable& Table;
    // A step of the search: the string reached, the next of its longer strings to try (the
    // pixel's own index is tried before them) and the extra error so far.
    struct TLevel {
        int Code;
        int Next; // NoCode after the last
        bool OwnTried;
        std::int64_t Error;
    };
    std::vector<TLevel> Stack;
    std::vector<std::uint8_t> Colors; // blue, green, red
    std::vector<int> Path;
    std::vector<int> Best; // the codes of the best string the search found, as many as its length

    TLZWFit Result;
};

} // namespace

TLZWFit FitIndexesToLZW(std::vector<std::uint8_t>& indexes, const TBitmap& picture24,
                        const std::vector<TQualityColor>& palette, const std::uint8_t* movable,
                        const TLZWFitOptions& options)
{
    if (palette.empty() || indexes.empty())
        return {};
    thread_local std::unique_ptr<TStringTable> cached;
    if (cached == nullptr)
        cached = std::make_unique<TStringTable>();
    TStringTable& table = *cached;
    // The coder's code size: the colour table's depth, at least 2 bits.
    const int bits = std::max(2, int(std::bit_width(palette.size() - 1)));
    table.Start((1 << bits) + 2);
    struct TEmptyAtEnd {
        TStringTable& Table;
        ~TEmptyAtEnd() { Table.Empty(); }
    } emptyAtEnd{table};
    // A string made longer now can leave the table with strings that do not come again, so the
    // fitted indexes are kept only when they are coded in fewer codes.
    const std::vector<std::uint8_t> before = indexes;
    TFitter fitter(indexes, picture24, palette, movable, options, table);
    const TLZWFit fit = fitter.Run();
    table.Empty();
    // Nothing changed: the codes counted are those of the indexes as they came.
    if (fit.Changed == 0)
        return fit;
    const std::int64_t plain = fitter.CountCodes(before);
    if (fit.Codes < plain)
        return fit;
    indexes = before;
    return {0, plain};
}

} // namespace animora
