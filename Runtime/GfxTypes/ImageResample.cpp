/*
 * Resizes an image into another of a different size and possibly a different pixel format, using
 * stb_image_resize for the filtering. The library needs plain 8-bit or float channels, so a
 * working format is chosen from the two images' formats. A source in another format is first
 * converted into a temporary buffer, and a destination in another format receives its pixels from
 * a second one. When both images already use the working format, neither buffer is created.
 */
#include "Runtime/GfxTypes/ImageResample.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"

// These macros must be defined before the library is included, because its implementation picks
// them up there; its scratch memory then comes from the engine's temporary allocator.
#define STBIR_MALLOC(size, context) ((void)(context), VEXEL_MALLOC_NULL(kMemTempAlloc, (size)))
#define STBIR_FREE(pointer, context)                                                                         \
    ((void)(context), ((pointer) ? VEXEL_FREE(kMemTempAlloc, (pointer)) : (void)0))
#define STBIR_ASSERT(x) ((void)0)
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace
{
struct ResampleLayout
{
    int channels;
    // Index of alpha within the pixel. The library weights the other channels by it while
    // filtering, so transparent pixels don't bleed their colour into visible ones, and keeps it
    // linear even in sRGB mode.
    int alphaChannel;
    stbir_datatype type;
};

// Returns false for a format the library can't be given directly, and then leaves the layout
// unset, so callers must test the result before reading it.
bool GetLayout(TextureFormat format, ResampleLayout& layout)
{
    switch (format)
    {
    case 1:
        layout = {1, 0, STBIR_TYPE_UINT8};
        return true;
    case 3:
    case 8:
        layout = {3, STBIR_ALPHA_CHANNEL_NONE, STBIR_TYPE_UINT8};
        return true;
    case 4:
    case 14:
        layout = {4, 3, STBIR_TYPE_UINT8};
        return true;
    case 5:
        layout = {4, 0, STBIR_TYPE_UINT8};
        return true;
    case 6:
        layout = {4, 0, STBIR_TYPE_FLOAT};
        return true;
    case 20:
        layout = {4, 3, STBIR_TYPE_FLOAT};
        return true;
    case 23:
        layout = {3, STBIR_ALPHA_CHANNEL_NONE, STBIR_TYPE_FLOAT};
        return true;
    default:
        return false;
    }
}

void Resample(const ImageView& destination, const ImageView& source, bool sRGB)
{
    ResampleLayout layout;
    if (source.IsEmpty() || destination.IsEmpty() || !GetLayout(source.GetFormat(), layout))
        return;
    // Each axis picks its own filter: going from 256x64 to 128x128 uses Mitchell across and the
    // cubic B-spline down. An unchanged size also takes the B-spline.
    const stbir_filter horizontal =
        destination.GetWidth() < source.GetWidth() ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CUBICBSPLINE;
    const stbir_filter vertical =
        destination.GetHeight() < source.GetHeight() ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CUBICBSPLINE;
    stbir_resize(source.GetPixels(), source.GetWidth(), source.GetHeight(), source.GetRowBytes(),
                 destination.GetPixels(), destination.GetWidth(), destination.GetHeight(),
                 destination.GetRowBytes(), layout.type, layout.channels, layout.alphaChannel, 0,
                 STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, horizontal, vertical,
                 sRGB ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, nullptr);
}

// The order of the list decides, not which argument holds the format: 4 with 3 gives 3 either way
// round, so alpha is dropped before filtering. The tests below the list are reached only when
// neither format is in it.
TextureFormat ChooseWorkingFormat(TextureFormat a, TextureFormat b)
{
    static const TextureFormat kWorking[] = {1, 3, 8, 4, 14, 5, 23, 6, 20};
    for (TextureFormat f : kWorking)
        if (f == a || f == b)
            return f;
    if (a == 2 || b == 2)
        return 5;
    if (a == 13 || b == 13)
        return 4;
    if (a == 7 || b == 7)
        return 7;
    return kTexFormatNone;
}
} // namespace

void ResampleImage(ImageView& destination, const ImageView& source, bool sRGB)
{
    const TextureFormat work = ChooseWorkingFormat(source.GetFormat(), destination.GetFormat());
    ResampleLayout layout;
    // Without a layout for the working format the destination keeps its old pixels.
    if (!GetLayout(work, layout))
        return;
    const bool sourceIsWork = source.GetFormat() == work;
    const bool destinationIsWork = destination.GetFormat() == work;
    if (sourceIsWork && destinationIsWork)
    {
        Resample(destination, source, sRGB);
        return;
    }
    // A side already in the working format gets a buffer of width 0, which the code below never
    // touches.
    ImageBuffer convertedSource(sourceIsWork ? 0 : source.GetWidth(), source.GetHeight(), work);
    ImageBuffer resampled(destinationIsWork ? 0 : destination.GetWidth(), destination.GetHeight(), work);
    if (!sourceIsWork)
        convertedSource.Blit(source, 0);
    const ImageView& from = sourceIsWork ? source : convertedSource;
    if (destinationIsWork)
        Resample(destination, from, sRGB);
    else
    {
        // Filtering happens at the final size in the working format, so the closing blit has only
        // the format left to convert. From format 4 to 13, for example, the work is done in 4 and
        // just the result is converted.
        Resample(resampled, from, sRGB);
        destination.Blit(resampled, 0);
    }
}
