/*
 * Reads objects on a loading thread and hands their instance IDs to the main thread, which
 * integrates them in time slices. Perform runs the threaded load; its per-object callback queues
 * textures, meshes and the like early and publishes progress, and whatever the persistent manager
 * still lists as threaded is queued at the end. IntegrateTimeSliced drains the queue on the main
 * thread, and IntegrateMainThread then frees its blocks. The two threads share the queue through
 * atomic positions and counters, so the order in which these are updated matters.
 */
#include "Runtime/Serialize/Loading/LoadOperation.h"

#include <algorithm>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Misc/HookTables.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Serialize/LoadProgress.h"
#include "Runtime/Serialize/PersistentManager.h"

namespace
{
ProceduralMaterialLoadHooks gProceduralMaterialHooks;
HookTableState gProceduralMaterialHooksTable("ProceduralMaterialLoadHooks");

// Classes with no registered class in this engine; the tests against them never match.
const int32_t kEarlyIntegratedUnregisteredClass = 74;
const int32_t kAssetUnregisteredClass = 213;

// Halving the value instead of doubling the result in the test avoids overflow near the top of the
// range. For 5000 the loop continues while the result is at most 2500 and so stops at 4096; 0
// gives 1.
uint32_t LargestPowerOfTwoNotAbove(uint32_t value)
{
    uint32_t result = 1;
    while (result <= value / 2)
        result *= 2;
    return result;
}
} // namespace

void SetProceduralMaterialLoadHooks(const ProceduralMaterialLoadHooks* hooks)
{
    // The table is copied, so the caller's structure need not outlive the call.
    gProceduralMaterialHooksTable.MarkInstalled();
    gProceduralMaterialHooks = hooks != nullptr ? *hooks : ProceduralMaterialLoadHooks();
}

const ProceduralMaterialLoadHooks& GetProceduralMaterialLoadHooks()
{
    gProceduralMaterialHooksTable.CheckInstalled();
    return gProceduralMaterialHooks;
}

// Tests derivation, not equality, so subclasses of a texture or mesh class count as well.
bool IsEarlyIntegratedClass(int32_t classID)
{
    return IsDerivedFromClassID(classID, ClassID::Texture) || IsDerivedFromClassID(classID, ClassID::Mesh) ||
           IsDerivedFromClassID(classID, kEarlyIntegratedUnregisteredClass);
}

bool IsAssetClass(int32_t classID)
{
    return IsEarlyIntegratedClass(classID) || IsDerivedFromClassID(classID, ClassID::Material) ||
           IsDerivedFromClassID(classID, kAssetUnregisteredClass);
}

// ---------------------------------------------------------------------------------------------------
// IntegrationQueue

IntegrationQueue::IntegrationQueue(int32_t maximumSize, int32_t initialBlockSize, MemoryLabel label)
    : m_MaximumSize(maximumSize), m_InitialBlockSize(initialBlockSize), m_Label(label), m_Capacity(0),
      m_BytesQueued(0), m_ReadBlock(nullptr), m_WriteBlock(nullptr)
{
    // Positions are masked with size - 1, so a block is a power of two of whole IDs.
    const uint32_t size = LargestPowerOfTwoNotAbove((uint32_t)std::max(initialBlockSize, 4));
    Block* block = NewBlock(size);
    m_ReadBlock.store(block, std::memory_order_seq_cst);
    m_WriteBlock = block;
    m_Capacity.store((int32_t)size, std::memory_order_seq_cst);
}

IntegrationQueue::~IntegrationQueue()
{
    FreeBlocks();
}

// The block is returned unlinked and without touching m_Capacity; the caller has to do both.
IntegrationQueue::Block* IntegrationQueue::NewBlock(uint32_t size)
{
    Block* block = VexelNew<Block>(m_Label);
    block->data = static_cast<uint8_t*>(VEXEL_MALLOC(m_Label, size));
    block->ownsData = true;
    block->label = m_Label;
    block->size = size;
    block->readPosition.store(0, std::memory_order_seq_cst);
    block->writePosition.store(0, std::memory_order_seq_cst);
    block->next.store(nullptr, std::memory_order_seq_cst);
    return block;
}

