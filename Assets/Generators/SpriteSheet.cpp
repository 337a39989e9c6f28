/*
 * Draws an RGBA sprite sheet from code alone, apart from the letters, which FreeType renders from
 * a font file. Generate gives each sprite rectangle its own Canvas, DrawSprite paints on it by
 * sprite index, and WriteTo copies the result into the sheet. Shapes are signed distance functions
 * of a pixel's offset from the rectangle's middle, with y growing downward, and Canvas turns those
 * distances into edge coverage and blends the layers in call order. DrawFontPage runs last and
 * writes only alpha, so it depends on the white that Generate laid down first. The caller's buffer
 * changes only when all of this succeeded.
 */
#include "Assets/Generators/SpriteSheet.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cctype>
#include <cmath>

#include "Game/Core/AtlasLayout.h"
#include "Game/Core/FontLayout.h"

namespace SpriteSheet
{
namespace
{
constexpr float kPi = 3.14159265358979f;

// Straight alpha: r, g and b are not multiplied by a. Values may leave 0 to 1 while drawing,
// because WriteTo clamps them when it converts to bytes.
struct Colour
{
    float r, g, b, a;
};

constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Colour kLight{0.86f, 0.88f, 0.92f, 1.0f};
constexpr Colour kGrey{0.55f, 0.58f, 0.64f, 1.0f};
constexpr Colour kDark{0.18f, 0.2f, 0.25f, 1.0f};

Colour WithAlpha(Colour c, float a)
{
    c.a *= a;
    return c;
}

// Hue is in turns and wraps, so -0.25 and 0.75 are the same colour. Hsv(0.411, 0.12, 1), the body
// of enemy kind 3, scales the hue to 2.466, which picks sector 2 with f = 0.466 and gives about
// (0.88, 1, 0.936).
Colour Hsv(float h, float s, float v)
{
    h = (h - std::floor(h)) * 6.0f;
    // A tiny negative hue can round up to exactly 1 after the wrap, making h 6; the modulo brings
    // that back to sector 0, where f is 0.
    const int i = (int)h % 6;
    const float f = h - std::floor(h);
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i)
    {
    case 0:
        return {v, t, p, 1};
    case 1:
        return {q, v, p, 1};
    case 2:
        return {p, v, t, 1};
    case 3:
        return {p, q, v, 1};
    case 4:
        return {t, p, v, 1};
    default:
        return {v, p, q, 1};
    }
}

float Clamp01(float v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Signed distances in pixels, negative inside.
float Circle(float x, float y, float cx, float cy, float r)
{
    return std::hypot(x - cx, y - cy) - r;
}

// hx and hy are half sizes that already include the rounding: the box is shrunk by r and the
// distance then grown by r. With hx 10, hy 5 and r 2, the point 10 to the right of the centre
// gives qx = 2 and a distance of 0, and the centre itself gives -5, its distance to the nearest
// side. Keep r at or below the smaller half size, or the box changes shape.
float RoundBox(float x, float y, float cx, float cy, float hx, float hy, float r)
{
    const float qx = std::fabs(x - cx) - hx + r, qy = std::fabs(y - cy) - hy + r;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}

// A capsule: the point is projected on the line from a to b, t is clamped so that the ends become
// round caps, and r is half the thickness. The two ends must differ, since the projection divides
// by the squared length.
float Segment(float x, float y, float ax, float ay, float bx, float by, float r)
{
    const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const float t = Clamp01((px * dx + py * dy) / (dx * dx + dy * dy));
    return std::hypot(px - dx * t, py - dy * t) - r;
}

struct Point
{
    float x, y;
};

// Any simple polygon, by the even-odd rule.
float Polygon(float x, float y, const Point* p, int n)
{
    // d holds the squared distance to the nearest edge, so one square root at the end is enough. s
    // flips at each edge that a horizontal ray from the point crosses, so an odd number of
    // crossings makes the result negative, whichever way round the corners are listed.
    float d = (x - p[0].x) * (x - p[0].x) + (y - p[0].y) * (y - p[0].y);
    float s = 1.0f;
    for (int i = 0, j = n - 1; i < n; j = i, ++i)
    {
        const float ex = p[j].x - p[i].x, ey = p[j].y - p[i].y;
        const float wx = x - p[i].x, wy = y - p[i].y;
        const float t = Clamp01((wx * ex + wy * ey) / (ex * ex + ey * ey));
        const float bx = wx - ex * t, by = wy - ey * t;
        // The order of the arguments matters. Mirrored repeats a corner that lies on the axis,
        // which makes an edge of length zero, and t is then 0/0, a NaN. std::min returns its first
        // argument when the comparison with a NaN fails, so d survives; swapped, the NaN would
        // replace it. The same edge cannot flip s, since c1 and c2 are never equal for it.
        d = std::min(d, bx * bx + by * by);
        const bool c1 = y >= p[i].y, c2 = y<p[j].y, c3 = ex * wy> ey * wx;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3))
            s = -s;
    }
    return s * std::sqrt(d);
}

// A left-right symmetric outline from its right half, top to bottom.
float Mirrored(float x, float y, const Point* half, int n)
{
    // Room for 16 corners per half. The left half is stored backwards from the end so that the
    // outline closes: with n = 4, half[0] fills places 0 and 7, and half[3] fills 3 and 4.
    Point all[32];
    for (int i = 0; i < n; ++i)
    {
        all[i] = half[i];
        all[2 * n - 1 - i] = {-half[i].x, half[i].y};
    }
    return Polygon(x, y, all, 2 * n);
}

// Radius r0 with n lobes of depth `amp` (negative: pointed spikes inward).
float Lobed(float x, float y, float r0, int n, float amp, float phase)
{
    // An approximation, measured along the ray from the centre and not to the nearest edge point,
    // so outlines get thinner where the edge runs steeply. n must be whole, or the outline would
    // break where atan2 jumps from pi to -pi. The radius runs between r0 * (1 - amp) and r0 * (1 +
    // amp).
    const float a = std::atan2(y, x);
    return std::hypot(x, y) - r0 * (1.0f + amp * std::cos(n * a + phase));
}

