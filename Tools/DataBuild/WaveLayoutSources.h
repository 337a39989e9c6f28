#pragma once
// A TextAsset that holds the game's wave layout table names it with
//   waveLayouts = "Waves/WaveLayouts.txt"   a file below the Assets folder
// The table is checked by the game's own reader and stored byte for byte; a refused table stops the
// build with the reader's "<file>:<line>: <message>".
#include <string>

#include "Tools/DataBuild/TextDescription.h"

class TextAsset;

bool IsWaveLayoutSourceField(const std::string& path);
// False, with the errors and the asset unchanged, when the table cannot be read or is refused.
bool ApplyWaveLayoutSources(TextAsset& asset, const ObjectDescription& description,
                            const std::string& assetsFolder, const std::string& sourcePath,
                            DescriptionErrors& errors);
