// The device client's frames, presents, device loss, thread ownership, CPU fences, frame statistics,
// render events and display-list recording: the points where the main thread and the worker keep in step.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"

// Sends a call either into m_Stream, for the worker to carry out later, or straight to the real
// device; m_Serialize picks the way. AcquireThreadOwnership clears that flag once the worker has
// given the device up, and ReleaseThreadOwnership sets it again. BeginRecording turns m_Stream to
// a second queue, whose commands EndRecording packs into a list and then calls from the first.
// Calls that need the worker's answer go on the main ring and wait there. BeginFrame holds the
// main thread back after a present, and fences number points in the stream.
int32_t GfxDeviceClient::GetFrameStatsResetTiming() const
{
    if (m_Threaded)
        return 1;
    return HasReal() ? Real().GetFrameStatsResetTiming() : 0;
}

void GfxDeviceClient::BeginFrame()
{
    // Set even without a real device, so that EndFrame and HandleInvalidState see the same frame
    // state in every form.
    m_InsideFrame = true;
    if (!HasReal())
        return;
    if (m_Serialize)
    {
        // The main thread runs at most one present ahead of the worker.
        if (m_PresentPending && m_Worker != nullptr && m_Worker->HasThread())
            m_Worker->WaitForEvent(0);
        m_PresentPending = false;
        WriteCommand(kGfxCmd_BeginFrame);
        return;
    }
    Real().BeginFrame();
    m_DeviceHandle = Real().GetDeviceHandle();
}

void GfxDeviceClient::EndFrame()
{
    // An end without a begin is dropped. After a failed recovery HandleInvalidState leaves the
    // frame closed, and the caller's own EndFrame then ends here.
    if (!m_InsideFrame)
        return;
    m_InsideFrame = false;
    if (m_Serialize)
        WriteCommand(kGfxCmd_EndFrame);
    else if (HasReal())
        Real().EndFrame();
}

void GfxDeviceClient::PresentFrame()
{
    PresentFrameSynchronous(nullptr);
}

void GfxDeviceClient::PresentFrameSynchronous(const void* presentRecord)
{
    if (m_Serialize && HasReal())
    {
        // Read before the flag is set: the header tells whether this is the first present since
        // BeginFrame cleared it. Two presents in a row send 1 and then 0.
        const bool wasPending = m_PresentPending;
        m_PresentPending = true;
        ++m_PresentCounter;
        CountHandOversAtPresent();
        GfxCmdPresentHeader header = {(uint8_t)(wasPending ? 0 : 1),
                                      (uint8_t)(presentRecord != nullptr ? 1 : 0),
                                      {0, 0},
                                      m_PresentCounter};
        WriteCommand(kGfxCmd_PresentFrame);
        WriteValue(header);
        // The record has no length of its own: a non-null pointer must lead to at least
        // kGfxPresentRecordSize bytes. The header's second byte tells the reader whether they
        // follow.
        if (presentRecord != nullptr)
            WriteBytes(presentRecord, kGfxPresentRecordSize);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().PresentFrameSynchronous(presentRecord);
}

bool GfxDeviceClient::IsValidState()
{
    return HasReal() ? Real().IsValidState() : true;
}

// Returns true when the device is usable afterwards. An open frame is closed before the hand-over
// and opened again only after a successful recovery, so on failure the caller is left outside a
// frame.
bool GfxDeviceClient::HandleInvalidState()
{
    if (IsValidState())
        return true;
    RecreateGraphicsResources(kRecreateRenderTextures);
    const bool wasInsideFrame = m_InsideFrame;
    if (wasInsideFrame)
        EndFrame();
    bool recovered = false;
    {
        // The inner block gives the device back before BeginFrame below, which then takes the
        // caller's usual way, stream or direct.
        OwnershipScope ownership(*this);
        recovered = HasReal() && Real().HandleInvalidState();
    }
    if (wasInsideFrame && recovered)
    {
        BeginFrame();
        return true;
    }
    return recovered;
}

void GfxDeviceClient::FinishRendering()
{
    if (WritesThreaded())
    {
        // A command inside a list runs only when the list is called, so a wait for it during
        // recording would have nothing to answer it.
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_FinishRendering);
        SubmitAndWait();
        return;
    }
    if (HasReal())
        Real().FinishRendering();
}

// Fences and ownership hand-over belong to the threaded form; the direct client has nothing to wait for.
uint32_t GfxDeviceClient::InsertCPUFence()
{
    if (!m_Threaded)
        return 0;
    if (m_Serialize)
    {
        // On the main ring also while recording: a fence inside a list would never be passed in time.
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_InsertCPUFence);
        SubmitCommands();
    }
    // While the main thread owns the device everything before is done: the fence counts as passed.
    return ++m_FenceCounter;
}

