// The test fixture builder must itself write GIFs that an independent decoder reads as meant,
// or every test built on it proves nothing.
#include "support/gifbuilder.h"
#include "support/oracles.h"

#include <gtest/gtest.h>

using namespace animora;

using testsupport::GifBuilder;

namespace {

// "WIDTH HEIGHT INDEX...": the size and the first frame's indexes as Pillow reads them.
std::string PillowIndexes(const std::vector<std::uint8_t>& gif)
{
    std::string path = testsupport::TempDir() + "/builder.gif";
    testsupport::WriteFile(path, gif);
    const oracle::PillowView view = oracle::Pillow({path}).front();
    EXPECT_TRUE(view.Ok) << view.Log;
    std::string out = std::to_string(view.Width) + " " + std::to_string(view.Height);
    for (std::uint8_t index : view.Indexes)
        out += " " + std::to_string(index);
    return out;
}

} // namespace

TEST(GifBuilder, PillowReadsTheFramesWeBuild)
{
    struct Case {
        const char* name;
        std::uint16_t width, height;
        std::vector<std::uint8_t> pixels;
        int colors;
        bool interlaced;
        const char* want;
    };
    std::vector<std::uint8_t> big(300);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = std::uint8_t(i * 7 % 16);
    std::string bigWant = "30 10";
    for (auto p : big)
        bigWant += " " + std::to_string(p);
    const Case cases[] = {
        {"two colours", 2, 2, {0, 1, 1, 0}, 2, false, "2 2 0 1 1 0"},
        {"interlaced rows", 1, 5, {0, 1, 2, 3, 0}, 4, true, "1 5 0 1 2 3 0"},
        {"many clears", 30, 10, big, 16, false, bigWant.c_str()},
    };
    for (const Case& c : cases) {
        std::vector<testsupport::Rgb> table(std::size_t(c.colors));
        for (int i = 0; i < c.colors; ++i)
            table[std::size_t(i)] = {std::uint8_t(i * 16), 0, 0};
        auto gif = GifBuilder()
                       .Header(c.width, c.height, table)
                       .Frame(0, 0, c.width, c.height, c.pixels, {}, c.interlaced)
                       .Trailer()
                       .Bytes();
        EXPECT_EQ(PillowIndexes(gif), c.want) << c.name;
    }
}
