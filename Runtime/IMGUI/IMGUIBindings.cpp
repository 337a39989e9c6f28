/*
 * Implements the native half of the managed IMGUI classes: the functions check the references and
 * pointers that managed code passes, then read, write or forward to native event, style and GUI
 * state records. A wrapper object holds a pointer to its record. Init functions allocate a record
 * and enter it in a shared ownership map, and Cleanup functions consult that map before freeing.
 * Plain properties are served by the field templates, instantiated in the table near the end,
 * which RegisterIMGUIBindings hands to the scripting layer. Drawing and measuring calls first
 * convert managed content into one shared native record.
 */
#include "Runtime/IMGUI/IMGUIBindings.h"

#include <cstring>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/String.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIResources.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/GUIWindows.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Shaders/Assets/Material.h"

using namespace InternalCalls;

namespace
{
// Records made by the wrappers' Init calls, with their maker. Cleanup frees only these, and only for
// their maker: a wrapper over a record it did not make (a native pointer, a style's own state) frees
// nothing, and a second Cleanup finds nothing.
core::unordered_map<const void*, Managed, kMemManager>& OwnedRecords()
{
    // Created on first use and never deleted, so a Cleanup that runs late in shutdown still finds
    // the map alive.
    static auto* records = new core::unordered_map<const void*, Managed, kMemManager>();
    return *records;
}

void Own(const void* record, Managed maker)
{
    // Assignment replaces an earlier entry, so an address that is entered again belongs to its
    // latest maker.
    OwnedRecords()[record] = maker;
}

// True (and forgotten) when the maker owns the record.
bool Release(const void* record, Managed maker)
{
    // Both the address and the maker must match. If wrapper A made the record and wrapper B merely
    // points at it, a call for B returns false and leaves A's entry in place.
    auto found = OwnedRecords().find(record);
    if (found == OwnedRecords().end() || found->second != maker)
        return false;
    // The entry goes before the caller frees the record, because the allocator may hand the same
    // address to a later record with another maker.
    OwnedRecords().erase(found);
    return true;
}

// Hands the wrapper a record it made, so that its Cleanup frees it.
template <class T> void InitOwnedRecord(Managed self, T* record)
{
    // The record must come from the memory label its Cleanup frees with: kMemInput for events,
    // kMemManager for style states, offsets and styles.
    SetRecord(self, record);
    Own(record, self);
}

// Clears the wrapper's record. Returns it when the wrapper made it (the caller frees it), else null.
template <class T> T* DetachRecord(Managed self)
{
    // A null wrapper and a wrapper already cleaned up both give null here, which is what makes
    // repeated Cleanup calls harmless.
    T* record = self != nullptr ? RecordOf<T>(self) : nullptr;
    if (record == nullptr)
        return nullptr;
    // The field is cleared even when the record turns out to be borrowed, so the wrapper lets go
    // of it either way; ownership only decides whether the caller gets something to free.
    SetRecord<T>(self, nullptr);
    return Release(record, self) ? record : nullptr;
}

// The Cleanup of a wrapper whose record needs nothing but freeing.
template <class T> void CleanupRecord(Managed self)
{
    if (T* record = DetachRecord<T>(self))
        VexelDelete(record, kMemManager);
}

// Resolves a wrapper to its record. A null wrapper and a wrapper without a record, such as one
// after Cleanup, both raise the managed null reference exception; the dereference relies on that
// call not returning.
template <class T> T& Ref(Managed self)
{
    T* record = self != nullptr ? RecordOf<T>(self) : nullptr;
    if (record == nullptr)
        Scripting::RaiseNullReferenceException("GetRef");
    return *record;
}

// The variant for natives that receive the record's address instead of its wrapper, as the style
// drawing and measuring calls do. Only zero is detected, so the caller must pass the address of a
// live T.
template <class T> T& Ref(intptr_t pointer)
{
    if (pointer == 0)
        Scripting::RaiseNullReferenceException("GetRef");
    return *reinterpret_cast<T*>(pointer);
}

// The record type and the field type of a pointer to a record's field.
template <class M> struct FieldOf;
// Splits a pointer to a data member into its parts: for &InputEvent::button, Record is InputEvent
// and Type is the declared type of button. The table can therefore name just the field.
template <class R, class T> struct FieldOf<T R::*>
{
    using Record = R;
    using Type = T;
};

// A property that reads or writes one field of the wrapper's record and nothing else, seen from
// managed code as a V.
template <class V, auto kField> V GetField(Managed self)
{
    // The cast bridges the stored type and the managed one, so get_character yields a char16_t
    // whatever type the record uses for the field.
    return (V)(Ref<typename FieldOf<decltype(kField)>::Record>(self).*kField);
}
template <class V, auto kField> void SetField(Managed self, V value)
{
    using Field = FieldOf<decltype(kField)>;
    // The value is converted to the field's own type without a range check, and nothing else in
    // the record is updated. A property with a dependent field needs its own function, as
    // EventSetType has.
    Ref<typename Field::Record>(self).*kField = (typename Field::Type)value;
}

// The same for a field of struct type, which managed code passes by pointer both ways.
template <auto kField> void GetFieldInto(Managed self, typename FieldOf<decltype(kField)>::Type* out)
{
    using Field = FieldOf<decltype(kField)>;
    *static_cast<typename Field::Type*>(Scripting::CheckNotNull(out)) =
        Ref<typename Field::Record>(self).*kField;
}
template <auto kField> void SetFieldFrom(Managed self, const typename FieldOf<decltype(kField)>::Type* value)
{
    using Field = FieldOf<decltype(kField)>;
    // In C++17 the right side of an assignment is evaluated first, so the value pointer is checked
    // before the wrapper is resolved. The record is written only after both have passed.
    Ref<typename Field::Record>(self).*kField =
        *static_cast<const typename Field::Type*>(Scripting::CheckNotNull(value));
}

// For natives that cannot work without a GUI state: its absence becomes a managed exception.
// FindWindow and the event functions that can do without one call GUIState::Get themselves and
// test for null.
GUIState& State()
{
    GUIState* state = GUIState::Get();
    if (state == nullptr)
        Scripting::RaiseNullReferenceException("GetRef");
    return *state;
}

// Reads a string reference straight from the object's memory. The offset counts from the end of
// the object header, so 0 is the first field; the object must not be null.
zeptoc::String* StringField(Managed object, size_t offset)
{
    zeptoc::String* string = nullptr;
    // Copying the bytes avoids reading the field through a pointer of an unrelated type.
    std::memcpy(&string, reinterpret_cast<char*>(object) + zeptoc::kObjectHeaderSize + offset,
                sizeof(string));
    return string;
}

// The same read for a field that holds any other object. An offset of sizeof(void*) selects the
// second reference field.
Managed ObjectField(Managed object, size_t offset)
{
    Managed value = nullptr;
    std::memcpy(&value, reinterpret_cast<char*>(object) + zeptoc::kObjectHeaderSize + offset, sizeof(value));
    return value;
}

void AssignString(UTF16String& target, zeptoc::String* string)
{
    // A null string is passed on as a null pointer with length 0, since its characters and length
    // cannot be asked for.
    if (string == nullptr)
        target.AssignFromScriptingString(nullptr, 0);
    else
        target.AssignFromScriptingString(reinterpret_cast<const UTF16Char*>(string->GetChars()),
                                         string->GetLength());
}

// ---------------------------------------------------------------------------------------------
// Event

void EventInit(Managed self)
{
    InputEvent* event = VexelNew<InputEvent>(kMemInput);
    // A fresh event counts as ignored until the script gives it a type.
    event->type = kGUIIgnore;
    InitOwnedRecord(self, event);
}

// Events cannot use CleanupRecord: they live under kMemInput, and one that is still current must
// outlast its wrapper.
void EventCleanup(Managed self)
{
    InputEvent* event = DetachRecord<InputEvent>(self);
    if (event == nullptr)
        return;
    // The current event stays alive while it is current: the GUI state takes it over.
    GUIState* state = GUIState::Get();
    if (state != nullptr && state->GetCurrentEventPtr() == event && !state->OwnsCurrentEvent())
    {
        // DetachRecord has already removed the wrapper's claim, so from here the GUI state alone
        // is responsible for the event. Deleting it instead would leave the state pointing at
        // freed memory.
        state->AdoptCurrentEvent();
        return;
    }
    VexelDelete(event, kMemInput);
}

void EventInitCopy(Managed self, Managed other)
{
    // Resolving the source first means that a null one raises before anything is allocated. The
    // copy is a separate record that this wrapper owns, so the two events can be cleaned up in
    // either order.
    const InputEvent& source = Ref<InputEvent>(other);
    InputEvent* event = VexelNew<InputEvent>(kMemInput, source);
    InitOwnedRecord(self, event);
}

void EventInitPtr(Managed self, intptr_t pointer)
{
    // The pointer is borrowed: no ownership entry is made, so Cleanup only clears the field, and
    // the event must outlive its use through this wrapper. Zero is accepted here and raises at the
    // first access.
    SetRecord(self, reinterpret_cast<InputEvent*>(pointer));
}

int32_t EventGetRawType(Managed self)
{
    // The stored type, without the filtering that get_type applies.
    return Ref<InputEvent>(self).type;
}

// The type the GUI state's filter gives this event. Filtering reads the state's flags with the
// current event's type, so this event's type stands in for it while the filter runs.
template <class Filter> int32_t FilteredType(const InputEvent& event, Filter filter)
{
    GUIState* state = GUIState::Get();
    // With no GUI state there are no flags to filter by, so the stored type is the answer.
    if (state == nullptr)
        return event.type;
    InputEvent* current = state->GetCurrentEventPtr();
    // The event is itself the current one, so the filter already sees the right type and no swap
    // is needed.
    if (current == &event)
        return filter(*state);
    // Only the type is swapped; the other fields the filter may read remain those of the current
    // event. If the current type is 7 and this event's is 0, the current event reads 0 during the
    // filter and 7 again afterwards.
    const int32_t saved = current->type;
    current->type = event.type;
    const int32_t filtered = filter(*state);
    // Restore before returning, or later code would handle the current event under the wrong type.
    current->type = saved;
    return filtered;
}

int32_t EventGetType(Managed self)
{
    // The general filter, which depends on no particular control; EventGetTypeForControl takes the
    // same path with a control ID.
    return FilteredType(Ref<InputEvent>(self), [](GUIState& state) { return state.GetFilteredType(); });
}

void EventSetType(Managed self, int32_t type)
{
    InputEvent& event = Ref<InputEvent>(self);
    event.type = type;
    // The upper half repeats the sign, as widening a 32-bit value to 64 bits would: type -1 gives
    // -1, type 4 gives 0. Writing the type alone would leave the two halves out of step.
    event.typeUpperHalf = type < 0 ? -1 : 0;
}

int32_t EventGetTypeForControl(Managed self, int32_t control)
{
    // The lambda carries the control ID into the filter, so one event can report different types
    // to different controls.
    return FilteredType(Ref<InputEvent>(self),
                        [control](GUIState& state) { return state.GetTypeForControl(control); });
}

Managed EventGetCommandName(Managed self)
{
    return NewString(Ref<InputEvent>(self).GetCommandName());
}
void EventSetCommandName(Managed, Managed) {}
void EventSetNativeEvent(intptr_t pointer)
{
    // Without a GUI state the call does nothing. A zero pointer is passed on to the state as null.
    if (GUIState* state = GUIState::Get())
        state->SetNativeEvent(reinterpret_cast<InputEvent*>(pointer));
}
void EventUse(Managed self)
{
    Ref<InputEvent>(self).Use();
}
bool EventPopEvent(Managed event)
{
    // The wrapper is resolved before the queue is touched, so a null target raises without an
    // event being taken.
    InputEvent& target = Ref<InputEvent>(event);
    return GetGUIEventManager().PopEvent(target);
}
int32_t EventGetEventCount()
{
    return GetGUIEventManager().GetEventCount();
}

// ---------------------------------------------------------------------------------------------
// GUI, GUILayoutUtility

void GUIGetColor(ColorRGBA* out)
{
    *static_cast<ColorRGBA*>(Scripting::CheckNotNull(out)) = State().m_Color;
}
void GUISetColor(const ColorRGBA* value)
{
    State().m_Color = *static_cast<const ColorRGBA*>(Scripting::CheckNotNull(value));
}
void GUISetChanged(bool changed)
{
    State().m_Changed = changed ? 1 : 0;
}
void GUIDoLabel(const Rectf* position, Managed content, intptr_t style)
{
    // The rectangle and the style are both checked before the content is converted, so bad
    // arguments raise without changing the shared content record.
    const Rectf rect = *static_cast<const Rectf*>(Scripting::CheckNotNull(position));
    const ScriptGUIStyle& record = Ref<ScriptGUIStyle>(style);
    GUIStyle::DrawLabel(State(), rect, IMGUIBindings::ContentFromManaged(content), record);
}
Managed GUIGetBlendMaterial()
{
    return WrapperOf(GetGUIBlendMaterial());
}
Managed GUIGetBlitMaterial()
{
    return WrapperOf(GetGUIBlitMaterial());
}

// Gives null alike for a missing GUI state, a missing window state and an unknown ID, so callers
// need a single test.
GUIWindow* FindWindow(int32_t id)
{
    GUIState* state = GUIState::Get();
    return state != nullptr && state->m_WindowState != nullptr ? state->m_WindowState->GetWindow(id)
                                                               : nullptr;
}
Rectf LayoutGetWindowRect(int32_t id)
{
    GUIWindow* window = FindWindow(id);
    // An unknown window reads as an empty rectangle at the origin instead of raising.
    return window != nullptr ? window->m_Position : Rectf(0.0f, 0.0f, 0.0f, 0.0f);
}
void LayoutMoveWindow(int32_t id, const Rectf* rect)
{
    const Rectf value = *static_cast<const Rectf*>(Scripting::CheckNotNull(rect));
    GUIWindow* window = FindWindow(id);
    // The moved flag is raised only for a real change. Moving a window at (10, 10, 100, 50) to the
    // same rectangle leaves the flag as it was, and an unknown ID is ignored.
    if (window != nullptr && !(window->m_Position == value))
    {
        window->m_Position = value;
        window->m_Moved = true;
    }
}

// ---------------------------------------------------------------------------------------------
// GUIStyleState, RectOffset

void StyleStateInit(Managed self)
{
    auto* state = VexelNew<ScriptGUIStyleState>(kMemManager);
    // Text starts as opaque black; the other fields keep what the constructor gave them.
    state->m_TextColor = ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    InitOwnedRecord(self, state);
}
Managed StyleStateGetBackground(Managed self)
{
    // The background is kept as an instance ID, not a pointer, and is looked up on each read. An
    // ID of 0 means no background and returns null without a lookup.
    const int32_t id = Ref<ScriptGUIStyleState>(self).m_Background.instanceID;
    return id != 0 ? WrapperOf(PPtr<Object>(id).Get()) : nullptr;
}

void RectOffsetInit(Managed self)
{
    InitOwnedRecord(self, VexelNew<ScriptRectOffset>(kMemManager));
}
int32_t RectOffsetGetHorizontal(Managed self)
{
    const ScriptRectOffset& offset = Ref<ScriptRectOffset>(self);
    // The sum is done in unsigned arithmetic because signed overflow is undefined in C++. 3 and 5
    // give 8, while 2147483647 and 1 wrap to -2147483648.
    return (int32_t)((uint32_t)offset.m_Left + (uint32_t)offset.m_Right);
}
int32_t RectOffsetGetVertical(Managed self)
{
    const ScriptRectOffset& offset = Ref<ScriptRectOffset>(self);
    // Wraps on overflow in the same way as the horizontal sum.
    return (int32_t)((uint32_t)offset.m_Top + (uint32_t)offset.m_Bottom);
}

// ---------------------------------------------------------------------------------------------
// GUIStyle

void StyleInit(Managed self)
{
    auto* style = VexelNew<ScriptGUIStyle>(kMemManager);
    // The defaults are filled in before the wrapper points at the record.
    GUIStyle::InitDefaults(*style);
    InitOwnedRecord(self, style);
}
Managed StyleGetName(Managed self)
{
    return NewString(Ref<ScriptGUIStyle>(self).m_Name);
}
void StyleSetName(Managed self, Managed name)
{
    // A null name is stored as an empty string, and Utf8Of is called only for a real one.
    Ref<ScriptGUIStyle>(self).m_Name = name != nullptr ? Utf8Of(name) : core::string();
}
intptr_t StyleGetStyleStatePtr(Managed self, int32_t index)
{
    ScriptGUIStyle& style = Ref<ScriptGUIStyle>(self);
    // The order is the index contract with managed code: 0 to 3 are normal, hover, active and
    // focused, and 4 to 7 are their "on" counterparts in the same order. Hover is 1, so its
    // counterpart is 5.
    ScriptGUIStyleState* states[] = {&style.m_Normal,   &style.m_Hover,    &style.m_Active,
                                     &style.m_Focused,  &style.m_OnNormal, &style.m_OnHover,
                                     &style.m_OnActive, &style.m_OnFocused};
    // Both ends are checked before the array is indexed: -1 and 8 raise, 7 is the last valid
    // index.
    if (index < 0 || index >= 8)
        zeptoc::RaiseIndexOutOfRangeException();
    // The address lies inside the style, so it is valid only while the style lives and must never
    // be freed by itself. It has no ownership entry, so Cleanup of a wrapper around it leaves it
    // alone.
    return reinterpret_cast<intptr_t>(states[index]);
}
intptr_t StyleGetRectOffsetPtr(Managed self, int32_t index)
{
    ScriptGUIStyle& style = Ref<ScriptGUIStyle>(self);
    // Index order again: 0 border, 1 margin, 2 padding, 3 overflow. These too are addresses inside
    // the style, with the same lifetime rule as the style states.
    ScriptRectOffset* offsets[] = {&style.m_Border, &style.m_Margin, &style.m_Padding, &style.m_Overflow};
    if (index < 0 || index >= 4)
        zeptoc::RaiseIndexOutOfRangeException();
    return reinterpret_cast<intptr_t>(offsets[index]);
}
void StyleDraw2(intptr_t style, const Rectf* position, Managed content, int32_t controlID, bool on)
{
    const ScriptGUIStyle& record = Ref<ScriptGUIStyle>(style);
    const Rectf rect = *static_cast<const Rectf*>(Scripting::CheckNotNull(position));
    // The converted content is the shared record, so it holds these values only until the next
    // conversion.
    GUIStyle::DrawWithControl(record, State(), rect, IMGUIBindings::ContentFromManaged(content), controlID,
                              on);
}
void StyleSetDefaultFont(Managed font)
{
    // The font is handed over by instance ID, with 0 standing for no font.
    SetScriptDefaultFont(font != nullptr ? Scripting::GetInstanceIDOfManagedObject(ToScripting(font)) : 0);
}
void StyleCalcSize(intptr_t style, Managed content, Vector2f* out)
{
    const ScriptGUIStyle& record = Ref<ScriptGUIStyle>(style);
    // The output pointer is checked before measuring, so a null one raises before the content is
    // converted.
    Vector2f* target = static_cast<Vector2f*>(Scripting::CheckNotNull(out));
    *target = GUIStyle::CalcSize(record, IMGUIBindings::ContentFromManaged(content));
}
float StyleCalcHeight(intptr_t style, Managed content, float width)
{
    const ScriptGUIStyle& record = Ref<ScriptGUIStyle>(style);
    return GUIStyle::CalcHeight(record, IMGUIBindings::ContentFromManaged(content), width);
}
void StyleCalcMinMaxWidth(intptr_t style, Managed content, float* minWidth, float* maxWidth)
{
    const ScriptGUIStyle& record = Ref<ScriptGUIStyle>(style);
    // Both outputs are checked before either is written, so a null second pointer cannot leave the
    // first one half of a result.
    float* minimum = static_cast<float*>(Scripting::CheckNotNull(minWidth));
    float* maximum = static_cast<float*>(Scripting::CheckNotNull(maxWidth));
    GUIStyle::CalcMinMaxWidth(record, IMGUIBindings::ContentFromManaged(content), *minimum, *maximum);
}

// ---------------------------------------------------------------------------------------------
// GUIUtility

float UtilityGetPixelsPerPoint()
{
    return State().m_PixelsPerPoint;
}
int32_t UtilityGetControlID(int32_t hint, int32_t focus)
{
    return State().GetControlID(hint, focus);
}
int32_t UtilityGetNextControlID2(int32_t hint, int32_t focus, const Rectf* rect)
{
    // The callee receives the address of this local copy, which is valid only for the duration of
    // the call.
    const Rectf value = *static_cast<const Rectf*>(Scripting::CheckNotNull(rect));
    return State().GetControlID(hint, focus, &value);
}
int32_t UtilityGetHotControl()
{
    GUIState& state = State();
    // Without an ID state the answer is 0.
    return state.m_IDState != nullptr ? state.m_IDState->hotControl : 0;
}
void UtilitySetHotControl(int32_t control)
{
    GUIState& state = State();
    // The counterpart of the getter: without an ID state the new value is dropped silently, so a
    // following read gives 0.
    if (state.m_IDState != nullptr)
        state.m_IDState->hotControl = control;
}
Managed UtilityGetDefaultSkin(int32_t)
{
    // The argument is ignored, so every value yields the same default skin.
    return WrapperOf(GetDefaultGUISkin());
}
void UtilityExitGUI() {}
int32_t UtilityGetGUIDepth()
{
    return State().m_GUIDepth;
}

// Pairs each managed method's full name with its native function. The name must match the managed
// declaration exactly, and so must the parameter order and types, including structs passed by
// pointer. Where a template is listed, its first type argument is the type managed code sees:
// get_wordWrap returns a bool whatever the field's own type.
const InternalCallEntry kEntries[] = {
    MakeInternalCallEntry("VexelEngine.Event::Init", &EventInit),
    MakeInternalCallEntry("VexelEngine.Event::Cleanup", &EventCleanup),
    MakeInternalCallEntry("VexelEngine.Event::InitCopy", &EventInitCopy),
    MakeInternalCallEntry("VexelEngine.Event::InitPtr", &EventInitPtr),
    MakeInternalCallEntry("VexelEngine.Event::get_rawType", &EventGetRawType),
    MakeInternalCallEntry("VexelEngine.Event::get_type", &EventGetType),
    MakeInternalCallEntry("VexelEngine.Event::set_type", &EventSetType),
    MakeInternalCallEntry("VexelEngine.Event::GetTypeForControl", &EventGetTypeForControl),
    MakeInternalCallEntry("VexelEngine.Event::INTERNAL_CALL_Internal_SetMousePosition",
                          &SetFieldFrom<&InputEvent::mousePosition>),
    MakeInternalCallEntry("VexelEngine.Event::Internal_GetMousePosition",
                          &GetFieldInto<&InputEvent::mousePosition>),
    MakeInternalCallEntry("VexelEngine.Event::INTERNAL_CALL_Internal_SetMouseDelta",
                          &SetFieldFrom<&InputEvent::delta>),
    MakeInternalCallEntry("VexelEngine.Event::Internal_GetMouseDelta", &GetFieldInto<&InputEvent::delta>),
    MakeInternalCallEntry("VexelEngine.Event::get_button", &GetField<int32_t, &InputEvent::button>),
    MakeInternalCallEntry("VexelEngine.Event::set_button", &SetField<int32_t, &InputEvent::button>),
    MakeInternalCallEntry("VexelEngine.Event::get_modifiers", &GetField<int32_t, &InputEvent::modifiers>),
    MakeInternalCallEntry("VexelEngine.Event::set_modifiers", &SetField<int32_t, &InputEvent::modifiers>),
    MakeInternalCallEntry("VexelEngine.Event::get_pressure", &GetField<float, &InputEvent::pressure>),
    MakeInternalCallEntry("VexelEngine.Event::set_pressure", &SetField<float, &InputEvent::pressure>),
    MakeInternalCallEntry("VexelEngine.Event::get_clickCount", &GetField<int32_t, &InputEvent::clickCount>),
    MakeInternalCallEntry("VexelEngine.Event::set_clickCount", &SetField<int32_t, &InputEvent::clickCount>),
    MakeInternalCallEntry("VexelEngine.Event::get_character", &GetField<char16_t, &InputEvent::character>),
    MakeInternalCallEntry("VexelEngine.Event::set_character", &SetField<char16_t, &InputEvent::character>),
    MakeInternalCallEntry("VexelEngine.Event::get_commandName", &EventGetCommandName),
    MakeInternalCallEntry("VexelEngine.Event::set_commandName", &EventSetCommandName),
    MakeInternalCallEntry("VexelEngine.Event::get_keyCode", &GetField<int32_t, &InputEvent::keyCode>),
    MakeInternalCallEntry("VexelEngine.Event::set_keyCode", &SetField<int32_t, &InputEvent::keyCode>),
    MakeInternalCallEntry("VexelEngine.Event::Internal_SetNativeEvent", &EventSetNativeEvent),
    MakeInternalCallEntry("VexelEngine.Event::Use", &EventUse),
    MakeInternalCallEntry("VexelEngine.Event::PopEvent", &EventPopEvent),
    MakeInternalCallEntry("VexelEngine.Event::GetEventCount", &EventGetEventCount),
    MakeInternalCallEntry("VexelEngine.GUI::INTERNAL_get_color", &GUIGetColor),
    MakeInternalCallEntry("VexelEngine.GUI::INTERNAL_set_color", &GUISetColor),
    MakeInternalCallEntry("VexelEngine.GUI::set_changed", &GUISetChanged),
    MakeInternalCallEntry("VexelEngine.GUI::INTERNAL_CALL_DoLabel", &GUIDoLabel),
    MakeInternalCallEntry("VexelEngine.GUI::get_blendMaterial", &GUIGetBlendMaterial),
    MakeInternalCallEntry("VexelEngine.GUI::get_blitMaterial", &GUIGetBlitMaterial),
    MakeInternalCallEntry("VexelEngine.GUILayoutUtility::Internal_GetWindowRect", &LayoutGetWindowRect),
    MakeInternalCallEntry("VexelEngine.GUILayoutUtility::INTERNAL_CALL_Internal_MoveWindow",
                          &LayoutMoveWindow),
    MakeInternalCallEntry("VexelEngine.GUIStyleState::Init", &StyleStateInit),
    MakeInternalCallEntry("VexelEngine.GUIStyleState::Cleanup", &CleanupRecord<ScriptGUIStyleState>),
    MakeInternalCallEntry("VexelEngine.GUIStyleState::GetBackgroundInternal", &StyleStateGetBackground),
    MakeInternalCallEntry("VexelEngine.GUIStyleState::INTERNAL_set_textColor",
                          &SetFieldFrom<&ScriptGUIStyleState::m_TextColor>),
    MakeInternalCallEntry("VexelEngine.RectOffset::Init", &RectOffsetInit),
    MakeInternalCallEntry("VexelEngine.RectOffset::Cleanup", &CleanupRecord<ScriptRectOffset>),
    MakeInternalCallEntry("VexelEngine.RectOffset::get_left", &GetField<int32_t, &ScriptRectOffset::m_Left>),
    MakeInternalCallEntry("VexelEngine.RectOffset::set_left", &SetField<int32_t, &ScriptRectOffset::m_Left>),
    MakeInternalCallEntry("VexelEngine.RectOffset::get_right",
                          &GetField<int32_t, &ScriptRectOffset::m_Right>),
    MakeInternalCallEntry("VexelEngine.RectOffset::set_right",
                          &SetField<int32_t, &ScriptRectOffset::m_Right>),
    MakeInternalCallEntry("VexelEngine.RectOffset::get_top", &GetField<int32_t, &ScriptRectOffset::m_Top>),
    MakeInternalCallEntry("VexelEngine.RectOffset::set_top", &SetField<int32_t, &ScriptRectOffset::m_Top>),
    MakeInternalCallEntry("VexelEngine.RectOffset::get_bottom",
                          &GetField<int32_t, &ScriptRectOffset::m_Bottom>),
    MakeInternalCallEntry("VexelEngine.RectOffset::set_bottom",
                          &SetField<int32_t, &ScriptRectOffset::m_Bottom>),
    MakeInternalCallEntry("VexelEngine.RectOffset::get_horizontal", &RectOffsetGetHorizontal),
    MakeInternalCallEntry("VexelEngine.RectOffset::get_vertical", &RectOffsetGetVertical),
    MakeInternalCallEntry("VexelEngine.GUIStyle::Init", &StyleInit),
    MakeInternalCallEntry("VexelEngine.GUIStyle::Cleanup", &CleanupRecord<ScriptGUIStyle>),
    MakeInternalCallEntry("VexelEngine.GUIStyle::get_name", &StyleGetName),
    MakeInternalCallEntry("VexelEngine.GUIStyle::set_name", &StyleSetName),
    MakeInternalCallEntry("VexelEngine.GUIStyle::GetStyleStatePtr", &StyleGetStyleStatePtr),
    MakeInternalCallEntry("VexelEngine.GUIStyle::GetRectOffsetPtr", &StyleGetRectOffsetPtr),
    MakeInternalCallEntry("VexelEngine.GUIStyle::get_imagePosition",
                          &GetField<int32_t, &ScriptGUIStyle::m_ImagePosition>),
    MakeInternalCallEntry("VexelEngine.GUIStyle::get_wordWrap", &GetField<bool, &ScriptGUIStyle::m_WordWrap>),
    MakeInternalCallEntry("VexelEngine.GUIStyle::get_fixedWidth",
                          &GetField<float, &ScriptGUIStyle::m_FixedWidth>),
    MakeInternalCallEntry("VexelEngine.GUIStyle::get_fixedHeight",
                          &GetField<float, &ScriptGUIStyle::m_FixedHeight>),
    MakeInternalCallEntry("VexelEngine.GUIStyle::get_stretchWidth",
                          &GetField<bool, &ScriptGUIStyle::m_StretchWidth>),
    MakeInternalCallEntry("VexelEngine.GUIStyle::set_stretchWidth",
                          &SetField<bool, &ScriptGUIStyle::m_StretchWidth>),
    MakeInternalCallEntry("VexelEngine.GUIStyle::get_stretchHeight",
                          &GetField<bool, &ScriptGUIStyle::m_StretchHeight>),
    MakeInternalCallEntry("VexelEngine.GUIStyle::set_stretchHeight",
                          &SetField<bool, &ScriptGUIStyle::m_StretchHeight>),
    MakeInternalCallEntry("VexelEngine.GUIStyle::INTERNAL_CALL_Internal_Draw2", &StyleDraw2),
    MakeInternalCallEntry("VexelEngine.GUIStyle::SetDefaultFont", &StyleSetDefaultFont),
    MakeInternalCallEntry("VexelEngine.GUIStyle::Internal_CalcSize", &StyleCalcSize),
    MakeInternalCallEntry("VexelEngine.GUIStyle::Internal_CalcHeight", &StyleCalcHeight),
    MakeInternalCallEntry("VexelEngine.GUIStyle::Internal_CalcMinMaxWidth", &StyleCalcMinMaxWidth),
    MakeInternalCallEntry("VexelEngine.GUIUtility::Internal_GetPixelsPerPoint", &UtilityGetPixelsPerPoint),
    MakeInternalCallEntry("VexelEngine.GUIUtility::GetControlID", &UtilityGetControlID),
    MakeInternalCallEntry("VexelEngine.GUIUtility::INTERNAL_CALL_Internal_GetNextControlID2",
                          &UtilityGetNextControlID2),
    MakeInternalCallEntry("VexelEngine.GUIUtility::Internal_GetHotControl", &UtilityGetHotControl),
    MakeInternalCallEntry("VexelEngine.GUIUtility::Internal_SetHotControl", &UtilitySetHotControl),
    MakeInternalCallEntry("VexelEngine.GUIUtility::Internal_GetDefaultSkin", &UtilityGetDefaultSkin),
    MakeInternalCallEntry("VexelEngine.GUIUtility::Internal_ExitGUI", &UtilityExitGUI),
    MakeInternalCallEntry("VexelEngine.GUIUtility::Internal_GetGUIDepth", &UtilityGetGUIDepth),
};
} // namespace

