/*
 * Keeps clipboard data as plain bytes in a replaceable store and turns them into memory blocks at
 * the edges. Writing copies a block's bytes into the store and frees the block; reading wraps the
 * stored bytes in a new block, which is remembered so that later reads of that format return the
 * same one. One process-wide state holds the store, the remembered blocks and the lock that guards
 * both. The picture functions at the end are built on these calls.
 */
#include "platform/clipboard.h"

#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/streams.h"

#include <atomic>
#include <map>
#include <mutex>
#include <new>

namespace animora {

struct TGlobalMemory {
    // Filled before the block reaches a caller and not resized afterwards, which keeps a locked
    // address valid until the block is freed.
    std::vector<std::uint8_t> Bytes;
    int Locks = 0;
};

namespace {

std::atomic<std::size_t> AllocLimit{0};

// The default store: the data of this process, kept in memory.
class TInProcessStore final : public TClipboardStore {
public:
    void Clear() override { Data.clear(); }
    bool SetData(std::uint32_t format, std::vector<std::uint8_t> bytes) override
    {
        Data[format] = std::move(bytes);
        return true;
    }
    std::optional<std::vector<std::uint8_t>> GetData(std::uint32_t format) override
    {
        auto it = Data.find(format);
        if (it == Data.end())
            return std::nullopt;
        return it->second;
    }
    bool HasFormat(std::uint32_t format) override { return Data.count(format) != 0; }

private:
    std::map<std::uint32_t, std::vector<std::uint8_t>> Data;
};

struct TClipboardState {
    // Recursive because ClipboardAssign holds it while calling EmptyClipboard and
    // SetClipboardData, which lock it again on the same thread.
    std::recursive_mutex Lock;
    std::shared_ptr<TClipboardStore> Store = std::make_shared<TInProcessStore>();
    // Blocks handed out by GetClipboardData, freed when the clipboard changes.
    std::map<std::uint32_t, HGLOBAL> HandedOut;

    void ForgetHandedOut()
    {
        for (auto& entry : HandedOut)
            GlobalFree(entry.second);
        HandedOut.clear();
    }
};

TClipboardState& State()
{
    static TClipboardState state;
    return state;
}

} // namespace

HGLOBAL GlobalAlloc(unsigned /*flags*/, std::size_t size)
{
    const std::size_t limit = AllocLimit.load();
    // With a limit of 100, a request for 100 bytes passes and one for 101 gets null.
    if (limit != 0 && size > limit)
        return nullptr;
    auto* block = new (std::nothrow) TGlobalMemory;
    if (block == nullptr)
        return nullptr;
    try {
        block->Bytes.resize(size);
    } catch (const std::bad_alloc&) {
        delete block;
        return nullptr;
    }
    return block;
}

void* GlobalLock(HGLOBAL block)
{
    if (block == nullptr)
        return nullptr;
    ++block->Locks;
    // An empty block still has an address to lock.
    return block->Bytes.empty() ? static_cast<void*>(block) : block->Bytes.data();
}

bool GlobalUnlock(HGLOBAL block)
{
    if (block == nullptr || block->Locks == 0)
        return false;
    // True means locks remain: after two GlobalLock calls the first unlock returns true and the
    // second false. False therefore also covers the normal last unlock, not just a null or
    // unlocked block.
    return --block->Locks > 0;
}

std::size_t GlobalSize(HGLOBAL block)
{
    return block == nullptr ? 0 : block->Bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    // Deleting null does nothing, so callers may pass a block that was never allocated.
    delete block;
    return nullptr;
}

void SetGlobalAllocLimitForTesting(std::size_t bytes)
{
    AllocLimit.store(bytes);
}

void SetClipboardStore(std::shared_ptr<TClipboardStore> store)
{
    TClipboardState& state = State();
    std::lock_guard guard(state.Lock);
    // Remembered blocks hold data of the outgoing store; kept, they would be returned by
    // GetClipboardData in place of the new store's data.
    state.ForgetHandedOut();
    state.Store = store ? std::move(store) : std::make_shared<TInProcessStore>();
}

bool EmptyClipboard()
{
    TClipboardState& state = State();
    std::lock_guard guard(state.Lock);
    state.ForgetHandedOut();
    state.Store->Clear();
    return true;
}

bool SetClipboardData(std::uint32_t format, HGLOBAL block)
{
    if (block == nullptr)
        return false;
    TClipboardState& state = State();
    std::lock_guard guard(state.Lock);
    // The store receives a copy of the bytes, so on refusal the block is still whole and still the
    // caller's.
    if (!state.Store->SetData(format, block->Bytes))
        return false;
    // A block handed out earlier for this format now holds outdated data; dropping it makes the
    // next read fetch from the store.
    auto it = state.HandedOut.find(format);
    if (it != state.HandedOut.end()) {
        GlobalFree(it->second);
        state.HandedOut.erase(it);
    }
    GlobalFree(block);
    return true;
}

HGLOBAL GetClipboardData(std::uint32_t format)
{
    TClipboardState& state = State();
    std::lock_guard guard(state.Lock);
    auto it = state.HandedOut.find(format);
    if (it != state.HandedOut.end())
        return it->second;
    std::optional<std::vector<std::uint8_t>> bytes = state.Store->GetData(format);
    if (!bytes)
        return nullptr;
    // Allocated empty because the bytes are moved in below, which saves a second copy. A size of 0
    // also never exceeds the test limit, so that limit does not affect reads.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (block == nullptr)
        return nullptr;
    block->Bytes = std::move(*bytes);
    state.HandedOut[format] = block;
    return block;
}

bool IsClipboardFormatAvailable(std::uint32_t format)
{
    TClipboardState& state = State();
    std::lock_guard guard(state.Lock);
    return state.Store->HasFormat(format);
}

void ClipboardAssign(TGraphic& graphic)
{
    TClipboardState& state = State();
    std::lock_guard guard(state.Lock);
    // Emptying comes first, so if saving the graphic then throws, the clipboard stays empty.
    EmptyClipboard();
    std::uint32_t format = 0;
    HGLOBAL data = nullptr;
    std::unique_ptr<TPalette> palette;
    try {
        graphic.SaveToClipboardFormat(format, data, palette);
    } catch (...) {
        GlobalFree(data);
        throw;
    }
    // Null data means the graphic supplied no block: nothing is stored and no error is raised.
    // After a successful call the block is already freed, so only a refusal frees it here.
    if (data != nullptr && !SetClipboardData(format, data)) {
        GlobalFree(data);
        throw EOutOfResources("The clipboard refused the picture");
    }
}

void LoadPictureFromClipboard(TPicture& picture)
{
    for (std::uint32_t format : TPicture::ClipboardFormats()) {
        if (!IsClipboardFormatAvailable(format))
            continue;
        const TGraphicClass* graphicClass = TPicture::ClipboardFormatFor(format);
        if (graphicClass == nullptr)
            continue;
        std::unique_ptr<TGraphic> graphic = graphicClass->Create();
        graphic->LoadFromClipboardFormat(format, GetClipboardData(format), nullptr);
        // Reached only once loading has succeeded; a load that throws leaves the picture holder as
        // it was.
        picture.SetGraphic(std::move(graphic));
        return;
    }
    if (IsClipboardFormatAvailable(CF_BITMAP)) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->LoadFromClipboardFormat(CF_BITMAP, GetClipboardData(CF_BITMAP), nullptr);
        picture.SetGraphic(std::move(bitmap));
        return;
    }
    throw EInvalidGraphic("Unsupported clipboard format");
}

} // namespace animora
