#pragma once
// The shared block behind weak references: the audio layer's blocks derive from it and add the
// pointer to their target, which the target clears when it dies.
#include "Runtime/Core/Utilities/ThreadSharedObject.h"

class WeakPtrSharedData : public ThreadSharedObject
{
public:
    explicit WeakPtrSharedData(MemoryLabel label) : ThreadSharedObject(label) {}
};
