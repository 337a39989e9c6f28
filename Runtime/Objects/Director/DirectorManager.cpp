/*
 * Drives playable graphs from the player loop. The constructor installs hooks that advance the
 * graph clocks at the start of a frame or fixed step and run one of seven stages at set points of
 * the loop. Adding, removing and destroying a graph is only queued; a stage applies the queues
 * before its own work, so its lists stay still while jobs read them. It then walks its playables
 * on job threads and on the calling thread, waits, and runs its callbacks. A scene unload or
 * leaving play mode resets the manager and destroys the registered graphs.
 */
#include "Runtime/Objects/Director/DirectorManager.h"

#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Misc/RuntimeStatic.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Time/TimeManager.h"

namespace
{
constinit RuntimeStatic<DirectorManager> gDirectorManager(kMemDirector, 16);
bool gDirectorRegistered = false;

constexpr uint64_t kSignatureMultiplier = 0x106689D45497FDB5ull;
// A graph is a tree or a DAG; deeper chains than this are not followed (a cycle would not end).
constexpr int32_t kMaxWalkDepth = 1024;

inline uint64_t RotateLeft(uint64_t value, uint32_t count)
{
    // A count of 0 is split off because shifting a 64-bit value right by 64 is undefined. Input 63
    // arrives here as 64, which masks to 0 and returns the value unrotated.
    count &= 63;
    return count == 0 ? value : (value << count) | (value >> (64 - count));
}

struct Walker
{
    uint8_t changed;
    uint64_t signature;
    uint8_t followAll;
    void* dataBlock;
};

void VisitPlayable(Walker& walker, Playable* node, Playable* parent, float weight, int32_t depth)
{
    // The root has depth 0, so a single chain is followed through 1025 nodes.
    if (node == nullptr || depth > kMaxWalkDepth)
        return;
    if (walker.changed == 1 && (node->GetState() & 1u) == 0)
        walker.changed = 0;
    // Below a zero weight the product stays 0, so nodes reached that way add to the signature but
    // are not visited.
    if (weight > 0.0f)
        node->Visit(walker.dataBlock, parent);
    const int32_t count = node->GetInputCount();
    for (int32_t i = 0; i < count; ++i)
    {
        const PlayableInput input = node->GetInput(i);
        // The rotation depends on the input's position, so swapping two different inputs changes
        // the signature. A null input multiplies to 0 and leaves it as it was.
        walker.signature ^=
            RotateLeft((uint64_t)(uintptr_t)input.m_Node * kSignatureMultiplier, (uint32_t)i + 1);
        // Pass-through nodes are followed even at weight 0; other inputs only with a positive
        // weight. Both kinds have already been mixed into the signature.
        if (input.m_Node != nullptr && input.m_Node->IsPassThrough())
        {
            walker.followAll = 1;
            VisitPlayable(walker, input.m_Node, node, input.m_Weight * weight, depth + 1);
        }
        else if (input.m_Weight > 0.0f)
            VisitPlayable(walker, input.m_Node, node, input.m_Weight * weight, depth + 1);
    }
}

void ProcessJobItem(void* userData, uint32_t index)
{
    // Each index touches its own item only, so the items need no lock among themselves.
    DirectorManager::ProcessWorkItem(static_cast<StageWorkItem*>(userData)[index]);
}

struct ClockJob
{
    GraphClock* const* clocks;
    double scaledDelta;
    double unscaledDelta;
    float timeScale;
    bool fixedStep;
};

void AdvanceClockJob(void* userData, uint32_t index)
{
    const ClockJob& job = *static_cast<const ClockJob*>(userData);
    GraphClock& clock = *job.clocks[index];
    double dt = job.scaledDelta;
    // Fixed-step clocks use the fixed delta whatever their kind. For frame clocks, kinds 0 and 1
    // take scaled time and kind 2 unscaled; another kind advances by 0 but still counts the
    // update.
    if (!job.fixedStep)
        dt = clock.m_Kind == 0 || clock.m_Kind == 1 ? job.scaledDelta
             : clock.m_Kind == 2                    ? job.unscaledDelta
                                                    : 0.0;
    clock.Advance(dt, job.timeScale);
}

// Removes the first entry equal to value by moving the last one into its place.
template <class T> bool RemoveSwapBack(dynamic_array<T>& list, const T& value)
{
    // The order of the list is not kept, and one call removes one entry even when the value occurs
    // several times.
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (!(list[i] == value))
            continue;
        list[i] = list.back();
        list.pop_back();
        return true;
    }
    return false;
}

