#pragma once
// GPU skinning on OpenGL ES 3: a small vertex program per (channels, bones per vertex, bone storage,
// bone capacity) transforms each source vertex by its weighted bones and writes position, normal and
// tangent into the destination buffer by transform feedback, with rasterisation off. The bones of a
// pose buffer sit in plain uniforms, a uniform buffer or a float texture, chosen by their count.
// Requests are queued and run together, grouped by program, when the caller asks for the flush.
// Main (GL) thread only; the program cache and the queue are process globals without locks.
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class DataBufferGLES;
class GfxDeviceGLES;

enum TFMethodKind : int32_t
{
    kTFMethodUniform = 0,
    kTFMethodUniformBuffer = 1,
    kTFMethodTexture = 2,
};

// Where a pose buffer keeps its bones: 12 floats a bone, the first three rows of its matrix.
class TFMethod
{
public:
    explicit TFMethod(TFMethodKind kind) : m_Kind(kind) {}
    virtual ~TFMethod() = default;
    TFMethod(const TFMethod&) = delete;
    TFMethod& operator=(const TFMethod&) = delete;

    // Room for floatCount floats the caller writes; null when none can be had.
    virtual float* BeginUpdate(uint32_t floatCount) = 0;
    virtual void EndUpdate() = 0;
    virtual void Bind(int32_t location) = 0;
    virtual void AfterDraw() = 0;
    virtual bool CanHold(uint32_t boneCount) const = 0;
    TFMethodKind GetKind() const { return m_Kind; }

private:
    TFMethodKind m_Kind;
};

class TransformFeedbackSkinPoseBuffer : public GPUSkinPoseBuffer
{
public:
    TransformFeedbackSkinPoseBuffer() = default;
    ~TransformFeedbackSkinPoseBuffer() override;

    uint32_t GetBoneCapacity() const override { return m_BoneCapacity; }
    // Stores boneCount matrices, choosing (or keeping) the storage for the capacity. False (logged)
    // for a negative or huge count or missing matrices.
    bool Update(const Matrix4x4f* bones, int32_t boneCount);
    TFMethod* GetMethod() const { return m_Method; }

private:
    uint32_t m_BoneCapacity = 0;
    TFMethod* m_Method = nullptr;
};

// Which storage a capacity gets: plain uniforms while the vertex stage has room, then a uniform
// buffer when skinning may use one, else a float texture.
TFMethodKind ChooseTFMethodKind(uint32_t boneCapacity);
// The vertex program text of one skinning program.
std::string BuildTransformFeedbackVertexSource(uint32_t channelMask, int32_t bonesPerVertex, TFMethodKind kind,
                                               uint32_t boneCapacity);

// Queues one skinning request; with flushNow runs every queued one. bonesPerVertex is 1, 2 or 4;
// channelMask bit 0 position (required), bit 1 normal, bit 7 tangent. A request that cannot run
// is logged and dropped; the destination keeps its contents.
void SkinOnGPUGLES(GfxDeviceGLES& device, const VertexStreamSource& source, VertexBuffer* weights,
                   GPUSkinPoseBuffer* poseBuffer, VertexBuffer* destination, int32_t vertexCount,
                   int32_t bonesPerVertex, uint32_t channelMask, bool flushNow);
// A vertex buffer about to be deleted: queued requests that read or write it are dropped, so that
// a later flush never reaches the memory it leaves.
void DropTransformFeedbackJobsUsing(const VertexBuffer* buffer);
// Deletes every cached program and the shared fragment shader and drops queued requests (device
// tear-down); without deleteGLObjects only the records go (the context and its names are gone).
void ReleaseTransformFeedbackPrograms(bool deleteGLObjects);
// Cached programs and queued requests, for tests.
size_t GetTransformFeedbackProgramCount();
size_t GetQueuedTransformFeedbackJobCount();
