/*
 * Translates the names of built-in shader parameters into indices and back, separately for
 * instance matrices, vectors, matrices and textures. The name arrays are the source of both
 * directions: a name's position is its index. Lookups by name do a binary search in sorted tables
 * that are built from the arrays and the alias lists on first use, or earlier through
 * InitBuiltinParamTables. Lookups by index read the arrays directly and need no tables. After
 * CleanupBuiltinParamTables the next lookup by name builds the tables again.
 */
#include "Runtime/Shaders/BuiltinShaderParamNames.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Containers/dynamic_array.h"

namespace
{
// Order matters in all the name arrays: inserting or moving a name changes the index of those
// behind it, and the alias lists refer to these positions by number.
const char* const kInstanceMatrixNames[kBuiltinInstanceMatrixCount] = {
    "glstate_matrix_mvp",   "glstate_matrix_modelview0",           "_Object2World",
    "_World2Object",        "glstate_matrix_transpose_modelview0", "glstate_matrix_invtrans_modelview0",
};

const char* const kMatrixNames[kBuiltinMatrixParamCount] = {
    "vexel_MatrixV",         "glstate_matrix_projection", "vexel_MatrixVP",         "_WorldToCamera",
    "_CameraToWorld",        "_World2Shadow",             "_World2Shadow1",         "_World2Shadow2",
    "_World2Shadow3",        "vexel_LightmapMatrix",      "_Projector",             "_ProjectorDistance",
    "_ProjectorClip",        "_GUIClipTextureMatrix",     "_LightMatrix0",          "vexel_CameraProjection",
    "vexel_CameraInvProjection",
};

// A second spelling for a parameter that already has an index. Aliases work only from name to
// index; the way back gives the name from the main array.
struct Alias
{
    const char* name;
    int32_t index;
};

// Indices 5 to 8 are _World2Shadow to _World2Shadow3 in kMatrixNames. The first of them has two
// aliases, with and without the trailing 0.
const Alias kMatrixAliases[] = {
    {"vexel_World2Shadow", 5}, {"vexel_World2Shadow0", 5}, {"vexel_World2Shadow1", 6},
    {"vexel_World2Shadow2", 7}, {"vexel_World2Shadow3", 8},
};

// The first 32 entries are four groups of eight, one entry per light: colours from 0, positions
// from 8, spot directions from 16 and attenuations from 24.
const char* const kVectorNames[kBuiltinVectorParamCount] = {
    "vexel_LightColor0", "vexel_LightColor1", "vexel_LightColor2", "vexel_LightColor3",
    "vexel_LightColor4", "vexel_LightColor5", "vexel_LightColor6", "vexel_LightColor7",
    "vexel_LightPosition0", "vexel_LightPosition1", "vexel_LightPosition2", "vexel_LightPosition3",
    "vexel_LightPosition4", "vexel_LightPosition5", "vexel_LightPosition6", "vexel_LightPosition7",
    "vexel_SpotDirection0", "vexel_SpotDirection1", "vexel_SpotDirection2", "vexel_SpotDirection3",
    "vexel_SpotDirection4", "vexel_SpotDirection5", "vexel_SpotDirection6", "vexel_SpotDirection7",
    "vexel_LightAtten0", "vexel_LightAtten1", "vexel_LightAtten2", "vexel_LightAtten3",
    "vexel_LightAtten4", "vexel_LightAtten5", "vexel_LightAtten6", "vexel_LightAtten7",
    "vexel_VertexLightParams", "glstate_lightmodel_ambient", "_WorldSpaceLightPos0", "_LightColor0",
    "_WorldSpaceCameraPos", "vexel_WorldTransformParams", "_ProjectionParams", "_ScreenParams",
    "_ZBufferParams", "vexel_OrthoParams", "_LightPositionRange", "vexel_Ambient",
    "vexel_LightmapFade", "_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2",
    "_ShadowOffsets3", "_LightShadowData", "vexel_LightShadowBias", "_LightSplitsNear",
    "_LightSplitsFar", "vexel_ShadowSplitSpheres0", "vexel_ShadowSplitSpheres1", "vexel_ShadowSplitSpheres2",
    "vexel_ShadowSplitSpheres3", "vexel_ShadowSplitSqRadii", "vexel_ShadowCascadeScales",
    "vexel_ShadowFadeCenterAndType", "vexel_LODFade", "vexel_LightmapST", "vexel_DynamicLightmapST",
    "vexel_SHAr", "vexel_SHAg", "vexel_SHAb", "vexel_SHBr", "vexel_SHBg", "vexel_SHBb", "vexel_SHC",
    "_Time", "_SinTime", "_CosTime", "_PiTime", "vexel_DeltaTime",
    "vexel_4LightPosX0", "vexel_4LightPosY0", "vexel_4LightPosZ0", "vexel_4LightAtten0",
    "vexel_FogStart", "vexel_FogEnd", "vexel_FogDensity", "vexel_FogColor", "vexel_FogParams",
    "vexel_ColorSpaceGrey", "vexel_ColorSpaceDouble", "vexel_ColorSpaceLuminance",
    "vexel_LightGammaCorrectionConsts", "vexel_NPOTScale",
    "vexel_CameraWorldClipPlanes0", "vexel_CameraWorldClipPlanes1", "vexel_CameraWorldClipPlanes2",
    "vexel_CameraWorldClipPlanes3", "vexel_CameraWorldClipPlanes4", "vexel_CameraWorldClipPlanes5",
    "vexel_AmbientSky", "vexel_AmbientEquator", "vexel_AmbientGround", "vexel_ColorSpaceDielectricSpec",
    "_PlanarReflection0", "_PlanarReflection1", "_PlanarReflection2",
    "_PlanarReflectionTangent0", "_PlanarReflectionTangent1", "_PlanarReflectionTangent2",
    "_PlanarReflectionBiTangent0", "_PlanarReflectionBiTangent1", "_PlanarReflectionBiTangent2",
    "vexel_SpecCube0_HDR", "vexel_SpecCube0_BoxMax", "vexel_SpecCube0_BoxMin", "vexel_SpecCube0_ProbePosition",
    "vexel_SpecCube1_HDR", "vexel_SpecCube1_BoxMax", "vexel_SpecCube1_BoxMin", "vexel_SpecCube1_ProbePosition",
};

// Each index is the start of the light's group in kVectorNames plus the light number:
// glstate_light1_position is 8 + 1 = 9, and glstate_light3_attenuation is 24 + 3 = 27. Only lights
// 0 to 3 have such aliases.
const Alias kVectorAliases[] = {
    {"glstate_light0_diffuse", 0},       {"glstate_light1_diffuse", 1},
    {"glstate_light2_diffuse", 2},       {"glstate_light3_diffuse", 3},
    {"glstate_light0_position", 8},      {"glstate_light1_position", 9},
    {"glstate_light2_position", 10},     {"glstate_light3_position", 11},
    {"glstate_light0_attenuation", 24},  {"glstate_light1_attenuation", 25},
    {"glstate_light2_attenuation", 26},  {"glstate_light3_attenuation", 27},
    {"glstate_light0_spotDirection", 16}, {"glstate_light1_spotDirection", 17},
    {"glstate_light2_spotDirection", 18}, {"glstate_light3_spotDirection", 19},
};

// The two spellings of grey are entries of their own, not aliases: "gray" is 3 and "grey" is 4,
// and the ramps are 5 and 6. Code that compares indices has to allow for both.
const char* const kTexEnvNames[kBuiltinTexEnvParamCount] = {
    "white", "black", "red", "gray", "grey", "grayscaleRamp", "greyscaleRamp", "bump",
    "blackCube", "lightmap", "vexel_Lightmap", "vexel_LightmapInd", "vexel_DynamicLightmap",
    "vexel_DynamicDirectionality", "vexel_DynamicNormal", "_DitherMaskLOD", "_DitherMaskLOD2D",
    "vexel_RandomRotation16", "vexel_NHxRoughness", "vexel_SpecCube0", "vexel_SpecCube1",
    "_PlanarReflectionTex0", "_PlanarReflectionTex1", "_PlanarReflectionTex2",
};

static_assert(sizeof(kVectorNames) / sizeof(kVectorNames[0]) == kBuiltinVectorParamCount);

// A row of a sorted table. The index is stored because sorting separates a name from its array
// position. The name points at a string literal and is not owned.
struct Entry
{
    const char* name;
    int32_t index;
};

typedef dynamic_array<Entry> EntryTable;

struct Tables
{
    EntryTable instanceMatrices{kMemShader};
    EntryTable vectors{kMemShader};
    EntryTable matrices{kMemShader};
    EntryTable textures{kMemShader};
};

// Null means that the tables are not built; this is the only sign InitBuiltinParamTables goes by.
Tables* gTables = nullptr;

// Gathers names and aliases in one table and sorts it by strcmp, the order Find relies on. Names
// should be unique within a table, as std::sort does not keep equal entries in order and either
// index could then be found. Without aliases the list may be null, provided its count is 0.
void Fill(EntryTable& table, const char* const* names, int32_t count, const Alias* aliases, int32_t aliasCount)
{
    table.reserve((size_t)(count + aliasCount));
    for (int32_t i = 0; i < count; ++i)
        table.push_back({names[i], i});
    for (int32_t i = 0; i < aliasCount; ++i)
        table.push_back({aliases[i].name, aliases[i].index});
    std::sort(table.begin(), table.end(),
              [](const Entry& a, const Entry& b) { return std::strcmp(a.name, b.name) < 0; });
}

// Binary search by exact, case-sensitive name. On failure *index is left as it was, so callers
// have to look at the result first.
bool Find(const EntryTable& table, const char* name, int32_t* index)
{
    // strcmp must not be given a null pointer, so a null name counts as not found.
    if (name == nullptr)
        return false;
    const Entry* it = std::lower_bound(table.begin(), table.end(), name,
                                       [](const Entry& e, const char* n) { return std::strcmp(e.name, n) < 0; });
    // lower_bound gives the first entry that is not less than the name, which need not be equal:
    // "vexel_SpecCube" lands on "vexel_SpecCube0" in the texture table and has to be rejected
    // here.
    if (it == table.end() || std::strcmp(it->name, name) != 0)
        return false;
    // A null index lets a caller ask only whether the name is built in.
    if (index != nullptr)
        *index = it->index;
    return true;
}

// Lets the lookups work without an earlier call to InitBuiltinParamTables, at the cost of building
// all four tables on the first one.
Tables& GetTables()
{
    InitBuiltinParamTables();
    return *gTables;
}
} // namespace

