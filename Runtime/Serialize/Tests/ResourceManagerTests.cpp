// The resource manager: its class record, its stored form in every transfer kind and the order a
// read restores, path look-ups, dependency preloading over a real file, and the built-in resource
// table served from a resource file written by our own writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/Tests/BaseClassRegistration.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Serialize/TypeTreeGenerate.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace ResourceManagerTesting
{
using TransferTest::ByteBlob;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::SwapStream;
using TransferTest::WriteObject;

namespace
{
// Names of the assets in the order they finished loading.
std::vector<std::string>& LoadOrder()
{
    // The list is a function-local static, so the instantiations of Asset share one list and it
    // outlives a single test. The fixture's SetUp clears it for that reason.
    static std::vector<std::string> order;
    return order;
}

// A named asset of any class ID; it records when it is loaded.
template <int32_t ID> class Asset : public NamedObject
{
public:
    static constexpr int32_t kClassID = ID;
    explicit Asset(MemoryLabel label) : NamedObject(label) {}
    int32_t GetClassID() const override { return ID; }
    // The base class runs first and the name is recorded afterwards, so an asset's place in
    // LoadOrder is the moment its own awake step finished. Two assets awakened one inside the
    // other are listed inner first.
    void PostLoadAwake(int32_t mode) override
    {
        NamedObject::PostLoadAwake(mode);
        LoadOrder().push_back(GetName());
    }
    // The label is passed twice, once to the allocation and once to the constructor, so the object
    // is told the label it was allocated with. The creation mode is ignored.
    static Object* Produce(MemoryLabel label, ObjectCreationMode) { return VexelNew<Asset>(label, label); }
    static void RegisterClass(const char* name)
    {
        // Six classes register through here in turn and all name NamedObject as their base. The
        // check registers that base on the first call if nothing else has done so, and keeps later
        // calls from registering it again.
        if (GetClassRTTI(NamedObject::kClassID) == nullptr)
            NamedObject::RegisterClass();
        RegisterClassRTTI(ID, NamedObject::kClassID, name, (int32_t)sizeof(Asset), &Produce, false);
    }
};
using Material = Asset<ClassID::Material>;
using Texture2D = Asset<ClassID::Texture2D>;
using Shader = Asset<ClassID::Shader>;
using Font = Asset<ClassID::Font>;
using CodeScriptAsset = Asset<ClassID::CodeScript>;
using TextAsset = Asset<ClassID::TextAsset>;

// Registers all six classes in one go, so the fixture needs to install only this one function as a
// class callback.
void RegisterAssetClasses()
{
    Material::RegisterClass("Material");
    Texture2D::RegisterClass("Texture2D");
    Shader::RegisterClass("Shader");
    Font::RegisterClass("Font");
    CodeScriptAsset::RegisterClass("CodeScript");
    TextAsset::RegisterClass("TextAsset");
}

// Builds one dependency entry from plain instance IDs, keeping the order given. An empty list is
// valid and gives an object that has an entry but depends on nothing.
ResourceManager_Dependency Dependency(int32_t object, std::vector<int32_t> dependencies)
{
    ResourceManager_Dependency entry;
    entry.m_Object = PPtr<Object>(object);
    for (int32_t id : dependencies)
        entry.m_Dependencies.push_back(PPtr<Object>(id));
    return entry;
}

// Copies the container into standard types so that a test can compare paths, IDs and their order
// with a single equality check. The strings are copies and do not point into the manager.
std::vector<std::pair<std::string, int32_t>> ContainerOf(const ResourceManager& manager)
{
    std::vector<std::pair<std::string, int32_t>> out;
    for (const ResourceManager::Entry& entry : manager.GetContainer())
        out.emplace_back(entry.first.c_str(), entry.second.GetInstanceID());
    return out;
}

// Flattens the entries into one list: the object's ID, its dependencies, then -1 as an end mark.
// Object 2 without dependencies followed by object 5 with 3 and 9 gives 2, -1, 5, 3, 9, -1.
// Without the mark, 2 could not be told from an object that depends on 5.
std::vector<int32_t> DependencyOrder(const ResourceManager& manager)
{
    std::vector<int32_t> out;
    for (const ResourceManager_Dependency& entry : manager.GetDependentAssets())
    {
        out.push_back(entry.m_Object.GetInstanceID());
        for (const PPtr<Object>& dependency : entry.m_Dependencies)
            out.push_back(dependency.GetInstanceID());
        out.push_back(-1);
    }
    return out;
}

// Records each ID as it was before remapping and answers with that ID plus 1000. A test can then
// check both the order of the visits and whether the answer was written back, since 9 turns into
// 1009.
class VisitRecorder : public GenerateIDFunctor
{
public:
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t) override
    {
        visits.push_back(instanceID);
        return instanceID + 1000;
    }
    std::vector<int32_t> visits;
};

class ResourceManagerTest : public ObjectTests::ObjectSystemFixture
{
protected:
    // The fixture's own test classes are declined, because SetUp below registers the set of
    // classes these tests work with.
    bool RegistersTestClasses() const override { return false; }

    // The callbacks have to be in place before InitializeClasses, as that is the step that puts
    // them to use. Transfer routines are installed after the classes exist.
    void SetUp() override
    {
        ObjectSystemFixture::SetUp();
        SerializeTests::RegisterNamedObjectClassCallbacks();
        SerializeTests::RegisterGlobalGameManagerClassCallbacks();
        ResourceManager::RegisterClassCallbacks();
        // The callback is filed under the Material ID alone, yet it registers all six asset
        // classes. Removing it would take the other five away as well.
        RegisterClassCallbacks(ClassID::Material, &RegisterAssetClasses, nullptr, nullptr, nullptr);
        InitializeClasses();
        InstallObjectModelTransferRoutines();
        LoadOrder().clear();
    }

    // The content is added out of order on purpose: path "b" before "a", and object 5 before
    // object 2. The two "a" entries hold 9 and then 3, so a sort that broke ties by ID would give
    // 3, 9 and be noticed.
    ResourceManager* MakeFilled()
    {
        ResourceManager* manager = Produce<ResourceManager>();
        manager->AddToContainer("b", PPtr<Object>(7));
        manager->AddToContainer("a", PPtr<Object>(9));
        manager->AddToContainer("a", PPtr<Object>(3));
        // This array is gone when the function returns, while the tests go on reading the entries,
        // so they rely on the manager keeping contents of its own.
        dynamic_array<ResourceManager_Dependency> dependencies(kMemTempAlloc);
        dependencies.push_back(Dependency(5, {3, 9}));
        dependencies.push_back(Dependency(2, {}));
        manager->SetDependentAssets(dependencies);
        return manager;
    }
};

// With a real persistent manager over files in a temporary folder.
class ResourceFileTest : public ResourceManagerTest
{
protected:
    // The class set-up of the base fixture comes first, then the file system, then the two
    // managers that work on top of it. The built-in table is a global that outlives a test, so its
    // entries and its registered flag are both reset here.
    void SetUp() override
    {
        ResourceManagerTest::SetUp();
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        GetBuiltinResourceTable().Clear();
        GetBuiltinResourceTable().SetRegistered(false);
    }

    // Built-in resources are unloaded first, while the object system and the persistent manager
    // they came from still exist. The file system goes last, after the persistent manager that
    // uses it.
    void TearDown() override
    {
        UnloadBuiltinResources();
        GetBuiltinResourceTable().Clear();
        GetBuiltinResourceTable().SetRegistered(false);
        ObjectSystemFixture::TearDown();
        CleanupClasses();
        CleanupPersistentManager();
        DestroyFileSystem();
    }

    // One object to be stored: the ID it gets inside the file, the class to produce, and the name
    // by which the tests recognise it once it is loaded.
    struct FileObject
    {
        int64_t localID;
        int32_t classID;
        const char* name;
    };

    // Produces live objects, gives them to the writer under the chosen local IDs and returns the
    // path of the finished file. The path lies in the temporary folder, so two files in one test
    // need different names.
    std::string WriteFile(const std::string& name, const std::vector<FileObject>& objects)
    {
        SerializedFileWriter writer(true);
        std::vector<Object*> made;
        for (const FileObject& description : objects)
        {
            Object* object = ProduceObject(description.classID, 0, kMemBaseObject, kCreateObjectDefault);
            EXPECT_NE(object, nullptr);
            object->SetName(description.name);
            EXPECT_TRUE(writer.AddObject(*object, description.localID));
            made.push_back(object);
        }
        const std::string path = m_Temp.Join(name);
        EXPECT_TRUE(writer.WriteToFile(path.c_str()));
        // The objects are kept until the file is written, because the writer was given references
        // to them. They are deleted before returning, so a pointer found later under an ID from
        // the file comes from loading and not from these originals.
        for (Object* object : made)
            DeleteObject(object);
        return path;
    }

    // Turns a place in a file into an instance ID without loading the object. The preload test
    // depends on this: it asks for the ID of object 5 and still expects no live object under it.
    int32_t IDOf(const std::string& path, int64_t localID)
    {
        return GetPersistentManager().GetInstanceIDFromPathAndFileID(path.c_str(), localID);
    }

    // The engine's resource file: the three "Arial.ttf" objects, a script, a shader, and an object
    // of the wrong class where a shader is listed.
    void WriteDefaultResources()
    {
        // The local IDs must agree with those in the built-in table. 10100, 10102 and 10103 are
        // the three classes behind "Arial.ttf", and 62 is where the table expects
        // Camera-DepthNormalTexture.shader but finds a material.
        const std::string path = WriteFile("default resources", {{17, ClassID::Shader, "error shader"},
                                                                 {62, ClassID::Material, "not a shader"},
                                                                 {10100, ClassID::Material, "arial material"},
                                                                 {10102, ClassID::Font, "arial font"},
                                                                 {10103, ClassID::Texture2D, "arial texture"},
                                                                 {11998, ClassID::CodeScript, "console"}});
        // The table calls its file "Library/vexel default resources". The remap key is that path
        // in lower case, and it leads the request to the file in the temporary folder.
        GetPersistentManager().SetPathRemap("library/vexel default resources", path.c_str());
    }

    // As a member it is destroyed with the fixture object, which happens after TearDown, so the
    // files outlast the persistent manager that reads them.
    TempFolder m_Temp;
};
} // namespace

