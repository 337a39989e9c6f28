// The test player's widget screen: WidgetShowcase takes the game over once its main menu has run,
// holds it on a screen of its own (the boot state, which draws the menu pass and opens nothing) and
// updates the widget layers as a screen handler does. With `showKinds` set it opens widget kinds 0
// to 37 in turn, round after round, each for 45 frames from frame 50 + 90 k, then closes every
// layer; without it the same frames run with nothing opened, so the two runs' captures differ only
// by the widgets.
#include <climits>
#include <cstdio>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Play/Ship.h"
#include "Runtime/Core/Misc/Random.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
struct WidgetShowcase : VexelEngine::CodeBehaviour
{
    static constexpr int32_t kKinds = 38;
    static constexpr int32_t kFirstOpen = 50;
    static constexpr int32_t kPeriod = 90;
    static constexpr int32_t kShown = 45;

    VexelEngine::Ref<Game::GameHost> host;
    bool showKinds;
    // Instead of the kinds: on frame 50 the game's two popup openers queue a currency popup and an
    // achievement popup; their state is written at fixed times after.
    bool queuePopups;
    int32_t m_CurrencySlot;
    int32_t m_AchievementSlot;
    bool m_TakenOver;
    VexelEngine::Ref<zeptoc::String> m_Text1;
    VexelEngine::Ref<zeptoc::String> m_Text2;
    VexelEngine::Ref<zeptoc::String> m_Text3;

    void Start()
    {
        m_Text1 = zeptoc::NewStringFromUtf8("WIDGET");
        m_Text2 = zeptoc::NewStringFromUtf8("TEST ROW");
        m_Text3 = zeptoc::NewStringFromUtf8("12345");
    }

    void Update()
    {
        Game::GameCore* core = host.Get() != nullptr ? host->core.Get() : nullptr;
        TimeManager* time = GetTimeManagerPtr();
        if (core == nullptr || time == nullptr)
            return;
        const int32_t frame = time->GetFrameCount();
        if (!m_TakenOver)
        {
            if (core->state != Game::GameState::MainMenu || frame < 10)
                return;
            m_TakenOver = true;
            for (int32_t layer = 0; layer < 3; ++layer)
                core->widgetLayers->At(layer)->CloseAll();
        }
        // Some kinds draw with numbers from the shared generator, which would change the stars of every
        // later frame: a seed per frame keeps the picture behind the widgets alike in both runs.
        SeedRandomState(*GetGlobalRandom(), (uint32_t)frame);
        // Boot advances only when its count reaches 2: held far below, it stays.
        core->state = core->nextState = Game::GameState::Boot;
        core->subState = INT_MIN / 2;
        const int32_t step = frame - kFirstOpen;
        // After kind 37 the round starts again from kind 0.
        const int32_t kind = step >= 0 ? (step / kPeriod) % kKinds : -1;
        if (showKinds && step >= 0 && step % kPeriod == 0)
            Open(*core, kind);
        if (showKinds && step >= 0 && step % kPeriod == kShown)
        {
            for (int32_t layer = 0; layer < 3; ++layer)
                core->widgetLayers->At(layer)->CloseAll();
            printf("script: kind %d closed\n", kind);
        }
        if (queuePopups)
            QueuePopups(*core, step);
        core->UpdateWidgetLayers();
        if (showKinds && step >= 0 && step % kPeriod == kPeriod - 1)
            printf("script: open widgets after kind %d: %d\n", kind, OpenCount(*core));
        fflush(stdout);
    }

    void QueuePopups(Game::GameCore& core, int32_t step)
    {
        Game::WidgetLayer& layer = *core.widgetLayers->At(2);
        if (step == 0)
        {
            core.AddCurrency(m_Text1, 250);
            m_CurrencySlot = FindOpen(layer, Game::WidgetKind::CurrencyPopup);
            m_AchievementSlot = core.ShowAchievementPopup(m_Text2, 10, 0);
            printf("script: popups queued in slots %d and %d, delay %.2f\n", m_CurrencySlot,
                   m_AchievementSlot, core.popupDelay);
        }
        // Seconds after the queueing: 1, 2.33, 3.17, 5.5, 6.67.
        const int32_t samples[] = {60, 140, 190, 330, 400};
        for (int32_t sample : samples)
        {
            if (step != sample || m_CurrencySlot < 0 || m_AchievementSlot < 0)
                continue;
            const Game::Widget& currency = *layer.widgets->At(m_CurrencySlot);
            const Game::Widget& achievement = *layer.widgets->At(m_AchievementSlot);
            printf("script: after %d frames: currency %s %.2f, achievement %s %.2f, delay %.2f\n", step,
                   currency.active ? "active" : "gone", currency.openness,
                   achievement.active ? "active" : "gone", achievement.openness, core.popupDelay);
        }
    }

    static int32_t FindOpen(Game::WidgetLayer& layer, int32_t kind)
    {
        for (int32_t slot = 0; slot < Game::WidgetLayer::kCapacity; ++slot)
        {
            const Game::Widget& widget = *layer.widgets->At(slot);
            if (widget.active && widget.kind == kind)
                return slot;
        }
        return -1;
    }

    static int32_t OpenCount(Game::GameCore& core)
    {
        int32_t count = 0;
        for (int32_t layer = 0; layer < 3; ++layer)
            count += core.widgetLayers->At(layer)->openCount;
        return count;
    }

    void Open(Game::GameCore& core, int32_t kind)
    {
        if (kind == Game::WidgetKind::ShipMarker)
        {
            // As in play: a shown ship with icons to mark; the marker fades in beside it.
            Game::PlayerShip& ship = *core.ships->ships->At(0);
            ship.bombCapacity = 3;
            ship.bombs = 1;
            ship.headingTop = false;
            ship.appear = 1.0f;
            ship.x = Game::GameCore::screenCentre.x;
            ship.y = Game::GameCore::screenCentre.y;
        }
        Game::WidgetLayer& layer = *core.widgetLayers->At(1);
        const float x = Game::GameCore::screenCentre.x;
        const float y = Game::GameCore::screenCentre.y;
        const int32_t slot = layer.AddWidgetTexts3(5000, kind, m_Text1, m_Text2, m_Text3, x, y);
        if (slot >= 0)
        {
            Game::Widget& widget = *layer.widgets->At(slot);
            widget.enabled = true;
            widget.value = 3;
        }
        printf("script: kind %d opened in slot %d\n", kind, slot);
    }
};

void RegisterWidgetTestScriptClasses(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<WidgetShowcase, VexelEngine::CodeBehaviour>(image, "Tests", "WidgetShowcase")
        .Field("host", &WidgetShowcase::host)
        .Field("showKinds", &WidgetShowcase::showKinds)
        .Field("queuePopups", &WidgetShowcase::queuePopups)
        .Field("m_CurrencySlot", &WidgetShowcase::m_CurrencySlot,
               zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_AchievementSlot", &WidgetShowcase::m_AchievementSlot,
               zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_TakenOver", &WidgetShowcase::m_TakenOver,
               zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Text1", &WidgetShowcase::m_Text1, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Text2", &WidgetShowcase::m_Text2, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Field("m_Text3", &WidgetShowcase::m_Text3, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .Method<&WidgetShowcase::Start>("Start")
        .Method<&WidgetShowcase::Update>("Update");
}
} // namespace TestScripts
