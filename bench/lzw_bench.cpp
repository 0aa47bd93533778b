// LZW coding throughput: our encoder and decoder against giflib's on the same index buffers.
//
// Both sides code the same frames of 8-bit indexes, from memory to memory (giflib through its I/O
// callbacks), and decode the same GIF stream. Every result is checked against the input before a
// figure is printed. Throughput counts pixels (one byte each) per second.
//
// Inputs: three 1920x1080 frames at 8 bits per pixel (a dithered photo, uniform noise, a smooth
// gradient without noise) and an animation of our own making: full frames and smaller moving
// parts, ordered-dithered to colour tables of 4 to 256 entries, some of them interlaced.
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gif/coding.h"
#include "platform/bytes.h"
#include "platform/streams.h"

using namespace animora;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Frame {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 8;
    bool Interlaced = false;
    Bytes Pixels;
};

struct Input {
    const char* Name;
    int ScreenWidth;
    int ScreenHeight;
    std::vector<Frame> Frames;
};

constexpr int Width = 1920;
constexpr int Height = 1080;

Frame FullFrame(Bytes pixels)
{
    Frame frame;
    frame.Width = Width;
    frame.Height = Height;
    frame.Pixels = std::move(pixels);
    return frame;
}

// A dithered photo as the colour reduction leaves it: smooth areas of neighbouring palette
// entries with error-diffusion noise of a step or two.
Bytes PhotoLike()
{
    std::mt19937 random(7);
    Bytes pixels(std::size_t(Width) * Height);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            double v = 128 + 60 * std::sin(x / 173.0) * std::cos(y / 97.0) + 40 * std::sin((x + 2 * y) / 411.0) +
                       20 * std::cos(std::hypot(x - 900, y - 500) / 63.0);
            int value = int(v) + int(random() % 5) - 2;
            pixels[std::size_t(y) * Width + x] = std::uint8_t(std::clamp(value, 0, 255));
        }
    }
    return pixels;
}

Bytes Noise()
{
    std::mt19937 random(11);
    Bytes pixels(std::size_t(Width) * Height);
    for (auto& p : pixels)
        p = std::uint8_t(random());
    return pixels;
}

// A diagonal ramp through all 256 entries without any noise: long runs and long strings, the
// case where the encoder's string lookups dominate.
Bytes Gradient()
{
    Bytes pixels(std::size_t(Width) * Height);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            pixels[std::size_t(y) * Width + x] = std::uint8_t((x + y / 2) * 256 / (Width + Height / 2));
    return pixels;
}

// The brightness of the animation's scene at a point: a slowly moving background and a shaded
// ball that crosses it, between 0 and 1.
double Scene(int x, int y, int frame)
{
    const double background = 0.5 + 0.25 * std::sin((x + 7 * frame) / 91.0) * std::cos((y - 3 * frame) / 67.0) +
                              0.15 * std::sin((x + y) / 233.0);
    const double cx = 120 + 40.0 * frame;
    const double cy = 270 + 120 * std::sin(frame / 3.0);
    const double d = std::hypot(x - cx, y - cy) / 110;
    if (d >= 1)
        return std::clamp(background, 0.0, 1.0);
    return std::clamp(0.2 + 0.8 * std::sqrt(1 - d * d) * (1 - 0.3 * (x - cx) / 110), 0.0, 1.0);
}

// The scene reduced to 2^bits levels with a 4x4 ordered dither, as a small palette leaves it.
Frame SceneFrame(int frameNumber, int left, int top, int width, int height, int bits, bool interlaced)
{
    static constexpr int Bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Frame frame;
    frame.Left = left;
    frame.Top = top;
    frame.Width = width;
    frame.Height = height;
    frame.BitsPerPixel = bits;
    frame.Interlaced = interlaced;
    frame.Pixels.resize(std::size_t(width) * std::size_t(height));
    const int levels = 1 << bits;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double v = Scene(left + x, top + y, frameNumber) * (levels - 1) + (Bayer[y & 3][x & 3] + 0.5) / 16;
            frame.Pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::uint8_t(std::clamp(int(v), 0, levels - 1));
        }
    }
    return frame;
}

