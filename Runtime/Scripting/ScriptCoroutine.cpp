/*
 * Steps managed enumerators on behalf of a script behaviour and turns what they yield into waits.
 * CreateCoroutine makes the record and runs the first step; Run calls MoveNext, reads Current and
 * hands it to ScheduleFromYield, which registers a callback that leads back to Run through
 * Continue. The reference count carries the lifetime: a pending wait owns one reference and a
 * running step another, so a step that registers no wait lets the count fall to zero, and Release
 * then takes the record apart. Code that touches a record after a call into managed code must hold
 * a reference, since that call may stop the coroutine.
 */
#include "Runtime/Scripting/ScriptCoroutine.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "Platform/Zeptoc/Boxing.h"
#include "Platform/Zeptoc/Invoke.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/HookTables.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Scripting/ScriptingClassRegistry.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Serialize/Loading/AsyncOperation.h"

namespace
{
CoroutineWebRequestHooks gWebRequestHooks;
HookTableState gCoroutineWebRequestHooksTable("CoroutineWebRequestHooks");

const CoroutineWebRequestHooks& CoroutineWebRequests()
{
    gCoroutineWebRequestHooksTable.CheckInstalled();
    return gWebRequestHooks;
}

// The first instance field of a yield object: its seconds, or its native record.
template <class T> T ReadFirstField(ScriptingObjectPtr object)
{
    // A raw copy with no type check: T must match the managed field's type and size, and the
    // caller must have checked the object's class first.
    T value;
    memcpy(&value, reinterpret_cast<const char*>(object) + zeptoc::kObjectHeaderSize, sizeof(value));
    return value;
}

bool IsOfClass(ScriptingClassPtr klass, ScriptingClassPtr expected)
{
    // A class the registry doesn't have is null and matches nothing, so its yields fall through to
    // the later cases.
    return expected != nullptr && Scripting::IsSubclassOf(klass, expected);
}

int32_t InstanceIDOf(const CodeBehaviour* behaviour)
{
    return behaviour != nullptr ? behaviour->GetInstanceID() : 0;
}

// The enumerator class's own implementation of an IEnumerator method.
ScriptingMethodHandle FindEnumeratorMethod(ScriptingObjectPtr enumerator,
                                           ScriptingMethodHandle interfaceMethod, const char* name)
{
    ScriptingClassPtr klass = Scripting::GetObjectClass(enumerator);
    // The class's override is looked up first. If that gives the interface method itself, or a
    // method without an invoker, the search by name along the class chain follows.
    if (interfaceMethod.IsValid())
    {
        const zeptoc::Method* resolved = zeptoc::ResolveVirtualMethod(klass, interfaceMethod.method);
        if (resolved != nullptr && resolved != interfaceMethod.method && resolved->m_Invoker != nullptr)
            return Scripting::MakeMethodHandle(resolved);
    }
    ScriptingMethodHandle byName = Scripting::FindMethodInClassChain(
        klass, name, kScriptingMethodInstanceOnly | kScriptingMethodNoParameters);
    if (byName.IsValid() && byName.method->m_Invoker != nullptr)
        return byName;
    return ScriptingMethodHandle();
}

// Owns one reference on the coroutine and, if the retain hook is set, one on the request;
// CleanupWebRequestWait gives both back.
struct WebRequestWait
{
    void* request;
    ScriptCoroutine* coroutine;
};

bool IsSameWait(void* callUserData, void* userData)
{
    return callUserData == userData;
}

void CleanupWebRequestWait(void* userData)
{
    WebRequestWait* wait = static_cast<WebRequestWait*>(userData);
    if (CoroutineWebRequests().release != nullptr)
        CoroutineWebRequests().release(wait->request);
    // Read out before the delete, because the coroutine's release needs it after the wait is gone.
    ScriptCoroutine* coroutine = wait->coroutine;
    VexelDelete(wait, kMemScriptingNativeRuntime);
    coroutine->Release();
}
} // namespace

void SetCoroutineWebRequestHooks(const CoroutineWebRequestHooks* hooks)
{
    // Null hooks count as installed too: they reset the three pointers, after which isDone is null
    // and a WWW yield registers no wait.
    gCoroutineWebRequestHooksTable.MarkInstalled();
    gWebRequestHooks = hooks != nullptr ? *hooks : CoroutineWebRequestHooks();
}

