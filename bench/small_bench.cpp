// Small GIFs, where the fixed costs of a document and of each frame outweigh the pixels: every
// file is loaded from memory again and again in this one process, by our document
// (TGIFImage::LoadFromStream, with its teardown) and by giflib (DGifOpen from memory, DGifSlurp,
// DGifCloseFile) and, when the build found wuffs' C release, by wuffs' GIF decoder (every frame's
// indexes onto one screen of indexes). The least CPU time per load of several rounds is printed
// with the ratios giflib/ours and wuffs/ours (above 1: ours is faster); the goals are at least
// giflib's speed on every file and half of wuffs' on files under 5,000 pixels.
//
//     bench_small [ROUNDS] [FILE...]     (default: 7 rounds, the GIFs of the corpus under 400 KB)
#include "bytesstream.h"
#include "cputime.h"
#include "gif/document.h"
#include "gif/frame.h"
#include "peers.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Loads and tears down once; the number of frames (negative when the load failed).
int LoadOurs(const std::vector<std::uint8_t>& bytes)
{
    TGIFImage document;
    try {
        TBytesStream stream(bytes);
        document.LoadFromStream(stream);
        return document.Frames().ItemCount();
    } catch (const std::exception&) {
        return -1;
    }
}

// The least CPU time of one load over `rounds` rounds of enough loads to take about 20 ms.
template <typename F>
double SecondsPerLoad(int rounds, F&& load)
{
    int loads = 1;
    const double start = ProcessCpuSeconds();
    while (ProcessCpuSeconds() - start < 0.02 && loads < (1 << 20)) {
        load();
        ++loads;
    }
    double best = std::numeric_limits<double>::max();
    for (int round = 0; round < rounds; ++round) {
        const double from = ProcessCpuSeconds();
        for (int i = 0; i < loads; ++i)
            load();
        best = std::min(best, (ProcessCpuSeconds() - from) / loads);
    }
    return best;
}

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    const std::filesystem::path root = std::filesystem::path(ANIMORA_CORPORA) / "gif" / "wuffs";
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error))
        if (entry.path().extension() == ".gif" && entry.file_size() < 400 * 1024)
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    InitializeGIFModule();
    int first = 1;
    int rounds = 7;
    if (argc > 1 && std::atoi(argv[1]) > 0) {
        rounds = std::atoi(argv[1]);
        first = 2;
    }
    std::vector<std::string> files(argv + first, argv + argc);
    if (files.empty())
        files = CorpusFiles();
    if (files.empty()) {
        std::fprintf(stderr, "no GIF files (the corpus is missing: %s)\n", ANIMORA_CORPORA);
        return 1;
    }
#if !ANIMORA_WUFFS
    std::printf("note: wuffs' C release was not found when the benchmarks were configured (ANIMORA_WUFFS_REPO); "
                "its column is left out\n");
#endif
    std::printf("%-44s %9s %7s %11s %11s %11s %11s %8s %8s\n", "file", "size", "pixels", "frames", "ours", "giflib",
                "wuffs", "gif/ours", "wuf/ours");
    for (const std::string& path : files) {
        const std::vector<std::uint8_t> bytes = ReadFile(path);
        const int frames = LoadOurs(bytes);
        const int giflibFrames = GiflibLoad(bytes);
#if ANIMORA_WUFFS
        const int wuffsFrames = WuffsLoad(bytes);
#else
        const int wuffsFrames = -1;
#endif
        long long pixels = 0;
        {
            TGIFImage document;
            try {
                TBytesStream stream(bytes);
                document.LoadFromStream(stream);
                for (int i = 0; i < document.Frames().ItemCount(); ++i)
                    pixels += std::int64_t(document.Frames().FrameAt(i)->FrameWidth()) *
                              document.Frames().FrameAt(i)->FrameHeight();
            } catch (const std::exception&) {
            }
        }
        const double ours = SecondsPerLoad(rounds, [&] { LoadOurs(bytes); });
        const double giflib = SecondsPerLoad(rounds, [&] { GiflibLoad(bytes); });
#if ANIMORA_WUFFS
        const double wuffs = SecondsPerLoad(rounds, [&] { WuffsLoad(bytes); });
#else
        const double wuffs = 0;
#endif
        const std::string name = std::filesystem::path(path).filename().string();
        std::printf("%-44s %9zu %7lld %3d/%d/%-3d %9.2fus %9.2fus %9.2fus %8.2f %8.2f\n", name.c_str(), bytes.size(),
                    pixels, frames, giflibFrames, wuffsFrames, ours * 1e6, giflib * 1e6, wuffs * 1e6, giflib / ours,
                    wuffs / ours);
    }
    std::printf("frames: ours/giflib/wuffs (-1: the load failed, as giflib's does on damaged files that ours reads "
                "past)\n");
    return 0;
}
