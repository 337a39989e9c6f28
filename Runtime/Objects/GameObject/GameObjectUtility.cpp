/*
 * Adds components to GameObjects, creates GameObjects with components, and decides whether a
 * component may be removed. Adding has two passes: CanAddComponent follows the requirements of a
 * class recursively and lists what to create, requirements first, and AddComponentUnchecked then
 * creates the entries one by one. Adding by name or by managed type first resolves to a class ID
 * and a script class and then joins that path. Scripting is reached through a table of hooks that
 * may be null, so each hook is tested before it is called.
 */
#include "Runtime/Objects/GameObject/GameObjectUtility.h"

#include <cstdarg>
#include <cstring>
#include <strings.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/ComponentRequirement.h"
#include "Runtime/Objects/GameObject/GameObject.h"

namespace
{
constexpr int32_t kGeneratedPrefabHideFlag = 8;
constexpr const char kEngineNamespace[] = "VexelEngine";
constexpr const char kEngineNamePrefix[] = "VexelEngine.";

// Error text is optional for callers, and a null target drops it. The text replaces what was there
// and is not appended.
void SetError(core::string* error, const core::string& text)
{
    if (error != nullptr)
        *error = text;
}

const ComponentScriptingHooks& Hooks()
{
    return GetComponentScriptingHooks();
}

CodeScript* FindCodeScriptForClass(ScriptingClassPtr klass)
{
    if (klass == nullptr || Hooks().findCodeScriptForClass == nullptr)
        return nullptr;
    return Hooks().findCodeScriptForClass(klass);
}

// A class counts as its own subclass, and that holds even without the hook. Null on either side
// gives false, so an unknown managed class never satisfies a requirement.
bool IsSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr parent)
{
    if (klass == nullptr || parent == nullptr)
        return false;
    if (klass == parent)
        return true;
    return Hooks().isSubclassOf != nullptr && Hooks().isSubclassOf(klass, parent);
}

// Returns an empty string and never null, so the result can go straight into a format or a class
// lookup.
const char* ManagedClassName(ScriptingClassPtr klass)
{
    if (klass == nullptr || Hooks().getClassName == nullptr)
        return "";
    const char* name = Hooks().getClassName(klass);
    return name != nullptr ? name : "";
}

ScriptingClassPtr ComponentManagedClass(Component* component)
{
    if (component == nullptr || Hooks().getComponentManagedClass == nullptr)
        return nullptr;
    return Hooks().getComponentManagedClass(component);
}

// The managed class a pending entry stands for: its script class, or the class registered for
// its engine class.
ScriptingClassPtr PendingManagedClass(const ComponentAddEntry& entry)
{
    if (entry.script != nullptr)
        return entry.script;
    if (Hooks().getManagedClassForClassID == nullptr)
        return nullptr;
    return Hooks().getManagedClassForClassID(entry.classID);
}

const char* ScriptTypeStatusText(const CodeScriptInfo& info)
{
    // The order decides which text wins when several apply. A file name mismatch is reported even
    // for an editor script, while an editor script with status -4 gets the editor text and not the
    // abstract one.
    if (info.scriptTypeStatus == -3)
        return "Can't add script behaviour %s. The scripts file name does not match the name of the class "
               "defined in the script!";
    if (info.isEditorScript)
        return "Can't add script behaviour %s because it is an editor script. To attach a script it needs to "
               "be outside the 'Editor' folder.";
    switch (info.scriptTypeStatus)
    {
    case -5:
        return "Can't add script behaviour %s. The script can't be an interface!";
    case -4:
        return "Can't add script behaviour %s. The script class can't be abstract!";
    case -1:
        return "Script %s has not finished compilation yet. Please wait until compilation of the script has "
               "finished and try again.";
    case -6:
        return "Can't add script behaviour %s. Generic CodeBehaviours are not supported!";
    default:
        return "Can't add script behaviour %s. The script needs to derive from CodeBehaviour!";
    }
}

