// Memory, threads, result texts and the host configuration of the kit.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Platform/AudioKit/AudioKitHost.h"
#include "Platform/AudioKit/KitInternal.h"

namespace AudioKit
{
namespace
{
// Null until Memory_Initialize installs callbacks; meanwhile KitAlloc falls back to malloc.
MemoryAllocCallback gAlloc = nullptr;
MemoryReallocCallback gRealloc = nullptr;
MemoryFreeCallback gFree = nullptr;
uint32_t gMemoryTypes = kMemoryAll;
uint32_t gDebugLevel = 0;

// Blocks carry their size in front, so a free without the callbacks still works after a change of them.
struct BlockHeader
{
    // Bytes the caller asked for, without this header.
    uint64_t size;
    // Address of the free callback that matches the block's allocator, or 0 for a block from
    // malloc.
    uint64_t viaCallbacks;
};
// KitAlloc returns the address just past the header, so a 16-byte header keeps whatever 16-byte
// alignment the allocator gave.
static_assert(sizeof(BlockHeader) == 16, "blocks stay 16-byte aligned");

// Indexed directly by result code, so the order is fixed: entry 10 is the text for
// kErrChannelAlloc, entry 25 the one for kErrFormat. An entry dropped from the middle would shift
// all later texts and leave a null pointer at the end.
const char* const kResultText[kResultCount] = {
    "No errors.",
    "Tried to call a command on a channel that was already stopped.",
    "Tried to call a command on a channel that is inactive.",
    "Tried to call a command on a channel that has been released.",
    "The output mode given is not supported by the device.",
    "A call was made while the DSP was in use.",
    "The requested CD command is not supported.",
    "The CD drive could not be found.",
    "The CD drive is not ready.",
    "The CD drive is busy.",
    "Error trying to allocate a channel. ",
    "The specified channel has been reused to play another sound.",
    "A command was given that the output does not support.",
    "Too many channel groups were created.",
    "The DSP unit could not be connected.",
    "A DSP unit was given where it cannot be used.",
    "DSP units may not be connected to themselves or in a loop.",
    "The DSP unit is not in the state the call needs.",
    "The DSP unit could not be found.",
    "Error loading file.",
    "Could not seek in the file.",
    "The media was ejected while reading.",
    "End of file reached while trying to read data. ",
    "File not found.",
    "The file could not be unwound.",
    "Unsupported file or audio format. ",
    "The file header is damaged.",
    "The file has more than one sound where one was expected.",
    "The HTTP request failed.",
    "The HTTP server refused the request.",
    "The audio system could not be initialised. ",
    "The audio system is already initialised.",
    "An error occurred that should not happen.",
    "The file handle is invalid.",
    "The call needs a hardware voice.",
    "Not enough hardware voices.",
    "An invalid object handle was used. ",
    "An invalid parameter was passed to this function. ",
    "A call was made at a time it is not allowed.",
    "The speaker mode cannot be used with this output.",
    "No speakers are set for the sound.",
    "The channel group has no speaker position.",
    "The speaker index is not valid.",
    "Not enough memory or resources. ",
    "The sound was not made with the mode the call needs.",
    "The sound does not have the 3D flag.",
    "The sound cannot be used this way.",
    "The call needs a software sound.",
    "There was no network connection.",
    "The network lookup failed.",
    "The network operation failed.",
    "The network request timed out.",
    "The sound is not loaded yet.",
    "The operation needs more data.",
    "Operation could not be performed because specified sound/DSP connection is not ready. ",
    "The output could not be created.",
    "The output is not enabled.",
    "The output could not be created.",
    "The output device could not be initialised.",
    "The output refused the sound format.",
    "The output could not start.",
    "The output refused the write.",
    "The plug-in could not be found.",
    "The plug-in has no more instances.",
    "The plug-in resource could not be found.",
    "The recording device was lost.",
    "Reverb instance is not valid.",
    "The sound is still being loaded.",
    "The sub-sound is already in use.",
    "The sub-sound is already used by another sound.",
    "The sub-sound cannot be used as a stream.",
    "The tag could not be found.",
    "Too many channels are asked for.",
    "The call is not supported for this stream.",
    "The call is not supported for this sound.",
    "The geometry object is busy.",
    "The call is not supported for a virtual voice.",
    "The version of the data is not supported.",
    "The audio system is not initialised. ",
    "A callback was given a bad value.",
    "The operation is not supported. ",
    "The output is not initialised.",
    "The event could not be found.",
    "The event failed.",
    "The event has no more instances.",
    "The event is still being used.",
    "The event information is missing.",
    "The event has not started.",
    "The music has not been loaded.",
    "The music channel could not be found.",
    "The reverb property cannot be used.",
    "The event project could not be loaded.",
    "The event project version is not supported.",
    "The event project has no sound definitions.",
    "The media could not be found.",
    "The event is in the wrong state.",
};

HostConfigState gHostConfig;
} // namespace

const char* ErrorString(Result result)
{
    // Result is a plain int, so negative values must be refused as well before it is used as an
    // index.
    if (result < 0 || result >= kResultCount)
        return "Unknown error.";
    return kResultText[result];
}

Result Memory_Initialize(void* pool, int poolLength, MemoryAllocCallback alloc, MemoryReallocCallback realloc,
                         MemoryFreeCallback free, uint32_t memoryTypes)
{
    // A fixed pool is not offered: the engine passes its own allocator.
    if (pool != nullptr || poolLength != 0)
        return kErrUnsupported;
    // Allocation and free must come as a pair, since a block from one allocator cannot go back to
    // another. Passing null for both returns new blocks to malloc.
    if ((alloc == nullptr) != (free == nullptr))
        return kErrInvalidParam;
    gAlloc = alloc;
    gRealloc = realloc;
    gFree = free;
    gMemoryTypes = memoryTypes;
    return kOK;
}

Result Debug_SetLevel(uint32_t level)
{
    gDebugLevel = level;
    return kOK;
}

void* KitAlloc(size_t size, uint32_t type)
{
    // Callbacks take a 32-bit size, so the sum with the header must not wrap. The largest accepted
    // size is 4294967279, which gives a total of exactly 4294967295.
    if (size > UINT32_MAX - sizeof(BlockHeader))
        return nullptr;
    // Every bit of the type must be in the mask. With a mask of 0x4, sample data (0x4) goes to the
    // callback and a DSP buffer (0x8) to malloc; kMemoryNormal is 0 and so matches any mask.
    const bool viaCallbacks = gAlloc != nullptr && (gMemoryTypes & type) == type;
    const uint32_t total = (uint32_t)(size + sizeof(BlockHeader));
    void* block = viaCallbacks ? gAlloc(total, type) : std::malloc(total);
    if (block == nullptr)
        return nullptr;
    BlockHeader* header = static_cast<BlockHeader*>(block);
    header->size = size;
    // Keeping the function itself, not just a flag, lets KitFree return the block to the allocator
    // it came from after Memory_Initialize has been called again.
    header->viaCallbacks = viaCallbacks ? (uint64_t)(uintptr_t)gFree : 0;
    return header + 1;
}

void* KitAllocZero(size_t size, uint32_t type)
{
    void* block = KitAlloc(size, type);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

// Accepts null. The header does not record the memory type, so the callback receives whatever type
// the caller passes here.
void KitFree(void* pointer, uint32_t type)
{
    if (pointer == nullptr)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(pointer) - 1;
    if (header->viaCallbacks != 0)
        reinterpret_cast<MemoryFreeCallback>((uintptr_t)header->viaCallbacks)(header, type);
    else
        std::free(header);
}

// The copy belongs to the caller and is released with KitFree. Null comes back both for null text
// and for a failed allocation.
char* KitStrDup(const char* text, uint32_t type)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(KitAlloc(length + 1, type));
    if (copy != nullptr)
        std::memcpy(copy, text, length + 1);
    return copy;
}

KitMutex::KitMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, so a thread that already holds the mutex can lock it again without deadlocking;
    // each lock needs its own unlock.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_Mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

KitMutex::~KitMutex()
{
    pthread_mutex_destroy(&m_Mutex);
}

KitCondition::KitCondition()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Must be the same clock that WaitFor reads for its deadline. The default is the realtime
    // clock, against which a monotonic deadline would be meaningless.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_Cond, &attributes);
    pthread_condattr_destroy(&attributes);
}

