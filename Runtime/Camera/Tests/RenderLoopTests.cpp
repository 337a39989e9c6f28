// Render loops on the recording device: the draw batch queue's single and batched paths, the
// render-object lists and their queue split, the forward loop's opaque and transparent orders, its
// LOD-fade batching, and the lighting stand-ins' device values.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredShading.h"
#include "Runtime/Camera/RenderLoops/DepthPass.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"
#include "Runtime/Camera/RenderLoops/ForwardRenderLoop.h"
#include "Runtime/Camera/RenderLoops/LightSetup.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Camera/RenderLoops/AmbientLighting.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Camera/Tests/CameraTestEnvironment.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Logging/LogOnce.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"
#include "Runtime/Shaders/ShaderDesc/ShaderTags.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"
#include "Tests/Support/GLContext/TestGLESDevice.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

using CameraTests::CameraFixture;
using CameraTests::EnsureStartUpRegistry;

// A pass's programs where only the pass's tags and states matter.
#define EMPTY_PROGRAMS                                                                                       \
    "    Program \"vp\" { SubProgram \"gles \" { \"!!GLES\nvoid main() {}\" } }\n"                           \
    "    Program \"fp\" { SubProgram \"gles \" { \"!!GLES\nvoid main() {}\" } }\n"

namespace
{
// One log is shared by the renderers and the hook callbacks, so their relative order can be
// checked in a single list. It is static and outlives a test, which is why the fixture's SetUp
// clears it.
std::vector<std::string>& DrawLog()
{
    static std::vector<std::string> log;
    return log;
}

// A renderer outside the object system that logs how the loops ask it to draw.
class DrawLogRenderer : public BaseRenderer
{
public:
    // The type matters to batching: the queue starts a new run when it changes, so a test passes
    // another type than the mesh default to break a run.
    DrawLogRenderer(const char* rendererName, bool batchable, uint8_t type = kRendererMesh)
        : BaseRenderer(type), name(rendererName), batchable(batchable)
    {
    }
    void Render(int32_t subsetIndex, uint32_t channels) override
    {
        // The format is fixed, as tests compare whole lines and DrawnNames cuts the name out:
        // "draw A 3 1" is renderer A, subset 3, channel mask 1. Names therefore must not contain
        // spaces.
        std::string line =
            "draw " + name + " " + std::to_string(subsetIndex) + " " + std::to_string(channels);
        if (logTarget)
        {
            // A null active texture stands for the camera's own target and is logged as "@screen".
            const RenderTexture* active = RenderTexture::GetActive();
            line += std::string(" @") + (active != nullptr ? active->GetName() : "screen");
        }
        DrawLog().push_back(line);
    }
    bool IsBatchable() const override { return batchable; }
    void RenderBatch(const void* const* entries, size_t count, uint32_t channels) override
    {
        // The signature speaks of an array of pointers, but the argument is really the address of
        // one DrawBatchDescriptor. The cast has to match what DrawBatchQueue passes; the renderers
        // are then read from the descriptor's instances.
        const DrawBatchDescriptor* batch = reinterpret_cast<const DrawBatchDescriptor*>(entries);
        std::string line = "batch";
        for (int32_t i = 0; i < batch->count; ++i)
            line += " " + static_cast<const DrawLogRenderer*>(batch->instances[i].renderer)->name;
        // The caller's count is logged next to the names taken from the descriptor, so a
        // disagreement between the two would show. Two batched draws give "batch B C n2 dyn1 1".
        line += " n" + std::to_string(count) + " dyn" + std::to_string((int)batch->dynamicBatching) + " " +
                std::to_string(channels);
        DrawLog().push_back(line);
    }
    int32_t GetLayer() const override { return 0; }
    int32_t GetMaterialCount() const override { return (int32_t)materials.size(); }
    // The index is not checked, so callers must stay below GetMaterialCount. An ID of 0 stands for
    // an empty material slot.
    int32_t GetMaterialID(int32_t index) const override { return materials[(size_t)index]; }
    void UpdateTransformInfo() override {}
    // The setters write fields inherited from BaseRenderer that the loops read directly. The tests
    // pass mode 3 for a renderer that only casts shadows.
    void SetCastShadowsMode(uint8_t mode) { m_CastShadows = mode; }
    void SetLightmapTiling(const Vector4f& st) { m_LightmapTilingOffset = st; }

    std::string name;
    bool batchable;
    std::vector<int32_t> materials;
    // Draws also log the active render texture's name.
    bool logTarget = false;
};

// It has no Queue tag, so a material without a custom queue ends up among the opaque objects. Its
// single pass has no LightMode tag either, which is why the deferred paths find nothing of their
// own in it.
const char* kOpaqueShader = R"(Shader "T/Opaque" {
SubShader {
  Pass {
)" EMPTY_PROGRAMS R"(  }
}
})";

// The Queue tag moves materials of this shader into the transparent list unless they set a custom
// queue of their own.
const char* kTransparentShader = R"(Shader "T/Transparent" {
SubShader {
  Tags { "Queue"="Transparent" }
  Pass {
    Blend SrcAlpha OneMinusSrcAlpha
    ZWrite Off
)" EMPTY_PROGRAMS R"(  }
}
})";

