// Composed frames beside wuffs and giflib: every frame of a GIF decoded from memory and composed
// into a straight-alpha RGBA screen, by our TGIFComposer (document load included), by wuffs' GIF
// decoder (its RGBA output; the disposals by rectangle) and by giflib (DGifSlurp and a composer
// written on it, the way giflib's users compose). The three take turns round after round, and the
// least CPU time of a load-and-compose is kept for each; the ratios are throughputs (above 1: ours
// is faster). Before timing, every composed screen is hashed by all three: "same" says whether
// ours equals giflib's and wuffs' frame for frame (damaged files may differ where the readers
// recover differently).
//
// The files are the GIFs of the wuffs corpus, large and small, and animations made here with
// giflib's encoder: 380 frames of small changed rectangles, full-HD frames, transparent frames over
// a kept picture, and frames that restore the background or the previous picture.
//
//     bench_frames [ROUNDS] [FILE...]     (default: 7 rounds, the corpus and the made animations)
//     bench_frames --write DIR            (writes the made animations into DIR, to run alone)
//     bench_frames --ours N FILE          (only ours, N times: for a profiler)
#include "bytesstream.h"
#include "cputime.h"
#include "peers.h"

#include "gif/compose.h"
#include "gif/document.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace animora;

namespace {

std::vector<std::uint8_t> ReadFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TComposedRun ComposeOurs(const std::vector<std::uint8_t>& bytes, std::vector<std::uint64_t>* hashes = nullptr)
{
    TComposedRun result;
    try {
        TGIFImage document;
        TBytesStream stream(bytes);
        document.LoadFromStream(stream);
        TGIFComposer composer(document);
        const std::size_t screenBytes = std::size_t(composer.ScreenWidth()) * std::size_t(composer.ScreenHeight()) * 4;
        while (composer.Next()) {
            ++result.Frames;
            if (const std::uint8_t* pixels = composer.Pixels())
                result.Check += pixels[std::size_t(result.Frames) % (std::size_t(composer.ScreenWidth()) * 4)];
            if (hashes != nullptr)
                hashes->push_back(HashScreen(composer.Pixels(), screenBytes));
        }
    } catch (const std::exception&) {
    }
    return result;
}

// An animation written with giflib's encoder.
struct TMadeFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int Transparent = NO_TRANSPARENT_COLOR;
    int Disposal = DISPOSAL_UNSPECIFIED;
    std::vector<GifByteType> Indexes;
};

int AppendToVector(GifFileType* gif, const GifByteType* bytes, int count)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

std::vector<std::uint8_t> WriteWithGiflib(int width, int height, const std::vector<TMadeFrame>& frames)
{
    std::vector<std::uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, AppendToVector, &error);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = GifColorType{GifByteType(i), GifByteType((i * 7) & 255), GifByteType(255 - i)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    for (const TMadeFrame& frame : frames) {
        GraphicsControlBlock gcb{frame.Disposal, false, 4, frame.Transparent};
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&gcb, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
        EGifPutImageDesc(gif, frame.Left, frame.Top, frame.Width, frame.Height, false, nullptr);
        for (int y = 0; y < frame.Height; ++y)
            EGifPutLine(gif, const_cast<GifByteType*>(frame.Indexes.data()) + std::size_t(y) * std::size_t(frame.Width),
                        frame.Width);
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return bytes;
}

// A picture with the look of a dithered photo: smooth bands broken by fine texture.
std::uint8_t PhotoIndex(int x, int y, int seed)
{
    const unsigned texture = ((unsigned(x) * 2654435761u) ^ (unsigned(y + seed) * 40503u)) >> 30;
    return std::uint8_t((x / 5 + y / 7 + seed * 3 + int(texture)) & 255);
}

TMadeFrame Picture(int left, int top, int width, int height, int seed, int transparent = NO_TRANSPARENT_COLOR,
                   int disposal = DISPOSAL_UNSPECIFIED)
{
    TMadeFrame frame{left, top, width, height, transparent, disposal, {}};
    frame.Indexes.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t index = PhotoIndex(x + left, y + top, seed);
            // Transparent frames: a moving blob drawn, the rest left as it is.
            if (transparent != NO_TRANSPARENT_COLOR) {
                const int dx = x - width / 2 - seed % 7, dy = y - height / 2;
                if (dx * dx + dy * dy > width * height / 6)
                    index = GifByteType(transparent);
            }
            frame.Indexes[std::size_t(y) * std::size_t(width) + std::size_t(x)] = index;
        }
    return frame;
}