// Keeps the order of the items that stay.
void RemoveItemsOfGraph(dynamic_array<StageWorkItem>& items, const PlayableGraph* graph)
{
    // Items are matched by the graph address that ApplyAdditions writes into m_FirstArgument.
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].m_FirstArgument != (uintptr_t)graph)
            items[kept++] = items[i];
    items.resize_uninitialized(kept);
}

DirectorManager* DirectorInstance()
{
    return gDirectorManager.Get();
}

// A hook takes no argument, so each stage number needs a function of its own. It does nothing
// while there is no manager.
#define DIRECTOR_STAGE_HOOK(name, stage)                                                                     \
    void name()                                                                                              \
    {                                                                                                        \
        if (DirectorManager* manager = DirectorInstance())                                                   \
            manager->RunStage(stage);                                                                        \
    }
DIRECTOR_STAGE_HOOK(Stage0Hook, 0)
DIRECTOR_STAGE_HOOK(Stage1Hook, 1)
DIRECTOR_STAGE_HOOK(Stage2Hook, 2)
DIRECTOR_STAGE_HOOK(Stage3Hook, 3)
DIRECTOR_STAGE_HOOK(Stage4Hook, 4)
DIRECTOR_STAGE_HOOK(Stage5Hook, 5)
DIRECTOR_STAGE_HOOK(Stage6Hook, 6)
#undef DIRECTOR_STAGE_HOOK

void FrameStartHook()
{
    if (DirectorManager* manager = DirectorInstance())
    {
        manager->RefillFrameData();
        manager->AdvanceFrameClocks();
    }
}

void FixedStepStartHook()
{
    if (DirectorManager* manager = DirectorInstance())
        manager->AdvanceFixedStepClocks();
}

void ResetCallback()
{
    if (DirectorManager* manager = DirectorInstance())
        manager->Reset();
}
} // namespace

void GraphClock::Advance(double dt, float timeScale)
{
    // The scale is only recorded here; dt is not multiplied by it.
    m_TimeScale = timeScale;
    m_Flag = false;
    ++m_UpdateCount;
    // The previous values are taken before anything moves, so they describe the state at the end
    // of the last advance.
    m_PreviousTime = m_Time;
    m_PreviousTickCount = m_TickCount;
    m_PreviousTickRate = m_TickRate;
    // A rate of 0 means continuous time: dt is added directly and no ticks are counted.
    if (m_TickRate == 0)
    {
        m_Time += dt;
        m_TickCount = 0;
        return;
    }
    // Time moves in whole ticks. With rate 60, count 10 and dt 0.04 the sum is 12.4, so the count
    // becomes 12 and the time 0.2. The upper bound below keeps the cast within 64 bits, as
    // converting a larger double is undefined.
    const double ticks = std::floor((double)m_TickCount + dt * (double)m_TickRate);
    // A negative or non-finite step leaves the tick count where it was.
    if (std::isfinite(ticks) && ticks >= 0.0 && ticks < 1.8e19)
        m_TickCount = (uint64_t)ticks;
    m_Time = (double)m_TickCount / (double)m_TickRate;
}

PlayableGraph::PlayableGraph()
    : m_Handle(nullptr), m_Clock(nullptr), m_FixedStepClock(false), m_OutputIdentifiers(kMemDirector),
      m_JobItems(kMemDirector), m_MainThreadItems(kMemDirector), m_Stage(0), m_Owned(false)
{
}

PlayableGraph::~PlayableGraph() {}

