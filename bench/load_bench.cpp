// Loading GIFs whose declared sizes are out of proportion to their data, with our document and
// with giflib's DGifSlurp, side by side.
//
// Every load runs in a fresh process (this program started again with --load), so the peak
// resident memory the kernel reports for it (wait4) is that load's alone: the input file, the
// decoded document and nothing the parent built. The child prints its load and teardown times.
//
//   bench_load                  the built-in table of inputs
//   bench_load FILE...          the given files instead
//   bench_load --keep DIR       also leaves the built-in inputs in DIR
#include "gif/document.h"
#include "gif/frame.h"
#include "platform/streams.h"

#include "support/hostilegifs.h"

#include <gif_lib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace animora;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::vector<std::uint8_t> ReadFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Child side: load with one peer, print "load teardown frames".
int LoadOurs(const std::vector<std::uint8_t>& bytes)
{
    // Runs before the clock starts, so module setup is not part of the load time, though the
    // child's CPU time and peak memory do include it.
    InitializeGIFModule();
    auto start = Clock::now();
    // Declared outside the try block, so that after a throw the frames already kept can still be
    // counted and the teardown can still be timed.
    auto document = std::make_unique<TGIFImage>();
    int frames = -1;
    try {
        TMemoryStream stream(bytes);
        document->LoadFromStream(stream);
        frames = document->Frames().ItemCount();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ours: %s\n", e.what());
        // Keeps a failure apart from an empty success: a failed load with no frames gives -1, one
        // with 3 frames kept gives -4, and 0 or more means success.
        frames = -1 - document->Frames().ItemCount();
    }
    const double load = Seconds(start);
    start = Clock::now();
    document.reset();
    // Run parses this line with sscanf, so stdout must carry these three numbers and nothing
    // before them; error text goes to stderr.
    std::printf("%.4f %.4f %d\n", load, Seconds(start), frames);
    return 0;
}

// Borrows the bytes: the vector must outlive the giflib handle that holds this reader as its
// UserData.
struct MemoryReader {
    const std::vector<std::uint8_t>* Bytes;
    std::size_t At = 0;
};

// Copies at most what is left and returns that count: with 10 bytes left, a request for 255 yields
// 10, and the next one 0. At never passes the end, so the unsigned subtraction cannot wrap.
int ReadFromMemory(GifFileType* gif, GifByteType* into, int count)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(std::size_t(count), reader->Bytes->size() - reader->At);
    std::memcpy(into, reader->Bytes->data() + reader->At, n);
    reader->At += n;
    return int(n);
}

// Times the same two phases as LoadOurs and prints the same line. Opening counts as loading, since
// DGifOpen already reads from the memory buffer.
int LoadGiflib(const std::vector<std::uint8_t>& bytes)
{
    MemoryReader reader{&bytes};
    auto start = Clock::now();
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (gif == nullptr) {
        // Still three numbers, so Run reads this as a failed load with no frames.
        std::printf("0 0 -1\n");
        return 0;
    }
    int frames = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1 - gif->ImageCount;
    const double load = Seconds(start);
    start = Clock::now();
    DGifCloseFile(gif, &error);
    std::printf("%.4f %.4f %d\n", load, Seconds(start), frames);
    return 0;
}

// Load, Teardown and Frames come from the child's printed line, PeakMiB and Cpu from the kernel's
// accounting, which also covers reading the file.
struct Measure {
    double Load = 0;
    double Teardown = 0;
    int Frames = 0;
    double PeakMiB = 0;
    double Cpu = 0; // user + system time of the whole child
};

// Starts this program again with its stdout on a pipe, collects the text until end of file, then
// reaps the child for its resource usage.
Measure Run(const std::string& self, const std::string& peer, const std::string& file)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(self.c_str(), self.c_str(), "--load", peer.c_str(), file.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. Unlike exit, it does not flush the stdio buffer copied by
        // fork, which would send the parent's pending table text down the pipe.
        _exit(127);
    }
    // The parent must give up its write end, or read would never report end of file and the loop
    // below would hang.
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Measure m;
    // Marks a child that ended without printing a full line, for instance because it was killed.
    if (std::sscanf(text.c_str(), "%lf %lf %d", &m.Load, &m.Teardown, &m.Frames) != 3)
        m.Frames = -999;
    // Linux reports ru_maxrss in KiB, so 1048576 becomes 1024 MiB.
    m.PeakMiB = double(usage.ru_maxrss) / 1024.0;
    m.Cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return m;
}

