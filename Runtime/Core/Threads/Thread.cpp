/*
 * Runs an entry function on a pthread and tracks it through two separate flags: m_HasThread says
 * that a handle is waiting to be joined, m_Running that the entry has not yet returned. Start
 * fills in the fields, creates the thread and then opens the m_Started gate, behind which
 * ThreadBody holds back the entry. Stopping is cooperative: Join sets the quit flag, and the entry
 * has to poll it and return. Priorities are kept on the engine's scale and mapped to the
 * scheduling policy's range when applied. The sleep and thread ID helpers are static and use none
 * of this state.
 */
#include "Runtime/Core/Threads/Thread.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <sched.h>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
// Linux thread names hold at most 15 bytes before the terminator.
const size_t kMaxThreadNameLength = 15;

typedef int (*SetThreadNameFunction)(pthread_t, const char*);

void NameCallingThread(const char* name)
{
    // Looked up at run time: a C library without it leaves the thread unnamed.
    SetThreadNameFunction setName = (SetThreadNameFunction)dlsym(RTLD_DEFAULT, "pthread_setname_np");
    if (setName == nullptr)
        return;
    char truncated[kMaxThreadNameLength + 1];
    // Looking one byte past the limit tells a name of exactly 15 bytes, which is kept whole, from
    // a longer one. If bytes 14 and 15 form one two-byte character, the cut moves from 15 to 14
    // and drops both.
    size_t length = strnlen(name, kMaxThreadNameLength + 1);
    if (length > kMaxThreadNameLength)
    {
        length = kMaxThreadNameLength;
        // Do not cut a UTF-8 sequence in half.
        while (length > 0 && ((unsigned char)name[length] & 0xC0) == 0x80)
            --length;
    }
    memcpy(truncated, name, length);
    truncated[length] = '\0';
    setName(pthread_self(), truncated);
}

const char* NameForMessage(const char* name)
{
    return name != nullptr ? name : "";
}
} // namespace

Thread::Thread()
    : m_Thread(), m_HasThread(false), m_CreationPriority(0), m_Processor(-1), m_UserData(nullptr),
      m_Entry(nullptr), m_Running(false), m_QuitRequested(false), m_Priority(2), m_Name(nullptr),
      m_Started(false)
{
}

Thread::~Thread() {}

void* Thread::ThreadBody(void* self)
{
    Thread* thread = static_cast<Thread*>(self);
    MemoryManager::Get().ThreadInitialize();
    if (thread->m_Name != nullptr)
        NameCallingThread(thread->m_Name);
    // Acquire pairs with the release store in Start, making the handle and creation priority
    // visible here. The wait returns at once if the gate is already open.
    thread->m_Started.wait(false, std::memory_order_acquire);
    void* result = thread->m_Entry(thread->m_UserData);
    // Cleared before the memory manager's cleanup, so IsRunning can be false while the thread is
    // still finishing; only a successful join shows that it has ended.
    __atomic_store_n(&thread->m_Running, false, __ATOMIC_SEQ_CST);
    MemoryManager::Get().ThreadCleanup();
    return result;
}

bool Thread::Start(EntryFunction entry, void* userData, uint32_t stackSize, int32_t processor)
{
    if (m_HasThread)
    {
        // Starting over a live handle would lose the first thread and race on its fields.
        ErrorString(FormatString("Thread '%s' is already started; join it before starting it again",
                                 NameForMessage(m_Name))
                        .c_str());
        return false;
    }

    // These fields are written before pthread_create, which makes them visible to the new thread.
    // Clearing the quit flag keeps a request from an earlier run from stopping this one.
    __atomic_store_n(&m_QuitRequested, false, __ATOMIC_SEQ_CST);
    m_UserData = userData;
    m_Entry = entry;
    __atomic_store_n(&m_Running, true, __ATOMIC_SEQ_CST);

    m_Processor = processor;
    // Closed again for each start; left open from an earlier run, it would let the new entry run
    // before the handle is written.
    m_Started.store(false, std::memory_order_relaxed);
    pthread_attr_t attributes;
    pthread_attr_t* usedAttributes = nullptr;
    if (stackSize != 0)
    {
        pthread_attr_init(&attributes);
        // A size of 0 keeps the platform's default stack; a smaller size than the platform minimum
        // is raised to it, because pthread_attr_setstacksize rejects such values.
        size_t size = stackSize < (uint32_t)PTHREAD_STACK_MIN ? (size_t)PTHREAD_STACK_MIN : (size_t)stackSize;
        pthread_attr_setstacksize(&attributes, size);
        usedAttributes = &attributes;
    }
    int error = pthread_create(&m_Thread, usedAttributes, &Thread::ThreadBody, this);
    if (usedAttributes != nullptr)
        pthread_attr_destroy(usedAttributes);
    // m_HasThread is still false here, so after a failed creation Start can be called again
    // without a join.
    if (error != 0)
    {
        __atomic_store_n(&m_Running, false, __ATOMIC_SEQ_CST);
        ErrorString(FormatString("Failed to start thread '%s': %s (%d)", NameForMessage(m_Name),
                                 strerror(error), error)
                        .c_str());
        return false;
    }
    m_HasThread = true;

    // The priority the thread was created with is the baseline that engine priorities 1 and 2 are
    // computed from.
    int policy = 0;
    sched_param parameters;
    if (pthread_getschedparam(m_Thread, &policy, &parameters) == 0)
        m_CreationPriority = parameters.sched_priority;

    // A priority set before the start was only stored by SetPriority; it takes effect here, before
    // the entry runs.
    if (m_Priority != 2)
        ApplyPriority(m_Priority);
    m_Started.store(true, std::memory_order_release);
    m_Started.notify_one();
    return true;
}

