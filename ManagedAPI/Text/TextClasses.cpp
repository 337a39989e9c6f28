/*
 * Carries font and text-layout calls to the engine and keeps a cache in front of text generation.
 * A text request enters TextGenerator::Populate, which compares it with the previous one; on a
 * miss PopulateAlways stores the request, adjusts a copy in SanitiseSettings and sends that copy
 * to the engine. Vertex, character and line lists are fetched later, when asked for, and three
 * flags say which of them are current. Rebuild notices run the other way: the engine calls
 * InvokeTextureRebuilt_Internal, which runs the handlers shared by all fonts and then the font's
 * own callbacks. RegisterTextObjectClasses clears that shared event before it describes the types
 * to the runtime.
 */
#include "ManagedAPI/Text/TextClasses.h"

#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Math/ScalarMath.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/ClassBuilder.h"

namespace VexelEngine
{
namespace
{
// The text of a stub names an internal call and spells out its parameter types, so the arguments
// given to CallInternal must follow it in order and width. Instance calls leave the object out of
// the text but still take it first: HasCharacter(System.Char) is called with Self(this) and then a
// 16-bit character. Static calls such as Internal_CreateFont list the Font themselves. A type
// ending in & is passed as a pointer.
InternalCallStub sInstalledNames("VexelEngine.Font::GetOSInstalledFontNames()");
InternalCallStub sCreateFont("VexelEngine.Font::Internal_CreateFont(VexelEngine.Font,System.String)");
InternalCallStub sCreateDynamicFont(
    "VexelEngine.Font::Internal_CreateDynamicFont(VexelEngine.Font,System.String[],System.Int32)");
InternalCallStub sGetMaterial("VexelEngine.Font::get_material()");
InternalCallStub sSetMaterial("VexelEngine.Font::set_material(VexelEngine.Material)");
InternalCallStub sHasCharacter("VexelEngine.Font::HasCharacter(System.Char)");
InternalCallStub sGetFontNames("VexelEngine.Font::get_fontNames()");
InternalCallStub sSetFontNames("VexelEngine.Font::set_fontNames(System.String[])");
InternalCallStub sGetCharacterInfos("VexelEngine.Font::get_characterInfo()");
InternalCallStub sSetCharacterInfos("VexelEngine.Font::set_characterInfo(VexelEngine.CharacterInfo[])");
InternalCallStub sRequestCharacters(
    "VexelEngine.Font::RequestCharactersInTexture(System.String,System.Int32,VexelEngine.FontStyle)");
InternalCallStub
    sGetCharacterInfo("VexelEngine.Font::GetCharacterInfo(System.Char,VexelEngine.CharacterInfo&,"
                      "System.Int32,VexelEngine.FontStyle)");
InternalCallStub sGetDynamic("VexelEngine.Font::get_dynamic()");
InternalCallStub sGetAscent("VexelEngine.Font::get_ascent()");
InternalCallStub sGetLineHeight("VexelEngine.Font::get_lineHeight()");
InternalCallStub sGetFontSize("VexelEngine.Font::get_fontSize()");

InternalCallStub sGeneratorInit("VexelEngine.TextGenerator::Init()");
InternalCallStub sGeneratorDispose("VexelEngine.TextGenerator::Dispose_cpp()");
// Takes 21 arguments, and many neighbours share a type. The four System.Int32 in a row are minimum
// size, maximum size, vertical overflow and horizontal overflow, in that order; swapping two of
// them would still compile and would send the wrong values.
InternalCallStub sPopulate(
    "VexelEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp(VexelEngine.TextGenerator,System.String,"
    "VexelEngine.Font,VexelEngine.Color&,System.Int32,System.Single,System.Single,VexelEngine.FontStyle,"
    "System.Boolean,System.Boolean,System.Int32,System.Int32,System.Int32,System.Int32,System.Boolean,"
    "VexelEngine.TextAnchor,System.Single,System.Single,System.Single,System.Single,System.Boolean)");
InternalCallStub sRectExtents("VexelEngine.TextGenerator::INTERNAL_get_rectExtents(VexelEngine.Rect&)");
// The three list calls declare their parameter as System.Object, so the signature does not check
// the element type. The caller must pass the list whose records match the call.
InternalCallStub sGetVertices("VexelEngine.TextGenerator::GetVerticesInternal(System.Object)");
InternalCallStub sGetCharacters("VexelEngine.TextGenerator::GetCharactersInternal(System.Object)");
InternalCallStub sGetLines("VexelEngine.TextGenerator::GetLinesInternal(System.Object)");
InternalCallStub sVertexCount("VexelEngine.TextGenerator::get_vertexCount()");
InternalCallStub sCharacterCount("VexelEngine.TextGenerator::get_characterCount()");
InternalCallStub sLineCount("VexelEngine.TextGenerator::get_lineCount()");
InternalCallStub sBestFitSize("VexelEngine.TextGenerator::get_fontSizeUsedForBestFit()");
InternalCallStub sVerticesArray("VexelEngine.TextGenerator::GetVerticesArray()");
InternalCallStub sCharactersArray("VexelEngine.TextGenerator::GetCharactersArray()");
InternalCallStub sLinesArray("VexelEngine.TextGenerator::GetLinesArray()");

// Relies on the implicit derived-to-base conversion, so a Font or TextGenerator pointer reaches
// CallInternal typed as zeptoc::Object*. Unlike a cast, it does not compile for a pointer of an
// unrelated type.
zeptoc::Object* Self(zeptoc::Object* object)
{
    return object;
}

// The static_cast makes no check at run time, so T must be the type that the internal call's
// signature really returns.
template <class T> Ref<T> Adopt(zeptoc::Object* object)
{
    return Ref<T>(static_cast<T*>(object));
}

// Gives back a font on which no Construct method has been called yet; the caller has to follow
// with one, since that is what makes the engine's create call.
Ref<Font> NewFont()
{
    return zeptoc::StaticRefCast<Font>(zeptoc::NewObject(zeptoc::ClassOf<Font>::s_Class));
}

// Tolerant comparison for Equals, so rounding noise in a float does not count as a changed
// setting.
bool Near(float a, float b)
{
    return ScalarMath::Approximately(a, b);
}

// The log call takes an object, so the UTF-8 text is first turned into a runtime string.
void Warn(const char* text)
{
    Debug::LogWarningObject(zeptoc::StaticRefCast<zeptoc::Object>(zeptoc::NewStringFromUtf8(text)));
}
} // namespace

// Defined here and not inline in the class, because a class is still incomplete inside its own
// body and cannot hold an inline static of its own type. InitStatics gives it its values.
UIVertex UIVertex::s_SimpleVert;

// ---- Font

Ref<FontTextureRebuiltHandler>& Font::TextureRebuilt()
{
    // Never destroyed: a handler left at exit is not released after the runtime is gone.
    static Ref<FontTextureRebuiltHandler>* event = new Ref<FontTextureRebuiltHandler>();
    // Handed out by reference so that adding, removing and the reset during registration all
    // change this one stored delegate.
    return *event;
}

// Uses the same create call as the named constructor, with a null string in place of the name.
void Font::Construct()
{
    Internal_CreateFont(this, nullptr);
}

void Font::ConstructWithName(Ref<zeptoc::String> name)
{
    Internal_CreateFont(this, name);
}

// The only constructor that goes through the dynamic create call; the other two use
// Internal_CreateFont.
void Font::ConstructWithNames(Ref<StringArray> names, int32_t size)
{
    Internal_CreateDynamicFont(this, names, size);
}

// Wraps the single name in an array of length 1 and hands over to the array overload, so both
// factories create the font in the same way.
Ref<Font> Font::CreateFromSystemFont(Ref<zeptoc::String> name, int32_t size)
{
    Ref<StringArray> names = zeptoc::StaticRefCast<StringArray>(
        zeptoc::NewArray(zeptoc::detail::ClassOfType<Ref<zeptoc::String>>(), 1));
    zeptoc::SetArrayReference(names.Get(), 0, name.Get());
    return CreateFromSystemFonts(names, size);
}

// Allocation and construction are separate steps: the object must exist first, because the create
// call receives it as its first argument.
Ref<Font> Font::CreateFromSystemFonts(Ref<StringArray> names, int32_t size)
{
    Ref<Font> font = NewFont();
    font->ConstructWithNames(names, size);
    return font;
}

Ref<StringArray> Font::GetOSInstalledFontNames()
{
    return Adopt<StringArray>(CallInternal<zeptoc::Object*>(sInstalledNames));
}

void Font::Internal_CreateFont(Font* self, Ref<zeptoc::String> name)
{
    CallInternal<void>(sCreateFont, Self(self), static_cast<zeptoc::Object*>(name.Get()));
}

void Font::Internal_CreateDynamicFont(Font* self, Ref<StringArray> names, int32_t size)
{
    CallInternal<void>(sCreateDynamicFont, Self(self), static_cast<zeptoc::Object*>(names.Get()), size);
}

Ref<Object> Font::get_material()
{
    return Adopt<Object>(CallInternal<zeptoc::Object*>(sGetMaterial, Self(this)));
}

void Font::set_material(Object* material)
{
    CallInternal<void>(sSetMaterial, Self(this), static_cast<zeptoc::Object*>(material));
}

bool Font::HasCharacter(uint16_t character)
{
    return CallInternal<bool>(sHasCharacter, Self(this), character);
}

Ref<StringArray> Font::get_fontNames()
{
    return Adopt<StringArray>(CallInternal<zeptoc::Object*>(sGetFontNames, Self(this)));
}

void Font::set_fontNames(Ref<StringArray> names)
{
    CallInternal<void>(sSetFontNames, Self(this), static_cast<zeptoc::Object*>(names.Get()));
}

Ref<zeptoc::TypedArray<CharacterInfo>> Font::get_characterInfo()
{
    return Adopt<zeptoc::TypedArray<CharacterInfo>>(
        CallInternal<zeptoc::Object*>(sGetCharacterInfos, Self(this)));
}

void Font::set_characterInfo(Ref<zeptoc::TypedArray<CharacterInfo>> infos)
{
    CallInternal<void>(sSetCharacterInfos, Self(this), static_cast<zeptoc::Object*>(infos.Get()));
}

void Font::RequestCharactersInTexture(Ref<zeptoc::String> text, int32_t size, int32_t style)
{
    CallInternal<void>(sRequestCharacters, Self(this), static_cast<zeptoc::Object*>(text.Get()), size, style);
}

// Passes style 0 to the full overload.
void Font::RequestCharactersInTextureWithSize(Ref<zeptoc::String> text, int32_t size)
{
    RequestCharactersInTexture(text, size, 0);
}

// Passes 0 for both size and style to the full overload.
void Font::RequestCharactersInTextureDefault(Ref<zeptoc::String> text)
{
    RequestCharactersInTexture(text, 0, 0);
}

// The record is written through the info pointer during the call, so it must point to a live
// CharacterInfo. Size and style are part of the request along with the character; the shorter
// overloads fill in 0 for what they leave out.
bool Font::GetCharacterInfo(uint16_t character, CharacterInfo* info, int32_t size, int32_t style)
{
    return CallInternal<bool>(sGetCharacterInfo, Self(this), character, info, size, style);
}

bool Font::GetCharacterInfoWithSize(uint16_t character, CharacterInfo* info, int32_t size)
{
    return GetCharacterInfo(character, info, size, 0);
}

bool Font::GetCharacterInfoDefault(uint16_t character, CharacterInfo* info)
{
    return GetCharacterInfo(character, info, 0, 0);
}

bool Font::get_dynamic()
{
    return CallInternal<bool>(sGetDynamic, Self(this));
}

int32_t Font::get_ascent()
{
    return CallInternal<int32_t>(sGetAscent, Self(this));
}

int32_t Font::get_lineHeight()
{
    return CallInternal<int32_t>(sGetLineHeight, Self(this));
}

int32_t Font::get_fontSize()
{
    return CallInternal<int32_t>(sGetFontSize, Self(this));
}

// An upper bound from the length alone: 4 vertices per character plus 4 extra. A text of 10
// characters gives 10 * 4 + 4 = 44, and an empty one gives 4. VisibleCharacterCount undoes the
// same sum. A null text raises instead of counting as empty.
int32_t Font::MaxVerticesForText(Ref<zeptoc::String> text)
{
    if (!text)
        zeptoc::RaiseNullReferenceException();
    return text->GetLength() * 4 + 4;
}

// Subscribes for all fonts at once, which is why the method is static; AddRebuildCallback is the
// counterpart for a single font.
void Font::AddTextureRebuiltHandler(FontTextureRebuiltHandler* handler)
{
    zeptoc::AddEventHandler(TextureRebuilt(), handler);
}

void Font::RemoveTextureRebuiltHandler(FontTextureRebuiltHandler* handler)
{
    zeptoc::RemoveEventHandler(TextureRebuilt(), handler);
}

// Touches only this font's delegate, so the callback runs only when this font is the one passed to
// InvokeTextureRebuilt_Internal.
void Font::AddRebuildCallback(FontRebuildCallback* handler)
{
    zeptoc::AddEventHandler(m_FontTextureRebuildCallback, handler);
}

void Font::RemoveRebuildCallback(FontRebuildCallback* handler)
{
    zeptoc::RemoveEventHandler(m_FontTextureRebuildCallback, handler);
}

// Runs the shared handlers first and the font's own callbacks second. Either delegate may be null,
// meaning nobody has subscribed, and is then skipped.
void Font::InvokeTextureRebuilt_Internal(Font* font)
{
    // Copies: a handler that unsubscribes does not release the delegate that runs.
    if (Ref<FontTextureRebuiltHandler> handler = TextureRebuilt())
        handler->Invoke(Ref<Font>(font));
    // Must stand before the next read, which goes through the font pointer. With a null font the
    // shared handlers have already run, with a null argument, by the time this raises.
    if (font == nullptr)
        zeptoc::RaiseNullReferenceException();
    if (Ref<FontRebuildCallback> callback = font->m_FontTextureRebuildCallback)
        callback->Invoke();
}

// ---- UIVertex

void UIVertex::InitStatics()
{
    // Both defaults have to be set before s_SimpleVert, which copies them below; in the reverse
    // order the template vertex would take over whatever they held before.
    s_DefaultColor = Color32{255, 255, 255, 255};
    s_DefaultTangent = Vector4(1.0f, 0.0f, 0.0f, -1.0f);
    // Starts from a fresh value so that position and both texture coordinates carry nothing over
    // from an earlier run; only normal, tangent and colour are then filled in.
    s_SimpleVert = UIVertex{};
    s_SimpleVert.normal = Vector3(0.0f, 0.0f, -1.0f);
    s_SimpleVert.tangent = s_DefaultTangent;
    s_SimpleVert.color = s_DefaultColor;
}

// ---- TextLayoutSettings

bool TextLayoutSettings::Equals(TextLayoutSettings other)
{
    // The first mismatch ends the comparison. Floats go through Near, while integers and flags
    // must match exactly: font sizes 14 and 15 differ, but two scale factors that differ only by
    // rounding do not. A false result makes Populate generate again, so a setting that affects the
    // layout and is missing here would leave callers with the old layout.
    if (!Near(color.r, other.color.r) || !Near(color.g, other.color.g) || !Near(color.b, other.color.b) ||
        !Near(color.a, other.color.a))
        return false;
    if (fontSize != other.fontSize || !Near(scaleFactor, other.scaleFactor))
        return false;
    if (resizeTextMinSize != other.resizeTextMinSize || resizeTextMaxSize != other.resizeTextMaxSize)
        return false;
    if (!Near(lineSpacing, other.lineSpacing) || fontStyle != other.fontStyle || richText != other.richText)
        return false;
    if (textAnchor != other.textAnchor || resizeTextForBestFit != other.resizeTextForBestFit ||
        updateBounds != other.updateBounds)
        return false;
    if (horizontalOverflow != other.horizontalOverflow || verticalOverflow != other.verticalOverflow)
        return false;
    if (!Near(generationExtents.x, other.generationExtents.x) ||
        !Near(generationExtents.y, other.generationExtents.y) || !Near(pivot.x, other.pivot.x) ||
        !Near(pivot.y, other.pivot.y))
        return false;
    // The out-of-bounds flag is left out on purpose: it never changes what a caller sees cached.
    return Object::CompareBaseObjects(font.Get(), other.font.Get());
}

// ---- TextGenerator

void TextGenerator::Construct()
{
    // With 50 the other constructor asks for (50 + 1) * 4 = 204 vertices, 51 characters and 20
    // lines.
    ConstructWithCapacity(50);
}

// Creates the three lists that the getters later hand to the engine for filling, then sets up the
// native side through Init. The lists must exist before the first getter call, since the getters
// pass them on without a null check.
void TextGenerator::ConstructWithCapacity(int32_t initialCapacity)
{
    // Four vertices per character, with room for one character more than asked, matching the extra
    // 4 in MaxVerticesForText.
    m_Verts = zeptoc::List<UIVertex>::New((initialCapacity + 1) * 4);
    m_Characters = zeptoc::List<UICharInfo>::New(initialCapacity + 1);
    m_Lines = zeptoc::List<UILineInfo>::New(20);
    Init();
}

void TextGenerator::Init()
{
    CallInternal<void>(sGeneratorInit, Self(this));
}

// Releases through the engine only; the managed lists and the remembered request stay as they are.
// Dispose and Finalize both end up here.
void TextGenerator::Dispose_cpp()
{
    CallInternal<void>(sGeneratorDispose, Self(this));
}

// Returns the remembered result when text and settings equal the last request, otherwise
// generates. The return value is the engine's verdict on the generation, and a remembered false is
// returned again without another try. Call Invalidate or PopulateAlways to force a new run.
bool TextGenerator::Populate(Ref<zeptoc::String> text, TextLayoutSettings settings)
{
    // m_HasGenerated is tested first, so before the first generation or after Invalidate the
    // remembered values are not compared. The string is compared by content, so an equal text in
    // another string object still hits.
    if (m_HasGenerated && zeptoc::StringEquals(text.Get(), m_LastString.Get()) &&
        settings.Equals(m_LastSettings))
        return m_LastValid;
    return PopulateAlways(text, settings);
}

// Generates without looking at the cache, but records the request so that the next Populate can
// reuse the result.
bool TextGenerator::PopulateAlways(Ref<zeptoc::String> text, TextLayoutSettings settings)
{
    m_LastString = text;
    m_HasGenerated = true;
    // Marks the lists as out of date without clearing them. Each is refilled by its own getter, so
    // a caller that needs only vertices does not pay for characters and lines. Without this reset
    // the getters would keep returning the previous text's records.
    m_CachedVerts = m_CachedCharacters = m_CachedLines = false;
    // Stored before SanitiseSettings on purpose: Populate compares against what the caller passes.
    // If the adjusted copy were stored, size 14 on a non-dynamic font would be compared with 0,
    // miss each time, and log the warning again on each call.
    m_LastSettings = settings;
    TextLayoutSettings s = SanitiseSettings(settings);
    // Vertical overflow goes before horizontal here, the reverse of what one might expect, and
    // both are plain integers, so the compiler will not notice a swap. The colour is passed by
    // address; s is a local that lives until the call returns.
    m_LastValid = INTERNAL_CALL_Populate_Internal_cpp(
        this, text, s.font.Get(), &s.color, s.fontSize, s.scaleFactor, s.lineSpacing, s.fontStyle, s.richText,
        s.resizeTextForBestFit, s.resizeTextMinSize, s.resizeTextMaxSize, s.verticalOverflow,
        s.horizontalOverflow, s.updateBounds, s.textAnchor, s.generationExtents.x, s.generationExtents.y,
        s.pivot.x, s.pivot.y, s.generateOutOfBounds);
    return m_LastValid;
}

// Measures by generating the text with both overflow modes set to 1 and bounds updating on, then
// reading the width of the resulting extents. Settings arrive by value, so the caller's copy stays
// unchanged.
float TextGenerator::MeasureWidth(Ref<zeptoc::String> text, TextLayoutSettings settings)
{
    settings.verticalOverflow = 1;
    settings.horizontalOverflow = 1;
    settings.updateBounds = true;
    // Not free of side effects: the changed settings become the last request, and the generator
    // now holds the measuring layout. A later Populate with the caller's own settings generates
    // again if they differ from these.
    Populate(text, settings);
    return GetRectExtents().width;
}

// Leaves horizontalOverflow as the caller set it, unlike MeasureWidth, so the height belongs to
// the caller's own horizontal mode. If that is already 1, measuring width and then height of one
// text generates only once, because both build equal settings.
float TextGenerator::MeasureHeight(Ref<zeptoc::String> text, TextLayoutSettings settings)
{
    settings.verticalOverflow = 1;
    settings.updateBounds = true;
    Populate(text, settings);
    return GetRectExtents().height;
}

// Drops the settings that a font which is not dynamic cannot honour, logging a warning for each
// group. Size 14 with style 1 becomes 0 and 0 with one warning; best fit, if also on, is turned
// off with a second one. It works on a copy and returns it.
TextLayoutSettings TextGenerator::SanitiseSettings(TextLayoutSettings settings)
{
    // Existence is tested first, because get_dynamic is called through the font pointer. A font
    // that does not exist takes the same path as a non-dynamic one.
    if (VexelEngine::Object::Exists(settings.font.Get()) && settings.font->get_dynamic())
        return settings;
    if (settings.fontSize != 0 || settings.fontStyle != 0)
    {
        Warn("Font size and style overrides are only supported for dynamic fonts.");
        settings.fontSize = 0;
        settings.fontStyle = 0;
    }
    // Only the switch is cleared; the minimum and maximum size stay in the copy and are still sent
    // to the engine.
    if (settings.resizeTextForBestFit)
    {
        Warn("Best fit is only supported for dynamic fonts.");
        settings.resizeTextForBestFit = false;
    }
    return settings;
}

bool TextGenerator::INTERNAL_CALL_Populate_Internal_cpp(
    TextGenerator* self, Ref<zeptoc::String> text, Font* font, Color* color, int32_t fontSize,
    float scaleFactor, float lineSpacing, int32_t style, bool richText, bool bestFit, int32_t minSize,
    int32_t maxSize, int32_t verticalOverflow, int32_t horizontalOverflow, bool updateBounds, int32_t anchor,
    float extentsX, float extentsY, float pivotX, float pivotY, bool generateOutOfBounds)
{
    return CallInternal<bool>(sPopulate, Self(self), static_cast<zeptoc::Object*>(text.Get()),
                              static_cast<zeptoc::Object*>(font), color, fontSize, scaleFactor, lineSpacing,
                              style, richText, bestFit, minSize, maxSize, verticalOverflow,
                              horizontalOverflow, updateBounds, anchor, extentsX, extentsY, pivotX, pivotY,
                              generateOutOfBounds);
}

// The engine call returns its result through a reference parameter, so a local is filled and
// returned by value. It starts no generation itself, so Populate has to come first.
Rect TextGenerator::GetRectExtents()
{
    Rect value;
    INTERNAL_get_rectExtents(this, &value);
    return value;
}

void TextGenerator::INTERNAL_get_rectExtents(TextGenerator* self, Rect* value)
{
    CallInternal<void>(sRectExtents, Self(self), value);
}

// Derives the count from the vertices produced, then limits it to the length of the last text. No
// text, or an empty one, gives 0 without asking the engine.
int32_t TextGenerator::VisibleCharacterCount()
{
    if (!m_LastString || m_LastString->GetLength() == 0)
        return 0;
    // Takes off the 4 extra vertices and divides by 4 per character: 24 vertices give (24 - 4) / 4
    // = 5. With no vertices the sum is -1, which the lower limit turns into 0.
    const int32_t fromVertices = std::max(0, (get_vertexCount() - 4) / 4);
    // The smaller value wins: 24 vertices for a text of 3 characters still report 3.
    return std::min((int32_t)m_LastString->GetLength(), fromVertices);
}

// Fetches the vertices on the first call after a generation and returns the same list object each
// time. A caller that keeps the list will see its contents replaced by a later fetch, and any
// change it makes shows up for other callers too. Use FillVertices for a separate list.
Ref<zeptoc::List<UIVertex>> TextGenerator::GetVertexList()
{
    if (!m_CachedVerts)
    {
        GetVerticesInternal(m_Verts.Get());
        // Set only after the engine call has returned, so the list is not marked current before it
        // has been filled.
        m_CachedVerts = true;
    }
    return m_Verts;
}

// Follows the same pattern as GetVertexList with its own flag, so fetching one list leaves the
// state of the others alone.
Ref<zeptoc::List<UICharInfo>> TextGenerator::GetCharacterList()
{
    if (!m_CachedCharacters)
    {
        GetCharactersInternal(m_Characters.Get());
        m_CachedCharacters = true;
    }
    return m_Characters;
}

Ref<zeptoc::List<UILineInfo>> TextGenerator::GetLineList()
{
    if (!m_CachedLines)
    {
        GetLinesInternal(m_Lines.Get());
        m_CachedLines = true;
    }
    return m_Lines;
}

void TextGenerator::GetVerticesInternal(zeptoc::Object* list)
{
    CallInternal<void>(sGetVertices, Self(this), list);
}

void TextGenerator::GetCharactersInternal(zeptoc::Object* list)
{
    CallInternal<void>(sGetCharacters, Self(this), list);
}

void TextGenerator::GetLinesInternal(zeptoc::Object* list)
{
    CallInternal<void>(sGetLines, Self(this), list);
}

int32_t TextGenerator::get_vertexCount()
{
    return CallInternal<int32_t>(sVertexCount, Self(this));
}

int32_t TextGenerator::get_characterCount()
{
    return CallInternal<int32_t>(sCharacterCount, Self(this));
}

int32_t TextGenerator::get_lineCount()
{
    return CallInternal<int32_t>(sLineCount, Self(this));
}

int32_t TextGenerator::get_fontSizeUsedForBestFit()
{
    return CallInternal<int32_t>(sBestFitSize, Self(this));
}

// The array getters go to the engine on each call and neither read nor set the cached flags,
// unlike the list getters.
Ref<zeptoc::TypedArray<UIVertex>> TextGenerator::GetVerticesArray()
{
    return Adopt<zeptoc::TypedArray<UIVertex>>(CallInternal<zeptoc::Object*>(sVerticesArray, Self(this)));
}

Ref<zeptoc::TypedArray<UICharInfo>> TextGenerator::GetCharactersArray()
{
    return Adopt<zeptoc::TypedArray<UICharInfo>>(CallInternal<zeptoc::Object*>(sCharactersArray, Self(this)));
}

Ref<zeptoc::TypedArray<UILineInfo>> TextGenerator::GetLinesArray()
{
    return Adopt<zeptoc::TypedArray<UILineInfo>>(CallInternal<zeptoc::Object*>(sLinesArray, Self(this)));
}

// Describes the text types to the runtime: first the class builders, then the delegates, then
// fields and methods. The registered strings are the names seen by the managed side, so renaming a
// C++ member must not change its string.
void RegisterTextObjectClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    // A new runtime starts without the handlers of the last one.
    Font::TextureRebuilt() = nullptr;

