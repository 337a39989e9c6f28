#include "Tools/DataBuild/ProceduralSources.h"

#include "Platform/TextureKit/TextureKit.h"
#include "Runtime/Textures/Procedural/ProceduralMaterial.h"
#include "Tools/DataBuild/TextAssetSources.h"

bool IsSubstanceArchiveSourceField(const std::string& path)
{
    return path == "graph";
}

bool ApplySubstanceArchiveSources(SubstanceArchive& archive, const ObjectDescription& description,
                                  const std::string& assetsFolder, const std::string& sourcePath,
                                  DescriptionErrors& errors)
{
    for (const FieldAssignment& field : description.fields)
    {
        if (field.path != "graph")
            continue;
        std::string path, text;
        if (!ReadAssetsTextSource(field, "graph", assetsFolder, sourcePath, 1u << 20, "1 MB", path, text,
                                  errors))
            return false;
        TextureKit::Package package;
        std::vector<std::string> graphErrors;
        if (!TextureKit::CompileGraphText(text, path, package, graphErrors))
        {
            errors.insert(errors.end(), graphErrors.begin(), graphErrors.end());
            return false;
        }
        archive.SetPackageBytes(TextureKit::WritePackage(package));
    }
    return true;
}
