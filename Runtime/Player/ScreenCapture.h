#pragma once
// Screenshots asked for by scripts: the request is recorded, the platform layer's present step
// takes the picture (plain, or supersampled k x k times with shifted projections) and a writer
// thread stores it as an RGB PNG below the Documents folder. Main thread, except the writer and the
// present step (the render thread with the threaded device client), which may ask for and take the
// request.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

// The file name is joined to the Documents folder; one with a ".." part or an absolute one would
// leave it and is refused ("Failed to store screen shot"). superSize is clamped to 0..16.
void CaptureScreenshot(const core::string& fileName, int32_t superSize);
bool IsScreenCapturePending();
// The pending request's full path and factor (empty when none), for tests.
core::string GetPendingScreenCapturePath();
int32_t GetPendingScreenCaptureSuperSize();
// Reads the current read framebuffer back. Does nothing when nothing is pending; always clears it.
void PerformPendingScreenCapture();
// Waits for the last capture's file to be written.
void WaitForScreenCaptureWriter();
// Forgets a request not yet taken: the engine's shutdown, so that none outlives the engine.
void DropPendingScreenCapture();
