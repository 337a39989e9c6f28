// Events with stored calls on a running runtime: type-name cleaning from both serialization
// callbacks (reached through the callback interface, as the serializer reaches them), an event's
// state after reading, the stored fields' markers and older names, and the tool attributes.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "ManagedAPI/Events/PersistentEvents.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PersistentEventTesting
{
namespace
{
using VexelEngine::Ref;
using VexelEngine::Events::EventArgumentRecord;
using VexelEngine::Events::EventCallback;
using VexelEngine::Events::ScriptEvent;
using VexelEngine::Events::StoredEventCall;

// Kept outside the listener because its handlers are static and have no object to write to. It
// outlives a test, so a test that reads it clears it first.
std::string gEventCalls;

struct EventListener : zeptoc::Object
{
    static void First() { gEventCalls += "first "; }
    static void Second() { gEventCalls += "second "; }
};

void RegisterEventListener(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<EventListener>(image, "Tests", "EventListener")
        .Method<&EventListener::First>("First")
        .Method<&EventListener::Second>("Second");
}

// The number of entries is passed to the runtime separately, in SetUp, so an entry added here
// needs assemblyCount raised too.
const zeptoc::AssemblyRegistration kEventAssemblies[] = {
    {"VexelEngine.dll", &VexelEngine::RegisterVexelEngineAssembly},
    {"PersistentEventTests.dll", &RegisterEventListener}};

template <class T> Ref<T> MakeObject()
{
    // Only makes the object. Construct is not run, so a test that needs a constructed object calls
    // it itself, and one that leaves it out gets the object as the serializer would make it.
    return zeptoc::StaticRefCast<T>(zeptoc::NewObject(zeptoc::ClassOf<T>::s_Class));
}

Ref<zeptoc::String> EventText(const char* text)
{
    // A null pointer gives a null reference and "" gives an empty string. The type-name cases need
    // the two kept apart.
    return text != nullptr ? zeptoc::NewStringFromUtf8(text) : Ref<zeptoc::String>();
}

std::string EventUtf8(const zeptoc::String* text)
{
    // Null gets a text of its own, so in a comparison it differs from an empty string.
    return text != nullptr ? std::string(zeptoc::StringToUtf8(text).c_str()) : std::string("<null>");
}

// Starts a runtime for each test and shuts it down afterwards. A test's local references are gone
// before TearDown runs; a reference kept in a member or a global would still be held during
// Shutdown. The two raw pointers are looked up again for each test.
class PersistentEventTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        zeptoc::RuntimeOptions options;
        // The options hold a bare pointer to the path, so the string is a member and stays alive
        // while the runtime is up.
        options.managedFolder = m_Managed.c_str();
        options.assemblies = kEventAssemblies;
        options.assemblyCount = 2;
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use m_Engine
        // and m_Receiver without checking them.
        ASSERT_TRUE(zeptoc::Initialize(options));
        m_Engine = zeptoc::FindImage("VexelEngine.dll");
        ASSERT_NE(m_Engine, nullptr);
        m_Receiver = zeptoc::ClassFromName(m_Engine, "VexelEngine", "ISerializationCallbackReceiver");
        ASSERT_NE(m_Receiver, nullptr);
    }
    void TearDown() override { zeptoc::Shutdown(); }

    // The class's own callback, found through the interface method on the instance.
    void RunCallback(zeptoc::Object* object, const char* name)
    {
        // An ASSERT here leaves only this helper. The calling test goes on and meets its own
        // checks with the callback not run.
        ASSERT_TRUE(zeptoc::IsInstanceOf(object, m_Receiver)) << object->m_Class->m_Name.c_str();
        ScriptingMethodHandle method = Scripting::FindMethod(m_Receiver, name, 0);
        ASSERT_TRUE(method.IsValid()) << name;
        // The handle found above is the interface's method, which has no body of its own to run.
        // Resolving it against the object gives the method of the object's class.
        ScriptingMethodHandle resolved = Scripting::ResolveVirtualMethod(ToScripting(object), method.method);
        ASSERT_TRUE(resolved.IsValid()) << name;
        // What the callback raises comes back in this reference instead of leaving Invoke, so it
        // is reported under the callback's name.
        Ref<zeptoc::Exception> exception;
        zeptoc::Invoke(resolved.method, object, nullptr, 0, exception);
        EXPECT_FALSE(exception) << name;
    }

    const zeptoc::Field* FieldOf(const char* className, const char* fieldName)
    {
        // An unknown class and an unknown field both give null, and the callers check for that
        // before they read the field.
        const zeptoc::Class* klass = zeptoc::ClassFromName(m_Engine, "VexelEngine.Events", className);
        if (klass == nullptr)
            return nullptr;
        for (const zeptoc::Field* field : klass->m_Fields)
            if (field->m_Name == fieldName)
                return field;
        return nullptr;
    }

    TempFolder m_Folder;
    std::string m_Managed;
    zeptoc::Image* m_Engine = nullptr;
    const zeptoc::Class* m_Receiver = nullptr;
};
} // namespace

