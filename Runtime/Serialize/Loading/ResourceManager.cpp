/*
 * Finds objects by path, ID or name in sorted arrays and loads them on demand. A ResourceManager
 * answers path queries with a range of equal entries and walks its dependency list in two passes.
 * The built-in half shares one table: RegisterBuiltinResources fills it from constant rows and
 * sorts it, GetBuiltinResource searches it and loads the object, and UnloadBuiltinResources
 * deletes the loaded objects and empties it. The look-ups bisect, so sorting has to come between
 * unordered additions and the next search.
 */
#include "Runtime/Serialize/Loading/ResourceManager.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/RuntimeStatic.h"
#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

// ---------------------------------------------------------------------------------------------
// Container

void ResourceContainer::Insert(const core::string& path, PPtr<Object> object)
{
    // With the paths a, b, b, c a new b goes in at index 3; a lower bound would give index 1 and
    // reverse the order of duplicates.
    auto position =
        std::upper_bound(entries.begin(), entries.end(), path,
                         [](const core::string& key, const Entry& entry) { return key < entry.first; });
    entries.insert(position, Entry(path, object));
}

void ResourceContainer::Sort()
{
    // Stability matters: entries with equal paths stay in stored order, which GetPathRange passes
    // on to its callers.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
}

// ---------------------------------------------------------------------------------------------
// ResourceManager

ResourceManager::ResourceManager(MemoryLabel label)
    : GlobalGameManager(label), m_DependentAssets(kMemResource)
{
}

ResourceManager::~ResourceManager() = default;

IMPLEMENT_OBJECT_TRANSFERS(ResourceManager)

Object* ResourceManager::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<ResourceManager>(label, label);
}

void ResourceManager::RegisterClass()
{
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "ResourceManager",
                      (int32_t)sizeof(ResourceManager), &Produce, false);
}

void ResourceManager::RegisterClassCallbacks()
{
    ::RegisterClassCallbacks(kClassID, &ResourceManager::RegisterClass, nullptr, nullptr, nullptr);
}

ResourceManager::Range ResourceManager::GetPathRange(const core::string& path) const
{
    // Only the query is lowered. Stored paths are compared as they are, so they have to be
    // lower-case to be found.
    const core::string key = ToLower(path);
    const Entry* begin = m_Container.entries.begin();
    const Entry* end = m_Container.entries.end();
    const Entry* first = std::lower_bound(
        begin, end, key, [](const Entry& entry, const core::string& k) { return entry.first < k; });
    // With a, b, b, c and the query b, the range runs from index 1 up to, not including, 3. A
    // missing path gives an empty range. Both ends point into the container, so adding an entry
    // can invalidate them.
    const Entry* last = std::upper_bound(
        first, end, key, [](const core::string& k, const Entry& entry) { return k < entry.first; });
    return Range(first, last);
}

void ResourceManager::SetDependentAssets(const dynamic_array<ResourceManager_Dependency>& dependencies)
{
    m_DependentAssets = dependencies;
    SortDependentAssets();
}

void ResourceManager::SortDependentAssets()
{
    // FindDependency bisects by this same key, so the two comparisons have to change together.
    std::stable_sort(m_DependentAssets.begin(), m_DependentAssets.end(),
                     [](const ResourceManager_Dependency& a, const ResourceManager_Dependency& b)
                     { return a.m_Object.GetInstanceID() < b.m_Object.GetInstanceID(); });
}

const ResourceManager_Dependency* ResourceManager::FindDependency(int32_t instanceID) const
{
    const ResourceManager_Dependency* end = m_DependentAssets.end();
    const ResourceManager_Dependency* found =
        std::lower_bound(m_DependentAssets.begin(), end, instanceID,
                         [](const ResourceManager_Dependency& entry, int32_t id)
                         { return entry.m_Object.GetInstanceID() < id; });
    // Among the IDs 10, 20 and 30, a search for 15 stops at 20 and one for 40 at the end. So the
    // end is ruled out before the entry is read, and then the ID is compared.
    return found != end && found->m_Object.GetInstanceID() == instanceID ? found : nullptr;
}

