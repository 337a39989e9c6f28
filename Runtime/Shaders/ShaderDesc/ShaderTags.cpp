/*
 * Maps tag texts to integer ids through one registry built on first use, and derives a pass's
 * light mode from such ids. The built-in texts are registered first, so their ids equal the enum
 * values used as map keys. ComputeLightModeFromTags goes the other way, from a value id back to
 * its text, then to a position in the light-mode names. The registry owns copies of its texts
 * until CleanupShaderTags frees them.
 */
#include "Runtime/Shaders/ShaderDesc/ShaderTags.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/Word.h"

namespace
{
struct CaseBlindLess
{
    bool operator()(const char* a, const char* b) const { return CompareStringsIgnoreCase(a, b) < 0; }
};

typedef core::map<const char*, int32_t, kMemShader, CaseBlindLess> TagRegistry;

TagRegistry* gTags = nullptr;

// A text's position here becomes its id, so the order must match BuiltinShaderTag, and no two
// entries may differ only in letter case.
const char* const kBuiltinTagTexts[ShaderDesc::kBuiltinShaderTagCount] = {
    "LIGHTMODE", "SHADOWCASTER", "SHADOWCOLLECTOR", "Vertex", "VertexLM", "VertexLMRGBM",
    "true", "QUEUE", "REQUIREOPTIONS", "FORCENOSHADOWCASTING", "IGNOREPROJECTOR", "SHADOWSUPPORT",
};

const char* const kLightModeNames[ShaderDesc::kLightModeCount] = {
    "ALWAYS", "VERTEX", "VERTEXLM", "VERTEXLMRGBM", "FORWARDBASE", "FORWARDADD", "PREPASSBASE", "PREPASSFINAL",
    "SHADOWCASTER", "SHADOWCOLLECTOR", "DEFERRED", "META",
};
const int32_t kLightModeGroups[ShaderDesc::kLightModeCount] = {5, 0, 1, 1, 2, 2, 3, 3, 5, 5, 4, 5};

TagRegistry& GetTags()
{
    if (gTags == nullptr)
        ShaderDesc::InitShaderTags();
    return *gTags;
}
} // namespace

int32_t GetShaderTagID(const char* text)
{
    if (text == nullptr)
        text = "";
    TagRegistry& tags = GetTags();
    TagRegistry::iterator found = tags.find(text);
    if (found != tags.end())
        return found->second;
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(VEXEL_MALLOC(kMemShader, length + 1));
    std::memcpy(copy, text, length + 1);
    // Entries are not removed singly, so the size is the next free id: after the 12 built-ins, the
    // first new text gets 12.
    int32_t id = (int32_t)tags.size();
    tags.insert(std::make_pair((const char*)copy, id));
    return id;
}

namespace ShaderDesc
{
const char* GetShaderTagName(int32_t id)
{
    // The map is keyed by text, so finding an id takes a linear scan. The pointer returned for a
    // match stays valid until CleanupShaderTags.
    if (gTags != nullptr)
        for (const auto& entry : *gTags)
            if (entry.second == id)
                return entry.first;
    return "<unknown tag>";
}

void InitShaderTags()
{
    if (gTags != nullptr)
        return;
    // The pointer is set before the loop because GetShaderTagID calls GetTags, which would
    // otherwise call back into this function without end.
    gTags = VexelNew<TagRegistry>(kMemShader);
    for (const char* text : kBuiltinTagTexts)
        GetShaderTagID(text);
}

void CleanupShaderTags()
{
    if (gTags == nullptr)
        return;
    // The map holds bare pointers, so deleting it would not free the texts.
    for (auto& entry : *gTags)
        VEXEL_FREE(kMemShader, const_cast<char*>(entry.first));
    VexelDelete(gTags, kMemShader);
    gTags = nullptr;
}

const char* GetLightModeName(int32_t lightMode)
{
    return lightMode >= 0 && lightMode < kLightModeCount ? kLightModeNames[lightMode] : "";
}

int32_t GetLightModeRenderPathGroup(int32_t lightMode)
{
    return lightMode >= 0 && lightMode < kLightModeCount ? kLightModeGroups[lightMode] : kRenderPathGroupNone;
}

void ComputeLightModeFromTags(const ShaderTagMap& tags, int32_t& lightMode, bool& requiresSoftVegetation)
{
    lightMode = kLightModeAlways;
    ShaderTagMap::const_iterator mode = tags.find(kTagLightMode);
    if (mode != tags.end())
    {
        // Tag ids and light modes are numbered separately: value id 3 gives "Vertex", which
        // matches "VERTEX" at position 1, so the mode is 1.
        const char* text = GetShaderTagName(mode->second);
        int32_t found = -1;
        for (int32_t i = 0; i < kLightModeCount && found < 0; ++i)
            if (CompareStringsIgnoreCase(text, kLightModeNames[i]) == 0)
                found = i;
        if (found >= 0)
            lightMode = found;
        else
            ReportLogMessage(("Invalid lightMode: " + core::string(text)).c_str(), 0, "", 299, kLogModeError, 0, 0,
                             nullptr);
    }
    requiresSoftVegetation = false;
    // The option may be one part of a longer value, so the upper-cased text is searched for it.
    ShaderTagMap::const_iterator options = tags.find(kTagRequireOptions);
    if (options != tags.end())
        requiresSoftVegetation = ToUpperCopy(GetShaderTagName(options->second)).find("SOFTVEGETATION") !=
                                 core::string::npos;
}

core::string ToUpperCopy(const char* text)
{
    core::string result = text != nullptr ? text : "";
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return result;
}

void ToUpperInPlace(char* text)
{
    for (; text != nullptr && *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z')
            *text = (char)(*text - 'a' + 'A');
}
} // namespace ShaderDesc
