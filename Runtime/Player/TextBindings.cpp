// The natives of the managed Font and TextGenerator: thin conversions between managed arguments and
// the font and text generator operations, and the texture-rebuilt notice into managed code.
#include "Runtime/Player/TextBindings.h"

#include <cmath>
#include <cstring>

#include "ManagedAPI/Text/TextClasses.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Text/FontEngine.h"
#include "Runtime/Text/TextGenerator.h"

using namespace InternalCalls;
using NativeFont = TextRenderingPrivate::Font;

namespace
{
using ManagedCharacterInfo = VexelEngine::CharacterInfo;
// Lets managed fonts and text generators work on native objects. The table near the end pairs each
// managed method name with a function here, which finds the native object behind self, converts
// the arguments, calls it and converts the result back. A font is an engine object bound to its
// managed wrapper, while a generator is a record held in a slot of the managed object until
// Dispose frees it. Vertices, characters and lines cross as raw bytes, which is why their sizes
// are checked here; the field order has to be kept equal by hand. A rebuilt font texture travels
// the other way, through a callback.
static_assert(sizeof(ManagedCharacterInfo) == 56 && sizeof(VexelEngine::UIVertex) == sizeof(UIVertex) &&
              sizeof(VexelEngine::UICharInfo) == sizeof(UICharInfo) &&
              sizeof(VexelEngine::UILineInfo) == sizeof(UILineInfo));

// Truncation toward zero that stays defined for values no int holds.
int32_t TruncateToInt(float value)
{
    // Written as a negated range test so that NaN, which fails both comparisons, also ends at 0.
    // Casting a float outside the int range is undefined. Inside it, 12.9 gives 12 and -3.7 gives
    // -3.
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return 0;
    return (int32_t)value;
}

Managed NewStringArray(const dynamic_array<core::string>& strings)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    // Without the string class no array can be made, and the callers pass this null on to managed
    // code. An empty list is different: it gives an array of length 0.
    if (common == nullptr || common->m_SystemString == nullptr)
        return nullptr;
    ScriptingArrayPtr array = Scripting::NewArray(common->m_SystemString, 1, (int64_t)strings.size());
    for (size_t i = 0; i < strings.size(); ++i)
        Scripting::SetArrayElementReference(array, (uint32_t)i, ToScripting(NewString(strings[i])));
    return reinterpret_cast<Managed>(array);
}

// A null array reads as empty; null elements as empty names.
dynamic_array<core::string> StringsOf(Managed managed)
{
    // The list uses the temporary allocator, so it is meant for use within the current call and
    // not for keeping.
    dynamic_array<core::string> strings(kMemTempAlloc);
    auto* array = reinterpret_cast<ScriptingArrayPtr>(managed);
    const uint32_t length = array != nullptr ? Scripting::GetArrayLength(array) : 0;
    strings.reserve(length);
    for (uint32_t i = 0; i < length; ++i)
    {
        ScriptingObjectPtr element = Scripting::GetArrayElementReference(array, i);
        strings.push_back(element != nullptr ? Utf8Of(ToManaged(element)) : core::string());
    }
    return strings;
}

// ---- Font

Managed FontGetOSInstalledFontNames()
{
    dynamic_array<core::string> names(kMemTempAlloc);
    CollectInstalledFontNames(names);
    return NewStringArray(names);
}

void FontInternalCreateFont(Managed self, Managed name)
{
    // The first label is for the allocation, the second goes to the constructor. The font is then
    // brought up step by step: instance ID, default values, awake, name. The wrapper is bound
    // last, so the managed object is not tied to a half-prepared font.
    NativeFont* font = VexelNew<NativeFont>(kMemBaseObject, kMemBaseObject);
    Object::AllocateAndRegisterInstanceID(font);
    font->Reset();
    font->PostLoadAwake(0);
    font->SetName(name != nullptr ? Utf8Of(name).c_str() : "");
    Scripting::BindManagedWrapper(ToScripting(self), font);
}

