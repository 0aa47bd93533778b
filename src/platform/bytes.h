// Little-endian loads and stores: the byte order of every file format Animora reads or writes
// (GIF, BMP, icons); and the big-endian load that Exif blocks written in that order need. Each multi-byte field on the wire goes through one of these, so a field's
// width is named where it is read or written instead of being spelled out in shifts.
#pragma once

#include <cstdint>
#include <vector>

namespace animora {

inline std::uint16_t LoadLE16(const std::uint8_t* at)
{
    return std::uint16_t(at[0] | (at[1] << 8));
}

inline std::uint32_t LoadLE32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16) |
           (std::uint32_t(at[3]) << 24);
}

inline std::uint16_t LoadBE16(const std::uint8_t* at)
{
    return std::uint16_t(at[0] << 8 | at[1]);
}

inline void StoreLE16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
}

inline void StoreLE32(std::uint8_t* at, std::uint32_t value)
{
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
    at[2] = std::uint8_t(value >> 16);
    at[3] = std::uint8_t(value >> 24);
}

// Appending stores, for headers built up field by field.
inline void AppendLE16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

inline void AppendLE32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    AppendLE16(out, std::uint16_t(value));
    AppendLE16(out, std::uint16_t(value >> 16));
}

} // namespace animora
