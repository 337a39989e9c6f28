/*
 * Holds the tag, layer and sorting layer tables and answers lookups between names and numbers.
 * Reset brings them to the built-in state, and the loading path then adds the project's names
 * through the ApplyLoaded functions, so built-in entries are in place first. Tags live in two
 * maps, one per direction, while layers use a map and a fixed array. On a clash the earlier entry
 * stays and a message is logged. Sorting layers are a list whose order gives their value, measured
 * from the default layer.
 */
#include "Runtime/Objects/Misc/TagManager.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"

namespace
{
// The index this manager has in the manager context; both getters at the end depend on it.
constexpr int32_t kTagManagerSlot = 2;

// Shared by both tables; the number is unsigned, so Reset casts it for the signed layer index.
struct BuiltinName
{
    uint32_t number;
    const char* name;
};

// Registration order matters for the clash messages.
const BuiltinName kBuiltinTags[] = {{0, "Untagged"},   {1, "Respawn"},    {2, "Finish"},
                                    {3, "EditorOnly"}, {5, "MainCamera"}, {7, "GameController"},
                                    {6, "Player"}};
// Numbers 3, 6 and 7 have no built-in name and stay empty, because loaded layers are applied only
// from kFirstUserLayer (8) up.
const BuiltinName kBuiltinLayers[] = {
    {0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"}, {5, "UI"}};

const core::string& EmptyLayerName()
{
    // LayerToName returns a reference, so the empty result must outlive the call.
    static const core::string empty;
    return empty;
}
} // namespace

// Starts with no names and no sorting layers at all; Reset adds the built-in ones.
TagManager::TagManager(MemoryLabel label)
    : GlobalGameManager(label), m_SortingLayers(kMemBaseObject), m_DefaultSortingLayerIndex(0)
{
}

TagManager::~TagManager()
{
    m_TagNumbersByName.clear();
    m_TagNamesByNumber.clear();
    m_LayerNumbersByName.clear();
    for (core::string& name : m_LayerNames)
        name.clear();
    m_SortingLayers.clear_dealloc();
}

void TagManager::Reset()
{
    // The tables must be emptied before the built-in names are registered, or each of them would
    // clash with its own earlier entry.
    GlobalGameManager::Reset();
    m_TagNumbersByName.clear();
    m_TagNamesByNumber.clear();
    m_LayerNumbersByName.clear();
    for (core::string& name : m_LayerNames)
        name.clear();

    m_SortingLayers.clear();
    SortingLayerEntry defaultLayer;
    defaultLayer.name = "Default";
    // Unique ID 0 marks the default layer. It has to be set here because a new entry starts with
    // 1.
    defaultLayer.uniqueID = 0;
    m_SortingLayers.push_back(defaultLayer);
    m_DefaultSortingLayerIndex = 0;

    for (const BuiltinName& tag : kBuiltinTags)
        RegisterDefaultTag(tag.number, core::string(tag.name));
    for (const BuiltinName& layer : kBuiltinLayers)
        RegisterDefaultLayer((int32_t)layer.number, core::string(layer.name));
}

void TagManager::RegisterDefaultTag(uint32_t number, const core::string& name)
{
    // The two inserts are independent. If a project tag repeats "Player", the name still maps to
    // 6, while the new number 20000 also gets the name "Player".
    if (!m_TagNumbersByName.insert(std::make_pair(name, number)).second && !name.empty())
        VEXEL_LOG_MODE(kLogModeLog, ("Default GameObject Tag: " + name + " already registered").c_str(),
                       GetInstanceID());
    if (!m_TagNamesByNumber.insert(std::make_pair(number, name)).second)
        VEXEL_LOG_MODE(kLogModeLog,
                       ("Default GameObject Tag for name: " + name + " already registered").c_str(),
                       GetInstanceID());
}

void TagManager::RegisterDefaultLayer(int32_t number, const core::string& name)
{
    // Guards the array access below, negative numbers included.
    if (number < 0 || number >= kLayerCount)
    {
        ErrorString("Layer index out of bounds");
        return;
    }
    // Unnamed layers all share the empty name, so that clash is not logged.
    if (!m_LayerNumbersByName.insert(std::make_pair(name, number)).second && !name.empty())
        VEXEL_LOG_MODE(kLogModeLog, ("Default GameObject BitMask: " + name + " already registered").c_str(),
                       GetInstanceID());
    // The slot is checked apart from the name map. Naming layer 9 "Water" logs a clash and
    // NameToLayer still gives 4, yet LayerToName(9) returns "Water".
    if (!m_LayerNames[number].empty())
        VEXEL_LOG_MODE(kLogModeLog,
                       ("Default GameObject BitMask for name: " + name + " already registered").c_str(),
                       GetInstanceID());
    else
        m_LayerNames[number] = name;
}

int32_t TagManager::NameToLayer(const core::string& name) const
{
    // Layer numbers start at 0, so -1 can stand for an unknown name.
    LayerNumbers::const_iterator found = m_LayerNumbersByName.find(name);
    return found != m_LayerNumbersByName.end() ? found->second : -1;
}

const core::string& TagManager::LayerToName(uint32_t number) const
{
    // A negative value converted to unsigned becomes huge, so the -1 from NameToLayer is refused
    // here too.
    if (number >= (uint32_t)kLayerCount)
    {
        ErrorString("Layer index out of bounds");
        return EmptyLayerName();
    }
    return m_LayerNames[number];
}

// Gives the position relative to the default layer, so layers before it are negative. With IDs 7,
// 0, 9 in the list the default index is 1, and ID 7 gives -1 while ID 9 gives 1. An unknown ID
// gives 0, the same as the default layer.
int32_t TagManager::GetSortingLayerValueFromUniqueID(uint32_t uniqueID) const
{
    if (uniqueID == 0)
        return 0;
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
    {
        if (m_SortingLayers[i].uniqueID == uniqueID)
            return (int32_t)i - m_DefaultSortingLayerIndex;
    }
    return 0;
}

void TagManager::EnsureDefaultSortingLayer()
{
    for (const SortingLayerEntry& entry : m_SortingLayers)
    {
        if (entry.uniqueID == 0)
            return;
    }
    SortingLayerEntry defaultLayer;
    defaultLayer.name = "Default";
    defaultLayer.uniqueID = 0;
    // Inserting at the front moves the loaded layers up by one, so they all sort after the
    // default.
    m_SortingLayers.insert(m_SortingLayers.begin(), defaultLayer);
    m_DefaultSortingLayerIndex = 0;
}

void TagManager::RefreshDefaultSortingLayerIndex()
{
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
    {
        if (m_SortingLayers[i].uniqueID == 0)
        {
            m_DefaultSortingLayerIndex = (int32_t)i;
            return;
        }
    }
    m_DefaultSortingLayerIndex = 0;
}

// Numbers are given out in list order and skipped names use none: "Enemy", "", "Boss" become 20000
// Enemy and 20001 Boss.
void TagManager::ApplyLoadedTags(const dynamic_array<core::string>& tags)
{
    uint32_t number = kFirstUserTag;
    for (const core::string& name : tags)
    {
        if (!name.empty())
            RegisterDefaultTag(number++, name);
    }
}

void TagManager::ApplyLoadedLayers(const dynamic_array<core::string>& layers)
{
    // A shorter list leaves the remaining layers as they are.
    for (int32_t i = kFirstUserLayer; i < kLayerCount && i < (int32_t)layers.size(); ++i)
        RegisterDefaultLayer(i, layers[i]);
}

void TagManager::ApplyLoadedSortingLayers(const dynamic_array<SortingLayerEntry>& sortingLayers)
{
    m_SortingLayers = sortingLayers;
    // The order matters: the default entry must exist before its index is looked up, and a loaded
    // list may hold it anywhere.
    EnsureDefaultSortingLayer();
    RefreshDefaultSortingLayerIndex();
}

void TagManager::CollectUserTags(dynamic_array<core::string>& tags) const
{
    // Starts at the first key not below 20000, which leaves out the built-in tags.
    for (TagNames::const_iterator it = m_TagNamesByNumber.lower_bound(kFirstUserTag);
         it != m_TagNamesByNumber.end() && it->first <= kLastUserTag; ++it)
        tags.push_back(it->second);
}

void TagManager::RegisterClass()
{
    // The parent class must be registered before this one names it as its base.
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "TagManager", (int32_t)sizeof(TagManager),
                      &TagManager::Produce, false);
}

Object* TagManager::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<TagManager>(label, label);
}

TagManager* GetTagManagerPtr()
{
    return dynamic_pptr_cast<TagManager>(GetGameManagerFromContext(kTagManagerSlot));
}

// The pointer is not checked, so call this only once the manager is in its slot.
TagManager& GetTagManager()
{
    return *GetTagManagerPtr();
}
