/*
 * Expands three constant rule lists into tables that answer a query with one index or one binary
 * search. The first query builds them through GetBuiltTables, and a rule then reaches the derived
 * classes registered at that moment; a class registered later has no share in it until the tables
 * are destroyed and built again. AddSorted keeps each list ascending and distinct, which the
 * binary search depends on. The required and conflicting queries return references into the
 * tables, so a caller must not hold them past DestroyComponentRequirementTables.
 */
#include "Runtime/Objects/GameObject/ComponentRequirement.h"

#include <algorithm>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"

namespace
{
struct ComponentRule
{
    int32_t classID;
    int32_t otherClassID;
};

// Requirer -> required. Class IDs without a class in this engine keep their rows; they apply to
// whatever class registers under that ID.
constexpr ComponentRule kRequiredRules[] = {
    {25, 4},    {33, 4},    {12, 4},    {15, 4},   {76, 4},    {198, 4},   {199, 4},   {20, 4},
    {108, 4},   {212, 4},   {54, 4},    {50, 4},   {53, 4},    {230, 4},   {230, 50},  {247, 50},
    {133, 4},   {82, 4},    {81, 4},    {167, 4},  {169, 180}, {168, 180}, {170, 180}, {164, 180},
    {165, 180}, {166, 180}, {102, 4},   {102, 23}, {56, 4},    {57, 54},   {75, 54},   {124, 20},
    {92, 20},   {122, 4},   {223, 224}, {183, 4},  {183, 137},
};

// Class -> class it conflicts with; only this direction is stored.
constexpr ComponentRule kConflictingRules[] = {
    {33, 102}, {33, 212}, {102, 33}, {23, 212}, {212, 33}, {212, 23}, {54, 50},  {54, 53},  {54, 230},
    {56, 50},  {56, 53},  {56, 230}, {57, 50},  {57, 53},  {57, 230}, {75, 50},  {75, 53},  {75, 230},
    {50, 54},  {50, 56},  {50, 57},  {50, 75},  {53, 54},  {53, 56},  {53, 57},  {53, 75},  {230, 54},
    {230, 56}, {230, 57}, {230, 75}, {246, 54}, {246, 56}, {246, 57}, {248, 54}, {248, 56}, {248, 248},
};

// The order here is free, because BuildComponentRequirementTables passes each ID through AddSorted
// before the list is searched.
constexpr int32_t kMultipleAllowed[] = {231, 232, 233, 234, 235, 247, 59,  138, 144, 153, 145, 82,
                                        191, 45,  114, 148, 65,  135, 136, 64,  58,  61,  68,  60};

// The build stops when a list and its count disagree, so adding or dropping a rule means changing
// the number here too.
static_assert(sizeof(kRequiredRules) / sizeof(kRequiredRules[0]) == 37, "37 required-component rules");
static_assert(sizeof(kConflictingRules) / sizeof(kConflictingRules[0]) == 36, "36 conflict rules");
static_assert(sizeof(kMultipleAllowed) / sizeof(kMultipleAllowed[0]) == 24, "24 multiple-allowed classes");

struct ComponentRequirementTables
{
    // Indexed by class ID, kClassIDCount rows each.
    dynamic_array<dynamic_array<int32_t>> required{kMemBaseObject};
    dynamic_array<dynamic_array<int32_t>> conflicting{kMemBaseObject};
    dynamic_array<int32_t> multipleAllowed{kMemBaseObject};
    bool built = false;
};

// Null before creation and again after destruction; both functions test it, so repeated calls do
// no harm.
ComponentRequirementTables* gTables = nullptr;
// Returned by reference for IDs outside the tables, which spares callers a null check.
const dynamic_array<int32_t> kNoClasses(kMemBaseObject);

void InitTables(void*)
{
    CreateComponentRequirementTables();
}
void CleanupTables(void*)
{
    DestroyComponentRequirementTables();
}

struct ComponentRequirementRegistration
{
    // Runs during static initialisation, so the two callbacks are registered without a call from
    // elsewhere.
    ComponentRequirementRegistration() { RegisterStaticInitCleanup(&InitTables, &CleanupTables, 0, nullptr); }
} gComponentRequirementRegistration;

void AddSorted(dynamic_array<int32_t>& list, int32_t value)
{
    // Finds the first element not less than value: adding 50 to {4, 54} inserts before 54 and
    // gives {4, 50, 54}, while adding 4 again finds the equal element and changes nothing.
    int32_t* position = std::lower_bound(list.begin(), list.end(), value);
    if (position != list.end() && *position == value)
        return;
    list.insert(position, value);
}

// A rule under classID is stored under every registered class derived from it; a class ID with no
// registered class keeps the rule under its own ID.
void StoreRule(dynamic_array<dynamic_array<int32_t>>& table, const ComponentRule& rule)
{
    dynamic_array<int32_t> derived(kMemTempAlloc);
    FindAllDerivedClasses(rule.classID, derived, false);
    if (GetClassRTTI(rule.classID) == nullptr)
        derived.push_back(rule.classID);
    for (int32_t classID : derived)
    {
        // As an unsigned number a negative ID becomes very large, so this one comparison drops IDs
        // on both sides of the table. Several rules may share a row: with no class registered
        // under 102, {102, 4} and {102, 23} leave {4, 23} in row 102.
        if ((uint32_t)classID < (uint32_t)table.size())
            AddSorted(table[classID], rule.otherClassID);
    }
}

ComponentRequirementTables& GetBuiltTables()
{
    // Also creates the tables when there are none, so the dereference below has an object to refer
    // to.
    BuildComponentRequirementTables();
    return *gTables;
}
} // namespace

