/*
 * Turns shader description text into a stream of tokens that a parser pulls one at a time.
 * ScanBegin copies the text into a single global record, ScanNextToken reads and advances that
 * record, and ScanEnd frees the copy. At a given position the keyword table and several small
 * matchers report how many characters they could take, and the longest match wins. The current
 * state selects which table rows are active, and a matched row may switch the state for the next
 * token, so one word can mean different things in different blocks. Names and quoted texts leave
 * as separate allocations that outlive the buffer and are released by the caller.
 */
#include "Runtime/Shaders/ShaderDesc/ShaderScanner.h"

#include <climits>
#include <cstring>

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParserGrammar.h"

namespace ShaderDesc
{
namespace
{
// State masks of the keyword table.
constexpr uint16_t Bit(int32_t state)
{
    // The shift yields a wider integer, hence the cast. Nine states fit in 16 bits; a state
    // numbered 16 or above would be cut off to an empty mask. Example: kScanBind is 6, so its mask
    // is 64.
    return (uint16_t)(1u << state);
}
constexpr uint16_t kInitial = Bit(kScanInitial);
// States in which the general keywords stay active beside the state's own ones: 1 + 32 + 64 + 128
// + 256 = 481. The texture stage, fog, color material and stencil states are left out, so there a
// general word counts only if a row names that state.
constexpr uint16_t kAllInclusive =
    Bit(kScanInitial) | Bit(kScanTexGen) | Bit(kScanBind) | Bit(kScanCompare) | Bit(kScanColorMask);
// For COLOR, which has its own row in the bind state. The general row comes earlier in the table
// and would win the tie there, so the bind bit has to be removed from it.
constexpr uint16_t kInclusiveNotBind = kAllInclusive & (uint16_t)~Bit(kScanBind);
constexpr uint16_t kInitialAndStage = Bit(kScanInitial) | Bit(kScanTextureStage);
// Lets a word be redefined inside a texture stage: ONE gives TOK_ONE here, but TOK_BLEND_FACTOR
// with value 1 in the inclusive states.
constexpr uint16_t kStage = Bit(kScanTextureStage);
constexpr uint16_t kFog = Bit(kScanFog);
constexpr uint16_t kStencil = Bit(kScanStencil);
constexpr uint16_t kColorMaterial = Bit(kScanColorMaterial);
constexpr uint16_t kTexGen = Bit(kScanTexGen);
constexpr uint16_t kBind = Bit(kScanBind);
// Comparison names are active in the compare and stencil states alone. In the initial state
// "Always" has no active row and is scanned as an identifier.
constexpr uint16_t kCompare = Bit(kScanCompare);
// Lies outside the valid states, which start at 0, so it cannot be confused with a switch to
// kScanInitial. It must be tested before nextState is stored, because the state is used as an
// array index.
constexpr int8_t kNoChange = -1;

// One row of the table. A text may occur in several rows with different state masks: PASS is
// TOK_PASS in the inclusive states and TOK_SPASS inside a stencil block.
struct Keyword
{
    // Must be non-empty and upper case, since only the input is folded before the comparison. A
    // blank inside it is matched literally, so "PREVIOUS ALPHA" needs exactly one space between
    // the words.
    const char* text;
    int32_t token;
    // Copied to ScannerToken::integer, to tell apart rows that share a token: LESS and EQUAL are
    // both TOK_COMPARE_FUNCTION, with 2 and 3.
    int32_t value;
    uint16_t states;
    // State for the following token, or kNoChange. The "}" rows use it to leave the fog, stencil
    // and texture stage states while returning the same '}' code that the plain character path
    // gives elsewhere.
    int8_t nextState;
};

// In priority order: between keywords of equal length the earlier one wins.
const Keyword kKeywords[] = {
    {"SHADER", TOK_SHADER, 0, kAllInclusive, kNoChange},
    {"PROPERTIES", TOK_PROPERTIES, 0, kAllInclusive, kNoChange},
    {"SUBSHADER", TOK_SUBSHADER, 0, kAllInclusive, kNoChange},
    {"CATEGORY", TOK_CATEGORY, 0, kAllInclusive, kNoChange},
    {"PASS", TOK_PASS, 0, kAllInclusive, kScanInitial},
    {"GRABPASS", TOK_GRABPASS, 0, kAllInclusive, kScanInitial},
    {"USEPASS", TOK_USEPASS, 0, kAllInclusive, kScanInitial},
    {"FALLBACK", TOK_FALLBACK, 0, kAllInclusive, kNoChange},
    {"DEPENDENCY", TOK_DEPENDENCY, 0, kAllInclusive, kNoChange},
    {"CUSTOMEDITOR", TOK_CUSTOMEDITOR, 0, kAllInclusive, kNoChange},
    {"TAGS", TOK_TAGS, 0, kAllInclusive, kNoChange},
    {"NAME", TOK_NAME, 0, kAllInclusive, kNoChange},
    {"LOD", TOK_LOD, 0, kAllInclusive, kNoChange},
    {"RANGE", TOK_RANGE, 0, kAllInclusive, kNoChange},
    {"ON", TOK_TRUE, 0, kAllInclusive, kNoChange},
    {"TRUE", TOK_TRUE, 0, kAllInclusive, kNoChange},
    {"OFF", TOK_FALSE, 0, kAllInclusive, kNoChange},
    {"FALSE", TOK_FALSE, 0, kAllInclusive, kNoChange},
    {"BIND", TOK_BIND, 0, kAllInclusive, kScanBind},
    {"BIND", TOK_BIND, 0, kStage, kNoChange},
    {"BINDCHANNELS", TOK_BINDCHANNELS, 0, kAllInclusive, kNoChange},
    {"PROGRAM", TOK_PROGRAM, 0, kAllInclusive, kScanInitial},
    {"SUBPROGRAM", TOK_SUBPROGRAM, 0, kAllInclusive, kScanInitial},
    {"GPUPROGRAMID", TOK_GPUPROGRAMID, 0, kAllInclusive, kNoChange},
    {"SETTEXTURE", TOK_SETTEXTURE, 0, kInitialAndStage, kScanTextureStage},
    {"FLOAT", TOK_FLOAT, 0, kInitialAndStage, kNoChange},
    {"INT", TOK_FLOAT, 0, kInitialAndStage, kNoChange},
    {"VECTOR", TOK_VECTOR, 0, kInitialAndStage, kNoChange},
    {"MATRIX", TOK_MATRIX, 0, kInitialAndStage, kNoChange},
    {"MATRIXHALF", TOK_MATRIXHALF, 0, kInitialAndStage, kNoChange},
    {"KEYWORDS", TOK_KEYWORDS, 0, kInitialAndStage, kNoChange},
    {"CONSTBUFFER", TOK_CONSTBUFFER, 0, kInitialAndStage, kNoChange},
    {"BINDCB", TOK_BINDCB, 0, kInitialAndStage, kNoChange},
    {"SETBUFFER", TOK_SETBUFFER, 0, kInitialAndStage, kNoChange},
    {"VECTORINT", TOK_VECTORINT, 0, kInitialAndStage, kNoChange},
    {"SCALARINT", TOK_SCALARINT, 0, kInitialAndStage, kNoChange},
    {"VECTORBOOL", TOK_VECTORBOOL, 0, kInitialAndStage, kNoChange},
    {"SCALARBOOL", TOK_SCALARBOOL, 0, kInitialAndStage, kNoChange},
    {"VECTORHALF", TOK_VECTORHALF, 0, kInitialAndStage, kNoChange},
    {"SCALARHALF", TOK_SCALARHALF, 0, kInitialAndStage, kNoChange},
    {"VECTORSHORT", TOK_VECTORSHORT, 0, kInitialAndStage, kNoChange},
    {"SCALARSHORT", TOK_SCALARSHORT, 0, kInitialAndStage, kNoChange},

    {"CULL", TOK_CULL, 0, kAllInclusive, kNoChange},
    {"FRONT", TOK_CULL_MODE, 1, kAllInclusive, kNoChange},
    {"BACK", TOK_CULL_MODE, 2, kAllInclusive, kNoChange},
    {"ZWRITE", TOK_ZWRITE, 0, kAllInclusive, kNoChange},
    {"ZTEST", TOK_ZTEST, 0, kAllInclusive, kScanCompare},
    {"ALPHATEST", TOK_ALPHATEST, 0, kAllInclusive, kScanCompare},
    {"ALPHATOMASK", TOK_ALPHATOMASK, 0, kAllInclusive, kNoChange},
    {"OFFSET", TOK_OFFSET, 0, kAllInclusive, kNoChange},
    {"COLORMASK", TOK_COLORMASK, 0, kAllInclusive, kScanColorMask},
    {"BLEND", TOK_BLEND, 0, kAllInclusive, kScanInitial},
    {"BLENDOP", TOK_BLENDOP, 0, kAllInclusive, kScanInitial},
    {"STENCIL", TOK_STENCIL, 0, kAllInclusive, kScanStencil},
    {"FOG", TOK_FOG, 0, kAllInclusive, kScanFog},
    {"COLOR", TOK_COLOR, 0, kInclusiveNotBind, kNoChange},
    {"LIGHTING", TOK_LIGHTING, 0, kAllInclusive, kNoChange},
    {"SEPARATESPECULAR", TOK_SEPARATESPECULAR, 0, kAllInclusive, kNoChange},
    {"MATERIAL", TOK_MATERIAL, 0, kAllInclusive, kNoChange},
    {"AMBIENT", TOK_AMBIENT, 0, kAllInclusive, kNoChange},
    {"DIFFUSE", TOK_DIFFUSE, 0, kAllInclusive, kNoChange},
    {"SPECULAR", TOK_SPECULAR, 0, kAllInclusive, kNoChange},
    {"EMISSION", TOK_EMISSION, 0, kAllInclusive, kNoChange},
    {"SHININESS", TOK_SHININESS, 0, kAllInclusive, kNoChange},
    {"COLORMATERIAL", TOK_COLORMATERIAL, 0, kAllInclusive, kScanColorMaterial},
    {"2D", TOK_TEXTURE_DIMENSION, 2, kInitialAndStage, kScanTextureStage},
    {"RECT", TOK_TEXTURE_DIMENSION, 2, kInitialAndStage, kScanTextureStage},
    {"3D", TOK_TEXTURE_DIMENSION, 3, kInitialAndStage, kScanTextureStage},
    {"CUBE", TOK_TEXTURE_DIMENSION, 4, kInitialAndStage, kScanTextureStage},
    {"ANY", TOK_TEXTURE_DIMENSION, 5, kInitialAndStage, kScanTextureStage},

    {"ZERO", TOK_BLEND_FACTOR, 0, kAllInclusive, kNoChange},
    {"ONE", TOK_BLEND_FACTOR, 1, kAllInclusive, kNoChange},
    {"DSTCOLOR", TOK_BLEND_FACTOR, 2, kAllInclusive, kNoChange},
    {"SRCCOLOR", TOK_BLEND_FACTOR, 3, kAllInclusive, kNoChange},
    {"ONEMINUSDSTCOLOR", TOK_BLEND_FACTOR, 4, kAllInclusive, kNoChange},
    {"SRCALPHA", TOK_BLEND_FACTOR, 5, kAllInclusive, kNoChange},
    {"ONEMINUSSRCCOLOR", TOK_BLEND_FACTOR, 6, kAllInclusive, kNoChange},
    {"DSTALPHA", TOK_BLEND_FACTOR, 7, kAllInclusive, kNoChange},
    {"ONEMINUSDSTALPHA", TOK_BLEND_FACTOR, 8, kAllInclusive, kNoChange},
    {"SRCALPHASATURATE", TOK_BLEND_FACTOR, 9, kAllInclusive, kNoChange},
    {"ONEMINUSSRCALPHA", TOK_BLEND_FACTOR, 10, kAllInclusive, kNoChange},
    {"CONSTANTCOLOR", TOK_BLEND_FACTOR, 1, kAllInclusive, kNoChange},
    {"CONSTANTALPHA", TOK_BLEND_FACTOR, 1, kAllInclusive, kNoChange},
    {"ONEMINUSCONSTANTCOLOR", TOK_BLEND_FACTOR, 0, kAllInclusive, kNoChange},
    {"ONEMINUSCONSTANTALPHA", TOK_BLEND_FACTOR, 0, kAllInclusive, kNoChange},

    {"ADD", TOK_BLEND_OPERATION, 0, kAllInclusive, kNoChange},
    {"SUB", TOK_BLEND_OPERATION, 1, kAllInclusive, kNoChange},
    {"REVSUB", TOK_BLEND_OPERATION, 2, kAllInclusive, kNoChange},
    {"MIN", TOK_BLEND_OPERATION, 3, kAllInclusive, kNoChange},
    {"MAX", TOK_BLEND_OPERATION, 4, kAllInclusive, kNoChange},
    {"LOGICALCLEAR", TOK_BLEND_OPERATION, 5, kAllInclusive, kNoChange},
    {"LOGICALSET", TOK_BLEND_OPERATION, 6, kAllInclusive, kNoChange},
    {"LOGICALCOPY", TOK_BLEND_OPERATION, 7, kAllInclusive, kNoChange},
    {"LOGICALCOPYINVERTED", TOK_BLEND_OPERATION, 8, kAllInclusive, kNoChange},
    {"LOGICALNOOP", TOK_BLEND_OPERATION, 9, kAllInclusive, kNoChange},
    {"LOGICALINVERT", TOK_BLEND_OPERATION, 10, kAllInclusive, kNoChange},
    {"LOGICALAND", TOK_BLEND_OPERATION, 11, kAllInclusive, kNoChange},
    {"LOGICALNAND", TOK_BLEND_OPERATION, 12, kAllInclusive, kNoChange},
    {"LOGICALOR", TOK_BLEND_OPERATION, 13, kAllInclusive, kNoChange},
    {"LOGICALNOR", TOK_BLEND_OPERATION, 14, kAllInclusive, kNoChange},
    {"LOGICALXOR", TOK_BLEND_OPERATION, 15, kAllInclusive, kNoChange},
    {"LOGICALEQUIV", TOK_BLEND_OPERATION, 16, kAllInclusive, kNoChange},
    {"LOGICALANDREVERSE", TOK_BLEND_OPERATION, 17, kAllInclusive, kNoChange},
    {"LOGICALANDINVERTED", TOK_BLEND_OPERATION, 18, kAllInclusive, kNoChange},
    {"LOGICALORREVERSE", TOK_BLEND_OPERATION, 19, kAllInclusive, kNoChange},
    {"LOGICALORINVERTED", TOK_BLEND_OPERATION, 20, kAllInclusive, kNoChange},
    {"MULTIPLY", TOK_BLEND_OPERATION, 21, kAllInclusive, kNoChange},
    {"SCREEN", TOK_BLEND_OPERATION, 22, kAllInclusive, kNoChange},
    {"OVERLAY", TOK_BLEND_OPERATION, 23, kAllInclusive, kNoChange},
    {"DARKEN", TOK_BLEND_OPERATION, 24, kAllInclusive, kNoChange},
    {"LIGHTEN", TOK_BLEND_OPERATION, 25, kAllInclusive, kNoChange},
    {"COLORDODGE", TOK_BLEND_OPERATION, 26, kAllInclusive, kNoChange},
    {"COLORBURN", TOK_BLEND_OPERATION, 27, kAllInclusive, kNoChange},
    {"HARDLIGHT", TOK_BLEND_OPERATION, 28, kAllInclusive, kNoChange},
    {"SOFTLIGHT", TOK_BLEND_OPERATION, 29, kAllInclusive, kNoChange},
    {"DIFFERENCE", TOK_BLEND_OPERATION, 30, kAllInclusive, kNoChange},
    {"EXCLUSION", TOK_BLEND_OPERATION, 31, kAllInclusive, kNoChange},
    {"HSLHUE", TOK_BLEND_OPERATION, 32, kAllInclusive, kNoChange},
    {"HSLSATURATION", TOK_BLEND_OPERATION, 33, kAllInclusive, kNoChange},
    {"HSLCOLOR", TOK_BLEND_OPERATION, 34, kAllInclusive, kNoChange},
    {"HSLLUMINOSITY", TOK_BLEND_OPERATION, 35, kAllInclusive, kNoChange},

    {"NEVER", TOK_COMPARE_FUNCTION, 1, kCompare, kScanInitial},
    {"LESS", TOK_COMPARE_FUNCTION, 2, kCompare, kScanInitial},
    {"EQUAL", TOK_COMPARE_FUNCTION, 3, kCompare, kScanInitial},
    {"LEQUAL", TOK_COMPARE_FUNCTION, 4, kCompare, kScanInitial},
    {"GREATER", TOK_COMPARE_FUNCTION, 5, kCompare, kScanInitial},
    {"NOTEQUAL", TOK_COMPARE_FUNCTION, 6, kCompare, kScanInitial},
    {"GEQUAL", TOK_COMPARE_FUNCTION, 7, kCompare, kScanInitial},
    {"ALWAYS", TOK_COMPARE_FUNCTION, 8, kCompare, kScanInitial},
    {"NEVER", TOK_COMPARE_FUNCTION, 1, kStencil, kNoChange},
    {"LESS", TOK_COMPARE_FUNCTION, 2, kStencil, kNoChange},
    {"EQUAL", TOK_COMPARE_FUNCTION, 3, kStencil, kNoChange},
    {"LEQUAL", TOK_COMPARE_FUNCTION, 4, kStencil, kNoChange},
    {"GREATER", TOK_COMPARE_FUNCTION, 5, kStencil, kNoChange},
    {"NOTEQUAL", TOK_COMPARE_FUNCTION, 6, kStencil, kNoChange},
    {"GEQUAL", TOK_COMPARE_FUNCTION, 7, kStencil, kNoChange},
    {"ALWAYS", TOK_COMPARE_FUNCTION, 8, kStencil, kNoChange},

    {"COLOR", TOK_COLOR, 0, kFog, kNoChange},
    {"MODE", TOK_MODE, 0, kFog, kNoChange},
    {"DENSITY", TOK_DENSITY, 0, kFog, kNoChange},
    {"RANGE", TOK_RANGE, 0, kFog, kNoChange},
    {"OFF", TOK_FOG_MODE, 0, kFog, kNoChange},
    {"LINEAR", TOK_FOG_MODE, 1, kFog, kNoChange},
    {"EXP", TOK_FOG_MODE, 2, kFog, kNoChange},
    {"EXP2", TOK_FOG_MODE, 3, kFog, kNoChange},
    {"GLOBAL", TOK_FOG_MODE, -1, kFog, kNoChange},
    {"}", '}', 0, kFog, kScanInitial},

    {"REF", TOK_REF, 0, kStencil, kNoChange},
    {"READMASK", TOK_READMASK, 0, kStencil, kNoChange},
    {"WRITEMASK", TOK_WRITEMASK, 0, kStencil, kNoChange},
    {"COMP", TOK_COMP, 0, kStencil, kNoChange},
    {"COMPFRONT", TOK_COMPFRONT, 0, kStencil, kNoChange},
    {"COMPBACK", TOK_COMPBACK, 0, kStencil, kNoChange},
    {"PASS", TOK_SPASS, 0, kStencil, kNoChange},
    {"FAIL", TOK_SFAIL, 0, kStencil, kNoChange},
    {"ZFAIL", TOK_SZFAIL, 0, kStencil, kNoChange},
    {"PASSFRONT", TOK_PASSFRONT, 0, kStencil, kNoChange},
    {"FAILFRONT", TOK_FAILFRONT, 0, kStencil, kNoChange},
    {"ZFAILFRONT", TOK_ZFAILFRONT, 0, kStencil, kNoChange},
    {"PASSBACK", TOK_PASSBACK, 0, kStencil, kNoChange},
    {"FAILBACK", TOK_FAILBACK, 0, kStencil, kNoChange},
    {"ZFAILBACK", TOK_ZFAILBACK, 0, kStencil, kNoChange},
    {"KEEP", TOK_STENCIL_OP, 0, kStencil, kNoChange},
    {"ZERO", TOK_STENCIL_OP, 1, kStencil, kNoChange},
    {"REPLACE", TOK_STENCIL_OP, 2, kStencil, kNoChange},
    {"INCRSAT", TOK_STENCIL_OP, 3, kStencil, kNoChange},
    {"DECRSAT", TOK_STENCIL_OP, 4, kStencil, kNoChange},
    {"INVERT", TOK_STENCIL_OP, 5, kStencil, kNoChange},
    {"INCRWRAP", TOK_STENCIL_OP, 6, kStencil, kNoChange},
    {"DECRWRAP", TOK_STENCIL_OP, 7, kStencil, kNoChange},
    {"}", '}', 0, kStencil, kScanInitial},

    {"EMISSION", TOK_COLOR_MATERIAL_MODE, 1, kColorMaterial, kScanInitial},
    {"AMBIENTANDDIFFUSE", TOK_COLOR_MATERIAL_MODE, 2, kColorMaterial, kScanInitial},

    {"CONSTANTCOLOR", TOK_CONSTANTCOLOR, 0, kStage, kNoChange},
    {"COMBINE", TOK_COMBINE, 0, kStage, kNoChange},
    {"ONE", TOK_ONE, 0, kStage, kNoChange},
    {"QUAD", TOK_QUAD, 0, kStage, kNoChange},
    {"DOUBLE", TOK_DOUBLE, 0, kStage, kNoChange},
    {"LERP", TOK_LERP, 0, kStage, kNoChange},
    {"DOT3", TOK_DOT3, 0, kStage, kNoChange},
    {"DOT3RGBA", TOK_DOT3RGBA, 0, kStage, kNoChange},
    {"LIGHTMAPMODE", TOK_LIGHTMAPMODE, 0, kStage, kNoChange},
    {"TEXGEN", TOK_TEXGEN, 0, kStage, kScanTexGen},
    {"PREVIOUS", TOK_COMBINER_SOURCE, 0, kStage, kNoChange},
    {"TEXTURE", TOK_COMBINER_SOURCE, 1, kStage, kNoChange},
    {"CONSTANT", TOK_COMBINER_SOURCE, 2, kStage, kNoChange},
    {"PRIMARY", TOK_COMBINER_SOURCE, 3, kStage, kNoChange},
    {"PREVIOUS ALPHA", TOK_COMBINER_SOURCE, 4, kStage, kNoChange},
    {"TEXTURE ALPHA", TOK_COMBINER_SOURCE, 5, kStage, kNoChange},
    {"CONSTANT ALPHA", TOK_COMBINER_SOURCE, 6, kStage, kNoChange},
    {"PRIMARY ALPHA", TOK_COMBINER_SOURCE, 7, kStage, kNoChange},
    {"}", '}', 0, kStage, kScanInitial},

    {"SPHEREMAP", TOK_TEXGEN_MODE, 0, kTexGen, kScanTextureStage},
    {"EYELINEAR", TOK_TEXGEN_MODE, 0, kTexGen, kScanTextureStage},
    {"CUBEREFLECT", TOK_TEXGEN_MODE, 0, kTexGen, kScanTextureStage},
    {"CUBENORMAL", TOK_TEXGEN_MODE, 0, kTexGen, kScanTextureStage},
    {"OBJECTLINEAR", TOK_TEXGEN_MODE, 0, kTexGen, kScanTextureStage},

    {"VERTEX", TOK_VERTEX_COMPONENT, 0, kBind, kScanInitial},
    {"COLOR", TOK_VERTEX_COMPONENT, 1, kBind, kScanInitial},
    {"COLOR0", TOK_VERTEX_COMPONENT, 1, kBind, kScanInitial},
    {"NORMAL", TOK_VERTEX_COMPONENT, 2, kBind, kScanInitial},
    {"TEXCOORD", TOK_VERTEX_COMPONENT, 3, kBind, kScanInitial},
    {"TEXCOORD0", TOK_VERTEX_COMPONENT, 4, kBind, kScanInitial},
    {"TEXCOORD1", TOK_VERTEX_COMPONENT, 5, kBind, kScanInitial},
    {"TEXCOORD2", TOK_VERTEX_COMPONENT, 6, kBind, kScanInitial},
    {"TEXCOORD3", TOK_VERTEX_COMPONENT, 7, kBind, kScanInitial},
    {"TEXCOORD4", TOK_VERTEX_COMPONENT, 8, kBind, kScanInitial},
    {"TEXCOORD5", TOK_VERTEX_COMPONENT, 9, kBind, kScanInitial},
    {"TEXCOORD6", TOK_VERTEX_COMPONENT, 10, kBind, kScanInitial},
    {"TEXCOORD7", TOK_VERTEX_COMPONENT, 11, kBind, kScanInitial},
    {"ATTR0", TOK_VERTEX_COMPONENT, 12, kBind, kScanInitial},
    {"ATTR1", TOK_VERTEX_COMPONENT, 13, kBind, kScanInitial},
    {"ATTR2", TOK_VERTEX_COMPONENT, 14, kBind, kScanInitial},
    {"ATTR3", TOK_VERTEX_COMPONENT, 15, kBind, kScanInitial},
    {"ATTR4", TOK_VERTEX_COMPONENT, 16, kBind, kScanInitial},
    {"ATTR5", TOK_VERTEX_COMPONENT, 17, kBind, kScanInitial},
    {"ATTR6", TOK_VERTEX_COMPONENT, 18, kBind, kScanInitial},
    {"ATTR7", TOK_VERTEX_COMPONENT, 19, kBind, kScanInitial},
    {"ATTR8", TOK_VERTEX_COMPONENT, 20, kBind, kScanInitial},
    {"ATTR9", TOK_VERTEX_COMPONENT, 21, kBind, kScanInitial},
    {"ATTR10", TOK_VERTEX_COMPONENT, 22, kBind, kScanInitial},
    {"ATTR11", TOK_VERTEX_COMPONENT, 23, kBind, kScanInitial},
    {"ATTR12", TOK_VERTEX_COMPONENT, 24, kBind, kScanInitial},
    {"ATTR13", TOK_VERTEX_COMPONENT, 25, kBind, kScanInitial},
    {"ATTR14", TOK_VERTEX_COMPONENT, 26, kBind, kScanInitial},
    {"ATTR15", TOK_VERTEX_COMPONENT, 27, kBind, kScanInitial},
};
// Sizes the link array of KeywordIndex, which stores row numbers as int16_t, so the table has to
// stay below 32768 rows.
constexpr int32_t kKeywordCount = (int32_t)(sizeof(kKeywords) / sizeof(kKeywords[0]));

// Folds ASCII letters only and ignores the locale; bytes above 127 pass through unchanged. The
// unsigned type keeps the result usable as an index from 0 to 255.
inline unsigned char Upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? (unsigned char)(c - 'a' + 'A') : c;
}
inline bool IsLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
inline bool IsIdentifierStart(unsigned char c)
{
    return IsLetter(c) || c == '_' || c == '#';
}
inline bool IsIdentifierChar(unsigned char c)
{
    return IsIdentifierStart(c) || IsDigit(c);
}

// Per start state, the active keywords by their first character, in table order.
struct KeywordIndex
{
    // Row number that heads the list for a state and an upper-case first character, or -1 when no
    // active keyword begins with it.
    int16_t first[kScanStateCount][256];
    // Row number that follows a given row in the same list, or -1 at its end. Links are kept per
    // state because a row can have different successors in different states.
    int16_t next[kScanStateCount][kKeywordCount];

