// The rules and tables that map a wave to its zone, its place in the zone, its titles and its
// per-zone values, and the hit rectangles the zone screens share. Texts are made once at
// construction, so the labels drawn every frame allocate nothing.
#include <cstdio>
#include <string>

#include "Game/Core/GameData.h"
#include "Game/Core/ManagedText.h"
#include "Game/Flow/Flow.h"

namespace Game
{
namespace
{
// Zone numbers do not follow wave order: ZoneIndex hands them out as 0, 2, 4, 5, 1, 3 while the
// waves rise.
constexpr int32_t kZoneCount = 6;
constexpr int32_t kExtraStages = 3;
constexpr int32_t kUnlockItemPoints = 7;
// Between groups of three digits.
constexpr char kGroupSeparator[] = ",";

Ref<zeptoc::String> LineOr(const ArrayRef<Ref<zeptoc::String>>& lines, int32_t index,
                           const Ref<zeptoc::String>& fallback)
{
    // Lists may be shorter than the zone count; an index outside the list gets the fallback text
    // instead of a read past the end.
    if (index < 0 || index >= (int32_t)lines->GetLength())
        return fallback;
    return lines->At(index);
}
} // namespace

// The hard titles are built from the normal ones, so zoneTitles has to be read before the loop.
// Prefix and title are joined as UTF-8 and turned back into a managed text once per zone.
void GameCore::ReadZoneTexts()
{
    zoneTitles = GameData::TextList("zoneTitles", kZoneCount);
    extraStageTitles = GameData::TextList("extraStageTitles", kExtraStages);
    textFallback = GameData::Text("textFallback");
    const std::string prefix = Utf8(GameData::Text("zoneTitleHardPrefix"));
    zoneTitlesHard = NewArray<Ref<zeptoc::String>>(kZoneCount);
    for (int32_t i = 0; i < kZoneCount; i++)
        zoneTitlesHard->At(i) = NewText((prefix + Utf8(zoneTitles->At(i))).c_str());
}

// Waves up to 30 give zone 0, 31 to 60 zone 2, 61 to 90 zone 4, 91 to 100 zone 5, 101 to 130 zone
// 1, and everything above zone 3. The limits must agree with those in WaveInZone.
int32_t GameCore::ZoneIndex(int32_t wave)
{
    if (wave < 31)
        return 0;
    if (wave < 61)
        return 2;
    if (wave < 91)
        return 4;
    if (wave < 101)
        return 5;
    if (wave < 131)
        return 1;
    return 3;
}

int32_t GameCore::CurrentZoneIndex()
{
    return ZoneIndex(wave);
}

int32_t GameCore::ZoneStartWave(int32_t zone)
{
    // Callers pass a zone index; anything else starts at the first zone rather than reading past the table.
    if (zone < 0 || zone >= (int32_t)zoneStartWaves->GetLength())
        return zoneStartWaves->At(0);
    return zoneStartWaves->At(zone);
}

// Zone 5 is the short one, matching waves 91 to 100 in ZoneIndex.
int32_t GameCore::ZoneWaveCount(int32_t zone)
{
    return zone < 5 ? 30 : 10;
}

// One checkpoint for each ten waves of ZoneWaveCount.
int32_t GameCore::CheckpointCount(int32_t zone)
{
    return zone < 5 ? 3 : 1;
}

// Rises from 100 for zone 0 to 600 for zone 5.
int32_t GameCore::ZoneUnlockPrice(int32_t zone)
{
    return 100 * zone + 100;
}

// Gives the one-based place of a wave in its zone: wave 95 is 95 - 90 = 5.
int32_t GameCore::WaveInZone(int32_t w)
{
    if (extraMode)
    {
        // Each clear of the extra stages moves the count on by ten, so wave 165 after two clears
        // is 165 + 20 - 160 = 25.
        const int32_t loops = 10 * extraClears;
        if (w <= 170)
            return w + loops - 160;
        if (w <= 180)
            return w + loops - 170;
        return w + loops - 180;
    }
    if (w <= 30)
        return w;
    if (w <= 60)
        return w - 30;
    if (w <= 90)
        return w - 60;
    if (w <= 100)
        return w - 90;
    if (w <= 130)
        return w - 100;
    return w - 130;
}

// Makes a new text on each call, while ZoneName hands out the titles kept by ReadZoneTexts.
Ref<zeptoc::String> GameCore::WaveInZoneText(int32_t w)
{
    return NewText(std::to_string(WaveInZone(w)).c_str());
}

// Records hold absolute wave numbers, one pair per zone, so w is compared directly: wave 45 is
// checked against the record of zone 2.
bool GameCore::IsWaveReached(int32_t w, bool hard)
{
    // -1 stands for no wave and is never reached.
    if (w == -1)
        return false;
    const Ref<ZoneRecord>& record = zoneRecords->At(ZoneIndex(w));
    return (hard ? record->bestWaveHard : record->bestWaveNormal) >= w;
}

bool GameCore::AllExtraStagesOpen()
{
    for (int32_t i = 0; i < kExtraStages; i++)
        if (extraStageLocked->At(i))
            return false;
    return true;
}

Ref<zeptoc::String> GameCore::ZoneName(int32_t w, bool hard)
{
    // Extra stages have one title each, whatever the hard flag says: waves up to 170, up to 180,
    // and beyond.
    if (extraMode)
        return extraStageTitles->At(w <= 170 ? 0 : (w <= 180 ? 1 : 2));
    const int32_t zone = ZoneIndex(w);
    return hard ? zoneTitlesHard->At(zone) : zoneTitles->At(zone);
}

Ref<zeptoc::String> GameCore::ZoneNameInMode(int32_t w)
{
    return ZoneName(w, hardMode);
}

Ref<zeptoc::String> GameCore::ZoneLine1(int32_t zone)
{
    return LineOr(hardMode ? zoneLine1Hard : zoneLine1, zone, textFallback);
}

Ref<zeptoc::String> GameCore::ZoneLine2(int32_t zone)
{
    return LineOr(hardMode ? zoneLine2Hard : zoneLine2, zone, textFallback);
}

Ref<zeptoc::String> GameCore::ZoneLine3(int32_t zone)
{
    return LineOr(hardMode ? zoneLine3Hard : zoneLine3, zone, textFallback);
}

Ref<zeptoc::String> GameCore::ZoneLine4(int32_t zone)
{
    return LineOr(hardMode ? zoneLine4Hard : zoneLine4, zone, textFallback);
}

Ref<zeptoc::String> GameCore::EndingLine(int32_t index)
{
    // The index must fit the normal list even in hard mode; LineOr then checks it against the list
    // really used.
    if (index < 0 || index >= (int32_t)endingLines->GetLength())
        return textFallback;
    return LineOr(hardMode ? endingLinesHard : endingLines, index, textFallback);
}

// Enemy::Init multiplies hit points by this factor, so a change here alters how tough new enemies
// are.
float GameCore::ZoneFactor()
{
    const int32_t zone = CurrentZoneIndex();
    return hardMode ? zoneFactorHard->At(zone) : zoneFactorNormal->At(zone);
}

// Base by zone plus a step by place in the zone. In normal mode wave 72 is zone 4, place 12: 10 +
// 60 + 6 = 76; in hard mode it is 60 + 40 + 5 = 105. The owned item and the bought packs add to
// either.
int32_t GameCore::ZoneReward(int32_t w)
{
    const int32_t z = ZoneIndex(w);
    const int32_t g = WaveInZone(w);
    int32_t points;
    if (hardMode)
        points = 60 + 10 * z + (g < 11 ? 0 : (g <= 20 ? 5 : 10));
    else
        points =
            10 + 15 * z + (g < 6 ? 0 : (g <= 10 ? 3 : (g <= 15 ? 6 : (g <= 20 ? 9 : (g <= 25 ? 12 : 15)))));
    if (unlockStore->IsOwned(kUnlockItemPoints))
        points += 10;
    return points + 10 * pointPacksBought;
}

int32_t GameCore::CurrentZoneReward()
{
    return ZoneReward(wave);
}

// Each clear raises the challenge by one step until the third; later clears stay at the last one.
// The palette is applied after both fields are set.
void GameCore::SelectExtraStageMode()
{
    switch (extraClears)
    {
    case 0:
        hardMode = false, difficulty = 0;
        break;
    case 1:
        hardMode = false, difficulty = 1;
        break;
    case 2:
        hardMode = true, difficulty = 1;
        break;
    default:
        hardMode = true, difficulty = 2;
        break;
    }
    ApplyZonePalette();
}

// The position is the centre of the panel, and the hit area reaches 8 units past it on each side:
// a half width of 100 gives a rectangle 216 wide.
Rect GameCore::ZoneEntryRect(float x, float y)
{
    const float halfWidth = panelHalfLarge.x + 8.0f;
    const float halfHeight = panelHalfLarge.y + 8.0f;
    return Rect(x - halfWidth, y - halfHeight, halfWidth * 2.0f, halfHeight * 2.0f);
}

Rect GameCore::CheckpointEntryRect(float x, float y)
{
    const float halfWidth = panelHalf.x + 8.0f;
    const float halfHeight = panelHalf.y + 8.0f;
    return Rect(x - halfWidth, y - halfHeight, halfWidth * 2.0f, halfHeight * 2.0f);
}

void GameCore::UnlockAllZones()
{
    for (int32_t z = 0; z < kZoneCount; z++)
    {
        // Replaces whatever record was there. A zone that starts at wave 31 gets 51, its 21st
        // wave.
        zoneRecords->At(z)->bestWaveNormal = ZoneStartWave(z) + 20;
        zoneRecords->At(z)->bestWaveHard = ZoneStartWave(z) + 20;
    }
    currency = 20000;
}

std::string GameCore::FormatThreeDigits(int64_t value)
{
    // The longest 64-bit value takes 20 characters with its sign, so 24 bytes hold it and the
    // terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%03lld", (long long)value);
    return text;
}

// Lower groups are padded to three digits, or 1005 would read as "1,5". For 1234567 the groups are
// 1, (234567 - 567) / 1000 = 234, and 567, giving "1,234,567".
Ref<zeptoc::String> GameCore::FormatNumber(int64_t n)
{
    // Negative values are not grouped; the highest group takes whatever is above a billion.
    const std::string s = kGroupSeparator;
    std::string text;
    if (n < 1000)
        text = std::to_string(n);
    else if (n < 1000000)
        text = std::to_string(n / 1000) + s + FormatThreeDigits(n % 1000);
    else if (n < 1000000000)
        text = std::to_string(n / 1000000) + s + FormatThreeDigits((n % 1000000 - n % 1000) / 1000) + s +
               FormatThreeDigits(n % 1000);
    else
        text = std::to_string(n / 1000000000) + s +
               FormatThreeDigits((n % 1000000000 - n % 1000000) / 1000000) + s +
               FormatThreeDigits((n % 1000000 - n % 1000) / 1000) + s + FormatThreeDigits(n % 1000);
    return NewText(text.c_str());
}
} // namespace Game
