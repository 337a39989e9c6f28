/*
 * Builds and resets the state of events that keep stored listeners apart from those added at run
 * time, and describes these classes to the runtime together with the attributes the serializer
 * reads. An event owns a call list for run-time state and a group of stored calls. Construct fills
 * both, while OnAfterDeserialize goes through MarkStoredCallsDirty, which supplies a missing call
 * list and raises the dirty flags. Objects are made from each class's registered s_Class, so
 * registration has to run before any event is constructed.
 */
#include "ManagedAPI/Events/PersistentEvents.h"

#include <string>

namespace VexelEngine
{
namespace
{
// Only allocates. Where the class has a Construct, the caller must call it next, or its lists stay
// unset.
template <class T> Ref<T> Make()
{
    return zeptoc::StaticRefCast<T>(zeptoc::NewObject(zeptoc::ClassOf<T>::s_Class));
}

template <class T> Ref<zeptoc::List<T>> NewList()
{
    return zeptoc::List<T>::New();
}

// Each item with its leading comma; the value stops at the next comma or bracket, so the items of
// generic arguments ("List`1[[System.Int32, mscorlib, Version=...]]") go too.
const char16_t* const kTypeNameItems[] = {u",\\s*Version=[^,\\]]*", u",\\s*Culture=[^,\\]]*",
                                          u",\\s*PublicKeyToken=[^,\\]]*"};

// Reads the object's actual class, so a derived event gives its own name and not EventBase. The
// namespace is not included.
Ref<zeptoc::String> ClassNameOf(zeptoc::Object* object)
{
    return zeptoc::NewStringFromUtf8(object->m_Class->m_Name.c_str());
}
} // namespace

// Two attributes are equal when their values are, whichever objects hold them. Null or an object
// of another class gives false rather than an exception.
bool ParameterDefaultAttribute::EqualsImpl(zeptoc::Object* other)
{
    if (other == nullptr || !zeptoc::IsInstanceOf(other, zeptoc::ClassOf<ParameterDefaultAttribute>::s_Class))
        return false;
    zeptoc::Object* theirs = static_cast<ParameterDefaultAttribute*>(other)->m_Value.Get();
    // A missing value equals only another missing value; this also keeps the call below off a null
    // reference.
    if (!m_Value)
        return theirs == nullptr;
    return m_Value->Equals(theirs);
}

// Follows EqualsImpl: when a value is present its own hash is used, so attributes with equal
// values land in the same bucket.
int32_t ParameterDefaultAttribute::GetHashCodeImpl()
{
    return m_Value ? m_Value->GetHashCode() : zeptoc::Object::GetHashCodeImpl();
}

void InferenceRuleAttribute::ConstructWithCode(int32_t code)
{
    // The rule codes carry no member names in this library: their text is the number.
    m_Rule = zeptoc::NewStringFromUtf8(std::to_string(code).c_str());
}

namespace Events
{
void EventArgumentRecord::CleanTypeName()
{
    if (!m_ObjectArgumentAssemblyTypeName || m_ObjectArgumentAssemblyTypeName->m_Length == 0)
        return;
    Ref<zeptoc::String> empty = zeptoc::NewString(std::u16string_view());
    for (const char16_t* pattern : kTypeNameItems)
    {
        Ref<zeptoc::Regex> regex = zeptoc::Regex::New(zeptoc::NewString(std::u16string_view(pattern)).Get());
        // Each pattern works on the result of the one before, so all three items go whatever their
        // order in the name.
        m_ObjectArgumentAssemblyTypeName =
            regex->Replace(m_ObjectArgumentAssemblyTypeName.Get(), empty.Get());
    }
}

// The argument record is only allocated, as it has no Construct of its own; its type name stays
// unset, which CleanTypeName accepts.
void StoredEventCall::Construct()
{
    m_Arguments = Make<EventArgumentRecord>();
    m_CallState = 2;
}

void StoredEventCallGroup::Construct()
{
    m_Calls = NewList<Ref<StoredEventCall>>();
}

// The update flag starts raised, so a new list already counts as out of date.
void EventCallList::Construct()
{
    m_StoredCallInvokables = NewList<Ref<zeptoc::Object>>();
    m_RuntimeCalls = NewList<Ref<zeptoc::Object>>();
    m_ExecutingCalls = NewList<Ref<zeptoc::Object>>();
    m_NeedsUpdate = true;
}

// Drops only what was built from stored calls; listeners added at run time stay. The flag is
// raised even when there was no list to clear.
void EventCallList::ClearStoredCalls()
{
    if (m_StoredCallInvokables)
        m_StoredCallInvokables->Clear();
    m_NeedsUpdate = true;
}

// Allocates and constructs both halves by hand, since Make does not run Construct. ScriptEvent
// calls this for its inherited fields.
void EventBase::Construct()
{
    m_CallsDirty = true;
    m_Calls = Make<EventCallList>();
    m_Calls->Construct();
    m_StoredCalls = Make<StoredEventCallGroup>();
    m_StoredCalls->Construct();
    m_TypeName = ClassNameOf(this);
}

// The type name is taken anew from the actual class, so a name read from stored data does not
// survive, for instance after the class was renamed.
void EventBase::OnAfterDeserialize()
{
    MarkStoredCallsDirty();
    m_TypeName = ClassNameOf(this);
}

// Discards the invokables made from stored calls and raises the flag both in the list and in the
// event. The stored calls themselves are not touched.
void EventBase::MarkStoredCallsDirty()
{
    // An event read by the serializer was made without its constructor.
    if (!m_Calls)
    {
        m_Calls = Make<EventCallList>();
        m_Calls->Construct();
    }
    m_Calls->ClearStoredCalls();
    m_CallsDirty = true;
}

Ref<zeptoc::String> EventBase::ToStringImpl()
{
    // View does not own its characters. The managed string is a temporary that lives to the end of
    // the statement, so the text is copied here and the view is not kept.
    std::u16string text(zeptoc::View(zeptoc::Object::ToStringImpl().Get()));
    text += u" ";
    text += zeptoc::View(zeptoc::NewStringFromUtf8(m_Class->GetFullName().c_str()).Get());
    return zeptoc::NewString(text);
}

// Starts with an argument array of length zero, matching a callback without arguments, then sets
// up the inherited state, which nothing else does for this class.
void ScriptEvent::Construct()
{
    m_InvokeArray = zeptoc::StaticRefCast<zeptoc::TypedArray<Ref<zeptoc::Object>>>(
        zeptoc::NewArray(zeptoc::GetCoreClasses().object, 0));
    EventBase::Construct();
}
} // namespace Events

// Order matters here. The attribute classes come first because the stored fields below refer to
// their s_Class, and EventBase comes before ScriptEvent, which derives from it.
void RegisterPersistentEventClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    using namespace Events;
    const char* ns = "VexelEngine";
    // Registered with the engine records, before this family.
    const zeptoc::Class* receiver = zeptoc::ClassFromName(image, ns, "ISerializationCallbackReceiver");

