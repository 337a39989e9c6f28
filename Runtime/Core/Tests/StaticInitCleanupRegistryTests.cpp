/*
 * Checks the table of start-up and shut-down entries, and the static objects that register in such
 * a table to be created and destroyed. An init pass runs the entries not yet done in ascending
 * order, and a clean-up pass walks them in reverse. The callbacks report through a global trace
 * and global counters, so a test resets the ones it reads before running a pass. Tests build local
 * tables, except for the one that looks into the process-wide table filled by static initialisers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Runtime/Core/Logging/LogOnce.h"
#include "Runtime/Core/Misc/RuntimeStatic.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"

namespace
{
// Callbacks append their name here, so one string comparison checks both which entries ran and in
// what order.
std::string gTrace;

void InitMinus(void*)
{
    gTrace += "init-1;";
}
void InitZero(void*)
{
    gTrace += "init0;";
}
void InitOne(void*)
{
    gTrace += "init1;";
}
void CleanupMinus(void*)
{
    gTrace += "cleanup-1;";
}
void CleanupZero(void*)
{
    gTrace += "cleanup0;";
}
void CleanupOne(void*)
{
    gTrace += "cleanup1;";
}
void CleanupOnly(void*)
{
    gTrace += "cleanupOnly;";
}

TEST(StaticInitCleanupRegistry, InitRunsInAscendingOrderAndCleanupInReverse)
{
    StaticInitCleanupTable table;
    table.Register(&InitOne, &CleanupOne, 1, nullptr);
    table.Register(&InitMinus, &CleanupMinus, -1, nullptr);
    // An entry may lack an init: the first pass skips it, yet its clean-up still runs. It shares
    // order 0 with the entry registered after it, which tests how ties are settled.
    table.Register(nullptr, &CleanupOnly, 0, nullptr);
    table.Register(&InitZero, &CleanupZero, 0, nullptr);

    gTrace.clear();
    table.RunInitialize();
    EXPECT_EQ(gTrace, "init-1;init0;init1;");

    gTrace.clear();
    table.RunCleanup();
    // Clean-up reverses ties as well: InitZero's entry was registered after the clean-up-only one,
    // so cleanup0 comes first.
    EXPECT_EQ(gTrace, "cleanup1;cleanup0;cleanupOnly;cleanup-1;");
    // The table keeps its entries: another clean-up pass runs them again.
    EXPECT_EQ(table.GetCount(), 4);
}

// CountObject adds the value behind its object pointer, so the total tells which objects were
// visited. The variable's address also serves as the object of the process-wide entry registered
// further down.
int gObjectCalls = 0;
void CountObject(void* object)
{
    gObjectCalls += *static_cast<int*>(object);
}

TEST(StaticInitCleanupRegistry, InitializeTwiceRunsEachInitOnce)
{
    StaticInitCleanupTable table;
    int weight = 3;
    table.Register(&CountObject, nullptr, 0, &weight);
    gObjectCalls = 0;
    table.RunInitialize();
    table.RunInitialize();
    // A second run of the entry would give 6.
    EXPECT_EQ(gObjectCalls, 3);
    EXPECT_TRUE(table.GetEntry(0).done);

    // A later registration runs in the next pass, the earlier one does not run again.
    int other = 10;
    table.Register(&CountObject, nullptr, -1, &other);
    table.RunInitialize();
    // 3 from the first pass plus 10 from the new entry. Its order of -1 sorts it before the
    // finished entry without making that one run again.
    EXPECT_EQ(gObjectCalls, 13);
}

void AppendedInit(void*)
{
    gTrace += "appended;";
}
// The object passed in is the table being walked, so this registration changes the table in the
// middle of a pass.
void RegisteringInit(void* object)
{
    gTrace += "registering;";
    // Even an entry with a lower order runs later in this same walk.
    static_cast<StaticInitCleanupTable*>(object)->Register(&AppendedInit, nullptr, -5, nullptr);
}

TEST(StaticInitCleanupRegistry, EntriesAddedByAnInitRunInTheSamePass)
{
    StaticInitCleanupTable table;
    table.Register(&RegisteringInit, nullptr, 0, &table);
    table.Register(&InitOne, nullptr, 1, nullptr);
    gTrace.clear();
    table.RunInitialize();
    // The appended entry has order -5 but comes last: the walk finishes the entries it already had
    // before it takes up new ones.
    EXPECT_EQ(gTrace, "registering;init1;appended;");
    gTrace.clear();
    table.RunInitialize();
    EXPECT_EQ(gTrace, "");
}

// Gives the callback access to the test's local table. It must be set before the pass and is reset
// afterwards, because the table dies with the test.
StaticInitCleanupTable* gNestedTable = nullptr;
int gNestedRuns = 0;
void NestedInit(void*)
{
    ++gNestedRuns;
    // Starts a new pass while this entry's init is still running. The entry has to count as done
    // before its init is called, otherwise the recursion would never end.
    gNestedTable->RunInitialize();
}

TEST(StaticInitCleanupRegistry, PassStartedFromAnInitDoesNotRerunIt)
{
    StaticInitCleanupTable table;
    gNestedTable = &table;
    gNestedRuns = 0;
    table.Register(&NestedInit, nullptr, 0, nullptr);
    table.RunInitialize();
    EXPECT_EQ(gNestedRuns, 1);
    gNestedTable = nullptr;
}

void Nothing(void*) {}

TEST(StaticInitCleanupRegistryDeathTest, TheEntryBeyondTheLimitStopsTheProcess)
{
    // In this style the child process starts the test binary afresh and runs this test again up to
    // the death statement, filling a table of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StaticInitCleanupTable table;
    for (int32_t i = 0; i < kMaxStaticInitCleanupEntries; ++i)
        table.Register(&Nothing, nullptr, 0, nullptr);
    EXPECT_EQ(table.GetCount(), kMaxStaticInitCleanupEntries);
    // Exactly the limit fits, as the count above shows; one more entry must end the process rather
    // than be dropped silently.
    EXPECT_DEATH(table.Register(&Nothing, nullptr, 0, nullptr),
                 "more than 350 start-up and shut-down entries");
}

// Registered the way engine units do it, from a static initialiser into the process-wide table.
void* gStaticRegistration =
    RegisterStaticInitCleanupFromInitializer(&gStaticRegistration, &Nothing, &Nothing, 0, &gObjectCalls);

// Returns the index of the first entry with this object, or -1 if there is none. Raw addresses are
// compared, so a caller must pass the same base-class pointer that was registered.
int32_t FindProcessWideEntry(const void* object)
{
    const StaticInitCleanupTable& table = StaticInitCleanupRegistry::Get();
    for (int32_t i = 0; i < table.GetCount(); ++i)
    {
        if (table.GetEntry(i).object == object)
            return i;
    }
    return -1;
}

TEST(StaticInitCleanupRegistry, StaticInitialisersRegisterIntoTheProcessWideTable)
{
    // The registration call returns its first argument, which gives the static initialiser a value
    // to store; here that is the variable's own address.
    EXPECT_EQ(gStaticRegistration, &gStaticRegistration);
    const int32_t index = FindProcessWideEntry(&gObjectCalls);
    ASSERT_GE(index, 0);
    EXPECT_EQ(StaticInitCleanupRegistry::Get().GetEntry(index).init, &Nothing);

    // The log-once set: lazy creator and destroyer, order 0.
    const int32_t logOnce = FindProcessWideEntry(static_cast<RuntimeStaticBase*>(&GetLogMessagesStatic()));
    ASSERT_GE(logOnce, 0);
    const StaticInitCleanupEntry& entry = StaticInitCleanupRegistry::Get().GetEntry(logOnce);
    EXPECT_NE(entry.init, nullptr);
    EXPECT_NE(entry.cleanup, nullptr);
    EXPECT_EQ(entry.order, 0);
    EXPECT_STREQ(GetLogMessagesStatic().GetAreaName(), "LogMessages");
    EXPECT_EQ(GetLogMessagesStatic().GetLabel(), kMemUtility);
}

// Counts its live instances, so a leaked or doubly destroyed object shows as a non-zero s_Alive.
// The count is shared between tests, and each must bring it back to 0.
struct Tracked
{
    static inline int s_Alive = 0;
    Tracked() { ++s_Alive; }
    ~Tracked() { --s_Alive; }
    int m_Value = 5;
};

TEST(RuntimeStatic, ModesCreateAtTheirTimeAndCleanupDestroys)
{
    struct Case
    {
        RuntimeStaticMode mode;
        bool afterInitialize;
        bool afterStartupPass;
    };
    const Case cases[] = {
        {kRuntimeStaticCreateNow, true, true},
        {kRuntimeStaticCreateInStartupPass, false, true},
        {kRuntimeStaticCreateOnFirstUse, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        StaticInitCleanupTable table;
        RuntimeStatic<Tracked> record(kMemManager);
        record.Initialize("Area", "Object", c.mode, 0, table);
        // Every mode registers one entry, even when the object is created at once, because the
        // clean-up pass has to destroy it.
        EXPECT_EQ(table.GetCount(), 1);
        EXPECT_EQ(record.IsCreated(), c.afterInitialize);
        table.RunInitialize();
        EXPECT_EQ(record.IsCreated(), c.afterStartupPass);

        // With creation on first use the object is made here; in the other two modes the existing
        // one is returned.
        Tracked* object = record.GetOrCreate();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->m_Value, 5);
        EXPECT_EQ(record.GetOrCreate(), object);
        EXPECT_EQ(Tracked::s_Alive, 1);

        table.RunCleanup();
        EXPECT_FALSE(record.IsCreated());
        EXPECT_EQ(Tracked::s_Alive, 0);
        // A second clean-up finds nothing to destroy.
        table.RunCleanup();
        EXPECT_EQ(Tracked::s_Alive, 0);
    }
}

TEST(RuntimeStatic, CopiesNamesCutToThirtyOneCharacters)
{
    StaticInitCleanupTable table;
    RuntimeStatic<Tracked> record(kMemManager);
    record.Initialize("AnAreaNameThatIsLongerThan31Characters", nullptr, kRuntimeStaticCreateOnFirstUse, 0,
                      table);
    // The 38-character name keeps its first 31 characters.
    EXPECT_STREQ(record.GetAreaName(), "AnAreaNameThatIsLongerThan31Cha");
    EXPECT_EQ(std::string(record.GetAreaName()).size(), 31u);
    // A null name is stored as an empty string.
    EXPECT_STREQ(record.GetObjectName(), "");
}

struct alignas(64) Wide
{
    char m_Bytes[64];
};

TEST(RuntimeStatic, ObjectHasTheRecordsAlignment)
{
    StaticInitCleanupTable table;
    // Tracked needs only the alignment of an int, so the 128 checked below can come only from the
    // record's request.
    RuntimeStatic<Tracked> aligned(kMemManager, 128);
    aligned.Initialize("", "", kRuntimeStaticCreateNow, 0, table);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned.Get()) % 128, 0u);

    // A type that needs more than the record asks for still gets its own alignment.
    RuntimeStatic<Wide> wide(kMemManager, 16);
    wide.Initialize("", "", kRuntimeStaticCreateNow, 0, table);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.Get()) % 64, 0u);
    // One clean-up pass destroys the objects of both records.
    table.RunCleanup();
    EXPECT_EQ(Tracked::s_Alive, 0);
}
} // namespace
