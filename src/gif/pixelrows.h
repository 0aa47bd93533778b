// Rows of colour indexes painted onto a screen of 32-bit pixels through a table of 256 colours:
// the inner loop of composing a frame. The keyed kind leaves the pixels of the transparent index
// as they are.
//
// On x86-64 the keyed kind looks at 16 indexes at a time (SSE2, which every x86-64 processor
// has): runs without a transparent pixel are painted straight, runs of only transparent pixels
// are passed over, and mixed runs are blended four pixels at a time without a branch per pixel,
// which dithered transparency would mispredict half of the time. Elsewhere the portable kind
// below is used; it is built everywhere, so the tests compare the two.
#pragma once

#include <cstddef>
#include <cstdint>

namespace animora {

void PaintRow(std::uint32_t* out, const std::uint8_t* in, std::size_t count, const std::uint32_t* colors);
void PaintRowKeyed(std::uint32_t* out, const std::uint8_t* in, std::size_t count, const std::uint32_t* colors,
                   std::uint8_t transparent);

// The same, one pixel at a time.
void PaintRowPortable(std::uint32_t* out, const std::uint8_t* in, std::size_t count, const std::uint32_t* colors);
void PaintRowKeyedPortable(std::uint32_t* out, const std::uint8_t* in, std::size_t count, const std::uint32_t* colors,
                           std::uint8_t transparent);

} // namespace animora
