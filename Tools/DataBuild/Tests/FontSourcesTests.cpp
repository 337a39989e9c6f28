// Fonts through the data builder: the built-in "Arial.ttf" of the game's own descriptions holds
// DejaVu Sans and renders from its stored bytes alone; font statements that cannot be used stop the
// build with their line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Text/OSFontLookup.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"
#include "Tools/DataBuild/FontSources.h"
#include "Tools/DataBuild/Tests/DataBuildFixture.h"

namespace fs = std::filesystem;
using TextRenderingPrivate::Font;

namespace
{
// Fixture that sets up the serialization managers by hand, so a test can build a data folder and
// then load objects back out of the written files. Everything a test writes goes below m_Temp.
class FontSourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeDataBuildClasses();
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        // Nothing installed: a font can only render from the bytes it holds.
        fs::create_directories(fs::path(m_Temp.Path()) / "NoFonts");
        SetFontFolders({(fs::path(m_Temp.Path()) / "NoFonts").string()});
    }
    void TearDown() override
    {
        // Loaded objects are deleted while the persistent manager and the file system still exist;
        // the managers follow after them.
        DeleteAllLiveObjects();
        CleanupPersistentManager();
        DestroyFileSystem();
        CleanupDataBuildClasses();
        // The folder list is not held by the fixture, so without this reset the next test in the
        // process would inherit a path into this test's temporary folder.
        SetFontFolders({});
    }

    static void WriteText(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        // The unnamed stream closes at the end of the statement, so the text is on disk before a
        // build reads it.
        std::ofstream(path, std::ios::binary) << text;
    }

    // Goes from file and local ID to an instance ID, then to the object. An instance ID of 0 gives
    // null, which callers check with ASSERT_NE before use.
    Object* Load(const fs::path& file, int64_t localID)
    {
        const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndFileID(file.c_str(), localID);
        return id != 0 ? GetPersistentManager().LoadObject(id) : nullptr;
    }

    DataBuildResult BuildFont(const std::string& statements)
    {
        const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
        WriteText(assets / "Data" / "f.txt",
                  "file f.assets\nobject Font 1\nm_ConvertCase = -2\n" + statements);
        return BuildDataFolder(assets.string(), (fs::path(m_Temp.Path()) / "Out").string());
    }

    TempFolder m_Temp;
};

TEST_F(FontSourcesTest, TheBuiltinFontHoldsDejaVuSans)
{
    const fs::path out = fs::path(m_Temp.Path()) / "Data";
    // A local of the test, so it lives through the build and the loads and is gone before TearDown
    // runs.
    GameScriptRuntime runtime(m_Temp.Join("Managed"));
    const DataBuildResult result =
        BuildDataFolder((fs::path(BuildPaths::kSourceDir) / "Assets").string(), out.string());
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());
    LogCapture quiet;
    Font* font = dynamic_pptr_cast<Font>(Load(out / "vexel default resources", 10102));
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->GetName(), "Arial.ttf");
    EXPECT_TRUE(font->IsDynamic());
    EXPECT_EQ(font->GetFontSize(), 16);
    std::ifstream dejaVu(std::string(kInstalledFontsFolder) + "/truetype/dejavu/DejaVuSans.ttf",
                         std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(dejaVu)), std::istreambuf_iterator<char>());
    // Fatal on purpose: std::equal below takes no end for the second range and would read past
    // shorter font data. The test needs DejaVu Sans installed, as a file that cannot be opened
    // yields no bytes to compare with.
    ASSERT_EQ(font->GetFontData().size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), font->GetFontData().begin()));
    // Loading opened the stored face and put its family first.
    ASSERT_EQ(font->GetFontNames().size(), 2u);
    EXPECT_EQ(font->GetFontNames()[0], "DejaVu Sans");
    EXPECT_EQ(font->GetFontNames()[1], "Arial");
    // A loose bound for a font of size 16: it rules out missing metrics without pinning the exact
    // value.
    EXPECT_GT(font->GetAscent(), 10.0f);
    Texture2D* texture = dynamic_pptr_cast<Texture2D>(font->GetTexture().Get());
    ASSERT_NE(texture, nullptr);
    // Equal instance IDs show that the font's texture reference leads to object 10103 of the same
    // file, not to a texture made while loading.
    EXPECT_EQ(texture->GetInstanceID(), Load(out / "vexel default resources", 10103)->GetInstanceID());
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatAlpha8);
    Vexel::Material* material = font->GetMaterial();
    ASSERT_NE(material, nullptr);
    // The built-in text shader, referenced through the resource file's name as the player maps it.
    Object* shader = Load(out / "vexel default resources", 10101);
    ASSERT_NE(shader, nullptr);
    EXPECT_STREQ(shader->GetName(), "GUI/Text Shader");
    EXPECT_NE(material->GetShaderInstanceID(), 0);
    EXPECT_EQ(font->GetTextureInstanceID(), texture->GetInstanceID());

    // All outputs start at zero, so the bounds below also prove that RenderGlyph filled them in.
    int32_t width = 0, rows = 0, pitch = 0;
    Rectf vert;
    float advance = 0.0f;
    EXPECT_NE(font->RenderGlyph(width, rows, pitch, vert, advance, 'A', 0, 0), nullptr);
    EXPECT_GT(width, 4);
    EXPECT_GT(advance, 4.0f);
}

