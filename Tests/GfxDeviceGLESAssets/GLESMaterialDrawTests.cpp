// The whole draw path on the GLES device: a shader parsed from its text, a material with a colour
// and a texture bound through Material::SetPass, and a mesh drawn through the mesh draw path into a
// device render surface, read back.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Shaders/Assets/GraphicsSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/PictureScene.h"

using Vexel::Material;

namespace
{
// One GLES program text per level in the vertex block: the material colour tints the texture and
// the vertex colour; the fragment block holds only the marker.
const char kTintShader[] = R"(Shader "Tests/Tinted Texture" {
Properties {
  _Color ("Tint", Color) = (1, 1, 1, 1)
  _MainTex ("Texture", 2D) = "white" {}
}
SubShader {
  Tags { "Queue"="Transparent" }
  Pass {
    Cull Off
    ZWrite Off
    ZTest Always
    Blend SrcAlpha OneMinusSrcAlpha
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "color" Color
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      Vector 4 [_MainTex_ST]
      Vector 5 [_Color]
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesColor;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 _MainTex_ST;
varying lowp vec4 xlv_COLOR;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
varying lowp vec4 xlv_COLOR;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_FragColor = texture2D(_MainTex, xlv_TEXCOORD0) * xlv_COLOR * _Color;
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "color" Color
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      Vector 4 [_MainTex_ST]
      Vector 5 [_Color]
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec4 _glesColor;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 _MainTex_ST;
out lowp vec4 xlv_COLOR;
out highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in lowp vec4 xlv_COLOR;
in highp vec2 xlv_TEXCOORD0;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = texture(_MainTex, xlv_TEXCOORD0) * xlv_COLOR * _Color;
}
#endif
"
     }
    }
    Program "fp" {
     SubProgram "gles " {
      "!!GLES"
     }
     SubProgram "gles3 " {
      "!!GLES3"
     }
    }
  }
}
}
)";

// No texture and no material value: only the built-in transform reaches the program.
const std::string kVertexColourShader = std::string(R"(Shader "Tests/Vertex Colour" {
SubShader {
  Pass {
    Cull Off ZWrite Off
    Program "vp" {
)") + PictureScene::kVertexColourGLES + PictureScene::kVertexColourGLES3 +
                                        R"(    }
    Program "fp" {
     SubProgram "gles " { "!!GLES" }
     SubProgram "gles3 " { "!!GLES3" }
    }
  }
}
}
)";

