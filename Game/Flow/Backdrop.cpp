// The moving parts of the backdrop: the camera background's flash, the drifting stars, the pulse
// and the frame parity. Runs every frame of play (also while halted) and of the menus.
#include <cmath>

#include "Game/Core/Angles.h"
#include "Game/Core/GameHost.h"
#include "Game/Flow/Flow.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
namespace
{
// Stars live between x = -360 and x = 1640, that is 640 plus or minus this reach, well past both
// sides of the 1280 wide playfield.
constexpr float kStarReach = 1000.0f;
} // namespace

void GameCore::UpdateBackgroundFlash()
{
    cameraDirector->Update();
    // The colour is written only while a flash runs. The last step clamps the level to 0 and so
    // writes plain black, after which the background is left alone.
    if (flashLevel > 0.0f)
    {
        const float level = flashLevel - deltaTime;
        flashLevel = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
        if (host.Get() != nullptr && host->cameraRig.Get() != nullptr)
            host->cameraRig->SetBackgroundColour(
                Color::Lerp(Color(0.0f, 0.0f, 0.0f, 1.0f), paletteColour2, flashLevel));
    }
    frameParity = !frameParity;
    // The flash and the parity go on while play is halted; the stars and the pulse stand still.
    if (playHalted)
        return;
    UpdateStarfield();
    // The phase moves a fixed step per call, not by frame time. Wrapping it at a full turn keeps
    // it small, so float precision holds however long the game runs.
    pulsePhase = std::fmod(pulsePhase + 0.05f, kTwoPi);
    pulse = 0.5f + 0.5f * std::sin(pulsePhase);
}

void GameCore::UpdateStarfield()
{
    float k = state == GameState::ZoneIntro ? 1.5f : 1.0f;
    // Hard mode reverses the drift and speeds it up: 1.0 becomes -1.5, and the 1.5 of a zone intro
    // becomes -2.25.
    if (hardMode)
        k *= -1.5f;
    const int32_t stars = (int32_t)starPositions->GetLength();
    for (int32_t i = 0; i < stars; i++)
    {
        Vector2& star = starPositions->At(i);
        star.x += frameRatio * k * starSpeeds->At(i);
        if (star.x >= 640.0f - kStarReach && star.x <= 640.0f + kStarReach)
            continue;
        // A star that leaves on one side comes back at the other with a new height and speed, so
        // the number of stars stays the same.
        star.x = star.x < 640.0f - kStarReach ? 640.0f + kStarReach : 640.0f - kStarReach;
        star.y = RandomStarY();
        starSpeeds->At(i) = VexelEngine::Random::Range(starSpeedMin, starSpeedMax);
    }
}

// Cubing the random number crowds the stars around y = 360 while still reaching 110 and 610. A
// draw of 0.5 gives 0.125, so y = 391.25 instead of 485.
float GameCore::RandomStarY()
{
    const float r = VexelEngine::Random::Range(-1.0f, 1.0f);
    return 360.0f + 250.0f * r * r * r;
}

bool GameCore::RandomBool()
{
    return VexelEngine::Random::Range(0.0f, 1.0f) < 0.5f;
}
} // namespace Game
