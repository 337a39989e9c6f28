// The engine library on a running runtime without an engine: wrapper equality and life, stack-trace
// texts, the engine exception, attribute queries and calls by name.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <string>
#include <sys/stat.h>

#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace CoreLibraryTesting
{
namespace
{
using VexelEngine::CodeBehaviour;
using VexelEngine::Ref;
using VexelEngine::RegisterVexelEngineAssembly;
// Not the engine's Object, which the files batched before this one may declare.
using VexelEngine::Object;

// Holder and Deeper form a chain of two classes below CodeBehaviour, so that attributes can be
// collected from one level or from two.
struct Holder : CodeBehaviour
{
};
struct Deeper : Holder
{
};
// The counters have no initialiser. The expected count of 2 relies on NewObject handing out zeroed
// fields.
struct Target : zeptoc::Object
{
    int32_t m_Calls;
    int32_t m_Last;
    void NoArgument() { ++m_Calls; }
    void OneArgument(int32_t value)
    {
        ++m_Calls;
        m_Last = value;
    }
};

// Filled by the registration callback while the runtime initialises. Tests use it afterwards to
// add their own classes to this image.
zeptoc::Image* gTests = nullptr;

void RegisterCoreLibraryTestClasses(zeptoc::Image* image)
{
    gTests = image;
    const zeptoc::Class* required =
        zeptoc::ClassFromName(image, "VexelEngine", "RequiredComponentsAttribute");
    (void)required;
}

const zeptoc::AssemblyRegistration kCoreLibraryAssemblies[] = {
    {"VexelEngine.dll", &RegisterVexelEngineAssembly},
    {"CoreLibraryTests.dll", &RegisterCoreLibraryTestClasses}};

// Starts and stops a whole runtime around each test, so classes registered by one test are
// registered again where they are needed. No engine is attached, so wrappers are put together by
// hand.
class CoreLibraryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        zeptoc::RuntimeOptions options;
        // The options hold a bare pointer into m_Managed. The string is a fixture member, so it
        // outlives SetUp and is not changed during the test.
        options.managedFolder = m_Managed.c_str();
        options.assemblies = kCoreLibraryAssemblies;
        // Has to match the number of entries in kCoreLibraryAssemblies; nothing derives it from
        // the array.
        options.assemblyCount = 2;
        // A fatal failure in SetUp keeps the test body from running, so tests can rely on a
        // started runtime and a non-null m_Engine.
        ASSERT_TRUE(zeptoc::Initialize(options));
        m_Engine = zeptoc::FindImage("VexelEngine.dll");
        ASSERT_NE(m_Engine, nullptr);
    }
    // The Refs in the test bodies are locals and are released before this runs. A Ref kept as a
    // fixture member would outlive the runtime, since members are destroyed after TearDown.
    void TearDown() override { zeptoc::Shutdown(); }

    const zeptoc::Class* Engine(const char* name)
    {
        return zeptoc::ClassFromName(m_Engine, "VexelEngine", name);
    }

    // Builds a GameObject wrapper without the engine by filling in the two fields that tie it to a
    // native object. A null native pointer makes it a destroyed wrapper that still has its
    // instance ID.
    Ref<Object> Wrapper(int32_t instanceID, void* native)
    {
        Ref<Object> wrapper = zeptoc::StaticRefCast<Object>(zeptoc::NewObject(Engine("GameObject")));
        wrapper->m_InstanceID = instanceID;
        wrapper->m_CachedPtr = native;
        return wrapper;
    }

    // Calls a static method of a class of the engine library by name.
    Ref<zeptoc::Object> CallStatic(const char* className, const char* methodName, void** arguments,
                                   int32_t count, Ref<zeptoc::Exception>& exception)
    {
        const zeptoc::Class* klass = Engine(className);
        // EXPECT rather than ASSERT, because the fatal macros return without a value and cannot be
        // used in a function that returns a Ref.
        EXPECT_NE(klass, nullptr) << className;
        const zeptoc::Method* method = nullptr;
        // Keeps the first method whose name matches and ignores parameters, so an overloaded
        // method cannot be picked out this way.
        for (const zeptoc::Method* candidate : klass->m_Methods)
            method = method == nullptr && candidate->m_Name == methodName ? candidate : method;
        EXPECT_NE(method, nullptr) << methodName;
        // A static method has no receiver, hence the null instance. A managed exception comes back
        // through the out parameter instead of being thrown, so callers check it after the call.
        return zeptoc::Invoke(method, nullptr, arguments, count, exception);
    }

    TempFolder m_Folder;
    std::string m_Managed;
    zeptoc::Image* m_Engine = nullptr;
    // Its address serves as a non-null native pointer for live wrappers; the number itself is not
    // used.
    int32_t m_Native = 0;
};

