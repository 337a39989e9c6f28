// The test player's display-list script. DisplayListStamp, on a camera, draws m_Stamp's mesh after the
// camera's render (OnPostRender) in a colour that changes every frame, as the global "_ListColor".
// Through the device client it records that draw once, on its second frame, as a display list and
// from then on calls the list with the global sheet, so the colour reaches the replay as a patched
// value; on the device itself it draws every frame. The first frame always draws directly: the mesh and
// the program are made there, outside any recording.
#include <cstdio>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
using VexelEngine::Ref;

struct DisplayListStamp : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::GameObject> m_Stamp;
    RenderingCommandBuffer* m_Buffer = nullptr;
    ThreadedDisplayList* m_List = nullptr;
    int32_t m_Frame = 0;
    bool m_Failed = false;

    void Awake()
    {
        ::GameObject* stamp =
            VexelEngine::Object::Exists(m_Stamp.Get())
                ? dynamic_cast<::GameObject*>(::Object::IDToPointer(m_Stamp->GetInstanceID()))
                : nullptr;
        MeshFilter* filter = stamp != nullptr ? stamp->QueryComponent<MeshFilter>() : nullptr;
        MeshRenderer* renderer = stamp != nullptr ? stamp->QueryComponent<MeshRenderer>() : nullptr;
        if (filter == nullptr || renderer == nullptr)
        {
            printf("script: DisplayListStamp misses its stamp\n");
            fflush(stdout);
            return;
        }
        renderer->SetEnabled(false);
        m_Buffer = RenderingCommandBuffer::Create("display list stamp");
        CommandBufferRecorder r(*m_Buffer);
        Matrix4x4f place;
        place.Get(0, 0) = place.Get(1, 1) = 0.5f;
        r.DrawMesh(place, filter->GetSharedMeshID(), renderer->GetMaterialID(0), 0, -1, nullptr);
    }

    void OnPostRender()
    {
        GlobalShaderState* state = GetGlobalShaderStatePtr();
        if (m_Buffer == nullptr || state == nullptr || state->properties == nullptr)
            return;
        const int32_t frame = m_Frame++;
        // A colour of its own for every frame, exact in 8 bits.
        state->properties->SetVector(FastPropertyName("_ListColor"), (float)(frame % 5) / 4.0f,
                                     (float)(frame % 3) / 2.0f, (float)((frame / 5) % 2), 1.0f);
        GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(GetGfxDevicePtr());
        if (client == nullptr || frame == 0 || m_Failed)
        {
            m_Buffer->Execute(state);
            return;
        }
        if (m_List != nullptr)
        {
            m_List->Call(state->properties);
            return;
        }
        // Ending the recording issues the list once, with this frame's colour.
        if (!client->BeginRecording())
            return;
        m_Buffer->Execute(state);
        if (!client->EndRecording(&m_List, state->properties))
        {
            m_Failed = true;
            printf("script: DisplayListStamp's recording failed\n");
            fflush(stdout);
            return;
        }
        printf("DisplayListStamp recorded a display list of %u patched values\n", m_List->GetPatchCount());
        fflush(stdout);
    }

    void OnDestroy()
    {
        if (m_List != nullptr)
            m_List->Release();
        m_List = nullptr;
        if (m_Buffer != nullptr)
            m_Buffer->Release();
        m_Buffer = nullptr;
    }
};

void RegisterDisplayListTestScriptClasses(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<DisplayListStamp, VexelEngine::CodeBehaviour>(image, "Tests", "DisplayListStamp")
        .Field("m_Stamp", &DisplayListStamp::m_Stamp)
        .Method<&DisplayListStamp::Awake>("Awake")
        .Method<&DisplayListStamp::OnPostRender>("OnPostRender")
        .Method<&DisplayListStamp::OnDestroy>("OnDestroy");
}
} // namespace TestScripts
