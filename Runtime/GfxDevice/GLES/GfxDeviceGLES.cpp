/*
 * Runs the engine's rendering state on an OpenGL or OpenGL ES context. Descriptors are turned into
 * state objects once and cached, and the current object of each kind is remembered, so that the
 * Apply and Set functions send GL just the differences. Target, viewport and scissor rectangle go
 * through the current context's framebuffer state, which may apply them later; code here that
 * binds a framebuffer directly follows it with ForgetAppliedFramebuffer. Init has to succeed
 * before the device is used, and InvalidateState brings GL and the remembered state back in step
 * after foreign GL calls or a lost context.
 */
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"

#include <algorithm>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/CommandLine.h"
#include "Runtime/GfxDevice/GLES/GLESCaps.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/GLESSkinning.h"
#include "Runtime/GfxDevice/GenericDynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
// Points into the device whose Init last got its API running. The destructor clears it just when
// it still points at its own state, so an older device cannot unhook a newer one.
DeviceStateGLES* s_DeviceState = nullptr;
// Stands for "the master context" in SetActiveContext.
const GLESContextHandle kMasterContextKey = reinterpret_cast<GLESContextHandle>(1);

// Judged by the factors alone: source x 1 plus destination x 0, for colour and alpha alike, makes
// an add give the same result as disabled blending.
bool BlendIsOff(const GLESBlendRecord& r)
{
    return r.glFactors[0] == GL_ONE && r.glFactors[1] == GL_ZERO && r.glFactors[2] == GL_ONE &&
           r.glFactors[3] == GL_ZERO;
}

void GL_APIENTRY LogGLDebugMessage(GLenum, GLenum type, GLuint id, GLenum, GLsizei, const GLchar* message,
                                   const void*)
{
    if (type != GL_DEBUG_TYPE_ERROR_KHR)
        return;
    ErrorString(FormatString("OpenGL ES error %u: %s", id, message != nullptr ? message : "").c_str());
}

// The size of the renderbuffer or texture behind an attachment of the bound draw framebuffer; 0 when
// there is none.
void QueryAttachmentSize(GLESApi& api, GLenum attachment, int32_t& width, int32_t& height)
{
    width = height = 0;
    GLint type = GL_NONE, name = 0;
    api.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                              &type);
    // A texture attachment ends here too and reports 0 by 0: sizes are read from renderbuffers
    // alone. The type starts as GL_NONE, so a query that GL rejects takes the same way out.
    if (type != GL_RENDERBUFFER)
        return;
    api.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                              &name);
    GLint previous = 0;
    api.glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    api.glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(name));
    GLint w = 0, h = 0;
    api.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    api.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    api.glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
    width = w;
    height = h;
}
} // namespace

DeviceStateGLES* GetDeviceStateGLES()
{
    return s_DeviceState;
}

bool InstallGLDebugOutput(GLESApi& api, GLDEBUGPROC callback, const void* userData)
{
    if (!GetGraphicsCaps().gles.hasKHRDebug)
        return false;
    api.glDebugMessageCallback(callback, userData);
    api.glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    api.glEnable(GL_DEBUG_OUTPUT_KHR);
    // Synchronous output makes GL call back inside the offending call and on its thread, so a
    // breakpoint in the callback shows the caller.
    api.glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS_KHR);
    return true;
}

GfxDeviceGLES::GfxDeviceGLES()
{
    m_IsThreadable = true;
    // The state record points at this object's own API member, and the back-buffer pointers below
    // at its own surfaces, so a device must stay at its address.
    m_State.api = &m_Api;
    m_BackBufferColorSurface.colorSurface = 1;
    m_BackBufferColorSurface.backBuffer = 1;
    m_BackBufferDepthSurface.backBuffer = 1;
    m_BackBufferColor = &m_BackBufferColorSurface;
    m_BackBufferDepth = &m_BackBufferDepthSurface;
}

GfxDeviceGLES::~GfxDeviceGLES()
{
    DestroyImmediateModeData();
    DestroyDynamicVBO();
    // m_Initialized is set near the end of Init, so a device whose Init failed skips the GL
    // deletes below even if a context is current.
    const bool hasContext = m_Initialized && GetCurrentGLESContext() != nullptr;
    ReleaseTransformFeedbackPrograms(hasContext);
    // Without the context the pooled names are gone already: free the records without GL calls.
    if (!hasContext)
        if (BufferManagerGLES* buffers = BufferManagerGLES::GetIfCreated())
            buffers->ForgetAllBuffers();
    BufferManagerGLES::Destroy();
    m_VertexDeclarations.Clear();
    if (hasContext)
    {
        if (GetGraphicsCaps().gles.hasSamplerObjects)
            for (uint32_t& sampler : m_State.samplers)
                m_Api.DeleteSampler(sampler);
        for (auto& entry : m_Contexts.contexts)
            if (entry.second.vertexArray != 0)
                m_Api.DeleteVertexArray(entry.second.vertexArray);
    }
    if (s_DeviceState == &m_State)
        s_DeviceState = nullptr;
}

