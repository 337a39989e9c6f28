#pragma once
// The engine's start-up registry for the camera tests that need its services (the renderer pools,
// the once-only log set). It runs at most once per process, on the first call, and its cleanup runs
// after the last test, so every thread it started (the download cache's index reader) is joined
// before the process ends.
namespace CameraTests
{
void EnsureStartUpRegistry();
} // namespace CameraTests
