/*
 * Maps texture format numbers to the GL enums a device accepts, and allocates and fills textures
 * through that table. InitTextureFormats builds the table from the device's caps and level, so it
 * has to run before the allocation and upload methods, which look rows up through
 * CheckTextureFormat and stop when it returns null. The sRGB argument picks between a row's two
 * internal formats, while the caps choose between immutable storage and level-by-level images.
 * AllocateTextureStorage and UploadTextureSubImage borrow the active texture unit and put its
 * former binding back, whereas UploadTextureImage works on whatever the caller has bound.
 */
#include <algorithm>
#include <cstdint>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxTypes/TextureFormat.h"

namespace
{
// Stands for an unsupported or out-of-range format, so that GetTextureFormat can return a
// reference in every case.
const GLESTextureFormat kInvalidFormat = {kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum, kGLInvalidEnum,
                                          kGLInvalidEnum, 0, 0};

// Unsized ES 2 names the ES 3 headers do not carry.
constexpr uint32_t kGLAlpha8 = 0x803C, kGLBGRA8 = 0x93A1, kGLR16 = 0x822A, kGLSRGBAlpha = 0x8C42, kGLSRGB = 0x8C40;

// Bytes of one image of a level (depth slices included); -1 when GL's 32-bit size cannot hold it.
GLsizei LevelImageBytes(int32_t width, int32_t height, int32_t depth, int32_t format)
{
    const int64_t bytes = ComputeTextureSize64(width, height, format);
    // Depth is tested before it is used as a divisor, and dividing the limit avoids forming a
    // product that is too large. An image of 268435456 bytes with depth 8 is refused, since
    // INT32_MAX / 8 is 268435455 and the total would be 2^31.
    if (bytes < 0 || depth < 1 || bytes > INT32_MAX / depth)
        return -1;
    return static_cast<GLsizei>(bytes * depth);
}
} // namespace

// These ranges must stay in step with the rows that InitTextureFormats gives C or E flags.
// UploadTextureImage tests the flags while the other two methods test these ranges, so a format
// present in one place alone would take different GL calls in different methods.
bool IsCompressedGLTextureFormat(int32_t format)
{
    return (format >= 10 && format <= 12) || (format >= 30 && format <= 36) || (format >= 41 && format <= 47) ||
           (format >= 48 && format <= 59);
}

// The reference points into the table itself, so its contents change if InitTextureFormats runs
// again.
const GLESTextureFormat& GLESTranslation::GetTextureFormat(int32_t format) const
{
    if (format < 0 || format >= kGLTextureFormatCount)
        return kInvalidFormat;
    return m_TextureFormats[format];
}

