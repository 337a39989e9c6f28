/*
 * Translates shader source in a subset of Metal's shading language into GLSL ES 3.00 programs, one
 * for each vertex or fragment function, with a description of the resources each uses.
 * Conditionals and macros are resolved first, the text is split into tokens, the top level is
 * parsed into structs, samplers and function signatures, and each body is then translated straight
 * from the token list. Bodies wait until all declarations are read, so emission can look them up
 * by name. An error at any stage is thrown with its position, and the entry point turns it into an
 * error record and no functions.
 */
#include "Platform/Metal/MetalShaderCompiler.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "Platform/Metal/Metal.h"

namespace mtl
{
namespace
{
// One lexical unit with its 1-based position. A default-constructed token is the end marker, which
// is how Tokenize closes the list.
struct Token
{
    enum Kind
    {
        kIdent,
        kNumber,
        kPunct,
        kEnd
    } kind = kEnd;
    std::string text;
    int32_t line = 0;
    int32_t column = 0;
};

// Thrown from any depth of preprocessing, parsing or emission and caught in one place,
// Translator::Run, so the code in between needs no error returns. Line and column are 1-based.
struct CompileFailure
{
    int32_t line;
    int32_t column;
    std::string message;
};

// A scalar, vector or matrix type. A vector counts its components in rows and has one column, so
// float3 has rows 3 and columns 1, and a scalar is 1 by 1. The default has valid false, which is
// how LookupBuiltinType answers for an unknown name.
struct TypeInfo
{
    std::string glsl;
    int32_t base = kShaderFloat;
    int32_t rows = 1;
    int32_t columns = 1;
    bool valid = false;
};

// Scalars, vectors and matrices of the subset by their Metal names.
TypeInfo LookupBuiltinType(const std::string& name)
{
    TypeInfo info;
    struct Base
    {
        const char* metal;
        int32_t base;
        const char* scalar;
        const char* vectorPrefix;
    };
    static const Base kBases[] = {{"float", kShaderFloat, "float", "vec"},
                                  {"half", kShaderHalf, "float", "vec"},
                                  {"int", kShaderInt, "int", "ivec"},
                                  {"uint", kShaderUInt, "uint", "uvec"},
                                  {"bool", kShaderBool, "bool", "bvec"}};
    // Each entry is tried as a prefix of the name and the remainder decides the shape: nothing for
    // a scalar, one digit for a vector, digit-x-digit for a matrix. A remainder of any other form,
    // as in int16, falls through to the next entry and at last to an invalid result.
    for (const Base& b : kBases)
    {
        const std::string metal = b.metal;
        if (name.compare(0, metal.size(), metal) != 0)
            continue;
        const std::string rest = name.substr(metal.size());
        if (rest.empty())
        {
            info = {b.scalar, b.base, 1, 1, true};
            return info;
        }
        if (rest.size() == 1 && rest[0] >= '2' && rest[0] <= '4')
        {
            // The GLSL name is the prefix plus the same digit: uint3 leaves "3" and becomes uvec3
            // with rows 3.
            info = {std::string(b.vectorPrefix) + rest, b.base, rest[0] - '0', 1, true};
            return info;
        }
        // Matrices exist for float and half only, so int2x2 matches no branch and stays invalid.
        if ((b.base == kShaderFloat || b.base == kShaderHalf) && rest.size() == 3 && rest[1] == 'x' &&
            rest[0] >= '2' && rest[0] <= '4' && rest[2] >= '2' && rest[2] <= '4')
        {
            // Metal and GLSL both name matrices columns first, so the digits carry over in order:
            // float3x4 becomes mat3x4 with 3 columns and 4 rows. Square ones take the short name,
            // float4x4 becoming mat4.
            const int32_t columns = rest[0] - '0';
            const int32_t rows = rest[2] - '0';
            info.glsl = columns == rows ? "mat" + std::string(1, rest[0]) : "mat" + rest;
            info.base = b.base;
            info.rows = rows;
            info.columns = columns;
            info.valid = true;
            return info;
        }
    }
    return info;
}

// A declaration's type: half values are of medium precision, as OpenGL ES programs declare the values
// that Metal programs keep in half (the GL driver may compute those at lower precision).
std::string DeclaredType(const TypeInfo& type)
{
    // The qualifier belongs to declarations, so half4 gives "mediump vec4" here, while constructor
    // calls use type.glsl, as GLSL takes no precision qualifier in an expression.
    return type.base == kShaderHalf ? "mediump " + type.glsl : type.glsl;
}

// Size and alignment of a type as Metal lays it out in a constant buffer.
void MetalLayout(const TypeInfo& type, uint32_t& size, uint32_t& align, uint32_t& columnStride)
{
    // Three-component vectors take the room of four: a float3 has size and alignment 16, a half3
    // has 8. A matrix is an array of such columns, so float3x3 has a column stride of 16, size 48
    // and alignment 16.
    const uint32_t scalar = type.base == kShaderHalf ? 2 : type.base == kShaderBool ? 1 : 4;
    const uint32_t vectorSize = type.rows == 1 ? scalar : type.rows == 2 ? 2 * scalar : 4 * scalar;
    columnStride = vectorSize;
    size = vectorSize * (uint32_t)type.columns;
    align = vectorSize;
}

// Words that cannot serve as plain names in the generated GLSL: keywords, reserved words, built-in
// types, and names the output itself relies on, such as main, texture and textureLod. Many of them
// are ordinary identifiers in Metal source. The set is built on the first call and shared
// afterwards.
const std::set<std::string>& GlslReserved()
{
    static const std::set<std::string> kWords = {
        "attribute", "const",       "uniform",       "varying",   "layout",      "centroid",
        "flat",      "smooth",      "break",         "continue",  "do",          "for",
        "while",     "switch",      "case",          "default",   "if",          "else",
        "in",        "out",         "inout",         "float",     "int",         "void",
        "bool",      "true",        "false",         "invariant", "discard",     "return",
        "mat2",      "mat3",        "mat4",          "vec2",      "vec3",        "vec4",
        "ivec2",     "ivec3",       "ivec4",         "uvec2",     "uvec3",       "uvec4",
        "bvec2",     "bvec3",       "bvec4",         "uint",      "lowp",        "mediump",
        "highp",     "precision",   "sampler2D",     "sampler3D", "samplerCube", "sampler2DShadow",
        "struct",    "coherent",    "volatile",      "restrict",  "readonly",    "writeonly",
        "resource",  "atomic_uint", "noperspective", "patch",     "sample",      "subroutine",
        "common",    "partition",   "active",        "asm",       "class",       "union",
        "enum",      "typedef",     "template",      "this",      "goto",        "inline",
        "noinline",  "public",      "static",        "extern",    "external",    "interface",
        "long",      "short",       "double",        "half",      "fixed",       "unsigned",
        "superp",    "input",       "output",        "hvec2",     "hvec3",       "hvec4",
        "dvec2",     "dvec3",       "dvec4",         "fvec2",     "fvec3",       "fvec4",
        "sampler1D", "filter",      "sizeof",        "cast",      "namespace",   "using",
        "texture",   "textureLod",  "main",          "mat2x3",    "mat2x4",      "mat3x2",
        "mat3x4",    "mat4x2",      "mat4x3"};
    return kWords;
}

// Renames an identifier that would clash in GLSL, so a member called input becomes input_m. Struct
// declarations, member accesses, locals and the reflected buffer members all go through this
// function and must keep doing so, or a declaration and its uses would end up with different
// names.
std::string SafeName(const std::string& name)
{
    if (GlslReserved().count(name) != 0 || name.compare(0, 3, "gl_") == 0 || name.compare(0, 4, "xlt_") == 0)
        return name + "_m";
    return name;
}

// Built-in functions of the subset and their GLSL names.
const std::map<std::string, std::string>& BuiltinFunctions()
{
    // Names mapped to xlt_ functions have no direct GLSL counterpart and are defined in the head
    // that Emit writes. GLSL's mod rounds the quotient down while fmod truncates it: for -5.5 and
    // 2, fmod gives -1.5 but mod gives 0.5. A function missing from this table is rejected as
    // undeclared.
    static const std::map<std::string, std::string> kFunctions = {{"abs", "abs"},
                                                                  {"ceil", "ceil"},
                                                                  {"clamp", "clamp"},
                                                                  {"cos", "cos"},
                                                                  {"cross", "cross"},
                                                                  {"dot", "dot"},
                                                                  {"exp", "exp"},
                                                                  {"exp2", "exp2"},
                                                                  {"floor", "floor"},
                                                                  {"fract", "fract"},
                                                                  {"fmod", "xlt_fmod"},
                                                                  {"length", "length"},
                                                                  {"log", "log"},
                                                                  {"log2", "log2"},
                                                                  {"max", "max"},
                                                                  {"min", "min"},
                                                                  {"mix", "mix"},
                                                                  {"normalize", "normalize"},
                                                                  {"pow", "pow"},
                                                                  {"reflect", "reflect"},
                                                                  {"rsqrt", "inversesqrt"},
                                                                  {"saturate", "xlt_saturate"},
                                                                  {"sign", "sign"},
                                                                  {"sin", "sin"},
                                                                  {"smoothstep", "smoothstep"},
                                                                  {"sqrt", "sqrt"},
                                                                  {"step", "step"},
                                                                  {"tan", "tan"},
                                                                  {"trunc", "trunc"}};
    return kFunctions;
}

// One field of a struct. The attribute is empty when none was written, and attributeIndex is -1
// when the attribute carries no number. What an attribute means depends on where the struct is
// used, so most checks on it wait for Emit.
struct Member
{
    std::string name;
    TypeInfo type;
    int32_t arrayCount = 1;
    std::string attribute;
    int32_t attributeIndex = -1;
    int32_t line = 0;
};

struct StructDef
{
    std::string name;
    std::vector<Member> members;
};

// One parameter of an entry function. The attribute in double brackets, not the type, decides the
// kind; typeName, textureType, depth and half then hold the details that kind needs.
struct Param
{
    enum Kind
    {
        kStageIn,
        kBuffer,
        kTexture,
        kSampler
    } kind = kStageIn;
    std::string typeName;
    std::string name;
    int32_t index = 0;
    uint64_t textureType = TextureType2D;
    bool depth = false;
    // A texture of half: its samples are of half precision.
    bool half = false;
    int32_t line = 0;
};

// A parsed signature plus the half-open token range [bodyBegin, bodyEnd) of the body, without its
// braces. The body is kept as token positions and not translated until Emit.
struct FunctionDef
{
    uint64_t stage = 0;
    std::string returnType;
    std::string name;
    std::vector<Param> params;
    size_t bodyBegin = 0;
    size_t bodyEnd = 0;
    int32_t line = 0;
};

// The preprocessor of the subset, run over the text before it is read: object-like #define and #undef,
// #if / #ifdef / #ifndef / #elif / #else / #endif with defined(NAME), !, &&, ||, ==, !=, parentheses,
// numbers and defined names (an undefined name is 0), and #include <metal_...> (kept for the reader).
// Directive lines and the lines of branches not taken become empty lines, so every line keeps its
// number; a defined name is replaced by its value in the text.
class Preprocessor
{
public:
    std::string Run(const std::string& source)
    {
        std::string out;
        out.reserve(source.size());
        int32_t line = 0;
        size_t at = 0;
        bool inComment = false;
        // The bound is inclusive so that an empty source, or the empty piece after a final
        // newline, still passes through once. The last piece has end equal to the size, which
        // makes at one larger and ends the loop.
        while (at <= source.size())
        {
            size_t end = source.find('\n', at);
            if (end == std::string::npos)
                end = source.size();
            ++line;
            const std::string text = source.substr(at, end - at);
            const size_t first = text.find_first_not_of(" \t\r");
            // Directives are handled even in branches not taken, because nested #if and #endif
            // lines must still be counted. A # inside a block comment is plain text.
            if (!inComment && first != std::string::npos && text[first] == '#')
                Directive(text, first, line, out);
            else if (Active())
                out += Substitute(text, inComment);
            else
                Skip(text, inComment);
            // The newline goes out whatever happened to the line, which is what keeps line numbers
            // equal to those of the source.
            if (end < source.size())
                out += '\n';
            at = end + 1;
        }
        // The back of the stack is the innermost block left open, so the error points at its #if
        // line.
        if (!m_Conditions.empty())
            throw CompileFailure{m_Conditions.back().line, 1, "unterminated #if (no #endif)"};
        return out;
    }

private:
    // State of one open #if block. active tells whether the current branch is read, and taken
    // whether some branch has been read already, which rules out the later ones. parentActive is
    // fixed at the #if and keeps all branches off inside skipped text. The line is kept for the
    // error about a missing #endif.
    struct Condition
    {
        bool parentActive;
        bool active;
        bool taken;
        bool sawElse;
        int32_t line;
    };

