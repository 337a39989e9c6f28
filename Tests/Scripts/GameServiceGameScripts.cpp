// A test script beside the game's scene (GameServiceReporter): once the service has answered the
// game's sign-in, it sends one valid achievement and score through the game's helpers, then the
// ones the helpers must drop, and opens the two screens.
#include <cstdio>
#include <string>

#include "Game/Core/GameServices.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
// Its own namespace keeps the using-directive below out of the other script files batched with it.
namespace GameServiceGameScripts
{
using Game::GameServices;
using VexelEngine::CodeBehaviour;

struct GameServiceReporter : CodeBehaviour
{
    bool m_Done;

    void Update()
    {
        // The game has not started the service yet, or it has but the answer is still out (the game
        // believes itself signed in while the service does not).
        if (m_Done || GameServices::achievementIds.Get() == nullptr ||
            (GameServices::signedIn && !GameServices::IsSignedIn()))
            return;
        m_Done = true;
        printf("script: game service answered, signed in: %s\n", GameServices::IsSignedIn() ? "yes" : "no");
        GameServices::ReportAchievement(18);
        GameServices::ReportScore(1, 6);
        GameServices::ReportScore(0, 5);
        GameServices::ReportScore(9, 7);
        GameServices::ReportScore(9, -1);
        GameServices::ReportAchievement(19);
        GameServices::ReportAchievement(-1);
        GameServices::ShowAchievements();
        GameServices::ShowLeaderboard(7);
        printf("script: game service reports made\n");
        fflush(stdout);
    }
};
} // namespace GameServiceGameScripts

void RegisterGameServiceTestScripts(zeptoc::Image* image)
{
    using namespace GameServiceGameScripts;
    zeptoc::ClassBuilder<GameServiceReporter, CodeBehaviour>(image, "Tests", "GameServiceReporter")
        .Method<&GameServiceReporter::Update>("Update");
}
} // namespace TestScripts
