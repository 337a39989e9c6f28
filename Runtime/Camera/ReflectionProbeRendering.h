#pragma once
// The rendering of realtime reflection probes: the hidden probe camera renders a probe's faces into
// its pooled render state, the cube-map filters run over them and the result is published into the
// probe's own texture (or the destination given with the request). Main thread only.
#include <cstdint>

class Camera;
class ReflectionProbe;

// The hidden camera "Reflection Probes Camera", made on first use and kept disabled, so that only the
// probes render through it; null without a device.
Camera* GetProbeCamera();

// What the camera manager runs once per frame after the off-screen cameras: the probe manager's
// update, then the jobs of this frame. True when a probe was published.
bool UpdateReflectionProbes();

// The jobs the manager hands out now. True when a probe was published.
bool RunReflectionProbeJobs();
