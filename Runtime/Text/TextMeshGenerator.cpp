/*
 * Turns a text and its drawing settings into a mesh and keeps the result, so that a repeated
 * request costs a list search instead of a layout. Get normalises the settings, searches the live
 * generators and, on a miss, creates one whose Generate runs the layout and copies out its
 * vertices, indices, bounds and carets. The cursor queries work on those stored carets plus an
 * offset computed from the caller's rectangle, so one generator serves many rectangles. Get stamps
 * the current font frame on each generator it returns, and DestroyUnused judges age by that stamp.
 */
#include "Runtime/Text/TextMeshGenerator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Text/TextLayout.h"

using TextRenderingPrivate::Font;

namespace
{
using TextMeshGeneratorList = dynamic_array<TextMeshGenerator*>;

// Owns the generators in it: removing an entry has to go together with deleting it, as DestroyAll
// and DestroyUnused do.
TextMeshGeneratorList* gGenerators = nullptr;
// Records that the lookup ran, whether or not it found a font, so a missing font is not searched
// for on each request.
bool gDefaultFontLookedUp = false;
int32_t gDefaultFontID = 0;
bool gNoFontReported = false;

void CreateGeneratorList(void*)
{
    // Runs both from the registration and from Generators, so an existing list must be left alone.
    if (gGenerators == nullptr)
        gGenerators = VexelNew<TextMeshGeneratorList>(kMemFont, kMemFont);
}

void DestroyGeneratorList(void*)
{
    // The generators go first: deleting the list would release only the pointers and leave the
    // generators and their meshes behind.
    TextMeshGenerator::DestroyAll();
    VexelDelete(gGenerators, kMemFont);
    gGenerators = nullptr;
}

// The variable matters only for its initialiser, which registers the create and destroy functions
// during static initialisation.
[[maybe_unused]] void* gGeneratorListRegistration = RegisterStaticInitCleanupFromInitializer(
    &gGeneratorListRegistration, &CreateGeneratorList, &DestroyGeneratorList, 0, nullptr);

TextMeshGeneratorList& Generators()
{
    // Creates the list on demand, so a request works before the registered creation has run.
    CreateGeneratorList(nullptr);
    return *gGenerators;
}

bool SameText(const UTF16String& a, const UTF16String& requested)
{
    if (a.GetLength() != requested.GetLength())
        return false;
    // Two empty texts are equal even if one has a null buffer and the other does not; returning
    // here also keeps null pointers away from memcmp.
    if (requested.GetData() == nullptr || requested.GetLength() == 0)
        return true;
    return a.GetData() != nullptr && std::memcmp(a.GetData(), requested.GetData(),
                                                 sizeof(UTF16Char) * (size_t)requested.GetLength()) == 0;
}

float RoundIf(bool pixelCorrect, float value)
{
    // Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
    return pixelCorrect ? std::floor(value + 0.5f) : value;
}

Font* FontFromID(int32_t instanceID)
{
    return dynamic_pptr_cast<Font>(PPtr<Object>(instanceID).Get());
}

// Copies a finished layout into the mesh. It takes the vertex count from the layout, not from the
// vertex array, because the array is sized for the worst case and its tail is uninitialised.
void BuildMesh(Mesh& mesh, const TextLayoutState& layout, const dynamic_array<UIVertex>& vertices,
               const Rectf& rect)
{
    const uint32_t count = (uint32_t)layout.GetVertexCount();
    const uint32_t channels = kChannelMaskVertex | kChannelMaskColor | kChannelMaskTexCoord0;
    // The resize has to come before the channel pointers are fetched, since they point into the
    // storage it sets up.
    mesh.ResizeVertices(count, channels, channels, kVertexChannelsDefault);
    const VertexData& data = mesh.GetVertexData();
    if (data.GetData() != nullptr)
    {
        uint8_t* positions = data.GetChannelPointer(0);
        uint8_t* colors = data.GetChannelPointer(2);
        uint8_t* uvs = data.GetChannelPointer(3);
        const uint32_t positionStride = data.GetChannelStride(0);
        const uint32_t colorStride = data.GetChannelStride(2);
        const uint32_t uvStride = data.GetChannelStride(3);
        for (uint32_t v = 0; v < count; ++v)
        {
            // Each channel advances by its own stride, so the copy works whether the mesh
            // interleaves its channels or not.
            std::memcpy(positions + (size_t)v * positionStride, &vertices[v].position, sizeof(Vector3f));
            std::memcpy(colors + (size_t)v * colorStride, &vertices[v].color, sizeof(PackedColorRGBA));
            std::memcpy(uvs + (size_t)v * uvStride, &vertices[v].uv0, sizeof(Vector2f));
        }
    }
    mesh.SetSubMeshCount(layout.GetMaterialCount(), false);
    for (int32_t material = 0; material < layout.GetMaterialCount(); ++material)
    {
        const dynamic_array<uint16_t>& indices = layout.GetIndices(material);
        // A material without quads keeps its submesh, so submesh numbers still equal the layout's
        // material numbers.
        if (!indices.empty())
            mesh.SetIndices(indices.data(), (uint32_t)indices.size(), material, 0, Mesh::kIndices16Bit);
    }
    // The box takes a centre and half sizes: a rectangle with x = 10 and width 40 gives centre x
    // 30 and extent 20. Depth is zero because the text is flat.
    const Vector3f center((rect.x + (rect.x + rect.width)) * 0.5f, (rect.y + (rect.y + rect.height)) * 0.5f,
                          0.0f);
    mesh.SetBounds(AABB(center, Vector3f(rect.width * 0.5f, rect.height * 0.5f, 0.0f)));
    mesh.SetVerticesDirty(channels, false);
}
} // namespace

