/* wuffs' GIF decoder for the benchmarks' peer column: its single-file release, copied into the
 * build folder by bench/CMakeLists.txt, compiled here with its implementation. */
#define WUFFS_IMPLEMENTATION
#include "wuffs-v0.4.c"
