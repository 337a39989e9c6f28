/*
 * Gives shader keywords process-wide indices and turns keyword lists into bit sets. A registry
 * maps each name to the number of names registered before it, with the built-in names first so
 * that their indices match the enum. ParseShaderKeywordSet cuts a text at spaces and sends each
 * piece through GetShaderKeywordIndex, so parsing can register new keywords. The registry owns its
 * name copies until DestroyShaderKeywordRegistry; asking for an index after that builds a new one.
 */
#include "Runtime/Shaders/ShaderKeywords.h"

#include <cstring>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
// Compares the characters, not the pointers, and respects letter case: "Spot" and "SPOT" are two
// keywords.
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

typedef core::map<const char*, int32_t, kMemShader, CStringLess> KeywordMap;

KeywordMap* gKeywords = nullptr;

// The order must match BuiltinShaderKeyword, because a name's position becomes its index. A
// repeated name would shift the ones after it.
const char* const kBuiltinKeywordNames[kBuiltinShaderKeywordCount] = {
    "SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT", "POINT_COOKIE", "SHADOWS_OFF", "SHADOWS_DEPTH",
    "SHADOWS_SCREEN", "SHADOWS_CUBE", "SHADOWS_SOFT", "SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE",
    "SHADOWS_SINGLE_CASCADE", "LIGHTMAP_OFF", "LIGHTMAP_ON", "DIRLIGHTMAP_OFF", "DIRLIGHTMAP_COMBINED",
    "DIRLIGHTMAP_SEPARATE", "DYNAMICLIGHTMAP_OFF", "DYNAMICLIGHTMAP_ON", "FOG_LINEAR", "FOG_EXP", "FOG_EXP2",
    "_EMISSION", "VERTEXLIGHT_ON", "SOFTPARTICLES_ON", "HDR_LIGHT_PREPASS_ON", "ENABLE_LOD_FADE",
    "VEXEL_HDR_ON", "LOD_FADE_PERCENTAGE", "LOD_FADE_CROSSFADE",
};

KeywordMap& GetKeywords()
{
    // Keywords asked for outside start-up and shutdown still get a registry rather than a crash.
    if (gKeywords == nullptr)
        CreateShaderKeywordRegistry();
    return *gKeywords;
}
} // namespace

void CreateShaderKeywordRegistry()
{
    if (gKeywords != nullptr)
        return;
    // Must be set before the loop: GetShaderKeywordIndex reaches the registry through GetKeywords,
    // which would otherwise call this function again.
    gKeywords = VexelNew<KeywordMap>(kMemShader);
    for (int32_t i = 0; i < kBuiltinShaderKeywordCount; ++i)
        GetShaderKeywordIndex(kBuiltinKeywordNames[i]);
}

void DestroyShaderKeywordRegistry()
{
    if (gKeywords == nullptr)
        return;
    for (auto& entry : *gKeywords)
        VEXEL_FREE(kMemShader, const_cast<char*>(entry.first));
    VexelDelete(gKeywords, kMemShader);
    gKeywords = nullptr;
}

int32_t GetShaderKeywordIndex(const char* name)
{
    if (name == nullptr)
        name = "";
    KeywordMap& keywords = GetKeywords();
    KeywordMap::iterator found = keywords.find(name);
    if (found != keywords.end())
        return found->second;

    // Names are not removed singly, so the count is the next free index. The 31 built-ins take 0
    // to 30, which leaves 97 for others.
    int32_t count = (int32_t)keywords.size();
    if (count < kMaxShaderKeywords)
    {
        // The map stores just the pointer, and the caller's text may be a scratch buffer that is
        // soon overwritten, so the name is copied.
        size_t length = std::strlen(name);
        char* copy = static_cast<char*>(VEXEL_MALLOC(kMemShader, length + 1));
        std::memcpy(copy, name, length + 1);
        keywords.insert(std::make_pair((const char*)copy, count));
        return count;
    }

    core::string message = FormatString(
        "Maximum number (%i) of shader keywords exceeded, keyword %s will be ignored.\nYou will have to delete "
        "some shaders or make them use less keywords.\nKeywords used in project now:",
        kMaxShaderKeywords, name);
    for (const auto& entry : keywords)
    {
        message += ' ';
        message += entry.first;
    }
    ReportLogMessageOnce(message, kLogModeErrorWithLocation, 0);
    return kMaxShaderKeywords - 1;
}

ShaderKeywordSet ParseShaderKeywordSet(const char* text)
{
    ShaderKeywordSet set;
    if (text == nullptr)
        return set;
    size_t length = std::strlen(text);
    // One scratch copy for all pieces: short texts on the stack, long ones in temporary memory.
    char stackBuffer[256];
    // A piece has at most length characters, so its terminator fits too. Texts of up to 240
    // characters use the stack buffer.
    size_t scratchSize = length + 16;
    char* scratch = scratchSize <= sizeof(stackBuffer)
                        ? stackBuffer
                        : static_cast<char*>(VEXEL_MALLOC(kMemTempAlloc, scratchSize));
    size_t start = 0;
    while (start < length)
    {
        // Runs of spaces count as one separator; other white space stays part of a name. "SPOT
        // FOG_EXP" enables bits 0 and 21, so the first word becomes 0x200001.
        while (start < length && text[start] == ' ')
            ++start;
        size_t end = start;
        while (end < length && text[end] != ' ')
            ++end;
        if (end > start)
        {
            std::memcpy(scratch, text + start, end - start);
            scratch[end - start] = '\0';
            set.Enable(GetShaderKeywordIndex(scratch));
        }
        start = end;
    }
    if (scratch != stackBuffer)
        VEXEL_FREE(kMemTempAlloc, scratch);
    return set;
}

const char* GetShaderKeywordName(int32_t index)
{
    // A lookup by index does not create the registry. A name found stays valid until the registry
    // is destroyed.
    if (gKeywords == nullptr)
        return nullptr;
    for (const auto& entry : *gKeywords)
        if (entry.second == index)
            return entry.first;
    return nullptr;
}

int32_t GetShaderKeywordCount()
{
    return gKeywords == nullptr ? 0 : (int32_t)gKeywords->size();
}
