// The run-on-load methods: the order of the four lists, what is skipped, exceptions, and the stored
// form of the manager.
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Scripting/Tests/CodeManagerFixture.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"

using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadResult;
using TransferTest::RecordingFunctor;
using TransferTest::SwapStream;
using TransferTest::WriteObject;

namespace
{
// Runs managed methods through RuntimeInitializeOnLoadManager, from index tables that the tests
// fill by hand. An order list holds indices into m_ClassMethodInfos; such an entry points to a
// class record, which in turn points to an assembly name and a namespace name. The managed methods
// append their names to gInitCalls, so a test can read off which ones ran and in what order. SetUp
// builds the images, loads the code manager with two of them and then creates the manager with two
// class records; tests add methods and lists before executing. The last two tests cover the stored
// form and its type tree.
std::vector<std::string> gInitCalls;

struct Boot : zeptoc::Object
{
    static void First() { gInitCalls.push_back("Boot.First"); }
    static void Second() { gInitCalls.push_back("Boot.Second"); }
    static void Throws()
    {
        gInitCalls.push_back("Boot.Throws");
        zeptoc::RaiseException(zeptoc::GetCoreClasses().invalidOperationException, "boot failed");
    }
};
struct BootBase : zeptoc::Object
{
    static void Inherited() { gInitCalls.push_back("BootBase.Inherited"); }
};
// Has no methods of its own, so finding Inherited through it needs a search of the base class.
struct DerivedBoot : BootBase
{
};
struct EngineBoot : zeptoc::Object
{
    static void Early() { gInitCalls.push_back("EngineBoot.Early"); }
    static void Late() { gInitCalls.push_back("EngineBoot.Late"); }
};
struct Unlisted : zeptoc::Object
{
    static void Run() { gInitCalls.push_back("Unlisted.Run"); }
};

using Manager = RuntimeInitializeOnLoadManager;

// Adds a class record and returns its index.
int32_t AddClass(Manager& manager, int32_t assembly, int32_t nameSpace, const char* name, bool vexel = false)
{
    Manager::ClassInfo info;
    // assembly and nameSpace are positions in m_AssemblyNames and m_NamespaceNames and are stored
    // unchecked, which lets a test add a record that points outside them.
    info.m_AssemblyNameIndex = assembly;
    info.m_NamespaceIndex = nameSpace;
    info.m_ClassName = name;
    info.m_IsVexelClass = vexel;
    manager.m_ClassInfos.push_back(info);
    return (int32_t)manager.m_ClassInfos.size() - 1;
}

// Appends a method record, counts it for its class and returns its index, the number the order
// lists use. classIndex must name an existing class record, since the owner is looked up and
// changed here.
int32_t AddMethod(Manager& manager, int32_t classIndex, const char* name, int32_t order = 0)
{
    Manager::ClassMethodInfo info;
    info.m_ClassIndex = classIndex;
    info.m_MethodName = name;
    info.m_OrderNumber = order;
    manager.m_ClassMethodInfos.push_back(info);
    Manager::ClassInfo& owner = manager.m_ClassInfos[(size_t)classIndex];
    // Only the first method of a class sets m_MethodIndex, so it marks the first record and not
    // necessarily an unbroken run: if Boot gets records 2 and 4, it ends with index 2 and count 2.
    if (owner.m_NumOfMethods++ == 0)
        owner.m_MethodIndex = (int32_t)manager.m_ClassMethodInfos.size() - 1;
    return (int32_t)manager.m_ClassMethodInfos.size() - 1;
}

void SetList(Manager::OrderList& list, std::initializer_list<int32_t> indices)
{
    list.assign(indices.begin(), indices.end());
}
} // namespace

