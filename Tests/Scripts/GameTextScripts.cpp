// A test script with a game core of its own (GameTextProbe): every frame it draws three known lines
// with the game's three text emitters into its HUD quads and hands them to the mesh layer beside it,
// which an orthographic camera over the playfield draws.
#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/MeshLayer.h"
#include "Game/Tests/StandaloneCore.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
// Its own namespace keeps the using-directive below out of the other script files batched with it.
namespace GameTextScripts
{
using VexelEngine::CodeBehaviour;
using VexelEngine::Color;
using VexelEngine::Mesh;
using VexelEngine::Ref;

struct GameTextProbe : CodeBehaviour
{
    Ref<Game::GameHost> m_Host;
    Ref<Game::GameCore> m_Core;
    Ref<Game::MeshLayer> m_Layer;
    bool m_TrianglesSet;

    void Start()
    {
        m_Core = MakeStandaloneCore(3, m_Host);
        m_Layer = get_gameObject()->GetComponent<Game::MeshLayer>();
        m_Layer->Setup(3000);
    }

    void LateUpdate()
    {
        if (m_Core.Get() == nullptr || m_Layer.Get() == nullptr)
            return;
        Game::GameCore& core = *m_Core;
        const Color white(1.0f, 1.0f, 1.0f, 1.0f);
        core.BeginHud();
        core.DrawTextLeft(Game::NewText("VEX 1,2!"), 100.0f, 200.0f, 80.0f, white);
        core.DrawTextCentred(Game::NewText("VEX 1,2!"), 640.0f, 400.0f, 80.0f, white);
        core.DrawTextRight(Game::NewText("VEX 1,2!"), 1180.0f, 600.0f, 80.0f, white);
        core.FinishHud();
        Mesh& mesh = *m_Layer->mesh;
        mesh.set_vertices(core.hudVertices);
        mesh.set_uv(core.hudUvs);
        mesh.set_colors(core.hudColours);
        if (!m_TrianglesSet)
            mesh.set_triangles(core.hudTriangles);
        m_TrianglesSet = true;
    }
};
} // namespace GameTextScripts

void RegisterGameTextTestScripts(zeptoc::Image* image)
{
    using namespace GameTextScripts;
    zeptoc::ClassBuilder<GameTextProbe, CodeBehaviour>(image, "Tests", "GameTextProbe")
        .Method<&GameTextProbe::Start>("Start")
        .Method<&GameTextProbe::LateUpdate>("LateUpdate");
}
} // namespace TestScripts
