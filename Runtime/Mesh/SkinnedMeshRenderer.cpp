/*
 * Skins a renderer's mesh for its cloth and supplies the matrices and job records that skinning
 * needs. SetCloth puts the renderer in the skinning pass. The pass calls PrepareSkin, which
 * interleaves the mesh's positions and normals, fills in the bone matrices and points the record
 * at the renderer's own arrays; after the deformation OnSkinnedForCloth passes the output to
 * physics. CalculateSkinMatrices and CreateAnimatorSkinJob work from m_Mesh, so SetMesh or
 * PrepareSkin must have set it first.
 */
#include "Runtime/Mesh/SkinnedMeshRenderer.h"

#include <cstddef>
#include <new>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/SkinMeshInfo.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace
{
// While this is null, CreateAnimatorSkinJob returns null and takes no shared-data reference.
AnimationSkinPoseFunction s_SkinPoseFunction = nullptr;
// The animator event after which its skeleton no longer matches the binding.
constexpr int32_t kAnimatorEventUnbind = 3;
} // namespace

AnimationSkinPoseFunction GetAnimationSkinPoseFunction()
{
    return s_SkinPoseFunction;
}

void SetAnimationSkinPoseFunction(AnimationSkinPoseFunction function)
{
    s_SkinPoseFunction = function;
}

SkinnedMeshRenderer::SkinnedMeshRenderer(MemoryLabel label)
    : Renderer(kRendererType, label), m_Bones(label), m_BoneIndexMap(label), m_ClothInput(label),
      m_ClothOutput(label), m_ClothScratch(label)
{
}

void SkinnedMeshRenderer::RegisterClass()
{
    if (GetClassRTTI(Renderer::kClassID) == nullptr)
        Renderer::RegisterClass();
    RegisterClassRTTI(kClassID, Renderer::kClassID, "SkinnedMeshRenderer",
                      (int32_t)sizeof(SkinnedMeshRenderer), &Produce, false);
}

Object* SkinnedMeshRenderer::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<SkinnedMeshRenderer>(label, label);
}

void SkinnedMeshRenderer::SetCloth(Component* cloth)
{
    m_Cloth = cloth;
    // Swapping one cloth for another registers again, which does nothing for a source already in
    // the list.
    if (cloth != nullptr)
        Register();
    else
        Unregister();
}

