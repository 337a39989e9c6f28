// Mesh users told of changes through their own operations, and the skinned renderer's bone, skin,
// GPU-skinning and skin-job helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/Tests/RendererTestFixture.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Writes each callback as text to a log that several users share by reference, so one vector shows
// the order across users as well as the kind of call. The log has to outlive the users.
class RecordingMeshUser : public MeshUser
{
public:
    RecordingMeshUser(std::vector<std::string>& log, const char* name) : m_Log(log), m_Name(name) {}
    void OnMeshUnloaded() override { m_Log.push_back(m_Name + " unloaded"); }
    void OnMeshChanged() override { m_Log.push_back(m_Name + " changed"); }

private:
    std::vector<std::string>& m_Log;
    std::string m_Name;
};

// An empty list accepts both kinds without effect. With two users registered, a is expected before
// b for the change and again for the unload.
TEST(MeshUser, NotifyCallsEachUserByKindInListOrder)
{
    std::vector<std::string> log;
    MeshUserList list;
    list.Notify(kMeshUserChanged);
    list.Notify(kMeshUserUnload);
    EXPECT_TRUE(log.empty());
    {
        // The inner scope ends the lives of a and b before the last check. No line here
        // unregisters them, so the empty list at the end shows that their destruction does it.
        RecordingMeshUser a(log, "a"), b(log, "b");
        list.Register(a.GetMeshUserNode());
        list.Register(b.GetMeshUserNode());
        for (int32_t kind : {2, -1, 7})
            list.Notify(kind);
        EXPECT_TRUE(log.empty());
        list.Notify(kMeshUserChanged);
        list.Notify(kMeshUserUnload);
        EXPECT_EQ((std::vector<std::string>{"a changed", "b changed", "a unloaded", "b unloaded"}), log);
    }
    // Users that went away left the list.
    EXPECT_TRUE(list.IsEmpty());
}

class SkinnedMeshRendererTest : public RendererTests::RendererFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Mesh, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        PlayerSettings::RegisterClassCallbacks();
    }
    // The recording device goes in before the base setup, so that whatever runs there already
    // meets it. The graphics capabilities are saved because a test overwrites the global copy.
    void SetUp() override
    {
        SetGfxDevice(&m_Device);
        RendererFixture::SetUp();
        m_SavedCaps = GetGraphicsCaps();
        m_Renderer = VexelNew<SkinnedMeshRenderer>(kMemRenderer, kMemRenderer);
    }
    // The renderer goes while the device is still installed, and the device is removed last. The
    // skin-pose function and the capabilities are global, so without the resets a test's values
    // would leak into the next one.
    void TearDown() override
    {
        VexelDelete(m_Renderer, kMemRenderer);
        SetAnimationSkinPoseFunction(nullptr);
        GetGraphicsCaps() = m_SavedCaps;
        RendererFixture::TearDown();
        SetGfxDevice(nullptr);
    }
    // The bone gets no parent here, so its local position is also its world position; the expected
    // matrices below rely on that.
    static Transform* MakeBone(const Vector3f& position)
    {
        GameObject* go = CreateGameObjectWithComponents("bone", "Transform", nullptr);
        go->GetTransform()->SetLocalPosition(position);
        return go->GetTransform();
    }
    static Matrix4x4f Translation(const Vector3f& t)
    {
        Matrix4x4f m;
        m.SetTranslate(t);
        return m;
    }
    static bool Same(const Matrix4x4f& a, const Matrix4x4f& b)
    {
        for (int32_t i = 0; i < 16; ++i)
            if (std::fabs(a.m_Data[i] - b.m_Data[i]) > 1e-6f)
                return false;
        return true;
    }

    RecordingGfxDevice m_Device;
    GraphicsCaps m_SavedCaps;
    SkinnedMeshRenderer* m_Renderer = nullptr;
};

