#pragma once
// The engine calls a game frame reads, answered without an engine: no touch, key, button or tilt,
// a 1280 x 720 screen, no main camera and frames of 1/60 s. Shared by the play update's bench and the
// test that its frames allocate nothing.
#include <cstring>

#include "ManagedAPI/Input/InputClasses.h"
#include "Platform/Zeptoc/Object.h"
#include "Runtime/Scripting/InternalCalls.h"

namespace IdleFrameInput
{
inline float s_Time = 0.0f;

inline bool No(int32_t)
{
    return false;
}
inline float NoAxis(zeptoc::Object*)
{
    return 0.0f;
}
inline void Zero(VexelEngine::Vector3* out)
{
    *out = VexelEngine::Vector3(0.0f, 0.0f, 0.0f);
}
inline VexelEngine::Touch NoTouch(int32_t)
{
    return VexelEngine::Touch();
}
inline int32_t None()
{
    return 0;
}
inline int32_t Landscape()
{
    return 3;
}
inline float Now()
{
    return s_Time += 1.0f / 60.0f;
}
inline float Delta()
{
    return 1.0f / 60.0f;
}
inline int32_t Width()
{
    return 1280;
}
inline int32_t Height()
{
    return 720;
}
inline void SetSleep(int32_t) {}
inline zeptoc::Object* NoCamera()
{
    return nullptr;
}

// Stubs resolve once: these are resolved afresh when used and dropped after.
inline void Forget()
{
    for (InternalCallStub* stub = GetFirstInternalCallStub(); stub != nullptr; stub = stub->m_Next)
        for (const char* prefix : {"VexelEngine.Input::", "VexelEngine.Time::", "VexelEngine.Screen::",
                                   "VexelEngine.Camera::get_main"})
            if (strncmp(stub->m_Signature, prefix, strlen(prefix)) == 0)
                stub->m_Function = nullptr;
}

inline void Use()
{
    RegisterInternalCall("VexelEngine.Input::GetKeyInt", &No);
    RegisterInternalCall("VexelEngine.Input::GetKeyDownInt", &No);
    RegisterInternalCall("VexelEngine.Input::GetAxisRaw", &NoAxis);
    RegisterInternalCall("VexelEngine.Input::GetMouseButton", &No);
    RegisterInternalCall("VexelEngine.Input::GetMouseButtonDown", &No);
    RegisterInternalCall("VexelEngine.Input::GetMouseButtonUp", &No);
    RegisterInternalCall("VexelEngine.Input::INTERNAL_get_mousePosition", &Zero);
    RegisterInternalCall("VexelEngine.Input::INTERNAL_get_acceleration", &Zero);
    RegisterInternalCall("VexelEngine.Input::GetTouch", &NoTouch);
    RegisterInternalCall("VexelEngine.Input::get_touchCount", &None);
    RegisterInternalCall("VexelEngine.Input::get_deviceOrientation", &Landscape);
    RegisterInternalCall("VexelEngine.Time::get_time", &Now);
    RegisterInternalCall("VexelEngine.Time::get_deltaTime", &Delta);
    RegisterInternalCall("VexelEngine.Screen::get_width", &Width);
    RegisterInternalCall("VexelEngine.Screen::get_height", &Height);
    RegisterInternalCall("VexelEngine.Screen::set_sleepTimeout", &SetSleep);
    RegisterInternalCall("VexelEngine.Camera::get_main", &NoCamera);
    Forget();
}
} // namespace IdleFrameInput
