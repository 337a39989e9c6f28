/*
 * Reads the command stream and drives the real graphics device with it. Run loops over
 * RunCommands, which takes one id from the current stream, looks up its handler and passes it a
 * GfxWorkerCommand, the handler's way to the payload and the worker's state. Replaying a display
 * list pushes a stream over the list's bytes, and the same loop reads from it until the list is
 * popped. Semaphores, a fence counter and a locked statistics snapshot carry results back to other
 * threads. Startup comes before StartThread, and the device passes between threads by a release on
 * one side and an acquire on the other.
 */
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/CrossThreadStreamBuffer.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Runtime/GfxDevice/threaded/ThreadedResources.h"
#include "Runtime/GfxDevice/threaded/WorkerCommands.h"

namespace
{
// Relaxed order is enough: the value is only reported and orders no other memory.
std::atomic<int32_t> gLastCommand{0};

// Adding 3 and clearing the two low bits gives the next multiple of four: 5 becomes 8, while 8 and
// 0 stay as they are.
uint32_t RoundUp4(uint32_t size)
{
    return (size + 3u) & ~3u;
}

GfxCommandTable BuildCommandTable()
{
    // Starts out zeroed, so an id that no group registers keeps a null handler, which RunCommands
    // reports as unhandled.
    GfxCommandTable table = {};
    AddWorkerStateCommands(table);
    AddWorkerResourceCommands(table);
    AddWorkerDrawCommands(table);
    AddWorkerTextureCommands(table);
    AddWorkerFrameCommands(table);
    AddWorkerComputeCommands(table);
    return table;
}

const GfxCommandTable& CommandTable()
{
    // Built on first use. C++ initializes a local static once even if several threads get here
    // together.
    static const GfxCommandTable table = BuildCommandTable();
    return table;
}
} // namespace

GfxDeviceWorker* GfxDeviceWorker::Create(int32_t maxCallDepth, CrossThreadStreamBuffer* mainStream)
{
    return VexelNew<GfxDeviceWorker>(kMemGfxThread, maxCallDepth, mainStream);
}

GfxDeviceWorker::GfxDeviceWorker(int32_t maxCallDepth, CrossThreadStreamBuffer* mainStream)
    : m_TempBuffer(kMemDynamicArray), m_CurrentStream(mainStream), m_MainStream(mainStream),
      m_MaxCallDepth(maxCallDepth > 0 ? maxCallDepth : 0)
{
    // A depth of 0 allocates no stacks, and PushDisplayList then refuses every list.
    if (m_MaxCallDepth > 0)
    {
        m_StreamStack = new CrossThreadStreamBuffer[m_MaxCallDepth];
        m_ListStack = new ThreadedDisplayList*[m_MaxCallDepth]();
    }
}

GfxDeviceWorker::~GfxDeviceWorker()
{
    if (m_Thread != nullptr)
    {
        // The thread uses the stacks and the device, so it has to end before either goes. Join
        // returns only after Run has ended, which takes a quit command or a stream with nothing
        // more to read.
        m_Thread->Join(true);
        VexelDelete(m_Thread, kMemGfxThread);
        m_Thread = nullptr;
    }
    // Replays that never ended keep no list alive.
    while (m_CallDepth > 0)
        PopDisplayList();
    // Freed only after the pops above, which still read the list slots.
    delete[] m_StreamStack;
    delete[] m_ListStack;
    if (m_RealDevice != nullptr && m_OwnsDevice)
    {
        // The deleting thread takes the device (and its context) before destroying it.
        SetGfxThreadToCurrent();
        m_RealDevice->AcquireThreadOwnership();
        if (GetRealGfxDevicePtr() == m_RealDevice)
            DestroyRealGfxDevice();
        else
            VexelDelete(m_RealDevice, kMemGfxDevice);
        m_RealDevice = nullptr;
    }
}

GfxDevice* GfxDeviceWorker::Startup(int32_t renderer)
{
    GfxDevice* device = CreateRealGfxDevice(renderer);
    if (device == nullptr)
        return nullptr;
    // Recorded together with the pointer: the destructor destroys a device made here but leaves
    // one given through SetReplayDevice alone.
    m_RealDevice = device;
    m_OwnsDevice = true;
    SetRealGfxDevice(device);
    return device;
}

bool GfxDeviceWorker::StartThread()
{
    // A device must be set first, and a second thread is refused while one exists, since both
    // would read the same stream.
    if (m_RealDevice == nullptr || m_Thread != nullptr)
        return false;
    m_Thread = VexelNew<Thread>(kMemGfxThread);
    m_Thread->SetName("VexelGfxDeviceWorker");
    // The new thread takes the device over; the calling thread lets go of it first.
    m_RealDevice->ReleaseThreadOwnership();
    if (!m_Thread->Start(&GfxDeviceWorker::ThreadEntry, this, 0, GetThreadProcessor()))
    {
        // Undoes the release above, so the calling thread holds the device again, just as before
        // the call.
        VexelDelete(m_Thread, kMemGfxThread);
        m_Thread = nullptr;
        m_RealDevice->AcquireThreadOwnership();
        SetGfxThreadToCurrent();
        return false;
    }
    m_Thread->SetPriority(GetThreadPriority());
    return true;
}

