// Zone select (two pages of six zones, swiped between, locked zones bought with currency) and
// checkpoint select (checkpoint, difficulty and the auto-bombs option), between the main menu and play.
#include <cmath>
#include <string>

#include "Game/Core/GameData.h"
#include "Game/Core/GameServices.h"
#include "Game/Core/ManagedText.h"
#include "Game/Core/WidgetGeometry.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"

namespace Game
{
namespace
{
// Lets the player pick a zone and then a starting checkpoint, each screen being a step machine on
// subState that builds layer 1 once and then handles input. Rows tie it together: rowWidgets and
// rowRects are filled in parallel, the focus search turns the pointer into focusedRow, and the row
// number alone selects the action, so the build order and the input branches must agree.
// zoneScroll is shared by the page movement, the focus search and the page indicator. A chosen
// zone passes on through hardMode, selectedZone and startWave. The text lists must be loaded
// before either screen runs.
enum ZoneSelectText : int32_t
{
    kZoneTitle,
    kZoneEntryLabel,
    kZoneFinalTitle,
    kZoneBack,
    kZoneLeaderboard,
    kZoneBuyQuestion,
    kZoneCurrencySuffix,
    kZoneNotePrefix,
    kZoneNoteSuffix,
    kZoneBuy,
    kZoneCancel,
    kZoneSelectTextCount
};

// These values index checkpointSelectTexts directly, so their order must match the list. The last
// one is no text but the length that ReadZoneScreenTexts asks for.
enum CheckpointSelectText : int32_t
{
    kCheckpointHeading,
    kDifficultyHeading,
    kAutoBombsPrefix,
    kAutoBombsOn,
    kAutoBombsOff,
    kAutoBombsBought,
    kCheckpointStartLabel,
    kCheckpointBack,
    kCheckpointSelectTextCount
};

constexpr int32_t kZones = 6;
// Rows 0 to 5 are the normal page, 6 to 11 the hard page. The rows that stay put while the pages
// scroll must come after these, since the focus search splits the two groups by row number.
constexpr int32_t kZoneRows = 12;
constexpr int32_t kBackRow = 12;
constexpr int32_t kLeaderboardRow = 13;
constexpr int32_t kAutoBombsPrice = 250;
// Both screens ignore taps until this long after they were built.
constexpr float kSettleTime = 0.5f;

} // namespace

// The literal counts must cover what the screens index: UpdateZoneIntro reads entries 0 and 1 of
// zoneIntroTexts, and UpdateZoneResults walks ten closingTexts alongside its ten-entry tables.
void GameCore::ReadZoneScreenTexts()
{
    zoneSelectTexts = GameData::TextList("zoneSelectTexts", kZoneSelectTextCount);
    checkpointSelectTexts = GameData::TextList("checkpointSelectTexts", kCheckpointSelectTextCount);
    multiplierLabels = GameData::TextList("multiplierLabels", 5);
    zoneIntroTexts = GameData::TextList("zoneIntroTexts", 2);
    endingTexts = GameData::TextList("endingTexts", 3);
    closingTexts = GameData::TextList("closingTexts", 10);
    extraStageTexts = GameData::TextList("extraStageTexts", 17);
}

// Checks the layer but leaves the slot to WidgetAt. Callers test the result for null, which is how
// a row whose widget could not be made is passed over.
Widget* GameCore::LayerWidget(int32_t layer, int32_t slot)
{
    if (layer < 0 || layer >= (int32_t)widgetLayers->GetLength())
        return nullptr;
    return widgetLayers->At(layer)->WidgetAt(slot);
}

// Finds the enabled row under the pointer, or -1 if there is none. The first scrolledCount rows
// move with the pages and the rest stay fixed. Where rectangles overlap, the highest row wins.
void GameCore::UpdateScrolledRowFocus(int32_t scrolledCount, int32_t count, int32_t layer, float scroll)
{
    int32_t focus = -1;
    const int32_t rows = count < (int32_t)rowWidgets->GetLength() ? count : (int32_t)rowWidgets->GetLength();
    for (int32_t i = 0; i < rows; i++)
    {
        // The rectangles keep their unscrolled places, so the pointer is moved instead: with a
        // scroll of -1000, a pointer at 640 is tested at 1640, where the hard page was laid out.
        const float px = i < scrolledCount ? pointerX - scroll : pointerX;
        Widget* widget = LayerWidget(layer, rowWidgets->At(i));
        if (widget != nullptr && widget->enabled && rowRects->At(i).Contains(Vector2(px, pointerY)))
            focus = i;
    }
    focusedRow = focus;
}

namespace
{
// The twelve zone entries, the score panels, the page indicator and the back and leaderboard rows.
void BuildZoneList(GameCore& g)
{
    WidgetLayer& layer = *g.widgetLayers->At(1);
    const Ref<zeptoc::String>* texts = &g.zoneSelectTexts->At(0);
    const Vector2 c = GameCore::screenCentre;
    layer.AddWidgetText(7500, WidgetKind::TitlePanel, texts[kZoneTitle], c.x, 60.0f);
    layer.AddWidgetTexts2(7500, WidgetKind::ZoneStats, GameCore::FormatNumber(g.bestTotalNormal),
                          GameCore::FormatNumber(g.zoneSumNormal), c.x, 140.0f);
    // The hard totals sit one page width to the right, so they come into view together with the
    // hard entries.
    layer.AddWidgetTexts2(7500, WidgetKind::ZoneStats, GameCore::FormatNumber(g.bestTotalHard),
                          GameCore::FormatNumber(g.zoneSumHard), c.x + g.zonePageWidth, 140.0f);
    layer.AddWidget(1000, WidgetKind::FrameLines, c.x, c.y + g.zoneGridOffsetY);
    g.zoneScroll = 0.0f;

    const ZoneRecord& finalZone = *g.zoneRecords->At(5);
    // The final zone stays hidden until either mode has a record for it.
    const bool finalHidden = finalZone.bestWaveNormal == 0 && finalZone.bestWaveHard == 0;
    bool offered = false;
    bool priced = false;
    for (int32_t page = 0; page < 2; page++)
    {
        const bool hard = page == 1;
        for (int32_t i = 0; i < kZones; i++)
        {
            // ChooseZone undoes this numbering: hard zone index 2 becomes row 8, and 8 - 6 gives 2
            // again.
            const int32_t row = page * kZones + i;
            float x = c.x + g.zoneColumnSpacing * g.zoneGridX->At(i) + (hard ? g.zonePageWidth : 0.0f);
            float y = c.y + g.zoneGridOffsetY + g.zoneRowSpacing * g.zoneGridY->At(i);
            // With the sixth entry hidden, the fourth and fifth move half a column to the right on
            // both pages.
            if (finalHidden && (i == 3 || i == 4))
                x += 0.5f * g.zoneColumnSpacing;
            // The hidden entry is moved far down rather than left out, so its row keeps a slot and
            // a rectangle and the numbering has no gap.
            if (finalHidden && i == 5)
                y += 2000.0f;
            const ZoneRecord& record = *g.zoneRecords->At(i);
            const int32_t slot = layer.AddWidgetTexts3(
                7500, WidgetKind::ZoneEntry, texts[i == 5 ? kZoneFinalTitle : kZoneEntryLabel],
                Widget::emptyText,
                GameCore::FormatNumber(hard ? record.bestScoreHard : record.bestScoreNormal), x, y);
            g.rowWidgets->At(row) = slot;
            g.rowRects->At(row) = g.ZoneEntryRect(x, y);
            Widget* entry = g.LayerWidget(1, slot);
            if (entry == nullptr)
                continue;
            entry->value = i + 1;
            entry->flag = hard;
            // Hard zones are open or locked by their record and are never for sale; the purchase
            // code relies on this.
            if (hard)
                entry->enabled = record.bestWaveHard >= 1;
            else if (record.bestWaveNormal < 1)
            {
                // Only the first locked zone is for sale, and only when it can be paid for.
                if (!offered && g.currency >= GameCore::ZoneUnlockPrice(i))
                {
                    entry->option = true;
                    priced = true;
                }
                else
                    entry->enabled = false;
                // Set even when the zone is too dear, so no later zone is offered in its place. If
                // indexes 2 and 3 are both locked, 3 stays disabled however much currency there
                // is.
                offered = true;
            }
        }
        if (!hard && priced)
            g.currencyShowTime = 1.5f;
    }

    g.zonePageWidget = layer.AddWidget(7000, WidgetKind::ListBar, c.x, 585.0f);
    if (Widget* indicator = g.LayerWidget(1, g.zonePageWidget))
        indicator->anim2 = 0.5f;
    // The arrows appear once the first hard zone is open. They are only a sign: ScrollZonePages
    // does not test this, so the pages can be dragged without them.
    if (g.zoneRecords->At(0)->bestWaveHard > 0)
    {
        layer.AddWidget(8000, WidgetKind::ScrollArrow, 1120.0f, 585.0f);
        if (Widget* arrow = g.LayerWidget(1, layer.AddWidget(8000, WidgetKind::ScrollArrow, 160.0f, 585.0f)))
            arrow->flag = true;
    }
    // The two fixed rows are placed in screen coordinates, without a page offset.
    g.rowWidgets->At(kBackRow) =
        layer.AddWidgetText(7500, WidgetKind::SmallButton, texts[kZoneBack], c.x, 660.0f);
    g.rowRects->At(kBackRow) = g.RowRect(c.x, 660.0f);
    g.rowWidgets->At(kLeaderboardRow) = layer.AddWidgetText(
        7500, WidgetKind::IconButton, texts[kZoneLeaderboard], WidgetGeometry::kServiceButtonX, 660.0f);
    g.rowRects->At(kLeaderboardRow) = g.RowRectHalfWidth(WidgetGeometry::kServiceButtonX, 660.0f);
    g.focusedRow = -1;
    // The target is not reset here, so the list reopens at once on the page last chosen, for
    // instance after a purchase.
    g.zoneScroll = g.zoneScrollTarget;
}

// A drag moves the pages with the finger and picks the page to settle on; without one they ease there.
void ScrollZonePages(GameCore& g)
{
    // The scroll runs from 0 on the normal page down to minus one page width on the hard page.
    const float hardPage = -g.zonePageWidth;
    PointerState& p = g.pointer;
    if (p.dragHorizontal)
    {
        // Pages move three times as far as the finger: a drag of 100 shifts them by 300 from the
        // anchor.
        g.zoneScroll = g.zoneScrollAnchor + 3.0f * (p.pointerScreen.x - p.touchStart.x);
        const float width = g.screenSize.x > 0.0f ? g.screenSize.x : 1024.0f;
        // Scales the movement since the previous touch position to a screen 1024 wide, so that a
        // flick counts the same at other widths: 16 on a screen 2048 wide gives 8.
        const float v = (p.pointerScreen.x - p.touchPrevious.x) / (width * 0.0009765625f);
        // A fast flick picks the page by direction alone. The second test matters once deltaTime
        // exceeds 0.025; at 0.05 a v above 4 is enough. Below 2 the nearer page is picked, and
        // speeds between leave the target as it was.
        if (v > 8.0f || v * GameCore::deltaTime > 0.2f)
            g.zoneScrollTarget = 0.0f;
        else if (v < -8.0f || v * GameCore::deltaTime < -0.2f)
            g.zoneScrollTarget = hardPage;
        else if (std::fabs(v) < 2.0f)
            g.zoneScrollTarget = g.zoneScroll > 0.5f * hardPage ? 0.0f : hardPage;
        if (g.zoneScroll < hardPage || g.zoneScroll > 0.0f)
        {
            // Past either end the drag starts again from here, so turning back moves at once.
            p.touchStart.x = p.pointerScreen.x;
            g.zoneScrollAnchor = g.zoneScroll;
        }
        g.zoneScroll = VexelEngine::ScalarMath::Clamp(g.zoneScroll, hardPage, 0.0f);
        return;
    }
    // Each call covers 7% of the remaining distance: from 0 towards -1000 it goes to -70, then
    // -135.1. The step is per call and does not depend on deltaTime.
    g.zoneScroll =
        VexelEngine::ScalarMath::Clamp(0.93f * g.zoneScroll + 0.07f * g.zoneScrollTarget, hardPage, 0.0f);
    // Following the scroll while no drag is on lets the next drag start from the present position
    // without a jump.
    g.zoneScrollAnchor = g.zoneScroll;
}

// Builds the purchase dialog over rows 0 and 1, so the caller closes the list first. The row must
// come from the normal page, where it equals the zone index that the price needs.
void OpenZonePurchase(GameCore& g, int32_t row)
{
    WidgetLayer& layer = *g.widgetLayers->At(1);
    const Ref<zeptoc::String>* texts = &g.zoneSelectTexts->At(0);
    const Vector2 c = GameCore::screenCentre;
    const Ref<zeptoc::String> zone = Decimal(row + 1);
    layer.AddWidgetTexts3(8000, WidgetKind::TitlePanel, Join({texts[kZoneBuyQuestion].Get(), zone.Get()}),
                          Widget::emptyText,
                          Join({GameCore::FormatNumber(GameCore::ZoneUnlockPrice(row)).Get(),
                                texts[kZoneCurrencySuffix].Get()}),
                          c.x, 120.0f);
    layer.AddWidgetText(7000, WidgetKind::TextButton,
                        Join({texts[kZoneNotePrefix].Get(), zone.Get(), texts[kZoneNoteSuffix].Get()}), c.x,
                        240.0f);
    g.rowWidgets->At(0) = layer.AddWidgetText(8000, WidgetKind::Button, texts[kZoneBuy], c.x, 360.0f);
    g.rowRects->At(0) = g.RowRect(c.x, 360.0f);
    g.rowWidgets->At(1) = layer.AddWidgetText(8000, WidgetKind::Button, texts[kZoneCancel], c.x, 480.0f);
    g.rowRects->At(1) = g.RowRect(c.x, 480.0f);
}

// Turns a list row into the mode, zone and starting wave, then leaves for checkpoint select.
// hardMode must be set first, because the zone index and the difficulty limits depend on it.
// Locked rows do not get here: they are disabled, so the focus search skips them.
void ChooseZone(GameCore& g, int32_t row)
{
    g.widgetLayers->At(1)->CloseAll();
    g.hardMode = row >= kZones;
    g.selectedZone = g.hardMode ? row - kZones : row;
    g.checkpoint = 0;
    // Hard mode has no easiest difficulty; a difficulty never chosen takes the mode's first.
    if (g.difficulty < 0)
        g.difficulty = g.hardMode ? 1 : 0;
    else if (g.difficulty == 0 && g.hardMode)
        g.difficulty = 1;
    g.wave = g.startWave = g.ZoneStartWave(g.selectedZone);
    g.nextState = GameState::CheckpointSelect;
    g.subState = 0;
    g.audio->PlayEffect(35);
    g.ApplyZonePalette();
}
} // namespace

// Step 0 builds the list, step 1 handles it and step 2 runs the purchase dialog. Both dialog
// answers lead back to step 0, which rebuilds the list from the records and so shows a zone just
// bought as open.
void GameCore::UpdateZoneSelect()
{
    stepTimer += deltaTime;
    WidgetLayer& layer = *widgetLayers->At(1);
    switch (subState)
    {
    case 0:
        BuildZoneList(*this);
        subState = 1;
        stepTimer = 0.0f;
        break;
    case 1:
    {
        if (stepTimer <= kSettleTime)
            break;
        ScrollZonePages(*this);
        // Runs after the scrolling so that the pointer is tested against this call's page
        // position.
        UpdateScrolledRowFocus(kZoneRows, kZoneRows + 2, 1, zoneScroll);
        if (!RowActivated(kBackRow, false) || focusedRow < 0)
            break;
        HighlightRow(kZoneRows + 2, 1, focusedRow);
        const int32_t row = focusedRow;
        if (row == kLeaderboardRow)
        {
            audio->PlayEffect(35);
            GameServices::ShowLeaderboard(0);
        }
        else if (row == kBackRow)
        {
            layer.CloseAll();
            nextState = GameState::MainMenu;
            subState = 0;
            audio->PlayEffect(35);
        }
        else if (Widget* entry = LayerWidget(1, rowWidgets->At(row)); entry != nullptr && entry->option)
        {
            audio->PlayEffect(35);
            // Remembered because the dialog reuses rows 0 and 1, after which focusedRow names a
            // button and no longer a zone.
            dialogChoice = row;
            layer.CloseAll();
            OpenZonePurchase(*this, row);
            subState = 2;
            stepTimer = 0.0f;
        }
        else
            ChooseZone(*this, row);
        break;
    }
    case 2:
    {
        // Renewed on each call, so the time does not run down while the dialog is open.
        currencyShowTime = 1.5f;
        UpdateRowFocus(2, 1);
        if (!RowActivated(1, false))
            break;
        HighlightRow(2, 1, focusedRow);
        if (focusedRow == 0)
        {
            audio->PlayEffect(23);
            // Only the normal page sells zones; the dialog row is the zone's index.
            const int32_t zone = dialogChoice >= 0 && dialogChoice < kZones ? dialogChoice : 0;
            // Affordability was tested when the list offered the zone and is not tested again
            // here.
            currency -= ZoneUnlockPrice(zone);
            // Recording the zone's first wave as reached opens the entry in the list and also
            // enables the first checkpoint card, which compares against this same wave.
            zoneRecords->At(zone)->bestWaveNormal = ZoneStartWave(zone);
            upgradesUnlocked = true;
        }
        else if (focusedRow == 1)
            audio->PlayEffect(35);
        else
            break;
        subState = 0;
        stepTimer = 0.0f;
        layer.CloseAll();
        break;
    }
    default:
        // An unknown step does nothing, not even the page indicator.
        return;
    }
    // Gives 0 on the normal page, 1 on the hard page and fractions between while the pages move.
    // zonePageWidth must not be zero.
    if (Widget* indicator = LayerWidget(1, zonePageWidget))
        indicator->anim3 = -zoneScroll / zonePageWidth;
    UpdateWidgetLayers();
}

// Rows are numbered from k: checkpoints first, then three difficulties from k, auto-bombs at k +
// 3, start at k + 4 and back at k + 5. With three checkpoints start is row 7; the final zone has
// one, which makes it row 5.
void GameCore::UpdateCheckpointSelect()
{
    stepTimer += deltaTime;
    const int32_t k = selectedZone < 5 ? 3 : 1;
    checkpointCount = k;
    WidgetLayer& layer = *widgetLayers->At(1);
    const Ref<zeptoc::String>* texts = &checkpointSelectTexts->At(0);
    const Vector2 c = screenCentre;
    const int32_t first = ZoneStartWave(selectedZone);
    if (subState == 0)
    {
        layer.AddWidgetText(7500, WidgetKind::TitlePanel, ZoneName(startWave, hardMode), c.x, 60.0f);
        layer.AddWidgetText(7500, WidgetKind::TextButton, texts[kCheckpointHeading], c.x, 110.0f);
        const ZoneRecord& record =
            *zoneRecords->At(selectedZone >= 0 && selectedZone < kZones ? selectedZone : 0);
        const int32_t reached = hardMode ? record.bestWaveHard : record.bestWaveNormal;
        for (int32_t i = 0; i < k; i++)
        {
            const float x = k == 3 ? c.x + (float)(i - 1) * checkpointSpacing : c.x;
            // Checkpoints lie ten waves apart. If the zone starts at wave 31, the cards start at
            // 31, 41 and 51 but are labelled 1, 11 and 21, counted within the zone.
            const int32_t start = first + 10 * i;
            const int32_t slot = layer.AddWidgetTexts2(
                7500, WidgetKind::CheckpointCard, NewText(std::to_string(10 * i + 1).c_str()),
                NewText(std::to_string(ZoneReward(start)).c_str()), x, 190.0f);
            rowWidgets->At(i) = slot;
            rowRects->At(i) = CheckpointEntryRect(x, 190.0f);
            // A card opens once the mode's best wave has reached its start: with a best of 41 in
            // that zone, the first two are enabled and the third is not.
            if (Widget* card = LayerWidget(1, slot))
                card->enabled = reached >= start;
        }
        layer.AddWidgetText(7500, WidgetKind::TextButton, texts[kDifficultyHeading], c.x, 270.0f);
        // Multiplier labels: x1, x2, x3 (normal 2 and hard 1), x5 (hard 2), and none for hard 0.
        const int32_t labels[2][3] = {{0, 1, 2}, {4, 2, 3}};
        const float columns[3] = {260.0f, 640.0f, 1020.0f};
        for (int32_t d = 0; d < 3; d++)
        {
            const int32_t slot =
                layer.AddWidgetTexts2(7500, WidgetKind::SmallCheckpointCard, difficultyNames->At(d),
                                      multiplierLabels->At(labels[hardMode ? 1 : 0][d]), columns[d], 350.0f);
            rowWidgets->At(k + d) = slot;
            rowRects->At(k + d) = RowRect(columns[d], 350.0f);
            // The first difficulty is closed in hard mode; the third needs unlock 1 to be owned in
            // either mode.
            if (Widget* card = LayerWidget(1, slot))
                card->enabled = !(d == 0 && hardMode) && !(d == 2 && !unlockStore->IsOwned(1));
        }
        // Kept apart from the rows because this label takes no taps, but its text is rewritten
        // when the option is switched.
        autoBombsWidget = layer.AddWidgetText(
            7500, WidgetKind::TextButton,
            Join({texts[kAutoBombsPrefix].Get(), texts[autoBombs ? kAutoBombsOn : kAutoBombsOff].Get()}), c.x,
            440.0f);
        const int32_t bombs = layer.AddWidgetText(
            7500, WidgetKind::SmallButton,
            autoBombs ? texts[kAutoBombsBought] : FormatNumber(kAutoBombsPrice), c.x, 490.0f);
        rowWidgets->At(k + 3) = bombs;
        rowRects->At(k + 3) = RowRect(c.x, 490.0f);
        if (Widget* button = LayerWidget(1, bombs))
        {
            button->value = 1;
            // Tested once, when the screen is built; switching the option here leaves currency
            // unchanged.
            button->enabled = currency >= kAutoBombsPrice;
        }
        rowWidgets->At(k + 4) =
            layer.AddWidgetText(7500, WidgetKind::Button, texts[kCheckpointStartLabel], c.x, 580.0f);
        rowRects->At(k + 4) = RowRectWide(c.x, 580.0f);
        rowWidgets->At(k + 5) =
            layer.AddWidgetText(7500, WidgetKind::SmallButton, texts[kCheckpointBack], c.x, 660.0f);
        rowRects->At(k + 5) = RowRect(c.x, 660.0f);
        focusedRow = -1;
        subState = 1;
        stepTimer = 0.0f;
    }
    else if (subState == 1 && stepTimer > kSettleTime)
    {
        UpdateRowFocus(k + 6, 1);
        if (RowActivated(k + 5, false) && focusedRow >= 0)
        {
            HighlightRow(k + 6, 1, focusedRow);
            const int32_t r = focusedRow;
            if (r < k)
            {
                checkpoint = r;
                audio->PlayEffect(31);
            }
            else if (r < k + 3)
            {
                difficulty = r - k;
                audio->PlayEffect(31);
            }
            else if (r == k + 3)
            {
                // Paid when play starts at the checkpoint, not here.
                autoBombs = !autoBombs;
                if (Widget* label = LayerWidget(1, autoBombsWidget))
                    label->text1 = Join({texts[kAutoBombsPrefix].Get(),
                                         texts[autoBombs ? kAutoBombsOn : kAutoBombsOff].Get()});
                if (Widget* button = LayerWidget(1, rowWidgets->At(r)))
                    button->text1 = autoBombs ? texts[kAutoBombsBought] : FormatNumber(kAutoBombsPrice);
                audio->PlayEffect(autoBombs ? 28 : 29);
            }
            else if (r == k + 4)
            {
                layer.CloseAll();
                // With a first wave of 31, checkpoint index 2 starts at wave 51.
                wave = startWave = first + 10 * checkpoint;
                checkpointStart = true;
                clearStreak = 0;
                continueFromZone = false;
                audio->PlayEffect(35);
                // The intro belongs to the zone's beginning, so later checkpoints go straight to
                // play and clear backdropFadeOut here, as the intro's last step would otherwise
                // do.
                if (checkpoint == 0)
                    nextState = GameState::ZoneIntro;
                else
                {
                    nextState = GameState::Play;
                    backdropFadeOut = false;
                }
                subState = 0;
            }
            else
            {
                layer.CloseAll();
                nextState = GameState::ZoneSelect;
                // Going back drops the option, so it does not carry over to the next zone looked
                // at.
                autoBombs = false;
                subState = 0;
                audio->PlayEffect(35);
            }
        }
    }
    // The chosen checkpoint and difficulty stay marked whatever the pointer did.
    for (int32_t d = 0; d < 3; d++)
        if (Widget* card = LayerWidget(1, rowWidgets->At(k + d)))
            card->highlighted = d == difficulty;
    // Placed after the input handling so that a new choice is marked in the same call, replacing
    // whatever highlight the focus code left on these cards.
    for (int32_t i = 0; i < k; i++)
        if (Widget* card = LayerWidget(1, rowWidgets->At(i)))
            card->highlighted = i == checkpoint;
    UpdateWidgetLayers();
}
} // namespace Game
