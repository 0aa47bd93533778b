// What the program's arguments ask for before anything starts: the window's language (--lang),
// and a GIF to play in the window. Without Qt, so that the command line can decide without it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace animora {

// The language codes the program has translations for: "zh" and "en".
const std::vector<std::string>& ProgramLanguages();

// Takes "--lang CODE" or "--lang=CODE" out of the arguments; returns CODE (empty when absent).
// A missing or unknown code throws std::invalid_argument with a message for the user.
std::string TakeLanguageArgument(std::vector<std::string>& arguments);
// A program's arguments as it starts: those after the program's name, --lang taken out, and the
// language it named (empty without). A wrong --lang is told on standard error, with where to
// find the options, and gives nothing: the program then ends with status 2 (wrong use).
struct TStartArguments {
    std::vector<std::string> Arguments;
    std::string Language;
};
std::optional<TStartArguments> ReadStartArguments(int argc, char** argv);

// Whether the file's first bytes are a GIF stream's as the GIF reader takes them (the table of
// picture formats' GIF row); the extension does not matter.
bool IsGifFile(const std::string& path);
// The GIF to open in the window when the program is started with exactly one argument that is a
// GIF file (`animora FILE.gif`); nothing for every other command line, which stays the command
// line tool's.
std::optional<std::string> GifToPlay(const std::vector<std::string>& arguments);
// The pictures to put in the window's list when the program is started with nothing but files
// and folders that exist (`animora a.jpg b.png`, as a file manager's "Open with" does) and a
// display the window can open on; nothing for a command line with any option (--output among
// them), a missing file or no display, which stays the command line tool's. One GIF alone is
// played instead (GifToPlay).
std::optional<std::vector<std::string>> PicturesToOpen(const std::vector<std::string>& arguments);
// Whether a window can open: a Qt platform is named (offscreen, vnc, ...), or an X or Wayland
// display is.
bool DisplayNamed();

} // namespace animora
