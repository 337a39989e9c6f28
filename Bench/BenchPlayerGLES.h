#pragma once
// The player started on a built data folder as the frame benchmarks need it: the scripting runtime
// over its managed folder, the screen of the test target's size, the engine, the test context's
// OpenGL ES device and the graphics half of start-up. False (with a line when there is no context) on
// the first step that fails.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Bench/BenchRatio.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLESRegistration.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Tests/Support/GLContext/TestGLContext.h"

inline bool StartBenchPlayerOnGLES(const std::string& data, const std::string& application)
{
    const std::string managed = data + "/Managed";
    if (!InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr))
        return false;
    SetHostScreenSize(kTestGLSize, kTestGLSize);
    if (!PlayerInitEngineNoGraphics(data.c_str(), application.c_str()))
        return false;
    if (!EnsureTestGLContext())
    {
        fprintf(stderr, "no OpenGL ES context: %s\n", GetTestGLContextError());
        return false;
    }
    RegisterGfxDeviceGLES();
    return InitializeGfxDevice() && PlayerInitEngineGraphics();
}

// A scene of one onscreen camera, built and started by StartBenchPlayerScene.
struct BenchPlayerScene
{
    GfxDeviceGLES* device = nullptr;
    Camera* camera = nullptr;
};

// The player started on the data folder that build(root) writes under a new temporary folder made
// from folderTemplate ("/tmp/name-XXXXXX"), its first scene loaded: the device and the one onscreen
// camera, both null when any step failed.
template <typename Build> BenchPlayerScene StartBenchPlayerScene(const char* folderTemplate, Build build)
{
    BenchPlayerScene scene;
    std::string folder = folderTemplate;
    if (mkdtemp(folder.data()) == nullptr)
        return scene;
    PlayerRuntimeInit();
    const std::string data = build(std::filesystem::path(folder));
    if (data.empty() || !StartBenchPlayerOnGLES(data, folder + "/App"))
        return scene;
    LoadFirstScene();
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(GetGfxDevicePtr());
    const dynamic_array<int32_t>& cameras = GetCameraManager().GetOnscreenCameras();
    Camera* camera = cameras.size() == 1 ? dynamic_cast<Camera*>(Object::IDToPointer(cameras[0])) : nullptr;
    if (device != nullptr && camera != nullptr)
    {
        scene.device = device;
        scene.camera = camera;
    }
    return scene;
}

// The main of the benchmarks that start the player: the benchmarks, then the ratios. The player stays
// up to the end: the process exits without its shutdown.
[[noreturn]] inline void RunPlayerBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    std::_Exit(0);
}