Font* TextMeshGenerator::GetDefaultFont()
{
    if (!gDefaultFontLookedUp)
    {
        gDefaultFontLookedUp = true;
        Object* font = ResourceManager::GetBuiltinResource(ClassID::Font, "Arial.ttf");
        gDefaultFontID = font != nullptr ? font->GetInstanceID() : 0;
    }
    // Resolved from the ID on each call instead of keeping a pointer; the result can be null and
    // callers check for it.
    return FontFromID(gDefaultFontID);
}

void TextMeshGenerator::ForgetDefaultFont()
{
    gDefaultFontLookedUp = false;
    gDefaultFontID = 0;
    gNoFontReported = false;
}

TextMeshGenerator& TextMeshGenerator::Get(const UTF16String& text, Font* font, int32_t anchor,
                                          int32_t alignment, bool richText, bool pixelCorrect,
                                          PackedColorRGBA color, float width, float tabSize,
                                          float lineSpacing, float characterSize, int32_t fontSize,
                                          int32_t style)
{
    if (font == nullptr)
        font = GetDefaultFont();
    const bool dynamic = font != nullptr && font->IsDynamic();
    // Size and style are reduced to what can affect the result before the search. A font that is
    // not dynamic ignores both, so requests for sizes 12 and 20 share one generator, and dynamic
    // sizes above kMaxFontSize share the capped one.
    const int32_t keySize = dynamic ? std::min(fontSize, kMaxFontSize) : 0;
    const int32_t keyStyle = dynamic ? style : 0;
    const bool warn = font != nullptr && !dynamic && (fontSize != 0 || style != 0);
    // Alignment 3 means "follow the anchor": anchor 5, the middle right, gives 5 % 3 = 2, which is
    // right alignment.
    if (anchor >= 0 && anchor <= 8 && alignment == 3)
        alignment = anchor % 3;
    const int32_t fontID = font != nullptr ? font->GetInstanceID() : 0;
    const int32_t frame = TextRenderingPrivate::GetCurrentFontFrame();

    for (TextMeshGenerator* generator : Generators())
    {
        if (generator->Matches(text, fontID, anchor, alignment, richText, pixelCorrect, color, width, tabSize,
                               lineSpacing, characterSize, keySize, keyStyle))
        {
            generator->m_LastUsedFrame = frame;
            return *generator;
        }
    }
    // Placed after the search, so the warning comes when a generator is made and not on each
    // request that hits the cache.
    if (warn)
        WarningString("Font size and style overrides are only supported for dynamic fonts.");
    TextMeshGenerator* generator = VexelNew<TextMeshGenerator>(kMemFont);
    // Anchor 9 is a wildcard for the search only; a new generator stores the upper left instead,
    // which keeps m_Anchor usable in GetRawTextOffset.
    generator->m_Anchor = anchor == 9 ? 0 : anchor;
    generator->m_Alignment = alignment;
    generator->m_RichText = richText;
    generator->m_PixelCorrect = pixelCorrect;
    generator->m_Color = color;
    generator->m_Width = width;
    generator->m_TabSize = tabSize;
    generator->m_LineSpacing = lineSpacing;
    generator->m_CharacterSize = characterSize;
    generator->m_FontSize = keySize;
    generator->m_Style = keyStyle;
    generator->m_Font = fontID;
    generator->m_Text.CopyFrom(text);
    generator->Generate();
    generator->m_LastUsedFrame = frame;
    Generators().push_back(generator);
    return *generator;
}

