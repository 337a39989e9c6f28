/*
 * Stores a font's glyph records and answers lookups of glyph rectangles and widths. A record is
 * keyed by character index, size and style: indexes 0 to 255 at the font's own size and plain
 * style sit in a direct table, all others in an overflow array kept sorted. Queries first
 * normalize size and style, then turn the code into an index, and the two steps must match how
 * records were stored. Loading rebuilds both tables from the serialized records, and a dynamic
 * font then also loads its faces and resets its texture. A failed presence check remembers where
 * the glyph belongs, so that storing it next can skip the search.
 */
#include "Runtime/Text/Font.h"

#include <algorithm>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Text/FontEngine.h"
#include "Runtime/Text/FontTransfer.h"
#include "Runtime/Text/RichText.h"
#include "Runtime/Textures/Texture2D.h"

namespace TextRenderingPrivate
{
namespace
{
// Sorts by index, then size, then style. Searches and insertion share this order; if one of them
// differed, the binary search would miss stored records. Comparing the index as unsigned puts
// negative indexes after all the others.
bool RecordLess(const CharacterInfo& a, int32_t index, int32_t size, int32_t style)
{
    if ((uint32_t)a.index != (uint32_t)index)
        return (uint32_t)a.index < (uint32_t)index;
    if (a.size != size)
        return a.size < size;
    return a.style < style;
}

// The unsigned cast also rejects negative indexes, as -1 becomes 4294967295, so the index can be
// used on the direct table without another check.
bool IsDirectRecord(int32_t index, int32_t size, int32_t style)
{
    return (uint32_t)index <= 255 && size == 0 && style == 0;
}
} // namespace

IMPLEMENT_OBJECT_TRANSFERS(Font)

Font::Font(MemoryLabel label)
    : TextRendering::Font(label), m_LineSpacing(0.1f), m_FontSize(0), m_Kerning(1.0f), m_CharacterSpacing(1),
      m_CharacterPadding(0), m_AsciiStartOffset(0), m_ConvertCase(0), m_PixelScale(0.1f), m_FontData(label),
      m_TexWidth(256), m_TexHeight(256), m_AreaSide(1), m_AreaIndex(0), m_DefaultStyle(0), m_Ascent(0.0f),
      m_FontRenderingMode(0)
{
    m_Candidates.push_back(Candidate{0, 0});
}

Font::~Font()
{
    // The faces read m_FontData in place: they close before it is freed.
    m_FaceCache.Clear();
}

void Font::Reset()
{
    TextRendering::Font::Reset();
    m_LineSpacing = 0.1f;
    m_Kerning = 1.0f;
    m_AsciiStartOffset = 0;
    m_ConvertCase = 0;
}

void Font::RegisterClass()
{
    // The parent class is registered first because the Font entry names it as its base; the check
    // keeps it from being registered twice.
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "Font", (int32_t)sizeof(Font), &Font::Produce, false);
}

Object* Font::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<Font>(label, label);
}

void Font::InitializeClass()
{
    InitializeFontEngine();
}

void Font::CleanupClass()
{
    CleanupFontEngine();
}

// Turns a character code into a record index by subtracting the font's start offset. Mode 2 lowers
// and mode 1 raises ASCII letters and uses only the low byte of the code; other modes keep the low
// 16 bits. With mode 2 and an offset of 32, 'A' becomes 'a', 97, and gives index 65.
int32_t Font::ToCharacterIndex(uint32_t code) const
{
    if (m_ConvertCase == 2 || m_ConvertCase == 1)
    {
        int8_t c = (int8_t)(uint8_t)(code & 0xFF);
        if (m_ConvertCase == 2 && c >= 'A' && c <= 'Z')
            c = (int8_t)(c - 'A' + 'a');
        else if (m_ConvertCase == 1 && c >= 'a' && c <= 'z')
            c = (int8_t)(c - 'a' + 'A');
        return (int32_t)c - m_AsciiStartOffset;
    }
    return (int32_t)(code & 0xFFFF) - m_AsciiStartOffset;
}

