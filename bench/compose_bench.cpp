// Composing every frame of an animation into straight-alpha RGBA pictures: our composer
// (TGIFComposer), the synchronous painter that gifrender used before it (delays not waited for,
// a 32-bit screen), and Pillow's ImageSequence with each frame converted to RGBA (and, for
// reference, only loaded). Each figure is the least CPU time of several runs of load + compose
// from bytes in memory; Pillow measures itself with time.process_time() inside one Python
// process, so the interpreter's start is not counted.
//
//     bench_compose [RUNS] [FILE...]     (default: 7 runs, the corpus' 380-frame animation)
#include "cputime.h"

#include "gif/compose.h"
#include "gif/document.h"
#include "gif/playback.h"

#include "platform/bitmap.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace animora;

namespace {

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Load(TGIFImage& document, const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    document.LoadFromStream(stream);
}

// A sum of a few screen bytes per frame, so that no work can be left out.
struct TRun {
    double Seconds = 0;
    int Frames = 0;
    std::uint64_t Check = 0;
};

TRun ComposeOnce(const std::vector<std::uint8_t>& bytes)
{
    TRun run;
    const double start = ProcessCpuSeconds();
    TGIFImage document;
    Load(document, bytes);
    TGIFComposer composer(document);
    while (composer.Next()) {
        ++run.Frames;
        if (const std::uint8_t* pixels = composer.Pixels())
            run.Check += pixels[std::size_t(run.Frames) % (std::size_t(composer.ScreenWidth()) * 4)];
    }
    run.Seconds = ProcessCpuSeconds() - start;
    return run;
}

TRun PaintOnce(const std::vector<std::uint8_t>& bytes)
{
    TRun run;
    const double start = ProcessCpuSeconds();
    TGIFImage document;
    Load(document, bytes);
    TBitmap screen(document.Width(), document.Height(), TPixelFormat::pf32bit);
    screen.SetAlphaFormat(TAlphaFormat::afDefined);
    std::vector<std::uint32_t> row(std::size_t(document.Width()) + 1);
    document.OnFrameShown = [&](TObject*) {
        ++run.Frames;
        screen.ReadRowArgb(0, row.data());
        run.Check += row[0] & 0xFF;
    };
    TGIFPainter* painter = nullptr;
    document.StartPainter(&painter, &screen.Canvas(),
                          DrawFlagBit(TDrawFlag::HonourTransparency) | DrawFlagBit(TDrawFlag::PlayAnimation),
                          TRect{0, 0, document.Width(), document.Height()});
    run.Seconds = ProcessCpuSeconds() - start;
    return run;
}

template <typename F>
TRun Best(int runs, F&& once)
{
    TRun best;
    best.Seconds = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        const TRun run = once();
        if (run.Seconds < best.Seconds)
            best = run;
    }
    return best;
}

// Pillow's least CPU time over `runs` runs; `convert` asks for RGBA pictures, otherwise each
// frame is only loaded. Negative when Pillow cannot be run.
double PillowSeconds(const std::string& path, int runs, bool convert)
{
    const std::string script = "import sys, time\n"
                               "from PIL import Image, ImageSequence\n"
                               "best = 1e9\n"
                               "for _ in range(" +
                               std::to_string(runs) +
                               "):\n"
                               "    t = time.process_time()\n"
                               "    im = Image.open(sys.argv[1])\n"
                               "    for frame in ImageSequence.Iterator(im):\n" +
                               (convert ? "        frame.convert('RGBA')\n" : "        frame.load()\n") +
                               "    best = min(best, time.process_time() - t)\n"
                               "print(best)\n";
    const std::string scriptPath = "/tmp/bench_compose_pillow.py";
    std::ofstream(scriptPath) << script;
    // The system's interpreter, where the distribution's Pillow is installed.
    const std::string command = "/usr/bin/python3 " + scriptPath + " '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    return got && status == 0 ? std::atof(line) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 7;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i == 1 && !arg.empty() && std::all_of(arg.begin(), arg.end(), ::isdigit))
            runs = std::max(1, std::atoi(argv[i]));
        else
            files.push_back(arg);
    }
    if (files.empty())
        files.push_back(std::string(ANIMORA_CORPORA) + "/gif/wuffs/real/gifplayer-muybridge.gif");
    DelayUnitMilliseconds = 0;

    std::printf("%-28s %7s %10s %10s %10s %10s %8s %8s\n", "file", "frames", "composer", "painter", "pil-rgba",
                "pil-load", "pil/ours", "pnt/ours");
    for (const std::string& path : files) {
        const std::vector<std::uint8_t> bytes = ReadBytes(path);
        if (bytes.empty()) {
            std::cerr << "bench_compose: cannot read " << path << "\n";
            return 2;
        }
        const TRun ours = Best(runs, [&] { return ComposeOnce(bytes); });
        const TRun painter = Best(std::max(1, runs / 2), [&] { return PaintOnce(bytes); });
        const double pillow = PillowSeconds(path, runs, true);
        const double pillowLoad = PillowSeconds(path, runs, false);
        const std::string name = path.substr(path.find_last_of('/') + 1);
        std::printf("%-28s %7d %9.1fms %9.1fms %9.1fms %9.1fms %8.2f %8.2f\n", name.c_str(), ours.Frames,
                    ours.Seconds * 1e3, painter.Seconds * 1e3, pillow * 1e3, pillowLoad * 1e3,
                    pillow > 0 ? pillow / ours.Seconds : 0.0, painter.Seconds / ours.Seconds);
        if (painter.Frames != ours.Frames)
            std::printf("  the painter showed %d frames\n", painter.Frames);
    }
    return 0;
}
