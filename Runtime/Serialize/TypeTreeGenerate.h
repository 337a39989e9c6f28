#pragma once
// Building the current type tree of a live object, for comparison with a stored one.
#include <cstdint>

class Object;
class TypeTree;

// Resets the tree and fills it by running the object's TransferBuildTypeTree; field addresses inside
// the object (of the size registered for its class) become byte offsets.
void GenerateTypeTree(Object& object, TypeTree& tree, uint32_t transferFlags);
