// The scripting manager: class lookup over its assemblies, the services it installs when it loads
// (well-known classes, native class table, stack traces in the log), its stored form, and starting
// and stopping the runtime.
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Scripting/Tests/CodeManagerFixture.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"

using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadResult;
using TransferTest::RecordingFunctor;
using TransferTest::SwapStream;
using TransferTest::WriteObject;
using TransferTest::WriteWith;

namespace
{
int32_t gCatcherCalls = 0;
// Makes RegisterUECatcher raise after it has counted the call, so a failing call still shows in
// gCatcherCalls.
bool gCatcherThrows = false;

// These types stay empty because the tests compare only class pointers. The C++ inheritance
// mirrors the managed parent that is passed as ClassBuilder's second argument.
struct EngineObject : zeptoc::Object
{
};
struct EngineComponent : EngineObject
{
};
struct EngineTransform : EngineComponent
{
};
// Named like an engine class but not an engine object: never stands for one.
struct LooseCamera : zeptoc::Object
{
};
// Only one test builds this class into the engine image, and it does so before loading, because
// loading is when the manager calls the method.
struct UnhandledExceptionHandler : zeptoc::Object
{
    static void RegisterUECatcher()
    {
        ++gCatcherCalls;
        if (gCatcherThrows)
            zeptoc::RaiseException(zeptoc::GetCoreClasses().invalidOperationException, "catcher broke");
    }
};
struct Enemy : zeptoc::Object
{
};
// Registered as System.String in Game.dll, so that its full name collides with the core library's
// string class.
struct GameString : zeptoc::Object
{
};
// Lives in Other.dll, which the manager is never told about, so it shows whether a lookup stays
// within the listed assemblies.
struct Hidden : zeptoc::Object
{
};
// Has the engine namespace but is built into Game.dll, to show that the namespace alone does not
// make an engine class.
struct Elsewhere : zeptoc::Object
{
};

// Copies through memcpy, so any alignment works, and takes the bytes in the host's order. The
// caller must ensure that offset + 4 lies within the data, as nothing checks it.
int32_t ReadInt(const Bytes& bytes, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The 8-byte counterpart, used for path IDs. These sit at offsets such as 20, which are not
// multiples of 8, so a direct pointer cast would be misaligned.
int64_t ReadInt64(const Bytes& bytes, size_t offset)
{
    int64_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
}

// Keeps the order in which the manager iterates its scripts, so comparing the result with a vector
// also checks that the set is sorted.
std::vector<int32_t> ScriptIDs(const CodeManager& manager)
{
    std::vector<int32_t> ids;
    for (const ScriptReference& script : manager.GetScripts())
        ids.push_back(script.GetInstanceID());
    return ids;
}

std::vector<std::string> AssemblyNames(const CodeManager& manager)
{
    std::vector<std::string> names;
    for (const core::string& name : manager.GetAssemblyNames())
        names.push_back(name.c_str());
    return names;
}
} // namespace

// Each test loads its own manager, since the well-known classes are looked up during the load: a
// test has to build the engine classes it wants found there into m_Engine first.
class CodeManagerTests : public CodeManagerFixture
{
protected:
    void SetUp() override
    {
        // Has to come first: it starts the runtime in which the images and classes below are
        // created.
        CodeManagerFixture::SetUp();
        gCatcherCalls = 0;
        gCatcherThrows = false;
        m_Game = zeptoc::CreateImage("Game.dll");
        m_Enemy = zeptoc::ClassBuilder<Enemy>(m_Game, "Game", "Enemy").Get();
        // Also in the core library: the core library's class wins.
        zeptoc::ClassBuilder<GameString>(m_Game, "System", "String");
        // An assembly the manager does not list.
        zeptoc::Image* other = zeptoc::CreateImage("Other.dll");
        // The class pointer is kept so that a test can tell "not listed" from "does not exist".
        m_Hidden = zeptoc::ClassBuilder<Hidden>(other, "Game", "Hidden").Get();
    }

