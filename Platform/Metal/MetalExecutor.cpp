// The queue thread: an OpenGL ES 3 context of its own (Mesa, surfaceless) on which committed command
// buffers are carried out in order, then their completion handlers run.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
// The extension header needs the core one first.
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Platform/Metal/MetalInternal.h"

namespace mtl
{
namespace
{
// Carries out command buffers on one dedicated thread that owns the GL context. Start brings the
// thread up, Post and Sync feed its queue, Drain waits for it, and Stop ends it. Execute turns
// each recorded item into GL calls, with passes going through ExecutePass and its draws through
// Draw. A texture's newest contents may be in memory, in GL or in both: UploadIfNeeded brings GL
// up to date before use, MarkWritten notes that GL is ahead, and ReadBack refreshes the memory. GL
// calls need the context current, so they belong in jobs on that thread.
struct GLFormat
{
    GLenum internal = 0, format = 0, type = 0;
    bool bgra = false;
    bool compressed = false;
    bool pvrtc = false;
    bool integer = false;
    bool alphaOnly = false;
};

// Gives the storage format together with the format and type used for transfers. The flags mark
// formats whose bytes need more than a plain copy, such as a channel swap or decoding on the CPU.
// A format not handled here comes back as zeros, which GL refuses when storage is allocated.
GLFormat GetGLFormat(uint64_t pixelFormat)
{
    GLFormat f;
    switch (pixelFormat)
    {
    case PixelFormatA8Unorm:
        f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        // The alpha byte is stored in the red channel. EnsureTexture sets a swizzle for this flag
        // so that shaders find it in alpha, with zero colour.
        f.alphaOnly = true;
        break;
    case PixelFormatR8Unorm:
    case PixelFormatR8Unorm_sRGB:
        f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        break;
    case PixelFormatR16Unorm:
    case PixelFormatR16Float:
        f = {GL_R16F, GL_RED, GL_HALF_FLOAT};
        break;
    case PixelFormatB5G6R5Unorm:
        f = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        break;
    case PixelFormatA1BGR5Unorm:
        f = {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
        break;
    case PixelFormatABGR4Unorm:
        f = {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
        break;
    case PixelFormatR32Uint:
        f = {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
        f.integer = true;
        break;
    case PixelFormatR32Float:
        f = {GL_R32F, GL_RED, GL_FLOAT};
        break;
    case PixelFormatRG16Float:
        f = {GL_RG16F, GL_RG, GL_HALF_FLOAT};
        break;
    case PixelFormatRGBA8Unorm:
        f = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        break;
    case PixelFormatRGBA8Unorm_sRGB:
        f = {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
        break;
    case PixelFormatBGRA8Unorm:
        f = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        // GL holds these textures in RGBA order. The flag makes UploadIfNeeded and ReadBack swap
        // bytes 0 and 2 of each pixel, so memory stays in BGRA order.
        f.bgra = true;
        break;
    case PixelFormatBGRA8Unorm_sRGB:
        f = {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
        f.bgra = true;
        break;
    case PixelFormatRGB10A2Unorm:
        f = {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV};
        break;
    case PixelFormatRG11B10Float:
        f = {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV};
        break;
    case PixelFormatRG32Uint:
        f = {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT};
        f.integer = true;
        break;
    case PixelFormatRG32Float:
        f = {GL_RG32F, GL_RG, GL_FLOAT};
        break;
    case PixelFormatRGBA16Float:
        f = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        break;
    case PixelFormatRGBA32Uint:
        f = {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT};
        f.integer = true;
        break;
    case PixelFormatRGBA32Float:
        f = {GL_RGBA32F, GL_RGBA, GL_FLOAT};
        break;
    case PixelFormatEAC_R11Unorm:
        f = {GL_COMPRESSED_R11_EAC};
        f.compressed = true;
        break;
    case PixelFormatEAC_R11Snorm:
        f = {GL_COMPRESSED_SIGNED_R11_EAC};
        f.compressed = true;
        break;
    case PixelFormatEAC_RG11Unorm:
        f = {GL_COMPRESSED_RG11_EAC};
        f.compressed = true;
        break;
    case PixelFormatEAC_RG11Snorm:
        f = {GL_COMPRESSED_SIGNED_RG11_EAC};
        f.compressed = true;
        break;
    case PixelFormatEAC_RGBA8:
        f = {GL_COMPRESSED_RGBA8_ETC2_EAC};
        f.compressed = true;
        break;
    case PixelFormatEAC_RGBA8_sRGB:
        f = {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC};
        f.compressed = true;
        break;
    case PixelFormatETC2_RGB8:
        f = {GL_COMPRESSED_RGB8_ETC2};
        f.compressed = true;
        break;
    case PixelFormatETC2_RGB8_sRGB:
        f = {GL_COMPRESSED_SRGB8_ETC2};
        f.compressed = true;
        break;
    case PixelFormatETC2_RGB8A1:
        f = {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2};
        f.compressed = true;
        break;
    case PixelFormatETC2_RGB8A1_sRGB:
        f = {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2};
        f.compressed = true;
        break;
    case PixelFormatDepth32Float:
    case PixelFormatStencil8:
        // A depth format and a stencil format share one packed GL format because ExecutePass binds
        // depth and stencil as a single attachment.
        f = {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV};
        break;
    default:
        if (pixelFormat >= PixelFormatPVRTC_RGB_2BPP && pixelFormat <= PixelFormatPVRTC_RGBA_4BPP_sRGB)
        {
            // The odd values of this range are the sRGB ones. The format given is plain RGBA8
            // because UploadIfNeeded decodes the blocks on the CPU and GL receives only the
            // decoded pixels.
            const bool srgb = (pixelFormat & 1) != 0;
            f = {GLenum(srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8), GL_RGBA, GL_UNSIGNED_BYTE};
            f.pvrtc = true;
        }
        break;
    }
    return f;
}

GLenum TextureTarget(const Texture* t)
{
    switch (t->textureType())
    {
    case TextureTypeCube:
        return GL_TEXTURE_CUBE_MAP;
    case TextureType3D:
        return GL_TEXTURE_3D;
    case TextureType2DArray:
        return GL_TEXTURE_2D_ARRAY;
    // Multisampled textures do not depend on this answer: EnsureTexture gives them a renderbuffer
    // before it asks for a target.
    default:
        return GL_TEXTURE_2D;
    }
}

GLenum CompareToGL(uint64_t f)
{
    // The Metal value is the index, so the order of the entries matters: 1 gives GL_LESS and 3
    // gives GL_LEQUAL. Values past the end fall back to GL_ALWAYS.
    static const GLenum kTable[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f < 8 ? kTable[f] : GL_ALWAYS;
}

GLenum StencilOpToGL(uint64_t op)
{
    // Indexed by the Metal value. The clamping and wrapping steps are separate entries: 3 is
    // GL_INCR, which stops at the maximum, and 6 is GL_INCR_WRAP, which goes round to 0.
    static const GLenum kTable[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                    GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op < 8 ? kTable[op] : GL_KEEP;
}

GLenum BlendFactorToGL(uint64_t f)
{
    // Indexed by the Metal value, so entries must stay in this order. Factors past the table, from
    // 11 up, are treated as GL_ONE.
    static const GLenum kTable[] = {GL_ZERO,
                                    GL_ONE,
                                    GL_SRC_COLOR,
                                    GL_ONE_MINUS_SRC_COLOR,
                                    GL_SRC_ALPHA,
                                    GL_ONE_MINUS_SRC_ALPHA,
                                    GL_DST_COLOR,
                                    GL_ONE_MINUS_DST_COLOR,
                                    GL_DST_ALPHA,
                                    GL_ONE_MINUS_DST_ALPHA,
                                    GL_SRC_ALPHA_SATURATE};
    return f < 11 ? kTable[f] : GL_ONE;
}

GLenum BlendOpToGL(uint64_t op)
{
    // Indexed by the Metal value; anything from 5 up is treated as an addition.
    static const GLenum kTable[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return op < 5 ? kTable[op] : GL_FUNC_ADD;
}

GLenum AddressToGL(uint64_t mode)
{
    switch (mode)
    {
    case SamplerAddressModeRepeat:
        return GL_REPEAT;
    case SamplerAddressModeMirrorRepeat:
        return GL_MIRRORED_REPEAT;
    case SamplerAddressModeClampToZero:
        // GL's default border colour is transparent black, so reads outside the texture give zero
        // without a border colour being set.
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_CLAMP_TO_EDGE;
    }
}

SamplerUse UseOf(const ReflectedTexture& t)
{
    // Comparison wins over depth: a depth texture that the shader samples with a comparison is
    // kSamplerCompare, and kSamplerDepth is left for depth values read directly.
    return t.compare ? kSamplerCompare : t.depth ? kSamplerDepth : kSamplerPlain;
}

uint32_t MakeGLSampler(uint64_t minFilter, uint64_t magFilter, uint64_t mipFilter, uint64_t s, uint64_t t,
                       uint64_t r, uint64_t anisotropy, SamplerUse use, uint64_t compareFunction)
{
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    // OpenGL ES treats a depth texture read without comparison as incomplete under linear
    // filtering, and an incomplete texture samples as black. The requested min and mag filters are
    // therefore replaced.
    if (use == kSamplerDepth)
        minFilter = magFilter = SamplerMinMagFilterNearest;
    glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE,
                        use == kSamplerCompare ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
    if (use == kSamplerCompare)
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, (GLint)CompareToGL(compareFunction));
    // GL folds the min and mip filters into one enum. Linear min with nearest mip becomes
    // GL_LINEAR_MIPMAP_NEAREST; with neither mip filter set, the plain value stays and only the
    // base level is sampled.
    GLenum min = minFilter == SamplerMinMagFilterLinear ? GL_LINEAR : GL_NEAREST;
    if (mipFilter == SamplerMipFilterNearest)
        min = minFilter == SamplerMinMagFilterLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (mipFilter == SamplerMipFilterLinear)
        min = minFilter == SamplerMinMagFilterLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, (GLint)min);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                        magFilter == SamplerMinMagFilterLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, (GLint)AddressToGL(s));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, (GLint)AddressToGL(t));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, (GLint)AddressToGL(r));
    // An anisotropy of 1 is GL's default, so the extension parameter is touched only for larger
    // values.
    if (anisotropy > 1)
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, (float)anisotropy);
    return sampler;
}

} // namespace

float HalfToFloat(uint16_t h)
{
    // A normal half only needs its exponent moved from bias 15 to bias 127, which adds 112: 0x3C00
    // has exponent 15, becomes 127 and reads as 1.0. Exponent 31 maps to the float's infinity or
    // NaN with the mantissa bits kept. The mantissa moves up by 13 bits, from 10 to 23.
    const uint32_t sign = (uint32_t)(h >> 15) << 31;
    const uint32_t exponent = (h >> 10) & 31;
    uint32_t mantissa = h & 1023;
    uint32_t bits;
    if (exponent == 0)
    {
        if (mantissa == 0)
            bits = sign;
        else
        {
            // A subnormal half is a normal float, so the mantissa is shifted until its leading bit
            // reaches 1024 and the exponent drops with each extra shift. For 0x0001 that takes ten
            // shifts, e ends at 9, the exponent is 103 and the result is 2 to the power -24. The
            // loop ends because the mantissa is not zero here.
            int e = -1;
            do
            {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 1024) == 0);
            bits = sign | (uint32_t)(127 - 15 - e) << 23 | (mantissa & 1023) << 13;
        }
    }
    else if (exponent == 31)
        bits = sign | 0x7F800000u | mantissa << 13;
    else
        bits = sign | (exponent + 112) << 23 | mantissa << 13;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

namespace
{

// The way back from HalfToFloat, used when ReadBack stores GL floats as halves. Low mantissa bits
// are cut off rather than rounded: 1.0009 becomes 0x3C00, which is 1.0.
uint16_t FloatToHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint32_t sign = (bits >> 16) & 0x8000;
    const int32_t exponent = (int32_t)((bits >> 23) & 255) - 127 + 15;
    const uint32_t mantissa = bits & 0x7FFFFF;
    // Infinity keeps a zero mantissa. A NaN gets one fixed mantissa bit, because shifting its own
    // bits down could leave zero and turn it into infinity.
    if (((bits >> 23) & 255) == 255)
        return (uint16_t)(sign | 0x7C00 | (mantissa != 0 ? 0x200 : 0));
    // Too large for a half: 65536 has a rebased exponent of 31 and becomes infinity with its sign.
    if (exponent >= 31)
        return (uint16_t)(sign | 0x7C00);
    // Values below the smallest normal half, 2 to the power -14, become zero with their sign;
    // subnormal halves are not produced.
    if (exponent <= 0)
        return (uint16_t)sign;
    return (uint16_t)(sign | (uint32_t)exponent << 10 | mantissa >> 13);
}

void SwizzleBGRA(uint8_t* pixels, size_t count)
{
    // The swap undoes itself, so the same call serves uploads and read-backs.
    for (size_t i = 0; i < count; ++i)
        std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}

// Returns 0 when compilation fails, with the shader already deleted and GL's message appended to
// the log. Appending lets CompileProgram collect the messages of both stages in one string.
GLuint CompileShader(GLenum stage, const std::string& text, std::string& log)
{
    GLuint shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        // Zeroed, and one byte longer than GL is told, so the text is terminated even when no
        // message is written.
        char buffer[4096] = {};
        glGetShaderInfoLog(shader, sizeof(buffer) - 1, nullptr, buffer);
        log += buffer;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// One triangle that covers the whole viewport without a vertex buffer: vertex ids 0, 1 and 2 give
// the corners (-1, -1), (3, -1) and (-1, 3).
const char kNoiseVertex[] =
    "#version 300 es\n"
    "void main() {\n"
    "  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
    "  gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";
// Hashes the pixel position with the seed and spreads the four bytes of the hash over the
// channels, so neighbouring pixels and successive fills differ. It writes all eight outputs; the
// draw buffers set by the caller decide which attachments receive them.
const char kNoiseFragment[] = "#version 300 es\n"
                              "precision highp float;\n"
                              "uniform uint seed;\n"
                              "layout(location = 0) out vec4 c0;\nlayout(location = 1) out vec4 c1;\n"
                              "layout(location = 2) out vec4 c2;\nlayout(location = 3) out vec4 c3;\n"
                              "layout(location = 4) out vec4 c4;\nlayout(location = 5) out vec4 c5;\n"
                              "layout(location = 6) out vec4 c6;\nlayout(location = 7) out vec4 c7;\n"
                              "void main() {\n"
                              "  uvec2 p = uvec2(gl_FragCoord.xy);\n"
                              "  uint h = p.x * 73856093u ^ p.y * 19349663u ^ seed * 83492791u;\n"
                              "  h = (h ^ (h >> 13)) * 1274126177u;\n"
                              "  vec4 v = vec4(uvec4(h, h >> 8, h >> 16, h >> 24) & 255u) / 255.0;\n"
                              "  c0 = v; c1 = v; c2 = v; c3 = v; c4 = v; c5 = v; c6 = v; c7 = v;\n"
                              "}\n";
} // namespace

// Also frees the samplers that CompileProgram made for the pipeline's constexpr samplers. The
// program is left at 0, which Draw takes as a reason to skip the draw. The GL context has to be
// current.
void DeleteGLProgram(RenderPipelineState::Internal* pipeline)
{
    if (pipeline->program != 0)
        glDeleteProgram(pipeline->program);
    for (auto& samplers : pipeline->constexprSamplers)
        DeleteGLSamplers(samplers.data(), (int32_t)samplers.size());
    pipeline->program = 0;
}

void DeleteGLSamplers(const uint32_t* samplers, int32_t count)
{
    // Zero entries are normal: CompileProgram stores 0 for a texture without a constexpr sampler,
    // and a sampler state fills its entries only for the uses that were drawn with.
    for (int32_t i = 0; i < count; ++i)
        if (samplers[i] != 0)
            glDeleteSamplers(1, &samplers[i]);
}

namespace
{
// Called on the queue thread after each job has been run and released; null means there is no
// hook. It is atomic because it can be set while the thread is running.
std::atomic<void (*)()> gJobReleasedHook{nullptr};
} // namespace

void SetQueueThreadJobReleasedHook(void (*hook)())
{
    gJobReleasedHook.store(hook, std::memory_order_release);
}

Device::Executor::Executor(Device* owner) : device(owner) {}

Device::Executor::~Executor()
{
    // Joins the thread before the members it works on are destroyed.
    Stop();
}

// Starts the queue thread and waits until its context is up or has failed. The context is made on
// the new thread because a GL context is current on one thread at a time and all later jobs use it
// there. On success the name is filled in and true is returned; on failure the thread has already
// been joined.
bool Device::Executor::Start(std::string& name)
{
    std::mutex startMutex;
    std::condition_variable started;
    // 0 while the thread is starting, 1 once its context works, 2 when it failed.
    int state = 0;
    std::string renderer;
    // The lambda captures the locals above by reference, and they are gone once Start returns.
    // After the state has been announced, the thread may use only members and its own locals.
    thread = std::thread(
        [&]
        {
            bool ok = false;
            auto getDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
            EGLDisplay dpy = getDisplay != nullptr
                                 ? getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                 : EGL_NO_DISPLAY;
            EGLint major = 0, minor = 0;
            if (dpy != EGL_NO_DISPLAY && eglInitialize(dpy, &major, &minor) && eglBindAPI(EGL_OPENGL_ES_API))
            {
                // A surface type that is not asked for defaults to window support, which a
                // surfaceless display may not offer. When no config matches, the context is made
                // without one.
                const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
                EGLConfig config = nullptr;
                EGLint count = 0;
                eglChooseConfig(dpy, configAttributes, &config, 1, &count);
                const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
                EGLContext ctx = eglCreateContext(dpy, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                                  contextAttributes);
                if (ctx != EGL_NO_CONTEXT && eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx))
                {
                    display = dpy;
                    context = ctx;
                    ok = true;
                    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
                    // Both the extension string and the pointer are checked, because
                    // eglGetProcAddress may return a pointer for a function the context does not
                    // support. Metal's clip depth runs from 0 to 1 while GL's default runs from -1
                    // to 1; where the range cannot be switched, depthRemap makes CompileProgram
                    // define a macro for the vertex shader instead.
                    auto clipControl = (void (*)(GLenum, GLenum))eglGetProcAddress("glClipControlEXT");
                    if (extensions != nullptr && std::strstr(extensions, "GL_EXT_clip_control") != nullptr &&
                        clipControl != nullptr)
                        clipControl(0x8CA1 /* GL_LOWER_LEFT_EXT */, 0x935F /* GL_ZERO_TO_ONE_EXT */);
                    else
                        depthRemap = true;
                    renderer = (const char*)glGetString(GL_RENDERER);
                    glGenFramebuffers(1, &framebuffer);
                    glGenFramebuffers(1, &readFramebuffer);
                    glGenVertexArrays(1, &vertexArray);
                    glBindVertexArray(vertexArray);
                    // One stream buffer for each vertex buffer index, so Draw can fill several
                    // streams for a draw without one overwriting another.
                    glGenBuffers(32, streamBuffers);
                    glGenBuffers(1, &indexBuffer);
                    // Rows are packed without padding. With GL's default alignment of 4, an R8
                    // image three pixels wide would be read as if each row took four bytes.
                    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                    glPixelStorei(GL_PACK_ALIGNMENT, 1);
                    std::string log;
                    GLuint vs = CompileShader(GL_VERTEX_SHADER, kNoiseVertex, log);
                    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, kNoiseFragment, log);
                    noiseProgram = glCreateProgram();
                    glAttachShader(noiseProgram, vs);
                    glAttachShader(noiseProgram, fs);
                    glLinkProgram(noiseProgram);
                    glDeleteShader(vs);
                    glDeleteShader(fs);
                }
            }
            {
                // Notified under the lock: the waiter's mutex and condition live on its stack, and it
                // returns (destroying them) as soon as it can take the lock and sees the state.
                std::lock_guard<std::mutex> lock(startMutex);
                // Written under the lock that Start waits with, so the change cannot slip in
                // between its check and its sleep.
                state = ok ? 1 : 2;
                started.notify_all();
            }
            if (!ok)
                return;
            for (;;)
            {
                std::function<void()> job;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    // The thread counts as busy from taking a job until it comes back here, which
                    // includes releasing the job and running the hook. Drain relies on this: an
                    // empty queue alone does not mean that the last job has finished.
                    busy = false;
                    if (jobs.empty())
                        idle.notify_all();
                    wake.wait(lock, [this] { return quit || !jobs.empty(); });
                    // The wait ends with an empty queue only when quit is set, so jobs still
                    // queued at that time are run before the thread leaves.
                    if (jobs.empty())
                        break;
                    // The job is moved out and the lock released before it runs, so the job itself
                    // can call Post.
                    job = std::move(jobs.front());
                    jobs.pop_front();
                    busy = true;
                }
                job();
                // Let go of the job outside the lock: what it held may post more work.
                job = nullptr;
                if (void (*hook)() = gJobReleasedHook.load(std::memory_order_acquire))
                    hook();
            }
            // The context is released from the thread before it is destroyed; a context that is
            // still current would only be marked for deletion.
            eglMakeCurrent((EGLDisplay)display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext((EGLDisplay)display, (EGLContext)context);
        });
    std::unique_lock<std::mutex> lock(startMutex);
    started.wait(lock, [&] { return state != 0; });
    if (state != 1)
    {
        // The thread returns by itself after a failure. It is joined here because destroying a
        // joinable std::thread ends the program, and because Stop and Drain then see that there is
        // nothing to wait for.
        lock.unlock();
        thread.join();
        return false;
    }
    name = "Vexel Metal layer (" + renderer + ")";
    return true;
}

void Device::Executor::Stop()
{
    // Nothing to do when already stopped or never started. A call from the queue thread returns
    // too, since a thread cannot join itself.
    if (stopped.load() || !thread.joinable() || OnQueueThread())
        return;
    {
        // Setting quit under the lock keeps the thread from checking its condition, missing the
        // change and then sleeping through the notification.
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_all();
    thread.join();
    // Set only after the join, so jobs that post more work while the queue is being emptied still
    // have it accepted and run. From here on Post drops what it is given.
    stopped.store(true);
}

void Device::Executor::Drain()
{
    // A job that drained its own queue would wait for itself to finish, so a call on the queue
    // thread returns at once.
    if (stopped.load() || !thread.joinable() || OnQueueThread())
        return;
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return jobs.empty() && !busy; });
}