class RenderLoopTest : public CameraFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        CameraFixture::RegisterExtraClassCallbacks();
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        RegisterClassCallbacks(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Shader, &Shader::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Material, &Vexel::Material::RegisterClass, nullptr, nullptr,
                               &Vexel::Material::CleanupClass);
        BuildSettings::RegisterClassCallbacks();
    }
    void SetUp() override
    {
        // The table is global and may have been created by an earlier test or by start-up, so it
        // is created just when absent.
        if (!IsPropertyNameTableCreated())
            InitPropertyNameTable();
        // The device is installed ahead of the base set-up so that objects created there already
        // find one.
        SetGfxDevice(&m_Device);
        CameraFixture::SetUp();
        InitializeManagerContext();
        ShaderDesc::SetGlobalMaximumLOD(INT32_MAX);
        m_Build = static_cast<BuildSettings*>(
            ProduceObject(BuildSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // The draw batch queue takes its dynamic batching default from this object through the
        // manager context. With it on, batches log "dyn1"; tests switch it off through m_Build.
        m_Build->enableDynamicBatching = true;
        SetManagerInContext(BuildSettings::kManagerContextSlot, m_Build);
        m_Camera = MakeCamera("Camera", 0.0f, false);
        DrawLog().clear();
    }
    void TearDown() override
    {
        // The nodes in m_Cull keep raw pointers to these renderers, so nothing may render from
        // m_Cull after this line.
        m_Renderers.clear();
        // The slot is cleared while the context still exists; CleanupManagerContext follows
        // further down.
        SetManagerInContext(BuildSettings::kManagerContextSlot, nullptr);
        CleanupShaderRuntime();
        CleanupManagerContext();
        CameraFixture::TearDown();
        // The device goes last, as objects destroyed by the base tear-down may still call it, and
        // it is a member of this fixture.
        SetGfxDevice(nullptr);
    }

    Shader* MakeShader(const char* text)
    {
        Shader* shader =
            static_cast<Shader*>(ProduceObject(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        shader->SetScriptText(text);
        return shader;
    }
    Vexel::Material* MakeMaterial(Shader* shader, int32_t customQueue = -1)
    {
        Vexel::Material* material = static_cast<Vexel::Material*>(
            ProduceObject(Vexel::Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        material->SetShader(shader);
        // A queue of -1 leaves the choice to the shader's own Queue tag. Any other value, 0
        // included, overrides it.
        material->SetCustomRenderQueue(customQueue);
        return material;
    }
    // A visible renderer at a world position with one material.
    DrawLogRenderer& AddVisible(const char* name, Vexel::Material* material, const Vector3f& position,
                                float lodFade = 0.0f, bool batchable = false)
    {
        // Each renderer is held through its own pointer, so growing the vector does not move it.
        // Both the raw pointer in the node and the returned reference stay valid until m_Renderers
        // is cleared.
        m_Renderers.push_back(std::make_unique<DrawLogRenderer>(name, batchable));
        DrawLogRenderer& renderer = *m_Renderers.back();
        // A null material is stored as ID 0, which the loops treat as an empty slot rather than
        // skipping the renderer.
        renderer.materials.push_back(material != nullptr ? material->GetInstanceID() : 0);
        VisibleRenderer& node = m_Cull.visibleRenderers.emplace_back();
        // The world matrix is a pure translation, with the position in the fourth column. The
        // matrix and the bounds must describe the same place, as both are available to the sort
        // distance.
        node.worldMatrix.SetIdentity();
        node.worldMatrix.Get(0, 3) = position.x;
        node.worldMatrix.Get(1, 3) = position.y;
        node.worldMatrix.Get(2, 3) = position.z;
        node.worldBounds = AABB(position, Vector3f(0.5f, 0.5f, 0.5f));
        node.renderer = &renderer;
        node.lodFade = lodFade;
        return renderer;
    }
    std::vector<std::string> DrawnNames() const
    {
        std::vector<std::string> names;
        // Batch lines are left out, so a renderer drawn in a batch does not appear. For "draw near
        // 0 1" the next space after position 5 is at 9, which gives the 4 characters "near".
        for (const std::string& line : DrawLog())
            if (line.rfind("draw ", 0) == 0)
                names.push_back(line.substr(5, line.find(' ', 5) - 5));
        return names;
    }
    void RenderForwardPath()
    {
        m_Cull.visibleRenderers.reserve(m_Cull.visibleRenderers.size());
        // Path 1 goes straight to the forward loops, opaque first and then transparent. The cull
        // results are passed by reference and stay usable, so a test can render the same scene
        // again after changing the camera or a hook.
        m_Camera->GetRenderLoop().Render(1, m_Cull, nullptr, false);
    }

    RecordingGfxDevice m_Device;
    BuildSettings* m_Build = nullptr;
    Camera* m_Camera = nullptr;
    // Starts empty for each test and gathers one node per AddVisible call. Tests that rebuild the
    // scene have to clear it together with m_Renderers.
    CameraCullResults m_Cull;
    std::vector<std::unique_ptr<DrawLogRenderer>> m_Renderers;
};

ShaderDesc::VertexChannels ChannelsWithMask(int32_t mask)
{
    ShaderDesc::VertexChannels channels;
    // The mask reaches the renderer unchanged as its channels argument, so it is also the last
    // number in a log line. The queue is handed a pointer to this object, so tests keep it in a
    // named variable that outlives the flush.
    channels.channelMask = mask;
    return channels;
}

VisibleRenderer NodeFor(BaseRenderer& renderer)
{
    // Everything but the renderer keeps its default, so two nodes made this way do not differ in
    // fade or transform, and nothing but the arguments of Add can split their batch.
    VisibleRenderer node;
    node.renderer = &renderer;
    return node;
}
} // namespace

// One waiting record goes out through Render with its subset, while two or more go through
// RenderBatch. Flushing between the groups shows that no record is carried over or drawn twice.
TEST_F(RenderLoopTest, QueueDrawsOneRecordSinglyAndSeveralAsABatch)
{
    DrawLogRenderer a("A", true), b("B", true), c("C", true);
    const VisibleRenderer na = NodeFor(a), nb = NodeFor(b), nc = NodeFor(c);
    const ShaderDesc::VertexChannels pass1 = ChannelsWithMask(1), pass2 = ChannelsWithMask(9);
    {
        // The inner scope destroys the queue before the log is compared, so a draw made on
        // destruction would show up as an extra line.
        DrawBatchQueue queue(nullptr);
        queue.Add(a, na, 3, &pass1);
        // Adding a batchable record on its own draws nothing yet; it waits for a flush or for a
        // record that does not fit.
        EXPECT_TRUE(DrawLog().empty());
        queue.Flush();
        queue.Add(b, nb, 0, &pass1);
        queue.Add(c, nc, 1, &pass1);
        queue.Flush();
        // A different pass flushes what was queued first, with the first pass's channels.
        queue.Add(a, na, 0, &pass1);
        // A and B wait under mask 1. C arrives with mask 9, so A and B go out first as "batch A B
        // n2 dyn1 1", and C is left alone for the last flush as "draw C 0 9".
        queue.Add(b, nb, 0, &pass1);
        queue.Add(c, nc, 0, &pass2);
        queue.Flush();
        EXPECT_TRUE(queue.IsEmpty());
    }
    EXPECT_EQ(
        (std::vector<std::string>{"draw A 3 1", "batch B C n2 dyn1 1", "batch A B n2 dyn1 1", "draw C 0 9"}),
        DrawLog());
}

// Dynamic batching needs both the build setting and the queue's own flag. Turning either off
// changes just the flag in the descriptor: the two records still arrive in a single RenderBatch
// call.
TEST_F(RenderLoopTest, QueueBatchFlagFollowsTheBuildAndThePass)
{
    DrawLogRenderer a("A", true), b("B", true);
    const VisibleRenderer na = NodeFor(a), nb = NodeFor(b);
    const ShaderDesc::VertexChannels pass = ChannelsWithMask(1);
    struct Case
    {
        bool build;
        bool allow;
        const char* expected;
    };
    for (const Case& c : {Case{true, true, "batch A B n2 dyn1 1"}, Case{false, true, "batch A B n2 dyn0 1"},
                          Case{true, false, "batch A B n2 dyn0 1"}})
    {
        DrawLog().clear();
        // The setting is changed before the queue is constructed, so the result does not depend on
        // whether the queue reads it then or at the flush.
        m_Build->enableDynamicBatching = c.build;
        DrawBatchQueue queue(nullptr);
        queue.allowDynamicBatching = c.allow ? 1 : 0;
        queue.Add(a, na, 0, &pass);
        queue.Add(b, nb, 0, &pass);
        queue.Flush();
        EXPECT_EQ(std::vector<std::string>{c.expected}, DrawLog()) << c.build << c.allow;
    }
}

// Three things keep a draw out of a waiting batch: channels without a position, a renderer that
// refuses batching, and a change of renderer type. In each case what waits is flushed first, so
// the submission order survives.
TEST_F(RenderLoopTest, QueueDrawsUnbatchableDrawsAtOnceAfterFlushing)
{
    DrawLogRenderer a("A", true), b("B", true), refuses("R", false), other("O", true, kRendererIntermediate);
    const VisibleRenderer na = NodeFor(a), nb = NodeFor(b), nr = NodeFor(refuses), no = NodeFor(other);
    const ShaderDesc::VertexChannels withPosition = ChannelsWithMask(1),
                                     withoutPosition = ChannelsWithMask(4);
    DrawBatchQueue queue(nullptr);
    queue.Add(a, na, 0, &withPosition);
    queue.Add(b, nb, 0, &withPosition);
    // Mask 4 lacks the position bit, so this draw cannot wait: A and B are flushed as a batch,
    // then A's subset 1 is drawn inside Add. That is why the queue is empty right after.
    queue.Add(a, na, 1, &withoutPosition);
    EXPECT_TRUE(queue.IsEmpty());
    // Nothing waits here, so the refusing renderer is drawn directly. A's subset 2, added next,
    // does wait, and goes out alone when the renderer of another type arrives.
    queue.Add(refuses, nr, 0, &withPosition);
    queue.Add(a, na, 2, &withPosition);
    // A renderer of another type starts a new run.
    queue.Add(other, no, 0, &withPosition);
    queue.Flush();
    EXPECT_EQ((std::vector<std::string>{"batch A B n2 dyn1 1", "draw A 1 4", "draw R 0 1", "draw A 2 1",
                                        "draw O 0 1"}),
              DrawLog());
}

// Properties added to the queue are held back until a draw needs them. The test checks that they
// reach the device through both Add and DrawImmediate and that the pending set is empty
// afterwards.
TEST_F(RenderLoopTest, PendingPropertiesReachTheDeviceBeforeTheNextDraw)
{
    DrawLogRenderer a("A", false);
    const VisibleRenderer na = NodeFor(a);
    const ShaderDesc::VertexChannels pass = ChannelsWithMask(1);
    DrawBatchQueue queue(nullptr);
    const float value[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    queue.AddVector(FastPropertyName("vexel_LightmapST"), value);
    EXPECT_TRUE(queue.HasPendingProperties());
    // Calls recorded so far are dropped, so a property call found below must come from the Add
    // that follows.
    m_Device.ClearCalls();
    // The renderer refuses batching, so Add draws at once and has to send the pending values
    // itself, without any Flush.
    queue.Add(a, na, 0, &pass);
    EXPECT_FALSE(queue.HasPendingProperties());
    bool sawProperties = false;
    for (const std::string& call : m_Device.Calls())
        sawProperties = sawProperties || call.rfind("SetShaderProperties", 0) == 0;
    EXPECT_TRUE(sawProperties);
    // Written into the device's built-in values too.
    int32_t index = -1;
    ASSERT_TRUE(FindBuiltinVectorParam("vexel_LightmapST", &index));
    // The vector was 1, 2, 3, 4, so the third component must read back as 3.
    EXPECT_EQ(3.0f, m_Device.GetBuiltinParamValues().vectors[index].z);

    queue.AddVector(FastPropertyName("vexel_LightmapST"), value);
    m_Device.ClearCalls();
    queue.DrawImmediate(a, na, 0, &pass);
    EXPECT_FALSE(queue.HasPendingProperties());
}

// The sign of the fade picks the keyword and its size goes to the device: 0.5 stores 0.5 with the
// crossfade keyword, -0.25 stores 0.25 with the percentage keyword, and 0 leaves both off.
TEST_F(RenderLoopTest, LODFadeStateSetsTheDeviceAndOneKeyword)
{
    GlobalShaderState context;
    int32_t index = kShaderVecLODFade;
    struct Case
    {
        float fade;
        bool crossfade;
        bool percentage;
    };
    // The cases share one context on purpose. The second starts with crossfade still enabled from
    // the first, so it also checks that the other keyword is switched off.
    for (const Case& c : {Case{0.5f, true, false}, Case{-0.25f, false, true}, Case{0.0f, false, false}})
    {
        SetLODFadeState(m_Device, &context, c.fade);
        EXPECT_EQ(std::fabs(c.fade), m_Device.GetBuiltinParamValues().vectors[index].x);
        EXPECT_EQ(c.crossfade, context.keywords.IsEnabled(kKeywordLODFadeCrossfade));
        EXPECT_EQ(c.percentage, context.keywords.IsEnabled(kKeywordLODFadePercentage));
    }
    // The sign lands in the fourth component: -1 for an odd negative scale and 1 otherwise.
    // Setting it back to 1 matters, because the value stays on the device for later draws.
    SetOddNegativeScaleSign(m_Device, true);
    float params[4];
    ASSERT_TRUE(GetBuiltinVector("vexel_WorldTransformParams", params));
    EXPECT_EQ(-1.0f, params[3]);
    SetOddNegativeScaleSign(m_Device, false);
    ASSERT_TRUE(GetBuiltinVector("vexel_WorldTransformParams", params));
    EXPECT_EQ(1.0f, params[3]);
}

// Queue 2500 is the last opaque one. The 40000 case guards the order of narrowing: cut to 16 bits
// it would become -25536 and land in the opaque list, while clamping keeps it transparent at
// 32767.
TEST_F(RenderLoopTest, ListsSplitAtQueue2500AndClampWideQueues)
{
    Shader* shader = MakeShader(kOpaqueShader);
    struct Case
    {
        int32_t queue;
        bool opaque;
        int16_t stored;
    };
    const Case cases[] = {{2500, true, 2500}, {2501, false, 2501}, {40000, false, 32767}, {0, true, 0}};
    for (const Case& c : cases)
        AddVisible("R", MakeMaterial(shader, c.queue), Vector3f(0.0f, 0.0f, 5.0f));
    DrawLogRenderer& shadowsOnly = AddVisible("S", MakeMaterial(shader), Vector3f(0.0f, 0.0f, 5.0f));
    // Mode 3 marks the renderer as casting shadows without being drawn, so it must not produce an
    // entry in either list.
    shadowsOnly.SetCastShadowsMode(3);
    DrawLogRenderer& empty = AddVisible("E", nullptr, Vector3f(0.0f, 0.0f, 5.0f));
    (void)empty;

    CameraRenderLoop& loop = m_Camera->GetRenderLoop();
    // PrepareRender must come before the lists are built, as it readies the loop for these cull
    // results.
    loop.PrepareRender(m_Cull, false);
    loop.BuildRenderObjectLists(m_Cull);
    std::vector<int16_t> opaque, transparent;
    for (const RenderObjectEntry& e : loop.GetOpaqueObjects())
        opaque.push_back(e.queue);
    for (const RenderObjectEntry& e : loop.GetTransparentObjects())
        transparent.push_back(e.queue);
    // The empty slot draws with the scratch material (queue 2000); the shadows-only renderer is left out.
    EXPECT_EQ((std::vector<int16_t>{2500, 0, 2000}), opaque);
    // Both lists are still in the order the renderers were added, since sorting happens later;
    // that is why 0 follows 2500 in the opaque one.
    EXPECT_EQ((std::vector<int16_t>{2501, 32767}), transparent);
    EXPECT_EQ(GetSharedScratchMaterial(), loop.GetOpaqueObjects()[2].material);
    // With no replacement shader in use, the entry carries -1 instead of a subshader index, and
    // its sorting key stays at the default.
    EXPECT_EQ(-1, loop.GetOpaqueObjects()[0].GetSubShaderIndex());
    EXPECT_EQ(kDefaultSortingKey, loop.GetOpaqueObjects()[0].sortingKey);
}

// Entries store the queue, indices and flags in narrow fields to keep the sorted records small.
// Values outside a field's range must end up at its limit or at an explicit "none", because a
// wrapped value would sort or select as a different valid one.
TEST_F(RenderLoopTest, NarrowFieldsClampInsteadOfWrapping)
{
    EXPECT_EQ(32767, ClampRenderQueueToEntry(40000));
    EXPECT_EQ(-32768, ClampRenderQueueToEntry(-40000));
    EXPECT_EQ(3000, ClampRenderQueueToEntry(3000));
    // Plain truncation of 70000 to 16 bits would give 4464, a believable but wrong index. Negative
    // input is raised to 0.
    EXPECT_EQ(0xFFFF, ClampIndexToEntry(70000));
    EXPECT_EQ(0, ClampIndexToEntry(-3));
    // The first argument fills the low byte and is limited to 0 through 255, the second starts at
    // bit 8. So 300 and 5 give 0xFF plus 0x500, and -1 and 4 give just 0x400.
    EXPECT_EQ(0x05FFu, MakeForwardPassFlags(300, 5));
    EXPECT_EQ(0x0400u, MakeForwardPassFlags(-1, 4));
    RenderObjectEntry entry{};
    // The subshader index shares its field with the odd negative scale bit, so setting the index
    // has to leave that bit alone. An index too large for the remaining bits reads back as -1, not
    // as a shortened number.
    entry.subShaderIndex = kEntryOddNegativeScaleBit;
    entry.SetSubShaderIndex(40000);
    EXPECT_EQ(-1, entry.GetSubShaderIndex());
    EXPECT_TRUE(entry.IsOddNegativeScale());
    entry.SetSubShaderIndex(7);
    EXPECT_EQ(7, entry.GetSubShaderIndex());
    EXPECT_TRUE(entry.IsOddNegativeScale());
}

// Distance and material order are set against each other, so the drawn order tells which key came
// first. Mode 1 puts the coarse distance ahead and mode 2 does without it.
TEST_F(RenderLoopTest, OpaqueObjectsSortNearFirstByCoarseDistanceThenByMaterial)
{
    Shader* shader = MakeShader(kOpaqueShader);
    std::vector<Vexel::Material*> byID = {MakeMaterial(shader), MakeMaterial(shader), MakeMaterial(shader)};
    // Sorting by instance ID first avoids relying on IDs that grow with creation. The lowest ID
    // then goes to the farthest object and the highest to the nearest.
    std::sort(byID.begin(), byID.end(),
              [](const Vexel::Material* a, const Vexel::Material* b)
              { return a->GetInstanceID() < b->GetInstanceID(); });
    Vexel::Material* m1 = byID[0];
    Vexel::Material* m2 = byID[1];
    Vexel::Material* m3 = byID[2];
    // Squared distances 16, 4 and 1 fall into different coarse steps; the material order is reversed.
    AddVisible("far", m1, Vector3f(0.0f, 0.0f, 4.0f));
    AddVisible("mid", m2, Vector3f(0.0f, 0.0f, 2.0f));
    AddVisible("near", m3, Vector3f(0.0f, 0.0f, 1.0f));
    m_Camera->SetOpaqueSortMode(1);
    RenderForwardPath();
    EXPECT_EQ((std::vector<std::string>{"near", "mid", "far"}), DrawnNames());

    // Without the coarse distance the material decides first.
    DrawLog().clear();
    // The scene is unchanged and just the mode differs, so the reversed result comes from the
    // material order alone: lowest ID first, which is the far object.
    m_Camera->SetOpaqueSortMode(2);
    RenderForwardPath();
    EXPECT_EQ((std::vector<std::string>{"far", "mid", "near"}), DrawnNames());
}

// Any order other than the deferred paths' two: the parallel sort then sorts indices through it.
bool DeferredOrderThroughAPointer(const RenderObjectEntry& a, const RenderObjectEntry& b, bool flag)
{
    return CompareRenderObjectsForDeferred(a, b, flag);
}
// It has a different address from the comparator it calls, so the sort cannot recognise it and has
// to call it for each comparison.
bool PrePassOrderThroughAPointer(const RenderObjectEntry& a, const RenderObjectEntry& b, bool flag)
{
    return CompareRenderObjectsForPrePass(a, b, flag);
}

// The parallel sort has a faster way for the two deferred comparators, which works on prepared key
// records. Here the same entries are sorted once that way and once through the wrappers, and both
// must give exactly the same index order.
TEST_F(RenderLoopTest, DeferredSortsOfKeyRecordsGiveTheOrderOfTheirComparators)
{
    Shader* shader = MakeShader(kOpaqueShader);
    // The null entry checks that both ways of sorting treat an object without a material alike.
    Vexel::Material* materials[4] = {nullptr, MakeMaterial(shader), MakeMaterial(shader),
                                     MakeMaterial(shader)};
    // Ties on every key, zeros of both signs and NaN distances, and two distances within one coarse
    // step.
    const float distances[] = {-1.0f, -1.5f, -2.0f, -100.0f, 0.0f, -0.0f, std::nanf(""), -1.25f};
    CreateJobScheduler(3);
    // A fixed seed gives the same entries on each run, so a failing count can be reproduced.
    std::mt19937 random(16121);
    // The counts cover empty input, a single entry, sizes at and next to 32 and 64, and sizes
    // large enough to be worth splitting into several jobs.
    for (int32_t count : {0, 1, 2, 31, 32, 33, 64, 65, 500, 5000, 40000})
    {
        std::vector<RenderObjectEntry> entries((size_t)count);
        for (RenderObjectEntry& e : entries)
        {
            e = RenderObjectEntry{};
            // Keys are drawn from two to four values each, so ties are frequent and the comparison
            // often has to go on to the later keys.
            e.sortingKey = random() % 3;
            e.queue = (int16_t)(1999 + random() % 3);
            e.lightmapIndices = random() % 4 == 0 ? 0xFFFFFFFFu : random() % 3;
            e.staticBatchID = (int32_t)(random() % 3) - 1;
            e.material = materials[random() % 4];
            e.sortDistance = distances[random() % 8];
            // The remainder is made signed before 1 is taken off, because 0 - 1 in the generator's
            // unsigned type would wrap instead of giving -1.
            e.secondarySortValue = (int16_t)((int32_t)(random() % 3) - 1);
        }
        // Each row pairs a comparator with its wrapper: the first selects the key records, the
        // second forces the index sort.
        const RenderObjectCompare orders[2][2] = {
            {&CompareRenderObjectsForDeferred, &DeferredOrderThroughAPointer},
            {&CompareRenderObjectsForPrePass, &PrePassOrderThroughAPointer}};
        for (const auto& order : orders)
            for (bool coarse : {false, true})
            {
                // A shuffled start, as the index array need not be in entry order.
                std::vector<int32_t> start((size_t)count);
                for (int32_t i = 0; i < count; ++i)
                    start[(size_t)i] = i;
                std::shuffle(start.begin(), start.end(), random);
                // Both sorts begin from the same shuffled copy, so a difference in the result can
                // come just from the way of sorting.
                std::vector<int32_t> byRecords = start, byIndices = start;
                JobHandle recordsJob, indicesJob;
                ScheduleParallelSort(recordsJob, entries.data(), byRecords.data(), count, order[0], coarse);
                WaitForJobCompletion(recordsJob);
                ScheduleParallelSort(indicesJob, entries.data(), byIndices.data(), count, order[1], coarse);
                WaitForJobCompletion(indicesJob);
                // The index arrays are compared whole, not merely checked for being sorted, so
                // both sorts must also settle ties in the same way.
                ASSERT_EQ(byIndices, byRecords) << count << " entries, coarse " << coarse;
            }
    }
    DestroyJobScheduler();
}

// The transparent list runs back to front after the opaque one. The opaque object lies beyond the
// three ordinary transparent ones and still comes first, and the overlay, farthest of all, comes
// last because its queue outranks its distance.
TEST_F(RenderLoopTest, TransparentObjectsSortFarFirstAfterOpaqueOnes)
{
    Shader* opaqueShader = MakeShader(kOpaqueShader);
    Shader* transparentShader = MakeShader(kTransparentShader);
    Vexel::Material* glass = MakeMaterial(transparentShader);
    AddVisible("t-near", glass, Vector3f(0.0f, 0.0f, 2.0f));
    AddVisible("t-far", glass, Vector3f(0.0f, 0.0f, 8.0f));
    AddVisible("t-mid", glass, Vector3f(0.5f, 0.0f, 5.0f));
    AddVisible("opaque", MakeMaterial(opaqueShader), Vector3f(0.0f, 0.0f, 9.0f));
    // A queue beyond 16 bits stays above the others instead of wrapping below them.
    AddVisible("overlay", MakeMaterial(transparentShader, 40000), Vector3f(0.0f, 0.0f, 20.0f));
    // Both projections must agree although they may measure distance differently: t-mid is off the
    // axis, but with a depth of 5 it stays between 2 and 8 either way.
    for (bool orthographic : {false, true})
    {
        DrawLog().clear();
        m_Camera->SetOrthographic(orthographic);
        RenderForwardPath();
        EXPECT_EQ((std::vector<std::string>{"opaque", "t-far", "t-mid", "t-near", "overlay"}), DrawnNames())
            << orthographic;
    }
}

TEST_F(RenderLoopTest, LODFadesWithinOneSixteenthShareABatch)
{
    Shader* shader = MakeShader(kOpaqueShader);
    Vexel::Material* material = MakeMaterial(shader);
    struct Case
    {
        float second;
        std::vector<std::string> expected;
    };
    const Case cases[] = {{0.31f, {"batch A B n2 dyn1 1"}}, {0.32f, {"draw A 0 1", "draw B 0 1"}}};
    for (const Case& c : cases)
    {
        // Nodes and renderers are dropped together, so no node is left pointing at a destroyed
        // renderer, and each case starts with exactly two objects.
        m_Cull.visibleRenderers.clear();
        m_Renderers.clear();
        DrawLog().clear();
        AddVisible("A", material, Vector3f(0.0f, 0.0f, 3.0f), 0.30f, true);
        AddVisible("B", material, Vector3f(0.0f, 0.0f, 3.0f), c.second, true);
        RenderForwardPath();
        EXPECT_EQ(c.expected, DrawLog()) << c.second;
    }
}

// Besides one draw per object, the loop must leave the device and itself as it found them: the
// wireframe state set by the caller survives, and no pointer to the caller's cull results is kept
// after the render.
TEST_F(RenderLoopTest, ForwardLoopAppliesOnePassPerObjectAndRestoresWireframe)
{
    Shader* shader = MakeShader(kOpaqueShader);
    AddVisible("A", MakeMaterial(shader), Vector3f(0.0f, 0.0f, 3.0f));
    AddVisible("B", MakeMaterial(shader), Vector3f(0.0f, 0.0f, 4.0f));
    m_Device.SetWireframe(true);
    RenderForwardPath();
    EXPECT_EQ(2u, DrawnNames().size());
    EXPECT_TRUE(m_Device.GetWireframe());
    EXPECT_EQ(nullptr, m_Camera->GetRenderLoop().GetCullResults());
}

TEST_F(RenderLoopTest, ObjectsWithoutTheDeferredPathsPassesAreDrawnForward)
{
    // A shader without pre-pass or deferred passes: the light pre-pass and deferred loops hand the
    // object back and the leftover step draws it with the forward loop, once per render.
    Shader* shader = MakeShader(kOpaqueShader);
    AddVisible("A", MakeMaterial(shader), Vector3f(0.0f, 0.0f, 3.0f));
    // Paths 0, 2 and 3 are run on one log, so it must hold A three times. An object drawn by both
    // a deferred path and the leftover step would add a fourth.
    m_Camera->GetRenderLoop().Render(0, m_Cull, nullptr, false);
    m_Camera->GetRenderLoop().Render(2, m_Cull, nullptr, false);
    m_Camera->GetRenderLoop().Render(3, m_Cull, nullptr, false);
    EXPECT_EQ((std::vector<std::string>{"A", "A", "A"}), DrawnNames());
}

namespace
{
// The loops on the real OpenGL ES device of the test context (level 1, OpenGL ES 2, when
// VEXEL_GLES_LEVEL=1; OpenGL ES 3 by default), with render textures from the pool. The renderers
// only log their draws.
class GLESRenderLoopTest : public RenderLoopTest
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        RenderLoopTest::RegisterExtraClassCallbacks();
        RegisterTextureClasses();
    }
    void SetUp() override
    {
        // This may end the set-up early when there is no context. GoogleTest still calls TearDown
        // then, which is why m_Ready exists.
        VEXEL_REQUIRE_TEST_GL_CONTEXT();
        m_GLES = PrepareSharedTestGLESDevice();
        ASSERT_NE(m_GLES, nullptr) << "the OpenGL ES device did not start";
        // The base set-up runs while its own recording device is installed; the OpenGL ES device
        // replaces it just afterwards.
        RenderLoopTest::SetUp();
        SetGfxDevice(m_GLES);
        TempBufferPool::Create();
        // The pool sizes its textures by the current camera.
        GetCameraManager().SetCurrentCamera(m_Camera);
        // Set as the last step, so TearDown knows that the base set-up and the pool are in place.
        m_Ready = true;
    }
    void TearDown() override
    {
        // Without a completed set-up there is no pool to empty and no base state to undo.
        if (!m_Ready)
            return;
        // The active target is reset before the pool destroys its textures, so that no destroyed
        // texture stays bound.
        RenderTexture::SetActive(nullptr, 0, -1, 0);
        if (TempBufferPool* pool = GetTempBufferPool())
            pool->DestroyAllBuffers();
        TempBufferPool::Shutdown();
        // The device swap is undone first, so the base tear-down runs under the same device as the
        // base set-up did.
        SetGfxDevice(&m_Device);
        RenderLoopTest::TearDown();
    }
    // Shared between tests and not owned here, so TearDown replaces it as the current device but
    // does not destroy it.
    GfxDeviceGLES* m_GLES = nullptr;
    bool m_Ready = false;
};

// One program pair for both OpenGL ES levels.
#define GLES_PROGRAMS                                                                                        \
    "    Program \"vp\" {\n"                                                                                 \
    "     SubProgram \"gles \" { Bind \"vertex\" Vertex \"!!GLES\n#ifdef VERTEX\nattribute vec4 "            \
    "_glesVertex;\nuniform highp mat4 glstate_matrix_mvp;\nvoid main() { gl_Position = "                     \
    "glstate_matrix_mvp * _glesVertex; }\n#endif\n#ifdef FRAGMENT\nvoid main() { gl_FragColor = "            \
    "vec4(0.5); }\n#endif\n\" }\n"                                                                           \
    "     SubProgram \"gles3 \" { Bind \"vertex\" Vertex \"!!GLES3\n#ifdef VERTEX\n#version 300 es\nin "     \
    "vec4 _glesVertex;\nuniform highp mat4 glstate_matrix_mvp;\nvoid main() { gl_Position = "                \
    "glstate_matrix_mvp * _glesVertex; }\n#endif\n#ifdef FRAGMENT\n#version 300 es\nout mediump vec4 "       \
    "_glesFragData;\nvoid main() { _glesFragData = vec4(0.5); }\n#endif\n\" }\n    }\n"                      \
    "    Program \"fp\" { SubProgram \"gles \" { \"!!GLES\" } SubProgram \"gles3 \" { \"!!GLES3\" } }\n"

// It has just the two pre-pass light modes, so a draw in the log must come from the pre-pass loop
// and not from the forward loop that handles leftovers.
const char* const kPrePassShader =
    "Shader \"T/PrePass\" {\nSubShader {\n  Pass {\n    Tags { \"LightMode\"=\"PrePassBase\" "
    "}\n" GLES_PROGRAMS "  }\n  Pass {\n    Tags { \"LightMode\"=\"PrePassFinal\" }\n" GLES_PROGRAMS
    "  }\n}\n}\n";
} // namespace

TEST_F(GLESRenderLoopTest, ThePrePassHandsBackTheBasePassDepthOnOpenGLES2AndTheResolvedDepthOnES3)
{
    // The two levels obtain the depth differently: level 2 draws the base passes a second time
    // into a depth texture, while level 3 resolves the depth without further draws. Hence six
    // draws against four for two objects.
    const bool es2 = m_GLES->GetRenderer() == kGfxRendererOpenGLES20;
    Shader* shader = MakeShader(kPrePassShader);
    AddVisible("A", MakeMaterial(shader), Vector3f(0.0f, 0.0f, 3.0f)).logTarget = true;
    AddVisible("B", MakeMaterial(shader), Vector3f(0.0f, 0.0f, 4.0f)).logTarget = true;
    CameraRenderLoop& loop = m_Camera->GetRenderLoop();
    loop.Render(2, m_Cull, nullptr, false);
    std::vector<std::string> draws;
    // The subset and channels are cut away, so "draw A 0 1 @Deferred NormalsSpec" becomes "A
    // @Deferred NormalsSpec".
    for (const std::string& line : DrawLog())
        if (line.rfind("draw ", 0) == 0)
            draws.push_back(line.substr(5, line.find(' ', 5) - 5) + line.substr(line.find(" @")));
    // Base passes into the normals buffer, on OpenGL ES 2 again into the depth texture, then the final
    // passes into the camera's target, in the loop's one order each time.
    ASSERT_EQ(es2 ? 6u : 4u, draws.size());
    // The test does not fix which object comes first. It takes the first one from the log and then
    // requires the same order in each later group.
    const std::string first = draws[0].substr(0, 1), second = first == "A" ? "B" : "A";
    std::vector<std::string> expected = {first + " @Deferred NormalsSpec", second + " @Deferred NormalsSpec"};
    if (es2)
        expected.insert(expected.end(),
                        {first + " @Deferred BasePassDepth", second + " @Deferred BasePassDepth"});
    expected.insert(expected.end(), {first + " @screen", second + " @screen"});
    EXPECT_EQ(expected, draws);
    // Slot 6 holds the base pass depth and slot 5 the resolved depth. Exactly one of them is
    // filled, depending on the level.
    const RenderTexture* basePassDepth = GetBuiltinRenderTexture(loop, 6);
    const RenderTexture* resolved = GetBuiltinRenderTexture(loop, 5);
    if (es2)
    {
        ASSERT_NE(basePassDepth, nullptr);
        EXPECT_STREQ("Deferred BasePassDepth", basePassDepth->GetName());
        EXPECT_EQ(1, basePassDepth->GetColorFormat());
        EXPECT_TRUE(basePassDepth->IsCreated());
        EXPECT_EQ(nullptr, resolved);
    }
    else
    {
        EXPECT_EQ(nullptr, basePassDepth);
        ASSERT_NE(resolved, nullptr);
        EXPECT_STREQ("Deferred Depth", resolved->GetName());
    }
    // The slots keep their textures after the render so that they can still be read; the test
    // therefore hands them back itself.
    ReleaseBuiltinRenderTextures(loop);
}

// The light functions must also work with no lights at all. They have to write neutral values and
// switch keywords off, since whatever an earlier object left on the device would otherwise light
// this one.
TEST_F(RenderLoopTest, EmptyLightBlocksWriteNoLightValues)
{
    // The keywords and the light colour start switched on, because checking that something is
    // cleared means nothing if it was clear to begin with.
    GlobalShaderState context;
    context.keywords.Enable(kKeywordVertexLightOn);
    context.keywords.Enable(kKeywordPoint);
    context.keywords.Enable(kKeywordShadowsScreen);
    SetBuiltinVector("_LightColor0", 1.0f, 1.0f, 1.0f, 1.0f);
    ForwardLightSettings settings;
    // With all eight bits set beforehand, the check below shows that filling the settings clears
    // the two bits in 0x18 by itself.
    settings.flags = 0xFF;
    FillForwardLightSettings(settings, 4);
    EXPECT_EQ(0u, settings.flags & 0x18u);
    dynamic_array<uint8_t> buffer;
    VisibleRenderer node;
    BuildForwardLightsBlock(buffer, nullptr, 0, nullptr, node, settings);
    ASSERT_EQ(sizeof(ForwardLightsBlock), buffer.size());
    // The buffer is raw bytes with the block at its start. With no lights, its size is exactly
    // that of the block, with nothing appended.
    const ForwardLightsBlock* block = reinterpret_cast<const ForwardLightsBlock*>(buffer.data());
    EXPECT_EQ(nullptr, block->mainLight);
    EXPECT_EQ(0, block->pixelLightCount + block->vertexLightCount);
    EXPECT_EQ(1.0f, block->lastPixelLightFade);

    SetupMainLightForwardBase(*block, context.keywords);
    EXPECT_FALSE(context.keywords.IsEnabled(kKeywordVertexLightOn));
    float v[4];
    ASSERT_TRUE(GetBuiltinVector("_LightColor0", v));
    EXPECT_EQ(0.0f, v[0] + v[1] + v[2] + v[3]);

    SetupVertexLights(0, nullptr, context.keywords);
    EXPECT_FALSE(context.keywords.IsEnabled(kKeywordPoint));
    // All eight vertex light slots are written even for a count of 0, each with a black colour and
    // a position whose third component is 1.
    for (int32_t i = 0; i < 8; ++i)
    {
        ASSERT_TRUE(GetBuiltinVector(("vexel_LightPosition" + std::to_string(i)).c_str(), v));
        EXPECT_EQ(1.0f, v[2]);
        ASSERT_TRUE(GetBuiltinVector(("vexel_LightColor" + std::to_string(i)).c_str(), v));
        EXPECT_EQ(0.0f, v[0] + v[1] + v[2] + v[3]);
    }
    ASSERT_TRUE(GetBuiltinVector("vexel_VertexLightParams", v));
    EXPECT_EQ(1.0f, v[2]);

    SetNoShadowKeywords(context.keywords);
    EXPECT_FALSE(context.keywords.IsEnabled(kKeywordShadowsScreen));
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordShadowsOff));

    // Close fit without quality settings: the camera's position and its far plane.
    Vector4f sphere;
    float shadowDistance = 0.0f, fadeDistance = 0.0f;
    Place(m_Camera, Vector3f(1.0f, 2.0f, 3.0f));
    m_Camera->CalculateShadowCullingSphere(sphere, shadowDistance, fadeDistance);
    EXPECT_EQ(1.0f, sphere.x);
    EXPECT_EQ(0.0f, sphere.w);
    EXPECT_EQ(m_Camera->GetFar(), shadowDistance);
    EXPECT_EQ(shadowDistance, fadeDistance);
}

TEST_F(RenderLoopTest, SHParametersPackPerChannel)
{
    float sh[27];
    // The coefficients count up from 1, nine per channel: red has 1 to 9, green 10 to 18 and blue
    // 19 to 27. A value read back therefore names its source.
    for (int32_t i = 0; i < 27; ++i)
        sh[i] = (float)(i + 1);
    {
        DrawBatchQueue queue(nullptr);
        ApplySHParams(queue, sh);
        // The values wait in the queue until this call. Without it, or a draw, the reads below
        // would see what the device held before.
        queue.ApplyPendingProperties();
    }
    float v[4];
    ASSERT_TRUE(GetBuiltinVector("vexel_SHAg", v));
    // Green coefficients are 10..18: (s3, s1, s2, s0 - s6).
    EXPECT_EQ(13.0f, v[0]);
    EXPECT_EQ(11.0f, v[1]);
    EXPECT_EQ(12.0f, v[2]);
    EXPECT_EQ(10.0f - 16.0f, v[3]);
    ASSERT_TRUE(GetBuiltinVector("vexel_SHBb", v));
    // Blue starts at 19, so 23 is its s4, and 25 is its s6, which is stored multiplied by 3.
    EXPECT_EQ(23.0f, v[0]);
    EXPECT_EQ(3.0f * 25.0f, v[2]);
    ASSERT_TRUE(GetBuiltinVector("vexel_SHC", v));
    // The last coefficient of each channel, s8, shares one vector: 9, 18 and 27, with 1 in the
    // fourth component.
    EXPECT_EQ(9.0f, v[0]);
    EXPECT_EQ(18.0f, v[1]);
    EXPECT_EQ(27.0f, v[2]);
    EXPECT_EQ(1.0f, v[3]);
}

// The parallel forward sort is checked against std::sort using the same comparators. std::sort
// does not keep equal elements in order, so matching positions also require that the comparators
// settle each tie.
TEST_F(RenderLoopTest, PassSortMatchesAFullSortAtEverySize)
{
    // A scheduler may already be running. The test creates one just if there is none, and at the
    // end destroys it just if it made it.
    const bool ownScheduler = !JobSchedulerExists();
    if (ownScheduler)
        CreateJobScheduler(3);
    std::mt19937 random(7);
    for (int32_t count : {0, 1, 31, 32, 64, 65, 500, 5000})
    {
        // At least one entry is allocated, so entries.data() points to real storage even when the
        // count is 0.
        std::vector<RenderObjectEntry> entries((size_t)std::max(count, 1));
        std::vector<ForwardPassEntry> passes((size_t)count);
        for (int32_t i = 0; i < count; ++i)
        {
            RenderObjectEntry& e = entries[(size_t)i];
            e = RenderObjectEntry{};
            e.sortingKey = kDefaultSortingKey + (uint32_t)(random() % 2);
            e.queue = (int16_t)(2000 + random() % 3);
            // Few distinct distances, so that the later keys decide too.
            e.sortDistance = -(float)(random() % 7);
            e.lightmapIndices = 0xFFFFFFFFu;
            // Each pass stores the index of its entry, which is unique and so identifies the pass
            // after sorting.
            passes[(size_t)i] =
                ForwardPassEntry{nullptr, i, MakeForwardPassFlags((int32_t)(random() % 2), 4)};
        }
        for (bool opaque : {true, false})
        {
            std::vector<ForwardPassEntry> expected = passes, actual = passes;
            std::sort(expected.begin(), expected.end(),
                      [&](const ForwardPassEntry& a, const ForwardPassEntry& b)
                      {
                          return opaque ? CompareForwardPassesOpaque(a, b, entries.data(), true)
                                        : CompareForwardPassesTransparent(a, b, entries.data(), true);
                      });
            JobHandle job;
            ScheduleForwardPassSort(job, actual.data(), count, entries.data(), true, opaque);
            WaitForJobCompletion(job);
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ(expected[(size_t)i].entryIndex, actual[(size_t)i].entryIndex) << count << " " << i;
        }
    }
    if (ownScheduler)
        DestroyJobScheduler();
}

namespace
{
// Its RenderType value is what the replacement shader is matched against; kOpaqueShader serves as
// the counterpart without the tag.
const char* kTaggedShader = R"(Shader "T/Tagged" {
SubShader {
  Tags { "RenderType"="Opaque" }
  Pass {
)" EMPTY_PROGRAMS R"(  }
}
})";