TEST_F(PersistentEventTest, EitherCallbackCleansTheStoredTypeName)
{
    struct Case
    {
        const char* stored;
        const char* cleaned;
    };
    // The Version, Culture and PublicKeyToken items go, each with the comma before it, while the
    // type and its assembly stay. Inside generic arguments an item ends at the closing bracket,
    // which has to survive. "Game.Version=1" is kept whole because its Version follows a dot and
    // not a comma.
    const Case cases[] = {
        {"Game.Ship, Game, Version=1.2.3.4, Culture=neutral, PublicKeyToken=null", "Game.Ship, Game"},
        {"Game.Ship, Game, Version=0.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
         "Game.Ship, Game"},
        {"Game.Ship,Game,Version=2.0,Culture=en-GB,PublicKeyToken=00ff", "Game.Ship,Game"},
        // Only some of the items, or in another order.
        {"Game.Ship, Game, Version=1.0.0.0", "Game.Ship, Game"},
        {"Game.Ship, Game, PublicKeyToken=null, Culture=neutral", "Game.Ship, Game"},
        // The items of generic arguments go too.
        {"System.Collections.Generic.List`1[[System.Int32, mscorlib, Version=2.0.0.0, Culture=neutral, "
         "PublicKeyToken=b77a5c561934e089]], mscorlib, Version=2.0.0.0",
         "System.Collections.Generic.List`1[[System.Int32, mscorlib]], mscorlib"},
        // Nothing to clean, and names that only look alike.
        {"Game.Ship, Game", "Game.Ship, Game"},
        {"Game.Version=1", "Game.Version=1"},
        {"Game.Ship", "Game.Ship"},
        // Left untouched.
        {"", ""},
        {nullptr, nullptr},
    };
    for (const char* callback : {"OnBeforeSerialize", "OnAfterDeserialize"})
    {
        for (const Case& c : cases)
        {
            // A new record for each pass, so the result comes from this one callback and not from
            // an earlier one.
            Ref<EventArgumentRecord> record = MakeObject<EventArgumentRecord>();
            record->m_ObjectArgumentAssemblyTypeName = EventText(c.stored);
            RunCallback(record.Get(), callback);
            EXPECT_EQ(EventUtf8(record->m_ObjectArgumentAssemblyTypeName.Get()),
                      c.cleaned != nullptr ? c.cleaned : "<null>")
                << callback << ": " << (c.stored != nullptr ? c.stored : "<null>");
        }
    }
}

