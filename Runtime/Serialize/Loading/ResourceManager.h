#pragma once
// Assets served by name. The built-in resource table maps fixed names and class IDs to objects of
// the engine's built-in resource file; the ResourceManager (a global manager from "mainData") maps
// lower-case asset paths to objects and lists what must be loaded before an object loaded by path.
#include <cstdint>
#include <utility>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

// One path -> object pair of the container; the path is aligned after, as every stored string.
struct ResourceContainerEntry
{
    core::string first;
    PPtr<Object> second;

    ResourceContainerEntry() = default;
    ResourceContainerEntry(const core::string& path, PPtr<Object> object) : first(path), second(object) {}

    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Align();
        transfer.Transfer(second, "second");
    }
};

// Path -> object pairs ordered by path (byte-wise); equal paths keep the order they were added in.
// Stored as a "map" of "pair" entries.
struct ResourceContainer
{
    using Entry = ResourceContainerEntry;
    dynamic_array<Entry> entries{kMemResource};

    // After the entries that have the same path.
    void Insert(const core::string& path, PPtr<Object> object);
    // Restores the order after the entries were read in stored order.
    void Sort();
};

template <> struct SerializeTraits<ResourceContainer, void>
{
    static constexpr SerializeKind kKind = SerializeKind::Array;
    using value_type = ResourceContainer::Entry;
    static const char* GetTypeString() { return "map"; }
    static constexpr uint64_t kMinStoredSize = 4;
    static constexpr bool kMightContainPPtr = true;

    static size_t Size(const ResourceContainer& data) { return data.entries.size(); }
    static value_type* Data(ResourceContainer& data) { return data.entries.data(); }
    static void Resize(ResourceContainer& data, size_t count, MemoryLabel label)
    {
        data.entries.set_memory_label(label);
        data.entries.resize_initialized(count);
    }
};

struct ResourceManager_Dependency
{
    PPtr<Object> m_Object;
    dynamic_array<PPtr<Object>> m_Dependencies{kMemResource};

    static const char* GetTypeString() { return "ResourceManager_Dependency"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Object, "m_Object");
        transfer.Transfer(m_Dependencies, "m_Dependencies");
    }
};

class ResourceManager : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::ResourceManager;
    using Entry = ResourceContainer::Entry;
    using Range = std::pair<const Entry*, const Entry*>;

    explicit ResourceManager(MemoryLabel label);
    ~ResourceManager() override;
    int32_t GetClassID() const override { return kClassID; }
    bool HasClassProperty() const override { return true; }

    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    // Registers RegisterClass with the class registry, for programs that list their classes.
    static void RegisterClassCallbacks();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

    // The entries whose path equals the lower-cased path, in the order they were added.
    Range GetPathRange(const core::string& path) const;
    // Loads what the object needs: first every script among its dependencies (transitively), then
    // every dependency.
    void PreloadDependencies(int32_t instanceID);

    // The built-in resource of that name and class, loaded on first request; null (after logging)
    // when there is none.
    static Object* GetBuiltinResource(int32_t classID, const core::string& name);
    template <class T> static T* GetBuiltinResource(const core::string& name)
    {
        return static_cast<T*>(GetBuiltinResource(T::kClassID, name));
    }

    // Adds an entry as a read would; the container stays ordered.
    void AddToContainer(const core::string& path, PPtr<Object> object) { m_Container.Insert(path, object); }
    const dynamic_array<Entry>& GetContainer() const { return m_Container.entries; }
    // Sorted by the instance ID of m_Object.
    const dynamic_array<ResourceManager_Dependency>& GetDependentAssets() const { return m_DependentAssets; }
    // Replaces the list and sorts it as a read does.
    void SetDependentAssets(const dynamic_array<ResourceManager_Dependency>& dependencies);

private:
    void SortDependentAssets();
    const ResourceManager_Dependency* FindDependency(int32_t instanceID) const;
    void PreloadDependenciesPass(int32_t instanceID, bool scriptsOnly, dynamic_array<int32_t>& visited);

    ResourceContainer m_Container;
    dynamic_array<ResourceManager_Dependency> m_DependentAssets;
};

template <class TransferFunction> void ResourceManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.Transfer(m_Container, "m_Container");
    transfer.Transfer(m_DependentAssets, "m_DependentAssets");
    if constexpr (TransferFunction::IsReading())
    {
        // Stored data is not trusted to be in order; the look-ups binary-search.
        m_Container.Sort();
        SortDependentAssets();
    }
}

// The slot-12 manager; null before the global managers are loaded.
ResourceManager* GetResourceManager();

// The table of built-in resources: fixed names and class IDs to objects of the built-in resource
// file, kept sorted by (name, class ID) once filled.
class BuiltinResourceTable
{
public:
    static constexpr const char* kResourceFilePath = "Library/vexel default resources";

    struct Entry
    {
        const char* name; // not owned: the names are literals
        int32_t classID;
        int64_t localID;
        int32_t instanceID;
    };

    BuiltinResourceTable();

    // Looks up the instance ID of the local ID in the resource file and appends the entry.
    int32_t Add(int64_t localID, const char* name, int32_t classID);
    // The entry with exactly that name and class ID; 0 when there is none.
    int32_t FindInstanceID(int32_t classID, const char* name) const;
    void Sort();
    void Clear() { m_Entries.clear(); }

    const dynamic_array<Entry>& GetEntries() const { return m_Entries; }
    const core::string& GetResourceFilePath() const { return m_ResourceFilePath; }
    void SetResourceFilePath(const char* path) { m_ResourceFilePath = path; }
    bool IsRegistered() const { return m_Registered; }
    void SetRegistered(bool registered) { m_Registered = registered; }

private:
    dynamic_array<Entry> m_Entries;
    core::string m_ResourceFilePath;
    bool m_Registered;
};

BuiltinResourceTable& GetBuiltinResourceTable();
// The local ID of the built-in resource of that class and name in the resource file; 0 when none.
int64_t FindBuiltinResourceLocalID(int32_t classID, const char* name);
// Whether the built-in table lists a script asset at that local ID; those load before any component.
bool IsBuiltinScriptLocalID(int64_t localID);
// Fills the table with the engine's built-in resources (graphics start-up). The objects are loaded
// on first request.
void RegisterBuiltinResources();
// Graphics shutdown: deletes the loaded table objects and empties the table.
void UnloadBuiltinResources();
bool AreBuiltinResourcesRegistered();
