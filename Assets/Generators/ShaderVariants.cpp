/*
 * Expands a shader template, plain lines mixed with directives that start with '@', into text that
 * holds one SubProgram per API and keyword set. Expand hands the source to a Generator, which
 * splits it into lines, parses them into nodes, validates the result and then emits it. That order
 * matters: emission looks up blocks and evaluates conditions without checks of its own. The passes
 * share one error list, and Run stops when it has grown. Each output line carries the template
 * line it came from, which SourceLineOf uses to map a position back.
 */
#include "Assets/Generators/ShaderVariants.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace ShaderVariants
{
namespace
{
// The names a @variant may list and a condition may test. Adding one here is not enough:
// EmitSubProgram treats whatever is not "metal" as GLSL, and EmitGLSLText gives whatever is not
// "gles3" the plain GLES marker.
const char* const kApis[] = {"gles", "gles3", "metal"};

bool IsApi(const std::string& name)
{
    return std::find(std::begin(kApis), std::end(kApis), name) != std::end(kApis);
}

bool IsIdentifier(const std::string& s)
{
    // The cast to unsigned char matters here and in the other character tests: the <cctype>
    // functions are undefined for negative values, which a plain char holds for non-ASCII bytes on
    // many platforms.
    if (s.empty() || !(std::isalpha((unsigned char)s[0]) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '_'; });
}

std::string Trimmed(const std::string& s)
{
    // b and e bound a half-open range that shrinks from both sides. For an all-blank string the
    // first loop ends at b == e, the second does not run, and the result is empty.
    size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b]))
        ++b;
    while (e > b && std::isspace((unsigned char)s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size())
    {
        while (i < s.size() && std::isspace((unsigned char)s[i]))
            ++i;
        size_t j = i;
        while (j < s.size() && !std::isspace((unsigned char)s[j]))
            ++j;
        // Trailing white space ends the scan with j == i, so no empty word is added: "gles  metal
        // " gives two words.
        if (j > i)
            words.push_back(s.substr(i, j - i));
        i = j;
    }
    return words;
}

// A condition as a tree. A name uses `name`, a negation uses `a` alone, and the two binary
// operators use both children. Eval dereferences the children its operator needs without a test,
// so the parser must not hand out a node that lacks one.
struct Expr
{
    enum Op
    {
        kName,
        kNot,
        kAnd,
        kOr
    } op = kName;
    std::string name;
    std::unique_ptr<Expr> a, b;
};

// EXPR := AND ('||' AND)*; AND := UNARY ('&&' UNARY)*; UNARY := '!' UNARY | '(' EXPR ')' | NAME.
class ExprParser
{
public:
    // Keeps a reference to the text, which must outlive the parser. ParseCondition satisfies this
    // by building and using the parser within one statement.
    explicit ExprParser(const std::string& text) : m_Text(text) {}

    std::unique_ptr<Expr> Parse(std::string& error)
    {
        std::unique_ptr<Expr> e = Or();
        SkipSpace();
        // A complete condition must use up the whole text. "A B" parses as the name A and stops
        // before B, which is caught here; without this test the rest would be dropped silently.
        if (e != nullptr && m_At != m_Text.size())
            m_Error = "unexpected '" + m_Text.substr(m_At) + "' in the condition";
        if (!m_Error.empty())
        {
            error = m_Error;
            return nullptr;
        }
        return e;
    }

private:
    void SkipSpace()
    {
        while (m_At < m_Text.size() && std::isspace((unsigned char)m_Text[m_At]))
            ++m_At;
    }
    // Skips white space, then consumes the token if it comes next. On a mismatch the white space
    // stays consumed, which is harmless because the other readers skip it too. A remainder shorter
    // than the token compares unequal, so the end of the text needs no special case.
    bool Take(const char* token)
    {
        SkipSpace();
        const size_t n = std::char_traits<char>::length(token);
        if (m_Text.compare(m_At, n, token) != 0)
            return false;
        m_At += n;
        return true;
    }
    std::unique_ptr<Expr> Join(Expr::Op op, std::unique_ptr<Expr> a, std::unique_ptr<Expr> b)
    {
        // A null operand means Unary has already recorded the reason, so the failure is just
        // passed up.
        if (a == nullptr || b == nullptr)
            return nullptr;
        auto e = std::make_unique<Expr>();
        e->op = op;
        e->a = std::move(a);
        e->b = std::move(b);
        return e;
    }
    // Builds a left-leaning tree: "a || b || c" becomes (a || b) || c. The operands come from And,
    // which is what makes && bind tighter than ||.
    std::unique_ptr<Expr> Or()
    {
        std::unique_ptr<Expr> e = And();
        while (e != nullptr && Take("||"))
            e = Join(Expr::kOr, std::move(e), And());
        return e;
    }
    std::unique_ptr<Expr> And()
    {
        std::unique_ptr<Expr> e = Unary();
        while (e != nullptr && Take("&&"))
            e = Join(Expr::kAnd, std::move(e), Unary());
        return e;
    }
    // Calls itself after '!', so "!!a" works, and "!a && b" negates a alone because the && is left
    // for And to take.
    std::unique_ptr<Expr> Unary()
    {
        if (Take("!"))
        {
            std::unique_ptr<Expr> inner = Unary();
            if (inner == nullptr)
                return nullptr;
            auto e = std::make_unique<Expr>();
            e->op = Expr::kNot;
            e->a = std::move(inner);
            return e;
        }
        if (Take("("))
        {
            std::unique_ptr<Expr> e = Or();
            // With e null the inner parse has failed and set its own message; asking for ')' as
            // well would replace it with a less useful one.
            if (e != nullptr && !Take(")"))
            {
                m_Error = "missing ')' in the condition";
                return nullptr;
            }
            return e;
        }
        SkipSpace();
        size_t j = m_At;
        // A leading digit gets through here. Keywords and lets must be identifiers, so such a name
        // still makes the template fail.
        while (j < m_Text.size() && (std::isalnum((unsigned char)m_Text[j]) || m_Text[j] == '_'))
            ++j;
        if (j == m_At)
        {
            // "A && )" reports the unexpected ')', while "A &&" and an empty condition report that
            // the condition ends early.
            if (m_Error.empty())
                m_Error = m_At < m_Text.size() ? "unexpected '" + m_Text.substr(m_At) + "' in the condition"
                                               : "the condition ends early";
            return nullptr;
        }
        auto e = std::make_unique<Expr>();
        e->name = m_Text.substr(m_At, j - m_At);
        m_At = j;
        return e;
    }