// The matching "Opaque" subshader stands second, so a correct match gives 1 and cannot be confused
// with the fallback index 0.
const char* kReplacementShader = R"(Shader "T/Replacement" {
SubShader {
  Tags { "RenderType"="Transparent" "Queue"="Transparent" }
  Pass {
)" EMPTY_PROGRAMS R"(  }
}
SubShader {
  Tags { "RenderType"="Opaque" "Queue"="Geometry+10" }
  Pass {
)" EMPTY_PROGRAMS R"(  }
}
})";
} // namespace

TEST_F(RenderLoopTest, ReplacementShaderPicksTheSubShaderByTag)
{
    Shader* tagged = MakeShader(kTaggedShader);
    Shader* untagged = MakeShader(kOpaqueShader);
    Shader* replacement = MakeShader(kReplacementShader);
    const int32_t renderType = GetShaderTagID("RenderType");
    const int32_t transparent = GetShaderTagID("Transparent");
    // Without a replacement shader or without a tag the index is 0. With a tag, the material's own
    // value is looked up, here "Opaque" at index 1, unless the last argument forces another value,
    // which finds index 0. A material without the tag gives -1.
    EXPECT_EQ(0, GetReplacementSubShaderIndex(tagged, nullptr, renderType, -1));
    EXPECT_EQ(0, GetReplacementSubShaderIndex(tagged, replacement, -1, -1));
    EXPECT_EQ(1, GetReplacementSubShaderIndex(tagged, replacement, renderType, -1));
    EXPECT_EQ(0, GetReplacementSubShaderIndex(tagged, replacement, renderType, transparent));
    EXPECT_EQ(-1, GetReplacementSubShaderIndex(untagged, replacement, renderType, -1));

    // Through the lists: the untagged slot is dropped, the tagged one takes the chosen subshader's queue.
    AddVisible("tagged", MakeMaterial(tagged), Vector3f(0.0f, 0.0f, 3.0f));
    AddVisible("untagged", MakeMaterial(untagged), Vector3f(0.0f, 0.0f, 3.0f));
    // The cull results carry the replacement by instance ID and the tag by its ID, and the loop
    // looks the shader up from there.
    m_Cull.replacementShaderID = replacement->GetInstanceID();
    m_Cull.replacementTag = renderType;
    CameraRenderLoop& loop = m_Camera->GetRenderLoop();
    loop.PrepareRender(m_Cull, false);
    loop.BuildRenderObjectLists(m_Cull);
    ASSERT_EQ(1u, loop.GetOpaqueObjects().size());
    EXPECT_TRUE(loop.GetTransparentObjects().empty());
    const RenderObjectEntry& entry = loop.GetOpaqueObjects()[0];
    EXPECT_EQ(1, entry.GetSubShaderIndex());
    // The queue is that of the chosen replacement subshader, Geometry (2000) plus 10, and not the
    // one the material's own shader would give.
    EXPECT_EQ(2010, entry.queue);
    EXPECT_EQ(replacement, entry.shader);
    EXPECT_TRUE(loop.HasReplacementShader());
}

