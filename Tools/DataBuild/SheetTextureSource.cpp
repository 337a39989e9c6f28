/*
 * Draws the sprite sheet into memory and copies it into a single-level RGBA32 texture with its row
 * order reversed. Each refusal adds one error carrying the description's line and returns false.
 */
#include "Tools/DataBuild/SheetTextureSource.h"

#include <cstring>
#include <vector>

#include "Assets/Generators/SpriteSheet.h"
#include "Game/Core/AtlasLayout.h"
#include "Runtime/Textures/Texture2D.h"

bool ApplySpriteSheetSource(Texture2D& texture, bool mipMaps, const std::string& sourcePath, int line,
                            DescriptionErrors& errors)
{
    // The atlas's texture coordinates address level 0 only; smaller levels would blend neighbours.
    if (mipMaps)
    {
        errors.push_back(FormatDescriptionError(sourcePath, line, "the sprite sheet has no mip maps"));
        return false;
    }
    // Drawn into a buffer of its own before InitTexture, so a sheet that cannot be drawn leaves
    // the texture as it was.
    std::vector<uint8_t> pixels;
    std::string reason;
    if (!SpriteSheet::Generate(pixels, reason))
    {
        errors.push_back(
            FormatDescriptionError(sourcePath, line, "the sprite sheet cannot be drawn: " + reason));
        return false;
    }
    // The copy below needs width * height * 4 bytes in pixels: 4096 per row at 1024 wide, with
    // sheet row 1023 going to texture row 0.
    const int32_t width = AtlasLayout::kSheetWidth, height = AtlasLayout::kSheetHeight;
    ImageView view;
    if (!texture.InitTexture(width, height, kTexFormatRGBA32, 0, 1, 1, 0) ||
        !texture.GetWritableImage(view, 0, 0))
    {
        errors.push_back(FormatDescriptionError(sourcePath, line, "the texture cannot be generated"));
        return false;
    }
    // Texture rows run bottom first (v = 0 at the bottom); the sheet is drawn top first.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(view.GetRowPtr(y), &pixels[(size_t)(height - 1 - y) * width * 4], (size_t)width * 4);
    texture.SetFilterMode(1);
    return true;
}
