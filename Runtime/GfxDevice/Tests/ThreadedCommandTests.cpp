// The commands of batching, geometry jobs, skinning, native textures, uploads, queries, immediate mode,
// read-backs, surface hints and compute: their bytes in the stream, the worker executing them on the
// recording device exactly as the device itself would run the calls, recordings that keep them, and the
// checks the client makes before it writes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/CrossThreadStreamBuffer.h"
#include "Runtime/GfxDevice/BatchVertexData.h"
#include "Runtime/GfxDevice/ComputeBindings.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/GfxDevice/SpriteBatchGeometry.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace ThreadedCommandTests
{
// A word the stream leaves unspecified (alignment gaps, padding).
constexpr uint64_t kAnyWord = ~0ull;

// Expected stream words, built value by value as the stream lays them out.
struct Words
{
    // Each element holds one 32-bit stream word in a 64-bit slot, so kAnyWord, with its upper half
    // set, can't equal a real word. That is how a comparison tells a word to skip from one whose
    // value happens to be 0xFFFFFFFF.
    std::vector<uint64_t> w;
    Words& U(uint64_t value)
    {
        // The mask keeps the upper half clear. A negative int32_t passed as value, such as -1,
        // arrives sign-extended to all ones and would otherwise turn into kAnyWord and match
        // anything.
        w.push_back(value & 0xFFFFFFFFu);
        return *this;
    }
    Words& Any(int count = 1)
    {
        // These words count towards the length that ExpectWords compares, so a gap that is missing
        // or one word too long still fails even though its content is ignored.
        w.insert(w.end(), (size_t)count, kAnyWord);
        return *this;
    }
    Words& F(float value)
    {
        // The float's bit pattern is copied rather than its value converted: 1.0f must become
        // 0x3F800000, not 1.
        uint32_t word;
        std::memcpy(&word, &value, 4);
        return U(word);
    }
    // The low half goes first, as a little-endian machine stores an 8-byte value: 0x123456789
    // becomes the words 0x23456789 and 0x1.
    Words& U64(uint64_t value) { return U(value & 0xFFFFFFFFu).U(value >> 32); }
    // A pointer takes two words, so the expected layouts hold for a client with 8-byte pointers.
    // The address itself is compared, which shows that the very same object was named.
    Words& P(const void* pointer) { return U64((uint64_t)(uintptr_t)pointer); }
    // The bytes of a record or an array, padded with zeros to whole words.
    Words& Bytes(const void* data, size_t size)
    {
        // Bytes are put together lowest first. Ten bytes 1 to 10 give three words, the last one
        // 0x00000A09. Since whole words are compared, the tail bytes in the stream have to be zero
        // too, unless Pad follows.
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; i += 4)
        {
            uint32_t word = 0;
            for (size_t b = 0; b < 4 && i + b < size; ++b)
                word |= (uint32_t)bytes[i + b] << (8 * b);
            U(word);
        }
        return *this;
    }
    // Takes the record as it lies in memory, including any padding inside it. Callers either clear
    // the record beforehand or mark its last word with Pad, because padding bytes have no defined
    // value.
    template <class T> Words& Raw(const T& value) { return Bytes(&value, sizeof(T)); }
    // The last word written holds padding of a record.
    Words& Pad()
    {
        // Replaces the word written last and adds none, so it has to come directly after the
        // record it belongs to. On an empty list back() would be undefined.
        w.back() = kAnyWord;
        return *this;
    }
};

// Folds bytes in one at a time by xor and then multiply, so both content and order change the
// result. A null pointer gives the same start value as an empty range, whatever size says, so
// calls without data can be noted as well.
uint64_t Digest(const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint64_t sum = 1469598103934665603ull;
    for (size_t i = 0; bytes != nullptr && i < size; ++i)
        sum = (sum ^ bytes[i]) * 1099511628211ull;
    return sum;
}

// A pose buffer the checking device makes, known by the order it was made in.
class NumberedPoseBuffer : public GPUSkinPoseBuffer
{
public:
    // The number comes from the device's own counter, so the log can name the buffer without its
    // address, which would differ from run to run.
    explicit NumberedPoseBuffer(int32_t n) : number(n) {}
    uint32_t GetBoneCapacity() const override { return 0; }
    const int32_t number;
};

// The recording device, with what the call log leaves out: the data each call passed (as a digest) and
// the objects it named, known by what is the same in every run (a buffer by its size, a surface by its
// width, an object the device made by its number).
class CommandCheckingDevice : public RecordingGfxDevice
{
public:
    // The vertex flag has to match the real type of the buffer, since the void pointer is cast on
    // its word alone. Null is written as "none" so that it can't be mistaken for a buffer of size
    // 0.
    static std::string Size(const void* buffer, bool vertex)
    {
        if (buffer == nullptr)
            return "none";
        const int64_t size = vertex ? static_cast<const VertexBuffer*>(buffer)->GetBufferSize()
                                    : static_cast<const IndexBuffer*>(buffer)->GetBufferSize();
        return std::to_string(size);
    }
    static std::string Width(const RenderSurfaceBase* surface)
    {
        return surface != nullptr ? std::to_string(surface->width) : "none";
    }
    // Prints the address as a decimal number. That is stable between runs only for the made-up
    // handles of this device and for memory inside gObjects, so nothing allocated per run should
    // be passed here.
    static std::string Number(const void* object) { return std::to_string((uint64_t)(uintptr_t)object); }
    // The note goes into the same log as the calls, directly after the call it describes. The
    // leading "+" keeps it apart from a real call name, so IsRouteCall doesn't filter it out and
    // CountCalls can ask for it, as in "+hint 40".
    void Note(const std::string& text) { Record("+" + text); }

