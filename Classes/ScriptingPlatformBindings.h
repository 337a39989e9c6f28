#pragma once
// The platform layer's natives of the managed interface: touches, tilt, orientation, displays,
// the device generation, system memory and URL opening.
void RegisterScriptingPlatformBindings();
