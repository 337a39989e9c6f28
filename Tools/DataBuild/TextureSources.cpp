/*
 * Gives a Texture2D its pixels from the image, generate and mipMaps statements of its description.
 * ApplyTextureSources first collects the statements and checks them against each other, then takes
 * one path: decode a picture file, hand over to the sprite sheet source, or draw a picture from a
 * one-line recipe. A drawn recipe is parsed and range-checked before InitTexture is called; then
 * level 0 of one image, or of six for a cube map, is written, and RebuildMipMap comes last because
 * it works from those pixels.
 */
#include "Tools/DataBuild/TextureSources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tools/DataBuild/SheetTextureSource.h"

namespace fs = std::filesystem;

namespace
{
// Largest side for frame and for the kinds drawn by Generate. At 1024 by 1024 in RGBA32, level 0
// takes 4 MB, or 24 MB for six faces. The error texts below spell the number out, so change them
// with it.
constexpr int32_t kMaxGeneratedSide = 1024;

// A relative path of plain components: it cannot leave the Assets folder.
bool IsImagePathInsideAssets(const std::string& path)
{
    const fs::path relative(path);
    // The root name is tested on its own because a Windows path such as "C:ship.png" has one and
    // still counts as relative.
    if (path.empty() || relative.is_absolute() || relative.has_root_name())
        return false;
    // Components are compared whole: "Art/../ship.png" is refused, while a name that merely
    // contains two dots, such as "ship..png", passes.
    for (const fs::path& part : relative)
        if (part == ".." || part == ".")
            return false;
    return true;
}

// Eight hexadecimal digits RRGGBBAA.
bool ParseHexColor(const char* text, uint8_t out[4])
{
    // The length is tested first so that the loops can index eight characters without passing the
    // end. "FF8000C0" gives 255, 128, 0, 192. When a later digit is bad, out already holds the
    // bytes before it, so use it only after true.
    if (std::strlen(text) != 8)
        return false;
    for (int32_t i = 0; i < 4; ++i)
    {
        uint32_t value = 0;
        for (int32_t d = 0; d < 2; ++d)
        {
            const char c = text[i * 2 + d];
            const int32_t digit = c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
            if (digit < 0)
                return false;
            value = value * 16 + (uint32_t)digit;
        }
        out[i] = (uint8_t)value;
    }
    return true;
}

// A filled box with an edge of its own colour: the GUI skin's backgrounds, nine-sliced by their borders.
// A cube map's six faces each get the same generated picture; a plain texture has one image.
int32_t GeneratedImageCount(const Texture2D& texture)
{
    return texture.GetDimension() == kTexDimCube ? 6 : 1;
}

// The device takes a cube map only with square faces of a power-of-two side.
bool CubeFacesFit(const Texture2D& texture, int32_t width, int32_t height, const std::string& sourcePath,
                  int line, DescriptionErrors& errors)
{
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8. Zero
    // would pass as well, so callers first make sure that the sides are at least 1.
    if (texture.GetDimension() != kTexDimCube || (width == height && (width & (width - 1)) == 0))
        return true;
    errors.push_back(FormatDescriptionError(sourcePath, line,
                                            "a cube map's faces are square with a power-of-two side"));
    return false;
}

// InitTexture sets size, format and image count, so it must succeed before an image is asked for.
// Only level 0 is drawn; the caller runs RebuildMipMap afterwards. The caller also keeps border
// between 0 and half the shorter side.
bool GenerateFrame(Texture2D& texture, int32_t width, int32_t height, const uint8_t fill[4],
                   const uint8_t edge[4], int32_t border, bool mipMaps)
{
    const int32_t images = GeneratedImageCount(texture);
    if (!texture.InitTexture(width, height, kTexFormatRGBA32, mipMaps ? Texture2D::kInitMipMaps : 0, images,
                             -1, 0))
        return false;
    for (int32_t image = 0; image < images; ++image)
    {
    ImageView view;
    if (!texture.GetWritableImage(view, image, 0))
        return false;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            // With width 8 and border 2, columns 0, 1, 6 and 7 are edge and 2 to 5 are fill. A
            // border of 4 would leave no fill, and a border of 0 draws no edge.
            const bool onEdge = x < border || y < border || x >= width - border || y >= height - border;
            std::memcpy(view.GetRowPtr(y) + x * 4, onEdge ? edge : fill, 4);
        }
    }
    return true;
}

