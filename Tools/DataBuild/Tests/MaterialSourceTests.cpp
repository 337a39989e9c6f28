// Materials through the data builder: shader by declared name, saved properties from the property
// statements, read back by the player's loader; bad statements stop the build with their line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/TempFolder.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"

namespace fs = std::filesystem;

namespace
{
// As the tool does at start: the property-name table and the other start-up services exist.
class StartupEnvironment : public testing::Environment
{
public:
    // Runs once before the first test of the program. Looking up a FastPropertyName, as the tests
    // below do, needs the name table to exist.
    void SetUp() override { StaticInitCleanupRegistry::RunInitialize(); }
    void TearDown() override { StaticInitCleanupRegistry::RunCleanup(); }
};
// The initialiser runs before main, so the environment is registered before the tests start. The
// test framework takes ownership of the object and deletes it; nothing here may do so.
testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new StartupEnvironment);

// Each test gets fresh services and an asset folder holding one real shader, so a material can
// name "Sprites/Default" and have it resolved.
class MaterialSourceBuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The classes are registered first, then come the file services, and last the persistent
        // manager that loads objects through them.
        InitializeDataBuildClasses();
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        m_Assets = fs::path(m_Temp.Path()) / "Assets";
        fs::create_directories(m_Assets / "Shaders");
        // Copied from the source tree, so the declared name in the real shader file is what the
        // build looks up.
        fs::copy_file(fs::path(BuildPaths::kSourceDir) / "Assets" / "Shaders" / "Sprites-Default.shader",
                      m_Assets / "Shaders" / "Sprites-Default.shader");
        // The default resources file is declared with no objects in it.
        WriteText(m_Assets / "Data" / "defaultresources.txt", "file \"vexel default resources\"\n");
    }
    // Objects are deleted while the persistent manager still exists, and the class registration
    // goes last because the steps before it may still need it.
    void TearDown() override
    {
        CleanupShaderRuntime();
        DeleteAllLiveObjects();
        CleanupPersistentManager();
        DestroyFileSystem();
        CleanupDataBuildClasses();
    }

    static void WriteText(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so a build that follows reads
        // the complete text.
        std::ofstream(path, std::ios::binary) << text;
    }

    Object* Load(const fs::path& file, int64_t localID)
    {
        // An id of 0 means the file or object could not be found, and the result is then null
        // rather than a load attempt.
        const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndFileID(file.string().c_str(), localID);
        return id != 0 ? GetPersistentManager().LoadObject(id) : nullptr;
    }

    TempFolder m_Temp;
    fs::path m_Assets;
};
} // namespace

TEST_F(MaterialSourceBuild, MaterialReadsBackWithShaderAndProperties)
{
    // "&2" refers to the local id of the texture declared in the same file. The .scale statement
    // adds to the _MainTex entry already set by the reference and leaves its offset alone.
    WriteText(m_Assets / "Data" / "m.txt", "file m.assets\n"
                                          "object Texture2D 2\n"
                                          "generate = \"checker 4 4\"\n"
                                          "object Material 1\n"
                                          "m_Name = \"Ships\"\n"
                                          "shader = \"Sprites/Default\"\n"
                                          "m_ShaderKeywords = \"FANCY\"\n"
                                          "property _Cutoff = 0.25\n"
                                          "property _Color = (1, 0.5, 0.25, 1)\n"
                                          "property _MainTex = &2\n"
                                          "property _MainTex.scale = (2, 3)\n");
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    const DataBuildResult result = BuildDataFolder(m_Assets.string(), out.string());
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());

    Vexel::Material* material = dynamic_pptr_cast<Vexel::Material>(Load(out / "m.assets", 1));
    ASSERT_NE(nullptr, material);
    EXPECT_STREQ("Ships", material->GetName());
    EXPECT_EQ("FANCY", material->GetShaderKeywords());
    // The saved values are keyed by the index of the property name, not by its text.
    EXPECT_FLOAT_EQ(0.25f, material->m_Floats[FastPropertyName("_Cutoff").index]);
    EXPECT_FLOAT_EQ(0.5f, material->m_Colors[FastPropertyName("_Color").index].g);
    const SavedTexEnv& main = material->m_TexEnvs[FastPropertyName("_MainTex").index];
    // The y part of (2, 3). No offset was written, so the next check expects the default of 0.
    EXPECT_FLOAT_EQ(3.0f, main.scale.y);
    EXPECT_FLOAT_EQ(0.0f, main.offset.x);
    // A nonzero id shows that the "&2" reference survived the file; the texture's pixels are not
    // examined here.
    EXPECT_NE(0, main.texture.GetInstanceID());
    EXPECT_NE(0, material->GetShaderInstanceID());
}

TEST_F(MaterialSourceBuild, BadStatementsAreErrorsWithTheirLines)
{
    struct Case
    {
        const char* statement;
        const char* message;
    };
    // The cases cover an unknown shader, a colour with too few numbers, "nan" as a value, an
    // unknown suffix, and a scale with a word in it.
    const Case cases[] = {
        {"shader = \"No/Such\"", "m.txt:3: shader \"No/Such\" is not a shader of Assets/Shaders"},
        {"property _Color = (1, 2)", "m.txt:3: a colour is four numbers: (r, g, b, a)"},
        {"property _X = nan", "m.txt:3: 'nan' is not a number, a colour or a texture reference"},
        {"property _T.size = (1, 1)", "m.txt:3: 'property _T.size' is not 'property <name>' or 'property <name>.scale/.offset'"},
        {"property _T.scale = (1, x)", "m.txt:3: a texture scale is two numbers: (x, y)"},
    };
    for (const Case& c : cases)
    {
        WriteText(m_Assets / "Data" / "m.txt", std::string("file m.assets\nobject Material 1\n") + c.statement + "\n");
        const DataBuildResult result = BuildDataFolder(m_Assets.string(), (fs::path(m_Temp.Path()) / "Bad").string());
        EXPECT_FALSE(result.succeeded) << c.statement;
        // Must stop the test here: calling front() on an empty list is undefined.
        ASSERT_FALSE(result.errors.empty()) << c.statement;
        EXPECT_NE(std::string::npos, result.errors.front().find(c.message)) << result.errors.front();
    }
}
