// Stand-ins of the game flow's GameCore operations: the frame step, the pointer, the boot screen
// and the number format the HUD uses.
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
namespace
{
constexpr int32_t kPaletteValues = 21;
float s_BootPalette[kPaletteValues];
bool s_BootPaletteRead = false;
} // namespace

void GameCore::Update()
{
    state = nextState;
    const float frameTime = VexelEngine::Time::get_deltaTime();
    deltaTime = frameTime < 0.05f ? frameTime : 0.05f;
    const float ratio = deltaTime / 0.016666668f;
    frameRatio = ratio < 20.0f ? ratio : 20.0f;
    slowFrame = frameTime > slowFrameTime;
    HandleInput();
    UpdateScreen();
}

void GameCore::HandleInput()
{
    VexelEngine::Vector3 screenPoint;
    bool down;
    if (VexelEngine::Input::get_touchCount() > 0)
    {
        const Vector2 touch = VexelEngine::Input::GetTouch(0).GetPosition();
        screenPoint = VexelEngine::Vector3(touch.x, touch.y, 0.0f);
        down = true;
    }
    else
    {
        screenPoint = VexelEngine::Input::get_mousePosition();
        down = VexelEngine::Input::GetMouseButton(0);
    }
    pointerDown = down;
    if (host->pointerCamera.Get() == nullptr || host->playfieldCollider.Get() == nullptr)
        return;
    const VexelEngine::Ray ray = host->pointerCamera->ScreenPointToRay(screenPoint);
    if (host->playfieldCollider->Raycast(ray, &pointerHit, 100000.0f))
        pointerPosition = Vector2(pointerHit.m_Point.x, -pointerHit.m_Point.y); // world y is playfield -y
}

// One handler for every state until the screens exist: the boot screen.
void GameCore::UpdateScreen()
{
    if (playStep == 0)
    {
        if (!s_BootPaletteRead)
        {
            GameData::ReadFloats("palette", s_BootPalette, kPaletteValues);
            s_BootPaletteRead = true;
        }
        Color* const colours[7] = {&paletteColour0, &paletteColour1, &paletteColour2, &paletteColour3,
                                   &paletteColour4, &paletteColour5, &paletteColour6};
        for (int32_t i = 0; i < 7; i++)
            *colours[i] =
                Color(s_BootPalette[i * 3], s_BootPalette[i * 3 + 1], s_BootPalette[i * 3 + 2], 1.0f);
        framesHidden = false;
        playStep = 1;
        stateTime = 0.0f;
        widgetLayers->At(1)->AddWidget(8000, WidgetKind::MenuHeading, screenCentre.x, 120.0f);
    }
    stateTime += deltaTime;
    for (int32_t i = 0; i < 3; i++)
        widgetLayers->At(i)->Update();
}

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
void GameCore::ReadLayoutSettings() {}
void GameCore::ApplyPlatformKeyDefaults() {}
void GameCore::SelectControlScheme() {}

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
    ClassBuilder<CameraDirector>(image, "Game", "CameraDirector").Method<&CameraDirector::Construct>(".ctor");
}
} // namespace Game
