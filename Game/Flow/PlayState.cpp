// The play screen: a machine of play steps in subState that starts an attempt at its checkpoint,
// builds, watches, tallies and pays each wave, ends zones and hands over to game over, and after
// every step advances the whole playfield in a fixed order. An overlay (a hint box, the upgrade
// screen, the pause menu) halts the wave while it is up.
#include <cmath>
#include <string>

#include "Game/Core/GameHost.h"
#include "Game/Core/ManagedText.h"
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Play/Particles.h"
#include "Game/Play/Play.h"
#include "Game/Waves/Waves.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
namespace
{
// Entries of the "playTexts" list.
enum PlayText : int32_t
{
    // The values index the text list directly, so a new entry must go before kPlayTextCount and at
    // the same position as its text in the data; ConstructPlayState asks for exactly that count.
    kTenthBanner = 0,
    kLastWaveBanner,
    kWave3Line1,
    kWave3Line2,
    kWave7Line1,
    kWave7Line2,
    kLabelOrdinary,
    kLabelTenth,
    kLabelLastWave,
    kNoHitPrefix,
    kTimeBonusCaption,
    kNoHitCaption,
    kWavePrefix,
    kExtraStagePrefix,
    kZoneClearedLine,
    kNextCheckpointLine,
    kHalfCheckpointLine,
    kPlayRunScoreCaption,
    kPlayBestPrefix,
    kZoneBonusCaption,
    kPlayZoneNameSuffix,
    kAutoUpgradeLine1,
    kAutoUpgradeLine2,
    kContinuePrompt,
    kPlayTextCount
};

constexpr int32_t kTabKey = 9;
// The bonus before the score multiplier; FinishZone multiplies it both when paying and when
// printing it.
constexpr int32_t kZoneBonus = 50000;
constexpr int32_t kHintKind = WidgetKind::PlayOverlay;
// How fast a widget closed to make room fades: gone in under eight frames.
constexpr float kQuickFadeSpeed = 8.0f;

// Closes the open widgets of `kind` on `layer` within a few frames, so that what opens in their
// place is not drawn over them while they fade.
void CloseQuickly(WidgetLayer& layer, int32_t kind)
{
    for (int32_t i = 0; i < WidgetLayer::kCapacity; i++)
    {
        Widget& widget = *layer.widgets->At(i);
        // A widget that is already closing is left alone and keeps the fade speed it has.
        if (widget.active && !widget.closing && widget.kind == kind)
        {
            // The speed is written after Close, so that this value is the last one set for the
            // fade.
            widget.Close();
            widget.openSpeed = kQuickFadeSpeed;
        }
    }
}

// The run summary drawn on the playfield gives way while a banner, the tally, a hint or the upgrade
// screen stands over it or is still fading out, and comes back once they are gone, during the wave's
// own steps.
void KeepHudPanelClear(GameCore& game)
{
    // Steps 2 to 4 build, run and tally a wave. Outside them the panel must not come back, for
    // example after FinishZone has emptied layer 0.
    if (game.subState < 2 || game.subState > 4)
        return;
    WidgetLayer& banners = *game.widgetLayers->At(1);
    WidgetLayer& overlays = *game.widgetLayers->At(2);
    // playHalted covers the panel from the moment an overlay takes over; the widget tests keep it
    // covered through the fade that follows once the halt has ended.
    const bool covered = game.playHalted || banners.HasShownWidgetOfKind(WidgetKind::Banner) ||
                         banners.HasShownWidgetOfKind(WidgetKind::PanelRow) ||
                         banners.HasShownWidgetOfKind(WidgetKind::PairRow) ||
                         overlays.HasShownWidgetOfKind(kHintKind) ||
                         overlays.HasShownWidgetOfKind(WidgetKind::UpgradePanel);
    WidgetLayer& hud = *game.widgetLayers->At(0);
    const bool shown = hud.HasOpenWidgetOfKind(WidgetKind::HudPanel);
    if (covered && shown)
        CloseQuickly(hud, WidgetKind::HudPanel);
    else if (!covered && !shown)
        game.OpenPlayHud();
}
} // namespace

