#pragma once
// The device capabilities only the base device's own drawing reads; the concrete device sets them
// when it is created, next to the graphics capabilities record.
struct DeviceDrawCaps
{
    // Immediate mode writes into the dynamic vertex buffer instead of its own buffer.
    bool immediateModeUsesDynamicVBO = false;
    // Vertex attributes use slots 12 and up.
    bool useHighAttributeSlots = false;
};

DeviceDrawCaps& GetDeviceDrawCaps();
