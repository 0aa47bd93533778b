// The picinspect tool: exit status and PAM output.
#include "support/oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace animora;

namespace {

std::string Tool()
{
    return testsupport::ToolPath("picinspect");
}
std::string Suite()
{
    return testsupport::CorporaDir() + "/bmpsuite";
}

} // namespace

TEST(PicInspect, WritesPamOrRefusesWithTheReason)
{
    ANIMORA_REQUIRE_CORPUS("bmpsuite");
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    std::string dir = testsupport::TempDir();
    std::string pam = dir + "/out.pam";
    ASSERT_EQ(testsupport::RunCommand(Tool() + " " + Suite() + "/g/pal4.bmp " + pam), 0);
    std::vector<std::uint8_t> bytes = testsupport::ReadFile(pam);
    std::string header = "P7\nWIDTH 127\nHEIGHT 64\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    ASSERT_EQ(bytes.size(), header.size() + 127 * 64 * 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(header.size())), header);
    EXPECT_EQ(bytes[header.size() + 3], 255) << "alpha of the first pixel";

    // Pillow reads the same picture from the BMP.
    const oracle::RgbaPicture pillow = oracle::PillowRgba({Suite() + "/g/pal4.bmp"}).front();
    ASSERT_TRUE(pillow.Ok) << pillow.Log;
    EXPECT_EQ(oracle::FirstDifference(
                  std::vector<std::uint8_t>(bytes.begin() + std::ptrdiff_t(header.size()), bytes.end()), pillow.Rgba),
              "");

    std::string err;
    EXPECT_EQ(testsupport::RunCommand(Tool() + " " + Suite() + "/b/badwidth.bmp " + pam + " 2>&1", &err), 1);
    EXPECT_NE(err.find("Invalid BMP picture size (-127 x 64)"), std::string::npos) << "got: " << err;
    EXPECT_EQ(testsupport::RunCommand(Tool() + " 2>/dev/null"), 2);

    // A PNG, which animora takes in, is read too (the same table of formats), as Pillow reads it.
    ASSERT_EQ(testsupport::RunCommand(Tool() + " " + Suite() + "/html/pal8.png " + pam), 0);
    const oracle::RgbaPicture png = oracle::PillowRgba({Suite() + "/html/pal8.png"}).front();
    ASSERT_TRUE(png.Ok) << png.Log;
    const std::vector<std::uint8_t> oursPng = testsupport::ReadFile(pam);
    ASSERT_GT(oursPng.size(), png.Rgba.size());
    EXPECT_EQ(oracle::FirstDifference(
                  std::vector<std::uint8_t>(oursPng.end() - std::ptrdiff_t(png.Rgba.size()), oursPng.end()), png.Rgba),
              "");

    // JPEG is chosen by its signature, whatever the file is called, and decodes as djpeg does
    // with its default settings (accurate integer DCT, fancy upsampling).
    std::string jpeg = dir + "/picture.bmp";
    ASSERT_EQ(testsupport::RunCommand("cp " + testsupport::CorporaDir() + "/jpeg/testimages/testorig.jpg " + jpeg), 0);
    ASSERT_EQ(testsupport::RunCommand(Tool() + " " + jpeg + " " + pam), 0);
    const std::string ppm = dir + "/djpeg.ppm";
    ASSERT_EQ(testsupport::RunCommand("djpeg -outfile " + ppm + " " + jpeg), 0);
    const oracle::RgbaPicture djpeg = oracle::PillowRgba({ppm}).front();
    ASSERT_TRUE(djpeg.Ok) << djpeg.Log;
    const std::vector<std::uint8_t> oursJpeg = testsupport::ReadFile(pam);
    const std::string endOfHeader = "ENDHDR\n";
    const auto body = std::search(oursJpeg.begin(), oursJpeg.end(), endOfHeader.begin(), endOfHeader.end());
    ASSERT_NE(body, oursJpeg.end());
    EXPECT_EQ(oracle::FirstDifference(
                  std::vector<std::uint8_t>(body + std::ptrdiff_t(endOfHeader.size()), oursJpeg.end()), djpeg.Rgba),
              "");

    // A JPEG whose data meets an end marker half way is written, with the warning libjpeg gave.
    std::vector<std::uint8_t> damaged = testsupport::ReadFile(jpeg);
    const std::vector<std::uint8_t> startOfScan = {0xFF, 0xDA};
    const auto scan = std::search(damaged.begin(), damaged.end(), startOfScan.begin(), startOfScan.end());
    ASSERT_NE(scan, damaged.end());
    const std::size_t middle = (std::size_t(scan - damaged.begin()) + damaged.size()) / 2;
    damaged[middle] = 0xFF;
    damaged[middle + 1] = 0xD9;
    testsupport::WriteFile(dir + "/damaged.jpg", damaged);
    err.clear();
    EXPECT_EQ(testsupport::RunCommand(Tool() + " " + dir + "/damaged.jpg " + pam + " 2>&1", &err), 0);
    EXPECT_EQ(err, "picinspect: " + dir + "/damaged.jpg: warning: Corrupt JPEG data: premature end of data segment\n");
}
