// The three settings screens on layer 2: the options, the effects level and the control setup.
// Choosing an option row steps its value; the value column is written again every frame from the
// settings, so a change made anywhere shows at once.
#include "Game/Core/ManagedText.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/MenuScreens.h"
#include "Game/Play/Enemies.h"

namespace Game
{
namespace
{
constexpr int32_t kSettingsLayer = 2;
constexpr int32_t kSettingsOrder = 7500;
constexpr int32_t kOptionRows = 8;
// Row numbers are identities, not screen order: the done button is row 6 although the effects
// button, row 7, follows it.
constexpr int32_t kOptionsBackRow = 6;
constexpr int32_t kEffectsBackRow = 1;
constexpr int32_t kSetupBackRow = 4;
constexpr float kValueX = 940.0f;

WidgetLayer& Layer(GameCore& game)
{
    return *game.widgetLayers->At(kSettingsLayer);
}

void OpenTitle(GameCore& game, Ref<zeptoc::String> text)
{
    Layer(game).AddWidgetText(kSettingsOrder, WidgetKind::TitlePanel, text, 640.0f, 60.0f);
}

void OpenOption(GameCore& game, int32_t row, int32_t label, float y)
{
    // The slot returned by the layer is kept per row, so SetValue can find the widget later. The
    // row's area is built around the value column at 940, not around the row's centre at 640.
    game.rowWidgets->At(row) = Layer(game).AddWidgetTexts2(
        kSettingsOrder, WidgetKind::OptionRow, game.MenuText(label), game.textFallback, 640.0f, y);
    game.rowRects->At(row) = game.RowRect(kValueX, y);
}

void SetValue(GameCore& game, int32_t row, Ref<zeptoc::String> text)
{
    // A row without a widget is skipped, so callers need not check which rows the current screen
    // opened.
    if (Widget* widget = RowWidgetOf(game, kSettingsLayer, row))
        widget->text2 = text;
}

Ref<zeptoc::String> OnOff(GameCore& game, bool on)
{
    return game.MenuText(on ? kValueOn : kValueOff);
}

// Level texts low, medium, high for 0, 1, 2; anything else shows the fallback.
Ref<zeptoc::String> LevelText(GameCore& game, int32_t level)
{
    // Adding the level to kLevelLow relies on the low, medium and high text ids being consecutive.
    return level >= 0 && level <= 2 ? game.MenuText(kLevelLow + level) : game.textFallback;
}

Ref<zeptoc::String> ZoomText(GameCore& game, int32_t zoom)
{
    // Zoom has two strengths besides off, so 2 maps to the high text and medium is not used. That
    // is why LevelText cannot serve here.
    if (zoom == 0)
        return game.MenuText(kValueOff);
    return zoom == 1 ? game.MenuText(kLevelLow) : zoom == 2 ? game.MenuText(kLevelHigh) : game.textFallback;
}

void LeaveSettings(GameCore& game, int32_t next)
{
    // The row widgets go before the state changes. subState 0 makes the next settings screen build
    // itself on its first update.
    Layer(game).CloseAll();
    game.nextState = next;
    game.subState = 0;
    game.stepTimer = 0.0f;
}

// A running step's row choice, or -1: the pattern's focus, activation and highlight on layer 2.
int32_t ChosenRow(GameCore& game, int32_t count, int32_t backRow)
{
    // Input waits until the screen is built and its timer has passed the settle time. FinishBuild
    // restarts that timer, so the wait counts from the build and not from entry.
    if (game.subState != 1 || game.stepTimer <= kMenuSettleTime)
        return -1;
    game.UpdateRowFocus(count, kSettingsLayer);
    // An activation can arrive with nothing focused, and the callers need a real row number, so a
    // negative focus also counts as no choice.
    if (!game.RowActivated(backRow, false) || game.focusedRow < 0)
        return -1;
    game.HighlightRow(count, kSettingsLayer, game.focusedRow);
    return game.focusedRow;
}

void FinishBuild(GameCore& game)
{
    // No row starts focused, so the focus left by the previous screen cannot select a row here.
    game.focusedRow = -1;
    game.subState = 1;
    game.stepTimer = 0.0f;
}

void ChooseOption(GameCore& game, int32_t row)
{
    // On frames without a choice the row is -1 and falls through to the default, which does
    // nothing.
    switch (row)
    {
    case 0:
    {
        // Steps 0, 1, 2 and back to 0. The targets scale with the step: zoom 2 gives 1.5 and 1.0,
        // and zoom 0 gives 0 for both.
        game.cameraZoom = (game.cameraZoom + 1) % 3;
        const float z = (float)game.cameraZoom;
        CameraRig::SetZoomTarget(z * 0.75f, z * 0.5f);
        game.audio->PlayEffect(kEffectValue);
        break;
    }
    case 1:
        game.autoUpgrade = !game.autoUpgrade;
        game.audio->PlayEffect(kEffectValue);
        break;
    case 2:
        // The volume is taken from the flag before it flips: sound that was on goes to 0, sound
        // that was off goes to 1. The effect played afterwards therefore uses the new volume.
        game.audio->effectsVolume = game.soundOn ? 0.0f : 1.0f;
        game.soundOn = !game.soundOn;
        game.audio->PlayEffect(kEffectValue);
        break;
    case 3:
        game.musicOn = !game.musicOn;
        // The audio side gets the new setting before PlayMusic is called, so that call already
        // works with it.
        game.audio->musicEnabled = game.musicOn;
        game.audio->PlayMusic(game.hardMode);
        game.audio->PlayEffect(kEffectValue);
        break;
    case 4:
        // A scheme outside the three is left alone, silently.
        if (game.controlScheme >= 0 && game.controlScheme <= 2)
        {
            // Scheme 2 wraps to 0. The range check above keeps an unknown scheme from being turned
            // into a valid one.
            game.SetControlScheme((game.controlScheme + 1) % 3);
            game.audio->PlayEffect(kEffectValue);
        }
        break;
    case 5:
        game.audio->PlayEffect(kEffectChoose);
        LeaveSettings(game, GameState::ControlSetup);
        break;
    case 6:
        game.audio->PlayEffect(kEffectChoose);
        // Progress is saved on the way out of this screen; the effects and control setup screens
        // return here without saving.
        game.SaveProgress();
        Layer(game).CloseAll();
        if (game.enteredFromPlay)
        {
            game.nextState = GameState::Play;
            // Returns to the play step that the pause menu stored in savedSubState. overlayStep 0
            // makes the pause menu build its rows again, because its widgets were closed when the
            // options opened.
            game.subState = game.savedSubState;
            game.overlayStep = 0;
        }
        else
        {
            game.nextState = GameState::MainMenu;
            game.subState = 0;
        }
        break;
    case 7:
        game.audio->PlayEffect(kEffectChoose);
        LeaveSettings(game, GameState::EffectsSettings);
        break;
    default:
        break;
    }
}

// The y of control setup's rows 0, 1, 5, 2, 3, 4 in each scheme; a negative y has no row.
struct SetupLayout
{
    // Indexed by position in kSetupRowOrder, not by row number, so y[2] belongs to row 5 and y[5]
    // to row 4.
    float y[6];
};
constexpr int32_t kSetupRowOrder[6] = {0, 1, 5, 2, 3, 4};
// One entry per control scheme. Only scheme 1 places row 5, at y 300; in scheme 2 rows 0 and 1
// share y 140 because row 0 is hidden there.
constexpr SetupLayout kSetupLayouts[3] = {{{140.0f, 220.0f, -1.0f, 340.0f, 420.0f, 540.0f}},
                                          {{140.0f, 220.0f, 300.0f, 380.0f, 460.0f, 560.0f}},
                                          {{140.0f, 140.0f, -1.0f, 260.0f, 340.0f, 540.0f}}};

int32_t SetupRowLabel(int32_t scheme, int32_t row)
{
    // Row 1 changes its meaning with the scheme, so its label does too. Other rows have the same
    // label in all schemes.
    switch (row)
    {
    case 0:
        return kSetupPlace;
    case 1:
        return scheme == 2 ? kSetupTiltResponse : scheme == 1 ? kSetupButtonResponse : kSetupDragSpeed;
    case 2:
        return kSetupSwitch;
    case 3:
        return kSetupSize;
    case 5:
        return kSetupButtonGap;
    default:
        return kOptionDone;
    }
}

void BuildControlSetup(GameCore& game)
{
    // A scheme outside 0 to 2 is laid out as scheme 0, which keeps the index into kSetupLayouts
    // valid. The setting itself is not changed.
    const int32_t scheme = game.controlScheme >= 0 && game.controlScheme <= 2 ? game.controlScheme : 0;
    // The count also sets how far focus reaches: 6 includes row 5, while 5 stops at row 4, the
    // done button.
    game.setupRowCount = scheme == 1 ? 6 : 5;
    // The three size texts are joined once and kept, so writing the values each frame does not
    // build them again.
    if (game.setupSizeTexts.Get() == nullptr)
    {
        game.setupSizeTexts = NewArray<Ref<zeptoc::String>>(3);
        for (int32_t i = 0; i < 3; i++)
            game.setupSizeTexts->At(i) =
                Join(game.MenuText(kSetupSizePrefix), game.MenuText(kSetupSize1 + i));
    }
    OpenTitle(game, Join(game.SchemeName(), game.MenuText(kSetupTitleSuffix)));
    // The row arrays are shared by the settings screens, and row 5 was the controls button on the
    // options screen. Clearing its slot keeps that old number from being used when this scheme has
    // no row 5.
    game.rowWidgets->At(5) = -1;
    for (int32_t i = 0; i < 6; i++)
    {
        const int32_t row = kSetupRowOrder[i];
        const float y = kSetupLayouts[scheme].y[i];
        if (y < 0.0f)
            continue;
        // The done button has no value column, so it gets a wide area centred on the button
        // itself.
        if (row == 4)
        {
            game.rowWidgets->At(row) = Layer(game).AddWidgetText(kSettingsOrder, WidgetKind::Button,
                                                                 game.MenuText(kOptionDone), 640.0f, y);
            game.rowRects->At(row) = game.RowRectWide(640.0f, y);
            continue;
        }
        // Tilt places the ship itself: its row 0 stays hidden under row 1.
        const bool hidden = scheme == 2 && row == 0;
        // The hidden row still gets a widget and a slot, so its value can be written like the
        // others. The hidden order and the disabled flag keep it out of the way.
        game.rowWidgets->At(row) = Layer(game).AddWidgetTexts2(
            hidden ? WidgetLayer::kHiddenOrder : kSettingsOrder, WidgetKind::OptionRow,
            game.MenuText(SetupRowLabel(scheme, row)), game.textFallback, 640.0f, y);
        game.rowRects->At(row) = game.RowRect(kValueX, y);
        if (hidden)
            if (Widget* widget = RowWidgetOf(game, kSettingsLayer, row))
                widget->enabled = false;
    }
}

void WriteSetupValues(GameCore& game)
{
    SetValue(game, 0, game.SetupRow0Text());
    SetValue(game, 1, game.SetupRow1Text());
    SetValue(game, 2, game.SetupRow2Text());
    // The size is range checked before it indexes the cached texts; a value outside 0 to 2 shows
    // the fallback text.
    const int32_t size = game.controlSetupRow3;
    SetValue(game, 3, size >= 0 && size <= 2 ? game.setupSizeTexts->At(size) : game.textFallback);
    // Row 5 exists only in the six-row layout. Its enabled flag is set every frame because a
    // change of row 0 can switch it on or off while the screen is open.
    if (game.setupRowCount == 6)
        if (Widget* gap = RowWidgetOf(game, kSettingsLayer, 5))
        {
            // The split arrangement has no gap to set.
            gap->enabled = game.controlSetupRow0 != 2;
            gap->text2 = game.SetupRow5Text();
        }
}
} // namespace

void GameCore::UpdateOptionsMenu()
{
    // The first update builds the rows and later ones handle choices, so a choice is never taken
    // in the frame that builds the screen.
    stepTimer += deltaTime;
    if (subState == 0)
    {
        OpenTitle(*this, MenuText(kOptionsTitle));
        OpenOption(*this, 0, kOptionZoom, 140.0f);
        OpenOption(*this, 1, kOptionAutoUpgrade, 220.0f);
        OpenOption(*this, 2, kOptionSound, 300.0f);
        OpenOption(*this, 3, kOptionMusic, 380.0f);
        OpenOption(*this, 4, kOptionScheme, 460.0f);
        // Rows 5 to 7 are buttons that lead elsewhere, so they carry a single text and get no
        // value below.
        rowWidgets->At(5) = Layer(*this).AddWidgetText(kSettingsOrder, WidgetKind::SmallButton,
                                                       MenuText(kOptionControls), kValueX, 540.0f);
        rowRects->At(5) = RowRect(kValueX, 540.0f);
        rowWidgets->At(6) = Layer(*this).AddWidgetText(kSettingsOrder, WidgetKind::SmallButton,
                                                       MenuText(kOptionDone), 890.0f, 660.0f);
        rowRects->At(6) = RowRect(890.0f, 660.0f);
        rowWidgets->At(7) = Layer(*this).AddWidgetText(kSettingsOrder, WidgetKind::SmallButton,
                                                       MenuText(kOptionEffects), 390.0f, 660.0f);
        rowRects->At(7) = RowRect(390.0f, 660.0f);
        FinishBuild(*this);
    }
    else
        ChooseOption(*this, ChosenRow(*this, kOptionRows, kOptionsBackRow));
    // A choice may just have closed the layer and picked another screen. Values are written only
    // while this screen stays, since the stored slots no longer belong to its rows after that.
    if (state == GameState::OptionsMenu && nextState == GameState::OptionsMenu)
    {
        SetValue(*this, 0, ZoomText(*this, cameraZoom));
        SetValue(*this, 1, OnOff(*this, autoUpgrade));
        // Sound and music are read from the audio object rather than from the menu flags, so the
        // column shows what is in force.
        SetValue(*this, 2, OnOff(*this, audio->effectsVolume > 0.0f));
        SetValue(*this, 3, OnOff(*this, audio->musicEnabled));
        SetValue(*this, 4, SchemeName());
    }
    UpdateWidgetLayers();
}

void GameCore::UpdateEffectsSettings()
{
    stepTimer += deltaTime;
    if (subState == 0)
    {
        OpenTitle(*this, MenuText(kEffectsTitle));
        OpenOption(*this, 0, kEffectsLevel, 140.0f);
        WidgetLayer& layer = Layer(*this);
        // The suggested level is the default one, written once at build time; only row 0 changes
        // afterwards.
        layer.AddWidgetText(kSettingsOrder, WidgetKind::TextButton,
                            Join(MenuText(kEffectsSuggested), LevelText(*this, effectsLevelDefault)), 640.0f,
                            220.0f);
        layer.AddWidgetText(kSettingsOrder, WidgetKind::TextButton, MenuText(kEffectsExplanation1), 640.0f,
                            340.0f);
        layer.AddWidgetText(kSettingsOrder, WidgetKind::TextButton, MenuText(kEffectsExplanation2), 640.0f,
                            400.0f);
        rowWidgets->At(1) =
            layer.AddWidgetText(kSettingsOrder, WidgetKind::Button, MenuText(kOptionDone), 640.0f, 520.0f);
        rowRects->At(1) = RowRectWide(640.0f, 520.0f);
        FinishBuild(*this);
    }
    else
    {
        // Rows here are the level and the done button. The other texts are never entered in
        // rowWidgets, so they cannot be chosen.
        const int32_t row = ChosenRow(*this, effectsRowCount, kEffectsBackRow);
        if (row == 0)
        {
            // Steps up by one and wraps from the maximum to the minimum. With limits 0 and 2 the
            // order is 0, 1, 2, 0; a level above the maximum also goes to the minimum.
            effectsLevel = effectsLevel >= effectsLevelMax ? effectsLevelMin : effectsLevel + 1;
            // Applied at once, so the new level does not wait for the screen to close.
            enemies->ApplyEffectsLevel();
            audio->PlayEffect(kEffectValue);
        }
        else if (row == 1)
        {
            audio->PlayEffect(kEffectChoose);
            LeaveSettings(*this, GameState::OptionsMenu);
        }
    }
    // Skipped once the done row has picked the options screen, because the level row is closed by
    // then.
    if (nextState == GameState::EffectsSettings)
        SetValue(*this, 0, LevelText(*this, effectsLevel));
    UpdateWidgetLayers();
}

void GameCore::UpdateControlSetup()
{
    stepTimer += deltaTime;
    if (subState == 0)
    {
        BuildControlSetup(*this);
        FinishBuild(*this);
    }
    else
    {
        const int32_t row = ChosenRow(*this, setupRowCount, kSetupBackRow);
        // Starts true so that each setting case only steps its value; done and no choice clear it,
        // which skips the apply step and its sound.
        bool changed = true;
        switch (row)
        {
        case 0:
            // The stepped settings have three values and wrap from 2 to 0; row 2 is a plain
            // switch.
            controlSetupRow0 = (controlSetupRow0 + 1) % 3;
            break;
        case 1:
            controlSetupRow1 = (controlSetupRow1 + 1) % 3;
            break;
        case 2:
            controlSetupRow2 = !controlSetupRow2;
            break;
        case 3:
            controlSetupRow3 = (controlSetupRow3 + 1) % 3;
            break;
        case 5:
            controlSetupRow5 = (controlSetupRow5 + 1) % 3;
            break;
        case 4:
            audio->PlayEffect(kEffectChoose);
            LeaveSettings(*this, GameState::OptionsMenu);
            changed = false;
            break;
        default:
            changed = false;
            break;
        }
        if (changed)
        {
            // The new layout is in force before the sound.
            SelectControlScheme();
            audio->PlayEffect(kEffectValue);
        }
    }
    // The values are written in the build frame too, so the fallback texts given to the new rows
    // are replaced before the layers update.
    if (nextState == GameState::ControlSetup)
        WriteSetupValues(*this);
    UpdateWidgetLayers();
}
} // namespace Game
