/*
 * Runs the shader text scanner over short strings and compares the token kinds, values, texts,
 * line numbers, recorded errors and final scanner state with what is expected. Tokenize wraps the
 * begin, next and end calls and collects everything in a Scan, which the tests then inspect
 * directly or reduce to its kinds. Errors reach the tests through a pointer in the shared parse
 * context, which has to be set before scanning begins and cleared before the error list goes away.
 * The out-of-memory test makes the scanner calls itself, since it needs a size that does not match
 * its text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParserGrammar.h"
#include "Runtime/Shaders/ShaderDesc/ShaderScanner.h"

using ShaderDesc::GetParseContext;
using ShaderDesc::kScanCompare;
using ShaderDesc::kScanInitial;
using ShaderDesc::ParseShaderSource;
using ShaderDesc::ReleaseScannerText;
using ShaderDesc::ScanBegin;
using ShaderDesc::ScanCurrentLine;
using ShaderDesc::ScanCurrentState;
using ShaderDesc::ScanEnd;
using ShaderDesc::ScannerToken;
using ShaderDesc::ScanNextToken;
using ShaderDesc::ShaderErrors;

namespace
{
// One token copied out of the scanner, so it stays readable after the scanner's own text is
// released. The line is the scanner's current line once the token has been read, so for a string
// with line breaks it is the line where the string ends.
struct Token
{
    int kind;
    int32_t integer;
    float number;
    std::string text;
    int32_t line;
};

struct Scan
{
    std::vector<Token> tokens;
    ShaderErrors errors;
    // The start state the scanner was left in at the end of input; it shows whether a keyword's
    // special mode was closed again.
    int32_t finalState = 0;
};

Scan Tokenize(const std::string& text)
{
    Scan scan;
    // The context is shared by all scans and only borrows this local list, so the pointer is set
    // back to null before returning.
    GetParseContext().errors = &scan.errors;
    ScanBegin(text.data(), text.size());
    for (;;)
    {
        ScannerToken value;
        int kind = ScanNextToken(value);
        // Kind 0 marks the end of input; it is not stored as a token.
        if (kind == 0)
            break;
        // The text is copied before it is released below. Tokens without text carry a null
        // pointer, which std::string must not be built from, so they get an empty text.
        Token t{kind, value.integer, value.number, value.text != nullptr ? value.text : "", ScanCurrentLine()};
        ReleaseScannerText(value.text);
        scan.tokens.push_back(t);
    }
    // The state is read before ScanEnd tears the scan down.
    scan.finalState = ScanCurrentState();
    ScanEnd();
    GetParseContext().errors = nullptr;
    return scan;
}

std::vector<int> Kinds(const Scan& scan)
{
    std::vector<int> kinds;
    for (const Token& t : scan.tokens)
        kinds.push_back(t.kind);
    return kinds;
}
} // namespace

TEST(ShaderScanner, KeywordsIgnoreCaseAndLoseToLongerIdentifiers)
{
    EXPECT_EQ((std::vector<int>{TOK_SHADER, TOK_SHADER, TOK_SHADER, TOK_IDENTIFIER}),
              Kinds(Tokenize("Shader SHADER sHaDeR Shaders")));
    // The longest match wins, so a keyword followed by more letters is an identifier. A '#' inside
    // an identifier belongs to it and starts no directive.
    Scan scan = Tokenize("Shaders _x#1");
    EXPECT_EQ("Shaders", scan.tokens[0].text);
    EXPECT_EQ("_x#1", scan.tokens[1].text);
}

TEST(ShaderScanner, BracketedNames)
{
    // A bracketed name is one token only if everything from '[' to ']' fits. A leading space,
    // empty brackets, a '-' or a missing ']' makes the scanner return '[' alone and scan the rest
    // as ordinary tokens. Spaces, dots, commas and parentheses after the first character are
    // accepted.
    struct Case
    {
        const char* text;
        std::vector<int> kinds;
        const char* firstText;
    } cases[] = {
        {"[_Color]", {TOK_BRACKETED_NAME}, "_Color"},
        {"[ _Color]", {'[', TOK_IDENTIFIER, ']'}, ""},
        {"[_MainTex_ST.x]", {TOK_BRACKETED_NAME}, "_MainTex_ST.x"},
        {"[a b]", {TOK_BRACKETED_NAME}, "a b"},
        {"[f(1,2)]", {TOK_BRACKETED_NAME}, "f(1,2)"},
        {"[]", {'[', ']'}, ""},
        {"[a-b]", {'[', TOK_IDENTIFIER, '-', TOK_IDENTIFIER, ']'}, ""},
        {"[abc", {'[', TOK_IDENTIFIER}, ""},
    };
    for (const Case& c : cases)
    {
        Scan scan = Tokenize(c.text);
        EXPECT_EQ(c.kinds, Kinds(scan)) << c.text;
        if (c.kinds.size() == 1)
        {
            EXPECT_EQ(c.firstText, scan.tokens[0].text);
        }
    }
}

TEST(ShaderScanner, Numbers)
{
    // A minus sign joins the number but a plus sign is a token of its own. There is no exponent
    // form, so "1e5" splits into 1 and the identifier e5, and "1.5.2" splits into 1.5 and .2.
    Scan scan = Tokenize("-0.5 .5 3. +1 1.5.2 1e5 -.25");
    std::vector<int> expected = {TOK_NUMBER, TOK_NUMBER, TOK_NUMBER, '+',           TOK_NUMBER,
                                 TOK_NUMBER, TOK_NUMBER, TOK_NUMBER, TOK_IDENTIFIER, TOK_NUMBER};
    ASSERT_EQ(expected, Kinds(scan));
    EXPECT_EQ(-0.5f, scan.tokens[0].number);
    EXPECT_EQ(0.5f, scan.tokens[1].number);
    EXPECT_EQ(3.0f, scan.tokens[2].number);
    EXPECT_EQ(1.0f, scan.tokens[4].number);
    EXPECT_EQ(1.5f, scan.tokens[5].number);
    // The other values are exact in binary; 0.2 is not, so it is compared with a tolerance.
    EXPECT_FLOAT_EQ(0.2f, scan.tokens[6].number);
    EXPECT_EQ(1.0f, scan.tokens[7].number);
    EXPECT_EQ("e5", scan.tokens[8].text);
    EXPECT_EQ(-0.25f, scan.tokens[9].number);
}

TEST(ShaderScanner, LineDirective)
{
    // Directives match in either case and may follow a token on the same line, as the last one
    // does after c.
    Scan scan = Tokenize("a\n#LINE 42\nb\n#line\nc #LINE 7x d");
    ASSERT_EQ(4u, scan.tokens.size());
    EXPECT_EQ(1, scan.tokens[0].line);
    EXPECT_EQ(42, scan.tokens[1].line);
    // No digits: line 0 (the line break ending the directive is not counted).
    EXPECT_EQ(0, scan.tokens[2].line);
    // The character after the digits is consumed whatever it is.
    EXPECT_EQ("d", scan.tokens[3].text);
    EXPECT_EQ(7, scan.tokens[3].line);
}

TEST(ShaderScanner, LineDirectiveSaturatesOnHugeNumbers)
{
    // 255 digits are the most that the directive takes, and a value too large for int32_t must
    // stop at the maximum instead of wrapping.
    std::string digits(255, '9');
    Scan scan = Tokenize("#LINE " + digits + "\nx");
    ASSERT_EQ(1u, scan.tokens.size());
    EXPECT_EQ(INT32_MAX, scan.tokens[0].line);
    // A 256th digit ends the directive (consumed), the rest is scanned again.
    Scan longer = Tokenize("#LINE " + std::string(300, '1') + " y");
    // Of the 300 digits 255 form the line number and the next one is consumed, which leaves 44
    // that come back as a single number token before y.
    ASSERT_EQ(2u, longer.tokens.size());
    EXPECT_EQ(TOK_NUMBER, longer.tokens[0].kind);
    EXPECT_EQ("y", longer.tokens[1].text);
}

TEST(ShaderScanner, WarningAndErrorDirectives)
{
    Scan scan = Tokenize("a\n#WARNING Careful now\nb");
    ASSERT_EQ(2u, scan.tokens.size());
    EXPECT_TRUE(scan.errors.Contains("Careful now", 2));
    EXPECT_FALSE(scan.errors.HasErrors());
    EXPECT_EQ(3, scan.tokens[1].line);

    Scan error = Tokenize("#ERROR  broken\r\nz");
    EXPECT_TRUE(error.errors.Contains("broken", 1));
    EXPECT_TRUE(error.errors.HasErrors());
    ASSERT_EQ(1u, error.tokens.size());
    EXPECT_EQ(2, error.tokens[0].line);

    // A directive needs both a message and a line break after it. When either is missing, scanning
    // ends there, so only the first a is returned and even the b on the next line is lost.
    struct Case
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"a #ERROR", "Parse error: #error not terminated"},
        {"a #ERROR   \nb", "Parse error: #error not terminated"},
        {"a #WARNING text without end", "Parse error: #warning not terminated"},
    };
    for (const Case& c : cases)
    {
        Scan s = Tokenize(c.text);
        EXPECT_TRUE(s.errors.Contains(c.message, 1)) << c.text;
        EXPECT_EQ(1u, s.tokens.size()) << c.text;
    }
}

TEST(ShaderScanner, CommentsNestAndCountLines)
{
    EXPECT_EQ((std::vector<int>{TOK_IDENTIFIER, TOK_IDENTIFIER}), Kinds(Tokenize("a /* a /* b */ c */ b")));
    Scan lines = Tokenize("/* \r\n \n */ x // y\n z");
    ASSERT_EQ(2u, lines.tokens.size());
    EXPECT_EQ(3, lines.tokens[0].line);
    EXPECT_EQ(4, lines.tokens[1].line);
    Scan open = Tokenize("x\n/* a");
    EXPECT_EQ(1u, open.tokens.size());
    EXPECT_TRUE(open.errors.Contains("Parse error: Block comment not closed (EOF in comment)", 2));
}

