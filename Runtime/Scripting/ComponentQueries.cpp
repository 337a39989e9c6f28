/*
 * Searches game objects for components of a managed type and hands back their managed wrappers.
 * The type is first turned into a matcher that compares either engine class IDs or script classes.
 * A walk over one object, its subtree or its chain of parents then feeds components to a visitor,
 * which ends the walk by returning false. The general search gathers native pointers first and
 * fills the managed array or list after the walk, when the count is known.
 */
#include "Runtime/Scripting/ComponentQueries.h"

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

namespace
{
// Holds one of two tests, chosen by classID: zero or above compares engine class IDs, and -1
// compares script classes.
struct Matcher
{
    int32_t classID = -1;
    ScriptingClassPtr scriptClass = nullptr;

    bool Matches(Component& component) const
    {
        const int32_t id = component.GetCachedClassID();
        if (classID >= 0)
            return id == classID || IsDerivedFromClassID(id, classID);
        // Script components are told apart by managed class, not by class ID. This check also
        // makes the downcast below valid.
        if (id != ClassID::CodeBehaviour)
            return false;
        ScriptingClassPtr klass = static_cast<CodeBehaviour&>(component).GetManagedClass();
        // A script component without a managed class matches nothing.
        return klass != nullptr && Scripting::IsSubclassOf(klass, scriptClass);
    }
};

// Without a manager the class ID stays -1, so the type is tested as a script class.
Matcher Classify(ScriptingClassPtr klass)
{
    Matcher matcher;
    const CodeManager* manager = GetCodeManager();
    matcher.classID = manager != nullptr ? manager->ClassIDForManagedClass(klass) : -1;
    matcher.scriptClass = klass;
    return matcher;
}

// Returns false only when the visitor stopped the walk. A skipped inactive object returns true, so
// the walk goes on to the others.
template <class Visit> bool VisitGameObject(GameObject& gameObject, const ComponentQuery& query, Visit& visit)
{
    if (query.includeInactive || gameObject.IsActiveInHierarchy())
    {
        for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        {
            Component* component = gameObject.GetComponentAtIndex(i);
            if (component != nullptr && !visit(*component))
                return false;
        }
    }
    return true;
}

// Goes depth first, parents before children: for A with children B and C, where B has child D, the
// order is A, B, D, C. A false from any level is passed straight up.
template <class Visit> bool VisitChildren(GameObject& gameObject, const ComponentQuery& query, Visit& visit)
{
    if (!VisitGameObject(gameObject, query, visit))
        return false;
    Transform* transform = gameObject.GetTransform();
    if (transform == nullptr)
        return true;
    for (int32_t i = 0; i < transform->GetChildrenCount(); ++i)
    {
        Transform* child = transform->GetChild(i);
        if (child != nullptr && child->GetGameObject() != nullptr &&
            !VisitChildren(*child->GetGameObject(), query, visit))
            return false;
    }
    return true;
}

// Dereferences the query's game object, so callers must have ruled out null.
template <class Visit> void VisitAll(const ComponentQuery& query, Visit& visit)
{
    if (!query.recursive)
    {
        VisitGameObject(*query.gameObject, query, visit);
        return;
    }
    if (query.direction == 0)
    {
        VisitChildren(*query.gameObject, query, visit);
        return;
    }
    // The climb starts with the object itself, and any nonzero direction leads here.
    for (GameObject* at = query.gameObject; at != nullptr;)
    {
        if (!VisitGameObject(*at, query, visit))
            return;
        Transform* transform = at->GetTransform();
        Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        at = parent != nullptr ? parent->GetGameObject() : nullptr;
    }
}
} // namespace

ScriptingObjectPtr FindComponentsByManagedType(const ComponentQuery& query)
{
    if (query.type == nullptr)
        Scripting::RaiseArgumentException("Type cannot be null.");
    ScriptingClassPtr klass = Scripting::ClassFromSystemType(query.type);
    // This gives null, not an empty array, and leaves a result list as it was.
    if (query.gameObject == nullptr || klass == nullptr)
        return nullptr;
    const Matcher matcher = Classify(klass);
    // The single case comes before the result list is looked at, so a list passed along with it
    // stays untouched.
    if (query.single)
    {
        Component* found = nullptr;
        auto visit = [&](Component& component)
        {
            if (!matcher.Matches(component))
                return true;
            found = &component;
            return false;
        };
        VisitAll(query, visit);
        return Scripting::GetManagedWrapper(found);
    }
    dynamic_array<Component*> matches(kMemTempAlloc);
    auto visit = [&](Component& component)
    {
        if (matcher.Matches(component))
        {
            // Space is reserved at the first match, so a search without matches reserves nothing.
            if (matches.empty())
                matches.reserve(10);
            matches.push_back(&component);
        }
        return true;
    };
    VisitAll(query, visit);

    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    ScriptingClassPtr element = query.typedResult || common == nullptr || common->m_Component == nullptr
                                    ? klass
                                    : common->m_Component;
    if (query.resultList == nullptr)
    {
        zeptoc::Ref<zeptoc::Array> array = zeptoc::NewArray(element, (int64_t)matches.size());
        for (size_t i = 0; i < matches.size(); ++i)
            zeptoc::SetArrayReference(array.Get(), (uint32_t)i,
                                      ToManaged(Scripting::GetManagedWrapper(matches[i])));
        return ToScripting(zeptoc::KeepTransient(std::move(array)));
    }
    // The list's item array is replaced only when it is too short; extra slots are cleared.
    ScriptingFieldPtr itemsField = Scripting::GetListItemsField(Scripting::GetObjectClass(query.resultList));
    if (itemsField == nullptr)
        return nullptr;
    char* list = reinterpret_cast<char*>(query.resultList);
    auto& items =
        *reinterpret_cast<zeptoc::Ref<zeptoc::Array>*>(list + Scripting::GetFieldOffset(itemsField));
    // With 8 slots, 3 matches keep the array and null slots 3 to 7, while 9 matches get a new
    // array of 9.
    if (!items || items->GetLength() < matches.size())
        items = zeptoc::NewArray(element, (int64_t)matches.size());
    for (uint32_t i = 0; i < items->GetLength(); ++i)
        zeptoc::SetArrayReference(items.Get(), i,
                                  i < matches.size() ? ToManaged(Scripting::GetManagedWrapper(matches[i]))
                                                     : nullptr);
    // The count and the version follow the items field (List<T>'s layout).
    int32_t* counts =
        reinterpret_cast<int32_t*>(list + Scripting::GetFieldOffset(itemsField) + sizeof(void*));
    // The count is the number of matches, not the array length, which may be larger. Raising the
    // version lets running enumerators of the list notice the change.
    counts[0] = (int32_t)matches.size();
    counts[1] += 1;
    return nullptr;
}

ScriptingObjectPtr GetComponentByManagedType(GameObject& gameObject, ScriptingObjectPtr type)
{
    if (type == nullptr)
        Scripting::RaiseArgumentException("Type cannot be null.");
    ScriptingClassPtr klass = Scripting::ClassFromSystemType(type);
    const Matcher matcher = Classify(klass);
    // Engine classes use the object's own lookup; the loop below serves script classes only.
    if (matcher.classID >= 0)
        return Scripting::GetManagedWrapper(gameObject.FindComponentOfType(matcher.classID));
    // The general search's single, inactive-included, not recursive case: this object's own list.
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && matcher.Matches(*component))
            return Scripting::GetManagedWrapper(component);
    }
    return nullptr;
}
