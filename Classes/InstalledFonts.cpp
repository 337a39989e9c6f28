/*
 * Finds installed fonts through Fontconfig and offers them to the font engine. FindOSFontByFamily
 * and ListInstalledFonts start Fontconfig on first use through InitFontconfig, turn its patterns
 * into OSFontInfo values with InfoOf, and free the Fontconfig objects before returning. The second
 * half converts those values to the engine's FontFaceInfo and exposes both functions as a lookup
 * table. InstallOSFontLookup must run before the engine can reach them.
 */
#include "Classes/InstalledFonts.h"

#include "Runtime/Text/OSFontLookup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <mutex>
#include <strings.h>

namespace platform
{
namespace
{
constexpr size_t kMaxFontPath = 256;

bool StartFontconfig()
{
    if (FcInit() != FcTrue)
        return false;
    // Fontconfig keeps its configuration, and blocks its parser lost, until FcFini: release them at
    // exit, before the leak check, rather than leave them to the end of the process.
    std::atexit(&FcFini);
    return true;
}

// Runs the start once even when several threads ask at the same time; the others wait for its
// result. A failure is remembered and not tried again, and both lookups then return empty results.
bool InitFontconfig()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = StartFontconfig(); });
    return ready;
}

// Reads only the first value of the property. Fontconfig lends a pointer into the pattern, so the
// text is taken into a string before the pattern is destroyed.
core::string StringOf(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr)
        return core::string();
    return core::string(reinterpret_cast<const char*>(value));
}

OSFontInfo InfoOf(FcPattern* pattern)
{
    OSFontInfo info;
    const core::string file = StringOf(pattern, FC_FILE);
    // A path of 256 bytes or more is left empty rather than cut, since a shortened path would name
    // another file; the font itself is still reported.
    if (file.size() < kMaxFontPath)
        info.path = file;
    info.familyName = StringOf(pattern, FC_FAMILY);
    info.name = StringOf(pattern, FC_POSTSCRIPT_NAME);
    // Fonts without a PostScript name fall back to their full name.
    if (info.name.empty())
        info.name = StringOf(pattern, FC_FULLNAME);
    info.styleName = StringOf(pattern, FC_STYLE);
    // A font without weight or slant is listed as neither bold nor italic.
    int weight = 0;
    // Bold starts at FC_WEIGHT_BOLD, so a semibold face is not counted as bold while heavier ones
    // are.
    if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch)
        info.bold = weight >= FC_WEIGHT_BOLD;
    int slant = 0;
    // Any slant other than roman counts, so oblique faces are reported as italic too.
    if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch)
        info.italic = slant != FC_SLANT_ROMAN;
    return info;
}

// A font can carry several family names, for instance in different languages, so all of them are
// compared, ignoring ASCII case.
bool HasFamily(FcPattern* pattern, const char* family)
{
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i)
    {
        if (value != nullptr && strcasecmp(reinterpret_cast<const char*>(value), family) == 0)
            return true;
    }
    return false;
}
} // namespace

uint32_t OSFontSymbolicTraits(bool bold, bool italic)
{
    return (italic ? 1u : 0u) | (bold ? 2u : 0u);
}

// Returns an empty record when the name is empty, Fontconfig is not available or the family is not
// installed. The bold and italic flags in the result are read from the font found, not copied from
// the request.
OSFontInfo FindOSFontByFamily(const core::string& familyName, bool bold, bool italic)
{
    if (familyName.empty() || !InitFontconfig())
        return OSFontInfo();
    FcPattern* wish = FcPatternCreate();
    if (wish == nullptr)
        return OSFontInfo();
    const uint32_t traits = OSFontSymbolicTraits(bold, italic);
    FcPatternAddString(wish, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyName.c_str()));
    FcPatternAddInteger(wish, FC_WEIGHT, (traits & 2u) != 0 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(wish, FC_SLANT, (traits & 1u) != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions have to be done before FcFontMatch: the first applies the user's
    // configuration, the second fills in properties the wish leaves open.
    FcConfigSubstitute(nullptr, wish, FcMatchPattern);
    FcDefaultSubstitute(wish);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, wish, &result);
    FcPatternDestroy(wish);
    OSFontInfo info;
    // Fontconfig always offers some font; only one of the family asked for counts as a match.
    if (match != nullptr && HasFamily(match, familyName.c_str()))
    {
        info = InfoOf(match);
        // The name asked for is replaced by the font's own spelling: a request for "dejavu sans"
        // reports "DejaVu Sans". This also overrides the first family name that InfoOf took.
        info.familyName = familyName;
        FcChar8* value = nullptr;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
        {
            if (value != nullptr && strcasecmp(reinterpret_cast<const char*>(value), familyName.c_str()) == 0)
                info.familyName = reinterpret_cast<const char*>(value);
        }
    }
    if (match != nullptr)
        FcPatternDestroy(match);
    return info;
}

dynamic_array<OSFontInfo> ListInstalledFonts()
{
    dynamic_array<OSFontInfo> fonts(kMemFont);
    if (!InitFontconfig())
        return fonts;
    FcPattern* all = FcPatternCreate();
    // The listed patterns carry only the properties named here, so anything InfoOf reads must be
    // in this list. The typed null ends the variable arguments.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_POSTSCRIPT_NAME, FC_FULLNAME,
                                            FC_WEIGHT, FC_SLANT, static_cast<char*>(nullptr));
    // The empty pattern sets no condition, so every font matches.
    FcFontSet* set = all != nullptr && objects != nullptr ? FcFontList(nullptr, all, objects) : nullptr;
    if (set != nullptr)
    {
        for (int i = 0; i < set->nfont; ++i)
            fonts.push_back(InfoOf(set->fonts[i]));
        // The set owns its patterns, so they must be converted before it is destroyed.
        FcFontSetDestroy(set);
    }
    if (objects != nullptr)
        FcObjectSetDestroy(objects);
    if (all != nullptr)
        FcPatternDestroy(all);
    // Sorted by family and then by name, so the result does not depend on the order Fontconfig
    // lists them in.
    std::sort(fonts.begin(), fonts.end(),
              [](const OSFontInfo& a, const OSFontInfo& b)
              { return a.familyName != b.familyName ? a.familyName < b.familyName : a.name < b.name; });
    return fonts;
}
} // namespace platform

namespace
{
FontFaceInfo ToFaceInfo(const platform::OSFontInfo& info)
{
    FontFaceInfo face;
    face.fontName = info.name;
    face.familyName = info.familyName;
    face.styleName = info.styleName;
    face.path = info.path;
    face.bold = info.bold ? 1 : 0;
    face.italic = info.italic ? 1 : 0;
    return face;
}

// A null family becomes an empty name, which gives an empty record.
FontFaceInfo FindForFontEngine(const char* family, bool bold, bool italic)
{
    return ToFaceInfo(
        platform::FindOSFontByFamily(core::string(family != nullptr ? family : ""), bold, italic));
}

// Appends to the list without clearing what it already holds.
void ListForFontEngine(dynamic_array<FontFaceInfo>& out)
{
    for (const platform::OSFontInfo& info : platform::ListInstalledFonts())
        out.push_back(ToFaceInfo(info));
}

// Has static storage, so the pointer handed to SetOSFontLookup stays valid after the call returns.
const OSFontLookup kFontconfigLookup = {&FindForFontEngine, &ListForFontEngine};
} // namespace

void InstallOSFontLookup()
{
    SetOSFontLookup(&kFontconfigLookup);
}
