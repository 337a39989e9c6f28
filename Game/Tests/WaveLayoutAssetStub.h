#pragma once
// In-process runs have no resource container: "WaveLayouts" comes from these stubs, as the player
// would give it from the built data. The text is the game's own table unless a test sets another.
#include <fstream>
#include <iterator>
#include <string>

#include "ManagedAPI/Assets/AssetClasses.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Tests/Support/BuildPaths.h"

namespace WaveLayoutAssetStub
{
inline std::string& Text()
{
    static std::string text;
    return text;
}
inline zeptoc::Ref<zeptoc::Object>& Asset()
{
    static zeptoc::Ref<zeptoc::Object> asset;
    return asset;
}
inline std::string GameTable()
{
    std::ifstream file(std::string(BuildPaths::kAssetsDir) + "/Waves/WaveLayouts.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}
inline zeptoc::Object* Load(zeptoc::Object*, zeptoc::Object*)
{
    if (Asset().Get() == nullptr)
        Asset() = zeptoc::NewObject(zeptoc::ClassOf<VexelEngine::TextAsset>::s_Class);
    return Asset().Get();
}
inline zeptoc::Object* GetText(zeptoc::Object*)
{
    return InternalCalls::NewString(Text().c_str());
}
// Before the runtime starts; Forget before it stops.
inline void Register()
{
    Text() = GameTable();
    RegisterInternalCall("VexelEngine.Resources::Load", &Load);
    RegisterInternalCall("VexelEngine.TextAsset::get_text", &GetText);
}
inline void Forget()
{
    Asset() = nullptr;
}
} // namespace WaveLayoutAssetStub