// 24 frames of 960x540: every sixth one whole, the others only the square the ball moves in, as
// an optimised animation stores them. Colour tables of 4 to 256 entries; every fifth frame
// interlaced.
Input Animation()
{
    Input input{"anim", 960, 540, {}};
    for (int n = 0; n < 24; ++n) {
        const int bits = 2 + n % 7;
        const bool interlaced = n % 5 == 4;
        if (n % 6 == 0) {
            input.Frames.push_back(SceneFrame(n, 0, 0, 960, 540, bits, interlaced));
        } else {
            const int left = std::clamp(120 + 40 * n - 160, 0, 960 - 320);
            input.Frames.push_back(SceneFrame(n, left, 110, 320, 320, bits, interlaced));
        }
    }
    return input;
}

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The best of several runs, in seconds of this thread's CPU time, so that other work on a
// busy machine does not count against either side.
double Time(const std::function<void()>& run, int repeats)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const double start = ThreadSeconds();
        run();
        best = std::min(best, ThreadSeconds() - start);
    }
    return best;
}

void Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_lzw: %s\n", what.c_str());
    std::exit(1);
}

// The rows of an interlaced frame in the order they are stored: every 8th row from 0, every 8th
// from 4, every 4th from 2, every 2nd from 1.
std::vector<int> StoredRowOrder(const Frame& frame)
{
    std::vector<int> rows;
    if (!frame.Interlaced) {
        for (int y = 0; y < frame.Height; ++y)
            rows.push_back(y);
        return rows;
    }
    static constexpr int Start[4] = {0, 4, 2, 1};
    static constexpr int Step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = Start[pass]; y < frame.Height; y += Step[pass])
            rows.push_back(y);
    return rows;
}

// ---- giflib through memory callbacks ----

struct MemoryOut {
    Bytes Data;
};

int WriteToMemory(GifFileType* gif, const GifByteType* bytes, int count)
{
    auto* out = static_cast<MemoryOut*>(gif->UserData);
    out->Data.insert(out->Data.end(), bytes, bytes + count);
    return count;
}

struct MemoryIn {
    const Bytes* Data;
    std::size_t Position;
};

int ReadFromMemory(GifFileType* gif, GifByteType* bytes, int count)
{
    auto* in = static_cast<MemoryIn*>(gif->UserData);
    std::size_t n = std::min<std::size_t>(std::size_t(count), in->Data->size() - in->Position);
    std::memcpy(bytes, in->Data->data() + in->Position, n);
    in->Position += n;
    return int(n);
}

// A GIF of all frames, each with a grey local colour table of its own size.
void GiflibEncode(const Input& input, Bytes& target)
{
    MemoryOut out;
    out.Data.swap(target);
    out.Data.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToMemory, &error);
    if (gif == nullptr)
        Fail("EGifOpen failed");
    bool ok = EGifPutScreenDesc(gif, input.ScreenWidth, input.ScreenHeight, 8, 0, nullptr) == GIF_OK;
    for (const Frame& frame : input.Frames) {
        ColorMapObject* map = GifMakeMapObject(1 << frame.BitsPerPixel, nullptr);
        ok = ok &&
             EGifPutImageDesc(gif, frame.Left, frame.Top, frame.Width, frame.Height, frame.Interlaced, map) == GIF_OK;
        GifFreeMapObject(map);
        for (int y : StoredRowOrder(frame)) {
            if (!ok)
                break;
            auto* row = const_cast<GifPixelType*>(frame.Pixels.data() + std::size_t(y) * std::size_t(frame.Width));
            ok = EGifPutLine(gif, row, frame.Width) == GIF_OK;
        }
    }
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        Fail("giflib encoding failed");
    out.Data.swap(target);
}

Bytes GiflibEncode(const Input& input)
{
    Bytes out;
    GiflibEncode(input, out);
    return out;
}

