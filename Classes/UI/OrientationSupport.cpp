/*
 * Maps orientation codes to plane rotations, combines those rotations, and maps a rotation back to
 * a code. Codes 1, 3, 2 and 4 stand for turns of 0, 90, 180 and -90 degrees, and the rotation
 * between two codes is the inverse of the first followed by the second. OrientView uses this to
 * turn a view against its controller's orientation and to resize its bounds to match. Apart from
 * OrientView, which changes the view, the functions return values and keep no state.
 */
#include "Classes/UI/OrientationSupport.h"

#include <cmath>

#include "Classes/UI/VexelView.h"
#include "Classes/UI/VexelViewControllerBase.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
// Rows: 0, 90, -90, 180 degrees; columns: from orientation 1 to 4.
const int32_t kOrientationAfterRotation[4][4] = {{1, 2, 3, 4}, {3, 4, 2, 1}, {4, 3, 1, 2}, {2, 1, 4, 3}};
const double kPi = 3.14159265358979323846;
} // namespace

AffineTransform AffineTransformMakeRotation(double angle)
{
    AffineTransform t;
    t.a = std::cos(angle);
    t.b = std::sin(angle);
    t.c = -std::sin(angle);
    t.d = std::cos(angle);
    return t;
}

// Applies t1 first and t2 second, so the order matters. Moving by (10, 0) and then turning by 90
// degrees takes the origin to (0, 10).
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    AffineTransform r;
    r.a = t1.a * t2.a + t1.b * t2.c;
    r.b = t1.a * t2.b + t1.b * t2.d;
    r.c = t1.c * t2.a + t1.d * t2.c;
    r.d = t1.c * t2.b + t1.d * t2.d;
    r.tx = t1.tx * t2.a + t1.ty * t2.c + t2.tx;
    r.ty = t1.tx * t2.b + t1.ty * t2.d + t2.ty;
    return r;
}

AffineTransform AffineTransformInvert(const AffineTransform& t)
{
    const double determinant = t.a * t.d - t.b * t.c;
    // A singular transform has no inverse; the kit returns it unchanged.
    if (determinant == 0.0 || !std::isfinite(determinant))
        return t;
    AffineTransform r;
    r.a = t.d / determinant;
    r.b = -t.b / determinant;
    r.c = -t.c / determinant;
    r.d = t.a / determinant;
    // The translation is carried back through the inverted matrix. For a scale of 2 with tx 10,
    // the inverse has scale 0.5 and tx -5, so 0 goes to 10 and back to 0.
    r.tx = (t.c * t.ty - t.d * t.tx) / determinant;
    r.ty = (t.b * t.tx - t.a * t.ty) / determinant;
    return r;
}

// The range is tested on the 64-bit value before narrowing; anything outside 1 to 4, including 0
// and 5, becomes 1.
int32_t OrientationFromInterface(int64_t interfaceOrientation)
{
    return interfaceOrientation >= 1 && interfaceOrientation <= 4 ? (int32_t)interfaceOrientation : 1;
}

int64_t OrientationToInterface(int32_t orientation)
{
    return orientation >= 1 && orientation <= 4 ? orientation : 1;
}

AffineTransform TransformForOrientation(int32_t orientation)
{
    switch (orientation)
    {
    case 2:
        return AffineTransformMakeRotation(kPi);
    case 3:
        return AffineTransformMakeRotation(kPi / 2);
    case 4:
        return AffineTransformMakeRotation(-kPi / 2);
    default:
        return AffineTransform();
    }
}

// From 3 to 4 undoes 90 degrees and adds -90, which makes a half turn.
AffineTransform TransformBetweenOrientations(int32_t from, int32_t to)
{
    return AffineTransformConcat(AffineTransformInvert(TransformForOrientation(from)), TransformForOrientation(to));
}

int32_t OrientationAfterTransform(int32_t orientation, const AffineTransform& transform)
{
    const float radians = std::atan2((float)transform.b, (float)transform.a);
    // Rounding to whole degrees absorbs the floating-point error of sine and cosine. A half turn
    // may come out as 180 or -180, depending on the sign of a tiny b, so both select the same row.
    const int32_t degrees = (int32_t)std::lround((double)radians * 57.29577951308232);
    if (degrees == 0)
        return orientation;
    int32_t row = -1;
    if (degrees == 90)
        row = 1;
    else if (degrees == -90)
        row = 2;
    else if (degrees == 180 || degrees == -180)
        row = 3;
    if (row < 0)
    {
        ErrorString("Assertion failed: rotDeg == 0 || rotDeg == 90 || rotDeg == -90 || rotDeg == 180 || rotDeg == -180");
        return orientation;
    }
    // The code becomes a column index below, so it has to be 1 to 4. Orientation 3 turned by 90
    // degrees reads row 1, column 2 and gives 2.
    if (orientation < 1 || orientation > 4)
    {
        PrintToConsole("rotation unhandled: %d\n", degrees);
        return orientation;
    }
    return kOrientationAfterRotation[row][orientation - 1];
}

void OrientView(VexelViewController* controller, VexelViewBase* view, int32_t orientation)
{
    if (view == nullptr)
        return;
    int64_t current = controller != nullptr ? controller->interfaceOrientation() : 1;
    if (current >= 5)
        current = 1;
    const AffineTransform wanted = TransformBetweenOrientations((int32_t)current, orientation);
    // The turn still missing from the view's present transform; it must be computed before that
    // transform is replaced. Repeating the call gives no further turn, so the bounds stay as they
    // are.
    const AffineTransform relative = AffineTransformConcat(AffineTransformInvert(view->transform), wanted);
    const double w = view->boundsWidth;
    const double h = view->boundsHeight;
    view->transform = wanted;
    // A quarter turn swaps the sides: 320 by 480 becomes 480 by 320. The absolute value drops the
    // sign the rotation brings in.
    view->boundsWidth = std::fabs(w * relative.a + h * relative.c);
    view->boundsHeight = std::fabs(w * relative.b + h * relative.d);
}