// A table of single decisions, each row changing little from its neighbours, so a failing row
// points to the condition at fault. The values printed with a failure identify the row.
TEST_F(RenderLoopTest, ForwardPassUsability)
{
    struct Case
    {
        uint32_t quality, passMask;
        int32_t lightMode;
        bool lightmapped, rgbm, fallback, lights, usable;
    };
    // In the first two rows a pass with mask 1 is refused at quality 0 and accepted at quality 1.
    // Additive passes need lights, and the vertex modes count just in the fallback case, where the
    // lightmapped and rgbm flags choose among the three. ForwardBase is refused there.
    const Case cases[] = {
        {0, 1, kLightModeAlways, false, false, false, false, false},
        {1, 1, kLightModeAlways, false, false, false, false, true},
        {0, 0, kLightModeForwardBase, false, false, false, false, true},
        {0, 0, kLightModeForwardAdd, false, false, false, false, false},
        {0, 0, kLightModeForwardAdd, false, false, false, true, true},
        {0, 0, kLightModeVertex, false, false, false, false, false},
        {0, 0, kLightModeVertex, false, false, true, false, true},
        {0, 0, kLightModeVertex, true, false, true, false, false},
        {0, 0, kLightModeVertexLM, true, false, true, false, true},
        {0, 0, kLightModeVertexLM, true, true, true, false, false},
        {0, 0, kLightModeVertexLMRGBM, true, true, true, false, true},
        {0, 0, kLightModeForwardBase, false, false, true, false, false},
        {0, 0, kLightModePrePassBase, false, false, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.usable, IsForwardPassUsable(c.quality, c.passMask, c.lightMode, c.lightmapped, c.rgbm,
                                                c.fallback, c.lights))
            << c.lightMode << " " << c.lightmapped << c.rgbm << c.fallback << c.lights;
}

TEST_F(RenderLoopTest, LightmapScaleOffsetIsTheRenderersOrTheDefault)
{
    DrawLogRenderer lit("L", false), unlit("U", false);
    // A lightmap index is what makes this renderer count as lightmapped; the other keeps its
    // default and must get the neutral scale and offset.
    lit.SetLightmapIndex(3);
    lit.SetLightmapTiling(Vector4f(0.5f, 0.25f, 0.1f, 0.2f));
    int32_t index = -1;
    ASSERT_TRUE(FindBuiltinVectorParam("vexel_LightmapST", &index));
    // This is a reference into the device's values, so each check below reads what the last Apply
    // wrote.
    const Vector4f& st = m_Device.GetBuiltinParamValues().vectors[index];
    DrawBatchQueue queue(nullptr);
    LightmapSTState state(queue);
    state.Reset();
    EXPECT_EQ(Vector4f(1.0f, 1.0f, 0.0f, 0.0f), st);
    state.Apply(lit, 0);
    EXPECT_EQ(Vector4f(0.5f, 0.25f, 0.1f, 0.2f), st);
    // The unlit renderer follows a lit one, so the default has to be written back; otherwise it
    // would inherit 0.5, 0.25, 0.1, 0.2.
    state.Apply(unlit, 0);
    EXPECT_EQ(Vector4f(1.0f, 1.0f, 0.0f, 0.0f), st);
    // Statically batched geometry carries its lightmap placement in its vertices.
    state.Apply(lit, 42);
    EXPECT_EQ(Vector4f(1.0f, 1.0f, 0.0f, 0.0f), st);

    GlobalShaderState context;
    ApplyRendererLightmaps(nullptr, lit.GetLightmapIndexInt(), &context);
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordLightmapOn));
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordDirLightmapOff));
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordDynamicLightmapOff));
    // The same context is used again, so the change to the "off" keyword must also remove the "on"
    // keyword set for the lit renderer.
    ApplyRendererLightmaps(nullptr, unlit.GetLightmapIndexInt(), &context);
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordLightmapOff));
    EXPECT_FALSE(context.keywords.IsEnabled(kKeywordLightmapOn));
}

