// Every installed header, read after X11's: X11 defines None, Bool, Status, Success, True, False,
// Always, GrayScale, Below... as macros, and a program that draws with it includes it first.
// all_headers.h is written by consume.sh and includes each header the install put under
// include/animora/.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "all_headers.h"

int main()
{
    return animora::VersionMajor > 0 ? 0 : 1;
}
