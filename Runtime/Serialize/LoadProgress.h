#pragma once
// Progress of a threaded load: objects done out of a total, scaled by the operation's weight, and
// the callbacks that see each object as it is read.
#include <algorithm>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class Object;

struct LoadProgress
{
    struct Callback
    {
        void (*function)(Object& object, void* userData);
        void* userData;
    };

    int32_t totalItems = 0;
    int32_t doneItems = 0;
    float weight = 1.0f;
    float value = 0.0f;
    dynamic_array<Callback> callbacks{kMemSerialization};

    void ItemDone()
    {
        doneItems = std::min(doneItems + 1, totalItems);
        value = totalItems == 0 ? 1.0f : (float)doneItems * weight / (float)totalItems;
    }
    void InvokeCallbacks(Object& object)
    {
        for (const Callback& callback : callbacks)
            callback.function(object, callback.userData);
    }
};
