/*
 * Generates procedural textures on one worker thread and hands the results to the main thread for
 * upload. Work travels as commands: the main thread fills m_WorkerInbox, Update swaps it into
 * m_WorkerBatch when the worker is idle, and the worker answers through m_MainInbox, which
 * m_InboxLock guards. A later Update applies those answers to the materials, stages the pixels,
 * uploads them and sends a GPU fence back to the worker. Materials and textures are named by
 * instance ID across the threads, while records, pixels and messages are owned by the command
 * carrying them. Start must succeed before Update does anything, and Stop joins the worker before
 * freeing what is left.
 */
#include "Runtime/Textures/Procedural/SubstanceSystem.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Time/TimeManager.h"

namespace
{
SubstanceSystem* gSystem = nullptr;
bool gWaitEveryFrame = false;
// Set by Start, so the thread that creates the system is the one OnMainThread recognises.
pthread_t gMainThread;

bool OnMainThread()
{
    return pthread_equal(pthread_self(), gMainThread) != 0;
}

// Indices 0 to 2 give 64, 128 and 256 MiB, and index 3 gives 0. An index outside the table gives
// 1, which ApplyMemoryBudget replaces when the handle is active.
const uint64_t kBudgets[4] = {67108864ull, 134217728ull, 268435456ull, 0ull};
uint64_t BudgetOf(int32_t index)
{
    return index >= 0 && index < 4 ? kBudgets[index] : 1ull;
}

// Commands carry IDs instead of pointers because a material can be destroyed while its command is
// under way. The lookup then gives null, and callers must check for it.
ProceduralMaterial* MaterialInMemory(int32_t id)
{
    return dynamic_pptr_cast<ProceduralMaterial>(Object::IDToPointer(id));
}

// A command gets its own copy, so the worker does not work on the record inside the live material.
// Whoever consumes the command ends that copy with DeleteCopy.
SubstanceGenerationRecord* NewCopy(const SubstanceGenerationRecord& record)
{
    return VexelNew<SubstanceGenerationRecord>(kMemSubstance, record);
}

void DeleteCopy(SubstanceGenerationRecord* record)
{
    VexelDelete(record, kMemSubstance);
}
} // namespace

// ---- handle records ----

void SubstanceHandleRecord::Release()
{
    // fetch_sub returns the value before the subtraction, so 1 means this was the last reference
    // and the rest of the method runs once.
    if (references.fetch_sub(1) != 1)
        return;
    if (gSystem != nullptr)
    {
        // Must come before the deletes below: it drops the system's map entry and active pointer,
        // which would otherwise still refer to this record.
        gSystem->ForgetHandle(this);
        gSystem->ReleaseKitHandle(kitHandle);
    }
    else if (kitHandle != nullptr)
        TextureKit::HandleRelease(kitHandle);
    if (!dataNotOwned && linkedData != nullptr)
        SubstanceSystem::OnFree(linkedData);
    VexelDelete(this, kMemSubstance);
}

// ---- the system ----

SubstanceSystem* GetSubstanceSystem()
{
    return gSystem;
}

void* SubstanceSystem::OnMalloc(size_t size, size_t alignment)
{
    // Alignments below 16 are raised to 16, so a request for 4 gets 16 and one for 64 stays at 64.
    void* block = VEXEL_MALLOC_ALIGNED(kMemSubstance, size, alignment < 16 ? 16 : alignment);
    if (block == nullptr)
        ErrorString("Could not allocate memory in OnMalloc (SubstanceSystem)");
    return block;
}

void SubstanceSystem::OnFree(void* pointer)
{
    if (pointer != nullptr)
        VEXEL_FREE(kMemSubstance, pointer);
}

SubstanceSystem::SubstanceSystem() = default;

SubstanceSystem::~SubstanceSystem()
{
    Stop();
}

bool SubstanceSystem::Start()
{
    gMainThread = pthread_self();
    TextureKit::RenderCallbacks callbacks;
    callbacks.malloc = &OnMalloc;
    callbacks.free = &OnFree;
    callbacks.output = &OnKitOutput;
    callbacks.inputImage = &OnKitInputImage;
    callbacks.user = this;
    if (TextureKit::CreateRenderContext(&m_RenderContext, callbacks) != 0)
    {
        ErrorString("The procedural material system could not create the texture kit's render context");
        return false;
    }
    // Named before it starts: the new thread reads its name as it begins.
    m_Worker.SetName("SubstanceWorker");
    // The worker sleeps in WorkerMain until Update signals it, so nothing runs yet.
    if (!m_Worker.Start(&WorkerMain, this))
    {
        // Released by hand because m_Started is still false, which makes the Stop call in the
        // destructor return at once.
        TextureKit::ReleaseRenderContext(m_RenderContext);
        m_RenderContext = nullptr;
        return false;
    }
    m_Started = true;
    return true;
}

