/*
 * Opens FreeType faces for family and style keys and turns characters into 8-bit coverage bitmaps.
 * A glyph request goes from RenderGlyph through a search over the font's own family names and then
 * the fallback names, and each name is resolved by FindFace: the font's face cache, the caches of
 * its fallback fonts, then LoadOSFace. LoadOSFace works from a process-wide map of installed faces
 * that fills up as font files are scanned. The library, that map and the conversion bitmap live in
 * gEngine, so InitializeFontEngine has to run before a face can open; without a library the
 * lookups end in null.
 */
#include "Runtime/Text/FontEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_MODULE_H
#include FT_SYSTEM_H

#include <cmath>
#include <map>
#include <set>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Text/OSFontLookup.h"

using TextRenderingPrivate::Font;

namespace
{
using InstalledFontMap = std::map<FontKey, FontFileEntry, std::less<FontKey>,
                                  stl_allocator<std::pair<const FontKey, FontFileEntry>, kMemFont>>;
using ScannedFontFiles =
    std::set<core::string, std::less<core::string>, stl_allocator<core::string, kMemFont>>;

// The containers are held by pointer: they are made on first use and deleted in CleanupFontEngine,
// not at process exit.
struct FontEngineState
{
    FT_Library library = nullptr;
    FT_Memory memory = nullptr;
    bool started = false;
    // Goes up with each library start. A FaceCache compares it with the value it noted to learn
    // whether its faces still belong to the running library.
    uint32_t generation = 0;
    // Reused for every glyph that does not render as 8-bit gray. RenderGlyph may return a pointer
    // into it, so the next conversion overwrites those pixels.
    FT_Bitmap conversion;
    bool conversionInitialised = false;
    // An entry has three states: a path with an index of 0 or more can be opened, an index of -1
    // is a listed name whose face is still to be located, and an empty path with index 0 records
    // that nothing was found.
    InstalledFontMap* installed = nullptr;
    // Paths that went through ScanFontFile from LoadOSFace, so that a later miss on the same file
    // is settled without opening it again.
    ScannedFontFiles* scanned = nullptr;
    dynamic_array<core::string>* fallbackNames = nullptr;
};

FontEngineState gEngine;

// Out of memory comes back as null, which FreeType turns into an error code for the call in
// progress.
void* FreeTypeAlloc(FT_Memory, long size)
{
    return AllocateWithLabel((uint64_t)size, 16, kMemFont, kAllocateOptionReturnNullIfOutOfMemory, "",
                             __LINE__);
}

void FreeTypeFree(FT_Memory, void* block)
{
    FreeWithLabel(block, kMemFont);
}

void* FreeTypeRealloc(FT_Memory, long, long newSize, void* block)
{
    return ReallocateWithLabel(block, (uint64_t)newSize, 16, kMemFont, kAllocateOptionReturnNullIfOutOfMemory,
                               "", __LINE__);
}

void EnsureInstalledFontMap()
{
    if (gEngine.installed != nullptr)
        return;
    gEngine.installed = VexelNew<InstalledFontMap>(kMemFont);
    gEngine.scanned = VexelNew<ScannedFontFiles>(kMemFont);
}

void MarkFontNotFound(const FontKey& key)
{
    (*gEngine.installed)[key] = FontFileEntry{core::string(), 0};
}

// Used when the system answers a request with a different family. The matched face's entry is
// copied under the requested key, so the next request for that key is answered from the map
// without asking the system.
FontFileEntry AliasInstalledFont(const FontKey& key, const FontFaceInfo& match)
{
    const FontKey alias{match.familyName, (int32_t)((match.bold != 0 ? 1 : 0) | (match.italic != 0 ? 2 : 0))};
    const InstalledFontMap::const_iterator found = gEngine.installed->find(alias);
    // A matched name that was marked as not found passes this test too, since its index is 0; its
    // empty path is then copied and the request fails as well.
    if (found != gEngine.installed->end() && found->second.faceIndex != -1)
    {
        const FontFileEntry entry = found->second;
        (*gEngine.installed)[key] = entry;
        return entry;
    }
    // The matched file was scanned by now, so both names are settled as not found, replacing a
    // listed entry with index -1 if there was one.
    MarkFontNotFound(alias);
    MarkFontNotFound(key);
    return FontFileEntry{core::string(), 0};
}

// The flags also carry the render target that RenderGlyph extracts for FT_Render_Glyph. Mode 2
// gives 1-bit bitmaps, which then need the conversion to gray; the other modes render 8-bit gray.
FT_Int32 LoadFlagsForRenderingMode(int32_t mode)
{
    switch (mode)
    {
    case 0:
        return FT_LOAD_NO_HINTING;
    case 1:
        return FT_LOAD_DEFAULT;
    case 2:
        return FT_LOAD_TARGET_MONO;
    case 3:
        return FT_LOAD_NO_HINTING;
    default:
        ErrorString("Unknown font rendering mode.");
        return FT_LOAD_NO_HINTING;
    }
}

// " Bold" and " Italic" taken out of a family name, as style bits.
void StripStyleWords(core::string& name, int32_t& style)
{
    // "Foo Bold Italic" with style 0 first becomes "Foo Italic" with style 1, then "Foo" with
    // style 3. Bits already set in the style are kept.
    if (name.size() >= 5)
    {
        const size_t bold = name.find(" Bold");
        if (bold != core::string::npos)
        {
            name.erase(bold, 5);
            style |= kFontStyleBold;
        }
    }
    if (name.size() >= 7)
    {
        const size_t italic = name.find(" Italic");
        if (italic != core::string::npos)
        {
            name.erase(italic, 7);
            style |= kFontStyleItalic;
        }
    }
}

// The order of names decides which face wins. Each family is tried under its full name first, so
// one whose real name contains a style word is found before that word is read as a style.
FT_Face SearchFontForCharacter(Font& font, int32_t style, uint32_t character, uint32_t* glyph)
{
    for (const core::string& name : font.GetFontNames())
    {
        if (FT_Face face = font.FindFaceWithCharacter(FontKey{name, style}, character, glyph))
            return face;
        core::string stripped = name;
        int32_t strippedStyle = style;
        StripStyleWords(stripped, strippedStyle);
        if (FT_Face face = font.FindFaceWithCharacter(FontKey{stripped, strippedStyle}, character, glyph))
            return face;
    }
    // Reached only when none of the font's own families has the character; these names are tried
    // as they stand, with the requested style.
    for (const core::string& name : GetFallbackFontNames())
    {
        if (FT_Face face = font.FindFaceWithCharacter(FontKey{name, style}, character, glyph))
            return face;
    }
    return nullptr;
}
} // namespace