TEST_F(RenderLoopTest, BuiltinRenderTextureSlots)
{
    CameraRenderLoop& loop = m_Camera->GetRenderLoop();
    // This is not a texture, just a recognisable address. The slot functions must store and
    // compare it without looking behind it.
    RenderTexture* fake = reinterpret_cast<RenderTexture*>(&loop);
    SetBuiltinRenderTexture(loop, 5, fake);
    // Indices 15 and -1 lie outside the slots. Writing to them must do nothing, and reading 15
    // back gives null.
    SetBuiltinRenderTexture(loop, 15, fake);
    SetBuiltinRenderTexture(loop, -1, fake);
    EXPECT_EQ(fake, GetBuiltinRenderTexture(loop, 5));
    EXPECT_EQ(nullptr, GetBuiltinRenderTexture(loop, 15));
    EXPECT_EQ(nullptr, GetBuiltinRenderTexture(loop, 1));
    // A render clears the slots.
    loop.PrepareRender(m_Cull, false);
    EXPECT_EQ(nullptr, GetBuiltinRenderTexture(loop, 5));
}

namespace
{
void RecordQueueCallbacks(Camera&, CameraCullResults*, int32_t minQueue, int32_t maxQueue)
{
    // The queue range goes into the same log as the draws, so the expected list shows where among
    // them each call falls.
    DrawLog().push_back("callbacks " + std::to_string(minQueue) + "-" + std::to_string(maxQueue));
}
} // namespace

