#pragma once
// Filtered resampling behind ImageView::Blit's modes 3 and up.
#include "Runtime/GfxTypes/ImageView.h"

// Resamples source to destination's size (Mitchell on a shrinking axis, cubic B-spline otherwise,
// clamped edges). Formats without a working form leave destination unchanged.
void ResampleImage(ImageView& destination, const ImageView& source, bool sRGB);
