// The test player's camera scripts: DepthTextureMode, on a camera, asks for the depth textures of
// its field m_Mode (bit 0 depth, bit 1 depth-normals). The mode has no stored form, so only a
// script can set it. EventBuffers, on a camera, records command buffers and attaches them to
// camera event m_Event (10: before the opaque objects, 20: after everything): m_Variant 0 draws
// m_Stamp's mesh into a cleared temporary texture and blits it into the camera target; 1 attaches the
// faulty buffers.
// DeferredEventLog, on a camera, attaches one buffer to each of the deferred loop's events (4 to 9,
// 21 and 22) that prints the event with the device's draw and set-pass counts so far.
// EventDestroyer, on a camera, destroys m_Target's game object (m_Kind 0) or its renderer's first
// material (1) from a buffer at the camera's event m_Event, or with m_OnLight 1 at that event of the
// light m_Light, once, and says so.
// LightListLog, on a camera, prints at event 4 (before the pre-pass base pass or the G-buffer) the
// length of every visible renderer's light list.
// CookieBiasLog, on a camera, prints the default spot cookie's mip bias at the camera's events around
// the deferred lights (6, 7) and at the events of the light m_Light around its shadow map.
#include <cstdio>
#include <cstring>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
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

void Attach(::Camera& camera, int32_t event, RenderingCommandBuffer* buffer)
{
    camera.GetCommandBuffers().Add(event, buffer);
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

struct EventBuffers : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::GameObject> m_Stamp;
    int32_t m_Variant;
    int32_t m_Event;

    void Awake()
    {
        ::Camera* camera = CameraOf(GetInstanceID());
        ::GameObject* stamp = GameObjectOf(m_Stamp);
        MeshFilter* filter = stamp != nullptr ? stamp->QueryComponent<MeshFilter>() : nullptr;
        MeshRenderer* renderer = stamp != nullptr ? stamp->QueryComponent<MeshRenderer>() : nullptr;
        if (camera == nullptr || filter == nullptr || renderer == nullptr)
        {
            printf("script: EventBuffers misses its camera or stamp\n");
            fflush(stdout);
            return;
        }
        // The stamp is drawn by the buffer only.
        renderer->SetEnabled(false);
        const int32_t mesh = filter->GetSharedMeshID();
        const int32_t material = renderer->GetMaterialID(0);
        const int32_t temp = FastPropertyName("_EventTemp").index;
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
            Attach(*camera, m_Event, buffer);
            return;
        }
        // Each faulty buffer draws a clear after its fault, so what still runs shows.
        auto bad = [camera, this](const char* name, auto record)
        {
            RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create(name);
            CommandBufferRecorder r(*buffer);
            record(r);
            Attach(*camera, m_Event, buffer);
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
        // A temporary texture too large to create, then a red clear meant for it.
        bad("bad size",
            [](CommandBufferRecorder& r)
            {
                const int32_t huge = FastPropertyName("_Huge").index;
                r.GetTemporaryRT(huge, 100000, 100000, 0, 0, 0);
                r.SetRenderTarget({0, 0, huge});
                const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
                r.Clear(1, red, 1.0f, 0);
                r.ReleaseTemporaryRT(huge);
            });
        // A property entry of array size 0: its draw covers the view in the property's colour.
        bad("bad array",
            [mesh, material](CommandBufferRecorder& r)
            {
                Matrix4x4f cover;
                cover.Get(0, 0) = cover.Get(1, 1) = 2.0f;
                ShaderPropertyBlock colour;
                const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
                colour.AddVector(FastPropertyName("_Color"), green);
                const size_t at = r.Stream().size();
                r.DrawMesh(cover, mesh, material, 0, -1, &colour);
                // The first entry follows the command's 88 bytes; its array size is at 8.
                const int32_t none = 0;
                std::memcpy(r.Stream().data() + at + 88 + 8, &none, 4);
            });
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

namespace
{
// Each visible renderer's game object and the length of its light list, in the cull's order.
void PrintLightLists(int32_t)
{
    ::Camera* camera = GetCameraManager().GetCurrentCamera();
    CameraCullResults* cull = camera != nullptr ? camera->GetRenderLoop().GetCullResults() : nullptr;
    if (cull == nullptr)
        return Say("LightListLog finds no cull");
    for (size_t i = 0; i < cull->visibleRenderers.size(); ++i)
    {
        const ::Renderer* renderer = dynamic_cast<const ::Renderer*>(cull->visibleRenderers[i].renderer);
        const ::GameObject* owner = renderer != nullptr ? renderer->GetGameObject() : nullptr;
        int32_t count = 0;
        GetRendererLightCandidates(*cull, i, count);
        printf("script: lights %s %d\n", owner != nullptr ? owner->GetName() : "?", count);
    }
    fflush(stdout);
}
} // namespace

struct LightListLog : VexelEngine::CodeBehaviour
{
    // Given by the shadow scenes to every camera script; not read.
    Ref<VexelEngine::GameObject> m_Light;

    void Awake()
    {
        ::Camera* camera = CameraOf(GetInstanceID());
        if (camera == nullptr)
            return Say("LightListLog finds no camera");
        AttachEventCallback(camera->GetCommandBuffers(), 4, &PrintLightLists);
    }
};

namespace
{
// What EventDestroyer destroys at its event, by instance ID; 0 once done.
int32_t gDoomedID = 0;
void DestroyAtEvent(int32_t event)
{
    ::Object* doomed = gDoomedID != 0 ? ::Object::IDToPointer(gDoomedID) : nullptr;
    gDoomedID = 0;
    if (doomed == nullptr)
        return;
    printf("script: destroys %s at event %d\n", doomed->GetName(), event);
    fflush(stdout);
    DestroyObjectChecked(doomed, false);
}
} // namespace

struct EventDestroyer : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::GameObject> m_Target;
    Ref<VexelEngine::GameObject> m_Light;
    int32_t m_Kind;
    int32_t m_Event;
    int32_t m_OnLight;

    void Awake()
    {
        ::Camera* camera = CameraOf(GetInstanceID());
        ::GameObject* target = GameObjectOf(m_Target);
        ::GameObject* lightOwner = GameObjectOf(m_Light);
        ::Light* light = lightOwner != nullptr ? lightOwner->QueryComponent<::Light>() : nullptr;
        if (camera == nullptr || target == nullptr || (m_OnLight != 0 && light == nullptr))
            return Say("EventDestroyer misses its camera, target or light");
        ::Object* doomed = target;
        if (m_Kind == 1)
        {
            ::Renderer* renderer = target->QueryComponent<::Renderer>();
            doomed = renderer != nullptr ? ::Object::IDToPointer(renderer->GetMaterialID(0)) : nullptr;
            if (doomed == nullptr)
                return Say("EventDestroyer finds no material");
        }
        gDoomedID = doomed->GetInstanceID();
        if (m_OnLight != 0)
            AttachEventCallback(light->GetCommandBuffers(), m_Event, &DestroyAtEvent);
        else
            AttachEventCallback(camera->GetCommandBuffers(), m_Event, &DestroyAtEvent);
    }
};

} // namespace CameraScripts

