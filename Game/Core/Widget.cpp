/*
 * Runs the life that all widget kinds share: setup, the fade in and out, the animation values of
 * each kind, and the text helpers. Construct prepares a widget once, Init sets it up for a use,
 * and Update then moves openness towards 1 or 0 each frame, clears active when a closing widget
 * has faded out, and steps anim0 to anim3 in a way that depends on the kind. Most text helpers
 * take openness as their alpha, so text fades with its widget. The fixed texts are static and
 * shared, while number texts are cached per widget.
 */
#include "Game/Core/Widget.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "Game/Core/Angles.h"
#include "Game/Core/GameData.h"
#include "Game/Core/ManagedText.h"
#include "Game/Flow/Flow.h"
#include "Game/Play/Play.h"

namespace Game
{
namespace
{
constexpr float kFadeSnap = 1e-5f;

// Falls linearly and stops at 0: a value of 1 at rate 4 is gone after 0.25 of deltaTime.
float Decay(float value, float rate)
{
    const float next = value - rate * GameCore::deltaTime;
    return next > 0.0f ? next : 0.0f;
}

// Keeps a running phase small; one that only grew would lose float precision and its small steps
// with it.
float WrapAngle(float angle)
{
    return std::fmod(angle, kTwoPi);
}
} // namespace

void Widget::InitStatics()
{
    iconFactorFilled = 0.925f;
    iconFactorEmpty = 0.85f;
    fixedTexts = GameData::TextList("widgetTexts", WidgetTextCount);
    emptyText = NewText("");
}

void Widget::ForgetStatics()
{
    // The objects belonged to a runtime that has gone: drop them without touching them.
    fixedTexts.Detach();
    emptyText.Detach();
}

Ref<zeptoc::String> Widget::Fixed(int32_t which)
{
    return fixedTexts->At(which);
}

void Widget::Construct(Ref<GameCore> owner)
{
    // The first widget built loads the shared texts. RegisterWidget drops them, so the first
    // Construct after it loads them again.
    if (fixedTexts.Get() == nullptr)
        InitStatics();
    game = owner;
    tintLow = 0.7f;
    tintHigh = 0.9f;
    iconSize = 16.0f;
    active = false;
    // The shared empty text stands in for null, so the four texts can be used before a caller sets
    // them.
    text1 = text2 = text3 = text4 = emptyText;
    cachedValues = NewArray<int64_t>(kCachedTexts);
    cachedTexts = NewArray<Ref<zeptoc::String>>(kCachedTexts);
}

void Widget::Init(int32_t inSlot, int32_t inDrawOrder, int32_t inKind, int32_t inLayer, float inX, float inY)
{
    slot = inSlot;
    drawOrder = inDrawOrder;
    kind = inKind;
    layerIndex = inLayer;
    x = inX;
    y = inY;
    text1 = text2 = text3 = text4 = emptyText;
    // A reused widget may be of another kind: its kept numbers mean nothing now.
    for (int32_t i = 0; i < kCachedTexts; i++)
        cachedTexts->At(i) = Ref<zeptoc::String>();
    // Clearing the kept texts was enough, since NumberText looks at a kept number only when its
    // text is not null. Reset comes last and makes the widget active.
    Reset();
}

// Starts the widget closed and opening. Kind, position, texts, tints and icon size are left as
// they are. A caller that wants another openSpeed, value or auto-close time must set it after this
// or after Init, which ends here.
void Widget::Reset()
{
    active = true;
    opening = true;
    closing = false;
    enabled = true;
    openness = 0.0f;
    openSpeed = 2.0f;
    anim0 = anim1 = anim2 = anim3 = 0.0f;
    highlighted = false;
    flag = false;
    value = 0;
    option = false;
    // Zero or less means no countdown, so the widget stays open until something calls Close.
    autoCloseTimer = -1.0f;
}

// Only turns the fade round: the widget stays active until Update has brought openness to 0, which
// takes 0.5 of deltaTime from fully open at the default speed of 2.
void Widget::Close()
{
    opening = false;
    closing = true;
}

// anim1 is the phase and anim0 the wave, so a kind that uses this can't keep other values in them.
// An amplitude of 0.4 with offset 0.4 swings anim0 between 0 and 0.8.
void Widget::Pulse(float step, float amplitude, float offset)
{
    anim1 = WrapAngle(anim1 + step * GameCore::frameRatio);
    anim0 = amplitude * std::sin(anim1) + offset;
}

void Widget::CountDownAutoClose()
{
    if (autoCloseTimer <= 0.0f)
        return;
    autoCloseTimer -= GameCore::deltaTime;
    if (autoCloseTimer <= 0.0f)
    {
        // Exactly 0 makes the test at the top skip later frames, so Close is called once per
        // countdown.
        autoCloseTimer = 0.0f;
        Close();
    }
}

void Widget::UpdateShipMarker()
{
    Ref<PlayerShip> ship = game->ships->ships->At(0);
    const float r = GameCore::frameRatio;
    // A closing marker is left to the common fade in Update. Otherwise this adjusts openness after
    // that fade has already run, so while the widget is opening the fall for headingTop works
    // against its rise.
    if (!closing)
    {
        x = 640.0f;
        if (ship->headingTop)
        {
            openness -= 0.15f * r;
            if (openness < 0.0f)
                openness = 0.0f;
        }
        else
        {
            // Updated only while the marker is being shown, so it fades out at the height where it
            // last stood.
            y = game->MirrorAcrossCentre(ship->x, ship->y, 0.98f).y;
            openness += 0.05f * r;
            if (openness > 1.0f)
                openness = 1.0f;
        }
        openness *= ship->appear;
    }
    // A gain in bombs sets anim2 to 1 and it then dies away; a loss only updates the remembered
    // count. Reset puts value at 0, so a ship that already has bombs sets it off on the first
    // update.
    if (ship->bombs > value)
        anim2 = 1.0f;
    else
        anim2 = Decay(anim2, 1.0f);
    value = ship->bombs;
}

void Widget::Update()
{
    const float dt = GameCore::deltaTime;
    const float r = GameCore::frameRatio;
    // Float steps of 1/30 fall a few ulps short of the end after 30 frames: that close counts as there.
    if (opening && openness < 1.0f)
    {
        openness = std::fmin(1.0f, openness + openSpeed * dt);
        if (openness > 1.0f - kFadeSnap)
            openness = 1.0f;
    }
    if (!opening && openness > 0.0f)
    {
        openness = std::fmax(0.0f, openness - openSpeed * dt);
        if (openness < kFadeSnap)
            openness = 0.0f;
    }
    // Needs closing as well: a widget with only opening cleared fades out but stays active and can
    // open again.
    if (!opening && openness <= 0.0f && closing)
        active = false;

    // Comes after the common fade on purpose, so that a kind can overrule it, as the delayed rows
    // and popups do by putting openness back to 0.
    switch (kind)
    {
    case WidgetKind::PairRow:
        anim0 = Decay(anim0, 4.0f);
        break;
    case WidgetKind::ShipMarker:
        UpdateShipMarker();
        break;
    case WidgetKind::Banner:
    case WidgetKind::TextButton:
    case WidgetKind::PanelRow:
        if (highlighted)
            Pulse(0.08f, 0.4f, 0.4f);
        else
            anim0 = Decay(anim0, 4.0f);
        CountDownAutoClose();
        break;
    case WidgetKind::MenuHeading:
    case WidgetKind::AchievementList:
    case WidgetKind::ZoneStats:
    case WidgetKind::ScrollArrow:
        Pulse(0.04f, 0.5f, 0.5f);
        break;
    case WidgetKind::Button:
    case WidgetKind::SmallButton:
    case WidgetKind::BarredRow:
    case WidgetKind::ZoneEntry:
    case WidgetKind::CheckpointCard:
    case WidgetKind::SmallCheckpointCard:
    case WidgetKind::ExtraStageEntry:
        if (highlighted)
            Pulse(0.08f, 0.4f, 0.4f);
        else
        {
            // Parks the phase at the top of the sine, so the next highlight starts near full: the
            // first step of 0.08 gives about 0.8.
            anim1 = kHalfPi;
            anim0 = Decay(anim0, 4.0f);
        }
        break;
    case WidgetKind::TrackRow:
    case WidgetKind::ArrowButton:
    case WidgetKind::OptionRow:
    case WidgetKind::StoreItem:
    case WidgetKind::IconButton:
        // These kinds keep the wave in anim2, between 0 and 1, because anim0 holds the highlight.
        anim1 = WrapAngle(anim1 + 0.05f * r);
        anim2 = 0.5f * std::sin(anim1) + 0.5f;
        if (highlighted)
        {
            // Used up on each update: whoever highlights the widget must set this again every
            // frame, or anim0 starts to fall from 1.
            highlighted = false;
            anim0 = 1.0f;
        }
        else
            anim0 = Decay(anim0, 1.0f);
        break;
    case WidgetKind::Announcement:
        Pulse(0.08f, 0.5f, 0.5f);
        if (openness > 0.99f)
        {
            // Once the widget is open anim2 runs from 0 to 2 and stops, which makes anim3 a single
            // rise and fall: 0.5 gives 0.5, 1 gives 1, 1.5 gives 0.5 and 2 gives 0.
            anim2 = std::fmin(2.0f, anim2 + dt);
            anim3 = 1.0f - std::fabs(1.0f - anim2);
        }
        break;
    case WidgetKind::TitlePanel:
    case WidgetKind::HudPanel:
    case WidgetKind::ExtraStageInfo:
        Pulse(0.06f, 0.5f, 0.5f);
        break;
    case WidgetKind::UpgradePanel:
        // Here anim0 is the phase and anim1 the wave, the reverse of Pulse, and anim2 dies away
        // from whatever was put in it.
        anim0 = WrapAngle(anim0 + 0.05f * r);
        anim1 = 0.5f * std::sin(anim0) + 0.5f;
        anim2 = Decay(anim2, 1.0f);
        break;
    case WidgetKind::ListBar:
        Pulse(0.08f, 0.5f, 0.5f);
        break;
    case WidgetKind::Slider:
        Pulse(0.07f, 0.5f, 0.5f);
        break;
    case WidgetKind::IntroRow:
        // anim3 is a start delay. Until it runs out openness is held at 0, then the fade starts,
        // and when that is done anim1 rises and falls once.
        anim3 = Decay(anim3, 1.0f);
        if (anim3 > 0.0f)
            openness = 0.0f;
        else if (openness > 0.99f)
        {
            anim0 = std::fmin(2.0f, anim0 + 2.0f * dt);
            anim1 = 1.0f - std::fabs(1.0f - anim0);
        }
        break;
    case WidgetKind::TallyLine:
    case WidgetKind::TallyLineHighlighted:
    {
        // anim3 is the line's start time on the game's stepTimer. Until the timer passes it the
        // line stays hidden, and it hides again if the timer is set back.
        const float t = game->stepTimer;
        if (anim3 < t)
        {
            highlighted = true;
            if (openness > 0.99f)
            {
                anim0 = std::fmin(2.0f, anim0 + 2.0f * dt);
                anim1 = 1.0f - std::fabs(1.0f - anim0);
            }
            // Grows by 30 per unit of stepTimer, so the line closes a little over 13.3 after its
            // start. Close then runs on each further frame, which only sets the same two flags
            // again.
            anim2 = (t - anim3) * 30.0f;
            if (anim2 > 400.0f)
                Close();
        }
        else
        {
            highlighted = false;
            openness = 0.0f;
        }
        break;
    }
    case WidgetKind::CurrencyPopup:
    case WidgetKind::AchievementPopup:
        // anim2 is a delay here. The auto-close countdown sits in the other branch, so waiting
        // does not use up the time on show.
        if (anim2 > 0.0f)
        {
            openness = 0.0f;
            anim2 = Decay(anim2, 1.0f);
        }
        else
        {
            if (kind == WidgetKind::AchievementPopup && flag && openness > 0.5f)
            {
                // Makes the sound play once, at half open. Reset clears the flag, so it has to be
                // set after Init.
                flag = false;
                if (game->audio.Get() != nullptr)
                    game->audio->PlayEffect(39);
            }
            Pulse(0.08f, 0.5f, 0.5f);
            CountDownAutoClose();
        }
        break;
    case WidgetKind::TitleEmblem:
        anim0 = std::fmod(anim0 + 0.01f * r, 1.0f);
        // value picks the game switch this emblem follows; other values leave flag as it was.
        // anim2 then glides towards 1 or 0 instead of jumping.
        if (value == 0)
            flag = game->rainbowOn;
        else if (value == 1)
            flag = game->rainbowMode;
        else if (value == 2)
            flag = game->rainbowShots;
        if (flag)
            anim2 = std::fmin(1.0f, anim2 + dt);
        else
            anim2 = Decay(anim2, 1.0f);
        break;
    case WidgetKind::FramedIcon:
        if (highlighted)
        {
            highlighted = false;
            anim0 = 1.0f;
        }
        else
            anim0 = Decay(anim0, 1.0f);
        break;
    case WidgetKind::PlayOverlay:
        // Two phases of different speed, 200 and 125 steps a round, so the pair repeats only after
        // 1000 steps.
        anim0 = std::fmod(anim0 + 0.005f * r, 1.0f);
        anim1 = std::fmod(anim1 + 0.008f * r, 1.0f);
        break;
    default:
        break;
    }
}

// --- Text helpers ---

namespace
{
void EmitText(GameCore& core, const Ref<zeptoc::String>& text, int32_t alignment, float x, float y,
              float size, Color colour)
{
    // The draw calls dereference the text, so a null one has to stop here.
    if (text.Get() == nullptr)
        return;
    switch (alignment)
    {
    case 0:
        core.DrawTextLeft(text, x, y, size, colour);
        break;
    case 1:
        core.DrawTextCentred(text, x, y, size, colour);
        break;
    case 2:
        core.DrawTextRight(text, x, y, size, colour);
        break;
    default:
        break;
    }
}
} // namespace

void Widget::DrawText(const Ref<zeptoc::String>& text, int32_t alignment, float atX, float atY, float size,
                      float red, float green, float blue)
{
    // A size of 1 means 14 here and 28 in the large, outlined and shadowed helpers.
    EmitText(*game, text, alignment, atX, atY, size * 14.0f, Color(red, green, blue, openness));
}

void Widget::DrawTextLarge(const Ref<zeptoc::String>& text, int32_t alignment, float atX, float atY,
                           float size, float red, float green, float blue)
{
    EmitText(*game, text, alignment, atX, atY, size * 28.0f, Color(red, green, blue, openness));
}

void Widget::DrawTextAlpha(const Ref<zeptoc::String>& text, int32_t alignment, float atX, float atY,
                           float size, float red, float green, float blue, float alpha)
{
    // Takes alpha as given, so the caller has to work in openness if the text is to fade with the
    // widget.
    EmitText(*game, text, alignment, atX, atY, size * 14.0f, Color(red, green, blue, alpha));
}

void Widget::DrawTextLargeFaded(const Ref<zeptoc::String>& text, int32_t alignment, float atX, float atY,
                                float size, float red, float green, float blue, float factor)
{
    EmitText(*game, text, alignment, atX, atY, size * 28.0f, Color(red, green, blue, openness * factor));
}

void Widget::DrawTextOutlined(const Ref<zeptoc::String>& text, int32_t alignment, float atX, float atY,
                              float size, Color colour, Color outline)
{
    const float glyph = size * 28.0f;
    // Cubed because the four copies overlap and would look too heavy during a fade: at openness
    // 0.5 the edge has alpha 0.125 against 0.5 for the text, which is drawn last to lie on top.
    const Color edge(outline.r, outline.g, outline.b, openness * openness * openness);
    EmitText(*game, text, alignment, atX - 2.0f, atY - 2.0f, glyph, edge);
    EmitText(*game, text, alignment, atX + 2.0f, atY - 2.0f, glyph, edge);
    EmitText(*game, text, alignment, atX - 2.0f, atY + 2.0f, glyph, edge);
    EmitText(*game, text, alignment, atX + 2.0f, atY + 2.0f, glyph, edge);
    EmitText(*game, text, alignment, atX, atY, glyph, Color(colour.r, colour.g, colour.b, openness));
}

void Widget::DrawTextShadowed(const Ref<zeptoc::String>& text, int32_t alignment, float atX, float atY,
                              float size, Color colour, Color shadow)
{
    const float glyph = size * 28.0f;
    EmitText(*game, text, alignment, atX + 2.0f, atY + 2.0f, glyph,
             Color(shadow.r, shadow.g, shadow.b, openness));
    EmitText(*game, text, alignment, atX, atY, glyph, Color(colour.r, colour.g, colour.b, openness));
}

// --- Cached number texts ---

Ref<zeptoc::String> Widget::NumberText(int32_t entry, int64_t number, int32_t form)
{
    Ref<zeptoc::String>& kept = cachedTexts->At(entry);
    int64_t& keptValue = cachedValues->At(entry);
    // Only the number is compared, not the form, so an entry must stick to one form: asked for the
    // same number in another, it would return the old text.
    if (kept.Get() != nullptr && keptValue == number)
        return kept;
    if (form == 1)
        kept = GameCore::FormatNumber(number);
    else
    {
        // The longest 64-bit value has 20 characters with its sign, so 24 leaves room for the
        // terminator.
        char digits[24];
        snprintf(digits, sizeof(digits), "%lld", (long long)number);
        if (form >= 2)
        {
            // Forms from 2 up put a fixed text before the digits: form 2 takes fixed text 0, form
            // 3 takes 1.
            const std::string joined = Utf8(Fixed(form - 2)) + std::string(digits);
            kept = NewText(joined.c_str());
        }
        else
            kept = NewText(digits);
    }
    keptValue = number;
    return kept;
}

void RegisterWidget(zeptoc::Image* image)
{
    Widget::ForgetStatics();
    zeptoc::ClassBuilder<Widget>(image, "Game", "Widget")
        .Field("slot", &Widget::slot)
        .Field("kind", &Widget::kind)
        .Field("drawOrder", &Widget::drawOrder)
        .Field("active", &Widget::active)
        .Field("x", &Widget::x)
        .Field("y", &Widget::y)
        .Field("openness", &Widget::openness)
        .Field("layerIndex", &Widget::layerIndex)
        .Field("opening", &Widget::opening)
        .Field("closing", &Widget::closing)
        .Field("openSpeed", &Widget::openSpeed)
        .Field("anim0", &Widget::anim0)
        .Field("anim1", &Widget::anim1)
        .Field("anim2", &Widget::anim2)
        .Field("anim3", &Widget::anim3)
        .Field("text1", &Widget::text1)
        .Field("text2", &Widget::text2)
        .Field("text3", &Widget::text3)
        .Field("text4", &Widget::text4)
        .Field("enabled", &Widget::enabled)
        .Field("autoCloseTimer", &Widget::autoCloseTimer)
        .Field("highlighted", &Widget::highlighted)
        .Field("flag", &Widget::flag)
        .Field("value", &Widget::value)
        .Field("option", &Widget::option)
        .Field("tintLow", &Widget::tintLow)
        .Field("tintHigh", &Widget::tintHigh)
        .Field("iconSize", &Widget::iconSize)
        .Method<&Widget::Init>("Init")
        .Method<&Widget::Reset>("Reset")
        .Method<&Widget::Close>("Close")
        .Method<&Widget::Update>("Update")
        .Method<&Widget::Draw>("Draw");
}
} // namespace Game