    zeptoc::Image* m_Game = nullptr;
    ScriptingClassPtr m_Enemy = nullptr;
    ScriptingClassPtr m_Hidden = nullptr;
};

TEST_F(CodeManagerTests, ClassesAreFoundInTheCoreLibraryThenInTheListedAssembliesOnly)
{
    LogCapture quiet;
    // The four entries are a full name, a name without its ending, an empty name and a name with
    // no image behind it.
    CodeManager* manager = LoadCodeManager({"VexelEngine.dll", "Game", "", "Missing.dll"});

    // Names that resolve to nothing still count. They keep their slot with a null image, so image
    // indices stay in step with the stored name list.
    ASSERT_EQ(manager->GetAssemblyCount(), 4);
    EXPECT_EQ(manager->GetAssemblyImage(0), m_Engine);
    // Stored with or without the ".dll" ending.
    EXPECT_EQ(manager->GetAssemblyImage(1), m_Game);
    EXPECT_EQ(manager->GetAssemblyImage(2), nullptr);
    EXPECT_EQ(manager->GetAssemblyImage(3), nullptr);
    // Index 4 is one past the end and -1 lies before the start; both give null.
    EXPECT_EQ(manager->GetAssemblyImage(4), nullptr);
    EXPECT_EQ(manager->GetAssemblyImage(-1), nullptr);
    EXPECT_EQ(manager->GetAssemblyIndex(m_Game), 1);
    // The image exists in the runtime, but -1 is the answer because the manager does not list it.
    EXPECT_EQ(manager->GetAssemblyIndex(zeptoc::FindImage("Other.dll")), -1);

    EXPECT_EQ(manager->GetClass("Game.dll", "Game", "Enemy"), m_Enemy);
    // The assembly name is not consulted.
    EXPECT_EQ(manager->GetClass("Unrelated.dll", "Game", "Enemy"), m_Enemy);
    EXPECT_EQ(manager->GetClass("Game.dll", "System", "String"), zeptoc::GetCoreClasses().string);
    // Naming the right assembly does not help, because Other.dll is not among the listed ones.
    EXPECT_EQ(manager->GetClass("Other.dll", "Game", "Hidden"), nullptr);
    EXPECT_EQ(manager->GetClass("Game.dll", "Game", "Nobody"), nullptr);

    // The scripting interface forwards to the loaded manager ...
    EXPECT_EQ(Scripting::GetClass("", "Game", "Enemy"), m_Enemy);
    EXPECT_EQ(Scripting::GetClass("", "Game", "Hidden"), nullptr);
    EXPECT_EQ(Scripting::GetFirstAssemblyImage(), m_Engine);
    // ... until it is destroyed.
    DeleteObject(manager);
    // The same query gave null while the manager was loaded. Without a manager the search is no
    // longer bound to a list, so the class in Other.dll turns up.
    EXPECT_EQ(Scripting::GetClass("", "Game", "Hidden"), m_Hidden);
    EXPECT_EQ(GetCommonScriptingClasses(), nullptr);
}

TEST_F(CodeManagerTests, EngineClassesComeFromTheFirstAssemblyAndRequiredOnesAreReportedWhenMissing)
{
    zeptoc::ClassBuilder<EngineObject> object(m_Engine, "VexelEngine", "Object");
    // Declared outside the block so that the manager stays reachable after the capture of the
    // load's own messages has closed.
    CodeManager* manager = nullptr;
    {
        LogCapture quiet;
        manager = LoadCodeManager({"VexelEngine.dll", "Game.dll"});
    }
    // Opened only after the load, so the line counts below see nothing but the reports of
    // GetEngineClass.
    LogCapture log;
    EXPECT_EQ(manager->GetEngineClass("Object", false), object.Get());
    EXPECT_EQ(Scripting::GetEngineClass("Object", false), object.Get());
    // With true as the second argument a missing class is merely null; with false, as two lines
    // further on, it is also reported.
    EXPECT_EQ(manager->GetEngineClass("Ghost", true), nullptr);
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
    EXPECT_EQ(manager->GetEngineClass("Ghost", false), nullptr);
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    // Whatever follows the sentence in the log line is left open.
    EXPECT_EQ(log.Lines()[0].text.rfind(
                  "Managed Class Ghost couldn't be found! This might lead to random crashes later on!\n", 0),
              0u)
        << log.Text();

    // The first assembly only: a class of the second one is not an engine class.
    zeptoc::ClassBuilder<Elsewhere> elsewhere(m_Game, "VexelEngine", "Elsewhere");
    EXPECT_EQ(manager->GetEngineClass("Elsewhere", true), nullptr);

    // Without assemblies there is no engine class at all.
    CodeManager* empty = Make<CodeManager>();
    // This manager was made but given no assembly names, so there is no first assembly to search.
    EXPECT_EQ(empty->GetEngineClass("Object", true), nullptr);
}

TEST_F(CodeManagerTests, LoadingFillsTheWellKnownClassesAndReportsEachMissingCheckedOneOnce)
{
    zeptoc::ClassBuilder<EngineObject> object(m_Engine, "VexelEngine", "Object");
    // Opened before the load, because the reports under test are written while the manager loads.
    LogCapture log;
    CodeManager* manager = LoadCodeManager({"VexelEngine.dll", "Game.dll"});
    const std::string text = log.Text();
    EXPECT_EQ(CountOccurrences(text, "Unable to find type [VexelEngine.dll]VexelEngine.CodeBehaviour\n"), 1u);
    // Together with the line above, this rules out a second report in other words: the class name
    // occurs once in the whole log, inside that one message.
    EXPECT_EQ(CountOccurrences(text, "VexelEngine.CodeBehaviour"), 1u);
    EXPECT_EQ(CountOccurrences(text, "Managed Class SerializePrivateVariables couldn't be found!"), 1u);

    // The addresses are equal, so the global table is the manager's own member and not a copy. It
    // cannot outlive the manager.
    ASSERT_EQ(GetCommonScriptingClasses(), &manager->GetCommonClasses());
    EXPECT_EQ(manager->GetCommonClasses().m_Object, object.Get());
    EXPECT_EQ(manager->GetCommonClasses().m_EngineImage, m_Engine);
    // A class that was reported missing stays null in the table, so code that uses the table has
    // to check for it.
    EXPECT_EQ(manager->GetCommonClasses().m_CodeBehaviour, nullptr);
}

TEST_F(CodeManagerTests, NativeClassesMapToTheirOwnManagedClassOrTheirNearestBasesOne)
{
    zeptoc::ClassBuilder<EngineObject> object(m_Engine, "VexelEngine", "Object");
    zeptoc::ClassBuilder<EngineComponent, EngineObject> component(m_Engine, "VexelEngine", "Component");
    zeptoc::ClassBuilder<EngineTransform, EngineComponent> transform(m_Engine, "VexelEngine", "Transform");
    // Takes the name VexelEngine.Camera without deriving from the managed Object, which is what
    // must keep it out of the class table.
    zeptoc::ClassBuilder<LooseCamera> camera(m_Engine, "VexelEngine", "Camera");
    LogCapture quiet;
    CodeManager* manager = LoadCodeManager({"VexelEngine.dll"});

    struct Case
    {
        int32_t classID;
        ScriptingClassPtr expected;
    };
    const Case cases[] = {
        {ClassID::Object, object.Get()},
        {ClassID::Component, component.Get()},
        {ClassID::Transform, transform.Get()},
        // RectTransform -> Transform.
        {ClassID::RectTransform, transform.Get()},
        // BoxCollider -> Collider -> Component.
        {ClassID::BoxCollider, component.Get()},
        // A managed "Camera" that is no engine object is ignored: Behaviour -> Component.
        {ClassID::Camera, component.Get()},
        // Managers: GlobalGameManager -> GameManager -> Object.
        {ClassID::CodeManager, object.Get()},
        // Not registered, or outside the table.
        {ClassID::Mesh, nullptr},
        {-1, nullptr},
        {100000, nullptr},
    };
    for (const Case& c : cases)
    {
        // The class ID is streamed so that a failure names its row. The next line repeats the
        // query through the scripting interface, which has to agree with the manager.
        EXPECT_EQ(manager->GetManagedClassForClassID(c.classID), c.expected) << c.classID;
        EXPECT_EQ(Scripting::GetManagedClassForClassID(c.classID), c.expected) << c.classID;
    }
}

TEST_F(CodeManagerTests, TheManagedLibraryRegistersItsExceptionHandlerAndAFailureThereDoesNotStopTheLoad)
{
    zeptoc::ClassBuilder<UnhandledExceptionHandler> handler(m_Engine, "VexelEngine",
                                                            "UnhandledExceptionHandler");
    // The string is the name under which the method is found; the C++ function is bound to it at
    // compile time.
    handler.Method<&UnhandledExceptionHandler::RegisterUECatcher>("RegisterUECatcher");
    {
        LogCapture quiet;
        LoadCodeManager({"VexelEngine.dll"});
    }
    EXPECT_EQ(gCatcherCalls, 1);

    gCatcherThrows = true;
    LogCapture log;
    // Loaded while the first manager is still alive, so this also shows that the newer manager's
    // services take over.
    CodeManager* second = LoadCodeManager({"VexelEngine.dll", "Game.dll"});
    // The count reaches 2 although the second call raised, since the handler counts before it
    // raises.
    EXPECT_EQ(gCatcherCalls, 2);
    // The text has the form that ExceptionStringsFromFields builds: class name, colon, message.
    EXPECT_TRUE(log.Contains("InvalidOperationException: catcher broke")) << log.Text();
    // The load went on after the exception.
    EXPECT_EQ(GetCommonScriptingClasses(), &second->GetCommonClasses());
    EXPECT_EQ(Scripting::GetClass("", "Game", "Enemy"), m_Enemy);
}

TEST_F(CodeManagerTests, LogMessagesCarryTheManagedStackTraceWhileTheManagerLives)
{
    // Has to precede the load. PostprocessStackTrace takes its method from the well-known class
    // table, and that table is filled while the manager loads.
    InstallStackTraceUtility();
    CodeManager* manager = nullptr;
    {
        LogCapture quiet;
        manager = LoadCodeManager({"VexelEngine.dll"});
    }
    {
        LogCapture log;
        ReportLogMessage("hello", 0, "Game.cs", 7, kLogModeLog | 0x4000, 0, 0, nullptr);
        // The frame is not part of the reported message. It comes from
        // ExtractLogMessageStackTrace, which the log runs as its preprocess callback.
        EXPECT_TRUE(log.Contains("Game.Player:Update ()")) << log.Text();
    }
    DeleteObject(manager);
    LogCapture log;
    ReportLogMessage("hello", 0, "Game.cs", 7, kLogModeLog | 0x4000, 0, 0, nullptr);
    // The managed utility still exists at this point, so the missing trace is due to the manager's
    // destruction alone.
    EXPECT_FALSE(log.Contains("Game.Player:Update ()")) << log.Text();
}

// The stored form: the script set, then the assembly names.
class CodeManagerSerializationTests : public CodeManagerFixture
{
protected:
    // The manager is filled but never goes through PostLoadAwake, so it installs no services. The
    // fixture's TearDown deletes it with the other live objects.
    static CodeManager* MakeFilled()
    {
        CodeManager* manager = Make<CodeManager>();
        // Added out of order on purpose: the tests expect 12, 26, 40 back, which only a sorted set
        // gives.
        for (int32_t id : {40, 12, 26})
            manager->AddScript(ScriptReference(id));
        manager->SetAssemblyNames(Names({"VexelEngine.dll", "Game.dll"}));
        return manager;
    }
};

TEST_F(CodeManagerSerializationTests, ScriptsAreWrittenInIDOrderAsInstanceIDsThenTheAssemblyNames)
{
    CodeManager* manager = MakeFilled();
    const Bytes bytes = WriteObject(*manager);
    // 3 references of 12 bytes, then 2 names ("VexelEngine.dll" padded to 16, "Game.dll").
    ASSERT_EQ(bytes.size(), 4u + 3 * 12 + 4 + (4 + 16) + (4 + 8));
    // The offsets follow from the sizes above: script count at 0, references from 4 to 39, name
    // count at 40, first length at 44 and its text at 48. With one padding byte that text ends at
    // 63, so the second length sits at 64 and the total is 76.
    EXPECT_EQ(ReadInt(bytes, 0), 3);
    const int32_t expected[] = {12, 26, 40};
    for (size_t i = 0; i < 3; ++i)
    {
        // A reference is a 4-byte file ID followed by an 8-byte path ID. For i = 1 they are at 16
        // and 20. Without file-relative references the first holds the instance ID and the second
        // stays 0.
        EXPECT_EQ(ReadInt(bytes, 4 + 12 * i), expected[i]);
        EXPECT_EQ(ReadInt64(bytes, 8 + 12 * i), 0);
    }
    EXPECT_EQ(ReadInt(bytes, 40), 2);
    // The stored length is 15 and leaves out the padding byte, so a reader has to skip to the next
    // multiple of 4 by itself.
    EXPECT_EQ(ReadInt(bytes, 44), 15);
    EXPECT_EQ(std::string((const char*)bytes.data() + 48, 15), "VexelEngine.dll");
    EXPECT_EQ(ReadInt(bytes, 64), 8);
}

TEST_F(CodeManagerSerializationTests, RoundTripsThroughBothReadersAndDescribesItselfAsAVersion2Tree)
{
    CodeManager* source = MakeFilled();
    const Bytes bytes = WriteObject(*source);

    CodeManager* target = Make<CodeManager>();
    // Script 99 is missing from the result below, which shows that reading replaces the set and
    // does not add to it.
    target->AddScript(ScriptReference(99));
    ReadResult result = ReadObject<SequentialBinaryReader>(*target, bytes);
    EXPECT_FALSE(result.failed);
    // A reader that stopped early or skipped the padding wrongly could still yield plausible
    // values, so the consumed size is checked too.
    EXPECT_EQ(result.consumed, bytes.size());
    EXPECT_EQ(ScriptIDs(*target), (std::vector<int32_t>{12, 26, 40}));
    EXPECT_EQ(AssemblyNames(*target), (std::vector<std::string>{"VexelEngine.dll", "Game.dll"}));

    TypeTree tree;
    BuildObjectTypeTree(*source, tree);
    const std::vector<std::string> expected = {
        "0 Base CodeManager",
        "1 m_Scripts set",
        "2 Array Array",
        "3 size int",
        "3 data PPtr<CodeScript>",
        "4 m_FileID int",
        "4 m_PathID SInt64",
        "1 m_AssemblyNames vector",
        "2 Array Array",
        "3 size int",
        "3 data string",
        "4 Array Array",
        "5 size int",
        "5 data char",
    };
    std::vector<std::string> nodes;
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator it(&tree, i);
        // Flattens a node to depth, name and type, so the whole tree can be compared as a list in
        // node order.
        nodes.push_back(std::to_string(it.GetNode()->m_Depth) + " " + it.Name() + " " + it.Type());
    }
    EXPECT_EQ(nodes, expected);
    EXPECT_EQ(tree.Root().GetNode()->m_Version, 2);
    // Node 5, counted from 0, is the m_FileID line of the list above. Masking with the flag leaves
    // the node's other flags out of the comparison.
    EXPECT_EQ(TypeTreeIterator(&tree, 5).GetNode()->m_MetaFlag & kMetaHideInEditor, kMetaHideInEditor);

