#pragma once
// The player started on a built data folder as the frame benchmarks need it: the scripting runtime
// over its managed folder, the screen of the test target's size, the engine, the test context's
// OpenGL ES device and the graphics half of start-up. False (with a line when there is no context) on
// the first step that fails.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Bench/BenchRatio.h"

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
