#pragma once
// ScriptCoroutine: the native record of a managed enumerator that a script behaviour runs step by
// step. Each step is one MoveNext; the value of Current after it says when the next step runs: the
// next frame, after some seconds, the next fixed step, the end of the frame, when another coroutine
// or a web request or an asynchronous operation has finished. Waits are delayed calls of the
// delayed-call manager on the behaviour's instance ID, so a step never runs for a destroyed
// behaviour. Main thread only.
#include <cstdint>

#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class AsyncOperation;
class Object;

void CoroutineWebRequestWaitCallback(Object* behaviour, void* wait);

class ScriptCoroutine
{
public:
    // Delayed-call flags of the waits.
    static constexpr int32_t kNextFrameFlags = 10;
    static constexpr int32_t kFixedStepFlags = 1;
    static constexpr int32_t kEndOfFrameFlags = 32;

    ScriptCoroutine() = default;
    ScriptCoroutine(const ScriptCoroutine&) = delete;
    ScriptCoroutine& operator=(const ScriptCoroutine&) = delete;

    // One step.
    void Run();
    // The delayed-call and completion callback that resumes a coroutine of that behaviour.
    static void Continue(Object* behaviour, void* coroutine);
    // The cleanup of a wait: drops its reference.
    static void CleanupCoroutine(void* coroutine);
    void Release();
    // Detaches the coroutine from its behaviour.
    void Stop();
    // The managed Coroutine object's release; nothing for null.
    static void ReleaseFromManaged(ScriptCoroutine* coroutine);

    bool IsInList() const { return m_Links.IsLinked(); }
    bool IsFinished() const { return m_Finished; }
    int32_t GetRefCount() const { return m_RefCount; }
    CodeBehaviour* GetBehaviour() const { return m_Behaviour; }
    void SetHasManagedWrapper(bool has) { m_HasManagedWrapper = has; }
    bool HasManagedWrapper() const { return m_HasManagedWrapper; }
    ScriptingObjectPtr GetEnumerator() const { return m_Enumerator; }

    static ScriptCoroutine* FromLinks(ScriptCoroutineLinks* links);

private:
    friend class CodeBehaviour;
    friend void CoroutineWebRequestWaitCallback(Object* behaviour, void* wait);
    friend struct ScriptCoroutineTestAccess;
    // Decides the next wait from Current; the step's caller holds a reference.
    void ScheduleFromYield(ScriptingObjectPtr yielded);
    void WaitDelayed(int32_t flags, float delay);
    static void Destroy(ScriptCoroutine* coroutine);

    // First member: the list walks from the links back to the record.
    ScriptCoroutineLinks m_Links;
    ScriptingObjectPtr m_Enumerator = nullptr;
    ScriptingGCHandle m_EnumeratorHandle = 0;
    ScriptingMethodHandle m_Method;
    ScriptingMethodHandle m_MoveNext;
    ScriptingMethodHandle m_Current;
    CodeBehaviour* m_Behaviour = nullptr;
    int32_t m_RefCount = 0;
    bool m_HasManagedWrapper = false;
    bool m_Finished = false;
    // The one coroutine that waits for this one, and the one this one waits for.
    ScriptCoroutine* m_WaitingCoroutine = nullptr;
    ScriptCoroutine* m_WaitsFor = nullptr;
    AsyncOperation* m_AsyncOperation = nullptr;
};

// How a coroutine waits for a web request (the managed WWW's native request). The web-request side
// installs these; the wait polls once per frame after the script updates and keeps the request
// retained until it is done. Without them a WWW yield ends the coroutine.
struct CoroutineWebRequestHooks
{
    bool (*isDone)(void* request) = nullptr;
    void (*retain)(void* request) = nullptr;
    void (*release)(void* request) = nullptr;
};
void SetCoroutineWebRequestHooks(const CoroutineWebRequestHooks* hooks);
// The wait's own delayed callback, for the cancels of StopAllCoroutines.
void CoroutineWebRequestWaitCallback(Object* behaviour, void* wait);
