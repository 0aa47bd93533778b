// gifoptimize IN OUT [--steps trim,merge,drop,tables]
//
// Loads a GIF file with the module, optimises the animation (by default with every step) and
// writes it to OUT. The result shows the same pictures for the same times as IN, and is never
// larger: when no step made it smaller, OUT gets IN's bytes unchanged, and the report says so.
// OUT is written as TOutputFile writes (platform/outputfile.h): a file is replaced only by the
// complete new one, so OUT is never left partial or truncated, also when IN and OUT are the same
// file; a pipe or a device is written into; a folder, a read-only file or a missing folder is
// refused before any work. Prints the sizes and frame counts before and after (on standard error
// when OUT is standard output).
//
// Exit status: 0 on success, 1 when the module refuses IN or fails to optimise or write it
// (OUT is then left as it was), 2 for a usage error or a file that cannot be read or written.
#include "gif/document.h"
#include "gif/frame.h"
#include "gif/optimize.h"

#include "platform/errors.h"
#include "platform/outputfile.h"
#include "platform/streams.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace animora;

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

    // The output is opened before any work, so that one that cannot be written is told at once.
    std::vector<std::uint8_t> bytes;
    std::optional<TOutputFile> file;
    try {
        bytes = ReadWholeFile(input);
        file.emplace(output);
    } catch (const Exception& e) {
        std::cerr << "gifoptimize: " << e.Message << "\n";
        return 2;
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
        if (framesBefore == 0) {
            // A screen without a single image holds nothing to optimise (and a document without
            // frames has nothing to write): the input stays as it is.
            result = bytes;
        } else {
            document.OptimizeAnimation(steps, TReductionMethod::NoReduction, 8, TDitherKind::Nearest);
            TMemoryStream out;
            document.SaveToStream(out);
            result = out.Bytes();
        }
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

    try {
        file->Stream().WriteBuffer(result.data(), std::int64_t(result.size()));
        file->Commit();
    } catch (const Exception& e) {
        std::cerr << "gifoptimize: " << e.Message << "\n";
        return 2;
    }
    const double percent = bytes.empty() ? 0.0 : 100.0 * double(result.size()) / double(bytes.size());
    std::fprintf(IsStandardOutput(output) ? stderr : stdout,
                 "%s: %zu bytes, %d frames\n%s: %zu bytes, %d frames (%.1f%% of the input)%s\n", input.c_str(),
                 bytes.size(), framesBefore, output.c_str(), result.size(), framesAfter, percent, note);
    return 0;
}
