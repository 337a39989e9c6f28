// What each widget kind draws. Offsets are playfield units from the anchor, y downwards; every
// alpha is scaled by the widget's openness unless stated.
#include <cmath>
#include <string>

#include "Game/Core/Angles.h"
#include "Game/Core/Colours.h"
#include "Game/Core/ManagedText.h"
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetGeometry.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/WidgetFlowStandIns.h"
#include "Game/Play/Play.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
namespace
{

Color Lerp(Color a, Color b, float t)
{
    return Color::Lerp(a, b, t);
}

Color Hsv(float h, float s, float v)
{
    return HsvColour::HsvToColour(h, s, v);
}

// The null test comes first because GetLength needs an object. Callers use this to leave out an
// optional caption together with any plate it has.
bool IsEmpty(const Ref<zeptoc::String>& text)
{
    return text.Get() == nullptr || text->GetLength() == 0;
}

// A locked entry's or a disabled row's text, or a card's second line: the palette's mid tone when it
// is light enough to read on the dark plates (the menus' yellow), else that tone drawn well towards
// the light colour (a saturated red or blue mid tone all but vanishes on its own darker plate).
Color DimmedText(const GameCore& g)
{
    // The 2.2 powers turn the stored channels into roughly linear light before weighting, so the
    // 0.3 limit compares perceived brightness. Pure yellow gives 0.2126 + 0.7152 = 0.93 and is
    // kept; pure red gives 0.21 and pure blue 0.07, so both are moved 60% of the way to
    // paletteColour6.
    const Color c = g.paletteColour3;
    const float luminance =
        0.2126f * std::pow(c.r, 2.2f) + 0.7152f * std::pow(c.g, 2.2f) + 0.0722f * std::pow(c.b, 2.2f);
    return luminance >= 0.3f ? c : Lerp(c, g.paletteColour6, 0.6f);
}

// The triangle wave of a phase 0..1.
float Triangle(float phase)
{
    // The peak is 0.5 at phase 0.5, not 1. Callers allow for that: the instruction overlay doubles
    // it for a 0..1 wave and subtracts 0.25 for a swing centred on zero.
    return phase <= 0.5f ? phase : 1.0f - phase;
}
} // namespace

// Horizontal offset of a widget that is not fully open. The remaining share is squared, so motion
// slows as openness nears 1: at openness 0.5 a distance of 400 gives 100, at 0.9 it gives 4. While
// opening the offset is negative, so the widget comes in from the left; otherwise it is positive,
// so it leaves to the right.
float Widget::Slide(float distance) const
{
    const float f = (1.0f - openness) * (1.0f - openness);
    return opening ? -distance * f : distance * f;
}

// Position is relative to the anchor and the alpha is the openness. Use QuadAlpha for a different
// opacity, and the game's own draw calls when the position is already absolute.
void Widget::Quad(int32_t sprite, float dx, float dy, float halfWidth, float halfHeight, Color colour)
{
    game->DrawQuadAlpha(sprite, x + dx, y + dy, halfWidth, halfHeight, colour, openness);
}

// The alpha is passed on as it is, so the caller has to multiply by openness itself; without that
// the quad would stay visible while the rest of the widget fades.
void Widget::QuadAlpha(int32_t sprite, float dx, float dy, float halfWidth, float halfHeight, Color colour,
                       float alpha)
{
    game->DrawQuadAlpha(sprite, x + dx, y + dy, halfWidth, halfHeight, colour, alpha);
}

// Takes an anchor-relative position like Quad and hands DrawText an absolute one. Only r, g and b
// are passed on, so an alpha set in the colour has no effect here.
void Widget::Text(const Ref<zeptoc::String>& text, int32_t alignment, float dx, float dy, float size,
                  Color colour)
{
    DrawText(text, alignment, x + dx, y + dy, size, colour.r, colour.g, colour.b);
}

// Picks the drawing method from the kind. Several of these methods also write anim fields or texts
// of the widget, so a draw is not free of side effects, and the same anim field means different
// things to different kinds. A kind without a case draws nothing.
void Widget::Draw()
{
    switch (kind)
    {
    case WidgetKind::PairRow:
        DrawPairRow();
        break;
    case WidgetKind::ShipMarker:
        DrawShipMarker();
        break;
    case WidgetKind::Banner:
        DrawBanner();
        break;
    case WidgetKind::TextButton:
        DrawTextButton();
        break;
    case WidgetKind::PanelRow:
        DrawPanelRow();
        break;
    case WidgetKind::MenuHeading:
        DrawMenuHeading();
        break;
    case WidgetKind::Button:
        DrawButton();
        break;
    case WidgetKind::SmallButton:
        DrawSmallButton();
        break;
    case WidgetKind::TrackRow:
        DrawTrackRow();
        break;
    case WidgetKind::ArrowButton:
        DrawArrowButton();
        break;
    case WidgetKind::OptionRow:
        // A disabled option row is left out altogether, unlike the other kinds, which are handed
        // on when disabled and choose their own look. Its anim3 also stays as it was, since
        // DrawOptionRow is what updates it.
        if (enabled)
            DrawOptionRow();
        break;
    case WidgetKind::BarredRow:
        DrawBarredRow();
        break;
    case WidgetKind::AchievementList:
        DrawAchievementList();
        break;
    case WidgetKind::Announcement:
        DrawAnnouncement();
        break;
    case WidgetKind::TitlePanel:
        DrawTitlePanel();
        break;
    case WidgetKind::HudPanel:
        DrawHudPanel();
        break;
    case WidgetKind::UpgradePanel:
        DrawUpgradePanel();
        break;
    case WidgetKind::ZoneEntry:
        DrawZoneEntry();
        break;
    case WidgetKind::ZoneStats:
        DrawZoneStats();
        break;
    case WidgetKind::ScrollArrow:
        DrawScrollArrow();
        break;
    case WidgetKind::CheckpointCard:
        DrawCheckpointCard(false);
        break;
    case WidgetKind::FrameLines:
        DrawFrameLines();
        break;
    case WidgetKind::ListBar:
        DrawListBar();
        break;
    case WidgetKind::Slider:
        DrawSlider();
        break;
    case WidgetKind::LongFrameLines:
        DrawLongFrameLines();
        break;
    case WidgetKind::IntroRow:
        DrawIntroRow();
        break;
    case WidgetKind::TallyLine:
        DrawTallyLine(0);
        break;
    case WidgetKind::TallyLineHighlighted:
        DrawTallyLine(1);
        break;
    case WidgetKind::SmallCheckpointCard:
        DrawCheckpointCard(true);
        break;
    case WidgetKind::ExtraStageEntry:
        DrawExtraStageEntry();
        break;
    case WidgetKind::ExtraStageInfo:
        DrawExtraStageInfo();
        break;
    case WidgetKind::CurrencyPopup:
        // A popup is skipped at openness 0. Its plate is sized from openness and is at its widest
        // there, so this test is what keeps a fully closed popup from being worked on at all.
        if (openness > 0.0f)
            DrawCurrencyPopup();
        break;
    case WidgetKind::AchievementPopup:
        if (openness > 0.0f)
            DrawAchievementPopup();
        break;
    case WidgetKind::StoreItem:
        DrawStoreItem();
        break;
    case WidgetKind::TitleEmblem:
        DrawTitleEmblem();
        break;
    case WidgetKind::FramedIcon:
        DrawFramedIcon();
        break;
    case WidgetKind::IconButton:
        DrawIconButton();
        break;
    case WidgetKind::PlayOverlay:
        DrawPlayOverlay();
        break;
    default:
        break;
    }
}

// --- Shared helpers ---

void Widget::DrawTag(const Ref<zeptoc::String>& text, bool withBar, float atX, float atY, float scale)
{
    const GameCore& g = *game;
    if (withBar)
        game->DrawQuadAlpha(62, atX, atY, 200.0f * scale, 20.0f * scale, g.paletteColour3, openness);
    // The tag grows with a long text, so every digit stays on it.
    const float half = std::fmax(49.5f * scale, game->TextHalfWidth(text, 0.9f * scale * 14.0f) +
                                                    WidgetGeometry::kTagTextMargin * scale);
    game->DrawQuadAlpha(74, atX, atY, half, 18.0f * scale, g.paletteColour4, openness);
    const Color c = g.paletteColour6;
    DrawText(text, 1, atX, atY + 1.0f, 0.9f * scale, c.r, c.g, c.b);
}

// The position is absolute and used as given, so a caller that slides adds its offset first, as
// DrawTitlePanel does. Glow runs from 0 to 1 and moves the inner bar from paletteColour2 to
// paletteColour5 at half the opacity of the bar behind it.
void Widget::DrawTitleBar(const Ref<zeptoc::String>& text, float atX, float atY, float glow)
{
    const GameCore& g = *game;
    game->DrawQuadAlpha(62, atX, atY, 750.0f, 26.0f, g.paletteColour4, openness);
    game->DrawQuadAlpha(60, atX, atY, 600.0f, 20.0f, Lerp(g.paletteColour2, g.paletteColour5, glow),
                        0.5f * openness);
    const Color c = g.paletteColour6;
    DrawText(text, 1, atX, atY, 1.4f, c.r, c.g, c.b);
}