class RuntimeInitializeOnLoadTests : public CodeManagerFixture
{
protected:
    void SetUp() override
    {
        CodeManagerFixture::SetUp();
        // The list is shared by the whole process and would otherwise still hold the calls of the
        // previous test.
        gInitCalls.clear();
        zeptoc::Image* game = zeptoc::CreateImage("Game.dll");
        zeptoc::ClassBuilder<Boot>(game, "Game", "Boot")
            .Method<&Boot::First>("First")
            .Method<&Boot::Second>("Second")
            .Method<&Boot::Throws>("Throws");
        zeptoc::ClassBuilder<BootBase>(game, "Game", "BootBase").Method<&BootBase::Inherited>("Inherited");
        zeptoc::ClassBuilder<DerivedBoot, BootBase>(game, "Game", "DerivedBoot");
        zeptoc::ClassBuilder<EngineBoot>(m_Engine, "VexelEngine", "EngineBoot")
            .Method<&EngineBoot::Early>("Early")
            .Method<&EngineBoot::Late>("Late");
        // The class and its method do exist, so when Run is skipped the reason is that its image
        // is not among the loaded assemblies.
        zeptoc::Image* other = zeptoc::CreateImage("Other.dll");
        zeptoc::ClassBuilder<Unlisted>(other, "Game", "Unlisted").Method<&Unlisted::Run>("Run");
        {
            // The scripting manager lists the engine and the game, not "Other.dll".
            LogCapture quiet;
            LoadCodeManager({"VexelEngine.dll", "Game.dll"});
        }

        m_Manager = Make<Manager>();
        // The order matters, because class records refer to these names by position: 0 is the
        // engine, 1 the game and 2 the assembly left unloaded.
        m_Manager->m_AssemblyNames = Names({"VexelEngine.dll", "Game.dll", "Other.dll"});
        m_Manager->m_NamespaceNames = Names({"VexelEngine", "Game"});
        m_EngineBoot = AddClass(*m_Manager, 0, 0, "EngineBoot", true);
        m_Boot = AddClass(*m_Manager, 1, 1, "Boot");
    }

    Manager* m_Manager = nullptr;
    int32_t m_EngineBoot = 0;
    int32_t m_Boot = 0;
};

TEST_F(RuntimeInitializeOnLoadTests, BeforeListsRunBeforeTheSceneAndAfterListsAfterItInStoredOrder)
{
    const int32_t early = AddMethod(*m_Manager, m_EngineBoot, "Early");
    const int32_t late = AddMethod(*m_Manager, m_EngineBoot, "Late");
    const int32_t first = AddMethod(*m_Manager, m_Boot, "First");
    const int32_t second = AddMethod(*m_Manager, m_Boot, "Second");
    // The records are 0 to 3 in the order added, so this list is {1, 0}: running Late first shows
    // that the stored list decides, not the table.
    SetList(m_Manager->m_BeforeVexelMethodExecutionOrders, {late, early});
    SetList(m_Manager->m_BeforeMethodExecutionOrders, {second});
    SetList(m_Manager->m_AfterVexelMethodExecutionOrders, {early});
    SetList(m_Manager->m_AfterMethodExecutionOrders, {first, second});

    LogCapture log;
    // True runs the two before lists, the engine's ahead of the game's; false does the same with
    // the two after lists.
    Manager::ExecuteInitializeOnLoad(m_Manager, true);
    EXPECT_EQ(gInitCalls, (std::vector<std::string>{"EngineBoot.Late", "EngineBoot.Early", "Boot.Second"}));
    gInitCalls.clear();
    Manager::ExecuteInitializeOnLoad(m_Manager, false);
    EXPECT_EQ(gInitCalls, (std::vector<std::string>{"EngineBoot.Early", "Boot.First", "Boot.Second"}));
    EXPECT_TRUE(log.Lines().empty()) << log.Text();

    // No manager (a build without such methods): nothing runs.
    gInitCalls.clear();
    Manager::ExecuteInitializeOnLoad(nullptr, true);
    EXPECT_TRUE(gInitCalls.empty());
}

TEST_F(RuntimeInitializeOnLoadTests, AThrowingMethodIsLoggedAndTheNextOneStillRuns)
{
    const int32_t throws = AddMethod(*m_Manager, m_Boot, "Throws");
    const int32_t first = AddMethod(*m_Manager, m_Boot, "First");
    // Throws comes first, so First can only run if the exception ends that one call and not the
    // loop.
    SetList(m_Manager->m_BeforeMethodExecutionOrders, {throws, first});
    LogCapture log;
    Manager::ExecuteInitializeOnLoad(m_Manager, true);
    EXPECT_EQ(gInitCalls, (std::vector<std::string>{"Boot.Throws", "Boot.First"}));
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("InvalidOperationException: boot failed")) << log.Text();
}

