// The operations of the scripting interface: null rules, layouts, lookups and wrappers.
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/Tests/ScriptingFixture.h"

namespace
{
// Managed-object layout whose members the tests register by name, so the scripting calls and a
// direct C++ member read can be compared on the same object.
struct Wrapper : zeptoc::Object
{
    int32_t m_InstanceID;
    void* m_CachedPtr;
};
// Adds no state; a distinct C++ type is what lets ClassBuilder register a second class with
// Wrapper as its base.
struct WrapperChild : Wrapper
{
};

// The bodies are empty because these tests look methods up and never run them. StaticBoth is
// registered under the name "Both", which gives Base an instance method and a static method of one
// name.
struct Base : zeptoc::Object
{
    void OnlyInBase() {}
    void Both() {}
    static void StaticBoth(int32_t) {}
};
struct Derived : Base
{
    void Both() {}
    void Run(int32_t) {}
};

// The size comes before the reference here, the reverse of the runtime's own list, whose size
// follows its items. A lookup by field name has to cope with either order.
struct ListLike : zeptoc::Object
{
    int32_t m_Size;
    zeptoc::Ref<zeptoc::Array> m_Items;
};

// Construct leaves a visible 7, so a test can tell an object that was merely allocated from one
// whose constructor ran.
struct Constructed : zeptoc::Object
{
    int32_t m_Value;
    void Construct() { m_Value = 7; }
};
struct ThrowingConstruct : zeptoc::Object
{
    void Construct() { zeptoc::RaiseInvalidCastException(); }
};
} // namespace

class ScriptingApiTests : public ScriptingFixture
{
};

TEST_F(ScriptingApiTests, NullHandlesGiveTheDocumentedResults)
{
    EXPECT_EQ(Scripting::GetArrayLength(nullptr), 0u);
    EXPECT_EQ(Scripting::GetInstanceIDOfManagedObject(nullptr), 0);
    EXPECT_EQ(Scripting::GetCachedNativePointer(nullptr), nullptr);
    EXPECT_EQ(Scripting::ManagedStringToUtf8(nullptr), "");
    EXPECT_EQ(Scripting::GetSystemTypeOfClass(nullptr), nullptr);
    EXPECT_EQ(Scripting::ClassFromSystemType(nullptr), nullptr);
    EXPECT_EQ(Scripting::GetGCHandleTarget(0), nullptr);
    EXPECT_EQ(Scripting::NewObject(nullptr), nullptr);
    // There is no result to compare; the check is that the call returns normally for null.
    Scripting::ConstructObject(nullptr);
    EXPECT_TRUE(ManagedStringArgument{nullptr}.IsNull());
    EXPECT_EQ(ManagedStringArgument{nullptr}.ToUtf8(), "");
}