bool GfxDeviceGLES::Init(int32_t level)
{
    if (!CreateMasterGraphicsContext(level == 1 ? 2 : 3))
    {
        ErrorString("OpenGL ES: the platform has no GL context to create the device on");
        return false;
    }
    // Levels outside 1 to 4 and 6 to 13 leave m_Renderer as it was; level 5 is one of them.
    if (level == 1)
        m_Renderer = kGfxRendererOpenGLES20;
    else if (level >= 2 && level <= 4)
        m_Renderer = kGfxRendererOpenGLES3x;
    else if (level >= 6 && level <= 13)
        m_Renderer = kGfxRendererOpenGLCore;
    m_Level = level;
    if (!m_Api.Init(GetCurrentGLESContext(), level))
        return false;
    s_DeviceState = &m_State;
    if (HasCommandLineArgument("gl-debug"))
        InstallGLDebugOutput(m_Api, reinterpret_cast<GLDEBUGPROC>(&LogGLDebugMessage), nullptr);

    SetActiveContext(kMasterContextKey);
    RegisterGLESGpuProgramFactory();
    const GraphicsCapsGLES& caps = GetGraphicsCaps().gles;
    PrintToConsole("OPENGL LOG: Creating OpenGL%s%d.%d graphics device\n", IsGLESLevelES(level) ? " ES " : " ",
                   caps.glMajorVersion, caps.glMinorVersion);

    GfxDepthState noDepth;
    noDepth.write = 0;
    noDepth.compare = 0;
    // Must exist before the ResetDefaultStates below, which makes it the current depth state; the
    // reset inside SetActiveContext ran before there was one.
    m_State.noDepthState = CreateDepthState(noDepth);
    GfxBlendState noColor;
    noColor.colorWriteMask = 0;
    // Stands in SetBlendState for every state that writes no colour.
    m_State.noColorBlendState = CreateBlendState(noColor);
    ResetDefaultStates(true);
    for (uint32_t& sampler : m_State.samplers)
        sampler = 0;
    m_Initialized = true;
    InvalidateState();
    m_GlobalDepthBias = 0.0f;
    m_GlobalSlopeDepthBias = 0.0f;
    return true;
}

// With resyncGL the API layer puts GL itself back to the defaults first; without it the caller has
// just done so, as SetActiveContext does. The remembered objects then describe those defaults, and
// later calls compare against them.
void GfxDeviceGLES::ResetDefaultStates(bool resyncGL)
{
    if (resyncGL)
        m_Api.InvalidateState(GetCurrentGLESContext());
    // The GL defaults InvalidateState issued, as state objects.
    m_State.depthState = m_State.noDepthState;
    GfxBlendState blend;
    m_State.blendState = CreateBlendState(blend);
    GfxStencilState stencil;
    m_State.stencilState = CreateStencilState(stencil);
    GfxRasterState raster;
    m_State.rasterState = CreateRasterState(raster);
    m_RequestedRasterState = m_State.rasterState;
    // Here and for sRGB below, -1 matches no ordinary value, so the next request counts as a
    // change and is sent even if it repeats the old one.
    m_State.stencilRef = -1;
    m_State.scissorEnabled = false;
    m_State.sRGBWriteApplied = -1;
    m_State.targetIsLinear = -1;
}

// Picks the record the device works with, adding one for a context seen for the first time, and
// rebuilds the remembered state for it. It makes no platform call to switch contexts, so the
// wanted context must already be current: the vertex array is created in it and the reset acts on
// it. The reset runs even when the record stays the same.
void GfxDeviceGLES::SetActiveContext(GLESContextHandle handle)
{
    ContextMapGLES& map = m_Contexts;
    if (handle == kMasterContextKey && !map.contexts.empty())
    {
        map.currentKey = map.masterKey;
        map.current = map.master;
    }
    else
    {
        const GLESContextHandle key = handle == kMasterContextKey ? GetCurrentGLESContext() : handle;
        if (key != map.currentKey || map.current == nullptr)
        {
            auto found = map.contexts.find(key);
            if (found == map.contexts.end())
            {
                // Read before contexts[key] inserts the record, after which the map is no longer
                // empty.
                const bool first = map.contexts.empty();
                ContextGLES& record = map.contexts[key];
                record.defaultFramebuffer = GetMainDisplayFramebuffer();
                if (GetGraphicsCaps().gles.useVertexArrayObjects)
                    record.vertexArray = m_Api.CreateVertexArray();
                found = map.contexts.find(key);
                if (first)
                {
                    map.masterKey = key;
                    // This pointer and map.current outlive later insertions, so the container must
                    // keep its records at fixed addresses.
                    map.master = &record;
                }
            }
            map.currentKey = key;
            map.current = &found->second;
        }
    }
    // GL keeps attribute arrays in the vertex array object, so the context's own one is handed
    // over before the reset below.
    m_Api.SetContextVertexArray(map.current != nullptr ? map.current->vertexArray : 0);
    m_Api.InvalidateState(GetCurrentGLESContext());
    ResetDefaultStates(false);
    InitBackBufferSurfaces();
}

