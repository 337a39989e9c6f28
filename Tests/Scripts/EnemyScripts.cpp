// EnemyProbe, a test script beside the game's scene. It takes the frame over from the game host and
// runs the play frame's common tail over the enemies (sound gates cleared, the enemy pool, the formation
// slots and mover, the widget layers, the particles, the live list, the camera) and the play render pass.
// Kinds 0 to 16 are placed through the formation's slots at fixed cells on a still formation; kinds 17
// and 18 enter through the drift. By the engine's frame count, which also names the player's captures:
//   frame 1:      the take-over and the placement;
//   frame 2, 3:   the drift lets kind 17, then kind 18 in;
//   frame 60:     one "enemy" line per live enemy, with its place on the screen through the main camera;
//   frame 61, 62: the two shield generators, then every other enemy, killed by a hit from behind; the
//                 pickups dropped, which then go with the enemies' shots;
//   frame 66:     one "burst" line per kill (live particles close to it, its hue, its place on the
//                 screen) and the score.
// It also counts the managed allocations of the enemies' frames: spawns, entries, attacks and kills with
// their sounds. The achievements start unlocked, so their one-time popups and saves stay out of that count.
#include <cmath>
#include <cstdio>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/MeshLayer.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/AchievementTracker.h"
#include "Game/Flow/CameraRig.h"
#include "Game/Play/CameraDirector.h"
#include "Game/Play/Play.h"
#include "Game/Waves/Waves.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "ManagedAPI/Math/Bounds.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"
#include "Platform/Zeptoc/Object.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
namespace
{
using Game::GameCore;
// The template itself rather than Game's alias of it, as the script files batched with this one name it.
using zeptoc::Ref;

struct Placement
{
    int32_t kind, row, column;
};

// Apart enough that every centre shows its own enemy; the generators (7, 8) sit in the lower right
// corner, where their reach covers no other enemy.
constexpr Placement kPlacements[17] = {
    {0, 2, 1}, {1, 2, 3},  {2, 2, 5},  {3, 2, 7},  {4, 5, 1},  {5, 5, 3},  {6, 5, 5},  {7, 5, 11}, {8, 3, 9},
    {9, 0, 0}, {10, 0, 3}, {11, 0, 6}, {12, 0, 9}, {13, 3, 0}, {14, 3, 3}, {15, 3, 6}, {16, 5, 7},
};

constexpr int32_t kStartFrame = 1;
constexpr int32_t kViewFrame = 60;
constexpr int32_t kBurstFrame = 66;

int32_t EngineFrame()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : -1;
}

struct EnemyProbe : VexelEngine::CodeBehaviour
{
    Ref<Game::GameHost> m_Host;
    bool m_Started;
    // Managed allocations of the enemies' frames up to the view (the take-over aside), and of the kills.
    int64_t m_PlacingAllocations;
    int64_t m_KillingAllocations;
    // Per pool slot: killed by the probe, and where.
    bool m_Killed[Game::EnemyPool::kCapacity];
    float m_KillX[Game::EnemyPool::kCapacity];
    float m_KillY[Game::EnemyPool::kCapacity];
    int32_t m_KillKind[Game::EnemyPool::kCapacity];
    // The hue its burst spreads around: the kind's own, without the sprite's slow wobble.
    float m_KillHue[Game::EnemyPool::kCapacity];

    void Update()
    {
        if (!m_Started && (EngineFrame() != kStartFrame || !Start()))
            return;
        GameCore& core = *m_Host->core;
        Game::WaveFormation& formation = *core.formation;
        const int32_t frame = EngineFrame();
        // The drift lets one enemy in as soon as its timer runs out; the bias picks the kind.
        if (frame == kStartFrame + 1 || frame == kStartFrame + 2)
        {
            formation.driftTimer = 0.0f;
            formation.driftBias = frame == kStartFrame + 1 ? 0.0f : 1.0f;
        }
        const float frameTime = VexelEngine::Time::get_deltaTime();
        GameCore::deltaTime = frameTime < 0.05f ? frameTime : 0.05f;
        GameCore::frameRatio = GameCore::deltaTime / 0.016666668f;

        const uint64_t before = zeptoc::GetManagedAllocationTotal();
        for (int32_t i = 0; i < Game::kEnemySoundGates; ++i)
            core.frameEvents->At(i) = 0;
        core.enemies->UpdateAll();
        // The hits come where the shots' step would bring them.
        uint64_t killing = 0;
        if (frame == kViewFrame + 1 || frame == kViewFrame + 2)
        {
            const uint64_t start = zeptoc::GetManagedAllocationTotal();
            KillAll(core, frame == kViewFrame + 1);
            killing = zeptoc::GetManagedAllocationTotal() - start;
            m_KillingAllocations += (int64_t)killing;
        }
        formation.UpdateSlots();
        core.formationMover->Update();
        for (int32_t i = 0; i < 3; ++i)
            core.widgetLayers->At(i)->Update();
        core.particles->Update();
        core.enemies->BuildLiveList();
        core.cameraDirector->Update();

        const VexelEngine::Bounds bounds(m_Host->cameraRig->targetPosition,
                                         Game::Vector3(1000.0f, 1000.0f, 1000.0f));
        m_Host->spriteLayer->mesh->set_bounds(bounds);
        m_Host->hudLayer->mesh->set_bounds(bounds);
        if (frame <= kViewFrame)
            m_PlacingAllocations += (int64_t)(zeptoc::GetManagedAllocationTotal() - before - killing);
    }

