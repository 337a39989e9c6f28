// The worker's handlers for frames and the points where it keeps in step with the main thread: presents,
// device loss, finishing, CPU fences, frame statistics, the ownership hand-over, the quit, display lists,
// render events and the display extension's events.
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Runtime/GfxDevice/threaded/WorkerCommands.h"

// Named after the file: the library compiles its files in batches.
namespace WorkerFrameHandlers
{
// Runs on the device only while c.run is set. The handlers here share that pattern: payload is
// read first, whatever c.run says, and the device call alone is skipped, so the stream is left at
// the next command either way. This command has no payload.
void BeginFrame(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.BeginFrame();
}

void EndFrame(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.EndFrame();
}

void PresentFrame(GfxWorkerCommand& c)
{
    // Copied out rather than referenced, since signalWhenDone is still needed after a further read
    // from the stream and after the present itself.
    const GfxCmdPresentHeader header = c.Read<GfxCmdPresentHeader>();
    // The record follows the header only when hasRecord is set. It is reserved before c.run is
    // tested: if a skipped present left it unread, its bytes would be taken for the next command.
    const void* record = header.hasRecord != 0 ? c.stream.ReserveRead(kGfxPresentRecordSize, 4) : nullptr;
    if (c.run)
    {
        // A record selects the synchronous present; without one the plain present is used.
        if (record != nullptr)
            c.device.PresentFrameSynchronous(record);
        else
            c.device.PresentFrame();
    }
    // Outside the c.run test, so a skipped present is still published, and published before the
    // signal below.
    c.Publish();
    // Only bit 0 counts: 1 and 3 signal, 0 and 2 do not. The signal does not depend on c.run, so a
    // thread waiting for this present is not left waiting when the device call was skipped.
    if ((header.signalWhenDone & 1u) != 0)
        c.SignalPresent();
}

// Not written by the client, which hands itself the device for a repair; answered like the other
// synchronous commands.
void HandleInvalidState(GfxWorkerCommand& c)
{
    // The payload carries a pointer to the place for the answer. With c.run clear the && stops
    // early: the device is not asked and the answer is false.
    const GfxCmdHandleInvalidState& p = c.Read<GfxCmdHandleInvalidState>();
    *p.result = c.run && c.device.HandleInvalidState();
    c.Publish();
    // Comes after the store to p.result, so the answer is in place when the waiting thread goes
    // on.
    c.Reply();
}

void FinishRendering(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.FinishRendering();
    // Replies even if the device call was skipped; inside the test above, a caller waiting for the
    // finish would never be answered.
    c.Reply();
}

// Makes no device call and so ignores c.run. The progress is published first, then the fence is
// passed, so whoever the fence lets through finds the earlier commands already published.
void InsertCPUFence(GfxWorkerCommand& c)
{
    c.Publish();
    c.PassFence();
}

void RefreshBackBuffer(GfxWorkerCommand& c)
{
    // The key is read even when it goes unused, to step the stream past it; the reply is likewise
    // sent in both cases.
    const uint64_t key = c.Read<uint64_t>();
    if (c.run)
        c.device.RefreshBackBuffer(key);
    c.Reply();
}

void ResetFrameStats(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.ResetFrameStats();
}

void BeginFrameStats(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.BeginFrameStats();
}

void EndFrameStats(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.EndFrameStats();
}

void SaveFrameStats(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.SaveFrameStats();
}

void RestoreFrameStats(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.RestoreFrameStats();
}

void SynchronizeFrameStats(GfxWorkerCommand& c)
{
    // Not tied to c.run, unlike the other statistics commands: the snapshot is taken through the
    // command context and not by a direct device call.
    c.SnapshotStats();
}

void Quit(GfxWorkerCommand& c)
{
    // The quit is noted before the reply, which comes last because the waiting thread may go on as
    // soon as it has it.
    c.Quit();
    c.Publish();
    c.Reply();
}

// Has no c.run test, because this is the command that ends the lent state. The device is taken,
// this thread is marked as the graphics thread and the lent mark is cleared, all before the reply
// lets the main thread continue.
void AcquireOwnership(GfxWorkerCommand& c)
{
    // The main thread gave the device back.
    c.device.AcquireThreadOwnership();
    SetGfxThreadToCurrent();
    c.SetLent(false);
    c.Reply();
}

// The counterpart of AcquireOwnership. The reply must stay last: sent earlier, the main thread
// could take the device while this thread still owned it.
void ReleaseOwnership(GfxWorkerCommand& c)
{
    c.device.ReleaseThreadOwnership();
    c.SetLent(true);
    c.Publish();
    c.Reply();
}

void CallDisplayList(GfxWorkerCommand& c)
{
    // A null list ends the command here, with nothing more read from the stream.
    ThreadedDisplayList* list = c.ReadPointer<ThreadedDisplayList>();
    if (list == nullptr)
        return;
    // The patch data lies in the calling stream, so it must be consumed before the list is pushed,
    // and also when c.run is clear.
    list->PatchFromStream(c.stream);
    // A call on the main stream brought its reference; one recorded in a list takes its own, since every
    // replay of the outer list ends this one once.
    if (c.GetCallDepth() > 0)
        list->AddRef();
    // If the push is refused, no end of the list will follow to give the reference back, so it is
    // dropped here. That balances both cases: the reference brought by a call at depth 0 and the
    // one just added at a greater depth.
    if (!c.PushDisplayList(list))
        list->Release();
}

void EndDisplayList(GfxWorkerCommand& c)
{
    // The end marker of a list pushed by CallDisplayList; it pops even when c.run is clear, to
    // keep pushes and pops paired.
    c.PopDisplayList();
}

void IssuePluginRenderEvent(GfxWorkerCommand& c)
{
    const int32_t event = c.ReadInt();
    if (c.run)
        c.device.IssuePluginRenderEvent(event);
}

void IssueRenderEventCallback(GfxWorkerCommand& c)
{
    // The function pointer is taken from the stream as 8 bytes at an 8-byte boundary; the writer
    // must lay it out the same way.
    RenderEventCallback callback = *static_cast<const RenderEventCallback*>(c.stream.ReserveRead(8, 8));
    const int32_t event = c.ReadInt();
    // A null callback is skipped, but its event number has been read by then, so the stream stays
    // in step.
    if (c.run && callback != nullptr)
        c.device.IssueRenderEventCallback(callback, event);
}

void SetStereoTarget(GfxWorkerCommand& c)
{
    const int32_t value = c.ReadInt();
    if (c.run)
        c.device.SetStereoTarget(value);
}

void DisplayExtensionEventA(GfxWorkerCommand& c)
{
    const int32_t value = c.ReadInt();
    if (c.run)
        c.device.DisplayExtensionEventA(value);
}

void DisplayExtensionEventB(GfxWorkerCommand& c)
{
    const int32_t value = c.ReadInt();
    if (c.run)
        c.device.DisplayExtensionEventB(value);
}

void DisplayExtensionEventC(GfxWorkerCommand& c)
{
    const int32_t value = c.ReadInt();
    if (c.run)
        c.device.DisplayExtensionEventC(value);
}

void ReservedG(GfxWorkerCommand& c)
{
    const int32_t value = c.ReadInt();
    if (c.run)
        c.device.ReservedG(value);
}
} // namespace WorkerFrameHandlers

