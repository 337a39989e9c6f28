// The assigner on plain records: values by path, untouched fields, growing arrays, references, and
// the errors of values that do not fit their field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Tools/DataBuild/TextFieldAssigner.h"

namespace
{
// The defaults are not zero, so a test can tell a kept or default value from a cleared one. Used
// both alone and as an array element, it makes paths such as origin.y and points[2].x reach one
// member inside a nested value.
struct Point
{
    float x = 1.5f;
    int16_t y = -2;
    static const char* GetTypeString() { return "Point"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        // The writer in Baseline and the assigner both run this function, so the padding after the
        // two-byte y is written and skipped at the same place.
        transfer.Align();
    }
};

// Scalars, texts, a nested struct, arrays and a reference in one type, with known starting values.
// Paths are built from the strings given to Transfer, not from the member names: numbers is
// reached as "number list".
struct Record
{
    bool flag = true;
    int32_t count = 7;
    uint8_t small = 200;
    double wide = 0.25;
    uint64_t big = 5;
    core::string title = "old";
    SharedString label;
    Point origin;
    dynamic_array<Point> points{kMemDynamicArray};
    dynamic_array<int32_t> numbers{kMemDynamicArray};
    dynamic_array<core::string> names{kMemDynamicArray};
    PPtr<Object> target;
    // Rebuilt while reading, as the tag manager does: it must see the old values too.
    int32_t sumOfNumbers = 0;

    // numbers starts with two elements, points with one and names with none, so the tests see
    // growth from filled arrays and from an empty one.
    Record()
    {
        numbers.push_back(10);
        numbers.push_back(20);
        points.push_back(Point());
    }

    static const char* GetTypeString() { return "Record"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(flag, "flag");
        transfer.Align();
        transfer.Transfer(count, "count");
        transfer.Transfer(small, "small");
        transfer.Align();
        transfer.Transfer(wide, "wide");
        transfer.Transfer(big, "big");
        transfer.Transfer(title, "title");
        transfer.Transfer(label, "label");
        transfer.Transfer(origin, "origin");
        transfer.Transfer(points, "points");
        transfer.Transfer(numbers, "number list");
        transfer.Transfer(names, "names");
        transfer.Transfer(target, "target");
        // Only a reading transfer recomputes the sum, so writing the baseline leaves it at 0. With
        // no number assigned, the assigner must bring it to 10 + 20 = 30, which works only if the
        // old elements are already in place at this step.
        if constexpr (TransferFunction::IsReading())
        {
            sumOfNumbers = 0;
            for (int32_t n : numbers)
                sumOfNumbers += n;
        }
    }
};

class FixedResolver : public TextReferenceResolver
{
public:
    // Only the text &3 resolves, to instance 42, whatever class is asked for. The error text set
    // here ends up in the assigner's message after the path, as in "field 'target': no such
    // object".
    bool Resolve(const std::string& value, int32_t, int32_t& outInstanceID, std::string& error) override
    {
        if (value == "&3")
        {
            outInstanceID = 42;
            return true;
        }
        error = "no such object";
        return false;
    }
};

// Writes the record's current values through its own Transfer, giving the bytes the assigner reads
// as the old state. The cursor gets its cache before TransferRoot, and CompleteWriting comes
// before the bytes are returned.
dynamic_array<uint8_t> Baseline(Record& record)
{
    dynamic_array<uint8_t> bytes(kMemSerialization);
    MemoryCacheWriter cache(bytes);
    SequentialBinaryWriter writer(0);
    writer.GetCursor().InitWrite(cache);
    writer.TransferRoot(record, "Record");
    writer.CompleteWriting();
    return bytes;
}

// Assigns the fields to a fresh record; returns the errors.
DescriptionErrors Assign(Record& record, const std::vector<FieldAssignment>& fields)
{
    const dynamic_array<uint8_t> baseline = Baseline(record);
    FixedResolver resolver;
    DescriptionErrors errors;
    // The assigner works through the resolver pointer, so the resolver is declared first and
    // outlives it. Finish comes after TransferRoot, because an assignment counts as unknown until
    // its field has been reached.
    TextFieldAssigner assigner(baseline, fields, &resolver, kMemBaseObject);
    assigner.TransferRoot(record, "Record");
    assigner.Finish("test.txt", "Record", errors);
    return errors;
}
} // namespace