// Safe to call twice or after a failed Start, since m_Started guards it. The order matters: the
// worker has to be gone before the queues and maps it uses are emptied without a lock.
void SubstanceSystem::Stop()
{
    if (!m_Started)
        return;
    // Cleared first, so that from here ReleaseKitHandle releases directly instead of queueing for
    // a worker that is ending.
    m_Started = false;
    m_Quit.store(1);
    // The worker may be asleep in either place: between batches on m_WorkerWake, or inside a batch
    // on m_Waiter for the inbox lock or a texture. Both are signalled so that it sees m_Quit soon.
    m_WorkerWake.Signal();
    m_Waiter.Signal();
    m_Worker.Join(true);
    // m_WorkerBatch can still hold commands here, because the worker checks m_Quit after waking
    // and before it touches the batch.
    for (std::vector<SubstanceCommand>* queue : {&m_WorkerBatch, &m_WorkerInbox, &m_MainInbox})
    {
        for (SubstanceCommand& command : *queue)
            FreeCommand(command);
        queue->clear();
    }
    for (SubstanceGenerationRecord* request : m_LinkBatch)
        DeleteCopy(request);
    m_LinkBatch.clear();
    m_LinkBatchCount.store(0);
    for (auto& [material, outputs] : m_Staged)
        for (StagedOutput& output : outputs)
            OnFree(output.pixels.pixels);
    m_Staged.clear();
    for (auto& [texture, pixels] : m_CurrentOutputs)
        OnFree(pixels.pixels);
    m_CurrentOutputs.clear();
    m_QueuedCommands.store(0);
    m_PendingOutputs.store(0);
    m_PendingFences.store(0);
    m_ActiveHandle.store(nullptr);
    // Comes last, after FreeCommand has released the kit handles that were still queued.
    if (m_RenderContext != nullptr)
        TextureKit::ReleaseRenderContext(m_RenderContext);
    m_RenderContext = nullptr;
}

void* SubstanceSystem::WorkerMain(void* user)
{
    SubstanceSystem& system = *(SubstanceSystem*)user;
    while (true)
    {
        system.m_WorkerWake.WaitForSignal();
        // Checked between batches only: a batch that has begun runs to its end, so Stop waits for
        // it in Join.
        if (system.m_Quit.load() != 0)
            break;
        system.ProcessQueue(system.m_WorkerBatch, true);
        // Gives m_WorkerBatch back to the main thread. It has to follow ProcessQueue, which leaves
        // the batch empty, as Update swaps the vectors once it sees 0 here.
        system.m_WorkerBusy.store(0);
    }
    return nullptr;
}

void SubstanceSystem::Push(std::vector<SubstanceCommand>& queue, const SubstanceCommand& command)
{
    // Counted before the command is visible in the queue, and uncounted in ProcessQueue after it
    // has run, so IsBusy covers the whole time between.
    m_QueuedCommands.fetch_add(1);
    queue.push_back(command);
}

// Spins between a compare-exchange and a short wait. This is for the worker; the main thread makes
// a single attempt in Update and never blocks on the lock.
void SubstanceSystem::LockInboxFromWorker()
{
    int32_t expected = 0;
    while (!m_InboxLock.compare_exchange_strong(expected, 1))
    {
        // A failed exchange writes the value it found, 1, into expected. Without the reset the
        // next try would compare 1 with 1, succeed, and enter while the lock is still held.
        expected = 0;
        m_WaiterFlag.store(1);
        // Timed, so that a release between the failed exchange and the flag is not waited for forever.
        m_Waiter.WaitForSignal(0.002);
    }
}

void SubstanceSystem::UnlockInbox()
{
    m_InboxLock.store(0);
    int32_t one = 1;
    // Signals only if a waiter raised the flag, and lowers it in the same step, so an uncontended
    // unlock costs no signal.
    if (m_WaiterFlag.compare_exchange_strong(one, 0))
        m_Waiter.Signal();
}

void SubstanceSystem::PushToMain(const SubstanceCommand& command)
{
    LockInboxFromWorker();
    Push(m_MainInbox, command);
    UnlockInbox();
}

// Generate discards requests until this command has run on the worker, so it has to be queued
// ahead of the first generation.
void SubstanceSystem::PushEnableGeneration()
{
    SubstanceCommand command;
    command.kind = kSubstanceEnableGeneration;
    Push(m_WorkerInbox, command);
}

// Disposes of a command that will not be processed, and must mirror what Process frees for the
// same kind. A new command kind that owns memory needs a case in both.
void SubstanceSystem::FreeCommand(SubstanceCommand& command)
{
    switch (command.kind)
    {
    case kSubstanceRetireHandleBudget:
    case kSubstanceGenerate:
    case kSubstanceQueueForLink:
    case kSubstanceIntegrateAndGenerate:
    case kSubstanceIntegrate:
        DeleteCopy((SubstanceGenerationRecord*)command.pointer);
        break;
    case kSubstanceStageOutput:
        OnFree(command.pixels.pixels);
        break;
    case kSubstanceReleaseKitHandle:
        TextureKit::HandleRelease((TextureKit::Handle*)command.pointer);
        break;
    case kSubstanceReportError:
        delete[] command.message;
        break;
    // Other kinds own nothing. For kSubstanceAddHandleUser, for instance, the pointer serves
    // Process merely as a map key, so it must not be released here.
    default:
        break;
    }
    command.pointer = nullptr;
}