    bool Active() const { return m_Conditions.empty() || m_Conditions.back().active; }

    static bool IdentStart(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
    static bool IdentChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

    // Block comments of a skipped line still open and close.
    static void Skip(const std::string& text, bool& inComment)
    {
        for (size_t i = 0; i + 1 < text.size(); ++i)
        {
            if (inComment && text[i] == '*' && text[i + 1] == '/')
            {
                inComment = false;
                ++i;
            }
            else if (!inComment && text[i] == '/' && text[i + 1] == '/')
                return;
            else if (!inComment && text[i] == '/' && text[i + 1] == '*')
            {
                inComment = true;
                ++i;
            }
        }
    }

    // Defined names outside comments replaced by their values.
    std::string Substitute(const std::string& text, bool& inComment) const
    {
        // With nothing defined the line passes unchanged, but its comments still have to be
        // followed, since inComment carries over to the next line.
        if (m_Macros.empty())
        {
            Skip(text, inComment);
            return text;
        }
        std::string out;
        for (size_t i = 0; i < text.size();)
        {
            if (inComment)
            {
                if (text.compare(i, 2, "*/") == 0)
                {
                    inComment = false;
                    out += "*/";
                    i += 2;
                }
                else
                    out += text[i++];
                continue;
            }
            if (text.compare(i, 2, "//") == 0)
            {
                out += text.substr(i);
                break;
            }
            if (text.compare(i, 2, "/*") == 0)
            {
                inComment = true;
                out += "/*";
                i += 2;
                continue;
            }
            // A name may not start right after another identifier character, so letters inside a
            // number are left alone: with x defined, 0x10 keeps its x.
            if (IdentStart(text[i]) && (i == 0 || !IdentChar(text[i - 1])))
            {
                size_t j = i;
                while (j < text.size() && IdentChar(text[j]))
                    ++j;
                const std::string name = text.substr(i, j - i);
                auto found = m_Macros.find(name);
                out += found != m_Macros.end() ? found->second : name;
                i = j;
                continue;
            }
            out += text[i++];
        }
        return out;
    }

    // Handles one line whose first non-blank character is the # at position hash. Conditionals
    // update m_Conditions in all cases, while the other directives take effect only in active
    // text. Just a metal include writes anything to out.
    void Directive(const std::string& text, size_t hash, int32_t line, std::string& out)
    {
        size_t i = hash + 1;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < text.size() && IdentChar(text[j]))
            ++j;
        const std::string word = text.substr(i, j - i);
        std::string rest = text.substr(j);
        // A comment to the end of the line is no part of the directive.
        const size_t comment = rest.find("//");
        if (comment != std::string::npos)
            rest.erase(comment);
        rest = Trim(rest);
        const int32_t column = (int32_t)hash + 1;
        if (word == "if" || word == "ifdef" || word == "ifndef")
        {
            const bool parent = Active();
            bool value = false;
            // In skipped text the condition is not evaluated, so an expression outside the subset
            // does no harm there. The block is still pushed, to pair with its #endif.
            if (parent)
            {
                if (word == "if")
                    value = Evaluate(rest, line, column);
                else
                {
                    const std::string name = Name(rest, line, column, word);
                    // The comparison serves both words: for #ifndef with an undefined name it is
                    // false == false, which gives true.
                    value = (m_Macros.count(name) != 0) == (word == "ifdef");
                }
            }
            // A first branch that is read counts as taken at once. In skipped text both flags are
            // false, and parentActive false keeps the later branches off.
            m_Conditions.push_back({parent, parent && value, parent && value, false, line});
            return;
        }
        if (word == "elif" || word == "else" || word == "endif")
        {
            if (m_Conditions.empty())
                throw CompileFailure{line, column, "#" + word + " without #if"};
            Condition& c = m_Conditions.back();
            if (word == "endif")
            {
                m_Conditions.pop_back();
                return;
            }
            // After #else only #endif may follow. This is checked in skipped blocks too.
            if (c.sawElse)
                throw CompileFailure{line, column, "#" + word + " after #else"};
            if (word == "else")
            {
                c.sawElse = true;
                c.active = c.parentActive && !c.taken;
            }
            else
                c.active = c.parentActive && !c.taken && Evaluate(rest, line, column);
            // Set after active is known. For #if 0, #elif 1, #else the flag turns true at the
            // #elif, and so the #else stays off.
            c.taken = c.taken || c.active;
            return;
        }
        // Everything else counts only where the text is read.
        if (!Active())
            return;
        if (word == "define")
        {
            // The name is only a prefix here because the value follows it: "N 4" gives the name N
            // and, after trimming, the value 4. Without a value the name is defined as empty text,
            // which satisfies defined(N) and vanishes where it is used.
            const std::string name = Name(rest, line, column, word, true);
            std::string value = Trim(rest.substr(name.size()));
            // The parenthesis counts only when it touches the name, as in C: "#define F(x)" is
            // refused, while "#define N (4)" defines N as "(4)".
            if (!rest.empty() && rest.size() > name.size() && rest[name.size()] == '(')
                throw CompileFailure{line, column, "function-like macros are not supported ('" + name + "')"};
            m_Macros[name] = value;
            return;
        }
        if (word == "undef")
        {
            // Erasing a name that was not defined does nothing, so a stray #undef is no error.
            m_Macros.erase(Name(rest, line, column, word));
            return;
        }
        if (word == "include" && rest.compare(0, 7, "<metal_") == 0 && rest.back() == '>')
        {
            // The line stays in the output because Tokenize checks the same form again and then
            // skips it.
            out += text;
            return;
        }
        throw CompileFailure{line, column, "unsupported preprocessor directive '" + Trim(text) + "'"};
    }

    static std::string Trim(const std::string& text)
    {
        const size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            return std::string();
        const size_t last = text.find_last_not_of(" \t\r");
        return text.substr(first, last - first + 1);
    }

