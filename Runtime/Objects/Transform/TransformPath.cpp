// Transforms by path: names of GameObjects joined by "/", ".." for the father, a leading "/" for a
// root.
#include <cstring>

#include "Runtime/Objects/GameObject/ActiveGameObjectLists.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace
{
// A segment points into the longer path and has no terminator of its own, so a name must match for
// length characters and end exactly there. For "Arm" in "Arm/Hand", length is 3: "Arm" matches,
// while "Armor" fails because name[3] is 'o'.
bool NameEquals(const char* name, const char* segment, size_t length)
{
    return std::strncmp(name, segment, length) == 0 && name[length] == '\0';
}

size_t SegmentLength(const char* path, size_t length)
{
    const void* slash = std::memchr(path, '/', length);
    return slash != nullptr ? (size_t)(static_cast<const char*>(slash) - path) : length;
}

} // namespace

// Tries the tagged active objects first and the untagged ones only when those gave nothing. A path
// of just "/" is empty once the slash is dropped and finds nothing. The depth limit is tested in
// FindChildByPathNested, which receives depth + 1.
Transform* Transform::FindGameObjectByPathNested(const char* path, size_t length, int32_t depth)
{
    const bool mustBeRoot = length > 0 && path[0] == '/';
    if (mustBeRoot)
    {
        ++path;
        --length;
    }
    if (length == 0)
        return nullptr;

    const size_t segment = SegmentLength(path, length);
    const bool hasRest = segment < length;
    const char* rest = hasRest ? path + segment + 1 : path + length;
    const size_t restLength = hasRest ? length - segment - 1 : 0;

    Transform* result = nullptr;
    auto visit = [&](GameObject& candidate)
    {
        if (!NameEquals(candidate.GetName(), path, segment))
            return true;
        Transform* transform = candidate.GetTransform();
        if (transform == nullptr || (mustBeRoot && transform->GetParent() != nullptr))
            return true;
        if (!hasRest)
        {
            result = transform;
            return false;
        }
        // A match whose rest leads nowhere does not end the search, so a second object with the
        // same name still gets its turn. Passing true demands active objects for the next level
        // only: in "A/B/C" B must be active, C need not be.
        result = transform->FindChildByPathNested(rest, restLength, true, depth + 1);
        return result == nullptr;
    };
    ForEachActiveGameObject(kTaggedActiveGameObjects, visit);
    if (result == nullptr)
        ForEachActiveGameObject(kUntaggedActiveGameObjects, visit);
    return result;
}

Transform* Transform::FindChildByPath(const char* path, bool activeOnly)
{
    if (path == nullptr)
        return nullptr;
    return FindChildByPathNested(path, std::strlen(path), activeOnly, 1);
}

Transform* Transform::FindChildByPathNested(const char* path, size_t length, bool activeOnly, int32_t depth)
{
    // Each segment costs at least one level of recursion, so this bounds the stack; a path that is
    // too deep finds nothing.
    if (depth > kMaxPathSearchDepth)
        return nullptr;
    // Also reached by a trailing slash: "A/" leaves an empty rest, which resolves to A itself.
    if (length == 0)
        return this;

    const size_t segment = SegmentLength(path, length);
    const bool hasRest = segment < length;
    const char* rest = hasRest ? path + segment + 1 : path + length;
    const size_t restLength = hasRest ? length - segment - 1 : 0;

    if (segment == 2 && path[0] == '.' && path[1] == '.')
    {
        if (!hasRest)
            return m_Father;
        if (m_Father == nullptr)
            return nullptr;
        return m_Father->FindChildByPathNested(rest, restLength, false, depth + 1);
    }
    // An empty segment before a slash leaves this subtree. The slash is still in path, so the
    // search restarts among root objects, even from the middle of a path such as "A//B".
    if (segment == 0 && hasRest)
        return FindGameObjectByPathNested(path, length, depth + 1);

    // By index: a search below a child never changes the hierarchy, but stay safe if it does.
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        Transform* child = m_Children[i];
        if (activeOnly)
        {
            GameObject* gameObject = child->GetGameObject();
            if (gameObject == nullptr || !gameObject->IsActiveInHierarchy())
                continue;
        }
        if (!NameEquals(child->GetName(), path, segment))
            continue;
        if (!hasRest)
            return child;
        // Siblings may share a name: if only the second "A" has a "B", "A/B" is still found
        // through it.
        if (Transform* found = child->FindChildByPathNested(rest, restLength, false, depth + 1))
            return found;
    }
    return nullptr;
}

Transform* FindGameObjectByPath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    return Transform::FindGameObjectByPathNested(path, std::strlen(path), 1);
}

// Built from the transform upwards, without a leading slash. The name of stopAt is left out; if
// stopAt is null or not an ancestor, the path starts at the root, and if it is the transform
// itself, the path is empty.
core::string GetTransformPath(const Transform& transform, const Transform* stopAt)
{
    core::string path;
    for (const Transform* t = &transform; t != nullptr && t != stopAt; t = t->GetParent())
    {
        if (!path.empty())
            path.insert(0, "/");
        path.insert(0, t->GetName());
    }
    return path;
}