TEST_F(ScriptingApiTests, LayoutsAreReadWhereTheEngineExpectsThem)
{
    // The arguments are element class, element size and length: six elements of 4 bytes.
    ScriptingArrayPtr array = Scripting::NewArray(zeptoc::GetCoreClasses().int32, 4, 6);
    EXPECT_EQ(Scripting::GetArrayLength(array), 6u);
    // Element data starts 32 bytes after the array's address, so index 3 with 4-byte elements lies
    // at 32 + 3 * 4 = 44.
    EXPECT_EQ(Scripting::GetArrayElementAddress(array, 3, 4), reinterpret_cast<char*>(array) + 44);
    EXPECT_EQ(Scripting::GetClassValueSize(zeptoc::GetCoreClasses().int32), 4);
    EXPECT_EQ(Scripting::GetClassValueSize(zeptoc::GetCoreClasses().boolean), 1);
    // A string is held by reference, so its value size is that of a pointer, 8 bytes, and not the
    // size of its text.
    EXPECT_EQ(Scripting::GetClassValueSize(zeptoc::GetCoreClasses().string), 8);
    EXPECT_EQ(Scripting::GetArrayClassElementSize(Scripting::GetObjectClass(ToScripting(array))), 4);
    EXPECT_EQ(Scripting::GetTypeCode(Scripting::GetClassType(Scripting::GetObjectClass(ToScripting(array)))),
              29);

    zeptoc::ClassBuilder<Wrapper> wrapper(m_Engine, "VexelEngine", "Object");
    wrapper.Field("m_InstanceID", &Wrapper::m_InstanceID).Field("m_CachedPtr", &Wrapper::m_CachedPtr);
    ScriptingObjectPtr object = Scripting::NewObject(wrapper.Get());
    int native = 0;
    Scripting::SetInstanceIDOfManagedObject(object, 1234);
    // The pointer is stored and compared but not followed here, so the address of a local int is
    // enough.
    Scripting::SetCachedNativePointer(object, reinterpret_cast<Object*>(&native));
    // Reading the member directly proves that the setter wrote to the real field. A setter and
    // getter sharing one wrong offset would still pass the round trip on the next line.
    EXPECT_EQ(static_cast<Wrapper*>(ToManaged(object))->m_InstanceID, 1234);
    EXPECT_EQ(Scripting::GetInstanceIDOfManagedObject(object), 1234);
    EXPECT_EQ(Scripting::GetCachedNativePointer(object), &native);

    // A high surrogate without its partner is not valid UTF-16. Three bytes is the length both of
    // the surrogate encoded as it stands and of the replacement character U+FFFD, so the check
    // accepts either and rules out a dropped character.
    ScriptingStringPtr high = zeptoc::KeepTransientAs(zeptoc::NewString(u"\xD800", 1));
    EXPECT_EQ(Scripting::ManagedStringToUtf8(high).size(), 3u);
    // The explicit length cuts the input before its terminator: 3 of the 6 characters are taken.
    EXPECT_EQ(Scripting::ManagedStringToUtf8(Scripting::NewStringFromUtf8WithLength("abcdef", 3)), "abc");
}

TEST_F(ScriptingApiTests, StrongHandlesKeepObjectsAliveThroughTheObjectModel)
{
    zeptoc::ClassBuilder<Wrapper> wrapper(m_Engine, "VexelEngine", "Object");
    ScriptingObjectPtr object = Scripting::NewObject(wrapper.Get());
    const ScriptingGCHandle handle = Scripting::NewGCHandle(object);
    ASSERT_NE(handle, 0u);
    // This drops the transient reference that came with NewObject, which leaves the handle's as
    // the only one. The count of 2 checked below depends on this step.
    Scripting::CollectGarbage();
    EXPECT_EQ(Scripting::GetGCHandleTarget(handle), object);
    // The target comes with a transient reference, so a free on another thread cannot release
    // it under the caller; the next collection drops that reference and the handle's remains.
    EXPECT_EQ(ToManaged(object)->m_RefCount.load(), 2u);
    Scripting::CollectGarbage();
    EXPECT_EQ(ToManaged(object)->m_RefCount.load(), 1u);
    // The handle held the last reference, so the object must not be touched through its raw
    // pointer from here on; the next check goes through the handle value alone.
    Scripting::FreeGCHandle(handle);
    EXPECT_EQ(Scripting::GetGCHandleTarget(handle), nullptr);
}

