#pragma once
// A recorded list of rendering commands run at a camera or light event. The stream layout is fixed
// (every command starts 4-byte aligned with a uint32 id; references are instance IDs); execution
// checks every field against the stream before reading it. No stream is ever read from a file:
// command 14 carries a function pointer. Main thread only, except the reference count.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Lighting/CommandBufferEventLists.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

class RenderTexture;
struct GlobalShaderState;

enum RenderingCommandID : uint32_t
{
    kCmdDrawRenderer = 0,
    kCmdDrawMesh = 1,
    kCmdDrawProcedural = 2,
    kCmdDrawProceduralIndirect = 3,
    kCmdSetRenderTarget = 4,
    kCmdSetRenderTargets = 5,
    kCmdBlit = 6,
    kCmdClear = 7,
    kCmdGetTemporaryRT = 8,
    kCmdReleaseTemporaryRT = 9,
    kCmdSetGlobalFloat = 10,
    kCmdSetGlobalVector = 11,
    kCmdSetGlobalMatrix = 12,
    kCmdSetGlobalTexture = 13,
    kCmdIssuePluginEvent = 14,
};

// A render target as commands name it: a texture, a built-in type (1-14) or a temporary name (-1: none).
struct CommandTarget
{
    int32_t texture = 0;
    int32_t builtinType = 0;
    int32_t temporaryName = -1;
};

class RenderingCommandBuffer : public CountedCommandBuffer
{
public:
    // With one reference, held by the caller.
    static RenderingCommandBuffer* Create(const char* name);

    const core::string& GetName() const { return m_Name; }
    dynamic_array<uint8_t>& GetStream() { return m_Commands; }
    size_t GetTemporaryTextureCount() const { return m_Temporaries.size(); }

    void Execute(GlobalShaderState* passContext);
    // False (logged once) when the type or name cannot be resolved; texture is in/out.
    bool ResolveTarget(int32_t builtinType, int32_t temporaryName, const char* operation,
                       RenderTexture*& texture);
    void ReleaseTemporaryTextures() override;

    // Through Create and the last Release only.
    explicit RenderingCommandBuffer(const char* name);
    ~RenderingCommandBuffer() override;

private:
    void Destroy() override;

    struct Temporary
    {
        int32_t name;
        RenderTexture* texture;
    };

    dynamic_array<uint8_t> m_Commands;
    dynamic_array<Temporary> m_Temporaries;
    core::string m_Name;
};

// Runs every buffer of the event's list in order. The list is copied and each buffer held while it
// runs, so a render-event callback may clear the list or drop the buffer.
template <int32_t N>
void ExecuteCommandBuffersForEvent(CommandBufferEventLists<N>& lists, int32_t event,
                                   GlobalShaderState* passContext);
void ExecuteCommandBufferList(const dynamic_array<CountedCommandBuffer*>& list,
                              GlobalShaderState* passContext);
// How many non-empty event lists have run so far: a render step that compares it before and after
// knows whether callbacks ran in between (and may have destroyed what it holds).
uint32_t GetCommandBufferListRunCount();

template <int32_t N>
void ExecuteCommandBuffersForEvent(CommandBufferEventLists<N>& lists, int32_t event,
                                   GlobalShaderState* passContext)
{
    if (lists.GetCount(event) != 0)
        ExecuteCommandBufferList(lists.Get(event), passContext);
}

class Camera;
// The camera's buffers of one camera event, with the global shader state as pass context; true when
// any ran. Their callbacks may destroy anything, the camera too: callers look up again what they hold.
bool ExecuteCameraCommandBuffers(Camera& camera, int32_t cameraEvent);

// Appends commands in the stream's layout: the recording side for tests and test scripts.
class CommandBufferRecorder
{
public:
    explicit CommandBufferRecorder(RenderingCommandBuffer& buffer) : m_Stream(buffer.GetStream()) {}
    // The stream so far, for tests that spoil what was recorded.
    dynamic_array<uint8_t>& Stream() { return m_Stream; }

    void DrawRenderer(int32_t renderer, int32_t material, int16_t subMesh, int16_t pass);
    // properties may be null.
    void DrawMesh(const Matrix4x4f& matrix, int32_t mesh, int32_t material, int16_t subMesh, int16_t pass,
                  const ShaderPropertyBlock* properties);
    void DrawProcedural(const Matrix4x4f& matrix, int32_t material, int32_t pass, int32_t topology,
                        int32_t vertexCount, int32_t instanceCount);
    void SetRenderTarget(const CommandTarget& target, int32_t mipLevel = 0, int32_t cubeFace = -1);
    // count is written as given (tests record bad ones); at most 8 targets are stored.
    void SetRenderTargets(int32_t count, const CommandTarget* colors, const CommandTarget& depth,
                          int32_t mipLevel = 0, int32_t cubeFace = -1);
    void Blit(const CommandTarget& source, const CommandTarget& destination, int32_t material = 0,
              int16_t pass = -1);
    void Clear(uint32_t flags, const float color[4], float depth, int32_t stencil);
    void GetTemporaryRT(int32_t name, int32_t width, int32_t height, int32_t colorFormat, int32_t depthBits,
                        int32_t filterMode = 1, int32_t readWrite = 0, int32_t antiAliasing = 1);
    void ReleaseTemporaryRT(int32_t name);
    void SetGlobalFloat(int32_t name, float value);
    void SetGlobalVector(int32_t name, const float value[4]);
    void SetGlobalMatrix(int32_t name, const Matrix4x4f& value);
    void SetGlobalTexture(int32_t name, const CommandTarget& texture);
    void IssuePluginEvent(RenderEventCallback callback, int32_t eventID);
    // Raw words, for streams a recorder would not write.
    void Words(std::initializer_list<uint32_t> words);

private:
    void Align(size_t alignment);
    void Word(uint32_t value);
    void Int(int32_t value);
    void Float(float value);
    void Shorts(int16_t a, int16_t b);
    void Matrix(const Matrix4x4f& m);
    void Target(const CommandTarget& target);

    dynamic_array<uint8_t>& m_Stream;
};