struct TInput {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
};

std::vector<TInput> MadeAnimations()
{
    std::vector<TInput> made;
    {
        // A still picture, then 379 small rectangles changed at moving places.
        std::vector<TMadeFrame> frames{Picture(0, 0, 480, 270, 0)};
        for (int i = 1; i < 380; ++i)
            frames.push_back(Picture((i * 37) % (480 - 40), (i * 23) % (270 - 30), 40, 30, i));
        made.push_back({"made: 380 small rectangles", WriteWithGiflib(480, 270, frames)});
    }
    {
        std::vector<TMadeFrame> frames;
        for (int i = 0; i < 10; ++i)
            frames.push_back(Picture(0, 0, 1920, 1080, i));
        made.push_back({"made: 10 full-HD frames", WriteWithGiflib(1920, 1080, frames)});
    }
    {
        // Transparent frames over the first picture.
        std::vector<TMadeFrame> frames{Picture(0, 0, 1280, 720, 0)};
        for (int i = 1; i < 20; ++i)
            frames.push_back(Picture(0, 0, 1280, 720, i, 255));
        made.push_back({"made: 20 transparent 720p", WriteWithGiflib(1280, 720, frames)});
    }
    {
        // Rectangles that clear themselves or put back what lay under them.
        std::vector<TMadeFrame> frames{Picture(0, 0, 640, 480, 0)};
        for (int i = 1; i < 60; ++i)
            frames.push_back(Picture((i * 53) % 440, (i * 31) % 330, 200, 150, i, i % 2 ? 255 : NO_TRANSPARENT_COLOR,
                                     i % 2 ? DISPOSE_PREVIOUS : DISPOSE_BACKGROUND));
        made.push_back({"made: 60 disposing frames", WriteWithGiflib(640, 480, frames)});
    }
    {
        // Many tiny frames: the fixed cost of a frame.
        std::vector<TMadeFrame> frames;
        for (int i = 0; i < 2000; ++i)
            frames.push_back(Picture(i % 16, (i / 16) % 16, 2, 2, i));
        made.push_back({"made: 2000 frames of 2x2", WriteWithGiflib(16, 16, frames)});
    }
    return made;
}

std::vector<TInput> CorpusFiles()
{
    std::vector<std::string> paths;
    const std::filesystem::path root = std::filesystem::path(ANIMORA_CORPORA) / "gif" / "wuffs";
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error))
        if (entry.path().extension() == ".gif")
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    std::vector<TInput> inputs;
    for (const std::string& path : paths)
        inputs.push_back({std::filesystem::path(path).filename().string(), ReadFile(path)});
    return inputs;
}

// The least CPU time of one run of each of `jobs`, measured in turns over `rounds` rounds of
// enough runs to take about 10 ms.
std::vector<double> SecondsPerRun(int rounds, const std::vector<std::function<void()>>& jobs)
{
    std::vector<int> runs(jobs.size(), 1);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const double start = ProcessCpuSeconds();
        jobs[j]();
        const double once = std::max(ProcessCpuSeconds() - start, 1e-7);
        runs[j] = std::clamp(int(0.01 / once), 1, 1 << 16);
    }
    std::vector<double> best(jobs.size(), std::numeric_limits<double>::max());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            const double from = ProcessCpuSeconds();
            for (int i = 0; i < runs[j]; ++i)
                jobs[j]();
            best[j] = std::min(best[j], (ProcessCpuSeconds() - from) / runs[j]);
        }
    return best;
}

