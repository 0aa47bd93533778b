// A program with global names of its own that are also names of the library's platform layer,
// as a program written against the Windows API has them: it compiles with every installed header,
// links with libanimora, and its own Sleep and Exception are the ones it gets.
// all_headers.h is written by consume.sh and includes each header the install put under
// include/animora/.
#include <cstddef>
#include <cstdint>

void Sleep(unsigned milliseconds);
class Exception {
public:
    int Code = 7;
};
int BitBlt(void* dest, int x, int y, int width, int height, void* source, int sx, int sy, unsigned long rop);
void* GlobalAlloc(unsigned flags, std::size_t bytes);
unsigned timeGetTime();
int SelectObject(void* dc, void* object);

#include "all_headers.h"

#include <iostream>
#include <vector>

namespace {

int OwnSleeps = 0;

} // namespace

void Sleep(unsigned)
{
    ++OwnSleeps;
}

int main()
{
    Sleep(0);
    animora::Sleep(0);
    int code = 0;
    try {
        throw Exception();
    } catch (const Exception& own) {
        code = own.Code;
    }
    std::string message;
    try {
        animora::ReadAnimation(std::vector<std::uint8_t>{'n', 'o'});
    } catch (const animora::Exception& failure) {
        message = failure.what();
    }
    std::cout << OwnSleeps << " " << code << " " << (message.empty() ? "no failure" : "failure") << "\n";
    return 0;
}