// Corners alternate between the outer radius (even) and the inner one (odd). The -pi/2 points the
// first tip straight up when turn is 0, as y grows downward. The array holds 24 corners, so points
// may be at most 12.
float Star(float x, float y, int points, float outer, float inner, float turn)
{
    Point p[24];
    for (int i = 0; i < points * 2; ++i)
    {
        const float a = turn + kPi * i / points - kPi / 2;
        const float r = (i & 1) ? inner : outer;
        p[i] = {r * std::cos(a), r * std::sin(a)};
    }
    return Polygon(x, y, p, points * 2);
}

// r reaches to the corners, not to the sides, and the first corner points up. Four sides therefore
// give a diamond, not an upright square. At most 16 sides fit.
float Regular(float x, float y, int sides, float r, float turn)
{
    Point p[16];
    for (int i = 0; i < sides; ++i)
    {
        const float a = turn + 2 * kPi * i / sides - kPi / 2;
        p[i] = {r * std::cos(a), r * std::sin(a)};
    }
    return Polygon(x, y, p, sides);
}

// One rectangle of the sheet as straight-alpha floats; (x, y) are pixel centres from its middle.
class Canvas
{
public:
    // Starts as transparent white. Pixels that nothing covers keep that colour, which matches the
    // white Generate puts in the sheet and keeps dark fringes out of filtered edges.
    Canvas(int w, int h) : m_W(w), m_H(h), m_Pixels((size_t)w * h, Colour{1, 1, 1, 0}) {}

    int Width() const { return m_W; }
    int Height() const { return m_H; }
    float HalfW() const { return m_W * 0.5f; }
    float HalfH() const { return m_H * 0.5f; }
    // The largest radius that leaves a two-pixel clear margin on the shorter side: a 64 by 32
    // canvas gives 14.
    float Reach() const { return std::min(m_W, m_H) * 0.5f - 2.0f; }

    // Fills where the distance is negative, with a one-pixel smooth edge, in colourAt(x, y).
    template <class D, class C> void Paint(D distance, C colourAt)
    {
        // Coordinates are pixel centres, so a canvas 4 wide samples x at -1.5, -0.5, 0.5 and 1.5.
        // A distance of 0 gives half cover, -0.5 or less gives full cover and 0.5 or more gives
        // none. The distance must be close to true pixels, since a scaled one makes the edge
        // softer or harder. A constant distance of -1 covers the whole canvas and leaves the shape
        // to the alpha of colourAt.
        for (int j = 0; j < m_H; ++j)
            for (int i = 0; i < m_W; ++i)
            {
                const float x = i + 0.5f - HalfW(), y = j + 0.5f - HalfH();
                const float cover = Clamp01(0.5f - distance(x, y));
                if (cover > 0)
                    Over(m_Pixels[(size_t)j * m_W + i], colourAt(x, y), cover);
            }
    }
    template <class D> void Fill(D distance, Colour c)
    {
        Paint(distance, [c](float, float) { return c; });
    }
    // A shape lit from above: lighter at its top, darker at its bottom.
    template <class D> void Shaded(D distance, Colour c, float top, float bottom)
    {
        // The gradient spans the canvas, not the shape, so a small shape shows only part of it. A
        // factor above 1 cannot brighten white: with top 1.1 and bottom 0.65, a white body stays
        // flat white over the upper 22 percent of the canvas and then darkens.
        const float h = HalfH();
        Paint(distance,
              [c, top, bottom, h](float, float y)
              {
                  const float k = top + (bottom - top) * Clamp01((y + h) / (2 * h));
                  return Colour{Clamp01(c.r * k), Clamp01(c.g * k), Clamp01(c.b * k), c.a};
              });
    }
    // The outline band of a shape, `width` pixels inside its edge.
    template <class D> void Outline(D distance, float width, Colour c)
    {
        // Shifts the distance by half the width and folds it, which is negative only between
        // -width and 0. With width 4, a distance of -2 gives -2, the middle of the band, while 0
        // and -4 both give 0. The band stays inside the shape, so an outline never enlarges it.
        Fill([&](float x, float y) { return std::fabs(distance(x, y) + width * 0.5f) - width * 0.5f; }, c);
    }
    // Soft light falling from the centre to nothing at the rectangle's inner edge.
    void Glow(Colour c, float power, float sx = 1.0f, float sy = 1.0f)
    {
        // The 1.5 puts the zero of the fade inside the outermost pixel centres, which lie half a
        // pixel from the border, so the sprite does not end in a visible square. sx and sy shrink
        // the ellipse, and a higher power gathers the light in the middle: halfway out, power 2
        // leaves 0.25 and power 1 leaves 0.5.
        const float rx = (HalfW() - 1.5f) * sx, ry = (HalfH() - 1.5f) * sy;
        Paint([](float, float) { return -1.0f; },
              [=](float x, float y)
              {
                  const float r = std::hypot(x / rx, y / ry);
                  return WithAlpha(c, std::pow(Clamp01(1 - r), power));
              });
    }