// The script-specific steps of CanAddComponent: script asset status, single instance and the
// required types of the script's class.
bool CanAddScriptComponent(GameObject* go, ScriptingClassPtr script, ComponentAddList& toAdd,
                           ComponentAddList& pending, core::string* error)
{
    const ComponentScriptingHooks& hooks = Hooks();
    CodeScript* asset = FindCodeScriptForClass(script);
    CodeScriptInfo info;
    if (asset != nullptr && hooks.getCodeScriptInfo != nullptr)
        hooks.getCodeScriptInfo(asset, info);
    // A script class without an asset has no status to check and goes on to the next steps.
    if (asset != nullptr && info.scriptTypeStatus != 0)
    {
        // Built from a fixed table of texts, each with one %s.
        SetError(error, FormatString(ScriptTypeStatusText(info), info.name));
        return false;
    }

    if (script != nullptr && hooks.getParentTypeDisallowingMultiple != nullptr)
    {
        // The hook gives the class in the script's ancestry that allows one instance only. If A is
        // that class and B and C derive from it, a B already on the object blocks C, and the
        // longer message below names A as the reason.
        if (ScriptingClassPtr single = hooks.getParentTypeDisallowingMultiple(script))
        {
            for (int32_t i = 0; i < go->GetComponentCount(); ++i)
            {
                if (go->GetComponentClassIDAtIndex(i) != ClassID::CodeBehaviour)
                    continue;
                ScriptingClassPtr existing = ComponentManagedClass(go->GetComponentAtIndex(i));
                if (!IsSubclassOf(existing, single))
                    continue;
                if (existing == single)
                    SetError(error,
                             FormatString("Can't add '%s' to %s because a '%s' is already added to the "
                                          "game object!",
                                          info.className, go->GetName(), ManagedClassName(existing)));
                else
                    SetError(error,
                             FormatString("Can't add '%s' to %s because a '%s' is already added to the "
                                          "game object!\nA GameObject can only contain one '%s' component",
                                          info.className, go->GetName(), ManagedClassName(existing),
                                          ManagedClassName(single)));
                return false;
            }
        }
    }

    if (script != nullptr && hooks.getRequiredComponents != nullptr)
    {
        dynamic_array<ScriptingClassPtr> required(kMemTempAlloc);
        hooks.getRequiredComponents(script, required);
        for (ScriptingClassPtr type : required)
        {
            if (type == nullptr)
                continue;
            bool satisfied = false;
            // The pending list already holds the script being checked, because CanAddComponent
            // enters it before coming here. A script that requires its own type, or two that
            // require each other, therefore count as satisfied and do not recurse forever.
            for (const ComponentAddEntry& entry : pending)
            {
                if (IsSubclassOf(PendingManagedClass(entry), type))
                {
                    satisfied = true;
                    break;
                }
            }
            for (int32_t i = 0; !satisfied && i < go->GetComponentCount(); ++i)
                satisfied = IsSubclassOf(ComponentManagedClass(go->GetComponentAtIndex(i)), type);
            if (satisfied)
                continue;

            int32_t choice = -1;
            ScriptingClassPtr choiceScript = nullptr;
            const char* nameSpace =
                hooks.getClassNamespace != nullptr ? hooks.getClassNamespace(type) : nullptr;
            // Only types in the engine namespace are looked up as engine classes, and the
            // comparison ignores case. A script in another namespace that shares an engine class's
            // name is thus not mistaken for it.
            const int32_t engineClass = (nameSpace != nullptr && strcasecmp(nameSpace, kEngineNamespace) == 0)
                                            ? StringToClassID(ManagedClassName(type))
                                            : -1;
            if (engineClass != -1 && IsDerivedFromClassID(engineClass, ClassID::Component))
            {
                choice = engineClass;
            }
            else if (FindCodeScriptForClass(type) != nullptr)
            {
                choice = ClassID::CodeBehaviour;
                choiceScript = type;
            }
            else
            {
                // A required type that is neither an engine component nor a known script is passed
                // over, and the add goes on without it.
                continue;
            }
            // The first check comes before the recursion so that an abstract requirement yields
            // the message listing usable classes, not the general one about abstract types.
            if (!CheckRequiredClassIsAddable(go, choice, error) ||
                !CanAddComponent(go, choice, choiceScript, toAdd, pending, error))
                return false;
        }
    }

    // Appended after the loop, so the script's requirements stand ahead of it and are created
    // first.
    toAdd.push_back(ComponentAddEntry{ClassID::CodeBehaviour, script});
    return true;
}

