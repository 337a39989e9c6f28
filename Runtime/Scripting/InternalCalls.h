#pragma once
// The internal-call table: managed method names ("Namespace.Class::Method") bound to the native
// functions that implement them. Filled before the runtime starts and read without a lock after.
#include <atomic>
#include <cstddef>
#include <cstdint>

// A native function of any signature; the stub casts it back to its own type.
using InternalCallFunction = void (*)();

// Inserts name -> function, replacing an earlier function of the same name.
void RegisterInternalCall(const char* name, InternalCallFunction function);
template <class F> void RegisterInternalCall(const char* name, F* function)
{
    RegisterInternalCall(name, reinterpret_cast<InternalCallFunction>(function));
}

// One row of a binding file's table: the registered name and its native.
struct InternalCallEntry
{
    const char* m_Name; // "Namespace.Class::Method"
    InternalCallFunction m_Function;
};
template <class F> InternalCallEntry MakeInternalCallEntry(const char* name, F* function)
{
    return InternalCallEntry{name, reinterpret_cast<InternalCallFunction>(function)};
}
template <size_t N> void RegisterInternalCalls(const InternalCallEntry (&entries)[N])
{
    for (const InternalCallEntry& entry : entries)
        RegisterInternalCall(entry.m_Name, entry.m_Function);
}

// A binding function of a subsystem above scripting: run now and again at every runtime start, after
// the start-up list, because a runtime stop empties the table. Adding the same function again runs it
// again and keeps one entry. Main thread, before or between runtime runs.
using InternalCallRegistration = void (*)();
void AddInternalCallRegistration(InternalCallRegistration registration);
void RunAddedInternalCallRegistrations();

// The runtime's lookup for a stub: its full signature text
// ("VexelEngine.AudioSource::set_volume(System.Single)"), then the text before the first '('.
// lookupCount, when given, receives how many table lookups it took. Null when neither is there.
InternalCallFunction LookupInternalCall(const char* signature, int32_t* lookupCount = nullptr);
int32_t GetInternalCallCount();
// Names registered again with another function since the table was last emptied (each such
// registration once, in order): every name belongs to one native.
int32_t GetInternalCallConflictCount();
const char* GetInternalCallConflict(int32_t index);
// Runtime shutdown (every zeptoc::Shutdown runs it): empties the table.
void ClearInternalCalls();

// A managed stub's own slot: resolved on its first call and reset when the next runtime starts (an
// object that outlived a runtime still finalizes through it). Every slot of the program is on one
// list (slots are made at static initialisation and live for the whole run).
struct InternalCallStub
{
    const char* m_Signature;
    std::atomic<InternalCallFunction> m_Function{nullptr};
    InternalCallStub* m_Next;

    explicit InternalCallStub(const char* signature);
};
// The first slot of the list; the others follow through m_Next.
InternalCallStub* GetFirstInternalCallStub();

// Looks the stub's name up and caches it; raises as ResolveInternalCallStub says.
InternalCallFunction ResolveInternalCallStubSlow(InternalCallStub& stub);

// The cached function, resolving it on the first call. A name registered under neither form
// raises System.MissingMethodException in the calling script. In line: after the first call a stub
// costs one load.
inline InternalCallFunction ResolveInternalCallStub(InternalCallStub& stub)
{
    const InternalCallFunction function = stub.m_Function.load(std::memory_order_acquire);
    if (function != nullptr) [[likely]]
        return function;
    return ResolveInternalCallStubSlow(stub);
}
