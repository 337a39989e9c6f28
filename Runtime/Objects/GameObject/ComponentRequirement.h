#pragma once
// The three component rule tables: which classes a component class requires, which it cannot
// coexist with, and which classes a GameObject may hold several of. Filled once on first use,
// after all classes are registered; rules stored under a class also apply to its derived classes.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

// Sorted, distinct class IDs; empty when the class has no rule (or is outside the class table).
const dynamic_array<int32_t>& GetRequiredComponentClasses(int32_t classID);
const dynamic_array<int32_t>& GetConflictingComponentClasses(int32_t classID);
// Exact class only.
bool IsMultipleComponentAllowed(int32_t classID);

// Bisection over an ascending list.
bool SortedIntListContains(const dynamic_array<int32_t>& list, int32_t value);

// Start-up and shut-down callbacks (registered with the static init/cleanup registry, order 0).
// Creating leaves the tables empty and unbuilt; destroying frees them and clears the built flag,
// so that the next query builds them again from the classes registered then.
void CreateComponentRequirementTables();
void DestroyComponentRequirementTables();
// Fills the tables from the rules and the registered classes; does nothing once built.
void BuildComponentRequirementTables();