void GameCore::ConstructPlayState()
{
    playTexts = GameData::TextList("playTexts", kPlayTextCount);
    playLogTexts = GameData::TextList("playLogTexts", 2);
    hintTexts = GameData::TextList("hintTexts", 5);
    upgradeScreenTexts = GameData::TextList("upgradeScreenTexts", 24);
    pauseTexts = GameData::TextList("pauseTexts", 18);
    upgradeCellRects = NewArray<Rect>(50);
    packLabelWidget = NewArray<int32_t>(3);
    // -1 stands for "no widget", since 0 is a valid slot index.
    for (int32_t i = 0; i < 3; i++)
        packLabelWidget->At(i) = -1;
}

// UpdatePlayfield calls this before anything moves, so counts from one pass do not carry over into
// the next.
void GameCore::ClearSoundCounters()
{
    for (int32_t i = 0; i < (int32_t)frameEvents->GetLength(); i++)
        frameEvents->At(i) = 0;
}

// Adds a widget and gives back a pointer for filling it in at once. The index goes to `slot` even
// when it is negative, so a stored slot also tells that no widget was opened.
Widget* GameCore::OpenPlayWidget(int32_t layer, int32_t order, int32_t kind, float x, float y, int32_t* slot)
{
    WidgetLayer& widgets = *widgetLayers->At(layer);
    const int32_t opened = widgets.AddWidget(order, kind, x, y);
    if (slot != nullptr)
        *slot = opened;
    // A full layer gives no widget: the caller skips what it would have written into it.
    return opened >= 0 ? widgets.widgets->At(opened).Get() : nullptr;
}

// Opens hint `id` (0 to 4, an index into hintTexts) and halts play until UpdatePlay sees it
// dismissed. Callers keep their own "already shown" flags; nothing here stops a repeat.
void GameCore::OpenHint(int32_t id)
{
    Widget* box = OpenPlayWidget(2, 9000, kHintKind, screenCentre.x, screenCentre.y, nullptr);
    // Without a box there is nothing to dismiss, so play is not halted behind it.
    if (box == nullptr)
        return;
    box->value = id;
    box->text1 = hintTexts->At(id);
    // UpdatePlay reads this id on dismissal to decide whether the upgrade screen follows.
    hintId = id;
    playHalted = true;
    hintOpen = true;
    overlayTime = 0.0f;
}

void GameCore::UpdatePlay()
{
    const float dt = deltaTime;
    // A halted frame returns before stepTimer and the step run, so the wave clock, the tally delay
    // and the playfield stand still under an overlay.
    if (playHalted)
    {
        if (hintOpen)
        {
            overlayTime += dt;
            // The half-second wait keeps a press that was already under way when the box opened
            // from dismissing it unread.
            if (overlayTime > 0.5f && RowActivated(0, false))
            {
                overlayTime = 0.0f;
                widgetLayers->At(2)->CloseWidgetsOfKind(kHintKind);
                hintOpen = false;
                // TallyWave opens hint 2 together with the upgrade screen. hintOpen is tested
                // first, so the hint shows first; closing it leaves playHalted set and the upgrade
                // screen takes over on the next frame. After other hints play resumes.
                if (!extraMode && IsCheckpointWave(wave) && hintId == 2)
                    upgradeScreenOpen = true;
                else
                    playHalted = false;
            }
            // Widgets are otherwise updated in UpdatePlayfield, which a halted frame does not
            // reach; without this loop the box would neither open nor fade.
            for (int32_t i = 0; i < 3; i++)
                widgetLayers->At(i)->Update();
        }
        else if (upgradeScreenOpen)
            UpdateUpgradeScreen();
        else
            UpdatePauseMenu();
        UpdateBackgroundFlash();
        KeepHudPanelClear(*this);
        // The lists are normally rebuilt at the end of UpdatePlayfield, so a halted frame has to
        // do it itself.
        shots->BuildLists();
        enemies->BuildLiveList();
        return;
    }
    // The timer advances before the step runs, so a step that sets it to 0 hands its successor one
    // frame's time, not zero.
    stepTimer += dt;
    switch (subState)
    {
    case 0:
    case 1:
        StartCheckpoint();
        break;
    case 8:
        EnterCheckpoint();
        break;
    case 2:
        BuildPlayWave();
        break;
    case 3:
        RunWave();
        break;
    case 4:
        TallyWave();
        break;
    case 5:
        SweepAfterLoss();
        break;
    case 7:
        UpdateGameOver();
        break;
    case 6:
    // 6 is the end of wave 90 and 9 the end of any other zone; EndZone tells them apart when it
    // chooses the next state.
    case 9:
        EndZone();
        break;
    default:
        break;
    }
    // This sees the subState the step has just chosen, and it runs before the widgets update, so a
    // closing panel starts fading in the same frame.
    KeepHudPanelClear(*this);
    UpdatePlayfield();
}

