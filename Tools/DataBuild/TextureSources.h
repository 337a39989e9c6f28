#pragma once
// Where a Texture2D description takes its pixels from, instead of stored fields:
//   image = "Art/ship.png"      a PNG (or JPEG) file below the Assets folder, decoded by the engine
//   generate = "checker 16 16"  a small generated RGBA32 picture ("checker" or "gradient", sides 1-1024)
//   generate = "spritesheet"    the game's sprite sheet (SheetTextureSource.h)
//   mipMaps = true              the texture gets a full mip chain built from level 0
// A Cubemap takes generate only: each of its six square faces gets the generated picture, or with
//   generate = "cubefaces SIZE C0 .. C5"   six solid faces (+x, -x, +y, -y, +z, -z), SIZE 1 to 256
// a colour of its own each.
#include <string>

#include "Tools/DataBuild/TextDescription.h"

class Texture2D;

bool IsTextureSourceField(const std::string& path);
// Applies the source statements of the description to the texture. False, with
// "<file>:<line>: <message>" errors, when a source cannot be used.
bool ApplyTextureSources(Texture2D& texture, const ObjectDescription& description,
                         const std::string& assetsFolder, const std::string& sourcePath,
                         DescriptionErrors& errors);