// Before an object is drawn, the callbacks up to its queue must have run, and at the end of a loop
// the rest of its range follows. The ranges join without gaps or overlaps, from 0 to 4999.
TEST_F(RenderLoopTest, RenderQueueCallbacksRunBeforeTheFirstObjectAboveThem)
{
    Shader* shader = MakeShader(kOpaqueShader);
    AddVisible("q2000", MakeMaterial(shader, 2000), Vector3f(0.0f, 0.0f, 3.0f));
    AddVisible("q2450", MakeMaterial(shader, 2450), Vector3f(0.0f, 0.0f, 3.0f));
    AddVisible("q3000", MakeMaterial(shader, 3000), Vector3f(0.0f, 0.0f, 3.0f));
    // The hooks are global, so they are saved here and put back at the end. Starting from empty
    // ones keeps other hooks out of the log.
    CameraRenderHooks saved = GetCameraRenderHooks();
    GetCameraRenderHooks() = CameraRenderHooks();
    GetCameraRenderHooks().renderQueueCallbacks = &RecordQueueCallbacks;
    RenderForwardPath();
    // Each loop covers its own queue range, from its first queue to the one before its end.
    EXPECT_EQ((std::vector<std::string>{"callbacks 0-2000", "draw q2000 0 1", "callbacks 2001-2450",
                                        "draw q2450 0 1", "callbacks 2451-2500", "callbacks 2501-3000",
                                        "draw q3000 0 1", "callbacks 3001-4999"}),
              DrawLog());
    DrawLog().clear();
    // With the last argument true, the same scene logs three lines instead of eight, which is the
    // number of draws without the callbacks.
    m_Camera->GetRenderLoop().Render(1, m_Cull, nullptr, true);
    EXPECT_EQ(3u, DrawLog().size());
    GetCameraRenderHooks() = saved;
}

namespace
{
void RecordImageFilters(Camera&, RenderTexture* target, bool afterOpaque)
{
    // A null target is logged as the screen, and the flag tells the call between the two loops
    // from the one at the end.
    DrawLog().push_back(std::string("filters ") + (afterOpaque ? "after-opaque" : "final") +
                        (target == nullptr ? " screen" : " texture"));
}
} // namespace

TEST_F(RenderLoopTest, AfterOpaqueImageFiltersRunBetweenTheTwoLoops)
{
    Shader* opaqueShader = MakeShader(kOpaqueShader);
    AddVisible("opaque", MakeMaterial(opaqueShader), Vector3f(0.0f, 0.0f, 3.0f));
    AddVisible("glass", MakeMaterial(MakeShader(kTransparentShader)), Vector3f(0.0f, 0.0f, 2.0f));
    CameraRenderHooks saved = GetCameraRenderHooks();
    GetCameraRenderHooks() = CameraRenderHooks();
    GetCameraRenderHooks().runImageFilters = &RecordImageFilters;
    RenderForwardPath();
    // The render itself runs just the after-opaque filters. The final ones need this separate
    // call, made once the transparent objects are drawn.
    m_Camera->GetRenderLoop().RunImageEffects(nullptr, false);
    EXPECT_EQ((std::vector<std::string>{"draw opaque 0 1", "filters after-opaque screen", "draw glass 0 1",
                                        "filters final screen"}),
              DrawLog());
    GetCameraRenderHooks() = saved;
}

namespace
{
// One base and one additive pass. The number of draws per object is therefore one plus the number
// of lights that get an additive pass.
const char* kLitShader = R"(Shader "T/Lit" {
SubShader {
  Pass {
    Tags { "LightMode"="ForwardBase" }
)" EMPTY_PROGRAMS R"(  }
  Pass {
    Tags { "LightMode"="ForwardAdd" }
    Blend One One
    ZWrite Off
)" EMPTY_PROGRAMS R"(  }
}
})";

// Adds real Light components to the hand-filled cull results. AddPointLight writes the record a
// light cull would produce, while each test supplies the candidate list and offsets that tie
// lights to renderers.
class LitRenderLoopTest : public RenderLoopTest
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        RenderLoopTest::RegisterExtraClassCallbacks();
        RegisterClassCallbacks(ClassID::LevelGameManager, &LevelGameManager::RegisterClass, nullptr, nullptr,
                               nullptr);
        RenderSettings::RegisterClassCallbacksEntry();
        Light::RegisterClassCallbacksEntry();
    }
    // A point light on screen over the whole view; important lights are always per pixel.
    void AddPointLight(const Vector3f& position, int32_t renderMode = kLightRenderImportant)
    {
        GameObject* go = CreateGameObjectWithComponents("Light", "Transform", "Light", nullptr);
        // On failure this returns from the helper alone; the calling test carries on with one
        // light fewer.
        ASSERT_NE(nullptr, go);
        go->GetTransform()->SetWorldPosition(position);
        Light* light = go->QueryComponent<Light>();
        light->SetType(kLightPoint);
        light->SetRenderMode(renderMode);
        ActiveLight& active = m_Cull.activeLights.lights.emplace_back();
        // The record refers to the light by instance ID, so a light destroyed later is noticed
        // when the loop looks it up.
        active.lightInstanceID = light->GetInstanceID();
        active.type = kLightPoint;
        active.renderMode = renderMode;
        active.cullingMask = 0xFFFFFFFFu;
        active.isOnScreen = true;
        // Setting just the width and height covers the full view, with the rectangle's origin left
        // at its default.
        active.screenRect[2] = active.screenRect[3] = 1.0f;
        // The counter has to keep pace with the records added above, as the loop takes the number
        // of lights from the cull results.
        ++m_Cull.activeLights.numOnScreenPointLights;
        m_Lights.push_back(light);
    }
    std::vector<Light*> m_Lights;
};

// Two per-pixel lights: one base pass, then one additive pass per light, each drawn at once; a light
// destroyed after the cull draws no pass.
TEST_F(LitRenderLoopTest, TwoPixelLightsDrawOneBaseAndTwoAdditivePasses)
{
    Vexel::Material* material = MakeMaterial(MakeShader(kLitShader));
    AddVisible("lit", material, Vector3f(0.0f, 0.0f, 5.0f));
    AddPointLight(Vector3f(-1.0f, 0.0f, 4.0f));
    AddPointLight(Vector3f(1.0f, 0.0f, 4.0f));
    // The first number is an index into activeLights and the second ranks the light for this
    // renderer, the stronger one first.
    m_Cull.lightCandidates.push_back(LightCandidate{0, 2.0f});
    m_Cull.lightCandidates.push_back(LightCandidate{1, 1.0f});
    // Offsets mark where each renderer's candidates begin, with one closing entry at the end: 0
    // and 2 give renderer 0 the candidates 0 and 1.
    m_Cull.lightOffsets.push_back(0);
    m_Cull.lightOffsets.push_back(2);
    RenderForwardPath();
    EXPECT_EQ((std::vector<std::string>{"lit", "lit", "lit"}), DrawnNames());

    DrawLog().clear();
    // The cull results still list the second light, but its ID no longer leads to an object. Its
    // additive pass is dropped, which leaves the base pass and one additive pass.
    DestroyObjectChecked(m_Lights[1]->GetGameObject(), true);
    RenderForwardPath();
    EXPECT_EQ((std::vector<std::string>{"lit", "lit"}), DrawnNames());
}

// With no quality level the pixel light count is 0: automatic lights go to the base pass as vertex
// lights, and no additive pass is drawn.
TEST_F(LitRenderLoopTest, PixelLightCountZeroDrawsNoAdditivePass)
{
    Vexel::Material* material = MakeMaterial(MakeShader(kLitShader));
    AddVisible("lit", material, Vector3f(0.0f, 0.0f, 5.0f));
    // Automatic lights compete for the pixel light count, unlike the important ones of the
    // previous test, so a count of 0 turns both into vertex lights.
    AddPointLight(Vector3f(-1.0f, 0.0f, 4.0f), kLightRenderAuto);
    AddPointLight(Vector3f(1.0f, 0.0f, 4.0f), kLightRenderAuto);
    m_Cull.lightCandidates.push_back(LightCandidate{0, 2.0f});
    m_Cull.lightCandidates.push_back(LightCandidate{1, 1.0f});
    m_Cull.lightOffsets.push_back(0);
    m_Cull.lightOffsets.push_back(2);
    GlobalShaderState* context = GetGlobalShaderStatePtr();
    RenderForwardPath();
    EXPECT_EQ((std::vector<std::string>{"lit"}), DrawnNames());
    // The base pass took the two lights as vertex lights.
    if (context != nullptr)
    {
        EXPECT_TRUE(context->keywords.IsEnabled(kKeywordVertexLightOn));
    }
}
} // namespace

