// The peers of the decoding benchmarks, each reading a GIF from memory: giflib (DGifSlurp, then
// a composer of its own) and, when the build found wuffs' C release (ANIMORA_WUFFS), wuffs' GIF
// decoder. Both composers follow the rules our TGIFComposer follows: the screen starts fully
// transparent, transparent pixels leave it as it is, disposal 2 clears the frame's rectangle and 3
// puts back what lay under it, both by rectangle. Each call reports the frames it composed and,
// when asked, one hash of every composed screen, so that a benchmark can check that all agree.
#pragma once

#include <gif_lib.h>

#if ANIMORA_WUFFS
#include "wuffs-v0.4.c"
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace animora {

// FNV-1a over a screen.
inline std::uint64_t HashScreen(const std::uint8_t* bytes, std::size_t count)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

struct TComposedRun {
    int Frames = 0;
    // A few screen bytes summed, so that no work can be left out.
    std::uint64_t Check = 0;
};

// A rectangle clipped to a screen.
struct TPeerArea {
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

inline TPeerArea ClipToScreen(int left, int top, int width, int height, int screenWidth, int screenHeight)
{
    TPeerArea a{left, top, std::min(left + width, screenWidth), std::min(top + height, screenHeight)};
    a.X0 = std::min(a.X0, a.X1);
    a.Y0 = std::min(a.Y0, a.Y1);
    return a;
}

// Copies an area of a screen of 4-byte pixels to a packed buffer (save) or back (restore).
inline void CopyScreenArea(std::uint8_t* screen, int screenWidth, const TPeerArea& a, std::vector<std::uint8_t>& saved,
                           bool save)
{
    const std::size_t row = std::size_t(a.X1 - a.X0) * 4;
    if (save)
        saved.resize(row * std::size_t(a.Y1 - a.Y0));
    for (int y = a.Y0; y < a.Y1; ++y) {
        std::uint8_t* at = screen + (std::size_t(y) * std::size_t(screenWidth) + std::size_t(a.X0)) * 4;
        std::uint8_t* keep = saved.data() + std::size_t(y - a.Y0) * row;
        if (save)
            std::memcpy(keep, at, row);
        else
            std::memcpy(at, keep, row);
    }
}

inline void ClearScreenArea(std::uint8_t* screen, int screenWidth, const TPeerArea& a)
{
    for (int y = a.Y0; y < a.Y1; ++y)
        std::memset(screen + (std::size_t(y) * std::size_t(screenWidth) + std::size_t(a.X0)) * 4, 0,
                    std::size_t(a.X1 - a.X0) * 4);
}

struct TGiflibReader {
    const std::vector<std::uint8_t>* Bytes;
    std::size_t At = 0;
};

inline int GiflibRead(GifFileType* gif, GifByteType* into, int count)
{
    auto* reader = static_cast<TGiflibReader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(std::size_t(count), reader->Bytes->size() - reader->At);
    std::memcpy(into, reader->Bytes->data() + reader->At, n);
    reader->At += n;
    return int(n);
}

// giflib's index decoding: the frames it read, negative when it refused the file.
inline int GiflibLoad(const std::vector<std::uint8_t>& bytes)
{
    TGiflibReader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, GiflibRead, &error);
    if (gif == nullptr)
        return -1;
    const int frames = DGifSlurp(gif) == GIF_OK ? gif->ImageCount : -1;
    DGifCloseFile(gif, &error);
    return frames;
}

inline void GiflibDraw(const SavedImage& image, const ColorMapObject* map, int transparent, std::uint8_t* screen,
                       int width, const TPeerArea& a)
{
    const GifImageDesc& desc = image.ImageDesc;
    std::uint32_t colors[256];
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t black[4] = {0, 0, 0, 255};
        std::memcpy(&colors[i], black, 4);
    }
    for (int i = 0; map != nullptr && i < std::min(map->ColorCount, 256); ++i) {
        const std::uint8_t rgba[4] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, 255};
        std::memcpy(&colors[i], rgba, 4);
    }
    for (int y = a.Y0; y < a.Y1; ++y) {
        const GifByteType* in =
            image.RasterBits + std::size_t(y - desc.Top) * std::size_t(desc.Width) + std::size_t(a.X0 - desc.Left);
        auto* out = reinterpret_cast<std::uint32_t*>(screen) + std::size_t(y) * std::size_t(width) + a.X0;
        for (int x = 0; x < a.X1 - a.X0; ++x)
            if (in[x] != transparent)
                out[x] = colors[in[x]];
    }
}