// The stacks share one node registry, so a request node can move between the free stack and the
// request queues under the index it got once.
DirectorManager::DirectorManager()
    : m_Removals(m_Nodes), m_Destructions(m_Nodes), m_Additions(m_Nodes), m_FreeRequests(m_Nodes),
      m_FrameClocks(kMemDynamicArray), m_FixedClocks(kMemDynamicArray), m_OutputIdentifiers(kMemDirector),
      m_Pending(kMemDirector),
      m_Graphs(kMemDirector), m_FrameData{{m_Nodes}, {m_Nodes}, {m_Nodes}, {m_Nodes}, {m_Nodes}},
      m_RefillFrameData(false), m_RefillFactor(1.0f), m_SubmittedJobs(0)
{
    // The per-stage lists are not in the initializer list, so their memory label is set here while
    // they are still empty.
    for (int32_t s = 0; s < kDirectorStageCount; ++s)
    {
        m_StageJobs[s].set_memory_label(kMemDirector);
        m_StageMainThread[s].set_memory_label(kMemDirector);
        m_StageCallbacks[s].set_memory_label(kMemDirector);
    }
    PlayerLoopHooks& hooks = GetPlayerLoopHooks();
    hooks.FrameStartHook = &FrameStartHook;
    hooks.FixedStepStartHook = &FixedStepStartHook;
    hooks.AfterFixedBehavioursHook = &Stage0Hook;
    hooks.AfterFixedPhysicsHook = &Stage1Hook;
    hooks.AfterUpdateHook = &Stage2Hook;
    hooks.BeforeNetworkUpdateHook = &Stage3Hook;
    hooks.BeforeNetworkUpdateSecondHook = &Stage4Hook;
    hooks.AfterLateUpdateHook = &Stage5Hook;
    hooks.PreRenderHook = &Stage6Hook;
    EngineCallbackRegistry::Get().m_SceneUnloaded.Register(&ResetCallback);
    EngineCallbackRegistry::Get().m_ExitPlayMode.Register(&ResetCallback);
}

DirectorManager::~DirectorManager()
{
    // Reset applies only additions and destructions, so waiting removals have to be handled
    // separately.
    ApplyRemovals();
    // Graphs whose addition was still queued join during a reset; the next one destroys them.
    Reset();
    if (!m_Graphs.empty())
        Reset();
    EngineCallbackRegistry::Get().m_SceneUnloaded.Unregister(&ResetCallback);
    EngineCallbackRegistry::Get().m_ExitPlayMode.Unregister(&ResetCallback);
    PlayerLoopHooks& hooks = GetPlayerLoopHooks();
    // The two arrays are matched by index: a hook added to the constructor needs an entry at the
    // same position in both. A slot is cleared only while it still holds this manager's function,
    // so a hook installed by other code stays.
    const PlayerLoopHooks::Hook mine[] = {&FrameStartHook, &FixedStepStartHook, &Stage0Hook,
                                          &Stage1Hook,     &Stage2Hook,         &Stage3Hook,
                                          &Stage4Hook,     &Stage5Hook,         &Stage6Hook};
    PlayerLoopHooks::Hook* slots[] = {&hooks.FrameStartHook,
                                      &hooks.FixedStepStartHook,
                                      &hooks.AfterFixedBehavioursHook,
                                      &hooks.AfterFixedPhysicsHook,
                                      &hooks.AfterUpdateHook,
                                      &hooks.BeforeNetworkUpdateHook,
                                      &hooks.BeforeNetworkUpdateSecondHook,
                                      &hooks.AfterLateUpdateHook,
                                      &hooks.PreRenderHook};
    for (size_t i = 0; i < sizeof(mine) / sizeof(mine[0]); ++i)
        if (*slots[i] == mine[i])
            *slots[i] = nullptr;
    // Every node the registry numbered is a request node or a frame-data block; the kind is kept
    // apart by which stacks they were pushed to, so the frame data goes first, then the requests.
    for (FrameDataClass& frameData : m_FrameData)
        while (FrameDataBlock* block = frameData.m_Stack.Pop())
            VexelDelete(block, kMemDirector);
    // Applying the queues above has returned their nodes to the free stack, so this loop reaches
    // them too.
    while (RequestNode* node = m_FreeRequests.Pop())
        VexelDelete(node, kMemDirector);
}

void DirectorManager::PushRequest(LockFreeStack<RequestNode>& stack, PlayableGraph* graph)
{
    // Nodes are recycled, so allocation and registration happen only when the free stack is empty.
    RequestNode* node = m_FreeRequests.Pop();
    if (node == nullptr)
    {
        node = VexelNew<RequestNode>(kMemDirector);
        node->m_NodeIndex = m_Nodes.Register(node);
        // Index 0 means that the registry had no place for the node.
        if (node->m_NodeIndex == 0)
        {
            VexelDelete(node, kMemDirector);
            ErrorString("DirectorManager: no room for another graph request; the request is dropped");
            return;
        }
    }
    node->m_Graph = graph;
    stack.Push(node);
}