// With two bones, counts 0, 3 and -1 are out of range and must leave the output alone, which the
// sentinel shows. For count 2 the unresolved first bone gives an identity, and one resolved bone
// is enough for true.
TEST_F(SkinnedMeshRendererTest, BoneWorldMatricesCheckTheCountAndResolveEachBone)
{
    Transform* second = MakeBone(Vector3f(1.0f, 2.0f, 3.0f));
    m_Renderer->m_Bones.push_back(PPtr<Transform>(987654)); // resolves to nothing
    m_Renderer->m_Bones.push_back(PPtr<Transform>(second));

    Matrix4x4f out[3];
    const Matrix4x4f sentinel = Translation(Vector3f(9.0f, 9.0f, 9.0f));
    for (int32_t n : {0, 3, -1})
    {
        for (Matrix4x4f& m : out)
            m = sentinel;
        EXPECT_FALSE(m_Renderer->GetBoneWorldMatrices(out, n));
        for (const Matrix4x4f& m : out)
            EXPECT_TRUE(Same(sentinel, m));
    }
    EXPECT_TRUE(m_Renderer->GetBoneWorldMatrices(out, 2));
    EXPECT_TRUE(Same(Matrix4x4f(), out[0]));
    EXPECT_TRUE(Same(Translation(Vector3f(1.0f, 2.0f, 3.0f)), out[1]));

    // No bone resolves: false, with identities written.
    out[0] = sentinel;
    // A count below the number of bones is allowed, so 1 passes the range check and covers just
    // the bone that resolves to nothing. False therefore does not tell a caller whether the output
    // was written.
    EXPECT_FALSE(m_Renderer->GetBoneWorldMatrices(out, 1));
    EXPECT_TRUE(Same(Matrix4x4f(), out[0]));
}