void Device::Executor::Post(std::function<void()> call)
{
    // After Stop no thread is left to run the call, so it is dropped without a sign to the caller.
    if (stopped.load())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(std::move(call));
    }
    wake.notify_one();
}

// Runs the call on the queue thread and returns when it is done, so the call may refer to the
// caller's locals. It takes its place behind the jobs already queued.
void Device::Executor::Sync(const std::function<void()>& call)
{
    // Posting from the queue thread and then waiting would block the only thread that could run
    // the job, so the call is made directly.
    if (OnQueueThread())
    {
        call();
        return;
    }
    // After Stop the call is not made at all; a caller cannot take a return from here as proof
    // that it ran.
    if (stopped.load())
        return;
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    Post(
        [&]
        {
            call();
            // Notified with the lock held: the mutex and the condition are on the waiting caller's
            // stack and go away as soon as it wakes and returns.
            std::lock_guard<std::mutex> lock(doneMutex);
            done = true;
            doneSignal.notify_all();
        });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

// Takes plain names rather than a Texture, so it does not need the texture object itself. A zero
// name means that kind of object was never made.
void Device::Executor::DeleteTextureObjects(uint32_t texture, uint32_t renderbuffer)
{
    if (texture != 0)
        glDeleteTextures(1, &texture);
    if (renderbuffer != 0)
        glDeleteRenderbuffers(1, &renderbuffer);
}

// Makes the GL object for a texture on first use and returns at once on later calls. It only
// allocates; contents are brought in by UploadIfNeeded.
void Device::Executor::EnsureTexture(Texture* t)
{
    Texture::Internal& in = t->internal();
    if (in.glTexture != 0 || in.glRenderbuffer != 0)
        return;
    const GLFormat f = GetGLFormat(t->pixelFormat());
    if (t->sampleCount() > 1)
    {
        // A multisampled texture becomes a renderbuffer and leaves glTexture at 0. Its pixels
        // reach a readable texture through the resolve at the end of a pass, and ReadBack skips
        // it.
        glGenRenderbuffers(1, &in.glRenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, in.glRenderbuffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, (GLsizei)t->sampleCount(), f.internal,
                                         (GLsizei)t->width(), (GLsizei)t->height());
        return;
    }
    in.glTarget = TextureTarget(t);
    glGenTextures(1, &in.glTexture);
    glBindTexture(in.glTarget, in.glTexture);
    const GLsizei levels = (GLsizei)t->mipmapLevelCount();
    // Storage for all levels is allocated in one step and cannot change size afterwards, which is
    // what the later glTexSubImage calls rely on. The third dimension is the depth for a 3D
    // texture and the layer count for an array.
    if (in.glTarget == GL_TEXTURE_3D || in.glTarget == GL_TEXTURE_2D_ARRAY)
        glTexStorage3D(in.glTarget, levels, f.internal, (GLsizei)t->width(), (GLsizei)t->height(),
                       (GLsizei)(in.glTarget == GL_TEXTURE_3D ? t->depth() : t->arrayLength()));
    else
        glTexStorage2D(in.glTarget, levels, f.internal, (GLsizei)t->width(), (GLsizei)t->height());
    if (f.alphaOnly)
    {
        // Alpha was stored in red, so a shader reading this texture sees (0, 0, 0, alpha). The
        // swizzle affects sampling only; framebuffer reads still find the value in red.
        glTexParameteri(in.glTarget, GL_TEXTURE_SWIZZLE_R, GL_ZERO);
        glTexParameteri(in.glTarget, GL_TEXTURE_SWIZZLE_G, GL_ZERO);
        glTexParameteri(in.glTarget, GL_TEXTURE_SWIZZLE_B, GL_ZERO);
        glTexParameteri(in.glTarget, GL_TEXTURE_SWIZZLE_A, GL_RED);
    }
    // The new GL storage has no defined contents yet, so a texture with memory starts with that
    // memory as the truth and the next UploadIfNeeded copies it.
    if (in.HasMemory())
        in.truth = TextureTruth::kMemory;
}

// Brings the GL copy up to date before it is sampled, copied, attached or used for mipmaps. It
// creates the object if needed and then copies each slice and level from memory when memory holds
// newer data. The texture's mutex is held for the whole copy.
void Device::Executor::UploadIfNeeded(Texture* t)
{
    EnsureTexture(t);
    Texture::Internal& in = t->internal();
    std::lock_guard<std::mutex> lock(in.mutex);
    // Memory the caller owns may have been written since this command buffer's GPU work last took it in.
    const bool callerMayHaveWritten =
        in.external != nullptr && in.truth == TextureTruth::kBoth && in.memorySeen != execution;
    // Memory ahead of GL is always taken in. When both agree, memory of the caller's is taken
    // again once per command buffer: an upload in execution 7 sets memorySeen to 7, so further
    // uses in 7 skip the copy and execution 8 repeats it. When GL is ahead nothing is copied,
    // which keeps rendered contents from being overwritten.
    if ((in.truth != TextureTruth::kMemory && !callerMayHaveWritten) || !in.HasMemory())
        return;
    const GLFormat f = GetGLFormat(t->pixelFormat());
    glBindTexture(in.glTarget, in.glTexture);
    std::vector<uint8_t> temp, packed;
    for (uint64_t slice = 0; slice < t->sliceCount(); ++slice)
        for (uint64_t level = 0; level < t->mipmapLevelCount(); ++level)
        {
            // Levels of one slice lie together. In a cube with three levels, face 2 at level 1 is
            // entry 2 * 3 + 1 = 7.
            const size_t index = slice * t->mipmapLevelCount() + level;
            const uint8_t* data = in.LevelData(index);
            size_t dataSize = in.LevelSize(index);
            const GLsizei w = (GLsizei)t->levelWidth(level), h = (GLsizei)t->levelHeight(level),
                          d = (GLsizei)t->levelDepth(level);
            const size_t packedRow = (size_t)w * GetPixelFormatInfo(t->pixelFormat())->bytesPerBlock;
            // For a five-pixel RGBA8 row the texture needs 20 bytes; if the caller's rows are 32
            // bytes apart, the other 12 must be skipped or each following row would be shifted.
            if (in.external != nullptr && in.externalRowBytes != packedRow)
            {
                // Rows of the caller's memory are longer than the texture's: packed for GL.
                packed.resize(packedRow * (size_t)h);
                for (GLsizei y = 0; y < h; ++y)
                    std::memcpy(packed.data() + (size_t)y * packedRow, data + (size_t)y * in.externalRowBytes,
                                packedRow);
                data = packed.data();
                dataSize = packed.size();
            }
            const void* pixels = data;
            if (f.bgra)
            {
                // The swap is done on a copy because the memory belongs to the texture or its
                // caller and has to stay in BGRA order.
                temp.assign(data, data + dataSize);
                SwizzleBGRA(temp.data(), temp.size() / 4);
                pixels = temp.data();
            }
            else if (f.pvrtc)
            {
                // The target buffer starts as zeros, so without a registered decoder the texture
                // comes out as transparent black.
                temp.assign((size_t)w * h * 4, 0);
                if (CompressedDecoder decoder = GetCompressedDecoder())
                    decoder(t->pixelFormat(), (uint32_t)w, (uint32_t)h, data, temp.data());
                pixels = temp.data();
            }
            // The six cube faces are consecutive enum values in slice order, so slice 3 is the
            // negative Y face.
            const GLenum target = in.glTarget == GL_TEXTURE_CUBE_MAP
                                      ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice)
                                      : in.glTarget;
            // A 3D level goes up in one call with all its depth planes, while an array goes up one
            // layer at a time with the slice as the layer.
            if (in.glTarget == GL_TEXTURE_3D)
                glTexSubImage3D(target, (GLint)level, 0, 0, 0, w, h, d, f.format, f.type, pixels);
            else if (in.glTarget == GL_TEXTURE_2D_ARRAY)
            {
                if (f.compressed)
                    glCompressedTexSubImage3D(target, (GLint)level, 0, 0, (GLint)slice, w, h, 1, f.internal,
                                              (GLsizei)dataSize, pixels);
                else
                    glTexSubImage3D(target, (GLint)level, 0, 0, (GLint)slice, w, h, 1, f.format, f.type,
                                    pixels);
            }
            else if (f.compressed)
                glCompressedTexSubImage2D(target, (GLint)level, 0, 0, w, h, f.internal, (GLsizei)dataSize,
                                          pixels);
            else
                glTexSubImage2D(target, (GLint)level, 0, 0, w, h, f.format, f.type, pixels);
        }
    // Both copies now match. The execution number stored with them is what the check at the top
    // compares for memory owned by the caller.
    in.truth = TextureTruth::kBoth;
    in.memorySeen = execution;
}