KitCondition::~KitCondition()
{
    pthread_cond_destroy(&m_Cond);
}

// The caller holds the mutex, once only, because the wait gives up a single level of a recursive
// lock. False means the time ran out; true can also be a spurious wakeup, so the caller has to
// test its condition again.
bool KitCondition::WaitFor(KitMutex& mutex, uint64_t nanoseconds)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The nanosecond field must stay below one second, so the excess is carried: 900000000 plus a
    // wait of 200000000 makes 1100000000, which adds 1 second and leaves 100000000.
    const uint64_t total = (uint64_t)deadline.tv_nsec + nanoseconds;
    deadline.tv_sec += (time_t)(total / 1000000000ull);
    deadline.tv_nsec = (long)(total % 1000000000ull);
    return pthread_cond_timedwait(&m_Cond, mutex.Native(), &deadline) != ETIMEDOUT;
}

// Calling it on a running thread succeeds and changes nothing, so the new entry and argument are
// ignored. After a failed creation the flag stays false and a later call can try again.
bool KitThread::Start(void* (*entry)(void*), void* argument, const char* name)
{
    if (started)
        return true;
    if (pthread_create(&thread, nullptr, entry, argument) != 0)
        return false;
    // Linux limits thread names to 16 bytes with the terminator and rejects longer ones, so the
    // name is cut to 15 characters.
    char shortName[16];
    std::strncpy(shortName, name, sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = '\0';
    pthread_setname_np(thread, shortName);
    started = true;
    return true;
}

// Blocks until the entry function returns. Does nothing if no thread was started, and clearing the
// flag allows another Start.
void KitThread::Join()
{
    if (!started)
        return;
    pthread_join(thread, nullptr);
    started = false;
}

uint64_t MonotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

// Hands out the shared instance, not a copy, so callers see later changes by SetHostOutputConfig.
// No lock guards it.
HostConfigState& GetHostConfig()
{
    return gHostConfig;
}

void SetHostOutputConfig(const HostOutputConfig& config)
{
    gHostConfig.headless = config.headless;
    // Clearing first means a null path removes the one set earlier.
    gHostConfig.wavPath[0] = '\0';
    if (config.wavPath != nullptr)
    {
        // strncpy writes no terminator when the path fills the buffer, hence the explicit one
        // below; a longer path is cut short.
        std::strncpy(gHostConfig.wavPath, config.wavPath, sizeof(gHostConfig.wavPath) - 1);
        gHostConfig.wavPath[sizeof(gHostConfig.wavPath) - 1] = '\0';
    }
    gHostConfig.clock = config.clock;
}

void ResetHostOutputConfig()
{
    SetHostOutputConfig(HostOutputConfig());
}

void LockSystem(SystemImpl& system)
{
    pthread_mutex_lock(&system.lock);
    // Only the outermost lock records the owner; nested ones just raise the depth. Both fields
    // change only while the mutex is held.
    if (system.lockDepth++ == 0)
        system.lockOwner = pthread_self();
}

void UnlockSystem(SystemImpl& system)
{
    // The owner is cleared before the mutex is released; done afterwards, it could erase the id of
    // the thread that locked next.
    if (--system.lockDepth == 0)
        system.lockOwner = pthread_t{};
    pthread_mutex_unlock(&system.lock);
}

bool HoldsSystemLock(SystemImpl& system)
{
    // Only the owner can see its own id here while it holds the lock.
    return system.lockDepth.load() > 0 && pthread_equal(system.lockOwner.load(), pthread_self());
}

KitScope::KitScope(SystemImpl* system) : m_System(system)
{
    // The catch-up runs before the lock is taken, as it may wait for the mixer thread to mix. A
    // thread already holding the lock skips it, so that it never waits here with the lock held,
    // and the mixer thread skips it so that it does not wait for itself.
    if (system->clockDriven && system->initialized && !HoldsSystemLock(*system) &&
        !pthread_equal(system->mixerThreadId.load(), pthread_self()))
        CatchUpToClock(*system);
    LockSystem(*system);
}

// Releases one level only; in a nested scope the thread still holds the system afterwards.
KitScope::~KitScope()
{
    UnlockSystem(*m_System);
}
} // namespace AudioKit
