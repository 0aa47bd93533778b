// What hostile GIFs cost in every program that reads GIFs: gifinspect, gifrender, gifoptimize and
// animora with the GIF as its input picture. The inputs are made here with the tests' builders
// (tests/support/hostilegifs.h): huge declared screens and frames without data, many tiny
// frames, maximal LZW expansion, and a large legitimate animation. Every run is a child process
// of its own, so the peak resident memory (wait4) is that run's alone; a run is stopped after
// the time limit. The goal for an input under 100 KB is at most 2 s and 1 GiB in every tool,
// with exit status 0 or 1 (never a crash); the bench prints each violation and their number.
// Last come the growth figures: 1 x 1 frames, 10,000 to 100,000 of them, per tool.
//
//     bench_hostile [--tools DIR] [--animora PROGRAM] [--work DIR] [--quick]
//
// --tools and --animora name another build's programs (say, of an older main) to compare.
#include "support/gifbuilder.h"
#include "support/hostilegifs.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace animora;

namespace {

namespace fs = std::filesystem;
using testsupport::GifBuilder;
using testsupport::HostileGif;

constexpr double LimitSeconds = 2.0;
constexpr double LimitMiB = 1024.0;
constexpr double StopAfterSeconds = 30.0;
constexpr std::size_t SmallInput = 100 * 1024;

struct TResult {
    double Wall = 0;
    double Cpu = 0;
    double PeakMiB = 0;
    int Status = 0; // exit status, or 128 + signal
    bool Stopped = false;
};

TResult RunChild(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // What is buffered would otherwise be written a second time by the child.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Output and messages go nowhere: only the costs count here.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    TResult result;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > StopAfterSeconds && !result.Stopped) {
            kill(child, SIGKILL);
            result.Stopped = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.Cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.PeakMiB = double(usage.ru_maxrss) / 1024.0;
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<std::uint8_t> Descriptor(std::uint16_t width, std::uint16_t height)
{
    return {0x2C,
            0,
            0,
            0,
            0,
            std::uint8_t(width),
            std::uint8_t(width >> 8),
            std::uint8_t(height),
            std::uint8_t(height >> 8),
            0};
}

// Frames of width x height without data on a screen of another size.
HostileGif FramesOnScreen(int frames, std::uint16_t screenWidth, std::uint16_t screenHeight, std::uint16_t width,
                          std::uint16_t height)
{
    GifBuilder gif;
    gif.Header(screenWidth, screenHeight, {{0, 0, 0}, {255, 255, 255}});
    for (int i = 0; i < frames; ++i)
        gif.GraphicControl(0, 1, i % 2 == 0 ? 3 : 2).Raw(Descriptor(width, height)).Raw({0x02, 0x00});
    gif.Trailer();
    return {std::to_string(frames) + " frames of " + std::to_string(width) + "x" + std::to_string(height) + " on " +
                std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + ", no data",
            gif.Bytes(), std::int64_t(frames) * width * height, frames};
}

HostileGif ScreenOnly(std::uint16_t width, std::uint16_t height, bool oneFrame)
{
    GifBuilder gif;
    gif.Header(width, height, {{0, 0, 0}, {255, 255, 255}});
    if (oneFrame)
        gif.Frame(0, 0, 1, 1, {1});
    gif.Trailer();
    return {"screen " + std::to_string(width) + "x" + std::to_string(height) + (oneFrame ? ", one 1x1 frame" : ""),
            gif.Bytes(), 0, oneFrame ? 1 : 0};
}

// Tiny frames, each with a graphic control extension (delay 1, disposal 2) when asked.
HostileGif TinyFrames(int frames, bool control)
{
    if (!control)
        return testsupport::TinyFrames(frames);
    GifBuilder gif;
    gif.Header(1, 1, {{0, 0, 0}, {255, 255, 255}});
    const std::vector<std::uint8_t> data = GifBuilder::LzwData({1}, 2);
    for (int i = 0; i < frames; ++i)
        gif.GraphicControl(1, -1, 2).Raw(Descriptor(1, 1)).Raw(data);
    gif.Trailer();
    return {std::to_string(frames) + " frames of 1x1 with control", gif.Bytes(), frames, frames};
}

std::vector<HostileGif> Inputs(bool quick)
{
    using namespace testsupport;
    std::vector<HostileGif> inputs = {
        ScreenOnly(65535, 65535, false),
        ScreenOnly(16384, 16384, true),
        ScreenOnly(8192, 8192, true),
        TransparentFramesWithoutData(15, 16384, 16384),
        TransparentFramesWithoutData(3, 65535, 65535),
        TransparentFramesWithoutData(15, 8192, 8192),
        FramesOnScreen(15, 100, 100, 16384, 16384),
        FramesOnScreen(2000, 256, 256, 16384, 16384),
        MaxExpansionFrame(16384, 16384, 300000),
        MaxExpansionFrame(16384, 16384, 300000, true),
        MaxExpansionFrame(4000, 4000, 16'000'000),
        testsupport::TinyFrames(2000),
        testsupport::TinyFrames(6500),
        TinyFrames(40000, true),
        testsupport::TinyFrames(100000),
    };
    if (!quick)
        inputs.push_back(CompleteFrames(1000, 1920, 1080));
    return inputs;
}

struct TTool {
    std::string Name;
    // The command for one input file; `out` is a scratch path (a folder for gifrender).
    std::vector<std::string> (*Command)(const std::string& program, const std::string& file, const std::string& out);
    std::string Program;
};

std::vector<std::string> Inspect(const std::string& program, const std::string& file, const std::string&)
{
    return {program, file};
}
std::vector<std::string> Render(const std::string& program, const std::string& file, const std::string& out)
{
    return {program, file, out};
}
std::vector<std::string> Optimize(const std::string& program, const std::string& file, const std::string& out)
{
    return {program, file, out};
}
std::vector<std::string> Animora(const std::string& program, const std::string& file, const std::string& out)
{
    return {program, "--output", out, file};
}

std::string SizeText(std::uintmax_t bytes)
{
    char text[32];
    if (bytes < 10 * 1024)
        std::snprintf(text, sizeof text, "%ju B", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024);
    return text;
}

TResult RunTool(const TTool& tool, const std::string& file, const fs::path& work)
{
    const fs::path out = work / (tool.Name + ".out");
    fs::remove_all(out);
    if (tool.Name == "gifrender")
        fs::create_directories(out);
    const std::string target = tool.Name == "gifrender" ? out.string() : (out.string() + ".gif");
    TResult result = RunChild(tool.Command(tool.Program, file, target));
    fs::remove_all(out);
    fs::remove(out.string() + ".gif");
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    std::string tools = ANIMORA_TOOLS_DIR;
    std::string animora = ANIMORA_PROGRAM;
    fs::path work = fs::temp_directory_path() / "bench-hostile";
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tools" && i + 1 < argc)
            tools = argv[++i];
        else if (arg == "--animora" && i + 1 < argc)
            animora = argv[++i];
        else if (arg == "--work" && i + 1 < argc)
            work = argv[++i];
        else if (arg == "--quick")
            quick = true;
        else {
            std::fprintf(stderr, "usage: bench_hostile [--tools DIR] [--animora PROGRAM] [--work DIR] [--quick]\n");
            return 2;
        }
    }
    fs::create_directories(work);
    const std::vector<TTool> programs = {{"gifinspect", Inspect, tools + "/gifinspect"},
                                         {"gifrender", Render, tools + "/gifrender"},
                                         {"gifoptimize", Optimize, tools + "/gifoptimize"},
                                         {"animora", Animora, animora}};

    std::printf("%-44s %9s", "input", "bytes");
    for (const TTool& tool : programs)
        std::printf(" | %-22s", tool.Name.c_str());
    std::printf("\n%-44s %9s", "", "");
    for (std::size_t i = 0; i < programs.size(); ++i)
        std::printf(" | %6s %6s %5s %2s", "wall s", "cpu s", "MiB", "rc");
    std::printf("\n");
    int violations = 0;
    std::vector<std::string> broken;
    for (const HostileGif& gif : Inputs(quick)) {
        const fs::path file = work / "input.gif";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(gif.Bytes.data()), std::streamsize(gif.Bytes.size()));
        const bool small = gif.Bytes.size() < SmallInput;
        std::printf("%-44s %9s", gif.Name.c_str(), SizeText(gif.Bytes.size()).c_str());
        for (const TTool& tool : programs) {
            const TResult r = RunTool(tool, file.string(), work);
            const bool bad = r.Stopped || (r.Status != 0 && r.Status != 1) ||
                             (small && (r.Wall > LimitSeconds || r.PeakMiB > LimitMiB));
            std::printf(" | %6.2f %6.2f %5.0f %2d%s", r.Wall, r.Cpu, r.PeakMiB, r.Status, bad ? "!" : " ");
            if (bad) {
                ++violations;
                broken.push_back(tool.Name + " on " + gif.Name);
            }
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    std::printf("\n%d violations (over %.0f s or %.0f MiB for an input under 100 KB, a stop after %.0f s, or an "
                "exit status other than 0 and 1)\n",
                violations, LimitSeconds, LimitMiB, StopAfterSeconds);
    for (const std::string& b : broken)
        std::printf("  %s\n", b.c_str());

    std::printf("\ngrowth with the frame count (1x1 frames), wall seconds\n%-10s", "frames");
    for (const TTool& tool : programs)
        std::printf(" %12s", tool.Name.c_str());
    std::printf("\n");
    for (const int frames : {10000, 30000, 100000}) {
        const HostileGif gif = testsupport::TinyFrames(frames);
        const fs::path file = work / "input.gif";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(gif.Bytes.data()), std::streamsize(gif.Bytes.size()));
        std::printf("%-10d", frames);
        for (const TTool& tool : programs)
            std::printf(" %12.2f", RunTool(tool, file.string(), work).Wall);
        std::printf("\n");
        std::fflush(stdout);
    }
    fs::remove_all(work);
    return violations == 0 ? 0 : 1;
}
