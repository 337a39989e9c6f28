#pragma once
// The game's sprite sheet as a texture source: `generate = "spritesheet"` in a Texture2D
// description fills it with the generated 1024 x 1024 RGBA32 sheet, bilinear, without mip maps.
#include <string>

#include "Tools/DataBuild/TextDescription.h"

class Texture2D;

constexpr const char* kSpriteSheetGenerator = "spritesheet";

// False, with a "<file>:<line>: <message>" error and the texture unchanged, when the sheet cannot
// be drawn or mip maps are asked for.
bool ApplySpriteSheetSource(Texture2D& texture, bool mipMaps, const std::string& sourcePath, int line,
                            DescriptionErrors& errors);
