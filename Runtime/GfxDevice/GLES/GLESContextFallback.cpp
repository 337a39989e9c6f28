// Context calls for a program that links the GLES device without a platform host: there is no GL
// context, so the device is not created. They are weak: a host's own definitions replace them. A host
// must keep its context calls in an object file the link pulls in for other reasons (or link it
// whole), or these answers win.
#include "Runtime/GfxDevice/GLES/GLESContext.h"

__attribute__((weak)) bool CreateMasterGraphicsContext(int32_t)
{
    return false;
}

__attribute__((weak)) GLESContextHandle GetCurrentGLESContext()
{
    return nullptr;
}

__attribute__((weak)) bool SetMainDisplayGLContextCurrent()
{
    return false;
}

__attribute__((weak)) void ClearCurrentGLContext() {}

__attribute__((weak)) bool QueryGLContextState(bool& lost)
{
    lost = false;
    return false;
}

__attribute__((weak)) void PresentGLESFrame() {}

__attribute__((weak)) uint32_t GetMainDisplayFramebuffer()
{
    return 0;
}
