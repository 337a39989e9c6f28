// The title screen: play, extra stages, store, achievements, options, the links and music-player
// corner buttons, the emblem's hidden toggle and quitting by Escape; now and then the one-time
// prompt that asks a long-time player to visit the rating page.
#include <charconv>
#include <string>

#include "Game/Core/GameData.h"
#include "Game/Core/ManagedText.h"
#include "Game/Core/WidgetGeometry.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/MenuScreens.h"
#include "Game/Flow/PromoList.h"
#include "Game/Play/Ship.h"
#include "ManagedAPI/Application/ApplicationClasses.h"

namespace Game
{
namespace
{
// Rows 0 to 8 take part in focus and highlighting, row 6 included although it has no widget.
constexpr int32_t kMenuRows = 9;
constexpr int32_t kQuitRow = 6;
constexpr int32_t kPromptRows = 2;
// playPromptDelay also records which asking is due. Both delays are matched by equality, so the
// stored value should be one of these two.
constexpr int32_t kFirstPromptDelay = 1800;
constexpr int32_t kSecondPromptDelay = 5400;
constexpr int32_t kUnlocksForToggle = 7;
constexpr int32_t kMusicPlayerItem = 2;

// The shortest text that reads back as the same float, as the platform prints one.
std::string FloatText(float value)
{
    char buffer[32];
    // to_chars writes no terminating zero, so the string is built from the range it filled. The
    // shortest form of a float fits easily in 32 characters, which is why the result's error code
    // is not read.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The menu's own palette, set on the first visit so the title has its colours before any zone.
void ShowMenuPalette(GameCore& game)
{
    // Seven colours of three values each: colour 2, for example, takes values 6, 7 and 8. Alpha is
    // not in the table and is set to 1.
    constexpr int32_t kPaletteValues = 21;
    float palette[kPaletteValues];
    GameData::ReadFloats("palette", palette, kPaletteValues);
    Color* const colours[7] = {&game.paletteColour0, &game.paletteColour1, &game.paletteColour2,
                               &game.paletteColour3, &game.paletteColour4, &game.paletteColour5,
                               &game.paletteColour6};
    for (int32_t i = 0; i < 7; i++)
        *colours[i] = Color(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 1.0f);
    // UpdateMainMenu calls this only while framesHidden is set, so clearing it keeps later visits
    // from loading the palette again.
    game.framesHidden = false;
}

// Keeps the widget's slot and the row's rectangle under the same row number, which is how a chosen
// row finds its widget again. The slot is -1 when the layer was full; the rectangle is stored
// regardless.
void OpenRow(GameCore& game, int32_t row, int32_t kind, int32_t text, float x, float y, Rect rect)
{
    game.rowWidgets->At(row) = game.widgetLayers->At(1)->AddWidgetText(7500, kind, game.MenuText(text), x, y);
    game.rowRects->At(row) = rect;
}

void LogMenuVisit(GameCore& game)
{
    // The list is loaded on the first visit and kept: entry 0 starts the line and entry 1
    // separates the values. A play time of 12.5 and a delay of 1800 with the prompt still open
    // give 12.5, 1800 and False.
    if (game.menuLogTexts.Get() == nullptr)
        game.menuLogTexts = GameData::TextList("menuLogTexts", 2);
    const std::string separator = Utf8(game.menuLogTexts->At(1));
    const std::string line = Utf8(game.menuLogTexts->At(0)) + FloatText(game.playTime) + separator +
                             std::to_string(game.playPromptDelay) + separator +
                             (game.playPromptDone ? "True" : "False");
    VexelEngine::Debug::LogObject(Ref<zeptoc::Object>(NewText(line.c_str())));
}

// Fills rows 0 and 1 only, the two that kPromptRows lets take focus. The question's slot is not
// kept because nothing chooses or changes it later.
void OpenPrompt(GameCore& game)
{
    game.widgetLayers->At(1)->AddWidgetText(7500, WidgetKind::TextButton, game.MenuText(kPromptQuestion),
                                            640.0f, 310.0f);
    OpenRow(game, 0, WidgetKind::Button, kPromptAccept, 640.0f, 410.0f, game.RowRectWide(640.0f, 410.0f));
    // The first asking can be put off; after that the same row declines for good. ChoosePromptRow
    // tells the two cases apart by the same delay.
    OpenRow(game, 1, WidgetKind::Button,
            game.playPromptDelay == kFirstPromptDelay ? kPromptPutOff : kPromptDecline, 640.0f, 510.0f,
            game.RowRect(640.0f, 510.0f));
}

void OpenMenuRows(GameCore& game)
{
    // Row numbers match the cases of ChooseMenuRow, not the order on screen: the extra stages are
    // row 4 yet stand second, at 390. Renumber both places together.
    OpenRow(game, 0, WidgetKind::Button, kMenuPlay, 640.0f, 290.0f, game.RowRectWide(640.0f, 290.0f));
    OpenRow(game, 4, WidgetKind::Button, kMenuExtraStages, 640.0f, 390.0f, game.RowRect(640.0f, 390.0f));
    OpenRow(game, 1, WidgetKind::SmallButton, kMenuStore, 640.0f, 490.0f, game.RowRect(640.0f, 490.0f));
    OpenRow(game, 2, WidgetKind::SmallButton, kMenuAchievements, 640.0f, 570.0f,
            game.RowRect(640.0f, 570.0f));
    OpenRow(game, 3, WidgetKind::SmallButton, kMenuOptions, 640.0f, 650.0f, game.RowRect(640.0f, 650.0f));
    game.rowWidgets->At(5) =
        game.widgetLayers->At(1)->AddWidget(7500, WidgetKind::TitleEmblem, 1090.0f, 660.0f);
    game.rowRects->At(5) = game.CheckpointEntryRect(1090.0f, 660.0f);
    if (Widget* emblem = RowWidgetOf(game, 1, 5))
        emblem->value = 1;
    // Quitting has no widget: only Escape reaches it.
    game.rowWidgets->At(kQuitRow) = -1;
    // The rectangle lies far below the lowest visible row, at 660, so the pointer does not land on
    // it.
    game.rowRects->At(kQuitRow) = game.CheckpointEntryRect(640.0f, 2360.0f);
    OpenRow(game, 7, WidgetKind::SmallButton, kMenuLinks, 280.0f, 80.0f, game.RowRect(280.0f, 80.0f));
    if (Widget* links = RowWidgetOf(game, 1, 7))
        links->value = PromoList::AnyNew(4) ? 2 : 0;
    OpenRow(game, 8, WidgetKind::SmallButton, kMenuMusicPlayer, 980.0f, 80.0f, game.RowRect(980.0f, 80.0f));
    if (Widget* player = RowWidgetOf(game, 1, 8))
        player->enabled = game.unlockStore->IsOwned(kMusicPlayerItem);
}

// Asks for the next state and resets the sub-state and timer, because a screen builds its widgets
// in sub-state 0. Closing the layer here keeps this menu's rows from staying open under the next
// screen.
void Leave(GameCore& game, int32_t next)
{
    game.nextState = next;
    game.subState = 0;
    game.stepTimer = 0.0f;
    game.widgetLayers->At(1)->CloseAll();
}

void ChooseMenuRow(GameCore& game, int32_t row)
{
    switch (row)
    {
    case 0:
        game.extraMode = false;
        Leave(game, GameState::ZoneSelect);
        break;
    case 1:
        game.enteredFromPlay = false;
        Leave(game, GameState::Store);
        break;
    case 2:
        Leave(game, GameState::AchievementList);
        break;
    case 3:
        game.enteredFromPlay = false;
        Leave(game, GameState::OptionsMenu);
        break;
    case 4:
        Leave(game, GameState::ExtraStageSelect);
        break;
    case 5:
        // With fewer than seven achievements the emblem does nothing more. Otherwise each flag is
        // inverted on its own and the menu stays open, so choosing the emblem again turns them
        // back.
        if (game.achievements->CountUnlocked() >= kUnlocksForToggle)
        {
            game.rainbowOn = !game.rainbowOn;
            game.rainbowMode = !game.rainbowMode;
            game.rainbowShots = !game.rainbowShots;
            game.audio->PlayEffect(kEffectToggle);
        }
        break;
    case kQuitRow:
        // Sub-state 2 uses stepTimer as the clock of the fade, so it must start from zero.
        game.subState = 2;
        game.stepTimer = 0.0f;
        game.widgetLayers->At(1)->CloseAll();
        break;
    case 7:
        Leave(game, GameState::LinksScreen);
        break;
    case 8:
        Leave(game, GameState::MusicPlayer);
        break;
    default:
        break;
    }
}

void ChoosePromptRow(GameCore& game, int32_t row)
{
    if (row == 1)
    {
        // At a delay of 1800 this row moves the next asking to a play time above 5400; at 5400 it
        // ends the asking for good.
        if (game.playPromptDelay == kSecondPromptDelay)
            game.playPromptDone = true;
        else
            game.playPromptDelay = kSecondPromptDelay;
    }
    else if (row == 0)
    {
        game.playPromptDone = true;
        PromoList::OpenPromptPage();
    }
    else
        return;
    // Saved after either answer has changed the prompt's fields. Any other row has already
    // returned, leaving the prompt open.
    game.SaveProgress();
    game.widgetLayers->At(1)->CloseAll();
    game.focusedRow = -1;
    // The next update runs the opening step again, which tests the prompt's condition afresh and
    // builds the menu when it no longer holds.
    game.subState = 0;
    game.stepTimer = 0.0f;
}
} // namespace

Ref<zeptoc::String> GameCore::MenuText(int32_t index)
{
    // The list is loaded at the first request and then shared by the screens that use these texts.
    // kMenuTextCount is both the size asked for and the bound below, so the enum and the table
    // must stay in step.
    if (menuTexts.Get() == nullptr)
        menuTexts = GameData::TextList("menuScreenTexts", kMenuTextCount);
    if (index < 0 || index >= kMenuTextCount)
        return textFallback;
    return menuTexts->At(index);
}

// Sub-state 0 opens the screen, 1 runs the menu, 2 fades out and quits, and 3 runs the prompt. The
// widget layers are updated at the end in every sub-state.
void GameCore::UpdateMainMenu()
{
    stepTimer += deltaTime;
    switch (subState)
    {
    case 0:
    {
        if (framesHidden)
            ShowMenuPalette(*this);
        WidgetLayer& layer = *widgetLayers->At(1);
        // The opening step can run again after the prompt, so a heading is added only when none is
        // open.
        if (!layer.HasOpenWidgetOfKind(WidgetKind::MenuHeading))
            if (Widget* logo = SlotWidget(
                    *this, 1,
                    layer.AddWidget(8000, WidgetKind::MenuHeading, 640.0f, WidgetGeometry::kMenuHeadingY)))
                logo->flag = true;
        LogMenuVisit(*this);
        // The comparison is strict: at a delay of 1800 a play time of exactly 1800 still opens the
        // menu.
        if (!playPromptDone && playTime > (float)playPromptDelay)
        {
            subState = 3;
            OpenPrompt(*this);
        }
        else
        {
            subState = 1;
            OpenMenuRows(*this);
            ships->count = 1;
            PromoList::MenuVisit(2);
        }
        // No row is focused at first, and the tests below need a row of 0 or more before anything
        // can be chosen.
        focusedRow = -1;
        PlayMusicForState(6);
        stepTimer = 0.0f;
        break;
    }
    case 1:
        // Input is ignored for the first half second after opening.
        if (stepTimer > kMenuSettleTime)
        {
            UpdateRowFocus(kMenuRows, 1);
            // Focus is refreshed before this test, so the row acted on is this frame's. The row
            // passed in is the one Escape stands for.
            if (RowActivated(kQuitRow, false) && focusedRow >= 0)
            {
                audio->PlayEffect(kEffectChoose);
                // Highlighting comes before the choice because most choices close the layer's
                // widgets.
                HighlightRow(kMenuRows, 1, focusedRow);
                ChooseMenuRow(*this, focusedRow);
            }
        }
        break;
    case 2:
        // The music fades out over a second before the application ends; the host saves on quit.
        audio->SetMusicMuffle(false, stepTimer);
        // The volume falls in a straight line: after 0.25 seconds it is 0.75.
        audio->SetMusicVolume(1.0f - stepTimer);
        if (stepTimer > 1.0f)
            VexelEngine::Application::Quit();
        break;
    case 3:
        if (stepTimer > kMenuSettleTime)
        {
            UpdateRowFocus(kPromptRows, 1);
            // Escape stands for row 1 here, so it puts off or declines and never opens the rating
            // page.
            if (RowActivated(1, false) && focusedRow >= 0)
            {
                audio->PlayEffect(kEffectChoose);
                HighlightRow(kPromptRows, 1, focusedRow);
                ChoosePromptRow(*this, focusedRow);
            }
        }
        break;
    default:
        break;
    }
    UpdateWidgetLayers();
}
} // namespace Game