    // All builders are created before any field is added, since the types refer to each other:
    // TextLayoutSettings holds a Font, and TextGenerator holds a TextLayoutSettings.
    ClassBuilder<CharacterInfo> characterInfo(image, ns, "CharacterInfo");
    ClassBuilder<UIVertex> vertex(image, ns, "UIVertex");
    ClassBuilder<UICharInfo> charInfo(image, ns, "UICharInfo");
    ClassBuilder<UILineInfo> lineInfo(image, ns, "UILineInfo");
    ClassBuilder<Font, Object> font(image, ns, "Font");
    ClassBuilder<TextLayoutSettings> settings(image, ns, "TextLayoutSettings");
    ClassBuilder<TextGenerator> generator(image, ns, "TextGenerator");
    // Both delegate types are made nested types of Font, so the font builder must exist by this
    // point.
    zeptoc::RegisterDelegateType<FontTextureRebuiltHandler>(image, ns, "FontTextureRebuiltHandler")
        ->m_DeclaringClass = font.Get();
    zeptoc::RegisterDelegateType<FontRebuildCallback>(image, ns, "FontRebuildCallback")->m_DeclaringClass =
        font.Get();

    characterInfo.Field("index", &CharacterInfo::index)
        .Field("uv", &CharacterInfo::uv)
        .Field("vert", &CharacterInfo::vert)
        .Field("width", &CharacterInfo::width)
        .Field("size", &CharacterInfo::size)
        .Field("style", &CharacterInfo::style)
        .Field("flipped", &CharacterInfo::flipped)
        .Field("ascent", &CharacterInfo::ascent);
    // The public name is simpleVert although the C++ member is s_SimpleVert, while the two
    // defaults keep their names and are private. InitStatics is registered as the static
    // constructor that fills all three.
    vertex.Field("position", &UIVertex::position)
        .Field("normal", &UIVertex::normal)
        .Field("color", &UIVertex::color)
        .Field("uv0", &UIVertex::uv0)
        .Field("uv1", &UIVertex::uv1)
        .Field("tangent", &UIVertex::tangent)
        .StaticField("s_DefaultColor", &UIVertex::s_DefaultColor, zeptoc::kFieldPrivate)
        .StaticField("s_DefaultTangent", &UIVertex::s_DefaultTangent, zeptoc::kFieldPrivate)
        .StaticField("simpleVert", &UIVertex::s_SimpleVert)
        .StaticConstructor<&UIVertex::InitStatics>();
    charInfo.Field("cursorPos", &UICharInfo::cursorPos).Field("charWidth", &UICharInfo::charWidth);
    lineInfo.Field("startCharIdx", &UILineInfo::startCharIdx).Field("height", &UILineInfo::height);