void CoroutineWebRequestWaitCallback(Object* behaviour, void* userData)
{
    WebRequestWait* wait = static_cast<WebRequestWait*>(userData);
    // Returning leaves the repeating call in place, so the request is asked again on the next
    // poll.
    if (CoroutineWebRequests().isDone == nullptr || !CoroutineWebRequests().isDone(wait->request))
        return;
    ScriptCoroutine* coroutine = wait->coroutine;
    // Held over the step: the cancel below runs the wait's cleanup, which drops the wait's reference.
    coroutine->m_RefCount += 1;
    ScriptCoroutine::Continue(behaviour, coroutine);
    if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
        delayed->CancelCalls(behaviour->GetInstanceID(), &CoroutineWebRequestWaitCallback, &IsSameWait, wait);
    coroutine->Release();
}

ScriptCoroutine* ScriptCoroutine::FromLinks(ScriptCoroutineLinks* links)
{
    static_assert(offsetof(ScriptCoroutine, m_Links) == 0, "the links lead the record");
    return reinterpret_cast<ScriptCoroutine*>(links);
}

void ScriptCoroutine::Run()
{
    // Keeps the record alive while managed code runs, as MoveNext may stop this coroutine and so
    // drop the other references.
    m_RefCount += 1;
    ScriptingInvocationNoArgs moveNext(m_MoveNext);
    moveNext.m_Object = m_Enumerator;
    moveNext.m_LogContext = InstanceIDOf(m_Behaviour);
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = moveNext.Invoke(&exception);
    bool goesOn = false;
    // Only a boxed true goes on; a null result or one of another class counts as the end.
    if (exception == nullptr && result != nullptr &&
        Scripting::GetObjectClass(result) == zeptoc::GetCoreClasses().boolean)
        goesOn = *static_cast<const uint8_t*>(zeptoc::UnboxAddress(ToManaged(result))) != 0;

    // Read before Release, which may delete the record. A count of 1 means the step held the last
    // reference, so no member may be touched afterwards. After an exception no wait is made, and
    // the coroutine ends when the caller drops its reference.
    const int32_t count = m_RefCount;
    Release();
    if (count == 1 || exception != nullptr)
        return;

    if (!goesOn)
    {
        // Exhausted: the one coroutine waiting for this one resumes in the same pass.
        if (ScriptCoroutine* waiter = m_WaitingCoroutine)
        {
            // Both links are cleared before the waiter runs, so that ending or stopping either
            // coroutine during that step can't drop the waiter's reference a second time.
            m_WaitingCoroutine = nullptr;
            waiter->m_WaitsFor = nullptr;
            if (waiter->m_Behaviour != nullptr)
                waiter->Run();
            waiter->Release();
        }
        return;
    }
    // Stop clears m_Behaviour, so a MoveNext that stopped its own coroutine leads here and gets no
    // new wait.
    if (m_Behaviour == nullptr)
        return;
    ScriptingInvocationNoArgs current(m_Current);
    current.m_Object = m_Enumerator;
    current.m_LogContext = InstanceIDOf(m_Behaviour);
    ScriptingObjectPtr yielded = current.Invoke(&exception);
    if (exception != nullptr)
        return;
    // The yielded object lives while this step decides what to do with it.
    zeptoc::Ref<zeptoc::Object> keep(ToManaged(yielded));
    if (yielded == nullptr)
        WaitDelayed(kNextFrameFlags, 0.0f);
    else
        ScheduleFromYield(yielded);
}

void ScriptCoroutine::WaitDelayed(int32_t flags, float delay)
{
    DelayedCallManager* delayed = GetDelayedCallManagerPtr();
    if (delayed == nullptr || m_Behaviour == nullptr)
        return;
    // Taken after the checks: an early return past this point would leave a reference that no
    // cleanup drops.
    m_RefCount += 1;
    delayed->Schedule(&ScriptCoroutine::Continue, m_Behaviour->GetInstanceID(), this,
                      &ScriptCoroutine::CleanupCoroutine, flags, delay, 0.0f);
}

