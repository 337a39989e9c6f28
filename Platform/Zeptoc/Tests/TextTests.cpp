// String operations, number formatting and parsing, composite formatting (invariant culture).
#include <cmath>

#include "Platform/Zeptoc/Tests/TestClasses.h"
#include "Platform/Zeptoc/Tests/ZeptocFixture.h"

namespace zeptoc::TextTesting
{
// Turns managed strings and managed exceptions into std::string, so that a failing table row
// prints both texts in readable form.
class TextTests : public ZeptocFixture
{
protected:
    // The copy goes through c_str() and so ends at the first NUL. A text with a NUL inside has to
    // be checked by its length instead.
    static std::string U8(const Ref<String>& text) { return StringToUtf8(text.Get()).c_str(); }
    // The returned Ref owns the string. In S("x").Get() the temporary lives to the end of the full
    // expression, which covers the call that takes the pointer but not a pointer kept for a later
    // statement.
    static Ref<String> S(const char* text) { return NewStringFromUtf8(text); }
    // The exception class's name, or "".
    template <class F> static std::string Raised(F&& body)
    {
        // An exception of another C++ type isn't caught and fails the test by itself. The name has
        // no namespace: "FormatException", not "System.FormatException".
        try
        {
            body();
        }
        catch (ManagedException& raised)
        {
            return raised.Get()->m_Class->m_Name.c_str();
        }
        return "";
    }
};

TEST_F(TextTests, DefaultTextsOfNumbersAndBooleans)
{
    struct Case
    {
        Ref<Object> value;
        const char* text;
    };
    // Float rows show up to seven significant digits, double rows the shortest text that reads
    // back to the same value. 123456789.0f has exponent 8, not below the float limit of 7, so it
    // turns scientific. 123456789012345.0 has exponent 14, below the double limit of 15, and stays
    // plain, while 1e15 doesn't. For small values, -0.0001 (exponent -4) stays plain and 1e-5f
    // (exponent -5) doesn't.
    const Case cases[] = {
        {Box<int32_t>(-42), "-42"},
        {Box<float>(0.1f), "0.1"},
        {Box<float>(1.0f / 3.0f), "0.3333333"},
        {Box<float>(123456789.0f), "1.234568E+08"},
        {Box<float>(1e-5f), "1E-05"},
        {Box<float>(100.0f), "100"},
        {Box<double>(0.1), "0.1"},
        {Box<double>(1.0 / 3.0), "0.3333333333333333"},
        {Box<double>(1e15), "1E+15"},
        {Box<double>(123456789012345.0), "123456789012345"},
        {Box<double>(-0.0001), "-0.0001"},
        {Box<double>(NAN), "NaN"},
        {Box<double>(-INFINITY), "-Infinity"},
        {Box<bool>(true), "True"},
        {Box<bool>(false), "False"},
        {Box<char16_t>(u'x'), "x"},
        {Box<uint64_t>(UINT64_MAX), "18446744073709551615"},
    };
    // The box's ToString reaches FormatObject with an empty format, just as a bare {0} does.
    for (const Case& c : cases)
        EXPECT_EQ(U8(c.value->ToString()), c.text);
}

TEST_F(TextTests, CompositeFormatting)
{
    struct Case
    {
        const char* format;
        const char* text; // null: FormatException
    };
    // args owns the objects and pointers is the raw array that FormatComposite reads, so args has
    // to outlive it. The null in slot 3 is a legal argument and prints as empty text.
    Ref<Object> args[] = {Box<int32_t>(255), Box<double>(3.14159), S("ab"), nullptr, Box<float>(2.5f), Box<int32_t>(-7)};
    Object* pointers[] = {args[0].Get(), args[1].Get(), args[2].Get(), args[3].Get(), args[4].Get(), args[5].Get()};
    // In "{{{0}}}" the first pair gives "{", the item prints 255 and ends at the next brace, and
    // the last pair gives "}". Hex of -7 is cut to the box's 32 bits, hence FFFFFFF9. D3 doesn't
    // count the sign, hence -007. The failing rows have a space before the index, an index equal
    // to the count, an unmatched brace, a letter the type doesn't take, or an alignment without
    // digits.
    const Case cases[] = {
        {"{0}", "255"},
        {"{0:X}", "FF"},
        {"{0:x4}", "00ff"},
        {"{0:D5}", "00255"},
        {"{5:D3}", "-007"},
        {"{5:X}", "FFFFFFF9"},
        {"{1:F2}", "3.14"},
        {"{1:F0}", "3"},
        {"{1:G3}", "3.14"},
        {"{1:R}", "3.14159"},
        {"{4:F}", "2.50"},
        {"[{2,5}]", "[   ab]"},
        {"[{2,-5}]", "[ab   ]"},
        {"[{3}]", "[]"},
        {"{{{0}}}", "{255}"},
        {"{0:}", "255"},
        {"{ 0}", nullptr},
        {"{6}", nullptr},
        {"{0", nullptr},
        {"}", nullptr},
        {"{0:Q}", nullptr},
        {"{1:D}", nullptr},
        {"{0,}", nullptr},
    };
    for (const Case& c : cases)
    {
        // A named Ref, since the lambda below uses the pointer in a later statement.
        Ref<String> format = S(c.format);
        if (c.text != nullptr)
            EXPECT_EQ(U8(FormatComposite(format.Get(), pointers, 6)), c.text) << c.format;
        else
            EXPECT_EQ(Raised([&] { FormatComposite(format.Get(), pointers, 6); }), "FormatException") << c.format;
    }
    EXPECT_EQ(U8(Format(S("{0} + {1} = {2}").Get(), 1, 2.5f, S("x"))), "1 + 2.5 = x");
    // The null format is rejected before the argument array is looked at.
    EXPECT_EQ(Raised([] { FormatComposite(nullptr, nullptr, 0); }), "ArgumentNullException");
}

TEST_F(TextTests, NumberFormatsOfEveryPrecisionAndIntegersWithoutFloatingPoint)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // The formatting runs while the table is built, before the loop compares anything. Very long
    // results are checked by a prefix or by their length: -1e308 with F99 is a sign, 309 whole
    // digits, a point and 99 decimals, 410 in all.
    const Case cases[] = {
        // Large precisions give the exact digits of the binary value.
        {FormatFloatingPoint(0.1, u"G60", false),
         "0.1000000000000000055511151231257827021181583404541015625"},
        {FormatFloatingPoint(1.0 / 3.0, u"E70", false),
         "3.3333333333333331482961625624739099293947219848632812500000000000000000E-001"},
        {FormatFloatingPoint(1e308, u"F99", false).substr(0, 20), "10000000000000000109"},
        {std::to_string(FormatFloatingPoint(-1e308, u"F99", false).size()), "410"},
        {FormatFloatingPoint(2.5f, u"G99", true), "2.5"},
        {FormatFloatingPoint(1e-300, u"E99", false).substr(0, 8), "1.000000"},
        // Integers in the fixed format keep every digit.
        {FormatInteger(INT64_MAX, u"F0", 64), "9223372036854775807"},
        {FormatInteger(INT64_MIN, u"F2", 64), "-9223372036854775808.00"},
        {FormatUnsigned(UINT64_MAX, u"F1", 64), "18446744073709551615.0"},
        {FormatInteger(-7, u"F", 32), "-7.00"},
        // The general format's precision holds for integers: rounded half away from zero.
        {FormatInteger(12345, u"G3", 32), "1.23E+04"},
        {FormatInteger(12355, u"G3", 32), "1.24E+04"},
        {FormatInteger(99999, u"G3", 32), "1E+05"},
        {FormatInteger(-12345, u"g2", 32), "-1.2e+04"},
        {FormatInteger(123, u"G3", 32), "123"},
        {FormatInteger(0, u"G1", 32), "0"},
        {FormatInteger(INT64_MIN, u"G", 64), "-9223372036854775808"},
        {FormatInteger(INT64_MIN, u"G0", 64), "-9223372036854775808"},
        {FormatUnsigned(UINT64_MAX, u"G3", 64), "1.84E+19"},
        {FormatInteger(1000000, u"G2", 32), "1E+06"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST_F(TextTests, EncodingsCountEveryCharacterByLength)
{
    const char16_t units[] = {u'a', 0, u'b'};
    // NewString gets the length, so the NUL in the middle counts as a character like the others.
    Ref<String> text = NewString(units, 3);
    Ref<TypedArray<uint8_t>> bytes = Encoding::UTF8()->GetBytes(text.Get());
    // ASSERT stops the test on a wrong length, because the next line indexes into the data.
    ASSERT_EQ(bytes->GetLength(), 3u);
    EXPECT_EQ(bytes->Data()[1], 0);
    EXPECT_EQ(Encoding::UTF8()->GetString(bytes.Get())->GetLength(), 3);
    // An exception's text keeps a message with a NUL in it whole.
    Ref<Exception> error = NewException(GetCoreClasses().argumentException, nullptr);
    error->m_Message = text;
    // Lengths are compared because U8 would stop at the NUL: 26 characters of class name and
    // separator plus 3 of the message make 29.
    EXPECT_EQ(error->ToString()->GetLength(), (int32_t)strlen("System.ArgumentException: ") + 3);
}

TEST_F(TextTests, NumberParsing)
{
    struct Case
    {
        const char* text;
        int64_t value;
        const char* error; // "" when it parses
    };
    // The rows around 2147483647 and -2147483648 pin both ends of the range: the last value that
    // fits and the first that doesn't. White space is dropped at the ends but not between digits.
    // An empty text or a lone sign is malformed, not zero.
    const Case int32Cases[] = {
        {"42", 42, ""},
        {"  -42\t", -42, ""},
        {"+7", 7, ""},
        {"2147483647", INT32_MAX, ""},
        {"-2147483648", INT32_MIN, ""},
        {"2147483648", 0, "OverflowException"},
        {"-2147483649", 0, "OverflowException"},
        {"", 0, "FormatException"},
        {"  ", 0, "FormatException"},
        {"-", 0, "FormatException"},
        {"4 2", 0, "FormatException"},
        {"0x10", 0, "FormatException"},
        {"1.0", 0, "FormatException"},
    };
    for (const Case& c : int32Cases)
    {
        Ref<String> text = S(c.text);
        int32_t value = 0;
        const std::string error = Raised([&] { value = ParseInt32(text.Get()); });
        EXPECT_EQ(error, c.error) << c.text;
        // When parsing raises, the assignment in the lambda doesn't happen, so there is no value
        // to compare.
        if (error.empty())
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(Raised([] { ParseInt32(nullptr); }), "ArgumentNullException");
    EXPECT_EQ(ParseInt64(S("-9223372036854775808").Get()), INT64_MIN);
    // Well-formed digits with a minus are out of range for an unsigned type, not malformed.
    EXPECT_EQ(Raised([] { ParseUInt32(S("-1").Get()); }), "OverflowException");

    struct FloatCase
    {
        const char* text;
        double value;
        const char* error;
    };
    // An exponent needs digits on both sides of the e. 1e400 is well formed but beyond a double,
    // so it overflows, while the written word Infinity is a value.
    const FloatCase floatCases[] = {
        {" 1.5 ", 1.5, ""}, {"-2.5e3", -2500.0, ""}, {".5", 0.5, ""}, {"1e-2", 0.01, ""}, {"Infinity", INFINITY, ""},
        {"1,5", 0, "FormatException"}, {"e5", 0, "FormatException"}, {"1e", 0, "FormatException"},
        {"1e400", 0, "OverflowException"},
    };
    for (const FloatCase& c : floatCases)
    {
        Ref<String> text = S(c.text);
        double value = 0;
        const std::string error = Raised([&] { value = ParseDouble(text.Get()); });
        EXPECT_EQ(error, c.error) << c.text;
        if (error.empty())
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(ParseDouble(S("NaN").Get())));
    // 1e39 fits a double but not a float, whose largest value is about 3.4e38, so the error comes
    // from the narrowing.
    EXPECT_EQ(Raised([] { ParseSingle(S("1e39").Get()); }), "OverflowException");
    EXPECT_EQ(ParseSingle(S("0.1").Get()), 0.1f);
    EXPECT_TRUE(ParseBoolean(S(" true ").Get()));
    EXPECT_EQ(Raised([] { ParseBoolean(S("yes").Get()); }), "FormatException");
    int32_t parsed = 0;
    EXPECT_FALSE(TryParseInt32(S("x").Get(), &parsed));
    EXPECT_TRUE(TryParseInt32(S("12").Get(), &parsed));
    EXPECT_EQ(parsed, 12);
    // Formatting and parsing round-trip in the invariant culture.
    const double value = 0.1 + 0.2;
    // The sum is 0.30000000000000004 and needs 17 digits; a 15-digit text would read back as 0.3,
    // a different double.
    EXPECT_EQ(ParseDouble(Box<double>(value)->ToString().Get()), value);
}

TEST_F(TextTests, StringOperations)
{
    Ref<String> text = S("  Hello, World  ");
    EXPECT_EQ(U8(Trim(text.Get())), "Hello, World");
    EXPECT_EQ(U8(TrimStart(text.Get())), "Hello, World  ");
    EXPECT_EQ(U8(ToUpperInvariant(Trim(text.Get()).Get())), "HELLO, WORLD");
    EXPECT_EQ(U8(ToLowerInvariant(S("ÀBÇ").Get())), "àbç");
    EXPECT_EQ(U8(Substring(S("abcdef").Get(), 2, 3)), "cde");
    EXPECT_EQ(U8(Substring(S("abcdef").Get(), 4)), "ef");
    // Start 2 leaves one character of three, so a length of 2 runs past the end.
    EXPECT_EQ(Raised([] { Substring(S("abc").Get(), 2, 2); }), "ArgumentOutOfRangeException");
    EXPECT_EQ(U8(Replace(S("a-b-c").Get(), S("-").Get(), S("+").Get())), "a+b+c");
    EXPECT_EQ(U8(Replace(S("a-b").Get(), S("-").Get(), nullptr)), "ab");
    EXPECT_EQ(U8(Concat({S("a").Get(), nullptr, S("b").Get()})), "ab");
    EXPECT_EQ(IndexOf(S("abcabc").Get(), S("ca").Get()), 2);
    EXPECT_EQ(LastIndexOf(S("abcabc").Get(), u'a'), 3);
    EXPECT_TRUE(StartsWith(S("abc").Get(), S("ab").Get()));
    EXPECT_TRUE(EndsWith(S("abc").Get(), S("bc").Get()));
    // Ordinal order goes by code unit, B (66) before a (97). The invariant order below folds case
    // first, so a comes before B, and case decides just the tie between a and A.
    EXPECT_LT(CompareOrdinal(S("B").Get(), S("a").Get()), 0);
    EXPECT_LT(CompareInvariant(S("a").Get(), S("B").Get()), 0);
    EXPECT_LT(CompareInvariant(S("a").Get(), S("A").Get()), 0);
    EXPECT_EQ(CompareInvariant(S("abc").Get(), S("ABC").Get(), true), 0);
    EXPECT_TRUE(EqualsIgnoreCase(S("Key").Get(), S("kEY").Get()));
    // These are separate strings, so the hash has to come from the content.
    EXPECT_EQ(S("same")->GetHashCode(), S("same")->GetHashCode());
    EXPECT_TRUE(S("same")->Equals(S("same").Get()));

    // The trailing comma leaves an empty last part: "a", "", "b", "". Dropping the empty parts
    // leaves two.
    Ref<TypedArray<Ref<String>>> parts = Split(S("a,,b,").Get(), u",");
    ASSERT_EQ(parts->GetLength(), 4u);
    EXPECT_EQ(U8(parts->At(1)), "");
    EXPECT_EQ(U8(parts->At(2)), "b");
    EXPECT_EQ(Split(S("a,,b,").Get(), u",", true)->GetLength(), 2u);
    EXPECT_EQ(U8(Join(S("|").Get(), parts.Get())), "a||b|");
}

TEST_F(TextTests, StringIndexerSplitByTextAndGroupedNumbers)
{
    Ref<String> abc = S("abc");
    EXPECT_EQ(abc->get_Chars(2), u'c');
    EXPECT_EQ(Raised([&] { abc->get_Chars(3); }), "IndexOutOfRangeException");
    EXPECT_EQ(Raised([&] { abc->get_Chars(-1); }), "IndexOutOfRangeException");

    struct SplitCase
    {
        const char* text;
        const char* separator; // null: no separator
        bool removeEmpty;
        const char* parts; // joined by '/'
    };
    // Matches are taken from the left without overlap: "aaa" by "aa" cuts at 0 and leaves "a" as
    // the rest. A null or empty separator makes no cut.
    const SplitCase splits[] = {
        {"a||b||||c", "||", false, "a/b//c"}, {"a||b||||c", "||", true, "a/b/c"},
        {"||a||", "||", false, "/a/"},        {"", "||", false, ""},
        {"", "||", true, "(none)"},           {"aaa", "aa", false, "/a"},
        {"a,b", nullptr, false, "a,b"},       {"a,b", "", false, "a,b"},
    };
    for (const SplitCase& c : splits)
    {
        Ref<String> separator = c.separator != nullptr ? S(c.separator) : nullptr;
        Ref<TypedArray<Ref<String>>> parts = Split(S(c.text).Get(), separator.Get(), c.removeEmpty);
        // The marker tells an empty array from an array holding one empty string, as both would
        // join to the same text.
        std::string joined = parts->GetLength() == 0 ? "(none)" : "";
        for (uint32_t i = 0; i < parts->GetLength(); ++i)
            joined += (i != 0 ? "/" : "") + U8(parts->At(i));
        EXPECT_EQ(joined, c.parts) << c.text << " by " << (c.separator != nullptr ? c.separator : "null");
    }

    struct ParseCase
    {
        const char* text;
        int32_t styles; // 0: the default parse
        double value;
        bool parses;
    };
    // Groups need not have three digits, so "1,2,3" is 123, but a comma needs a digit before it,
    // which ",5" lacks. "1,000.5e1-" loses its trailing minus first and then reads as -1000.5e1,
    // which is -10005. "1e3" fails because its styles leave out the exponent.
    const ParseCase parses[] = {
        {"1,234.5", kNumberStyleFloat | kNumberAllowThousands, 1234.5, true},
        {"1,2,3", kNumberStyleAny, 123, true},
        {",5", kNumberStyleAny, 0, false},
        {"1.2.3", kNumberStyleAny, 0, false},
        {"1,000", 0, 0, false},
        {" (1,000) ", kNumberStyleAny, -1000, true},
        {"1,000.5e1-", kNumberStyleAny, -10005, true},
        {"-2.5E-1", kNumberStyleAny, -0.25, true},
        {"1e3", kNumberAllowDecimalPoint, 0, false},
        {"--1", kNumberStyleAny, 0, false},
        {"Infinity", kNumberStyleAny, INFINITY, true},
    };
    for (const ParseCase& c : parses)
    {
        // The 7 is a marker: a failed parse must leave the caller's variable as it was.
        double value = 7;
        const bool parsed = c.styles == 0 ? TryParseDouble(S(c.text).Get(), &value)
                                          : TryParseDouble(S(c.text).Get(), c.styles, &value);
        EXPECT_EQ(parsed, c.parses) << c.text;
        EXPECT_EQ(value, c.parses ? c.value : 7) << c.text;
    }
    EXPECT_EQ(ParseDouble(S("12,345.25").Get(), kNumberStyleAny), 12345.25);
    EXPECT_EQ(Raised([&] { ParseDouble(S("1,2x").Get(), kNumberStyleAny); }), "FormatException");
}
} // namespace zeptoc::TextTesting