    // A write's bytes once it ends (a job's only after the job has run); writes of one buffer end in the
    // order they began.
    void* BeginVertexBufferWrite(VertexBuffer* buffer, int64_t offset, int64_t size) override
    {
        // The offset is known only at the start of a write and the bytes only at its end, so it is
        // queued per buffer here and taken out again by TakeOffset in the matching end call.
        m_WriteOffsets[buffer].push_back(offset);
        return RecordingGfxDevice::BeginVertexBufferWrite(buffer, offset, size);
    }
    void* BeginIndexBufferWrite(IndexBuffer* buffer, int64_t offset, int64_t size) override
    {
        m_WriteOffsets[buffer].push_back(offset);
        return RecordingGfxDevice::BeginIndexBufferWrite(buffer, offset, size);
    }
    void EndVertexBufferWrite(VertexBuffer* buffer, int64_t bytesWritten) override
    {
        // The base runs first, and the contents are read from the buffer's bytes after that. In
        // the other order the note could describe the buffer before the write was finished.
        RecordingGfxDevice::EndVertexBufferWrite(buffer, bytesWritten);
        NoteWritten(static_cast<RecordingVertexBuffer*>(buffer)->bytes, TakeOffset(buffer), bytesWritten);
    }
    void EndIndexBufferWrite(IndexBuffer* buffer, int64_t bytesWritten) override
    {
        RecordingGfxDevice::EndIndexBufferWrite(buffer, bytesWritten);
        NoteWritten(static_cast<RecordingIndexBuffer*>(buffer)->bytes, TakeOffset(buffer), bytesWritten);
    }
    int64_t TakeOffset(const void* buffer)
    {
        // Looking up an unknown buffer creates an empty queue, which then answers -1. NoteWritten
        // ignores that value, so an end without a begin leaves no note instead of reading from a
        // false place.
        std::deque<int64_t>& offsets = m_WriteOffsets[buffer];
        if (offsets.empty())
            return -1;
        const int64_t offset = offsets.front();
        offsets.pop_front();
        return offset;
    }
    void NoteWritten(const std::vector<uint8_t>& bytes, int64_t offset, int64_t size)
    {
        // Notes only ranges that lie inside the buffer. The signs are tested before the sum is
        // cast to unsigned, as a negative sum would turn into a huge number. For the second job in
        // RunOperations the range is 16 to 32 of 64 bytes, which passes.
        if (offset >= 0 && size >= 0 && (uint64_t)(offset + size) <= bytes.size())
            Note("wrote " + std::to_string(Digest(bytes.data() + offset, (size_t)size)));
    }
    GPUSkinPoseBuffer* CreateGPUSkinPoseBuffer() override
    {
        // The base is called for its log entry and its return value is dropped. The caller gets a
        // numbered buffer instead, which the other pose methods cast back to NumberedPoseBuffer,
        // so they accept only buffers made here.
        RecordingGfxDevice::CreateGPUSkinPoseBuffer();
        return new NumberedPoseBuffer(++m_Made);
    }
    void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer) override
    {
        RecordingGfxDevice::DeleteGPUSkinPoseBuffer(poseBuffer);
        // The number has to be read before the delete on the next line, which ends the buffer's
        // life.
        Note("pose " + std::to_string(static_cast<NumberedPoseBuffer*>(poseBuffer)->number));
        delete poseBuffer;
    }
    void UpdateGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, const Matrix4x4f* bones,
                                 int32_t boneCount) override
    {
        RecordingGfxDevice::UpdateGPUSkinPoseBuffer(poseBuffer, bones, boneCount);
        // The digest covers boneCount whole matrices, so it changes if the worker gets a shortened
        // copy of the bones or one whose matrices are out of order.
        Note("pose " + std::to_string(static_cast<NumberedPoseBuffer*>(poseBuffer)->number) + " bones " +
             std::to_string(Digest(bones, (size_t)boneCount * sizeof(Matrix4x4f))));
    }
    void SkinOnGPU(const VertexStreamSource& source, VertexBuffer* weights, GPUSkinPoseBuffer* poseBuffer,
                   VertexBuffer* destination, int32_t vertexCount, int32_t programA, int32_t programB,
                   bool lastThisFrame) override
    {
        RecordingGfxDevice::SkinOnGPU(source, weights, poseBuffer, destination, vertexCount, programA,
                                      programB, lastThisFrame);
        Note("skin " + Size(source.buffer, true) + " " + std::to_string(source.offset) + " " +
             Size(weights, true) + " " +
             std::to_string(static_cast<NumberedPoseBuffer*>(poseBuffer)->number) + " " +
             Size(destination, true));
    }
    void UploadTextureCube(int32_t textureID, const uint8_t* data, int64_t dataSize, int64_t faceDataSize,
                           int32_t size, int32_t format, int32_t mipCount, uint32_t uploadFlags,
                           int32_t colorSpace) override
    {
        RecordingGfxDevice::UploadTextureCube(textureID, data, dataSize, faceDataSize, size, format, mipCount,
                                              uploadFlags, colorSpace);
        Note("data " + std::to_string(Digest(data, (size_t)dataSize)));
    }
    void UploadTexture3D(int32_t textureID, const uint8_t* data, int64_t dataSize, int32_t width,
                         int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                         uint32_t uploadFlags) override
    {
        RecordingGfxDevice::UploadTexture3D(textureID, data, dataSize, width, height, depth, format, mipCount,
                                            uploadFlags);
        Note("data " + std::to_string(Digest(data, (size_t)dataSize)));
    }
    void UploadTextureRegion(int32_t textureID, int32_t a, int32_t b, int32_t c, const void* data,
                             int64_t dataSize, int32_t d) override
    {
        RecordingGfxDevice::UploadTextureRegion(textureID, a, b, c, data, dataSize, d);
        Note("data " + std::to_string(Digest(data, (size_t)dataSize)));
    }
    uint64_t SynchronousQuery(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) override
    {
        // The answer is built from all six arguments so that it shows both that they arrived and
        // that the 64-bit result came back whole. For 1 to 6 the upper half is 1+2+3 = 6 and the
        // lower half 4*5*6 = 120, together 25769803896.
        RecordingGfxDevice::SynchronousQuery(a, b, c, d, e, f);
        return ((uint64_t)(a + b + c) << 32) | (uint64_t)(d * e * f);
    }
    bool HandleInvalidState() override { return RecordingGfxDevice::HandleInvalidState(); }
    void CopyScreenIntoTexture(RenderSurfaceBase* destination, RenderSurfaceBase* destinationDepth, int32_t x,
                               int32_t y, int32_t width, int32_t height) override
    {
        RecordingGfxDevice::CopyScreenIntoTexture(destination, destinationDepth, x, y, width, height);
        Note("into " + Width(destination) + " " + Width(destinationDepth));
    }
    void SetSurfaceHint(RenderSurfaceBase* surface, int32_t hintA, int32_t hintB) override
    {
        RecordingGfxDevice::SetSurfaceHint(surface, hintA, hintB);
        Note("hint " + Width(surface));
    }
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination) override
    {
        RecordingGfxDevice::ResolveColorSurface(source, destination);
        Note("resolve " + Width(source) + " " + Width(destination));
    }
    void ResolveSurfaceIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth) override
    {
        RecordingGfxDevice::ResolveSurfaceIntoTexture(color, depth);
        Note("resolve " + Width(color) + " " + Width(depth));
    }
    bool ReadScreenPixelsIntoImage(ImageReference& image, int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t destX, int32_t destY) override
    {
        RecordingGfxDevice::ReadScreenPixelsIntoImage(image, x, y, width, height, destX, destY);
        Note("image " + Number(&image));
        // The answer depends on x, so a caller can tell a real reply from a preset one:
        // RunOperations passes x = 1 and expects true.
        return x == 1;
    }

    void SetComputeBufferData(int32_t bufferID, const void* data, int64_t size) override
    {
        RecordingGfxDevice::SetComputeBufferData(bufferID, data, size);
        Note("data " + std::to_string(Digest(data, (size_t)size)));
    }
    void GetComputeBufferData(int32_t bufferID, void* destination, int64_t size) override
    {
        RecordingGfxDevice::GetComputeBufferData(bufferID, destination, size);
        // Fills the caller's memory with bytes that depend on the buffer: buffer 5 gives 5, 8, 11
        // and so on, up to 50 for the sixteenth byte. If the client returned before the worker had
        // written them, the digest taken by RunOperations would differ.
        for (int64_t i = 0; i < size; ++i)
            static_cast<uint8_t*>(destination)[i] = (uint8_t)(bufferID + i * 3);
    }
    ComputeProgram* CreateComputeProgram(const uint8_t* code, int64_t codeSize) override
    {
        RecordingGfxDevice::CreateComputeProgram(code, codeSize);
        Note("code " + std::to_string(Digest(code, (size_t)codeSize)));
        // The handle is a made-up number that is noted and compared but not dereferenced in this
        // class. Pose buffers, programs and constant buffers share one counter: in RunOperations
        // the pose buffer takes 1, so the program becomes 0x1002 and the constant buffers 0x2003
        // and 0x2004.
        return reinterpret_cast<ComputeProgram*>((uintptr_t)(0x1000 + ++m_Made));
    }
    void DestroyComputeProgram(ComputeProgram* program) override
    {
        RecordingGfxDevice::DestroyComputeProgram(program);
        Note("program " + Number(program));
    }
    void ResolveComputeProgramResources(ComputeProgram* program, void* description, void* constantBuffers,
                                        void* uniforms, bool update) override
    {
        RecordingGfxDevice::ResolveComputeProgramResources(program, description, constantBuffers, uniforms,
                                                           update);
        // The description pointer is left out of the note, as its use is shown by the byte written
        // below. The other two addresses can be compared because RunOperations takes them from
        // gObjects.
        Note("program " + Number(program) + " " + Number(constantBuffers) + " " + Number(uniforms));
        // Written into the caller's memory before the caller goes on.
        static_cast<uint8_t*>(description)[0] = 0x5C;
    }
    void CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes,
                                      ComputeConstantBuffer** outBuffers) override
    {
        RecordingGfxDevice::CreateComputeConstantBuffers(count, sizes, outBuffers);
        std::string text = "buffers";
        for (int32_t i = 0; i < count; ++i)
        {
            // Each handle is written to the caller's array before it is noted, together with the
            // size asked for. A client that mixed up the order of sizes and results would give a
            // different line.
            outBuffers[i] = reinterpret_cast<ComputeConstantBuffer*>((uintptr_t)(0x2000 + ++m_Made));
            text += " " + std::to_string(sizes[i]) + ":" + Number(outBuffers[i]);
        }
        Note(text);
    }
    void DestroyComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers) override
    {
        RecordingGfxDevice::DestroyComputeConstantBuffers(count, buffers);
        std::string text = "buffers";
        for (int32_t i = 0; i < count; ++i)
            text += " " + Number(buffers[i]);
        Note(text);
    }
    void UpdateComputeConstantBuffers(int32_t count, ComputeConstantBuffer** buffers, uint32_t dirtyMask,
                                      int64_t dataSize, const uint8_t* data, const int32_t* sizes,
                                      const int32_t* offsets, const int32_t* bindPoints) override
    {
        RecordingGfxDevice::UpdateComputeConstantBuffers(count, buffers, dirtyMask, dataSize, data, sizes,
                                                         offsets, bindPoints);
        std::string text = "data " + std::to_string(Digest(data, (size_t)dataSize));
        // One group per buffer: handle, size, offset and bind point. The handles are the device's
        // own, so the note matches only if the client's objects were turned back into the real
        // ones before this call.
        for (int32_t i = 0; i < count; ++i)
            text += " " + Number(buffers[i]) + ":" + std::to_string(sizes[i]) + ":" +
                    std::to_string(offsets[i]) + ":" + std::to_string(bindPoints[i]);
        Note(text);
    }
    template <class T> static std::string List(const void* list)
    {
        // The list comes in as void, so T has to be the entry type it was built with. A wrong T
        // would give a wrong byte count for the digest. A missing list is " none", which differs
        // from a list with count 0.
        const ComputeBindingList<T>* entries = static_cast<const ComputeBindingList<T>*>(list);
        if (entries == nullptr)
            return " none";
        return " " + std::to_string(entries->count) + ":" +
               std::to_string(Digest(entries->entries, (size_t)entries->count * sizeof(T)));
    }
    void UpdateComputeResources(const void* textures, const void* samplers, const void* buffers,
                                const void* randomWrites) override
    {
        RecordingGfxDevice::UpdateComputeResources(textures, samplers, buffers, randomWrites);
        Note("lists" + List<ComputeTextureBinding>(textures) + List<int32_t>(samplers) +
             List<ComputeBufferBinding>(buffers) + List<ComputeRandomWriteBinding>(randomWrites));
    }
    void ReservedD(void** handle) override
    {
        RecordingGfxDevice::ReservedD(handle);
        Note("handle " + Number(handle));
    }
    void DispatchComputeProgram(ComputeProgram* program, int32_t x, int32_t y, int32_t z) override
    {
        RecordingGfxDevice::DispatchComputeProgram(program, x, y, z);
        Note("program " + Number(program));
    }

private:
    // Counts what this device has made, of whatever kind. Every run starts with a new device and
    // so at 0, which makes equal call sequences give equal numbers.
    int32_t m_Made = 0;
    // Keyed by the buffer's address. Each queue holds the offsets of writes that have begun and
    // not yet ended, oldest first.
    std::map<const void*, std::deque<int64_t>> m_WriteOffsets;
};

// The job body that is run by the scheduler. It assumes four bytes per vertex, as the instructions
// in RunOperations set, and 16-bit indices. Either output may be null and is then skipped. Four
// vertices give the 16 bytes 1, 6, 11 up to 76, and the indices start at 300, which needs both
// bytes of an index.
void FillJob(void* userData)
{
    GeometryJobOutput& out = *static_cast<GeometryJobOutput*>(userData);
    uint8_t* vertices = static_cast<uint8_t*>(out.vertexData);
    for (uint32_t i = 0; vertices != nullptr && i < out.vertexCount * 4; ++i)
        vertices[i] = (uint8_t)(i * 5 + 1);
    uint16_t* indices = static_cast<uint16_t*>(out.indexData);
    for (uint32_t i = 0; indices != nullptr && i < out.indexCount; ++i)
        indices[i] = (uint16_t)(300 + i);
}

