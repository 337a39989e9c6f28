#include "Game/Core/GameHost.h"

#include <cstdio>
#include <string>

#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "ManagedAPI/Physics/PhysicsObjects.h"

namespace Game
{
using VexelEngine::Ref;

namespace
{
Ref<zeptoc::String> Text(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}

void LogLine(const char* text)
{
    VexelEngine::Debug::LogObject(Ref<zeptoc::Object>(Text(text)));
}
} // namespace

void GameHost::Construct()
{
    deviceClass = 3;
    hudTrianglesPending = true;
}

int32_t GameHost::DeviceClassForGeneration(int32_t generation)
{
    static const int32_t kClassByCode[15] = {0, 0, 1, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 2, 2};
    if (generation < 1 || generation > 15)
        return 3;
    return kClassByCode[generation - 1];
}

float GameHost::EffectiveDpi(float reported)
{
    // NaN fails the comparison and is measured at 128 too.
    return reported > 128.0f ? reported : 128.0f;
}

ScreenShape GameHost::ShapeOf(int32_t width, int32_t height, bool wasWide)
{
    ScreenShape shape = {false, wasWide, 1.5f};
    const float aspect = height != 0 ? (float)width / (float)height : 0.0f;
    if (aspect < 1.4f)
        shape.narrow = true;
    else if (aspect > 1.7f)
        shape.wide = true;
    if (shape.narrow)
        shape.cameraAspectFactor = 1.36f;
    else if (shape.wide)
        shape.cameraAspectFactor = 1.53f;
    return shape;
}

void GameHost::Start()
{
    VexelEngine::Application::set_targetFrameRate(60);
    Setup();
}

void GameHost::Setup()
{
    const int32_t memory = VexelEngine::SystemInfo::get_systemMemorySize();
    const float dpi = EffectiveDpi(VexelEngine::Screen::get_dpi());
    const float widthInches = (float)VexelEngine::Screen::get_width() / dpi;
    const float heightInches = (float)VexelEngine::Screen::get_height() / dpi;
    char line[160];
    snprintf(line, sizeof(line), "Memory MB: %d, width in: %.7g, height in: %.7g, dpi: %.7g", memory,
             (double)widthInches, (double)heightInches, (double)dpi);
    LogLine(line);
    largeScreen = widthInches > 6.5f;

    const ScreenShape shape =
        ShapeOf(VexelEngine::Screen::get_width(), VexelEngine::Screen::get_height(), wideScreen);
    narrowScreen = shape.narrow;
    wideScreen = shape.wide;

    const int32_t generation = VexelEngine::iOS::Device::get_generation();
    deviceClass = DeviceClassForGeneration(generation);
    snprintf(line, sizeof(line), "Device generation: %d, device class: %d", generation, deviceClass);
    LogLine(line);
    if (VexelEngine::Application::get_isEditor())
        deviceClass = 2;

    playfieldCollider = GetComponent<VexelEngine::Collider>();
}

void GameHost::DebugLog(Ref<zeptoc::String> text)
{
    if (!VexelEngine::Application::get_isEditor())
        return;
    const std::string message = std::string("[Game] ") + zeptoc::StringToUtf8(text.Get()).c_str();
    LogLine(message.c_str());
}

void RegisterGameHost(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<GameHost, VexelEngine::CodeBehaviour>(image, "Game", "GameHost")
        .Field("playfieldCollider", &GameHost::playfieldCollider)
        .Field("narrowScreen", &GameHost::narrowScreen)
        .Field("deviceClass", &GameHost::deviceClass)
        .Field("hudTrianglesPending", &GameHost::hudTrianglesPending)
        .Method<&GameHost::Construct>(".ctor")
        .Method<&GameHost::Start>("Start")
        .Method<&GameHost::DebugLog>("DebugLog");
}
} // namespace Game
