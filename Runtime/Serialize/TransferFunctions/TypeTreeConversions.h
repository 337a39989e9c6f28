#pragma once
// Conversions the matching reader applies when a field is stored under another primitive type than
// the code asks for, keyed by (stored type name, requested type name), and the table of older field
// names that stored data may use for a field. Both are process-wide; the conversions are entered when
// the persistent manager is constructed and cleared when it is destroyed, the renamed fields at
// start-up, and both are read-only while objects load.
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Containers/LabelledContainers.h"

class TypeTreeMatchingReader;

// Reads the stored value of the reader's current field, converts it and writes the wanted type to
// destination.
using TypeTreeConversionFunction = bool (*)(void* destination, TypeTreeMatchingReader& reader);

// Inserts or replaces the entry.
void RegisterConversion(const char* storedType, const char* requestedType,
                        TypeTreeConversionFunction function);
void ClearConversions();
// Null when no conversion is registered for the pair.
TypeTreeConversionFunction FindConversion(const char* storedType, const char* requestedType);
// The 75 numeric conversions: float to double, double to float, int to float, and every integer type
// but SInt64 to every integer type.
void RegisterNumericConversions();

// Stored data of className may hold the field currentName under olderName. The texts are kept, not
// copied: pass constant texts.
void RegisterRenamedField(const char* className, const char* olderName, const char* currentName);
// The same for texts that do not outlive the call (names read from managed metadata): the table
// keeps copies until shutdown. Main thread, before the loads that need them.
void RegisterRenamedFieldCopy(const char* className, const char* olderName, const char* currentName);
struct TypeTreeTextLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
using RenamedFieldNames = core::set<const char*, kMemSerialization, TypeTreeTextLess>;
// The older names registered for (className, currentName); null when there are none. Valid until
// shutdown.
const RenamedFieldNames* FindRenamedFields(const char* className, const char* currentName);
// The renames of the engine's classes. Runs at start-up (before any load); calling it again changes
// nothing.
void RegisterEngineRenamedFields();