// Brings a query to the form used in record keys, where size 0 stands for the font's own size. For
// a font of size 16 a request for 16 becomes 0, so it finds the same record as a request for 0.
// Fonts that are not dynamic hold no other sizes or styles, so such a request logs an error and
// gets the default record.
void Font::NormalizeQuery(int32_t& size, int32_t& style) const
{
    if (size == m_FontSize)
        size = 0;
    if (size > kMaxFontSize)
        size = kMaxFontSize;
    if (!IsDynamic() && (size != 0 || style != 0))
    {
        ErrorString("Font size and style overrides are only supported for dynamic fonts.");
        size = 0;
        style = 0;
    }
}

// For a direct key the table slot is returned even if no glyph was ever stored there; null is
// possible only for overflow keys. A pointer into the overflow array lasts only until the next
// insertion, which may move the records.
CharacterInfo* Font::FindRecordForWrite(int32_t index, int32_t size, int32_t style)
{
    if (IsDirectRecord(index, size, style))
        return &m_DirectTable[index];
    // The searched value 0 is a dummy; the key reaches the comparison through the lambda's
    // captures.
    CharacterInfo* found = std::lower_bound(m_OverflowRects.begin(), m_OverflowRects.end(), 0,
                                            [index, size, style](const CharacterInfo& a, int)
                                            { return RecordLess(a, index, size, style); });
    if (found == m_OverflowRects.end() || (uint32_t)found->index != (uint32_t)index || found->size != size ||
        found->style != style)
        return nullptr;
    return found;
}

const CharacterInfo* Font::FindRecord(int32_t index, int32_t size, int32_t style)
{
    return FindRecordForWrite(index, size, style);
}

void Font::GetCharacterRenderInfo(uint32_t code, int32_t size, int32_t style, Rectf& vert, Rectf& uv,
                                  bool& flipped)
{
    NormalizeQuery(size, style);
    const CharacterInfo* record = FindRecord(ToCharacterIndex(code), size, style);
    if (record == nullptr)
    {
        // An unknown overflow glyph yields empty rectangles, so the outputs are set on every path.
        vert = Rectf();
        uv = Rectf();
        flipped = false;
        return;
    }
    vert = record->vert;
    uv = record->uv;
    flipped = record->flipped;
}

// Tells whether a glyph is already stored, and marks a found one as used in the current frame, so
// it is not a pure query. A direct slot with no width counts as absent unless it was noted as an
// empty glyph of a dynamic font.
bool Font::IsCharacterInTexture(uint32_t code, int32_t size, int32_t style)
{
    NormalizeQuery(size, style);
    const int32_t index = ToCharacterIndex(code);
    if (IsDirectRecord(index, size, style))
    {
        CharacterInfo& record = m_DirectTable[index];
        // A dynamic glyph no face renders is filed once with no advance; it stays present until
        // the next reset instead of taking a new cell on every request.
        if (record.width != 0.0f || (IsDynamic() && m_EmptyGlyphs[index]))
        {
            record.lastUsedFrame = GetCurrentFontFrame();
            return true;
        }
        // These keys are filed in the direct table only.
        return false;
    }
    CharacterInfo* found = nullptr;
    // The search is done here and not through FindRecord because a miss needs the insertion place,
    // not just null.
    CharacterInfo* search = std::lower_bound(m_OverflowRects.begin(), m_OverflowRects.end(), 0,
                                             [index, size, style](const CharacterInfo& a, int)
                                             { return RecordLess(a, index, size, style); });
    if (search != m_OverflowRects.end() && search->index == index && search->size == size &&
        search->style == style)
        found = search;
    if (found == nullptr)
    {
        // A request files the missing glyph next: its place, checked again before use.
        m_OverflowHint = (size_t)(search - m_OverflowRects.begin());
        return false;
    }
    found->lastUsedFrame = GetCurrentFontFrame();
    return true;
}

bool Font::HasCharacter(uint32_t code, int32_t size, int32_t style)
{
    // A dynamic font says yes to every code from 32 up without asking a face; other fonts must
    // hold the glyph.
    if (IsDynamic())
        return code >= 32;
    return IsCharacterInTexture(code, size, style);
}

float Font::GetCharacterWidth(uint32_t code, int32_t size, int32_t style)
{
    NormalizeQuery(size, style);
    const CharacterInfo* record = FindRecord(ToCharacterIndex(code), size, style);
    return record != nullptr ? record->width * m_Kerning : 0.0f;
}

