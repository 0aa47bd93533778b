/* Decodes a GIF with giflib and composes its frames by the GIF89a rules, independently of our
 * own reader, renderer and painter, so that the tests can compare what we show with what the
 * format says should be shown.
 *
 * Usage: giflib_compose FILE OUTDIR
 *
 * The composition:
 *   - the canvas is the logical screen and starts fully transparent (every byte 0); the
 *     background colour is not painted;
 *   - a frame is clipped to the screen; a pixel whose index is the frame's transparent index
 *     leaves the canvas as it is; an index beyond the colour table that applies (the local one,
 *     else the global one; none at all counts as empty) is shown as opaque black;
 *   - after a frame is shown its disposal applies before the next frame is drawn: 2 clears the
 *     frame's rectangle (clipped) to transparent, 3 puts back the canvas as it was before the
 *     frame was drawn; 0, 1 and the reserved 4 to 7 leave the canvas as it is.
 *
 * After every frame it writes OUTDIR/frame-N.pam (P7, TUPLTYPE RGB_ALPHA, the whole screen) and
 * prints one JSON line:
 *   {"frame":N,"delay":D,"disposal":M,"left":L,"top":T,"width":W,"height":H}
 * where D is the frame's delay in hundredths of a second as stored (0 without a control block)
 * and M its disposal method (0 without one). Exit status: 0 when giflib read the whole file,
 * 1 when it refused it (the frames it did read are still composed and written), 2 for a usage
 * or file error. */
#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int WritePam(const char* dir, int frame, int width, int height, const unsigned char* rgba)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/frame-%d.pam", dir, frame);
    FILE* out = fopen(path, "wb");
    if (out == NULL)
        return 0;
    fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", width, height);
    size_t bytes = (size_t)width * (size_t)height * 4;
    size_t written = bytes ? fwrite(rgba, 1, bytes, out) : 0;
    return fclose(out) == 0 && written == bytes;
}

/* The frame's rectangle clipped to the screen, as [x0, x1) x [y0, y1). */
typedef struct {
    int x0, y0, x1, y1;
} Clip;

static Clip ClipToScreen(const GifImageDesc* desc, int width, int height)
{
    Clip c = {desc->Left, desc->Top, desc->Left + desc->Width, desc->Top + desc->Height};
    if (c.x1 > width)
        c.x1 = width;
    if (c.y1 > height)
        c.y1 = height;
    if (c.x0 > c.x1)
        c.x0 = c.x1;
    if (c.y0 > c.y1)
        c.y0 = c.y1;
    return c;
}

static void DrawFrame(const SavedImage* image, const ColorMapObject* map, int transparent, unsigned char* canvas,
                      int width, int height)
{
    const GifImageDesc* desc = &image->ImageDesc;
    Clip c = ClipToScreen(desc, width, height);
    int colors = map ? map->ColorCount : 0;
    for (int y = c.y0; y < c.y1; ++y) {
        const GifByteType* row = image->RasterBits + (size_t)(y - desc->Top) * desc->Width;
        for (int x = c.x0; x < c.x1; ++x) {
            int index = row[x - desc->Left];
            if (index == transparent)
                continue;
            unsigned char* out = canvas + ((size_t)y * width + x) * 4;
            if (index < colors) {
                out[0] = map->Colors[index].Red;
                out[1] = map->Colors[index].Green;
                out[2] = map->Colors[index].Blue;
            } else {
                out[0] = out[1] = out[2] = 0;
            }
            out[3] = 255;
        }
    }
}

static void ClearRect(const GifImageDesc* desc, unsigned char* canvas, int width, int height)
{
    Clip c = ClipToScreen(desc, width, height);
    for (int y = c.y0; y < c.y1; ++y)
        memset(canvas + ((size_t)y * width + c.x0) * 4, 0, (size_t)(c.x1 - c.x0) * 4);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: giflib_compose FILE OUTDIR\n");
        return 2;
    }
    int error = 0;
    GifFileType* gif = DGifOpenFileName(argv[1], &error);
    if (gif == NULL) {
        fprintf(stderr, "giflib_compose: cannot open %s (giflib error %d)\n", argv[1], error);
        return error == D_GIF_ERR_OPEN_FAILED ? 2 : 1;
    }
    int status = DGifSlurp(gif) == GIF_OK ? 0 : 1;
    if (status != 0)
        fprintf(stderr, "giflib_compose: giflib refused %s (error %d)\n", argv[1], gif->Error);

    int width = gif->SWidth, height = gif->SHeight;
    size_t bytes = (size_t)width * (size_t)height * 4;
    unsigned char* canvas = calloc(bytes ? bytes : 1, 1);
    unsigned char* saved = calloc(bytes ? bytes : 1, 1);
    if (canvas == NULL || saved == NULL) {
        fprintf(stderr, "giflib_compose: out of memory\n");
        return 2;
    }
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage* image = &gif->SavedImages[i];
        if (image->RasterBits == NULL)
            break; /* a frame giflib could not read */
        GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        int hasControl = DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK;
        const ColorMapObject* map = image->ImageDesc.ColorMap ? image->ImageDesc.ColorMap : gif->SColorMap;
        if (gcb.DisposalMode == DISPOSE_PREVIOUS)
            memcpy(saved, canvas, bytes);
        DrawFrame(image, map, hasControl ? gcb.TransparentColor : NO_TRANSPARENT_COLOR, canvas, width, height);
        if (!WritePam(argv[2], i, width, height, canvas)) {
            fprintf(stderr, "giflib_compose: cannot write into %s\n", argv[2]);
            status = 2;
            break;
        }
        const GifImageDesc* desc = &image->ImageDesc;
        printf("{\"frame\":%d,\"delay\":%d,\"disposal\":%d,\"left\":%d,\"top\":%d,\"width\":%d,"
               "\"height\":%d}\n",
               i, hasControl ? gcb.DelayTime : 0, hasControl ? gcb.DisposalMode : 0, desc->Left, desc->Top, desc->Width,
               desc->Height);
        if (gcb.DisposalMode == DISPOSE_BACKGROUND)
            ClearRect(desc, canvas, width, height);
        else if (gcb.DisposalMode == DISPOSE_PREVIOUS)
            memcpy(canvas, saved, bytes);
    }
    free(canvas);
    free(saved);
    DGifCloseFile(gif, &error);
    return status;
}
