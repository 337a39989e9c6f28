#pragma once
// The skinned mesh renderer's mesh and bone helpers: its mesh reference, the end of its animator
// binding, the GPU-skinning choice, the bone and skin matrices, and the record handed to the
// animation module's skin-pose function. The class is not registered in this player, and nothing
// here binds to an animator: that is the animation module's part. While a cloth holds the renderer it
// takes part in the cloth frame's skinning pass: its vertices are skinned into the root bone's frame
// (positions only) and handed to the cloth, which writes the simulated positions back into them.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Mesh/SkinnedMeshUpdate.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"

class Component;
class GPUSkinPoseBuffer;
class Mesh;
class SharedMeshData;
class Transform;

// One skin-pose request; the skin-pose function owns it (and the shared-data reference) once handed
// over, and frees both.
struct alignas(16) AnimatorSkinJob
{
    Component* animator = nullptr;
    const uint16_t* boneIndices = nullptr;
    uint32_t rootBoneIndex = 0;
    int32_t boneCount = 0;
    SharedMeshData* sharedMeshData = nullptr;
    Matrix4x4f* output = nullptr;
};

// Installed by the animation module; null in this build.
using AnimationSkinPoseFunction = void (*)(AnimatorSkinJob* job);
AnimationSkinPoseFunction GetAnimationSkinPoseFunction();
void SetAnimationSkinPoseFunction(AnimationSkinPoseFunction function);

class SkinnedMeshRenderer : public Renderer, public SkinnedMeshSource
{
public:
    static constexpr int32_t kClassID = 137;
    // The renderer-type number of skinned renderers.
    static constexpr uint8_t kRendererType = 2;

    explicit SkinnedMeshRenderer(MemoryLabel label);
    ~SkinnedMeshRenderer() override;
    int32_t GetClassID() const override { return kClassID; }
    void CleanupBeforeDestroy() override;
    // Drawing belongs to the skinning pass, which this build does not run.
    void Render(int32_t, uint32_t) override {}

    // The mesh reference, loaded on demand; null when empty or unresolved.
    Mesh* GetMesh() const;
    void SetMesh(Mesh* mesh);
    void ClearAnimatorBinding();
    bool CanUseGPUSkinning() const;
    // n local-to-world matrices of the bones; an unresolved bone gives the identity. False (nothing
    // written) for n outside 1 .. bone count, or (n identities written) when no bone resolves.
    bool GetBoneWorldMatrices(Matrix4x4f* out, int32_t count) const;
    // out[i] = rootPose x bone i's world matrix x bind pose i; the mesh must hold count bind poses.
    bool CalculateSkinMatrices(const Matrix4x4f& rootPose, Matrix4x4f* out, int32_t count) const;
    AnimatorSkinJob* CreateAnimatorSkinJob(Matrix4x4f* out, int32_t count);
    // Fills the bone-index map from the animator's skeleton; without an animation module it stays empty.
    void BindToAnimator() {}

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

    // The cloth that simulates this renderer's vertices, or null; joins or leaves the cloth pass.
    void SetCloth(Component* cloth);
    Component* GetCloth() const { return m_Cloth; }
    // A vertex of the cloth pass: the skinned position and normal, interleaved as the skinning writes
    // them; the normal is zero when the mesh has none.
    struct ClothVertex
    {
        Vector3f position;
        Vector3f normal;
    };
    // The vertices of the last cloth pass (after the cloth's read-back), in the root bone's frame.
    const dynamic_array<ClothVertex>& GetClothVertices() const { return m_ClothOutput; }

    SkinMeshInfo* PrepareSkin(uint32_t flags) override;
    bool HasCloth() const override { return m_Cloth != nullptr; }
    void OnSkinnedForCloth(SkinMeshInfo& info) override;

    // The fields the helpers read, in declaration order.
    JobHandle m_SkinningJob;
    PPtr<Mesh> m_MeshReference;
    Mesh* m_Mesh = nullptr;
    dynamic_array<PPtr<Transform>> m_Bones;
    dynamic_array<uint16_t> m_BoneIndexMap;
    uint16_t m_RootBoneIndex = 0;
    Component* m_Animator = nullptr;
    Component* m_Cloth = nullptr;
    GPUSkinPoseBuffer* m_GPUSkinPoseBuffer = nullptr;

private:
    // The cloth pass's input (the mesh's positions and normals) and output; sized when the vertex count
    // changes. The mesh's channels are read into the scratch arrays and interleaved.
    dynamic_array<ClothVertex> m_ClothInput;
    dynamic_array<ClothVertex> m_ClothOutput;
    dynamic_array<Vector3f> m_ClothScratch;
    bool m_ClothHasNormals = false;

    static void OnAnimatorEvent(void* userData, Object* sender, int32_t eventKind);
};
