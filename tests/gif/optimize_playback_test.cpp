// An optimised animation must play exactly like the original. Both files are decoded by giflib
// and composed by the GIF89a rules (tests/oracles/giflib_compose), independently of our reader.
//
// What "plays the same" means here: compose every frame; join consecutive frames that show the
// same picture into one showing, with the sum of their delays; the two sequences of showings
// must be equal, picture for picture and delay for delay, and the first looping extension of
// each file must give the same loop count. An animation that shows one picture only shows it
// for as long as it is on screen, whatever its delays say: there only the picture is compared.
// Pillow, which reads some blocks otherwise (the last of several control blocks counts), must
// show the same first picture, and the screen's background colour must stay what it was.
#include "gif/document.h"
#include "gif/frame.h"
#include "gif/optimize.h"

#include "platform/bytes.h"
#include "platform/streams.h"

#include "gif/oracle_support.h"
#include "support/gifbuilder.h"
#include "support/testsupport.h"

#include "../../bench/animations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace animora;

namespace {

using testsupport::GifBuilder;
using testsupport::Rgb;

// One uninterrupted stretch during which the same picture is on screen. It can span several frames
// of the file, so two files with different frame counts can still yield equal lists of showings.
struct Showing {
    // A digest of the composed RGBA screen: long animations of large screens would otherwise
    // keep hundreds of megabytes of pictures.
    std::size_t Picture = 0;
    // The sum of the delays of the joined frames, in hundredths of a second. It is a long because
    // the sum may pass the 65535 that a single frame can hold.
    long Delay = 0;
    // The number of the frame that opened the showing. It serves the failure messages only and is
    // not compared, since dropping frames renumbers the later ones.
    int FirstFrame = 0;
};

// What one run of the composer yields for one file. Status stays -1 until the program has run, and
// 0 is the only value the tests accept as a complete playback.
struct Playback {
    int Status = -1;
    int Frames = 0;
    std::vector<Showing> Showings;
    int LoopCount = -1; // -1: no looping extension
    std::string Log;
};

// The loop count of the first looping extension in the stream, found by its bytes.
int FirstLoopCount(const std::vector<std::uint8_t>& bytes)
{
    // A whole looping extension takes 19 bytes: 3 to open it, 11 of identity, a size byte, a
    // sub-block id, 2 of count and the terminator. Adding to i, rather than subtracting 19 from
    // the size, keeps the unsigned comparison right for streams shorter than that.
    for (std::size_t i = 0; i + 19 <= bytes.size(); ++i) {
        if (bytes[i] != 0x21 || bytes[i + 1] != 0xFF || bytes[i + 2] != 0x0B)
            continue;
        // The identity is the 11 bytes from i + 3 to i + 13: eight of application name and three
        // of authentication code, compared as one string.
        const std::string identity(bytes.begin() + std::ptrdiff_t(i + 3), bytes.begin() + std::ptrdiff_t(i + 14));
        // The sub-block must hold at least 3 bytes, the id and the two of the count. Only the low
        // three bits of the id are looked at, and 1 there marks the loop count.
        if ((identity == "NETSCAPE2.0" || identity == "ANIMEXTS1.0") && bytes[i + 14] >= 3 && (bytes[i + 15] & 7) == 1)
            return LoadLE16(bytes.data() + i + 16);
    }
    // -1 cannot be mistaken for a count, because a stored count lies in 0 to 65535 and 0 is a real
    // value, the one for endless looping.
    return -1;
}

// The digest of the pixels of a PAM file (what follows its header), read in one piece.
std::size_t PamDigest(const std::string& path)
{
    // Opening at the end makes tellg give the file size, so the buffer can be allocated once. If
    // the file cannot be opened tellg gives -1, which is raised to 0 and leaves an empty buffer.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string pam(std::size_t(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(pam.data(), std::streamsize(pam.size()));
    // The search string is 7 characters long, hence at + 7 for the first pixel byte. Without a
    // header the view is empty, so the digest is that of no pixels. Digests are compared only
    // within one run of the tests, which is all std::hash guarantees.
    const std::size_t at = pam.find("ENDHDR\n");
    const std::string_view pixels = at == std::string::npos ? std::string_view{} : std::string_view(pam).substr(at + 7);
    return std::hash<std::string_view>{}(pixels) ^ pixels.size();
}

// Runs the composer on the file, then reads its output as one line per frame and pairs each line
// with the picture frame-N.pam left in the temporary directory. Frames are joined into showings as
// they arrive, so only one picture is in memory at a time.
Playback Play(const std::string& path)
{
    Playback playback;
    const std::string dir = testsupport::TempDir();
    std::string out;
    playback.Status = testsupport::RunProgram(oracle::Program("giflib_compose"), {path, dir}, &out);
    playback.Log = out;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Finds the quoted name with its colon and parses the number behind it. The + 3 skips the
        // two quotes and the colon: for "delay" that is 5 + 3 = 8 characters. A name that the line
        // lacks reads as 0.
        const auto field = [&](const std::string& name) {
            const std::size_t at = line.find("\"" + name + "\":");
            return at == std::string::npos ? 0L : std::stol(line.substr(at + name.size() + 3));
        };
        const int n = int(field("frame"));
        const std::size_t picture = PamDigest(dir + "/frame-" + std::to_string(n) + ".pam");
        const long delay = field("delay");
        ++playback.Frames;
        // Only the latest showing is compared, so pictures A, B, A stay three showings. Two equal
        // pictures with delays 10 and 15 become one showing of 25, which keeps the first one's
        // frame number.
        if (!playback.Showings.empty() && playback.Showings.back().Picture == picture)
            playback.Showings.back().Delay += delay;
        else
            playback.Showings.push_back(Showing{picture, delay, n});
    }
    // The pictures can go only now that each has been digested. The file at path is still needed
    // for the loop count and is not removed here; that is up to the caller.
    std::filesystem::remove_all(dir);
    playback.LoopCount = FirstLoopCount(testsupport::ReadFile(path));
    return playback;
}

