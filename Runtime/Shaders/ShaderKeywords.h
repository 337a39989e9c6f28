#pragma once
// Shader keywords: at most 128 per process, indices given in order of first registration (0 to 30
// are the built-in ones below), and any combination held as a 128-bit set. Main thread only.
#include <cstddef>
#include <cstdint>

constexpr int32_t kMaxShaderKeywords = 128;

enum BuiltinShaderKeyword : int32_t
{
    kKeywordSpot = 0,
    kKeywordDirectional = 1,
    kKeywordDirectionalCookie = 2,
    kKeywordPoint = 3,
    kKeywordPointCookie = 4,
    kKeywordShadowsOff = 5,
    kKeywordShadowsDepth = 6,
    kKeywordShadowsScreen = 7,
    kKeywordShadowsCube = 8,
    kKeywordShadowsSoft = 9,
    kKeywordShadowsSplitSpheres = 10,
    kKeywordShadowsNative = 11,
    kKeywordShadowsSingleCascade = 12,
    kKeywordLightmapOff = 13,
    kKeywordLightmapOn = 14,
    kKeywordDirLightmapOff = 15,
    kKeywordDirLightmapCombined = 16,
    kKeywordDirLightmapSeparate = 17,
    kKeywordDynamicLightmapOff = 18,
    kKeywordDynamicLightmapOn = 19,
    kKeywordFogLinear = 20,
    kKeywordFogExp = 21,
    kKeywordFogExp2 = 22,
    kKeywordEmission = 23,
    kKeywordVertexLightOn = 24,
    kKeywordSoftParticlesOn = 25,
    kKeywordHDRLightPrepassOn = 26,
    kKeywordEnableLODFade = 27,
    kKeywordHDROn = 28,
    kKeywordLODFadePercentage = 29,
    kKeywordLODFadeCrossfade = 30,
    kBuiltinShaderKeywordCount = 31,
};

// Keyword i is bit (i mod 64) of word (i div 64). A plain value, compared as 16 bytes. Indices
// outside 0..127 are ignored by every operation (a set answers false for them).
struct ShaderKeywordSet
{
    uint64_t words[2] = {0, 0};

    void Enable(int32_t i)
    {
        if (i >= 0 && i < kMaxShaderKeywords)
            words[i >> 6] |= (uint64_t)1 << (i & 63);
    }
    void Disable(int32_t i)
    {
        if (i >= 0 && i < kMaxShaderKeywords)
            words[i >> 6] &= ~((uint64_t)1 << (i & 63));
    }
    bool IsEnabled(int32_t i) const
    {
        return i >= 0 && i < kMaxShaderKeywords && (words[i >> 6] & ((uint64_t)1 << (i & 63))) != 0;
    }
    int32_t Count() const { return __builtin_popcountll(words[0]) + __builtin_popcountll(words[1]); }
    bool IsEmpty() const { return (words[0] | words[1]) == 0; }
    void Reset() { words[0] = words[1] = 0; }

    ShaderKeywordSet operator&(const ShaderKeywordSet& o) const
    {
        ShaderKeywordSet r;
        r.words[0] = words[0] & o.words[0];
        r.words[1] = words[1] & o.words[1];
        return r;
    }
    ShaderKeywordSet operator|(const ShaderKeywordSet& o) const
    {
        ShaderKeywordSet r;
        r.words[0] = words[0] | o.words[0];
        r.words[1] = words[1] | o.words[1];
        return r;
    }
    ShaderKeywordSet operator~() const
    {
        ShaderKeywordSet r;
        r.words[0] = ~words[0];
        r.words[1] = ~words[1];
        return r;
    }
    bool operator==(const ShaderKeywordSet& o) const { return words[0] == o.words[0] && words[1] == o.words[1]; }
    bool operator!=(const ShaderKeywordSet& o) const { return !(*this == o); }
};

// Hash of all 128 bits, for maps keyed by keyword sets.
struct ShaderKeywordSetHash
{
    size_t operator()(const ShaderKeywordSet& s) const
    {
        uint64_t h = s.words[0] * 0x9E3779B97F4A7C15ull;
        h ^= (s.words[1] + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2));
        return (size_t)(h ^ (h >> 29));
    }
};

// Index of a keyword, registered when new. With 128 registered, a new keyword is not registered:
// the overflow message is logged once and 127 returned.
int32_t GetShaderKeywordIndex(const char* name);
// The set of a space-separated keyword list; the text is not changed.
ShaderKeywordSet ParseShaderKeywordSet(const char* text);
// Name of a registered index, or null.
const char* GetShaderKeywordName(int32_t index);
int32_t GetShaderKeywordCount();

// Made and freed by the shader start-up entry (with the tag registry and the parser's state stack).
void CreateShaderKeywordRegistry();
void DestroyShaderKeywordRegistry();
