#pragma once
// Small process-wide objects that the start-up pass makes and the shut-down pass frees: the shared
// pool of 32-byte blocks, the animation binding cache and type-tree map, and the terrain's pool and
// records. Their users (animation, terrain) are not part of this engine; the objects exist so that
// a user finds them, with their labels, between start-up and shutdown.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/dynamic_array.h"

class MemoryPool;

// The pool of 32-byte blocks shared by every thread; made by the first caller (the others wait for
// it) and registered with the list of pools, which frees it in the shut-down pass.
MemoryPool* GetSharedMemoryPool32();

// Label Animation; its tables are only sized here (nothing fills or reads them in this engine).
struct AnimationBindingCache
{
    static constexpr size_t kSmallTableSize = 25;
    static constexpr size_t kClassTableSize = 321;

    AnimationBindingCache();
    ~AnimationBindingCache();
    // Frees the entries of the owned list (label Animation) and empties it.
    void ReleaseOwnedEntries();

    dynamic_array<void*> m_List;
    dynamic_array<void*> m_SmallTable;
    dynamic_array<void*> m_ClassTable;
    dynamic_array<void*> m_Owned;
    // The CRC-32 of "m_IsActive".
    uint32_t m_IsActiveKey;
};
AnimationBindingCache* GetAnimationBindingCache();

// Values own three arrays and are freed with label TypeTree.
struct AnimationTypeTreeEntry
{
    AnimationTypeTreeEntry();
    dynamic_array<int32_t> m_Nodes;
    dynamic_array<char> m_Strings;
    dynamic_array<uint32_t> m_Offsets;
};
class AnimationTypeTreeMap
{
public:
    ~AnimationTypeTreeMap();
    size_t size() const { return m_Entries.size(); }

private:
    core::map<int32_t, AnimationTypeTreeEntry*, kMemAnimation> m_Entries;
};
AnimationTypeTreeMap* GetAnimationTypeTreeMap();

// The terrain's start-up objects: the "QuadTreeNodeRenderer" pool (registered, so the list of pools
// owns it) and sixteen two-word records (label Default).
constexpr int32_t kTerrainStartupRecordCount = 16;
struct TerrainStartupRecord
{
    void* m_First;
    void* m_Second;
};
MemoryPool* GetQuadTreeNodeRendererPool();
TerrainStartupRecord* GetTerrainStartupRecord(int32_t index);

// The zero-initialised table of 155 records of 128 bytes.
constexpr int32_t kTerrainStaticRecordCount = 155;
constexpr int32_t kTerrainStaticRecordSize = 128;
const unsigned char* GetTerrainStaticRecords();

// Puts the steps above into the start-up and shut-down registry; called before its start-up pass
// (from the player's runtime start-up). A second call adds nothing.
void RegisterStartupStatics();
