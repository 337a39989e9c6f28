#pragma once
// The realtime-GI precompute of a scene: a LightmapSettings description names its GI systems
//   giSystem = "NAME SIZE &R1 &R2 ..."   a system of SIZE x SIZE output texels (4 to 64) over the mesh
//                                         renderers R1... (local IDs of this file); more systems as
//                                         giSystem[1] = ..., in order
//   giAtlasSize = 64                      the side of the one atlas all systems share (16 to 256)
// The builder rasterises the renderers' uv2 charts (uv where a mesh has no uv2) into patches, casts
// rays from every patch with a fixed seed for the form factors and environment weights, and from
// every probe of the settings' light probes for their weights, and writes the scene mapping into the
// settings, each renderer's realtime lightmap index and scale-offset, and the files under
// "GI/<scene>/". The same description gives the same bytes every build.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Tools/DataBuild/TextDescription.h"

class LightmapSettings;
class Object;

bool IsGIPrecomputeField(const std::string& path);
bool HasGIPrecomputeFields(const ObjectDescription& description);
// findObject maps a local ID of this file to its built object (null when none). Files go into
// outputs by their name below the data folder.
bool BuildGIPrecompute(LightmapSettings& settings, const ObjectDescription& description, const std::string& sceneName,
                       const std::function<Object*(int64_t localID)>& findObject,
                       std::map<std::string, std::vector<uint8_t>>& outputs, const std::string& sourcePath,
                       DescriptionErrors& errors);
