/*
 * Serves render textures by exact parameter match from a list of released ones and makes a new one
 * when none fits. Both the free list and the in-use set hold instance IDs instead of pointers, so
 * a texture destroyed elsewhere resolves to null and does not dangle. GetTempBuffer puts an ID
 * into the in-use set, ReleaseTempBuffer moves it to the free list stamped with the frame counter,
 * and AgeBuffers advances that counter and destroys what has waited too long. Create must run
 * before GetTempBufferPool gives anything but null.
 */
#include "Runtime/Textures/TempBufferPool.h"

#include <iterator>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
TempBufferPool* gTempBufferPool = nullptr;

RenderTexture* ResolveTexture(int32_t instanceID)
{
    return dynamic_pptr_cast<RenderTexture>(Object::IDToPointer(instanceID));
}
} // namespace

TempBufferPool* GetTempBufferPool()
{
    return gTempBufferPool;
}

void TempBufferPool::Create()
{
    // A repeated call keeps the existing pool and its records.
    if (gTempBufferPool == nullptr)
        gTempBufferPool = new TempBufferPool();
}

void TempBufferPool::Shutdown()
{
    // Call DestroyAllBuffers first if the textures should go too: once the records are deleted,
    // the pool can no longer find them.
    delete gTempBufferPool;
    gTempBufferPool = nullptr;
}

RenderTexture* TempBufferPool::GetTempBuffer(int32_t width, int32_t height, int32_t depthFormat,
                                             int32_t colorFormat, uint32_t flags, int32_t readWrite,
                                             int32_t antiAliasing)
{
    const bool hasDevice = IsGfxDevicePresent();
    // The two default formats are replaced before the search, so a request for a default and one
    // for the concrete format share the same buffers. Without a device the number is kept as
    // passed.
    if (colorFormat == 9 && hasDevice)
        colorFormat = GetGfxDeviceUnchecked().GetDefaultLinearRenderTextureFormat();
    else if (colorFormat == 7 && hasDevice)
        colorFormat = GetGfxDeviceUnchecked().GetDefaultRenderTextureFormat();
    bool sRGB = readWrite == kReadWriteSRGB || (readWrite == kReadWriteDefault && GetActiveColorSpace() == 1);
    // The default linear format overrides even an explicit kReadWriteSRGB. This also happens
    // before the search, so the flag compared below is the one a new texture would be given.
    if (sRGB && hasDevice && colorFormat == GetGfxDeviceUnchecked().GetDefaultLinearRenderTextureFormat())
        sRGB = false;
    const bool cube = (flags & kCube) != 0;
    // One side below 1 replaces both: 256 x 0 takes the camera's full width, not 256.
    if (width < 1 || height < 1)
    {
        RectInt camera;
        if (cube || !GetCurrentCameraRect(false, &camera))
            return nullptr;
        // -n asks for the camera's side divided by n; any other value for the whole side.
        width = width < 0 ? camera.width / -(int64_t)width : camera.width;
        // Widening before the negation matters for INT32_MIN, whose negation does not fit in 32
        // bits. With a camera height of 1080, -2 gives 540 and -2000 gives 0, which is refused
        // below.
        height = height < 0 ? camera.height / -(int64_t)height : camera.height;
        if (width < 1 || height < 1)
            return nullptr;
    }
    if (antiAliasing != 1 && antiAliasing != 2 && antiAliasing != 4 && antiAliasing != 8)
        return nullptr;
    if (cube && (width != height || !IsPositivePowerOfTwo(width)))
        return nullptr;
    const int32_t dimension = cube ? 4 : 2;
    const bool depthSurfaceFlag = (flags & kDepthSurfaceFlag) != 0;

    for (auto it = m_Free.begin(); it != m_Free.end(); ++it)
    {
        RenderTexture* texture = ResolveTexture(it->instanceID);
        if (texture == nullptr || texture->GetDepthFormat() != depthFormat ||
            texture->GetColorFormat() != colorFormat || texture->GetDimension() != dimension ||
            texture->GetSRGBReadWrite() != sRGB || texture->GetAntiAliasing() != antiAliasing ||
            texture->GetDepthSurfaceFlag() != depthSurfaceFlag || texture->GetWidth() != width ||
            texture->GetHeight() != height)
            continue;
        // The ID is read from the node before erase frees it. Erasing inside the loop is fine
        // because this branch returns.
        m_InUse.insert(it->instanceID);
        m_Free.erase(it);
        // Sampler settings are not part of the match, so whatever the last user set is put back
        // here.
        texture->GetSettings().Reset();
        texture->GetSettings().m_WrapMode = 1;
        texture->GetSettings().m_Aniso = 0;
        texture->ApplySettings();
        if ((flags & kNoCreate) != 0)
            texture->DiscardContentsIfCreated(true, true);
        return texture;
    }

    // Only ever raised, so it counts creations and not living textures.
    ++m_CreatedCount;
    RenderTexture* texture = VexelNew<RenderTexture>(kMemBaseObject, kMemBaseObject);
    Object::AllocateAndRegisterInstanceID(texture);
    texture->Reset();
    texture->SetHideFlags(61);
    texture->SetName(FormatString("TempBuffer %d %ix%i", m_CreatedCount, width, height).c_str());
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(colorFormat);
    texture->SetDepthFormat(depthFormat);
    texture->SetDimension(dimension);
    texture->SetSRGBReadWrite(sRGB);
    texture->SetAntiAliasing(antiAliasing);
    texture->SetDepthSurfaceFlag(depthSurfaceFlag);
    // The parameters are set before this call and before Create, which needs them to make the
    // surfaces.
    texture->PostLoadAwake(4);
    if ((flags & kNoCreate) == 0)
        texture->Create();
    m_InUse.insert(texture->GetInstanceID());
    return texture;
}

