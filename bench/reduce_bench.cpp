// Colour reduction of one full-HD photo, as every saved frame is reduced (ReduceToPalette with
// QuantizeWithSystemColors and Stucki: an octree palette of 236 picture colours framed by the 20
// system colours, then Stucki dithering with the nearest-entry lookup). The same picture is reduced by ImageMagick in
// the same run; the program prints both times, their ratio and the PSNR of each result against the source.
//
// It also times the nearest-entry lookup alone on the colours the dithering asks for, against a
// plain exhaustive search of the palette, and checks that both give the same index for each; and
// every dithering engine on its own, with a lookup that costs next to nothing, printing a
// checksum of its indexes so that a change to the engines can be checked for identical output.
//
// Build and run:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DANIMORA_BENCH=ON
//   cmake --build build-bench -j2 --target bench_reduce && build-bench/bench/bench_reduce [picture.ppm]
// The default picture is the libjpeg test photo of the corpora, scaled up.

#include "cputime.h"
#include "gif/reduce/dib.h"
#include "gif/reduce/dither.h"
#include "gif/reduce/driver.h"
#include "gif/reduce/lookup.h"
#include "gif/reduce/octree.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace animora;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;

struct Clock {
    using time_point = double;
    static double now() { return ProcessCpuSeconds(); }
};

double Seconds(double start)
{
    return ProcessCpuSeconds() - start;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A binary PPM (P6, maxval 255) as a 24-bit bitmap.
std::unique_ptr<TBitmap> ReadPPM(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    if (!in || magic != "P6" || maxval != 255 || width <= 0 || height <= 0)
        throw std::runtime_error("not a P6 PPM with maxval 255: " + path);
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    std::vector<char> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        if (!in.read(row.data(), std::streamsize(row.size())))
            throw std::runtime_error("short PPM: " + path);
        auto* p = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < width; ++x) {
            p[x * 3 + 0] = std::uint8_t(row[std::size_t(x * 3 + 2)]);
            p[x * 3 + 1] = std::uint8_t(row[std::size_t(x * 3 + 1)]);
            p[x * 3 + 2] = std::uint8_t(row[std::size_t(x * 3 + 0)]);
        }
    }
    return bitmap;
}

void WritePPM(const std::string& path, TBitmap& bitmap)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << bitmap.Width() << " " << bitmap.Height() << "\n255\n";
    std::vector<char> row(std::size_t(bitmap.Width()) * 3);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto* p = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            row[std::size_t(x * 3 + 0)] = char(p[x * 3 + 2]);
            row[std::size_t(x * 3 + 1)] = char(p[x * 3 + 1]);
            row[std::size_t(x * 3 + 2)] = char(p[x * 3 + 0]);
        }
        out.write(row.data(), std::streamsize(row.size()));
    }
}

// The photo stretched to full HD (bilinear), with a little deterministic grain so that the
// picture has as many distinct colours as a real photo of that size.
std::unique_ptr<TBitmap> MakeSource(TBitmap& photo)
{
    auto source = std::make_unique<TBitmap>(Width, Height, TPixelFormat::pf24bit);
    source->Canvas().StretchDraw(TRect{0, 0, Width, Height}, photo);
    source->SetPixelFormat(TPixelFormat::pf24bit);
    std::uint32_t state = 12345;
    for (int y = 0; y < Height; ++y) {
        auto* p = static_cast<std::uint8_t*>(source->ScanLine(y));
        for (int i = 0; i < Width * 3; ++i) {
            state = state * 1664525u + 1013904223u;
            int grain = int(state >> 29) - 4 + ((state >> 28) & 1); // -4 .. +4
            p[i] = std::uint8_t(std::clamp(p[i] + grain, 0, 255));
        }
    }
    return source;
}

double PSNR(TBitmap& source, const std::vector<std::uint8_t>& rgb)
{
    double sum = 0;
    for (int y = 0; y < Height; ++y) {
        const auto* p = static_cast<const std::uint8_t*>(source.ScanLine(y));
        const std::uint8_t* q = rgb.data() + std::size_t(y) * Width * 3;
        for (int x = 0; x < Width; ++x)
            for (int c = 0; c < 3; ++c) {
                double d = double(p[x * 3 + 2 - c]) - q[x * 3 + c];
                sum += d * d;
            }
    }
    double mse = sum / (double(Width) * Height * 3);
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// The nearest-entry search as the palette itself does it: every entry, every time.
class TExhaustiveLookup : public TColorLookup {
public:
    explicit TExhaustiveLookup(const TPalette* palette) : TColorLookup(palette), Palette(*palette)
    {
        ColorCount = palette->EntryCount();
    }
    std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                            std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) override
    {
        auto index = std::uint8_t(Palette.NearestIndex(RGBColor(red, green, blue)));
        const TPaletteEntry& e = Palette.Entries[index];
        matchedRed = e.peRed;
        matchedGreen = e.peGreen;
        matchedBlue = e.peBlue;
        return index;
    }

private:
    const TPalette& Palette;
};