void ScriptCoroutine::ScheduleFromYield(ScriptingObjectPtr yielded)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    ScriptingClassPtr klass = Scripting::GetObjectClass(yielded);
    const int32_t contextID = InstanceIDOf(m_Behaviour);
    // Without the registry no yield can be told from another, so each one waits a frame.
    if (common == nullptr)
    {
        WaitDelayed(kNextFrameFlags, 0.0f);
        return;
    }
    if (IsOfClass(klass, common->m_WaitForSeconds))
    {
        float seconds = ReadFirstField<float>(yielded);
        // NaN would never come due and would hold every call behind it in the order.
        if (std::isnan(seconds))
            seconds = 0.0f;
        WaitDelayed(kNextFrameFlags, seconds);
        return;
    }
    if (IsOfClass(klass, common->m_WaitForFixedUpdate))
    {
        WaitDelayed(kFixedStepFlags, 0.0f);
        return;
    }
    if (IsOfClass(klass, common->m_WaitForEndOfFrame))
    {
        WaitDelayed(kEndOfFrameFlags, -1.0f);
        return;
    }
    if (IsOfClass(klass, common->m_Coroutine))
    {
        ScriptCoroutine* awaited = ReadFirstField<ScriptCoroutine*>(yielded);
        // Resumes within the same step, by a nested Run, instead of a frame later. m_Finished can
        // still be read after the end because Release keeps a record that has a managed wrapper.
        if (awaited == nullptr || awaited->m_Finished)
        {
            Continue(m_Behaviour, this);
            return;
        }
        // A coroutine waiting for itself would never resume, and would hold its own reference.
        if (awaited == this || awaited->m_WaitingCoroutine != nullptr)
        {
            ReportLogMessage("Another coroutine is already waiting for this coroutine!\nCurrently only one "
                             "coroutine can wait for another coroutine!",
                             0, "", __LINE__, kLogModeLog, contextID, 0, nullptr);
            // No wait means no new reference, so the refused coroutine ends once the step's caller
            // lets go.
            return;
        }
        // This reference comes back in one of three places: Run when the awaited coroutine is
        // exhausted, Release when it ends in another way, or Stop on this one.
        m_RefCount += 1;
        awaited->m_WaitingCoroutine = this;
        m_WaitsFor = awaited;
        return;
    }
    if (IsOfClass(klass, common->m_WWW))
    {
        void* request = ReadFirstField<void*>(yielded);
        if (request == nullptr || CoroutineWebRequests().isDone == nullptr)
            return;
        DelayedCallManager* delayed = GetDelayedCallManagerPtr();
        if (delayed == nullptr || m_Behaviour == nullptr)
            return;
        // The yielded object is held just for this step, while the polls use the request in later
        // frames, so the wait needs its own hold on it.
        if (CoroutineWebRequests().retain != nullptr)
            CoroutineWebRequests().retain(request);
        m_RefCount += 1;
        WebRequestWait* wait =
            VexelNew<WebRequestWait>(kMemScriptingNativeRuntime, WebRequestWait{request, this});
        // Repeating, once per frame after the script updates, until the request is done.
        delayed->Schedule(&CoroutineWebRequestWaitCallback, m_Behaviour->GetInstanceID(), wait,
                          &CleanupWebRequestWait, kNextFrameFlags, 0.0f, 0.0001f);
        return;
    }
    if (IsOfClass(klass, common->m_AsyncOperation))
    {
        AsyncOperation* operation = ReadFirstField<AsyncOperation*>(yielded);
        if (operation != nullptr)
        {
            // Unlike a finished coroutine, a finished operation still costs one frame.
            if (operation->IsDone())
            {
                WaitDelayed(kNextFrameFlags, 0.0f);
                return;
            }
            // Setting the callback here would take it from the coroutine that already waits. This
            // one goes on next frame instead of ending.
            if (operation->HasCompletionCallback())
            {
                ReportLogMessage(
                    "This asynchronous operation is already being yielded from another coroutine. An "
                    "asynchronous operation can only be yielded once.",
                    0, "", __LINE__, kLogModeError, contextID, 0, nullptr);
                WaitDelayed(kNextFrameFlags, 0.0f);
                return;
            }
            m_RefCount += 1;
            operation->SetCompletionCallback(&ScriptCoroutine::Continue, m_Behaviour, this,
                                             &ScriptCoroutine::CleanupCoroutine);
            // Completion doesn't clear this field, so it may still hold the operation of an
            // earlier yield, whose reference is dropped here.
            if (m_AsyncOperation != nullptr)
                m_AsyncOperation->Release();
            operation->Retain();
            m_AsyncOperation = operation;
            return;
        }
    }
    // Also reached by an operation object with a null native pointer and by values of other
    // classes: yielding a boxed number waits one frame.
    WaitDelayed(kNextFrameFlags, 0.0f);
}