void FontInternalCreateDynamicFont(Managed self, Managed names, int32_t size)
{
    NativeFont* font = TextRenderingPrivate::CreateDynamicFont(StringsOf(names), size);
    // When no font comes back, self is left unbound here and nothing is raised.
    if (font != nullptr)
        Scripting::BindManagedWrapper(ToScripting(self), font);
}

Managed FontGetMaterial(Managed self)
{
    return WrapperOf(NativeOf<NativeFont>(self).GetMaterial());
}

void FontSetMaterial(Managed self, Managed material)
{
    NativeFont& font = NativeOf<NativeFont>(self);
    // The material goes in as a PPtr built from its instance ID, so the font is given an ID-based
    // reference and not a raw pointer.
    font.SetMaterial(PPtr<Vexel::Material>(Scripting::GetInstanceIDOfManagedObject(ToScripting(material))));
}

bool FontHasCharacter(Managed self, uint16_t character)
{
    // The managed call has only a character to give, so size and style are both passed as 0.
    return NativeOf<NativeFont>(self).HasCharacter(character, 0, 0);
}

Managed FontGetFontNames(Managed self)
{
    return NewStringArray(NativeOf<NativeFont>(self).GetFontNames());
}

void FontSetFontNames(Managed self, Managed names)
{
    // Assigning a null array sets an empty list of names, because StringsOf reads null as length
    // 0.
    NativeOf<NativeFont>(self).SetFontNames(StringsOf(names));
}

Managed FontGetCharacterInfos(Managed self)
{
    NativeFont& font = NativeOf<NativeFont>(self);
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (common == nullptr || common->m_CharacterInfo == nullptr)
        return nullptr;
    const dynamic_array<::CharacterInfo>& rects = font.GetCharacterRects();
    ScriptingArrayPtr array = Scripting::NewArray(common->m_CharacterInfo, 1, (int64_t)rects.size());
    // The ascent belongs to the whole font, not to a character, so it is worked out once and
    // repeated in each record.
    const int32_t ascent = TruncateToInt(font.GetAscent());
    for (size_t i = 0; i < rects.size(); ++i)
    {
        // The elements are structs stored inside the array, so writing through the element address
        // fills the array directly. The size passed is the step from one element to the next,
        // which the check at the top pins to 56 bytes.
        auto* out = static_cast<ManagedCharacterInfo*>(
            Scripting::GetArrayElementAddress(array, (uint32_t)i, (int32_t)sizeof(ManagedCharacterInfo)));
        const ::CharacterInfo& in = rects[i];
        // Copied field by field, because the two records differ: the native one also has
        // lastUsedFrame, and the managed one also has the ascent.
        out->index = in.index;
        out->uv = VexelEngine::Rect(in.uv.x, in.uv.y, in.uv.width, in.uv.height);
        out->vert = VexelEngine::Rect(in.vert.x, in.vert.y, in.vert.width, in.vert.height);
        out->width = in.width;
        out->size = in.size;
        out->style = in.style;
        out->flipped = in.flipped;
        out->ascent = ascent;
    }
    return reinterpret_cast<Managed>(array);
}

