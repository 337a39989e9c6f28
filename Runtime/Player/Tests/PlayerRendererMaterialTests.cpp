// The renderer's managed material accessors on a started player: stand-in managed classes whose
// property methods are internal-call stubs, as the engine library declares them.
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/Loading/UnloadUnusedAssets.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Tests/Support/RecordingGfxDevice.h"

using PlayerTests::Folders;
using PlayerTests::PlayerEngineFixture;
using Vexel::Material;

namespace
{
// The managed engine object root: its instance ID right after the 16-byte header.
struct ManagedObject : zeptoc::Object
{
    int32_t m_InstanceID;
    int32_t m_Padding;
    void* m_CachedPtr;
};
struct ManagedMaterial : ManagedObject
{
};

InternalCallStub gGetMaterial("VexelEngine.Renderer::get_material()");
InternalCallStub gSetMaterial("VexelEngine.Renderer::set_material(VexelEngine.Material)");

struct ManagedRenderer : ManagedObject
{
    zeptoc::Ref<zeptoc::Object> get_material()
    {
        auto call = reinterpret_cast<ScriptingObjectPtr (*)(ScriptingObjectPtr)>(
            ResolveInternalCallStub(gGetMaterial));
        return zeptoc::Ref<zeptoc::Object>(ToManaged(call(ToScripting(this))));
    }
    void set_material(zeptoc::Ref<zeptoc::Object> material)
    {
        auto call = reinterpret_cast<void (*)(ScriptingObjectPtr, ScriptingObjectPtr)>(
            ResolveInternalCallStub(gSetMaterial));
        call(ToScripting(this), ToScripting(material.Get()));
    }
};

void RegisterManagedClasses()
{
    zeptoc::Image* engine = zeptoc::FindImage("VexelEngine.dll");
    if (engine == nullptr)
        engine = zeptoc::CreateImage("VexelEngine.dll");
    // The player's runtime already has the engine library's Object, of the same layout.
    if (const zeptoc::Class* existing = zeptoc::ClassFromName(engine, "VexelEngine", "Object"))
        zeptoc::ClassOf<ManagedObject>::s_Class = existing;
    else
        zeptoc::ClassBuilder<ManagedObject>(engine, "VexelEngine", "Object");
    zeptoc::ClassBuilder<ManagedMaterial, ManagedObject>(engine, "VexelEngine", "Material");
    zeptoc::ClassBuilder<ManagedRenderer, ManagedObject>(engine, "VexelEngine", "Renderer")
        .Method<&ManagedRenderer::get_material>("get_material")
        .Method<&ManagedRenderer::set_material>("set_material");
}

class PlayerRendererMaterialTest : public PlayerEngineFixture
{
protected:
    void TearDown() override
    {
        PlayerEngineFixture::TearDown();
        SetGfxDevice(nullptr);
    }

    // Runs the managed method of the renderer's wrapper; the exception's class name, or "".
    std::string Invoke(const char* method, ScriptingObjectPtr wrapper, void** arguments,
                       ScriptingObjectPtr* result = nullptr)
    {
        ScriptingClassPtr klass = Scripting::GetClass("VexelEngine.dll", "VexelEngine", "Renderer");
        EXPECT_NE(klass, nullptr);
        ScriptingMethodPtr found =
            Scripting::FindMethodWithFilter(klass, method, arguments != nullptr ? 1 : 0, 0);
        EXPECT_NE(found, nullptr);
        if (klass == nullptr || found == nullptr)
            return "not found";
        ScriptingExceptionPtr exception = nullptr;
        ScriptingObjectPtr value = Scripting::InvokeMethod(found, wrapper, arguments, &exception);
        if (result != nullptr)
            *result = value;
        return exception != nullptr ? Scripting::GetClassName(exception->m_Class) : "";
    }

    RecordingGfxDevice m_Device;
};
} // namespace

