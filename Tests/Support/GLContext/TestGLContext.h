#pragma once
// One offscreen OpenGL ES context per test process over Mesa's surfaceless EGL platform, standing in
// for the platform host: it supplies the context calls of Runtime/GfxDevice/GLES/GLESContext.h.
// Its default framebuffer is an RGBA8 + depth24/stencil8 framebuffer object of kTestGLSize squared,
// because framebuffer 0 of a surfaceless context is incomplete.
#include <cstdint>

#include "Runtime/GfxDevice/GLES/GLESContext.h"

constexpr int32_t kTestGLSize = 64;

// Creates the context on the first call and makes it current; later calls make it current again.
// False (with the reason in GetTestGLContextError) when this machine has no EGL display or context.
bool EnsureTestGLContext();
const char* GetTestGLContextError();
// The API level the test process runs at: VEXEL_GLES_LEVEL (1 to 4), else 2.
int32_t GetTestGLESLevel();
// How many times PresentGLESFrame ran.
int32_t GetTestPresentCount();
// With true, PresentGLESFrame only flushes, as the headless player presents, and the frame may still be
// drawing when it returns; by default it finishes, so read-backs after a present see the whole frame.
void SetTestPresentFlushOnly(bool flushOnly);
// Makes GetMainDisplayFramebuffer answer another framebuffer (0 restores the context's own), as a
// host does after rebuilding its display buffers. Returns what it answered before.
uint32_t SetTestMainDisplayFramebuffer(uint32_t framebuffer);

// In a test body or SetUp: skips the test with the reason when no context can be made.
#define VEXEL_REQUIRE_TEST_GL_CONTEXT()                                                              \
    do                                                                                               \
    {                                                                                                \
        if (!EnsureTestGLContext())                                                                  \
            GTEST_SKIP() << "no OpenGL ES context on this machine: " << GetTestGLContextError();    \
    } while (0)
