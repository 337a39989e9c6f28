// The checkpoint upgrade screen over halted play: a grid of ten upgrades with five level cells each,
// the auto, done and buy buttons, the leave confirmation and the point-pack menu.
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
// Entries of the "upgradeScreenTexts" list.
enum UpgradeText : int32_t
{
    kAutoLabel = 0,
    kExitLabel,
    kBuyLabel,
    kUnspentQuestion,
    kUpgradeBackRow,
    kPackTitle1,
    kPackTitle2,
    kPointsBefore,
    kPointsAfter,
    kPackPrefix,
    kPackSuffix,
    kUnlockHeading,
    // The three confirm texts must stay adjacent and in this order: ChooseInPackMenu picks one as
    // kConfirm5 + row.
    kConfirm5,
    kConfirm10,
    kConfirm15,
    kConfirmLine2,
    kBoughtSuffix,
    kSoldOut,
    kBudgetPrefix,
    kPointsLine,
    kDialogBuy,
    kDialogCancel,
    kCurrencySuffix,
    kNotEnough,
    kUpgradeTextCount
};

constexpr int32_t kPackItem = 7;
// Cost of each pack step on its own; PackPrice adds up the steps still to be bought.
constexpr int32_t kTierCost[3] = {100, 200, 300};
constexpr float kPackY[3] = {235.0f, 315.0f, 395.0f};
// Cell centres as multiples of upgradeCellStep from the column's x. The first gap is 1.5 steps and
// the others are 2.
constexpr float kCellSteps[5] = {-4.5f, -3.0f, -1.0f, 1.0f, 3.0f};

// The widget in a slot of layer 2, or null for a slot without one.
Widget* InSlot(GameCore& game, int32_t slot)
{
    WidgetLayer& layer = *game.widgetLayers->At(2);
    // Slots can be -1 for a row that was never given a widget, so both ends are checked before
    // indexing.
    if (slot < 0 || slot >= (int32_t)layer.widgets->GetLength())
        return nullptr;
    return layer.widgets->At(slot).Get();
}
} // namespace

// Price of reaching pack row from the packs already bought. With none bought, row 2 costs 100 +
// 200 + 300 = 600; with one bought it costs 500. A row already bought gives 0, because the loop
// does not run.
int32_t GameCore::PackPrice(int32_t row)
{
    int32_t price = 0;
    for (int32_t t = pointPacksBought; t <= row && t < 3; t++)
        price += kTierCost[t];
    return price;
}

// Decides both whether the auto button is enabled and whether leaving asks about unspent points.
// It needs at least 6 points and a level sum below 110, so 5 points left over do not hold the
// player back.
bool GameCore::CanAutoSpend()
{
    Ref<PlayerShip> ship = ships->ships->At(0);
    return ship->upgradePoints >= 6 && ship->UpgradeLevelSum() < 110;
}

// Adds a widget to layer 2 and ties it to a focus row. Returns null when no widget was made, so
// callers test the result before changing it.
Widget* GameCore::OpenRow(int32_t row, int32_t order, int32_t kind, Ref<zeptoc::String> text, float x,
                          float y, Rect area)
{
    const int32_t slot = widgetLayers->At(2)->AddWidgetText(order, kind, text, x, y);
    // A row without a widget keeps an empty area, so it takes no focus.
    rowWidgets->At(row) = slot;
    rowRects->At(row) = slot >= 0 ? area : Rect(0.0f, 0.0f, 0.0f, 0.0f);
    return InSlot(*this, slot);
}

// Must run after anything that changes points or levels, since both buttons depend on
// CanAutoSpend. It expects rows 0 and 1 to hold the auto and exit buttons.
void GameCore::RefreshUpgradeButtons()
{
    const bool canAuto = CanAutoSpend();
    if (Widget* exit = InSlot(*this, rowWidgets->At(1)))
        exit->option = canAuto;
    if (Widget* autoButton = InSlot(*this, rowWidgets->At(0)))
        autoButton->enabled = canAuto;
}