namespace IMGUIBindings
{
// Converts a managed GUIContent for the drawing and measuring calls. The result refers to one
// static record that the next call overwrites, so a caller that needs two contents at once must
// copy the first.
const GUIContent& ContentFromManaged(void* managedContent)
{
    static GUIContent shared;
    Managed content = static_cast<Managed>(managedContent);
    if (content == nullptr)
    {
        WarningString("GUIContent is null. Use GUIContent.none.");
        // All three fields are reset, so nothing from the previously converted content shows
        // through.
        AssignString(shared.text, nullptr);
        AssignString(shared.tooltip, nullptr);
        shared.image = 0;
        return shared;
    }
    // Fields in order: text, image, tooltip.
    AssignString(shared.text, StringField(content, 0));
    // The offsets assume three consecutive references: with 8-byte pointers, text is at 0, image
    // at 8 and tooltip at 16 past the header. Reordering the managed fields requires changing them
    // here.
    Managed image = ObjectField(content, sizeof(void*));
    Object* texture = NativeOrNull<Object>(image);
    // The image is recorded by instance ID; one without a native object becomes 0, the same as no
    // image.
    shared.image = texture != nullptr ? texture->GetInstanceID() : 0;
    AssignString(shared.tooltip, StringField(content, 2 * sizeof(void*)));
    return shared;
}

bool IsOwnedRecord(const void* record)
{
    // Looks at the address only, whichever wrapper made the record.
    return OwnedRecords().count(record) != 0;
}
} // namespace IMGUIBindings

void RegisterIMGUIBindings()
{
    RegisterInternalCalls(kEntries);
}
