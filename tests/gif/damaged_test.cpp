// Sweeps over damaged versions of one small animated GIF: cut at every byte, a stray byte of
// every value between two frames, every byte inverted, prefixes of every length, and no
// trailer. The reader must never crash or leak (the sanitizer build runs these too); it reports
// only the documented warnings and errors, keeps what it read before the damage, and a failed
// load leaves the stream where it started.
#include "oracle_support.h"

#include "support/gifbuilder.h"

#include <gtest/gtest.h>

#include <set>

using namespace animora;

namespace {

using namespace GIFMessages;
using testsupport::GifBuilder;

// The sample and where each of its frames ends in the file.
struct Sample {
    std::vector<std::uint8_t> Bytes;
    std::vector<std::size_t> FrameEnds; // offset just after each frame's image data
    std::size_t SecondFrameStart = 0;   // offset of the second frame's first extension
};

Sample MakeSample()
{
    std::vector<std::uint8_t> pixels0(9 * 5), pixels1(4 * 6), pixels2(3 * 2);
    for (std::size_t i = 0; i < pixels0.size(); ++i)
        pixels0[i] = std::uint8_t(i * 5 % 7);
    for (std::size_t i = 0; i < pixels1.size(); ++i)
        pixels1[i] = std::uint8_t(i % 3);
    for (std::size_t i = 0; i < pixels2.size(); ++i)
        pixels2[i] = std::uint8_t(i);
    Sample sample;
    GifBuilder gif;
    gif.Header(9, 6, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}, {90, 90, 90}, {200, 200, 0}})
        .Loop(0)
        .GraphicControl(10, 3, 1)
        .Comment("damaged")
        .Frame(0, 0, 9, 5, pixels0);
    sample.FrameEnds.push_back(gif.Bytes().size());
    sample.SecondFrameStart = gif.Bytes().size();
    gif.GraphicControl(20).Frame(5, 0, 4, 6, pixels1, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, true);
    sample.FrameEnds.push_back(gif.Bytes().size());
    gif.Frame(1, 1, 3, 2, pixels2, {}, true);
    sample.FrameEnds.push_back(gif.Bytes().size());
    gif.Trailer();
    sample.Bytes = gif.Bytes();
    return sample;
}

std::vector<std::uint8_t> Pixels(const TGIFImage& document, int frame)
{
    const TGIFSubImage& f = *document.Frames().FrameAt(frame);
    return f.Pixels() ? std::vector<std::uint8_t>(f.Pixels(), f.Pixels() + f.PixelCount())
                      : std::vector<std::uint8_t>{};
}

// Every frame that is complete in the damaged file reads as in the whole file.
void ExpectCompleteFramesKept(const oracle::Loaded& damaged, const oracle::Loaded& whole, int completeFrames)
{
    ASSERT_GE(damaged.Document->Frames().ItemCount(), completeFrames);
    for (int f = 0; f < completeFrames; ++f)
        EXPECT_EQ(oracle::FirstDifference(Pixels(*damaged.Document, f), Pixels(*whole.Document, f)), "")
            << "frame " << f;
}

// Writing back whatever a damaged load left must fail cleanly or succeed.
void SaveMayFail(TGIFImage& document)
{
    TMemoryStream out;
    try {
        document.SaveToStream(out);
    } catch (const Exception&) {
    }
}

TEST(Damaged, SampleLoadsWholeWithoutWarnings)
{
    const Sample sample = MakeSample();
    const oracle::Loaded whole = oracle::LoadOurs(sample.Bytes);
    ASSERT_FALSE(whole.Failed) << whole.Error;
    EXPECT_TRUE(whole.Warnings.empty());
    EXPECT_EQ(whole.Document->Frames().ItemCount(), 3);
}

// Cut after every byte: cuts inside the header, a descriptor, a colour table or a sub-block of
// an extension fail with "Premature end of data", and a cut right after an extension's "!" or
// inside an application extension's identity with "Unknown extension type" (its class cannot be
// told); cuts inside image data or a graphic control extension warn and keep the frame; a cut
// between blocks just ends the document.
TEST(Damaged, TruncatedAtEveryByte)
{
    const Sample sample = MakeSample();
    const oracle::Loaded whole = oracle::LoadOurs(sample.Bytes);
    const std::set<std::string> allowedWarnings = {PrematureEnd, BitBufferUnderrun};
    const std::set<std::string> allowedErrors = {PrematureEnd, UnknownExtension};
    for (std::size_t n = 0; n < sample.Bytes.size(); ++n) {
        SCOPED_TRACE("cut after " + std::to_string(n) + " bytes");
        oracle::Loaded cut = oracle::LoadOurs({sample.Bytes.begin(), sample.Bytes.begin() + std::ptrdiff_t(n)});
        if (cut.Failed) {
            EXPECT_TRUE(allowedErrors.count(cut.Error)) << "unexpected error: " << cut.Error;
            EXPECT_EQ(cut.PositionAfter, 0);
        }
        for (const std::string& warning : cut.Warnings)
            EXPECT_TRUE(allowedWarnings.count(warning)) << "unexpected warning: " << warning;
        int complete = 0;
        while (complete < int(sample.FrameEnds.size()) && sample.FrameEnds[std::size_t(complete)] <= n)
            ++complete;
        if (!cut.Failed)
            ExpectCompleteFramesKept(cut, whole, complete);
        SaveMayFail(*cut.Document);
    }
}

