#pragma once
// One GLES device per test process on the shared offscreen context, created as start-up creates it
// (the registered factory for the selected API) at levels 1 and 2 and through its own level at 3
// and 4, with a synchronous debug callback that fails the running test on any GL error.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Tests/Support/GLContext/TestGLContext.h"

// The process's device; null when there is no context or it could not start.
GfxDeviceGLES* GetTestGLESDevice();

class GLESDeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        VEXEL_REQUIRE_TEST_GL_CONTEXT();
        device = GetTestGLESDevice();
        ASSERT_NE(device, nullptr);
        api = &device->GetApi();
        device->InvalidateState();
    }

    GfxDeviceGLES* device = nullptr;
    GLESApi* api = nullptr;
};
