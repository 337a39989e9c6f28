#pragma once
// The per-frame scheduler of playable graphs. Graphs are queued for addition, removal or
// destruction from any thread; each of the seven stages applies the queues on the main thread, then
// processes its work items (in parallel and on the main thread) and runs its callbacks. Clocks are
// advanced once per frame and at every fixed step. Nothing in the engine registers a graph: the
// manager runs its hooks over empty lists until a producer adds one.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobNodeRegistry.h"
#include "Runtime/Core/Jobs/LockFreeStack.h"

constexpr int32_t kDirectorStageCount = 7;
constexpr int32_t kDirectorFrameDataClassCount = 5;

class Playable;

// An input of a playable: its weight and the playable feeding it (may be null).
struct PlayableInput
{
    float m_Weight;
    Playable* m_Node;
};

// What the graph walk reads of a playable.
class Playable
{
public:
    virtual ~Playable() = default;
    // Bit 0 set: unchanged since the last walk.
    virtual uint32_t GetState() const = 0;
    // Called when the playable's weight is above 0.
    virtual void Visit(void* dataBlock, Playable* parent) = 0;
    // A pass-through playable hands its full weight on to its inputs.
    virtual bool IsPassThrough() const = 0;
    virtual int32_t GetInputCount() const = 0;
    virtual PlayableInput GetInput(int32_t index) const = 0;
};

// Told when the signature of its work item's walk changed.
class PlayableConsumer
{
public:
    virtual ~PlayableConsumer() = default;
    virtual void Notify(void* dataBlock, uintptr_t secondArgument, uintptr_t firstArgument) = 0;
};

// One unit of a stage: a walk from the playable in the second argument word over the output's data
// block, whose first word holds flags (bit 0 = changed). The first argument word is the graph the
// item belongs to.
struct StageWorkItem
{
    uint32_t* m_DataBlock;
    PlayableConsumer* m_Consumer;
    uintptr_t m_FirstArgument;
    uintptr_t m_SecondArgument;
    uint64_t m_LastSignature;
};
static_assert(sizeof(StageWorkItem) == 40, "a work item is five words");

// The 32 bytes handed to a stage callback; items lists the work items it covers.
struct StageCallbackData
{
    void* m_UserData;
    dynamic_array<StageWorkItem>* m_Items;
    void* m_Reserved[2];
};
static_assert(sizeof(StageCallbackData) == 32, "a callback's data is 32 bytes");

struct StageCallback
{
    void (*m_Function)(StageCallbackData* data);
    StageCallbackData m_Data;
};

struct GraphClock
{
    // 0 and 1: scaled game time; 2: unscaled time.
    int32_t m_Kind = 0;
    int32_t m_UpdateCount = 0;
    double m_Time = 0.0;
    uint64_t m_TickCount = 0;
    // 0 = continuous.
    uint32_t m_TickRate = 0;
    double m_PreviousTime = 0.0;
    uint64_t m_PreviousTickCount = 0;
    uint32_t m_PreviousTickRate = 0;
    float m_TimeScale = 1.0f;
    bool m_Flag = false;

    void Advance(double dt, float timeScale);
};

struct PlayableGraphHandle;

// What the manager reads of a registered graph. The producer fills it before queuing the addition.
class PlayableGraph
{
public:
    PlayableGraph();
    virtual ~PlayableGraph();
    // Run before the destructor when the manager destroys the graph.
    virtual void Cleanup() {}

    PlayableGraphHandle* m_Handle;
    GraphClock* m_Clock;
    // The clock advances at every fixed step instead of once per frame.
    bool m_FixedStepClock;
    dynamic_array<int32_t> m_OutputIdentifiers;
    // The graph's work items; they join its stage's lists when the graph is added.
    dynamic_array<StageWorkItem> m_JobItems;
    dynamic_array<StageWorkItem> m_MainThreadItems;
    int32_t m_Stage;
    // Freed by the manager when it is removed.
    bool m_Owned;
};

// A handle's record: its third field names the graph until the graph is destroyed.
struct PlayableGraphHandle
{
    void* m_First;
    void* m_Second;
    PlayableGraph* m_Graph;
};

class DirectorManager
{
public:
    DirectorManager();
    ~DirectorManager();
    DirectorManager(const DirectorManager&) = delete;
    DirectorManager& operator=(const DirectorManager&) = delete;

