#pragma once
// One command queue of the device client: the stream it writes and the state the client keeps per queue.
// Queue 0 is the ring the worker reads; queue 1 receives a display-list recording.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/CrossThreadStreamBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

class ThreadedDisplayList;

struct GfxCommandQueue
{
    CrossThreadStreamBuffer stream;
    // Recording: the shader values to refresh on every call, and the lists the recording calls (one
    // reference each, handed to the display list).
    ShaderParameterPatches patches;
    dynamic_array<ThreadedDisplayList*> calledLists{kMemDynamicArray};
    // Set by a command that cannot be replayed; the recording then yields no display list.
    bool recordingFailed = false;
    // The first operation that marked it, for the message (none for shader values).
    const char* failedOperation = nullptr;
    bool shadersSet = false;
    // 1 while a program of that stage is bound.
    uint8_t stageActive[kShaderStageCount] = {};
    int32_t stencilRefBits = 0;

    void Reset()
    {
        stream.ResetPositions();
        patches.Clear();
        recordingFailed = false;
        failedOperation = nullptr;
        shadersSet = false;
        stencilRefBits = 0;
        for (uint8_t& stage : stageActive)
            stage = 0;
    }
};