TEST(ShaderScanner, ColorMaskCompareFogAndStencilStates)
{
    Scan rgb = Tokenize("ColorMask RGB");
    ASSERT_EQ(2u, rgb.tokens.size());
    EXPECT_EQ(TOK_COLOR_MASK_BITS, rgb.tokens[1].kind);
    EXPECT_EQ(14, rgb.tokens[1].integer);
    // The mask value ends the special state, so the words after it scan normally again.
    EXPECT_EQ(kScanInitial, rgb.finalState);
    Scan zero = Tokenize("ColorMask 0");
    EXPECT_EQ(TOK_COLOR_MASK_BITS, zero.tokens[1].kind);
    EXPECT_EQ(0, zero.tokens[1].integer);
    EXPECT_EQ(TOK_FALSE, Tokenize("ColorMask Off").tokens[1].kind);

    // The state after ZTest covers a single comparison name. LEqual uses it up, and Less is then a
    // plain identifier.
    Scan ztest = Tokenize("ZTest LEqual Less");
    EXPECT_EQ((std::vector<int>{TOK_ZTEST, TOK_COMPARE_FUNCTION, TOK_IDENTIFIER}), Kinds(ztest));
    EXPECT_EQ(4, ztest.tokens[1].integer);
    // A property reference leaves the scanner comparing.
    EXPECT_EQ(kScanCompare, Tokenize("ZTest [_ZTest]").finalState);

    // Mode is a keyword only inside the Fog braces; after the closing brace the same word is an
    // identifier.
    Scan fog = Tokenize("Fog { Mode Exp2 Mode Global } Mode");
    EXPECT_EQ((std::vector<int>{TOK_FOG, '{', TOK_MODE, TOK_FOG_MODE, TOK_MODE, TOK_FOG_MODE, '}', TOK_IDENTIFIER}),
              Kinds(fog));
    EXPECT_EQ(3, fog.tokens[3].integer);
    EXPECT_EQ(-1, fog.tokens[5].integer);

    // Pass means a stencil operation inside the Stencil braces and the pass keyword outside them,
    // so the state must end at '}'.
    Scan stencil = Tokenize("Stencil { Pass Replace Comp Always } Pass");
    EXPECT_EQ((std::vector<int>{TOK_STENCIL, '{', TOK_SPASS, TOK_STENCIL_OP, TOK_COMP, TOK_COMPARE_FUNCTION, '}',
                                TOK_PASS}),
              Kinds(stencil));
    EXPECT_EQ(2, stencil.tokens[3].integer);

    // After ColorMaterial everything up to a known mode name is skipped, here a line break and the
    // word junk.
    Scan material = Tokenize("ColorMaterial \n junk AmbientAndDiffuse x");
    EXPECT_EQ((std::vector<int>{TOK_COLORMATERIAL, TOK_COLOR_MATERIAL_MODE, TOK_IDENTIFIER}), Kinds(material));
    EXPECT_EQ(2, material.tokens[1].integer);
    // Line breaks skipped in that state are not counted.
    EXPECT_EQ(1, material.tokens[2].line);
}

