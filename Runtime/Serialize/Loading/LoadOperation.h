#pragma once
// LoadOperation: a preload operation that reads objects on the "VexelPreload" thread through the
// persistent manager while the main thread integrates the heavy assets among them one by one,
// within its per-frame time slice. Scene loading derives from it.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/Loading/PreloadManagerOperation.h"

class Object;
struct LoadProgress;

// Single producer (the loading thread), single consumer (the main thread): instance IDs in a chain
// of blocks. Each block is a ring; a full block gets a new one behind it, so the total doubles.
class IntegrationQueue
{
public:
    static constexpr int32_t kInitialBlockSize = 4096;

    explicit IntegrationQueue(int32_t maximumSize = -1, int32_t initialBlockSize = kInitialBlockSize,
                              MemoryLabel label = kMemSerialization);
    ~IntegrationQueue();
    IntegrationQueue(const IntegrationQueue&) = delete;
    IntegrationQueue& operator=(const IntegrationQueue&) = delete;

    // Loading thread. False when the ID was dropped (the maximum size is reached, or no blocks).
    bool Push(int32_t instanceID);
    // Main thread. True when the queue is empty afterwards; false at once when the loading thread
    // holds the activation-queue lock.
    bool IntegrateWithinTimeSlice(int32_t timeSliceMs);
    // Main thread, once the loading side is done: the queue is left without blocks.
    void FreeBlocks();

    int32_t GetBytesQueued() const { return m_BytesQueued.load(std::memory_order_seq_cst); }
    int32_t GetCapacity() const { return m_Capacity.load(std::memory_order_seq_cst); }
    int32_t GetBlockCount() const;
    // Size of the n-th block from the read block; 0 past the last.
    int32_t GetBlockSize(int32_t index) const;

private:
    struct Block
    {
        uint8_t* data;
        bool ownsData;
        MemoryLabel label;
        uint32_t size;
        std::atomic<uint32_t> readPosition;
        std::atomic<uint32_t> writePosition;
        std::atomic<Block*> next;
    };

    Block* NewBlock(uint32_t size);
    void DeleteBlock(Block* block);

    int32_t m_MaximumSize;
    int32_t m_InitialBlockSize;
    MemoryLabel m_Label;
    std::atomic<int32_t> m_Capacity;
    std::atomic<int32_t> m_BytesQueued;
    std::atomic<Block*> m_ReadBlock;
    Block* m_WriteBlock;
};

// Texture (27), Mesh (43) and the unregistered class 74.
bool IsEarlyIntegratedClass(int32_t classID);
// IsEarlyIntegratedClass, Material (21) or the unregistered class 213.
bool IsAssetClass(int32_t classID);

// Hooks of the procedural-material system, which sits above this library; unset ones mean there is
// no such system.
struct ProceduralMaterialLoadHooks
{
    void (*incrementLoadCount)() = nullptr;
    bool (*isBusy)() = nullptr;
    // Main thread, each integration step while the system is busy; waitForAll while stopping.
    void (*update)(bool waitForAll) = nullptr;
};
// Null restores the hooks that do nothing.
void SetProceduralMaterialLoadHooks(const ProceduralMaterialLoadHooks* hooks);
const ProceduralMaterialLoadHooks& GetProceduralMaterialLoadHooks();

class LoadOperation : public PreloadManagerOperation
{
public:
    static constexpr float kLoadingWeight = 0.9f;

    LoadOperation();
    ~LoadOperation() override;

    void Perform() override;
    bool IntegrateTimeSliced(int32_t timeSliceMs) override;
    void IntegrateMainThread() override;

    dynamic_array<int32_t>& GetInstanceIDs() { return m_InstanceIDs; }
    IntegrationQueue& GetIntegrationQueue() { return m_IntegrationQueue; }

    // The per-object loading callback: pushes heavy assets for early integration and publishes the
    // progress. userData is the operation.
    static void PushForEarlyIntegration(Object& object, void* userData);

protected:
    // A progress record over m_Progress with the loading weight and the early-integration callback.
    void BeginProgress(LoadProgress& progress, int32_t total);
    // Copies the record's value into m_Progress (the record counts skipped entries too).
    void PublishProgress();
    void EndProgress();
    void PushAllThreadedObjects();

    dynamic_array<int32_t> m_InstanceIDs;
    IntegrationQueue m_IntegrationQueue;

private:
    // Set only while Perform runs (loading thread).
    LoadProgress* m_ActiveProgress;
};
