#include "Runtime/Core/Utilities/PlatformFolders.h"

#include <cstdlib>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"

namespace
{
struct DocumentsOverride
{
    Mutex mutex;
    core::string path;
};

DocumentsOverride& GetOverride()
{
    static DocumentsOverride state;
    return state;
}

const char* NonEmptyEnvironment(const char* name)
{
    const char* value = getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}
} // namespace

core::string GetDocumentsDirectoryString()
{
    {
        DocumentsOverride& state = GetOverride();
        ScopedMutexLock lock(state.mutex);
        if (!state.path.empty())
            return state.path;
    }
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG folder rules ask.
    const char* dataHome = NonEmptyEnvironment("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/')
        return JoinPath(dataHome, "vexel");
    const char* home = NonEmptyEnvironment("HOME");
    if (home != nullptr)
        return JoinPath(home, ".local/share/vexel");
    return core::string();
}

void SetDocumentsDirectoryOverride(std::string_view path)
{
    DocumentsOverride& state = GetOverride();
    ScopedMutexLock lock(state.mutex);
    state.path.assign(path.data(), path.size());
}
