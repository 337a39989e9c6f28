#pragma once
// The immediate-mode GUI's per-behaviour control-ID list: the behaviour owns it, the GUI module
// fills it. Kept here so the owner needs no part of the GUI module.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

struct GUIControlEntry
{
    int32_t hint;
    int32_t id;
    bool focusable;
    uint8_t padding[3];
    float rect[4];
};
static_assert(sizeof(GUIControlEntry) == 28);

struct ObjectGUIState
{
    // 1 searching, 2 found the keyboard control, 3 next found.
    int32_t m_TabState = 1;
    int32_t m_FirstKeyboardControl = -1;
    int32_t m_LastKeyboardControl = -1;
    int32_t m_PreviousKeyboardControl = -1;
    int32_t m_NextKeyboardControl = -1;
    int32_t m_Found = 0;
    dynamic_array<GUIControlEntry> m_Controls{kMemDynamicArray};
    int32_t m_Cursor = 0;
};
