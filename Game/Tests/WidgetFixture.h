#pragma once
// A running runtime with the game's assembly and a GameCore put together by hand: the sprite and
// glyph tables, a large quad target, the palette, one ship, the tracker and three widget layers. No
// engine and no scene, so widgets update on set frame times and draw into the target.
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Game/Core/GameHost.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/GameAssembly.h"
#include "Game/Play/Play.h"
#include "Game/Tests/GameFixture.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace Game::WidgetTest
{
class WidgetFixture : public GameFixture
{
protected:
    static constexpr int32_t kTargetQuads = 60000;

    void SetUp() override
    {
        GameFixture::SetUp();
        if (HasFatalFailure())
            return;
        core = NewCore(NewHost(3));
        GameCore& g = *core;
        if (g.spriteUvTopLeft.Get() == nullptr)
            g.BuildTables();
        // A target large enough for three full layers.
        g.targetVertices = NewArray<Vector3>(4 * kTargetQuads);
        g.targetUvs = NewArray<Vector2>(4 * kTargetQuads);
        g.targetColours = NewArray<Color>(4 * kTargetQuads);
        g.quadLimit = kTargetQuads;
        Color* palette[7] = {&g.paletteColour0, &g.paletteColour1, &g.paletteColour2, &g.paletteColour3,
                             &g.paletteColour4, &g.paletteColour5, &g.paletteColour6};
        for (int32_t i = 0; i < 7; i++)
            *palette[i] = Color(0.1f * (float)i, 0.05f + 0.1f * (float)i, 0.9f - 0.1f * (float)i, 1.0f);
        PlayerShip& ship = *g.ships->ships->At(0);
        ship.bombCapacity = 5;
        ship.bombs = 2;
        ship.appear = 1.0f;
        ship.x = 640.0f;
        ship.y = 600.0f;
        for (int32_t i = 0; i < 10; i++)
            ship.upgradeNames->At(i) = NewText("SPEED");
        g.audio->effectCount = 0;
        g.audio->lastEffect = -1;
        Step(1.0f / 60.0f);
    }

    void TearDown() override
    {
        core = Ref<GameCore>();
        GameFixture::TearDown();
    }

    // The frame values GameCore::Update stores before the screens run.
    static void Step(float dt)
    {
        GameCore::deltaTime = dt < 0.05f ? dt : 0.05f;
        const float ratio = GameCore::deltaTime / 0.016666668f;
        GameCore::frameRatio = ratio < 20.0f ? ratio : 20.0f;
    }

    WidgetLayer& Layer(int32_t index) { return *core->widgetLayers->At(index); }
    Widget& At(int32_t layer, int32_t slot) { return *Layer(layer).widgets->At(slot); }

    // Quads the widget writes into an emptied target.
    int32_t QuadsOf(Widget& widget)
    {
        core->quadCount = 0;
        widget.Draw();
        return core->quadCount;
    }

    // Centre of quad `quad` in playfield units (the target stores y negated).
    Vector2 QuadCentre(int32_t quad)
    {
        const Vector3* v = core->targetVertices->Data() + 4 * quad;
        return Vector2((v[0].x + v[2].x) / 2.0f, -(v[0].y + v[2].y) / 2.0f);
    }
    Color QuadColour(int32_t quad) { return core->targetColours->At(4 * quad); }

    Ref<GameCore> core;
};
} // namespace Game::WidgetTest