    CodeManager* swapped = Make<CodeManager>();
    // SwapStream is given the tree because the bytes alone do not say how wide each value is, and
    // a 4-byte and an 8-byte value swap differently.
    result = ReadObject<SwappedBinaryReader>(*swapped, SwapStream(bytes, tree), kTransferSwapEndian);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(ScriptIDs(*swapped), (std::vector<int32_t>{12, 26, 40}));
    EXPECT_EQ(AssemblyNames(*swapped), (std::vector<std::string>{"VexelEngine.dll", "Game.dll"}));
}

namespace
{
// A stored CodeManager of an older layout: only the assembly names.
struct NamesOnlyCodeManager
{
    dynamic_array<core::string> m_AssemblyNames{kMemTempAlloc};

    // One template serves both the binary writer and the tree builder, so the older bytes and the
    // tree that describes them cannot drift apart.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The name has to equal the one in CodeManager's own tree, since that is what ties the
        // stored field to the member.
        transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
    }
};
} // namespace

TEST_F(CodeManagerSerializationTests, ReadsThroughAStoredTreeAndKeepsWhatTheStoredDataLacks)
{
    CodeManager* source = MakeFilled();
    const Bytes bytes = WriteObject(*source);
    TypeTree tree;
    BuildObjectTypeTree(*source, tree);
    CodeManager* target = Make<CodeManager>();
    // Script 5 has to vanish in the first read, where the stored tree does contain a script set.
    target->AddScript(ScriptReference(5));
    ASSERT_TRUE(ReadConverted(*target, bytes, tree));
    EXPECT_EQ(ScriptIDs(*target), (std::vector<int32_t>{12, 26, 40}));
    EXPECT_EQ(AssemblyNames(*target), (std::vector<std::string>{"VexelEngine.dll", "Game.dll"}));

    NamesOnlyCodeManager older;
    older.m_AssemblyNames = Names({"Old.dll"});
    // Written under the root name "CodeManager", so the data passes for that class in spite of its
    // different layout.
    const Bytes olderBytes =
        WriteWith(0, [&](SequentialBinaryWriter& writer) { writer.TransferRoot(older, "CodeManager"); });
    TypeTree olderTree;
    TypeTreeBuilder builder(olderTree, 0, &older, (int32_t)sizeof(older));
    builder.TransferRoot(older, "CodeManager");
    ASSERT_TRUE(ReadConverted(*target, olderBytes, olderTree));
    // The older tree has no m_Scripts, so the three IDs from the first read survive, while the two
    // names give way to the single stored one.
    EXPECT_EQ(ScriptIDs(*target), (std::vector<int32_t>{12, 26, 40}));
    EXPECT_EQ(AssemblyNames(*target), (std::vector<std::string>{"Old.dll"}));
}

