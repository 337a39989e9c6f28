#pragma once
// The images and mesh of a BillboardAsset description, given as number lists instead of stored fields:
//   images = 0 0 0.5 1, 0.5 0 0.5 1   four per image: the rectangle x, y, width, height in the texture
//   rotated = 0 1                     one per image, 0 or 1 (left out: none rotated)
//   vertices = 0 0, 1 0, 1 1, 0 1     two per vertex
//   indices = 0 1 2, 0 2 3            three per triangle, an even count in all (they pair up)
// Numbers are separated by spaces or commas. The size values stay the stored fields m_Width,
// m_Bottom and m_Height.
#include <string>

#include "Tools/DataBuild/TextDescription.h"

class BillboardAsset;

bool IsBillboardSourceField(const std::string& path);
// Applies the lists of the description to the asset. False, with "<file>:<line>: <message>" errors,
// when a list is not numbers or not whole groups, the rotated flags disagree with the images in
// number or are not 0 or 1, there are more than 1024 vertices, the index count is odd or an index is
// not a vertex below the vertex count; the asset is then left as it was.
bool ApplyBillboardSources(BillboardAsset& asset, const ObjectDescription& description,
                           const std::string& sourcePath, DescriptionErrors& errors);
