/*
 * Draws the registered screen-space elements for a camera and finds the one under a screen point.
 * Adding and removing only append to a queue; Render folds that queue into the ID set, while
 * HitTest reads the set as the last Render left it. Both resolve the IDs afresh on each call, so
 * no element pointer is kept between calls. The registry is shared by the layers and lives from
 * InitializeClass to CleanupClass; without it adds, removes, drawing and hit tests do nothing.
 */
#include "Runtime/Camera/GUILayer.h"

#include <algorithm>
#include <utility>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
// Layer 2 ("Ignore Raycast") is drawn but never hit.
constexpr uint32_t kIgnoreRaycastLayerBit = 1u << 2;

struct Registry
{
    // A set, so adding an ID twice leaves one entry and removing an absent one changes nothing.
    core::set<int32_t, kMemPoolAlloc> elements;
    // 1 add, 0 remove, applied in order by the next render.
    dynamic_array<std::pair<uint8_t, int32_t>> pending{kMemPoolAlloc};
};
Registry* s_Registry = nullptr;

Object* ProduceGUILayer(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<GUILayer>(label, label);
}

// Tries the pointer lookup first and goes through PPtr only when that finds nothing. The
// dynamic_cast yields null both for a null object and for one of another type, so callers need a
// single null test.
GUILayerElement* ResolveElement(int32_t instanceID)
{
    Object* object = Object::IDToPointer(instanceID);
    if (object == nullptr)
        object = PPtr<Object>(instanceID).Get();
    return dynamic_cast<GUILayerElement*>(object);
}

Camera* CameraOf(const GUILayer& layer)
{
    GameObject* go = layer.GetGameObject();
    return go != nullptr ? go->QueryComponent<Camera>() : nullptr;
}
} // namespace

// Without a game object or transform the depth is 0, so such an element still has a place in the
// sort.
float GUILayerElement::GetGUIElementDepth() const
{
    const GameObject* go = GetGameObject();
    const Transform* transform = go != nullptr ? go->GetTransform() : nullptr;
    return transform != nullptr ? transform->GetLocalPosition().z : 0.0f;
}

int32_t GUILayerElement::GetGUIElementLayer() const
{
    const GameObject* go = GetGameObject();
    return go != nullptr ? (int32_t)go->GetLayer() : 0;
}

namespace GUIElementRegistry
{
void Create()
{
    // A repeated call keeps the present registry and the IDs in it.
    if (s_Registry == nullptr)
        s_Registry = VexelNew<Registry>(kMemPoolAlloc);
}

void Destroy()
{
    VexelDelete(s_Registry, kMemPoolAlloc);
    // The null pointer is what the other functions test, and it lets Create build a new registry.
    s_Registry = nullptr;
}

bool Exists()
{
    return s_Registry != nullptr;
}

// ID 0 is dropped. Because the change is only queued, an element may register or unregister from
// inside its own callbacks without disturbing a loop over the set.
void Add(int32_t instanceID)
{
    if (s_Registry != nullptr && instanceID != 0)
        s_Registry->pending.push_back({(uint8_t)1, instanceID});
}

void Remove(int32_t instanceID)
{
    if (s_Registry != nullptr && instanceID != 0)
        s_Registry->pending.push_back({(uint8_t)0, instanceID});
}

size_t GetRegisteredCount()
{
    return s_Registry != nullptr ? s_Registry->elements.size() : 0;
}

size_t GetPendingCount()
{
    return s_Registry != nullptr ? s_Registry->pending.size() : 0;
}
} // namespace GUIElementRegistry

GUILayer::GUILayer(MemoryLabel label) : Behaviour(label) {}

GUILayer::~GUILayer() {}

IMPLEMENT_OBJECT_TRANSFERS(GUILayer)

