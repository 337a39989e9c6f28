// Stand-ins of the game flow's GameCore operations: the new game, the progress and the number
// format the HUD uses.
#include <cstdio>

#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/GameServices.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "ManagedAPI/Physics/PhysicsObjects.h"

namespace Game
{
void GameCore::NewGame()
{
    for (int32_t i = 0; i < (int32_t)starPositions->GetLength(); i++)
        starPositions->At(i) = Vector2(640.0f + VexelEngine::Random::Range(-1000.0f, 1000.0f),
                                       VexelEngine::Random::Range(110.0f, 610.0f));
    GameServices::SelectPlatform();
    StartGameServices();
}

void GameCore::LoadProgress() {}
void GameCore::SaveProgress() {}
void GameCore::ApplyPlatformKeyDefaults() {}

Ref<zeptoc::String> GameCore::FormatNumber(int64_t value)
{
    // The magnitude as unsigned, so the most negative value has one too.
    uint64_t magnitude = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
    char digits[32];
    int32_t length = 0;
    int32_t inGroup = 0;
    do
    {
        if (inGroup == 3)
        {
            digits[length++] = ',';
            inGroup = 0;
        }
        digits[length++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
        inGroup++;
    } while (magnitude != 0);
    if (value < 0)
        digits[length++] = '-';
    char text[32];
    for (int32_t i = 0; i < length; i++)
        text[i] = digits[length - 1 - i];
    text[length] = '\0';
    return NewText(text);
}

void RegisterFlow(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    ClassBuilder<CameraRig>(image, "Game", "CameraRig")
        .Method<&CameraRig::Construct>(".ctor")
        .Method<&CameraRig::Attach>("Attach")
        .Method<&CameraRig::SetZoomTarget>("SetZoomTarget");
}
} // namespace Game
