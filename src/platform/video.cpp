#include "platform/video.h"

#include "platform/bitmap.h"
#include "platform/cpus.h"
#include "platform/errors.h"
#include "platform/exif.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

namespace animora {

namespace {

// The libraries' own log goes nowhere: what matters to the user is reported as our errors and
// warnings, with the file's name.
// The threads that convert one frame at most; more give little for a frame of a few megapixels.
constexpr int MaxScalerThreads = 8;
// Frames smaller than this are converted on the reader's own thread: starting the threads would
// cost more than they give (and every reader starts its own).
constexpr int MinThreadedPixels = 640 * 480;

void QuietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A clip in memory, read through the libraries' I/O callbacks.
struct TMemoryInput {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::size_t Position = 0;

    static int Read(void* opaque, std::uint8_t* buffer, int wanted)
    {
        auto* input = static_cast<TMemoryInput*>(opaque);
        const std::size_t left = input->Size - input->Position;
        const std::size_t count = std::min(left, std::size_t(std::max(wanted, 0)));
        if (count == 0)
            return AVERROR_EOF;
        std::memcpy(buffer, input->Data + input->Position, count);
        input->Position += count;
        return int(count);
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* input = static_cast<TMemoryInput*>(opaque);
        if ((whence & AVSEEK_SIZE) != 0)
            return std::int64_t(input->Size);
        std::int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = std::int64_t(input->Position); break;
        case SEEK_END: base = std::int64_t(input->Size); break;
        default: return AVERROR(EINVAL);
        }
        const std::int64_t target = base + offset;
        if (target < 0 || target > std::int64_t(input->Size))
            return AVERROR(EINVAL);
        input->Position = std::size_t(target);
        return target;
    }
};

constexpr int MemoryBufferSize = 64 * 1024;

// The Exif orientation that shows a stream upright, from its display matrix: the matrix gives
// the angle the player turns the frames by, counter-clockwise.
int StreamOrientation(const AVStream* stream)
{
    const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr)
        return UprightOrientation;
    const double angle = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isnan(angle))
        return UprightOrientation;
    const long quarter = std::lround(angle / 90.0);
    switch (((quarter % 4) + 4) % 4) {
    case 1: return 6;
    case 2: return 3;
    case 3: return 8;
    default: return UprightOrientation;
    }
}

double Seconds(std::int64_t value, AVRational base)
{
    return double(value) * av_q2d(base);
}

} // namespace

struct TVideoReader::TState {
    TMemoryInput Memory;
    AVIOContext* IO = nullptr;
    AVFormatContext* Format = nullptr;
    AVCodecContext* Codec = nullptr;
    SwsContext* Scaler = nullptr;
    AVPacket* Packet = nullptr;
    // The frame on screen (Held) and the next one decoded after it (Pending).
    AVFrame* Held = nullptr;
    AVFrame* Pending = nullptr;
    // A frame converted for the picture (see Convert).
    AVFrame* Converted = nullptr;
    bool HasHeld = false;
    bool HasPending = false;
    bool Ended = false;
    bool Draining = false;
    double HeldTime = 0;
    double PendingTime = 0;
    double LastEnd = 0;
    double FrameDuration = 0;
    double StartTime = 0;
    int StreamIndex = -1;
    int ScalerWidth = 0, ScalerHeight = 0, ScalerFormat = -1;
    int DamageReported = 0;
    TVideoInfo Info;
    TVideoWarningHandler Warned;

    ~TState()
    {
        sws_freeContext(Scaler);
        av_frame_free(&Held);
        av_frame_free(&Pending);
        av_frame_free(&Converted);
        av_packet_free(&Packet);
        avcodec_free_context(&Codec);
        avformat_close_input(&Format);
        if (IO != nullptr) {
            av_freep(&IO->buffer);
            avio_context_free(&IO);
        }
    }

    void Warn(const std::string& text)
    {
        // A clip damaged throughout would say so for every packet: the first few are enough.
        constexpr int MaxDamageTexts = 4;
        if (!Warned || DamageReported >= MaxDamageTexts)
            return;
        ++DamageReported;
        Warned(text);
    }