// The values go straight to the assigner, without the description parser, so they stand as the
// parser would leave them: trimmed, with quotes and escapes still in the text. 0xff and
// 18446744073709551615 are the largest values their fields can hold.
TEST(TextFieldAssigner, AssignsNamedFieldsAndKeepsTheOthers)
{
    Record record;
    const DescriptionErrors errors = Assign(record, {{"count", "-12", 1},
                                                     {"small", "0xff", 2},
                                                     {"wide", "1e-3", 3},
                                                     {"big", "18446744073709551615", 4},
                                                     {"title", "\"a \\\"b\\\" #c\"", 5},
                                                     {"label", "\"shared\"", 6},
                                                     {"origin.y", "300", 7},
                                                     {"flag", "false", 8},
                                                     {"target", "&3", 9}});
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_FALSE(record.flag);
    EXPECT_EQ(record.count, -12);
    EXPECT_EQ(record.small, 255);
    EXPECT_DOUBLE_EQ(record.wide, 0.001);
    EXPECT_EQ(record.big, UINT64_MAX);
    EXPECT_EQ(std::string(record.title.c_str()), "a \"b\" #c");
    EXPECT_STREQ(record.label.c_str(), "shared");
    EXPECT_EQ(record.origin.y, 300);
    EXPECT_EQ(record.target.GetInstanceID(), 42);
    // Untouched.
    EXPECT_FLOAT_EQ(record.origin.x, 1.5f);
    ASSERT_EQ(record.numbers.size(), 2u);
    EXPECT_EQ(record.numbers[1], 20);
    EXPECT_EQ(record.sumOfNumbers, 30);
}

// numbers starts as 10, 20. Index 4 makes it five long and index 0 replaces the 10, giving 1, 20,
// 0, 0, 5, although the larger index is listed first. points grows from one element to three, and
// names from none to two.
TEST(TextFieldAssigner, ArraysGrowToTheLargestIndex)
{
    Record record;
    const DescriptionErrors errors = Assign(record, {{"number list[4]", "5", 1},
                                                     {"number list[0]", "1", 2},
                                                     {"points[2].x", "9", 3},
                                                     {"names[1]", "\"b\"", 4}});
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(record.numbers.size(), 5u);
    EXPECT_EQ(record.numbers[0], 1);
    EXPECT_EQ(record.numbers[1], 20);
    EXPECT_EQ(record.numbers[2], 0);
    EXPECT_EQ(record.numbers[3], 0);
    EXPECT_EQ(record.numbers[4], 5);
    // 1 + 20 + 0 + 0 + 5: the sum is taken after the array has grown and received its values.
    EXPECT_EQ(record.sumOfNumbers, 26);
    ASSERT_EQ(record.points.size(), 3u);
    // The old element keeps its values, a new one starts from the defaults.
    EXPECT_FLOAT_EQ(record.points[0].x, 1.5f);
    EXPECT_EQ(record.points[1].y, -2);
    EXPECT_FLOAT_EQ(record.points[2].x, 9.0f);
    ASSERT_EQ(record.names.size(), 2u);
    EXPECT_TRUE(record.names[0].empty());
    EXPECT_EQ(std::string(record.names[1].c_str()), "b");
}

TEST(TextFieldAssigner, BadValuesAreErrorsWithTheirLine)
{
    struct Case
    {
        const char* path;
        const char* value;
        const char* message;
    };
    // Several numbers lie one step past a limit: 2147483648 for int32_t, 256 for uint8_t and 65536
    // for an array index. The twenty nines do not even fit an int64_t, and must still be reported
    // as too large and not as an unknown field.
    const Case cases[] = {
        {"count", "12x", "'12x' is not a value of type int for field 'count'"},
        {"count", "2147483648", "is not a value of type int"},
        {"small", "256", "is not a value of type UInt8"},
        {"small", "-1", "is not a value of type UInt8"},
        {"origin.y", "40000", "is not a value of type SInt16"},
        {"flag", "yes", "is not a value of type bool"},
        {"wide", "1e999", "is not a value of type double"},
        {"origin.x", "nan", "is not a value of type float"},
        {"title", "plain", "is not a quoted text for field 'title'"},
        {"title", "\"open", "is not a quoted text"},
        {"title", "\"a\" b", "is not a quoted text"},
        {"origin", "1", "field 'origin' holds several values"},
        {"number list", "1", "field 'number list' holds several values"},
        {"missing", "1", "unknown field 'missing' of Record"},
        {"origin.z", "1", "unknown field 'origin.z' of Record"},
        {"number list[x]", "1", "unknown field 'number list[x]'"},
        {"number list[-1]", "1", "unknown field 'number list[-1]'"},
        {"number list[65536]", "1", "array index in 'number list[65536]' is above 65535"},
        {"number list[99999999999999999999]", "1", "is above 65535"},
        {"target", "&4", "field 'target': no such object"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " = " + c.value);
        Record record;
        const DescriptionErrors errors = Assign(record, {{c.path, c.value, 17}});
        // Exactly one error: a refused value must not be reported again as an unknown field. A
        // failed ASSERT leaves the whole test, so the cases after it do not run.
        ASSERT_EQ(errors.size(), 1u);
        // With start position 0, rfind can match only at the beginning, so this checks that the
        // message opens with the file and line.
        EXPECT_EQ(errors[0].rfind("test.txt:17: ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
        // A refused index allocates nothing.
        EXPECT_LE(record.numbers.size(), 2u);
    }
}
