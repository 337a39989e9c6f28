// Rendering one camera on the recording device: messages and re-entry, clears, the camera's shader
// parameters, the one-frame renderers and the device state a render outside the frame puts back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/Tests/CameraTestEnvironment.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/Core/Allocator/MemoryPool.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
using CameraTests::CameraFixture;
using CameraTests::EnsureStartUpRegistry;
using RendererTests::Messages;
using RendererTests::RendererMessageListener;
using RendererTests::TestBoxRenderer;

// The colour space that ActiveColorSpace reports while the query is installed. The tests use two
// values: 0, where the clear colour goes through unchanged and the gamma keyword is on, and 1,
// where the colour is converted and the keyword is off. SetUp puts 0 back, so a test may leave 1
// behind.
int gColorSpace = 0;
int ActiveColorSpace()
{
    return gColorSpace;
}

// A renderer the list owns that counts its deletion.
int gDeleted = 0;
class CountedRenderer : public BaseRenderer
{
public:
    CountedRenderer() : BaseRenderer(0) {}
    ~CountedRenderer() override { ++gDeleted; }
    void Render(int32_t, uint32_t) override {}
    int32_t GetLayer() const override { return 0; }
    int32_t GetMaterialCount() const override { return 0; }
    int32_t GetMaterialID(int32_t) const override { return 0; }
    void UpdateTransformInfo() override {}
};

// The message whose handler destroys the listener's game object, camera and all; null for none.
const MessageIdentifier* gDestroyCameraOn = nullptr;
// Set just around RenderCameras. While it is null, a destruction records a call count of 0 instead
// of reading a device.
RecordingGfxDevice* gDeviceOfDestroy = nullptr;
size_t gCallsAtDestroy = 0;

// The message is a template argument because the handler's signature does not say which message
// arrived. Each registration therefore gets its own instantiation, and the test against
// gDestroyCameraOn compares addresses, not names.
template <const MessageIdentifier* Message>
void RecordOrDestroy(Object* receiver, int32_t id, MessageData& data)
{
    // Recorded first, because the receiver is gone after the destruction below; this is why
    // "doomed" still appears in the log for the very message that destroys it.
    RendererMessageListener::Record<Message>(receiver, id, data);
    if (gDestroyCameraOn != Message)
        return;
    // Disarmed before the destruction, so that one camera dies per arming. The next camera's
    // listener receives the same message and would otherwise destroy its own game object too.
    gDestroyCameraOn = nullptr;
    // The receiver is a component of this game object and dies with it, so nothing after this line
    // may use it.
    DestroyObjectChecked(static_cast<Component*>(receiver)->GetGameObject(), true);
    // Counted after the destruction, so device calls made by the destruction itself fall before
    // the mark and are not taken for calls of a later render.
    gCallsAtDestroy = gDeviceOfDestroy != nullptr ? gDeviceOfDestroy->Calls().size() : 0;
}

// Puts a recording device and a controllable colour space under the camera fixture, and handlers
// that can destroy the sending camera in the middle of its render.
class CameraRenderTest : public CameraFixture
{
protected:
    void RegisterHandlers() override
    {
        RegisterMessageHandler(RendererMessageListener::kClassID, kOnPreCull, &RecordOrDestroy<&kOnPreCull>,
                               0);
        RegisterMessageHandler(RendererMessageListener::kClassID, kOnPreRender,
                               &RecordOrDestroy<&kOnPreRender>, 0);
        RegisterMessageHandler(RendererMessageListener::kClassID, kOnPostRender,
                               &RecordOrDestroy<&kOnPostRender>, 0);
    }
    void SetUp() override
    {
        CameraFixture::SetUp();
        SetGfxDevice(&m_Device);
        // The recording device's back buffer is 64 x 64.
        SetHostScreenSize(64, 64);
        gColorSpace = 0;
        SetActiveColorSpaceQuery(&ActiveColorSpace);
    }
    void TearDown() override
    {
        // The query and the device are global, while m_Device is a member that dies with the test.
        // Both are unhooked here so that no pointer to it outlives the fixture.
        SetActiveColorSpaceQuery(nullptr);
        SetGfxDevice(nullptr);
        CameraFixture::TearDown();
    }

