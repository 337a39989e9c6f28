// The data builder end to end: the game's descriptions built into a folder and read back through the
// persistent manager, rebuilds that leave unchanged files alone, references between files, and a
// table of bad descriptions that must each be refused without writing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Misc/TagManager.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/Loading/PreloadData.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TempFolder.h"
#include "Tools/DataBuild/AudioClipSources.h"
#include "Tools/DataBuild/BuiltinShaders.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"
#include "Tools/DataBuild/LightVolumeMeshSources.h"
#include "Tools/DataBuild/MaterialSources.h"
#include "Tools/DataBuild/MeshSources.h"
#include "Tools/DataBuild/Tests/DataBuildFixture.h"
#include "Tools/DataBuild/TextAssetSources.h"
#include "Tools/DataBuild/TextFieldAssigner.h"
#include "Tools/DataBuild/TextureSources.h"
#include "Tools/DataBuild/WaveLayoutSources.h"

namespace fs = std::filesystem;

namespace
{
// Reads in binary mode so that the bytes come back untranslated. A file that cannot be opened
// gives an empty string rather than an error, so a missing description shows up only in what the
// caller does with the text.
std::string ReadText(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Creates the folders above the file first, because an output stream does not create them. Opening
// the stream truncates an older file, which the rebuild test relies on when it changes a
// description. The stream is a temporary, so the file is closed by the end of the statement and a
// builder run on the next line reads it whole.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Writes the object through its own transfer function into memory, so that two objects of a class
// can be compared field for field without naming the fields. A difference shows only as different
// bytes.
std::vector<uint8_t> StoredForm(Object& object)
{
    dynamic_array<uint8_t> bytes(kMemSerialization);
    MemoryCacheWriter cache(bytes);
    SequentialBinaryWriter writer(0);
    writer.GetCursor().InitWrite(cache);
    object.TransferWrite(writer);
    // The write has to be completed before the bytes are copied. The copy goes into a plain
    // vector, which outlives the local array and which the test macros can compare.
    writer.CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Supplies the two sides of the comparison: Load fetches an object from a built file through the
// persistent manager, and Expected makes the same object from its description alone. The test
// framework creates a new fixture for each test, so the members below start empty every time.
class DataBuildTest : public ManagedDataBuildTest
{
protected:
    // Turns the file and local ID into an instance ID, then loads by that. An instance ID of 0
    // means there is nothing to load and gives null, so callers assert on the result before using
    // it. The file may be a full path or a bare name, the latter once the current directory has
    // been set to the output folder.
    Object* Load(const fs::path& file, int64_t localID)
    {
        const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndFileID(file.c_str(), localID);
        return id != 0 ? GetPersistentManager().LoadObject(id) : nullptr;
    }

    // What the description makes of a fresh object of the class, in its stored form.
    std::vector<uint8_t> Expected(const ObjectDescription& description)
    {
        const int32_t classID = StringToClassID(description.className.c_str());
        // The object is created with its defaults and instance ID 0 and does not come from the
        // built file. Its stored form therefore depends on the description only, not on what the
        // builder wrote.
        Object* object = ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
        EXPECT_NE(object, nullptr) << description.className;
        // A fatal assertion needs a function that returns void, so null is tested by hand after
        // the expectation has reported it. The empty result cannot pass for the stored form of a
        // real object.
        if (object == nullptr)
            return {};
        // A texture's image comes from its source fields, as the builder applies them.
        std::vector<FieldAssignment> fields = description.fields;
        // The branches below share one pattern: hand the whole description to the helper that
        // applies the source fields, then erase those fields from the local copy. What remains for
        // the assigner are the fields of the class itself.
        if (Texture2D* texture = dynamic_pptr_cast<Texture2D>(object))
        {
            DescriptionErrors sourceErrors;
            const fs::path assets = fs::path(BuildPaths::kSourceDir) / "Assets";
            EXPECT_TRUE(
                ApplyTextureSources(*texture, description, assets.string(), "expected", sourceErrors));
            fields.erase(std::remove_if(fields.begin(), fields.end(),
                                        [](const FieldAssignment& f)
                                        { return IsTextureSourceField(f.path); }),
                         fields.end());
        }
        else if (Mesh* mesh = dynamic_pptr_cast<Mesh>(object))
        {
            // A mesh's geometry comes from its number lists (the light-volume meshes').
            DescriptionErrors sourceErrors;
            // Geometry goes in before the baseline is taken further down, so the assigner starts
            // from a mesh that already holds it.
            EXPECT_TRUE(ApplyMeshSources(*mesh, description, "expected", sourceErrors));
            fields.erase(std::remove_if(fields.begin(), fields.end(),
                                        [](const FieldAssignment& f) { return IsMeshSourceField(f.path); }),
                         fields.end());
        }
        else if (AudioClip* clip = dynamic_pptr_cast<AudioClip>(object))
        {
            // Clips of one file append their sounds to one resource file in local-ID order.
            DescriptionErrors sourceErrors;
            // This call both reads and extends m_Resources, so the result depends on which clips
            // came before. Calling Expected twice for one clip, or out of order, would change what
            // the later clips are expected to hold.
            EXPECT_TRUE(ApplyAudioClipSources(*clip, description, m_DataFileName, &m_Resources, "expected",
                                              sourceErrors));
            fields.erase(std::remove_if(fields.begin(), fields.end(),
                                        [](const FieldAssignment& f)
                                        { return IsAudioClipSourceField(f.path); }),
                         fields.end());
        }
        else if (object->GetCachedClassID() == ClassID::TextAsset)
        {
            // The class ID is compared exactly, unlike the casts above. An object whose class
            // merely derives from TextAsset would skip this branch and leave all its fields to the
            // assigner.
            DescriptionErrors sourceErrors;
            const fs::path assets = fs::path(BuildPaths::kSourceDir) / "Assets";
            EXPECT_TRUE(ApplyTextAssetSources(*static_cast<TextAsset*>(object), description, assets.string(),
                                              "expected", sourceErrors));
            // Both helpers run on every text asset, whichever source fields its description uses,
            // and both must succeed. A helper therefore has to accept a description that has none
            // of its own fields.
            EXPECT_TRUE(ApplyWaveLayoutSources(*static_cast<TextAsset*>(object), description, assets.string(),
                                               "expected", sourceErrors));
            fields.erase(std::remove_if(fields.begin(), fields.end(),
                                        [](const FieldAssignment& f) {
                                            return IsTextAssetSourceField(f.path) ||
                                                   IsWaveLayoutSourceField(f.path);
                                        }),
                         fields.end());
        }
        // The baseline is taken after the sources have been applied and before any field is
        // assigned. The assigner gets it together with the remaining fields, so what the
        // description leaves out keeps the value it has here. Taking it earlier would leave the
        // image, geometry or sound out of it.
        const std::vector<uint8_t> before = StoredForm(*object);
        dynamic_array<uint8_t> baseline(kMemSerialization);
        baseline.assign(before.begin(), before.end());
        TextFieldAssigner assigner(baseline, fields, nullptr, kMemBaseObject);
        FindDataBuildClass(classID)->assignFields(*object, assigner);
        DescriptionErrors errors;
        // Finish comes after assignFields has gone through the object, and must report success: a
        // description that built without errors has to be accepted here too.
        EXPECT_TRUE(assigner.Finish("expected", description.className, errors));
        // The result is taken before the object is deleted. Deleting it here keeps the temporary
        // objects from piling up across the hundreds of calls a build's descriptions may need.
        const std::vector<uint8_t> after = StoredForm(*object);
        DeleteObject(object);
        return after;
    }

    // State carried from one Expected call to the next: the output name of the data file being
    // checked and the resource files its clips have filled so far. Set the name and clear the
    // resources when moving to another file, and then go through its objects in local-ID order.
    std::string m_DataFileName;
    ResourceFiles m_Resources;

    static bool HasReference(const ObjectDescription& description)
    {
        for (const FieldAssignment& field : description.fields)
        {
            if (!field.value.empty() && field.value[0] == '&')
                return true;
        }
        return false;
    }
};
} // namespace

// Builds the real game data, then works out the expected contents separately: it parses the same
// descriptions, adds the objects the builder adds, and compares the stored form of each loaded
// object with one made from its description. A change to what the builder adds by itself has to be
// repeated in this test.
TEST_F(DataBuildTest, GameDataReadsBackAsDescribed)
{
    const fs::path assets = fs::path(BuildPaths::kSourceDir) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Data";
    const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());
    // Four files come from descriptions; the other two are the clips' resource file and the text
    // catalogue. The list is in byte order, which puts the capital G before every lower-case name.
    EXPECT_EQ(result.files, (std::vector<std::string>{"GameServiceCatalogue.txt", "gamedata.assets",
                                                      "gamedata.assets.resource", "mainData",
                                                      "sharedassets0.assets", "vexel default resources"}));
    // The output folder is new, so the first run has to write every file it lists.
    EXPECT_EQ(result.written, result.files);

    // Counted across all four files and compared after the loop, so a manager may move from one
    // file to another without changing the total.
    size_t globalManagers = 0;
    for (const char* name : {"mainData.txt", "sharedassets0.txt", "defaultresources.txt", "gamedata.txt"})
    {
        DataFileDescription description;
        DescriptionErrors errors;
        ASSERT_TRUE(ParseDataFileDescription(name, ReadText(assets / "Data" / name), description, errors));
        const fs::path file = out / description.outputName;
        m_DataFileName = description.outputName;
        m_Resources.clear();
        // The builder adds the built-in shaders and the shader map to these two files.
        std::vector<BuiltinShaderSource> shaders;
        ASSERT_TRUE(LoadBuiltinShaders(assets.string(), shaders, errors));
        if (description.outputName == "vexel default resources")
        {
            // The additions happen before the object count is compared below. Without them the
            // description would be shorter than the file and the test would stop there.
            AddBuiltinShaderObjects(shaders, description);
            ASSERT_TRUE(AddLightVolumeMeshObjects(description, errors));
        }
        // The file name passed here is that of the data file which receives the shader objects
        // above, so the map and the graphics settings are built against the file where the shaders
        // are.
        if (description.outputName == "mainData")
            AddScriptMapperObject(shaders, "vexel default resources", description);
        if (description.outputName == "mainData")
            AddGraphicsSettingsObjects(shaders, "vexel default resources", description);

        // The file holds exactly the described objects, in local-ID order.
        dynamic_array<int64_t> pathIDs(kMemTempAlloc);
        dynamic_array<int32_t> classIDs(kMemTempAlloc);
        // Fills two parallel arrays: entry i of both belongs to the same object.
        ASSERT_TRUE(GetPersistentManager().GetPersistentObjectsOfFile(file.c_str(), pathIDs, &classIDs));
        // A mismatch must end the test here, because the loop below indexes both arrays by the
        // number of described objects.
        ASSERT_EQ(pathIDs.size(), description.objects.size());

        // The file lists its objects by local ID, whatever order the description gives them in.
        std::vector<ObjectDescription> objects = description.objects;
        // The sort is done on a copy, and the description keeps its own order. After it, index i
        // means the same object in the description and in the file, and clips reach Expected in
        // the order their sounds were stored.
        std::sort(objects.begin(), objects.end(),
                  [](const ObjectDescription& a, const ObjectDescription& b)
                  { return a.localID < b.localID; });
        for (size_t i = 0; i < objects.size(); ++i)
        {
            const ObjectDescription& object = objects[i];
            SCOPED_TRACE(object.className);
            EXPECT_EQ(pathIDs[i], object.localID);
            EXPECT_STREQ(ClassIDToString(classIDs[i]), object.className.c_str());
            LogCapture quiet;
            Object* loaded = Load(file, object.localID);
            ASSERT_NE(loaded, nullptr);
            EXPECT_STREQ(loaded->GetClassName(), object.className.c_str());
            // Objects with references are checked by value below: their expected form needs the file.
            // A dynamic font's glyph texture is cleared and sized by its font when the font loads.
            const bool fontTexture = object.className == "Texture2D" && object.localID == 10103;
            // Expected also moves m_Resources forward, so an audio clip left out here would be
            // missing from the state that the later clips of the file are compared against.
            if (!HasReference(object) && !fontTexture)
            {
                // Both sides are written by the same function, so fields the description does not
                // mention are compared as well: they must still have their defaults after the trip
                // through the file.
                EXPECT_EQ(StoredForm(*loaded), Expected(object));
            }
            // Tested by derivation rather than by name, and outside the condition above, so
            // managers that hold references are counted too.
            if (loaded->IsDerivedFromClassID(ClassID::GlobalGameManager))
                ++globalManagers;
        }
    }
    // The described managers (the two network managers among them), with the shader map and the
    // graphics settings the builder adds.
    EXPECT_EQ(globalManagers, 16u);

    // A few values by name, as the game relies on them.
    const fs::path mainData = out / "mainData";
    // The numbers passed to Load from here on are the local IDs written in the game's description
    // of mainData. Renumbering an object there means changing it here.
    PlayerSettings* player = dynamic_pptr_cast<PlayerSettings>(Load(mainData, 1));
    ASSERT_NE(player, nullptr);
    EXPECT_STREQ(player->companyName.c_str(), "Vexel");
    EXPECT_STREQ(player->productName.c_str(), "Vexel Shooter");
    EXPECT_EQ(player->defaultScreenWidth, 1280);
    EXPECT_EQ(player->defaultScreenHeight, 720);
    InputManager* input = dynamic_pptr_cast<InputManager>(Load(mainData, 2));
    ASSERT_NE(input, nullptr);
    // A freshly constructed manager supplies the number of axes to expect, so the test needs no
    // literal count. The check that the loaded list is not empty matters, because two empty lists
    // would also have equal sizes.
    InputManager defaults(kMemBaseObject);
    EXPECT_FALSE(input->GetAxes().empty());
    EXPECT_EQ(input->GetAxes().size(), defaults.GetAxes().size());
    BuildSettings* build = dynamic_pptr_cast<BuildSettings>(Load(mainData, 3));
    ASSERT_NE(build, nullptr);
    // Fatal, because the next line asks for the name of scene 0. The game's only scene lives in
    // mainData itself, so that is the level file name.
    ASSERT_EQ(build->scenes.size(), 1u);
    EXPECT_STREQ(build->GetLevelFileName(0), "mainData");
    // The graphics APIs the player tries: OpenGL ES 3, then OpenGL ES 2.
    ASSERT_EQ(build->m_GraphicsAPIs.size(), 3u);
    EXPECT_EQ(build->m_GraphicsAPIs[0], 16);
    EXPECT_EQ(build->m_GraphicsAPIs[1], 11);
    EXPECT_EQ(build->m_GraphicsAPIs[2], 8);
    TimeManager* time = dynamic_pptr_cast<TimeManager>(Load(mainData, 4));
    ASSERT_NE(time, nullptr);
    // One sixtieth has no exact binary form, so the value read from text may differ from the
    // computed one in the last bits. The float comparison allows for that where plain equality
    // might not.
    EXPECT_FLOAT_EQ(time->GetFixedDeltaTime(), 1.0f / 60.0f);
    TagManager* tags = dynamic_pptr_cast<TagManager>(Load(mainData, 5));
    ASSERT_NE(tags, nullptr);
    // Looks the tag up by name and leaves its number open.
    EXPECT_EQ(tags->GetTagNumbers().count("Enemy"), 1u);
    CodeManager* code = dynamic_pptr_cast<CodeManager>(Load(mainData, 7));
    ASSERT_NE(code, nullptr);
    // The size is checked fatally before the two names are read by index. The order counts as
    // well: the engine's assembly comes before the game's.
    ASSERT_EQ(code->GetAssemblyNames().size(), 2u);
    EXPECT_STREQ(code->GetAssemblyNames()[0].c_str(), "VexelEngine.dll");
    EXPECT_STREQ(code->GetAssemblyNames()[1].c_str(), "Game.dll");
    EXPECT_NE(dynamic_pptr_cast<RuntimeInitializeOnLoadManager>(Load(mainData, 8)), nullptr);
    PreloadData* preload = dynamic_pptr_cast<PreloadData>(Load(out / "sharedassets0.assets", 1));
    ASSERT_NE(preload, nullptr);
    EXPECT_TRUE(preload->m_Assets.empty());

    // A second run finds nothing changed and leaves the files alone.
    const fs::file_time_type stamp = fs::last_write_time(mainData);
    const DataBuildResult again = BuildDataFolder(assets.string(), out.string());
    EXPECT_TRUE(again.succeeded);
    EXPECT_TRUE(again.written.empty());
    EXPECT_EQ(fs::last_write_time(mainData), stamp);
}

// The first scene's hierarchy reads back linked both ways, and the built-in resource table finds
// its scripts in the built resource file.
TEST_F(DataBuildTest, FirstSceneAndBuiltinResourcesReadBack)
{
    const fs::path assets = fs::path(BuildPaths::kSourceDir) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Data";
    const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());
    LogCapture quiet;