// Decodes every frame of the file into `frames` (as many as the input has, already sized).
void GiflibDecode(const Bytes& file, std::vector<Bytes>& frames)
{
    MemoryIn in{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, ReadFromMemory, &error);
    if (gif == nullptr)
        Fail("DGifOpen failed");
    GifRecordType type;
    bool ok = true;
    std::size_t index = 0;
    while (ok && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == IMAGE_DESC_RECORD_TYPE) {
            ok = DGifGetImageDesc(gif) == GIF_OK && index < frames.size();
            if (!ok)
                break;
            Frame layout;
            layout.Width = gif->Image.Width;
            layout.Height = gif->Image.Height;
            layout.Interlaced = gif->Image.Interlace;
            Bytes& pixels = frames[index++];
            pixels.resize(std::size_t(layout.Width) * std::size_t(layout.Height));
            for (int y : StoredRowOrder(layout)) {
                ok = DGifGetLine(gif, pixels.data() + std::size_t(y) * std::size_t(layout.Width), layout.Width) ==
                     GIF_OK;
                if (!ok)
                    break;
            }
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            ok = DGifGetExtension(gif, &code, &extension) == GIF_OK;
            while (ok && extension != nullptr)
                ok = DGifGetExtensionNext(gif, &extension) == GIF_OK;
        }
    }
    DGifCloseFile(gif, &error);
    if (!ok || index != frames.size())
        Fail("giflib decoding failed");
}

// ---- ours ----

// The image data of every frame, one after the other (code size byte, sub-blocks, terminator).
void OurEncode(const Input& input, TMemoryStream& stream)
{
    for (const Frame& frame : input.Frames)
        TLZWEncoder().Encode(stream, std::uint8_t(frame.BitsPerPixel), frame.Width, frame.Height, frame.Interlaced,
                             frame.Pixels.data(), 1 << frame.BitsPerPixel);
}

// Decodes image data laid out as OurEncode writes it; every frame starts where the previous
// one's data ended.
void OurDecode(TStream& stream, const Input& input, std::vector<Bytes>& frames)
{
    for (std::size_t i = 0; i < input.Frames.size(); ++i) {
        const Frame& frame = input.Frames[i];
        frames[i].resize(frame.Pixels.size());
        TGIFDecoder::Decode(stream, frames[i].data(), frame.Width, frame.Height, frame.Interlaced, {});
    }
}

void PutWord(Bytes& gif, int value)
{
    AppendLE16(gif, std::uint16_t(value));
}

// Skips data sub-blocks through the terminator; returns the position after it.
std::size_t SkipSubBlocks(const Bytes& gif, std::size_t at)
{
    while (at < gif.size() && gif[at] != 0)
        at += 1 + gif[at];
    return at + 1;
}

// A GIF around the image data of OurEncode: header, logical screen without a colour table, and
// per frame a descriptor with a grey local table of the frame's size.
Bytes WrapInGif(const Input& input, const Bytes& imageData)
{
    Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
    PutWord(gif, input.ScreenWidth);
    PutWord(gif, input.ScreenHeight);
    gif.insert(gif.end(), {0x70, 0, 0});
    std::size_t at = 0;
    for (const Frame& frame : input.Frames) {
        gif.push_back(0x2C);
        PutWord(gif, frame.Left);
        PutWord(gif, frame.Top);
        PutWord(gif, frame.Width);
        PutWord(gif, frame.Height);
        gif.push_back(std::uint8_t(0x80 | (frame.Interlaced ? 0x40 : 0) | (frame.BitsPerPixel - 1)));
        for (int i = 0; i < (1 << frame.BitsPerPixel); ++i) {
            const std::uint8_t grey = std::uint8_t(i * 255 / ((1 << frame.BitsPerPixel) - 1));
            gif.insert(gif.end(), {grey, grey, grey});
        }
        const std::size_t end = SkipSubBlocks(imageData, at + 1);
        gif.insert(gif.end(), imageData.begin() + std::ptrdiff_t(at), imageData.begin() + std::ptrdiff_t(end));
        at = end;
    }
    gif.push_back(0x3B);
    return gif;
}