TEST_F(ResourceManagerTest, ClassRecord)
{
    const ClassRTTI* rtti = GetClassRTTI(ClassID::ResourceManager);
    ASSERT_NE(rtti, nullptr);
    // Class ID 147 and base ID 6 are written as plain numbers, so a changed constant fails here
    // instead of changing both sides of the comparison.
    EXPECT_EQ(rtti->classID, 147);
    EXPECT_STREQ(rtti->name, "ResourceManager");
    EXPECT_EQ(GetBaseClassID(147), 6);
    EXPECT_FALSE(rtti->isAbstract);
    ResourceManager* manager = Produce<ResourceManager>();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->HasClassProperty());
    EXPECT_TRUE(manager->GetContainer().empty());
    EXPECT_TRUE(manager->GetDependentAssets().empty());
    EXPECT_STREQ(GetManagerContextSlotName(kManagerResourceManager), "ResourceManager");
}

// Container entries in path order (equal paths as added), dependencies by their object's ID.
TEST_F(ResourceManagerTest, StoredForm)
{
    // Declared before the scope that installs it, so the scope ends first and the pointer it holds
    // stays valid until then.
    ObjectTests::FakePersistentManager fake;
    ObjectTests::ScopedPersistentManager scope(&fake);
    ResourceManager* manager = MakeFilled();
    // Sorting is by path only: the two "a" entries keep the order in which they were added, 9
    // before 3, although 3 is the smaller ID.
    EXPECT_EQ(ContainerOf(*manager),
              (std::vector<std::pair<std::string, int32_t>>{{"a", 9}, {"a", 3}, {"b", 7}}));
    EXPECT_EQ(DependencyOrder(*manager), (std::vector<int32_t>{2, -1, 5, 3, 9, -1}));

    ByteBlob expected;
    // The container is a count of 3 followed by path and reference for each entry. The
    // dependencies follow as a count of 2, then object 2 with a count of 0, then object 5 with a
    // count of 2 and the references 3 and 9.
    expected.Int(3).Text("a").Ref(9).Text("a").Ref(3).Text("b").Ref(7);
    expected.Int(2).Ref(2).Int(0).Ref(5).Int(2).Ref(3).Ref(9);
    EXPECT_EQ(WriteObject(*manager), expected.bytes);
}

