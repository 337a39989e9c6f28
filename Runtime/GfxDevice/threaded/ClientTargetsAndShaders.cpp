// The device client's render targets and shader binding: the active targets kept for queries, their
// size check, and main-thread shader bindings turned into the threadable form with the values prepared
// on the calling thread.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"

// Updates the mirror that the getters answer from, then sends the client's own surfaces as a
// command, or swaps them for real ones and calls the device. A refused count returns before any of
// that, so the earlier targets stay active.
void GfxDeviceClient::SetRenderTargets(const RenderTargetSetup& setup)
{
    int32_t count = setup.colorCount;
    if (count < 0 || count > kMaxSupportedRenderTargets)
    {
        ErrorString(FormatString("SetRenderTargets refused: %d colour surfaces (at most %d)", count,
                                 kMaxSupportedRenderTargets)
                        .c_str());
        return;
    }
    // Rewrites the slots past count too: going from 2 targets to 1 sets slot 1 to null, so
    // GetActiveRenderColorSurface cannot return a surface from the earlier setup.
    for (int32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_ActiveColor[i] = i < count ? AsClientSurface(setup.color[i]) : nullptr;
    m_ActiveDepth = AsClientSurface(setup.depth);
    m_ActiveColorCount = count;
    m_ActiveCubeFace = setup.cubemapFace;
    const ClientDeviceRenderSurface* color = m_ActiveColor[0];
    // A mismatch is only logged, and the targets are set all the same. Just colour slot 0 is
    // compared, and not when it is a back buffer or when either surface is missing.
    if (color != nullptr && color->backBuffer == 0 && m_ActiveDepth != nullptr &&
        (color->width != m_ActiveDepth->width || color->height != m_ActiveDepth->height))
        ErrorString("Dimensions of color surface does not match dimensions of depth surface");
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetRenderTargets);
        WriteValue(setup);
        SubmitCommands();
        return;
    }
    if (!HasReal())
        return;
    RenderTargetSetup real = setup;
    for (int32_t i = 0; i < count; ++i)
    {
        // The device must get its own surfaces, not the client's wrappers. Where ToReal gives
        // null, the real back buffer takes the place, for colour here and for depth below.
        RenderSurfaceBase* surface = ToReal(setup.color[i]);
        real.color[i] = surface != nullptr ? surface : Real().GetBackBufferColorSurface();
    }
    RenderSurfaceBase* depth = ToReal(setup.depth);
    real.depth = depth != nullptr ? depth : Real().GetBackBufferDepthSurface();
    Real().SetRenderTargets(real);
}

RenderSurfaceBase* GfxDeviceClient::GetActiveRenderColorSurface(int32_t index) const
{
    return index >= 0 && index < kMaxSupportedRenderTargets ? m_ActiveColor[index] : nullptr;
}

int32_t GfxDeviceClient::GetActiveTargetWidth() const
{
    ClientDeviceRenderSurface* surface = m_ActiveColor[0];
    if (surface == nullptr)
        return 0;
    // The real back buffer belongs to the render thread: its size as last seen with the device in hand.
    if (!OwnsRealDevice() && surface->backBuffer != 0)
        return surface->width != 0 ? surface->width : m_BackBufferSize.width;
    // Reached when the real device is owned or the surface is not a back buffer. A recorded width
    // wins; the real surface is asked only when the record is 0 and a real surface exists.
    const RenderSurfaceBase* real = ToReal(surface);
    return surface->width == 0 && real != nullptr ? real->width : surface->width;
}

int32_t GfxDeviceClient::GetActiveTargetHeight() const
{
    ClientDeviceRenderSurface* surface = m_ActiveColor[0];
    if (surface == nullptr)
        return 0;
    if (!OwnsRealDevice() && surface->backBuffer != 0)
        return surface->height != 0 ? surface->height : m_BackBufferSize.height;
    const RenderSurfaceBase* real = ToReal(surface);
    return surface->height == 0 && real != nullptr ? real->height : surface->height;
}

GpuProgram* GfxDeviceClient::CreateGpuProgram(const char* source, GpuProgramOutput& output)
{
    if (WritesThreaded())
    {
        MainStreamScope mainStream(*this);
        GpuProgram* program = nullptr;
        // The payload holds the addresses of output and of the local program, through which the
        // results come back. That works only because SubmitAndWait holds this call until the
        // command has run; with a plain SubmitCommands the local could be gone before it is
        // written.
        GfxCmdCreateGpuProgram p = {source, &output, &program};
        WriteCommand(kGfxCmd_CreateGpuProgram);
        WriteValue(p);
        SubmitAndWait();
        return program;
    }
    return HasReal() ? Real().CreateGpuProgram(source, output) : nullptr;
}

