/*
 * Runs outside GIF decoders on files and turns their results into values that tests can compare
 * with the module's own. The programs report status and sizes as text on their output and leave
 * pixels and palettes as files in temporary directories; the functions here parse the text first,
 * then load the files it points to. A failed run is not thrown from this code but shows as Ok left
 * false, with the program's text in Log.
 */
#include "support/oracles.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace animora {

namespace oracle {

// Lets an output file that was not written count as empty data.
std::vector<std::uint8_t> ReadIfPresent(const std::string& path)
{
    return std::filesystem::exists(path) ? testsupport::ReadFile(path) : std::vector<std::uint8_t>{};
}

std::string Program(const std::string& name)
{
    return std::string(ANIMORA_ORACLE_PROGRAMS) + "/" + name;
}

std::string Script(const std::string& name)
{
    return std::string(ANIMORA_ORACLE_SCRIPTS) + "/" + name;
}

// The script path has to come first, as the interpreter takes it as the program to run and passes
// on the rest.
int RunPillow(const std::vector<std::string>& arguments, std::string* output, const std::string& shellTail)
{
    std::vector<std::string> all = {Script("pillow_oracle.py")};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return testsupport::RunProgram(testsupport::SystemPython(), all, output, shellTail);
}

Decoded Giflib(const std::string& path)
{
    const std::string dir = testsupport::TempDir();
    Decoded decoded;
    // Error text is merged into the log, which is also the text parsed below. Frames reported
    // before a failure are therefore kept even when Ok is false.
    decoded.Ok = testsupport::RunProgram(Program("giflib_dump"), {path, dir}, &decoded.Log, "2>&1") == 0;
    std::istringstream lines(decoded.Log);
    std::string word;
    while (lines >> word) {
        if (word == "screen") {
            int colors = 0, background = 0;
            // The colour count and background are read just to move past them.
            lines >> decoded.Width >> decoded.Height >> colors >> background;
        } else if (word == "frame") {
            Frame frame;
            int n = 0, interlaced = 0;
            lines >> n >> frame.Left >> frame.Top >> frame.Width >> frame.Height >> interlaced >> frame.LocalColors;
            frame.Interlaced = interlaced != 0;
            // The number comes from the program's own line, so frame 3 reads frame-3.idx and
            // frame-3.pal.
            const std::string base = dir + "/frame-" + std::to_string(n);
            frame.Indexes = ReadIfPresent(base + ".idx");
            frame.Palette = ReadIfPresent(base + ".pal");
            decoded.Frames.push_back(std::move(frame));
        }
    }
    return decoded;
}

// One run handles all the paths: the arguments are "dump", then a path and its own directory for
// each file. The answers are matched by position, line i to path i, so the script must print
// exactly one line per path, in order.
std::vector<PillowView> Pillow(const std::vector<std::string>& paths)
{
    std::vector<std::string> arguments = {"dump"}, dirs;
    for (const std::string& path : paths) {
        dirs.push_back(testsupport::TempDir());
        arguments.push_back(path);
        arguments.push_back(dirs.back());
    }
    std::string out;
    RunPillow(arguments, &out);
    std::vector<PillowView> views(paths.size());
    std::istringstream lines(out);
    std::string line;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        PillowView& view = views[i];
        if (!std::getline(lines, line)) {
            // With no line left for this path, the whole output is the best clue to what stopped
            // the script.
            view.Log = out;
            continue;
        }
        view.Log = line;
        std::istringstream fields(line);
        std::string status;
        fields >> status;
        if (status != "ok")
            continue;
        fields >> view.Width >> view.Height >> view.Mode >> view.FrameCount;
        view.Ok = true;
        // Indexes and palette are loaded for the first frame alone, the RGB pixels for each frame.
        view.Indexes = ReadIfPresent(dirs[i] + "/frame-0.idx");
        view.Palette = ReadIfPresent(dirs[i] + "/frame-0.pal");
        for (int n = 0; n < view.FrameCount; ++n)
            view.Rgb.push_back(ReadIfPresent(dirs[i] + "/frame-" + std::to_string(n) + ".rgb"));
    }
    return views;
}

// Works like Pillow, but the files share one directory and are told apart by position: 0.rgba,
// 1.rgba and so on.
std::vector<RgbaPicture> PillowRgba(const std::vector<std::string>& paths)
{
    const std::string dir = testsupport::TempDir();
    std::vector<std::string> arguments = {"rgba"}, outputs;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        outputs.push_back(dir + "/" + std::to_string(i) + ".rgba");
        arguments.push_back(paths[i]);
        arguments.push_back(outputs.back());
    }
    std::string out;
    RunPillow(arguments, &out);
    std::vector<RgbaPicture> pictures(paths.size());
    std::istringstream lines(out);
    std::string line;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        RgbaPicture& picture = pictures[i];
        if (!std::getline(lines, line) || line != "ok") {
            picture.Log = line.empty() ? out : line;
            continue;
        }
        const std::vector<std::uint8_t> bytes = testsupport::ReadFile(outputs[i]);
        // The file starts with a text line holding width and height, and raw pixels follow. Only
        // the first newline divides them, since a pixel byte can also be 10.
        const auto newline = std::find(bytes.begin(), bytes.end(), std::uint8_t('\n'));
        std::istringstream(std::string(bytes.begin(), newline)) >> picture.Width >> picture.Height;
        if (newline != bytes.end())
            picture.Rgba.assign(newline + 1, bytes.end());
        // Four bytes per pixel: a 2 x 3 picture needs 24, and a file cut short is not Ok.
        picture.Ok = picture.Rgba.size() == std::size_t(picture.Width) * std::size_t(picture.Height) * 4;
        picture.Log = line;
    }
    return pictures;
}

// Returns an empty string when both are equal. Contents are compared before sizes: 1 2 3 against 1
// 5 reports byte 1, while 1 2 3 against 1 2 reports the sizes 3 and 2.
std::string FirstDifference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want)
{
    const std::size_t common = std::min(got.size(), want.size());
    for (std::size_t i = 0; i < common; ++i)
        if (got[i] != want[i]) {
            std::ostringstream out;
            // Without the casts the bytes would print as characters.
            out << "byte " << i << ": got " << int(got[i]) << ", want " << int(want[i]);
            return out.str();
        }
    if (got.size() != want.size())
        return "size: got " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
    return "";
}

} // namespace oracle

} // namespace animora
