// The JPEG picture against libjpeg-turbo's own command-line decoder: every decoded pixel must be
// the one djpeg writes with its default settings (accurate integer DCT, fancy upsampling).
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/jpeg.h"
#include "platform/streams.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include <jpeglib.h>

using namespace animora;

namespace {

using testsupport::CorporaDir;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string TestImages()
{
    return CorporaDir() + "/jpeg/testimages/";
}

// A PPM (P6) or PGM (P5) picture with 8-bit samples, grey expanded to RGB.
struct Pnm {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> RGB;
};

Pnm ReadPnm(const std::vector<std::uint8_t>& bytes)
{
    std::size_t pos = 0;
    auto token = [&] {
        std::string text;
        while (pos < bytes.size()) {
            char c = char(bytes[pos]);
            if (c == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos;
                if (!text.empty())
                    break;
            } else {
                text += c;
                ++pos;
            }
        }
        return text;
    };
    std::string magic = token();
    Pnm pnm;
    pnm.Width = std::stoi(token());
    pnm.Height = std::stoi(token());
    if (token() != "255" || (magic != "P5" && magic != "P6"))
        throw std::runtime_error("unexpected PNM header " + magic);
    int channels = magic == "P6" ? 3 : 1;
    std::size_t count = std::size_t(pnm.Width) * pnm.Height;
    if (bytes.size() - pos < count * channels)
        throw std::runtime_error("short PNM");
    for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            pnm.RGB.push_back(bytes[pos + i * channels + (channels == 3 ? c : 0)]);
    return pnm;
}

// "" when equal, otherwise where and how the two differ.
std::string Difference(const TJPEGPixels& got, const Pnm& want)
{
    std::ostringstream out;
    if (got.Width != want.Width || got.Height != want.Height) {
        out << "size: got " << got.Width << "x" << got.Height << ", want " << want.Width << "x" << want.Height;
        return out.str();
    }
    for (std::size_t i = 0; i < got.RGB.size(); ++i)
        if (got.RGB[i] != want.RGB[i]) {
            std::size_t pixel = i / 3;
            out << "pixel (" << pixel % got.Width << ", " << pixel / got.Width << ") channel " << i % 3 << ": got "
                << int(got.RGB[i]) << ", want " << int(want.RGB[i]);
            return out.str();
        }
    return "";
}

Pnm Djpeg(const std::string& jpegPath, const std::string& options = "")
{
    std::string out = TempDir() + "/djpeg.pnm";
    std::string command = "djpeg -dct int " + options + " -outfile '" + out + "' '" + jpegPath + "' 2>&1";
    std::string messages;
    if (RunCommand(command, &messages) != 0)
        throw std::runtime_error("djpeg failed: " + messages);
    return ReadPnm(ReadFile(out));
}

// Runs jpegtran with `options` on a corpus file and returns the new file's path.
std::string Jpegtran(const std::string& options, const std::string& source)
{
    std::string out = TempDir() + "/jpegtran.jpg";
    std::string command = "jpegtran " + options + " -outfile '" + out + "' '" + TestImages() + source + "' 2>&1";
    std::string messages;
    if (RunCommand(command, &messages) != 0)
        throw std::runtime_error("jpegtran failed: " + messages);
    return out;
}

TJPEGImage LoadJPEG(const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    TJPEGImage jpeg;
    jpeg.LoadFromStream(stream);
    return jpeg;
}

// Encodes a four-component picture with libjpeg: `samples` are stored as given (C, M, Y, K per
// pixel), as YCCK when `ycck`, with or without the Adobe marker.
std::vector<std::uint8_t> EncodeInks(int width, int height, const std::vector<std::uint8_t>& samples, bool ycck,
                                     bool adobeMarker)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&info, 90, TRUE);
    info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + std::size_t(info.next_scanline) * width * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// Smooth ink gradients with some detail, 4 samples per pixel.