// Runs every refused statement through a build of its own, then one usable font through the same
// folders. That last build also shows that an unreferenced notafont.ttf in Assets does no harm.
TEST_F(FontSourcesTest, StatementsThatCannotMakeAFontAreErrors)
{
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    WriteText(assets / "Fonts" / "notafont.ttf", "plain text, no font");
    const struct
    {
        std::string statements;
        std::string error;
    } cases[] = {
        {"installedFont = \"truetype/none/Missing.ttf\"\n", "f.txt:4: cannot read"},
        {"installedFont = \"../etc/passwd\"\n",
         "f.txt:4: installedFont is a quoted path below /usr/share/fonts"},
        {"fontFile = \"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\"\n",
         "f.txt:4: fontFile is a quoted path inside the Assets folder"},
        {"fontFile = Fonts/notafont.ttf\n", "f.txt:4: fontFile is a quoted path"},
        {"fontFile = \"Fonts/notafont.ttf\"\n", "is not a font FreeType opens"},
        {"fontFile = \"Fonts/notafont.ttf\"\ninstalledFont = \"truetype/dejavu/DejaVuSans.ttf\"\n",
         "f.txt:5: a font takes one of fontFile and installedFont, once"},
    };
    for (const auto& test : cases)
    {
        LogCapture quiet;
        const DataBuildResult result = BuildFont(test.statements);
        EXPECT_FALSE(result.succeeded) << test.statements;
        ASSERT_FALSE(result.errors.empty()) << test.statements;
        EXPECT_NE(result.errors.front().find(test.error), std::string::npos) << result.errors.front();
        // The cases share one Out folder, so the build that succeeds has to come after the loop or
        // its f.assets would be found here.
        EXPECT_FALSE(fs::exists(fs::path(m_Temp.Path()) / "Out" / "f.assets"));
    }
    // A font file below the Assets folder is taken as well.
    fs::copy_file(std::string(kInstalledFontsFolder) + "/truetype/dejavu/DejaVuSans-Bold.ttf",
                  assets / "Fonts" / "Bold.ttf");
    const DataBuildResult result = BuildFont("m_FontNames[0] = \"Bold\"\nfontFile = \"Fonts/Bold.ttf\"\n");
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());
    Font* font = dynamic_pptr_cast<Font>(Load(fs::path(m_Temp.Path()) / "Out" / "f.assets", 1));
    ASSERT_NE(font, nullptr);
    // The description says "Bold", yet the family name read from the face comes first after
    // loading, as with the built-in font.
    EXPECT_EQ(font->GetFontNames()[0], "DejaVu Sans");
    EXPECT_EQ(font->GetFontData().size(), fs::file_size(assets / "Fonts" / "Bold.ttf"));
}
} // namespace
