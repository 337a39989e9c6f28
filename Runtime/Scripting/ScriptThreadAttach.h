#pragma once
// Counted attachment of foreign threads that call managed code from native callbacks: a table
// of at most four threads, each with a use count, under one mutex. The main thread never
// attaches through it.
#include "Runtime/Scripting/ScriptingTypes.h"

constexpr int32_t kScriptThreadAttachSlots = 4;

// Non-null token on success; null when four other threads hold entries (nothing is attached).
void* AttachThreadCounted(ScriptingDomainPtr domain);
// True when the calling thread had an entry.
bool DetachThreadCounted();

class ScopedScriptingThreadAttach
{
public:
    explicit ScopedScriptingThreadAttach(ScriptingDomainPtr domain);
    ~ScopedScriptingThreadAttach();
    ScopedScriptingThreadAttach(const ScopedScriptingThreadAttach&) = delete;
    ScopedScriptingThreadAttach& operator=(const ScopedScriptingThreadAttach&) = delete;

    // False when the table was full: skip the managed call.
    bool IsAttached() const { return m_Token != nullptr || m_OnMainThread; }

private:
    void* m_Token;
    bool m_OnMainThread;
};