namespace
{
// Finds the class without loading the object: a loaded one answers itself, otherwise the
// persistent manager is asked. Without that manager the result is -1.
int32_t ClassIDOfReference(int32_t instanceID)
{
    if (Object* loaded = Object::IDToPointer(instanceID))
        return loaded->GetCachedClassID();
    PersistentManager* manager = GetPersistentManagerIfExists();
    return manager != nullptr ? manager->GetSerializedClassID(instanceID) : -1;
}
} // namespace

// Depth first, with an explicit stack: dependency chains come from data and may be long.
void ResourceManager::PreloadDependenciesPass(int32_t rootID, bool scriptsOnly,
                                              dynamic_array<int32_t>& visited)
{
    struct Frame
    {
        // Points into m_DependentAssets, so that array must stay unchanged while the walk runs.
        const ResourceManager_Dependency* entry;
        size_t next;
    };
    // Marks the ID visited and returns its entry, or null when there is nothing to walk.
    auto enter = [&](int32_t id) -> const ResourceManager_Dependency*
    {
        // The visited IDs are kept sorted, so one search gives both the membership test and the
        // place to insert. Marking an ID before its dependencies are walked ends cycles: with A to
        // B to A, the second A returns null.
        auto position = std::lower_bound(visited.begin(), visited.end(), id);
        if (position != visited.end() && *position == id)
            return nullptr;
        const ResourceManager_Dependency* entry = FindDependency(id);
        if (entry != nullptr)
            visited.insert(position, id);
        return entry;
    };

    dynamic_array<Frame> stack(kMemTempAlloc);
    // The root itself is not loaded here, only what its entry lists. Without an entry the pass
    // ends at once.
    if (const ResourceManager_Dependency* root = enter(rootID))
        stack.push_back(Frame{root, 0});
    while (!stack.empty())
    {
        // A reference into the stack: the push at the end of the loop may invalidate it, so it
        // must not be used after that.
        Frame& top = stack.back();
        if (top.next >= top.entry->m_Dependencies.size())
        {
            stack.pop_back();
            continue;
        }
        // The index moves on before any descent, so the frame resumes with the following
        // dependency when it is on top again.
        const PPtr<Object> dependency = top.entry->m_Dependencies[top.next++];
        // Get is called to load the object. The filter applies to loading, not to the descent
        // below: if the root lists a material and the material's entry lists a script, the first
        // pass skips the material but still loads the script. The visited list stops repeated
        // walks only, so Get can run again for a shared dependency.
        if (!scriptsOnly || ClassIDOfReference(dependency.GetInstanceID()) == ClassID::CodeScript)
            dependency.Get();
        if (const ResourceManager_Dependency* inner = enter(dependency.GetInstanceID()))
            stack.push_back(Frame{inner, 0});
    }
}

void ResourceManager::PreloadDependencies(int32_t instanceID)
{
    // Cleared between the passes, which start from the same root: with the old marks left in, the
    // second pass would find the root visited and load nothing.
    dynamic_array<int32_t> visited(kMemTempAlloc);
    PreloadDependenciesPass(instanceID, true, visited);
    visited.clear();
    PreloadDependenciesPass(instanceID, false, visited);
}

ResourceManager* GetResourceManager()
{
    return static_cast<ResourceManager*>(GetManagerPtrFromContext(kManagerResourceManager));
}

// ---------------------------------------------------------------------------------------------
// Built-in resource table

