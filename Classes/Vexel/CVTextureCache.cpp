#include "Classes/Vexel/CVTextureCache.h"

#include <GLES3/gl3.h>

// The BGRA upload format of the texture-format extension.
#ifndef GL_BGRA_EXT
#define GL_BGRA_EXT 0x80E1
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "Classes/PlatformLayer.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Platform/Metal/Metal.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/PlatformQueries.h"

namespace
{
std::atomic<int32_t> gUploads{0};

// The device's thread owns GL: with a threaded client (the current device is not the real one) the
// calls go inside its ownership bracket. Without one this thread owns the context already, and the
// real device's bracket would leave no context current.
struct DeviceOwnership
{
    DeviceOwnership()
    {
        device = GetGfxDevicePtr();
        if (device != nullptr && device == GetRealGfxDevicePtr())
            device = nullptr;
        if (device != nullptr)
            device->AcquireThreadOwnership();
    }
    ~DeviceOwnership()
    {
        if (device != nullptr)
            device->ReleaseThreadOwnership();
    }
    GfxDevice* device;
};

struct FreeName
{
    GLuint name;
    GLsizei width, height;
};

class GLESTextureCache : public CFObject
{
public:
    ~GLESTextureCache() override
    {
        FlushReleased();
        if (!free.empty())
        {
            DeviceOwnership own;
            ScopedEAGLContext scope(context);
            for (const FreeName& f : free)
                glDeleteTextures(1, &f.name);
        }
    }
    void FlushReleased()
    {
        for (const FreeName& f : released)
            free.push_back(f);
        released.clear();
    }
    std::vector<FreeName> free, released;
    std::vector<uint8_t> swizzled;
    // The context the cache's textures live in: the main display's.
    HostGLContext context = nullptr;
    int32_t createdNames = 0;
    int bgra = -1; // -1 unknown, 0 the driver refused BGRA, 1 it takes it
};

class GLESTexture : public CFObject
{
public:
    GLESTexture(GLESTextureCache* cache, FreeName name) : cache(cache), name(name) { CFRetain(cache); }
    ~GLESTexture() override
    {
        // The name goes back to the cache; a flush makes it available again.
        cache->released.push_back(name);
        CFRelease(cache);
    }
    GLESTextureCache* cache;
    FreeName name;
};

// The Metal cache: each texture is a layer texture over the pixel buffer's memory (BGRA8Unorm), which
// keeps the pixel buffer alive while the texture shows it; the device's records hold the texture itself.
// Released textures come back to the cache as released GL names do: a flush makes them free, and a free
// one of the same size that nothing else holds any more (no command buffer, no record) is pointed at the
// next pixel buffer instead of a new texture being made.
class MetalTextureCache : public CFObject
{
public:
    void FlushReleased()
    {
        for (mtl::Ref<mtl::Texture>& t : released)
            free.push_back(std::move(t));
        released.clear();
    }
    mtl::Ref<mtl::Device> device;
    std::vector<mtl::Ref<mtl::Texture>> free, released;
    int32_t createdTextures = 0;
};

class MetalCacheTexture : public CFObject
{
public:
    MetalCacheTexture(MetalTextureCache* cache, mtl::Ref<mtl::Texture> texture)
        : cache(cache), texture(std::move(texture))
    {
        CFRetain(cache);
    }
    ~MetalCacheTexture() override
    {
        cache->released.push_back(std::move(texture));
        CFRelease(cache);
    }
    MetalTextureCache* cache;
    mtl::Ref<mtl::Texture> texture;
};

bool IsGLES()
{
    const int32_t api = GetSelectedRenderingAPI();
    return api == apiOpenGLES2 || api == apiOpenGLES3;
}

bool Upload(GLESTextureCache& cache, const CVPixelBuffer& image, GLsizei width, GLsizei height, bool fresh)
{
    while (glGetError() != GL_NO_ERROR)
    {
    }
    const uint8_t* pixels = image.baseAddress();
    if (cache.bgra != 0)
    {
        if (fresh)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, pixels);
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, pixels);
        if (glGetError() == GL_NO_ERROR)
        {
            cache.bgra = 1;
            return true;
        }
        if (cache.bgra == 1)
            return false;
        cache.bgra = 0;
    }
    // No BGRA upload: swap red and blue into the cache's buffer, reused from frame to frame.
    const size_t bytes = (size_t)width * (size_t)height * 4;
    if (cache.swizzled.size() < bytes)
        cache.swizzled.resize(bytes);
    for (GLsizei y = 0; y < height; ++y)
    {
        const uint8_t* src = pixels + (size_t)y * image.bytesPerRow();
        uint8_t* dst = cache.swizzled.data() + (size_t)y * width * 4;
        for (GLsizei x = 0; x < width; ++x)
        {
            dst[4 * x + 0] = src[4 * x + 2];
            dst[4 * x + 1] = src[4 * x + 1];
            dst[4 * x + 2] = src[4 * x + 0];
            dst[4 * x + 3] = src[4 * x + 3];
        }
    }
    if (fresh)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     cache.swizzled.data());
    else
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                        cache.swizzled.data());
    return glGetError() == GL_NO_ERROR;
}
} // namespace

