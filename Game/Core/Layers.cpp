/*
 * Draws the play field's pickups, particles, enemies, shots and ships, and the display above them,
 * by walking the pools and turning live records into quads. What is drawn later lies on top, so
 * the order of calls matters. Colours and sizes are often drawn at random on each call, which
 * makes the effects flicker. Some of the drawing also changes state: DrawEnemyEffects sets beam
 * ends and emits particles, and DrawHud advances its fades and pulses by deltaTime, so an extra
 * call in a frame would speed these up.
 */
#include <cmath>

#include "Game/Core/Angles.h"
#include "Game/Core/Colours.h"
#include "Game/Core/GameCore.h"
#include "Game/Core/QuadRun.h"
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetGeometry.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Play/EnemyDrawMapping.h"
#include "Game/Play/Play.h"
#include "Game/Play/PlayDrawMapping.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
using VexelEngine::Random;
using VexelEngine::ScalarMath;

namespace
{
constexpr int32_t kBeamParticleKind = 4;

// Managed element access with the bounds test in line; only a failing index takes the call.
template <class E> E& Element(zeptoc::TypedArray<E>& array, int64_t index)
{
    // The cast turns a negative index into a huge number, so one comparison catches both ends: -1
    // becomes the largest 64-bit value and fails like an index past the length.
    if ((uint64_t)index >= array.GetLength()) [[unlikely]]
        zeptoc::CheckArrayIndex(&array, index);
    return array.Data()[index];
}

// The shots of the last list build still live, in list order; each index is checked against the pool
// as managed code would.
template <class F> void ForEachLiveShot(ShotPool& pool, F&& draw)
{
    const int32_t n = ShotDraw::LiveCount(pool);
    zeptoc::TypedArray<Ref<Shot>>& shotArray = *pool.shotArray;
    zeptoc::TypedArray<int32_t>& liveList = *pool.liveList;
    for (int32_t i = 0; i < n; ++i)
    {
        // Two checks: the position against the list, then the number found there against the pool.
        // The list can still name a shot that has ended since it was built, hence the test of its
        // flag.
        const Shot& s = *Element(shotArray, Element(liveList, i));
        if (s.active)
            draw(s);
    }
}
} // namespace

void GameCore::DrawPickups()
{
    Array<Ref<Pickup>>& slots = *pickups->pickups;
    QuadRun run(*this);
    for (int32_t i = 0; i < PickupPool::kCapacity; ++i)
    {
        const Pickup& p = *Element(slots, i);
        if (p.active)
            run.Sprite(p.sprite, p.x, p.y, p.halfWidth, p.halfHeight, p.angle, PickupDraw::DrawColour(p));
    }
}

void GameCore::DrawParticles()
{
    Array<EffectParticle>& records = *particles->particles;
    const int32_t capacity = particles->capacity;
    // With no records the check below would be asked about index -1 and fail, so an empty pool
    // leaves here.
    if (capacity <= 0)
        return;
    // One check for the whole walk instead of one per record.
    zeptoc::CheckArrayIndex(&records, capacity - 1);
    // Read without further checks. This holds only while the loops stay below capacity and nothing
    // replaces the array during the walk.
    const EffectParticle* all = records.Data();
    QuadRun run(*this);
    // In chunks: the sines and cosines of a chunk's live records first, then its quads, whose writes
    // then run without a call in between.
    constexpr int32_t kChunk = 64;
    // Filled side by side: entry k of the three arrays belongs to the same particle. A chunk spans
    // at most 64 records, so n cannot pass their end.
    int32_t live[kChunk];
    float sines[kChunk], cosines[kChunk];
    for (int32_t first = 0; first < capacity;)
    {
        // A capacity of 150 gives the chunks 0 to 63, 64 to 127 and 128 to 149. Comparing the
        // remainder avoids adding to first before it is known to fit.
        const int32_t end = capacity - first > kChunk ? first + kChunk : capacity;
        int32_t n = 0;
        for (int32_t i = first; i < end; ++i)
        {
            if (!all[i].active)
                continue;
            const float angle = all[i].angle;
            live[n] = i;
            sines[n] = std::sin(angle);
            cosines[n] = std::cos(angle);
            ++n;
        }
        for (int32_t k = 0; k < n; ++k)
        {
            const EffectParticle& p = all[live[k]];
            // Write is called only for a sprite that Admit has accepted; a refused particle is
            // left out and the walk goes on.
            if (run.Admit(p.sprite))
                run.Write(p.sprite, p.x, p.y, p.halfWidth, p.halfHeight, sines[k], cosines[k], p.colour);
        }
        first = end;
    }
}

