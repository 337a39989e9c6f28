/*
 * Checks the text form of GUID, its random generation, and how DateTime splits a number of seconds
 * into its fields. Conversion is tested against fixed texts, by round trips of generated values,
 * and with malformed input that must leave the target as it was.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Core/Utilities/DateTime.h"
#include "Runtime/Core/Utilities/GUID.h"

TEST(GUID, NewValueIsZero)
{
    GUID guid;
    EXPECT_EQ(GUIDToString(guid), "00000000000000000000000000000000");
}

TEST(GUID, DigitsRunFromLowestNibbleOfEachWord)
{
    struct Case
    {
        GUID guid;
        const char* text;
    };
    // Each 32-bit word becomes eight digits, lowest nibble first, so 0x12345678 reads 87654321 and
    // the top nibble of the last word is the very last digit.
    const Case cases[] = {
        {GUID(0x00000001, 0, 0, 0), "10000000000000000000000000000000"},
        {GUID(0x12345678, 0, 0, 0), "87654321000000000000000000000000"},
        {GUID(0, 0, 0, 0xf0000000), "0000000000000000000000000000000f"},
        {GUID(0xdeadbeef, 0x01234567, 0x89abcdef, 0xffffffff), "feebdaed76543210fedcba98ffffffff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GUIDToString(c.guid), c.text);
}

TEST(GUID, TextRoundTrips)
{
    for (int i = 0; i < 64; ++i)
    {
        const GUID guid = GUID::Generate();
        const core::string text = GUIDToString(guid);
        GUID back;
        ASSERT_TRUE(StringToGUID(text.c_str(), back)) << text;
        EXPECT_EQ(back, guid) << text;
    }
    GUID upper;
    // The last text of the table above in capitals: parsing accepts both cases, although output is
    // lower case.
    ASSERT_TRUE(StringToGUID("FEEBDAED76543210FEDCBA98FFFFFFFF", upper));
    EXPECT_EQ(upper, GUID(0xdeadbeef, 0x01234567, 0x89abcdef, 0xffffffff));
}

TEST(GUID, MalformedTextIsRefusedAndLeavesTheValue)
{
    const char* bad[] = {
        nullptr,
        "",
        "1000000000000000000000000000000",   // 31 digits
        "100000000000000000000000000000000", // 33 digits
        "1000000000000000000000000000000g",
        "10000000-0000-0000-0000-0000000000",
        " 0000000000000000000000000000000",
    };
    for (const char* text : bad)
    {
        // Starts from non-zero words, so a parser that wrote some digits before finding the error
        // would be noticed.
        GUID guid(1, 2, 3, 4);
        EXPECT_FALSE(StringToGUID(text, guid)) << (text ? text : "(null)");
        EXPECT_EQ(guid, GUID(1, 2, 3, 4));
    }
}

TEST(GUID, GenerateGivesVersion4RandomUUIDs)
{
    const GUID a = GUID::Generate();
    const GUID b = GUID::Generate();
    EXPECT_NE(a, b);
    for (const GUID& guid : {a, b})
    {
        uint8_t bytes[16];
        memcpy(bytes, guid.m_Data, sizeof(bytes));
        // In a version 4 UUID the high nibble of byte 6 is 4 and the top two bits of byte 8 are
        // binary 10. The bytes are taken in memory order.
        EXPECT_EQ(bytes[6] & 0xF0, 0x40);
        EXPECT_EQ(bytes[8] & 0xC0, 0x80);
    }
}

TEST(DateTime, FromSecondsKeepsBits0To47)
{
    const DateTime zero;
    EXPECT_EQ(zero.m_HighSeconds, 0);
    EXPECT_EQ(zero.m_Fraction, 0);
    EXPECT_EQ(zero.m_LowSeconds, 0u);

    const DateTime t(0xABCD123456789ull);
    // Bits 0 to 31 are 0x23456789 and bits 32 to 47 are 0xBCD1. The leading A lies above bit 47
    // and is dropped, so the value without it compares equal.
    EXPECT_EQ(t.m_HighSeconds, 0xBCD1);
    EXPECT_EQ(t.m_Fraction, 0);
    EXPECT_EQ(t.m_LowSeconds, 0x23456789u);
    EXPECT_EQ(DateTime(0x0000BCD123456789ull), t);
}