// The caller must have checked kind, since the last branch draws the gradient for whatever name is
// left. A new kind needs a branch here and a place in the caller's list of accepted names.
bool Generate(Texture2D& texture, const std::string& kind, int32_t width, int32_t height, bool mipMaps)
{
    const int32_t images = GeneratedImageCount(texture);
    if (!texture.InitTexture(width, height, kTexFormatRGBA32, mipMaps ? Texture2D::kInitMipMaps : 0, images,
                             -1, 0))
        return false;
    for (int32_t image = 0; image < images; ++image)
    {
    ImageView view;
    if (!texture.GetWritableImage(view, image, 0))
        return false;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t* p = view.GetRowPtr(y) + x * 4;
            if (kind == "checker")
            {
                // Squares of 4 by 4 pixels: (0,0) gives 64, (4,0) gives 255, and (4,4) gives 64
                // again because 1 + 1 is even.
                const uint8_t v = ((x / 4 + y / 4) & 1) ? 255 : 64;
                p[0] = p[1] = p[2] = v;
            }
            else if (kind == "closemark")
            {
                // A white cross inside a white ring, clear elsewhere: a close button's picture.
                const float side = (float)std::min(width, height);
                // The half pixel measures from pixel centres, which keeps the picture symmetric:
                // at width 16, columns 7 and 8 lie at -0.5 and +0.5.
                const float dx = ((float)x + 0.5f) - (float)width * 0.5f;
                const float dy = ((float)y + 0.5f) - (float)height * 0.5f;
                const float r = std::sqrt(dx * dx + dy * dy) / side;
                // The smaller difference picks the nearer of the two diagonals. It is the true
                // distance times the square root of 2, so the limit of 0.07 makes each arm reach
                // about 0.05 of the side to either way.
                const float diagonal = std::min(std::fabs(dx - dy), std::fabs(dx + dy)) / side;
                const bool ring = r >= 0.38f && r <= 0.47f;
                const bool cross = r <= 0.28f && diagonal <= 0.07f;
                p[0] = p[1] = p[2] = 255;
                p[3] = ring || cross ? 255 : 0;
                // Leaves before the shared line below that would make the pixel opaque.
                continue;
            }
            else if (kind == "glow")
            {
                // White, its alpha and colour falling from 1 at the centre to 0 at the inscribed circle:
                // a flare or halo image.
                const float dx = (((float)x + 0.5f) - (float)width * 0.5f) / ((float)width * 0.5f);
                // Each axis is divided by its own half side, so a picture that is not square gets
                // an ellipse touching all four sides.
                const float dy = (((float)y + 0.5f) - (float)height * 0.5f) / ((float)height * 0.5f);
                const float fall = std::max(0.0f, 1.0f - (dx * dx + dy * dy));
                // The fall is clamped at 0 above because corners lie beyond the circle, and 0.5
                // rounds to the nearest byte. In a 16 by 16 picture, pixel (7,7) gets 253 and
                // pixel (0,7) gets 30.
                p[0] = p[1] = p[2] = p[3] = (uint8_t)(fall * 255.0f + 0.5f);
                continue;
            }
            else
            {
                // Red rises along x and green along y, both reaching 255 at the last pixel: at
                // width 16, column 1 gives 17 and column 15 gives 255. A side of 1 divides by 1
                // instead of 0.
                p[0] = (uint8_t)(x * 255 / (width > 1 ? width - 1 : 1));
                p[1] = (uint8_t)(y * 255 / (height > 1 ? height - 1 : 1));
                p[2] = 128;
            }
            p[3] = 255;
        }
    }
    return true;
}
} // namespace

// ApplyTextureSources matches the same three names, so a new source field has to be added in both
// places.
bool IsTextureSourceField(const std::string& path)
{
    return path == "image" || path == "generate" || path == "mipMaps";
}