TEST_F(CoreLibraryTest, WrappersCompareByInstanceIDAndADestroyedOneEqualsNull)
{
    Ref<Object> a = Wrapper(10, &m_Native);
    Ref<Object> sameObject = Wrapper(10, &m_Native);
    Ref<Object> other = Wrapper(12, &m_Native);
    Ref<Object> destroyed = Wrapper(14, nullptr);
    Ref<Object> destroyedToo = Wrapper(16, nullptr);
    struct Case
    {
        const char* name;
        Object* left;
        Object* right;
        bool equal;
    };
    // Instance IDs decide between wrappers, so two separate wrappers with ID 10 are equal. A
    // destroyed wrapper equals null from either side, yet the destroyed 14 and 16 are not equal to
    // each other. Equality is therefore not transitive, and code must not conclude that two
    // wrappers match because both equal null.
    const Case cases[] = {
        {"one native object", a.Get(), sameObject.Get(), true},
        {"two native objects", a.Get(), other.Get(), false},
        {"live and null", a.Get(), nullptr, false},
        {"destroyed and null", destroyed.Get(), nullptr, true},
        {"null and destroyed", nullptr, destroyed.Get(), true},
        {"destroyed and live", destroyed.Get(), other.Get(), false},
        {"two destroyed", destroyed.Get(), destroyedToo.Get(), false},
        {"both null", nullptr, nullptr, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Object::Equal(c.left, c.right), c.equal);
        EXPECT_EQ(Object::NotEqual(c.left, c.right), !c.equal);
    }
    EXPECT_EQ(a->GetHashCode(), sameObject->GetHashCode());
    // The hash is the instance ID itself, which gives equal wrappers equal hashes.
    EXPECT_EQ(a->GetHashCode(), 10);
    EXPECT_TRUE(Object::Exists(a.Get()));
    EXPECT_FALSE(Object::Exists(destroyed.Get()));
    EXPECT_FALSE(Object::Exists(nullptr));
    // The ID stays readable after the native object is gone.
    EXPECT_EQ(destroyed->GetInstanceID(), 14);
    // Any non-engine object counts as null.
    Ref<zeptoc::String> text = zeptoc::NewStringFromUtf8("text");
    EXPECT_FALSE(a->Equals(text.Get()));
    EXPECT_TRUE(destroyed->Equals(text.Get()));
    // Asking for the native state of null raises a managed exception, whereas Exists simply
    // answers false for null.
    EXPECT_THROW(Object::IsNativeObjectAlive(nullptr), zeptoc::ManagedException);
}

TEST_F(CoreLibraryTest, AStubWithoutNativeFunctionRaisesMissingMethodNamingItsSignature)
{
    Ref<Object> wrapper = Wrapper(10, &m_Native);
    try
    {
        // No engine has supplied a native function for this call, so the stub has to raise instead
        // of jumping to a null pointer.
        wrapper->get_name();
        FAIL() << "no exception";
    }
    catch (zeptoc::ManagedException& exception)
    {
        EXPECT_TRUE(exception.Is(zeptoc::GetCoreClasses().missingMethodException));
        // The message has to contain the full signature, so that a log shows which native function
        // was not bound.
        EXPECT_NE(
            zeptoc::StringToUtf8(exception.Get()->m_Message.Get()).find("VexelEngine.Object::get_name()"),
            core::string::npos);
    }
}

