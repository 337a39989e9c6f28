// WaveProbe, a test script beside the game's scene: it drives the game's wave formation as play
// does (drift set at the start, BuildWave, running step 3, then each frame UpdateSlots and the
// mover) and prints what the enemy pool holds.
//   probeMode 1: the first waves of zones 2, 1 and 3 (31, 101, 131) in both modes, 80 frames each,
//                one line per enemy on the frame it appears.
//   probeMode 2: waves 1 to 190 in turn in both modes, 90 frames each, twice: one line per wave of
//                the second pass and the managed allocations of its frames.
#include <cstdio>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Game/Play/Enemies.h"
#include "Game/Waves/Waves.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/Object.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
namespace
{
using Game::GameCore;
// The template itself rather than Game's alias of it, as the script files batched with this one name it.
using zeptoc::Ref;

struct WaveProbe : VexelEngine::CodeBehaviour
{
    int32_t probeMode;
    bool m_Done;

    void Update()
    {
        if (m_Done)
            return;
        Ref<VexelEngine::GameObject> hostObject = VexelEngine::GameObject::Find(Game::NewText("Game Host"));
        if (hostObject.Get() == nullptr)
            return;
        Ref<Game::GameHost> host = hostObject->GetComponent<Game::GameHost>();
        if (host.Get() == nullptr || host->core.Get() == nullptr)
            return;
        m_Done = true;
        GameCore& core = *host->core;
        printf("script: layouts %s, wave 137 names %d slots\n",
               core.formation->layoutsLoaded ? "loaded" : "missing",
               core.formation->layoutSlotCounts->At(136));
        if (probeMode == 1)
            RunStarts(core);
        else if (probeMode == 2)
            RunSweep(core);
        printf("script: probe done\n");
        fflush(stdout);
    }

    static void StartWave(GameCore& core, int32_t wave, bool hard)
    {
        core.enemies->Clear();
        core.formation->Clear();
        core.wave = wave;
        core.hardMode = hard;
        core.extraMode = false;
        core.difficulty = 1;
        core.formationHold = -1.0f;
        core.slowTime = 0.0f;
        core.formation->SetDrift(true);
        core.formation->BuildWave(wave);
        core.subState = 3;
    }

    static void RunStarts(GameCore& core)
    {
        const int32_t waves[3] = {31, 101, 131};
        for (int32_t wave : waves)
            for (bool hard : {false, true})
            {
                StartWave(core, wave, hard);
                printf("script: wave %d hard %d slots %d\n", wave, hard ? 1 : 0, core.formation->slotsInUse);
                bool seen[Game::EnemyPool::kCapacity] = {};
                for (int32_t frame = 1; frame <= 80; ++frame)
                {
                    core.formation->UpdateSlots();
                    printf("script: frame %d dt %.9g\n", frame, (double)GameCore::deltaTime);
                    for (int32_t i = 0; i < Game::EnemyPool::kCapacity; ++i)
                    {
                        const Game::Enemy& enemy = *core.enemies->enemies->At(i);
                        if (!enemy.active || seen[i])
                            continue;
                        seen[i] = true;
                        const bool inGrid =
                            enemy.row >= 0 && enemy.row < 6 && enemy.column >= 0 && enemy.column < 12;
                        const Game::Vector2 cell = core.formationMover->SlotPosition(enemy.row, enemy.column);
                        printf("script: enemy %d kind %d row %d column %d flipped %d at %.9g %.9g cell %.9g "
                               "%.9g "
                               "holds %d\n",
                               i, enemy.kind, enemy.row, enemy.column, enemy.flipped ? 1 : 0, (double)enemy.x,
                               (double)enemy.y, (double)cell.x, (double)cell.y,
                               inGrid ? core.formationMover->Cell(enemy.row, enemy.column) : -2);
                    }
                    core.formationMover->Update();
                }
            }
    }

    // Waves 1..190 in both modes, 90 frames each; false: quietly, true: printed and counted.
    static int64_t Sweep(GameCore& core, bool print)
    {
        int64_t allocations = 0;
        for (int32_t wave = 1; wave <= 190; ++wave)
            for (bool hard : {false, true})
            {
                StartWave(core, wave, hard);
                const int64_t before = zeptoc::GetManagedAllocationTotal();
                for (int32_t frame = 0; frame < 90; ++frame)
                {
                    core.formation->UpdateSlots();
                    core.formationMover->Update();
                }
                const int64_t allocated = zeptoc::GetManagedAllocationTotal() - before;
                allocations += allocated;
                if (!print)
                    continue;
                int32_t live = 0;
                double sum = 0.0;
                for (int32_t i = 0; i < Game::EnemyPool::kCapacity; ++i)
                {
                    const Game::Enemy& enemy = *core.enemies->enemies->At(i);
                    if (!enemy.active)
                        continue;
                    live += 1;
                    sum += enemy.kind * 7 + enemy.row * 13 + enemy.column * 17 + (enemy.flipped ? 1 : 0) +
                           (double)enemy.x + (double)enemy.y;
                }
                printf("script: sweep wave %d hard %d slots %d live %d done %d sum %.6f allocated %lld\n",
                       wave, hard ? 1 : 0, core.formation->slotsInUse, live, core.formationDone ? 1 : 0, sum,
                       (long long)allocated);
            }
        return allocations;
    }

    static void RunSweep(GameCore& core)
    {
        printf("script: sweep frame time %.9g\n", (double)GameCore::deltaTime);
        // A first pass makes what the enemies and sounds make once, on first use.
        const int64_t firstUse = Sweep(core, false);
        printf("script: sweep first pass allocations %lld\n", (long long)firstUse);
        printf("script: sweep allocations %lld\n", (long long)Sweep(core, true));
    }
};
} // namespace

void RegisterWaveTestScripts(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<WaveProbe, VexelEngine::CodeBehaviour>(image, "Tests", "WaveProbe")
        .Field("probeMode", &WaveProbe::probeMode)
        .Method<&WaveProbe::Update>("Update");
}
} // namespace TestScripts
