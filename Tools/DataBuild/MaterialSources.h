#pragma once
// Material descriptions name their shader and their saved properties directly:
//   shader = "Sprites/Default"            a shader of Assets/Shaders by its declared name
//   property _Cutoff = 0.5                a float
//   property _Color = (1, 0.5, 0.25, 1)   a colour (four numbers)
//   property _MainTex = &3@sharedassets0.assets   a texture reference
//   property _MainTex.scale = (2, 2)      the placement of a texture property
//   property _MainTex.offset = (0.5, 0)
// They become the stored fields of the Material; the other fields stay as the format describes.
#include <string>
#include <vector>

#include "Tools/DataBuild/BuiltinShaders.h"
#include "Tools/DataBuild/TextDescription.h"

// Rewrites the material objects of the description. False, with "<file>:<line>: <message>" errors,
// for an unknown shader name, a malformed value or a property given twice.
bool TranslateMaterialSources(const std::vector<BuiltinShaderSource>& shaders, const std::string& resourcesFile,
                              DataFileDescription& description, DescriptionErrors& errors);

// mainData gets the GraphicsSettings unless it describes one: every built-in shader is always
// included, and a variant collection warmed up at start-up lists the first pass of the shaders the
// game draws with ("Sprites/Default").
void AddGraphicsSettingsObjects(const std::vector<BuiltinShaderSource>& shaders, const std::string& resourcesFile,
                                DataFileDescription& mainData);
