// The best path's fitting of indexes to the LZW coder (FitIndexesToLZW with QualityFitOptions), on
// a smooth radial gradient of 1280x720 mapped to its refined palette without dithering, as the
// best path maps it. Printed: the CPU time of the fitting beside that of coding the frame, the
// coded size and PSNR against the true picture with and without fitting, and the same frame made
// smaller by a peer, gifsicle --lossy (which sees only the mapped colours, not the true ones), at
// the levels given (default 1 and 2), with its size, PSNR and time. Sizes are of whole one-frame
// GIF files.
//
// Build and run:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DANIMORA_BENCH=ON
//   cmake --build build-bench -j2 --target bench_lzwfit && build-bench/bench/bench_lzwfit [levels...]

#include "cputime.h"
#include "gif/coding.h"
#include "gif/document.h"
#include "gif/frame.h"
#include "gif/reduce/lzwfit.h"
#include "gif/reduce/quality.h"
#include "platform/bitmap.h"
#include "platform/streams.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace animora;

namespace {

// The gradient, each index vector built here and the PSNR sums share this fixed size. Indexes are
// stored row by row without gaps, so pixel (x, y) is entry y * Width + x.
constexpr int Width = 1280;
constexpr int Height = 720;
constexpr int Runs = 5;

// From pale yellow in the middle to dark purple in the corners.
std::unique_ptr<TBitmap> RadialGradient()
{
    auto picture = std::make_unique<TBitmap>(Width, Height, TPixelFormat::pf24bit);
    // The distance from the centre to a corner, about 734.3 pixels. No pixel lies farther out, so
    // t stays within 0 to 1 and each channel stays between its two end values, which keeps the
    // narrowing to a byte in range.
    const double reach = std::hypot(Width / 2.0, Height / 2.0);
    for (int y = 0; y < Height; ++y) {
        auto* row = static_cast<std::uint8_t*>(picture->ScanLine(y));
        for (int x = 0; x < Width; ++x) {
            const double t = std::hypot(x - Width / 2.0, y - Height / 2.0) / reach;
            // Rows of a 24-bit bitmap hold blue, green, red, hence red at offset 2. Halfway out,
            // at t = 0.5, red is 255 - 82.5 = 172.5, which lround takes to 173; green becomes 135
            // and blue 157.
            row[3 * x + 2] = std::uint8_t(std::lround(255 + t * (90 - 255)));
            row[3 * x + 1] = std::uint8_t(std::lround(243 + t * (26 - 243)));
            row[3 * x] = std::uint8_t(std::lround(192 + t * (122 - 192)));
        }
    }
    return picture;
}

// Codes into memory, so timing this call measures the coder without file access. The timing loop
// in main ignores the returned size; the printed sizes come from the written files.
std::int64_t CodedBytes(const std::vector<std::uint8_t>& indexes, std::size_t colors)
{
    // The smallest width, at least 1, whose power of two holds the colours: 200 colours need 8
    // bits, 256 also 8, and 2 need 1.
    int bits = 1;
    while ((std::size_t(1) << bits) < colors)
        ++bits;
    TLZWEncoder encoder;
    TMemoryStream stream;
    encoder.Encode(stream, std::uint8_t(bits), Width, Height, false, indexes.data(), std::int32_t(colors));
    return stream.Size();
}

// Compares the colours the indexes stand for, not the indexes, so results with different palettes
// can be set side by side. There must be Width * Height indexes, each below the palette's size.
double Psnr(const TBitmap& truth, const std::vector<std::uint8_t>& indexes, const std::vector<TQualityColor>& palette)
{
    double sum = 0;
    for (int y = 0; y < Height; ++y) {
        const auto* t = static_cast<const std::uint8_t*>(truth.ScanLine(y));
        for (int x = 0; x < Width; ++x) {
            const TQualityColor& c = palette[indexes[std::size_t(y) * Width + std::size_t(x)]];
            const double dr = t[3 * x + 2] - c.Red, dg = t[3 * x + 1] - c.Green, db = t[3 * x] - c.Blue;
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * Width * Height);
    // Identical pictures would divide by zero, so they get 99 dB. A mean squared error of 1 per
    // channel gives 10 * log10(65025), about 48.13 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void WriteGif(const std::string& path, const std::vector<std::uint8_t>& indexes,
              const std::vector<TQualityColor>& palette)
{
    TBitmap bitmap(Width, Height, TPixelFormat::pf8bit);
    std::vector<TPaletteEntry> entries;
    // The entries keep the order of the palette, since the pixels below are copied as bare indexes
    // into it.
    for (const TQualityColor& c : palette)
        entries.push_back({c.Red, c.Green, c.Blue, 0});
    bitmap.SetPalette(std::make_unique<TPalette>(std::move(entries)));
    for (int y = 0; y < Height; ++y)
        std::copy_n(indexes.data() + std::size_t(y) * Width, Width, static_cast<std::uint8_t*>(bitmap.ScanLine(y)));
    TGIFImage document;
    document.AddFrame(bitmap);
    document.SaveToFile(path);
}

// The first frame of a GIF as indexes into `palette` (its colour table).
std::vector<std::uint8_t> ReadGif(const std::string& path, std::vector<TQualityColor>& palette)
{
    TGIFImage document;
    document.LoadFromFile(path);
    TGIFSubImage& frame = *document.Frames().FrameAt(0);
    const TGIFColorMap& table = frame.EffectiveColorTable();
    // The caller's palette is replaced by the file's own table, because another program may have
    // reordered or dropped colours. The returned indexes have meaning only with this table.
    palette.clear();
    for (int i = 0; i < table.EntryCount(); ++i)
        palette.push_back({table.Entries()[i].Red, table.Entries()[i].Green, table.Entries()[i].Blue});
    // The two pointers select the vector's range constructor, which copies the pixels out before
    // the local document is destroyed.
    return {frame.Pixels(), frame.Pixels() + frame.PixelCount()};
}

long FileBytes(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // Stays -1 when the file can't be opened or the seek fails; ftell also reports its own failure
    // as -1.
    long bytes = -1;
    if (file != nullptr && std::fseek(file, 0, SEEK_END) == 0)
        bytes = std::ftell(file);
    if (file != nullptr)
        std::fclose(file);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> levels;
    // Text that doesn't start with a number becomes level 0.
    for (int i = 1; i < argc; ++i)
        levels.push_back(std::atoi(argv[i]));
    if (levels.empty())
        levels = {1, 2};

    auto picture = RadialGradient();
    const TQualityAnalysis analysis = AnalyseForQuality(*picture);
    const std::vector<TQualityColor>& palette = analysis.Palette;
    // Maps each true colour to a palette entry on its own, with no error carried to neighbouring
    // pixels. This gives the unfitted baseline that both the fitting and gifsicle start from.
    TNearestColorSearch search(palette, QualityColorWeights());
    std::vector<std::uint8_t> plain(std::size_t(Width) * Height);
    for (int y = 0; y < Height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(picture->ScanLine(y));
        for (int x = 0; x < Width; ++x)
            plain[std::size_t(y) * Width + std::size_t(x)] =
                std::uint8_t(search.Nearest(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
    }
    // One flag per pixel, all set alike, so the whole frame is open to the fitting.
    const std::vector<std::uint8_t> movable(plain.size(), 1);

    // Larger than any real run, so the first measurement replaces it. Keeping the minimum discards
    // runs slowed by other work on the machine.
    double encodeSeconds = 1e9, fitSeconds = 1e9;
    std::vector<std::uint8_t> fitted;
    for (int run = 0; run < Runs; ++run) {
        double start = ProcessCpuSeconds();
        CodedBytes(plain, palette.size());
        encodeSeconds = std::min(encodeSeconds, ProcessCpuSeconds() - start);
        // The fitting changes the indexes in place, so each run needs a fresh copy; otherwise
        // later runs would fit an already fitted frame. The copy is made before the clock is read
        // again and isn't counted.
        fitted = plain;
        start = ProcessCpuSeconds();
        FitIndexesToLZW(fitted, *picture, palette, movable.data(), QualityFitOptions());
        fitSeconds = std::min(fitSeconds, ProcessCpuSeconds() - start);
    }
    const double pixels = double(Width) * Height;
    std::string folder = "/tmp/animora-bench-lzwfit-";
    // The process id keeps runs going on at the same time from overwriting each other's files.
    folder += std::to_string(long(getpid()));
    if (std::system(("mkdir -p " + folder).c_str()) != 0)
        return 1;
    const std::string nearestPath = folder + "/nearest.gif", fittedPath = folder + "/fitted.gif";
    // Both files use the same palette, so their difference in size comes from the indexes alone.
    WriteGif(nearestPath, plain, palette);
    WriteGif(fittedPath, fitted, palette);
    const long plainBytes = FileBytes(nearestPath), fittedBytes = FileBytes(fittedPath);

    std::printf("radial gradient %dx%d, %zu colours, no dithering; CPU seconds, best of %d\n", Width, Height,
                palette.size(), Runs);
    std::printf("%-22s %9s %8s %9s %11s\n", "", "bytes", "PSNR dB", "CPU s", "ns/pixel");
    // The frame has 921600 pixels, so 0.009216 s would print as 10.0 ns/pixel.
    std::printf("%-22s %9ld %8.2f %9.4f %11.1f\n", "nearest (LZW coding)", plainBytes, Psnr(*picture, plain, palette),
                encodeSeconds, encodeSeconds * 1e9 / pixels);
    std::printf("%-22s %9ld %8.2f %9.4f %11.1f\n", "fitted (fitting alone)", fittedBytes,
                Psnr(*picture, fitted, palette), fitSeconds, fitSeconds * 1e9 / pixels);
    std::printf("fitting / coding CPU time: %.2f; fitted / nearest bytes: %.3f\n", fitSeconds / encodeSeconds,
                double(fittedBytes) / double(plainBytes));

    if (std::system("command -v gifsicle >/dev/null 2>&1") != 0) {
        std::printf("gifsicle not found: its rows are skipped\n");
        return 0;
    }
    for (int level : levels) {
        std::string out = folder + "/lossy-";
        out += std::to_string(level);
        out += ".gif";
        // std::system waits for the command to end, so the difference between the two readings
        // covers that command and its shell. Each level runs once, unlike the best-of-several
        // times above.
        const double before = ChildrenCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        std::string command = "gifsicle --lossy=";
        command += std::to_string(level);
        command += " " + nearestPath + " -o " + out + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            std::printf("gifsicle --lossy=%d failed\n", level);
            continue;
        }
        // Both times are taken before the result is read back, which keeps our own decoding out of
        // the peer's figures.
        const double cpu = ChildrenCpuSeconds() - before;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        std::vector<TQualityColor> theirPalette;
        const std::vector<std::uint8_t> theirs = ReadGif(out, theirPalette);
        // The peer's time includes starting up, reading, coding and writing, so compare it with
        // fitting and coding together rather than with fitting alone. Its PSNR is measured against
        // the true gradient, not against the mapped frame it was given.
        std::printf("gifsicle --lossy=%-4d %9ld %8.2f %9.4f             (its whole run, %.3f s wall)\n", level,
                    FileBytes(out), Psnr(*picture, theirs, theirPalette), cpu, wall);
    }
    std::system(("rm -rf " + folder).c_str());
    return 0;
}