void SubstanceSystem::ProcessQueue(std::vector<SubstanceCommand>& queue, bool worker)
{
    if (queue.empty())
        return;
    // Commands pushed while processing (main thread) go to other queues, so indices stay valid.
    for (size_t i = 0; i < queue.size(); ++i)
    {
        SubstanceCommand command = queue[i];
        Process(command, worker);
        // Lowered after Process, so follow-up commands are already counted. A generation that
        // pushes three commands takes the count from 1 to 4 and then to 3, never through 0, and
        // WaitUntilIdle does not stop early.
        m_QueuedCommands.fetch_sub(1);
    }
    // clear keeps the allocation for reuse, while swapping with a temporary frees it, so one large
    // burst does not hold memory for good.
    if (queue.capacity() > 32)
        std::vector<SubstanceCommand>().swap(queue);
    else
        queue.clear();
}

// The thread is decided by the queue a command was pushed to. Kinds that look up materials or
// stage pixels are pushed to the main inbox; linking, generating, budget changes and fence waits
// go to the worker.
void SubstanceSystem::Process(SubstanceCommand& command, bool)
{
    switch (command.kind)
    {
    case kSubstanceAddHandleUser:
        m_HandleUsers[(TextureKit::Handle*)command.pointer].insert(command.a);
        break;
    case kSubstanceRetireHandleBudget:
    {
        SubstanceGenerationRecord* record = (SubstanceGenerationRecord*)command.pointer;
        if (record->handle != nullptr)
            ApplyMemoryBudget(record->handle, false, false);
        DeleteCopy(record);
        break;
    }
    case kSubstanceReportError:
    {
        ProceduralMaterial* material = MaterialInMemory(command.a);
        ErrorStringObject(FormatString("%s Material(%s) Error Code (%u)", command.message,
                                       material != nullptr ? material->GetName() : "INVALID", command.status)
                              .c_str(),
                          command.a);
        delete[] command.message;
        break;
    }
    case kSubstanceLinkQueued:
        LinkQueued();
        break;
    case kSubstanceEnableGeneration:
        m_GenerationEnabled.store(1);
        break;
    case kSubstanceGenerate:
        Generate((SubstanceGenerationRecord*)command.pointer);
        break;
    case kSubstanceRetireHandleAfterLink:
        if (ProceduralMaterial* material = MaterialInMemory(command.a))
            QueueGeneration(*material, true);
        break;
    case kSubstanceQueueForLink:
        m_LinkBatch.push_back((SubstanceGenerationRecord*)command.pointer);
        // Mirrors the size of the batch in an atomic, so that WaitUntilIdle can follow link
        // progress without reading the worker's vector.
        m_LinkBatchCount.store(m_LinkBatch.size());
        break;
    case kSubstanceIntegrateAndGenerate:
        if (ProceduralMaterial* material = IntegrateRequest((SubstanceGenerationRecord*)command.pointer))
            QueueGeneration(*material, false);
        break;
    case kSubstanceReleaseKitHandle:
        TextureKit::HandleRelease((TextureKit::Handle*)command.pointer);
        break;
    case kSubstanceIntegrate:
        IntegrateRequest((SubstanceGenerationRecord*)command.pointer);
        break;
    case kSubstanceStageOutput:
        // Grouped by material, because UploadStaged finishes one material at a time and lowers its
        // pending count once for the whole group.
        m_Staged[command.a].push_back({command.b, command.pixels});
        m_PendingOutputs.fetch_add(1);
        break;
    case kSubstanceWaitGpuFence:
        if (IsGfxDevicePresent())
            GetGfxDeviceUnchecked().WaitOnCPUFence(command.status);
        // Lowered even when there is no device to wait on, or IsBusy would stay true.
        m_PendingFences.fetch_sub(1);
        break;
    case kSubstanceGenerationFailed:
        if (ProceduralMaterial* material = MaterialInMemory(command.a))
            material->PendingGenerations().fetch_sub(1);
        break;
    default:
        break;
    }
}

// Does the same as processing kSubstanceStageOutput. The pixels pass to the system and must come
// from OnMalloc, since UploadStaged ends them with OnFree.
void SubstanceSystem::StageOutputForTest(int32_t materialID, int32_t textureID,
                                         const SubstanceOutputPixels& pixels)
{
    m_Staged[materialID].push_back({textureID, pixels});
    m_PendingOutputs.fetch_add(1);
}

// Copies the worker's result into the live material and consumes the request in every case.
// Returns null if the material has gone, which tells the caller not to queue more work for it.
ProceduralMaterial* SubstanceSystem::IntegrateRequest(SubstanceGenerationRecord* request)
{
    ProceduralMaterial* material = MaterialInMemory(request->material);
    if (material != nullptr)
    {
        material->ApplyGenerationResult(*request);
        if (request->handle != nullptr && request->handle->kitHandle != nullptr)
            m_HandleUsers[request->handle->kitHandle].insert(request->material);
    }
    DeleteCopy(request);
    return material;
}