namespace
{
RuntimeStatic<BuiltinResourceTable> gBuiltinResourceTable(kMemResource);
bool gBuiltinResourcesRegistered = false;

void* RegisterBuiltinResourceTableRecord()
{
    gBuiltinResourceTable.Initialize("Resource", "BuiltinResourceTable", kRuntimeStaticCreateInStartupPass,
                                     0);
    return nullptr;
}
[[maybe_unused]] void* gBuiltinResourceTableRegistration = RegisterBuiltinResourceTableRecord();

// The one order that sorting and searching share: name first, case-sensitive, then class ID. The
// second key is needed because names repeat, as Arial.ttf does for a material, a font and a
// texture.
bool EntryLess(const BuiltinResourceTable::Entry& entry, const char* name, int32_t classID)
{
    const int order = std::strcmp(entry.name, name);
    return order != 0 ? order < 0 : entry.classID < classID;
}

struct BuiltinRow
{
    int64_t localID;
    int32_t classID;
    const char* name;
};

// In registration order.
const BuiltinRow kBuiltinRows[] = {
    {17, ClassID::Shader, "Internal-ErrorShader.shader"},
    {62, ClassID::Shader, "Camera-DepthNormalTexture.shader"},
    {64, ClassID::Shader, "Internal-PrePassCollectShadows.shader"},
    {65, ClassID::Shader, "Internal-CombineDepthNormals.shader"},
    {66, ClassID::Shader, "Internal-BlitCopy.shader"},
    {68, ClassID::Shader, "Internal-Clear.shader"},
    {69, ClassID::Shader, "Internal-Colored.shader"},
    {70, ClassID::Shader, "Internal-SplashShadowCaster.shader"},
    {71, ClassID::Shader, "Internal-SplashShadowBlur.shader"},
    {72, ClassID::Shader, "Internal-SplashShadowReceiver.shader"},
    {73, ClassID::Shader, "Internal-SplashShadowReceiverSimple.shader"},
    {102, ClassID::Shader, "Internal-Flare.shader"},
    {105, ClassID::Shader, "Internal-Halo.shader"},
    {111, ClassID::Shader, "Internal-BlitScaleCopy.shader"},
    {10001, ClassID::Texture2D, "Soft.psd"},
    {9000, ClassID::Shader, "Internal-GUITextureClip.shader"},
    {9001, ClassID::Shader, "Internal-GUITextureClipText.shader"},
    {9002, ClassID::Shader, "Internal-GUITexture.shader"},
    {9003, ClassID::Shader, "Internal-GUITextureBlit.shader"},
    {10100, ClassID::Material, "Arial.ttf"},
    {10101, ClassID::Shader, "Font.shader"},
    {10102, ClassID::Font, "Arial.ttf"},
    {10103, ClassID::Texture2D, "Arial.ttf"},
    {10202, ClassID::Mesh, "Cube.fbx"},
    {10206, ClassID::Mesh, "New-Cylinder.fbx"},
    {10207, ClassID::Mesh, "New-Sphere.fbx"},
    {10208, ClassID::Mesh, "New-Capsule.fbx"},
    {10209, ClassID::Mesh, "New-Plane.fbx"},
    {10210, ClassID::Mesh, "Quad.fbx"},
    {10211, ClassID::Mesh, "icosphere.fbx"},
    {10212, ClassID::Mesh, "icosahedron.fbx"},
    {10213, ClassID::Mesh, "pyramid.fbx"},
    {10200, ClassID::Mesh, "Sphere.fbx"},
    {10203, ClassID::Mesh, "Cylinder.fbx"},
    {10204, ClassID::Mesh, "Plane.fbx"},
    {10205, ClassID::Mesh, "Capsule.fbx"},
    {10401, ClassID::Texture2D, "EscToExit_back.png"},
    {10402, ClassID::Texture2D, "EscToExit_text.png"},
    {10411, ClassID::Texture2D, "WarningSign.psd"},
    {10753, ClassID::Shader, "Sprites-Default.shader"},
    {10754, ClassID::Material, "Sprites-Default.mat"},
    {11000, ClassID::CodeBehaviour, "GameSkin/GameSkin.guiskin"},
    {11001, ClassID::Texture2D, "GameSkin/box.png"},
    {11002, ClassID::Texture2D, "GameSkin/button active.png"},
    {11003, ClassID::Texture2D, "GameSkin/button hover.png"},
    {11004, ClassID::Texture2D, "GameSkin/button on hover.png"},
    {11005, ClassID::Texture2D, "GameSkin/button on.png"},
    {11006, ClassID::Texture2D, "GameSkin/button.png"},
    {11007, ClassID::Texture2D, "GameSkin/horizontal scrollbar thumb.png"},
    {11008, ClassID::Texture2D, "GameSkin/horizontal scrollbar.png"},
    {11009, ClassID::Texture2D, "GameSkin/horizontalslider.png"},
    {11010, ClassID::Texture2D, "GameSkin/slider thumb active.png"},
    {11011, ClassID::Texture2D, "GameSkin/slider thumb.png"},
    {11012, ClassID::Texture2D, "GameSkin/slidert humb hover.png"},
    {11013, ClassID::Texture2D, "GameSkin/toggle active.png"},
    {11014, ClassID::Texture2D, "GameSkin/toggle hover.png"},
    {11015, ClassID::Texture2D, "GameSkin/toggle on hover.png"},
    {11016, ClassID::Texture2D, "GameSkin/toggle on.png"},
    {11017, ClassID::Texture2D, "GameSkin/toggle on active.png"},
    {11018, ClassID::Texture2D, "GameSkin/toggle.png"},
    {11019, ClassID::Texture2D, "GameSkin/vertical scrollbar thumb.png"},
    {11020, ClassID::Texture2D, "GameSkin/vertical scrollbar.png"},
    {11021, ClassID::Texture2D, "GameSkin/verticalslider.png"},
    {11022, ClassID::Texture2D, "GameSkin/window on.png"},
    {11023, ClassID::Texture2D, "GameSkin/window.png"},
    {11024, ClassID::Texture2D, "GameSkin/textfield.png"},
    {11025, ClassID::Texture2D, "GameSkin/textfield on.png"},
    {11026, ClassID::Texture2D, "GameSkin/textfield hover.png"},
    {11998, ClassID::CodeScript, "DeveloperConsole"},
    {11999, ClassID::CodeScript, "UserAuthorizationDialog"},
    {12001, ClassID::CodeScript, "GUISkin"},
};

// The names asked for before graphics start-up fills the table.
bool MayBeRequestedBeforeRegistration(const core::string& name)
{
    // Until the table is registered, GetBuiltinResource looks up only these names, and logs an
    // error if nothing is found. Others get null without a message.
    static const char* const kEarlyNames[] = {
        "Internal-Halo.shader", "Internal-GUITexture.shader", "Soft.psd",
        "UI/UI-Default.shader", "UI/UI-DefaultFont.shader",   "Normal-Diffuse.shader"};
    for (const char* early : kEarlyNames)
    {
        if (name == early)
            return true;
    }
    return false;
}
} // namespace

