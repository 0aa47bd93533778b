// The command line: the same preparation, caption, reduction and save as the main window, for
// scripts and for machines without a display.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// The text --help prints.
extern const char* const CommandLineUsage;

// Runs `animora [--width N] [--height N] [--speed 1-7] [--caption TEXT] [--quality standard|best]
// --output OUT.gif
// PICTURE...` with the arguments after the program name. Progress goes to `log`, one line per
// frame ("12/200 PICTURE"); the final line on `out` names the file written. Numbers are checked
// when the arguments are read, the output's folder and the pictures (file, signature, header)
// before any work. Returns the exit status: 0 on success, 1 when the GIF could not be made (the
// message on `log`, no output file), 2 for wrong arguments or an output that cannot be written
// (a missing or read-only folder, or one of the pictures itself).
// Needs a QGuiApplication for the caption's font.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& log);
