// Lookups that belong to the scripting manager. Until it installs its own, they search the
// runtime's loaded images: the core library first, then the others in load order.
#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/HookTables.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// The core library takes index 0 of the image list, so the first other image is at index 1. With
// fewer than two images loaded the result is null.
ScriptingImagePtr DefaultFirstAssemblyImage()
{
    const dynamic_array<zeptoc::Image*>& images = zeptoc::GetImages();
    return images.size() > 1 ? images[1] : nullptr;
}

// The assembly name is ignored here. When two images define the same namespace and name, the one
// loaded earlier wins.
ScriptingClassPtr DefaultGetClass(const char*, const char* nameSpace, const char* name)
{
    for (const zeptoc::Image* image : zeptoc::GetImages())
    {
        if (ScriptingClassPtr klass = zeptoc::ClassFromName(image, nameSpace, name))
            return klass;
    }
    return nullptr;
}

ScriptingClassPtr DefaultGetEngineClass(const char* name, bool optional)
{
    return Scripting::EngineClassFromImage(DefaultFirstAssemblyImage(), name, optional);
}

// Null for every ID, so until a hook is installed NewWrapperForClassID climbs the whole base chain
// without finding a managed class, and GetManagedWrapper then gives null for objects not yet
// bound.
ScriptingClassPtr DefaultGetManagedClassForClassID(int32_t)
{
    return nullptr;
}

const ScriptingManagerHooks kDefaultHooks = {&DefaultGetClass, &DefaultGetEngineClass,
                                             &DefaultGetManagedClassForClassID, &DefaultFirstAssemblyImage};
// Holds a function in every slot at all times, because it starts as the defaults and only non-null
// entries replace them. Callers can therefore call through it without a null test.
ScriptingManagerHooks gHooks = kDefaultHooks;
HookTableState gScriptingManagerHooksTable("ScriptingManagerHooks");

const ScriptingManagerHooks& ManagerHooks()
{
    gScriptingManagerHooksTable.CheckInstalled();
    return gHooks;
}
} // namespace

// Starts again from the defaults, so entries of a previously installed table do not linger when
// the new one leaves them null. Passing null restores all defaults but still marks the table as
// installed. The pointers are copied, so the caller's table need not outlive the call.
void SetScriptingManagerHooks(const ScriptingManagerHooks* hooks)
{
    gScriptingManagerHooksTable.MarkInstalled();
    gHooks = kDefaultHooks;
    if (hooks == nullptr)
        return;
    // Entries left null keep their defaults.
    if (hooks->getClass != nullptr)
        gHooks.getClass = hooks->getClass;
    if (hooks->getEngineClass != nullptr)
        gHooks.getEngineClass = hooks->getEngineClass;
    if (hooks->getManagedClassForClassID != nullptr)
        gHooks.getManagedClassForClassID = hooks->getManagedClassForClassID;
    if (hooks->getFirstAssemblyImage != nullptr)
        gHooks.getFirstAssemblyImage = hooks->getFirstAssemblyImage;
}

namespace Scripting
{
ScriptingClassPtr GetClass(const char* assemblyName, const char* nameSpace, const char* name)
{
    return ManagerHooks().getClass(assemblyName, nameSpace, name);
}

ScriptingClassPtr GetEngineClass(const char* name, bool optional)
{
    return ManagerHooks().getEngineClass(name, optional);
}

// The optional flag only silences the log message; a missing class comes back as null either way,
// and the caller has to test for it. The default engine class hook calls this directly with the
// first assembly's image.
ScriptingClassPtr EngineClassFromImage(ScriptingImagePtr image, const char* name, bool optional)
{
    ScriptingClassPtr klass = zeptoc::ClassFromName(image, "VexelEngine", name);
    if (klass == nullptr && !optional)
    {
        ReportLogMessage(
            FormatString("Managed Class %s couldn't be found! This might lead to random crashes later on!",
                         name)
                .c_str(),
            0, "", __LINE__, kLogModeError, 0, 0, nullptr);
    }
    return klass;
}

ScriptingClassPtr GetManagedClassForClassID(int32_t classID)
{
    return ManagerHooks().getManagedClassForClassID(classID);
}

ScriptingImagePtr GetFirstAssemblyImage()
{
    return ManagerHooks().getFirstAssemblyImage();
}
} // namespace Scripting