void GfxDeviceClient::SetCPUFenceCounterForTests(uint32_t value)
{
    // Both sides are set to one value; otherwise a wait would compare numbers from two different
    // counts.
    m_FenceCounter = value;
    if (m_Worker != nullptr)
        m_Worker->SetPassedCPUFencesForTests(value);
}

uint32_t GfxDeviceClient::GetNextCPUFence()
{
    // With the counter at 6 this gives 7, the number the next InsertCPUFence returns. Nothing is
    // reserved by asking.
    return m_Threaded ? m_FenceCounter + 1 : 0;
}

void GfxDeviceClient::WaitOnCPUFence(uint32_t fence)
{
    if (!m_Threaded || m_Worker == nullptr || !m_Worker->HasThread())
        return;
    // The signed difference keeps the order right when the counter wraps. At counter 2, fence
    // 0xFFFFFFFF gives -3 and counts as older, while fence 3 gives 1 and is refused, since a fence
    // not yet inserted could not be waited for.
    if ((int32_t)(fence - m_FenceCounter) > 0)
    {
        ErrorString("CPU fence is invalid or very old!");
        return;
    }
    m_Worker->WaitOnCPUFence(fence);
}

void GfxDeviceClient::AcquireThreadOwnership()
{
    if (!m_Threaded)
        return;
    // Hand-overs nest: only the step from 0 to 1 talks to the worker, and deeper calls just raise
    // the count.
    if (m_OwnershipDepth++ > 0)
        return;
    ++m_HandOvers.all.afterLastPresent;
    if (m_HandOverForOperation)
        ++m_HandOvers.forOperations.afterLastPresent;
    // Always on the main ring: the worker gives the device up and replies.
    CrossThreadStreamBuffer* stream = m_Stream;
    // The current stream may be a recording, which the worker does not read until it is called, so
    // the main ring is put in for the request and the old stream put back after the reply.
    m_Stream = &m_Queues[0].stream;
    WriteCommand(kGfxCmd_ReleaseOwnership);
    SubmitAndWait();
    m_Stream = stream;
    if (HasReal())
        Real().AcquireThreadOwnership();
    SetGfxThreadToCurrent();
    // From here calls go straight to the real device. The flag falls only after the worker's
    // reply, so the two threads do not use the device together.
    m_Serialize = false;
}

// Moves the hand-overs counted since the last present into a finished phase. With 3 before the
// first present and 2 before the second, beforeFirstPresent ends at 3, betweenPresents at 2 and
// afterLastPresent at 0.
void GfxDeviceClient::CountHandOversAtPresent()
{
    const bool first = m_HandOvers.presents++ == 0;
    for (HandOverPhases* phases : {&m_HandOvers.all, &m_HandOvers.forOperations})
    {
        (first ? phases->beforeFirstPresent : phases->betweenPresents) += phases->afterLastPresent;
        phases->afterLastPresent = 0;
    }
}

// Mirrors AcquireThreadOwnership in reverse: the main thread lets go of the real device first, and
// only then is the worker told to take it.
void GfxDeviceClient::ReleaseThreadOwnership()
{
    if (!m_Threaded)
        return;
    if (--m_OwnershipDepth > 0)
        return;
    // A release with no acquire before it brings the depth to -1 and still hands over. Back at 0,
    // the next acquire counts as the outermost one and those inside it as nested.
    m_OwnershipDepth = 0;
    NoteBackBufferSize();
    if (HasReal())
        Real().ReleaseThreadOwnership();
    m_Serialize = true;
    CrossThreadStreamBuffer* stream = m_Stream;
    m_Stream = &m_Queues[0].stream;
    WriteCommand(kGfxCmd_AcquireOwnership);
    SubmitAndWait();
    m_Stream = stream;
}

void* GfxDeviceClient::GetNativeDevicePointer()
{
    if (!HasReal())
        return nullptr;
    // The device is held for the call alone. The returned pointer outlives the scope, but
    // ownership does not come with it.
    OwnershipScope ownership(*this);
    return Real().GetNativeDevicePointer();
}

void GfxDeviceClient::RefreshBackBuffer(uint64_t contextKey)
{
    if (WritesThreaded())
    {
        MainStreamScope mainStream(*this);
        WriteCommand(kGfxCmd_RefreshBackBuffer);
        WriteValue<uint64_t>(contextKey);
        // The wait means the worker has carried out the refresh when this returns.
        SubmitAndWait();
        return;
    }
    if (HasReal())
        Real().RefreshBackBuffer(contextKey);
}