// Builds the library on the engine's allocator. Returns 0 on success; on failure the memory record
// is freed and the library pointer is null.
int32_t InitFreeTypeWithEngineMemory(FT_Library* library)
{
    FT_Memory memory = (FT_Memory)AllocateWithLabel(sizeof(FT_MemoryRec_), 16, kMemFont,
                                                    kAllocateOptionReturnNullIfOutOfMemory, "", __LINE__);
    if (memory == nullptr)
    {
        ErrorString("FT_Init_FreeType: cannot allocate memory manager");
        return FT_Err_Out_Of_Memory;
    }
    memory->user = nullptr;
    memory->alloc = &FreeTypeAlloc;
    memory->free = &FreeTypeFree;
    memory->realloc = &FreeTypeRealloc;
    const FT_Error error = FT_New_Library(memory, library);
    if (error != 0)
    {
        FreeWithLabel(memory, kMemFont);
        *library = nullptr;
        return error;
    }
    // FT_New_Library starts without modules; without this step there would be no font driver to
    // open a face and no renderer for its outlines.
    FT_Add_Default_Modules(*library);
    // The library keeps using this record and does not free it, so it is held until after
    // FT_Done_Library.
    gEngine.memory = memory;
    return 0;
}

void InitializeFontEngine()
{
    if (gEngine.fallbackNames == nullptr)
        gEngine.fallbackNames = VexelNew<dynamic_array<core::string>>(kMemFont, kMemFont);
    if (InitFreeTypeWithEngineMemory(&gEngine.library) != 0)
    {
        gEngine.library = nullptr;
        ErrorString("Could not initialize FreeType");
    }
    // Raised even when the library failed to start, so faces noted under an earlier library no
    // longer match.
    ++gEngine.generation;
    gEngine.started = true;
}

