// The saved progress: every persistent value of the game under its key in the save store, in one
// fixed order for saving and loading. Values that come back out of their range (a damaged or edited
// file) take their defaults or are clamped, with one warning line per load.
#include <cstdint>
#include <string>

#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/ManagedText.h"
#include "Game/Flow/CameraRig.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/SaveStore.h"
#include "ManagedAPI/Application/ApplicationClasses.h"

namespace Game
{
namespace
{
constexpr int32_t kKeyCount = 32;

// The key texts, in saving order.
enum Key : int32_t
{
    kZoneWaveNormal,
    kZoneWaveHard,
    kZoneBestNormal,
    kZoneBestHard,
    kCurrency,
    kBestTotalHard,
    kBestTotalNormal,
    kExtraLocked,
    kExtraBestScore,
    kExtraBestWave,
    kPromptDone,
    kPromptDelay,
    kPlayTime,
    kItemOwned,
    kAchievementProgress,
    kAchievementUnlocked,
    kKind2Seen,
    kKind3Seen,
    kKind11Seen,
    kKind12Seen,
    kSetOf12,
    kCameraZoom,
    kSoundOn,
    kMusicOn,
    kAutoUpgrade,
    kEffectsLevel,
    kControlScheme,
    kSetupRow0,
    kSetupRow1,
    kSetupRow2,
    kSetupRow3,
    kSetupRow5,
};

// One pass over the 144 entries; saving and loading share it so the two can never drift apart.
struct ProgressPass
{
    bool saving;
    ArrayRef<Ref<zeptoc::String>> keys;

    Ref<zeptoc::String> KeyOf(Key key) const { return keys->At(key); }
    Ref<zeptoc::String> KeyOf(Key key, int32_t index) const
    {
        const std::string text = Utf8(keys->At(key)) + std::to_string(index);
        return NewText(text.c_str());
    }

    void Int(const Ref<zeptoc::String>& key, int32_t& field) const
    {
        if (saving)
            SaveStore::SetInt(key.Get(), field);
        else
            field = SaveStore::GetIntOr(key.Get(), field);
    }
    void Long(const Ref<zeptoc::String>& key, int64_t& field) const
    {
        if (saving)
            SaveStore::SetLong(key.Get(), field);
        else
            field = SaveStore::GetLongOr(key.Get(), field);
    }
    void Bool(const Ref<zeptoc::String>& key, bool& field) const
    {
        if (saving)
            SaveStore::SetBool(key.Get(), field);
        else
            field = SaveStore::GetBoolOr(key.Get(), field);
    }
};

// The play time in whole seconds, truncated; a time past the int range (a float of 2^31 is the
// nearest to its top) or not a number would convert with overflow.
int32_t WholeSeconds(float seconds)
{
    if (!(seconds > 0.0f))
        return 0;
    if (seconds >= 2147483648.0f)
        return INT32_MAX;
    return (int32_t)seconds;
}

void LogWarning(const std::string& line)
{
    VexelEngine::Debug::LogWarningObject(Ref<zeptoc::Object>(NewText(line.c_str())));
}

// Counts the values a load had to correct.
struct Corrections
{
    int32_t count = 0;