    KeywordIndex()
    {
        for (int32_t state = 0; state < kScanStateCount; ++state)
        {
            // Tail of the list for each character while one state is built. Appending at the tail
            // keeps table order, on which the choice between equal keywords depends; pushing at
            // the head would reverse it.
            int16_t last[256];
            for (int32_t c = 0; c < 256; ++c)
                first[state][c] = last[c] = -1;
            for (int32_t i = 0; i < kKeywordCount; ++i)
            {
                // Written before the state test, so rows that are inactive in this state hold a
                // defined end marker too.
                next[state][i] = -1;
                if ((kKeywords[i].states & Bit(state)) == 0)
                    continue;
                unsigned char c = (unsigned char)kKeywords[i].text[0];
                // An empty list gets its head; otherwise the previous tail is linked to this row.
                // In the compare state LESS becomes the tail for 'L' and LEQUAL is then linked
                // behind it.
                if (last[c] < 0)
                    first[state][c] = (int16_t)i;
                else
                    next[state][last[c]] = (int16_t)i;
                last[c] = (int16_t)i;
            }
        }
    }
};

const KeywordIndex& GetKeywordIndex()
{
    // Built on the first call and kept for the life of the process. Initialization of a local
    // static is thread-safe in C++, and the table it reads is constant.
    static const KeywordIndex index;
    return index;
}

// The default values describe a scanner with no text. ScanEnd relies on this by assigning a fresh
// object instead of clearing field by field.
struct ScannerGlobals
{
    // Owned copy of the text, allocated in ScanBegin and freed in ScanEnd; null when no text is
    // loaded.
    char* buffer = nullptr;
    // Does not include the two zeros that ScanBegin puts after the text.
    size_t length = 0;
    size_t position = 0;
    int32_t line = 1;
    // Indexes KeywordIndex::first and next directly, so it must stay from 0 to kScanStateCount -
    // 1.
    int32_t state = kScanInitial;
    // Set after a fatal text error: every further call answers end of input.
    bool ended = false;
    // Not owned. It survives ScanBegin and ScanEnd, because texts handed out earlier may still
    // have to be released through it.
    BaseAllocator* strings = nullptr;
};

// No lock guards it, so two scans must not overlap: a second ScanBegin frees the buffer of the
// first.
ScannerGlobals gScan;

// The shader text is outside input: keep the counter from wrapping on absurd line counts.
void AdvanceLines(int32_t count)
{
    gScan.line = gScan.line > INT32_MAX - count ? INT32_MAX : gScan.line + count;
}

// Returns the end-of-input token, so that a caller can write "return EndOfInput()". The ended flag
// holds until ScanBegin or ScanEnd resets it.
int32_t EndOfInput()
{
    gScan.ended = true;
    gScan.position = gScan.length;
    return 0;
}

// Returns the length of the longest active keyword at this position, or 0, in which case best is
// left untouched. Needs at least one readable character. Word boundaries are not checked: "Ones"
// matches ONE with length 3, and it is the longer identifier match of 4 that overrules it in
// ScanNextToken.
size_t MatchKeyword(const unsigned char* at, size_t left, const Keyword** best)
{
    const KeywordIndex& index = GetKeywordIndex();
    size_t bestLength = 0;
    const int32_t state = gScan.state;
    for (int32_t i = index.first[state][Upper(at[0])]; i >= 0; i = index.next[state][i])
    {
        const Keyword& keyword = kKeywords[i];
        // The list was chosen by the first character, so comparison starts at the second.
        size_t n = 1;
        const char* text = keyword.text;
        while (text[n] != '\0' && n < left && Upper(at[n]) == (unsigned char)text[n])
            ++n;
        // Reaching the terminator means the whole keyword matched. Strictly greater keeps the
        // earlier row on a tie, while a longer one still replaces it: "Texture alpha" first gives
        // TEXTURE with 7, then "TEXTURE ALPHA" with 13.
        if (text[n] == '\0' && n > bestLength)
        {
            bestLength = n;
            *best = &keyword;
        }
    }
    return bestLength;
}

// Length of the run of channel letters and zeros, in either case. A run that is part of a longer
// word is reported as well: "Red" gives 1 here, and the identifier rule then wins with 3.
size_t MatchColorMask(const unsigned char* at, size_t left)
{
    size_t n = 0;
    while (n < left)
    {
        unsigned char c = Upper(at[n]);
        if (c != 'R' && c != 'G' && c != 'B' && c != 'A' && c != '0')
            break;
        ++n;
    }
    return n;
}

// Returns the length with both brackets, so "[_Color]" gives 8, or 0 if the form does not fit. The
// shortest valid input is three characters, such as "[a]".
size_t MatchBracketedName(const unsigned char* at, size_t left)
{
    if (left < 3 || at[0] != '[' || !IsIdentifierStart(at[1]))
        return 0;
    size_t n = 2;
    while (n < left)
    {
        unsigned char c = at[n];
        if (IsIdentifierChar(c) || c == ' ' || c == '(' || c == ')' || c == ',' || c == '.')
            ++n;
        else
            break;
    }
    // Without the closing bracket nothing is matched, and '[' is then returned as a single
    // character.
    return n < left && at[n] == ']' ? n + 1 : 0;
}

// Accepts an optional minus, then digits with an optional point, or a point followed by a digit:
// "-3", "5." and "-.5" all match. There is no plus sign or exponent, so "1e5" yields 1 here and
// leaves "e5" for the next token.
size_t MatchNumber(const unsigned char* at, size_t left)
{
    size_t n = 0;
    if (n < left && at[n] == '-')
        ++n;
    if (n < left && IsDigit(at[n]))
    {
        while (n < left && IsDigit(at[n]))
            ++n;
        if (n < left && at[n] == '.')
        {
            ++n;
            while (n < left && IsDigit(at[n]))
                ++n;
        }
        return n;
    }
    // A leading point needs a digit after it; otherwise "." stays a single character. A lone "-"
    // also falls through to the 0 below.
    if (n + 1 < left && at[n] == '.' && IsDigit(at[n + 1]))
    {
        n += 2;
        while (n < left && IsDigit(at[n]))
            ++n;
        return n;
    }
    return 0;
}

size_t MatchIdentifier(const unsigned char* at, size_t left)
{
    if (left == 0 || !IsIdentifierStart(at[0]))
        return 0;
    size_t n = 1;
    while (n < left && IsIdentifierChar(at[n]))
        ++n;
    return n;
}

// Prefix test that ignores the input's case; text itself must be upper case. Characters after the
// prefix are not looked at, so the caller has to weigh them.
bool MatchesText(const unsigned char* at, size_t left, const char* text)
{
    size_t n = 0;
    for (; text[n] != '\0'; ++n)
        if (n >= left || Upper(at[n]) != (unsigned char)text[n])
            return false;
    return true;
}

// Skips the rest of a directive's blanks; false at end of input.
void SkipBlanks()
{
    while (gScan.position < gScan.length && (gScan.buffer[gScan.position] == ' ' || gScan.buffer[gScan.position] == '\t'))
        ++gScan.position;
}

void ReadLineDirective()
{
    SkipBlanks();
    // At most 255 digits count; the value saturates rather than overflowing.
    int64_t value = 0;
    int32_t digits = 0;
    while (digits < 255 && gScan.position < gScan.length && IsDigit((unsigned char)gScan.buffer[gScan.position]))
    {
        // The clamp below keeps value at INT32_MAX or less before each multiplication, so 64 bits
        // are enough for the product and the added digit, however many digits follow.
        value = value * 10 + (gScan.buffer[gScan.position] - '0');
        if (value > INT32_MAX)
            value = INT32_MAX;
        ++gScan.position;
        ++digits;
    }
    // The character that ends the directive is consumed, whatever it is.
    if (gScan.position < gScan.length)
        ++gScan.position;
    gScan.line = (int32_t)value;
}

// false when the directive ended the input.
bool ReadMessageDirective(bool warning)
{
    SkipBlanks();
    const char* notTerminated = warning ? "#warning not terminated" : "#error not terminated";
    size_t start = gScan.position;
    if (start >= gScan.length || gScan.buffer[start] == '\r' || gScan.buffer[start] == '\n')
    {
        ReportParseError(notTerminated);
        return false;
    }
    size_t end = start;
    while (end < gScan.length && gScan.buffer[end] != '\r' && gScan.buffer[end] != '\n')
        ++end;
    if (end >= gScan.length)
    {
        ReportParseError(notTerminated);
        return false;
    }
    // The message is a slice of the buffer without a terminator of its own, so it is copied to get
    // a C string.
    ShaderString message(gScan.buffer + start, end - start);
    // Without an error list the message is dropped and scanning goes on. The line is passed before
    // it is advanced, so it is that of the directive.
    if (ShaderErrors* errors = GetParseContext().errors)
        errors->AddError(message.c_str(), gScan.line, warning);
    // Takes "\r\n" as one line break; leaving the "\n" behind would make the main loop count a
    // second line.
    gScan.position = end + (gScan.buffer[end] == '\r' && end + 1 < gScan.length && gScan.buffer[end + 1] == '\n' ? 2 : 1);
    AdvanceLines(1);
    return true;
}

// false when the input ended inside the comment.
bool SkipBlockComment()
{
    int64_t depth = 1;
    size_t p = gScan.position + 2;
    const char* b = gScan.buffer;
    while (p < gScan.length)
    {
        if (b[p] == '/' && p + 1 < gScan.length && b[p + 1] == '*')
        {
            ++depth;
            p += 2;
        }
        else if (b[p] == '*' && p + 1 < gScan.length && b[p + 1] == '/')
        {
            p += 2;
            if (--depth == 0)
            {
                gScan.position = p;
                return true;
            }
        }
        else if (b[p] == '\r')
        {
            AdvanceLines(1);
            // Advancing past both characters of "\r\n" keeps the branch below from counting the
            // "\n" again.
            p += p + 1 < gScan.length && b[p + 1] == '\n' ? 2 : 1;
        }
        else
        {
            if (b[p] == '\n')
                AdvanceLines(1);
            ++p;
        }
    }
    gScan.position = gScan.length;
    ReportParseError("Block comment not closed (EOF in comment)");
    return false;
}

// Copies part of the buffer into value.text and returns the given token; the copy then belongs to
// the consumer. If the allocation fails, the scan ends and 0 is returned, so the caller must not
// move the position or treat the token as valid afterwards.
int32_t TakeText(ScannerToken& value, size_t start, size_t length, int32_t token)
{
    value.text = AllocateScannerText(gScan.buffer + start, length);
    if (value.text == nullptr)
    {
        ReportParseError("out of dynamic memory for a token text");
        return EndOfInput();
    }
    return token;
}
} // namespace