// Lays out the grid and its three buttons, then moves to the choosing step. It does not close the
// layer, so the steps that return here close it first.
void GameCore::BuildUpgradeGrid()
{
    WidgetLayer& layer = *widgetLayers->At(2);
    upgradePanelWidget = layer.AddWidget(7500, WidgetKind::UpgradePanel, screenCentre.x, screenCentre.y);
    upgradeCursor = 0;
    upgradeCursorLevel = -1;
    for (int32_t u = 0; u < 10; u++)
    {
        const float x0 = u < 5 ? upgradeColumnLeft : upgradeColumnRight;
        const float y = upgradeRowTop + upgradeRowStep * (float)(u % 5);
        // The cells have no widgets of their own here, only areas numbered upgrade * 5 + level.
        // Upgrade 7 at level 2 is cell 37: right column, third row, one upgradeCellStep left of
        // the column's x. ChooseInUpgradeGrid undoes this numbering.
        for (int32_t level = 0; level < 5; level++)
            upgradeCellRects->At(u * 5 + level) = RowRectSmall(x0 + upgradeCellStep * kCellSteps[level], y);
    }
    OpenRow(0, 8000, WidgetKind::SmallButton, upgradeScreenTexts->At(kAutoLabel), 390.0f, 670.0f,
            RowRectWide(390.0f, 670.0f));
    OpenRow(1, 8000, WidgetKind::SmallButton, upgradeScreenTexts->At(kExitLabel), 890.0f, 670.0f,
            RowRectWide(890.0f, 670.0f));
    // Buy stays enabled until all three packs and the pack item are owned.
    if (Widget* buy = OpenRow(2, 8000, WidgetKind::SmallButton, upgradeScreenTexts->At(kBuyLabel), 640.0f,
                              40.0f, RowRectWide(640.0f, 40.0f)))
        buy->enabled = !(pointPacksBought > 2 && unlockStore->IsOwned(kPackItem));
    RefreshUpgradeButtons();
    overlayStep = 1;
}

// Handles the pointer over the grid. Cells respond for as long as the pointer is down or released
// over them, while the buttons also need RowActivated.
void GameCore::ChooseInUpgradeGrid()
{
    // Input waits until the screen has been open for over a second. overlayTime is reset on
    // closing but not when the grid is rebuilt, so coming back from the pack menu adds no new
    // wait.
    if (overlayTime <= 1.0f)
        return;
    // One number covers everything that can be hit: 0 to 49 are cells, 50 to 52 are the buttons of
    // rows 0 to 2, and -1 is nothing.
    int32_t target = -1;
    for (int32_t i = 0; i < 50; i++)
        if (upgradeCellRects->At(i).Contains(Vector2(pointerX, pointerY)))
            target = i;
    // Buttons are tried only when no cell was hit, and a disabled button is passed over.
    if (target < 0)
        for (int32_t row = 0; row < 3; row++)
        {
            Widget* button = InSlot(*this, rowWidgets->At(row));
            if (button != nullptr && button->enabled &&
                rowRects->At(row).Contains(Vector2(pointerX, pointerY)))
                target = 50 + row;
        }
    if (target < 0 || !(pointer.pointerDown || pointer.released))
    {
        upgradeCursorLevel = -1;
        return;
    }
    Ref<PlayerShip> ship = ships->ships->At(0);
    if (target < 50)
    {
        // Cell 37 gives upgrade 7 and level index 2.
        upgradeCursor = target / 5;
        upgradeCursorLevel = target % 5;
        // This branch runs every frame while the pointer is held, so the level before and after is
        // compared to play the sound only on a real change.
        const int32_t before = ship->upgradeLevels->At(upgradeCursor);
        SetUpgradeLevel(upgradeCursor, upgradeCursorLevel);
        if (ship->upgradeLevels->At(upgradeCursor) != before)
            audio->PlayEffect(34);
        RefreshUpgradeButtons();
        return;
    }
    upgradeCursorLevel = -1;
    if (!RowActivated(-1, true))
        return;
    WidgetLayer& layer = *widgetLayers->At(2);
    Widget* button = InSlot(*this, rowWidgets->At(target - 50));
    Widget* panel = InSlot(*this, upgradePanelWidget);
    if (target == 50)
    {
        audio->PlayEffect(35);
        if (panel != nullptr)
            panel->anim2 = 1.0f;
        AutoSpendPoints(ship);
    }
    else if (target == 51)
    {
        if (button != nullptr)
            button->highlighted = true;
        // Leaving with points that could still be spent opens a question in step 3 instead of
        // closing. The layer is cleared first, and rows 0 and 1 are taken over by the question's
        // two buttons.
        if (CanAutoSpend())
        {
            overlayStep = 3;
            layer.CloseAll();
            layer.AddWidgetText(7500, WidgetKind::TextButton, upgradeScreenTexts->At(kUnspentQuestion),
                                640.0f, 240.0f);
            OpenRow(0, 7500, WidgetKind::Button, upgradeScreenTexts->At(kAutoLabel), 640.0f, 360.0f,
                    RowRectWide(640.0f, 360.0f));
            OpenRow(1, 7500, WidgetKind::Button, upgradeScreenTexts->At(kUpgradeBackRow), 640.0f, 480.0f,
                    RowRectWide(640.0f, 480.0f));
            focusedRow2 = -1;
            audio->PlayEffect(35);
        }
        else
        {
            audio->PlayEffect(35);
            if (panel != nullptr)
                panel->anim2 = 1.0f;
            overlayStep = 2;
        }
    }
    else
    {
        if (button != nullptr)
            button->highlighted = true;
        // The grid is not closed here; BuildPackMenu clears the layer when step 4 runs.
        overlayStep = 4;
        audio->PlayEffect(35);
    }
    RefreshUpgradeButtons();
}

