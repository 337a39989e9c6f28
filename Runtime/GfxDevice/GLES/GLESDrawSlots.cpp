// The program and built-in parameter slots of GfxDeviceGLES.
#include "Runtime/GfxDevice/GLES/GLESDraw.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/GraphicsCaps.h"

void GfxDeviceGLES::SetShadersThreadable(GpuProgram* const* programs, const GpuProgramParameterList* const* params,
                                         const uint8_t* const* paramsBuffers)
{
    // One GL program holds every stage: the vertex entry stands for the whole program.
    GpuProgram* program = programs != nullptr ? programs[1] : nullptr;
    GlslGpuProgramGLES* glsl = program != nullptr ? dynamic_cast<GlslGpuProgramGLES*>(program) : nullptr;
    if (glsl == nullptr || glsl->GetKind() != kGpuProgramKindGLSLGLES || params == nullptr || params[1] == nullptr)
    {
        m_Program = nullptr;
        m_ProgramParams = nullptr;
        return;
    }
    m_Program = glsl;
    m_ProgramParams = params[1];
    glsl->ApplyParameters(*params[1], paramsBuffers != nullptr ? paramsBuffers[1] : nullptr, this);
    // A newly bound program has not seen the current matrices.
    m_State.dirty |= kTransformDirtyWorld | kTransformDirtyView | kTransformDirtyProjection;
}

bool GfxDeviceGLES::IsShaderActive(int32_t stage) const
{
    return m_Program != nullptr && m_Program->HasStage(stage);
}

void GfxDeviceGLES::DestroyGpuProgram(GpuProgram* program)
{
    if (program != nullptr && program == m_Program)
    {
        m_Program = nullptr;
        m_ProgramParams = nullptr;
    }
    GfxDevice::DestroyGpuProgram(program);
}

void GfxDeviceGLES::UpdateBuiltinTransformParams()
{
    GetFramebufferState().ApplyPending();
    if (m_Program == nullptr || m_ProgramParams == nullptr)
        return;
    UpdateBuiltinTransformParamsGLES(*m_Program, m_ProgramParams->GetBuiltinMatrixSlots(), m_State.world,
                                     GetViewMatrix(), m_State.projection, m_State.worldView, m_State.dirty);
    if (m_Compute != nullptr)
    {
        if (GetGraphicsCaps().hasComputeShaders)
            m_Compute->BindRandomWriteTargets();
        m_Compute->FlushPendingBarriers();
    }
}