void GUILayer::Render()
{
    if (s_Registry == nullptr)
        return;
    // Order decides the result: add then remove of the same ID leaves it out, remove then add
    // leaves it in.
    for (const std::pair<uint8_t, int32_t>& change : s_Registry->pending)
    {
        if (change.first != 0)
            s_Registry->elements.insert(change.second);
        else
            s_Registry->elements.erase(change.second);
    }
    // Cleared ahead of the exits below, so the changes count even when there is no camera or
    // device to draw with.
    s_Registry->pending.clear();
    if (s_Registry->elements.empty())
        return;

    // An ID whose element has gone (or is no longer an element) is skipped, as the hit test does.
    dynamic_array<GUILayerElement*> elements(kMemTempAlloc);
    elements.reserve(s_Registry->elements.size());
    for (int32_t id : s_Registry->elements)
        if (GUILayerElement* element = ResolveElement(id))
            elements.push_back(element);
    // Ascending depth puts larger z later and so on top, which agrees with HitTest preferring the
    // greater depth.
    std::sort(elements.begin(), elements.end(),
              [](const GUILayerElement* a, const GUILayerElement* b)
              { return a->GetGUIElementDepth() < b->GetGUIElementDepth(); });

    Camera* camera = CameraOf(*this);
    if (camera == nullptr || !IsGfxDevicePresent())
        return;
    const uint32_t cullingMask = camera->GetCullingMask();
    const Rectf pixelRect = camera->GetPixelRect();
    GfxDevice& device = GetGfxDeviceUnchecked();
    // The device's sRGB write state is saved here and put back after the loop, so later drawing is
    // unaffected.
    const bool sRGBWrite = device.GetSRGBWrite();
    device.SetSRGBWrite(false);
    for (GUILayerElement* element : elements)
    {
        const int32_t layer = element->GetGUIElementLayer();
        // The range test must come before the shift, since shifting a 32-bit value by a negative
        // count or by 32 is undefined. Layer 5 tests mask bit 0x20.
        if (layer >= 0 && layer < 32 && (cullingMask & (1u << layer)) != 0)
            element->RenderGUIElement(pixelRect);
    }
    device.SetSRGBWrite(sRGBWrite);
}

GUILayerElement* GUILayer::HitTest(const Vector2f& screenPosition)
{
    Camera* camera = CameraOf(*this);
    if (camera == nullptr || s_Registry == nullptr)
        return nullptr;
    bool converted = false;
    const Vector3f viewport =
        camera->ScreenToViewportPoint(Vector3f(screenPosition.x, screenPosition.y, 0.0f), &converted);
    // Written as a negated range so that NaN coordinates are rejected too. The upper bounds are
    // exclusive: a viewport x of exactly 1 misses.
    if (!converted || !(viewport.x >= 0.0f && viewport.x < 1.0f && viewport.y >= 0.0f && viewport.y < 1.0f))
        return nullptr;
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return nullptr;
    const float px = viewport.x * (float)screen->GetWidth();
    const float py = viewport.y * (float)screen->GetHeight();
    const uint32_t mask = camera->GetCullingMask() & ~kIgnoreRaycastLayerBit;
    const Rectf pixelRect = camera->GetPixelRect();

    GUILayerElement* best = nullptr;
    float bestDepth = 0.0f;
    for (int32_t id : s_Registry->elements)
    {
        GUILayerElement* element = ResolveElement(id);
        if (element == nullptr)
            continue;
        const int32_t layer = element->GetGUIElementLayer();
        if (layer < 0 || layer >= 32 || (mask & (1u << layer)) == 0)
            continue;
        const Rectf r = element->GetScreenRect(pixelRect);
        // Half-open bounds: a rectangle at x 10 with width 20 takes 10 up to but not including 30,
        // so touching neighbours never both claim the shared edge.
        if (!(r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height))
            continue;
        // The null test accepts the first hit whatever its depth, so negative depths work although
        // bestDepth starts at 0.
        const float depth = element->GetGUIElementDepth();
        // Ascending IDs: on equal depth the first one met stays.
        if (best == nullptr || depth > bestDepth)
        {
            best = element;
            bestDepth = depth;
        }
    }
    return best;
}

void GUILayer::RegisterClass()
{
    // The base class has to be registered before the derived one names it; the test avoids
    // registering it twice.
    if (GetClassRTTI(Behaviour::kClassID) == nullptr)
        Behaviour::RegisterClass();
    RegisterClassRTTI(kClassID, Behaviour::kClassID, "GUILayer", (int32_t)sizeof(GUILayer), &ProduceGUILayer,
                      false);
}

void GUILayer::InitializeClass()
{
    GUIElementRegistry::Create();
}

void GUILayer::CleanupClass()
{
    GUIElementRegistry::Destroy();
}

void GUILayer::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &GUILayer::RegisterClass, &GUILayer::InitializeClass, nullptr,
                           &GUILayer::CleanupClass);
}
