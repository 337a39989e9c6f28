/*
 * Ties a script asset to the managed class it names and owns one reference to that class's shared
 * cache. After loading, the stored assembly, namespace and class name are looked up and the result
 * goes to SetScriptingClass, which swaps the reference in m_ScriptCache. Class, kind and
 * serialization commands are then read through that pointer. A script made at run time for a class
 * first gets an instance ID and names, then takes the same path.
 */
#include "Runtime/Scripting/CodeScript.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

IMPLEMENT_OBJECT_TRANSFERS(CodeScript)

CodeScript::CodeScript(MemoryLabel label) : TextAsset(label) {}

CodeScript::~CodeScript()
{
    ReleaseScriptCache();
}

void CodeScript::CleanupBeforeDestroy()
{
    ReleaseScriptCache();
    TextAsset::CleanupBeforeDestroy();
}

void CodeScript::ReleaseScriptCache()
{
    CodeScriptCache* cache = m_ScriptCache;
    // Cleanup and the destructor both come here; clearing the field makes the second call do
    // nothing.
    m_ScriptCache = nullptr;
    if (cache != nullptr)
        cache->Release();
}

void CodeScript::SetScriptingClass(ScriptingClassPtr klass)
{
    // Taken before the old reference is given up: setting the same class again moves a listed
    // cache from 2 references to 3 and back. The reverse order would leave the table's 1, and the
    // cache would be deleted and rebuilt.
    CodeScriptCache* cache = CodeScriptCache::Acquire(klass, GetInstanceID());
    ReleaseScriptCache();
    m_ScriptCache = cache;
}

ScriptingClassPtr CodeScript::GetScriptingClass() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetClass() : nullptr;
}

int32_t CodeScript::GetScriptKind() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetScriptKind() : kScriptKindNotBuilt;
}

ScriptClassCache* CodeScript::GetClassCache() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetTransferCommands() : nullptr;
}

void CodeScript::RebuildScriptCache()
{
    // A script made for a class at run time may carry no names; it keeps the class it was given.
    if (m_ClassName.empty())
        return;
    // A null lookup result still takes a cache, so the kind then reads kScriptKindNoClass instead
    // of kScriptKindNotBuilt.
    SetScriptingClass(Scripting::GetClass(m_AssemblyName.c_str(), m_Namespace.c_str(), m_ClassName.c_str()));
}

void CodeScript::PostLoadOnLoadingThread()
{
    TextAsset::PostLoadOnLoadingThread();
    RebuildScriptCache();
}

void CodeScript::PostLoadAwake(int32_t awakeMode)
{
    TextAsset::PostLoadAwake(awakeMode);
    // With bit 2 set the lookup is skipped and the held cache stays.
    if ((awakeMode & 2) == 0)
        RebuildScriptCache();
}

void CodeScript::Init(const core::string& text, const core::string& className, const core::string& nameSpace,
                      const core::string& assemblyName, bool isEditorScript)
{
    SetScriptText(text);
    m_ClassName = className;
    m_Namespace = nameSpace;
    m_AssemblyName = assemblyName;
    m_IsEditorScript = isEditorScript;
    m_PropertiesHash = SerializedHash128();
    if (CodeManager* manager = GetCodeManager())
        manager->AddScript(PPtr<CodeScript>(GetInstanceID()));
}

void CodeScript::InitFromClass(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return;
    // Images here keep the file name they were registered with ("VexelEngine.dll").
    core::string assembly = Scripting::GetClassAssemblyName(klass);
    // The size test comes first because size() - 4 would wrap around for a shorter name.
    if (assembly.size() < 4 || assembly.compare(assembly.size() - 4, 4, ".dll") != 0)
        assembly = AddPathExtension(assembly, "dll");
    Init(core::string(), Scripting::GetClassName(klass), Scripting::GetClassNamespace(klass), assembly,
         false);
}

CodeScript* CodeScript::CreateForClass(ScriptingClassPtr klass)
{
    CodeScript* script = VexelNew<CodeScript>(kMemBaseObject, kMemBaseObject);
    // Init lists the script by this ID and the cache build reports errors against it, so it must
    // exist first.
    Object::AllocateAndRegisterInstanceID(script);
    script->Reset();
    script->InitFromClass(klass);
    // Bit 2 is clear in 4, so this resolves the class from the names just set.
    script->PostLoadAwake(4);
    // A class the names do not find again (a nested or unnamed image) keeps the class it was made for.
    if (script->GetScriptingClass() != klass)
        script->SetScriptingClass(klass);
    return script;
}

void CodeScript::SetClass(const core::string& assemblyName, const core::string& nameSpace,
                          const core::string& className)
{
    // Changes the names alone; the held class stays until the next RebuildScriptCache.
    m_AssemblyName = assemblyName;
    m_Namespace = nameSpace;
    m_ClassName = className;
}

core::string CodeScript::GetFullClassName() const
{
    if (m_Namespace.empty())
        return m_ClassName;
    return m_Namespace + "." + m_ClassName;
}

void CodeScript::RegisterClass()
{
    if (GetClassRTTI(TextAsset::kClassID) == nullptr)
        TextAsset::RegisterClass();
    RegisterClassRTTI(kClassID, TextAsset::kClassID, "CodeScript", (int32_t)sizeof(CodeScript),
                      &CodeScript::Produce, false);
}

Object* CodeScript::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<CodeScript>(label, label);
}