// Draws one row button from the arguments, but opening, value and flag are still read from the
// widget. A caller drawing several rows through one widget would therefore give them the same
// badge and dimming.
void Widget::DrawRowButton(const Ref<zeptoc::String>& text, bool isHighlighted, bool isEnabled, float atX,
                           float atY, float pulse, float slideFactor)
{
    const GameCore& g = *game;
    // slideFactor is the squared remaining share that DrawSmallButton works out, not the openness.
    // At 0.25 the row stands a quarter of its half width from its place; at 0 it is in place.
    const float slide = (opening ? -1.0f : 1.0f) * g.rowHalf.x * slideFactor;
    const float px = atX + slide;
    const Vector2 size = g.rowHalf;
    Color plate = g.paletteColour2;
    // DrawQuad takes no separate alpha here, so the fade has to be put into the colour before the
    // call.
    plate.a = openness;
    game->DrawQuad(62, px, atY, size.x, size.y, plate);
    if (isHighlighted)
    {
        Color glow = g.paletteColour5;
        // The glow pulses between half and full opacity, so a highlighted row stays recognisable
        // at the low point: pulse 0 gives 0.5 and pulse 1 gives 1, both times openness.
        glow.a = (0.5f * pulse + 0.5f) * openness;
        game->DrawQuad(61, px, atY, size.x, size.y, glow);
    }
    if (value == 1)
        DrawTag(emptyText, false, px, atY, 1.5f);
    // Disabled and flagged rows look alike and leave here, so the plate for value 2 below appears
    // only on an enabled, unflagged row. The tag for value 1 has already been drawn by then and
    // appears in both cases.
    if (!isEnabled || flag)
    {
        const Color c = DimmedText(g);
        DrawText(text, 1, px, atY, 1.5f, c.r, c.g, c.b);
        return;
    }
    const Color c = g.paletteColour6;
    DrawText(text, 1, px, atY, 1.5f, c.r, c.g, c.b);
    if (value == 2)
    {
        game->DrawQuadAlpha(60, px, atY - 38.0f, 150.0f, 13.0f, g.paletteColour6, openness);
        const Color t = g.paletteColour1;
        DrawText(Fixed(RowPlateNew), 1, px, atY - 38.0f, 0.8f, t.r, t.g, t.b);
    }
}

// Draws ship 0's bombs as a centred row of icons, with a second row for its lives beside it. The
// ship's counters decide how many icons are filled; the widget's anim0 sizes the one being
// refilled and anim2 drives a flash on the last filled one.
void Widget::DrawShipIcons(float atX, float atY, float size)
{
    GameCore& g = *game;
    const PlayerShip& ship = *g.ships->ships->At(0);
    const float s = size;
    // Kept in the widget as the size of the latest call, so after two calls in one draw the second
    // call's size remains.
    iconSize = s;
    const int32_t n = ship.bombCapacity;
    const int32_t t = ship.bombs;
    const float k1 = iconFactorFilled;
    const float k2 = iconFactorEmpty;
    // These colours are picked at random on each call, which makes the filled icons shimmer from
    // draw to draw. The colour of the empty icons is fixed.
    Color a = Hsv(VexelEngine::Random::Range(0.775f, 0.825f), 1.0f, 0.75f);
    Color b = Hsv(VexelEngine::Random::Range(0.7f, 0.9f), 0.7f, 1.0f);
    Color c = Hsv(0.8f, 1.0f, 0.5f);
    for (int32_t i = 0; i < n; i++)
    {
        if (g.rainbowShots)
        {
            // With rainbowShots each icon takes its own hue, 0.1 further on than its neighbour and
            // shifted as a whole by switchHue. The inner colour still shimmers, within 0.1 to
            // either side of that hue.
            const float h = 0.1f * (float)i + g.switchHue;
            a = Hsv(h, 1.0f, 0.725f);
            b = Hsv(VexelEngine::Random::Range(h - 0.1f, h + 0.1f), 0.65f, 1.0f);
            c = Hsv(h, 1.0f, 0.45f);
        }
        // Icons stand 2 * s apart and the row is centred on atX for any count. With three icons of
        // size 12 the offsets are -24, 0 and 24.
        const float ix = atX - s * (float)(n - 1) + 2.0f * s * (float)i;
        // With t bombs held, icons before t are full, icon t is the one growing with anim0 and
        // those after it are empty. When t equals the capacity no index reaches t, so no growing
        // icon is drawn.
        if (i < t)
        {
            g.DrawSpriteAlpha(67, ix, atY, k1 * s, k1 * s, kQuarterPi, a, openness);
            g.DrawSpriteAlpha(66, ix, atY, k1 * s, k1 * s, kQuarterPi, b, openness);
        }
        else if (i > t)
            g.DrawSpriteAlpha(67, ix, atY, k2 * s, k2 * s, kQuarterPi, c, openness);
        else
        {
            g.DrawSpriteAlpha(67, ix, atY, k2 * s, k2 * s, kQuarterPi, c, openness);
            g.DrawSpriteAlpha(66, ix, atY, anim0 * k2 * s, anim0 * k2 * s, kQuarterPi, a, openness);
        }
        // The flash belongs to the last filled icon, so with no bombs there is none. It spreads as
        // anim2 falls: the factor is 1.1 at anim2 = 1 and 3.6 at 0.5, while the alpha fades with
        // anim2. The 0.01 limit drops the last, nearly invisible part.
        if (i == t - 1 && anim2 > 0.01f)
        {
            const float flash = s * (6.1f - 5.0f * anim2) * k1;
            g.DrawSpriteAlpha(66, ix, atY, flash, flash, kQuarterPi, b, anim2 * openness);
        }
    }
    const int32_t m = ship.MaxLives();
    const int32_t filled = ship.lives;
    // y runs downwards, so the lives row is above the bombs when the ship is on top and below them
    // otherwise. DrawShipMarker relies on this to keep the lives between the bombs and the ship.
    const float my = ship.onTop ? atY - 2.0f * s : atY + 2.0f * s;
    const Color full = Hsv(0.6f, 0.6f, 1.0f);
    const Color empty = Hsv(0.6f, 0.7f, 1.0f);
    for (int32_t i = 0; i < m; i++)
    {
        const float mx = atX - s * (float)(m - 1) + 2.0f * s * (float)i;
        if (i < filled)
            g.DrawQuadAlpha(69, mx, my, s, s, full, openness);
        else
            g.DrawQuadAlpha(68, mx, my, s, s, empty, openness);
    }
}

// Draws one upgrade with its name, a small square at the left and four steps showing their prices.
// Level is the number of steps bought, so steps with an index below it use the pulsing mark and
// the others are coloured by whether the ship's points suffice.
void Widget::DrawUpgradeRow(int32_t level, int32_t upgrade, float atX, float atY, float pulse)
{
    GameCore& g = *game;
    PlayerShip& ship = *g.ships->ships->At(0);
    g.DrawQuadAlpha(60, atX, atY - WidgetGeometry::kUpgradeNameRise, 340.0f, 12.0f, g.paletteColour0,
                    openness);
    // A dark mid tone (the blue zones') drawn towards the light colour, readable on the name's bar.
    const Color nameColour = DimmedText(g);
    const Ref<zeptoc::String> name = ship.upgradeNames->At(upgrade);
    // The first five upgrades have their name ending at the right end of the bar, the later ones
    // starting at the left end. This matches DrawUpgradePanel, which puts the first five in one
    // column and the rest in the other.
    if (upgrade < 5)
        DrawText(name, 2, atX + 168.75f, atY - WidgetGeometry::kUpgradeNameRise, 1.0f, nameColour.r,
                 nameColour.g, nameColour.b);
    else
        DrawText(name, 0, atX - 168.75f, atY - WidgetGeometry::kUpgradeNameRise, 1.0f, nameColour.r,
                 nameColour.g, nameColour.b);
    g.DrawQuadAlpha(75, atX - 202.5f, atY, 27.0f, 27.0f, level > 0 ? g.paletteColour3 : g.paletteColour1,
                    openness);
    static constexpr float kMarkX[4] = {-135.0f, -45.0f, 45.0f, 135.0f};
    for (int32_t L = 0; L < 4; L++)
    {
        const float mx = atX + kMarkX[L];
        Color label;
        float glyph;
        const bool bought = L < level;
        if (bought)
        {
            label = g.paletteColour5;
            glyph = 25.2f;
        }
        else
        {
            // Affordability is tested against UpgradeValueSum, while the number written on the
            // mark comes from UpgradeValue. The same test is made again for the mark's fill below,
            // so both places must change together or label and square would disagree.
            const bool affordable = ship.upgradePoints >= ship.UpgradeValueSum(upgrade, L);
            label = affordable ? g.paletteColour4 : g.paletteColour1;
            glyph = 21.0f;
        }
        // secondListValue counts steps from 1, hence L + 1; a value of 0 frames none of the four.
        // The frame is drawn before the mark and is larger, 49 against 42, so a rim of 7 is left
        // around an unbought step.
        if (g.secondListRow == upgrade && g.secondListValue == L + 1)
            g.DrawQuadAlpha(75, mx, atY, 49.0f, 49.0f, label, openness);
        if (bought)
        {
            const float half = 2.0f * pulse + 44.0f;
            g.DrawQuadAlpha(56, mx, atY, half, half, Lerp(g.paletteColour6, g.paletteColour4, pulse),
                            openness);
        }
        else
        {
            const bool affordable = ship.upgradePoints >= ship.UpgradeValueSum(upgrade, L);
            g.DrawQuadAlpha(75, mx, atY, 42.0f, 42.0f, affordable ? g.paletteColour3 : g.paletteColour0,
                            openness);
        }
        label.a = openness;
        // Entry 0 holds the points line of DrawUpgradePanel, so the prices start at 1 with four
        // entries for each upgrade. Upgrade 9, step 3 uses 1 + 36 + 3 = 40, within the 48 of
        // kCachedTexts; more steps or upgrades need this sum checked again.
        g.DrawTextCentred(NumberText(1 + upgrade * 4 + L, ship.UpgradeValue(upgrade, L), 0), mx, atY, glyph,
                          label);
    }
}

