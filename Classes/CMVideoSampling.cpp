/*
 * Turns pixel buffers into texture handles through a texture cache, keeping the latest buffer and
 * texture referenced in a state struct that the caller owns. Initialising makes the cache, each
 * sample replaces the previous frame's buffer and texture, and releasing drops all three. The
 * state's hold on a texture therefore lasts only until the next sample or release.
 */
#include "Classes/CMVideoSampling.h"

#include <GLES3/gl3.h>

#include "Classes/PlatformLayer.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/PlatformQueries.h"

namespace
{
// The display surfaces' GL check, with this file's name and line.
void CheckGLESError(const char* file, int line)
{
    // Reading the error also clears it, so each check reports what was raised since the last one.
    // The error is logged and the work goes on.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        PrintToConsole("OpenGLES error 0x%04X in %s:%i\n", (unsigned)error, file, line);
}
} // namespace

void InitCMVideoSampling(CMVideoSampling* sampling)
{
    // The old pointers are overwritten without a release, so a state that still holds references
    // must go through ReleaseCMVideoSampling first.
    sampling->cvTextureCache = nullptr;
    sampling->cvTextureCacheTexture = nullptr;
    sampling->cvImageBuffer = nullptr;
    sampling->cvTextureCache = CreateCVTextureCache();
}

void ReleaseCMVideoSampling(CMVideoSampling* sampling)
{
    // Each pointer is cleared after its release, which makes a second call, or a call on a state
    // that was never initialised, do nothing.
    if (sampling->cvImageBuffer != nullptr)
    {
        CFRelease(sampling->cvImageBuffer);
        sampling->cvImageBuffer = nullptr;
    }
    if (sampling->cvTextureCacheTexture != nullptr)
    {
        CFRelease(sampling->cvTextureCacheTexture);
        sampling->cvTextureCacheTexture = nullptr;
    }
    if (sampling->cvTextureCache != nullptr)
    {
        CFRelease(sampling->cvTextureCache);
        sampling->cvTextureCache = nullptr;
    }
}

intptr_t SampleCVImageBuffer(CMVideoSampling* sampling, CVImageBufferRef image, size_t* width, size_t* height)
{
    if (sampling->cvImageBuffer != nullptr)
        CFRelease(sampling->cvImageBuffer);
    sampling->cvImageBuffer = image;
    // The state's own reference, given back at the next sample or in ReleaseCMVideoSampling.
    CFRetain(image);
    const size_t w = image != nullptr ? (size_t)image->width() : 0;
    const size_t h = image != nullptr ? (size_t)image->height() : 0;
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    // The old texture is let go before the flush, so this state no longer holds it when the cache
    // is cleaned, and before the new one is made.
    if (sampling->cvTextureCacheTexture != nullptr)
    {
        CFRelease(sampling->cvTextureCacheTexture);
        sampling->cvTextureCacheTexture = nullptr;
        FlushCVTextureCache(sampling->cvTextureCache);
    }
    sampling->cvTextureCacheTexture = CreateTextureFromCVTextureCache(sampling->cvTextureCache, image, w, h);
    const intptr_t handle = GetTextureFromCVTextureCache(sampling->cvTextureCacheTexture);
    const int32_t api = GetSelectedRenderingAPI();
    // Handle 0 is skipped, as binding it would set the parameters on GL's default texture.
    if ((api == apiOpenGLES2 || api == apiOpenGLES3) && handle != 0)
    {
        ScopedEAGLContext scope(GetMainDisplayGLContext());
        // The device keeps the bindings it made in a cache: the unit gets its texture back rather than
        // none, or the device's next bind of that texture would be skipped and draw nothing.
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, (GLuint)handle);
        CheckGLESError(__FILE__, __LINE__);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        CheckGLESError(__FILE__, __LINE__);
        // GL's default minifying filter expects mipmaps, and a texture without them would be
        // incomplete; linear needs only the base level.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        CheckGLESError(__FILE__, __LINE__);
        // Clamping keeps filtering at the border from blending in the opposite edge of the frame.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        CheckGLESError(__FILE__, __LINE__);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        CheckGLESError(__FILE__, __LINE__);
        glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
        CheckGLESError(__FILE__, __LINE__);
    }
    return handle;
}

intptr_t SampleCMVideoBuffer(CMVideoSampling* sampling, CMSampleBufferRef buffer, size_t* width,
                             size_t* height)
{
    return SampleCVImageBuffer(sampling, buffer != nullptr ? buffer->imageBuffer() : nullptr, width, height);
}

intptr_t LastSampledCMVideoTexture(const CMVideoSampling* sampling)
{
    return GetTextureFromCVTextureCache(sampling->cvTextureCacheTexture);
}
