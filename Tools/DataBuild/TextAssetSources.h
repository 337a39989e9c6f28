#pragma once
// Where a TextAsset description takes its text from, instead of a quoted m_Script:
//   textFile = "Tables/GameTables.txt"   a file below the Assets folder, stored byte for byte
#include <cstdint>
#include <string>

#include "Tools/DataBuild/TextDescription.h"

class TextAsset;

bool IsTextAssetSourceField(const std::string& path);
// Reads the file a source field names: a quoted path inside the Assets folder, at most maxBytes
// (sizeText says how much in the error). False with a "<file>:<line>: <message>" error otherwise.
bool ReadAssetsTextSource(const FieldAssignment& source, const char* fieldName,
                          const std::string& assetsFolder, const std::string& sourcePath,
                          std::uintmax_t maxBytes, const char* sizeText, std::string& path,
                          std::string& bytes, DescriptionErrors& errors);
// Applies the source statement of the description to the asset. False, with
// "<file>:<line>: <message>" errors and the asset unchanged, when the file cannot be used.
bool ApplyTextAssetSources(TextAsset& asset, const ObjectDescription& description,
                           const std::string& assetsFolder, const std::string& sourcePath,
                           DescriptionErrors& errors);