    // Overwrites the sheet's pixels, transparent ones included, without blending. The rectangle
    // has to lie wholly inside the sheet, because the index is not checked. Rows are a full sheet
    // width apart, not a canvas width.
    void WriteTo(std::vector<uint8_t>& sheet, int left, int top) const
    {
        for (int j = 0; j < m_H; ++j)
            for (int i = 0; i < m_W; ++i)
            {
                const Colour& c = m_Pixels[(size_t)j * m_W + i];
                uint8_t* p = &sheet[(((size_t)(top + j) * AtlasLayout::kSheetWidth) + left + i) * 4];
                p[0] = (uint8_t)std::lround(Clamp01(c.r) * 255);
                p[1] = (uint8_t)std::lround(Clamp01(c.g) * 255);
                p[2] = (uint8_t)std::lround(Clamp01(c.b) * 255);
                p[3] = (uint8_t)std::lround(Clamp01(c.a) * 255);
            }
    }

private:
    // Source-over blending for straight alpha: colours are weighted by alpha and then divided by
    // the new alpha. A solid colour at cover 0.5 over a pixel of alpha 0.5 gives alpha 0.75, with
    // two thirds of the new colour and one third of the old.
    static void Over(Colour& d, Colour s, float cover)
    {
        const float a = s.a * cover;
        const float out = a + d.a * (1 - a);
        // Two fully transparent layers would divide by zero below; returning keeps the pixel's
        // colour as it was.
        if (out <= 0)
            return;
        d.r = (s.r * a + d.r * d.a * (1 - a)) / out;
        d.g = (s.g * a + d.g * d.a * (1 - a)) / out;
        d.b = (s.b * a + d.b * d.a * (1 - a)) / out;
        d.a = out;
    }

    int m_W, m_H;
    std::vector<Colour> m_Pixels;
};

void DrawRing(Canvas& c, float radius, float width, Colour colour, float softness)
{
    // A ring with blurred sides: softness 0 is a crisp band.
    c.Paint([](float, float) { return -1.0f; },
            [=](float x, float y)
            {
                // Distance outside the band, so the whole band has full alpha and the blur is
                // added on both sides of it. With softness 4, a pixel 2 beyond the band gets (1 -
                // 0.5) squared, or 0.25. The ring therefore reaches radius + width / 2 + softness,
                // which has to fit the canvas. Softness 0 takes the other branch, which avoids the
                // division and uses the same edge as Paint.
                const float d = std::fabs(std::hypot(x, y) - radius) - width * 0.5f;
                const float a = softness > 0 ? std::pow(Clamp01(1 - std::max(d, 0.0f) / softness), 2.0f)
                                             : Clamp01(0.5f - d);
                return WithAlpha(colour, a);
            });
}

void DrawShip(Canvas& c, float s, Colour body)
{
    // The right half only, from the nose on the axis down to the tail. The last corner is off the
    // axis, so mirroring joins the two sides with a flat tail edge.
    const Point hull[] = {{0, -0.95f * s},       {0.22f * s, -0.35f * s}, {0.3f * s, 0.3f * s},
                          {0.85f * s, 0.7f * s}, {0.8f * s, 0.9f * s},    {0.2f * s, 0.75f * s},
                          {0.1f * s, 0.9f * s}};
    auto d = [&](float x, float y) { return Mirrored(x, y, hull, 7); };
    c.Shaded(d, body, 1.1f, 0.65f);
    c.Outline(d, 2.0f, WithAlpha(kDark, 0.6f));
}

void DrawEnemy(Canvas& c, int kind)
{
    const float s = c.Reach() - 4;
    // Pale bodies take the tint of the enemy's hue; the cores keep a colour of their own.
    const Colour body = Hsv(kind * 0.137f, 0.12f, 1.0f);
    // Half a turn from the body's hue, so the core contrasts with whatever tint the body takes.
    const Colour core = Hsv(kind * 0.137f + 0.5f, 0.7f, 1.0f);
    // Kinds 7 apart share an outline family and differ in its proportions.
    const int variant = kind / 7;
    auto shape = [kind, variant, s](float x, float y) -> float
    {
        // Scaling the coordinate up makes the shape narrower: variant 1 samples at 1.2 times x, so
        // the outline is 1 / 1.2, or 83 percent, as wide. The lambda owns its copy of x, so
        // nothing outside changes.
        if (kind % 7 == 2 || kind % 7 == 4 || kind % 7 == 5)
            x *= 1.0f + 0.2f * variant;
        switch (kind % 7)
        {
        case 0:
            return Lobed(x, y, s * 0.8f, 3 + variant, 0.18f, kPi / 2);
        case 1:
            return Star(x, y, 4 + variant, s, s * 0.55f, 0);
        case 2:
        {
            const Point wing[] = {{0, -0.6f * s},       {0.45f * s, -0.2f * s}, {s, -0.7f * s},
                                  {0.9f * s, 0.3f * s}, {0.35f * s, 0.75f * s}, {0, 0.45f * s}};
            return Mirrored(x, y * (1.0f - 0.15f * (variant)), wing, 6);
        }
        case 3:
            // The smaller of two distances is the union of the shapes. Taking the absolute value
            // of x draws the one circle on both sides.
            return std::min(Regular(x, y, 6 + variant, s * 0.75f, 0),
                            Circle(std::fabs(x), y, s * 0.72f, 0, s * 0.25f));
        case 4:
        {
            const Point claw[] = {{0, -0.9f * s},        {0.35f * s, -0.3f * s}, {0.9f * s, 0.1f * s},
                                  {0.55f * s, 0.2f * s}, {0.75f * s, 0.9f * s},  {0.25f * s, 0.45f * s},
                                  {0, 0.6f * s}};
            return Mirrored(x, y, claw, 7);
        }
        case 5:
        {
            const float d = std::min(RoundBox(x, y, 0, 0, s * 0.55f, s * 0.45f, s * 0.2f),
                                     RoundBox(x, y, 0, s * 0.1f, s * 0.95f, s * 0.15f, s * 0.1f));
            return variant == 0 ? d
                                : std::min(d, Segment(std::fabs(x), y, s * 0.3f, -s * 0.4f, s * 0.45f,
                                                      -s * 0.85f, s * 0.08f));
        }
        default:
            // The larger of one distance and the negative of another cuts the second shape out of
            // the first. Here a circle centred near the bottom edge bites a crescent whose horns
            // point down, and the bite grows with the variant.
            return std::max(Circle(x, y, 0, 0, s * 0.9f),
                            -Circle(x, y, 0, s * 0.95f, s * (0.45f + 0.1f * (variant))));
        }
    };
    // Order matters from here on: the glow lies behind the body, the outline covers the body's
    // edge, and the core or eyes and the mouth line go on top.
    c.Glow(WithAlpha(body, 0.25f), 2.0f);
    c.Shaded(shape, body, 1.05f, 0.7f);
    c.Outline(shape, 3.0f, WithAlpha(kGrey, 0.9f));
    // The size cycles through 0.12, 0.14 and 0.16 of s. Even kinds get one central core 1.4 times
    // that size, odd kinds a pair of eyes, so neighbouring kinds differ in more than hue.
    const float eye = s * (0.12f + 0.02f * (kind % 3));
    if (kind % 2 == 0)
        c.Fill([&](float x, float y) { return Circle(x, y, 0, -s * 0.05f, eye * 1.4f); }, core);
    else
        c.Fill([&](float x, float y) { return Circle(std::fabs(x), y, s * 0.25f, -s * 0.1f, eye); }, core);
    c.Fill([&](float x, float y) { return Segment(x, y, -s * 0.3f, s * 0.35f, s * 0.3f, s * 0.35f, 2.0f); },
           WithAlpha(kDark, 0.5f));
}