// The screen's background colour as the bytes give it ("rrggbb"), or "none" without a global
// table or with an index beyond it: read from the screen descriptor directly.
std::string BackgroundColor(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 13 || (bytes[10] & 0x80) == 0)
        return "none";
    const std::size_t entries = std::size_t(2) << (bytes[10] & 7);
    const std::size_t at = 13 + 3 * std::size_t(bytes[11]);
    if (bytes[11] >= entries || at + 3 > bytes.size())
        return "none";
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", bytes[at], bytes[at + 1], bytes[at + 2]);
    return text;
}

// Pillow's first picture of a file, as RGB over the screen; empty when Pillow refuses it.
std::vector<std::uint8_t> PillowFirstPicture(const std::string& path)
{
    const oracle::PillowView view = oracle::Pillow({path}).front();
    return view.Ok && !view.Rgb.empty() ? view.Rgb.front() : std::vector<std::uint8_t>{};
}

// Where two playbacks first differ, or "" when they play the same.
std::string PlaybackDifference(const Playback& original, const Playback& optimised)
{
    // Only the optimised status is looked at. Callers must have made sure that the original played
    // completely, or its list of showings would be a poor yardstick.
    if (optimised.Status != 0)
        return "giflib refuses the optimised file: " + optimised.Log;
    // With at most one showing, neither delay nor loop count can be seen, so both are left out.
    // The size check comes first, which makes index 0 valid in both lists for the picture
    // comparison.
    if (original.Showings.size() <= 1) {
        if (optimised.Showings.size() != original.Showings.size())
            return "one picture became " + std::to_string(optimised.Showings.size());
        if (!original.Showings.empty() && original.Showings[0].Picture != optimised.Showings[0].Picture)
            return "the picture differs";
        return "";
    }
    if (optimised.LoopCount != original.LoopCount)
        return "loop count " + std::to_string(optimised.LoopCount) + ", want " + std::to_string(original.LoopCount);
    // Comparing the common part before the lengths makes the message name the first showing that
    // went wrong. A bare difference in counts is reported only when everything up to the shorter
    // end agrees.
    const std::size_t common = std::min(original.Showings.size(), optimised.Showings.size());
    for (std::size_t i = 0; i < common; ++i) {
        const Showing& want = original.Showings[i];
        const Showing& got = optimised.Showings[i];
        if (got.Picture != want.Picture)
            return "showing " + std::to_string(i) + " (original frame " + std::to_string(want.FirstFrame) +
                   ", optimised frame " + std::to_string(got.FirstFrame) + "): the picture differs";
        if (got.Delay != want.Delay)
            return "showing " + std::to_string(i) + " (original frame " + std::to_string(want.FirstFrame) +
                   "): shown for " + std::to_string(got.Delay) + ", want " + std::to_string(want.Delay);
    }
    if (original.Showings.size() != optimised.Showings.size())
        return std::to_string(optimised.Showings.size()) + " showings, want " +
               std::to_string(original.Showings.size());
    return "";
}