// The names must end with a null pointer, or va_arg reads past the arguments. A null first name
// adds nothing. A component that can't be added is logged and the remaining names are still tried.
void AddComponentsByNameV(GameObject* go, const char* firstName, va_list names)
{
    for (const char* name = firstName; name != nullptr; name = va_arg(names, const char*))
    {
        core::string error;
        if (AddComponentByName(go, name, &error) == nullptr)
            ErrorString(error.c_str());
    }
}

// The object only has memory and an instance ID at this point. The caller still has to run one of
// the InitNewGameObject functions to reset, name and awake it.
GameObject* NewRegisteredGameObject()
{
    GameObject* go = VexelNew<GameObject>(kMemBaseObject, kMemBaseObject);
    Object::AllocateAndRegisterInstanceID(go);
    return go;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Checks

bool CanAddWithoutDuplicate(GameObject* go, int32_t classID)
{
    // Either rule alone refuses the class: one of its kind is present and multiples are not
    // allowed, or an existing component conflicts with it.
    if (go->CountComponentsDerivedFrom(classID) != 0 && !IsMultipleComponentAllowed(classID))
        return false;
    return go->FindConflictingComponent(classID) == nullptr;
}

// Tells whether a required class can be created automatically. An abstract one can't, since there
// is no telling which derived class is wanted, so the error lists the candidates for the user to
// choose from. An unknown class ID fails without any text.
bool CheckRequiredClassIsAddable(GameObject* go, int32_t classID, core::string* error)
{
    const ClassRTTI* rtti = GetClassRTTI(classID);
    if (rtti == nullptr)
        return false;
    if (!rtti->isAbstract)
        return true;
    if (error != nullptr)
    {
        dynamic_array<int32_t> derived(kMemTempAlloc);
        FindAllDerivedClasses(classID, derived, true);
        core::string list;
        // Two derived classes A and B give the text 'A' or 'B'.
        for (size_t i = 0; i < derived.size(); ++i)
        {
            if (i != 0)
                list += " or ";
            list += FormatString("'%s'", ClassIDToString(derived[i]));
        }
        *error = FormatString("Adding component failed. Add required component of type %s to the game object "
                              "'%s' first.",
                              list.c_str(), go->GetName());
    }
    return false;
}

// Checks one class and, recursively, what it requires, without changing the GameObject. The
// pending list holds classes entered on the way down, toAdd holds them in creation order. After a
// failure both lists may be partly filled, so the caller must discard them.
bool CanAddComponent(GameObject* go, int32_t classID, ScriptingClassPtr script, ComponentAddList& toAdd,
                     ComponentAddList& pending, core::string* error)
{
    const char* className = ClassIDToString(classID);
    if (go->IsDestroying())
    {
        SetError(error, "Can't add component to object that is being destroyed.");
        return false;
    }
    if (!IsDerivedFromClassID(classID, ClassID::Component))
    {
        SetError(error,
                 FormatString("Can't add component because '%s' is not derived from Component.", className));
        return false;
    }
    if (Component* existing = go->FindConflictingComponent(classID))
    {
        SetError(error,
                 FormatString("Can't add component '%s' to %s because it conflicts with the existing '%s' "
                              "derived component!",
                              className, go->GetName(), existing->GetClassName()));
        return false;
    }
    const dynamic_array<int32_t>& conflicts = GetConflictingComponentClasses(classID);
    // Components accepted earlier in this same request are not on the GameObject yet, so conflicts
    // with them have to be looked for in the pending list.
    for (const ComponentAddEntry& entry : pending)
    {
        for (int32_t conflicting : conflicts)
        {
            if (IsDerivedFromClassID(entry.classID, conflicting))
            {
                SetError(error,
                         FormatString("Can't add component '%s' to %s because it conflicts with the '%s' "
                                      "derived component!",
                                      className, go->GetName(), ClassIDToString(conflicting)));
                return false;
            }
        }
    }
    // Conflicts with existing components were refused above with their own message, so a failure
    // here means a duplicate.
    if (!CanAddWithoutDuplicate(go, classID))
    {
        SetError(error,
                 FormatString("Can't add component '%s' to %s because such a component is already added to "
                              "the game object!",
                              className, go->GetName()));
        return false;
    }
    // Both conditions are needed: the flag on an object that is not persistent does not block the
    // add.
    if (go->IsPersistent() && (go->GetHideFlags() & kGeneratedPrefabHideFlag) != 0)
    {
        SetError(error, FormatString("Can't add component '%s' to %s because the game object is a generated "
                                     "prefab and can only be modified through an AssetPostprocessor.",
                                     className, go->GetName()));
        return false;
    }
    const ClassRTTI* rtti = GetClassRTTI(classID);
    if (rtti != nullptr && rtti->isAbstract)
    {
        SetError(error,
                 FormatString("Cannot add component of type '%s' because it is abstract. Add component of "
                              "type that is derived from '%s' instead.",
                              className, className));
        return false;
    }

    // Entered before the requirements are followed, which ends cycles. If A requires B and B
    // requires A, the check of B finds A pending and stops, and toAdd becomes B, then A.
    pending.push_back(ComponentAddEntry{classID, script});

    // The tables are built by now and stay unchanged, so the row outlives the recursion.
    const dynamic_array<int32_t>& required = GetRequiredComponentClasses(classID);
    for (int32_t requiredClass : required)
    {
        if (go->FindComponentOfType(requiredClass) != nullptr)
            continue;
        bool isPending = false;
        for (const ComponentAddEntry& entry : pending)
        {
            // A pending class derived from the required one is good enough, so no second component
            // is added for it.
            if (IsDerivedFromClassID(entry.classID, requiredClass))
            {
                isPending = true;
                break;
            }
        }
        if (isPending)
            continue;
        if (!CheckRequiredClassIsAddable(go, requiredClass, error) ||
            !CanAddComponent(go, requiredClass, nullptr, toAdd, pending, error))
            return false;
    }

    // An engine class is complete once its requirements are listed. A script still has its own
    // checks to pass, and CanAddScriptComponent appends it at their end.
    if (classID != ClassID::CodeBehaviour)
    {
        toAdd.push_back(ComponentAddEntry{classID, script});
        return true;
    }
    return CanAddScriptComponent(go, script, toAdd, pending, error);
}

// ---------------------------------------------------------------------------------------------
// Adding

Component* AddComponentUnchecked(GameObject* go, int32_t classID, ScriptingClassPtr scriptClass,
                                 CodeScript* script, core::string* error)
{
    // Only an exact Transform is refused. A RectTransform does not block the add, because
    // EnsureUniqueTransform reduces the two to one further down.
    if (classID == ClassID::Transform && go->FindComponentByExactClassID(ClassID::Transform) != nullptr)
    {
        SetError(error, FormatString("Can't add a %s component because one is already added.", "Transform"));
        return nullptr;
    }
    // Anything but a component would be attached through a wrong cast.
    if (!IsDerivedFromClassID(classID, ClassID::Component))
    {
        SetError(error, FormatString("Can't add component because '%s' is not derived from Component.",
                                     ClassIDToString(classID)));
        return nullptr;
    }
    Object* produced = ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    if (produced == nullptr)
    {
        SetError(error, FormatString("Can't add component because the component '%s' can't be produced.",
                                     ClassIDToString(classID)));
        return nullptr;
    }
    Component* component = static_cast<Component*>(produced);
    // Taken while the component is surely alive. Binding a script and merging transforms can both
    // destroy it, and afterwards only the ID may be used to find out.
    const int32_t instanceID = component->GetInstanceID();
    component->Reset();
    go->AddComponentInternal(component);

    if (classID == ClassID::CodeBehaviour && Hooks().bindScript != nullptr)
    {
        Hooks().bindScript(component, script, scriptClass);
        // Returns without an error text. AddComponentByManagedType relies on that to tell a
        // component that destroyed itself from a refused one.
        if (Object::IDToPointer(instanceID) == nullptr)
            return nullptr;
    }

    component->Reset();
    component->ResetFromContext();
    if (classID == ClassID::Transform || classID == ClassID::RectTransform)
    {
        // Force is set, so the transforms are merged on persistent objects too. Adding a
        // RectTransform to an object with a Transform leaves the RectTransform, with the old one
        // merged into it and deleted.
        go->EnsureUniqueTransform(classID == ClassID::Transform, true);
        if (Object::IDToPointer(instanceID) == nullptr)
            return nullptr;
    }
    // Comes last, so the component wakes attached, with its script bound and its values reset.
    component->PostLoadAwake(kDidLoadFromCode);
    return component;
}

Component* AddComponentUncheckedWithScript(GameObject* go, int32_t classID, ScriptingClassPtr scriptClass,
                                           core::string* error)
{
    // For an engine class the script class is null, so the lookup gives null and the same path
    // serves both kinds.
    CodeScript* script = FindCodeScriptForClass(scriptClass);
    return AddComponentUnchecked(go, classID, scriptClass, script, error);
}

// The checked way to add a component together with what it requires. The whole request is checked
// before the first component is created, so a refusal leaves the GameObject unchanged.
Component* AddComponentWithRequirements(GameObject* go, int32_t classID, ScriptingClassPtr scriptClass,
                                        core::string* error)
{
    if (go == nullptr)
        return nullptr;
    ComponentAddList toAdd(kMemTempAlloc);
    ComponentAddList pending(kMemTempAlloc);
    if (!CanAddComponent(go, classID, scriptClass, toAdd, pending, error) || toAdd.empty())
        return nullptr;
    // The requested class is the last entry of toAdd, so its component is the one returned. If A
    // requires B, the list is B, A and the result is A, or null if A fails even though B was
    // added.
    Component* last = nullptr;
    for (const ComponentAddEntry& entry : toAdd)
    {
        core::string localError;
        last = AddComponentUncheckedWithScript(go, entry.classID, entry.script, &localError);
        // A failed entry does not stop the loop, so the texts are appended and several failures
        // can end up in one string.
        if (!localError.empty() && error != nullptr)
            *error += localError;
    }
    return last;
}

Component* AddComponentByName(GameObject* go, const char* name, core::string* error)
{
    if (go == nullptr || name == nullptr)
        return nullptr;
    // sizeof counts the terminating zero, hence the minus one: 13 bytes give a prefix of 12
    // characters, and "VexelEngine.Transform" is looked up as "Transform".
    const size_t prefixLength = sizeof(kEngineNamePrefix) - 1;
    if (std::strncmp(name, kEngineNamePrefix, prefixLength) == 0)
        name += prefixLength;

    const int32_t classID = StringToClassID(name);
    // Engine components take precedence over scripts of the same name. A name that belongs to an
    // engine class which is not a component can still match a script below.
    if (classID != -1 && IsDerivedFromClassID(classID, ClassID::Component))
        return AddComponentWithRequirements(go, classID, nullptr, error);

    if (Hooks().findCodeScriptByClassName != nullptr)
    {
        if (CodeScript* script = Hooks().findCodeScriptByClassName(name))
        {
            ScriptingClassPtr klass =
                Hooks().getCodeScriptClass != nullptr ? Hooks().getCodeScriptClass(script) : nullptr;
            return AddComponentWithRequirements(go, ClassID::CodeBehaviour, klass, error);
        }
    }

    // Reached when neither lookup gave a component. The class ID tells a name unknown to the
    // engine from one that exists but is no component.
    if (classID == -1)
        SetError(error, FormatString("Can't add component because class '%s' doesn't exist!", name));
    else
        SetError(error,
                 FormatString("Can't add component because '%s' is not derived from Component.", name));
    return nullptr;
}

void AddComponentsByName(GameObject* go, const char* firstName, ...)
{
    va_list names;
    va_start(names, firstName);
    AddComponentsByNameV(go, firstName, names);
    va_end(names);
}

ScriptingObjectPtr AddComponentByManagedType(GameObject* go, ScriptingObjectPtr systemType)
{
    const ComponentScriptingHooks& hooks = Hooks();
    ScriptingClassPtr klass = (systemType != nullptr && hooks.classFromSystemType != nullptr)
                                  ? hooks.classFromSystemType(systemType)
                                  : nullptr;
    if (klass == nullptr)
    {
        VEXEL_LOG_MODE(kLogModeWarning, "AddComponent asking for invalid type", 0);
        return nullptr;
    }
    if (go == nullptr)
        return nullptr;
    // Kept because a script bound during the add may destroy the GameObject, after which go must
    // not be touched.
    const int32_t goInstanceID = go->GetInstanceID();

    core::string error;
    Component* component = nullptr;
    if (hooks.isCodeBehaviourClass != nullptr && hooks.isCodeBehaviourClass(klass))
    {
        // The script asset is created on demand before the add, because the add looks it up again
        // by class to bind the component to it.
        if (FindCodeScriptForClass(klass) == nullptr && hooks.createCodeScriptForClass != nullptr)
            hooks.createCodeScriptForClass(klass);
        component = AddComponentWithRequirements(go, ClassID::CodeBehaviour, klass, &error);
    }
    else
    {
        const char* className = ManagedClassName(klass);
        // An engine class that is not a component passes this lookup and is refused later by
        // CanAddComponent, with a text that is logged at the end.
        const int32_t classID = StringToClassID(className);
        if (classID == -1)
        {
            VEXEL_LOG_MODE(
                kLogModeWarning,
                FormatString("AddComponent asking for \"%s\" which is not a Vexel engine type.", className)
                    .c_str(),
                0);
            return nullptr;
        }
        component = AddComponentWithRequirements(go, classID, nullptr, &error);
    }

    // Without the wrapper hook the result is null even though the component was added.
    if (component != nullptr)
        return hooks.getManagedWrapper != nullptr ? hooks.getManagedWrapper(component) : nullptr;
    // No text: the new script destroyed its object (or itself) while it was bound, which is no
    // refusal to report.
    if (error.empty())
        return nullptr;
    // The message is tied to the GameObject only while that still exists. Otherwise the context is
    // 0.
    const int32_t context = Object::IDToPointer(goInstanceID) != nullptr ? goInstanceID : 0;
    VEXEL_LOG_MODE(kLogModeLog, error.c_str(), context);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Creating GameObjects

void InitNewGameObject(GameObject* go, const char* name)
{
    // The object is named and awake before it is activated.
    InitNewGameObjectInactive(go, name);
    go->Activate();
}

void InitNewGameObjectInactive(GameObject* go, const char* name)
{
    // Reset runs before the name is set, so it can't affect the new name.
    go->Reset();
    go->SetName(name);
    go->PostLoadAwake(kDidLoadFromCode);
}

GameObject* CreateGameObjectWithComponents(const char* name, const char* firstComponentName, ...)
{
    GameObject* go = NewRegisteredGameObject();
    // The GameObject is already active when its components are added. One that fails is only
    // logged, so the caller gets the object back in any case.
    InitNewGameObject(go, name);
    va_list names;
    va_start(names, firstComponentName);
    AddComponentsByNameV(go, firstComponentName, names);
    va_end(names);
    return go;
}

GameObject* CreateGameObjectWithComponentsEx(const char* name, bool activate, int32_t hideFlags,
                                             const char* firstComponentName, ...)
{
    GameObject* go = NewRegisteredGameObject();
    // The flags are in place before the object wakes or activates. With activate false the
    // components are added to an inactive object, and activating it is left to the caller.
    go->SetHideFlags(hideFlags);
    if (activate)
        InitNewGameObject(go, name);
    else
        InitNewGameObjectInactive(go, name);
    va_list names;
    va_start(names, firstComponentName);
    AddComponentsByNameV(go, firstComponentName, names);
    va_end(names);
    return go;
}

GameObject* CreateGameObjectWithName(const char* name)
{
    // The Transform is requested by name like any other component, and the null pointer ends the
    // list.
    return CreateGameObjectWithComponents(name != nullptr ? name : "New Game Object", "Transform", nullptr);
}

// Brings an object to its default state and wakes it, in the same order AddComponentUnchecked
// uses: reset, reset from context, awake. Null is ignored.
void ResetAndAwakeObject(Object* object)
{
    if (object == nullptr)
        return;
    object->Reset();
    object->ResetFromContext();
    object->PostLoadAwake(kDefaultAwakeFromLoad);
}

// ---------------------------------------------------------------------------------------------
// Removing

bool CanRemoveComponent(Component* component, core::string* error)
{
    if (component == nullptr)
        return false;
    GameObject* go = component->GetGameObject();
    // A component without a GameObject, or not listed by the one it names, can't be removed
    // through it. This fails without a text, as null does above.
    if (go == nullptr || go->GetComponentIndex(component) == -1)
        return false;

    const int32_t classID = component->GetClassID();
    if (classID == ClassID::Transform)
    {
        SetError(error,
                 FormatString("Can't destroy Transform component of '%s'. If you want to destroy the game "
                              "object, please call 'Destroy' on the game object instead. Destroying the "
                              "transform component is not allowed.",
                              go->GetName()));
        return false;
    }

    ScriptingClassPtr script = classID == ClassID::CodeBehaviour ? ComponentManagedClass(component) : nullptr;
    core::string dependents;
    int32_t dependentCount = 0;
    int32_t sameKind = 0;
    for (int32_t i = 0; i < go->GetComponentCount(); ++i)
    {
        const int32_t entryClass = go->GetComponentClassIDAtIndex(i);
        // The lookup needs the requirement row to be sorted. Every component that requires this
        // class is named in the message, joined by commas.
        if (SortedIntListContains(GetRequiredComponentClasses(entryClass), classID))
        {
            if (dependentCount++ != 0)
                dependents += ", ";
            dependents += ClassIDToString(entryClass);
        }
        // The component counts itself, so 2 means that another of its kind would remain. Scripts
        // share one class ID and are therefore told apart by managed class: two different scripts
        // are not of the same kind.
        if (classID == ClassID::CodeBehaviour)
        {
            if (script != nullptr && entryClass == ClassID::CodeBehaviour &&
                ComponentManagedClass(go->GetComponentAtIndex(i)) == script)
                ++sameKind;
        }
        else if (entryClass == classID)
        {
            ++sameKind;
        }
    }

    // Dependents only block the removal of the last one of a kind. With one dependent, two
    // components of the class allow it, while a single one does not.
    if (sameKind < 2 && dependentCount > 0)
    {
        core::string name;
        if (classID == ClassID::CodeBehaviour)
        {
            const char* scriptName =
                Hooks().getScriptClassName != nullptr ? Hooks().getScriptClassName(component) : "";
            name = FormatString("%s (Script)", scriptName != nullptr ? scriptName : "");
        }
        else
        {
            name = ClassIDToString(classID);
        }
        SetError(error,
                 FormatString("Can't remove %s because %s depends on it", name.c_str(), dependents.c_str()));
        return false;
    }
    // Success clears the string, so text left from an earlier call is not taken for a refusal.
    if (error != nullptr)
        error->clear();
    return true;
}