// Six vertices of position and colour (stride 16).
struct BatchMesh
{
    uint8_t bytes[6 * 16] = {};
    MeshBatchVertexData data;
    // Vertex v gets the position (v, 2v, 1) and the colour bytes v, 1, 2, 3, so each vertex can be
    // recognised in the output. Position fills bytes 0 to 11 of a vertex and colour 12 to 15.
    BatchMesh()
    {
        for (uint32_t v = 0; v < 6; ++v)
        {
            const float p[3] = {(float)v, (float)v * 2.0f, 1.0f};
            std::memcpy(bytes + v * 16, p, 12);
            const uint8_t color[4] = {(uint8_t)v, 1, 2, 3};
            std::memcpy(bytes + v * 16 + 12, color, 4);
        }
        // This points into the object itself. A copied BatchMesh would still refer to the bytes of
        // the first one, so the tests copy only the MeshBatchVertexData, while the mesh is alive.
        data.data = bytes;
        data.vertexCount = 6;
        data.stride = 16;
        data.channels.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
        data.channels.channels[kShaderChannelColor] = ChannelInfo{0, 12, kChannelFormatColor, 4};
        data.channelMask = kChannelMaskVertex | kChannelMaskColor;
    }
};

// What one run of the operations needs to outlive it (the worker may still use it until the next sync):
// job outputs and the objects the operations name.
struct RunObjects
{
    // The first two are for the jobs that write into mapped buffers, the third for the dynamic-VBO
    // chunk. They can't be locals of RunOperations, since a job may still be running when that
    // function returns.
    GeometryJobOutput outputs[3];
    VertexBuffer* jobVertices = nullptr;
    IndexBuffer* jobIndices = nullptr;
    VertexBuffer* source = nullptr;
    VertexBuffer* weights = nullptr;
    VertexBuffer* destination = nullptr;
    RenderSurfaceBase* color = nullptr;
    RenderSurfaceBase* depth = nullptr;
    RenderSurfaceBase* small = nullptr;
    // Memory the device writes into or is given by address: the first byte of description becomes
    // 0x5C, and read takes the compute read-back. The address of image serves as an image
    // reference.
    uint8_t description[8] = {};
    uint8_t read[16] = {};
    uint64_t image = 0;
};

// One place for every run, so that the addresses the operations pass are the same in each.
RunObjects gObjects;

// The update with zeros gives the new buffer its size, which Size later uses to tell one buffer
// from another in the log.
VertexBuffer* SizedVertexBuffer(GfxDevice& device, int64_t size)
{
    std::vector<uint8_t> zeros((size_t)size, 0);
    VertexBuffer* buffer = device.CreateVertexBuffer();
    device.UpdateVertexBuffer(buffer, 1, 0, size, zeros.data(), 0);
    return buffer;
}

void MakeObjects(GfxDevice& device, RunObjects& o)
{
    // The vertex buffers have the sizes 64, 16, 32 and 48, all different, so that a note names
    // exactly one of them. 64 bytes leave room for both jobs, which together write the first 32.
    o.jobVertices = SizedVertexBuffer(device, 64);
    o.jobIndices = device.CreateIndexBuffer();
    const uint8_t zeros[32] = {};
    device.UpdateIndexBuffer(o.jobIndices, 1, 0, 32, zeros, 0);
    o.source = SizedVertexBuffer(device, 16);
    o.weights = SizedVertexBuffer(device, 32);
    o.destination = SizedVertexBuffer(device, 48);
    o.color = device.CreateRenderColorSurface(0, 40, 40, 1, 1, 2, 0, 0);
    o.depth = device.CreateRenderDepthSurface(0, 40, 40, 1, 2, 1, 0);
    // A width of 24 rather than 40 lets the log show which of the two colour surfaces is the
    // source of a resolve and which the destination.
    o.small = device.CreateRenderColorSurface(0, 24, 24, 1, 1, 2, 0, 0);
}

// Callers run this after they have copied the call log, so the deletes aren't part of what is
// compared, and before the device or client goes away, as the objects belong to it.
void FreeObjects(GfxDevice& device, RunObjects& o)
{
    device.DeleteVertexBuffer(o.jobVertices);
    device.DeleteIndexBuffer(o.jobIndices);
    device.DeleteVertexBuffer(o.source);
    device.DeleteVertexBuffer(o.weights);
    device.DeleteVertexBuffer(o.destination);
    device.DestroyRenderSurface(o.color);
    device.DestroyRenderSurface(o.depth);
    device.DestroyRenderSurface(o.small);
}

// Gives repeatable data that differs by seed, so each upload has its own digest. Values wrap at
// 256. With seed 1 the bytes begin 1, 14, 27, and byte 8 is 1 + 104 + 1 = 106.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (uint8_t)(seed + i * 13 + (i >> 3));
    return bytes;
}