// Called after GL work has changed a texture, so that a later UploadIfNeeded does not replace the
// result with old memory. It copies nothing itself.
void Device::Executor::MarkWritten(Texture* t)
{
    Texture::Internal& in = t->internal();
    std::lock_guard<std::mutex> lock(in.mutex);
    in.truth = TextureTruth::kGL;
    // Listed once however many passes write it, so Execute reads each such texture back a single
    // time at the end of the command buffer.
    if (in.external != nullptr &&
        std::find(writtenOverMemory.begin(), writtenOverMemory.end(), t) == writtenOverMemory.end())
        writtenOverMemory.push_back(t);
}

// Copies GL's contents into the texture's memory, slice by slice and level by level, through a
// framebuffer, since OpenGL ES has no call that reads a texture directly. Afterwards both copies
// count as current.
void Device::Executor::ReadBack(Texture* t)
{
    Texture::Internal& in = t->internal();
    std::lock_guard<std::mutex> lock(in.mutex);
    // Nothing to do unless GL is ahead, there is memory to fill and the contents are in a texture;
    // a multisampled renderbuffer has no glTexture.
    if (in.truth != TextureTruth::kGL || !in.HasMemory() || in.glTexture == 0)
        return;
    const GLFormat f = GetGLFormat(t->pixelFormat());
    in.truth = TextureTruth::kBoth;
    if (f.compressed || f.pvrtc)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    std::vector<float> floats;
    std::vector<uint8_t> packed;
    // The memory is about to hold what GL has, so it is marked as seen in this execution and
    // UploadIfNeeded does not copy the same pixels straight back.
    in.memorySeen = execution;
    for (uint64_t slice = 0; slice < t->sliceCount(); ++slice)
        for (uint64_t level = 0; level < t->mipmapLevelCount(); ++level)
        {
            const size_t index = slice * t->mipmapLevelCount() + level;
            uint8_t* data = in.LevelData(index);
            const GLsizei w = (GLsizei)t->levelWidth(level), h = (GLsizei)t->levelHeight(level);
            const uint64_t depth = t->levelDepth(level);
            // A level's memory holds its depth planes one after another, so its size divided by
            // the depth is the distance from one plane to the next.
            const size_t image = in.LevelSize(index) / depth;
            for (uint64_t z = 0; z < depth; ++z)
            {
                // A framebuffer attachment is a single 2D image, so each plane, layer or face is
                // attached in turn.
                if (in.glTarget == GL_TEXTURE_3D || in.glTarget == GL_TEXTURE_2D_ARRAY)
                    glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, in.glTexture,
                                              (GLint)level,
                                              (GLint)(in.glTarget == GL_TEXTURE_3D ? z : slice));
                else
                    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                           in.glTarget == GL_TEXTURE_CUBE_MAP
                                               ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice)
                                               : GL_TEXTURE_2D,
                                           in.glTexture, (GLint)level);
                uint8_t* out = data + z * image;
                // Rows of the caller's memory are longer than the texture's: read packed, then copied.
                const size_t packedRow = (size_t)w * GetPixelFormatInfo(t->pixelFormat())->bytesPerBlock;
                const bool strided = in.external != nullptr && in.externalRowBytes != packedRow;
                if (strided)
                {
                    // Filled from the caller's rows first. A format that none of the branches
                    // below reads is then written back with the bytes it already had, not with
                    // zeros.
                    packed.assign(packedRow * (size_t)h, 0);
                    for (GLsizei y = 0; y < h; ++y)
                        std::memcpy(packed.data() + (size_t)y * packedRow,
                                    data + (size_t)y * in.externalRowBytes, packedRow);
                    out = packed.data();
                }
                if (f.type == GL_UNSIGNED_BYTE && f.format == GL_RGBA)
                {
                    // Covers RGBA8 and BGRA8 with their sRGB forms. GL returns RGBA order, so BGRA
                    // textures are swapped back before the memory is used.
                    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
                    if (f.bgra)
                        SwizzleBGRA(out, (size_t)w * h);
                }
                else if (!f.integer && (f.type == GL_FLOAT || f.type == GL_HALF_FLOAT))
                {
                    // Reading float attachments as four float channels is the combination OpenGL
                    // ES always accepts, so all four are read and only those the format stores are
                    // kept.
                    floats.resize((size_t)w * h * 4);
                    glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, floats.data());
                    // For an RG16F texture there are 2 channels: channel 1 of pixel 3 comes from
                    // floats[13] and goes to byte (3 * 2 + 1) * 2 = 14.
                    const int channels = f.format == GL_RGBA ? 4 : f.format == GL_RG ? 2 : 1;
                    for (size_t p = 0; p < (size_t)w * h; ++p)
                        for (int c = 0; c < channels; ++c)
                        {
                            if (f.type == GL_FLOAT)
                                std::memcpy(out + (p * channels + c) * 4, &floats[p * 4 + c], 4);
                            else
                            {
                                const uint16_t half = FloatToHalf(floats[p * 4 + c]);
                                std::memcpy(out + (p * channels + c) * 2, &half, 2);
                            }
                        }
                }
                else if (f.format == GL_RED && f.type == GL_UNSIGNED_BYTE)
                {
                    // A one-channel image is also read as RGBA and its red byte kept. This serves
                    // alpha-only textures too, whose alpha is stored in red.
                    std::vector<uint8_t> rgba((size_t)w * h * 4);
                    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
                    for (size_t p = 0; p < (size_t)w * h; ++p)
                        out[p] = rgba[p * 4];
                }
                // Other formats keep the memory they had: they are not read back here.
                if (strided)
                    for (GLsizei y = 0; y < h; ++y)
                        std::memcpy(data + (size_t)y * in.externalRowBytes,
                                    packed.data() + (size_t)y * packedRow, packedRow);
            }
        }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Builds the GL program of a pipeline and everything Draw looks up later: uniform locations,
