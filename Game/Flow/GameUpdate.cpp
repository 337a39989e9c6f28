// The frame: the pending screen change, the clamped frame time, input, the shared timers and the
// dispatch to the screen of the moment; and the menu rows every screen is built from.
#include "Game/Core/GameHost.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/PromoList.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
namespace
{
// RowWidget and the loops below stop at this many rows, so a larger count from a caller reads
// nothing past the row tables.
constexpr int32_t kRowCount = 17;
constexpr int32_t kEscapeKey = 27;

// A rectangle centred on (x, y) with the given half sizes.
Rect Centred(float x, float y, float halfWidth, float halfHeight)
{
    return Rect(x - halfWidth, y - halfHeight, 2.0f * halfWidth, 2.0f * halfHeight);
}

} // namespace

// The screen change is taken before anything else, so a nextState set by a screen starts with the
// next frame and one frame runs for one state from end to end. Input comes before the dispatch, so
// the screens see this frame's taps.
void GameCore::Update()
{
    state = nextState;
    const float frameTime = VexelEngine::Time::get_deltaTime();
    // A long stall counts as 50 ms: a frame of 0.2 s moves the timers by 0.05 s only. The
    // slow-frame test uses the clamped time.
    deltaTime = frameTime < 0.05f ? frameTime : 0.05f;
    slowFrame = deltaTime > slowFrameThreshold;
    const float ratio = deltaTime / 0.016666668f;
    // The ratio is the frame's length in sixtieths of a second: 1 for a frame of 1/60 s, about 3
    // for one at the 0.05 s clamp.
    frameRatio = ratio < 20.0f ? ratio : 20.0f;
    HandleInput();
    popupDelay = popupDelay - deltaTime > 0.0f ? popupDelay - deltaTime : 0.0f;
    if (state != GameState::Boot && state != GameState::Play)
    {
        PromoList::PollListDownload(false);
        PromoList::PollImageDownload();
    }
    switch (state)
    {
    case GameState::Boot:
        // Two frames, so the main menu first runs on the third.
        subState += 1;
        if (subState >= 2)
        {
            // Only nextState is written, so state stays Boot until the top of the next Update. The
            // step counters are cleared here because the new screen shares them.
            nextState = GameState::MainMenu;
            PromoList::StartDownload(9);
            subState = 0;
            stepTimer = 0.0f;
        }
        break;
    case GameState::MainMenu:
        UpdateMainMenu();
        break;
    case GameState::ZoneSelect:
        UpdateZoneSelect();
        break;
    case GameState::CheckpointSelect:
        UpdateCheckpointSelect();
        break;
    case GameState::ZoneIntro:
        UpdateZoneIntro();
        break;
    case GameState::Play:
        UpdatePlay();
        break;
    case GameState::ZoneResults:
        UpdateZoneResults();
        break;
    case GameState::AchievementList:
        UpdateAchievementList();
        break;
    case GameState::Store:
        UpdateStore();
        break;
    case GameState::OptionsMenu:
        UpdateOptionsMenu();
        break;
    case GameState::EffectsSettings:
        UpdateEffectsSettings();
        break;
    case GameState::MusicPlayer:
        UpdateMusicPlayer();
        break;
    case GameState::ControlSetup:
        UpdateControlSetup();
        break;
    case GameState::LinksScreen:
        UpdateLinksScreen();
        break;
    case GameState::ExtraStageSelect:
        UpdateExtraStageSelect();
        break;
    case GameState::ExtraStageStart:
        UpdateExtraStageStart();
        break;
    default:
        break;
    }
}

Rect GameCore::RowRect(float x, float y)
{
    // The padding is added to each half size, so it counts twice in the whole: half sizes of 100
    // and 20 give a rectangle of 216 by 56.
    return Centred(x, y, rowHalf.x + 8.0f, rowHalf.y + 8.0f);
}

Rect GameCore::RowRectWide(float x, float y)
{
    return Centred(x, y, rowHalfWide.x + 12.0f, rowHalfWide.y + 12.0f);
}

Rect GameCore::RowRectHalfWidth(float x, float y)
{
    // The width is halved before the padding is added: a half width of 100 becomes 50 + 8 = 58,
    // and the height is that of a full row.
    return Centred(x, y, rowHalf.x * 0.5f + 8.0f, rowHalf.y + 8.0f);
}

