// The public BMP conformance suite: good files decode to their reference pictures exactly,
// questionable files decode to one of theirs or are refused with a reason, bad files are refused
// cleanly (or decoded) and never crash. The reference PNGs are read by Pillow, an independent
// decoder, and handed to us as raw RGBA.
#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/streams.h"

#include "support/oracles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace animora;

namespace {

namespace fs = std::filesystem;

// Returns the root without a trailing slash; callers append "/g/", "/q/", "/b/" or "/html"
// themselves, so a separator forgotten at a call site gives a path that does not exist.
std::string Suite()
{
    return testsupport::CorporaDir() + "/bmpsuite";
}

// Four bytes per pixel in the order R, G, B, A, row 0 first and no padding between rows, so pixel
// (x, y) starts at 4 * (y * Width + x). In a picture 127 wide, pixel (2, 1) starts at byte 516.
// Compare relies on this layout being the same on both sides.
struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgba;
};

// Every reference PNG as raw RGBA, converted once by Pillow.
const std::map<std::string, Picture>& References()
{
    // The lambda runs at the first call and the map lives until the process ends. A missing html
    // folder makes directory_iterator throw, and the initialisation is then tried again at the
    // next call.
    static std::map<std::string, Picture> refs = [] {
        std::map<std::string, Picture> result;
        std::vector<std::string> paths;
        for (const auto& entry : fs::directory_iterator(Suite() + "/html"))
            if (entry.path().extension() == ".png")
                paths.push_back(entry.path().string());
        // One call converts the whole list. The loop below pairs results with paths by index, so
        // the results must come back in the order of `paths`.
        const std::vector<oracle::RgbaPicture> pictures = oracle::PillowRgba(paths);
        // A picture that could not be converted is left out, and the test that needs it then stops
        // at its lookup. The key is the bare stem: "html/pal8.png" is stored as "pal8".
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (pictures[i].Ok)
                result[fs::path(paths[i]).stem().string()] = {pictures[i].Width, pictures[i].Height, pictures[i].Rgba};
        return result;
    }();
    return refs;
}

// Brings a decoded bitmap into the same layout as the references. ReadRowArgb delivers each pixel
// as one number with alpha in the top byte, then red, green and blue: 0x80FF4020 is appended as FF
// 40 20 80.
Picture Decoded(TBitmap& bitmap)
{
    Picture p;
    p.Width = bitmap.Width();
    p.Height = bitmap.Height();
    // One buffer serves all rows. ReadRowArgb is given no length, so the buffer must hold a full
    // Width of pixels.
    std::vector<std::uint32_t> row(std::size_t(p.Width));
    for (int y = 0; y < p.Height; ++y) {
        bitmap.ReadRowArgb(y, row.data());
        for (std::uint32_t c : row) {
            p.Rgba.push_back(std::uint8_t(c >> 16));
            p.Rgba.push_back(std::uint8_t(c >> 8));
            p.Rgba.push_back(std::uint8_t(c));
            p.Rgba.push_back(std::uint8_t(c >> 24));
        }
    }
    return p;
}

// Empty when the pictures match (channels may differ by `tolerance`; the colour of fully
// transparent pixels does not matter), else a description of the first difference.
std::string Compare(const Picture& got, const Picture& want, int tolerance, bool swapRedGreen = false)
{
    // The sizes must be settled first: the loop below walks both buffers with offsets taken from
    // `got`, and a smaller `want` would be read past its end.
    if (got.Width != want.Width || got.Height != want.Height)
        return "size: got " + std::to_string(got.Width) + "x" + std::to_string(got.Height) + ", want " +
               std::to_string(want.Width) + "x" + std::to_string(want.Height);
    for (std::size_t i = 0; i < got.Rgba.size(); i += 4) {
        const std::uint8_t* g = &got.Rgba[i];
        const std::uint8_t* w = &want.Rgba[i];
        // Skipped only when both sides are fully transparent. An alpha of 0 against 255 goes on to
        // the channel loop and is reported as a difference in channel 3.
        if (g[3] == 0 && w[3] == 0)
            continue;
        // Maps a channel of the reference to the channel of `got` it is held against. With the
        // swap, a decoded (10, 200, 30) is compared as (200, 10, 30); blue and alpha stay in
        // place.
        int order[4] = {swapRedGreen ? 1 : 0, swapRedGreen ? 0 : 1, 2, 3};
        for (int c = 0; c < 4; ++c) {
            // The limit itself still passes: with a tolerance of 1, 127 matches 128 but 126 does
            // not. A tolerance of 0 demands equality.
            if (std::abs(int(g[order[c]]) - int(w[c])) > tolerance) {
                // Turns the byte offset back into coordinates. At width 127, offset 1032 is pixel
                // 258, which is reported as (4, 2).
                std::size_t pixel = i / 4;
                std::ostringstream s;
                s << "pixel (" << pixel % std::size_t(got.Width) << ", " << pixel / std::size_t(got.Width)
                  << ") channel " << c << ": got " << int(g[order[c]]) << ", want " << int(w[c]);
                return s.str();
            }
        }
    }
    return "";
}

