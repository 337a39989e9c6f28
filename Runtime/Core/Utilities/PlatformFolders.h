#pragma once
// The application's folders. There are no folders of the phone here: the bundle is the folder of
// the executable, the data folder is the player's data option (default "Data" beside the
// executable), and documents, library and caches lie under the XDG folders unless the player
// overrides the documents folder.
#include <string_view>

#include "Runtime/Core/Containers/String.h"

// The override, when set and not empty; else "$XDG_DATA_HOME/vexel" (an absolute XDG_DATA_HOME
// only), else "$HOME/.local/share/vexel", else the empty text.
core::string GetDocumentsDirectoryString();
// An empty path removes the override.
void SetDocumentsDirectoryOverride(std::string_view path);

// The folder of the running executable (looked up once); empty when unknown.
core::string GetBundlePath();
// "$XDG_STATE_HOME/vexel" (absolute only), else "$HOME/.local/state/vexel", else the empty text.
core::string GetLibraryDirectory();
// "$XDG_CACHE_HOME/vexel" (absolute only), else "$HOME/.cache/vexel", else the empty text.
core::string GetCachesDirectory();

// The data folder the player reads: the value set, else "Data" beside the executable.
core::string GetDataFolder();
// A relative path is taken relative to the working directory at the time of the call; an empty
// path restores the default.
void SetDataFolder(std::string_view path);

// Marks a file to be left out of backups with the extended attribute "user.com.apple.MobileBackup"
// (one byte, 1), or removes the mark. True on success; removing a mark that is not there fails, and
// so does a file system without user attributes.
bool SetFileNoBackupFlag(const char* path, bool exclude);