TEST_F(ScriptingApiTests, MethodFiltersAndTheThisClassOnlyFlag)
{
    zeptoc::ClassBuilder<Base> base(m_Engine, "Game", "Base");
    // Registration order fixes the indices used below: in Base, 0 is OnlyInBase, 1 the instance
    // Both and 2 the static Both; in Derived, 0 is Both and 1 is Run.
    base.Method<&Base::OnlyInBase>("OnlyInBase")
        .Method<&Base::Both>("Both")
        .Method<&Base::StaticBoth>("Both");
    zeptoc::ClassBuilder<Derived, Base> derived(m_Engine, "Game", "Derived");
    derived.Method<&Derived::Both>("Both").Method<&Derived::Run>("Run");
    ScriptingClassPtr d = derived.Get();

    // The flag stops the search at Derived, which has no such method. The same lookup without the
    // flag, on the next line, climbs to Base. A parameter count of -1 matches any number of
    // parameters.
    EXPECT_EQ(Scripting::FindMethodWithFilter(d, "OnlyInBase", -1, kScriptingMethodThisClassOnly), nullptr);
    EXPECT_EQ(Scripting::FindMethodWithFilter(d, "OnlyInBase", -1, 0), base.Get()->m_Methods[0]);
    EXPECT_EQ(Scripting::FindMethod(d, "OnlyInBase", 0).method, base.Get()->m_Methods[0]);
    // The name matches in Base, but OnlyInBase takes no parameters, so asking for one finds
    // nothing.
    EXPECT_EQ(Scripting::FindMethod(d, "OnlyInBase", 1).method, nullptr);
    // The search starts at the class given, so Derived's Both hides the one in Base.
    EXPECT_EQ(Scripting::FindMethodWithFilter(d, "Both", -1, 0), derived.Get()->m_Methods[0]);
    // A name match that fails the filter does not end the search: the instance methods called Both
    // in Derived and in Base are passed over until the static one at index 2 is reached.
    EXPECT_EQ(Scripting::FindMethodWithFilter(d, "Both", -1, kScriptingMethodStaticOnly),
              base.Get()->m_Methods[2]);
    // Run takes an int32_t, so the filter rejects the only method of that name even though the
    // count is left open.
    EXPECT_EQ(Scripting::FindMethodWithFilter(d, "Run", -1, kScriptingMethodNoParameters), nullptr);
    EXPECT_EQ(Scripting::FindMethodWithFilter(d, "Run", 1, kScriptingMethodInstanceOnly),
              derived.Get()->m_Methods[1]);
    EXPECT_EQ(Scripting::FindMethodInAssembly(m_Engine, "Game", "Derived", "Run").method,
              derived.Get()->m_Methods[1]);
    EXPECT_FALSE(Scripting::FindMethodInAssembly(m_Engine, "Game", "Missing", "Run").IsValid());
    EXPECT_TRUE(Scripting::IsInstanceMethod(derived.Get()->m_Methods[1]));
    EXPECT_FALSE(Scripting::IsInstanceMethod(base.Get()->m_Methods[2]));

    dynamic_array<ScriptingMethodHandle> methods(kMemTempAlloc);
    Scripting::GetClassMethods(d, methods);
    // Just the class's own methods are listed; including the three inherited from Base would give
    // 5.
    EXPECT_EQ(methods.size(), 2u);
}

TEST_F(ScriptingApiTests, NewWrapperTakesTheNearestNativeBaseWithAManagedClass)
{
    zeptoc::ClassBuilder<Wrapper> object(m_Engine, "VexelEngine", "Object");
    zeptoc::ClassBuilder<WrapperChild, Wrapper> component(m_Engine, "VexelEngine", "Component");
    // The hook lambda below captures nothing, so the classes must have static storage for it to
    // read them.
    static ScriptingClassPtr sObject = object.Get();
    static ScriptingClassPtr sComponent = component.Get();
    // Native classes 0 (Object) <- 2 (Component) <- 300 (a component without a managed class).
    CreateClassRegistryTables();
    RegisterClassRTTI(0, -1, "Object", 8, nullptr, true);
    RegisterClassRTTI(2, 0, "Component", 8, nullptr, true);
    RegisterClassRTTI(300, 2, "NoManagedClass", 8, nullptr, false);
    // Its parent is class 0 directly, so the search for a managed class has to skip Component
    // here.
    RegisterClassRTTI(301, 0, "Plain", 8, nullptr, false);
    ScriptingManagerHooks hooks = {};
    // Answers for ids 0 and 2 alone. A null for 300 or 301 is what sends NewWrapperForClassID on
    // to the parent class.
    hooks.getManagedClassForClassID = [](int32_t classID) -> ScriptingClassPtr {
        return classID == 0 ? sObject : classID == 2 ? sComponent : nullptr;
    };
    SetScriptingManagerHooks(&hooks);

    // 300 has no managed class, its parent 2 has one, and the search ends there without going on
    // to 0. For 301 the parent is 0, which gives the Object class.
    EXPECT_EQ(Scripting::GetObjectClass(Scripting::NewWrapperForClassID(300)), sComponent);
    EXPECT_EQ(Scripting::GetObjectClass(Scripting::NewWrapperForClassID(301)), sObject);
    // With no managed class at any level, the walk 300, 2, 0 runs out of parents and the result is
    // null instead of a wrapper of some default class.
    hooks.getManagedClassForClassID = [](int32_t) -> ScriptingClassPtr { return nullptr; };
    SetScriptingManagerHooks(&hooks);
    EXPECT_EQ(Scripting::NewWrapperForClassID(300), nullptr);
    ReleaseClassRegistryTables();
}

