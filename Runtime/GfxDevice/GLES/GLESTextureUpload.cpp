/*
 * Moves pixel data from memory into GL textures and creates storage for them and for render
 * surfaces. UploadTexture validates everything first, then binds, sets the swizzle, allocates
 * immutable storage where the format allows it and sends each face level by level;
 * UploadTextureSubImage handles one 2D rectangle. Both ask GetUploadFormat what the device takes
 * and, when that differs from the given format, route the pixels through a temporary staging
 * buffer filled by decompression, by the blitter or with magenta. Lookups on internal formats
 * supply the glTexImage arguments for render textures. The only state kept between calls is which
 * formats were already reported as undecodable.
 */
#include "Runtime/GfxDevice/GLES/GLESTextureUpload.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxDevice/GLES/GLESTextureUploadImages.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/GfxTypes/TextureFormat.h"

namespace
{
// Engine number of the fallback format. Its four bytes per pixel are the layout that
// FillUndecodable and the PVRTC decoder write.
constexpr int32_t kRGBA32 = 4;

// The result is 64-bit so that callers can multiply it by a depth and sum it over levels without
// wrapping at 32 bits.
int64_t LevelSize(int32_t width, int32_t height, int32_t format)
{
    return (int64_t)ComputeTextureSize(width, height, format);
}

// Dimension 4 is a cube map, 2 and 3 are flat and volume textures. Zero stands for any other
// dimension, which UploadTexture takes as a reason to stop before it touches GL.
int32_t FaceCount(int32_t dimension)
{
    return dimension == 4 ? 6 : (dimension == 2 || dimension == 3) ? 1 : 0;
}

// GL numbers the six cube faces consecutively from positive X, so face 3 becomes
// GL_TEXTURE_CUBE_MAP_NEGATIVE_Y. The face number is ignored for the other dimensions.
GLenum FaceTarget(int32_t dimension, int32_t face)
{
    if (dimension == 4)
        return (GLenum)(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
    return dimension == 3 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
}

bool IsSRGBColorSpace(int32_t colorSpace)
{
    return colorSpace == 1 || colorSpace == 2;
}

// Formats without a decoder here get an opaque magenta level: never uninitialised memory, and
// plainly visible. Said once per format.
void FillUndecodable(int32_t format, uint8_t* pixels, int64_t pixelCount)
{
    // A static table without a lock, which relies on uploads staying on the one GL thread. The
    // range test below protects the index; an out-of-range format is still filled, just without a
    // message.
    static bool said[kGLTextureFormatCount] = {};
    if (format >= 0 && format < kGLTextureFormatCount && !said[format])
    {
        said[format] = true;
        WarningString(FormatString("Texture format %d cannot be decompressed on this device; it is shown as "
                                   "magenta",
                                   format)
                          .c_str());
    }
    for (int64_t i = 0; i < pixelCount; ++i)
    {
        pixels[i * 4 + 0] = 255;
        pixels[i * 4 + 1] = 0;
        pixels[i * 4 + 2] = 255;
        pixels[i * 4 + 3] = 255;
    }
}

// The destination must hold width x height pixels of four bytes, because either branch writes that
// layout. PVRTC is the only family decoded, so other compressed formats the device lacks come out
// magenta.
void DecompressLevel(int32_t format, int32_t width, int32_t height, const uint8_t* source, uint8_t* destination)
{
    if (DecodePVRTCLevel(format, width, height, source, destination))
        return;
    FillUndecodable(format, destination, (int64_t)width * height);
}
} // namespace

// Gives the pixel type that goes with a sized internal format in glTexImage calls. Compressed and
// unlisted formats return 0, which is not a valid type for GL.
uint32_t GetGLTypeForInternalFormat(uint32_t internalFormat, int32_t apiLevel)
{
    switch (internalFormat)
    {
    case GL_ALPHA:
    case GL_ALPHA8_EXT:
    case GL_RGB8:
    case GL_RGBA8:
    case GL_R8:
    case GL_SRGB_EXT:
    case GL_SRGB8:
    case GL_SRGB_ALPHA_EXT:
    case GL_SRGB8_ALPHA8:
    case GL_BGRA8_EXT: return GL_UNSIGNED_BYTE;
    case GL_RGBA4: return GL_UNSIGNED_SHORT_4_4_4_4;
    case GL_RGB5_A1: return GL_UNSIGNED_SHORT_5_5_5_1;
    case GL_RGB10_A2: return GL_UNSIGNED_INT_2_10_10_10_REV;
    case GL_RGB565: return GL_UNSIGNED_SHORT_5_6_5;
    case GL_DEPTH_COMPONENT16:
    case GL_R16_EXT:
    case GL_DEPTH_COMPONENT16_NONLINEAR_NV: return GL_UNSIGNED_SHORT;
    case GL_DEPTH_COMPONENT24: return GL_UNSIGNED_INT;
    case GL_R16F:
    case GL_RG16F:
    // The OES extension token used on OpenGL ES 2.0 has a different value from the core
    // GL_HALF_FLOAT, so the two can't be swapped.
    case GL_RGBA16F: return apiLevel == 1 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT;
    case GL_R32F:
    case GL_RG32F:
    case GL_RGBA32F: return GL_FLOAT;
    case GL_R32I:
    case GL_RG32I:
    case GL_RGBA32I: return GL_INT;
    case GL_DEPTH_STENCIL:
    case GL_DEPTH24_STENCIL8: return GL_UNSIGNED_INT_24_8;
    case GL_R11F_G11F_B10F: return GL_UNSIGNED_INT_10F_11F_11F_REV;
    default: return 0;
    }
}

// Gives the client pixel format that pairs with the type from GetGLTypeForInternalFormat; 0 means
// the internal format is not listed.
uint32_t GetGLBaseFormat(uint32_t internalFormat)
{
    switch (internalFormat)
    {
    case GL_ALPHA:
    case GL_ALPHA8_EXT: return GL_ALPHA;
    case GL_RGB8:
    case GL_R11F_G11F_B10F:
    case GL_SRGB_EXT:
    case GL_SRGB8:
    case GL_RGB565: return GL_RGB;
    case GL_RGBA4:
    case GL_RGB5_A1:
    case GL_RGBA8:
    case GL_RGB10_A2:
    case GL_RGBA32F:
    case GL_RGBA16F:
    case GL_SRGB_ALPHA_EXT:
    case GL_SRGB8_ALPHA8: return GL_RGBA;
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT16_NONLINEAR_NV: return GL_DEPTH_COMPONENT;
    case GL_DEPTH_STENCIL:
    case GL_DEPTH24_STENCIL8: return GL_DEPTH_STENCIL;
    case GL_R8:
    case GL_R16_EXT:
    case GL_R16F:
    case GL_R32F: return GL_RED;
    case GL_RG16F:
    case GL_RG32F: return GL_RG;
    // Integer textures need the _INTEGER client formats. GL rejects plain GL_RED, GL_RG or GL_RGBA
    // together with an integer internal format.
    case GL_R32I: return GL_RED_INTEGER;
    case GL_RG32I: return GL_RG_INTEGER;
    case GL_RGBA32I: return GL_RGBA_INTEGER;
    case GL_BGRA8_EXT: return GL_BGRA_EXT;
    default: return 0;
    }
}

uint32_t GetGLInternalFormatArgument(uint32_t internalFormat, int32_t apiLevel, bool hasTextureStorage)
{
    if (apiLevel != 1)
        return internalFormat;
    // BGRA is decided before the general lookup, since its base format GL_BGRA_EXT is only passed
    // on when texture storage is available; otherwise the argument is GL_RGBA.
    if (internalFormat == GL_BGRA8_EXT)
        return hasTextureStorage ? GL_BGRA_EXT : GL_RGBA;
    return GetGLBaseFormat(internalFormat);
}

bool IsFloatInternalFormat(uint32_t internalFormat)
{
    switch (internalFormat)
    {
    case GL_R16F:
    case GL_R32F:
    case GL_RG16F:
    case GL_RG32F:
    case GL_RGBA32F:
    case GL_RGB32F:
    case GL_RGBA16F:
    case GL_R11F_G11F_B10F: return true;
    default: return false;
    }
}

// Covers the signed 32-bit formats that GetGLTypeForInternalFormat maps to GL_INT.
bool IsIntegerInternalFormat(uint32_t internalFormat)
{
    return internalFormat == GL_R32I || internalFormat == GL_RG32I || internalFormat == GL_RGBA32I;
}

// Smallest level edge, in pixels, that AllocateImmutableStorage keeps for a format. Uncompressed
// formats yield 1, so for a texture of depth 1 nothing is cut from their chain.
int32_t GetMinimumStorageLevelSize(int32_t dimension, uint32_t internalFormat)
{
    switch (internalFormat)
    {
    case GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG:
    // The answer for the 4 bits per pixel formats depends on the dimension: 8 for a 2D texture, 16
    // for a cube map.
    case GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG: return dimension == 2 ? 8 : 16;
    case GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG:
    case GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG: return 16;
    case GL_ETC1_RGB8_OES:
    case GL_COMPRESSED_R11_EAC:
    case GL_COMPRESSED_SIGNED_R11_EAC:
    case GL_COMPRESSED_RG11_EAC:
    case GL_COMPRESSED_SIGNED_RG11_EAC:
    case GL_COMPRESSED_RGB8_ETC2:
    case GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2:
    case GL_COMPRESSED_RGBA8_ETC2_EAC: return 4;
    default: return 1;
    }
}

// Alpha-only internal formats are not among those core glTexStorage accepts; they come with the
// extension, so they need storage obtained that way.
bool CanUseTextureStorage(uint32_t internalFormat, bool storageFromExtension)
{
    if (internalFormat == GL_ALPHA || internalFormat == GL_ALPHA8_EXT)
        return storageFromExtension;
    return true;
}

bool IsTextureFormatSupportedGLES(const GLESApi& api, int32_t format)
{
    // The number has to be below both counts before it may index the capability array. A stray
    // number therefore reads as unsupported.
    if (format < 0 || format >= kGLTextureFormatCount || format >= kTextureFormatCapsCount)
        return false;
    return api.GetCaps().textureFormatSupported[format];
}

// Callers compare the result with the format they passed in: equal means the data can go to GL as
// it is, different means it must be converted or decompressed into staging first.
int32_t GetUploadFormat(const GLESApi& api, int32_t format)
{
    // Tested first so that a compressed format the device lacks never reaches the per-format cases
    // below.
    if (IsCompressedGLTextureFormat(format) && !IsTextureFormatSupportedGLES(api, format))
        return kRGBA32;
    // Desktop contexts need swizzle support of level 2 to take format 1 directly, the same level
    // at which UploadTexture sets a swizzle for it. Without it the data is expanded to RGBA.
    if (format == 1 && api.GetCaps().gles.isDesktopContext && api.GetCaps().gles.textureSwizzleSupport != 2)
        return kRGBA32;
    switch (format)
    {
    case 2: return 13;
    case 5: return kRGBA32;
    case 8: return 3;
    case 6:
    // These two go up natively when the device reports them and are widened to RGBA otherwise.
    case 14: return IsTextureFormatSupportedGLES(api, format) ? format : kRGBA32;
    default: return format;
    }
}

// The result doubles as the decision to decompress, so both upload functions branch on it.
// UploadTexture calls it once before its loops, which gives one message per texture and not one
// per face and level.
bool WarnIfCompressedFormatUnsupported(const GLESApi& api, int32_t format)
{
    if (!IsCompressedGLTextureFormat(format) || IsTextureFormatSupportedGLES(api, format))
        return false;
    if (format >= 30 && format <= 33)
        PrintToConsole("WARNING: PVRTC texture format is not supported, decompressing texture\n");
    else if (format >= 10 && format <= 12)
        PrintToConsole("WARNING: DXT texture format is not supported, decompressing texture\n");
    else if (format == 34)
        PrintToConsole("WARNING: ETC texture format is not supported, decompressing texture\n");
    else if (format >= 45 && format <= 47)
        PrintToConsole("WARNING: ETC2 texture format is not supported, decompressing texture\n");
    else if (format == 35 || format == 36)
        PrintToConsole("WARNING: ATC texture format is not supported, decompressing texture\n");
    else
        PrintToConsole("WARNING: Compressed texture format (%d) is not supported, decompressing texture\n", format);
    return true;
}

int32_t AllocateImmutableStorage(GLESApi& api, int32_t dimension, uint32_t internalFormat, int32_t width,
                                 int32_t height, int32_t depth, int32_t levels)
{
    if (levels >= 2)
    {
        // Drops the levels smaller than s. A 256x256 2D texture in a 4 bits per pixel PVRTC format
        // has 9 levels; s is 8 and an 8x8 image has m = 4 levels (8, 4, 2, 1), so 9 - 4 + 1 = 6
        // remain: 256 down to 8. A chain shorter than m keeps just its first level.
        const int32_t s = GetMinimumStorageLevelSize(dimension, internalFormat);
        const int32_t m = ComputeUploadMipLevelCount(s, s, depth);
        levels = levels < m ? 1 : levels - m + 1;
    }
    const GLenum target = api.GetTranslation().TextureTarget(dimension);
    if (target == kGLInvalidEnum)
        return 0;
    // Stays 0 on OpenGL ES 2.0, where the query is skipped, so the storage call is then made
    // unconditionally.
    GLint immutable = 0;
    if (api.GetLevel() >= 2)
        api.glGetTexParameteriv(target, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    // Storage of an immutable texture can't be specified twice; GL would raise an error. The
    // trimmed count is still returned, because the caller uses it as the number of levels to
    // upload.
    if (immutable == 1)
        return levels;
    // A cube map also takes the 2D call: with the cube target it allocates all six faces at once.
    if (dimension == 3)
        api.glTexStorage3D(target, levels, internalFormat, width, height, depth);
    else
        api.glTexStorage2D(target, levels, internalFormat, width, height);
    // Level numbers start at 0, so 6 allocated levels give a maximum level of 5.
    if (api.GetCaps().hasTextureMaxLevel)
        api.glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
    return levels;
}

// Prefers immutable storage and otherwise specifies level 0 with null data, which leaves its
// contents undefined until something renders to it. The texture must already be bound, since the
// GL calls name only a target.
void AllocateRenderTextureStorage(GLESApi& api, int32_t dimension, uint32_t internalFormat, int32_t width,
                                  int32_t height, int32_t depth, bool mipmapped, int32_t samples)
{
    const GraphicsCapsGLES& gles = api.GetCaps().gles;
    const int32_t level = api.GetLevel();
    const int32_t levels = mipmapped ? ComputeUploadMipLevelCount(width, height, std::max(depth, 1)) : 1;
    // Multisampling applies to 2D textures alone. It also rules out the immutable path below,
    // which has no sample count to pass on.
    const bool multisample = dimension == 2 && samples > 1 && gles.hasMultisampleTextures;
    if (gles.hasTextureStorage && CanUseTextureStorage(internalFormat, gles.textureStorageFromExtension) && !multisample)
    {
        AllocateImmutableStorage(api, dimension, internalFormat, width, height, depth, levels);
        return;
    }
    const GLenum type = GetGLTypeForInternalFormat(internalFormat, level);
    GLenum format = GetGLBaseFormat(internalFormat);
    GLenum argument = GetGLInternalFormatArgument(internalFormat, level, gles.hasTextureStorage);
    // With swizzle support of level 1, BGRA data keeps its client format but needs another
    // internal format: GL_RGBA8 on desktop, otherwise the sized or unsized BGRA token depending on
    // texture storage. This replaces what the general lookups returned.
    if (internalFormat == GL_BGRA8_EXT && gles.textureSwizzleSupport == 1)
    {
        format = GL_BGRA_EXT;
        argument = gles.isDesktopContext ? GL_RGBA8 : gles.hasTextureStorage ? GL_BGRA8_EXT : GL_BGRA_EXT;
    }
    const GLenum target = api.GetTranslation().TextureTarget(dimension);
    switch (dimension)
    {
    case 4:
        // Mutable storage is specified one face at a time, and a cube map is only complete once
        // all six have the same size and format.
        for (int32_t face = 0; face < 6; ++face)
            api.glTexImage2D((GLenum)(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, (GLint)argument, width, height, 0,
                             format, type, nullptr);
        break;
    case 3: api.glTexImage3D(GL_TEXTURE_3D, 0, (GLint)argument, width, height, depth, 0, format, type, nullptr); break;
    case 2:
        if (multisample)
            api.glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, argument, width, height, GL_TRUE);
        else
            api.glTexImage2D(GL_TEXTURE_2D, 0, (GLint)argument, width, height, 0, format, type, nullptr);
        break;
    default: return;
    }
    // Besides filling levels, this call is what allocates those above 0 on the mutable path. A
    // multisample texture has a single level, so it is left out.
    if (mipmapped && !multisample && target != kGLInvalidEnum)
        api.glGenerateMipmap(target);
}

// Each edge halves per level and stops at 1. A 4x4 image of four bytes per pixel with 3 levels
// takes 64 + 16 + 4 = 84 bytes. The shifts need mipCount to be at most 32; UploadTexture clamps it
// to the chain length before calling.
int64_t ComputeUploadFaceSize(int32_t format, int32_t width, int32_t height, int32_t depth, int32_t mipCount)
{
    int64_t total = 0;
    for (int32_t j = 0; j < mipCount; ++j)
    {
        const int32_t w = std::max(width >> j, 1), h = std::max(height >> j, 1), d = std::max(depth >> j, 1);
        total += (int64_t)d * LevelSize(w, h, format);
    }
    return total;
}

bool ConvertImageSlices(int32_t sourceFormat, int32_t destinationFormat, int32_t width, int32_t height,
                        int32_t slices, const uint8_t* source, uint8_t* destination)
{
    // Checked once up front, so nothing is written on failure and the result of each
    // BlitImageSlice call needs no test.
    if (!IsConvertibleImageFormat(sourceFormat) || !IsConvertibleImageFormat(destinationFormat))
        return false;
    const int64_t sourceSlice = LevelSize(width, height, sourceFormat);
    const int64_t destinationSlice = LevelSize(width, height, destinationFormat);
    for (int32_t i = 0; i < slices; ++i)
    {
        BlitImageSlice(sourceFormat, destinationFormat, width, height, source, destination);
        // Slices are packed without gaps on both sides, but each side advances by the slice size
        // of its own format.
        source += sourceSlice;
        destination += destinationSlice;
    }
    return true;
}

int64_t UploadTexture(GLESApi& api, uint32_t texture, int32_t dimension, int32_t format, const void* data,
                      int64_t dataSize, int64_t faceStride, int32_t width, int32_t height, int32_t depth,
                      int32_t mipCount, int32_t colorSpace, int32_t* uploadedLevels)
{
    // Cleared before any check, so that every early return reports zero levels.
    if (uploadedLevels != nullptr)
        *uploadedLevels = 0;
    const int32_t faces = FaceCount(dimension);
    if (faces == 0)
        return 0;
    // Flat and cube textures have no depth, so whatever the caller passed is replaced before it
    // enters the size sums.
    if (dimension != 3)
        depth = 1;
    // A compressed format the device lacks has no entry of its own: it goes up as its upload format.
    if (data == nullptr || width < 1 || height < 1 || depth < 1 || mipCount < 1 || faceStride < 0 ||
        format < 0 || format >= kGLTextureFormatCount || LevelSize(1, 1, format) <= 0 ||
        !api.GetTranslation().GetTextureFormat(GetUploadFormat(api, format)).IsValid())
    {
        ErrorString(FormatString("Texture upload refused: format %d, %dx%dx%d, %d levels", format, width, height,
                                 depth, mipCount)
                        .c_str());
        return 0;
    }
    // Decompression writes a single slice per level, which holds only because compressed volumes
    // stop here.
    if (dimension == 3 && IsCompressedGLTextureFormat(format))
    {
        ErrorString(FormatString("Texture upload refused: compressed format %d cannot be a 3D texture", format).c_str());
        return 0;
    }
    // Must precede the size computation: an overlong count would demand bytes for levels that
    // don't exist and shift too far.
    mipCount = std::min(mipCount, ComputeUploadMipLevelCount(width, height, depth));
    const int64_t faceSize = ComputeUploadFaceSize(format, width, height, depth, mipCount);
    // The last face needs only its own bytes, not a full stride. A cube map with 84 bytes per face
    // and a stride of 96 needs 5 * 96 + 84 = 564 bytes. With more than one face, a stride below
    // the face size is refused because the faces would overlap.
    const int64_t needed = (int64_t)(faces - 1) * faceStride + faceSize;
    if (faceSize <= 0 || dataSize < needed || (faces > 1 && faceStride < faceSize))
    {
        ErrorString(FormatString("Texture upload refused: %lld bytes given, %lld needed for format %d, %dx%dx%d, "
                                 "%d levels",
                                 (long long)dataSize, (long long)needed, format, width, height, depth, mipCount)
                        .c_str());
        return 0;
    }

    // From here on GL state changes. The swizzle and storage calls below act on the texture bound
    // here.
    api.BindTexture(0, texture, dimension);
    const GraphicsCapsGLES& gles = api.GetCaps().gles;
    // The swizzle comes from the record of the original format, not from that of the upload
    // format.
    if (gles.textureSwizzleSupport == 2 && (format == 1 || format == 8 || format == 9 || format == 14))
        api.SetTextureSwizzle(dimension, (int32_t)api.GetTranslation().GetTextureFormat(format).swizzle);

    const int32_t uploadFormat = GetUploadFormat(api, format);
    const bool decompress = WarnIfCompressedFormatUnsupported(api, format);
    const bool sRGB = IsSRGBColorSpace(colorSpace);
    const GLESTextureFormat& record = api.GetTranslation().GetTextureFormat(uploadFormat);
    // Storage may hold fewer levels than asked for, so the loops below must use the returned
    // count. Source levels beyond it are skipped, which is harmless to later faces because each
    // one starts at its own stride offset.
    if (gles.hasTextureStorage && (record.flags & kGLTextureFormatStorage) != 0)
        mipCount = AllocateImmutableStorage(api, dimension, sRGB ? record.sRGBInternalFormat : record.linearInternalFormat,
                                            width, height, depth, mipCount);

    uint8_t* staging = nullptr;
    if (decompress || uploadFormat != format)
    {
        // One buffer serves all faces and levels, since level 0 is the largest. Edges are raised
        // to the upload format's minimum size, and depth covers all slices of a volume.
        const int32_t s = GetUploadMinimumMipSize(uploadFormat);
        const int64_t bytes = (int64_t)depth * LevelSize(std::max(width, s), std::max(height, s), uploadFormat);
        staging = static_cast<uint8_t*>(VEXEL_MALLOC(kMemTempAlloc, (size_t)bytes));
        if (staging == nullptr)
        {
            ErrorString(FormatString("Texture upload: no staging memory for %lld bytes", (long long)bytes).c_str());
            return 0;
        }
    }

    int64_t uploaded = 0;
    for (int32_t face = 0; face < faces; ++face)
    {
        // Recomputed from the stride for each face, so padding between faces is stepped over.
        const uint8_t* source = static_cast<const uint8_t*>(data) + face * faceStride;
        for (int32_t j = 0; j < mipCount; ++j)
        {
            const int32_t w = std::max(width >> j, 1), h = std::max(height >> j, 1), d = std::max(depth >> j, 1);
            const void* levelData = source;
            if (decompress)
            {
                DecompressLevel(format, w, h, source, staging);
                levelData = staging;
            }
            else if (uploadFormat != format)
            {
                // The pixel count is the staging byte count divided by four, so the fill never
                // writes past the level's bytes whatever the upload format's pixel size.
                if (!ConvertImageSlices(format, uploadFormat, w, h, d, source, staging))
                    FillUndecodable(format, staging, LevelSize(w, h, uploadFormat) * d / 4);
                levelData = staging;
            }
            api.UploadTextureImage(dimension, FaceTarget(dimension, face), uploadFormat, sRGB, j, 0, 0, 0, w, h, d,
                                   levelData);
            // The source moves by the size in the given format while the total counts the upload
            // format. An 8x8 PVRTC level at 4 bits per pixel advances 32 bytes but adds 256 once
            // expanded to RGBA.
            source += (int64_t)d * LevelSize(w, h, format);
            uploaded += (int64_t)d * LevelSize(w, h, uploadFormat);
        }
    }
    if (staging != nullptr)
        VEXEL_FREE(kMemTempAlloc, staging);
    if (uploadedLevels != nullptr)
        *uploadedLevels = mipCount;
    return uploaded;
}

bool UploadTextureSubImage(GLESApi& api, uint32_t texture, int32_t format, const void* data, int64_t dataSize,
                           int32_t level, int32_t x, int32_t y, int32_t width, int32_t height, int32_t colorSpace)
{
    // The level is limited to 31 and the offsets to non-negative values. Whether the rectangle
    // fits inside the level is not tested here.
    if (data == nullptr || width < 1 || height < 1 || level < 0 || level > 31 || x < 0 || y < 0 || format < 0 ||
        format >= kGLTextureFormatCount || LevelSize(1, 1, format) <= 0 ||
        !api.GetTranslation().GetTextureFormat(GetUploadFormat(api, format)).IsValid())
    {
        ErrorString(FormatString("Texture sub-image upload refused: format %d, level %d, %dx%d at %d,%d", format, level,
                                 width, height, x, y)
                        .c_str());
        return false;
    }
    const int64_t needed = LevelSize(width, height, format);
    if (dataSize < needed)
    {
        ErrorString(FormatString("Texture sub-image upload refused: %lld bytes given, %lld needed for format %d, %dx%d",
                                 (long long)dataSize, (long long)needed, format, width, height)
                        .c_str());
        return false;
    }
    const int32_t uploadFormat = GetUploadFormat(api, format);
    const bool sRGB = IsSRGBColorSpace(colorSpace);
    // Data the device takes directly is passed straight through, with no staging buffer.
    if (uploadFormat == format)
        return api.UploadTextureSubImage(texture, 2, level, format, sRGB, x, y, 0, width, height, 1, (int32_t)needed,
                                         data);
    // Edges are raised to the minimum size of the source format here, so a rectangle smaller than
    // that still gets a full-sized destination.
    const int32_t s = GetUploadMinimumMipSize(format);
    const int64_t bytes = LevelSize(std::max(width, s), std::max(height, s), uploadFormat);
    uint8_t* staging = static_cast<uint8_t*>(VEXEL_MALLOC(kMemTempAlloc, (size_t)bytes));
    if (staging == nullptr)
    {
        ErrorString(FormatString("Texture upload: no staging memory for %lld bytes", (long long)bytes).c_str());
        return false;
    }
    // The warning call comes first because its result picks the path: a compressed format goes to
    // the decoder, anything else to the blitter, with magenta as the last resort.
    if (WarnIfCompressedFormatUnsupported(api, format))
        DecompressLevel(format, width, height, static_cast<const uint8_t*>(data), staging);
    else if (!ConvertImageSlices(format, uploadFormat, width, height, 1, static_cast<const uint8_t*>(data), staging))
        FillUndecodable(format, staging, LevelSize(width, height, uploadFormat) / 4);
    const bool ok = api.UploadTextureSubImage(texture, 2, level, uploadFormat, sRGB, x, y, 0, width, height, 1,
                                              (int32_t)LevelSize(width, height, uploadFormat), staging);
    // Released before the result is returned, so a failed GL upload doesn't leak the buffer.
    VEXEL_FREE(kMemTempAlloc, staging);
    return ok;
}