void FontSetCharacterInfos(Managed self, Managed infos)
{
    NativeFont& font = NativeOf<NativeFont>(self);
    auto* array = reinterpret_cast<ScriptingArrayPtr>(infos);
    // A null array counts as length 0, so assigning null hands the font an empty set of
    // characters.
    const uint32_t length = array != nullptr ? Scripting::GetArrayLength(array) : 0;
    dynamic_array<::CharacterInfo> rects(kMemTempAlloc);
    rects.reserve(length);
    for (uint32_t i = 0; i < length; ++i)
    {
        const auto* in = static_cast<const ManagedCharacterInfo*>(
            Scripting::GetArrayElementAddress(array, i, (int32_t)sizeof(ManagedCharacterInfo)));
        ::CharacterInfo out;
        // The managed ascent is not read back; the getter derives it from the font each time.
        out.index = in->index;
        out.uv = Rectf(in->uv.x, in->uv.y, in->uv.width, in->uv.height);
        out.vert = Rectf(in->vert.x, in->vert.y, in->vert.width, in->vert.height);
        out.width = in->width;
        out.size = in->size;
        out.style = in->style;
        // Managed code has no such field, so each record starts at frame 0.
        out.lastUsedFrame = 0;
        out.flipped = in->flipped;
        rects.push_back(out);
    }
    // The font is touched only once the full list has been read, so it receives the new characters
    // in a single call.
    font.SetCharacterRects(rects);
}

void FontRequestCharactersInTexture(Managed self, Managed text, int32_t size, int32_t style)
{
    NativeFont& font = NativeOf<NativeFont>(self);
    // The text goes from managed string to UTF-8 and back to UTF-16 for the font. A null string
    // becomes an empty one, so the font is asked for no characters.
    const core::string utf8 = text != nullptr ? Utf8Of(text) : core::string();
    UTF16String characters(utf8.c_str());
    // With no rich text tags, the whole text is requested in the one size and style given, at a
    // scale of 1.
    dynamic_array<RichTextTag> noTags(kMemTempAlloc);
    font.CacheFontForText(characters.GetData(), characters.GetLength(), size, 1, style, noTags);
}

bool FontGetCharacterInfo(Managed self, uint16_t character, ManagedCharacterInfo* info, int32_t size,
                          int32_t style)
{
    NativeFont& font = NativeOf<NativeFont>(self);
    // Tested before info is looked at: for a character not in the texture the caller's record
    // stays unwritten, and a null info goes unnoticed.
    if (!font.IsCharacterInTexture(character, size, style))
        return false;
    ManagedCharacterInfo& out = *static_cast<ManagedCharacterInfo*>(Scripting::CheckNotNull(info));
    // The font fills native rectangles, which are then converted, since the managed record has its
    // own rectangle type.
    Rectf vert, uv;
    bool flipped = false;
    font.GetCharacterRenderInfo(character, size, style, vert, uv, flipped);
    out.index = character;
    out.size = size;
    out.style = style;
    out.uv = VexelEngine::Rect(uv.x, uv.y, uv.width, uv.height);
    out.vert = VexelEngine::Rect(vert.x, vert.y, vert.width, vert.height);
    out.flipped = flipped;
    out.width = font.GetCharacterWidth(character, size, style);
    out.ascent = TruncateToInt(font.GetAscent());
    return true;
}

bool FontGetDynamic(Managed self)
{
    return NativeOf<NativeFont>(self).IsDynamic();
}

int32_t FontGetAscent(Managed self)
{
    // The fraction is dropped, not rounded: an ascent of 14.8 is reported as 14.
    return TruncateToInt(NativeOf<NativeFont>(self).GetAscent());
}

int32_t FontGetLineHeight(Managed self)
{
    // The managed line height is the font's line spacing, cut to a whole number in the same way.
    return TruncateToInt(NativeOf<NativeFont>(self).GetLineSpacing());
}

int32_t FontGetFontSize(Managed self)
{
    return NativeOf<NativeFont>(self).GetFontSize();
}

// ---- TextGenerator

TextGenerator& GeneratorOf(Managed self)
{
    TextGenerator* generator = RecordOf<TextGenerator>(self);
    if (generator == nullptr)
        Scripting::RaiseNullReferenceException("GetRef");
    // Counts on the raise above leaving the function; otherwise this would dereference null. The
    // generator calls other than Init and Dispose come through here, so using a disposed generator
    // raises.
    return *generator;
}