bool ScanBegin(const char* text, size_t length)
{
    // Frees the buffer of a previous scan and restores the defaults, so a failure below leaves no
    // old text to read.
    ScanEnd();
    // The length is about to grow by 2, which would wrap to a tiny allocation for the two largest
    // values.
    if (length > SIZE_MAX - 2)
    {
        ReportParseError("out of dynamic memory in yy_scan_bytes()");
        gScan.ended = true;
        return false;
    }
    // The text and two terminating zeros, as the scanner's end-of-buffer sentinel.
    char* buffer = static_cast<char*>(VEXEL_MALLOC_NULL(kMemShader, length + 2));
    if (buffer == nullptr)
    {
        ReportParseError("out of dynamic memory in yy_scan_bytes()");
        gScan.ended = true;
        return false;
    }
    // With a length of 0 the text pointer may be null, and memcpy must not receive a null pointer
    // even for zero bytes.
    if (length != 0)
        std::memcpy(buffer, text, length);
    buffer[length] = buffer[length + 1] = '\0';
    gScan.buffer = buffer;
    gScan.length = length;
    gScan.position = 0;
    gScan.line = 1;
    gScan.state = kScanInitial;
    gScan.ended = false;
    return true;
}

// May be called repeatedly or without a scan, as a null buffer is skipped. The string allocator is
// saved across the reset so that ReleaseScannerText still picks the right heap for outstanding
// texts.
void ScanEnd()
{
    if (gScan.buffer != nullptr)
        VEXEL_FREE(kMemShader, gScan.buffer);
    BaseAllocator* strings = gScan.strings;
    gScan = ScannerGlobals();
    gScan.strings = strings;
}

