#pragma once
// Which files of a downloaded archive are serialized object files: those are registered with the
// persistent manager, the others are reached through the asset-bundle redirect file system.
#include <string_view>

// True for no extension, "assets" or "sharedAssets" (exact case).
bool IsSerializedFileName(std::string_view fileName);