    const std::string& m_Text;
    size_t m_At = 0;
    std::string m_Error;
};

// Walks the tree from left to right and keeps duplicates, so an unknown name used twice in one
// condition is reported twice.
void CollectNames(const Expr& e, std::vector<std::string>& out)
{
    if (e.op == Expr::kName)
        out.push_back(e.name);
    if (e.a != nullptr)
        CollectNames(*e.a, out);
    if (e.b != nullptr)
        CollectNames(*e.b, out);
}

// Branch and Node contain each other through vectors. std::vector accepts an incomplete element
// type as long as the type is complete before its members are used, so this declaration suffices.
struct Node;
// One arm of an @if. A condition that failed to parse is null too, just like that of an @else; the
// recorded error stops Run before EmitNodes could mistake one for the other.
struct Branch
{
    int32_t line = 0;
    // Null for @else.
    std::unique_ptr<Expr> condition;
    std::vector<Node> body;
};

// One parsed piece of a body. A kUse node keeps just the block's name, looked up after parsing, so
// a block may be defined below its first use. A kIf node keeps all its arms, since which one
// applies differs from variant to variant.
struct Node
{
    enum Kind
    {
        kText,
        kIf,
        kUse,
        kLayout
    } kind = kText;
    int32_t line = 0;
    // The line (kText) or the block's name (kUse).
    std::string text;
    std::vector<Branch> branches;
};

// One @variant line, which yields a SubProgram for each API it lists. The keywords keep their
// written order in the Keywords line and in the #defines.
struct Variant
{
    int32_t line = 0;
    std::vector<std::string> apis;
    std::vector<std::string> keywords;
};

struct Section
{
    // Tells an empty section from an absent one, which Validate and the test for a second section
    // rely on.
    bool present = false;
    std::vector<Node> header;
    // GLSL: the two stages, each when its directive is there. Metal: `first` holds the source.
    bool hasFirst = false, hasSecond = false;
    std::vector<Node> first, second;
};

struct Program
{
    int32_t line = 0, endLine = 0;
    std::string kind;
    std::vector<Variant> variants;
    Section glsl, metal;
};

// The list of these keeps the template's order, which is also the order of the output.
struct TopItem
{
    // A verbatim line, or (program != null) a program.
    int32_t line = 0;
    std::string text;
    std::unique_ptr<Program> program;
};

// A named condition. It is stored unevaluated, because its value depends on the API and keywords
// of the variant being emitted.
struct Let
{
    int32_t line = 0;
    std::string name;
    std::unique_ptr<Expr> expr;
};

// An output line with its template line. Generated lines take the line of the directive that
// caused them. The text must not contain a newline, or Run's list of source lines would no longer
// match the output line by line.
struct OutLine
{
    std::string text;
    int32_t line = 0;
    // Where the @layout lines go.
    bool layout = false;
};

// ---- @layout: a Metal program's header lines read from its source ----
struct MetalMember
{
    std::string type, name, attribute;
    int32_t count = 1;
};

struct MetalParam
{
    std::string words, attribute;
};

// Removes // comments before the scans, which would otherwise trip over a ';', ',' or bracket
// inside one. The added '\n' keeps the last word of a line apart from the first word of the next.
std::string StripComments(const std::vector<OutLine>& lines)
{
    std::string src;
    for (const OutLine& l : lines)
    {
        const size_t comment = l.text.find("//");
        src += comment == std::string::npos ? l.text : l.text.substr(0, comment);
        src += '\n';
    }
    return src;
}

// "type name[N] [[attr]]" or a parameter's "words [[attr]]": the attribute apart.
std::string SplitAttribute(const std::string& s, std::string& attribute)
{
    // For "float4 position [[attribute(0)]]" the opening is at 16 and the closing at 30, so 30 -
    // 16 - 2 = 12 characters, "attribute(0)", become the attribute and "float4 position" is
    // returned. Text behind the closing brackets is dropped.
    const size_t open = s.find("[[");
    if (open == std::string::npos)
    {
        attribute.clear();
        return Trimmed(s);
    }
    const size_t close = s.find("]]", open);
    attribute =
        Trimmed(s.substr(open + 2, close == std::string::npos ? std::string::npos : close - open - 2));
    return Trimmed(s.substr(0, open));
}

// Finds structs by text search instead of a real parser, so it expects plain declarations: a name,
// a body that ends at the first "};", and one member per ';'.
bool ReadStructs(const std::string& src, std::map<std::string, std::vector<MetalMember>>& structs,
                 std::string& error)
{
    for (size_t at = src.find("struct "); at != std::string::npos; at = src.find("struct ", at + 1))
    {
        // The word must start the text or follow white space, so an identifier that merely ends in
        // "struct" is passed over.
        if (at > 0 && !std::isspace((unsigned char)src[at - 1]))
            continue;
        const size_t open = src.find('{', at);
        const size_t close = src.find("};", at);
        if (open == std::string::npos || close == std::string::npos || close < open)
        {
            error = "a struct without its body";
            return false;
        }
        const std::string name = Trimmed(src.substr(at + 7, open - at - 7));
        // Creates the entry even when the body has no members, so DeriveMetalLayout can tell an
        // empty struct from an unknown type.
        std::vector<MetalMember>& members = structs[name];
        const std::string body = src.substr(open + 1, close - open - 1);
        size_t start = 0;
        for (size_t semi = body.find(';'); semi != std::string::npos;
             start = semi + 1, semi = body.find(';', start))
        {
            MetalMember m;
            // The attribute has to come off first: its "[[" would otherwise be found as the array
            // bracket below. "float4 c[3] [[user(x)]]" becomes "float4 c[3]", then count 3 and
            // "float4 c".
            std::string decl = SplitAttribute(body.substr(start, semi - start), m.attribute);
            const size_t bracket = decl.find('[');
            if (bracket != std::string::npos)
            {
                // atoi gives 0 for a size that is not a number, such as a named constant, and the
                // test of count below then rejects the member.
                m.count = std::atoi(decl.c_str() + bracket + 1);
                decl = Trimmed(decl.substr(0, bracket));
            }
            const std::vector<std::string> words = Words(decl);
            // Exactly a type and a name are accepted. Qualifiers or several declarators, as in
            // "float4 a, b", give three words and are refused instead of being laid out wrongly.
            if (words.size() != 2 || m.count < 1)
            {
                error = "struct " + name + ": cannot read the member '" + Trimmed(decl) + "'";
                return false;
            }
            m.type = words[0];
            m.name = words[1];
            members.push_back(std::move(m));
        }
    }
    return true;
}