TEST_F(ResourceManagerTest, TypeTreeLayout)
{
    ResourceManager* manager = Produce<ResourceManager>();
    TypeTree tree;
    GenerateTypeTree(*manager, tree, 0);
    struct Node
    {
        int depth;
        const char* name;
        const char* type;
    };
    // Nodes are listed depth first, so the position in this table is also the node's index in the
    // tree. The map and the vectors each add an Array node holding a size and one data node that
    // describes a single element.
    const Node expected[] = {
        {0, "Base", "ResourceManager"},
        {1, "m_Container", "map"},
        {2, "Array", "Array"},
        {3, "size", "int"},
        {3, "data", "pair"},
        {4, "first", "string"},
        {5, "Array", "Array"},
        {6, "size", "int"},
        {6, "data", "char"},
        {4, "second", "PPtr<Object>"},
        {5, "m_FileID", "int"},
        {5, "m_PathID", "SInt64"},
        {1, "m_DependentAssets", "vector"},
        {2, "Array", "Array"},
        {3, "size", "int"},
        {3, "data", "ResourceManager_Dependency"},
        {4, "m_Object", "PPtr<Object>"},
        {5, "m_FileID", "int"},
        {5, "m_PathID", "SInt64"},
        {4, "m_Dependencies", "vector"},
        {5, "Array", "Array"},
        {6, "size", "int"},
        {6, "data", "PPtr<Object>"},
        {7, "m_FileID", "int"},
        {7, "m_PathID", "SInt64"},
    };
    // This is an assertion that stops the test, because the loop below uses the same index for
    // both the table and the tree. With fewer nodes than expected it would step past the end of
    // the tree.
    ASSERT_EQ((size_t)tree.GetNodeCount(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const TypeTreeIterator it(&tree, (int32_t)i);
        SCOPED_TRACE(std::to_string(i) + " " + it.Name());
        EXPECT_EQ(it.GetNode()->m_Depth, expected[i].depth);
        EXPECT_STREQ(it.Name(), expected[i].name);
        EXPECT_STREQ(it.Type(), expected[i].type);
    }
    // The path string is aligned after.
    EXPECT_NE(TypeTreeIterator(&tree, 5).GetNode()->m_MetaFlag & kMetaAlignAfter, 0u);
}

// Every read kind gives back the same content; stored data out of order is put in order.
TEST_F(ResourceManagerTest, ReadsBackInEveryKindAndRestoresTheOrder)
{
    ResourceManager* written = MakeFilled();
    // One tree describes the stored bytes for two of the reads: the swapped stream is built with
    // it, and the matching read compares against it.
    TypeTree tree;
    GenerateTypeTree(*written, tree, 0);
    const Bytes bytes = WriteObject(*written);

    ResourceManager* native = Produce<ResourceManager>();
    const ReadResult nativeRead = ReadObject<SequentialBinaryReader>(*native, bytes);
    EXPECT_FALSE(nativeRead.failed);
    // Equal sizes show that the reader took exactly what the writer produced, with no bytes left
    // over.
    EXPECT_EQ(nativeRead.consumed, bytes.size());
    ResourceManager* swapped = Produce<ResourceManager>();
    EXPECT_FALSE(
        ReadObject<SwappedBinaryReader>(*swapped, SwapStream(bytes, tree), kTransferSwapEndian).failed);
    ResourceManager* matching = Produce<ResourceManager>();
    EXPECT_FALSE(ReadObjectMatching(*matching, bytes, tree).failed);
    for (ResourceManager* read : {native, swapped, matching})
    {
        EXPECT_EQ(ContainerOf(*read), ContainerOf(*written));
        EXPECT_EQ(DependencyOrder(*read), DependencyOrder(*written));
    }

    // Paths "b", "a", "a" and dependency objects 5, 2 as stored.
    ByteBlob unordered;
    // Holds the entries in an order the manager would not write itself. After the read, 7 moves
    // behind 9 and 3, and those two stay in stored order because their paths are equal. Object 2
    // moves ahead of object 5 in the same way.
    unordered.Int(3).Text("b").Ref(7).Text("a").Ref(9).Text("a").Ref(3);
    unordered.Int(2).Ref(5).Int(1).Ref(3).Ref(2).Int(0);
    ResourceManager* sorted = Produce<ResourceManager>();
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*sorted, unordered.bytes).failed);
    EXPECT_EQ(ContainerOf(*sorted),
              (std::vector<std::pair<std::string, int32_t>>{{"a", 9}, {"a", 3}, {"b", 7}}));
    EXPECT_EQ(DependencyOrder(*sorted), (std::vector<int32_t>{2, -1, 5, 3, -1}));

    // A count that cannot fit in the remaining bytes fails the read without allocating.
    ByteBlob huge;
    // The stream is nothing but a count of 2147483647, with no bytes left for even one entry.
    huge.Int(0x7fffffff);
    ResourceManager* refused = Produce<ResourceManager>();
    LogCapture quiet;
    EXPECT_TRUE(ReadObject<SequentialBinaryReader>(*refused, huge.bytes).failed);
    EXPECT_TRUE(refused->GetContainer().empty());
}

