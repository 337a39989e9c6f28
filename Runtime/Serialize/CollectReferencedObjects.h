#pragma once
// The collection of every object one object reaches through references marked 0x40 (strong
// references): the scene loader keeps what the collection finds across a scene change.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Serialize/TransferFunctions/GenerateIDFunctor.h"

class Object;

typedef core::set<int32_t> InstanceIDSet;

// Inserts every reached object into the set and visits each one once; never changes a reference.
class IDCollectorFunctor : public GenerateIDFunctor
{
public:
    static constexpr uint32_t kCollectedMetaFlag = 0x40;

    explicit IDCollectorFunctor(InstanceIDSet* ids);
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override;
    ~IDCollectorFunctor() override;

    // Visits the references of every object inserted so far and not yet visited.
    void VisitPending();

private:
    InstanceIDSet* m_IDs;
    // Objects found but not yet visited: a worklist instead of recursion, so long reference chains do
    // not exhaust the stack.
    core::vector<int32_t> m_Pending;
};

// Adds the object and everything it reaches through references marked 0x40. Objects stored in files
// are loaded when needed; references that resolve to nothing are not added.
void CollectReferencedObjects(Object& object, InstanceIDSet& ids);