uint32_t GfxDeviceGLES::GetCurrentDefaultFramebuffer() const
{
    return m_Contexts.current != nullptr ? m_Contexts.current->defaultFramebuffer : 0;
}

void GfxDeviceGLES::InitBackBufferSurfaces()
{
    const uint32_t framebuffer = GetCurrentDefaultFramebuffer();
    m_Api.BindFramebuffer(kGLFramebufferDraw, framebuffer);
    int32_t width = 0, height = 0;
    QueryAttachmentSize(m_Api, GL_COLOR_ATTACHMENT0, width, height);
    m_BackBufferColorSurface.width = width;
    m_BackBufferColorSurface.height = height;
    m_BackBufferDepthSurface.width = width;
    m_BackBufferDepthSurface.height = height;
    ForgetAppliedFramebuffer();
}

void GfxDeviceGLES::ForgetAppliedFramebuffer()
{
    // The next draw binds the pending target again and sends its viewport and scissor.
    if (m_Contexts.current != nullptr && m_Contexts.current->framebuffer != nullptr)
        m_Contexts.current->framebuffer->InvalidateCachedState();
}

// Key 0 means the current context; a key without a record is ignored. Needed when the platform's
// display framebuffer changes, since the record keeps a copy of its name.
void GfxDeviceGLES::RefreshBackBuffer(uint64_t contextKey)
{
    const GLESContextHandle key =
        contextKey == 0 ? m_Contexts.currentKey : reinterpret_cast<GLESContextHandle>((uintptr_t)contextKey);
    auto found = m_Contexts.contexts.find(key);
    if (found == m_Contexts.contexts.end())
        return;
    ContextGLES& record = found->second;
    record.defaultFramebuffer = GetMainDisplayFramebuffer();
    // Another context's framebuffer state is refreshed when that context becomes current.
    if (&record != m_Contexts.current)
    {
        record.framebuffer.reset();
        return;
    }
    InitBackBufferSurfaces();
    if (record.framebuffer != nullptr)
    {
        // Compared before SetDefaultFramebuffer replaces the default description; afterwards an
        // active back buffer might no longer match it. An offscreen target is not switched away
        // from.
        const bool wasDefault = record.framebuffer->GetCurrentDesc() == record.framebuffer->GetDefaultDesc();
        record.framebuffer->SetDefaultFramebuffer(m_BackBufferColorSurface, m_BackBufferDepthSurface,
                                                  record.defaultFramebuffer);
        if (wasDefault)
            record.framebuffer->ReactivateDescription(kFramebufferDefault, false);
    }
}

void GfxDeviceGLES::InvalidateState()
{
    GfxDevice::InvalidateState();
    // Values 1 and 2 mark the world-view product as stale and 4 the projection, so 7 marks them
    // all.
    m_State.dirty = 7;
    ResetDefaultStates(true);
    m_Api.BindFramebuffer(kGLFramebufferDraw, GetCurrentDefaultFramebuffer());
    m_Api.glFrontFace(m_WorldWindingFlip == m_InvertFrontFace ? GL_CW : GL_CCW);
    // GL's framebuffer binding, viewport and scissor were reset behind the framebuffer state.
    ForgetAppliedFramebuffer();
}

void GfxDeviceGLES::BeginPluginRendering()
{
    // Outside code renders into the target the engine asked for.
    GetFramebufferState().ApplyPending();
}

void GfxDeviceGLES::EndPluginRendering()
{
    // Outside code may have changed GL state without the caches noticing, so GL and the remembered
    // state are both reset.
    InvalidateState();
}

void GfxDeviceGLES::Clear(uint32_t clearFlags, const float* color, float depth, int32_t stencil)
{
    // The pending render target is bound before anything is cleared.
    GetFramebufferState().ApplyPending();
    GLbitfield mask = 0;
    // Clears honour the write masks: make the written parts writable first; the write-enabled states
    // stay current afterwards.
    if ((clearFlags & kGfxClearColor) != 0)
    {
        mask |= GL_COLOR_BUFFER_BIT;
        if (m_State.blendState == nullptr || m_State.blendState->gl.colorWriteMask != 15)
        {
            GfxBlendState writable;
            // Works because a blend record starts with the 12 bytes of its descriptor; factors and
            // operations are kept and just the write mask changes.
            if (m_State.blendState != nullptr)
                std::memcpy(static_cast<void*>(&writable), &m_State.blendState->gl, sizeof writable);
            writable.colorWriteMask = 15;
            ApplyBlendState(CreateBlendState(writable));
        }
    }
    if ((clearFlags & kGfxClearDepth) != 0)
    {
        mask |= GL_DEPTH_BUFFER_BIT;
        if (m_State.depthState == nullptr || m_State.depthState->desc.write == 0)
        {
            GfxDepthState writable;
            writable.write = 1;
            // The compare function is kept: glClear obeys the depth mask and ignores the depth
            // test, so the test need not change.
            writable.compare = m_State.depthState != nullptr ? m_State.depthState->desc.compare : 0;
            ApplyDepthState(CreateDepthState(writable));
        }
    }
    if ((clearFlags & kGfxClearStencil) != 0)
    {
        mask |= GL_STENCIL_BUFFER_BIT;
        // Byte 2 of the descriptor is the stencil write mask, and glClear changes just the bits it
        // allows.
        if (m_State.stencilState == nullptr || m_State.stencilState->gl.bytes[2] != 255)
        {
            GfxStencilState writable;
            if (m_State.stencilState != nullptr)
                std::memcpy(static_cast<void*>(&writable), m_State.stencilState->gl.bytes, sizeof writable);
            writable.writeMask = 255;
            // A reference of -1, left by a reset, is replaced with 0 before it reaches GL.
            SetStencilState(CreateStencilState(writable), m_State.stencilRef < 0 ? 0 : m_State.stencilRef);
        }
    }
    if (mask == 0)
        return;
    m_Api.Clear(mask, color, depth, stencil);
}