// Every operation of these commands, once, on any device; what they answer goes into answers.
void RunOperations(GfxDevice& d, RunObjects& o, std::vector<std::string>& answers)
{
    // Geometry jobs into mapped buffers and into one dynamic-VBO chunk.
    GeometryJobInstruction jobs[2];
    for (int i = 0; i < 2; ++i)
    {
        jobs[i].handle = d.GetGeometryJobs().CreateJobHandle();
        jobs[i].output = &o.outputs[i];
        jobs[i].stride = 4;
        jobs[i].vertexCount = 4;
        jobs[i].indexCount = 4;
        jobs[i].vertexBuffer = o.jobVertices;
        // Each job writes 4 vertices of 4 bytes and 4 indices of 2 bytes, so the second starts at
        // 16 and 8. The ranges must not overlap, since the two jobs may run at the same time and
        // each range is digested on its own.
        jobs[i].vertexOffset = i * 16;
        jobs[i].vertexSize = 16;
        jobs[i].indexBuffer = o.jobIndices;
        jobs[i].indexOffset = i * 8;
        jobs[i].indexSize = 8;
    }
    d.ScheduleGeometryJobs(&FillJob, jobs, 2);
    // Only the first job is ended by its handle. The second one and the chunk job are left for
    // EndAllGeometryJobs below, so both ways of ending a job are used.
    d.EndGeometryJob(jobs[0].handle);
    GeometryJobInstruction chunkJob;
    chunkJob.handle = d.GetGeometryJobs().CreateJobHandle();
    chunkJob.output = &o.outputs[2];
    chunkJob.stride = 4;
    chunkJob.vertexCount = 3;
    chunkJob.indexCount = 3;
    DynamicVBOChunk chunk;
    d.ScheduleDynamicVBOGeometryJobs(&FillJob, &chunkJob, 1, kPrimitiveTriangles, &chunk);
    d.EndAllGeometryJobs();

    // Dynamic batching of meshes, a mesh subset and sprites.
    BatchMesh mesh;
    const uint32_t mask = kChannelMaskVertex | kChannelMaskColor;
    d.BeginDynamicBatching(VertexChannelBindings(), mask, 16, nullptr, 12, 18, kPrimitiveTriangles);
    Matrix4x4f move;
    move.SetTranslate(Vector3f(10, 20, 30));
    const uint16_t meshIndices[] = {2, 3, 4, 3, 4, 5};
    // Uses vertices 2 to 5 of the six, with indices that count from the start of the mesh. Neither
    // the range nor the indices begin at 0, so the batch comes out right only if the indices are
    // moved along with the range.
    d.DynamicBatchMesh(move, mesh.data, 2, 4, meshIndices, 6, 0);
    const uint16_t subsetIndices[] = {0, 1, 2};
    MeshBatchVertexData subset = mesh.data;
    // The subset is the first three vertices, and its indices 0 to 2 already count from there, so
    // nothing has to be rebased in this call.
    subset.vertexCount = 3;
    d.DynamicBatchMeshSubset(Matrix4x4f(), subset, 3, subsetIndices, 3, 0);
    d.EndDynamicBatching(0);
    const uint32_t vertexWords[] = {100, 101, 110, 111, 120, 121};
    // Two 16-bit indices per word, low half first: the words give 0, 1 and then 2, 0, which makes
    // the four indices of the shape.
    const uint32_t indexWords[] = {0x00010000u, 0x00000002u};
    // Shape 0 keeps its default state, without geometry. Both instances pick shape 1, so a reader
    // that ignored the selector would draw nothing.
    SpriteShapeRecord shapes[2];
    shapes[1].vertexWords = vertexWords;
    shapes[1].vertexCount = 3;
    shapes[1].indexWords = indexWords;
    shapes[1].indexCount = 4;
    // Two instances of eight words. The top 8 bits of the fourth word select the shape, so 1 << 24
    // means shape 1. Two instances of 3 vertices and 4 indices make the 6 and 8 passed below.
    const uint32_t words[16] = {1, 2, 3, 1u << 24, 4, 5, 6, 7, 11, 12, 13, 1u << 24, 14, 15, 16, 17};
    d.BeginDynamicBatching(VertexChannelBindings(), mask, kSpriteVertexBytes, nullptr, 6, 8,
                           kPrimitiveTriangles);
    d.DynamicBatchSprite(shapes, 2, words, 16, 6, 8);
    d.EndDynamicBatching(0);

    // GPU skinning.
    GPUSkinPoseBuffer* pose = d.CreateGPUSkinPoseBuffer();
    Matrix4x4f bones[3];
    for (int i = 0; i < 3; ++i)
        bones[i].SetTranslate(Vector3f((float)i, 1.0f, 2.0f));
    d.UpdateGPUSkinPoseBuffer(pose, bones, 3);
    VertexStreamSource source;
    source.buffer = o.source;
    source.offset = 4;
    d.SkinOnGPU(source, o.weights, pose, o.destination, 7, 1, 2, true);
    // Deleted directly after its last use, without a sync. That holds through the client only
    // because the delete travels behind the skinning command in the same stream.
    d.DeleteGPUSkinPoseBuffer(pose);

    // Textures and the query.
    d.RegisterNativeTexture(70, 0x123456789ll, 2);
    // Six faces of 16 bytes. The upload flags are 0, so the client copies the data into the
    // stream. With flag 1 it would send just the pointer, and this local vector could be gone
    // before the worker reads it.
    const std::vector<uint8_t> cube = Pattern(96, 1);
    d.UploadTextureCube(71, cube.data(), 96, 16, 2, 4, 1, 0, 0);
    const std::vector<uint8_t> volume = Pattern(64, 2);
    d.UploadTexture3D(72, volume.data(), 64, 2, 2, 2, 4, 1, 0);
    // 21 bytes is no multiple of 4, so the copy in the stream ends in a partly used word and the
    // commands after it show whether the reader skipped the right amount.
    const std::vector<uint8_t> region = Pattern(21, 3);
    d.UploadTextureRegion(73, 1, 2, 3, region.data(), 21, 4);
    // The answer has to be there when the call returns, so the client must wait for the worker at
    // this point. The expected text is "query 25769803896".
    answers.push_back("query " + std::to_string(d.SynchronousQuery(1, 2, 3, 4, 5, 6)));
    d.UnregisterNativeTexture(70);

    // Immediate mode, with and without a channel record.
    d.ImmediateBegin(kPrimitiveTriangles, nullptr);
    d.ImmediateColor(1.0f, 0.5f, 0.25f, 1.0f);
    d.ImmediateNormal(0.0f, 0.0f, 1.0f);
    d.ImmediateTexCoordAll(0.5f, 0.5f, 0.0f);
    d.ImmediateTexCoord(1, 0.25f, 0.75f, 0.0f);
    d.ImmediateVertex(0.0f, 0.0f, 0.0f);
    d.ImmediateVertex(1.0f, 0.0f, 0.0f);
    d.ImmediateVertex(0.0f, 1.0f, 0.0f);
    d.ImmediateEnd();
    VertexChannelBindings channels;
    d.ImmediateBegin(kPrimitiveQuads, &channels);
    // The two lowest bits of i give the corners (0,0), (1,0), (0,1) and (1,1).
    for (int i = 0; i < 4; ++i)
        d.ImmediateVertex((float)(i & 1), (float)(i >> 1), 0.5f);
    d.ImmediateEnd();

    // Read-backs, copies, hints and resolves.
    ImageReference& image = *reinterpret_cast<ImageReference*>(&o.image);
    answers.push_back(std::string("image ") +
                      (d.ReadScreenPixelsIntoImage(image, 1, 2, 3, 4, 5, 6) ? "1" : "0"));
    d.CopyScreenIntoTexture(o.color, o.depth, 1, 2, 3, 4);
    d.CopyScreenIntoTexture(nullptr, nullptr, 0, 0, 8, 8);
    d.SetSurfaceHint(o.small, 5, 6);
    d.ResolveColorSurface(o.color, o.small);
    d.ResolveSurfaceIntoTexture(o.color, o.depth);

    // Compute.
    const std::vector<uint8_t> bufferData = Pattern(40, 4);
    d.SetComputeBufferData(5, bufferData.data(), 40);
    d.GetComputeBufferData(5, o.read, 16);
    // Digested at once, with no sync in between: the read-back itself must not return before the
    // worker has filled all 16 bytes.
    answers.push_back("read " + std::to_string(Digest(o.read, 16)));
    d.CopyComputeBufferCount(5, 6, 8);
    d.SetRandomWriteTargetTexture(1, 70);
    d.SetRandomWriteTargetBuffer(2, 5);
    d.ClearRandomWriteTargets();
    d.CreateComputeBuffer(9, 100, 16, 1);
    const std::vector<uint8_t> code = Pattern(24, 5);
    ComputeProgram* program = d.CreateComputeProgram(code.data(), 24);
    d.ResolveComputeProgramResources(program, o.description, &o.image, o.read, true);
    // Reads the byte the device wrote, so the text is "described 92" only if the call waited for
    // the worker. RunResult compares this along with the other answers.
    answers.push_back("described " + std::to_string(o.description[0]));
    const uint32_t sizes[2] = {16, 32};
    ComputeConstantBuffer* constants[2] = {};
    d.CreateComputeConstantBuffers(2, sizes, constants);
    const std::vector<uint8_t> constantData = Pattern(48, 6);
    const int32_t entrySizes[2] = {16, 32}, offsets[2] = {0, 16}, bindPoints[2] = {3, 4};
    // The mask 3 has a bit for each of the two buffers. Their data lies one after the other in the
    // 48 bytes: 16 at offset 0 and 32 at offset 16.
    d.UpdateComputeConstantBuffers(2, constants, 3, 48, constantData.data(), entrySizes, offsets, bindPoints);
    ComputeTextureBinding textures[2];
    textures[0].textureID = 71;
    textures[1].textureID = 72;
    textures[1].unitAndSampler = 0x00020001u;
    const int32_t samplers[1] = {7};
    ComputeBufferBinding buffers[1];
    buffers[0].bufferID = 9;
    ComputeRandomWriteBinding randomWrites[1];
    randomWrites[0].textureID = 70;
    randomWrites[0].binding = 0x80000001u;
    const ComputeTextureList textureList{textures, 2};
    const ComputeSamplerList samplerList{samplers, 1};
    const ComputeBufferList bufferList{buffers, 1};
    const ComputeRandomWriteList randomWriteList{randomWrites, 1};
    d.UpdateComputeResources(&textureList, &samplerList, &bufferList, &randomWriteList);
    // Null lists are sent too and reach the device as "none" or as empty lists; whichever the
    // device itself would be given is what the client has to reproduce.
    d.UpdateComputeResources(nullptr, nullptr, nullptr, nullptr);
    // Passes the program as the handle. Through a client that is the client's own box, so the note
    // matches the direct run only if the real program is put in its place before the device is
    // called.
    d.ReservedD(reinterpret_cast<void**>(program));
    d.DispatchComputeProgram(program, 1, 2, 3);
    d.DestroyComputeConstantBuffers(2, constants);
    d.DestroyComputeProgram(program);
    d.DestroyComputeBuffer(9);
}

// Calls the threaded and direct clients make on the real device by other ways than the device's own
// slots: the ownership hand-over, geometry jobs (the real device's job table) and batching (the batch is
// made in the worker or, direct, in the client, which sets the batch's matrix through its own
// SetWorldMatrix; what the batches draw is compared).
bool IsRouteCall(const std::string& call)
{
    // Notes begin with "+" and so match none of these names. The bytes a job wrote are therefore
    // still compared, although the calls that scheduled and ended the job are dropped.
    for (const char* name : {"AcquireThreadOwnership", "ReleaseThreadOwnership", "ScheduleGeometryJobs",
                             "ScheduleDynamicVBOGeometryJobs", "EndGeometryJob", "EndAllGeometryJobs",
                             "BeginDynamicBatching", "DynamicBatchMesh", "DynamicBatchSprite",
                             "DynamicBatchMeshSubset", "EndDynamicBatching", "SetWorldMatrixAndType"})
    {
        const size_t length = std::strlen(name);
        // The name has to end where the call's name ends, at the end of the text or at the
        // bracket. A plain prefix test would let "DynamicBatchMesh" match every longer name that
        // starts the same way.
        if (call.compare(0, length, name) == 0 && (call.size() == length || call[length] == '('))
            return true;
    }
    return false;
}

// What a run leaves for comparison: the device's call log with its notes, the values that came
// back to the caller, and the vertices and indices that were drawn. All are copies, so they stay
// valid after the device is gone.
struct RunResult
{
    std::vector<std::string> calls;
    std::vector<std::string> answers;
    std::vector<RecordedChunkDraw> draws;
};

// Keeps the order of the remaining calls, as the comparison goes index by index. Both runs have to
// pass through this filter, or their positions would no longer line up.
std::vector<std::string> WithoutRouteCalls(const std::vector<std::string>& calls)
{
    std::vector<std::string> kept;
    for (const std::string& call : calls)
        if (!IsRouteCall(call))
            kept.push_back(call);
    return kept;
}

// The device the factory made last. The tests read its log through this pointer but don't delete
// it, and it dangles once the client or worker has been deleted.
CommandCheckingDevice* gMade = nullptr;
GfxDevice* MakeCheckingDevice(int32_t renderer)
{
    gMade = VexelNew<CommandCheckingDevice>(kMemGfxDevice);
    gMade->SetRenderer(renderer);
    return gMade;
}

// Each test runs twice, with the parameter saying whether the client has a worker thread (true) or
// calls the device directly (false). The same expectations have to hold in both modes.
class ClientCommandsTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The scheduler has to exist before geometry jobs are scheduled, and the factory must be
        // registered before CreateClientGfxDevice asks for renderer 11.
        CreateJobScheduler(2);
        RegisterGfxDeviceFactory(11, &MakeCheckingDevice);
    }
    void TearDown() override
    {
        // The factory is global, so it is taken out again. Otherwise later tests would still be
        // given checking devices for renderer 11.
        RegisterGfxDeviceFactory(11, nullptr);
        DestroyJobScheduler();
    }

    // The operations on the device itself: what the clients must reproduce.
    RunResult RunOnDevice()
    {
        CommandCheckingDevice device;
        SetGfxDevice(&device);
        RunObjects& objects = gObjects;
        // Resets the contents but not the place: old outputs and pointers are cleared while every
        // address stays as it was in the run before.
        objects = RunObjects();
        MakeObjects(device, objects);
        // Creation calls are dropped here and the log is copied below before FreeObjects runs, so
        // the result covers RunOperations alone.
        device.ClearCalls();
        RunResult result;
        RunOperations(device, objects, result.answers);
        result.calls = device.Calls();
        result.draws = device.ChunkDraws();
        FreeObjects(device, objects);
        // The device is a local variable, so the global pointer must be cleared before it goes out
        // of scope.
        SetGfxDevice(nullptr);
        return result;
    }

    RunResult RunThroughClient(bool threaded)
    {
        GfxDeviceClient* client =
            dynamic_cast<GfxDeviceClient*>(CreateClientGfxDevice(11, threaded ? 1u : 0u));
        // ASSERT can't be used in a function that returns a value, so the failure is noted here
        // and an empty result returned below.
        EXPECT_NE(client, nullptr);
        RunResult result;
        if (client == nullptr)
            return result;
        // Saved right after creation, because gMade moves on when another device is made.
        CommandCheckingDevice* real = gMade;
        SetGfxDevice(client);
        RunObjects& objects = gObjects;
        objects = RunObjects();
        MakeObjects(*client, objects);
        // The worker has to finish the creation commands before the log is cleared. Without this
        // wait it could still add some of them afterwards, and the two logs would be shifted
        // against each other.
        Sync(*client);
        real->ClearCalls();
        RunOperations(*client, objects, result.answers);
        // Waits until the last operation has run. Only then is the log complete, and only then can
        // this thread read it without the worker writing to it. It also guarantees that pointers
        // into gObjects are no longer in use.
        Sync(*client);
        result.calls = real->Calls();
        result.draws = real->ChunkDraws();
        FreeObjects(*client, objects);
        SetGfxDevice(nullptr);
        VexelDelete(client, kMemGfxDevice);
        return result;
    }

    static void Sync(GfxDeviceClient& client)
    {
        // The fence is a command in the stream, so waiting for it means everything written earlier
        // has run. A direct client has run each call by the time it returns and needs no wait.
        if (client.IsThreaded())
            client.WaitOnCPUFence(client.InsertCPUFence());
    }
};
INSTANTIATE_TEST_SUITE_P(ThreadedAndDirect, ClientCommandsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "Threaded" : "Direct"; });