TEST_F(CodeManagerSerializationTests, RepeatedStoredScriptsCollapseAndBadCountsChangeNothing)
{
    // Two references to script 8, no assembly names.
    Bytes bytes(4 + 2 * 12 + 4, 0);
    // Little-endian count of 2. The first ID is at 4 and the second at 4 + 12 = 16; the path IDs
    // and the name count stay zero.
    bytes[0] = 2;
    bytes[4] = 8;
    bytes[16] = 8;
    CodeManager* target = Make<CodeManager>();
    ReadResult result = ReadObject<SequentialBinaryReader>(*target, bytes);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(ScriptIDs(*target), (std::vector<int32_t>{8}));

    // A count beyond the remaining bytes is refused before anything is allocated or replaced.
    Bytes huge(8, 0);
    // The four bytes form 0x0fffffff, or 268435455 references, while only 4 bytes follow the
    // count. The value is positive even as a signed number, so a check for negative counts would
    // not catch it.
    huge[0] = 0xff;
    huge[1] = 0xff;
    huge[2] = 0xff;
    huge[3] = 0x0f;
    LogCapture quiet;
    result = ReadObject<SequentialBinaryReader>(*target, huge);
    EXPECT_TRUE(result.failed);
    // Script 8 from the first read is still there, so the failed read did not clear the set before
    // giving up.
    EXPECT_EQ(ScriptIDs(*target), (std::vector<int32_t>{8}));
}