void GeneratorInit(Managed self)
{
    // Has to come first, as the record is looked up inside self.
    if (self == nullptr)
        Scripting::RaiseNullReferenceException("GetRef");
    // A second Init keeps the generator already there; replacing it would leak the first one with
    // its results.
    if (RecordOf<TextGenerator>(self) != nullptr)
        return;
    // The label must be the one GeneratorDispose passes to VexelDelete.
    SetRecord(self, VexelNew<TextGenerator>(kMemFont));
}

void GeneratorDispose(Managed self)
{
    // Looks the record up directly and not through GeneratorOf, because disposing twice has to do
    // nothing instead of raising.
    TextGenerator* generator = RecordOf<TextGenerator>(self);
    if (generator == nullptr)
        return;
    // Cleared first: the finaliser that follows a Dispose finds nothing to free.
    SetRecord<TextGenerator>(self, nullptr);
    VexelDelete(generator, kMemFont);
}

bool GeneratorPopulate(Managed self, Managed text, Managed font, const ColorRGBA* color, int32_t fontSize,
                       float scaleFactor, float lineSpacing, int32_t style, bool richText, bool bestFit,
                       int32_t minSize, int32_t maxSize, int32_t verticalOverflow, int32_t horizontalOverflow,
                       bool updateBounds, int32_t anchor, float extentsX, float extentsY, float pivotX,
                       float pivotY, bool generateOutOfBounds)
{
    // The managed side sends the settings as a flat argument list, with vectors split into floats
    // and the colour by pointer. They are gathered into one structure here. A missing generator is
    // reported before the colour pointer is examined.
    TextGenerator& generator = GeneratorOf(self);
    TextGenerationSettings settings;
    settings.color = *static_cast<const ColorRGBA*>(Scripting::CheckNotNull(color));
    settings.fontSize = fontSize;
    settings.scaleFactor = scaleFactor;
    settings.lineSpacing = lineSpacing;
    settings.style = style;
    settings.richText = richText;
    settings.bestFit = bestFit;
    settings.minSize = minSize;
    settings.maxSize = maxSize;
    settings.verticalOverflow = verticalOverflow;
    settings.horizontalOverflow = horizontalOverflow;
    settings.updateBounds = updateBounds;
    settings.anchor = anchor;
    settings.extents = Vector2f(extentsX, extentsY);
    settings.pivot = Vector2f(pivotX, pivotY);
    settings.generateOutOfBounds = generateOutOfBounds;
    // Stays empty when the text is null, so null and the empty string are laid out alike.
    UTF16String characters;
    if (auto* string = reinterpret_cast<zeptoc::String*>(text))
        characters.AssignFromScriptingString(reinterpret_cast<const UTF16Char*>(string->GetChars()),
                                             string->GetLength());
    // A null font is passed on to Populate as null and not turned into an exception here.
    return generator.Populate(characters, NativeOrNull<NativeFont>(font), settings);
}

void GeneratorRectExtents(Managed self, Rectf* value)
{
    TextGenerator& generator = GeneratorOf(self);
    // Only the size comes from the generator and the position is fixed at zero: extents of (160,
    // 30) are written as the rectangle (0, 0, 160, 30).
    const Vector2f extents = generator.GetExtents();
    *static_cast<Rectf*>(Scripting::CheckNotNull(value)) = Rectf(0.0f, 0.0f, extents.x, extents.y);
}

// Fills a managed List<T> with the records, reusing its items array when it is large enough.
template <class Managed_T, class T> void FillList(Managed list, const dynamic_array<T>& records)
{
    // The copy below is raw, so T and Managed_T must have the same layout and hold no references
    // that need counting. A new pair of types needs its own size check at the top of the file.
    auto* target = static_cast<zeptoc::List<Managed_T>*>(Scripting::CheckNotNull(list));
    const int32_t count = (int32_t)records.size();
    // Old items are not carried over, since the list is overwritten from the start. With a
    // capacity of 4 and 6 records a new array of 6 is made; a later call with 3 records keeps that
    // array and only lowers the size.
    if (target->get_Capacity() < count)
        target->m_Items = zeptoc::StaticRefCast<zeptoc::TypedArray<Managed_T>>(
            zeptoc::NewArray(zeptoc::detail::ClassOfType<Managed_T>(), count));
    // An empty container may return a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (count > 0)
        memcpy((void*)target->Data(), records.data(), sizeof(T) * (size_t)count);
    target->m_Size = count;
    // A managed List changes its version whenever its content changes, and enumerators compare it.
    // Without this step a loop already running over the list would carry on over replaced records.
    ++target->m_Version;
}

