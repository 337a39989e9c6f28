/*
 * Declares the records exchanged with the engine and the two classes that work on them. Font
 * offers rebuild notices at two levels, one event shared by all fonts and one callback per font.
 * TextGenerator remembers its last request and result: Populate decides whether to generate, and
 * the getters then read from that generation. The plain records are filled by engine calls through
 * pointers, lists or arrays, so their field order and types are part of the contract.
 */
#pragma once
// The text wrappers of "VexelEngine.dll": Font with its texture-rebuilt notices, the character
// record, the layout settings with the equality that decides when a generator reuses its result,
// the vertex, caret and line records and TextGenerator with its lazily filled result lists.
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Math/Colors.h"
#include "ManagedAPI/Math/Rect.h"
#include "ManagedAPI/Math/Vectors.h"
#include "Platform/Zeptoc/Delegate.h"
#include "Platform/Zeptoc/List.h"

namespace VexelEngine
{
// Written by the engine through the pointer given to GetCharacterInfo and held directly in typed
// arrays, so reordering or resizing a field would make the values land in the wrong place.
struct CharacterInfo
{
    int32_t index = 0;
    Rect uv;
    Rect vert;
    float width = 0.0f;
    int32_t size = 0;
    int32_t style = 0;
    bool flipped = false;
    int32_t ascent = 0;
};

struct Font;
// Carries the font as an argument because one event serves all fonts and a handler must learn
// which one changed.
struct FontTextureRebuiltHandler : zeptoc::DelegateOf<void(Ref<Font>)>
{
};
// Needs no argument, since it is stored on the font it concerns.
struct FontRebuildCallback : zeptoc::DelegateOf<void()>
{
};

using StringArray = zeptoc::TypedArray<Ref<zeptoc::String>>;

struct Font : Object
{
    // Null while nobody has subscribed to this font.
    Ref<FontRebuildCallback> m_FontTextureRebuildCallback;

    static Ref<FontTextureRebuiltHandler>& TextureRebuilt();

    void Construct();
    void ConstructWithName(Ref<zeptoc::String> name);
    void ConstructWithNames(Ref<StringArray> names, int32_t size);
    static Ref<Font> CreateFromSystemFont(Ref<zeptoc::String> name, int32_t size);
    static Ref<Font> CreateFromSystemFonts(Ref<StringArray> names, int32_t size);

    static Ref<StringArray> GetOSInstalledFontNames();
    static void Internal_CreateFont(Font* self, Ref<zeptoc::String> name);
    static void Internal_CreateDynamicFont(Font* self, Ref<StringArray> names, int32_t size);
    Ref<Object> get_material();
    void set_material(Object* material);
    bool HasCharacter(uint16_t character);
    Ref<StringArray> get_fontNames();
    void set_fontNames(Ref<StringArray> names);
    Ref<zeptoc::TypedArray<CharacterInfo>> get_characterInfo();
    void set_characterInfo(Ref<zeptoc::TypedArray<CharacterInfo>> infos);
    void RequestCharactersInTexture(Ref<zeptoc::String> text, int32_t size, int32_t style);
    void RequestCharactersInTextureWithSize(Ref<zeptoc::String> text, int32_t size);
    void RequestCharactersInTextureDefault(Ref<zeptoc::String> text);
    bool GetCharacterInfo(uint16_t character, CharacterInfo* info, int32_t size, int32_t style);
    bool GetCharacterInfoWithSize(uint16_t character, CharacterInfo* info, int32_t size);
    bool GetCharacterInfoDefault(uint16_t character, CharacterInfo* info);
    bool get_dynamic();
    int32_t get_ascent();
    int32_t get_lineHeight();
    int32_t get_fontSize();
    static int32_t MaxVerticesForText(Ref<zeptoc::String> text);

    static void AddTextureRebuiltHandler(FontTextureRebuiltHandler* handler);
    static void RemoveTextureRebuiltHandler(FontTextureRebuiltHandler* handler);
    void AddRebuildCallback(FontRebuildCallback* handler);
    void RemoveRebuildCallback(FontRebuildCallback* handler);
    Ref<FontRebuildCallback> get_textureRebuildCallback() { return m_FontTextureRebuildCallback; }
    // Replaces all callbacks of this font at once, and null removes them; use AddRebuildCallback
    // to keep those already there.
    void set_textureRebuildCallback(Ref<FontRebuildCallback> callback)
    {
        m_FontTextureRebuildCallback = callback;
    }
    // Called by the engine by name when a font's texture was rebuilt.
    static void InvokeTextureRebuilt_Internal(Font* font);
};

// Position, normal, colour (4 bytes), two texture coordinates and the tangent: 60 bytes.
struct UIVertex
{
    // The members lie without gaps: position at 0, normal at 12, colour at 24, uv0 at 28, uv1 at
    // 36 and tangent at 44, ending at 60. Adding or widening one shifts those after it in each
    // vertex list and array.
    Vector3 position;
    Vector3 normal;
    Color32 color;
    Vector2 uv0;
    Vector2 uv1;
    Vector4 tangent;