void DrawHand(Canvas& c)
{
    const Colour skin{1.0f, 0.86f, 0.72f, 1.0f};
    auto hand = [](float x, float y)
    {
        // These are plain pixels and do not follow the canvas size, unlike the other sprites. The
        // hand spans about -62 to 48 across and -38 to 43 down, so its rectangle must be large
        // enough for that, and a resized rectangle needs new numbers here.
        float d = RoundBox(x, y, 18, 10, 30, 26, 12);        // palm
        d = std::min(d, Segment(x, y, -4, -6, -54, -30, 8)); // pointing finger
        d = std::min(d, Segment(x, y, 8, 36, -16, 34, 7));   // thumb
        for (int i = 0; i < 3; ++i)                          // folded fingers
            d = std::min(d, Segment(x, y, -2, 2 + 11 * i, -14, 6 + 11 * i, 6));
        return d;
    };
    c.Shaded(hand, skin, 1.05f, 0.85f);
    c.Outline(hand, 2.5f, Colour{0.35f, 0.22f, 0.15f, 1});
}

// index is the sprite's place in AtlasLayout::kSprites, so reordering that table means renumbering
// these cases. Round shapes use r, the shorter side's reach; shapes that fill a long rectangle use
// hw and hh. An index without a case, outside 27 to 45, leaves the canvas transparent.
void DrawSprite(Canvas& c, int index)
{
    const float hw = c.HalfW(), hh = c.HalfH(), r = c.Reach();
    switch (index)
    {
    case 0:
        c.Fill([r](float x, float y) { return Star(x, y, 4, r, r * 0.3f, 0); }, kWhite);
        break;
    case 1:
        c.Glow(kWhite, 1.5f);
        break;
    case 2:
        c.Fill([r](float x, float y)
               { return std::min(Segment(x, y, -r, 0, r, 0, 2), Segment(x, y, 0, -r, 0, r, 2)); },
               kWhite);
        c.Glow(WithAlpha(kWhite, 0.6f), 2.0f);
        break;
    case 3:
        c.Fill([r](float x, float y) { return RoundBox(x, y, 0, 0, r * 0.8f, r * 0.8f, 3); }, kWhite);
        break;
    case 4:
        DrawRing(c, r - 6, 6, kWhite, 4);
        break;
    case 5:
        c.Fill([r](float x, float y) { return Star(x, y, 5, r, r * 0.45f, 0); }, Colour{1, 0.85f, 0.2f, 1});
        break;
    case 6:
    case 21:
    case 59:
        c.Glow(kWhite, index == 59 ? 1.0f : 1.6f);
        break;
    case 7:
        c.Fill(
            [r](float x, float y)
            {
                const Point tip[] = {{-r * 0.92f, -r * 0.1f}, {r * 0.92f, -r * 0.1f}, {0, r * 0.95f}};
                // Two overlapping circles for the top and a triangle for the point join into a
                // heart.
                return std::min(std::min(Circle(x, y, -r * 0.45f, -r * 0.25f, r * 0.5f),
                                         Circle(x, y, r * 0.45f, -r * 0.25f, r * 0.5f)),
                                Polygon(x, y, tip, 3));
            },
            Colour{1, 0.3f, 0.35f, 1});
        break;
    case 8:
        c.Glow(kWhite, 1.2f);
        break;
    case 9:
        c.Glow(kWhite, 1.0f, 1.0f, 1.0f);
        break;
    case 10:
        c.Fill([hw, hh](float x, float y) { return RoundBox(x, y, 0, 0, hw - 2, hh - 2, 6); }, kWhite);
        break;
    case 11:
        DrawShip(c, r, kWhite);
        c.Fill([r](float x, float y) { return Segment(x, y, 0, -r * 0.45f, 0, r * 0.05f, r * 0.1f); },
               Colour{0.4f, 0.75f, 1, 1});
        break;
    case 12:
    {
        const Point wing[] = {
            {0.25f * r, -0.1f * r}, {0.95f * r, 0.55f * r}, {0.9f * r, 0.85f * r}, {0.25f * r, 0.55f * r}};
        // Folding x draws the same wing on both sides and leaves a gap between them. Mirrored
        // would join the inner edges across the axis into one solid shape.
        auto d = [&](float x, float y) { return Polygon(std::fabs(x), y, wing, 4); };
        c.Shaded(d, kLight, 1.1f, 0.7f);
        c.Outline(d, 3.0f, Colour{1, 0.35f, 0.3f, 1});
        break;
    }
    case 13:
        c.Glow(kWhite, 3.0f);
        c.Fill([r](float x, float y) { return Star(x, y, 4, r, r * 0.12f, 0); }, WithAlpha(kWhite, 0.8f));
        break;
    case 14:
    { // slow motion: an hourglass
        const Point glass[] = {{-r * 0.5f, -r * 0.7f}, {r * 0.5f, -r * 0.7f}, {r * 0.08f, 0},
                               {r * 0.5f, r * 0.7f},   {-r * 0.5f, r * 0.7f}, {-r * 0.08f, 0}};
        DrawRing(c, r - 4, 4, kWhite, 0);
        c.Fill([&](float x, float y) { return Polygon(x, y, glass, 6); }, Colour{1, 0.9f, 0.6f, 1});
        c.Fill(
            [r](float x, float y)
            {
                return std::min(RoundBox(x, y, 0, -r * 0.72f, r * 0.6f, 3, 2),
                                RoundBox(x, y, 0, r * 0.72f, r * 0.6f, 3, 2));
            },
            kWhite);
        break;
    }
    case 15:
        DrawRing(c, r * 0.6f, r * 0.3f, kWhite, r * 0.35f);
        break;
    case 16: // bomb pack
        c.Shaded([r](float x, float y) { return Circle(x, y, -2, 4, r * 0.7f); },
                 Colour{0.45f, 0.48f, 0.55f, 1}, 1.5f, 0.6f);
        c.Fill([r](float x, float y) { return Segment(x, y, r * 0.3f, -r * 0.45f, r * 0.6f, -r * 0.85f, 3); },
               kLight);
        c.Fill([r](float x, float y) { return Star(x - r * 0.62f, y + r * 0.85f, 5, 9, 4, 0); },
               Colour{1, 0.65f, 0.1f, 1});
        break;
    case 17:
    { // shield
        const Point crest[] = {
            {0, -0.85f * r}, {0.75f * r, -0.55f * r}, {0.65f * r, 0.25f * r}, {0, 0.9f * r}};
        auto d = [&](float x, float y) { return Mirrored(x, y, crest, 4); };
        c.Shaded(d, Colour{0.75f, 0.88f, 1, 1}, 1.2f, 0.75f);
        c.Outline(d, 4.0f, kWhite);
        break;
    }
    case 18:
        c.Glow(WithAlpha(kWhite, 0.6f), 2.0f);
        c.Fill([r](float x, float y) { return Star(x, y, 8, r * 0.85f, r * 0.45f, 0); }, kLight);
        c.Fill([r](float x, float y) { return Circle(x, y, 0, 0, r * 0.3f); }, kWhite);
        break;
    case 19:
        c.Glow(WithAlpha(kWhite, 0.5f), 1.5f);
        c.Fill([hw, hh](float x, float y) { return RoundBox(x, y, 0, 0, hw * 0.45f, hh - 6, hw * 0.45f); },
               kWhite);
        break;
    case 20:
    {
        const Point needle[] = {{0, -hh + 3}, {hw * 0.55f, 0}, {0, hh - 3}, {-hw * 0.55f, 0}};
        c.Glow(WithAlpha(kWhite, 0.4f), 2.0f);
        c.Fill([&](float x, float y) { return Polygon(x, y, needle, 4); }, kWhite);
        break;
    }
    case 22:
        c.Fill([r](float x, float y) { return Regular(x, y, 6, r, 0); }, kWhite);
        break;
    case 23:
        c.Fill([r](float x, float y) { return Regular(x, y, 4, r + 1, 0); }, kWhite);
        break;
    case 25:
    { // gem
        const Point gem[] = {{-r * 0.7f, -r * 0.3f},
                             {-r * 0.35f, -r * 0.7f},
                             {r * 0.35f, -r * 0.7f},
                             {r * 0.7f, -r * 0.3f},
                             {0, r * 0.85f}};
        auto d = [&](float x, float y) { return Polygon(x, y, gem, 5); };
        c.Shaded(d, Colour{0.8f, 0.95f, 1, 1}, 1.25f, 0.7f);
        c.Fill([r](float x, float y)
               { return Segment(x, y, -r * 0.7f, -r * 0.3f, r * 0.7f, -r * 0.3f, 1.2f); },
               kWhite);
        c.Outline(d, 2.0f, kWhite);
        break;
    }
    case 26:
        c.Fill(
            [r](float x, float y)
            {
                return std::min(Segment(x, y, -r * 0.7f, 0, -r * 0.2f, r * 0.55f, 3.5f),
                                Segment(x, y, -r * 0.2f, r * 0.55f, r * 0.75f, -r * 0.6f, 3.5f));
            },
            Colour{0.4f, 1, 0.45f, 1});
        break;
    case 46:
        c.Glow(kWhite, 2.0f);
        break;
    case 47:
        c.Fill([r](float x, float y) { return Regular(x, y, 4, r, 0); }, WithAlpha(kWhite, 0.35f));
        c.Outline([r](float x, float y) { return Regular(x, y, 4, r, 0); }, 4, kWhite);
        break;
    case 48:
        c.Glow(kWhite, 2.5f);
        c.Fill([r](float x, float y) { return Circle(x, y, 0, 0, r * 0.25f); }, kWhite);
        break;
    case 49:
        c.Fill([r](float x, float y) { return Circle(x, y, 0, 0, r * 0.85f); }, Colour{1, 0.8f, 0.25f, 1});
        c.Outline([r](float x, float y) { return Circle(x, y, 0, 0, r * 0.62f); }, 3,
                  Colour{1, 0.95f, 0.6f, 1});
        break;
    case 50:
        DrawRing(c, r * 0.6f, 3, kWhite, 0);
        break;
    case 51:
        c.Glow(kWhite, 2.2f, 0.9f, 0.9f);
        break;
    case 52:
    case 61:
    case 68:
    case 69:
    { // panels: a dark translucent face in a light frame
        // The corner follows the shorter side, so panels of different proportions share the same
        // look. The frame is drawn after the face and covers its translucent rim.
        const float corner = std::min(hw, hh) * 0.35f;
        auto d = [=](float x, float y) { return RoundBox(x, y, 0, 0, hw - 2, hh - 2, corner); };
        c.Fill(d, WithAlpha(kDark, 0.75f));
        c.Outline(d, 3, kWhite);
        break;
    }
    case 53: // aiming mark
        DrawRing(c, r * 0.6f, 3, kWhite, 0);
        c.Fill(
            [r](float x, float y)
            {
                // Folding both axes turns two segments into four ticks, which run from 0.35 r to r
                // and cross the ring at 0.6 r.
                const float ax = std::fabs(x), ay = std::fabs(y);
                return std::min(Segment(ax, ay, r * 0.35f, 0, r, 0, 2),
                                Segment(ax, ay, 0, r * 0.35f, 0, r, 2));
            },
            kWhite);
        break;
    case 54: // engine flame under the ship
        c.Paint([r](float x, float y) { return Segment(x, y, 0, -r * 0.6f, 0, r * 0.6f, r * 0.3f); },
                [r](float, float y) {
                    // Nearly white at the top and orange from the middle down: y = -r / 2 gives
                    // (1, 0.85, 0.65), and any y of 0 or more gives (1, 0.7, 0.3).
                    return Colour{1, 0.7f + 0.3f * Clamp01(-y / r), 0.3f + 0.7f * Clamp01(-y / r), 1};
                });
        break;
    case 55:
        DrawRing(c, r * 0.75f, r * 0.12f, kWhite, r * 0.2f);
        break;
    case 56:
        DrawRing(c, r * 0.7f, 5, kWhite, 6);
        c.Glow(WithAlpha(kWhite, 0.3f), 2.0f);
        break;
    case 57:
    { // a bat-winged mark shown upside down above enemies
        const Point bat[] = {{0, -0.3f * hh},        {0.3f * hw, -0.8f * hh}, {0.95f * hw, -0.5f * hh},
                             {0.6f * hw, 0.2f * hh}, {0.25f * hw, 0.8f * hh}, {0, 0.4f * hh}};
        auto d = [&](float x, float y) { return Mirrored(x, y, bat, 6); };
        c.Shaded(d, kLight, 1.1f, 0.7f);
        c.Outline(d, 2.5f, kGrey);
        break;
    }
    case 58: // pillar: soft across, nearly flat along its length
        c.Paint([](float, float) { return -1.0f; },
                [hw, hh](float x, float y)
                {
                    // Halfway out, the fade across leaves 0.35 of the alpha but the fade along the
                    // length still leaves 0.76. Clamping comes before pow because the outermost
                    // pixels go slightly negative, and a negative base with a fractional exponent
                    // is a NaN.
                    return WithAlpha(kWhite, std::pow(Clamp01(1 - std::fabs(x) / (hw - 1.5f)), 1.5f) *
                                                 std::pow(Clamp01(1 - std::fabs(y) / (hh - 1.5f)), 0.4f));
                });
        break;
    case 60:
    case 72:
    { // HUD bar and the wide button: a rounded bevelled pill
        // A corner radius equal to the half height makes the ends semicircles, which holds only
        // for a rectangle at least as wide as it is high. The chevron of the wide button is placed
        // in pixels from the right end, so it stays there if the button gets longer.
        auto d = [=](float x, float y) { return RoundBox(x, y, 0, 0, hw - 2, hh - 2, hh - 2); };
        c.Shaded(d, kWhite, 1.0f, 0.7f);
        c.Outline(d, 3, kGrey);
        if (index == 72)
            c.Fill(
                [=](float x, float y) {
                    return std::min(Segment(x, y, hw - 40, -12, hw - 28, 0, 3),
                                    Segment(x, y, hw - 28, 0, hw - 40, 12, 3));
                },
                kDark);
        break;
    }
    case 62:
    { // the notice panel: soft-edged so it can stretch
        auto d = [=](float x, float y) { return RoundBox(x, y, 0, 0, hw - 3, hh - 3, hh - 3); };
        c.Fill(d, WithAlpha(kWhite, 0.85f));
        c.Outline(d, 2, kLight);
        break;
    }
    case 64: // horizontal band: bright middle fading up and down
        c.Paint([](float, float) { return -1.0f; },
                [hh](float, float y) {
                    // The 0.35 floor keeps the band visible up to its edges; only the remaining
                    // 0.65 fades with the distance from the middle.
                    return WithAlpha(kWhite,
                                     0.35f + 0.65f * std::pow(Clamp01(1 - std::fabs(y) / (hh - 1.5f)), 0.7f));
                });
        break;
    case 65: // side strip: strongest along its middle
        c.Paint([](float, float) { return -1.0f; },
                [hw](float x, float) {
                    return WithAlpha(kWhite,
                                     0.35f + 0.65f * std::pow(Clamp01(1 - std::fabs(x) / (hw - 1.5f)), 0.7f));
                });
        break;
    case 63:
    { // arrow pointing left: the kinds turn it by 0 for left and by pi for right
        const Point arrow[] = {
            {0, -0.9f * r}, {0.8f * r, 0.05f * r}, {0.3f * r, 0.05f * r}, {0.3f * r, 0.85f * r}};
        // x and y are swapped, so the outline is symmetric about the horizontal axis and its tip,
        // listed at -0.9 r down, lands at -0.9 r across, on the left.
        c.Fill([&](float x, float y) { return Mirrored(y, x, arrow, 4); }, kWhite);
        break;
    }
    case 66:
        DrawShip(c, r * 0.7f, Colour{0.5f, 0.8f, 1, 1});
        break;
    case 67:
        DrawShip(c, r, kWhite);
        break;
    case 70: // steering control: a right-pointing chevron in a ring
        DrawRing(c, r - 4, 5, kWhite, 0);
        c.Fill(
            [r](float x, float y)
            {
                return std::min(Segment(x, y, -r * 0.2f, -r * 0.4f, r * 0.25f, 0, 6),
                                Segment(x, y, r * 0.25f, 0, -r * 0.2f, r * 0.4f, 6));
            },
            kWhite);
        break;
    case 71: // fire button
        c.Fill([r](float x, float y) { return Circle(x, y, 0, 0, r - 2); },
               WithAlpha(Colour{1, 0.35f, 0.3f, 1}, 0.85f));
        c.Fill([r](float x, float y) { return Star(x, y, 6, r * 0.6f, r * 0.3f, 0); }, kWhite);
        DrawRing(c, r - 3, 3, kWhite, 0);
        break;
    case 73:
    { // pause button
        auto d = [r](float x, float y) { return RoundBox(x, y, 0, 0, r - 1, r - 1, 8); };
        c.Fill(d, WithAlpha(kDark, 0.7f));
        c.Outline(d, 3, kWhite);
        c.Fill([r](float x, float y)
               { return RoundBox(std::fabs(x), y, r * 0.28f, 0, r * 0.12f, r * 0.45f, 2); },
               kWhite);
        break;
    }
    case 74:
    { // tag plate: stretched behind numbers and labels, so no line of it may cross the text
        auto d = [r](float x, float y) { return RoundBox(x, y, 0, 0, r - 2, r - 2, r * 0.2f); };
        c.Shaded(d, kWhite, 1.0f, 0.8f);
        break;
    }
    case 75: // round button
        c.Shaded([r](float x, float y) { return Circle(x, y, 0, 0, r - 1); }, kWhite, 1.0f, 0.7f);
        DrawRing(c, r - 8, 3, kGrey, 0);
        break;
    case 76:
    { // list entry marker
        auto d = [r](float x, float y) { return Regular(x, y, 4, r, 0); };
        c.Fill(d, kWhite);
        c.Fill([r](float x, float y) { return Regular(x, y, 4, r * 0.45f, 0); }, kGrey);
        break;
    }
    case 77:
        c.Fill(
            [r](float x, float y)
            {
                return std::min(Segment(x, y, -r * 0.7f, -r * 0.7f, r * 0.7f, r * 0.7f, 3.5f),
                                Segment(x, y, -r * 0.7f, r * 0.7f, r * 0.7f, -r * 0.7f, 3.5f));
            },
            Colour{1, 0.35f, 0.35f, 1});
        break;
    case 78:
        DrawHand(c);
        break;
    default:
        // Sprites 27 to 45 become enemy kinds 0 to 18, so the variant in DrawEnemy never exceeds 2
        // and the corner arrays of Star and Regular are large enough.
        if (index >= 27 && index <= 45)
            DrawEnemy(c, index - 27);
        break;
    }
}