// Ties each command id to its handler. A new command needs an entry here as well as its function;
// the using directive stays inside the function so that the handler names do not leak into other
// files of the same batch.
void AddWorkerFrameCommands(GfxCommandTable& table)
{
    using namespace WorkerFrameHandlers;
    SetHandler(table, kGfxCmd_BeginFrame, &BeginFrame);
    SetHandler(table, kGfxCmd_EndFrame, &EndFrame);
    SetHandler(table, kGfxCmd_PresentFrame, &PresentFrame);
    SetHandler(table, kGfxCmd_HandleInvalidState, &HandleInvalidState);
    SetHandler(table, kGfxCmd_FinishRendering, &FinishRendering);
    SetHandler(table, kGfxCmd_InsertCPUFence, &InsertCPUFence);
    SetHandler(table, kGfxCmd_RefreshBackBuffer, &RefreshBackBuffer);
    SetHandler(table, kGfxCmd_ResetFrameStats, &ResetFrameStats);
    SetHandler(table, kGfxCmd_BeginFrameStats, &BeginFrameStats);
    SetHandler(table, kGfxCmd_EndFrameStats, &EndFrameStats);
    SetHandler(table, kGfxCmd_SaveFrameStats, &SaveFrameStats);
    SetHandler(table, kGfxCmd_RestoreFrameStats, &RestoreFrameStats);
    SetHandler(table, kGfxCmd_SynchronizeFrameStats, &SynchronizeFrameStats);
    SetHandler(table, kGfxCmd_Quit, &Quit);
    SetHandler(table, kGfxCmd_AcquireOwnership, &AcquireOwnership);
    SetHandler(table, kGfxCmd_ReleaseOwnership, &ReleaseOwnership);
    SetHandler(table, kGfxCmd_CallDisplayList, &CallDisplayList);
    SetHandler(table, kGfxCmd_EndDisplayList, &EndDisplayList);
    SetHandler(table, kGfxCmd_IssuePluginRenderEvent, &IssuePluginRenderEvent);
    SetHandler(table, kGfxCmd_IssueRenderEventCallback, &IssueRenderEventCallback);
    SetHandler(table, kGfxCmd_SetStereoTarget, &SetStereoTarget);
    SetHandler(table, kGfxCmd_DisplayExtensionEventA, &DisplayExtensionEventA);
    SetHandler(table, kGfxCmd_DisplayExtensionEventB, &DisplayExtensionEventB);
    SetHandler(table, kGfxCmd_DisplayExtensionEventC, &DisplayExtensionEventC);
    SetHandler(table, kGfxCmd_ReservedG, &ReservedG);
}
