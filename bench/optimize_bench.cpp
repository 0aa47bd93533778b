// The animation optimiser against gifsicle and ImageMagick, in one run, on the same inputs:
// animations of 30 whole frames of 640 x 480 made by bench/animations.h (a small object moving
// over a still, detailed background; the same with only three pictures that repeat; a pan, where
// every pixel changes), each with a table of 248 colours and with a full one of 256; the moving
// object as gifsicle -O3 already optimised it; and the animations of the corpora (when
// ../shared/corpora is there). Each input is optimised by
//   gifoptimize IN OUT                      (load, all optimisation steps, save)
//   gifsicle -O3 IN -o OUT                  (the peer the goals are measured against)
//   gifsicle -O2 IN -o OUT
//   convert IN -layers Optimize OUT
// and the output sizes, the wall-clock and CPU times (best of several runs; CPU is the child's
// user + system time, which a busy machine disturbs less) and their ratios to ours are printed.
// The last table holds the goals against gifsicle -O3 for every input: our bytes at most its
// bytes, our time at most half its time. A peer that is not installed is skipped with a message.
//
// Usage: bench_optimize [runs] [work folder]   (defaults: 5, build/bench-optimize)
#include "animations.h"

#include "platform/streams.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace animora;

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool Installed(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double Wall = -1;
    double Cpu = -1;
};

// The best wall-clock and CPU times of `runs` runs of the command; none when it fails.
std::optional<Timing> BestTimes(const std::string& command, int runs)
{
    Timing best;
    for (int i = 0; i < runs; ++i) {
        const double cpuBefore = ChildrenCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            return std::nullopt;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The shell's own time is in it too, the same for every optimiser.
        const double cpu = ChildrenCpuSeconds() - cpuBefore;
        if (best.Wall < 0 || wall < best.Wall)
            best.Wall = wall;
        if (best.Cpu < 0 || cpu < best.Cpu)
            best.Cpu = cpu;
    }
    return best;
}

struct Peer {
    std::string Name;
    std::string Program;
    std::string (*Command)(const std::string& program, const std::string& in, const std::string& out);
};

struct Input {
    std::string Name;
    std::string Path;
    std::size_t Bytes = 0;
};

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Result {
    std::uintmax_t Bytes = 0;
    Timing Times;
};