// The order matters: the conversion bitmap is released through the library, and the library
// releases its own blocks through the memory record, so the record goes last of the three.
void CleanupFontEngine()
{
    if (gEngine.conversionInitialised && gEngine.library != nullptr)
        FT_Bitmap_Done(gEngine.library, &gEngine.conversion);
    gEngine.conversionInitialised = false;
    ForgetFontFolderContents();
    if (gEngine.started && gEngine.library != nullptr)
    {
        // This also closes the faces still open in the library, which is why a FaceCache cleared
        // later must not close them again.
        FT_Done_Library(gEngine.library);
        gEngine.library = nullptr;
        FreeWithLabel(gEngine.memory, kMemFont);
        gEngine.memory = nullptr;
    }
    gEngine.started = false;
    VexelDelete(gEngine.installed, kMemFont);
    VexelDelete(gEngine.scanned, kMemFont);
    VexelDelete(gEngine.fallbackNames, kMemFont);
    gEngine.installed = nullptr;
    gEngine.scanned = nullptr;
    gEngine.fallbackNames = nullptr;
}

// Swaps the library while the installed map and the scanned paths stay: they hold file names and
// face indices, which remain valid under a new library.
void RestartFreeTypeForBenchmark(bool engineMemory)
{
    if (!gEngine.started)
        return;
    if (gEngine.conversionInitialised && gEngine.library != nullptr)
        FT_Bitmap_Done(gEngine.library, &gEngine.conversion);
    gEngine.conversionInitialised = false;
    if (gEngine.library != nullptr)
        FT_Done_Library(gEngine.library);
    gEngine.library = nullptr;
    // The record is null when the previous library ran on FreeType's own memory functions.
    if (gEngine.memory != nullptr)
        FreeWithLabel(gEngine.memory, kMemFont);
    gEngine.memory = nullptr;
    const int32_t error = engineMemory ? InitFreeTypeWithEngineMemory(&gEngine.library)
                                       : (int32_t)FT_Init_FreeType(&gEngine.library);
    if (error != 0)
    {
        gEngine.library = nullptr;
        ErrorString("Could not initialize FreeType");
    }
    // Faces of the old library are gone: the fonts open theirs again.
    ++gEngine.generation;
}

FT_Library GetFreeTypeLibrary()
{
    return gEngine.library;
}

uint32_t GetFreeTypeLibraryGeneration()
{
    return gEngine.generation;
}

// Filled on first use in search order: the built-in names, the platform's names up to the
// terminating null, then "LastResort". The reference holds until CleanupFontEngine deletes the
// array.
const dynamic_array<core::string>& GetFallbackFontNames()
{
    if (gEngine.fallbackNames == nullptr)
        gEngine.fallbackNames = VexelNew<dynamic_array<core::string>>(kMemFont, kMemFont);
    dynamic_array<core::string>& names = *gEngine.fallbackNames;
    if (names.empty())
    {
        static const char* const kBuiltin[] = {
            "Arial", "Arial Unicode MS", "Microsoft Sans Serif", "Microsoft YaHei", "Gulim", "MS Gothic"};
        for (const char* name : kBuiltin)
            names.push_back(core::string(name));
        for (const char* const* platform = GetPlatformFallbackFontNames(); *platform != nullptr; ++platform)
            names.push_back(core::string(*platform));
        names.push_back(core::string("LastResort"));
    }
    return names;
}