// Returns how many leading characters fit into the width, or -1 as soon as one has no advance.
// With advances of 5 and a width of 12 the sums are 5, 10 and 15, so the result is 2. A sum equal
// to the width still fits.
int32_t Font::GetCharacterCountForWidth(const UTF16Char* text, int32_t length, int32_t size, int32_t style,
                                        float width)
{
    if (text == nullptr || length <= 0)
        return 0;
    const dynamic_array<RichTextTag> noTags(kMemTempAlloc);
    // The glyphs are requested before measuring, since a glyph not yet stored would report width 0
    // and end the count with -1.
    CacheFontForText(text, length, 0, 1, 0, noTags);
    float sum = 0.0f;
    for (int32_t i = 0; i < length; ++i)
    {
        const float advance = GetCharacterWidth(text[i], size, style);
        if (advance == 0.0f)
            return -1;
        sum += advance;
        if (sum > width)
            return i;
    }
    return length;
}

float Font::ScaleSizeByLineSpacing(float x) const
{
    // A spacing of 0 would divide by zero. Otherwise size 20, x 3 and spacing 24 give 2.5.
    if (m_LineSpacing == 0.0f)
        return 0.0f;
    return (float)m_FontSize * x / m_LineSpacing;
}

// Files a record under its key. In the overflow array an existing record with the same key is kept
// and the new one dropped, while a direct slot is overwritten.
void Font::StoreCharacterInfo(const CharacterInfo& info)
{
    if (!IsDirectRecord(info.index, info.size, info.style))
    {
        // The place the last miss found is the sorted place when the records on either side of it
        // still enclose the new one.
        const size_t hint = m_OverflowHint, count = m_OverflowRects.size();
        // With records for indexes 300 and 500 and a hint of 1, a record for 400 passes both
        // neighbour tests and goes in at position 1. A hint made stale by other insertions or a
        // clear fails a test, and the binary search takes over.
        CharacterInfo* position = nullptr;
        if (hint <= count &&
            (hint == 0 || RecordLess(m_OverflowRects[hint - 1], info.index, info.size, info.style)) &&
            (hint == count || !RecordLess(m_OverflowRects[hint], info.index, info.size, info.style)))
            position = m_OverflowRects.begin() + hint;
        else
            position = std::lower_bound(m_OverflowRects.begin(), m_OverflowRects.end(), 0,
                                        [&info](const CharacterInfo& a, int)
                                        { return RecordLess(a, info.index, info.size, info.style); });
        if (position != m_OverflowRects.end() && position->index == info.index &&
            position->size == info.size && position->style == info.style)
            return;
        m_OverflowRects.insert(position, info);
        return;
    }
    m_DirectTable[info.index] = info;
}

// Empties both tables and files the serialized records again, so no glyph added since the last
// rebuild survives.
void Font::RebuildCharacterTables()
{
    for (CharacterInfo& record : m_DirectTable)
        record = CharacterInfo();
    m_OverflowRects.clear();
    m_EmptyGlyphs.reset();
    for (size_t i = 0; i < m_CharacterRects.size(); ++i)
    {
        CharacterInfo& record = m_CharacterRects[i];
        // An index of -1 means the record's position is its index. It is written back to the
        // serialized record too, so later rebuilds see the same number.
        if (record.index == -1)
            record.index = (int32_t)i;
        StoreCharacterInfo(record);
    }
}

void Font::SetCharacterRects(const dynamic_array<CharacterInfo>& rects)
{
    // The font's own array may be passed in to force a rebuild; copying it onto itself is skipped.
    if (&rects != &m_CharacterRects)
        m_CharacterRects = rects;
    RebuildCharacterTables();
}

void Font::SetFontNames(const dynamic_array<core::string>& names)
{
    if (!IsDynamic())
    {
        ErrorString("Font.names can only be set for dynamic fonts.");
        return;
    }
    // An equal list in the same order returns early, because the reset below throws away the
    // glyphs already rendered.
    bool same = names.size() == m_FontNames.size();
    for (size_t i = 0; same && i < names.size(); ++i)
        same = names[i] == m_FontNames[i];
    if (same)
        return;
    m_FontNames = names;
    ResetCachedTexture();
}

void Font::SetFontData(const char* data, size_t size)
{
    // The faces read the bytes in place.
    m_FaceCache.Clear();
    m_FontData.clear();
    if (data != nullptr && size > 0)
        m_FontData.assign(data, data + size);
}

