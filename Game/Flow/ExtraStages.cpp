// The extra stages, played apart from the zones: the list that sells the locked ones, and the start
// screen with the stage's ready-made ship, its start and its leaderboard.
#include <string>

#include "Game/Core/GameServices.h"
#include "Game/Core/ManagedText.h"
#include "Game/Core/WidgetGeometry.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"

namespace Game
{
namespace
{
// Each value is an index into extraStageTexts, so the order must match that list. Values 2 to 5
// have no name: they are the lines after kExtraLine1, reached as kExtraLine1 + i, which is why
// kExtraLockedCaption is pinned to 6.
enum ExtraStageText : int32_t
{
    kExtraTitle,
    kExtraLine1,
    kExtraLockedCaption = 6,
    kExtraUnlockQuestion,
    kExtraCurrencySuffix,
    kExtraUnlockNote,
    kExtraBuy,
    kExtraCancel,
    kExtraStartPrefix,
    kExtraStartSuffix,
    kExtraStart,
    kExtraBack,
    kExtraLeaderboard
};

// Also the row number of the Back button in the stage list, because the stages take rows 0 to 2.
constexpr int32_t kStages = 3;
constexpr int32_t kStagePrice = 250;
// Both screens ignore input until stepTimer has passed this time after they are built.
constexpr float kStageSettleTime = 0.5f;

// Fills layer 1 and records a widget slot and a touch rectangle for each row. The row numbers are
// what UpdateExtraStageSelect later finds in focusedRow: 0 to 2 for the stages, 3 for Back.
void BuildStageList(GameCore& g)
{
    WidgetLayer& layer = *g.widgetLayers->At(1);
    const Ref<zeptoc::String>* texts = &g.extraStageTexts->At(0);
    const float x = GameCore::screenCentre.x;
    layer.AddWidgetText(7500, WidgetKind::TitlePanel, texts[kExtraTitle], x, 60.0f);
    const float lineY[5] = {135.0f, 180.0f, 250.0f, 295.0f, 365.0f};
    for (int32_t i = 0; i < 5; i++)
        layer.AddWidgetText(7500, WidgetKind::TextButton, texts[kExtraLine1 + i], x, lineY[i]);
    for (int32_t i = 0; i < kStages; i++)
    {
        // The three entries are centred at x = 290, 640 and 990.
        const float sx = 290.0f + 350.0f * (float)i;
        const bool locked = g.extraStageLocked->At(i);
        // The second text depends on the lock: the locked caption for a stage still to be bought,
        // the best score for an open one.
        const int32_t slot = layer.AddWidgetTexts2(
            7500, WidgetKind::ExtraStageEntry, NewText(std::to_string(i + 1).c_str()),
            locked ? texts[kExtraLockedCaption] : GameCore::FormatNumber(g.extraBestScore->At(i)), sx,
            500.0f);
        g.rowWidgets->At(i) = slot;
        g.rowRects->At(i) = g.ZoneEntryRect(sx, 500.0f);
        Widget* entry = g.LayerWidget(1, slot);
        if (entry != nullptr && locked)
        {
            // A locked entry is enabled only when the balance covers the price: 249 leaves it
            // disabled, 250 enables it. Open stages keep the state they were created with.
            entry->enabled = g.currency >= kStagePrice;
            entry->flag = true;
        }
    }
    g.rowWidgets->At(3) = layer.AddWidgetText(7500, WidgetKind::SmallButton, texts[kExtraBack], x, 660.0f);
    g.rowRects->At(3) = g.RowRect(x, 660.0f);
}

// Asks whether to buy the stage. It reuses row slots 0 and 1, which belonged to the list, so the
// caller closes the layer first. The number shown is one higher than the index: stage 1 is offered
// as 2.
void OpenStageUnlock(GameCore& g, int32_t stage)
{
    WidgetLayer& layer = *g.widgetLayers->At(1);
    const Ref<zeptoc::String>* texts = &g.extraStageTexts->At(0);
    const float x = GameCore::screenCentre.x;
    layer.AddWidgetTexts3(
        8000, WidgetKind::TitlePanel,
        NewText((Utf8(texts[kExtraUnlockQuestion]) + std::to_string(stage + 1)).c_str()), Widget::emptyText,
        NewText((Utf8(GameCore::FormatNumber(kStagePrice)) + Utf8(texts[kExtraCurrencySuffix])).c_str()), x,
        120.0f);
    layer.AddWidgetText(7000, WidgetKind::TextButton, texts[kExtraUnlockNote], x, 240.0f);
    g.rowWidgets->At(0) = layer.AddWidgetText(8000, WidgetKind::Button, texts[kExtraBuy], x, 360.0f);
    g.rowRects->At(0) = g.RowRect(x, 360.0f);
    g.rowWidgets->At(1) = layer.AddWidgetText(8000, WidgetKind::Button, texts[kExtraCancel], x, 480.0f);
    g.rowRects->At(1) = g.RowRect(x, 480.0f);
}
} // namespace

// Runs the list as steps held in subState: 0 builds it, 1 waits for a choice, 2 waits for the
// answer to the unlock question. Going back to 0 builds the list anew, so its locks, scores and
// enabled entries follow the current values.
void GameCore::UpdateExtraStageSelect()
{
    stepTimer += deltaTime;
    WidgetLayer& layer = *widgetLayers->At(1);
    if (subState == 0)
    {
        BuildStageList(*this);
        subState = 1;
        stepTimer = 0.0f;
        PlayMusicForState(6);
    }
    else if (subState == 1 && stepTimer > kStageSettleTime)
    {
        UpdateRowFocus(4, 1);
        if (RowActivated(3, false) && focusedRow >= 0)
        {
            const int32_t r = focusedRow;
            HighlightRow(4, 1, r);
            audio->PlayEffect(35);
            if (r < kStages && extraStageLocked->At(r))
            {
                // Remembered here because step 2 reads it to know which stage the purchase opens.
                extraStage = r;
                layer.CloseAll();
                OpenStageUnlock(*this, r);
                subState = 2;
                stepTimer = 0.0f;
            }
            else if (r < kStages)
            {
                extraClears = 0;
                extraMode = true;
                extraStage = r;
                hardMode = false;
                // Each stage has its own block of ten wave numbers: stage 0 starts at 161, stage 1
                // at 171, stage 2 at 181.
                wave = startWave = 161 + 10 * r;
                SelectExtraStageMode();
                layer.CloseAll();
                nextState = GameState::ExtraStageStart;
                // The start screen uses the same subState, so it must be 0 on leaving or that
                // screen would skip building its widgets.
                subState = 0;
            }
            else
            {
                extraMode = false;
                layer.CloseAll();
                nextState = GameState::MainMenu;
                subState = 0;
            }
        }
    }
    else if (subState == 2)
    {
        currencyShowTime = 1.5f;
        UpdateRowFocus(2, 1);
        if (RowActivated(1, false) && focusedRow >= 0)
        {
            HighlightRow(2, 1, focusedRow);
            if (focusedRow == 0)
            {
                audio->PlayEffect(23);
                currency -= kStagePrice;
                // The range check guards the table write, as extraStage is a field that lives on
                // between updates.
                if (extraStage >= 0 && extraStage < kStages)
                    extraStageLocked->At(extraStage) = false;
                upgradesUnlocked = true;
            }
            else
                audio->PlayEffect(35);
            // Buying and cancelling both return to the build step. After a purchase the entry then
            // shows its best score instead of the locked caption.
            subState = 0;
            stepTimer = 0.0f;
            layer.CloseAll();
        }
    }
    UpdateWidgetLayers();
}

// Uses the same steps as the list: 0 builds the screen and 1 takes input. Rows are 0 for start, 1
// for back and 2 for the leaderboard.
void GameCore::UpdateExtraStageStart()
{
    stepTimer += deltaTime;
    WidgetLayer& layer = *widgetLayers->At(1);
    const Ref<zeptoc::String>* texts = &extraStageTexts->At(0);
    const float x = screenCentre.x;
    if (subState == 0)
    {
        // An extraStage outside 0 to 2 is shown as stage 0. Only the title and the level table use
        // this local value; the field itself is left as it is.
        const int32_t stage = extraStage >= 0 && extraStage < kStages ? extraStage : 0;
        layer.AddWidgetText(7500, WidgetKind::TitlePanel,
                            NewText((Utf8(texts[kExtraStartPrefix]) + std::to_string(stage + 1) +
                                     Utf8(texts[kExtraStartSuffix]))
                                        .c_str()),
                            x, 60.0f);
        // Has to be chosen before play begins, since this is where extraStageLevels is pointed at
        // the table of the selected stage.
        extraStageLevels =
            stage == 0 ? extraStageLevels0 : (stage == 1 ? extraStageLevels1 : extraStageLevels2);
        layer.AddWidget(7500, WidgetKind::ExtraStageInfo, x, 360.0f);
        rowWidgets->At(0) = layer.AddWidgetText(7500, WidgetKind::Button, texts[kExtraStart], x, 570.0f);
        // The rectangle helper differs from row to row: wide for start, normal for back and half
        // width for the leaderboard icon.
        rowRects->At(0) = RowRectWide(x, 570.0f);
        rowWidgets->At(1) = layer.AddWidgetText(7500, WidgetKind::SmallButton, texts[kExtraBack], x, 660.0f);
        rowRects->At(1) = RowRect(x, 660.0f);
        rowWidgets->At(2) = layer.AddWidgetText(7500, WidgetKind::IconButton, texts[kExtraLeaderboard],
                                                WidgetGeometry::kServiceButtonX, 660.0f);
        rowRects->At(2) = RowRectHalfWidth(WidgetGeometry::kServiceButtonX, 660.0f);
        subState = 1;
        stepTimer = 0.0f;
        PlayMusicForState(6);
    }
    else if (subState == 1 && stepTimer > kStageSettleTime)
    {
        UpdateRowFocus(3, 1);
        if (RowActivated(1, false) && focusedRow >= 0)
        {
            HighlightRow(3, 1, focusedRow);
            audio->PlayEffect(35);
            // Start and back close the layer and reset subState for the next screen. The
            // leaderboard does neither, so this screen stays open behind it; its board number is
            // extraStage + 4, so stage 2 opens board 6.
            if (focusedRow == 0)
            {
                layer.CloseAll();
                nextState = GameState::Play;
                difficulty = 1;
                ApplyZonePalette();
                backdropFadeOut = false;
                subState = 0;
            }
            else if (focusedRow == 1)
            {
                layer.CloseAll();
                nextState = GameState::ExtraStageSelect;
                subState = 0;
            }
            else
                GameServices::ShowLeaderboard(extraStage + 4);
        }
    }
    UpdateWidgetLayers();
}
} // namespace Game
