// Sharp resampling for the quality path: a Lanczos-3 filter, widened by the shrink factor when a
// picture is made smaller, so that every source pixel counts (an area filter) while edges stay
// crisper than with an area average.
#pragma once

class TBitmap;

// Resamples the 24-bit `source` over the whole of the 24-bit `target`, whose size stays as it is.
// Both directions are scaled independently, as StretchDraw does.
void StretchLanczos(const TBitmap& source, TBitmap& target);