PlayableGraph* DirectorManager::PopRequest(LockFreeStack<RequestNode>& stack)
{
    RequestNode* node = stack.Pop();
    if (node == nullptr)
        return nullptr;
    // The graph is read before the node goes back to the free stack, because from then on another
    // request may reuse it.
    PlayableGraph* graph = node->m_Graph;
    node->m_Graph = nullptr;
    m_FreeRequests.Push(node);
    return graph;
}

void DirectorManager::QueueAddGraph(PlayableGraph* graph)
{
    if (graph != nullptr)
        PushRequest(m_Additions, graph);
}

void DirectorManager::QueueRemoveGraph(PlayableGraph* graph)
{
    if (graph != nullptr)
        PushRequest(m_Removals, graph);
}

void DirectorManager::QueueDestroyGraph(PlayableGraph* graph)
{
    // The reserved marker 2 names no graph.
    if (graph == nullptr || graph == reinterpret_cast<PlayableGraph*>(uintptr_t(2)))
        return;
    // The handle is cut at queuing time, so nobody reaches through it a graph that is waiting to
    // be deleted. The graph must therefore still be alive when this is called.
    if (graph->m_Handle != nullptr)
        graph->m_Handle->m_Graph = nullptr;
    PushRequest(m_Destructions, graph);
}

void DirectorManager::AddStageCallback(int32_t stage, const StageCallback& callback)
{
    if (stage < 0 || stage >= kDirectorStageCount || callback.m_Function == nullptr)
    {
        ErrorString(
            FormatString("DirectorManager: a stage callback for stage %d is refused", (int)stage).c_str());
        return;
    }
    m_StageCallbacks[stage].push_back(callback);
}

bool DirectorManager::UnregisterGraph(PlayableGraph* graph)
{
    // A graph that is not registered (removed already, or never added) is not touched: it may be
    // gone.
    bool registered = false;
    for (PlayableGraph* g : m_Graphs)
        registered = registered || g == graph;
    if (!registered)
        return false;
    // One entry is removed for each identifier of this graph, so an equal identifier added by
    // another graph stays in the list.
    for (int32_t id : graph->m_OutputIdentifiers)
        RemoveSwapBack(m_OutputIdentifiers, id);
    if (graph->m_Clock != nullptr)
    {
        // Both clock lists are searched, so the result does not depend on m_FixedStepClock still
        // having the value it had when the graph joined.
        RemoveSwapBack(m_FrameClocks, graph->m_Clock);
        RemoveSwapBack(m_FixedClocks, graph->m_Clock);
    }
    // Whatever was registered, nothing may reach the graph once it is gone.
    RemoveSwapBack(m_Graphs, graph);
    for (int32_t s = 0; s < kDirectorStageCount; ++s)
    {
        RemoveItemsOfGraph(m_StageJobs[s], graph);
        RemoveItemsOfGraph(m_StageMainThread[s], graph);
        for (StageCallback& callback : m_StageCallbacks[s])
            if (callback.m_Data.m_Items != nullptr)
                RemoveItemsOfGraph(*callback.m_Data.m_Items, graph);
    }
    return true;
}

void DirectorManager::ApplyRemovals()
{
    while (PlayableGraph* graph = PopRequest(m_Removals))
    {
        // The order of the test matters: for an unregistered graph m_Owned is not read, since the
        // pointer may be stale. A graph that is not owned only leaves the lists.
        if (UnregisterGraph(graph) && graph->m_Owned)
        {
            // Remembered so that additions and destructions queued for the same address skip it
            // later in this pass.
            m_FreedThisPass.insert(graph);
            VexelDelete(graph, kMemDirector);
        }
    }
}

