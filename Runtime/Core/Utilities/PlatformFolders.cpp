/*
 * Finds the application's folders from the environment, the link to the running executable and two
 * settable overrides. The overrides share one state behind one mutex; a getter holds the lock just
 * while it copies the override and works out the default after letting go. The library and caches
 * folders depend on the environment alone.
 */
#include "Runtime/Core/Utilities/PlatformFolders.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sys/xattr.h>
#include <unistd.h>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"

namespace
{
// User attributes are the only ones an unprivileged process may set on Linux.
const char* const kNoBackupAttributeName = "user.com.apple.MobileBackup";

struct FolderOverrides
{
    Mutex mutex;
    core::string documents;
    core::string data;
};

FolderOverrides& GetOverrides()
{
    // Built on the first call, which the language makes safe between threads, so the state is
    // ready even for a caller that runs during static initialization.
    static FolderOverrides state;
    return state;
}

const char* NonEmptyEnvironment(const char* name)
{
    const char* value = getenv(name);
    // A variable that is set but empty counts as unset, so the next fallback is tried.
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

// "$<variable>/vexel" or "$HOME/<homeRelative>". A relative XDG folder is invalid and ignored, as
// the XDG folder rules ask.
core::string XdgFolder(const char* variable, const char* homeRelative)
{
    const char* base = NonEmptyEnvironment(variable);
    if (base != nullptr && base[0] == '/')
        return JoinPath(base, "vexel");
    const char* home = NonEmptyEnvironment("HOME");
    if (home != nullptr)
        return JoinPath(home, homeRelative);
    return core::string();
}

core::string ExecutableFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return core::string();
    // readlink writes no terminating zero, so the length it returned bounds the text.
    return RemoveLastPathComponent(std::string_view(path, (size_t)length));
}
} // namespace

core::string GetDocumentsDirectoryString()
{
    {
        FolderOverrides& state = GetOverrides();
        ScopedMutexLock lock(state.mutex);
        // The returned copy is made before the lock is released, so a setter on another thread
        // cannot change it midway.
        if (!state.documents.empty())
            return state.documents;
    }
    return XdgFolder("XDG_DATA_HOME", ".local/share/vexel");
}

void SetDocumentsDirectoryOverride(std::string_view path)
{
    FolderOverrides& state = GetOverrides();
    ScopedMutexLock lock(state.mutex);
    state.documents.assign(path.data(), path.size());
}

core::string GetBundlePath()
{
    // The first outcome is kept for the life of the process, an empty one included.
    static const core::string folder = ExecutableFolder();
    return folder;
}

core::string GetLibraryDirectory()
{
    return XdgFolder("XDG_STATE_HOME", ".local/state/vexel");
}

core::string GetCachesDirectory()
{
    return XdgFolder("XDG_CACHE_HOME", ".cache/vexel");
}

core::string GetDataFolder()
{
    {
        FolderOverrides& state = GetOverrides();
        ScopedMutexLock lock(state.mutex);
        if (!state.data.empty())
            return state.data;
    }
    const core::string bundle = GetBundlePath();
    // Joining an empty folder would give plain "Data", a path relative to the working directory,
    // so the empty text is passed on instead.
    return bundle.empty() ? core::string() : JoinPath(bundle, "Data");
}

void SetDataFolder(std::string_view path)
{
    core::string folder(path.data(), path.size());
    // Relative file names are later joined to the data folder, so it must not be relative itself.
    if (!folder.empty() && folder[0] != '/')
    {
        char workingDirectory[PATH_MAX];
        if (getcwd(workingDirectory, sizeof(workingDirectory)) != nullptr)
            folder = JoinPath(workingDirectory, folder);
    }
    FolderOverrides& state = GetOverrides();
    ScopedMutexLock lock(state.mutex);
    state.data = folder;
}

bool SetFileNoBackupFlag(const char* path, bool exclude)
{
    if (path == nullptr || *path == '\0')
        return false;
    if (exclude)
    {
        const uint8_t one = 1;
        // With flags 0 setxattr creates the attribute or replaces it, so marking a file twice
        // succeeds.
        return setxattr(path, kNoBackupAttributeName, &one, sizeof(one), 0) == 0;
    }
    // Removing an attribute that is not there fails, as the caller is told.
    return removexattr(path, kNoBackupAttributeName) == 0;
}
