/*
 * Keeps the hook tables of the process in one linked list and logs those that were never
 * installed. A table links itself in when constructed and unlinks itself when destroyed, both
 * under one mutex, while its installed and reported flags are atomics used without that lock. The
 * first uninstalled read and the start-up sweep both end in Report, so they share one flag and a
 * table logs once between resets.
 */
#include "Runtime/Core/Misc/HookTables.h"

#include <cstring>
#include <mutex>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
// Constant-initialised, so the tables of any unit join it whatever order the units start in.
constinit HookTableState* gFirstTable = nullptr;
constinit std::atomic<bool> gReportsEnabled{true};

// A function-local static is built on first use, so a table constructed during static
// initialisation can already lock it.
std::mutex& ListMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

struct HookTableList
{
    static void Add(HookTableState& table)
    {
        std::lock_guard<std::mutex> lock(ListMutex());
        table.m_Next = gFirstTable;
        gFirstTable = &table;
    }
    static void Remove(HookTableState& table)
    {
        std::lock_guard<std::mutex> lock(ListMutex());
        // Walks the links rather than the nodes, so removing the head needs no special case. A
        // table not in the list changes nothing.
        for (HookTableState** at = &gFirstTable; *at != nullptr; at = &(*at)->m_Next)
        {
            if (*at == &table)
            {
                *at = table.m_Next;
                return;
            }
        }
    }
    // The mutex is not recursive and is held for the whole walk: visit must not construct, destroy
    // or look up a table.
    template <class F> static void ForEach(F&& visit)
    {
        std::lock_guard<std::mutex> lock(ListMutex());
        for (HookTableState* table = gFirstTable; table != nullptr; table = table->m_Next)
            visit(*table);
    }
};

HookTableState::HookTableState(const char* name) : m_Name(name)
{
    HookTableList::Add(*this);
}

HookTableState::~HookTableState()
{
    HookTableList::Remove(*this);
}

void HookTableState::ResetForTests()
{
    m_Installed.store(false, std::memory_order_relaxed);
    m_Reported.store(false, std::memory_order_relaxed);
}

bool HookTableState::Report(const char* format)
{
    // The exchange lets one of several racing threads log. With reports off it is not reached, so
    // the table can still be reported later.
    if (!gReportsEnabled.load(std::memory_order_relaxed) || m_Reported.exchange(true))
        return false;
    ErrorString(FormatString(format, m_Name).c_str());
    return true;
}

void HookTableState::ReportUninstalledRead()
{
    Report("The hook table %s was read before start-up installed it: its calls do nothing.");
}

void SetHookTableReportsEnabled(bool enabled)
{
    gReportsEnabled.store(enabled, std::memory_order_relaxed);
}

bool GetHookTableReportsEnabled()
{
    return gReportsEnabled.load(std::memory_order_relaxed);
}

int32_t ReportUninstalledHookTables()
{
    // Collected first: the log sink is not called with the list locked.
    constexpr int32_t kCapacity = 64;
    const char* names[kCapacity];
    const int32_t count = GetUninstalledHookTableNames(names, kCapacity);
    // The count includes names that did not fit, so both bounds are needed.
    for (int32_t i = 0; i < count && i < kCapacity; ++i)
    {
        if (HookTableState* table = FindHookTable(names[i]))
            table->Report("Start-up left the hook table %s uninstalled: its calls do nothing.");
    }
    return count;
}

int32_t GetUninstalledHookTableNames(const char** names, int32_t capacity)
{
    int32_t count = 0;
    HookTableList::ForEach(
        [&](HookTableState& table)
        {
            if (table.IsInstalled())
                return;
            if (count < capacity)
                names[count] = table.GetName();
            // Counts past capacity too: with capacity 2 and 5 uninstalled tables, two names are
            // written and 5 is returned.
            ++count;
        });
    return count;
}

HookTableState* FindHookTable(const char* name)
{
    HookTableState* found = nullptr;
    HookTableList::ForEach(
        [&](HookTableState& table)
        {
            if (found == nullptr && std::strcmp(table.GetName(), name) == 0)
                found = &table;
        });
    return found;
}