void IntegrationQueue::DeleteBlock(Block* block)
{
    // The data goes back under the label stored in the block, the block itself under the queue's
    // label, matching the two allocations in NewBlock.
    if (block->ownsData)
        VEXEL_FREE(block->label, block->data);
    VexelDelete(block, m_Label);
}

void IntegrationQueue::FreeBlocks()
{
    // Taking the chain out first makes a second call harmless: it finds null and just resets the
    // counters. No block is made afterwards, so later pushes return false and integration reports
    // an empty queue.
    Block* block = m_ReadBlock.exchange(nullptr, std::memory_order_seq_cst);
    while (block != nullptr)
    {
        Block* next = block->next.load(std::memory_order_seq_cst);
        DeleteBlock(block);
        block = next;
    }
    m_WriteBlock = nullptr;
    m_Capacity.store(0, std::memory_order_seq_cst);
    m_BytesQueued.store(0, std::memory_order_seq_cst);
}

int32_t IntegrationQueue::GetBlockCount() const
{
    int32_t count = 0;
    for (Block* block = m_ReadBlock.load(std::memory_order_seq_cst); block != nullptr;
         block = block->next.load(std::memory_order_seq_cst))
        ++count;
    return count;
}

int32_t IntegrationQueue::GetBlockSize(int32_t index) const
{
    // Blocks that the reader has drained and deleted are no longer in the chain, so index 0 moves
    // on as integration proceeds.
    Block* block = m_ReadBlock.load(std::memory_order_seq_cst);
    for (int32_t i = 0; i < index && block != nullptr; ++i)
        block = block->next.load(std::memory_order_seq_cst);
    return block != nullptr ? (int32_t)block->size : 0;
}

bool IntegrationQueue::Push(int32_t instanceID)
{
    Block* block = m_WriteBlock;
    if (block == nullptr)
        return false;
    const int32_t queued = m_BytesQueued.load(std::memory_order_seq_cst);
    // A negative maximum means no limit. With a maximum of 10 and 8 bytes queued the room is 2,
    // less than a whole ID, so the ID is dropped.
    const int32_t room = m_MaximumSize < 0 ? 4 : std::min(4, m_MaximumSize - queued);
    const uint32_t write = block->writePosition.load(std::memory_order_seq_cst);
    const uint32_t read = block->readPosition.load(std::memory_order_seq_cst);
    // Positions only count up and may wrap at 32 bits; the unsigned difference write - read is
    // still the fill level, and the mask gives the place in the ring.
    const uint32_t offset = write & (block->size - 1);
    // The smaller of the bytes up to the ring's end and the free bytes. With size 16, write 20 and
    // read 8, the offset is 4 and the space min(12, 4) = 4, so the ID just fits and fills the
    // block.
    const uint32_t space = std::min(block->size - offset, block->size - (write - read));
    bool stored = false;
    if (std::min<int64_t>(room, space) == 4)
    {
        std::copy_n(reinterpret_cast<const uint8_t*>(&instanceID), 4, block->data + offset);
        // Advanced after the copy, because the reader takes the bytes as soon as it sees the new
        // position.
        block->writePosition.fetch_add(4, std::memory_order_seq_cst);
        m_BytesQueued.fetch_add(4, std::memory_order_seq_cst);
        stored = true;
    }

    const uint32_t nowWritten = block->writePosition.load(std::memory_order_seq_cst);
    const uint32_t nowRead = block->readPosition.load(std::memory_order_seq_cst);
    const bool maximumReached =
        m_MaximumSize >= 0 && m_BytesQueued.load(std::memory_order_seq_cst) >= m_MaximumSize;
    // Growing as soon as the block is full, rather than at the next push, means that push already
    // finds an empty block. At the maximum no block is added, and the ring is reused once the
    // reader has made room.
    if (nowWritten - nowRead == block->size && !maximumReached)
    {
        // Doubles the total; the capacity never passes what an int32 holds.
        const int32_t capacity = m_Capacity.load(std::memory_order_seq_cst);
        if (capacity > 0 && capacity <= 0x3fffffff)
        {
            // A capacity of 4096 gives 8191, hence another 4096 and a total of 8192. At the limit
            // 0x3fffffff the new block is 0x40000000 bytes, and the sum is exactly the largest
            // int32.
            const uint32_t size = LargestPowerOfTwoNotAbove((uint32_t)(2 * capacity - 1));
            Block* added = NewBlock(size);
            // Counted before the block is linked, so the reader cannot subtract a size that was
            // not yet added.
            m_Capacity.fetch_add((int32_t)size, std::memory_order_seq_cst);
            // Once the link is visible the reader may delete the old block, so the producer must
            // not touch it after this store.
            block->next.store(added, std::memory_order_seq_cst);
            m_WriteBlock = added;
        }
    }
    return stored;
}