// Builds the menu's rows: 0 to 2 are the packs, 3 is the unlock item and 4 is Back. Step 5 then
// takes the choice.
void GameCore::BuildPackMenu()
{
    WidgetLayer& layer = *widgetLayers->At(2);
    layer.CloseAll();
    const float labelX = upgradeColumnLeft;
    const float priceX = upgradeColumnLeft + packPriceOffset;
    // Entry 6 lies outside the six rows that take focus; it only keeps the title's slot so that
    // RefreshPackMenu can change its third text.
    rowWidgets->At(6) =
        layer.AddWidgetTexts3(7500, WidgetKind::TitlePanel, upgradeScreenTexts->At(kPackTitle1),
                              upgradeScreenTexts->At(kPackTitle2), NewText(""), 640.0f, 60.0f);
    packTitleWidget =
        layer.AddWidgetTexts2(7500, WidgetKind::TextButton, upgradeScreenTexts->At(kPointsLine),
                              Join({upgradeScreenTexts->At(kPointsBefore).Get(), Decimal(15).Get(),
                                    upgradeScreenTexts->At(kPointsAfter).Get()}),
                              640.0f, 150.0f);
    for (int32_t t = 0; t < 3; t++)
    {
        // The packs are labelled with 5, 10 and 15 points. These are running totals, as are the
        // prices beside them.
        const Ref<zeptoc::String> label =
            Join({upgradeScreenTexts->At(kPackPrefix).Get(), Decimal(5 * (t + 1)).Get(),
                  upgradeScreenTexts->At(kPackSuffix).Get()});
        packLabelWidget->At(t) = layer.AddWidgetText(7000, WidgetKind::TextButton, label, labelX, kPackY[t]);
        if (Widget* shown = InSlot(*this, packLabelWidget->At(t)))
            shown->option = true;
        if (Widget* price = OpenRow(t, 7500, WidgetKind::SmallButton, FormatNumber(PackPrice(t)), priceX,
                                    kPackY[t], RowRect(priceX, kPackY[t])))
            price->value = 1;
    }
    layer.AddWidgetText(7500, WidgetKind::TextButton, upgradeScreenTexts->At(kUnlockHeading), 640.0f, 475.0f);
    if (Widget* item = OpenRow(3, 7000, WidgetKind::StoreItem, unlockStore->names->At(kPackItem), 640.0f,
                               535.0f, RowRect(640.0f, 535.0f)))
    {
        item->text2 = FormatNumber(unlockStore->prices->At(kPackItem));
        item->enabled = !unlockStore->IsOwned(kPackItem);
    }
    OpenRow(4, 7000, WidgetKind::Button, upgradeScreenTexts->At(kUpgradeBackRow), 640.0f, 655.0f,
            RowRectWide(640.0f, 655.0f));
    // The menu focuses over six rows but opens five: row 5 must not keep another screen's widget.
    rowWidgets->At(5) = -1;
    rowRects->At(5) = Rect(0.0f, 0.0f, 0.0f, 0.0f);
    // No real state gives -1, so the first RefreshPackMenu after a build always fills in the
    // texts. focusedRow2 is cleared so that no row chosen on the previous screen carries over.
    packMenuShown = -1;
    focusedRow2 = -1;
    overlayStep = 5;
}