TEST_F(ScriptingApiTests, GenericListIsRecognisedOnlyInTheCoreLibrary)
{
    // Same C++ layout, class name and field names as the core library version below. What differs
    // is the image, the namespace and the Generic() mark, so neither the name nor the fields alone
    // may decide.
    zeptoc::ClassBuilder<ListLike> user(m_Engine, "Game", "List`1");
    user.Field("_size", &ListLike::m_Size).Field("_items", &ListLike::m_Items);
    EXPECT_FALSE(Scripting::IsGenericList(user.Get()));
    EXPECT_EQ(Scripting::GetListItemsField(user.Get()), nullptr);

    zeptoc::ClassBuilder<ListLike> corlib(zeptoc::GetCorlibImage(), "System.Collections.Generic", "List`1");
    corlib.Generic().Field("_size", &ListLike::m_Size).Field("_items", &ListLike::m_Items);
    EXPECT_TRUE(Scripting::IsGenericList(corlib.Get()));
    ASSERT_NE(Scripting::GetListItemsField(corlib.Get()), nullptr);
    EXPECT_STREQ(Scripting::GetFieldName(Scripting::GetListItemsField(corlib.Get())), "_items");
    // The 4-byte size sits in front of the reference, which needs 8-byte alignment, so the
    // reference moves up to offset 24.
    EXPECT_EQ(Scripting::GetFieldOffset(Scripting::GetListItemsField(corlib.Get())), 24);
}

