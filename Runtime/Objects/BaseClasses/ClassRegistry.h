#pragma once
// The class registry: one record per engine class (ID, name, base, factory), the per-class
// start-up callbacks, and the derived-from bit matrix that makes type tests one bit look-up.
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/ObjectDefines.h"

class Object;

// Allocates an object of the class with the label and runs its constructor. Abstract classes
// have one that returns null.
typedef Object* (*ObjectFactory)(MemoryLabel label, ObjectCreationMode mode);
typedef void (*ClassCallback)();

struct ClassRTTI
{
    // Null for Object, and when the base was not registered at registration time.
    const ClassRTTI* base;
    ObjectFactory factory;
    int32_t classID;
    const char* name;
    int32_t size;
    bool isAbstract;
};

struct ClassCallbacks
{
    ClassCallback registerClass;
    ClassCallback initClass;
    ClassCallback initClassGraphics;
    ClassCallback cleanupClass;
};

// Called once per class before InitializeClasses. A second call for the same ID logs the
// conflict and replaces the earlier callbacks.
void RegisterClassCallbacks(int32_t classID, ClassCallback registerClass, ClassCallback initClass,
                            ClassCallback initClassGraphics, ClassCallback cleanupClass);

// Enters the class record; ignored when the ID is already registered. name must outlive the
// registry (a string literal). Object registers with baseClassID -1.
void RegisterClassRTTI(int32_t classID, int32_t baseClassID, const char* name, int32_t size,
                       ObjectFactory factory, bool isAbstract);

// Runs every registration callback, then builds the derived-from matrix. Once at engine start.
void InitializeClasses();
void CallClassInitCallbacks();
void CallClassGraphicsInitCallbacks();
// Runs every cleanup callback, then frees the callbacks array.
void CleanupClasses();

// Record of the class, or null when it is not registered.
const ClassRTTI* GetClassRTTI(int32_t classID);
// Registered name, or "" when the class is not registered.
const char* ClassIDToString(int32_t classID);
// Class ID of exactly that name (case-sensitive), or -1.
int32_t StringToClassID(const char* name);
// Base class ID; 0 when the class has no base or is not registered.
int32_t GetBaseClassID(int32_t classID);
// Appends every registered class deriving from classID (itself included) in ascending ID.
void FindAllDerivedClasses(int32_t classID, dynamic_array<int32_t>& out, bool onlyNonAbstract);
// 0 until InitializeClasses, then kClassIDCount.
int32_t GetClassCount();

// The registry tables. Created by the object unit's start-up entry (or on first registration)
// and released at shutdown; releasing also drops the matrix and the callbacks.
void CreateClassRegistryTables();
void ReleaseClassRegistryTables();

namespace ClassRegistryDetail
{
extern const uint32_t* gDerivedFromMatrix;
extern int32_t gClassCount;
} // namespace ClassRegistryDetail

// True when class `derived` is class `base` or derives from it, as the base links stood when
// InitializeClasses ran. IDs outside the table (for example read from a file) are never derived.
inline bool IsDerivedFromClassID(int32_t derived, int32_t base)
{
    const uint32_t count = (uint32_t)ClassRegistryDetail::gClassCount;
    if ((uint32_t)derived >= count || (uint32_t)base >= count)
        return false;
    const uint32_t bit = (uint32_t)derived * count + (uint32_t)base;
    return ((ClassRegistryDetail::gDerivedFromMatrix[bit >> 5] >> (bit & 31)) & 1u) != 0;
}
