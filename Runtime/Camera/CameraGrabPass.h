#pragma once
// What grab passes read of the current camera; the camera manager installs it with itself.
namespace ShaderDesc
{
struct GrabPassCamera;
}

bool CurrentCameraForGrabPass(ShaderDesc::GrabPassCamera* out);