// One main-thread step: queue links, apply the worker's answers, hand over new work, serve a
// waiting texture input, animate, upload. The answers come before the handover so that work they
// queue can leave in the same call.
void SubstanceSystem::Update(bool skipAnimation)
{
    if (!m_Started)
        return;
    // One link command serves all requests so far: three QueueLink calls leave three
    // kSubstanceQueueForLink commands in the inbox, followed by a single kSubstanceLinkQueued.
    int32_t links = m_PendingLinkRequests.exchange(0);
    if (links > 0)
    {
        SubstanceCommand command;
        command.kind = kSubstanceLinkQueued;
        Push(m_WorkerInbox, command);
    }
    int32_t expected = 0;
    // If the worker holds the lock, the answers simply stay in the inbox for a later Update.
    if (m_InboxLock.compare_exchange_strong(expected, 1))
    {
        // Taken out under the lock, processed outside it: processing may push into the worker inbox.
        std::vector<SubstanceCommand> commands;
        commands.swap(m_MainInbox);
        UnlockInbox();
        ProcessQueue(commands, false);
    }
    int32_t idle = 0;
    // m_WorkerInbox has no lock and is touched by the main thread alone. Winning the 0 to 1
    // exchange proves that the worker has finished with m_WorkerBatch and left it empty, so the
    // swap also empties the inbox.
    if (!m_WorkerInbox.empty() && m_WorkerBusy.compare_exchange_strong(idle, 1))
    {
        m_WorkerInbox.swap(m_WorkerBatch);
        m_WorkerWake.Signal();
    }
    ServeTextureInput();
    if (!m_Waiting && !skipAnimation && IsGameRunning() && !m_AnimatedMaterials.empty())
    {
        const float time = (float)GetTimeManager().GetCurTime();
        // Rebuilt on each pass, which is how IDs of destroyed materials leave the list.
        std::vector<int32_t> alive;
        for (int32_t id : m_AnimatedMaterials)
            if (ProceduralMaterial* material = MaterialInMemory(id))
            {
                alive.push_back(id);
                material->UpdateAnimation(time);
            }
        m_AnimatedMaterials.swap(alive);
    }
    UploadStaged();
}

void SubstanceSystem::FinishPendingAwakes()
{
    if (m_PendingAwakes.empty())
        return;
    std::vector<int32_t> awakes;
    // Swapped out first, so a FinishAwake that registers another awake does not disturb this loop;
    // the new one waits for the next call.
    awakes.swap(m_PendingAwakes);
    for (int32_t id : awakes)
        if (ProceduralMaterial* material = MaterialInMemory(id))
            material->FinishAwake();
}

void SubstanceSystem::UploadStaged()
{
    // Limits one call to 40 materials to bound its cost. With 100 staged, three calls upload 40,
    // 40 and 20, and the fence follows the last of them.
    const size_t n = std::min<size_t>(m_Staged.size(), 40);
    for (size_t k = 0; k < n; ++k)
    {
        auto entry = m_Staged.begin();
        ProceduralMaterial* material = MaterialInMemory(entry->first);
        for (StagedOutput& output : entry->second)
        {
            if (material != nullptr)
                if (ProceduralTexture* texture =
                        dynamic_pptr_cast<ProceduralTexture>(Object::IDToPointer(output.textureID)))
                    texture->UploadOutput(output.pixels);
            // Lowered whether or not the texture still exists, because WaitUntilIdle waits for
            // this count to reach zero.
            m_PendingOutputs.fetch_sub(1);
        }
        if (material != nullptr)
        {
            if ((material->GetFlags() & kSubstanceLinked) != 0)
            {
                material->SetFlags(material->GetFlags() & ~kSubstanceLinked);
                if (material->GetRecord().handle != nullptr)
                    material->GetRecord().handle->pendingGenerations.fetch_sub(1);
            }
            // Once per material, not per output: this matches one generation, however many
            // textures it produced.
            material->PendingGenerations().fetch_sub(1);
        }
        for (StagedOutput& output : entry->second)
            OnFree(output.pixels.pixels);
        m_Staged.erase(entry);
    }
    if (n >= 1 && m_PendingOutputs.load() == 0)
    {
        // Raised on the main thread before the command is queued and lowered by the worker after
        // the wait, so the system counts as busy until the GPU has reached the fence.
        m_PendingFences.fetch_add(1);
        SubstanceCommand command;
        command.kind = kSubstanceWaitGpuFence;
        command.status = IsGfxDevicePresent() ? GetGfxDeviceUnchecked().InsertCPUFence() : 0;
        Push(m_WorkerInbox, command);
    }
}

// The three counters follow a request through its stages: commands in a queue, outputs waiting for
// upload, and fences not yet passed.
bool SubstanceSystem::IsBusy() const
{
    return m_QueuedCommands.load() > 0 || m_PendingOutputs.load() > 0 || m_PendingFences.load() > 0;
}