struct Optimised {
    std::vector<std::uint8_t> Bytes;
    int FramesBefore = 0;
    int FramesAfter = 0;
};

// Takes the bytes through the full path of load, optimise and save, so errors in writing the
// changed model show up too. NoReduction matters here: reducing colours could change the pictures,
// and they are compared exactly.
Optimised Optimise(const std::vector<std::uint8_t>& bytes, TOptimizeSteps steps)
{
    TGIFImage document;
    TMemoryStream in(bytes);
    document.LoadFromStream(in);
    Optimised result;
    // Counted before optimising, because the same frame list is shortened in place.
    result.FramesBefore = document.Frames().ItemCount();
    document.OptimizeAnimation(steps, TReductionMethod::NoReduction, 8, TDitherKind::Nearest);
    result.FramesAfter = document.Frames().ItemCount();
    TMemoryStream out;
    document.SaveToStream(out);
    result.Bytes = out.Bytes();
    return result;
}

// What the document writes when it is loaded and saved without optimising.
std::vector<std::uint8_t> Resaved(const std::vector<std::uint8_t>& bytes)
{
    TGIFImage document;
    document.WarningHandler = [](TObject*, int, const std::string&) {};
    TMemoryStream in(bytes);
    document.LoadFromStream(in);
    TMemoryStream out;
    document.SaveToStream(out);
    return out.Bytes();
}

// Optimises `bytes` with `steps` and checks that the result plays as the original does, in
// giflib's composition (when giflib reads the original) and Pillow's first picture, with the
// same background colour, and writes no more than the document did before.
Optimised ExpectSamePlayback(const std::string& name, const std::vector<std::uint8_t>& bytes, TOptimizeSteps steps,
                             const Playback& original)
{
    const std::string dir = testsupport::TempDir();
    const Optimised optimised = Optimise(bytes, steps);
    const std::string path = dir + "/optimised.gif";
    const std::string originalPath = dir + "/original.gif";
    testsupport::WriteFile(path, optimised.Bytes);
    testsupport::WriteFile(originalPath, bytes);
    const std::string what = name + " with steps " + std::to_string(int(steps)) + " (" +
                             std::to_string(optimised.FramesBefore) + " -> " + std::to_string(optimised.FramesAfter) +
                             " frames)";
    if (original.Status == 0)
        EXPECT_EQ(PlaybackDifference(original, Play(path)), "") << what;
    // A file Pillow refuses (a frame without data) has no first picture to compare with.
    if (const std::vector<std::uint8_t> want = PillowFirstPicture(originalPath); !want.empty())
        EXPECT_TRUE(PillowFirstPicture(path) == want) << what << ": Pillow's first picture";
    EXPECT_EQ(BackgroundColor(optimised.Bytes), BackgroundColor(bytes)) << what;
    EXPECT_LE(optimised.Bytes.size(), Resaved(bytes).size()) << what;
    std::filesystem::remove_all(dir);
    return optimised;
}

// Puts the bytes in a file of their own, since the composer takes a path.
Playback PlayBytes(const std::vector<std::uint8_t>& bytes)
{
    const std::string dir = testsupport::TempDir();
    testsupport::WriteFile(dir + "/original.gif", bytes);
    Playback playback = Play(dir + "/original.gif");
    std::filesystem::remove_all(dir);
    return playback;
}

// Running the four steps singly shows which one breaks playback, while the last entry catches
// faults that arise only when steps build on each other's results.
const std::vector<TOptimizeSteps> EachStepAndAll = {
    OptimizeStepBit(TOptimizeStep::TrimFrames),
    OptimizeStepBit(TOptimizeStep::MergeFrames),
    OptimizeStepBit(TOptimizeStep::DropRedundantData),
    OptimizeStepBit(TOptimizeStep::OptimizeColorTables),
    AllOptimizeSteps,
};

