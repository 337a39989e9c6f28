#pragma once
// How shader passes reach the graphics device: the program device that creates variants on the
// current device, the state sets and the program hand-over of a pass. Main thread.
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"

namespace ShaderDesc
{
// Installs the program device and the runtime's device hooks; the shader class does it when it is
// registered.
void InstallShaderDeviceSide();

// Cleared by render loops that use the stencil buffer themselves: passes then keep their stencil
// state off the device.
bool GetShadersOwnStencil();
void SetShadersOwnStencil(bool owns);

VertexChannels ToShaderChannels(const VertexChannelBindings& bindings);
VertexChannelBindings ToDeviceChannels(const VertexChannels& channels);
} // namespace ShaderDesc
