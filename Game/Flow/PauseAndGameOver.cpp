// The two menus of the play screen: the pause menu over halted play (resume, options, store, quit
// with a question) and the game-over screen after the death sweep (retry, retry with the upgrade
// screen, quit).
#include <string>

#include "Game/Core/ManagedText.h"
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Play/Play.h"

namespace Game
{
namespace
{
// Entries of the "pauseTexts" list.
enum PauseText : int32_t
{
    // The values index the pauseTexts list directly, so the order here must match the list, and a
    // new entry in the middle shifts all those after it.
    kPauseTitle = 0,
    kWaveSeparator,
    kResumeRow,
    kOptionsRow,
    kStoreRow,
    kQuitRow,
    kQuitQuestion,
    kYesRow,
    kNoRow,
    kGameOverTitle,
    kExtraPrefix,
    kExtraSuffix,
    kBestPrefix,
    kExtraRetryRow,
    kRunScoreCaption,
    kZoneNameSuffix,
    kRetryRow,
    kRetryUpgradesRow,
};
} // namespace

void GameCore::OpenMenuRow(int32_t row, int32_t order, Ref<zeptoc::String> text, float x, float y)
{
    // The slot is negative when the layer could not add the widget. It is stored as it is, so the
    // row is known to have none.
    const int32_t slot = widgetLayers->At(2)->AddWidgetText(order, WidgetKind::Button, text, x, y);
    // A row without a widget keeps an empty area, so it takes no focus.
    rowWidgets->At(row) = slot;
    rowRects->At(row) = slot >= 0 ? RowRectWide(x, y) : Rect(0.0f, 0.0f, 0.0f, 0.0f);
}

bool GameCore::PausePressed()
{
    // True only while the counter is exactly 1, so a press that keeps counting up fires once.
    return pauseFrames == 1;
}

void GameCore::UpdatePauseMenu()
{
    // overlayStep drives the menu: 0 builds it, 1 lets a frame pass, 2 takes a choice, 3 asks the
    // quit question and 4 leaves play.
    overlayTime += deltaTime;
    WidgetLayer& layer = *widgetLayers->At(2);
    switch (overlayStep)
    {
    case 0:
    {
        currencyShowTime = 1.5f;
        const int32_t title =
            layer.AddWidgetText(7000, WidgetKind::TitlePanel, pauseTexts->At(kPauseTitle), 640.0f, 110.0f);
        // The second text holds the zone name, the separator and the wave's number within the
        // zone. It is set only if the panel got a slot, as a negative one cannot index the
        // widgets.
        if (title >= 0)
            layer.widgets->At(title)->text2 =
                zeptoc::Concat({ZoneName(wave, hardMode).Get(), pauseTexts->At(kWaveSeparator).Get(),
                                Decimal(WaveInZone(wave)).Get()});
        ships->SaveLives();
        OpenMenuRow(0, 7000, pauseTexts->At(kResumeRow), 640.0f, 220.0f);
        OpenMenuRow(1, 7000, pauseTexts->At(kOptionsRow), 640.0f, 340.0f);
        OpenMenuRow(2, 7000, pauseTexts->At(kStoreRow), 640.0f, 460.0f);
        OpenMenuRow(3, 7000, pauseTexts->At(kQuitRow), 640.0f, 580.0f);
        focusedRow2 = -1;
        overlayStep = 1;
        break;
    }
    case 1:
        overlayStep = 2;
        break;
    case 2:
    {
        // Input is ignored for the first half second, but the break still reaches the layer
        // updates at the end, so the menu keeps moving.
        if (overlayTime <= 0.5f)
            break;
        UpdateSecondRowFocus(4, 2);
        // Pressing pause again means resume: it focuses row 0 and passes the activation test, so
        // it runs the same code as choosing that row.
        const bool pauseAgain = PausePressed();
        if (pauseAgain)
            focusedRow2 = 0;
        if (!RowActivated(0, true) && !pauseAgain)
            break;
        HighlightRow(4, 2, focusedRow2);
        switch (focusedRow2)
        {
        case 0:
            audio->PlayEffect(35);
            overlayStep = 0;
            // Closing the menu alone would leave play standing still; clearing this flag lets it
            // run again. overlayStep 0 prepares the next pause.
            playHalted = false;
            layer.CloseAll();
            break;
        case 1:
        case 2:
            // Tells the options screen to return to play rather than to the main menu.
            enteredFromPlay = true;
            layer.CloseAll();
            audio->PlayEffect(35);
            nextState = focusedRow2 == 1 ? GameState::OptionsMenu : GameState::Store;
            // Stored before subState is cleared for the new screen; the options screen puts it
            // back when it returns to play.
            savedSubState = subState;
            subState = 0;
            break;
        case 3:
            overlayStep = 3;
            // The pause rows are closed first because the question reuses rows 0 and 1 for yes and
            // no. Rows 2 and 3 keep old slots, but focus then covers only two rows.
            layer.CloseAll();
            layer.AddWidgetText(7500, WidgetKind::TextButton, pauseTexts->At(kQuitQuestion), 640.0f, 240.0f);
            OpenMenuRow(0, 7500, pauseTexts->At(kYesRow), 640.0f, 360.0f);
            OpenMenuRow(1, 7500, pauseTexts->At(kNoRow), 640.0f, 480.0f);
            focusedRow2 = -1;
            audio->PlayEffect(35);
            break;
        default:
            break;
        }
        break;
    }
    case 3:
        UpdateSecondRowFocus(2, 2);
        // Row 1, the no answer, is the back row here, so backing out does not quit.
        if (!RowActivated(1, true))
            break;
        HighlightRow(2, 2, focusedRow2);
        if (focusedRow2 == 1)
        {
            audio->PlayEffect(35);
            // Going back to step 0 builds the pause menu again on the next update. Play stays
            // halted, as playHalted is not touched.
            overlayStep = 0;
            layer.CloseAll();
        }
        else if (focusedRow2 == 0)
        {
            audio->PlayEffect(35);
            overlayStep = 4;
        }
        break;
    case 4:
        // A tally paid before the pause still counts for the records written now.
        AddScore(pendingBonus);
        // Cleared once paid, so the same bonus cannot be added to the score twice.
        pendingBonus = 0;
        // The records, achievements and save all come before QuitToMainMenu, which resets the
        // playfield and with it score and runScore. In the other order zeros would be recorded.
        RecordZoneBest(ZoneIndexOf(wave), score);
        achievements->ReportEvent(13, 0);
        achievements->RaiseProgress(14, runScore);
        UpdateBestTotals();
        SaveProgress();
        QuitToMainMenu();
        currencyShowTime = 1.5f;
        break;
    default:
        break;
    }
    // Runs for each step, including the frames that only build or wait.
    for (int32_t i = 0; i < 3; i++)
        widgetLayers->At(i)->Update();
}

void GameCore::BuildGameOver()
{
    WidgetLayer& layer = *widgetLayers->At(2);
    layer.AddWidgetText(7000, WidgetKind::TitlePanel, pauseTexts->At(kGameOverTitle), 640.0f, 60.0f);
    const Ref<zeptoc::String> best = pauseTexts->At(kBestPrefix);
    if (extraMode)
    {
        const int32_t line = layer.AddWidget(7000, WidgetKind::PanelRow, 640.0f, 210.0f);
        if (line >= 0)
        {
            Widget& w = *layer.widgets->At(line);
            // An extra stage outside the table shows a best of 0 instead of reading past the
            // array.
            const int64_t stageBest = extraStage >= 0 && extraStage < (int32_t)extraBestScore->GetLength()
                                          ? extraBestScore->At(extraStage)
                                          : 0;
            w.text1 = FormatNumber(runScore);
            // Stages count from 0 inside and from 1 on screen, so stage 0 reads as 1.
            w.text3 = zeptoc::Concat({pauseTexts->At(kExtraPrefix).Get(), Decimal(extraStage + 1).Get(),
                                      pauseTexts->At(kExtraSuffix).Get()});
            w.text2 = zeptoc::Concat(best.Get(), FormatNumber(stageBest).Get());
        }
        // One retry row serves as rows 0 and 1.
        OpenMenuRow(0, 7000, pauseTexts->At(kExtraRetryRow), 640.0f, 360.0f);
        // Both rows share one widget and area, so the quit row keeps number 2 in both modes and
        // UpdateGameOver needs only one back row.
        rowWidgets->At(1) = rowWidgets->At(0);
        rowRects->At(1) = rowRects->At(0);
        OpenMenuRow(2, 7000, pauseTexts->At(kQuitRow), 640.0f, 480.0f);
    }
    else
    {
        const int32_t total = layer.AddWidget(7000, WidgetKind::PanelRow, 640.0f, 170.0f);
        if (total >= 0)
        {
            Widget& w = *layer.widgets->At(total);
            w.text1 = FormatNumber(runScore);
            w.text3 = pauseTexts->At(kRunScoreCaption);
            // Hard and normal play keep separate bests, and the panel shows the one for the
            // current mode. The zone line below does the same.
            w.text2 =
                zeptoc::Concat(best.Get(), FormatNumber(hardMode ? bestTotalHard : bestTotalNormal).Get());
        }
        const int32_t zoneLine = layer.AddWidget(7000, WidgetKind::Banner, 640.0f, 300.0f);
        if (zoneLine >= 0)
        {
            Widget& w = *layer.widgets->At(zoneLine);
            const ZoneRecord& record = *zoneRecords->At(ZoneIndexOf(wave));
            // This line shows the zone's score, while the panel above shows runScore for the whole
            // run.
            w.text1 = FormatNumber(score);
            w.text2 = zeptoc::Concat(ZoneName(wave, hardMode).Get(), pauseTexts->At(kZoneNameSuffix).Get());
            w.text3 = zeptoc::Concat(
                best.Get(), FormatNumber(hardMode ? record.bestScoreHard : record.bestScoreNormal).Get());
        }
        ships->SaveLives();
        OpenMenuRow(0, 7000, pauseTexts->At(kRetryRow), 640.0f, 410.0f);
        OpenMenuRow(1, 7000, pauseTexts->At(kRetryUpgradesRow), 640.0f, 530.0f);
        OpenMenuRow(2, 7000, pauseTexts->At(kQuitRow), 640.0f, 650.0f);
    }
    // The screen focuses over four rows but opens three: row 3 must not keep the pause menu's quit
    // row, whose area would take taps meant for the rows here.
    rowWidgets->At(3) = -1;
    rowRects->At(3) = Rect(0.0f, 0.0f, 0.0f, 0.0f);
    focusedRow2 = -1;
    overlayStep = 1;
}

void GameCore::UpdateGameOver()
{
    currencyShowTime = 1.5f;
    overlayTime += deltaTime;
    WidgetLayer& layer = *widgetLayers->At(2);
    switch (overlayStep)
    {
    case 0:
        BuildGameOver();
        break;
    case 1:
        // Returns instead of breaking, so unlike the pause menu this step skips the layer updates
        // for one frame.
        overlayStep = 2;
        return;
    case 2:
    {
        if (overlayTime <= 0.5f)
            break;
        UpdateSecondRowFocus(4, 2);
        // Quit, row 2, is the back row, so backing out leaves for the main menu.
        if (!RowActivated(2, true))
            break;
        HighlightRow(4, 2, focusedRow2);
        int32_t row = focusedRow2;
        // The shared retry row of an extra stage counts as row 1.
        if (extraMode && row == 0)
            row = 1;
        if (row == 0 || row == 1)
        {
            // Both retry rows pass through here before play restarts; row 1 also asks for the
            // upgrade screen at the start through upgradeAtStart.
            KeepUpgradesWithinBudget();
            upgradeAtStart = row == 1;
            subState = 1;
            layer.CloseAll();
            // The next game over has to begin at step 0, where its rows are built.
            overlayStep = 0;
        }
        else if (row == 2)
        {
            layer.CloseAll();
            // Leaving is put off to the next update, which runs step 4, so the highlight and sound
            // belong to this frame.
            overlayStep = 4;
            audio->PlayEffect(35);
        }
        else if (row == 3)
            audio->PlayEffect(35);
        break;
    }
    case 4:
        // QuitToMainMenu closes the layers and resets play, so this returns without the layer
        // updates below.
        QuitToMainMenu();
        overlayStep = 0;
        return;
    default:
        return;
    }
    for (int32_t i = 0; i < 3; i++)
        widgetLayers->At(i)->Update();
}
// Play left for the main menu, from the pause menu or the game-over screen.
void GameCore::QuitToMainMenu()
{
    // Cleared so that opening the options from the main menu later returns there and not to the
    // play that was left.
    enteredFromPlay = false;
    upgradeHintPending = false;
    widgetLayers->At(1)->CloseAll();
    CloseMenuLayers();
    overlayStep = 0;
    backdropFadeOut = true;
    playHalted = false;
    nextState = GameState::MainMenu;
    subState = 0;
    // Clears the score counters along with the playfield, so callers must have finished with score
    // and runScore before they quit.
    ResetPlayfield();
}
} // namespace Game