    // The name a directive starts with.
    static std::string Name(const std::string& rest, int32_t line, int32_t column, const std::string& word,
                            bool prefixOnly = false)
    {
        size_t j = 0;
        while (j < rest.size() && IdentChar(rest[j]))
            ++j;
        // The empty case is tested first, so rest[0] is read only when there is a character.
        // Unless prefixOnly is set, text after the name is an error, as in "#ifdef A B".
        if (j == 0 || !IdentStart(rest[0]) || (!prefixOnly && Trim(rest.substr(j)) != ""))
            throw CompileFailure{line, column, "#" + word + " needs a name"};
        return rest.substr(0, j);
    }

    // ---- #if expressions ----
    struct ExprToken
    {
        std::string text;
        bool name;
    };

    // Splits the expression into m_Expr and evaluates it by recursive descent: Or calls And, And
    // calls Equality, Equality calls Unary, and so || binds loosest and ! tightest. The parser
    // state lives in members and is reset here for each directive. The result is true for any
    // non-zero value.
    bool Evaluate(const std::string& expression, int32_t line, int32_t column)
    {
        m_Expr.clear();
        for (size_t i = 0; i < expression.size();)
        {
            const char c = expression[i];
            if (c == ' ' || c == '\t')
            {
                ++i;
                continue;
            }
            size_t j = i;
            if (IdentChar(c))
            {
                while (j < expression.size() && IdentChar(expression[j]))
                    ++j;
                m_Expr.push_back({expression.substr(i, j - i), IdentStart(c)});
            }
            else
            {
                // Longer operators come before their own beginnings: with "!" ahead of "!=", the
                // text A != B would be split into "!" and a stray "=", which matches nothing.
                // Operators outside this list, such as < or +, are reported as unsupported.
                static const char* kOperators[] = {"&&", "||", "==", "!=", "!", "(", ")"};
                for (const char* op : kOperators)
                    if (expression.compare(i, std::strlen(op), op) == 0)
                    {
                        j = i + std::strlen(op);
                        break;
                    }
                if (j == i)
                    throw CompileFailure{line, column, "unsupported #if expression '" + expression + "'"};
                m_Expr.push_back({expression.substr(i, j - i), false});
            }
            i = j;
        }
        m_ExprAt = 0;
        m_ExprLine = line;
        m_ExprColumn = column;
        m_ExprText = expression;
        if (m_Expr.empty())
            ExprFail();
        const long value = Or();
        // Tokens left over mean the text was not one whole expression, as in "1 2", where Or stops
        // after the 1.
        if (m_ExprAt != m_Expr.size())
            ExprFail();
        return value != 0;
    }
    [[noreturn]] void ExprFail() const
    {
        throw CompileFailure{m_ExprLine, m_ExprColumn, "unsupported #if expression '" + m_ExprText + "'"};
    }
    bool ExprIs(const char* text) const { return m_ExprAt < m_Expr.size() && m_Expr[m_ExprAt].text == text; }
    // The right side is parsed and evaluated even when the left already decides the result,
    // because its tokens have to be consumed. An unusable value on the right is therefore an error
    // even after a true left side. And works the same way.
    long Or()
    {
        long value = And();
        while (ExprIs("||"))
        {
            ++m_ExprAt;
            const long right = And();
            value = (value != 0 || right != 0) ? 1 : 0;
        }
        return value;
    }
    long And()
    {
        long value = Equality();
        while (ExprIs("&&"))
        {
            ++m_ExprAt;
            const long right = Equality();
            value = (value != 0 && right != 0) ? 1 : 0;
        }
        return value;
    }
    long Equality()
    {
        long value = Unary();
        while (ExprIs("==") || ExprIs("!="))
        {
            const bool equal = m_Expr[m_ExprAt++].text == "==";
            const long right = Unary();
            // One formula covers both operators: for 3 != 4, value == right is false and equal is
            // false, so the result is 1. Chains group from the left, so 2 == 2 == 1 first becomes
            // 1 == 1.
            value = (value == right) == equal ? 1 : 0;
        }
        return value;
    }
    long Unary()
    {
        if (m_ExprAt >= m_Expr.size())
            ExprFail();
        if (ExprIs("!"))
        {
            ++m_ExprAt;
            return Unary() == 0 ? 1 : 0;
        }
        if (ExprIs("("))
        {
            ++m_ExprAt;
            const long value = Or();
            if (!ExprIs(")"))
                ExprFail();
            ++m_ExprAt;
            return value;
        }
        const ExprToken& t = m_Expr[m_ExprAt++];
        // This has to be tested before the general name case, since defined is itself a name token
        // and would otherwise read as an undefined macro with value 0. Both defined(NAME) and
        // defined NAME are accepted.
        if (t.text == "defined")
        {
            const bool paren = ExprIs("(");
            if (paren)
                ++m_ExprAt;
            if (m_ExprAt >= m_Expr.size() || !m_Expr[m_ExprAt].name)
                ExprFail();
            const bool defined = m_Macros.count(m_Expr[m_ExprAt++].text) != 0;
            if (paren)
            {
                if (!ExprIs(")"))
                    ExprFail();
                ++m_ExprAt;
            }
            return defined ? 1 : 0;
        }
        if (t.name)
        {
            // The expression is not macro-substituted beforehand; a defined name is looked up here
            // and its value must be a single number. An empty value, or one such as "(4)", fails
            // in Number.
            auto found = m_Macros.find(t.text);
            return found != m_Macros.end() ? Number(found->second) : 0;
        }
        if (std::isdigit((unsigned char)t.text[0]))
            return Number(t.text);
        ExprFail();
    }
    long Number(const std::string& text) const
    {
        char* end = nullptr;
        // Base 0 lets strtol choose by prefix, so 0x10 reads as 16 and 010 as 8. Anything after
        // the digits other than blanks is refused, suffixes included: 1u fails.
        const long value = std::strtol(text.c_str(), &end, 0);
        if (end == text.c_str() || Trim(end) != "")
            ExprFail();
        return value;
    }

    std::map<std::string, std::string> m_Macros;
    // A stack of the open #if blocks, innermost last. Empty means all text is read.
    std::vector<Condition> m_Conditions;
    // Working state of Evaluate: the tokens, the read position, and the place and text that
    // ExprFail reports. It is meaningful only during one Evaluate call.
    std::vector<ExprToken> m_Expr;
    size_t m_ExprAt = 0;
    int32_t m_ExprLine = 0, m_ExprColumn = 0;
    std::string m_ExprText;
};

// Carries one source text through preprocessing, tokenizing, parsing and emission. The steps fill
// members that later steps read, and nothing resets the tokens or declarations, so an instance is
// good for a single Run.
class Translator
{
public:
    explicit Translator(const std::string& source) : m_Original(source) {}

    // On success one reflection per function is appended to out in source order and error is left
    // untouched. On failure error is filled and out is emptied, so a fault in one function
    // discards the results of the others as well.
    bool Run(std::vector<std::shared_ptr<ShaderReflection>>& out, ShaderCompileError& error)
    {
        try
        {
            m_Source = Preprocessor().Run(m_Original);
            Tokenize();
            ParseTopLevel();
            // The list is never empty here, because Tokenize ends it with an end token whose line
            // the message can use.
            if (m_Functions.empty())
                Fail(m_Tokens.back(), "no vertex or fragment function");
            for (const FunctionDef& f : m_Functions)
                out.push_back(Emit(f));
        }
        catch (const CompileFailure& failure)
        {
            error.description = "Compilation failed: ";
            // The fixed text and two 32-bit numbers take at most 47 characters, so 64 is enough.
            // The message, whose length is open, is joined afterwards as a string.
            char text[64];
            std::snprintf(text, sizeof(text), "program_source:%d:%d: error: ", failure.line, failure.column);
            error.reason = text + failure.message;
            error.line = failure.line;
            out.clear();
            return false;
        }
        return true;
    }

private:
    [[noreturn]] void Fail(const Token& at, const std::string& message)
    {
        throw CompileFailure{at.line, at.column, message};
    }