// Small animations over an 8 x 6 screen that each put one rule of the optimiser to the test.
// Colours of the global table: 0 black, 1 red, 2 green, 3 blue, 4 white, 5 yellow.
const std::vector<Rgb> Colors = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {255, 255, 0}};
// A full-screen frame in the fixtures thus has 48 pixels, indexed row by row.
constexpr int W = 8, H = 6;

std::vector<std::uint8_t> Fill(int width, int height, std::uint8_t value)
{
    return std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height), value);
}

// `pixels` (width wide) with the rectangle (x, y, w, h) set to `value`.
std::vector<std::uint8_t> Paint(std::vector<std::uint8_t> pixels, int width, int x, int y, int w, int h,
                                std::uint8_t value)
{
    // The buffer comes in by value, so a picture can be used again after a changed copy is made
    // from it. The rectangle must lie inside it, as nothing is clipped.
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col)
            pixels[std::size_t(row) * std::size_t(width) + std::size_t(col)] = value;
    return pixels;
}

struct Fixture {
    std::string Name;
    std::function<GifBuilder()> Make;
};

const std::vector<Fixture>& DisposalFixtures()
{
    static const std::vector<Fixture> fixtures = {
        {"a smaller opaque frame inside a frame that clears itself",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10, -1, 2).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(10).Frame(2, 2, 4, 3, Fill(4, 3, 2));
             b.GraphicControl(10).Frame(0, 0, 2, 2, Fill(2, 2, 3));
             return b;
         }},
        {"a covering opaque frame that restores the previous picture",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10, -1, 1).Frame(0, 0, W, H, Fill(W, H, 4));
             b.GraphicControl(10, -1, 2).Frame(2, 2, 4, 3, Fill(4, 3, 1));
             b.GraphicControl(10, -1, 3).Frame(0, 0, W, H, Fill(W, H, 2));
             b.GraphicControl(10, 0).Frame(0, 0, 2, 2, {0, 3, 3, 0});
             return b;
         }},
        {"a covering opaque frame that stays",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10, -1, 2).Frame(2, 2, 4, 3, Fill(4, 3, 1));
             b.GraphicControl(10, -1, 1).Frame(0, 0, W, H, Paint(Fill(W, H, 2), W, 2, 2, 4, 3, 1));
             b.GraphicControl(10, -1, 1).Frame(0, 0, W, H, Paint(Fill(W, H, 2), W, 0, 0, 2, 2, 3));
             return b;
         }},
        {"an empty frame after a frame that clears itself",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(10, -1, 2).Frame(1, 1, 4, 3, Fill(4, 3, 5));
             b.GraphicControl(20, 0).Frame(0, 0, W, H, Fill(W, H, 0));
             b.GraphicControl(10).Frame(0, 0, 2, 2, Fill(2, 2, 3));
             return b;
         }},
        {"an empty frame that clears its rectangle",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(10, 0, 2).Frame(0, 0, W, H, Fill(W, H, 0));
             b.GraphicControl(10).Frame(0, 0, 2, 2, Fill(2, 2, 2));
             return b;
         }},
        {"an empty frame after an opaque frame",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(20, 0).Frame(0, 0, W, H, Fill(W, H, 0));
             b.GraphicControl(10).Frame(0, 0, 2, 2, Fill(2, 2, 2));
             return b;
         }},
        {"an empty first frame",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(30, 0).Frame(0, 0, W, H, Fill(W, H, 0));
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 1));
             return b;
         }},
        {"an empty frame whose delay does not fit beside the previous one",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(65000, 0).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(1000, 0).Frame(0, 0, W, H, Fill(W, H, 0));
             b.GraphicControl(10).Frame(0, 0, 2, 2, Fill(2, 2, 2));
             return b;
         }},
        {"a frame with a transparent border that clears itself",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(10, 0, 2).Frame(0, 0, W, H, Paint(Fill(W, H, 0), W, 3, 2, 2, 2, 2));
             b.GraphicControl(10, 0).Frame(0, 0, 2, 2, {3, 0, 0, 3});
             return b;
         }},
        {"another frame's transparent index is a colour of this frame",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             const auto left = Paint(Fill(W, H, 1), W, 0, 0, 2, H, 3);
             b.GraphicControl(10).Frame(0, 0, W, H, left);
             b.GraphicControl(10).Frame(0, 0, W, H, Paint(left, W, 5, 0, 3, H, 3));
             b.GraphicControl(10, 3).Frame(0, 0, 2, 1, {3, 1});
             return b;
         }},
        {"merging past frames that restore the previous picture",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(10, -1, 3).Frame(1, 1, 3, 3, Fill(3, 3, 2));
             b.GraphicControl(10, -1, 3).Frame(4, 2, 3, 3, Fill(3, 3, 3));
             b.GraphicControl(10).Frame(0, 0, W, H, Paint(Fill(W, H, 1), W, 6, 0, 2, 2, 5));
             b.GraphicControl(10, -1, 3).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(10, 4).Frame(0, 0, W, H, Paint(Fill(W, H, 1), W, 0, 0, 1, 1, 4));
             return b;
         }},
        {"every disposal with transparency and local tables",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(2);
             const std::vector<Rgb> local = {{255, 0, 0}, {10, 20, 30}, {0, 0, 255}, {255, 255, 255}};
             b.GraphicControl(10, -1, 0).Frame(0, 0, W, H, Paint(Fill(W, H, 4), W, 1, 1, 3, 3, 1));
             b.GraphicControl(10, 1, 1).Frame(0, 0, W, H, Paint(Fill(W, H, 1), W, 4, 0, 4, 6, 0), local);
             b.GraphicControl(10, 0, 2).Frame(2, 1, 5, 4, Paint(Fill(5, 4, 0), 5, 1, 1, 2, 2, 5));
             b.GraphicControl(10, 0, 3).Frame(0, 0, W, H, Paint(Fill(W, H, 0), W, 0, 0, 3, 2, 3));
             b.GraphicControl(10, 2, 5).Frame(1, 0, 6, 6, Paint(Fill(6, 6, 2), 6, 0, 0, 6, 2, 3), local);
             b.GraphicControl(0).Frame(0, 0, W, H, Paint(Fill(W, H, 4), W, 1, 1, 3, 3, 1));
             b.GraphicControl(10, 0, 2).Frame(0, 0, W, H, Paint(Fill(W, H, 0), W, 2, 2, 2, 2, 3));
             b.GraphicControl(10, 0).Frame(4, 3, 4, 3, Fill(4, 3, 0));
             b.GraphicControl(10).Frame(6, 4, 4, 4, Fill(4, 4, 2));
             return b;
         }},
        {"a looping extension on a later frame only",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors);
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 1));
             b.Loop(3).GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 2));
             return b;
         }},
        {"frames that repeat the one before them, with transparency and disposals",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             const auto spot = Paint(Fill(W, H, 0), W, 2, 2, 2, 2, 3);
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(10, -1, 2).Frame(0, 0, W, H, Fill(W, H, 1)); // folds, its clearing kept
             b.GraphicControl(10, 0).Frame(0, 0, W, H, spot);
             b.GraphicControl(20, 0).Frame(0, 0, W, H, spot);    // folds
             b.GraphicControl(10, 0, 3).Frame(0, 0, W, H, spot); // restores what the fold would not
             b.GraphicControl(10, 0, 2).Frame(1, 1, 4, 3, Fill(4, 3, 5));
             b.GraphicControl(10, 0).Frame(1, 1, 4, 3, Fill(4, 3, 5)); // after a clearing: stays
             b.GraphicControl(10, 4).Frame(1, 1, 4, 3, Paint(Fill(4, 3, 5), 4, 0, 0, 1, 1, 4));
             b.GraphicControl(10, 4).Frame(1, 1, 4, 3, Paint(Fill(4, 3, 2), 4, 0, 0, 1, 1, 4));
             return b;
         }},
        {"transparent pixels over colours the frame's own table has, in another order",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             const std::vector<Rgb> reversed(Colors.rbegin(), Colors.rend());
             std::vector<std::uint8_t> stripes(W * H);
             for (std::size_t i = 0; i < stripes.size(); ++i)
                 stripes[i] = std::uint8_t(1 + (i / 3) % 5);
             b.GraphicControl(10).Frame(0, 0, W, H, stripes);
             // Local entry 5 is black, transparent here; entry 0 yellow, 1 white.
             b.GraphicControl(10, 5).Frame(0, 0, W, H, Paint(Paint(Fill(W, H, 5), W, 5, 0, 3, H, 0), W, 0, 4, 2, 2, 1),
                                           reversed);
             b.GraphicControl(10, 0).Frame(0, 0, W, H, Paint(Fill(W, H, 0), W, 1, 1, 6, 1, 2));
             b.GraphicControl(10, 0).Frame(0, 0, W, H, Paint(Fill(W, H, 0), W, 2, 2, 4, 3, 3));
             return b;
         }},
        {"a table whose every entry is used, with small changes",
         [] {
             // 32 x 16 pixels: the first frame uses all 256 colours.
             std::vector<Rgb> table;
             for (int i = 0; i < 256; ++i)
                 table.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t((i * 7) & 255)});
             std::vector<std::uint8_t> still(32 * 16);
             for (std::size_t i = 0; i < still.size(); ++i)
                 still[i] = std::uint8_t((i * 37) % 256);
             GifBuilder b;
             b.Header(32, 16, table).Loop(0);
             b.GraphicControl(10).Frame(0, 0, 32, 16, still);
             b.GraphicControl(10).Frame(0, 0, 32, 16, Paint(still, 32, 3, 3, 4, 4, 200));
             b.GraphicControl(10).Frame(0, 0, 32, 16, Paint(still, 32, 9, 5, 4, 4, 17));
             b.GraphicControl(10).Frame(0, 0, 32, 16, Paint(still, 32, 9, 5, 4, 4, 17));
             b.GraphicControl(10).Frame(8, 4, 8, 8, Paint(Fill(8, 8, 0), 8, 0, 0, 8, 8, 5), table);
             return b;
         }},
        {"a frame that repeats the one before it whole",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(15).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(10, -1, 2).Frame(0, 0, W, H, Fill(W, H, 2));
             b.GraphicControl(10).Frame(0, 0, W, H, Paint(Fill(W, H, 2), W, 0, 0, 1, 1, 3));
             return b;
         }},
    };
    return fixtures;
}