TEST_F(PersistentEventTest, ReadingAnEventDropsItsStoredCallInvokablesAndMarksThemDirty)
{
    Ref<ScriptEvent> event = MakeObject<ScriptEvent>();
    event->Construct();
    EXPECT_EQ(EventUtf8(event->m_TypeName.Get()), "ScriptEvent");
    ASSERT_TRUE(event->m_InvokeArray);
    EXPECT_EQ(event->m_InvokeArray->GetLength(), 0u);
    ASSERT_TRUE(event->m_Calls && event->m_StoredCalls && event->m_StoredCalls->m_Calls);
    EXPECT_TRUE(event->m_CallsDirty);
    EXPECT_TRUE(event->m_Calls->m_NeedsUpdate);

    // As if the calls had been built and the stored data then said otherwise.
    event->m_Calls->m_StoredCallInvokables->Add(EventText("built call"));
    // Both flags are lowered and the type name is made wrong, so whatever is right again later was
    // put right by a callback.
    event->m_Calls->m_NeedsUpdate = false;
    event->m_CallsDirty = false;
    event->m_TypeName = EventText("Stale");
    // Writing must leave the event as it is: the built list, the lowered flag and even the wrong
    // name stay.
    RunCallback(event.Get(), "OnBeforeSerialize");
    EXPECT_EQ(event->m_Calls->m_StoredCallInvokables->m_Size, 1);
    EXPECT_FALSE(event->m_CallsDirty);
    EXPECT_EQ(EventUtf8(event->m_TypeName.Get()), "Stale");

    // Reading puts all of it back: the built list is emptied, both flags are raised, and the name
    // is taken from the event's own class in place of the stored one.
    RunCallback(event.Get(), "OnAfterDeserialize");
    EXPECT_EQ(event->m_Calls->m_StoredCallInvokables->m_Size, 0);
    EXPECT_TRUE(event->m_Calls->m_NeedsUpdate);
    EXPECT_TRUE(event->m_CallsDirty);
    EXPECT_EQ(EventUtf8(event->m_TypeName.Get()), "ScriptEvent");

    // The serializer makes events without their constructor: reading still leaves them usable.
    Ref<ScriptEvent> read = MakeObject<ScriptEvent>();
    // Construct has not run here, so the callback has to make the call list itself before it can
    // mark it.
    RunCallback(read.Get(), "OnAfterDeserialize");
    ASSERT_TRUE(read->m_Calls);
    EXPECT_TRUE(read->m_CallsDirty);
    EXPECT_EQ(EventUtf8(read->m_TypeName.Get()), "ScriptEvent");
}

TEST_F(PersistentEventTest, NewStoredCallsAndTheEventTextForm)
{
    Ref<StoredEventCall> call = MakeObject<StoredEventCall>();
    call->Construct();
    EXPECT_EQ(call->m_CallState, 2);
    // Construct makes the argument record along with the call, so the arguments can be filled in
    // at once. Its type name stays null until one is stored.
    ASSERT_TRUE(call->m_Arguments);
    EXPECT_FALSE(call->m_Arguments->m_ObjectArgumentAssemblyTypeName);

    Ref<ScriptEvent> event = MakeObject<ScriptEvent>();
    event->Construct();
    // Both halves are the full class name here, so this check cannot tell which half comes from
    // where.
    EXPECT_EQ(EventUtf8(event->ToString().Get()),
              "VexelEngine.Events.ScriptEvent VexelEngine.Events.ScriptEvent");
}

TEST_F(PersistentEventTest, StoredFieldsCarryTheMarkerAndTheirOlderNames)
{
    struct Case
    {
        const char* className;
        const char* field;
        std::vector<std::string> olderNames;
    };
    // The older names are compared as lists, so their number and order count. An empty list means
    // that the field must have none.
    const Case cases[] = {
        {"EventArgumentRecord", "m_ObjectArgumentAssemblyTypeName", {"objectArgumentAssemblyTypeName"}},
        {"StoredEventCall", "m_Arguments", {"arguments"}},
        {"StoredEventCall", "m_CallState", {"enabled", "m_Enabled"}},
        {"StoredEventCallGroup", "m_Calls", {"m_Listeners"}},
        {"EventBase", "m_StoredCalls", {"m_PersistentListeners"}},
        {"EventBase", "m_TypeName", {}},
    };
    // The marker is told by its class alone, so it is looked for in m_Attributes. An older name is
    // data inside an attribute, so those are read from the objects in m_AttributeObjects.
    const zeptoc::Class* marker = zeptoc::ClassFromName(m_Engine, "VexelEngine", "SerializeField");
    const zeptoc::Class* former =
        zeptoc::ClassFromName(m_Engine, "VexelEngine", "FormerlySerializedAsAttribute");
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(former, nullptr);
    for (const Case& c : cases)
    {
        const zeptoc::Field* field = FieldOf(c.className, c.field);
        ASSERT_NE(field, nullptr) << c.className << "." << c.field;
        bool marked = false;
        for (const zeptoc::Class* attribute : field->m_Attributes)
            marked = marked || attribute == marker;
        EXPECT_TRUE(marked) << c.field;
        std::vector<std::string> older;
        // The class is compared before the cast, since a field's attribute objects may be of other
        // classes.
        for (const zeptoc::Object* attribute : field->m_AttributeObjects)
            if (attribute->m_Class == former)
                older.push_back(
                    EventUtf8(static_cast<const VexelEngine::FormerlySerializedAsAttribute*>(attribute)
                                  ->m_oldName.Get()));
        EXPECT_EQ(older, c.olderNames) << c.field;
    }
    // The run-time lists and flags are not stored.
    for (const char* name : {"m_Calls", "m_CallsDirty"})
    {
        // This m_Calls belongs to EventBase. The field of the same name in StoredEventCallGroup is
        // a stored one and is checked in the table above.
        const zeptoc::Field* field = FieldOf("EventBase", name);
        ASSERT_NE(field, nullptr);
        // Stricter than a missing marker: the field may carry no attribute at all.
        EXPECT_TRUE(field->m_Attributes.empty()) << name;
    }
}

