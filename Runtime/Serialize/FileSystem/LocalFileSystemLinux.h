#pragma once
// The local handler the registry uses here: the POSIX file system with the application folders
// of this platform (the executable's folder, the player's data folder, the XDG cache folder).
#include "Runtime/Serialize/FileSystem/LocalFileSystemPosix.h"

class LocalFileSystemLinux : public LocalFileSystemPosix
{
public:
    core::string GetApplicationPath() override;
    core::string GetApplicationContentsPath() override;
    core::string GetDataPath() override;
    // Created when missing; empty when it cannot be.
    core::string GetTemporaryCachePath() override;
    // Bits 0 and 3 of the mask ask for the no-backup mark.
    bool SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t flags) override;
};
