#pragma once
// The shader description parser and its driver. One parse runs at a time, on the main thread; the
// parser, the scanner and the pass-state stack are process-global.
#include <cstddef>
#include <cstdint>

#include "Runtime/Shaders/ShaderDesc/ParserTree.h"
#include "Runtime/Shaders/ShaderDesc/ShaderErrors.h"

class BaseAllocator;

namespace ShaderDesc
{
// What one parse shares between the driver, the grammar and the scanner.
struct ParseContext
{
    ShaderErrors* errors = nullptr;
    ParserShader* shader = nullptr;
    int32_t renderer = 0;
    // The program lists of the pass being read, indexed by program type (slot 0 stays empty).
    ParserSubProgramList* programSlots[kProgramSlotCount] = {};
    // Set while a subprogram for another graphics API is read and dropped.
    bool skipSubProgram = false;
};

ParseContext& GetParseContext();
// Frees the program lists left in the slots.
void ClearProgramSlots();

// 0 on success, 1 on a syntax error, 2 when the parser's stacks would pass 10,000 entries. The
// scanner has begun on the text, the initial pass state is pushed and the context is set.
int ParseShaderText();
// Adds "Parse error: %s" with the scanner's current line, as an error.
void ReportParseError(const char* message);

// True when the per-API program block is for another graphics API than the renderer's.
bool IsProgramBlockForOtherAPI(int32_t renderer, const char* apiText);

// Parses a shader text into its tree; null (with the messages in the list) when the parse fails.
// The caller owns the tree (VexelDelete with the Shader label).
ParserShader* ParseShaderSource(const char* text, size_t length, int32_t renderer, ShaderErrors& errors);
// The name of the last Shader statement read.
const char* GetCurrentShaderName();
void SetCurrentShaderName(const char* name);
} // namespace ShaderDesc
