/*
 * Lets stored data whose types or field names differ from the current code still be read. Two
 * global tables, keyed by pairs of names, give the function that turns a stored primitive type
 * into the wanted one, and the older names a field may be stored under. Registering creates a
 * table on first use, while a lookup returns null if the table or the entry is absent. A global's
 * constructor registers the routines that set the tables up at start-up and delete them at
 * shutdown.
 */
#include "Runtime/Serialize/TransferFunctions/TypeTreeConversions.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeMatchingReader.h"

namespace
{
// Orders by text, first name and then second, so a lookup succeeds with equal names held at other
// addresses. The default order of the pair would compare pointers.
struct TypeNamePairLess
{
    bool operator()(const std::pair<const char*, const char*>& a,
                    const std::pair<const char*, const char*>& b) const
    {
        const int first = std::strcmp(a.first, b.first);
        if (first != 0)
            return first < 0;
        return std::strcmp(a.second, b.second) < 0;
    }
};

using TypeNamePair = std::pair<const char*, const char*>;
using ConversionMap =
    core::map<TypeNamePair, TypeTreeConversionFunction, kMemSerialization, TypeNamePairLess>;
using RenamedFieldMap = core::map<TypeNamePair, RenamedFieldNames, kMemSerialization, TypeNamePairLess>;

ConversionMap* gConversions = nullptr;
RenamedFieldMap* gRenamedFields = nullptr;
// The copied texts of RegisterRenamedFieldCopy; a node set, so their addresses stay put.
using CopiedNames = core::set<core::string, kMemSerialization>;
// The renamed-field table holds bare pointers into these strings, so they must live as long as its
// entries.
CopiedNames* gCopiedNames = nullptr;

ConversionMap& GetConversions()
{
    if (gConversions == nullptr)
        gConversions = VexelNew<ConversionMap>(kMemSerialization);
    return *gConversions;
}

RenamedFieldMap& GetRenamedFields()
{
    if (gRenamedFields == nullptr)
        gRenamedFields = VexelNew<RenamedFieldMap>(kMemSerialization);
    return *gRenamedFields;
}

void CreateTablesAtStartup(void*)
{
    // Creates the conversion table empty; its entries come from RegisterConversion.
    GetConversions();
    RegisterEngineRenamedFields();
}

void DestroyTablesAtShutdown(void*)
{
    // Each pointer is set to null after its delete, so a later lookup returns null and a later
    // registration builds a new table. The renamed fields go before the copied texts they point
    // into.
    VexelDelete(gConversions, kMemSerialization);
    gConversions = nullptr;
    VexelDelete(gRenamedFields, kMemSerialization);
    gRenamedFields = nullptr;
    VexelDelete(gCopiedNames, kMemSerialization);
    gCopiedNames = nullptr;
}

struct TypeTreeTablesRegistration
{
    TypeTreeTablesRegistration()
    {
        // Only hands over the two functions during static initialisation; the tables themselves
        // are built when the start-up routine is called.
        RegisterStaticInitCleanup(&CreateTablesAtStartup, &DestroyTablesAtShutdown, 0, nullptr);
    }
} gTypeTreeTablesRegistration;

// Integers widen by the signedness of the stored type; the wanted type keeps the low bits, a bool
// whether any bit was set.
template <class Stored, class Wanted> bool ConvertInteger(void* destination, TypeTreeMatchingReader& reader)
{
    Stored stored;
    reader.ReadStoredValue(stored);
    uint64_t bits;
    if constexpr (std::is_signed_v<Stored>)
        bits = (uint64_t)(int64_t)stored;
    else
        bits = (uint64_t)stored;
    Wanted wanted;
    if constexpr (std::is_same_v<Wanted, bool>)
        wanted = bits != 0;
    else
        wanted = (Wanted)bits;
    // Copies bytes because the destination is untyped; exactly the size of the wanted type is
    // written, so it must have room for that.
    std::memcpy(destination, &wanted, sizeof(wanted));
    return true;
}

template <class Stored, class Wanted> bool ConvertFloat(void* destination, TypeTreeMatchingReader& reader)
{
    Stored stored;
    reader.ReadStoredValue(stored);
    // Also serves int to float, where large values are rounded: 16777217 has no exact float and
    // becomes 16777216.
    const Wanted wanted = (Wanted)stored;
    std::memcpy(destination, &wanted, sizeof(wanted));
    return true;
}

// bool is read as an unsigned byte, so it widens with zero extension.
using StoredBool = uint8_t;

template <class Stored> void RegisterFromStored(const char* storedName)
{
    // The stored name must match Stored, which sets how many bytes are read and how they widen.
    // The nine entries include the pair of a type with itself.
    RegisterConversion(storedName, "UInt64", &ConvertInteger<Stored, uint64_t>);
    RegisterConversion(storedName, "SInt64", &ConvertInteger<Stored, int64_t>);
    RegisterConversion(storedName, "int", &ConvertInteger<Stored, int32_t>);
    RegisterConversion(storedName, "unsigned int", &ConvertInteger<Stored, uint32_t>);
    RegisterConversion(storedName, "UInt16", &ConvertInteger<Stored, uint16_t>);
    RegisterConversion(storedName, "SInt16", &ConvertInteger<Stored, int16_t>);
    RegisterConversion(storedName, "UInt8", &ConvertInteger<Stored, uint8_t>);
    RegisterConversion(storedName, "SInt8", &ConvertInteger<Stored, int8_t>);
    RegisterConversion(storedName, "bool", &ConvertInteger<Stored, bool>);
}
} // namespace