// Compact form without prices, focus frame or affordability, and with three marks instead of four:
// a level of 3 or more shows them all filled. It uses no cached number texts, which leaves entries
// 0 and 1 free for DrawExtraStageInfo.
void Widget::DrawUpgradeRowSmall(int32_t level, int32_t upgrade, float atX, float atY, float pulse)
{
    GameCore& g = *game;
    const PlayerShip& ship = *g.ships->ships->At(0);
    g.DrawQuadAlpha(60, atX, atY - 30.0f, 200.0f, 13.0f, g.paletteColour1, openness);
    // The palette's light colour: its mid tones are the bar's own hue, too close to it to read.
    const Color nameColour = g.paletteColour6;
    DrawText(ship.upgradeNames->At(upgrade), 1, atX, atY - 30.0f, 0.9f, nameColour.r, nameColour.g,
             nameColour.b);
    static constexpr float kMarkX[3] = {-60.0f, -20.0f, 20.0f};
    for (int32_t L = 0; L < 3; L++)
    {
        if (L < level)
            g.DrawQuadAlpha(56, atX + kMarkX[L], atY, 15.0f, 15.0f,
                            Lerp(g.paletteColour5, g.paletteColour6, pulse), openness);
        else
            g.DrawQuadAlpha(75, atX + kMarkX[L], atY, 15.0f, 15.0f, g.paletteColour2, openness);
    }
}

// Draws the swipe figure for one phase, anim1 from 0 to 1: growing marks along the middle, two
// hands passing each other and a word that fades at the end. It overwrites anim2, so a widget that
// shows this figure cannot keep a value of its own there.
void Widget::DrawSwipeDemo(float atX, float atY)
{
    using namespace WidgetGeometry;
    GameCore& g = *game;
    g.DrawQuadAlpha(60, atX, atY - 60.0f, 270.0f, 3.0f, g.paletteColour1, openness);
    g.DrawQuadAlpha(60, atX, atY + 60.0f, 390.0f, 3.0f, g.paletteColour1, openness);
    g.DrawSpriteAlpha(60, atX + 330.0f, atY, 75.0f, 3.0f, kQuarterPi, g.paletteColour1, openness);
    g.DrawSpriteAlpha(60, atX - 330.0f, atY, 75.0f, 3.0f, -kQuarterPi, g.paletteColour1, openness);
    for (int32_t i = 0; i < 4; i++)
    {
        // Each mark stays at its place and grows while it fades. For i = 2 at anim1 = 0.5, grow is
        // 2.5, giving half sizes 37.5 by 18.75, and alpha is 1 - 0.5 - 0.125 = 0.375. The last
        // mark reaches alpha 0 just as anim1 reaches 1.
        const float grow = (float)i + anim1;
        const float alpha = (1.0f - (float)i / 4.0f - anim1 / 4.0f) * openness;
        g.DrawQuadAlpha(76, atX + kSwipeMarkStart + kSwipeMarkStep * (float)i, atY, grow * 15.0f, grow * 7.5f,
                        g.paletteColour5, alpha);
    }
    Color hand = g.paletteColour6;
    hand.a = openness;
    // The lower hand goes from -200 to +200 while the upper one goes from +200 to -200, so they
    // are level with each other at anim1 = 0.5, just when the word appears.
    const float travel = kSwipeHandTravel * anim1;
    g.DrawQuadFlip(78, false, atX - 200.0f + travel, atY + kSwipeHandRise, kSwipeHandHalfWidth,
                   kSwipeHandHalfHeight, hand);
    g.DrawQuadFlip(78, true, atX + 200.0f - travel, atY - kSwipeHandRise, kSwipeHandHalfWidth,
                   kSwipeHandHalfHeight, hand);
    // The word is hidden for the first half, appears at nearly full strength just past 0.5 and
    // fades to 0 at the end: anim1 = 0.75 gives 0.5.
    anim2 = anim1 > 0.5f ? 2.0f * (1.0f - anim1) : 0.0f;
    const Color c = g.paletteColour4;
    DrawTextAlpha(Fixed(OverlaySwipeText), 1, atX, atY, 1.5f, c.r, c.g, c.b, anim2 * openness);
}

// --- Menu kinds ---

void Widget::DrawPairRow()
{
    const GameCore& g = *game;
    Quad(62, 0.0f, 0.0f, 500.0f, 24.0f, Lerp(g.paletteColour2, g.paletteColour5, anim0));
    const float s = Slide(350.0f);
    Text(text1, 0, -350.0f + s, 0.0f, 1.3f, g.paletteColour6);
    Text(text2, 2, 350.0f + s, 0.0f, 1.3f, g.paletteColour6);
}

// The captions are optional: text2 stands above the bar and text3 below it. DrawPanelRow uses
// these two fields the other way round, so changing a widget's kind between the two swaps its
// captions.
void Widget::DrawBanner()
{
    const GameCore& g = *game;
    Quad(60, 0.0f, 0.0f, 450.0f, 22.0f, Lerp(g.paletteColour2, g.paletteColour5, anim0));
    const float s = Slide(350.0f);
    Text(text1, 1, s, 1.0f, 1.8f, g.paletteColour6);
    if (!IsEmpty(text2))
        Text(text2, 1, s, -WidgetGeometry::kBannerCaptionRise, 1.1f, g.paletteColour4);
    if (!IsEmpty(text3))
        Text(text3, 1, s, WidgetGeometry::kBannerCaptionDrop, 1.1f, g.paletteColour4);
}

// The bar stays put while the texts slide. Being disabled changes only the colour of text1; the
// optional text2 below looks the same either way.
void Widget::DrawTextButton()
{
    const GameCore& g = *game;
    Quad(60, 0.0f, 0.0f, 650.0f, 18.0f, g.paletteColour1);
    const float s = Slide(250.0f);
    Text(text1, 1, s, 1.0f, 1.0f, enabled ? g.paletteColour5 : g.paletteColour3);
    if (!IsEmpty(text2))
        Text(text2, 1, s, 29.0f, 1.0f, g.paletteColour4);
}

void Widget::DrawPanelRow()
{
    const GameCore& g = *game;
    // With flag set the row travels with the zone pages by adding zoneScroll, the same offset the
    // zone entries use. The opening slide is added on top, so both movements can run at once.
    const float dx = (flag ? g.zoneScroll : 0.0f) + Slide(450.0f);
    Quad(61, dx, 0.0f, 500.0f, 36.0f, Lerp(g.paletteColour2, g.paletteColour5, anim0));
    // Here text2 is the caption below the row and text3 the one above it, the reverse of
    // DrawBanner.
    if (!IsEmpty(text2))
        Text(text2, 1, dx, WidgetGeometry::kPanelRowCaptionDrop, 1.2f, g.paletteColour4);
    if (!IsEmpty(text3))
        Text(text3, 1, dx, -WidgetGeometry::kPanelRowCaptionRise, 1.2f, g.paletteColour4);
    const Color c = g.paletteColour6;
    DrawTextLarge(text1, 1, x + dx, y + 1.0f, 1.2f, c.r, c.g, c.b);
}

