// Video clips as input: the reader below the application, checked against frames the ffmpeg
// program extracts, and the command line on clips, their ranges and rates and their damage. The
// clips are made when the tests start, by ffmpeg from its test source, a few seconds each.
#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/video.h"
#include "support/oracles.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace animora;

namespace {

namespace fs = std::filesystem;

// The clips, made once: the name, what ffmpeg is given to make it.
struct TClipRecipe {
    // Also the file name, whose extension tells ffmpeg which container to write.
    const char* Name;
    // Pasted into the shell command unquoted, so that the shell splits it into words. A value with
    // spaces or shell characters would need its own quoting.
    const char* Arguments;
};

// Besides making the clips, this list drives KnowsTheContainersBySignature, so an entry added here
// must also be recognised by HasVideoSignature.
const std::vector<TClipRecipe>& Recipes()
{
    static const std::vector<TClipRecipe> recipes = {
        {"h264.mp4", "-f lavfi -i testsrc2=size=320x180:rate=20:duration=4 -c:v libx264 -pix_fmt yuv420p -g 20"},
        {"mpeg4.mkv", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v mpeg4 -q:v 2"},
        {"vp8.webm", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libvpx -b:v 1M"},
        {"vp9.webm", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libvpx-vp9 -b:v 1M"},
        {"mjpeg.avi", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v mjpeg -q:v 2"},
        // Stored 160 x 120 with pixels twice as wide as high, and turned a quarter by its headers.
        {"sar.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264 -vf setsar=2/1"},
        {"audio.mkv", "-f lavfi -i sine=duration=1 -c:a pcm_s16le"},
        {"fast.mkv", "-f lavfi -i testsrc2=size=64x48:rate=60:duration=1 -c:v mpeg4"},
    };
    return recipes;
}

// Makes every clip once, on the first Get(), and shares the folder among all tests. Failures are
// gathered as text because GoogleTest's fatal assertions cannot be used in a constructor; each
// test looks at Failure through REQUIRE_CLIPS.
class Clips {
public:
    static Clips& Get()
    {
        static Clips clips;
        return clips;
    }
    std::string Path(const std::string& name) const { return Folder + "/" + name; }
    std::string Failure;

private:
    // The rotated clip is copied from sar.mp4, so it has to be made after the recipes.
    Clips() : Folder(testsupport::TempDir())
    {
        for (const TClipRecipe& recipe : Recipes())
            Make(recipe.Name, recipe.Arguments);
        // The rotation goes into the headers when copying: ffmpeg's encoders write none.
        Make("rotated.mp4", ("-i " + Path("sar.mp4") + " -c copy -metadata:s:v:0 rotate=90").c_str());
    }
    // A failure does not stop the others, so the report names each clip that could not be made.
    // The command's stderr is merged into its output to give the reason.
    void Make(const std::string& name, const char* arguments)
    {
        std::string output;
        const std::string command = "ffmpeg -nostdin -v error -y " + std::string(arguments) + " " +
                                    testsupport::ShellQuote(Path(name)) + " 2>&1";
        if (testsupport::RunCommand(command, &output) != 0)
            Failure += name + ": " + output + "\n";
    }
    std::string Folder;
};

// FAIL returns from the function it stands in, so this belongs directly in a test's body: in a
// helper it would leave the helper and let the test go on.
#define REQUIRE_CLIPS()                                                                                                \
    do {                                                                                                               \
        if (!Clips::Get().Failure.empty())                                                                             \
            FAIL() << "ffmpeg could not make the test clips:\n" << Clips::Get().Failure;                               \
    } while (false)

// The clips are checked first, so a missing ffmpeg is a failure even in a build without the
// program, where the test would otherwise be skipped.
#define REQUIRE_PROGRAM()                                                                                              \
    do {                                                                                                               \
        REQUIRE_CLIPS();                                                                                               \
        if (std::string(ANIMORA_PROGRAM).empty())                                                                      \
            GTEST_SKIP() << "built without the program";                                                               \
    } while (false)

std::string ClipPath(const std::string& name)
{
    return Clips::Get().Path(name);
}

using testsupport::Psnr;

// The bitmap's pixels as RGB rows top to bottom.
std::vector<std::uint8_t> RgbOf(TBitmap& bitmap)
{
    // Expects rows of three bytes a pixel in the order blue, green, red, and swaps them to match
    // what ffmpeg and Pillow give.
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x)
            rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return rgb;
}

std::vector<std::uint8_t> RgbOfRgba(const std::vector<std::uint8_t>& rgba)
{
    std::vector<std::uint8_t> rgb;
    // Alpha is dropped, not blended, and an incomplete pixel at the end is left out.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

// The frames ffmpeg shows of `clip` at `fps` from `start` for `duration` seconds at a size, as RGB.
std::vector<std::vector<std::uint8_t>> FfmpegFrames(const std::string& clip, double start, double duration, double fps,
                                                    int width, int height, bool autoRotate = true)
{
    // A folder of its own for each call, so that the listing below finds these frames and nothing
    // else.
    const std::string folder = testsupport::TempDir();
    std::ostringstream command;
    // With -ss before -i ffmpeg seeks in the input and counts time from there, so -t is a length
    // and not an end. The fps filter then picks the frames: 2 s at 10 a second give 20.
    command << "ffmpeg -nostdin -v error -y " << (autoRotate ? "" : "-noautorotate ") << "-ss " << start << " -i "
            << testsupport::ShellQuote(clip) << " -t " << duration << " -vf fps=" << fps << ",scale=" << width << ":"
            << height << ":flags=bicubic+accurate_rnd+full_chroma_int,format=rgb24 "
            << testsupport::ShellQuote(folder + "/f%03d.png") << " 2>&1";
    std::string output;
    // A function that returns a value cannot use ASSERT, so a failed run continues with few or no
    // frames. Callers check the count before they index.
    EXPECT_EQ(testsupport::RunCommand(command.str(), &output), 0) << output;
    std::vector<std::string> paths;
    // Names are f001.png, f002.png and so on, so the sorted listing is the order in time up to 999
    // frames.
    for (const std::string& name : testsupport::FilesIn(folder))
        paths.push_back(folder + "/" + name);
    std::vector<std::vector<std::uint8_t>> frames;
    for (const oracle::RgbaPicture& picture : oracle::PillowRgba(paths))
        frames.push_back(RgbOfRgba(picture.Rgba));
    return frames;
}

// What Pillow sees of a GIF: its size and each frame's delay in milliseconds.
struct TGifTiming {
    int Width = 0, Height = 0;
    std::vector<int> DelaysMs;
    int TotalMs() const
    {
        int total = 0;
        for (const int delay : DelaysMs)
            total += delay;
        return total;
    }
};

// Has Pillow print the size on one line and then one delay a line, -1 for a frame that has none.
// The quotes ShellQuote puts around the path serve as a Python string here, which holds for paths
// without a quote or backslash; the whole script is then quoted again for the shell.
TGifTiming PillowTiming(const std::string& gif)
{
    const std::string script = "from PIL import Image, ImageSequence\n"
                               "im = Image.open(" +
                               testsupport::ShellQuote(gif) +
                               ")\n"
                               "print(im.size[0], im.size[1])\n"
                               "for frame in ImageSequence.Iterator(im): print(frame.info.get('duration', -1))\n";
    std::string output;
    EXPECT_EQ(testsupport::RunCommand(testsupport::SystemPython() + " -c " + testsupport::ShellQuote(script), &output),
              0);
    std::istringstream in(output);
    TGifTiming timing;
    in >> timing.Width >> timing.Height;
    // Reads until the output ends or something is no number. "64 48", "40", "40" gives a size of
    // 64 x 48 and two delays, 80 ms in total.
    for (int delay; in >> delay;)
        timing.DelaysMs.push_back(delay);
    return timing;
}

// Both streams land in `output`, so a test finds a message whichever of the two the program prints
// it to.
int RunAnimora(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    return testsupport::RunProgram(ANIMORA_PROGRAM, arguments, output, "2>&1");
}

// The reader.

TEST(VideoReader, DecodesEveryContainerAndCodecAsFfmpegShowsIt)
{
    REQUIRE_CLIPS();
    struct TCase {
        const char* Name;
        int Width, Height;
        double Rate, Duration;
        const char* Codec;
    };
    for (const TCase& c : std::vector<TCase>{{"h264.mp4", 320, 180, 20, 4, "h264"},
                                             {"mpeg4.mkv", 160, 120, 25, 2, "mpeg4"},
                                             {"vp8.webm", 160, 120, 25, 2, "vp8"},
                                             {"vp9.webm", 160, 120, 25, 2, "vp9"},
                                             {"mjpeg.avi", 160, 120, 25, 2, "mjpeg"}}) {
        SCOPED_TRACE(c.Name);
        TVideoReader reader(ClipPath(c.Name), true);
        const TVideoInfo& info = reader.Info();
        EXPECT_EQ(info.Width, c.Width);
        EXPECT_EQ(info.Height, c.Height);
        EXPECT_NEAR(info.FrameRate, c.Rate, 0.01);
        EXPECT_NEAR(info.Duration, c.Duration, 0.1);
        EXPECT_EQ(info.Codec, c.Codec);
        // Five frames in a row from 0.4 s (a frame's time at both rates), each the one ffmpeg
        // shows at that time.
        const std::vector<std::vector<std::uint8_t>> want =
            FfmpegFrames(ClipPath(c.Name), 0.4, 5 / c.Rate, c.Rate, c.Width, c.Height);
        // The range of 5 / rate seconds is 0.25 s at 20 a second and 0.2 s at 25, five frames
        // either way. The check also guards the indexing of `want` below.
        ASSERT_EQ(want.size(), 5u);
        reader.Seek(0.4);
        TBitmap picture;
        for (int k = 0; k < 5; ++k) {
            // Times only rise after the one Seek: 0.40, 0.45 up to 0.60 at 20 a second, and 0.40,
            // 0.44 up to 0.56 at 25.
            ASSERT_TRUE(reader.FrameAt(0.4 + k / c.Rate, picture));
            // Sizes are asserted first because Psnr gives 0 for pictures of different sizes, which
            // would hide the real cause.
            ASSERT_EQ(picture.Width(), c.Width);
            ASSERT_EQ(picture.Height(), c.Height);
            // The same pixels up to the rounding of the colour conversion.
            EXPECT_GT(Psnr(RgbOf(picture), want[std::size_t(k)]), 38) << "frame " << k;
        }
    }
}

TEST(VideoReader, HonoursSampleAspectAndRotation)
{
    REQUIRE_CLIPS();
    struct TCase {
        const char* Name;
        bool AutoRotate;
        int Width, Height, Orientation;
    };
    // Pixels twice as wide as high make 160 x 120 into 320 x 120, and the quarter turn swaps that
    // to 120 x 320. Without automatic rotation the turned clip must give the same as the one that
    // was never turned, orientation included.
    for (const TCase& c : std::vector<TCase>{
             {"sar.mp4", true, 320, 120, 1}, {"rotated.mp4", true, 120, 320, 8}, {"rotated.mp4", false, 320, 120, 1}}) {
        SCOPED_TRACE(std::string(c.Name) + (c.AutoRotate ? "" : " as stored"));
        TVideoReader reader(ClipPath(c.Name), c.AutoRotate);
        // The stored size is the same in all three cases, as neither aspect nor rotation changes
        // it.
        EXPECT_EQ(reader.Info().StoredWidth, 160);
        EXPECT_EQ(reader.Info().StoredHeight, 120);
        EXPECT_EQ(reader.Info().Width, c.Width);
        EXPECT_EQ(reader.Info().Height, c.Height);
        EXPECT_EQ(reader.Info().Orientation, c.Orientation);
        TBitmap picture;
        ASSERT_TRUE(reader.FrameAt(0, picture));
        ASSERT_EQ(picture.Width(), c.Width);
        ASSERT_EQ(picture.Height(), c.Height);
        // ffmpeg keeps the sample aspect beside the pixels: its frame is stretched to the size.
        const std::vector<std::vector<std::uint8_t>> want =
            FfmpegFrames(ClipPath(c.Name), 0, 0.04, 25, c.Width, c.Height, c.AutoRotate);
        // 0.04 s at 25 a second is a single frame, and only that one is compared.
        ASSERT_FALSE(want.empty());
        // A quarter turn the wrong way gives the same width and height, so only the pixels can
        // tell the two apart.
        EXPECT_GT(Psnr(RgbOf(picture), want[0]), 30);
    }
}

TEST(VideoReader, ReadsFromMemoryAsFromTheFile)
{
    REQUIRE_CLIPS();
    // Declared before the reader that is given its address, so the bytes are still there when that
    // reader is destroyed.
    const std::vector<std::uint8_t> bytes = testsupport::ReadFile(ClipPath("vp9.webm"));
    TVideoReader fromFile(ClipPath("vp9.webm"), true);
    TVideoReader fromMemory(bytes.data(), bytes.size(), true);
    TBitmap a, b;
    int frames = 0;
    // The file's reader ends the loop. Two seconds at 25 a second succeed 50 times, from 0 to
    // about 1.96 s, and the next request, at about 2 s, must fail.
    for (double t = 0; fromFile.FrameAt(t, a); t += 0.04, ++frames) {
        ASSERT_TRUE(fromMemory.FrameAt(t, b));
        ASSERT_EQ(RgbOf(a), RgbOf(b)) << "at " << t << " s";
    }
    // The loop stops without asking the second reader for the frame past the end, so that is done
    // here.
    EXPECT_FALSE(fromMemory.FrameAt(2.0, b));
    EXPECT_EQ(frames, 50);
    // Asked after the loop, when the reader has already run into the end of the clip.
    EXPECT_NEAR(fromFile.EndedAt(), 2.0, 0.001);
}

TEST(VideoReader, RefusesWhatIsNoClipWithoutTakingMemory)
{
    REQUIRE_CLIPS();
    struct TCase {
        const char* Name;
        // A std::string built with its length, since the box holds zero bytes that would end a C
        // string. Its 24 bytes are the 0x18 that the box states as its own size. The literal is
        // split after \x18 because the f of ftyp is a hex digit and would be taken into the
        // escape.
        std::string Bytes;
        const char* Message;
    };
    const std::string audio = [] {
        const std::vector<std::uint8_t> bytes = testsupport::ReadFile(ClipPath("audio.mkv"));
        return std::string(bytes.begin(), bytes.end());
    }();
    // Each input stops at a different point: no known format, a container without content, a
    // container without video, and a valid header with too large a picture. At three bytes a
    // pixel, 12000 x 12000 would take 432,000,000 bytes.
    for (const TCase& c : std::vector<TCase>{
             {"text", "hello, this is no clip", "it is not a video clip Animora can read"},
             {"a box and nothing else",
              std::string("\0\0\0\x18"
                          "ftypisom\0\0\0\0isomiso2",
                          24),
              "it is not a video clip Animora can read"},
             {"audio only", audio, "the file has no video stream"},
             // 12000 x 12000 declared in a header of 50 bytes (past our limit, within the libraries' own).
             {"declared too large", "YUV4MPEG2 W12000 H12000 F25:1 Ip A1:1 C420jpeg\nFRAME\n",
              "the video's frames are too large (12000 x 12000 pixels)"},
         }) {
        SCOPED_TRACE(c.Name);
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.Bytes.data());
        try {
            // The constructor itself has to refuse; no frame is ever asked for.
            TVideoReader reader(data, c.Bytes.size(), true);
            // ADD_FAILURE records the failure and lets the remaining cases run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "opened";
        } catch (const EInvalidGraphic& error) {
            // Only a part of the message is compared, so text around it may change. An exception
            // of another type is not caught here and fails the test.
            EXPECT_NE(error.Message.find(c.Message), std::string::npos) << error.Message;
        }
    }
}

TEST(VideoReader, KnowsTheContainersBySignature)
{
    REQUIRE_CLIPS();
    // audio.mkv is among them and must pass too: the signature tells the container, not whether
    // there is video in it.
    for (const TClipRecipe& recipe : Recipes()) {
        const std::vector<std::uint8_t> bytes = testsupport::ReadFile(ClipPath(recipe.Name));
        // Recognition has to succeed on the first 256 bytes alone, or on the whole of a shorter
        // file.
        EXPECT_TRUE(HasVideoSignature(bytes.data(), std::min<std::size_t>(bytes.size(), 256))) << recipe.Name;
    }
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_FALSE(HasVideoSignature(png.data(), png.size()));
}

// The command line.

TEST(VideoCommandLine, RangeAndRateGiveFramesOfTheClipAtThoseTimes)
{
    REQUIRE_PROGRAM();
    const std::string gif = testsupport::TempDir() + "/out.gif";
    std::string output;
    // Two seconds at 10 a second make 20 frames of 100 ms. The width is the clip's own 320, so the
    // frames compared below have not been made smaller.
    ASSERT_EQ(RunAnimora(
                  {ClipPath("h264.mp4"), "--fps", "10", "--start", "1", "--duration", "2", "--width", "320", "-o", gif},
                  &output),
              0)
        << output;
    const TGifTiming timing = PillowTiming(gif);
    EXPECT_EQ(timing.Width, 320);
    EXPECT_EQ(timing.Height, 180);
    ASSERT_EQ(timing.DelaysMs.size(), 20u);
    EXPECT_EQ(timing.TotalMs(), 2000);
    const std::vector<std::vector<std::uint8_t>> want = FfmpegFrames(ClipPath("h264.mp4"), 1, 2, 10, 320, 180);
    ASSERT_EQ(want.size(), 20u);
    const std::vector<oracle::PillowView> views = oracle::Pillow({gif});
    // These counts are asserted because the loop indexes 20 frames in both lists.
    ASSERT_EQ(views.size(), 1u);
    ASSERT_EQ(views[0].Rgb.size(), 20u);
    for (std::size_t k = 0; k < 20; ++k) {
        // 256 dithered colours of a busy test picture: above 23 dB against the frame at its
        // time, and closer to it than to the frames a tenth of a second before and after.
        const double own = Psnr(views[0].Rgb[k], want[k]);
        EXPECT_GT(own, 23) << "frame " << k;
        // The first frame has no earlier neighbour and the last no later one. The margin of 1 dB
        // makes a save that is one frame off fail, since its pictures would match a neighbour
        // better.
        if (k > 0) {
            EXPECT_GT(own, Psnr(views[0].Rgb[k], want[k - 1]) + 1) << "frame " << k;
        }
        if (k + 1 < want.size()) {
            EXPECT_GT(own, Psnr(views[0].Rgb[k], want[k + 1]) + 1) << "frame " << k;
        }
    }
}

TEST(VideoCommandLine, DelaysFollowTheRateOverTheWholeRange)
{
    REQUIRE_PROGRAM();
    struct TCase {
        std::vector<std::string> Arguments;
        // The length of the range times the rate: one second at 7 gives 7 frames, and 0.5 to 1.5 s
        // at the clip's own 25 gives 25.
        std::size_t Frames;
        int TotalMs;
    };
    // The clip's own rate (25) by default; 60 per second at most 25 unless asked; 30 per second
    // in delays of 3 and 4 hundredths that add up to the second; times as MM:SS.mmm.
    for (const TCase& c : std::vector<TCase>{{{ClipPath("mpeg4.mkv")}, 50, 2000},
                                             {{ClipPath("fast.mkv")}, 25, 1000},
                                             {{ClipPath("fast.mkv"), "--fps", "30"}, 30, 1000},
                                             {{ClipPath("mpeg4.mkv"), "--fps", "7", "--end", "00:01.000"}, 7, 1000},
                                             {{ClipPath("mpeg4.mkv"), "--start", "0.5", "--end", "1.5"}, 25, 1000}}) {
        std::vector<std::string> arguments = c.Arguments;
        // Taken before the common options are added, so the trace shows what is particular to the
        // case.
        SCOPED_TRACE(arguments.back());
        const std::string gif = testsupport::TempDir() + "/out.gif";
        arguments.insert(arguments.end(), {"--width", "64", "-q", "-o", gif});
        std::string output;
        ASSERT_EQ(RunAnimora(arguments, &output), 0) << output;
        const TGifTiming timing = PillowTiming(gif);
        EXPECT_EQ(timing.DelaysMs.size(), c.Frames);
        EXPECT_EQ(timing.TotalMs(), c.TotalMs);
        // Each delay is within a hundredth of the rate's, and every partial sum within half a
        // hundredth of the clip's time.
        const double frameMs = double(c.TotalMs) / double(c.Frames);
        int sum = 0;
        for (std::size_t k = 0; k < timing.DelaysMs.size(); ++k) {
            // At 30 a second a frame lasts 33.3 ms, so delays of 30 and 40 ms both pass.
            EXPECT_LT(std::abs(timing.DelaysMs[k] - frameMs), 10.0) << "frame " << k;
            sum += timing.DelaysMs[k];
            // This catches drift that the check above lets through: with 30 ms for every frame the
            // second sum would be 60 instead of 66.7, off by more than 5. Rounding the running
            // time gives 30, 70 and 100, never more than 3.4 off.
            EXPECT_LE(std::abs(sum - frameMs * double(k + 1)), 5.0) << "frame " << k;
        }
    }
}

TEST(VideoCommandLine, ThePreparedWaysGiveTheSameFramesAsTheStreamedOne)
{
    REQUIRE_PROGRAM();
    // Standard output and --optimize prepare every frame first; --skip-bad reads every picture
    // before the save. Each gives the frames and delays of the streamed save.
    const std::string folder = testsupport::TempDir();
    const std::string streamed = folder + "/streamed.gif", piped = folder + "/piped.gif";
    const std::string clip = ClipPath("mpeg4.mkv");
    const std::vector<std::string> range = {"--start", "0.5", "--duration", "1", "--fps", "12", "--width", "64", "-q"};
    // Takes the end of the shell line as a parameter because RunAnimora adds 2>&1, which would mix
    // any messages into the GIF written to standard output. `arguments` is a copy, so the
    // insertions stay local.
    auto run = [&](std::vector<std::string> arguments, const std::string& tail) {
        arguments.insert(arguments.begin(), clip);
        arguments.insert(arguments.end(), range.begin(), range.end());
        std::string command = ANIMORA_PROGRAM;
        for (const std::string& argument : arguments)
            command += " " + testsupport::ShellQuote(argument);
        std::string output;
        EXPECT_EQ(testsupport::RunCommand(command + tail, &output), 0) << output;
    };
    run({"-o", streamed}, " 2>&1");
    const TGifTiming want = PillowTiming(streamed);
    // One second at 12 a second. A frame lasts 83.3 ms, yet the rounded delays must still add up
    // to 1000.
    ASSERT_EQ(want.DelaysMs.size(), 12u);
    EXPECT_EQ(want.TotalMs(), 1000);
    run({"-o", "-"}, " > " + testsupport::ShellQuote(piped));
    // The piped save has to match byte for byte; the two options below are compared by their
    // delays, which also compares the number of frames.
    EXPECT_EQ(testsupport::ReadFile(piped), testsupport::ReadFile(streamed));
    for (const char* option : {"--optimize", "--skip-bad"}) {
        // Skips the two dashes, so --optimize writes optimize.gif.
        const std::string gif = folder + "/" + std::string(option + 2) + ".gif";
        run({option, "-o", gif}, " 2>&1");
        EXPECT_EQ(PillowTiming(gif).DelaysMs, want.DelaysMs) << option;
    }
}

TEST(VideoCommandLine, ClipsStandBesidePicturesAndFpsTimesThePictures)
{
    REQUIRE_PROGRAM();
    const std::string folder = testsupport::TempDir();
    const std::string picture = folder + "/a.png";
    ASSERT_EQ(testsupport::RunCommand("ffmpeg -nostdin -v error -f lavfi -i color=red:size=64x48 -frames:v 1 " +
                                      testsupport::ShellQuote(picture)),
              0);
    // Put beside the picture so that the folder holds one of each for the first run.
    fs::copy_file(ClipPath("mpeg4.mkv"), folder + "/b.mkv");
    // Written to another folder, so the result never becomes an input of the run that reads
    // `folder`.
    const std::string gif = testsupport::TempDir() + "/out.gif";
    std::string output;
    // The folder gives its picture alone: a clip counts only when it is named.
    ASSERT_EQ(RunAnimora({folder, "--width", "64", "--fps", "5", "-q", "-o", gif}, &output), 0) << output;
    // One frame of 200 ms, the length of a picture at 5 a second. Had the clip been taken as well,
    // there would be ten more.
    EXPECT_EQ(PillowTiming(gif).DelaysMs, std::vector<int>{200});
    ASSERT_EQ(
        RunAnimora({picture, folder + "/b.mkv", picture, "--width", "64", "--fps", "5", "-q", "-o", gif}, &output), 0)
        << output;
    const TGifTiming timing = PillowTiming(gif);
    // One picture, two seconds of clip at 5 a second and the picture again: 1 + 10 + 1 frames.
    ASSERT_EQ(timing.DelaysMs.size(), 12u);
    EXPECT_EQ(timing.TotalMs(), 200 + 2000 + 200);
}

TEST(VideoCommandLine, HonoursRotationUnlessAskedNotTo)
{
    REQUIRE_PROGRAM();
    const std::string gif = testsupport::TempDir() + "/out.gif";
    std::string output;
    // The widths asked for are those of the clip as turned (120 x 320) and as stored (320 x 120),
    // so nothing is scaled and the height alone shows which was used. The second run writes over
    // the first one's file.
    ASSERT_EQ(RunAnimora({ClipPath("rotated.mp4"), "--width", "120", "-q", "-o", gif}, &output), 0) << output;
    EXPECT_EQ(PillowTiming(gif).Height, 320);
    ASSERT_EQ(RunAnimora({ClipPath("rotated.mp4"), "--no-autorotate", "--width", "320", "-q", "-o", gif}, &output), 0)
        << output;
    EXPECT_EQ(PillowTiming(gif).Height, 120);
}

TEST(VideoCommandLine, BadClipsAndRangesFailClearlyAndWriteNothing)
{
    REQUIRE_PROGRAM();
    const std::string folder = testsupport::TempDir();
    // Writes a file into the test's folder and returns its path, for use both as an argument and
    // in the expected message.
    auto write = [&](const std::string& name, const std::string& bytes) {
        testsupport::WriteFile(folder + "/" + name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return folder + "/" + name;
    };
    const std::vector<std::uint8_t> whole = testsupport::ReadFile(ClipPath("mpeg4.mkv"));
    const std::string cut =
        write("cut.mkv", std::string(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)));
    // The name says mp4, but the message expected below is the one for pictures, while box.mp4
    // gets the one for clips: the content decides, not the extension.
    const std::string text = write("text.mp4", "hello");
    const std::string box = write("box.mp4", std::string("\0\0\0\x18"
                                                         "ftypisom\0\0\0\0isomiso2",
                                                         24));
    const std::string huge = write("huge.y4m", "YUV4MPEG2 W12000 H12000 F25:1 Ip A1:1 C420jpeg\nFRAME\n");
    const std::string clip = ClipPath("mpeg4.mkv");
    struct TCase {
        std::vector<std::string> Arguments;
        // 1 is for input that cannot be used, 2 for options that are wrong by themselves. A start
        // after the clip's end is therefore 1, as only the clip can tell, while an end before the
        // start is 2.
        int Status;
        // A part of the expected output; where a file is at fault it includes the path, so that
        // the user learns which one.
        std::string Message;
    };
    for (const TCase& c : std::vector<TCase>{
             {{text}, 1, "Cannot read \"" + text + "\": it is not a picture Animora can read"},
             {{box}, 1, "Cannot read \"" + box + "\": it is not a video clip Animora can read"},
             {{ClipPath("audio.mkv")},
              1,
              "Cannot read \"" + ClipPath("audio.mkv") + "\": the file has no video stream"},
             {{huge}, 1, "Cannot read \"" + huge + "\": the video's frames are too large (12000 x 12000 pixels)"},
             {{"--strict", cut}, 1, "Cannot read \"" + cut + "\": the video clip ends at"},
             {{clip, "--start", "3"},
              1,
              "Cannot read \"" + clip + "\": the range starts at 3.000 s, after the clip's end (2.000 s)"},
             {{clip, "--start", "1", "--end", "0:00.5"}, 2, "the clip's range is empty"},
             {{clip, "--end", "1", "--duration", "1"}, 2, "--end and --duration cannot be given together"},
             {{clip, "--start", "1:75"}, 2, "--start must be a time in seconds or [HH:]MM:SS[.mmm], not '1:75'"},
             {{clip, "--duration", "1.2.3"}, 2, "--duration must be a time"},
             {{clip, "--fps", "0"}, 2, "--fps must be a number of frames per second above 0 and at most 100"},
             {{clip, "--fps", "ten"}, 2, "--fps must be a number"},
         }) {
        std::vector<std::string> arguments = c.Arguments;
        SCOPED_TRACE(arguments.back());
        // Placed beside the inputs so that the count below would also see a temporary file left
        // next to the output.
        const std::string gif = folder + "/out.gif";
        arguments.insert(arguments.end(), {"--width", "64", "-o", gif});
        std::string output;
        EXPECT_EQ(RunAnimora(arguments, &output), c.Status) << output;
        EXPECT_NE(output.find(c.Message), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(gif));
        // The four are cut.mkv, text.mp4, box.mp4 and huge.y4m. FilesIn lists hidden names too, so
        // a hidden partial file would be counted.
        EXPECT_EQ(testsupport::FilesIn(folder).size(), 4u) << "a partial file was left";
    }
}

TEST(VideoCommandLine, ACutClipKeepsWhatDecodesWithAWarningNamingIt)
{
    REQUIRE_PROGRAM();
    const std::string folder = testsupport::TempDir();
    const std::vector<std::uint8_t> whole = testsupport::ReadFile(ClipPath("mpeg4.mkv"));
    const std::string cut = folder + "/cut.mkv";
    testsupport::WriteFile(cut,
                           std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)));
    const std::string gif = folder + "/out.gif";
    std::string output;
    // The same kind of cut file that fails under --strict in the test above must succeed here,
    // with status 0.
    ASSERT_EQ(RunAnimora({cut, "--width", "64", "-o", gif}, &output), 0) << output;
    // Without -q in the arguments, so that the warning can be looked for in the output.
    EXPECT_NE(output.find("warning: \"" + cut + "\": the video clip ends at"), std::string::npos) << output;
    const TGifTiming timing = PillowTiming(gif);
    // The whole clip has 2 s at 25 a second, 50 frames. Fewer than that shows the cut took effect,
    // and more than five that the part before it was kept; the exact number depends on how ffmpeg
    // laid out the file.
    EXPECT_GT(timing.DelaysMs.size(), 5u);
    EXPECT_LT(timing.DelaysMs.size(), 50u);
}

} // namespace