    static inline Color32 s_DefaultColor;
    static inline Vector4 s_DefaultTangent;
    static UIVertex s_SimpleVert;
    static void InitStatics();
};

// Element of the character list that the engine fills; the layout must stay as it is.
struct UICharInfo
{
    Vector2 cursorPos;
    float charWidth = 0.0f;
};

struct UILineInfo
{
    int32_t startCharIdx = 0;
    int32_t height = 0;
};

// Passed by value throughout, so methods can change their copy freely. A new setting that affects
// the layout has to be added to Equals, to the argument list of the populate call and to the
// registration, or it will be ignored in one of those places.
struct TextLayoutSettings
{
    Ref<Font> font;
    Color color;
    int32_t fontSize = 0;
    float lineSpacing = 0.0f;
    bool richText = false;
    float scaleFactor = 0.0f;
    int32_t fontStyle = 0;
    int32_t textAnchor = 0;
    bool resizeTextForBestFit = false;
    int32_t resizeTextMinSize = 0;
    int32_t resizeTextMaxSize = 0;
    bool updateBounds = false;
    // Both overflow modes are integers without a range check here; the measuring methods overwrite
    // them with 1.
    int32_t verticalOverflow = 0;
    int32_t horizontalOverflow = 0;
    Vector2 generationExtents;
    Vector2 pivot;
    bool generateOutOfBounds = false;

    bool Equals(TextLayoutSettings other);
};

struct TextGenerator : zeptoc::Object
{
    void* m_Ptr;
    Ref<zeptoc::String> m_LastString;
    // The settings as the caller passed them, before SanitiseSettings, so that the next request is
    // compared like with like.
    TextLayoutSettings m_LastSettings;
    bool m_HasGenerated;
    // Has a meaning only while m_HasGenerated is true.
    bool m_LastValid;
    // Created once in the constructor and refilled in place, so the getters keep returning the
    // same objects.
    Ref<zeptoc::List<UIVertex>> m_Verts;
    Ref<zeptoc::List<UICharInfo>> m_Characters;
    Ref<zeptoc::List<UILineInfo>> m_Lines;
    // One flag per list; true means that the list matches the last generation. PopulateAlways
    // clears all three together.
    bool m_CachedVerts;
    bool m_CachedCharacters;
    bool m_CachedLines;

    void Construct();
    void ConstructWithCapacity(int32_t initialCapacity);
    void Init();
    void Dispose_cpp();
    void Dispose() { Dispose_cpp(); }
    // Takes the same path as an explicit Dispose, for a generator that is collected.
    void Finalize() { Dispose(); }

    bool Populate(Ref<zeptoc::String> text, TextLayoutSettings settings);
    bool PopulateAlways(Ref<zeptoc::String> text, TextLayoutSettings settings);
    // Forces the next Populate to generate, even for an equal request. The lists and their flags
    // are left alone, so until then the getters still return the last result.
    void Invalidate() { m_HasGenerated = false; }
    float MeasureWidth(Ref<zeptoc::String> text, TextLayoutSettings settings);
    float MeasureHeight(Ref<zeptoc::String> text, TextLayoutSettings settings);
    TextLayoutSettings SanitiseSettings(TextLayoutSettings settings);
    static bool INTERNAL_CALL_Populate_Internal_cpp(
        TextGenerator* self, Ref<zeptoc::String> text, Font* font, Color* color, int32_t fontSize,
        float scaleFactor, float lineSpacing, int32_t style, bool richText, bool bestFit, int32_t minSize,
        int32_t maxSize, int32_t verticalOverflow, int32_t horizontalOverflow, bool updateBounds,
        int32_t anchor, float extentsX, float extentsY, float pivotX, float pivotY, bool generateOutOfBounds);
    Rect GetRectExtents();
    static void INTERNAL_get_rectExtents(TextGenerator* self, Rect* value);
    int32_t VisibleCharacterCount();
    Ref<zeptoc::List<UIVertex>> GetVertexList();
    Ref<zeptoc::List<UICharInfo>> GetCharacterList();
    Ref<zeptoc::List<UILineInfo>> GetLineList();
    void GetVerticesInternal(zeptoc::Object* list);
    void GetCharactersInternal(zeptoc::Object* list);
    void GetLinesInternal(zeptoc::Object* list);
    // The Fill methods write into the caller's list and bypass the cached flags, so the
    // generator's own lists are not affected.
    void FillVertices(Ref<zeptoc::List<UIVertex>> list) { GetVerticesInternal(list.Get()); }
    void FillCharacters(Ref<zeptoc::List<UICharInfo>> list) { GetCharactersInternal(list.Get()); }
    void FillLines(Ref<zeptoc::List<UILineInfo>> list) { GetLinesInternal(list.Get()); }
    int32_t get_vertexCount();
    int32_t get_characterCount();
    int32_t get_lineCount();
    int32_t get_fontSizeUsedForBestFit();
    Ref<zeptoc::TypedArray<UIVertex>> GetVerticesArray();
    Ref<zeptoc::TypedArray<UICharInfo>> GetCharactersArray();
    Ref<zeptoc::TypedArray<UILineInfo>> GetLinesArray();
};

void RegisterTextObjectClasses(zeptoc::Image* image);
} // namespace VexelEngine
