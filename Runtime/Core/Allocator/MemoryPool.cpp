/*
 * Carves large blocks into equal elements and threads the free ones into a linked list stored
 * inside the elements themselves, so a free element costs no extra memory. Allocation pops the
 * head of that list and adds a block when the list is empty; release pushes the element back. The
 * locked and unlocked paths share the same bodies. A separate process-wide list owns the
 * registered pools and deletes them when it is destroyed.
 */
#include "Runtime/Core/Allocator/MemoryPool.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/RuntimeStatic.h"

namespace
{
constexpr int32_t kMinElementSize = 8;
constexpr int32_t kBubbleGranularity = 4096;

// Elements need not be pointer-aligned (any element size is allowed): links are read and written bytewise.
inline void* ReadLink(const void* element)
{
    void* next;
    memcpy(&next, element, sizeof(next));
    return next;
}

inline void WriteLink(void* element, void* next)
{
    memcpy(element, &next, sizeof(next));
}

int32_t RoundUpBubbleSize(int32_t bubbleSize, int32_t elementSize)
{
    // Takes the larger of the two sizes, then rounds up to whole 4096-byte steps: 5000 gives (5000
    // + 4095) / 4096 = 2 steps, so 8192. An element of 10000 with a bubble of 4096 gives 3 steps,
    // so 12288, which keeps at least one element per bubble.
    int64_t size = bubbleSize > elementSize ? bubbleSize : elementSize;
    size = (size + kBubbleGranularity - 1) / kBubbleGranularity * kBubbleGranularity;
    return (int32_t)size;
}

// The registered pools; destroying the list destroys the pools in it.
class RegisteredMemoryPools
{
public:
    RegisteredMemoryPools() : m_Pools(kMemPoolAlloc) {}
    ~RegisteredMemoryPools()
    {
        for (MemoryPool* pool : m_Pools)
            VexelDelete(pool, kMemPoolAlloc);
    }
    void Add(MemoryPool* pool) { m_Pools.push_back(pool); }
    MemoryPool* Find(const char* name) const
    {
        for (MemoryPool* pool : m_Pools)
            if (strcmp(pool->GetName(), name) == 0)
                return pool;
        return nullptr;
    }
    size_t Count() const { return m_Pools.size(); }

private:
    dynamic_array<MemoryPool*> m_Pools;
};

// constinit demands constant initialisation, so this object is already usable when static
// initialisers in other translation units run and register pools.
constinit RuntimeStatic<RegisteredMemoryPools> gRegisteredPools(kMemPoolAlloc);

struct RegisteredMemoryPoolsRegistration
{
    RegisteredMemoryPoolsRegistration()
    {
        gRegisteredPools.Initialize("", "", kRuntimeStaticCreateInStartupPass, 0);
    }
};
RegisteredMemoryPoolsRegistration gRegisteredMemoryPoolsRegistration;
} // namespace

// The initialisers build on each other and run in the order the class declares the fields: element
// size, bubble size, then elements per bubble. Keep that order if fields move. Elements of 24
// bytes in a 4096-byte bubble give 170 per bubble, with 16 bytes left unused. No bubble is
// allocated until the first request.
MemoryPool::MemoryPool(bool threadSafe, const char* name, int32_t elementSize, int32_t bubbleSize,
                       MemoryLabel label, int32_t alignment)
    : m_ElementSize(elementSize < kMinElementSize ? kMinElementSize : elementSize),
      m_BubbleSize(RoundUpBubbleSize(bubbleSize, m_ElementSize)),
      m_ElementsPerBubble(m_BubbleSize / m_ElementSize), m_Bubbles(label), m_FreeList(nullptr),
      m_MayGrow(true), m_Alignment(alignment), m_Label(label), m_Name(name != nullptr ? name : ""),
      m_ThreadSafe(threadSafe)
{
}

