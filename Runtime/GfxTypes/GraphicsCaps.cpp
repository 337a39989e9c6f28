/*
 * Keeps the single process-wide capability record, works out from its contents which render paths
 * may run, and words the refusal when the GL version is too low for the chosen renderer. The
 * constructor sets cautious table defaults, which a backend then overwrites. The render-path rule
 * reads those backend values, so it gives a useful answer only after they are filled in, and must
 * run again if they change. The version check only reads the record and returns an empty string
 * for acceptance.
 */
#include "Runtime/GfxTypes/GraphicsCaps.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "Runtime/Core/Logging/LogAssert.h"

// The table arrays have no initialisers in the class, so they must be filled here; a record
// created on the stack would otherwise hold indeterminate values.
GraphicsCaps::GraphicsCaps()
{
    // Entries 0 to 21 start as supported, 22 to 61 as unsupported.
    for (int32_t i = 0; i < kTextureFormatCapsCount; ++i)
        textureFormatSupported[i] = i <= 21;
    for (int32_t i = 0; i < kRenderTextureFormatCount; ++i)
    {
        renderTextureFormatSupported[i] = i == 7 || i == 9;
        randomWriteFormatSupported[i] = false;
        renderTextureFormatTableA[i] = -1;
        renderTextureFormatTableB[i] = -1;
    }
    for (int32_t& entry : renderTextureSmallTable)
        entry = -1;
}

namespace
{
GraphicsCaps gGraphicsCaps;
}

GraphicsCaps& GetGraphicsCaps()
{
    return gGraphicsCaps;
}

int32_t GetPhysicalMemoryMB()
{
    // Cached once known; an unknown answer (0) is asked again next time.
    static std::atomic<int32_t> cached{0};
    // Relaxed order is enough because the integer is the only data shared; threads that race here
    // just repeat the same query.
    const int32_t known = cached.load(std::memory_order_relaxed);
    if (known != 0)
        return known;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Widened before multiplying, since a 32-bit long would overflow: 1,048,576 pages of 4096
    // bytes are 2^32 bytes, which the shift turns into 4096 MB.
    const int64_t megabytes = ((int64_t)pages * (int64_t)pageSize) >> 20;
    const int32_t answer = (int32_t)std::min<int64_t>(megabytes, INT32_MAX);
    cached.store(answer, std::memory_order_relaxed);
    return answer;
}

namespace
{
GraphicsCapsTestHook s_TestHook = nullptr;
}

void SetGraphicsCapsTestHook(GraphicsCapsTestHook hook)
{
    s_TestHook = hook;
}

void UpdateRenderPathSupport(GraphicsCaps& caps)
{
    UpdateRenderPathSupport(caps, GetPhysicalMemoryMB());
    // Runs after the rule because the rule assigns both path flags outright; a value the hook
    // forced earlier would be lost.
    if (s_TestHook != nullptr)
    {
        s_TestHook(caps);
        // The collection goes with cascades, forced ones too.
        caps.hasScreenSpaceShadows = caps.hasShadowCascades;
    }
}

void UpdateRenderPathSupport(GraphicsCaps& caps, int32_t memoryMB)
{
    caps.hasLightPrePass = caps.shaderCapsLevel >= 30 && caps.hasRenderTextures &&
                           caps.renderTextureFormatSupported[1] && caps.hasDepthStencilTextures &&
                           caps.hasPackedDepthStencil2 && (memoryMB >= 450 || memoryMB == 0);
    caps.hasDeferredShading = false;
}

core::string GetRequiredGraphicsAPIMessage(const GraphicsCaps& caps, int32_t renderer)
{
    const int32_t major = caps.gles.glMajorVersion;
    const int32_t minor = caps.gles.glMinorVersion;
    // Folds the version into one comparable number: 3.1 becomes 31, which passes the test for 30
    // but fails the one for 32.
    const int32_t version = 10 * major + minor;
    const char* gpu = caps.rendererString.c_str();
    if (renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x)
    {
        switch (caps.gles.apiLevel)
        {
            case 3:
            case 4:
                if (version >= 31)
                    return core::string();
                return FormatString(
                    "OpenGL ES 3.1 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", gpu,
                    major, minor);
            case 1:
                if (version >= 20)
                    return core::string();
                return FormatString(
                    "OpenGL ES 2.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", gpu,
                    major, minor);
            case 2:
                // Zero means no version was recorded. Tested first, so the message doesn't claim
                // support for "OpenGL 0.0".
                if (version == 0)
                    return FormatString("Your GPU (%s) or driver doesn't support OpenGL ES 3", gpu);
                if (version >= 30)
                    return core::string();
                return FormatString(
                    "OpenGL ES 3.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", gpu,
                    major, minor);
            // Other levels, including the default 0, carry no version requirement.
            default:
                return core::string();
        }
    }
    if (renderer == kGfxRendererOpenGLCore)
    {
        if (version >= 32)
            return core::string();
        return FormatString("OpenGL 3.2 is required. Your GPU (%s) or OpenGL drivers only supports OpenGL %i.%i", gpu,
                            major, minor);
    }
    return core::string();
}