TEST_P(ClientCommandsTest, TheRealDeviceGetsTheCallsTheDeviceItselfWouldRun)
{
    LogCapture log;
    // The two runs share gObjects and the global device, so they can't overlap: the first must
    // have freed its objects before the second resets them.
    const RunResult expected = RunOnDevice();
    const RunResult got = RunThroughClient(GetParam());
    const std::vector<std::string> gotCalls = WithoutRouteCalls(got.calls);
    const std::vector<std::string> expectedCalls = WithoutRouteCalls(expected.calls);
    EXPECT_EQ(gotCalls.size(), expectedCalls.size());
    // The loop stops at the shorter log. A difference in length has been reported above, and the
    // first differing index then shows where the runs part.
    for (size_t i = 0; i < gotCalls.size() && i < expectedCalls.size(); ++i)
        EXPECT_EQ(gotCalls[i], expectedCalls[i]) << "call " << i;
    EXPECT_EQ(got.answers, expected.answers);
    // The batches, the immediate draws and the job chunk drew the same vertices and indices.
    ASSERT_EQ(got.draws.size(), expected.draws.size());
    for (size_t i = 0; i < got.draws.size(); ++i)
    {
        EXPECT_EQ(got.draws[i].vertices, expected.draws[i].vertices) << "draw " << i;
        EXPECT_EQ(got.draws[i].indices, expected.draws[i].indices) << "draw " << i;
        EXPECT_EQ(got.draws[i].topology, expected.draws[i].topology) << "draw " << i;
    }
    // Two empty lists would be equal as well, so the number of draws is fixed here.
    EXPECT_EQ(got.draws.size(), 2u);
    // Nothing was handed to the main thread: the operations all went through the stream.
    EXPECT_EQ(std::count(got.calls.begin(), got.calls.end(), "ReleaseThreadOwnership"), 0);
    // The client logs "refused" when it drops a call over its arguments. An operation dropped in
    // this way should fail here by name and not only through a missing call.
    EXPECT_FALSE(log.Contains("refused"));
    EXPECT_FALSE(log.Contains("not handled"));
}

// A threaded client whose stream nobody reads: what the operations write stays in the ring.
class CommandFormatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // True asks for the threaded form, so calls are written to the stream. As no worker is
        // started, nothing is consumed, and synchronous calls come back with their preset answers.
        client = VexelNew<GfxDeviceClient>(kMemGfxDevice, true);
        real = VexelNew<RecordingGfxDevice>(kMemGfxDevice);
        client->AttachRealDevice(real);
    }
    // Only the client is deleted; the attached device is not deleted separately.
    void TearDown() override { VexelDelete(client, kMemGfxDevice); }

    // The words one operation writes, starting at a multiple of 8 (so a value at 8 follows a gap).
    std::vector<uint32_t> WordsOf(const std::function<void()>& operation)
    {
        CrossThreadStreamBuffer& stream = client->GetCurrentStream();
        // Commands are written in 4-byte steps, so a start may fall on 4. One extra word moves it
        // to a multiple of 8, and the gaps become predictable: the command number at 0, an unused
        // word at 4, a pointer at 8.
        if (stream.GetWritePosition() % 8 != 0)
            client->WriteValue<uint32_t>(0);
        const uint32_t start = stream.GetWritePosition();
        operation();
        const uint32_t end = stream.GetWritePosition();
        std::vector<uint32_t> words((end - start) / 4);
        // Copies one straight run out of the buffer, which works only while the operation's words
        // don't wrap round the end of the ring. Each test starts with a fresh client and so with
        // an empty ring.
        if (end > start)
            std::memcpy(words.data(), static_cast<const uint8_t*>(stream.GetBuffer()) + start, end - start);
        return words;
    }
    void ExpectWords(const char* name, const std::function<void()>& operation,
                     const std::function<Words()>& expected)
    {
        // The operation runs before expected() is evaluated. Several expectations name objects
        // that the operation itself creates, such as the pose buffer or a program's box, and these
        // are known only now.
        const std::vector<uint32_t> words = WordsOf(operation);
        const std::vector<uint64_t> want = expected().w;
        // A failed ASSERT leaves this helper only; the test goes on with its next command. The
        // name tells which command it was.
        ASSERT_EQ(words.size(), want.size()) << name;
        for (size_t i = 0; i < words.size(); ++i)
            if (want[i] != kAnyWord)
            {
                EXPECT_EQ(words[i], (uint32_t)want[i]) << name << " word " << i;
            }
    }

    GfxDeviceClient* client = nullptr;
    RecordingGfxDevice* real = nullptr;
};

