// Sprite quads drawn on this machine's OpenGL ES: one mesh of N quads re-filled every frame, drawn
// with plain GL calls (one vertex and one index upload, one indexed draw) and through the engine
// device (GfxDeviceGLES: its dynamic vertex buffer, which takes both every frame, and DrawBuffers),
// into a 1280 x 720 offscreen target with one texture and alpha blending, glFinish after every frame.
// Each iteration draws one frame each way; the ratio is engine / raw GL over those sums.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Bench/QuadDrawBenchCommon.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GLES/GLESBuffers.h"
#include "Runtime/GfxDevice/GLES/GLESProgram.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Tests/Support/GLContext/TestGLContext.h"

namespace
{
// Draws identical quad meshes through two paths that share one GL context and one GLESApi, and
// compares the time they take. Device() brings up the context and the engine device once; each
// benchmark run then builds a RawQuadDraw and an EngineQuadDraw on top of it. For every iteration
// one mesh is filled untimed, the raw path draws it, the cached GL state is invalidated, and the
// engine path draws the same bytes. That invalidation has to sit between the two, since the raw
// path changes bindings the device does not track. The summed times become a ratio that main
// prints after all runs.
const char kVertexSource[] = R"(#version 300 es
in vec4 _glesVertex;
in vec4 _glesColor;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 _MainTex_ST;
out lowp vec4 xlv_COLOR;
out highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
)";
// Both paths compile this same text, so shader cost is equal on the two sides of the ratio.
const char kFragmentSource[] = R"(#version 300 es
precision mediump float;
uniform sampler2D _MainTex;
in lowp vec4 xlv_COLOR;
in highp vec2 xlv_TEXCOORD0;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = texture(_MainTex, xlv_TEXCOORD0) * xlv_COLOR;
}
)";
// Four texels of four bytes, uploaded by both paths as a 2 x 2 RGBA image; sampling it yields 1 in
// every channel, so the fragment colour is the vertex colour.
const uint8_t kWhite[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

// Returns the one device shared by every run, or null when setup failed. The device is created on
// the first call and stays installed for the rest of the process.
GfxDeviceGLES* Device()
{
    static GfxDeviceGLES* device = nullptr;
    static bool tried = false;
    if (tried)
        return device;
    // Set before the first step that can fail, so a failed setup is remembered: later runs get
    // null at once instead of trying again.
    tried = true;
    if (!EnsureTestGLContext())
        return nullptr;
    if (!IsPropertyNameTableCreated())
        InitPropertyNameTable();
    CreateTextureIdMap();
    GfxDeviceGLES* created = VexelNew<GfxDeviceGLES>(kMemGfxDevice);
    if (!created->Init(2))
    {
        // The label must be the one the device was allocated with.
        VexelDelete(created, kMemGfxDevice);
        return nullptr;
    }
    // Installed as the global device only once Init has succeeded, so the failure path above has
    // nothing to uninstall.
    SetGfxDevice(created);
    device = created;
    return device;
}

// The raw side: its own program, vertex array, buffers, texture and framebuffer, all plain GL.
struct RawQuadDraw
{
    // Borrowed from the device, which must outlive this object.
    GLESApi& api;
    GLuint program = 0, vertexArray = 0, vertexBuffer = 0, indexBuffer = 0, texture = 0, framebuffer = 0,
           renderbuffer = 0;

    // Leaves its program, texture, framebuffer and vertex array bound in the shared context, so
    // the caller has to invalidate the device's cached state before the engine path is used.
    explicit RawQuadDraw(GLESApi& a) : api(a)
    {
        const GLuint vs = api.glCreateShader(GL_VERTEX_SHADER);
        const GLuint fs = api.glCreateShader(GL_FRAGMENT_SHADER);
        const char* vsText = kVertexSource;
        const char* fsText = kFragmentSource;
        api.glShaderSource(vs, 1, &vsText, nullptr);
        api.glShaderSource(fs, 1, &fsText, nullptr);
        api.glCompileShader(vs);
        api.glCompileShader(fs);
        program = api.glCreateProgram();
        api.glAttachShader(program, vs);
        api.glAttachShader(program, fs);
        // Locations take effect only at link time, so they are bound before glLinkProgram. 0, 1
        // and 3 must match the attribute pointers set up below.
        api.glBindAttribLocation(program, 0, "_glesVertex");
        api.glBindAttribLocation(program, 1, "_glesColor");
        api.glBindAttribLocation(program, 3, "_glesMultiTexCoord0");
        api.glLinkProgram(program);
        // The shaders are still attached, so GL only marks them here and frees them along with the
        // program.
        api.glDeleteShader(vs);
        api.glDeleteShader(fs);
        // glUniform calls write to the program in use, so it must be current before the three
        // uniforms are set. They persist in the program, and Frame does not set them again.
        api.glUseProgram(program);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        api.glUniformMatrix4fv(api.glGetUniformLocation(program, "glstate_matrix_mvp"), 1, GL_FALSE, identity);
        // Scale 1, 1 and offset 0, 0: a UV of (1, 0) comes out as 1 * 1 + 0 and 0 * 1 + 0,
        // unchanged.
        const float st[4] = {1, 1, 0, 0};
        api.glUniform4fv(api.glGetUniformLocation(program, "_MainTex_ST"), 1, st);
        api.glUniform1i(api.glGetUniformLocation(program, "_MainTex"), 0);

        api.glGenTextures(1, &texture);
        api.glActiveTexture(GL_TEXTURE0);
        api.glBindTexture(GL_TEXTURE_2D, texture);
        api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
        // The default minifying filter needs mipmaps; with only level 0 uploaded the texture would
        // be incomplete without this line.
        api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        api.glGenFramebuffers(1, &framebuffer);
        api.glGenRenderbuffers(1, &renderbuffer);
        api.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        api.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kQuadBenchWidth, kQuadBenchHeight);
        api.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        api.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);

        api.glGenVertexArrays(1, &vertexArray);
        // Bound before the buffers and pointers below, because the element buffer binding and the
        // attribute setup are recorded in the bound vertex array.
        api.glBindVertexArray(vertexArray);
        api.glGenBuffers(1, &vertexBuffer);
        api.glGenBuffers(1, &indexBuffer);
        api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        api.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        const GLsizei stride = sizeof(QuadBenchVertex);
        api.glEnableVertexAttribArray(0);
        api.glEnableVertexAttribArray(1);
        api.glEnableVertexAttribArray(3);
        // Each pointer captures the buffer bound to GL_ARRAY_BUFFER at this moment. With a 36-byte
        // stride, position starts at byte 0, colour at 12 and UV at 28. Position supplies three
        // floats to a vec4, and GL fills w with 1.
        api.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (const void*)kQuadBenchPositionOffset);
        api.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, (const void*)kQuadBenchColourOffset);
        api.glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, (const void*)kQuadBenchUVOffset);
    }
    // Needs the context still current. Names left at 0 are ignored by the delete calls.
    ~RawQuadDraw()
    {
        api.glBindVertexArray(0);
        api.glDeleteVertexArrays(1, &vertexArray);
        api.glDeleteBuffers(1, &vertexBuffer);
        api.glDeleteBuffers(1, &indexBuffer);
        api.glDeleteTextures(1, &texture);
        api.glDeleteFramebuffers(1, &framebuffer);
        api.glDeleteRenderbuffers(1, &renderbuffer);
        api.glDeleteProgram(program);
    }
    // Target, viewport, program, blending and vertex array are set on every call because the
    // engine's frame runs in between and changes the same context.
    void Frame(const std::vector<QuadBenchVertex>& vertices, const std::vector<uint16_t>& indices)
    {
        api.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        api.glViewport(0, 0, kQuadBenchWidth, kQuadBenchHeight);
        api.glClearColor(0, 0, 0, 1);
        api.glClear(GL_COLOR_BUFFER_BIT);
        api.glUseProgram(program);
        api.glEnable(GL_BLEND);
        // Alpha uses the same factors as colour. A quad with alpha 192/255 (0.753) over the
        // cleared alpha of 1 leaves 0.753 * 0.753 + 1 * 0.247, about 0.81.
        api.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        api.glBindVertexArray(vertexArray);
        api.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        // Respecifies the whole store: 500 quads are 2000 vertices, or 72,000 bytes.
        api.glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vertices.size() * sizeof(QuadBenchVertex)), vertices.data(),
                         GL_STREAM_DRAW);
        // The engine's dynamic buffer takes the indices with the vertices every frame; so does this.
        // The binding is made again: the device's state reset clears the element buffer of whatever
        // vertex array is bound.
        api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        api.glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(indices.size() * sizeof(uint16_t)),
                         indices.data(), GL_STREAM_DRAW);
        // The null pointer means byte offset 0 in the bound element buffer; 500 quads draw 3000
        // indices.
        api.glDrawElements(GL_TRIANGLES, (GLsizei)indices.size(), GL_UNSIGNED_SHORT, nullptr);
        // Waits for the GPU, so the caller's timer covers the drawing and not just the submission
        // of commands.
        api.glFinish();
    }
};