    // Splits the preprocessed text into m_Tokens, dropping blanks, comments and metal includes,
    // and closes the list with an end token. Errors are thrown directly and not through Fail,
    // since no token exists yet to point at.
    void Tokenize()
    {
        int32_t line = 1;
        size_t lineStart = 0;
        size_t i = 0;
        const std::string& s = m_Source;
        bool lineHasToken = false;
        while (i < s.size())
        {
            const char c = s[i];
            if (c == '\n')
            {
                ++line;
                lineStart = ++i;
                lineHasToken = false;
                continue;
            }
            if (std::isspace((unsigned char)c))
            {
                ++i;
                continue;
            }
            // Columns are counted in the preprocessed text, so a macro replaced earlier on the
            // line shifts them, while line numbers still match the source.
            const int32_t column = (int32_t)(i - lineStart) + 1;
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '/')
            {
                while (i < s.size() && s[i] != '\n')
                    ++i;
                continue;
            }
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '*')
            {
                i += 2;
                while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/'))
                {
                    // Newlines inside a block comment must be counted too, or the positions of all
                    // later tokens would be off.
                    if (s[i] == '\n')
                    {
                        ++line;
                        lineStart = i + 1;
                    }
                    ++i;
                }
                // Skips the closing pair. If the comment never closes, this moves past the end of
                // the text and the outer loop stops.
                i += 2;
                continue;
            }
            // A # counts as a directive only as the first token on its line. Elsewhere it reaches
            // the punctuation branch and is refused as an unexpected character.
            if (c == '#' && !lineHasToken)
            {
                size_t end = s.find('\n', i);
                if (end == std::string::npos)
                    end = s.size();
                std::string directive = s.substr(i, end - i);
                while (!directive.empty() && std::isspace((unsigned char)directive.back()))
                    directive.pop_back();
                if (directive.compare(0, 16, "#include <metal_") != 0 || directive.back() != '>')
                    throw CompileFailure{line, column,
                                         "unsupported preprocessor directive '" + directive + "'"};
                i = end;
                continue;
            }
            Token t;
            t.line = line;
            t.column = column;
            lineHasToken = true;
            if (std::isalpha((unsigned char)c) || c == '_')
            {
                size_t j = i;
                while (j < s.size() && (std::isalnum((unsigned char)s[j]) || s[j] == '_'))
                    ++j;
                t.kind = Token::kIdent;
                t.text = s.substr(i, j - i);
                i = j;
            }
            else if (std::isdigit((unsigned char)c) ||
                     (c == '.' && i + 1 < s.size() && std::isdigit((unsigned char)s[i + 1])))
            {
                size_t j = i;
                // A sign belongs to the number only straight after an exponent letter: 1e-5f is
                // one token, while 1-5 is three. The first character is a digit or a dot, so s[j -
                // 1] is not reached before the number's start.
                while (j < s.size() &&
                       (std::isalnum((unsigned char)s[j]) || s[j] == '.' ||
                        ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
                    ++j;
                t.kind = Token::kNumber;
                t.text = s.substr(i, j - i);
                i = j;
            }
            else
            {
                static const char* const kTwo[] = {"[[", "]]", "::", "==", "!=", "<=", ">=", "&&",
                                                   "||", "+=", "-=", "*=", "/=", "++", "--", "->"};
                t.kind = Token::kPunct;
                t.text = std::string(1, c);
                // A pair of characters from the table replaces the single one, so <= becomes one
                // token. The table entries are distinct, so at most one matches.
                for (const char* two : kTwo)
                    if (i + 1 < s.size() && s[i] == two[0] && s[i + 1] == two[1])
                        t.text = two;
                if (std::string("{}()[];,.=<>+-*/!&|?:%^~").find(c) == std::string::npos)
                    throw CompileFailure{line, column, std::string("unexpected character '") + c + "'"};
                i += t.text.size();
            }
            m_Tokens.push_back(t);
        }
        // This end token lets Peek and Next always have something to return, and its line serves
        // errors at the end of the input.
        Token end;
        end.line = line;
        end.column = 1;
        m_Tokens.push_back(end);
    }

    // Positions past the list yield the final end token, so callers can look ahead without
    // checking bounds.
    const Token& Peek(size_t ahead = 0) const
    {
        const size_t at = m_Pos + ahead < m_Tokens.size() ? m_Pos + ahead : m_Tokens.size() - 1;
        return m_Tokens[at];
    }
    // Returns the current token and advances, but never beyond the end token. The reference stays
    // valid because m_Tokens does not change once Tokenize is done; the parser relies on this when
    // it keeps tokens for error messages.
    const Token& Next()
    {
        const Token& t = Peek();
        if (m_Pos < m_Tokens.size() - 1)
            ++m_Pos;
        return t;
    }
    bool Is(const char* text, size_t ahead = 0) const
    {
        return Peek(ahead).kind != Token::kEnd && Peek(ahead).text == text;
    }
    void Expect(const char* text)
    {
        if (!Is(text))
            Fail(Peek(),
                 std::string("expected '") + text + "'" +
                     (Peek().kind == Token::kEnd ? " at end of input" : " before '" + Peek().text + "'"));
        Next();
    }
    std::string ExpectIdent(const char* what)
    {
        if (Peek().kind != Token::kIdent)
            Fail(Peek(), std::string("expected ") + what);
        return Next().text;
    }
    // Accepts plain decimal digits only, so 1u, 0x1 and 1.0 are refused. At most six digits keeps
    // std::stoi within range, the largest value being 999999.
    int32_t ExpectInt()
    {
        if (Peek().kind != Token::kNumber)
            Fail(Peek(), "expected an index");
        const Token& t = Next();
        for (char c : t.text)
            if (!std::isdigit((unsigned char)c))
                Fail(t, "expected an integer index, not '" + t.text + "'");
        if (t.text.size() > 6)
            Fail(t, "index out of range");
        return std::stoi(t.text);
    }

    // Returns a pointer into m_Structs, or null. A later push_back may invalidate it, so during
    // parsing it is used at once; in emission the list no longer grows.
    const StructDef* FindStruct(const std::string& name) const
    {
        for (const StructDef& s : m_Structs)
            if (s.name == name)
                return &s;
        return nullptr;
    }

    // [[name]] or [[name(n)]]: the name and the index (-1 without one).
    std::pair<std::string, int32_t> ParseAttribute()
    {
        Expect("[[");
        const std::string name = ExpectIdent("an attribute name");
        int32_t index = -1;
        if (Is("("))
        {
            Next();
            if (Peek().kind == Token::kNumber)
                index = ExpectInt();
            else
                ExpectIdent("an attribute argument");
            Expect(")");
        }
        Expect("]]");
        return {name, index};
    }

    // Reads declarations until the end token and tells them apart by their first word. Types must
    // be declared before the signatures that use them, because ParseFunction looks them up at
    // once. Names inside bodies are resolved later, so a file-scope sampler may follow the
    // function that samples with it.
    void ParseTopLevel()
    {
        while (Peek().kind != Token::kEnd)
        {
            const Token& t = Peek();
            if (t.text == "using")
            {
                Next();
                Expect("namespace");
                if (ExpectIdent("a namespace") != "metal")
                    Fail(t, "only namespace metal is known");
                Expect(";");
            }
            else if (t.text == "struct")
                ParseStruct();
            else if (t.text == "constexpr")
                ParseConstexprSampler();
            else if (t.text == "vertex" || t.text == "fragment")
                ParseFunction();
            else
                Fail(t, "unsupported declaration starting with '" + t.text + "'");
        }
    }

    // Members are of built-in types only, so structs do not nest. The checks here are those that
    // hold for any use of the struct; rules for buffers, stage inputs and outputs are applied in
    // Emit, when the role is known.
    void ParseStruct()
    {
        Next();
        StructDef def;
        const Token& nameToken = Peek();
        def.name = ExpectIdent("a struct name");
        if (FindStruct(def.name) != nullptr || LookupBuiltinType(def.name).valid)
            Fail(nameToken, "redefinition of '" + def.name + "'");
        Expect("{");
        while (!Is("}"))
        {
            Member m;
            const Token& typeToken = Peek();
            m.line = typeToken.line;
            const std::string typeName = ExpectIdent("a member type");
            m.type = LookupBuiltinType(typeName);
            if (!m.type.valid)
                Fail(typeToken, "unsupported member type '" + typeName + "'");
            m.name = ExpectIdent("a member name");
            if (Is("["))
            {
                Next();
                m.arrayCount = ExpectInt();
                if (m.arrayCount < 1)
                    Fail(typeToken, "array of no elements");
                Expect("]");
            }
            if (Is("[["))
            {
                const auto attribute = ParseAttribute();
                m.attribute = attribute.first;
                m.attributeIndex = attribute.second;
                if (m.attribute != "attribute" && m.attribute != "position" && m.attribute != "color" &&
                    m.attribute != "user" && m.attribute != "flat" && m.attribute != "center_perspective")
                    Fail(typeToken, "unsupported member attribute '" + m.attribute + "'");
                // These two attributes need a number from 0 to 30. A missing one arrives as -1 and
                // fails the same test.
                if ((m.attribute == "attribute" || m.attribute == "color") &&
                    (m.attributeIndex < 0 || m.attributeIndex > 30))
                    Fail(typeToken, "attribute index out of range");
            }
            Expect(";");
            for (const Member& other : def.members)
                if (other.name == m.name)
                    Fail(typeToken, "duplicate member '" + m.name + "'");
            def.members.push_back(m);
        }
        Expect("}");
        Expect(";");
        if (def.members.empty())
            Fail(nameToken, "struct without members");
        m_Structs.push_back(def);
    }