// A refusal leaves this function as an exception, and the half-loaded bitmap is freed on the way
// out. The stream is closed on return, so all reading has to be finished inside LoadFromStream.
std::unique_ptr<TBitmap> Load(const std::string& path)
{
    auto bitmap = std::make_unique<TBitmap>();
    TFileStream stream(path, TFileMode::OpenRead);
    bitmap->LoadFromStream(stream);
    return bitmap;
}

// Gives bare file names, sorted because a directory is listed in no fixed order and failures
// should appear in the same order on every run. The extension is matched exactly, so a name ending
// in ".BMP" is left out and shows up in the callers' count checks.
std::vector<std::string> Files(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Suite() + "/" + folder))
        if (entry.path().extension() == ".bmp")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The reference of each good file, where its name differs from the file's.
std::string GoodReference(const std::string& file)
{
    static const std::map<std::string, std::string> special = {
        {"pal1wb", "pal1"},      {"pal4rle", "pal4"},     {"pal8-0", "pal8"},
        {"pal8os2", "pal8"},     {"pal8rle", "pal8"},     {"pal8topdown", "pal8"},
        {"pal8v4", "pal8"},      {"pal8v5", "pal8"},      {"rgb16-565pal", "rgb16-565"},
        {"rgb16bfdef", "rgb16"}, {"rgb24pal", "rgb24"},   {"rgb32", "rgb24"},
        {"rgb32bf", "rgb24"},    {"rgb32bfdef", "rgb24"}, {"pal8nonsquare", "pal8nonsquare-e"},
    };
    // Cuts off ".bmp", which the names from Files() are sure to end with. "pal8rle.bmp" becomes
    // "pal8rle" and is looked up as "pal8"; "pal1.bmp" is not in the table, so "pal1" is its own
    // reference.
    std::string stem = file.substr(0, file.size() - 4);
    auto it = special.find(stem);
    return it == special.end() ? stem : it->second;
}

} // namespace

TEST(BmpSuite, GoodFilesDecodeToTheirReferenceExactly)
{
    // Comes before References() and Files(), which both throw when the suite's folders are
    // missing.
    ANIMORA_REQUIRE_CORPUS("bmpsuite");
    ASSERT_FALSE(References().empty()) << "Pillow could not convert the reference pictures";
    std::vector<std::string> files = Files("g");
    // Pins the number of files, so that an incomplete corpus cannot pass by testing fewer of them.
    ASSERT_EQ(files.size(), 27u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::unique_ptr<TBitmap> bitmap;
        try {
            bitmap = Load(Suite() + "/g/" + file);
        } catch (const Exception& e) {
            // A refusal is recorded without leaving the test, so the files after this one are
            // still checked.
            ADD_FAILURE() << "got refusal \"" << e.what() << "\", want a picture";
            continue;
        }
        auto ref = References().find(GoodReference(file));
        ASSERT_NE(ref, References().end());
        // Compare's text is the result under test: on a mismatch the failure message shows the
        // first differing pixel.
        EXPECT_EQ(Compare(Decoded(*bitmap), ref->second, 0), "");
    }
}

