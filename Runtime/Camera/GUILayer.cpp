#include "Runtime/Camera/GUILayer.h"

float GUILayerElement::GetGUIElementDepth() const { return 0.0f; }
int32_t GUILayerElement::GetGUIElementLayer() const { return 0; }

namespace GUIElementRegistry
{
void Create() {}
void Destroy() {}
bool Exists() { return false; }
void Add(int32_t) {}
void Remove(int32_t) {}
size_t GetRegisteredCount() { return 0; }
size_t GetPendingCount() { return 0; }
} // namespace GUIElementRegistry

GUILayer::GUILayer(MemoryLabel label) : Behaviour(label) {}
GUILayer::~GUILayer() {}
void GUILayer::Render() {}
GUILayerElement* GUILayer::HitTest(const Vector2f&) { return nullptr; }
void GUILayer::RegisterClass() {}
void GUILayer::InitializeClass() {}
void GUILayer::CleanupClass() {}
void GUILayer::RegisterClassCallbacksEntry() {}