// Brings labels, prices and buttons in line with what has been bought.
void GameCore::RefreshPackMenu()
{
    // The texts change only with a purchase, so they are made again only then.
    const int32_t shown = pointPacksBought * 2 + (unlockStore->IsOwned(kPackItem) ? 1 : 0);
    if (shown == packMenuShown)
        return;
    packMenuShown = shown;
    const int32_t bought = pointPacksBought;
    for (int32_t t = 0; t < 3; t++)
    {
        if (Widget* label = InSlot(*this, packLabelWidget->At(t)))
            label->enabled = t >= bought;
        if (Widget* price = InSlot(*this, rowWidgets->At(t)))
        {
            price->enabled = t >= bought;
            // Packs are bought in order, so each row below the number bought is sold out. The
            // other prices shrink as packs are bought, because PackPrice starts from that number.
            price->text1 = t >= bought ? FormatNumber(PackPrice(t)) : upgradeScreenTexts->At(kSoldOut);
        }
    }
    if (Widget* points = InSlot(*this, packTitleWidget))
        points->text2 =
            zeptoc::Concat(Decimal(bought * 5).Get(), upgradeScreenTexts->At(kBoughtSuffix).Get());
    if (Widget* item = InSlot(*this, rowWidgets->At(3)))
        item->enabled = !unlockStore->IsOwned(kPackItem);
    if (Widget* title = InSlot(*this, rowWidgets->At(6)))
        title->text3 =
            zeptoc::Concat(upgradeScreenTexts->At(kBudgetPrefix).Get(), Decimal(ZoneReward(wave)).Get());
}

// Opens a dialog for a pack or the unlock item, or goes back to the grid. Each of these returns
// before RefreshPackMenu, because by then the layer's widgets have been closed or replaced.
void GameCore::ChooseInPackMenu()
{
    currencyShowTime = 1.0f;
    UpdateSecondRowFocus(6, 2);
    if (RowActivated(4, true))
    {
        HighlightRow(6, 2, focusedRow2);
        const int32_t row = focusedRow2;
        if (row >= 0 && row <= 2)
        {
            OpenPurchaseDialog(PackPrice(row), upgradeScreenTexts->At(kConfirm5 + row),
                               upgradeScreenTexts->At(kConfirmLine2));
            audio->PlayEffect(35);
            return;
        }
        if (row == 3)
        {
            OpenPurchaseDialog(unlockStore->prices->At(kPackItem), unlockStore->names->At(kPackItem),
                               unlockStore->descriptions->At(kPackItem));
            audio->PlayEffect(35);
            return;
        }
        if (row == 4)
        {
            audio->PlayEffect(35);
            // Step 0 builds the grid again, so the menu has to be cleared from the layer now.
            overlayStep = 0;
            widgetLayers->At(2)->CloseAll();
            return;
        }
    }
    RefreshPackMenu();
}

// Carries out or cancels the purchase in dialogChoice. Step 6 is entered only from
// OpenPurchaseDialog, after it found the currency sufficient, so the amount is not compared again
// here.
void GameCore::ConfirmPurchase()
{
    UpdateSecondRowFocus(2, 2);
    if (!RowActivated(1, true))
        return;
    HighlightRow(2, 2, focusedRow2);
    if (focusedRow2 == 1)
    {
        audio->PlayEffect(35);
        overlayStep = 4;
        widgetLayers->At(2)->CloseAll();
        return;
    }
    if (focusedRow2 != 0)
        return;
    audio->PlayEffect(23);
    // The row the purchase dialog was opened for.
    const int32_t row = dialogChoice;
    // Rows 0 to 2 are packs, and one already bought is refused. Choosing row 2 with one pack
    // bought grants (2 + 1 - 1) * 5 = 10 points for 200 + 300 = 500.
    if (row >= 0 && row <= 2 && row >= pointPacksBought)
    {
        ships->ships->At(0)->upgradePoints += (row + 1 - pointPacksBought) * 5;
        // The points and the price must be worked out before pointPacksBought is raised;
        // afterwards PackPrice(row) would return 0.
        currency -= PackPrice(row);
        pointPacksBought = row + 1;
    }
    else if (row == 3 && !unlockStore->IsOwned(kPackItem))
    {
        // The same charge, mark and effect as UnlockStore::Buy, done here step by step. Marking
        // the item owned is what stops its points from being granted again.
        currency -= unlockStore->prices->At(kPackItem);
        unlockStore->owned->At(kPackItem) = true;
        unlockStore->ApplyItem(kPackItem);
    }
    // Buying and cancelling both return to step 4, which rebuilds the menu with the new prices and
    // ownership.
    overlayStep = 4;
    widgetLayers->At(2)->CloseAll();
}