void ScriptCoroutine::Continue(Object* behaviour, void* userData)
{
    ScriptCoroutine* coroutine = static_cast<ScriptCoroutine*>(userData);
    // After Stop the stored behaviour is null, so a wait that still comes due is logged here and
    // doesn't step the enumerator.
    if (behaviour == nullptr || coroutine->m_Behaviour != behaviour)
    {
        ReportLogMessage("Coroutine continue failure", 0, "", __LINE__, kLogModeError,
                         behaviour != nullptr ? behaviour->GetInstanceID() : 0, 0, nullptr);
        return;
    }
    coroutine->Run();
}

void ScriptCoroutine::CleanupCoroutine(void* userData)
{
    static_cast<ScriptCoroutine*>(userData)->Release();
}

void ScriptCoroutine::Release()
{
    if (--m_RefCount > 0)
        return;
    m_Finished = true;
    // A waiter still linked here was not resumed by Run, as after an exception. It loses its wait
    // without another step, which ends it if that was its last reference.
    if (ScriptCoroutine* waiter = m_WaitingCoroutine)
    {
        m_WaitingCoroutine = nullptr;
        waiter->m_WaitsFor = nullptr;
        waiter->Release();
    }
    if (m_WaitsFor != nullptr)
    {
        // The awaited coroutine must forget this one, or it would later resume a dead record. No
        // reference is dropped, as the count is already zero.
        m_WaitsFor->m_WaitingCoroutine = nullptr;
        m_WaitsFor = nullptr;
    }
    m_Links.Unlink();
    if (AsyncOperation* operation = m_AsyncOperation)
    {
        m_AsyncOperation = nullptr;
        // The callback carries this record as its user data, so it is cleared before the record
        // can go.
        operation->SetCompletionCallback(nullptr, nullptr, nullptr, nullptr);
        operation->Release();
    }
    // Frees the handle made in CreateCoroutine; zero means there is none.
    if (m_EnumeratorHandle != 0)
        Scripting::FreeGCHandle(m_EnumeratorHandle);
    m_EnumeratorHandle = 0;
    m_Enumerator = nullptr;
    // With a wrapper the record stays, finished, until ReleaseFromManaged deletes it.
    if (!m_HasManagedWrapper)
        Destroy(this);
}

void ScriptCoroutine::Stop()
{
    // Unlinking comes first because the loop in StopAllCoroutines ends only when the list is
    // empty. Delayed calls are not cancelled here; that caller does it beforehand.
    m_Links.Unlink();
    m_Behaviour = nullptr;
    if (ScriptCoroutine* awaited = m_WaitsFor)
    {
        awaited->m_WaitingCoroutine = nullptr;
        m_WaitsFor = nullptr;
        // Last in its branch, since it may delete this record.
        Release();
    }
    else if (AsyncOperation* operation = m_AsyncOperation)
    {
        // The operation's callback holds the wait's reference; it is dropped here, so the callback
        // must not run its cleanup later.
        m_AsyncOperation = nullptr;
        operation->SetCompletionCallback(nullptr, nullptr, nullptr, nullptr);
        operation->Release();
        Release();
    }
}

void ScriptCoroutine::ReleaseFromManaged(ScriptCoroutine* coroutine)
{
    if (coroutine == nullptr || !coroutine->m_HasManagedWrapper)
        return;
    // Release has already taken the record apart and left it for the wrapper, so the memory is
    // freed here.
    if (coroutine->m_RefCount <= 0)
    {
        if (coroutine->IsInList())
        {
            ReportLogMessage("coroutine->IsInList()", 0, "", __LINE__, kLogModeError, 0, 0, nullptr);
            // A list must never keep a freed record.
            coroutine->m_Links.Unlink();
        }
        Destroy(coroutine);
        return;
    }
    // Still in use: clearing the flag passes the deletion on to the final Release.
    coroutine->m_HasManagedWrapper = false;
}