void GameCore::DrawEnemyShots()
{
    QuadRun run(*this);
    ForEachLiveShot(*shots,
                    [&run](const Shot& s)
                    {
                        run.Sprite(s.sprite, s.x, s.y, ShotDraw::HalfWidth(s), ShotDraw::HalfLength(s),
                                   s.angle, ShotDraw::FirstColour(s));
                    });
}

void GameCore::DrawEnemies()
{
    Array<Ref<Enemy>>& slots = *enemies->enemies;
    for (int32_t i = 0; i < EnemyPool::kCapacity; ++i)
    {
        const Enemy& e = *Element(slots, i);
        if (!e.active)
            continue;
        const float h = EnemyDraw::Flash(e);
        float hue = EnemyDraw::Hue(e) + EnemyDraw::HueOffset(e);
        float saturation, value;
        // The flash shifts the hue by up to 0.3 times h either way, pales the colour and brightens
        // it. At h = 1 the saturation ends 0.25 below the enemy's own and the value gains 0.2. The
        // other branch is the same formula at h = 0 without the random draw, so the colour does
        // not jump as a flash dies out.
        if (h > 0.0f)
        {
            hue += h * Random::Range(-0.3f, 0.3f);
            saturation = EnemyDraw::Saturation(e) + 0.1f - 0.35f * h;
            value = 0.2f * h + 1.05f * EnemyDraw::Brightness(e);
        }
        else
        {
            saturation = EnemyDraw::Saturation(e) + 0.1f;
            value = 1.05f * EnemyDraw::Brightness(e);
        }
        const Color colour = WithAlpha(HsvColour::HsvToColour(hue, saturation, value), EnemyDraw::Opacity(e));
        // Small enemies are enlarged more: a half width of 40 is drawn as 50.4, or as 45.2 for a
        // large one.
        const float scale = EnemyDraw::Large(e) ? 1.13f : 1.26f;
        const float hw = e.halfWidth * scale;
        const float hh = e.halfHeight * scale;
        // Kind 11 is the one drawn turned by its angle; the other kinds stay upright.
        // DrawEnemyEffects makes the same distinction, so the two have to change together.
        if (e.kind == 11)
            DrawSpriteCropped(e.sprite, !EnemyDraw::Flipped(e), e.x, e.y, hw, hh, e.angle, colour,
                              EnemyDraw::Opacity(e));
        else
            DrawQuadCropped(e.sprite, !EnemyDraw::Flipped(e), e.x, e.y, hw, hh, colour,
                            EnemyDraw::Opacity(e));

        // Kinds 7 and 8 have a pulsing glow of their own in the other branch; the remaining kinds
        // have an appearing glow and a firing glow.
        if (e.kind != 7 && e.kind != 8)
        {
            const float g = EnemyDraw::AppearGlow(e);
            if (g > 0.0f)
            {
                const float r = EnemyDraw::Large(e) ? Random::Range(1.2f, 1.25f) : Random::Range(1.3f, 1.36f);
                const float glowHue = Random::Range(0.23f, 0.42f) + h * Random::Range(-0.4f, 0.4f);
                DrawQuad(
                    56, e.x, e.y, e.halfWidth * r, e.halfHeight * r,
                    WithAlpha(HsvColour::HsvToColour(glowHue, 0.9f, 1.0f), EnemyDraw::Opacity(e) * 0.7f * g));
            }
            // The firing glow is weighted by 1 - g, so it comes up as the appearing glow goes. For
            // an opaque enemy with g = 0.25, the appearing glow has alpha 0.175 and the firing
            // glow 0.75.
            if (EnemyDraw::Firing(e) && g < 1.0f)
            {
                const float r =
                    EnemyDraw::Large(e) ? Random::Range(1.13f, 1.16f) : Random::Range(1.26f, 1.29f);
                const float halfWidth = e.halfWidth * r;
                // The glow sits 0.9 of the half height from the centre, towards smaller y for a
                // flipped enemy and larger y otherwise, the same side as the beam's end.
                const float y = EnemyDraw::Flipped(e) ? e.y - 0.9f * e.halfHeight : e.y + 0.9f * e.halfHeight;
                const float fireHue = Random::Range(0.1f, 0.2f);
                DrawQuadFlip(57, !EnemyDraw::Flipped(e), e.x, y, halfWidth, halfWidth / 3.0f,
                             WithAlpha(HsvColour::HsvToColour(fireHue, 0.75f, 1.0f),
                                       EnemyDraw::Opacity(e) * (1.0f - g)));
            }
        }
        else
        {
            // The random factor lets the size tremble by up to 6 per cent. The hue below runs from
            // 0.22 at a pulse of 0 to 0.42 at a pulse of 1.
            const float r = (EnemyDraw::Large(e) ? 1.18f : 1.31f) * Random::Range(1.0f, 1.06f);
            const float alpha = EnemyDraw::Opacity(e) * Random::Range(0.2f, 0.6f);
            DrawQuad(
                55, e.x, e.y, e.halfWidth * r, e.halfHeight * r,
                WithAlpha(HsvColour::HsvToColour(0.2f * EnemyDraw::Pulse(e) + 0.22f, 1.0f, 0.8f), alpha));
        }
    }
}

