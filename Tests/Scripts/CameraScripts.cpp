// The test player's camera scripts: DepthTextureMode, on a camera, asks for the depth textures of
// its field m_Mode (bit 0 depth, bit 1 depth-normals). The mode has no stored form, so only a
// script can set it. EventTenBuffers, on a camera, records command buffers and attaches them to
// camera event 10 (before the opaque objects): m_Variant 0 draws m_Stamp's mesh into a cleared
// temporary texture and blits it into the camera target; 1 attaches the faulty buffers.
// DeferredEventLog, on a camera, attaches one buffer to each of the deferred loop's events (4 to 9,
// 21 and 22) that prints the event with the device's draw and set-pass counts so far.
// CookieBiasLog, on a camera, prints the default spot cookie's mip bias at the camera's events
// around the deferred lights (6, 7) and at the events of the light m_Light around its shadow map.
#include <cstdio>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
namespace CameraScripts
{
using VexelEngine::Ref;
struct DepthTextureMode : VexelEngine::CodeBehaviour
{
    int32_t m_Mode;

    void Awake()
    {
        ::Component* self = dynamic_cast<::Component*>(::Object::IDToPointer(GetInstanceID()));
        ::GameObject* owner = self != nullptr ? self->GetGameObject() : nullptr;
        ::Camera* camera = owner != nullptr ? owner->QueryComponent<::Camera>() : nullptr;
        if (camera == nullptr)
        {
            printf("script: DepthTextureMode finds no camera\n");
            fflush(stdout);
            return;
        }
        camera->SetDepthTextureMode(m_Mode);
    }
};

namespace
{
::Camera* CameraOf(int32_t behaviourID)
{
    ::Component* self = dynamic_cast<::Component*>(::Object::IDToPointer(behaviourID));
    ::GameObject* owner = self != nullptr ? self->GetGameObject() : nullptr;
    return owner != nullptr ? owner->QueryComponent<::Camera>() : nullptr;
}

void Attach(::Camera& camera, RenderingCommandBuffer* buffer)
{
    camera.GetCommandBuffers().Add(10, buffer);
    buffer->Release();
}

::GameObject* GameObjectOf(const Ref<VexelEngine::GameObject>& reference)
{
    return VexelEngine::Object::Exists(reference.Get())
               ? dynamic_cast<::GameObject*>(::Object::IDToPointer(reference->GetInstanceID()))
               : nullptr;
}

// What a script says goes to the test's output at once.
void Say(const char* line)
{
    printf("script: %s\n", line);
    fflush(stdout);
}

// A buffer that calls back with the event number, added to the list of that event.
template <typename Lists> void AttachEventCallback(Lists& lists, int32_t event, RenderEventCallback callback)
{
    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create("event callback");
    CommandBufferRecorder(*buffer).IssuePluginEvent(callback, event);
    lists.Add(event, buffer);
    buffer->Release();
}
} // namespace

struct EventTenBuffers : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::GameObject> m_Stamp;
    int32_t m_Variant;

    void Awake()
    {
        ::Camera* camera = CameraOf(GetInstanceID());
        ::GameObject* stamp = GameObjectOf(m_Stamp);
        MeshFilter* filter = stamp != nullptr ? stamp->QueryComponent<MeshFilter>() : nullptr;
        MeshRenderer* renderer = stamp != nullptr ? stamp->QueryComponent<MeshRenderer>() : nullptr;
        if (camera == nullptr || filter == nullptr || renderer == nullptr)
        {
            printf("script: EventTenBuffers misses its camera or stamp\n");
            fflush(stdout);
            return;
        }
        // The stamp is drawn by the buffer only.
        renderer->SetEnabled(false);
        const int32_t mesh = filter->GetSharedMeshID();
        const int32_t material = renderer->GetMaterialID(0);
        const int32_t temp = FastPropertyName("_EventTenTemp").index;
        if (m_Variant == 0)
        {
            RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create("event ten");
            CommandBufferRecorder r(*buffer);
            r.GetTemporaryRT(temp, -1, -1, 0, 0, 0);
            r.SetRenderTarget({0, 0, temp});
            const float clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
            r.Clear(1, clear, 1.0f, 0);
            // A quarter-size quad at (-0.5, 0.5): the upper left of the view.
            Matrix4x4f place;
            place.Get(0, 0) = place.Get(1, 1) = 0.5f;
            place.Get(0, 3) = -0.5f;
            place.Get(1, 3) = 0.5f;
            ShaderPropertyBlock colour;
            const float stampColour[4] = {1.0f, 0.8f, 0.0f, 1.0f};
            colour.AddVector(FastPropertyName("_Color"), stampColour);
            r.DrawMesh(place, mesh, material, 0, -1, &colour);
            r.Blit({0, 0, temp}, {0, 2, -1});
            r.ReleaseTemporaryRT(temp);
            Attach(*camera, buffer);
            return;
        }
        // Each faulty buffer draws a clear after its fault, so what still runs shows.
        auto bad = [camera](const char* name, auto record)
        {
            RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create(name);
            CommandBufferRecorder r(*buffer);
            record(r);
            Attach(*camera, buffer);
        };
        bad("bad unknown", [](CommandBufferRecorder& r) { r.Words({99}); });
        bad("bad truncated", [](CommandBufferRecorder& r) { r.Words({kCmdSetGlobalMatrix, 1, 2}); });
        bad("bad count",
            [](CommandBufferRecorder& r)
            {
                CommandTarget targets[8];
                r.SetRenderTargets(9, targets, CommandTarget());
            });
        bad("bad pass",
            [material](CommandBufferRecorder& r) { r.DrawProcedural(Matrix4x4f(), material, 7, 0, 3, 1); });
        bad("bad temporary",
            [](CommandBufferRecorder& r) {
                r.SetRenderTarget({0, 0, FastPropertyName("_NeverObtained").index});
            });
        bad("bad type", [](CommandBufferRecorder& r) { r.SetRenderTarget({0, 12, -1}); });
        bad("bad class", [mesh](CommandBufferRecorder& r) { r.SetRenderTarget({mesh, 0, -1}); });
    }
};