Rect GameCore::RowRectSmall(float x, float y)
{
    return Centred(x, y, rowHalfSmall.x + 4.0f, rowHalfSmall.y + 4.0f);
}

namespace
{
// The widget of a row, or null for a row without one (a negative or stale slot, a bad layer).
Widget* RowWidget(GameCore& game, int32_t layer, int32_t row)
{
    // The layer and row come from callers, so both are checked before a table is read. The slot
    // found is checked again below against the size of the chosen layer.
    if (layer < 0 || layer >= (int32_t)game.widgetLayers->GetLength() || row < 0 || row >= kRowCount)
        return nullptr;
    const int32_t slot = game.rowWidgets->At(row);
    WidgetLayer& widgets = *game.widgetLayers->At(layer);
    if (slot < 0 || slot >= (int32_t)widgets.widgets->GetLength())
        return nullptr;
    return widgets.widgets->At(slot).Get();
}

// The scan doesn't stop at the first hit, so where rectangles overlap the highest row wins. Rows
// with no widget or a disabled one are passed over, and -1 means the pointer is on no row.
int32_t RowUnderPointer(GameCore& game, int32_t count, int32_t layer)
{
    int32_t focus = -1;
    const int32_t rows = count < kRowCount ? count : kRowCount;
    for (int32_t i = 0; i < rows; i++)
    {
        Widget* widget = RowWidget(game, layer, i);
        if (widget != nullptr && widget->enabled &&
            game.rowRects->At(i).Contains(Vector2(game.pointerX, game.pointerY)))
            focus = i;
    }
    return focus;
}
} // namespace

void GameCore::UpdateRowFocus(int32_t count, int32_t layer)
{
    focusedRow = RowUnderPointer(*this, count, layer);
}

// Both focus tests read the same row tables, so the answer depends on the rows those tables hold
// at the time of the call.
void GameCore::UpdateSecondRowFocus(int32_t count, int32_t layer)
{
    focusedRow2 = RowUnderPointer(*this, count, layer);
}

// A tap leaves the focus as it is, so the caller must still check for a focus of -1. The escape
// key instead moves the focus of the chosen list to backRow, so going back runs as if that row had
// been picked; a negative backRow turns this off.
bool GameCore::RowActivated(int32_t backRow, bool secondList)
{
    if (pointer.tapped || pointer.doubleTapped)
        return true;
    if (backRow < 0)
        return false;
    if (!VexelEngine::Input::GetKeyDownInt(kEscapeKey))
        return false;
    if (secondList)
        focusedRow2 = backRow;
    else
        focusedRow = backRow;
    return true;
}

// A negative row returns before the clearing loop, so the last highlight stays while the pointer
// is off the list.
void GameCore::HighlightRow(int32_t count, int32_t layer, int32_t row)
{
    if (row < 0)
        return;
    const int32_t rows = count < kRowCount ? count : kRowCount;
    for (int32_t i = 0; i < rows; i++)
        if (Widget* widget = RowWidget(*this, layer, i))
            widget->highlighted = false;
    if (Widget* widget = RowWidget(*this, layer, row))
        widget->highlighted = true;
}

// The kept indexes are dropped together with the layers, so none of them can point at a slot of a
// closed layer.
void GameCore::CloseMenuLayers()
{
    for (int32_t i = 2; i >= 0; i--)
        widgetLayers->At(i)->CloseAll();
    rememberedRow0 = -1;
    rememberedRow1 = -1;
    waveBannerWidget = -1;
    timeBonusWidget = -1;
    noHitBonusWidget = -1;
    rememberedRow5 = -1;
}

void GameCore::UpdateWidgetLayers()
{
    // The backdrop step below moves the camera director; a second step here would swing the menu
    // sway at twice its rate.
    for (int32_t i = 0; i < 3; i++)
        widgetLayers->At(i)->Update();
    UpdateBackgroundFlash();
    // The target is 0, so each call brings the music a step nearer to its unmuffled sound. The
    // pitch flag is set only on the results screen in hard mode.
    if (!enteredFromPlay)
        audio->SetMusicMuffle(state == GameState::ZoneResults && hardMode, 0.0f);
}
} // namespace Game