TEST_F(CoreLibraryTest, ExceptionTextsPutTheInnerExceptionFirst)
{
    Ref<zeptoc::Exception> inner =
        zeptoc::NewException(zeptoc::GetCoreClasses().invalidOperationException, "inner trouble");
    // These exceptions are never thrown, so their stack traces are filled in by hand.
    inner->m_StackTrace = zeptoc::NewStringFromUtf8("Inner.Frame:Run ()");
    Ref<zeptoc::Exception> outer =
        zeptoc::NewException(zeptoc::GetCoreClasses().argumentException, "outer", inner);
    outer->m_StackTrace = zeptoc::NewStringFromUtf8("Outer.Frame:Call ()");
    Ref<zeptoc::Exception> blank = zeptoc::NewException(zeptoc::GetCoreClasses().argumentException, "   ");

    for (bool withInner : {true, false})
    {
        SCOPED_TRACE(withInner);
        // Raw out slots, as the engine passes them: what the call leaves there is a transient
        // reference of this thread, not one the caller owns.
        zeptoc::Object* message = nullptr;
        zeptoc::Object* trace = nullptr;
        // The exception is passed as the object pointer itself, while the two out parameters are
        // passed as addresses of slots. The casts give both branches of the conditional one common
        // type.
        void* arguments[3] = {withInner ? (zeptoc::Object*)outer.Get() : (zeptoc::Object*)blank.Get(),
                              &message, &trace};
        Ref<zeptoc::Exception> raised;
        CallStatic("StackTraceUtility", "ExtractStringFromExceptionInternal", arguments, 3, raised);
        ASSERT_FALSE(raised);
        const std::string text = zeptoc::StringToUtf8(static_cast<zeptoc::String*>(message)).c_str();
        const std::string stack = zeptoc::StringToUtf8(static_cast<zeptoc::String*>(trace)).c_str();
        if (withInner)
        {
            // The message comes from the innermost exception. The outer one appears only in the
            // stack text, on the rethrow line between the two traces.
            EXPECT_EQ(text, "InvalidOperationException: inner trouble");
            // Finding the text at position 0 means that the stack begins with it; further lines
            // may follow.
            EXPECT_EQ(
                stack.find("Inner.Frame:Run ()\nRethrow as ArgumentException: outer\nOuter.Frame:Call ()"),
                0u)
                << stack;
        }
        else
        {
            // Only white space: the class name alone.
            EXPECT_EQ(text, "ArgumentException");
        }
    }
    zeptoc::Object* message = nullptr;
    zeptoc::Object* trace = nullptr;
    // With null in place of an exception, the method itself must raise an ArgumentException, which
    // arrives in raised.
    void* nullArguments[3] = {nullptr, &message, &trace};
    Ref<zeptoc::Exception> raised;
    CallStatic("StackTraceUtility", "ExtractStringFromExceptionInternal", nullArguments, 3, raised);
    ASSERT_TRUE(raised);
    EXPECT_TRUE(zeptoc::IsInstanceOf(raised.Get(), zeptoc::GetCoreClasses().argumentException));
}