// ---- Depth and depth-normals passes ---------------------------------------------------------------

namespace DepthPassTesting
{
// It has both a forward pass and a ShadowCaster pass. The depth pass must pick the second, and the
// RenderType tag lets the depth-normals pass match it too.
const char* kCasterShader = R"(Shader "T/Caster" {
SubShader {
  Tags { "RenderType"="Opaque" }
  Pass {
    Tags { "LightMode"="ForwardBase" }
)" EMPTY_PROGRAMS R"(  }
  Pass {
    Tags { "LightMode"="ShadowCaster" }
)" EMPTY_PROGRAMS R"(  }
}
})";

// Two subshaders: "Opaque" (one pass) and "Cutout" (two passes).
const char* kReplacementShader = R"(Shader "T/DepthNormals" {
SubShader {
  Tags { "RenderType"="Opaque" }
  Pass {
)" EMPTY_PROGRAMS R"(  }
}
SubShader {
  Tags { "RenderType"="Cutout" }
  Pass {
)" EMPTY_PROGRAMS R"(  }
  Pass {
)" EMPTY_PROGRAMS R"(  }
}
})";

// Its RenderType leads to the replacement's second subshader, so an object using it is drawn twice
// although this shader has a single pass.
const char* kCutoutShader = R"(Shader "T/Cutout" {
SubShader {
  Tags { "RenderType"="Cutout" }
  Pass {
)" EMPTY_PROGRAMS R"(  }
}
})";

uint32_t DepthBits(uint32_t key)
{
    // Takes out the ten bits 9 to 18, the depth part of the key, so that depth classes can be
    // compared without the other fields.
    return (key >> 9) & 0x3FFu;
}
} // namespace DepthPassTesting

// The key packs its fields from most to least important: subshader, static batch, depth class,
// material. The depth is coarse on purpose: objects at similar distances share a class, and the
// material can then group them.
TEST(DepthPassKey, FieldsAndDepthClasses)
{
    struct Case
    {
        const char* what;
        float depthA, depthB;
        bool sameClass;
    };
    // View depths are negative in front of the camera.
    const Case cases[] = {
        {"3 and 3.5 share exponent and top mantissa bit", -3.0f, -3.5f, true},
        {"3 and 4.5 differ in exponent", -3.0f, -4.5f, false},
        {"2 and 3.1 differ in the top mantissa bit", -2.0f, -3.1f, false},
        {"6 and 7 share a class", -6.0f, -7.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const uint32_t a = MakeDepthPassSortKey(0, 0, c.depthA, 0);
        const uint32_t b = MakeDepthPassSortKey(0, 0, c.depthB, 0);
        EXPECT_EQ(c.sameClass, DepthPassTesting::DepthBits(a) == DepthPassTesting::DepthBits(b));
        // Nearer never sorts after farther.
        EXPECT_LE(a, b);
    }
    // Subshader 33 wraps to 1; static batch 257 to 1; material ID bits 1-5 land in bits 4-8.
    EXPECT_EQ(MakeDepthPassSortKey(1, 0, -3.0f, 0), MakeDepthPassSortKey(33, 0, -3.0f, 0));
    EXPECT_EQ(MakeDepthPassSortKey(0, 1, -3.0f, 0), MakeDepthPassSortKey(0, 257, -3.0f, 0));
    // The next lines pin down the layout: subshader from bit 27, static batch from bit 19,
    // material from bit 4. Material ID 6 loses its lowest bit and becomes 3, so IDs 6 and 7 share
    // a value.
    EXPECT_EQ(1u << 27, MakeDepthPassSortKey(1, 0, 0.0f, 0));
    EXPECT_EQ(1u << 19, MakeDepthPassSortKey(0, 1, 0.0f, 0));
    EXPECT_EQ(3u << 4, MakeDepthPassSortKey(0, 0, 0.0f, 6));
    EXPECT_EQ(0u, MakeDepthPassSortKey(0, 0, 0.0f, 1) & 0xFu);
    // The subshader outranks the depth, the static batch the depth too.
    EXPECT_LT(MakeDepthPassSortKey(0, 0, -1000.0f, 0), MakeDepthPassSortKey(1, 0, -1.0f, 0));
    EXPECT_LT(MakeDepthPassSortKey(0, 0, -1000.0f, 0), MakeDepthPassSortKey(0, 1, -1.0f, 0));
}

// Draws are merged just when their keys are equal, so the fade must be compared by step and not
// exactly, or neighbouring fades would never batch.
TEST(DepthPassKey, BatchKeyLODFadeClasses)
{
    struct Case
    {
        float a, b;
        bool equal;
    };
    // In sixteenths, 0.1 and 0.12 are 1.6 and 1.92 and share a step, while 0.2 is 3.2. Zero stays
    // apart from 0.01, so an object that does not fade never joins one that does, and opposite
    // signs stay apart as well.
    const Case cases[] = {
        {0.0f, 0.0f, true},         {0.1f, 0.12f, true},   {0.1f, 0.2f, false},        {0.0f, 0.01f, false},
        {-0.5f, -0.5000005f, true}, {-0.5f, -0.6f, false}, {-0.0625f, 0.0625f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        DepthPassBatchKey x, y;
        x.lodFade = c.a;
        y.lodFade = c.b;
        EXPECT_EQ(c.equal, x == y);
    }
    DepthPassBatchKey x, y;
    y.customPropertiesKey = 7;
    EXPECT_FALSE(x == y);
    // Copying x first makes the keys equal again, so the next check depends on the subshader index
    // alone.
    y = x;
    y.subShaderIndex = 2;
    EXPECT_FALSE(x == y);
}

TEST_F(RenderLoopTest, DepthPassDrawsOpaqueCastersFrontToBack)
{
    Shader* caster = MakeShader(DepthPassTesting::kCasterShader);
    Shader* noCaster = MakeShader(kOpaqueShader);
    Vexel::Material* material = MakeMaterial(caster);
    AddVisible("far", material, Vector3f(0.0f, 0.0f, 8.0f));
    AddVisible("near", material, Vector3f(0.0f, 0.0f, 2.0f));
    AddVisible("mid", material, Vector3f(0.0f, 0.0f, 4.0f));
    // A caster with a transparent queue, a material without a caster pass, an empty slot and a
    // renderer that only casts shadows are not drawn.
    AddVisible("glass", MakeMaterial(caster, 3000), Vector3f(0.0f, 0.0f, 3.0f));
    AddVisible("plain", MakeMaterial(noCaster), Vector3f(0.0f, 0.0f, 3.0f));
    AddVisible("empty", nullptr, Vector3f(0.0f, 0.0f, 3.0f));
    AddVisible("shadowsOnly", material, Vector3f(0.0f, 0.0f, 3.0f)).SetCastShadowsMode(3);
    GetCameraManager().SetCurrentCamera(m_Camera);
    GlobalShaderState context;
    // An empty replacement makes the pass use each material's own ShadowCaster pass, which is why
    // the material without one drops out.
    RenderDepthPass(m_Cull.visibleRenderers, DepthPassReplacement(), false, &context);
    // Depths 2, 4 and 8 have different exponents and so different depth classes, which makes this
    // order certain although the classes are coarse.
    EXPECT_EQ((std::vector<std::string>{"near", "mid", "far"}), DrawnNames());
    // The keywords of a hard directional shadow, the bias cleared.
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordShadowsDepth));
    EXPECT_FALSE(context.keywords.IsEnabled(kKeywordShadowsOff));
    // The array starts at 1, so a read that left it untouched could not pass as a cleared bias.
    float bias[4] = {1, 1, 1, 1};
    ASSERT_TRUE(GetBuiltinVector("vexel_LightShadowBias", bias));
    EXPECT_EQ(0.0f, bias[0]);

    // Without a current camera nothing is drawn.
    DrawLog().clear();
    GetCameraManager().SetCurrentCamera(nullptr);
    RenderDepthPass(m_Cull.visibleRenderers, DepthPassReplacement(), false, &context);
    EXPECT_TRUE(DrawnNames().empty());
}

TEST_F(RenderLoopTest, DepthNormalsPassDrawsEveryPassOfTheMatchingSubshader)
{
    Shader* replacement = MakeShader(DepthPassTesting::kReplacementShader);
    Vexel::Material* opaque = MakeMaterial(MakeShader(DepthPassTesting::kCasterShader));
    Vexel::Material* cutout = MakeMaterial(MakeShader(DepthPassTesting::kCutoutShader));
    Vexel::Material* untagged = MakeMaterial(MakeShader(kOpaqueShader));
    // Depths in four different classes.
    AddVisible("cutout", cutout, Vector3f(0.0f, 0.0f, 1.0f));
    AddVisible("opaque", opaque, Vector3f(0.0f, 0.0f, 5.0f));
    AddVisible("untagged", untagged, Vector3f(0.0f, 0.0f, 2.0f));
    // Shadows-only renderers are still drawn here.
    AddVisible("shadowsOnly", opaque, Vector3f(0.0f, 0.0f, 3.5f)).SetCastShadowsMode(3);
    GetCameraManager().SetCurrentCamera(m_Camera);
    GlobalShaderState context;
    // The tag of each material selects the replacement subshader. The untagged material matches
    // none and is dropped, while the cutout one is drawn once for each of its two passes.
    RenderDepthNormalsPass(m_Cull.visibleRenderers, replacement, "RenderType", &context);
    // Subshader 0 ("Opaque") before 1 ("Cutout", two passes); near first within a subshader.
    EXPECT_EQ((std::vector<std::string>{"shadowsOnly", "opaque", "cutout", "cutout"}), DrawnNames());

    // An empty tag: subshader 0 for every material, the untagged one too.
    DrawLog().clear();
    RenderDepthNormalsPass(m_Cull.visibleRenderers, replacement, "", &context);
    EXPECT_EQ((std::vector<std::string>{"cutout", "untagged", "shadowsOnly", "opaque"}), DrawnNames());
}

// ---- Command buffers ----------------------------------------------------------------------------