TEST_F(ScriptingApiTests, TheRuntimesListsAreGenericListsForTheBridge)
{
    zeptoc::Ref<zeptoc::List<int32_t>> ints = zeptoc::List<int32_t>::New();
    zeptoc::Ref<zeptoc::List<zeptoc::Ref<zeptoc::String>>> strings = zeptoc::List<zeptoc::Ref<zeptoc::String>>::New();
    ScriptingClassPtr intList = Scripting::GetObjectClass(ToScripting(ints.Get()));
    ScriptingClassPtr stringList = Scripting::GetObjectClass(ToScripting(strings.Get()));
    // Each instantiation has a class of its own, although both report the name "List`1"; code that
    // tells lists apart must compare classes or generic arguments, not names.
    EXPECT_NE(intList, stringList);
    for (ScriptingClassPtr list : {intList, stringList})
    {
        EXPECT_TRUE(Scripting::IsGenericList(list));
        EXPECT_STREQ(Scripting::GetClassName(list), "List`1");
        ScriptingFieldPtr items = Scripting::GetListItemsField(list);
        ASSERT_NE(items, nullptr);
        EXPECT_STREQ(Scripting::GetFieldName(items), "_items");
        EXPECT_EQ(Scripting::GetTypeCode(Scripting::GetFieldType(items)), zeptoc::kTypeArray);
        EXPECT_EQ(Scripting::GetTypeCode(Scripting::GetClassType(list)), zeptoc::kTypeGenericInstance);
        EXPECT_EQ(Scripting::GetGenericArgumentCount(list), 1);
    }
    EXPECT_EQ(Scripting::GetGenericArgument(intList, 0), Scripting::GetClass("mscorlib.dll", "System", "Int32"));
    EXPECT_EQ(Scripting::GetGenericArgument(stringList, 0), Scripting::GetClass("mscorlib.dll", "System", "String"));
    // The list has one argument, so index 1 is just past the end and gives null.
    EXPECT_EQ(Scripting::GetGenericArgument(stringList, 1), nullptr);
    // The returned text belongs to the caller and goes back through FreeRuntimeMemory once it has
    // been compared.
    char* name = Scripting::GetTypeName(Scripting::GetClassType(stringList));
    EXPECT_STREQ(name, "System.Collections.Generic.List`1[System.String]");
    Scripting::FreeRuntimeMemory(name);

    // Native code fills a list: it replaces the items, sets the size and bumps the version.
    ScriptingFieldPtr items = Scripting::GetListItemsField(stringList);
    // The length is 2 while the list's size is set to 1 below, so the array has one spare slot and
    // the count has to come from the size field, not from the array.
    ScriptingArrayPtr array = Scripting::NewArray(Scripting::GetGenericArgument(stringList, 0), 0, 2);
    zeptoc::SetArrayReference(array, 0, zeptoc::KeepTransient(zeptoc::NewStringFromUtf8("x")));
    char* base = reinterpret_cast<char*>(strings.Get());
    zeptoc::Object** slot = reinterpret_cast<zeptoc::Object**>(base + Scripting::GetFieldOffset(items));
    // The raw store below bypasses Ref, so the counts are kept by hand: the list gains a reference
    // to the new array and gives up the one to its old items. Retaining first keeps the order
    // correct even if both were the same array.
    zeptoc::Retain(array);
    zeptoc::Release(*slot);
    *slot = array;
    *reinterpret_cast<int32_t*>(base + Scripting::GetFieldOffset(items) + 8) = 1;
    // The items reference fills 8 bytes, so the size lies at +8 and, after its 4 bytes, the
    // version at +12. Native writers depend on these distances, and a change to the list's field
    // order would break them.
    ++*reinterpret_cast<int32_t*>(base + Scripting::GetFieldOffset(items) + 12);
    EXPECT_EQ(strings->get_Count(), 1);
    EXPECT_EQ(zeptoc::StringToUtf8(strings->get_Item(0).Get()), "x");
    EXPECT_EQ(strings->m_Version, 1);
}

TEST_F(ScriptingApiTests, ClassQueriesAndTypeNames)
{
    ScriptingClassPtr int32 = Scripting::GetClass("mscorlib.dll", "System", "Int32");
    ASSERT_NE(int32, nullptr);
    EXPECT_STREQ(Scripting::GetClassAssemblyName(int32), "mscorlib.dll");
    EXPECT_TRUE(Scripting::IsValueType(int32));
    ScriptingClassPtr arrayClass = Scripting::GetArrayClass(int32, 1);
    // An array type is unwrapped to its element class, so System.Int32[] gives Int32 and not the
    // array class.
    EXPECT_EQ(Scripting::ClassOrElementClassFromType(Scripting::GetClassType(arrayClass)), int32);
    char* name = Scripting::GetTypeName(Scripting::GetClassType(arrayClass));
    EXPECT_STREQ(name, "System.Int32[]");
    Scripting::FreeRuntimeMemory(name);
    ScriptingObjectPtr type = Scripting::GetSystemTypeOfClass(int32);
    // Asking twice must give the same object, because type objects are compared by identity here.
    EXPECT_EQ(Scripting::GetSystemTypeOfClass(int32), type);
    EXPECT_EQ(Scripting::ClassFromSystemType(type), int32);

    ScriptingClassPtr exception = Scripting::GetClass("", "System", "ArgumentException");
    EXPECT_TRUE(Scripting::IsSubclassOf(exception, zeptoc::GetCoreClasses().exception));
    EXPECT_EQ(Scripting::GetEngineClass("VexelException", false),
              Scripting::GetClass("", "VexelEngine", "VexelException"));
    // Capture starts after the earlier lookups, and the silent call is checked first: the second
    // argument decides whether a missing class is logged, and the later call with false adds a
    // line that would spoil the empty check.
    LogCapture log;
    EXPECT_EQ(Scripting::GetEngineClass("Nope", true), nullptr);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(Scripting::GetEngineClass("Nope", false), nullptr);
    EXPECT_TRUE(
        log.Contains("Managed Class Nope couldn't be found! This might lead to random crashes later on!"));
}

