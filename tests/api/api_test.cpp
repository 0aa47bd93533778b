// The public interface of <animora/animora.h>: ReadAnimation's frames against giflib's
// composition and Pillow's timing, AnimationWriter's output read back by giflib and Pillow, and
// AnimationWriter with the program's defaults writing the program's very bytes.
#include "animora/animora.h"

#include "app/animationsettings.h"
#include "app/pictureformats.h"
#include "app/prepare.h"
#include "app/save.h"
#include "support/gifbuilder.h"
#include "support/oracles.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace animora;

using testsupport::GifBuilder;
using testsupport::Rgb;

namespace {

namespace fs = std::filesystem;

// One composed picture as giflib_compose writes it (PAM, RGB_ALPHA).
std::vector<std::uint8_t> PamPixels(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = testsupport::ReadFile(path);
    const std::string end = "ENDHDR\n";
    const auto at = std::search(bytes.begin(), bytes.end(), end.begin(), end.end());
    return at == bytes.end() ? std::vector<std::uint8_t>{}
                             : std::vector<std::uint8_t>(at + long(end.size()), bytes.end());
}

// giflib's composition of every frame of `file`, in order.
std::vector<std::vector<std::uint8_t>> GiflibFrames(const std::string& file)
{
    const std::string dir = testsupport::TempDir();
    std::string lines;
    EXPECT_EQ(testsupport::RunProgram(oracle::Program("giflib_compose"), {file, dir}, &lines, "2>/dev/null"), 0)
        << file;
    std::vector<std::vector<std::uint8_t>> frames;
    for (int n = 0; fs::exists(dir + "/frame-" + std::to_string(n) + ".pam"); ++n)
        frames.push_back(PamPixels(dir + "/frame-" + std::to_string(n) + ".pam"));
    fs::remove_all(dir);
    return frames;
}

// Pillow's loop count (-1 without one) and frame durations in milliseconds.
struct Timing {
    int Loop = -1;
    std::vector<int> Durations;
};

Timing PillowTiming(const std::string& file)
{
    std::string out;
    EXPECT_EQ(oracle::RunPillow({"timing", file}, &out), 0) << out;
    std::istringstream lines(out);
    Timing timing;
    std::string loop;
    lines >> loop;
    timing.Loop = loop == "None" ? -1 : std::atoi(loop.c_str());
    for (int d; lines >> d;)
        timing.Durations.push_back(d);
    return timing;
}

std::string Corpus(const std::string& name)
{
    return testsupport::CorporaDir() + "/gif/wuffs/real/" + name;
}

TEST(ReadAnimation, FramesAreWhatGiflibComposesAndTimesArePillows)
{
    ANIMORA_REQUIRE_CORPUS("gif/wuffs/real");
    for (const std::string name : {"animated-red-blue.gif", "muybridge.gif", "hippopotamus.masked-with-muybridge.gif",
                                   "pjw-thumbnail.gif", "hat.gif"}) {
        const std::string file = Corpus(name);
        const animora::Animation animation = animora::ReadAnimation(file);
        const std::vector<std::vector<std::uint8_t>> want = GiflibFrames(file);
        ASSERT_EQ(animation.Frames.size(), want.size()) << name;
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(animation.Frames[i].Rgba.size(), std::size_t(animation.Width) * std::size_t(animation.Height) * 4)
                << name;
            EXPECT_EQ(oracle::FirstDifference(animation.Frames[i].Rgba, want[i]), "") << name << " frame " << i;
        }
        const Timing timing = PillowTiming(file);
        EXPECT_EQ(animation.LoopCount.value_or(-1), timing.Loop) << name;
        std::vector<int> delays;
        for (const animora::Frame& frame : animation.Frames)
            delays.push_back(frame.DelayMilliseconds);
        if (timing.Durations.size() == delays.size()) {
            EXPECT_EQ(delays, timing.Durations) << name;
        }

        // The same from memory, and one frame at a time.
        const animora::Animation fromBytes = animora::ReadAnimation(testsupport::ReadFile(file));
        animora::AnimationReader reader(file);
        EXPECT_EQ(reader.Width(), animation.Width);
        EXPECT_EQ(reader.Height(), animation.Height);
        std::size_t n = 0;
        for (animora::Frame frame; reader.Next(frame); ++n) {
            ASSERT_LT(n, animation.Frames.size()) << name;
            EXPECT_EQ(frame.Rgba, animation.Frames[n].Rgba) << name;
            EXPECT_EQ(fromBytes.Frames[n].Rgba, animation.Frames[n].Rgba) << name;
        }
        EXPECT_EQ(n, animation.Frames.size()) << name;
    }
}