// texture units and constexpr samplers. On failure it returns false with the messages in the log
// and the program left at 0 if it had reached linking.
bool Device::Executor::CompileProgram(RenderPipelineState::Internal& pl, std::string& log)
{
    auto prepare = [this](std::string text)
    {
        // A #version directive has to come first in GLSL, so the define goes in after the first
        // line break. Only the vertex text is passed through here, as that is where clip depth is
        // written.
        if (depthRemap)
            text.insert(text.find('\n') + 1, "#define XLT_DEPTH_REMAP 1\n");
        return text;
    };
    GLuint vs = CompileShader(GL_VERTEX_SHADER, prepare(pl.vertexFunction->reflection().glsl), log);
    // OpenGL ES needs a fragment shader to link a program, so a pipeline without a fragment
    // function, such as a depth-only one, gets this empty one.
    static const char kEmptyFragment[] = "#version 300 es\nvoid main() {}\n";
    GLuint fs = CompileShader(
        GL_FRAGMENT_SHADER,
        pl.fragmentFunction ? pl.fragmentFunction->reflection().glsl : std::string(kEmptyFragment), log);
    // Both stages are compiled before the check, so the log can hold the errors of both. Whichever
    // shader did compile is deleted here.
    if (vs == 0 || fs == 0)
    {
        if (vs != 0)
            glDeleteShader(vs);
        if (fs != 0)
            glDeleteShader(fs);
        return false;
    }
    pl.program = glCreateProgram();
    glAttachShader(pl.program, vs);
    glAttachShader(pl.program, fs);
    glLinkProgram(pl.program);
    // Attached shaders stay alive until the program goes, so they can be released already, before
    // the link result is known.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(pl.program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        char buffer[4096] = {};
        glGetProgramInfoLog(pl.program, sizeof(buffer) - 1, nullptr, buffer);
        log += buffer;
        glDeleteProgram(pl.program);
        pl.program = 0;
        return false;
    }
    // glUniform1i works on the program in use, so it must be bound before the texture units are
    // assigned below.
    glUseProgram(pl.program);
    const Function* functions[2] = {pl.vertexFunction.get(), pl.fragmentFunction.get()};
    for (int stage = 0; stage < 2; ++stage)
    {
        if (functions[stage] == nullptr)
            continue;
        const ShaderReflection& r = functions[stage]->reflection();
        for (const ReflectedBuffer& cb : r.buffers)
        {
            std::vector<int32_t> locations;
            for (const ReflectedMember& m : cb.members)
            {
                // An array uniform is looked up by its first element. A member m of four elements
                // is asked for as the uniform name followed by ".m[0]", and one element or none
                // leaves out the suffix.
                std::string name = cb.uniformName + "." + m.name + (m.arrayCount > 1 ? "[0]" : "");
                // A member the GL compiler dropped has location -1. It is stored all the same,
                // because ApplyUniforms finds locations by the position of buffer and member.
                locations.push_back(glGetUniformLocation(pl.program, name.c_str()));
            }
            pl.uniformLocations[stage].push_back(locations);
        }
        for (const ReflectedTexture& t : r.textures)
        {
            const GLint location = glGetUniformLocation(pl.program, t.uniformName.c_str());
            // Texture units are fixed per stage and index, with the fragment stage starting after
            // all vertex slots. Draw computes the unit with the same formula, so the two must
            // change together.
            if (location >= 0)
                glUniform1i(location, stage * kMaxTextureArguments + t.index);
        }
        for (const ReflectedTexture& t : r.textures)
        {
            if (t.constexprSampler < 0)
            {
                // The zero keeps this list in step with the reflected textures, since Draw reads
                // entry k for texture k.
                pl.constexprSamplers[stage].push_back(0);
                continue;
            }
            const ConstexprSampler& s = r.constexprSamplers[(size_t)t.constexprSampler];
            // Made once per pipeline, as the settings are written in the shader. They carry no
            // anisotropy, so 1 is passed.
            pl.constexprSamplers[stage].push_back(MakeGLSampler(s.minFilter, s.magFilter, s.mipFilter,
                                                                s.sAddress, s.tAddress, s.rAddress, 1,
                                                                UseOf(t), s.compareFunction));
        }
    }
    glUseProgram(0);
    return true;
}