TEST_F(RuntimeInitializeOnLoadTests, UnresolvableEntriesAreSkippedAndBaseClassMethodsAreFound)
{
    const int32_t unlisted = AddClass(*m_Manager, 2, 1, "Unlisted");
    const int32_t missingClass = AddClass(*m_Manager, 1, 1, "NoSuchClass");
    const int32_t derived = AddClass(*m_Manager, 1, 1, "DerivedBoot");
    // This and the next two records have valid indices but names that lead nowhere: an assembly
    // that is not loaded, a class that does not exist and a method that Boot lacks.
    const int32_t notLoaded = AddMethod(*m_Manager, unlisted, "Run");
    const int32_t noClass = AddMethod(*m_Manager, missingClass, "Run");
    const int32_t noMethod = AddMethod(*m_Manager, m_Boot, "NoSuchMethod");
    const int32_t inherited = AddMethod(*m_Manager, derived, "Inherited");
    const int32_t first = AddMethod(*m_Manager, m_Boot, "First");
    SetList(m_Manager->m_AfterMethodExecutionOrders, {notLoaded, noClass, noMethod, inherited, first});
    {
        LogCapture log;
        Manager::ExecuteInitializeOnLoad(m_Manager, false);
        EXPECT_EQ(gInitCalls, (std::vector<std::string>{"BootBase.Inherited", "Boot.First"}));
        // Names that cannot be resolved are passed over without a message, unlike the bad indices
        // further down.
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
    }

    // Indices outside the stored tables are refused with a message, never followed.
    const int32_t badClass = AddMethod(*m_Manager, 0, "First");
    m_Manager->m_ClassMethodInfos[(size_t)badClass].m_ClassIndex = 77;
    // Only three assembly names are stored, so 9 is out of range although the namespace and the
    // class name are right.
    const int32_t badAssembly = AddClass(*m_Manager, 9, 1, "Boot");
    const int32_t badName = AddMethod(*m_Manager, badAssembly, "First");
    // Four ways to leave the tables: a negative entry, one past the end, and records with a class
    // index or an assembly index that does not exist. The valid entry stands last to show that the
    // loop goes on.
    SetList(m_Manager->m_BeforeMethodExecutionOrders, {-1, 1000, badClass, badName, first});
    gInitCalls.clear();
    LogCapture log;
    Manager::ExecuteInitializeOnLoad(m_Manager, true);
    EXPECT_EQ(gInitCalls, (std::vector<std::string>{"Boot.First"}));
    EXPECT_EQ(log.Lines().size(), 4u) << log.Text();
    EXPECT_TRUE(log.Contains("method entry 1000 refers outside the stored tables")) << log.Text();
}

TEST_F(RuntimeInitializeOnLoadTests, AllEightListsRoundTripThroughBothReaders)
{
    AddMethod(*m_Manager, m_EngineBoot, "Early", 5);
    AddMethod(*m_Manager, m_Boot, "Second", -3);
    // The four lists differ in content and the last repeats an entry, so that swapped lists,
    // sorting or the removal of duplicates would show.
    SetList(m_Manager->m_BeforeVexelMethodExecutionOrders, {0});
    SetList(m_Manager->m_AfterVexelMethodExecutionOrders, {0, 1});
    SetList(m_Manager->m_BeforeMethodExecutionOrders, {1});
    SetList(m_Manager->m_AfterMethodExecutionOrders, {1, 0, 1});
    const Bytes bytes = WriteObject(*m_Manager);

    TypeTree tree;
    BuildObjectTypeTree(*m_Manager, tree);
    EXPECT_STREQ(tree.Root().Type(), "RuntimeInitializeOnLoadManager");

    // A fatal check leaves only this lambda, so after a wrong size the test goes on to the next
    // reader; sizes are tested first because the elements are then indexed.
    auto expectSame = [&](const Manager& read)
    {
        ASSERT_EQ(read.m_AssemblyNames.size(), 3u);
        EXPECT_EQ(read.m_AssemblyNames[2], core::string("Other.dll"));
        ASSERT_EQ(read.m_NamespaceNames.size(), 2u);
        EXPECT_EQ(read.m_NamespaceNames[1], core::string("Game"));
        ASSERT_EQ(read.m_ClassInfos.size(), 2u);
        for (size_t i = 0; i < 2; ++i)
        {
            const Manager::ClassInfo& a = m_Manager->m_ClassInfos[i];
            const Manager::ClassInfo& b = read.m_ClassInfos[i];
            EXPECT_EQ(b.m_AssemblyNameIndex, a.m_AssemblyNameIndex);
            EXPECT_EQ(b.m_NamespaceIndex, a.m_NamespaceIndex);
            EXPECT_EQ(b.m_ClassName, a.m_ClassName);
            EXPECT_EQ(b.m_NumOfMethods, a.m_NumOfMethods);
            EXPECT_EQ(b.m_MethodIndex, a.m_MethodIndex);
            EXPECT_EQ(b.m_IsVexelClass, a.m_IsVexelClass);
        }
        EXPECT_TRUE(read.m_ClassInfos[0].m_IsVexelClass);
        ASSERT_EQ(read.m_ClassMethodInfos.size(), 2u);
        EXPECT_EQ(read.m_ClassMethodInfos[1].m_ClassIndex, 1);
        EXPECT_EQ(read.m_ClassMethodInfos[1].m_MethodName, core::string("Second"));
        EXPECT_EQ(read.m_ClassMethodInfos[0].m_OrderNumber, 5);
        EXPECT_EQ(read.m_ClassMethodInfos[1].m_OrderNumber, -3);
        const Manager::OrderList* lists[] = {
            &read.m_BeforeVexelMethodExecutionOrders, &read.m_AfterVexelMethodExecutionOrders,
            &read.m_BeforeMethodExecutionOrders, &read.m_AfterMethodExecutionOrders};
        const std::vector<std::vector<int32_t>> expected = {{0}, {0, 1}, {1}, {1, 0, 1}};
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(std::vector<int32_t>(lists[i]->begin(), lists[i]->end()), expected[i]) << i;
    };

    // Each reader fills a new manager, so values left by an earlier read cannot hide a field that
    // was missed.
    Manager* read = Make<Manager>();
    ReadResult result = ReadObject<SequentialBinaryReader>(*read, bytes);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.consumed, bytes.size());
    expectSame(*read);

    Manager* swapped = Make<Manager>();
    result = ReadObject<SwappedBinaryReader>(*swapped, SwapStream(bytes, tree), kTransferSwapEndian);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.consumed, bytes.size());
    expectSame(*swapped);

    Manager* converted = Make<Manager>();
    EXPECT_TRUE(ReadConverted(*converted, bytes, tree));
    expectSame(*converted);

    // The remapper finds no references here.
    RecordingFunctor functor;
    PPtrRemapper remapper(0, true);
    remapper.SetGenerateIDFunctor(&functor);
    m_Manager->TransferRemapReferences(remapper);
    EXPECT_TRUE(functor.visits.empty());
}

