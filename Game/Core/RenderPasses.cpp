/*
 * Draws one frame by batching sprite quads into a shared set of target arrays, with the screen
 * state choosing between the menu pass and the play pass. A pass opens the overlay, draws its
 * layers in a fixed order, closes the overlay, then does the same for the small HUD batch. The
 * Begin calls set the quad limit, the count and the target arrays that the layers fill, so nothing
 * may be drawn before them. FinishOverlay picks a bucket from the quad count and publishes its
 * arrays as the frame's. Some layers also advance their fades while drawing, so drawing a pass
 * twice would run those fades at double speed.
 */
#include <cmath>
#include <cstring>

#include "Game/Core/Angles.h"
#include "Game/Core/Colours.h"
#include "Game/Core/GameCore.h"
#include "Game/Core/QuadRun.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Play/EnemyDrawMapping.h"
#include "Game/Play/Play.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
using VexelEngine::Random;
using VexelEngine::ScalarMath;

namespace
{
constexpr int32_t kStarCount = 64;
constexpr int32_t kTrailLength = 20;

// Which pass each screen state draws: 0 menu, 1 play, 2 play only when entered from play.
constexpr int8_t kPassByState[16] = {0, 0, 0, 0, 0, 1, 0, 0, 2, 2, 2, 0, 2, 0, 0, 0};
} // namespace

void GameCore::Render()
{
    // Keeps the table index within 0 to 15; with another state nothing is drawn and the frame
    // arrays stay as the last pass left them.
    if (state < 0 || state > 15)
        return;
    // State 5 draws the play pass outright. State 8 holds a 2, so it does so only with
    // enteredFromPlay set and otherwise gets the menu pass.
    const int8_t pass = kPassByState[state];
    if (pass == 1 || (pass == 2 && enteredFromPlay))
        RenderPlayPass();
    else
        RenderMenuPass();
}

void GameCore::RenderMenuPass()
{
    BeginOverlay();
    depth = 201.0f;
    DrawWidgetLayer0();
    // Widget layer 0 lies behind everything else.
    depth = depth - 200.0f;
    DrawStarfieldAndLanes();
    DrawPlayfieldFrame();
    DrawWidgetLayer1();
    // The place matters: layer 2 and the pointer trail are batched after this, so the dimming
    // finds none of their quads in the arrays.
    UpdateDimming();
    DrawWidgetLayer2();
    DrawPointerTrail();
    // Must come before BeginHud, which resets quadCount and swaps the target arrays that the
    // bucket choice and copy depend on.
    FinishOverlay();
    BeginHud();
    DrawHud();
    FinishHud();
}

// The menu pass with the play layers put between the playfield frame and widget layer 1, so their
// quads are already batched when the dimming runs.
void GameCore::RenderPlayPass()
{
    BeginOverlay();
    depth = 201.0f;
    DrawWidgetLayer0();
    depth = depth - 200.0f;
    DrawStarfieldAndLanes();
    DrawPlayfieldFrame();
    if (effectsLevel >= 2)
        DrawExtraEffects();
    DrawPickups();
    DrawParticles();
    DrawShips();
    DrawEnemyShots();
    DrawEnemies();
    DrawEnemyEffects();
    DrawEnemyShotGlow();
    DrawWidgetLayer1();
    UpdateDimming();
    DrawWidgetLayer2();
    DrawPointerTrail();
    FinishOverlay();
    BeginHud();
    DrawHud();
    FinishHud();
}

void GameCore::BeginOverlay()
{
    // The limit is that of the work arrays even when a smaller bucket is the target: running past
    // the bucket's arrays is what triggers the move, not the limit.
    quadLimit = workQuadCapacity;
    quadCount = 0;
    // Straight into the last frame's bucket, which the frame before handed the mesh (the mesh keeps
    // its own copy): a pass that needs no other bucket is not copied at its end. One that outgrows it
    // moves on to the work arrays.
    const int32_t bucket = frameBucket;
    // If the index is outside the 40 buckets or one of the three arrays is missing, the pass
    // starts in the work arrays and FinishOverlay copies it out.
    if (bucket >= 0 && bucket <= 39 && bucketVertices.Get() != nullptr && bucketUvs.Get() != nullptr &&
        bucketColours.Get() != nullptr && bucketVertices->At(bucket).Get() != nullptr &&
        bucketUvs->At(bucket).Get() != nullptr && bucketColours->At(bucket).Get() != nullptr)
    {
        targetVertices = bucketVertices->At(bucket);
        targetUvs = bucketUvs->At(bucket);
        targetColours = bucketColours->At(bucket);
    }
    else
    {
        targetVertices = workVertices;
        targetUvs = workUvs;
        targetColours = workColours;
    }
}