    // One culled and rendered frame of the camera, as the camera manager runs it.
    static void CullAndRender(Camera& camera, int32_t flags = kRenderFlagSetTargetAndViewport)
    {
        // The results are a local that Cull fills and Render reads. The wait has to come last,
        // while they are still in scope, so that no cull job is left working on a destroyed
        // object.
        CameraCullResults results;
        camera.Cull(results);
        camera.Render(results, nullptr, flags);
        WaitForCullResultsJobs(results);
    }

    // An unknown name fails the test but does not stop it: the caller then goes on with the zero
    // vector v was initialised to.
    static Vector4f Builtin(const char* name)
    {
        float v[4] = {};
        EXPECT_TRUE(GetBuiltinVector(name, v)) << name;
        return Vector4f(v[0], v[1], v[2], v[3]);
    }

    RecordingGfxDevice m_Device;
};

Camera* gReentered = nullptr;
// Calls Render on the camera that is already rendering. The results are empty and marked as culled
// by hand, so the nested call is handed a set that claims to be ready and the re-entry is what
// gets refused.
void RenderAgainFromPreRender(Camera& camera)
{
    if (&camera != gReentered)
        return;
    CameraCullResults results;
    results.culled = true;
    camera.Render(results, nullptr, kRenderFlagSetTargetAndViewport);
}

GameObject* gDestroyOnPreRender = nullptr;
// The target is cleared before it is destroyed, so a further pre-render callback finds null and
// does nothing. The test also reads the null as proof that the callback ran.
void DestroyFromPreRender(Camera&)
{
    if (GameObject* target = gDestroyOnPreRender)
    {
        gDestroyOnPreRender = nullptr;
        DestroyObjectChecked(target, true);
    }
}

// A visible renderer destroyed by the pre-render scripts (the scene is not locked then) leaves the
// cull results before the render loop reads them; the others are drawn.
TEST_F(CameraRenderTest, ARendererDestroyedBeforeTheRenderIsDropped)
{
    Camera* camera = MakeCamera("cam");
    Place(camera, Vector3f(0, 0, -10));
    TestBoxRenderer* victim = MakeRenderer("victim");
    TestBoxRenderer* survivor = MakeRenderer("survivor");
    CameraCullResults results;
    camera->Cull(results);
    // Both boxes must be visible first; otherwise a victim that was never culled in would look the
    // same as one that was dropped.
    ASSERT_EQ(results.visibleRenderers.size(), 2u);
    gDestroyOnPreRender = victim->GetGameObject();
    EngineCallbackRegistry::Get().m_CameraPreRender.Register(&DestroyFromPreRender);
    camera->Render(results, nullptr, kRenderFlagSetTargetAndViewport);
    // The registry is global, so a callback left registered would run in the renders of later
    // tests.
    EngineCallbackRegistry::Get().m_CameraPreRender.Unregister(&DestroyFromPreRender);
    WaitForCullResultsJobs(results);
    EXPECT_EQ(gDestroyOnPreRender, nullptr);
    ASSERT_EQ(results.visibleRenderers.size(), 1u);
    EXPECT_EQ(results.visibleRenderers[0].renderer, static_cast<BaseRenderer*>(survivor));
    EXPECT_EQ(results.visibleRenderers[0].instanceID, survivor->GetInstanceID());
}

