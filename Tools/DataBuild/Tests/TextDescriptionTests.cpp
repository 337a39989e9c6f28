// The description parser on a well-formed text: statements, comments, quoted texts and field names
// with spaces; its error cases run end to end in DataBuildTests.
#include <gtest/gtest.h>

#include "Tools/DataBuild/TextDescription.h"

// Parses one description that mixes line ends, comments, spacing and field names, then checks the
// resulting objects, their fields and line numbers. Field values come out raw, and a separate call
// turns a quoted value into plain text. The second test covers local IDs that must be refused.
TEST(TextDescription, ParsesFileObjectsAndFields)
{
    const std::string text = "# leading comment\r\n"
                             "file  sharedassets0.assets   # trailing comment\n"
                             "\n"
                             "object PlayerSettings 7\n"
                             "  productName = \"a # not a comment \\\" still text\"  # comment\n"
                             "Fixed Timestep=0.02\n"
                             "m_Axes[3].gravity = 2\n"
                             "object TimeManager 9223372036854775807\n";
    DataFileDescription description;
    DescriptionErrors errors;
    ASSERT_TRUE(ParseDataFileDescription("d.txt", text, description, errors)) << errors.front();
    EXPECT_EQ(description.sourcePath, "d.txt");
    EXPECT_EQ(description.outputName, "sharedassets0.assets");
    ASSERT_EQ(description.objects.size(), 2u);

    const ObjectDescription& player = description.objects[0];
    EXPECT_EQ(player.className, "PlayerSettings");
    EXPECT_EQ(player.localID, 7);
    // Comment and blank lines count too, so errors can point at the real line.
    EXPECT_EQ(player.line, 4);
    ASSERT_EQ(player.fields.size(), 3u);
    EXPECT_EQ(player.fields[0].path, "productName");
    // Quotes and escapes are still in place at this stage, and the # inside the quotes did not
    // start a comment.
    EXPECT_EQ(player.fields[0].value, "\"a # not a comment \\\" still text\"");
    EXPECT_EQ(player.fields[0].line, 5);
    EXPECT_EQ(player.fields[1].path, "Fixed Timestep");
    EXPECT_EQ(player.fields[1].value, "0.02");
    EXPECT_EQ(player.fields[2].path, "m_Axes[3].gravity");

    EXPECT_EQ(description.objects[1].localID, INT64_MAX);
    EXPECT_TRUE(description.objects[1].fields.empty());

    std::string unquoted;
    ASSERT_TRUE(ParseQuotedText(player.fields[0].value, unquoted));
    EXPECT_EQ(unquoted, "a # not a comment \" still text");
    // In turn: a lone quote, text before the opening quote, an unknown escape, a closing quote
    // that is escaped, and a bare quote inside.
    for (const char* bad : {"\"", "x\"\"", "\"a\\q\"", "\"a\\\"", "\"a\"\""})
        EXPECT_FALSE(ParseQuotedText(bad, unquoted)) << bad;
}

TEST(TextDescription, LocalIDsMustBePositiveAndFit)
{
    // The long number is one more than the largest signed 64-bit value, which the test above
    // accepts.
    for (const char* id : {"0", "-1", "x", "9223372036854775808", "1.5"})
    {
        DataFileDescription description;
        DescriptionErrors errors;
        EXPECT_FALSE(ParseDataFileDescription("d.txt", std::string("file a\nobject TimeManager ") + id + "\n",
                                              description, errors))
            << id;
        ASSERT_EQ(errors.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix.
        EXPECT_EQ(errors[0].rfind("d.txt:2: ", 0), 0u) << errors[0];
    }
}