void GameCore::SetFrontDepth()
{
    depth = 1.0f;
}

void GameCore::BeginHud()
{
    quadLimit = kHudQuads;
    quadCount = 0;
    targetVertices = hudVertices;
    targetUvs = hudUvs;
    targetColours = hudColours;
}

void GameCore::FinishHud()
{
    FinishPass();
}

void GameCore::DrawWidgetLayer0()
{
    widgetLayers->At(0)->Draw();
}

void GameCore::DrawWidgetLayer1()
{
    widgetLayers->At(1)->Draw();
}

void GameCore::DrawWidgetLayer2()
{
    widgetLayers->At(2)->Draw();
}

void GameCore::FinishOverlay()
{
    const int32_t n = quadCount;
    const int32_t step = bucketStep;
    int32_t bucket = 0;
    // Rounds up to the smallest bucket that holds n quads, since bucket b holds 256 + step * b.
    // 256 quads stay in bucket 0, 257 give step / step = 1, and 257 + step give 2. The last
    // bucket, 39, takes larger counts.
    if (n > 256)
        bucket = ScalarMath::MinInt(39, (n - 257 + step) / step);
    // From here the limit is the chosen bucket's size, and count is its vertices: bucket 0 gives
    // 256 quads and 1024 vertices.
    quadLimit = step * bucket + 256;
    const int64_t count = 4 * (int64_t)quadLimit;
    // A quad count beyond the bucket written into (the count is a public field) takes the rest from
    // the work arrays.
    if (!TargetHolds(*this, count - 1))
        MoveOverlayToWork(*this);
    FinishPass();

    ArrayRef<Vector3> vertices = bucketVertices->At(bucket);
    ArrayRef<Vector2> uvs = bucketUvs->At(bucket);
    ArrayRef<Color> colours = bucketColours->At(bucket);
    // A pass written into this very bucket is in place already.
    if (targetVertices.Get() != vertices.Get() || targetUvs.Get() != uvs.Get() ||
        targetColours.Get() != colours.Get())
    {
        // Both sides must hold the copied range, as a managed array copy demands.
        for (zeptoc::Array* array :
             {(zeptoc::Array*)targetVertices.operator->(), (zeptoc::Array*)vertices.Get(),
              (zeptoc::Array*)targetUvs.operator->(), (zeptoc::Array*)uvs.Get(),
              (zeptoc::Array*)targetColours.operator->(), (zeptoc::Array*)colours.Get()})
            zeptoc::CheckArrayIndex(array, count - 1);
        // The full bucket is copied, not just the n quads drawn; its tail would otherwise keep
        // what an earlier frame left there.
        std::memcpy(vertices->Data(), targetVertices->Data(), (size_t)count * sizeof(Vector3));
        std::memcpy(uvs->Data(), targetUvs->Data(), (size_t)count * sizeof(Vector2));
        std::memcpy(colours->Data(), targetColours->Data(), (size_t)count * sizeof(Color));
    }

    frameVertices = vertices;
    frameUvs = uvs;
    frameColours = colours;
    frameTriangles = bucketTriangles->At(bucket);
    // Compared before frameBucket is overwritten; swapped, the two lines would always report no
    // change.
    bucketChanged = bucket != frameBucket;
    frameBucket = bucket;
}

void GameCore::DrawStarfieldAndLanes()
{
    if (framesHidden)
        frameLevel = ScalarMath::Max(0.0f, frameLevel - deltaTime);
    else
        frameLevel = ScalarMath::Min(1.0f, frameLevel + deltaTime);

    for (int32_t i = 0; i < kStarCount; ++i)
    {
        const Vector2 star = starPositions->At(i);
        Color colour = Color::Lerp(paletteColour2, paletteColour5, Random::Range(0.1f, 1.0f));
        // Later stars are fainter and get larger depth values: star 0 has alpha 0.5 at depth 250,
        // star 63 has 0.311 at 565.
        float alpha = 0.5f - 0.003f * (float)i;
        const float d = std::fabs(star.x - viewCentre.x);
        // Stars fade out towards the ends of the scrolling field.
        if (d > 900.0f)
            alpha *= (1000.0f - d) * 0.01f;
        colour.a = alpha;
        DrawSpriteDepth(58, star.x, star.y, 250.0f + 5.0f * (float)i, 9.0f, 9.0f, 0.0f, colour);
    }

    // Extra mode leaves out only the lanes; the stars and the frameLevel fade above still run.
    if (extraMode)
        return;
    // Runs from the largest depth to the smallest. The pair for w = 8 lies at y 635 and 85 with
    // depth 320, the pair for w = 1 at 670 and 50 with depth 40.
    for (int32_t w = 8; w >= 1; --w)
    {
        Color colour = Color::Lerp(horizonColour, paletteColour2, laneShades->At(w - 1));
        if (frameLevel < 1.0f)
            colour.a = frameLevel;
        const float z = 40.0f * (float)w;
        DrawSpriteDepth(9, viewCentre.x, 675.0f - 5.0f * (float)w, z, 2560.0f, 3.0f, 0.0f, colour);
        DrawSpriteDepth(9, viewCentre.x, 45.0f + 5.0f * (float)w, z, 2560.0f, 3.0f, 0.0f, colour);
    }
}