// Sets up an attempt: ship, scores, hint flags, starting wave and music. It leaves subState at 8,
// so EnterCheckpoint runs on the next unhalted frame.
void GameCore::StartCheckpoint()
{
    Ref<PlayerShip> ship = ships->ships->At(0);
    ships->RestartFirstShip(viewCentre.x, viewCentre.y);
    startWave = wave;
    // The total resumes from the last stored value, which BuildPlayWave writes before a wave and
    // FinishZone after a zone, so points from an unfinished wave are not carried along.
    runScore = checkpointScore;
    formationHold = -1.0f;
    // EndZone sets this flag after saving the bomb stock. It is used up here: the bombs come back
    // and the zone score restarts at 0, while the other run counters live on.
    if (continueFromZone)
    {
        ships->RestoreBombStock();
        continueFromZone = false;
        score = 0;
    }
    else
        ResetRunCounters();
    // Past wave 10 the wave 13 hint counts as seen. If neither difficulty has got past wave 10 in
    // the first zone, the hint flags are cleared so that the lessons play again.
    if (wave > 10)
        hintWave13Done = 1;
    else if (zoneRecords->At(0)->bestWaveNormal <= 10 && zoneRecords->At(0)->bestWaveHard <= 10 && !extraMode)
    {
        earlyInputFrames = 0;
        earlyPresses = 0;
        hintEarlyShown = false;
        bombHintShown = false;
        hintWave4Level = 0;
        hintWave13Done = 0;
        hintWave7Shown = false;
        upgradeHintPending = true;
    }
    else if (hardMode || extraMode)
        hintWave13Done = 1;
    slowTime = 0.0f;
    stepTimer = 0.0f;
    formation->driftBias = 0.5f;
    formation->driftTimer = VexelEngine::Random::Range(20.0f, 40.0f);
    if (extraMode)
    {
        // Extra stages have their own block of ten waves: extraStage 0 starts at 161, 1 at 171 and
        // 2 at 181. This replaces whatever wave was set before.
        wave = extraStage * 10 + 161;
        startWave = wave;
        extraClears = 0;
        SelectExtraStageMode();
    }
    // Snapping comes before the streak test and PlayMusicForWave, because both must see the wave
    // that will really be played.
    wave = SnapToCheckpoint(wave, hardMode);
    if (IsStreakStartWaveOf(wave))
        streakAlive = true;
    // The purchase needs the full price: 260 becomes 10 with two bombs, while 249 buys nothing.
    // Bombs are set to 2, not added to. The request is dropped below either way, so it applies to
    // one start.
    if (autoBombs && currency >= 250)
    {
        currency -= 250;
        ship->bombs = 2;
        bombHintShown = true;
        currencyShowTime = 1.0f;
        hintWave13Done = 1;
        upgradeHintPending = false;
    }
    autoBombs = false;
    subState = 8;
    PlayMusicForWave();
    if (VexelEngine::Debug::get_isDebugBuild())
        GameHost::DebugLog(Join(playLogTexts->At(0), Decimal(wave)));
}

// Layer 0 is closed first so that two open run panels do not lie on top of each other.
void GameCore::OpenPlayHud()
{
    widgetLayers->At(0)->CloseAll();
    OpenPlayWidget(0, 1000, WidgetKind::HudPanel, viewCentre.x, viewCentre.y, nullptr);
}

// Handles upgrades before the first wave of an attempt, then moves to step 2. If an overlay was
// opened, the halt holds that step back until the player is done with it.
void GameCore::EnterCheckpoint()
{
    // Extra stages skip the upgrade screen and its hints; the ship takes the upgrades it already
    // has.
    if (extraMode)
    {
        subState = 2;
        ApplyUpgradesToShip();
        OpenPlayHud();
        return;
    }
    // The screen is offered when upgrades are unlocked, manual and already explained. Otherwise
    // the points are spent automatically, and hint 0 follows while the explanation is still due.
    if (upgradesUnlocked && !autoUpgrade && !upgradeHintPending)
    {
        if (upgradeAtStart && IsCheckpointWave(wave))
        {
            overlayStep = 0;
            upgradeScreenOpen = true;
            playHalted = true;
        }
    }
    else
    {
        AutoSpendPoints(ships->ships->At(0));
        ships->RefreshStats();
        if (!upgradesUnlocked)
            upgradeHintPending = true;
        if (upgradeHintPending)
        {
            OpenHint(0);
            bombHintShown = false;
        }
    }
    // A false value skips the upgrade screen for one start; it is armed again here.
    upgradeAtStart = true;
    OpenPlayHud();
    subState = 2;
}

