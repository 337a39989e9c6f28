#include "Runtime/Core/Misc/EngineCallbackRegistry.h"

#include <cstddef>

namespace
{
// Constant-initialised: every array is empty before any static initialiser registers.
constinit EngineCallbackRegistry gEngineCallbackRegistry;

// Start-up and shutdown code refers to the arrays by index: keep the members in that order.
constexpr size_t kArraySize = sizeof(CallbackArray);
static_assert(sizeof(EngineCallbackRegistry::CameraCallbacks) == kArraySize &&
                  sizeof(EngineCallbackRegistry::RendererTypeCallbacks) == kArraySize,
              "every callback array has the same layout");
static_assert(sizeof(EngineCallbackRegistry) == kEngineCallbackArrayCount * kArraySize);
static_assert(offsetof(EngineCallbackRegistry, m_SceneRecordRemoved) == 2 * kArraySize);
static_assert(offsetof(EngineCallbackRegistry, m_GlobalManagersPreloaded) == 9 * kArraySize);
static_assert(offsetof(EngineCallbackRegistry, m_EngineCleanup) == 12 * kArraySize);
static_assert(offsetof(EngineCallbackRegistry, m_Shutdown) == 17 * kArraySize);
static_assert(offsetof(EngineCallbackRegistry, m_ExitPlayMode) == 20 * kArraySize);
static_assert(offsetof(EngineCallbackRegistry, m_AfterCulling) == 23 * kArraySize);
static_assert(offsetof(EngineCallbackRegistry, m_RendererTypeVisible) == 24 * kArraySize);
static_assert(offsetof(EngineCallbackRegistry, m_GfxDeviceEvent) == 35 * kArraySize);
} // namespace

EngineCallbackRegistry& EngineCallbackRegistry::Get()
{
    return gEngineCallbackRegistry;
}
