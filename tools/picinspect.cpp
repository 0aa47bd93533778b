// picinspect FILE OUT.pam
//
// Loads a picture the way Animora does (BMP through our own reader, JPEG through the JPEG
// picture when it is built in), converts it to 32 bits and writes it as a PAM file
// (TUPLTYPE RGB_ALPHA, alpha 255), so other programs can compare our decoding with theirs.
// The format is chosen by the file's first bytes, not by its name.
// Exit status: 0 written, 1 refused (the reason on stderr), 2 wrong arguments.
#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/outputfile.h"
#include "platform/streams.h"

#if __has_include("platform/jpeg.h")
#include "platform/jpeg.h"
#define PICINSPECT_HAS_JPEG 1
#endif

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<TBitmap> LoadPicture(const std::string& fileName)
{
    TFileStream stream(fileName, TFileMode::OpenRead);
    std::uint8_t signature[3] = {0, 0, 0};
    std::int64_t got = stream.Read(signature, 3);
    stream.SetPosition(0);
    auto bitmap = std::make_unique<TBitmap>();
    if (got >= 2 && signature[0] == 'B' && signature[1] == 'M') {
        bitmap->LoadFromStream(stream);
        return bitmap;
    }
    if (got >= 3 && signature[0] == 0xFF && signature[1] == 0xD8 && signature[2] == 0xFF) {
#ifdef PICINSPECT_HAS_JPEG
        TJPEGImage jpeg;
        jpeg.LoadFromStream(stream);
        bitmap->Assign(&jpeg);
        return bitmap;
#else
        throw EInvalidGraphic("JPEG pictures are not supported by this build");
#endif
    }
    throw EInvalidGraphic("Unknown picture format (neither BMP nor JPEG)");
}

void WritePam(const std::string& fileName, TBitmap& bitmap)
{
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    std::string header = "P7\nWIDTH " + std::to_string(bitmap.Width()) + "\nHEIGHT " + std::to_string(bitmap.Height()) +
                         "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    TOutputFile file(fileName);
    TStream& out = file.Stream();
    out.WriteBuffer(header.data(), std::int64_t(header.size()));
    std::vector<std::uint32_t> row(std::size_t(bitmap.Width()));
    std::vector<std::uint8_t> bytes(row.size() * 4);
    for (int y = 0; y < bitmap.Height(); ++y) {
        bitmap.ReadRowArgb(y, row.data());
        for (std::size_t x = 0; x < row.size(); ++x) {
            bytes[4 * x] = std::uint8_t(row[x] >> 16);
            bytes[4 * x + 1] = std::uint8_t(row[x] >> 8);
            bytes[4 * x + 2] = std::uint8_t(row[x]);
            bytes[4 * x + 3] = 255;
        }
        out.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    }
    file.Commit();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: picinspect FILE OUT.pam\n");
        return 2;
    }
    try {
        std::unique_ptr<TBitmap> bitmap = LoadPicture(argv[1]);
        WritePam(argv[2], *bitmap);
    } catch (const Exception& e) {
        std::fprintf(stderr, "picinspect: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