    // Overloads share one managed name, such as the three .ctor entries, but need distinct C++
    // names, because a pointer to an overloaded method would be ambiguous as a template argument.
    // The textureRebuilt field is tied to the storage behind TextureRebuilt(), which therefore has
    // to stay in one place.
    font.Field("m_FontTextureRebuildCallback", &Font::m_FontTextureRebuildCallback, zeptoc::kFieldPrivate)
        .StaticField("textureRebuilt", &Font::TextureRebuilt(), zeptoc::kFieldPrivate)
        .Method<&Font::Construct>(".ctor")
        .Method<&Font::ConstructWithName>(".ctor")
        .Method<&Font::ConstructWithNames>(".ctor")
        .Method<&Font::CreateFromSystemFont>("CreateFromSystemFont")
        .Method<&Font::CreateFromSystemFonts>("CreateFromSystemFont")
        .Method<&Font::GetOSInstalledFontNames>("GetOSInstalledFontNames")
        .Method<&Font::Internal_CreateFont>("Internal_CreateFont")
        .Method<&Font::Internal_CreateDynamicFont>("Internal_CreateDynamicFont")
        .Method<&Font::get_material>("get_material")
        .Method<&Font::set_material>("set_material")
        .Method<&Font::HasCharacter>("HasCharacter")
        .Method<&Font::get_fontNames>("get_fontNames")
        .Method<&Font::set_fontNames>("set_fontNames")
        .Method<&Font::get_characterInfo>("get_characterInfo")
        .Method<&Font::set_characterInfo>("set_characterInfo")
        .Method<&Font::RequestCharactersInTexture>("RequestCharactersInTexture")
        .Method<&Font::RequestCharactersInTextureWithSize>("RequestCharactersInTexture")
        .Method<&Font::RequestCharactersInTextureDefault>("RequestCharactersInTexture")
        .Method<&Font::GetCharacterInfo>("GetCharacterInfo")
        .Method<&Font::GetCharacterInfoWithSize>("GetCharacterInfo")
        .Method<&Font::GetCharacterInfoDefault>("GetCharacterInfo")
        .Method<&Font::get_dynamic>("get_dynamic")
        .Method<&Font::get_ascent>("get_ascent")
        .Method<&Font::get_lineHeight>("get_lineHeight")
        .Method<&Font::get_fontSize>("get_fontSize")
        .Method<&Font::MaxVerticesForText>("MaxVerticesForText")
        .Method<&Font::AddTextureRebuiltHandler>("AddTextureRebuiltHandler")
        .Method<&Font::RemoveTextureRebuiltHandler>("RemoveTextureRebuiltHandler")
        .Method<&Font::AddRebuildCallback>("AddRebuildCallback")
        .Method<&Font::RemoveRebuildCallback>("RemoveRebuildCallback")
        .Method<&Font::get_textureRebuildCallback>("get_textureRebuildCallback")
        .Method<&Font::set_textureRebuildCallback>("set_textureRebuildCallback")
        .Method<&Font::InvokeTextureRebuilt_Internal>("InvokeTextureRebuilt_Internal");

