/*
 * Decodes an image file's bytes straight into a texture's own pixel memory. The decoder asks
 * TextureTarget for a place to write once it knows the size and format. If decoding fails, the
 * texture gets a small placeholder picture and the caller gets false.
 */
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
class TextureTarget : public ImageDecodeTarget
{
public:
    explicit TextureTarget(Texture2D& texture) : m_Texture(texture) {}
    bool PrepareImage(int32_t width, int32_t height, TextureFormat format, ImageView& view) override
    {
        const SharedTextureData* data = m_Texture.GetSharedData();
        const bool keep = data != nullptr && data->GetWidth() == width && data->GetHeight() == height &&
                          data->GetFormat() == format;
        // Matching storage is reused and overwritten. Otherwise the texture is remade, keeping its
        // choice of mipmaps and skipping the fill, since the decoder writes the pixels.
        if (!keep)
        {
            const int32_t flags =
                (m_Texture.GetInitFlags() & Texture2D::kInitMipMaps) | Texture2D::kInitNoFill;
            if (!m_Texture.InitTexture(width, height, format, flags, 1, -1, 0))
                return false;
        }
        return m_Texture.GetWritableImage(view, 0, 0);
    }

private:
    Texture2D& m_Texture;
};
} // namespace

bool LoadImageBytesIntoTexture(Texture2D& texture, const void* bytes, size_t size, bool markNonReadable)
{
    texture.UnshareTextureData();
    TextureTarget target(texture);
    const bool decoded = DecodeImageBytes(target, bytes, size);
    if (!decoded)
    {
        if (!texture.InitTexture(kImagePlaceholderSize, kImagePlaceholderSize, kTexFormatRGB24, 0, 1, -1, 0))
            return false;
        ImageView view;
        if (texture.GetWritableImage(view, 0, 0))
            std::memcpy(view.GetPixels(), kImagePlaceholderRGB24, sizeof(kImagePlaceholderRGB24));
    }
    // This only sets flags; the CPU copy goes after the next upload. It therefore has to precede
    // the UpdateImageData call in LoadImageIntoTexture.
    if (markNonReadable)
        texture.MarkNoLongerReadable();
    return decoded;
}

bool LoadImageIntoTexture(Texture2D& texture, const void* bytes, size_t size, bool markNonReadable)
{
    const bool decoded = LoadImageBytesIntoTexture(texture, bytes, size, markNonReadable);
    // The placeholder is uploaded too, so a failed decode still changes what is drawn.
    if (texture.GetSharedData() != nullptr)
        texture.UpdateImageData();
    return decoded;
}
