#pragma once
// The per-frame skinning pass over the registered skinned renderers. No renderer class registers
// itself in this engine yet, so the pass finds an empty list; a skinned renderer that is added joins
// the list through a SkinnedMeshSource.
#include <cstdint>

struct SkinMeshInfo;

class SkinnedMeshSource
{
public:
    virtual ~SkinnedMeshSource();
    // The frame's deformation record (AllocateSkinMeshInfo) or null to draw unskinned this frame.
    virtual SkinMeshInfo* PrepareSkin(uint32_t flags) = 0;
    virtual bool HasCloth() const { return false; }
    // After the deformation of a cloth pass.
    virtual void OnSkinnedForCloth(SkinMeshInfo&) {}

    void Register();
    void Unregister();

private:
    SkinnedMeshSource* m_Previous = nullptr;
    SkinnedMeshSource* m_Next = nullptr;
    bool m_Registered = false;
    friend void UpdateSkinnedMeshes(int32_t, void*);
    friend int32_t GetRegisteredSkinnedMeshCount();
};

// Pass 1 (player loop): renderers without cloth, deformed by jobs that free their records. Pass 0
// (cloth step): renderers with cloth, each deformed, handed to its cloth and freed in order.
void UpdateSkinnedMeshes(int32_t pass, void* context);
int32_t GetRegisteredSkinnedMeshCount();
