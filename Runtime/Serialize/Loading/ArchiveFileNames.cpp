/*
 * Decides by extension alone, without opening the file: "level0" passes and "level0.png" does not.
 */
#include "Runtime/Serialize/Loading/ArchiveFileNames.h"

#include "Runtime/Core/Utilities/PathNameUtility.h"

bool IsSerializedFileName(std::string_view fileName)
{
    const core::string extension = GetPathExtension(fileName);
    return extension.empty() || extension == "assets" || extension == "sharedAssets";
}
