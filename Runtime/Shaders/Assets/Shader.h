#pragma once
// The shader asset: a shader description text and, once parsed, its runtime form. A text that does
// not parse, or leaves nothing this device can run, gives the shared form of the error shader.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"

class Shader : public TextAsset
{
public:
    static constexpr int32_t kClassID = ClassID::Shader;

    Shader(MemoryLabel label, ObjectCreationMode mode);
    ~Shader() override;
    int32_t GetClassID() const override { return kClassID; }

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    void PostLoadOnLoadingThread() override;
    // The name declared in the text, not the asset's own name.
    const char* GetName() const override { return m_ShaderName.c_str(); }
    bool SetScriptText(const core::string& text) override;
    const core::string& GetIdentifyingName() const override { return m_ShaderName; }

    bool IsSupported() const;
    // Null only while a parse is pending or running.
    ShaderDesc::ParsedShader* GetParsedForm() const { return m_Parsed; }
    bool IsParsePending() const { return m_ParseDeferred; }
    int32_t GetActiveSubShaderIndex() const;
    ShaderDesc::Pass* GetShadowCasterPass(int32_t subShaderIndex, int32_t& outPassIndex) const;
    int32_t FindSubShaderWithTag(int32_t tagName, int32_t tagValue) const;
    bool IsBatchingDisabled(float lodFade) const;
    // A new sheet copied from the defaults; the caller owns its reference. Null without a form.
    ShaderDesc::PropertySheet* MakeProperties() const;
    void ParseText(const char* text, size_t length);
    void PostLoadParsedForm();
    // Parses now when the parse was deferred to the main thread.
    void ParseIfPending();

    const dynamic_array<PPtr<Shader>>& GetDependencies() const { return m_Dependencies; }
    bool IsBaked() const { return m_ShaderIsBaked; }

    // Drops the runtime form (error form kept) so that a later parse rebuilds it.
    void ReleaseParsedForm(bool markPending);
    // Replaces the runtime form by the error form.
    void SwitchToErrorForm();

    static void RegisterClass();
    // Installs ReloadAllShaders as the device's shader re-creation (and removes it again), so that a
    // device that recreates its resources gets programs of its own.
    static void InitializeClass();
    static void CleanupClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    ShaderDesc::ParsedShader* m_Parsed;
    ShaderDesc::Pass* m_ShadowCasterPass;
    int32_t m_ShadowCasterPassIndex;
    core::string m_ShaderName;
    dynamic_array<PPtr<Shader>> m_Dependencies;
    bool m_ShaderIsBaked;
    bool m_ParseDeferred;
};

// The file layout always says baked; readers keep what they read.
template <class TransferFunction> void Shader::Transfer(TransferFunction& transfer)
{
    TextAsset::Transfer(transfer);
    transfer.Transfer(m_Dependencies, "m_Dependencies");
    if constexpr (TransferFunction::IsWriting())
    {
        bool baked = true;
        transfer.Transfer(baked, "m_ShaderIsBaked");
    }
    else
        transfer.Transfer(m_ShaderIsBaked, "m_ShaderIsBaked");
    transfer.Align();
}

// The built-in shaders; null (tried again next call) when the resource is missing.
Shader* GetErrorShader();
Shader* GetClearShader();
// The shared runtime form of the error shader, or null before it was loaded.
ShaderDesc::ParsedShader* GetErrorShaderForm();

void QueueShaderFallBack(Shader* shader);
void QueueShaderTrim(Shader* shader);
// Once per frame: trims queued shaders and switches the unusable ones to the error form.
void ProcessPendingShaderCleanup();
// After the device recreated its resources: every shader is parsed again.
void ReloadAllShaders();
// Graphics shutdown: deletes the error form and forgets the built-in shaders.
void CleanupShaderRuntime();
// The renderer code shaders are parsed for (the device's, 4 without one).
int32_t GetShaderParseRenderer();
void SetShaderParseRenderer(int32_t renderer);
