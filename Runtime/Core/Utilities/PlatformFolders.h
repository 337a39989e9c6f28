#pragma once
// Where the application keeps its documents. There is no Documents folder of the phone here: the
// player's persistent-folder option sets an override, else the XDG data folder is used.
#include <string_view>

#include "Runtime/Core/Containers/String.h"

// The override, when set and not empty; else "$XDG_DATA_HOME/vexel" (an absolute XDG_DATA_HOME
// only), else "$HOME/.local/share/vexel", else the empty text.
core::string GetDocumentsDirectoryString();
// An empty path removes the override.
void SetDocumentsDirectoryOverride(std::string_view path);
