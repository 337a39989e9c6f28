// One frame of three full widget layers of row and text kinds (update, sort and draw) against a
// plain loop that makes the same emitter calls with the same arguments. Both sides draw into the
// same quad target and alternate within one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Bench/BenchGameMain.h"
#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/GameAssembly.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Tests/Support/BuildPaths.h"

namespace
{
using namespace Game;

constexpr int32_t kKinds[3] = {WidgetKind::PairRow, WidgetKind::TextButton, WidgetKind::TrackRow};
// Room for the quads of one frame; the arrays below hold four corners for each, 80,000 elements.
constexpr int32_t kQuads = 20000;

std::string ReadAsset(const char* relative)
{
    std::ifstream in(std::string(BuildPaths::kAssetsDir) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Scene
{
    Ref<GameCore> core;

    Scene()
    {
        GameData::SetSources(NewText(ReadAsset("Tables/GameTables.txt").c_str()),
                             NewText(ReadAsset("Tables/GameTexts.txt").c_str()));
        Ref<GameHost> host = NewInstance<GameHost>();
        host->Construct();
        Ref<GameAudio> audio = NewInstance<GameAudio>();
        audio->Construct();
        host->audio = audio;
        core = NewInstance<GameCore>();
        core->Construct(host);
        GameCore& g = *core;
        // The tables are built only if the core has none yet.
        if (g.spriteUvTopLeft.Get() == nullptr)
            g.BuildTables();
        g.targetVertices = NewArray<Vector3>(4 * kQuads);
        g.targetUvs = NewArray<Vector2>(4 * kQuads);
        g.targetColours = NewArray<Color>(4 * kQuads);
        g.quadLimit = kQuads;
        Color* palette[7] = {&g.paletteColour0, &g.paletteColour1, &g.paletteColour2, &g.paletteColour3,
                             &g.paletteColour4, &g.paletteColour5, &g.paletteColour6};
        // Gives the seven entries different colours, so the blends have something to work on:
        // entry 3, for example, is (0.3, 0.2, 0.6).
        for (int32_t i = 0; i < 7; i++)
            *palette[i] = Color(0.1f * (float)i, 0.2f, 0.9f - 0.1f * (float)i, 1.0f);
        GameCore::deltaTime = 1.0f / 60.0f;
        GameCore::frameRatio = 1.0f;
        for (int32_t l = 0; l < 3; l++)
        {
            WidgetLayer& layer = *g.widgetLayers->At(l);
            // Sixty widgets per layer make twenty of each kind, and adding the layer index shifts
            // the order so that each layer starts with a different kind. Their y runs from 40 to
            // 689.
            for (int32_t i = 0; i < 60; i++)
                layer.AddWidgetTexts2(7000, kKinds[(i + l) % 3], NewText("MUSIC TRACK"), NewText("ON"),
                                      640.0f, 40.0f + 11.0f * (float)i);
        }
        // Fully open, so neither side slides.
        for (int32_t i = 0; i < 40; i++)
            WidgetFrame();
    }

    int32_t WidgetFrame()
    {
        GameCore& g = *core;
        // Resetting the count makes each frame write its quads from the start of the target
        // arrays. Without it the frames would add up towards quadLimit.
        g.quadCount = 0;
        for (int32_t l = 0; l < 3; l++)
            g.widgetLayers->At(l)->Update();
        // Drawing starts only after all three layers have been updated.
        for (int32_t l = 0; l < 3; l++)
            g.widgetLayers->At(l)->Draw();
        return g.quadCount;
    }

    // Replaces the alpha with 1 and keeps the colour, so the texts are drawn solid whatever the
    // palette entry holds.
    static Color Opaque(Color c) { return Color(c.r, c.g, c.b, 1.0f); }

    // Reads positions and anim0 from the widgets that WidgetFrame maintains, so it depends on the
    // layers having been filled and settled by the constructor. It neither updates nor sorts, and
    // leaves the widgets unchanged.
    int32_t PlainFrame()
    {
        GameCore& g = *core;
        g.quadCount = 0;
        for (int32_t l = 0; l < 3; l++)
        {
            WidgetLayer& layer = *g.widgetLayers->At(l);
            // Has to match the number of widgets the constructor adds to each layer.
            for (int32_t i = 0; i < 60; i++)
            {
                const Widget& w = *layer.widgets->At(i);
                switch (w.kind)
                {
                case WidgetKind::PairRow:
                    g.DrawQuadAlpha(62, w.x, w.y, 500.0f, 24.0f,
                                    Color::Lerp(g.paletteColour2, g.paletteColour5, w.anim0), 1.0f);
                    // The two texts sit 350 to either side of the centre, aligned outwards to the
                    // row's ends, at a size of 1.3 * 14 = 18.2.
                    g.DrawTextLeft(w.text1, w.x - 350.0f, w.y, 1.3f * 14.0f, Opaque(g.paletteColour6));
                    g.DrawTextRight(w.text2, w.x + 350.0f, w.y, 1.3f * 14.0f, Opaque(g.paletteColour6));
                    break;
                case WidgetKind::TextButton:
                    g.DrawQuadAlpha(60, w.x, w.y, 650.0f, 18.0f, g.paletteColour1, 1.0f);
                    g.DrawTextCentred(w.text1, w.x, w.y + 1.0f, 14.0f, Opaque(g.paletteColour5));
                    // The second line lies 28 below the first, at offsets 29 and 1.
                    g.DrawTextCentred(w.text2, w.x, w.y + 29.0f, 14.0f, Opaque(g.paletteColour4));
                    break;
                // Takes TrackRow, the one kind of kKinds left over. Only the first text is drawn,
                // at a size of 21.
                default:
                    g.DrawQuadAlpha(62, w.x, w.y, g.rowHalf.x, g.rowHalf.y,
                                    Color::Lerp(g.paletteColour3, g.paletteColour5, w.anim0), 1.0f);
                    g.DrawTextCentred(w.text1, w.x, w.y, 1.5f * 14.0f, Opaque(g.paletteColour6));
                    break;
                }
            }
        }
        return g.quadCount;
    }
};

Scene* gScene = nullptr;

// The game's start-up lines have no engine console to go to here.
void BM_WidgetLayersAgainstPlainCalls(benchmark::State& state)
{
    Scene& scene = *gScene;
    // Checked before timing, because a ratio between sides that emit different amounts would mean
    // nothing. Each call resets the count itself, so the order in which the operands are evaluated
    // doesn't matter. Only the counts are compared, not positions or colours.
    if (scene.WidgetFrame() != scene.PlainFrame())
    {
        state.SkipWithError("the two sides draw different quad counts");
        return;
    }
    double widgetSeconds = 0.0;
    double plainSeconds = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        // Uses the quad count as the result to keep; the vertices themselves go to the shared
        // target arrays.
        benchmark::DoNotOptimize(scene.WidgetFrame());
        widgetSeconds += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(scene.PlainFrame());
        plainSeconds += BenchSecondsSince(start);
    }
    // Skips the ratio when no plain time was measured, which would otherwise divide by zero.
    if (plainSeconds > 0.0)
        RecordBenchRatio("widget layers / plain emitter calls", widgetSeconds / plainSeconds, {1.3, true});
}
BENCHMARK(BM_WidgetLayersAgainstPlainCalls)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunGameBenchmarks(argc, argv, gScene);
}