    // Any thread. The graph must be allocated with label Director (VexelNew) when it is owned or
    // destroyed by the manager.
    void QueueAddGraph(PlayableGraph* graph);
    void QueueRemoveGraph(PlayableGraph* graph);
    void QueueDestroyGraph(PlayableGraph* graph);

    // Main thread.
    void AddStageCallback(int32_t stage, const StageCallback& callback);
    void RunStage(int32_t stage);
    void AdvanceFrameClocks();
    void AdvanceFixedStepClocks();
    void RefillFrameData();
    void Reset();

    size_t GetGraphCount() const { return m_Graphs.size(); }
    PlayableGraph* GetGraph(size_t index) const { return m_Graphs[index]; }
    size_t GetStageJobItemCount(int32_t stage) const { return m_StageJobs[stage].size(); }
    size_t GetStageMainThreadItemCount(int32_t stage) const { return m_StageMainThread[stage].size(); }
    size_t GetFrameClockCount() const { return m_FrameClocks.size(); }
    size_t GetFixedStepClockCount() const { return m_FixedClocks.size(); }
    size_t GetOutputIdentifierCount() const { return m_OutputIdentifiers.size(); }
    // Jobs submitted by the hooks since start-up.
    uint64_t GetSubmittedJobCount() const { return m_SubmittedJobs; }

    // The walk of one work item: a signature of the graph's shape below root.
    static uint64_t PlayableGraphWalk(Playable* root, void* dataBlock);
    static void ProcessWorkItem(StageWorkItem& item);

private:
    struct RequestNode
    {
        std::atomic<uint32_t> m_NextIndex{0};
        uint32_t m_NodeIndex = 0;
        PlayableGraph* m_Graph = nullptr;
    };
    struct FrameDataBlock
    {
        std::atomic<uint32_t> m_NextIndex{0};
        uint32_t m_NodeIndex = 0;
        dynamic_array<void*> m_First{kMemDirector};
        dynamic_array<void*> m_Second{kMemDirector};
    };

    void PushRequest(LockFreeStack<RequestNode>& stack, PlayableGraph* graph);
    PlayableGraph* PopRequest(LockFreeStack<RequestNode>& stack);
    void ApplyRemovals();
    void ApplyAdditions();
    void ApplyDestructions();
    // Takes the graph out of every list; false (and nothing touched) when it is not registered.
    bool UnregisterGraph(PlayableGraph* graph);
    void AdvanceClocks(dynamic_array<GraphClock*>& clocks, bool fixedStep);

    JobNodeRegistry m_Nodes;
    LockFreeStack<RequestNode> m_Removals;
    LockFreeStack<RequestNode> m_Destructions;
    LockFreeStack<RequestNode> m_Additions;
    // Spent request nodes, reused: the registry keeps every node it numbered until the manager goes.
    LockFreeStack<RequestNode> m_FreeRequests;

    dynamic_array<StageWorkItem> m_StageJobs[kDirectorStageCount];
    dynamic_array<StageWorkItem> m_StageMainThread[kDirectorStageCount];
    dynamic_array<StageCallback> m_StageCallbacks[kDirectorStageCount];
    dynamic_array<GraphClock*> m_FrameClocks;
    dynamic_array<GraphClock*> m_FixedClocks;
    core::map<int32_t, void*, kMemDirector> m_GraphMap;
    dynamic_array<int32_t> m_OutputIdentifiers;
    dynamic_array<void*> m_Pending;
    dynamic_array<PlayableGraph*> m_Graphs;
    // Graphs freed by the pass now applying requests (a removal of an owned graph, a destruction):
    // a later request in the same pass for one of them does nothing. Emptied when the pass ends.
    core::unordered_set<PlayableGraph*, kMemDirector> m_FreedThisPass;

    struct FrameDataClass
    {
        FrameDataClass(const JobNodeRegistry& registry) : m_Stack(registry) {}
        LockFreeStack<FrameDataBlock> m_Stack;
        int32_t m_Requested = 0;
        int32_t m_InUse = 0;
    };
    FrameDataClass m_FrameData[kDirectorFrameDataClassCount];
    bool m_RefillFrameData;
    float m_RefillFactor;

    uint64_t m_SubmittedJobs;
};

// Created by the start-up pass (label Director), destroyed by the shut-down pass; null otherwise.
DirectorManager* GetDirectorManager();
// Adds the manager's life to the start-up registry; called before its start-up pass.
void RegisterDirectorManager();