std::vector<std::uint8_t> InkPattern(int width, int height)
{
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            samples.push_back(std::uint8_t(x * 255 / (width - 1)));
            samples.push_back(std::uint8_t(y * 255 / (height - 1)));
            samples.push_back(std::uint8_t((x ^ y) * 4));
            samples.push_back(std::uint8_t(x < width / 2 ? 40 : 200));
        }
    return samples;
}

} // namespace

TEST(JPEGImage, ScaledDecodingEqualsDjpeg)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    // The corpus's scaled references were made without fancy upsampling, so djpeg's default output
    // at each scale is the reference here.
    struct Case {
        int Num, Denom;
        TJPEGScale Scale; // FullSize where the picture's Scale setting has no such factor
    } cases[] = {{1, 2, TJPEGScale::Half},
                 {1, 4, TJPEGScale::Quarter},
                 {1, 8, TJPEGScale::Eighth},
                 {3, 8, TJPEGScale::FullSize}};
    const std::string path = TestImages() + "testorig.jpg";
    std::vector<std::uint8_t> jpeg = ReadFile(path);
    TJPEGImage image = LoadJPEG(jpeg);
    for (const Case& c : cases) {
        const std::string scale = std::to_string(c.Num) + "/" + std::to_string(c.Denom);
        Pnm want = Djpeg(path, "-scale " + scale);
        EXPECT_EQ(Difference(DecodeJPEG(jpeg.data(), jpeg.size(), c.Num, c.Denom), want), "") << scale;
        if (c.Scale == TJPEGScale::FullSize)
            continue;
        // The picture's own Scale setting reaches the same decoder.
        image.SetScale(c.Scale);
        EXPECT_EQ(image.Width(), want.Width) << scale;
        EXPECT_EQ(image.Height(), want.Height) << scale;
        EXPECT_EQ(Difference(image.DecodeRGB(), want), "") << scale;
    }
}

TEST(JPEGImage, FullScaleDecodingEqualsDjpeg)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    struct Case {
        std::string Name;
        std::string Path;
    };
    std::vector<Case> cases = {
        {"baseline", TestImages() + "testorig.jpg"},
        {"baseline, other encoder settings", TestImages() + "testimgint.jpg"},
        {"arithmetic", TestImages() + "testimgari.jpg"},
        {"progressive", TestImages() + "testimgp.jpg"},
        {"grayscale", TestImages() + "testimggray.jpg"},
        {"restart marker after every MCU", Jpegtran("-restart 1B", "testorig.jpg")},
        {"restart marker after every MCU row", Jpegtran("-restart 1", "testimgint.jpg")},
        {"progressive with restart markers", Jpegtran("-progressive -restart 3B", "testorig.jpg")},
        {"progressive arithmetic", Jpegtran("-progressive -arithmetic", "testorig.jpg")},
        {"optimized Huffman tables", Jpegtran("-optimize", "testimgp.jpg")},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = ReadFile(c.Path);
        TJPEGPixels got = DecodeJPEG(bytes.data(), bytes.size());
        EXPECT_EQ(Difference(got, Djpeg(c.Path)), "") << c.Name;
    }
}

TEST(JPEGImage, AdobeCmykAndYcckEqualDjpeg)
{
    // djpeg writes four-component pictures as RGB on the Adobe convention (stored values are
    // 255 - ink), which is what a file with an Adobe marker means.
    const int width = 45, height = 29; // not a multiple of the block size
    std::vector<std::uint8_t> stored = InkPattern(width, height);
    for (bool ycck : {false, true}) {
        std::string path = TempDir() + (ycck ? "/ycck.jpg" : "/cmyk.jpg");
        WriteFile(path, EncodeInks(width, height, stored, ycck, true));
        std::vector<std::uint8_t> bytes = ReadFile(path);
        EXPECT_EQ(Difference(DecodeJPEG(bytes.data(), bytes.size()), Djpeg(path)), "") << (ycck ? "YCCK" : "CMYK");
    }
}

