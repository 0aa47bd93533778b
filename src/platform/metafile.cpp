/*
 * Holds a size and a drawing routine, reports changes to them through Changed, and runs the
 * routine when asked to draw.
 */
#include "platform/metafile.h"

#include "platform/errors.h"

namespace animora {

void TMetafile::SetWidth(int value)
{
    if (value < 0)
        throw EInvalidGraphicOperation("Invalid metafile size");
    // Setting the current width again reports nothing; 0 is accepted and makes the picture empty.
    if (value != PictureWidth) {
        PictureWidth = value;
        Changed(this);
    }
}

void TMetafile::SetHeight(int value)
{
    if (value < 0)
        throw EInvalidGraphicOperation("Invalid metafile size");
    if (value != PictureHeight) {
        PictureHeight = value;
        Changed(this);
    }
}

void TMetafile::SetDrawRoutine(TDrawRoutine routine)
{
    OnDraw = std::move(routine);
    // Reported on every call, because two std::function objects cannot be compared for equality.
    Changed(this);
}

void TMetafile::LoadFromStream(TStream&)
{
    throw EInvalidGraphicOperation("Metafiles cannot be loaded or saved");
}

void TMetafile::SaveToStream(TStream&)
{
    throw EInvalidGraphicOperation("Metafiles cannot be loaded or saved");
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect)
{
    // Not being empty guarantees a routine is set; calling an empty std::function would throw
    // std::bad_function_call.
    if (!Empty())
        OnDraw(canvas, rect);
}

void TMetafile::Assign(const TPersistent* source)
{
    if (source == this)
        return;
    if (source == nullptr) {
        PictureWidth = PictureHeight = 0;
        OnDraw = nullptr;
        Changed(this);
        return;
    }
    // Fields are copied without the setters, so Changed runs once, after size and routine match
    // the source.
    if (auto* metafile = dynamic_cast<const TMetafile*>(source)) {
        PictureWidth = metafile->PictureWidth;
        PictureHeight = metafile->PictureHeight;
        OnDraw = metafile->OnDraw;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

} // namespace animora