void RegisterConversion(const char* storedType, const char* requestedType,
                        TypeTreeConversionFunction function)
{
    // The key keeps the two pointers, not copies of the texts, so both names must outlive the
    // entry.
    GetConversions()[TypeNamePair(storedType, requestedType)] = function;
}

void ClearConversions()
{
    // Empties the table but keeps it allocated, so conversions can be registered again.
    if (gConversions != nullptr)
        gConversions->clear();
}

TypeTreeConversionFunction FindConversion(const char* storedType, const char* requestedType)
{
    if (gConversions == nullptr)
        return nullptr;
    // Both names must be non-null, as the comparison reads their text.
    const ConversionMap::const_iterator found = gConversions->find(TypeNamePair(storedType, requestedType));
    return found != gConversions->end() ? found->second : nullptr;
}

void RegisterNumericConversions()
{
    RegisterConversion("float", "double", &ConvertFloat<float, double>);
    RegisterConversion("double", "float", &ConvertFloat<double, float>);
    // Integer to double and floating point to integer have no entry, so FindConversion returns
    // null for them.
    RegisterConversion("int", "float", &ConvertFloat<int32_t, float>);

    // No conversion from a stored SInt64.
    RegisterFromStored<uint64_t>("UInt64");
    // Each of these calls adds nine entries: eight stored types give 72, and the three above make
    // 75.
    RegisterFromStored<int32_t>("int");
    RegisterFromStored<uint32_t>("unsigned int");
    RegisterFromStored<uint16_t>("UInt16");
    RegisterFromStored<int16_t>("SInt16");
    RegisterFromStored<uint8_t>("UInt8");
    RegisterFromStored<int8_t>("SInt8");
    RegisterFromStored<StoredBool>("bool");
}

void RegisterRenamedField(const char* className, const char* olderName, const char* currentName)
{
    // Keyed by the current name, the one a reader knows, with a set as the value so that a field
    // can have several older names: (MeshFilter, m_Mesh) leads to m_LodMesh.
    GetRenamedFields()[TypeNamePair(className, currentName)].insert(olderName);
}

void RegisterRenamedFieldCopy(const char* className, const char* olderName, const char* currentName)
{
    if (className == nullptr || olderName == nullptr || currentName == nullptr)
        return;
    if (gCopiedNames == nullptr)
        gCopiedNames = VexelNew<CopiedNames>(kMemSerialization);
    // Inserting a text that is already present returns the existing string, so repeated names
    // share one copy and one address.
    auto keep = [](const char* text) { return gCopiedNames->insert(core::string(text)).first->c_str(); };
    const char* klass = keep(className);
    const char* older = keep(olderName);
    RegisterRenamedField(klass, older, keep(currentName));
}

const RenamedFieldNames* FindRenamedFields(const char* className, const char* currentName)
{
    if (gRenamedFields == nullptr || className == nullptr || currentName == nullptr)
        return nullptr;
    const RenamedFieldMap::const_iterator found = gRenamedFields->find(TypeNamePair(className, currentName));
    return found != gRenamedFields->end() ? &found->second : nullptr;
}

void RegisterEngineRenamedFields()
{
    struct Rename
    {
        const char* className;
        const char* olderName;
        const char* currentName;
    };
    // String literals last for the whole run, as RegisterRenamedField needs for the pointers it
    // keeps.
    static const Rename kRenames[] = {
        {"Camera", "is ortho graphic", "orthographic"},
        {"RenderSettings", "m_Ambient", "m_AmbientLight"},
        {"RenderSettings", "m_AmbientSkyboxAmount", "m_AmbientIntensity"},
        {"MeshFilter", "m_LodMesh", "m_Mesh"},
        {"RectTransform", "m_Position", "m_AnchoredPosition"},
        {"PlayerSettings", "defaultWebScreenWidth", "defaultScreenWidthWeb"},
        {"PlayerSettings", "defaultWebScreenHeight", "defaultScreenHeightWeb"},
        {"PlayerSettings", "iPhoneBundleIdentifier", "bundleIdentifier"},
        {"PlayerSettings", "iPhoneBundleVersion", "bundleVersion"},
        {"PlayerSettings", "enableHWStatistics", "submitAnalytics"},
        {"PlayerSettings", "firstStreamedLevelWithResources", "firstStreamedSceneWithResources"},
        {"GUISkin", "customStyles", "m_CustomStyles"},
        {"CodeBehaviour", "m_EditorClassIdentifier", "m_ScriptingClassIdentifier"},
        {"PhysicsManager", "m_BounceTreshold", "m_BounceThreshold"},
    };
    // The set ignores a name registered twice.
    for (const Rename& rename : kRenames)
        RegisterRenamedField(rename.className, rename.olderName, rename.currentName);
}
