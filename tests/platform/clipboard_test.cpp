// The clipboard: memory blocks, data by format in the in-process store, an installed store that
// refuses data, the bitmap format, and picture holders filled from the clipboard.
#include "platform/bitmap.h"
#include "platform/clipboard.h"
#include "platform/errors.h"
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace animora;

namespace {

// The caller owns the returned block until the clipboard accepts it. The handle of a movable block
// is not its address, so the copy happens between lock and unlock. No terminating zero is stored:
// "hello" takes 5 bytes.
HGLOBAL BlockOf(const std::string& text)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size());
    std::memcpy(GlobalLock(block), text.data(), text.size());
    GlobalUnlock(block);
    return block;
}

// Copies exactly GlobalSize bytes before unlocking, so zero bytes inside the data survive. The
// block stays with its owner.
std::string TextOf(HGLOBAL block)
{
    const auto* bytes = static_cast<const char*>(GlobalLock(block));
    std::string text(bytes, GlobalSize(block));
    GlobalUnlock(block);
    return text;
}

// A store that takes nothing, like a clipboard another program holds open.
class RefusingStore final : public TClipboardStore {
public:
    void Clear() override {}
    bool SetData(std::uint32_t, std::vector<std::uint8_t>) override { return false; }
    std::optional<std::vector<std::uint8_t>> GetData(std::uint32_t) override { return std::nullopt; }
    bool HasFormat(std::uint32_t) override { return false; }
};

// The installed store and the allocation limit outlive a single test, so both are put back after
// each one. A null store selects the in-process one, and a limit of 0 lifts the limit.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { SetClipboardStore(nullptr); }
    void TearDown() override
    {
        SetClipboardStore(nullptr);
        SetGlobalAllocLimitForTesting(0);
    }
};

TEST_F(ClipboardTest, BlocksAreZeroFilledAndCanRunOut)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 5);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 5u);
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bytes[i], 0);
    GlobalUnlock(block);
    // GlobalFree answers null when it succeeds.
    EXPECT_EQ(GlobalFree(block), nullptr);

    // The limit is inclusive: 5 bytes are refused with null, 4 are granted. TearDown lifts it
    // again.
    SetGlobalAllocLimitForTesting(4);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 5), nullptr);
    HGLOBAL small = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_NE(small, nullptr);
    GlobalFree(small);
}

TEST_F(ClipboardTest, DataIsKeptByFormatUntilEmptied)
{
    const std::uint32_t format = RegisterClipboardFormat("Animora Test Text");
    EXPECT_EQ(ClipboardFormatName(format), "Animora Test Text");
    // Only registered formats have a name; a built-in one gives an empty string.
    EXPECT_EQ(ClipboardFormatName(CF_BITMAP), "");
    EXPECT_FALSE(IsClipboardFormatAvailable(format));
    EXPECT_EQ(GetClipboardData(format), nullptr);

    // Once accepted, the block belongs to the clipboard, so it is not freed here. The same goes
    // for the handle that GetClipboardData returns below.
    ASSERT_TRUE(SetClipboardData(format, BlockOf("hello")));
    EXPECT_TRUE(IsClipboardFormatAvailable(format));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
    HGLOBAL data = GetClipboardData(format);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(TextOf(data), "hello");
    EXPECT_EQ(GetClipboardData(format), data) << "the clipboard hands out the same block until it changes";

    ASSERT_TRUE(SetClipboardData(format, BlockOf("again")));
    // Asks for the handle again, since `data` belonged to the contents just replaced.
    EXPECT_EQ(TextOf(GetClipboardData(format)), "again");
    EmptyClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(format));
}

TEST_F(ClipboardTest, ARefusedBlockStaysTheCallers)
{
    SetClipboardStore(std::make_shared<RefusingStore>());
    HGLOBAL block = BlockOf("kept");
    EXPECT_FALSE(SetClipboardData(CF_BITMAP, block));
    EXPECT_EQ(TextOf(block), "kept");
    // After a refusal the caller must free the block itself; doing so after a successful call
    // would free it twice.
    GlobalFree(block);
}

TEST_F(ClipboardTest, BitmapsTravelInTheBitmapFormat)
{
    TBitmap bitmap(3, 2, TPixelFormat::pf24bit);
    // The last pixel of a picture that is not square, so flipped or shifted rows show up in the
    // copy.
    bitmap.SetPixelColor(2, 1, RGBColor(10, 200, 30));
    ClipboardAssign(bitmap);
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    // The block is a BMP file.
    EXPECT_EQ(TextOf(GetClipboardData(CF_BITMAP)).substr(0, 2), "BM");

    TPicture picture;
    LoadPictureFromClipboard(picture);
    // The empty picture has to create a graphic of the right class by itself. The pointer belongs
    // to `picture` and must not be deleted.
    auto* copy = dynamic_cast<TBitmap*>(picture.Graphic());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Width(), 3);
    EXPECT_EQ(copy->Height(), 2);
    EXPECT_EQ(copy->PixelColor(2, 1), RGBColor(10, 200, 30));

    TBitmap other;
    // First a valid block under the wrong format, then the right format without a block: each is
    // refused on its own.
    EXPECT_THROW(other.LoadFromClipboardFormat(CF_BITMAP + 1, GetClipboardData(CF_BITMAP), nullptr), EInvalidGraphic);
    EXPECT_THROW(other.LoadFromClipboardFormat(CF_BITMAP, nullptr, nullptr), EInvalidGraphic);

    EmptyClipboard();
    try {
        LoadPictureFromClipboard(picture);
        FAIL() << "no failure";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Unsupported clipboard format");
    }
}

} // namespace