// giflib's decoding and a composer written on it, as a program using giflib writes one.
inline TComposedRun GiflibCompose(const std::vector<std::uint8_t>& bytes, std::vector<std::uint64_t>* hashes = nullptr)
{
    TComposedRun result;
    TGiflibReader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, GiflibRead, &error);
    if (gif == nullptr)
        return result;
    DGifSlurp(gif);
    const int width = gif->SWidth, height = gif->SHeight;
    std::vector<std::uint32_t> screenPixels(std::size_t(width) * std::size_t(height));
    auto* screen = reinterpret_cast<std::uint8_t*>(screenPixels.data());
    std::vector<std::uint8_t> saved;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        if (image.RasterBits == nullptr)
            break;
        GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& desc = image.ImageDesc;
        const TPeerArea area = ClipToScreen(desc.Left, desc.Top, desc.Width, desc.Height, width, height);
        if (gcb.DisposalMode == DISPOSE_PREVIOUS)
            CopyScreenArea(screen, width, area, saved, true);
        GiflibDraw(image, map, gcb.TransparentColor, screen, width, area);
        ++result.Frames;
        if (!screenPixels.empty())
            result.Check += screen[std::size_t(i) % (std::size_t(width) * 4)];
        if (hashes != nullptr)
            hashes->push_back(HashScreen(screen, screenPixels.size() * 4));
        if (gcb.DisposalMode == DISPOSE_BACKGROUND)
            ClearScreenArea(screen, width, area);
        else if (gcb.DisposalMode == DISPOSE_PREVIOUS)
            CopyScreenArea(screen, width, area, saved, false);
    }
    DGifCloseFile(gif, &error);
    return result;
}

#if ANIMORA_WUFFS

// One wuffs decoder over bytes in memory, its screen in `format`.
class TWuffs {
public:
    TWuffs(const std::vector<std::uint8_t>& bytes, std::uint32_t format)
        : Decoder(static_cast<wuffs_gif__decoder*>(std::malloc(sizeof__wuffs_gif__decoder())))
    {
        Source = wuffs_base__ptr_u8__reader(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), true);
        if (Decoder == nullptr || wuffs_gif__decoder__initialize(Decoder, sizeof__wuffs_gif__decoder(), WUFFS_VERSION,
                                                                 WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED)
                                          .repr != nullptr)
            return;
        wuffs_base__image_config config{};
        if (wuffs_gif__decoder__decode_image_config(Decoder, &config, &Source).repr != nullptr)
            return;
        Width = int(wuffs_base__pixel_config__width(&config.pixcfg));
        Height = int(wuffs_base__pixel_config__height(&config.pixcfg));
        Indexed = format != WUFFS_BASE__PIXEL_FORMAT__RGBA_NONPREMUL;
        const std::size_t pixelBytes = Indexed ? 1 : 4;
        // An indexed screen keeps its palette in front of its pixels.
        const std::size_t paletteBytes = Indexed ? WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH : 0;
        wuffs_base__pixel_config__set(&config.pixcfg, format, WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, std::uint32_t(Width),
                                      std::uint32_t(Height));
        ScreenBytes = std::size_t(Width) * std::size_t(Height) * pixelBytes;
        Memory = static_cast<std::uint8_t*>(std::calloc(paletteBytes + std::max<std::size_t>(ScreenBytes, 1), 1));
        Screen = Memory != nullptr ? Memory + paletteBytes : nullptr;
        WorkLength = std::size_t(wuffs_gif__decoder__workbuf_len(Decoder).max_incl);
        Work = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(WorkLength, 1)));
        Ready = Screen != nullptr && Work != nullptr &&
                wuffs_base__pixel_buffer__set_from_slice(&Buffer, &config.pixcfg,
                                                         wuffs_base__make_slice_u8(Memory, paletteBytes + ScreenBytes))
                        .repr == nullptr;
    }
    ~TWuffs()
    {
        std::free(Work);
        std::free(Memory);
        std::free(Decoder);
    }
    TWuffs(const TWuffs&) = delete;
    TWuffs& operator=(const TWuffs&) = delete;

    // Reads the next frame's configuration; false at the end or at an error.
    bool NextConfig(wuffs_base__frame_config& frame)
    {
        return Ready && wuffs_gif__decoder__decode_frame_config(Decoder, &frame, &Source).repr == nullptr;
    }
    // Decodes that frame's pixels onto the screen; false at an error.
    bool Decode(const wuffs_base__frame_config& frame)
    {
        // Indexes are written as they come; colours are drawn over the screen unless the frame
        // covers it.
        const wuffs_base__pixel_blend blend = Indexed || wuffs_base__frame_config__overwrite_instead_of_blend(&frame)
                                                  ? WUFFS_BASE__PIXEL_BLEND__SRC
                                                  : WUFFS_BASE__PIXEL_BLEND__SRC_OVER;
        return wuffs_gif__decoder__decode_frame(Decoder, &Buffer, &Source, blend,
                                                wuffs_base__make_slice_u8(Work, WorkLength), nullptr)
                   .repr == nullptr;
    }
    // The frame's rectangle on the screen.
    TPeerArea Bounds(const wuffs_base__frame_config& frame) const
    {
        const wuffs_base__rect_ie_u32 b = wuffs_base__frame_config__bounds(&frame);
        return ClipToScreen(int(b.min_incl_x), int(b.min_incl_y), int(b.max_excl_x - b.min_incl_x),
                            int(b.max_excl_y - b.min_incl_y), Width, Height);
    }

    int Width = 0;
    int Height = 0;
    std::uint8_t* Screen = nullptr;
    std::size_t ScreenBytes = 0;