void CollectInstalledFontNames(dynamic_array<core::string>& out)
{
    if (gEngine.installed == nullptr)
    {
        EnsureInstalledFontMap();
        dynamic_array<FontFaceInfo> faces(kMemTempAlloc);
        ListInstalledFonts(faces);
        for (const FontFaceInfo& face : faces)
        {
            if (face.familyName.empty())
                continue;
            const int32_t style = (face.bold != 0 ? 1 : 0) | (face.italic != 0 ? 2 : 0);
            // Index -1 makes the name known for listing while LoadOSFace still looks for the face
            // itself.
            RegisterInstalledFont(FontKey{face.familyName, style}, FontFileEntry{face.path, -1});
        }
    }
    // Indexed by the style bits: bold is 1 and italic is 2, so style 3 gives " Bold Italic". The
    // mask below keeps other bits from running past the array.
    static const char* const kSuffix[] = {"", " Bold", " Italic", " Bold Italic"};
    for (const auto& entry : *gEngine.installed)
        out.push_back(entry.first.family + kSuffix[entry.first.style & 3]);
}

// Only an entry with index -1 can be replaced; otherwise the first one filed stays. A listed
// {path, -1} gives way to {path, 2}, and a later {other, 0} for the same key is dropped.
void RegisterInstalledFont(const FontKey& key, const FontFileEntry& entry)
{
    EnsureInstalledFontMap();
    const InstalledFontMap::iterator found = gEngine.installed->find(key);
    if (found != gEngine.installed->end() && (found->second == entry || found->second.faceIndex != -1))
        return;
    (*gEngine.installed)[key] = entry;
}

void ScanFontFile(const char* path)
{
    if (gEngine.library == nullptr)
        return;
    // The real count is known once a face has opened: a collection of three raises it to 3 and
    // indices 0 to 2 are visited. If index 0 fails to open, the count stays 1 and the loop ends.
    FT_Long count = 1;
    for (FT_Long index = 0; index < count; ++index)
    {
        FT_Face face = nullptr;
        if (FT_New_Face(gEngine.library, path, index, &face) != 0)
            continue;
        count = face->num_faces;
        const char* family = face->family_name;
        const FT_Long styleFlags = face->style_flags;
        const FT_Long faceFlags = face->face_flags;
        // The name belongs to the face, so it is copied before FT_Done_Face frees it. Afterwards
        // the old pointer is only compared with null.
        core::string familyName = family != nullptr ? family : "";
        FT_Done_Face(face);
        if (family == nullptr)
            continue;
        if ((faceFlags & FT_FACE_FLAG_SCALABLE) == 0)
            continue;
        const int32_t style = ((styleFlags & FT_STYLE_FLAG_BOLD) != 0 ? 1 : 0) |
                              ((styleFlags & FT_STYLE_FLAG_ITALIC) != 0 ? 2 : 0);
        RegisterInstalledFont(FontKey{familyName, style}, FontFileEntry{core::string(path), (int32_t)index});
    }
}

// Settles the key to a file and face index, opens it and files the result in the font's cache,
// which then owns the face.
FT_Face LoadOSFace(Font& font, const FontKey& key)
{
    EnsureInstalledFontMap();
    FontFileEntry entry;
    const InstalledFontMap::const_iterator known = gEngine.installed->find(key);
    // Keys marked as not found take this branch too: their empty path leads to null below without
    // another system query.
    if (known != gEngine.installed->end() && known->second.faceIndex != -1)
    {
        entry = known->second;
    }
    else
    {
        // The system may answer with a substitute family, so the returned name has to be compared
        // with the requested one.
        const FontFaceInfo match = FindOSFontByFamily(key.family.c_str(), (key.style & kFontStyleBold) != 0,
                                                      (key.style & kFontStyleItalic) != 0);
        const bool sameFamily = key.family == match.familyName;
        if (match.path.empty())
        {
            MarkFontNotFound(key);
        }
        else if (gEngine.scanned->find(match.path) == gEngine.scanned->end())
        {
            // Registers every named scalable face of the file, not just the requested one, so
            // other styles in a collection are then found directly in the map.
            ScanFontFile(match.path.c_str());
            gEngine.scanned->insert(match.path);
            if (sameFamily)
            {
                const InstalledFontMap::const_iterator scanned = gEngine.installed->find(key);
                if (scanned != gEngine.installed->end() && scanned->second.faceIndex != -1)
                    entry = scanned->second;
                else
                    MarkFontNotFound(key);
            }
            else
            {
                entry = AliasInstalledFont(key, match);
            }
        }
        else if (sameFamily)
        {
            // The file was scanned earlier and the key still has no usable entry, so the file does
            // not offer this family and style.
            MarkFontNotFound(key);
        }
        else
        {
            entry = AliasInstalledFont(key, match);
        }
    }
    // A missing entry is remembered by the installed map; the font's cache is left untouched here.
    if (entry.path.empty() || gEngine.library == nullptr)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(gEngine.library, entry.path.c_str(), entry.faceIndex, &face) != 0)
        face = nullptr;
    // A failed open is stored as null, so FindFace does not try the file again for this key.
    font.GetFaceCache().Store(key, face);
    return face;
}