TEST(ShaderScanner, TextureStageCombinerSources)
{
    // "previous alpha" with exactly one space is a single source with value 4. With two spaces the
    // longer form does not match, so previous yields 0 and alpha becomes an identifier.
    Scan scan = Tokenize("SetTexture [_MainTex] { combine texture * previous alpha, previous  alpha }");
    std::vector<int> expected = {TOK_SETTEXTURE, TOK_BRACKETED_NAME, '{', TOK_COMBINE, TOK_COMBINER_SOURCE, '*',
                                 TOK_COMBINER_SOURCE, ',', TOK_COMBINER_SOURCE, TOK_IDENTIFIER, '}'};
    ASSERT_EQ(expected, Kinds(scan));
    EXPECT_EQ(1, scan.tokens[4].integer);
    EXPECT_EQ(4, scan.tokens[6].integer);
    EXPECT_EQ(0, scan.tokens[8].integer);
    EXPECT_EQ(kScanInitial, scan.finalState);
    Scan bind = Tokenize("Bind \"tangent\" ATTR15 Color");
    EXPECT_EQ(27, bind.tokens[2].integer);
    // Outside a combiner Color is its own keyword, not a combiner source.
    EXPECT_EQ(TOK_COLOR, bind.tokens[3].kind);
    EXPECT_EQ(2, Tokenize("2D").tokens[0].integer);
}

