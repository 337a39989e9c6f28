/*
 * Supplies the folders and the no-backup mark that the POSIX base leaves open. Base methods such
 * as GetManagedPath pick these up through their virtual calls.
 */
#include "Runtime/Serialize/FileSystem/LocalFileSystemLinux.h"

#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"

namespace
{
// Bit 0 and bit 3 together: 1 + 8 = 9.
const uint32_t kNoBackupFlagBits = 9;
}

core::string LocalFileSystemLinux::GetApplicationPath()
{
    return GetBundlePath();
}

core::string LocalFileSystemLinux::GetApplicationContentsPath()
{
    return GetApplicationPath();
}

core::string LocalFileSystemLinux::GetDataPath()
{
    return GetDataFolder();
}

core::string LocalFileSystemLinux::GetTemporaryCachePath()
{
    const core::string caches = GetCachesDirectory();
    if (caches.empty() || !CreateDirectoryRecursive(caches))
        return core::string();
    return caches;
}

bool LocalFileSystemLinux::SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t flags)
{
    if ((mask & kNoBackupFlagBits) == 0)
        return true;
    // Either bit in flags sets the mark: mask 9 with flags 8 passes true, mask 9 with flags 0
    // passes false.
    return SetFileNoBackupFlag(entry.GetPath(), (flags & kNoBackupFlagBits) != 0);
}
