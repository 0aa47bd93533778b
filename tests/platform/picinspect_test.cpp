// The picinspect tool: exit status and PAM output.
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Tool() { return testsupport::ToolsDir() + "/picinspect"; }
std::string Suite() { return testsupport::CorporaDir() + "/bmpsuite"; }

} // namespace

TEST(PicInspect, WritesPamOrRefusesWithTheReason)
{
    std::string dir = testsupport::TempDir();
    std::string pam = dir + "/out.pam";
    ASSERT_EQ(testsupport::RunCommand(Tool() + " " + Suite() + "/g/pal4.bmp " + pam), 0);
    std::vector<std::uint8_t> bytes = testsupport::ReadFile(pam);
    std::string header = "P7\nWIDTH 127\nHEIGHT 64\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    ASSERT_EQ(bytes.size(), header.size() + 127 * 64 * 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(header.size())), header);
    EXPECT_EQ(bytes[header.size() + 3], 255) << "alpha of the first pixel";

    // Pillow reads the same picture from the BMP.
    std::string pillow;
    ASSERT_EQ(testsupport::RunCommand(testsupport::SystemPython() +
                                          " -c \"import sys, hashlib; from PIL import Image; "
                                          "print(hashlib.sha256(Image.open(sys.argv[1]).convert('RGBA').tobytes()).hexdigest())\" " +
                                          Suite() + "/g/pal4.bmp",
                                      &pillow),
              0);
    std::string ours;
    ASSERT_EQ(testsupport::RunCommand("tail -c " + std::to_string(127 * 64 * 4) + " " + pam + " | sha256sum | cut -d' ' -f1", &ours), 0);
    EXPECT_EQ(ours, pillow);

    std::string err;
    EXPECT_EQ(testsupport::RunCommand(Tool() + " " + Suite() + "/b/badwidth.bmp " + pam + " 2>&1", &err), 1);
    EXPECT_NE(err.find("Invalid BMP picture size (-127 x 64)"), std::string::npos) << "got: " << err;
    EXPECT_EQ(testsupport::RunCommand(Tool() + " " + Suite() + "/html/pal8.png " + pam + " 2>/dev/null"), 1);
    EXPECT_EQ(testsupport::RunCommand(Tool() + " 2>/dev/null"), 2);

    // JPEG is chosen by its signature, whatever the file is called, and decodes as djpeg does
    // with its default settings (accurate integer DCT, fancy upsampling).
    std::string jpeg = dir + "/picture.bmp";
    ASSERT_EQ(testsupport::RunCommand("cp " + testsupport::CorporaDir() + "/jpeg/testimages/testorig.jpg " + jpeg), 0);
    ASSERT_EQ(testsupport::RunCommand(Tool() + " " + jpeg + " " + pam), 0);
    std::string djpeg;
    ASSERT_EQ(testsupport::RunCommand("djpeg " + jpeg + " | " + testsupport::SystemPython() +
                                          " -c \"import sys, hashlib; from PIL import Image; "
                                          "print(hashlib.sha256(Image.open(sys.stdin.buffer).convert('RGBA').tobytes()).hexdigest())\"",
                                      &djpeg),
              0);
    std::string oursJpeg;
    ASSERT_EQ(testsupport::RunCommand("sed '1,/^ENDHDR$/d' " + pam + " | sha256sum | cut -d' ' -f1", &oursJpeg), 0);
    EXPECT_EQ(oursJpeg, djpeg);
}
