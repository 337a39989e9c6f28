/*
 * Turns shader property names into integer ids through one map keyed by the text. While the table
 * exists, Init interns at once; before that it queues the address of the id with the text pointer,
 * and InitPropertyNameTable fills those ids in later. Interning asks the built-in tables first, so
 * only ordinary names take a position in the names array. After cleanup, an ordinary id handed out
 * earlier no longer has a text.
 */
#include "Runtime/Shaders/FastPropertyName.h"

#include <cstring>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/CRC32.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"

namespace
{
// Orders by text, not by address: with plain pointer comparison, two equal names at different
// addresses would become two entries with different ids.
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

typedef core::map<const char*, int32_t, kMemShader, CStringLess> NameMap;

struct NameTable
{
    // The map owns the copied key texts; the names array shares the pointers of the ordinary ones.
    NameMap map;
    dynamic_array<const char*> names{kMemDynamicArray};
    int32_t nextIndex = 0;
};

NameTable* gTable = nullptr;

// Registrations made before the table exists. Static initialisers must not allocate, so the first
// entries live in a fixed array; an overflow list takes the rest.
struct PendingName
{
    int32_t* id;
    const char* name;
};
constexpr int32_t kMaxPendingNames = 500;
PendingName gPending[kMaxPendingNames];
int32_t gPendingCount = 0;
dynamic_array<PendingName>* gPendingOverflow = nullptr;

// Needs an existing table and a non-null name; a name seen before returns its first id without
// allocating.
int32_t Intern(const char* name)
{
    NameMap::iterator found = gTable->map.find(name);
    if (found != gTable->map.end())
        return found->second;

    // The map keeps the pointer as its key, so it gets a copy that outlives the caller's text; the
    // extra byte is the terminator.
    size_t length = std::strlen(name);
    char* copy = static_cast<char*>(VEXEL_MALLOC(kMemShader, length + 1));
    std::memcpy(copy, name, length + 1);

    // A built-in id is the group's tag combined with the index: vector 5 becomes 0x40000005,
    // matrix 3 becomes 0x80000003, which is negative as an int32_t.
    int32_t builtin = 0;
    int32_t id;
    if (FindBuiltinVectorParam(copy, &builtin))
        id = (int32_t)((uint32_t)builtin | kBuiltinVectorTag);
    else if (FindBuiltinMatrixParam(copy, &builtin))
        id = (int32_t)((uint32_t)builtin | kBuiltinMatrixTag);
    else if (FindBuiltinTexEnvParam(copy, &builtin))
        id = (int32_t)((uint32_t)builtin | kBuiltinTexEnvTag);
    else
    {
        // The counter and the array must grow together, since GetName uses the id as the array
        // position.
        id = gTable->nextIndex++;
        gTable->names.push_back(copy);
    }
    gTable->map.insert(std::make_pair((const char*)copy, id));
    return id;
}

void InitPropertyNameTableEntry(void*)
{
    InitPropertyNameTable();
}
void CleanupPropertyNameTableEntry(void*)
{
    CleanupPropertyNameTable();
}

void* gRegistered =
    RegisterStaticInitCleanupFromInitializer(&gRegistered, InitPropertyNameTableEntry, CleanupPropertyNameTableEntry,
                                             0, nullptr);
} // namespace

void FastPropertyName::Init(const char* name)
{
    if (name == nullptr)
    {
        index = -1;
        return;
    }
    if (gTable == nullptr)
    {
        // The id reads as unset until the table is created. The queue holds this object's address,
        // so a copy taken meanwhile keeps -1.
        index = -1;
        if (gPendingCount < kMaxPendingNames)
            gPending[gPendingCount++] = {&index, name};
        else
        {
            if (gPendingOverflow == nullptr)
                gPendingOverflow = VexelNew<dynamic_array<PendingName>>(kMemShader, kMemShader);
            gPendingOverflow->push_back({&index, name});
        }
        return;
    }
    index = Intern(name);
}

const char* FastPropertyName::GetName(int32_t id)
{
    // Must come before the tag test: -1 has all bits set and would otherwise pass for a built-in
    // texture.
    if (id == -1)
        return "<noninit>";
    uint32_t tag = (uint32_t)id & kBuiltinParamTagMask;
    int32_t builtin = (int32_t)((uint32_t)id & kBuiltinParamIndexMask);
    if (tag == kBuiltinMatrixTag)
        return GetBuiltinMatrixParamName(builtin);
    if (tag == kBuiltinTexEnvTag)
        return GetBuiltinTexEnvParamName(builtin);
    if (tag == kBuiltinVectorTag)
        return GetBuiltinVectorParamName(builtin);
    if (gTable != nullptr && (size_t)id < gTable->names.size())
        return gTable->names[(size_t)id];
    return "<noninit>";
}

uint32_t GetPropertyNameHash(const char* name)
{
    uint32_t crc = Crc32Begin();
    crc = Crc32Update(crc, name, std::strlen(name));
    return Crc32End(crc) & 0x0FFFFFFFu;
}

int32_t FindPropertyNameByHash(uint32_t hash)
{
    if (gTable == nullptr)
        return -1;
    int32_t result = -1;
    // There is no early exit: the map runs in strcmp order, so a later match replaces an earlier
    // one. Each call hashes every interned name.
    for (const auto& entry : gTable->map)
        if (GetPropertyNameHash(entry.first) == hash)
            result = entry.second;
    return result;
}

void InitPropertyNameTable()
{
    if (gTable != nullptr)
        return;
    InitBuiltinParamTables();
    // The table must be in place before the queue is resolved, because Intern works on it
    // directly.
    gTable = VexelNew<NameTable>(kMemShader);
    // An Init run from here may queue nothing new (the table exists), so the count only shrinks.
    for (int32_t i = 0; i < gPendingCount; ++i)
        *gPending[i].id = Intern(gPending[i].name);
    gPendingCount = 0;
    if (gPendingOverflow != nullptr)
    {
        for (const PendingName& pending : *gPendingOverflow)
            *pending.id = Intern(pending.name);
        VexelDelete(gPendingOverflow, kMemShader);
        gPendingOverflow = nullptr;
    }
}

void CleanupPropertyNameTable()
{
    if (gTable == nullptr)
        return;
    // Freeing the keys first works because walking and destroying the map never compares them; the
    // names array holds the same pointers and must not free them again.
    for (auto& entry : gTable->map)
        VEXEL_FREE(kMemShader, const_cast<char*>(entry.first));
    VexelDelete(gTable, kMemShader);
    gTable = nullptr;
    CleanupBuiltinParamTables();
}

bool IsPropertyNameTableCreated()
{
    return gTable != nullptr;
}