void Widget::DrawMenuHeading()
{
    const GameCore& g = *game;
    Quad(62, 0.0f, 0.0f, 1600.0f, 38.0f, Lerp(g.paletteColour1, g.paletteColour4, 0.5f * anim0 + 0.5f));
    QuadAlpha(60, 0.0f, 0.0f, 750.0f, 32.0f, Lerp(g.paletteColour5, g.paletteColour6, anim0),
              0.8f * openness);
    // The two lines take the slide with opposite signs, so they come from opposite sides and meet
    // at the anchor. While opening, s is negative: the upper line starts to the right and the
    // lower one to the left.
    const float s = Slide(400.0f);
    // The colours trade places between the lines: a on a shadow of b above, b on a shadow of a
    // below. As anim0 moves both blends, the lines keep contrasting with each other and with their
    // own shadows.
    const Color a = Lerp(g.paletteColour6, g.paletteColour4, anim0);
    const Color b = Lerp(g.paletteColour2, g.paletteColour1, anim0);
    DrawTextShadowed(Fixed(HeadingLine), 1, x - s, y - 60.0f, 1.0f, a, b);
    DrawTextShadowed(Fixed(HeadingMain), 1, x + s, y + 2.0f, 1.25f, b, a);
}

void Widget::DrawButton()
{
    const GameCore& g = *game;
    // The slide of the previous draw, so the button trails its fade by one frame.
    const float f = anim3;
    const float dx = (opening ? -1.0f : 1.0f) * g.rowHalfWide.x * f;
    // Written after f was read, for the next draw. That makes anim3 draw state for this kind, so
    // other code must not use it here; other kinds use the same field as a position or a glow.
    anim3 = (1.0f - openness) * (1.0f - openness);
    Quad(62, dx, 0.0f, g.rowHalfWide.x, g.rowHalfWide.y, Lerp(g.paletteColour2, g.paletteColour5, anim0));
    if (highlighted)
        Quad(61, dx, 0.0f, g.rowHalfWide.x, g.rowHalfWide.y, g.paletteColour5);
    if (flag)
        DrawTag(emptyText, false, x + dx, y, 1.85f);
    Text(text1, 1, dx, 1.0f, 2.0f, enabled ? g.paletteColour6 : g.paletteColour3);
}

// Works out the squared slide share from the current openness, so unlike DrawButton it moves in
// step with its fade. DrawRowButton multiplies the share by the row's half width and picks the
// direction.
void Widget::DrawSmallButton()
{
    const float f = (1.0f - openness) * (1.0f - openness);
    DrawRowButton(text1, highlighted, enabled, x, y, anim0, f);
}

void Widget::DrawOptionRow()
{
    const GameCore& g = *game;
    const float f = anim3;
    // The plate's centre rests 300 right of the anchor, which leaves room for the label on the
    // left. With a row half width of 150 the plate starts at 150 and the label ends at 150 - 24 =
    // 126.
    const float dx = 300.0f + (opening ? -1.0f : 1.0f) * g.rowHalf.x * f;
    anim3 = (1.0f - openness) * (1.0f - openness);
    Quad(62, dx, 0.0f, g.rowHalf.x, g.rowHalf.y, Lerp(g.paletteColour3, g.paletteColour5, anim0));
    // dx already carries the row's +300 shift: the value sits once on the row, not 300 past it. The
    // label ends left of the plate, so a long one grows away from it.
    Text(text1, 2, dx - g.rowHalf.x - WidgetGeometry::kOptionLabelGap, 0.0f, 1.5f, g.paletteColour6);
    Text(text2, 1, dx, 0.0f, 1.5f, g.paletteColour6);
}

void Widget::DrawBarredRow()
{
    GameCore& g = *game;
    const float dx = Slide(g.rowHalf.x);
    Color plate = g.paletteColour2;
    plate.a = openness;
    g.DrawQuad(62, x + dx, y, g.rowHalf.x, g.rowHalf.y, plate);
    if (highlighted)
    {
        Color glow = g.paletteColour5;
        glow.a = (0.5f * anim0 + 0.5f) * openness;
        g.DrawQuad(61, x + dx, y, g.rowHalf.x, g.rowHalf.y, glow);
    }
    Text(text1, 1, dx, 0.0f, 1.3f, g.paletteColour6);
    // Three half-transparent bars below the row, 35 apart. Being 32 high each, they leave gaps of
    // 3; they slide with the row but carry no text here.
    QuadAlpha(60, dx, 43.0f, 600.0f, 16.0f, g.paletteColour1, 0.5f * openness);
    QuadAlpha(60, dx, 78.0f, 600.0f, 16.0f, g.paletteColour1, 0.5f * openness);
    QuadAlpha(60, dx, 113.0f, 600.0f, 16.0f, g.paletteColour1, 0.5f * openness);
}

// Each caption has its own plate, and both are left out together when its text is empty. The title
// bar takes an absolute position, hence x + dx there and plain dx for the quads.
void Widget::DrawTitlePanel()
{
    const GameCore& g = *game;
    const float dx = Slide(250.0f);
    DrawTitleBar(text1, x + dx, y, anim0);
    if (!IsEmpty(text2))
    {
        Quad(60, dx, -40.0f, 450.0f, 16.0f, g.paletteColour1);
        Text(text2, 1, dx, -39.0f, 1.2f, g.paletteColour4);
    }
    if (!IsEmpty(text3))
    {
        Quad(60, dx, 40.0f, 450.0f, 16.0f, g.paletteColour1);
        Text(text3, 1, dx, 41.0f, 1.2f, g.paletteColour4);
    }
}

void Widget::DrawStoreItem()
{
    const GameCore& g = *game;
    Color panel;
    Color textColour;
    // enabled alone picks the colours, and it also picks the phase: anim0 pulses an enabled item
    // and anim2 a disabled one. Flag is not looked at until the notice below.
    if (enabled)
    {
        panel = Lerp(g.paletteColour3, g.paletteColour5, anim0);
        textColour = g.paletteColour6;
    }
    else
    {
        panel = Lerp(g.paletteColour2, g.paletteColour5, anim2);
        textColour = g.paletteColour4;
        QuadAlpha(48, 0.0f, 0.0f, 300.0f, 13.0f, panel, 0.8f * openness);
    }
    Quad(61, 0.0f, 0.0f, g.rowHalf.x + 20.0f, g.rowHalf.y - 3.0f, panel);
    Text(text1, 1, 0.0f, 0.0f, 1.4f, textColour);
    // Flag wins over enabled: a flagged item shows the owned notice whatever its other state. Only
    // an enabled item without the flag shows text2 on a tag; the rest show the unavailable notice.
    if (flag)
    {
        Quad(60, 0.0f, 40.0f, 200.0f, 18.0f, g.paletteColour1);
        Text(Fixed(OwnedNotice), 1, 0.0f, 41.0f, 1.0f, g.paletteColour4);
    }
    else if (enabled)
        DrawTag(text2, true, x, y + 42.0f, 1.0f);
    else
    {
        Quad(60, 0.0f, 40.0f, 200.0f, 18.0f, g.paletteColour1);
        Text(Fixed(UnavailableNotice), 1, 0.0f, 41.0f, 1.0f, g.paletteColour4);
    }
}

void Widget::DrawTitleEmblem()
{
    // The backing plate keeps a tenth of its opacity when anim2 is 0, while the emblem on it,
    // drawn with ringAlpha, disappears completely.
    GameCore& g = *game;
    QuadAlpha(61, 0.0f, 0.0f, g.panelHalf.x - 10.0f, g.panelHalf.y - 10.0f, g.paletteColour2,
              openness * (0.9f * anim2 + 0.1f));
    const float ringAlpha = anim2 * openness;
    if (value == 1)
    {
        // Twenty rays 18 degrees apart. The hue step of 0.05 adds up to 1 over the circle, so the
        // colours close without a seam, and anim0 turns them all together. Odd rays are thinner,
        // longer and set further out than even ones.
        for (int32_t i = 0; i < 20; i++)
        {
            const Vector2 d = GameCore::DirectionFromAngle(kPi * 2.0f * (float)i / 20.0f);
            const Color c = Hsv(0.05f * (float)i + anim0, 0.8f, 1.0f);
            if (i % 2 == 0)
                g.DrawSpriteAlpha(23, x + d.x * 28.0f, y + d.y * 28.0f, 4.0f, 26.0f,
                                  kPi * 2.0f * (float)i / 20.0f, c, ringAlpha);
            else
                g.DrawSpriteAlpha(23, x + d.x * 33.0f, y + d.y * 33.0f, 3.0f, 28.0f,
                                  kPi * 2.0f * (float)i / 20.0f, c, 0.8f * ringAlpha);
        }
    }
    else if (value == 2)
    {
        for (int32_t i = 0; i < 4; i++)
        {
            const Vector2 d = GameCore::DirectionFromAngle((float)i * kPi / 2.0f);
            g.DrawQuadAlpha(7, x + d.x * 20.0f, y + d.y * 20.0f, 18.0f, 18.0f,
                            Hsv(0.25f * (float)i + anim0, 0.8f, 1.0f), ringAlpha);
        }
    }
    else
    {
        // Seven upright bars 12 apart, laid from right to left: i = 0 is at +36, i = 3 at 0 and i
        // = 6 at -36. Each is 20 wide, so neighbours overlap. This is also the look for any value
        // other than 1 and 2.
        for (int32_t i = 0; i < 7; i++)
            QuadAlpha(20, 12.0f * (float)(3 - i), 4.0f, 10.0f, 36.0f,
                      Hsv(0.1f * (float)i + anim0, 0.8f, 1.0f), ringAlpha);
    }
}