void GameCore::DrawEnemyEffects()
{
    Array<Ref<Enemy>>& slots = *enemies->enemies;
    for (int32_t i = 0; i < EnemyPool::kCapacity; ++i)
    {
        const Enemy& e = *Element(slots, i);
        const float p = EnemyDraw::Opacity(e);
        // Only for enemies not fully opaque. The sprite grows taller and a little fainter with the
        // opacity: at 0.5 it is 0.675 of the enemy's half height with alpha 0.85. At 1 it is no
        // longer drawn.
        if (!e.active || p >= 1.0f)
            continue;
        const float hue = EnemyDraw::Hue(e) + Random::Range(-0.1f, 0.1f);
        DrawSprite(51, e.x, e.y, e.halfWidth * 1.7f, e.halfHeight * p * 1.35f, e.kind == 11 ? e.angle : 0.0f,
                   WithAlpha(HsvColour::HsvToColour(hue, EnemyDraw::Saturation(e), 1.0f), 1.0f - 0.3f * p));
    }

    // A second walk, so that beams and flares lie over the effects of all enemies from the first
    // one, whatever their slots.
    for (int32_t i = 0; i < EnemyPool::kCapacity; ++i)
    {
        Enemy& e = *Element(slots, i);
        if (!e.active)
            continue;
        const float t = EnemyDraw::ShotTimer(e);
        // The shot timer picks the beam's look: a thin beam from 5 up to 60, and the strong double
        // beam with its flare and particles below 5.
        if ((e.kind == 2 || e.kind == 13) && t < 60.0f)
        {
            // The beam's round ends are as tall as the beam is wide.
            if (t >= 5.0f)
            {
                // Stored in the enemy, not just used here: the branch for t below 5 reads the end
                // without setting it and so depends on the last value written.
                EnemyDraw::BeamEndY(e) = EnemyDraw::Flipped(e) ? 45.0f : 675.0f;
                // Between 50 and 60 the width depends on the timer: 0.5 at t = 50, 0.25 at 55, and
                // nearly nothing just below 60. From 5 up to 50 it flickers between 0.25 and 0.3.
                const float width = t < 50.0f ? Random::Range(0.25f, 0.3f) : (60.0f - t) * 0.05f;
                const float hue = Random::Range(0.03f, 0.13f);
                const Color colour =
                    WithAlpha(HsvColour::HsvToColour(hue, 0.8f, 1.0f), EnemyDraw::Opacity(e));
                const float halfWidth = e.halfWidth * width;
                // The length carries a sign, which gives the direction: from y = 500 to an end at
                // 45 it is 455, from y = 200 to an end at 675 it is -475.
                DrawStretchedSprite(58, e.x, e.y, halfWidth, halfWidth, e.y - EnemyDraw::BeamEndY(e), colour);
            }
            else
            {
                // From t = 5 down to t = 1 the width factor goes from 0.4 to 1.6; below 1 it
                // flickers around 0.8.
                float w = t < 1.0f ? Random::Range(0.75f, 0.85f) : (5.0f - t) * 0.3f + 0.4f;
                // A nearly spent charge narrows the beam: the factor is 0.96 at a charge of 0.1,
                // close to the full width, and 0.16 at 0.
                if (EnemyDraw::Charge(e) <= 0.1f)
                    w *= (EnemyDraw::Charge(e) + 0.02f) * 8.0f;
                const float outerHue = Random::Range(0.0f, 0.08f);
                const Color outer =
                    WithAlpha(HsvColour::HsvToColour(outerHue, 0.9f, 1.0f), EnemyDraw::Opacity(e));
                const float innerHue = Random::Range(0.1f, 0.18f);
                const Color inner =
                    WithAlpha(HsvColour::HsvToColour(innerHue, 0.8f, 1.0f), EnemyDraw::Opacity(e));
                const float length = e.y - EnemyDraw::BeamEndY(e);
                const float outerHalf = e.halfWidth * w;
                const float innerHalf = e.halfWidth * 0.7f * w;
                // The wide outer beam goes first, so that the inner one, 0.7 as wide, shows as a
                // brighter core on top.
                DrawStretchedSprite(58, e.x, e.y, outerHalf, outerHalf, length, outer);
                DrawStretchedSprite(58, e.x, e.y, innerHalf, innerHalf, length, inner);
                const float flare = Random::Range(1.0f, 1.4f) * (EnemyDraw::Large(e) ? 2.0f : 1.0f);
                DrawQuad(6, e.x, EnemyDraw::BeamEndY(e), 50.0f * flare, 12.0f * flare, inner);

                const Vector2 end(e.x, EnemyDraw::BeamEndY(e));
                // Half a turn from the enemy's angle, so the particles are sent back from the
                // beam's end.
                const float back = e.angle + kPi;
                // Large enemies emit from effects level 1 and pass the level on; the others emit
                // from level 2 and pass 1. A burst goes out on each call while the timer is below
                // 5.
                if (EnemyDraw::Large(e) && effectsLevel >= 1)
                    particles->EmitBurst(kBeamParticleKind, effectsLevel, end, Vector2(0.0f, 0.0f), back,
                                         Vector2(8.5f, 8.5f), Vector2(0.0f, 0.0f), 35.0f, 35.0f, 0.0f, 0.03f,
                                         0.13f, 0.8f, 1.0f, 1.0f, 1.0f);
                else if (!EnemyDraw::Large(e) && effectsLevel >= 2)
                    particles->EmitBurst(kBeamParticleKind, 1, end, Vector2(0.0f, 0.0f), back,
                                         Vector2(8.0f, 8.0f), Vector2(0.0f, 0.0f), 20.0f, 20.0f, 0.0f, 0.03f,
                                         0.13f, 0.8f, 1.0f, 1.0f, 1.0f);
            }
        }
        else if (e.kind == 5 && t < 30.0f)
        {
            // The flare shrinks as the timer rises: before the random factor of 1 to 1.4 it is 1.2
            // at t = 0 and 0.6 at t = 20.
            const float size = Random::Range(1.0f, 1.4f) * (40.0f - t) * 0.03f;
            const float hue = Random::Range(0.65f, 0.95f);
            DrawQuad(6, e.x, e.y, 50.0f * size, 12.0f * size,
                     WithAlpha(HsvColour::HsvToColour(hue, 0.75f, 1.0f), EnemyDraw::Opacity(e) * 0.8f));
        }
    }
}

