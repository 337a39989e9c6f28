// The layer's objects: formats, the bundle's classes, descriptors, buffers, textures, states,
// libraries, the device and the view's layer with its drawables.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/Metal/MetalInternal.h"

namespace mtl
{
namespace
{
// Guards gValidationHandler and stays held while the handler runs. The mutex is not recursive, so
// a handler must neither cause another validation message nor install a new handler from inside
// its own call: either would wait on a lock its own thread holds.
std::mutex gValidationMutex;
ValidationHandler gValidationHandler;
// Atomic and outside the mutex, so the count can be read from any thread, and from inside a
// handler, without taking the lock.
std::atomic<uint64_t> gValidationCount{0};
CompressedDecoder gCompressedDecoder = nullptr;

// One row per supported format; a format absent here is refused wherever GetPixelFormatInfo
// returns null. The columns are bytes per block, block width and height, the least number of
// blocks across and down, then renderable, depth and stencil; the last flag is set on the _sRGB
// rows. Uncompressed formats are blocks of 1 x 1, which lets the same size arithmetic serve both
// kinds. The PVRTC rows alone have minimums of 2, and replaceRegion recognises PVRTC by that.
const PixelFormatInfo kPixelFormats[] = {
    {PixelFormatA8Unorm, 1, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatR8Unorm, 1, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatR8Unorm_sRGB, 1, 1, 1, 1, 1, true, false, false, true},
    {PixelFormatR16Unorm, 2, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatR16Float, 2, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatB5G6R5Unorm, 2, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatA1BGR5Unorm, 2, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatABGR4Unorm, 2, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatR32Uint, 4, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatR32Float, 4, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatRG16Float, 4, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatRGBA8Unorm, 4, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatRGBA8Unorm_sRGB, 4, 1, 1, 1, 1, true, false, false, true},
    {PixelFormatBGRA8Unorm, 4, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatBGRA8Unorm_sRGB, 4, 1, 1, 1, 1, true, false, false, true},
    {PixelFormatRGB10A2Unorm, 4, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatRG11B10Float, 4, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatRG32Uint, 8, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatRG32Float, 8, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatRGBA16Float, 8, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatRGBA32Uint, 16, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatRGBA32Float, 16, 1, 1, 1, 1, true, false, false, false},
    {PixelFormatPVRTC_RGB_2BPP, 8, 8, 4, 2, 2, false, false, false, false},
    {PixelFormatPVRTC_RGB_2BPP_sRGB, 8, 8, 4, 2, 2, false, false, false, true},
    {PixelFormatPVRTC_RGB_4BPP, 8, 4, 4, 2, 2, false, false, false, false},
    {PixelFormatPVRTC_RGB_4BPP_sRGB, 8, 4, 4, 2, 2, false, false, false, true},
    {PixelFormatPVRTC_RGBA_2BPP, 8, 8, 4, 2, 2, false, false, false, false},
    {PixelFormatPVRTC_RGBA_2BPP_sRGB, 8, 8, 4, 2, 2, false, false, false, true},
    {PixelFormatPVRTC_RGBA_4BPP, 8, 4, 4, 2, 2, false, false, false, false},
    {PixelFormatPVRTC_RGBA_4BPP_sRGB, 8, 4, 4, 2, 2, false, false, false, true},
    {PixelFormatEAC_R11Unorm, 8, 4, 4, 1, 1, false, false, false, false},
    {PixelFormatEAC_R11Snorm, 8, 4, 4, 1, 1, false, false, false, false},
    {PixelFormatEAC_RG11Unorm, 16, 4, 4, 1, 1, false, false, false, false},
    {PixelFormatEAC_RG11Snorm, 16, 4, 4, 1, 1, false, false, false, false},
    {PixelFormatEAC_RGBA8, 16, 4, 4, 1, 1, false, false, false, false},
    {PixelFormatEAC_RGBA8_sRGB, 16, 4, 4, 1, 1, false, false, false, true},
    {PixelFormatETC2_RGB8, 8, 4, 4, 1, 1, false, false, false, false},
    {PixelFormatETC2_RGB8_sRGB, 8, 4, 4, 1, 1, false, false, false, true},
    {PixelFormatETC2_RGB8A1, 8, 4, 4, 1, 1, false, false, false, false},
    {PixelFormatETC2_RGB8A1_sRGB, 8, 4, 4, 1, 1, false, false, false, true},
    {PixelFormatDepth32Float, 4, 1, 1, 1, 1, true, true, false, false},
    {PixelFormatStencil8, 1, 1, 1, 1, 1, true, false, true, false},
};

// Gives each descriptor type a plain function of one signature, so that a single table can hold
// the makers of unrelated types. T has to derive from Object and be constructible without
// arguments.
template <class T> Object* MakeInstance()
{
    return new T();
}

struct ClassEntry
{
    const char* name;
    Object* (*make)();
};
// The names classNamed can find, compared byte for byte. A descriptor class left out of this table
// comes back as null when looked up by name.
const ClassEntry kClasses[] = {
    {"MTLDepthStencilDescriptor", &MakeInstance<DepthStencilDescriptor>},
    {"MTLStencilDescriptor", &MakeInstance<StencilDescriptor>},
    {"MTLRenderPipelineDescriptor", &MakeInstance<RenderPipelineDescriptor>},
    {"MTLRenderPipelineColorAttachmentDescriptor", &MakeInstance<RenderPipelineColorAttachmentDescriptor>},
    {"MTLRenderPassDescriptor", &MakeInstance<RenderPassDescriptor>},
    {"MTLRenderPassAttachmentDescriptor", &MakeInstance<RenderPassAttachmentDescriptor>},
    {"MTLRenderPassColorAttachmentDescriptor", &MakeInstance<RenderPassColorAttachmentDescriptor>},
    {"MTLRenderPassDepthAttachmentDescriptor", &MakeInstance<RenderPassDepthAttachmentDescriptor>},
    {"MTLRenderPassStencilAttachmentDescriptor", &MakeInstance<RenderPassStencilAttachmentDescriptor>},
    {"MTLSamplerDescriptor", &MakeInstance<SamplerDescriptor>},
    {"MTLVertexDescriptor", &MakeInstance<VertexDescriptor>},
    {"MTLVertexAttributeDescriptor", &MakeInstance<VertexAttributeDescriptor>},
    {"MTLVertexBufferLayoutDescriptor", &MakeInstance<VertexBufferLayoutDescriptor>},
    {"MTLTextureDescriptor", &MakeInstance<TextureDescriptor>},
};

// Returns the number of components and, through bytes, the size of one element in the buffer. The
// two differ by component width: VertexFormatHalf3 gives 3 components in 6 bytes,
// VertexFormatFloat3 gives 3 in 12. An unlisted format gives 0 for both, which pipeline creation
// uses as its sign of an attribute without a valid format.
uint64_t VertexFormatComponents(uint64_t format, int32_t& bytes)
{
    switch (format)
    {
    case VertexFormatUChar2:
        bytes = 2;
        return 2;
    case VertexFormatUChar3:
        bytes = 3;
        return 3;
    case VertexFormatUChar4:
    case VertexFormatUChar4Normalized:
        bytes = 4;
        return 4;
    case VertexFormatHalf2:
        bytes = 4;
        return 2;
    case VertexFormatHalf3:
        bytes = 6;
        return 3;
    case VertexFormatHalf4:
        bytes = 8;
        return 4;
    case VertexFormatFloat:
        bytes = 4;
        return 1;
    case VertexFormatFloat2:
        bytes = 8;
        return 2;
    case VertexFormatFloat3:
        bytes = 12;
        return 3;
    case VertexFormatFloat4:
        bytes = 16;
        return 4;
    default:
        bytes = 0;
        return 0;
    }
}
} // namespace

// Gives 0 for a format that VertexFormatComponents does not list, so a caller that divides by the
// size or advances by it has to rule that out first.
int32_t VertexFormatByteSize(uint64_t format)
{
    int32_t bytes = 0;
    VertexFormatComponents(format, bytes);
    return bytes;
}

void SetValidationHandler(ValidationHandler handler)
{
    // Since the handler is called under this same lock, no call to the previous handler is still
    // running on another thread once this returns. An empty handler sends messages back to stderr.
    std::lock_guard<std::mutex> lock(gValidationMutex);
    gValidationHandler = std::move(handler);
}

uint64_t GetValidationMessageCount()
{
    return gValidationCount.load();
}

void ReportValidation(const char* call, const std::string& what)
{
    const std::string message = std::string("Metal validation: ") + call + ": " + what;
    // Counted before the handler is called, so a handler that reads the count finds its own
    // message included. The count rises whether or not a handler is installed.
    gValidationCount.fetch_add(1);
    std::lock_guard<std::mutex> lock(gValidationMutex);
    if (gValidationHandler)
        gValidationHandler(message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

void SetCompressedDecoder(CompressedDecoder decoder)
{
    gCompressedDecoder = decoder;
}

CompressedDecoder GetCompressedDecoder()
{
    return gCompressedDecoder;
}

// A linear search of the table. The pointer refers to static data, so it stays valid and is not to
// be freed. Null means an unknown format; code that works on a finished Texture uses the result
// without a check, because the device's creation functions refuse unknown formats first.
const PixelFormatInfo* GetPixelFormatInfo(uint64_t format)
{
    for (const PixelFormatInfo& info : kPixelFormats)
        if (info.format == format)
            return &info;
    return nullptr;
}

// Sizes one 2D image of a level in whole blocks, rounding partial blocks up. A 10 x 10 level of
// ETC2_RGB8 takes (10 + 3) / 4 = 3 blocks each way: 24 bytes a row and 72 in total. For a 3D
// texture the caller multiplies by the level's depth. On an unknown format it returns false and
// leaves both outputs as they were.
bool GetLevelByteSizes(uint64_t format, uint32_t width, uint32_t height, uint64_t& rowBytes,
                       uint64_t& imageBytes)
{
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    if (info == nullptr)
        return false;
    uint64_t blocksX = (width + info->blockWidth - 1) / info->blockWidth;
    uint64_t blocksY = (height + info->blockHeight - 1) / info->blockHeight;
    // PVRTC levels never shrink below 2 x 2 blocks. A 4 x 4 level of PVRTC_RGB_4BPP covers one
    // block, but is stored as 2 x 2: 16 bytes a row, 32 bytes in all.
    blocksX = std::max<uint64_t>(blocksX, info->minBlocksX);
    blocksY = std::max<uint64_t>(blocksY, info->minBlocksY);
    rowBytes = blocksX * info->bytesPerBlock;
    imageBytes = rowBytes * blocksY;
    return true;
}

// ---- descriptors ----

void RenderPipelineDescriptor::setVertexFunction(Function* f)
{
    vertexFunction = f;
}
void RenderPipelineDescriptor::setFragmentFunction(Function* f)
{
    fragmentFunction = f;
}
void RenderPassAttachmentDescriptor::setTexture(Texture* t)
{
    texture = t;
}
void RenderPassAttachmentDescriptor::setResolveTexture(Texture* t)
{
    resolveTexture = t;
}

// Copies field by field, so a field added to TextureDescriptor has to be added here, and in the
// Texture constructor that keeps its own copy, or it silently falls back to its default.
Ref<TextureDescriptor> TextureDescriptor::copyWithZone() const
{
    Ref<TextureDescriptor> copy = Ref<TextureDescriptor>::Adopt(new TextureDescriptor());
    copy->textureType = textureType;
    copy->pixelFormat = pixelFormat;
    copy->width = width;
    copy->height = height;
    copy->depth = depth;
    copy->mipmapLevelCount = mipmapLevelCount;
    copy->sampleCount = sampleCount;
    copy->arrayLength = arrayLength;
    copy->setLabel(label());
    return copy;
}

Ref<TextureDescriptor> TextureDescriptor::texture2DDescriptorWithPixelFormat(uint64_t format, uint64_t width,
                                                                             uint64_t height, bool mipmapped)
{
    Ref<TextureDescriptor> desc = Ref<TextureDescriptor>::Adopt(new TextureDescriptor());
    desc->pixelFormat = format;
    desc->width = width;
    desc->height = height;
    // One level for the full size and one more for each halving until the larger side is 1. For
    // 256 x 100 the loop runs 8 times, from 256 down to 2, which gives 9 levels. This equals the
    // greatest count CheckTextureDescriptor accepts for a 2D texture.
    uint64_t levels = 1;
    if (mipmapped)
        for (uint64_t size = std::max(width, height); size > 1; size >>= 1)
            ++levels;
    desc->mipmapLevelCount = levels;
    return desc;
}

ClassObject* Bundle::classNamed(const char* name) const
{
    // Built on the first call; C++ makes the initialisation of a local static run once even when
    // several threads arrive together. The list does not change afterwards, so the pointers handed
    // out stay valid without the caller holding a reference.
    static std::vector<Ref<ClassObject>> classes = []
    {
        std::vector<Ref<ClassObject>> made;
        for (const ClassEntry& entry : kClasses)
            made.push_back(Ref<ClassObject>::Adopt(new ClassObject(entry.name, entry.make)));
        return made;
    }();
    if (name == nullptr)
        return nullptr;
    for (const Ref<ClassObject>& c : classes)
        if (std::strcmp(c->name(), name) == 0)
            return c.get();
    return nullptr;
}

Bundle* BundleWithPath(const char* path)
{
    // One bundle serves the whole process and is not freed here. It answers to kMetalFrameworkPath
    // alone; a null path or another path gives null.
    static Bundle* bundle = new Bundle();
    return path != nullptr && std::strcmp(path, kMetalFrameworkPath) == 0 ? bundle : nullptr;
}

// ---- buffers and textures ----

Buffer::Buffer(Device* device, uint64_t length)
    : Object("MTLBuffer"), m_Device(device), m_Length(length), m_Data(new uint8_t[length > 0 ? length : 1]())
{
}

// The descriptor is copied, so the caller may change or drop its own afterwards. It must have
// passed CheckTextureDescriptor already: info is used below without a null check, and the slice
// and level counts decide how much is allocated.
Texture::Texture(Device* device, const TextureDescriptor& desc, bool framebufferOnly, bool ownStorage)
    : Object("MTLTexture"), m_Device(device), m_FramebufferOnly(framebufferOnly), m_Internal(new Internal())
{
    m_Desc.textureType = desc.textureType;
    m_Desc.pixelFormat = desc.pixelFormat;
    m_Desc.width = desc.width;
    m_Desc.height = desc.height;
    m_Desc.depth = desc.depth;
    m_Desc.mipmapLevelCount = desc.mipmapLevelCount;
    m_Desc.sampleCount = desc.sampleCount;
    m_Desc.arrayLength = desc.arrayLength;
    const PixelFormatInfo* info = GetPixelFormatInfo(desc.pixelFormat);
    // These textures keep no level storage. With ownStorage false the caller supplies the memory
    // right after construction, as the surface overload of newTextureWithDescriptor does;
    // multisample, depth and stencil contents have no CPU copy, and CheckRegion refuses CPU access
    // to them.
    if (!ownStorage || desc.sampleCount > 1 || info->depth || info->stencil)
        return;
    // One zero-filled block per slice and level, ordered slice by slice. With 3 levels, slice 2
    // level 1 is at index 2 * 3 + 1 = 7; replaceRegion and getBytes compute the same index, so the
    // order must change in all of them together. A 3D level keeps its depth images one after
    // another in a single block.
    m_Internal->storage.resize(sliceCount() * mipmapLevelCount());
    for (uint64_t slice = 0; slice < sliceCount(); ++slice)
        for (uint64_t level = 0; level < mipmapLevelCount(); ++level)
        {
            uint64_t row = 0, image = 0;
            GetLevelByteSizes(pixelFormat(), (uint32_t)levelWidth(level), (uint32_t)levelHeight(level), row,
                              image);
            m_Internal->storage[slice * mipmapLevelCount() + level].resize(image * levelDepth(level));
        }
}

Texture::~Texture()
{
    if (m_Internal->releaseExternal)
    {
        // The GL copy may still be read by queued work, never the memory: it is given back now.
        std::lock_guard<std::mutex> lock(m_Internal->mutex);
        m_Internal->external = nullptr;
        m_Internal->releaseExternal();
    }
    if (m_Internal->glTexture != 0 || m_Internal->glRenderbuffer != 0)
    {
        // The GL names are copied out because m_Internal is gone by the time the job runs. GL
        // objects belong to the queue thread's context, and posting there puts the deletion behind
        // the command buffers already committed.
        const uint32_t texture = m_Internal->glTexture, renderbuffer = m_Internal->glRenderbuffer;
        Device::Executor* executor = &m_Device->executor();
        executor->Post([executor, texture, renderbuffer]
                       { executor->DeleteTextureObjects(texture, renderbuffer); });
    }
}

// A cube counts its six faces as slices. CheckTextureDescriptor allows an arrayLength above 1 for
// 2D arrays alone, so no texture needs faces times layers.
uint64_t Texture::sliceCount() const
{
    return textureType() == TextureTypeCube ? 6 : std::max<uint64_t>(1, arrayLength());
}
// Halves per level, rounding down, and stops at 1: a width of 5 gives 5, 2, 1. The shorter side of
// a 16 x 4 texture needs that floor, as 4 >> 3 is 0. The level has to be below the level count,
// since a shift by 64 or more is undefined; CheckRegion tests the level before it asks for sizes.
uint64_t Texture::levelWidth(uint64_t level) const
{
    return std::max<uint64_t>(1, width() >> level);
}
uint64_t Texture::levelHeight(uint64_t level) const
{
    return std::max<uint64_t>(1, height() >> level);
}
// Only 3D textures lose depth from level to level. Cube faces and array layers are addressed by
// slice instead, and each of their images has a depth of 1.
uint64_t Texture::levelDepth(uint64_t level) const
{
    return textureType() == TextureType3D ? std::max<uint64_t>(1, depth() >> level) : 1;
}

// The shared gate of replaceRegion and getBytes: after it passes, the level, slice and region can
// index the storage without further checks. The order matters, because the level is tested before
// the level sizes are computed from it. For block formats it does not look at bytesPerRow;
// replaceRegion compares that with the row of blocks itself.
bool Texture::CheckRegion(const char* call, const Region& region, uint64_t level, uint64_t slice,
                          uint64_t bytesPerRow) const
{
    const PixelFormatInfo* info = GetPixelFormatInfo(pixelFormat());
    if (sampleCount() > 1 || info->depth || info->stencil)
    {
        ReportValidation(
            call, "the texture's contents are not accessible to the CPU (multisample, depth or stencil)");
        return false;
    }
    if (m_FramebufferOnly)
    {
        ReportValidation(call, "the texture is framebuffer-only");
        return false;
    }
    if (level >= mipmapLevelCount())
    {
        ReportValidation(call, "mipmap level " + std::to_string(level) + " is not below the level count " +
                                   std::to_string(mipmapLevelCount()));
        return false;
    }
    if (slice >= sliceCount())
    {
        ReportValidation(call, "slice " + std::to_string(slice) + " is not below the slice count " +
                                   std::to_string(sliceCount()));
        return false;
    }
    // The limits are the sizes of this level, not of the texture. On a level 64 wide, x = 60 with
    // width 8 ends at 68 and is refused. Outside 3D textures d is 1, so the region must have z = 0
    // and depth 1. Empty regions are refused too, which lets CallerSpan subtract 1 from depth and
    // rows without wrapping.
    const uint64_t w = levelWidth(level), h = levelHeight(level), d = levelDepth(level);
    if (region.size.width == 0 || region.size.height == 0 || region.size.depth == 0 ||
        !RangeWithin(region.origin.x, region.size.width, 1, w) ||
        !RangeWithin(region.origin.y, region.size.height, 1, h) ||
        !RangeWithin(region.origin.z, region.size.depth, 1, d))
    {
        ReportValidation(call,
                         "region (" + std::to_string(region.origin.x) + ", " +
                             std::to_string(region.origin.y) + ", " + std::to_string(region.size.width) +
                             " x " + std::to_string(region.size.height) + ") is outside level " +
                             std::to_string(level) + " of " + std::to_string(w) + " x " + std::to_string(h));
        return false;
    }
    // A region starts on a block boundary and ends on one or at the level's edge. On a 10 wide
    // level with blocks of 4, x = 8 with width 2 is accepted, as it ends at 10, while x = 4 with
    // width 2 ends at 6, inside a block, and is refused.
    if (info->blockWidth > 1)
    {
        // Block formats take whole blocks (or the level's edge).
        if (region.origin.x % info->blockWidth != 0 || region.origin.y % info->blockHeight != 0 ||
            ((region.origin.x + region.size.width) % info->blockWidth != 0 &&
             region.origin.x + region.size.width != w) ||
            ((region.origin.y + region.size.height) % info->blockHeight != 0 &&
             region.origin.y + region.size.height != h))
        {
            ReportValidation(call, "a region of a block-compressed texture covers whole blocks");
            return false;
        }
        return true;
    }
    uint64_t rowBytes = 0;
    // Applies to regions of a single row as well: bytesPerRow of 0 is not taken to mean tightly
    // packed rows.
    if (!RangeEnd(0, region.size.width, info->bytesPerBlock, rowBytes) || bytesPerRow < rowBytes)
    {
        ReportValidation(call, "bytesPerRow " + std::to_string(bytesPerRow) + " is below the row's " +
                                   std::to_string(rowBytes) + " bytes");
        return false;
    }
    return true;
}

namespace
{
// The caller's bytes a region's copy spans: depth images imageStride apart of rows rowStride apart,
// each rowCopy long. False when 64 bits cannot hold the span (or the image stride it defaults to).
bool CallerSpan(uint64_t depth, uint64_t rows, uint64_t rowStride, uint64_t rowCopy, uint64_t bytesPerImage,
                uint64_t& imageStride, uint64_t& span)
{
    // The last row counts only its copied bytes, not its full stride. For 2 images of 4 rows, 32
    // bytes apart with 16 copied and bytesPerImage 0, the image stride becomes 128, the last image
    // starts at 128, its last row at 128 + 3 * 32 = 224, and the span is 240. Depth and rows must
    // be at least 1, which CheckRegion ensures.
    uint64_t image = 0, lastImage = 0, lastRow = 0;
    if (!RangeEnd(0, rows, rowStride, image))
        return false;
    imageStride = bytesPerImage != 0 ? bytesPerImage : image;
    return RangeEnd(0, depth - 1, imageStride, lastImage) &&
           RangeEnd(lastImage, rows - 1, rowStride, lastRow) && RangeEnd(lastRow, 1, rowCopy, span);
}
} // namespace

namespace
{
// The queue thread marks what it draws into under the texture's lock: read the mark under it too.
bool GLHoldsTheNewestPixels(Texture::Internal& in)
{
    std::lock_guard<std::mutex> lock(in.mutex);
    return in.truth == TextureTruth::kGL;
}
} // namespace

// Writes the caller's pixels into the CPU copy and marks the GL copy as behind; no upload happens
// here. All checks come before any byte is copied, so a refused call leaves the texture unchanged.
// It waits for the queue thread only when GL holds newer pixels than the memory.
void Texture::replaceRegion(const Region& region, uint64_t level, uint64_t slice, const void* bytes,
                            uint64_t bytesPerRow, uint64_t bytesPerImage)
{
    const char* call = "replaceRegion:mipmapLevel:slice:withBytes:bytesPerRow:bytesPerImage:";
    if (bytes == nullptr)
    {
        ReportValidation(call, "bytes is null");
        return;
    }
    if (!CheckRegion(call, region, level, slice, bytesPerRow))
        return;
    const PixelFormatInfo* info = GetPixelFormatInfo(pixelFormat());
    uint64_t levelRow = 0, levelImage = 0;
    GetLevelByteSizes(pixelFormat(), (uint32_t)levelWidth(level), (uint32_t)levelHeight(level), levelRow,
                      levelImage);
    // Block formats: rows of blocks. PVRTC takes whole levels (the platform's 0 row bytes).
    const bool pvrtc = info->minBlocksX > 1;
    // For plain formats the copy works in pixels and rows of pixels. The branch for block formats
    // replaces these values with counts of blocks and rows of blocks, so that one copy loop serves
    // both.
    uint64_t srcRow = bytesPerRow, rows = region.size.height;
    uint64_t rowCopy = region.size.width * info->bytesPerBlock;
    uint64_t dstX = region.origin.x * info->bytesPerBlock, dstY = region.origin.y;
    if (info->blockWidth > 1)
    {
        // Sizes the region as if it were a level, which rounds the edges up to whole blocks. A 10
        // x 6 region of ETC2_RGB8 gives 3 x 2 blocks: rowCopy is 24, regionImage 48 and rows 48 /
        // 24 = 2. An origin of (8, 4) becomes a byte offset of 8 / 4 * 8 = 16 in block row 1.
        uint64_t regionRow = 0, regionImage = 0;
        GetLevelByteSizes(pixelFormat(), (uint32_t)region.size.width, (uint32_t)region.size.height, regionRow,
                          regionImage);
        rowCopy = regionRow;
        rows = regionImage / regionRow;
        dstX = region.origin.x / info->blockWidth * info->bytesPerBlock;
        dstY = region.origin.y / info->blockHeight;
        if (pvrtc)
        {
            if (region.origin.x != 0 || region.origin.y != 0 || region.size.width != levelWidth(level) ||
                region.size.height != levelHeight(level))
            {
                ReportValidation(call, "PVRTC textures are replaced a whole level at a time");
                return;
            }
            // The caller's bytesPerRow is ignored for PVRTC: the source is read as tightly packed
            // rows of blocks, including those the 2 x 2 minimum adds on small levels.
            srcRow = rowCopy;
        }
        else if (srcRow < rowCopy)
        {
            ReportValidation(call, "bytesPerRow " + std::to_string(srcRow) + " is below the block row's " +
                                       std::to_string(rowCopy) + " bytes");
            return;
        }
    }
    uint64_t imageStride = 0, span = 0, image = 0;
    // The loop below computes source offsets with plain 64-bit arithmetic, so the farthest one is
    // proved to fit here first. This says nothing about how much memory the caller really has
    // behind bytes.
    if (!CallerSpan(region.size.depth, rows, srcRow, rowCopy, bytesPerImage, imageStride, span))
    {
        ReportValidation(call, "the region's bytes at bytesPerRow " + std::to_string(srcRow) +
                                   " and bytesPerImage " + std::to_string(bytesPerImage) +
                                   " run past the last byte a 64-bit offset reaches");
        return;
    }
    // An image stride smaller than its rows would make the depth images overlap in the source.
    // With a depth of 1 the stride is multiplied by 0 and is not used, so any value is accepted.
    if (region.size.depth > 1 && bytesPerImage != 0 &&
        (!RangeEnd(0, rows, srcRow, image) || bytesPerImage < image))
    {
        ReportValidation(call, "bytesPerImage is below the image's bytes");
        return;
    }
    Internal& in = *m_Internal;
    // The region may cover only part of the level, and the truth becomes kMemory afterwards;
    // without the read-back, pixels drawn by GL outside the region would be lost. The wait comes
    // before the lock is taken, because the queue thread needs the same lock to mark the textures
    // it draws into and would otherwise never reach the read-back.
    if (GLHoldsTheNewestPixels(in))
        m_Device->executor().Sync([this] { m_Device->executor().ReadBack(this); });
    std::lock_guard<std::mutex> lock(in.mutex);
    if (in.external != nullptr)
    {
        // The caller's rows may be longer than the texture's.
        levelRow = in.externalRowBytes;
        levelImage = levelRow * levelHeight(level);
    }
    // For a texture over external memory the index is always 0, as it has one slice and one level,
    // and LevelData returns that memory whatever the index.
    uint8_t* storage = in.LevelData(slice * mipmapLevelCount() + level);
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    // Source and destination have separate strides and only rowCopy bytes of each row are written,
    // so padding at the end of longer external rows is left untouched.
    for (uint64_t z = 0; z < region.size.depth; ++z)
        for (uint64_t y = 0; y < rows; ++y)
            std::memcpy(storage + (region.origin.z + z) * levelImage + (dstY + y) * levelRow + dstX,
                        source + z * imageStride + y * srcRow, rowCopy);
    // From here the GL texture is behind, to be brought up to date when GPU work next uses it. Set
    // under the same lock as the copy, so the mark and the pixels change together.
    in.truth = TextureTruth::kMemory;
}

void Texture::replaceRegion(const Region& region, uint64_t level, const void* bytes, uint64_t bytesPerRow)
{
    if (region.size.depth > 1 || textureType() == TextureType3D)
    {
        replaceRegion(region, level, 0, bytes, bytesPerRow, 0);
        return;
    }
    replaceRegion(region, level, 0, bytes, bytesPerRow, 0);
}

// The short form reads slice 0. Passing 0 as bytesPerImage makes CallerSpan place depth images
// height x bytesPerRow apart.
void Texture::getBytes(void* bytes, uint64_t bytesPerRow, const Region& region, uint64_t level)
{
    getBytes(bytes, bytesPerRow, 0, region, level, 0);
}

// Copies from the CPU copy into the caller's memory after bringing back what GL has drawn. On
// refusal the output is not written, so the caller finds its old contents there. Bytes between the
// end of a row's pixels and the next row are not touched either.
void Texture::getBytes(void* bytes, uint64_t bytesPerRow, uint64_t bytesPerImage, const Region& region,
                       uint64_t level, uint64_t slice)
{
    const char* call = "getBytes:bytesPerRow:fromRegion:mipmapLevel:";
    if (bytes == nullptr)
    {
        ReportValidation(call, "bytes is null");
        return;
    }
    if (!CheckRegion(call, region, level, slice, bytesPerRow))
        return;
    const PixelFormatInfo* info = GetPixelFormatInfo(pixelFormat());
    if (info->blockWidth > 1)
    {
        ReportValidation(call, "block-compressed textures are not read back");
        return;
    }
    uint64_t imageStride = 0, span = 0;
    if (!CallerSpan(region.size.depth, region.size.height, bytesPerRow,
                    region.size.width * info->bytesPerBlock, bytesPerImage, imageStride, span))
    {
        ReportValidation(call, "the region's bytes at bytesPerRow " + std::to_string(bytesPerRow) +
                                   " and bytesPerImage " + std::to_string(bytesPerImage) +
                                   " run past the last byte a 64-bit offset reaches");
        return;
    }
    Internal& in = *m_Internal;
    // Sync runs in order with committed command buffers, so the read-back comes after the passes
    // committed before this call. As in replaceRegion, the texture's lock must not be held during
    // the wait. The truth is looked at again by nobody here: a pass that draws later does not
    // change what this call promises.
    if (GLHoldsTheNewestPixels(in))
        m_Device->executor().Sync([this] { m_Device->executor().ReadBack(this); });
    std::lock_guard<std::mutex> lock(in.mutex);
    uint64_t levelRow = 0, levelImage = 0;
    GetLevelByteSizes(pixelFormat(), (uint32_t)levelWidth(level), (uint32_t)levelHeight(level), levelRow,
                      levelImage);
    if (in.external != nullptr)
    {
        // The caller's rows may be longer than the texture's.
        levelRow = in.externalRowBytes;
        levelImage = levelRow * levelHeight(level);
    }
    const uint8_t* storage = in.LevelData(slice * mipmapLevelCount() + level);
    const uint64_t rowCopy = region.size.width * info->bytesPerBlock;
    uint8_t* out = static_cast<uint8_t*>(bytes);
    for (uint64_t z = 0; z < region.size.depth; ++z)
        for (uint64_t y = 0; y < region.size.height; ++y)
            std::memcpy(out + z * imageStride + y * bytesPerRow,
                        storage + (region.origin.z + z) * levelImage + (region.origin.y + y) * levelRow +
                            region.origin.x * info->bytesPerBlock,
                        rowCopy);
}

// Keeps its own copy of the descriptor, so later changes to the caller's object have no effect.
// The values were range checked by newSamplerStateWithDescriptor; a field added to the descriptor
// must be copied here to take effect.
SamplerState::SamplerState(const SamplerDescriptor& desc) : Object("MTLSamplerState")
{
    m_Desc.minFilter = desc.minFilter;
    m_Desc.magFilter = desc.magFilter;
    m_Desc.mipFilter = desc.mipFilter;
    m_Desc.maxAnisotropy = desc.maxAnisotropy;
    m_Desc.sAddressMode = desc.sAddressMode;
    m_Desc.tAddressMode = desc.tAddressMode;
    m_Desc.rAddressMode = desc.rAddressMode;
    m_Desc.compareFunction = desc.compareFunction;
    setLabel(desc.label());
}

SamplerState::~SamplerState()
{
    // The GL samplers were made on the queue thread, which deletes them after the passes that use them.
    if (glDevice == nullptr)
        return;
    // The names are copied by value because this object no longer exists when the job runs.
    // Entries that were not made are 0, and DeleteGLSamplers skips them.
    const std::array<uint32_t, 3> samplers = {glSamplers[0], glSamplers[1], glSamplers[2]};
    glDevice->executor().Post([samplers] { DeleteGLSamplers(samplers.data(), 3); });
}

DepthStencilState::DepthStencilState(const DepthStencilDescriptor& desc)
    : Object("MTLDepthStencilState"), depthCompareFunction(desc.depthCompareFunction),
      depthWriteEnabled(desc.depthWriteEnabled), hasFront((bool)desc.frontFaceStencil),
      hasBack((bool)desc.backFaceStencil)
{
    // A missing face leaves front or back at the descriptor's defaults, and hasFront or hasBack
    // records that it was missing, so the flags have to be consulted before the values. Copying
    // also detaches the state from descriptors the caller may go on editing.
    auto copy = [](StencilDescriptor& to, const StencilDescriptor* from)
    {
        if (from == nullptr)
            return;
        to.stencilCompareFunction = from->stencilCompareFunction;
        to.stencilFailureOperation = from->stencilFailureOperation;
        to.depthFailureOperation = from->depthFailureOperation;
        to.depthStencilPassOperation = from->depthStencilPassOperation;
        to.readMask = from->readMask;
        to.writeMask = from->writeMask;
    };
    copy(front, desc.frontFaceStencil.get());
    copy(back, desc.backFaceStencil.get());
    setLabel(desc.label());
}

Function::Function(std::string name, std::shared_ptr<const ShaderReflection> reflection)
    : Object("MTLFunction"), m_Name(std::move(name)), m_Reflection(std::move(reflection))
{
}
Function::~Function() = default;
uint64_t Function::functionType() const
{
    return m_Reflection->type;
}

Library::Library() : Object("MTLLibrary") {}

// Makes a new Function on each call, so two calls with one name give two objects. Both share the
// library's reflection data through a shared pointer, which is why a function stays usable after
// its library is released. The name must match exactly; an unknown one gives null without a
// validation message.
Ref<Function> Library::newFunctionWithName(const std::string& name) const
{
    for (const auto& f : m_Functions)
        if (f->name == name)
            return Ref<Function>::Adopt(new Function(name, f));
    return nullptr;
}

std::vector<std::string> Library::functionNames() const
{
    std::vector<std::string> names;
    for (const auto& f : m_Functions)
        names.push_back(f->name);
    return names;
}

RenderPipelineState::RenderPipelineState() : Object("MTLRenderPipelineState"), m_Internal(new Internal()) {}
RenderPipelineState::~RenderPipelineState()
{
    // The queue thread may still run passes using the program: it deletes it after them.
    Internal* in = m_Internal.release();
    // A pipeline refused before CompileProgram ran has no executor and no GL program, so there is
    // nothing for the queue thread to do and the record is deleted at once.
    if (in->program == 0 || in->executor == nullptr)
    {
        delete in;
        return;
    }
    Device::Executor* executor = in->executor;
    executor->Post(
        [in]
        {
            DeleteGLProgram(in);
            delete in;
        });
}

// ---- device ----

Device::Device() : Object("MTLDevice"), m_Executor(new Executor(this)) {}

Device::~Device() = default;

namespace
{
std::mutex gSystemDeviceMutex;
Device* gSystemDevice = nullptr;
} // namespace

void FinishSystemDefaultDeviceQueue()
{
    // The pointer is read under the lock but the wait happens outside it, so that a thread asking
    // for the device is not held up by queued work. The pointer stays good after the unlock
    // because the process's device is kept until the end. Without a device this does nothing.
    Device* device = nullptr;
    {
        std::lock_guard<std::mutex> lock(gSystemDeviceMutex);
        device = gSystemDevice;
    }
    if (device != nullptr)
        device->executor().Drain();
}

Ref<Device> CreateSystemDefaultDevice()
{
    std::mutex& mutex = gSystemDeviceMutex;
    Device*& device = gSystemDevice;
    // The attempt is made once per process. If Start fails, later calls return null without trying
    // again. The lock is held throughout, so a second thread arriving during the start waits and
    // then sees the finished result rather than a half-started device.
    static bool tried = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (!tried)
    {
        tried = true;
        Device* made = new Device();
        std::string name;
        if (made->m_Executor->Start(name))
        {
            made->m_Name = name;
            // The process's device lives to the end of the process; its queue thread finishes its work
            // and ends at exit, before the GL driver's own clean-up runs.
            device = made;
            std::atexit([] { device->executor().Stop(); });
        }
        else
            std::fprintf(stderr, "Metal layer: no OpenGL ES 3 context for the queue thread\n");
    }
    // Unlike Adopt, which takes over the reference of a new object, this adds one for the caller.
    // The reference from the creation stays with gSystemDevice, so callers releasing theirs do not
    // destroy the device.
    return Ref<Device>(device);
}

Ref<CommandQueue> Device::newCommandQueue()
{
    return Ref<CommandQueue>::Adopt(new CommandQueue(this));
}

Ref<Buffer> Device::newBufferWithLength(uint64_t length, uint64_t)
{
    // The shift binds before the comparison: 2147483648 bytes are accepted and 2147483649 are not.
    // The unnamed last parameter, the options, is ignored here and in newBufferWithBytes.
    if (length == 0 || length > (uint64_t)1 << 31)
    {
        ReportValidation("newBufferWithLength:options:",
                         "length " + std::to_string(length) + " is outside 1 to 2147483648 bytes");
        return nullptr;
    }
    // The Buffer constructor zero-fills its storage, so a new buffer reads as zeros until it is
    // written.
    return Ref<Buffer>::Adopt(new Buffer(this, length));
}

Ref<Buffer> Device::newBufferWithBytes(const void* bytes, uint64_t length, uint64_t)
{
    if (bytes == nullptr)
    {
        ReportValidation("newBufferWithBytes:length:options:", "bytes is null");
        return nullptr;
    }
    if (length == 0 || length > (uint64_t)1 << 31)
    {
        ReportValidation("newBufferWithBytes:length:options:",
                         "length " + std::to_string(length) + " is outside 1 to 2147483648 bytes");
        return nullptr;
    }
    Ref<Buffer> buffer = Ref<Buffer>::Adopt(new Buffer(this, length));
    // The bytes are copied before the call returns, so the caller may free its memory at once. It
    // must hold at least length readable bytes; that cannot be checked here.
    std::memcpy(buffer->contents(), bytes, length);
    return buffer;
}

namespace
{
// Run before each Texture is constructed, and what it accepts is what the Texture methods rely on:
// a known format, no size of 0, at least one level and slice, and a depth of 1 outside 3D.
// Loosening a rule here means going through sliceCount, the level sizes and the storage allocation
// as well.
bool CheckTextureDescriptor(const char* call, const TextureDescriptor& d)
{
    const PixelFormatInfo* info = GetPixelFormatInfo(d.pixelFormat);
    if (info == nullptr)
    {
        ReportValidation(call, "pixel format " + std::to_string(d.pixelFormat) + " is not valid");
        return false;
    }
    if (d.width == 0 || d.height == 0 || d.depth == 0 || d.width > 16384 || d.height > 16384 ||
        d.depth > 2048)
    {
        ReportValidation(call, "size " + std::to_string(d.width) + " x " + std::to_string(d.height) + " x " +
                                   std::to_string(d.depth) + " is outside 1 to 16384");
        return false;
    }
    const bool type2D = d.textureType == TextureType2D || d.textureType == TextureType2DMultisample;
    if (!type2D && d.textureType != TextureTypeCube && d.textureType != TextureType3D &&
        d.textureType != TextureType2DArray)
    {
        ReportValidation(call, "texture type " + std::to_string(d.textureType) + " is not supported");
        return false;
    }
    if (d.textureType != TextureType3D && d.depth != 1)
    {
        ReportValidation(call, "only 3D textures have a depth above 1");
        return false;
    }
    if (d.textureType == TextureTypeCube && d.width != d.height)
    {
        ReportValidation(call, "cube faces are square");
        return false;
    }
    // The largest dimension sets the longest chain, and depth counts for 3D textures alone. A 64 x
    // 32 x 128 3D texture halves seven times from 128 to 1 and may have 8 levels; a 2D texture of
    // 64 x 32 may have 7.
    uint64_t maxLevels = 1;
    for (uint64_t size = std::max({d.width, d.height, d.textureType == TextureType3D ? d.depth : 1});
         size > 1; size >>= 1)
        ++maxLevels;
    if (d.mipmapLevelCount == 0 || d.mipmapLevelCount > maxLevels)
    {
        ReportValidation(call, "mipmapLevelCount " + std::to_string(d.mipmapLevelCount) +
                                   " is outside 1 to " + std::to_string(maxLevels));
        return false;
    }
    const bool multisample = d.textureType == TextureType2DMultisample;
    if (d.sampleCount != 1 && d.sampleCount != 2 && d.sampleCount != 4)
    {
        ReportValidation(call, "sampleCount " + std::to_string(d.sampleCount) + " is not 1, 2 or 4");
        return false;
    }
    // The type and the sample count must agree in both directions: a plain 2D texture with 4
    // samples is refused, and so is a 2DMultisample texture with 1.
    if (multisample != (d.sampleCount > 1) || (multisample && d.mipmapLevelCount != 1))
    {
        ReportValidation(call,
                         "multisample textures are of type 2DMultisample with one level, and only they");
        return false;
    }
    if (d.arrayLength == 0 || d.arrayLength > 2048 ||
        (d.arrayLength != 1 && d.textureType != TextureType2DArray))
    {
        ReportValidation(call,
                         "arrayLength " + std::to_string(d.arrayLength) + " does not fit the texture type");
        return false;
    }
    // type2D includes 2DMultisample, so multisampled depth and stencil textures pass.
    if ((info->depth || info->stencil) && !type2D)
    {
        ReportValidation(call, "depth and stencil textures are 2D");
        return false;
    }
    if (info->blockWidth > 1 && (multisample || d.textureType == TextureType3D))
    {
        ReportValidation(call, "compressed formats are not multisampled or 3D");
        return false;
    }
    return true;
}
} // namespace

Ref<Texture> Device::newTextureWithDescriptor(const TextureDescriptor* desc)
{
    if (desc == nullptr)
    {
        ReportValidation("newTextureWithDescriptor:", "descriptor is nil");
        return nullptr;
    }
    if (!CheckTextureDescriptor("newTextureWithDescriptor:", *desc))
        return nullptr;
    return Ref<Texture>::Adopt(new Texture(this, *desc, false));
}

namespace
{
// The bytes a surface's level spans: rows of bytesPerRow (at least the texture's row), the last one
// only as long as the texture's. False (validated) for shorter rows or a span past the address space.
bool SurfaceExtent(const char* call, uint64_t width, uint64_t height, uint64_t pixelBytes,
                   uint64_t bytesPerRow, size_t& extent)
{
    // For a surface 100 pixels wide and 3 high, at 4 bytes a pixel and 512 bytes a row, row is 400
    // and the extent is 512 * 2 + 400 = 1424, not 1536: the padding after the last row need not
    // exist. The height must be at least 1, which CheckTextureDescriptor has established for both
    // callers.
    const uint64_t row = width * pixelBytes;
    if (bytesPerRow < row)
    {
        ReportValidation(call, "bytesPerRow " + std::to_string(bytesPerRow) +
                                   " is below the surface's row of " + std::to_string(row) + " bytes");
        return false;
    }
    // Written as a division so that the test itself cannot overflow. It proves that height full
    // rows plus one more row fit in size_t, which is slightly more than the extent needs.
    if (height > 0 && bytesPerRow > (SIZE_MAX - row) / height)
    {
        ReportValidation(call,
                         "bytesPerRow " + std::to_string(bytesPerRow) + " spans more than the address space");
        return false;
    }
    extent = (size_t)(bytesPerRow * (height - 1) + row);
    return true;
}
} // namespace

// Makes a texture that uses the caller's memory directly instead of its own storage. The memory
// must stay valid until release is called, which happens when the texture is destroyed or
// replaceMemory swaps the memory. If the call is refused, release is not called and the memory
// remains the caller's concern.
Ref<Texture> Device::newTextureWithDescriptor(const TextureDescriptor* desc, uint8_t* memory,
                                              uint64_t bytesPerRow, std::function<void()> release)
{
    const char* call = "newTextureWithDescriptor:iosurface:plane:";
    if (desc == nullptr || memory == nullptr)
    {
        ReportValidation(call, desc == nullptr ? "descriptor is nil" : "the surface has no memory");
        return nullptr;
    }
    if (!CheckTextureDescriptor(call, *desc))
        return nullptr;
    const PixelFormatInfo* info = GetPixelFormatInfo(desc->pixelFormat);
    if (desc->textureType != TextureType2D || desc->mipmapLevelCount != 1 || desc->sampleCount != 1 ||
        desc->arrayLength != 1 || info->depth || info->stencil || info->blockWidth > 1)
    {
        ReportValidation(call, "a surface holds one 2D level of a plain colour format");
        return nullptr;
    }
    size_t extent = 0;
    if (!SurfaceExtent(call, desc->width, desc->height, info->bytesPerBlock, bytesPerRow, extent))
        return nullptr;
    // The last argument turns off the texture's own storage. The fields below are set without the
    // lock because no other thread can know the texture yet.
    Ref<Texture> texture = Ref<Texture>::Adopt(new Texture(this, *desc, false, false));
    Texture::Internal& in = texture->internal();
    in.external = memory;
    in.externalSize = extent;
    in.externalRowBytes = (size_t)bytesPerRow;
    in.releaseExternal = std::move(release);
    in.truth = TextureTruth::kMemory;
    return texture;
}

// Points an existing surface texture at new memory, keeping the object and its GL copy. The size
// and format stay those of the texture, so the new memory has to hold the same image, though its
// rows may be spaced differently. On refusal the old memory stays in use and neither release
// function is called.
bool Texture::replaceMemory(uint8_t* memory, uint64_t bytesPerRow, std::function<void()> release)
{
    const char* call = "replaceMemory:bytesPerRow:";
    Internal& in = *m_Internal;
    if (memory == nullptr || in.external == nullptr)
    {
        ReportValidation(call, memory == nullptr ? "the surface has no memory"
                                                 : "the texture was not made over a surface's memory");
        return false;
    }
    // The caller's own reference is the only one: no command buffer and no binding still reads the
    // memory it had.
    if (retainCount() != 1)
    {
        ReportValidation(call,
                         "the texture is still held (" + std::to_string(retainCount()) + " references)");
        return false;
    }
    size_t extent = 0;
    if (!SurfaceExtent(call, width(), height(), GetPixelFormatInfo(pixelFormat())->bytesPerBlock, bytesPerRow,
                       extent))
        return false;
    // Moved out under the lock but called after it is released, so that the callback may do as it
    // likes without meeting a lock held by its own thread. By then the texture already refers to
    // the new memory, and the old can be freed or reused.
    std::function<void()> previous;
    {
        std::lock_guard<std::mutex> lock(in.mutex);
        previous = std::move(in.releaseExternal);
        in.external = memory;
        in.externalSize = extent;
        in.externalRowBytes = (size_t)bytesPerRow;
        in.releaseExternal = std::move(release);
        // The GL copy stays (same size and format); the new memory is taken in at the next use.
        in.truth = TextureTruth::kMemory;
    }
    if (previous)
        previous();
    return true;
}

// The one creation path that can set framebufferOnly, which makes CheckRegion refuse CPU access.
// Failures are reported under the name nextDrawable, the call the application actually made.
Ref<Texture> Device::newDrawableTexture(const TextureDescriptor& desc, bool framebufferOnly)
{
    if (!CheckTextureDescriptor("nextDrawable", desc))
        return nullptr;
    return Ref<Texture>::Adopt(new Texture(this, desc, framebufferOnly));
}

Ref<SamplerState> Device::newSamplerStateWithDescriptor(const SamplerDescriptor* desc)
{
    const char* call = "newSamplerStateWithDescriptor:";
    if (desc == nullptr)
    {
        ReportValidation(call, "descriptor is nil");
        return nullptr;
    }
    // SamplerState copies these values as they are, so this is where out-of-range ones are
    // stopped. Anisotropy runs from 1, meaning none, to 16.
    if (desc->minFilter > 1 || desc->magFilter > 1 || desc->mipFilter > 2 || desc->sAddressMode > 4 ||
        desc->tAddressMode > 4 || desc->rAddressMode > 4 || desc->maxAnisotropy < 1 ||
        desc->maxAnisotropy > 16 || desc->compareFunction > CompareFunctionAlways)
    {
        ReportValidation(call, "a filter, address mode, anisotropy or compare function is out of range");
        return nullptr;
    }
    return Ref<SamplerState>::Adopt(new SamplerState(*desc));
}

Ref<DepthStencilState> Device::newDepthStencilStateWithDescriptor(const DepthStencilDescriptor* desc)
{
    const char* call = "newDepthStencilStateWithDescriptor:";
    if (desc == nullptr)
    {
        ReportValidation(call, "descriptor is nil");
        return nullptr;
    }
    // A missing face is valid and passes; the state then records it as absent.
    auto bad = [](const StencilDescriptor* s)
    {
        return s != nullptr && (s->stencilCompareFunction > 7 || s->stencilFailureOperation > 7 ||
                                s->depthFailureOperation > 7 || s->depthStencilPassOperation > 7);
    };
    if (desc->depthCompareFunction > 7 || bad(desc->frontFaceStencil.get()) ||
        bad(desc->backFaceStencil.get()))
    {
        ReportValidation(call, "a compare function or stencil operation is out of range");
        return nullptr;
    }
    return Ref<DepthStencilState>::Adopt(new DepthStencilState(*desc));
}

// Compiles the whole source on the calling thread. A compile failure is returned through error,
// with its description, reason and line, and not counted as a validation message. The error is
// cleared first, so after a success the caller does not find one left from an earlier call.
Ref<Library> Device::newLibraryWithSource(const std::string& source, const void*, Ref<Error>* error)
{
    std::vector<std::shared_ptr<ShaderReflection>> functions;
    ShaderCompileError failure;
    if (error != nullptr)
        *error = nullptr;
    if (!CompileMetalShaderSource(source, functions, failure))
    {
        if (error != nullptr)
            *error = Ref<Error>::Adopt(new Error(failure.description, failure.reason, failure.line));
        return nullptr;
    }
    Ref<Library> library = Ref<Library>::Adopt(new Library());
    for (auto& f : functions)
        library->m_Functions.push_back(f);
    return library;
}

// Checks the descriptor, copies what draws will need into the pipeline's record, then has the
// queue thread build the GL program and waits for it. The cheap checks come first, so a descriptor
// that breaks a rule never reaches the queue thread. Nothing refers back to the descriptor
// afterwards, except for the references to its functions.
Ref<RenderPipelineState> Device::newRenderPipelineStateWithDescriptor(const RenderPipelineDescriptor* desc,
                                                                      Ref<Error>* error)
{
    const char* call = "newRenderPipelineStateWithDescriptor:error:";
    if (error != nullptr)
        *error = nullptr;
    // Reports, fills the caller's error and returns null in one step. When it is used after state
    // has been made, dropping that reference destroys the unfinished pipeline; its executor is
    // still null then, so no job is posted.
    auto fail = [&](const std::string& what) -> Ref<RenderPipelineState>
    {
        ReportValidation(call, what);
        if (error != nullptr)
            *error = Ref<Error>::Adopt(new Error("Render pipeline state creation failed", what, 0));
        return nullptr;
    };
    if (desc == nullptr)
        return fail("descriptor is nil");
    if (!desc->vertexFunction)
        return fail("no vertex function");
    if (desc->vertexFunction->functionType() != FunctionTypeVertex)
        return fail("the vertex function is not a vertex function");
    if (desc->fragmentFunction && desc->fragmentFunction->functionType() != FunctionTypeFragment)
        return fail("the fragment function is not a fragment function");
    if (desc->sampleCount != 1 && desc->sampleCount != 2 && desc->sampleCount != 4)
        return fail("sampleCount " + std::to_string(desc->sampleCount) + " is not 1, 2 or 4");
    Ref<RenderPipelineState> state = Ref<RenderPipelineState>::Adopt(new RenderPipelineState());
    RenderPipelineState::Internal& in = state->internal();
    in.vertexFunction = desc->vertexFunction;
    in.fragmentFunction = desc->fragmentFunction;
    in.depthFormat = desc->depthAttachmentPixelFormat;
    in.stencilFormat = desc->stencilAttachmentPixelFormat;
    in.sampleCount = desc->sampleCount;
    if (in.depthFormat != 0 && in.depthFormat != PixelFormatDepth32Float)
        return fail("depth attachment pixel format " + std::to_string(in.depthFormat) +
                    " is not a depth format");
    if (in.stencilFormat != 0 && in.stencilFormat != PixelFormatStencil8)
        return fail("stencil attachment pixel format " + std::to_string(in.stencilFormat) +
                    " is not a stencil format");
    for (int i = 0; i < kMaxColorAttachments; ++i)
    {
        // An attachment that was not set has no format and a full write mask. Format 0 marks the
        // slot as unused and skips the renderable check.
        const RenderPipelineColorAttachmentDescriptor* a = desc->colorAttachments.peek(i);
        in.colorFormats[i] = a != nullptr ? a->pixelFormat : 0;
        in.writeMask[i] = a != nullptr ? a->writeMask : kColorWriteMaskAll;
        if (in.colorFormats[i] != 0)
        {
            const PixelFormatInfo* info = GetPixelFormatInfo(in.colorFormats[i]);
            if (info == nullptr || !info->renderable || info->depth || info->stencil)
                return fail("colour attachment " + std::to_string(i) + " pixel format " +
                            std::to_string(in.colorFormats[i]) + " is not renderable");
        }
        // The pipeline keeps one blend record, taken from attachment 0. Blend settings of other
        // attachments are neither stored nor range checked, whereas formats and write masks are
        // kept for each.
        if (i == 0 && a != nullptr)
        {
            in.blend.blendingEnabled = a->blendingEnabled;
            in.blend.rgbBlendOperation = a->rgbBlendOperation;
            in.blend.alphaBlendOperation = a->alphaBlendOperation;
            in.blend.sourceRGBBlendFactor = a->sourceRGBBlendFactor;
            in.blend.sourceAlphaBlendFactor = a->sourceAlphaBlendFactor;
            in.blend.destinationRGBBlendFactor = a->destinationRGBBlendFactor;
            in.blend.destinationAlphaBlendFactor = a->destinationAlphaBlendFactor;
            if (a->rgbBlendOperation > 4 || a->alphaBlendOperation > 4 || a->sourceRGBBlendFactor > 10 ||
                a->sourceAlphaBlendFactor > 10 || a->destinationRGBBlendFactor > 10 ||
                a->destinationAlphaBlendFactor > 10)
                return fail("a blend factor or operation is out of range");
        }
    }
    // Reported but not refused: the pipeline is still made. The other mismatches between functions
    // and descriptor found below end the creation.
    if (desc->fragmentFunction)
        for (int32_t output : desc->fragmentFunction->reflection().colorOutputs)
            if (in.colorFormats[output] == 0)
                ReportValidation(call, "the fragment function writes colour " + std::to_string(output) +
                                           " that has no pixel format (the write is dropped)");
    // Every attribute the vertex function reads comes from the vertex descriptor.
    const ShaderReflection& vs = desc->vertexFunction->reflection();
    for (const ReflectedAttribute& attribute : vs.attributes)
    {
        const VertexAttributeDescriptor* a =
            desc->vertexDescriptor ? desc->vertexDescriptor->attributes.peek(attribute.index) : nullptr;
        int32_t bytes = 0;
        // Three cases end up as 0 components: no vertex descriptor, no entry for this index, and
        // an unknown format. All are refused next, so past that point both a and
        // desc->vertexDescriptor are known to be set.
        const uint64_t components = a != nullptr ? VertexFormatComponents(a->format, bytes) : 0;
        if (components == 0)
            return fail("vertex attribute " + std::to_string(attribute.index) +
                        " read by the vertex function has no valid format in the vertex descriptor");
        if (a->bufferIndex >= (uint64_t)kMaxBufferArguments)
            return fail("vertex attribute " + std::to_string(attribute.index) +
                        " buffer index is out of range");
        // VertexFormatUChar4Normalized is left out because it is read as fractions. The rule works
        // in one direction: an integer attribute needs an integer format, while a float attribute
        // may be fed from either kind.
        const bool integerFormat = a->format == VertexFormatUChar2 || a->format == VertexFormatUChar3 ||
                                   a->format == VertexFormatUChar4;
        const bool integerAttribute = attribute.base == kShaderInt || attribute.base == kShaderUInt;
        if (integerAttribute && !integerFormat)
            return fail("vertex attribute " + std::to_string(attribute.index) +
                        " is an integer read from a float format");
        RenderPipelineState::Internal::Attribute& out = in.attributes[attribute.index];
        out.used = true;
        out.format = a->format;
        out.offset = a->offset;
        out.bufferIndex = a->bufferIndex;
        out.base = attribute.base;
        const VertexBufferLayoutDescriptor* layout = desc->vertexDescriptor->layouts.peek(a->bufferIndex);
        // Attributes that share a buffer write the same layout again with the same values. Layouts
        // of buffers no attribute reads are not copied and keep their defaults.
        RenderPipelineState::Internal::Layout& l = in.layouts[a->bufferIndex];
        l.stride = layout != nullptr ? layout->stride : 0;
        l.stepFunction = layout != nullptr ? layout->stepFunction : VertexStepFunctionPerVertex;
        l.stepRate = layout != nullptr ? layout->stepRate : 1;
        // A missing layout was given stride 0 and the per-vertex step just above, so it is refused
        // here as well.
        if (l.stepFunction == VertexStepFunctionPerVertex && (l.stride == 0 || l.stride % 4 != 0))
            return fail("layout " + std::to_string(a->bufferIndex) + " stride " + std::to_string(l.stride) +
                        " is not a non-zero multiple of 4");
        // An attribute may end exactly at the stride. A Float2 at offset 12 ends at 12 + 8 = 20,
        // which fits a stride of 20 but not one of 16.
        if (l.stepFunction == VertexStepFunctionPerVertex && a->offset + (uint64_t)bytes > l.stride)
            return fail("vertex attribute " + std::to_string(attribute.index) +
                        " ends beyond its layout's stride");
        if (l.stepFunction > 1)
            return fail("step function " + std::to_string(l.stepFunction) + " is not supported");
        // The compact list for draws: position and size of what each vertex fetch reads, so that a
        // draw can test its buffers without walking the whole attribute table or the reflection
        // again.
        in.usedAttributes.push_back({(uint32_t)attribute.index, (uint32_t)a->bufferIndex, a->offset,
                                     (uint64_t)VertexFormatByteSize(a->format)});
    }
    if (desc->fragmentFunction)
    {
        const ShaderReflection& fs = desc->fragmentFunction->reflection();
        // Varyings are matched by name, and the order does not matter. Outputs of the vertex
        // function that the fragment function does not read are allowed.
        for (const std::string& name : fs.varyings)
            if (std::find(vs.varyings.begin(), vs.varyings.end(), name) == vs.varyings.end())
                return fail("fragment input '" + name + "' is not written by the vertex function");
    }
    std::string log;
    bool compiled = false;
    // Set before compiling, so that a pipeline holding a GL program always knows which queue
    // thread has to delete it, even if this call then fails.
    in.executor = m_Executor.get();
    // GL calls belong on the queue thread. Capturing locals by reference works because Sync
    // returns after the call has run. Once the executor has been stopped Sync returns at once
    // without running it; compiled then stays false and the caller gets null instead of an
    // unusable pipeline.
    m_Executor->Sync([&] { compiled = m_Executor->CompileProgram(in, log); });
    if (!compiled)
    {
        if (error != nullptr)
            *error = Ref<Error>::Adopt(new Error("Link failed", log, 0));
        return nullptr;
    }
    state->setLabel(desc->label());
    return state;
}

// ---- drawables ----

Drawable::Drawable(MetalLayer* layer, Ref<Texture> texture)
    : Object("CAMetalDrawable"), m_Layer(layer), m_Texture(std::move(texture))
{
}

MetalLayer::MetalLayer() : Object("CAMetalLayer") {}

MetalLayer::~MetalLayer()
{
    // After the queue thread ended (process exit) nothing in flight completes any more.
    std::unique_lock<std::mutex> lock(m_Mutex);
    // m_Pending counts the slots in flight. DrawablePresented still uses this layer for each of
    // them, so the layer may not go away before it reaches 0.
    m_Changed.wait(lock, [this] { return m_Pending == 0 || (device && device->executor().stopped.load()); });
}

void MetalLayer::setPixelFormat(uint64_t v)
{
    if (v != PixelFormatBGRA8Unorm && v != PixelFormatBGRA8Unorm_sRGB && v != PixelFormatRGBA16Float)
    {
        ReportValidation("setPixelFormat:",
                         "pixel format " + std::to_string(v) + " is not a drawable format");
        return;
    }
    // The new format applies to drawables handed out from now on. Those in flight are left alone,
    // as queued work still uses their textures; nextDrawable finds them stale by their format once
    // they are free again.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (pixelFormat != v)
        for (Slot& slot : m_Slots)
            if (!slot.inFlight)
                slot.drawable = nullptr;
    pixelFormat = v;
}

void MetalLayer::setDrawableSize(uint64_t width, uint64_t height)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Setting the same size again keeps the textures, so a caller may do so before each frame
    // without cost. A width or height of 0 is accepted, and nextDrawable returns null until both
    // are set.
    if (width == m_Width && height == m_Height)
        return;
    m_Width = width;
    m_Height = height;
    for (Slot& slot : m_Slots)
        if (!slot.inFlight)
            slot.drawable = nullptr;
}

// Hands out the first slot that is not in flight, making its texture when there is none or it no
// longer fits. The slot is not claimed here but in DrawableScheduled, so two calls with no present
// in between return the same drawable. It blocks when no slot is free.
Ref<Drawable> MetalLayer::nextDrawable()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!device || m_Width == 0 || m_Height == 0)
        return nullptr;
    for (;;)
    {
        for (Slot& slot : m_Slots)
        {
            if (slot.inFlight)
                continue;
            // Catches the drawables that were in flight when the size or format changed and so
            // were not dropped then. After a resize from 800 x 600 to 1024 x 768, such a slot
            // still holds an 800 x 600 texture and gets a new one here.
            const bool stale = slot.drawable && (slot.drawable->texture()->width() != m_Width ||
                                                 slot.drawable->texture()->height() != m_Height ||
                                                 slot.drawable->texture()->pixelFormat() != pixelFormat);
            if (!slot.drawable || stale)
            {
                TextureDescriptor desc;
                desc.pixelFormat = pixelFormat;
                desc.width = m_Width;
                desc.height = m_Height;
                Ref<Texture> texture = device->newDrawableTexture(desc, framebufferOnly);
                if (!texture)
                    return nullptr;
                slot.drawable = Ref<Drawable>::Adopt(new Drawable(this, texture));
            }
            return slot.drawable;
        }
        // All three in flight: wait for a command buffer to finish with one.
        m_Changed.wait(lock);
    }
}

