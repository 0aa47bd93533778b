#include "gif/animationstream.h"

#include "gif/extensions.h"
#include "gif/frame.h"
#include "gif/streamio.h"
#include "gif/wire.h"
#include "platform/errors.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t SignatureSize = 6; // "GIF" and the version
constexpr std::size_t ScreenHeaderSize = SignatureSize + TGIFScreenDescriptor::Size;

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

void AttachAnimationBlocks(TGIFSubImage& frame, int loopCount, int delayHundredths)
{
    auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
    control->SetDelayHundredths(std::uint16_t(delayHundredths));
    auto loop = std::make_unique<TGIFAppExtNSLoop>(&frame);
    loop->LoopCount = std::uint16_t(loopCount);
    frame.ExtensionBlocks().Append(std::move(loop));
    frame.ExtensionBlocks().Append(std::move(control));
}

void EncodeAnimationFrame(const TBitmap& picture, int loopCount, int delayHundredths, TEncodedFrame& encoded)
{
    TGIFImage document;
    const int k = document.AddFrame(picture);
    AttachAnimationBlocks(*document.Frames().FrameAt(k), loopCount, delayHundredths);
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