TEST(ReadAnimation, LoopCountWarningsAndFailures)
{
    const std::vector<Rgb> table = {{255, 0, 0}, {0, 0, 255}};
    auto gif = [&](bool loop) {
        GifBuilder b;
        b.Header(2, 1, table);
        if (loop)
            b.Loop(3);
        b.GraphicControl(7).Frame(0, 0, 2, 1, {0, 1}).Trailer();
        return b.Bytes();
    };
    const animora::Animation looping = animora::ReadAnimation(gif(true));
    EXPECT_EQ(looping.LoopCount, std::optional<int>(3));
    ASSERT_EQ(looping.Frames.size(), 1u);
    EXPECT_EQ(looping.Frames[0].Rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    EXPECT_EQ(looping.Frames[0].DelayMilliseconds, 70);
    EXPECT_TRUE(looping.Warnings.empty());
    EXPECT_EQ(animora::ReadAnimation(gif(false)).LoopCount, std::nullopt);

    // A file cut short keeps what it had, with the warning; one that is no GIF fails.
    std::vector<std::uint8_t> cut = gif(false);
    cut.resize(cut.size() - 4); // into the image data
    const animora::Animation damaged = animora::ReadAnimation(cut);
    EXPECT_EQ(damaged.Frames.size(), 1u);
    EXPECT_EQ(damaged.Warnings, std::vector<std::string>{"Premature end of data"});
    try {
        animora::ReadAnimation(std::vector<std::uint8_t>{'G', 'I', 'X', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0});
        FAIL() << "no failure";
    } catch (const animora::Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid GIF signature");
    }
}

// A picture of w x h RGBA pixels: a diagonal gradient, transparent where `hole` says.
std::vector<std::uint8_t> Picture(int w, int h, int shift, bool hole)
{
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool clear = hole && x >= w / 4 && x < w / 2 && y >= h / 4 && y < h / 2;
            rgba.insert(rgba.end(), {std::uint8_t(x * 255 / w), std::uint8_t(y * 255 / h), std::uint8_t(shift),
                                     std::uint8_t(clear ? 0 : 255)});
        }
    return rgba;
}

TEST(AnimationWriter, WritesWhatGiflibAndPillowShow)
{
    const std::string dir = testsupport::TempDir();
    struct Case {
        const char* Name;
        animora::WriterOptions Options;
    };
    animora::WriterOptions once;
    once.LoopCount = std::nullopt;
    animora::WriterOptions best;
    best.Quality = animora::Quality::Best;
    best.LoopCount = 2;
    animora::WriterOptions optimized;
    optimized.Optimize = true;
    optimized.Dither = animora::Dither::FloydSteinberg;
    for (const Case& c : {Case{"standard, once", once}, Case{"best", best}, Case{"optimised", optimized}}) {
        const std::string file = dir + "/out.gif";
        animora::WriterOptions options = c.Options;
        options.Width = 40;
        options.Height = 30;
        animora::AnimationWriter writer(file, options);
        writer.Add(Picture(40, 30, 0, false), 40, 30, 100);
        writer.Add(Picture(40, 30, 128, true), 40, 30, 250);
        writer.Add(Picture(20, 15, 255, false), 20, 15, 5); // stretched to 40 x 30
        ASSERT_EQ(writer.Finish(), 3) << c.Name;

        const Timing timing = PillowTiming(file);
        EXPECT_EQ(timing.Loop, c.Options.LoopCount.value_or(-1)) << c.Name;
        EXPECT_EQ(timing.Durations, (std::vector<int>{100, 250, 10})) << c.Name;
        const std::vector<std::vector<std::uint8_t>> shown = GiflibFrames(file);
        ASSERT_EQ(shown.size(), 3u) << c.Name;
        for (int n = 0; n < 3; ++n) {
            const std::vector<std::uint8_t> want = Picture(40, 30, n == 0 ? 0 : n == 1 ? 128 : 255, n == 1);
            ASSERT_EQ(shown[std::size_t(n)].size(), want.size()) << c.Name;
            double error = 0;
            for (std::size_t i = 0; i < want.size(); i += 4) {
                // Transparency exactly where the picture had it, the frame before never showing through.
                ASSERT_EQ(shown[std::size_t(n)][i + 3], want[i + 3]) << c.Name << " frame " << n << " pixel " << i / 4;
                for (int k = 0; k < 3 && want[i + 3] != 0; ++k)
                    error += std::abs(int(shown[std::size_t(n)][i + std::size_t(k)]) - int(want[i + std::size_t(k)]));
            }
            // The third frame was stretched from a quarter of the pixels, so it may stray a little further.
            EXPECT_LT(error / double(want.size() / 4 * 3), n == 2 ? 12.0 : 6.0) << c.Name << " frame " << n;
        }
    }
    fs::remove_all(dir);
}

