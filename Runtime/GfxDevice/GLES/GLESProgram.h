#pragma once
// The OpenGL ES device's GPU program: compiles and links the stage sources of one GLSL program text,
// binds the vertex attributes to fixed locations, lists the linked program's uniforms, blocks and
// buffers in the caller's parameter list, and applies values at draw time through a per-location
// cache. A program that fails to build or needs more texture units than the device has stays in
// the engine but reports itself unsupported, so that shaders fall back. Main (GL) thread only.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/GfxDevice/GpuProgram.h"

class GfxDevice;
class GLESApi;

// The kind word by which the device recognises a GLSL program when it binds one.
constexpr int32_t kGpuProgramKindGLSLGLES = 6;
// Uniform locations at or beyond this are sent without the cache: a location comes from the
// driver, and a huge one must not size the cache.
constexpr int32_t kGLESMaxCachedUniformLocations = 4096;

// Stage slots of the shader objects.
enum GlslStageSlot : int32_t
{
    kGlslSlotVertex = 1,
    kGlslSlotFragment = 2,
    kGlslSlotGeometry = 3,
    kGlslSlotHull = 4,
    kGlslSlotDomain = 5,
    kGlslSlotCount = 6,
};

class GlslGpuProgramGLES : public GpuProgram
{
public:
    // An empty text gives a supported program without a GL program. Otherwise the output record
    // receives the channel bindings and, on success, the parameter list.
    GlslGpuProgramGLES(const char* text, GpuProgramOutput& output);
    ~GlslGpuProgramGLES() override;

    void ApplyGpuProgram(const GpuProgramParameterList& params, const uint8_t* values) override;
    // Binds the program and sends the values laid out by params (PrepareValues); textures go through
    // device (stage 2) when one is given.
    void ApplyParameters(const GpuProgramParameterList& params, const uint8_t* values, GfxDevice* device);

    // Built-in parameters of the draw path. type: 0 float, 1 int, 2 bool, 5 unsigned; 1 to 4
    // components.
    void SetVectorUniform(int32_t location, int32_t type, int32_t components, const float* value);
    void SetMatrixUniform(int32_t location, const float* matrix4x4);
    void BindTexture(GfxDevice& device, int32_t stage, int32_t nameID, int32_t unit, int32_t textureID);

    int32_t GetKind() const { return m_ProgramID; }
    uint32_t GetGLProgram() const { return m_Program; }
    bool HasStage(int32_t slot) const { return slot >= 0 && slot < kGlslSlotCount && m_StagePresent[slot]; }
    bool HasTessellation() const { return m_StagePresent[kGlslSlotHull] || m_StagePresent[kGlslSlotDomain]; }
    int32_t GetGeometryInputTopology() const { return m_GeometryInputTopology; }
    int32_t GetPatchVertices() const { return m_PatchVertices; }
    int32_t GetUniformCacheSlots() const { return m_UniformCacheSlots; }
    // A bit for each texture unit the program reads through a plain 2D sampler.
    uint32_t GetPlainSamplerUnits() const { return m_PlainSamplerUnits; }

private:
    bool Build(const core::string& text, GpuProgramOutput& output);
    void BindVertexAttributes(const core::string& vertexText, VertexChannelBindings& channels);
    void SizeUniformCache(const GpuProgramParameterList& params);
    void Use();

    uint32_t (*m_UniformCache)[4] = nullptr;
    int32_t m_UniformCacheSlots = 0;
    uint32_t m_Shaders[kGlslSlotCount] = {};
    bool m_StagePresent[kGlslSlotCount] = {};
    uint32_t m_Program = 0;
    int32_t m_GeometryInputTopology = 0;
    int32_t m_PatchVertices = 0;
    uint32_t m_PlainSamplerUnits = 0;
};

// The GLSL program maker the device registers (RegisterGpuProgramFactories); text is the program
// text after its "!!GLES..." marker.
GpuProgram* CreateGlslGpuProgramGLES(const char* text, GpuProgramOutput& output);
void RegisterGLESGpuProgramFactory();
// The shader channel a vertex attribute of that name is bound to (kShaderChannelNone for a name the
// programs do not bind).
int32_t GLESAttributeChannel(const char* name);

// Fills params from the active uniform blocks, atomic counters, uniforms and storage blocks of a
// linked GL program, which must be current, and makes the list ready. Uniform blocks are bound to the
// binding point of their index. A binding point (or image unit) the driver reports beyond what the
// device tracks is logged under programName and that block, buffer or image is left out; atomic
// counter buffers are kept, so that binding them is refused later. False after any such report.
// plainSamplerUnits, when given, receives a bit for each unit given to a plain 2D sampler.
bool EnumerateGlslProgramParameters(GLESApi& api, uint32_t program, GpuProgramParameterList& params,
                                    UsedPropertyNames* used, const char* programName,
                                    uint32_t* plainSamplerUnits = nullptr);

// Binds a random-write buffer parameter (buffer handle, binding, counter binding, counter offset);
// installed by the device's compute support. Without one, buffer parameters are not bound.
typedef void (*GLESRandomWriteBufferBinder)(int32_t handle, int32_t binding, int32_t counterBinding,
                                            int32_t counterOffset);
void SetGLESRandomWriteBufferBinder(GLESRandomWriteBufferBinder binder);