    template <class T> void NotBelowZero(T& value)
    {
        if (value < 0)
            value = 0, count++;
    }
    void InRange(int32_t& value, int32_t low, int32_t high, int32_t fallback)
    {
        if (value < low || value > high)
            value = fallback, count++;
    }
    void Clamp(int32_t& value, int32_t low, int32_t high)
    {
        if (value < low)
            value = low, count++;
        else if (value > high)
            value = high, count++;
    }
};
} // namespace

void GameCore::ReadSaveTexts()
{
    ArrayRef<Ref<zeptoc::String>> texts = GameData::TextList("saveFormat", SaveStore::kTextCount);
    SaveStore::SetTexts(&texts->At(0), SaveStore::kTextCount);
}

void GameCore::TransferProgress(bool saving)
{
    ProgressPass pass{saving, GameData::TextList("progressKeys", kKeyCount)};
    for (int32_t z = 0; z < (int32_t)zoneRecords->GetLength(); z++)
    {
        ZoneRecord& record = *zoneRecords->At(z);
        pass.Int(pass.KeyOf(kZoneWaveNormal, z), record.bestWaveNormal);
        pass.Int(pass.KeyOf(kZoneWaveHard, z), record.bestWaveHard);
        pass.Long(pass.KeyOf(kZoneBestNormal, z), record.bestScoreNormal);
        pass.Long(pass.KeyOf(kZoneBestHard, z), record.bestScoreHard);
    }
    pass.Long(pass.KeyOf(kCurrency), currency);
    pass.Long(pass.KeyOf(kBestTotalHard), bestTotalHard);
    pass.Long(pass.KeyOf(kBestTotalNormal), bestTotalNormal);
    for (int32_t s = 0; s < 3; s++)
    {
        pass.Bool(pass.KeyOf(kExtraLocked, s), extraStageLocked->At(s));
        pass.Long(pass.KeyOf(kExtraBestScore, s), extraBestScore->At(s));
        pass.Int(pass.KeyOf(kExtraBestWave, s), extraBestWave->At(s));
    }
    pass.Bool(pass.KeyOf(kPromptDone), playPromptDone);
    pass.Int(pass.KeyOf(kPromptDelay), playPromptDelay);
    // Whole seconds: the store keeps the truncated int.
    int32_t seconds = WholeSeconds(playTime);
    pass.Int(pass.KeyOf(kPlayTime), seconds);
    if (!saving)
        playTime = (float)seconds;
    for (int32_t i = 0; i < UnlockStore::kCount; i++)
        pass.Bool(pass.KeyOf(kItemOwned, i), unlockStore->owned->At(i));
    AchievementTracker& tracker = *achievements;
    for (int32_t a = 0; a < AchievementTracker::kCount; a++)
    {
        pass.Long(pass.KeyOf(kAchievementProgress, a), tracker.progress->At(a));
        pass.Bool(pass.KeyOf(kAchievementUnlocked, a), tracker.unlocked->At(a));
    }
    for (int32_t f = 0; f < 3; f++)
        pass.Bool(pass.KeyOf(kKind2Seen, f), tracker.kind2Seen->At(f));
    for (int32_t f = 0; f < 19; f++)
        pass.Bool(pass.KeyOf(kKind3Seen, f), tracker.kind3Seen->At(f));
    for (int32_t r = 0; r < 6; r++)
    {
        pass.Bool(pass.KeyOf(kKind11Seen, r), tracker.kind11Seen->At(r));
        pass.Bool(pass.KeyOf(kKind12Seen, r), tracker.kind12Seen->At(r));
        pass.Bool(pass.KeyOf(kSetOf12, r), tracker.setOf12->At(r));
        pass.Bool(pass.KeyOf(kSetOf12, r + 6), tracker.setOf12->At(r + 6));
    }
    pass.Int(pass.KeyOf(kCameraZoom), cameraZoom);
    if (!saving)
    {
        Corrections zoom;
        zoom.InRange(cameraZoom, 0, 2, 2);
        const float v = (float)cameraZoom;
        CameraRig::SetZoomTarget(v * 0.75f, v * 0.5f);
        progressCorrections += zoom.count;
    }
    pass.Bool(pass.KeyOf(kSoundOn), soundOn);
    pass.Bool(pass.KeyOf(kMusicOn), musicOn);
    pass.Bool(pass.KeyOf(kAutoUpgrade), autoUpgrade);
    pass.Int(pass.KeyOf(kEffectsLevel), effectsLevel);
    pass.Int(pass.KeyOf(kControlScheme), controlScheme);
    pass.Int(pass.KeyOf(kSetupRow0), controlSetupRow0);
    pass.Int(pass.KeyOf(kSetupRow1), controlSetupRow1);
    pass.Bool(pass.KeyOf(kSetupRow2), controlSetupRow2);
    pass.Int(pass.KeyOf(kSetupRow3), controlSetupRow3);
    pass.Int(pass.KeyOf(kSetupRow5), controlSetupRow5);
}

void GameCore::LoadProgress()
{
    ReadSaveTexts();
    // The defaults a missing entry keeps, for the values a bad one falls back to.
    const int32_t rowDefaults[5] = {controlSetupRow0, controlSetupRow1, controlSetupRow3, controlSetupRow5,
                                    controlScheme};
    progressCorrections = 0;
    std::string replaced;
    SaveStore::TakeReplacedKeys(&replaced); // only this load's replacements are reported
    TransferProgress(false);
    // Entries of another kind (a damaged or edited file) took their defaults in the pass.
    if (SaveStore::TakeReplacedKeys(&replaced) > 0)
    {
        ArrayRef<Ref<zeptoc::String>> line = GameData::TextList("progressWrongKind", 2);
        LogWarning(Utf8(line->At(0)) + replaced + Utf8(line->At(1)));
    }

    Corrections fix;
    for (int32_t z = 0; z < (int32_t)zoneRecords->GetLength(); z++)
    {
        ZoneRecord& record = *zoneRecords->At(z);
        // 0 is a zone not entered yet; any other reached wave lies inside its zone.
        const int32_t first = ZoneStartWave(z);
        const int32_t last = first + ZoneWaveCount(z) - 1;
        fix.NotBelowZero(record.bestWaveNormal);
        fix.NotBelowZero(record.bestWaveHard);
        if (record.bestWaveNormal != 0)
            fix.Clamp(record.bestWaveNormal, first, last);
        if (record.bestWaveHard != 0)
            fix.Clamp(record.bestWaveHard, first, last);
        fix.NotBelowZero(record.bestScoreNormal);
        fix.NotBelowZero(record.bestScoreHard);
    }
    fix.NotBelowZero(currency);
    fix.NotBelowZero(bestTotalHard);
    fix.NotBelowZero(bestTotalNormal);
    for (int32_t s = 0; s < 3; s++)
    {
        fix.NotBelowZero(extraBestScore->At(s));
        fix.NotBelowZero(extraBestWave->At(s));
    }
    fix.NotBelowZero(playPromptDelay);
    if (playTime < 0.0f)
        playTime = 0.0f, fix.count++;
    for (int32_t a = 0; a < AchievementTracker::kCount; a++)
        fix.NotBelowZero(achievements->progress->At(a));
    fix.Clamp(effectsLevel, effectsLevelMin, effectsLevelMax);
    fix.InRange(controlScheme, 0, 2, rowDefaults[4]);
    fix.InRange(controlSetupRow0, 0, 2, rowDefaults[0]);
    fix.InRange(controlSetupRow1, 0, 2, rowDefaults[1]);
    fix.InRange(controlSetupRow3, 0, 2, rowDefaults[2]);
    fix.InRange(controlSetupRow5, 0, 2, rowDefaults[3]);
    progressCorrections += fix.count;
    if (progressCorrections > 0)
    {
        ArrayRef<Ref<zeptoc::String>> line = GameData::TextList("progressCorrected", 2);
        LogWarning(Utf8(line->At(0)) + std::to_string(progressCorrections) + Utf8(line->At(1)));
    }
}

void GameCore::SaveProgress()
{
    TransferProgress(true);
    SaveStore::Save();
}
} // namespace Game
