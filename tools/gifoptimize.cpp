// gifoptimize IN OUT [--steps trim,merge,drop,tables]
//
// Loads a GIF file with the module, optimises the animation (by default with every step) and
// writes it to OUT. The result shows the same pictures for the same times as IN, and is never
// larger: when no step made it smaller, OUT gets IN's bytes unchanged, and the report says so. OUT is written
// to a new file beside it that replaces OUT by a rename only once it is complete, so OUT is never
// left partial or truncated, also when IN and OUT are the same file. Prints the sizes and frame
// counts before and after.
//
// Exit status: 0 on success, 1 when the module refuses IN or fails to optimise or write it
// (OUT is then left as it was), 2 for a usage error or a file that cannot be read or written.
#include "gif/document.h"
#include "gif/frame.h"
#include "gif/optimize.h"

#include "platform/streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void Usage()
{
    std::cerr << "usage: gifoptimize IN OUT [--steps trim,merge,drop,tables]\n";
}

// The steps named in a comma-separated list; false when a name is unknown or none is given.
bool ParseSteps(const std::string& list, TOptimizeSteps& steps)
{
    steps = 0;
    std::istringstream names(list);
    std::string name;
    while (std::getline(names, name, ',')) {
        if (name == "trim")
            steps |= OptimizeStepBit(TOptimizeStep::TrimFrames);
        else if (name == "merge")
            steps |= OptimizeStepBit(TOptimizeStep::MergeFrames);
        else if (name == "drop")
            steps |= OptimizeStepBit(TOptimizeStep::DropRedundantData);
        else if (name == "tables")
            steps |= OptimizeStepBit(TOptimizeStep::OptimizeColorTables);
        else
            return false;
    }
    return steps != 0;
}

// Writes `bytes` to a new file beside `target` and renames it over the target. On failure the
// new file is removed and the target stays as it was; the message says why.
bool WriteReplacing(const std::string& target, const std::vector<std::uint8_t>& bytes, std::string& message)
{
    const std::filesystem::path path(target);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        message = std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += std::size_t(n);
    }
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 || !complete) {
        message = std::strerror(complete ? errno : writeError);
        std::remove(temporary.c_str());
        return false;
    }
    // The new file gets the permissions the target had, or those a newly created file gets.
    struct stat existing {};
    mode_t mode;
    if (::stat(target.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::chmod(temporary.c_str(), mode);
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        message = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    TOptimizeSteps steps = AllOptimizeSteps;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--steps" && i + 1 < argc) {
            if (!ParseSteps(argv[++i], steps)) {
                std::cerr << "gifoptimize: unknown steps \"" << argv[i]
                          << "\" (choose from trim, merge, drop, tables)\n";
                return 2;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            Usage();
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        Usage();
        return 2;
    }
    const std::string& input = positional[0];
    const std::string& output = positional[1];

    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(input, std::ios::binary);
        if (!in) {
            std::cerr << "gifoptimize: cannot read " << input << "\n";
            return 2;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TGIFImage document;
    document.WarningHandler = [&](TObject*, int, const std::string& text) {
        std::cerr << "gifoptimize: warning: " << text << "\n";
    };
    int framesBefore = 0;
    std::vector<std::uint8_t> result;
    try {
        TMemoryStream in(bytes);
        document.LoadFromStream(in);
        framesBefore = document.Frames().ItemCount();
        document.OptimizeAnimation(steps, TReductionMethod::NoReduction, 8, TDitherKind::Nearest);
        TMemoryStream out;
        document.SaveToStream(out);
        result = out.Bytes();
    } catch (const std::exception& e) {
        std::cerr << "gifoptimize: " << input << ": " << e.what() << "\n";
        return 1;
    }

    // When no step made the file smaller, OUT gets the input's own bytes: optimising never
    // makes a file larger, nor rewrites it to no gain.
    const bool unchanged = result.size() >= bytes.size();
    if (unchanged)
        result = bytes;
    const int framesAfter = unchanged ? framesBefore : document.Frames().ItemCount();
    const char* note = unchanged ? "; no step made it smaller, so it is the input unchanged" : "";

    std::string message;
    if (!WriteReplacing(output, result, message)) {
        std::cerr << "gifoptimize: cannot write " << output << ": " << message << "\n";
        return 2;
    }
    const double percent = bytes.empty() ? 0.0 : 100.0 * double(result.size()) / double(bytes.size());
    std::printf("%s: %zu bytes, %d frames\n%s: %zu bytes, %d frames (%.1f%% of the input)%s\n", input.c_str(),
                bytes.size(), framesBefore, output.c_str(), result.size(), framesAfter, percent, note);
    return 0;
}