SkinMeshInfo* SkinnedMeshRenderer::PrepareSkin(uint32_t)
{
    Mesh* mesh = GetMesh();
    if (m_Cloth == nullptr || mesh == nullptr || mesh->GetVertexCount() == 0)
        return nullptr;
    const int32_t vertexCount = (int32_t)mesh->GetVertexCount();
    if (m_ClothInput.size() != (size_t)vertexCount)
    {
        m_ClothInput.resize_initialized((size_t)vertexCount, ClothVertex());
        m_ClothOutput.resize_initialized((size_t)vertexCount, ClothVertex());
        m_ClothScratch.resize_initialized((size_t)vertexCount, Vector3f());
    }
    // The scratch array serves both channels, so the positions must be copied out before the
    // normals overwrite it.
    mesh->GetVertices(m_ClothScratch.data());
    for (int32_t v = 0; v < vertexCount; ++v)
        m_ClothInput[(size_t)v].position = m_ClothScratch[(size_t)v];
    // The skinning deforms the normals too: the cloth's separation constraints stand on them.
    m_ClothHasNormals = (mesh->GetChannelMask() & kChannelMaskNormal) != 0;
    if (m_ClothHasNormals)
        mesh->GetNormals(m_ClothScratch.data());
    for (int32_t v = 0; v < vertexCount; ++v)
        m_ClothInput[(size_t)v].normal = m_ClothHasNormals ? m_ClothScratch[(size_t)v] : Vector3f(0, 0, 0);
    // CalculateSkinMatrices reads the bind poses through m_Mesh, so it must name this mesh before
    // the matrices are made.
    m_Mesh = mesh;
    // Bones only when the mesh carries a skin for all of them; otherwise the mesh's own positions.
    int32_t boneCount = (int32_t)m_Bones.size();
    const void* influences = nullptr;
    // The skin must have one entry per vertex and the mesh a bind pose per bone: 20 bones with 19
    // bind poses leave influences null, and the record gets no bones.
    if (boneCount > 0 && mesh->GetSharedData().m_Skin.size() == (size_t)vertexCount &&
        (size_t)boneCount <= mesh->GetSharedData().m_BindPose.size())
        influences = mesh->GetBoneWeights(4);
    if (influences == nullptr)
        boneCount = 0;
    SkinMeshInfo* info = AllocateSkinMeshInfo(boneCount, 0);
    if (info == nullptr)
        return nullptr;
    if (boneCount > 0)
    {
        // Into the root bone's frame, without its scale: the cloth's particles live there.
        Matrix4x4f rootPose;
        rootPose.SetIdentity();
        // A root bone that is out of range or unresolved leaves rootPose the identity, and the
        // vertices then come out in world space.
        if (m_RootBoneIndex < m_Bones.size())
        {
            if (Transform* root = m_Bones[m_RootBoneIndex].Get())
            {
                Vector3f position;
                Quaternionf rotation;
                root->GetWorldPositionAndRotation(position, rotation);
                rootPose.SetTRInverse(position, rotation);
            }
        }
        // When no bone resolves, the record is given back and the renderer sits out this pass.
        if (!CalculateSkinMatrices(rootPose, info->boneMatrices, boneCount))
        {
            FreeSkinMeshInfo(info);
            return nullptr;
        }
        info->bonesPerVertex = 4;
        info->influences = influences;
    }
    else
        info->boneMatrices = nullptr;
    // The record borrows the renderer's arrays, so they must not be resized until the job is done;
    // UpdateSkinnedMeshes waits for it before going on.
    info->inputVertices = (const uint8_t*)m_ClothInput.data();
    info->outputVertices = (uint8_t*)m_ClothOutput.data();
    info->inputStride = info->outputStride = (int32_t)sizeof(ClothVertex);
    info->skinNormals = m_ClothHasNormals;
    info->normalOffset = (int32_t)offsetof(ClothVertex, normal);
    info->vertexCount = vertexCount;
    return info;
}

void SkinnedMeshRenderer::OnSkinnedForCloth(SkinMeshInfo& info)
{
    IPhysics* physics = GetIPhysics();
    if (physics == nullptr || m_Cloth == nullptr || info.vertexCount != (int32_t)m_ClothOutput.size())
        return;
    // The cloth class lives in the physics module, which checks the component it is handed.
    ClothVertex* vertices = m_ClothOutput.data();
    physics->UpdateClothFromSkinnedMesh(*m_Cloth, nullptr, &vertices->position,
                                        m_ClothHasNormals ? &vertices->normal : nullptr, info.vertexCount,
                                        (int32_t)sizeof(ClothVertex), false);
}

SkinnedMeshRenderer::~SkinnedMeshRenderer() {}

void SkinnedMeshRenderer::CleanupBeforeDestroy()
{
    // The callback carries this object as its user data, so it is removed while the object is
    // still whole.
    ClearAnimatorBinding();
    Renderer::CleanupBeforeDestroy();
}

void SkinnedMeshRenderer::OnAnimatorEvent(void* userData, Object*, int32_t eventKind)
{
    if (eventKind == kAnimatorEventUnbind)
        static_cast<SkinnedMeshRenderer*>(userData)->ClearAnimatorBinding();
}

Mesh* SkinnedMeshRenderer::GetMesh() const
{
    return m_MeshReference.Get();
}