// State objects.

DeviceBlendState* GfxDeviceGLES::CreateBlendState(const GfxBlendState& state)
{
    GfxBlendState key;
    std::memcpy(static_cast<void*>(&key), &state, sizeof key);
    auto found = m_State.blendStates.find(key);
    if (found == m_State.blendStates.end())
    {
        uint8_t bytes[12];
        std::memcpy(bytes, &key, sizeof bytes);
        found = m_State.blendStates.emplace(key, DeviceBlendState{BuildBlendRecord(bytes)}).first;
    }
    // The address serves as the state's identity: it is stored as current and compared by
    // ApplyBlendState, so entries must neither move nor vanish while the device uses them. The
    // depth, stencil and raster maps follow the same rule.
    return &found->second;
}

// Compare 0 means no depth test. Its GL function is stored as 0 and is not sent, because
// ApplyDepthState then disables the test instead.
DeviceDepthState* GfxDeviceGLES::CreateDepthState(const GfxDepthState& state)
{
    auto found = m_State.depthStates.find(state);
    if (found == m_State.depthStates.end())
        found = m_State.depthStates
                    .emplace(state, DeviceDepthState{state, state.compare != 0
                                                                ? GLESTranslation::CompareFunction(state.compare)
                                                                : 0u})
                    .first;
    return &found->second;
}

DeviceStencilState* GfxDeviceGLES::CreateStencilState(const GfxStencilState& state)
{
    auto found = m_State.stencilStates.find(state);
    if (found == m_State.stencilStates.end())
    {
        uint8_t bytes[12];
        std::memcpy(bytes, &state, sizeof bytes);
        found = m_State.stencilStates.emplace(state, DeviceStencilState{BuildStencilRecord(bytes)}).first;
    }
    return &found->second;
}

DeviceRasterState* GfxDeviceGLES::CreateRasterState(const GfxRasterState& state)
{
    auto found = m_State.rasterStates.find(state);
    if (found == m_State.rasterStates.end())
        found = m_State.rasterStates.emplace(state, DeviceRasterState{state}).first;
    return &found->second;
}

// Null stands for the current state. A state that writes no colour is swapped for one shared
// object, so going from one such state to another costs no GL call, however their factors differ.
void GfxDeviceGLES::SetBlendState(const DeviceBlendState* state)
{
    if (state == nullptr)
        state = m_State.blendState;
    if (state == nullptr)
        return;
    if (state->gl.colorWriteMask == 0)
        state = m_State.noColorBlendState;
    ApplyBlendState(state);
}

void GfxDeviceGLES::ApplyBlendState(const DeviceBlendState* state)
{
    const DeviceBlendState* previous = m_State.blendState;
    if (state == previous)
        return;
    m_State.blendState = state;
    const GLESBlendRecord& now = state->gl;
    // Mask bits run from red at 8 down to alpha at 1: mask 9 writes red and alpha and leaves green
    // and blue alone.
    if (previous == nullptr || previous->gl.colorWriteMask != now.colorWriteMask)
        m_Api.glColorMask((now.colorWriteMask & 8) != 0, (now.colorWriteMask & 4) != 0,
                          (now.colorWriteMask & 2) != 0, (now.colorWriteMask & 1) != 0);
    const bool wasOff = previous == nullptr || BlendIsOff(previous->gl);
    if (BlendIsOff(now))
    {
        // With no previous state GL's switch is unknown, so the disable is sent although wasOff is
        // true.
        if (!wasOff || previous == nullptr)
            m_Api.Disable(kGLCapBlend);
        // Factors and equations are not sent while blending is off, so GL keeps those of the last
        // blended state.
        return;
    }
    if (wasOff)
    {
        m_Api.Enable(kGLCapBlend);
        // An off state says nothing of the factors GL still holds, so they are sent without
        // comparing, and the equation below is handled likewise. Going from blend A to off to
        // blend B, GL still holds A's factors when B arrives.
        m_Api.glBlendFuncSeparate(now.glFactors[0], now.glFactors[1], now.glFactors[2], now.glFactors[3]);
    }
    else if (std::memcmp(previous->gl.glFactors, now.glFactors, sizeof now.glFactors) != 0)
        m_Api.glBlendFuncSeparate(now.glFactors[0], now.glFactors[1], now.glFactors[2], now.glFactors[3]);
    if (wasOff || previous->gl.glColorOp != now.glColorOp || previous->gl.glAlphaOp != now.glAlphaOp)
    {
        const GraphicsCaps& caps = GetGraphicsCaps();
        // An advanced operation sets one equation for colour and alpha together, taken from the
        // colour operation. If the device lacks the needed blend feature, for this or for min and
        // max, no equation is sent and GL keeps the one it had.
        if ((now.operationKind & 2) != 0)
        {
            if (caps.hasAdvancedBlend)
                m_Api.glBlendEquation(now.glColorOp);
        }
        else if ((now.operationKind & 1) != 0 && !caps.hasBlendMinMax)
        {
        }
        else
            m_Api.glBlendEquationSeparate(now.glColorOp, now.glAlphaOp);
    }
}

