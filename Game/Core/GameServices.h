#pragma once
// Stand-in of the game service helpers: the platform is chosen, nothing is sent yet.
#include <cstdint>

#include "Game/Core/ManagedHelpers.h"

namespace Game
{
struct GameServices : zeptoc::Object
{
    static inline int32_t platformKind;
    static inline bool signedIn;
    static inline ArrayRef<Ref<zeptoc::String>> achievementIds;
    static inline ArrayRef<Ref<zeptoc::String>> leaderboardIds;
    static inline int32_t leaderboardCount;
    // Scores handed to ReportScore; nothing leaves the game.
    static inline int32_t reportCalls;

    static void SelectPlatform() { platformKind = 1; }
    static void ReportScore(int64_t, int32_t) { reportCalls++; }
};

inline void RegisterGameServices(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<GameServices>(image, "Game", "GameServices")
        .Method<&GameServices::SelectPlatform>("SelectPlatform")
        .Method<&GameServices::ReportScore>("ReportScore");
}
} // namespace Game
