// The command line: the same preparation, caption, reduction and save as the main window, for
// scripts and for machines without a display. Its options are one table (cli.cpp) that both the
// parser and --help read, and they fill the same TAnimationSettings the window fills.
#pragma once

#include "app/animationsettings.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace animora {

// The text --help prints, generated from the option table.
std::string CommandLineUsage();

// One option of the table, as --help and the tests see it.
struct TCommandLineOptionInfo {
    std::string Long;  // "--width"
    std::string Short; // "-o", or empty
    std::string Value; // "N", or empty for a switch
};
std::vector<TCommandLineOptionInfo> CommandLineOptions();

// What the program's standard streams are connected to; the command line shows progress on one
// updating line when its log is a terminal, and refuses to write a GIF to a terminal.
struct TConsole {
    bool LogIsTerminal = false;
    bool OutIsTerminal = false;
    // The width of the log's terminal, 0 when unknown.
    int Columns = 0;
    // The console of this process's standard output and standard error.
    static TConsole OfThisProcess();
};

// Runs `animora [OPTION...] -o OUT.gif PICTURE|FOLDER...` with the arguments after the program
// name. Progress goes to `log`: one line per frame ("12/200 PICTURE") when the log is not a
// terminal, one updating line with the count and the current file when it is. The final line on
// `out` names the file written (on `log` when the GIF itself goes to `out`, with "-o -").
// Values are checked when the arguments are read, the output's folder and the pictures (file,
// signature, header) before any work. Returns the exit status: 0 on success, 1 when the GIF
// could not be made (the message on `log`, no output file), 2 for wrong arguments or an output
// that cannot be written (a missing or read-only folder, one of the pictures itself, or a
// terminal). A run that draws text (see CommandLineDrawsText) needs a text renderer installed
// for the caption's font (the Qt program's); texts for people go through the translator set
// with SetCommandLineTranslator, and are as written (English) without one.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& log,
                   const TConsole& console = {});

// Whether running these arguments draws text: a caption that is not empty, in a request that the
// run goes on with (not --help or --version, nor arguments it refuses as wrong). Only such a run
// needs fonts, and so the Qt program; every other run (but one in another language, --lang) is
// served without Qt.
bool CommandLineDrawsText(const std::vector<std::string>& arguments, const TConsole& console = {});

// Translates the command line's texts for people (help, messages) from the English written in
// the code; nothing (the default) leaves them as written. The Qt program installs Qt's
// translator, whose context for them is "CommandLine".
void SetCommandLineTranslator(std::function<std::string(const char* text)> translator);

// A message of the layers below (the picture readers, the files, the save), which write English,
// put into another language by `translate` (a text of the context CommandLine to its
// translation), part by part as far as the known patterns reach; the rest, and any name in
// quotes, stays as it is. Without `translate` the text as it is.
std::string TranslatedMessage(const std::string& text, const std::function<std::string(const char* text)>& translate,
                              int depth = 0);

} // namespace animora
