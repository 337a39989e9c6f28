/*
 * Turns the text of one C++ source into SourceFacts: its declarations by qualified name, its
 * using-directives, macros and quoted includes. ScanSource runs the Lexer over the whole text
 * first; it records macros and includes as it meets preprocessor lines and returns the other
 * tokens. The Parser then walks those tokens, entering namespaces and skipping class and function
 * bodies, and adds declarations and using-directives to the same facts. Nothing is preprocessed:
 * macros are not expanded and every branch of a conditional is read. Most parsing methods take a
 * token index and return the index where reading goes on.
 */
#include "Tools/TestSourceCheck/SourceScan.h"

#include <cctype>
#include <cstddef>

namespace TestSourceCheck
{
namespace
{
enum class TokenKind
{
    Identifier,
    Punct,
    Literal
};

// A piece of source with the line it starts on. String and character literals all carry the text
// of an empty string, so a brace or keyword inside one is not mistaken for code; numbers keep
// their text.
struct Token
{
    TokenKind kind;
    std::string text;
    int32_t line;
};

// The cast matters here and in the other character tests: the ctype functions are undefined for
// negative values, which a plain char can hold for bytes outside ASCII.
bool IsIdentStart(char c)
{
    return std::isalpha((unsigned char)c) || c == '_';
}

bool IsIdentChar(char c)
{
    return std::isalnum((unsigned char)c) || c == '_';
}

// Tokens of the text, with comments, literals' contents and preprocessor lines taken out; the
// directives that matter are recorded in facts.
class Lexer
{
public:
    Lexer(const std::string& text, SourceFacts& facts) : m_Text(text), m_Facts(facts) {}

