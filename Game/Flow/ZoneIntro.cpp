// The zone intro (title and four lines, then a tap starts play) and the ending after the fourth zone:
// it saves, rolls the credits on a timeline and leads to the final zone.
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"

namespace Game
{
namespace
{
// Runs two screens as step machines: each call adds deltaTime to stepTimer and acts on subState.
// The first step builds the widgets on layer 1 and keeps the tappable one in rowWidgets and
// rowRects, the middle steps wait for time or input, and the last closes the layer, sets nextState
// and puts subState back to 0 so that the next screen begins at its build step. The credits are
// queued in a single call: creditTime adds up their delays and then marks the moment the roll
// ends.
enum EndingText : int32_t
{
    kEndingTitle,
    kEndingContinue,
    kCreditsHeading
};

// Sizes and delays of the ten closing lines, in order.
constexpr bool kClosingLarge[10] = {true, true, false, true, false, false, true, true, false, false};
// Each delay is the gap before its line, not after it; the ten add up to 32. Both tables are
// indexed together with closingTexts, so the three must keep the same length and order.
constexpr float kClosingDelay[10] = {6.4f, 3.2f, 1.6f, 3.2f, 1.6f, 1.6f, 3.2f, 3.2f, 1.6f, 6.4f};
} // namespace

int32_t GameCore::AddCreditLine(Ref<zeptoc::String> text, bool large, Ref<zeptoc::String> second, float delay)
{
    // Adding the delay first makes it the gap before this line: the first zone's title and lines
    // land at 0.5, 2.1, 3.7, 5.3 and 6.9, and the next title at 10.1.
    creditTime += delay;
    const int32_t slot = widgetLayers->At(1)->AddWidgetTexts2(
        7000, large ? WidgetKind::TallyLineHighlighted : WidgetKind::TallyLine, text, second, screenCentre.x,
        screenCentre.y);
    // A full layer gives no line, but the timeline still moves on.
    if (Widget* line = LayerWidget(1, slot))
        line->anim3 = creditTime;
    return slot;
}

void GameCore::UpdateZoneIntro()
{
    stepTimer += deltaTime;
    const float firstDelay = hardMode ? 0.1f : 0.25f;
    const float lineStep = hardMode ? 0.25f : 0.5f;
    WidgetLayer& layer = *widgetLayers->At(1);
    const Vector2 c = screenCentre;
    if (subState == 0)
    {
        PlayMusicForState(8);
        ApplyZonePalette();
        stepTimer = 0.0f;
        layer.AddWidgetText(7500, WidgetKind::PanelRow, ZoneName(wave, hardMode), c.x, 160.0f);
        const int32_t zone = ZoneIndex(wave);
        const Ref<zeptoc::String> lines[4] = {ZoneLine1(zone), ZoneLine2(zone), ZoneLine3(zone),
                                              ZoneLine4(zone)};
        for (int32_t i = 0; i < 4; i++)
        {
            const int32_t slot =
                layer.AddWidgetText(7500, WidgetKind::IntroRow, lines[i], c.x, 320.0f + 80.0f * i);
            if (Widget* line = LayerWidget(1, slot))
                line->anim3 = firstDelay + lineStep * (float)i;
        }
        layer.AddWidget(7000, WidgetKind::LongFrameLines, c.x, c.y);
        // Drops a slot left by another screen, because step 1 looks this slot up whether or not
        // the button below was made.
        rowWidgets->At(0) = -1;
        if (wave == 1 && !hardMode && upgradesUnlocked)
        {
            rowWidgets->At(0) =
                layer.AddWidgetText(7500, WidgetKind::SmallButton, zoneIntroTexts->At(0), c.x, 60.0f);
            rowRects->At(0) = ZoneEntryRect(c.x, 60.0f);
        }
        subState = 1;
    }
    else if (subState == 1)
    {
        if (RowActivated(0, false) && stepTimer > 0.25f)
        {
            subState = 2;
            Widget* help = LayerWidget(1, rowWidgets->At(0));
            // Play follows wherever the tap lands; a tap inside the button also raises the upgrade
            // hint.
            if (help != nullptr && rowRects->At(0).Contains(Vector2(pointerX, pointerY)))
            {
                help->highlighted = true;
                upgradeHintPending = true;
            }
        }
        // The prompt comes one step after the last line, past 2.25 in normal mode and 1.1 in hard
        // mode. The kind test keeps later calls from adding it again.
        if (stepTimer > firstDelay + 4.0f * lineStep && !layer.HasOpenWidgetOfKind(WidgetKind::TextButton))
            layer.AddWidgetText(7500, WidgetKind::TextButton, zoneIntroTexts->At(1), c.x, 660.0f);
    }
    else if (subState == 2)
    {
        // Closing in a step of its own lets UpdateWidgetLayers run once with the button
        // highlighted.
        layer.CloseAll();
        nextState = GameState::Play;
        backdropFadeOut = false;
        subState = 0;
    }
    UpdateWidgetLayers();
    audio->SetMusicMuffle(hardMode, 0.0f);
}

void GameCore::UpdateZoneResults()
{
    stepTimer += deltaTime;
    WidgetLayer& layer = *widgetLayers->At(1);
    const Vector2 c = screenCentre;
    switch (subState)
    {
    case 0:
    {
        PlayMusicForState(7);
        backdropFadeOut = true;
        creditTime = 0.0f;
        layer.AddWidget(4000, WidgetKind::LongFrameLines, c.x, c.y);
        layer.AddWidgetText(8000, WidgetKind::TitlePanel, endingTexts->At(kEndingTitle), c.x, 100.0f);
        const ZoneRecord& finalZone = *zoneRecords->At(5);
        // Judged by the current mode's record alone; it also decides whether a tap can cut the
        // roll short in step 2.
        finalZoneOpen = (hardMode ? finalZone.bestWaveHard : finalZone.bestWaveNormal) > 0;
        if (finalZoneOpen)
        {
            rowWidgets->At(0) = layer.AddWidgetText(7500, WidgetKind::SmallButton,
                                                    endingTexts->At(kEndingContinue), c.x, 660.0f);
            rowRects->At(0) = RowRect(c.x, 660.0f);
        }
        SaveProgress();
        subState = 1;
        stepTimer = 0.0f;
        break;
    }
    case 1:
    {
        const Ref<zeptoc::String> none = NewText("");
        for (int32_t zone = 0; zone < 5; zone++)
        {
            AddCreditLine(ZoneName(ZoneStartWave(zone), false), true, none, zone == 0 ? 0.5f : 3.2f);
            AddCreditLine(ZoneLine1(zone), false, none, 1.6f);
            AddCreditLine(ZoneLine2(zone), false, none, 1.6f);
            AddCreditLine(ZoneLine3(zone), false, none, 1.6f);
            AddCreditLine(ZoneLine4(zone), false, none, 1.6f);
        }
        AddCreditLine(endingTexts->At(kCreditsHeading), true, none, 3.2f);
        const int32_t lines = (int32_t)endingLines->GetLength();
        for (int32_t j = 0; j < lines; j++)
            AddCreditLine(EndingLine(j), false, none, j < lines - 1 ? 1.6f : 3.2f);
        for (int32_t i = 0; i < 10; i++)
            AddCreditLine(closingTexts->At(i), kClosingLarge[i], none, kClosingDelay[i]);
        // Leaves a pause after the last line before step 2 sees the timeline as finished.
        creditTime += 12.8f;
        subState = 2;
        break;
    }
    case 2:
        // Without the button the roll ends only by running out, though holding still speeds it up.
        if (stepTimer > 0.5f && finalZoneOpen)
        {
            UpdateRowFocus(1, 1);
            if (RowActivated(0, false) && focusedRow >= 0)
            {
                subState = 3;
                stepTimer = 0.0f;
            }
        }
        // Holding the touch runs the roll six times as fast.
        if (pointer.pointerDown)
            stepTimer += 5.0f * deltaTime;
        if (stepTimer > creditTime)
        {
            subState = 3;
            stepTimer = 0.0f;
        }
        break;
    case 3:
        layer.CloseAll();
        continueFromZone = true;
        nextState = GameState::ZoneIntro;
        subState = 0;
        // UpdateZoneIntro takes its title and lines from wave, so this must be set before that
        // screen's first step.
        wave = startWave = ZoneStartWave(5);
        stepTimer = 0.0f;
        break;
    default:
        break;
    }
    UpdateWidgetLayers();
}
} // namespace Game