// Splits the parameter list of xlatMtlMain at its top-level commas. The list ends at the first ')'
// that closes no bracket opened within it.
bool ReadEntryParams(const std::string& src, std::vector<MetalParam>& params, std::string& error)
{
    const size_t at = src.find("xlatMtlMain(");
    if (at == std::string::npos)
    {
        error = "no xlatMtlMain";
        return false;
    }
    // Counts open '(' and '['. In "[[buffer(0)]]" it rises to 3 and returns to 0, so the ')' of
    // the index is not taken for the end of the list.
    int depth = 0;
    size_t start = at + 12;
    for (size_t i = start; i < src.size(); ++i)
    {
        const char c = src[i];
        if (c == '(' || c == '[')
            ++depth;
        else if ((c == ')' || c == ']') && depth > 0)
            --depth;
        else if ((c == ',' || c == ')') && depth == 0)
        {
            MetalParam p;
            p.words = SplitAttribute(src.substr(start, i - start), p.attribute);
            // An empty parameter list still reaches this point once, with no words, and must not
            // produce a parameter.
            if (!p.words.empty())
                params.push_back(std::move(p));
            if (c == ')')
                return true;
            start = i + 1;
        }
    }
    error = "xlatMtlMain's parameters do not end";
    return false;
}

// The number in an attribute of the given kind, or -1 for another kind: "buffer(2)" asked for
// "buffer" gives 2, asked for "texture" gives -1. Callers use the sign to filter parameters.
int32_t AttributeIndex(const std::string& attribute, const char* kind)
{
    const std::string prefix = std::string(kind) + "(";
    if (attribute.compare(0, prefix.size(), prefix) != 0)
        return -1;
    return std::atoi(attribute.c_str() + prefix.size());
}

// Reads the expanded Metal source and writes, in this order, the vertex attribute bindings, the
// constant buffers with their member offsets, and the textures with their samplers. On failure
// `out` may already hold some lines; the caller reports the error, and the whole expansion is then
// discarded.
bool DeriveMetalLayout(const std::vector<OutLine>& text, bool vertex, std::vector<std::string>& out,
                       std::string& error)
{
    const std::string src = StripComments(text);
    std::map<std::string, std::vector<MetalMember>> structs;
    std::vector<MetalParam> params;
    if (!ReadStructs(src, structs, error) || !ReadEntryParams(src, params, error))
        return false;
    const auto nameOf = [](const MetalParam& p)
    {
        const std::vector<std::string> words = Words(p.words);
        return words.empty() ? std::string() : words.back();
    };
    // The first word that is not an address space or const, without '&' and template arguments:
    // "constant Globals& g" gives "Globals" and "texture2d<float> t" gives "texture2d".
    const auto typeOf = [](const MetalParam& p)
    {
        std::string t;
        for (const std::string& w : Words(p.words))
            if (w != "constant" && w != "device" && w != "const")
            {
                t = w;
                break;
            }
        t.erase(std::remove(t.begin(), t.end(), '&'), t.end());
        return t.substr(0, t.find('<'));
    };
    // Vertex inputs need bindings; a fragment function's stage_in holds values passed on by the
    // vertex stage, so it is left out. A member marked attribute(3) gives a Bind line that ends in
    // ATTR3, and members without such an attribute are skipped.
    if (vertex)
        for (const MetalParam& p : params)
            if (p.attribute == "stage_in")
                for (const MetalMember& m : structs[typeOf(p)])
                    if (AttributeIndex(m.attribute, "attribute") >= 0)
                        out.push_back("Bind \"" + m.name + "\" ATTR" +
                                      std::to_string(AttributeIndex(m.attribute, "attribute")));
    for (const MetalParam& p : params)
    {
        const int32_t buffer = AttributeIndex(p.attribute, "buffer");
        if (buffer < 0)
            continue;
        const std::string type = typeOf(p);
        if (structs.count(type) == 0)
        {
            error = "buffer(" + std::to_string(buffer) + ") takes " + type + ", which is no struct here";
            return false;
        }
        // The member lines are held back because the ConstBuffer line ahead of them states the
        // total size, which is known once the last member is placed.
        std::vector<std::string> lines;
        uint32_t offset = 0;
        for (const MetalMember& m : structs[type])
        {
            const bool matrix = m.type == "float4x4";
            // A size of 0 marks a type this layout does not handle. Refusing it matters: a guessed
            // size would shift the offset of each member behind it.
            const uint32_t size = matrix ? 64 : m.type == "float4" ? 16 : m.type == "float" ? 4 : 0;
            if (size == 0)
            {
                error = "@layout places float, float4 and float4x4 members; " + m.name + " is a " + m.type;
                return false;
            }
            const uint32_t align = size >= 16 ? 16 : size;
            // Rounds up to the member's alignment, 4 for a float and 16 for the others. A float4
            // that follows a single float starts at (4 + 15) / 16 * 16 = 16, not at 4.
            offset = (offset + align - 1) / align * align;
            for (int32_t k = 0; k < m.count; ++k)
            {
                // An array is written as separate entries with the index appended: a member c of
                // count 3 becomes c0, c1 and c2, each `size` bytes after the one before.
                const std::string name = m.count > 1 ? m.name + std::to_string(k) : m.name;
                lines.push_back(std::string(matrix ? "Matrix " : "Vector ") + std::to_string(offset) + " [" +
                                name + "]" + (size == 4 ? " 1" : ""));
                offset += size;
            }
        }
        // The buffer's size is rounded up to a multiple of 16: a float4x4 and a float take 68
        // bytes and are declared as 80.
        offset = (offset + 15) / 16 * 16;
        out.push_back("ConstBuffer \"" + type + "\" " + std::to_string(offset));
        out.insert(out.end(), lines.begin(), lines.end());
        out.push_back("BindCB \"" + type + "\" " + std::to_string(buffer));
    }
    for (const MetalParam& p : params)
    {
        const int32_t unit = AttributeIndex(p.attribute, "texture");
        if (unit < 0)
            continue;
        const std::string type = typeOf(p), name = nameOf(p);
        // Depth textures share the dimension of their colour counterparts. A type outside this
        // list gives null and is reported below.
        const char* dimension = type == "texturecube" || type == "depthcube" ? "CUBE"
                                : type == "texture3d"                        ? "3D"
                                : type == "texture2d" || type == "depth2d"   ? "2D"
                                                                             : nullptr;
        if (dimension == nullptr)
        {
            error = "@layout does not know the texture type " + type + " of " + name;
            return false;
        }
        // A texture finds its sampler by name, not by index: _MainTex needs a parameter
        // _MainTexSampler. The two indices may differ, so both are written; texture(0) with
        // sampler(1) gives "SetTexture 0 [_MainTex] 2D 1".
        int32_t sampler = -1;
        for (const MetalParam& q : params)
            if (nameOf(q) == name + "Sampler")
                sampler = AttributeIndex(q.attribute, "sampler");
        if (sampler < 0)
        {
            error = "texture " + name + " has no sampler named " + name + "Sampler";
            return false;
        }
        out.push_back("SetTexture " + std::to_string(unit) + " [" + name + "] " + dimension + " " +
                      std::to_string(sampler));
    }
    return true;
}

