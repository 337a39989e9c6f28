#include "Runtime/Shaders/Assets/GrabPass.h"

#include <cmath>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

namespace ShaderDesc
{
namespace
{
struct NamedGrabTexture
{
    int32_t name;
    // Instance ID, so a texture destroyed behind the registry's back is seen as missing.
    int32_t textureID;
};

GrabPassCameraFunction gCameraFunction = nullptr;
int32_t gDefaultGrabTexture = 0;
dynamic_array<NamedGrabTexture> gNamedGrabTextures(kMemShader);

RenderTexture* ResolveTexture(int32_t instanceID)
{
    return instanceID != 0 ? dynamic_pptr_cast<RenderTexture>(Object::IDToPointer(instanceID)) : nullptr;
}

// Looked up at each grab: the name table is rebuilt when the shader runtime restarts.
FastPropertyName DefaultGrabName()
{
    return FastPropertyName("_GrabTexture");
}

int32_t ToPixels(float size)
{
    // A NaN or absurd camera size gives no texture rather than an undefined conversion.
    const float rounded = size + 0.5f;
    if (!(rounded >= 0.0f && rounded < 2147483520.0f))
        return 0;
    return (int32_t)rounded;
}

RenderTexture* TakeTexture(const GrabPassCamera& camera)
{
    TempBufferPool* pool = GetTempBufferPool();
    if (pool == nullptr)
        return nullptr;
    int32_t width, height;
    if (RenderTexture* active = RenderTexture::GetActive())
    {
        width = active->GetWidth();
        height = active->GetHeight();
    }
    else
    {
        width = ToPixels(camera.pixelWidth);
        height = ToPixels(camera.pixelHeight);
    }
    // Below 1 the pool would read the size from the camera again: an empty target grabs nothing.
    if (width < 1 || height < 1)
        return nullptr;
    RenderTexture* texture = pool->GetTempBuffer(width, height, 2, camera.hdr ? 9 : 7, 0, 0, 1);
    if (texture != nullptr)
        texture->SetName("GrabPass Temp");
    return texture;
}

void Fill(RenderTexture* texture, const GrabPassCamera& camera)
{
    const RectInt& rect = camera.targetRect;
    texture->CopyFromActiveTarget(rect.x, rect.y, rect.width, rect.height);
    texture->SetTexelSizeSign(true);
}

void Bind(RenderTexture* texture, FastPropertyName name)
{
    if (texture == nullptr)
        return;
    texture->SetFilterMode(1);
    SetGlobalRenderTextureProperty(texture, name);
}

void ReleaseTexture(int32_t instanceID)
{
    TempBufferPool* pool = GetTempBufferPool();
    RenderTexture* texture = ResolveTexture(instanceID);
    if (pool != nullptr && texture != nullptr)
        pool->ReleaseTempBuffer(texture);
}
} // namespace

void SetGrabPassCameraFunction(GrabPassCameraFunction function)
{
    gCameraFunction = function;
}

void ApplyGrabPass(int32_t grabTextureName)
{
    GrabPassCamera camera;
    if (gCameraFunction == nullptr || !gCameraFunction(&camera))
        return;
    if (grabTextureName == -1)
    {
        ReleaseTexture(gDefaultGrabTexture);
        gDefaultGrabTexture = 0;
        RenderTexture* texture = TakeTexture(camera);
        if (texture == nullptr)
            return;
        gDefaultGrabTexture = texture->GetInstanceID();
        Fill(texture, camera);
        Bind(texture, DefaultGrabName());
        return;
    }
    FastPropertyName name;
    name.index = grabTextureName;
    for (NamedGrabTexture& entry : gNamedGrabTextures)
    {
        if (entry.name != grabTextureName)
            continue;
        if (RenderTexture* texture = ResolveTexture(entry.textureID))
        {
            Bind(texture, name);
            return;
        }
        // The texture went away (destroyed with the pool or by a script): the entry takes a new one
        // and fills it, so the property never shows an unfilled texture.
        RenderTexture* texture = TakeTexture(camera);
        entry.textureID = texture != nullptr ? texture->GetInstanceID() : 0;
        if (texture == nullptr)
            return;
        Fill(texture, camera);
        Bind(texture, name);
        return;
    }
    RenderTexture* texture = TakeTexture(camera);
    if (texture == nullptr)
        return;
    gNamedGrabTextures.push_back({grabTextureName, texture->GetInstanceID()});
    Fill(texture, camera);
    Bind(texture, name);
}

void ReleaseGrabTextures()
{
    ReleaseTexture(gDefaultGrabTexture);
    gDefaultGrabTexture = 0;
    for (const NamedGrabTexture& entry : gNamedGrabTextures)
        ReleaseTexture(entry.textureID);
    ForgetGrabTextures();
}

void ForgetGrabTextures()
{
    gDefaultGrabTexture = 0;
    gNamedGrabTextures.clear_dealloc();
}

int32_t GetGrabTextureCount()
{
    return (gDefaultGrabTexture != 0 ? 1 : 0) + (int32_t)gNamedGrabTextures.size();
}

RenderTexture* FindGrabTexture(int32_t grabTextureName)
{
    if (grabTextureName == -1)
        return ResolveTexture(gDefaultGrabTexture);
    for (const NamedGrabTexture& entry : gNamedGrabTextures)
        if (entry.name == grabTextureName)
            return ResolveTexture(entry.textureID);
    return nullptr;
}
} // namespace ShaderDesc