void GfxDeviceClient::SetShadersMainThread(ShaderDesc::SubProgram* const* programs,
                                           const ShaderDesc::PropertySheet* sheet,
                                           const ShaderDesc::PropertySheet* globals)
{
    // The flags are stored before a path is chosen, since IsShaderActive reads them in threaded
    // mode. A stage counts as active only if it has a subprogram and that subprogram has a GPU
    // program.
    for (int32_t i = 0; i < kShaderStageCount; ++i)
        m_CurrentQueue->stageActive[i] =
            programs != nullptr && programs[i] != nullptr && programs[i]->GetGpuProgram() != nullptr ? 1 : 0;
    m_CurrentQueue->shadersSet = true;
    if (m_Serialize)
    {
        // The values are prepared here, from the caller's sheets, straight into the stream.
        GfxCmdShaders block = {};
        GpuProgramParameterList* lists[kShaderStageCount] = {};
        for (int32_t i = 0; i < kShaderStageCount; ++i)
        {
            // A skipped stage keeps the zeros from the initialiser of block. Its size of 0 makes
            // the second loop pass it over, so lists[i] is not null where PrepareValues is called.
            if (programs == nullptr || programs[i] == nullptr)
                continue;
            block.programs[i] = programs[i]->GetGpuProgram();
            lists[i] = programs[i]->GetParameters();
            block.params[i] = lists[i];
            if (lists[i] == nullptr)
                continue;
            lists[i]->EnsureReady();
            block.sizes[i] = lists[i]->GetValuesSize();
        }
        WriteCommand(kGfxCmd_SetShadersMainThread);
        WriteValue(block);
        for (int32_t i = 0; i < kShaderStageCount; ++i)
        {
            if (block.sizes[i] <= 0)
                continue;
            // Rounds up to a multiple of 4: 10 becomes 13 & ~3 = 12, and 12 stays 12. The reader
            // has to step over the same rounded size, as block.sizes holds the unrounded one.
            const uint32_t size = ((uint32_t)block.sizes[i] + 3u) & ~3u;
            uint8_t* values = static_cast<uint8_t*>(m_Stream->ReserveWrite(size, 4));
            if (values == nullptr)
                return;
            std::memset(values, 0, size);
            if (m_RecordingDepth > 0)
            {
                // Values that depend on the call are noted as patches; a texture found nowhere cannot
                // be refreshed and fails the recording.
                const uint8_t* start = static_cast<const uint8_t*>(m_Stream->GetBuffer());
                lists[i]->PrepareValues(sheet, globals, values, start, &m_CurrentQueue->patches,
                                        &m_CurrentQueue->recordingFailed);
            }
            else
                lists[i]->PrepareValues(sheet, globals, values, values, nullptr, nullptr);
        }
        return;
    }
    if (!HasReal())
        return;
    // The cast is tried only on a device that reports itself threadable. If it does not, or the
    // cast fails, the device gets the caller's programs and sheets unprepared.
    GfxThreadableDevice* threadable =
        Real().IsThreadable() ? dynamic_cast<GfxThreadableDevice*>(m_RealDevice) : nullptr;
    if (threadable == nullptr)
    {
        Real().SetShadersMainThread(programs, sheet, globals);
        return;
    }
    // The threadable form, with the values prepared here as the pass application prepares them.
    GpuProgram* gpuPrograms[kShaderStageCount] = {};
    const GpuProgramParameterList* params[kShaderStageCount] = {};
    // Six buffers are spelled out to give each one the temp allocator, so this list is tied to the
    // value of kShaderStageCount and must change with it.
    dynamic_array<uint8_t> buffers[kShaderStageCount] = {
        dynamic_array<uint8_t>(kMemTempAlloc), dynamic_array<uint8_t>(kMemTempAlloc),
        dynamic_array<uint8_t>(kMemTempAlloc), dynamic_array<uint8_t>(kMemTempAlloc),
        dynamic_array<uint8_t>(kMemTempAlloc), dynamic_array<uint8_t>(kMemTempAlloc)};
    const uint8_t* values[kShaderStageCount] = {};
    for (int32_t i = 0; i < kShaderStageCount; ++i)
    {
        if (programs == nullptr || programs[i] == nullptr)
            continue;
        gpuPrograms[i] = programs[i]->GetGpuProgram();
        GpuProgramParameterList* list = programs[i]->GetParameters();
        params[i] = list;
        if (list == nullptr)
            continue;
        list->EnsureReady();
        buffers[i].resize_initialized((size_t)list->GetValuesSize(), 0);
        list->PrepareValues(sheet, globals, buffers[i].data(), buffers[i].data(), nullptr, nullptr);
        // Points into a local buffer that is gone on return, so these values may be used only
        // during SetShadersThreadable. A stage without a parameter list keeps null.
        values[i] = buffers[i].data();
    }
    threadable->SetShadersThreadable(gpuPrograms, params, values);
}

bool GfxDeviceClient::IsShaderActive(int32_t stage) const
{
    if (m_Threaded)
        return stage >= 0 && stage < kShaderStageCount && m_CurrentQueue->stageActive[stage] != 0;
    // The stages a bound program covers are the real program's to tell.
    return HasReal() && Real().IsShaderActive(stage);
}

void GfxDeviceClient::DestroySubProgram(ShaderDesc::SubProgram* subProgram)
{
    if (m_Serialize)
    {
        MarkRecordingFailed("DestroySubProgram");
        WriteCommand(kGfxCmd_DestroySubProgram);
        // Just the pointer is written, so subProgram must stay alive until the command has been
        // run.
        WritePointer(subProgram);
        return;
    }
    if (HasReal())
        Real().DestroySubProgram(subProgram);
}

void GfxDeviceClient::DestroyGpuProgram(GpuProgram* program)
{
    // No command destroys a program: the real device does it on this thread, and the hand-over first lets
    // the worker run every command that may still bind the program.
    OwnershipScope ownership(*this);
    // The ownership object lives to the end of the function, so the device call is still covered
    // by it. With no real device, the base class handles the program instead.
    if (HasReal())
        Real().DestroyGpuProgram(program);
    else
        GfxDevice::DestroyGpuProgram(program);
}
