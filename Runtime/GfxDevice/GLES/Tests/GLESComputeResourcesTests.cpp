/*
 * Checks how the device describes a linked compute program's resources, and when it issues memory
 * barriers for textures a shader has written. The description tests resolve one kernel with and
 * without update, and one then feeds the result back into the binding calls to prove that names,
 * locations and units are usable. The barrier tests swap in a recording glMemoryBarrier, write a
 * texture as an image or stamp it by hand, and expect a framebuffer barrier on the next read-back
 * or resolve, and none once a barrier's stamp covers the write. A last test follows multisampled
 * depth through a resolve into a shader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Every glMemoryBarrier the device issues while one exists, passed on to the driver.
class BarrierRecorder
{
public:
    // Swaps the function pointer in the api table for Record and keeps the real one. The recorder
    // has to be created after the api is loaded and destroyed before it goes away, and only one
    // may exist at a time because Record finds it through a static.
    explicit BarrierRecorder(GLESApi& api) : m_Api(api), m_Real(api.glMemoryBarrier)
    {
        s_Current = this;
        api.glMemoryBarrier = &Record;
    }
    // The real entry point goes back first, so Record cannot be reached once s_Current is null.
    ~BarrierRecorder()
    {
        m_Api.glMemoryBarrier = m_Real;
        s_Current = nullptr;
    }
    // A copy would restore the pointer a second time and clear s_Current while the original is
    // still recording.
    BarrierRecorder(const BarrierRecorder&) = delete;
    BarrierRecorder& operator=(const BarrierRecorder&) = delete;
    // One element per call, in call order. Tests clear it just before the operation they examine,
    // so that barriers from setting up are not counted.
    std::vector<GLbitfield> bits;

private:
    // The GL entry point is a plain function pointer with no room for an object, hence the static
    // member. GL_APIENTRY keeps the calling convention equal to the driver's, which matters on
    // 32-bit Windows.
    static void GL_APIENTRY Record(GLbitfield barriers)
    {
        s_Current->bits.push_back(barriers);
        s_Current->m_Real(barriers);
    }
    static BarrierRecorder* s_Current;
    GLESApi& m_Api;
    PFNGLMEMORYBARRIERPROC m_Real;
};
BarrierRecorder* BarrierRecorder::s_Current = nullptr;

class GLESComputeResourcesTest : public GLESComputeDeviceTest
{
protected:
    // Prepares the two global tables the tests use: texture ids and interned property names.
    void SetUp() override
    {
        GLESComputeDeviceTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before going on without a usable device.
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateTextureIdMap();
        // The name table can outlive a single test, so it is only created when it is not there
        // yet.
        if (!IsPropertyNameTableCreated())
            InitPropertyNameTable();
    }

    // An 8 x 8 RGBA8 colour target (of the texture, or of none for 0) made current and cleared; null
    // when it cannot be made.
    RenderSurfaceBase* ClearedTarget(int32_t texture, int32_t samples, const float colour[4])
    {
        // The sample count is passed on, so the same helper makes plain targets and multisampled
        // resolve sources.
        RenderSurfaceBase* surface = device->CreateRenderColorSurface(texture, 8, 8, samples, 1, 2, 0, 0);
        if (surface == nullptr)
            return nullptr;
        RenderTargetSetup setup;
        setup.color[0] = surface;
        setup.colorCount = 1;
        // The surface stays the current target after the helper returns. The read-back test relies
        // on this, and tests have to bind the back buffer before they destroy the surface.
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, 8, 8});
        device->Clear(kGfxClearColor, colour, 1.0f, 0);
        return surface;
    }

    // Repeats `operation` until a framebuffer barrier's stamp covers `written` (two more at most);
    // from then on it issues no barrier.
    template <class Operation>
    void ExpectNoBarrierOnceCovered(BarrierRecorder& barriers, uint64_t written, Operation operation)
    {
        ComputeStateGLES& compute = device->GetComputeState();
        // Index 9 is the framebuffer barrier. The loop is capped, so a stamp that never catches up
        // fails the assertion below instead of hanging the test.
        for (int32_t k = 0; k < 2 && compute.GetBarrierStamp(9) < written; ++k)
            operation();
        ASSERT_GE(compute.GetBarrierStamp(9), written);
        // The runs above may have issued barriers of their own; only the one after this line is
        // judged.
        barriers.bits.clear();
        operation();
        EXPECT_TRUE(barriers.bits.empty());
    }

    // The program writes the texture as image 0: its contents are newer than any framebuffer barrier.
    // Answers the texture's write stamp.
    uint64_t WriteAsImage(ComputeProgram* program, int32_t texture)
    {
        // Only one group is dispatched, so the program's local size has to cover the part of the
        // texture the caller checks. The image goes to unit 0, which the shader has to declare.
        ComputeRandomWriteBindingGLES entry;
        entry.textureID = texture;
        entry.binding = kComputeImageBindingBit;
        const ComputeRandomWriteListGLES writes{&entry, 1};
        device->UpdateComputeResources(nullptr, nullptr, nullptr, &writes);
        device->DispatchComputeProgram(program, 1, 1, 1);
        const uint64_t written = FindTextureGLES(texture)->writeStamp;
        // A precondition for the callers: if a framebuffer barrier already covered the write, the
        // next read would rightly issue none and their expectations would be meaningless.
        EXPECT_LT(device->GetComputeState().GetBarrierStamp(9), written);
        return written;
    }
};

// Interning the same string again gives the same id, so ids can be compared in place of names.
int32_t ID(const char* name)
{
    return InternPropertyName(name);
}

// The result points into the list and is valid only until the list changes. Null means that no
// uniform has the name.
const ComputeUniformGLES* FindUniform(const ComputeUniformListGLES& list, const char* name)
{
    for (const ComputeUniformGLES& uniform : list)
        if (uniform.nameID == ID(name))
            return &uniform;
    return nullptr;
}

// One of each resource kind. Each invocation i of the first four writes
//   values[i] = scale[i] + offset[i] + transform[i][i] + bias + texel i (red, 0-255)
// and stores (i + 1) * 40 in the red channel of pixel (i, 0) of the image.
const char kKernel[] = "#version 310 es\n"
                       "layout(local_size_x = 4) in;\n"
                       "layout(std140) uniform Params { vec4 scale; uint bias; };\n"
                       "uniform vec4 offset;\n"
                       "uniform mat4 transform;\n"
                       "uniform highp sampler2D tex;\n"
                       "layout(std430, binding = 3) buffer Out { uint values[]; };\n"
                       "layout(rgba8, binding = 1) writeonly uniform highp image2D outImage;\n"
                       "void main() {\n"
                       "  int i = int(gl_GlobalInvocationID.x);\n"
                       "  float t = texelFetch(tex, ivec2(i, 0), 0).r * 255.0 + 0.5;\n"
                       "  values[i] = uint(scale[i] + offset[i] + transform[i][i]) + bias + uint(t);\n"
                       "  imageStore(outImage, ivec2(i, 0), vec4(float((i + 1) * 40) / 255.0, 0.0, 0.0, 1.0));\n"
                       "}\n";

// Resolves without update, where the description is rebuilt from the linked program alone. Each
// list starts with a stale entry, so the size checks below also show that old content is dropped
// and not appended to.
TEST_F(GLESComputeResourcesTest, ResolveFillsTheDescriptionFromTheProgram)
{
    ComputeProgram* program = Compile(kKernel);
    ASSERT_NE(program, nullptr);
    ComputeProgramDescriptionGLES description;
    // Left from an earlier kernel: emptied without update.
    description.buffers.push_back(ComputeResourceGLES{ID("Stale"), -1, 9});
    description.bufferCompanions.push_back(ComputeBufferCompanionGLES{4, 9});
    description.textures.push_back(ComputeTextureResourceGLES{ID("Stale"), -1, 3, -1, 2});
    description.images.push_back(ComputeResourceGLES{ID("Stale"), -1, 2});
    description.constantBuffers.push_back(ComputeConstantBufferBindingGLES{ID("Stale"), 5});
    ComputeConstantBufferListGLES constantBuffers(kMemGfxDevice);
    ComputeUniformListGLES uniforms(kMemGfxDevice);
    LogCapture log;
    // The last argument selects the mode: false empties the lists and fills them from the program,
    // true adjusts the entries already there.
    device->ResolveComputeProgramResources(program, &description, &constantBuffers, &uniforms, false);
    EXPECT_EQ(log.Text(), "");

    const GLuint gl = program->program;
    // Only offset and transform count as value uniforms. The sampler and the image go to their own
    // lists, and scale and bias belong to the block.
    ASSERT_EQ(uniforms.size(), 2u);
    struct ExpectedUniform
    {
        const char* name;
        int32_t rows, columns;
    };
    for (const ExpectedUniform& e : {ExpectedUniform{"offset", 4, 1}, ExpectedUniform{"transform", 4, 4}})
    {
        const ComputeUniformGLES* uniform = FindUniform(uniforms, e.name);
        ASSERT_NE(uniform, nullptr) << e.name;
        EXPECT_EQ(uniform->type, 0) << e.name;
        EXPECT_EQ(uniform->location, api->glGetUniformLocation(gl, e.name)) << e.name;
        EXPECT_EQ(uniform->arraySize, 1) << e.name;
        EXPECT_EQ(uniform->rows, e.rows) << e.name;
        EXPECT_EQ(uniform->columns, e.columns) << e.name;
    }

    ASSERT_EQ(constantBuffers.size(), 1u);
    const ComputeConstantBufferDescGLES& params = constantBuffers[0];
    EXPECT_EQ(params.nameID, ID("Params"));
    GLint blockSize = 0;
    // Params is the program's only uniform block, so its index is 0. The size is asked of the
    // driver because it decides about trailing padding.
    api->glGetActiveUniformBlockiv(gl, 0, GL_UNIFORM_BLOCK_DATA_SIZE, &blockSize);
    EXPECT_EQ(params.size, blockSize);
    ASSERT_EQ(params.members.size(), 2u);
    const ComputeUniformGLES* scale = FindUniform(params.members, "scale");
    const ComputeUniformGLES* bias = FindUniform(params.members, "bias");
    ASSERT_TRUE(scale != nullptr && bias != nullptr);
    // For a block member, location holds the byte offset within the block and not a GL uniform
    // location, which such members do not have. The dispatch test below copies data to these
    // offsets.
    EXPECT_EQ(scale->location, 0);
    EXPECT_EQ(scale->rows, 4);
    EXPECT_EQ(bias->location, 16); // std140: after the vec4
    EXPECT_EQ(bias->type, 5);
    EXPECT_EQ(bias->rows, 1);
    ASSERT_EQ(description.constantBuffers.size(), 1u);
    EXPECT_EQ(description.constantBuffers[0].nameID, ID("Params"));
    // The kernel gives Params no binding, and GL then uses binding point 0.
    EXPECT_EQ(description.constantBuffers[0].binding, 0);

    ASSERT_EQ(description.textures.size(), 1u);
    const ComputeTextureResourceGLES& tex = description.textures[0];
    EXPECT_EQ(tex.nameID, ID("tex"));
    // -1 stands for no separately declared name: the resource is known only by the name the
    // program itself uses.
    EXPECT_EQ(tex.declaredNameID, -1);
    EXPECT_EQ(tex.unit, 0);
    EXPECT_EQ(tex.samplerWord, -1);
    EXPECT_EQ(tex.dimension, 2);

    ASSERT_EQ(description.buffers.size(), 1u);
    EXPECT_EQ(description.buffers[0].nameID, ID("Out"));
    EXPECT_EQ(description.buffers[0].declaredNameID, -1);
    EXPECT_EQ(description.buffers[0].binding, 3u);
    // Companions run parallel to the buffers, one for each by index, so the stale one has to go
    // together with its buffer.
    ASSERT_EQ(description.bufferCompanions.size(), 1u);
    EXPECT_EQ(description.bufferCompanions[0].tag, 4);
    EXPECT_EQ(description.bufferCompanions[0].binding, 0);

    ASSERT_EQ(description.images.size(), 1u);
    EXPECT_EQ(description.images[0].nameID, ID("outImage"));
    EXPECT_EQ(description.images[0].binding, 1u);

    // A null holder, or a null list, changes nothing.
    device->ResolveComputeProgramResources(nullptr, &description, &constantBuffers, &uniforms, false);
    device->ResolveComputeProgramResources(program, &description, nullptr, &uniforms, false);
    EXPECT_EQ(description.buffers.size(), 1u);
    EXPECT_EQ(uniforms.size(), 2u);
    device->DestroyComputeProgram(program);
}

// Resolves with update, where entries already in the description are matched to the program by
// name and corrected. Buffers the program lacks are removed, unknown textures stay as they are,
// and the list of constant buffer bindings is made anew.
TEST_F(GLESComputeResourcesTest, ResolveWithUpdateMovesUnitsAndBindingsAndDropsWhatTheProgramLacks)
{
    ComputeProgram* program = Compile(kKernel);
    ASSERT_NE(program, nullptr);
    // A description as the kernel's data has it: the buffer named by the program's block name in the
    // second word, flags above the binding, and a buffer this program no longer declares.
    ComputeProgramDescriptionGLES description;
    description.buffers.push_back(ComputeResourceGLES{ID("Gone"), ID("GoneBlock"), 6});
    // Matched through its second name, Out, while the first, results, is kept. Only the low 16
    // bits are the binding: 0x00050009 becomes 0x00050003, with 9 replaced by the shader's 3 and
    // the upper half intact.
    description.buffers.push_back(ComputeResourceGLES{ID("results"), ID("Out"), 0x00050009u});
    description.buffers.push_back(ComputeResourceGLES{ID("Gone2"), ID("Missing"), 7});
    // The companions carry the same bindings as their buffers, 6, 9 and 7. The survivor has to be
    // the middle one, so removing buffers 0 and 2 must remove exactly companions 0 and 2; a
    // removal that shifted the indexes would keep the wrong pair.
    description.bufferCompanions.push_back(ComputeBufferCompanionGLES{4, 6});
    description.bufferCompanions.push_back(ComputeBufferCompanionGLES{4, 9});
    description.bufferCompanions.push_back(ComputeBufferCompanionGLES{4, 7});
    // The unit moves from 7 to the program's 0. The second entry names a texture the kernel does
    // not have.
    description.textures.push_back(ComputeTextureResourceGLES{ID("tex"), -1, 7, -1, 2});
    description.textures.push_back(ComputeTextureResourceGLES{ID("unused"), -1, 5, -1, 3});
    description.images.push_back(ComputeResourceGLES{ID("outImage"), -1, 6});
    description.constantBuffers.push_back(ComputeConstantBufferBindingGLES{ID("Stale"), 5});
    // A block already known keeps its members.
    ComputeConstantBufferListGLES constantBuffers(kMemGfxDevice);
    ComputeConstantBufferDescGLES known;
    known.nameID = ID("Params");
    known.size = 32;
    // Only one of the block's two members is listed. Finding a single member afterwards proves
    // that the known description was reused and not read from the program again.
    known.members.push_back(ComputeUniformGLES{ID("scale"), 0, 0, 1, 4, 1});
    constantBuffers.push_back(known);
    ComputeUniformListGLES uniforms(kMemGfxDevice);

    LogCapture log;
    device->ResolveComputeProgramResources(program, &description, &constantBuffers, &uniforms, true);
    EXPECT_EQ(log.Text(), "");

    ASSERT_EQ(description.buffers.size(), 1u);
    EXPECT_EQ(description.buffers[0].nameID, ID("results"));
    EXPECT_EQ(description.buffers[0].binding, 0x00050003u);
    ASSERT_EQ(description.bufferCompanions.size(), 1u);
    EXPECT_EQ(description.bufferCompanions[0].tag, 4);
    EXPECT_EQ(description.bufferCompanions[0].binding, 3);

    ASSERT_EQ(description.textures.size(), 2u);
    EXPECT_EQ(description.textures[0].unit, 0);
    EXPECT_EQ(description.textures[0].dimension, 2);
    EXPECT_EQ(description.textures[1].unit, 5); // no such parameter: untouched
    ASSERT_EQ(description.images.size(), 1u);
    EXPECT_EQ(description.images[0].binding, 1u);

    ASSERT_EQ(constantBuffers.size(), 1u);
    EXPECT_EQ(constantBuffers[0].members.size(), 1u);
    ASSERT_EQ(description.constantBuffers.size(), 1u);
    EXPECT_EQ(description.constantBuffers[0].nameID, ID("Params"));
    EXPECT_EQ(uniforms.size(), 2u);

    // Companions that do not run parallel to the buffers are reported and not read past their end.
    description.bufferCompanions.clear();
    // The lists now hold one buffer and no companion, so indexing companions by buffer would run
    // past the end. The mismatch is logged and the buffer keeps its binding.
    device->ResolveComputeProgramResources(program, &description, &constantBuffers, &uniforms, true);
    EXPECT_TRUE(log.Contains("1 buffers but 0 buffer companions")) << log.Text();
    EXPECT_EQ(description.buffers[0].binding, 0x00050003u);

    // A program that failed to link only has its lists emptied.
    ComputeProgram failed;
    failed.program = kGLUnknownName;
    device->ResolveComputeProgramResources(&failed, &description, &constantBuffers, &uniforms, false);
    EXPECT_TRUE(description.buffers.empty() && description.textures.empty() && description.images.empty() &&
                description.constantBuffers.empty());
    device->DestroyComputeProgram(program);
}

// The image unit as a driver beyond the device's image units would report it.
PFNGLGETUNIFORMIVPROC gRealGetUniformiv = nullptr;
// Calls the real function first, so GL behaves as usual, and then replaces the answer with 1 << 20
// = 1048576. It does so for any uniform queried while it is installed, not just for the image.
void GL_APIENTRY GetHugeImageUnit(GLuint program, GLint location, GLint* value)
{
    gRealGetUniformiv(program, location, value);
    *value = 1 << 20;
}

// A unit number from the driver is not taken on trust: one beyond the device's range leaves the
// image out with a message, while the remaining resources are still listed.
TEST_F(GLESComputeResourcesTest, AnImageUnitBeyondTheDeviceIsLeftOut)
{
    ComputeProgram* program = Compile(kKernel);
    ASSERT_NE(program, nullptr);
    ComputeProgramDescriptionGLES description;
    ComputeConstantBufferListGLES constantBuffers(kMemGfxDevice);
    ComputeUniformListGLES uniforms(kMemGfxDevice);
    LogCapture log;
    // The real pointer has to be stored before the swap, because the replacement calls through it.
    gRealGetUniformiv = api->glGetUniformiv;
    api->glGetUniformiv = &GetHugeImageUnit;
    device->ResolveComputeProgramResources(program, &description, &constantBuffers, &uniforms, false);
    // Put back straight after the call and before any check, so the huge value cannot reach other
    // queries.
    api->glGetUniformiv = gRealGetUniformiv;
    EXPECT_TRUE(log.Contains("uses image unit binding 1048576, beyond the")) << log.Text();
    EXPECT_TRUE(description.images.empty());
    // The rest of the program is still described.
    EXPECT_EQ(description.buffers.size(), 1u);
    EXPECT_EQ(description.textures.size(), 1u);
    device->DestroyComputeProgram(program);
}

// Uses the resolved description as real callers would: locations, offsets, units and bindings are
// taken from it and not from the shader source. Each resource adds a different decimal magnitude
// to the sum, so a wrong result points at the part that failed.
TEST_F(GLESComputeResourcesTest, DispatchThroughTheResolvedDescription)
{
    ComputeProgram* program = Compile(kKernel);
    ASSERT_NE(program, nullptr);
    ComputeProgramDescriptionGLES description;
    ComputeConstantBufferListGLES constantBuffers(kMemGfxDevice);
    ComputeUniformListGLES uniforms(kMemGfxDevice);
    device->ResolveComputeProgramResources(program, &description, &constantBuffers, &uniforms, false);
    ASSERT_EQ(constantBuffers.size(), 1u);
    ASSERT_EQ(description.textures.size(), 1u);
    ASSERT_EQ(description.buffers.size(), 1u);
    ASSERT_EQ(description.images.size(), 1u);

    // Value uniforms by name, through the locations and shapes the description holds.
    const float offset[4] = {100, 200, 300, 400};
    float transform[16] = {};
    // The step of 5 walks the diagonal of a 4 by 4 matrix, elements 0, 5, 10 and 15. The diagonal
    // is the same in row and column order, so the test does not depend on the matrix layout.
    for (int32_t k = 0; k < 4; ++k)
        transform[k * 5] = 1000.0f * (k + 1);
    for (const ComputeUniformGLES& uniform : uniforms)
    {
        ComputeConstantsUpdateGLES update;
        update.program = program;
        update.uniform = &uniform;
        // Anything not named offset is taken to be transform, which holds because the kernel has
        // just these two value uniforms. Adding a third means extending this choice.
        update.data = uniform.nameID == ID("offset") ? offset : transform;
        update.size = uniform.nameID == ID("offset") ? sizeof(offset) : sizeof(transform);
        device->UpdateComputeConstants(&update);
    }

    // The block's bytes laid out by its members' offsets, bound where the description says.
    const ComputeConstantBufferDescGLES& block = constantBuffers[0];
    // Sized by the program's own block size and zero-filled, so that padding has a known value.
    std::vector<uint8_t> data((size_t)block.size, 0);
    const float scale[4] = {1, 2, 3, 4};
    const uint32_t bias = 10000;
    for (const ComputeUniformGLES& member : block.members)
    {
        // The offset is used as an index right below, so a negative one has to stop the test
        // first.
        ASSERT_GE(member.location, 0);
        if (member.nameID == ID("scale"))
            std::memcpy(&data[(size_t)member.location], scale, sizeof(scale));
        else
            std::memcpy(&data[(size_t)member.location], &bias, sizeof(bias));
    }
    const uint32_t sizes[1] = {(uint32_t)block.size};
    ComputeConstantBuffer* buffers[1] = {};
    device->CreateComputeConstantBuffers(1, sizes, buffers);
    const int32_t byteSizes[1] = {block.size}, offsets[1] = {0};
    // The binding comes from the description, at the index that goes with constantBuffers[0].
    const int32_t bindings[1] = {description.constantBuffers[0].binding};
    device->UpdateComputeConstantBuffers(1, buffers, 1u, (int64_t)data.size(), data.data(), byteSizes, offsets,
                                         bindings);

    // The texture, the written buffer and the image.
    const int32_t texture = device->CreateTextureID();
    const uint8_t texels[16] = {1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 4, 0, 0, 255};
    device->UploadTexture2D(texture, 2, texels, sizeof(texels), 4, 1, 4, 1, 0, 0, 0);
    const int32_t out = device->CreateComputeBufferID();
    device->CreateComputeBuffer(out, 4, 4, 0);
    const int32_t target = device->CreateTextureID();
    // A 4 by 1 render texture, one pixel for each invocation. The test does not read it back; it
    // gives the kernel's image a real target.
    RenderSurfaceBase* surface = device->CreateRenderColorSurface(target, 4, 1, 1, 1, 2, 0, 0);
    ASSERT_NE(surface, nullptr);

    ComputeTextureBindingGLES textureEntry;
    textureEntry.textureID = texture;
    // Only the unit is set; the upper half, the sampler part, stays 0.
    textureEntry.unitAndSampler = (uint32_t)description.textures[0].unit;
    ComputeRandomWriteBindingGLES writes[2];
    writes[0].bufferID = out;
    // The upper bits of a described buffer binding can hold flags, so they are masked off before
    // the value is used as a slot.
    writes[0].binding = description.buffers[0].binding & 0xFFFFu;
    writes[1].textureID = target;
    writes[1].binding = kComputeImageBindingBit | description.images[0].binding;
    const ComputeTextureListGLES textureList{&textureEntry, 1};
    const ComputeRandomWriteListGLES writeList{writes, 2};
    device->UpdateComputeResources(&textureList, nullptr, nullptr, &writeList);
    device->DispatchComputeProgram(program, 1, 1, 1);

    std::vector<uint32_t> read(4, 0);
    device->GetComputeBufferData(out, read.data(), 16);
    // Scale, offset, transform, bias and texel in that order. For i = 0 this is 1 + 100 + 1000 +
    // 10000 + 1 = 11102, and for i = 3 it is 4 + 400 + 4000 + 10000 + 4 = 14408.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(read[i], (i + 1) + 100 * (i + 1) + 1000 * (i + 1) + bias + (i + 1)) << i;

    device->DestroyRenderSurface(surface);
    device->DeleteTexture(target);
    device->DeleteTexture(texture);
    device->DestroyComputeBuffer(out);
    device->DestroyComputeConstantBuffers(1, buffers);
    device->DestroyComputeProgram(program);
}

// One group of 8 by 8 covers the whole target. Coordinates are scaled by 8, so red and green run
// from 0 to 56 in steps the checks can tell apart, and blue 0.25 becomes about 64.
const char kResourceImageWriter[] = "#version 310 es\n"
                            "layout(local_size_x = 8, local_size_y = 8) in;\n"
                            "layout(rgba8, binding = 0) writeonly uniform highp image2D outImage;\n"
                            "void main() { ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                            "  imageStore(outImage, p, vec4(float(p.x * 8) / 255.0, float(p.y * 8) / 255.0,\n"
                            "                                0.25, 1.0)); }\n";

// Image writes are not visible to framebuffer reads until a barrier is issued. Both ways of
// reading the current target, into an image and into a texture, have to issue it on their own.
TEST_F(GLESComputeResourcesTest, ReadBackOfAShaderWrittenTargetIssuesTheFramebufferBarrier)
{
    ComputeProgram* program = Compile(kResourceImageWriter);
    ASSERT_NE(program, nullptr);
    const int32_t texture = device->CreateTextureID();
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    RenderSurfaceBase* surface = ClearedTarget(texture, 1, red);
    ASSERT_NE(surface, nullptr);

    ComputeStateGLES& compute = device->GetComputeState();
    // Installed after the target was created and cleared, and kept to the end of the test, so it
    // sees each later glMemoryBarrier made through this api.
    BarrierRecorder barriers(*api);
    const uint64_t written = WriteAsImage(program, texture);
    // Binding and dispatching may issue barriers too; they are dropped so that the next check sees
    // only those of the read.
    barriers.bits.clear();

    ImageBuffer image(8, 8, kTexFormatRGBA32);
    ASSERT_TRUE(device->ReadScreenPixelsIntoImage(image, 0, 0, 8, 8, 0, 0));
    // Compares the whole vector: exactly one call, with exactly this bit. An extra barrier or a
    // broader mask fails as well.
    EXPECT_EQ(barriers.bits, std::vector<GLbitfield>{GL_FRAMEBUFFER_BARRIER_BIT});
    EXPECT_EQ(compute.GetPendingBarriers() & GL_FRAMEBUFFER_BARRIER_BIT, 0u);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
        {
            const uint8_t* texel = image.GetRowPtr(y) + 4 * x;
            // The target was cleared to red, so a read that missed the shader's write would show
            // 255 here instead of 8 * x.
            EXPECT_EQ(texel[0], 8 * x);
            EXPECT_EQ(texel[1], 8 * y);
            EXPECT_NEAR(texel[2], 64, 1);
            EXPECT_EQ(texel[3], 255);
        }

    // Once a barrier's stamp covers the write, reads issue none.
    ExpectNoBarrierOnceCovered(barriers, written,
                               [&] { ASSERT_TRUE(device->ReadScreenPixelsIntoImage(image, 0, 0, 8, 8, 0, 0)); });

    // A copy out of a target written again is a read-back too.
    WriteAsImage(program, texture);
    // The write above took a new stamp, so a barrier is due again; the ones issued while writing
    // are discarded.
    barriers.bits.clear();
    const int32_t copyTexture = device->CreateTextureID();
    RenderSurfaceBase* copy = device->CreateRenderColorSurface(copyTexture, 8, 8, 1, 1, 2, 0, 0);
    ASSERT_NE(copy, nullptr);
    // Copies from the current target, which is still the shader-written surface: creating the
    // copy's surface did not make it current.
    device->CopyScreenIntoTexture(copy, nullptr, 0, 0, 8, 8);
    EXPECT_EQ(barriers.bits, std::vector<GLbitfield>{GL_FRAMEBUFFER_BARRIER_BIT});

    // The surface is still the current target, so the back buffer is bound before it is destroyed.
    BindBackBuffer();
    device->DestroyRenderSurface(copy);
    device->DestroyRenderSurface(surface);
    device->DeleteTexture(copyTexture);
    device->DeleteTexture(texture);
    device->DestroyComputeProgram(program);
}

// The shader writes the destination, then a resolve writes it through a framebuffer.
TEST_F(GLESComputeResourcesTest, AResolveIntoAShaderWrittenTextureIssuesTheFramebufferBarrier)
{
    ComputeProgram* program = Compile(kResourceImageWriter);
    ASSERT_NE(program, nullptr);
    const int32_t texture = device->CreateTextureID();
    // Created but not made current; the multisampled source below becomes the target instead. The
    // resolve is thus the first framebuffer use of this texture after the shader's write.
    RenderSurfaceBase* destination = device->CreateRenderColorSurface(texture, 8, 8, 1, 1, 2, 0, 0);
    ASSERT_NE(destination, nullptr);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    RenderSurfaceBase* source = ClearedTarget(0, 4, green);
    ASSERT_NE(source, nullptr);

    ComputeStateGLES& compute = device->GetComputeState();
    BarrierRecorder barriers(*api);
    // The barrier is needed although the texture is about to be overwritten, because the shader's
    // writes and the resolve's framebuffer writes would otherwise have no defined order.
    const uint64_t written = WriteAsImage(program, texture);
    barriers.bits.clear();

    device->ResolveColorSurface(source, destination);
    EXPECT_EQ(barriers.bits, std::vector<GLbitfield>{GL_FRAMEBUFFER_BARRIER_BIT});
    EXPECT_EQ(compute.GetPendingBarriers() & GL_FRAMEBUFFER_BARRIER_BIT, 0u);

    // Once a barrier's stamp covers the write, resolves issue none.
    ExpectNoBarrierOnceCovered(barriers, written, [&] { device->ResolveColorSurface(source, destination); });

    // Where the device resolves through a blit, the resolve replaced what the shader wrote.
    const FramebufferCapsGLES& caps = device->GetFramebufferState().GetCaps();
    // The contents are checked only with multisampled renderbuffers and blits but no multisampled
    // render-to-texture. On other devices only the barrier is tested.
    if (caps.hasMultisampleRenderbuffers && !caps.hasMultisampleRenderToTexture && caps.hasFramebufferBlit)
    {
        RenderTargetSetup setup;
        setup.color[0] = destination;
        setup.colorCount = 1;
        // The read-back works on the current target, so the destination has to take the source's
        // place first.
        device->SetRenderTargets(setup);
        ImageBuffer image(8, 8, kTexFormatRGBA32);
        ASSERT_TRUE(device->ReadScreenPixelsIntoImage(image, 0, 0, 8, 8, 0, 0));
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
            {
                const uint8_t* texel = image.GetRowPtr(y) + 4 * x;
                // Pure green from the source. Left-over shader output would have 8 * x in red and
                // about 64 in blue.
                EXPECT_EQ(texel[0], 0);
                EXPECT_EQ(texel[1], 255);
                EXPECT_EQ(texel[2], 0);
            }
    }

    BindBackBuffer();
    device->DestroyRenderSurface(source);
    device->DestroyRenderSurface(destination);
    device->DeleteTexture(texture);
    device->DestroyComputeProgram(program);
}

// The depth counterpart of the colour resolve. It checks the barrier only; the depth values
// themselves are the subject of the last test.
TEST_F(GLESComputeResourcesTest, ADepthResolveIntoAWrittenTextureIssuesTheFramebufferBarrier)
{
    RenderSurfaceBase* color = device->CreateRenderColorSurface(0, 8, 8, 1, 1, 2, 0, 0);
    RenderSurfaceBase* depth = device->CreateRenderDepthSurface(0, 8, 8, 1, 2, 2, 0);
    const int32_t texture = device->CreateTextureID();
    RenderSurfaceBase* destination = device->CreateRenderDepthSurface(texture, 8, 8, 1, 2, 2, 0);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(destination, nullptr);
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.depth = depth;
    setup.colorCount = 1;
    device->SetRenderTargets(setup);
    device->SetViewport(RectInt{0, 0, 8, 8});
    const float black[4] = {};
    device->Clear(kGfxClearAll, black, 0.5f, 0);

    // No shader writes a depth format; stamp the texture as a write would.
    ComputeStateGLES& compute = device->GetComputeState();
    // One past the counter is the stamp an image write gets, so the texture looks newer than any
    // barrier so far.
    const uint64_t written = compute.GetStampCounter() + 1;
    FindTextureGLES(texture)->writeStamp = written;
    BarrierRecorder barriers(*api);
    // No colour source is passed, only a depth destination; the depth surface set as target above
    // is the one in use.
    device->ResolveSurfaceIntoTexture(nullptr, destination);
    EXPECT_EQ(barriers.bits, std::vector<GLbitfield>{GL_FRAMEBUFFER_BARRIER_BIT});
    ExpectNoBarrierOnceCovered(barriers, written, [&] { device->ResolveSurfaceIntoTexture(nullptr, destination); });

    // Surfaces a depth blit cannot go into are left alone.
    FindTextureGLES(texture)->writeStamp = compute.GetStampCounter() + 1;
    // The texture was stamped again just above, so a barrier would be due if a blit were
    // attempted. The three calls have no destination, a colour destination and the back buffer's
    // depth.
    device->ResolveSurfaceIntoTexture(destination, nullptr);
    device->ResolveSurfaceIntoTexture(nullptr, color);
    device->ResolveSurfaceIntoTexture(nullptr, device->GetBackBufferDepthSurface());
    // The helper's last run left the list empty, so anything found here would come from the three
    // calls above.
    EXPECT_TRUE(barriers.bits.empty());

    BindBackBuffer();
    device->DestroyRenderSurface(destination);
    device->DestroyRenderSurface(depth);
    device->DestroyRenderSurface(color);
    device->DeleteTexture(texture);
}

// Compares the middle of a depth texture against 0.5 (passes where 0.5 <= depth).
const char kDepthProbe[] = "#version 310 es\n"
                           "layout(local_size_x = 1) in;\n"
                           "layout(binding = 7) uniform highp sampler2DShadow depthTex;\n"
                           "layout(std430, binding = 0) buffer Out { float passed[]; };\n"
                           "void main() { passed[0] = texture(depthTex, vec3(0.5, 0.5, 0.5)); }\n";

// Follows depth from a 4-sample surface through the resolve into a texture, and reads it with a
// comparison sampler because the shader receives only the outcome of the compare.
TEST_F(GLESComputeResourcesTest, ADepthResolveCarriesTheMultisampledDepthIntoTheTexture)
{
    if (!device->GetFramebufferState().GetCaps().hasFramebufferBlit)
        GTEST_SKIP() << "depth resolves need framebuffer blits";
    ComputeProgram* program = Compile(kDepthProbe);
    ASSERT_NE(program, nullptr);
    // Colour and depth have the same 4 samples, as attachments of one framebuffer have to agree.
    // The destination has a single sample.
    RenderSurfaceBase* color = device->CreateRenderColorSurface(0, 8, 8, 4, 1, 2, 0, 0);
    RenderSurfaceBase* depth = device->CreateRenderDepthSurface(0, 8, 8, 4, 2, 2, 0);
    const int32_t texture = device->CreateTextureID();
    RenderSurfaceBase* destination = device->CreateRenderDepthSurface(texture, 8, 8, 1, 2, 2, 0);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(destination, nullptr);
    const int32_t out = device->CreateComputeBufferID();
    device->CreateComputeBuffer(out, 1, 4, 0);
    // A sampler object would override the texture's own comparison.
    api->BindSampler(7, 0);

    // The probe compares 0.5 <= depth: 0.25 fails and gives 0, 0.75 passes and gives 1. Two depths
    // on either side are needed, since a resolve that did nothing would leave the same result in
    // both rounds.
    const struct
    {
        float depth;
        float passed;
    } cases[] = {{0.25f, 0.0f}, {0.75f, 1.0f}};
    for (const auto& c : cases)
    {
        // The targets are set again in each round, so the clear goes to the multisampled pair
        // whatever the resolve and the dispatch left bound.
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.depth = depth;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, 8, 8});
        const float black[4] = {};
        device->Clear(kGfxClearAll, black, c.depth, 0);
        device->ResolveSurfaceIntoTexture(color, destination);

        ComputeTextureBindingGLES textureEntry;
        textureEntry.textureID = texture;
        // Unit 7 matches the shader's depthTex, with the sampler part left at 0.
        textureEntry.unitAndSampler = 7;
        ComputeRandomWriteBindingGLES write;
        write.bufferID = out;
        write.binding = 0;
        const ComputeTextureListGLES textureList{&textureEntry, 1};
        const ComputeRandomWriteListGLES writeList{&write, 1};
        device->UpdateComputeResources(&textureList, nullptr, nullptr, &writeList);
        device->DispatchComputeProgram(program, 1, 1, 1);
        // Neither outcome is -1, so a read-back that wrote nothing fails in both rounds.
        float passed = -1.0f;
        device->GetComputeBufferData(out, &passed, sizeof(passed));
        // Exact comparison of floats is fine here: the cleared depth is the same everywhere, so
        // the compare yields exactly 0 or 1 even when filtered.
        EXPECT_EQ(passed, c.passed) << "depth " << c.depth;
    }

    // Colour and depth may still be the current targets, so they are unbound before they are
    // destroyed.
    BindBackBuffer();
    device->DestroyComputeBuffer(out);
    device->DestroyRenderSurface(destination);
    device->DestroyRenderSurface(depth);
    device->DestroyRenderSurface(color);
    device->DeleteTexture(texture);
    device->DestroyComputeProgram(program);
}
} // namespace