void GameCore::OpenBanner(Ref<zeptoc::String> line1, Ref<zeptoc::String> line2, float y, float life)
{
    Widget* banner = OpenPlayWidget(1, 4000, WidgetKind::Banner, screenCentre.x, y, nullptr);
    if (banner == nullptr)
        return;
    banner->text1 = line1;
    // A null second line leaves text2 as the new widget has it.
    if (line2.Get() != nullptr)
        banner->text2 = line2;
    banner->autoCloseTimer = life;
    banner->highlighted = true;
}

// Resets the per-wave counters, stores the score to fall back to and has the formation built.
// RunWave takes over on the next frame.
void GameCore::BuildPlayWave()
{
    waveTime = 0.0f;
    waveHits = 0;
    checkpointScore = runScore;
    formation->BuildWave(wave);
    subState = 3;
    if (!extraMode && IsCheckpointWave(wave))
        ships->StartFirstShip(viewCentre.x, viewCentre.y);
    widgetLayers->At(1)->CloseWidgetsOfKind(WidgetKind::PairRow);
    widgetLayers->At(1)->CloseWidgetsOfKind(WidgetKind::PanelRow);
    const float bannerY = screenCentre.y + 100.0f;
    // The last-wave test comes first because such a wave can also be a tenth, as wave 90 is, and
    // would otherwise get the plain banner.
    if (IsZoneLastWaveOf(wave))
        OpenBanner(playTexts->At(kLastWaveBanner), ZoneName(wave, hardMode), bannerY, 2.0f);
    else if (wave % 10 == 0)
        OpenBanner(playTexts->At(kTenthBanner), Ref<zeptoc::String>(), bannerY, 2.0f);
    if (!extraMode)
        RecordCheckpointReached();
    if (VexelEngine::Debug::get_isDebugBuild())
        GameHost::DebugLog(Join(playLogTexts->At(1), Decimal(wave)));
}

// RunWave calls this each frame of a wave, so every hint needs a flag or level that is set when it
// is given; without it the box would reopen right after being dismissed.
void GameCore::ShowWaveHints()
{
    Ref<PlayerShip> ship = ships->ships->At(0);
    if (wave == 1 || wave == 2)
    {
        if (pointer.tapped)
            earlyInputFrames += 1;
        // A held drag counts once: earlyPressRun grows while it lasts and returns to 0 on release.
        // Two separate drags, or two frames with a tap, bring up hint 3.
        if (pointer.dragVertical)
        {
            if (earlyPressRun == 0)
                earlyPresses += 1;
            earlyPressRun += 1;
        }
        else
            earlyPressRun = 0;
        if (!hintEarlyShown && (earlyInputFrames >= 2 || earlyPresses >= 2))
        {
            hintEarlyShown = true;
            OpenHint(3);
        }
    }
    else if (wave == 3)
    {
        if (!hintEarlyShown)
        {
            hintEarlyShown = true;
            OpenBanner(playTexts->At(kWave3Line1), playTexts->At(kWave3Line2), screenCentre.y, 5.0f);
        }
    }
    else if (wave == 4)
    {
        if (hintWave4Level < 3)
        {
            hintWave4Level = 3;
            OpenHint(3);
        }
    }
    else if (wave == 7)
    {
        // The field is looked at once, 20 seconds into the wave. The flag is set even when no
        // shielded enemy is left, so the banner does not turn up later.
        if (waveTime > 20.0f && !hintWave7Shown && zoneRecords->At(0)->bestWaveNormal <= 7)
        {
            int32_t shielded = 0;
            for (int32_t i = 0; i < EnemyPool::kCapacity; i++)
            {
                const Enemy& enemy = *enemies->enemies->At(i);
                shielded += enemy.active && enemy.shielded ? 1 : 0;
            }
            hintWave7Shown = true;
            if (shielded > 0)
                OpenBanner(playTexts->At(kWave7Line1), playTexts->At(kWave7Line2), screenCentre.y, 5.0f);
        }
    }
    else if (wave == 13)
    {
        if (hintWave13Done <= 0)
        {
            OpenHint(4);
            hintWave13Done = 1;
        }
    }
    // This stands outside the wave chain because the first bomb can be gained on any wave.
    if (!bombHintShown && ship->bombs >= 1)
    {
        OpenHint(1);
        bombHintShown = true;
    }
}