class Generator
{
public:
    // Splits the source at '\n' and notes whether it ended with one. "a\n" gives one line and sets
    // m_EndsWithNewline, not a second, empty line; an empty source gives no lines. The errors are
    // appended to the caller's vector, which must outlive this object.
    Generator(const std::string& source, std::vector<SourceError>& errors) : m_Errors(errors)
    {
        size_t start = 0;
        while (start <= source.size())
        {
            size_t end = source.find('\n', start);
            if (end == std::string::npos)
            {
                if (start < source.size())
                    m_Lines.push_back(source.substr(start));
                else
                    m_EndsWithNewline = !source.empty();
                break;
            }
            m_Lines.push_back(source.substr(start, end - start));
            start = end + 1;
        }
    }

    bool Run(Expansion& out)
    {
        // The caller's vector may already hold errors, so success is judged by whether the count
        // grew, not by whether the vector is empty.
        const size_t errorsBefore = m_Errors.size();
        ParseTop();
        Validate();
        // Emission must not start on a faulty template: a block that uses itself would recurse
        // without end, and an unknown block would make the map lookup throw.
        if (m_Errors.size() != errorsBefore)
            return false;
        std::vector<OutLine> lines;
        for (const TopItem& item : m_Top)
        {
            if (item.program == nullptr)
                lines.push_back({item.text, item.line});
            else
                EmitProgram(*item.program, lines);
        }
        // Emission can find errors as well, in @layout and in quoted program text, which show up
        // once a variant has been expanded.
        if (m_Errors.size() != errorsBefore)
            return false;
        out.text.clear();
        out.sourceLines.clear();
        for (size_t i = 0; i < lines.size(); ++i)
        {
            out.text += lines[i].text;
            // The last line gets a newline if the source ended with one, so a template without
            // directives comes out unchanged.
            if (i + 1 < lines.size() || m_EndsWithNewline)
                out.text += '\n';
            out.sourceLines.push_back(lines[i].line);
        }
        return true;
    }

private:
    // ---- parsing ----
    bool AtEnd() const { return m_At >= m_Lines.size(); }
    int32_t LineNumber() const { return (int32_t)m_At + 1; }
    // Records the error and lets the work go on, so that one run can report several mistakes.
    // Callers must still move past the faulty line themselves, or their loops would not end.
    void Error(int32_t line, const std::string& message) { m_Errors.push_back({line, message}); }

    // The directive of line i ("if", "endif" ...), "//" for a template comment, "" for a plain line.
    std::string Directive(size_t i, std::string* argument = nullptr) const
    {
        const std::string& l = m_Lines[i];
        // An '@' counts in the first column alone; an indented one is ordinary text. The argument
        // is left untouched for plain lines and template comments.
        if (l.empty() || l[0] != '@')
            return "";
        if (l.compare(1, 2, "//") == 0)
            return "//";
        // The name runs to the first white space and the rest is the trimmed argument: "@if metal
        // && A" gives "if" and "metal && A".
        size_t j = 1;
        while (j < l.size() && !std::isspace((unsigned char)l[j]))
            ++j;
        if (argument != nullptr)
            *argument = Trimmed(l.substr(j));
        return l.substr(1, j - 1);
    }

    std::unique_ptr<Expr> ParseCondition(const std::string& text, int32_t line)
    {
        std::string error;
        std::unique_ptr<Expr> e = ExprParser(text).Parse(error);
        if (e == nullptr)
            Error(line, error.empty() ? "missing condition" : error);
        // May be null. Callers store it and carry on, since the recorded error already prevents
        // emission.
        return e;
    }

    // Lines up to (not including) a directive in `stops`, or the end.
    std::vector<Node> ParseNodes(const std::set<std::string>& stops)
    {
        std::vector<Node> nodes;
        while (!AtEnd())
        {
            std::string argument;
            const std::string d = Directive(m_At, &argument);
            if (d.empty())
            {
                Node n;
                n.line = LineNumber();
                n.text = m_Lines[m_At++];
                nodes.push_back(std::move(n));
                continue;
            }
            // Template comments leave no node behind and so do not reach the output.
            if (d == "//")
            {
                ++m_At;
                continue;
            }
            // Tested before the directives below, and m_At stays on the stopping line: the caller
            // has to look at it and consume it.
            if (stops.count(d) != 0)
                return nodes;
            if (d == "if")
            {
                nodes.push_back(ParseIf(argument, stops));
                continue;
            }
            if (d == "use")
            {
                Node n;
                n.kind = Node::kUse;
                n.line = LineNumber();
                n.text = argument;
                if (!IsIdentifier(argument))
                    Error(n.line, "@use needs a block name");
                nodes.push_back(std::move(n));
                ++m_At;
                continue;
            }
            if (d == "layout")
            {
                Node n;
                n.kind = Node::kLayout;
                n.line = LineNumber();
                nodes.push_back(std::move(n));
                ++m_At;
                continue;
            }
            // A directive out of place is reported and stepped over, which keeps the loop moving
            // and the rest of the body parsed.
            Error(LineNumber(), "@" + d + " is not expected here");
            ++m_At;
        }
        return nodes;
    }

