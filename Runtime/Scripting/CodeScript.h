#pragma once
// The script asset: the managed class it names (assembly, namespace, class name) and its execution
// order. Its text storage is the text asset's. Once read, the script resolves its class in the loaded
// assemblies and takes the class's shared method cache, so the behaviours that name it can bind.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Objects/Scripting/ScriptingHooks.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class CodeScriptCache;
class ScriptClassCache;

// Hash128 as stored: sixteen one-byte fields "bytes[0]" to "bytes[15]", in byte order.
struct SerializedHash128 : Hash128
{
    static const char* GetTypeString() { return "Hash128"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"bytes[0]",  "bytes[1]",  "bytes[2]",  "bytes[3]",
                                               "bytes[4]",  "bytes[5]",  "bytes[6]",  "bytes[7]",
                                               "bytes[8]",  "bytes[9]",  "bytes[10]", "bytes[11]",
                                               "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};
        for (int32_t i = 0; i < 16; ++i)
            transfer.Transfer(m_Bytes[i], kNames[i]);
    }
};

class CodeScript : public TextAsset
{
public:
    static constexpr int32_t kClassID = ClassID::CodeScript;
    static constexpr int32_t kSerializedVersion = 4;

    explicit CodeScript(MemoryLabel label);
    ~CodeScript() override;
    int32_t GetClassID() const override { return kClassID; }
    void CleanupBeforeDestroy() override;
    // Both resolve the class by the stored names; the loading thread's read of a behaviour that
    // names this script needs the class before the script is integrated.
    void PostLoadOnLoadingThread() override;
    void PostLoadAwake(int32_t awakeMode) override;
    const core::string& GetIdentifyingName() const override { return m_ClassName; }

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // Text, names and flag; the properties hash is zeroed and the script joins the registry's set.
    void Init(const core::string& text, const core::string& className, const core::string& nameSpace,
              const core::string& assemblyName, bool isEditorScript);
    void InitFromClass(ScriptingClassPtr klass);
    // A registered runtime script asset for a class that has none.
    static CodeScript* CreateForClass(ScriptingClassPtr klass);

    int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
    void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }
    const core::string& GetScriptClassName() const { return m_ClassName; }
    const core::string& GetNamespace() const { return m_Namespace; }
    const core::string& GetAssemblyName() const { return m_AssemblyName; }
    bool IsEditorScript() const { return m_IsEditorScript; }
    const Hash128& GetPropertiesHash() const { return m_PropertiesHash; }
    void SetClass(const core::string& assemblyName, const core::string& nameSpace,
                  const core::string& className);
    // "Namespace.Class", or the class name alone without a namespace.
    core::string GetFullClassName() const;

    // Releases the held method cache and takes the class's (null class included).
    void SetScriptingClass(ScriptingClassPtr klass);
    ScriptingClassPtr GetScriptingClass() const;
    ScriptingClassPtr GetManagedClass() const { return GetScriptingClass(); }
    // The cache's kind; -1 without cache.
    int32_t GetScriptKind() const;
    CodeScriptCache* GetScriptCache() const { return m_ScriptCache; }
    // The class's serialization commands; null without class.
    ScriptClassCache* GetClassCache() const;
    // Looks the class up by the stored names and takes its cache; without a class name the class
    // stays as it is. Silent: the behaviours that need the class report a missing one.
    void RebuildScriptCache();

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    void ReleaseScriptCache();

    int32_t m_ExecutionOrder = 0;
    SerializedHash128 m_PropertiesHash;
    core::string m_ClassName;
    core::string m_Namespace;
    core::string m_AssemblyName;
    bool m_IsEditorScript = false;
    CodeScriptCache* m_ScriptCache = nullptr;
};

template <class TransferFunction> void CodeScript::Transfer(TransferFunction& transfer)
{
    constexpr uint32_t kFieldMetaFlags = 0x10;
    // The text asset's text is not stored with a script.
    NamedObject::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_ExecutionOrder, "m_ExecutionOrder", kFieldMetaFlags);
    transfer.Transfer(m_PropertiesHash, "m_PropertiesHash", kFieldMetaFlags);
    transfer.Transfer(m_ClassName, "m_ClassName", kFieldMetaFlags);
    transfer.Align();
    transfer.Transfer(m_Namespace, "m_Namespace", kFieldMetaFlags);
    transfer.Align();
    transfer.Transfer(m_AssemblyName, "m_AssemblyName", kFieldMetaFlags);
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.IsStoredVersionAtMost(1))
        {
            core::string identifier;
            transfer.Transfer(identifier, "m_AssemblyIdentifier");
            if (identifier == "Vexel Engine Special")
            {
                m_AssemblyName = "VexelEngine.dll";
                m_Namespace = "VexelEngine";
            }
            else if (identifier == "Vexel Editor Special")
            {
                m_AssemblyName = "VexelEditor.dll";
                m_Namespace = "VexelEditor";
            }
            else
                m_AssemblyName = "Assembly - " + identifier + ".dll";
        }
    }
    transfer.Transfer(m_IsEditorScript, "m_IsEditorScript", 1);
    transfer.Align();
}