    void LateUpdate()
    {
        if (!m_Started)
            return;
        GameCore& core = *m_Host->core;
        m_Host->Render();
        if (EngineFrame() == kViewFrame)
            PrintEnemies(core);
        else if (EngineFrame() == kBurstFrame)
            PrintBursts(core);
        fflush(stdout);
    }

    bool Start()
    {
        Ref<VexelEngine::GameObject> hostObject = VexelEngine::GameObject::Find(Game::NewText("Game Host"));
        if (hostObject.Get() == nullptr)
            return false;
        Ref<Game::GameHost> host = hostObject->GetComponent<Game::GameHost>();
        if (host.Get() == nullptr || host->core.Get() == nullptr)
            return false;
        m_Host = host;
        m_Started = true;
        // From here the probe runs the frame; the host's own frame would run the menus.
        host->set_enabled(false);
        GameCore& core = *host->core;
        core.CloseMenuLayers();
        core.state = core.nextState = Game::GameState::Play;
        core.subState = 3;
        core.playHalted = false;
        core.wave = 2;
        core.hardMode = false;
        core.extraMode = false;
        core.difficulty = 1;
        core.score = 0;
        core.runScore = 0;
        core.formationHold = -1.0f;
        core.slowTime = 0.0f;
        Game::PlayerShip& ship = *core.ships->ships->At(0);
        ship.x = 640.0f;
        ship.y = 675.0f;
        ship.active = true;
        ship.onTop = false;

        // Achievements are not looked at here: unlocked ones pay, show and save nothing.
        for (int32_t i = 0; i < Game::AchievementTracker::kCount; ++i)
            core.achievements->unlocked->At(i) = true;
        core.enemies->Clear();
        core.shots->Clear();
        core.pickups->Clear();
        core.particles->Clear();
        Game::WaveFormation& formation = *core.formation;
        formation.Clear();
        // A still formation: every enemy stays at its cell.
        formation.SetMoverSpeed(0.0f);
        formation.writeIndex = 0;
        for (const Placement& p : kPlacements)
            formation.AddSlot(p.kind, p.row, p.column, false, false, 0.1f);
        formation.slotsInUse = formation.writeIndex;
        formation.speedUpCount = 0.0f;
        formation.driftEnabled = true;
        formation.driftHeld = false;
        formation.driftTimer = 1000.0f;
        printf("script: [f%d] probe placed %d slots\n", EngineFrame(), formation.slotsInUse);
        return true;
    }

    bool Project(float x, float y, float& sx, float& sy)
    {
        ::Camera* camera = static_cast<::Camera*>(static_cast<::Object*>(m_Host->mainCamera->m_CachedPtr));
        if (camera == nullptr)
            return false;
        bool ok = false;
        // Playfield (x, y) lies at world (x, -y) in the quads' plane.
        const Vector3f screen = camera->WorldToScreenPoint(Vector3f(x, -y, 1.0f), &ok);
        sx = screen.x;
        sy = screen.y;
        return ok;
    }