CVTextureCacheRef CreateCVTextureCache()
{
    if (GetSelectedRenderingAPI() == apiMetal)
    {
        mtl::Device* device = static_cast<mtl::Device*>(GetMetalDevice());
        if (device == nullptr)
        {
            // The same text for both APIs.
            PrintToConsole("Error at CVOpenGLESTextureCacheCreate: %d\n", -6660);
            return nullptr;
        }
        MetalTextureCache* cache = new MetalTextureCache();
        cache->device = device;
        return cache;
    }
    if (!IsGLES())
    {
        PrintToConsole("Error at CVOpenGLESTextureCacheCreate: %d\n", -6661);
        return nullptr;
    }
    const HostGLContext context = GetMainDisplayGLContext();
    if (context == nullptr)
    {
        PrintToConsole("Error at CVOpenGLESTextureCacheCreate: %d\n", -6660);
        return nullptr;
    }
    GLESTextureCache* cache = new GLESTextureCache();
    cache->context = context;
    return cache;
}

void FlushCVTextureCache(CVTextureCacheRef cache)
{
    if (GLESTextureCache* c = dynamic_cast<GLESTextureCache*>(cache))
        c->FlushReleased();
    else if (MetalTextureCache* m = dynamic_cast<MetalTextureCache*>(cache))
        m->FlushReleased();
}

namespace
{
CVTextureRef CreateMetalTexture(MetalTextureCache* cache, CVPixelBufferRef image, size_t width, size_t height)
{
    // The texture covers the top left width x height of the buffer's plane, with the buffer's rows.
    if (image == nullptr || width == 0 || height == 0 || width > (size_t)image->width() ||
        height > (size_t)image->height())
    {
        PrintToConsole("Error at CVOpenGLESTextureCacheCreateTextureFromImage: %d\n", -6661);
        return nullptr;
    }
    auto holdImage = [image]
    {
        CFRetain(image);
        return [image] { CFRelease(image); };
    };
    mtl::Ref<mtl::Texture> texture;
    // Held by the free list alone: no GPU work and no record reads its memory any more.
    auto reusable =
        std::find_if(cache->free.begin(), cache->free.end(),
                     [&](const mtl::Ref<mtl::Texture>& t)
                     { return t->width() == width && t->height() == height && t->retainCount() == 1; });
    if (reusable != cache->free.end())
    {
        mtl::Ref<mtl::Texture> candidate = std::move(*reusable);
        cache->free.erase(reusable);
        if (candidate->replaceMemory(image->baseAddress(), image->bytesPerRow(), holdImage()))
            texture = std::move(candidate);
        else
            CFRelease(image);
    }
    if (!texture)
    {
        // Free textures of other sizes that nothing holds go: they would never be taken again.
        std::erase_if(cache->free, [&](const mtl::Ref<mtl::Texture>& t)
                      { return (t->width() != width || t->height() != height) && t->retainCount() == 1; });
        mtl::Ref<mtl::TextureDescriptor> desc = mtl::TextureDescriptor::texture2DDescriptorWithPixelFormat(
            mtl::PixelFormatBGRA8Unorm, width, height, false);
        texture = cache->device->newTextureWithDescriptor(desc.get(), image->baseAddress(),
                                                          image->bytesPerRow(), holdImage());
        if (!texture)
        {
            // Refused before it took the release over: the reference taken for it goes back.
            CFRelease(image);
            PrintToConsole("Error at CVOpenGLESTextureCacheCreateTextureFromImage: %d\n", -6683);
            return nullptr;
        }
        ++cache->createdTextures;
    }
    gUploads.fetch_add(1, std::memory_order_relaxed);
    return new MetalCacheTexture(cache, std::move(texture));
}
} // namespace

