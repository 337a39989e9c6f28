#pragma once
// Fills the engine's capability record from the running OpenGL ES context: strings, limits, the
// extension list, the API level and the GPU family. The rest of the backend reads these fields
// instead of asking GL.
#include <cstdint>

#include "Runtime/GfxTypes/GraphicsCaps.h"

class GLESApi;

// Levels: 1 ES 2.0, 2 ES 3.0, 3 ES 3.1, 4 ES 3.1 with the extension pack, 6 to 13 desktop core.
inline bool IsGLESLevelES2(int32_t level)
{
    return level == 1;
}
inline bool IsGLESLevelES3(int32_t level)
{
    return level >= 2 && level <= 4;
}
inline bool IsGLESLevelES31(int32_t level)
{
    return level == 3 || level == 4;
}
inline bool IsGLESLevelES(int32_t level)
{
    return level >= 1 && level <= 4;
}
inline bool IsGLESLevelDesktop(int32_t level)
{
    return level >= 6 && level <= 13;
}

// The OpenGL ES block of the caps the device filled; the process's caps record's block before that.
GraphicsCapsGLES& GetGraphicsCapsGLES();

// Called by GLESApi::Init once the entry points are loaded.
void InitGraphicsCapsGLES(const GLESApi& api, GraphicsCaps& caps, int32_t level);
// Called by GLESApi::Init after the translation tables exist: which render-texture formats really
// render.
void InitRenderTextureCapsGLES(GLESApi& api, GraphicsCaps& caps);
// Renders nothing: builds a 16 x 16 texture of the format into a framebuffer and asks whether it is
// complete. Formats beyond the table are unsupported.
bool ProbeRenderTextureFormat(GLESApi& api, int32_t format);

bool HasRGTextures(const GLESApi& api, int32_t level, bool forceClamped);
bool HasMultisampledRenderToTexture(const GLESApi& api, bool forceClamped);
bool HasS3TC(const GLESApi& api, bool forceClamped);
bool HasTextureStorage(const GLESApi& api, const GraphicsCapsGLES& caps, int32_t level, bool forceClamped);
bool HasDrawBuffers(const GLESApi& api, int32_t level);

// Splits a GL_VERSION string as the caps record keeps it; the parts are exposed for tests.
void ParseGLVersionString(const char* version, core::string& fullVersion, core::string& detail,
                          int32_t& driverGLESMajorVersion);
// The GPU family flags and the workarounds that follow from them.
void SetGLESVendorFlags(GraphicsCaps& caps, const char* renderer, const char* vendor);
// Physical memory rounded up to a power of two, divided by 4.
float ComputeVideoMemoryMB(int32_t physicalMemoryMB);
