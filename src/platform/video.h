// Video clips (MP4, MOV, MKV, WebM, AVI and whatever else FFmpeg's libraries read), decoded one
// frame at a time into 24-bit bitmaps. The libraries stay behind this header: nothing above the
// platform layer sees their types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace animora {

class TBitmap;

// The largest frame (in pixels, as shown) that is decoded, the same limit as for pictures.
inline constexpr std::int64_t MaxVideoPixels = std::int64_t(1) << 27;

// What a clip's headers say about its video stream.
struct TVideoInfo {
    // The size a player shows the frames at: the stored size with the sample aspect ratio
    // applied (the width stretched or narrowed), and turned by the rotation when it is honoured.
    int Width = 0;
    int Height = 0;
    // The size the frames are stored at.
    int StoredWidth = 0;
    int StoredHeight = 0;
    // The turn that shows the frames upright, as an Exif orientation (1 upright, 3, 6 or 8);
    // 1 when rotation is not honoured.
    int Orientation = 1;
    // Seconds; 0 when the container does not say.
    double Duration = 0;
    // Frames per second, as the stream declares or the container's timing suggests; 0 unknown.
    double FrameRate = 0;
    // "h264", the codec's short name.
    std::string Codec;
};

// Receives the warnings of a decoding: damage the decoder read past ("the clip is damaged: ...").
using TVideoWarningHandler = std::function<void(const std::string& text)>;

// One clip, open for decoding. Opening reads the headers and refuses, with EInvalidGraphic, a
// file that is no clip FFmpeg reads, one without a video stream, one whose codec is not there,
// and one whose declared frame size is past MaxVideoPixels (before any frame is decoded).
class TVideoReader {
public:
    // The clip in a file. `autoRotate` honours the rotation recorded in its headers.
    TVideoReader(const std::string& path, bool autoRotate);
    // The clip in memory (the bytes must outlive the reader).
    TVideoReader(const std::uint8_t* data, std::size_t size, bool autoRotate);
    ~TVideoReader();
    TVideoReader(const TVideoReader&) = delete;
    TVideoReader& operator=(const TVideoReader&) = delete;

    const TVideoInfo& Info() const;

    // Goes to the key frame at or before `seconds` by the container's index, so that FrameAt
    // for a later time does not decode the whole clip before it. Call before the first FrameAt.
    void Seek(double seconds);

    // The frame on screen at `seconds` from the clip's start (the last one whose time is not
    // after it; the first one for a time before every frame) as a 24-bit bitmap of Info()'s
    // size. Times must be asked in increasing order. False, with `picture` as it was, once the
    // clip has ended before `seconds` (its last frame shown for its own duration).
    bool FrameAt(double seconds, TBitmap& picture);

    // The time, in seconds, just after the last frame decoded so far was shown, once the clip
    // has ended; 0 before.
    double EndedAt() const;

    // Where damage the decoder read past is reported; without one it is read past silently.
    void SetWarningHandler(TVideoWarningHandler handler);

private:
    struct TState;
    std::unique_ptr<TState> State;
};

// True when the first bytes of a file look like a container FFmpeg reads for video: MP4 and MOV
// (their first box), Matroska and WebM (EBML), AVI (RIFF), MPEG transport streams, Ogg, FLV and
// raw YUV4MPEG2 streams.
bool HasVideoSignature(const std::uint8_t* data, std::size_t size);

} // namespace animora
