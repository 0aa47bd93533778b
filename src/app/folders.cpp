#include "app/folders.h"

#include "app/pictureformats.h"
#include "platform/errors.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace animora {

const std::vector<std::string>& PictureExtensions()
{
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all;
        for (const TPictureFormat& format : PictureFormats())
            all.insert(all.end(), format.Extensions.begin(), format.Extensions.end());
        return all;
    }();
    return extensions;
}

bool HasPictureExtension(const std::string& path)
{
    return PictureFormatByExtension(path) != nullptr;
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The end of the run of digits that starts at `at`.
std::size_t DigitsEnd(const std::string& text, std::size_t at)
{
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    return at;
}

// Compares the numbers [a, endA) and [b, endB) by value: leading zeros aside, the longer one is
// larger, and numbers of one length compare digit by digit.
int CompareNumbers(const std::string& x, std::size_t a, std::size_t endA, const std::string& y, std::size_t b,
                   std::size_t endB)
{
    while (a < endA && x[a] == '0')
        ++a;
    while (b < endB && y[b] == '0')
        ++b;
    // Comparing lengths instead of converting to an integer means a long run cannot overflow. A
    // run of zeros is empty by now, so "00" equals "0".
    if (endA - a != endB - b)
        return endA - a < endB - b ? -1 : 1;
    const int order = x.compare(a, endA - a, y, b, endB - b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace

int CompareNaturally(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const std::size_t endA = DigitsEnd(a, i), endB = DigitsEnd(b, j);
            if (const int order = CompareNumbers(a, i, endA, b, j, endB); order != 0)
                return order;
            i = endA;
            j = endB;
            continue;
        }
        // Letters compare without their case, as file managers order names ("frame1.jpg"
        // before "Z.JPG").
        const int x = std::tolower(static_cast<unsigned char>(a[i])),
                  y = std::tolower(static_cast<unsigned char>(b[j]));
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    const int plain = a.compare(b);
    return plain < 0 ? -1 : plain > 0 ? 1 : 0;
}

std::vector<std::string> PicturesInFolder(const std::string& folder, const std::string& leaveOut)
{
    // The file to leave out is known by its device and inode, so that any spelling of its path
    // (relative, through a link) is caught.
    struct stat left {};
    const bool haveLeft = !leaveOut.empty() && ::stat(leaveOut.c_str(), &left) == 0;
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        throw EFOpenError("Cannot open folder \"" + folder + "\". " + error.message());
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        std::error_code ignored;
        if (name.empty() || name[0] == '.' || !entry.is_regular_file(ignored) || !HasPictureExtension(name))
            continue;
        // A clip in a folder of pictures is its own work, not one of the pictures: it is taken
        // only when named itself.
        if (PictureFormatByExtension(name)->Clip)
            continue;
        struct stat info {};
        if (haveLeft && ::stat(entry.path().c_str(), &info) == 0 && info.st_dev == left.st_dev &&
            info.st_ino == left.st_ino)
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareNaturally(a, b) < 0; });
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& name : names)
        paths.push_back((std::filesystem::path(folder) / name).string());
    return paths;
}

} // namespace animora
