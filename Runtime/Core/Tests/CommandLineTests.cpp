/*
 * Checks how switches and their values are found in the program's arguments, and which settings
 * parsing changes at once. Parsing stores its result process-wide and borrows the argument texts,
 * so the fixture owns both the strings and the pointer array. Each test parses a list and then
 * asks the query functions. A new parse replaces everything the previous one recorded, and the
 * fixture relies on this to clear up after each test.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/CommandLine.h"

namespace
{
// Owns the argument texts for as long as the command line borrows them.
class CommandLineTest : public testing::Test
{
protected:
    // The parsed arguments point into this fixture's strings, so they are dropped before the
    // fixture is destroyed. The stack trace type is process-wide as well, and some tests change
    // it.
    void TearDown() override
    {
        ParseCommandLine(0, nullptr);
        SetStackTraceLogType(kStackTraceLogScriptOnly);
    }

    // Pointers are taken only once m_Texts is complete, because a growing vector can move its
    // strings and leave earlier c_str() results dangling. Between the assignment and the parse the
    // command line still refers to the previous texts, so nothing may query it there.
    void Parse(std::initializer_list<const char*> arguments)
    {
        m_Texts.assign(arguments.begin(), arguments.end());
        m_Pointers.clear();
        for (const std::string& text : m_Texts)
            m_Pointers.push_back(text.c_str());
        ParseCommandLine((int)m_Pointers.size(), m_Pointers.data());
    }

    static std::vector<std::string> Values(const char* name)
    {
        std::vector<std::string> values;
        for (const core::string& value : GetCommandLineValues(name))
            values.emplace_back(value.c_str());
        return values;
    }

    std::vector<std::string> m_Texts;
    std::vector<const char*> m_Pointers;
};

TEST_F(CommandLineTest, SwitchNamesMatchWithoutLetterCaseButNeedOneDash)
{
    struct Case
    {
        const char* argument;
        bool batchMode;
    };
    // Exactly one dash is stripped and the rest must match the whole name: "--batchmode" leaves
    // "-batchmode", and "-batch" is only a prefix.
    const Case cases[] = {
        {"-batchmode", true}, {"-BATCHMODE", true},   {"-BatchMode", true}, {"--batchmode", false},
        {"batchmode", false}, {"-batchmodes", false}, {"-batch", false},    {"-", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.argument);
        Parse({"/app/player", c.argument});
        EXPECT_EQ(HasCommandLineArgument("batchmode"), c.batchMode);
        EXPECT_EQ(IsInteractiveSession(), !c.batchMode);
    }
}

TEST_F(CommandLineTest, CoreSwitchesAreRecorded)
{
    Parse({"/app/player", "-automated", "-RunUnitTests"});
    EXPECT_FALSE(IsInteractiveSession());
    EXPECT_TRUE(HasRunUnitTestsSwitch());

    // Parsing again without the switches must clear both flags, not only leave them as they were.
    Parse({"/app/player"});
    EXPECT_TRUE(IsInteractiveSession());
    EXPECT_FALSE(HasRunUnitTestsSwitch());
    EXPECT_FALSE(HasCommandLineArgument("batchmode"));
    EXPECT_FALSE(HasCommandLineArgument("stackTraceLogType"));
    // "player" is part of the program path and has no dash of its own, so it does not count as a
    // switch.
    EXPECT_TRUE(GetCommandLineValues("player").empty());
}

TEST_F(CommandLineTest, StackTraceLogTypeValueIsCaseSensitive)
{
    struct Case
    {
        std::vector<const char*> arguments;
        int32_t before;
        int32_t after;
    };
    // 0, 1 and 2 stand for None, ScriptOnly and Full. A missing or unknown value, or one that
    // starts with a dash, leaves the setting alone. In the cases where a value is accepted,
    // "before" differs from "after", so the change is visible.
    const Case cases[] = {
        {{"-stackTraceLogType", "Full"}, 1, 2},
        {{"-stackTraceLogType", "full"}, 1, 1},
        {{"-stackTraceLogType", "None"}, 1, 0},
        {{"-stackTraceLogType", "ScriptOnly"}, 0, 1},
        {{"-STACKTRACELOGTYPE", "Full"}, 1, 2},
        {{"-stackTraceLogType", "Bogus"}, 0, 0},
        {{"-stackTraceLogType"}, 2, 2},
        {{"-stackTraceLogType", "-batchmode", "Full"}, 1, 1},
        {{"-other", "Full"}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.arguments.size() << " arguments, last " << c.arguments.back());
        // Must come before the parse, which applies the switch immediately.
        SetStackTraceLogType(c.before);
        // Parse takes an initializer list, which cannot be made from a vector at run time, so its
        // steps are repeated here in the same order.
        m_Texts.assign({"/app/player"});
        m_Texts.insert(m_Texts.end(), c.arguments.begin(), c.arguments.end());
        m_Pointers.clear();
        for (const std::string& text : m_Texts)
            m_Pointers.push_back(text.c_str());
        ParseCommandLine((int)m_Pointers.size(), m_Pointers.data());
        EXPECT_EQ(GetStackTraceLogType(), c.after);
    }
}

TEST_F(CommandLineTest, ValuesRunUpToTheNextDashArgument)
{
    Parse({"/app/player", "-x", "a", "b", "-y", "c"});
    EXPECT_EQ(Values("x"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Values("y"), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(Values("z").empty());
    EXPECT_EQ(GetFirstCommandLineValue("x"), "a");
    EXPECT_EQ(GetFirstCommandLineValue("z"), "");

    // A switch given last has no values; only the first occurrence is read.
    Parse({"/app/player", "-x", "a", "-y", "-x", "b", "-last"});
    EXPECT_EQ(Values("x"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(Values("y").empty());
    EXPECT_TRUE(Values("last").empty());
    EXPECT_EQ(GetFirstCommandLineValue("last"), "");

    // Anything starting with "-" ends the values, a negative number too.
    Parse({"/app/player", "-level", "-5", "7"});
    EXPECT_TRUE(Values("level").empty());
}

TEST_F(CommandLineTest, ProgramPathTakesPartInTheSearch)
{
    // The search starts at element 0, where the program path normally stands, so a switch given
    // there is found with its value.
    Parse({"-odd", "value"});
    EXPECT_TRUE(HasCommandLineArgument("odd"));
    EXPECT_EQ(GetFirstCommandLineValue("odd"), "value");
}

TEST_F(CommandLineTest, MissingArgumentsMeanNoSwitches)
{
    ParseCommandLine(0, nullptr);
    EXPECT_FALSE(HasCommandLineArgument("batchmode"));
    EXPECT_TRUE(IsInteractiveSession());
    EXPECT_FALSE(HasCommandLineArgument(nullptr));

    // A null entry is passed over and does not end the list: the switch behind it still counts.
    const char* withHole[] = {"/app/player", nullptr, "-batchmode"};
    ParseCommandLine(3, withHole);
    EXPECT_FALSE(IsInteractiveSession());
    // A negative count means no arguments, even though the array holds "-batchmode".
    ParseCommandLine(-1, withHole);
    EXPECT_TRUE(IsInteractiveSession());
}
} // namespace