    const fs::path mainData = out / "mainData";
    ResourceManager* resources = dynamic_pptr_cast<ResourceManager>(Load(mainData, 9));
    ASSERT_NE(resources, nullptr);
    // The assets loaded by name, both in the game's data file: the wave layouts and the built-in
    // promotion list (the container keeps its keys sorted).
    ASSERT_EQ(resources->GetContainer().size(), 2u);
    EXPECT_EQ(resources->GetContainer()[0].first, "promolist");
    // A non-zero instance ID shows that the reference was resolved to an object. The asset itself
    // is not loaded by this check.
    EXPECT_NE(resources->GetContainer()[0].second.GetInstanceID(), 0);
    EXPECT_EQ(resources->GetContainer()[1].first, "wavelayouts");
    EXPECT_NE(resources->GetContainer()[1].second.GetInstanceID(), 0);
    EXPECT_TRUE(resources->GetDependentAssets().empty());

    // The game's scene: each object by its local ID, name and components in order.
    struct SceneObject
    {
        int64_t localID;
        const char* name;
        std::vector<int32_t> components;
    };
    // The step from one local ID to the next is one for the object plus one for each of its
    // components: 50 + 1 + 3 = 54 for the host, then 54 + 1 + 2 = 57. Adding a component to the
    // scene therefore tends to move the IDs after it.
    const SceneObject objects[] = {
        {50, "Game Host", {ClassID::Transform, ClassID::BoxCollider, ClassID::CodeBehaviour}},
        {54, "Audio", {ClassID::Transform, ClassID::CodeBehaviour}},
        {57, "Pointer Camera", {ClassID::Transform, ClassID::Camera}},
        {60, "Main Camera", {ClassID::Transform, ClassID::Camera}},
        {63, "Sprite Layer", {ClassID::Transform, ClassID::CodeBehaviour}},
        {66, "HUD Layer", {ClassID::Transform, ClassID::CodeBehaviour}},
    };
    for (const SceneObject& expected : objects)
    {
        SCOPED_TRACE(expected.name);
        GameObject* object = dynamic_pptr_cast<GameObject>(Load(mainData, expected.localID));
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->GetName(), expected.name);
        // Fatal, so that the loop below does not ask for a component index the object does not
        // have.
        ASSERT_EQ(object->GetComponentCount(), (int32_t)expected.components.size());
        for (size_t i = 0; i < expected.components.size(); ++i)
            EXPECT_EQ(object->GetComponentClassIDAtIndex((int32_t)i), expected.components[i]) << i;
        Transform* transform = dynamic_pptr_cast<Transform>(object->GetComponentAtIndex(0));
        ASSERT_NE(transform, nullptr);
        // This is the link back from component to owner; the call on the object above was the link
        // forward. Every object in the table is a root without children, which the next two checks
        // confirm.
        EXPECT_EQ(transform->GetGameObject(), object);
        EXPECT_EQ(transform->GetParent(), nullptr);
        EXPECT_EQ(transform->GetChildrenCount(), 0);
    }
    // The host and its collider sit on the playfield's centre.
    GameObject* host = dynamic_pptr_cast<GameObject>(Load(mainData, 50));
    ASSERT_NE(host, nullptr);
    Transform* hostTransform = dynamic_pptr_cast<Transform>(host->GetComponentAtIndex(0));
    ASSERT_NE(hostTransform, nullptr);
    // 640 and -360 are exact in a float, so plain equality is right here. They are half of the
    // 1280 x 720 default screen size, with y counted negative.
    EXPECT_EQ(hostTransform->GetLocalPosition().x, 640.0f);
    EXPECT_EQ(hostTransform->GetLocalPosition().y, -360.0f);

    // The player maps the resource path onto the data folder's file.
    const fs::path defaults = out / "vexel default resources";
    // The remap is set before the table is registered and before anything is looked up, so that a
    // lookup by name ends at the file this test has just built.
    GetPersistentManager().SetPathRemap("library/vexel default resources", defaults.c_str());
    RegisterBuiltinResources();
    for (const char* name : {"DeveloperConsole", "UserAuthorizationDialog", "GUISkin"})
    {
        SCOPED_TRACE(name);
        CodeScript* script = ResourceManager::GetBuiltinResource<CodeScript>(name);
        ASSERT_NE(script, nullptr);
        EXPECT_STREQ(script->GetName(), name);
    }
    // The fixture's tear-down does not touch the built-in resource table. The test therefore
    // unloads it and clears its registered mark itself, so that later tests in the same process do
    // not find it in use.
    UnloadBuiltinResources();
    GetBuiltinResourceTable().SetRegistered(false);
}

