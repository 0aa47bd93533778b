// LZW coding throughput: our encoder and decoder against giflib's on the same index buffers.
//
// Both sides code the same 1920x1080 frames of 8-bit indexes, from memory to memory (giflib
// through its I/O callbacks), and decode the same GIF stream. Every result is checked against
// the input before a figure is printed. Throughput counts pixels (one byte each) per second.
#include <gif_lib.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gif/coding.h"
#include "platform/streams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int Width = 1920;
constexpr int Height = 1080;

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

void GiflibEncode(const Bytes& pixels, Bytes& target)
{
    MemoryOut out;
    out.Data.swap(target);
    out.Data.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToMemory, &error);
    if (gif == nullptr)
        Fail("EGifOpen failed");
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    bool ok = EGifPutScreenDesc(gif, Width, Height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, Width, Height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < Height; ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(pixels.data() + std::size_t(y) * Width), Width) == GIF_OK;
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
        Fail("giflib encoding failed");
    out.Data.swap(target);
}

Bytes GiflibEncode(const Bytes& pixels)
{
    Bytes out;
    GiflibEncode(pixels, out);
    return out;
}

void GiflibDecode(const Bytes& file, Bytes& pixels)
{
    MemoryIn in{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, ReadFromMemory, &error);
    if (gif == nullptr)
        Fail("DGifOpen failed");
    GifRecordType type;
    bool ok = true;
    while (ok && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == IMAGE_DESC_RECORD_TYPE) {
            ok = DGifGetImageDesc(gif) == GIF_OK;
            const int w = gif->Image.Width, h = gif->Image.Height;
            pixels.resize(std::size_t(w) * std::size_t(h));
            for (int y = 0; ok && y < h; ++y)
                ok = DGifGetLine(gif, pixels.data() + std::size_t(y) * std::size_t(w), w) == GIF_OK;
            break;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            ok = DGifGetExtension(gif, &code, &extension) == GIF_OK;
            while (ok && extension != nullptr)
                ok = DGifGetExtensionNext(gif, &extension) == GIF_OK;
        }
    }
    DGifCloseFile(gif, &error);
    if (!ok)
        Fail("giflib decoding failed");
}

Bytes GiflibDecode(const Bytes& file)
{
    Bytes pixels;
    GiflibDecode(file, pixels);
    return pixels;
}

// ---- ours ----

Bytes OurEncode(const Bytes& pixels)
{
    TMemoryStream stream;
    TLZWEncoder().Encode(stream, 8, Width, Height, false, pixels.data(), 256);
    return stream.Bytes();
}

Bytes OurDecode(const Bytes& imageData)
{
    Bytes pixels(std::size_t(Width) * Height, 0);
    TMemoryStream stream(imageData);
    TGIFDecoder::Decode(stream, pixels.data(), Width, Height, false, {});
    return pixels;
}

// A GIF around image data: header, logical screen with a 256-entry table, image descriptor.
Bytes WrapInGif(const Bytes& imageData)
{
    Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&](int v) {
        gif.push_back(std::uint8_t(v & 0xFF));
        gif.push_back(std::uint8_t(v >> 8));
    };
    word(Width);
    word(Height);
    gif.insert(gif.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i)
        gif.insert(gif.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
    gif.push_back(0x2C);
    word(0);
    word(0);
    word(Width);
    word(Height);
    gif.push_back(0);
    gif.insert(gif.end(), imageData.begin(), imageData.end());
    gif.push_back(0x3B);
    return gif;
}

// The image data inside a GIF giflib wrote: after the header, the 256-entry table and the
// 10-byte image descriptor (giflib writes no extensions here).
Bytes ImageDataOf(const Bytes& gif)
{
    const std::size_t start = 13 + 3 * 256 + 10;
    return Bytes(gif.begin() + std::ptrdiff_t(start), gif.end() - 1);
}

void Report(const char* input, const char* operation, double pixels, double ours, double theirs)
{
    const double oursRate = pixels / ours / 1e6;
    const double theirsRate = pixels / theirs / 1e6;
    std::printf("%-7s %-7s %10.1f %12.1f %9.2f\n", input, operation, oursRate, theirsRate, oursRate / theirsRate);
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("LZW coding of %dx%d 8-bit indexes, best of %d runs (thread CPU time), MB/s of pixels\n", Width, Height, repeats);
    std::printf("%-7s %-7s %10s %12s %9s\n", "input", "op", "animora", "giflib", "ratio");
    struct Input {
        const char* Name;
        Bytes Pixels;
    };
    const Input inputs[] = {{"photo", PhotoLike()}, {"noise", Noise()}};
    for (const Input& input : inputs) {
        const double pixels = double(input.Pixels.size());

        // Correctness first: each coder's output decodes to the input with both decoders.
        const Bytes ours = OurEncode(input.Pixels);
        const Bytes theirs = GiflibEncode(input.Pixels);
        const Bytes oursAsGif = WrapInGif(ours);
        if (GiflibDecode(oursAsGif) != input.Pixels)
            Fail(std::string(input.Name) + ": giflib does not decode our data to the input");
        if (OurDecode(ImageDataOf(theirs)) != input.Pixels)
            Fail(std::string(input.Name) + ": we do not decode giflib's data to the input");
        if (OurDecode(ours) != input.Pixels)
            Fail(std::string(input.Name) + ": we do not decode our data to the input");

        // The timed runs reuse their buffers, so that only the coding is measured: our streams
        // are rewound, and giflib's output buffer keeps its capacity.
        TMemoryStream encoded;
        Bytes theirsOut;
        Report(input.Name, "encode", pixels,
               Time([&] {
                   encoded.SetPosition(0);
                   TLZWEncoder().Encode(encoded, 8, Width, Height, false, input.Pixels.data(), 256);
               }, repeats),
               Time([&] { GiflibEncode(input.Pixels, theirsOut); }, repeats));
        // Both decoders read the same stream: our encoder's output.
        TMemoryStream source(ours);
        Bytes decoded(input.Pixels.size());
        Report(input.Name, "decode", pixels,
               Time([&] {
                   source.SetPosition(0);
                   TGIFDecoder::Decode(source, decoded.data(), Width, Height, false, {});
               }, repeats),
               Time([&] { GiflibDecode(oursAsGif, decoded); }, repeats));
        std::printf("%-7s coded size: animora %zu bytes, giflib %zu bytes\n", input.Name, ours.size(),
                    ImageDataOf(theirs).size());
    }
    return 0;
}
