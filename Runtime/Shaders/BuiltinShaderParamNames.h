#pragma once
// The fixed names of the device's built-in shader parameters: matrices, vectors and textures, each
// group with its aliases. A name's group and position decide its property id (FastPropertyName) and
// where the device keeps its value. The per-draw instance matrices have a table of their own that
// only program parameter lists consult.
#include <cstdint>

constexpr int32_t kBuiltinVectorParamCount = 116;
constexpr int32_t kBuiltinMatrixParamCount = 17;
constexpr int32_t kBuiltinTexEnvParamCount = 24;
constexpr int32_t kBuiltinInstanceMatrixCount = 6;

// Builds the sorted lookup arrays; no effect when they exist.
void InitBuiltinParamTables();
void CleanupBuiltinParamTables();

// Exact, case-sensitive match; an alias answers the index of the name it stands for. The index
// output may be null; a miss leaves it untouched. The tables are built on first use when needed.
bool FindBuiltinInstanceMatrix(const char* name, int32_t* index);
bool FindBuiltinVectorParam(const char* name, int32_t* index);
bool FindBuiltinMatrixParam(const char* name, int32_t* index);
bool FindBuiltinTexEnvParam(const char* name, int32_t* index);

// The table's name of a group index; static text. An index outside the group gives "".
const char* GetBuiltinInstanceMatrixName(int32_t index);
const char* GetBuiltinVectorParamName(int32_t index);
const char* GetBuiltinMatrixParamName(int32_t index);
const char* GetBuiltinTexEnvParamName(int32_t index);