    Node ParseIf(const std::string& argument, const std::set<std::string>& outerStops)
    {
        Node n;
        n.kind = Node::kIf;
        n.line = LineNumber();
        // The enclosing stops are kept, so an @if without @endif ends at, for instance,
        // @endprogram instead of swallowing the following programs. In nested ifs the innermost
        // open one takes each @elif, @else and @endif.
        std::set<std::string> stops = outerStops;
        stops.insert({"elif", "else", "endif"});
        Branch first;
        first.line = n.line;
        first.condition = ParseCondition(argument, n.line);
        ++m_At;
        first.body = ParseNodes(stops);
        n.branches.push_back(std::move(first));
        bool hadElse = false;
        while (!AtEnd())
        {
            std::string arg;
            const std::string d = Directive(m_At, &arg);
            if (d == "endif")
            {
                ++m_At;
                return n;
            }
            // An outer stop was reached. It is left unconsumed for the caller, and the error below
            // names the line of the @if, where the mistake is easier to find.
            if (d != "elif" && d != "else")
                break;
            if (hadElse)
                Error(LineNumber(), "@" + d + " after @else");
            Branch b;
            b.line = LineNumber();
            if (d == "elif")
                b.condition = ParseCondition(arg, b.line);
            else
                hadElse = true;
            ++m_At;
            b.body = ParseNodes(stops);
            n.branches.push_back(std::move(b));
        }
        Error(n.line, "@if without @endif");
        return n;
    }

    // Reads "gles gles3 : A B" as two APIs and two keywords. The colon is required, but nothing
    // need follow it: a variant without keywords is valid. The caller moves on to the next line.
    void ParseVariant(Program& program, const std::string& argument)
    {
        Variant v;
        v.line = LineNumber();
        const size_t colon = argument.find(':');
        if (colon == std::string::npos)
        {
            Error(v.line, "@variant needs 'APIS : KEYWORDS'");
            return;
        }
        v.apis = Words(argument.substr(0, colon));
        v.keywords = Words(argument.substr(colon + 1));
        if (v.apis.empty())
            Error(v.line, "@variant names no API");
        for (size_t i = 0; i < v.apis.size(); ++i)
        {
            if (!IsApi(v.apis[i]))
                Error(v.line, "unknown API '" + v.apis[i] + "' (gles, gles3 or metal)");
            // Searches the names before position i, so the second occurrence is reported and the
            // first is not.
            if (std::find(v.apis.begin(), v.apis.begin() + (std::ptrdiff_t)i, v.apis[i]) !=
                v.apis.begin() + (std::ptrdiff_t)i)
                Error(v.line, "API '" + v.apis[i] + "' named twice");
        }
        for (size_t i = 0; i < v.keywords.size(); ++i)
        {
            if (!IsIdentifier(v.keywords[i]))
                Error(v.line, "'" + v.keywords[i] + "' is not a keyword name");
            if (std::find(v.keywords.begin(), v.keywords.begin() + (std::ptrdiff_t)i, v.keywords[i]) !=
                v.keywords.begin() + (std::ptrdiff_t)i)
                Error(v.line, "keyword '" + v.keywords[i] + "' named twice");
            // Keywords of all programs go into one set. A condition in a shared block may
            // therefore name a keyword that a given program lacks; Eval takes it as false there.
            m_Keywords.insert(v.keywords[i]);
        }
        // Equal keyword lists are fine on several lines as long as their APIs do not overlap, as
        // with one line for gles and another for metal.
        for (const Variant& other : program.variants)
        {
            if (other.keywords != v.keywords)
                continue;
            for (const std::string& api : v.apis)
                if (std::find(other.apis.begin(), other.apis.end(), api) != other.apis.end())
                    Error(v.line, "the " + api + " variant with these keywords is listed twice");
        }
        program.variants.push_back(std::move(v));
    }

    std::unique_ptr<Program> ParseProgram(const std::string& argument)
    {
        auto program = std::make_unique<Program>();
        program->line = LineNumber();
        program->kind = argument;
        if (argument != "vp" && argument != "fp")
            Error(program->line, "@program needs vp or fp");
        ++m_At;
        // Includes "program" and "block", which are not allowed inside a program, so that a
        // forgotten @endprogram is noticed where the next item begins.
        const std::set<std::string> sectionStops = {"glsl", "metal", "endprogram", "program", "block"};
        while (!AtEnd())
        {
            std::string arg;
            const std::string d = Directive(m_At, &arg);
            if (d == "//")
            {
                ++m_At;
                continue;
            }
            if (d == "variant")
            {
                if (program->glsl.present || program->metal.present)
                    Error(LineNumber(), "@variant after a section");
                ParseVariant(*program, arg);
                ++m_At;
                continue;
            }
            if (d == "endprogram")
            {
                program->endLine = LineNumber();
                ++m_At;
                if (program->variants.empty())
                    Error(program->line, "the program lists no @variant");
                return program;
            }
            if (d == "glsl" || d == "metal")
            {
                const bool glsl = d == "glsl";
                Section& s = glsl ? program->glsl : program->metal;
                if (s.present)
                    Error(LineNumber(), "a second @" + d + " section");
                s.present = true;
                ++m_At;
                std::set<std::string> stops = sectionStops;
                if (glsl)
                    stops.insert({"vertex", "fragment"});
                else
                    stops.insert("text");
                s.header = ParseNodes(stops);
                if (glsl)
                {
                    // The stages have a fixed order, @vertex before @fragment, and either may be
                    // left out. A @vertex behind the @fragment is not among the stops there, so
                    // ParseNodes reports it.
                    if (!AtEnd() && Directive(m_At) == "vertex")
                    {
                        ++m_At;
                        s.hasFirst = true;
                        std::set<std::string> st = sectionStops;
                        st.insert("fragment");
                        s.first = ParseNodes(st);
                    }
                    if (!AtEnd() && Directive(m_At) == "fragment")
                    {
                        ++m_At;
                        s.hasSecond = true;
                        s.second = ParseNodes(sectionStops);
                    }
                }
                else
                {
                    if (!AtEnd() && Directive(m_At) == "text")
                    {
                        ++m_At;
                        s.hasFirst = true;
                        s.first = ParseNodes(sectionStops);
                    }
                    else
                        Error(LineNumber(), "@metal section without @text");
                }
                // No step forward here: ParseNodes stopped at the directive that the next round
                // has to examine.
                continue;
            }
            // Leaves the line for ParseTop, which then still parses the following program or block
            // after the error below.
            if (d == "program" || d == "block")
                break;
            // Outside the sections even a blank line is an error. Once a section has begun, blank
            // lines belong to its text.
            Error(LineNumber(),
                  d.empty() ? "a line outside the program's sections" : "@" + d + " is not expected here");
            ++m_At;
        }
        Error(program->line, "@program without @endprogram");
        return program;
    }