void Widget::DrawFramedIcon()
{
    GameCore& g = *game;
    const float dx = Slide(200.0f);
    Quad(61, dx, 0.0f, g.panelHalf.x - 10.0f, g.panelHalf.y - 10.0f,
         Lerp(g.paletteColour2, g.paletteColour5, anim0));
    // value is a sprite number, checked against the length of the sprite table before use; one
    // outside it leaves an empty frame. For this kind anim1 and anim2 are the icon's half width
    // and half height, not animation phases.
    if (value >= 0 && value < (int32_t)g.spriteUvTopLeft->GetLength())
        Quad(value, dx, 0.0f, anim1, anim2, enabled ? g.paletteColour6 : g.paletteColour3);
}

void Widget::DrawIconButton()
{
    GameCore& g = *game;
    const float dx = Slide(200.0f);
    const Color plate = Lerp(g.paletteColour3, g.paletteColour5, anim0);
    // Flag chooses the wide plate. In both sizes text1 wins over a picture; without a text the
    // wide button shows the sprite numbered by value if it is in range, while the small one shows
    // a fixed sprite and ignores value.
    if (flag)
    {
        Quad(62, dx, 0.0f, g.rowHalfWide.x, g.rowHalfWide.y, plate);
        if (!IsEmpty(text1))
            Text(text1, 1, dx, 0.0f, 1.3f, g.paletteColour6);
        else if (value >= 0 && value < (int32_t)g.spriteUvTopLeft->GetLength())
            Quad(value, dx, 0.0f, 32.0f, 32.0f, g.paletteColour6);
    }
    else
    {
        Quad(62, dx, 0.0f, g.rowHalf.x / 2.0f, g.rowHalf.y, plate);
        if (!IsEmpty(text1))
            Text(text1, 1, dx, 0.0f, 0.9f, g.paletteColour6);
        else
            Quad(77, dx, 0.0f, 25.0f, 25.0f, g.paletteColour6);
    }
}

// --- Play, zone and popup kinds ---

void Widget::DrawShipMarker()
{
    const PlayerShip& ship = *game->ships->ships->At(0);
    DrawShipIcons(x, y, 12.0f);
    if (!ship.headingTop)
        DrawShipIcons(ship.x, ship.onTop ? ship.y + 31.0f : ship.y - 31.0f, 6.0f);
}

void Widget::DrawTrackRow()
{
    const GameCore& g = *game;
    Quad(62, 0.0f, 0.0f, g.rowHalf.x, g.rowHalf.y, Lerp(g.paletteColour3, g.paletteColour5, anim0));
    Text(text1, 1, 0.0f, 0.0f, 1.5f, g.paletteColour6);
}

void Widget::DrawArrowButton()
{
    GameCore& g = *game;
    Quad(62, 0.0f, 0.0f, g.rowHalf.x, g.rowHalf.y, Lerp(g.paletteColour3, g.paletteColour5, anim0));
    // One sprite serves both directions: flag set draws it unturned and flag clear turns it by
    // half a circle. DrawScrollArrow uses the same rule.
    g.DrawSpriteAlpha(63, x, y, 24.0f, 28.0f, flag ? 0.0f : kPi,
                      enabled ? g.paletteColour6 : g.paletteColour3, openness);
}

void Widget::DrawAchievementList()
{
    GameCore& g = *game;
    DrawTitleBar(Fixed(AchievementTitle), x, y - 280.0f, anim0);
    const AchievementTracker& tracker = *g.achievements;
    for (int32_t i = 0; i < AchievementTracker::kCount; i++)
    {
        // Rows are 29 apart, starting 45 below the title bar. The plates of unlocked rows are 32
        // high, so two unlocked neighbours overlap by 3.
        const float ry = -235.0f + 29.0f * (float)i;
        const Ref<zeptoc::String> name = tracker.names->At(i);
        // Rewards take the cache entries after the progress numbers, which use 0 to kCount - 1.
        // The two groups need 2 * kCount entries, so kCachedTexts = 48 is enough for at most 24
        // achievements.
        const Ref<zeptoc::String> points =
            NumberText(AchievementTracker::kCount + i, tracker.rewards->At(i), 1);
        // A locked row's name starts past its progress bar, on the row's dark plate.
        if (tracker.unlocked->At(i))
        {
            Quad(61, 0.0f, ry, 700.0f, 16.0f, Lerp(g.paletteColour3, g.paletteColour5, anim0));
            Text(name, 0, -475.0f, ry, 1.1f, g.paletteColour6);
            Text(points, 2, 475.0f, ry, 1.0f, g.paletteColour5);
        }
        else
        {
            QuadAlpha(60, 0.0f, ry, 600.0f, 14.0f, g.paletteColour1, 0.8f * openness);
            DrawTag(NumberText(i, tracker.progress->At(i), 1), true, x - 420.0f, y + ry, 1.0f);
            Text(name, 0, WidgetGeometry::kLockedNameX, ry, 1.0f, g.paletteColour4);
            Text(points, 2, 475.0f, ry, 1.0f, g.paletteColour4);
        }
    }
}

void Widget::DrawAnnouncement()
{
    const GameCore& g = *game;
    Quad(62, 0.0f, 0.0f, 1200.0f, 54.0f, Lerp(g.paletteColour1, g.paletteColour2, 0.5f * anim0 + 0.5f));
    Quad(61, 0.0f, 0.0f, 650.0f, 54.0f, Lerp(g.paletteColour4, g.paletteColour5, anim0));
    // A separate flash over both plates: its strength is anim3 alone, independent of the anim0
    // pulse in the colours, and at anim3 = 0 it is invisible.
    QuadAlpha(58, 0.0f, 0.0f, 1200.0f, 80.0f, g.paletteColour5, anim3 * openness);
    Text(text1, 1, 0.0f, -70.0f, 1.5f, g.paletteColour4);
    DrawTextOutlined(Fixed(AnnouncementText), 1, x, y, 1.5f, Lerp(g.paletteColour4, g.paletteColour6, anim0),
                     g.paletteColour3);
}

void Widget::DrawHudPanel()
{
    GameCore& g = *game;
    const Color c = g.paletteColour1;
    // For this kind the two tint fields are fade factors: the wave and the score use the high one,
    // the other lines the low one.
    const float lo = tintLow;
    const float hi = tintHigh;
    DrawTextLargeFaded(NumberText(0, g.WaveInZone(g.wave), 2 + SummaryWave), 1, x, y - 130.0f, 1.25f, c.r,
                       c.g, c.b, hi);
    DrawTextLargeFaded(g.ZoneName(g.wave, g.extraMode), 1, x, y - 170.0f, 0.5f, c.r, c.g, c.b, lo);
    // Without a name list, or with a difficulty outside it, the mode line is left out and the
    // other lines keep their places.
    if (g.difficultyNames.Get() != nullptr && g.difficulty >= 0 &&
        g.difficulty < (int32_t)g.difficultyNames->GetLength())
    {
        // Mode and multiplier in one key; the text is made again only when either changes.
        const int64_t key = (int64_t)g.difficulty * 4294967296LL + (uint32_t)g.ScoreMultiplier();
        Ref<zeptoc::String>& kept = cachedTexts->At(1);
        // Entry 1 is looked after by hand here, because its text joins three parts that NumberText
        // cannot build. The null test is needed as well as the key test, since the stored value
        // says nothing until a text exists. No NumberText call of this kind may use entry 1.
        if (kept.Get() == nullptr || cachedValues->At(1) != key)
        {
            const std::string line = Utf8(g.difficultyNames->At(g.difficulty)) + Utf8(Fixed(SummaryJoiner)) +
                                     std::to_string(g.ScoreMultiplier());
            kept = NewText(line.c_str());
            cachedValues->At(1) = key;
        }
        DrawTextLargeFaded(kept, 1, x, y - 90.0f, 0.5f, c.r, c.g, c.b, lo);
    }
    DrawTextLargeFaded(Fixed(SummaryScore), 1, x, y - 10.0f, 0.5f, c.r, c.g, c.b, lo);
    DrawTextLargeFaded(NumberText(2, g.score, 1), 1, x, y + 30.0f, 1.25f, c.r, c.g, c.b, hi);
    DrawTextLargeFaded(Fixed(SummaryTotal), 0, x - 300.0f, y + 110.0f, 0.5f, c.r, c.g, c.b, lo);
    DrawTextLargeFaded(NumberText(3, g.runningTotal, 1), 2, x + 300.0f, y + 110.0f, 0.5f, c.r, c.g, c.b, lo);
    DrawTextLargeFaded(Fixed(SummaryCurrency), 0, x - 300.0f, y + 160.0f, 0.5f, c.r, c.g, c.b, lo);
    DrawTextLargeFaded(NumberText(4, g.currency, 1), 2, x + 300.0f, y + 160.0f, 0.5f, c.r, c.g, c.b, lo);
}