TEST(ShaderScanner, StringsAndLineBreaks)
{
    Scan scan = Tokenize("\"one\ntwo\n\" x");
    ASSERT_EQ(2u, scan.tokens.size());
    EXPECT_EQ("one\ntwo\n", scan.tokens[0].text);
    EXPECT_EQ(3, scan.tokens[1].line);
    // "\r\n" and "\n\r" are one break each, while "\r\r" is two.
    EXPECT_EQ(2, Tokenize("a\r\nb").tokens[1].line);
    EXPECT_EQ(2, Tokenize("a\n\rb").tokens[1].line);
    EXPECT_EQ(3, Tokenize("a\r\rb").tokens[1].line);
    // An unterminated string is a single quote character, then the rest as tokens.
    EXPECT_EQ((std::vector<int>{'"', TOK_IDENTIFIER}), Kinds(Tokenize("\"abc")));
}

// The sanitizers' allocators stop the process on an impossible size instead of failing it.
#if !defined(__SANITIZE_ADDRESS__)
TEST(ShaderScanner, OutOfMemoryForTheTextIsAParseError)
{
    ShaderErrors errors;
    GetParseContext().errors = &errors;
    // The size is far beyond the one-character text, so the scan must fail at the allocation,
    // before any copying.
    EXPECT_FALSE(ScanBegin("x", (size_t)1 << 62));
    ScannerToken value;
    // After a failed begin the scanner reports end of input at once, so a caller's token loop
    // still ends.
    EXPECT_EQ(0, ScanNextToken(value));
    ScanEnd();
    // Two more bytes for an end marker would wrap this size to 0, so it must fail as well and not
    // pass as a tiny request.
    EXPECT_FALSE(ScanBegin("x", SIZE_MAX - 1));
    ScanEnd();
    GetParseContext().errors = nullptr;
    EXPECT_TRUE(errors.Contains("Parse error: out of dynamic memory in yy_scan_bytes()"));
    // Through the driver the parse fails the same way, and the process goes on.
    ShaderErrors driverErrors;
    EXPECT_EQ(nullptr, ParseShaderSource("x", (size_t)1 << 62, 4, driverErrors));
    EXPECT_TRUE(driverErrors.Contains("Parse error: out of dynamic memory in yy_scan_bytes()", 1));
}
#endif