void RegisterCameraTestScriptClasses(zeptoc::Image* image)
{
    using namespace CameraScripts;
    zeptoc::ClassBuilder<EventDestroyer, VexelEngine::CodeBehaviour>(image, "Tests", "EventDestroyer")
        .Field("m_Target", &EventDestroyer::m_Target)
        .Field("m_Light", &EventDestroyer::m_Light)
        .Field("m_Kind", &EventDestroyer::m_Kind)
        .Field("m_Event", &EventDestroyer::m_Event)
        .Field("m_OnLight", &EventDestroyer::m_OnLight)
        .Method<&EventDestroyer::Awake>("Awake");
    zeptoc::ClassBuilder<LightListLog, VexelEngine::CodeBehaviour>(image, "Tests", "LightListLog")
        .Field("m_Light", &LightListLog::m_Light)
        .Method<&LightListLog::Awake>("Awake");
    zeptoc::ClassBuilder<CookieBiasLog, VexelEngine::CodeBehaviour>(image, "Tests", "CookieBiasLog")
        .Field("m_Light", &CookieBiasLog::m_Light)
        .Method<&CookieBiasLog::Awake>("Awake");
    zeptoc::ClassBuilder<DeferredEventLog, VexelEngine::CodeBehaviour>(image, "Tests", "DeferredEventLog")
        .Method<&DeferredEventLog::Awake>("Awake");
    zeptoc::ClassBuilder<EventBuffers, VexelEngine::CodeBehaviour>(image, "Tests", "EventBuffers")
        .Field("m_Stamp", &EventBuffers::m_Stamp)
        .Field("m_Variant", &EventBuffers::m_Variant)
        .Field("m_Event", &EventBuffers::m_Event)
        .Method<&EventBuffers::Awake>("Awake");
    zeptoc::ClassBuilder<DepthTextureMode, VexelEngine::CodeBehaviour>(image, "Tests", "DepthTextureMode")
        .Field("m_Mode", &DepthTextureMode::m_Mode)
        .Method<&DepthTextureMode::Awake>("Awake");
}
} // namespace TestScripts