void InitBuiltinParamTables()
{
    // Makes repeated calls harmless; without it each call would allocate new tables and lose the
    // old ones.
    if (gTables != nullptr)
        return;
    gTables = VexelNew<Tables>(kMemShader);
    Fill(gTables->instanceMatrices, kInstanceMatrixNames, kBuiltinInstanceMatrixCount, nullptr, 0);
    Fill(gTables->vectors, kVectorNames, kBuiltinVectorParamCount, kVectorAliases,
         (int32_t)(sizeof(kVectorAliases) / sizeof(kVectorAliases[0])));
    Fill(gTables->matrices, kMatrixNames, kBuiltinMatrixParamCount, kMatrixAliases,
         (int32_t)(sizeof(kMatrixAliases) / sizeof(kMatrixAliases[0])));
    Fill(gTables->textures, kTexEnvNames, kBuiltinTexEnvParamCount, nullptr, 0);
}

void CleanupBuiltinParamTables()
{
    VexelDelete(gTables, kMemShader);
    // Has to be reset, or InitBuiltinParamTables would take the deleted tables for valid ones.
    gTables = nullptr;
}

bool FindBuiltinInstanceMatrix(const char* name, int32_t* index)
{
    return Find(GetTables().instanceMatrices, name, index);
}
bool FindBuiltinVectorParam(const char* name, int32_t* index)
{
    return Find(GetTables().vectors, name, index);
}
// An alias does not survive the round trip: "vexel_World2Shadow1" gives 6, and
// GetBuiltinMatrixParamName(6) gives "_World2Shadow1".
bool FindBuiltinMatrixParam(const char* name, int32_t* index)
{
    return Find(GetTables().matrices, name, index);
}
bool FindBuiltinTexEnvParam(const char* name, int32_t* index)
{
    return Find(GetTables().textures, name, index);
}

// An index out of range, negative ones included, gives an empty string and not null, so the result
// can be used as a string without a check. The returned pointer is to a literal and stays valid
// after the tables are cleaned up.
const char* GetBuiltinInstanceMatrixName(int32_t index)
{
    return index >= 0 && index < kBuiltinInstanceMatrixCount ? kInstanceMatrixNames[index] : "";
}
const char* GetBuiltinVectorParamName(int32_t index)
{
    return index >= 0 && index < kBuiltinVectorParamCount ? kVectorNames[index] : "";
}
const char* GetBuiltinMatrixParamName(int32_t index)
{
    return index >= 0 && index < kBuiltinMatrixParamCount ? kMatrixNames[index] : "";
}
const char* GetBuiltinTexEnvParamName(int32_t index)
{
    return index >= 0 && index < kBuiltinTexEnvParamCount ? kTexEnvNames[index] : "";
}