// On the main thread this drives Update itself. On another thread it just polls, so the main
// thread has to keep updating for it to finish.
void SubstanceSystem::WaitUntilIdle(SubstanceProgress* progress)
{
    // Makes Update skip the animation step while waiting.
    m_Waiting = true;
    size_t q = m_LinkBatchCount.load();
    if (progress != nullptr)
        progress->total += (float)q;
    while (IsBusy() && m_Started)
    {
        if (OnMainThread())
            Update(false);
        if (progress != nullptr)
        {
            const size_t now = m_LinkBatchCount.load();
            // Adds the links finished since the last look: a batch going from 5 to 2 adds 3. A
            // batch that grew adds 0, and the cap keeps done from passing total.
            progress->done = std::min(progress->done + (float)(q > now ? q - now : 0), progress->total);
            if (progress->progress != nullptr)
                *progress->progress =
                    progress->total == 0.0f ? 1.0f : progress->done * progress->scale / progress->total;
            q = now;
        }
        if (!IsBusy())
            break;
        Thread::SleepSeconds(0.001);
    }
    m_Waiting = false;
}

// Needs the main thread, as it scans and fills m_WorkerInbox without a lock. With retire set it
// queues a switch to the inactive memory budget instead of a generation.
void SubstanceSystem::QueueGeneration(ProceduralMaterial& material, bool retire)
{
    SubstanceGenerationRecord& record = material.GetRecord();
    if ((record.flags & kSubstanceBroken) != 0)
        return;
    if (record.handle == nullptr)
    {
        // In a running game LinkQueued does not generate for behaviours 0 and 5 unless this flag
        // is set. The flag carries the explicit request through the linking step.
        if (IsGameRunning() && (record.loadingBehavior == 0 || record.loadingBehavior == 5))
            record.flags |= kSubstanceGenerateAnyway;
        QueueLink(material);
        return;
    }
    if (retire)
    {
        for (const SubstanceCommand& command : m_WorkerInbox)
            if (command.kind == kSubstanceRetireHandleBudget &&
                ((SubstanceGenerationRecord*)command.pointer)->handle == record.handle)
                return;
        SubstanceCommand command;
        command.kind = kSubstanceRetireHandleBudget;
        command.pointer = NewCopy(record);
        Push(m_WorkerInbox, command);
        return;
    }
    // Looks only at work not yet handed over. A request already in the worker's batch does not
    // block a new one, since it was copied from an earlier state of the record.
    for (const SubstanceCommand& command : m_WorkerInbox)
        if (command.kind == kSubstanceGenerate &&
            ((SubstanceGenerationRecord*)command.pointer)->material == record.material)
        {
            // The command already queued will lower the pending count once for both, so this
            // duplicate takes its own share back.
            material.PendingGenerations().fetch_sub(1);
            return;
        }
    SubstanceCommand command;
    command.kind = kSubstanceGenerate;
    command.pointer = NewCopy(record);
    Push(m_WorkerInbox, command);
}

void SubstanceSystem::QueueLink(ProceduralMaterial& material)
{
    SubstanceGenerationRecord& record = material.GetRecord();
    if ((record.flags & kSubstanceBroken) != 0 || record.handle != nullptr)
        return;
    for (const SubstanceCommand& command : m_WorkerInbox)
        if (command.kind == kSubstanceQueueForLink &&
            ((SubstanceGenerationRecord*)command.pointer)->material == record.material)
            return;
    SubstanceCommand command;
    command.kind = kSubstanceQueueForLink;
    command.pointer = NewCopy(record);
    Push(m_WorkerInbox, command);
    // Tells the next Update to push the link command behind the requests gathered so far.
    m_PendingLinkRequests.fetch_add(1);
}

void SubstanceSystem::AddAnimatedMaterial(ProceduralMaterial& material)
{
    if ((material.GetFlags() & kSubstanceAnimated) == 0)
        return;
    const int32_t id = material.GetInstanceID();
    if (std::find(m_AnimatedMaterials.begin(), m_AnimatedMaterials.end(), id) == m_AnimatedMaterials.end())
        m_AnimatedMaterials.push_back(id);
}

void SubstanceSystem::ReportError(const char* message, int32_t materialID, uint32_t status)
{
    SubstanceCommand command;
    command.kind = kSubstanceReportError;
    command.a = materialID;
    command.status = status;
    const size_t length = std::strlen(message);
    // The text is read later on the main thread, when the caller's buffer may be gone. The copy
    // includes the terminator and is freed by Process or FreeCommand.
    char* copy = new char[length + 1];
    std::memcpy(copy, message, length + 1);
    command.message = copy;
    PushToMain(command);
}

void SubstanceSystem::ReleaseKitHandle(TextureKit::Handle* handle)
{
    if (handle == nullptr)
        return;
    // While the worker is busy it may be using this handle, so the release joins the queue and
    // runs in a later batch.
    if (OnMainThread() && m_WorkerBusy.load() > 0 && m_Started)
    {
        SubstanceCommand command;
        command.kind = kSubstanceReleaseKitHandle;
        command.pointer = handle;
        Push(m_WorkerInbox, command);
        return;
    }
    TextureKit::HandleRelease(handle);
}