// The GL state a pass works with, as the encoder's calls set it.
struct PassState
{
    // Borrowed like the other pointers here: the recording keeps the objects alive until Execute
    // clears it, which is after the pass.
    RenderPipelineState* pipeline = nullptr;
    Buffer* buffers[2][kMaxBufferArguments] = {};
    uint64_t offsets[2][kMaxBufferArguments] = {};
    Texture* textures[2][kMaxTextureArguments] = {};
    SamplerState* samplers[2][kMaxSamplerArguments] = {};
    DepthStencilState* depthStencil = nullptr;
    uint32_t stencilReference = 0;
    uint64_t cull = CullModeNone, winding = WindingClockwise;
    // One bit for each vertex attribute array the last draw of this pass enabled, so the next draw
    // can switch off those it does not use.
    uint32_t enabledAttributes = 0;
};

namespace
{
// Sets all depth and stencil state together. It runs again when only the reference changes,
// because GL takes the reference in the same call as the compare function and read mask.
void ApplyDepthStencil(const PassState& s, bool hasStencil)
{
    const DepthStencilState* d = s.depthStencil;
    // The depth test stays on even without a depth-stencil state, because GL writes depth only
    // while the test is enabled. GL_ALWAYS with the depth mask off then acts as no test.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(d != nullptr ? CompareToGL(d->depthCompareFunction) : GL_ALWAYS);
    glDepthMask(d != nullptr && d->depthWriteEnabled ? GL_TRUE : GL_FALSE);
    // The stencil test is off when the pass has no stencil texture, even if the state describes
    // stencil work. The shared depth-stencil storage would otherwise be tested and changed.
    if (d == nullptr || !hasStencil || (!d->hasFront && !d->hasBack))
    {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    // A face without its own description gets a default-constructed one, so describing only one
    // face leaves the other with plain defaults.
    StencilDescriptor none;
    const StencilDescriptor& front = d->hasFront ? d->front : none;
    const StencilDescriptor& back = d->hasBack ? d->back : none;
    glStencilFuncSeparate(GL_FRONT, CompareToGL(front.stencilCompareFunction), (GLint)s.stencilReference,
                          front.readMask);
    glStencilFuncSeparate(GL_BACK, CompareToGL(back.stencilCompareFunction), (GLint)s.stencilReference,
                          back.readMask);
    glStencilOpSeparate(GL_FRONT, StencilOpToGL(front.stencilFailureOperation),
                        StencilOpToGL(front.depthFailureOperation),
                        StencilOpToGL(front.depthStencilPassOperation));
    glStencilOpSeparate(GL_BACK, StencilOpToGL(back.stencilFailureOperation),
                        StencilOpToGL(back.depthFailureOperation),
                        StencilOpToGL(back.depthStencilPassOperation));
    glStencilMaskSeparate(GL_FRONT, front.writeMask);
    glStencilMaskSeparate(GL_BACK, back.writeMask);
}

void ApplyCull(const PassState& s)
{
    // Winding is set at the end in either case, so turning culling on later does not depend on the
    // order of the encoder's calls.
    if (s.cull == CullModeNone)
        glDisable(GL_CULL_FACE);
    else
    {
        glEnable(GL_CULL_FACE);
        glCullFace(s.cull == CullModeFront ? GL_FRONT : GL_BACK);
    }
    // Rows are stored from the top, so a turn that is clockwise on the screen is counter-clockwise in
    // GL's window coordinates.
    glFrontFace(s.winding == WindingClockwise ? GL_CCW : GL_CW);
}

// Binds the program and sets the state that belongs to the pipeline. It runs when the pipeline is
// set, not at each draw, so other code that changes blending or colour masks in the middle of a
// pass would have to put them back.
void ApplyPipeline(const RenderPipelineState::Internal& pl)
{
    glUseProgram(pl.program);
    if (pl.blend.blendingEnabled)
    {
        glEnable(GL_BLEND);
        // One blend setting is applied to all colour attachments, while the write masks below are
        // set for each attachment on its own.
        glBlendEquationSeparate(BlendOpToGL(pl.blend.rgbBlendOperation),
                                BlendOpToGL(pl.blend.alphaBlendOperation));
        glBlendFuncSeparate(BlendFactorToGL(pl.blend.sourceRGBBlendFactor),
                            BlendFactorToGL(pl.blend.destinationRGBBlendFactor),
                            BlendFactorToGL(pl.blend.sourceAlphaBlendFactor),
                            BlendFactorToGL(pl.blend.destinationAlphaBlendFactor));
    }
    else
        glDisable(GL_BLEND);
    for (int i = 0; i < kMaxColorAttachments; ++i)
    {
        // The mask bits run from red at 8 down to alpha at 1, so a mask of 9 writes red and alpha
        // and leaves green and blue alone.
        const uint64_t m = pl.writeMask[i];
        glColorMaski((GLuint)i, (m & 8) != 0, (m & 4) != 0, (m & 2) != 0, (m & 1) != 0);
    }
}

} // namespace

// Reads n scalars of a member element into floats or integers.
void ReadScalars(const uint8_t* at, int32_t base, int32_t count, float* floats, int32_t* ints)
{
    // Each base type has its own size in the block: 2 bytes for a half, 1 for a bool and 4
    // otherwise. Only one of the two outputs is written, so callers fill both with zeros first.
    // The copies go through memcpy because a member's address need not be aligned.
    for (int32_t i = 0; i < count; ++i)
    {
        switch (base)
        {
        case kShaderHalf:
        {
            uint16_t h;
            std::memcpy(&h, at + i * 2, 2);
            floats[i] = HalfToFloat(h);
            break;
        }
        case kShaderBool:
            // Any nonzero byte counts as true and is stored as exactly 1.
            ints[i] = at[i] != 0 ? 1 : 0;
            break;
        case kShaderInt:
        case kShaderUInt:
            // The bits are copied unchanged, so an unsigned value above the signed range survives
            // in the int array and can be passed on as unsigned.
            std::memcpy(&ints[i], at + i * 4, 4);
            break;
        default:
            std::memcpy(&floats[i], at + i * 4, 4);
            break;
        }
    }
}

namespace
{

// Sends the constants of both stages to the bound program before a draw. Blocks are read from the
// bound buffers member by member and repacked, because plain GL uniforms do not have the padding
// of the shader's struct layout. Each buffer the functions reflect must be bound, as its pointer
// is used without a check.
void ApplyUniforms(const RenderPipelineState::Internal& pl, const PassState& s)
{
    const Function* functions[2] = {pl.vertexFunction.get(), pl.fragmentFunction.get()};
    std::vector<float> floats;
    std::vector<int32_t> ints;
    for (int stage = 0; stage < 2; ++stage)
    {
        if (functions[stage] == nullptr)
            continue;
        const ShaderReflection& r = functions[stage]->reflection();
        for (size_t k = 0; k < r.buffers.size(); ++k)
        {
            const ReflectedBuffer& cb = r.buffers[k];
            const uint8_t* block = s.buffers[stage][cb.index]->bytes() +
                                   s.offsets[stage][cb.index];
            for (size_t m = 0; m < cb.members.size(); ++m)
            {
                const GLint location = pl.uniformLocations[stage][k][m];
                // The GL compiler removed this member, so there is nothing to set.
                if (location < 0)
                    continue;
                const ReflectedMember& member = cb.members[m];
                const int32_t perElement = member.rows * member.columns;
                floats.assign((size_t)perElement * member.arrayCount, 0.0f);
                ints.assign((size_t)perElement * member.arrayCount, 0);
                const uint32_t scalar = member.base == kShaderHalf ? 2 : member.base == kShaderBool ? 1 : 4;
                // Elements are member.size apart in the block and columns are columnStride apart,
                // but both are packed tightly for GL. In an array of float3 with a size of 16,
                // element 2 is read at byte 32 and written from float 6.
                for (int32_t e = 0; e < member.arrayCount; ++e)
                    for (int32_t c = 0; c < member.columns; ++c)
                        ReadScalars(block + member.offset + e * member.size + c * member.columnStride,
                                    member.base, member.rows,
                                    floats.data() + e * perElement + c * member.rows,
                                    ints.data() + e * perElement + c * member.rows);
                (void)scalar;
                const GLsizei n = member.arrayCount;
                if (member.columns > 1)
                {
                    if (member.columns == 4 && member.rows == 4)
                        glUniformMatrix4fv(location, n, GL_FALSE, floats.data());
                    else if (member.columns == 3 && member.rows == 3)
                        glUniformMatrix3fv(location, n, GL_FALSE, floats.data());
                    else if (member.columns == 2 && member.rows == 2)
                        glUniformMatrix2fv(location, n, GL_FALSE, floats.data());
                    continue;
                }
                // Halves were widened to floats by ReadScalars, so both types use the float calls.
                // Here rows is the vector length and n the number of array elements.
                if (member.base == kShaderFloat || member.base == kShaderHalf)
                {
                    switch (member.rows)
                    {
                    case 1:
                        glUniform1fv(location, n, floats.data());
                        break;
                    case 2:
                        glUniform2fv(location, n, floats.data());
                        break;
                    case 3:
                        glUniform3fv(location, n, floats.data());
                        break;
                    default:
                        glUniform4fv(location, n, floats.data());
                        break;
                    }
                }
                else if (member.base == kShaderUInt)
                {
                    // Same bits seen as unsigned: GL refuses the signed calls for an unsigned
                    // uniform, and no value needs converting.
                    const GLuint* u = reinterpret_cast<const GLuint*>(ints.data());
                    switch (member.rows)
                    {
                    case 1:
                        glUniform1uiv(location, n, u);
                        break;
                    case 2:
                        glUniform2uiv(location, n, u);
                        break;
                    case 3:
                        glUniform3uiv(location, n, u);
                        break;
                    default:
                        glUniform4uiv(location, n, u);
                        break;
                    }
                }
                else
                {
                    // Signed integers and bools share the integer calls, as GL accepts those for
                    // bool uniforms.
                    switch (member.rows)
                    {
                    case 1:
                        glUniform1iv(location, n, ints.data());
                        break;
                    case 2:
                        glUniform2iv(location, n, ints.data());
                        break;
                    case 3:
                        glUniform3iv(location, n, ints.data());
                        break;
                    default:
                        glUniform4iv(location, n, ints.data());
                        break;
                    }
                }
            }
        }
    }
}

// Describes a vertex format in the terms glVertexAttribPointer takes, setting all three outputs.
// Formats not listed are treated as four floats, the same fallback DecodeVertex uses in the
// read-out.
void AttributeFormat(uint64_t format, GLint& components, GLenum& type, GLboolean& normalized)
{
    normalized = GL_FALSE;
    switch (format)
    {
    case VertexFormatUChar2:
        components = 2;
        type = GL_UNSIGNED_BYTE;
        break;
    case VertexFormatUChar3:
        components = 3;
        type = GL_UNSIGNED_BYTE;
        break;
    case VertexFormatUChar4:
        components = 4;
        type = GL_UNSIGNED_BYTE;
        break;
    case VertexFormatUChar4Normalized:
        components = 4;
        type = GL_UNSIGNED_BYTE;
        normalized = GL_TRUE;
        break;
    case VertexFormatHalf2:
        components = 2;
        type = GL_HALF_FLOAT;
        break;
    case VertexFormatHalf3:
        components = 3;
        type = GL_HALF_FLOAT;
        break;
    case VertexFormatHalf4:
        components = 4;
        type = GL_HALF_FLOAT;
        break;
    case VertexFormatFloat:
        components = 1;
        type = GL_FLOAT;
        break;
    case VertexFormatFloat2:
        components = 2;
        type = GL_FLOAT;
        break;
    case VertexFormatFloat3:
        components = 3;
        type = GL_FLOAT;
        break;
    default:
        components = 4;
        type = GL_FLOAT;
        break;
    }
}

// One attribute value of a constant-step layout, as GL's current attribute value.
void SetConstantAttribute(GLuint location, const RenderPipelineState::Internal::Attribute& a,
                          const uint8_t* at)
{
    GLint components = 4;
    GLenum type = GL_FLOAT;
    GLboolean normalized = GL_FALSE;
    AttributeFormat(a.format, components, type, normalized);
    // Components the format lacks keep these values, which are also GL's defaults: a Float2 value
    // arrives as (x, y, 0, 1).
    float v[4] = {0, 0, 0, 1};
    GLuint u[4] = {0, 0, 0, 1};
    for (GLint c = 0; c < components; ++c)
    {
        if (type == GL_FLOAT)
            std::memcpy(&v[c], at + c * 4, 4);
        else if (type == GL_HALF_FLOAT)
        {
            uint16_t h;
            std::memcpy(&h, at + c * 2, 2);
            v[c] = HalfToFloat(h);
        }
        else
        {
            // Byte formats fill both arrays, since only the function's type, checked below,
            // decides which one is sent. The raw byte goes to the integer array and the scaled or
            // plain one to the float array.
            u[c] = at[c];
            v[c] = normalized ? (float)at[c] / 255.0f : (float)at[c];
        }
    }
    // An integer input must get its current value through the integer call; a value set as float
    // would be undefined for it.
    if (a.base == kShaderInt || a.base == kShaderUInt)
        glVertexAttribI4ui(location, u[0], u[1], u[2], u[3]);
    else
        glVertexAttrib4fv(location, v);
}

GLenum PrimitiveToGL(uint64_t type)
{
    // Indexed by the Metal value: points, lines, line strips, triangles, triangle strips. Anything
    // beyond is drawn as triangles.
    static const GLenum kTable[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP};
    return type < 5 ? kTable[type] : GL_TRIANGLES;
}
} // namespace

// Carries out one command buffer from start to finish on the queue thread. Items run in recorded
// order; then caller-owned memory is refreshed, drawables are presented, completion handlers run,
// the recording is released and waiters wake. Later steps rely on earlier ones, so the order has
// to be kept.
void Device::Executor::Execute(CommandBuffer* commandBuffer)
{
    commandBuffer->m_Status.store(CommandBufferStatusScheduled);
    // A new number for each command buffer. UploadIfNeeded compares it with a texture's memorySeen
    // to take in caller-owned memory once per command buffer.
    ++execution;
    writtenOverMemory.clear();
    std::vector<Drawable*> presents;
    for (RecordedItem& item : commandBuffer->recording().items)
    {
        switch (item.kind)
        {
        case RecordedItem::kPresent:
            // Only collected here: presenting waits until all items have run, so work recorded
            // after the present call still reaches the drawable.
            presents.push_back(static_cast<Drawable*>(item.source.get()));
            break;
        case RecordedItem::kCopyBuffer:
        {
            Buffer* source = static_cast<Buffer*>(item.source.get());
            Buffer* destination = static_cast<Buffer*>(item.destination.get());
            // memmove rather than memcpy, because source and destination may be the same buffer
            // with overlapping ranges.
            std::memmove(static_cast<uint8_t*>(destination->contents()) + item.destinationOffset,
                         source->bytes() + item.sourceOffset, item.bytes);
            // Counted again once written: a draw recorded meanwhile may have looked at the old bytes.
            destination->NoteWritten();
            break;
        }
        case RecordedItem::kCopyTexture:
        {
            Texture* source = static_cast<Texture*>(item.source.get());
            Texture* destination = static_cast<Texture*>(item.destination.get());
            UploadIfNeeded(source);
            // The destination is brought up to date too. The copy may cover only part of it, and
            // MarkWritten then makes GL the truth for the whole texture, so the rest must already
            // be there.
            UploadIfNeeded(destination);
            Texture::Internal& s = source->internal();
            Texture::Internal& d = destination->internal();
            auto target = [](const Texture::Internal& in, uint64_t slice) {
                return in.glTarget == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice)
                                                          : in.glTarget;
            };
            // Depth planes are copied one at a time because a framebuffer attachment holds one
            // image. For 3D textures z moves the plane on either side; for other types the slice
            // is fixed.
            for (uint64_t z = 0; z < item.size.depth; ++z)
            {
                glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
                if (s.glTarget == GL_TEXTURE_3D || s.glTarget == GL_TEXTURE_2D_ARRAY)
                    glFramebufferTextureLayer(
                        GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s.glTexture, (GLint)item.sourceLevel,
                        (GLint)(s.glTarget == GL_TEXTURE_3D ? item.sourceOrigin.z + z : item.sourceSlice));
                else
                    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                           target(s, item.sourceSlice), s.glTexture, (GLint)item.sourceLevel);
                glBindTexture(d.glTarget, d.glTexture);
                if (d.glTarget == GL_TEXTURE_3D || d.glTarget == GL_TEXTURE_2D_ARRAY)
                    glCopyTexSubImage3D(d.glTarget, (GLint)item.destinationLevel,
                                        (GLint)item.destinationOrigin.x, (GLint)item.destinationOrigin.y,
                                        (GLint)(d.glTarget == GL_TEXTURE_3D ? item.destinationOrigin.z + z
                                                                            : item.destinationSlice),
                                        (GLint)item.sourceOrigin.x, (GLint)item.sourceOrigin.y,
                                        (GLsizei)item.size.width, (GLsizei)item.size.height);
                else
                    glCopyTexSubImage2D(target(d, item.destinationSlice), (GLint)item.destinationLevel,
                                        (GLint)item.destinationOrigin.x, (GLint)item.destinationOrigin.y,
                                        (GLint)item.sourceOrigin.x, (GLint)item.sourceOrigin.y,
                                        (GLsizei)item.size.width, (GLsizei)item.size.height);
            }
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            MarkWritten(destination);
            break;
        }
        case RecordedItem::kMipmaps:
        {
            Texture* texture = static_cast<Texture*>(item.destination.get());
            // The base level must be in GL before the smaller levels are computed from it.
            UploadIfNeeded(texture);
            Texture::Internal& in = texture->internal();
            glBindTexture(in.glTarget, in.glTexture);
            glGenerateMipmap(in.glTarget);
            MarkWritten(texture);
            break;
        }
        case RecordedItem::kPass:
            ExecutePass(item.pass);
            break;
        }
    }
    glFlush();
    // What the GPU wrote into memory the caller owns is there when the command buffer completes.
    for (Texture* texture : writtenOverMemory)
        ReadBack(texture);
    writtenOverMemory.clear();
    for (Drawable* drawable : presents)
    {
        // The drawable's pixels are put into memory before its layer is told, so the layer finds
        // the finished image there. ReadBack returns at once if the memory is already current.
        ReadBack(drawable->texture());
        drawable->layer()->DrawablePresented(drawable);
    }
    std::vector<std::function<void(CommandBuffer*)>> handlers;
    {
        // The status changes and the handler list is taken under one lock, so nobody holding the
        // mutex sees a completed buffer with handlers still listed. The handlers run outside the
        // lock and can therefore use the command buffer.
        std::lock_guard<std::mutex> lock(commandBuffer->m_Mutex);
        commandBuffer->m_Status.store(CommandBufferStatusCompleted);
        handlers.swap(commandBuffer->m_Completed);
    }
    // Waiters wake after the handlers: what a handler stores is seen by whoever waited.
    for (auto& handler : handlers)
        handler(commandBuffer);
    // The recording holds the pass's objects; they go now, on this thread, after the handlers and
    // before waiters wake, so that a waiter finds the pass storage back in its pool and the objects'
    // counts settled.
    commandBuffer->recording().items.clear();
    {
        std::lock_guard<std::mutex> lock(commandBuffer->m_Mutex);
        commandBuffer->m_HandlersDone = true;
        commandBuffer->m_Done.notify_all();
    }
}

