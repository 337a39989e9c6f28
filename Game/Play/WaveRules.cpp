// What follows from a wave number: zones, checkpoints, zone ends, tenth waves and the zone music.
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Play/Score.h"

namespace Game
{
// The index does not rise with the wave: waves 91 to 100 give 5, 101 to 130 give 1 and later ones
// 3. It selects both the zone record and the music track, so those must keep this order.
int32_t GameCore::ZoneIndexOf(int32_t wave)
{
    if (wave <= 30)
        return 0;
    if (wave <= 60)
        return 2;
    if (wave <= 90)
        return 4;
    if (wave <= 100)
        return 5;
    if (wave <= 130)
        return 1;
    return 3;
}

// Integer division drops the waves past the last checkpoint. Wave 18 gives 17 / 5 * 5 + 1 = 16 in
// normal play and 17 / 10 * 10 + 1 = 11 in hard play.
int32_t GameCore::SnapToCheckpoint(int32_t wave, bool hard)
{
    const int32_t step = hard ? 10 : 5;
    return (wave - 1) / step * step + 1;
}

// Checkpoints are waves 1, 6, 11 and so on, or 1, 11, 21 in hard play; extra mode has none.
bool GameCore::IsCheckpointWave(int32_t at)
{
    if (extraMode)
        return false;
    return hardMode ? at % 10 == 1 : at % 5 == 1;
}

bool GameCore::IsCheckpointStart()
{
    return IsCheckpointWave(wave);
}

// These must match the upper bounds in ZoneIndexOf, which leaves its last zone open instead of
// ending it at 160.
bool GameCore::IsZoneLastWaveOf(int32_t at)
{
    return at == 30 || at == 60 || at == 90 || at == 100 || at == 130 || at == 160;
}

bool GameCore::IsZoneLastWave()
{
    return IsZoneLastWaveOf(wave);
}

// Zone ends are multiples of ten as well and are taken out: 40 counts, 30 does not.
bool GameCore::IsTenthWaveOf(int32_t at)
{
    return at % 10 == 0 && !IsZoneLastWaveOf(at);
}

bool GameCore::IsTenthWave()
{
    return IsTenthWaveOf(wave);
}

// Waves such as 6, 16 and 26, which are checkpoints in normal play but fall between two in hard
// play.
bool GameCore::IsHardHalfCheckpointOf(int32_t at)
{
    return hardMode && at % 5 == 1 && at % 10 != 1;
}

bool GameCore::IsHardHalfCheckpoint()
{
    return IsHardHalfCheckpointOf(wave);
}

bool GameCore::IsStreakStartWaveOf(int32_t at)
{
    return at == 1 || at == 61 || at == 101 || at == 151;
}

bool GameCore::IsStreakStartWave()
{
    return IsStreakStartWaveOf(wave);
}

// Waves 100 and 150 themselves are outside.
bool GameCore::InRange61To99OrAbove150Of(int32_t at)
{
    return (at >= 61 && at <= 99) || at > 150;
}

bool GameCore::InRange61To99OrAbove150()
{
    return InRange61To99OrAbove150Of(wave);
}

void GameCore::PlayMusicForWave()
{
    int32_t track = ZoneIndexOf(wave);
    if (extraMode)
    {
        // An extra stage without a track of its own leaves the music as it is.
        if (extraStage < 0 || extraStage > 2)
            return;
        track = extraStage;
    }
    // SelectTrack leaves a playing track alone and muffles it in hard play, as the state music does.
    audio->SelectTrack(track, hardMode && state == GameState::Play);
}

void GameCore::RecordCheckpointReached()
{
    ZoneRecord& record = *zoneRecords->At(ZoneIndexOf(wave));
    int32_t& best = hardMode ? record.bestWaveHard : record.bestWaveNormal;
    if (wave <= best)
        return;
    // The record rises on any new best wave, before the banner is decided, so a wave that
    // announces nothing still counts.
    best = wave;
    const int32_t inZone = WaveInZone(best);
    // Only positions 1, 11 and 21 within the zone have a text; -1 means no banner.
    const int32_t announcement = inZone == 1 ? 0 : (inZone == 11 ? 1 : (inZone == 21 ? 2 : -1));
    if (announcement < 0)
        return;
    const int32_t slot = widgetLayers->At(1)->AddWidgetTexts2(
        7000, 2, checkpointTexts->At(announcement), ZoneName(wave, hardMode), screenCentre.x, screenCentre.y);
    // A full layer gives no banner: there is nothing to time.
    if (slot >= 0)
        widgetLayers->At(1)->widgets->At(slot)->autoCloseTimer = 2.5f;
}
} // namespace Game