void GameCore::OpenTallyLine(int32_t kind, float y, Ref<zeptoc::String> text1, Ref<zeptoc::String> text2,
                             int32_t* slot)
{
    Widget* line = OpenPlayWidget(1, 7500, kind, screenCentre.x, y, slot);
    if (line == nullptr)
        return;
    line->text1 = text1;
    line->text2 = text2;
}

// Works out what a cleared wave is worth and opens its tally. Currency is paid at once, but the
// score bonus waits in pendingBonus until TallyWave adds it.
void GameCore::PayClearedWave()
{
    // The wave's own banners make room for its tally.
    CloseQuickly(*widgetLayers->At(1), WidgetKind::Banner);
    audio->PlayEffectAt(0, screenCentre.x, screenCentre.y);
    // TallyWave waits until the timer reaches 2, so the head start shortens the tally to 1.75
    // seconds in hard mode.
    stepTimer = hardMode ? 0.25f : 0.0f;
    subState = 4;
    const bool lastWave = IsZoneLastWaveOf(wave);
    int32_t base = 10;
    Ref<zeptoc::String> label = playTexts->At(kLabelOrdinary);
    if (lastWave)
    {
        base = 25;
        label = playTexts->At(kLabelLastWave);
    }
    else if (wave % 10 == 0)
    {
        base = 15;
        label = playTexts->At(kLabelTenth);
    }
    // Item 3 adds 5 for a wave without hits. A tenth wave then has a base of 20: with multiplier 2
    // it pays 40, or 60 in an extra stage, where the base is added once more.
    if (unlockStore->IsOwned(3) && waveHits == 0)
    {
        label = Join(playTexts->At(kNoHitPrefix), label);
        base += 5;
    }
    const int32_t multiplier = ScoreMultiplier();
    AddCurrency(label, (int64_t)base * multiplier + (extraMode ? base : 0));

    achievements->IncrementProgress(10);
    // A broken streak costs this wave's count, then streakAlive is set again so that the next wave
    // can start a new one.
    if (streakAlive)
    {
        zoneStreak += 1;
        achievements->RaiseProgress(7, zoneStreak);
    }
    else
        zoneStreak = 0;
    streakAlive = true;
    clearStreak += 1;
    achievements->RaiseProgress(9, clearStreak);

    // Whole seconds left of 30 are worth 250 apiece: a wave cleared in 12.4 seconds leaves 17 and
    // gives 4250 before the multiplier. Past 30 seconds the bonus is 0, not negative.
    const int32_t seconds = (int32_t)std::trunc(30.0f - waveTime);
    timeBonus = multiplier * (seconds > 0 ? seconds * 250 : 0);
    if (extraMode)
        timeBonus *= 5;
    OpenTallyLine(WidgetKind::PairRow, screenCentre.y + 140.0f, playTexts->At(kTimeBonusCaption),
                  FormatNumber(timeBonus), &timeBonusWidget);
    if (waveHits == 0)
    {
        noHitBonus = multiplier * 2500;
        noHitStreak += 1;
        achievements->RaiseProgress(8, noHitStreak);
    }
    else
    {
        noHitBonus = 0;
        noHitStreak = 0;
    }
    pendingBonus = timeBonus + noHitBonus;
    OpenTallyLine(WidgetKind::PairRow, screenCentre.y + 200.0f, playTexts->At(kNoHitCaption),
                  FormatNumber(noHitBonus), &noHitBonusWidget);

    if (Widget* banner =
            OpenPlayWidget(1, 7500, WidgetKind::PanelRow, screenCentre.x, screenCentre.y, &waveBannerWidget))
    {
        // `wave` still holds the cleared wave here, as TallyWave advances it later, hence the + 1
        // for the one being announced.
        const Ref<zeptoc::String> nextWave = Join(playTexts->At(kWavePrefix), Decimal(WaveInZone(wave) + 1));
        if (extraMode)
        {
            banner->text1 = nextWave;
            banner->text3 = Join(playTexts->At(kExtraStagePrefix), Decimal(extraStage + 1));
        }
        else if (lastWave)
        {
            banner->text1 = ZoneName(wave, hardMode);
            banner->text2 = playTexts->At(kZoneClearedLine);
        }
        else
        {
            banner->text1 = nextWave;
            banner->text3 = ZoneName(wave, hardMode);
            // In hard mode wave 16 is a halfway point (16 % 5 is 1, 16 % 10 is 6), while 21 is
            // excluded as the start of a new ten. The line is left out when a power-up is present,
            // matching the test in DropHalfCheckpointPickup.
            const int32_t next = wave + 1;
            if (IsCheckpointWave(next))
                banner->text2 = playTexts->At(kNextCheckpointLine);
            else if (hardMode && next % 5 == 1 && next % 10 != 1 && !pickups->HasPowerUp())
                banner->text2 = playTexts->At(kHalfCheckpointLine);
        }
    }
    // TallyWave drops these one per frame: 20 after a tenth wave, otherwise 10 with item 5 owned
    // and none without it.
    if (!lastWave)
    {
        if (wave % 10 == 0)
            bonusPickupsLeft = 20;
        else
            bonusPickupsLeft = unlockStore->IsOwned(5) ? 10 : 0;
    }
}

