// The test player's realtime-GI script: GIScheduledChanges, on any object, counts its updates and on
// update m_DisableAt disables the Light of m_Light, on m_EnableAt enables it again, and on
// m_BlackEmissionAt sets the emission colour of m_Emitter's renderer to black through the GI
// module, as a material animation would. A value of 0 never comes.
#include <cstdio>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
namespace
{
::GameObject* NativeOf(const Ref<VexelEngine::GameObject>& object)
{
    return VexelEngine::Object::Exists(object.Get())
               ? dynamic_cast<::GameObject*>(::Object::IDToPointer(object->GetInstanceID()))
               : nullptr;
}
} // namespace

struct GIScheduledChanges : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::GameObject> m_Light;
    Ref<VexelEngine::GameObject> m_Emitter;
    int32_t m_DisableAt;
    int32_t m_EnableAt;
    int32_t m_BlackEmissionAt;
    int32_t m_Updates;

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
    }
};

void RegisterGITestScriptClasses(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<GIScheduledChanges, VexelEngine::CodeBehaviour>(image, "Tests", "GIScheduledChanges")
        .Field("m_Light", &GIScheduledChanges::m_Light)
        .Field("m_Emitter", &GIScheduledChanges::m_Emitter)
        .Field("m_DisableAt", &GIScheduledChanges::m_DisableAt)
        .Field("m_EnableAt", &GIScheduledChanges::m_EnableAt)
        .Field("m_BlackEmissionAt", &GIScheduledChanges::m_BlackEmissionAt)
        .Method<&GIScheduledChanges::Update>("Update");
}
} // namespace TestScripts
