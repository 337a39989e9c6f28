// The test player's culling-group script: CullingWatcher, on a camera, makes managed culling groups
// and their native groups through the test-only internal call "Tests.CullingGroupTesting::Create"
// (no engine binding makes one). Its four spheres move between frames 1 and 2; every event prints
// "script: [fN] <group> sphere I P -> T". "Other" targets another camera and must stay silent,
// "Disposer" disposes itself inside its first event, "Forgotten" is never disposed.
#include <cstdio>

#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Runtime/Camera/CullingGroups.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
using VexelEngine::Ref;

namespace
{
using InternalCalls::Managed;
using InternalCalls::RecordOf;
using InternalCalls::SetRecord;

InternalCallStub
    sCreateTestCullingGroup("Tests.CullingGroupTesting::Create(VexelEngine.CullingGroup,System.Int32)");

// The native group of a managed one; a group that has one already is refused.
void CreateTestCullingGroup(Managed self, int32_t cameraInstanceID)
{
    if (self == nullptr || RecordOf<::CullingGroup>(self) != nullptr)
    {
        ErrorString("CullingGroupTesting.Create: the group is null or has its native group already");
        return;
    }
    ::CullingGroup* group = VexelNew<::CullingGroup>(kMemCulling, self);
    group->SetTargetCamera(cameraInstanceID);
    GetCullingGroupManager().Add(*group);
    SetRecord<::CullingGroup>(self, group);
}

void RegisterCullingGroupTestingCalls()
{
    RegisterInternalCall("Tests.CullingGroupTesting::Create", &CreateTestCullingGroup);
}

int32_t CurrentFrame()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : -1;
}

::CullingGroup* NativeGroup(VexelEngine::CullingGroup* group)
{
    return group != nullptr ? static_cast<::CullingGroup*>(group->m_Ptr) : nullptr;
}
} // namespace

struct CullingPrinter : zeptoc::Object
{
    Ref<VexelEngine::CullingGroup> m_Group;
    int32_t m_Name; // 0 Watched, 1 Other, 2 Disposer, 3 Forgotten
    int32_t m_Events;

    void OnEvent(VexelEngine::CullingGroupEvent e)
    {
        static const char* const kNames[4] = {"Watched", "Other", "Disposer", "Forgotten"};
        printf("script: [f%d] %s sphere %d %d -> %d\n", CurrentFrame(), kNames[m_Name & 3], e.m_Index,
               (int)e.m_PrevState, (int)e.m_ThisState);
        fflush(stdout);
        if (m_Name == 2 && m_Events++ == 0 && m_Group)
        {
            // The engine is in the middle of this group's events.
            m_Group->Dispose();
            printf("script: [f%d] Disposer disposed itself\n", CurrentFrame());
            fflush(stdout);
        }
    }
};