void DirectorManager::ApplyAdditions()
{
    while (PlayableGraph* graph = PopRequest(m_Additions))
    {
        // A graph queued twice joins once; one freed by this pass does not join.
        if (m_FreedThisPass.count(graph) != 0)
            continue;
        bool known = false;
        for (PlayableGraph* g : m_Graphs)
            known = known || g == graph;
        if (known)
            continue;
        // The stage is used as an array index below, so an invalid one is refused before the graph
        // enters a list.
        if (graph->m_Stage < 0 || graph->m_Stage >= kDirectorStageCount)
        {
            ErrorString(
                FormatString("DirectorManager: a graph of stage %d is refused", (int)graph->m_Stage).c_str());
            continue;
        }
        m_Graphs.push_back(graph);
        if (graph->m_Clock != nullptr)
            (graph->m_FixedStepClock ? m_FixedClocks : m_FrameClocks).push_back(graph->m_Clock);
        for (int32_t id : graph->m_OutputIdentifiers)
            m_OutputIdentifiers.push_back(id);
        // Items are copied, so later changes to the graph's own lists do not reach the stage. Each
        // copy is stamped with the graph, which is how UnregisterGraph finds it again.
        for (StageWorkItem item : graph->m_JobItems)
        {
            item.m_FirstArgument = (uintptr_t)graph;
            m_StageJobs[graph->m_Stage].push_back(item);
        }
        for (StageWorkItem item : graph->m_MainThreadItems)
        {
            item.m_FirstArgument = (uintptr_t)graph;
            m_StageMainThread[graph->m_Stage].push_back(item);
        }
    }
}

void DirectorManager::ApplyDestructions()
{
    // Listed or not (removed before, never added), a graph asked for is destroyed, once.
    while (PlayableGraph* graph = PopRequest(m_Destructions))
    {
        // The insert both tests and marks: it fails for a second request and for a graph that
        // ApplyRemovals has already deleted.
        if (!m_FreedThisPass.insert(graph).second)
            continue;
        // The graph leaves the lists before its cleanup. Unlike a removal, a destruction deletes
        // it whether or not m_Owned is set.
        UnregisterGraph(graph);
        graph->Cleanup();
        VexelDelete(graph, kMemDirector);
    }
}

void DirectorManager::ProcessWorkItem(StageWorkItem& item)
{
    // The walk visits the playables each time; only the flag and the notification below depend on
    // a changed signature.
    const uint64_t signature =
        PlayableGraphWalk(reinterpret_cast<Playable*>(item.m_SecondArgument), item.m_DataBlock);
    if (signature == item.m_LastSignature)
        return;
    // Set before Notify, so the consumer already finds the bit in the block it is handed.
    if (item.m_DataBlock != nullptr)
        item.m_DataBlock[0] |= 1u;
    if (item.m_Consumer != nullptr)
        item.m_Consumer->Notify(item.m_DataBlock, item.m_SecondArgument, item.m_FirstArgument);
    item.m_LastSignature = signature;
}

uint64_t DirectorManager::PlayableGraphWalk(Playable* root, void* dataBlock)
{
    // Weights are not part of the signature. Going from 0.3 to 0.6 leaves it equal, while dropping
    // to 0 stops the walk there and takes out what the inputs below contributed, unless the node
    // is pass-through.
    Walker walker{1, 0, 1, dataBlock};
    VisitPlayable(walker, root, nullptr, 1.0f, 0);
    return walker.signature;
}

void DirectorManager::RunStage(int32_t stage)
{
    if (stage < 0 || stage >= kDirectorStageCount)
        return;
    // Removals come before additions, so an unowned graph queued for both ends up registered,
    // whichever was asked for first. Destructions come last and take out even a graph that has
    // just joined.
    ApplyRemovals();
    ApplyAdditions();
    ApplyDestructions();
    // The allocator may give a freed address to a new graph, which a leftover entry would keep
    // from joining.
    m_FreedThisPass.clear();
    dynamic_array<StageWorkItem>& jobs = m_StageJobs[stage];
    JobHandle handle;
    if (!jobs.empty())
    {
        // The jobs work directly on the list's storage, so the list must not grow or shrink before
        // the wait below.
        SubmitParallelJob(handle, &ProcessJobItem, jobs.data(), (int32_t)jobs.size(), nullptr);
        ++m_SubmittedJobs;
    }
    for (StageWorkItem& item : m_StageMainThread[stage])
        ProcessWorkItem(item);
    // Callbacks start only after the walks of this stage, on job threads and here, are finished.
    WaitForJobCompletion(handle);
    // By index, over a copy of the data: a callback may add another to its own stage, which moves
    // the list; what it wrote is stored back at its index afterwards.
    for (size_t i = 0; i < m_StageCallbacks[stage].size(); ++i)
    {
        // The size is read again each round, so a callback added to this stage by another one
        // still runs in the same pass.
        const StageCallback callback = m_StageCallbacks[stage][i];
        StageCallbackData data = callback.m_Data;
        callback.m_Function(&data);
        m_StageCallbacks[stage][i].m_Data = data;
    }
}