bool IntegrationQueue::IntegrateWithinTimeSlice(int32_t timeSliceMs)
{
    if (m_BytesQueued.load(std::memory_order_seq_cst) == 0)
        return true;
    PersistentManager* manager = GetPersistentManagerIfExists();
    const uint64_t start = GetTimeBaseTicks();
    for (;;)
    {
        const uint64_t now = GetTimeBaseTicks();
        const uint64_t elapsedNs = now > start ? TicksToNanoseconds(now - start) : 0;
        // Whole milliseconds are compared: 2.9 ms counts as 2 and still passes a slice of 3. The
        // test comes before each object, so a slice of 0 integrates nothing and one slow object
        // can overrun the slice.
        if ((int32_t)(float)(elapsedNs / 1000000) >= timeSliceMs)
            break;

        Block* block = m_ReadBlock.load(std::memory_order_seq_cst);
        if (block == nullptr)
            break;
        const uint32_t read = block->readPosition.load(std::memory_order_seq_cst);
        const uint32_t write = block->writePosition.load(std::memory_order_seq_cst);
        const uint32_t offset = read & (block->size - 1);
        if (std::min(block->size - offset, write - read) < 4)
        {
            // The loader may have linked the next block only after this one was emptied.
            Block* next = block->next.load(std::memory_order_seq_cst);
            if (next == nullptr || write != read)
                break;
            m_Capacity.fetch_sub((int32_t)block->size, std::memory_order_seq_cst);
            m_ReadBlock.store(next, std::memory_order_seq_cst);
            DeleteBlock(block);
            continue;
        }

        int32_t instanceID = 0;
        std::copy_n(block->data + offset, 4, reinterpret_cast<uint8_t*>(&instanceID));
        // Without a manager the IDs are still consumed, so the queue empties.
        if (manager != nullptr)
        {
            // Never wait for the loader: it registers objects under this lock.
            if (!manager->TryLockActivationQueue())
                return false;
            manager->IntegrateObjectAndUnlock(instanceID);
        }
        // Advanced only after the integration, so an ID whose lock attempt failed stays queued for
        // the next call.
        block->readPosition.fetch_add(4, std::memory_order_seq_cst);
        m_BytesQueued.fetch_sub(4, std::memory_order_seq_cst);

        // The link is loaded before the write position. A linked successor means the producer is
        // finished with this block, so equal positions then show that it is drained for good.
        Block* next = block->next.load(std::memory_order_seq_cst);
        if (next != nullptr && block->writePosition.load(std::memory_order_seq_cst) ==
                                   block->readPosition.load(std::memory_order_seq_cst))
        {
            m_Capacity.fetch_sub((int32_t)block->size, std::memory_order_seq_cst);
            m_ReadBlock.store(next, std::memory_order_seq_cst);
            DeleteBlock(block);
        }
    }
    return m_BytesQueued.load(std::memory_order_seq_cst) == 0;
}

