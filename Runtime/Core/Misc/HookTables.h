#pragma once
// The installed state of the hook tables: functions that a higher floor hands a lower one at
// start-up (the scripting bridge's, the player's). A table that was never installed does nothing
// when read, which hides a start-up that forgot it; so the first read of such a table logs once,
// naming it, and start-up lists every table it left uninstalled. Installing a null table (at
// shutdown, or where a process has no use for it) empties it on purpose and stays quiet.
#include <atomic>
#include <cstdint>

class HookTableState
{
public:
    // One per table, at namespace scope beside the table: it joins the process's list.
    explicit HookTableState(const char* name);
    ~HookTableState();
    HookTableState(const HookTableState&) = delete;
    HookTableState& operator=(const HookTableState&) = delete;

    const char* GetName() const { return m_Name; }
    // The table's Set function: installed, even when emptied.
    void MarkInstalled() { m_Installed.store(true, std::memory_order_relaxed); }
    bool IsInstalled() const { return m_Installed.load(std::memory_order_relaxed); }
    // Every read of the table: the first read of a table never installed logs once.
    void CheckInstalled()
    {
        if (!m_Installed.load(std::memory_order_relaxed))
            ReportUninstalledRead();
    }

    // Back to never installed and not reported, for the tests of this state.
    void ResetForTests();

private:
    void ReportUninstalledRead();
    // Logs format (one %s: the name) unless reports are off or the table was reported already.
    bool Report(const char* format);

    const char* m_Name;
    std::atomic<bool> m_Installed{false};
    std::atomic<bool> m_Reported{false};
    HookTableState* m_Next = nullptr;
    friend struct HookTableList;
    friend int32_t ReportUninstalledHookTables();
};

// Off in the unit-test binaries, which leave the tables they do not test empty on purpose.
void SetHookTableReportsEnabled(bool enabled);
bool GetHookTableReportsEnabled();

// Logs every table of the process not installed yet (each at most once, as a read would) and returns
// how many there were: the last step of each start-up path.
int32_t ReportUninstalledHookTables();
// The tables of the process never installed, by name, for checks.
int32_t GetUninstalledHookTableNames(const char** names, int32_t capacity);
// The table of that name, or null.
HookTableState* FindHookTable(const char* name);
