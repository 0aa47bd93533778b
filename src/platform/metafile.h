// A vector picture: a size and a drawing routine that paints it onto any canvas at any scale.
// It stands where a desktop toolkit has recorded drawing commands (metafiles); the picture import
// treats it like one: drawn into a bitmap, with a mask made from what the drawing covers.
#pragma once

#include "platform/graphics.h"

#include <functional>

namespace animora {

class TMetafile : public TGraphic {
public:
    // Paints the picture into `rect` of the canvas, scaled to it. Pixels the routine leaves alone
    // are not part of the picture (they show what was under it).
    using TDrawRoutine = std::function<void(TCanvas& canvas, const TRect& rect)>;

    std::string ClassName() const override { return "TMetafile"; }

    // Empty until it has both a size and a drawing routine.
    bool Empty() const override { return !OnDraw || PictureWidth <= 0 || PictureHeight <= 0; }
    int Width() const override { return PictureWidth; }
    int Height() const override { return PictureHeight; }
    // Sizes below 0 fail with EInvalidGraphicOperation ("Invalid metafile size").
    void SetWidth(int value) override;
    void SetHeight(int value) override;

    void SetDrawRoutine(TDrawRoutine routine);
    const TDrawRoutine& DrawRoutine() const { return OnDraw; }

    // Recorded drawing has no file format of its own here: both fail with
    // EInvalidGraphicOperation ("Metafiles cannot be loaded or saved").
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

    // Runs the drawing routine for `rect`; an empty metafile draws nothing.
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // Another metafile's size and routine are copied; nullptr empties this one.
    void Assign(const TPersistent* source) override;

private:
    int PictureWidth = 0;
    int PictureHeight = 0;
    TDrawRoutine OnDraw;
};

} // namespace animora