// True only says that the key has an entry, which may be a not-found mark or a listed name with
// index -1. The map is not created by asking.
bool FindInstalledFontEntry(const FontKey& key, FontFileEntry& out)
{
    if (gEngine.installed == nullptr)
        return false;
    const InstalledFontMap::const_iterator found = gEngine.installed->find(key);
    if (found == gEngine.installed->end())
        return false;
    out = found->second;
    return true;
}

bool IsInstalledFontMapCreated()
{
    return gEngine.installed != nullptr;
}

// Face cache

FaceCache::~FaceCache()
{
    Clear();
}

bool FaceCache::Find(const FontKey& key, FT_Face& face) const
{
    const auto found = m_Faces.find(key);
    if (found == m_Faces.end())
        return false;
    face = found->second;
    return true;
}

void FaceCache::Store(const FontKey& key, FT_Face face)
{
    // One generation covers the whole cache and is noted only when the first face goes in, so a
    // cache must be cleared after a library restart before new faces are stored.
    if (m_Faces.empty())
        m_Generation = GetFreeTypeLibraryGeneration();
    auto found = m_Faces.find(key);
    if (found != m_Faces.end())
    {
        // The cache owns its faces, so a replaced one is closed; storing the same face again must
        // not close it.
        if (found->second != nullptr && found->second != face)
            FT_Done_Face(found->second);
        found->second = face;
        return;
    }
    m_Faces.emplace(key, face);
}

void FaceCache::Clear()
{
    // Faces of a library that has ended went with it.
    const bool libraryAlive =
        GetFreeTypeLibrary() != nullptr && m_Generation == GetFreeTypeLibraryGeneration();
    for (auto& entry : m_Faces)
    {
        if (entry.second != nullptr && libraryAlive)
            FT_Done_Face(entry.second);
    }
    m_Faces.clear();
}

// Font's face lookups and glyphs