// Files whose blocks players read differently, or that our reader reads leniently: the
// optimiser must take none of them apart, and fail on none.
const std::vector<Fixture>& LenientFixtures()
{
    static const std::vector<Fixture> fixtures = {
        {"a frame with two control blocks that say different things",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 4));
             b.GraphicControl(0, -1, 0).GraphicControl(50, 1, 2).Frame(0, 0, W, H,
                                                                       Paint(Fill(W, H, 4), W, 0, 0, 4, H, 1));
             b.GraphicControl(10).Frame(0, 0, 2, 2, Fill(2, 2, 3));
             return b;
         }},
        {"a background colour no pixel uses",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors, "89a", 5).Loop(0);
             b.GraphicControl(10, -1, 2).Frame(0, 0, 4, H, Fill(4, H, 1));
             b.GraphicControl(10, -1, 2).Frame(4, 0, 4, H, Fill(4, H, 2));
             return b;
         }},
        {"a first frame short of the screen with a transparent colour no pixel uses",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10, 5).Frame(1, 1, 4, 3, Fill(4, 3, 2));
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 3));
             return b;
         }},
        {"a pixel beyond the table",
         [] {
             GifBuilder b;
             b.Header(W, H, {{0, 0, 0}, {255, 0, 0}}).Loop(0);
             b.GraphicControl(10).Frame(0, 0, W, H, Paint(Fill(W, H, 1), W, 0, 0, 2, 2, 3), {}, false, 2);
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 0));
             return b;
         }},
        {"a frame whose data is only a clear and an end code",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(10).Raw({0x2C, 0, 0, 0, 0, W, 0, H, 0, 0x00, // descriptor
                                       0x02, 0x01, 0x2C, 0x00});           // clear (4), end (5)
             b.GraphicControl(10).Frame(0, 0, 2, 2, Fill(2, 2, 3));
             return b;
         }},
        {"a frame without data",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0);
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(10, 2).Raw({0x2C, 0, 0, 0, 0, W, 0, H, 0, 0x00, 0x02, 0x00});
             return b;
         }},
        {"an only frame without image",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).GraphicControl(10);
             return b;
         }},
        {"an unknown extension",
         [] {
             GifBuilder b;
             b.Header(W, H, Colors).Loop(0).Extension(0x42, {1, 2, 3});
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 1));
             b.GraphicControl(10).Frame(0, 0, W, H, Fill(W, H, 2));
             return b;
         }},
    };
    return fixtures;
}