    // Reads a declaration such as constexpr sampler s(address::repeat, filter::linear); into a
    // ConstexprSampler. The arguments are applied in order over the defaults of that type, so a
    // later one overrides an earlier one.
    void ParseConstexprSampler()
    {
        Next();
        const Token& t = Peek();
        if (ExpectIdent("sampler") != "sampler")
            Fail(t, "only constexpr samplers are supported at file scope");
        const std::string name = ExpectIdent("a sampler name");
        ConstexprSampler sampler;
        Expect("(");
        while (!Is(")"))
        {
            const Token& key = Peek();
            const std::string group = ExpectIdent("a sampler argument");
            Expect("::");
            const std::string value = ExpectIdent("a sampler value");
            auto address = [&](uint64_t& slot)
            {
                if (value == "clamp_to_edge")
                    slot = SamplerAddressModeClampToEdge;
                else if (value == "repeat")
                    slot = SamplerAddressModeRepeat;
                else if (value == "mirrored_repeat")
                    slot = SamplerAddressModeMirrorRepeat;
                else if (value == "clamp_to_zero")
                    slot = SamplerAddressModeClampToZero;
                else
                    Fail(key, "unsupported address mode '" + value + "'");
            };
            auto filter = [&](uint64_t& slot)
            {
                if (value == "nearest")
                    slot = SamplerMinMagFilterNearest;
                else if (value == "linear")
                    slot = SamplerMinMagFilterLinear;
                else
                    Fail(key, "unsupported filter '" + value + "'");
            };
            if (group == "address")
            {
                address(sampler.sAddress);
                // One word sets all three axes. With address::repeat followed by
                // t_address::clamp_to_edge, s and r repeat and t is clamped.
                sampler.tAddress = sampler.rAddress = sampler.sAddress;
            }
            else if (group == "s_address")
                address(sampler.sAddress);
            else if (group == "t_address")
                address(sampler.tAddress);
            else if (group == "r_address")
                address(sampler.rAddress);
            else if (group == "filter")
            {
                filter(sampler.minFilter);
                // filter covers minification and magnification; mip_filter has to be given on its
                // own.
                sampler.magFilter = sampler.minFilter;
            }
            else if (group == "min_filter")
                filter(sampler.minFilter);
            else if (group == "mag_filter")
                filter(sampler.magFilter);
            else if (group == "mip_filter")
            {
                if (value == "none")
                    sampler.mipFilter = SamplerMipFilterNotMipmapped;
                else if (value == "nearest")
                    sampler.mipFilter = SamplerMipFilterNearest;
                else if (value == "linear")
                    sampler.mipFilter = SamplerMipFilterLinear;
                else
                    Fail(key, "unsupported mip filter '" + value + "'");
            }
            else if (group == "compare_func")
            {
                // The position in this table is the stored value, in the order of Metal's compare
                // functions, so less_equal gives 3. Reordering the words would change the result.
                static const char* const kCompare[] = {"never",   "less",      "equal",         "less_equal",
                                                       "greater", "not_equal", "greater_equal", "always"};
                sampler.hasCompare = false;
                for (uint64_t k = 0; k < 8; ++k)
                    if (value == kCompare[k])
                    {
                        sampler.compareFunction = k;
                        sampler.hasCompare = true;
                    }
                // The word none is accepted and leaves hasCompare false, which EmitSample later
                // refuses for sample_compare.
                if (!sampler.hasCompare && value != "none")
                    Fail(key, "unsupported compare function '" + value + "'");
            }
            else if (group == "coord")
            {
                if (value != "normalized")
                    Fail(key, "only normalized coordinates are supported");
            }
            else
                Fail(key, "unsupported sampler argument '" + group + "'");
            if (!Is(")"))
                Expect(",");
        }
        Expect(")");
        Expect(";");
        if (m_ConstexprSamplerNames.count(name) != 0)
            Fail(t, "redefinition of '" + name + "'");
        // The name maps to the position the sampler is about to take, so this line has to come
        // before the push_back.
        m_ConstexprSamplerNames[name] = (int32_t)m_ConstexprSamplers.size();
        m_ConstexprSamplers.push_back(sampler);
    }

    // Parses the signature, checks it, and skips over the body while noting its token range. Emit
    // relies on these checks: the types behind buffers and stage input are known structs, and a
    // vertex function returns a struct with a position.
    void ParseFunction()
    {
        FunctionDef f;
        const Token& qualifier = Next();
        f.line = qualifier.line;
        f.stage = qualifier.text == "vertex" ? FunctionTypeVertex : FunctionTypeFragment;
        const Token& retToken = Peek();
        f.returnType = ExpectIdent("a return type");
        // A fragment function of a depth-only pass writes no colour.
        const bool depthOnly = f.stage == FunctionTypeFragment && f.returnType == "void";
        if (!depthOnly && FindStruct(f.returnType) == nullptr && !LookupBuiltinType(f.returnType).valid)
            Fail(retToken, "unknown type '" + f.returnType + "'");
        if (f.stage == FunctionTypeVertex)
        {
            const StructDef* ret = FindStruct(f.returnType);
            bool position = false;
            if (ret != nullptr)
                for (const Member& m : ret->members)
                    position = position || m.attribute == "position";
            if (!position)
                Fail(retToken, "a vertex function must return a struct with a [[position]] member");
        }
        else if (!depthOnly && FindStruct(f.returnType) == nullptr &&
                 LookupBuiltinType(f.returnType).rows != 4)
            Fail(retToken, "a fragment function returns a four-component colour or a struct of [[color(n)]]");
        f.name = ExpectIdent("a function name");
        for (const FunctionDef& other : m_Functions)
            if (other.name == f.name)
                Fail(qualifier, "redefinition of '" + f.name + "'");
        Expect("(");
        while (!Is(")"))
        {
            Param p;
            const Token& first = Peek();
            p.line = first.line;
            std::string typeName = ExpectIdent("a parameter type");
            bool constant = false;
            if (typeName == "constant")
            {
                constant = true;
                typeName = ExpectIdent("a parameter type");
            }
            else if (typeName == "device" || typeName == "thread" || typeName == "threadgroup")
                Fail(first, "unsupported address space '" + typeName + "'");
            std::string element;
            if (Is("<"))
            {
                Next();
                element = ExpectIdent("a texture element type");
                if (element == "access")
                    Fail(first, "unsupported texture access");
                Expect(">");
            }
            bool reference = false;
            if (Is("&"))
            {
                Next();
                reference = true;
            }
            else if (Is("*"))
                Fail(first, "pointer parameters are not supported");
            p.name = ExpectIdent("a parameter name");
            if (!Is("[["))
                Fail(Peek(), "parameter '" + p.name + "' needs an attribute");
            const auto attribute = ParseAttribute();
            p.typeName = typeName;
            p.index = attribute.second;
            if (attribute.first == "stage_in")
            {
                if (FindStruct(typeName) == nullptr)
                    Fail(first, "[[stage_in]] needs a struct type");
                p.kind = Param::kStageIn;
            }
            else if (attribute.first == "buffer")
            {
                // All three parts are required, since GLSL receives the buffer as one uniform of a
                // struct type, and Emit looks that struct up without testing for null.
                if (!constant || !reference || FindStruct(typeName) == nullptr)
                    Fail(first, "buffers are taken as 'constant Struct& name [[buffer(n)]]'");
                p.kind = Param::kBuffer;
            }
            else if (attribute.first == "texture")
            {
                p.kind = Param::kTexture;
                if (typeName == "texture2d")
                    p.textureType = TextureType2D;
                else if (typeName == "texturecube")
                    p.textureType = TextureTypeCube;
                else if (typeName == "texture3d")
                    p.textureType = TextureType3D;
                else if (typeName == "depth2d")
                    p.depth = true;
                else
                    Fail(first, "unsupported texture type '" + typeName + "'");
                // Half is allowed for colour textures only: texture2d<half> passes and
                // depth2d<half> is refused. A texture without an element type has an empty string
                // here and fails as well.
                if (element != "float" && (element != "half" || p.depth))
                    Fail(first, p.depth ? "depth textures of float only" : "textures of float or half only");
                p.half = element == "half";
            }
            else if (attribute.first == "sampler")
            {
                if (typeName != "sampler")
                    Fail(first, "[[sampler(n)]] needs a sampler");
                p.kind = Param::kSampler;
            }
            else
                Fail(first, "unsupported parameter attribute '" + attribute.first + "'");
            // A stage input has no index and is exempt. A missing index is -1 and fails here.
            // Samplers share the limit of textures.
            if (p.kind != Param::kStageIn &&
                (p.index < 0 ||
                 p.index >= (p.kind == Param::kBuffer ? kMaxBufferArguments : kMaxTextureArguments)))
                Fail(first, "resource index out of range");
            for (const Param& other : f.params)
            {
                if (other.name == p.name)
                    Fail(first, "duplicate parameter '" + p.name + "'");
                // Each kind numbers its own slots, so buffer(0) and texture(0) can stand together
                // while two textures at 0 cannot. EmitSample depends on this when it finds a
                // texture's record by index.
                if (other.kind == p.kind && p.kind != Param::kStageIn && other.index == p.index)
                    Fail(first, "two parameters at the same index");
                if (other.kind == Param::kStageIn && p.kind == Param::kStageIn)
                    Fail(first, "more than one [[stage_in]] parameter");
            }
            f.params.push_back(p);
            if (!Is(")"))
                Expect(",");
        }
        Expect(")");
        const Token& open = Peek();
        Expect("{");
        f.bodyBegin = m_Pos;
        int depth = 1;
        while (depth > 0)
        {
            if (Peek().kind == Token::kEnd)
                Fail(open, "unterminated function body");
            const Token& t = Next();
            if (t.text == "{" && t.kind == Token::kPunct)
                ++depth;
            else if (t.text == "}" && t.kind == Token::kPunct)
                --depth;
        }
        // The loop has just consumed the closing brace, so m_Pos is one past it. With the opening
        // brace at token 10 and the closing one at 13, the range is 11 to 13 with 13 left out. For
        // an empty body bodyBegin is the closing brace itself, still a valid token for error
        // messages.
        f.bodyEnd = m_Pos - 1;
        m_Functions.push_back(f);
    }

    // ---- emission ----

    struct Context
    {
        const FunctionDef* function;
        ShaderReflection* reflection;
        std::string prefix;
    };

    const Param* FindParam(const Context& c, const std::string& name) const
    {
        for (const Param& p : c.function->params)
            if (p.name == name)
                return &p;
        return nullptr;
    }

    // Tokens from begin up to (not including) the first of the stop tokens at nesting depth 0.
    size_t FindStop(size_t begin, size_t end, const std::set<std::string>& stops) const
    {
        int depth = 0;
        for (size_t i = begin; i < end; ++i)
        {
            const Token& t = m_Tokens[i];
            if (t.kind != Token::kPunct)
                continue;
            // Stops are tested before the depth changes, so a closing bracket can itself be a
            // stop. In "a, f(b, c), d" the comma between b and c is passed over, because the
            // parenthesis has raised the depth to 1.
            if (depth == 0 && stops.count(t.text) != 0)
                return i;
            if (t.text == "(" || t.text == "{" || t.text == "[")
                ++depth;
            else if (t.text == ")" || t.text == "}" || t.text == "]")
            {
                // A closing bracket without a partner in the range ends the search even if it is
                // not a stop. With no match at all the result is end, which callers use either as
                // the end of the last argument or as a sign that a bracket is missing.
                if (depth == 0)
                    return i;
                --depth;
            }
        }
        return end;
    }