const char* Same(const std::vector<std::uint64_t>& ours, const std::vector<std::uint64_t>& theirs)
{
    return ours == theirs ? "yes" : "no";
}

} // namespace

int main(int argc, char** argv)
{
    InitializeGIFModule();
    if (argc == 3 && std::string(argv[1]) == "--write") {
        int number = 0;
        for (const TInput& made : MadeAnimations())
            std::ofstream(std::string(argv[2]) + "/made-" + std::to_string(++number) + ".gif", std::ios::binary)
                .write(reinterpret_cast<const char*>(made.Bytes.data()), std::streamsize(made.Bytes.size()));
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--ours") {
        const std::vector<std::uint8_t> bytes = ReadFile(argv[3]);
        std::uint64_t check = 0;
        for (int i = 0; i < std::atoi(argv[2]); ++i)
            check += ComposeOurs(bytes).Check;
        std::printf("%llu\n", static_cast<unsigned long long>(check));
        return 0;
    }
    int first = 1;
    int rounds = 7;
    if (argc > 1 && std::atoi(argv[1]) > 0) {
        rounds = std::atoi(argv[1]);
        first = 2;
    }
    std::vector<TInput> inputs;
    for (int i = first; i < argc; ++i)
        inputs.push_back({std::filesystem::path(argv[i]).filename().string(), ReadFile(argv[i])});
    if (inputs.empty()) {
        inputs = CorpusFiles();
        if (inputs.empty())
            std::printf("note: the corpus is missing (%s); only the made animations run\n", ANIMORA_CORPORA);
        for (TInput& made : MadeAnimations())
            inputs.push_back(std::move(made));
    }
#if !ANIMORA_WUFFS
    std::printf("note: wuffs' C release was not found when the benchmarks were configured (ANIMORA_WUFFS_REPO); "
                "its column is left out\n");
#endif
    std::printf("%-36s %8s %7s %11s %11s %11s %9s %9s %5s %5s\n", "file", "bytes", "frames", "ours", "wuffs", "giflib",
                "ours/wuf", "ours/gif", "=wuf", "=gif");
    double worstWuffs = std::numeric_limits<double>::max(), worstGiflib = worstWuffs;
    for (const TInput& input : inputs) {
        std::vector<std::uint64_t> ourHashes, wuffsHashes, giflibHashes;
        const int frames = ComposeOurs(input.Bytes, &ourHashes).Frames;
        GiflibCompose(input.Bytes, &giflibHashes);
        std::vector<std::function<void()>> jobs{[&] { ComposeOurs(input.Bytes); }, [&] { GiflibCompose(input.Bytes); }};
#if ANIMORA_WUFFS
        WuffsCompose(input.Bytes, &wuffsHashes);
        jobs.push_back([&] { WuffsCompose(input.Bytes); });
#endif
        const std::vector<double> seconds = SecondsPerRun(rounds, jobs);
        const double ours = seconds[0], giflib = seconds[1];
        const double wuffs = seconds.size() > 2 ? seconds[2] : 0;
        std::printf("%-36s %8zu %7d %9.2fus %9.2fus %9.2fus %9.2f %9.2f %5s %5s\n", input.Name.substr(0, 36).c_str(),
                    input.Bytes.size(), frames, ours * 1e6, wuffs * 1e6, giflib * 1e6, wuffs / ours, giflib / ours,
                    wuffs > 0 ? Same(ourHashes, wuffsHashes) : "-", Same(ourHashes, giflibHashes));
        if (wuffs > 0)
            worstWuffs = std::min(worstWuffs, wuffs / ours);
        worstGiflib = std::min(worstGiflib, giflib / ours);
    }
    std::printf("least ratio: ours/wuffs %.2f, ours/giflib %.2f (goal: at least 1 on every file)\n",
                worstWuffs == std::numeric_limits<double>::max() ? 0.0 : worstWuffs, worstGiflib);
    return 0;
}