bool ApplyTextureSources(Texture2D& texture, const ObjectDescription& description,
                         const std::string& assetsFolder, const std::string& sourcePath,
                         DescriptionErrors& errors)
{
    const FieldAssignment* image = nullptr;
    const FieldAssignment* generate = nullptr;
    bool mipMaps = false;
    // The list may already hold errors from elsewhere, so only growth past this count means that
    // these statements are wrong.
    const size_t errorsBefore = errors.size();
    // When a statement is repeated, the last one counts.
    for (const FieldAssignment& field : description.fields)
    {
        if (field.path == "image")
            image = &field;
        else if (field.path == "generate")
            generate = &field;
        else if (field.path == "mipMaps")
        {
            if (field.value != "true" && field.value != "false")
                errors.push_back(FormatDescriptionError(sourcePath, field.line, "mipMaps is true or false"));
            mipMaps = field.value == "true";
        }
    }
    if (image != nullptr && generate != nullptr)
        errors.push_back(
            FormatDescriptionError(sourcePath, generate->line, "a texture takes either image or generate"));
    const bool cube = texture.GetDimension() == kTexDimCube;
    // A cube map must have a generate statement. If it has neither source there is no statement to
    // point at, so the error carries the line of the object's description.
    if (cube && (image != nullptr || generate == nullptr))
        errors.push_back(FormatDescriptionError(sourcePath, image != nullptr ? image->line : description.line,
                                                "a cube map takes its faces from generate"));
    // Waiting until here reports all conflicts between the statements at once, before the texture
    // is touched.
    if (errors.size() != errorsBefore)
        return false;

    if (image != nullptr)
    {
        std::string path;
        if (!ParseQuotedText(image->value, path) || !IsImagePathInsideAssets(path))
        {
            errors.push_back(FormatDescriptionError(sourcePath, image->line,
                                                    "image is a quoted path inside the Assets folder"));
            return false;
        }
        std::ifstream stream(fs::path(assetsFolder) / path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)),
                                      std::istreambuf_iterator<char>());
        // A file that cannot be opened sets the fail bit without the end-of-file bit and is caught
        // here. An empty file gets past this and is refused by the bytes.empty() test below.
        if (!stream.good() && !stream.eof())
        {
            errors.push_back(FormatDescriptionError(sourcePath, image->line, "cannot read '" + path + "'"));
            return false;
        }
        // The decoder call is given no mip setting, so the request is put on the texture
        // beforehand through a 1 by 1 placeholder with a mip chain. This has to come before
        // decoding.
        if (mipMaps)
            texture.InitTexture(1, 1, kTexFormatARGB32, Texture2D::kInitMipMaps, 1, -1, 0);
        // The decoder logs its reason on the console.
        if (bytes.empty() || !LoadImageBytesIntoTexture(texture, bytes.data(), bytes.size(), false))
        {
            errors.push_back(FormatDescriptionError(
                sourcePath, image->line, "'" + path + "' is not a PNG or JPEG image that can be decoded"));
            return false;
        }
        texture.RebuildMipMap();
        return true;
    }
    if (generate != nullptr)
    {
        std::string text;
        char kind[16] = "";
        int32_t width = 0, height = 0;
        char extra = 0;
        // This call also fills text for the prefix tests that follow, so it must stay ahead of
        // them even when the sprite sheet is not chosen.
        if (ParseQuotedText(generate->value, text) && text == kSpriteSheetGenerator)
        {
            if (cube)
            {
                errors.push_back(FormatDescriptionError(sourcePath, generate->line,
                                                        "the sprite sheet is not a cube map's faces"));
                return false;
            }
            return ApplySpriteSheetSource(texture, mipMaps, sourcePath, generate->line, errors);
        }
        // The trailing space is part of the prefix, so "cubefaces" alone falls through to the
        // general check at the end and is refused there.
        if (text.rfind("cubefaces ", 0) == 0)
        {
            char faceText[6][16] = {};
            int32_t side = 0;
            uint8_t faces[6][4];
            // Seven conversions are the size and six colours; anything further would be stored in
            // extra and make it eight. The width of 15 leaves room for the terminator in each
            // 16-byte buffer. On a plain texture, cube is false and the text is not scanned.
            bool ok = cube &&
                      std::sscanf(text.c_str(), "cubefaces %d %15s %15s %15s %15s %15s %15s %c", &side, faceText[0],
                                  faceText[1], faceText[2], faceText[3], faceText[4], faceText[5], &extra) == 7 &&
                      side >= 1 && side <= 256;
            for (int32_t f = 0; ok && f < 6; ++f)
                ok = ParseHexColor(faceText[f], faces[f]);
            if (!ok)
            {
                errors.push_back(FormatDescriptionError(sourcePath, generate->line,
                                                        "generate \"cubefaces SIZE C0 C1 C2 C3 C4 C5\" is a cube "
                                                        "map's six solid faces (+x, -x, +y, -y, +z, -z), SIZE 1 to "
                                                        "256, colours RRGGBBAA"));
                return false;
            }
            // The range check alone lets a side of 100 through; it is refused here because it is
            // not a power of two.
            if (!CubeFacesFit(texture, side, side, sourcePath, generate->line, errors))
                return false;
            if (!texture.InitTexture(side, side, kTexFormatRGBA32, mipMaps ? Texture2D::kInitMipMaps : 0, 6, -1, 0))
            {
                errors.push_back(
                    FormatDescriptionError(sourcePath, generate->line, "the texture cannot be generated"));
                return false;
            }
            for (int32_t f = 0; f < 6; ++f)
            {
                ImageView view;
                if (!texture.GetWritableImage(view, f, 0))
                    return false;
                for (int32_t y = 0; y < side; ++y)
                    for (int32_t x = 0; x < side; ++x)
                        std::memcpy(view.GetRowPtr(y) + x * 4, faces[f], 4);
            }
            texture.RebuildMipMap();
            return true;
        }
        if (text.rfind("frame ", 0) == 0)
        {
            char fillText[16] = "", edgeText[16] = "";
            int32_t border = -1;
            uint8_t fill[4], edge[4];
            // Five conversions mean that all values are there and nothing follows. The border may
            // take half the shorter side, so a 32 by 16 frame allows at most 8.
            if (std::sscanf(text.c_str(), "frame %d %d %15s %15s %d %c", &width, &height, fillText, edgeText,
                            &border, &extra) != 5 ||
                width < 1 || height < 1 || width > kMaxGeneratedSide || height > kMaxGeneratedSide ||
                !ParseHexColor(fillText, fill) || !ParseHexColor(edgeText, edge) || border < 0 ||
                border * 2 > std::min(width, height))
            {
                errors.push_back(FormatDescriptionError(sourcePath, generate->line,
                                                        "generate \"frame W H RRGGBBAA RRGGBBAA B\" takes "
                                                        "sides 1 to 1024, two colours and an edge "
                                                        "of at most half the shorter side"));
                return false;
            }
            if (!CubeFacesFit(texture, width, height, sourcePath, generate->line, errors))
                return false;
            if (!GenerateFrame(texture, width, height, fill, edge, border, mipMaps))
            {
                errors.push_back(
                    FormatDescriptionError(sourcePath, generate->line, "the texture cannot be generated"));
                return false;
            }
            texture.RebuildMipMap();
            return true;
        }
        if (!ParseQuotedText(generate->value, text) ||
            std::sscanf(text.c_str(), "%15s %d %d %c", kind, &width, &height, &extra) != 3 ||
            (std::string(kind) != "checker" && std::string(kind) != "gradient" &&
             std::string(kind) != "closemark" && std::string(kind) != "glow") ||
            width < 1 || height < 1 || width > kMaxGeneratedSide || height > kMaxGeneratedSide)
        {
            errors.push_back(FormatDescriptionError(
                sourcePath, generate->line,
                "generate is \"checker W H\", \"gradient W H\", \"closemark W H\" or \"glow W H\" with sides 1 to "
                "1024"));
            return false;
        }
        if (!CubeFacesFit(texture, width, height, sourcePath, generate->line, errors))
            return false;
        if (!Generate(texture, kind, width, height, mipMaps))
        {
            errors.push_back(
                FormatDescriptionError(sourcePath, generate->line, "the texture cannot be generated"));
            return false;
        }
        texture.RebuildMipMap();
    }
    // Also reached with neither image nor generate: a plain texture is then left as it was, and
    // mipMaps alone changes nothing.
    return true;
}
