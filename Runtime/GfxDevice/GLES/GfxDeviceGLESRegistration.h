#pragma once
// Start-up's entry to the OpenGL ES backend, without the GL headers.

// Registers the OpenGL ES device's factory for renderers 8 and 11.
void RegisterGfxDeviceGLES();