TEST_F(ScriptingApiTests, ConstructObjectRunsTheParameterlessConstructorAndLogsItsException)
{
    zeptoc::ClassBuilder<Constructed> constructed(m_Engine, "Game", "Constructed");
    // The constructor is found under the registered name ".ctor"; the C++ name of the method plays
    // no part.
    constructed.Method<&Constructed::Construct>(".ctor");
    ScriptingObjectPtr object = Scripting::NewObject(constructed.Get());
    // NewObject allocates without running the constructor, so the field is still 0 until
    // ConstructObject sets it to 7.
    EXPECT_EQ(static_cast<Constructed*>(ToManaged(object))->m_Value, 0);
    Scripting::ConstructObject(object);
    EXPECT_EQ(static_cast<Constructed*>(ToManaged(object))->m_Value, 7);

    zeptoc::ClassBuilder<ThrowingConstruct> throwing(m_Engine, "Game", "Throwing");
    throwing.Method<&ThrowingConstruct::Construct>(".ctor");
    LogCapture log;
    // The exception ends up in the log and does not reach the caller.
    // ConstructObjectWithException, used below, hands it back through its out parameter instead.
    Scripting::ConstructObject(Scripting::NewObject(throwing.Get()));
    EXPECT_TRUE(log.Contains("InvalidCastException: Specified cast is not valid.")) << log.Text();

    ScriptingExceptionPtr exception = nullptr;
    Scripting::ConstructObjectWithException(Scripting::NewObject(throwing.Get()), &exception);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->m_Class, zeptoc::GetCoreClasses().invalidCastException);
}

TEST_F(ScriptingApiTests, ArrayReferencesAndNegativeLengths)
{
    ScriptingClassPtr objectClass = zeptoc::GetCoreClasses().object;
    ScriptingArrayPtr array = Scripting::NewArray(objectClass, 8, 2);
    ScriptingObjectPtr element = Scripting::NewObject(objectClass);
    Scripting::SetArrayElementReference(array, 1, element);
    EXPECT_EQ(Scripting::GetArrayElementReference(array, 1), element);
    EXPECT_EQ(Scripting::GetArrayElementReference(array, 0), nullptr);
    // The address is that of the slot itself, so reading through it gives the stored element.
    EXPECT_EQ(*Scripting::GetArrayElementReferenceAddress(array, 1), element);
    // Unlike the null cases, a negative length is reported by a C++ exception that the native
    // caller has to catch.
    EXPECT_THROW(Scripting::NewArray(objectClass, 8, -5), zeptoc::ManagedException);
}

namespace
{
struct EngineWrapper : zeptoc::Object
{
    int32_t m_InstanceID;
    void* m_CachedPtr;
};
// Two references in one element make the liveness scan cover every reference field of a value
// type, not just the first.
struct TwoReferences
{
    zeptoc::Ref<zeptoc::Object> m_First;
    zeptoc::Ref<zeptoc::Object> m_Second;
};
// Storage behind the static field s_Holders. It is a counted reference at global scope, so a test
// that fills it must also clear it.
zeptoc::Ref<zeptoc::TypedArray<TwoReferences>> gHolders;

void RegisterGameAssembly(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<TwoReferences> holder(image, "Game", "TwoReferences");
    holder.Field("m_First", &TwoReferences::m_First).Field("m_Second", &TwoReferences::m_Second);
    zeptoc::Class* statics = zeptoc::NewClass(image, "Game", "Holders");
    // The field gets the type TwoReferences[] and the address of gHolders, which is how a walk
    // over managed statics arrives at this C++ variable. The element class has to be registered
    // first, since the array class is made from it.
    zeptoc::AddStaticField(statics, "s_Holders", &zeptoc::GetArrayClass(holder.Get(), 1)->m_Type, &gHolders,
                           zeptoc::kFieldStatic);
}

void RegisterEngineAssembly(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<EngineWrapper> wrapper(image, "VexelEngine", "Object");
    wrapper.Field("m_InstanceID", &EngineWrapper::m_InstanceID).Field("m_CachedPtr", &EngineWrapper::m_CachedPtr);
}

const zeptoc::AssemblyRegistration kTestAssemblies[] = {
    {"VexelEngine.dll", &RegisterEngineAssembly},
    {"Game.dll", &RegisterGameAssembly},
};

// Global because the liveness callback captures nothing and is given a null user pointer.
std::vector<int32_t> gReportedIDs;
} // namespace

