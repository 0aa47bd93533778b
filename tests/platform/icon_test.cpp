// Icons read from .ico bytes built here field by field, checked against Pillow's icon reader, and
// icons we write read back by Pillow.
#include "platform/bitmap.h"
#include "platform/bytes.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/icon.h"
#include "platform/streams.h"
#include "support/oracles.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace animora;

namespace {

using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::SystemPython;
using testsupport::TempDir;
using testsupport::WriteFile;

// The test picture of an icon image: what each pixel holds and whether the AND mask sets it.
struct ImageSpec {
    int Width;
    int Height;
    int Bits;
    int ColorsUsed; // colour table entries written (0: all the bit count allows)
};

std::uint32_t PaletteColor(int i)
{
    return std::uint32_t((i * 37) & 255) << 16 | ((i * 91) & 255) << 8 | ((i * 13) & 255);
}
int TableSize(const ImageSpec& s)
{
    return s.Bits > 8 ? 0 : s.ColorsUsed ? s.ColorsUsed : 1 << s.Bits;
}
int IndexAt(const ImageSpec& s, int x, int y)
{
    return (x * 3 + y * 5) % TableSize(s);
}
bool MaskedAt(int x, int y)
{
    return (x + 2 * y) % 5 == 0;
}
// 0xAARRGGBB of a direct-colour pixel.
std::uint32_t DirectAt(const ImageSpec& s, int x, int y)
{
    std::uint32_t alpha = s.Bits == 32 ? ((x + y) % 3 == 0 ? 0u : (x + y) % 3 == 1 ? 200u : 255u) : 255u;
    return alpha << 24 | std::uint32_t((x * 40) & 255) << 16 | std::uint32_t((y * 60) & 255) << 8 |
           std::uint32_t(((x + y) * 20) & 255);
}

// The image as an icon stores it: info header (height doubled), colour table, colour rows and
// mask rows, both bottom-up and padded to 4 bytes.
std::vector<std::uint8_t> IconImage(const ImageSpec& s)
{
    std::vector<std::uint8_t> out;
    AppendLE32(out, 40); // header size
    AppendLE32(out, std::uint32_t(s.Width));
    AppendLE32(out, std::uint32_t(s.Height * 2));
    AppendLE16(out, 1); // planes
    AppendLE16(out, std::uint16_t(s.Bits));
    AppendLE32(out, 0); // no compression
    AppendLE32(out, 0); // image size: may be 0 without compression
    AppendLE32(out, 0);
    AppendLE32(out, 0);
    AppendLE32(out, std::uint32_t(s.ColorsUsed));
    AppendLE32(out, 0);
    for (int i = 0; i < TableSize(s); ++i)
        AppendLE32(out, PaletteColor(i)); // blue, green, red, 0
    const int colorRow = (s.Width * s.Bits + 31) / 32 * 4;
    const int maskRow = (s.Width + 31) / 32 * 4;
    for (int y = s.Height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(std::size_t(colorRow), 0);
        for (int x = 0; x < s.Width; ++x) {
            if (s.Bits <= 8) {
                int bit = x * s.Bits;
                row[std::size_t(bit / 8)] |= std::uint8_t(IndexAt(s, x, y) << (8 - s.Bits - bit % 8));
            } else {
                std::uint32_t argb = DirectAt(s, x, y);
                for (int b = 0; b < s.Bits / 8; ++b)
                    row[std::size_t(x * s.Bits / 8 + b)] = std::uint8_t(argb >> (8 * b));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = s.Height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(std::size_t(maskRow), 0);
        for (int x = 0; x < s.Width; ++x)
            if (MaskedAt(x, y))
                row[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// What the directory says of an image: width, height, bit count.
struct DirEntry {
    int Width, Height, Bits;
};

// An .ico file: directory, then the images in order.
std::vector<std::uint8_t> IcoFile(const std::vector<std::vector<std::uint8_t>>& images,
                                  const std::vector<DirEntry>& dirEntries)
{
    std::vector<std::uint8_t> out;
    AppendLE16(out, 0); // reserved
    AppendLE16(out, 1); // type: icon
    AppendLE16(out, std::uint16_t(images.size()));
    std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(std::uint8_t(dirEntries[i].Width));
        out.push_back(std::uint8_t(dirEntries[i].Height));
        out.push_back(0);   // colour count
        out.push_back(0);   // reserved
        AppendLE16(out, 1); // planes
        AppendLE16(out, std::uint16_t(dirEntries[i].Bits));
        AppendLE32(out, std::uint32_t(images[i].size()));
        AppendLE32(out, offset);
        offset += std::uint32_t(images[i].size());
    }
    for (const auto& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}

std::vector<std::uint8_t> IcoFile(const ImageSpec& s)
{
    return IcoFile({IconImage(s)}, {{s.Width, s.Height, s.Bits}});
}

// Pillow's reading of an icon file: width, height and RGBA bytes.
struct Rgba {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Bytes;
};

Rgba PillowIcon(const std::string& path)
{
    const oracle::RgbaPicture read = oracle::PillowRgba({path}).front();
    if (!read.Ok)
        throw std::runtime_error("Pillow failed: " + read.Log);
    return {read.Width, read.Height, read.Rgba};
}

// Our icon as RGBA the way Pillow composes it: colour from the image, alpha from the image's
// alpha when it has one, otherwise 0 where the mask is set.
Rgba OurIcon(const TIcon& icon)
{
    Rgba rgba{icon.Width(), icon.Height(), {}};
    std::vector<std::uint32_t> image(std::size_t(icon.Width())), mask(std::size_t(icon.Width()));
    for (int y = 0; y < icon.Height(); ++y) {
        icon.Image().ReadRowArgb(y, image.data());
        icon.Mask().ReadRowArgb(y, mask.data());
        for (int x = 0; x < icon.Width(); ++x) {
            std::uint32_t p = image[std::size_t(x)];
            bool hasAlpha = icon.Image().AlphaFormat() == TAlphaFormat::afDefined;
            std::uint8_t alpha = hasAlpha ? std::uint8_t(p >> 24) : (mask[std::size_t(x)] & 0xFFFFFF) ? 0 : 255;
            rgba.Bytes.insert(rgba.Bytes.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), alpha});
        }
    }
    return rgba;
}

std::string Difference(const Rgba& got, const Rgba& want)
{
    std::ostringstream out;
    if (got.Width != want.Width || got.Height != want.Height || got.Bytes.size() != want.Bytes.size()) {
        out << "size: got " << got.Width << "x" << got.Height << ", want " << want.Width << "x" << want.Height;
        return out.str();
    }
    for (std::size_t i = 0; i < got.Bytes.size(); ++i)
        if (got.Bytes[i] != want.Bytes[i]) {
            out << "pixel (" << i / 4 % got.Width << ", " << i / 4 / got.Width << ") channel " << i % 4 << ": got "
                << int(got.Bytes[i]) << ", want " << int(want.Bytes[i]);
            return out.str();
        }
    return "";
}

TIcon LoadIcon(const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    TIcon icon;
    icon.LoadFromStream(stream);
    return icon;
}

const ImageSpec Specs[] = {
    {5, 3, 1, 0},                 // 1 bit, rows of one used byte
    {3, 2, 4, 0},                 // 4 bits, odd width: the last nibble of a row is padding
    {7, 5, 8, 3},                 // 8 bits with a short colour table
    {9, 4, 8, 0},  {5, 4, 24, 0}, // 24 bits, rows of 15 bytes padded to 16
    {3, 3, 32, 0},                // 32 bits with alpha
    {33, 2, 1, 0},                // mask rows of two 32-bit words
};

} // namespace

TEST(Icon, ReadsEveryBitDepthLikePillow)
{
    for (const ImageSpec& s : Specs) {
        std::string name = std::to_string(s.Width) + "x" + std::to_string(s.Height) + "x" + std::to_string(s.Bits);
        std::string path = TempDir() + "/icon.ico";
        WriteFile(path, IcoFile(s));
        TIcon icon = LoadIcon(ReadFile(path));
        EXPECT_EQ(icon.Width(), s.Width) << name;
        EXPECT_EQ(icon.Height(), s.Height) << name;
        EXPECT_EQ(icon.Mask().PixelFormat(), TPixelFormat::pf1bit) << name;
        EXPECT_EQ(Difference(OurIcon(icon), PillowIcon(path)), "") << name;
        // The mask on its own: set exactly where the file sets it.
        for (int y = 0; y < s.Height; ++y)
            for (int x = 0; x < s.Width; ++x)
                ASSERT_EQ(icon.Mask().PixelColor(x, y), MaskedAt(x, y) ? RGBColor(255, 255, 255) : RGBColor(0, 0, 0))
                    << name << " (" << x << ", " << y << ")";
    }
}

TEST(Icon, WrittenIconsAreReadByPillowAndByUs)
{
    for (const ImageSpec& s : Specs) {
        std::string name = std::to_string(s.Width) + "x" + std::to_string(s.Height) + "x" + std::to_string(s.Bits);
        TIcon original = LoadIcon(IcoFile(s));
        TMemoryStream written;
        original.SaveToStream(written);
        std::string path = TempDir() + "/written.ico";
        WriteFile(path, written.Bytes());
        EXPECT_EQ(Difference(PillowIcon(path), OurIcon(original)), "") << name;
        TIcon reread = LoadIcon(written.Bytes());
        EXPECT_EQ(reread.Image().PixelFormat(), original.Image().PixelFormat()) << name;
        EXPECT_EQ(Difference(OurIcon(reread), OurIcon(original)), "") << name;
    }
    // A format an icon cannot hold is written as 24 bits; SetImage takes any non-black mask pixel
    // as transparent.
    TBitmap image(4, 2, TPixelFormat::pf16bit);
    image.SetPixelColor(1, 0, RGBColor(255, 0, 0));
    TBitmap mask(4, 2, TPixelFormat::pf24bit);
    mask.SetPixelColor(3, 1, RGBColor(10, 10, 10));
    TIcon made;
    made.SetImage(image, mask);
    TMemoryStream written;
    made.SaveToStream(written);
    TIcon reread = LoadIcon(written.Bytes());
    EXPECT_EQ(reread.Image().PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(reread.Image().PixelColor(1, 0), RGBColor(255, 0, 0));
    EXPECT_EQ(reread.Mask().PixelColor(3, 1), RGBColor(255, 255, 255));
    EXPECT_EQ(reread.Mask().PixelColor(2, 1), RGBColor(0, 0, 0));
    try {
        made.SetImage(image, TBitmap(3, 2, TPixelFormat::pf1bit));
        FAIL() << "mismatched mask accepted";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "Icon mask size does not match the image");
    }
}

TEST(Icon, TakesTheLargestBitmapImageAndPassesOverPng)
{
    const ImageSpec small{4, 4, 8, 0}, large{6, 5, 4, 0}, largeDeep{6, 5, 24, 0};
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    TIcon icon = LoadIcon(IcoFile({IconImage(small), png, IconImage(large), IconImage(largeDeep)},
                                  {{4, 4, 8}, {0, 0, 32}, {6, 5, 4}, {6, 5, 24}}));
    EXPECT_EQ(icon.Width(), 6);
    EXPECT_EQ(icon.Height(), 5);
    EXPECT_EQ(icon.Image().PixelFormat(), TPixelFormat::pf24bit);

    // Pillow writes its icons as PNG images: a file of only those is refused plainly.
    std::string path = TempDir() + "/pillow.ico";
    std::string output;
    ASSERT_EQ(oracle::RunPillow({"icon", path}, &output), 0) << output;
    try {
        LoadIcon(ReadFile(path));
        FAIL() << "PNG icon loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Icon images stored as PNG are not supported");
    }
}

TEST(Icon, DamagedFilesAreRefusedAndLeaveTheIconAsItWas)
{
    const ImageSpec layout{7, 5, 8, 3};
    const std::vector<std::uint8_t> good = IcoFile(layout);
    auto patched = [&](std::size_t offset, std::vector<std::uint8_t> bytes) {
        std::vector<std::uint8_t> file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(offset));
        return file;
    };
    const std::size_t dir = 6, info = 22;
    struct Case {
        std::string Name;
        std::vector<std::uint8_t> Bytes;
    } cases[] = {
        {"reserved word set", patched(0, {1})},
        {"cursor file", patched(2, {2})},
        {"no images", patched(4, {0})},
        {"more images than the directory holds", patched(4, {200})},
        {"image offset beyond the file", patched(dir + 12, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"image length beyond the file", patched(dir + 8, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"image length too short for its rows", patched(dir + 8, {60})},
        {"info header larger than the image", patched(info, {0xFF, 0xFF})},
        {"negative width", patched(info + 4, {0xF9, 0xFF, 0xFF, 0xFF})},
        {"huge width", patched(info + 4, {0, 0, 0, 1})},
        {"odd height", patched(info + 8, {11})},
        {"bit count 7", patched(info + 14, {7})},
        {"run-length compressed", patched(info + 16, {1})},
        {"two planes", patched(info + 12, {2})},
    };
    for (const Case& c : cases) {
        TIcon icon = LoadIcon(IcoFile({3, 2, 4, 0}));
        TMemoryStream stream(c.Bytes);
        try {
            icon.LoadFromStream(stream);
            ADD_FAILURE() << c.Name << ": loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "Icon image is not valid") << c.Name;
        }
        EXPECT_EQ(stream.Position(), 0) << c.Name;
        EXPECT_EQ(icon.Width(), 3) << c.Name;
    }
    // Every cut of the file is refused: each needs the bytes after it.
    for (std::size_t size = 0; size < good.size(); ++size) {
        TMemoryStream stream(std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(size)));
        TIcon icon;
        try {
            icon.LoadFromStream(stream);
            ADD_FAILURE() << "cut at " << size << ": loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "Icon image is not valid") << "cut at " << size;
        }
    }
}

TEST(Icon, DrawsThroughItsMaskAndCannotBeResized)
{
    // A 24-bit icon over a green canvas: masked pixels stay green, the others show the image.
    const ImageSpec layout{5, 4, 24, 0};
    TIcon icon = LoadIcon(IcoFile(layout));
    TBitmap canvas(5, 4, TPixelFormat::pf24bit);
    canvas.Canvas().Brush.Color = RGBColor(0, 255, 0);
    canvas.Canvas().FillRect(TRect{0, 0, 5, 4});
    canvas.Canvas().Draw(0, 0, icon);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            std::uint32_t argb = DirectAt(layout, x, y);
            TColor want = MaskedAt(x, y)
                              ? RGBColor(0, 255, 0) ^ icon.Image().PixelColor(x, y)
                              : RGBColor(std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb));
            ASSERT_EQ(canvas.PixelColor(x, y), want) << "(" << x << ", " << y << ")";
        }
    // With alpha, alpha decides: transparent pixels keep the canvas, opaque ones show the image.
    const ImageSpec alphaSpec{3, 3, 32, 0};
    TIcon alphaIcon = LoadIcon(IcoFile(alphaSpec));
    TBitmap target(3, 3, TPixelFormat::pf24bit);
    target.Canvas().Brush.Color = RGBColor(0, 0, 255);
    target.Canvas().FillRect(TRect{0, 0, 3, 3});
    target.Canvas().Draw(0, 0, alphaIcon);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint32_t argb = DirectAt(alphaSpec, x, y);
            TColor want = (argb >> 24) < 128
                              ? RGBColor(0, 0, 255)
                              : RGBColor(std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb));
            ASSERT_EQ(target.PixelColor(x, y), want) << "(" << x << ", " << y << ")";
        }
    try {
        icon.SetWidth(10);
        FAIL() << "icon resized";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "Cannot change the size of an icon");
    }
    TIcon copy;
    copy.Assign(&icon);
    EXPECT_EQ(Difference(OurIcon(copy), OurIcon(icon)), "");
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
}
