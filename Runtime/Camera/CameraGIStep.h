#pragma once
// The GI module's step after each rendered camera (its system cycler); the module sits above the
// cameras, so it installs the step when it starts. Main thread.
typedef void (*CameraGIStep)();
void SetCameraGIStep(CameraGIStep step);
CameraGIStep GetCameraGIStep();
