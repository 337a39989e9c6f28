/*
 * Keeps one counted entry per foreign thread, found by comparing pthread IDs, so nested native
 * callbacks share a single runtime attachment. The scoped object attaches in its constructor and
 * detaches in its destructor, which must run on the same thread because the detach looks up the
 * caller's own entry. Both counted functions hold the mutex from lookup to update.
 */
#include "Runtime/Scripting/ScriptThreadAttach.h"

#include <pthread.h>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// An entry means something only while m_InUse is set; a detached one is reset to zeros and can be
// taken by another thread.
struct AttachEntry
{
    pthread_t m_ThreadId;
    bool m_InUse;
    ScriptingThreadPtr m_Thread;
    int32_t m_UseCount;
    // The thread was attached before its first counted attach: the last counted detach leaves
    // that attachment to its owner.
    bool m_WasAttached;
};

AttachEntry gEntries[kScriptThreadAttachSlots] = {};
// Created by a static initialiser, destroyed at exit.
Mutex gAttachMutex;

// Callers hold gAttachMutex. m_InUse is tested first because m_ThreadId in a free slot names no
// thread.
AttachEntry* FindEntry(pthread_t self)
{
    for (AttachEntry& entry : gEntries)
    {
        if (entry.m_InUse && pthread_equal(entry.m_ThreadId, self))
            return &entry;
    }
    return nullptr;
}
} // namespace

void* AttachThreadCounted(ScriptingDomainPtr domain)
{
    ScopedMutexLock lock(gAttachMutex);
    const pthread_t self = pthread_self();
    if (AttachEntry* entry = FindEntry(self))
    {
        ++entry->m_UseCount;
        return entry;
    }
    for (AttachEntry& entry : gEntries)
    {
        if (entry.m_InUse)
            continue;
        entry.m_ThreadId = self;
        entry.m_InUse = true;
        // Must be read before AttachThread: afterwards the thread counts as attached either way,
        // and the last detach could not tell whose attachment it is.
        entry.m_WasAttached = Scripting::GetCurrentThread() != nullptr;
        entry.m_Thread = Scripting::AttachThread(domain);
        entry.m_UseCount = 1;
        return &entry;
    }
    return nullptr;
}

bool DetachThreadCounted()
{
    ScopedMutexLock lock(gAttachMutex);
    AttachEntry* entry = FindEntry(pthread_self());
    if (entry == nullptr)
        return false;
    // Two nested attaches bring the count to 2; the inner detach leaves 1 and keeps the entry, the
    // outer reaches 0 and frees the slot.
    if (--entry->m_UseCount == 0)
    {
        if (!entry->m_WasAttached)
            Scripting::DetachThread(entry->m_Thread);
        *entry = AttachEntry{};
    }
    return true;
}

ScopedScriptingThreadAttach::ScopedScriptingThreadAttach(ScriptingDomainPtr domain)
    : m_Token(nullptr), m_OnMainThread(CurrentThreadIsMainThread())
{
    if (!m_OnMainThread)
        m_Token = AttachThreadCounted(domain);
}

ScopedScriptingThreadAttach::~ScopedScriptingThreadAttach()
{
    if (m_Token != nullptr)
        DetachThreadCounted();
}