TEST(JPEGImage, CmykWithoutAdobeMarkerHoldsInksNotInvertedValues)
{
    // The same inks stored plainly (no Adobe marker) and inverted (Adobe marker) give the same
    // colours, up to the compression's rounding. Flat 8x8 blocks keep that rounding small.
    const int width = 32, height = 16;
    const std::uint8_t inks[4][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 128, 255, 0}, {30, 60, 90, 100}};
    std::vector<std::uint8_t> plain, inverted;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                std::uint8_t ink = inks[(x / 8 + y / 8 * 2) % 4][c];
                plain.push_back(ink);
                inverted.push_back(std::uint8_t(255 - ink));
            }
    std::vector<std::uint8_t> plainFile = EncodeInks(width, height, plain, false, false);
    std::vector<std::uint8_t> adobeFile = EncodeInks(width, height, inverted, false, true);
    TJPEGPixels fromPlain = DecodeJPEG(plainFile.data(), plainFile.size());
    TJPEGPixels fromAdobe = DecodeJPEG(adobeFile.data(), adobeFile.size());
    ASSERT_EQ(fromPlain.RGB.size(), fromAdobe.RGB.size());
    for (std::size_t i = 0; i < fromPlain.RGB.size(); ++i)
        ASSERT_NEAR(fromPlain.RGB[i], fromAdobe.RGB[i], 3) << "byte " << i;
    // White paper stays white, full cyan has no red.
    EXPECT_GE(fromPlain.RGB[0], 253);
    EXPECT_LE(fromPlain.RGB[8 * 3], 2);
}

TEST(JPEGImage, HeaderGivesTheSizeAtEveryScaleWithoutDecoding)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    // The file is cut in the middle of its scan data: the header is whole, the pixels are not.
    std::vector<std::uint8_t> bytes = ReadFile(TestImages() + "testorig.jpg");
    bytes.resize(bytes.size() / 2);
    TJPEGImage image = LoadJPEG(bytes);
    EXPECT_FALSE(image.Empty());
    EXPECT_FALSE(image.Grayscale());
    EXPECT_EQ(image.ImageWidth(), 227);
    EXPECT_EQ(image.ImageHeight(), 149);
    struct Case {
        TJPEGScale Scale;
        int Width, Height;
    } cases[] = {{TJPEGScale::FullSize, 227, 149},
                 {TJPEGScale::Half, 114, 75},
                 {TJPEGScale::Quarter, 57, 38},
                 {TJPEGScale::Eighth, 29, 19}};
    for (const Case& c : cases) {
        image.SetScale(c.Scale);
        EXPECT_EQ(image.Width(), c.Width) << int(c.Scale);
        EXPECT_EQ(image.Height(), c.Height) << int(c.Scale);
    }
    EXPECT_TRUE(LoadJPEG(ReadFile(TestImages() + "testimggray.jpg")).Grayscale());
}