// The engine side: its program, target, texture, states and the pass's value stream, made once.
struct EngineQuadDraw
{
    GfxDeviceGLES& device;
    // Filled when the program is created. Its parameter list and channels are read again by every
    // Frame, so it must live as long as the program is drawn with.
    GpuProgramOutput output;
    GpuProgram* program = nullptr;
    // Obtained from the device and not released here, like the state objects and the declaration
    // below.
    DynamicVBO* vbo = nullptr;
    RenderSurfaceBase* target = nullptr;
    int32_t texture = 0;
    const DeviceBlendState* blendState = nullptr;
    const DeviceRasterState* rasterState = nullptr;
    const DeviceDepthState* depthState = nullptr;
    // Frame hands out a raw pointer into this vector, so it must not be resized after the
    // constructor.
    std::vector<uint8_t> values;
    VertexDeclaration* declaration = nullptr;

    // Stops early when the program or the dynamic buffer is unusable, leaving target null and
    // texture 0; callers must check Ready() before calling Frame.
    explicit EngineQuadDraw(GfxDeviceGLES& d) : device(d)
    {
        // Both stages travel in one string, each fenced by its own define. The shader texts end in
        // a newline, which puts each #endif on a line of its own.
        const std::string text = std::string("#ifdef VERTEX\n") + kVertexSource +
                                 "#endif\n#ifdef FRAGMENT\n" + kFragmentSource + "#endif\n";
        output.m_Name = "Bench/Quads";
        program = CreateGlslGpuProgramGLES(text.c_str(), output);
        vbo = device.GetDynamicVBO();
        if (!Ready())
            return;
        target = device.CreateRenderColorSurface(device.CreateTextureID(), kQuadBenchWidth, kQuadBenchHeight,
                                                 1, 1, 2, 0, 0);
        texture = device.CreateTextureID();
        device.UploadTexture2D(texture, 2, kWhite, sizeof(kWhite), 2, 2, 4, 1, 0, 0, 0);
        device.SetTextureParams(texture, 2, 0, 1, 1, 0.0f, false, 0);
        GfxBlendState blend;
        blend.srcColor = blend.srcAlpha = 5;
        blend.dstColor = blend.dstAlpha = 10;
        blendState = device.CreateBlendState(blend);
        GfxRasterState raster;
        raster.cullMode = 0;
        rasterState = device.CreateRasterState(raster);
        GfxDepthState depth;
        depth.write = 0;
        depth.compare = 0;
        depthState = device.CreateDepthState(depth);
        // The pass's value stream: _MainTex_ST, then the texture binding.
        const GpuProgramParameterList& params = *output.m_Params;
        // Sized from the program's own parameter list and zeroed, so bytes not written below stay
        // 0.
        values.assign((size_t)params.GetValuesSize(), 0);
        uint8_t* at = values.data();
        // Takes every value parameter as one 16-byte float4 and gives it scale 1, offset 0.
        // Afterwards the cursor stands just past the values: with one parameter, the texture
        // binding goes in at byte 16.
        for (size_t i = 0; i < params.GetValueParams().size(); ++i, at += 16)
        {
            const float st[4] = {1, 1, 0, 0};
            std::memcpy(at, st, sizeof(st));
        }
        if (!params.GetTextureParams().empty())
        {
            GfxTextureBinding binding;
            // The unit comes from the program's parameter, not from a fixed number. Only the first
            // texture parameter is given a binding.
            binding.textureUnit = params.GetTextureParams()[0].m_Index;
            binding.textureID = texture;
            std::memcpy(at, &binding, sizeof(binding));
        }
        VertexChannelsLayout layout;
        // The second member is the byte offset, the last the number of floats; the offsets 0, 12
        // and 28 fit the narrowing to uint8_t.
        layout.channels[kShaderChannelVertex] = ChannelInfo{0, (uint8_t)kQuadBenchPositionOffset, 0, 3};
        layout.channels[kShaderChannelColor] = ChannelInfo{0, (uint8_t)kQuadBenchColourOffset, 0, 4};
        layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, (uint8_t)kQuadBenchUVOffset, 0, 2};
        declaration = device.GetVertexDeclaration(layout);
    }
    ~EngineQuadDraw()
    {
        // The program and the target are released from the device before they are destroyed, so it
        // is not left pointing at either.
        device.SetShadersThreadable(nullptr, nullptr, nullptr);
        RenderTargetSetup backBuffer;
        backBuffer.color[0] = device.GetBackBufferColorSurface();
        backBuffer.depth = device.GetBackBufferDepthSurface();
        backBuffer.colorCount = 1;
        device.SetRenderTargets(backBuffer);
        // These checks cover a constructor that returned early.
        if (target != nullptr)
            device.DestroyRenderSurface(target);
        if (texture != 0)
            device.DeleteTexture(texture);
        if (program != nullptr)
            device.DestroyGpuProgram(program);
    }
    // Tests what the rest of the constructor and Frame dereference. The null test on program has
    // to come before IsSupported.
    bool Ready() const
    {
        return program != nullptr && program->IsSupported() && output.m_Params != nullptr &&
               output.m_Channels != nullptr && vbo != nullptr;
    }
    void Frame(const std::vector<QuadBenchVertex>& vertices, const std::vector<uint16_t>& indices)
    {
        RenderTargetSetup setup;
        setup.color[0] = target;
        setup.colorCount = 1;
        device.SetRenderTargets(setup);
        device.SetViewport(RectInt{0, 0, kQuadBenchWidth, kQuadBenchHeight});
        const float black[4] = {0, 0, 0, 1};
        device.Clear(kGfxClearColor, black, 1.0f, 0);
        device.SetBlendState(blendState);
        device.SetRasterState(rasterState);
        device.SetDepthState(depthState);
        // The three arrays are parallel: slot 1 holds the program, its parameter list and its
        // values, and the slots not listed are null.
        GpuProgram* programs[6] = {nullptr, program};
        const GpuProgramParameterList* lists[6] = {nullptr, output.m_Params};
        const uint8_t* buffers[6] = {nullptr, values.data()};
        device.SetShadersThreadable(programs, lists, buffers);
        // The mesh is already in clip space, so no transform is wanted.
        const Matrix4x4f identity;
        device.SetWorldMatrix(identity);
        device.SetViewMatrix(identity);
        device.SetProjectionMatrix(identity);
        DynamicVBOChunk chunk;
        const uint32_t vertexCount = (uint32_t)vertices.size(), indexCount = (uint32_t)indices.size();
        // The chunk's memory is filled between GetChunk and ReleaseChunk, and drawn only after the
        // release. If no chunk is available the draw is skipped, but the frame is still ended
        // below.
        if (vbo->GetChunk(sizeof(QuadBenchVertex), vertexCount, indexCount, 0, &chunk))
        {
            std::memcpy(chunk.vertexData, vertices.data(), vertexCount * sizeof(QuadBenchVertex));
            std::memcpy(chunk.indexData, indices.data(), indexCount * sizeof(uint16_t));
            vbo->ReleaseChunk(chunk, vertexCount, indexCount);
            vbo->DrawChunk(chunk, *output.m_Channels, declaration);
        }
        device.EndDynamicVBOFrame();
        BufferManagerGLES::Get().OnFrameEnd();
        // Counterpart of the raw path's glFinish; the end-of-frame work above also falls inside
        // the measured time.
        device.FinishRendering();
    }
};

