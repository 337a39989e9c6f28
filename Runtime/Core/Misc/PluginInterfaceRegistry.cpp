/*
 * Maps interface GUIDs to pointers and hands plug-ins a table of functions to look them up and
 * register their own. Start-up registration queues two steps: one creates the map and fills the
 * table, the next adds the engine's graphics interface through that table. Before the first step
 * and after clean-up the map is null, so lookups return null and registrations are dropped.
 */
#include "Runtime/Core/Misc/PluginInterfaceRegistry.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"

namespace
{
typedef core::map<PluginInterfaceGUID, void*, kMemPermanent> InterfaceMap;

InterfaceMap* gInterfaces = nullptr;
PluginInterfaces gInterfaceTable = {};
bool gTableFilled = false;
bool gPluginRegistryRegistered = false;

int32_t PluginRendererKind()
{
    return kPluginGraphicsRenderer;
}

void RegisterDeviceEventCallback(PluginDeviceEventCallback callback)
{
    EngineCallbackRegistry::Get().m_GfxDeviceEvent.Register(callback);
}

void UnregisterDeviceEventCallback(PluginDeviceEventCallback callback)
{
    EngineCallbackRegistry::Get().m_GfxDeviceEvent.Unregister(callback);
}

// Static and const, so its address stays valid for the process and clean-up has nothing to free.
const PluginGraphicsInterface kGraphicsInterface = {&PluginRendererKind, &RegisterDeviceEventCallback,
                                                    &UnregisterDeviceEventCallback};

void InitPluginRegistry(void*)
{
    if (gInterfaces == nullptr)
        gInterfaces = VexelNew<InterfaceMap>(kMemPermanent);
    gInterfaceTable.GetInterface = &PluginInterfaceRegistry::GetInterface;
    gInterfaceTable.RegisterInterface = &PluginInterfaceRegistry::RegisterInterface;
    gTableFilled = true;
}

void CleanupPluginRegistry(void*)
{
    // Cleared first, so GetPluginInterfaces returns null from here on. The function pointers stay
    // in the table, and a caller that kept it gets null lookups once the map is gone.
    gTableFilled = false;
    if (gInterfaces == nullptr)
        return;
    // Frees the map only; the registered interfaces belong to whoever registered them.
    VexelDelete(gInterfaces, kMemPermanent);
    gInterfaces = nullptr;
}

void RegisterGraphicsInterface(void*)
{
    // Through the table, as a plug-in would register its own.
    gInterfaceTable.RegisterInterface(kPluginGraphicsInterfaceGUID,
                                      const_cast<PluginGraphicsInterface*>(&kGraphicsInterface));
}
} // namespace

void* PluginInterfaceRegistry::GetInterface(PluginInterfaceGUID guid)
{
    if (gInterfaces == nullptr)
        return nullptr;
    const InterfaceMap::const_iterator it = gInterfaces->find(guid);
    return it != gInterfaces->end() ? it->second : nullptr;
}

void PluginInterfaceRegistry::RegisterInterface(PluginInterfaceGUID guid, void* ptr)
{
    if (gInterfaces == nullptr)
        return;
    // emplace keeps an existing entry, so the first registration of a GUID wins and a later one is
    // ignored.
    gInterfaces->emplace(guid, ptr);
}

const PluginInterfaces* GetPluginInterfaces()
{
    return gTableFilled ? &gInterfaceTable : nullptr;
}

const PluginGraphicsInterface& GetPluginGraphicsInterface()
{
    return kGraphicsInterface;
}

void RegisterPluginInterfaceRegistryStartup()
{
    if (gPluginRegistryRegistered)
        return;
    gPluginRegistryRegistered = true;
    // The graphics step calls through a function pointer that InitPluginRegistry sets, so it must
    // run second; hence the orders -1 and 0.
    RegisterStaticInitCleanup(&InitPluginRegistry, &CleanupPluginRegistry, -1, nullptr);
    RegisterStaticInitCleanup(&RegisterGraphicsInterface, nullptr, 0, nullptr);
}
