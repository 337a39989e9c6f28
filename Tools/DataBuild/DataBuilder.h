#pragma once
// The data builder: every description in <Assets>/Data/*.txt becomes one serialized data file in the
// output folder, its objects produced, given their fields by TextFieldAssigner and written with the
// engine's own transfer code. Nothing is written unless every description builds; a file whose
// content did not change is left untouched, a changed one is replaced atomically.
#include <string>
#include <vector>

#include "Tools/DataBuild/TextDescription.h"

struct DataBuildResult
{
    bool succeeded = false;
    DescriptionErrors errors;
    // Every data file of the folder, as paths below the output folder, in name order.
    std::vector<std::string> files;
    // The ones whose content changed and were written.
    std::vector<std::string> written;
};

// The descriptions folder is <assetsFolder>/Data. The object system must be set up with
// InitializeDataBuildClasses.
DataBuildResult BuildDataFolder(const std::string& assetsFolder, const std::string& outputFolder);

// Builds one parsed description into the bytes of its data file. False, with the reasons, when an
// object or field cannot be built. The objects made for it are deleted again.
bool BuildDataFile(const DataFileDescription& description, std::vector<uint8_t>& bytes,
                   DescriptionErrors& errors);
