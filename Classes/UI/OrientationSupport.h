#pragma once
// Orientation codes and the rotations between them. The engine's orientations 1 to 4 and the kit's
// interface orientations share their numbers; 5 is auto-rotation in requests, 0 unknown.
#include <cstdint>

// The kit's affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform
{
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
AffineTransform AffineTransformMakeRotation(double angle);
AffineTransform AffineTransformConcat(const AffineTransform& first, const AffineTransform& second);
AffineTransform AffineTransformInvert(const AffineTransform& t);

int32_t OrientationFromInterface(int64_t interfaceOrientation);
int64_t OrientationToInterface(int32_t orientation);
AffineTransform TransformForOrientation(int32_t orientation);
AffineTransform TransformBetweenOrientations(int32_t from, int32_t to);
// The orientation a quarter or half turn leads to. A turn that is not a multiple of 90 degrees is a
// programming error: it is reported and the orientation is returned unchanged.
int32_t OrientationAfterTransform(int32_t orientation, const AffineTransform& transform);

class VexelViewController;
class VexelViewBase;
// Turns the view so its content shows in the orientation whatever its controller's orientation.
void OrientView(VexelViewController* controller, VexelViewBase* view, int32_t orientation);
