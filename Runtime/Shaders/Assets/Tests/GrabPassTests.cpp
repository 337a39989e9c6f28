// Grab passes applied through a material: the default grab refilled at every pass, named grabs
// filled once until the registry is released, sizes and formats from the active target and the camera.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Shaders/Assets/GrabPass.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/TexEnv.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GrabPassTesting
{
using ShaderDesc::FindGrabTexture;
using ShaderDesc::GetGrabTextureCount;
using ShaderDesc::GrabPassCamera;
using ShaderDesc::ReleaseGrabTextures;
using ShaderDesc::SetGlobalMaximumLOD;
using ShaderDesc::SetGrabPassCameraFunction;
using ShaderDesc::TextureProperty;
using Vexel::Material;

namespace
{
// Passes are numbered in the order written and grab passes count too: 0 is the unnamed grab, 1 the
// grab named "_Behind" and 2 the ordinary pass. The tests pass these numbers to SetPass, so moving
// a line here changes what they apply.
const char* kGrabShader = R"(Shader "T/Grab" {
SubShader {
  GrabPass { }
  GrabPass { "_Behind" }
  Pass {
    Program "vp" { SubProgram "gles " { "!!GLES
void main() {}" } }
    Program "fp" { SubProgram "gles " { "!!GLES
void main() {}" } }
  }
}
})";

// The query is a plain function pointer without user data, so what it answers with has to live in
// a global.
struct FakeCamera
{
    bool present = true;
    GrabPassCamera info;
};
FakeCamera gCamera;

// Absence is reported by the return value alone: out is left unwritten, so a caller has to test
// the result before reading any size.
bool FakeCameraQuery(GrabPassCamera* out)
{
    if (!gCamera.present)
        return false;
    *out = gCamera.info;
    return true;
}

class GrabPassTest : public ObjectTests::ObjectSystemFixture
{
protected:
    bool RegistersTestClasses() const override { return false; }

    void SetUp() override
    {
        ObjectSystemFixture::SetUp();
        // The capabilities are one shared structure edited in place below. TearDown writes this
        // copy back, or the values forced here would leak into later tests.
        m_SavedCaps = GetGraphicsCaps();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasRenderTextures = true;
        caps.maxRenderTextureSize = 2048;
        caps.npotRenderTextureSupport = 2;
        for (bool& supported : caps.renderTextureFormatSupported)
            supported = true;
        // The device is a member of the fixture, so TearDown has to take the pointer out again
        // before the fixture is destroyed.
        SetGfxDevice(&m_Device);
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Shader, &Shader::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Material, &Material::RegisterClass, nullptr, nullptr, &Material::CleanupClass);
        RegisterClassCallbacks(ClassID::Texture, &Texture::RegisterClass, &Texture::InitializeClass, nullptr,
                               &Texture::CleanupClass);
        RegisterClassCallbacks(ClassID::RenderTexture, &RenderTexture::RegisterClass,
                               &RenderTexture::InitializeClass, nullptr, &RenderTexture::CleanupClass);
        ScriptMapper::RegisterClassCallbacks();
        // Runs after all the registrations above, so that the initialise callbacks given for
        // Texture and RenderTexture are known by then.
        InitializeClasses();
        InitializeManagerContext();
        m_Mapper = static_cast<ScriptMapper*>(ProduceObject(ClassID::ScriptMapper, 0, kMemBaseObject,
                                                            kCreateObjectDefault));
        SetManagerInContext(kManagerScriptMapper, m_Mapper);
        // The LOD limit is global. The highest value keeps a limit left by another test from
        // excluding the subshader.
        SetGlobalMaximumLOD(INT32_MAX);
        TempBufferPool::Create();
        // The global outlives a test: the second test ends with HDR on and an infinite height, so
        // every test starts from a fresh camera.
        gCamera = FakeCamera();
        // The fractions lie on either side of one half: 63.6 must give 64 and 31.4 must give 31,
        // so neither truncating nor rounding up would pass. The rectangle is 60 by 30, which keeps
        // the copied area distinguishable from the texture size.
        gCamera.info.pixelWidth = 63.6f;
        gCamera.info.pixelHeight = 31.4f;
        gCamera.info.targetRect = RectInt{2, 3, 60, 30};
        SetGrabPassCameraFunction(&FakeCameraQuery);

        Shader* shader = Produce<Shader>();
        shader->SetScriptText(kGrabShader);
        // The name is read after the text is set, because the text is what declares it.
        m_Mapper->AddShader(shader, shader->GetName());
        m_Material = Produce<Material>();
        m_Material->SetShader(shader);
    }

    void TearDown() override
    {
        // Grab textures are borrowed from the temporary buffer pool, so they go back before the
        // pool is emptied and shut down.
        ReleaseGrabTextures();
        SetGrabPassCameraFunction(nullptr);
        GetTempBufferPool()->DestroyAllBuffers();
        TempBufferPool::Shutdown();
        SetManagerInContext(kManagerScriptMapper, nullptr);
        CleanupShaderRuntime();
        CleanupManagerContext();
        ObjectSystemFixture::TearDown();
        // Cleared after the base TearDown, so that a device is still installed while the base
        // fixture takes its objects down.
        SetGfxDevice(nullptr);
        GetGraphicsCaps() = m_SavedCaps;
    }

    // Gives 0 both when the global sheet lacks the property and when the property has no texture
    // environment.
    static int32_t BoundTextureID(const char* name)
    {
        const TextureProperty* property =
            GetGlobalShaderStatePtr()->properties->GetTextureProperty(FastPropertyName(name));
        return property != nullptr && property->texEnv != nullptr ? property->texEnv->GetTextureID() : 0;
    }
    // The grab texture under the name, when it is also the one the global sheet binds.
    static RenderTexture* Bound(const char* name)
    {
        // The default grab has no name of its own and is kept under -1; "_GrabTexture" is just the
        // name it is bound to. Named grabs are kept under their property name's index.
        const int32_t index = std::string(name) == "_GrabTexture" ? -1 : FastPropertyName(name).index;
        RenderTexture* texture = FindGrabTexture(index);
        // A texture that is registered but not bound gives null, so one non-null result proves
        // both halves.
        return texture != nullptr && texture->GetTextureID() == BoundTextureID(name) ? texture : nullptr;
    }
    int32_t Copies() const { return m_Device.CountCallsNamed("CopyScreenIntoTexture"); }
    std::string LastCopy() const
    {
        std::string last;
        // The rfind with position 0 is a prefix test. The whole log is walked and the latest match
        // kept; without a match the result stays empty, and a search in it then fails the
        // expectation.
        for (const std::string& call : m_Device.Calls())
            if (call.rfind("CopyScreenIntoTexture", 0) == 0)
                last = call;
        return last;
    }

    RecordingGfxDevice m_Device;
    GraphicsCaps m_SavedCaps;
    ScriptMapper* m_Mapper = nullptr;
    Material* m_Material = nullptr;
};
} // namespace

// The copy count runs on through the whole test: 1 and 2 from two default grabs, 3 from the named
// grab applied twice, 4 after the release and 5 after the texture is destroyed. A step inserted in
// between shifts all later numbers.
TEST_F(GrabPassTest, DefaultGrabIsRefilledAndNamedGrabFilledOncePerRelease)
{
    GlobalShaderState* global = GetGlobalShaderStatePtr();
    ASSERT_EQ(3, m_Material->GetPassCount());
    // A grab pass returns null even when it succeeds, so the copy count is what shows that it ran.
    EXPECT_EQ(nullptr, m_Material->SetPass(0, global, 0));
    EXPECT_EQ(1, Copies());
    // The camera's rectangle is copied from the active target.
    EXPECT_NE(std::string::npos, LastCopy().find(", 2, 3, 60, 30)")) << LastCopy();
    RenderTexture* first = Bound("_GrabTexture");
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("GrabPass Temp", first->GetName());
    // No active render texture: the camera's pixel size, rounded.
    EXPECT_EQ(64, first->GetWidth());
    EXPECT_EQ(31, first->GetHeight());
    EXPECT_EQ(m_Device.GetDefaultRenderTextureFormat(), first->GetColorFormat());
    EXPECT_EQ(2, first->GetDepthFormat());
    EXPECT_EQ(1, first->GetSettings().m_FilterMode);

    // The default grab gives its texture back and grabs again every time.
    m_Material->SetPass(0, global, 0);
    EXPECT_EQ(2, Copies());
    EXPECT_EQ(1, GetGrabTextureCount());
    // Two grabs but one buffer in use: the first went back to the pool. A grab that kept its old
    // texture would give 2 here.
    EXPECT_EQ(1u, GetTempBufferPool()->GetInUseCount());

    // A named grab is filled on its first pass only.
    m_Material->SetPass(1, global, 0);
    m_Material->SetPass(1, global, 0);
    EXPECT_EQ(3, Copies());
    RenderTexture* named = Bound("_Behind");
    ASSERT_NE(nullptr, named);
    // The default grab is still registered and bound, so filling a named grab does not displace
    // it.
    EXPECT_NE(Bound("_GrabTexture"), named);
    EXPECT_EQ(2, GetGrabTextureCount());

    // Released when the camera is done: everything goes back, and the named grab is filled again.
    ReleaseGrabTextures();
    EXPECT_EQ(0, GetGrabTextureCount());
    EXPECT_EQ(0u, GetTempBufferPool()->GetInUseCount());
    m_Material->SetPass(1, global, 0);
    EXPECT_EQ(4, Copies());

    // A named texture destroyed behind the registry is replaced and filled, never bound unfilled.
    DeleteObject(Bound("_Behind"));
    m_Material->SetPass(1, global, 0);
    EXPECT_EQ(5, Copies());
    ASSERT_NE(nullptr, Bound("_Behind"));
    // The entry of the destroyed texture is reused. A second entry beside the dead one would make
    // this 2.
    EXPECT_EQ(1, GetGrabTextureCount());
}

TEST_F(GrabPassTest, SizeAndFormatFollowTheActiveTargetAndTheCamera)
{
    GlobalShaderState* global = GetGlobalShaderStatePtr();
    // An active render texture gives its own size; an HDR camera the default HDR format.
    RenderTexture* target = GetTempBufferPool()->GetTempBuffer(48, 40, 0, 0, 0, 1, 1);
    // 48 by 40 differs from the camera's 64 by 31, so the sizes below show that the active target
    // was used.
    ASSERT_NE(nullptr, target);
    ASSERT_TRUE(RenderTexture::SetActive(target, 0, -1, 0));
    gCamera.info.hdr = true;
    m_Material->SetPass(0, global, 0);
    RenderTexture* grab = Bound("_GrabTexture");
    ASSERT_NE(nullptr, grab);
    EXPECT_EQ(48, grab->GetWidth());
    EXPECT_EQ(40, grab->GetHeight());
    EXPECT_EQ(m_Device.GetDefaultLinearRenderTextureFormat(), grab->GetColorFormat());
    // With no active target the size comes from the camera again, which the cases below depend on.
    RenderTexture::SetActive(nullptr, 0, -1, 0);

    // Without a current camera, or with an empty or non-finite camera rectangle, nothing is grabbed.
    struct Case
    {
        bool present;
        float width, height;
    };
    // The first case has valid sizes, so the missing camera alone must stop it. A width of 0.2
    // rounds to 0, which makes the rectangle empty although the value is positive.
    const Case cases[] = {{false, 64, 64}, {true, 0.2f, 64}, {true, NAN, 64}, {true, 64, INFINITY}};
    // Drops the grab made above, so that a count of 0 in the loop means that no texture was
    // registered by a refused grab.
    ReleaseGrabTextures();
    for (const Case& c : cases)
    {
        gCamera.present = c.present;
        gCamera.info.pixelWidth = c.width;
        gCamera.info.pixelHeight = c.height;
        const int32_t before = Copies();
        // Both kinds are tried, since a named grab that was registered without being filled would
        // be taken as done on its next pass.
        m_Material->SetPass(0, global, 0);
        m_Material->SetPass(1, global, 0);
        EXPECT_EQ(before, Copies()) << c.present << " " << c.width << " " << c.height;
        EXPECT_EQ(0, GetGrabTextureCount());
    }
}
} // namespace GrabPassTesting
