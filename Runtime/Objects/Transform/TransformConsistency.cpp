// The repair a Transform runs on itself after loading: values that cannot be used, a father that
// does not list it, and child lists with missing, foreign or repeated entries.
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

bool Transform::DetachIfOwnAncestor()
{
    // A father chain that loops back would make every world-space query hang.
    if (!TransformChainContains(m_Father, this))
        return false;
    ErrorStringObject("CheckConsistency: Transform is its own ancestor; detached from its parent",
                      GetInstanceID());
    m_Father->EraseChildEntry(this);
    m_Father = nullptr;
    return true;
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