// The font's own texture comes first, then the main texture of its default material; 0 means
// neither exists.
int32_t Font::GetTextureInstanceID() const
{
    if (Texture* texture = m_Texture)
        return texture->GetInstanceID();
    if (Vexel::Material* material = m_DefaultMaterial)
    {
        if (Texture* texture = material->GetTexture(FastPropertyName("_MainTex")))
            return texture->GetInstanceID();
    }
    return 0;
}

void Font::PostLoadAwake(int32_t awakeMode)
{
    TextRendering::Font::PostLoadAwake(awakeMode);
    // A negative pixel scale marks records still to be converted. With -64 and a texture 256 wide
    // the scale becomes 64 / 256 = 0.25, so a width of 2 turns into 8 and a line spacing of 0.5
    // into 2. The scale stored afterwards is positive, which keeps a second awake from converting
    // again.
    if (m_PixelScale < 0.0f)
    {
        float scale = 1.0f;
        if (Texture* texture = dynamic_pptr_cast<Texture>(Object::IDToPointer(GetTextureInstanceID())))
        {
            // A texture of no width gives scale 1 instead of a division by zero.
            if (texture->GetDataWidth() > 0)
                scale = -m_PixelScale / (float)texture->GetDataWidth();
        }
        m_PixelScale = scale;
        for (CharacterInfo& record : m_CharacterRects)
        {
            record.vert = Rectf(0.0f, 0.0f, 1.0f / scale, -1.0f / scale);
            record.width = record.width / scale;
        }
        m_LineSpacing = m_LineSpacing / scale;
    }
    // The tables hold copies of the records, so they are built only after the conversion above.
    RebuildCharacterTables();
    if (IsDynamic())
    {
        if (m_FontNames.empty())
        {
            ErrorString("Font does not contain font names!");
            // LoadFont below then has at least one name to work with.
            m_FontNames.push_back(core::string("Arial"));
        }
        LoadFont();
        ResetCachedTexture();
        // Mode 0 both announces the texture here and refreshes the text users below. With bit 0
        // set only the announcement happens, and other modes such as 2 only refresh.
        if (awakeMode == 0 || (awakeMode & 1) != 0)
            InvokeTextureRebuilt();
    }
    if ((awakeMode & 1) == 0)
        RefreshTextUsers();
}

// Builds a font with its own texture and material. Each object is created, given an instance id,
// reset and awakened in that order before it is used.
Font* CreateDynamicFont(const dynamic_array<core::string>& names, int32_t size)
{
    Font* font = VexelNew<Font>(kMemBaseObject, kMemBaseObject);
    Object::AllocateAndRegisterInstanceID(font);
    font->Reset();
    font->PostLoadAwake(kDefaultAwakeFromLoad);
    Texture2D* texture = VexelNew<Texture2D>(kMemBaseObject, kMemBaseObject);
    Object::AllocateAndRegisterInstanceID(texture);
    texture->Reset();
    texture->PostLoadAwake(kDefaultAwakeFromLoad);
    Vexel::Material* material = VexelNew<Vexel::Material>(kMemBaseObject, kMemBaseObject);
    Object::AllocateAndRegisterInstanceID(material);
    material->Reset();
    material->PostLoadAwake(kDefaultAwakeFromLoad);
    if (!names.empty())
    {
        font->SetName(names[0].c_str());
        texture->SetName(names[0].c_str());
        material->SetName(names[0].c_str());
    }
    // The marker must be set before the names, since SetFontNames refuses a font that is not
    // dynamic. It comes after the awake above, which therefore skipped the dynamic part and did
    // not complain about missing names.
    font->SetConvertCase(kDynamicFontMarker);
    font->SetFontNames(names);
    font->SetTexture(texture);
    font->SetMaterial(material);
    font->SetFontSize(std::min(size, kMaxFontSize));
    font->LoadFont();
    // An explicit reset is needed: SetFontNames resets nothing when the list is empty, and
    // otherwise did so before the size was known.
    font->ResetCachedTexture();
    material->SetShader(
        static_cast<Shader*>(ResourceManager::GetBuiltinResource(ClassID::Shader, "Font.shader")));
    material->SetTexture(FastPropertyName("_MainTex"), texture);
    return font;
}
} // namespace TextRenderingPrivate
