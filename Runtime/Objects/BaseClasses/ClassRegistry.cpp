/*
 * Keeps one record per engine class and answers questions about class IDs, names and inheritance.
 * RegisterClassCallbacks first collects callbacks in a list indexed by class ID. InitializeClasses
 * runs the register callbacks, which add records through RegisterClassRTTI, and then turns the
 * base links into a bit matrix of who derives from whom. Init, graphics and cleanup callbacks are
 * run from the same list afterwards. The list and the record tables have separate lifetimes:
 * CleanupClasses drops the list, while ReleaseClassRegistryTables frees both.
 */
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/StlAllocator.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace ClassRegistryDetail
{
// Points into the tables' own array, so it is valid only while they exist and that array is not
// resized. Null, with a count of 0, until InitializeClasses has finished.
const uint32_t* gDerivedFromMatrix = nullptr;
int32_t gClassCount = 0;
} // namespace ClassRegistryDetail

namespace
{
// The name map is keyed by char pointers, which would otherwise be ordered by address, so equal
// names at different addresses would not match.
struct CStringLess
{
    // Byte-wise: strcmp compares as unsigned char.
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

using ClassesByID = std::map<int32_t, ClassRTTI*, std::less<int32_t>,
                             stl_allocator<std::pair<const int32_t, ClassRTTI*>, kMemPermanent>>;
using IDsByName = std::map<const char*, int32_t, CStringLess,
                           stl_allocator<std::pair<const char* const, int32_t>, kMemPermanent>>;

struct ClassRegistryTables
{
    ClassesByID classesByID;
    // Stores the pointer it is given and not a copy of the text, so a class name must live as long
    // as the tables.
    IDsByName idsByName;
    // One bit per pair of classes: bit i * count + j is set when class i is class j or derives
    // from it.
    dynamic_array<uint32_t> derivedFrom{kMemBaseObject};
    dynamic_array<uint32_t> registered{kMemBaseObject};
};

ClassRegistryTables* gTables = nullptr;
dynamic_array<ClassCallbacks>* gClassCallbacks = nullptr;

// Rounds up to whole words: 32 bits need one word, 33 need two.
constexpr uint32_t WordsForBits(uint32_t bits)
{
    return (bits + 31) / 32;
}

void SetBit(dynamic_array<uint32_t>& bits, uint32_t index, bool value)
{
    // The low five bits choose the bit and the rest the word: index 70 is bit 6 of word 2.
    const uint32_t mask = 1u << (index & 31);
    if (value)
        bits[index >> 5] |= mask;
    else
        bits[index >> 5] &= ~mask;
}

bool IsValidClassID(int32_t classID)
{
    return classID >= 0 && classID < kClassIDCount;
}

void ReleaseClassCallbacks()
{
    VexelDelete(gClassCallbacks, kMemPermanent);
    // The null also ends a running CallEveryCallback loop, which checks the pointer before each
    // entry.
    gClassCallbacks = nullptr;
}

// Goes through the list in ascending class ID, whatever the order of registration. IDs without a
// class have null entries and are passed over.
template <class Member> void CallEveryCallback(Member member)
{
    // A callback may register further entries: re-read the size and copy the function first.
    for (size_t i = 0; gClassCallbacks != nullptr && i < gClassCallbacks->size(); ++i)
    {
        ClassCallback callback = (*gClassCallbacks)[i].*member;
        if (callback != nullptr)
            callback();
    }
}
} // namespace

void CreateClassRegistryTables()
{
    if (gTables == nullptr)
        gTables = VexelNew<ClassRegistryTables>(kMemPermanent);
}

void ReleaseClassRegistryTables()
{
    // The matrix pointer leads into the tables, so it and the count are reset before the memory
    // goes.
    ClassRegistryDetail::gClassCount = 0;
    ClassRegistryDetail::gDerivedFromMatrix = nullptr;
    if (gTables != nullptr)
    {
        // The ID map owns the records. The name map holds only IDs, so nothing is freed twice.
        for (auto& entry : gTables->classesByID)
            VexelDelete(entry.second, kMemPermanent);
        VexelDelete(gTables, kMemPermanent);
        gTables = nullptr;
    }
    ReleaseClassCallbacks();
}

void RegisterClassCallbacks(int32_t classID, ClassCallback registerClass, ClassCallback initClass,
                            ClassCallback initClassGraphics, ClassCallback cleanupClass)
{
    // The matrix and the record array in InitializeClasses have exactly kClassIDCount places per
    // side, so IDs outside that range must not get in.
    if (!IsValidClassID(classID))
    {
        ErrorString(
            FormatString("ClassID: %d is outside the class table (0 to %d); its callbacks are ignored",
                         classID, kClassIDCount - 1)
                .c_str());
        return;
    }
    if (gClassCallbacks == nullptr)
        gClassCallbacks = VexelNew<dynamic_array<ClassCallbacks>>(kMemPermanent, kMemPermanent);
    // The list grows just far enough for this ID: if 54 comes first it gets 55 entries, with 0 to
    // 53 empty.
    if (gClassCallbacks->size() < (size_t)classID + 1)
        gClassCallbacks->resize_initialized((size_t)classID + 1, ClassCallbacks{});

    ClassCallbacks& entry = (*gClassCallbacks)[classID];
    if (entry.registerClass != nullptr || entry.initClass != nullptr || entry.initClassGraphics != nullptr ||
        entry.cleanupClass != nullptr)
    {
        char message[512];
        std::snprintf(message, sizeof(message),
                      "ClassID: %d is already registered. ClassID's have to be unique", classID);
        ReportLogMessage(message, 0, "", __LINE__, kLogModeGraveError, 0, 0, nullptr);
    }
    // After a duplicate has been reported, the later callbacks still replace the earlier ones.
    entry = ClassCallbacks{registerClass, initClass, initClassGraphics, cleanupClass};
}

void RegisterClassRTTI(int32_t classID, int32_t baseClassID, const char* name, int32_t size,
                       ObjectFactory factory, bool isAbstract)
{
    if (!IsValidClassID(classID) || name == nullptr)
    {
        ErrorString(FormatString("Class %s with ClassID: %d cannot be registered: class IDs run from 0 to %d",
                                 name != nullptr ? name : "(null)", classID, kClassIDCount - 1)
                        .c_str());
        return;
    }
    CreateClassRegistryTables();
    // The first record of an ID stays, without a message. Register callbacks can therefore run
    // again while the tables exist, and pointers to a record keep their target.
    if (gTables->classesByID.count(classID) != 0)
        return;

    ClassRTTI* rtti = VexelNew<ClassRTTI>(kMemPermanent);
    // Looked up once, at this moment. If the base has no record yet the link stays null, and the
    // matrix will show no ancestors for this class, so bases must be registered first.
    rtti->base = GetClassRTTI(baseClassID);
    rtti->factory = factory;
    rtti->classID = classID;
    rtti->name = name;
    rtti->size = size;
    rtti->isAbstract = isAbstract;
    gTables->classesByID.emplace(classID, rtti);
    // Does not overwrite: if two classes share a name, the name keeps leading to the first one's
    // ID.
    gTables->idsByName.emplace(name, classID);
}

void InitializeClasses()
{
    // Without any callbacks nothing is built, and the matrix and count stay as they are.
    if (gClassCallbacks == nullptr)
        return;
    // Has to come before the matrix is built, because this is what fills the record tables.
    CallEveryCallback(&ClassCallbacks::registerClass);
    CreateClassRegistryTables();

    const uint32_t count = (uint32_t)kClassIDCount;
    // Readers see either no matrix or the finished one.
    ClassRegistryDetail::gClassCount = 0;
    ClassRegistryDetail::gDerivedFromMatrix = nullptr;
    dynamic_array<uint32_t>& matrix = gTables->derivedFrom;
    dynamic_array<uint32_t>& registered = gTables->registered;
    // Clearing first makes the resize set every word to zero, so no bits remain from an earlier
    // run.
    matrix.clear();
    matrix.resize_initialized(WordsForBits(count * count), 0u);
    registered.clear();
    registered.resize_initialized(WordsForBits(count), 0u);

    // A flat copy of the map, so the loops over all pairs below do not search the map each time.
    const ClassRTTI* records[kClassIDCount] = {};
    for (uint32_t i = 0; i < count; ++i)
    {
        auto found = gTables->classesByID.find((int32_t)i);
        records[i] = found != gTables->classesByID.end() ? found->second : nullptr;
        SetBit(registered, i, records[i] != nullptr);
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (records[i] == nullptr)
            continue;
        for (uint32_t j = 0; j < count; ++j)
        {
            if (records[j] == nullptr)
                continue;
            bool derives = false;
            // The walk starts at the class itself, so each registered class counts as derived from
            // itself. A null base ends it.
            for (const ClassRTTI* walk = records[i]; walk != nullptr; walk = walk->base)
            {
                if (walk == records[j])
                {
                    derives = true;
                    break;
                }
            }
            // Row i is the class asked about and column j the possible base. With four classes,
            // class 2 against base 1 is bit 2 * 4 + 1 = 9.
            SetBit(matrix, i * count + j, derives);
        }
    }
    // Set only now, after the last resize and with all bits in place.
    ClassRegistryDetail::gDerivedFromMatrix = matrix.data();
    ClassRegistryDetail::gClassCount = (int32_t)count;
}

void CallClassInitCallbacks()
{
    CallEveryCallback(&ClassCallbacks::initClass);
}

void CallClassGraphicsInitCallbacks()
{
    CallEveryCallback(&ClassCallbacks::initClassGraphics);
}

// Records and matrix outlive this call. The callback list does not, so callbacks must be
// registered again before InitializeClasses can do its work another time.
void CleanupClasses()
{
    CallEveryCallback(&ClassCallbacks::cleanupClass);
    ReleaseClassCallbacks();
}

const ClassRTTI* GetClassRTTI(int32_t classID)
{
    if (gTables == nullptr)
        return nullptr;
    auto found = gTables->classesByID.find(classID);
    return found != gTables->classesByID.end() ? found->second : nullptr;
}

const char* ClassIDToString(int32_t classID)
{
    const ClassRTTI* rtti = GetClassRTTI(classID);
    // An unknown ID gives an empty string and not null, so the result can go straight into a
    // format string's argument.
    return rtti != nullptr ? rtti->name : "";
}

int32_t StringToClassID(const char* name)
{
    // Failure is -1 because 0 is a valid class ID.
    if (gTables == nullptr || name == nullptr)
        return -1;
    auto found = gTables->idsByName.find(name);
    return found != gTables->idsByName.end() ? found->second : -1;
}

int32_t GetBaseClassID(int32_t classID)
{
    const ClassRTTI* rtti = GetClassRTTI(classID);
    // Returns 0 both for an unknown ID and for a class without a base, so a caller cannot tell
    // these apart from a base whose ID is 0.
    return rtti != nullptr && rtti->base != nullptr ? rtti->base->classID : 0;
}

void FindAllDerivedClasses(int32_t classID, dynamic_array<int32_t>& out, bool onlyNonAbstract)
{
    if (gTables == nullptr)
        return;
    // Appends to `out` without clearing it. The map is ordered, so the IDs are added in ascending
    // order.
    for (const auto& entry : gTables->classesByID)
    {
        if (onlyNonAbstract && entry.second->isAbstract)
            continue;
        if (IsDerivedFromClassID(entry.first, classID))
            out.push_back(entry.first);
    }
}

// This is 0 until InitializeClasses has finished and kClassIDCount after that: the side of the
// matrix, not the number of registered classes.
int32_t GetClassCount()
{
    return ClassRegistryDetail::gClassCount;
}
