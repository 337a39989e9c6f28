/*
 * Wraps the texture library's size, decoding and blitting helpers in functions that take plain
 * integer formats, casting each to TextureFormat on the way. The upload code calls these to size
 * buffers and to fill its staging memory.
 */
#include "Runtime/GfxDevice/GLES/GLESTextureUploadImages.h"

#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/GfxTypes/PVRTCDecompressor.h"
#include "Runtime/GfxTypes/TextureFormat.h"

int32_t ComputeUploadMipLevelCount(int32_t width, int32_t height, int32_t depth)
{
    return ComputeMipLevelCount(width, height, depth);
}

int32_t GetUploadMinimumMipSize(int32_t format)
{
    return GetMinimumMipSizeForFormat((TextureFormat)format);
}

bool IsConvertibleImageFormat(int32_t format)
{
    return IsImageViewFormat((TextureFormat)format);
}

int32_t GetUploadRowBytes(int32_t width, int32_t format)
{
    return GetRowBytesFromWidthAndFormat(width, (TextureFormat)format);
}

bool DecodePVRTCLevel(int32_t format, int32_t width, int32_t height, const uint8_t* source, uint8_t* destination)
{
    // Keeps other formats away from the PVRTC decoder; the caller answers false by filling the
    // level with magenta.
    if (format < 30 || format > 33)
        return false;
    return DecompressPVRTC((TextureFormat)format, width, height, source, width, destination);
}

bool BlitImageSlice(int32_t sourceFormat, int32_t destinationFormat, int32_t width, int32_t height,
                    const uint8_t* source, uint8_t* destination)
{
    const TextureFormat from = (TextureFormat)sourceFormat, to = (TextureFormat)destinationFormat;
    if (!IsImageViewFormat(from) || !IsImageViewFormat(to))
        return false;
    // The const is cast away because ImageView is built on a mutable pointer. This view serves as
    // the source of the blit, and both views use their own format's row size.
    const ImageView in(width, height, GetRowBytesFromWidthAndFormat(width, from), from, const_cast<uint8_t*>(source));
    ImageView out(width, height, GetRowBytesFromWidthAndFormat(width, to), to, destination);
    out.Blit(in, 0);
    return true;
}