    void Open(const char* url, bool autoRotate)
    {
        QuietLibraries();
        if (IO != nullptr) {
            Format = avformat_alloc_context();
            if (Format == nullptr)
                throw EOutOfMemory("Out of memory");
            Format->pb = IO;
            Format->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        int result = avformat_open_input(&Format, url, nullptr, nullptr);
        if (result < 0)
            throw EInvalidGraphic("it is not a video clip Animora can read (" + ErrorText(result) + ")");
        // Headers that declare the frame size (most do) are held to the limit before the
        // libraries decode a first frame to learn what the rest do not say.
        for (unsigned i = 0; i < Format->nb_streams; ++i) {
            const AVCodecParameters* declared = Format->streams[i]->codecpar;
            if (declared->codec_type == AVMEDIA_TYPE_VIDEO && declared->width > 0 && declared->height > 0)
                CheckSize(declared->width, declared->height);
        }
        result = avformat_find_stream_info(Format, nullptr);
        if (result < 0)
            throw EInvalidGraphic("the video clip's headers cannot be read (" + ErrorText(result) + ")");
        StreamIndex = av_find_best_stream(Format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (StreamIndex < 0)
            throw EInvalidGraphic("the file has no video stream");
        const AVStream* stream = Format->streams[StreamIndex];
        const AVCodecParameters* parameters = stream->codecpar;
        CheckSize(parameters->width, parameters->height);
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (decoder == nullptr)
            throw EInvalidGraphic(std::string("the video's codec (") + avcodec_get_name(parameters->codec_id) +
                                  ") cannot be decoded");
        Codec = avcodec_alloc_context3(decoder);
        Packet = av_packet_alloc();
        Held = av_frame_alloc();
        Pending = av_frame_alloc();
        Converted = av_frame_alloc();
        if (Codec == nullptr || Packet == nullptr || Held == nullptr || Pending == nullptr || Converted == nullptr)
            throw EOutOfMemory("Out of memory");
        if (avcodec_parameters_to_context(Codec, parameters) < 0)
            throw EInvalidGraphic("the video stream's parameters cannot be read");
        Codec->thread_count = 1;
        result = avcodec_open2(Codec, decoder, nullptr);
        if (result < 0)
            throw EInvalidGraphic("the video's decoder cannot be opened (" + ErrorText(result) + ")");
        Describe(stream, autoRotate);
    }

    static void CheckSize(std::int64_t width, std::int64_t height)
    {
        if (width <= 0 || height <= 0)
            throw EInvalidGraphic("the video stream has no frame size");
        if (width * height > MaxVideoPixels)
            throw EInvalidGraphic("the video's frames are too large (" + std::to_string(width) + " x " +
                                  std::to_string(height) + " pixels)");
    }

    void Describe(const AVStream* stream, bool autoRotate)
    {
        const AVCodecParameters* parameters = stream->codecpar;
        Info.StoredWidth = parameters->width;
        Info.StoredHeight = parameters->height;
        Info.Codec = avcodec_get_name(parameters->codec_id);
        AVRational aspect = av_guess_sample_aspect_ratio(Format, const_cast<AVStream*>(stream), nullptr);
        std::int64_t width = parameters->width, height = parameters->height;
        if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
            // Players widen or narrow the frame; the height stays.
            width = std::max<std::int64_t>(1, std::llround(double(width) * aspect.num / aspect.den));
        }
        CheckSize(width, height);
        Info.Orientation = autoRotate ? StreamOrientation(stream) : UprightOrientation;
        if (OrientationSwapsSides(Info.Orientation))
            std::swap(width, height);
        Info.Width = int(width);
        Info.Height = int(height);
        const AVRational rate = av_guess_frame_rate(Format, const_cast<AVStream*>(stream), nullptr);
        Info.FrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        FrameDuration = Info.FrameRate > 0 ? 1.0 / Info.FrameRate : 0.04;
        StartTime = stream->start_time != AV_NOPTS_VALUE ? Seconds(stream->start_time, stream->time_base) : 0;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            Info.Duration = Seconds(stream->duration, stream->time_base);
        else if (Format->duration != AV_NOPTS_VALUE && Format->duration > 0)
            Info.Duration = double(Format->duration) / AV_TIME_BASE;
    }

    // Decodes the next frame into Pending; false at the end of the clip.
    bool DecodeNext()
    {
        for (;;) {
            const int received = avcodec_receive_frame(Codec, Pending);
            if (received == 0) {
                std::int64_t stamp = Pending->best_effort_timestamp;
                if (stamp == AV_NOPTS_VALUE)
                    stamp = Pending->pts;
                const AVStream* stream = Format->streams[StreamIndex];
                PendingTime = stamp != AV_NOPTS_VALUE ? Seconds(stamp, stream->time_base) - StartTime
                                                      : (HasHeld ? HeldTime + FrameDuration : 0);
                return true;
            }
            if (received == AVERROR_EOF)
                return false;
            if (received != AVERROR(EAGAIN)) {
                Warn("the video clip is damaged (" + ErrorText(received) + ")");
                return false;
            }
            if (Draining)
                return false;
            Feed();
        }
    }

    // Gives the decoder the next packet of the video stream, or tells it the clip ended.
    void Feed()
    {
        for (;;) {
            const int read = av_read_frame(Format, Packet);
            if (read < 0) {
                if (read != AVERROR_EOF)
                    Warn("the video clip is damaged or cut short (" + ErrorText(read) + ")");
                Draining = true;
                avcodec_send_packet(Codec, nullptr);
                return;
            }
            if (Packet->stream_index != StreamIndex) {
                av_packet_unref(Packet);
                continue;
            }
            const int sent = avcodec_send_packet(Codec, Packet);
            av_packet_unref(Packet);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                Warn("the video clip is damaged (" + ErrorText(sent) + ")");
            return;
        }
    }

    // Moves Pending to Held.
    void Advance()
    {
        av_frame_unref(Held);
        av_frame_move_ref(Held, Pending);
        HeldTime = PendingTime;
        HasHeld = true;
        HasPending = false;
        const double duration = Held->pkt_duration > 0
                                    ? Seconds(Held->pkt_duration, Format->streams[StreamIndex]->time_base)
                                    : FrameDuration;
        LastEnd = std::max(LastEnd, HeldTime + duration);
    }

    // The conversion of frames like `frame` to 24-bit BGR at a size, with as many threads as the
    // machine gives (at most MaxScalerThreads) for frames of MinThreadedPixels or more: it is the
    // larger part of the work that decodes a clip's frames in order.
    static SwsContext* MakeScaler(const AVFrame* frame, int width, int height)
    {
        const bool large = std::int64_t(frame->width) * frame->height >= MinThreadedPixels;
        const int threads = large ? std::min(AllowedCpuCount(), MaxScalerThreads) : 1;
        SwsContext* scaler = sws_alloc_context();
        if (scaler == nullptr)
            throw EOutOfMemory("Out of memory");
        const bool set =
            av_opt_set_int(scaler, "srcw", frame->width, 0) >= 0 &&
            av_opt_set_int(scaler, "srch", frame->height, 0) >= 0 &&
            av_opt_set_int(scaler, "src_format", frame->format, 0) >= 0 &&
            av_opt_set_int(scaler, "dstw", width, 0) >= 0 && av_opt_set_int(scaler, "dsth", height, 0) >= 0 &&
            av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_BGR24, 0) >= 0 &&
            av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0) >= 0 &&
            av_opt_set_int(scaler, "threads", threads, 0) >= 0;
        if (!set || sws_init_context(scaler, nullptr, nullptr) < 0) {
            sws_freeContext(scaler);
            throw EInvalidGraphic("the video's frames cannot be converted");
        }
        return scaler;
    }

    void Convert(const AVFrame* frame, TBitmap& picture)
    {
        CheckSize(frame->width, frame->height);
        const int width = OrientationSwapsSides(Info.Orientation) ? Info.Height : Info.Width;
        const int height = OrientationSwapsSides(Info.Orientation) ? Info.Width : Info.Height;
        if (Scaler == nullptr || ScalerWidth != frame->width || ScalerHeight != frame->height ||
            ScalerFormat != frame->format) {
            sws_freeContext(Scaler);
            Scaler = MakeScaler(frame, width, height);
            ScalerWidth = frame->width;
            ScalerHeight = frame->height;
            ScalerFormat = frame->format;
        }
        TBitmap stored;
        TBitmap& target = Info.Orientation == UprightOrientation ? picture : stored;
        if (target.PixelFormat() != TPixelFormat::pf24bit || target.Width() != width || target.Height() != height) {
            target.Assign(nullptr);
            target.SetPixelFormat(TPixelFormat::pf24bit);
            target.SetSize(width, height);
        }
        // The conversion runs in slices on several threads into a frame of its own, which is
        // then copied into the bitmap's rows.
        av_frame_unref(Converted);
        Converted->width = width;
        Converted->height = height;
        Converted->format = AV_PIX_FMT_BGR24;
        if (av_frame_get_buffer(Converted, 0) < 0)
            throw EOutOfMemory("Out of memory");
        if (sws_scale_frame(Scaler, Converted, frame) < 0)
            throw EInvalidGraphic("the video's frames cannot be converted");
        const std::size_t bytes = std::size_t(width) * 3;
        for (int y = 0; y < height; ++y)
            std::memcpy(target.ScanLine(y), Converted->data[0] + std::ptrdiff_t(y) * Converted->linesize[0], bytes);
        target.NotifyChanged();
        if (std::unique_ptr<TBitmap> upright = OrientedBitmap(stored, Info.Orientation))
            picture.Assign(upright.get());
    }
};

