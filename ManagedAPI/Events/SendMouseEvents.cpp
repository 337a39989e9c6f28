/*
 * Finds what lies under the pointer once per call and turns changes since the previous call into
 * mouse messages. DoSendMouseEvents goes through the cameras and fills one hit per slot: 0 for GUI
 * elements, 1 for the 3D ray, 2 for the 2D ray. SendEventsForSlot then compares each hit with the
 * remembered hover and pressed hits and sends enter, over, exit, down, drag and up. These memories
 * are static arrays, created on demand by EnsureStatics, so entry points call that before touching
 * them.
 */
#include "ManagedAPI/Events/SendMouseEvents.h"

#include <cmath>
#include <limits>

#include "ManagedAPI/Events/PersistentEvents.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "ManagedAPI/Math/ScalarMath.h"

namespace VexelEngine
{
namespace
{
Ref<zeptoc::TypedArray<MouseHitInfo>> NewHits()
{
    return zeptoc::StaticRefCast<zeptoc::TypedArray<MouseHitInfo>>(
        zeptoc::NewArray(zeptoc::ClassOf<MouseHitInfo>::s_Class, SendMouseEvents::kSlotCount));
}

void EnsureStatics()
{
    // A new runtime starts with its static references released.
    if (!SendMouseEvents::s_LastHit || !SendMouseEvents::s_MouseDownHit || !SendMouseEvents::s_CurrentHit)
        SendMouseEvents::InitialiseStatics();
}

void Send(MouseHitInfo& hit, const char* message)
{
    hit.SendMessage(zeptoc::NewStringFromUtf8(message));
}

// The element's game object when the camera's GUI layer has an element under the pointer.
Ref<GameObject> GUIElementUnder(Camera& camera, Vector3 position)
{
    Ref<GUILayer> layer = camera.GetComponent<GUILayer>();
    if (!VexelEngine::Object::Exists(layer.Get()))
        return nullptr;
    Ref<Object> element = layer->HitTest(position);
    // The class test has to precede the static_cast below, which would accept any object.
    if (!VexelEngine::Object::Exists(element.Get()) ||
        !zeptoc::IsInstanceOf(element.Get(), zeptoc::ClassOf<Component>::s_Class))
        return nullptr;
    return static_cast<Component*>(element.Get())->get_gameObject();
}
} // namespace

void MouseHitInfo::SendMessage(Ref<zeptoc::String> name)
{
    // An empty hit raises here, so the senders below test IsValid first.
    if (!target)
        zeptoc::RaiseNullReferenceException();
    // An object without a handler for the message is no error; most objects under the pointer have
    // none.
    target->SendMessage(std::move(name), nullptr, SendMessageOptions::DontRequireReceiver);
}

// The camera counts as well: the same object seen through another camera is a different hit and
// leads to an exit and a new enter.
bool MouseHitInfo::Compare(MouseHitInfo a, MouseHitInfo b)
{
    return VexelEngine::Object::CompareBaseObjects(a.target.Get(), b.target.Get()) &&
           VexelEngine::Object::CompareBaseObjects(a.camera.Get(), b.camera.Get());
}

// Both halves must still exist, so a remembered hit stops receiving messages once its object or
// camera is destroyed.
bool MouseHitInfo::IsValid(MouseHitInfo hit)
{
    return VexelEngine::Object::Exists(hit.target.Get()) && VexelEngine::Object::Exists(hit.camera.Get());
}

void SendMouseEvents::InitialiseStatics()
{
    s_MouseUsed = false;
    s_LastHit = NewHits();
    s_MouseDownHit = NewHits();
    s_CurrentHit = NewHits();
    s_Cameras = nullptr;
}

void SendMouseEvents::SetMouseMoved()
{
    // Must come before the flag is set: InitialiseStatics resets the flag and would lose it.
    EnsureStatics();
    s_MouseUsed = true;
}

void SendMouseEvents::DoSendMouseEvents(int32_t skipRenderTextureCameras)
{
    s_LastSkipRenderTextureCameras = skipRenderTextureCameras;
    EnsureStatics();
    const Vector3 mouse = Input::get_mousePosition();
    const int32_t count = Camera::get_allCamerasCount();
    // The array is reused from call to call and replaced only when the number of cameras changes.
    if (!s_Cameras || (int32_t)s_Cameras->GetLength() != count)
        s_Cameras = zeptoc::StaticRefCast<zeptoc::TypedArray<Ref<Camera>>>(
            zeptoc::NewArray(zeptoc::ClassOf<Camera>::s_Class, count));
    Camera::GetAllCameras(s_Cameras);
    // Held for the frame: a message receiver may replace the statics.
    Ref<zeptoc::TypedArray<MouseHitInfo>> current = s_CurrentHit;
    Ref<zeptoc::TypedArray<Ref<Camera>>> cameras = s_Cameras;
    // Cleared first because a camera may leave a slot untouched, and last frame's hit would then
    // pass for a new one.
    for (int32_t i = 0; i < kSlotCount; ++i)
        current->At(i) = MouseHitInfo{};

    // With the flag set no camera is asked and all slots stay empty, so hovered objects get their
    // exit and a released button gives no up-as-button.
    if (!s_MouseUsed)
    {
        for (uint32_t c = 0; c < cameras->GetLength(); ++c)
        {
            Ref<Camera> camera = cameras->At(c);
            if (!VexelEngine::Object::Exists(camera.Get()))
                continue;
            if (skipRenderTextureCameras != 0 &&
                VexelEngine::Object::Exists(camera->get_targetTexture().Get()))
                continue;
            if (!camera->get_pixelRect().Contains(Vector2(mouse.x, mouse.y)))
                continue;

            Ref<GameObject> element = GUIElementUnder(*camera, mouse);
            // Written by each camera that gets here, with or without an element, so the last such
            // camera decides slot 0. It precedes the event mask test, so the mask does not affect
            // GUI elements.
            current->At(0) = element ? MouseHitInfo{element, camera} : MouseHitInfo{};

            const int32_t eventMask = camera->get_eventMask();
            // Skips the rays only; slots 1 and 2 keep what earlier cameras found.
            if (eventMask == 0)
                continue;
            Ray ray = camera->ScreenPointToRay(mouse);
            const float d = ray.m_Direction.z;
            // Stretches the clip depth to the length of a slanted ray: near 1, far 101 and z -0.5
            // give |100 / -0.5| = 200. A ray with almost no z would divide by zero and gets an
            // unlimited length instead.
            const float distance =
                ScalarMath::Approximately(0.0f, d)
                    ? std::numeric_limits<float>::infinity()
                    : std::fabs((camera->get_farClipPlane() - camera->get_nearClipPlane()) / d);
            // A layer must be both drawn by the camera and open to events: 0110 and 0011 leave
            // 0010.
            const int32_t mask = camera->get_cullingMask() & eventMask;
            // Only a camera that clears what earlier cameras drew hides their hits.
            const int32_t clearFlags = camera->get_clearFlags();
            const bool clears = clearFlags == 1 || clearFlags == 2;

            // Later cameras win. If an earlier one hit X and this one misses, X stays unless this
            // camera clears, in which case the slot is emptied.
            Ref<GameObject> hit3D = camera->RaycastTry(&ray, distance, mask);
            if (hit3D)
                current->At(1) = MouseHitInfo{hit3D, camera};
            else if (clears)
                current->At(1) = MouseHitInfo{};

            Ref<GameObject> hit2D = camera->RaycastTry2D(&ray, distance, mask);
            if (hit2D)
                current->At(2) = MouseHitInfo{hit2D, camera};
            else if (clears)
                current->At(2) = MouseHitInfo{};
        }
    }
    // Sending waits until all cameras are done, so receivers see only the final hit. It is passed
    // by value and cannot change under the slot's processing.
    for (int32_t i = 0; i < kSlotCount; ++i)
        SendEventsForSlot(i, current->At(i));
    // Lowered at the end, so one SetMouseMoved call suppresses the hits of a single pass.
    s_MouseUsed = false;
}

void SendMouseEvents::SendEventsForSlot(int32_t slot, MouseHitInfo hit)
{
    EnsureStatics();
    if (slot < 0 || slot >= kSlotCount)
        zeptoc::RaiseIndexOutOfRangeException();
    // Held locally, so the arrays stay alive and the same even if a receiver replaces the statics.
    Ref<zeptoc::TypedArray<MouseHitInfo>> down = s_MouseDownHit;
    Ref<zeptoc::TypedArray<MouseHitInfo>> last = s_LastHit;
    if (Input::GetMouseButtonDown(0))
    {
        if (MouseHitInfo::IsValid(hit))
        {
            // Remembers where the press began; drag and up go to this object wherever the pointer
            // is by then.
            down->At(slot) = hit;
            Send(down->At(slot), kMouseDownMessage);
        }
    }
    else if (Input::GetMouseButton(0))
    {
        if (MouseHitInfo::IsValid(down->At(slot)))
            Send(down->At(slot), kMouseDragMessage);
    }
    else if (MouseHitInfo::IsValid(down->At(slot)))
    {
        // Copied: a receiver may change the slot.
        MouseHitInfo pressed = down->At(slot);
        // Press on A and release on A sends up-as-button, then up. Released over B, A gets only
        // the up and B neither.
        if (MouseHitInfo::Compare(hit, pressed))
            Send(pressed, kMouseUpAsButtonMessage);
        Send(pressed, kMouseUpMessage);
        // Emptied so that the release is reported once and not again on the next call.
        down->At(slot) = MouseHitInfo{};
    }

    // Hovering is handled apart from the buttons. Moving from A to B sends exit to A, then enter
    // and over to B; staying on B sends over alone.
    if (!MouseHitInfo::Compare(hit, last->At(slot)))
    {
        MouseHitInfo left = last->At(slot);
        if (MouseHitInfo::IsValid(left))
            Send(left, kMouseExitMessage);
        if (MouseHitInfo::IsValid(hit))
        {
            Send(hit, kMouseEnterMessage);
            Send(hit, kMouseOverMessage);
        }
    }
    else if (MouseHitInfo::IsValid(hit))
    {
        Send(hit, kMouseOverMessage);
    }
    // Stored after the sends and even when empty, so returning to the same object later counts as
    // a new enter.
    last->At(slot) = hit;
}

void RegisterMouseEventClasses(zeptoc::Image* image)
{
    const char* ns = "VexelEngine";
    zeptoc::ClassBuilder<MouseHitInfo>(image, ns, "MouseHitInfo")
        .Field("target", &MouseHitInfo::target)
        .Field("camera", &MouseHitInfo::camera)
        .Method<&MouseHitInfo::SendMessage>("SendMessage")
        .Method<&MouseHitInfo::Compare>("Compare")
        .Method<&MouseHitInfo::IsValid>("IsValid");
    using S = SendMouseEvents;
    // The four reference statics are registered under names with m_ where the C++ members have s_;
    // a lookup by name needs the registered form.
    zeptoc::ClassBuilder<SendMouseEvents>(image, ns, "SendMouseEvents")
        .StaticField("s_MouseUsed", &S::s_MouseUsed, zeptoc::kFieldPrivate)
        .StaticField("m_LastHit", &S::s_LastHit, zeptoc::kFieldPrivate)
        .StaticField("m_MouseDownHit", &S::s_MouseDownHit, zeptoc::kFieldPrivate)
        .StaticField("m_CurrentHit", &S::s_CurrentHit, zeptoc::kFieldPrivate)
        .StaticField("m_Cameras", &S::s_Cameras, zeptoc::kFieldPrivate)
        .Method<&S::InitialiseStatics>("InitialiseStatics")
        .Method<&S::SetMouseMoved>("SetMouseMoved")
        .Method<&S::DoSendMouseEvents>("DoSendMouseEvents")
        .Method<&S::SendEventsForSlot>("SendEventsForSlot");
    // The hit arrays of a new runtime are made on first use; the flag is plain data.
    SendMouseEvents::s_MouseUsed = false;
}

// RegisterEngineRecordClasses has to run on the image first, because the event classes look up the
// callback interface it registers.
void RegisterEventClasses(zeptoc::Image* image)
{
    RegisterPersistentEventClasses(image);
    RegisterMouseEventClasses(image);
}
} // namespace VexelEngine
