#pragma once
// The compiled variants of one pass stage: one sub-program per keyword combination, the choice of
// the variant that fits the current keyword set best, and the lazy creation of its device program.
// Main thread; only the program's reference count is atomic.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Utilities/ThreadSharedObject.h"
#include "Runtime/Shaders/ShaderDesc/ShaderErrors.h"
#include "Runtime/Shaders/ShaderKeywords.h"

// The device's program and parameter list; only the device looks inside.
class GpuProgram;
struct GpuProgramParameterList;

namespace ShaderDesc
{
// Vertex channel to attribute-slot bindings of a variant.
struct VertexChannels
{
    int32_t attributeMask = 0;
    int32_t channelMask = 0;
    int8_t source[28];

    VertexChannels();
};

// What the device fills in when it creates a program.
struct GpuProgramOutput
{
    GpuProgramParameterList* parameters = nullptr;
    bool hasChannels = false;
    VertexChannels channels;
    // The pass's used-property collector and the debug name, handed to the device.
    void* collector = nullptr;
    const char* name = "";
};

// The graphics device's side of program variants. The device installs itself; with none
// installed no device program is made and the null device's rules apply.
class ShaderProgramDevice
{
public:
    // The renderer code (4 is the null device, which never marks variants unsupported).
    virtual int32_t GetRenderer() const = 0;
    virtual GpuProgram* CreateGpuProgram(const char* source, GpuProgramOutput& output) = 0;
    virtual void SetDebugLabel(GpuProgram* program, const char* name) = 0;
    virtual bool IsGpuProgramSupported(const GpuProgram* program) const = 0;
    virtual void DestroyGpuProgram(GpuProgram* program) = 0;
    virtual void DestroyParameterList(GpuProgramParameterList* parameters) = 0;

protected:
    ~ShaderProgramDevice() = default;
};

void SetShaderProgramDevice(ShaderProgramDevice* device);
ShaderProgramDevice* GetShaderProgramDevice();

class SubProgram
{
public:
    SubProgram(const char* source, void* collector);
    ~SubProgram();
    SubProgram(const SubProgram&) = delete;
    SubProgram& operator=(const SubProgram&) = delete;

    // Made on first use; null when the device made none (or there is no device).
    GpuProgram* GetGpuProgram();
    GpuProgram* GetGpuProgramIfCreated() const { return m_GpuProgram; }

    GpuProgramParameterList* GetParameters() const { return m_Parameters; }
    // Takes ownership (freed through the program device); a list from the device program replaces it.
    void SetParameters(GpuProgramParameterList* parameters);
    const VertexChannels& GetChannels() const { return m_Channels; }
    void SetChannels(const VertexChannels& channels) { m_Channels = channels; }
    const ShaderKeywordSet& GetKeywords() const { return m_Keywords; }
    void SetKeywords(const ShaderKeywordSet& keywords) { m_Keywords = keywords; }
    const ShaderString& GetSource() const { return m_Source; }
    const ShaderString& GetName() const { return m_Name; }
    void SetName(const char* name) { m_Name = name != nullptr ? name : ""; }

private:
    GpuProgramParameterList* m_Parameters;
    VertexChannels m_Channels;
    GpuProgram* m_GpuProgram;
    ShaderKeywordSet m_Keywords;
    ShaderString m_Source;
    ShaderString m_Name;
    void* m_Collector;
};

enum ProgramLookupStatus : int32_t
{
    kProgramLookupOK = 0,
    kProgramLookupUnsupported = 2,
};

class Program : public ThreadSharedObject
{
public:
    Program(int32_t expectedSubPrograms, int32_t stage);
    ~Program() override;

    // Takes ownership of the sub-program.
    void AddSubProgram(SubProgram* subProgram);
    // The variant for the requested keywords (or null), the chosen variant's keyword set and the status.
    SubProgram* FindSubProgram(const ShaderKeywordSet& requested, ShaderKeywordSet& chosenKeywords,
                               int32_t& status);
    // Index of the variant the match rule picks, or -1.
    int32_t ChooseVariant(const ShaderKeywordSet& requested) const;
    void MarkUnsupported(const ShaderKeywordSet& keywords);
    void RemoveSubPrograms(const dynamic_array<ShaderKeywordSet>& keywordSets);
    bool HasSubPrograms() const { return m_HasSubPrograms && !m_SubPrograms.empty(); }
    void UpdateShadowKeywordUsage();

    int32_t GetPassValue() const { return m_PassValue; }
    void SetPassValue(int32_t value) { m_PassValue = value; }
    int32_t GetStage() const { return m_Stage; }
    bool UsesShadowKeywords() const { return m_UsesShadowKeywords; }
    size_t GetSubProgramCount() const { return m_SubPrograms.size(); }
    SubProgram* GetSubProgram(size_t index) const { return m_SubPrograms[index]; }
    const dynamic_array<ShaderKeywordSet>& GetUnsupportedSets() const { return m_UnsupportedSets; }
    size_t GetCacheSize() const { return m_VariantCache.size(); }

    // Score of a variant's set for a request: keywords in both, minus 16 for each the request lacks.
    static int32_t Score(const ShaderKeywordSet& variant, const ShaderKeywordSet& requested);

private:
    bool IsUnsupported(const ShaderKeywordSet& keywords) const;

    dynamic_array<SubProgram*> m_SubPrograms;
    dynamic_array<ShaderKeywordSet> m_KeywordSets;
    core::unordered_map<ShaderKeywordSet, SubProgram*, kMemSTL, ShaderKeywordSetHash> m_VariantCache;
    int32_t m_PassValue;
    int32_t m_Stage;
    dynamic_array<ShaderKeywordSet> m_UnsupportedSets;
    bool m_HasSubPrograms;
    bool m_UsesShadowKeywords;
};
} // namespace ShaderDesc
