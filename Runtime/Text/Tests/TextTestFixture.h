/*
 * Builds the object system anew before each text test and takes it down afterwards, so objects and
 * cached meshes do not leak from one test into the next. SetUp registers the classes, initializes
 * them, and only then creates the time manager and adjusts the global font and graphics settings;
 * TearDown puts those settings back before it deletes the objects and the classes. Expected
 * advances come from a FreeType instance separate from the font code under test, and
 * FontTestAccess opens the font's private packing state to tests that need a certain layout.
 */
#pragma once
// The text tests' fixture: a fresh object system with the font, texture, material, shader and mesh
// classes (FreeType started by the font class), the installed fonts read from the DejaVu folder of
// fonts-dejavu-core only, and a time manager whose frame count the tests advance.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Text/FontEngine.h"
#include "Runtime/Text/OSFontLookup.h"
#include "Runtime/Text/TextMeshGenerator.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/BuildPaths.h"

using TextRenderingPrivate::Font;
using TextRenderingPrivate::SetFontTextureRebuiltCallback;
using TextRenderingPrivate::SetFontTextureWritesThroughImage;

constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kDejaVuSansOblique = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf";

// A file that cannot be opened gives an empty vector and no error, so a missing font shows up
// later as empty data. LoadFontShader reads its source through this function too.
inline std::vector<char> ReadFontFileBytes(const char* path)
{
    std::vector<char> bytes;
    if (FILE* file = std::fopen(path, "rb"))
    {
        char buffer[65536];
        size_t got;
        // A short read is normal at the end of the file; the loop stops when nothing more arrives.
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
    }
    return bytes;
}

// FreeType's own advance of the character at the size (no hinting, as the fonts render by default),
// rounded to whole pixels.
inline float ReferenceAdvance(const char* path, uint32_t character, int32_t size,
                              FT_Int32 flags = FT_LOAD_NO_HINTING)
{
    // A library of its own for each call shares no state with the font engine being tested.
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    FT_New_Face(library, path, 0, &face);
    // FreeType takes the size in 1/64 points, and at 72 dpi a point is a pixel: 16 becomes 1024. A
    // width of 0 means the same as the height.
    FT_Set_Char_Size(face, 0, size * 64, 72, 72);
    FT_Load_Char(face, character, flags);
    // The advance is in 1/64 pixels too: 627 is about 9.8 and rounds to 10. It is read before
    // FT_Done_Face, which frees the glyph slot.
    const float advance = (float)std::floor(face->glyph->advance.x / 64.0 + 0.5);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return advance;
}

// The packer state and tables the font keeps to itself.
struct FontTestAccess
{
    // The caller may change the rectangles: the font's pixel grid of them is rebuilt at its next use.
    static dynamic_array<GlyphCellRect>& UsedRects(Font& font)
    {
        // Once the font has rebuilt its grid, later changes through an old reference go unnoticed.
        // Take the reference again after each use of the font.
        font.m_Occupancy.Invalidate();
        return font.m_UsedRects;
    }
    // Goes through the font's own InsertCandidate, so the stored order is the font's and may
    // differ from the one given. The scan restarts at 0, because the old position belonged to the
    // cleared list.
    static void SetCandidates(Font& font, const std::vector<std::pair<int32_t, int32_t>>& candidates)
    {
        font.m_Candidates.clear();
        for (const auto& candidate : candidates)
            font.InsertCandidate(Font::Candidate{candidate.first, candidate.second});
        font.m_ScanPosition = 0;
    }
    static std::vector<std::pair<int32_t, int32_t>> Candidates(Font& font)
    {
        std::vector<std::pair<int32_t, int32_t>> candidates;
        for (const Font::Candidate& candidate : font.m_Candidates)
            candidates.emplace_back(candidate.x, candidate.y);
        return candidates;
    }
    static void SetAreaSide(Font& font, uint32_t side) { font.m_AreaSide = side; }
    static void SetAreaIndex(Font& font, uint32_t index) { font.m_AreaIndex = index; }
    static size_t OverflowCount(const Font& font) { return font.m_OverflowRects.size(); }
    // The index goes straight into the table, so it must lie within it.
    static const CharacterInfo& Direct(const Font& font, int32_t index) { return font.m_DirectTable[index]; }
};

class TextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TearDown leaves an initialized object system behind, so it is cleaned up here before a
        // new one is built.
        CleanupObjectSystem();
        InitializeObjectSystem();
        // Base classes are registered before the classes derived from them, such as Texture before
        // Texture2D. Keep to this order when adding one.
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        RegisterClassCallbacks(ClassID::TimeManager, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Shader, &Shader::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Material, &Vexel::Material::RegisterClass, nullptr, nullptr,
                               &Vexel::Material::CleanupClass);
        RegisterClassCallbacks(ClassID::Texture, &Texture::RegisterClass, &Texture::InitializeClass, nullptr,
                               &Texture::CleanupClass);
        RegisterClassCallbacks(ClassID::Texture2D, &Texture2D::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Mesh, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
        ScriptMapper::RegisterClassCallbacks();
        RegisterClassCallbacks(ClassID::Font, &Font::RegisterClass, &Font::InitializeClass, nullptr,
                               &Font::CleanupClass);
        // Comes after the last registration. The init callbacks that follow include the font's, so
        // no font may be created before them.
        InitializeClasses();
        CallClassInitCallbacks();
        InitializeManagerContext();
        // Produced as an ordinary object, so DeleteAllLiveObjects frees it. Reset gives each test
        // the same starting time.
        m_Time = static_cast<TimeManager*>(
            ProduceObject(ClassID::TimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        m_Time->Reset();
        SetManagerInContext(kManagerTimeManager, m_Time);
        SetFontFolders({kDejaVuFolder});
        SetFontTextureWritesThroughImage(true);
        // The capabilities are global, so the old value is saved before a fixed limit makes
        // texture growth independent of the machine.
        m_SavedMaxTextureSize = GetGraphicsCaps().maxTextureSize;
        GetGraphicsCaps().maxTextureSize = 4096;
    }

    void TearDown() override
    {
        GetGraphicsCaps().maxTextureSize = m_SavedMaxTextureSize;
        // The cached generators refer to mesh objects, so they go while those objects still exist.
        TextMeshGenerator::DestroyAll();
        TextMeshGenerator::ForgetDefaultFont();
        SetFontTextureRebuiltCallback(nullptr);
        SetFontTextureWritesThroughImage(false);
        SetOSFontLookup(nullptr);
        // Emptied before the time manager is deleted, so the context does not keep a dangling
        // pointer.
        SetManagerInContext(kManagerTimeManager, nullptr);
        CleanupManagerContext();
        // Objects go before their classes, since deleting them still needs the class data.
        DeleteAllLiveObjects();
        CleanupClasses();
        CleanupObjectSystem();
        InitializeObjectSystem();
        SetFontFolders({});
    }

    // The only way time passes in these tests; each call moves the frame count on by one.
    void NextFrame() { m_Time->Update(); }

    // A dynamic font made as scripts make one, optionally holding the bytes of a font file.
    Font* MakeDynamicFont(const std::vector<std::string>& names, int32_t size,
                          const char* embeddedFile = nullptr)
    {
        dynamic_array<core::string> list(kMemTempAlloc);
        for (const std::string& name : names)
            list.push_back(core::string(name.c_str()));
        Font* font = TextRenderingPrivate::CreateDynamicFont(list, size);
        if (embeddedFile != nullptr)
        {
            const std::vector<char> bytes = ReadFontFileBytes(embeddedFile);
            // The font is first made by name and then given the file's bytes. LoadFont has to
            // follow to take them up, and the cached texture is reset last.
            font->SetFontData(bytes.data(), bytes.size());
            font->SetAscent(0.0f);
            font->LoadFont();
            font->ResetCachedTexture();
        }
        return font;
    }

    static UTF16String Utf16(const char* utf8) { return UTF16String(utf8); }

    // The built-in text shader from its source.
    Shader* LoadFontShader()
    {
        const std::vector<char> text =
            ReadFontFileBytes((std::string(BuildPaths::kSourceDir) + "/Assets/Shaders/Font.shader").c_str());
        Shader* shader =
            static_cast<Shader*>(ProduceObject(ClassID::Shader, 0, kMemShader, kCreateObjectDefault));
        // A gtest ASSERT would need a function returning void, so a failed parse is recorded here
        // and the shader is returned all the same.
        EXPECT_TRUE(shader->SetScriptText(core::string(text.data(), text.size())));
        return shader;
    }

    // Not owned: freed with the live objects in TearDown.
    TimeManager* m_Time = nullptr;
    int32_t m_SavedMaxTextureSize = 0;
};