TEST(OptimizePlayback, LenientlyReadFilesKeepTheirPlayback)
{
    for (const Fixture& fixture : LenientFixtures()) {
        const std::vector<std::uint8_t> bytes = fixture.Make().Trailer().Bytes();
        // giflib refuses frames without data; those are compared by Pillow and the background.
        const Playback original = PlayBytes(bytes);
        for (TOptimizeSteps steps : EachStepAndAll)
            ExpectSamePlayback(fixture.Name, bytes, steps, original);
    }
}

TEST(OptimizePlayback, EveryRuleKeepsThePlaybackOfSmallAnimations)
{
    for (const Fixture& fixture : DisposalFixtures()) {
        const std::vector<std::uint8_t> bytes = fixture.Make().Trailer().Bytes();
        const Playback original = PlayBytes(bytes);
        // An original that giflib refuses would be a mistake in the fixture itself, so the test
        // stops instead of blaming the optimiser.
        ASSERT_EQ(original.Status, 0) << fixture.Name << ": " << original.Log;
        for (TOptimizeSteps steps : EachStepAndAll)
            ExpectSamePlayback(fixture.Name, bytes, steps, original);
    }
}

TEST(OptimizePlayback, CorpusAnimationsPlayTheSame)
{
    ANIMORA_REQUIRE_CORPUS("gif/wuffs/real");
    std::vector<std::string> paths;
    for (const char* folder : {"/gif/wuffs/real", "/gif/wuffs/artificial-gif", "/gif/nsgif-fuzz/data"}) {
        const std::string dir = testsupport::CorporaDir() + folder;
        if (!std::filesystem::exists(dir))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".gif")
                paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths) {
        const std::vector<std::uint8_t> bytes = testsupport::ReadFile(path);
        // A file our reader refuses has nothing to optimise.
        try {
            Resaved(bytes);
        } catch (const std::exception&) {
            continue;
        }
        // A file giflib refuses (cut short, frames without data) is compared by Pillow's first
        // picture and its background colour.
        const Playback original = Play(path);
        ExpectSamePlayback(std::filesystem::path(path).filename().string(), bytes, AllOptimizeSteps, original);
    }
}