// A script that destroys its own camera from "OnPreCull", "OnPreRender" or "OnPostRender": the render stops
// there, the camera's memory is not touched again, and the next camera renders as usual.
TEST_F(CameraRenderTest, ACameraDestroyedByItsOwnRenderMessageStopsItsRender)
{
    const MessageIdentifier* messages[] = {&kOnPreCull, &kOnPreRender, &kOnPostRender};
    for (const MessageIdentifier* message : messages)
    {
        SCOPED_TRACE(message->m_Name);
        Camera* camera = MakeCamera("doomed");
        // Kept because the pointer dangles once the camera is destroyed. Looking the ID up
        // afterwards shows that the object is gone without touching its memory.
        const int32_t cameraID = camera->GetInstanceID();
        camera->SetClearFlags(Camera::kClearSolidColor);
        Camera* other = MakeCamera("other", 1.0f);
        other->SetClearFlags(Camera::kClearSolidColor);
        Messages().clear();
        m_Device.ClearCalls();
        gDeviceOfDestroy = &m_Device;
        gDestroyCameraOn = message;
        LogCapture log;
        GetCameraManager().RenderCameras();
        gDeviceOfDestroy = nullptr;
        // Null again means that the armed message did arrive; without this check a message that
        // was never sent could pass as a survived destruction.
        EXPECT_EQ(gDestroyCameraOn, nullptr);
        EXPECT_EQ(Object::IDToPointer(cameraID), nullptr);
        if (message == &kOnPreCull)
        {
            EXPECT_EQ(Messages(), (std::vector<std::string>{"OnPreCull doomed", "OnPreCull other",
                                                            "OnPreRender other", "OnPostRender other"}));
        }
        else if (message == &kOnPreRender)
        {
            // Nothing of its render ran after the message: no target, no clear, no post-render.
            EXPECT_EQ(Messages(),
                      (std::vector<std::string>{"OnPreCull doomed", "OnPreRender doomed", "OnPreCull other",
                                                "OnPreRender other", "OnPostRender other"}));
        }
        else
        {
            EXPECT_EQ(Messages(), (std::vector<std::string>{"OnPreCull doomed", "OnPreRender doomed",
                                                            "OnPostRender doomed", "OnPreCull other",
                                                            "OnPreRender other", "OnPostRender other"}));
        }
        // The device calls after the destruction are the other camera's alone: one clear.
        ASSERT_LE(gCallsAtDestroy, m_Device.Calls().size());
        // The check above keeps the start iterator inside the list. With OnPostRender the doomed
        // camera has already made its own clear, but that lies before the mark, so one clear is
        // expected for all three messages.
        const std::vector<std::string> after(m_Device.Calls().begin() + (std::ptrdiff_t)gCallsAtDestroy,
                                             m_Device.Calls().end());
        int32_t clears = 0;
        for (const std::string& call : after)
            clears += call.rfind("Clear(", 0) == 0 ? 1 : 0;
        EXPECT_EQ(clears, 1) << ::testing::PrintToString(after);
        EXPECT_FALSE(other->IsRendering());
        EXPECT_EQ(GetCameraManager().GetCurrentCamera(), other);
        // This is the start of the re-entry warning. Its absence shows that the destroyed camera's
        // interrupted render did not make the next one look like a nested render.
        EXPECT_FALSE(log.Contains("Attempting to render")) << log.Text();
        // Removed so that the next pass renders just its own pair; a leftover camera would add
        // messages and a second clear.
        DestroyObjectChecked(other->GetGameObject(), true);
    }
}

TEST_F(CameraRenderTest, MessagesBracketTheRenderAndReentryIsRefusedWithAWarning)
{
    Camera* camera = MakeCamera("cam");
    Messages().clear();
    gReentered = camera;
    EngineCallbackRegistry::Get().m_CameraPreRender.Register(&RenderAgainFromPreRender);
    LogCapture log;
    CullAndRender(*camera);
    EngineCallbackRegistry::Get().m_CameraPreRender.Unregister(&RenderAgainFromPreRender);
    gReentered = nullptr;

    EXPECT_TRUE(log.Contains("Attempting to render from a camera that is currently rendering. Create a copy of "
                             "the camera (Camera.CopyFrom) if you wish to do this."))
        << log.Text();
    // The outer render went on: one of each message, then the flags are down again.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"OnPreCull cam", "OnPreRender cam", "OnPostRender cam"}));
    EXPECT_FALSE(camera->IsRendering());
    EXPECT_EQ(GetCameraManager().GetCurrentCamera(), camera);

    // Bit 5: no script messages.
    Messages().clear();
    // The flag goes to Render alone. Cull takes no flags, so OnPreCull is still sent while
    // OnPreRender and OnPostRender are not.
    CullAndRender(*camera, kRenderFlagSetTargetAndViewport | kRenderFlagNoScriptMessages);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"OnPreCull cam"}));
}