void SkinnedMeshRenderer::SetMesh(Mesh* mesh)
{
    m_MeshReference = mesh;
    // The raw pointer is kept beside the reference because the matrix and job helpers read m_Mesh
    // instead of resolving the reference.
    m_Mesh = mesh;
}

void SkinnedMeshRenderer::ClearAnimatorBinding()
{
    if (m_Animator == nullptr)
        return;
    m_Animator->RemoveEventCallback(&SkinnedMeshRenderer::OnAnimatorEvent, this);
    // The pending skin job reads the map: it finishes before the map goes.
    if (m_SkinningJob.IsValid())
        WaitForJobCompletion(m_SkinningJob);
    m_BoneIndexMap.clear_dealloc();
    m_Animator = nullptr;
}

bool SkinnedMeshRenderer::CanUseGPUSkinning() const
{
    // A cloth takes its vertices from m_ClothOutput, which the deformation job writes in main
    // memory, so it rules out the GPU.
    if (m_Cloth != nullptr || m_GPUSkinPoseBuffer == nullptr)
        return false;
    PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr || !settings->gpuSkinning)
        return false;
    return GetGraphicsCaps().hasTransformFeedback;
}

bool SkinnedMeshRenderer::GetBoneWorldMatrices(Matrix4x4f* out, int32_t count) const
{
    if (out == nullptr || count < 1 || (size_t)count > m_Bones.size())
        return false;
    // One resolved bone is enough for success: with three bones and only the second missing,
    // out[1] is the identity and the result is true.
    bool anyResolved = false;
    for (int32_t i = 0; i < count; ++i)
    {
        if (Transform* bone = m_Bones[i].Get())
        {
            bone->GetWorldMatrixAndType(out[i]);
            anyResolved = true;
        }
        else
            out[i].SetIdentity();
    }
    return anyResolved;
}

bool SkinnedMeshRenderer::CalculateSkinMatrices(const Matrix4x4f& rootPose, Matrix4x4f* out,
                                                int32_t count) const
{
    // The bind poses are read for every matrix: a mesh with fewer is refused rather than overrun.
    if (m_Mesh == nullptr || count < 1 || (size_t)count > m_Mesh->GetSharedData().m_BindPose.size())
        return false;
    if (!GetBoneWorldMatrices(out, count))
        return false;
    const Matrix4x4f* bindPoses = m_Mesh->GetSharedData().m_BindPose.data();
    for (int32_t i = 0; i < count; ++i)
    {
        // A vertex goes through the bind pose into the bone's space, then to the world, then
        // through rootPose. The temporary keeps the first product from being written over out[i]
        // while that is still an operand.
        Matrix4x4f boneTimesBind;
        MultiplyMatrices4x4(&out[i], &bindPoses[i], &boneTimesBind);
        MultiplyMatrices4x4(&rootPose, &boneTimesBind, &out[i]);
    }
    return true;
}

AnimatorSkinJob* SkinnedMeshRenderer::CreateAnimatorSkinJob(Matrix4x4f* out, int32_t count)
{
    if (m_BoneIndexMap.empty())
        BindToAnimator();
    if (m_BoneIndexMap.empty() || s_SkinPoseFunction == nullptr || m_Mesh == nullptr)
        return nullptr;
    void* memory = VEXEL_MALLOC_NULL(kMemTempJobAlloc, sizeof(AnimatorSkinJob));
    if (memory == nullptr)
        return nullptr;
    AnimatorSkinJob* job = new (memory) AnimatorSkinJob();
    job->animator = m_Animator;
    // The job points into the map rather than copying it, which is why ClearAnimatorBinding waits
    // for m_SkinningJob before it frees the map.
    job->boneIndices = m_BoneIndexMap.data();
    job->rootBoneIndex = m_RootBoneIndex;
    job->boneCount = count;
    // The reference is taken after the last check that can fail, so no early return has to release
    // it.
    job->sharedMeshData = m_Mesh->AcquireSharedMeshData();
    job->output = out;
    return job;
}