TEST(AnimationWriter, WritesToStreamsAndRefusesWhatItCannotWrite)
{
    std::ostringstream out;
    animora::AnimationWriter writer(out);
    writer.Add(Picture(8, 6, 9, false), 8, 6, 40);
    try {
        writer.Add(std::vector<std::uint8_t>(10), 8, 6, 40);
        FAIL() << "no failure";
    } catch (const animora::Exception& e) {
        EXPECT_STREQ(e.what(), "The picture's RGBA data is not width x height x 4 bytes");
    }
    EXPECT_EQ(writer.Finish(), 1);
    const std::string bytes = out.str();
    const animora::Animation back = animora::ReadAnimation(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(back.Width, 8);
    EXPECT_EQ(back.Height, 6);
    EXPECT_EQ(back.Frames.size(), 1u);
    EXPECT_EQ(back.LoopCount, std::optional<int>(0));

    // A writer that does not finish leaves the file as it was.
    const std::string dir = testsupport::TempDir(), file = dir + "/kept.gif";
    testsupport::WriteFile(file, {'o', 'l', 'd'});
    {
        animora::AnimationWriter unfinished(file);
        unfinished.Add(Picture(8, 6, 9, false), 8, 6, 40);
    }
    EXPECT_EQ(testsupport::ReadFile(file), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    fs::remove_all(dir);

    // A size a GIF cannot hold is refused before anything is written.
    animora::WriterOptions huge;
    huge.Width = 70000;
    std::ostringstream nothing;
    EXPECT_THROW(animora::AnimationWriter(nothing, huge), animora::Exception);
    EXPECT_TRUE(nothing.str().empty());
    // So are a level off the quality scale and a loss off gifsicle's.
    for (const auto& [level, lossy, says] : {std::tuple{0, 0, "The quality level must be from 1 to 100"},
                                             std::tuple{101, 0, "The quality level must be from 1 to 100"},
                                             std::tuple{50, -1, "The loss must be from 0 to 500"},
                                             std::tuple{50, 501, "The loss must be from 0 to 500"}}) {
        animora::WriterOptions odd;
        odd.Quality = animora::Quality::Best;
        odd.QualityLevel = level;
        odd.Lossy = lossy;
        try {
            animora::AnimationWriter refused(nothing, odd);
            ADD_FAILURE() << "no failure for level " << level << ", lossy " << lossy;
        } catch (const animora::Exception& e) {
            EXPECT_STREQ(e.what(), says);
        }
    }
    EXPECT_TRUE(nothing.str().empty());

    std::ostringstream none;
    animora::AnimationWriter empty(none);
    try {
        empty.Finish();
        FAIL() << "no failure";
    } catch (const animora::Exception& e) {
        EXPECT_STREQ(e.what(), "Unsupported GIF version");
    }
}

// The pictures as the program decodes them, as RGBA.
std::vector<std::uint8_t> DecodedRgba(const std::string& path, int& width, int& height)
{
    const std::unique_ptr<TBitmap> picture = DecodePicture(path);
    width = picture->Width();
    height = picture->Height();
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y) {
        picture->ReadRowArgb(y, row.data());
        for (std::uint32_t argb : row)
            rgba.insert(rgba.end(),
                        {std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb), std::uint8_t(255)});
    }
    return rgba;
}

