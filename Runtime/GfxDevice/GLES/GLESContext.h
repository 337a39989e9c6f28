#pragma once
// The context calls the OpenGL ES backend needs of the platform layer. The platform host supplies
// them; test binaries link the offscreen EGL context of Tests/Support instead.
#include <cstdint>

// Opaque handle of a platform GL context; null when none is current.
typedef void* GLESContextHandle;

// Prepares main-display rendering and makes its context current; false when there is no display.
// The requested API (2 or 3) is not read: the platform decides the context version.
bool CreateMasterGraphicsContext(int32_t requestedAPI);
// The calling thread's current context, null when none.
GLESContextHandle GetCurrentGLESContext();
// Makes the main display's context current on the calling thread; false when it does not exist.
bool SetMainDisplayGLContextCurrent();
// Leaves no context current on the calling thread.
void ClearCurrentGLContext();
// Always true; writes whether the context was lost (never, on this platform).
bool QueryGLContextState(bool& lost);
// Hands the finished frame to the platform's present.
void PresentGLESFrame();
// The framebuffer object that stands for the main display's back buffer (the engine never renders
// into framebuffer 0).
uint32_t GetMainDisplayFramebuffer();