TEST_F(CommandFormatTest, BatchingJobsAndSkinning)
{
    const GeometryJobFunction function = &FillJob;
    GeometryJobOutput output;
    GeometryJobInstruction job;
    // The record is compared byte for byte, so its padding has to be zero and not whatever was on
    // the stack. This also clears any default values, so the fields needed are set again below.
    std::memset(static_cast<void*>(&job), 0, sizeof(job));
    job.handle = client->GetGeometryJobs().CreateJobHandle();
    job.output = &output;
    job.stride = 4;
    job.vertexCount = 3;
    job.vertexOffset = 8;
    const uint32_t handle = job.handle;
    // Only the low 24 bits of the handle are sent as the job's index. The client checks the rest
    // of the handle itself, which is why ending the same job a second time writes nothing.
    ExpectWords(
        "end of a live job: its index", [&] { client->EndGeometryJob(handle); },
        [&] { return Words().U(10034).U(handle & 0xFFFFFFu); });
    ExpectWords(
        "end of an ended job: nothing", [&] { client->EndGeometryJob(handle); }, [] { return Words(); });
    // The function pointer is at 8 and the count at 16. The records hold pointers and so start at
    // the next multiple of 8, which is 24. With no jobs, as below, there is neither a gap nor a
    // record after the count.
    ExpectWords(
        "jobs: the records at 8, in place", [&] { client->ScheduleGeometryJobs(function, &job, 1); },
        [&] { return Words().U(10035).Any().P((const void*)function).U(1).Any().Raw(job); });
    ExpectWords(
        "no jobs", [&] { client->ScheduleGeometryJobs(function, nullptr, 0); },
        [&] { return Words().U(10035).Any().P((const void*)function).U(0); });
    DynamicVBOChunk chunk;
    // A recognisable address that isn't dereferenced here. It shows that the chunk record is
    // written into the stream with its fields.
    chunk.vertexData = reinterpret_cast<uint8_t*>(0x10);
    ExpectWords(
        "dynamic-VBO jobs: records, topology, chunk record",
        [&] { client->ScheduleDynamicVBOGeometryJobs(function, &job, 1, 4, &chunk); },
        [&] {
            return Words().U(10036).Any().P((const void*)function).U(1).Any().Raw(job).U(4).Any().Raw(chunk);
        });

    VertexChannelBindings channels;
    channels.Bind(0, 3);
    VertexDeclaration* declaration = client->GetVertexDeclaration(VertexChannelsLayout());
    // The payload starts at 8: 36 bytes of channels, two words and a gap reach 48, where the
    // declaration pointer needs its alignment. Two 8-byte sizes, the topology and one word of
    // padding bring it to 80.
    ExpectWords(
        "batch begin: 80 bytes, declaration at 48",
        [&] { client->BeginDynamicBatching(channels, 3, 16, declaration, 12, 18, 2); },
        [&] {
            return Words()
                .U(10037)
                .Any()
                .Raw(channels)
                .U(3)
                .U(16)
                .Any()
                .P(declaration)
                .U64(12)
                .U64(18)
                .U(2)
                .Any();
        });

    BatchMesh mesh;
    Matrix4x4f move;
    move.SetTranslate(Vector3f(1, 2, 3));
    const uint16_t indices[] = {2, 3, 4, 3, 4, 5};
    const uint16_t rebased[] = {0, 1, 2, 1, 2, 3};
    // The record as the worker gets it: no data pointer, since the bytes follow in the stream, and
    // only the 4 vertices of the range. The first vertex is sent as 0 for the same reason.
    MeshBatchVertexData sent = mesh.data;
    sent.data = nullptr;
    sent.vertexCount = 4;
    // The copied vertices begin at byte 32, which is vertex 2 times stride 16, and take 4 * 16 =
    // 64 bytes. The indices are lowered by 2 to match, so 2, 3, 4, 3, 4, 5 becomes 0, 1, 2, 1, 2,
    // 3.
    ExpectWords(
        "mesh: the record, then copies of its range and its rebased indices",
        [&] { client->DynamicBatchMesh(move, mesh.data, 2, 4, indices, 6, 7); },
        [&]
        {
            return Words()
                .U(10039)
                .Any()
                .Raw(move)
                .Raw(sent)
                .Pad()
                .U(0)
                .U(4)
                .P(nullptr)
                .U(6)
                .U(7)
                .Bytes(mesh.bytes + 32, 64)
                .Bytes(rebased, 12);
        });
    // A range of no vertices starting just behind the last one, with null indices, is still sent.
    // With both counts 0 no block follows, so the reader must not look for one.
    sent.vertexCount = 0;
    ExpectWords(
        "empty mesh: the record alone",
        [&] { client->DynamicBatchMesh(move, mesh.data, 6, 0, nullptr, 0, 0); },
        [&] { return Words().U(10039).Any().Raw(move).Raw(sent).Pad().U(0).U(0).P(nullptr).U(0).U(0); });
    MeshBatchVertexData subset = mesh.data;
    subset.vertexCount = 3;
    sent = subset;
    sent.data = nullptr;
    // The indices go as they are, since a subset starts at vertex 0. Three of them take 6 bytes,
    // which fill two words with the last half zero.
    ExpectWords(
        "mesh subset", [&] { client->DynamicBatchMeshSubset(move, subset, 3, rebased, 3, 9); },
        [&]
        {
            return Words()
                .U(10041)
                .Any()
                .Raw(move)
                .Raw(sent)
                .Pad()
                .U(3)
                .U(3)
                .P(nullptr)
                .U(9)
                .Any()
                .Bytes(mesh.bytes, 48)
                .Bytes(rebased, 6);
        });

    const uint32_t vertexWords[] = {100, 101, 110, 111, 120, 121};
    const uint32_t indexWords[] = {0x00010000u, 0x00000002u};
    SpriteShapeRecord shapes[2];
    shapes[1].vertexWords = vertexWords;
    shapes[1].vertexCount = 3;
    shapes[1].indexWords = indexWords;
    shapes[1].indexCount = 4;
    const uint32_t words[16] = {1, 2, 3, 1u << 24, 4, 5, 6, 7, 11, 12, 13, 1u << 24, 14, 15, 16, 17};
    // The size counts everything behind it: two shape records of 80 bytes, 16 instance words, then
    // 24 bytes of vertices and 8 of indices for shape 1, 256 in all. Shape 0 is empty and adds
    // nothing after its record.
    ExpectWords(
        "sprites: counts, block size, then shapes, instances and each shape's geometry",
        [&] { client->DynamicBatchSprite(shapes, 2, words, 16, 6, 8); },
        [&]
        {
            return Words()
                .U(10040)
                .U(2)
                .U(16)
                .U(6)
                .U(8)
                .U(160 + 64 + 24 + 8)
                .Bytes(shapes, 160)
                .Bytes(words, 64)
                .Bytes(vertexWords, 24)
                .Bytes(indexWords, 8);
        });
    {
        LogCapture log;
        // An instance has 8 bits for its shape, so 256 shapes can be told apart and the 257th
        // could not be selected. The call has to be refused as a whole before its command number
        // is written.
        std::vector<SpriteShapeRecord> many(kGfxMaxSpriteShapes + 1);
        ExpectWords(
            "more shapes than 8 bits select: nothing",
            [&] { client->DynamicBatchSprite(many.data(), (int32_t)many.size(), words, 16, 6, 8); },
            [] { return Words(); });
        EXPECT_TRUE(log.Contains("DynamicBatchSprite refused: 257 shapes (at most 256)"));
    }
    ExpectWords(
        "batch end", [&] { client->EndDynamicBatching(5); }, [] { return Words().U(10042).U(5); });

    // The client returns an object of its own at once and sends its address, so no wait for the
    // worker is needed. Later commands name the same address.
    GPUSkinPoseBuffer* pose = nullptr;
    ExpectWords(
        "pose buffer made", [&] { pose = client->CreateGPUSkinPoseBuffer(); },
        [&] { return Words().U(10048).Any().P(pose); });
    Matrix4x4f bones[2];
    bones[1].SetTranslate(Vector3f(4, 5, 6));
    ExpectWords(
        "pose: a copy of the bones", [&] { client->UpdateGPUSkinPoseBuffer(pose, bones, 2); },
        [&] { return Words().U(10050).Any().P(pose).U(2).Raw(bones); });
    ExpectWords(
        "pose without bones", [&] { client->UpdateGPUSkinPoseBuffer(pose, nullptr, 0); },
        [&] { return Words().U(10050).Any().P(pose).U(0); });
    VertexBuffer* source = client->CreateVertexBuffer();
    VertexStreamSource stream;
    stream.buffer = source;
    stream.stride = 12;
    stream.offset = 4;
    // A 16-byte stream source, three pointers and four words: 16 + 24 + 16 = 56. The bool takes a
    // whole word.
    ExpectWords(
        "skinning: 56 bytes", [&] { client->SkinOnGPU(stream, source, pose, source, 7, 1, 2, true); },
        [&] { return Words().U(10051).Any().Raw(stream).P(source).P(pose).P(source).U(7).U(1).U(2).U(1); });
    ExpectWords(
        "pose buffer deleted", [&] { client->DeleteGPUSkinPoseBuffer(pose); },
        [&] { return Words().U(10049).Any().P(pose); });
    // Nobody reads this stream: what the worker would delete goes here.
    VexelDelete(static_cast<ThreadedGPUSkinPoseBuffer*>(pose), kMemGfxThread);
}

TEST_F(CommandFormatTest, TexturesQueriesImmediateModeAndReadBacks)
{
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ExpectWords(
        "native texture: 24 bytes at 8", [&] { client->RegisterNativeTexture(70, 0x123456789ll, 2); },
        [] { return Words().U(10060).Any().U(70).Any().U64(0x123456789ull).U(2).U(0); });
    ExpectWords(
        "cube, copied", [&] { client->UploadTextureCube(71, data, 10, 4, 2, 4, 1, 0, 5); },
        [&] { return Words().U(10064).U(71).U(10).U(4).U(2).U(4).U(1).U(0).U(5).Bytes(data, 10); });
    // Flag 1 makes the client send the caller's pointer in place of a copy. The nine words before
    // it end at 36, so a gap is needed to bring the pointer to 40. The memory has to stay valid
    // until the worker has read it.
    ExpectWords(
        "cube, by pointer", [&] { client->UploadTextureCube(71, data, 10, 4, 2, 4, 1, 1, 5); },
        [&] { return Words().U(10064).U(71).U(10).U(4).U(2).U(4).U(1).U(1).U(5).Any().P(data); });
    ExpectWords(
        "3D texture", [&] { client->UploadTexture3D(72, data, 8, 2, 2, 2, 4, 1, 0); },
        [&] { return Words().U(10065).U(72).U(8).U(2).U(2).U(2).U(4).U(1).U(0).Bytes(data, 8); });
    ExpectWords(
        "native texture let go", [&] { client->UnregisterNativeTexture(70); },
        [] { return Words().U(10066).U(70); });
    uint64_t answer = 0;
    // The last two words are the address of the result inside the client's call, which the test
    // can't know. The worker writes its answer there.
    ExpectWords(
        "query: 32 bytes at 8, the result slot last",
        [&] { answer = client->SynchronousQuery(1, 2, 3, 4, 5, 6); },
        [] { return Words().U(10067).Any().U(1).U(2).U(3).U(4).U(5).U(6).Any(2); });
    // Nobody ran it: the slot keeps its preset.
    EXPECT_EQ(answer, kGfxSynchronousQueryPreset);
    ExpectWords(
        "region with data", [&] { client->UploadTextureRegion(73, 1, 2, 3, data, 5, 4); },
        [&] { return Words().U(10068).U(73).U(1).U(2).U(3).U(5).U(4).Bytes(data, 5); });
    // The size passed is 5, but a null pointer means nothing can be copied. Sending 0 keeps the
    // reader from expecting a block that isn't there.
    ExpectWords(
        "region without data: size 0 and no block",
        [&] { client->UploadTextureRegion(73, 1, 2, 3, nullptr, 5, 4); },
        [] { return Words().U(10068).U(73).U(1).U(2).U(3).U(0).U(4); });

    VertexChannelBindings channels;
    channels.Bind(1, 2);
    ExpectWords(
        "immediate vertex", [&] { client->ImmediateVertex(1, 2, 3); },
        [] { return Words().U(10075).F(1).F(2).F(3); });
    ExpectWords(
        "immediate normal", [&] { client->ImmediateNormal(1, 2, 3); },
        [] { return Words().U(10076).F(1).F(2).F(3); });
    ExpectWords(
        "immediate colour", [&] { client->ImmediateColor(1, 2, 3, 4); },
        [] { return Words().U(10077).F(1).F(2).F(3).F(4); });
    ExpectWords(
        "immediate texture coordinate, all units", [&] { client->ImmediateTexCoordAll(1, 2, 3); },
        [] { return Words().U(10078).F(1).F(2).F(3); });
    ExpectWords(
        "immediate texture coordinate", [&] { client->ImmediateTexCoord(5, 1, 2, 3); },
        [] { return Words().U(10079).U(5).F(1).F(2).F(3); });
    // The word after the topology says whether a channel record follows: 1 and the record here, 0
    // and nothing more in the next case.
    ExpectWords(
        "immediate begin with channels", [&] { client->ImmediateBegin(2, &channels); },
        [&] { return Words().U(10080).U(2).U(1).Raw(channels); });
    ExpectWords(
        "immediate begin without", [&] { client->ImmediateBegin(0, nullptr); },
        [] { return Words().U(10080).U(0).U(0); });
    ExpectWords(
        "immediate end", [&] { client->ImmediateEnd(); }, [] { return Words().U(10081); });

    RenderSurfaceBase* color = client->CreateRenderColorSurface(0, 40, 40, 1, 1, 2, 0, 0);
    RenderSurfaceBase* depth = client->CreateRenderDepthSurface(0, 40, 40, 1, 2, 1, 0);
    uint64_t imageStorage = 0;
    ImageReference& image = *reinterpret_cast<ImageReference*>(&imageStorage);
    // Starts as true so that the check below shows the call has answered false; with no worker
    // that can only be the preset.
    bool read = true;
    ExpectWords(
        "read into an image: 40 bytes at 8",
        [&] { read = client->ReadScreenPixelsIntoImage(image, 1, 2, 3, 4, 5, 6); },
        [&] { return Words().U(10083).Any().P(&image).U(1).U(2).U(3).U(4).U(5).U(6).Any(2); });
    EXPECT_FALSE(read);
    ExpectWords(
        "copy of the screen", [&] { client->CopyScreenIntoTexture(color, depth, 1, 2, 3, 4); },
        [&] { return Words().U(10084).Any().P(color).P(depth).U(1).U(2).U(3).U(4); });
    // Null surfaces are valid here and are sent as null pointers. This differs from compute
    // dispatches, where a null program writes no command.
    ExpectWords(
        "copy of the screen into nothing",
        [&] { client->CopyScreenIntoTexture(nullptr, nullptr, 1, 2, 3, 4); },
        [&] { return Words().U(10084).Any().P(nullptr).P(nullptr).U(1).U(2).U(3).U(4); });
    ExpectWords(
        "surface hint", [&] { client->SetSurfaceHint(color, 5, 6); },
        [&] { return Words().U(10059).Any().P(color).U(5).U(6); });
    ExpectWords(
        "resolve", [&] { client->ResolveColorSurface(color, depth); },
        [&] { return Words().U(10057).Any().P(color).P(depth); });
}

