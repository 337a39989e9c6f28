/*
 * Decodes a PNG to 8-bit RGB with libpng's simplified API and fills the picture only once the
 * whole decode has succeeded.
 */
#include "Tests/Support/Picture.h"

#include <png.h>

bool ReadPNG(const std::string& path, Picture& picture)
{
    picture = Picture();
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Taken before the next line requests RGB output and so overwrites the file's own format.
    const bool rgbFile = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0)
        return false;
    picture.width = (int)image.width;
    picture.height = (int)image.height;
    picture.rgb = std::move(rgb);
    picture.rgbFile = rgbFile;
    return true;
}
