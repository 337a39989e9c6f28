#pragma once
// Interfaces that native plug-ins look up by a 128-bit ID. A plug-in is handed the two-function
// table; the engine registers its graphics interface in the start-up pass. This player loads no
// plug-in, so only the table's users would read the registry.
#include <cstdint>

struct PluginInterfaceGUID
{
    uint64_t m_High;
    uint64_t m_Low;

    bool operator<(const PluginInterfaceGUID& o) const
    {
        return m_High != o.m_High ? m_High < o.m_High : m_Low < o.m_Low;
    }
    bool operator==(const PluginInterfaceGUID& o) const { return m_High == o.m_High && m_Low == o.m_Low; }
};

struct PluginInterfaceRegistry
{
    // The registered pointer, or null (also before the start-up pass and after shutdown).
    static void* GetInterface(PluginInterfaceGUID guid);
    // The first registration of an ID stays; a later one is discarded. Ignored while no registry
    // exists.
    static void RegisterInterface(PluginInterfaceGUID guid, void* ptr);
};

// What a plug-in is given.
struct PluginInterfaces
{
    void* (*GetInterface)(PluginInterfaceGUID guid);
    void (*RegisterInterface)(PluginInterfaceGUID guid, void* ptr);
};
// The table, filled by the start-up pass; null before and after.
const PluginInterfaces* GetPluginInterfaces();

// The engine's graphics interface for plug-ins.
typedef void (*PluginDeviceEventCallback)(int32_t eventType);
struct PluginGraphicsInterface
{
    int32_t (*GetRenderer)();
    // Appends to the graphics-device event list of the engine callback registry; a full list (32)
    // logs "Callback registration failed. Increase kMaxCallback." and refuses.
    void (*RegisterDeviceEventCallback)(PluginDeviceEventCallback callback);
    // Removes the first equal entry, keeping the others in order.
    void (*UnregisterDeviceEventCallback)(PluginDeviceEventCallback callback);
};
constexpr PluginInterfaceGUID kPluginGraphicsInterfaceGUID = {0x7CBA0A9CA4DDB544ull, 0x8C5AD4926EB17B11ull};
// The renderer kind a plug-in is told (OpenGL ES).
constexpr int32_t kPluginGraphicsRenderer = 4;
// The one record; what the start-up pass registers.
const PluginGraphicsInterface& GetPluginGraphicsInterface();

// Puts the registry's start-up and shut-down steps into the registry of such steps; called before its
// start-up pass. A second call adds nothing.
void RegisterPluginInterfaceRegistryStartup();