    // Sorts the template's outermost lines. Plain lines and programs go to m_Top in order; lets
    // and blocks are stored aside and leave no line of their own in the output.
    void ParseTop()
    {
        while (!AtEnd())
        {
            std::string argument;
            const std::string d = Directive(m_At, &argument);
            if (d.empty())
            {
                TopItem item;
                item.line = LineNumber();
                item.text = m_Lines[m_At++];
                m_Top.push_back(std::move(item));
                continue;
            }
            if (d == "//")
            {
                ++m_At;
                continue;
            }
            if (d == "let")
            {
                Let let;
                let.line = LineNumber();
                const std::vector<std::string> words = Words(argument);
                let.name = words.empty() ? "" : words[0];
                if (!IsIdentifier(let.name) || IsApi(let.name))
                    Error(let.line, "@let needs a new name and a condition");
                else if (std::any_of(m_Lets.begin(), m_Lets.end(),
                                     [&](const Let& l) { return l.name == let.name; }))
                    Error(let.line, "@let " + let.name + " is defined twice");
                // The argument is already trimmed, so the condition starts right behind the name:
                // "@let FAST gles3 && A" defines FAST as "gles3 && A".
                let.expr = ParseCondition(
                    Trimmed(argument.substr(std::min(argument.size(), let.name.size()))), let.line);
                // Stored even after an error, so that conditions using the name do not add
                // misleading errors about an unknown one.
                m_Lets.push_back(std::move(let));
                ++m_At;
                continue;
            }
            if (d == "block")
            {
                const int32_t line = LineNumber();
                if (!IsIdentifier(argument))
                    Error(line, "@block needs a name");
                else if (m_Blocks.count(argument) != 0)
                    Error(line, "@block " + argument + " is defined twice");
                ++m_At;
                std::vector<Node> body = ParseNodes({"endblock", "block", "program", "endprogram"});
                if (!AtEnd() && Directive(m_At) == "endblock")
                    ++m_At;
                else
                    Error(line, "@block without @endblock");
                // Also stored when its @endblock is missing, so each @use of it does not report an
                // unknown block on top of the real mistake.
                m_Blocks[argument] = std::move(body);
                continue;
            }
            if (d == "program")
            {
                TopItem item;
                item.line = LineNumber();
                item.program = ParseProgram(argument);
                m_Top.push_back(std::move(item));
                continue;
            }
            Error(LineNumber(), "@" + d + " is not expected outside a program or block");
            ++m_At;
        }
    }

    // ---- checks ----
    bool KnownName(const std::string& name, size_t letsBefore) const
    {
        if (IsApi(name) || m_Keywords.count(name) != 0)
            return true;
        // letsBefore limits which lets are visible. A let sees those defined above it, which rules
        // out cycles and so guarantees that Eval ends. Conditions in bodies pass the full count
        // and may use any let of the template.
        for (size_t i = 0; i < letsBefore && i < m_Lets.size(); ++i)
            if (m_Lets[i].name == name)
                return true;
        return false;
    }

    void CheckExpr(const Expr* e, int32_t line, size_t letsBefore)
    {
        // Null stands for an @else or for a condition whose parse error has been reported already.
        if (e == nullptr)
            return;
        std::vector<std::string> names;
        CollectNames(*e, names);
        for (const std::string& name : names)
            if (!KnownName(name, letsBefore))
                Error(line, "'" + name + "' is neither an API, a keyword of a @variant nor an earlier @let");
    }

    // Checks all arms of an @if, whatever their conditions, and follows each @use into its block.
    // blockStack holds the blocks being walked, from the outermost to the innermost.
    void CheckNodes(const std::vector<Node>& nodes, std::vector<std::string>& blockStack)
    {
        for (const Node& n : nodes)
        {
            if (n.kind == Node::kIf)
            {
                for (const Branch& b : n.branches)
                {
                    CheckExpr(b.condition.get(), b.line, m_Lets.size());
                    CheckNodes(b.body, blockStack);
                }
            }
            else if (n.kind == Node::kUse)
            {
                auto it = m_Blocks.find(n.text);
                if (it == m_Blocks.end())
                {
                    Error(n.line, "@use of an unknown block '" + n.text + "'");
                    continue;
                }
                // If a uses b and b uses a, the walk from a finds a again on the stack [a, b] and
                // stops; following it would recurse for ever.
                if (std::find(blockStack.begin(), blockStack.end(), n.text) != blockStack.end())
                {
                    Error(n.line, "block '" + n.text + "' uses itself");
                    continue;
                }
                blockStack.push_back(n.text);
                CheckNodes(it->second, blockStack);
                // Removed again on the way out, so using a block twice side by side is allowed;
                // just nesting it in itself is an error.
                blockStack.pop_back();
            }
        }
    }

