/*
 * Gives a fixed list of shader property names their ids during start-up and hands out both lists.
 * Registration stores a callback, the start-up pass runs it to fill one FastPropertyName per list
 * entry, and the id getter then copies those indices into a plain array. The names, the
 * FastPropertyName objects and the copied ids are parallel: entry i means the same name in all
 * three.
 */
#include "Runtime/Shaders/TerrainPropertyNames.h"

#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Shaders/FastPropertyName.h"

namespace
{
// One list, so that the order does not depend on the order of static initialisers across files.
const char* const kTerrainNames[kTerrainPropertyNameCount] = {
    "_MainTex",
    "_MainTex",
    "_MainTex",
    "_Cutoff",
    "_maxDistanceSqr",
    "_CameraPosition",
    "_WaveAndDistance",
    "_WavingTint",
    "_CameraRight",
    "_CameraUp",
    // Terrain splat maps.
    "_Control",
    "_SpecColor",
    "_Shininess",
    "_Smoothness",
    "_SpecularTex",
    "_MetallicTex",
    "_Splat0",
    "_Splat1",
    "_Splat2",
    "_Splat3",
    "_Normal0",
    "_Normal1",
    "_Normal2",
    "_Normal3",
    "_Specular0",
    "_Specular1",
    "_Specular2",
    "_Specular3",
    "_Metallic0",
    "_Metallic1",
    "_Metallic2",
    "_Metallic3",
    "_Smoothness0",
    "_Smoothness1",
    "_Smoothness2",
    "_Smoothness3",
    // Trees.
    "_Wind",
    "_WindQuality",
    "_Wind",
    "_WindQuality",
    "_TerrainTreeLightDirections0",
    "_TerrainTreeLightDirections1",
    "_TerrainTreeLightDirections2",
    "_TerrainTreeLightDirections3",
    "_TerrainTreeLightColors0",
    "_TerrainTreeLightColors1",
    "_TerrainTreeLightColors2",
    "_TerrainTreeLightColors3",
};

FastPropertyName gTerrainIDs[kTerrainPropertyNameCount];
int32_t gTerrainIDValues[kTerrainPropertyNameCount];
bool gTerrainNamesRegistered = false;

void InternTerrainNames(void*)
{
    // Interned at once when the table exists, otherwise queued in this order for its creation.
    for (int32_t i = 0; i < kTerrainPropertyNameCount; ++i)
        gTerrainIDs[i].Init(kTerrainNames[i]);
}
} // namespace

const char* const* GetTerrainPropertyNames()
{
    return kTerrainNames;
}

// Refills one static array on every call and returns it, so a pointer taken before the start-up
// pass keeps showing -1 until this is called again. Entries 0 to 2 share an id, since all three
// are "_MainTex".
const int32_t* GetTerrainPropertyIDs()
{
    for (int32_t i = 0; i < kTerrainPropertyNameCount; ++i)
        gTerrainIDValues[i] = gTerrainIDs[i].index;
    return gTerrainIDValues;
}

void RegisterTerrainPropertyNames()
{
    if (gTerrainNamesRegistered)
        return;
    gTerrainNamesRegistered = true;
    RegisterStaticInitCleanup(&InternTerrainNames, nullptr, 0, nullptr);
}