// Sets up the framebuffer for a pass, performs the load actions, replays the encoder's commands
// and performs the store actions. One framebuffer object serves all passes, so each attachment
// point is set or cleared anew.
void Device::Executor::ExecutePass(RecordedPass& pass)
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLenum drawBuffers[kMaxColorAttachments];
    int drawCount = 0;
    auto attach = [&](GLenum point, const PassAttachment& a)
    {
        Texture* t = a.texture.get();
        if (t == nullptr)
        {
            // An unused point is detached, or an attachment of an earlier pass would stay on the
            // shared framebuffer.
            glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
            return;
        }
        // A pass that clears or does not care about memory the caller owns does not take it in first.
        if (t->internal().external != nullptr && a.loadAction != LoadActionLoad)
            EnsureTexture(t);
        else
            UploadIfNeeded(t);
        Texture::Internal& in = t->internal();
        // Multisampled textures are renderbuffers and are attached as such; others are attached by
        // layer, depth plane, cube face or as a plain 2D level.
        if (in.glRenderbuffer != 0)
        {
            glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, 0, 0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, in.glRenderbuffer);
        }
        else if (in.glTarget == GL_TEXTURE_3D || in.glTarget == GL_TEXTURE_2D_ARRAY)
            glFramebufferTextureLayer(GL_FRAMEBUFFER, point, in.glTexture, (GLint)a.level,
                                      (GLint)(in.glTarget == GL_TEXTURE_3D ? a.depthPlane : a.slice));
        else
            glFramebufferTexture2D(GL_FRAMEBUFFER, point,
                                   in.glTarget == GL_TEXTURE_CUBE_MAP
                                       ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + a.slice)
                                       : GL_TEXTURE_2D,
                                   in.glTexture, (GLint)a.level);
    };
    for (int i = 0; i < kMaxColorAttachments; ++i)
    {
        attach(GL_COLOR_ATTACHMENT0 + i, pass.color[i]);
        // Slots keep their positions and gaps are GL_NONE. With textures in slots 0 and 2 the
        // count is 3 and the list is attachment 0, none, attachment 2, so shader output 2 still
        // reaches slot 2.
        drawBuffers[i] = pass.color[i].texture ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GLenum(GL_NONE);
        if (pass.color[i].texture)
            drawCount = i + 1;
    }
    glDrawBuffers(drawCount, drawBuffers);
    // Depth and stencil are one GL attachment: a pass's stencil lives with its depth texture.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    // The depth texture is chosen when both are given, and the stencil texture is used only when
    // there is no depth.
    const PassAttachment* depthStencil = pass.depth.texture     ? &pass.depth
                                         : pass.stencil.texture ? &pass.stencil
                                                                : nullptr;
    if (depthStencil != nullptr)
        attach(GL_DEPTH_STENCIL_ATTACHMENT, *depthStencil);
    else
        attach(GL_DEPTH_STENCIL_ATTACHMENT, PassAttachment());
    const bool hasStencil = (bool)pass.stencil.texture;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        std::fprintf(stderr,
                     "Metal layer: a render pass's attachments make no complete GL framebuffer; skipped\n");
        return;
    }
    // GL clears obey the scissor and the write masks, and the previous pass may have left any of
    // these behind. Without the reset, a clear could miss part of an attachment or some of its
    // channels.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glViewport(0, 0, (GLsizei)pass.width, (GLsizei)pass.height);
    glDepthRangef(0.0f, 1.0f);
    // Load actions.
    uint32_t noiseMask = 0;
    for (int i = 0; i < kMaxColorAttachments; ++i)
    {
        const PassAttachment& a = pass.color[i];
        if (!a.texture)
            continue;
        const GLFormat f = GetGLFormat(a.texture->pixelFormat());
        // Integer attachments are cleared even when their contents do not matter, because the
        // noise program writes float outputs, which do not fit an integer attachment.
        if (a.loadAction == LoadActionClear || (a.loadAction == LoadActionDontCare && f.integer))
        {
            if (f.integer)
            {
                // Integer attachments need the unsigned clear call with the colour converted to
                // whole numbers; the float call is not defined for them.
                const GLuint v[4] = {(GLuint)a.clearColor.red, (GLuint)a.clearColor.green,
                                     (GLuint)a.clearColor.blue, (GLuint)a.clearColor.alpha};
                glClearBufferuiv(GL_COLOR, i, v);
            }
            else
            {
                const GLfloat v[4] = {(float)a.clearColor.red, (float)a.clearColor.green,
                                      (float)a.clearColor.blue, (float)a.clearColor.alpha};
                glClearBufferfv(GL_COLOR, i, v);
            }
        }
        else if (a.loadAction == LoadActionDontCare)
            noiseMask |= 1u << i;
    }
    // Fills the attachments in the mask with pseudo-random pixels, so contents that a pass
    // declared as not needed are visibly unusable. It changes the program, blending, colour mask
    // and test state and restores only the draw buffers, so it runs before the encoder's state is
    // set up or after the last draw.
    auto noise = [&](uint32_t mask)
    {
        if (mask == 0)
            return;
        GLenum only[kMaxColorAttachments];
        for (int i = 0; i < kMaxColorAttachments; ++i)
            only[i] = (mask & (1u << i)) != 0 ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GLenum(GL_NONE);
        // Limits the writes to the chosen attachments: mask 2 gives none, attachment 1, and leaves
        // attachment 0 as it was.
        glDrawBuffers(drawCount, only);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glUseProgram(noiseProgram);
        glUniform1ui(glGetUniformLocation(noiseProgram, "seed"), noiseSeed++);
        // The triangle needs no vertex data, so attribute arrays enabled by earlier draws are
        // turned off and do not take part in the draw.
        for (uint32_t k = 0; k < 16; ++k)
            glDisableVertexAttribArray(k);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDrawBuffers(drawCount, drawBuffers);
    };
    noise(noiseMask);
    if (pass.depth.texture)
    {
        if (pass.depth.loadAction != LoadActionLoad)
        {
            // Don't care leaves a value no test expects.
            const GLfloat depth =
                pass.depth.loadAction == LoadActionClear ? (float)pass.depth.clearDepth : 0.373f;
            glClearBufferfv(GL_DEPTH, 0, &depth);
        }
    }
    // Stencil is cleared by its own load action, apart from depth, so a pass can load one and
    // clear the other.
    if (depthStencil != nullptr && pass.stencil.texture && pass.stencil.loadAction != LoadActionLoad)
    {
        const GLint stencil =
            pass.stencil.loadAction == LoadActionClear ? (GLint)pass.stencil.clearStencil : 0x5A;
        glClearBufferiv(GL_STENCIL, 0, &stencil);
    }
    // The encoder's defaults.
    PassState s;
    // Turned on only now, after the clears and the noise. It stays on for the pass, starting with
    // the full pass area, so a scissor command needs only to change the rectangle.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, (GLsizei)pass.width, (GLsizei)pass.height);
    glDisable(GL_POLYGON_OFFSET_FILL);
    // Applied from the fresh PassState, so nothing set by the previous pass carries over when the
    // encoder sets no depth, stencil or cull state of its own.
    ApplyDepthStencil(s, hasStencil);
    ApplyCull(s);
    glBindVertexArray(vertexArray);
    for (RenderCommand& c : pass.commands)
    {
        switch (c.kind)
        {
        case RenderCommand::kPipeline:
            s.pipeline = static_cast<RenderPipelineState*>(c.object);
            // Applied to GL straight away, while buffers, textures and samplers are only noted in
            // the pass state and bound when a draw needs them.
            ApplyPipeline(s.pipeline->internal());
            break;
        case RenderCommand::kDepthStencil:
            s.depthStencil = static_cast<DepthStencilState*>(c.object);
            ApplyDepthStencil(s, hasStencil);
            break;
        case RenderCommand::kStencilReference:
            s.stencilReference = (uint32_t)c.a;
            ApplyDepthStencil(s, hasStencil);
            break;
        case RenderCommand::kCull:
            s.cull = c.a;
            ApplyCull(s);
            break;
        case RenderCommand::kWinding:
            s.winding = c.a;
            ApplyCull(s);
            break;
        case RenderCommand::kDepthBias:
        {
            const std::array<double, 6>& v = pass.values[c.a];
            if (v[0] != 0.0 || v[1] != 0.0)
            {
                glEnable(GL_POLYGON_OFFSET_FILL);
                // The recorded values are bias first and slope second, but GL takes the slope
                // factor first, so they are passed the other way round.
                glPolygonOffset((float)v[1], (float)v[0]);
            }
            else
                glDisable(GL_POLYGON_OFFSET_FILL);
            break;
        }
        case RenderCommand::kFill:
            break;
        case RenderCommand::kViewport:
        {
            const std::array<double, 6>& v = pass.values[c.a];
            // GL takes whole pixels, so fractional viewports are rounded to the nearest: 10.5
            // becomes 11.
            glViewport((GLint)std::lround(v[0]), (GLint)std::lround(v[1]), (GLsizei)std::lround(v[2]),
                       (GLsizei)std::lround(v[3]));
            glDepthRangef((float)v[4], (float)v[5]);
            break;
        }
        case RenderCommand::kScissor:
            // Passed without flipping y: rows are stored from the top, so Metal's y already counts
            // in the direction of GL's rows.
            glScissor((GLint)c.a, (GLint)c.b, (GLsizei)c.c, (GLsizei)c.d);
            break;
        case RenderCommand::kBuffer:
            s.buffers[c.a][c.b] = static_cast<Buffer*>(c.object);
            s.offsets[c.a][c.b] = c.c;
            break;
        case RenderCommand::kTexture:
            s.textures[c.a][c.b] = static_cast<Texture*>(c.object);
            break;
        case RenderCommand::kSampler:
            s.samplers[c.a][c.b] = static_cast<SamplerState*>(c.object);
            break;
        case RenderCommand::kDraw:
            Draw(pass, s, c);
            break;
        }
    }
    // Store actions.
    uint32_t storeNoise = 0;
    for (int i = 0; i < kMaxColorAttachments; ++i)
    {
        PassAttachment& a = pass.color[i];
        if (!a.texture)
            continue;
        if (a.storeAction == StoreActionMultisampleResolve)
        {
            Texture* r = a.resolveTexture.get();
            UploadIfNeeded(r);
            // The second framebuffer takes the resolve texture as draw target while the pass's
            // framebuffer is read, since a blit needs a framebuffer on each side.
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, readFramebuffer);
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   r->internal().glTexture, 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            // Picks the attachment to resolve, because a blit reads only the selected read buffer.
            // It is set back to attachment 0 afterwards.
            glReadBuffer(GL_COLOR_ATTACHMENT0 + i);
            const GLenum single = GL_COLOR_ATTACHMENT0;
            glDrawBuffers(1, &single);
            // Blits obey the scissor, so one left by the encoder would cut the resolve short.
            glDisable(GL_SCISSOR_TEST);
            // OpenGL ES requires equal source and destination rectangles when the source is
            // multisampled, so the whole pass area is copied at its own size and position.
            glBlitFramebuffer(0, 0, (GLint)pass.width, (GLint)pass.height, 0, 0, (GLint)pass.width,
                              (GLint)pass.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            MarkWritten(r);
        }
        else if (a.storeAction == StoreActionDontCare && !GetGLFormat(a.texture->pixelFormat()).integer &&
                 a.texture->sampleCount() == 1)
            storeNoise |= 1u << i;
        // Marked for each colour attachment whatever its store action, since clears, draws or
        // noise may have changed its GL contents.
        MarkWritten(a.texture.get());
    }
    if (storeNoise != 0)
    {
        // The encoder's last scissor and viewport may cover only part of the pass; the noise has
        // to cover it all.
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, (GLsizei)pass.width, (GLsizei)pass.height);
        noise(storeNoise);
    }
}