private:
    wuffs_gif__decoder* Decoder;
    wuffs_base__io_buffer Source{};
    wuffs_base__pixel_buffer Buffer{};
    std::uint8_t* Memory = nullptr;
    std::uint8_t* Work = nullptr;
    std::size_t WorkLength = 0;
    bool Indexed = false;
    bool Ready = false;
};

// wuffs' index decoding: every frame's indexes onto one screen of indexes, as its decoder gives
// them; the frames it decoded.
inline int WuffsLoad(const std::vector<std::uint8_t>& bytes)
{
    TWuffs wuffs(bytes, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY);
    wuffs_base__frame_config frame{};
    int frames = 0;
    while (wuffs.NextConfig(frame) && wuffs.Decode(frame))
        ++frames;
    return frames;
}

// wuffs' decoding into straight-alpha RGBA with the same composing rules.
inline TComposedRun WuffsCompose(const std::vector<std::uint8_t>& bytes, std::vector<std::uint64_t>* hashes = nullptr)
{
    TComposedRun result;
    TWuffs wuffs(bytes, WUFFS_BASE__PIXEL_FORMAT__RGBA_NONPREMUL);
    std::vector<std::uint8_t> saved;
    wuffs_base__frame_config frame{};
    while (wuffs.NextConfig(frame)) {
        const TPeerArea area = wuffs.Bounds(frame);
        const std::uint8_t disposal = wuffs_base__frame_config__disposal(&frame);
        // A frame that restores the previous picture keeps what lies under it before it is drawn.
        if (disposal == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_PREVIOUS)
            CopyScreenArea(wuffs.Screen, wuffs.Width, area, saved, true);
        if (!wuffs.Decode(frame))
            break;
        ++result.Frames;
        if (wuffs.ScreenBytes != 0)
            result.Check += wuffs.Screen[std::size_t(result.Frames) % (std::size_t(wuffs.Width) * 4)];
        if (hashes != nullptr)
            hashes->push_back(HashScreen(wuffs.Screen, wuffs.ScreenBytes));
        if (disposal == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_BACKGROUND)
            ClearScreenArea(wuffs.Screen, wuffs.Width, area);
        else if (disposal == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_PREVIOUS)
            CopyScreenArea(wuffs.Screen, wuffs.Width, area, saved, false);
    }
    return result;
}

#endif

} // namespace animora