double GfxDeviceWorker::GetThreadCPUSeconds() const
{
    return m_Thread != nullptr ? m_Thread->GetCPUSeconds() : -1.0;
}

void* GfxDeviceWorker::ThreadEntry(void* data)
{
    GfxDeviceWorker* worker = static_cast<GfxDeviceWorker*>(data);
    // Counterpart of the release in StartThread. It comes before Run because the handlers call the
    // device from this thread.
    worker->m_RealDevice->AcquireThreadOwnership();
    SetGfxThreadToCurrent();
    // The cast is valid only for a device that reports itself threadable, hence the test before
    // it.
    if (worker->m_RealDevice->IsThreadable())
        static_cast<GfxThreadableDevice*>(worker->m_RealDevice)->SetRenderThreadActive(true);
    worker->Run();
    // The context goes back before the thread ends, so the deleting thread can take it.
    worker->m_RealDevice->ReleaseThreadOwnership();
    return nullptr;
}

// The current stream is looked up again for each command, because a command may push or pop a
// display list and so change where the next one comes from.
void GfxDeviceWorker::Run()
{
    while (!m_Quit)
        RunCommands(*m_CurrentStream);
}

int32_t GfxDeviceWorker::GetLastCommand()
{
    return gLastCommand.load(std::memory_order_relaxed);
}

void GfxDeviceWorker::ReportUnhandledCommand(int32_t lastCommand, int32_t command, CrossThreadStreamBuffer&)
{
    ErrorString(FormatString("Gfx command not handled: %d (Last command: %d)", command, lastCommand).c_str());
}

// Index 0 is signalled by SignalPresent and index 2 by PassFence. A number outside the array
// returns at once without waiting.
void GfxDeviceWorker::WaitForEvent(uint32_t event)
{
    if (event < 3)
        m_Events[event].WaitForSignal();
}

// The signed difference keeps the order right when the count wraps: fence 2 against 0xFFFFFFFF
// completed gives 3 and waits, fence 5 against 7 completed gives -2 and returns. The count
// decides, not the event, which may still hold signals of earlier fences.
void GfxDeviceWorker::WaitOnCPUFence(uint32_t fence)
{
    while ((int32_t)(fence - (uint32_t)m_CompletedFences.load(std::memory_order_acquire)) > 0)
        m_Events[2].WaitForSignal();
}

void GfxDeviceWorker::GetLastFrameStats(GfxDeviceStats& stats)
{
    // The same lock as in SnapshotStats, so the counters and times copied here belong to one
    // snapshot.
    ScopedMutexLock lock(m_StatsMutex);
    GfxDeviceStats::CopyCounters(stats, m_StatsSnapshot);
    GfxDeviceStats::CopyTimes(stats, m_StatsSnapshot);
}

const void* GfxDeviceWorker::ReadBufferData(CrossThreadStreamBuffer& stream, uint32_t size, bool pointerMode)
{
    if (pointerMode)
    {
        // Only the address is in the stream. It is copied out before the release, after which the
        // writer may reuse those bytes.
        const void* data = *static_cast<const void* const*>(stream.ReserveRead(8, 8));
        stream.ReleaseRead();
        return data;
    }
    // Must match the writer's choice, or the two sides disagree on the layout. With a half size of
    // 1024, a block of 1024 bytes is read in place and one of 1025 is streamed into the temporary
    // buffer. A replayed list already lies in memory as a whole, so its blocks are read in place.
    if (size > stream.GetHalfSize() && m_CallDepth == 0 &&
        stream.GetMode() == CrossThreadStreamBuffer::kModeThreaded)
    {
        if (!m_TempBuffer.resize_uninitialized(size))
        {
            // Without memory the block is still read, with no target, because the next command
            // begins behind it.
            stream.ReadStreamingData(nullptr, size, kGfxStreamAlignment, kGfxStreamChunkSize);
            return nullptr;
        }
        stream.ReadStreamingData(m_TempBuffer.data(), size, kGfxStreamAlignment, kGfxStreamChunkSize);
        return m_TempBuffer.data();
    }
    // Gives up what was read before the block, so a handler must have copied any earlier values it
    // still needs.
    stream.ReleaseRead();
    return stream.ReserveRead(RoundUp4(size), 4);
}