TEST(OptimizePlayback, BenchmarkAnimationsPlayTheSameAndShrink)
{
    struct Case {
        std::string Name;
        std::unique_ptr<TGIFImage> Document;
    };
    std::vector<Case> cases;
    cases.push_back({"moving object", animations::MovingObject()});
    cases.push_back({"repeating pictures", animations::RepeatingPictures()});
    cases.push_back({"moving object, full table", animations::MovingObject(160, 120, 8, 256)});
    cases.push_back({"repeating pictures, full table", animations::RepeatingPictures(160, 120, 9, 256)});
    std::vector<std::size_t> before;
    std::vector<Optimised> after;
    for (Case& c : cases) {
        const std::vector<std::uint8_t> bytes = animations::Encode(*c.Document);
        const Playback original = PlayBytes(bytes);
        ASSERT_EQ(original.Status, 0) << c.Name << ": " << original.Log;
        before.push_back(bytes.size());
        after.push_back(ExpectSamePlayback(c.Name, bytes, AllOptimizeSteps, original));
    }
    // With room in the table for a transparent colour the optimiser keeps only what changes.
    EXPECT_LT(after[0].Bytes.size() * 10, before[0]);
    // Pictures that repeat leave frames with nothing to show, which are dropped.
    EXPECT_EQ(after[1].FramesAfter, 10);
    // Without room in the table, an entry only the repeated pixels use marks them transparent.
    EXPECT_LT(after[2].Bytes.size() * 2, before[2]);
    EXPECT_EQ(after[3].FramesAfter, 3);
    EXPECT_LT(after[3].Bytes.size() * 2, before[3]);
}

} // namespace