TEST_F(PersistentEventTest, ParameterDefaultsCompareByValue)
{
    using VexelEngine::ParameterDefaultAttribute;
    auto make = [](const char* value)
    {
        Ref<ParameterDefaultAttribute> attribute = MakeObject<ParameterDefaultAttribute>();
        attribute->Construct(Ref<zeptoc::Object>(EventText(value)));
        return attribute;
    };
    // Equal values are put into separate objects, so a comparison by reference would fail. The
    // text "null" is an ordinary value, unlike the missing value of the next two.
    Ref<ParameterDefaultAttribute> zero = make("0"), zeroAgain = make("0"), other = make("null");
    Ref<ParameterDefaultAttribute> none = make(nullptr), noneAgain = make(nullptr);
    EXPECT_TRUE(zero->Equals(zeroAgain.Get()));
    EXPECT_EQ(zero->GetHashCode(), zeroAgain->GetHashCode());
    // The hash is that of the value itself, which is what makes equal attributes hash alike.
    EXPECT_EQ(zero->GetHashCode(), EventText("0")->GetHashCode());
    EXPECT_FALSE(zero->Equals(other.Get()));
    EXPECT_FALSE(zero->Equals(none.Get()));
    // The other way round from the line before, because here the missing value is on the side that
    // does the comparing.
    EXPECT_FALSE(none->Equals(zero.Get()));
    EXPECT_TRUE(none->Equals(noneAgain.Get()));
    // A null value hashes like the attribute base.
    EXPECT_EQ(none->GetHashCode(), none->zeptoc::Object::GetHashCodeImpl());
    // Another class with the same text is not equal.
    EXPECT_FALSE(zero->Equals(EventText("0").Get()));
    EXPECT_FALSE(zero->Equals(nullptr));
    EXPECT_EQ(EventUtf8(static_cast<zeptoc::String*>(zero->get_Value().Get())), "0");
}

TEST_F(PersistentEventTest, EventCallbackCallsItsHandlersInTheOrderAdded)
{
    gEventCalls.clear();
    Ref<zeptoc::Delegate> first = zeptoc::NewDelegate<EventCallback, &EventListener::First>();
    Ref<zeptoc::Delegate> second = zeptoc::NewDelegate<EventCallback, &EventListener::Second>();
    // The list becomes second, first, second. A handler added twice is called twice, and starting
    // with second shows that the order is that of adding.
    Ref<zeptoc::Delegate> both = zeptoc::CombineDelegates(second.Get(), first.Get());
    both = zeptoc::CombineDelegates(both.Get(), second.Get());
    // Combining gives back a plain Delegate reference. This check makes the cast on the next line
    // valid.
    ASSERT_EQ(both->m_Class, zeptoc::ClassOf<EventCallback>::s_Class);
    static_cast<EventCallback*>(both.Get())->Invoke();
    EXPECT_EQ(gEventCalls, "second first second ");
}
} // namespace PersistentEventTesting
