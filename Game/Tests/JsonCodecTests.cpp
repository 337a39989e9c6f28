/*
 * Checks JsonCodec by pushing small inputs through it and comparing results, with tables of cases
 * walked in one loop for the broader tests. Text goes in as UTF-8 through the helpers, is decoded
 * to managed objects, and is often encoded again, so one case covers both reading and writing.
 * Other tests build lists, tables and boxed numbers directly, to reach states that no readable
 * text produces, such as cycles, NaN or lone surrogates. Decoding reports failure through a flag
 * beside the value, while encoding reports it by returning null.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Game/Flow/JsonCodec.h"
#include "Game/Tests/ManagedRuntimeFixture.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Text.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace JsonCodecTesting
{
namespace
{
using Game::JsonCodec;
using zeptoc::Ref;

// Passes the size as well as the pointer, so a zero byte inside the text would not cut it short.
Ref<zeptoc::String> U8(const std::string& text)
{
    return zeptoc::NewStringFromUtf8(text.c_str(), text.size());
}

// Null becomes the marker <null> instead of a crash, so a failed encode shows up as an ordinary
// mismatch. The marker also keeps null apart from the empty text.
std::string ToU8(const zeptoc::String* text)
{
    return text != nullptr ? std::string(zeptoc::StringToUtf8(text).c_str()) : std::string("<null>");
}

Ref<zeptoc::Object> BoxDouble(double value)
{
    return zeptoc::BoxValue(zeptoc::GetCoreClasses().doubleClass, &value);
}

class JsonCodecTest : public ManagedFixture
{
};

TEST_F(JsonCodecTest, ReadsAndRewritesTheTable)
{
    // Each row is decoded once. On success the value is encoded again and compared with the
    // written form, which is the codec's own spelling and not always the input: 1e308 comes back
    // as 1E+308, and [1 2] gains its comma.
    struct Case
    {
        const char* input;
        bool success;
        const char* written; // the value read, encoded again; null when the read value is null
    };
    const Case cases[] = {
        // Escapes both ways; a slash escape reads as a slash, unknown escapes drop both characters.
        {R"("a\"b\\c\/d\b\f\n\r\t")", true, R"("a\"b\\c/d\b\f\n\r\t")"},
        {R"("a\qb")", true, R"("ab")"},
        {R"("\u0041")", true, R"("A")"},
        {R"("\u00e9\u00E9")", true, R"("\u00e9\u00e9")"},
        {R"("\u 41 ")", true, R"("A")"},
        {R"("\u00")", false, nullptr},
        // A surrogate pair reads as one character and writes back as the same two escapes.
        {R"("\ud83d\ude00")", true, R"("\ud83d\ude00")"},
        {R"("\ud83dx")", false, nullptr},
        {R"("\ud83d\u0041")", false, nullptr},
        {R"("\ude00")", false, nullptr},
        {R"("\ud83d")", false, nullptr},
        // Numbers.
        {"-0", true, "-0"},
        {"1e308", true, "1E+308"},
        {"0.1", true, "0.1"},
        {"12", true, "12"},
        {"-1.5e-3", true, "-0.0015"},
        {"-", false, nullptr},
        {"1e", false, nullptr},
        // Beyond the range of a double there is no value: infinity would write back as no number.
        {"1e400", false, nullptr},
        {"-1e400", false, nullptr},
        {"[1,1e400]", false, nullptr},
        {R"({"a":1e309})", false, nullptr},
        {"1e-400", true, "0"},
        // Commas are optional and may repeat; an unclosed list fails at the end.
        {"[1 2]", true, "[1,2]"},
        {"[,1,,2,]", true, "[1,2]"},
        {R"({"a":1,,})", true, R"({"a":1})"},
        {"[1,2", false, nullptr},
        {R"({"a":1)", false, nullptr},
        {R"({"a" 1})", false, nullptr},
        {"{1:2}", false, nullptr},
        // No token starts at these.
        {"tru", false, nullptr},
        {"+1", false, nullptr},
        {".5", false, nullptr},
        {"", false, nullptr},
        {"]", false, nullptr},
        // Only the first value counts.
        {"[1] trailing", true, "[1]"},
        {" true false", true, "true"},
        {"null", true, nullptr},
        {"false", true, "false"},
        // A later duplicate key wins; nesting.
        {R"({"k":1,"k":2})", true, R"({"k":2})"},
        {R"( { "a" : [ 1 , { "b" : null } , [ ] ] , "c" : { } } )", true,
         R"({"a":[1,{"b":null},[]],"c":{}})"},
        {R"("unterminated)", false, nullptr},
        {"\"", false, nullptr},
    };
    for (const Case& c : cases)
    {
        // Starts as the opposite of what is expected, so a decoder that never sets the flag fails
        // the row.
        bool success = !c.success;
        Ref<zeptoc::Object> value = JsonCodec::DecodeWithResult(U8(c.input).Get(), &success);
        EXPECT_EQ(success, c.success) << c.input;
        // Covers failures as well as the literal null, which reads as a null value with success.
        // The flag check above tells the two apart.
        if (c.written == nullptr)
        {
            EXPECT_EQ(value.Get(), nullptr) << c.input;
            // Skips the encoding because a null value is written as the text null, which would not
            // match a missing expectation.
            continue;
        }
        Ref<zeptoc::String> written = JsonCodec::Encode(value.Get());
        EXPECT_EQ(ToU8(written.Get()), c.written) << c.input;
    }
}

TEST_F(JsonCodecTest, NumbersReadAsDoublesWithTheirSign)
{
    Ref<zeptoc::Object> zero = JsonCodec::Decode(U8("-0").Get());
    ASSERT_EQ(zero->m_Class, zeptoc::GetCoreClasses().doubleClass);
    // The sign bit is asked for directly because -0.0 == 0.0 is true, so a plain comparison would
    // miss a lost minus sign.
    EXPECT_TRUE(std::signbit(zeptoc::Unbox<double>(zero.Get())));
    EXPECT_EQ(zeptoc::Unbox<double>(JsonCodec::Decode(U8("1e308").Get()).Get()), 1e308);
    EXPECT_EQ(zeptoc::Unbox<double>(JsonCodec::Decode(U8("0.1").Get()).Get()), 0.1);
}

TEST_F(JsonCodecTest, ALoneSurrogateWritesAsTheReplacementCharacterAndReadsBack)
{
    struct Case
    {
        std::u16string text;
        const char* written;
    };
    // The first text is split into two literals because a hex escape takes every hex digit after
    // it, and b is one. In the row with D83D D83D DE00 the first unit has no low half after it and
    // becomes fffd, while the second pairs with DE00 and is kept.
    const Case cases[] = {
        {u"a\xD800"
         u"b",
         R"("a\ufffdb")"},
        {u"\xDC00", R"("\ufffd")"},
        {u"x\xD83D", R"("x\ufffd")"},
        {u"\xDE00\xD83D", R"("\ufffd\ufffd")"},
        {u"\xD83D\xD83D\xDE00", R"("\ufffd\ud83d\ude00")"},
        {u"\xD83D\xDE00\xDE00", R"("\ud83d\ude00\ufffd")"},
        {u"\xD83D\xDE00", R"("\ud83d\ude00")"},
    };
    for (const Case& c : cases)
    {
        // Built from UTF-16 and not through U8, since a lone surrogate has no valid UTF-8 form.
        Ref<zeptoc::String> text = zeptoc::NewString(c.text);
        Ref<zeptoc::String> written = JsonCodec::Encode(text.Get());
        EXPECT_EQ(ToU8(written.Get()), c.written);
        // What is written reads back, and writes the same again.
        bool success = false;
        Ref<zeptoc::Object> read = JsonCodec::DecodeWithResult(written.Get(), &success);
        EXPECT_TRUE(success) << c.written;
        // The second pass is stable because fffd is an ordinary character: after one encoding no
        // lone surrogate is left to replace.
        EXPECT_EQ(ToU8(JsonCodec::Encode(read.Get()).Get()), c.written);
    }
}

TEST_F(JsonCodecTest, AnUnreadableUnicodeEscapeGivesTheEmptyText)
{
    // Starts true so that the decoder has to clear it.
    bool success = true;
    Ref<zeptoc::Object> value = JsonCodec::DecodeWithResult(U8(R"("\uzzzz")").Get(), &success);
    EXPECT_FALSE(success);
    ASSERT_NE(value.Get(), nullptr);
    // The cast holds only because a failed escape at the top level still hands back a string
    // object. Other failures, such as a lone surrogate escape, give null.
    EXPECT_EQ(ToU8(static_cast<zeptoc::String*>(value.Get())), "");
    // Inside a list the failure gives null.
    value = JsonCodec::DecodeWithResult(U8(R"(["\uzzzz"])").Get(), &success);
    EXPECT_FALSE(success);
    EXPECT_EQ(value.Get(), nullptr);
}

TEST_F(JsonCodecTest, NullTextReadsAsNullWithSuccess)
{
    bool success = false;
    EXPECT_EQ(JsonCodec::DecodeWithResult(nullptr, &success).Get(), nullptr);
    EXPECT_TRUE(success);
}

TEST_F(JsonCodecTest, NestingStopsAtTheLimitBothWays)
{
    struct Case
    {
        // Counts the lists or objects wrapped around a single 0. Depth 2 with braces gives
        // {"k":{"k":0}}.
        int32_t depth;
        char open, close;
        bool success;
    };
    // 512 levels are read and 513 are refused, for lists and objects alike. The row with 100000
    // levels matters because a reader that went one call deeper per level without a limit could
    // run out of stack there.
    const Case cases[] = {{512, '[', ']', true},
                          {513, '[', ']', false},
                          {100000, '[', ']', false},
                          {512, '{', '}', true},
                          {513, '{', '}', false}};
    for (const Case& c : cases)
    {
        std::string text;
        for (int32_t i = 0; i < c.depth; ++i)
            text += c.open == '[' ? std::string("[") : std::string("{\"k\":");
        text += "0";
        for (int32_t i = 0; i < c.depth; ++i)
            text += c.close;
        bool success = !c.success;
        Ref<zeptoc::Object> value = JsonCodec::DecodeWithResult(U8(text).Get(), &success);
        EXPECT_EQ(success, c.success) << c.depth << c.open;
        EXPECT_EQ(value.Get() != nullptr, c.success) << c.depth << c.open;
        if (c.success)
        {
            // The text can be compared as it stands because it was built without spaces, in the
            // same form the encoder writes.
            EXPECT_EQ(ToU8(JsonCodec::Encode(value.Get()).Get()), text) << c.depth << c.open;
        }
    }

    // A tree built in code one level deeper than the reader takes writes null.
    Ref<zeptoc::ArrayList> root = zeptoc::ArrayList::New();
    // A plain pointer is enough here: each list is held by the one around it, and root holds the
    // whole chain after the child's own Ref ends with its pass of the loop.
    zeptoc::ArrayList* innermost = root.Get();
    // Counting starts at 1 because root is already the first level, so the loop leaves exactly
    // kMaxDepth nested lists.
    for (int32_t i = 1; i < JsonCodec::kMaxDepth; ++i)
    {
        Ref<zeptoc::ArrayList> child = zeptoc::ArrayList::New();
        innermost->Add(Ref<zeptoc::Object>(child.Get()));
        innermost = child.Get();
    }
    // The full depth must still be written. Without this check the null below could come from a
    // limit that is one too low.
    EXPECT_NE(JsonCodec::Encode(root.Get()).Get(), nullptr);
    innermost->Add(Ref<zeptoc::Object>(zeptoc::ArrayList::New().Get()));
    EXPECT_EQ(JsonCodec::Encode(root.Get()).Get(), nullptr);
}

TEST_F(JsonCodecTest, ACycleWritesNull)
{
    Ref<zeptoc::Hashtable> table = zeptoc::Hashtable::New();
    Ref<zeptoc::ArrayList> list = zeptoc::ArrayList::New();
    // The table holds the list and the list holds the table, so a walk that only followed the
    // entries would never end.
    table->set_Item(Ref<zeptoc::Object>(U8("list").Get()), Ref<zeptoc::Object>(list.Get()));
    list->Add(Ref<zeptoc::Object>(table.Get()));
    EXPECT_EQ(JsonCodec::Encode(table.Get()).Get(), nullptr);
    list->Clear(); // ends the cycle so both go
}

TEST_F(JsonCodecTest, WritesValuesByTheirKind)
{
    const zeptoc::CoreClasses& core = zeptoc::GetCoreClasses();
    // BoxValue is given an address and a class, so each local must have exactly the width of the
    // class it is boxed as: int32_t for int32, float for single, bool for boolean.
    const int32_t five = 5;
    const int64_t big = 1234567890123LL;
    const float half = 0.5f;
    const bool yes = true;
    Ref<zeptoc::Hashtable> keyed = zeptoc::Hashtable::New();
    // A key that is not a string is written as its text in quotes, so the boxed 5 becomes "5". The
    // value 1.0 is written as 1, without a fraction.
    keyed->set_Item(zeptoc::BoxValue(core.int32, &five), BoxDouble(1.0));
    struct Case
    {
        Ref<zeptoc::Object> value;
        const char* written;
    };
    // The bytes C3 A9 are U+00E9 and give one escape. F0 9F 98 80 lies above U+FFFF and gives a
    // surrogate pair. The control text marks the upper edge of plain ASCII: 7f is escaped, while
    // the tilde just below it is written as it is.
    const Case cases[] = {
        {zeptoc::BoxValue(core.int32, &five), "5"},
        {zeptoc::BoxValue(core.int64, &big), "1234567890123"},
        {zeptoc::BoxValue(core.single, &half), "0.5"},
        {zeptoc::BoxValue(core.boolean, &yes), "true"},
        {BoxDouble(0.1), "0.1"},
        {Ref<zeptoc::Object>(U8("12").Get()), R"("12")"},
        {Ref<zeptoc::Object>(U8("\xC3\xA9").Get()), R"("\u00e9")"},
        {Ref<zeptoc::Object>(U8("\xF0\x9F\x98\x80").Get()), R"("\ud83d\ude00")"},
        {Ref<zeptoc::Object>(U8(std::string("\x01\x7f~", 3)).Get()), R"("\u0001\u007f~")"},
        {Ref<zeptoc::Object>(keyed.Get()), R"({"5":1})"},
        {nullptr, "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToU8(JsonCodec::Encode(c.value.Get()).Get()), c.written) << c.written;
}

TEST_F(JsonCodecTest, NumbersAreWrittenAsTheClassLibraryWritesThem)
{
    std::vector<double> values = {1.0,    -1.0,   0.1,      1e14,     1e15, 123456789012345.0, 1e-4, 1e-5,
                                  1e-300, 5e-324, 1e308,    -2.5e-7,  0.3,  1.0 / 3.0,         2e21, 4.35,
                                  100.0,  1e100,  -9.99e99, 12345.678};
    // A fixed start gives the same values on every run. It must not be zero, because the shifts
    // and exclusive-ors below would then yield zero for ever.
    uint64_t bits = 0x9E3779B97F4A7C15ull;
    while (values.size() < 5000)
    {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        double value;
        // Copies the bit pattern, so the values spread over all exponents and both signs instead
        // of crowding into one range.
        memcpy(&value, &bits, sizeof(value));
        // Patterns with all exponent bits set are infinity or NaN, which have no JSON form, so
        // they are passed over and the loop draws again.
        if (std::isfinite(value))
            values.push_back(value);
    }
    for (double value : values)
    {
        const std::string expected = zeptoc::FormatFloatingPoint(value, std::u16string_view(), false);
        // Asserts instead of expecting, so a general mistake stops at the first value and does not
        // report thousands.
        ASSERT_EQ(ToU8(JsonCodec::Encode(BoxDouble(value).Get()).Get()), expected) << value;
        // And the text reads back as the same double.
        bool success = false;
        Ref<zeptoc::Object> back = JsonCodec::DecodeWithResult(U8(expected).Get(), &success);
        ASSERT_TRUE(success) << expected;
        // Compared exactly, so the text must carry enough digits to name this one double. A third,
        // for example, needs more than 15.
        ASSERT_EQ(zeptoc::Unbox<double>(back.Get()), value) << expected;
    }
}

TEST_F(JsonCodecTest, UnsupportedValuesAndNonFiniteNumbersWriteNull)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double value : bad)
    {
        EXPECT_EQ(JsonCodec::Encode(BoxDouble(value).Get()).Get(), nullptr) << value;
        Ref<zeptoc::ArrayList> list = zeptoc::ArrayList::New();
        // A good number comes first, so the failure arrives when part of the list has already been
        // handled. The result must still be null and not a shortened list.
        list->Add(BoxDouble(1.0));
        list->Add(BoxDouble(value));
        EXPECT_EQ(JsonCodec::Encode(list.Get()).Get(), nullptr) << value;
    }
    const float nanFloat = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(JsonCodec::Encode(zeptoc::BoxValue(zeptoc::GetCoreClasses().single, &nanFloat).Get()).Get(),
              nullptr);
    // An object whose text is no number has no JSON form.
    Ref<zeptoc::Object> other = zeptoc::NewObject(zeptoc::GetCoreClasses().object);
    Ref<zeptoc::Hashtable> table = zeptoc::Hashtable::New();
    // The key is fine and only the value cannot be written, which is enough to make the whole
    // table null.
    table->set_Item(Ref<zeptoc::Object>(U8("x").Get()), other);
    EXPECT_EQ(JsonCodec::Encode(table.Get()).Get(), nullptr);
}

TEST_F(JsonCodecTest, TokensAtTheirCharacters)
{
    struct Case
    {
        const char* text;
        Game::JsonToken token;
        // Where the index stands after the call. Leading blanks are passed even when no token
        // follows, so two spaces give 2, but characters that form no token are not, so nul stays
        // at 0. Words are passed whole, while a string or number moves the index by its first
        // character only.
        int32_t indexAfter;
    };
    const Case cases[] = {
        {"  {", Game::JsonToken::ObjectOpen, 3}, {"}", Game::JsonToken::ObjectClose, 1},
        {"[", Game::JsonToken::ArrayOpen, 1},    {"]", Game::JsonToken::ArrayClose, 1},
        {":", Game::JsonToken::Colon, 1},        {",", Game::JsonToken::Comma, 1},
        {"\"x\"", Game::JsonToken::String, 1},   {"-1", Game::JsonToken::Number, 1},
        {"7", Game::JsonToken::Number, 1},       {"true", Game::JsonToken::True, 4},
        {"false", Game::JsonToken::False, 5},    {"null", Game::JsonToken::Null, 4},
        {"nul", Game::JsonToken::None, 0},       {"  ", Game::JsonToken::None, 2},
        {"+", Game::JsonToken::None, 0},
    };
    for (const Case& c : cases)
    {
        // Held in a local for the whole pass, since the input below is made from this string's
        // characters and length.
        Ref<zeptoc::String> text = U8(c.text);
        const JsonCodec::Input json = {text->GetChars(), text->GetLength()};
        int32_t index = 0;
        EXPECT_EQ(JsonCodec::NextToken(json, index), c.token) << c.text;
        EXPECT_EQ(index, c.indexAfter) << c.text;
    }
}
} // namespace
} // namespace JsonCodecTesting