TEST(JPEGImage, DamagedFilesAreRefusedWithLibjpegsMessage)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    std::vector<std::uint8_t> baseline = ReadFile(TestImages() + "testorig.jpg");
    std::vector<std::uint8_t> progressive = ReadFile(TestImages() + "testimgp.jpg");
    std::vector<std::uint8_t> arithmetic = ReadFile(TestImages() + "testimgari.jpg");
    auto cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    // libjpeg skips stray bytes between markers with a warning; a marker it does not know ends it.
    std::vector<std::uint8_t> garbageAfterSoi = {0xFF, 0xD8, 0x12, 0x34, 0x56, 0xFF, 0x9A, 0xBC, 0xDE};
    struct Case {
        std::string Name;
        std::vector<std::uint8_t> Bytes;
        bool FailsOnLoad; // otherwise the header loads and decoding fails
        std::string Message;
    } cases[] = {
        {"no bytes", {}, true, "Empty input file"},
        {"one byte", cut(baseline, 1), true, "Premature end of JPEG file"},
        {"start marker only", cut(baseline, 2), true, "Premature end of JPEG file"},
        {"cut inside the header", cut(baseline, 300), true, "Premature end of JPEG file"},
        {"cut early in the scan data", cut(baseline, 700), false, "Premature end of JPEG file"},
        {"cut in the middle of the scan data", cut(baseline, baseline.size() / 2), false, "Premature end of JPEG file"},
        {"cut 100 bytes before the end", cut(baseline, baseline.size() - 100), false, "Premature end of JPEG file"},
        {"progressive cut between scans", cut(progressive, progressive.size() * 2 / 3), false,
         "Premature end of JPEG file"},
        {"arithmetic cut in the scan data", cut(arithmetic, arithmetic.size() / 2), false,
         "Premature end of JPEG file"},
        {"a GIF file", gif, true, "Not a JPEG file: starts with 0x47 0x49"},
        {"garbage after the start marker", garbageAfterSoi, true, "Unsupported marker type 0x9a"},
        {"12-bit samples", ReadFile(TestImages() + "testorig12.jpg"), true, "Unsupported JPEG data precision 12"},
    };
    for (const Case& c : cases) {
        TMemoryStream stream(c.Bytes);
        TJPEGImage image;
        try {
            image.LoadFromStream(stream);
            EXPECT_FALSE(c.FailsOnLoad) << c.Name << ": loading did not fail";
            image.DecodeRGB();
            ADD_FAILURE() << c.Name << ": decoding did not fail";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(std::string(e.what()), c.Message) << c.Name;
        }
    }
}

TEST(JPEGImage, MissingEndMarkerPassesOnlyWhenTheScanIsComplete)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    // A single-scan Huffman file without its end marker still holds the whole picture. Where the
    // data could also have been cut between scans (progressive) or where missing data would be
    // padded silently (arithmetic coding), the missing marker is an error.
    struct Case {
        std::string File;
        std::size_t Cut;
        bool Decodes;
    } cases[] = {
        {"testorig.jpg", 2, true},  {"testorig.jpg", 1, true},  {"testimggray.jpg", 2, true},
        {"testorig.jpg", 3, false}, {"testimgp.jpg", 2, false}, {"testimgari.jpg", 2, false},
    };
    for (const Case& c : cases) {
        std::string name = c.File + " without its last " + std::to_string(c.Cut) + " bytes";
        std::vector<std::uint8_t> bytes = ReadFile(TestImages() + c.File);
        bytes.resize(bytes.size() - c.Cut);
        try {
            TJPEGPixels got = DecodeJPEG(bytes.data(), bytes.size());
            EXPECT_TRUE(c.Decodes) << name << ": decoded";
            EXPECT_EQ(Difference(got, Djpeg(TestImages() + c.File)), "") << name;
        } catch (const EInvalidGraphic& e) {
            EXPECT_FALSE(c.Decodes) << name << ": " << e.what();
            EXPECT_STREQ(e.what(), "Premature end of JPEG file") << name;
        }
    }
}

TEST(JPEGImage, FailedLoadLeavesPictureAndStreamPosition)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    std::vector<std::uint8_t> good = ReadFile(TestImages() + "testimggray.jpg");
    TJPEGImage image = LoadJPEG(good);
    TMemoryStream twelveBit(ReadFile(TestImages() + "testorig12.jpg"));
    twelveBit.SetPosition(0);
    try {
        image.LoadFromStream(twelveBit);
        FAIL() << "12-bit file loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Unsupported JPEG data precision 12");
    }
    EXPECT_EQ(twelveBit.Position(), 0);
    EXPECT_EQ(image.Bytes(), good);
    EXPECT_TRUE(image.Grayscale());
}

