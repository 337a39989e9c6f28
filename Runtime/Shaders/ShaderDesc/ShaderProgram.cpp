/*
 * Keeps the compiled variants of a stage, picks the one that best fits a keyword request and
 * creates its device program on demand. FindSubProgram looks in a cache first, then scores every
 * variant, creates the winner's program and checks that the device supports it. Rejected keyword
 * sets are remembered and left out of later choices. The sub-program and keyword arrays run in
 * parallel, so an index into one must stay valid for the other.
 */
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"

#include <climits>
#include <cstring>

#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace ShaderDesc
{
namespace
{
ShaderProgramDevice* gDevice = nullptr;

bool DeviceMarksUnsupported()
{
    return gDevice != nullptr && gDevice->GetRenderer() != kGfxRendererNull;
}
} // namespace

void SetShaderProgramDevice(ShaderProgramDevice* device)
{
    gDevice = device;
}

ShaderProgramDevice* GetShaderProgramDevice()
{
    return gDevice;
}

VertexChannels::VertexChannels()
{
    // Filling every byte with -1 makes every signed 8-bit entry read as -1.
    std::memset(source, -1, sizeof(source));
}

SubProgram::SubProgram(const char* source, void* collector)
    : m_Parameters(nullptr), m_GpuProgram(nullptr), m_Source(source != nullptr ? source : ""), m_Collector(collector)
{
}

// Both handles can be destroyed only by the device, so it has to be still installed when a
// sub-program dies.
SubProgram::~SubProgram()
{
    if (gDevice != nullptr)
    {
        if (m_GpuProgram != nullptr)
            gDevice->DestroyGpuProgram(m_GpuProgram);
        if (m_Parameters != nullptr)
            gDevice->DestroyParameterList(m_Parameters);
    }
}

void SubProgram::SetParameters(GpuProgramParameterList* parameters)
{
    // Without this test, setting the same list again would free it and then keep the dead pointer.
    if (parameters == m_Parameters)
        return;
    if (m_Parameters != nullptr && gDevice != nullptr)
        gDevice->DestroyParameterList(m_Parameters);
    m_Parameters = parameters;
}

GpuProgram* SubProgram::GetGpuProgram()
{
    if (m_GpuProgram != nullptr || gDevice == nullptr)
        return m_GpuProgram;
    GpuProgramOutput output;
    output.collector = m_Collector;
    output.name = m_Name.c_str();
    m_GpuProgram = gDevice->CreateGpuProgram(m_Source.c_str(), output);
    if (m_GpuProgram != nullptr)
        gDevice->SetDebugLabel(m_GpuProgram, m_Name.c_str());
    // A list from the device is adopted even when no program came back, and it replaces one set
    // earlier.
    if (output.parameters != nullptr)
    {
        if (m_Parameters != nullptr)
            gDevice->DestroyParameterList(m_Parameters);
        m_Parameters = output.parameters;
    }
    if (output.hasChannels)
        m_Channels = output.channels;
    // The text and name are dropped once the program exists. After a failure they stay, so the
    // next call tries again.
    if (m_GpuProgram != nullptr)
    {
        m_Source.clear();
        m_Source.shrink_to_fit();
        m_Name.clear();
    }
    return m_GpuProgram;
}

Program::Program(int32_t expectedSubPrograms, int32_t stage)
    : ThreadSharedObject(kMemShader), m_SubPrograms(kMemDynamicArray), m_KeywordSets(kMemDynamicArray),
      m_PassValue(-1), m_Stage(stage), m_UnsupportedSets(kMemDynamicArray), m_HasSubPrograms(false),
      m_UsesShadowKeywords(false)
{
    if (expectedSubPrograms > 0)
    {
        m_SubPrograms.reserve((size_t)expectedSubPrograms);
        m_KeywordSets.reserve((size_t)expectedSubPrograms);
    }
}

Program::~Program()
{
    for (SubProgram* subProgram : m_SubPrograms)
        VexelDelete(subProgram, kMemShader);
}

// For a variant {A, B} and a request {A, C} the score is 1 - 16 = -15, so a variant with no
// keywords, scoring 0, beats it. Fewer than 16 matches never make up for one keyword that was not
// requested.
int32_t Program::Score(const ShaderKeywordSet& variant, const ShaderKeywordSet& requested)
{
    return (variant & requested).Count() - 16 * (variant & ~requested).Count();
}

bool Program::IsUnsupported(const ShaderKeywordSet& keywords) const
{
    for (const ShaderKeywordSet& unsupported : m_UnsupportedSets)
        if (unsupported == keywords)
            return true;
    return false;
}

int32_t Program::ChooseVariant(const ShaderKeywordSet& requested) const
{
    int32_t best = -1;
    int32_t bestScore = INT_MIN;
    for (size_t i = 0; i < m_KeywordSets.size(); ++i)
    {
        int32_t score = Score(m_KeywordSets[i], requested);
        // The strict comparison lets the earlier variant win a tie.
        if (score > bestScore && !IsUnsupported(m_KeywordSets[i]))
        {
            bestScore = score;
            best = (int32_t)i;
        }
    }
    return best;
}

void Program::AddSubProgram(SubProgram* subProgram)
{
    if (subProgram == nullptr)
        return;
    m_HasSubPrograms = true;
    GpuProgram* gpu = subProgram->GetGpuProgramIfCreated();
    if (gpu != nullptr && DeviceMarksUnsupported() && !gDevice->IsGpuProgramSupported(gpu))
    {
        // The keywords are recorded before the sub-program is deleted; the caller's pointer is
        // dead after this.
        MarkUnsupported(subProgram->GetKeywords());
        VexelDelete(subProgram, kMemShader);
        return;
    }
    m_SubPrograms.push_back(subProgram);
    m_KeywordSets.push_back(subProgram->GetKeywords());
}

SubProgram* Program::FindSubProgram(const ShaderKeywordSet& requested, ShaderKeywordSet& chosenKeywords,
                                    int32_t& status)
{
    status = kProgramLookupOK;
    chosenKeywords = requested;
    if (m_PassValue == -1 && m_SubPrograms.empty())
        return nullptr;

    auto cached = m_VariantCache.find(requested);
    if (cached != m_VariantCache.end())
    {
        // A null entry is a cached miss, and the request itself then stays in chosenKeywords.
        if (cached->second != nullptr)
            chosenKeywords = cached->second->GetKeywords();
        return cached->second;
    }

    int32_t index = ChooseVariant(requested);
    SubProgram* result = index >= 0 ? m_SubPrograms[(size_t)index] : nullptr;
    if (result != nullptr)
    {
        chosenKeywords = result->GetKeywords();
        GpuProgram* gpu = result->GetGpuProgram();
        if (DeviceMarksUnsupported() && (gpu == nullptr || !gDevice->IsGpuProgramSupported(gpu)))
        {
            // Neither set can be picked again, and nothing is cached, so repeating the request
            // chooses among the remaining variants. The rejected variant is still returned, so
            // callers must check the status and not just for null.
            MarkUnsupported(requested);
            MarkUnsupported(result->GetKeywords());
            m_HasSubPrograms = true;
            status = kProgramLookupUnsupported;
            return result;
        }
    }
    m_VariantCache[requested] = result;
    return result;
}

void Program::MarkUnsupported(const ShaderKeywordSet& keywords)
{
    if (!IsUnsupported(keywords))
        m_UnsupportedSets.push_back(keywords);
}

void Program::RemoveSubPrograms(const dynamic_array<ShaderKeywordSet>& keywordSets)
{
    // The cache holds plain pointers to the sub-programs, so it is emptied before any of them is
    // deleted.
    m_VariantCache.clear();
    m_VariantCache.rehash(32);
    for (const ShaderKeywordSet& remove : keywordSets)
    {
        size_t i = 0;
        while (i < m_SubPrograms.size())
        {
            if (m_KeywordSets[i] != remove)
            {
                ++i;
                continue;
            }
            VexelDelete(m_SubPrograms[i], kMemShader);
            // The last entry fills the gap in both arrays, and i stays put so that the moved entry
            // is tested too. This changes the order, and with it which variant wins a tie.
            m_SubPrograms[i] = m_SubPrograms.back();
            m_KeywordSets[i] = m_KeywordSets.back();
            m_SubPrograms.pop_back();
            m_KeywordSets.pop_back();
        }
    }
}

void Program::UpdateShadowKeywordUsage()
{
    const uint64_t shadowBits = (1ull << kKeywordShadowsDepth) | (1ull << kKeywordShadowsScreen) |
                                (1ull << kKeywordShadowsCube);
    m_UsesShadowKeywords = false;
    for (const ShaderKeywordSet& keywords : m_KeywordSets)
        if ((keywords.words[0] & shadowBits) != 0)
            m_UsesShadowKeywords = true;
}
} // namespace ShaderDesc
