// A read-only stream over bytes the benchmark keeps: our loads from memory then cost no copy of
// the file (TMemoryStream takes its own), as the peers read theirs where they lie.
#pragma once

#include "platform/errors.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace animora {

class TBytesStream : public TStream {
public:
    explicit TBytesStream(const std::vector<std::uint8_t>& bytes) : Bytes(bytes) {}

    std::int64_t Read(void* buffer, std::int64_t count) override
    {
        const std::int64_t n =
            std::clamp<std::int64_t>(std::int64_t(Bytes.size()) - Cursor, 0, std::max<std::int64_t>(count, 0));
        if (n > 0)
            std::memcpy(buffer, Bytes.data() + Cursor, std::size_t(n));
        Cursor += n;
        return n;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        const std::int64_t base = origin == TSeekOrigin::Beginning ? 0
                                  : origin == TSeekOrigin::Current ? Cursor
                                                                   : std::int64_t(Bytes.size());
        if (base + offset < 0)
            throw EStreamError("Stream seek error");
        Cursor = base + offset;
        return Cursor;
    }
    std::int64_t Size() override { return std::int64_t(Bytes.size()); }

private:
    const std::vector<std::uint8_t>& Bytes;
    std::int64_t Cursor = 0;
};

} // namespace animora
