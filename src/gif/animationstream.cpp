#include "gif/animationstream.h"

#include "gif/colortable.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/reduce/lzwfit.h"
#include "gif/streamio.h"
#include "gif/wire.h"
#include "platform/errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace animora {

namespace {

constexpr std::size_t SignatureSize = 6; // "GIF" and the version
constexpr std::size_t ScreenHeaderSize = SignatureSize + TGIFScreenDescriptor::Size;

// How many steps the lossy fitting's search for one code may take: more than the best path's own
// fitting, as every pixel may move here and the strings within a loss branch widely.
constexpr int LossySearchBudget = 48;

// Appends what is written to a byte vector whose memory is kept from one frame to the next.
class TAppendStream : public TStream {
public:
    explicit TAppendStream(std::vector<std::uint8_t>& bytes) : Bytes(bytes) { Bytes.clear(); }
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        const auto* from = static_cast<const std::uint8_t*>(buffer);
        GuardAllocation([&] { Bytes.insert(Bytes.end(), from, from + count); });
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        // Only where the end is can be asked; the documents write straight through.
        const std::int64_t end = std::int64_t(Bytes.size());
        if (origin == TSeekOrigin::Beginning ? offset != end : offset != 0)
            throw EStreamError("Stream seek error");
        return end;
    }

private:
    std::vector<std::uint8_t>& Bytes;
};

} // namespace

void AttachAnimationBlocks(TGIFSubImage& frame, const TAnimationFrameBlocks& blocks)
{
    auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
    control->SetDelayHundredths(std::uint16_t(blocks.DelayHundredths));
    control->SetDisposalMode(blocks.Disposal);
    if (blocks.TransparentIndex) {
        control->SetUsesTransparency(true);
        control->SetTransparentIndex(std::uint8_t(*blocks.TransparentIndex));
    }
    if (blocks.LoopCount) {
        auto loop = std::make_unique<TGIFAppExtNSLoop>(&frame);
        loop->LoopCount = std::uint16_t(*blocks.LoopCount);
        frame.ExtensionBlocks().Append(std::move(loop));
    }
    frame.ExtensionBlocks().Append(std::move(control));
}

