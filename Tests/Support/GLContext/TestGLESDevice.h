#pragma once
// The process's one GLES device on the offscreen test context, for tests that draw through the real
// device without the player's start-up. Made on the first call; null when there is no context or it
// could not start.
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/Support/GLContext/TestGLContext.h"

inline GfxDeviceGLES* SharedTestGLESDevice()
{
    static GfxDeviceGLES* device = nullptr;
    static bool tried = false;
    if (tried)
        return device;
    tried = true;
    if (!EnsureTestGLContext())
        return nullptr;
    if (!IsPropertyNameTableCreated())
        InitPropertyNameTable();
    CreateTextureIdMap();
    GfxDeviceGLES* created = VexelNew<GfxDeviceGLES>(kMemGfxDevice);
    if (!created->Init(GetTestGLESLevel()))
    {
        VexelDelete(created, kMemGfxDevice);
        return nullptr;
    }
    device = created;
    return device;
}

// The shared device made current on the test context with its cached state forgotten, as a test
// that draws on it starts; null as above.
inline GfxDeviceGLES* PrepareSharedTestGLESDevice()
{
    GfxDeviceGLES* device = SharedTestGLESDevice();
    if (device == nullptr)
        return nullptr;
    device->GetApi().MakeCurrent();
    device->InvalidateState();
    return device;
}