// Each iteration draws the frame's quads once each way; the engine's time is the measured one.
void BM_QuadDraw(benchmark::State& state)
{
    GfxDeviceGLES* device = Device();
    if (device == nullptr)
    {
        state.SkipWithError("no OpenGL ES context on this machine");
        return;
    }
    GLESApi& api = device->GetApi();
    const int32_t quads = (int32_t)state.range(0);
    // Built before the engine side, so it is destroyed after it.
    RawQuadDraw raw(api);
    // The raw side changed GL state behind the device's back.
    api.InvalidateState(GetCurrentGLESContext());
    device->InvalidateState();
    EngineQuadDraw engine(*device);
    if (!engine.Ready())
    {
        state.SkipWithError("the engine side cannot start");
        return;
    }
    std::vector<QuadBenchVertex> vertices;
    std::vector<uint16_t> indices;
    // Moves the quads by frame % 16 pixels and changes their green, so successive frames upload
    // different bytes.
    uint32_t frame = 0;
    double rawSeconds = 0.0, engineSeconds = 0.0;
    for (auto _ : state)
    {
        // Filled before either clock starts, so mesh generation counts for neither path.
        FillQuadBenchMesh(quads, frame++, vertices, &indices);
        auto start = std::chrono::steady_clock::now();
        raw.Frame(vertices, indices);
        rawSeconds += BenchSecondsSince(start);
        // Done between the two timed sections, so its direct cost is charged to neither.
        api.InvalidateState(GetCurrentGLESContext());
        device->InvalidateState();
        start = std::chrono::steady_clock::now();
        engine.Frame(vertices, indices);
        const double seconds = BenchSecondsSince(start);
        engineSeconds += seconds;
        // Reports only the engine's share; the raw time reaches the output through the counter and
        // the ratio.
        state.SetIterationTime(seconds);
    }
    state.counters["raw_ms"] = benchmark::Counter(rawSeconds * 1000.0 / (double)state.iterations());
    state.SetItemsProcessed((int64_t)state.iterations() * quads);
    // Guards the division when no raw time was accumulated.
    if (rawSeconds > 0.0)
        RecordBenchRatio("engine device / raw GLES, " + std::to_string(quads) + " quads",
                         engineSeconds / rawSeconds, {1.10, true});
}
} // namespace

// The largest run has 40,000 vertices, within reach of 16-bit indices. Manual time makes the
// library use the values passed to SetIterationTime.
BENCHMARK(BM_QuadDraw)->Arg(500)->Arg(2000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes after the runs because they are what record the ratios.
    PrintBenchRatios();
    return 0;
}