void Widget::DrawUpgradePanel()
{
    GameCore& g = *game;
    const PlayerShip& ship = *g.ships->ships->At(0);
    const int32_t points = ship.upgradePoints;
    // Without points the bar and its text take darker palette colours and the text stops pulsing;
    // with points the text pulses with anim1.
    Quad(60, 0.0f, -276.0f, 600.0f, 14.0f, points <= 0 ? g.paletteColour0 : g.paletteColour1);
    Text(NumberText(0, points, 2 + UpgradePointsLabel), 1, 0.0f, -275.0f, 1.0f,
         points <= 0 ? g.paletteColour3 : Lerp(g.paletteColour5, g.paletteColour6, anim1));
    for (int32_t i = 0; i < GameCore::baseCount && i < 10; i++)
    {
        // The list's vectors are used as separate numbers: secondListOrigin.x and .y are the x
        // positions of the two columns, secondListRowSize.y is the first row's y and
        // secondListCell.x the step downwards. Upgrade 7 is thus in the second column, two steps
        // down. These positions are absolute, so the rows do not follow the widget's anchor.
        const float rx = i < 5 ? g.secondListOrigin.x : g.secondListOrigin.y;
        const float ry = g.secondListRowSize.y + g.secondListCell.x * (float)(i % 5);
        DrawUpgradeRow(ship.upgradeLevels->At(i), i, rx, ry, anim1);
    }
}

// Draws one entry on the scrolling zone pages in one of two forms. With option clear it is a card
// with a name and number, dimmed when not enabled; with option set it shows a zone name, a label
// and an amount on a tag. The bar with text3 at the bottom belongs to both.
void Widget::DrawZoneEntry()
{
    GameCore& g = *game;
    const float dx = g.zoneScroll + Slide(350.0f);
    const Vector2 size = g.panelHalfLarge;
    Quad(60, dx, 75.0f, size.x - 20.0f, 14.0f, g.paletteColour1);
    Text(text3, 1, dx, 76.0f, 1.0f, enabled ? g.paletteColour4 : DimmedText(g));
    if (!option)
    {
        QuadAlpha(62, dx, -5.0f, size.x, size.y, enabled ? g.paletteColour2 : g.paletteColour1,
                  0.8f * openness);
        if (highlighted)
            QuadAlpha(61, dx, -5.0f, size.x, size.y, g.paletteColour5, (0.5f * anim0 + 0.5f) * openness);
        // A locked entry's text is dimmed, yet stands out from its dark plate.
        const Color t = enabled ? g.paletteColour6 : DimmedText(g);
        // Value 6 has no number line, so its name sits at the middle instead of 20 above. With a
        // notice the rest moves down by 15: for value 3 the notice is at -35, the name at -5 and
        // the number at 33; without it the name is at -20 and the number at 18.
        float base = value == 6 ? 0.0f : -20.0f;
        if (flag)
        {
            Text(Fixed(ZoneCardNotice), 1, dx, base - 15.0f, 1.2f, t);
            base += 15.0f;
        }
        // text2 is set again on each draw of this form, so a text put there by other code does not
        // last.
        text2 = value == 6 ? emptyText : NumberText(0, value, 0);
        Text(text1, 1, dx, base, 1.2f, t);
        Text(text2, 1, dx, base + 38.0f, 2.0f, t);
        return;
    }
    // value counts zones from 1 while ZoneStartWave is given a zone from 0. The range test keeps
    // other values from being looked up; the name is then simply left out. In this form flag is
    // passed as the second argument of ZoneName, where DrawHudPanel passes extraMode.
    if (value >= 1 && value <= 6)
        Text(g.ZoneName(g.ZoneStartWave(value - 1), flag), 1, dx, -45.0f, 0.9f, g.paletteColour4);
    Quad(60, dx, -22.0f, size.x - 20.0f, 15.0f, g.paletteColour1);
    Text(Fixed(ZoneCardLabel), 1, dx, -22.0f, 0.9f, g.paletteColour4);
    Quad(62, dx, 25.0f, size.x - 10.0f, 35.0f, g.paletteColour2);
    if (highlighted)
        QuadAlpha(61, dx, 25.0f, size.x - 10.0f, 35.0f, g.paletteColour5, (0.5f * anim0 + 0.5f) * openness);
    // The amount is a hundred times value, so 3 shows as 300. It has entry 1 to itself because the
    // cache compares only numbers, not forms: sharing entry 0 with the plain number above could
    // bring back a text in the wrong form.
    DrawTag(NumberText(1, (int64_t)value * 100, 1), false, x + dx, y + 25.0f, 1.8f);
}

void Widget::DrawZoneStats()
{
    const GameCore& g = *game;
    const float dx = g.zoneScroll + Slide(350.0f);
    // The two halves differ only in side, text and caption: text1 with the left caption at -300,
    // text2 with the right one at +300. Both follow the zone pages through zoneScroll.
    for (int32_t side = 0; side < 2; side++)
    {
        const float sx = dx + (side == 0 ? -300.0f : 300.0f);
        Quad(60, sx, 0.0f, 350.0f, 18.0f, g.paletteColour0);
        Text(side == 0 ? text1 : text2, 1, sx, 1.0f, 1.2f, g.paletteColour4);
        Text(Fixed(side == 0 ? ZoneStatsLeft : ZoneStatsRight), 1, sx, -25.0f, 0.9f, g.paletteColour3);
    }
}

void Widget::DrawScrollArrow()
{
    GameCore& g = *game;
    const float s = g.zoneScroll;
    const float e = g.zonePageWidth;
    // zoneScroll runs from 0 down to -zonePageWidth. The flagged arrow is full at the far end and
    // the other at 0; each is gone once the scroll is 320 away from its end. At s = -80 the
    // unflagged arrow has 1 - 80 / 320 = 0.75. The result is stored in anim2, so that field
    // belongs to the draw here.
    if (flag)
        anim2 = s > -e ? std::fmax(0.0f, 1.0f - (s + e) / 320.0f) : 1.0f;
    else
        anim2 = s < 0.0f ? std::fmax(0.0f, 1.0f + s / 320.0f) : 1.0f;
    g.DrawSpriteAlpha(63, x + Slide(350.0f), y, 21.0f, 24.0f, flag ? 0.0f : kPi,
                      Lerp(g.paletteColour5, g.paletteColour3, anim0), anim2 * openness);
}

void Widget::DrawCheckpointCard(bool small)
{
    const GameCore& g = *game;
    const float dx = Slide(350.0f);
    // The small card starts from the larger panel size but shrinks it, while the full card widens
    // the normal one. The glow below has its own factors, chosen to stay inside the card in both
    // sizes: 0.85 of the width against 0.9, and 1.0 against 1.1.
    const Vector2 size = small ? g.panelHalfLarge : g.panelHalf;
    const float cardW = small ? 0.9f * size.x : 1.1f * size.x;
    const float cardH = small ? 0.7f * size.y : size.y;
    Quad(62, dx, 0.0f, cardW, cardH, enabled ? g.paletteColour2 : g.paletteColour1);
    if (highlighted)
    {
        const float glowW = small ? 0.85f * size.x : size.x;
        const float glowH = small ? 0.63f * size.y : 0.9f * size.y;
        QuadAlpha(60, dx, 0.0f, glowW, glowH, Lerp(g.paletteColour5, g.paletteColour4, anim0),
                  0.7f * openness);
    }
    Color main;
    Color second;
    // A locked card's text is dimmed, yet stands out from its dark plate.
    if (!enabled)
        main = second = DimmedText(g);
    else if (highlighted)
        // The glow pulses up to the mid tone: both lines in the light colour, readable all through it.
        main = second = g.paletteColour6;
    else
        main = g.paletteColour5, second = DimmedText(g);
    Text(text1, 1, dx, -20.0f, small ? 1.5f : 2.0f, main);
    if (!small)
    {
        Text(Fixed(CheckpointLabel), 1, dx, 15.0f, 0.75f, second);
        Text(text2, 1, dx, 35.0f, 1.0f, second);
    }
    else
        Text(text2, 1, dx, 30.0f, 1.0f, second);
}

void Widget::DrawFrameLines()
{
    const GameCore& g = *game;
    const float dx = Slide(550.0f);
    QuadAlpha(60, dx, 185.0f, 700.0f, 6.0f, g.paletteColour3, 0.8f * openness);
    QuadAlpha(60, dx, -185.0f, 700.0f, 6.0f, g.paletteColour3, 0.8f * openness);
}