void GameCore::RunWave()
{
    const float dt = deltaTime;
    waveTime += dt;
    playTime += dt;
    ShowWaveHints();
    // Both conditions are needed: the field can be empty for a moment while the formation still
    // has enemies to send.
    if (formationDone && enemies->count == 0)
        PayClearedWave();
    // A wave cleared as the last ship goes down keeps what it paid but gets no tally.
    if (ships->AllShipsDown())
    {
        stepTimer = 0.0f;
        subState = 5;
        // The formation's time scale at the moment of the loss is kept; StartCheckpoint puts -1
        // back for the next attempt.
        formationHold = formationMover->timeScale;
        flashLevel = 1.0f;
    }
}

void GameCore::DropHalfCheckpointPickup()
{
    if (pickups->HasPowerUp())
        return;
    audio->PlayEffectAt(1, screenCentre.x, screenCentre.y);
    DropCheckpointPickup(viewCentre.x, viewCentre.y);
}

// Drops the bonus pickups while the tally stands, then pays the bonus, advances the wave and picks
// what follows: the next wave, an upgrade stop or the end of the zone.
void GameCore::TallyWave()
{
    if (bonusPickupsLeft > 0)
    {
        DropBonusPickup();
        bonusPickupsLeft -= 1;
    }
    if (stepTimer < 2.0f)
        return;
    shots->ExplodeHostile();
    // The bonus already contains the multiplier, so it goes through AddScore and not
    // AddScoreMultiplied. Zeroing it afterwards prevents a second payment.
    AddScore(pendingBonus);
    pendingBonus = 0;
    const int32_t old = wave;
    wave += 1;
    WidgetLayer& banners = *widgetLayers->At(1);
    if (extraMode)
    {
        // Extra stages loop: clearing 170 makes wave 171, which goes back to 161 and counts as one
        // more clear.
        if (wave % 10 == 1)
        {
            wave = old - 9;
            extraClears += 1;
            SelectExtraStageMode();
        }
        CloseQuickly(banners, WidgetKind::PairRow);
        CloseQuickly(banners, WidgetKind::PanelRow);
        subState = 2;
        if (extraStage >= 0 && extraStage < (int32_t)extraBestWave->GetLength())
        {
            const int32_t inStage = WaveInZone(wave);
            if (inStage > extraBestWave->At(extraStage))
                extraBestWave->At(extraStage) = inStage;
        }
        if (hardMode && wave % 5 == 1 && wave % 10 != 1)
            DropHalfCheckpointPickup();
        waveHits = 0;
        return;
    }
    if (!IsZoneLastWaveOf(old))
    {
        subState = 2;
        // Upgrade stops come every five waves in normal mode (6, 11, 16) and every ten in hard
        // mode (11, 21).
        const bool checkpoint = hardMode ? wave % 10 == 1 : wave % 5 == 1;
        if (checkpoint)
        {
            if (autoUpgrade)
            {
                AutoSpendPoints(ships->ships->At(0));
                ships->RefreshStats();
                if (Widget* banner =
                        OpenPlayWidget(1, 7000, WidgetKind::Banner, screenCentre.x, screenCentre.y, nullptr))
                {
                    banner->text1 = playTexts->At(kAutoUpgradeLine1);
                    banner->text3 = playTexts->At(kAutoUpgradeLine2);
                    banner->autoCloseTimer = 2.5f;
                }
            }
            else
            {
                // Points must be granted before the screen opens so that they can be spent there.
                // subState is already 2, so the next wave is built once the halt ends.
                ships->AddUpgradePoints(hardMode ? 5 : 3);
                overlayStep = 0;
                upgradeScreenOpen = true;
                playHalted = true;
            }
        }
        if (hardMode && wave % 5 == 1 && wave % 10 != 1)
            DropHalfCheckpointPickup();
        CloseQuickly(banners, WidgetKind::PairRow);
        CloseQuickly(banners, WidgetKind::PanelRow);
        // The first stop unlocks upgrades and explains them. The hint opens over the upgrade
        // screen, which waits behind it.
        if (checkpoint && (!upgradesUnlocked || upgradeHintPending))
        {
            upgradesUnlocked = true;
            if (!autoUpgrade)
                OpenHint(2);
            upgradeHintPending = false;
        }
        waveHits = 0;
        return;
    }
    FinishZone(old);
}

