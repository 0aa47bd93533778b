// The priorities a worker thread can be given, on the desktop's usual scale.
#pragma once

#include <cstdint>

namespace animora {

enum class TThreadPriority : std::uint8_t {
    Idle = 0,
    Lowest = 1,
    Lower = 2,
    Normal = 3,
    Higher = 4,
    Highest = 5,
    TimeCritical = 6,
};

} // namespace animora