void ScriptCoroutine::Destroy(ScriptCoroutine* coroutine)
{
    VexelDelete(coroutine, kMemScriptingNativeRuntime);
}

// --------------------------------------------------------------------------------------------
// The behaviour's side.

ScriptCoroutine* CodeBehaviour::StartCoroutineIfEnumerator(ScriptingMethodHandle method,
                                                           ScriptingObjectPtr result)
{
    if (result == nullptr || !method.IsValid())
        return nullptr;
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    ScriptingClassPtr enumerator = common != nullptr ? common->m_IEnumerator : nullptr;
    // The declared return type must be exactly IEnumerator. A method declared to return object
    // starts nothing, even if its result is an enumerator.
    if (enumerator == nullptr || method.method->m_ReturnType == nullptr ||
        method.method->m_ReturnType->m_Class != enumerator)
        return nullptr;
    return CreateCoroutine(result, method);
}

ScriptCoroutine* CodeBehaviour::CreateCoroutine(ScriptingObjectPtr enumerator, ScriptingMethodHandle method)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    ScriptingMethodHandle moveNext, current;
    if (enumerator != nullptr)
    {
        // An empty handle, passed when the registry is missing, sends the lookup straight to the
        // method name.
        moveNext = FindEnumeratorMethod(
            enumerator, common != nullptr ? common->m_IEnumerator_MoveNext : ScriptingMethodHandle(),
            "MoveNext");
        current = FindEnumeratorMethod(
            enumerator, common != nullptr ? common->m_IEnumerator_get_Current : ScriptingMethodHandle(),
            "get_Current");
    }
    if (!moveNext.IsValid() || !current.IsValid())
    {
        const core::string text = method.IsValid() ? FormatString("Coroutine '%s' couldn't be started!",
                                                                  method.method->m_Name.c_str())
                                                   : core::string("Coroutine couldn't be started!");
        ReportLogMessage(text.c_str(), 0, "", __LINE__, kLogModeLog, GetInstanceID(), 0, nullptr);
        return nullptr;
    }
    ScriptCoroutine* coroutine = VexelNew<ScriptCoroutine>(kMemScriptingNativeRuntime);
    coroutine->m_Enumerator = enumerator;
    // Taken before the first step so the enumerator stays alive between steps; Release frees it.
    coroutine->m_EnumeratorHandle = Scripting::NewGCHandle(enumerator);
    coroutine->m_Method = method;
    coroutine->m_MoveNext = moveNext;
    coroutine->m_Current = current;
    coroutine->m_Behaviour = this;
    // The creator's own reference, which keeps the record valid across the first step.
    coroutine->m_RefCount = 1;
    // Linked before the first step, so a StopAllCoroutines called from within it finds this
    // coroutine.
    coroutine->m_Links.InsertAfter(m_Coroutines);
    coroutine->Run();
    // Read before Release may delete the record. A first step that waits leaves 2, the creator's
    // and the wait's, and the coroutine is returned; one that runs to its end leaves 1, so the
    // record ends here and the result is null.
    const int32_t count = coroutine->m_RefCount;
    coroutine->Release();
    return count >= 2 ? coroutine : nullptr;
}

void CodeBehaviour::StopAllCoroutines()
{
    if (!m_Coroutines.IsLinked())
        return;
    // Cancelling comes first: the cleanups drop the references of delayed and web request waits,
    // which ends and unlinks those coroutines. The loop then stops the rest, such as those waiting
    // for a coroutine or an operation.
    if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
        delayed->CancelCallsByCallback(GetInstanceID(), &ScriptCoroutine::Continue,
                                       &CoroutineWebRequestWaitCallback);
    // The list is read afresh on each pass, because one Stop can also end and unlink other
    // coroutines.
    while (m_Coroutines.IsLinked())
        ScriptCoroutine::FromLinks(m_Coroutines.m_Prev)->Stop();
}

int32_t CodeBehaviour::GetCoroutineCount() const
{
    int32_t count = 0;
    // The links form a ring through the behaviour's own head, which marks the end and is not
    // counted.
    for (const ScriptCoroutineLinks* at = m_Coroutines.m_Next; at != &m_Coroutines; at = at->m_Next)
        ++count;
    return count;
}