// Makes a new array of exactly the right length on each call, where FillList reuses the caller's
// storage. The same demand for matching layouts applies.
template <class Managed_T, class T> Managed NewRecordArray(const dynamic_array<T>& records)
{
    zeptoc::Ref<zeptoc::Array> array =
        zeptoc::NewArray(zeptoc::detail::ClassOfType<Managed_T>(), (int64_t)records.size());
    if (!records.empty())
        memcpy(array->GetElements(), records.data(), sizeof(T) * records.size());
    // The local Ref would drop the array when the function ends, so it is moved into
    // KeepTransientAs before the raw pointer is returned.
    return reinterpret_cast<Managed>(zeptoc::KeepTransientAs(std::move(array)));
}

void GeneratorGetVertices(Managed self, Managed list)
{
    TextGenerator& generator = GeneratorOf(self);
    // Only the managed type is named; the native one is deduced from the generator's records, so a
    // wrong pairing would still compile.
    FillList<VexelEngine::UIVertex>(list, generator.GetVertices());
}

void GeneratorGetCharacters(Managed self, Managed list)
{
    TextGenerator& generator = GeneratorOf(self);
    FillList<VexelEngine::UICharInfo>(list, generator.GetCharacters());
}

void GeneratorGetLines(Managed self, Managed list)
{
    TextGenerator& generator = GeneratorOf(self);
    FillList<VexelEngine::UILineInfo>(list, generator.GetLines());
}

int32_t GeneratorVertexCount(Managed self)
{
    return GeneratorOf(self).GetVertexCount();
}

int32_t GeneratorCharacterCount(Managed self)
{
    return GeneratorOf(self).GetCharacterCount();
}

int32_t GeneratorLineCount(Managed self)
{
    return GeneratorOf(self).GetLineCount();
}

int32_t GeneratorBestFitSize(Managed self)
{
    return GeneratorOf(self).GetFontSizeUsedForBestFit();
}

Managed GeneratorVerticesArray(Managed self)
{
    // GeneratorOf runs before any array is made, so a disposed generator raises without
    // allocating.
    return NewRecordArray<VexelEngine::UIVertex>(GeneratorOf(self).GetVertices());
}

Managed GeneratorCharactersArray(Managed self)
{
    return NewRecordArray<VexelEngine::UICharInfo>(GeneratorOf(self).GetCharacters());
}

Managed GeneratorLinesArray(Managed self)
{
    return NewRecordArray<VexelEngine::UILineInfo>(GeneratorOf(self).GetLines());
}

// The font's texture was rebuilt: the managed event and the font's own callback hear of it.
void NotifyFontTextureRebuilt(NativeFont& font)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    // The classes are looked up on each notice, so one that arrives while the managed method is
    // unavailable is dropped quietly.
    if (common == nullptr || !common->m_Font_InvokeTextureRebuilt_Internal.IsValid())
        return;
    ScriptingInvocation invocation(common->m_Font_InvokeTextureRebuilt_Internal);
    invocation.Arguments().AddObject(Scripting::GetManagedWrapper(&font));
    // Receives whatever a managed handler throws. It is not passed on, so the native code that
    // rebuilt the texture continues as usual.
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, 0);
}

