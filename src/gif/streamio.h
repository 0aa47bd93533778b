// Small helpers shared by every reader and writer of the GIF module.
#pragma once

#include <cstdint>

#include "gif/messages.h"
#include "platform/streams.h"

namespace animora {

// The bits per pixel needed for `count` colours: 0 for none, otherwise the smallest b >= 1 with
// 2^b >= count (1-2 -> 1, 3-4 -> 2, ..., 129-256 -> 8). Counts above 256 give 8 or more; callers
// never pass them because every colour table holds at most 256 entries.
inline int BitsForColors(int count)
{
    if (count <= 0)
        return 0;
    int bits = 1;
    while ((1 << bits) < count)
        ++bits;
    return bits;
}

// Reads exactly `count` bytes or fails with "Premature end of data". Bytes that did arrive are
// consumed either way, as a reader of a damaged stream expects.
inline void ReadExact(TStream& stream, void* buffer, std::int64_t count)
{
    if (count <= 0)
        return;
    if (stream.Read(buffer, count) != count)
        throw GIFException(GIFMessages::PrematureEnd);
}

// Reads one byte; returns false at the end of the stream.
inline bool ReadByte(TStream& stream, std::uint8_t& value)
{
    return stream.Read(&value, 1) == 1;
}

inline void WriteByte(TStream& stream, std::uint8_t value)
{
    stream.WriteBuffer(&value, 1);
}

// Moves past `count` bytes, but never beyond the end of the stream: a damaged block that
// claims more bytes than remain leaves the stream at its end.
inline void SkipBytes(TStream& stream, std::int64_t count)
{
    if (count <= 0)
        return;
    const std::int64_t position = stream.Position();
    const std::int64_t remaining = stream.Size() - position;
    stream.Seek(count < remaining ? count : (remaining > 0 ? remaining : 0), TSeekOrigin::Current);
}

// Steps the stream back one byte, to read it again.
inline void StepBack(TStream& stream)
{
    stream.Seek(-1, TSeekOrigin::Current);
}

} // namespace animora
