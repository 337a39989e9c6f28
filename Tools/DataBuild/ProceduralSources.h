#pragma once
// A SubstanceArchive takes its package from a graph text below the Assets folder:
//   graph = "Procedural/Bricks.graph"
// compiled by the texture kit's writer (Platform/TextureKit); the graph's errors are reported as
// "<graph file>:<line>: <message>". Procedural materials and textures are ordinary statements; a
// ProceduralMaterial takes `shader` and `property` lines as a Material does.
#include <string>

#include "Tools/DataBuild/TextDescription.h"

class SubstanceArchive;

bool IsSubstanceArchiveSourceField(const std::string& path);
bool ApplySubstanceArchiveSources(SubstanceArchive& archive, const ObjectDescription& description,
                                  const std::string& assetsFolder, const std::string& sourcePath,
                                  DescriptionErrors& errors);