namespace {

int SquaredDistance(const TGIFColor& a, const TGIFColor& b)
{
    const int red = a.Red - b.Red, green = a.Green - b.Green, blue = a.Blue - b.Blue;
    return red * red + green * green + blue * blue;
}

// The entry of `table` nearest to entry `index`, other than itself.
int NearestOtherEntry(const TGIFColorMap& table, int index)
{
    int best = -1, bestDistance = 0;
    for (int i = 0; i < table.EntryCount(); ++i) {
        const int distance = SquaredDistance(table.Entries()[i], table.Entries()[index]);
        if (i != index && (best < 0 || distance < bestDistance)) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

std::optional<int> MakeFrameTransparent(TGIFSubImage& frame, const std::vector<std::uint8_t>& transparent)
{
    const std::size_t pixels = std::size_t(frame.PixelCount());
    if (transparent.size() != pixels)
        throw Exception("The transparency mask does not match the frame");
    if (std::find_if(transparent.begin(), transparent.end(), [](std::uint8_t t) { return t != 0; }) ==
        transparent.end())
        return std::nullopt;
    TGIFLocalColorMap& table = frame.LocalColorTable();
    std::uint8_t* indexes = frame.Pixels();
    int index;
    if (table.EntryCount() < 256) {
        index = table.AppendColor(RGBColor(0, 0, 0));
    } else {
        std::vector<std::int64_t> used(256, 0);
        for (std::size_t i = 0; i < pixels; ++i)
            if (transparent[i] == 0)
                ++used[indexes[i]];
        index = int(std::min_element(used.begin(), used.end()) - used.begin());
        const auto instead = std::uint8_t(NearestOtherEntry(table, index));
        for (std::size_t i = 0; i < pixels; ++i)
            if (transparent[i] == 0 && indexes[i] == index)
                indexes[i] = instead;
    }
    for (std::size_t i = 0; i < pixels; ++i)
        if (transparent[i] != 0)
            indexes[i] = std::uint8_t(index);
    return index;
}

void FitFrameToLossyLZW(TGIFSubImage& frame, const TBitmap& truth, int lossy, int transparent)
{
    const TRect place = frame.FrameRect();
    if (lossy <= 0 || frame.IsInterlaced() || truth.Width() != place.Width() || truth.Height() != place.Height() ||
        frame.PixelCount() != std::int64_t(truth.Width()) * truth.Height() || frame.PixelCount() == 0)
        return;
    const TGIFColorMap& table = frame.EffectiveColorTable();
    if (table.EntryCount() < 2)
        return;
    std::vector<TQualityColor> palette(std::size_t(table.EntryCount()));
    for (int i = 0; i < table.EntryCount(); ++i)
        palette[std::size_t(i)] = {table.Entries()[i].Red, table.Entries()[i].Green, table.Entries()[i].Blue};
    // The fitting reads 24-bit pixels.
    TBitmap converted;
    const TBitmap* picture = &truth;
    if (truth.PixelFormat() != TPixelFormat::pf24bit) {
        converted.Assign(&truth);
        converted.SetPixelFormat(TPixelFormat::pf24bit);
        picture = &converted;
    }
    std::uint8_t* pixels = frame.Pixels();
    std::vector<std::uint8_t> indexes(pixels, pixels + frame.PixelCount());
    // An index past the table (a damaged frame) has no colour to be judged by.
    if (std::any_of(indexes.begin(), indexes.end(), [&](std::uint8_t i) { return i >= palette.size(); }))
        return;
    TLZWFitOptions options;
    options.Tolerance = std::int64_t(std::min(lossy, MaxLossy)) * 10;
    // The longest string within the loss, as gifsicle takes it; of equals the one of least error.
    options.ErrorWeight = 0;
    options.SmoothStep = -1;
    options.SearchBudget = LossySearchBudget;
    std::vector<std::uint8_t> movable;
    if (transparent >= 0)
        for (const std::uint8_t i : indexes)
            movable.push_back(i != transparent ? 1 : 0);
    if (FitIndexesToLZW(indexes, *picture, palette, movable.empty() ? nullptr : movable.data(), options).Changed == 0)
        return;
    // A pixel that took the transparent index would show what is under it: it keeps its own.
    for (std::size_t i = 0; i < indexes.size(); ++i)
        if (transparent >= 0 && indexes[i] == transparent && pixels[i] != transparent)
            indexes[i] = pixels[i];
    std::copy(indexes.begin(), indexes.end(), pixels);
}

void EncodeAnimationFrame(const TBitmap& picture, const TFrameReduction& reduction, TAnimationFrameBlocks blocks,
                          TEncodedFrame& encoded, const std::vector<std::uint8_t>& transparent, const TBitmap* truth)
{
    TGIFImage document;
    document.Reduction = reduction.Reduction;
    document.Dither = reduction.Dither;
    const int k = document.AddFrame(picture);
    TGIFSubImage& frame = *document.Frames().FrameAt(k);
    // The fitting comes before the transparency, which then takes its entry from the indexes as
    // they will be coded.
    if (reduction.Lossy > 0)
        FitFrameToLossyLZW(frame, truth != nullptr ? *truth : picture, reduction.Lossy,
                           blocks.TransparentIndex.value_or(-1));
    if (!transparent.empty())
        blocks.TransparentIndex = MakeFrameTransparent(frame, transparent);
    AttachAnimationBlocks(frame, blocks);
    TAppendStream stream(encoded.Bytes);
    document.SaveToStream(stream);
    encoded.Version = document.RequiredVersion();
    encoded.Resolution = document.ColorResolutionField();
    encoded.Depth = document.PixelDepth();
    // The frames are written one after another under one screen header, which only works for
    // documents without a global colour table (every frame here brings its own).
    TGIFScreenDescriptor screen;
    if (encoded.Bytes.size() < ScreenHeaderSize + 1)
        throw Exception("Unexpected frame layout");
    LoadRecord(encoded.Bytes.data() + SignatureSize, screen);
    if ((screen.Flags & GIFWire::GlobalTableFlag) != 0)
        throw Exception("Unexpected frame layout");
}

TAnimationStreamWriter::TAnimationStreamWriter(TStream& stream) : Stream(stream) {}

void TAnimationStreamWriter::Write(const TEncodedFrame& frame)
{
    if (Frames == 0) {
        Start = Stream.Position();
        FirstHeader.assign(frame.Bytes.begin(), frame.Bytes.begin() + ScreenHeaderSize);
        Stream.WriteBuffer(FirstHeader.data(), std::int64_t(ScreenHeaderSize));
    }
    // The frame's blocks, without its own screen header and trailer.
    Stream.WriteBuffer(frame.Bytes.data() + ScreenHeaderSize, std::int64_t(frame.Bytes.size() - ScreenHeaderSize - 1));
    Version = std::max(Version, frame.Version);
    Resolution = std::max(Resolution, frame.Resolution);
    Depth = std::max(Depth, frame.Depth);
    ++Frames;
}

void TAnimationStreamWriter::Finish()
{
    if (Frames == 0) {
        TGIFImage empty;
        empty.SaveToStream(Stream);
        return;
    }
    WriteByte(Stream, GIFWire::Trailer);
    // The screen header of the whole animation: the newest version any frame needs and the
    // deepest colour resolution and depth, as a document holding all frames would write it.
    std::vector<std::uint8_t> whole = FirstHeader;
    const std::string signature = "GIF" + GIFVersionText(Version);
    std::memcpy(whole.data(), signature.data(), SignatureSize);
    TGIFScreenDescriptor screen;
    LoadRecord(whole.data() + SignatureSize, screen);
    screen.Flags = std::uint8_t(((Resolution << GIFWire::ColorResolutionShift) & GIFWire::ColorResolutionMask) |
                                ((Depth - 1) & GIFWire::GlobalTableSizeMask));
    StoreRecord(whole.data() + SignatureSize, screen);
    if (whole != FirstHeader) {
        const std::int64_t end = Stream.Position();
        Stream.SetPosition(Start);
        Stream.WriteBuffer(whole.data(), std::int64_t(ScreenHeaderSize));
        Stream.SetPosition(end);
    }
}

} // namespace animora
