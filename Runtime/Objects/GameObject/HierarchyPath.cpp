/*
 * Climbs the father links from an object to its root to build a slash-separated path of names,
 * which error texts can quote.
 */
#include "Runtime/Objects/GameObject/HierarchyPath.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Transform/Transform.h"

core::string GetHierarchyPath(const Object* object)
{
    const GameObject* go = dynamic_pptr_cast<GameObject>(object);
    if (go == nullptr)
    {
        if (const Component* component = dynamic_pptr_cast<Component>(object))
            go = component->GetGameObject();
    }
    core::string path;
    if (go == nullptr)
        return path;
    for (const Transform* transform = go->GetTransform(); transform != nullptr;
         transform = transform->GetParent())
    {
        // The climb begins at the leaf, so each father's name goes in front: "Leaf", then
        // "Child/Leaf", then "Root/Child/Leaf".
        if (path.empty())
            path = transform->GetName();
        else
            path = core::string(transform->GetName()) + "/" + path;
    }
    return path;
}

core::string FormatSceneHierarchyPath(const GameObject* go)
{
    core::string path = GetHierarchyPath(go);
    if (path.empty())
        return path;
    return FormatString("Scene hierarchy path \"%s\"", path.c_str());
}
