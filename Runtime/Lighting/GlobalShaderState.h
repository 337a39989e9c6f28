#pragma once
// The process-wide shader keywords and global textures the render settings set. The global property
// sheet and keyword state of the shader system take these over when they exist; until then the
// render loops read them here. Main thread only.
#include <cstdint>

#include "Runtime/Shaders/ShaderKeywords.h"

ShaderKeywordSet& GetGlobalShaderKeywords();
// A global texture by name (instance ID, 0 = none); names are "_LightTextureB0" and "_HaloFalloff".
void SetGlobalShaderTexture(const char* name, int32_t textureID);
int32_t GetGlobalShaderTexture(const char* name);
// Writes a built-in vector parameter by name; false when the name is not a built-in vector.
bool SetBuiltinVector(const char* name, float x, float y, float z, float w);
// The same through the name's index (-1: not a built-in vector, and nothing is written). The name
// tables are fixed, so a caller may look the index up once and keep it.
int32_t FindBuiltinVectorIndex(const char* name);
bool SetBuiltinVector(int32_t index, float x, float y, float z, float w);
bool GetBuiltinVector(const char* name, float out[4]);