namespace
{
void PrintDeferredEvent(int32_t event)
{
    const GfxDeviceStats& stats = GetGfxDevice().GetFrameStats();
    printf("script: event %d work %d\n", event, stats.GetDrawStats().calls + stats.GetSetPassCalls());
    fflush(stdout);
}
} // namespace

struct DeferredEventLog : VexelEngine::CodeBehaviour
{
    void Awake()
    {
        ::Camera* camera = CameraOf(GetInstanceID());
        if (camera == nullptr)
            return Say("DeferredEventLog finds no camera");
        for (const int32_t event : {4, 5, 6, 7, 8, 9, 21, 22})
            AttachEventCallback(camera->GetCommandBuffers(), event, &PrintDeferredEvent);
    }
};

namespace
{
// Events 0 and 1 are the light's, 6 and 7 the camera's.
void PrintCookieBias(int32_t event)
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    const Texture* cookie = settings != nullptr ? settings->GetSpotCookie() : nullptr;
    printf("script: %s %d bias %g\n", event < 2 ? "light" : "camera", event,
           cookie != nullptr ? (double)cookie->GetSettings().m_MipBias : 99.0);
    fflush(stdout);
}
} // namespace

struct CookieBiasLog : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::GameObject> m_Light;

    void Awake()
    {
        ::Camera* camera = CameraOf(GetInstanceID());
        ::GameObject* owner = GameObjectOf(m_Light);
        ::Light* light = owner != nullptr ? owner->QueryComponent<::Light>() : nullptr;
        if (camera == nullptr || light == nullptr)
            return Say("CookieBiasLog misses its camera or light");
        for (const int32_t event : {0, 1})
            AttachEventCallback(light->GetCommandBuffers(), event, &PrintCookieBias);
        for (const int32_t event : {6, 7})
            AttachEventCallback(camera->GetCommandBuffers(), event, &PrintCookieBias);
    }
};

} // namespace CameraScripts

void RegisterCameraTestScriptClasses(zeptoc::Image* image)
{
    using namespace CameraScripts;
    zeptoc::ClassBuilder<CookieBiasLog, VexelEngine::CodeBehaviour>(image, "Tests", "CookieBiasLog")
        .Field("m_Light", &CookieBiasLog::m_Light)
        .Method<&CookieBiasLog::Awake>("Awake");
    zeptoc::ClassBuilder<DeferredEventLog, VexelEngine::CodeBehaviour>(image, "Tests", "DeferredEventLog")
        .Method<&DeferredEventLog::Awake>("Awake");
    zeptoc::ClassBuilder<EventTenBuffers, VexelEngine::CodeBehaviour>(image, "Tests", "EventTenBuffers")
        .Field("m_Stamp", &EventTenBuffers::m_Stamp)
        .Field("m_Variant", &EventTenBuffers::m_Variant)
        .Method<&EventTenBuffers::Awake>("Awake");
    zeptoc::ClassBuilder<DepthTextureMode, VexelEngine::CodeBehaviour>(image, "Tests", "DepthTextureMode")
        .Field("m_Mode", &DepthTextureMode::m_Mode)
        .Method<&DepthTextureMode::Awake>("Awake");
}
} // namespace TestScripts