TEST_F(ResourceManagerTest, RemapperSeesContainerThenDependencies)
{
    ResourceManager* manager = MakeFilled();
    VisitRecorder functor;
    PPtrRemapper remapper(0, true);
    remapper.SetGenerateIDFunctor(&functor);
    manager->TransferRemapReferences(remapper);
    // The first three visits are the container in path order: 9 and 3 for "a", 7 for "b". Then
    // come object 2, which has no dependencies, and object 5 with 3 and 9. IDs 3 and 9 appear
    // twice, since the functor is asked once per reference and not once per distinct ID.
    EXPECT_EQ(functor.visits, (std::vector<int32_t>{9, 3, 7, 2, 5, 3, 9}));
    // The functor's answers replaced the references in place, while the paths and their order
    // stayed the same.
    EXPECT_EQ(ContainerOf(*manager),
              (std::vector<std::pair<std::string, int32_t>>{{"a", 1009}, {"a", 1003}, {"b", 1007}}));
}

TEST_F(ResourceManagerTest, PathRangeLowerCasesTheRequest)
{
    // Two entries share a path, one key has capitals, and one key merely begins with another.
    // Together they show that a request matches whole paths, returns all equal ones, and is
    // lower-cased while the stored keys are not.
    ResourceManager* manager = Produce<ResourceManager>();
    manager->AddToContainer("textures/ship", PPtr<Object>(4));
    manager->AddToContainer("Textures/Upper", PPtr<Object>(6));
    manager->AddToContainer("textures/ship", PPtr<Object>(2));
    manager->AddToContainer("textures/shipyard", PPtr<Object>(8));

    auto ids = [&](const char* path)
    {
        std::vector<int32_t> out;
        const ResourceManager::Range range = manager->GetPathRange(path);
        // The range is half open: second points one past the last match, and an empty range has
        // both ends equal, so the loop then adds nothing. Equal paths lie side by side in the
        // sorted container, which is why one pair of pointers covers them.
        for (const ResourceManager::Entry* it = range.first; it != range.second; ++it)
            out.push_back(it->second.GetInstanceID());
        return out;
    };
    // "Textures/Ship" becomes "textures/ship" before the search and finds 4 and 2 in the order
    // added. Object 8 under "textures/shipyard" is left out.
    EXPECT_EQ(ids("Textures/Ship"), (std::vector<int32_t>{4, 2}));
    EXPECT_EQ(ids("textures/ship"), (std::vector<int32_t>{4, 2}));
    EXPECT_EQ(ids("textures/shipyard"), (std::vector<int32_t>{8}));
    // Keys stored with capitals can never be found.
    EXPECT_TRUE(ids("Textures/Upper").empty());
    // A leading part of a path is not a match, even though three keys begin with "textures".
    EXPECT_TRUE(ids("textures").empty());
    EXPECT_TRUE(ids("").empty());
}