// ---------------------------------------------------------------------------------------------------
// LoadOperation

LoadOperation::LoadOperation() : m_InstanceIDs(kMemDynamicArray), m_ActiveProgress(nullptr) {}

LoadOperation::~LoadOperation()
{
    m_IntegrationQueue.FreeBlocks();
}

void LoadOperation::PushForEarlyIntegration(Object& object, void* userData)
{
    LoadOperation* operation = static_cast<LoadOperation*>(userData);
    if (IsEarlyIntegratedClass(object.GetCachedClassID()))
        operation->m_IntegrationQueue.Push(object.GetInstanceID());
    // Published for light objects too, since this callback is what moves the visible progress
    // during the load.
    operation->PublishProgress();
}

void LoadOperation::BeginProgress(LoadProgress& progress, int32_t total)
{
    progress.weight = kLoadingWeight;
    progress.totalItems = total;
    progress.doneItems = 0;
    progress.value = 0.0f;
    progress.callbacks.clear();
    progress.callbacks.push_back(LoadProgress::Callback{&LoadOperation::PushForEarlyIntegration, this});
    m_ActiveProgress = &progress;
}

void LoadOperation::PublishProgress()
{
    // Loading alone never reports more than its weight.
    if (m_ActiveProgress != nullptr)
        SetProgress(std::min(m_ActiveProgress->value, kLoadingWeight));
}

void LoadOperation::EndProgress()
{
    // The last value has to be published before the pointer is cleared, as PublishProgress does
    // nothing without a record.
    PublishProgress();
    m_ActiveProgress = nullptr;
}

void LoadOperation::PushAllThreadedObjects()
{
    PersistentManager* manager = GetPersistentManagerIfExists();
    if (manager == nullptr)
        return;
    dynamic_array<int32_t> pending(kMemTempAlloc);
    manager->CopyThreadedObjectIDs(pending);
    for (int32_t instanceID : pending)
        m_IntegrationQueue.Push(instanceID);
}

void LoadOperation::Perform()
{
    // Counted before the manager check, so an operation that fails below is counted too.
    if (GetProceduralMaterialLoadHooks().incrementLoadCount != nullptr)
        GetProceduralMaterialLoadHooks().incrementLoadCount();
    PersistentManager* manager = GetPersistentManagerIfExists();
    if (manager == nullptr)
    {
        SetFailed(core::string("Cannot load objects: there is no persistent manager"));
        return;
    }
    {
        // Declared before the scope object, so that it is destroyed after it and EndProgress still
        // reads a live record.
        LoadProgress progress;
        BeginProgress(progress, (int32_t)m_InstanceIDs.size());
        // Not left pointing at the record when a read throws.
        struct ProgressScope
        {
            LoadOperation* operation;
            ~ProgressScope() { operation->EndProgress(); }
        } progressScope{this};
        manager->LoadObjectsThreaded(m_InstanceIDs.data(), (int32_t)m_InstanceIDs.size(), progress);
    }
    // Runs after the threaded load has returned, and before progress reaches 1, so the remaining
    // IDs are queued by the time full progress is visible.
    PushAllThreadedObjects();
    m_InstanceIDs.clear_dealloc();
    SetProgress(1.0f);
}

bool LoadOperation::IntegrateTimeSliced(int32_t timeSliceMs)
{
    // The hook is asked only once the queue is empty; the operation stays unfinished while either
    // has work left.
    if (!m_IntegrationQueue.IntegrateWithinTimeSlice(timeSliceMs))
        return false;
    return !(GetProceduralMaterialLoadHooks().isBusy != nullptr && GetProceduralMaterialLoadHooks().isBusy());
}

void LoadOperation::IntegrateMainThread()
{
    // Texture uploads queued by loading threads would run here; nothing in this engine queues them.
    m_IntegrationQueue.FreeBlocks();
}
