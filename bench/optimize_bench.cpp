// The animation optimiser against gifsicle and ImageMagick, in one run, on the same inputs:
// animations of 30 whole frames of 640 x 480 made by bench/animations.h (a small object moving
// over a still, detailed background; the same with only three pictures that repeat; the moving
// object with a full 256-colour table). Each input is optimised by
//   gifoptimize IN OUT                      (load, all optimisation steps, save)
//   gifsicle -O2 IN -o OUT
//   convert IN -layers Optimize OUT
// and the output sizes, the wall-clock times (best of several runs) and their ratios to ours
// are printed. A peer that is not installed is skipped with a message.
//
// Usage: bench_optimize [runs] [work folder]   (defaults: 5, build/bench-optimize)
#include "animations.h"

#include "platform/streams.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The best wall-clock time of `runs` runs of the command, in seconds; negative when it fails.
double BestSeconds(const std::string& command, int runs)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            return -1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (best < 0 || seconds < best)
            best = seconds;
    }
    return best;
}

struct Peer {
    std::string Name;
    std::string Program;
    std::string (*Command)(const std::string& program, const std::string& in, const std::string& out);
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
        {"gifsicle -O2", "gifsicle",
         [](const std::string& p, const std::string& in, const std::string& out) {
             return p + " -O2 " + Quote(in) + " -o " + Quote(out);
         }},
        {"convert -layers Optimize", "convert",
         [](const std::string& p, const std::string& in, const std::string& out) {
             return p + " " + Quote(in) + " -layers Optimize " + Quote(out);
         }},
    };

    struct Input {
        std::string Name;
        std::unique_ptr<TGIFImage> Document;
    };
    std::vector<Input> inputs;
    inputs.push_back({"moving", animations::MovingObject()});
    inputs.push_back({"repeating", animations::RepeatingPictures()});
    inputs.push_back({"moving-256", animations::MovingObject(640, 480, 30, 256)});

    std::printf("%d runs each, best time; ratios are the peer's figure divided by ours (above 1: ours is smaller or "
                "faster)\n\n",
                runs);
    std::printf("%-11s %-26s %10s %11s %9s %11s %10s\n", "input", "optimiser", "bytes", "size ratio", "seconds",
                "time ratio", "frames in");
    for (Input& input : inputs) {
        const std::string in = (work / (input.Name + ".gif")).string();
        {
            const std::vector<std::uint8_t> bytes = animations::Encode(*input.Document);
            std::ofstream(in, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            std::printf("%-11s %-26s %10zu %11s %9s %11s %10d\n", input.Name.c_str(), "(input)", bytes.size(), "", "",
                        "", input.Document->Frames().ItemCount());
        }
        double ourSeconds = -1;
        std::uintmax_t ourBytes = 0;
        for (const Peer& peer : peers) {
            const bool ours = &peer == &peers.front();
            if (!ours && !Installed(peer.Program)) {
                std::printf("%-11s %-26s skipped: %s is not installed\n", input.Name.c_str(), peer.Name.c_str(),
                            peer.Program.c_str());
                continue;
            }
            const std::string out =
                (work / (input.Name + "-" + peer.Name.substr(0, peer.Name.find(' ')) + ".gif")).string();
            const double seconds = BestSeconds(peer.Command(peer.Program, in, out), runs);
            if (seconds < 0) {
                std::printf("%-11s %-26s failed\n", input.Name.c_str(), peer.Name.c_str());
                continue;
            }
            const std::uintmax_t bytes = fs::file_size(out);
            if (ours) {
                ourSeconds = seconds;
                ourBytes = bytes;
                std::printf("%-11s %-26s %10ju %11s %9.3f %11s\n", input.Name.c_str(), peer.Name.c_str(), bytes, "",
                            seconds, "");
            } else if (ourSeconds > 0 && ourBytes > 0) {
                std::printf("%-11s %-26s %10ju %11.2f %9.3f %11.2f\n", input.Name.c_str(), peer.Name.c_str(), bytes,
                            double(bytes) / double(ourBytes), seconds, seconds / ourSeconds);
            } else {
                std::printf("%-11s %-26s %10ju %11s %9.3f %11s\n", input.Name.c_str(), peer.Name.c_str(), bytes, "-",
                            seconds, "-");
            }
        }
    }
    return 0;
}