// Remembers every colour asked for, answering with another lookup.
class TRecordingLookup : public TColorLookup {
public:
    explicit TRecordingLookup(TColorLookup& inner) : TColorLookup(nullptr), Inner(inner)
    {
        ColorCount = inner.ColorCount;
    }
    std::uint8_t MatchColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t& matchedRed,
                            std::uint8_t& matchedGreen, std::uint8_t& matchedBlue) override
    {
        Asked.push_back(RGBColor(red, green, blue));
        return Inner.MatchColor(red, green, blue, matchedRed, matchedGreen, matchedBlue);
    }
    std::vector<TColor> Asked;

private:
    TColorLookup& Inner;
};

// Dithering of the 24-bit source into indexes by `engine`, the way the reduction driver walks it.
std::vector<std::uint8_t> Dither(TBitmap& source, TDitherEngine& engine)
{
    std::vector<std::uint8_t> indexes(std::size_t(Width) * Height);
    TDIBReader reader(&source, TPixelFormat::pf24bit);
    for (int y = 0; y < Height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(reader.RowAt(y));
        std::uint8_t* target = indexes.data() + std::size_t(y) * Width;
        for (int x = engine.CurrentColumn(); x >= 0 && x < Width; x = engine.CurrentColumn()) {
            std::uint8_t r, g, b;
            target[x] = engine.QuantizePixel(row[x * 3 + 2], row[x * 3 + 1], row[x * 3], r, g, b);
        }
        engine.StartNextRow();
    }
    return indexes;
}

// Stucki dithering, as every saved frame is dithered.
std::vector<std::uint8_t> Dither(TBitmap& source, TColorLookup& lookup)
{
    TStuckiDitherer engine(Width, lookup);
    return Dither(source, engine);
}

// Every engine over the picture with the 6 x 6 x 6 cube, whose lookup is a few operations per
// pixel, so that the time is the engine's own: the best of `runs` runs, in CPU seconds.
void TimeEngines(TBitmap& source, int runs)
{
    TNetscapeColorLookup cube(nullptr);
    std::printf("each engine alone (6x6x6 cube lookup, best of %d):\n", runs);
    for (TDitherKind kind : AllDitherKinds) {
        double best = 1e9;
        std::string name;
        std::uint64_t checksum = 0;
        for (int run = 0; run < runs; ++run) {
            auto engine = CreateDitherEngine(kind, Width, cube);
            name = engine->ClassName();
            auto start = Clock::now();
            std::vector<std::uint8_t> indexes = Dither(source, *engine);
            best = std::min(best, Seconds(start));
            checksum = 0;
            for (std::uint8_t index : indexes)
                checksum = checksum * 31 + index;
        }
        std::printf("  %-24s %.3f s, %5.1f ns/pixel, indexes %016llx\n", name.c_str(), best,
                    best * 1e9 / (double(Width) * Height), static_cast<unsigned long long>(checksum));
    }
}