int32_t ScanCurrentLine()
{
    return gScan.line;
}

// State that will apply to the next token, with any switch made by the last one already done.
int32_t ScanCurrentState()
{
    return gScan.state;
}

// Switch allocators only when no token text is outstanding: ReleaseScannerText goes by the
// allocator set at that moment, not the one that made the text.
void SetScannerStringAllocator(BaseAllocator* allocator)
{
    gScan.strings = allocator;
}

// Returns a zero-terminated copy, or null on failure. An empty text still gets a one-byte
// allocation, so null does not mean empty.
char* AllocateScannerText(const char* text, size_t length)
{
    // Adding the terminator would wrap this length to 0.
    if (length == SIZE_MAX)
        return nullptr;
    char* copy = gScan.strings != nullptr ? static_cast<char*>(gScan.strings->Allocate(length + 1, 16))
                                          : static_cast<char*>(VEXEL_MALLOC_NULL(kMemShader, length + 1));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void ReleaseScannerText(char* text)
{
    if (text == nullptr)
        return;
    // Must make the same choice as AllocateScannerText, or the text would be returned to a heap it
    // did not come from.
    if (gScan.strings != nullptr)
        gScan.strings->Deallocate(text);
    else
        VEXEL_FREE(kMemShader, text);
}

// Skipped input (blanks, comments, directives) restarts the loop; a token returns from it. The
// state carries over between calls: for "ZTest LEqual" the first call returns TOK_ZTEST and enters
// the compare state, the second returns TOK_COMPARE_FUNCTION with integer 4 and goes back to the
// initial state.
int ScanNextToken(ScannerToken& value)
{
    // Clears the text pointer without releasing it, so the caller must have taken over the
    // previous token's text by now.
    value = ScannerToken();
    if (gScan.ended || gScan.buffer == nullptr)
        return 0;
    for (;;)
    {
        if (gScan.position >= gScan.length)
            return 0;
        // Recomputed on each pass, since the skipping branches move the position. At least one
        // character is left here, which makes at[0] valid for the matchers.
        const unsigned char* at = reinterpret_cast<const unsigned char*>(gScan.buffer + gScan.position);
        size_t left = gScan.length - gScan.position;

        // This state bypasses the other rules, comments and strings included, and looks just for
        // its own two keywords.
        if (gScan.state == kScanColorMaterial)
        {
            const Keyword* keyword = nullptr;
            size_t n = MatchKeyword(at, left, &keyword);
            if (n > 0)
            {
                gScan.position += n;
                // Stored without a kNoChange test, because both rows active in this state name a
                // real next state. A new row for it has to do the same.
                gScan.state = keyword->nextState;
                value.integer = keyword->value;
                return keyword->token;
            }
            // Everything else is skipped, line breaks too, without counting them.
            ++gScan.position;
            continue;
        }

        // Blanks and line breaks start no other rule.
        if (at[0] == ' ' || at[0] == '\t')
        {
            while (gScan.position < gScan.length &&
                   (gScan.buffer[gScan.position] == ' ' || gScan.buffer[gScan.position] == '\t'))
                ++gScan.position;
            continue;
        }
        if (at[0] == '\r' || at[0] == '\n')
        {
            // Both "\r\n" and "\n\r" count as one line break, while two equal characters count as
            // two.
            bool pair = left > 1 && ((at[0] == '\r' && at[1] == '\n') || (at[0] == '\n' && at[1] == '\r'));
            gScan.position += pair ? 2 : 1;
            AdvanceLines(1);
            continue;
        }

        // The rules that compete by length, in priority order.
        enum Rule
        {
            kRuleNone,
            kRuleKeyword,
            kRuleColorMask,
            kRuleBracketed,
            kRuleNumber,
            kRuleLine,
            kRuleWarning,
            kRuleError,
            kRuleIdentifier,
        };
        Rule rule = kRuleNone;
        size_t length = 0;
        // Strictly greater makes the earlier candidate win a tie, so the order of the calls below
        // is the priority. "Zero" matches as keyword and identifier with 4 each and is a keyword;
        // "ZeroX" is an identifier with 5. A length of 0 leaves the rule at kRuleNone.
        auto consider = [&](Rule candidate, size_t n) {
            if (n > length)
            {
                length = n;
                rule = candidate;
            }
        };
        const Keyword* keyword = nullptr;
        consider(kRuleKeyword, MatchKeyword(at, left, &keyword));
        // Has to come before the number rule: in "ColorMask 0" both match one character, and the
        // tie must go to the mask.
        if (gScan.state == kScanColorMask)
            consider(kRuleColorMask, MatchColorMask(at, left));
        consider(kRuleBracketed, MatchBracketedName(at, left));
        consider(kRuleNumber, MatchNumber(at, left));
        if (at[0] == '#')
        {
            if (MatchesText(at, left, "#LINE"))
                consider(kRuleLine, 5);
            if (MatchesText(at, left, "#WARNING"))
                consider(kRuleWarning, 8);
            if (MatchesText(at, left, "#ERROR"))
                consider(kRuleError, 6);
        }
        consider(kRuleIdentifier, MatchIdentifier(at, left));

        // Kept because the cases move the position forward before they read the token's
        // characters.
        size_t start = gScan.position;
        switch (rule)
        {
            case kRuleKeyword:
                gScan.position += length;
                if (keyword->nextState != kNoChange)
                    gScan.state = keyword->nextState;
                value.integer = keyword->value;
                return keyword->token;
            case kRuleColorMask:
            {
                // Bits are R 8, G 4, B 2 and A 1, so "RGB" gives 14. They are combined with OR, so
                // repeated letters and their order make no difference, and '0' adds nothing.
                int32_t mask = 0;
                for (size_t i = 0; i < length; ++i)
                {
                    unsigned char c = Upper(at[i]);
                    mask |= c == 'R' ? 8 : c == 'G' ? 4 : c == 'B' ? 2 : c == 'A' ? 1 : 0;
                }
                gScan.position += length;
                gScan.state = kScanInitial;
                value.integer = mask;
                return TOK_COLOR_MASK_BITS;
            }
            case kRuleBracketed:
                gScan.position += length;
                // Drops the brackets: "[_Color]" has length 8 and yields the six characters of
                // "_Color".
                return TakeText(value, start + 1, length - 2, TOK_BRACKETED_NAME);
            case kRuleNumber:
                gScan.position += length;
                // Receives the start but not the matched length, so a number that ends the text
                // depends on the zeros ScanBegin placed after it.
                value.number = StringToFloatSimple(gScan.buffer + start, nullptr);
                return TOK_NUMBER;
            case kRuleLine:
                gScan.position += length;
                ReadLineDirective();
                // Inside the switch, continue applies to the enclosing loop, so scanning resumes
                // right after the directive without returning a token.
                continue;
            case kRuleWarning:
            case kRuleError:
                gScan.position += length;
                if (!ReadMessageDirective(rule == kRuleWarning))
                    return EndOfInput();
                continue;
            case kRuleIdentifier:
                gScan.position += length;
                return TakeText(value, start, length, TOK_IDENTIFIER);
            case kRuleNone:
                break;
        }

        // Reached when no competing rule matched: what remains is quoted text, comments and single
        // characters.
        unsigned char c = at[0];
        if (c == '"')
        {
            // The first following quote closes the text; a backslash does not escape it, and line
            // breaks are allowed inside. With no closing quote, the opening one is returned as a
            // plain character.
            const void* close = left > 1 ? std::memchr(at + 1, '"', left - 1) : nullptr;
            if (close != nullptr)
            {
                // For "ab" in quotes the closing quote is at offset 3, so the length is 3 - 1 = 2,
                // and the position later moves by 4 to cover both quotes.
                size_t textLength = (size_t)(static_cast<const unsigned char*>(close) - (at + 1));
                int32_t lineFeeds = 0;
                for (size_t i = 0; i < textLength; ++i)
                {
                    // The text is kept as a C string: a NUL in it would cut it without a word.
                    if (at[1 + i] == '\0')
                    {
                        AdvanceLines(lineFeeds);
                        ReportParseError("NUL character in quoted text");
                        return EndOfInput();
                    }
                    lineFeeds += at[1 + i] == '\n';
                }
                // Moved before TakeText, whose failure path sets the position to the end; adding
                // to it afterwards would push it beyond the length.
                gScan.position += textLength + 2;
                int32_t token = TakeText(value, start + 1, textLength, TOK_STRING);
                // Done after the copy, so the counter still shows the line of the opening quote if
                // TakeText reports a failure.
                AdvanceLines(lineFeeds);
                return token;
            }
        }
        else if (c == '/' && left > 1 && at[1] == '/')
        {
            // Stops in front of the line break, leaving it for the main loop to count.
            while (gScan.position < gScan.length && gScan.buffer[gScan.position] != '\r' &&
                   gScan.buffer[gScan.position] != '\n')
                ++gScan.position;
            continue;
        }
        else if (c == '/' && left > 1 && at[1] == '*')
        {
            if (!SkipBlockComment())
                return EndOfInput();
            continue;
        }
        // Single characters such as '{', '=' or a lone '/' stand for themselves. Going through
        // unsigned char keeps the result from being negative: byte 0xE9 is returned as 233.
        ++gScan.position;
        return (int)c;
    }
}
} // namespace ShaderDesc