TVideoReader::TVideoReader(const std::string& path, bool autoRotate) : State(std::make_unique<TState>())
{
    State->Open(path.c_str(), autoRotate);
}

TVideoReader::TVideoReader(const std::uint8_t* data, std::size_t size, bool autoRotate)
    : State(std::make_unique<TState>())
{
    State->Memory = {data, size, 0};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(MemoryBufferSize));
    if (buffer == nullptr)
        throw EOutOfMemory("Out of memory");
    State->IO = avio_alloc_context(buffer, MemoryBufferSize, 0, &State->Memory, &TMemoryInput::Read, nullptr,
                                   &TMemoryInput::Seek);
    if (State->IO == nullptr) {
        av_free(buffer);
        throw EOutOfMemory("Out of memory");
    }
    State->Open("", autoRotate);
}

TVideoReader::~TVideoReader() = default;

const TVideoInfo& TVideoReader::Info() const
{
    return State->Info;
}

void TVideoReader::Seek(double seconds)
{
    if (seconds <= 0)
        return;
    const AVStream* stream = State->Format->streams[State->StreamIndex];
    const auto target = std::int64_t((seconds + State->StartTime) / av_q2d(stream->time_base));
    if (av_seek_frame(State->Format, State->StreamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(State->Codec);
    // A clip without an index is read from its start: the frames before the time are decoded
    // and passed over.
}

bool TVideoReader::FrameAt(double seconds, TBitmap& picture)
{
    TState& state = *State;
    // A frame counts as on screen at a time it starts within a millisecond after, so that times
    // computed from a rate meet the frames of a clip at that rate.
    constexpr double Tolerance = 0.001;
    for (;;) {
        if (!state.HasPending && !state.Ended) {
            state.HasPending = state.DecodeNext();
            state.Ended = !state.HasPending;
        }
        if (!state.HasPending)
            break;
        if (state.HasHeld && state.PendingTime > seconds + Tolerance)
            break;
        state.Advance();
    }
    if (!state.HasHeld)
        return false;
    if (state.Ended && seconds >= state.LastEnd - Tolerance)
        return false;
    state.Convert(state.Held, picture);
    return true;
}

double TVideoReader::EndedAt() const
{
    return State->Ended ? State->LastEnd : 0;
}

void TVideoReader::SetWarningHandler(TVideoWarningHandler handler)
{
    State->Warned = std::move(handler);
}

bool HasVideoSignature(const std::uint8_t* data, std::size_t size)
{
    auto at = [&](std::size_t offset, const char* text) {
        const std::size_t length = std::strlen(text);
        return size >= offset + length && std::memcmp(data + offset, text, length) == 0;
    };
    // MP4, MOV and 3GP files start with a box: its size, then its type.
    for (const char* box : {"ftyp", "moov", "mdat", "free", "wide", "skip"})
        if (at(4, box))
            return true;
    constexpr std::uint8_t Ebml[] = {0x1A, 0x45, 0xDF, 0xA3};
    if (size >= 4 && std::memcmp(data, Ebml, 4) == 0)
        return true;
    if (at(0, "RIFF") && at(8, "AVI "))
        return true;
    // An MPEG transport stream: a sync byte every 188 bytes.
    constexpr std::size_t PacketSize = 188;
    if (size > PacketSize && data[0] == 0x47 && data[PacketSize] == 0x47)
        return true;
    return at(0, "OggS") || at(0, "FLV\x01") || at(0, "YUV4MPEG2 ");
}

} // namespace animora