void GameCore::DrawEnemyShotGlow()
{
    ShotPool& pool = *shots;
    // A nearly black sprite at twice each shot's size gives a dark surround. The block ends the
    // run before the direct DrawQuad calls that follow.
    if (effectsLevel >= 1)
    {
        QuadRun run(*this);
        ForEachLiveShot(pool,
                        [&run](const Shot& s)
                        {
                            run.Sprite(58, s.x, s.y, 2.0f * ShotDraw::HalfWidth(s),
                                       2.0f * ShotDraw::HalfLength(s), s.angle, Color(0, 0, 0, 0.9f));
                        });
    }
    ForEachLiveShot(pool,
                    [this](const Shot& s)
                    {
                        if (ShotDraw::Streaked(s))
                            DrawQuad(6, s.x, s.y, 50.0f, 12.0f, ShotDraw::SecondColour(s));
                    });
    // Again on top, so the shots lie above the enemies and their effects.
    DrawEnemyShots();
}

void GameCore::DrawExtraEffects()
{
    Array<Ref<Pickup>>& pickupSlots = *pickups->pickups;
    for (int32_t i = 0; i < PickupPool::kCapacity; ++i)
    {
        const Pickup& p = *Element(pickupSlots, i);
        // Pickups are the one group here whose glow follows their own size; shots, ships and
        // enemies get fixed sizes, with enemies doubled from 65 to 130 when large.
        if (p.active)
            DrawQuad(48, p.x, p.y, p.halfWidth * 2.2f, p.halfHeight * 2.2f,
                     WithAlpha(p.colour, p.alpha * (p.kind == 0 ? 0.2f : 0.25f)));
    }
    ForEachLiveShot(*shots, [this](const Shot& s)
                    { DrawQuad(48, s.x, s.y, 50.0f, 50.0f, WithAlpha(ShotDraw::FirstColour(s), 0.25f)); });
    ShipList& shipList = *ships;
    for (int32_t i = 0; i < shipList.count; ++i)
    {
        const PlayerShip& ship = *shipList.ships->At(i);
        if (ship.active)
            DrawQuad(48, ship.x, ship.y, 80.0f, 80.0f,
                     WithAlpha(ShipDraw::SecondColour(ship), ShipDraw::Opacity(ship) * 0.25f));
    }
    Array<Ref<Enemy>>& enemySlots = *enemies->enemies;
    for (int32_t i = 0; i < EnemyPool::kCapacity; ++i)
    {
        const Enemy& e = *Element(enemySlots, i);
        if (!e.active)
            continue;
        const float half = EnemyDraw::Large(e) ? 130.0f : 65.0f;
        const float hue = EnemyDraw::Hue(e) + Random::Range(-0.1f, 0.1f);
        DrawQuad(48, e.x, e.y, half, half,
                 WithAlpha(HsvColour::HsvToColour(hue, EnemyDraw::Saturation(e) + 0.1f, 0.7f),
                           EnemyDraw::Opacity(e) * 0.2f));
    }
}