TEST_F(ScriptingApiTests, AssembliesRegisteredAtStartAndAWrapperFoundThroughAStaticValueArray)
{
    // The fixture's runtime is already running, and assemblies are registered during start. It
    // therefore has to stop, and the list has to be set, before StartRuntime is called again.
    Scripting::StopRuntime();
    Scripting::SetManagedAssemblies(kTestAssemblies, 2);
    ASSERT_TRUE(Scripting::StartRuntime(m_Managed.c_str(), m_Managed.c_str(), 0, nullptr));
    Scripting::SetManagedAssemblies(nullptr, 0);
    // The image m_Engine held belonged to the stopped runtime, so it is looked up again in the new
    // one.
    m_Engine = zeptoc::FindImage("VexelEngine.dll");
    ASSERT_NE(m_Engine, nullptr);
    ScriptingClassPtr wrapperClass = Scripting::ClassFromName(m_Engine, "VexelEngine", "Object");
    ASSERT_NE(wrapperClass, nullptr);
    ASSERT_NE(Scripting::ClassFromName(zeptoc::FindImage("Game"), "Game", "Holders"), nullptr);

    // Reachable only through a static array of a value type with two references.
    ScriptingObjectPtr wrapper = Scripting::NewObject(wrapperClass);
    reinterpret_cast<EngineWrapper*>(wrapper)->m_InstanceID = 77;
    gHolders = zeptoc::StaticRefCast<zeptoc::TypedArray<TwoReferences>>(
        zeptoc::NewArray(zeptoc::ClassFromName(zeptoc::FindImage("Game"), "Game", "TwoReferences"), 3));
    // The last of the 3 elements and the second of its references: the scan must step by the full
    // element size and look at both fields to get here.
    gHolders->At(2).m_Second = ToManaged(wrapper);
    Scripting::CollectGarbage();
    // The collection dropped the transient reference from NewObject; the one left is held by the
    // array element.
    EXPECT_EQ(ToManaged(wrapper)->m_RefCount.load(), 1u);

    gReportedIDs.clear();
    // The class passed first limits what is reported: the holder array is reached as well, yet the
    // result contains the wrapper's ID alone.
    Scripting::LivenessState* state = Scripting::BeginLivenessCalculation(
        wrapperClass, 10,
        [](ScriptingObjectPtr* objects, int32_t count, void*)
        {
            for (int32_t i = 0; i < count; ++i)
                gReportedIDs.push_back(Scripting::GetInstanceIDOfManagedObject(objects[i]));
        },
        nullptr, nullptr, nullptr);
    Scripting::CalculateLivenessFromStatics(state);
    Scripting::EndLivenessCalculation(state);
    EXPECT_EQ(gReportedIDs, std::vector<int32_t>{77});
    // Lets go of the array, and through it the wrapper, which the global would otherwise carry
    // past this test.
    gHolders = nullptr;
}

