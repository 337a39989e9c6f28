// A test script beside the game's scene (GameInputLogger): after the game's frame it prints the
// frame's input as the game read it, on the boot frames and whenever something happened.
#include <cstdio>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
// Its own namespace keeps the using-directive below out of the other script files batched with it.
namespace GameInputScripts
{
using VexelEngine::CodeBehaviour;
using VexelEngine::Ref;
// Not the engine's GameObject, which the files batched before this one may declare.
using VexelEngine::GameObject;

struct GameInputLogger : CodeBehaviour
{
    int32_t m_Frame;
    bool m_WasDown;
    bool m_WasHorizontal;
    bool m_WasVertical;
    float m_LastAxis;

    void LateUpdate()
    {
        m_Frame += 1;
        Ref<GameObject> object = GameObject::Find(Game::NewText("Game Host"));
        if (object.Get() == nullptr)
            return;
        Ref<Game::GameHost> host = object->GetComponent<Game::GameHost>();
        if (host.Get() == nullptr || host->core.Get() == nullptr)
            return;
        const Game::GameCore& core = *host->core;
        const Game::PointerState& p = core.pointer;
        const bool changed = p.tapped || p.doubleTapped || p.released || p.pointerDown != m_WasDown ||
                             p.dragHorizontal != m_WasHorizontal || p.dragVertical != m_WasVertical ||
                             core.keyAxis != m_LastAxis;
        m_WasDown = p.pointerDown;
        m_WasHorizontal = p.dragHorizontal;
        m_WasVertical = p.dragVertical;
        m_LastAxis = core.keyAxis;
        if (m_Frame > 4 && !changed)
            return;
        printf(
            "script: frame %d state %d/%d sub %d ratio %.3f | down %d tap %d double %d release %d drag %s | "
            "screen %.0f,%.0f pointer %.1f,%.1f | axis %.2f\n",
            m_Frame, core.state, core.nextState, core.subState, Game::GameCore::frameRatio, p.pointerDown,
            p.tapped, p.doubleTapped, p.released,
            p.dragHorizontal ? "horizontal" : (p.dragVertical ? "vertical" : "none"), p.pointerScreen.x,
            p.pointerScreen.y, core.pointerX, core.pointerY, core.keyAxis);
        fflush(stdout);
    }
};
} // namespace GameInputScripts

void RegisterGameInputTestScripts(zeptoc::Image* image)
{
    using namespace GameInputScripts;
    zeptoc::ClassBuilder<GameInputLogger, CodeBehaviour>(image, "Tests", "GameInputLogger")
        .Method<&GameInputLogger::LateUpdate>("LateUpdate");
}
} // namespace TestScripts
