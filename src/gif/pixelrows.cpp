/*
 * Turns a row of index bytes into 32-bit pixels by table lookup; nothing is kept between calls.
 * The fast functions work through whole blocks of 8 or 16 pixels and give the remainder to the
 * portable ones, so no load or store reaches past count. No index is range-checked, so colors must
 * have an entry for every byte value that is looked up.
 */
#include "gif/pixelrows.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace animora {

namespace {

// Eight indexes with one load: fewer loads than pixels leaves the load ports to the table.
inline void PaintEight(std::uint32_t* out, const std::uint8_t* in, const std::uint32_t* colors)
{
    std::uint64_t v;
    // Copying through memcpy allows in to have any alignment.
    std::memcpy(&v, in, sizeof v);
    for (int k = 0; k < 8; ++k)
        out[k] = colors[(v >> (8 * k)) & 0xFF];
}

#if defined(__SSE2__)
// Four pixels: the table's colour where the index is not the transparent one, the screen's
// pixel where it is.
inline void BlendFour(std::uint32_t* out, const std::uint8_t* in, const std::uint32_t* colors, __m128i transparent)
{
    // The transparent index is looked up too, so its table entry must be readable although its
    // colour is then masked out.
    const __m128i painted =
        _mm_setr_epi32(int(colors[in[0]]), int(colors[in[1]]), int(colors[in[2]]), int(colors[in[3]]));
    const __m128i indexes = _mm_setr_epi32(in[0], in[1], in[2], in[3]);
    // Each lane becomes all ones where the screen pixel stays and zero where the painted one
    // replaces it.
    const __m128i keep = _mm_cmpeq_epi32(indexes, transparent);
    const __m128i screen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_and_si128(keep, screen), _mm_andnot_si128(keep, painted)));
}
#endif

} // namespace

void PaintRowPortable(std::uint32_t* out, const std::uint8_t* in, std::size_t count, const std::uint32_t* colors)
{
    for (std::size_t x = 0; x < count; ++x)
        out[x] = colors[in[x]];
}

void PaintRowKeyedPortable(std::uint32_t* out, const std::uint8_t* in, std::size_t count, const std::uint32_t* colors,
                           std::uint8_t transparent)
{
    for (std::size_t x = 0; x < count; ++x)
        if (in[x] != transparent)
            out[x] = colors[in[x]];
}

void PaintRow(std::uint32_t* out, const std::uint8_t* in, std::size_t count, const std::uint32_t* colors)
{
    std::size_t x = 0;
    for (; x + 8 <= count; x += 8)
        PaintEight(out + x, in + x, colors);
    // With count 21 the loop stops at x = 16 and 5 pixels are left; a count below 8 is painted
    // entirely here.
    PaintRowPortable(out + x, in + x, count - x, colors);
}

void PaintRowKeyed(std::uint32_t* out, const std::uint8_t* in, std::size_t count, const std::uint32_t* colors,
                   std::uint8_t transparent)
{
#if defined(__SSE2__)
    std::size_t x = 0;
    const __m128i key = _mm_set1_epi8(char(transparent));
    const __m128i key32 = _mm_set1_epi32(transparent);
    for (; x + 16 <= count; x += 16) {
        const __m128i indexes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        // One bit per pixel, bit 0 for in[x]: 0 means none is transparent, 0xFFFF that all 16 are,
        // and then out is not touched.
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(indexes, key));
        if (hits == 0) {
            PaintEight(out + x, in + x, colors);
            PaintEight(out + x + 8, in + x + 8, colors);
        } else if (hits != 0xFFFF) {
            for (std::size_t k = 0; k < 16; k += 4)
                BlendFour(out + x + k, in + x + k, colors, key32);
        }
    }
    PaintRowKeyedPortable(out + x, in + x, count - x, colors, transparent);
#else
    PaintRowKeyedPortable(out, in, count, colors, transparent);
#endif
}

} // namespace animora