// A runtime started later in the process (another starter, a restart) registers only what its own
// starter names: one runtime's list does not outlive it.
TEST_F(ScriptingApiTests, TheAssembliesOfOneRuntimeAreNotRegisteredByTheNext)
{
    static const zeptoc::AssemblyRegistration kGameOnly[] = {{"Game.dll", &RegisterGameAssembly}};
    Scripting::StopRuntime();
    Scripting::SetManagedAssemblies(kGameOnly, 1);
    ASSERT_TRUE(Scripting::StartRuntime(m_Managed.c_str(), m_Managed.c_str(), 0, nullptr));
    // Shows that the first start did register Game, without which the null after the restart would
    // prove nothing.
    EXPECT_NE(zeptoc::FindImage("Game"), nullptr);
    Scripting::StopRuntime();
    ASSERT_TRUE(Scripting::StartRuntime(m_Managed.c_str(), m_Managed.c_str(), 0, nullptr));
    EXPECT_EQ(zeptoc::FindImage("Game"), nullptr);
    // Neither start named the engine assembly, and the image m_Engine held went with its runtime,
    // so a new one is created in the runtime now running.
    m_Engine = zeptoc::CreateImage("VexelEngine.dll");
}

TEST_F(ScriptingApiTests, TheCoreLibraryHasTheWellKnownClassesAndAnEnumeratorIsFoundFromItsBase)
{
    LogCapture log;
    WellKnownManagedClasses table;
    FillWellKnownManagedClasses(table);
    // Only messages about the core library count as failures; classes missing from other
    // assemblies may be logged without failing the test.
    EXPECT_EQ(log.Text().find("[mscorlib.dll]"), std::string::npos) << log.Text();
    ASSERT_TRUE(table.m_IEnumerator_MoveNext.IsValid());
    ASSERT_TRUE(table.m_IEnumerator_get_Current.IsValid());
    ASSERT_TRUE(table.m_IDisposable_Dispose.IsValid());
    EXPECT_NE(table.m_SystemDateTime, nullptr);

    // The bridge's coroutine lookup: the implementation through the interface, inherited.
    zeptoc::Ref<zeptoc::List<int32_t>> list = zeptoc::List<int32_t>::New();
    list->Add(4);
    zeptoc::Ref<zeptoc::ListEnumerator> enumerator = zeptoc::GetListEnumerator(list.Get());
    // Declares no methods, so MoveNext and Current can be found only by going through the
    // interface to the inherited implementation.
    struct Derived : zeptoc::ListEnumerator
    {
    };
    zeptoc::ClassBuilder<Derived, zeptoc::ListEnumerator> derived(m_Engine, "Game", "DerivedEnumerator");
    // Changing the class of a live object works here because Derived adds no fields and the layout
    // stays the same.
    enumerator->m_Class = derived.Get();
    ScriptingMethodHandle moveNext = Scripting::ResolveVirtualMethod(ToScripting(enumerator.Get()), table.m_IEnumerator_MoveNext.method);
    ScriptingMethodHandle current = Scripting::ResolveVirtualMethod(ToScripting(enumerator.Get()), table.m_IEnumerator_get_Current.method);
    ASSERT_NE(moveNext.method->m_Invoker, nullptr);
    ScriptingExceptionPtr exception = nullptr;
    // MoveNext has to run before Current is read, as an enumerator starts in front of the first
    // element. The bool comes back boxed and is unboxed for the check.
    ScriptingObjectPtr more = Scripting::InvokeMethod(moveNext.method, ToScripting(enumerator.Get()), nullptr, &exception, 0);
    ASSERT_EQ(exception, nullptr);
    EXPECT_TRUE(*static_cast<bool*>(zeptoc::UnboxAddress(ToManaged(more))));
    ScriptingObjectPtr value = Scripting::InvokeMethod(current.method, ToScripting(enumerator.Get()), nullptr, &exception, 0);
    EXPECT_EQ(*static_cast<int32_t*>(zeptoc::UnboxAddress(ToManaged(value))), 4);
    // Puts the real class back before the Ref goes out of scope, so the object is released as the
    // type it was created as.
    enumerator->m_Class = zeptoc::ClassOf<zeptoc::ListEnumerator>::s_Class;
}