// Adds to the device fixture a working object system, a manager context with one ScriptMapper and
// the state the shader runtime needs. The tests share one path: parse a shader, register it with
// m_Mapper, fill a material, clear m_Target, set the three matrices, call SetPass, draw with the
// channels it returns and read the pixels back. SetUp swaps process-wide state, so TearDown has to
// put back what it replaced.
class GLESMaterialDrawTest : public GLESDeviceTest
{
protected:
    void SetUp() override
    {
        GLESDeviceTest::SetUp();
        // Returning here leaves m_Objects false, so TearDown will not restore a device and
        // capabilities that were never saved.
        if (IsSkipped() || HasFatalFailure())
            return;
        // At levels 3 and 4 the test device is not the process's; the shader runtime asks for the
        // current one.
        m_PreviousDevice = GetGfxDevicePtr();
        SetGfxDevice(device);
        // Saved by value, since TearDown writes the whole structure back over the global one.
        m_SavedCaps = GetGraphicsCaps();
        // The table may already exist when a test starts, so it is made only when missing.
        if (!IsPropertyNameTableCreated())
            InitPropertyNameTable();
        // Render surfaces and textures get their GL names through the map, which only the start-up
        // device path makes.
        CreateTextureIdMap();
        // TearDown ends with an initialised object system, so the next SetUp has to clean that one
        // up before it starts a fresh one.
        CleanupObjectSystem();
        InitializeObjectSystem();
        // Registration has to be finished before InitializeClasses runs. A test that produces an
        // object of a further class needs that class in this list, with Texture ahead of Texture2D
        // as the pattern to follow.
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
        RegisterClassCallbacks(ClassID::Texture2D, &Texture2D::RegisterClass, nullptr, nullptr, nullptr);
        ScriptMapper::RegisterClassCallbacks();
        RegisterClassCallbacks(ClassID::Component, &Component::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Mesh, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
        Renderer::RegisterClassCallbacksEntry();
        RegisterMeshComponentClasses();
        // The init callbacks run after the classes are set up, and the first object, the mapper,
        // is produced only after both.
        InitializeClasses();
        CallClassInitCallbacks();
        InitializeManagerContext();
        m_Mapper = static_cast<ScriptMapper*>(
            ProduceObject(ClassID::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
        // Shader registration goes through m_Mapper, and the context gets the same pointer, so it
        // must be cleared there before the mapper is destroyed.
        SetManagerInContext(kManagerScriptMapper, m_Mapper);
        // With the largest int as the limit, a lower limit set earlier in the process cannot rule
        // out a subshader.
        ShaderDesc::SetGlobalMaximumLOD(INT32_MAX);
        // Set last, so that it stands for every step above having been reached.
        m_Objects = true;
    }

    void TearDown() override
    {
        // This mesh comes from VexelNew and not from ProduceObject, so it is freed by hand, with
        // the label it was allocated with. CleanupBeforeDestroy has to come before the delete.
        if (m_Mesh != nullptr)
        {
            m_Mesh->CleanupBeforeDestroy();
            VexelDelete(m_Mesh, kMemBaseObject);
        }
        // TearDown runs even when SetUp was skipped or failed, so there may be no device.
        if (device != nullptr)
        {
            // Null in all three places leaves none of the test's shaders set on the device when
            // the objects are deleted below.
            device->SetShadersThreadable(nullptr, nullptr, nullptr);
            // The target may still be bound, so the back buffer takes its place before the surface
            // is destroyed. m_Target is null when the test stopped before MakeClearedTarget.
            BindBackBuffer();
            if (m_Target != nullptr)
                device->DestroyRenderSurface(m_Target);
            // The tint pass leaves its SrcAlpha OneMinusSrcAlpha blending on the device; a default
            // state replaces it.
            device->SetBlendState(device->CreateBlendState(GfxBlendState()));
        }
        if (m_Objects)
        {
            // Emptied before DeleteAllLiveObjects destroys the mapper, so the context is not left
            // with a dangling pointer.
            SetManagerInContext(kManagerScriptMapper, nullptr);
            CleanupShaderRuntime();
            CleanupManagerContext();
            // The tests do not delete the shaders, materials and textures they produce; those go
            // here, while their classes are still registered.
            DeleteAllLiveObjects();
            CleanupClasses();
            CleanupObjectSystem();
            InitializeObjectSystem();
            GetGraphicsCaps() = m_SavedCaps;
            // The test's device stays current until the objects are gone, because deleting
            // textures and shaders can still call into it.
            SetGfxDevice(m_PreviousDevice);
        }
    }

    // The cast is unchecked, so classID has to be the ID of T. The object belongs to the object
    // system: callers keep a plain pointer and TearDown frees it.
    template <class T> T* Produce(int32_t classID, MemoryLabel label)
    {
        return static_cast<T*>(ProduceObject(classID, 0, label, kCreateObjectDefault));
    }

    // A cleared 64 x 64 RGBA8 surface, not sRGB, opaque black.
    void MakeClearedTarget()
    {
        m_Target = device->CreateRenderColorSurface(device->CreateTextureID(), 64, 64, 1, 1, 2, 0, 0);
        // A failed ASSERT returns from this helper only, which is why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(m_Target, nullptr);
        RenderTargetSetup setup;
        setup.color[0] = m_Target;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
        // The viewport covers the whole surface, so clip coordinates from -1 to 1 spread over 64
        // pixels and y = 0 falls at the lower edge of row 32.
        device->SetViewport(RectInt{0, 0, 64, 64});
        // The alpha of 1 matters to the blend test, where it is the destination alpha behind the
        // expected 191.
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        device->Clear(kGfxClearColor, black, 1.0f, 0);
    }

    // A quad from (x0, y0) to (x1, y1), white vertices, UVs over the whole texture.
    void MakeQuad(float x0, float y0, float x1, float y1)
    {
        // m_Mesh owns the mesh until TearDown, so a test calls this at most once; a second call
        // would overwrite the only pointer to the first mesh.
        m_Mesh = VexelNew<Mesh>(kMemBaseObject, kMemBaseObject);
        const Vector3f vertices[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
        m_Mesh->ScriptSetVertices(vertices, 4);
        // Two floats a vertex in vertex order, so the count passed is 4, the number of vertices,
        // and not 8.
        const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        m_Mesh->ScriptSetUv(uvs, 4);
        const float colours[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        m_Mesh->ScriptSetColors(colours, 4);
        // Two triangles share the diagonal from vertex 0 to vertex 2. The statistics check expects
        // exactly these two primitives.
        const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
        m_Mesh->ScriptSetTriangles(triangles, 6);
    }

    // A 2 x 2 texture of one colour, point filtered.
    Texture2D* MakeTexture(const uint8_t rgba[4])
    {
        Texture2D* texture = Produce<Texture2D>(ClassID::Texture2D, kMemTexture);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void and this one
        // returns the texture.
        EXPECT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, 0, 1, -1, 0));
        ImageView view;
        // Rows are reached through GetRowPtr, so no row pitch is assumed; within a row a texel is
        // 4 bytes, hence x * 4.
        if (texture->GetWritableImage(view, 0, 0))
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 2; ++x)
                    std::memcpy(view.GetRowPtr(y) + x * 4, rgba, 4);
        texture->SetFilterMode(0);
        // Apply follows the pixel writes, as it passes the CPU image on to the device texture.
        texture->Apply(false, false);
        return texture;
    }

    // Reads the target that is bound at the time of the call, so it has to follow the draw with no
    // change of target between. The caller supplies a 64 x 64 image. Row 0 is the bottom edge,
    // clip y = -1.
    void ReadBack(ImageBuffer& image)
    {
        ASSERT_TRUE(device->GetFramebufferState().ReadPixelsToImage(image, 0, 0, 64, 64, 0, 0));
    }

    GfxDevice* m_PreviousDevice = nullptr;
    GraphicsCaps m_SavedCaps;
    // Owned by the object system, not by the fixture.
    ScriptMapper* m_Mapper = nullptr;
    // Owned by the fixture; stays null in a test whose mesh is produced as an object.
    Mesh* m_Mesh = nullptr;
    RenderSurfaceBase* m_Target = nullptr;
    bool m_Objects = false;
};

// Draws one quad twice with one material. The first draw checks tint, blending and the draw
// counters; the second changes texture and colour, and shows that the changed values arrive with
// the next SetPass.
TEST_F(GLESMaterialDrawTest, MaterialPassAndMeshDrawReachThePixels)
{
    Shader* shader = Produce<Shader>(ClassID::Shader, kMemShader);
    ASSERT_TRUE(shader->SetScriptText(kTintShader));
    // The name is read from the parsed text, so registering has to follow SetScriptText.
    m_Mapper->AddShader(shader, shader->GetName());
    ASSERT_TRUE(shader->IsSupported());
    Material* material = Produce<Material>(ClassID::Material, kMemBaseObject);
    material->SetShader(shader);
    // Source (1, .5, .25, .5): a white texture and white vertices tinted by the material colour.
    material->SetColor(FastPropertyName("_Color"), ColorRGBA(1.0f, 0.5f, 0.25f, 0.5f));
    const uint8_t white[4] = {255, 255, 255, 255};
    material->SetTexture(FastPropertyName("_MainTex"), MakeTexture(white));

    ASSERT_NO_FATAL_FAILURE(MakeClearedTarget());
    // With this matrix in all three places the vertex positions are already clip coordinates. The
    // quad from y = -1 to y = 0 then fills rows 0 to 31 and leaves the upper half untouched.
    const Matrix4x4f identity;
    device->SetWorldMatrix(identity);
    device->SetViewMatrix(identity);
    device->SetProjectionMatrix(identity);
    MakeQuad(-1, -1, 1, 0);

    // Captures the log from here on, so that a refused pass fails with the messages that explain
    // it.
    LogCapture log;
    // SetPass has to come before the draw: it applies the pass and returns the vertex channels the
    // program reads, which the draw needs to pick the mesh's data. Null means the pass could not
    // be applied.
    const ShaderDesc::VertexChannels* channels = material->SetPass(0, GetGlobalShaderStatePtr(), 0);
    ASSERT_NE(channels, nullptr) << log.Text();
    ASSERT_NE(device->GetBoundProgram(), nullptr);
    EXPECT_NE(device->GetBoundProgram()->GetGLProgram(), 0u);
    // A copy and not a reference, because the counters go on running; the differences below then
    // belong to this one draw.
    const GfxDeviceStats::DrawStats before = device->GetFrameStats().GetDrawStats();
    DrawMeshSubset(ShaderDesc::ToDeviceChannels(*channels), *m_Mesh, 0, 0, nullptr);
    EXPECT_EQ(device->GetFrameStats().GetDrawStats().ranges - before.ranges, 1);
    EXPECT_EQ(device->GetFrameStats().GetDrawStats().primitives - before.primitives, 2);

    // Blend SrcAlpha OneMinusSrcAlpha blends alpha too: (1, .5, .25, .5) over (0, 0, 0, 1).
    ImageBuffer image(64, 64, kTexFormatRGBA32);
    ASSERT_NO_FATAL_FAILURE(ReadBack(image));
    const uint8_t* bottom = image.GetRowPtr(0);
    // Each channel is source * 0.5 + destination * 0.5. Red is 0.5 * 255 = 127.5, green 63.75,
    // blue 31.875, and alpha 0.5 * 0.5 + 1 * 0.5 = 0.75, which is 191.25. The tolerance of 1
    // covers rounding and low shader precision.
    EXPECT_NEAR(bottom[0], 128, 1);
    EXPECT_NEAR(bottom[1], 64, 1);
    EXPECT_NEAR(bottom[2], 32, 1);
    EXPECT_NEAR(bottom[3], 191, 1);
    // The last row lies above the quad and must still hold the clear colour, which also shows that
    // the quad was not drawn over the full height.
    const uint8_t* top = image.GetRowPtr(63);
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[3], 255);

    // A red texture and an opaque tint: the texture reaches the fragment program.
    const uint8_t red[4] = {255, 0, 0, 255};
    material->SetTexture(FastPropertyName("_MainTex"), MakeTexture(red));
    material->SetColor(FastPropertyName("_Color"), ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Removes the first draw's pixels. With a source alpha of 1 the blend keeps nothing of the
    // destination, so the checks below can be exact.
    device->Clear(kGfxClearColor, black, 1.0f, 0);
    // The material's new values reach the program through another SetPass, and the channels are
    // taken from that call too.
    channels = material->SetPass(0, GetGlobalShaderStatePtr(), 0);
    ASSERT_NE(channels, nullptr);
    DrawMeshSubset(ShaderDesc::ToDeviceChannels(*channels), *m_Mesh, 0, 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(ReadBack(image));
    EXPECT_EQ(image.GetRowPtr(0)[0], 255);
    EXPECT_EQ(image.GetRowPtr(0)[1], 0);
    EXPECT_EQ(image.GetRowPtr(0)[3], 255);
}
// Applies the tint pass without drawing, then draws with a shader that has no properties. The
// second SetPass has to put its own program in place for the red quad to appear.
TEST_F(GLESMaterialDrawTest, PassWithOnlyTheBuiltinTransformDraws)
{
    Shader* shader = Produce<Shader>(ClassID::Shader, kMemShader);
    ASSERT_TRUE(shader->SetScriptText(kVertexColourShader.c_str()));
    m_Mapper->AddShader(shader, shader->GetName());
    ASSERT_TRUE(shader->IsSupported());
    Material* material = Produce<Material>(ClassID::Material, kMemBaseObject);
    material->SetShader(shader);
    // Another pass was applied before: its program must not draw this one.
    Shader* tint = Produce<Shader>(ClassID::Shader, kMemShader);
    ASSERT_TRUE(tint->SetScriptText(kTintShader));
    m_Mapper->AddShader(tint, tint->GetName());
    // This material sets no colour and no texture, so its pass runs on the defaults in the
    // shader's Properties block.
    Material* previous = Produce<Material>(ClassID::Material, kMemBaseObject);
    previous->SetShader(tint);
    ASSERT_NE(previous->SetPass(0, GetGlobalShaderStatePtr(), 0), nullptr);
    ASSERT_NO_FATAL_FAILURE(MakeClearedTarget());
    const Matrix4x4f identity;
    device->SetWorldMatrix(identity);
    device->SetViewMatrix(identity);
    device->SetProjectionMatrix(identity);
    // Positions and colours only, as a sprite-less coloured quad has.
    m_Mesh = VexelNew<Mesh>(kMemBaseObject, kMemBaseObject);
    // The same lower half as in the test above, but without UVs, which MakeQuad would add. Keeping
    // the mesh in m_Mesh lets TearDown free it.
    const Vector3f vertices[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    m_Mesh->ScriptSetVertices(vertices, 4);
    // All four corners are the same opaque red, so interpolation cannot change the colour and
    // exact values can be expected.
    const float colours[16] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
    m_Mesh->ScriptSetColors(colours, 4);
    const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    m_Mesh->ScriptSetTriangles(triangles, 6);
    LogCapture log;
    const ShaderDesc::VertexChannels* channels = material->SetPass(0, GetGlobalShaderStatePtr(), 0);
    ASSERT_NE(channels, nullptr) << log.Text();
    ASSERT_NE(device->GetBoundProgram(), nullptr) << log.Text();
    DrawMeshSubset(ShaderDesc::ToDeviceChannels(*channels), *m_Mesh, 0, 0, nullptr);
    ImageBuffer image(64, 64, kTexFormatRGBA32);
    ASSERT_NO_FATAL_FAILURE(ReadBack(image));
    // Row 0 is inside the quad and row 63 above it, so the pair checks both the vertex colour and
    // the transform.
    EXPECT_EQ(image.GetRowPtr(0)[0], 255) << log.Text();
    EXPECT_EQ(image.GetRowPtr(0)[1], 0);
    EXPECT_EQ(image.GetRowPtr(63)[0], 0);
}

// A mesh renderer's own values reach the program over its material's: the tint of its property
// block colours the quad.
TEST_F(GLESMaterialDrawTest, AMeshRenderersPropertyBlockReachesTheDraw)
{
    Shader* shader = Produce<Shader>(ClassID::Shader, kMemShader);
    ASSERT_TRUE(shader->SetScriptText(kTintShader));
    m_Mapper->AddShader(shader, shader->GetName());
    Material* material = Produce<Material>(ClassID::Material, kMemBaseObject);
    material->SetShader(shader);
    // White, so a draw that ignored the property block would give a white quad instead of a green
    // one.
    material->SetColor(FastPropertyName("_Color"), ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    const uint8_t white[4] = {255, 255, 255, 255};
    material->SetTexture(FastPropertyName("_MainTex"), MakeTexture(white));
    ASSERT_NO_FATAL_FAILURE(MakeClearedTarget());
    const Matrix4x4f identity;
    device->SetWorldMatrix(identity);
    device->SetViewMatrix(identity);
    device->SetProjectionMatrix(identity);

    // The renderer refers to its mesh by instance ID, so this one is produced as an object instead
    // of through MakeQuad. m_Mesh stays null and the object clean-up frees the mesh.
    Mesh* quad = Produce<Mesh>(ClassID::Mesh, kMemBaseObject);
    const Vector3f vertices[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    quad->ScriptSetVertices(vertices, 4);
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    quad->ScriptSetUv(uvs, 4);
    const float colours[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    quad->ScriptSetColors(colours, 4);
    const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    quad->ScriptSetTriangles(triangles, 6);
    MeshRenderer* renderer = Produce<MeshRenderer>(ClassID::MeshRenderer, kMemBaseObject);
    renderer->SetSharedMesh(quad->GetInstanceID());
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    // The block uses the same property name as the material, so the two values compete for one
    // uniform.
    renderer->GetPropertyBlock().AddVector(FastPropertyName("_Color"), green);

    // The material's white goes in first; Render then has to lay the block's green over it.
    const ShaderDesc::VertexChannels* channels = material->SetPass(0, GetGlobalShaderStatePtr(), 0);
    ASSERT_NE(channels, nullptr);
    // Render takes just the channel mask, as the mesh and the property block come from the
    // renderer itself.
    renderer->Render(0, (uint32_t)channels->channelMask);
    ImageBuffer image(64, 64, kTexFormatRGBA32);
    ASSERT_NO_FATAL_FAILURE(ReadBack(image));
    // Pixels (2, 2) and (60, 60), at 4 bytes a pixel, lie near opposite corners, so a quad that
    // covers only part of the target fails.
    for (const uint8_t* pixel : {image.GetRowPtr(2) + 2 * 4, image.GetRowPtr(60) + 60 * 4})
    {
        EXPECT_EQ(pixel[0], 0);
        EXPECT_EQ(pixel[1], 255);
        EXPECT_EQ(pixel[2], 0);
    }
    // Before its mesh: this fixture has no message system to tell it the mesh went.
    DeleteObject(renderer);
}
} // namespace
