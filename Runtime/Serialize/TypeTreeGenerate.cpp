/*
 * Builds the type tree of a live object: a builder gets the size registered for its class, or 0
 * without a registration, and the object's own transfer routine drives it.
 */
#include "Runtime/Serialize/TypeTreeGenerate.h"

#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"

void GenerateTypeTree(Object& object, TypeTree& tree, uint32_t transferFlags)
{
    tree.Reset();
    const ClassRTTI* rtti = GetClassRTTI(object.GetCachedClassID());
    const int32_t size = rtti != nullptr ? rtti->size : 0;
    TypeTreeBuilder builder(tree, transferFlags, &object, size);
    object.TransferBuildTypeTree(builder);
}