TEST_F(CodeManagerSerializationTests, FileReferencesGoThroughThePersistentManager)
{
    ObjectTests::FakePersistentManager persistent;
    // Maps path to instance ID for the reading side. Script 12 is written as path 120 and read
    // back as 1012; since the result differs from the source ID, the lookup must have taken place.
    persistent.idsByPath = {{120, 1012}, {260, 1026}, {400, 1040}};
    ObjectTests::ScopedPersistentManager scope(&persistent);

    CodeManager* source = MakeFilled();
    const Bytes bytes = WriteObject(*source, kTransferFileRelativeReferences);
    EXPECT_EQ(ReadInt64(bytes, 8), 120);
    EXPECT_EQ(ReadInt64(bytes, 20), 260);

    CodeManager* target = Make<CodeManager>();
    ReadResult result = ReadObject<SequentialBinaryReader>(*target, bytes, kTransferFileRelativeReferences);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(ScriptIDs(*target), (std::vector<int32_t>{1012, 1026, 1040}));
}

TEST_F(CodeManagerSerializationTests, RemappingVisitsEveryScriptAndKeepsTheSetOrdered)
{
    CodeManager* manager = MakeFilled();
    RecordingFunctor functor;
    functor.offset = 0;
    // The second argument is false here, so this pass only shows the references to the functor;
    // the later remapper passes true and stores what it returns.
    PPtrRemapper look(0, false);
    look.SetGenerateIDFunctor(&functor);
    manager->TransferRemapReferences(look);
    ASSERT_EQ(functor.visits.size(), 3u);
    for (const RecordingFunctor::Visit& visit : functor.visits)
        EXPECT_EQ(visit.metaFlags, 0u);

    // Write-back: 12 -> 112, 26 -> 126, 40 -> 140, then 112 -> 12 folds nothing away.
    class Mapping : public GenerateIDFunctor
    {
    public:
        int32_t GenerateInstanceID(int32_t instanceID, uint32_t) override
        {
            // Gives 12 -> 500, 26 -> 27 and 40 -> 41. The smallest ID becomes the largest, so
            // changing the entries in place would break the order; the set has to end as 27, 41,
            // 500.
            return instanceID == 12 ? 500 : instanceID + 1;
        }
    } mapping;
    PPtrRemapper remap(0, true);
    remap.SetGenerateIDFunctor(&mapping);
    manager->TransferRemapReferences(remap);
    EXPECT_EQ(ScriptIDs(*manager), (std::vector<int32_t>{27, 41, 500}));
}