void SubstanceSystem::ForgetHandle(SubstanceHandleRecord* record)
{
    // m_HandleUsers has no lock, so a last release that happens on the worker must leave it alone.
    if (OnMainThread())
        m_HandleUsers.erase(record->kitHandle);
    SubstanceHandleRecord* expected = record;
    // Clears the active pointer only if it still names this record; another handle made active in
    // the meantime stays.
    m_ActiveHandle.compare_exchange_strong(expected, nullptr);
}

void SubstanceSystem::RemoveMaterialFromHandle(TextureKit::Handle* handle, int32_t materialID)
{
    const auto users = m_HandleUsers.find(handle);
    if (users != m_HandleUsers.end())
        users->second.erase(materialID);
}

// The pixels pass to the system, which stages or frees them as it does computed ones, so they must
// come from OnMalloc. The assignment frees nothing, so the map must not own pixels at that point.
void SubstanceSystem::SetCachedOutputs(const std::map<int32_t, SubstanceOutputPixels>& outputs)
{
    m_CurrentOutputs = outputs;
}

void SubstanceSystem::ActivateHandle(SubstanceHandleRecord* record)
{
    SubstanceHandleRecord* previous = m_ActiveHandle.exchange(nullptr);
    // The previous handle drops to its inactive budget first. Two records that share one kit
    // handle skip this, as the call below sets the budget on that same handle.
    if (previous != nullptr && previous != record && previous->kitHandle != record->kitHandle)
        ApplyMemoryBudget(previous, false, false);
    ApplyMemoryBudget(record, true, false);
    m_ActiveHandle.store(record);
}

void SubstanceSystem::ApplyMemoryBudget(SubstanceHandleRecord* record, bool active, bool raise)
{
    if (record == nullptr || record->kitHandle == nullptr)
        return;
    uint8_t block[112] = {};
    const int32_t p = GetProcessorCount();
    const int32_t h = std::max(1, p >= 1 ? p / 2 : 0);
    // With 8 processors and usage 2, h is 4: entries 0 to 3 become 9 and entries 4 to 31 become 1.
    // Usage 1 leaves 9 in entry 0 alone, and other settings put 9 everywhere. A single processor
    // still gives h = 1.
    for (int32_t i = 0; i < 32; ++i)
        block[4 + i] = ((m_ProcessorUsage == 2 && i >= h) || (m_ProcessorUsage == 1 && i > 0)) ? 1 : 9;
    if (raise)
        record->activeBudgetIndex += 1;
    uint64_t budget = active ? BudgetOf(record->activeBudgetIndex) : BudgetOf(record->inactiveBudgetIndex);
    // An index outside the table, such as -1, yields 1 from BudgetOf. An active handle then gets
    // 64 MiB, while an inactive one keeps the 1.
    if (active && budget == 1)
        budget = 67108864ull;
    std::memcpy(block + 72, &budget, 8);
    if (TextureKit::SwitchHardwareResources(record->kitHandle, 0, block, nullptr, 0) != 0)
        ErrorString("Failed to set substance memory budget");
    if (!raise && TextureKit::StartComputation(record->kitHandle, 0) != 0)
        ErrorString("Failed to update substance memory budget");
}

// Packs the gathered requests together, then sends each back to the main thread with its
// follow-up: integrate only, integrate and generate, or integrate and count as failed.
void SubstanceSystem::LinkQueued()
{
    if (m_LinkBatch.empty())
        return;
    PackSubstances(m_LinkBatch);
    int32_t retireMaterial = 0;
    bool remembered = false;
    for (SubstanceGenerationRecord* request : m_LinkBatch)
    {
        const bool dn = request->loadingBehavior == 0 || request->loadingBehavior == 5;
        SubstanceCommand command;
        command.pointer = request;
        // Packing skips loading behaviour 3 (baked pixels stand) and leaves it unlinked: asking for a
        // generation again would queue the same link every frame, and a wait for idle never ends.
        const bool skipped = (request->flags & kSubstanceBroken) == 0 && request->handle == nullptr;
        if (skipped)
        {
            command.kind = kSubstanceIntegrate;
            SubstanceCommand done;
            // No generation will follow to lower the material's pending count, so this command
            // does it.
            done.kind = kSubstanceGenerationFailed;
            done.a = request->material;
            retireMaterial = request->material;
            PushToMain(command);
            PushToMain(done);
            continue;
        }
        // A broken package has nothing to generate. Otherwise, in a running game, behaviours 0 and
        // 5 stop after linking unless kSubstanceGenerateAnyway was set by QueueGeneration.
        if ((request->flags & kSubstanceBroken) != 0 ||
            ((request->flags & kSubstanceGenerateAnyway) == 0 && dn && IsGameRunning()))
            command.kind = kSubstanceIntegrate;
        else
        {
            command.kind = kSubstanceIntegrateAndGenerate;
            remembered = remembered || !dn;
        }
        retireMaterial = request->material;
        PushToMain(command);
    }
    // Pushed behind the integrate commands, so the main thread has applied the link results by the
    // time it handles this.
    if (remembered)
    {
        SubstanceCommand command;
        command.kind = kSubstanceRetireHandleAfterLink;
        command.a = retireMaterial;
        PushToMain(command);
    }
    // The records now belong to the commands pushed above, so the batch is emptied without
    // deleting them.
    m_LinkBatch.clear();
    m_LinkBatchCount.store(0);
}