TEST(JPEGImage, SaveWritesTheLoadedFileAndAssignCopiesIt)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    std::vector<std::uint8_t> bytes = ReadFile(TestImages() + "testimgint.jpg");
    // Loading starts at the stream's position and takes the rest of the stream.
    std::vector<std::uint8_t> prefixed = {1, 2, 3};
    prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
    TMemoryStream in(prefixed);
    in.SetPosition(3);
    TJPEGImage image;
    int changes = 0;
    image.OnChange = [&](TObject*) { ++changes; };
    image.LoadFromStream(in);
    EXPECT_EQ(changes, 1);
    TMemoryStream out;
    image.SaveToStream(out);
    EXPECT_EQ(out.Bytes(), bytes);

    TJPEGImage copy;
    image.SetScale(TJPEGScale::Quarter);
    copy.Assign(&image);
    EXPECT_EQ(copy.Bytes(), bytes);
    EXPECT_EQ(copy.Scale(), TJPEGScale::Quarter);
    EXPECT_EQ(copy.Width(), 57);
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    EXPECT_EQ(copy.Width(), 0);
    EXPECT_TRUE(copy.DecodeRGB().RGB.empty());

    try {
        image.SetWidth(10);
        FAIL() << "SetWidth did not fail";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "Cannot change the size of a JPEG image");
    }
}

// The file with its frame header patched to claim `side` x `side` pixels.
static std::vector<std::uint8_t> ClaimingSize(const std::string& file, int side)
{
    std::vector<std::uint8_t> bytes = ReadFile(TestImages() + file);
    std::size_t sof = 2;
    while (sof + 9 < bytes.size() && !(bytes[sof] == 0xFF && (bytes[sof + 1] == 0xC0 || bytes[sof + 1] == 0xC2)))
        sof += 2 + std::size_t(bytes[sof + 2] << 8 | bytes[sof + 3]);
    if (sof + 9 >= bytes.size())
        throw std::runtime_error("no frame header in " + file);
    bytes[sof + 5] = std::uint8_t(side >> 8);
    bytes[sof + 6] = std::uint8_t(side);
    bytes[sof + 7] = std::uint8_t(side >> 8);
    bytes[sof + 8] = std::uint8_t(side);
    return bytes;
}

TEST(JPEGImage, HugeDeclaredSizeIsRefusedBeforeAllocating)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    std::vector<std::uint8_t> bytes = ClaimingSize("testorig.jpg", 20000);
    TJPEGImage image = LoadJPEG(bytes);
    EXPECT_EQ(image.Width(), 20000);
    try {
        image.DecodeRGB();
        FAIL() << "huge picture decoded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "JPEG image is too large (20000 x 20000 pixels)");
    }
    // An eighth of it is small enough; without its end marker, its data then ends far too early.
    bytes.resize(bytes.size() - 2);
    image = LoadJPEG(bytes);
    image.SetScale(TJPEGScale::Eighth);
    try {
        image.DecodeRGB();
        FAIL() << "truncated picture decoded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Premature end of JPEG file");
    }
}

TEST(JPEGImage, ProgressiveFileNeedingTooMuchMemoryIsRefused)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    // A progressive file keeps all its coefficients while it takes in its scans: for 60000 x
    // 60000 pixels that is gigabytes, even when only an eighth of it is to come out.
    TJPEGImage image = LoadJPEG(ClaimingSize("testimgp.jpg", 60000));
    image.SetScale(TJPEGScale::Eighth);
    TBitmap bitmap;
    try {
        bitmap.Assign(&image);
        FAIL() << "huge progressive picture decoded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Backing store not supported");
    }
    EXPECT_TRUE(bitmap.Empty());
}

TEST(JPEGImage, ProgressiveFileWithTooManyScansIsRefused)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    // testimgp.jpg with its last scan repeated 600 times. libjpeg only warns about a scan that
    // refines what is already refined, so without a limit it would decode all of them.
    std::vector<std::uint8_t> bytes = ReadFile(TestImages() + "testimgp.jpg");
    std::size_t lastScan = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
            lastScan = i;
    ASSERT_GT(lastScan, 0u);
    ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
    ASSERT_EQ(bytes[bytes.size() - 1], 0xD9);
    std::vector<std::uint8_t> scan(bytes.begin() + std::ptrdiff_t(lastScan), bytes.end() - 2);
    std::vector<std::uint8_t> many(bytes.begin(), bytes.end() - 2);
    for (int i = 0; i < 600; ++i)
        many.insert(many.end(), scan.begin(), scan.end());
    many.push_back(0xFF);
    many.push_back(0xD9);
    TJPEGImage image = LoadJPEG(many);
    try {
        image.DecodeRGB();
        FAIL() << "file with too many scans decoded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "JPEG image has more than 500 scans");
    }
    // The file as it was decodes.
    EXPECT_EQ(LoadJPEG(bytes).DecodeRGB().Width, 227);
}

