#pragma once
// Fonts: assets that map characters to glyph quads in a texture. A static font carries a prepared
// texture and its character records; a dynamic font (m_ConvertCase == kDynamicFontMarker) carries
// family names and optionally the font file, and renders glyphs on demand through FreeType into an
// 8-bit alpha texture it owns (FontTexture.cpp), at sizes up to kMaxFontSize in four styles.
// Main thread only.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Containers/StlAllocator.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Utilities/UTF8.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Text/GlyphOccupancy.h"

typedef struct FT_FaceRec_* FT_Face;

namespace Vexel
{
class Material;
}
class Texture;
class Texture2D;
struct RichTextTag;
struct FontTestAccess;

// Style bits of queries and faces: the managed FontStyle values.
enum FontStyleBits : int32_t
{
    kFontStyleNormal = 0,
    kFontStyleBold = 1,
    kFontStyleItalic = 2,
};

constexpr int32_t kDynamicFontMarker = -2;
constexpr int32_t kMaxFontSize = 500;

struct CharacterInfo
{
    int32_t index = -1;
    Rectf uv;
    Rectf vert;
    float width = 0.0f;
    int32_t size = 0;
    int32_t style = 0;
    int32_t lastUsedFrame = 0;
    bool flipped = false;

    static const char* GetTypeString() { return "CharacterInfo"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct KerningPair
{
    uint16_t left = 0;
    uint16_t right = 0;
    float offset = 0.0f;
};

// The kerning table, stored as a map of ((left, right), offset) pairs.
struct KerningTable
{
    using Entry = std::pair<std::pair<uint16_t, uint16_t>, float>;
    dynamic_array<Entry> entries{kMemFont};
};

template <> struct SerializeTraits<KerningTable, void>
{
    static constexpr SerializeKind kKind = SerializeKind::Array;
    using value_type = KerningTable::Entry;
    static const char* GetTypeString() { return "map"; }
    static constexpr uint64_t kMinStoredSize = 4;
    static constexpr bool kMightContainPPtr = false;

    static size_t Size(const KerningTable& data) { return data.entries.size(); }
    static value_type* Data(KerningTable& data) { return data.entries.data(); }
    static void Resize(KerningTable& data, size_t count, MemoryLabel)
    {
        data.entries.resize_initialized(count);
    }
};

// (family, style): names compare bytewise as unsigned bytes, a common prefix puts the shorter first,
// then styles compare signed.
struct FontKey
{
    core::string family;
    int32_t style = 0;

    bool operator<(const FontKey& other) const
    {
        const int order = family.compare(other.family);
        return order != 0 ? order < 0 : style < other.style;
    }
    bool operator==(const FontKey& other) const { return style == other.style && family == other.family; }
};

// The faces one font has opened; a null face records a failed open.
class FaceCache
{
public:
    FaceCache() = default;
    ~FaceCache();
    FaceCache(const FaceCache&) = delete;
    FaceCache& operator=(const FaceCache&) = delete;

    bool Find(const FontKey& key, FT_Face& face) const;
    void Store(const FontKey& key, FT_Face face);
    bool IsEmpty() const { return m_Faces.empty(); }
    void Clear();

private:
    std::map<FontKey, FT_Face, std::less<FontKey>, stl_allocator<std::pair<const FontKey, FT_Face>, kMemFont>>
        m_Faces;
    uint32_t m_Generation = 0;
};

// Characters, sizes and styles of one request, after the characters used this frame were added.
struct CombinedCharacters
{
    dynamic_array<UTF16Char> characters{kMemTempAlloc};
    dynamic_array<int32_t> sizes{kMemTempAlloc};
    dynamic_array<int32_t> styles{kMemTempAlloc};
};

namespace TextRendering
{
// What the other subsystems see of a font: an asset.
class Font : public NamedObject
{
public:
    explicit Font(MemoryLabel label) : NamedObject(label) {}
};
} // namespace TextRendering

namespace TextRenderingPrivate
{
class Font : public TextRendering::Font
{
public:
    static constexpr int32_t kClassID = ClassID::Font;
    static constexpr int32_t kSerializedVersion = 4;

    explicit Font(MemoryLabel label);
    ~Font() override;
    int32_t GetClassID() const override { return kClassID; }
    bool HasClassProperty() const override { return false; }
    void PostLoadAwake(int32_t awakeMode) override;
    void Reset() override;

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);
    // Class start-up and shut-down: the FreeType library and the process-wide font tables.
    static void InitializeClass();
    static void CleanupClass();

    // Character queries. A size equal to m_FontSize means the font's own size (0), sizes above
    // kMaxFontSize are clamped; a static font answers size and style overrides with its defaults.
    int32_t ToCharacterIndex(uint32_t code) const;
    void GetCharacterRenderInfo(uint32_t code, int32_t size, int32_t style, Rectf& vert, Rectf& uv,
                                bool& flipped);
    bool IsCharacterInTexture(uint32_t code, int32_t size, int32_t style);
    bool HasCharacter(uint32_t code, int32_t size, int32_t style);
    float GetCharacterWidth(uint32_t code, int32_t size, int32_t style);
    // The index of the first character whose running advance exceeds width; -1 when a character has
    // no advance; the length when all fit.
    int32_t GetCharacterCountForWidth(const UTF16Char* text, int32_t length, int32_t size, int32_t style,
                                      float width);
    // m_FontSize * x / m_LineSpacing; 0 when the line spacing is 0.
    float ScaleSizeByLineSpacing(float x) const;

    void SetFontNames(const dynamic_array<core::string>& names);
    const dynamic_array<core::string>& GetFontNames() const { return m_FontNames; }
    void SetCharacterRects(const dynamic_array<CharacterInfo>& rects);
    const dynamic_array<CharacterInfo>& GetCharacterRects() const { return m_CharacterRects; }
    int32_t GetTextureInstanceID() const;
    void RebuildCharacterTables();

    // The font engine (FontEngine.cpp).
    FT_Face FindFace(const FontKey& key);
    // The face that has the character; its glyph index in `glyph` when given.
    FT_Face FindFaceWithCharacter(const FontKey& key, uint32_t character, uint32_t* glyph = nullptr);
    FT_Face FindFaceForCharacter(int32_t style, uint32_t character, uint32_t* glyph = nullptr);
    // The glyph's 8-bit coverage rows, valid until the next render; null for a blank or a missing
    // glyph (outputs untouched when it is missing, set for a blank).
    const uint8_t* RenderGlyph(int32_t& width, int32_t& rows, int32_t& pitch, Rectf& vert, float& advance,
                               uint32_t character, int32_t size, int32_t style);
    bool ComputeMetrics(const dynamic_array<core::string>& names, int32_t size, float& ascent,
                        float& lineSpacing);
    void LoadFont();

    // The dynamic texture (FontTexture.cpp).
    bool CacheFontForText(const UTF16Char* characters, int32_t count, int32_t size, int32_t scale,
                          int32_t style, const dynamic_array<RichTextTag>& tags);
    bool ResetCachedTexture();
    bool AddCharacterToTexture(uint32_t code, int32_t size, int32_t scale, int32_t style);
    void GrowTexture(int32_t largestSize);
    void InvokeTextureRebuilt();
    void CollectCharactersUsedThisFrame(const UTF16Char* characters, int32_t count, CombinedCharacters& out);
    void ResetPacker();
    bool IsRectFree(const GlyphCellRect& cell) const;
    const GlyphOccupancy& SyncedOccupancy() const;
    // A free cell slid left, then up, as far as it stays free (never onto column or row 0).
    GlyphCellRect SlideCell(GlyphCellRect cell) const;
    void AddCharacterInfo(const Rectf& uv, const Rectf& vert, uint32_t code, bool flipped, int32_t size,
                          int32_t style, float advance);

    bool IsDynamic() const { return m_ConvertCase == kDynamicFontMarker; }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }
    int32_t GetFontSize() const { return m_FontSize; }
    void SetFontSize(int32_t size) { m_FontSize = size; }
    float GetAscent() const { return m_Ascent; }
    void SetAscent(float ascent) { m_Ascent = ascent; }
    int32_t GetConvertCase() const { return m_ConvertCase; }
    void SetConvertCase(int32_t convertCase) { m_ConvertCase = convertCase; }
    int32_t GetAsciiStartOffset() const { return m_AsciiStartOffset; }
    void SetAsciiStartOffset(int32_t offset) { m_AsciiStartOffset = offset; }
    float GetKerning() const { return m_Kerning; }
    void SetKerning(float kerning) { m_Kerning = kerning; }
    int32_t GetCharacterSpacing() const { return m_CharacterSpacing; }
    void SetCharacterSpacing(int32_t spacing) { m_CharacterSpacing = spacing; }
    int32_t GetCharacterPadding() const { return m_CharacterPadding; }
    void SetCharacterPadding(int32_t padding) { m_CharacterPadding = padding; }
    float GetPixelScale() const { return m_PixelScale; }
    int32_t GetFontRenderingMode() const { return m_FontRenderingMode; }
    void SetFontRenderingMode(int32_t mode) { m_FontRenderingMode = mode; }
    uint32_t GetDefaultStyle() const { return m_DefaultStyle; }
    void SetDefaultStyle(uint32_t style) { m_DefaultStyle = style; }
    const KerningTable& GetKerningValues() const { return m_KerningValues; }
    KerningTable& GetKerningValuesForWrite() { return m_KerningValues; }
    const dynamic_array<char>& GetFontData() const { return m_FontData; }
    // Closes the faces first: they read the bytes in place.
    void SetFontData(const char* data, size_t size);
    dynamic_array<PPtr<Font>>& GetFallbackFonts() { return m_FallbackFonts; }
    PPtr<Vexel::Material> GetMaterial() const { return m_DefaultMaterial; }
    void SetMaterial(PPtr<Vexel::Material> material) { m_DefaultMaterial = material; }
    PPtr<Texture> GetTexture() const { return m_Texture; }
    void SetTexture(PPtr<Texture> texture) { m_Texture = texture; }
    uint32_t GetTexWidth() const { return m_TexWidth; }
    uint32_t GetTexHeight() const { return m_TexHeight; }
    void SetTexSize(uint32_t width, uint32_t height)
    {
        m_TexWidth = width;
        m_TexHeight = height;
    }
    uint32_t GetAreaSide() const { return m_AreaSide; }
    uint32_t GetAreaIndex() const { return m_AreaIndex; }
    const dynamic_array<GlyphCellRect>& GetUsedRects() const { return m_UsedRects; }
    FaceCache& GetFaceCache() { return m_FaceCache; }

private:
    // White-box access for the text tests.
    friend struct ::FontTestAccess;
    // Size and style as the tables file them; a static font's override is reported and dropped.
    void NormalizeQuery(int32_t& size, int32_t& style) const;
    const CharacterInfo* FindRecord(int32_t index, int32_t size, int32_t style);
    CharacterInfo* FindRecordForWrite(int32_t index, int32_t size, int32_t style);
    void StoreCharacterInfo(const CharacterInfo& info);
    Texture2D* GetDynamicTexture() const;
    // The converted read of the grid fonts of stored versions up to 3.
    template <class TransferFunction> void TransferOldGridFont(TransferFunction& transfer);

    // A free corner where a cell may start; plain data, so that filing one moves bytes.
    struct Candidate
    {
        int32_t x;
        int32_t y;
    };
    // Candidate order: (x + y), then x.
    static bool CandidateLess(const Candidate& a, const Candidate& b)
    {
        const int64_t sa = (int64_t)a.x + a.y, sb = (int64_t)b.x + b.y;
        return sa != sb ? sa < sb : a.x < b.x;
    }
    // Where a request's glyphs go: the texture and, with writes through the image, its image.
    struct GlyphWriteTarget
    {
        Texture2D* texture = nullptr;
        bool hasImage = false;
        ImageView image;
    };
    GlyphWriteTarget GetGlyphWriteTarget() const;
    bool AddCharacterToTexture(uint32_t code, int32_t size, int32_t scale, int32_t style,
                               GlyphWriteTarget& target);
    // Files a candidate in order, once; returns its index, or -1 when it was there already.
    ptrdiff_t InsertCandidate(const Candidate& candidate);
    bool IsCellFree(const GlyphCellRect& cell, const GlyphOccupancy& occupancy) const;
    GlyphCellRect SlideCellIn(GlyphCellRect cell, const GlyphOccupancy& occupancy, bool gridded) const;

    float m_LineSpacing;
    int32_t m_FontSize;
    PPtr<Vexel::Material> m_DefaultMaterial;
    PPtr<Texture> m_Texture;
    KerningTable m_KerningValues;
    float m_Kerning;
    int32_t m_CharacterSpacing;
    int32_t m_CharacterPadding;
    int32_t m_AsciiStartOffset;
    int32_t m_ConvertCase;
    float m_PixelScale;
    dynamic_array<CharacterInfo> m_CharacterRects{kMemFont};
    dynamic_array<CharacterInfo> m_OverflowRects{kMemFont};
    // Where the last missed query would file its record in m_OverflowRects.
    size_t m_OverflowHint = 0;
    CharacterInfo m_DirectTable[256];
    dynamic_array<char> m_FontData;
    dynamic_array<core::string> m_FontNames{kMemFont};
    dynamic_array<PPtr<Font>> m_FallbackFonts{kMemFont};
    dynamic_array<GlyphCellRect> m_UsedRects{kMemFont};
    // A turned or repacked glyph's pixels; kept between glyphs so that a glyph costs no allocation.
    dynamic_array<uint8_t> m_GlyphScratch{kMemFont};
    // The used rectangles' pixels, for the free test and the slides; rebuilt when it falls behind.
    mutable GlyphOccupancy m_Occupancy;
    // The candidates in candidate order, about one per glyph of the area: a sorted array scans and
    // files them with less work than a tree. Its storage is kept across resets.
    dynamic_array<Candidate> m_Candidates{kMemFont};
    // The index the next search starts at: the last winner's successor.
    size_t m_ScanPosition = 0;
    uint32_t m_TexWidth;
    uint32_t m_TexHeight;
    uint32_t m_AreaSide;
    uint32_t m_AreaIndex;
    // The side the next reset gives the areas at least, after a cell larger than the areas.
    uint32_t m_MinAreaSide = 0;
    uint32_t m_DefaultStyle;
    float m_Ascent;
    int32_t m_FontRenderingMode;
    FaceCache m_FaceCache;
    // Codes below 256 filed with no advance because no face renders them.
    std::bitset<256> m_EmptyGlyphs;
};

// The frame count the glyph records are stamped with: the time manager's, 0 without one.
int32_t GetCurrentFontFrame();

// A new dynamic font with its own texture and material (shader "Font.shader"), named after the
// first name; size capped at kMaxFontSize.
Font* CreateDynamicFont(const dynamic_array<core::string>& names, int32_t size);
// Every live font clears its dynamic texture; then the cached text meshes go.
void ResetAllFontTextures();
// Deletes every cached text mesh so that text is laid out again.
void RefreshTextUsers();
// The managed side of the rebuilt notice; null until the managed Font class installs it.
using FontTextureRebuiltCallback = void (*)(Font& font);
void SetFontTextureRebuiltCallback(FontTextureRebuiltCallback callback);
// When set, dynamic texture writes go through the texture's CPU image (uploaded once per request)
// instead of sub-rectangle uploads.
void SetFontTextureWritesThroughImage(bool throughImage);
bool GetFontTextureWritesThroughImage();
// The device texture side above which a dynamic texture may not grow.
int32_t GetFontTextureSizeLimit();
} // namespace TextRenderingPrivate
