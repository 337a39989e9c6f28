#pragma once
// One GLESApi per test process on the shared offscreen context, with a synchronous debug callback
// that fails the running test on any GL error.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxDevice/GLES/GLESContext.h"
#include "Tests/Support/GLContext/TestGLContext.h"

// The process's API, initialised at the test level on first use; null when there is no context.
GLESApi* GetTestGLESApi();

class GLESApiTest : public testing::Test
{
protected:
    void SetUp() override
    {
        VEXEL_REQUIRE_TEST_GL_CONTEXT();
        api = GetTestGLESApi();
        ASSERT_NE(api, nullptr);
        api->MakeCurrent();
        // Each test starts on the display's framebuffer, for reading and drawing, whatever the last
        // one left bound: the device tests share the context through a device of their own.
        api->glBindFramebuffer(GL_FRAMEBUFFER, GetMainDisplayFramebuffer());
        api->InvalidateState(GetCurrentGLESContext());
    }

    GLESApi* api = nullptr;
};
