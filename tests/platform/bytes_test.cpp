#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace animora;

// Values whose bytes differ from each other and from their reverse, and values with the top bit
// set, where a load that sign-extends a byte or shifts into the sign bit goes wrong.
TEST(LittleEndian, LoadsAndStoresTheLowByteFirst)
{
    struct Case {
        std::uint32_t Value;
        std::vector<std::uint8_t> Bytes;
    };
    const Case words[] = {
        {0x0000, {0x00, 0x00}},
        {0x1234, {0x34, 0x12}},
        {0x80FF, {0xFF, 0x80}},
        {0xFFFF, {0xFF, 0xFF}},
    };
    for (const Case& c : words) {
        EXPECT_EQ(LoadLE16(c.Bytes.data()), c.Value) << std::hex << c.Value;
        std::uint8_t stored[2] = {};
        StoreLE16(stored, std::uint16_t(c.Value));
        EXPECT_EQ(std::vector<std::uint8_t>(stored, stored + 2), c.Bytes) << std::hex << c.Value;
        std::vector<std::uint8_t> appended = {0xAA};
        AppendLE16(appended, std::uint16_t(c.Value));
        EXPECT_EQ(std::vector<std::uint8_t>(appended.begin() + 1, appended.end()), c.Bytes) << std::hex << c.Value;
    }
    const Case longs[] = {
        {0x00000000u, {0x00, 0x00, 0x00, 0x00}},
        {0x12345678u, {0x78, 0x56, 0x34, 0x12}},
        {0x80000001u, {0x01, 0x00, 0x00, 0x80}},
        {0xFF7F80FFu, {0xFF, 0x80, 0x7F, 0xFF}},
    };
    for (const Case& c : longs) {
        EXPECT_EQ(LoadLE32(c.Bytes.data()), c.Value) << std::hex << c.Value;
        std::uint8_t stored[4] = {};
        StoreLE32(stored, c.Value);
        EXPECT_EQ(std::vector<std::uint8_t>(stored, stored + 4), c.Bytes) << std::hex << c.Value;
        std::vector<std::uint8_t> appended = {0xAA};
        AppendLE32(appended, c.Value);
        EXPECT_EQ(std::vector<std::uint8_t>(appended.begin() + 1, appended.end()), c.Bytes) << std::hex << c.Value;
    }
}
