// The achievement list and the links screen of the main menu. Neither resets the step timer as it
// opens: the settle time counts from the reset the main menu made when it left.
#include "Game/Core/GameServices.h"
#include "Game/Core/WidgetGeometry.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/FrontEndScreens.h"
#include "Game/Flow/PromoList.h"

namespace Game
{
namespace
{
// The widget layer both screens fill and empty. CloseAll on this layer takes down every widget
// they added.
constexpr int32_t kLayer = 1;
// Rows answer only once stepTimer has passed this, so a press made as the screen opens works
// nothing.
constexpr float kSettleTime = 0.5f;
constexpr int32_t kTrack = 6;
constexpr int32_t kEntryRows = 4;
// The back row follows the four entries, so its index equals kEntryRows and focusedRow <
// kEntryRows tells an entry from the back button.
constexpr int32_t kLinksBackRow = 4;

Ref<zeptoc::String> Capitals(const Ref<zeptoc::String>& text)
{
    return zeptoc::ToUpperInvariant(text.Get());
}
} // namespace

// Runs once a frame as two steps: subState 0 adds the widgets and moves on to 1, which polls the
// rows. The timer advances in both, and the layers are updated at the end whichever step ran.
void GameCore::UpdateAchievementList()
{
    stepTimer += deltaTime;
    ReadFrontEndTexts();
    WidgetLayer& layer = *widgetLayers->At(kLayer);
    if (subState == 0)
    {
        layer.AddWidget(7000, WidgetKind::AchievementList, screenCentre.x, 315.0f);
        // Everything unlocked goes to the service again: reports made before sign-in were lost.
        ReportUnlockedAchievements();
        // On a full layer the add gives -1, which is stored as it is; the row's rectangle is set
        // either way. rowWidgets and rowRects must be filled at the same index, since focus and
        // highlight work by row number.
        rowWidgets->At(0) = layer.AddWidgetText(
            7500, WidgetKind::SmallButton, listScreenTexts->At(AchievementsBack), screenCentre.x, 660.0f);
        rowRects->At(0) = RowRect(screenCentre.x, 660.0f);
        rowWidgets->At(1) = layer.AddWidgetText(7500, WidgetKind::IconButton, GameServices::PlatformText(),
                                                WidgetGeometry::kServiceButtonX, 660.0f);
        rowRects->At(1) = RowRectHalfWidth(WidgetGeometry::kServiceButtonX, 660.0f);
        // No row has focus until UpdateRowFocus picks one. The focusedRow >= 0 test below keeps an
        // activation without focus from falling into the back branch.
        focusedRow = -1;
        subState = 1;
        PlayMusicForState(kTrack);
    }
    else if (subState == 1 && stepTimer > kSettleTime)
    {
        UpdateRowFocus(2, kLayer);
        if (RowActivated(0, false) && focusedRow >= 0)
        {
            HighlightRow(2, kLayer, focusedRow);
            audio->PlayEffect(35);
            // Row 1 opens the service's list and leaves subState at 1, so this screen stays up
            // behind it.
            if (focusedRow == 1)
                GameServices::ShowAchievements();
            else
            {
                // subState and stepTimer are shared by the front-end screens. Back at 0, the next
                // visit builds its widgets again instead of polling rows that were closed.
                layer.CloseAll();
                nextState = GameState::MainMenu;
                subState = 0;
                stepTimer = 0.0f;
            }
        }
    }
    UpdateWidgetLayers();
}

// Built in the same two steps as the achievement list, with four entries and a back row in place
// of its two rows.
void GameCore::UpdateLinksScreen()
{
    stepTimer += deltaTime;
    ReadFrontEndTexts();
    WidgetLayer& layer = *widgetLayers->At(kLayer);
    if (subState == 0)
    {
        layer.AddWidgetText(7500, WidgetKind::TitlePanel, listScreenTexts->At(LinksTitle), screenCentre.x,
                            60.0f);
        for (int32_t i = 0; i < kEntryRows; i++)
        {
            // Entries sit at 140, 270, 400 and 530, each with its caption 50 lower, so the last
            // caption at 580 stays above the back button at 660.
            const float y = 140.0f + 130.0f * (float)i;
            const int32_t slot = layer.AddWidgetText(7500, WidgetKind::SmallButton,
                                                     Capitals(PromoList::EntryTitle(i)), screenCentre.x, y);
            rowWidgets->At(i) = slot;
            rowRects->At(i) = RowRect(screenCentre.x, y);
            // WidgetAt gives null for the -1 of a full layer, so the new mark is then skipped.
            if (Widget* entry = layer.WidgetAt(slot))
                entry->value = PromoList::IsNew(i) ? 2 : 0;
            layer.AddWidgetText(7500, WidgetKind::TextButton, Capitals(PromoList::EntryCaption(i)),
                                screenCentre.x, y + 50.0f);
        }
        rowWidgets->At(kLinksBackRow) = layer.AddWidgetText(
            7500, WidgetKind::SmallButton, listScreenTexts->At(LinksBack), screenCentre.x, 660.0f);
        rowRects->At(kLinksBackRow) = RowRect(screenCentre.x, 660.0f);
        focusedRow = -1;
        subState = 1;
        PlayMusicForState(kTrack);
    }
    else if (subState == 1 && stepTimer > kSettleTime)
    {
        UpdateRowFocus(kEntryRows + 1, kLayer);
        if (RowActivated(kLinksBackRow, false) && focusedRow >= 0)
        {
            HighlightRow(kEntryRows + 1, kLayer, focusedRow);
            audio->PlayEffect(35);
            if (focusedRow < kEntryRows)
                PromoList::OpenEntryUrl(focusedRow);
            else
            {
                // Seen on leaving, so the marks of this visit stay up while the screen is open.
                PromoList::MarkAllSeen();
                layer.CloseAll();
                nextState = GameState::MainMenu;
                subState = 0;
                stepTimer = 0.0f;
            }
        }
    }
    UpdateWidgetLayers();
}
} // namespace Game
