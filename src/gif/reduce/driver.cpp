#include "gif/reduce/driver.h"

#include "gif/messages.h"
#include "gif/reduce/dib.h"
#include "gif/reduce/dither.h"
#include "gif/reduce/lookup.h"
#include "gif/reduce/octree.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace animora {

namespace {

// The palette a reduction method stands for; none for a method that names nothing or a custom
// palette that is missing or empty.
TPaletteHandle MakeMethodPalette(TReductionMethod method, TBitmap& source, TDIBReader& reader,
                                 const TPalette* customPalette, int paletteBits)
{
    switch (method) {
    case TReductionMethod::SystemColors20: return MakeSystemColorsPalette();
    case TReductionMethod::Halftone256: return MakeHalftonePalette();
    case TReductionMethod::SystemGrayScale: return MakeFourGrayPalette();
    case TReductionMethod::Monochrome: return MakeBlackWhitePalette();
    case TReductionMethod::GrayScale: return MakeGrayRampPalette();
    case TReductionMethod::Netscape216: return MakeCubePalette();
    case TReductionMethod::Quantize: return BuildOptimizedPalette(reader, 1 << paletteBits, 8, false);
    case TReductionMethod::QuantizeWithSystemColors: return BuildOptimizedPaletteFromBitmap(source, 256, 8, true);
    case TReductionMethod::CustomPalette: return MakePaletteCopy(customPalette);
    case TReductionMethod::NoReduction: break;
    }
    return nullptr;
}

// The lookup that fits the method's palette: a formula where the palette was generated for
// one, the nearest-entry search otherwise.
std::unique_ptr<TColorLookup> MakeMethodLookup(TReductionMethod method, const TPalette* palette)
{
    return GuardAllocation([&]() -> std::unique_ptr<TColorLookup> {
        switch (method) {
        case TReductionMethod::Monochrome: return std::make_unique<TMonochromeLookup>(palette);
        case TReductionMethod::GrayScale: return std::make_unique<TGrayScaleLookup>(palette);
        case TReductionMethod::Netscape216: return std::make_unique<TNetscapeColorLookup>(palette);
        default: return std::make_unique<TSlowColorLookup>(palette);
        }
    });
}

#if defined(__SSE2__)
// Stucki dithering with the nearest-entry search, the pair every standard save uses, in one
// loop that gives exactly the indexes of TStuckiDitherer driven by the loop below: the same
// serpentine order, lookups and integer arithmetic, arranged differently.
//
// A pixel's three channels (blue, green, red and a spare lane) travel together as 16-bit lanes.
// That is wide enough: an error is at most 255 either way and the kernel's weights sum to 42, so
// no sum of spread errors passes 42 x 255 = 10710.
//
// Only the two taps ahead on the same row (8 and 4) depend on the direction of travel and on the
// pixel just finished; they are added as the row is walked. The taps on the next two rows are
// symmetric (2 4 8 4 2 and 1 2 4 2 1, the first twice the second), so once a row is done its
// errors are spread in one pass over the row, in any order: a sum of integers is the same in
// any order, and each pixel still sees exactly the errors the engine would have given it.
void ReduceStucki(TDIBReader& reader, TDIBWriter& writer, TSlowColorLookup& lookup, int width, int height)
{
    constexpr int Margin = 2; // the kernel's reach beyond either edge
    const std::size_t rowLanes = std::size_t(width + 2 * Margin) * 4;
    // The errors of the row being walked, with zero margins; what the rows before have spread
    // into this row and into the next.
    std::vector<std::int16_t> buffers = GuardAllocation([&] { return std::vector<std::int16_t>(3 * rowLanes + 8, 0); });
    std::int16_t* errors = buffers.data();
    std::int16_t* spreadHere = errors + rowLanes;
    std::int16_t* spreadNext = spreadHere + rowLanes;

    const auto load = [](const std::int16_t* lanes) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes));
    };
    const auto store = [](std::int16_t* lanes, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes), v); };
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(21);
    // x div 42, rounded toward zero like C's division, for |x| <= 10731: x * 24967 / 2^20 is
    // x / 42 plus less than 1/100 of x's fraction step, so it floors to the same integer; for
    // a negative x the floor is one below the rounded-toward-zero quotient, so one is added.
    const __m128i magic = _mm_set1_epi16(24967);

    for (int row = 0; row < height; ++row) {
        const auto* sourceRow = static_cast<const std::uint8_t*>(reader.RowAt(row));
        auto* targetRow = static_cast<std::uint8_t*>(writer.RowAt(row));
        const int step = (row & 1) == 0 ? 1 : -1;
        int column = step == 1 ? 0 : width - 1;
        __m128i previous = zero, beforePrevious = zero;
        for (int i = 0; i < width; ++i, column += step) {
            const std::size_t at = std::size_t(column + Margin) * 4;
            // The spread error: from the rows above, then 8 and 4 times the last two pixels'.
            const __m128i spread = _mm_add_epi16(_mm_add_epi16(load(spreadHere + at), _mm_slli_epi16(previous, 3)),
                                                 _mm_slli_epi16(beforePrevious, 2));
            const __m128i x = _mm_add_epi16(spread, half);
            const __m128i quotient = _mm_sub_epi16(_mm_srai_epi16(_mm_mulhi_epi16(x, magic), 4), _mm_srai_epi16(x, 15));
            const std::uint8_t* pixel = sourceRow + 3 * column; // blue, green, red
            const __m128i value =
                _mm_unpacklo_epi8(_mm_cvtsi32_si128(std::int32_t(pixel[0] | pixel[1] << 8 | pixel[2] << 16)), zero);
            // Clamped to 0..255 by the saturating pack.
            const __m128i packed = _mm_packus_epi16(_mm_add_epi16(value, quotient), zero);
            __m128i matched;
            targetRow[column] = lookup.NearestEntry(std::uint32_t(_mm_cvtsi128_si32(packed)), matched);
            const __m128i error = _mm_sub_epi16(_mm_unpacklo_epi8(packed, zero), _mm_unpacklo_epi8(matched, zero));
            store(errors + at, error);
            beforePrevious = previous;
            previous = error;
        }
        // The row's errors spread into the next row (2 4 8 4 2) and the one after (1 2 4 2 1),
        // two pixels at a time; the lanes past the last pixel only touch the margin.
        for (std::size_t at = Margin * 4; at < std::size_t(width + Margin) * 4; at += 8) {
            const auto lanes = [&](std::ptrdiff_t offset) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(errors + std::ptrdiff_t(at) + offset));
            };
            const __m128i outer = _mm_add_epi16(lanes(-8), lanes(8));
            const __m128i inner = _mm_add_epi16(lanes(-4), lanes(4));
            const __m128i spread =
                _mm_add_epi16(outer, _mm_slli_epi16(_mm_add_epi16(inner, _mm_slli_epi16(lanes(0), 1)), 1));
            auto* here = reinterpret_cast<__m128i*>(spreadHere + at);
            auto* next = reinterpret_cast<__m128i*>(spreadNext + at);
            _mm_storeu_si128(here, _mm_add_epi16(_mm_loadu_si128(next), _mm_slli_epi16(spread, 1)));
            _mm_storeu_si128(next, spread);
        }
    }
}
#else
// Stucki dithering with the nearest-entry search, the pair every standard save uses, in one
// loop (where SSE2 is missing): the same integer arithmetic, serpentine order and lookups as TStuckiDitherer driven by
// the loop below (so the same indexes), without an engine call, nine cursor moves and three
// kernel calls per pixel. The three error rows keep a pixel's three channels side by side, with
// two slots of margin at each end for the kernel's reach beyond the edges.
void ReduceStucki(TDIBReader& reader, TDIBWriter& writer, TSlowColorLookup& lookup, int width, int height)
{
    constexpr int Denominator = 42;
    constexpr int Margin = 2;
    const std::size_t rowSlots = std::size_t(width + 2 * Margin) * 3;
    std::vector<std::int32_t> buffers = GuardAllocation([&] { return std::vector<std::int32_t>(3 * rowSlots, 0); });
    std::int32_t* rows[3] = {buffers.data(), buffers.data() + rowSlots, buffers.data() + 2 * rowSlots};
    for (int row = 0; row < height; ++row) {
        const auto* sourceRow = static_cast<const std::uint8_t*>(reader.RowAt(row));
        auto* targetRow = static_cast<std::uint8_t*>(writer.RowAt(row));
        const int step = (row & 1) == 0 ? 1 : -1;
        const int s1 = 3 * step, s2 = 6 * step;
        int column = step == 1 ? 0 : width - 1;
        for (int i = 0; i < width; ++i, column += step) {
            const std::size_t at = std::size_t(column + Margin) * 3;
            std::int32_t* e0 = rows[0] + at;
            std::int32_t* e1 = rows[1] + at;
            std::int32_t* e2 = rows[2] + at;
            const std::uint8_t* pixel = sourceRow + 3 * column; // blue, green, red
            const int value[3] = {pixel[2], pixel[1], pixel[0]};
            int adjusted[3];
            for (int c = 0; c < 3; ++c)
                adjusted[c] = std::clamp(value[c] + (e0[c] + Denominator / 2) / Denominator, 0, 255);
            std::uint8_t matched[3];
            targetRow[column] = lookup.MatchColor(std::uint8_t(adjusted[0]), std::uint8_t(adjusted[1]),
                                                  std::uint8_t(adjusted[2]), matched[0], matched[1], matched[2]);
            for (int c = 0; c < 3; ++c) {
                const std::int32_t error = adjusted[c] - matched[c];
                if (error == 0)
                    continue;
                e0[c + s1] += 8 * error;
                e0[c + s2] += 4 * error;
                e1[c - s2] += 2 * error;
                e1[c - s1] += 4 * error;
                e1[c] += 8 * error;
                e1[c + s1] += 4 * error;
                e1[c + s2] += 2 * error;
                e2[c - s2] += error;
                e2[c - s1] += 2 * error;
                e2[c] += 4 * error;
                e2[c + s1] += 2 * error;
                e2[c + s2] += error;
            }
        }
        // The finished row, margins included, is cleared and becomes the last one.
        std::fill(rows[0], rows[0] + rowSlots, 0);
        std::rotate(rows, rows + 1, rows + 3);
    }
}
#endif

} // namespace

