/*
 * Generates shader source text and stands up enough of the engine around a recording device for
 * tests to create real shaders, materials and render textures. Set-up widens the global
 * capabilities and installs the device before the base camera set-up, then adds the manager
 * context, script mapper, temporary pool and a current camera. Tear-down releases the pool and
 * managers first and puts the saved capabilities back last. Shaders made here are also entered in
 * the mapper, and their result can be handed to the material helper. Suites extend the class list
 * through one hook that runs after the shared registrations.
 */
#pragma once
// Cameras on the recording device with render textures, the temporary pool, shaders and materials:
// the set-up that image filters, blits and GUI drawing need.
#include <string>
#include <vector>

#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace CameraTests
{
// A shader of `passes` passes that reads "_MainTex", named as given.
inline std::string MakeTestShaderText(const char* name, int32_t passes)
{
    // The name goes into the text unescaped, so it must not contain a double quote.
    std::string text = std::string("Shader \"") + name +
                       "\" {\nProperties {\n  _MainTex (\"Main\", 2D) = \"white\" {}\n}\nSubShader {\n";
    // Passes are identical copies inside one subshader: a count of 2 appends two Pass blocks, and
    // 0 or a negative count leaves the subshader without a pass.
    for (int32_t i = 0; i < passes; ++i)
        text += "  Pass {\n    Program \"vp\" { SubProgram \"gles \" { Bind \"vertex\" Vertex Bind "
                "\"texcoord\" TexCoord0 \"!!GLES\nvoid main() {}\" } }\n"
                "    Program \"fp\" { SubProgram \"gles \" { \"!!GLES\nvoid main() {}\" } }\n  }\n";
    text += "}\n}\n";
    return text;
}

// A behaviour that only exists to own image filters.
class TestFilterBehaviour : public Behaviour
{
public:
    // The same ID is used for the RTTI entry, the callback registration and GetClassID, so it must
    // differ from the ID of any other class a suite registers.
    static constexpr int32_t kClassID = 315;
    explicit TestFilterBehaviour(MemoryLabel label) : Behaviour(label) {}
    int32_t GetClassID() const override { return kClassID; }
    void AddToManager() override {}
    void RemoveFromManager() override {}
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        // The label appears twice because the allocation takes one and the constructor takes its
        // own.
        return VexelNew<TestFilterBehaviour>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Behaviour::kClassID, "TestFilterBehaviour",
                          (int32_t)sizeof(TestFilterBehaviour), &Produce, false);
    }
};

class PostProcessFixture : public CameraFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        // Base classes come ahead of the classes built on them, for example GameManager before
        // GlobalGameManager. Keep that order when adding to the list.
        CameraFixture::RegisterExtraClassCallbacks();
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Texture, &Texture::RegisterClass, &Texture::InitializeClass, nullptr,
                               &Texture::CleanupClass);
        RegisterClassCallbacks(ClassID::Texture2D, &Texture2D::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::RenderTexture, &RenderTexture::RegisterClass,
                               &RenderTexture::InitializeClass, nullptr, &RenderTexture::CleanupClass);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        RegisterClassCallbacks(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Shader, &Shader::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Material, &Vexel::Material::RegisterClass, nullptr, nullptr,
                               &Vexel::Material::CleanupClass);
        ScriptMapper::RegisterClassCallbacks();
        GUILayer::RegisterClassCallbacksEntry();
        RegisterClassCallbacks(TestFilterBehaviour::kClassID, &TestFilterBehaviour::RegisterClass, nullptr,
                               nullptr, nullptr);
        RegisterMoreClasses();
    }
    // Runs after the shared classes are registered, so an override can add classes that derive
    // from them without calling a base version.
    virtual void RegisterMoreClasses() {}

    void SetUp() override
    {
        // This is a copy by value, while caps below refers to the global itself. The copy has to
        // be taken before the first write, or TearDown would restore the test's values.
        m_SavedCaps = GetGraphicsCaps();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasRenderTextures = true;
        caps.maxRenderTextureSize = 2048;
        for (bool& supported : caps.renderTextureFormatSupported)
            supported = true;
        caps.npotRenderTextureSupport = 2;
        SetGfxDevice(&m_Device);
        CameraFixture::SetUp();
        InitializeManagerContext();
        m_Mapper = static_cast<ScriptMapper*>(
            ProduceObject(ClassID::ScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerInContext(kManagerScriptMapper, m_Mapper);
        // The highest possible limit keeps a subshader from being ruled out by its LOD value.
        ShaderDesc::SetGlobalMaximumLOD(INT32_MAX);
        TempBufferPool::Create();
        m_Camera = MakeCamera("camera");
        GetCameraManager().SetCurrentCamera(m_Camera);
    }
    void TearDown() override
    {
        // The pool may already be gone if a test shut it down itself, hence the null check.
        if (TempBufferPool* pool = GetTempBufferPool())
            pool->DestroyAllBuffers();
        TempBufferPool::Shutdown();
        // The slot is emptied before the context goes, so that nothing finds the mapper through it
        // during the rest of the tear-down.
        SetManagerInContext(kManagerScriptMapper, nullptr);
        CleanupShaderRuntime();
        CleanupManagerContext();
        CameraFixture::TearDown();
        SetGfxDevice(nullptr);
        GetGraphicsCaps() = m_SavedCaps;
    }

    Shader* MakeShader(const char* name, int32_t passes)
    {
        Shader* shader =
            static_cast<Shader*>(ProduceObject(ClassID::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        shader->SetScriptText(MakeTestShaderText(name, passes).c_str());
        // The name is read back from the shader, so the text has to be set first; the mapper entry
        // then matches the name inside the text.
        m_Mapper->AddShader(shader, shader->GetName());
        return shader;
    }
    static Vexel::Material* MakeMaterial(Shader* shader)
    {
        return Vexel::Material::CreateMaterial(shader, 0);
    }
    static RenderTexture* MakeRenderTexture(int32_t width, int32_t height)
    {
        RenderTexture* texture = static_cast<RenderTexture*>(
            ProduceObject(ClassID::RenderTexture, 0, kMemTexture, kCreateObjectDefault));
        texture->PostLoadAwake(4);
        texture->SetWidth(width);
        texture->SetHeight(height);
        return texture;
    }

    RecordingGfxDevice m_Device;
    GraphicsCaps m_SavedCaps;
    ScriptMapper* m_Mapper = nullptr;
    Camera* m_Camera = nullptr;
};
} // namespace CameraTests
