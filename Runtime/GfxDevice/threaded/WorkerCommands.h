#pragma once
// The worker's command handlers: one function per command id, grouped by area in the Worker*Commands.cpp
// files beside this one, gathered into one table that GfxDeviceWorker::RunCommands dispatches through.
// A handler reads exactly the payload its writer wrote, in place where it can, and calls the real
// device unless the device is lent to the main thread (then it only consumes the payload).
#include <array>
#include <cstdint>

#include "Runtime/Core/Threads/CrossThreadStreamBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"

class GfxDeviceWorker;
class ThreadedDisplayList;
struct DynamicVBOChunk;

// The command being executed: its stream, the real device and the worker's services a handler needs.
class GfxWorkerCommand
{
public:
    GfxWorkerCommand(GfxDeviceWorker& worker, CrossThreadStreamBuffer& stream, GfxDevice& device, uint32_t id,
                     bool run)
        : worker(worker), stream(stream), device(device), id(id), run(run)
    {
    }

    template <class T> const T& Read()
    {
        static_assert(sizeof(T) % 4 == 0, "stream values are whole words");
        return *static_cast<const T*>(stream.ReserveRead(sizeof(T), alignof(T) >= 8 ? 8 : 4));
    }
    template <class T> T* ReadPointer() { return *static_cast<T* const*>(stream.ReserveRead(8, 8)); }
    int32_t ReadInt() { return Read<int32_t>(); }
    float ReadFloat() { return Read<float>(); }
    // A record array in place (none for an empty one).
    const void* ReadArray(uint32_t size, uint32_t alignment)
    {
        return size > 0 ? stream.ReserveRead(size, alignment) : nullptr;
    }
    // Bytes padded to whole words, in place.
    const void* ReadBytes(uint32_t size) { return stream.ReserveRead((size + 3u) & ~3u, 4); }
    // A data block of one part (pointer mode, streamed or in place).
    const void* ReadBufferData(uint32_t size, bool pointerMode);
    // A streamed block, whatever its size, into the temporary buffer; null when it is empty or cannot be
    // held (then its bytes are still consumed).
    const void* ReadStreamed(uint32_t size);
    // A data block of several parts: totalSize is the sum of the parts, each padded to whole words, as
    // the writer gave it. Every part stays valid until the command ends.
    void BeginDataBlock(uint32_t totalSize);
    const void* ReadDataPart(uint32_t size);
    // The temporary buffer gives back its storage.
    void FreeTempBuffer();
    // Publishes the read position: the bytes read so far are no longer needed.
    void Publish() { stream.ReleaseRead(); }
    // The reply to a synchronous command, after its result was stored.
    void Reply();
    // The real device's own object for a client surface (the back-buffer ones follow the device's).
    RenderSurfaceBase* RealSurface(RenderSurfaceBase* surface) const;

    // Frames, fences, statistics, ownership and display lists.
    void SignalPresent();
    void PassFence();
    void SnapshotStats();
    void Quit();
    void SetLent(bool lent);
    bool PushDisplayList(ThreadedDisplayList* list);
    void PopDisplayList();
    int32_t GetCallDepth() const;
    // The real dynamic vertex buffer's chunk behind the last chunk the client sent, and whether it draws.
    DynamicVBOChunk& VBOChunk();
    bool& VBOChunkDrawable();

    GfxDeviceWorker& worker;
    CrossThreadStreamBuffer& stream;
    GfxDevice& device;
    const uint32_t id;
    // False while the main thread owns the real device: the payload is consumed, the device left alone.
    const bool run;

private:
    uint8_t* m_Block = nullptr;
    uint32_t m_BlockOffset = 0;
    bool m_BlockStreamed = false;
};

typedef void (*GfxCommandHandler)(GfxWorkerCommand& command);
typedef std::array<GfxCommandHandler, kGfxCommandCount> GfxCommandTable;

inline void SetHandler(GfxCommandTable& table, GfxCommand id, GfxCommandHandler handler)
{
    table[id - kGfxCommandFirst] = handler;
}

// Each area enters its handlers.
void AddWorkerStateCommands(GfxCommandTable& table);
void AddWorkerResourceCommands(GfxCommandTable& table);
void AddWorkerDrawCommands(GfxCommandTable& table);
void AddWorkerTextureCommands(GfxCommandTable& table);
void AddWorkerFrameCommands(GfxCommandTable& table);
void AddWorkerComputeCommands(GfxCommandTable& table);