std::unique_ptr<TBitmap> ReduceToPalette(TBitmap& source, TReductionMethod method, TDitherKind dither,
                                         const TPalette* customPalette, int paletteBits)
{
    // A palette of 2^bits entries only makes sense for 1 to 8 bits; anything else is refused
    // before the source is touched, rather than asking the quantizer for an impossible palette.
    if (method == TReductionMethod::Quantize && (paletteBits < 1 || paletteBits > 8))
        throw GIFException(GIFMessages::InvalidPaletteBits);

    auto result = GuardAllocation([] { return std::make_unique<TBitmap>(); });

    if (method == TReductionMethod::NoReduction) {
        result->Assign(&source);
        result->SetPixelFormat(TPixelFormat::pf24bit);
        return result;
    }

    // From here on the source is a 24-bit bitmap, whatever happens next.
    TDIBReader reader(&source, TPixelFormat::pf24bit);

    TPaletteHandle palette = MakeMethodPalette(method, source, reader, customPalette, paletteBits);
    if (!palette)
        return result;
    std::unique_ptr<TColorLookup> lookup = MakeMethodLookup(method, palette.get());
    if (lookup->ColorCount <= 0)
        return result;

    const int width = source.Width();
    if (auto* slow = dynamic_cast<TSlowColorLookup*>(lookup.get()); slow && dither == TDitherKind::Stucki) {
        TDIBWriter writer(result.get(), TPixelFormat::pf8bit, width, source.Height(), palette.get());
        ReduceStucki(reader, writer, *slow, width, source.Height());
        writer.Store();
        return result;
    }
    std::unique_ptr<TDitherEngine> engine = CreateDitherEngine(dither, width, *lookup);
    if (!engine)
        return result;

    TDIBWriter writer(result.get(), TPixelFormat::pf8bit, width, source.Height(), palette.get());
    // The height is asked again for every row, as the rows are read from the bitmap itself.
    for (int row = 0; row < source.Height(); ++row) {
        const auto* sourceRow = static_cast<const std::uint8_t*>(reader.RowAt(row));
        auto* targetRow = static_cast<std::uint8_t*>(writer.RowAt(row));
        // Serpentine order: the engine says where the row starts and which way it runs.
        for (int column = engine->CurrentColumn(); column >= 0 && column < width; column = engine->CurrentColumn()) {
            const std::uint8_t* pixel = sourceRow + 3 * column; // blue, green, red
            std::uint8_t matchedRed, matchedGreen, matchedBlue;
            targetRow[column] =
                engine->QuantizePixel(pixel[2], pixel[1], pixel[0], matchedRed, matchedGreen, matchedBlue);
        }
        engine->StartNextRow();
    }
    // Storing can fail (memory); doing it here, rather than in the writer's destructor, lets the
    // failure reach the caller, and the result is freed with it.
    writer.Store();
    return result;
}

std::unique_ptr<TBitmap> ReduceToColorCount(TBitmap& source, int colorCount, TDitherKind dither)
{
    TPaletteHandle palette = BuildOptimizedPaletteFromBitmap(source, colorCount, 8, false);
    std::unique_ptr<TBitmap> result =
        ReduceToPalette(source, TReductionMethod::CustomPalette, dither, palette.get(), 8);
    // The custom palette's reduction fills the table up to 256 entries; the frame's colours are
    // the palette's own.
    result->SetPalette(std::move(palette));
    return result;
}

} // namespace animora