// The bitmap's 24-bit rows (blue, green, red) as RGB pixels.
TJPEGPixels BitmapPixels(const TBitmap& bitmap)
{
    TJPEGPixels pixels{bitmap.Width(), bitmap.Height(), {}};
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* row = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x)
            pixels.RGB.insert(pixels.RGB.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
    }
    return pixels;
}

TEST(JPEGImage, AssignedToABitmapGivesA24BitPictureEqualToDjpeg)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    std::string cmyk = TempDir() + "/cmyk.jpg";
    WriteFile(cmyk, EncodeInks(45, 29, InkPattern(45, 29), true, true));
    struct Case {
        std::string Path;
        TJPEGScale Scale;
        std::string DjpegScale;
    } cases[] = {
        {TestImages() + "testorig.jpg", TJPEGScale::FullSize, "1/1"},
        {TestImages() + "testimgp.jpg", TJPEGScale::Half, "1/2"},
        {TestImages() + "testimggray.jpg", TJPEGScale::Eighth, "1/8"},
        {cmyk, TJPEGScale::FullSize, "1/1"},
    };
    for (const Case& c : cases) {
        TJPEGImage jpeg = LoadJPEG(ReadFile(c.Path));
        jpeg.SetScale(c.Scale);
        TBitmap bitmap;
        bitmap.Assign(&jpeg);
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit) << c.Path;
        EXPECT_FALSE(bitmap.Transparent()) << c.Path;
        EXPECT_EQ(Difference(BitmapPixels(bitmap), Djpeg(c.Path, "-scale " + c.DjpegScale)), "") << c.Path;
    }
}

TEST(JPEGImage, FailedBitmapAssignmentLeavesTheBitmapEmpty)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    std::vector<std::uint8_t> bytes = ReadFile(TestImages() + "testorig.jpg");
    bytes.resize(bytes.size() / 2);
    TJPEGImage jpeg = LoadJPEG(bytes);
    TBitmap bitmap(10, 10, TPixelFormat::pf24bit);
    try {
        bitmap.Assign(&jpeg);
        FAIL() << "truncated picture assigned";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Premature end of JPEG file");
    }
    EXPECT_TRUE(bitmap.Empty());
    // An empty JPEG picture gives an empty bitmap.
    TJPEGImage empty;
    bitmap.Assign(&empty);
    EXPECT_TRUE(bitmap.Empty());
}

TEST(JPEGImage, DrawsItselfStretchedOnACanvas)
{
    ANIMORA_REQUIRE_CORPUS("jpeg/testimages");
    TJPEGImage jpeg = LoadJPEG(ReadFile(TestImages() + "testorig.jpg"));
    TBitmap decoded;
    decoded.Assign(&jpeg);
    // At its own size the drawing is an exact copy; stretched, it fills the whole rectangle.
    TBitmap target(jpeg.Width(), jpeg.Height(), TPixelFormat::pf24bit);
    target.Canvas().Draw(0, 0, jpeg);
    EXPECT_EQ(BitmapPixels(target).RGB, BitmapPixels(decoded).RGB);
    TBitmap small(20, 10, TPixelFormat::pf24bit);
    small.Canvas().StretchDraw(TRect{0, 0, 20, 10}, jpeg);
    TBitmap expected(20, 10, TPixelFormat::pf24bit);
    expected.Canvas().StretchDraw(TRect{0, 0, 20, 10}, decoded);
    EXPECT_EQ(BitmapPixels(small).RGB, BitmapPixels(expected).RGB);
}
