#pragma once
// One command queue of the device client: the stream it writes and the state the client keeps per queue.
// Queue 0 is the ring the worker reads; queue 1 receives a display-list recording.
#include <cstdint>

#include "Runtime/Core/Threads/CrossThreadStreamBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct GfxCommandQueue
{
    CrossThreadStreamBuffer stream;
    // Set by a command that cannot be replayed; the recording then yields no display list.
    bool recordingFailed = false;
    bool shadersSet = false;
    // 1 while a program of that stage is bound.
    uint8_t stageActive[kShaderStageCount] = {};
    int32_t stencilRefBits = 0;

    void Reset()
    {
        stream.ResetPositions();
        recordingFailed = false;
        shadersSet = false;
    }
};