void CreateComponentRequirementTables()
{
    if (gTables == nullptr)
        gTables = VexelNew<ComponentRequirementTables>(kMemBaseObject);
}

void DestroyComponentRequirementTables()
{
    if (gTables == nullptr)
        return;
    VexelDelete(gTables, kMemBaseObject);
    // Without this, the next creation would take the freed tables for live ones and keep them.
    gTables = nullptr;
}

void BuildComponentRequirementTables()
{
    // A query may come before the start-up callback or after the shut-down one.
    CreateComponentRequirementTables();
    if (gTables->built)
        return;
    gTables->built = true;
    // Gives each class ID below kClassIDCount an empty row, so a class without rules still has a
    // list to return.
    gTables->required.resize_initialized(kClassIDCount, dynamic_array<int32_t>(kMemBaseObject));
    gTables->conflicting.resize_initialized(kClassIDCount, dynamic_array<int32_t>(kMemBaseObject));
    for (const ComponentRule& rule : kRequiredRules)
        StoreRule(gTables->required, rule);
    for (const ComponentRule& rule : kConflictingRules)
        StoreRule(gTables->conflicting, rule);
    for (int32_t classID : kMultipleAllowed)
        AddSorted(gTables->multipleAllowed, classID);
}

const dynamic_array<int32_t>& GetRequiredComponentClasses(int32_t classID)
{
    ComponentRequirementTables& tables = GetBuiltTables();
    if ((uint32_t)classID >= (uint32_t)tables.required.size())
        return kNoClasses;
    // Rows are filled during the build alone, so the reference stays good until the tables are
    // destroyed.
    return tables.required[classID];
}

const dynamic_array<int32_t>& GetConflictingComponentClasses(int32_t classID)
{
    ComponentRequirementTables& tables = GetBuiltTables();
    if ((uint32_t)classID >= (uint32_t)tables.conflicting.size())
        return kNoClasses;
    return tables.conflicting[classID];
}

bool IsMultipleComponentAllowed(int32_t classID)
{
    return SortedIntListContains(GetBuiltTables().multipleAllowed, classID);
}

bool SortedIntListContains(const dynamic_array<int32_t>& list, int32_t value)
{
    return std::binary_search(list.begin(), list.end(), value);
}
