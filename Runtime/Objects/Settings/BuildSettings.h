/*
 * Defines the stored form of the build settings together with the helpers that let hashes and hash
 * maps pass through the same transfer code. BuildSettings::Transfer hands its base class and then
 * its own fields to the transfer object, in stored order. The level file names and the version
 * number are not part of it; they are derived from scenes and m_Version after loading.
 */
#pragma once
// BuildSettings: how the content was built — the scenes in build order, the plugins to preload, the
// build feature switches, the content version and the graphics APIs of the build.
#include <utility>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Serialize/SerializeTraits.h"

// A Hash128 as it is stored: sixteen "UInt8" children "bytes[0]" ... "bytes[15]".
struct StoredHash128
{
    Hash128 value;

    static const char* GetTypeString() { return "Hash128"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Position ties a name to its byte: entry i must name byte i. The literals live as long as
        // the program, so a transfer object may hold on to the pointers.
        static const char* const kNames[16] = {"bytes[0]",  "bytes[1]",  "bytes[2]",  "bytes[3]",
                                               "bytes[4]",  "bytes[5]",  "bytes[6]",  "bytes[7]",
                                               "bytes[8]",  "bytes[9]",  "bytes[10]", "bytes[11]",
                                               "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(value.m_Bytes[i], kNames[i]);
    }
};

// A stored "map" of keys to hashes, kept as entries in stored order.
template <class Key> struct StoredHashMap
{
    // A flat array, not a lookup structure: duplicate keys are kept, and finding a key means
    // walking the entries.
    dynamic_array<std::pair<Key, StoredHash128>> entries{kMemManager};
};

// Presents the map as an array of key and hash pairs, so code that handles arrays can size it with
// Resize and then reach the elements through Data.
template <class Key> struct SerializeTraits<StoredHashMap<Key>, void>
{
    static constexpr SerializeKind kKind = SerializeKind::Array;
    using value_type = std::pair<Key, StoredHash128>;
    static const char* GetTypeString() { return "map"; }
    static constexpr uint64_t kMinStoredSize = 4;
    // Fixed at false whatever Key is, so a Key type that holds a PPtr must not be used here.
    static constexpr bool kMightContainPPtr = false;

    static size_t Size(const StoredHashMap<Key>& data) { return data.entries.size(); }
    static value_type* Data(StoredHashMap<Key>& data) { return data.entries.data(); }
    static void Resize(StoredHashMap<Key>& data, size_t count, MemoryLabel label)
    {
        // The label goes in before the resize, so that memory the resize allocates is charged to
        // the caller's label and not to the default kMemManager.
        data.entries.set_memory_label(label);
        data.entries.resize_initialized(count);
    }
};

class BuildSettings : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::BuildSettings;
    // Passed to SetVersion by Transfer, so it belongs to the field layout written there.
    static constexpr int32_t kSerializedVersion = 2;
    static constexpr int32_t kManagerContextSlot = 10;

    BuildSettings(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~BuildSettings() override;

    void PostLoadAwake(int32_t awakeMode) override;
    int32_t GetClassID() const override { return kClassID; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // Data file of the scene with that build index, or null outside the list.
    const char* GetLevelFileName(int32_t buildIndex) const;
    // Zero until PostLoadAwake has run, then at least 1, because an empty scene list gets a
    // "mainData" entry.
    int32_t GetLevelFileNameCount() const { return (int32_t)m_LevelFileNames.size(); }
    // Computed in the constructor and again in PostLoadAwake; assigning m_Version at another time
    // does not update it.
    uint32_t GetVersionNumber() const { return m_VersionNumber; }

    static void RegisterClass();
    static void RegisterClassCallbacks();

    // Only the number of entries decides the level file names; the texts play no part in them.
    core::vector<core::string, kMemManager> scenes;
    core::vector<core::string, kMemManager> preloadedPlugins;
    StoredHashMap<int32_t> runtimeClassHashes;
    StoredHashMap<StoredHash128> scriptHashes;
    bool hasRenderTexture;
    bool enableDynamicBatching;
    bool hasShadows;
    bool hasSoftShadows;
    bool hasLocalLightShadows;
    bool isDebugBuild;
    bool usesOnMouseEvents;
    bool hasClusterRendering;
    core::string m_Version;
    core::string m_AuthToken;
    dynamic_array<int32_t> m_GraphicsAPIs;

private:
    // Rebuilt from scenes by PostLoadAwake, after which both have the same length and share the
    // build index.
    core::vector<core::string, kMemManager> m_LevelFileNames;
    uint32_t m_VersionNumber;
};

BuildSettings* GetBuildSettingsPtr();
// Null before the global managers are loaded.
BuildSettings* GetBuildSettings();

// The order of the calls is the stored order, which differs from the member order:
// enableDynamicBatching, for one, comes after the shadow switches. Moving, adding or removing a
// call changes the layout.
template <class TransferFunction> void BuildSettings::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    bool reserved = false;
    static const char* const kReservedNames[8] = {"m_Reserved0", "m_Reserved1", "m_Reserved2", "m_Reserved3",
                                                  "m_Reserved4", "m_Reserved5", "m_Reserved6", "m_Reserved7"};

    transfer.Transfer(scenes, "scenes");
    transfer.Transfer(preloadedPlugins, "preloadedPlugins");
    transfer.Transfer(hasRenderTexture, "hasRenderTexture");
    for (int i = 0; i < 6; ++i)
    {
        // One scratch variable serves all reserved places. Resetting it before each use keeps a
        // value read into one place from being passed on to the next.
        reserved = false;
        transfer.Transfer(reserved, kReservedNames[i]);
    }
    transfer.Transfer(hasShadows, "hasShadows");
    transfer.Transfer(hasSoftShadows, "hasSoftShadows");
    transfer.Transfer(hasLocalLightShadows, "hasLocalLightShadows");
    reserved = false;
    transfer.Transfer(reserved, kReservedNames[6]);
    transfer.Transfer(enableDynamicBatching, "enableDynamicBatching");
    transfer.Transfer(isDebugBuild, "isDebugBuild");
    transfer.Transfer(usesOnMouseEvents, "usesOnMouseEvents");
    reserved = false;
    transfer.Transfer(reserved, kReservedNames[7]);
    transfer.Transfer(hasClusterRendering, "hasClusterRendering");
    // Ends a run of sixteen bools, eight switches and eight reserved places, so that the version
    // string starts at an aligned position.
    transfer.Align();
    transfer.Transfer(m_Version, "m_Version");
    transfer.Transfer(m_AuthToken, "m_AuthToken");
    transfer.Transfer(runtimeClassHashes, "runtimeClassHashes");
    transfer.Transfer(scriptHashes, "scriptHashes");
    transfer.Transfer(m_GraphicsAPIs, "m_GraphicsAPIs");
}