TEST_F(CommandFormatTest, Compute)
{
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    // Streamed data is written as its size, then the bytes in parts, with this marker closing each
    // part. Small data like the blocks in this test has one part and so one marker.
    const int32_t marker = CrossThreadStreamBuffer::kStreamingChunkMarker;
    // The 8-byte size belongs to the command and falls on offset 8 without a gap. The 4-byte size
    // after it belongs to the streamed block, so 6 is there twice.
    ExpectWords(
        "buffer data: always streamed", [&] { client->SetComputeBufferData(5, data, 6); },
        [&] { return Words().U(10133).U(5).U64(6).U(6).Bytes(data, 6).U(marker); });
    uint8_t destination[16];
    // The stream carries the caller's own address for the result, so a real client has to wait
    // until the worker has filled it.
    ExpectWords(
        "buffer read-back", [&] { client->GetComputeBufferData(5, destination, 16); },
        [&] { return Words().U(10134).U(5).U64(16).P(destination); });
    ExpectWords(
        "count copy", [&] { client->CopyComputeBufferCount(5, 6, 8); },
        [] { return Words().U(10135).U(5).U(6).U(8); });
    ExpectWords(
        "random-write texture", [&] { client->SetRandomWriteTargetTexture(1, 70); },
        [] { return Words().U(10136).U(1).U(70); });
    ExpectWords(
        "random-write buffer", [&] { client->SetRandomWriteTargetBuffer(2, 5); },
        [] { return Words().U(10137).U(2).U(5); });
    ExpectWords(
        "random-write targets cleared", [&] { client->ClearRandomWriteTargets(); },
        [] { return Words().U(10138); });
    ComputeProgram* program = nullptr;
    // The caller gets the box before any real program exists. Its address goes first in the
    // command, and the code follows as streamed data.
    ExpectWords(
        "program: its box and streamed code", [&] { program = client->CreateComputeProgram(data, 5); },
        [&] { return Words().U(10139).Any().P(program).U64(5).U(5).Bytes(data, 5).U(marker); });
    uint8_t description[8];
    uint8_t uniforms[8];
    ExpectWords(
        "resources resolved: 40 bytes at 8",
        [&] { client->ResolveComputeProgramResources(program, description, uniforms, destination, true); },
        [&]
        { return Words().U(10141).Any().P(program).P(description).P(uniforms).P(destination).U(1).Any(); });
    const uint32_t sizes[kGfxMaxComputeListEntries] = {16, 32};
    ComputeConstantBuffer* constants[kGfxMaxComputeListEntries] = {};
    // The sizes don't appear among the words; after the count come only the boxes, two words each.
    ExpectWords(
        "constant buffers: count and boxes",
        [&] { client->CreateComputeConstantBuffers(2, sizes, constants); },
        [&] { return Words().U(10142).U(2).P(constants[0]).P(constants[1]); });
    ComputeConstantBuffer* all[kGfxMaxComputeListEntries] = {};
    // Sixteen is the largest count allowed, so this must still be written in full. One more is
    // refused, as ComputeCountsAreCheckedBeforeAnythingIsWritten shows.
    ExpectWords(
        "sixteen constant buffers",
        [&] { client->CreateComputeConstantBuffers(kGfxMaxComputeListEntries, sizes, all); },
        [&]
        {
            Words w;
            w.U(10142).U(16);
            for (ComputeConstantBuffer* box : all)
                w.P(box);
            return w;
        });
    const int32_t entrySizes[2] = {16, 32}, offsets[2] = {0, 16}, bindPoints[2] = {3, 4};
    // After number, count and mask there is a gap up to 16. Each entry then takes 24 bytes: the
    // box, its size, offset and bind point, and a zero word that keeps the next box on a multiple
    // of 8.
    ExpectWords(
        "constant buffer update: entries at 8, then size and streamed data",
        [&]
        { client->UpdateComputeConstantBuffers(2, constants, 3, 6, data, entrySizes, offsets, bindPoints); },
        [&]
        {
            return Words()
                .U(10146)
                .U(2)
                .U(3)
                .Any()
                .P(constants[0])
                .U(16)
                .U(0)
                .U(3)
                .U(0)
                .P(constants[1])
                .U(32)
                .U(16)
                .U(4)
                .U(0)
                .U64(6)
                .U(6)
                .Bytes(data, 6)
                .U(marker);
        });
    // Destroying sets the caller's array to null, so the addresses are kept here, both for the
    // expected words and for freeing the boxes at the end.
    ComputeConstantBuffer* const sent[2] = {constants[0], constants[1]};
    ExpectWords(
        "constant buffers destroyed", [&] { client->DestroyComputeConstantBuffers(2, constants); },
        [&] { return Words().U(10143).U(2).P(sent[0]).P(sent[1]); });
    EXPECT_EQ(constants[0], nullptr);
    ExpectWords(
        "buffer made", [&] { client->CreateComputeBuffer(9, 100, 16, 1); },
        [] { return Words().U(10144).U(9).U64(100).U64(16).U(1); });
    ExpectWords(
        "buffer destroyed", [&] { client->DestroyComputeBuffer(9); }, [] { return Words().U(10145).U(9); });
    // The ID 0 names no buffer, so the client drops the call without a command.
    ExpectWords(
        "buffer 0 is not sent", [&] { client->DestroyComputeBuffer(0); }, [] { return Words(); });
    ComputeTextureBinding textures[kGfxMaxComputeListEntries];
    textures[0].textureID = 71;
    textures[1].unitAndSampler = 0x00020001u;
    const int32_t samplers[1] = {7};
    ComputeBufferBinding buffers[1];
    buffers[0].bufferID = 9;
    ComputeRandomWriteBinding randomWrites[1];
    randomWrites[0].binding = 0x80000001u;
    const ComputeTextureList textureList{textures, 2};
    const ComputeSamplerList samplerList{samplers, 1};
    const ComputeBufferList bufferList{buffers, 1};
    const ComputeRandomWriteList randomWriteList{randomWrites, 1};
    // Four blocks in a fixed order, each a count followed by its entries: textures of 12 bytes,
    // samplers of 4, a buffer of 16 and a random write of 20. A null list is a count of 0 alone,
    // so the reader needs no flag.
    ExpectWords(
        "resource lists, copied",
        [&] { client->UpdateComputeResources(&textureList, &samplerList, &bufferList, &randomWriteList); },
        [&]
        {
            return Words()
                .U(10148)
                .U(2)
                .Bytes(textures, 24)
                .U(1)
                .U(7)
                .U(1)
                .Bytes(buffers, 16)
                .U(1)
                .Bytes(randomWrites, 20);
        });
    ExpectWords(
        "no resource lists", [&] { client->UpdateComputeResources(nullptr, nullptr, nullptr, nullptr); },
        [] { return Words().U(10148).U(0).U(0).U(0).U(0); });
    const ComputeTextureList sixteen{textures, kGfxMaxComputeListEntries};
    ExpectWords(
        "sixteen textures", [&] { client->UpdateComputeResources(&sixteen, nullptr, nullptr, nullptr); },
        [&] { return Words().U(10148).U(16).Bytes(textures, sizeof(textures)).U(0).U(0).U(0); });
    ExpectWords(
        "handle", [&] { client->ReservedD(reinterpret_cast<void**>(program)); },
        [&] { return Words().U(10147).Any().P(program); });
    ExpectWords(
        "no handle: nothing", [&] { client->ReservedD(nullptr); }, [] { return Words(); });
    ExpectWords(
        "dispatch", [&] { client->DispatchComputeProgram(program, 1, 2, 3); },
        [&] { return Words().U(10149).Any().P(program).U(1).U(2).U(3); });
    ExpectWords(
        "dispatch of nothing: nothing", [&] { client->DispatchComputeProgram(nullptr, 1, 2, 3); },
        [] { return Words(); });
    ExpectWords(
        "program destroyed", [&] { client->DestroyComputeProgram(program); },
        [&] { return Words().U(10140).Any().P(program); });
    // Nobody reads this stream: the boxes the worker would free go here.
    VexelDelete(reinterpret_cast<ComputeHandleBox*>(program), kMemGfxThread);
    for (ComputeConstantBuffer* box : sent)
        VexelDelete(reinterpret_cast<ComputeHandleBox*>(box), kMemGfxThread);
    for (ComputeConstantBuffer* box : all)
        VexelDelete(reinterpret_cast<ComputeHandleBox*>(box), kMemGfxThread);
}

