// Score, multiplier, currency with its queued popups, the zone records and the best totals.
#include "Game/Play/Score.h"

#include "Game/Core/GameData.h"
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetGeometry.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Play/Pickups.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
namespace
{
// Adds up what a run earns and keeps the bests. Points go to runScore and score together, either
// as given or times ScoreMultiplier; currency also opens a popup that waits its turn behind
// earlier ones. RecordZoneBest and UpdateBestTotals then compare results with the stored records,
// split by normal, hard and extra mode. The last two operations drop pickups through the pool.
constexpr int32_t kPopupKind = 31;
constexpr float kPopupSpacing = 2.5f;

// Only a development build says so; the amount is added either way.
void WarnIfNegative(GameCore& game, int32_t points)
{
    if (points < 0 && VexelEngine::Debug::get_isDebugBuild())
        VexelEngine::Debug::LogObject(Ref<zeptoc::Object>(game.negativeScoreText));
}
} // namespace

bool ZoneRecord::KeepBest(int64_t value, bool hard)
{
    int64_t& best = hard ? bestScoreHard : bestScoreNormal;
    // An equal score is not a new best.
    if (value <= best)
        return false;
    best = value;
    return true;
}

void GameCore::ConstructPlayRecords()
{
    multiplierNormal = NewArray<int32_t>(3);
    multiplierHard = NewArray<int32_t>(3);
    const int32_t normal[3] = {1, 2, 3};
    // Indexed by difficulty. Hard mode at difficulty 0 multiplies by 0, so AddScoreMultiplied then
    // adds nothing; at difficulty 2 it multiplies by 5.
    const int32_t hard[3] = {0, 3, 5};
    for (int32_t i = 0; i < 3; i++)
    {
        multiplierNormal->At(i) = normal[i];
        multiplierHard->At(i) = hard[i];
    }
    checkpointTexts = GameData::TextList("checkpointTexts", 3);
    negativeScoreText = GameData::Text("negativeScoreWarning");
}

int32_t GameCore::ScoreMultiplier()
{
    if (extraMode)
        return extraClears + 1 < 4 ? extraClears + 1 : 4;
    // difficulty is the difficulty, 0..2 wherever it is chosen; anything else reads as the nearest end.
    const int32_t row = difficulty < 0 ? 0 : (difficulty > 2 ? 2 : difficulty);
    return hardMode ? multiplierHard->At(row) : multiplierNormal->At(row);
}

void GameCore::AddScore(int32_t points)
{
    WarnIfNegative(*this, points);
    runScore += points;
    score += points;
    const float step = points <= 1000 ? 0.2f : 0.4f;
    // The flash builds up over quick successive scores but stops at 1.
    scoreFlash = scoreFlash + step < 1.0f ? scoreFlash + step : 1.0f;
}

void GameCore::AddScoreMultiplied(int32_t points)
{
    WarnIfNegative(*this, points);
    // The product is 32-bit, as the score panels have always shown it.
    const int32_t multiplied = (int32_t)((uint32_t)points * (uint32_t)ScoreMultiplier());
    runScore += multiplied;
    score += multiplied;
    const float step = points < 101 ? 0.03f : (points <= 1000 ? 0.12f : 0.25f);
    scoreFlash = scoreFlash + step < 1.0f ? scoreFlash + step : 1.0f;
}

void GameCore::AddCurrency(Ref<zeptoc::String> label, int64_t amount)
{
    currency += amount;
    achievements->AddProgress(18, amount);
    currencyShowTime += 3.0f;
    WidgetLayer& layer = *widgetLayers->At(2);
    const int32_t slot = layer.AddWidgetText(8050, kPopupKind, label, screenCentre.x,
                                             screenCentre.y - WidgetGeometry::kPopupRise);
    // Without a free widget only the popup is lost; the currency and the achievement progress are
    // already counted.
    if (slot < 0)
        return;
    Widget& popup = *layer.widgets->At(slot);
    popup.text2 = FormatNumber(amount);
    popup.autoCloseTimer = kPopupSpacing;
    // Popups queue: each waits for the ones opened before it.
    popup.anim2 = popupDelay;
    // Starting from a delay of 0, three popups in a row get delays of 0, 2.5 and 5 seconds.
    popupDelay += kPopupSpacing;
}

void GameCore::RecordZoneBest(int32_t zone, int64_t value)
{
    if (extraMode)
    {
        if (extraStage < 0 || extraStage > 2)
            return;
        int64_t& best = extraBestScore->At(extraStage);
        if (value > best)
            best = value;
        // Counts the extra stages whose best is at least 1,000,000. It is recounted from the
        // records each time, so repeating a good run does not count a stage twice.
        int32_t millions = 0;
        for (int32_t i = 0; i < 3; i++)
            millions += extraBestScore->At(i) > 999999 ? 1 : 0;
        achievements->RaiseProgress(17, millions);
        return;
    }
    if (zone < 0 || zone >= (int32_t)zoneRecords->GetLength())
        return;
    zoneRecords->At(zone)->KeepBest(value, hardMode);
    SumZoneRecords();
}

void GameCore::UpdateBestTotals()
{
    if (runScore > 0)
    {
        if (!extraMode)
        {
            int64_t& best = hardMode ? bestTotalHard : bestTotalNormal;
            if (runScore > best)
                best = runScore;
        }
        // Adds the whole run score to the running progress, so a second call for the same run
        // would count it again.
        achievements->AddProgress(16, runScore);
    }
    ReportBestScores();
}

void GameCore::DropBonusPickup()
{
    // The spread grows with the tally's time.
    const float t = stepTimer;
    // At t = 1 the offset lies between -300 and 300; at t = 0 it lies between -100 and 100.
    const float x = 640.0f + VexelEngine::Random::Range(-100.0f - 200.0f * t, 100.0f + 200.0f * t);
    const float y = 360.0f + VexelEngine::Random::Range(-50.0f, 50.0f);
    const int32_t slot = pickups->Spawn(0, -1, -1, x, y);
    if (slot >= 0)
    {
        Pickup& pickup = *pickups->pickups->At(slot);
        // Turns round whichever drift direction the spawn left in the pickup.
        pickup.driftUp = !pickup.driftUp;
    }
}

void GameCore::DropCheckpointPickup(float x, float y)
{
    const float r = VexelEngine::Random::Range(0.0f, 3.0f);
    // Each third of the range picks one kind: 0.5 gives 3, 1.5 gives 2 and 2.5 gives 1.
    int32_t kind = r < 1.0f ? 3 : (r < 2.0f ? 2 : 1);
    // Never the same kind twice in a row.
    if (kind == lastBonusKind)
        kind = kind == 2 ? 3 : (kind == 3 ? 1 : 2);
    lastBonusKind = kind;
    pickups->Spawn(kind, -1, -1, x, y);
}

void RegisterScore(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<ZoneRecord>(image, "Game", "ZoneRecord").Method<&ZoneRecord::KeepBest>("KeepBest");
}
} // namespace Game