    settings.Field("font", &TextLayoutSettings::font)
        .Field("color", &TextLayoutSettings::color)
        .Field("fontSize", &TextLayoutSettings::fontSize)
        .Field("lineSpacing", &TextLayoutSettings::lineSpacing)
        .Field("richText", &TextLayoutSettings::richText)
        .Field("scaleFactor", &TextLayoutSettings::scaleFactor)
        .Field("fontStyle", &TextLayoutSettings::fontStyle)
        .Field("textAnchor", &TextLayoutSettings::textAnchor)
        .Field("resizeTextForBestFit", &TextLayoutSettings::resizeTextForBestFit)
        .Field("resizeTextMinSize", &TextLayoutSettings::resizeTextMinSize)
        .Field("resizeTextMaxSize", &TextLayoutSettings::resizeTextMaxSize)
        .Field("updateBounds", &TextLayoutSettings::updateBounds)
        .Field("verticalOverflow", &TextLayoutSettings::verticalOverflow)
        .Field("horizontalOverflow", &TextLayoutSettings::horizontalOverflow)
        .Field("generationExtents", &TextLayoutSettings::generationExtents)
        .Field("pivot", &TextLayoutSettings::pivot)
        .Field("generateOutOfBounds", &TextLayoutSettings::generateOutOfBounds)
        .Method<&TextLayoutSettings::Equals>("Equals");