void GameCore::DrawShips()
{
    ShipList& shipList = *ships;
    for (int32_t i = 0; i < shipList.count; ++i)
    {
        PlayerShip& ship = *shipList.ships->At(i);
        if (!ship.active)
            continue;
        const bool side = ShipDraw::HeadingTop(ship);
        const float hw = ship.halfWidth;
        const float hh = ship.halfHeight;
        const float k = ShipDraw::Blink(ship);
        const float opacity = ShipDraw::Opacity(ship);
        // The echo stays fainter than the ship: its alpha is 0.5 of the opacity with no glow and
        // 0.6 at a glow of 1.
        const float echoAlpha = opacity * (0.1f * ShipDraw::Glow(ship) + 0.5f);
        const Vector2 echo = ShipDraw::EchoPosition(ship);
        // The order differs by form: here the echo goes first and lies under the ship, in the
        // other form it goes last and lies over it. In both it is flipped the opposite way to the
        // ship.
        if (!ShipDraw::AltForm(ship))
        {
            DrawQuadFlip(11, !side, echo.x, echo.y, hw, hh,
                         WithAlpha(ShipDraw::FirstColour(ship), echoAlpha));
            if (shipSparkle)
                DrawQuadFlip(53, side, ShipDraw::AimX(ship), ship.y, hw, hh,
                             WithAlpha(ShipDraw::FirstColour(ship), 0.8f * opacity));
            DrawQuadFlip(54, side, ship.x, ship.y, hw, hh,
                         WithAlpha(ShipDraw::SecondColour(ship), k * opacity));
            DrawQuadFlip(12, side, ship.x, ship.y, hw, hh,
                         WithAlpha(ShipDraw::ThirdColour(ship), k * opacity));
            if (ShipDraw::Highlighted(ship))
            {
                const float hue = Random::Range(0.65f, 0.95f);
                // Drawn 3 per cent larger than the ship so that it shows around the edge. Neither
                // blink nor opacity is applied to it, so it stays visible while the ship blinks.
                DrawQuadFlip(53, side, ship.x, ship.y, hw * 1.03f, hh * 1.03f,
                             HsvColour::HsvToColour(hue, 0.6f, 1.0f));
            }
        }
        else
        {
            DrawQuadFlip(11, side, ship.x, ship.y, hw, hh,
                         WithAlpha(ShipDraw::FirstColour(ship), k * opacity));
            DrawQuadFlip(11, !side, echo.x, echo.y, hw, hh,
                         WithAlpha(ShipDraw::ThirdColour(ship), echoAlpha));
        }
        const float spark = ShipDraw::Spark(ship);
        if (spark > 0.0f)
        {
            const float r = Random::Range(43.0f, 44.0f);
            // From 2 upwards the spark keeps a nearly steady half size of about 26; below that it
            // flickers between 0 and about 31.
            const float f = spark >= 2.0f ? 0.6f : Random::Range(0.0f, 0.7f);
            const float angle = Random::Range(0.0f, 2.0f * kPi);
            const float hue = Random::Range(0.05f, 0.3f);
            DrawSprite(46, ship.x, ship.y, r * f, r * f, angle, HsvColour::HsvToColour(hue, 1.0f, 1.0f));
        }
    }
}

