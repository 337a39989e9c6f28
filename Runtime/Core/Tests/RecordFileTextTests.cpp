// The record-file helpers: numbers read only in the exact forms written, escapes both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/Core/Utilities/RecordFileText.h"

TEST(RecordFileText, WholeNumbersReadOnlyInTheirPlainForm)
{
    struct Case
    {
        const char* text;
        bool read;
        int64_t value;
    };
    // Both ends of the int64_t range are read, and one above the maximum is refused instead of
    // wrapping or being clamped. Spaces, a plus sign, hexadecimal and exponents are refused too.
    const Case cases[] = {
        {"0", true, 0},
        {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
        {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
        {"9223372036854775808", false, 0},
        {"", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"+5", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
    };
    for (const Case& c : cases)
    {
        // 77 is no expected value, so it shows that a refused text leaves the output untouched.
        int64_t value = 77;
        EXPECT_EQ(ParseWholeNumber(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.read ? c.value : 77) << c.text;
    }
}

TEST(RecordFileText, RealsReadBackBitForBit)
{
    const double values[] = {0.0,
                             -0.0,
                             100.0,
                             1e-320,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             0.1};
    for (const double original : values)
    {
        const std::string text = FormatExactReal(original);
        double read = 0.5;
        ASSERT_TRUE(ParseReal(text, read)) << text;
        EXPECT_EQ(read, original) << text;
        // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(read), std::signbit(original)) << text;
    }
    // NaN is unequal even to itself, so it cannot go through the table above.
    double nan = 0.0;
    ASSERT_TRUE(ParseReal(FormatExactReal(std::nan("")), nan));
    EXPECT_TRUE(std::isnan(nan));
    // 1e-400 is too small and 1e400 too large for a double; both are refused, not turned into zero
    // or infinity.
    for (const char* refused : {"", "1e-400", "1e400", " 1", "1 ", "1,5", "0x1p3", "abc"})
    {
        double value = 0.5;
        EXPECT_FALSE(ParseReal(refused, value)) << refused;
        EXPECT_EQ(value, 0.5) << refused;
    }
}

TEST(RecordFileText, EscapesRoundTripAndBadOnesAreRefused)
{
    // The zero byte is added as a character, because a literal converted to std::string would end
    // there.
    const std::string odd = std::string("a\\b\tc\nd\re") + '\0' + "f";
    std::string escaped;
    AppendEscapedField(escaped, odd);
    // The length 4 makes the zero byte part of the searched set.
    EXPECT_EQ(escaped.find_first_of(std::string("\t\n\r\0", 4)), std::string::npos);
    std::string back;
    ASSERT_TRUE(UnescapeField(escaped, back));
    EXPECT_EQ(back, odd);
    // An unknown escape letter and a backslash with nothing after it are both errors.
    EXPECT_FALSE(UnescapeField("a\\q", back));
    EXPECT_FALSE(UnescapeField("a\\", back));
}