TEST_F(CameraRenderTest, ClearFlagsPickTheBuffersAndALinearSpaceConvertsTheColour)
{
    struct Case
    {
        uint32_t clearFlags;
        bool colorOnly;
        const char* expected; // null: no clear
    };
    // The first number of Clear is a buffer mask: bit 1 is the colour, 6 the remaining buffers.
    // Flags 2 clear 7, and with colorOnly just 7 & 1 = 1. Flags 3 leave the colour alone and clear
    // 6; with colorOnly that becomes 6 & 1 = 0, so no clear is issued at all. Flags 9 behave like
    // 1.
    const Case cases[] = {
        {1, false, "Clear(7, 0.5, 0.5, 0.5, 1, 1, 0)"}, {2, false, "Clear(7, 0.5, 0.5, 0.5, 1, 1, 0)"},
        {3, false, "Clear(6, 0.5, 0.5, 0.5, 1, 1, 0)"}, {4, false, nullptr},
        {9, false, "Clear(7, 0.5, 0.5, 0.5, 1, 1, 0)"}, {2, true, "Clear(1, 0.5, 0.5, 0.5, 1, 1, 0)"},
        {3, true, nullptr},
    };
    Camera* camera = MakeCamera("cam", 0.0f, false);
    camera->SetBackgroundColor(ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f));
    camera->PrepareForRenderingDefault(nullptr, kRenderFlagSetTargetAndViewport);
    for (const Case& c : cases)
    {
        camera->SetClearFlags(c.clearFlags);
        m_Device.ClearCalls();
        camera->ClearTarget(c.colorOnly);
        EXPECT_EQ(m_Device.CountCallsNamed("Clear"), c.expected != nullptr ? 1 : 0) << c.clearFlags;
        if (c.expected != nullptr)
        {
            EXPECT_EQ(m_Device.CountCalls(c.expected), 1) << c.clearFlags << " " << c.colorOnly;
        }
    }
    // The whole 64 x 64 target, scissor off afterwards.
    camera->SetClearFlags(2);
    m_Device.ClearCalls();
    camera->ClearTarget(false);
    EXPECT_EQ(m_Device.CountCalls("SetViewport({0 0 64 64})"), 1);
    EXPECT_FALSE(m_Device.IsScissorEnabled());

    gColorSpace = 1;
    m_Device.ClearCalls();
    camera->ClearTarget(false);
    // The sRGB curve takes 0.5 to ((0.5 + 0.055) / 1.055)^2.4, about 0.214. Only the leading
    // digits are matched, since the rest depends on rounding. The tail ", 1, 1, 0)" holds alpha,
    // depth and stencil, so alpha must stay 1 and not be converted.
    bool found = false;
    for (const std::string& call : m_Device.Calls())
        if (call.rfind("Clear(7, 0.214", 0) == 0)
            found = call.find(", 1, 1, 0)") != std::string::npos;
    EXPECT_TRUE(found) << "no linear clear of about 0.214";
}