TEST(BmpSuite, QuestionableFilesDecodeToAReferenceOrAreRefused)
{
    ANIMORA_REQUIRE_CORPUS("bmpsuite");
    // One matching entry of Refs is enough. With MayRefuse set, both a refusal and a match pass;
    // where Refs is also empty, as for "rgb24jpeg", a decoded picture has nothing to match and
    // only the refusal passes.
    struct Case {
        std::string File;
        std::vector<std::string> Refs;
        bool MayRefuse = false;
        int Tolerance = 0;          // channels wider than 8 bits round differently
        bool SwappedIsFine = false; // a file whose embedded profile swaps red and green back
    };
    const std::vector<Case> cases = {
        {"pal1huffmsb", {"pal1"}, true},
        {"pal1p1", {"pal1p1"}},
        {"pal2", {"pal2"}},
        {"pal2color", {"pal2color"}},
        {"pal4rlecut", {"pal4rlecut-0", "pal4rlecut", "pal4rlecut-b"}},
        {"pal4rletrns", {"pal4rletrns-0", "pal4rletrns", "pal4rletrns-b"}},
        {"pal8offs", {"pal8"}},
        {"pal8os2-hs", {"pal8"}},
        {"pal8os2-sz", {"pal8"}},
        {"pal8os2sp", {"pal8"}},
        {"pal8os2v2-16", {"pal8"}},
        {"pal8os2v2-40sz", {"pal8"}},
        {"pal8os2v2-sz", {"pal8"}},
        {"pal8os2v2", {"pal8"}},
        {"pal8oversizepal", {"pal8"}},
        {"pal8rlecut", {"pal8rlecut-0", "pal8rlecut", "pal8rlecut-b"}},
        {"pal8rletrns", {"pal8rletrns-0", "pal8rletrns", "pal8rletrns-b"}},
        {"rgb16-231", {"rgb16-231"}},
        {"rgb16-3103", {"rgb16-3103"}, false, 1},
        {"rgb16faketrns", {"rgb16", "rgb16faketrns"}},
        {"rgb24jpeg", {}, true},
        {"rgb24largepal", {"rgb24"}},
        {"rgb24lprof", {"rgb24"}},
        {"rgb24png", {}, true},
        {"rgb24prof", {"rgb24"}},
        {"rgb24prof2", {"rgb24"}, false, 0, true},
        {"rgb24rle24", {"pal8"}, true},
        {"rgb32-111110", {"rgb24"}, false, 1},
        {"rgb32-7187", {"rgb32-7187"}, false, 1},
        {"rgb32-xbgr", {"rgb24"}},
        {"rgb32fakealpha", {"rgb24", "fakealpha"}},
        {"rgb32h52", {"rgb24"}},
        {"rgba16-1924", {"rgba16-1924"}, false, 1},
        {"rgba16-4444", {"rgba16-4444"}},
        {"rgba16-5551", {"rgba16-5551"}},
        {"rgba32-1", {"rgba32"}},
        {"rgba32-1010102", {"rgba32-1010102"}, false, 1},
        {"rgba32-2", {"rgba32"}},
        {"rgba32-61754", {"rgba32-61754"}, false, 1},
        {"rgba32-81284", {"rgba32-81284"}, false, 1},
        {"rgba32abf", {"rgba32"}, true},
        {"rgba32h56", {"rgba32"}, true},
        {"rgba64", {"rgba32"}, true},
    };
    // Ties the table to the folder: a file added to the suite without a row here fails the test at
    // once.
    ASSERT_EQ(Files("q").size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        std::unique_ptr<TBitmap> bitmap;
        try {
            bitmap = Load(Suite() + "/q/" + c.File + ".bmp");
        } catch (const EInvalidGraphic& e) {
            EXPECT_TRUE(c.MayRefuse) << "got refusal \"" << e.what() << "\", want a picture";
            // A refusal has to explain itself; an empty or very short message fails even where
            // refusing is allowed.
            EXPECT_GT(std::string(e.what()).size(), 10u);
            continue;
        }
        Picture got = Decoded(*bitmap);
        std::string differences;
        bool matched = false;
        for (const std::string& ref : c.Refs) {
            auto it = References().find(ref);
            // A reference name that does not exist is a mistake in the table or a failed
            // conversion, not a decoding difference, so the test stops here.
            ASSERT_NE(it, References().end()) << ref;
            std::string diff = Compare(got, it->second, c.Tolerance);
            // The swapped order is tried only after the plain one has failed, so such a file
            // passes whether or not the decoder applies its profile.
            if (!diff.empty() && c.SwappedIsFine)
                diff = Compare(got, it->second, c.Tolerance, true);
            if (diff.empty())
                matched = true;
            else
                differences += " [" + ref + "] " + diff;
        }
        // The collected differences are printed only if no reference matched; those of the other
        // candidates are dropped when one did.
        EXPECT_TRUE(matched) << "decoded, but matches no reference:" << differences;
    }
}