void GfxDeviceClient::ResetFrameStats()
{
    GfxDevice::ResetFrameStats();
    if (m_Serialize)
        WriteCommand(kGfxCmd_ResetFrameStats);
    else if (HasReal())
        Real().ResetFrameStats();
}

void GfxDeviceClient::BeginFrameStats()
{
    GfxDevice::BeginFrameStats();
    if (m_Serialize)
    {
        // Cleared at the start so that EndFrameStats subtracts just this frame's waits. Both calls
        // must meet the same m_Stream, as the time is kept per stream.
        m_Stream->ResetWriterWaitTime();
        WriteCommand(kGfxCmd_BeginFrameStats);
    }
    else if (HasReal())
        Real().BeginFrameStats();
}

void GfxDeviceClient::EndFrameStats()
{
    // Runs before the subtraction below, which corrects the time measured here: a frame time of 16
    // with waits of 3 becomes 13.
    GfxDevice::EndFrameStats();
    if (m_Serialize)
    {
        // The main thread's frame time leaves out the waits for ring space.
        m_Stats.SubtractFrameTime((float)m_Stream->GetWriterWaitTime());
        WriteCommand(kGfxCmd_EndFrameStats);
    }
    else if (HasReal())
        Real().EndFrameStats();
}

void GfxDeviceClient::SaveFrameStats()
{
    GfxDevice::SaveFrameStats();
    if (m_Serialize)
        WriteCommand(kGfxCmd_SaveFrameStats);
    else if (HasReal())
        Real().SaveFrameStats();
}

void GfxDeviceClient::RestoreFrameStats()
{
    GfxDevice::RestoreFrameStats();
    if (m_Serialize)
        WriteCommand(kGfxCmd_RestoreFrameStats);
    else if (HasReal())
        Real().RestoreFrameStats();
}

void GfxDeviceClient::SynchronizeFrameStats()
{
    if (!HasReal())
        return;
    if (WritesThreaded())
    {
        // One request old: the worker copies its statistics when it reaches this command.
        m_Worker->GetLastFrameStats(m_Stats);
        WriteCommand(kGfxCmd_SynchronizeFrameStats);
        return;
    }
    // Without the worker in between, the counters and times are copied at once and are not a
    // request behind.
    GfxDeviceStats::CopyCounters(m_Stats, Real().GetFrameStats());
    GfxDeviceStats::CopyTimes(m_Stats, Real().GetFrameStats());
}

void GfxDeviceClient::IssuePluginRenderEvent(int32_t eventID)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_IssuePluginRenderEvent);
        WriteValue<int32_t>(eventID);
        return;
    }
    if (HasReal())
        Real().IssuePluginRenderEvent(eventID);
}

// In the serialized form the callback runs later, during replay, so the function and what it uses
// must still exist then. The commands are submitted at once, so that the event does not sit until
// a later submit.
void GfxDeviceClient::IssueRenderEventCallback(RenderEventCallback callback, int32_t eventID)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_IssueRenderEventCallback);
        m_Stream->WriteValue(callback, 8);
        WriteValue<int32_t>(eventID);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().IssueRenderEventCallback(callback, eventID);
}

void GfxDeviceClient::SetStereoTarget(int32_t eye)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetStereoTarget);
        WriteValue<int32_t>(eye);
        return;
    }
    if (HasReal())
        Real().SetStereoTarget(eye);
}

void GfxDeviceClient::DisplayExtensionEventA(int32_t value)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DisplayExtensionEventA);
        WriteValue<int32_t>(value);
        return;
    }
    if (HasReal())
        Real().DisplayExtensionEventA(value);
}

void GfxDeviceClient::DisplayExtensionEventB(int32_t value)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DisplayExtensionEventB);
        WriteValue<int32_t>(value);
        return;
    }
    if (HasReal())
        Real().DisplayExtensionEventB(value);
}

void GfxDeviceClient::DisplayExtensionEventC(int32_t value)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DisplayExtensionEventC);
        WriteValue<int32_t>(value);
        return;
    }
    if (HasReal())
        Real().DisplayExtensionEventC(value);
}

bool GfxDeviceClient::ReservedG(int32_t value)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_ReservedG);
        WriteValue<int32_t>(value);
        SubmitCommands();
        return true;
    }
    if (HasReal())
        Real().ReservedG(value);
    // The real device's answer is not passed on: the serialized path cannot know it yet, and both
    // paths return true.
    return true;
}

