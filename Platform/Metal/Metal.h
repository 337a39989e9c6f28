#pragma once
// Our own Metal layer: Linux has no Metal. The objects and calls the engine's Metal backend sends,
// named by their Metal class and selector (a selector "setPixelFormat:" is the member setPixelFormat),
// reference counted (Ref<T>: what a "new", "alloc"/"init" or "copy" call answers is owned by the
// caller; everything else is kept alive by the Ref that receives it).
//
// Buffers and textures are memory with each format's real sizes and strides; command buffers run in
// commit order on the device's queue thread, completion handlers after them. The queue thread carries
// every render pass, pipeline, depth-stencil and sampler state and draw out on an OpenGL ES 3 context
// of its own (Mesa), with GL_EXT_clip_control giving Metal's depth range; the Metal shading-language
// subset below is translated to GLSL ES 3.00 by MetalShaderCompiler.
//
// Validation is done as the platform's validation layer does it: a wrong call prints
// "Metal validation: <call>: <what>" and does nothing.
//
// What cannot be shown here: that the platform's own compiler accepts our texts (only our subset is
// checked); GPU timing; tile memory (load and store actions are carried out on whole attachments);
// order across queues (every queue of a device runs on its one queue thread); per-attachment blending
// (attachment 0's blend state applies to all); triangle fill mode Lines (drawn filled); separate
// stencil textures (a pass's stencil lives with its depth texture); formats Mesa cannot sample (PVRTC:
// stored and validated, decoded on upload by the decoder the engine installs; without one they upload
// as black).
//
// The shading-language subset: #include <metal_stdlib>, using namespace metal; the preprocessor's
// object-like #define and #undef, and #if / #ifdef / #ifndef / #elif / #else / #endif over defined(),
// !, &&, ||, ==, != and numbers (so that one text serves every keyword variant); structs of scalar,
// vector and matrix members with [[attribute(n)]], [[position]], [[color(n)]], [[user(..)]]; file-scope
// constexpr samplers (address::, filter::, mip_filter::, compare_func::, coord::normalized); vertex and
// fragment functions with one [[stage_in]] struct, constant buffers "constant T& name [[buffer(n)]]",
// textures texture2d<T>, texturecube<T>, texture3d<T>, depth2d<float> [[texture(n)]] and samplers
// [[sampler(n)]]; locals with brace initialisers; if / else; for loops with break and continue; return;
// swizzles; tex.sample(s, coord) and tex.sample(s, coord, level(l)); depth.sample_compare(s, coord,
// reference) (a depth texture is either compared or sampled in one function, not both); the built-in
// functions abs, ceil, clamp, cos, cross, dot, exp, exp2, floor, fract, fmod, length, log, log2, max, min,
// mix, normalize, pow, reflect, rsqrt, saturate, sign, sin, smoothstep, sqrt, step, tan, trunc,
// discard_fragment. Depth textures sampled without a comparison are read unfiltered (Depth32Float is
// not filterable).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mtl
{
class Object
{
public:
    explicit Object(const char* className) : m_ClassName(className) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    void retain() { m_Refs.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_Refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t retainCount() const { return m_Refs.load(); }
    const char* className() const { return m_ClassName; }
    const std::string& label() const { return m_Label; }
    void setLabel(const std::string& label) { m_Label = label; }

private:
    std::atomic<int32_t> m_Refs{1};
    const char* m_ClassName;
    std::string m_Label;
};

// Counted reference. Adopt takes over the +1 of a new object; the constructor from a pointer retains.
template <class T> class Ref
{
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : m_Object(object)
    {
        if (m_Object != nullptr)
            m_Object->retain();
    }
    static Ref Adopt(T* object)
    {
        Ref r;
        r.m_Object = object;
        return r;
    }
    Ref(const Ref& other) : Ref(other.m_Object) {}
    Ref(Ref&& other) noexcept : m_Object(other.m_Object) { other.m_Object = nullptr; }
    template <class U> Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}
    ~Ref()
    {
        if (m_Object != nullptr)
            m_Object->release();
    }
    Ref& operator=(Ref other) noexcept
    {
        std::swap(m_Object, other.m_Object);
        return *this;
    }
    T* get() const { return m_Object; }
    T* operator->() const { return m_Object; }
    T& operator*() const { return *m_Object; }
    explicit operator bool() const { return m_Object != nullptr; }
    bool operator==(const Ref& other) const { return m_Object == other.m_Object; }
    bool operator!=(const Ref& other) const { return m_Object != other.m_Object; }
    // Hands the +1 to the caller (for storing in a raw slot).
    T* detach()
    {
        T* object = m_Object;
        m_Object = nullptr;
        return object;
    }

private:
    T* m_Object = nullptr;
};

// Pixel formats (numbers as on the platform).
enum PixelFormat : uint64_t
{
    PixelFormatInvalid = 0,
    PixelFormatA8Unorm = 1,
    PixelFormatR8Unorm = 10,
    PixelFormatR8Unorm_sRGB = 11,
    PixelFormatR16Unorm = 20,
    PixelFormatR16Float = 25,
    PixelFormatB5G6R5Unorm = 40,
    PixelFormatA1BGR5Unorm = 41,
    PixelFormatABGR4Unorm = 42,
    PixelFormatR32Uint = 53,
    PixelFormatR32Float = 55,
    PixelFormatRG16Float = 65,
    PixelFormatRGBA8Unorm = 70,
    PixelFormatRGBA8Unorm_sRGB = 71,
    PixelFormatBGRA8Unorm = 80,
    PixelFormatBGRA8Unorm_sRGB = 81,
    PixelFormatRGB10A2Unorm = 90,
    PixelFormatRG11B10Float = 92,
    PixelFormatRG32Uint = 103,
    PixelFormatRG32Float = 105,
    PixelFormatRGBA16Float = 115,
    PixelFormatRGBA32Uint = 123,
    PixelFormatRGBA32Float = 125,
    PixelFormatPVRTC_RGB_2BPP = 160,
    PixelFormatPVRTC_RGB_2BPP_sRGB = 161,
    PixelFormatPVRTC_RGB_4BPP = 162,
    PixelFormatPVRTC_RGB_4BPP_sRGB = 163,
    PixelFormatPVRTC_RGBA_2BPP = 164,
    PixelFormatPVRTC_RGBA_2BPP_sRGB = 165,
    PixelFormatPVRTC_RGBA_4BPP = 166,
    PixelFormatPVRTC_RGBA_4BPP_sRGB = 167,
    PixelFormatEAC_R11Unorm = 170,
    PixelFormatEAC_R11Snorm = 172,
    PixelFormatEAC_RG11Unorm = 174,
    PixelFormatEAC_RG11Snorm = 176,
    PixelFormatEAC_RGBA8 = 178,
    PixelFormatEAC_RGBA8_sRGB = 179,
    PixelFormatETC2_RGB8 = 180,
    PixelFormatETC2_RGB8_sRGB = 181,
    PixelFormatETC2_RGB8A1 = 182,
    PixelFormatETC2_RGB8A1_sRGB = 183,
    PixelFormatDepth32Float = 252,
    PixelFormatStencil8 = 253,
};

// Storage of one format: bytes per pixel, or for block formats the block size and bytes per block;
// minimum block counts for PVRTC. Null for formats this layer does not know (Invalid included).
struct PixelFormatInfo
{
    PixelFormat format;
    uint32_t bytesPerBlock;
    uint32_t blockWidth;
    uint32_t blockHeight;
    uint32_t minBlocksX;
    uint32_t minBlocksY;
    bool renderable;
    bool depth;
    bool stencil;
    bool srgb;
};
const PixelFormatInfo* GetPixelFormatInfo(uint64_t format);
// Bytes of one row and of one image of a level; false for unknown formats.
bool GetLevelByteSizes(uint64_t format, uint32_t width, uint32_t height, uint64_t& rowBytes,
                       uint64_t& imageBytes);

enum LoadAction : uint64_t
{
    LoadActionDontCare = 0,
    LoadActionLoad = 1,
    LoadActionClear = 2
};
enum StoreAction : uint64_t
{
    StoreActionDontCare = 0,
    StoreActionStore = 1,
    StoreActionMultisampleResolve = 2
};
enum PrimitiveType : uint64_t
{
    PrimitiveTypePoint = 0,
    PrimitiveTypeLine = 1,
    PrimitiveTypeLineStrip = 2,
    PrimitiveTypeTriangle = 3,
    PrimitiveTypeTriangleStrip = 4,
};
enum IndexType : uint64_t
{
    IndexTypeUInt16 = 0,
    IndexTypeUInt32 = 1
};
enum CullMode : uint64_t
{
    CullModeNone = 0,
    CullModeFront = 1,
    CullModeBack = 2
};
enum Winding : uint64_t
{
    WindingClockwise = 0,
    WindingCounterClockwise = 1
};
enum TriangleFillMode : uint64_t
{
    TriangleFillModeFill = 0,
    TriangleFillModeLines = 1
};
enum CompareFunction : uint64_t
{
    CompareFunctionNever = 0,
    CompareFunctionLess = 1,
    CompareFunctionEqual = 2,
    CompareFunctionLessEqual = 3,
    CompareFunctionGreater = 4,
    CompareFunctionNotEqual = 5,
    CompareFunctionGreaterEqual = 6,
    CompareFunctionAlways = 7,
};
enum StencilOperation : uint64_t
{
    StencilOperationKeep = 0,
    StencilOperationZero = 1,
    StencilOperationReplace = 2,
    StencilOperationIncrementClamp = 3,
    StencilOperationDecrementClamp = 4,
    StencilOperationInvert = 5,
    StencilOperationIncrementWrap = 6,
    StencilOperationDecrementWrap = 7,
};
enum BlendFactor : uint64_t
{
    BlendFactorZero = 0,
    BlendFactorOne = 1,
    BlendFactorSourceColor = 2,
    BlendFactorOneMinusSourceColor = 3,
    BlendFactorSourceAlpha = 4,
    BlendFactorOneMinusSourceAlpha = 5,
    BlendFactorDestinationColor = 6,
    BlendFactorOneMinusDestinationColor = 7,
    BlendFactorDestinationAlpha = 8,
    BlendFactorOneMinusDestinationAlpha = 9,
    BlendFactorSourceAlphaSaturated = 10,
};
enum BlendOperation : uint64_t
{
    BlendOperationAdd = 0,
    BlendOperationSubtract = 1,
    BlendOperationReverseSubtract = 2,
    BlendOperationMin = 3,
    BlendOperationMax = 4,
};
enum VertexFormat : uint64_t
{
    VertexFormatInvalid = 0,
    VertexFormatUChar2 = 1,
    VertexFormatUChar3 = 2,
    VertexFormatUChar4 = 3,
    VertexFormatUChar4Normalized = 9,
    VertexFormatHalf2 = 25,
    VertexFormatHalf3 = 26,
    VertexFormatHalf4 = 27,
    VertexFormatFloat = 28,
    VertexFormatFloat2 = 29,
    VertexFormatFloat3 = 30,
    VertexFormatFloat4 = 31,
};
enum VertexStepFunction : uint64_t
{
    VertexStepFunctionConstant = 0,
    VertexStepFunctionPerVertex = 1
};
enum TextureType : uint64_t
{
    TextureType1D = 0,
    TextureType1DArray = 1,
    TextureType2D = 2,
    TextureType2DArray = 3,
    TextureType2DMultisample = 4,
    TextureTypeCube = 5,
    TextureType3D = 7,
};
enum SamplerMinMagFilter : uint64_t
{
    SamplerMinMagFilterNearest = 0,
    SamplerMinMagFilterLinear = 1
};
enum SamplerMipFilter : uint64_t
{
    SamplerMipFilterNotMipmapped = 0,
    SamplerMipFilterNearest = 1,
    SamplerMipFilterLinear = 2,
};
enum SamplerAddressMode : uint64_t
{
    SamplerAddressModeClampToEdge = 0,
    SamplerAddressModeMirrorClampToEdge = 1,
    SamplerAddressModeRepeat = 2,
    SamplerAddressModeMirrorRepeat = 3,
    SamplerAddressModeClampToZero = 4,
};
enum CommandBufferStatus : uint64_t
{
    CommandBufferStatusNotEnqueued = 0,
    CommandBufferStatusEnqueued = 1,
    CommandBufferStatusCommitted = 2,
    CommandBufferStatusScheduled = 3,
    CommandBufferStatusCompleted = 4,
    CommandBufferStatusError = 5,
};
enum FunctionType : uint64_t
{
    FunctionTypeVertex = 1,
    FunctionTypeFragment = 2
};
constexpr uint64_t kColorWriteMaskAll = 15;
constexpr int kMaxColorAttachments = 8;
constexpr int kMaxBufferArguments = 31;
constexpr int kMaxTextureArguments = 16;
constexpr int kMaxSamplerArguments = 16;

struct Origin
{
    uint64_t x = 0, y = 0, z = 0;
};
struct Size
{
    uint64_t width = 0, height = 0, depth = 0;
};
struct Region
{
    Origin origin;
    Size size;
    static Region Make2D(uint64_t x, uint64_t y, uint64_t w, uint64_t h) { return {{x, y, 0}, {w, h, 1}}; }
    static Region Make3D(uint64_t x, uint64_t y, uint64_t z, uint64_t w, uint64_t h, uint64_t d)
    {
        return {{x, y, z}, {w, h, d}};
    }
};
struct Viewport
{
    double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 1;
};
struct ScissorRect
{
    uint64_t x = 0, y = 0, width = 0, height = 0;
};
struct ClearColor
{
    double red = 0, green = 0, blue = 0, alpha = 1;
};

// Validation messages: printed to standard error unless a handler is installed; counted either way.
typedef std::function<void(const std::string& message)> ValidationHandler;
void SetValidationHandler(ValidationHandler handler);
uint64_t GetValidationMessageCount();
// "Metal validation: <call>: <what>".
void ReportValidation(const char* call, const std::string& what);

class Device;
class Texture;
class Function;
class Library;

class Error : public Object
{
public:
    Error(std::string description, std::string reason, int32_t line)
        : Object("NSError"), m_Description(std::move(description)), m_Reason(std::move(reason)), m_Line(line)
    {
    }
    const std::string& localizedDescription() const { return m_Description; }
    const std::string& localizedFailureReason() const { return m_Reason; }
    // The source line the error is about (0 when none).
    int32_t line() const { return m_Line; }

private:
    std::string m_Description;
    std::string m_Reason;
    int32_t m_Line;
};

// ---- Descriptors (the 14 classes the bundle answers by name) ----

class StencilDescriptor : public Object
{
public:
    StencilDescriptor() : Object("MTLStencilDescriptor") {}
    uint64_t stencilCompareFunction = CompareFunctionAlways;
    uint64_t stencilFailureOperation = StencilOperationKeep;
    uint64_t depthFailureOperation = StencilOperationKeep;
    uint64_t depthStencilPassOperation = StencilOperationKeep;
    uint32_t readMask = 0xFFFFFFFF;
    uint32_t writeMask = 0xFFFFFFFF;
    void setStencilCompareFunction(uint64_t v) { stencilCompareFunction = v; }
    void setStencilFailureOperation(uint64_t v) { stencilFailureOperation = v; }
    void setDepthFailureOperation(uint64_t v) { depthFailureOperation = v; }
    void setDepthStencilPassOperation(uint64_t v) { depthStencilPassOperation = v; }
    void setReadMask(uint32_t v) { readMask = v; }
    void setWriteMask(uint32_t v) { writeMask = v; }
};

class DepthStencilDescriptor : public Object
{
public:
    DepthStencilDescriptor() : Object("MTLDepthStencilDescriptor") {}
    uint64_t depthCompareFunction = CompareFunctionAlways;
    bool depthWriteEnabled = false;
    Ref<StencilDescriptor> frontFaceStencil;
    Ref<StencilDescriptor> backFaceStencil;
    void setDepthCompareFunction(uint64_t v) { depthCompareFunction = v; }
    void setDepthWriteEnabled(bool v) { depthWriteEnabled = v; }
    void setFrontFaceStencil(StencilDescriptor* v) { frontFaceStencil = v; }
    void setBackFaceStencil(StencilDescriptor* v) { backFaceStencil = v; }
};

class RenderPipelineColorAttachmentDescriptor : public Object
{
public:
    RenderPipelineColorAttachmentDescriptor() : Object("MTLRenderPipelineColorAttachmentDescriptor") {}
    uint64_t pixelFormat = PixelFormatInvalid;
    bool blendingEnabled = false;
    uint64_t rgbBlendOperation = BlendOperationAdd, alphaBlendOperation = BlendOperationAdd;
    uint64_t sourceRGBBlendFactor = BlendFactorOne, sourceAlphaBlendFactor = BlendFactorOne;
    uint64_t destinationRGBBlendFactor = BlendFactorZero, destinationAlphaBlendFactor = BlendFactorZero;
    uint64_t writeMask = kColorWriteMaskAll;
    void setPixelFormat(uint64_t v) { pixelFormat = v; }
    void setBlendingEnabled(bool v) { blendingEnabled = v; }
    void setRgbBlendOperation(uint64_t v) { rgbBlendOperation = v; }
    void setAlphaBlendOperation(uint64_t v) { alphaBlendOperation = v; }
    void setSourceRGBBlendFactor(uint64_t v) { sourceRGBBlendFactor = v; }
    void setSourceAlphaBlendFactor(uint64_t v) { sourceAlphaBlendFactor = v; }
    void setDestinationRGBBlendFactor(uint64_t v) { destinationRGBBlendFactor = v; }
    void setDestinationAlphaBlendFactor(uint64_t v) { destinationAlphaBlendFactor = v; }
    void setWriteMask(uint64_t v) { writeMask = v; }
};

class VertexAttributeDescriptor : public Object
{
public:
    VertexAttributeDescriptor() : Object("MTLVertexAttributeDescriptor") {}
    uint64_t format = VertexFormatInvalid;
    uint64_t offset = 0;
    uint64_t bufferIndex = 0;
    void setFormat(uint64_t v) { format = v; }
    void setOffset(uint64_t v) { offset = v; }
    void setBufferIndex(uint64_t v) { bufferIndex = v; }
};

class VertexBufferLayoutDescriptor : public Object
{
public:
    VertexBufferLayoutDescriptor() : Object("MTLVertexBufferLayoutDescriptor") {}
    uint64_t stride = 0;
    uint64_t stepFunction = VertexStepFunctionPerVertex;
    uint64_t stepRate = 1;
    void setStride(uint64_t v) { stride = v; }
    void setStepFunction(uint64_t v) { stepFunction = v; }
    void setStepRate(uint64_t v) { stepRate = v; }
};

// An indexed array of descriptors, made on first read of an index (as the platform's arrays are).
template <class T, int N> class DescriptorArray
{
public:
    T* objectAtIndexedSubscript(uint64_t index)
    {
        if (index >= (uint64_t)N)
            return nullptr;
        if (!m_Items[index])
            m_Items[index] = Ref<T>::Adopt(new T());
        return m_Items[index].get();
    }
    void setObject(T* object, uint64_t index)
    {
        if (index < (uint64_t)N)
            m_Items[index] = object;
    }
    // Without making one.
    T* peek(uint64_t index) const { return index < (uint64_t)N ? m_Items[index].get() : nullptr; }

private:
    Ref<T> m_Items[N];
};

class VertexDescriptor : public Object
{
public:
    VertexDescriptor() : Object("MTLVertexDescriptor") {}
    DescriptorArray<VertexAttributeDescriptor, 31> attributes;
    DescriptorArray<VertexBufferLayoutDescriptor, 31> layouts;
};

class RenderPipelineDescriptor : public Object
{
public:
    RenderPipelineDescriptor() : Object("MTLRenderPipelineDescriptor") {}
    Ref<Function> vertexFunction;
    Ref<Function> fragmentFunction;
    Ref<VertexDescriptor> vertexDescriptor;
    DescriptorArray<RenderPipelineColorAttachmentDescriptor, kMaxColorAttachments> colorAttachments;
    uint64_t depthAttachmentPixelFormat = PixelFormatInvalid;
    uint64_t stencilAttachmentPixelFormat = PixelFormatInvalid;
    uint64_t sampleCount = 1;
    void setVertexFunction(Function* f);
    void setFragmentFunction(Function* f);
    void setVertexDescriptor(VertexDescriptor* d) { vertexDescriptor = d; }
    void setDepthAttachmentPixelFormat(uint64_t v) { depthAttachmentPixelFormat = v; }
    void setStencilAttachmentPixelFormat(uint64_t v) { stencilAttachmentPixelFormat = v; }
    void setSampleCount(uint64_t v) { sampleCount = v; }
};

class RenderPassAttachmentDescriptor : public Object
{
public:
    explicit RenderPassAttachmentDescriptor(const char* name = "MTLRenderPassAttachmentDescriptor")
        : Object(name)
    {
    }
    Ref<Texture> texture;
    uint64_t level = 0;
    uint64_t slice = 0;
    uint64_t depthPlane = 0;
    uint64_t loadAction = LoadActionDontCare;
    uint64_t storeAction = StoreActionDontCare;
    Ref<Texture> resolveTexture;
    void setTexture(Texture* t);
    void setLevel(uint64_t v) { level = v; }
    void setSlice(uint64_t v) { slice = v; }
    void setDepthPlane(uint64_t v) { depthPlane = v; }
    void setLoadAction(uint64_t v) { loadAction = v; }
    void setStoreAction(uint64_t v) { storeAction = v; }
    void setResolveTexture(Texture* t);
};

class RenderPassColorAttachmentDescriptor : public RenderPassAttachmentDescriptor
{
public:
    RenderPassColorAttachmentDescriptor()
        : RenderPassAttachmentDescriptor("MTLRenderPassColorAttachmentDescriptor")
    {
    }
    ClearColor clearColor{0, 0, 0, 1};
    void setClearColor(ClearColor c) { clearColor = c; }
};

class RenderPassDepthAttachmentDescriptor : public RenderPassAttachmentDescriptor
{
public:
    RenderPassDepthAttachmentDescriptor()
        : RenderPassAttachmentDescriptor("MTLRenderPassDepthAttachmentDescriptor")
    {
    }
    double clearDepth = 1.0;
    void setClearDepth(double v) { clearDepth = v; }
};

class RenderPassStencilAttachmentDescriptor : public RenderPassAttachmentDescriptor
{
public:
    RenderPassStencilAttachmentDescriptor()
        : RenderPassAttachmentDescriptor("MTLRenderPassStencilAttachmentDescriptor")
    {
    }
    uint32_t clearStencil = 0;
    void setClearStencil(uint32_t v) { clearStencil = v; }
};

class RenderPassDescriptor : public Object
{
public:
    RenderPassDescriptor() : Object("MTLRenderPassDescriptor") {}
    DescriptorArray<RenderPassColorAttachmentDescriptor, kMaxColorAttachments> colorAttachments;
    Ref<RenderPassDepthAttachmentDescriptor> depthAttachment;
    Ref<RenderPassStencilAttachmentDescriptor> stencilAttachment;
    void setDepthAttachment(RenderPassDepthAttachmentDescriptor* d) { depthAttachment = d; }
    void setStencilAttachment(RenderPassStencilAttachmentDescriptor* d) { stencilAttachment = d; }
};

class SamplerDescriptor : public Object
{
public:
    SamplerDescriptor() : Object("MTLSamplerDescriptor") {}
    uint64_t minFilter = SamplerMinMagFilterNearest, magFilter = SamplerMinMagFilterNearest;
    uint64_t mipFilter = SamplerMipFilterNotMipmapped;
    uint64_t maxAnisotropy = 1;
    uint64_t sAddressMode = SamplerAddressModeClampToEdge, tAddressMode = SamplerAddressModeClampToEdge,
             rAddressMode = SamplerAddressModeClampToEdge;
    // What sample_compare compares with (the reference against the texel); Never as on the platform.
    uint64_t compareFunction = CompareFunctionNever;
    void setCompareFunction(uint64_t v) { compareFunction = v; }
    void setMinFilter(uint64_t v) { minFilter = v; }
    void setMagFilter(uint64_t v) { magFilter = v; }
    void setMipFilter(uint64_t v) { mipFilter = v; }
    void setMaxAnisotropy(uint64_t v) { maxAnisotropy = v; }
    void setSAddressMode(uint64_t v) { sAddressMode = v; }
    void setTAddressMode(uint64_t v) { tAddressMode = v; }
    void setRAddressMode(uint64_t v) { rAddressMode = v; }
};

class TextureDescriptor : public Object
{
public:
    TextureDescriptor() : Object("MTLTextureDescriptor") {}
    uint64_t textureType = TextureType2D;
    uint64_t pixelFormat = PixelFormatRGBA8Unorm;
    uint64_t width = 1, height = 1, depth = 1;
    uint64_t mipmapLevelCount = 1;
    uint64_t sampleCount = 1;
    uint64_t arrayLength = 1;
    void setTextureType(uint64_t v) { textureType = v; }
    void setPixelFormat(uint64_t v) { pixelFormat = v; }
    void setWidth(uint64_t v) { width = v; }
    void setHeight(uint64_t v) { height = v; }
    void setDepth(uint64_t v) { depth = v; }
    void setMipmapLevelCount(uint64_t v) { mipmapLevelCount = v; }
    void setSampleCount(uint64_t v) { sampleCount = v; }
    void setArrayLength(uint64_t v) { arrayLength = v; }
    Ref<TextureDescriptor> copyWithZone() const;
    static Ref<TextureDescriptor> texture2DDescriptorWithPixelFormat(uint64_t format, uint64_t width,
                                                                     uint64_t height, bool mipmapped);
};

// A class object of the bundle: makes instances of its class.
class ClassObject : public Object
{
public:
    ClassObject(const char* name, Object* (*make)()) : Object("Class"), m_Name(name), m_Make(make) {}
    const char* name() const { return m_Name; }
    // alloc + init, or new.
    Ref<Object> newObject() const { return Ref<Object>::Adopt(m_Make()); }

private:
    const char* m_Name;
    Object* (*m_Make)();
};

// The framework bundle: its classes by name.
class Bundle : public Object
{
public:
    Bundle() : Object("NSBundle") {}
    // Null for a class the layer does not have.
    ClassObject* classNamed(const char* name) const;
};
// The bundle at the framework's path; null for any other path.
Bundle* BundleWithPath(const char* path);
constexpr const char* kMetalFrameworkPath = "/System/Library/Frameworks/Metal.framework";

// Casts an object made by a class object to its class; null when it is of another class.
template <class T> Ref<T> As(const Ref<Object>& object, const char* className)
{
    if (!object || std::string(object->className()) != className)
        return nullptr;
    return Ref<T>(static_cast<T*>(object.get()));
}

// ---- Resources ----

class Buffer : public Object
{
public:
    // The memory, for the caller to write: each call counts as a write of the buffer (what the layer
    // found of its contents, such as the largest index, is found again at the next draw).
    void* contents()
    {
        m_Writes.fetch_add(1, std::memory_order_acq_rel);
        return m_Data.get();
    }
    uint64_t length() const { return m_Length; }
    Device* device() const { return m_Device; }

    // The layer's own reads (recorder, executor, read-out), which write nothing.
    const uint8_t* bytes() const { return m_Data.get(); }
    // Counts the writes (contents calls, blit copies into the buffer) so far.
    uint64_t writes() const { return m_Writes.load(std::memory_order_acquire); }
    // A blit copy wrote the buffer.
    void NoteWritten() { m_Writes.fetch_add(1, std::memory_order_acq_rel); }
    // The largest index of each index size in the whole buffer, for the writes count it was found at:
    // a draw whose vertex buffers hold that many vertices needs no look at its own indices. Recording
    // thread only.
    struct IndexScan
    {
        uint64_t writes = ~0ull;
        // Bytes of indices the draws of these contents looked through one by one.
        uint64_t drawnBytes = 0;
        // Largest 16-bit and 32-bit index, when bit 0 or 1 of known is set.
        uint32_t largest[2] = {};
        uint32_t known = 0;
    };
    IndexScan& indexScan() { return m_IndexScan; }

private:
    friend class Device;
    Buffer(Device* device, uint64_t length);
    Device* m_Device;
    uint64_t m_Length;
    std::unique_ptr<uint8_t[]> m_Data;
    std::atomic<uint64_t> m_Writes{0};
    IndexScan m_IndexScan;
};

class Texture : public Object
{
public:
    ~Texture() override;
    uint64_t textureType() const { return m_Desc.textureType; }
    uint64_t pixelFormat() const { return m_Desc.pixelFormat; }
    uint64_t width() const { return m_Desc.width; }
    uint64_t height() const { return m_Desc.height; }
    uint64_t depth() const { return m_Desc.depth; }
    uint64_t mipmapLevelCount() const { return m_Desc.mipmapLevelCount; }
    uint64_t sampleCount() const { return m_Desc.sampleCount; }
    uint64_t arrayLength() const { return m_Desc.arrayLength; }
    bool framebufferOnly() const { return m_FramebufferOnly; }
    Device* device() const { return m_Device; }

    void replaceRegion(const Region& region, uint64_t level, uint64_t slice, const void* bytes,
                       uint64_t bytesPerRow, uint64_t bytesPerImage);
    void replaceRegion(const Region& region, uint64_t level, const void* bytes, uint64_t bytesPerRow);
    void getBytes(void* bytes, uint64_t bytesPerRow, const Region& region, uint64_t level);
    void getBytes(void* bytes, uint64_t bytesPerRow, uint64_t bytesPerImage, const Region& region,
                  uint64_t level, uint64_t slice);
    // What a texture cache does to hand a texture made over memory out again for another surface of
    // its size: the texture shows that memory from now on, and the release of the memory it had runs.
    // Refused (false, validated) for a texture not made over memory, rows shorter than the texture's,
    // or while anything but the caller holds the texture (a command buffer that reads it, a binding).
    bool replaceMemory(uint8_t* memory, uint64_t bytesPerRow, std::function<void()> release);

    // Layer internals (the queue thread's view of the texture).
    struct Internal;
    Internal& internal() { return *m_Internal; }
    // Slices of storage: array length, 6 for cubes.
    uint64_t sliceCount() const;
    uint64_t levelWidth(uint64_t level) const;
    uint64_t levelHeight(uint64_t level) const;
    uint64_t levelDepth(uint64_t level) const;

private:
    friend class Device;
    friend class MetalLayer;
    // ownStorage false: the memory is the caller's (set by the maker).
    Texture(Device* device, const TextureDescriptor& desc, bool framebufferOnly, bool ownStorage = true);
    bool CheckRegion(const char* call, const Region& region, uint64_t level, uint64_t slice,
                     uint64_t bytesPerRow) const;
    Device* m_Device;
    TextureDescriptor m_Desc;
    bool m_FramebufferOnly;
    std::unique_ptr<Internal> m_Internal;
};

class SamplerState : public Object
{
public:
    ~SamplerState() override;
    const SamplerDescriptor& descriptor() const { return m_Desc; }
    // The queue thread's GL samplers by use (SamplerUse in MetalInternal.h): sample, sample of a depth
    // texture (unfiltered), sample_compare (a shadow sampler).
    uint32_t glSamplers[3] = {};
    Device* glDevice = nullptr;

private:
    friend class Device;
    explicit SamplerState(const SamplerDescriptor& desc);
    SamplerDescriptor m_Desc;
};

class DepthStencilState : public Object
{
public:
    uint64_t depthCompareFunction;
    bool depthWriteEnabled;
    bool hasFront, hasBack;
    StencilDescriptor front, back;

private:
    friend class Device;
    explicit DepthStencilState(const DepthStencilDescriptor& desc);
};

// Reflection of a translated function (filled by MetalShaderCompiler).
struct ShaderReflection;

class Function : public Object
{
public:
    ~Function() override;
    uint64_t functionType() const;
    const std::string& name() const { return m_Name; }
    const ShaderReflection& reflection() const { return *m_Reflection; }

private:
    friend class Library;
    Function(std::string name, std::shared_ptr<const ShaderReflection> reflection);
    std::string m_Name;
    std::shared_ptr<const ShaderReflection> m_Reflection;
};

class Library : public Object
{
public:
    // Null for a name the library does not have.
    Ref<Function> newFunctionWithName(const std::string& name) const;
    std::vector<std::string> functionNames() const;

private:
    friend class Device;
    Library();
    std::vector<std::shared_ptr<const ShaderReflection>> m_Functions;
};

class RenderPipelineState : public Object
{
public:
    ~RenderPipelineState() override;
    struct Internal;
    Internal& internal() const { return *m_Internal; }

private:
    friend class Device;
    RenderPipelineState();
    std::unique_ptr<Internal> m_Internal;
};

class CommandQueue;
class CommandBuffer;
class Drawable;

class Device : public Object
{
public:
    ~Device() override;
    const std::string& name() const { return m_Name; }
    Ref<CommandQueue> newCommandQueue();
    Ref<Buffer> newBufferWithLength(uint64_t length, uint64_t options);
    Ref<Buffer> newBufferWithBytes(const void* bytes, uint64_t length, uint64_t options);
    Ref<Texture> newTextureWithDescriptor(const TextureDescriptor* desc);
    // A texture over memory the caller keeps (what newTextureWithDescriptor:iosurface:plane: gives for a
    // pixel buffer's surface): one 2D level of a plain colour format over the top left of the memory,
    // rows bytesPerRow apart (at least width times the pixel size). The memory is the texture's contents:
    // GPU work that reads the texture sees what the memory holds when its command buffer runs, and what
    // GPU work writes is in the memory when its command buffer completes. `release` runs when the
    // texture is destroyed.
    Ref<Texture> newTextureWithDescriptor(const TextureDescriptor* desc, uint8_t* memory,
                                          uint64_t bytesPerRow, std::function<void()> release);
    Ref<SamplerState> newSamplerStateWithDescriptor(const SamplerDescriptor* desc);
    Ref<DepthStencilState> newDepthStencilStateWithDescriptor(const DepthStencilDescriptor* desc);
    Ref<RenderPipelineState> newRenderPipelineStateWithDescriptor(const RenderPipelineDescriptor* desc,
                                                                  Ref<Error>* error);
    // The options are not read (nil on the engine's side).
    Ref<Library> newLibraryWithSource(const std::string& source, const void* options, Ref<Error>* error);

    // Layer internals: the queue thread.
    struct Executor;
    Executor& executor() { return *m_Executor; }
    // A texture for the layer's drawables (framebuffer-only flag as the layer says).
    Ref<Texture> newDrawableTexture(const TextureDescriptor& desc, bool framebufferOnly);

private:
    friend Ref<Device> CreateSystemDefaultDevice();
    Device();
    std::string m_Name;
    std::unique_ptr<Executor> m_Executor;
};

// The process's device, made on first call with its queue thread and GL context; null (logged on
// standard error) when no OpenGL ES 3 context can be had.
Ref<Device> CreateSystemDefaultDevice();
// Waits until the process's device has run what it has queued and its queue thread has let go of it
// all. For the end of the process, before the allocators that the queue thread and its GL driver free
// through are torn down.
void FinishSystemDefaultDeviceQueue();
// Tests: called on the queue thread after each job it ran is let go of, before it looks for more (null:
// none).
void SetQueueThreadJobReleasedHook(void (*hook)());

class RenderCommandEncoder;
class BlitCommandEncoder;

class CommandQueue : public Object
{
public:
    Ref<CommandBuffer> commandBuffer();
    Device* device() const { return m_Device; }

private:
    friend class Device;
    explicit CommandQueue(Device* device) : Object("MTLCommandQueue"), m_Device(device) {}
    Device* m_Device;
};

class CommandBuffer : public Object
{
public:
    ~CommandBuffer() override;
    // Null (validated) while another encoder is open or after commit.
    Ref<RenderCommandEncoder> renderCommandEncoderWithDescriptor(const RenderPassDescriptor* pass);
    Ref<BlitCommandEncoder> blitCommandEncoder();
    void presentDrawable(Drawable* drawable);
    void addCompletedHandler(std::function<void(CommandBuffer*)> handler);
    void commit();
    void waitUntilCompleted();
    uint64_t status() const { return m_Status.load(); }
    Device* device() const { return m_Device; }

    struct Recording;
    Recording& recording() { return *m_Recording; }
    // What the render passes recorded so far hold: commands, and the viewport and depth-bias values
    // some of them carry. Walks the passes; for tests and benchmarks, not for the frame.
    struct RecordedCounts
    {
        uint64_t commands = 0;
        uint64_t values = 0;
    };
    RecordedCounts recordedCounts() const;
    // The bytes one recorded command and one value take.
    static constexpr uint64_t kCommandRecordBytes = 72;
    static constexpr uint64_t kValueRecordBytes = 48;

private:
    friend class CommandQueue;
    friend class RenderCommandEncoder;
    friend class BlitCommandEncoder;
    friend struct Device::Executor;
    CommandBuffer(Device* device, CommandQueue* queue);
    bool CanEncode(const char* call) const;
    Device* m_Device;
    Ref<CommandQueue> m_Queue;
    std::unique_ptr<Recording> m_Recording;
    std::atomic<uint64_t> m_Status{CommandBufferStatusNotEnqueued};
    bool m_EncoderOpen = false;
    // Set on the queue thread after the completion handlers ran (under m_Mutex).
    bool m_HandlersDone = false;
    std::vector<std::function<void(CommandBuffer*)>> m_Completed;
    std::mutex m_Mutex;
    std::condition_variable m_Done;
};

class RenderCommandEncoder : public Object
{
public:
    void setRenderPipelineState(RenderPipelineState* state);
    void setDepthStencilState(DepthStencilState* state);
    void setStencilReferenceValue(uint32_t value);
    void setCullMode(uint64_t mode);
    void setFrontFacingWinding(uint64_t winding);
    void setDepthBias(float bias, float slopeScale, float clamp);
    void setTriangleFillMode(uint64_t mode);
    void setViewport(const Viewport& viewport);
    void setScissorRect(const ScissorRect& rect);
    void setVertexBuffer(Buffer* buffer, uint64_t offset, uint64_t index);
    void setFragmentBuffer(Buffer* buffer, uint64_t offset, uint64_t index);
    // A new offset into the buffer already set at the index (setVertexBufferOffset:atIndex:,
    // setFragmentBufferOffset:atIndex:).
    void setVertexBufferOffset(uint64_t offset, uint64_t index);
    void setFragmentBufferOffset(uint64_t offset, uint64_t index);
    void setVertexTexture(Texture* texture, uint64_t index);
    void setFragmentTexture(Texture* texture, uint64_t index);
    void setVertexSamplerState(SamplerState* sampler, uint64_t index);
    void setFragmentSamplerState(SamplerState* sampler, uint64_t index);
    void drawPrimitives(uint64_t type, uint64_t vertexStart, uint64_t vertexCount);
    void drawIndexedPrimitives(uint64_t type, uint64_t indexCount, uint64_t indexType, Buffer* indexBuffer,
                               uint64_t indexBufferOffset);
    void endEncoding();

    // Records per draw, for tests and the frame comparison: what the queue thread will execute.
    struct State;

private:
    friend class CommandBuffer;
    RenderCommandEncoder(CommandBuffer* buffer, size_t passIndex);
    bool Open(const char* call) const { return !m_Ended || RefuseEnded(call); }
    // Reports a call after endEncoding; false.
    bool RefuseEnded(const char* call) const;
    void Draw(const char* call, uint64_t type, uint64_t first, uint64_t count, bool indexed,
              uint64_t indexType, Buffer* indexBuffer, uint64_t indexOffset);
    // The draw's pipeline against the pass's formats and sample count; false (reported) when they differ.
    bool MatchPass(const char* call, const RenderPipelineState* pipeline) const;
    CommandBuffer* m_Buffer;
    size_t m_Pass;
    bool m_Ended = false;
    std::unique_ptr<State> m_State;

public:
    ~RenderCommandEncoder() override;
};

class BlitCommandEncoder : public Object
{
public:
    void copyFromTexture(Texture* source, uint64_t sourceSlice, uint64_t sourceLevel, Origin sourceOrigin,
                         Size sourceSize, Texture* destination, uint64_t destinationSlice,
                         uint64_t destinationLevel, Origin destinationOrigin);
    void copyFromBuffer(Buffer* source, uint64_t sourceOffset, Buffer* destination,
                        uint64_t destinationOffset, uint64_t size);
    void generateMipmapsForTexture(Texture* texture);
    void endEncoding();

private:
    friend class CommandBuffer;
    explicit BlitCommandEncoder(CommandBuffer* buffer);
    bool Open(const char* call) const;
    CommandBuffer* m_Buffer;
    bool m_Ended = false;

public:
    ~BlitCommandEncoder() override;
};

// The view's layer: hands out one drawable per frame from three.
class MetalLayer;
class Drawable : public Object
{
public:
    Texture* texture() const { return m_Texture.get(); }
    MetalLayer* layer() const { return m_Layer; }

private:
    friend class MetalLayer;
    Drawable(MetalLayer* layer, Ref<Texture> texture);
    MetalLayer* m_Layer;
    Ref<Texture> m_Texture;
};

class MetalLayer : public Object
{
public:
    MetalLayer();
    ~MetalLayer() override;
    Ref<Device> device;
    uint64_t pixelFormat = PixelFormatBGRA8Unorm;
    bool framebufferOnly = true;
    bool presentsWithTransaction = false;
    bool drawsAsynchronously = false;
    ClearColor backgroundColor{0, 0, 0, 1};
    void setDevice(Device* d) { device = d; }
    void setPixelFormat(uint64_t v);
    void setFramebufferOnly(bool v) { framebufferOnly = v; }
    void setPresentsWithTransaction(bool v) { presentsWithTransaction = v; }
    void setDrawsAsynchronously(bool v) { drawsAsynchronously = v; }
    void setBackgroundColor(ClearColor c) { backgroundColor = c; }
    void setDrawableSize(uint64_t width, uint64_t height);
    uint64_t drawableWidth() const { return m_Width; }
    uint64_t drawableHeight() const { return m_Height; }
    // Waits while all three drawables are in flight; null without a device or size.
    Ref<Drawable> nextDrawable();

    // What reaches the window: called on the queue thread when a presented drawable's command buffer
    // completed, with its pixels as rows from the top (the layer's pixel format).
    typedef std::function<void(const uint8_t* pixels, uint64_t width, uint64_t height, uint64_t bytesPerRow,
                               uint64_t pixelFormat)>
        PresentHandler;
    void setPresentHandler(PresentHandler handler);
    // Waits until every presented drawable reached the handler; then copies the last presented
    // picture (false when nothing was presented yet).
    bool copyLastPresented(std::vector<uint8_t>& pixels, uint64_t& width, uint64_t& height,
                           uint64_t& pixelFormat);
    // Internal: a command buffer carrying the drawable completed.
    void DrawablePresented(Drawable* drawable);
    void DrawableScheduled(Drawable* drawable);

private:
    struct Slot
    {
        Ref<Drawable> drawable;
        bool inFlight = false;
    };
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    Slot m_Slots[3];
    int m_Pending = 0;
    uint64_t m_Width = 0, m_Height = 0;
    PresentHandler m_Handler;
    std::vector<uint8_t> m_LastPixels;
    uint64_t m_LastWidth = 0, m_LastHeight = 0, m_LastFormat = 0;
    bool m_HasLast = false;
};

// The engine's decoder for formats Mesa cannot sample (PVRTC): level pixels in, RGBA8 out.
typedef bool (*CompressedDecoder)(uint64_t pixelFormat, uint32_t width, uint32_t height,
                                  const uint8_t* source, uint8_t* rgba);
void SetCompressedDecoder(CompressedDecoder decoder);
CompressedDecoder GetCompressedDecoder();

// ---- Draw read-out (the layer's own; the platform has none) ----

// A draw as its command buffer holds it, with the state it was encoded with: what a frame recorder
// compares between devices. Pointers stay valid while the command buffer lives.
struct DrawReadout
{
    // Its render pass: the index among the buffer's passes, the attachments and the size.
    uint64_t pass = 0;
    Texture* colorTargets[kMaxColorAttachments] = {};
    Texture* depthTarget = nullptr;
    Texture* stencilTarget = nullptr;
    uint64_t passWidth = 0, passHeight = 0;
    RenderPipelineState* pipeline = nullptr;
    // The pipeline's blending (attachment 0's, which applies to every attachment here) and its colour
    // attachment 0's write mask.
    const RenderPipelineColorAttachmentDescriptor* blend = nullptr;
    uint64_t writeMask = kColorWriteMaskAll;
    // Null for the encoder's default (depth always passes and is not written; no stencil).
    DepthStencilState* depthStencil = nullptr;
    uint32_t stencilReference = 0;
    uint64_t cullMode = CullModeNone, winding = WindingClockwise;
    float depthBias = 0, slopeScale = 0, depthBiasClamp = 0;
    // The whole pass unless one was set.
    Viewport viewport;
    ScissorRect scissor;
    uint64_t primitiveType = PrimitiveTypeTriangle;
    // The vertex each drawn vertex fetches, in draw order.
    std::vector<uint32_t> fetched;
    struct Attribute
    {
        uint32_t index = 0;
        uint32_t components = 0;
        // components values per fetched vertex, as the vertex function receives them.
        std::vector<float> values;
    };
    // Every attribute the vertex function reads.
    std::vector<Attribute> attributes;
    struct Constant
    {
        // 0 vertex, 1 fragment.
        uint32_t stage = 0;
        std::string name;
        // Every element, matrices column by column; integers and booleans as their values.
        std::vector<float> values;
    };
    // Every member of every constant buffer the functions read, from the buffer bound for it.
    std::vector<Constant> constants;
    struct Resource
    {
        uint32_t stage = 0;
        std::string name;
        Texture* texture = nullptr;
        SamplerState* sampler = nullptr;
    };
    // Every texture the functions read, by parameter name.
    std::vector<Resource> textures;
};
// Calls `draw` for each draw of the buffer's render passes, in encoding order. A draw whose bound
// resources do not cover what its functions read was refused when encoded and is not there.
void ReadDraws(CommandBuffer& buffer, const std::function<void(const DrawReadout&)>& draw);
// Called with each command buffer as it is committed, before it is queued (null: none). One per
// process, for frame recorders.
typedef void (*CommitObserver)(CommandBuffer& buffer);
void SetCommitObserver(CommitObserver observer);
} // namespace mtl
