#pragma once
// The camera's GUI layer: draws the registered screen-space GUI elements over the camera's picture
// in depth order and finds the element under a screen point.
#include <cstdint>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

// The kind of component that a GUI layer draws. Elements register by instance ID
// (GUIElementRegistry::Add / Remove), normally when they are enabled and disabled.
class GUILayerElement : public Behaviour
{
public:
    explicit GUILayerElement(MemoryLabel label) : Behaviour(label) {}
    virtual void RenderGUIElement(const Rectf& cameraPixelRect) = 0;
    virtual Rectf GetScreenRect(const Rectf& cameraPixelRect) = 0;
    // The transform's local position z.
    float GetGUIElementDepth() const;
    int32_t GetGUIElementLayer() const;
};

// The process-wide set of element instance IDs with its pending changes.
namespace GUIElementRegistry
{
void Create();
void Destroy();
bool Exists();
// Queued; the next GUILayer::Render applies them in order.
void Add(int32_t instanceID);
void Remove(int32_t instanceID);
size_t GetRegisteredCount();
size_t GetPendingCount();
} // namespace GUIElementRegistry

class GUILayer : public Behaviour
{
public:
    static constexpr int32_t kClassID = ClassID::GUILayer;

    explicit GUILayer(MemoryLabel label);
    ~GUILayer() override;
    int32_t GetClassID() const override { return kClassID; }
    // No stored fields of its own.
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Behaviour::Transfer(transfer);
    }
    // Driven by its camera, not by an update manager.
    void AddToManager() override {}
    void RemoveFromManager() override {}

    void Render();
    // The element under the screen position, or null.
    GUILayerElement* HitTest(const Vector2f& screenPosition);

    static void RegisterClass();
    static void InitializeClass();
    static void CleanupClass();
    static void RegisterClassCallbacksEntry();
};