bool TextMeshGenerator::Matches(const UTF16String& text, int32_t font, int32_t anchor, int32_t alignment,
                                bool richText, bool pixelCorrect, PackedColorRGBA color, float width,
                                float tabSize, float lineSpacing, float characterSize, int32_t fontSize,
                                int32_t style) const
{
    // Anchor 9 accepts a generator with whatever anchor and alignment it has. All other settings
    // must be equal, with floats compared exactly, because each of them goes into the layout or
    // the offsets.
    return m_Font == font && (anchor == 9 || (m_Anchor == anchor && m_Alignment == alignment)) &&
           m_Width == width && m_TabSize == tabSize && m_LineSpacing == lineSpacing &&
           SameText(m_Text, text) && m_FontSize == fontSize && m_CharacterSize == characterSize &&
           m_Style == style && m_RichText == richText && m_PixelCorrect == pixelCorrect &&
           m_Color.GetUInt32() == color.GetUInt32();
}

TextMeshGenerator::~TextMeshGenerator()
{
    // The mesh is looked up by ID, so one that the object system has already destroyed gives null
    // and is not deleted twice.
    if (Mesh* mesh = GetMesh())
        DeleteObject(mesh);
}

Mesh* TextMeshGenerator::GetMesh() const
{
    return dynamic_pptr_cast<Mesh>(Object::IDToPointer(m_Mesh));
}

void TextMeshGenerator::Generate()
{
    Mesh* mesh = GetMesh();
    if (mesh == nullptr)
    {
        mesh = VexelNew<Mesh>(kMemBaseObject, kMemBaseObject);
        Object::AllocateAndRegisterInstanceID(mesh);
        mesh->Reset();
        mesh->PostLoadAwake(kDidLoadFromCode);
        mesh->SetHideFlags(kHideFlagsEngineInternal);
        m_Mesh = mesh->GetInstanceID();
    }
    else
    {
        mesh->Clear(true);
    }
    Font* font = FontFromID(m_Font);
    if (font == nullptr)
    {
        // The layout needs a font: without even the default one the text stays an empty mesh.
        if (!gNoFontReported)
        {
            gNoFontReported = true;
            ErrorString(
                "No font to draw text with: the default font \"Arial.ttf\" is missing; text stays empty.");
        }
        // The old carets and bounds are reset together with the mesh, so the cursor queries fall
        // back to the plain text offset.
        m_CaretPositions.clear();
        m_Rect = Rectf();
        return;
    }
    dynamic_array<UIVertex> vertices(kMemTempAlloc);
    vertices.resize_uninitialized(TextVertexCountFor((size_t)std::max(0, m_Text.GetLength())));
    // The box height of FLT_MAX leaves only the width to limit a line, and m_CharacterSize goes in
    // as the layout's scale.
    TextLayoutState layout(vertices, m_Text, *font, m_Color, m_FontSize, Vector2f(m_Width, FLT_MAX),
                           m_RichText, m_Style, 1.0f, m_LineSpacing, m_CharacterSize, m_Alignment,
                           TruncateToInt(m_TabSize), m_PixelCorrect, false);
    layout.Prepare();
    // A quad is two triangles, hence six indices per character: 100 characters reserve 600 for the
    // first material.
    layout.GetIndicesForWrite(0).reserve((size_t)layout.GetCharacterCap() * 6);
    layout.Layout();
    m_Rect = layout.GetBounds();
    BuildMesh(*mesh, layout, vertices, m_Rect);
    m_CaretPositions.assign(layout.GetCaretPositions().begin(), layout.GetCaretPositions().end());
}

void TextMeshGenerator::DestroyAll()
{
    if (gGenerators == nullptr)
        return;
    TextMeshGeneratorList& list = *gGenerators;
    while (!list.empty())
    {
        // Taken off the list before it is deleted, so the list does not hold a dangling pointer
        // while the destructor runs.
        TextMeshGenerator* generator = list.back();
        list.pop_back();
        VexelDelete(generator, kMemFont);
    }
}

void TextMeshGenerator::DestroyUnused()
{
    if (gGenerators == nullptr)
        return;
    const int32_t frame = TextRenderingPrivate::GetCurrentFontFrame();
    TextMeshGeneratorList& list = *gGenerators;
    // Walks backwards because erase moves the later entries down; those have been visited already,
    // so none is skipped.
    for (size_t i = list.size(); i-- > 0;)
    {
        TextMeshGenerator* generator = list[i];
        // Subtracts in 64 bits so the difference cannot overflow. At frame 12 a generator last
        // used in frame 7 stays (5), one from frame 6 goes (6).
        if ((int64_t)frame - generator->m_LastUsedFrame <= kUnusedFrameLimit)
            continue;
        list.erase(list.begin() + i);
        VexelDelete(generator, kMemFont);
    }
}