// The image data of every frame of a GIF giflib wrote (no extensions, local tables only), one
// after the other.
Bytes ImageDataOf(const Bytes& gif)
{
    Bytes data;
    std::size_t at = 13;
    while (at < gif.size() && gif[at] == 0x2C) {
        const std::uint8_t packed = gif[at + 9];
        at += 10;
        if (packed & 0x80)
            at += 3 * (std::size_t(2) << (packed & 7));
        const std::size_t end = SkipSubBlocks(gif, at + 1);
        data.insert(data.end(), gif.begin() + std::ptrdiff_t(at), gif.begin() + std::ptrdiff_t(end));
        at = end;
    }
    return data;
}

std::vector<Bytes> Expected(const Input& input)
{
    std::vector<Bytes> frames;
    for (const Frame& frame : input.Frames)
        frames.push_back(frame.Pixels);
    return frames;
}

// Our throughput should be at least `goal` times giflib's on every input: the last column says
// whether this run met it.
void Report(const char* input, const char* operation, double pixels, double ours, double theirs, double goal)
{
    const double oursRate = pixels / ours / 1e6;
    const double theirsRate = pixels / theirs / 1e6;
    const double ratio = oursRate / theirsRate;
    std::printf("%-7s %-7s %10.1f %12.1f %9.2f %6.1f %s\n", input, operation, oursRate, theirsRate, ratio, goal,
                ratio >= goal ? "met" : "missed");
}

constexpr double EncodeGoal = 2.0;
constexpr double DecodeGoal = 3.0;

void Measure(const Input& input, int repeats)
{
    double pixels = 0;
    for (const Frame& frame : input.Frames)
        pixels += double(frame.Pixels.size());
    const std::vector<Bytes> expected = Expected(input);
    std::vector<Bytes> decoded(input.Frames.size());

    // Correctness first: each coder's output decodes to the input with both decoders.
    TMemoryStream oursStream;
    OurEncode(input, oursStream);
    const Bytes ours = oursStream.Bytes();
    const Bytes theirs = GiflibEncode(input);
    const Bytes oursAsGif = WrapInGif(input, ours);
    GiflibDecode(oursAsGif, decoded);
    if (decoded != expected)
        Fail(std::string(input.Name) + ": giflib does not decode our data to the input");
    TMemoryStream theirsData(ImageDataOf(theirs));
    OurDecode(theirsData, input, decoded);
    if (decoded != expected)
        Fail(std::string(input.Name) + ": we do not decode giflib's data to the input");
    TMemoryStream source(ours);
    OurDecode(source, input, decoded);
    if (decoded != expected)
        Fail(std::string(input.Name) + ": we do not decode our data to the input");

    // The timed runs reuse their buffers, so that only the coding is measured: our streams
    // are rewound, and giflib's output buffer keeps its capacity.
    TMemoryStream encoded;
    Bytes theirsOut;
    Report(input.Name, "encode", pixels,
           Time(
               [&] {
                   encoded.SetPosition(0);
                   OurEncode(input, encoded);
               },
               repeats),
           Time([&] { GiflibEncode(input, theirsOut); }, repeats), EncodeGoal);
    // Both decoders read the same data: our encoder's output.
    Report(input.Name, "decode", pixels,
           Time(
               [&] {
                   source.SetPosition(0);
                   OurDecode(source, input, decoded);
               },
               repeats),
           Time([&] { GiflibDecode(oursAsGif, decoded); }, repeats), DecodeGoal);
    std::printf("%-7s coded size: animora %zu bytes, giflib %zu bytes\n", input.Name, ours.size(),
                ImageDataOf(theirs).size());
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("LZW coding, best of %d runs (thread CPU time), MB/s of pixels (1 byte each)\n", repeats);
    std::printf("%-7s %-7s %10s %12s %9s %6s\n", "input", "op", "animora", "giflib", "ratio", "goal");
    const Input inputs[] = {{"photo", Width, Height, {FullFrame(PhotoLike())}},
                            {"noise", Width, Height, {FullFrame(Noise())}},
                            {"ramp", Width, Height, {FullFrame(Gradient())}},
                            Animation()};
    // Further arguments name the inputs to measure; all of them by default.
    for (const Input& input : inputs) {
        bool wanted = argc <= 2;
        for (int i = 2; i < argc; ++i)
            wanted = wanted || std::strcmp(argv[i], input.Name) == 0;
        if (wanted)
            Measure(input, repeats);
    }
    return 0;
}