struct CullingWatcher : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::CullingGroup> m_Disposer;
    Ref<VexelEngine::CullingGroup> m_Watched;
    Ref<VexelEngine::CullingGroup> m_Other;
    Ref<VexelEngine::CullingGroup> m_Forgotten;
    Ref<CullingPrinter> m_Printers[4];
    int32_t m_Frames;

    Ref<VexelEngine::CullingGroup> Make(int32_t name, int32_t camera)
    {
        Ref<VexelEngine::CullingGroup> group = zeptoc::StaticRefCast<VexelEngine::CullingGroup>(
            zeptoc::NewObject(zeptoc::ClassOf<VexelEngine::CullingGroup>::s_Class));
        Ref<CullingPrinter> printer = zeptoc::StaticRefCast<CullingPrinter>(
            zeptoc::NewObject(zeptoc::ClassOf<CullingPrinter>::s_Class));
        printer->m_Name = name;
        // Only the disposer's printer holds its group: it disposes it from its handler.
        if (name == 2)
            printer->m_Group = group;
        group->set_onStateChanged(
            zeptoc::NewDelegate<VexelEngine::StateChangedHandler, &CullingPrinter::OnEvent>(printer.Get()));
        m_Printers[name] = printer;
        VexelEngine::CallInternal<void>(sCreateTestCullingGroup, static_cast<zeptoc::Object*>(group.Get()),
                                        camera);
        return group;
    }

    void Awake()
    {
        const int32_t camera = CameraID();
        m_Disposer = Make(2, camera);
        m_Watched = Make(0, camera);
        m_Other = Make(1, camera + 1000);
        m_Forgotten = Make(3, camera);
        const CullingSphere near[2] = {{Vector3f(0.0f, 0.5f, 0.0f), 0.2f},
                                       {Vector3f(0.5f, -0.5f, 0.0f), 0.2f}};
        NativeGroup(m_Disposer.Get())->SetBoundingSpheres(near, 2);
        NativeGroup(m_Forgotten.Get())->SetBoundingSpheres(near, 1);
        NativeGroup(m_Other.Get())->SetBoundingSpheres(near, 2);
        // Bands at 3 and 6 from the camera, far spheres still counted visible.
        const float bands[2] = {3.0f, 6.0f};
        for (VexelEngine::CullingGroup* group : {m_Watched.Get(), m_Other.Get()})
        {
            NativeGroup(group)->SetDistanceBands(bands, 2);
            NativeGroup(group)->SetKeepBeyondLastBand(true);
            NativeGroup(group)->SetDistanceReference(0, Vector3f(0.0f, 0.0f, -2.0f));
        }
        // 128 thresholds would spill into the visible bit.
        float many[128] = {};
        if (!NativeGroup(m_Other.Get())->SetDistanceBands(many, 128))
        {
            printf("script: 128 bands refused\n");
            fflush(stdout);
        }
        Place();
    }

    int32_t CameraID()
    {
        ::Object* self = ::Object::IDToPointer(GetInstanceID());
        ::Component* component = dynamic_cast<::Component*>(self);
        ::GameObject* owner = component != nullptr ? component->GetGameObject() : nullptr;
        ::Component* camera = owner != nullptr ? owner->FindComponentOfType(20) : nullptr;
        return camera != nullptr ? camera->GetInstanceID() : 0;
    }

    // Spheres 0 and 1 in view, 2 far to the left, 3 behind the camera. On frame 2 sphere 0 leaves,
    // sphere 1 moves back into band 1 in view and sphere 2 comes into view.
    void Place()
    {
        const CullingSphere first[4] = {{Vector3f(0.0f, 0.0f, 0.0f), 0.2f},
                                        {Vector3f(0.5f, 0.0f, 0.0f), 0.2f},
                                        {Vector3f(-50.0f, 0.0f, 0.0f), 0.2f},
                                        {Vector3f(0.0f, 0.0f, -10.0f), 0.2f}};
        NativeGroup(m_Watched.Get())->SetBoundingSpheres(first, 4);
    }

    void Update()
    {
        if (++m_Frames == 2)
        {
            printf("script: [f%d] the spheres move\n", CurrentFrame());
            fflush(stdout);
            // Only positions change: the states since the last cull stay.
            ::CullingGroup* watched = NativeGroup(m_Watched.Get());
            const CullingSphere moved[4] = {{Vector3f(-50.0f, 0.0f, 0.0f), 0.2f},
                                            {Vector3f(0.5f, 0.0f, 2.5f), 0.2f},
                                            {Vector3f(0.0f, 0.0f, 0.0f), 0.2f},
                                            {Vector3f(0.0f, 0.0f, -10.0f), 0.2f}};
            for (int32_t i = 0; i < 4; ++i)
                watched->SetBoundingSphere(i, moved[i]);
        }
    }

    void OnDestroy()
    {
        // The watched and other groups are disposed; the forgotten one is left to its finaliser.
        if (m_Watched)
            m_Watched->Dispose();
        if (m_Other)
            m_Other->Dispose();
    }
};

void RegisterCullingGroupTestScripts(zeptoc::Image* image)
{
    AddInternalCallRegistration(&RegisterCullingGroupTestingCalls);
    zeptoc::ClassBuilder<CullingPrinter>(image, "Tests", "CullingPrinter")
        .Method<&CullingPrinter::OnEvent>("OnEvent");
    zeptoc::ClassBuilder<CullingWatcher, VexelEngine::CodeBehaviour>(image, "Tests", "CullingWatcher")
        .Method<&CullingWatcher::Awake>("Awake")
        .Method<&CullingWatcher::Update>("Update")
        .Method<&CullingWatcher::OnDestroy>("OnDestroy");
}
} // namespace TestScripts