void GameCore::DrawPlayfieldFrame()
{
    const Color c = paletteColour2;
    if (!extraMode)
    {
        DrawBarFlipped(c, Vector2(-1280.0f, -overscan), Vector2(2560.0f, 35.0f), frameLevel * 0.5f);
        DrawBar(c, Vector2(-1280.0f, 685.0f), Vector2(2560.0f, 720.0f + overscan), frameLevel * 0.5f);
    }
    DrawSpriteAlpha(65, 12.0f, viewCentre.y, 80.0f, 315.0f, 0.0f, c, frameLevel * 0.5f);
    DrawSpriteAlpha(65, 1268.0f, viewCentre.y, 80.0f, 315.0f, kPi, c, frameLevel * 0.5f);
    DrawQuad(64, viewCentre.x, 40.0f, 2560.0f, 12.0f, WithAlpha(paletteColour6, frameLevel));
    DrawQuad(64, viewCentre.x, 680.0f, 2560.0f, 12.0f, WithAlpha(paletteColour6, frameLevel));

    // Beam glows: the width wanders from one beam enemy to the next.
    float w = 45.0f;
    Array<Ref<Enemy>>& slots = *enemies->enemies;
    for (int32_t i = 0; i < EnemyPool::kCapacity; ++i)
    {
        Enemy& enemy = *slots.At(i);
        if (!enemy.active || enemy.kind != 10)
            continue;
        const float g = EnemyDraw::Charge(enemy);
        w = w + Random::Range(-1.0f, 1.0f);
        // At charge 0 the half height flickers between 220 and 230, at charge 1 between 300 and
        // 310, as a new random value is drawn each frame.
        const float halfHeight = Random::Range(0.0f, 10.0f) + 220.0f + 80.0f * g;
        const float hue = EnemyDraw::Hue(enemy) + Random::Range(-0.12f, 0.12f);
        const Color colour = HsvColour::HsvToColour(hue, 1.0f - 0.2f * g, 1.0f);
        DrawQuad(59, enemy.x, enemy.y, w, halfHeight,
                 WithAlpha(colour, EnemyDraw::Opacity(enemy) * (0.6f * g + 0.35f)));
    }
}

void GameCore::UpdateDimming()
{
    // At 2 per unit of deltaTime the way from 1 down to the floor of 0.3 takes 0.35.
    if (playHalted || (state == GameState::Play && subState == 7))
        dimLevel = ScalarMath::Max(0.3f, dimLevel - 2.0f * deltaTime);
    else
        dimLevel = ScalarMath::Min(1.0f, dimLevel + 2.0f * deltaTime);
    if (dimLevel < 1.0f)
        DimQuads(dimLevel);
}

void GameCore::DrawPointerTrail()
{
    if (pointer.pointerDown && (playHalted || state != GameState::Play || subState == 7))
    {
        const int32_t slot = trailNext;
        const float dx = Random::Range(-1.0f, 1.0f);
        const float dy = Random::Range(-1.0f, 1.0f);
        trailPositions->At(slot) = Vector2(pointerX + dx, pointerY + dy);
        trailLife->At(slot) = 1.0f;
        trailAngles->At(slot) = Random::Range(-0.3f, 0.3f);
        const float hue = paletteHueA + Random::Range(-0.15f, 0.15f);
        trailColours->At(slot) = HsvColour::HsvToColour(hue, paletteSaturation + 0.2f, 0.5f);
        // One slot is filled per frame and a life of 1 loses 0.05 per frame, so a slot has run out
        // when the ring of 20 comes back to it.
        trailNext = (trailNext + 1) % kTrailLength;
    }
    for (int32_t i = 0; i < kTrailLength; ++i)
    {
        float& life = trailLife->At(i);
        // Per frame, not per second.
        life = ScalarMath::Max(0.0f, life - 0.05f);
        if (life <= 0.01f)
            continue;
        Color& colour = trailColours->At(i);
        colour.a = life * 0.2f;
        // The sprite grows as it fades: half size 11.55 at life 0.95, close to 22 at the end.
        const float half = 22.0f * (1.0f - 0.5f * life);
        const Vector2 position = trailPositions->At(i);
        DrawSprite(76, position.x, position.y, half, half, trailAngles->At(i), colour);
    }
}
} // namespace Game