    ClassBuilder<SerializeField, zeptoc::Attribute> serializeField(image, ns, "SerializeField");
    ClassBuilder<FormerlySerializedAsAttribute, zeptoc::Attribute>(image, ns, "FormerlySerializedAsAttribute")
        .Field("m_oldName", &FormerlySerializedAsAttribute::m_oldName, zeptoc::kFieldPrivate)
        .Method<&FormerlySerializedAsAttribute::Construct>(".ctor")
        .Method<&FormerlySerializedAsAttribute::get_oldName>("get_oldName");
    ClassBuilder<ParameterDefaultAttribute, zeptoc::Attribute>(image, ns, "ParameterDefaultAttribute")
        .Field("m_Value", &ParameterDefaultAttribute::m_Value, zeptoc::kFieldPrivate)
        .Method<&ParameterDefaultAttribute::Construct>(".ctor")
        .Method<&ParameterDefaultAttribute::get_Value>("get_Value")
        .Override<&ParameterDefaultAttribute::EqualsImpl>("Equals")
        .Override<&ParameterDefaultAttribute::GetHashCodeImpl>("GetHashCode");
    ClassBuilder<ToolMarkerAttribute, zeptoc::Attribute>(image, ns, "ToolMarkerAttribute");
    ClassBuilder<InferenceRuleAttribute, zeptoc::Attribute>(image, ns, "InferenceRuleAttribute")
        .Field("m_Rule", &InferenceRuleAttribute::m_Rule, zeptoc::kFieldPrivate)
        .Method<&InferenceRuleAttribute::ConstructWithCode>(".ctor")
        .Method<&InferenceRuleAttribute::Construct>(".ctor")
        .Method<&InferenceRuleAttribute::get_Rule>("get_Rule");

    const char* events = "VexelEngine.Events";
    // A stored field: the marker, and the older names its data may be kept under.
    auto stored = [](auto& builder, std::initializer_list<const char*> olderNames)
    {
        // No field is named here: the attributes go to the field added last. So stored must
        // directly follow the Field call it is meant for, which is why the builder chains below
        // are broken up.
        builder.FieldAttribute(zeptoc::ClassOf<SerializeField>::s_Class);
        for (const char* older : olderNames)
            builder.template FieldAttributeInstance<FormerlySerializedAsAttribute>(
                [older](FormerlySerializedAsAttribute* attribute)
                { attribute->m_oldName = zeptoc::NewStringFromUtf8(older); });
    };