// Closes a zone: pays the zone bonus, records the results and shows the summary that EndZone then
// waits on.
void GameCore::FinishZone(int32_t lastWave)
{
    const int32_t zone = ZoneIndexOf(lastWave);
    achievements->ReportEvent(hardMode ? 12 : 11, zone);
    // TallyWave has already advanced the wave; it is put back so that the zone's name, and later
    // EndZone, refer to the finished zone.
    wave = lastWave;
    backdropFadeOut = true;
    widgetLayers->At(1)->CloseAll();
    widgetLayers->At(0)->CloseAll();
    if (Widget* title = OpenPlayWidget(1, 7500, WidgetKind::Announcement, screenCentre.x,
                                       screenCentre.y - 140.0f, nullptr))
    {
        title->text1 = ZoneName(wave, hardMode);
        title->openness = 1.0f;
    }
    // The bonus goes in before the records and achievements read the scores, so that it counts
    // towards them and the lines below show an up-to-date best.
    AddScoreMultiplied(kZoneBonus);
    RecordZoneBest(zone, score);
    achievements->RaiseProgress(14, runScore);
    achievements->ReportEvent(13, 0);

    const Ref<zeptoc::String> best = playTexts->At(kPlayBestPrefix);
    if (Widget* line =
            OpenPlayWidget(1, 7000, WidgetKind::PanelRow, screenCentre.x, screenCentre.y + 20.0f, nullptr))
    {
        line->text1 = FormatNumber(runScore);
        line->text3 = playTexts->At(kPlayRunScoreCaption);
        line->text2 = Join(best, FormatNumber(hardMode ? bestTotalHard : bestTotalNormal));
    }
    if (Widget* line =
            OpenPlayWidget(1, 7000, WidgetKind::Banner, screenCentre.x, screenCentre.y + 150.0f, nullptr))
    {
        // The cast makes the product 64-bit before multiplying, so a large multiplier cannot
        // overflow an int.
        line->text1 = FormatNumber((int64_t)kZoneBonus * ScoreMultiplier());
        line->text2 = playTexts->At(kZoneBonusCaption);
    }
    if (Widget* line =
            OpenPlayWidget(1, 7000, WidgetKind::Banner, screenCentre.x, screenCentre.y + 240.0f, nullptr))
    {
        const ZoneRecord& record = *zoneRecords->At(zone);
        line->text1 = FormatNumber(score);
        line->text2 = Join(ZoneName(wave, hardMode), playTexts->At(kPlayZoneNameSuffix));
        line->text3 = Join(best, FormatNumber(hardMode ? record.bestScoreHard : record.bestScoreNormal));
    }
    if (lastWave == 90)
    {
        flashLevel = 0.5f;
        // Starting at -1 delays the continue prompt by one second, because EndZone shows it after
        // 5.
        stepTimer = -1.0f;
        ships->SaveBombStock();
        subState = 6;
    }
    else
    {
        subState = 9;
        stepTimer = 0.0f;
    }
    LoseShip(false);
    // The total including the zone bonus becomes the value the next StartCheckpoint resumes from.
    checkpointScore = runScore;
}