    // The cache state is registered as private fields, so the runtime knows of the string,
    // settings and lists held by the generator. IDisposable and the finalizer at the end of the
    // chain give two routes to the native release: an explicit Dispose and collection.
    generator.Field("m_Ptr", &TextGenerator::m_Ptr, zeptoc::kFieldPrivate)
        .Field("m_LastString", &TextGenerator::m_LastString, zeptoc::kFieldPrivate)
        .Field("m_LastSettings", &TextGenerator::m_LastSettings, zeptoc::kFieldPrivate)
        .Field("m_HasGenerated", &TextGenerator::m_HasGenerated, zeptoc::kFieldPrivate)
        .Field("m_LastValid", &TextGenerator::m_LastValid, zeptoc::kFieldPrivate)
        .Field("m_Verts", &TextGenerator::m_Verts, zeptoc::kFieldPrivate)
        .Field("m_Characters", &TextGenerator::m_Characters, zeptoc::kFieldPrivate)
        .Field("m_Lines", &TextGenerator::m_Lines, zeptoc::kFieldPrivate)
        .Field("m_CachedVerts", &TextGenerator::m_CachedVerts, zeptoc::kFieldPrivate)
        .Field("m_CachedCharacters", &TextGenerator::m_CachedCharacters, zeptoc::kFieldPrivate)
        .Field("m_CachedLines", &TextGenerator::m_CachedLines, zeptoc::kFieldPrivate)
        .Method<&TextGenerator::Construct>(".ctor")
        .Method<&TextGenerator::ConstructWithCapacity>(".ctor")
        .Method<&TextGenerator::Init>("Init")
        .Method<&TextGenerator::Dispose_cpp>("Dispose_cpp")
        .Method<&TextGenerator::Dispose>("Dispose")
        .Method<&TextGenerator::Populate>("Populate")
        .Method<&TextGenerator::PopulateAlways>("PopulateAlways")
        .Method<&TextGenerator::Invalidate>("Invalidate")
        .Method<&TextGenerator::MeasureWidth>("MeasureWidth")
        .Method<&TextGenerator::MeasureHeight>("MeasureHeight")
        .Method<&TextGenerator::SanitiseSettings>("SanitiseSettings")
        .Method<&TextGenerator::INTERNAL_CALL_Populate_Internal_cpp>("INTERNAL_CALL_Populate_Internal_cpp")
        .Method<&TextGenerator::GetRectExtents>("GetRectExtents")
        .Method<&TextGenerator::INTERNAL_get_rectExtents>("INTERNAL_get_rectExtents")
        .Method<&TextGenerator::VisibleCharacterCount>("VisibleCharacterCount")
        .Method<&TextGenerator::GetVertexList>("GetVertexList")
        .Method<&TextGenerator::GetCharacterList>("GetCharacterList")
        .Method<&TextGenerator::GetLineList>("GetLineList")
        .Method<&TextGenerator::FillVertices>("FillVertices")
        .Method<&TextGenerator::FillCharacters>("FillCharacters")
        .Method<&TextGenerator::FillLines>("FillLines")
        .Method<&TextGenerator::GetVerticesInternal>("GetVerticesInternal")
        .Method<&TextGenerator::GetCharactersInternal>("GetCharactersInternal")
        .Method<&TextGenerator::GetLinesInternal>("GetLinesInternal")
        .Method<&TextGenerator::get_vertexCount>("get_vertexCount")
        .Method<&TextGenerator::get_characterCount>("get_characterCount")
        .Method<&TextGenerator::get_lineCount>("get_lineCount")
        .Method<&TextGenerator::get_fontSizeUsedForBestFit>("get_fontSizeUsedForBestFit")
        .Method<&TextGenerator::GetVerticesArray>("GetVerticesArray")
        .Method<&TextGenerator::GetCharactersArray>("GetCharactersArray")
        .Method<&TextGenerator::GetLinesArray>("GetLinesArray")
        .Interface(zeptoc::ClassOf<zeptoc::IDisposable>::s_Class)
        .Finalizer<&TextGenerator::Finalize>();
}

// Only forwards, so the event reset and the whole setup above run on each call.
void RegisterTextClasses(zeptoc::Image* image)
{
    RegisterTextObjectClasses(image);
}
} // namespace VexelEngine