// Runs one step per frame. Steps 0 and 1 build and serve the grid, 2 closes the screen and 3 asks
// about unspent points. Steps 4 and 5 build and serve the pack menu, while 6 and 7 are the
// purchase and refusal dialogs.
void GameCore::UpdateUpgradeScreen()
{
    overlayTime += deltaTime;
    WidgetLayer& layer = *widgetLayers->At(2);
    switch (overlayStep)
    {
    case 0:
        BuildUpgradeGrid();
        break;
    case 1:
        ChooseInUpgradeGrid();
        break;
    case 2:
        // Closes the panel and the small buttons by kind, which covers all that BuildUpgradeGrid
        // adds.
        layer.CloseWidgetsOfKind(WidgetKind::UpgradePanel);
        layer.CloseWidgetsOfKind(WidgetKind::SmallButton);
        upgradeScreenOpen = false;
        // Step and time go back to zero so that the next opening builds the grid and waits its
        // second again. RefreshStats comes last, once the player can no longer change levels here.
        overlayStep = 0;
        overlayTime = 0.0f;
        playHalted = false;
        ships->RefreshStats();
        break;
    case 3:
    {
        UpdateSecondRowFocus(2, 2);
        if (!RowActivated(1, true))
            break;
        HighlightRow(2, 2, focusedRow2);
        int32_t next;
        // Row 1 returns to the grid. Row 0 spends the points first and then goes to the closing
        // step; with neither focused the question stays open.
        if (focusedRow2 == 1)
            next = 0;
        else if (focusedRow2 == 0)
        {
            AutoSpendPoints(ships->ships->At(0));
            next = 2;
        }
        else
            break;
        audio->PlayEffect(35);
        overlayStep = next;
        layer.CloseAll();
        break;
    }
    case 4:
        BuildPackMenu();
        break;
    case 5:
        ChooseInPackMenu();
        break;
    case 6:
        ConfirmPurchase();
        break;
    case 7:
        UpdateSecondRowFocus(1, 2);
        if (RowActivated(0, true) && focusedRow2 == 0)
        {
            audio->PlayEffect(35);
            overlayStep = 4;
            layer.CloseAll();
        }
        break;
    default:
        break;
    }
    // The layers are updated after the step, so widgets it added or closed are handled in the same
    // frame.
    for (int32_t i = 0; i < 3; i++)
        widgetLayers->At(i)->Update();
}
// Replaces the pack menu with a dialog for one purchase. The caller must not have changed
// focusedRow2 since the choice, because that row is what gets remembered.
void GameCore::OpenPurchaseDialog(int32_t price, Ref<zeptoc::String> title, Ref<zeptoc::String> description)
{
    const float px = screenCentre.x, py = screenCentre.y - 240.0f;
    WidgetLayer& layer = *widgetLayers->At(2);
    const bool shortOfCurrency = currency < price;
    // Remembered only when the price can be paid, equality included. ConfirmPurchase reads it
    // later, when focusedRow2 stands for the dialog's own buttons.
    if (!shortOfCurrency)
        dialogChoice = focusedRow2;
    layer.CloseAll();
    const Ref<zeptoc::String> priceText =
        Join({FormatNumber(price).Get(), upgradeScreenTexts->At(kCurrencySuffix).Get()});
    layer.AddWidgetTexts3(8000, WidgetKind::TitlePanel, title, NewText(""), priceText, px, py);
    layer.AddWidgetText(7000, WidgetKind::TextButton, description, px, py + 120.0f);
    if (shortOfCurrency)
    {
        layer.AddWidgetText(7000, WidgetKind::TextButton, upgradeScreenTexts->At(kNotEnough), px,
                            py + 280.0f);
        rowWidgets->At(0) = layer.AddWidgetText(8000, WidgetKind::Button,
                                                upgradeScreenTexts->At(kUpgradeBackRow), px, py + 400.0f);
        rowRects->At(0) = RowRect(px, py + 400.0f);
        // Step 7 focuses a single row, matching the one Back button opened here.
        overlayStep = 7;
        return;
    }
    // Positions count from py, which is 240 above the centre: Buy lands on the centre's y and
    // Cancel 120 below it. Row 0 must stay Buy and row 1 Cancel, as ConfirmPurchase tells them
    // apart by number.
    rowWidgets->At(0) =
        layer.AddWidgetText(8000, WidgetKind::Button, upgradeScreenTexts->At(kDialogBuy), px, py + 240.0f);
    rowRects->At(0) = RowRect(px, py + 240.0f);
    rowWidgets->At(1) =
        layer.AddWidgetText(8000, WidgetKind::Button, upgradeScreenTexts->At(kDialogCancel), px, py + 360.0f);
    rowRects->At(1) = RowRect(px, py + 360.0f);
    overlayStep = 6;
}
} // namespace Game