void GLESTranslation::InitTextureFormats(const GraphicsCaps& f, int32_t level)
{
    const bool es2 = level == 1;
    const bool desktop = level >= 6;
    const bool storage = f.gles.hasTextureStorage;
    // glTexStorage takes sized internal formats, so having it forces sized names even at level 1.
    // Without it, level 1 uses the unsized names that ES 2 glTexImage2D expects.
    const bool sized = level > 1 || storage;
    const int32_t swizzleKind = f.gles.textureSwizzleSupport;
    // Flag sets for uncompressed (I), compressed (C) and ETC/EAC (E) rows. The value 4 is present
    // only where texture storage is available, and E also loses it when etcStorageBlocked is set,
    // going from 7 to 3.
    const uint32_t I = storage ? 4 : 0;
    const uint32_t C = storage ? 5 : 1;
    const uint32_t E = storage && !f.gles.etcStorageBlocked ? 7 : 3;
    const uint32_t RGBA8 = sized ? GL_RGBA8 : GL_RGBA;
    const uint32_t SRGBA8 = sized ? GL_SRGB8_ALPHA8 : kGLSRGBAlpha;
    const uint32_t RGB8 = sized ? GL_RGB8 : GL_RGB;
    const uint32_t SRGB8 = sized ? GL_SRGB8 : kGLSRGB;
    const uint32_t RGBA4 = sized ? GL_RGBA4 : GL_RGBA;
    const uint32_t RGB565 = sized ? GL_RGB565 : GL_RGB;
    // The ES 2 half-float extension has its own enum value for this type, different from the core
    // one, so the two can't be swapped.
    const uint32_t HALF = es2 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT;
    auto flt = [sized](uint32_t sizedFormat, uint32_t base) { return sized ? sizedFormat : base; };

    GLESTextureFormat* t = m_TextureFormats;
    // Numbers not assigned below, such as 21, 22, 24 to 29 and 37 to 40, keep this invalid row and
    // are thereby reported as unsupported.
    for (int32_t i = 0; i < kGLTextureFormatCount; ++i)
        t[i] = kInvalidFormat;
    // Row 0 holds zeros instead of the invalid marker; CheckTextureFormat turns it down by its
    // number.
    t[0] = {0, 0, 0, 0, 0, 0, 0};
    {
        // The single channel is stored as red when swizzleKind is 2 and as alpha otherwise.
        // Internal and client format have to switch together.
        const bool red = swizzleKind == 2;
        t[1] = {red ? GL_R8 : kGLAlpha8, red ? uint32_t(GL_R8) : uint32_t(GL_ALPHA), red ? uint32_t(GL_R8) : uint32_t(GL_ALPHA),
                red ? uint32_t(GL_RED) : uint32_t(GL_ALPHA),
                GL_UNSIGNED_BYTE, storage && !es2 ? 4u : 0u, 7};
    }
    // Some rows name the same GL formats and differ only in their last number, for example 2 and
    // 13, 3 and 8, or 4 and 5, so they can't be merged.
    t[2] = {GL_RGBA4, RGBA4, RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, I, 6};
    t[3] = {GL_RGB8, RGB8, SRGB8, GL_RGB, GL_UNSIGNED_BYTE, I, 4};
    t[4] = {GL_RGBA8, RGBA8, SRGBA8, GL_RGBA, GL_UNSIGNED_BYTE, I, 4};
    t[5] = {GL_RGBA8, RGBA8, SRGBA8, GL_RGBA, GL_UNSIGNED_BYTE, I, 8};
    t[6] = {GL_RGBA32F, flt(GL_RGBA32F, GL_RGBA), flt(GL_RGBA32F, GL_RGBA), GL_RGBA, GL_FLOAT, I, 4};
    // Without sized names the internal format is just the base format, and the client type alone
    // tells GL that the data is float. The sRGB column repeats the linear one because GL has no
    // sRGB float formats.
    t[7] = {GL_RGB565, RGB565, RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, I, 3};
    t[8] = {GL_RGB8, RGB8, SRGB8, GL_RGB, GL_UNSIGNED_BYTE, I, 5};
    t[9] = {kGLR16, kGLR16, kGLR16, GL_RED, GL_UNSIGNED_SHORT, I, 7};
    // Client format and type are 0 because the compressed upload calls take neither. Without the
    // sRGB extension the sRGB column falls back to the linear name, so the texture still loads but
    // is sampled without sRGB decoding.
    t[10] = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
             f.gles.hasSRGBCompressedS3TC ? uint32_t(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT) : uint32_t(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), 0, 0, C, 4};
    t[11] = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
             f.gles.hasSRGBCompressedS3TC ? uint32_t(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT) : uint32_t(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT), 0, 0, C, 4};
    t[12] = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
             f.gles.hasSRGBCompressedS3TC ? uint32_t(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT) : uint32_t(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT), 0, 0, C, 4};
    t[13] = {GL_RGBA4, RGBA4, RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, I, 4};
    {
        uint32_t clientFormat = GL_RGBA, linear = RGBA8;
        // With swizzleKind 1 the data goes up in BGRA order. Desktop GL converts it into RGBA8,
        // immutable storage on ES needs the sized BGRA8 name, and plain ES glTexImage2D wants the
        // internal format equal to the client format, hence GL_BGRA_EXT.
        if (swizzleKind == 1)
        {
            clientFormat = GL_BGRA_EXT;
            linear = desktop ? GL_RGBA8 : storage ? kGLBGRA8 : GL_BGRA_EXT;
        }
        t[14] = {kGLBGRA8, linear, f.gles.hasSRGBTextures ? SRGBA8 : RGBA8, clientFormat, GL_UNSIGNED_BYTE, I, 6};
    }
    t[15] = {GL_R16F, flt(GL_R16F, GL_RED), flt(GL_R16F, GL_RED), GL_RED, HALF, I, 1};
    t[16] = {GL_RG16F, flt(GL_RG16F, GL_RG), flt(GL_RG16F, GL_RG), GL_RG, HALF, I, 2};
    t[17] = {GL_RGBA16F, flt(GL_RGBA16F, GL_RGBA), flt(GL_RGBA16F, GL_RGBA), GL_RGBA, HALF, I, 4};
    t[18] = {GL_R32F, flt(GL_R32F, GL_RED), flt(GL_R32F, GL_RED), GL_RED, GL_FLOAT, I, 1};
    t[19] = {GL_RG32F, flt(GL_RG32F, GL_RG), flt(GL_RG32F, GL_RG), GL_RG, GL_FLOAT, I, 2};
    t[20] = {GL_RGBA32F, flt(GL_RGBA32F, GL_RGBA), flt(GL_RGBA32F, GL_RGBA), GL_RGBA, GL_FLOAT, I, 4};
    t[23] = {GL_RGB32F, flt(GL_RGB32F, GL_RGB), flt(GL_RGB32F, GL_RGB), GL_RGB, GL_FLOAT, I, 3};
    const uint32_t pvrtc[4] = {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG,
                               GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG};
    const uint32_t pvrtcSRGB[4] = {GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT, GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT,
                                   GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT, GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT};
    // Both arrays alternate RGB and RGBA, so odd i marks a format with alpha: i = 2 fills row 32
    // with 4 bpp RGB and the last number 3, i = 3 fills row 33 with RGBA and 4. Reordering one
    // array breaks the pairing.
    for (int32_t i = 0; i < 4; ++i)
        t[30 + i] = {pvrtc[i], pvrtc[i], f.gles.hasPVRTCsRGB ? pvrtcSRGB[i] : pvrtc[i], 0, 0, C, (i & 1) ? 4u : 3u};
    {
        // ETC2 decoders read ETC1 data unchanged, so above level 1 the same blocks are uploaded
        // under the core ETC2 name.
        const uint32_t etc1 = es2 ? GL_ETC1_RGB8_OES : GL_COMPRESSED_RGB8_ETC2;
        t[34] = {GL_ETC1_RGB8_OES, etc1, etc1, 0, 0, E, 3};
    }
    t[35] = {GL_ATC_RGB_AMD, GL_ATC_RGB_AMD, GL_ATC_RGB_AMD, 0, 0, C, 3};
    t[36] = {GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD,
             GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, 0, 0, C, 4};
    const uint32_t eac[7] = {GL_COMPRESSED_R11_EAC,
                             GL_COMPRESSED_SIGNED_R11_EAC,
                             GL_COMPRESSED_RG11_EAC,
                             GL_COMPRESSED_SIGNED_RG11_EAC,
                             GL_COMPRESSED_RGB8_ETC2,
                             GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2,
                             GL_COMPRESSED_RGBA8_ETC2_EAC};
    const uint32_t eacSwizzle[7] = {1, 1, 2, 2, 3, 4, 4};
    // The three arrays run in parallel by row, 41 to 47. Linear and sRGB columns are equal, so
    // asking for sRGB changes nothing for these formats.
    for (int32_t i = 0; i < 7; ++i)
        t[41 + i] = {eac[i], eac[i], eac[i], 0, 0, E, eacSwizzle[i]};
    const uint32_t astc[6] = {GL_COMPRESSED_RGBA_ASTC_4x4_KHR, GL_COMPRESSED_RGBA_ASTC_5x5_KHR,
                              GL_COMPRESSED_RGBA_ASTC_6x6_KHR, GL_COMPRESSED_RGBA_ASTC_8x8_KHR,
                              GL_COMPRESSED_RGBA_ASTC_10x10_KHR, GL_COMPRESSED_RGBA_ASTC_12x12_KHR};
    // GL has no separate RGB names for ASTC, so two rows share each block size and differ only in
    // the last number: 6x6 (i = 2) fills rows 50 and 56.
    for (int32_t i = 0; i < 6; ++i)
    {
        t[48 + i] = {astc[i], astc[i], astc[i], 0, 0, C, 3};
        t[54 + i] = {astc[i], astc[i], astc[i], 0, 0, C, 4};
    }
}