// A stray byte between the first and the second frame, for every byte value.
TEST(Damaged, StrayByteBetweenFrames)
{
    const Sample sample = MakeSample();
    const oracle::Loaded whole = oracle::LoadOurs(sample.Bytes);
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE("stray byte " + std::to_string(value));
        std::vector<std::uint8_t> bytes = sample.Bytes;
        bytes.insert(bytes.begin() + std::ptrdiff_t(sample.SecondFrameStart), std::uint8_t(value));
        oracle::Loaded ours = oracle::LoadOurs(bytes);
        if (value == 0x00) {
            // Zero bytes between blocks are skipped.
            EXPECT_FALSE(ours.Failed) << ours.Error;
            EXPECT_TRUE(ours.Warnings.empty());
            ExpectCompleteFramesKept(ours, whole, 3);
        } else if (value == 0x3B) {
            // An early trailer ends the document after the first frame.
            EXPECT_FALSE(ours.Failed) << ours.Error;
            EXPECT_TRUE(ours.Warnings.empty());
            EXPECT_EQ(ours.Document->Frames().ItemCount(), 1);
            ExpectCompleteFramesKept(ours, whole, 1);
        } else if (value == 0x21 || value == 0x2C) {
            // The byte starts a block that the following bytes make no sense of: anything but a
            // crash is acceptable, and the first frame survives a successful load.
            if (ours.Failed)
                EXPECT_EQ(ours.PositionAfter, 0);
            else
                ExpectCompleteFramesKept(ours, whole, 1);
        } else {
            // An unknown block ends the frames; the trailer check then reads the byte in front
            // of the stray one (the first frame's block terminator, 0) and reports it.
            EXPECT_FALSE(ours.Failed) << ours.Error;
            EXPECT_EQ(ours.Warnings, (std::vector<std::string>{UnknownBlockType, InvalidTrailer}));
            EXPECT_EQ(ours.Document->Frames().ItemCount(), 1);
            ExpectCompleteFramesKept(ours, whole, 1);
        }
        SaveMayFail(*ours.Document);
    }
}

// Every byte inverted in turn: the damage lands in every field once.
TEST(Damaged, EveryByteInverted)
{
    const Sample sample = MakeSample();
    for (std::size_t i = 0; i < sample.Bytes.size(); ++i) {
        SCOPED_TRACE("byte " + std::to_string(i) + " inverted");
        std::vector<std::uint8_t> bytes = sample.Bytes;
        bytes[i] = std::uint8_t(~bytes[i]);
        oracle::Loaded ours = oracle::LoadOurs(bytes);
        if (ours.Failed) {
            EXPECT_FALSE(ours.Error.empty());
            EXPECT_EQ(ours.PositionAfter, 0);
        }
        SaveMayFail(*ours.Document);
    }
}

// Up to 4 bytes of anything in front of the GIF data are tolerated only when they are exactly
// 4; other prefix lengths are refused with "Invalid GIF signature".
TEST(Damaged, PrefixOfEveryLength)
{
    const Sample sample = MakeSample();
    const oracle::Loaded whole = oracle::LoadOurs(sample.Bytes);
    for (std::size_t length = 0; length <= 8; ++length) {
        SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
        std::vector<std::uint8_t> bytes(length, 0xA5);
        bytes.insert(bytes.end(), sample.Bytes.begin(), sample.Bytes.end());
        const oracle::Loaded ours = oracle::LoadOurs(bytes);
        if (length == 0 || length == 4) {
            EXPECT_FALSE(ours.Failed) << ours.Error;
            EXPECT_TRUE(ours.Warnings.empty());
            ExpectCompleteFramesKept(ours, whole, 3);
        } else {
            EXPECT_TRUE(ours.Failed);
            EXPECT_EQ(ours.Error, InvalidSignature);
            EXPECT_EQ(ours.PositionAfter, 0);
        }
    }
}

// A file that ends after the last frame without a trailer loads without a warning.
TEST(Damaged, MissingTrailer)
{
    const Sample sample = MakeSample();
    const oracle::Loaded whole = oracle::LoadOurs(sample.Bytes);
    std::vector<std::uint8_t> bytes(sample.Bytes.begin(), sample.Bytes.end() - 1);
    const oracle::Loaded missing = oracle::LoadOurs(bytes);
    EXPECT_FALSE(missing.Failed) << missing.Error;
    EXPECT_TRUE(missing.Warnings.empty());
    ExpectCompleteFramesKept(missing, whole, 3);
}

} // namespace
