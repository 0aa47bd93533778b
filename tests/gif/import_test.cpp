// Importing pictures into frames (TGIFSubImage::Assign, TGIFImage::AddFrame): palette bitmaps
// keep their colours, true-colour pictures are reduced, masks become a transparent index, every
// import reports its progress, and a failed import adds no frame. The last test follows the
// application's save road and checks the written file with Pillow.
#include "gif/colortable.h"
#include "gif/document.h"
#include "gif/extensions.h"
#include "gif/frame.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/icon.h"
#include "platform/metafile.h"
#include "platform/streams.h"
#include "support/oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

using namespace animora;

namespace {

std::vector<int> PixelsOf(const TGIFSubImage& frame)
{
    return std::vector<int>(frame.Pixels(), frame.Pixels() + frame.PixelCount());
}

std::vector<TColor> TableOf(const TGIFSubImage& frame)
{
    std::vector<TColor> colours;
    const TGIFLocalColorMap& table = frame.LocalColorTable();
    for (int i = 0; i < table.EntryCount(); ++i)
        colours.push_back(TGIFColorMap::TripleToColor(table.Entries()[i]));
    return colours;
}

std::unique_ptr<TBitmap> Picture24(int width, int height, const std::vector<TColor>& colours)
{
    auto bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->SetPixelColor(x, y, colours[std::size_t(y * width + x)]);
    return bitmap;
}

TPaletteHandle Palette(int count)
{
    std::vector<TPaletteEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({std::uint8_t(i * 3), std::uint8_t(255 - i), std::uint8_t(i * 7), 0});
    return std::make_unique<TPalette>(entries);
}

const TColor Red = RGBColor(255, 0, 0), Green = RGBColor(0, 255, 0), Blue = RGBColor(0, 0, 255);

// A document that keeps true-colour pictures as they are, so that tables are easy to predict.
struct PlainDocument {
    PlainDocument() { Document.Reduction = TReductionMethod::NoReduction; }
    TGIFSubImage& Import(const TPersistent& source) { return *Document.Frames().FrameAt(Document.AddFrame(source)); }
    TGIFImage Document;
};

// ---- palette bitmaps ----

TEST(ImportBitmap, EightBitKeepsItsTableAndIndexes)
{
    TBitmap bitmap(5, 3, TPixelFormat::pf8bit);
    bitmap.SetPalette(Palette(16));
    std::vector<int> want;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            static_cast<std::uint8_t*>(bitmap.ScanLine(y))[x] = std::uint8_t((y * 5 + x) % 16);
            want.push_back((y * 5 + x) % 16);
        }
    TGIFImage document; // the module's default reduction would apply to true colour only
    TGIFSubImage& frame = *document.Frames().FrameAt(document.AddFrame(bitmap));
    EXPECT_EQ(PixelsOf(frame), want);
    ASSERT_EQ(frame.LocalColorTable().EntryCount(), 16);
    EXPECT_EQ(TableOf(frame)[15], RGBColor(45, 240, 105));
    EXPECT_TRUE(frame.HasCachedBitmap());
    EXPECT_EQ(document.Width(), 5);
    EXPECT_EQ(document.Height(), 3);
}

