#pragma once
// The managed records the game service's results become (main thread), and the copies a completion
// takes of what may still change on another thread.
#include <string>
#include <vector>

#include "ManagedAPI/Social/SocialPlatforms.h"
#include "Platform/GameService/GameService.h"
#include "Runtime/Scripting/ScriptingTypes.h"

// A text the service left out stays null.
zeptoc::Ref<zeptoc::String> ManagedText(const GameService::Text& text);
// Seconds since 1970 truncated toward zero, within int32 (not a number gives 0).
int32_t DateSeconds(double seconds);

// Achievements are shared with the cache, whose reports change them: a completion copies them.
struct AchievementRecordCopy
{
    std::string identifier;
    double percentComplete = 0.0;
    bool completed = false;
    bool hidden = false;
    double lastReportedDate = 0.0;
};
AchievementRecordCopy CopyAchievementRecord(const GameService::Achievement& achievement);
ScriptingArrayPtr MakeAchievementArray(const std::vector<AchievementRecordCopy>& achievements);

VexelEngine::GcAchievementDescriptionData
MakeDescriptionRecord(const GameService::AchievementDescription& description);

// Scores, players and descriptions do not change once the service has made them.
void FillScoreData(const GameService::Score& score, VexelEngine::GcScoreData& out);
ScriptingArrayPtr MakeScoreArray(const GameService::ScoreList& scores, size_t count);

VexelEngine::GcUserProfileData MakeProfileRecord(const GameService::Player& player, ScriptingObjectPtr image);
