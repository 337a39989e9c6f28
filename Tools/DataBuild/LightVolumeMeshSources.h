#pragma once
// The light-volume meshes of the deferred paths, generated and entered in the built-in resource file
// at the local IDs its resource table gives them.
#include "Tools/DataBuild/TextDescription.h"

// Adds the meshes the description lacks; false, with the generator's reason, when the generator
// fails its own checks.
bool AddLightVolumeMeshObjects(DataFileDescription& resources, DescriptionErrors& errors);
