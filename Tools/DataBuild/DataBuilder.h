#pragma once
// The data builder: every description in <Assets>/Data/*.txt becomes one serialized data file in the
// output folder, its objects produced, given their fields by TextFieldAssigner and written with the
// engine's own transfer code. Nothing is written unless every description builds; a file whose
// content did not change is left untouched. Every changed file is written beside its target first and
// all are renamed over their targets only when all were written; should a rename still fail, the
// result names exactly the files that were replaced.
#include <map>
#include <string>
#include <vector>

#include "Tools/DataBuild/AudioClipSources.h"
#include "Tools/DataBuild/TextDescription.h"

struct DataBuildResult
{
    bool succeeded = false;
    DescriptionErrors errors;
    // Every data file of the folder, as paths below the output folder, in name order.
    std::vector<std::string> files;
    // The ones whose content changed and were written (also when the build failed after them).
    std::vector<std::string> written;
};

// The data files of one build by output name, for the references from one file into another.
using DataFileCatalog = std::map<std::string, const DataFileDescription*>;

// The descriptions folder is <assetsFolder>/Data. The object system must be set up with
// InitializeDataBuildClasses.
DataBuildResult BuildDataFolder(const std::string& assetsFolder, const std::string& outputFolder);

// Builds one parsed description into the bytes of its data file. False, with the reasons, when an
// object or field cannot be built. The objects made for it are deleted again. A reference into another
// data file must name a file of the catalog and an object of that file of the field's class. Bulk data
// (generated sounds) is appended to the resource files; a description that makes some fails without them.
bool BuildDataFile(const DataFileDescription& description, const DataFileCatalog& catalog,
                   std::vector<uint8_t>& bytes, DescriptionErrors& errors,
                   ResourceFiles* resources = nullptr);