TEST_F(CoreLibraryTest, PostprocessingRemovesTheProjectFolderOnceSetAndCleansPaths)
{
    // The input holds one example of each clean-up: a leading "at ", an empty line and backslashes
    // in a path. The first two are dropped and the backslashes become slashes.
    Ref<zeptoc::String> input =
        zeptoc::NewStringFromUtf8("at Game.Ship:Fly ()\n\nC:\\game\\Assets\\Ship.cs\n");
    // A value-type argument is passed by address, unlike the string, whose object pointer goes
    // into the array directly.
    uint8_t strip = 0;
    void* arguments[2] = {input.Get(), &strip};
    Ref<zeptoc::Exception> raised;
    // The folder is empty until it is set: there is none to remove.
    Ref<zeptoc::Object> unset =
        CallStatic("StackTraceUtility", "PostprocessStacktrace", arguments, 2, raised);
    ASSERT_FALSE(raised);
    EXPECT_EQ(std::string(zeptoc::StringToUtf8(static_cast<zeptoc::String*>(unset.Get())).c_str()),
              "Game.Ship:Fly ()\nC:/game/Assets/Ship.cs\n");

    // The folder is given with backslashes and must still match the path after its slashes have
    // been converted. The library keeps it for later calls, so the check without a folder has to
    // come first.
    Ref<zeptoc::String> folder = zeptoc::NewStringFromUtf8("C:\\game\\");
    void* folderArguments[1] = {folder.Get()};
    CallStatic("StackTraceUtility", "SetProjectFolder", folderArguments, 1, raised);
    ASSERT_FALSE(raised);
    // The same arguments are used again, so the folder is the only thing that can change the
    // result: "C:/game/Assets/Ship.cs" becomes "Assets/Ship.cs".
    Ref<zeptoc::Object> result =
        CallStatic("StackTraceUtility", "PostprocessStacktrace", arguments, 2, raised);
    ASSERT_FALSE(raised);
    EXPECT_EQ(std::string(zeptoc::StringToUtf8(static_cast<zeptoc::String*>(result.Get())).c_str()),
              "Game.Ship:Fly ()\nAssets/Ship.cs\n");
}

TEST_F(CoreLibraryTest, TheEngineExceptionCarriesItsResultCode)
{
    const zeptoc::Class* klass = Engine("VexelException");
    ASSERT_NE(klass, nullptr);
    EXPECT_TRUE(zeptoc::IsSubclassOf(klass, zeptoc::GetCoreClasses().exception));
    Ref<zeptoc::Exception> exception = zeptoc::StaticRefCast<zeptoc::Exception>(zeptoc::NewObject(klass));
    // NewObject does not run a constructor, so the one without parameters is looked up and invoked
    // on the new object. CallStatic would not do here, as it passes no instance and cannot tell
    // overloads apart.
    for (const zeptoc::Method* method : klass->m_Methods)
    {
        if (method->m_Name == ".ctor" && method->GetParameterCount() == 0)
        {
            Ref<zeptoc::Exception> raised;
            zeptoc::Invoke(method, exception.Get(), nullptr, 0, raised);
            ASSERT_FALSE(raised);
        }
    }
    // The field is signed and this code has its top bit set, so it is compared as an unsigned
    // number.
    EXPECT_EQ((uint32_t)exception->m_HResult, 0x80004003u);
    EXPECT_FALSE(zeptoc::StringToUtf8(exception->m_Message.Get()).empty());
}