void GfxDeviceGLES::SetDepthState(const DeviceDepthState* state)
{
    if (state == nullptr)
        state = m_State.depthState;
    if (state == nullptr)
        return;
    ApplyDepthState(state);
}

void GfxDeviceGLES::ApplyDepthState(const DeviceDepthState* state)
{
    const DeviceDepthState* previous = m_State.depthState;
    if (state == previous)
        return;
    m_State.depthState = state;
    const uint8_t previousCompare = previous != nullptr ? previous->desc.compare : 0xFF;
    if (previous == nullptr || previousCompare != state->desc.compare)
    {
        if (state->desc.compare != 0)
        {
            // Between two enabled states just the function changes: the enable goes out when the
            // test was off or unknown.
            if (previousCompare == 0 || previous == nullptr)
                m_Api.Enable(kGLCapDepthTest);
            m_Api.glDepthFunc(state->glCompare);
        }
        else
            m_Api.Disable(kGLCapDepthTest);
    }
    if (previous == nullptr || previous->desc.write != state->desc.write)
        m_Api.glDepthMask(state->desc.write != 0 ? GL_TRUE : GL_FALSE);
}

void GfxDeviceGLES::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    if (state == nullptr)
        state = m_State.stencilState;
    if (state == nullptr)
        return;
    if (state == m_State.stencilState && stencilRef == m_State.stencilRef)
        return;
    m_State.stencilState = state;
    m_Api.SetStencilState(&state->gl, stencilRef);
    m_State.stencilRef = stencilRef;
}

// Null re-applies the last requested state. The request is stored before global bias and forced
// culling are mixed in, so that repeated calls start from the plain state and the adjustments do
// not pile up.
void GfxDeviceGLES::SetRasterState(const DeviceRasterState* state)
{
    if (state == nullptr)
        state = m_RequestedRasterState != nullptr ? m_RequestedRasterState : m_State.rasterState;
    if (state == nullptr)
        return;
    m_RequestedRasterState = state;
    if (m_GlobalDepthBias != 0.0f || m_GlobalSlopeDepthBias != 0.0f)
    {
        GfxRasterState biased = state->desc;
        // The sum is cut towards zero to a whole number: bias 2 with a global bias of 1.5 gives 3.
        biased.depthBias = static_cast<int32_t>(static_cast<float>(state->desc.depthBias) + m_GlobalDepthBias);
        biased.slopeScaledDepthBias = state->desc.slopeScaledDepthBias + m_GlobalSlopeDepthBias;
        state = CreateRasterState(biased);
    }
    // Mode -1 forces nothing; another value replaces the state's own mode in a variant that is
    // cached like other states.
    if (m_ForceCullMode != -1)
    {
        GfxRasterState forced = state->desc;
        forced.cullMode = m_ForceCullMode;
        state = CreateRasterState(forced);
    }
    const DeviceRasterState* previous = m_State.rasterState;
    if (state == previous)
        return;
    m_State.rasterState = state;
    if (previous == nullptr || previous->desc.cullMode != state->desc.cullMode)
        m_Api.SetCullMode(state->desc.cullMode);
    const float bias = static_cast<float>(state->desc.depthBias);
    const float slope = state->desc.slopeScaledDepthBias;
    if (previous == nullptr || static_cast<float>(previous->desc.depthBias) != bias ||
        previous->desc.slopeScaledDepthBias != slope)
    {
        m_Api.glPolygonOffset(slope, bias);
        if (bias == 0.0f && slope == 0.0f)
            m_Api.Disable(kGLCapPolygonOffsetFill);
        else
            m_Api.Enable(kGLCapPolygonOffsetFill);
    }
}

void GfxDeviceGLES::SetForceCullMode(int32_t mode)
{
    if (mode == m_ForceCullMode)
        return;
    m_ForceCullMode = mode;
    // Re-applied from the state as it was asked for, not from the forced variant.
    SetRasterState(nullptr);
}