TEST_F(DataBuildTest, ReferencesWithinAndAcrossFiles)
{
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    // Object 1 covers the three kinds of reference: to itself, to an object described further
    // down, and to an object in another file. The text after # on the forward reference is a
    // comment and must not become part of the value.
    WriteText(assets / "Data" / "a.txt", "file a.assets\n"
                                         "object PreloadData 1\n"
                                         "m_Assets[0] = &1\n"
                                         "m_Assets[1] = &2  # forward\n"
                                         "m_Assets[2] = &3@b.assets\n"
                                         "m_Dependencies[0] = \"bundle\"\n"
                                         "object PreloadData 2\n");
    WriteText(assets / "Data" / "b.txt", "file b.assets\nobject PreloadData 3\nm_Name = \"three\"\n");
    const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());

    // The external is named as written; the player resolves it against the data folder.
    struct CurrentDirectoryScope
    {
        // Setting the current directory returns the previous one, which is kept here and restored
        // by the destructor, also when an assertion leaves the test early. Locals are destroyed
        // before the fixture's tear-down runs, so the file system still exists at that point.
        core::string previous;
        ~CurrentDirectoryScope() { FileSystem::SetCurrentDirectory(previous.c_str()); }
    } scope{FileSystem::SetCurrentDirectory(out.c_str())};
    // Loaded by bare name, not by full path, to match the way the reference in this file names
    // b.assets.
    PreloadData* first = dynamic_pptr_cast<PreloadData>(Load("a.assets", 1));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->m_Assets.size(), 3u);
    EXPECT_EQ(first->m_Assets[0].GetInstanceID(), first->GetInstanceID());
    // Compares instance IDs only, so the forward reference is checked without loading object 2.
    EXPECT_EQ(first->m_Assets[1].GetInstanceID(),
              GetPersistentManager().GetInstanceIDFromPathAndFileID("a.assets", 2));
    // Following this reference loads an object from the second file. Its name proves that the
    // right file and the right object were reached.
    Object* third = first->m_Assets[2].Get();
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third->GetName(), "three");
    ASSERT_EQ(first->m_Dependencies.size(), 1u);
    EXPECT_STREQ(first->m_Dependencies[0].c_str(), "bundle");
}