    std::string GlslTypeOf(const Token& at, const std::string& name) const
    {
        if (FindStruct(name) != nullptr)
            return name;
        const TypeInfo info = LookupBuiltinType(name);
        if (!info.valid)
            const_cast<Translator*>(this)->Fail(at, "unknown type '" + name + "'");
        return info.glsl;
    }

    // Turns a token range into GLSL text, token by token, checking names on the way. It calls
    // itself for initialiser items, half conversions and sampling arguments, so nested expressions
    // get the same treatment. Names go into m_Locals as they are declared, which means ranges must
    // be translated in source order.
    std::string TranslateRange(Context& c, size_t begin, size_t end)
    {
        std::string out;
        for (size_t i = begin; i < end; ++i)
        {
            const Token& t = m_Tokens[i];
            // Tokens carry no blanks, so a space is added where two words would merge: return and
            // x become "return x", while x and = need none.
            auto emit = [&](const std::string& text)
            {
                if (!out.empty() && (std::isalnum((unsigned char)out.back()) || out.back() == '_') &&
                    (std::isalnum((unsigned char)text[0]) || text[0] == '_'))
                    out += ' ';
                out += text;
            };
            if (t.kind == Token::kNumber)
            {
                std::string text = t.text;
                // In a hexadecimal number f is a digit, so 0x1f is kept whole, while 1.0f and 1.0h
                // lose a suffix that the GLSL output does not need.
                const bool hex = text.size() > 1 && (text[1] == 'x' || text[1] == 'X');
                if (!hex &&
                    (text.back() == 'f' || text.back() == 'h' || text.back() == 'F' || text.back() == 'H'))
                    text.pop_back();
                emit(text);
                continue;
            }
            if (t.kind == Token::kPunct)
            {
                if (t.text == "[[" || t.text == "]]" || t.text == "::" || t.text == "->")
                    Fail(t, "unexpected '" + t.text + "' in a function body");
                if (t.text == "{" || t.text == "}")
                {
                    out += t.text == "{" ? "{\n" : "}\n";
                    continue;
                }
                out += t.text;
                if (t.text == ";")
                    out += "\n";
                continue;
            }
            // Identifiers.
            const std::string& id = t.text;
            const bool afterDot =
                i > begin && m_Tokens[i - 1].text == "." && m_Tokens[i - 1].kind == Token::kPunct;
            // A word after a dot is a member or a swizzle and is not looked up. It passes through
            // SafeName because the struct declarations in the head were renamed the same way.
            if (afterDot)
            {
                out += SafeName(id);
                continue;
            }
            if (id == "while" || id == "do" || id == "switch" || id == "goto" || id == "constexpr" ||
                id == "thread" || id == "device" || id == "constant" || id == "static" || id == "struct")
                Fail(t, "unsupported construct '" + id + "'");
            if (id == "if" || id == "else" || id == "for" || id == "break" || id == "continue" ||
                id == "return" || id == "true" || id == "false")
            {
                emit(id);
                continue;
            }
            if (id == "discard_fragment")
            {
                if (c.function->stage != FunctionTypeFragment)
                    Fail(t, "discard_fragment outside a fragment function");
                if (i + 2 >= end || m_Tokens[i + 1].text != "(" || m_Tokens[i + 2].text != ")")
                    Fail(t, "discard_fragment takes no arguments");
                emit("discard");
                // Steps over the two parentheses, since the GLSL form is a bare statement.
                i += 2;
                continue;
            }
            const bool isType = FindStruct(id) != nullptr || LookupBuiltinType(id).valid;
            // Brace initialisers become constructor calls. This form has to be caught before the
            // general type case, which would emit the type alone and leave the braces in the text.
            if (isType && i + 3 < end && m_Tokens[i + 1].kind == Token::kIdent &&
                m_Tokens[i + 2].text == "=" && m_Tokens[i + 3].text == "{")
            {
                // T name = { a, b };  ->  T name = T(a, b, zero-filled rest);
                const std::string type = GlslTypeOf(t, id);
                emit(FindStruct(id) != nullptr ? type : DeclaredType(LookupBuiltinType(id)));
                emit(SafeName(m_Tokens[i + 1].text));
                m_Locals.insert(m_Tokens[i + 1].text);
                out += " = " + type + "(";
                size_t at = i + 4;
                // The search starts after the opening brace, so the matching closing one is met at
                // depth 0.
                const size_t close = FindStop(at, end, {"}"});
                if (close >= end)
                    Fail(t, "unterminated initialiser");
                std::vector<std::string> items;
                while (at < close)
                {
                    // Without a further comma this returns close, and the next start then lies
                    // past it and ends the loop. A trailing comma leaves nothing before close and
                    // adds no item.
                    const size_t comma = FindStop(at, close, {","});
                    items.push_back(TranslateRange(c, at, comma));
                    at = comma + 1;
                }
                if (const StructDef* s = FindStruct(id))
                {
                    if (items.size() > s->members.size())
                        Fail(t, "too many initialisers for '" + id + "'");
                    // GLSL constructors need a value for each member, while Metal zeroes those
                    // left out. For a struct V of a float4 and a float2, V o = {p}; becomes V o =
                    // V(p,  vec2(0)); in effect. Arrays have no such short zero form here and must
                    // be given.
                    for (size_t k = items.size(); k < s->members.size(); ++k)
                    {
                        const Member& m = s->members[k];
                        if (m.arrayCount != 1)
                            Fail(t, "an array member needs its initialiser");
                        items.push_back(m.type.glsl + "(0)");
                    }
                }
                else if (items.empty())
                    items.push_back("0");
                for (size_t k = 0; k < items.size(); ++k)
                    out += (k > 0 ? ", " : "") + items[k];
                out += ")";
                // Resumes after the closing brace; the semicolon that follows is emitted by the
                // loop as usual.
                i = close;
                continue;
            }
            if (isType)
            {
                const TypeInfo builtin = FindStruct(id) != nullptr ? TypeInfo() : LookupBuiltinType(id);
                // Half matrices are left out because xlt_half is defined for scalars and vectors
                // only.
                const bool half = builtin.valid && builtin.base == kShaderHalf && builtin.columns == 1;
                if (half && i + 1 < end && m_Tokens[i + 1].text == "(")
                {
                    // half4(a, b)  ->  xlt_half(vec4(a, b)): the value converted to medium precision.
                    const size_t close = FindStop(i + 2, end, {")"});
                    if (close >= end)
                        Fail(t, "unterminated conversion");
                    emit("xlt_half(" + builtin.glsl + "(" + TranslateRange(c, i + 2, close) + "))");
                    i = close;
                    continue;
                }
                // A half type followed by a name is a declaration and gets its mediump qualifier,
                // so half3 n becomes mediump vec3 n. Elsewhere the bare type is written.
                emit(half && i + 1 < end && m_Tokens[i + 1].kind == Token::kIdent ? DeclaredType(builtin)
                                                                                  : GlslTypeOf(t, id));
                continue;
            }
            if (const Param* p = FindParam(c, id))
            {
                if (p->kind == Param::kTexture)
                {
                    // EmitSample writes the whole call and returns the position of its closing
                    // parenthesis, from which the loop goes on.
                    i = EmitSample(c, *p, i, end, out);
                    continue;
                }
                if (p->kind == Param::kSampler)
                    Fail(t, "a sampler is only used as the first argument of sample()");
                if (p->kind == Param::kBuffer)
                {
                    // The uniform takes the place of the reference parameter, so u.scale with u at
                    // buffer 0 of a vertex function becomes xlt_cbv0.scale.
                    emit(BufferUniformName(c, *p));
                    continue;
                }
                emit(SafeName(id));
                continue;
            }
            if (m_ConstexprSamplerNames.count(id) != 0)
                Fail(t, "a sampler is only used as the first argument of sample()");
            // A name before a parenthesis has to be a built-in function, as the subset has no
            // user-defined helpers. Type constructors were handled above.
            if (i + 1 < end && m_Tokens[i + 1].text == "(")
            {
                auto found = BuiltinFunctions().find(id);
                if (found == BuiltinFunctions().end())
                    Fail(t, "use of undeclared function '" + id + "'");
                emit(found->second);
                continue;
            }
            // A new name is accepted only straight after a type, which makes it a declaration;
            // otherwise it must be known already. m_Locals is a single set for the whole function.
            if (m_Locals.count(id) == 0 && !(i > begin && IsDeclarationType(m_Tokens[i - 1])))
                Fail(t, "use of undeclared identifier '" + id + "'");
            m_Locals.insert(id);
            emit(SafeName(id));
        }
        return out;
    }

    bool IsDeclarationType(const Token& t) const
    {
        return t.kind == Token::kIdent && (FindStruct(t.text) != nullptr || LookupBuiltinType(t.text).valid);
    }

    // The result is unique within a linked program through the stage prefix and the index: buffer
    // 2 of a fragment function is xlt_cbf2. The same name goes into the uniform declaration, the
    // body and the reflection.
    std::string BufferUniformName(const Context& c, const Param& p) const
    {
        return "xlt_cb" + c.prefix + std::to_string(p.index);
    }
    std::string TextureUniformName(const Context& c, const Param& p) const
    {
        return "xlt_tex" + c.prefix + std::to_string(p.index);
    }

