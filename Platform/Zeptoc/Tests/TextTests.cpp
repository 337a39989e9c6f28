// String operations, number formatting and parsing, composite formatting (invariant culture).
#include <cmath>

#include "Platform/Zeptoc/Tests/TestClasses.h"
#include "Platform/Zeptoc/Tests/ZeptocFixture.h"

using namespace zeptoc;

class TextTests : public ZeptocFixture
{
protected:
    static std::string U8(const Ref<String>& text) { return StringToUtf8(text.Get()).c_str(); }
    static Ref<String> S(const char* text) { return NewStringFromUtf8(text); }
    // The exception class's name, or "".
    template <class F> static std::string Raised(F&& body)
    {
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
    Ref<Object> args[] = {Box<int32_t>(255), Box<double>(3.14159), S("ab"), nullptr, Box<float>(2.5f), Box<int32_t>(-7)};
    Object* pointers[] = {args[0].Get(), args[1].Get(), args[2].Get(), args[3].Get(), args[4].Get(), args[5].Get()};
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
        Ref<String> format = S(c.format);
        if (c.text != nullptr)
            EXPECT_EQ(U8(FormatComposite(format.Get(), pointers, 6)), c.text) << c.format;
        else
            EXPECT_EQ(Raised([&] { FormatComposite(format.Get(), pointers, 6); }), "FormatException") << c.format;
    }
    EXPECT_EQ(U8(Format(S("{0} + {1} = {2}").Get(), 1, 2.5f, S("x"))), "1 + 2.5 = x");
    EXPECT_EQ(Raised([] { FormatComposite(nullptr, nullptr, 0); }), "ArgumentNullException");
}

TEST_F(TextTests, NumberParsing)
{
    struct Case
    {
        const char* text;
        int64_t value;
        const char* error; // "" when it parses
    };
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
        if (error.empty())
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(Raised([] { ParseInt32(nullptr); }), "ArgumentNullException");
    EXPECT_EQ(ParseInt64(S("-9223372036854775808").Get()), INT64_MIN);
    EXPECT_EQ(Raised([] { ParseUInt32(S("-1").Get()); }), "OverflowException");

    struct FloatCase
    {
        const char* text;
        double value;
        const char* error;
    };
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
    EXPECT_TRUE(std::isnan(ParseDouble(S("NaN").Get())));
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
    EXPECT_EQ(Raised([] { Substring(S("abc").Get(), 2, 2); }), "ArgumentOutOfRangeException");
    EXPECT_EQ(U8(Replace(S("a-b-c").Get(), S("-").Get(), S("+").Get())), "a+b+c");
    EXPECT_EQ(U8(Replace(S("a-b").Get(), S("-").Get(), nullptr)), "ab");
    EXPECT_EQ(U8(Concat({S("a").Get(), nullptr, S("b").Get()})), "ab");
    EXPECT_EQ(IndexOf(S("abcabc").Get(), S("ca").Get()), 2);
    EXPECT_EQ(LastIndexOf(S("abcabc").Get(), u'a'), 3);
    EXPECT_TRUE(StartsWith(S("abc").Get(), S("ab").Get()));
    EXPECT_TRUE(EndsWith(S("abc").Get(), S("bc").Get()));
    EXPECT_LT(CompareOrdinal(S("B").Get(), S("a").Get()), 0);
    EXPECT_LT(CompareInvariant(S("a").Get(), S("B").Get()), 0);
    EXPECT_LT(CompareInvariant(S("a").Get(), S("A").Get()), 0);
    EXPECT_EQ(CompareInvariant(S("abc").Get(), S("ABC").Get(), true), 0);
    EXPECT_TRUE(EqualsIgnoreCase(S("Key").Get(), S("kEY").Get()));
    EXPECT_EQ(S("same")->GetHashCode(), S("same")->GetHashCode());
    EXPECT_TRUE(S("same")->Equals(S("same").Get()));

    Ref<TypedArray<Ref<String>>> parts = Split(S("a,,b,").Get(), u",");
    ASSERT_EQ(parts->GetLength(), 4u);
    EXPECT_EQ(U8(parts->At(1)), "");
    EXPECT_EQ(U8(parts->At(2)), "b");
    EXPECT_EQ(Split(S("a,,b,").Get(), u",", true)->GetLength(), 2u);
    EXPECT_EQ(U8(Join(S("|").Get(), parts.Get())), "a||b|");
}