TEST_F(DataBuildTest, ReferencesAmongAHundredThousandObjectsAreFoundByIndex)
{
    // Every object names the last object of its own file and the last of another file: a scan per
    // reference (or per object added to the file) would compare 100,000 x 100,000 local IDs.
    constexpr int32_t kObjects = 100000;
    // A different count from the big file's, so a local ID looked up in the wrong file would lead
    // to an object without the expected name.
    constexpr int32_t kOtherObjects = 2000;
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    std::string big = "file big.assets\n";
    big.reserve((size_t)kObjects * 64);
    // The first reference points at object 100000 from every object, so it is a forward reference
    // for all but the last one, which names itself. The target is thus the one a search from the
    // front would reach last.
    for (int32_t id = 1; id <= kObjects; ++id)
    {
        big += "object PreloadData " + std::to_string(id) + "\n";
        big += "m_Assets[0] = &" + std::to_string(kObjects) + "\n";
        big += "m_Assets[1] = &" + std::to_string(kOtherObjects) + "@other.assets\n";
    }
    WriteText(assets / "Data" / "big.txt", big);
    std::string other = "file other.assets\n";
    for (int32_t id = 1; id <= kOtherObjects; ++id)
        other += "object PreloadData " + std::to_string(id) + "\n";
    // A field line belongs to the object line before it, so the name appended after the loop goes
    // to object 2000 alone. Finding "last" below shows that the reference reached exactly that
    // object.
    WriteText(assets / "Data" / "other.txt", other + "m_Name = \"last\"\n");
    const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());

    struct CurrentDirectoryScope
    {
        core::string previous;
        ~CurrentDirectoryScope() { FileSystem::SetCurrentDirectory(previous.c_str()); }
    } scope{FileSystem::SetCurrentDirectory(out.c_str())};
    // One object is enough to check the values. The size of the test is there for the build, whose
    // running time would show a scan.
    PreloadData* first = dynamic_pptr_cast<PreloadData>(Load("big.assets", 1));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->m_Assets.size(), 2u);
    EXPECT_EQ(first->m_Assets[0].GetInstanceID(),
              GetPersistentManager().GetInstanceIDFromPathAndFileID("big.assets", kObjects));
    Object* last = first->m_Assets[1].Get();
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->GetName(), "last");
}