// Returns the table row, or null after logging the error with the caller's operation name in what.
// Callers must test for null before reading the row.
const GLESTextureFormat* GLESApi::CheckTextureFormat(int32_t format, const char* what) const
{
    const GLESTextureFormat& entry = m_Translation->GetTextureFormat(format);
    if (format <= 0 || !entry.IsValid())
    {
        ErrorString(FormatString("OpenGL ES: %s: texture format %d is not one this device can store", what, format)
                        .c_str());
        return nullptr;
    }
    return &entry;
}

bool GLESApi::AllocateTextureStorage(uint32_t texture, int32_t dimension, int32_t levels, int32_t format, bool sRGB,
                                     int32_t width, int32_t height, int32_t depth, bool generateMipmaps)
{
    const GLESTextureFormat* entry = CheckTextureFormat(format, "texture storage");
    if (entry == nullptr)
        return false;
    const GLenum target = m_Translation->TextureTarget(dimension);
    // At most 32 levels keeps the shifts by i below the width of int32_t, beyond which they are
    // undefined. Compressed 3D textures need texture storage because the level-by-level path has
    // only a 2D call for compressed data.
    if (target == kGLInvalidEnum || dimension == 4 || levels < 1 || levels > 32 || width < 1 || height < 1 ||
        depth < 1 || (dimension == 3 && IsCompressedGLTextureFormat(format) && !m_Caps->gles.hasTextureStorage))
    {
        ErrorString(FormatString("OpenGL ES: cannot allocate %d levels of a %dx%dx%d texture of dimension %d", levels,
                                 width, height, depth, dimension)
                        .c_str());
        return false;
    }
    // The unit indexes both arrays read next, so it is checked first.
    if (!CheckIndex(m_ActiveUnit, kGLMaxTextureUnits, "active texture unit"))
        return false;
    // Read before the new texture is bound, so that the caller's binding can be restored at the
    // end.
    const uint32_t previousTexture = m_UnitTextures[m_ActiveUnit];
    const int32_t previousDimension = m_UnitTargets[m_ActiveUnit];
    BindTextureOnActiveUnit(texture, dimension);
    const GLenum internalFormat = sRGB ? entry->sRGBInternalFormat : entry->linearInternalFormat;
    if (m_Caps->gles.hasTextureStorage)
    {
        if (dimension == 3)
            glTexStorage3D(target, levels, internalFormat, width, height, depth);
        else
            glTexStorage2D(target, levels, internalFormat, width, height);
    }
    else
    {
        for (int32_t i = 0; i < levels; ++i)
        {
            // Sizes halve per level but stop at 1: a 256x64 texture has 2x1 at level 7, where 64
            // >> 7 alone would give 0.
            const int32_t w = std::max(width >> i, 1), h = std::max(height >> i, 1), d = std::max(depth >> i, 1);
            if (IsCompressedGLTextureFormat(format))
            {
                const GLsizei bytes = LevelImageBytes(w, h, d, format);
                if (bytes < 0)
                    break;
                glCompressedTexImage2D(target, i, internalFormat, w, h, 0, bytes, nullptr);
            }
            else if (dimension == 3)
                glTexImage3D(target, i, static_cast<GLint>(internalFormat), w, h, d, 0, entry->clientFormat,
                             entry->clientType, nullptr);
            else
                glTexImage2D(target, i, static_cast<GLint>(internalFormat), w, h, 0, entry->clientFormat,
                             entry->clientType, nullptr);
        }
    }
    if (m_Caps->gles.hasTextureBaseLevel)
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is 1000, so a chain that ends before 1x1 would count as
    // incomplete under a mipmapped filter. With 3 levels this sets 2.
    if (m_Caps->hasTextureMaxLevel)
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
    if (generateMipmaps)
        glGenerateMipmap(target);
    // Takes a dimension and no texture name, so it has to come before the old binding is restored.
    SetTextureSampling(dimension, 0, 1, 0, false, 0.0f);
    BindTextureOnActiveUnit(previousTexture, previousDimension);
    return true;
}