// Performs one draw from the state gathered so far. It finds the range of vertices fetched,
// uploads that part of each vertex stream, sets attributes, constants, textures and samplers, and
// then issues the GL draw. The ranges are checked before any GL state changes, so a refused draw
// leaves nothing half set.
void Device::Executor::Draw(const RecordedPass&, PassState& s, const RenderCommand& c)
{
    const RenderPipelineState::Internal& pl = s.pipeline->internal();
    // The pipeline has no linked program, so there is nothing to draw with.
    if (pl.program == 0)
        return;
    // The vertices fetched: an indexed draw's from its indices as they are now (the recorder kept a
    // range that held them when it was encoded; the memory may have been written since).
    uint64_t minVertex = c.minIndex, maxVertex = c.maxIndex;
    if (c.indexed)
    {
        const Buffer* source = static_cast<const Buffer*>(c.object);
        const uint64_t size = c.d == IndexTypeUInt16 ? 2 : 4;
        // The index range itself has to lie within the buffer before any index is read from it.
        if (!RangeWithin(c.e, c.c, size, source->length()))
            return;
        const uint8_t* bytes = source->bytes() + c.e;
        // Opposite extremes, so the first index replaces both. With indices 12, 10, 13 the range
        // becomes 10 to 13.
        uint32_t lowest = UINT32_MAX, highest = 0;
        for (uint64_t k = 0; k < c.c; ++k)
        {
            uint32_t v = 0;
            if (size == 2)
            {
                uint16_t h;
                std::memcpy(&h, bytes + k * 2, 2);
                v = h;
            }
            else
                std::memcpy(&v, bytes + k * 4, 4);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        minVertex = lowest;
        maxVertex = highest;
    }
    // Vertex streams: each buffer's fetched range goes to a stream buffer of its index.
    // The byte range of each per-vertex stream, from its first to the end of its last fetched vertex
    // (the recorder refused draws whose vertices do not fit their buffers; a range that no longer does,
    // indices written since, or that 64 bits cannot hold, is not drawn).
    struct StreamRange
    {
        uint64_t start = 0, end = 0;
    };
    StreamRange ranges[31];
    for (int i = 0; i < 31; ++i)
    {
        const RenderPipelineState::Internal::Attribute& a = pl.attributes[i];
        const RenderPipelineState::Internal::Layout& layout = pl.layouts[a.bufferIndex];
        // Constant-step attributes read a single value, not one per vertex, and get no stream
        // range.
        if (!a.used || layout.stepFunction == VertexStepFunctionConstant)
            continue;
        const Buffer* buffer = s.buffers[0][a.bufferIndex];
        // The bytes left in the buffer after the bound offset; the range values below count from
        // that offset.
        const uint64_t held = buffer->length() - s.offsets[0][a.bufferIndex];
        StreamRange& range = ranges[a.bufferIndex];
        uint64_t lastStart = 0, attributeStart = 0, attributeEnd = 0;
        // With vertices 10 to 13 and a stride of 32, the range starts at byte 320, the last vertex
        // at 416 and the end is 448. A three-float attribute at offset 12 then ends at 440, which
        // must be within the bytes held. Each step refuses a result that does not fit 64 bits.
        if (!RangeEnd(0, minVertex, layout.stride, range.start) ||
            !RangeEnd(0, maxVertex, layout.stride, lastStart) ||
            !RangeEnd(lastStart, 1, layout.stride, range.end) || range.start >= held || maxVertex < minVertex ||
            !RangeEnd(lastStart, 1, a.offset, attributeStart) ||
            !RangeEnd(attributeStart, 1, (uint64_t)VertexFormatByteSize(a.format), attributeEnd) ||
            attributeEnd > held)
            return;
        // The last vertex may lack its trailing padding. If only 440 bytes are held in that
        // example, the upload stops at 440 rather than 448, and the attribute is still complete.
        range.end = std::min(range.end, held);
    }
    uint64_t uploaded = 0;
    uint32_t enabled = 0;
    for (int i = 0; i < 31; ++i)
    {
        const RenderPipelineState::Internal::Attribute& a = pl.attributes[i];
        if (!a.used)
            continue;
        Buffer* buffer = s.buffers[0][a.bufferIndex];
        const RenderPipelineState::Internal::Layout& layout = pl.layouts[a.bufferIndex];
        const uint8_t* base = buffer->bytes() + s.offsets[0][a.bufferIndex];
        if (layout.stepFunction == VertexStepFunctionConstant)
        {
            // A disabled array makes GL use the current attribute value for each vertex, which is
            // how one constant value serves the whole draw.
            glDisableVertexAttribArray((GLuint)i);
            SetConstantAttribute((GLuint)i, a, base + a.offset);
            continue;
        }
        // Attributes that share a buffer also share its stream, so the bit for the buffer index
        // keeps it from being uploaded again for each of them.
        if ((uploaded & (1ull << a.bufferIndex)) == 0)
        {
            const StreamRange& range = ranges[a.bufferIndex];
            glBindBuffer(GL_ARRAY_BUFFER, streamBuffers[a.bufferIndex]);
            glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(range.end - range.start), base + range.start,
                         GL_STREAM_DRAW);
            uploaded |= 1ull << a.bufferIndex;
        }
        // glVertexAttribPointer records the buffer bound at the time of the call, so the right
        // stream is bound again even when its upload was skipped.
        glBindBuffer(GL_ARRAY_BUFFER, streamBuffers[a.bufferIndex]);
        GLint components = 4;
        GLenum type = GL_FLOAT;
        GLboolean normalized = GL_FALSE;
        AttributeFormat(a.format, components, type, normalized);
        glEnableVertexAttribArray((GLuint)i);
        enabled |= 1u << i;
        // Integer inputs need the integer call, or GL would convert the values to floats. The
        // pointer is the attribute's offset alone, because the stream starts at the first fetched
        // vertex.
        if (a.base == kShaderInt || a.base == kShaderUInt)
            glVertexAttribIPointer((GLuint)i, components, type, (GLsizei)layout.stride,
                                   (const void*)(uintptr_t)a.offset);
        else
            glVertexAttribPointer((GLuint)i, components, type, normalized, (GLsizei)layout.stride,
                                  (const void*)(uintptr_t)a.offset);
    }
    // Arrays left on by the previous draw of the pass are switched off when this pipeline does not
    // use them, so GL does not fetch from streams that no longer belong to the draw.
    for (int i = 0; i < 16; ++i)
        if ((s.enabledAttributes & (1u << i)) != 0 && (enabled & (1u << i)) == 0 && !pl.attributes[i].used)
            glDisableVertexAttribArray((GLuint)i);
    s.enabledAttributes = enabled;
    ApplyUniforms(pl, s);
    const Function* functions[2] = {pl.vertexFunction.get(), pl.fragmentFunction.get()};
    for (int stage = 0; stage < 2; ++stage)
    {
        if (functions[stage] == nullptr)
            continue;
        const std::vector<ReflectedTexture>& textures = functions[stage]->reflection().textures;
        for (size_t k = 0; k < textures.size(); ++k)
        {
            const ReflectedTexture& t = textures[k];
            Texture* texture = s.textures[stage][t.index];
            UploadIfNeeded(texture);
            // The same unit that CompileProgram wrote into the sampler uniform for this stage and
            // index.
            const GLuint unit = (GLuint)(stage * kMaxTextureArguments + t.index);
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(texture->internal().glTarget, texture->internal().glTexture);
            GLuint sampler = 0;
            if (t.samplerIndex >= 0)
            {
                SamplerState* state = s.samplers[stage][t.samplerIndex];
                const SamplerUse use = UseOf(t);
                // GL samplers are made on first use, one for each kind of use. One Metal sampler
                // may be paired with a colour texture and a depth texture, which need different
                // filter and compare settings.
                if (state->glSamplers[use] == 0)
                {
                    const SamplerDescriptor& d = state->descriptor();
                    state->glSamplers[use] =
                        MakeGLSampler(d.minFilter, d.magFilter, d.mipFilter, d.sAddressMode, d.tAddressMode,
                                      d.rAddressMode, d.maxAnisotropy, use, d.compareFunction);
                    // Kept beside the GL names so that it is known which device they were made on.
                    state->glDevice = device;
                }
                sampler = state->glSamplers[use];
            }
            else if (t.constexprSampler >= 0)
                sampler = pl.constexprSamplers[stage][k];
            // Sampler 0 means no sampler object, in which case GL uses the texture's own
            // parameters. Binding it also removes a sampler that an earlier draw left on this
            // unit.
            glBindSampler(unit, sampler);
        }
    }
    glActiveTexture(GL_TEXTURE0);
    const GLenum mode = PrimitiveToGL(c.a);
    if (c.indexed)
    {
        // Indices rebased on the first uploaded vertex.
        Buffer* source = static_cast<Buffer*>(c.object);
        const uint8_t* bytes = source->bytes() + c.e;
        // Indices are widened to 32 bits whatever their recorded size, so one GL index type serves
        // both.
        std::vector<uint32_t> indices(c.c);
        for (uint64_t k = 0; k < c.c; ++k)
        {
            uint32_t index = 0;
            if (c.d == IndexTypeUInt16)
            {
                uint16_t v;
                std::memcpy(&v, bytes + k * 2, 2);
                index = v;
            }
            else
                std::memcpy(&index, bytes + k * 4, 4);
            // The streams were uploaded from minVertex on, so that vertex is element 0 in GL: with
            // a lowest index of 10, index 12 becomes 2.
            indices[k] = index - (uint32_t)minVertex;
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(indices.size() * 4), indices.data(),
                     GL_STREAM_DRAW);
        // The null pointer is an offset of zero into the element buffer bound just above.
        glDrawElements(mode, (GLsizei)c.c, GL_UNSIGNED_INT, nullptr);
    }
    else
        glDrawArrays(mode, 0, (GLsizei)c.c);
}
} // namespace mtl