TEST_F(DataBuildTest, ChangedDescriptionRewritesOnlyItsFile)
{
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    WriteText(assets / "Data" / "a.txt", "file a\nobject TimeManager 1\nm_TimeScale = 2\n");
    WriteText(assets / "Data" / "b.txt", "file b\nobject PreloadData 1\n");
    ASSERT_TRUE(BuildDataFolder(assets.string(), out.string()).succeeded);
    // Same file, same object, one different number: the output has the same layout and only its
    // contents change. The builder must notice that, and must also see that b is unchanged.
    WriteText(assets / "Data" / "a.txt", "file a\nobject TimeManager 1\nm_TimeScale = 3\n");
    const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.written, (std::vector<std::string>{"a"}));
    // No temporary file is left beside the data (the "Managed" folder is not a data file).
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(out))
    {
        if (entry.is_regular_file())
            ++files;
    }
    // The two files are "a" and "b". A leftover temporary would make it three.
    EXPECT_EQ(files, 2u);
}

TEST_F(DataBuildTest, BadDescriptionsWriteNothing)
{
    // The text is the whole of main.txt. The error is a part of the expected message, so a case
    // may give the full message or just the words that identify it.
    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"file main\nobject NoSuchClass 1\n", "main.txt:2: unknown class 'NoSuchClass'"},
        {"file main\nobject GlobalGameManager 1\n", "main.txt:2: unknown class 'GlobalGameManager'"},
        {"file main\nobject TimeManager 1\nm_Nope = 1\n",
         "main.txt:3: unknown field 'm_Nope' of TimeManager"},
        {"file main\nobject TimeManager 1\n\n# note\nm_TimeScale = fast\n",
         "main.txt:5: 'fast' is not a value of type float for field 'm_TimeScale'"},
        {"file main\nobject TimeManager 1\nobject TagManager 1\n",
         "main.txt:3: local ID 1 is already used on line 2"},
        {"file main\nobject TimeManager 1\nm_TimeScale = 1\nm_TimeScale = 2\n",
         "main.txt:4: field 'm_TimeScale' is already assigned on line 3"},
        {"object TimeManager 1\n", "main.txt:1: no \"file <name>\" line"},
        {"file ../escape\nobject TimeManager 1\n",
         "main.txt:1: expected \"file <name>\" with a plain file name"},
        {"file main\nfile other\n", "main.txt:2: a second \"file\" line"},
        {"file main\nobject TimeManager 1\nobject TimeManager 2\n", "main.txt:3: a second TimeManager"},
        {"file main\nm_TimeScale = 1\n", "main.txt:2: a field assignment before the first \"object\" line"},
        {"file main\nobject TimeManager\n", "main.txt:2: expected \"object <class name> <local ID>\""},
        {"file main\nobject TimeManager 0\n", "main.txt:2: expected \"object <class name> <local ID>\""},
        {"file main\nobject TimeManager 1\nhello\n", "main.txt:3: expected"},
        {"file main\nobject TimeManager 1\nm_TimeScale =\n", "main.txt:3: expected \"<field> = <value>\""},
        {"file main\nobject PlayerSettings 1\ndefaultCursor = &9\n",
         "main.txt:3: field 'defaultCursor': no object "
         "has local ID 9 in this file"},
        {"file main\nobject PlayerSettings 1\ndefaultCursor = &1\n",
         "main.txt:3: field 'defaultCursor': object &1 is a PlayerSettings, not a Texture2D"},
        {"file main\nobject PlayerSettings 1\ndefaultCursor = 1\n", "is not a reference"},
        {"file main\nobject PreloadData 1\nm_Assets[0] = &1@../x\n", "does not name a data file"},
        // References into another data file are checked like local ones ("other" is the good file).
        {"file main\nobject PlayerSettings 1\ndefaultCursor = &11@nosuchfile.assets\n",
         "main.txt:3: field 'defaultCursor': no data file 'nosuchfile.assets' is described"},
        {"file main\nobject PlayerSettings 1\ndefaultCursor = &99@other\n",
         "main.txt:3: field 'defaultCursor': no object has local ID 99 in 'other'"},
        {"file main\nobject PlayerSettings 1\ndefaultCursor = &1@other\n",
         "main.txt:3: field 'defaultCursor': object &1@other is a PreloadData, not a Texture2D"},
        {"file other\nobject PreloadData 1\n", "data file 'other' is also described by"},
        {"file \"two words\nobject PreloadData 1\n",
         "main.txt:1: expected \"file <name>\" with a plain file name"},
        {"file \"a/b\"\nobject PreloadData 1\n",
         "main.txt:1: expected \"file <name>\" with a plain file name"},
        {"file two words\nobject PreloadData 1\n",
         "main.txt:1: expected \"file <name>\" with a plain file name"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A new folder for each case. The last check is that the output folder does not exist, and
        // that would say nothing if an earlier case could have created it.
        TempFolder temp;
        const fs::path assets = fs::path(temp.Path()) / "Assets";
        const fs::path out = fs::path(temp.Path()) / "Out";
        // A good description beside the bad one: it must not be written either.
        WriteText(assets / "Data" / "good.txt", "file other\nobject PreloadData 1\n");
        // The expected messages begin with this file's name, not with the output name given inside
        // it. One case names its output "other" on purpose, to collide with the good description.
        WriteText(assets / "Data" / "main.txt", c.text);
        const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
        EXPECT_FALSE(result.succeeded);
        ASSERT_FALSE(result.errors.empty());
        bool found = false;
        // One bad line may lead to several errors, so the message may be any of them and its
        // position does not matter.
        for (const std::string& error : result.errors)
            found = found || error.find(c.error) != std::string::npos;
        EXPECT_TRUE(found) << result.errors.front();
        // Not even the folder is created, so all the descriptions must be checked before the first
        // write.
        EXPECT_FALSE(fs::exists(out));
    }
}