TEST_F(RuntimeInitializeOnLoadTests, TheStoredTreeNamesEveryFieldWithItsAlignment)
{
    TypeTree tree;
    BuildObjectTypeTree(*m_Manager, tree);
    struct Expected
    {
        int depth;
        const char* name;
        const char* type;
        // True where kMetaAlignAfter is expected on the node; of the four order lists only the
        // last carries it.
        bool alignAfter;
    };
    // Only the nodes directly below the root and the record fields.
    const Expected expected[] = {
        {1, "m_AssemblyNames", "vector", false},
        {1, "m_NamespaceNames", "vector", true},
        {1, "m_ClassInfos", "vector", true},
        {3, "data", "ClassInfo", false},
        {4, "m_AssemblyNameIndex", "int", false},
        {4, "m_NamespaceIndex", "int", true},
        {4, "m_ClassName", "string", true},
        {4, "m_NumOfMethods", "int", false},
        {4, "m_MethodIndex", "int", true},
        {4, "m_IsVexelClass", "bool", true},
        {1, "m_ClassMethodInfos", "vector", true},
        {3, "data", "ClassMethodInfo", false},
        {4, "m_ClassIndex", "int", false},
        {4, "m_MethodName", "string", true},
        {4, "m_OrderNumber", "int", true},
        {1, "m_BeforeVexelMethodExecutionOrders", "vector", false},
        {1, "m_AfterVexelMethodExecutionOrders", "vector", false},
        {1, "m_BeforeMethodExecutionOrders", "vector", false},
        {1, "m_AfterMethodExecutionOrders", "vector", true},
    };
    // Each chosen node becomes one line of text, such as "4 m_NamespaceIndex int aligned", so that
    // a mismatch prints readable lists.
    std::vector<std::string> got;
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator it(&tree, i);
        const TypeTreeNode& node = *it.GetNode();
        auto isRecord = [](const char* type)
        { return std::strcmp(type, "ClassInfo") == 0 || std::strcmp(type, "ClassMethodInfo") == 0; };
        // All nodes at depth 1 count, but deeper ones only if they are a record or the field of
        // one; this leaves out the elements of the name and index lists.
        const bool listed = node.m_Depth == 1 || (node.m_Depth == 3 && isRecord(it.Type())) ||
                            (node.m_Depth == 4 && isRecord(it.Father().Type()));
        if (listed)
            got.push_back(std::to_string(node.m_Depth) + " " + it.Name() + " " + it.Type() +
                          ((node.m_MetaFlag & kMetaAlignAfter) != 0 ? " aligned" : ""));
    }
    std::vector<std::string> want;
    for (const Expected& e : expected)
        want.push_back(std::to_string(e.depth) + " " + e.name + " " + e.type +
                       (e.alignAfter ? " aligned" : ""));
    // The whole lists are compared, so an added, missing or reordered field fails here as well as
    // a changed type or alignment.
    EXPECT_EQ(got, want);
    EXPECT_STREQ(tree.Root().Name(), "Base");
    EXPECT_EQ(tree.Root().GetNode()->m_Version, 1);
}
