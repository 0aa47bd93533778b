// Program start. A command-line run that draws no text and speaks English (no caption, --help,
// wrong arguments) is served here, by a program that loads no Qt library: the command line itself
// needs none. Everything else (the window, a GIF to play, pictures to open in it, a caption to
// draw with Qt's fonts, --lang) is the Qt program's, animora-qt beside this one, which takes over
// this process with the same arguments.
#include "app/arguments.h"
#include "app/cli.h"
#include "gif/document.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace animora {

namespace {

// The Qt program: animora-qt in the folder of this program's file.
std::string QtProgram()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder = length > 0 ? std::string(path, std::size_t(length)) : std::string();
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    return folder + "/animora-qt";
}

// Whether the command line can run here, without Qt: the arguments ask for the command line,
// in English, and it draws no text.
bool RunsWithoutQt(const std::vector<std::string>& arguments, const std::string& language, const TConsole& console)
{
    return !arguments.empty() && language.empty() && !GifToPlay(arguments) && !PicturesToOpen(arguments) &&
           !CommandLineDrawsText(arguments, console);
}

} // namespace

} // namespace animora

int main(int argc, char** argv)
{
    using namespace animora;
    const std::optional<TStartArguments> start = ReadStartArguments(argc, argv);
    if (!start)
        return 2;
    const auto& [arguments, language] = *start;
    // The C library follows the user's locale settings (the decimal point of "54.8 KB"), as it
    // does in the Qt program, whose application object sets them so.
    std::setlocale(LC_ALL, "");
    const TConsole console = TConsole::OfThisProcess();
    if (RunsWithoutQt(arguments, language, console)) {
        InitializeGIFModule();
        const int status = RunCommandLine(arguments, std::cout, std::cerr, console);
        FinalizeGIFModule();
        return status;
    }
    const std::string program = QtProgram();
    ::execv(program.c_str(), argv);
    std::cerr << "animora: cannot start " << program << ": " << std::strerror(errno) << "\n";
    return 1;
}