// A skin matrix is the root pose times the bone's world matrix times its bind pose. Bone 0 stands
// at (4, 0, -1) with a bind translation of (-4, 0, 1), so the two cancel. Bone 1 has an identity
// bind pose and keeps its (0, 5, 0) until a root pose of (0, -5, 0) cancels it.
TEST_F(SkinnedMeshRendererTest, SkinMatrixOfABoneAtItsInverseBindPoseIsTheIdentity)
{
    Mesh* mesh = static_cast<Mesh*>(ProduceObject(ClassID::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->GetWritableSharedData().m_BindPose.push_back(Translation(Vector3f(-4.0f, 0.0f, 1.0f)));
    mesh->GetWritableSharedData().m_BindPose.push_back(Matrix4x4f());
    m_Renderer->SetMesh(mesh);
    EXPECT_EQ(mesh, m_Renderer->GetMesh());
    m_Renderer->m_Bones.push_back(PPtr<Transform>(MakeBone(Vector3f(4.0f, 0.0f, -1.0f))));
    m_Renderer->m_Bones.push_back(PPtr<Transform>(MakeBone(Vector3f(0.0f, 5.0f, 0.0f))));

    Matrix4x4f out[2];
    ASSERT_TRUE(m_Renderer->CalculateSkinMatrices(Matrix4x4f(), out, 2));
    EXPECT_TRUE(Same(Matrix4x4f(), out[0]));
    EXPECT_TRUE(Same(Translation(Vector3f(0.0f, 5.0f, 0.0f)), out[1]));
    // The root pose applies last.
    ASSERT_TRUE(m_Renderer->CalculateSkinMatrices(Translation(Vector3f(0.0f, -5.0f, 0.0f)), out, 2));
    EXPECT_TRUE(Same(Matrix4x4f(), out[1]));
    // More matrices than the mesh has bind poses: refused rather than read past them.
    m_Renderer->m_Bones.push_back(PPtr<Transform>(MakeBone(Vector3f())));
    Matrix4x4f three[3];
    // The bone list now holds three entries, so the refusal must come from the two bind poses.
    EXPECT_FALSE(m_Renderer->CalculateSkinMatrices(Matrix4x4f(), three, 3));
    // A destroyed mesh no longer resolves.
    DeleteObject(mesh);
    EXPECT_EQ(nullptr, m_Renderer->GetMesh());
}

TEST_F(SkinnedMeshRendererTest, GPUSkinningNeedsEveryConditionAndNoCloth)
{
    InitializeManagerContext();
    PlayerSettings* settings = static_cast<PlayerSettings*>(
        ProduceObject(ClassID::PlayerSettings, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInContext(kManagerPlayerSettings, settings);
    // The cast gives a non-null address with no skin-pose buffer behind it. It may be compared
    // with null but never used as a buffer.
    GPUSkinPoseBuffer* buffer = reinterpret_cast<GPUSkinPoseBuffer*>(&m_Device);
    Transform* cloth = MakeBone(Vector3f());

    struct Case
    {
        bool cloth, buffer, gpuSkinning, feedback, expected;
    };
    // The first row meets all conditions; each later row changes one of them, so a wrong result
    // points at that condition alone.
    const Case cases[] = {{false, true, true, true, true},
                          {true, true, true, true, false},
                          {false, false, true, true, false},
                          {false, true, false, true, false},
                          {false, true, true, false, false}};
    for (const Case& c : cases)
    {
        m_Renderer->m_Cloth = c.cloth ? cloth : nullptr;
        m_Renderer->m_GPUSkinPoseBuffer = c.buffer ? buffer : nullptr;
        settings->gpuSkinning = c.gpuSkinning;
        GetGraphicsCaps().hasTransformFeedback = c.feedback;
        EXPECT_EQ(c.expected, m_Renderer->CanUseGPUSkinning());
    }
    m_Renderer->m_Cloth = nullptr;
    m_Renderer->m_GPUSkinPoseBuffer = nullptr;
    SetManagerInContext(kManagerPlayerSettings, nullptr);
    CleanupManagerContext();
}

int32_t s_SkinPoseCalls = 0;
void CountSkinPose(AnimatorSkinJob*)
{
    ++s_SkinPoseCalls;
}

TEST_F(SkinnedMeshRendererTest, AnimatorBindingEndsAndSkinJobsNeedABindingAndAFunction)
{
    // Without an animator nothing is touched.
    m_Renderer->m_BoneIndexMap.push_back(3);
    m_Renderer->ClearAnimatorBinding();
    EXPECT_EQ(1u, m_Renderer->m_BoneIndexMap.size());

    Mesh* mesh = static_cast<Mesh*>(ProduceObject(ClassID::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    m_Renderer->SetMesh(mesh);
    Matrix4x4f out[1];
    // A bound map but no skin-pose function.
    EXPECT_EQ(nullptr, m_Renderer->CreateAnimatorSkinJob(out, 1));

    Transform* animator = MakeBone(Vector3f());
    m_Renderer->m_Animator = animator;
    m_Renderer->m_RootBoneIndex = 7;
    SetAnimationSkinPoseFunction(&CountSkinPose);
    // Building the job puts the binding into a record and hands it back; it does not run the
    // function, which the zero call count at the end confirms.
    AnimatorSkinJob* job = m_Renderer->CreateAnimatorSkinJob(out, 1);
    ASSERT_NE(nullptr, job);
    EXPECT_EQ(0u, (uintptr_t)job % 16);
    EXPECT_EQ(animator, job->animator);
    // The record borrows the map's storage instead of copying it, so the binding must not be
    // cleared while a job still uses it.
    EXPECT_EQ(m_Renderer->m_BoneIndexMap.data(), job->boneIndices);
    EXPECT_EQ(7u, job->rootBoneIndex);
    EXPECT_EQ(1, job->boneCount);
    // The record also holds a reference to the shared mesh data, which whoever consumes the record
    // has to release before freeing it.
    EXPECT_EQ(&mesh->GetSharedData(), job->sharedMeshData);
    EXPECT_EQ(out, job->output);
    // What the skin-pose function does with its record.
    job->sharedMeshData->Release();
    VEXEL_FREE(kMemTempJobAlloc, job);

    // Ending the binding frees the map; the root-bone index stays.
    m_Renderer->ClearAnimatorBinding();
    EXPECT_EQ(nullptr, m_Renderer->m_Animator);
    EXPECT_TRUE(m_Renderer->m_BoneIndexMap.empty());
    // Zero capacity shows that the storage was given back, where removing the elements alone could
    // keep it.
    EXPECT_EQ(0u, m_Renderer->m_BoneIndexMap.capacity());
    EXPECT_EQ(7, m_Renderer->m_RootBoneIndex);
    // Unbound: no record.
    EXPECT_EQ(nullptr, m_Renderer->CreateAnimatorSkinJob(out, 1));
    EXPECT_EQ(0, s_SkinPoseCalls);
}
} // namespace
