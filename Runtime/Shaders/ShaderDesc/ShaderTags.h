#pragma once
// Tag names and values of subshaders and passes as dense ids from one process-wide registry, the
// light modes of passes and their render-path groups. Main thread only.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"

// Tag name id -> tag value id.
typedef core::map<int32_t, int32_t, kMemShader> ShaderTagMap;

// The id of a text, registered when new; texts differing only in ASCII letter case share one id.
int32_t GetShaderTagID(const char* text);

namespace ShaderDesc
{
enum BuiltinShaderTag : int32_t
{
    kTagLightMode = 0,
    kTagShadowCaster = 1,
    kTagShadowCollector = 2,
    kTagVertex = 3,
    kTagVertexLM = 4,
    kTagVertexLMRGBM = 5,
    kTagTrue = 6,
    kTagQueue = 7,
    kTagRequireOptions = 8,
    kTagForceNoShadowCasting = 9,
    kTagIgnoreProjector = 10,
    kTagShadowSupport = 11,
    kBuiltinShaderTagCount = 12,
};

enum LightMode : int32_t
{
    kLightModeAlways = 0,
    kLightModeVertex = 1,
    kLightModeVertexLM = 2,
    kLightModeVertexLMRGBM = 3,
    kLightModeForwardBase = 4,
    kLightModeForwardAdd = 5,
    kLightModePrePassBase = 6,
    kLightModePrePassFinal = 7,
    kLightModeShadowCaster = 8,
    kLightModeShadowCollector = 9,
    kLightModeDeferred = 10,
    kLightModeMeta = 11,
    kLightModeCount = 12,
};

// Render path groups: 0 vertex, 1 vertex lightmapped, 2 forward, 3 light pre-pass, 4 deferred,
// 5 none.
constexpr int32_t kRenderPathGroupNone = 5;

// The registered text of an id, or "<unknown tag>".
const char* GetShaderTagName(int32_t id);
void InitShaderTags();
void CleanupShaderTags();

const char* GetLightModeName(int32_t lightMode);
int32_t GetLightModeRenderPathGroup(int32_t lightMode);
// The light mode a pass with these tags has, and whether it asks for soft vegetation. An unknown
// light-mode text logs "Invalid lightMode: " with the text and gives ALWAYS.
void ComputeLightModeFromTags(const ShaderTagMap& tags, int32_t& lightMode, bool& requiresSoftVegetation);

core::string ToUpperCopy(const char* text);
void ToUpperInPlace(char* text);
} // namespace ShaderDesc