TEST_F(CameraRenderTest, CameraShaderParametersFollowTheProjection)
{
    Camera* camera = MakeCamera("cam", 0.0f, false);
    camera->SetNear(0.3f);
    camera->SetFar(1000.0f);
    CameraMatrixSet matrices;
    camera->CaptureMatrices(matrices);
    camera->PrepareForRendering(nullptr, matrices, 0);
    // With near 0.3 and far 1000, far / near is 3333.33. The vector is x = 1 - far / near =
    // -3332.33, y = far / near = 3333.33, z = x / far = -3.33233 and w = y / far = 3.33333.
    const Vector4f z = Builtin("_ZBufferParams");
    EXPECT_NEAR(z.x, -3332.33f, 0.01f);
    EXPECT_NEAR(z.y, 3333.33f, 0.01f);
    EXPECT_NEAR(z.z, -3.33233f, 1e-4f);
    EXPECT_NEAR(z.w, 3.33333f, 1e-4f);
    const Vector4f projection = Builtin("_ProjectionParams");
    EXPECT_FLOAT_EQ(projection.y, 0.3f);
    EXPECT_FLOAT_EQ(projection.z, 1000.0f);
    // One over the far plane: 1 / 1000.
    EXPECT_FLOAT_EQ(projection.w, 0.001f);
    const Vector4f screen = Builtin("_ScreenParams");
    EXPECT_FLOAT_EQ(screen.x, 64.0f);
    EXPECT_FLOAT_EQ(screen.y, 64.0f);
    // One plus the texel width, here 1 + 1 / 64 = 1.015625, as the target is 64 pixels wide.
    EXPECT_FLOAT_EQ(screen.z, 1.0f + 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(Builtin("vexel_OrthoParams").w, 0.0f);

    camera->SetOrthographic(true);
    camera->SetOrthographicSize(4.0f);
    // The matrix set is a snapshot, so it has to be captured again after the switch to
    // orthographic; the old one would still hold the perspective projection. The last check tells
    // them apart by element (3, 3), which is 1 for an orthographic matrix and 0 for a perspective
    // one.
    camera->CaptureMatrices(matrices);
    camera->PrepareForRendering(nullptr, matrices, 0);
    const Vector4f ortho = Builtin("vexel_OrthoParams");
    // The size is half the view's height, so half the width is 4 times the aspect.
    EXPECT_FLOAT_EQ(ortho.x, 4.0f * camera->GetAspect());
    EXPECT_FLOAT_EQ(ortho.y, 4.0f);
    EXPECT_FLOAT_EQ(ortho.w, 1.0f);
    // The device got the camera's matrices.
    EXPECT_EQ(m_Device.GetProjectionMatrix().Get(3, 3), 1.0f);
}

TEST_F(CameraRenderTest, GammaKeywordFollowsTheColourSpace)
{
    GlobalShaderState state;
    Camera* camera = MakeCamera("cam", 0.0f, false);
    // A negative index would mean that the keyword is not registered, and the IsEnabled checks
    // below would say nothing.
    ASSERT_GE(Camera::GetGammaKeyword(), 0);
    camera->PrepareForRenderingDefault(&state, 0);
    EXPECT_TRUE(state.keywords.IsEnabled(Camera::GetGammaKeyword()));
    EXPECT_FALSE(state.keywords.IsEnabled(Camera::GetHDRKeyword()));
    gColorSpace = 1;
    // The same state is used again with the keyword still on from the first call, so the camera
    // has to switch it off actively; not enabling it would not be enough.
    camera->PrepareForRenderingDefault(&state, 0);
    EXPECT_FALSE(state.keywords.IsEnabled(Camera::GetGammaKeyword()));
}

TEST_F(CameraRenderTest, CameraRequestsLiveUntilTheEndOfItsRenderUnlessKept)
{
    Camera* camera = MakeCamera("cam", 0.0f, false);
    gDeleted = 0;
    // The list takes ownership of the renderer: it is never deleted here, and gDeleted shows when
    // the list does it.
    camera->GetIntermediateRenderers().Add(new CountedRenderer(), AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    CullAndRender(*camera, kRenderFlagSetTargetAndViewport | kRenderFlagKeepIntermediateRenderers);
    EXPECT_EQ(camera->GetIntermediateRenderers().GetCount(), 1);
    EXPECT_EQ(gDeleted, 0);
    CullAndRender(*camera);
    EXPECT_EQ(camera->GetIntermediateRenderers().GetCount(), 0);
    EXPECT_EQ(gDeleted, 1);
}

TEST(IntermediateRenderersTest, PartialClearDeletesTheTailAndKeepsTheHead)
{
    IntermediateRenderers list;
    // Clearing an empty list must be harmless.
    list.Clear(0);
    EXPECT_EQ(list.GetCount(), 0);
    gDeleted = 0;
    for (int i = 0; i < 4; ++i)
        list.Add(new CountedRenderer(), AABB(Vector3f((float)i, 0, 0), Vector3f(1, 1, 1)));
    // The argument is how many entries to keep. The four renderers have centres x = 0, 1, 2 and 3;
    // keeping two deletes those at 2 and 3, so box 1 is still the one centred at x = 1.
    list.Clear(2);
    EXPECT_EQ(gDeleted, 2);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetBoundingBoxes()[1].worldBounds.GetCenter().x, 1.0f);
    // Past the length: nothing goes.
    list.Clear(7);
    EXPECT_EQ(list.GetCount(), 2);
    list.Clear(0);
    EXPECT_EQ(gDeleted, 4);
    // The scene nodes are held beside the bounding boxes and have to shrink with them.
    EXPECT_EQ(list.GetSceneNodes().size(), 0u);
}

TEST(IntermediateRenderersTest, PoolsExistAfterStartUp)
{
    // The start-up registry runs once per process; its shutdown, after the last test, joins what it started.
    CameraTests::EnsureStartUpRegistry();
    for (int kind = 0; kind < kIntermediateRendererKindCount; ++kind)
    {
        MemoryPool* pool = GetIntermediateRendererPool((IntermediateRendererKind)kind);
        // An assertion, not an expectation, because the lines below dereference the pool.
        ASSERT_NE(pool, nullptr) << GetIntermediateRendererPoolName((IntermediateRendererKind)kind);
        EXPECT_EQ(pool->GetBubbleSize(), 65536);
        EXPECT_EQ(pool->GetMemoryLabel(), kMemPoolAlloc);
    }
    EXPECT_STREQ(GetIntermediateRendererPoolName(kSpriteIntermediateRenderer), "SpriteIntermediateRenderer");
}

TEST_F(CameraRenderTest, RenderOutsideTheLoopPutsTheDeviceStateBack)
{
    Camera* camera = MakeCamera("cam", 0.0f, false);
    // The right half of the 64 x 64 screen: x = 0.5 * 64 = 32, width 32, height 64.
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 1.0f));
    // This viewport and the scaled view matrix below differ from what the camera sets, so finding
    // them afterwards proves a restore and not a coincidence. The calls are cleared after both are
    // set, which keeps this setup out of the counts.
    const RectInt viewport = {3, 4, 10, 12};
    m_Device.SetViewport(viewport);
    Matrix4x4f view;
    view.SetScale(Vector3f(2.0f, 2.0f, 2.0f));
    m_Device.SetViewMatrix(view);
    m_Device.ClearCalls();
    camera->RenderOutsideLoop(kRenderFlagSetTargetAndViewport, 0, "");
    // It rendered into its own half of the screen, and began and ended its own frame.
    EXPECT_GE(m_Device.CountCalls("SetViewport({32 0 32 64})"), 1) << ::testing::PrintToString(m_Device.Calls());
    EXPECT_EQ(m_Device.CountCalls("BeginFrame"), 1);
    EXPECT_EQ(m_Device.CountCalls("EndFrame"), 1);
    const RectInt after = m_Device.GetViewport();
    EXPECT_EQ(after.x, 3);
    EXPECT_EQ(after.width, 10);
    EXPECT_EQ(m_Device.GetViewMatrix().Get(0, 0), 2.0f);
}
} // namespace