void DirectorManager::AdvanceClocks(dynamic_array<GraphClock*>& clocks, bool fixedStep)
{
    if (clocks.empty())
        return;
    // Without a time manager these defaults stay: the clocks advance by 0 at scale 1.
    ClockJob job{clocks.data(), 0.0, 0.0, 1.0f, fixedStep};
    if (TimeManager* time = GetTimeManagerPtr())
    {
        job.scaledDelta = fixedStep ? time->GetFixedDeltaTime() : time->GetDeltaTime();
        job.unscaledDelta = fixedStep ? time->GetFixedDeltaTime() : time->GetRealtimeDelta();
        job.timeScale = time->GetTimeScale();
    }
    JobHandle handle;
    SubmitParallelJob(handle, &AdvanceClockJob, &job, (int32_t)clocks.size(), nullptr);
    ++m_SubmittedJobs;
    // The job data lives on this stack frame, so the function must not return before the jobs are
    // done.
    WaitForJobCompletion(handle);
}

void DirectorManager::AdvanceFrameClocks()
{
    AdvanceClocks(m_FrameClocks, false);
}

void DirectorManager::AdvanceFixedStepClocks()
{
    AdvanceClocks(m_FixedClocks, true);
}

void DirectorManager::RefillFrameData()
{
    if (!m_RefillFrameData)
        return;
    for (int32_t c = 0; c < kDirectorFrameDataClassCount; ++c)
    {
        FrameDataClass& frameData = m_FrameData[c];
        // Only a class that has a request and has run completely dry is refilled.
        if (frameData.m_Requested <= 0 || !frameData.m_Stack.IsEmpty())
            continue;
        // The product is truncated: 3 requested at a factor of 0.5 gives 1.5, so one block is
        // made.
        const int32_t count = (int32_t)((float)frameData.m_Requested * m_RefillFactor);
        for (int32_t i = 0; i < count; ++i)
        {
            FrameDataBlock* block = VexelNew<FrameDataBlock>(kMemDirector);
            block->m_NodeIndex = m_Nodes.Register(block);
            // A full registry ends the refill of this class only; the loop goes on to the next
            // one.
            if (block->m_NodeIndex == 0)
            {
                VexelDelete(block, kMemDirector);
                break;
            }
            // Capacity doubles with each class: class 0 reserves 4 entries, class 3 reserves 32.
            block->m_First.reserve((size_t)4 << c);
            block->m_Second.reserve((size_t)4 << c);
            ++frameData.m_InUse;
            frameData.m_Stack.Push(block);
        }
    }
    m_RefillFrameData = false;
}

void DirectorManager::Reset()
{
    m_GraphMap.clear();
    m_Pending.clear_dealloc();
    // Over a copy: queuing does not change the list, but applying does.
    dynamic_array<PlayableGraph*> graphs(kMemTempAlloc);
    graphs.assign(m_Graphs.begin(), m_Graphs.end());
    for (PlayableGraph* graph : graphs)
        QueueDestroyGraph(graph);
    // Queued additions are used up while their graphs still exist; one left for a graph destroyed
    // below would be read after the deletion.
    ApplyAdditions();
    ApplyDestructions();
    m_FreedThisPass.clear();
}

DirectorManager* GetDirectorManager()
{
    return gDirectorManager.Get();
}

void RegisterDirectorManager()
{
    // A repeated call does nothing, so the manager is set up for creation once.
    if (gDirectorRegistered)
        return;
    gDirectorRegistered = true;
    gDirectorManager.Initialize("Director", "DirectorManager", kRuntimeStaticCreateInStartupPass, 0);
}