// On success the caller's reference to the list passes to the stack and PopDisplayList drops it.
// On refusal it stays with the caller.
bool GfxDeviceWorker::PushDisplayList(ThreadedDisplayList* list)
{
    // With a limit of 2, depths 0 and 1 accept a list and depth 2 refuses it.
    if (m_CallDepth >= m_MaxCallDepth)
    {
        ErrorString(
            FormatString("Display list replay refused: deeper than %d levels", m_MaxCallDepth).c_str());
        return false;
    }
    m_ListStack[m_CallDepth] = list;
    CrossThreadStreamBuffer& stream = m_StreamStack[m_CallDepth];
    stream.CreateOverMemory(const_cast<uint8_t*>(list->GetData()), list->GetLength());
    m_CurrentStream = &stream;
    ++m_CallDepth;
    return true;
}

void GfxDeviceWorker::PopDisplayList()
{
    if (m_CallDepth <= 0)
    {
        ErrorString("Display list end without a display list being replayed");
        return;
    }
    --m_CallDepth;
    ThreadedDisplayList* list = m_ListStack[m_CallDepth];
    m_ListStack[m_CallDepth] = nullptr;
    // Goes back to the stream below: from depth 2 to slot 0, from depth 1 to the main stream. The
    // list is released after this, since that may free the bytes the popped stream covers.
    m_CurrentStream = m_CallDepth > 0 ? &m_StreamStack[m_CallDepth - 1] : m_MainStream;
    if (list != nullptr)
        list->Release();
}

void GfxDeviceWorker::RunDisplayList(ThreadedDisplayList* list)
{
    if (list == nullptr || m_RealDevice == nullptr)
        return;
    // Held for the replay and dropped by PopDisplayList, so the list outlives its own commands
    // even if the caller lets go of it.
    list->AddRef();
    // The loop ends at this depth rather than at 0, so nested lists are run to their end and a
    // replay can start inside another one.
    const int32_t depth = m_CallDepth;
    if (!PushDisplayList(list))
    {
        list->Release();
        return;
    }
    // The list's own end brings the depth back.
    while (m_CallDepth > depth && !m_Quit)
        RunCommands(*m_CurrentStream);
}

bool GfxDeviceWorker::CheckOwned(uint32_t id)
{
    if (!m_Lent)
        return true;
    ErrorString(FormatString("Gfx command %u refused: the main thread owns the graphics device", id).c_str());
    return false;
}

void GfxDeviceWorker::RunCommands(CrossThreadStreamBuffer& stream)
{
    // Everything before this command is done with: published before the read below may block, so a
    // writer waiting for ring space is never left waiting on bytes already consumed.
    stream.ReleaseRead();
    const void* idPointer = stream.ReserveRead(4, 4);
    // No id can be read, so the worker stops just as it does on a quit command.
    if (idPointer == nullptr)
    {
        m_Quit = true;
        return;
    }
    uint32_t id;
    std::memcpy(&id, idPointer, 4);
    // The id is checked before use because the table is indexed by its distance from
    // kGfxCommandFirst.
    const GfxCommandHandler handler =
        IsUnhandledGfxCommand(id) ? nullptr : CommandTable()[id - kGfxCommandFirst];
    if (handler == nullptr)
        ReportUnhandledCommand(gLastCommand.load(std::memory_order_relaxed), (int32_t)id, stream);
    else
    {
        // The hand-over, the quit and the stream's own bookkeeping run whoever owns the device; any other
        // command is refused while the main thread has it, its payload still consumed so the stream stays
        // in step.
        const bool always = id == kGfxCmd_AcquireOwnership || id == kGfxCmd_ReleaseOwnership ||
                            id == kGfxCmd_Quit || id == kGfxCmd_InsertCPUFence ||
                            id == kGfxCmd_CallDisplayList || id == kGfxCmd_EndDisplayList;
        // The handler runs for a refused command too. The last argument tells it whether the
        // command may be carried out.
        GfxWorkerCommand command(*this, stream, *m_RealDevice, id, always || CheckOwned(id));
        handler(command);
    }
    // Stored after the command, so a report of an unhandled id names the command before it.
    gLastCommand.store((int32_t)id, std::memory_order_relaxed);
}

// The worker's services for the handlers.

const void* GfxWorkerCommand::ReadBufferData(uint32_t size, bool pointerMode)
{
    return worker.ReadBufferData(stream, size, pointerMode);
}

// Streams at every size, unlike ReadBufferData, so it suits only data the writer sent as streaming
// data. The result lies in the shared temporary buffer and lasts until that buffer is next resized
// or freed. Size 0 or a failed allocation gives null, with the read still made.
const void* GfxWorkerCommand::ReadStreamed(uint32_t size)
{
    dynamic_array<uint8_t>& temp = worker.m_TempBuffer;
    if (size == 0 || !temp.resize_uninitialized(size))
    {
        stream.ReadStreamingData(nullptr, size, kGfxStreamAlignment, kGfxStreamChunkSize);
        return nullptr;
    }
    stream.ReadStreamingData(temp.data(), size, kGfxStreamAlignment, kGfxStreamChunkSize);
    return temp.data();
}