TEST(BmpSuite, BadFilesAreRefusedCleanlyOrDecoded)
{
    ANIMORA_REQUIRE_CORPUS("bmpsuite");
    // Files a decoder may also read, as the suite allows; every other bad file must be refused.
    const std::vector<std::string> mayDecode = {
        "badbitssize", "baddens1",   "baddens2",   "badfilesize", "badplanes", "badpalettesize", "badrle",
        "badrle4",     "badrle4bis", "badrle4ter", "badrlebis",   "badrleter", "pal8badindex",   "rgb16-880"};
    std::vector<std::string> files = Files("b");
    ASSERT_EQ(files.size(), 20u);
    // Added after the count check, which covers the b folder alone. The path climbs out of b when
    // it is joined below, and the stem "../x/ba-bm" is not in mayDecode, so this file must be
    // refused.
    files.push_back("../x/ba-bm.bmp");
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::string stem = file.substr(0, file.size() - 4);
        // Permission, not duty: a listed file passes whether it loads or is refused.
        bool decodeAllowed = std::find(mayDecode.begin(), mayDecode.end(), stem) != mayDecode.end();
        try {
            auto bitmap = Load(Suite() + "/b/" + file);
            EXPECT_TRUE(decodeAllowed) << "got a " << bitmap->Width() << "x" << bitmap->Height()
                                       << " picture, want a refusal";
        } catch (const EInvalidGraphic& e) {
            EXPECT_GT(std::string(e.what()).size(), 10u);
        }
    }
}

TEST(BmpSuite, RefusalsNameTheirReason)
{
    ANIMORA_REQUIRE_CORPUS("bmpsuite");
    // File includes its folder, and Want is the complete message. The numbers in it come from the
    // file's header, so a field read wrongly shows too: "-127 x 64" only appears if the width is
    // read as a signed value.
    struct Case {
        std::string File;
        std::string Want;
    } cases[] = {
        {"b/badheadersize.bmp", "Unsupported BMP header size (66 bytes)"},
        {"b/badbitcount.bmp", "Unsupported BMP bit depth (30000 bits per pixel)"},
        {"b/badwidth.bmp", "Invalid BMP picture size (-127 x 64)"},
        {"b/reallybig.bmp", "BMP picture is too large (3000000 x 2000000 pixels)"},
        {"b/shortfile.bmp", "BMP file is truncated in its pixel data"},
        {"b/rletopdown.bmp", "Invalid BMP: compressed pictures cannot be stored top-down"},
        {"q/rgb24png.bmp", "PNG-compressed BMP files are not supported"},
        {"q/rgb24jpeg.bmp", "JPEG-compressed BMP files are not supported"},
        {"q/rgba64.bmp", "Unsupported BMP bit depth (64 bits per pixel)"},
        {"x/ba-bm.bmp", "Not a BMP file (the signature \"BM\" is missing)"},
    };
    for (const Case& c : cases) {
        try {
            Load(Suite() + "/" + c.File);
            // Reached only when Load returned without an exception, which is a failure for every
            // file in this table.
            ADD_FAILURE() << c.File << ": got a picture, want refusal \"" << c.Want << "\"";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(std::string(e.what()), c.Want) << c.File;
        }
    }
}
