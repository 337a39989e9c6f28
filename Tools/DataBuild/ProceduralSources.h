#pragma once
// A SubstanceArchive takes its package from a graph text below the Assets folder:
//   graph = "Procedural/Bricks.graph"
// compiled by the texture kit's writer (Platform/TextureKit); the graph's errors are reported as
// "<graph file>:<line>: <message>". Procedural materials and textures are ordinary statements; a
// ProceduralMaterial takes `shader` and `property` lines as a Material does, and `bake = true` runs
// the texture kit on its package and inputs once every object is built, storing each texture's output
// as its baked pixels (what loading behaviour 3 shows).
#include <string>

#include "Tools/DataBuild/TextDescription.h"

class SubstanceArchive;
class ProceduralMaterial;

bool IsSubstanceArchiveSourceField(const std::string& path);
bool ApplySubstanceArchiveSources(SubstanceArchive& archive, const ObjectDescription& description,
                                  const std::string& assetsFolder, const std::string& sourcePath,
                                  DescriptionErrors& errors);

bool IsProceduralMaterialSourceField(const std::string& path);
// True when the description asks for baking ("bake = true"); an unsound value is an error.
bool WantsProceduralBake(const ObjectDescription& description, const std::string& sourcePath,
                         DescriptionErrors& errors);
bool BakeProceduralMaterial(ProceduralMaterial& material, const ObjectDescription& description,
                            const std::string& sourcePath, DescriptionErrors& errors);