size_t TextMeshGenerator::GetCount()
{
    return gGenerators != nullptr ? gGenerators->size() : 0;
}

// Anchors 0 to 8 run row by row, so the remainder by 3 is the column and the quotient the row. The
// x result is the rectangle's left edge, centre or right edge without subtracting a text width,
// while y does subtract the text height. For y = 10, height 100 and text height 20, the middle row
// gives 50 and the bottom row 90.
Vector2f TextMeshGenerator::GetRawTextOffset(const Rectf& rectangle) const
{
    if (m_Anchor < 0 || m_Anchor > 8)
        return Vector2f(0.0f, 0.0f);
    const float textHeight = m_Rect.height;
    const int32_t column = m_Anchor % 3;
    const int32_t row = m_Anchor / 3;
    float x = rectangle.x;
    if (column == 1)
        x = rectangle.x + rectangle.width * 0.5f;
    else if (column == 2)
        x = rectangle.x + rectangle.width;
    float y = rectangle.y;
    if (row == 1)
        y = rectangle.y + (rectangle.height - textHeight) * 0.5f;
    else if (row == 2)
        y = rectangle.y + rectangle.height - textHeight;
    return Vector2f(RoundIf(m_PixelCorrect, x), RoundIf(m_PixelCorrect, y));
}

Vector2f TextMeshGenerator::GetCursorPosition(const Rectf& rectangle, int32_t index) const
{
    if (m_CaretPositions.empty())
        return GetRawTextOffset(rectangle);
    const int32_t last = (int32_t)m_CaretPositions.size() - 1;
    // Out-of-range indices take the first or last caret, so -1 acts as 0.
    const Vector2f caret = m_CaretPositions[(size_t)std::clamp(index, 0, last)];
    const Vector2f offset = GetRawTextOffset(rectangle);
    return Vector2f(caret.x + offset.x, caret.y + offset.y);
}

// Binary search over the carets, which must be ordered by line and then by x. The point is first
// moved into text space; a caret on another line sends the search up or down, and on the right
// line the midpoints to both neighbours decide. With carets at x = 0, 10 and 20 and a point at 12,
// the middle caret wins because 12 lies between 5 and 15.
int32_t TextMeshGenerator::GetCursorIndexAtPosition(const Rectf& rectangle, Vector2f point) const
{
    const Vector2f offset = GetRawTextOffset(rectangle);
    const float px = point.x - offset.x, py = point.y - offset.y;
    float lineHeight = 0.0f;
    if (Font* font = FontFromID(m_Font))
    {
        const int32_t fontSize = font->GetFontSize();
        // Scales the font's line spacing from its own size to the requested one: spacing 18 at
        // size 16 becomes 36 at size 32. A size of 0 on either side uses the spacing unscaled,
        // which also avoids dividing by zero.
        lineHeight = m_FontSize != 0 && fontSize != 0 ? (float)std::min(m_FontSize, kMaxFontSize) *
                                                            font->GetLineSpacing() / (float)fontSize
                                                      : font->GetLineSpacing();
        lineHeight = RoundIf(m_PixelCorrect, lineHeight);
    }
    const int32_t n = (int32_t)m_CaretPositions.size();
    int32_t low = 0, high = n - 1;
    while (low <= high)
    {
        const int32_t middle = low + (high - low) / 2;
        const Vector2f caret = m_CaretPositions[(size_t)middle];
        if (caret.y <= py - lineHeight)
        {
            low = middle + 1;
            continue;
        }
        if (caret.y > py)
        {
            high = middle - 1;
            continue;
        }
        const Vector2f next = m_CaretPositions[(size_t)std::min(middle + 1, n - 1)];
        // A neighbour on another line must not pull the midpoint, so a far-away x stands in for it
        // and the end of the line catches points well beyond its last caret.
        const float nextX = next.y == caret.y ? next.x : 10000.0f;
        if (px > (caret.x + nextX) * 0.5f)
        {
            low = middle + 1;
            continue;
        }
        const Vector2f previous = m_CaretPositions[(size_t)std::max(middle - 1, 0)];
        const float previousX = previous.y == caret.y ? previous.x : -10000.0f;
        if (px < (caret.x + previousX) * 0.5f)
        {
            high = middle - 1;
            continue;
        }
        return middle;
    }
    // Reached when no caret claims the point. Past the last caret, high is still the last index;
    // before the first one, or without carets, it is -1 and becomes 0.
    return std::max(high, 0);
}