    // Has to run after the whole parse, because bodies may refer to blocks, lets and keywords that
    // appear further down.
    void Validate()
    {
        for (size_t i = 0; i < m_Lets.size(); ++i)
        {
            if (m_Keywords.count(m_Lets[i].name) != 0)
                Error(m_Lets[i].line, "@let " + m_Lets[i].name + " has a keyword's name");
            CheckExpr(m_Lets[i].expr.get(), m_Lets[i].line, i);
        }
        std::vector<std::string> stack;
        for (const auto& block : m_Blocks)
        {
            // The stack starts with the block's own name, so a direct self-use is found at once.
            // Blocks that no program uses are checked too.
            stack.assign(1, block.first);
            CheckNodes(block.second, stack);
        }
        for (const TopItem& item : m_Top)
        {
            if (item.program == nullptr)
                continue;
            const Program& p = *item.program;
            for (const Section* s : {&p.glsl, &p.metal})
            {
                stack.clear();
                CheckNodes(s->header, stack);
                CheckNodes(s->first, stack);
                CheckNodes(s->second, stack);
            }
            // Metal variants need their section. The GLSL section has no such rule: without any
            // stage EmitGLSLText writes just the marker string.
            for (const Variant& v : p.variants)
                for (const std::string& api : v.apis)
                    if (api == "metal" && !p.metal.present)
                        Error(v.line, "a metal variant, but the program has no @metal section");
        }
    }

    // ---- expansion ----
    struct Context
    {
        const std::string* api;
        const std::vector<std::string>* keywords;
    };

    // Evaluates a condition for one variant, taking a name as an API first, then as one of the
    // variant's keywords, then as a let. For "gles3 : A" the condition "A && !metal" is true &&
    // !false, so true.
    bool Eval(const Expr& e, const Context& c) const
    {
        switch (e.op)
        {
        case Expr::kNot:
            return !Eval(*e.a, c);
        case Expr::kAnd:
            return Eval(*e.a, c) && Eval(*e.b, c);
        case Expr::kOr:
            return Eval(*e.a, c) || Eval(*e.b, c);
        case Expr::kName:
            break;
        }
        if (IsApi(e.name))
            return *c.api == e.name;
        if (std::find(c.keywords->begin(), c.keywords->end(), e.name) != c.keywords->end())
            return true;
        for (const Let& let : m_Lets)
            if (let.name == e.name)
                return Eval(*let.expr, c);
        // Validate has let the name through, so it is a keyword of some other variant and is off
        // in this one.
        return false;
    }

    void EmitNodes(const std::vector<Node>& nodes, const Context& c, std::vector<OutLine>& out) const
    {
        for (const Node& n : nodes)
        {
            switch (n.kind)
            {
            case Node::kText:
                out.push_back({n.text, n.line});
                break;
            case Node::kUse:
                // Validate has made sure that the block exists and does not contain itself. The
                // lines keep their numbers from the block, so an error in them points there.
                EmitNodes(m_Blocks.at(n.text), c, out);
                break;
            case Node::kLayout:
                // An empty placeholder. EmitSubProgram replaces it once the program text, from
                // which the lines are derived, is complete.
                out.push_back({"", n.line, true});
                break;
            case Node::kIf:
                for (const Branch& b : n.branches)
                {
                    if (b.condition == nullptr || Eval(*b.condition, c))
                    {
                        EmitNodes(b.body, c, out);
                        // Ends the search at the first arm that holds, so later arms are ignored
                        // even when their conditions are true as well.
                        break;
                    }
                }
                break;
            }
        }
    }

    // The GLES 3 form of a GLES 2 line.
    static std::string ToGLES3(const std::string& line, bool vertex)
    {
        std::string l = line;
        // Matches at the start of the line only. "varying vec2 uv;" becomes "out vec2 uv;" in the
        // vertex stage and "in vec2 uv;" in the fragment stage.
        if (vertex && l.compare(0, 10, "attribute ") == 0)
            l = "in " + l.substr(10);
        else if (l.compare(0, 8, "varying ") == 0)
            l = (vertex ? "out " : "in ") + l.substr(8);
        std::string out;
        size_t i = 0;
        while (i < l.size())
        {
            if (std::isalpha((unsigned char)l[i]) || l[i] == '_')
            {
                size_t j = i;
                while (j < l.size() && (std::isalnum((unsigned char)l[j]) || l[j] == '_'))
                    ++j;
                // Whole identifiers are compared, so a name such as my_texture2D is left alone.
                // GLSL ES 3.00 has one overloaded texture() for both sampler kinds and no
                // gl_FragColor; EmitGLSLText declares the output that replaces it.
                const std::string word = l.substr(i, j - i);
                if (word == "texture2D" || word == "textureCube")
                    out += "texture";
                else if (word == "gl_FragColor")
                    out += "_glesFragData";
                else
                    out += word;
                i = j;
                continue;
            }
            if (std::isdigit((unsigned char)l[i]))
            {
                // A number's letters (1e-6, 0x10) are no identifier.
                while (i < l.size() && (std::isalnum((unsigned char)l[i]) || l[i] == '.'))
                    out += l[i++];
                continue;
            }
            out += l[i++];
        }
        return out;
    }

    // Finds the word where no identifier character touches it, and goes on searching after a
    // partial match such as gl_FragColorCopy.
    static bool UsesWord(const std::vector<OutLine>& lines, const std::string& word)
    {
        for (const OutLine& l : lines)
        {
            for (size_t at = l.text.find(word); at != std::string::npos; at = l.text.find(word, at + 1))
            {
                const bool startOk =
                    at == 0 || !(std::isalnum((unsigned char)l.text[at - 1]) || l.text[at - 1] == '_');
                const size_t end = at + word.size();
                const bool endOk =
                    end >= l.text.size() || !(std::isalnum((unsigned char)l.text[end]) || l.text[end] == '_');
                if (startOk && endOk)
                    return true;
            }
        }
        return false;
    }

