#pragma once
// A Metal SubProgram says twice where its values go: its ConstBuffer, Vector, Matrix, SetTexture and
// Bind lines, by which the device writes and binds, and the source's structs and parameters, from which
// the shader reads. The data builder holds one against the other.
#include <memory>
#include <string>
#include <vector>

#include "Platform/Metal/MetalShaderCompiler.h"

namespace ShaderDesc
{
struct ParserSubProgram;
}

// The first disagreement between the SubProgram's lines and its compiled entry function, as a message
// naming the line and the member; empty when they agree.
std::string CheckMetalProgramLayout(const ShaderDesc::ParserSubProgram& lines,
                                    const mtl::ShaderReflection& entry);