TEST_F(CoreLibraryTest, RequiredComponentsKeepNullsOnlyDirectlyBelowTheScriptBase)
{
    const zeptoc::Class* attributeClass = Engine("RequiredComponentsAttribute");
    ASSERT_NE(attributeClass, nullptr);
    zeptoc::Object* transformType = zeptoc::GetSystemTypeObject(Engine("Transform"));
    zeptoc::Object* gameObjectType = zeptoc::GetSystemTypeObject(Engine("GameObject"));
    // Makes an attribute without running its constructor and fills just the first of the three
    // type fields, leaving the other two null. Those nulls are what the cases below look for.
    auto attribute = [&](zeptoc::Object* first)
    {
        Ref<zeptoc::Object> made = zeptoc::NewObject(attributeClass);
        // The three type fields follow the header in order.
        *reinterpret_cast<Ref<zeptoc::Object>*>(reinterpret_cast<char*>(made.Get()) +
                                                zeptoc::kObjectHeaderSize) = first;
        return made;
    };
    // Registration fills ClassOf<Holder>::s_Class, which the next statement and the table of cases
    // read. Holder comes before Deeper because Deeper names it as its parent.
    zeptoc::ClassBuilder<Holder, CodeBehaviour>(gTests, "Tests", "Holder");
    zeptoc::AddClassAttribute(const_cast<zeptoc::Class*>(zeptoc::ClassOf<Holder>::s_Class),
                              attribute(transformType));
    zeptoc::ClassBuilder<Deeper, Holder>(gTests, "Tests", "Deeper");
    zeptoc::AddClassAttribute(const_cast<zeptoc::Class*>(zeptoc::ClassOf<Deeper>::s_Class),
                              attribute(gameObjectType));

    struct Case
    {
        const zeptoc::Class* klass;
        std::vector<zeptoc::Object*> expected;
    };
    // Holder sits directly below CodeBehaviour, so its three fields come back as they are, two
    // nulls included. For Deeper the result joins two levels, its own types ahead of those of
    // Holder, and the nulls are dropped, which leaves two entries. CodeBehaviour itself yields
    // nothing.
    const Case cases[] = {
        {zeptoc::ClassOf<Holder>::s_Class, {transformType, nullptr, nullptr}},
        {zeptoc::ClassOf<Deeper>::s_Class, {gameObjectType, transformType}},
        {Engine("CodeBehaviour"), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.klass->m_Name.c_str());
        void* arguments[1] = {zeptoc::GetSystemTypeObject(c.klass)};
        Ref<zeptoc::Exception> raised;
        Ref<zeptoc::Object> result =
            CallStatic("AttributeHelperEngine", "GetRequiredComponents", arguments, 1, raised);
        ASSERT_FALSE(raised);
        // With no required components the method returns null, not an empty array, so callers must
        // test the result before reading its length.
        if (c.expected.empty())
        {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result);
        zeptoc::Array* array = static_cast<zeptoc::Array*>(result.Get());
        ASSERT_EQ(array->GetLength(), c.expected.size());
        // The elements are Ref slots and are compared by identity, which works because a class
        // gives the same type object on each request.
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(static_cast<Ref<zeptoc::Object>*>(array->GetElements())[i].Get(), c.expected[i]) << i;
    }
}

TEST_F(CoreLibraryTest, InvokeMemberPassesNoArgumentForNullAndOneOtherwise)
{
    // Both methods are registered under one managed name and differ only in their parameter count,
    // so InvokeMember has to choose between them by the argument it receives.
    zeptoc::ClassBuilder<Target>(gTests, "Tests", "Target")
        .Method<&Target::NoArgument>("Call")
        .Method<&Target::OneArgument>("Call");
    Ref<Target> target = zeptoc::StaticRefCast<Target>(zeptoc::NewObject(zeptoc::ClassOf<Target>::s_Class));
    Ref<zeptoc::String> name = zeptoc::NewStringFromUtf8("Call");
    Ref<zeptoc::Object> seven = zeptoc::Box(7);
    // The null argument runs first and must reach the overload without parameters; the boxed 7
    // must then be unboxed for the other.
    for (zeptoc::Object* argument : {(zeptoc::Object*)nullptr, seven.Get()})
    {
        void* arguments[3] = {target.Get(), name.Get(), argument};
        Ref<zeptoc::Exception> raised;
        CallStatic("SetupCoroutine", "InvokeMember", arguments, 3, raised);
        ASSERT_FALSE(raised);
    }
    // Both overloads add to the count, but only the one with a parameter stores a value, so 2 and
    // 7 together show that each call arrived.
    EXPECT_EQ(target->m_Calls, 2);
    EXPECT_EQ(target->m_Last, 7);
}
} // namespace
} // namespace CoreLibraryTesting
