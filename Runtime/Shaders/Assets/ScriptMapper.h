#pragma once
// ScriptMapper: the global manager that finds shaders by their declared name. Old names of renamed
// shaders are translated through a fixed table. Main thread.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"

class Shader;

struct ShaderNameEntry
{
    PPtr<Shader> first;
    core::string second;

    static const char* GetTypeString() { return "pair"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second", 1);
        transfer.Align();
    }
};

// Shader -> name, one entry per shader ordered by instance ID (the stored half), and the name index
// rebuilt from it after every read.
struct NameToObjectMap
{
    dynamic_array<ShaderNameEntry> objectToName{kMemShader};
    core::multimap<core::string, int32_t, kMemShader> nameIndex;

    static const char* GetTypeString() { return "NameToObjectMap"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(objectToName, "m_ObjectToName");
    }
    // Sorts by ID, keeps the first name of a repeated ID and rebuilds the name index.
    void Normalize();
    void Add(int32_t shaderID, const core::string& name);
};

template <> struct SerializeTraits<dynamic_array<ShaderNameEntry>, void>
{
    static constexpr SerializeKind kKind = SerializeKind::Array;
    using value_type = ShaderNameEntry;
    static const char* GetTypeString() { return "map"; }
    static constexpr uint64_t kMinStoredSize = 4;
    static constexpr bool kMightContainPPtr = true;
    static size_t Size(const dynamic_array<ShaderNameEntry>& data) { return data.size(); }
    static value_type* Data(dynamic_array<ShaderNameEntry>& data) { return data.data(); }
    static void Resize(dynamic_array<ShaderNameEntry>& data, size_t count, MemoryLabel label)
    {
        data.set_memory_label(label);
        data.resize_initialized(count);
    }
};

class ScriptMapper : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::ScriptMapper;
    // Transfer flag: the table goes with the file only when shaders are preloaded.
    static constexpr uint32_t kSkipShaderTableFlag = 1u << 25;

    explicit ScriptMapper(MemoryLabel label);
    ~ScriptMapper() override;
    int32_t GetClassID() const override { return kClassID; }

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // The shader of that name (or, failing that, of its new name); null when none.
    Shader* FindShader(const char* name) const;
    void AddShader(Shader* shader, const core::string& name);
    void AddShader(int32_t instanceID, const core::string& name) { m_Shaders.Add(instanceID, name); }
    const NameToObjectMap& GetTable() const { return m_Shaders; }
    bool GetPreloadShaders() const { return m_PreloadShaders; }
    void SetPreloadShaders(bool preload) { m_PreloadShaders = preload; }

    static void RegisterClass();
    static void RegisterClassCallbacks();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    Shader* FindInNameIndex(const core::string& name) const;

    bool m_PreloadShaders = false;
    NameToObjectMap m_Shaders;
};

template <class TransferFunction> void ScriptMapper::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    if ((transfer.GetFlags() & kSkipShaderTableFlag) == 0 || m_PreloadShaders)
    {
        transfer.Transfer(m_Shaders, "m_Shaders");
        if constexpr (TransferFunction::IsReading())
            m_Shaders.Normalize();
    }
    transfer.Transfer(m_PreloadShaders, "m_PreloadShaders");
}

// The slot-4 manager, or null.
ScriptMapper* GetScriptMapperPtr();
// The new name of an old shader name, or null.
const char* TranslateOldShaderName(const char* name);
// Finds a shader for fallback, dependency and UsePass resolution and records it in the list.
Shader* FindShaderAndRecordDependency(const char* name, dynamic_array<int32_t>* list, bool searchListOnly);
// The lookup the shader runtime uses; a shader without a runtime form yet gives parsed null.
ShaderDesc::ShaderLookupResult FindShaderForRuntime(const char* name, dynamic_array<int32_t>* list,
                                                    bool searchListOnly);
