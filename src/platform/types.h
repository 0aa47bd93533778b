// Small value types shared by the platform layer and the module.
#pragma once

#include <cstdint>

namespace animora {

// A colour value 0x00BBGGRR: red in the low byte. The top byte is 0 for plain colours.
using TColor = std::uint32_t;

// The value that stands for "no colour".
inline constexpr TColor clNone = 0x1FFFFFFF;

constexpr TColor RGBColor(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr std::uint8_t GetRValue(TColor c)
{
    return std::uint8_t(c);
}
constexpr std::uint8_t GetGValue(TColor c)
{
    return std::uint8_t(c >> 8);
}
constexpr std::uint8_t GetBValue(TColor c)
{
    return std::uint8_t(c >> 16);
}

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

struct TPoint {
    int X = 0;
    int Y = 0;
    friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

// a * b / c rounded to the nearest integer, halves away from zero; -1 when c is 0.
constexpr int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    std::int64_t p = std::int64_t(a) * b;
    bool negative = (p < 0) != (c < 0);
    std::int64_t ap = p < 0 ? -p : p;
    std::int64_t ac = c < 0 ? -std::int64_t(c) : c;
    std::int64_t q = (ap + ac / 2) / ac;
    return int(negative ? -q : q);
}

} // namespace animora
