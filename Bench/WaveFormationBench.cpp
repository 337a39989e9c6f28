// One frame of a fully spawned 72-slot formation (UpdateSlots, the mover's Tween and the positions of
// all 72 cells) against a plain loop over arrays that does the same arithmetic. Both sides run the
// same wave state and alternate within one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Bench/BenchGameMain.h"
#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/GameAudio.h"
#include "Game/GameAssembly.h"
#include "Game/Play/Enemies.h"
#include "Game/Waves/Waves.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Tests/Support/BuildPaths.h"

namespace
{
using namespace Game;

// Sizes the plain arrays and bounds the slot loops of both sides, so the wave built in Scene has
// to supply at least this many slots.
constexpr int32_t kSlots = 72;

// Binary mode keeps the bytes of the file as they are. A file that can't be opened comes back as
// an empty string, with no error raised here.
std::string ReadAsset(const char* relative)
{
    std::ifstream in(std::string(BuildPaths::kAssetsDir) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The plain side's copy of the state both sides move.
struct PlainFormation
{
    float elapsed[kSlots];
    float startTime[kSlots];
    float interval[kSlots];
    int32_t stepCount[kSlots];
    bool finished[kSlots];
    // Rows and columns are copied once and then only read; PlainFrame derives the halves and bands
    // from them anew for each slot.
    int32_t rows[kSlots];
    int32_t columns[kSlots];
    // The index order is fixed by the copy in Scene's constructor: 0 mirrorHalves, 1 offsetHalves,
    // 2 alternateRows, 3 alternateBands, 4 splitBands, 5 splitHalves. PlainFrame tests them by
    // number, so a change in one place needs the other.
    bool flags[6];
    float sway, swayVelocity, swaySpeed, lift, liftVelocity, liftLimit, timeScale;
    float speedUpCount, speedUpGain;
};

struct Scene
{
    Ref<GameCore> core;
    PlainFormation plain;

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
        g.formation->LoadLayouts(NewText(ReadAsset("Waves/WaveLayouts.txt").c_str()));
        // Both sides read these two statics, so a fixed step of 1/60 s makes each frame the same
        // size whatever the machine's real speed.
        GameCore::deltaTime = 1.0f / 60.0f;
        GameCore::frameRatio = 1.0f;
        g.hardMode = true;
        g.wave = 154;
        g.difficulty = 1;
        g.formation->BuildWave(154);
        // Sixty frames of 1/60 s move the formation on by one second before its state is copied,
        // so the plain side starts from a moving wave and not from the freshly built one.
        for (int32_t i = 0; i < 60; i++)
            FormationFrame();
        const WaveFormation& f = *g.formation;
        const FormationMover& m = *g.formationMover;
        // From this copy on the two sides advance separate state. They stay in step because the
        // benchmark runs one FormationFrame and one PlainFrame per iteration.
        for (int32_t i = 0; i < kSlots; i++)
        {
            const FormationSlot& slot = f.slots->At(i);
            plain.elapsed[i] = slot.elapsed;
            plain.startTime[i] = slot.startTime;
            plain.interval[i] = slot.interval;
            plain.stepCount[i] = slot.stepCount;
            plain.finished[i] = slot.finished;
            plain.rows[i] = slot.rowMin;
            plain.columns[i] = slot.colMin;
        }
        const bool flags[6] = {m.mirrorHalves,   m.offsetHalves, m.alternateRows,
                               m.alternateBands, m.splitBands,   m.splitHalves};
        for (int32_t i = 0; i < 6; i++)
            plain.flags[i] = flags[i];
        plain.liftLimit = m.liftLimit;
        plain.sway = m.sway;
        plain.swayVelocity = m.swayVelocity;
        plain.swaySpeed = m.swaySpeed;
        plain.lift = m.lift;
        plain.liftVelocity = m.liftVelocity;
        plain.timeScale = m.timeScale;
        plain.speedUpCount = f.speedUpCount;
        plain.speedUpGain = f.speedUpGain;
    }

    float FormationFrame()
    {
        GameCore& g = *core;
        g.formation->UpdateSlots();
        g.formationMover->Tween();
        float sum = 0.0f;
        const WaveFormation& f = *g.formation;
        const FormationMover& mover = *g.formationMover;
        // The highest index goes through At once; the loop then reads through the raw Data pointer
        // and stays at or below that index.
        f.slots->At(kSlots - 1);
        const FormationSlot* slots = f.slots->Data();
        for (int32_t i = 0; i < kSlots; i++)
        {
            const FormationSlot& slot = slots[i];
            const Vector2 at = mover.SlotPosition(slot.rowMin, slot.colMin);
            sum += at.x + at.y;
        }
        // The sum makes the result depend on all 72 positions, so the caller can keep the compiler
        // from dropping the work.
        return sum;
    }

    // The same frame on plain arrays: slot time, the done count, the pace, the sway step with its
    // turn, and the positions under the mover's six flags.
    float PlainFrame()
    {
        GameCore& g = *core;
        PlainFormation& p = plain;
        int32_t done = 0;
        for (int32_t i = 0; i < kSlots; i++)
        {
            p.elapsed[i] += GameCore::deltaTime;
            // With a start of 0.5, 4 steps and an interval of 0.1, the slot is finished once
            // elapsed passes 0.9. The flag is never cleared here, so a finished slot stays
            // finished.
            if (p.elapsed[i] > p.startTime[i] + (float)p.stepCount[i] * p.interval[i])
                p.finished[i] = true;
            done += p.finished[i] ? 1 : 0;
        }
        const bool formationDone = done == kSlots;
        // The audio object, the enemy count and the two difficulty tables belong to the shared
        // game core; only the slot and mover state is kept apart for the plain side.
        g.audio->SetMusicMuffle(g.hardMode, 0.0f);
        const int32_t live = g.enemies->count;
        float speedUp = 1.0f;
        // The pace rises as enemies fall below speedUpCount. With a count of 20, a gain of 0.5, a
        // scale of 1 and 5 alive it is 1 + 0.5 * 15 / 20 = 1.375. Passing the test with a live
        // count of zero or more means speedUpCount is at least 1, so the division can't be by
        // zero.
        if (formationDone && live < (int32_t)p.speedUpCount)
            speedUp = 1.0f + p.speedUpGain * g.speedUpScale->At(g.difficulty) *
                                 (p.speedUpCount - (float)live) / p.speedUpCount;
        p.timeScale = speedUp * g.formationPace->At(g.difficulty);
        const float hard = g.hardMode ? 1.25f : 1.0f;
        if (p.liftVelocity == 0.0f)
        {
            p.sway += p.swayVelocity * p.timeScale * hard * GameCore::frameRatio;
            // Testing the direction as well as the edge stops a formation that rests on the edge
            // from turning twice. At sway 219 with velocity 2, time scale 1 and the hard factor
            // 1.25, the step reaches 221.5, is clamped to 220 and heads back at swaySpeed.
            if (p.swayVelocity > 0.0f && p.sway >= 220.0f)
            {
                p.sway = 220.0f;
                p.swayVelocity = -p.swaySpeed;
            }
            else if (p.swayVelocity < 0.0f && p.sway <= 0.0f)
            {
                p.sway = 0.0f;
                p.swayVelocity = p.swaySpeed;
            }
        }
        float sum = 0.0f;
        const float range = 220.0f;
        for (int32_t i = 0; i < kSlots; i++)
        {
            const int32_t row = p.rows[i];
            const int32_t column = p.columns[i];
            const bool left = column < 6;
            const bool secondBand = row >= 3;
            // Row alternation wins over band alternation when both flags are set: odd rows lead.
            // With neither flag, all slots lead.
            const bool leading = p.flags[2] ? row % 2 != 0 : (p.flags[3] ? secondBand : true);
            const float s = p.sway;
            float dx;
            // At sway 50 a leading slot moves by -50 in the left half and +50 in the right. The
            // others run the opposite phase, -170 on the left and +170 on the right, so they close
            // in while the leading ones open.
            if (p.flags[0])
                dx = leading ? (left ? -s : s) : (left ? s - range : range - s);
            else if (p.flags[1])
                dx = leading ? (left ? s - range : s) : (left ? -s : range - s);
            else
                dx = leading ? s : -s;
            float dy;
            if (!p.flags[4])
                dy = p.flags[5] && left ? -p.lift : p.lift;
            else
            {
                // With both splits on, the left half uses the rest of the lift: a limit of 100 and
                // a lift of 30 give 70 on the left and 30 on the right. The band then picks the
                // sign, negative for rows 0 to 2.
                const float d = p.flags[5] && left ? p.liftLimit - p.lift : p.lift;
                dy = secondBand ? d : -d;
            }
            // The grid starts at (321, 220) with a pitch of 58 by 56, so column 2 in row 1 rests
            // at (437, 276) before dx and dy are added.
            sum += 321.0f + 58.0f * (float)column + dx + (220.0f + 56.0f * (float)row + dy);
        }
        return sum;
    }
};

// The benchmark dereferences this without a null check, so it must be set by the time the
// benchmarks run; main hands it to RunGameBenchmarks for that.
Scene* gScene = nullptr;

void BM_FormationFrameAgainstPlainArrays(benchmark::State& state)
{
    Scene& scene = *gScene;
    double formationSeconds = 0.0;
    double plainSeconds = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(scene.FormationFrame());
        formationSeconds += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(scene.PlainFrame());
        plainSeconds += BenchSecondsSince(start);
    }
    // Guards the division when no plain time was measured. Both totals cover the same number of
    // frames, so their quotient is the cost per frame of one side relative to the other.
    if (plainSeconds > 0.0)
        RecordBenchRatio("formation frame / plain arrays", formationSeconds / plainSeconds, {1.5, true});
}
BENCHMARK(BM_FormationFrameAgainstPlainArrays)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunGameBenchmarks(argc, argv, gScene);
}
