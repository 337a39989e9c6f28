/*
 * Records hold texture instance IDs rather than pointers, so Clear resolves each one before
 * handing it to the pool.
 */
#include "Runtime/Camera/CameraShadowCache.h"

#include "Runtime/Lighting/Light.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

namespace
{
int32_t KeyOf(const Light* light)
{
    return light != nullptr ? light->GetInstanceID() : 0;
}
} // namespace

ShadowCascadeParams* CameraShadowCache::Find(const Light* light)
{
    auto it = m_Records.find(KeyOf(light));
    // Map nodes don't move, so the pointer outlasts later inserts, but not Clear.
    return it != m_Records.end() ? &it->second : nullptr;
}

void CameraShadowCache::Insert(const Light* light, const ShadowCascadeParams& record)
{
    m_Records.emplace(KeyOf(light), record);
}

void CameraShadowCache::Clear()
{
    TempBufferPool* pool = GetTempBufferPool();
    for (const auto& [key, record] : m_Records)
    {
        Object* texture = Object::IDToPointer(record.renderTextureID);
        // A texture destroyed since it was cached is skipped, and its record is dropped all the
        // same.
        if (pool != nullptr && texture != nullptr && texture->IsDerivedFromClassID(ClassID::RenderTexture))
            pool->ReleaseTempBuffer(static_cast<RenderTexture*>(texture));
    }
    m_Records.clear();
}
