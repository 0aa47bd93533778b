/*
 * Settles what the command line asks for before anything else runs. ReadStartArguments drops the
 * program's name and has TakeLanguageArgument cut the language option out; GifToPlay and
 * PicturesToOpen judge every argument they get, so they expect a list without it. PicturesToOpen
 * turns down whatever GifToPlay accepts, which keeps a lone GIF out of the picture list.
 */
#include "app/arguments.h"

#include "app/pictureformats.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace animora {

const std::vector<std::string>& ProgramLanguages()
{
    static const std::vector<std::string> languages = {"zh", "en"};
    return languages;
}

std::string TakeLanguageArgument(std::vector<std::string>& arguments)
{
    std::string code;
    // The index moves on only past arguments that stay, because an erase slides the next one into
    // position i. With {"--lang", "en", "a.png"} two entries go and "a.png" is examined with i
    // still 0. When the option is repeated, each code is checked and the last one wins.
    for (std::size_t i = 0; i < arguments.size();) {
        const std::string& arg = arguments[i];
        if (arg == "--")
            break;
        if (arg == "--lang" || arg.rfind("--lang=", 0) == 0) {
            std::size_t taken = 1;
            if (arg == "--lang") {
                if (i + 1 >= arguments.size())
                    throw std::invalid_argument("--lang needs a value: zh or en");
                code = arguments[i + 1];
                taken = 2;
            } else {
                code = arg.substr(7);
            }
            const std::vector<std::string>& known = ProgramLanguages();
            if (std::find(known.begin(), known.end(), code) == known.end())
                throw std::invalid_argument("--lang must be zh or en, not '" + code + "'");
            // `arg` refers into this vector, so it must not be used after the erase.
            arguments.erase(arguments.begin() + std::ptrdiff_t(i), arguments.begin() + std::ptrdiff_t(i + taken));
            continue;
        }
        ++i;
    }
    return code;
}

std::optional<TStartArguments> ReadStartArguments(int argc, char** argv)
{
    TStartArguments start;
    start.Arguments.assign(argv + 1, argv + argc);
    try {
        start.Language = TakeLanguageArgument(start.Arguments);
    } catch (const std::invalid_argument& error) {
        std::cerr << "animora: " << error.what() << "\nTry 'animora --help' for the options.\n";
        return std::nullopt;
    }
    return start;
}

bool IsGifFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char head[PictureHeadSize] = {};
    file.read(head, sizeof head);
    // gcount() is 0 for a file that did not open and small for a short one, so the buffer's zero
    // padding is not passed off as file content.
    return PictureFormatOf(TPictureKind::Gif)
        ->Sniff(reinterpret_cast<const std::uint8_t*>(head), std::size_t(std::max<std::streamsize>(file.gcount(), 0)));
}

std::optional<std::string> GifToPlay(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1 || arguments[0].empty() || arguments[0][0] == '-')
        return std::nullopt;
    if (!IsGifFile(arguments[0]))
        return std::nullopt;
    return arguments[0];
}

bool DisplayNamed()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as not named.
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

std::optional<std::vector<std::string>> PicturesToOpen(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || GifToPlay(arguments) || !DisplayNamed())
        return std::nullopt;
    for (const std::string& argument : arguments) {
        std::error_code error;
        // With the error_code overload a path that cannot be examined gives false instead of an
        // exception.
        if (argument.empty() || argument[0] == '-' || !std::filesystem::exists(argument, error))
            return std::nullopt;
    }
    return arguments;
}

} // namespace animora
