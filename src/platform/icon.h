// The icon: a colour image with a monochrome AND mask, loaded from and saved to .ico files that
// hold their images as device-independent bitmaps.
#pragma once

#include "platform/graphics.h"

#include <memory>

namespace animora {

class TBitmap;

class TIcon : public TGraphic {
public:
    TIcon();
    ~TIcon() override;
    TIcon(TIcon&&) noexcept;
    TIcon& operator=(TIcon&&) noexcept;

    std::string ClassName() const override { return "TIcon"; }

    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    // An icon keeps the size of its image: EInvalidGraphicOperation ("Cannot change the size of
    // an icon").
    void SetWidth(int value) override;
    void SetHeight(int value) override;

    // Reads an .ico file from the stream's position to its end. Of the images the file holds,
    // the largest one stored as a bitmap is taken (the deepest of equally large ones). Images
    // stored as PNG are passed over; a file holding nothing else fails with EInvalidGraphic
    // ("Icon images stored as PNG are not supported"). Any other fault fails with EInvalidGraphic
    // ("Icon image is not valid"). On failure the icon and the stream position are unchanged.
    void LoadFromStream(TStream& stream) override;
    // Writes an .ico file with the one image: 1-, 4-, 8-, 24- or 32-bit as the image is (other
    // formats as 24-bit), followed by the mask. An empty icon writes nothing.
    void SaveToStream(TStream& stream) override;

    // The colour image, as stored (pf1bit, pf4bit, pf8bit, pf24bit, or pf32bit whose fourth byte
    // is alpha: AlphaFormat afDefined when any pixel has a non-zero alpha).
    const TBitmap& Image() const { return *ColorImage; }
    // The AND mask: a pf1bit bitmap of the image's size with the colour table black, white, in
    // which a set pixel (white) is transparent.
    const TBitmap& Mask() const { return *MaskImage; }
    // Makes the icon from an image and a mask of the same size, in which every pixel that is not
    // black is transparent. Fails with EInvalidGraphicOperation ("Icon mask size does not match
    // the image") otherwise.
    void SetImage(const TBitmap& image, const TBitmap& mask);

    // Draws the icon stretched into `rect`: the destination is ANDed with the mask and XORed with
    // the image, so transparent pixels leave the canvas as it was. An image with alpha is drawn
    // with the pixels of alpha below 128 transparent instead.
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // Another icon is copied; nullptr empties this one.
    void Assign(const TPersistent* source) override;

private:
    std::unique_ptr<TBitmap> ColorImage;
    std::unique_ptr<TBitmap> MaskImage;
};

} // namespace animora
