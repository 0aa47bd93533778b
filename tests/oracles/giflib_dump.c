/* Decodes a GIF file with giflib, an independent decoder, so that the tests can compare what
 * our reader (and our writer) produce with what another implementation sees.
 *
 * Usage: giflib_dump FILE DIR
 *
 * Prints one line for the logical screen and one line per frame:
 *   screen WIDTH HEIGHT COLORS BACKGROUND
 *   frame N LEFT TOP WIDTH HEIGHT INTERLACED LOCALCOLORS
 * and writes DIR/frame-N.idx (the frame's colour indexes in display order, one byte per pixel;
 * giflib undoes the interlacing) and DIR/frame-N.pal (the colour map that applies to the frame,
 * the local one or else the global one, as RGB triples). Exit status 0 when giflib read the
 * whole file, 1 when it refused it (its error code is printed), 2 for a usage or file error. */
#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>

static int WriteBytes(const char* dir, int frame, const char* suffix, const void* bytes, size_t count)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/frame-%d.%s", dir, frame, suffix);
    FILE* out = fopen(path, "wb");
    if (out == NULL)
        return 0;
    size_t written = count ? fwrite(bytes, 1, count, out) : 0;
    return fclose(out) == 0 && written == count;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: giflib_dump FILE DIR\n");
        return 2;
    }
    int error = 0;
    GifFileType* gif = DGifOpenFileName(argv[1], &error);
    if (gif == NULL) {
        printf("error open %d\n", error);
        return error == D_GIF_ERR_OPEN_FAILED ? 2 : 1;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        printf("error slurp %d\n", gif->Error);
        DGifCloseFile(gif, &error);
        return 1;
    }
    printf("screen %d %d %d %d\n", gif->SWidth, gif->SHeight, gif->SColorMap ? gif->SColorMap->ColorCount : 0,
           gif->SBackGroundColor);
    int status = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage* image = &gif->SavedImages[i];
        const GifImageDesc* desc = &image->ImageDesc;
        const ColorMapObject* map = desc->ColorMap ? desc->ColorMap : gif->SColorMap;
        printf("frame %d %d %d %d %d %d %d\n", i, desc->Left, desc->Top, desc->Width, desc->Height,
               desc->Interlace ? 1 : 0, desc->ColorMap ? desc->ColorMap->ColorCount : 0);
        size_t pixels = (size_t)desc->Width * (size_t)desc->Height;
        if (!WriteBytes(argv[2], i, "idx", image->RasterBits, pixels))
            status = 2;
        unsigned char palette[3 * 256];
        int colors = map ? map->ColorCount : 0;
        for (int c = 0; c < colors && c < 256; ++c) {
            palette[3 * c] = map->Colors[c].Red;
            palette[3 * c + 1] = map->Colors[c].Green;
            palette[3 * c + 2] = map->Colors[c].Blue;
        }
        if (!WriteBytes(argv[2], i, "pal", palette, 3 * (size_t)(colors < 256 ? colors : 256)))
            status = 2;
    }
    DGifCloseFile(gif, &error);
    return status;
}