void SubstanceSystem::Generate(SubstanceGenerationRecord* request)
{
    if (m_GenerationEnabled.load() < 1)
    {
        DeleteCopy(request);
        return;
    }
    // OnKitInputImage finds its request through this field while StartComputation runs.
    m_RequestInGeneration = request;
    m_Generations.fetch_add(1);
    for (auto& [texture, pixels] : m_CurrentOutputs)
        OnFree(pixels.pixels);
    m_CurrentOutputs.clear();
    const bool computed = StartComputation(*request, *this);
    // Read now, because the request belongs to the integrate command once that is pushed.
    const int32_t materialID = request->material;
    // Held over the whole group, so Update takes the result and all its outputs in one swap. Split
    // groups would be uploaded separately and lower the material's pending count twice.
    LockInboxFromWorker();
    SubstanceCommand integrate;
    // Goes ahead of the outputs, so that the material's record is up to date when UploadStaged
    // reads its flags and handle.
    integrate.kind = kSubstanceIntegrate;
    integrate.pointer = request;
    Push(m_MainInbox, integrate);
    if (computed && !m_CurrentOutputs.empty())
        for (auto& [texture, pixels] : m_CurrentOutputs)
        {
            SubstanceCommand stage;
            stage.kind = kSubstanceStageOutput;
            stage.a = materialID;
            stage.b = texture;
            stage.pixels = pixels;
            Push(m_MainInbox, stage);
        }
    else
    {
        for (auto& [texture, pixels] : m_CurrentOutputs)
            OnFree(pixels.pixels);
        SubstanceCommand failed;
        failed.kind = kSubstanceGenerationFailed;
        failed.a = materialID;
        Push(m_MainInbox, failed);
    }
    // Just forgets the pointers: the pixels were either moved into stage commands or freed above.
    m_CurrentOutputs.clear();
    UnlockInbox();
    m_RequestInGeneration = nullptr;
}

// Called by the kit for a finished output and takes ownership of the pixels. Unknown outputs, and
// sizes that would not fit the 16-bit and 8-bit fields of the slot, are freed at once.
void SubstanceSystem::OnKitOutput(void* user, TextureKit::Handle*, uint32_t uid, uint8_t* pixels,
                                  int32_t width, int32_t height, int32_t mipCount, int32_t)
{
    SubstanceSystem& system = *(SubstanceSystem*)user;
    const auto description = system.m_OutputsInComputation.find(uid);
    if (description == system.m_OutputsInComputation.end() || width > 65535 || height > 65535 ||
        mipCount > 255)
    {
        OnFree(pixels);
        return;
    }
    SubstanceOutputPixels& slot = system.m_CurrentOutputs[description->second.textureID];
    // A second output for the same texture replaces the first. For a new slot the pointer is null,
    // which OnFree ignores.
    OnFree(slot.pixels);
    slot.pixels = pixels;
    slot.width = (uint16_t)width;
    slot.height = (uint16_t)height;
    slot.mipCount = (uint8_t)mipCount;
}

void SubstanceSystem::OnKitInputImage(void* user, TextureKit::Handle*, uint32_t inputIndex,
                                      TextureKit::ImageDescription& image)
{
    SubstanceSystem& system = *(SubstanceSystem*)user;
    SubstanceGenerationRecord* request = system.m_RequestInGeneration;
    if (request == nullptr)
        return;
    // inputImages holds an entry for image inputs only, so this counts those. With inputs of
    // number, image, image, the last one maps to inputImages[1], not [2].
    size_t counter = 0;
    SubstanceInputImage* destination = nullptr;
    for (const SubstanceInput& input : request->inputs)
    {
        if (input.internalType != TextureKit::kImage)
            continue;
        if (input.internalIndex == inputIndex && counter < request->inputImages.size())
            destination = &request->inputImages[counter];
        ++counter;
    }
    if (destination == nullptr)
        return;
    // Pixels fetched once stay in the request, so a repeated question for the same input does not
    // wait for the main thread again.
    if (destination->pixels == nullptr)
    {
        system.m_TextureInput.materialID = request->material;
        system.m_TextureInput.textureID = destination->textureID;
        system.m_TextureInput.destination = destination;
        // The flag is 0 when idle, 1 when a request waits and 2 while it is served. The fields
        // above must be filled before it becomes 1, since the main thread may read them from then
        // on.
        system.m_TextureInput.flag.store(1);
        // Served by the main thread's next update; a shutdown ends the wait with no image.
        while (system.m_TextureInput.flag.load() != 0 && system.m_Quit.load() == 0)
            system.m_Waiter.WaitForSignal(0.002);
        // Withdraws a request nobody has taken. If the flag is already 2 the exchange fails, and
        // the loop below waits until the main thread has stopped writing to destination.
        int32_t waiting = 1;
        system.m_TextureInput.flag.compare_exchange_strong(waiting, 0);
        while (system.m_TextureInput.flag.load() != 0) // being served right now
            Thread::SleepSeconds(0.0005);
    }
    image.width = destination->width;
    image.height = destination->height;
    image.rgba = destination->pixels;
}