TEST_F(PlayerRendererMaterialTest, GetMaterialCopiesOnceAndSetMaterialFillsTheFirstSlot)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    RegisterManagedClasses();
    SetGfxDevice(&m_Device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();

    GameObject* go = CreateGameObjectWithComponents("Drawn", "Transform", "MeshRenderer", nullptr);
    ASSERT_NE(go, nullptr);
    Renderer* renderer = go->QueryComponent<Renderer>();
    ASSERT_NE(renderer, nullptr);
    renderer->SetMaterialCount(0);
    ScriptingObjectPtr wrapper = GetManagedWrapper(renderer);
    ASSERT_NE(wrapper, nullptr);

    // No slot: a copy of the default material, left in a new slot; a second call gives the same copy.
    ScriptingObjectPtr first = nullptr;
    ASSERT_EQ(Invoke("get_material", wrapper, nullptr, &first), "");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(renderer->GetMaterialCount(), 1);
    Material* copy = dynamic_pptr_cast<Material>(Object::IDToPointer(renderer->GetMaterialID(0)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Scripting::GetInstanceIDOfManagedObject(first), copy->GetInstanceID());
    EXPECT_EQ(copy->GetOwnerRendererID(), renderer->GetInstanceID());
    EXPECT_NE(copy, GetDefaultStandardMaterial());
    ScriptingObjectPtr second = nullptr;
    ASSERT_EQ(Invoke("get_material", wrapper, nullptr, &second), "");
    EXPECT_EQ(second, first);
    EXPECT_EQ(renderer->GetMaterialCount(), 1);

    // A shared material in the slot is copied for this renderer; the shared one stays as it was.
    Material* shared = Material::CreateMaterial(nullptr, 0);
    ASSERT_NE(shared, nullptr);
    renderer->SetMaterialID(shared->GetInstanceID(), 0);
    ScriptingObjectPtr own = nullptr;
    ASSERT_EQ(Invoke("get_material", wrapper, nullptr, &own), "");
    EXPECT_NE(Scripting::GetInstanceIDOfManagedObject(own), shared->GetInstanceID());
    EXPECT_EQ(renderer->GetMaterialID(0), Scripting::GetInstanceIDOfManagedObject(own));
    EXPECT_EQ(shared->GetOwnerRendererID(), 0);

    // set_material replaces slot 0 and keeps the count; null empties the slot.
    renderer->SetMaterialCount(3);
    ScriptingObjectPtr sharedWrapper = GetManagedWrapper(shared);
    ASSERT_NE(sharedWrapper, nullptr);
    void* arguments[] = {sharedWrapper};
    ASSERT_EQ(Invoke("set_material", wrapper, arguments), "");
    EXPECT_EQ(renderer->GetMaterialCount(), 3);
    EXPECT_EQ(renderer->GetMaterialID(0), shared->GetInstanceID());
    void* none[] = {nullptr};
    ASSERT_EQ(Invoke("set_material", wrapper, none), "");
    EXPECT_EQ(renderer->GetMaterialID(0), 0);
    // Without slots, set_material makes one.
    renderer->SetMaterialCount(0);
    ASSERT_EQ(Invoke("set_material", wrapper, arguments), "");
    EXPECT_EQ(renderer->GetMaterialCount(), 1);
    EXPECT_EQ(renderer->GetMaterialID(0), shared->GetInstanceID());

    // An index past the list grows it to hold the copy; a negative index is refused.
    Material* far = renderer->GetInstantiatedMaterial(4, true);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(renderer->GetMaterialCount(), 5);
    EXPECT_EQ(renderer->GetMaterialID(4), far->GetInstanceID());
    EXPECT_EQ(renderer->GetMaterialID(0), shared->GetInstanceID());
    {
        LogCapture log;
        EXPECT_EQ(renderer->GetInstantiatedMaterial(-1, true), nullptr);
        EXPECT_EQ(renderer->GetInstantiatedMaterial(INT32_MAX, true), nullptr);
        EXPECT_EQ(renderer->GetMaterialCount(), 5);
    }

    // A wrapper whose renderer was destroyed raises in the script instead of reaching freed memory.
    DestroyObjectChecked(go, false);
    EXPECT_EQ(Invoke("get_material", wrapper, nullptr), "NullReferenceException");
    EXPECT_EQ(Invoke("set_material", wrapper, arguments), "NullReferenceException");
}

TEST_F(PlayerRendererMaterialTest, UnusedAssetsKeepWhatARenderersMaterialUses)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    SetGfxDevice(&m_Device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();

    // Two materials made by code, each with its own shader and saved texture; only the first is
    // drawn by a renderer of the scene.
    struct Made
    {
        int32_t material, shader, texture;
    };
    auto make = [](const char* name)
    {
        Shader* shader =
            static_cast<Shader*>(ProduceObject(ClassID::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        Object* texture = ProduceObject(ClassID::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
        Material* material = Material::CreateMaterial(shader, 0);
        material->SetName(name);
        material->m_TexEnvs[FastPropertyName("_MainTex").index].texture.SetInstanceID(
            texture->GetInstanceID());
        return Made{material->GetInstanceID(), shader->GetInstanceID(), texture->GetInstanceID()};
    };
    const Made used = make("Used");
    const Made unused = make("Unused");
    GameObject* go = CreateGameObjectWithComponents("Drawn", "Transform", "MeshRenderer", nullptr);
    ASSERT_NE(go, nullptr);
    Renderer* renderer = go->QueryComponent<Renderer>();
    renderer->SetMaterialCount(1);
    renderer->SetMaterialID(used.material, 0);

    {
        LogCapture log;
        UnloadUnusedAssets(false);
    }
    for (int32_t id : {used.material, used.shader, used.texture})
        EXPECT_NE(Object::IDToPointer(id), nullptr) << id;
    for (int32_t id : {unused.material, unused.shader, unused.texture})
        EXPECT_EQ(Object::IDToPointer(id), nullptr) << id;
}
