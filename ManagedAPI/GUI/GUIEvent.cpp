/*
 * Wraps a native input event in a managed Event object and turns key texts such as "^f1" into
 * events. The accessors keep no values of their own: they hand the object to an internal call,
 * which reads or writes the native event. Equality, hashing, the text form and key parsing are
 * worked out here from those accessors. The current event is known on both sides, so the functions
 * that change s_Current also pass its pointer to Internal_SetNativeEvent. Registration must come
 * before any parsing, because it fills the KeyCode enum that KeyboardEvent falls back on and
 * clears the shared statics.
 */
#include "ManagedAPI/GUI/GUIEvent.h"

#include <string>

#include "ManagedAPI/Application/ApplicationClasses.h"
#include "Platform/Zeptoc/Text.h"

namespace VexelEngine
{
namespace
{
// The signatures leave out the instance: for a member such as get_type() the call still passes the
// event object first, ahead of the listed arguments. Where the text names VexelEngine.Event as the
// first parameter of an INTERNAL_CALL form, that is the same object.
InternalCallStub sInit("VexelEngine.Event::Init()");
InternalCallStub sCleanup("VexelEngine.Event::Cleanup()");
InternalCallStub sInitCopy("VexelEngine.Event::InitCopy(VexelEngine.Event)");
InternalCallStub sInitPtr("VexelEngine.Event::InitPtr(System.IntPtr)");
InternalCallStub sGetRawType("VexelEngine.Event::get_rawType()");
InternalCallStub sGetType("VexelEngine.Event::get_type()");
InternalCallStub sSetType("VexelEngine.Event::set_type(VexelEngine.EventType)");
InternalCallStub sGetTypeForControl("VexelEngine.Event::GetTypeForControl(System.Int32)");
InternalCallStub sGetMousePosition("VexelEngine.Event::Internal_GetMousePosition(VexelEngine.Vector2&)");
InternalCallStub sSetMousePosition(
    "VexelEngine.Event::INTERNAL_CALL_Internal_SetMousePosition(VexelEngine.Event,VexelEngine.Vector2&)");
InternalCallStub sGetMouseDelta("VexelEngine.Event::Internal_GetMouseDelta(VexelEngine.Vector2&)");
InternalCallStub sSetMouseDelta(
    "VexelEngine.Event::INTERNAL_CALL_Internal_SetMouseDelta(VexelEngine.Event,VexelEngine.Vector2&)");
InternalCallStub sGetButton("VexelEngine.Event::get_button()");
InternalCallStub sSetButton("VexelEngine.Event::set_button(System.Int32)");
InternalCallStub sGetModifiers("VexelEngine.Event::get_modifiers()");
InternalCallStub sSetModifiers("VexelEngine.Event::set_modifiers(VexelEngine.EventModifiers)");
InternalCallStub sGetPressure("VexelEngine.Event::get_pressure()");
InternalCallStub sSetPressure("VexelEngine.Event::set_pressure(System.Single)");
InternalCallStub sGetClickCount("VexelEngine.Event::get_clickCount()");
InternalCallStub sSetClickCount("VexelEngine.Event::set_clickCount(System.Int32)");
InternalCallStub sGetCharacter("VexelEngine.Event::get_character()");
InternalCallStub sSetCharacter("VexelEngine.Event::set_character(System.Char)");
InternalCallStub sGetCommandName("VexelEngine.Event::get_commandName()");
InternalCallStub sSetCommandName("VexelEngine.Event::set_commandName(System.String)");
InternalCallStub sGetKeyCode("VexelEngine.Event::get_keyCode()");
InternalCallStub sSetKeyCode("VexelEngine.Event::set_keyCode(VexelEngine.KeyCode)");
InternalCallStub sUse("VexelEngine.Event::Use()");
InternalCallStub sSetNativeEvent("VexelEngine.Event::Internal_SetNativeEvent(System.IntPtr)");
InternalCallStub sPopEvent("VexelEngine.Event::PopEvent(VexelEngine.Event)");
InternalCallStub sGetEventCount("VexelEngine.Event::GetEventCount()");

// Widens Event* to Object*, so the internal calls are made with the base pointer type instead of
// one deduced from Event.
zeptoc::Object* Self(zeptoc::Object* self)
{
    return self;
}

// One row of the key table: the character and key code it gives, and what it does to the
// function-key bit (+1 set, -1 clear, 0 leave).
struct KeyRow
{
    // 0 leaves the event's character as it was.
    char16_t character;
    int32_t keyCode;
    int32_t functionKey;
};

// Rows 0 to 48; the texts that name them follow.
const KeyRow kKeyRows[49] = {
    {u'0', 256, 0}, {u'1', 257, 0}, {u'2', 258, 0}, {u'3', 259, 0}, {u'4', 260, 0},  {u'5', 261, 0},
    {u'6', 262, 0}, {u'7', 263, 0}, {u'8', 264, 0}, {u'9', 265, 0}, {u'.', 266, 0},  {u'/', 267, 0},
    {u'-', 269, 0}, {u'+', 270, 0}, {u'=', 272, 0}, {u'=', 272, 0}, {u'\n', 271, 0}, {0, 273, 1},
    {0, 274, 1},    {0, 276, 1},    {0, 275, 1},    {0, 277, 1},    {0, 278, 1},     {0, 279, 1},
    {0, 281, 1},    {0, 280, 1},    {0, 280, 1},    {0, 281, 1},    {0, 8, 1},       {0, 127, 1},
    {0, 9, 0},      {0, 282, 1},    {0, 283, 1},    {0, 284, 1},    {0, 285, 1},     {0, 286, 1},
    {0, 287, 1},    {0, 288, 1},    {0, 289, 1},    {0, 290, 1},    {0, 291, 1},     {0, 292, 1},
    {0, 293, 1},    {0, 294, 1},    {0, 295, 1},    {0, 296, 1},    {0, 27, 0},      {u'\n', 13, -1},
    {u' ', 32, -1},
};
// Matched to kKeyRows by position, so both tables must be edited together: "f1" is entry 31 and
// row 31 gives key code 282. Several names may lead to one code, as "pgdown" and "page down"
// (entries 24 and 27) both give 281. Names must be lower case and distinct, since KeyboardEvent
// lowers its input before the lookup and the index is built with one Add per name.
const char* const kKeyNames[49] = {
    "[0]",   "[1]",    "[2]",  "[3]", "[4]",    "[5]",     "[6]",     "[7]",       "[8]",       "[9]",
    "[.]",   "[/]",    "[-]",  "[+]", "=",      "[=]",     "[enter]", "up",        "down",      "left",
    "right", "insert", "home", "end", "pgdown", "page up", "pgup",    "page down", "backspace", "delete",
    "tab",   "f1",     "f2",   "f3",  "f4",     "f5",      "f6",      "f7",        "f8",        "f9",
    "f10",   "f11",    "f12",  "f13", "f14",    "f15",     "escape",  "return",    "space",
};

// The names the fallback parse accepts, with letter case ignored.
struct KeyMember
{
    const char* name;
    int32_t value;
};
// Also the source of the KeyCode enum's members at registration, so an entry added here becomes
// visible to managed code as well. Letters and the Alpha digits are added by loops there.
const KeyMember kKeyMembers[] = {
    {"None", 0},
    {"Backspace", 8},
    {"Tab", 9},
    {"Clear", 12},
    {"Return", 13},
    {"Pause", 19},
    {"Escape", 27},
    {"Space", 32},
    {"Delete", 127},
    {"Keypad0", 256},
    {"Keypad1", 257},
    {"Keypad2", 258},
    {"Keypad3", 259},
    {"Keypad4", 260},
    {"Keypad5", 261},
    {"Keypad6", 262},
    {"Keypad7", 263},
    {"Keypad8", 264},
    {"Keypad9", 265},
    {"KeypadPeriod", 266},
    {"KeypadDivide", 267},
    {"KeypadMultiply", 268},
    {"KeypadMinus", 269},
    {"KeypadPlus", 270},
    {"KeypadEnter", 271},
    {"KeypadEquals", 272},
    {"UpArrow", 273},
    {"DownArrow", 274},
    {"RightArrow", 275},
    {"LeftArrow", 276},
    {"Insert", 277},
    {"Home", 278},
    {"End", 279},
    {"PageUp", 280},
    {"PageDown", 281},
    {"F1", 282},
    {"F2", 283},
    {"F3", 284},
    {"F4", 285},
    {"F5", 286},
    {"F6", 287},
    {"F7", 288},
    {"F8", 289},
    {"F9", 290},
    {"F10", 291},
    {"F11", 292},
    {"F12", 293},
    {"F13", 294},
    {"F14", 295},
    {"F15", 296},
    {"Numlock", 300},
    {"CapsLock", 301},
    {"RightShift", 303},
    {"LeftShift", 304},
    {"RightControl", 305},
    {"LeftControl", 306},
    {"RightAlt", 307},
    {"LeftAlt", 308},
    {"Mouse0", 323},
    {"Mouse1", 324},
    {"Mouse2", 325},
};

Ref<zeptoc::String> EventText(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}

// Gives an empty string for null. The result is a copy of its own, so it does not depend on the
// temporary conversion.
std::string EventUtf8(const zeptoc::String* text)
{
    return text != nullptr ? std::string(zeptoc::StringToUtf8(text).c_str()) : std::string();
}

// 4 is KeyDown and 5 is KeyUp in the numbering of TypeName.
bool IsKeyType(int32_t type)
{
    return type == 4 || type == 5;
}

// Covers 0 to 3: press, release, move and drag.
bool IsMouseType(int32_t type)
{
    return type >= 0 && type <= 3;
}

// Indexed directly by the event type, so the order is fixed. 6 and 15 have no EventType member and
// are shown as their number to keep the later names in place; values outside 0 to 16 give
// "unknown".
const char* TypeName(int32_t type)
{
    static const char* const kNames[] = {
        "MouseDown", "MouseUp",         "MouseMove",      "MouseDrag",   "KeyDown",     "KeyUp",
        "6",         "Repaint",         "Layout",         "DragUpdated", "DragPerform", "Ignore",
        "Used",      "ValidateCommand", "ExecuteCommand", "15",          "ContextClick"};
    return type >= 0 && type <= 16 ? kNames[type] : "unknown";
}
} // namespace

// Allocation and construction are separate steps: Construct is what managed code reaches as the
// constructor, so it has to be called by hand here.
Ref<Event> Event::New()
{
    Ref<Event> event = zeptoc::StaticRefCast<Event>(zeptoc::NewObject(zeptoc::ClassOf<Event>::s_Class));
    event->Construct();
    return event;
}

void Event::Construct()
{
    CallInternal<void>(sInit, Self(this));
}

// The null test comes before the internal call, so a bad argument raises before any native copy is
// attempted.
void Event::ConstructCopy(Event* other)
{
    if (other == nullptr)
        zeptoc::RaiseArgumentException("Event to copy from is null.");
    CallInternal<void>(sInitCopy, Self(this), Self(other));
}

void Event::ConstructFromPointer(intptr_t pointer)
{
    CallInternal<void>(sInitPtr, Self(this), pointer);
}

void Event::Finalize()
{
    // An event may reach its finalizer with no native event attached, for instance when
    // ConstructCopy raised on null; there is then nothing to clean up.
    if (m_Ptr != nullptr)
        CallInternal<void>(sCleanup, Self(this));
}

int32_t Event::get_rawType()
{
    return CallInternal<int32_t>(sGetRawType, Self(this));
}
int32_t Event::get_type()
{
    return CallInternal<int32_t>(sGetType, Self(this));
}
void Event::set_type(int32_t type)
{
    CallInternal<void>(sSetType, Self(this), type);
}
int32_t Event::GetTypeForControl(int32_t controlID)
{
    return CallInternal<int32_t>(sGetTypeForControl, Self(this), controlID);
}
Vector2 Event::get_mousePosition()
{
    // The engine writes the result through the address, and the zeros are what remains if it
    // writes nothing.
    Vector2 value(0, 0);
    CallInternal<void>(sGetMousePosition, Self(this), &value);
    return value;
}
void Event::set_mousePosition(Vector2 value)
{
    CallInternal<void>(sSetMousePosition, Self(this), &value);
}
Vector2 Event::get_delta()
{
    Vector2 value(0, 0);
    CallInternal<void>(sGetMouseDelta, Self(this), &value);
    return value;
}
void Event::set_delta(Vector2 value)
{
    CallInternal<void>(sSetMouseDelta, Self(this), &value);
}
int32_t Event::get_button()
{
    return CallInternal<int32_t>(sGetButton, Self(this));
}
void Event::set_button(int32_t value)
{
    CallInternal<void>(sSetButton, Self(this), value);
}
int32_t Event::get_modifiers()
{
    return CallInternal<int32_t>(sGetModifiers, Self(this));
}
void Event::set_modifiers(int32_t value)
{
    CallInternal<void>(sSetModifiers, Self(this), value);
}
float Event::get_pressure()
{
    return CallInternal<float>(sGetPressure, Self(this));
}
void Event::set_pressure(float value)
{
    CallInternal<void>(sSetPressure, Self(this), value);
}
int32_t Event::get_clickCount()
{
    return CallInternal<int32_t>(sGetClickCount, Self(this));
}
void Event::set_clickCount(int32_t value)
{
    CallInternal<void>(sSetClickCount, Self(this), value);
}
char16_t Event::get_character()
{
    return CallInternal<char16_t>(sGetCharacter, Self(this));
}
void Event::set_character(char16_t value)
{
    CallInternal<void>(sSetCharacter, Self(this), value);
}
int32_t Event::get_keyCode()
{
    return CallInternal<int32_t>(sGetKeyCode, Self(this));
}
void Event::set_keyCode(int32_t value)
{
    CallInternal<void>(sSetKeyCode, Self(this), value);
}
Ref<zeptoc::String> Event::get_commandName()
{
    // The cast is unchecked and relies on the engine returning a string object or null.
    return Ref<zeptoc::String>(
        static_cast<zeptoc::String*>(CallInternal<zeptoc::Object*>(sGetCommandName, Self(this))));
}
void Event::set_commandName(Ref<zeptoc::String> value)
{
    CallInternal<void>(sSetCommandName, Self(this), static_cast<zeptoc::Object*>(value.Get()));
}
void Event::Use()
{
    CallInternal<void>(sUse, Self(this));
}

bool Event::get_isKey()
{
    return IsKeyType(get_type());
}

bool Event::get_isMouse()
{
    return IsMouseType(get_type());
}

// Starts from the key code for keys, the position's hash for mouse events and 1 for other types,
// then multiplies by 37 and ORs in the modifiers. Key code 97 with modifiers 2 gives 3589 | 2 =
// 3591. The product is taken unsigned because signed overflow would be undefined in C++.
int32_t Event::GetHashCodeImpl()
{
    int32_t hash = 1;
    if (get_isKey())
        hash = (int32_t)(uint16_t)get_keyCode();
    if (get_isMouse())
        hash = get_mousePosition().GetHashCode();
    return (int32_t)((uint32_t)hash * 37u) | get_modifiers();
}

// Needs the same class, type and modifiers, with modifier bit 32 ignored, so 2 and 34 count as
// equal. Keys then compare by key code and not by character, and mouse events by nearly equal
// positions. Other types, Repaint for example, are equal only to themselves.
bool Event::EqualsImpl(zeptoc::Object* other)
{
    if (other == nullptr)
        return false;
    if (other == this)
        return true;
    if (other->m_Class != m_Class)
        return false;
    Event* event = static_cast<Event*>(other);
    if (get_type() != event->get_type() || ((get_modifiers() ^ event->get_modifiers()) & ~32) != 0)
        return false;
    if (get_isKey())
        return get_keyCode() == event->get_keyCode();
    if (get_isMouse())
        return Vector2::AlmostEqual(get_mousePosition(), event->get_mousePosition());
    return false;
}

// The layout depends on the kind of event, and a press at (10, 20.5) without modifiers reads
// "Event: MouseDown   Position: (10.0, 20.5) Modifiers: 0". The buffer holds 255 characters and a
// terminator; snprintf cuts off longer text, which a long command name can cause.
Ref<zeptoc::String> Event::ToStringImpl()
{
    const int32_t type = get_type();
    char text[256];
    if (IsKeyType(type))
    {
        // A key without a character, such as an arrow key, leaves that part out of the text.
        const char16_t character = get_character();
        if (character == 0)
            snprintf(text, sizeof(text), "Event:%s   Modifiers: %d   KeyCode: %d", TypeName(type),
                     get_modifiers(), get_keyCode());
        else
            snprintf(text, sizeof(text), "Event:%s   Character:%d   Modifiers:%d   KeyCode:%d",
                     TypeName(type), (int32_t)character, get_modifiers(), get_keyCode());
    }
    else if (IsMouseType(type))
    {
        const Vector2 position = get_mousePosition();
        snprintf(text, sizeof(text), "Event: %s   Position: (%.1f, %.1f) Modifiers: %d", TypeName(type),
                 (double)position.x, (double)position.y, get_modifiers());
    }
    else if (type == 13 || type == 14)
    {
        // Types 13 and 14 are the two command events. A null command name prints as empty quotes.
        snprintf(text, sizeof(text), "Event: %s  \"%s\"", TypeName(type),
                 EventUtf8(get_commandName().Get()).c_str());
    }
    else
    {
        snprintf(text, sizeof(text), "%s", TypeName(type));
    }
    return EventText(text);
}

// Null selects the master event, the one Internal_MakeMasterEventCurrent creates. If that does not
// exist either, it raises before the native side is told anything.
void Event::set_current(Ref<Event> event)
{
    s_Current = event ? std::move(event) : s_MasterEvent;
    if (!s_Current)
        zeptoc::RaiseNullReferenceException();
    Internal_SetNativeEvent((intptr_t)s_Current->m_Ptr);
}

// The master event is created on the first call and reused afterwards, so its identity stays the
// same until registration clears it.
void Event::Internal_MakeMasterEventCurrent()
{
    if (!s_MasterEvent)
        s_MasterEvent = New();
    s_Current = s_MasterEvent;
    Internal_SetNativeEvent((intptr_t)s_MasterEvent->m_Ptr);
}

void Event::Internal_SetNativeEvent(intptr_t pointer)
{
    CallInternal<void>(sSetNativeEvent, pointer);
}

bool Event::PopEvent(Event* event)
{
    return CallInternal<bool>(sPopEvent, Self(event));
}

int32_t Event::GetEventCount()
{
    return CallInternal<int32_t>(sGetEventCount);
}

// Builds a KeyDown event from optional modifier signs followed by a key name. "^&f1" collects 2
// and 4, finds "f1" in the table, sets key code 282 and adds 64, which makes the modifiers 70. The
// name is tried in three ways, in this order: the key table, a single character, then the KeyCode
// member names.
Ref<Event> Event::KeyboardEvent(Ref<zeptoc::String> key)
{
    Ref<Event> event = New();
    event->set_type((int32_t)EventType::KeyDown);
    // No text still gives a usable KeyDown event, just without a key.
    if (!key || key->m_Length == 0)
        return event;
    std::u16string_view text = zeptoc::View(key.Get());
    size_t at = 0;
    int32_t modifiers = event->get_modifiers();
    // Reads signs up to the first other character, in any order; a repeated sign changes nothing
    // because the bits are ORed. A sign in this position is always taken as a modifier, never as
    // the key itself.
    for (; at < text.size(); ++at)
    {
        const char16_t c = text[at];
        const int32_t bit = c == u'&' ? 4 : c == u'^' ? 2 : c == u'%' ? 8 : c == u'#' ? 1 : 0;
        if (bit == 0)
            break;
        modifiers |= bit;
    }
    event->set_modifiers(modifiers);
    // Lowering makes "F1" and "f1" the same, and the invariant rules keep the result independent
    // of the user's language. It also means that "A" gives the key code of 'a', 97.
    Ref<zeptoc::String> name = zeptoc::ToLowerInvariant(zeptoc::NewString(text.substr(at)).Get());

    // Built on first use and stored only once all 49 names are in, so a failure halfway leaves
    // s_KeyNames null and the next call starts again.
    if (!s_KeyNames)
    {
        Ref<zeptoc::Dictionary<Ref<zeptoc::String>, int32_t>> names =
            zeptoc::Dictionary<Ref<zeptoc::String>, int32_t>::New(49);
        for (int32_t row = 0; row < 49; ++row)
            names->Add(EventText(kKeyNames[row]), row);
        s_KeyNames = names;
    }
    int32_t row = -1;
    // The range test guards the array access below, since the row number comes out of a managed
    // dictionary.
    if (s_KeyNames->TryGetValue(name, &row) && row >= 0 && row < 49)
    {
        const KeyRow& entry = kKeyRows[row];
        if (entry.character != 0)
            event->set_character(entry.character);
        event->set_keyCode(entry.keyCode);
        // Works on the modifiers already set from the signs, so those survive: "#up" has 1 and
        // ends with 65. A row with 0, such as "tab", leaves the bit alone.
        if (entry.functionKey > 0)
            event->set_modifiers(event->get_modifiers() | 64);
        else if (entry.functionKey < 0)
            event->set_modifiers(event->get_modifiers() & ~64);
        return event;
    }
    // The character's own code serves as the key code, so "a" gives 97, the value of KeyCode A.
    // With a modifier present the character is cleared again: "^a" keeps key code 97 and modifiers
    // 2 but carries no character.
    if (name->m_Length == 1)
    {
        const char16_t character = zeptoc::View(name.Get())[0];
        event->set_character(character);
        event->set_keyCode((int32_t)character);
        if (event->get_modifiers() != 0)
            event->set_character(0);
        return event;
    }
    try
    {
        // Ignoring case is essential, because the name is lower case by now and the members are
        // not: "leftshift" has to find LeftShift, 304.
        event->set_keyCode((int32_t)zeptoc::ParseEnum(zeptoc::ClassOf<KeyCode>::s_Class, name.Get(), true));
    }
    catch (const zeptoc::ManagedException& failure)
    {
        // An ArgumentException is taken as an unknown name: it is logged and the event is returned
        // with key code 0, None. Other managed exceptions go on to the caller.
        if (!failure.Is(zeptoc::GetCoreClasses().argumentException))
            throw;
        const std::string message = "Unable to find key name that matches '" + EventUtf8(name.Get()) + "'";
        Debug::LogErrorObject(Ref<zeptoc::Object>(EventText(message.c_str())));
        event->set_keyCode(0);
    }
    return event;
}

void RegisterGUIEventClasses(zeptoc::Image* image)
{
    const char* ns = "VexelEngine";
    zeptoc::ClassBuilder<EventType> type(image, ns, "EventType");
    for (auto [name, value] : std::initializer_list<std::pair<const char*, EventType>>{
             {"MouseDown", EventType::MouseDown},
             {"MouseUp", EventType::MouseUp},
             {"MouseMove", EventType::MouseMove},
             {"MouseDrag", EventType::MouseDrag},
             {"KeyDown", EventType::KeyDown},
             {"KeyUp", EventType::KeyUp},
             {"Repaint", EventType::Repaint},
             {"Layout", EventType::Layout},
             {"DragUpdated", EventType::DragUpdated},
             {"DragPerform", EventType::DragPerform},
             {"Ignore", EventType::Ignore},
             {"Used", EventType::Used},
             {"ValidateCommand", EventType::ValidateCommand},
             {"ExecuteCommand", EventType::ExecuteCommand},
             {"ContextClick", EventType::ContextClick}})
        type.EnumMember(name, value);
    zeptoc::ClassBuilder<EventModifiers> modifiers(image, ns, "EventModifiers");
    for (auto [name, value] : std::initializer_list<std::pair<const char*, EventModifiers>>{
             {"None", EventModifiers::None},
             {"Shift", EventModifiers::Shift},
             {"Control", EventModifiers::Control},
             {"Alt", EventModifiers::Alt},
             {"Command", EventModifiers::Command},
             {"Numeric", EventModifiers::Numeric},
             {"CapsLock", EventModifiers::CapsLock},
             {"FunctionKey", EventModifiers::FunctionKey}})
        modifiers.EnumMember(name, value);
    // Must be filled before KeyboardEvent is used, as its last attempt looks names up in this
    // class.
    zeptoc::ClassBuilder<KeyCode> keyCode(image, ns, "KeyCode");
    for (const KeyMember& member : kKeyMembers)
        keyCode.EnumMember(member.name, (KeyCode)member.value);
    // The member has the capital's name but the small letter's code, so A is 97. That agrees with
    // the single-character path of KeyboardEvent.
    for (char c = 'a'; c <= 'z'; ++c)
    {
        const char name[2] = {(char)(c - 'a' + 'A'), 0};
        keyCode.EnumMember(name, (KeyCode)c);
    }
    // The digits of the main keyboard hold their character codes, Alpha0 being 48, and stay apart
    // from Keypad0 to Keypad9 at 256 to 265.
    for (char c = '0'; c <= '9'; ++c)
    {
        const std::string name = std::string("Alpha") + c;
        keyCode.EnumMember(name.c_str(), (KeyCode)c);
    }

    // A new runtime starts without the events of the last one (the runtime released them).
    Event::s_Current = nullptr;
    Event::s_MasterEvent = nullptr;
    // Has to be null for the new runtime, or KeyboardEvent would skip building the table and look
    // names up in the old one.
    Event::s_KeyNames = nullptr;
    using E = Event;
    // Three constructors share the name ".ctor" and are told apart by their parameters: none, an
    // event to copy, or a native pointer. The Impl methods are published as overrides of
    // GetHashCode, Equals and ToString, so managed code reaches them through those names. m_Ptr is
    // marked as not serialized because a native address means nothing outside the running process.
    zeptoc::ClassBuilder<Event>(image, ns, "Event")
        .Flags(zeptoc::kTypeSealed)
        .Field("m_Ptr", &E::m_Ptr, zeptoc::kFieldPrivate | zeptoc::kFieldNotSerialized)
        .StaticField("s_Current", &E::s_Current, zeptoc::kFieldPrivate)
        .StaticField("s_MasterEvent", &E::s_MasterEvent, zeptoc::kFieldPrivate)
        .StaticField("s_KeyNames", &E::s_KeyNames, zeptoc::kFieldPrivate)
        .Method<&E::Construct>(".ctor")
        .Method<&E::ConstructCopy>(".ctor")
        .Method<&E::ConstructFromPointer>(".ctor")
        .Finalizer<&E::Finalize>()
        .Method<&E::get_rawType>("get_rawType")
        .Method<&E::get_type>("get_type")
        .Method<&E::set_type>("set_type")
        .Method<&E::GetTypeForControl>("GetTypeForControl")
        .Method<&E::get_mousePosition>("get_mousePosition")
        .Method<&E::set_mousePosition>("set_mousePosition")
        .Method<&E::get_delta>("get_delta")
        .Method<&E::set_delta>("set_delta")
        .Method<&E::get_button>("get_button")
        .Method<&E::set_button>("set_button")
        .Method<&E::get_modifiers>("get_modifiers")
        .Method<&E::set_modifiers>("set_modifiers")
        .Method<&E::get_pressure>("get_pressure")
        .Method<&E::set_pressure>("set_pressure")
        .Method<&E::get_clickCount>("get_clickCount")
        .Method<&E::set_clickCount>("set_clickCount")
        .Method<&E::get_character>("get_character")
        .Method<&E::set_character>("set_character")
        .Method<&E::get_keyCode>("get_keyCode")
        .Method<&E::set_keyCode>("set_keyCode")
        .Method<&E::get_commandName>("get_commandName")
        .Method<&E::set_commandName>("set_commandName")
        .Method<&E::Use>("Use")
        .Method<&E::get_shift>("get_shift")
        .Method<&E::set_shift>("set_shift")
        .Method<&E::get_control>("get_control")
        .Method<&E::set_control>("set_control")
        .Method<&E::get_alt>("get_alt")
        .Method<&E::set_alt>("set_alt")
        .Method<&E::get_command>("get_command")
        .Method<&E::set_command>("set_command")
        .Method<&E::get_numeric>("get_numeric")
        .Method<&E::set_numeric>("set_numeric")
        .Method<&E::get_capsLock>("get_capsLock")
        .Method<&E::set_capsLock>("set_capsLock")
        .Method<&E::get_functionKey>("get_functionKey")
        .Method<&E::get_isKey>("get_isKey")
        .Method<&E::get_isMouse>("get_isMouse")
        .Method<&E::get_mouseRay>("get_mouseRay")
        .Method<&E::set_mouseRay>("set_mouseRay")
        .Override<&E::GetHashCodeImpl>("GetHashCode")
        .Override<&E::EqualsImpl>("Equals")
        .Override<&E::ToStringImpl>("ToString")
        .Method<&E::get_current>("get_current")
        .Method<&E::set_current>("set_current")
        .Method<&E::Internal_MakeMasterEventCurrent>("Internal_MakeMasterEventCurrent")
        .Method<&E::Internal_SetNativeEvent>("Internal_SetNativeEvent")
        .Method<&E::KeyboardEvent>("KeyboardEvent")
        .Method<&E::PopEvent>("PopEvent")
        .Method<&E::GetEventCount>("GetEventCount");
}
} // namespace VexelEngine
