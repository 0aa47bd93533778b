/*
 * Reads and writes whole files, hands out scratch folders, runs external programs and serves
 * main-thread calls for the tests. RunProgram assembles a command line with ShellQuote and passes
 * it to RunCommand, which collects stdout through a pipe. The file helpers throw on failure, while
 * the command runners report it through their return value.
 */
#include "support/testsupport.h"

#include "platform/thread.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

namespace {
struct TempRoot {
    std::filesystem::path Path;
    TempRoot()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "animora-test-XXXXXX").string();
        // mkdtemp replaces the X's in pattern in place, so Path can only be taken from it
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        Path = pattern;
    }
    ~TempRoot()
    {
        // With an error code, a failed removal does not throw out of the destructor, which would
        // terminate the program.
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
};
} // namespace

std::string TempDir()
{
    // Created by the first call and shared by later ones, which get root/1, root/2 and so on.
    static TempRoot root;
    static int counter = 0;
    auto dir = root.Path / std::to_string(++counter);
    std::filesystem::create_directories(dir);
    return dir.string();
}

int RunCommand(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    std::size_t n;
    // Reads to the end even without output, so the command cannot block on a full pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output)
            output->append(buffer, n);
    int status = ::pclose(pipe);
    // A command ended by a signal has no exit status and gives -1, as a failed popen does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Hex(std::uint32_t colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", unsigned(colour));
    return text;
}

std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    // A quote inside the text closes the string, adds an escaped quote and reopens it: it's
    // becomes 'it'\''s'. Empty text still yields '', a real argument.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string* output,
               const std::string& shellTail)
{
    std::string command = ShellQuote(program);
    for (const std::string& argument : arguments)
        command += " " + ShellQuote(argument);
    // Left unquoted so that the shell acts on its redirections.
    if (!shellTail.empty())
        command += " " + shellTail;
    return RunCommand(command, output);
}

bool ServeUntil(const std::function<bool()>& done)
{
    // Sleeps only after a pass where CheckSynchronize returned false. done runs again after the
    // loop, so it must bear repeated calls.
    for (int i = 0; i < 200000 && !done(); ++i)
        if (!CheckSynchronize())
            Sleep(1);
    return done();
}

std::string MissingCorpus(const std::string& relative)
{
    const std::string path = CorporaDir() + "/" + relative;
    if (std::filesystem::exists(path))
        return "";
    return "the public corpus " + path +
           " is missing: the corpora live beside the checkout in ../shared/corpora and are not part of it";
}

} // namespace testsupport
