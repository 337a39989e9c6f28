#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"

#include <cstdio>
#include <cstdlib>

namespace
{
constinit StaticInitCleanupTable gStaticInitCleanupTable;
}

void StaticInitCleanupTable::Register(StaticInitCleanupFunction init, StaticInitCleanupFunction cleanup,
                                      int32_t order, void* object)
{
    if (m_Count >= kMaxStaticInitCleanupEntries)
    {
        // Static initialisers may run before anything else exists: write straight to stderr.
        fprintf(stderr,
                "StaticInitCleanupRegistry: more than %d start-up and shut-down entries registered; "
                "raise kMaxStaticInitCleanupEntries.\n",
                (int)kMaxStaticInitCleanupEntries);
        fflush(stderr);
        if (!ShouldContinueAfterFatalError())
            abort();
        return;
    }
    StaticInitCleanupEntry& entry = m_Entries[m_Count];
    entry.order = order;
    entry.object = object;
    entry.init = init;
    entry.cleanup = cleanup;
    entry.done = false;
    ++m_Count;
}

void StaticInitCleanupTable::SortByOrder()
{
    // Insertion sort: no allocation at start-up, and entries of equal order keep their
    // registration order.
    for (int32_t i = 1; i < m_Count; ++i)
    {
        StaticInitCleanupEntry moving = m_Entries[i];
        int32_t j = i;
        while (j > 0 && m_Entries[j - 1].order > moving.order)
        {
            m_Entries[j] = m_Entries[j - 1];
            --j;
        }
        m_Entries[j] = moving;
    }
}

void StaticInitCleanupTable::RunInitialize()
{
    SortByOrder();
    // The count is re-read at every step: init functions may append entries.
    for (int32_t i = 0; i < m_Count; ++i)
    {
        StaticInitCleanupEntry& entry = m_Entries[i];
        if (entry.init == nullptr || entry.done)
            continue;
        // Marked before the call so that a pass started from inside an init function does not
        // run this entry a second time.
        entry.done = true;
        StaticInitCleanupFunction init = entry.init;
        void* object = entry.object;
        init(object);
    }
}

void StaticInitCleanupTable::RunCleanup()
{
    for (int32_t i = m_Count - 1; i >= 0; --i)
    {
        const StaticInitCleanupEntry& entry = m_Entries[i];
        if (entry.cleanup != nullptr)
            entry.cleanup(entry.object);
    }
}

void RegisterStaticInitCleanup(StaticInitCleanupFunction init, StaticInitCleanupFunction cleanup,
                               int32_t order, void* object)
{
    gStaticInitCleanupTable.Register(init, cleanup, order, object);
}

void* RegisterStaticInitCleanupFromInitializer(void* registrationObject, StaticInitCleanupFunction init,
                                               StaticInitCleanupFunction cleanup, int32_t order, void* object)
{
    gStaticInitCleanupTable.Register(init, cleanup, order, object);
    return registrationObject;
}

void StaticInitCleanupRegistry::RunInitialize()
{
    gStaticInitCleanupTable.RunInitialize();
}

void StaticInitCleanupRegistry::RunCleanup()
{
    gStaticInitCleanupTable.RunCleanup();
}

StaticInitCleanupTable& StaticInitCleanupRegistry::Get()
{
    return gStaticInitCleanupTable;
}

bool ShouldContinueAfterFatalError()
{
    return false;
}
