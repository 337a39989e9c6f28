/*
 * Declares the event object that GUI code reads to learn what kind of pass it is in and which
 * input caused it. Code reaches the event being handled through get_current, then asks for its
 * type, pointer data or key data, with the values crossing as plain integers and floats. The
 * properties for single modifier keys hold no state of their own: they are computed from the one
 * mask behind get_modifiers and set_modifiers.
 */
#pragma once
// VexelEngine.Event: the managed face of one immediate-mode GUI input event. The event data lives
// in a native record; every accessor is an internal call. KeyboardEvent turns a short key text
// ("#a", "^&f1", "page up") into a key-down event.
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Math/Bounds.h"
#include "ManagedAPI/Math/Vectors.h"
#include "Platform/Zeptoc/Collections.h"

namespace VexelEngine
{
// The numbers are written out, with gaps at 6 and 15, because get_type returns a bare int32_t; the
// layout code compares it with 8 and 12, so renumbering would break those tests.
enum class EventType : int32_t
{
    MouseDown = 0,
    MouseUp = 1,
    MouseMove = 2,
    MouseDrag = 3,
    KeyDown = 4,
    KeyUp = 5,
    Repaint = 7,
    Layout = 8,
    DragUpdated = 9,
    DragPerform = 10,
    Ignore = 11,
    Used = 12,
    ValidateCommand = 13,
    ExecuteCommand = 14,
    ContextClick = 16,
};

// One bit per key, so held keys combine by OR: Shift with Alt is 1 | 4 = 5.
enum class EventModifiers : int32_t
{
    None = 0,
    Shift = 1,
    Control = 2,
    Alt = 4,
    Command = 8,
    Numeric = 16,
    CapsLock = 32,
    FunctionKey = 64,
};

// A 16-bit key number: printable keys are their lower-case character code.
enum class KeyCode : int32_t
{
};

struct Event : zeptoc::Object
{
    // The native record; first after the header, where the bindings read it.
    void* m_Ptr;

    // May be null when no event is being handled; GUILayoutGroup::GetNext tests for that before it
    // reads the type.
    static inline Ref<Event> s_Current;
    static inline Ref<Event> s_MasterEvent;
    static inline Ref<zeptoc::Dictionary<Ref<zeptoc::String>, int32_t>> s_KeyNames;

    void Construct();
    void ConstructCopy(Event* other);
    void ConstructFromPointer(intptr_t pointer);
    void Finalize();

    int32_t get_rawType();
    int32_t get_type();
    void set_type(int32_t type);
    int32_t GetTypeForControl(int32_t controlID);
    Vector2 get_mousePosition();
    void set_mousePosition(Vector2 value);
    Vector2 get_delta();
    void set_delta(Vector2 value);
    int32_t get_button();
    void set_button(int32_t value);
    int32_t get_modifiers();
    void set_modifiers(int32_t value);
    float get_pressure();
    void set_pressure(float value);
    int32_t get_clickCount();
    void set_clickCount(int32_t value);
    char16_t get_character();
    void set_character(char16_t value);
    int32_t get_keyCode();
    void set_keyCode(int32_t value);
    Ref<zeptoc::String> get_commandName();
    void set_commandName(Ref<zeptoc::String> value);
    void Use();

    bool get_shift() { return Modifier(1); }
    void set_shift(bool value) { SetModifier(1, value); }
    bool get_control() { return Modifier(2); }
    void set_control(bool value) { SetModifier(2, value); }
    bool get_alt() { return Modifier(4); }
    void set_alt(bool value) { SetModifier(4, value); }
    bool get_command() { return Modifier(8); }
    void set_command(bool value) { SetModifier(8, value); }
    bool get_numeric() { return Modifier(16); }
    void set_numeric(bool value) { SetModifier(16, value); }
    bool get_capsLock() { return Modifier(32); }
    void set_capsLock(bool value) { SetModifier(32, value); }
    bool get_functionKey() { return Modifier(64); }
    bool get_isKey();
    bool get_isMouse();
    Ray get_mouseRay() { return Ray(Vector3(0, 1, 0), Vector3(0, 1, 0)); }
    void set_mouseRay(Ray) {}

    int32_t GetHashCodeImpl();
    bool EqualsImpl(zeptoc::Object* other);
    Ref<zeptoc::String> ToStringImpl();

    static Ref<Event> get_current() { return s_Current; }
    static void set_current(Ref<Event> event);
    static void Internal_MakeMasterEventCurrent();
    static void Internal_SetNativeEvent(intptr_t pointer);
    static Ref<Event> KeyboardEvent(Ref<zeptoc::String> key);
    static bool PopEvent(Event* event);
    static int32_t GetEventCount();

    static Ref<Event> New();

private:
    // Tests one bit and ignores the rest, so other held keys don't affect the answer.
    bool Modifier(int32_t bit) { return (get_modifiers() & bit) != 0; }
    // Changes one bit by reading the whole mask and writing it back, which keeps the other keys:
    // with a mask of 5, clearing Shift gives 5 & ~1 = 4, and setting Control gives 5 | 2 = 7.
    void SetModifier(int32_t bit, bool value)
    {
        const int32_t modifiers = get_modifiers();
        set_modifiers(value ? (modifiers | bit) : (modifiers & ~bit));
    }
};

void RegisterGUIEventClasses(zeptoc::Image* image);
} // namespace VexelEngine