int Run(const std::string& command)
{
    int status = std::system(command.c_str());
    if (status != 0)
        throw std::runtime_error("command failed: " + command);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        std::string photoPath = argc > 1 ? argv[1] : std::string(ANIMORA_CORPORA) + "/jpeg/testimages/testorig.ppm";
        char folderTemplate[] = "/tmp/animora-bench-XXXXXX";
        std::string folder = mkdtemp(folderTemplate);

        auto photo = ReadPPM(photoPath);
        auto source = MakeSource(*photo);
        WritePPM(folder + "/in.ppm", *source);
        std::cout << "picture: " << photoPath << " stretched to " << Width << "x" << Height << " with grain\n";

        // Our reduction, as a saved frame is reduced.
        auto start = Clock::now();
        auto reduced =
            ReduceToPalette(*source, TReductionMethod::QuantizeWithSystemColors, TDitherKind::Stucki, nullptr, 8);
        double oursSeconds = Seconds(start);
        std::vector<std::uint8_t> oursRgb(std::size_t(Width) * Height * 3);
        for (int y = 0; y < Height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(reduced->ScanLine(y));
            for (int x = 0; x < Width; ++x) {
                const TPaletteEntry& e = reduced->Palette()->Entries[row[x]];
                std::uint8_t* q = oursRgb.data() + (std::size_t(y) * Width + std::size_t(x)) * 3;
                q[0] = e.peRed;
                q[1] = e.peGreen;
                q[2] = e.peBlue;
            }
        }

        // Its two stages on their own: the octree palette, and Stucki with the pruned lookup.
        start = Clock::now();
        auto palette = BuildOptimizedPaletteFromBitmap(*source, 256, 8, true);
        double octreeSeconds = Seconds(start);
        start = Clock::now();
        TSlowColorLookup fast(palette.get());
        std::vector<std::uint8_t> ours = Dither(*source, fast);
        double ditherSeconds = Seconds(start);
        for (int y = 0; y < Height; ++y)
            if (std::memcmp(reduced->ScanLine(y), ours.data() + std::size_t(y) * Width, Width) != 0)
                throw std::runtime_error("the driver's indexes differ from the stages run on their own");

        // The same dithering with the exhaustive search must give the very same indexes.
        TExhaustiveLookup exhaustive(palette.get());
        start = Clock::now();
        std::vector<std::uint8_t> plain = Dither(*source, exhaustive);
        double plainDitherSeconds = Seconds(start);
        if (plain != ours)
            throw std::runtime_error("the pruned lookup and the exhaustive search disagree");

        // The lookups alone, on the colours the dithering asked for.
        TSlowColorLookup recorded(palette.get());
        TRecordingLookup recorder(recorded);
        Dither(*source, recorder);
        auto timeLookup = [&](TColorLookup& lookup, std::uint64_t& checksum) {
            auto t = Clock::now();
            std::uint8_t r, g, b;
            for (TColor c : recorder.Asked)
                checksum += lookup.MatchColor(GetRValue(c), GetGValue(c), GetBValue(c), r, g, b);
            return Seconds(t);
        };
        std::uint64_t fastSum = 0, plainSum = 0;
        TSlowColorLookup freshFast(palette.get()); // builds its candidate lists during the timing
        double fastLookupSeconds = timeLookup(freshFast, fastSum);
        double plainLookupSeconds = timeLookup(exhaustive, plainSum);

        if (fastSum != plainSum)
            throw std::runtime_error("lookup checksums differ");

        TimeEngines(*source, 3);

        // ImageMagick on the same picture.
        double childStart = ChildrenCpuSeconds(), wallStart = WallSeconds();
        Run("convert " + folder + "/in.ppm -dither FloydSteinberg -colors 256 " + folder + "/im.gif");
        double imSeconds = ChildrenCpuSeconds() - childStart, imWallSeconds = WallSeconds() - wallStart;
        Run("convert " + folder + "/im.gif " + folder + "/im.ppm");
        auto im = ReadPPM(folder + "/im.ppm");
        std::vector<std::uint8_t> imRgb(std::size_t(Width) * Height * 3);
        for (int y = 0; y < Height; ++y) {
            const auto* p = static_cast<const std::uint8_t*>(im->ScanLine(y));
            for (int x = 0; x < Width; ++x)
                for (int c = 0; c < 3; ++c)
                    imRgb[(std::size_t(y) * Width + std::size_t(x)) * 3 + std::size_t(c)] = p[x * 3 + 2 - c];
        }

        std::printf("times are CPU seconds\n");
        std::printf("lookup only, %zu colours:   pruned %.3f s, exhaustive %.3f s, speed-up %.1fx (same indexes)\n",
                    recorder.Asked.size(), fastLookupSeconds, plainLookupSeconds,
                    plainLookupSeconds / fastLookupSeconds);
        std::printf("Stucki pass:                 pruned %.3f s, exhaustive %.3f s, speed-up %.1fx\n", ditherSeconds,
                    plainDitherSeconds, plainDitherSeconds / ditherSeconds);
        std::printf("octree palette %.3f s, Stucki pass %.3f s\n", octreeSeconds, ditherSeconds);
        std::printf("ours (ReduceToPalette, QuantizeWithSystemColors + Stucki): %.3f s, PSNR %.2f dB\n", oursSeconds,
                    PSNR(*source, oursRgb));
        std::printf("ImageMagick (convert -dither FloydSteinberg -colors 256, PPM in, GIF out): %.3f s CPU "
                    "(%.3f s wall), PSNR %.2f dB\n",
                    imSeconds, imWallSeconds, PSNR(*source, imRgb));
        std::printf("CPU time ratio ours / ImageMagick: %.2f\n", oursSeconds / imSeconds);
        Run("rm -rf " + folder);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "bench_reduce: " << e.what() << "\n";
        return 1;
    }
}