    // Rewrites tex.sample(...) or tex.sample_compare(...), starting at the texture's name in token
    // i, as a GLSL lookup. It also records in the reflection which sampler the texture is used
    // with, since GLSL ES joins the two in one sampler uniform. Returns the index of the closing
    // parenthesis.
    size_t EmitSample(Context& c, const Param& texture, size_t i, size_t end, std::string& out)
    {
        const Token& t = m_Tokens[i];
        const bool compare = i + 2 < end && m_Tokens[i + 2].text == "sample_compare";
        if (i + 3 >= end || m_Tokens[i + 1].text != "." || (m_Tokens[i + 2].text != "sample" && !compare) ||
            m_Tokens[i + 3].text != "(")
            Fail(t, texture.depth ? "a depth texture is only used as tex.sample(sampler, coordinate) or "
                                    "tex.sample_compare(sampler, coordinate, reference)"
                                  : "a texture is only used as tex.sample(sampler, coordinate)");
        if (compare && !texture.depth)
            Fail(t, "sample_compare needs a depth2d texture");
        // The four tokens before this are the texture name, the dot, the method and the opening
        // parenthesis.
        size_t at = i + 4;
        const size_t close = FindStop(at, end, {")"});
        if (close >= end)
            Fail(t, "unterminated sample()");
        std::vector<std::pair<size_t, size_t>> args;
        while (at < close)
        {
            const size_t comma = FindStop(at, close, {","});
            args.push_back({at, comma});
            at = comma + 1;
        }
        if (compare && args.size() != 3)
            Fail(t, "sample_compare() takes a sampler, a coordinate and a reference");
        if (!compare && (args.size() < 2 || args.size() > 3))
            Fail(t, "sample() takes a sampler, a coordinate and an optional level()");
        // The sampler.
        if (args[0].second != args[0].first + 1 || m_Tokens[args[0].first].kind != Token::kIdent)
            Fail(m_Tokens[args[0].first], "the sampler of sample() must be named");
        const Token& samplerToken = m_Tokens[args[0].first];
        int32_t samplerIndex = -1, constexprIndex = -1;
        // A sampler parameter wins over a file-scope sampler of the same name. Exactly one of the
        // two indices is set afterwards, the other staying -1.
        if (const Param* sp = FindParam(c, samplerToken.text); sp != nullptr && sp->kind == Param::kSampler)
            samplerIndex = sp->index;
        else if (m_ConstexprSamplerNames.count(samplerToken.text) != 0)
            constexprIndex = m_ConstexprSamplerNames[samplerToken.text];
        else
            Fail(samplerToken, "'" + samplerToken.text + "' is not a sampler");
        ReflectedTexture* record = nullptr;
        // The record is found each time, because Emit adds one for each texture parameter before
        // it translates the body.
        for (ReflectedTexture& r : c.reflection->textures)
            if (r.index == texture.index)
                record = &r;
        // Both fields at -1 mean the texture has not been sampled yet, so the first use fixes its
        // sampler. Later uses must name the same one, since the pair becomes a single GL binding.
        if (record->samplerIndex == -1 && record->constexprSampler == -1)
        {
            record->samplerIndex = samplerIndex;
            record->constexprSampler = constexprIndex;
        }
        else if (record->samplerIndex != samplerIndex || record->constexprSampler != constexprIndex)
            Fail(samplerToken, "texture '" + texture.name + "' is sampled with two samplers (not supported)");
        // GL reads a depth texture either through a shadow sampler or a plain one, not both.
        if (texture.depth)
        {
            // A missing entry starts at 0, meaning not read yet. The first read fixes the mode,
            // which also decides in Emit whether the uniform becomes a sampler2DShadow.
            int32_t& use = m_DepthUse[texture.index];
            if (use != 0 && use != (compare ? 1 : 2))
                Fail(t, "depth texture '" + texture.name + "' is both sampled and compared (not supported)");
            use = compare ? 1 : 2;
            record->compare = compare;
            // Only a file-scope sampler can be checked here; what a sampler passed as a parameter
            // does is not known at translation time.
            if (compare && constexprIndex >= 0 && !m_ConstexprSamplers[(size_t)constexprIndex].hasCompare)
                Fail(samplerToken, "sample_compare needs a sampler with a compare_func");
        }
        const std::string coordinate = TranslateRange(c, args[1].first, args[1].second);
        if (compare)
        {
            const std::string reference = TranslateRange(c, args[2].first, args[2].second);
            // A shadow lookup takes the reference as the third component of its coordinate and
            // returns a single float, so no component is picked.
            out += "texture(" + TextureUniformName(c, texture) + ", vec3(" + coordinate + ", " + reference +
                   "))";
        }
        else if (texture.depth && args.size() == 2)
            out += "texture(" + TextureUniformName(c, texture) + ", " + coordinate + ").r";
        else if (args.size() == 3)
        {
            const size_t b = args[2].first;
            if (m_Tokens[b].text != "level" || m_Tokens[b + 1].text != "(" ||
                m_Tokens[args[2].second - 1].text != ")")
                Fail(m_Tokens[b], "only level() is supported as the third argument of sample()");
            // The range lies between the parentheses of level(...): the word and its bracket are
            // the first two tokens and the closing bracket is the last.
            const std::string level = TranslateRange(c, b + 2, args[2].second - 1);
            out += "textureLod(" + TextureUniformName(c, texture) + ", " + coordinate + ", " + level + ")" +
                   (texture.depth ? ".r" : "");
        }
        else
            out += "texture(" + TextureUniformName(c, texture) + ", " + coordinate + ")";
        return close;
    }

    // These are the types whose varyings must be flat, as GLSL ES does not interpolate integers.
    static bool IsIntegerBase(int32_t base) { return base == kShaderInt || base == kShaderUInt; }