struct Goal {
    std::string Input;
    Result Ours, Peer;
};

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::path("build/bench-optimize");
    fs::create_directories(work);

    const std::vector<Peer> peers = {
        {"gifoptimize", std::string(ANIMORA_TOOLS_DIR) + "/gifoptimize",
         [](const std::string& p, const std::string& in, const std::string& out) {
             return Quote(p) + " " + Quote(in) + " " + Quote(out);
         }},
        {"gifsicle -O3", "gifsicle",
         [](const std::string& p, const std::string& in, const std::string& out) {
             return p + " -O3 " + Quote(in) + " -o " + Quote(out);
         }},
        {"gifsicle -O2", "gifsicle",
         [](const std::string& p, const std::string& in, const std::string& out) {
             return p + " -O2 " + Quote(in) + " -o " + Quote(out);
         }},
        {"convert -layers Optimize", "convert",
         [](const std::string& p, const std::string& in, const std::string& out) {
             return p + " " + Quote(in) + " -layers Optimize " + Quote(out);
         }},
    };
    const bool haveGifsicle = Installed("gifsicle");

    std::vector<Input> inputs;
    auto made = [&](const std::string& name, std::unique_ptr<TGIFImage> document) {
        const std::string path = (work / (name + ".gif")).string();
        const std::vector<std::uint8_t> bytes = animations::Encode(*document);
        WriteBytes(path, bytes);
        inputs.push_back({name, path, bytes.size()});
    };
    made("moving", animations::MovingObject());
    made("moving-256", animations::MovingObject(640, 480, 30, 256));
    made("repeating", animations::RepeatingPictures());
    made("repeating-256", animations::RepeatingPictures(640, 480, 30, 256));
    made("pan", animations::Pan());
    made("pan-256", animations::Pan(640, 480, 30, 256));
    if (haveGifsicle) {
        // Already optimised: what gifsicle -O3 makes of the moving object.
        const std::string path = (work / "moving-O3.gif").string();
        if (std::system(("gifsicle -O3 " + Quote((work / "moving-256.gif").string()) + " -o " + Quote(path)).c_str()) ==
            0)
            inputs.push_back({"moving-O3", path, std::size_t(fs::file_size(path))});
    } else {
        std::printf("moving-O3 skipped: gifsicle is not installed\n");
    }
    for (const char* corpus :
         {"gif/wuffs/real/gifplayer-muybridge.gif", "gif/wuffs/real/muybridge.gif", "gif/nsgif-fuzz/data/waves.gif"}) {
        const fs::path path = fs::path("../shared/corpora") / corpus;
        if (fs::exists(path))
            inputs.push_back({path.stem().string(), path.string(), std::size_t(fs::file_size(path))});
        else
            std::printf("%s skipped: not found (run from the worktree, beside ../shared/corpora)\n",
                        path.string().c_str());
    }

    std::printf("%d runs each, best times; ratios are the peer's figure divided by ours (above 1: ours is smaller or "
                "faster)\n\n",
                runs);
    std::printf("%-20s %-26s %10s %7s %8s %7s %8s %7s\n", "input", "optimiser", "bytes", "ratio", "wall s", "ratio",
                "CPU s", "ratio");
    std::vector<Goal> goals;
    for (const Input& input : inputs) {
        std::printf("%-20s %-26s %10zu\n", input.Name.c_str(), "(input)", input.Bytes);
        std::optional<Result> ours;
        for (const Peer& peer : peers) {
            const bool isOurs = &peer == &peers.front();
            if (!isOurs && !Installed(peer.Program)) {
                std::printf("%-20s %-26s skipped: %s is not installed\n", input.Name.c_str(), peer.Name.c_str(),
                            peer.Program.c_str());
                continue;
            }
            std::string tag = peer.Name;
            for (char& c : tag)
                if (c == ' ')
                    c = '_';
            const std::string out = (work / (input.Name + "-" + tag + ".gif")).string();
            const std::optional<Timing> times = BestTimes(peer.Command(peer.Program, input.Path, out), runs);
            if (!times) {
                std::printf("%-20s %-26s failed\n", input.Name.c_str(), peer.Name.c_str());
                continue;
            }
            const Result result{fs::file_size(out), *times};
            if (isOurs) {
                ours = result;
                std::printf("%-20s %-26s %10ju %7s %8.3f %7s %8.3f\n", input.Name.c_str(), peer.Name.c_str(),
                            result.Bytes, "", times->Wall, "", times->Cpu);
                continue;
            }
            if (!ours) {
                std::printf("%-20s %-26s %10ju %7s %8.3f %7s %8.3f\n", input.Name.c_str(), peer.Name.c_str(),
                            result.Bytes, "-", times->Wall, "-", times->Cpu);
                continue;
            }
            std::printf("%-20s %-26s %10ju %7.3f %8.3f %7.2f %8.3f %7.2f\n", input.Name.c_str(), peer.Name.c_str(),
                        result.Bytes, double(result.Bytes) / double(ours->Bytes), times->Wall,
                        times->Wall / ours->Times.Wall, times->Cpu,
                        ours->Times.Cpu > 0 ? times->Cpu / ours->Times.Cpu : 0);
            if (peer.Name == "gifsicle -O3")
                goals.push_back({input.Name, *ours, result});
        }
    }

    if (goals.empty())
        return 0;
    std::printf("\nGoals against gifsicle -O3: bytes at most its bytes, time at most 0.5 x its time\n\n");
    std::printf("%-20s %12s %6s %12s %6s %12s %6s\n", "input", "bytes ours/O3", "met", "wall ours/O3", "met",
                "CPU ours/O3", "met");
    for (const Goal& g : goals) {
        const double bytes = double(g.Ours.Bytes) / double(g.Peer.Bytes);
        const double wall = g.Ours.Times.Wall / g.Peer.Times.Wall;
        const double cpu = g.Peer.Times.Cpu > 0 ? g.Ours.Times.Cpu / g.Peer.Times.Cpu : 0;
        std::printf("%-20s %12.4f %6s %12.2f %6s %12.2f %6s\n", g.Input.c_str(), bytes, bytes <= 1 ? "yes" : "NO", wall,
                    wall <= 0.5 ? "yes" : "NO", cpu, cpu <= 0.5 ? "yes" : "NO");
    }
    return 0;
}