    // Writes the program text as one quoted string: the marker opens it, the stages follow in
    // #ifdef frames, and a quote on its own line closes it. Without stages the whole string fits
    // on one line.
    void EmitGLSLText(const Section& s, const Variant& v, const Context& c, std::vector<OutLine>& out) const
    {
        const bool es3 = *c.api == "gles3";
        const std::string marker = es3 ? "!!GLES3" : "!!GLES";
        if (!s.hasFirst && !s.hasSecond)
        {
            out.push_back({"      \"" + marker + "\"", v.line});
            return;
        }
        out.push_back({"      \"" + marker, v.line});
        const auto stage = [&](const std::vector<Node>& nodes, bool vertex)
        {
            std::vector<OutLine> body;
            EmitNodes(nodes, c, body);
            out.push_back({vertex ? "#ifdef VERTEX" : "#ifdef FRAGMENT", v.line});
            // GLSL ES wants #version ahead of the other source, so it precedes the precision line
            // and the #defines.
            if (es3)
                out.push_back({"#version 300 es", v.line});
            // A fragment stage may open with a precision of its own.
            if (!vertex && (body.empty() || body.front().text.compare(0, 10, "precision ") != 0))
                out.push_back({"precision mediump float;", v.line});
            else if (!vertex)
            {
                // The stage's own precision line takes the place of the default, ahead of the
                // #defines, and leaves the body so that it is not written twice.
                out.push_back(body.front());
                body.erase(body.begin());
            }
            for (const std::string& keyword : v.keywords)
                out.push_back({"#define " + keyword + " 1", v.line});
            // Has to look at the body before ToGLES3 renames gl_FragColor in the loop below. A
            // stage that does not write the colour gets no declaration.
            if (es3 && !vertex && UsesWord(body, "gl_FragColor"))
                out.push_back({"out mediump vec4 _glesFragData;", v.line});
            for (OutLine& l : body)
                out.push_back({es3 ? ToGLES3(l.text, vertex) : l.text, l.line});
            out.push_back({"#endif", v.line});
        };
        if (s.hasFirst)
            stage(s.first, true);
        if (s.hasSecond)
            stage(s.second, false);
        out.push_back({"\"", v.line});
    }

    // Builds header and text apart, because the header comes first in the output while its @layout
    // lines are derived from the expanded text. Conditions are already resolved by then, so the
    // layout fits this API and these keywords.
    void EmitSubProgram(const Program& p, const Variant& v, const std::string& api, std::vector<OutLine>& out)
    {
        const Context c{&api, &v.keywords};
        const bool metal = api == "metal";
        const Section& s = metal ? p.metal : p.glsl;
        out.push_back({"     SubProgram \"" + api + " \" {", v.line});
        if (!v.keywords.empty())
        {
            std::string line = "      Keywords {";
            for (const std::string& keyword : v.keywords)
                line += " \"" + keyword + "\"";
            out.push_back({line + " }", v.line});
        }
        std::vector<OutLine> header, text;
        EmitNodes(s.header, c, header);
        if (metal)
        {
            // Opens the quoted string that the lone quote below closes. DeriveMetalLayout sees
            // this frame line too, but it ends in a newline and so does not run into a struct on
            // the next line.
            text.push_back({std::string("      \"") + (p.kind == "vp" ? "metal_vs" : "metal_fs"), v.line});
            EmitNodes(s.first, c, text);
            text.push_back({"\"", v.line});
        }
        else
            EmitGLSLText(s, v, c, text);
        for (const OutLine& l : header)
        {
            if (!l.layout)
            {
                out.push_back({l.text.empty() ? "" : "      " + l.text, l.line});
                continue;
            }
            std::vector<std::string> derived;
            std::string error;
            if (!metal)
                Error(l.line, "@layout reads Metal programs only");
            else if (!DeriveMetalLayout(text, p.kind == "vp", derived, error))
                Error(l.line,
                      "@layout for the " + api + " variant of line " + std::to_string(v.line) + ": " + error);
            for (const std::string& d : derived)
                out.push_back({"      " + d, l.line});
        }
        // Marks where the text begins, since the check for quotes must leave out the header, whose
        // lines may contain quoted names.
        const size_t textStart = out.size();
        out.insert(out.end(), text.begin(), text.end());
        // The text is one quoted string, framed above: a quote inside would end it.
        for (size_t i = textStart + 1; i + 1 < out.size(); ++i)
            if (out[i].text.find('"') != std::string::npos)
                Error(out[i].line, "a quote inside program text");
        out.push_back({"     }", v.line});
    }

    // Emits in the order of the @variant lines and, within one, of its APIs: "gles gles3 : A"
    // gives two SubPrograms, gles first.
    void EmitProgram(const Program& p, std::vector<OutLine>& out)
    {
        out.push_back({"    Program \"" + p.kind + "\" {", p.line});
        for (const Variant& v : p.variants)
            for (const std::string& api : v.apis)
                EmitSubProgram(p, v, api, out);
        out.push_back({"    }", p.endLine});
    }

    std::vector<SourceError>& m_Errors;
    std::vector<std::string> m_Lines;
    bool m_EndsWithNewline = false;
    // Zero-based index of the next line to parse, shared by all parse methods. A method that
    // returns leaves it on the first line it did not handle.
    size_t m_At = 0;
    std::vector<TopItem> m_Top;
    // The order is significant: KnownName uses the position to decide which lets another let may
    // refer to.
    std::vector<Let> m_Lets;
    std::map<std::string, std::vector<Node>> m_Blocks;
    std::set<std::string> m_Keywords;
};
} // namespace

// New errors are appended to `errors`, which is not cleared first. On failure `out` is emptied, so
// the caller cannot pick up a stale or partial expansion.
bool Expand(const std::string& source, Expansion& out, std::vector<SourceError>& errors)
{
    Expansion result;
    Generator generator(source, errors);
    if (!generator.Run(result))
    {
        out = Expansion();
        return false;
    }
    out = std::move(result);
    return true;
}

int32_t SourceLineOf(const Expansion& expansion, int32_t expandedLine)
{
    if (expansion.sourceLines.empty())
        return 1;
    if (expandedLine < 1)
        return expansion.sourceLines.front();
    if ((size_t)expandedLine > expansion.sourceLines.size())
        return expansion.sourceLines.back();
    return expansion.sourceLines[(size_t)expandedLine - 1];
}
} // namespace ShaderVariants