// Shows the two stages of a write: every file first goes to a temporary name, and only then do the
// temporaries replace the real files one by one. A failure in the first stage leaves the folder as
// it was; a failure in the second leaves the files already replaced, and these must be the ones
// reported.
TEST_F(DataBuildTest, AFailedWriteReportsExactlyWhatWasWritten)
{
    struct Case
    {
        const char* name;
        // A non-empty folder where the builder wants to put a file.
        const char* blocked;
        std::vector<std::string> written;
        const char* error;
    };
    // With b.tmp blocked, a is not in place either, although it comes first, because no file is
    // replaced until all the temporaries are written. With b blocked, a has already been replaced
    // when b fails; c is not replaced, and its temporary has to go.
    const Case cases[] = {
        {"the temporary of the second file", "b.tmp", {}, "b: cannot be written"},
        {"the second file itself", "b", {"a"}, "b: cannot be replaced"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        TempFolder temp;
        const fs::path assets = fs::path(temp.Path()) / "Assets";
        const fs::path out = fs::path(temp.Path()) / "Out";
        WriteText(assets / "Data" / "a.txt", "file a\nobject TimeManager 1\n");
        WriteText(assets / "Data" / "b.txt", "file b\nobject PreloadData 1\n");
        WriteText(assets / "Data" / "c.txt", "file c\nobject PreloadData 1\n");
        // The inner folder makes the blocking one non-empty. A plain remove can delete an empty
        // folder but not this one, so the builder cannot clear the obstacle while cleaning up.
        fs::create_directories(out / test.blocked / "inside");
        const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.written, test.written);
        // Exactly one error: the builder stops at the first failure and does not go on to report
        // c.
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_NE(result.errors[0].find(test.error), std::string::npos) << result.errors[0];
        // What was written is whole; nothing else is in the folder, no temporary is left.
        std::vector<std::string> files;
        // The iteration order is unspecified, but at most one file is expected, so the list needs
        // no sorting. The blocking folder is skipped because it is not a regular file.
        for (const fs::directory_entry& entry : fs::directory_iterator(out))
        {
            if (entry.is_regular_file())
                files.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(files, test.written);
    }
}

TEST_F(DataBuildTest, MissingDescriptionsFolderIsAnError)
{
    // Neither folder exists at this point. The missing input must be reported before the output
    // folder is created.
    const DataBuildResult result = BuildDataFolder(m_Temp.Join("nothing"), m_Temp.Join("Out"));
    EXPECT_FALSE(result.succeeded);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_NE(result.errors[0].find("cannot list the descriptions"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_Temp.Join("Out")));
}

TEST_F(DataBuildTest, TexturesFromAPngAndFromAGeneratorReadBack)
{
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    // A PNG of our own: 5 x 3 RGBA with distinct pixels, bottom row first in memory.
    ImageBuffer picture(5, 3, kTexFormatRGBA32);
    // The sixty bytes are all different: the step of 11 is odd and there are fewer than 256 of
    // them, so wrapping round cannot repeat a value. They run 3, 14, 25 and so on, reaching 0 at i
    // = 23. A swapped channel, a flipped row or a shifted pixel would therefore show in the
    // comparison.
    for (int32_t i = 0; i < 5 * 3 * 4; ++i)
        picture.GetPixels()[i] = (uint8_t)(i * 11 + 3);
    dynamic_array<uint8_t> png(kMemTempAlloc);
    ASSERT_TRUE(EncodeImageToPNG(picture, png));
    fs::create_directories(assets / "Art");
    // Binary mode matters here, because a translated line ending would damage the PNG. The
    // temporary stream is closed at the end of the statement, before the build reads the file.
    std::ofstream(assets / "Art" / "ship.png", std::ios::binary)
        .write((const char*)png.data(), (std::streamsize)png.size());
    WriteText(assets / "Data" / "t.txt", "file t.assets\n"
                                         "object Texture2D 1\n"
                                         "m_Name = \"ship\"\n"
                                         "image = \"Art/ship.png\"\n"
                                         "m_TextureSettings.m_FilterMode = 0\n"
                                         "object Texture2D 2\n"
                                         "generate = \"checker 16 8\"\n"
                                         "mipMaps = true\n"
                                         "object Texture2D 3\n"
                                         "generate = \"frame 6 4 102030ff F0E0D080 1\"\n");
    const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());

    LogCapture quiet;
    Texture2D* ship = dynamic_pptr_cast<Texture2D>(Load(out / "t.assets", 1));
    ASSERT_NE(ship, nullptr);
    EXPECT_STREQ(ship->GetName(), "ship");
    EXPECT_EQ(ship->GetDataWidth(), 5);
    EXPECT_EQ(ship->GetDataHeight(), 3);
    // The picture was RGBA but the texture is stored as ARGB. The comparison below still works on
    // colours, since the pixels are read back as RGBA values.
    EXPECT_EQ(ship->GetTextureFormat(), kTexFormatARGB32);
    EXPECT_EQ(ship->GetSettings().m_FilterMode, 0);
    std::vector<PackedColorRGBA> colors(15);
    ASSERT_TRUE(ship->GetPixels32(0, 0, 5, 3, 0, colors.data()));
    for (int32_t i = 0; i < 15; ++i)
    {
        // Four bytes for each pixel, in the same row order as the texture, so pixel i of one is
        // pixel i of the other and no flip is needed.
        const uint8_t* p = picture.GetPixels() + i * 4;
        EXPECT_EQ(colors[i], PackedColorRGBA(p[0], p[1], p[2], p[3])) << i;
    }

    Texture2D* checker = dynamic_pptr_cast<Texture2D>(Load(out / "t.assets", 2));
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->GetDataWidth(), 16);
    // The levels are 16, 8, 4, 2 and 1 pixels wide, which makes five.
    EXPECT_EQ(checker->CountMipmaps(), 5);
    PackedColorRGBA corner[2];
    // Reads the two pixels at x = 3 and x = 4 of the first row. They lie on either side of a
    // boundary between squares, so both colours and the place of the change are checked at once.
    ASSERT_TRUE(checker->GetPixels32(3, 0, 2, 1, 0, corner));
    EXPECT_EQ(corner[0], PackedColorRGBA(64, 64, 64, 255));
    EXPECT_EQ(corner[1], PackedColorRGBA(255, 255, 255, 255));

    Texture2D* frame = dynamic_pptr_cast<Texture2D>(Load(out / "t.assets", 3));
    ASSERT_NE(frame, nullptr);
    std::vector<PackedColorRGBA> row(6);
    // In the description the fill colour comes first and the edge colour second, then the
    // thickness. Their hex digits are written in lower case and in capitals, and both must be
    // read.
    const PackedColorRGBA edge(0xF0, 0xE0, 0xD0, 0x80), fill(0x10, 0x20, 0x30, 0xFF);
    ASSERT_TRUE(frame->GetPixels32(0, 0, 6, 1, 0, row.data()));
    for (const PackedColorRGBA& pixel : row)
        EXPECT_EQ(pixel, edge);
    // The second row is inside a frame one pixel thick: columns 0 and 5 are edge and columns 1 to
    // 4 are fill. Checking 1 and 4 pins down the thickness on both sides.
    ASSERT_TRUE(frame->GetPixels32(0, 1, 6, 1, 0, row.data()));
    EXPECT_EQ(row[0], edge);
    EXPECT_EQ(row[1], fill);
    EXPECT_EQ(row[4], fill);
    EXPECT_EQ(row[5], edge);
}