namespace CommandBufferTesting
{
const float kRed[4] = {1, 0, 0, 1};

// Releases the reference that Create returned when the scope ends, also when an ASSERT leaves the
// test early.
struct BufferHolder
{
    explicit BufferHolder(const char* name) : buffer(RenderingCommandBuffer::Create(name)) {}
    ~BufferHolder() { buffer->Release(); }
    RenderingCommandBuffer* buffer;
};

// The callbacks are plain function pointers and cannot carry data of their own, so their state
// lives here. Tests reset it before use.
int32_t s_CallbackCalls = 0;
CameraCommandBufferLists* s_ListsToClear = nullptr;
void CountingCallback(int32_t)
{
    ++s_CallbackCalls;
}
void ClearingCallback(int32_t)
{
    ++s_CallbackCalls;
    // The event number must match the one the test executes, or the list being run would not be
    // the one cleared.
    if (s_ListsToClear != nullptr)
        s_ListsToClear->ClearEvent(10);
}
} // namespace CommandBufferTesting

// A buffer runs again each frame, so a fault has to be reported once and not once per frame. A
// damaged stream stops the buffer, since the start of the next command is then unknown, while a
// bad argument usually skips just its own command.
TEST_F(RenderLoopTest, CommandBufferFaultsLogOnceAndStopOrSkip)
{
    using namespace CommandBufferTesting;
    CameraTests::EnsureStartUpRegistry();
    // Messages logged earlier in the process would otherwise be held back as repeats, and the
    // count of 1 below would fail.
    ClearLogOnceSet();
    GetCameraManager().SetCurrentCamera(m_Camera);
    Vexel::Material* onePass = MakeMaterial(MakeShader(kOpaqueShader));
    // The name is registered, so the message can spell it out, but no texture was ever obtained
    // under it.
    const int32_t unknownTemporary = FastPropertyName("_NeverObtained").index;
    struct Case
    {
        const char* name;
        std::function<void(CommandBufferRecorder&)> record;
        const char* message;
        // Whether the clear recorded after the fault still runs.
        bool continues;
    };
    // The number 15 appears as the previous command whenever the faulty command is the first in
    // its buffer. In unknown-second a SetGlobalFloat runs first, so that message names 10 instead.
    const Case cases[] = {
        {"unknown-first", [](CommandBufferRecorder& r) { r.Words({99}); },
         "Unknown RenderingCommandBuffer command: 99 (previous command: 15) in unknown-first", false},
        {"unknown-second",
         [](CommandBufferRecorder& r)
         {
             r.SetGlobalFloat(FastPropertyName("_X").index, 1.0f);
             r.Words({77});
         },
         "Unknown RenderingCommandBuffer command: 77 (previous command: 10) in unknown-second", false},
        {"truncated",
         [](CommandBufferRecorder& r) {
             // The command needs a name and four values, but the stream ends after one word.
             r.Words({kCmdSetGlobalVector, 5});
         },
         "command 11 runs past the end (previous command: 15) in truncated", false},
        {"huge-properties",
         [](CommandBufferRecorder& r)
         {
             // DrawProcedural with 2^30 entries: sized without overflow, past the end.
             r.Words({kCmdDrawProcedural});
             // These sixteen zeros take the place of the matrix, so that the counts that follow
             // are read from the right position.
             for (int32_t i = 0; i < 16; ++i)
                 r.Words({0});
             // At 16 bytes an entry, 2^30 entries need 2^34 bytes. In 32-bit arithmetic that would
             // come out as 0 and seem to fit.
             r.Words({0, 0, 3, 4, 1, 0x40000000u, 0x40000000u});
         },
         "command 2 runs past the end (previous command: 15) in huge-properties", false},
        {"values-outside",
         [](CommandBufferRecorder& r)
         {
             r.Words({kCmdDrawProcedural});
             for (int32_t i = 0; i < 16; ++i)
                 r.Words({0});
             // One entry of 4 values over 1 value.
             r.Words({0, 0, 3, 4, 1, 1, 1, 7, 0x0401u, 1, 0, 0});
         },
         "property values of command 2 lie outside its data (previous command: 15) in values-outside", false},
        {"count-9",
         [](CommandBufferRecorder& r)
         {
             CommandTarget targets[8];
             r.SetRenderTargets(9, targets, CommandTarget());
         },
         "invalid render target count 9 in SetRenderTarget", true},
        {"pass-7",
         [onePass](CommandBufferRecorder& r)
         { r.DrawProcedural(Matrix4x4f(), onePass->GetInstanceID(), 7, 0, 3, 1); },
         "invalid pass index 7 in DrawProcedural", true},
        {"unknown-temporary",
         [unknownTemporary](CommandBufferRecorder& r) {
             // The three values are a texture's instance ID, a built-in type and the name of a
             // temporary texture. Each of the target cases fills just one of them, with -1 for no
             // temporary name.
             r.SetRenderTarget({0, 0, unknownTemporary});
         },
         "CommandBuffer: temporary render texture _NeverObtained not found while executing unknown-temporary "
         "(SetRenderTarget)",
         true},
        {"type-12",
         [](CommandBufferRecorder& r) {
             r.SetRenderTarget({0, 12, -1});
         },
         "CommandBuffer: built-in render texture type 12 not found while executing type-12 (SetRenderTarget)",
         true},
        {"wrong-class",
         [onePass](CommandBufferRecorder& r) {
             // The ID belongs to an existing object, a material, so the lookup succeeds and it is
             // the type check that must refuse it.
             r.SetRenderTarget({onePass->GetInstanceID(), 0, -1});
         },
         "SetRenderTarget target is not a RenderTexture in wrong-class", true},
        // No pool here: the request records nothing, so the later release finds nothing either, and
        // the clear meant for the texture is skipped (it would land in the active target).
        {"pool-empty",
         [](CommandBufferRecorder& r)
         {
             r.GetTemporaryRT(FastPropertyName("_Temp").index, 8, 8, 0, 0);
             r.SetRenderTarget({0, 0, FastPropertyName("_Temp").index});
         },
         "CommandBuffer: temporary render texture _Temp not found while executing pool-empty "
         "(SetRenderTarget)",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BufferHolder holder(c.name);
        CommandBufferRecorder recorder(*holder.buffer);
        c.record(recorder);
        // A truncated command can only be the last one.
        if (std::string(c.name) != "truncated")
            recorder.Clear(1, kRed, 1.0f, 0);
        // Capturing starts after recording, so just messages from running the buffer are counted.
        LogCapture log;
        m_Device.ClearCalls();
        GlobalShaderState context;
        // Three runs separate the two expectations: the message appears once in total, while the
        // clear, where it continues, runs all three times.
        for (int32_t frame = 0; frame < 3; ++frame)
            holder.buffer->Execute(&context);
        size_t logged = 0;
        for (const CapturedConsoleLine& line : log.Lines())
            logged += line.text.find(c.message) != std::string::npos ? 1 : 0;
        EXPECT_EQ(1u, logged) << log.Text();
        EXPECT_EQ(c.continues ? 3 : 0, m_Device.CountCallsNamed("Clear"));
        EXPECT_EQ(0u, holder.buffer->GetTemporaryTextureCount());
    }
}

// The sizes are checked after each command because recorder and executor must agree on them byte
// for byte: one wrong size would make the executor read the next command from the wrong place.
TEST_F(RenderLoopTest, CommandStreamLayoutAndBoundaries)
{
    using namespace CommandBufferTesting;
    BufferHolder holder("layout");
    CommandBufferRecorder recorder(*holder.buffer);
    recorder.DrawMesh(Matrix4x4f(), 0, 0, 0, -1, nullptr);
    // Without properties a DrawMesh has no trailing data.
    EXPECT_EQ(88u, holder.buffer->GetStream().size());
    // Twelve bytes: the command, the name and the value, four bytes each.
    recorder.SetGlobalFloat(1, 2.0f);
    EXPECT_EQ(100u, holder.buffer->GetStream().size());
    // The callback starts at the next 8-byte boundary after the id: 100 + 4 -> 104.
    recorder.IssuePluginEvent(&CountingCallback, 3);
    EXPECT_EQ(120u, holder.buffer->GetStream().size());
    // Clear takes 32 bytes: the command, the flags, four colour values, the depth and the stencil.
    recorder.Clear(1, kRed, 1.0f, 0);
    EXPECT_EQ(152u, holder.buffer->GetStream().size());

    // A stream that ends exactly at a command boundary runs every command.
    LogCapture log;
    s_CallbackCalls = 0;
    m_Device.ClearCalls();
    GlobalShaderState context;
    holder.buffer->Execute(&context);
    // The callback and the clear stand at the end of the stream, so their running shows that the
    // larger DrawMesh was stepped over correctly, even though it has no mesh to draw.
    EXPECT_EQ(1, s_CallbackCalls);
    EXPECT_EQ(1, m_Device.CountCallsNamed("Clear"));
    EXPECT_EQ("", log.Text());

    // DrawMesh with a property block: entries and values follow the 88 bytes.
    BufferHolder withProperties("properties");
    CommandBufferRecorder second(*withProperties.buffer);
    ShaderPropertyBlock block;
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    block.AddVector(FastPropertyName("_Color"), color);
    // One vector adds a 16-byte entry and four floats, another 16 bytes, so the stream grows from
    // 88 to 120.
    second.DrawMesh(Matrix4x4f(), 0, 0, 0, -1, &block);
    EXPECT_EQ(88u + 16u + 16u, withProperties.buffer->GetStream().size());
}

TEST_F(RenderLoopTest, ACallbackMayClearTheListThatRuns)
{
    using namespace CommandBufferTesting;
    CameraCommandBufferLists& lists = m_Camera->GetCommandBuffers();
    RenderingCommandBuffer* first = RenderingCommandBuffer::Create("first");
    RenderingCommandBuffer* second = RenderingCommandBuffer::Create("second");
    CommandBufferRecorder(*first).IssuePluginEvent(&ClearingCallback, 1);
    CommandBufferRecorder(*second).IssuePluginEvent(&CountingCallback, 2);
    // Adding takes a reference, so the buffers survive the two releases that follow.
    lists.Add(10, first);
    lists.Add(10, second);
    // The lists hold the only references now.
    first->Release();
    second->Release();
    EXPECT_EQ(2u, m_Camera->GetCommandBufferCount(10));
    // Set just for this run and reset straight after it, so the callback cannot reach the lists of
    // a camera that is gone.
    s_ListsToClear = &lists;
    s_CallbackCalls = 0;
    // The first buffer's callback empties the list and drops both buffers; both still run.
    ExecuteCameraCommandBuffers(*m_Camera, 10);
    s_ListsToClear = nullptr;
    // Both callbacks ran although the first emptied the list, so the execution must hold its own
    // references and not walk the live list.
    EXPECT_EQ(2, s_CallbackCalls);
    EXPECT_EQ(0u, m_Camera->GetCommandBufferCount(10));
    // Events outside the lists run nothing and hold nothing.
    ExecuteCameraCommandBuffers(*m_Camera, 23);
    ExecuteCameraCommandBuffers(*m_Camera, -1);
    EXPECT_FALSE(lists.Add(23, nullptr));
}

#undef GLES_PROGRAMS
#undef EMPTY_PROGRAMS