// Pixels taken off the stems of letters and digits, so an H's stem is near what the narrowest box
// can hold; the punctuation keeps the font's own, lighter weight.
constexpr int kFontThinning = 2;
// The stem of the glyphs drawn from our own outlines, in page pixels.
constexpr float kOwnStem = 10.0f;

// Both passes of DrawFontPage use this test: the first skips these codes and the second draws
// them. A code added here would come out as a plain centred stem, since the second pass knows only
// the "1" as a special case.
bool IsOwnGlyph(int32_t code)
{
    return code == 'I' || code == '1';
}

// Works in two passes over the glyph table, since the second needs the rows that "H" took in the
// first. Once the face is open, a failure only clears ok and both loops then do nothing, so the
// face and the library are released at one place at the end.
bool DrawFontPage(std::vector<uint8_t>& sheet, const char* fontFile, std::string& error)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
    {
        error = "FreeType cannot start";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, fontFile, 0, &face) != 0)
    {
        FT_Done_FreeType(library);
        error = std::string("cannot open the font '") + fontFile + "'";
        return false;
    }
    const AtlasLayout::Rect page = AtlasLayout::kSprites[AtlasLayout::kFontPageSprite];
    bool ok = FT_Set_Pixel_Sizes(face, 0, 72) == 0;
    // Takes a position inside the glyph's box and drops whatever falls outside it, so an oversized
    // glyph is clipped and cannot spill into its neighbour. Only alpha is written; the colour
    // stays the sheet's white.
    auto put = [&](const FontLayout::Glyph& g, int bx, int by, uint8_t a)
    {
        if (bx < 0 || by < 0 || bx >= g.width || by >= g.height)
            return;
        const size_t at = (((size_t)(page.y + g.y + by) * AtlasLayout::kSheetWidth) + page.x + g.x + bx) * 4;
        sheet[at + 3] = a;
    };
    // H's rows, for the glyphs drawn from our own outlines.
    int capTop = 1, capRows = 0;
    for (const FontLayout::Glyph& g : FontLayout::kGlyphs)
    {
        if (!ok)
            break;
        // Index 0 means that the font has no such character. Its box then stays empty, and this
        // does not count as a failure.
        const FT_UInt index = FT_Get_Char_Index(face, (FT_ULong)g.code);
        if (index == 0 || g.code == ' ' || IsOwnGlyph(g.code))
            continue;
        // Rendered at the font size, letters and digits thinned so their stems fit the narrowest
        // boxes; squeezed until
        // it fits inside the box with a clear pixel all round, where the box is narrower or lower
        // than the glyph.
        const FT_Pos thinning = std::isalnum(g.code) ? -kFontThinning * 64 : 0;
        // The scales build up over the attempts. In a box 20 wide, ink of 30 exceeds the limit of
        // 18 and sx becomes 17.5 / 30. The target lies half a pixel under the limit because
        // rendering rounds outward to whole pixels; if the ink still comes out 19 wide, the next
        // attempt multiplies sx by 17.5 / 19. After eight attempts the last bitmap is used as it
        // is.
        float sx = 1.0f, sy = 1.0f;
        for (int attempt = 0; attempt < 8 && ok; ++attempt)
        {
            FT_Matrix m{(FT_Fixed)(sx * 65536.0f), 0, 0, (FT_Fixed)(sy * 65536.0f)};
            // The glyph is loaded anew on each attempt because thinning and scaling change the
            // outline in place and would otherwise pile up. Embedded bitmaps are refused since
            // only an outline can be thinned. Thinning is in 1/64 pixel and precedes the scaling,
            // so a squeezed glyph loses proportionally less.
            ok = FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) == 0 &&
                 face->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
                 FT_Outline_EmboldenXY(&face->glyph->outline, thinning, 0) == 0;
            if (ok)
            {
                FT_Outline_Transform(&face->glyph->outline, &m);
                ok = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
            }
            if (!ok)
                break;
            const int inkW = (int)face->glyph->bitmap.width, inkH = (int)face->glyph->bitmap.rows;
            if (inkW <= g.width - 2 && inkH <= g.height - 2)
                break;
            if (inkW > g.width - 2)
                sx *= (g.width - 2.5f) / inkW;
            if (inkH > g.height - 2)
                sy *= (g.height - 2.5f) / inkH;
        }
        if (!ok)
            break;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int w = (int)bitmap.width, h = (int)bitmap.rows;
        // Centres the ink in the box and ignores the font's own bearings. An odd spare pixel goes
        // to the right or the bottom: ink 17 wide in a box of 20 starts at 1 and leaves 2 after
        // it.
        const int left = (g.width - w) / 2, top = (g.height - h) / 2;
        if (g.code == 'H')
            capTop = top, capRows = h;
        // Rows are stepped by the bitmap's pitch and not by its width, since FreeType may pad
        // them. The grey levels run from 0 to 255 and serve directly as alpha.
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                put(g, left + i, top + j, bitmap.buffer[j * bitmap.pitch + i]);
    }
    // "I" and "1": their boxes are narrower than the font's shapes, so they are drawn as a stem of
    // the full weight (the "1" with a short flag) over H's rows, sampled 4 x 4 per pixel.
    for (const FontLayout::Glyph& g : FontLayout::kGlyphs)
    {
        if (!ok || capRows == 0 || !IsOwnGlyph(g.code))
            continue;
        // In a box 14 wide the stem runs from 3 to 13. The shift for "I" is then -1, which gives 2
        // to 12, centred on 7.
        const float stemRight = (float)g.width - 1.0f, stemLeft = stemRight - kOwnStem;
        // The ends lie in the middle of H's first and last rows, so those rows get half cover,
        // much like the soft edge of a rendered letter.
        const float y0 = (float)capTop + 0.5f, y1 = (float)(capTop + capRows) - 0.5f;
        auto inside = [&](float x, float y)
        {
            if (y < y0 || y > y1)
                return false;
            const bool one = g.code == '1';
            // "I" centred; the "1" keeps its stem to the right and its flag falls to the left.
            const float shift = one ? 0.0f : -0.5f * ((float)g.width - 2.0f - kOwnStem);
            if (x >= stemLeft + shift && x <= stemRight + shift)
                return true;
            if (!one)
                return false;
            // The flag is a wedge that starts as a point at the top left and thickens toward the
            // stem. In a box 16 wide, with the stem from 5 to 15, it reaches 4 pixels below y0 at
            // x = 3 and about 8 where it meets the stem.
            const float drop = 0.5f * (y - y0);
            return x >= 1.0f + drop && x < stemLeft && y <= y0 + kOwnStem * 0.8f + 2.0f * (stemLeft - x);
        };
        for (int j = 0; j < g.height; ++j)
            for (int i = 0; i < g.width; ++i)
            {
                // Counts how many of the 16 sample points are inside, so 8 gives alpha 127 and 16
                // gives 255. Pixels with none keep the alpha of 0 they already have.
                int cover = 0;
                for (int sj = 0; sj < 4; ++sj)
                    for (int si = 0; si < 4; ++si)
                        cover += inside((float)i + (si + 0.5f) / 4.0f, (float)j + (sj + 0.5f) / 4.0f);
                if (cover > 0)
                    put(g, i, j, (uint8_t)(cover * 255 / 16));
            }
    }
    if (!ok && error.empty())
        error = "FreeType cannot render the font's glyphs";
    // The face goes first: closing the library also destroys the faces it still owns, and the face
    // would then be released twice.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}
} // namespace

// Builds the sheet in a local buffer and swaps it in at the end. When the font fails, rgba keeps
// what it held and error tells why.
bool Generate(std::vector<uint8_t>& rgba, std::string& error, const char* fontFile)
{
    // White everywhere, so bilinear sampling at a shape's edge blends toward its own colour.
    std::vector<uint8_t> sheet((size_t)AtlasLayout::kSheetWidth * AtlasLayout::kSheetHeight * 4, 255);
    for (size_t i = 3; i < sheet.size(); i += 4)
        sheet[i] = 0;
    for (int i = 0; i < AtlasLayout::kSpriteCount; ++i)
    {
        // The font page is filled in later, straight on the sheet, since its glyphs need the white
        // background and not a canvas.
        if (i == AtlasLayout::kFontPageSprite)
            continue;
        const AtlasLayout::Rect& rect = AtlasLayout::kSprites[i];
        Canvas canvas(rect.width, rect.height);
        DrawSprite(canvas, i);
        canvas.WriteTo(sheet, rect.x, rect.y);
    }
    if (!DrawFontPage(sheet, fontFile, error))
        return false;
    rgba.swap(sheet);
    return true;
}
} // namespace SpriteSheet