void MetalLayer::setPresentHandler(PresentHandler handler)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Handler = std::move(handler);
}

void MetalLayer::DrawableScheduled(Drawable* drawable)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The test for inFlight makes a second call for the same drawable harmless: m_Pending rises
    // once per slot, so it matches the single decrement in DrawablePresented. A drawable already
    // dropped from its slot matches none and is not counted.
    for (Slot& slot : m_Slots)
        if (slot.drawable.get() == drawable && !slot.inFlight)
        {
            slot.inFlight = true;
            ++m_Pending;
        }
}

// Takes a copy of the finished image, passes it to the handler and then frees the slot. It reads
// the texture's memory and not the GL copy, so pixels drawn by GL have to be read back before this
// is called.
void MetalLayer::DrawablePresented(Drawable* drawable)
{
    Texture* texture = drawable->texture();
    const PixelFormatInfo* info = GetPixelFormatInfo(texture->pixelFormat());
    const uint64_t rowBytes = texture->width() * info->bytesPerBlock;
    std::vector<uint8_t> pixels;
    {
        // The texture's lock is released before the layer's is taken, so the two are never held
        // together here and no lock order has to be kept.
        std::lock_guard<std::mutex> textureLock(texture->internal().mutex);
        pixels = texture->internal().storage[0];
    }
    PresentHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_LastPixels = pixels;
        m_LastWidth = texture->width();
        m_LastHeight = texture->height();
        m_LastFormat = texture->pixelFormat();
        m_HasLast = true;
        // Copied so that it can be called without the lock. setPresentHandler may replace it
        // meanwhile; this frame still goes to the old one.
        handler = m_Handler;
    }
    // The pixel pointer is valid only during the call. No lock is held, but the slot is still in
    // flight: a slow handler delays a thread waiting in nextDrawable, and a handler that called
    // copyLastPresented would wait for its own drawable to finish.
    if (handler)
        handler(pixels.data(), texture->width(), texture->height(), rowBytes, texture->pixelFormat());
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (Slot& slot : m_Slots)
        if (slot.drawable.get() == drawable && slot.inFlight)
        {
            slot.inFlight = false;
            --m_Pending;
        }
    // Wakes every waiter, as threads in nextDrawable, copyLastPresented and the destructor wait on
    // one condition for different things. It is done under the lock so that a destructor woken by
    // the last drawable cannot finish before this call has.
    m_Changed.notify_all();
}

bool MetalLayer::copyLastPresented(std::vector<uint8_t>& pixels, uint64_t& width, uint64_t& height,
                                   uint64_t& pixelFormatOut)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Waits for the presents already scheduled, so the result is the newest of them and not an
    // earlier frame. Once the executor has stopped it stops waiting and returns the last image
    // that arrived.
    m_Changed.wait(lock, [this] { return m_Pending == 0 || (device && device->executor().stopped.load()); });
    // Nothing has been presented yet; the outputs are left as the caller passed them.
    if (!m_HasLast)
        return false;
    pixels = m_LastPixels;
    width = m_LastWidth;
    height = m_LastHeight;
    pixelFormatOut = m_LastFormat;
    return true;
}
} // namespace mtl