// Clears the field in a band that widens from the middle: at 1 second it spans 320 to 960, at 2
// seconds 0 to 1280. Then the results are saved and game over begins.
void GameCore::SweepAfterLoss()
{
    const float half = 640.0f * stepTimer * 0.5f;
    const float left = 640.0f - half;
    const float right = 640.0f + half;
    pickups->RemoveInBand(left, right);
    enemies->KillInBand(left, right);
    shots->ExplodeBetween(left, right);
    clearStreak = 0;
    if (stepTimer < 2.0f)
        return;
    // Records and totals are brought up to date before SaveProgress, or the file would miss this
    // run.
    RecordZoneBest(ZoneIndexOf(wave), score);
    achievements->ReportEvent(13, 0);
    achievements->RaiseProgress(14, runScore);
    UpdateBestTotals();
    SaveProgress();
    widgetLayers->At(1)->CloseAll();
    CloseMenuLayers();
    subState = 7;
    overlayStep = 0;
    // Called directly so that the game over screen is set up in this same frame, not one frame
    // after the layers were closed.
    UpdateGameOver();
}

// Fades the music out over five seconds, offers the continue prompt and, once it is accepted,
// leaves for the results, the main menu or the next zone.
void GameCore::EndZone()
{
    audio->SetMusicVolume((5.0f - stepTimer) * 0.2f);
    if (subState == 9 && stepTimer <= 5.0f)
        currencyShowTime = 1.5f;
    WidgetLayer& banners = *widgetLayers->At(1);
    // The open-widget test keeps a new button from being added on each later frame.
    if (stepTimer > 5.0f && !banners.HasOpenWidgetOfKind(WidgetKind::TextButton))
    {
        banners.AddWidgetText(7500, WidgetKind::TextButton, playTexts->At(kContinuePrompt), screenCentre.x,
                              screenCentre.y + 320.0f);
    }
    UpdateRowFocus(1, 1);
    if (!RowActivated(1, false) || stepTimer <= 1.0f)
        return;
    if (focusedRow == 0)
    {
        audio->PlayEffect(35);
        HighlightRow(1, 1, 0);
        return;
    }
    // The music stops before the volume returns to full, so the faded track is not heard again and
    // the next one starts at normal loudness.
    audio->StopMusic();
    audio->SetMusicVolume(1.0f);
    banners.CloseAll();
    if (subState == 6)
    {
        stepTimer = 0.0f;
        overlayStep = 0;
        playHalted = false;
        flashLevel = 0.5f;
        nextState = GameState::ZoneResults;
        subState = 0;
    }
    else if (wave >= 91 && wave <= 100)
    {
        UpdateBestTotals();
        SaveProgress();
        ResetPlayfield();
        nextState = GameState::MainMenu;
        subState = 0;
    }
    else
    {
        // The flag and the saved bomb stock belong together: StartCheckpoint restores the stock
        // when it finds the flag set.
        continueFromZone = true;
        nextState = GameState::ZoneIntro;
        subState = 0;
        // `wave` still lies in the finished zone, so the next zone's index is taken from it before
        // it is overwritten.
        wave = ZoneStartWave(ZoneIndexOf(wave) + 1);
        startWave = wave;
        ships->SaveBombStock();
    }
}

// Advances the playfield by one frame. It also runs during the tally, the sweep and the zone end,
// so shots, particles and widgets keep moving there.
void GameCore::UpdatePlayfield()
{
    ClearSoundCounters();
    ships->UpdateAll();
    enemies->UpdateAll();
    shots->UpdateAll();
    pickups->UpdateAll();
    formation->UpdateSlots();
    formationMover->Update();
    for (int32_t i = 0; i < 3; i++)
        widgetLayers->At(i)->Update();
    particles->Update();
    UpdateBackgroundFlash();
    if (rainbowOn)
        rainbowHue = std::fmod(rainbowHue + deltaTime * 0.2f, 1.0f);
    // Tab clears the field: a quick way through the waves while trying things out.
    if (VexelEngine::Input::GetKeyDownInt(kTabKey))
    {
        enemies->KillInBand(0.0f, 1280.0f);
        shots->ExplodeBetween(0.0f, 1280.0f);
    }
    // The lists are built last, after the updates and the Tab clear, so that they reflect what is
    // left at the end of the frame.
    shots->BuildLists();
    enemies->BuildLiveList();
}
} // namespace Game