// 4 bits: the high nibble is the left pixel; a row of 3 pixels reads two bytes. 1 bit: the most
// significant bit is the left pixel.
TEST(ImportBitmap, PackedRowsAreUnpackedLeftmostFirst)
{
    TBitmap four(3, 2, TPixelFormat::pf4bit);
    four.SetPalette(Palette(16));
    const std::uint8_t fourRows[2][2] = {{0x12, 0x3F}, {0xA0, 0xBC}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(four.ScanLine(y), fourRows[y], 2);

    TBitmap one(10, 2, TPixelFormat::pf1bit);
    one.SetPalette(std::make_unique<TPalette>(std::vector<TPaletteEntry>{{255, 0, 0, 0}, {0, 0, 255, 0}}));
    const std::uint8_t oneRows[2][2] = {{0xB0, 0x7F}, {0x01, 0x80}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(one.ScanLine(y), oneRows[y], 2);

    PlainDocument document;
    TGIFSubImage& fourFrame = document.Import(four);
    EXPECT_EQ(PixelsOf(fourFrame), (std::vector<int>{1, 2, 3, 10, 0, 11}));
    EXPECT_EQ(fourFrame.LocalColorTable().EntryCount(), 16);

    TGIFSubImage& oneFrame = document.Import(one);
    EXPECT_EQ(PixelsOf(oneFrame), (std::vector<int>{1, 0, 1, 1, 0, 0, 0, 0, 0, 1, //
                                                    0, 0, 0, 0, 0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(TableOf(oneFrame), (std::vector<TColor>{Red, Blue}));
}

// A palette bitmap whose pixels use indexes beyond its colour table shows them black; the
// frame's table is filled up with black so that every index of the frame is in its table.
TEST(ImportBitmap, IndexesBeyondTheTableBecomeBlackEntries)
{
    TBitmap bitmap(2, 1, TPixelFormat::pf8bit);
    bitmap.SetPalette(Palette(2));
    static_cast<std::uint8_t*>(bitmap.ScanLine(0))[1] = 4;
    PlainDocument document;
    TGIFSubImage& frame = document.Import(bitmap);
    EXPECT_EQ(PixelsOf(frame), (std::vector<int>{0, 4}));
    ASSERT_EQ(frame.LocalColorTable().EntryCount(), 5);
    EXPECT_EQ(TableOf(frame)[4], RGBColor(0, 0, 0));
}

// ---- true colour ----

TEST(ImportBitmap, TrueColourWithoutReductionTablesColoursByFirstAppearance)
{
    // Rows from the top, pixels from the left: blue first, then red, then green.
    auto picture = Picture24(3, 3, {Blue, Red, Blue, Red, Red, Green, Green, Blue, Red});
    PlainDocument document;
    TGIFSubImage& frame = document.Import(*picture);
    EXPECT_EQ(TableOf(frame), (std::vector<TColor>{Blue, Red, Green}));
    EXPECT_EQ(PixelsOf(frame), (std::vector<int>{0, 1, 0, 1, 1, 2, 2, 0, 1}));
    // The caller's picture is imported as it is and stays as it was handed in.
    EXPECT_EQ(picture->PixelFormat(), TPixelFormat::pf24bit);
}

// More than eight colours in a row exercise the table search behind the cache of recent
// colours; the result is still the order of first appearance.
TEST(ImportBitmap, ManyColoursStayInOrderOfFirstAppearance)
{
    std::vector<TColor> colours;
    for (int i = 0; i < 40; ++i)
        colours.push_back(RGBColor(std::uint8_t(i * 5), std::uint8_t(i), 7));
    std::vector<TColor> pixels;
    std::vector<int> want;
    for (int i = 0; i < 200; ++i) {
        int k = (i * 7 + i / 13) % 40;
        pixels.push_back(colours[std::size_t(k)]);
        want.push_back(k);
    }
    PlainDocument document;
    TGIFSubImage& frame = document.Import(*Picture24(20, 10, pixels));
    std::vector<TColor> table = TableOf(frame);
    std::vector<int> got = PixelsOf(frame);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(table[std::size_t(got[i])], pixels[i]) << "pixel " << i;
    // First appearance: each table entry is first used after the previous one.
    std::vector<int> firstUse;
    for (int index : got)
        if (std::find(firstUse.begin(), firstUse.end(), index) == firstUse.end())
            firstUse.push_back(index);
    for (std::size_t i = 0; i < firstUse.size(); ++i)
        EXPECT_EQ(firstUse[i], int(i));
}

// Reduced pictures take the 256-entry table of the reduction; the application's settings give
// the 20 static colours at both ends.
TEST(ImportBitmap, TrueColourIsReducedWithTheDocumentSettings)
{
    auto picture = Picture24(2, 2, {Red, Green, Blue, RGBColor(10, 20, 30)});
    picture->SetPixelFormat(TPixelFormat::pfDevice);
    TGIFImage document;
    document.Reduction = TReductionMethod::QuantizeWithSystemColors;
    document.Dither = TDitherKind::Stucki;
    TGIFSubImage& frame = *document.Frames().FrameAt(document.AddFrame(*picture));
    std::vector<TColor> table = TableOf(frame);
    ASSERT_EQ(table.size(), 256u);
    const TPalette& system = DefaultPalette();
    for (int i = 0; i < 10; ++i) {
        const TPaletteEntry& low = system.Entries[std::size_t(i)];
        const TPaletteEntry& high = system.Entries[std::size_t(10 + i)];
        EXPECT_EQ(table[std::size_t(i)], RGBColor(low.peRed, low.peGreen, low.peBlue)) << i;
        EXPECT_EQ(table[std::size_t(246 + i)], RGBColor(high.peRed, high.peGreen, high.peBlue)) << i;
    }
    std::vector<int> pixels = PixelsOf(frame);
    EXPECT_EQ(table[std::size_t(pixels[0])], Red);
    EXPECT_EQ(table[std::size_t(pixels[3])], RGBColor(10, 20, 30));
}

// ---- masks ----

TEST(ImportMask, TransparentColourBecomesTheTransparentIndex)
{
    // Automatic transparency takes the bottom-left pixel's colour: blue.
    auto picture = Picture24(3, 2, {Red, Red, Green, Blue, Red, Red});
    picture->SetTransparent(true);
    PlainDocument document;
    TGIFSubImage& frame = document.Import(*picture);

    std::vector<TColor> table = TableOf(frame);
    std::vector<int> pixels = PixelsOf(frame);
    ASSERT_EQ(table.size(), 4u); // red, green, blue packed by use, then black
    const int transparent = 3;
    EXPECT_EQ(table[transparent], RGBColor(0, 0, 0));
    EXPECT_EQ(pixels[3], transparent);
    for (int i : {0, 1, 4, 5})
        EXPECT_EQ(table[std::size_t(pixels[std::size_t(i)])], Red) << i;
    EXPECT_EQ(table[std::size_t(pixels[2])], Green);
    EXPECT_EQ(table[0], Red); // the most used colour comes first after packing

    ASSERT_EQ(frame.ExtensionBlocks().ItemCount(), 1);
    auto* control = dynamic_cast<TGIFGraphicControlExtension*>(frame.ExtensionBlocks().ItemAt(0));
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->UsesTransparency());
    EXPECT_EQ(control->TransparentIndex(), transparent);
    EXPECT_TRUE(frame.HasTransparency());
    EXPECT_EQ(frame.ControlBlock(), control);
}

TEST(ImportMask, NoMaskedPixelOrAFullTableLeavesTheFrameOpaque)
{
    // The fixed transparent colour does not occur: the black entry is taken back again.
    auto picture = Picture24(3, 1, {Green, Red, Red});
    picture->SetTransparent(true);
    picture->SetTransparentColor(RGBColor(1, 2, 3));
    PlainDocument document;
    TGIFSubImage& frame = document.Import(*picture);
    EXPECT_EQ(TableOf(frame), (std::vector<TColor>{Red, Green})); // packed by use
    EXPECT_EQ(frame.ExtensionBlocks().ItemCount(), 0);
    EXPECT_FALSE(frame.HasTransparency());

    // 256 colours in use leave no room for a transparent colour.
    TBitmap full(16, 16, TPixelFormat::pf8bit);
    full.SetPalette(Palette(256));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            static_cast<std::uint8_t*>(full.ScanLine(y))[x] = std::uint8_t(y * 16 + x);
    full.SetTransparent(true);
    TGIFSubImage& fullFrame = document.Import(full);
    EXPECT_EQ(fullFrame.LocalColorTable().EntryCount(), 256);
    EXPECT_EQ(fullFrame.ExtensionBlocks().ItemCount(), 0);
}

// ---- progress ----

struct ProgressRecord {
    TProgressStage Stage;
    int Percent;
    bool operator==(const ProgressRecord&) const = default;
};

std::vector<ProgressRecord> Converting(TGIFImage& document, const std::function<void()>& action)
{
    std::vector<ProgressRecord> records;
    document.OnProgress = [&](TObject*, TProgressStage stage, std::uint8_t percent, bool, const TRect&,
                              const std::string& message) {
        if (message == "Converting...")
            records.push_back({stage, percent});
    };
    action();
    document.OnProgress = nullptr;
    return records;
}

std::string Show(const std::vector<ProgressRecord>& records)
{
    std::ostringstream text;
    for (auto r : records)
        text << int(r.Stage) << ":" << r.Percent << " ";
    return text.str();
}

TEST(ImportProgress, RunningNoticeEvery32RowsAndAnEndInEveryCase)
{
    using S = TProgressStage;
    PlainDocument document;
    auto tall = Picture24(2, 70, std::vector<TColor>(140, Red));
    auto records = Converting(document.Document, [&] { document.Import(*tall); });
    EXPECT_EQ(records, (std::vector<ProgressRecord>{
                           {S::Starting, 0}, {S::Running, 0}, {S::Running, 46}, {S::Running, 91}, {S::Ending, 100}}))
        << Show(records);

    auto small = Picture24(2, 31, std::vector<TColor>(62, Red));
    records = Converting(document.Document, [&] { document.Import(*small); });
    EXPECT_EQ(records, (std::vector<ProgressRecord>{{S::Starting, 0}, {S::Running, 0}, {S::Ending, 100}}))
        << Show(records);

    // 257 colours cannot be kept without reduction: the end notice says 0.
    std::vector<TColor> many;
    for (int i = 0; i < 257; ++i)
        many.push_back(RGBColor(std::uint8_t(i), std::uint8_t(i >> 8), 0));
    auto wide = Picture24(257, 1, many);
    records = Converting(document.Document, [&] { EXPECT_THROW(document.Import(*wide), GIFException); });
    EXPECT_EQ(records, (std::vector<ProgressRecord>{{S::Starting, 0}, {S::Running, 0}, {S::Ending, 0}}))
        << Show(records);
}

// ---- failures and AddFrame ----

class TThing : public TPersistent {
public:
    std::string ClassName() const override { return "TThing"; }
};

template <typename E>
void ExpectFailure(const std::function<void()>& action, const std::string& message)
{
    try {
        action();
        ADD_FAILURE() << "no error, want \"" << message << "\"";
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(ImportFailure, AFailedImportAddsNoFrame)
{
    PlainDocument document;
    auto first = Picture24(4, 3, std::vector<TColor>(12, Green));
    document.Import(*first);

    std::vector<TColor> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(RGBColor(std::uint8_t(i), std::uint8_t(i >> 8), 9));
    auto tooMany = Picture24(30, 10, many);
    ExpectFailure<GIFException>([&] { document.Document.AddFrame(*tooMany); }, "Color table overflow");
    EXPECT_EQ(document.Document.Frames().ItemCount(), 1);

    // A custom palette is never given on this road: the reduction gives an empty bitmap, whose
    // first row cannot be read.
    document.Document.Reduction = TReductionMethod::CustomPalette;
    ExpectFailure<EInvalidGraphicOperation>([&] { document.Document.AddFrame(*first); },
                                            "Scan line index out of range");
    document.Document.Reduction = TReductionMethod::Quantize;
    document.Document.PaletteBits = 9;
    ExpectFailure<GIFException>([&] { document.Document.AddFrame(*first); }, "PaletteBits must be from 1 to 8");
    EXPECT_EQ(document.Document.Frames().ItemCount(), 1);

    TThing thing;
    ExpectFailure<GIFException>([&] { document.Document.AddFrame(thing); }, "Object type not supported for operation");
    EXPECT_EQ(document.Document.Frames().ItemCount(), 1);

    TGIFSubImage frame(&document.Document);
    ExpectFailure<EConvertError>([&] { frame.Assign(&thing); }, "Cannot assign a TThing to a TGIFSubImage");
}

// ---- other sources ----

TEST(ImportSources, FrameCopyPictureContainerAndOtherGraphics)
{
    PlainDocument document;
    auto picture = Picture24(3, 2, {Red, Red, Green, Blue, Red, Red});
    picture->SetTransparent(true);
    TGIFSubImage& original = document.Import(*picture);

    // Another frame: pixels, table, extensions (owned by the copy) and the bitmap.
    TGIFSubImage copy(&document.Document);
    copy.Assign(&original);
    EXPECT_EQ(PixelsOf(copy), PixelsOf(original));
    EXPECT_EQ(TableOf(copy), TableOf(original));
    EXPECT_EQ(copy.FrameWidth(), 3);
    ASSERT_EQ(copy.ExtensionBlocks().ItemCount(), 1);
    EXPECT_NE(copy.ExtensionBlocks().ItemAt(0), original.ExtensionBlocks().ItemAt(0));
    EXPECT_EQ(copy.ControlBlock(), copy.ExtensionBlocks().ItemAt(0));
    EXPECT_TRUE(copy.HasTransparency());
    EXPECT_TRUE(copy.HasCachedBitmap());

    // Itself: nothing happens. None: the frame is emptied.
    copy.Assign(&copy);
    EXPECT_EQ(PixelsOf(copy), PixelsOf(original));
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.IsBlank());
    EXPECT_EQ(copy.ExtensionBlocks().ItemCount(), 0);

    // A picture container hands over the graphic it holds (the document takes pictures only).
    TPicture holder;
    holder.SetGraphic(Picture24(2, 1, {Blue, Green}));
    TGIFSubImage held(&document.Document);
    held.Assign(&holder);
    EXPECT_EQ(TableOf(held), (std::vector<TColor>{Blue, Green}));
    ExpectFailure<GIFException>([&] { document.Document.AddFrame(holder); }, "Object type not supported for operation");

    // Any other graphic is drawn into a bitmap and imported as one.
    class TSwatch : public TGraphic {
    public:
        bool Empty() const override { return false; }
        int Width() const override { return 4; }
        int Height() const override { return 2; }
        void SetWidth(int) override {}
        void SetHeight(int) override {}
        void LoadFromStream(TStream&) override {}
        void SaveToStream(TStream&) override {}
        void Draw(TCanvas& canvas, const TRect& rect) override
        {
            canvas.Brush.Color = RGBColor(200, 100, 50);
            canvas.FillRect(rect);
        }
    } swatch;
    TGIFSubImage& drawn = document.Import(swatch);
    EXPECT_EQ(TableOf(drawn), (std::vector<TColor>{RGBColor(200, 100, 50)}));
    EXPECT_EQ(PixelsOf(drawn), std::vector<int>(8, 0));
}

// Icons and metafiles are drawn into a bitmap; what they do not cover becomes transparent.
TEST(ImportSources, IconsAndMetafilesBringTheirOwnMasks)
{
    PlainDocument document;
    auto image = Picture24(3, 1, {Red, RGBColor(0, 0, 0), Green});
    TBitmap mask(3, 1, TPixelFormat::pf1bit);
    static_cast<std::uint8_t*>(mask.ScanLine(0))[0] = 0x40; // the middle pixel is transparent
    TIcon icon;
    icon.SetImage(*image, mask);
    TGIFSubImage& iconFrame = document.Import(icon);
    std::vector<TColor> table = TableOf(iconFrame);
    std::vector<int> pixels = PixelsOf(iconFrame);
    ASSERT_EQ(iconFrame.ExtensionBlocks().ItemCount(), 1);
    const int transparent = iconFrame.ControlBlock()->TransparentIndex();
    EXPECT_EQ(pixels[1], transparent);
    EXPECT_EQ(table[std::size_t(pixels[0])], Red);
    EXPECT_EQ(table[std::size_t(pixels[2])], Green);

    // The metafile paints the left half of its 4 x 2 picture.
    TMetafile metafile;
    metafile.SetWidth(4);
    metafile.SetHeight(2);
    metafile.SetDrawRoutine([](TCanvas& canvas, const TRect& rect) {
        canvas.Brush.Color = Blue;
        canvas.FillRect(TRect{rect.Left, rect.Top, rect.Left + rect.Width() / 2, rect.Bottom});
    });
    TGIFSubImage& drawn = document.Import(metafile);
    ASSERT_NE(drawn.ControlBlock(), nullptr);
    const int clear = drawn.ControlBlock()->TransparentIndex();
    table = TableOf(drawn);
    pixels = PixelsOf(drawn);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const int index = pixels[std::size_t(y * 4 + x)];
            if (x < 2)
                EXPECT_EQ(table[std::size_t(index)], Blue) << x << "," << y;
            else
                EXPECT_EQ(index, clear) << x << "," << y;
        }
}

// ---- the application's save road ----

// PSNR in dB of `decoded` against `source`, both RGB bytes.
double Psnr(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& decoded)
{
    double sum = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        double d = double(source[i]) - double(decoded[i]);
        sum += d * d;
    }
    double mse = sum / double(source.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Each channel averaged over the 5 x 5 pixels around each pixel (clipped at the edges): what an
// eye sees of a dithered picture from a little further away.
std::vector<std::uint8_t> Blur(const std::vector<std::uint8_t>& rgb, int width, int height)
{
    std::vector<std::uint8_t> out(rgb.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0, count = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        int yy = y + dy, xx = x + dx;
                        if (yy >= 0 && yy < height && xx >= 0 && xx < width) {
                            sum += rgb[std::size_t((yy * width + xx) * 3 + c)];
                            ++count;
                        }
                    }
                out[std::size_t((y * width + x) * 3 + c)] = std::uint8_t((sum + count / 2) / count);
            }
    return out;
}

// A 24-bit picture with smooth gradients, a flat disc and a fine checkerboard, reduced with the
// application's settings (octree palette with the 20 system colours, Stucki), added with
// AddFrame, written by the module and decoded by Pillow: Pillow reads exactly our indexes, and
// the colours stay close to the source. Measured on this picture: 28.6 dB pixel by pixel and
// 38.0 dB after a 5 x 5 blur. Dithering trades pixel accuracy for the average colour of an area,
// so the blurred figure is the one that shows it working: without dithering (Nearest) the same
// palette gives 30.6 dB and 34.8 dB. The bounds leave room for small changes of the quantizer
// while catching a lost palette, misplaced indexes or dithering that no longer diffuses.
TEST(ImportSavePath, ApplicationSettingsSurviveAnIndependentDecoder)
{
    const int width = 160, height = 120;
    std::vector<std::uint8_t> rgb;
    auto picture = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int r = x * 255 / (width - 1), g = y * 255 / (height - 1), b = (x + y) % 64 * 4;
            if ((x - 50) * (x - 50) + (y - 60) * (y - 60) < 900)
                r = 240, g = 200, b = 30;
            if (x > 110 && y > 20 && y < 50)
                r = g = b = (x + y) % 2 ? 250 : 10;
            picture->SetPixelColor(x, y, RGBColor(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)));
            rgb.insert(rgb.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
        }
    picture->SetPixelFormat(TPixelFormat::pfDevice); // as the application's bitmap arrives

    const TDocumentDefaults saved = DocumentDefaults;
    DocumentDefaults.Reduction = TReductionMethod::QuantizeWithSystemColors;
    DocumentDefaults.Dither = TDitherKind::Stucki;
    DocumentDefaults.PaletteBits = 8;
    TGIFImage document;
    DocumentDefaults = saved;
    const int index = document.AddFrame(*picture);
    TGIFSubImage& frame = *document.Frames().FrameAt(index);
    EXPECT_EQ(document.Width(), width);
    EXPECT_EQ(document.Height(), height);

    TMemoryStream stream;
    document.SaveToStream(stream);
    const std::string dir = testsupport::TempDir();
    std::vector<std::uint8_t> bytes(std::size_t(stream.Size()));
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
    testsupport::WriteFile(dir + "/save.gif", bytes);

    std::string summary;
    ASSERT_EQ(oracle::RunPillow({"dump", dir + "/save.gif", dir}, &summary, ""), 0) << summary;
    EXPECT_EQ(summary.rfind("ok 160 120 P 1", 0), 0u) << summary;

    std::vector<std::uint8_t> indexes = testsupport::ReadFile(dir + "/frame-0.idx");
    ASSERT_EQ(indexes.size(), std::size_t(width * height));
    EXPECT_TRUE(std::equal(indexes.begin(), indexes.end(), frame.Pixels()));

    std::vector<std::uint8_t> decoded = testsupport::ReadFile(dir + "/frame-0.rgb");
    ASSERT_EQ(decoded.size(), rgb.size());
    const double psnr = Psnr(rgb, decoded);
    const double smoothPsnr = Psnr(Blur(rgb, width, height), Blur(decoded, width, height));
    std::printf("PSNR of the saved frame against its source: %.2f dB, after a 5 x 5 blur %.2f dB\n", psnr, smoothPsnr);
    EXPECT_GT(psnr, 27.0);
    EXPECT_GT(smoothPsnr, 36.5);
}

} // namespace