TEST_F(CommandFormatTest, LargeBatchCopiesStreamPartByPart)
{
    // More than half the ring: each part of the copy goes as a streamed block of its own.
    const uint32_t vertexCount = 300000;
    std::vector<uint8_t> bytes((size_t)vertexCount * 16, 0x3C);
    MeshBatchVertexData big;
    big.data = bytes.data();
    big.vertexCount = vertexCount;
    big.stride = 16;
    const uint16_t indices[] = {5, 6, 7};
    // The range begins at vertex 4, so 299996 vertices or 4799936 bytes are copied, and the
    // indices 5, 6, 7 are sent as 1, 2, 3.
    const std::vector<uint32_t> words =
        WordsOf([&] { client->DynamicBatchMesh(Matrix4x4f(), big, 4, vertexCount - 4, indices, 3, 0); });
    // The command number and its gap, then the record of 36 words. The streamed vertices start
    // directly behind with their size.
    const size_t fixed = 2 + 36;
    ASSERT_GT(words.size(), fixed + 4);
    EXPECT_EQ(words[0], 10039u);
    const uint32_t vertexBytes = (vertexCount - 4) * 16;
    EXPECT_EQ(words[fixed], vertexBytes);
    // A full part holds 4096 bytes, which is 1024 words, so the first marker comes after the size
    // word and that many words of data.
    EXPECT_EQ(words[fixed + 1 + 1024], (uint32_t)CrossThreadStreamBuffer::kStreamingChunkMarker);
    // The indices follow as their own block of 6 bytes: size, two words (rebased, padded), marker.
    const size_t end = words.size();
    EXPECT_EQ(words[end - 4], 6u);
    EXPECT_EQ(words[end - 3], 1u | (2u << 16));
    // Three indices fill one and a half words. Only the low half of the second word is data, so
    // the rest is masked out.
    EXPECT_EQ(words[end - 2] & 0xFFFFu, 3u);
    EXPECT_EQ(words[end - 1], (uint32_t)CrossThreadStreamBuffer::kStreamingChunkMarker);
    // 4799936 bytes make 1171 full parts of 1024 words plus a marker, and 3520 bytes or 880 words
    // are left for the last part. With the 38 fixed words, the size word, one more marker and the
    // 4 words of the index block that gives 1201199.
    const size_t fullChunks = vertexBytes / 4096;
    const size_t lastWords = (vertexBytes % 4096) / 4;
    EXPECT_EQ(end, fixed + 1 + fullChunks * 1025 + lastWords + 1 + 4);
}

TEST_F(CommandFormatTest, AQuadChunkWithIndicesSendsNoMoreThanItsIndexArrayHolds)
{
    DynamicVBO& vbo = *client->GetDynamicVBO();
    DynamicVBOChunk chunk;
    ASSERT_TRUE(vbo.GetChunk(8, 4, 6, kPrimitiveQuads, &chunk));
    {
        LogCapture log;
        // Asking for 6 indices and releasing 5000 must send nothing, as the array has no such
        // data. The next GetChunk has to succeed, so a refused release may not leave the chunk
        // open.
        EXPECT_TRUE(WordsOf([&] { vbo.ReleaseChunk(chunk, 4, 5000); }).empty());
        EXPECT_TRUE(log.Contains("more than the 4 and 6 asked for"));
    }
    // Quads that asked for no index array make their own: the index count does not matter.
    ASSERT_TRUE(vbo.GetChunk(8, 4, 0, kPrimitiveQuads, &chunk));
    // The same count of 6 is accepted here but sent as 0, since no index array was asked for and
    // there is nothing to copy.
    const std::vector<uint32_t> words = WordsOf([&] { vbo.ReleaseChunk(chunk, 4, 6); });
    ASSERT_GE(words.size(), 5u);
    EXPECT_EQ(words[0], 10106u);
    EXPECT_EQ(words[3], 4u);
    EXPECT_EQ(words[4], 0u);
}

TEST_F(CommandFormatTest, ComputeCountsAreCheckedBeforeAnythingIsWritten)
{
    // All arrays hold 17 entries, one over the limit, so that only the count is wrong and the call
    // is refused for that reason alone.
    const uint32_t sizes[17] = {};
    ComputeConstantBuffer* buffers[17] = {};
    const int32_t values[17] = {};
    const uint8_t data[4] = {};
    ComputeTextureBinding textures[17];
    const ComputeTextureList tooMany{textures, 17};
    LogCapture log;
    // An empty result means that not even the command number was written; a half-written command
    // would throw off the reader for everything after it. The count -1 checks the lower end as
    // well.
    for (const auto& operation :
         std::vector<std::function<void()>>{
             [&] { client->CreateComputeConstantBuffers(17, sizes, buffers); },
             [&] { client->DestroyComputeConstantBuffers(17, buffers); },
             [&] { client->UpdateComputeConstantBuffers(17, buffers, 0, 4, data, values, values, values); },
             [&] { client->CreateComputeConstantBuffers(-1, sizes, buffers); },
             [&] { client->UpdateComputeResources(&tooMany, nullptr, nullptr, nullptr); }})
        EXPECT_TRUE(WordsOf(operation).empty());
    EXPECT_TRUE(log.Contains("CreateComputeConstantBuffers refused: 17 buffers (at most 16)"));
    EXPECT_TRUE(log.Contains("UpdateComputeResources refused: 17 textures (at most 16)"));
    // The refusal comes before any box is made, so the caller's array is untouched and nothing has
    // to be freed.
    EXPECT_EQ(buffers[0], nullptr);
}

TEST_P(ClientCommandsTest, RecordingsKeepTheseCommandsAndFailOnlyForWhatCannotBeReplayed)
{
    GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(CreateClientGfxDevice(11, GetParam() ? 1u : 0u));
    ASSERT_NE(client, nullptr);
    CommandCheckingDevice* real = gMade;
    SetGfxDevice(client);
    RenderSurfaceBase* color = client->CreateRenderColorSurface(0, 40, 40, 1, 1, 2, 0, 0);
    // Makes sure the surface's creation has left the log before it is cleared, as in
    // RunThroughClient.
    Sync(*client);
    real->ClearCalls();
    {
        LogCapture log;
        ASSERT_TRUE(client->BeginRecording());
        client->RegisterNativeTexture(80, 5, 2);
        client->SetSurfaceHint(color, 1, 2);
        client->ImmediateBegin(kPrimitiveTriangles, nullptr);
        client->ImmediateVertex(0, 0, 0);
        client->ImmediateVertex(1, 0, 0);
        client->ImmediateVertex(0, 1, 0);
        client->ImmediateEnd();
        client->CopyScreenIntoTexture(color, nullptr, 0, 0, 8, 8);
        ThreadedDisplayList* list = nullptr;
        ASSERT_TRUE(client->EndRecording(&list, nullptr));
        ASSERT_NE(list, nullptr);
        // The surface named in the recording has to live through these calls, so it is destroyed
        // only at the end of the test.
        list->Call(nullptr);
        list->Call(nullptr);
        // Both replays have to be finished before the list is released and before the counts below
        // are read from the worker's device.
        Sync(*client);
        list->Release();
        EXPECT_FALSE(log.Contains("Display list"));
    }
    // Issued once when it ended, then called twice.
    EXPECT_EQ(real->CountCalls("RegisterNativeTexture(80, 5, 2)"), 3);
    EXPECT_EQ(real->CountCalls("+hint 40"), 3);
    EXPECT_EQ(real->CountCalls("ImmediateVertex(1, 0, 0)"), 3);
    EXPECT_EQ(real->CountCallsNamed("DrawBuffers"), 3);
    EXPECT_EQ(real->CountCalls("+into 40 none"), 3);

    // An upload cannot be replayed: the recording runs once and says why it is not kept.
    for (const auto& upload :
         std::vector<std::pair<const char*, std::function<void()>>>{
             {"UploadTextureCube", [&] { client->UploadTextureCube(71, nullptr, 0, 0, 1, 4, 1, 0, 0); }},
             {"SetComputeBufferData", [&] { client->SetComputeBufferData(5, nullptr, 0); }}})
    {
        LogCapture log;
        ASSERT_TRUE(client->BeginRecording());
        client->SetSurfaceHint(color, 3, 4);
        upload.second();
        // Preset to a value that isn't null, so the check below shows that a failed EndRecording
        // clears the pointer and doesn't just leave it alone.
        ThreadedDisplayList* list = reinterpret_cast<ThreadedDisplayList*>(1);
        EXPECT_FALSE(client->EndRecording(&list, nullptr));
        EXPECT_EQ(list, nullptr);
        EXPECT_TRUE(log.Contains(std::string("Display list not kept: the recording holds ") + upload.first +
                                 ", which cannot be replayed"))
            << upload.first;
    }
    Sync(*client);
    // One call for each of the two failed recordings: their commands still ran when the recording
    // ended, and no list was there to run them again.
    EXPECT_EQ(real->CountCalls("SetSurfaceHint(ptr, 3, 4)"), 2);
    client->DestroyRenderSurface(color);
    SetGfxDevice(nullptr);
    VexelDelete(client, kMemGfxDevice);
}

// The worker on the calling thread, over a stream in memory: the repair of a lost device, which the
// client itself does with the device in hand, answers like the other synchronous commands.
TEST(ThreadedWorkerCommands, ARepairStoresItsAnswerAndReplies)
{
    RegisterGfxDeviceFactory(11, &MakeCheckingDevice);
    CrossThreadStreamBuffer stream;
    GfxDeviceWorker* worker = GfxDeviceWorker::Create(4, &stream);
    // Startup makes the device through the factory, so gMade is valid only from here on.
    ASSERT_NE(worker->Startup(11), nullptr);
    for (bool answer : {true, false})
    {
        gMade->QueueHandleInvalidStateAnswers({answer});
        // The slot starts as the opposite of the answer, so a worker that didn't write to it would
        // fail in both rounds.
        bool result = !answer;
        bool* slot = &result;
        // One command built by hand: its number at 0, the gap at 4, and at 8 the address of the
        // result, copied in as raw bytes.
        uint32_t memory[4] = {10072, 0};
        std::memcpy(memory + 2, &slot, 8);
        stream.CreateOverMemory(memory, sizeof(memory));
        worker->RunCommands(stream);
        // The commands have already run on this thread, so the reply must be waiting. Taking it
        // here also leaves no signal over for the second round.
        worker->WaitForSignal();
        EXPECT_EQ(result, answer);
    }
    EXPECT_EQ(gMade->CountCalls("HandleInvalidState"), 2);
    // The worker was given the stream's address, so it goes first, while the local stream is still
    // alive.
    VexelDelete(worker, kMemGfxThread);
    RegisterGfxDeviceFactory(11, nullptr);
}
} // namespace ThreadedCommandTests