// Writes one level of the texture the caller has already bound to target on the active unit. The
// offsets x, y and z matter only on the storage path; the other path redefines the whole level and
// ignores them.
bool GLESApi::UploadTextureImage(int32_t dimension, GLenum target, int32_t format, bool sRGB, int32_t level, int32_t x,
                                 int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth, const void* data)
{
    const GLESTextureFormat* entry = CheckTextureFormat(format, "texture upload");
    if (entry == nullptr)
        return false;
    const GLenum internalFormat = sRGB ? entry->sRGBInternalFormat : entry->linearInternalFormat;
    const bool compressed = (entry->flags & kGLTextureFormatCompressed) != 0;
    const GLsizei imageSize = LevelImageBytes(width, height, 1, format);
    // An uncompressed image may also get -1 here, but its upload calls never use imageSize.
    if (compressed && imageSize < 0)
    {
        ErrorString(FormatString("OpenGL ES: a %d x %d image of texture format %d is too large to upload", width,
                                 height, format)
                        .c_str());
        return false;
    }
    // Immutable levels can't be redefined with glTexImage, so their contents are written as
    // sub-images. Rows without the storage flag go on to the calls below, which define the level
    // and fill it at once.
    if (m_Caps->gles.hasTextureStorage && (entry->flags & kGLTextureFormatStorage) != 0)
    {
        if (compressed)
            glCompressedTexSubImage2D(target, level, x, y, width, height, internalFormat, imageSize, data);
        else if (dimension == 2 || dimension == 4)
            glTexSubImage2D(target, level, x, y, width, height, entry->clientFormat, entry->clientType, data);
        else
            glTexSubImage3D(target, level, x, y, z, width, height, depth, entry->clientFormat, entry->clientType,
                            data);
        return true;
    }
    if (compressed)
        glCompressedTexImage2D(target, level, internalFormat, width, height, 0, imageSize, data);
    else if (dimension == 2 || dimension == 4)
        glTexImage2D(target, level, static_cast<GLint>(internalFormat), width, height, 0, entry->clientFormat,
                     entry->clientType, data);
    else if (dimension == 3 && m_Caps->has3DTextures)
        glTexImage3D(target, level, static_cast<GLint>(internalFormat), width, height, depth, 0, entry->clientFormat,
                     entry->clientType, data);
    else
        return false;
    return true;
}