using ManagerRegistrationTests = CodeManagerFixture;

TEST_F(ManagerRegistrationTests, BothManagersAreRegisteredUnderTheirSlotNames)
{
    EXPECT_STREQ(ClassIDToString(ClassID::CodeManager), "CodeManager");
    EXPECT_EQ(GetBaseClassID(ClassID::CodeManager), ClassID::GlobalGameManager);
    EXPECT_STREQ(ClassIDToString(ClassID::RuntimeInitializeOnLoadManager), "RuntimeInitializeOnLoadManager");
    EXPECT_EQ(GetBaseClassID(ClassID::RuntimeInitializeOnLoadManager), ClassID::GlobalGameManager);
    EXPECT_STREQ(ClassIDToString(ClassID::CodeScript), "CodeScript");

    InitializeManagerContext();
    // Setting up the context fills in the class ID of each of these slots but creates no manager,
    // so both getters give null until a manager is put in.
    EXPECT_EQ(GetCodeManager(), nullptr);
    EXPECT_EQ(GetRuntimeInitializeOnLoadManager(), nullptr);
    EXPECT_EQ(GetManagerContext().classIDs[kManagerCodeManager], ClassID::CodeManager);
    EXPECT_EQ(GetManagerContext().classIDs[kManagerRuntimeInitializeOnLoadManager],
              ClassID::RuntimeInitializeOnLoadManager);
    CodeManager* codeManager = Make<CodeManager>();
    RuntimeInitializeOnLoadManager* onLoad = Make<RuntimeInitializeOnLoadManager>();
    // Producing a manager does not enter it into the context; this separate step does.
    SetManagerInContext(kManagerCodeManager, codeManager);
    SetManagerInContext(kManagerRuntimeInitializeOnLoadManager, onLoad);
    EXPECT_EQ(GetCodeManager(), codeManager);
    EXPECT_EQ(GetCodeManagerPtr(), codeManager);
    EXPECT_EQ(GetRuntimeInitializeOnLoadManager(), onLoad);
    // The context is global and holds plain pointers to both managers, so it is cleared before
    // TearDown deletes them.
    CleanupManagerContext();
}

