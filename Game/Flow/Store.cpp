// The store: the ten unlock items for currency, in layer 2 so that it can lie over paused play. A
// purchase changes the core only; it reaches the save file with the next progress save.
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/FrontEndScreens.h"

namespace Game
{
namespace
{
constexpr int32_t kLayer = 2;
// The list has twelve row numbers: 0 to 9 are the items, so a row below kCount is also the index
// into the unlock store's arrays, 10 stays blank and 11 is Back.
constexpr int32_t kListRows = 12;
constexpr int32_t kBackRow = 11;
constexpr int32_t kEmptyRow = 10;
constexpr float kSettleTime = 0.5f;

// UpdateStore runs one step a frame, held in subState. BuildList leads to Choose, and both dialogs
// lead back to BuildList, so the item widgets are made afresh from the current ownership.
enum StoreStep : int32_t
{
    BuildList = 0,
    Choose = 1,
    PurchaseDialog = 2,
    Leave = 3,
    RefusalDialog = 4,
};

enum StoreText : int32_t
{
    Title = 0,
    Back,
    BuyLabel,
    CancelLabel,
    CurrencySuffix,
    TooDearNote,
    StoreTextCount
};
} // namespace

// UpdateStore calls this each frame, but each list is fetched only while its reference is still
// null. The entry count passed has to match the enum that indexes the list.
void GameCore::ReadFrontEndTexts()
{
    if (storeTexts.Get() == nullptr)
        storeTexts = GameData::TextList("storeTexts", StoreTextCount);
    if (listScreenTexts.Get() == nullptr)
        listScreenTexts = GameData::TextList("listScreenTexts", ListScreenTextCount);
}

void GameCore::OpenStoreList()
{
    WidgetLayer& layer = *widgetLayers->At(kLayer);
    UnlockStore& store = *unlockStore;
    layer.AddWidgetText(7500, WidgetKind::TitlePanel, storeTexts->At(Title), screenCentre.x, 60.0f);
    for (int32_t i = 0; i < UnlockStore::kCount; i++)
    {
        // Items fill two columns of five, top to bottom. Item 7 lies in the right column at x 920
        // and, as 7 % 5 is 2, at y 330.
        const float x = i < 5 ? 360.0f : 920.0f;
        const float y = 130.0f + 100.0f * (float)(i % 5);
        const int32_t slot = layer.AddWidgetTexts2(7000, WidgetKind::StoreItem, store.names->At(i),
                                                   FormatNumber(store.prices->At(i)), x, y);
        rowWidgets->At(i) = slot;
        rowRects->At(i) = RowRect(x, y);
        if (Widget* item = layer.WidgetAt(slot))
        {
            // An owned item is drawn disabled and flagged; UpdateStore tests ownership again
            // before it opens a dialog for a row.
            item->enabled = !store.owned->At(i);
            item->flag = store.owned->At(i);
        }
    }
    // The row arrays are shared with the dialogs and other screens, so the blank row is cleared
    // here; otherwise it could keep an old widget slot and area.
    rowWidgets->At(kEmptyRow) = -1;
    rowRects->At(kEmptyRow) = Rect(0.0f, 0.0f, 0.0f, 0.0f);
    rowWidgets->At(kBackRow) =
        layer.AddWidgetText(7000, WidgetKind::SmallButton, storeTexts->At(Back), screenCentre.x, 650.0f);
    rowRects->At(kBackRow) = RowRectWide(screenCentre.x, 650.0f);
}

// Replaces the list with a dialog that reuses row 0, and row 1 when the item can be paid for. An
// affordable item gets Buy in row 0 and Cancel in row 1; otherwise row 0 is Back and no second row
// is set, so the caller must pick the step that focuses the matching number of rows.
void GameCore::OpenStoreDialog(int32_t item, bool affordable)
{
    WidgetLayer& layer = *widgetLayers->At(kLayer);
    UnlockStore& store = *unlockStore;
    layer.CloseAll();
    Ref<zeptoc::String> price =
        zeptoc::Concat(FormatNumber(store.prices->At(item)).Get(), storeTexts->At(CurrencySuffix).Get());
    layer.AddWidgetTexts3(8000, WidgetKind::TitlePanel, store.names->At(item), Widget::emptyText, price,
                          screenCentre.x, 120.0f);
    layer.AddWidgetText(7000, WidgetKind::TextButton, store.descriptions->At(item), screenCentre.x, 240.0f);
    if (!affordable)
    {
        layer.AddWidgetText(7000, WidgetKind::TextButton, storeTexts->At(TooDearNote), screenCentre.x,
                            400.0f);
        rowWidgets->At(0) =
            layer.AddWidgetText(8000, WidgetKind::Button, storeTexts->At(Back), screenCentre.x, 520.0f);
        rowRects->At(0) = RowRect(screenCentre.x, 520.0f);
        return;
    }
    rowWidgets->At(0) =
        layer.AddWidgetText(8000, WidgetKind::Button, storeTexts->At(BuyLabel), screenCentre.x, 360.0f);
    rowRects->At(0) = RowRect(screenCentre.x, 360.0f);
    rowWidgets->At(1) =
        layer.AddWidgetText(8000, WidgetKind::Button, storeTexts->At(CancelLabel), screenCentre.x, 480.0f);
    rowRects->At(1) = RowRect(screenCentre.x, 480.0f);
}

void GameCore::UpdateStore()
{
    stepTimer += deltaTime;
    // Set again every frame, so the time cannot run down while the store is open.
    currencyShowTime = 1.5f;
    ReadFrontEndTexts();
    WidgetLayer& layer = *widgetLayers->At(kLayer);
    switch (subState)
    {
    case BuildList:
        OpenStoreList();
        focusedRow = -1;
        subState = Choose;
        stepTimer = 0.0f;
        break;
    case Choose:
    {
        // Input is ignored for the first half second after the list is built. Each change to
        // BuildList or Choose sets stepTimer back to zero, so the wait also applies after a
        // dialog.
        if (stepTimer <= kSettleTime)
            break;
        UpdateRowFocus(kListRows, kLayer);
        if (!RowActivated(kBackRow, false) || focusedRow < 0)
            break;
        const int32_t row = focusedRow;
        HighlightRow(kListRows, kLayer, row);
        audio->PlayEffect(35);
        if (row == kBackRow)
        {
            subState = Leave;
            stepTimer = 0.0f;
        }
        else if (row < UnlockStore::kCount && !unlockStore->owned->At(row))
        {
            // A price equal to the currency counts as affordable: 500 buys an item at 500. Only
            // then is the row remembered in dialogChoice, which the purchase step passes to Buy.
            const bool affordable = currency >= unlockStore->prices->At(row);
            if (affordable)
                dialogChoice = row;
            OpenStoreDialog(row, affordable);
            subState = affordable ? PurchaseDialog : RefusalDialog;
            stepTimer = 0.0f;
        }
        break;
    }
    case PurchaseDialog:
        UpdateRowFocus(2, kLayer);
        if (!RowActivated(1, false) || focusedRow < 0)
            break;
        HighlightRow(2, kLayer, focusedRow);
        if (focusedRow == 0)
        {
            audio->PlayEffect(23);
            // Buy checks the item and the price again: the dialog's item is only a remembered row.
            unlockStore->Buy(dialogChoice);
        }
        else
            audio->PlayEffect(35);
        // Buying and cancelling both go back through BuildList, which shows a bought item as
        // owned.
        subState = BuildList;
        stepTimer = 0.0f;
        layer.CloseAll();
        break;
    case Leave:
        layer.CloseAll();
        // Play resumes in the sub-state saved on entry, with overlayStep at 0, the step in which
        // the upgrade screen builds its grid. The main menu starts at sub-state 0, where it sets
        // its palette and heading again.
        if (enteredFromPlay)
        {
            nextState = GameState::Play;
            subState = savedSubState;
            overlayStep = 0;
        }
        else
        {
            nextState = GameState::MainMenu;
            subState = 0;
        }
        break;
    case RefusalDialog:
        UpdateRowFocus(1, kLayer);
        if (!RowActivated(0, false) || focusedRow < 0)
            break;
        HighlightRow(1, kLayer, focusedRow);
        if (focusedRow == 0)
        {
            audio->PlayEffect(35);
            subState = BuildList;
            stepTimer = 0.0f;
            layer.CloseAll();
        }
        break;
    default:
        break;
    }
    UpdateWidgetLayers();
}
} // namespace Game
