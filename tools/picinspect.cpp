// picinspect FILE OUT.pam
//
// Loads a picture the way Animora does, through its table of picture formats (BMP, JPEG, PNG, GIF:
// a JPEG turned upright by its Exif orientation, a PNG laid on white, a GIF's first frame as a
// viewer shows it), converts it to 32 bits and writes it as a PAM file (TUPLTYPE RGB_ALPHA, alpha
// 255), so other programs can compare our decoding with theirs. The format is chosen by the
// file's first bytes, not by its name.
// Exit status: 0 written, 1 refused (the reason on stderr), 2 wrong arguments.
#include "app/prepare.h"
#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/outputfile.h"
#include "platform/streams.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace animora;

namespace {

// The picture as animora takes it in: sniffed by the table of picture formats, checked as a
// picture is before it joins a run, then its first picture decoded at full size.
std::unique_ptr<TBitmap> LoadPicture(const std::string& fileName)
{
    const TCheckedPicture checked = CheckPictureFile(fileName, CurrentPictureDecoding());
    TPictureDecoding decoding = CurrentPictureDecoding();
    decoding.FirstOnly = true;
    auto bitmap = std::make_unique<TBitmap>();
    OpenPictureFrames(checked.File, decoding)->Next(*bitmap);
    return bitmap;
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
        // Damage the reader read past is told, as animora tells it; the picture is written.
        for (const TPictureWarning& warning : TakePictureWarnings())
            std::fprintf(stderr, "picinspect: %s: warning: %s\n", argv[1], warning.Message.c_str());
        WritePam(argv[2], *bitmap);
    } catch (const Exception& e) {
        std::fprintf(stderr, "picinspect: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
