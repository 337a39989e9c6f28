#pragma once
// One device vertex declaration per 32-byte channel layout, made on first request by the concrete
// device's hook.
#include <cstring>
#include <map>

#include "Runtime/Core/Containers/StlAllocator.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class VertexDeclarationCache
{
public:
    VertexDeclarationCache() = default;
    virtual ~VertexDeclarationCache() = default;
    VertexDeclarationCache(const VertexDeclarationCache&) = delete;
    VertexDeclarationCache& operator=(const VertexDeclarationCache&) = delete;

    VertexDeclaration* GetVertexDeclaration(const VertexChannelsLayout& layout);
    // Destroys every cached declaration in key order, then empties the cache. Owners call it from their
    // destructor: the hooks are gone by the time this base is destroyed.
    void Clear();
    size_t GetCount() const { return m_Map.size(); }

protected:
    virtual VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) = 0;
    virtual void DestroyVertexDeclaration(VertexDeclaration* declaration) = 0;

private:
    struct LayoutLess
    {
        bool operator()(const VertexChannelsLayout& a, const VertexChannelsLayout& b) const
        {
            return std::memcmp(&a, &b, sizeof(VertexChannelsLayout)) < 0;
        }
    };
    using Map =
        std::map<VertexChannelsLayout, VertexDeclaration*, LayoutLess,
                 stl_allocator<std::pair<const VertexChannelsLayout, VertexDeclaration*>, kMemVertexData>>;
    Map m_Map;
};
