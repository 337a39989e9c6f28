#pragma once
// PNG and JPEG bytes to pixels, and images to PNG bytes or files. Image files are outside input:
// every refusal logs its reason.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxTypes/ImageView.h"

class Texture2D;

// Decodes into the texture's CPU pixels (JPEG as RGB24, PNG as ARGB32; a texture that already has
// that size and format keeps its data block, otherwise it is re-initialised keeping its mip-map
// setting). On failure the reason is logged, the texture holds the 8 x 8 placeholder and the result
// is false. markNonReadable gives up the CPU copy after the next upload, as Texture2D::Apply does.
bool LoadImageBytesIntoTexture(Texture2D& texture, const void* bytes, size_t size, bool markNonReadable);
// The same, then the mip maps are rebuilt and the texture (or the placeholder) is uploaded.
bool LoadImageIntoTexture(Texture2D& texture, const void* bytes, size_t size, bool markNonReadable);

// Where decoded pixels go: gives a writable view of the decoded shape, or false to refuse it (the
// target logs why).
class ImageDecodeTarget
{
public:
    virtual ~ImageDecodeTarget() = default;
    virtual bool PrepareImage(int32_t width, int32_t height, TextureFormat format, ImageView& view) = 0;
};

// JPEG when the first byte is 0xFF (into RGB24), else PNG when it is 137 (into ARGB32); the file's
// first row becomes the image's last row. False, with the reason logged, when nothing was decoded;
// the target may then hold part of a picture.
bool DecodeImageBytes(ImageDecodeTarget& target, const void* bytes, size_t size);

// The 8 x 8 RGB24 picture shown instead of an image that could not be decoded (a red question mark
// on white, bottom row first).
extern const uint8_t kImagePlaceholderRGB24[192];
constexpr int32_t kImagePlaceholderSize = 8;

// Decodes into image (which takes the decoded shape); on failure image becomes the placeholder and
// the result is false.
bool LoadImageBytesIntoImage(ImageBuffer& image, const void* bytes, size_t size);

// libpng's writer: rows from the last in memory to the first, so the picture's top comes first in
// the file. textureFormat 3 writes RGB, anything else RGBA; the pixels must be in that layout.
typedef bool (*PNGWriteFunction)(void* userData, const void* bytes, size_t count);
bool EncodePNG(const void* pixels, int32_t width, int32_t height, int32_t rowBytes,
               TextureFormat textureFormat, void* userData, PNGWriteFunction write);
// PNG bytes of the image (RGBA when its format has alpha, else RGB; other layouts are converted)
// appended to out; true when out is not empty afterwards.
bool EncodeImageToPNG(const ImageView& image, dynamic_array<uint8_t>& out);
// EncodeImageToPNG written to a file. This is the screenshot path: bottom-first RGBA or RGB rows,
// as read back from the device, become a PNG with the picture's top first.
bool WriteImageAsPNG(const ImageView& image, const char* path);