void TempBufferPool::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    // A second release of the same texture ends here with an error. Without the check its ID would
    // be in the free list twice, and two callers could be given one texture.
    const auto it = m_InUse.find(texture->GetInstanceID());
    if (it == m_InUse.end())
    {
        ReportLogMessage("Attempting to release RenderTexture that were not gotten as a temp buffer", 0, "",
                         260, kLogModeError, texture->GetInstanceID(), 0, nullptr);
        return;
    }
    m_InUse.erase(it);
    m_Free.push_back({m_Frame, texture->GetInstanceID()});
}

void TempBufferPool::AgeBuffers(int32_t maxAge)
{
    // Unsigned arithmetic lets the counter wrap without signed overflow.
    m_Frame = (int32_t)((uint32_t)m_Frame + 1u);
    // A texture handed out and destroyed by its user without a release would stay in the set for good.
    for (auto it = m_InUse.begin(); it != m_InUse.end();)
        it = ResolveTexture(*it) == nullptr ? m_InUse.erase(it) : std::next(it);
    for (auto it = m_Free.begin(); it != m_Free.end();)
    {
        // With maxAge 15, a texture released at frame 4 has age 15 at frame 19 and stays, then age
        // 16 at frame 20 and goes. A negative age means a distance too large for 32 signed bits,
        // and counts as expired.
        const int32_t age = (int32_t)((uint32_t)m_Frame - (uint32_t)it->releaseFrame);
        if (age > maxAge || age < 0)
        {
            const int32_t id = it->instanceID;
            // The node leaves the list before the texture is deleted, so the pool never lists a
            // texture that is being destroyed.
            it = m_Free.erase(it);
            if (RenderTexture* texture = ResolveTexture(id))
                DeleteObject(texture);
        }
        else
            ++it;
    }
}

void TempBufferPool::DestroyAllBuffers()
{
    // The sets are moved to locals and the members cleared first, so the loops do not walk
    // containers that a pool call during deletion could change. Textures still handed out are
    // destroyed as well, leaving their users' pointers invalid.
    const std::set<int32_t> inUse = std::move(m_InUse);
    m_InUse.clear();
    for (int32_t id : inUse)
        if (RenderTexture* texture = ResolveTexture(id))
            DeleteObject(texture);
    const std::list<FreeNode> free = std::move(m_Free);
    m_Free.clear();
    for (const FreeNode& node : free)
        if (RenderTexture* texture = ResolveTexture(node.instanceID))
            DeleteObject(texture);
}