void Thread::Join(bool requestQuit)
{
    if (IsRunning() && requestQuit)
        RequestQuit();

    // True when the entry calls Join on its own Thread, for example while destroying its owner.
    const bool joiningItself = m_HasThread && pthread_equal(m_Thread, pthread_self()) != 0;
    if (joiningItself)
        ErrorString(FormatString("***Thread '%s' tried to join itself!***", NameForMessage(m_Name)).c_str());

    if (m_HasThread)
    {
        // Joining oneself is the deadlock the platform reports; say so without asking it.
        const int error = joiningItself ? EDEADLK : pthread_join(m_Thread, nullptr);
        if (error != 0)
            ErrorString(FormatString("Error joining threads: %d", error).c_str());
        // Nobody can join it once the handle is gone: let it release itself when it ends.
        if (joiningItself)
            pthread_detach(m_Thread);
        m_HasThread = false;
        m_Thread = pthread_t();
    }
    __atomic_store_n(&m_Running, false, __ATOMIC_SEQ_CST);
}

void Thread::RequestQuit()
{
    __atomic_store_n(&m_QuitRequested, true, __ATOMIC_SEQ_CST);
}

bool Thread::IsQuitRequested() const
{
    return __atomic_load_n(&m_QuitRequested, __ATOMIC_SEQ_CST);
}

bool Thread::IsRunning() const
{
    return __atomic_load_n(&m_Running, __ATOMIC_SEQ_CST);
}

// Without a running thread the value is only remembered, and the next Start applies it.
void Thread::SetPriority(int32_t priority)
{
    if (priority == m_Priority)
        return;
    m_Priority = priority;
    if (m_HasThread && IsRunning())
        ApplyPriority(priority);
}

int32_t Thread::GetPriority() const
{
    return m_Priority;
}

void Thread::SetName(const char* name)
{
    m_Name = name;
}

const char* Thread::GetName() const
{
    return m_Name;
}

// With creation priority 50 and limits 1 to 99, 4 gives 99, 2 gives 50 and 1 gives 1 + 49 / 2 =
// 25; other values, 0 and 3 included, give 1. Where both limits are 0, as for Linux's default
// policy, a creation priority of 0 maps to 0 throughout and ApplyPriority changes nothing.
int32_t Thread::MapPriority(int32_t priority, int32_t creationPriority, int32_t minimum, int32_t maximum)
{
    switch (priority)
    {
    case 4:
        return maximum;
    case 2:
        return creationPriority;
    case 1:
        return minimum + (creationPriority - minimum) / 2;
    default:
        return minimum;
    }
}

void Thread::ApplyPriority(int32_t priority)
{
    int policy = 0;
    sched_param parameters;
    if (pthread_getschedparam(m_Thread, &policy, &parameters) != 0)
        return;
    const int32_t minimum = sched_get_priority_min(policy);
    const int32_t maximum = sched_get_priority_max(policy);
    const int32_t wanted = MapPriority(priority, m_CreationPriority, minimum, maximum);
    if (wanted == parameters.sched_priority)
        return;
    // Raising a priority may need privileges the process lacks; the thread then keeps its own.
    parameters.sched_priority = wanted;
    pthread_setschedparam(m_Thread, policy, &parameters);
}

timespec Thread::SleepInterval(double seconds)
{
    timespec interval = {0, 0};
    // NaN passes both range checks below, and converting it to an integer is undefined, so it is
    // answered here with a zero interval.
    if (std::isnan(seconds))
        return interval;
    // Beyond this the single-precision seconds no longer fit the integer conversion.
    const double kLongest = 1.0e9;
    if (seconds > kLongest)
        seconds = kLongest;
    else if (seconds < -kLongest)
        seconds = -kLongest;

    // The cast truncates toward zero, so negative values are first shifted by almost one. For -0.5
    // the sum is about -1.5, which truncates to -1; the rest is 0.5, giving {-1, 500000000}. 1.25
    // gives {1, 250000000}.
    float whole = (float)seconds;
    if (whole < 0.0f)
        whole += -0.99999994f;
    int64_t wholeSeconds = (int64_t)whole;
    int64_t nanoseconds = (int64_t)((seconds - (double)wholeSeconds) * 1000000.0) * 1000;
    // Single precision may round the whole seconds past the value; carry so the interval stays valid.
    while (nanoseconds < 0)
    {
        nanoseconds += 1000000000;
        --wholeSeconds;
    }
    // For example, 16777217.0 becomes 16777216 in single precision and leaves a rest of a full
    // second, which is carried back. 16777219.0 rounds up to 16777220 instead and is corrected by
    // the loop above.
    while (nanoseconds >= 1000000000)
    {
        nanoseconds -= 1000000000;
        ++wholeSeconds;
    }
    interval.tv_sec = (time_t)wholeSeconds;
    interval.tv_nsec = (long)nanoseconds;
    return interval;
}

void Thread::SleepSeconds(double seconds)
{
    timespec interval = SleepInterval(seconds);
    if (interval.tv_sec < 0)
        return;
    timespec remaining;
    // An interrupted sleep goes on with the time left, so signals do not shorten it.
    while (nanosleep(&interval, &remaining) != 0 && errno == EINTR)
        interval = remaining;
}

pthread_t Thread::CurrentThreadId()
{
    return pthread_self();
}

double Thread::GetCPUSeconds() const
{
    clockid_t clock;
    timespec time;
    if (!m_HasThread || pthread_getcpuclockid(m_Thread, &clock) != 0 || clock_gettime(clock, &time) != 0)
        return -1.0;
    return (double)time.tv_sec + (double)time.tv_nsec * 1e-9;
}