// The names are plain text that has to match the managed declarations exactly, and the compiler
// cannot notice a misspelt one. When a managed signature changes, the function listed beside it
// must change too.
const InternalCallEntry kEntries[] = {
    MakeInternalCallEntry("VexelEngine.Font::GetOSInstalledFontNames", &FontGetOSInstalledFontNames),
    MakeInternalCallEntry("VexelEngine.Font::Internal_CreateFont", &FontInternalCreateFont),
    MakeInternalCallEntry("VexelEngine.Font::Internal_CreateDynamicFont", &FontInternalCreateDynamicFont),
    MakeInternalCallEntry("VexelEngine.Font::get_material", &FontGetMaterial),
    MakeInternalCallEntry("VexelEngine.Font::set_material", &FontSetMaterial),
    MakeInternalCallEntry("VexelEngine.Font::HasCharacter", &FontHasCharacter),
    MakeInternalCallEntry("VexelEngine.Font::get_fontNames", &FontGetFontNames),
    MakeInternalCallEntry("VexelEngine.Font::set_fontNames", &FontSetFontNames),
    MakeInternalCallEntry("VexelEngine.Font::get_characterInfo", &FontGetCharacterInfos),
    MakeInternalCallEntry("VexelEngine.Font::set_characterInfo", &FontSetCharacterInfos),
    MakeInternalCallEntry("VexelEngine.Font::RequestCharactersInTexture", &FontRequestCharactersInTexture),
    MakeInternalCallEntry("VexelEngine.Font::GetCharacterInfo", &FontGetCharacterInfo),
    MakeInternalCallEntry("VexelEngine.Font::get_dynamic", &FontGetDynamic),
    MakeInternalCallEntry("VexelEngine.Font::get_ascent", &FontGetAscent),
    MakeInternalCallEntry("VexelEngine.Font::get_lineHeight", &FontGetLineHeight),
    MakeInternalCallEntry("VexelEngine.Font::get_fontSize", &FontGetFontSize),
    MakeInternalCallEntry("VexelEngine.TextGenerator::Init", &GeneratorInit),
    MakeInternalCallEntry("VexelEngine.TextGenerator::Dispose_cpp", &GeneratorDispose),
    MakeInternalCallEntry("VexelEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp",
                          &GeneratorPopulate),
    MakeInternalCallEntry("VexelEngine.TextGenerator::INTERNAL_get_rectExtents", &GeneratorRectExtents),
    MakeInternalCallEntry("VexelEngine.TextGenerator::GetVerticesInternal", &GeneratorGetVertices),
    MakeInternalCallEntry("VexelEngine.TextGenerator::GetCharactersInternal", &GeneratorGetCharacters),
    MakeInternalCallEntry("VexelEngine.TextGenerator::GetLinesInternal", &GeneratorGetLines),
    MakeInternalCallEntry("VexelEngine.TextGenerator::get_vertexCount", &GeneratorVertexCount),
    MakeInternalCallEntry("VexelEngine.TextGenerator::get_characterCount", &GeneratorCharacterCount),
    MakeInternalCallEntry("VexelEngine.TextGenerator::get_lineCount", &GeneratorLineCount),
    MakeInternalCallEntry("VexelEngine.TextGenerator::get_fontSizeUsedForBestFit", &GeneratorBestFitSize),
    MakeInternalCallEntry("VexelEngine.TextGenerator::GetVerticesArray", &GeneratorVerticesArray),
    MakeInternalCallEntry("VexelEngine.TextGenerator::GetCharactersArray", &GeneratorCharactersArray),
    MakeInternalCallEntry("VexelEngine.TextGenerator::GetLinesArray", &GeneratorLinesArray),
};
} // namespace

void RegisterTextBindings()
{
    RegisterInternalCalls(kEntries);
    // Can be installed before the managed classes exist, because the callback returns at once when
    // they are not there.
    TextRenderingPrivate::SetFontTextureRebuiltCallback(&NotifyFontTextureRebuilt);
}