namespace TextRenderingPrivate
{
// A null cached in this font is a final answer: the fallback fonts and the system are not asked
// again.
FT_Face Font::FindFace(const FontKey& key)
{
    FT_Face face = nullptr;
    if (m_FaceCache.Find(key, face))
        return face;
    // Only faces the fallback fonts already opened are used. Such a face stays owned by the
    // fallback's cache and is not stored in this one.
    for (const PPtr<Font>& reference : m_FallbackFonts)
    {
        Font* fallback = reference;
        if (fallback != nullptr && fallback != this && fallback->m_FaceCache.Find(key, face))
            return face;
    }
    return LoadOSFace(*this, key);
}

// FreeType returns index 0 for a character the face lacks. A styled face that is missing or lacks
// the character gives way to the family's regular face, and RenderGlyph then imitates the style.
FT_Face Font::FindFaceWithCharacter(const FontKey& key, uint32_t character, uint32_t* glyph)
{
    FT_Face face = FindFace(key);
    FT_UInt index = 0;
    if (face == nullptr || (index = FT_Get_Char_Index(face, character)) == 0)
    {
        if (key.style == 0)
            return nullptr;
        face = FindFace(FontKey{key.family, 0});
        if (face == nullptr || (index = FT_Get_Char_Index(face, character)) == 0)
            return nullptr;
    }
    if (glyph != nullptr)
        *glyph = index;
    return face;
}

FT_Face Font::FindFaceForCharacter(int32_t style, uint32_t character, uint32_t* glyph)
{
    return SearchFontForCharacter(*this, style, character, glyph);
}

const uint8_t* Font::RenderGlyph(int32_t& width, int32_t& rows, int32_t& pitch, Rectf& vert, float& advance,
                                 uint32_t character, int32_t size, int32_t style)
{
    if (size == 0)
        size = m_FontSize;
    if (GetFreeTypeLibrary() == nullptr)
        return nullptr;
    // The search already looked the glyph up in the face it found.
    uint32_t glyph = 0;
    FT_Face face = FindFaceForCharacter(style, character, &glyph);
    if (face == nullptr)
    {
        // Last resort after the font's names and the fallback names; the test against this keeps
        // the built-in font from repeating its own search.
        Font* builtin = static_cast<Font*>(ResourceManager::GetBuiltinResource(ClassID::Font, "Arial.ttf"));
        if (builtin != nullptr && builtin != this)
            face = SearchFontForCharacter(*builtin, style, character, &glyph);
        if (face == nullptr)
            return nullptr;
    }

    // 16.16 fixed-point values that imitate a style the face lacks. 0x14000 is 1.25, so a 10-pixel
    // stem span widens to 12.5; 0x4000 is 0.25, so a point 12 above the baseline moves 3 to the
    // right.
    FT_Matrix transform;
    transform.xx =
        (style & kFontStyleBold) != 0 && (face->style_flags & FT_STYLE_FLAG_BOLD) == 0 ? 0x14000 : 0x10000;
    transform.xy =
        (style & kFontStyleItalic) != 0 && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0 ? 0x4000 : 0;
    transform.yx = 0;
    transform.yy = 0x10000;
    // Set for each glyph, the identity included, because the transform stays on the face and the
    // same face may serve several styles.
    FT_Set_Transform(face, &transform, nullptr);
    // A size request recomputes the face's scaled metrics and resets its hinting state: a scalable
    // face already at this pixel size keeps them. Every size set on these faces is a nominal one in
    // whole pixels, so an equal ppem is an equal request.
    const bool atSize = FT_IS_SCALABLE(face) && face->size != nullptr && size >= 1 && size <= 0xFFFF &&
                        face->size->metrics.x_ppem == (FT_UShort)size &&
                        face->size->metrics.y_ppem == (FT_UShort)size;
    // The size is in 1/64 points, and at 72 dpi a point is a pixel: size 20 passes 1280 and gives
    // 20 pixels per em.
    if (!atSize)
        FT_Set_Char_Size(face, 0, (FT_F26Dot6)size * 64, 72, 72);

    if (glyph == 0)
        return nullptr;
    const FT_Int32 loadFlags = LoadFlagsForRenderingMode(m_FontRenderingMode);
    if (FT_Load_Glyph(face, glyph, loadFlags) != 0)
        return nullptr;
    FT_GlyphSlot slot = face->glyph;
    // A glyph loaded from an embedded bitmap is already in pixels and skips rendering.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, (FT_Render_Mode)FT_LOAD_TARGET_MODE(loadFlags)) != 0)
        return nullptr;

    const FT_Bitmap* bitmap = &slot->bitmap;
    if (bitmap->pixel_mode != FT_PIXEL_MODE_GRAY)
    {
        if (!gEngine.conversionInitialised)
        {
            FT_Bitmap_Init(&gEngine.conversion);
            gEngine.conversionInitialised = true;
        }
        // Gives one byte per pixel with rows aligned to 4 bytes: a width of 5 has a pitch of 8, so
        // readers must step by pitch, not width.
        if (FT_Bitmap_Convert(GetFreeTypeLibrary(), bitmap, &gEngine.conversion, 4) != 0)
            return nullptr;
        bitmap = &gEngine.conversion;
        // The conversion keeps the source's gray levels, so they are stretched to 0..255. A 1-bit
        // glyph has 2 levels: the scale is 1 and a set pixel turns from 1 into 255. The test above
        // 1 also keeps the divisor from being zero.
        if (bitmap->num_grays != 256 && bitmap->num_grays > 1)
        {
            const float scale = 1.0f / (float)(bitmap->num_grays - 1);
            const size_t count = (size_t)bitmap->rows * (size_t)std::abs(bitmap->pitch);
            for (size_t i = 0; i < count; ++i)
                bitmap->buffer[i] = (uint8_t)(int32_t)((float)bitmap->buffer[i] * scale * 255.0f);
        }
    }
    width = (int32_t)bitmap->width;
    rows = (int32_t)bitmap->rows;
    pitch = bitmap->pitch;
    // Y points up and is measured from the ascent line, with a negative height running down. Left
    // 1, top 14, ascent 16 and a 10 by 12 bitmap give x 1, y -2, width 10, height -12.
    vert = Rectf((float)slot->bitmap_left, (float)slot->bitmap_top - m_Ascent, (float)width, -(float)rows);
    // The advance is in 1/64 pixels and is rounded to whole pixels, halves upward: 650 gives 10
    // and 672 gives 11.
    advance = (float)std::floor((double)slot->advance.x / 64.0 + 0.5);
    return rows * width != 0 ? bitmap->buffer : nullptr;
}

// Takes the first family whose regular face opens; false leaves both outputs unchanged. The pixel
// size set here stays on the shared face, and RenderGlyph notices it by comparing the pixels per
// em.
bool Font::ComputeMetrics(const dynamic_array<core::string>& names, int32_t size, float& ascent,
                          float& lineSpacing)
{
    for (const core::string& name : names)
    {
        FT_Face face = FindFace(FontKey{name, 0});
        if (face == nullptr)
            continue;
        FT_Set_Pixel_Sizes(face, (FT_UInt)(size < 0 ? 0 : size), 0);
        const float pixelsPerEM = face->size != nullptr ? (float)face->size->metrics.y_ppem : 0.0f;
        // A face without design units (bitmap fonts) has no outline metrics.
        const float units = (float)face->units_per_EM;
        // Design units scale to pixels: an ascender of 1600 in a 2000-unit em at 20 pixels gives
        // 16, and a height of 2400 gives 24.
        ascent = units != 0.0f ? (float)face->ascender * pixelsPerEM / units : 0.0f;
        lineSpacing = units != 0.0f ? (float)face->height * pixelsPerEM / units : 0.0f;
        return true;
    }
    return false;
}

void Font::LoadFont()
{
    // An empty cache means the embedded file is not open yet, so a repeated call does not open it
    // twice.
    if (!m_FontData.empty() && m_FaceCache.IsEmpty() && GetFreeTypeLibrary() != nullptr)
    {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(GetFreeTypeLibrary(), (const FT_Byte*)m_FontData.data(),
                               (FT_Long)m_FontData.size(), 0, &face) != 0)
        {
            ErrorString("Failed to load font from memory");
        }
        else
        {
            const core::string family =
                face->family_name != nullptr ? face->family_name : "Unreadeable font name.";
            // The embedded family goes first so that searches and metrics reach it before system
            // families; the check keeps repeated loads from adding it again.
            if (m_FontNames.empty() || m_FontNames[0] != family)
                m_FontNames.insert(m_FontNames.begin(), family);
            const int32_t style = ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 1 : 0) |
                                  ((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ? 2 : 0);
            m_FaceCache.Store(FontKey{family, style}, face);
            // The regular key must also lead to the embedded file, because ComputeMetrics and the
            // style fallback ask for style 0. It gets a face of its own since the cache closes
            // each entry separately; a shared one would be closed twice.
            if (style != 0)
            {
                FT_Face regular = nullptr;
                if (FT_New_Memory_Face(GetFreeTypeLibrary(), (const FT_Byte*)m_FontData.data(),
                                       (FT_Long)m_FontData.size(), 0, &regular) != 0)
                    regular = nullptr;
                m_FaceCache.Store(FontKey{family, 0}, regular);
            }
        }
    }
    // Zero means the metrics are not yet known; a stored ascent is kept together with its line
    // spacing. This comes after the embedded family was added, so its face can supply the values.
    if (m_Ascent == 0.0f)
    {
        if (!ComputeMetrics(m_FontNames, m_FontSize, m_Ascent, m_LineSpacing))
            ComputeMetrics(GetFallbackFontNames(), m_FontSize, m_Ascent, m_LineSpacing);
    }
}
} // namespace TextRenderingPrivate