TEST_F(ResourceManagerTest, ManagerComesFromItsContextSlot)
{
    EXPECT_EQ(GetResourceManager(), nullptr);
    ResourceManager* manager = Produce<ResourceManager>();
    SetManagerInContext(kManagerResourceManager, manager);
    EXPECT_EQ(GetResourceManager(), manager);
    // The slot is emptied again so that the context does not keep a pointer to this test's
    // manager. The first check above needs an empty slot to begin with.
    SetManagerInContext(kManagerResourceManager, nullptr);
}

// Scripts first (also those only reached through another dependency), then everything; a cycle is
// walked once per pass.
TEST_F(ResourceFileTest, PreloadDependenciesLoadsScriptsFirst)
{
    const std::string path = WriteFile("assets", {{1, ClassID::TextAsset, "prefab"},
                                                  {2, ClassID::TextAsset, "texture"},
                                                  {3, ClassID::CodeScript, "script-a"},
                                                  {4, ClassID::CodeScript, "script-b"},
                                                  {5, ClassID::TextAsset, "unrelated"}});
    // The persistent manager hands out the instance IDs, so they have to be looked up here and
    // cannot be taken to equal the local IDs 1 to 4.
    const int32_t prefab = IDOf(path, 1), texture = IDOf(path, 2), scriptA = IDOf(path, 3),
                  scriptB = IDOf(path, 4);
    ResourceManager* manager = Produce<ResourceManager>();
    dynamic_array<ResourceManager_Dependency> dependencies(kMemTempAlloc);
    dependencies.push_back(Dependency(prefab, {texture, scriptA}));
    dependencies.push_back(Dependency(texture, {scriptB, prefab}));
    manager->SetDependentAssets(dependencies);

    manager->PreloadDependencies(prefab);
    // The script pass goes from prefab into texture and loads script-b, meets prefab again and
    // stops there, then returns and loads script-a. The second pass takes the same path and loads
    // each object after its dependencies, so texture comes before prefab.
    EXPECT_EQ(LoadOrder(), (std::vector<std::string>{"script-b", "script-a", "texture", "prefab"}));
    // Object 5 is in the same file but no entry reaches it, so it stays unloaded: preloading goes
    // by object and not by file.
    EXPECT_EQ(Object::IDToPointer(IDOf(path, 5)), nullptr);

    // An object without an entry loads nothing.
    LoadOrder().clear();
    // Without an entry, not even the requested object itself is loaded.
    manager->PreloadDependencies(IDOf(path, 5));
    EXPECT_TRUE(LoadOrder().empty());
}

