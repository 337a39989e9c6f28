#pragma once
// The project's tag names, the names of the 32 object layers and the ordered sorting layers.
#include <cstdint>
#include <cstdio>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"

struct SortingLayerEntry
{
    core::string name;
    uint32_t uniqueID = 1;

    static const char* GetTypeString() { return "SortingLayerEntry"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(uniqueID, "uniqueID");
        transfer.Align();
    }
};

class TagManager : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::TagManager;
    static constexpr int32_t kLayerCount = 32;
    static constexpr int32_t kFirstUserLayer = 8;
    static constexpr uint32_t kFirstUserTag = 20000;
    static constexpr uint32_t kLastUserTag = 30000;

    using TagNumbers = core::map<core::string, uint32_t, kMemBaseObject>;
    using TagNames = core::map<uint32_t, core::string, kMemBaseObject>;
    using LayerNumbers = core::map<core::string, int32_t, kMemBaseObject>;

    explicit TagManager(MemoryLabel label);
    ~TagManager() override;

    void Reset() override;
    bool HasClassProperty() const override { return true; }
    int32_t GetClassID() const override { return kClassID; }
    // Appended after the manager operations; nothing to do.
    virtual void TagManagerReserved() {}

    void RegisterDefaultTag(uint32_t number, const core::string& name);
    void RegisterDefaultLayer(int32_t number, const core::string& name);
    int32_t NameToLayer(const core::string& name) const;
    const core::string& LayerToName(uint32_t number) const;
    int32_t GetSortingLayerValueFromUniqueID(uint32_t uniqueID) const;
    void EnsureDefaultSortingLayer();

    const TagNumbers& GetTagNumbers() const { return m_TagNumbersByName; }
    const TagNames& GetTagNames() const { return m_TagNamesByNumber; }
    const dynamic_array<SortingLayerEntry>& GetSortingLayers() const { return m_SortingLayers; }
    int32_t GetDefaultSortingLayerIndex() const { return m_DefaultSortingLayerIndex; }

    // Applies loaded names: tags numbered from 20000 (empty names skipped), user layers 8-31,
    // sorting layers with a default one guaranteed. The caller has reset the manager.
    void ApplyLoadedTags(const dynamic_array<core::string>& tags);
    void ApplyLoadedLayers(const dynamic_array<core::string>& layers);
    void ApplyLoadedSortingLayers(const dynamic_array<SortingLayerEntry>& sortingLayers);
    // The user tags (20000-30000) in ascending number order.
    void CollectUserTags(dynamic_array<core::string>& tags) const;

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    void RefreshDefaultSortingLayerIndex();

    TagNumbers m_TagNumbersByName;
    TagNames m_TagNamesByNumber;
    LayerNumbers m_LayerNumbersByName;
    core::string m_LayerNames[kLayerCount];
    dynamic_array<SortingLayerEntry> m_SortingLayers;
    int32_t m_DefaultSortingLayerIndex;
};

template <class TransferFunction> void TagManager::Transfer(TransferFunction& transfer)
{
    // No fields of the base classes are stored.
    transfer.SetVersion(2);
    dynamic_array<core::string> tags(kMemTempAlloc);
    dynamic_array<core::string> layers(kMemTempAlloc);
    if constexpr (TransferFunction::IsReading())
    {
        Reset();
        transfer.Transfer(tags, "tags", 0x800);
        if (transfer.DidReadLastField())
            ApplyLoadedTags(tags);
        if (transfer.IsStoredVersion(1))
        {
            // Version 1 stored one string field per layer; the built-in ones are not applied.
            for (int32_t i = 0; i < kLayerCount; ++i)
            {
                char fieldName[32];
                snprintf(fieldName, sizeof(fieldName),
                         i < kFirstUserLayer ? "Builtin Layer %d" : "User Layer %d", (int)i);
                core::string name = m_LayerNames[i];
                transfer.Transfer(name, fieldName);
                if (i >= kFirstUserLayer && transfer.DidReadLastField())
                    RegisterDefaultLayer(i, name);
            }
        }
        else
        {
            layers.assign(m_LayerNames, m_LayerNames + kLayerCount);
            transfer.Transfer(layers, "layers", 0x800);
            if (transfer.DidReadLastField())
                ApplyLoadedLayers(layers);
        }
        // Entries start from the current ones, so members missing from converted data keep them.
        dynamic_array<SortingLayerEntry> sortingLayers(kMemTempAlloc);
        sortingLayers.assign(m_SortingLayers.begin(), m_SortingLayers.end());
        transfer.Transfer(sortingLayers, "m_SortingLayers");
        ApplyLoadedSortingLayers(sortingLayers);
    }
    else
    {
        if constexpr (TransferFunction::IsWriting())
            CollectUserTags(tags);
        layers.assign(m_LayerNames, m_LayerNames + kLayerCount);
        transfer.Transfer(tags, "tags", 0x800);
        transfer.Transfer(layers, "layers", 0x800);
        transfer.Transfer(m_SortingLayers, "m_SortingLayers");
    }
}

// The TagManager in its manager-context slot, or null.
TagManager* GetTagManagerPtr();
TagManager& GetTagManager();