void GfxDeviceGLES::BlendBarrier()
{
    // Without coherent advanced blending, GL leaves the result of overlapping draws undefined
    // unless a barrier separates them; coherent devices and those without the entry point skip it.
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.hasAdvancedBlend && !caps.hasAdvancedBlendCoherent && m_Api.glBlendBarrier != nullptr)
        m_Api.glBlendBarrier();
}

void GfxDeviceGLES::SetLineSmooth(bool enabled)
{
    if (!GetGraphicsCaps().gles.hasLineSmoothing)
        return;
    if (enabled)
        m_Api.Enable(kGLCapLineSmooth);
    else
        m_Api.Disable(kGLCapLineSmooth);
}

void GfxDeviceGLES::SetStereoTarget(int32_t eye)
{
    // Only desktop contexts have left and right back buffers.
    if (!GetGraphicsCaps().hasStereo)
        return;
    const GLenum buffer = eye != 0 ? 0x0403u : 0x0402u;
    m_Api.DrawBuffers(1, &buffer);
}

void GfxDeviceGLES::SetSRGBWrite(bool enabled)
{
    // Kept even when the device cannot act on it; GetSRGBWrite reports it only with both
    // capabilities present.
    m_State.sRGBWrite = enabled;
    const GraphicsCapsGLES& caps = GetGraphicsCaps().gles;
    if (!caps.hasSRGBTextures)
        return;
    const int32_t wanted = enabled ? 1 : 0;
    if (wanted == m_State.sRGBWriteApplied)
        return;
    if (caps.hasSRGBWriteControl)
    {
        if (enabled)
            m_Api.Enable(kGLCapFramebufferSRGB);
        else
            m_Api.Disable(kGLCapFramebufferSRGB);
    }
    // Recorded also when there is no write control, so that repeated requests leave early.
    m_State.sRGBWriteApplied = wanted;
}

bool GfxDeviceGLES::GetSRGBWrite()
{
    const GraphicsCapsGLES& caps = GetGraphicsCaps().gles;
    return caps.hasSRGBTextures && caps.hasSRGBWriteControl && m_State.sRGBWrite;
}

void GfxDeviceGLES::ApplyFrontFace()
{
    // Two flips cancel out: with both flags equal the front face is clockwise, with just one set
    // it is counter-clockwise.
    m_Api.glFrontFace(m_WorldWindingFlip == m_InvertFrontFace ? GL_CW : GL_CCW);
}

void GfxDeviceGLES::SetInvertFrontFace(bool invert)
{
    if (invert == m_InvertFrontFace)
        return;
    m_InvertFrontFace = invert;
    ApplyFrontFace();
}

void GfxDeviceGLES::SetWorldWindingFlip(bool flip)
{
    if (flip == m_WorldWindingFlip)
        return;
    m_WorldWindingFlip = flip;
    m_State.worldWindingFlip = flip;
    ApplyFrontFace();
}

// Matrices.

void GfxDeviceGLES::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_State.world = matrix;
    m_State.dirty |= 1;
}

// Resets the world matrix and multiplies with the projection stored at this moment, a product
// SetProjectionMatrix does not redo later. The working order is therefore projection, view, world.
void GfxDeviceGLES::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_State.dirty |= 3;
    m_BuiltinParamValues.matrices[kShaderMatView] = matrix;
    m_BuiltinParamValues.matrices[kShaderMatViewProj] = m_BuiltinParamValues.matrices[kShaderMatProj] * matrix;
    m_State.world.SetIdentity();
}

void GfxDeviceGLES::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_State.projection = matrix;
    m_BuiltinParamValues.matrices[kShaderMatProj] = matrix;
    m_State.dirty |= 4;
}

// The product is worked out on the first request after a change and then cached; the const_cast is
// there for that cache. Masking with ~3 leaves the projection bit alone: dirty 7 becomes 4.
const Matrix4x4f& GfxDeviceGLES::GetWorldViewMatrix() const
{
    DeviceStateGLES& state = const_cast<DeviceStateGLES&>(m_State);
    if ((state.dirty & 3) != 0)
    {
        state.worldView = m_BuiltinParamValues.matrices[kShaderMatView] * state.world;
        state.dirty &= ~3u;
    }
    return state.worldView;
}

const Matrix4x4f& GfxDeviceGLES::GetViewMatrix() const
{
    return m_BuiltinParamValues.matrices[kShaderMatView];
}

// Viewport and scissor.

void GfxDeviceGLES::SetViewport(const RectInt& rect)
{
    m_State.viewport = rect;
    // The framebuffer state is the one owner of what GL has: it sends the rectangle now when its
    // target is bound, else when it binds it.
    RectInt sent = rect;
    // GL refuses a negative width or height with GL_INVALID_VALUE, so it is raised to 0; m_State
    // keeps the rectangle as given.
    sent.width = std::max(sent.width, 0);
    sent.height = std::max(sent.height, 0);
    GetFramebufferState().SetViewport(sent);
}