// Opens a block that ReadDataPart then fetches piece by piece, in the order written. The total
// size picks the mode for the whole block, so even a small part of a large block is streamed.
void GfxWorkerCommand::BeginDataBlock(uint32_t totalSize)
{
    m_BlockOffset = 0;
    m_Block = nullptr;
    // Decided as the writer decides: only the ring streams, and a replayed list is never the ring.
    m_BlockStreamed = totalSize > stream.GetHalfSize() && worker.m_CallDepth == 0 &&
                      stream.GetMode() == CrossThreadStreamBuffer::kModeThreaded;
    if (!m_BlockStreamed)
    {
        // The values before the block are taken; its parts stay reserved until the command ends.
        stream.ReleaseRead();
        return;
    }
    // If this fails, m_Block stays null: the parts are still read, to keep the stream in step, but
    // come back as null.
    if (worker.m_TempBuffer.resize_uninitialized(totalSize))
        m_Block = worker.m_TempBuffer.data();
}

const void* GfxWorkerCommand::ReadDataPart(uint32_t size)
{
    if (!m_BlockStreamed)
        return size > 0 ? stream.ReserveRead(RoundUp4(size), 4) : nullptr;
    uint8_t* target = m_Block != nullptr ? m_Block + m_BlockOffset : nullptr;
    stream.ReadStreamingData(target, size, kGfxStreamAlignment, kGfxStreamChunkSize);
    // Each part starts on a multiple of four: parts of 5 and 6 bytes lie at offsets 0 and 8. The
    // total given to BeginDataBlock therefore has to include this padding.
    m_BlockOffset += RoundUp4(size);
    return size > 0 ? target : nullptr;
}

// Ends the life of pointers from ReadStreamed and from streamed blocks, which point into this
// buffer.
void GfxWorkerCommand::FreeTempBuffer()
{
    worker.m_TempBuffer.clear_dealloc();
}

// Wakes one WaitForSignal call, so a command that is waited for has to reply exactly once.
void GfxWorkerCommand::Reply()
{
    worker.m_ReplySemaphore.Signal();
}

RenderSurfaceBase* GfxWorkerCommand::RealSurface(RenderSurfaceBase* surface) const
{
    if (surface == nullptr)
        return nullptr;
    ClientDeviceRenderSurface* client = AsClientSurface(surface);
    // A back buffer is looked up on the device at each use instead of through realSurface.
    if (client->backBuffer != 0)
        return client->colorSurface != 0 ? device.GetBackBufferColorSurface()
                                         : device.GetBackBufferDepthSurface();
    return client->realSurface;
}

void GfxWorkerCommand::SignalPresent()
{
    worker.m_Events[0].Signal();
}

void GfxWorkerCommand::PassFence()
{
    // Counted before the signal: a waiter woken earlier would see the old count and go back to
    // sleep. The release order pairs with the acquire in WaitOnCPUFence, so work done before the
    // fence is visible to the waiter.
    worker.m_CompletedFences.fetch_add(1, std::memory_order_release);
    worker.m_Events[2].Signal();
}

void GfxWorkerCommand::SnapshotStats()
{
    // Copied under the lock so that other threads read the snapshot and not the device's running
    // statistics.
    ScopedMutexLock lock(worker.m_StatsMutex);
    GfxDeviceStats::CopyCounters(worker.m_StatsSnapshot, device.GetFrameStats());
    GfxDeviceStats::CopyTimes(worker.m_StatsSnapshot, device.GetFrameStats());
}

void GfxWorkerCommand::Quit()
{
    // Takes effect after the current command, since the loops test the flag between commands.
    worker.m_Quit = true;
}

void GfxWorkerCommand::SetLent(bool lent)
{
    // While set, CheckOwned refuses the commands that need the device.
    worker.m_Lent = lent;
}

bool GfxWorkerCommand::PushDisplayList(ThreadedDisplayList* list)
{
    return worker.PushDisplayList(list);
}

void GfxWorkerCommand::PopDisplayList()
{
    worker.PopDisplayList();
}

int32_t GfxWorkerCommand::GetCallDepth() const
{
    return worker.m_CallDepth;
}

DynamicVBOChunk& GfxWorkerCommand::VBOChunk()
{
    // Lives in the worker because a command object lasts for one command only, while a later draw
    // still needs the chunk.
    return worker.m_VBOChunk;
}

bool& GfxWorkerCommand::VBOChunkDrawable()
{
    return worker.m_VBOChunkDrawable;
}
