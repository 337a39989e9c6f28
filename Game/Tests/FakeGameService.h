#pragma once
// The game-service natives of the managed facade, answered in process: sign-in is granted or refused
// when the test says so, and every report and screen is recorded.
#include <string>
#include <vector>

#include "ManagedAPI/Social/SocialPlatforms.h"
#include "Runtime/Scripting/InternalCalls.h"

namespace FakeGameService
{
struct State
{
    bool authenticated = false;
    std::vector<std::string> calls;
};
// Inline, so all translation units that include the header share one log and one sign-in flag.
inline State gState;

// A null string is logged as the word null, so a missing argument shows in the log instead of
// crashing the fake.
inline std::string Plain(const zeptoc::Object* text)
{
    return text != nullptr
               ? std::string(zeptoc::StringToUtf8(static_cast<const zeptoc::String*>(text)).c_str())
               : std::string("null");
}

inline void Register()
{
    // A fresh state keeps the calls and the sign-in of an earlier test out of this one.
    gState = State();
#define VEXEL_FAKE_GC "VexelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::"
    RegisterInternalCall(
        VEXEL_FAKE_GC "Internal_Authenticate", +[] { gState.calls.push_back("Authenticate"); });
    RegisterInternalCall(
        VEXEL_FAKE_GC "Internal_Authenticated", +[] { return gState.authenticated; });
    RegisterInternalCall(
        VEXEL_FAKE_GC "Internal_UserName",
        +[]() -> zeptoc::Object*
        { return zeptoc::KeepTransient(zeptoc::NewStringFromUtf8("Local Player")); });
    RegisterInternalCall(
        VEXEL_FAKE_GC "Internal_UserID",
        +[]() -> zeptoc::Object* { return zeptoc::KeepTransient(zeptoc::NewStringFromUtf8("G:1")); });
    RegisterInternalCall(
        VEXEL_FAKE_GC "Internal_Underage", +[] { return false; });
    RegisterInternalCall(
        VEXEL_FAKE_GC "Internal_UserImage", +[]() -> zeptoc::Object* { return nullptr; });
    // The cast cuts the percentage to a whole number: 99.9 is logged as 99.
    RegisterInternalCall(
        VEXEL_FAKE_GC "Internal_ReportProgress",
        +[](zeptoc::Object* id, double percent)
        { gState.calls.push_back("ReportProgress " + Plain(id) + " " + std::to_string((int)percent)); });
    RegisterInternalCall(
        VEXEL_FAKE_GC "Internal_ReportScore",
        +[](int64_t score, zeptoc::Object* board)
        { gState.calls.push_back("ReportScore " + std::to_string(score) + " " + Plain(board)); });
    RegisterInternalCall(
        VEXEL_FAKE_GC "Internal_LoadAchievements", +[] { gState.calls.push_back("LoadAchievements"); });
    RegisterInternalCall(
        VEXEL_FAKE_GC "Internal_ShowAchievementsUI", +[] { gState.calls.push_back("ShowAchievements"); });
    RegisterInternalCall(
        VEXEL_FAKE_GC "Internal_ShowLeaderboardUI", +[] { gState.calls.push_back("ShowLeaderboard"); });
#undef VEXEL_FAKE_GC
}

// The service's answer to a request for the stored achievements: these identifiers, each complete.
inline void AnswerStoredAchievements(const std::vector<zeptoc::Ref<zeptoc::String>>& ids)
{
    auto records = zeptoc::StaticRefCast<zeptoc::TypedArray<VexelEngine::GcAchievementData>>(
        zeptoc::NewArray(zeptoc::ClassOf<VexelEngine::GcAchievementData>::s_Class, (int64_t)ids.size()));
    for (size_t i = 0; i < ids.size(); i++)
        records->Data()[i] = VexelEngine::GcAchievementData{ids[i], 100.0, 1, 0, 0};
    VexelEngine::GameCenterPlatform::AchievementCallbackWrapper(records);
}

// The service's answer to a sign-in, as the platform layer delivers it.
inline void Answer(bool success)
{
    // Set before the callback, so code that the callback runs and that asks Internal_Authenticated
    // already gets the new answer.
    gState.authenticated = success;
    VexelEngine::GameCenterPlatform::AuthenticateCallbackWrapper(success ? 1 : 0);
}
} // namespace FakeGameService