BuiltinResourceTable::BuiltinResourceTable()
    : m_Entries(kMemResource), m_ResourceFilePath(kResourceFilePath), m_Registered(false)
{
}

// Without a persistent manager the entry is still added, with instance ID 0, which FindInstanceID
// reports like a missing one. Entries are appended unsorted, so Sort has to follow the last Add.
int32_t BuiltinResourceTable::Add(int64_t localID, const char* name, int32_t classID)
{
    PersistentManager* manager = GetPersistentManagerIfExists();
    const int32_t instanceID =
        manager != nullptr ? manager->GetInstanceIDFromPathAndFileID(m_ResourceFilePath.c_str(), localID) : 0;
    m_Entries.push_back(Entry{name, classID, localID, instanceID});
    return instanceID;
}

int32_t BuiltinResourceTable::FindInstanceID(int32_t classID, const char* name) const
{
    const Entry* end = m_Entries.end();
    const Entry* found =
        std::lower_bound(m_Entries.begin(), end, classID,
                         [name](const Entry& entry, int32_t id) { return EntryLess(entry, name, id); });
    // The lower bound may be a neighbour, such as the same name with a higher class ID, so both
    // keys are checked. The name must not be null, as it goes straight to strcmp.
    if (found == end || found->classID != classID || std::strcmp(found->name, name) != 0)
        return 0;
    return found->instanceID;
}