namespace
{

std::vector<std::string> gDrawn;
// Logs its name when drawn and can remove another object from the manager while the callbacks are
// being run. The pointer to that object is not owned.
class NamedRenderObject : public CustomRenderObject
{
public:
    NamedRenderObject(const char* name, NamedRenderObject* removes = nullptr) : m_Name(name), m_Removes(removes) {}
    void RenderObject(Camera&) override
    {
        gDrawn.push_back(m_Name);
        if (m_Removes != nullptr)
            GetCameraManager().RemoveCustomRenderObject(m_Removes);
    }

private:
    std::string m_Name;
    NamedRenderObject* m_Removes;
};

TEST_F(CameraFixture, CustomRenderObjectsRunInQueueOrderAndARemovedOneIsSkipped)
{
    Camera* camera = MakeCamera("cam", 0.0f, false);
    NamedRenderObject late("late"), gone("gone"), first("first", &gone), second("second");
    CameraManager& manager = GetCameraManager();
    // Added out of queue order on purpose: "late" goes in first but has the highest queue. The
    // three objects at 2000 keep the order in which they were added.
    manager.AddCustomRenderObject(3000, &late);
    manager.AddCustomRenderObject(2000, &first);
    manager.AddCustomRenderObject(2000, &gone);
    manager.AddCustomRenderObject(2000, &second);
    // A null object is not entered in the table; the final count of one entry depends on it.
    manager.AddCustomRenderObject(1000, nullptr);
    ASSERT_NE(GetCameraRenderHooks().renderQueueCallbacks, nullptr);
    gDrawn.clear();
    GetCameraRenderHooks().renderQueueCallbacks(*camera, nullptr, 0, 2500);
    // "first" removed "gone" from the live table before its turn.
    EXPECT_EQ(gDrawn, (std::vector<std::string>{"first", "second"}));
    gDrawn.clear();
    // The two calls split the queues at 2500, so 2000 falls in the first range and 3000 in the
    // second. The halo manager also sits at 3000, but it does not write to gDrawn.
    GetCameraRenderHooks().renderQueueCallbacks(*camera, nullptr, 2501, 5000);
    EXPECT_EQ(gDrawn, (std::vector<std::string>{"late"}));
    // The manager holds plain pointers to these locals, so they must leave it before the test
    // returns. "gone" is not in the list because "first" has already removed it.
    for (NamedRenderObject* object : {&late, &first, &second})
        manager.RemoveCustomRenderObject(object);
    // The halo manager, registered at start-up, stays.
    ASSERT_EQ(manager.GetCustomRenderObjects().size(), 1u);
    EXPECT_EQ(manager.GetCustomRenderObjects()[0].object, GetHaloManagerPtr());
    EXPECT_EQ(manager.GetCustomRenderObjects()[0].queue, 3000);
}
} // namespace
