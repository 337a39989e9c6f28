#pragma once
// The shader property names of the terrain, detail and tree renderers, interned at start-up in one
// fixed order (those renderers are not part of this engine; only their names are).
#include <cstdint>

constexpr int32_t kTerrainPropertyNameCount = 48;
// The names in interning order (a name that several units intern appears once per unit).
const char* const* GetTerrainPropertyNames();
// The id each entry received; -1 before the start-up pass.
const int32_t* GetTerrainPropertyIDs();

// Adds the interning step to the start-up registry; called before its start-up pass. A second call
// adds nothing.
void RegisterTerrainPropertyNames();
