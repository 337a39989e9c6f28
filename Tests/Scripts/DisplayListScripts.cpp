// The test player's display-list scripts. DisplayListStamp, on a camera, draws m_Stamp's mesh after the
// camera's render (OnPostRender) in a colour that changes every frame, as the global "_ListColor".
// Through the device client it records that draw once, on its second frame, as a display list and
// from then on calls the list with the global sheet, so the colour reaches the replay as a patched
// value; on the device itself it draws every frame. The first frame always draws directly: the mesh and
// the program are made there, outside any recording.
// DisplayListImmediate, on a camera, draws an immediate-mode triangle with m_Stamp's material after the
// camera's render, copies the lower left of the screen into a render surface of its own, registers that
// surface's texture under a second texture id and gives the surface a hint; through the device client
// all of that is recorded once and the list called every frame. Each frame, outside the list, it takes
// the registration back, so only the list's replay registers it again; on frame 6 it reads the copied
// surface back and reports its colour and whether the second id names the texture.
#include <cstdio>
#include <cstring>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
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

struct DisplayListImmediate : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::GameObject> m_Stamp;
    Vexel::Material* m_Material = nullptr;
    RenderSurfaceBase* m_Copy = nullptr;
    int32_t m_CopyTexture = 0;
    int32_t m_Alias = 0;
    intptr_t m_Native = 0;
    ThreadedDisplayList* m_List = nullptr;
    int32_t m_Frame = 0;
    bool m_Failed = false;

    static constexpr int32_t kCopySize = 32;
    static constexpr int32_t kReportFrame = 6;

    void Awake()
    {
        ::GameObject* stamp =
            VexelEngine::Object::Exists(m_Stamp.Get())
                ? dynamic_cast<::GameObject*>(::Object::IDToPointer(m_Stamp->GetInstanceID()))
                : nullptr;
        MeshRenderer* renderer = stamp != nullptr ? stamp->QueryComponent<MeshRenderer>() : nullptr;
        m_Material = renderer != nullptr
                         ? dynamic_cast<Vexel::Material*>(::Object::IDToPointer(renderer->GetMaterialID(0)))
                         : nullptr;
        if (m_Material == nullptr)
        {
            printf("script: DisplayListImmediate misses its material\n");
            fflush(stdout);
            return;
        }
        renderer->SetEnabled(false);
    }

    // What the list holds: the hint, the triangle, the copy and the registration.
    void Draw(GfxDevice& device, GlobalShaderState* state)
    {
        device.SetSurfaceHint(m_Copy, 1, 0);
        Shader* shader = m_Material->GetShader();
        const ShaderDesc::VertexChannels* channels =
            m_Material->SetPass(0, state, shader != nullptr ? shader->GetActiveSubShaderIndex() : 0);
        if (channels == nullptr)
            return;
        const VertexChannelBindings bindings = ToDeviceChannels(*channels);
        const Matrix4x4f world = device.GetWorldMatrix(), view = device.GetViewMatrix(),
                         projection = device.GetProjectionMatrix();
        Matrix4x4f ortho;
        ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
        device.SetProjectionMatrix(ortho);
        device.SetViewMatrix(Matrix4x4f());
        device.SetWorldMatrix(Matrix4x4f());
        device.ImmediateBegin(kPrimitiveTriangles, &bindings);
        device.ImmediateVertex(0.05f, 0.05f, -1.0f);
        device.ImmediateVertex(0.45f, 0.05f, -1.0f);
        device.ImmediateVertex(0.05f, 0.45f, -1.0f);
        device.ImmediateEnd();
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(view);
        device.SetWorldMatrix(world);
        device.CopyScreenIntoTexture(m_Copy, nullptr, 0, 0, kCopySize, kCopySize);
        device.RegisterNativeTexture(m_Alias, m_Native, 2);
    }

    // The copied surface's pixel at (8, 8), read with the surface bound, and whether the second id
    // names its texture.
    void Report(GfxDevice& device)
    {
        RenderSurfaceBase* color = device.GetActiveRenderColorSurface(0);
        RenderSurfaceBase* depth = device.GetActiveRenderDepthSurface();
        RenderTargetSetup copy;
        copy.color[0] = m_Copy;
        copy.colorCount = 1;
        device.SetRenderTargets(copy);
        uint8_t pixel[4] = {};
        const bool read = device.ReadScreenPixelsRGBA32(8, 8, 1, 1, pixel);
        RenderTargetSetup back;
        back.color[0] = color;
        back.colorCount = 1;
        back.depth = depth;
        device.SetRenderTargets(back);
        const bool alias = device.GetNativeTexturePointer(m_Alias) == m_Native && m_Native != 0;
        printf("DisplayListImmediate frame %d: read %d, copy %d %d %d, second id %s\n", m_Frame - 1,
               read ? 1 : 0, pixel[0], pixel[1], pixel[2], alias ? "names the copy" : "names nothing");
        fflush(stdout);
    }

    void OnPostRender()
    {
        GlobalShaderState* state = GetGlobalShaderStatePtr();
        GfxDevice* device = GetGfxDevicePtr();
        if (m_Material == nullptr || state == nullptr || state->properties == nullptr || device == nullptr)
            return;
        const int32_t frame = m_Frame++;
        state->properties->SetVector(FastPropertyName("_ListColor"), (float)(frame % 5) / 4.0f,
                                     (float)(frame % 3) / 2.0f, (float)((frame / 5) % 2), 1.0f);
        if (m_Copy == nullptr)
        {
            m_CopyTexture = device->CreateTextureID();
            m_Copy = device->CreateRenderColorSurface(m_CopyTexture, kCopySize, kCopySize, 1, 1, 2,
                                                      device->GetDefaultRenderTextureFormat(), 0);
            m_Alias = device->CreateTextureID();
            m_Native = device->GetNativeTexturePointer(m_CopyTexture);
        }
        GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(device);
        if (client == nullptr || frame == 0 || m_Failed)
            Draw(*device, state);
        else if (m_List != nullptr)
            m_List->Call(state->properties);
        else if (client->BeginRecording())
        {
            Draw(*device, state);
            if (!client->EndRecording(&m_List, state->properties))
            {
                m_Failed = true;
                printf("script: DisplayListImmediate's recording failed\n");
            }
            else
                printf("DisplayListImmediate recorded a display list of %u patched values\n",
                       m_List->GetPatchCount());
            fflush(stdout);
        }
        if (frame == kReportFrame)
            Report(*device);
        // Taken back every frame: the next frame's draw must register it again.
        device->UnregisterNativeTexture(m_Alias);
    }

    void OnDestroy()
    {
        if (m_List != nullptr)
            m_List->Release();
        m_List = nullptr;
        if (GfxDevice* device = GetGfxDevicePtr(); device != nullptr && m_Copy != nullptr)
            device->DestroyRenderSurface(m_Copy);
        m_Copy = nullptr;
    }
};

void RegisterDisplayListTestScriptClasses(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<DisplayListImmediate, VexelEngine::CodeBehaviour>(image, "Tests",
                                                                           "DisplayListImmediate")
        .Field("m_Stamp", &DisplayListImmediate::m_Stamp)
        .Method<&DisplayListImmediate::Awake>("Awake")
        .Method<&DisplayListImmediate::OnPostRender>("OnPostRender")
        .Method<&DisplayListImmediate::OnDestroy>("OnDestroy");
    zeptoc::ClassBuilder<DisplayListStamp, VexelEngine::CodeBehaviour>(image, "Tests", "DisplayListStamp")
        .Field("m_Stamp", &DisplayListStamp::m_Stamp)
        .Method<&DisplayListStamp::Awake>("Awake")
        .Method<&DisplayListStamp::OnPostRender>("OnPostRender")
        .Method<&DisplayListStamp::OnDestroy>("OnDestroy");
}
} // namespace TestScripts