// A cube map's six faces each hold the generated picture and load back as one cube map.
TEST_F(DataBuildTest, CubemapsGetTheGeneratedPictureOnEveryFace)
{
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    WriteText(assets / "Data" / "t.txt", "file t.assets\n"
                                         "object Cubemap 1\n"
                                         "m_Name = \"Cube\"\n"
                                         "generate = \"frame 8 8 102030ff f0e0d080 2\"\n");
    const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());
    Cubemap* cube = dynamic_pptr_cast<Cubemap>(Load(out / "t.assets", 1));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetDimension(), 4);
    EXPECT_EQ(cube->GetDataWidth(), 8);
    ASSERT_NE(cube->GetSharedData(), nullptr);
    // Fatal, because the loop reads six images by index.
    ASSERT_EQ(cube->GetSharedData()->GetImageCount(), 6);
    for (int32_t face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        ImageView view;
        ASSERT_TRUE(cube->GetSharedData()->GetImage(view, face, 0));
        const uint8_t* edge = view.GetRowPtr(0);
        // Row 3 and column 3, at four bytes for each pixel. With a frame of 2 on an 8 x 8 face the
        // fill covers rows and columns 2 to 5, so this pixel is inside it, while the first pixel
        // of row 0 is in the frame.
        const uint8_t* fill = view.GetRowPtr(3) + 3 * 4;
        EXPECT_EQ(std::vector<uint8_t>(edge, edge + 4), (std::vector<uint8_t>{0xF0, 0xE0, 0xD0, 0x80}));
        EXPECT_EQ(std::vector<uint8_t>(fill, fill + 4), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xFF}));
    }
}

