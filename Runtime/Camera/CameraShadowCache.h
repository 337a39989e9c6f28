#pragma once
// A camera's cached shadow maps, by light instance ID (0 for no light): each record is the light's
// shadow map with its cascades. Cleared at the end of every camera render, the textures going back
// to the temporary pool.
#include <cstdint>
#include <functional>
#include <map>

#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"

class Light;
class RenderTexture;

// Map nodes in the Shadow label.
template <class T> struct ShadowLabelAllocator
{
    using value_type = T;
    ShadowLabelAllocator() = default;
    template <class U> ShadowLabelAllocator(const ShadowLabelAllocator<U>&) {}
    T* allocate(size_t n)
    {
        return static_cast<T*>(AllocateWithLabel(n * sizeof(T), alignof(T), kMemShadow));
    }
    void deallocate(T* p, size_t) { FreeWithLabel(p, kMemShadow); }
    template <class U> bool operator==(const ShadowLabelAllocator<U>&) const { return true; }
};

class CameraShadowCache
{
public:
    // Null when the light has no cached record.
    ShadowCascadeParams* Find(const Light* light);
    // Keeps an existing record.
    void Insert(const Light* light, const ShadowCascadeParams& record);
    // Every cached texture back to the temporary pool; the map empties.
    void Clear();
    size_t size() const { return m_Records.size(); }

private:
    using Map = std::map<int32_t, ShadowCascadeParams, std::less<int32_t>,
                         ShadowLabelAllocator<std::pair<const int32_t, ShadowCascadeParams>>>;
    Map m_Records;
};
