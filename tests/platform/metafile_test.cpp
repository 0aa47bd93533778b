// The vector picture: a size plus a drawing routine, drawn through canvases like any graphic.
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/metafile.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

using namespace animora;

namespace {

// A 6 x 4 picture: a red bar over its left half, scaled to wherever it is drawn.
TMetafile RedBar()
{
    TMetafile metafile;
    metafile.SetWidth(6);
    metafile.SetHeight(4);
    metafile.SetDrawRoutine([](TCanvas& canvas, const TRect& rect) {
        canvas.Brush.Color = RGBColor(255, 0, 0);
        canvas.FillRect(TRect{rect.Left, rect.Top, rect.Left + rect.Width() / 2, rect.Bottom});
    });
    return metafile;
}

} // namespace

TEST(Metafile, DrawsThroughCanvasesAtAnyScale)
{
    TMetafile metafile = RedBar();
    EXPECT_FALSE(metafile.Empty());
    TBitmap target(12, 8, TPixelFormat::pf24bit);
    target.Canvas().StretchDraw(TRect{0, 0, 12, 8}, metafile);
    EXPECT_EQ(target.PixelColor(5, 7), RGBColor(255, 0, 0));
    EXPECT_EQ(target.PixelColor(6, 0), RGBColor(0, 0, 0));

    // A bitmap assigned from it is drawn at the picture's own size.
    TBitmap bitmap;
    bitmap.Assign(&metafile);
    EXPECT_EQ(bitmap.Width(), 6);
    EXPECT_EQ(bitmap.Height(), 4);
    EXPECT_EQ(bitmap.PixelColor(2, 3), RGBColor(255, 0, 0));
    EXPECT_EQ(bitmap.PixelColor(3, 3), RGBColor(0, 0, 0));
}

TEST(Metafile, RenderingsOnWhiteAndBlackShowWhatItCovers)
{
    // Drawn once on white and once on black and combined by exclusive or, covered pixels come
    // out black and uncovered ones white: the picture's own transparency mask.
    TMetafile metafile = RedBar();
    auto render = [&](TColor background) {
        auto bitmap = std::make_unique<TBitmap>(6, 4, TPixelFormat::pf24bit);
        bitmap->Canvas().Brush.Color = background;
        bitmap->Canvas().FillRect(TRect{0, 0, 6, 4});
        bitmap->Canvas().Draw(0, 0, metafile);
        return bitmap;
    };
    auto onWhite = render(RGBColor(255, 255, 255));
    auto onBlack = render(RGBColor(0, 0, 0));
    onWhite->Canvas().CopyMode = TCopyMode::cmSrcInvert;
    onWhite->Canvas().Draw(0, 0, *onBlack);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(onWhite->PixelColor(x, y), x < 3 ? RGBColor(0, 0, 0) : RGBColor(255, 255, 255))
                << "(" << x << ", " << y << ")";
}

TEST(Metafile, EmptyUntilSizedWithARoutineAndNoFileFormat)
{
    TMetafile metafile;
    EXPECT_TRUE(metafile.Empty());
    metafile.SetWidth(5);
    metafile.SetHeight(5);
    EXPECT_TRUE(metafile.Empty());
    int calls = 0;
    metafile.SetDrawRoutine([&](TCanvas&, const TRect&) { ++calls; });
    EXPECT_FALSE(metafile.Empty());
    TBitmap target(5, 5, TPixelFormat::pf24bit);
    target.Canvas().Draw(0, 0, metafile);
    EXPECT_EQ(calls, 1);

    TMetafile copy;
    copy.Assign(&metafile);
    EXPECT_EQ(copy.Width(), 5);
    copy.Draw(target.Canvas(), TRect{0, 0, 5, 5});
    EXPECT_EQ(calls, 2);
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());

    try {
        metafile.SetHeight(-1);
        FAIL() << "negative size accepted";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "Invalid metafile size");
    }
    TMemoryStream stream;
    try {
        metafile.SaveToStream(stream);
        FAIL() << "metafile saved";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "Metafiles cannot be loaded or saved");
    }
    try {
        TBitmap bitmap;
        TMetafile().Assign(&bitmap);
        FAIL() << "bitmap assigned to a metafile";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TBitmap to a TMetafile");
    }
}
