/* Writes an animated GIF with giflib's encoder, so that the tests can check that our reader
 * reads what another implementation writes.
 *
 * Usage: giflib_write FILE SEED
 *
 * The frames cover what a reader must get right: a large frame on the global colour map whose
 * code stream passes the 4096-entry table limit, frames with local maps from 1 to 8 bits,
 * interlaced frames with and without a local map, a 1 x 1 frame, odd widths, frames placed away
 * from the origin, a comment, graphic control and looping extensions. The pixels come from a
 * small pseudo-random generator seeded with SEED: runs mixed with noise. */
#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned long State;

static unsigned Next(void)
{
    State = State * 6364136223846793005UL + 1442695040888963407UL;
    return (unsigned)(State >> 33);
}

static ColorMapObject* RandomMap(int bits)
{
    int count = 1 << bits;
    GifColorType colors[256];
    for (int i = 0; i < count; ++i) {
        colors[i].Red = (GifByteType)Next();
        colors[i].Green = (GifByteType)Next();
        colors[i].Blue = (GifByteType)Next();
    }
    return GifMakeMapObject(count, colors);
}

static void Fill(GifByteType* pixels, int count, int colors)
{
    int i = 0;
    while (i < count) {
        int value = (int)(Next() % (unsigned)colors);
        int run = (Next() % 4 == 0) ? (int)(Next() % 40) + 1 : 1;
        for (int k = 0; k < run && i < count; ++k)
            pixels[i++] = (GifByteType)value;
    }
}

static int Fail(GifFileType* gif, const char* what)
{
    fprintf(stderr, "giflib_write: %s failed (%d)\n", what, gif->Error);
    int error;
    EGifCloseFile(gif, &error);
    return 1;
}

struct FrameSpec {
    int Left, Top, Width, Height, LocalBits, Interlaced;
};

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: giflib_write FILE SEED\n");
        return 2;
    }
    State = strtoul(argv[2], NULL, 10) * 2654435761UL + 1;
    const int screenWidth = 211, screenHeight = 97, globalBits = 3;
    static const struct FrameSpec frames[] = {
        {0, 0, 211, 97, 0, 0},   /* global map, long enough for a table restart */
        {5, 3, 11, 9, 1, 1},     /* 1-bit local map, interlaced */
        {0, 0, 1, 1, 8, 0},      /* one pixel, 8-bit local map */
        {16, 4, 7, 13, 0, 1},    /* interlaced on the global map */
        {40, 20, 19, 5, 5, 0},   /* odd width, 5-bit local map */
        {100, 50, 33, 31, 2, 0}, /* 2-bit local map */
        {1, 1, 17, 3, 4, 1},     /* interlaced, fewer rows than one pass step */
        {3, 2, 64, 40, 6, 0},    {0, 60, 101, 37, 7, 1},
    };
    int error = 0;
    GifFileType* gif = EGifOpenFileName(argv[1], 0, &error);
    if (gif == NULL) {
        fprintf(stderr, "giflib_write: cannot create %s (%d)\n", argv[1], error);
        return 2;
    }
    EGifSetGifVersion(gif, 1);
    ColorMapObject* global = RandomMap(globalBits);
    if (EGifPutScreenDesc(gif, screenWidth, screenHeight, globalBits, 0, global) != GIF_OK)
        return Fail(gif, "screen descriptor");
    GifFreeMapObject(global);

    GifByteType loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") != GIF_OK || EGifPutExtensionBlock(gif, 3, loop) != GIF_OK ||
        EGifPutExtensionTrailer(gif) != GIF_OK)
        return Fail(gif, "looping extension");

    for (size_t f = 0; f < sizeof frames / sizeof frames[0]; ++f) {
        const struct FrameSpec* frame = &frames[f];
        GraphicsControlBlock control = {DISPOSE_DO_NOT, 0, 10 + (int)f, NO_TRANSPARENT_COLOR};
        GifByteType controlBytes[4];
        EGifGCBToExtension(&control, controlBytes);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, controlBytes) != GIF_OK)
            return Fail(gif, "graphic control extension");
        if (f == 4) {
            const char* text = "written by giflib";
            if (EGifPutComment(gif, text) != GIF_OK)
                return Fail(gif, "comment");
        }
        ColorMapObject* local = frame->LocalBits ? RandomMap(frame->LocalBits) : NULL;
        int colors = 1 << (frame->LocalBits ? frame->LocalBits : globalBits);
        if (EGifPutImageDesc(gif, frame->Left, frame->Top, frame->Width, frame->Height, frame->Interlaced, local) !=
            GIF_OK)
            return Fail(gif, "image descriptor");
        GifFreeMapObject(local);
        GifByteType* pixels = malloc((size_t)frame->Width * (size_t)frame->Height);
        Fill(pixels, frame->Width * frame->Height, colors);
        /* giflib takes the rows in the order they go into the file: for an interlaced frame that
         * is the four-pass order. */
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        int passes = frame->Interlaced ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass)
            for (int row = frame->Interlaced ? start[pass] : 0; row < frame->Height;
                 row += frame->Interlaced ? step[pass] : 1)
                if (EGifPutLine(gif, pixels + (size_t)row * (size_t)frame->Width, frame->Width) != GIF_OK) {
                    free(pixels);
                    return Fail(gif, "image data");
                }
        free(pixels);
    }
    if (EGifCloseFile(gif, &error) != GIF_OK) {
        fprintf(stderr, "giflib_write: closing failed (%d)\n", error);
        return 1;
    }
    return 0;
}
