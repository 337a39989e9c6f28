// The music player: previous, play/pause and next, rewind and fast-forward while held, a low-pass
// and a pitch slider. It turns the music on while open and gives the player's setting back on leaving.
#include "Game/Flow/Flow.h"
#include "Game/Flow/MenuScreens.h"

namespace Game
{
namespace
{
constexpr int32_t kLayer = 1;
constexpr int32_t kOrder = 7000;
constexpr int32_t kRows = 9;
// Escape steps to the next track; only the exit row leaves.
constexpr int32_t kBackRow = 2;
constexpr float kSeekPerFrame = 0.3f;
// Both sliders run from 0 to 2, so this is the right end of the filter's and the value below is
// the middle of the pitch's.
constexpr float kFilterOpen = 2.0f;
constexpr float kPitchNormal = 1.0f;

void OpenRow(GameCore& game, int32_t row, int32_t kind, Ref<zeptoc::String> text, float x, float y, bool wide)
{
    game.rowWidgets->At(row) = game.widgetLayers->At(kLayer)->AddWidgetText(kOrder, kind, text, x, y);
    game.rowRects->At(row) = wide ? game.RowRectWide(x, y) : game.RowRect(x, y);
}

// Does nothing when the row has no widget, as after an add to a full layer.
void SetRowEnabled(GameCore& game, int32_t row, bool enabled)
{
    if (Widget* widget = RowWidgetOf(game, kLayer, row))
        widget->enabled = enabled;
}

// Row 1's label and the seek rows follow whether the music plays.
void ShowPlaying(GameCore& game, bool playing)
{
    if (Widget* widget = RowWidgetOf(game, kLayer, 1))
        widget->text1 = game.MenuText(playing ? kPlayerPause : kPlayerPlay);
    SetRowEnabled(game, 3, playing);
    SetRowEnabled(game, 4, playing);
}

// Steps forward only, wrapping by the remainder. Going back is a step of one less than the track
// count: with 5 tracks, track 0 plus 4 gives 4, the last one. A negative step could leave a
// negative index.
void StepTrack(GameCore& game, int32_t step)
{
    game.playerPaused = false;
    game.playerTrack = (game.playerTrack + step) % GameAudio::kTrackCount;
    if (game.playerTrack != game.audio->currentTrack)
    {
        // PlayMusic is given no track number, so currentTrack has to be set first.
        game.audio->currentTrack = game.playerTrack;
        game.audio->PlayMusic(false);
    }
    ShowPlaying(game, true);
}

float SliderValue(float pointerX)
{
    // The slider is centred on 640 and reaches 220 to each side: 420 gives 0, 640 gives 1 and 860
    // gives 2. A pointer further out is held to the nearer end.
    const float v = 1.0f - (640.0f - pointerX) / 220.0f;
    return v < 0.0f ? 0.0f : v > 2.0f ? 2.0f : v;
}

void Open(GameCore& game)
{
    // The setting must be read before the next line overwrites it; sub-state 2 puts it back.
    game.savedMusicEnabled = game.audio->musicEnabled;
    game.audio->musicEnabled = true;
    WidgetLayer& layer = *game.widgetLayers->At(kLayer);
    layer.AddWidgetText(kOrder, WidgetKind::TitlePanel, game.MenuText(kPlayerTitle), 640.0f, 60.0f);
    OpenRow(game, 0, WidgetKind::TrackRow, game.MenuText(kPlayerPrevious), 240.0f, 130.0f, false);
    OpenRow(game, 1, WidgetKind::TrackRow, game.MenuText(kPlayerPlay), 640.0f, 130.0f, false);
    OpenRow(game, 2, WidgetKind::TrackRow, game.MenuText(kPlayerNext), 1040.0f, 130.0f, false);
    // The slot is kept so that the title can be rewritten each frame as the track changes.
    game.trackTitleWidget =
        layer.AddWidgetTexts2(kOrder, WidgetKind::Banner, game.audio->GetTrackTitle(game.playerTrack),
                              game.MenuText(kPlayerCaption), 640.0f, 225.0f);
    OpenRow(game, 3, WidgetKind::ArrowButton, game.textFallback, 390.0f, 290.0f, false);
    // Both seek rows use the same widget kind; the flag is set on the rewind row alone.
    if (Widget* rewind = RowWidgetOf(game, kLayer, 3))
        rewind->flag = true;
    OpenRow(game, 4, WidgetKind::ArrowButton, game.textFallback, 890.0f, 290.0f, false);
    OpenRow(game, 5, WidgetKind::Slider, game.MenuText(kPlayerFilter), 640.0f, 395.0f, true);
    OpenRow(game, 6, WidgetKind::Slider, game.MenuText(kPlayerPitch), 640.0f, 495.0f, true);
    OpenRow(game, 7, WidgetKind::TrackRow, game.MenuText(kPlayerReset), 640.0f, 595.0f, false);
    OpenRow(game, 8, WidgetKind::SmallButton, game.MenuText(kPlayerExit), 640.0f, 675.0f, false);
    // The player opens paused, so the seek rows start disabled and row 1 starts with the play
    // label. ShowPlaying changes all three together later.
    SetRowEnabled(game, 3, false);
    SetRowEnabled(game, 4, false);
    game.playerPaused = true;
    game.playerFilter = kFilterOpen;
    game.playerPitch = kPitchNormal;
    game.focusedRow = -1;
    game.stepTimer = 0.0f;
    game.subState = 1;
    // The track is started and paused in the same frame, so the first press of row 1 resumes it.
    // The music was enabled above, before this call.
    game.PlayMusicForState(game.playerTrack);
    game.audio->PauseMusic();
}

void Choose(GameCore& game, int32_t row)
{
    switch (row)
    {
    case 0:
        // One less than the track count is one step back after the wrap.
        StepTrack(game, GameAudio::kTrackCount - 1);
        break;
    case 2:
        StepTrack(game, 1);
        break;
    case 1:
        if (game.playerPaused)
            game.audio->ResumeMusic();
        else
            game.audio->PauseMusic();
        // playerPaused still holds the old state here: if it was paused, the music now plays, so
        // true is the right argument. The flip must stay after this call.
        ShowPlaying(game, game.playerPaused);
        game.playerPaused = !game.playerPaused;
        break;
    case 7:
        // Only the fields are reset; UpdateMusicPlayer carries them to the sliders and the audio
        // in the same frame.
        game.playerFilter = kFilterOpen;
        game.playerPitch = kPitchNormal;
        break;
    case 8:
        // Leaving is finished by sub-state 2 on the next update, which restores the music setting
        // and closes the widgets.
        game.subState = 2;
        game.stepTimer = 0.0f;
        game.audio->PlayEffect(kEffectChoose);
        break;
    // The seek rows and the sliders end up here, since WhileHeld does their work.
    default:
        break;
    }
}

// Rows held under the pointer act every frame, chosen or not.
void WhileHeld(GameCore& game)
{
    if (!game.pointer.pointerDown)
        return;
    switch (game.focusedRow)
    {
    case 3:
    case 4:
        // Set again on each frame the pointer is held, for these rows act without being chosen.
        if (Widget* widget = RowWidgetOf(game, kLayer, game.focusedRow))
            widget->highlighted = true;
        // The step is scaled by the frame ratio to keep the seeking speed even: a ratio of 2 moves
        // 0.6 in one frame.
        if (game.focusedRow == 3)
            game.audio->SeekMusicBack(kSeekPerFrame * GameCore::frameRatio);
        else
            game.audio->SeekMusicForward(kSeekPerFrame * GameCore::frameRatio);
        break;
    case 5:
        // The slider takes its value straight from the pointer's position, so it jumps to where it
        // is pressed.
        game.playerFilter = SliderValue(game.pointerX);
        break;
    case 6:
        game.playerPitch = SliderValue(game.pointerX);
        break;
    default:
        break;
    }
}
} // namespace

// Sub-state 0 opens the player, 1 runs it and 2 leaves for the main menu. These three then copy
// the player's fields to the widgets and the audio, so the handlers only need to change the
// fields.
void GameCore::UpdateMusicPlayer()
{
    stepTimer += deltaTime;
    switch (subState)
    {
    case 0:
        Open(*this);
        break;
    case 1:
        if (stepTimer > kMenuSettleTime)
        {
            UpdateRowFocus(kRows, kLayer);
            if (RowActivated(kBackRow, false) && focusedRow >= 0)
            {
                HighlightRow(kRows, kLayer, focusedRow);
                Choose(*this, focusedRow);
            }
            // Kept outside the activation test so that holding works on every frame, and after
            // UpdateRowFocus so that it uses the current row.
            WhileHeld(*this);
        }
        break;
    case 2:
        // Undoes the change made in Open, so the setting is back before the main menu takes over.
        audio->musicEnabled = savedMusicEnabled;
        widgetLayers->At(kLayer)->CloseAll();
        subState = 0;
        stepTimer = 0.0f;
        nextState = GameState::MainMenu;
        break;
    default:
        UpdateWidgetLayers();
        return;
    }
    // The lookup gives null for a slot of -1, so a widget that found no room is skipped.
    if (Widget* title = SlotWidget(*this, kLayer, trackTitleWidget))
        title->text1 = audio->GetTrackTitle(playerTrack);
    if (Widget* filter = RowWidgetOf(*this, kLayer, 5))
        filter->anim3 = playerFilter;
    if (Widget* pitch = RowWidgetOf(*this, kLayer, 6))
        pitch->anim3 = playerPitch;
    UpdateWidgetLayers();
    // Sent every frame, so a dragged slider is heard at once.
    audio->SetLowPass(playerFilter);
    audio->SetMusicPitch(playerPitch);
}
} // namespace Game
