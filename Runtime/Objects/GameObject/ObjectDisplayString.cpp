/*
 * Turns an object into its name plus a class in brackets, asking the scripting hooks for the class
 * of a script behaviour.
 */
#include "Runtime/Objects/GameObject/ObjectDisplayString.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Objects/GameObject/ComponentScriptingHooks.h"

core::string ToDisplayString(const Object* object)
{
    if (object == nullptr)
        return core::string("null");
    if (object->GetCachedClassID() == ClassID::CodeBehaviour)
    {
        const ComponentScriptingHooks& hooks = GetComponentScriptingHooks();
        // Without a hook, or when it returns null, the brackets stay empty, as in "Door ()".
        const char* scriptClass = hooks.getScriptClassName != nullptr
                                      ? hooks.getScriptClassName(static_cast<const Component*>(object))
                                      : nullptr;
        return FormatString("%s (%s)", object->GetName(), scriptClass != nullptr ? scriptClass : "");
    }
    return FormatString("%s (VexelEngine.%s)", object->GetName(), object->GetClassName());
}