void GfxDeviceGLES::SetScissorRect(const RectInt& rect)
{
    m_State.scissorEnabled = true;
    m_State.scissor = rect;
    RectInt sent = rect;
    sent.width = std::max(sent.width, 0);
    sent.height = std::max(sent.height, 0);
    GetFramebufferState().SetScissor(sent);
    // A rectangle over the whole target cuts nothing: GL's test stays off, so that clears take the
    // driver's full-surface path (a scissored clear is drawn). The cached enable filters repeats.
    const int32_t width = GetActiveTargetWidth(), height = GetActiveTargetHeight();
    // Sums are taken in 64 bits so that a huge width cannot overflow. On an 800 x 600 target the
    // rectangle 0, 0, 800, 600 turns the test off, while 1, 0, 800, 600 leaves column 0 out and
    // turns it on. A target size of 0 keeps the test on.
    const bool whole = width > 0 && height > 0 && rect.x <= 0 && rect.y <= 0 &&
                       (int64_t)rect.x + rect.width >= width && (int64_t)rect.y + rect.height >= height;
    if (whole)
        m_Api.Disable(kGLCapScissorTest);
    else
        m_Api.Enable(kGLCapScissorTest);
}

void GfxDeviceGLES::DisableScissor()
{
    // scissorEnabled means a rectangle was asked for, so it can be true while GL's test is off.
    if (!m_State.scissorEnabled)
        return;
    m_Api.Disable(kGLCapScissorTest);
    m_State.scissorEnabled = false;
}

// Frames, present, thread ownership and validity.

void GfxDeviceGLES::BeginFrame()
{
    m_InsideFrame = true;
    m_BackBufferColorSurface.loadAction = 2;
    m_BackBufferDepthSurface.loadAction = 2;
    m_Api.BindFramebuffer(kGLFramebufferDraw, GetCurrentDefaultFramebuffer());
    ForgetAppliedFramebuffer();
}

void GfxDeviceGLES::EndFrame()
{
    const GraphicsCapsGLES& caps = GetGraphicsCaps().gles;
    if (caps.hasInvalidateFramebuffer)
    {
        // The back buffer's depth and stencil are not needed after the frame; its colour is.
        m_Api.BindFramebuffer(kGLFramebufferDraw, GetCurrentDefaultFramebuffer());
        const GLenum attachments[2] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        m_Api.glInvalidateFramebuffer(GL_FRAMEBUFFER, 2, attachments);
    }
    m_Api.BindFramebuffer(kGLFramebufferDraw, GetCurrentDefaultFramebuffer());
    ForgetAppliedFramebuffer();
    if (BufferManagerGLES* buffers = BufferManagerGLES::GetIfCreated())
        buffers->OnFrameEnd();
    m_InsideFrame = false;
}

void GfxDeviceGLES::PresentFrame()
{
    PresentGLESFrame();
}

bool GfxDeviceGLES::HandleInvalidState()
{
    bool lost = false;
    // If the state cannot be read, nothing more is done and the caller gets false. Otherwise the
    // remembered state is reset whether the context was lost or not.
    if (!QueryGLContextState(lost))
        return false;
    if (lost)
        ReloadDeviceResources();
    InvalidateState();
    return true;
}

void GfxDeviceGLES::FinishRendering()
{
    m_Api.glFinish();
    // glFinish returns once the GPU has completed all earlier commands, which is what lets the
    // buffer manager be told so.
    if (BufferManagerGLES* buffers = BufferManagerGLES::GetIfCreated())
        buffers->OnGPUFinished();
}

void GfxDeviceGLES::AcquireThreadOwnership()
{
    // A GL context is current on one thread at a time, so the owning thread must release it before
    // another acquires it.
    SetMainDisplayGLContextCurrent();
}

void GfxDeviceGLES::ReleaseThreadOwnership()
{
    ClearCurrentGLContext();
}

void GfxDeviceGLES::ReloadDeviceResources()
{
    // The names died with the lost context, so buffers and transform-feedback programs are dropped
    // without GL deletes, and before resources are recreated: a late delete by name could hit a
    // new object.
    if (BufferManagerGLES* buffers = BufferManagerGLES::GetIfCreated())
        buffers->ForgetAllBuffers();
    DestroyDynamicVBO();
    ReleaseTransformFeedbackPrograms(false);
    RecreateGraphicsResources(kRecreateRenderTextures | kRecreateShaders | kRecreateTextures);
    for (auto& entry : m_Contexts.contexts)
        if (entry.second.vertexArray != 0)
            m_Api.BindVertexArray(entry.second.vertexArray);
    m_Contexts.current = nullptr;
    m_Contexts.currentKey = nullptr;
    SetActiveContext(kMasterContextKey);
    InvalidateState();
}

uint32_t GfxDeviceGLES::GetGLTextureName(int32_t textureID) const
{
    // The map holds the device's texture record, not the GL name.
    const TextureGLES* record = FindTextureGLES(textureID);
    return record != nullptr ? record->name : 0u;
}

int32_t GfxDeviceGLES::GetDefaultRenderTextureFormat() const
{
    return GetGraphicsCaps().gles.backBufferColorFormat;
}

