// The repair a Transform runs on itself after loading: values that cannot be used, a father that
// does not list it, and child lists with missing, foreign or repeated entries.
#include <climits>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Objects/Transform/TransformMath.h"

bool TransformChainContains(const Transform* start, const Transform* target)
{
    const Transform* slow = start;
    const Transform* fast = start;
    while (fast != nullptr)
    {
        if (fast == target)
            return true;
        fast = fast->GetParent();
        if (fast == nullptr)
            return false;
        if (fast == target)
            return true;
        fast = fast->GetParent();
        slow = slow->GetParent();
        if (fast == slow)
            return false;
    }
    return false;
}

void Transform::RemoveNonFiniteLocalValues()
{
    float* values[] = {&m_LocalRotation.x, &m_LocalRotation.y, &m_LocalRotation.z, &m_LocalRotation.w,
                       &m_LocalPosition.x, &m_LocalPosition.y, &m_LocalPosition.z, &m_LocalScale.x,
                       &m_LocalScale.y,    &m_LocalScale.z};
    for (float* value : values)
    {
        if (TransformMath::HasAllExponentBits(*value))
            *value = 0.0f;
    }
}

namespace
{
thread_local int32_t tFatherRingsChecked = 0;
} // namespace

Transform::FatherRingsCheckedScope::FatherRingsCheckedScope()
{
    ++tFatherRingsChecked;
}

Transform::FatherRingsCheckedScope::~FatherRingsCheckedScope()
{
    --tFatherRingsChecked;
}

void Transform::DetachFromFatherInRing()
{
    ErrorStringObject("CheckConsistency: Transform is its own ancestor; detached from its parent",
                      GetInstanceID());
    m_Father->EraseChildEntry(this);
    m_Father = nullptr;
}

bool Transform::DetachIfOwnAncestor()
{
    // A father chain that loops back would make every world-space query hang. Walking it from every
    // transform of a load would cost depth squared: the loader checks all of them at once instead.
    if (tFatherRingsChecked > 0 || !TransformChainContains(m_Father, this))
        return false;
    DetachFromFatherInRing();
    return true;
}

void Transform::DetachFatherRings(const dynamic_array<Transform*>& inCheckOrder)
{
    // Every transform reached gets the walk that reached it first; a walk that comes back to one of
    // its own transforms has found a ring, and every transform is walked over once.
    struct Mark
    {
        int32_t walk;
        int32_t order;
    };
    core::unordered_map<const Transform*, Mark, kMemTempAlloc> marks;
    marks.reserve(inCheckOrder.size());
    for (size_t i = 0; i < inCheckOrder.size(); ++i)
        marks.emplace(inCheckOrder[i], Mark{0, (int32_t)i});
    dynamic_array<Transform*> path(kMemTempAlloc);
    for (size_t i = 0; i < inCheckOrder.size(); ++i)
    {
        const int32_t walk = (int32_t)i + 1;
        path.clear();
        Transform* closing = nullptr;
        for (Transform* t = inCheckOrder[i]; t != nullptr; t = t->m_Father)
        {
            Mark& mark = marks.try_emplace(t, Mark{0, INT32_MAX}).first->second;
            if (mark.walk != 0)
            {
                if (mark.walk == walk)
                    closing = t;
                break;
            }
            mark.walk = walk;
            path.push_back(t);
        }
        if (closing == nullptr)
            continue;
        // The ring is the end of the path from the transform it closed on.
        size_t start = path.size() - 1;
        while (path[start] != closing)
            --start;
        Transform* cut = closing;
        int32_t cutOrder = marks.find(closing)->second.order;
        for (size_t k = start + 1; k < path.size(); ++k)
        {
            const int32_t order = marks.find(path[k])->second.order;
            if (order < cutOrder)
            {
                cut = path[k];
                cutOrder = order;
            }
        }
        cut->DetachFromFatherInRing();
    }
}

void Transform::CheckConsistency()
{
    Component::CheckConsistency();

    RemoveNonFiniteLocalValues();
    m_LocalRotation = TransformMath::NormalizeSafe(m_LocalRotation);
    UpdateScaleKind();

    DetachIfOwnAncestor();
    if (m_Father != nullptr && m_Father->FindChildEntry(this) == m_Father->m_Children.end())
        m_Father->m_Children.push_back(this);

    size_t i = 0;
    while (i < m_Children.size())
    {
        Transform* child = m_Children[i];
        if (child == nullptr)
        {
            m_Children.erase(m_Children.begin() + i);
            ErrorStringObject("CheckConsistency: Transform child can't be loaded", GetInstanceID());
            continue;
        }
        // A child without a father is claimed by the list that names it.
        if (child->m_Father == nullptr && !TransformChainContains(this, child))
            child->m_Father = this;
        if (child->m_Father != this)
        {
            m_Children.erase(m_Children.begin() + i);
            ErrorStringObject("CheckConsistency: Transform child has another parent", child->GetInstanceID());
            continue;
        }
        bool removedDuplicate = false;
        for (size_t j = i + 1; j < m_Children.size();)
        {
            if (m_Children[j] == child)
            {
                m_Children.erase(m_Children.begin() + j);
                removedDuplicate = true;
            }
            else
            {
                ++j;
            }
        }
        if (removedDuplicate)
            ErrorStringObject("CheckConsistency: Transform child is linked multiple times to parent; removed "
                              "extraneous links from parent",
                              child->GetInstanceID());
        ++i;
    }
}
