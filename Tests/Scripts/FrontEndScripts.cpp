// The test player's front-end script (FrontEndProbe), beside the game's scene. Its mode comes from
// the environment (VEXEL_FRONTEND_PROBE; none: it does nothing), so one data folder serves every
// run. Once the main menu runs and the game service has answered the game's sign-in, it opens one
// screen as its menu row would and prints what that screen shows:
//   mode 0: unlocks achievements 7 and 8 through the tracker, then opens the achievement list;
//   mode 1: marks 7 and 8 unlocked as loaded progress would (nothing reported), then opens the list;
//   mode 2: waits for the promotion list to settle, opens the links screen and prints its rows;
//   mode 3: as 2, then leaves the links screen by Escape's row (the entries are marked seen).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Game/Core/GameHost.h"
#include "Game/Core/GameServices.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/PromoList.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
using Game::GameCore;
using Game::GameState;
// The template itself rather than Game's alias of it, as the script files batched with this one name it.
using zeptoc::Ref;

struct FrontEndProbe : VexelEngine::CodeBehaviour
{
    int32_t m_Step;
    int32_t m_Frames;

    static std::string Plain(const Ref<zeptoc::String>& text)
    {
        return text.Get() != nullptr ? zeptoc::StringToUtf8(text.Get()).c_str() : "null";
    }

    static void Open(GameCore& core, int32_t screen)
    {
        core.CloseMenuLayers();
        core.nextState = screen;
        core.subState = 0;
        core.stepTimer = 0.0f;
    }

    void PrintLinks(GameCore& core)
    {
        Game::WidgetLayer& layer = *core.widgetLayers->At(1);
        for (int32_t row = 0; row < 5; row++)
        {
            const int32_t slot = core.rowWidgets->At(row);
            if (slot < 0)
                continue;
            Game::Widget& w = *layer.widgets->At(slot);
            printf("script: links row %d: %s%s\n", row, Plain(w.text1).c_str(), w.value == 2 ? " (new)" : "");
        }
        printf("script: listed %d, seen serial %d\n", Game::PromoList::listedCount,
               Game::PromoList::seenSerial);
    }

    void Update()
    {
        const char* mode = getenv("VEXEL_FRONTEND_PROBE");
        const int32_t probeMode = mode != nullptr && *mode != 0 ? atoi(mode) : -1;
        if (probeMode < 0)
            return;
        Ref<VexelEngine::GameObject> hostObject = VexelEngine::GameObject::Find(Game::NewText("Game Host"));
        if (hostObject.Get() == nullptr)
            return;
        Ref<Game::GameHost> host = hostObject->GetComponent<Game::GameHost>();
        if (host.Get() == nullptr || host->core.Get() == nullptr)
            return;
        GameCore& core = *host->core;
        const bool serviceAnswered = Game::GameServices::achievementIds.Get() != nullptr &&
                                     !(Game::GameServices::signedIn && !Game::GameServices::IsSignedIn());
        m_Frames += 1;
        switch (m_Step)
        {
        case 0:
            if (core.state != GameState::MainMenu || !serviceAnswered || m_Frames < 30)
                return;
            if (probeMode >= 2)
            {
                if (!Game::PromoList::listDone)
                    return;
                Open(core, GameState::LinksScreen);
                m_Step = 1;
                break;
            }
            if (probeMode == 0)
            {
                core.achievements->RaiseProgress(7, 10);
                core.achievements->RaiseProgress(8, 20);
            }
            else
                core.achievements->unlocked->At(7) = core.achievements->unlocked->At(8) = true;
            printf("script: unlocked %d\n", core.achievements->CountUnlocked());
            Open(core, GameState::AchievementList);
            m_Step = 1;
            break;
        case 1:
            if (core.state == GameState::AchievementList && core.subState == 1)
            {
                printf("script: the achievement list is open\n");
                m_Step = 2;
            }
            else if (core.state == GameState::LinksScreen && core.subState == 1)
            {
                PrintLinks(core);
                m_Step = 2;
                m_Frames = 0;
            }
            break;
        case 2:
            // Leave by the back row once the screen has settled.
            if (probeMode == 3 && core.state == GameState::LinksScreen && m_Frames > 40)
            {
                core.pointerX = 640.0f;
                core.pointerY = 660.0f;
                core.pointer.tapped = true;
                core.UpdateLinksScreen();
                core.pointer.tapped = false;
                printf("script: left the links screen, seen serial %d\n", Game::PromoList::seenSerial);
                m_Step = 3;
            }
            break;
        default:
            break;
        }
        fflush(stdout);
    }
};

void RegisterFrontEndTestScripts(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<FrontEndProbe, VexelEngine::CodeBehaviour>(image, "Tests", "FrontEndProbe")
        .Field("m_Step", &FrontEndProbe::m_Step, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Frames", &FrontEndProbe::m_Frames, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Method<&FrontEndProbe::Update>("Update");
}
} // namespace TestScripts