    ClassBuilder<EventArgumentRecord> record(image, events, "EventArgumentRecord");
    record.Flags(zeptoc::kTypeSerializable)
        .Interface(receiver)
        .Field("m_ObjectArgumentAssemblyTypeName", &EventArgumentRecord::m_ObjectArgumentAssemblyTypeName,
               zeptoc::kFieldPrivate);
    stored(record, {"objectArgumentAssemblyTypeName"});
    // The two callbacks carry the names that ISerializationCallbackReceiver declares, which ties
    // them to that interface.
    record.Method<&EventArgumentRecord::CleanTypeName>("CleanTypeName")
        .Virtual<&EventArgumentRecord::OnBeforeSerialize>("OnBeforeSerialize")
        .Virtual<&EventArgumentRecord::OnAfterDeserialize>("OnAfterDeserialize");

    ClassBuilder<StoredEventCall> call(image, events, "StoredEventCall");
    call.Flags(zeptoc::kTypeSerializable)
        .Field("m_Arguments", &StoredEventCall::m_Arguments, zeptoc::kFieldPrivate);
    stored(call, {"arguments"});
    call.Field("m_CallState", &StoredEventCall::m_CallState, zeptoc::kFieldPrivate);
    // Adds one attribute for each older name, so data kept under either "enabled" or "m_Enabled"
    // can be matched to m_CallState.
    stored(call, {"enabled", "m_Enabled"});
    call.Method<&StoredEventCall::Construct>(".ctor");

    ClassBuilder<StoredEventCallGroup> group(image, events, "StoredEventCallGroup");
    group.Flags(zeptoc::kTypeSerializable)
        .Field("m_Calls", &StoredEventCallGroup::m_Calls, zeptoc::kFieldPrivate);
    stored(group, {"m_Listeners"});
    group.Method<&StoredEventCallGroup::Construct>(".ctor");

    // None of these private fields gets the SerializeField marker: the list is run-time state and
    // is rebuilt, not stored.
    ClassBuilder<EventCallList>(image, events, "EventCallList")
        .Field("m_StoredCallInvokables", &EventCallList::m_StoredCallInvokables, zeptoc::kFieldPrivate)
        .Field("m_RuntimeCalls", &EventCallList::m_RuntimeCalls, zeptoc::kFieldPrivate)
        .Field("m_ExecutingCalls", &EventCallList::m_ExecutingCalls, zeptoc::kFieldPrivate)
        .Field("m_NeedsUpdate", &EventCallList::m_NeedsUpdate, zeptoc::kFieldPrivate)
        .Method<&EventCallList::Construct>(".ctor")
        .Method<&EventCallList::ClearStoredCalls>("ClearStoredCalls");

    ClassBuilder<EventBase> base(image, events, "EventBase");
    base.Flags(zeptoc::kTypeSerializable | zeptoc::kTypeAbstract)
        .Interface(receiver)
        .Field("m_Calls", &EventBase::m_Calls, zeptoc::kFieldPrivate)
        .Field("m_StoredCalls", &EventBase::m_StoredCalls, zeptoc::kFieldPrivate);
    // Applies to m_StoredCalls alone. m_Calls, added before it, stays unmarked, which is why
    // MarkStoredCallsDirty must be ready to make it.
    stored(base, {"m_PersistentListeners"});
    base.Field("m_TypeName", &EventBase::m_TypeName, zeptoc::kFieldPrivate);
    // No older names: only the marker is added.
    stored(base, {});
    base.Field("m_CallsDirty", &EventBase::m_CallsDirty, zeptoc::kFieldPrivate)
        .Method<&EventBase::Construct>(".ctor", zeptoc::kMethodFamily)
        .Virtual<&EventBase::OnBeforeSerialize>("OnBeforeSerialize")
        .Virtual<&EventBase::OnAfterDeserialize>("OnAfterDeserialize")
        .Method<&EventBase::MarkStoredCallsDirty>("MarkStoredCallsDirty")
        .Override<&EventBase::ToStringImpl>("ToString");

    ClassBuilder<ScriptEvent, EventBase>(image, events, "ScriptEvent")
        .Flags(zeptoc::kTypeSerializable)
        .Field("m_InvokeArray", &ScriptEvent::m_InvokeArray, zeptoc::kFieldPrivate)
        .Method<&ScriptEvent::Construct>(".ctor");

    zeptoc::RegisterDelegateType<EventCallback>(image, events, "EventCallback");
}
} // namespace VexelEngine
