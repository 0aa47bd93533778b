// The clipboard: data by format number, carried in memory blocks.
//
// Formats: the bitmap format (CF_BITMAP, a picture stored as a BMP file) and the formats that
// programs register by name (RegisterClipboardFormat, numbered from 0xC000). The data of every
// format is a memory block (GlobalAlloc); a block handed to the clipboard belongs to it from then
// on, a block read from it stays the clipboard's and is valid until the clipboard next changes.
//
// Where the data lives is a seam: by default an in-process store (what tests and the
// command-line tools use); the application installs a store backed by its toolkit's clipboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace animora {

// A movable block of memory.
struct TGlobalMemory;
using HGLOBAL = TGlobalMemory*;

inline constexpr unsigned GMEM_MOVEABLE = 0x0002;
inline constexpr std::uint32_t CF_BITMAP = 2;

// A block of `size` bytes, zero-filled; none when the memory cannot be had.
HGLOBAL GlobalAlloc(unsigned flags, std::size_t size);
// The block's bytes; stay where they are until the block is freed.
void* GlobalLock(HGLOBAL block);
bool GlobalUnlock(HGLOBAL block);
std::size_t GlobalSize(HGLOBAL block);
// Frees the block; returns none.
HGLOBAL GlobalFree(HGLOBAL block);
// Blocks larger than `bytes` are refused from now on (0: no limit), so that tests can see what
// happens when memory runs out.
void SetGlobalAllocLimitForTesting(std::size_t bytes);

// Where clipboard data is kept. Implementations receive and return plain bytes.
class TClipboardStore {
public:
    virtual ~TClipboardStore() = default;
    virtual void Clear() = 0;
    // False when the data is refused.
    virtual bool SetData(std::uint32_t format, std::vector<std::uint8_t> bytes) = 0;
    virtual std::optional<std::vector<std::uint8_t>> GetData(std::uint32_t format) = 0;
    virtual bool HasFormat(std::uint32_t format) = 0;
};

// Installs the store the clipboard uses; none restores the in-process default (which starts
// empty).
void SetClipboardStore(std::shared_ptr<TClipboardStore> store);

// The name a format was registered under ("" for unregistered and predefined formats), for
// stores that file data by name.
std::string ClipboardFormatName(std::uint32_t format);

bool EmptyClipboard();
// Hands the block to the clipboard under `format`. On success the clipboard owns the block; on
// refusal (false) the caller still does.
bool SetClipboardData(std::uint32_t format, HGLOBAL block);
// The data of `format`, or none. The block stays the clipboard's.
HGLOBAL GetClipboardData(std::uint32_t format);
bool IsClipboardFormatAvailable(std::uint32_t format);

class TGraphic;
class TPicture;

// Puts a picture on the clipboard: the clipboard is emptied and the picture stores its formats.
void ClipboardAssign(TGraphic& graphic);
// Loads the picture holder from the clipboard: the first registered picture format present, else
// the bitmap format. Fails with EInvalidGraphic "Unsupported clipboard format" when neither is.
void LoadPictureFromClipboard(TPicture& picture);

} // namespace animora
