// PlayWatch, a test script beside the game's scene that only reads: after every frame's updates
// (LateUpdate) it looks at the Play screen and prints, for each wave the game builds, the enemies
// the pool takes in:
//   "wave <w> hard <h> slots <n>"            once the wave runs (step 3), with the formation's slots;
//   "enemy <i> kind <k> row <r> column <c> flipped <f> at <x> <y> cell <cx> <cy> holds <j>"
//                                            on the frame pool slot i turns live; cell is where the
//                                            formation put that cell before this frame's tween, and
//                                            holds the pool index the formation's cell names;
//   "wave <w> formation done, <n> live"      on the first frame every slot has spawned.
// The game runs unchanged: the script writes nothing of it.
#include <cstdio>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Game/Play/Enemies.h"
#include "Game/Waves/Waves.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
namespace
{
using Game::GameCore;
// The template itself rather than Game's alias of it, as the script files batched with this one name it.
using zeptoc::Ref;

constexpr int32_t kRows = Game::FormationMover::kRows;
constexpr int32_t kColumns = Game::FormationMover::kColumns;

struct PlayWatch : VexelEngine::CodeBehaviour
{
    Ref<Game::GameHost> m_Host;
    int32_t m_Wave;
    bool m_Reported;
    bool m_Live[Game::EnemyPool::kCapacity];
    // Where each cell stood after the previous frame.
    float m_CellX[kRows * kColumns];
    float m_CellY[kRows * kColumns];

    GameCore* Core()
    {
        if (m_Host.Get() == nullptr)
        {
            Ref<VexelEngine::GameObject> hostObject =
                VexelEngine::GameObject::Find(Game::NewText("Game Host"));
            if (hostObject.Get() == nullptr)
                return nullptr;
            m_Host = hostObject->GetComponent<Game::GameHost>();
        }
        return m_Host.Get() != nullptr ? m_Host->core.Get() : nullptr;
    }

    void LateUpdate()
    {
        GameCore* core = Core();
        if (core == nullptr || core->enemies.Get() == nullptr || core->formationMover.Get() == nullptr)
            return;
        Game::FormationMover& mover = *core->formationMover;
        const bool running = core->state == Game::GameState::Play && core->subState == 3;
        if (running && core->wave != m_Wave)
        {
            m_Wave = core->wave;
            m_Reported = false;
            printf("script: wave %d hard %d slots %d\n", core->wave, core->hardMode ? 1 : 0,
                   core->formation->slotsInUse);
        }
        for (int32_t i = 0; i < Game::EnemyPool::kCapacity; ++i)
        {
            const Game::Enemy& enemy = *core->enemies->enemies->At(i);
            if (enemy.active && !m_Live[i] && m_Wave > 0)
            {
                const bool inGrid =
                    enemy.row >= 0 && enemy.row < kRows && enemy.column >= 0 && enemy.column < kColumns;
                const int32_t cell = inGrid ? enemy.row * kColumns + enemy.column : 0;
                printf("script: enemy %d kind %d row %d column %d flipped %d at %.9g %.9g cell %.9g %.9g "
                       "holds %d\n",
                       i, enemy.kind, enemy.row, enemy.column, enemy.flipped ? 1 : 0, (double)enemy.x,
                       (double)enemy.y, (double)(inGrid ? m_CellX[cell] : -1.0f),
                       (double)(inGrid ? m_CellY[cell] : -1.0f),
                       inGrid ? mover.Cell(enemy.row, enemy.column) : -2);
            }
            m_Live[i] = enemy.active;
        }
        if (running && core->wave == m_Wave && core->formationDone && !m_Reported)
        {
            m_Reported = true;
            printf("script: wave %d formation done, %d live\n", core->wave, core->enemies->count);
        }
        for (int32_t row = 0; row < kRows; ++row)
            for (int32_t column = 0; column < kColumns; ++column)
            {
                const Game::Vector2 p = mover.SlotPosition(row, column);
                m_CellX[row * kColumns + column] = p.x;
                m_CellY[row * kColumns + column] = p.y;
            }
        fflush(stdout);
    }
};
} // namespace

void RegisterPlayWatchTestScripts(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<PlayWatch, VexelEngine::CodeBehaviour>(image, "Tests", "PlayWatch")
        .Method<&PlayWatch::LateUpdate>("LateUpdate");
}
} // namespace TestScripts
