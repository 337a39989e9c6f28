/*
 * Gives the build settings their defaults and derives two things from the loaded data: a data file
 * name per scene and the numeric version. The name list starts empty, so PostLoadAwake must run
 * before GetLevelFileName can return a name. The accessors find the object through its manager
 * context slot.
 */
#include "Runtime/Objects/Settings/BuildSettings.h"

#include <cstdio>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"

namespace
{
constexpr const char* kDefaultVersion = "1.6.0";

Object* ProduceBuildSettings(MemoryLabel label, ObjectCreationMode mode)
{
    return VexelNew<BuildSettings>(label, label, mode);
}
} // namespace

BuildSettings::BuildSettings(MemoryLabel label, ObjectCreationMode)
    : GlobalGameManager(label), hasRenderTexture(true), enableDynamicBatching(true), hasShadows(true),
      hasSoftShadows(true), hasLocalLightShadows(true), isDebugBuild(true), usesOnMouseEvents(true),
      hasClusterRendering(false), m_Version(kDefaultVersion), m_AuthToken(), m_GraphicsAPIs(kMemDynamicArray)
{
    m_VersionNumber = VersionStringToNumber(m_Version.c_str());
}

BuildSettings::~BuildSettings() {}

void BuildSettings::PostLoadAwake(int32_t)
{
    // Copied only to get one entry per scene; the texts are all overwritten below.
    m_LevelFileNames = scenes;
    if (m_LevelFileNames.empty())
    {
        // Without scenes, both lists get one entry, so build index 0 works and their lengths stay
        // equal.
        m_LevelFileNames.push_back(core::string("mainData"));
        scenes.push_back(core::string());
    }
    else
    {
        m_LevelFileNames[0] = "mainData";
        for (size_t i = 1; i < m_LevelFileNames.size(); ++i)
        {
            char name[32];
            // Numbering lags the build index by one: index 1 is "level0", index 2 is "level1".
            std::snprintf(name, sizeof(name), "level%d", (int)(i - 1));
            m_LevelFileNames[i] = name;
        }
    }
    m_VersionNumber = VersionStringToNumber(m_Version.c_str());
}

const char* BuildSettings::GetLevelFileName(int32_t buildIndex) const
{
    if (buildIndex < 0 || (size_t)buildIndex >= m_LevelFileNames.size())
        return nullptr;
    // The pointer belongs to the list and must not be kept across another PostLoadAwake.
    return m_LevelFileNames[(size_t)buildIndex].c_str();
}

void BuildSettings::RegisterClass()
{
    // The base class must be known before a class that names it as parent.
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "BuildSettings", (int32_t)sizeof(BuildSettings),
                      &ProduceBuildSettings, false);
}

void BuildSettings::RegisterClassCallbacks()
{
    ::RegisterClassCallbacks(kClassID, &BuildSettings::RegisterClass, nullptr, nullptr, nullptr);
}

BuildSettings* GetBuildSettingsPtr()
{
    GameManager* manager = GetGameManagerFromContext(BuildSettings::kManagerContextSlot);
    // The class is checked because static_cast would not notice another manager in this slot.
    if (manager == nullptr || manager->GetClassID() != BuildSettings::kClassID)
        return nullptr;
    return static_cast<BuildSettings*>(manager);
}

BuildSettings* GetBuildSettings()
{
    return GetBuildSettingsPtr();
}