// Replaces a region of an existing level. The caller supplies imageSize, which is used for
// compressed formats alone, and should pass the same format and sRGB choice as at allocation,
// because GL rejects compressed data whose format differs from the level's. True means the call
// was issued; GL errors are not read here.
bool GLESApi::UploadTextureSubImage(uint32_t texture, int32_t dimension, int32_t level, int32_t format, bool sRGB,
                                    int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth,
                                    int32_t imageSize, const void* data)
{
    const GLESTextureFormat* entry = CheckTextureFormat(format, "texture sub-image upload");
    if (entry == nullptr)
        return false;
    const GLenum target = m_Translation->TextureTarget(dimension);
    if (target == kGLInvalidEnum || !CheckIndex(m_ActiveUnit, kGLMaxTextureUnits, "active texture unit"))
        return false;
    const uint32_t previousTexture = m_UnitTextures[m_ActiveUnit];
    const int32_t previousDimension = m_UnitTargets[m_ActiveUnit];
    BindTextureOnActiveUnit(texture, dimension);
    const GLenum internalFormat = sRGB ? entry->sRGBInternalFormat : entry->linearInternalFormat;
    if (IsCompressedGLTextureFormat(format))
        glCompressedTexSubImage2D(target, level, x, y, width, height, internalFormat, imageSize, data);
    else if (dimension == 3 && m_Caps->has3DTextures)
        glTexSubImage3D(target, level, x, y, z, width, height, depth, entry->clientFormat, entry->clientType, data);
    else
        glTexSubImage2D(target, level, x, y, width, height, entry->clientFormat, entry->clientType, data);
    BindTextureOnActiveUnit(previousTexture, previousDimension);
    return true;
}
