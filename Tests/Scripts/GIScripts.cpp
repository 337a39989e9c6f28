// The test player's realtime-GI script: GIScheduledChanges, on any object, counts its updates and on
// update m_DisableAt disables the Light of m_Light, on m_EnableAt enables it again, and on
// m_BlackEmissionAt sets the emission colour of m_Emitter's renderer to black through the GI
// module, as a material animation would; on m_ZeroAmbientAt it sets the ambient intensity to 0 and
// prints whether the GI module's cube map ("Vexel GI cubemap") lived before and lives two updates
// later; on m_ReloadAt it asks the module to load its data again from a folder that does not exist
// (nothing is read for systems already loaded). A value of 0 never comes.
#include <cstdio>
#include <string>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Textures/Cubemap.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
namespace GIScripts
{
using VexelEngine::Ref;

namespace
{
::GameObject* NativeOf(const Ref<VexelEngine::GameObject>& object)
{
    return VexelEngine::Object::Exists(object.Get())
               ? dynamic_cast<::GameObject*>(::Object::IDToPointer(object->GetInstanceID()))
               : nullptr;
}
int32_t FindGICubemap()
{
    dynamic_array<::Object*> cubes(kMemTempAlloc);
    FindObjectsOfType(ClassID::Cubemap, cubes, true);
    for (::Object* object : cubes)
        if (const NamedObject* named = dynamic_cast<const NamedObject*>(object);
            named != nullptr && std::string(named->GetName()) == "Vexel GI cubemap")
            return object->GetInstanceID();
    return 0;
}
} // namespace

struct GIScheduledChanges : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::GameObject> m_Light;
    Ref<VexelEngine::GameObject> m_Emitter;
    int32_t m_DisableAt;
    int32_t m_EnableAt;
    int32_t m_BlackEmissionAt;
    int32_t m_ZeroAmbientAt;
    int32_t m_ReloadAt;
    int32_t m_Updates;
    int32_t m_Cubemap;

    void Update()
    {
        ++m_Updates;
        ::GameObject* lightObject = NativeOf(m_Light);
        ::Light* light = lightObject != nullptr ? lightObject->QueryComponent<::Light>() : nullptr;
        if (light != nullptr && m_Updates == m_DisableAt)
            light->SetEnabled(false);
        if (light != nullptr && m_Updates == m_EnableAt)
            light->SetEnabled(true);
        if (m_Updates == m_BlackEmissionAt)
        {
            ::GameObject* emitter = NativeOf(m_Emitter);
            MeshRenderer* renderer = emitter != nullptr ? emitter->QueryComponent<MeshRenderer>() : nullptr;
            IEnlighten* gi = GetIEnlighten();
            const bool done = renderer != nullptr && gi != nullptr &&
                              gi->SetRendererEmissionColor(renderer->GetInstanceID(), ColorRGBA{0, 0, 0, 1});
            printf("script: black emission %s\n", done ? "taken" : "refused");
            fflush(stdout);
        }
        if (m_ReloadAt != 0 && m_Updates == m_ReloadAt)
            if (IEnlighten* gi = GetIEnlighten())
            {
                gi->LoadFromFolder("nowhere/GI/mainData");
                printf("script: reloaded\n");
                fflush(stdout);
            }
        if (m_ZeroAmbientAt != 0 && m_Updates == m_ZeroAmbientAt)
        {
            m_Cubemap = FindGICubemap();
            printf("script: GI cubemap %s\n", m_Cubemap != 0 ? "found" : "missing");
            if (RenderSettings* settings = GetRenderSettingsPtr())
                settings->m_AmbientIntensity = 0.0f;
            fflush(stdout);
        }
        if (m_ZeroAmbientAt != 0 && m_Updates == m_ZeroAmbientAt + 2)
        {
            printf("script: GI cubemap %s\n",
                   m_Cubemap != 0 && ::Object::IDToPointer(m_Cubemap) != nullptr ? "still resolves" : "gone");
            fflush(stdout);
        }
    }
};

} // namespace GIScripts

void RegisterGITestScriptClasses(zeptoc::Image* image)
{
    using namespace GIScripts;
    zeptoc::ClassBuilder<GIScheduledChanges, VexelEngine::CodeBehaviour>(image, "Tests", "GIScheduledChanges")
        .Field("m_Light", &GIScheduledChanges::m_Light)
        .Field("m_Emitter", &GIScheduledChanges::m_Emitter)
        .Field("m_DisableAt", &GIScheduledChanges::m_DisableAt)
        .Field("m_EnableAt", &GIScheduledChanges::m_EnableAt)
        .Field("m_BlackEmissionAt", &GIScheduledChanges::m_BlackEmissionAt)
        .Field("m_ZeroAmbientAt", &GIScheduledChanges::m_ZeroAmbientAt)
        .Field("m_ReloadAt", &GIScheduledChanges::m_ReloadAt)
        .Method<&GIScheduledChanges::Update>("Update");
}
} // namespace TestScripts