TEST_F(ManagerRegistrationTests, AManagerThatWasNeverLoadedLeavesTheLoadedOnesServicesAlone)
{
    InstallStackTraceUtility();
    {
        LogCapture quiet;
        // The returned pointer is not needed: the manager stays alive until TearDown deletes all
        // live objects.
        LoadCodeManager({"VexelEngine.dll"});
    }
    // This manager never went through PostLoadAwake and so installed nothing. Its destruction must
    // not remove the log callback or the class table that belong to the loaded one.
    DeleteObject(Make<CodeManager>());
    LogCapture log;
    ReportLogMessage("hello", 0, "Game.cs", 7, kLogModeLog | 0x4000, 0, 0, nullptr);
    EXPECT_TRUE(log.Contains("Game.Player:Update ()")) << log.Text();
    EXPECT_NE(GetCommonScriptingClasses(), nullptr);
}

// A plain TEST without the scripting fixture, because the fixture would already have started the
// runtime whose start is checked here.
TEST(ScriptingRuntimeStart, StartsWithTheManagedFolderAndRefusesToStartWithoutIt)
{
    SetScriptExceptionsFatal(false);
    TempFolder folder;
    // Only a path so far: the folder is created by the mkdir below, after the refusal has been
    // checked.
    const std::string managed = folder.Join("Managed");
    {
        LogCapture log;
        EXPECT_FALSE(InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr));
        EXPECT_TRUE(log.Contains("does not exist")) << log.Text();
    }
    mkdir(managed.c_str(), 0755);
    const char* const arguments[] = {""};
    // The same call as the refused one, now with the folder in place. It also shows that a refused
    // start does not block a later one.
    ASSERT_TRUE(InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 1, arguments));
    EXPECT_TRUE(zeptoc::IsInitialized());
    EXPECT_STREQ(zeptoc::GetManagedFolder(), managed.c_str());
    CleanupScriptingRuntime();
    EXPECT_FALSE(zeptoc::IsInitialized());
}

TEST(ScriptingRuntimeStartDeathTest, ThePlayerStopsWhenTheManagedFolderIsMissing)
{
    // In this style the child process runs the test again from its start instead of continuing
    // from a fork. It therefore makes its own TempFolder, in which "Managed" is missing as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    const std::string managed = folder.Join("Managed");
    // The block runs in the child process. The parent checks for exit code 1 and searches the
    // child's standard error for the message.
    EXPECT_EXIT(
        {
            // The console is standard output; the death test reads standard error.
            dup2(2, 1);
            InitializeScriptingRuntimeOrExit(managed.c_str());
        },
        testing::ExitedWithCode(1), "ZEPTOC intialization failed");
}
