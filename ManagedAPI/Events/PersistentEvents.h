#pragma once
// Events whose listeners are partly stored with the scene (stored calls, read and written by the
// script serializer) and partly added at run time; the field attributes the serializer reads; and
// the attributes that only carry information for tools.
#include <cstdint>

#include "Platform/Zeptoc/Delegate.h"
#include "Platform/Zeptoc/List.h"
#include "Platform/Zeptoc/Zeptoc.h"

namespace VexelEngine
{
using zeptoc::Ref;

// The field is stored by the script serializer even when it is not public.
struct SerializeField : zeptoc::Attribute
{
};

// Stored data under the old name is read into the field.
struct FormerlySerializedAsAttribute : zeptoc::Attribute
{
    Ref<zeptoc::String> m_oldName;
    void Construct(Ref<zeptoc::String> oldName) { m_oldName = std::move(oldName); }
    Ref<zeptoc::String> get_oldName() { return m_oldName; }
};

// The text of a parameter's default value, for tools.
struct ParameterDefaultAttribute : zeptoc::Attribute
{
    Ref<zeptoc::Object> m_Value;
    void Construct(Ref<zeptoc::Object> value) { m_Value = std::move(value); }
    Ref<zeptoc::Object> get_Value() { return m_Value; }
    bool EqualsImpl(zeptoc::Object* other);
    int32_t GetHashCodeImpl();
};

struct ToolMarkerAttribute : zeptoc::Attribute
{
};

struct InferenceRuleAttribute : zeptoc::Attribute
{
    Ref<zeptoc::String> m_Rule;
    void ConstructWithCode(int32_t code);
    void Construct(Ref<zeptoc::String> rule) { m_Rule = std::move(rule); }
    Ref<zeptoc::String> get_Rule() { return m_Rule; }
};

namespace Events
{
struct EventArgumentRecord : zeptoc::Object
{
    Ref<zeptoc::String> m_ObjectArgumentAssemblyTypeName;

    // Drops the version, culture and public-key-token items of an assembly-qualified name.
    void CleanTypeName();
    void OnBeforeSerialize() { CleanTypeName(); }
    void OnAfterDeserialize() { CleanTypeName(); }
};

struct StoredEventCall : zeptoc::Object
{
    Ref<EventArgumentRecord> m_Arguments;
    int32_t m_CallState;
    void Construct();
};

struct StoredEventCallGroup : zeptoc::Object
{
    Ref<zeptoc::List<Ref<StoredEventCall>>> m_Calls;
    void Construct();
};

struct EventCallList : zeptoc::Object
{
    Ref<zeptoc::List<Ref<zeptoc::Object>>> m_StoredCallInvokables;
    Ref<zeptoc::List<Ref<zeptoc::Object>>> m_RuntimeCalls;
    Ref<zeptoc::List<Ref<zeptoc::Object>>> m_ExecutingCalls;
    bool m_NeedsUpdate;
    void Construct();
    void ClearStoredCalls();
};

struct EventBase : zeptoc::Object
{
    Ref<EventCallList> m_Calls;
    Ref<StoredEventCallGroup> m_StoredCalls;
    Ref<zeptoc::String> m_TypeName;
    bool m_CallsDirty;

    void Construct();
    void OnBeforeSerialize() {}
    void OnAfterDeserialize();
    void MarkStoredCallsDirty();
    Ref<zeptoc::String> ToStringImpl();
};

struct ScriptEvent : EventBase
{
    Ref<zeptoc::TypedArray<Ref<zeptoc::Object>>> m_InvokeArray;
    void Construct();
};

// A combinable callback without arguments: handlers run in the order added.
struct EventCallback : zeptoc::DelegateOf<void()>
{
};

// The text the event forms put between the base text and the class name.
inline constexpr const char* kEventTextSeparator = " ";
} // namespace Events

void RegisterPersistentEventClasses(zeptoc::Image* image);
} // namespace VexelEngine
