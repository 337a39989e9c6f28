#pragma once
// The per-frame built-in shader vectors that depend on time and on the colour space.

// Writes "_Time", "_SinTime", "_CosTime", "_PiTime", "vexel_DeltaTime" and the colour-space constants
// into the built-in parameter block. A negative t takes the time since the last scene load from the
// time manager (0 without one). Main thread: at graphics start-up, every frame and every camera.
void SetShaderTimeParams(float t = -1.0f);
// The player loop's per-frame entry: the time manager's time.
void SetFrameShaderTimeParams();