TEST_F(DataBuildTest, TextureSourcesThatCannotBeUsedAreErrors)
{
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    fs::create_directories(assets / "Art");
    // The file starts with the proper PNG signature and continues with plain text, so it looks
    // like a PNG at the start but cannot be decoded. The hex escape ends before the P, which is
    // not a hex digit.
    std::ofstream(assets / "Art" / "broken.png", std::ios::binary) << "\x89PNG\r\n\x1a\nnot really";
    const struct
    {
        const char* statement;
        const char* message;
        const char* className = "Texture2D";
    } cases[] = {
        {"image = \"Art/broken.png\"",
         "t.txt:3: 'Art/broken.png' is not a PNG or JPEG image that can be decoded"},
        {"image = \"../outside.png\"", "t.txt:3: image is a quoted path inside the Assets folder"},
        {"image = \"/etc/passwd\"", "t.txt:3: image is a quoted path inside the Assets folder"},
        {"generate = \"checker 0 4\"", "t.txt:3: generate is"},
        {"generate = \"plasma 4 4\"", "t.txt:3: generate is"},
        {"generate = \"frame 8 8 ff0000ff 00ff00ff 5\"", "t.txt:3: generate \"frame"},
        {"generate = \"frame 8 8 ff0000 00ff00ff 1\"", "t.txt:3: generate \"frame"},
        {"generate = \"frame 8 8 ff0000zz 00ff00ff 1\"", "t.txt:3: generate \"frame"},
        {"generate = \"frame 0 8 ff0000ff 00ff00ff 0\"", "t.txt:3: generate \"frame"},
        {"mipMaps = maybe", "t.txt:3: mipMaps is true or false"},
        {"generate = \"checker 8 4\"", "t.txt:3: a cube map's faces are square with a power-of-two side",
         "Cubemap"},
        {"generate = \"frame 6 6 ff0000ff 00ff00ff 1\"",
         "t.txt:3: a cube map's faces are square with a power-of-two side", "Cubemap"},
        {"image = \"Art/broken.png\"", "t.txt:3: a cube map takes its faces from generate", "Cubemap"},
        {"m_Name = \"NoFaces\"", "t.txt:2: a cube map takes its faces from generate", "Cubemap"},
        {"generate = \"spritesheet\"", "t.txt:3: the sprite sheet is not a cube map's faces", "Cubemap"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.statement);
        // The same file is overwritten for every case. One folder is enough, because no case may
        // produce t.assets.
        WriteText(assets / "Data" / "t.txt",
                  std::string("file t.assets\nobject ") + c.className + " 1\n" + c.statement + "\n");
        LogCapture quiet;
        const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
        EXPECT_FALSE(result.succeeded);
        ASSERT_FALSE(result.errors.empty());
        // Only the first error is examined, so the expected one must come before any that follow
        // from it.
        EXPECT_NE(result.errors.front().find(c.message), std::string::npos) << result.errors.front();
        EXPECT_FALSE(fs::exists(out / "t.assets"));
    }
}

TEST_F(DataBuildTest, NonReadableTexturesReloadFromTheirFile)
{
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    WriteText(assets / "Data" / "t.txt", "file t.assets\n"
                                         "object Texture2D 1\n"
                                         "generate = \"gradient 8 8\"\n"
                                         "m_IsReadable = false\n"
                                         "m_TextureSettings.m_WrapMode = 1\n");
    const DataBuildResult result = BuildDataFolder(assets.string(), out.string());
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());

    RecordingGfxDevice device;
    // The device has to be set before the texture is loaded, since the first upload counted below
    // happens during loading.
    SetGfxDevice(&device);
    struct DeviceScope
    {
        // Declared after the device and so destroyed before it: the global pointer is cleared
        // while the device still exists. It is also cleared before the fixture deletes the
        // texture.
        ~DeviceScope() { SetGfxDevice(nullptr); }
    } scope;
    auto uploads = [&]
    {
        size_t count = 0;
        // Searching backwards from position 0 can match only at the start, so this counts the
        // calls that begin with the name. The count covers everything since the device was
        // created, which is why it goes from 1 to 2 below.
        for (const std::string& call : device.Calls())
            count += call.rfind("UploadTexture2D", 0) == 0 ? 1 : 0;
        return count;
    };
    Texture2D* texture = dynamic_pptr_cast<Texture2D>(Load(out / "t.assets", 1));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(uploads(), 1u);
    EXPECT_TRUE(texture->IsUploaded());
    // A texture that is not readable keeps no copy of its pixels in memory once they are uploaded.
    EXPECT_EQ(texture->GetSharedData(), nullptr);

    texture->UnloadFromGfxDevice(false);
    EXPECT_FALSE(texture->IsUploaded());
    // Changed between unloading and uploading again. With no pixels left in memory the second
    // upload has to fetch them from the file, where this setting has not been changed.
    texture->GetSettings().m_FilterMode = 2;
    texture->UploadToGfxDevice();
    EXPECT_EQ(uploads(), 2u);
    EXPECT_TRUE(texture->IsUploaded());
    // The value set in memory survives, so the reload brings back the pixels without overwriting
    // the settings. The wrap mode still has its described value, and once more no copy of the
    // pixels is kept.
    EXPECT_EQ(texture->GetSettings().m_FilterMode, 2);
    EXPECT_EQ(texture->GetSettings().m_WrapMode, 1);
    EXPECT_EQ(texture->GetSharedData(), nullptr);
}
