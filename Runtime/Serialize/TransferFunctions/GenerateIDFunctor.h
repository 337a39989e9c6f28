#pragma once
// The remapper's callback: asked once for every object reference with the union of the meta flags of
// the fields around it; the answer replaces the reference when the remapper writes back.
#include <cstdint>

class GenerateIDFunctor
{
public:
    virtual int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) = 0;
    virtual ~GenerateIDFunctor() {}
};