void Widget::DrawListBar()
{
    const GameCore& g = *game;
    // Clamped and stored back, so a position run past either end does not build up and the thumb
    // stays on its track.
    anim3 = anim3 < 0.0f ? 0.0f : (anim3 > 1.0f ? 1.0f : anim3);
    Quad(61, 0.0f, 0.0f, 330.0f, 14.0f, g.paletteColour1);
    // anim2 is the share of the track the thumb covers and anim3 its position, both from 0 to 1.
    // With anim2 = 0.25 the thumb is 75 to each side and its centre moves between -225 and 225, so
    // its edges just reach -300 and 300.
    Quad(60, (600.0f - 600.0f * anim2) * (anim3 - 0.5f), 0.0f, 300.0f * anim2, 8.0f,
         Lerp(g.paletteColour4, g.paletteColour6, anim0));
}

void Widget::DrawSlider()
{
    const GameCore& g = *game;
    const Vector2 size = g.rowHalfWide;
    Quad(61, 0.0f, 0.0f, size.x, size.y - 5.0f, g.paletteColour1);
    // Here anim3 is centred on 1: 0 is the left end, 1 the middle and 2 the right end, unlike the
    // 0..1 of DrawListBar, and it is not clamped. With a half width of 300 the knob's centre
    // travels 180 each way and, being 70 to each side, stops 50 short of the plate's edge.
    QuadAlpha(61, (size.x - 120.0f) * (anim3 - 1.0f), 0.0f, 70.0f, size.y - 20.0f,
              Lerp(g.paletteColour4, g.paletteColour5, anim0), 0.9f * openness);
    Text(text1, 1, 0.0f, -45.0f, 1.2f, g.paletteColour3);
}

void Widget::DrawLongFrameLines()
{
    const GameCore& g = *game;
    const float dx = Slide(250.0f);
    Quad(60, dx, -300.0f, 800.0f, 14.0f, g.paletteColour2);
    Quad(60, dx, 300.0f, 800.0f, 14.0f, g.paletteColour2);
}

void Widget::DrawIntroRow()
{
    const GameCore& g = *game;
    // The shift depends on the row's absolute y, so rows lie along a slanted line and drift
    // sideways as they move: y = 360 gives -40, y = 600 gives 20 and y = 120 gives -100.
    const float dx = (360.0f - y) * -0.25f - 40.0f;
    Quad(62, dx, 0.0f, 600.0f, 20.0f, g.paletteColour2);
    QuadAlpha(58, dx, 0.0f, 800.0f, 40.0f, g.paletteColour5, anim1 * openness);
    Text(text1, 0, dx - 400.0f, 1.0f, 1.1f, g.IntroTextColour());
}

// Nothing is drawn until highlighted is set, so for this kind that field means shown, not focused.
// anim2 is the distance risen from 250 below the anchor, and anim1 the strength of the flash. The
// variant changes only colours, text size and indent.
void Widget::DrawTallyLine(int32_t variant)
{
    if (!highlighted)
        return;
    const GameCore& g = *game;
    const float ly = 250.0f - anim2;
    Quad(62, 0.0f, ly, 600.0f, 20.0f, variant == 0 ? g.paletteColour2 : g.paletteColour3);
    QuadAlpha(58, 0.0f, ly, 800.0f, 40.0f, g.paletteColour5, anim1 * openness);
    if (variant == 0)
        Text(text1, 0, -400.0f, 251.0f - anim2, 1.1f, g.paletteColour4);
    else
        Text(text1, 0, -420.0f, 251.0f - anim2, 1.2f, g.paletteColour5);
}

void Widget::DrawExtraStageEntry()
{
    GameCore& g = *game;
    const float dx = Slide(350.0f);
    const float w = g.panelHalfLarge.x;
    const float h = g.panelHalfLarge.y;
    Color card = enabled ? g.paletteColour1 : g.paletteColour0;
    if (highlighted)
    {
        // The highlight changes the card's colour and adds a strip near the top and bottom edges,
        // 8 inside them. The card itself is drawn after the strips at 0.8 opacity.
        card = g.paletteColour5;
        Quad(60, dx, h - 8.0f, w, 4.0f, card);
        Quad(60, dx, -(h - 8.0f), w, 4.0f, card);
    }
    QuadAlpha(60, dx, 0.0f, w, h, card, 0.8f * openness);
    const Color t = (!enabled || flag) ? DimmedText(g) : g.paletteColour6;
    Text(Fixed(ExtraStageCaption), 1, dx, -45.0f, 1.0f, t);
    DrawTextLarge(text1, 1, x + dx, y + 5.0f, 1.5f, t.r, t.g, t.b);
    // The amount is a literal in this line, not read from the game's state. It is fetched on each
    // draw, but the cache makes the text only once because the number does not change.
    const Ref<zeptoc::String> price = NumberText(0, 250, 1);
    // Flag lays the price over the middle of the card, where text1 has just been drawn. An enabled
    // card uses the bright plate with a tag; a disabled one has a plain plate of fixed width in
    // darker colours.
    if (flag)
    {
        if (enabled)
        {
            Quad(61, dx, 0.0f, w - 10.0f, 35.0f, g.paletteColour3);
            DrawTag(price, false, x + dx, y, 1.8f);
        }
        else
        {
            Quad(62, dx, 0.0f, w - 10.0f, 35.0f, g.paletteColour2);
            Quad(74, dx, 0.0f, 79.2f, 28.8f, g.paletteColour2);
            Text(price, 1, dx, 0.0f, 1.4f, g.paletteColour4);
        }
    }
    const bool plain = !enabled || flag;
    Quad(60, dx, 60.0f, w - 10.0f, 15.0f, plain ? g.paletteColour3 : g.paletteColour5);
    Text(text2, 1, dx, 60.0f, 1.0f, plain ? g.paletteColour2 : g.paletteColour1);
}

// Lays out two columns of small upgrade rows around the screen's centre, each followed by a
// caption and a record number. It ignores the widget's anchor and does not slide, so moving the
// widget has no effect on it.
void Widget::DrawExtraStageInfo()
{
    GameCore& g = *game;
    const Vector2 centre = GameCore::screenCentre;
    // Rounds down, so with an odd baseCount the last upgrade would not be shown.
    const int32_t perColumn = GameCore::baseCount / 2;
    // Carries the y of the last row drawn, under which the caption goes. It is kept across
    // columns: if the level list ends before the second column starts, its caption still lines up
    // with the first one's. With five rows it ends at centre.y - 220 + 280 = centre.y + 60.
    float lastY = centre.y;
    for (int32_t column = 0; column < 2; column++)
    {
        const float cx = centre.x + (column == 0 ? -200.0f : 200.0f);
        for (int32_t i = 0; i < perColumn; i++)
        {
            const int32_t upgrade = column * perColumn + i;
            if (upgrade >= (int32_t)g.extraStageLevels->GetLength())
                break;
            lastY = centre.y - 220.0f + 70.0f * (float)i;
            DrawUpgradeRowSmall(g.extraStageLevels->At(upgrade), upgrade, cx, lastY, anim0);
        }
        const Color caption = g.paletteColour6;
        DrawText(Fixed(column == 0 ? ExtraBestCaption : ExtraClearedCaption), 1, cx, lastY + 50.0f, 0.9f,
                 caption.r, caption.g, caption.b);
        g.DrawQuadAlpha(60, cx, lastY + 80.0f, 200.0f, 15.0f, g.paletteColour1, openness);
        const int32_t stage = g.extraStage;
        // A stage outside 0..2 shows zero in both columns instead of reading past the record
        // lists.
        int64_t number = 0;
        if (stage >= 0 && stage < 3)
            number = column == 0 ? g.extraBestScore->At(stage) : g.extraBestWave->At(stage);
        const Color c = g.paletteColour5;
        DrawText(NumberText(column, number, 1), 1, cx, lastY + 80.0f, 1.0f, c.r, c.g, c.b);
    }
}

// Shared by both popups. While opening, the soft glow widens and the plate narrows towards its
// final size: at openness 0.5, f is 0.25, so the glow is 537.5 to each side and the plate 312.5;
// fully open they are 600 and 250.
void Widget::DrawPopupPlate()
{
    const GameCore& g = *game;
    const float f = (1.0f - openness) * (1.0f - openness);
    QuadAlpha(58, 0.0f, 0.0f, 600.0f - 250.0f * f, 15.0f, g.paletteColour6, 0.4f * openness);
    Quad(62, 0.0f, 0.0f, 250.0f + 250.0f * f, 35.0f, Lerp(g.paletteColour5, g.paletteColour6, anim0));
    Quad(74, Slide(250.0f), 0.0f, 88.0f, 32.0f, g.paletteColour4);
}

void Widget::DrawCurrencyPopup()
{
    const GameCore& g = *game;
    DrawPopupPlate();
    Text(text1, 1, 0.0f, WidgetGeometry::kPopupCaptionY, 0.9f, g.paletteColour4);
    // The number takes the slide with the opposite sign to the tag plate drawn by DrawPopupPlate,
    // so the two come from opposite sides and meet at the centre. Both use 250 and must keep the
    // same distance to stay mirrored.
    DrawTextOutlined(text2, 1, x - Slide(250.0f), y + 1.0f, 1.0f, g.paletteColour3, g.paletteColour6);
}

