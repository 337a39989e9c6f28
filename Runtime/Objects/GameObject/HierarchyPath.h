#pragma once
// The scene-hierarchy path of a GameObject ("Root/Child/Leaf"), for error messages.
#include "Runtime/Core/Containers/String.h"

class GameObject;
class Object;

// For a GameObject or a Component's GameObject; empty for anything else and without a transform.
core::string GetHierarchyPath(const Object* object);
// Scene hierarchy path "Root/Child/Leaf", or empty for an empty path.
core::string FormatSceneHierarchyPath(const GameObject* go);
