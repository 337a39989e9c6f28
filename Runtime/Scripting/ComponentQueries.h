#pragma once
// Components found by managed type: an engine class matches by class ID (derived classes included),
// a script class matches the script class of each script component (derived classes and
// implemented interfaces included). Into a new array, into an existing List<T>, or just the first.
#include <cstdint>

#include "Runtime/Scripting/ScriptingTypes.h"

class GameObject;

struct ComponentQuery
{
    GameObject* gameObject = nullptr;
    // A System.Type; null raises the managed argument exception.
    ScriptingObjectPtr type = nullptr;
    // When set, the results go into this List<T> and null is returned.
    ScriptingObjectPtr resultList = nullptr;
    bool recursive = false;
    bool single = false;
    bool includeInactive = false;
    // 0 children, 1 parents; used only when recursive.
    int32_t direction = 0;
    // The new array's element class is the requested class; else Component.
    bool typedResult = false;
};

ScriptingObjectPtr FindComponentsByManagedType(const ComponentQuery& query);
// The first match on the game object itself (inactive ones included); its wrapper or null.
ScriptingObjectPtr GetComponentByManagedType(GameObject& gameObject, ScriptingObjectPtr type);