TEST_F(ResourceFileTest, BuiltinResourcesByNameAndClass)
{
    WriteDefaultResources();
    RegisterBuiltinResources();
    EXPECT_TRUE(AreBuiltinResourcesRegistered());
    const BuiltinResourceTable& table = GetBuiltinResourceTable();
    EXPECT_TRUE(table.IsRegistered());
    EXPECT_STREQ(table.GetResourceFilePath().c_str(), "Library/vexel default resources");
    ASSERT_EQ(table.GetEntries().size(), 71u);
    // Compares each entry with the one before it. The order is strict, by name and then by class
    // ID, so a name may repeat only with a rising class and no pair of name and class occurs
    // twice.
    for (size_t i = 1; i < table.GetEntries().size(); ++i)
    {
        const BuiltinResourceTable::Entry& a = table.GetEntries()[i - 1];
        const BuiltinResourceTable::Entry& b = table.GetEntries()[i];
        const int order = std::strcmp(a.name, b.name);
        EXPECT_TRUE(order < 0 || (order == 0 && a.classID < b.classID)) << a.name << " " << b.name;
    }

    // "Arial.ttf" three times: the class picks the entry.
    struct Case
    {
        int32_t classID;
        const char* name;
        const char* expected; // null: refused with the message
    };
    const Case cases[] = {
        {ClassID::Material, "Arial.ttf", "arial material"},
        {ClassID::Font, "Arial.ttf", "arial font"},
        {ClassID::Texture2D, "Arial.ttf", "arial texture"},
        {ClassID::CodeScript, "DeveloperConsole", "console"},
        {ClassID::Shader, "Internal-ErrorShader.shader", "error shader"},
        {ClassID::Shader, "Arial.ttf", nullptr},
        {ClassID::Shader, "No-Such.shader", nullptr},
        {ClassID::Shader, "UI/UI-Default.shader", nullptr},
        // Listed, but the file has no object there.
        {ClassID::Shader, "Internal-Halo.shader", nullptr},
        // Listed, but the file holds a material there.
        {ClassID::Shader, "Camera-DepthNormalTexture.shader", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the line count below limited to that case.
        LogCapture log;
        Object* object = ResourceManager::GetBuiltinResource(c.classID, c.name);
        if (c.expected != nullptr)
        {
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->GetCachedClassID(), c.classID);
            EXPECT_STREQ(object->GetName(), c.expected);
            // A second request returns the same object and not another copy. The log is checked
            // after it, so both calls must have been silent.
            EXPECT_EQ(ResourceManager::GetBuiltinResource(c.classID, c.name), object);
            EXPECT_TRUE(log.Lines().empty());
        }
        else
        {
            EXPECT_EQ(object, nullptr);
            // A refusal logs exactly one line, whether no entry fits the name and class, the file
            // lacks the object, or the object has the wrong class.
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_TRUE(log.Contains(std::string("The resource ") + c.name +
                                     " could not be loaded from the resource file!"));
        }
    }
    // The typed form takes the class from its template argument, so the name alone is enough to
    // pick the font among the three entries.
    EXPECT_EQ(ResourceManager::GetBuiltinResource<Font>("Arial.ttf")->GetInstanceID(),
              table.FindInstanceID(ClassID::Font, "Arial.ttf"));

    // Unloading deletes what was loaded and empties the table.
    const int32_t font = table.FindInstanceID(ClassID::Font, "Arial.ttf");
    // The font must be live at this point, or the null check after unloading would prove nothing.
    // Its ID was fetched beforehand because the table is empty afterwards.
    ASSERT_NE(Object::IDToPointer(font), nullptr);
    UnloadBuiltinResources();
    EXPECT_FALSE(AreBuiltinResourcesRegistered());
    EXPECT_EQ(Object::IDToPointer(font), nullptr);
    EXPECT_TRUE(table.GetEntries().empty());
}

// Before graphics start-up fills the table only six names are looked up, and those log the error.
TEST_F(ResourceFileTest, BeforeRegistration)
{
    // The resource file is in place and holds the error shader, so the null results below come
    // from the table not being filled and not from a lack of data.
    WriteDefaultResources();
    LogCapture log;
    EXPECT_EQ(ResourceManager::GetBuiltinResource(ClassID::Shader, "Internal-ErrorShader.shader"), nullptr);
    // The same capture covers both requests. The error shader is refused without a message, and
    // the total of one line at the end belongs to the halo shader.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(ResourceManager::GetBuiltinResource(ClassID::Shader, "Internal-Halo.shader"), nullptr);
    EXPECT_TRUE(
        log.Contains("The resource Internal-Halo.shader could not be loaded from the resource file!"));
    EXPECT_EQ(log.Lines().size(), 1u);
}
} // namespace ResourceManagerTesting
