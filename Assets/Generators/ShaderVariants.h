#pragma once
// Shader variants from one source: a ".shadergen" file is a shader description whose Program blocks
// are written once and expanded into one SubProgram per API and keyword set, so that a change to a
// lighting block is made in one place. The data builder expands every Assets/Shaders/X.shadergen
// into the shader text of X.shader.
//
// Lines that start with '@' are directives; every other line outside a program is copied as it is.
//
//   @// a comment        dropped from the output
//   @let NAME EXPR       a name for a condition, usable in later conditions
//   @block NAME          a named run of lines (with conditions and @use), up to @endblock
//   @use NAME            the block's lines, expanded for the variant being written
//   @program vp|fp       a Program "vp" or "fp" block, up to @endprogram, made of:
//     @variant APIS : KEYWORDS   one SubProgram per API (gles, gles3, metal) with these keywords, in
//                                the order of the lines and of the APIs on each line
//     @glsl              the OpenGL ES programs: header lines (Bind, SetTexture ...), then
//       @vertex          the vertex stage and
//       @fragment        the fragment stage, written in the GLES 2 dialect
//     @metal             the Metal programs: header lines (Bind, ConstBuffer, Matrix, Vector,
//       @text            SetTexture ...), then the Metal source
//   @if EXPR / @elif EXPR / @else / @endif   lines kept for the variants where EXPR holds
//
// EXPR combines names with !, && , || and parentheses: a keyword (true when the variant has it), an
// API (gles, gles3, metal: true for that API's SubProgram) or a @let name.
//
// Each GLSL program is framed here: "#ifdef VERTEX", "#version 300 es" for gles3, one "#define KW 1"
// per keyword, the stage, "#endif"; the fragment stage starts with "precision mediump float;" (or the
// precision line it opens with) before its defines. For gles3 the stages are turned into the GLES 3 dialect:
// "attribute" becomes "in", "varying" becomes "out" (vertex) or "in" (fragment), texture2D and textureCube
// become texture, and gl_FragColor becomes _glesFragData, declared after the defines. Lines meant only for
// one dialect sit under @if gles3 (or @if gles). A program with no stage (an "fp" program of GLSL, whose text
// lives in the "vp" one) is the bare "!!GLES" or "!!GLES3" marker.
#include <cstdint>
#include <string>
#include <vector>

namespace ShaderVariants
{
struct Expansion
{
    std::string text;
    // The source line (from 1) each line of `text` comes from.
    std::vector<int32_t> sourceLines;
};

struct SourceError
{
    int32_t line = 0;
    std::string message;
};

// False, with every error found, when the source is malformed; `out` is then left empty.
bool Expand(const std::string& source, Expansion& out, std::vector<SourceError>& errors);

// The source line of a line (from 1) of the expanded text; the nearest known line when it is out of
// range.
int32_t SourceLineOf(const Expansion& expansion, int32_t expandedLine);
} // namespace ShaderVariants