void BuiltinResourceTable::Sort()
{
    std::stable_sort(m_Entries.begin(), m_Entries.end(),
                     [](const Entry& a, const Entry& b) { return EntryLess(a, b.name, b.classID); });
}

// Scans the constant rows, not the table, so it also works before registration. A null name gives
// 0.
int64_t FindBuiltinResourceLocalID(int32_t classID, const char* name)
{
    for (const BuiltinRow& row : kBuiltinRows)
    {
        if (row.classID == classID && name != nullptr && std::strcmp(row.name, name) == 0)
            return row.localID;
    }
    return 0;
}

bool IsBuiltinScriptLocalID(int64_t localID)
{
    // The class is tested as well as the ID: 11998 is a script row and gives true, while 11000 is
    // a component row and gives false.
    for (const BuiltinRow& row : kBuiltinRows)
    {
        if (row.classID == ClassID::CodeScript && row.localID == localID)
            return true;
    }
    return false;
}

BuiltinResourceTable& GetBuiltinResourceTable()
{
    return *gBuiltinResourceTable.GetOrCreate();
}

void RegisterBuiltinResources()
{
    BuiltinResourceTable& table = GetBuiltinResourceTable();
    // A second registration replaces the rows instead of doubling them.
    table.Clear();
    // Set before the rows are added, because Add resolves each local ID against this path.
    table.SetResourceFilePath(BuiltinResourceTable::kResourceFilePath);
    table.SetRegistered(true);
    for (const BuiltinRow& row : kBuiltinRows)
        table.Add(row.localID, row.name, row.classID);
    // The rows are not listed in name order, so without this the bisecting look-up would miss
    // entries.
    table.Sort();
    gBuiltinResourcesRegistered = true;
}

void UnloadBuiltinResources()
{
    // Makes a second unload, or one without a registration, do nothing.
    if (!gBuiltinResourcesRegistered)
        return;
    gBuiltinResourcesRegistered = false;
    BuiltinResourceTable& table = GetBuiltinResourceTable();
    for (const BuiltinResourceTable::Entry& entry : table.GetEntries())
    {
        // Entries whose object is not in memory are passed over. Pointers that GetBuiltinResource
        // handed out to the deleted objects become invalid here.
        if (Object* object = Object::IDToPointer(entry.instanceID))
            DeleteObject(object);
    }
    table.Clear();
}

bool AreBuiltinResourcesRegistered()
{
    return gBuiltinResourcesRegistered;
}

// Turns name and class into an instance ID through the table, then takes the object from memory if
// it is there and loads it otherwise.
Object* ResourceManager::GetBuiltinResource(int32_t classID, const core::string& name)
{
    const BuiltinResourceTable& table = GetBuiltinResourceTable();
    if (!table.IsRegistered() && !MayBeRequestedBeforeRegistration(name))
        return nullptr;
    const int32_t instanceID = table.FindInstanceID(classID, name.c_str());
    Object* object = nullptr;
    if (instanceID != 0)
    {
        object = Object::IDToPointer(instanceID);
        if (object == nullptr)
        {
            // These objects load one by one, and a script component read before its script keeps
            // none of its fields: the table's scripts go first.
            if (ClassIDOfReference(instanceID) == ClassID::CodeBehaviour)
            {
                for (const BuiltinResourceTable::Entry& entry : table.GetEntries())
                {
                    // Scripts already in memory are skipped, so a first request for
                    // GameSkin/GameSkin.guiskin loads at most the three script rows before the
                    // component.
                    if (entry.classID == ClassID::CodeScript &&
                        Object::IDToPointer(entry.instanceID) == nullptr)
                        LoadPersistentObject(entry.instanceID);
                }
            }
            object = LoadPersistentObject(instanceID);
        }
    }
    // An unknown name, a failed load and a wrong class all end in the message below and null.
    // Derived classes pass; the template overload relies on this test, as its own cast is
    // unchecked.
    if (object != nullptr && object->IsDerivedFromClassID(classID))
        return object;
    ErrorString(("The resource " + name + " could not be loaded from the resource file!").c_str());
    return nullptr;
}