// Changes unit only at ten of the next one: 10239 stays "10239 B", 10240 becomes "10.0 KB".
std::string Size(std::uintmax_t bytes)
{
    char text[32];
    if (bytes < 10 * 1024)
        std::snprintf(text, sizeof text, "%ju B", bytes);
    else if (bytes < 10 * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1048576);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--load") == 0) {
        const std::vector<std::uint8_t> bytes = ReadFile(argv[3]);
        return std::strcmp(argv[2], "giflib") == 0 ? LoadGiflib(bytes) : LoadOurs(bytes);
    }
    // Resolved through /proc, so restarting works whatever argv[0] or the current directory is.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();

    std::vector<std::pair<std::string, std::string>> inputs; // name, file
    std::filesystem::path folder;
    bool keep = false;
    int first = 1;
    // With nothing after DIR, first equals argc and the built-in table is written there; files
    // named after DIR are measured instead.
    if (argc >= 3 && std::strcmp(argv[1], "--keep") == 0) {
        folder = argv[2];
        keep = true;
        first = 3;
    }
    if (first < argc) {
        for (int i = first; i < argc; ++i)
            inputs.emplace_back(argv[i], argv[i]);
    } else {
        if (folder.empty()) {
            // A writable array, because mkdtemp replaces the X characters in place.
            char pattern[] = "/tmp/bench_load.XXXXXX";
            if (mkdtemp(pattern) == nullptr)
                return 2;
            folder = pattern;
        }
        std::filesystem::create_directories(folder);
        using namespace testsupport;
        // The generated GIFs live only in this block; by the time the measurements start, just
        // names and paths remain in the parent.
        const std::vector<HostileGif> table = {
            TransparentFramesWithoutData(4, 16384, 16384),  TransparentFramesWithoutData(16, 16384, 16384),
            TransparentFramesWithoutData(16, 65535, 65535), TinyFrames(80000),
            MaxExpansionFrame(16384, 16384, 1000),          MaxExpansionFrame(16384, 16384, 1000, true),
            MaxExpansionFrame(16384, 16384, 160'000'000),   CompleteFrames(1000, 1920, 1080),
        };
        int n = 0;
        for (const HostileGif& gif : table) {
            const std::string file = (folder / ("input-" + std::to_string(n++) + ".gif")).string();
            // The temporary stream closes at the end of the statement, so the file is complete
            // before a child opens it.
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(gif.Bytes.data()), std::streamsize(gif.Bytes.size()));
            inputs.emplace_back(gif.Name, file);
        }
    }

    std::printf("%-62s %9s | %-43s | %-43s | %s\n", "input", "size", "ours: load, teardown, cpu, peak, frames",
                "giflib: load, teardown, cpu, peak, frames", "cpu time and memory, giflib/ours");
    for (const auto& [name, file] : inputs) {
        const Measure ours = Run(self, "ours", file);
        const Measure peer = Run(self, "giflib", file);
        auto column = [](const Measure& m) {
            char text[96];
            std::snprintf(text, sizeof text, "%7.3f s %7.3f s %7.3f s %8.1f MiB %6d", m.Load, m.Teardown, m.Cpu,
                          m.PeakMiB, m.Frames);
            return std::string(text);
        };
        // Ratios are giflib over ours, so above 1 means ours used less: 1.5 s against 0.5 s prints
        // 3.00. A zero divisor prints 0.00.
        const double oursTime = ours.Cpu, peerTime = peer.Cpu;
        std::printf("%-62s %9s | %s | %s | %6.2f %6.2f\n", name.c_str(), Size(std::filesystem::file_size(file)).c_str(),
                    column(ours).c_str(), column(peer).c_str(), oursTime > 0 ? peerTime / oursTime : 0.0,
                    ours.PeakMiB > 0 ? peer.PeakMiB / ours.PeakMiB : 0.0);
        // Shows each row as soon as it is measured and leaves the buffer empty for the next fork.
        std::fflush(stdout);
    }
    std::printf("Load and teardown: wall-clock seconds measured in the child; cpu: its user + system time, the\n"
                "figure to trust on a busy machine. Frames: the count loaded; negative when the load failed\n"
                "(-1 - frames kept).\n");
    // Only the temporary folder made above is deleted, not a --keep folder or files the user
    // named.
    if (!keep && first >= argc)
        std::filesystem::remove_all(folder);
    return 0;
}