void SubstanceSystem::ServeTextureInput()
{
    // Moving from 1 to 2 claims the request, so a worker that is shutting down cannot withdraw it
    // midway.
    int32_t waiting = 1;
    if (!m_TextureInput.flag.compare_exchange_strong(waiting, 2))
        return;
    SubstanceInputImage& destination = *m_TextureInput.destination;
    Texture* texture = dynamic_pptr_cast<Texture>(PPtr<Texture>(m_TextureInput.textureID).Get());
    const int32_t width = texture != nullptr ? std::max(1, texture->GetDataWidth()) : 1;
    const int32_t height = texture != nullptr ? std::max(1, texture->GetDataHeight()) : 1;
    // Each side is limited to 1 to 4096, so a 5000 by 300 texture is read as 4096 by 300 and a
    // missing one becomes a 1 by 1 image.
    ImageBuffer image(std::min(width, 4096), std::min(height, 4096), kTexFormatRGBA32);
    bool ok = texture != nullptr && image.GetPixels() != nullptr && texture->ExtractImage(image, 0);
    if (ok)
        image.FlipVertical();
    else
    {
        if (texture != nullptr)
        {
            ProceduralMaterial* material = MaterialInMemory(m_TextureInput.materialID);
            const char* name = material != nullptr ? material->GetName() : "";
            Texture2D* texture2D = dynamic_pptr_cast<Texture2D>(texture);
            const bool noPixels = texture2D == nullptr || texture2D->GetSharedData() == nullptr ||
                                  texture2D->GetSharedData()->GetImageSize() == 0;
            ErrorStringObject(
                FormatString(
                    noPixels ? "ProceduralMaterial(%s): Unexpected error (Texture input is not in RAM), try "
                               "a reimport"
                             : "ProceduralMaterial(%s): Texture input is compressed in undecompressable "
                               "format, you should switch it to RAW, then reimport the material",
                    name)
                    .c_str(),
                texture->GetInstanceID());
        }
        // A missing or unreadable texture gives solid red, so generation goes on and the problem
        // shows in the result.
        if (image.GetPixels() != nullptr)
            image.Clear(PackedColorRGBA(255, 0, 0, 255), 3);
    }
    if (image.GetPixels() != nullptr)
    {
        const size_t bytes = (size_t)image.GetWidth() * image.GetHeight() * 4;
        destination.pixels = (uint8_t*)OnMalloc(bytes, 16);
        if (destination.pixels != nullptr)
        {
            // Copied row by row because the image's rows may be padded, while the kit's copy is
            // packed: a width of 3 takes exactly 12 bytes per row.
            for (int32_t y = 0; y < image.GetHeight(); ++y)
                std::memcpy(destination.pixels + (size_t)y * image.GetWidth() * 4,
                            image.GetPixels() + (size_t)y * image.GetRowBytes(),
                            (size_t)image.GetWidth() * 4);
            destination.width = image.GetWidth();
            destination.height = image.GetHeight();
        }
    }
    // Must be the last write, because the worker reads destination as soon as it sees 0. The
    // signal merely ends its timed wait sooner.
    m_TextureInput.flag.store(0);
    m_Waiter.Signal();
}

// ---- creation and the player loop ----

bool CreateSubstanceSystem(bool waitEveryFrame)
{
    // A second call keeps the running system and also the wait setting of the first call.
    if (gSystem != nullptr)
        return true;
    SubstanceSystem* system = VexelNew<SubstanceSystem>(kMemSubstance);
    if (!system->Start())
    {
        VexelDelete(system, kMemSubstance);
        return false;
    }
    // Published only after Start succeeded, so GetSubstanceSystem never returns a system without a
    // worker.
    gSystem = system;
    gWaitEveryFrame = waitEveryFrame;
    system->PushEnableGeneration();
    return true;
}

void DestroySubstanceSystem()
{
    SubstanceSystem* system = gSystem;
    if (system == nullptr)
        return;
    // What the kit did in this run (a run whose outputs all came from the disk cache computes none).
    if (system->GetGenerationCount() > 0)
        LogString(FormatString("Procedural materials: %d generations, %llu outputs computed by the texture kit",
                               system->GetGenerationCount(),
                               (unsigned long long)TextureKit::GetRenderCounters(system->GetRenderContext())
                                   .outputsComputed)
                      .c_str());
    // Comes after the counters are read, as it releases the render context they belong to.
    system->Stop();
    // From here on, handle records that lose their last reference release their kit handle
    // directly, without the system.
    gSystem = nullptr;
    VexelDelete(system, kMemSubstance);
}

void UpdateSubstanceSystemFromPlayerLoop(bool waitForAll)
{
    SubstanceSystem* system = gSystem;
    if (system == nullptr)
        return;
    // Runs ahead of Update, so work queued by these awakes can reach the worker in the same frame.
    system->FinishPendingAwakes();
    system->Update(false);
    if (gWaitEveryFrame || waitForAll)
        system->WaitUntilIdle(nullptr);
}