    void PrintEnemies(GameCore& core)
    {
        for (int32_t i = 0; i < Game::EnemyPool::kCapacity; ++i)
        {
            const Game::Enemy& e = *core.enemies->enemies->At(i);
            if (!e.active)
                continue;
            Game::Vector2 cell(-1.0f, -1.0f);
            int32_t holds = -2;
            if (e.row >= 0 && e.row < 6 && e.column >= 0 && e.column < 12)
            {
                cell = core.formationMover->SlotPosition(e.row, e.column);
                holds = core.formationMover->Cell(e.row, e.column);
            }
            float sx = 0.0f, sy = 0.0f;
            const bool seen = Project(e.x, e.y, sx, sy);
            printf("script: [f%d] enemy %d kind %d row %d column %d holds %d flipped %d presence %.9g "
                   "shielded %d "
                   "at %.9g %.9g cell %.9g %.9g hue %.9g screen %d %.3f %.3f\n",
                   EngineFrame(), i, e.kind, e.row, e.column, holds, e.flipped ? 1 : 0, (double)e.presence,
                   e.shieldGlow > 0.0f ? 1 : 0, (double)e.x, (double)e.y, (double)cell.x, (double)cell.y,
                   (double)(e.hue + e.hueOffset), seen ? 1 : 0, (double)sx, (double)sy);
        }
        printf("script: [f%d] score %lld run %lld multiplier %d live %d\n", EngineFrame(),
               (long long)core.score, (long long)core.runScore, core.ScoreMultiplier(), core.enemies->count);
        // Playfield points away from every enemy, its beams and the ship's line.
        const float empty[3][2] = {{210.0f, 420.0f}, {1080.0f, 300.0f}, {1000.0f, 620.0f}};
        for (const auto& point : empty)
        {
            float sx = 0.0f, sy = 0.0f;
            const bool seen = Project(point[0], point[1], sx, sy);
            printf("script: [f%d] empty at %.9g %.9g screen %d %.3f %.3f\n", EngineFrame(), (double)point[0],
                   (double)point[1], seen ? 1 : 0, (double)sx, (double)sy);
        }
        printf("script: [f%d] allocations placing %lld\n", EngineFrame(), (long long)m_PlacingAllocations);
    }

    // generators: only kinds 7 and 8, else every other live enemy; each by one hit from behind that
    // takes exactly its hit points.
    void KillAll(GameCore& core, bool generators)
    {
        for (int32_t i = 0; i < Game::EnemyPool::kCapacity; ++i)
        {
            Game::Enemy& e = *core.enemies->enemies->At(i);
            if (!e.active || (e.kind == 7 || e.kind == 8) != generators)
                continue;
            const float x = e.x, y = e.y;
            const int32_t kind = e.kind;
            const float hue = e.hue;
            const int32_t took = e.TakeHit(e.flipped ? 0 : 1, false, e.hitPoints, x, y);
            m_Killed[i] = !e.active;
            m_KillX[i] = x;
            m_KillY[i] = y;
            m_KillKind[i] = kind;
            m_KillHue[i] = hue;
            printf("script: [f%d] kill %d kind %d took %d active %d\n", EngineFrame(), i, kind, took,
                   e.active ? 1 : 0);
        }
        if (generators)
            return;
        // The drops are counted here and then taken away with the enemies' shots, so the next
        // capture shows the bursts alone, whatever the pickups and shots look like.
        for (int32_t i = 0; i < Game::PickupPool::kCapacity; ++i)
        {
            const Game::Pickup& p = *core.pickups->pickups->At(i);
            if (p.active)
                printf("script: [f%d] pickup kind %d at %.9g %.9g\n", EngineFrame(), p.kind, (double)p.x,
                       (double)p.y);
        }
        core.pickups->Clear();
        core.shots->Clear();
    }

    void PrintBursts(GameCore& core)
    {
        const Game::ParticleBuffer& buffer = *core.particles;
        for (int32_t i = 0; i < Game::EnemyPool::kCapacity; ++i)
        {
            if (!m_Killed[i])
                continue;
            int32_t near = 0;
            for (int32_t p = 0; p < buffer.capacity; ++p)
            {
                const Game::EffectParticle& record = buffer.particles->At(p);
                if (record.active && std::fabs(record.x - m_KillX[i]) < 12.0f &&
                    std::fabs(record.y - m_KillY[i]) < 12.0f)
                    near += 1;
            }
            float sx = 0.0f, sy = 0.0f;
            const bool seen = Project(m_KillX[i], m_KillY[i], sx, sy);
            printf("script: [f%d] burst %d kind %d near %d at %.9g %.9g hue %.9g screen %d %.3f %.3f\n",
                   EngineFrame(), i, m_KillKind[i], near, (double)m_KillX[i], (double)m_KillY[i],
                   (double)m_KillHue[i], seen ? 1 : 0, (double)sx, (double)sy);
        }
        printf("script: [f%d] score %lld run %lld multiplier %d live %d\n", EngineFrame(),
               (long long)core.score, (long long)core.runScore, core.ScoreMultiplier(), core.enemies->count);
        printf("script: [f%d] allocations killing %lld\n", EngineFrame(), (long long)m_KillingAllocations);
    }
};
} // namespace

void RegisterEnemyTestScripts(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<EnemyProbe, VexelEngine::CodeBehaviour>(image, "Tests", "EnemyProbe")
        .Method<&EnemyProbe::Update>("Update")
        .Method<&EnemyProbe::LateUpdate>("LateUpdate");
}
} // namespace TestScripts