// Frees whole bubbles without looking for elements still handed out, so pointers to those dangle
// afterwards, and no destructors run for objects left in them.
MemoryPool::~MemoryPool()
{
    for (void* bubble : m_Bubbles)
        FreeWithLabel(bubble, m_Label);
    m_Bubbles.clear_dealloc();
    m_FreeList = nullptr;
}

void* MemoryPool::Allocate(size_t size)
{
    if (!m_ThreadSafe)
        return AllocateUnlocked(size);
    ScopedMutexLock lock(m_Mutex);
    return AllocateUnlocked(size);
}

void MemoryPool::Deallocate(void* element)
{
    if (!m_ThreadSafe)
        return DeallocateUnlocked(element);
    ScopedMutexLock lock(m_Mutex);
    DeallocateUnlocked(element);
}

void* MemoryPool::AllocateUnlocked(size_t size)
{
    if (size > (size_t)m_ElementSize)
    {
        ErrorString(FormatString("requested larger amount than block size! requested: %d, blocksize: %d",
                                 (int)size, m_ElementSize)
                        .c_str());
        return nullptr;
    }
    if (m_FreeList == nullptr)
        AddBubble();
    // Checked again because AddBubble reports failure only by leaving the free list empty.
    if (m_FreeList == nullptr)
        return nullptr;
    void* element = m_FreeList;
    m_FreeList = ReadLink(element);
    return element;
}

void MemoryPool::DeallocateUnlocked(void* element)
{
    if (element == nullptr)
        return;
    // The link overwrites the first bytes of the element, so its old contents are gone after
    // release. The element must come from this pool and be released once: releasing the current
    // head again would link it to itself, and later allocations would all return the same address.
    WriteLink(element, m_FreeList);
    m_FreeList = element;
}

void MemoryPool::AddBubble()
{
    if (!m_MayGrow)
        return;
    char* bubble = static_cast<char*>(AllocateWithLabel(
        (uint64_t)m_BubbleSize, m_Alignment, m_Label, kAllocateOptionReturnNullIfOutOfMemory, "", __LINE__));
    if (bubble == nullptr)
    {
        ErrorString("out of memory!");
        return;
    }
    // Recorded because the destructor frees only the bubbles in this array; the free list cannot
    // tell where a bubble starts.
    m_Bubbles.push_back(bubble);
    // Address order inside the bubble; the last element continues with the old free list.
    for (int32_t i = 0; i < m_ElementsPerBubble - 1; ++i)
        WriteLink(bubble + (size_t)i * m_ElementSize, bubble + (size_t)(i + 1) * m_ElementSize);
    // With one element per bubble the loop above does nothing and this line alone links it. With
    // three elements of 32 bytes, offset 0 links to 32, 32 to 64, and 64 to the old list.
    WriteLink(bubble + (size_t)(m_ElementsPerBubble - 1) * m_ElementSize, m_FreeList);
    m_FreeList = bubble;
}

void RegisterMemoryPool(MemoryPool* pool)
{
    if (pool == nullptr)
        return;
    // Before the start-up pass the list is made on demand; the clean-up pass still destroys it.
    RegisteredMemoryPools* pools = gRegisteredPools.GetOrCreate();
    if (pools == nullptr)
    {
        ErrorString("RegisterMemoryPool: could not create the list of registered pools");
        return;
    }
    pools->Add(pool);
}

void InitializeRegisteredMemoryPools()
{
    gRegisteredPools.Create();
}

void CleanupRegisteredMemoryPools()
{
    gRegisteredPools.Destroy();
}

size_t GetRegisteredMemoryPoolCount()
{
    // Get, unlike the GetOrCreate used for registration, may give null here, so a query made while
    // there is no list answers zero.
    const RegisteredMemoryPools* pools = gRegisteredPools.Get();
    return pools != nullptr ? pools->Count() : 0;
}

MemoryPool* FindRegisteredMemoryPool(const char* name)
{
    const RegisteredMemoryPools* pools = gRegisteredPools.Get();
    return pools != nullptr && name != nullptr ? pools->Find(name) : nullptr;
}