bool GameCore::ScreenTitleShown()
{
    // Each entry is used without a null test, so all widget layers must exist before a currency
    // notice is drawn.
    for (int32_t i = 0; i < (int32_t)widgetLayers->GetLength(); i++)
        if (widgetLayers->At(i)->HasOpenWidgetOfKind(WidgetKind::TitlePanel))
            return true;
    return false;
}

void GameCore::DrawHud()
{
    const float dt = deltaTime;

    currencyShowTime = ScalarMath::Max(0.0f, currencyShowTime - dt);
    // The notice is fully visible until its last second, then fades with the time left: 0.4
    // seconds remaining gives a level of 0.4.
    currencyNoticeLevel = ScalarMath::Min(currencyShowTime, 1.0f);
    const float notice = currencyNoticeLevel;
    if (notice > 0.01f)
    {
        // Over a screen's title the notice stands higher, above the title's text; the achievement
        // list's title stands higher still, so there it also moves aside.
        const bool listShown = widgetLayers->At(1)->HasOpenWidgetOfKind(WidgetKind::AchievementList);
        const bool titled = listShown || ScreenTitleShown();
        const float nx = listShown ? safeRight - WidgetGeometry::kNoticeAsideInset : 640.0f;
        const float ny = safeTop + (titled ? WidgetGeometry::kNoticeTitledDrop : 20.0f);
        const float bar = listShown ? WidgetGeometry::kNoticeAsideHalf : 200.0f;
        // The text and its half width are rebuilt only when the amount changes, or the first time.
        // They are stored together because the width is measured from the text.
        if (hudCurrencyText.Get() == nullptr || hudCurrencyShown != currency)
        {
            hudCurrencyText = FormatNumber(currency);
            hudCurrencyShown = currency;
            hudCurrencyHalf =
                std::fmax(49.5f, TextHalfWidth(hudCurrencyText, 15.0f) + WidgetGeometry::kTagTextMargin);
        }
        // The bar reaches at least 40 beyond the tag on each side, so a long number widens it
        // instead of overrunning it.
        DrawQuad(62, nx, ny, std::fmax(bar, hudCurrencyHalf + 40.0f), 20.0f,
                 WithAlpha(paletteColour3, notice));
        DrawQuad(74, nx, ny, hudCurrencyHalf, 18.0f, WithAlpha(paletteColour4, notice));
        DrawTextCentred(hudCurrencyText, nx, ny + 1.0f, 15.0f, WithAlpha(paletteColour6, notice));
    }

    // Read without looking at the list's count, so slot 0 must hold a ship object even when no
    // ship is active.
    const PlayerShip& firstShip = *ships->ships->At(0);
    const bool hudShown = !playHalted && firstShip.active && subState != 6 && subState != 9;
    // Fading in takes half a second and fading out a quarter. The other levels below use the same
    // rates.
    if (hudShown)
        hudLevel = ScalarMath::Min(1.0f, hudLevel + 2.0f * dt);
    else
        hudLevel = ScalarMath::Max(0.0f, hudLevel - 4.0f * dt);

    if (!hudButtonHidden)
    {
        hudButtonPulse = ScalarMath::Max(0.0f, hudButtonPulse - 3.0f * dt);
        Color colour = Color::Lerp(paletteColour2, paletteColour5, hudButtonPulse);
        // At rest the button has 0.3 of the level; a full pulse lifts that to 0.7 and dies away
        // within a third of a second.
        colour.a *= hudLevel * (0.3f + 0.4f * hudButtonPulse);
        DrawQuad(73, pausePosition.x, pausePosition.y, 32.4f, 32.4f, colour);
    }

    scoreFlash = ScalarMath::Max(0.0f, scoreFlash - dt);
    DrawQuad(60, safeLeft + 125.0f, safeTop + 18.0f, 190.0f, 16.0f,
             WithAlpha(Color::Lerp(paletteColour1, paletteColour5, scoreFlash), hudLevel * 0.9f));
    if (hudScoreText.Get() == nullptr || hudScoreShown != score)
    {
        hudScoreText = FormatNumber(score);
        hudScoreShown = score;
    }
    // Scores above 2,000,000 are set slightly smaller.
    DrawTextCentred(hudScoreText, safeLeft + 126.0f, safeTop + 18.0f, score <= 2000000 ? 16.0f : 15.0f,
                    WithAlpha(paletteColour5, hudLevel));

    // The control setup screen needs the controls on view although the rest of the display is
    // hidden there.
    const bool controlsAllowed = hudShown || state == GameState::ControlSetup;
    if (!touchControlsHidden && !hudButtonHidden && controlsAllowed)
        controlsLevel = ScalarMath::Min(1.0f, controlsLevel + 2.0f * dt);
    else
        controlsLevel = ScalarMath::Max(0.0f, controlsLevel - 4.0f * dt);
    if (controlsLevel > 0.0f)
    {
        const Vector2 left = controlPositions->At(0);
        const Vector2 right = controlPositions->At(1);
        if (touchSteering)
        {
            // The right edge of each button fades: button 1 is turned half round, so both fade inward.
            const Color colour = WithAlpha(paletteColour2, controlsLevel * 0.3f);
            DrawSpriteFadedEdge(70, false, left.x, left.y, 48.6f, 48.6f, 0.0f, colour);
            DrawSpriteFadedEdge(70, false, right.x, right.y, 48.6f, 48.6f, kPi, colour);
            if (state == GameState::Play && steerMarkerShown)
            {
                // The marker slides between the two buttons: a steering value of 0 puts it on the
                // left one, 0.5 midway. Its height comes from the left button alone.
                const float x = ScalarMath::Lerp(left.x, right.x, ShipDraw::Steering(firstShip));
                const float halfHeight = Random::Range(50.0f, 60.0f);
                DrawQuad(9, x, left.y, 15.0f, halfHeight, WithAlpha(paletteColour4, controlsLevel * 0.8f));
            }
        }
        else
        {
            for (int32_t button = 0; button < 2; ++button)
            {
                // The hold value serves as a blend weight: 0 gives the resting colour at 0.3 of
                // the level, 1 the pressed colour at 0.7.
                const float pressed = (float)controlHold->At(button);
                const Vector2 centre = button == 0 ? left : right;
                const Color colour = WithAlpha(Color::Lerp(paletteColour2, paletteColour5, pressed),
                                               controlsLevel * (0.3f + 0.4f * pressed));
                DrawSprite(70, centre.x, centre.y, 48.6f, 48.6f, button == 0 ? 0.0f : kPi, colour);
            }
        }
    }

    // touchControlsHidden is not tested here, so the fire buttons stay when only the steering
    // controls are hidden.
    if (!hudButtonHidden && controlsAllowed)
        fireLevel = ScalarMath::Min(1.0f, fireLevel + 2.0f * dt);
    else
        fireLevel = ScalarMath::Max(0.0f, fireLevel - 4.0f * dt);
    // Leaving here also skips the pulse updates below, so a pulse keeps its value while the
    // buttons are invisible and runs on when they return.
    if (fireLevel <= 0.0f)
        return;
    // While the first ship has charge, the resting colour of both kinds of button flashes with
    // chargeFlash.
    const Color base = ShipDraw::Charge(firstShip) > 0.0f
                           ? Color::Lerp(paletteColour2, paletteColour5, chargeFlash)
                           : paletteColour2;
    fireButtonPulse = ScalarMath::Max(0.0f, fireButtonPulse - 4.0f * dt);
    const Color fire = WithAlpha(Color::Lerp(base, paletteColour5, fireButtonPulse),
                                 fireLevel * (0.3f + 0.4f * fireButtonPulse));
    // Positions 0 and 1 belong to steering, 3 and 5 to this button and its double, 2 and 4 to the
    // second button and its double.
    const Vector2 fireCentre = controlPositions->At(3);
    DrawQuad(71, fireCentre.x, fireCentre.y, 48.6f, 48.6f, fire);
    if (bombTwice)
    {
        const Vector2 centre = controlPositions->At(5);
        DrawQuad(71, centre.x, centre.y, 48.6f, 48.6f, fire);
    }
    // With tapToSwitch set the second button is not drawn, and its pulse is not counted down
    // either.
    if (tapToSwitch)
        return;
    secondButtonPulse = ScalarMath::Max(0.0f, secondButtonPulse - 4.0f * dt);
    const Color special = WithAlpha(Color::Lerp(base, paletteColour5, secondButtonPulse),
                                    fireLevel * (0.3f + 0.4f * secondButtonPulse));
    const Vector2 specialCentre = controlPositions->At(2);
    DrawQuad(72, specialCentre.x, specialCentre.y, 48.6f, 48.6f, special);
    if (switchTwice)
    {
        const Vector2 centre = controlPositions->At(4);
        DrawQuad(72, centre.x, centre.y, 48.6f, 48.6f, special);
    }
}
} // namespace Game