TEST(AnimationWriter, WithTheProgramsDefaultsWritesTheProgramsBytes)
{
    const std::string dir = testsupport::TempDir();
    const std::string samples = testsupport::SourceDir() + "/samples/";
    // BMP pictures, which the program decodes at their full size (a JPEG may be decoded smaller).
    const std::vector<std::string> pictures = {samples + "2-sunrise.bmp", samples + "4-day.bmp", samples + "4-day.bmp",
                                               samples + "2-sunrise.bmp"};
    // Besides the defaults of either quality, a level of the quality scale and a loss: the program's
    // --quality 60 and --lossy 40 are the library's QualityLevel and Lossy.
    struct TCase {
        TOutputQuality Quality;
        bool Optimize;
        int Level;
        std::optional<int> Lossy;
    };
    const TCase cases[] = {
        {TOutputQuality::Standard, false, BestQualityLevel, std::nullopt},
        {TOutputQuality::Standard, true, BestQualityLevel, std::nullopt},
        {TOutputQuality::Best, false, BestQualityLevel, std::nullopt},
        {TOutputQuality::Best, true, BestQualityLevel, std::nullopt},
        {TOutputQuality::Best, false, 60, std::nullopt},
        {TOutputQuality::Best, true, 25, 90},
        {TOutputQuality::Standard, false, BestQualityLevel, 40},
    };
    for (const auto& [quality, optimize, level, lossy] : cases) {
        {
            TAnimationSettings settings;
            settings.Caption.clear();
            settings.Quality = quality;
            settings.Optimize = optimize;
            settings.QualityLevel = level;
            settings.Lossy = lossy;
            const std::string program = dir + "/program.gif", library = dir + "/library.gif";
            SavePicturesAsGif(pictures, settings, program);

            animora::WriterOptions options;
            options.Width = settings.Width;
            options.Height = settings.Height;
            options.Quality = quality == TOutputQuality::Best ? animora::Quality::Best : animora::Quality::Standard;
            options.Optimize = optimize;
            options.QualityLevel = level;
            options.Lossy = lossy;
            animora::AnimationWriter writer(library, options);
            for (const std::string& picture : pictures) {
                int width = 0, height = 0;
                const std::vector<std::uint8_t> rgba = DecodedRgba(picture, width, height);
                writer.Add(rgba, width, height, settings.FrameDelayHundredths(0) * 10);
            }
            writer.Finish();
            EXPECT_EQ(oracle::FirstDifference(testsupport::ReadFile(library), testsupport::ReadFile(program)), "")
                << (quality == TOutputQuality::Best ? "best" : "standard") << (optimize ? ", optimised" : "")
                << ", level " << level << ", lossy " << lossy.value_or(0);
        }
    }
    fs::remove_all(dir);
}

// A GIF whose frames show the picture before them again (A A A B B A A, the last at another
// delay): the program writes such a frame with the bytes of the frame before it, which must be
// the bytes that frame gets encoded on its own, as the library's writer encodes every frame. On
// the small screen the repeats are found when the frames are planned, and a run of them passes
// the save's pipeline once; on the larger one they are found as the frames are made.
TEST(AnimationWriter, AGifsRepeatedFramesGetTheBytesOfFramesEncodedOnTheirOwn)
{
    const std::string dir = testsupport::TempDir();
    const std::string gif = dir + "/repeats.gif", program = dir + "/program.gif", library = dir + "/library.gif";
    for (const auto& [width, height] : {std::pair{320, 240}, std::pair{64, 48}}) {
        std::vector<std::uint8_t> a(std::size_t(width) * height), b(a.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                a[std::size_t(y) * width + std::size_t(x)] = std::uint8_t((x / 7 + y / 5) % 4);
                b[std::size_t(y) * width + std::size_t(x)] = std::uint8_t((x * y / 97) % 4);
            }
        GifBuilder builder;
        builder.Header(width, height, {{250, 10, 10}, {10, 200, 30}, {20, 20, 240}, {240, 240, 0}}).Loop(0);
        const std::vector<const std::vector<std::uint8_t>*> frames = {&a, &a, &a, &b, &b, &a, &a};
        for (std::size_t k = 0; k < frames.size(); ++k)
            builder.GraphicControl(k + 1 == frames.size() ? 20 : 10).Frame(0, 0, width, height, *frames[k]);
        testsupport::WriteFile(gif, builder.Trailer().Bytes());

        TAnimationSettings settings;
        settings.Caption.clear();
        settings.Width = width;
        settings.Height = height;
        // Streamed frame by frame, as the command line saves a GIF.
        TStreamedFrames streamed;
        EXPECT_EQ(SavePicturesAsGif({SniffPictureFile(gif)}, settings, program, {}, 0, {}, &streamed), 7);
        EXPECT_EQ(streamed.Pictures, (std::vector<int>(7, 0)));

        animora::WriterOptions options;
        options.Width = width;
        options.Height = height;
        animora::AnimationWriter writer(library, options);
        for (const animora::Frame& frame : animora::ReadAnimation(gif).Frames)
            writer.Add(frame.Rgba, width, height, frame.DelayMilliseconds);
        writer.Finish();
        EXPECT_EQ(oracle::FirstDifference(testsupport::ReadFile(library), testsupport::ReadFile(program)), "")
            << width << " x " << height;
    }
    fs::remove_all(dir);
}

} // namespace