    // Builds the complete GLSL program and reflection for one function. The body becomes a
    // function xlt_entry, and a generated main fills its input struct, calls it and copies the
    // result to the stage outputs, so return statements in the body work unchanged. Member errors
    // point at the first token of the body, because members keep no token of their own.
    std::shared_ptr<ShaderReflection> Emit(const FunctionDef& f)
    {
        auto reflection = std::make_shared<ShaderReflection>();
        reflection->name = f.name;
        reflection->type = f.stage;
        Context c{&f, reflection.get(), f.stage == FunctionTypeVertex ? "v" : "f"};
        // These two sets belong to one function and would otherwise let names or depth modes of
        // the previous one leak in.
        m_Locals.clear();
        m_DepthUse.clear();

        // The version directive has to be the first thing in a GLSL ES 3.00 program, so all other
        // text is appended after it.
        std::string head = "#version 300 es\n";
        head +=
            "precision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
            "precision highp samplerCube;\nprecision highp sampler3D;\nprecision highp sampler2DShadow;\n";
        static const char* const kGen[] = {"float", "vec2", "vec3", "vec4"};
        // One overload for each size, since GLSL has no templates.
        for (const char* g : kGen)
        {
            head += std::string(g) + " xlt_saturate(" + g + " x) { return clamp(x, 0.0, 1.0); }\n";
            head += std::string(g) + " xlt_fmod(" + g + " a, " + g + " b) { return a - b * trunc(a / b); }\n";
            // A conversion to half: the value at medium precision.
            head += std::string("mediump ") + g + " xlt_half(mediump " + g + " x) { return x; }\n";
        }
        // All structs of the source are written into each program, used or not, in source order.
        for (const StructDef& s : m_Structs)
        {
            head += "struct " + s.name + " {\n";
            for (const Member& m : s.members)
                head += "  " + DeclaredType(m.type) + " " + SafeName(m.name) +
                        (m.arrayCount > 1 ? "[" + std::to_string(m.arrayCount) + "]" : "") + ";\n";
            head += "};\n";
        }
        const Param* stageIn = nullptr;
        std::vector<bool> halfTextures;
        for (const Param& p : f.params)
        {
            if (p.kind == Param::kStageIn)
            {
                stageIn = &p;
                // The stage input counts as a known name from the start of the body.
                m_Locals.insert(p.name);
            }
            else if (p.kind == Param::kBuffer)
            {
                const StructDef* s = FindStruct(p.typeName);
                ReflectedBuffer buffer;
                buffer.index = p.index;
                buffer.typeName = s->name;
                buffer.uniformName = BufferUniformName(c, p);
                uint32_t offset = 0, maxAlign = 1;
                for (const Member& m : s->members)
                {
                    if (!m.attribute.empty())
                        Fail(m_Tokens[f.bodyBegin], "a constant buffer member has no attribute");
                    uint32_t size = 0, align = 0, columnStride = 0;
                    MetalLayout(m.type, size, align, columnStride);
                    // Rounds up to the member's alignment: a float3 after a single float moves
                    // from offset 4 to (4 + 15) / 16 * 16 = 16. The offsets describe the buffer as
                    // Metal code fills it, not how GL stores the uniform.
                    offset = (offset + align - 1) / align * align;
                    ReflectedMember r;
                    r.name = SafeName(m.name);
                    r.base = m.type.base;
                    r.rows = m.type.rows;
                    r.columns = m.type.columns;
                    r.arrayCount = m.arrayCount;
                    r.offset = offset;
                    r.size = (size + align - 1) / align * align;
                    r.columnStride = columnStride;
                    buffer.members.push_back(r);
                    // Array elements lie one padded size apart, so a float3 array of 4 advances
                    // the offset by 64.
                    offset += r.size * (uint32_t)m.arrayCount;
                    maxAlign = align > maxAlign ? align : maxAlign;
                }
                // The total is rounded to the largest member alignment: a float3 and a float end
                // at 20, which becomes 32.
                buffer.size = (offset + maxAlign - 1) / maxAlign * maxAlign;
                reflection->buffers.push_back(buffer);
                head += "uniform " + s->name + " " + buffer.uniformName + ";\n";
            }
            else if (p.kind == Param::kTexture)
            {
                // Kept in step with reflection->textures, one entry for each, because the loop
                // after the body reads both by the same index.
                halfTextures.push_back(p.half);
                ReflectedTexture texture;
                texture.index = p.index;
                texture.name = p.name;
                texture.uniformName = TextureUniformName(c, p);
                texture.type = p.textureType;
                texture.depth = p.depth;
                reflection->textures.push_back(texture);
            }
            else
                reflection->samplers.push_back(p.index);
        }
        // The whole list is copied, used or not, so that constexprSampler in a texture record can
        // serve as a position in it.
        reflection->constexprSamplers = m_ConstexprSamplers;

        // The resource records have to exist before this call, because EmitSample looks them up
        // and fills in the samplers and the compare flag.
        const std::string body = TranslateRange(c, f.bodyBegin, f.bodyEnd);
        // Texture uniforms after the body: how a depth texture is read decides its sampler type. A
        // texture of half is sampled at medium precision, as an OpenGL ES sampler of its default
        // precision is (the GL driver may filter those at lower precision than highp ones).
        for (size_t i = 0; i < reflection->textures.size(); ++i)
        {
            const ReflectedTexture& t = reflection->textures[i];
            head += std::string("uniform ") + (halfTextures[i] ? "mediump " : "") +
                    (t.type == TextureTypeCube ? "samplerCube "
                     : t.type == TextureType3D ? "sampler3D "
                     : t.compare               ? "sampler2DShadow "
                                               : "sampler2D ") +
                    t.uniformName + ";\n";
        }
        const bool depthOnly = f.returnType == "void";
        std::string entry =
            (depthOnly ? std::string("void") : GlslTypeOf(m_Tokens[f.bodyBegin], f.returnType)) +
            " xlt_entry(";
        if (stageIn != nullptr)
            entry += stageIn->typeName + " " + SafeName(stageIn->name);
        entry += ") {\n" + body + "}\n";

        std::string io, main = "void main() {\n";
        const StructDef* in = stageIn != nullptr ? FindStruct(stageIn->typeName) : nullptr;
        if (in != nullptr)
            main += "  " + in->name + " xlt_in;\n";
        // For a vertex function this is never null, as ParseFunction required a struct. For a
        // fragment function null means a plain colour or no result.
        const StructDef* ret = FindStruct(f.returnType);
        if (f.stage == FunctionTypeVertex)
        {
            if (in != nullptr)
                for (const Member& m : in->members)
                {
                    if (m.attribute != "attribute")
                        Fail(m_Tokens[f.bodyBegin],
                             "member '" + m.name + "' of the vertex input needs [[attribute(n)]]");
                    if (m.type.columns != 1 || m.arrayCount != 1)
                        Fail(m_Tokens[f.bodyBegin], "vertex attributes are scalars or vectors");
                    for (const ReflectedAttribute& other : reflection->attributes)
                        if (other.index == m.attributeIndex)
                            Fail(m_Tokens[f.bodyBegin], "two members at one attribute index");
                    // The reflected entry holds the location, the number of components and the
                    // scalar type, so a float3 at attribute 1 gives 1, 3 and the float base.
                    reflection->attributes.push_back({m.attributeIndex, m.type.rows, m.type.base});
                    const std::string name = "xlt_attr" + std::to_string(m.attributeIndex);
                    io += "layout(location = " + std::to_string(m.attributeIndex) + ") in " + m.type.glsl +
                          " " + name + ";\n";
                    main += "  xlt_in." + SafeName(m.name) + " = " + name + ";\n";
                }
            main += "  " + ret->name + " xlt_r = xlt_entry(" + (in != nullptr ? "xlt_in" : "") + ");\n";
            for (const Member& m : ret->members)
            {
                if (m.attribute == "position")
                {
                    // The position goes to the built-in output and is not listed among the
                    // varyings.
                    main += "  gl_Position = xlt_r." + SafeName(m.name) + ";\n";
                    continue;
                }
                if (m.arrayCount != 1 || m.type.columns != 1)
                    Fail(m_Tokens[f.bodyBegin], "stage outputs are scalars or vectors");
                // GLSL ES links outputs to inputs by name, so both stages build this name from the
                // Metal member name in the same way. A vertex output reaches the fragment input
                // whose member has the same name.
                const std::string name = "xlt_v_" + m.name;
                io += std::string(IsIntegerBase(m.type.base) ? "flat " : "") + "out " + DeclaredType(m.type) +
                      " " + name + ";\n";
                main += "  " + name + " = xlt_r." + SafeName(m.name) + ";\n";
                reflection->varyings.push_back(m.name);
            }
            // Metal's clip space has y up like GL's, but rows are stored from the top: the flip keeps
            // row 0 of every attachment at the top of the picture.
            main += "  gl_Position.y = -gl_Position.y;\n#ifdef XLT_DEPTH_REMAP\n"
                    "  gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n#endif\n";
        }
        else
        {
            if (in != nullptr)
                for (const Member& m : in->members)
                {
                    if (m.attribute == "position")
                    {
                        if (m.type.rows != 4 || m.type.columns != 1)
                            Fail(m_Tokens[f.bodyBegin], "[[position]] is a float4");
                        // In a fragment input the position is the pixel's window position, which
                        // GLSL supplies as a built-in, so no varying is declared for it.
                        main += "  xlt_in." + SafeName(m.name) + " = gl_FragCoord;\n";
                        continue;
                    }
                    if (m.arrayCount != 1 || m.type.columns != 1)
                        Fail(m_Tokens[f.bodyBegin], "stage inputs are scalars or vectors");
                    const std::string name = "xlt_v_" + m.name;
                    io += std::string(IsIntegerBase(m.type.base) ? "flat " : "") + "in " +
                          DeclaredType(m.type) + " " + name + ";\n";
                    main += "  xlt_in." + SafeName(m.name) + " = " + name + ";\n";
                    reflection->varyings.push_back(m.name);
                }
            const std::string call = std::string("xlt_entry(") + (in != nullptr ? "xlt_in" : "") + ")";
            if (depthOnly)
                main += "  " + call + ";\n";
            else if (ret == nullptr)
            {
                // A function that returns a plain colour writes to attachment 0.
                io += "layout(location = 0) out vec4 xlt_c0;\n";
                main += "  xlt_c0 = vec4(" + call + ");\n";
                reflection->colorOutputs.push_back(0);
            }
            else
            {
                main += "  " + ret->name + " xlt_r = " + call + ";\n";
                for (const Member& m : ret->members)
                {
                    if (m.attribute != "color")
                        Fail(m_Tokens[f.bodyBegin],
                             "member '" + m.name + "' of the fragment output needs [[color(n)]]");
                    if (m.type.rows != 4 || m.type.columns != 1 || IsIntegerBase(m.type.base))
                        Fail(m_Tokens[f.bodyBegin],
                             "colour outputs are four-component float or half vectors");
                    const std::string name = "xlt_c" + std::to_string(m.attributeIndex);
                    // The number in color(n) becomes both the output location and part of the
                    // name, so color(2) is written through xlt_c2 at location 2.
                    io += "layout(location = " + std::to_string(m.attributeIndex) + ") out " +
                          (m.type.base == kShaderHalf ? "mediump " : "") + "vec4 " + name + ";\n";
                    main += "  " + name + " = vec4(xlt_r." + SafeName(m.name) + ");\n";
                    reflection->colorOutputs.push_back(m.attributeIndex);
                }
            }
        }
        main += "}\n";
        // The order follows the use: head holds the structs and uniforms that the entry function
        // needs, and main comes last because it refers to the stage variables and calls the entry.
        reflection->glsl = head + io + entry + main;
        return reflection;
    }

    // A reference, not a copy, so the caller's string has to outlive the translator.
    const std::string& m_Original;
    // The text after the preprocessor.
    std::string m_Source;
    std::vector<Token> m_Tokens;
    // The parser's position in m_Tokens. Emission does not use it and works with explicit ranges
    // instead.
    size_t m_Pos = 0;
    std::vector<StructDef> m_Structs;
    std::vector<FunctionDef> m_Functions;
    std::vector<ConstexprSampler> m_ConstexprSamplers;
    // Maps a sampler's name to its position in m_ConstexprSamplers.
    std::map<std::string, int32_t> m_ConstexprSamplerNames;
    // Names known in the body being translated, as spelled in the Metal source, before SafeName.
    std::set<std::string> m_Locals;
    // Per function: how each depth texture is read (1 compared, 2 sampled).
    std::map<int32_t, int32_t> m_DepthUse;
};
} // namespace

// The entry point. Returns true with one reflection per vertex or fragment function added to the
// list, or false with the list emptied and the error filled in. A fresh Translator is made for
// each call, so nothing carries over from one source to the next.
bool CompileMetalShaderSource(const std::string& source,
                              std::vector<std::shared_ptr<ShaderReflection>>& functions,
                              ShaderCompileError& error)
{
    Translator translator(source);
    return translator.Run(functions, error);
}
} // namespace mtl
