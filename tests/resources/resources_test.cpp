// What a load costs: GIFs whose declared sizes are out of proportion to their data must cost in
// proportion to the data. Memory is observed two ways: every operator new of this program goes
// through a counting hook below, and pixel memory (which the module takes with malloc) through
// the document's own accounting.
#include "gif/coding.h"
#include "gif/document.h"
#include "gif/frame.h"
#include "platform/streams.h"

#include "support/gifbuilder.h"
#include "support/hostilegifs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <new>
#include <thread>

using namespace animora;

// ---- the allocator hook: live and peak bytes of every operator new ----

namespace {
std::atomic<std::int64_t> LiveBytes{0};
std::atomic<std::int64_t> PeakBytes{0};
constexpr std::size_t HeaderSize = alignof(std::max_align_t);

void* CountedAllocate(std::size_t size, bool nothrow)
{
    void* block = std::malloc(size + HeaderSize);
    if (block == nullptr) {
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    const std::int64_t live = LiveBytes.fetch_add(std::int64_t(size)) + std::int64_t(size);
    std::int64_t peak = PeakBytes.load();
    while (live > peak && !PeakBytes.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + HeaderSize;
}

void CountedFree(void* memory) noexcept
{
    if (memory == nullptr)
        return;
    void* block = static_cast<char*>(memory) - HeaderSize;
    LiveBytes.fetch_sub(std::int64_t(*static_cast<std::size_t*>(block)));
    std::free(block);
}
} // namespace

void* operator new(std::size_t size)
{
    return CountedAllocate(size, false);
}
void* operator new[](std::size_t size)
{
    return CountedAllocate(size, false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size, true);
}
void operator delete(void* memory) noexcept
{
    CountedFree(memory);
}
void operator delete[](void* memory) noexcept
{
    CountedFree(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    CountedFree(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    CountedFree(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    CountedFree(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    CountedFree(memory);
}

namespace {

using testsupport::HostileGif;
using Bytes = std::vector<std::uint8_t>;

// What a load may cost: a fixed amount plus a multiple of the input's size. LZW gives at most
// about 2731 pixels per byte of data (a 12-bit code names a string of at most 4096 pixels); the
// buffer that receives them grows by doubling, so twice that, and some room besides.
constexpr std::int64_t FixedBytes = std::int64_t(4) << 20;
constexpr std::int64_t BytesPerInputByte = 6000;
// Objects (frames, their lists and tables) per byte of input.
constexpr std::int64_t ObjectBytesPerInputByte = 256;

// Bytes the C library's allocator has handed out and not yet taken back (0 where the
// sanitizers replace the allocator).
std::int64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks + info.hblkhd);
}

std::vector<std::string> Load(TGIFImage& document, const Bytes& bytes, std::string* error)
{
    std::vector<std::string> warnings;
    document.WarningHandler = [&](TObject*, int, const std::string& text) { warnings.push_back(text); };
    try {
        TMemoryStream stream(bytes);
        document.LoadFromStream(stream);
    } catch (const std::exception& e) {
        *error = e.what();
    }
    document.WarningHandler = nullptr;
    return warnings;
}

// For each display row of an interlaced frame of `height` rows, the how-manieth row of its data
// it is: the rows come every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<std::int64_t> DataRows(std::int64_t height)
{
    std::vector<std::int64_t> dataRow(std::size_t(height), -1);
    std::int64_t index = 0;
    const std::int64_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (std::int64_t r = starts[pass]; r < height; r += steps[pass])
            dataRow[std::size_t(r)] = index++;
    return dataRow;
}

struct LoadCase {
    HostileGif Gif;
    std::string Error; // empty: the load succeeds
    int FramesKept;
    std::uint16_t Width, Height;       // of every frame kept
    std::vector<std::string> Warnings; // each frame's, in order; empty: none
    // The pixel of frame `frame` at display position `position` (row-major).
    std::function<std::uint8_t(int frame, std::int64_t position)> Pixel;
};

// A frame of width x height with transparent index 1 whose data decodes to `decoded` zeros.
std::function<std::uint8_t(int, std::int64_t)> ZerosThenFill(std::int64_t decoded, std::int64_t width,
                                                             std::int64_t height, bool interlaced)
{
    const std::vector<std::int64_t> dataRows = DataRows(height);
    return [=](int, std::int64_t position) -> std::uint8_t {
        const std::int64_t row = position / width, column = position % width;
        const std::int64_t dataPosition = (interlaced ? dataRows[std::size_t(row)] : row) * width + column;
        return dataPosition < decoded ? 0 : 1;
    };
}

} // namespace

TEST(LoadResources, HostileInputsCostWhatTheirDataHolds)
{
    using namespace testsupport;
    const std::string underrun = GIFMessages::BitBufferUnderrun;
    const std::vector<LoadCase> cases = {
        {TransparentFramesWithoutData(16, 16384, 16384),
         "",
         16,
         16384,
         16384,
         {underrun},
         [](int, std::int64_t) { return std::uint8_t(1); }},
        {TransparentFramesWithoutData(3, 65535, 65535), GIFMessages::FrameTooLarge, 0, 0, 0, {}, {}},
        {TinyFrames(20000), "", 20000, 1, 1, {}, [](int, std::int64_t) { return std::uint8_t(1); }},
        {MaxExpansionFrame(16384, 16384, 300000), "", 1, 16384, 16384, {}, ZerosThenFill(300000, 16384, 16384, false)},
        {MaxExpansionFrame(16384, 16384, 300000, true),
         "",
         1,
         16384,
         16384,
         {},
         ZerosThenFill(300000, 16384, 16384, true)},
        {MaxExpansionFrame(16384, 1021, 16384 * 1021, true),
         "",
         1,
         16384,
         1021,
         {},
         ZerosThenFill(16384 * 1021, 16384, 1021, true)},
        {MaxExpansionFrame(4000, 4000, 16'000'000),
         "",
         1,
         4000,
         4000,
         {},
         ZerosThenFill(16'000'000, 4000, 4000, false)},
        {CompleteFrames(12, 640, 480), "", 12, 640, 480, {}, [](int, std::int64_t) { return std::uint8_t(0); }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.Gif.Name);
        const std::int64_t size = std::int64_t(c.Gif.Bytes.size());
        TGIFImage document;
        const std::int64_t heapBefore = HeapInUse();
        const std::int64_t objectsBefore = LiveBytes.load();
        PeakBytes.store(objectsBefore);
        std::string error;
        const std::vector<std::string> warnings = Load(document, c.Gif.Bytes, &error);
        const std::int64_t objectPeak = PeakBytes.load() - objectsBefore;
        // The C library's own count of what the document kept, whoever allocated it.
        EXPECT_LE(HeapInUse() - heapBefore, FixedBytes + (BytesPerInputByte + ObjectBytesPerInputByte) * size);

        EXPECT_LE(document.PeakPixelBytes(), FixedBytes + BytesPerInputByte * size)
            << size << " bytes declaring " << c.Gif.DeclaredPixels << " pixels";
        EXPECT_LE(objectPeak, FixedBytes + ObjectBytesPerInputByte * size);

        // What the file declares is all there, as if every pixel had been made.
        EXPECT_EQ(error, c.Error);
        ASSERT_EQ(document.Frames().ItemCount(), c.FramesKept);
        std::vector<std::string> wanted;
        for (int n = 0; n < c.FramesKept; ++n)
            wanted.insert(wanted.end(), c.Warnings.begin(), c.Warnings.end());
        EXPECT_EQ(warnings, wanted);
        for (int n = 0; n < c.FramesKept; ++n) {
            const TGIFSubImage& frame = *document.Frames().FrameAt(n);
            ASSERT_EQ(frame.FrameWidth(), c.Width);
            ASSERT_EQ(frame.FrameHeight(), c.Height);
            ASSERT_EQ(frame.PixelCount(), std::int64_t(c.Width) * c.Height);
            ASSERT_FALSE(frame.IsBlank());
            if (n > 2 && n + 1 < c.FramesKept)
                continue;
            // Every row's ends, and the rows of the frame's first and last 64 Ki pixels whole.
            const std::int64_t count = frame.PixelCount();
            std::vector<std::int64_t> positions;
            for (std::int64_t p = 0; p < std::min<std::int64_t>(count, 65536); ++p)
                positions.push_back(p);
            for (std::int64_t p = std::max<std::int64_t>(65536, count - 65536); p < count; ++p)
                positions.push_back(p);
            for (std::int64_t row = 0; row < c.Height; ++row)
                positions.insert(positions.end(), {row * c.Width, row * c.Width + c.Width - 1});
            for (std::int64_t p : positions) {
                std::uint8_t value = 0xEE;
                frame.CopyPixels(p, 1, &value);
                ASSERT_EQ(value, c.Pixel(n, p)) << "frame " << n << " pixel " << p;
            }
        }
        document.ClearAll();
        EXPECT_EQ(document.HeldPixelBytes(), 0);
    }
}

TEST(LoadResources, PixelsAreMadeWhenFirstReadAndMatchWhatWasDeclared)
{
    // Small frames whose data stops early, in both row orders: before any read they hold only
    // the decoded values; the first read makes the whole buffer, with the fill where the data
    // did not reach, exactly as the copies read without it.
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "in row order");
        const std::int64_t width = 37, height = 29, decoded = 600;
        const HostileGif gif = testsupport::MaxExpansionFrame(width, height, decoded, interlaced);
        TGIFImage document;
        std::string error;
        Load(document, gif.Bytes, &error);
        ASSERT_EQ(error, "");
        TGIFSubImage& frame = *document.Frames().FrameAt(0);
        EXPECT_FALSE(frame.PixelsMaterialized());
        EXPECT_EQ(document.HeldPixelBytes(), decoded);

        const auto wanted = ZerosThenFill(decoded, width, height, interlaced);
        Bytes expected(std::size_t(width * height));
        for (std::int64_t p = 0; p < width * height; ++p)
            expected[std::size_t(p)] = wanted(0, p);
        Bytes copied(expected.size(), 0xEE);
        frame.CopyPixels(0, width * height, copied.data());
        EXPECT_EQ(copied, expected);
        // Copies of pieces that straddle rows and the end of the decoded values.
        for (std::int64_t first : {std::int64_t(0), decoded - 5, width * 7 - 3, width * height - 40}) {
            Bytes piece(40, 0xEE);
            frame.CopyPixels(first, 40, piece.data());
            EXPECT_EQ(piece, Bytes(expected.begin() + first, expected.begin() + first + 40)) << "from " << first;
        }
        EXPECT_THROW(frame.CopyPixels(width * height - 1, 2, copied.data()), GIFException);
        EXPECT_FALSE(frame.PixelsMaterialized());

        // Readers on several threads at once get the one buffer.
        std::vector<const std::uint8_t*> seen(4);
        std::vector<std::thread> readers;
        for (std::size_t t = 0; t < seen.size(); ++t)
            readers.emplace_back([&, t] { seen[t] = static_cast<const TGIFSubImage&>(frame).Pixels(); });
        for (std::thread& reader : readers)
            reader.join();
        for (const std::uint8_t* pixels : seen)
            EXPECT_EQ(pixels, seen[0]);
        EXPECT_EQ(Bytes(frame.Pixels(), frame.Pixels() + frame.PixelCount()), expected);
        EXPECT_EQ(frame.PixelAt(int(width - 1), int(height - 1)), expected.back());
        EXPECT_EQ(document.HeldPixelBytes(), width * height);
        frame.CopyPixels(0, width * height, copied.data());
        EXPECT_EQ(copied, expected);

        frame.ReleasePixels();
        EXPECT_EQ(document.HeldPixelBytes(), 0);
        EXPECT_EQ(frame.Pixels(), nullptr);
    }
}

TEST(LoadResources, TheDocumentLimitHoldsWhenPixelsAreMade)
{
    // Frames without data load whatever the limit, since they hold nothing; making their pixels
    // is what the limit refuses. Frames whose data arrives are held as they are read.
    const Bytes empty = testsupport::TransparentFramesWithoutData(2, 10, 10).Bytes;
    TGIFImage document;
    document.MaxDocumentPixels = 150;
    std::string error;
    Load(document, empty, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(document.Frames().ItemCount(), 2);
    EXPECT_EQ(document.Frames().FrameAt(0)->PixelAt(9, 9), 1);
    EXPECT_THROW(document.Frames().FrameAt(1)->Pixels(), GIFException);
    EXPECT_FALSE(document.Frames().FrameAt(1)->PixelsMaterialized());
    std::uint8_t copy = 0;
    document.Frames().FrameAt(1)->CopyPixels(99, 1, &copy);
    EXPECT_EQ(copy, 1);

    const Bytes full = testsupport::CompleteFrames(2, 10, 10).Bytes;
    Load(document, full, &error);
    EXPECT_EQ(error, GIFMessages::FrameTooLarge);
    EXPECT_EQ(document.Frames().ItemCount(), 1);
}
