#pragma once
// One GLES device per test process on the shared offscreen context, created as start-up creates it
// (the registered factory for the selected API) at levels 1 and 2 and through its own level at 3
// and 4, with a synchronous debug callback that fails the running test on any GL error.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Tests/Support/GLContext/TestGLContext.h"

// The process's device; null when there is no context or it could not start.
GfxDeviceGLES* GetTestGLESDevice();

// While one exists, GL errors are counted instead of failing the test: for the tests of the
// backend's own error reports (the driver reports a failed compile as a GL error too).
class ScopedExpectedGLErrors
{
public:
    ScopedExpectedGLErrors();
    ~ScopedExpectedGLErrors();
    ScopedExpectedGLErrors(const ScopedExpectedGLErrors&) = delete;
    ScopedExpectedGLErrors& operator=(const ScopedExpectedGLErrors&) = delete;
    int32_t Count() const;
};

class GLESDeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        VEXEL_REQUIRE_TEST_GL_CONTEXT();
        device = GetTestGLESDevice();
        ASSERT_NE(device, nullptr);
        api = &device->GetApi();
        api->MakeCurrent();
        device->InvalidateState();
    }

    // Makes the back buffer current again, so that surfaces a test bound can be destroyed.
    void BindBackBuffer()
    {
        RenderTargetSetup backBuffer;
        backBuffer.color[0] = device->GetBackBufferColorSurface();
        backBuffer.depth = device->GetBackBufferDepthSurface();
        backBuffer.colorCount = 1;
        device->SetRenderTargets(backBuffer);
    }

    GfxDeviceGLES* device = nullptr;
    GLESApi* api = nullptr;
};

// Compute exists at API levels 3 and 4 only; below them every test of this fixture is skipped.
class GLESComputeDeviceTest : public GLESDeviceTest
{
protected:
    void SetUp() override
    {
        GLESDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!device->GetApi().GetCaps().hasComputeShaders)
            GTEST_SKIP() << "compute needs API level 3 or 4";
    }

    ComputeProgram* Compile(const char* source)
    {
        return device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(source), (int64_t)std::strlen(source));
    }
};