bool GfxDeviceClient::BeginRecording()
{
    if (m_RecordingDepth > 0)
    {
        ErrorString("A display list is already being recorded: a second recording cannot begin");
        return false;
    }
    GfxCommandQueue& previous = *m_CurrentQueue;
    m_RecordingDepth = 1;
    m_IsRecording = true;
    m_CurrentQueue = &m_Queues[1];
    m_CurrentQueue->Reset();
    // The list starts from the stage flags in force where recording began. They are copied after
    // Reset, so that Reset cannot undo them.
    std::memcpy(m_CurrentQueue->stageActive, previous.stageActive, sizeof(previous.stageActive));
    m_Stream = &m_CurrentQueue->stream;
    // Recording always writes commands, even in the direct client or while the main thread owns
    // the device.
    m_Serialize = true;
    return true;
}

bool GfxDeviceClient::EndRecording(ThreadedDisplayList** outList, const void* propertySource)
{
    // Cleared first, so that the caller finds null after every return of false.
    if (outList != nullptr)
        *outList = nullptr;
    if (m_RecordingDepth <= 0)
    {
        ErrorString("No display list is being recorded");
        return false;
    }
    WriteCommand(kGfxCmd_EndDisplayList);
    GfxCommandQueue& queue = *m_CurrentQueue;
    // Read before queue.Reset below, as are the failed operation's name and the recorded bytes
    // that go into the list.
    const bool failed = queue.recordingFailed;
    if (failed)
        WarningString(FormatString("Display list not kept: the recording holds %s, which cannot be replayed",
                                   queue.failedOperation != nullptr ? queue.failedOperation
                                                                    : "shader values that cannot be recorded")
                          .c_str());
    ThreadedDisplayList* list = VexelNew<ThreadedDisplayList>(kMemGfxThread, queue.stream.GetBuffer(),
                                                              queue.stream.GetWritePosition(), queue);
    queue.Reset();
    m_RecordingDepth = 0;
    m_IsRecording = false;
    // Returns to the mode that ownership asks for: true in the threaded client at depth 0, false
    // at depth 1 or in the direct client. This and the main stream must be back before list->Call,
    // or the call would land in the recording queue.
    m_Serialize = m_Threaded && m_OwnershipDepth <= 0;
    m_CurrentQueue = &m_Queues[0];
    m_Stream = &m_Queues[0].stream;
    // Issued once in every case; a failed one then goes with that replay.
    list->Call(static_cast<const ShaderDesc::PropertySheet*>(propertySource));
    if (failed)
    {
        list->Release();
        return false;
    }
    // The reference from creation passes to the caller; with no outList it is given back here.
    if (outList != nullptr)
        *outList = list;
    else
        list->Release();
    return true;
}

void GfxDeviceClient::RestoreStageFlags(const uint8_t* stages)
{
    std::memcpy(m_CurrentQueue->stageActive, stages, sizeof(m_CurrentQueue->stageActive));
}

void GfxDeviceClient::NoteCalledList(ThreadedDisplayList* list)
{
    // Only a recording remembers the lists called inside it; a call from the main stream leaves no
    // note here.
    if (m_RecordingDepth > 0)
        m_CurrentQueue->calledLists.push_back(list);
}

void GfxDeviceClient::NoteCallerMemoryInFlight()
{
    // A recording's own blocks are noted when the list is called from the main stream.
    if (m_Stream != &m_Queues[0].stream)
        return;
    // To be called after the command that holds the pointer is written, so that the mark lies at
    // its end. A later mark may replace an earlier one, since the worker reads in order and
    // passing the later means passing both.
    m_CallerMemoryEnd = m_Stream->GetWritePosition();
    m_CallerMemoryInFlight = true;
}

bool GfxDeviceClient::CallerMemoryInFlight()
{
    if (!m_CallerMemoryInFlight)
        return false;
    // The worker releases the bytes of a command as it reads them, a pointer before the device call that
    // reads through it; only bytes of a later command show that the call has returned. Until then the
    // mark lies at most a ring ahead of the released position.
    const CrossThreadStreamBuffer& stream = m_Queues[0].stream;
    // Relies on unsigned wrap-around. With a ring of 4096 and the mark at 1000, a read position of
    // 900 gives 100 and 1000 gives 0, both still in flight; 1008 wraps to a huge number, and the
    // memory is free again.
    if (m_CallerMemoryEnd - stream.GetPublishedReadPosition() <= stream.GetCurrentSize())
        return true;
    m_CallerMemoryInFlight = false;
    return false;
}
