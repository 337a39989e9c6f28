#pragma once
// Start-up and shut-down functions declared by static initialisers; run once at runtime start-up in
// ascending order and at shutdown in reverse.
#include <cstdint>

typedef void (*StaticInitCleanupFunction)(void* object);

// Fixed at build time by the number of registering units; running out is a program defect.
constexpr int32_t kMaxStaticInitCleanupEntries = 350;

struct StaticInitCleanupEntry
{
    int32_t order;
    void* object;
    StaticInitCleanupFunction init;
    StaticInitCleanupFunction cleanup;
    bool done;
};

// The table behind the registry. The process-wide instance is constant-initialised, so static
// initialisers of any unit can register into it whatever order the units are initialised in.
class StaticInitCleanupTable
{
public:
    constexpr StaticInitCleanupTable() : m_Count(0), m_Entries{} {}

    // A full table stops the process.
    void Register(StaticInitCleanupFunction init, StaticInitCleanupFunction cleanup, int32_t order,
                  void* object);
    // Sorts by ascending order, then runs every init function not yet run; entries appended by an
    // init function run later in the same walk.
    void RunInitialize();
    // Every cleanup function present, from the last entry to the first.
    void RunCleanup();

    int32_t GetCount() const { return m_Count; }
    const StaticInitCleanupEntry& GetEntry(int32_t index) const { return m_Entries[index]; }

private:
    void SortByOrder();

    int32_t m_Count;
    StaticInitCleanupEntry m_Entries[kMaxStaticInitCleanupEntries];
};

void RegisterStaticInitCleanup(StaticInitCleanupFunction init, StaticInitCleanupFunction cleanup,
                               int32_t order, void* object);
// The same, returning registrationObject so that a static's initialiser registers in one expression:
//   static void* s_Registered = RegisterStaticInitCleanupFromInitializer(&s_Registered, Init, Cleanup, 0,
//   nullptr);
void* RegisterStaticInitCleanupFromInitializer(void* registrationObject, StaticInitCleanupFunction init,
                                               StaticInitCleanupFunction cleanup, int32_t order,
                                               void* object);

struct StaticInitCleanupRegistry
{
    static void RunInitialize();
    static void RunCleanup();
    // The process-wide table.
    static StaticInitCleanupTable& Get();
};

bool ShouldContinueAfterFatalError();