DynamicVBO* GfxDeviceGLES::CreateDynamicVBO()
{
    // One buffer per chunk, re-specified only when a chunk's size changes.
    return VexelNew<GenericDynamicVBO>(kMemGfxDevice, *this, GenericDynamicVBO::kModeBufferPerChunk, 0u, 0u);
}

// Index and vertex buffers.

namespace
{
// Logs a null buffer and hands the pointer back unchanged; stopping is up to the caller, which
// tests the result.
template <class Buffer>
Buffer* CheckedBuffer(Buffer* buffer, const char* what)
{
    if (buffer == nullptr)
        ErrorString(FormatString("OpenGL ES: %s without a buffer", what).c_str());
    return buffer;
}
} // namespace

IndexBuffer* GfxDeviceGLES::CreateIndexBuffer()
{
    IndexBufferGLES* buffer = VexelNew<IndexBufferGLES>(kMemGfxDevice);
    RegisterIndexBuffer(buffer);
    return buffer;
}

void GfxDeviceGLES::UpdateIndexBuffer(IndexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                                      const void* data, uint32_t)
{
    if (CheckedBuffer(buffer, "index buffer update") != nullptr)
        static_cast<IndexBufferGLES*>(buffer)->Update(usage, updateMode, size, data);
}

void* GfxDeviceGLES::BeginIndexBufferWrite(IndexBuffer* buffer, int64_t offset, int64_t size)
{
    if (CheckedBuffer(buffer, "index buffer write") == nullptr)
        return nullptr;
    return static_cast<IndexBufferGLES*>(buffer)->BeginWrite(offset, size);
}

void GfxDeviceGLES::EndIndexBufferWrite(IndexBuffer* buffer, int64_t bytesWritten)
{
    if (CheckedBuffer(buffer, "index buffer write") != nullptr)
        static_cast<IndexBufferGLES*>(buffer)->EndWrite(bytesWritten);
}

void GfxDeviceGLES::DeleteIndexBuffer(IndexBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    UnregisterIndexBuffer(buffer);
    VexelDelete(static_cast<IndexBufferGLES*>(buffer), kMemGfxDevice);
}

VertexBuffer* GfxDeviceGLES::CreateVertexBuffer()
{
    VertexBufferGLES* buffer = VexelNew<VertexBufferGLES>(kMemGfxDevice);
    RegisterVertexBuffer(buffer);
    return buffer;
}

void GfxDeviceGLES::UpdateVertexBuffer(VertexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                                       const void* data, uint32_t)
{
    if (CheckedBuffer(buffer, "vertex buffer update") != nullptr)
        static_cast<VertexBufferGLES*>(buffer)->Update(usage, updateMode, size, data);
}

void* GfxDeviceGLES::BeginVertexBufferWrite(VertexBuffer* buffer, int64_t offset, int64_t size)
{
    if (CheckedBuffer(buffer, "vertex buffer write") == nullptr)
        return nullptr;
    return static_cast<VertexBufferGLES*>(buffer)->BeginWrite(offset, size);
}

void GfxDeviceGLES::EndVertexBufferWrite(VertexBuffer* buffer, int64_t bytesWritten)
{
    if (CheckedBuffer(buffer, "vertex buffer write") != nullptr)
        static_cast<VertexBufferGLES*>(buffer)->EndWrite(bytesWritten);
}

void GfxDeviceGLES::DeleteVertexBuffer(VertexBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // Transform-feedback jobs that refer to the buffer go first; run later, they would use freed
    // memory.
    DropTransformFeedbackJobsUsing(buffer);
    UnregisterVertexBuffer(buffer);
    VexelDelete(static_cast<VertexBufferGLES*>(buffer), kMemGfxDevice);
}

VertexDeclaration* GfxDeviceGLES::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    return m_VertexDeclarations.GetVertexDeclaration(layout);
}

// Creation.

GfxDevice* CreateGfxDeviceGLES(int32_t apiRequest)
{
    // Request 4 means take the selected API: 2 to 5 become levels 1 to 4, so 3 gives level 2, and
    // anything else stays at 4. Other requests are used as the level itself.
    int32_t level = 4;
    if (apiRequest != 4)
        level = apiRequest;
    else
    {
        const int32_t api = GetSelectedRenderingAPI();
        if (api >= 2 && api <= 5)
            level = api - 1;
    }
    GfxDeviceGLES* device = VexelNew<GfxDeviceGLES>(kMemGfxDevice);
    if (!device->Init(level))
    {
        VexelDelete(device, kMemGfxDevice);
        return nullptr;
    }
    return device;
}

namespace
{
// The argument is ignored: both registrations pass 4, so the selected rendering API decides the
// level.
GfxDevice* CreateRegisteredGfxDeviceGLES(int32_t)
{
    return CreateGfxDeviceGLES(4);
}
} // namespace

void RegisterGfxDeviceGLES()
{
    RegisterGfxDeviceFactory(kGfxRendererOpenGLES20, &CreateRegisteredGfxDeviceGLES);
    RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, &CreateRegisteredGfxDeviceGLES);
}