    // Reads the text once from front to back. Each branch moves m_At past what it recognised and
    // starts the loop again, so the order of the tests decides: comments before operators, and
    // literal prefixes before plain identifiers.
    std::vector<Token> Run()
    {
        std::vector<Token> tokens;
        // True until something other than white space is met on the line, so a "#" opens a
        // directive only as the first thing there.
        bool lineStart = true;
        while (m_At < m_Text.size())
        {
            const char c = m_Text[m_At];
            if (c == '\n')
            {
                ++m_Line;
                ++m_At;
                lineStart = true;
                continue;
            }
            if (std::isspace((unsigned char)c))
            {
                ++m_At;
                continue;
            }
            if (c == '#' && lineStart)
            {
                // Directive stops on the newline and leaves it unread, so the branch above counts
                // the line and sets lineStart again.
                Directive();
                continue;
            }
            lineStart = false;
            if (c == '/' && Peek(1) == '/')
            {
                // The newline is left for the loop here too; stepping over it would lose a line in
                // the count.
                while (m_At < m_Text.size() && m_Text[m_At] != '\n')
                    ++m_At;
                continue;
            }
            if (c == '/' && Peek(1) == '*')
            {
                BlockComment();
                continue;
            }
            if (IsIdentStart(c))
            {
                const size_t begin = m_At;
                while (m_At < m_Text.size() && IsIdentChar(m_Text[m_At]))
                    ++m_At;
                // A word directly followed by a quote may be a literal's prefix. Raw strings are
                // tested first because their contents know no escapes and need a different search
                // for the end.
                std::string word = m_Text.substr(begin, m_At - begin);
                // String prefixes: u8"", L"", R"(...)" and their mixes.
                if (m_At < m_Text.size() && m_Text[m_At] == '"' &&
                    (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR"))
                {
                    // The line is taken before the literal is read, since a raw string can span
                    // several lines and move m_Line on.
                    const int32_t line = m_Line;
                    RawString();
                    tokens.push_back({TokenKind::Literal, "\"\"", line});
                    continue;
                }
                if (m_At < m_Text.size() && (m_Text[m_At] == '"' || m_Text[m_At] == '\'') &&
                    (word == "u8" || word == "u" || word == "U" || word == "L"))
                {
                    const int32_t line = m_Line;
                    Quoted(m_Text[m_At]);
                    tokens.push_back({TokenKind::Literal, "\"\"", line});
                    continue;
                }
                tokens.push_back({TokenKind::Identifier, word, m_Line});
                continue;
            }
            if (std::isdigit((unsigned char)c) || (c == '.' && std::isdigit((unsigned char)Peek(1))))
            {
                const size_t begin = m_At;
                while (m_At < m_Text.size())
                {
                    // A number is read loosely, as a run of characters. In "1'000.5e-3" the quote
                    // counts as a separator because a digit follows it, and the minus belongs to
                    // the number because it comes after "e". Without these cases the quote would
                    // open a character literal.
                    const char d = m_Text[m_At];
                    if (IsIdentChar(d) || d == '.')
                        ++m_At;
                    else if ((d == '+' || d == '-') && (m_Text[m_At - 1] == 'e' || m_Text[m_At - 1] == 'E' ||
                                                        m_Text[m_At - 1] == 'p' || m_Text[m_At - 1] == 'P'))
                        ++m_At;
                    else if (d == '\'' && IsIdentChar(Peek(1)))
                        ++m_At; // a digit separator
                    else
                        break;
                }
                tokens.push_back({TokenKind::Literal, m_Text.substr(begin, m_At - begin), m_Line});
                continue;
            }
            if (c == '"' || c == '\'')
            {
                const int32_t line = m_Line;
                Quoted(c);
                tokens.push_back({TokenKind::Literal, "\"\"", line});
                continue;
            }
            // Two-character operators kept as one token. ">>" is left out on purpose of the walk
            // over template arguments: in "A<B<int>>" it arrives as two ">" tokens, and SkipAngles
            // can close one list with each.
            static const char* const kPairs[] = {"::", "->", "==", "!=", "<=", ">=", "&&", "||", "+=",
                                                 "-=", "*=", "/=", "|=", "&=", "^=", "%=", "++", "--"};
            bool paired = false;
            for (const char* pair : kPairs)
            {
                if (c == pair[0] && Peek(1) == pair[1])
                {
                    tokens.push_back({TokenKind::Punct, pair, m_Line});
                    m_At += 2;
                    paired = true;
                    break;
                }
            }
            if (paired)
                continue;
            tokens.push_back({TokenKind::Punct, std::string(1, c), m_Line});
            ++m_At;
        }
        return tokens;
    }

private:
    // Gives '\0' past the end, so callers can look ahead without a bounds test.
    char Peek(size_t ahead) const { return m_At + ahead < m_Text.size() ? m_Text[m_At + ahead] : '\0'; }

    void BlockComment()
    {
        m_At += 2;
        while (m_At < m_Text.size() && !(m_Text[m_At] == '*' && Peek(1) == '/'))
        {
            if (m_Text[m_At] == '\n')
                ++m_Line;
            ++m_At;
        }
        // After an unclosed comment this runs beyond the end of the text, so the loops over m_At
        // test with "<" and not for equality.
        m_At += 2;
    }

    void Quoted(char quote)
    {
        ++m_At;
        while (m_At < m_Text.size() && m_Text[m_At] != quote && m_Text[m_At] != '\n')
        {
            // An escape takes the next character along, so the inner quote of "a\"b" does not end
            // the literal.
            if (m_Text[m_At] == '\\')
                ++m_At;
            ++m_At;
        }
        ++m_At;
    }

    // Entered with m_At on the quote after the prefix.
    void RawString()
    {
        ++m_At; // the quote
        const size_t open = m_Text.find('(', m_At);
        if (open == std::string::npos)
        {
            m_At = m_Text.size();
            return;
        }
        // The text between the quote and the parenthesis is the delimiter and must come back at
        // the end. For R"x(a)b)x" the end mark is )x" and so the first parenthesis inside does not
        // close the string.
        const std::string end = ")" + m_Text.substr(m_At, open - m_At) + "\"";
        const size_t close = m_Text.find(end, open);
        // A raw string that is never closed takes the rest of the text.
        const size_t stop = close == std::string::npos ? m_Text.size() : close + end.size();
        // The contents are jumped over in one step, so their newlines are counted here to keep
        // later line numbers right.
        for (size_t i = m_At; i < stop; ++i)
        {
            if (m_Text[i] == '\n')
                ++m_Line;
        }
        m_At = stop;
    }

    // A directive to its end (continued lines included); comments inside are dropped with it.
    void Directive()
    {
        // The line of the "#", kept because continued lines move m_Line on before the macro is
        // recorded.
        const int32_t line = m_Line;
        std::string body;
        ++m_At;
        while (m_At < m_Text.size())
        {
            const char c = m_Text[m_At];
            // A continued line belongs to the same directive. It becomes a space so that words on
            // both sides stay apart, and its newline is counted here because Run will not see it.
            if (c == '\\' && Peek(1) == '\n')
            {
                m_At += 2;
                ++m_Line;
                body += ' ';
                continue;
            }
            if (c == '\n')
                break;
            if (c == '/' && Peek(1) == '/')
            {
                while (m_At < m_Text.size() && m_Text[m_At] != '\n')
                    ++m_At;
                break;
            }
            if (c == '/' && Peek(1) == '*')
            {
                // A comment stands for one space, as it does in the language, and may carry the
                // directive over several lines.
                BlockComment();
                body += ' ';
                continue;
            }
            body += c;
            ++m_At;
        }
        size_t i = 0;
        auto skipSpace = [&]
        {
            while (i < body.size() && std::isspace((unsigned char)body[i]))
                ++i;
        };
        // Returns the next identifier after white space, or an empty string if something else
        // stands there. From "define MAX(a)" it gives "define" and then "MAX", stopping at the
        // parenthesis, so macros with parameters are stored by name alone.
        auto word = [&]
        {
            skipSpace();
            const size_t begin = i;
            while (i < body.size() && IsIdentChar(body[i]))
                ++i;
            return body.substr(begin, i - begin);
        };
        const std::string name = word();
        if (name == "define")
        {
            const std::string macro = word();
            if (!macro.empty())
                m_Facts.macros.push_back({macro, line, false});
        }
        else if (name == "undef")
        {
            const std::string macro = word();
            // Marks the definitions read so far. A #define of the same name further down adds a
            // new entry that is not marked, so the macro again counts as left defined.
            for (Macro& m : m_Facts.macros)
            {
                if (m.name == macro)
                    m.undefinedLater = true;
            }
        }
        else if (name == "include")
        {
            skipSpace();
            // Only quoted names are kept; an include in angle brackets leaves no fact, and so its
            // header is not followed by users of quotedIncludes.
            if (i < body.size() && body[i] == '"')
            {
                const size_t end = body.find('"', i + 1);
                if (end != std::string::npos)
                    m_Facts.quotedIncludes.push_back(body.substr(i + 1, end - i - 1));
            }
        }
    }

    // References to the caller's text and facts, which must outlive the lexer.
    const std::string& m_Text;
    SourceFacts& m_Facts;
    size_t m_At = 0;
    // Lines count from 1, as editors show them.
    int32_t m_Line = 1;
};

// Tells by spelling alone whether a word is probably a macro: two or more characters, no
// lower-case letter and at least one capital. "TEST_F" passes; "T", a usual template parameter,
// and "_1" do not.
bool IsMacroLike(const std::string& word)
{
    if (word.size() < 2)
        return false;
    bool letter = false;
    for (char c : word)
    {
        if (std::islower((unsigned char)c))
            return false;
        if (std::isupper((unsigned char)c))
            letter = true;
    }
    return letter;
}

// Words that may stand before a declaration's type and say nothing about its name. "extern" is
// listed too, but EntityDeclaration tests for it earlier because it has to remember it.
bool IsSpecifier(const std::string& word)
{
    static const char* const kWords[] = {
        "static",       "constexpr", "consteval", "constinit", "inline",   "const",    "volatile", "extern",
        "thread_local", "mutable",   "virtual",   "explicit",  "register", "typename", "unsigned", "signed"};
    for (const char* w : kWords)
    {
        if (word == w)
            return true;
    }
    return false;
}

// Walks the tokens by scopes: namespaces are entered, every other body is skipped.
class Parser
{
public:
    Parser(const std::vector<Token>& tokens, SourceFacts& facts) : m_Tokens(tokens), m_Facts(facts) {}

    // Passes m_Scope itself down by reference. The scope argument of the methods below is
    // therefore this same member, which lets SkipBalanced read the current namespace without being
    // handed it.
    void Run() { Scope(m_Scope, false); }

private:
    // False past the end, so the parser can test several tokens ahead without checking the size.
    bool At(size_t i, const char* text) const { return i < m_Tokens.size() && m_Tokens[i].text == text; }
    bool IsIdent(size_t i) const { return i < m_Tokens.size() && m_Tokens[i].kind == TokenKind::Identifier; }

    // Past the bracket that closes the one at i ("(", "[" or "{"); using-directives met inside are
    // recorded as block-scoped.
    size_t SkipBalanced(size_t i)
    {
        // One depth serves all three kinds of bracket, which is enough for text where they match.
        // The token at i must be the opening one. Without a closing one the result is the end of
        // the tokens.
        int32_t depth = 0;
        for (; i < m_Tokens.size(); ++i)
        {
            const std::string& t = m_Tokens[i].text;
            if (m_Tokens[i].kind != TokenKind::Punct)
            {
                if (t == "using" && At(i + 1, "namespace"))
                {
                    // This is where directives in function bodies are found, since bodies are
                    // skipped here and not parsed.
                    UsingDirective directive{NameAt(i + 2), m_Tokens[i].line, true, ScopeName(m_Scope), {}};
                    // The names its block goes on to use, unqualified.
                    int32_t inner = 0;
                    // Runs until the block that holds the directive closes, which is when inner
                    // falls to -1. In "{ using namespace N; f(x.y); }" it collects N, f and x; y
                    // follows a dot and is a member, so it is left out. Locals and keywords are
                    // collected as well; a user of the set has to match it against known names.
                    for (size_t k = i + 2; k < m_Tokens.size() && inner >= 0; ++k)
                    {
                        if (At(k, "{") || At(k, "(") || At(k, "["))
                            ++inner;
                        else if (At(k, "}") || At(k, ")") || At(k, "]"))
                            --inner;
                        else if (IsIdent(k) &&
                                 (k == 0 || (!At(k - 1, "::") && !At(k - 1, ".") && !At(k - 1, "->"))))
                            directive.usedNames.insert(m_Tokens[k].text);
                    }
                    m_Facts.usingDirectives.push_back(std::move(directive));
                }
                continue;
            }
            if (t == "(" || t == "[" || t == "{")
                ++depth;
            else if (t == ")" || t == "]" || t == "}")
            {
                if (--depth == 0)
                    return i + 1;
            }
        }
        return i;
    }

    // Past a template argument or parameter list that opens at i.
    size_t SkipAngles(size_t i)
    {
        // Must start on the "<". Brackets are skipped whole, so the ">" in "A<(1 > 0)>" is not
        // counted. For "<A<int>>" depth goes 1, 2, 1, 0 and the result is just past the last ">".
        int32_t depth = 0;
        while (i < m_Tokens.size())
        {
            const std::string& t = m_Tokens[i].text;
            if (t == "(" || t == "[" || t == "{")
            {
                i = SkipBalanced(i);
                continue;
            }
            if (t == "<")
                ++depth;
            else if (t == ">")
            {
                if (--depth == 0)
                    return i + 1;
            }
            else if (t == ";" || t == "}")
                return i;
            ++i;
        }
        return i;
    }

    // Past the next ";" at this level (brackets skipped whole).
    size_t SkipStatement(size_t i)
    {
        while (i < m_Tokens.size())
        {
            const std::string& t = m_Tokens[i].text;
            if (t == "(" || t == "[" || t == "{")
            {
                i = SkipBalanced(i);
                continue;
            }
            if (t == ";")
                return i + 1;
            // The brace closes the scope around the statement, so it is left unread for Scope to
            // consume.
            if (t == "}")
                return i;
            ++i;
        }
        return i;
    }

    // A qualified name starting at i ("A::B::C"), as written.
    std::string NameAt(size_t i) const
    {
        // Empty when the token at i is neither a name nor "::".
        std::string name;
        while (i < m_Tokens.size() && (IsIdent(i) || At(i, "::")))
            name += m_Tokens[i++].text;
        return name;
    }

    // Gives "::A::B" for the names A and B, and an empty string at global scope.
    static std::string ScopeName(const std::vector<std::string>& scope)
    {
        std::string name;
        for (const std::string& s : scope)
            name += "::" + s;
        return name;
    }

    // The form by which declarations are compared across files: x in namespaces A and B is
    // "::A::B::x", and at global scope "::x".
    static std::string Key(const std::vector<std::string>& scope, const std::string& name)
    {
        std::string key;
        for (const std::string& s : scope)
            key += "::" + s;
        return key + "::" + name;
    }

    void Add(const std::vector<std::string>& scope, const std::string& name, DeclKind kind, int32_t line,
             const std::string& target = std::string())
    {
        // Unnamed entities, such as an anonymous struct, cannot clash by name and are dropped
        // here, so callers need not test.
        if (name.empty())
            return;
        m_Facts.decls.push_back({Key(scope, name), kind, target, line});
    }

    // Declarations up to the "}" that closes this scope (or the end).
    size_t Scope(std::vector<std::string>& scope, bool closes, size_t i = 0)
    {
        // Reads declarations one after another. With closes set, the caller has already passed the
        // opening brace, and the result lies just past the matching one.
        while (i < m_Tokens.size())
        {
            if (At(i, "}"))
            {
                if (closes)
                    return i + 1;
                ++i; // an unbalanced brace at file level is passed over
                continue;
            }
            if (At(i, ";"))
            {
                ++i;
                continue;
            }
            i = Declaration(scope, i);
        }
        return i;
    }

    // Decides from the first tokens what kind of declaration starts at i and hands it to the
    // method for that kind. The order matters: namespaces, linkage blocks and templates must be
    // recognised before the general reading of a type and a name.
    size_t Declaration(std::vector<std::string>& scope, size_t i)
    {
        const size_t start = i;
        // Steps over "inline" so that i differs from start, which is how the next test tells
        // NamespaceDeclaration that the namespace is inline.
        if (At(i, "inline") && At(i + 1, "namespace"))
            ++i;
        if (At(i, "namespace"))
            return NamespaceDeclaration(scope, i, i != start);
        if (At(i, "extern") && i + 1 < m_Tokens.size() && m_Tokens[i + 1].kind == TokenKind::Literal)
        {
            // A linkage block opens no scope of its own, so its declarations are read into the
            // current one, from the token after the brace to its end.
            if (At(i + 2, "{"))
                return Scope(scope, true, i + 3);
            return SkipStatement(i + 2);
        }
        if (At(i, "using"))
            return UsingDeclaration(scope, i);
        if (At(i, "static_assert"))
            return SkipStatement(i);
        // A specialization or explicit instantiation repeats the name of a template declared
        // elsewhere. It introduces no name, so it is skipped and not recorded.
        bool specialization = false;
        // A loop, because a member of a class template may carry several template heads in a row.
        while (At(i, "template"))
        {
            if (At(i + 1, "<") && At(i + 2, ">"))
                specialization = true;
            i = At(i + 1, "<") ? SkipAngles(i + 1) : i + 1;
            // An explicit instantiation: "template class X<int>;".
            if (!At(i, "<") && i == start + 1)
                specialization = true;
        }
        if (specialization)
            return SkipDefinition(i);
        // A macro at file level: TEST(...) { ... }, INSTANTIATE_TEST_SUITE_P(...);
        if (IsIdent(i) && IsMacroLike(m_Tokens[i].text) && At(i + 1, "("))
        {
            // The arguments of a macro are not read as a declaration, so a test with its body adds
            // no name. The body still passes through SkipBalanced, which records the
            // using-directives in it.
            size_t next = SkipBalanced(i + 1);
            if (At(next, "{"))
                return SkipBalanced(next);
            if (At(next, ";"))
                return next + 1;
            // A macro used as a specifier ("VEXEL_ALIGN(16) float x;"): read on.
            i = next;
        }
        return EntityDeclaration(scope, i);
    }

    size_t NamespaceDeclaration(std::vector<std::string>& scope, size_t i, bool isInline)
    {
        const int32_t line = m_Tokens[i].line;
        ++i;
        std::vector<std::string> names;
        // Collects the names of a nested form: "A::B" gives A and B. The word "inline" before a
        // component is not a name and is dropped.
        while (IsIdent(i) || At(i, "::") || At(i, "inline"))
        {
            if (IsIdent(i) && m_Tokens[i].text != "inline")
                names.push_back(m_Tokens[i].text);
            ++i;
        }
        if (At(i, "="))
        {
            // An alias: a name of this scope that stands for the namespace.
            if (!names.empty())
                Add(scope, names.front(), DeclKind::Using, line, NameAt(i + 1));
            return SkipStatement(i);
        }
        if (!At(i, "{"))
            return SkipStatement(i);
        // Remembered because one declaration can push several names; the resize below removes
        // exactly those.
        const size_t depth = scope.size();
        // Anonymous and inline namespaces add no qualification: their names are found without it.
        if (!isInline)
        {
            // Each name is recorded in the scope built so far and then entered. "namespace A::B"
            // at global scope adds "::A" and then "::A::B".
            for (const std::string& name : names)
            {
                Add(scope, name, DeclKind::Namespace, line);
                scope.push_back(name);
            }
        }
        const size_t end = Scope(scope, true, i + 1);
        scope.resize(depth);
        return end;
    }

    size_t UsingDeclaration(std::vector<std::string>& scope, size_t i)
    {
        const int32_t line = m_Tokens[i].line;
        if (At(i + 1, "namespace"))
        {
            // Marked as not in a block, since this method is reached only at file or namespace
            // level. The set of used names stays empty.
            m_Facts.usingDirectives.push_back({NameAt(i + 2), line, false, ScopeName(scope), {}});
            return SkipStatement(i);
        }
        if (IsIdent(i + 1) && (At(i + 2, "=") || At(i + 2, "[")))
        {
            // An alias-declaration: the same alias twice is no clash, so its text is kept.
            const size_t end = SkipStatement(i);
            // The alias text is joined with single spaces, so layout does not matter: "using Id =
            // int;" is kept as "= int ". The leading "= " tells such text from the name of a
            // using-declaration. The loop bound leaves out the final ";".
            std::string aliased;
            for (size_t k = i + 3; k + 1 < end; ++k)
                aliased += m_Tokens[k].text + " ";
            Add(scope, m_Tokens[i + 1].text, DeclKind::Using, line, "= " + aliased);
            return end;
        }
        size_t j = i + 1;
        if (At(j, "typename"))
            ++j;
        const std::string target = NameAt(j);
        // "using N::Ref;" declares Ref in the current scope, so the part after the last "::" is
        // the name and the whole is the target.
        const size_t colon = target.rfind("::");
        const std::string name = colon == std::string::npos ? target : target.substr(colon + 2);
        if (At(j + (target.empty() ? 0 : 1), "enum"))
            return SkipStatement(i); // "using enum E;"
        Add(scope, name, DeclKind::Using, line, target);
        return SkipStatement(i);
    }

    // Past a declaration whose names do not matter: its body if it has one, up to its ";".
    size_t SkipDefinition(size_t i)
    {
        // Set once a parameter list has been passed. It tells a function's body, which ends the
        // declaration without a ";", from the body of a class, which does not.
        bool parameters = false;
        while (i < m_Tokens.size())
        {
            const std::string& t = m_Tokens[i].text;
            if (t == ";")
                return i + 1;
            // Left unread, as in SkipStatement, for the scope that it closes.
            if (t == "}")
                return i;
            if (t == "{")
            {
                i = SkipBalanced(i);
                // A function's body ends the declaration; a class's is followed by ";".
                if (At(i, ";"))
                    return i + 1;
                if (parameters)
                    return i;
                continue;
            }
            if (t == "(")
            {
                parameters = true;
                i = SkipBalanced(i);
                continue;
            }
            if (t == "[")
            {
                i = SkipBalanced(i);
                continue;
            }
            if (t == "<")
            {
                i = SkipAngles(i);
                continue;
            }
            ++i;
        }
        return i;
    }

    size_t EntityDeclaration(std::vector<std::string>& scope, size_t i)
    {
        // Attributes and specifiers.
        bool isTypedef = false;
        bool isExtern = false;
        // Attributes and specifiers can come in several orders, so the loop takes whichever is
        // next until none fits. What remains starts with the type or a class keyword.
        while (i < m_Tokens.size())
        {
            if (At(i, "[") && At(i + 1, "["))
            {
                i = SkipBalanced(i);
                continue;
            }
            if (IsIdent(i) && (m_Tokens[i].text == "alignas" || m_Tokens[i].text == "__attribute__") &&
                At(i + 1, "("))
            {
                i = SkipBalanced(i + 1);
                continue;
            }
            if (At(i, "typedef"))
            {
                isTypedef = true;
                ++i;
                continue;
            }
            if (At(i, "extern"))
            {
                // Remembered because it separates "extern int x;", which only declares, from "int
                // x;", which defines.
                isExtern = true;
                ++i;
                continue;
            }
            if (IsIdent(i) && IsSpecifier(m_Tokens[i].text))
            {
                ++i;
                continue;
            }
            break;
        }
        if (i >= m_Tokens.size())
            return i;
        if (isTypedef)
        {
            // "typedef type Name;" is an alias like "using Name = type;", kept with its text.
            size_t end = i;
            // Turned off by anything beyond one type and one name: function pointers, arrays,
            // bodies or several names. Those fall through to the general reading below.
            bool plain = true;
            while (end < m_Tokens.size() && !At(end, ";"))
            {
                if (At(end, "(") || At(end, "{") || At(end, "[") || At(end, ",") || At(end, "}"))
                    plain = false;
                ++end;
            }
            if (plain && end > i + 1 && IsIdent(end - 1))
            {
                // "typedef Foo Bar;" is stored as "= Foo ", the same text that "using Bar = Foo;"
                // gets, so the two spellings in two files count as one alias.
                std::string aliased;
                for (size_t k = i; k + 1 < end; ++k)
                    aliased += m_Tokens[k].text + " ";
                Add(scope, m_Tokens[end - 1].text, DeclKind::Using, m_Tokens[end - 1].line, "= " + aliased);
                return end + 1;
            }
        }
        if (At(i, "class") || At(i, "struct") || At(i, "union") || At(i, "enum"))
        {
            const size_t handled = ClassDeclaration(scope, i, isTypedef);
            // Zero can serve as the "not handled" answer because a handled declaration always ends
            // past its keyword. Declarators then starts over from the same i.
            if (handled != 0)
                return handled;
        }
        return Declarators(scope, i, isTypedef, isExtern);
    }

    // class/struct/union/enum heads with a body or a ";"; 0 when the keyword only elaborates the
    // type of a function or variable ("struct tm* Now();").
    size_t ClassDeclaration(std::vector<std::string>& scope, size_t i, bool isTypedef)
    {
        const bool isEnum = At(i, "enum");
        const int32_t line = m_Tokens[i].line;
        size_t j = i + 1;
        // Enumerators of a scoped enum stay inside it; those of a plain enum become names of the
        // surrounding scope, so the difference has to be kept until the body is read.
        bool scoped = false;
        if (isEnum && (At(j, "class") || At(j, "struct")))
        {
            scoped = true;
            ++j;
        }
        while (At(j, "[") && At(j + 1, "["))
            j = SkipBalanced(j);
        if (At(j, "alignas") && At(j + 1, "("))
            j = SkipBalanced(j + 1);
        std::string name;
        if (IsIdent(j))
        {
            name = NameAt(j);
            while (IsIdent(j) || At(j, "::"))
                ++j;
        }
        if (At(j, "<"))
            j = SkipAngles(j); // a partial specialization: the primary's name
        if (At(j, "final"))
            ++j;
        // A head such as "struct A::B" names a member of something already declared, so it adds no
        // name to this scope.
        const bool qualified = name.find("::") != std::string::npos;
        if (At(j, ";"))
        {
            // A forward declaration, which may be repeated and is therefore not an Entity.
            if (!isTypedef && !qualified)
                Add(scope, name, DeclKind::Declaration, line);
            return j + 1;
        }
        if (!At(j, "{") && !At(j, ":"))
            return 0;
        if (At(j, ":"))
        {
            // Bases (a class) or the underlying type (an enum), to the body.
            while (j < m_Tokens.size() && !At(j, "{") && !At(j, ";"))
            {
                // Template arguments and parentheses are skipped whole, so a brace or ";" inside
                // them does not look like the start of the body.
                if (At(j, "<"))
                    j = SkipAngles(j);
                else if (At(j, "("))
                    j = SkipBalanced(j);
                else
                    ++j;
            }
            if (At(j, ";"))
            {
                if (!qualified)
                    Add(scope, name, DeclKind::Declaration, line); // an opaque enum
                return j + 1;
            }
        }
        if (!qualified && !isTypedef)
            Add(scope, name, DeclKind::Entity, line);
        // "enum E { A, B };" therefore adds E, A and B, since each of them can clash in another
        // file. Must come before the skip, while j still stands on the opening brace.
        if (isEnum && !scoped)
            Enumerators(scope, j);
        // The members of a class are not recorded; they can be reached only through its name.
        j = SkipBalanced(j);
        // Declarators after the body: "} gState;", "} Name;" of a typedef.
        if (At(j, ";"))
            return j + 1;
        return Declarators(scope, j, isTypedef, false);
    }

    // Adds the enumerators of a plain enum to the surrounding scope. The token at open must be the
    // brace of the body.
    void Enumerators(std::vector<std::string>& scope, size_t open)
    {
        size_t j = open + 1;
        // True only at the start and after a comma, so names in an initialiser are not taken for
        // enumerators. In "{ A = 1, B = f(2, C) }" the call is skipped whole, its comma does not
        // count, and just A and B are added.
        bool expectName = true;
        while (j < m_Tokens.size() && !At(j, "}"))
        {
            if (expectName && IsIdent(j))
            {
                Add(scope, m_Tokens[j].text, DeclKind::Entity, m_Tokens[j].line);
                expectName = false;
                ++j;
                continue;
            }
            if (At(j, "(") || At(j, "[") || At(j, "{"))
            {
                j = SkipBalanced(j);
                continue;
            }
            if (At(j, ","))
                expectName = true;
            ++j;
        }
    }

    // The declarators of a function or variable declaration, to its end.
    size_t Declarators(std::vector<std::string>& scope, size_t i, bool isTypedef, bool isExtern)
    {
        // The type, then a declarator: the name is the identifier before the first "(", "=", "{",
        // "[", "," or ";" outside template arguments; "(*name)" names a pointer to a function.
        std::string lastName;
        // Set when "::" stands directly before the name, as in "int A::Get()". Such a definition
        // belongs to a scope declared elsewhere and is not recorded.
        bool lastQualified = false;
        int32_t lastLine = 0;
        bool function = false;
        while (i < m_Tokens.size())
        {
            const Token& t = m_Tokens[i];
            if (t.kind == TokenKind::Identifier)
            {
                // The operator's symbols are part of its name, so the ordinary search for an
                // identifier before "(" would not work here.
                if (t.text == "operator")
                {
                    // operator==, operator(), operator new[], conversion operators.
                    std::string name = "operator";
                    size_t j = i + 1;
                    // In "operator()(int x)" the first pair of parentheses belongs to the name and
                    // only the second is the parameter list.
                    if (At(j, "(") && At(j + 1, ")"))
                    {
                        name += "()";
                        j += 2;
                    }
                    while (j < m_Tokens.size() && !At(j, "("))
                        name += m_Tokens[j++].text;
                    lastQualified = i > 0 && At(i - 1, "::");
                    // Overloads differ by their parameters.
                    std::string parameters;
                    const size_t end = SkipBalanced(j);
                    for (size_t k = j; k < end; ++k)
                        parameters += m_Tokens[k].text + " ";
                    lastName = name + parameters;
                    lastLine = t.line;
                    function = true;
                    i = end;
                    break;
                }
                if (t.text == "decltype" || t.text == "sizeof" || t.text == "alignof" ||
                    t.text == "noexcept" || t.text == "__attribute__" || t.text == "alignas")
                {
                    // The parentheses after these words are not a parameter list; without the
                    // skip, "decltype(x) y" would be read as a function.
                    i = At(i + 1, "(") ? SkipBalanced(i + 1) : i + 1;
                    continue;
                }
                // Each identifier replaces the last one, and the one still held when the type ends
                // is the name. In "static_cast"-free code such as "int Count = 0;" it is first
                // "int", then "Count", and "=" stops the loop.
                lastName = t.text;
                lastQualified = i > 0 && At(i - 1, "::");
                lastLine = t.line;
                ++i;
                if (At(i, "<") && !lastQualified)
                {
                    // Template arguments of a type ("std::vector<int> x") or of a specialised
                    // variable template; either way not the name yet.
                    i = SkipAngles(i);
                    // Cleared so that the template's own name is not recorded if no further
                    // identifier follows. A qualified one needs no clearing, because record passes
                    // over qualified names.
                    lastName.clear();
                }
                else if (At(i, "<"))
                    i = SkipAngles(i);
                continue;
            }
            if (t.text == "::" || t.text == "*" || t.text == "&" || t.text == "&&" || t.text == "~" ||
                t.text == "...")
            {
                ++i;
                continue;
            }
            if (t.text == "(")
            {
                // "(*name)" or "(&name)": a pointer or reference to a function or array.
                if ((At(i + 1, "*") || At(i + 1, "&")) && IsIdent(i + 2) && At(i + 3, ")"))
                {
                    // "void (*gHook)(int);" declares the variable gHook. Both parentheses are
                    // skipped and function stays false, so the rest is read like any other
                    // variable.
                    lastName = m_Tokens[i + 2].text;
                    lastQualified = false;
                    lastLine = m_Tokens[i + 2].line;
                    i = SkipBalanced(i);
                    if (At(i, "("))
                        i = SkipBalanced(i);
                    break;
                }
                function = true;
                i = SkipBalanced(i);
                break;
            }
            break;
        }
        // The rest of the declaration: a body ends a function; an initialiser, array bounds and
        // further declarators run to the ";".
        const auto record = [&](bool definition)
        {
            if (lastName.empty() || lastQualified)
                return;
            DeclKind kind = definition ? DeclKind::Entity : DeclKind::Declaration;
            Add(scope, lastName, kind, lastLine);
        };
        if (function)
        {
            // Qualifiers, a trailing return type, "= default", "= delete", "= 0", a try block.
            while (i < m_Tokens.size())
            {
                if (At(i, ";"))
                {
                    // A prototype only declares. A typedef of a function type introduces its name,
                    // so it counts as a definition.
                    record(isTypedef);
                    return i + 1;
                }
                if (At(i, "{"))
                {
                    record(!isExtern);
                    // A function's body ends the declaration, with no ";" to look for.
                    return SkipBalanced(i);
                }
                if (At(i, "}"))
                {
                    record(false);
                    return i;
                }
                if (At(i, "=") && (At(i + 1, "delete") || At(i + 1, "default")))
                {
                    // A deleted or defaulted function is defined by that very line, although it
                    // has no body.
                    record(true);
                    return SkipStatement(i);
                }
                if (At(i, "(") || At(i, "["))
                    i = SkipBalanced(i);
                else if (At(i, "<"))
                    i = SkipAngles(i);
                else if (At(i, ","))
                {
                    // "int f(int), g(int);" or a variable "Foo a(1), b(2);": more declarators.
                    record(!isExtern);
                    // The next declarator is read by a fresh call that starts after the comma,
                    // with the same typedef and extern state.
                    return Declarators(scope, i + 1, isTypedef, isExtern);
                }
                else
                    ++i;
            }
            return i;
        }
        // A variable, typedef or alias.
        record(!isExtern);
        // Looks for the end of this declarator. Brackets are skipped whole, so the comma in "int
        // a[] = {1, 2}, b;" between 1 and 2 starts no new name, while the one before b does.
        while (i < m_Tokens.size())
        {
            if (At(i, ";"))
                return i + 1;
            if (At(i, "}"))
                return i;
            if (At(i, ","))
                return Declarators(scope, i + 1, isTypedef, isExtern);
            if (At(i, "(") || At(i, "[") || At(i, "{"))
            {
                i = SkipBalanced(i);
                continue;
            }
            // A "<" right after a name is taken as template arguments, so the comma in "x =
            // Make<int, 2>()" does not look like the start of another declarator.
            if (At(i, "<") && i > 0 && IsIdent(i - 1))
            {
                i = SkipAngles(i);
                continue;
            }
            ++i;
        }
        return i;
    }

    // Held by reference; ScanSource keeps the tokens alive for as long as the parser runs.
    const std::vector<Token>& m_Tokens;
    SourceFacts& m_Facts;
    // The named namespaces around the declaration being read; every step changes this one.
    std::vector<std::string> m_Scope;
};
} // namespace

// The lexer has to finish before the parser is built, since the parser looks ahead freely over the
// whole token list. The facts hold their own copies of names, so the text may go away after the
// call.
SourceFacts ScanSource(const std::string& text)
{
    SourceFacts facts;
    Lexer lexer(text, facts);
    const std::vector<Token> tokens = lexer.Run();
    Parser parser(tokens, facts);
    parser.Run();
    return facts;
}
} // namespace TestSourceCheck