CVTextureRef CreateTextureFromCVTextureCache(CVTextureCacheRef cacheRef, CVPixelBufferRef image, size_t width,
                                             size_t height)
{
    if (MetalTextureCache* metal = dynamic_cast<MetalTextureCache*>(cacheRef))
        return CreateMetalTexture(metal, image, width, height);
    GLESTextureCache* cache = dynamic_cast<GLESTextureCache*>(cacheRef);
    // -6661 is the kit's invalid-argument status.
    if (cache == nullptr || image == nullptr || width == 0 || height == 0 || width > (size_t)image->width() ||
        height > (size_t)image->height())
    {
        PrintToConsole("Error at CVOpenGLESTextureCacheCreateTextureFromImage: %d\n", -6661);
        return nullptr;
    }
    const GLsizei w = (GLsizei)width, h = (GLsizei)height;
    DeviceOwnership own;
    ScopedEAGLContext scope(cache->context);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    FreeName name = {0, 0, 0};
    bool fresh = true;
    for (size_t i = 0; i < cache->free.size(); ++i)
    {
        if (cache->free[i].width == w && cache->free[i].height == h)
        {
            name = cache->free[i];
            cache->free.erase(cache->free.begin() + (std::ptrdiff_t)i);
            fresh = false;
            break;
        }
    }
    if (name.name == 0 && !cache->free.empty())
    {
        // A name of another size is filled again at the new size.
        name = cache->free.back();
        cache->free.pop_back();
        name.width = w;
        name.height = h;
    }
    if (name.name == 0)
    {
        glGenTextures(1, &name.name);
        name.width = w;
        name.height = h;
        ++cache->createdNames;
    }
    glBindTexture(GL_TEXTURE_2D, name.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const bool uploaded = Upload(*cache, *image, w, h, fresh);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    if (!uploaded)
    {
        cache->free.push_back(name);
        PrintToConsole("Error at CVOpenGLESTextureCacheCreateTextureFromImage: %d\n", -6683);
        return nullptr;
    }
    gUploads.fetch_add(1, std::memory_order_relaxed);
    return new GLESTexture(cache, name);
}

uint32_t GetGLTextureFromCVTextureCache(CVTextureRef texture)
{
    if (GetSelectedRenderingAPI() == apiMetal)
        ErrorString("Assertion failed: VexelSelectedRenderingAPI() != apiMetal");
    const GLESTexture* t = dynamic_cast<const GLESTexture*>(texture);
    return t != nullptr ? t->name.name : 0;
}

void* GetMetalTextureFromCVTextureCache(CVTextureRef texture)
{
    if (GetSelectedRenderingAPI() != apiMetal)
        ErrorString("Assertion failed: VexelSelectedRenderingAPI() == apiMetal");
    const MetalCacheTexture* t = dynamic_cast<const MetalCacheTexture*>(texture);
    return t != nullptr ? t->texture.get() : nullptr;
}

intptr_t GetTextureFromCVTextureCache(CVTextureRef texture)
{
    if (texture == nullptr)
        return 0;
    if (GetSelectedRenderingAPI() == apiMetal)
        return (intptr_t)GetMetalTextureFromCVTextureCache(texture);
    return (intptr_t)GetGLTextureFromCVTextureCache(texture);
}

CVPixelBufferRef CreatePixelBufferForCVTextureCache(size_t width, size_t height)
{
    if (width > (size_t)kMediaMaxFrameSide || height > (size_t)kMediaMaxFrameSide)
        return nullptr;
    CVPixelBufferRef buffer = CVPixelBufferCreate((int32_t)width, (int32_t)height);
    if (buffer != nullptr)
        memset(buffer->baseAddress(), 0, buffer->bytesPerRow() * height);
    return buffer;
}

CVTextureRef CreateReadableRTFromCVTextureCache(CVTextureCacheRef cache, size_t width, size_t height,
                                                CVPixelBufferRef* pixelBuffer)
{
    CVPixelBufferRef buffer = CreatePixelBufferForCVTextureCache(width, height);
    if (pixelBuffer != nullptr)
        *pixelBuffer = buffer;
    return CreateTextureFromCVTextureCache(cache, buffer, width, height);
}

int32_t GetCVTextureCacheCreatedNames(CVTextureCacheRef cache)
{
    if (const MetalTextureCache* m = dynamic_cast<const MetalTextureCache*>(cache))
        return m->createdTextures;
    const GLESTextureCache* c = dynamic_cast<const GLESTextureCache*>(cache);
    return c != nullptr ? c->createdNames : 0;
}

int32_t GetCVTextureCacheUploadCount()
{
    return gUploads.load(std::memory_order_relaxed);
}