// Same plate and number as the currency popup, with two captioned bars above it: the achievement's
// text1 nearest the plate and the fixed heading over that.
void Widget::DrawAchievementPopup()
{
    const GameCore& g = *game;
    DrawPopupPlate();
    Quad(61, 0.0f, -48.0f, 700.0f, 16.0f, g.paletteColour2);
    Text(text1, 1, 0.0f, -47.0f, 1.15f, g.paletteColour5);
    Quad(60, 0.0f, -77.0f, 500.0f, 14.0f, g.paletteColour1);
    Text(Fixed(AchievementHeading), 1, 0.0f, -76.0f, 1.0f, g.paletteColour4);
    DrawTextOutlined(text2, 1, x - Slide(250.0f), y + 1.0f, 1.0f, g.paletteColour3, g.paletteColour6);
}

// --- Instruction overlay ---

void Widget::DrawOverlayHeading(float atY, int32_t heading)
{
    const GameCore& g = *game;
    Quad(62, 0.0f, atY, 600.0f, 30.0f, g.paletteColour3);
    const Color c = g.paletteColour6;
    DrawTextLarge(Fixed(heading), 1, x, y + atY + 2.0f, 1.1f, c.r, c.g, c.b);
}

void Widget::DrawOverlayLine(float atY, int32_t line)
{
    const Color c = game->paletteColour4;
    DrawTextLarge(Fixed(line), 1, x, y + atY, 0.7f, c.r, c.g, c.b);
}

void Widget::DrawPlayOverlay()
{
    using namespace WidgetGeometry;
    GameCore& g = *game;
    Quad(60, 0.0f, 0.0f, 1500.0f, 400.0f, Lerp(g.paletteColour0, Color(0.0f, 0.0f, 0.0f, 1.0f), 0.75f));
    Quad(60, 0.0f, 310.0f, 800.0f, 8.0f, g.paletteColour2);
    Quad(60, 0.0f, -300.0f, 800.0f, 8.0f, g.paletteColour2);
    // Values 1 and 4 share a page and differ only in heading and in the third line, which 4 leaves
    // out. A value outside 0..4 falls back to the first page.
    static constexpr int32_t kPageOfValue[5] = {0, 1, 2, 3, 1};
    const int32_t page = value >= 0 && value < 5 ? kPageOfValue[value] : 0;
    Color hand = g.paletteColour6;
    hand.a = openness;
    switch (page)
    {
    case 0:
    {
        DrawOverlayHeading(kPageTop, OverlayHeadingMove);
        DrawOverlayLine(kPageFirstLine, OverlayLine1);
        Color edge = g.paletteColour4;
        edge.a = openness;
        g.DrawSpriteFadedEdge(70, true, x - 200.0f, y + kPageDemoY, 40.0f, 40.0f, kPi, edge);
        g.DrawSpriteFadedEdge(70, false, x + 200.0f, y + kPageDemoY, 40.0f, 40.0f, 0.0f, edge);
        // Triangle minus 0.25 swings between -0.25 and 0.25, so marker and hand move together 75
        // to each side and back in one run of anim0. They start at the left end, where anim0 = 0
        // gives -75.
        const float shift = 200.0f * 1.5f * (Triangle(anim0) - 0.25f);
        Quad(9, shift, kPageDemoY, 40.0f, 40.0f, g.paletteColour6);
        g.DrawQuadFlip(78, true, x + shift, y + kPageHandY, 60.0f, 45.0f, hand);
        DrawOverlayHeading(kPageSecondHeading, OverlayHeadingFire);
        DrawOverlayLine(kPageSecondLine, OverlayLine2);
        DrawSwipeDemo(x, y + kPageSwipeY);
        break;
    }
    case 1:
    {
        DrawOverlayHeading(kPageTop, value == 4 ? OverlayHeadingPowerUp : OverlayHeadingPower);
        DrawOverlayLine(kPageFirstLine, OverlayLine1);
        // Sets the widget's shared icon size for this page, as DrawShipIcons does for its own.
        // Icons are two sizes apart, here 84, and row 0 has one icon, row 1 two and row 2 three.
        iconSize = 42.0f;
        const Color filled = Hsv(0.8f, 1.0f, 0.75f);
        const Color inner = Hsv(0.8f, 0.7f, 1.0f);
        static constexpr float kRowY[3] = {-100.0f, 0.0f, 100.0f};
        for (int32_t row = 0; row < 3; row++)
        {
            for (int32_t i = 0; i <= row; i++)
            {
                const float ix = x + kIconRowX + 2.0f * iconSize * (float)i;
                g.DrawSpriteAlpha(67, ix, y + kRowY[row], iconFactorFilled * iconSize,
                                  iconFactorFilled * iconSize, kQuarterPi, filled, openness);
                g.DrawSpriteAlpha(66, ix, y + kRowY[row], iconFactorFilled * iconSize,
                                  iconFactorFilled * iconSize, kQuarterPi, inner, openness);
            }
        }
        // One run of anim1 is a single tap. At the peak the target is brightest, the word fully
        // visible and the hand has moved 40 right and 40 up from its resting place, so all three
        // show the same moment.
        const float wave = 2.0f * Triangle(anim1);
        Quad(71, kTapTargetX, 0.0f, 40.0f, 40.0f, Lerp(g.paletteColour2, g.paletteColour5, wave));
        g.DrawQuadFlip(78, false, x + kTapTargetX + 40.0f * wave, y + 60.0f - 40.0f * wave, 60.0f, 45.0f,
                       hand);
        const Color t = g.paletteColour5;
        DrawTextAlpha(Fixed(OverlayTapText), 2, x + kTapTextX, y, 1.5f, t.r, t.g, t.b, wave * openness);
        DrawOverlayLine(kPageBSecondLine, OverlayLine2);
        if (value != 4)
            DrawOverlayLine(kPageBThirdLine, OverlayLine3);
        break;
    }
    case 2:
    {
        DrawOverlayHeading(kPageTop, OverlayHeadingControls);
        DrawOverlayLine(kPageFirstLine, OverlayLine1);
        // A full sine over one run of anim0, shifted into 0..1, so the pulse has no jump when
        // anim0 starts over.
        const float pulse = 0.5f * std::sin(anim0 * 2.0f * kPi) + 0.5f;
        const float textSize = g.rowHalfSmall.x / 2.0f;
        for (int32_t i = 0; i < 3; i++)
        {
            const float bx = x + kButtonSpacing * (float)(i - 1);
            g.DrawQuadAlpha(75, bx, y + kButtonY, 32.0f, 32.0f, g.paletteColour2, openness);
            g.DrawQuadAlpha(75, bx, y + kButtonY, 27.0f, 27.0f, g.paletteColour4, openness);
            Color label = g.paletteColour6;
            label.a = openness;
            g.DrawTextCentred(NumberText(i, i + 1, 0), bx, y + kButtonY, textSize, label);
        }
        const float half = 2.0f * pulse + 44.0f;
        Quad(56, 0.0f, kButtonY + 120.0f, half, half, Lerp(g.paletteColour6, g.paletteColour4, pulse));
        // The cast cuts anim1 into three equal parts, one for each button: 0.1 gives -200, 0.5
        // gives 0 and 0.9 gives 200. anim1 has to stay below 1, since exactly 1 would place the
        // hand at 400, beyond the last button.
        const float press = kButtonSpacing * (float)((int32_t)(anim1 * 3.0f) - 1);
        g.DrawQuadFlip(78, true, x + press, y + kButtonY + 50.0f - 10.0f * pulse, 60.0f, 45.0f, hand);
        DrawOverlayLine(120.0f, OverlayLine2);
        break;
    }
    default:
    {
        DrawOverlayHeading(kPageTop, OverlayHeadingSwipe);
        DrawSwipeDemo(x, y + kPageTop + kSwipePageFigureDrop);
        // Relies on OverlayLine1 to OverlayLine5 being consecutive in WidgetText. The lines run
        // from -20 to 180 in steps of 50, clear of the closing line at 260.
        for (int32_t i = 0; i < 5; i++)
            DrawOverlayLine(kSwipePageFirstLine + kLineStep * (float)i, OverlayLine1 + i);
        break;
    }
    }
    // The page's last line is the hint's own text; a box without one closes with the fixed line.
    if (IsEmpty(text1))
        DrawOverlayLine(kPageLastLine, OverlayLastLine);
    else
    {
        const Color c = g.paletteColour4;
        DrawTextLarge(text1, 1, x, y + kPageLastLine, 0.7f, c.r, c.g, c.b);
    }
    // The footer is drawn on all pages, whichever closing line was chosen above, and uses DrawText
    // where the page's other lines use the large variant.
    const Color footer = g.paletteColour2;
    DrawText(Fixed(OverlayFooter), 1, x, y + kPageFooter, 1.0f, footer.r, footer.g, footer.b);
}
} // namespace Game
