// Resolving a compute program's uniforms, blocks, textures, storage buffers and images into the
// description the dispatching code binds from.
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxDevice/GLES/GLESCompute.h"
#include "Runtime/GfxDevice/GLES/GLESProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

namespace
{
// Turns the parameters enumerated from a GL compute program into the lists used to bind its
// resources. ResolveProgramResources either fills an empty description or, on update, patches new
// binding numbers into the entries already there, matching them by name ID. The constant buffer
// and uniform lists are separate from the description and only grow here, while the description
// records which constant buffers the program uses and where. UniformOf gives loose uniforms and
// block members the same form.
ComputeUniformGLES UniformOf(const GpuProgramParameterList::ValueParameter& param)
{
    ComputeUniformGLES uniform;
    uniform.nameID = param.m_NameIndex;
    uniform.type = param.m_Type;
    uniform.location = param.m_Index;
    uniform.arraySize = param.m_ArraySize;
    // The parameter list keeps a vector as one row of n columns; the uniform setters take it as n rows.
    uniform.rows = param.m_IsMatrix ? param.m_RowCount : param.m_ColCount;
    // A three-component vector arrives as 1 x 3 and leaves as 3 x 1; the single column is what
    // sends it to the vector setters in UpdateConstants.
    uniform.columns = param.m_IsMatrix ? param.m_ColCount : 1;
    return uniform;
}

// Linear search in which the first match wins; null when there is none. The result points into the
// array, so it must not be kept across a change to the array's length.
template <class T>
T* FindByName(dynamic_array<T>& entries, int32_t nameID)
{
    for (T& entry : entries)
        if (entry.nameID == nameID)
            return &entry;
    return nullptr;
}
} // namespace

// With update false the description is rebuilt from the program. With update true its entries stay
// and take the program's current bindings, and buffers the program does not report are removed.
void ComputeStateGLES::ResolveProgramResources(ComputeProgram* program, ComputeProgramDescriptionGLES& description,
                                               ComputeConstantBufferListGLES& constantBuffers,
                                               ComputeUniformListGLES& uniforms, bool update)
{
    if (program == nullptr)
        return;
    if (!update)
    {
        description.buffers.clear();
        description.bufferCompanions.clear();
        description.textures.clear();
        description.images.clear();
    }
    // Cleared in both modes, as the loop below rebuilds it each time. Doing so before the next
    // return leaves no old bindings behind for an unusable program.
    description.constantBuffers.clear();
    if (program->program == 0 || program->program == kGLUnknownName)
        return;

    m_Api.UseProgram(program->program, false);
    GpuProgramParameterList params;
    EnumerateGlslProgramParameters(m_Api, program->program, params, nullptr, "compute program");

    // Appended without a search by name, and the list is not cleared here, unlike those of the
    // description.
    for (const GpuProgramParameterList::ValueParameter& param : params.GetValueParams())
        uniforms.push_back(UniformOf(param));

    for (const GpuProgramParameterList::ConstantBuffer& cb : params.GetConstantBuffers())
    {
        // An entry left by an earlier call is reused, with the size it already has, so each name
        // is added once.
        ComputeConstantBufferDescGLES* entry = FindByName(constantBuffers, cb.m_NameIndex);
        if (entry == nullptr)
        {
            ComputeConstantBufferDescGLES added;
            added.nameID = cb.m_NameIndex;
            added.size = cb.m_Size;
            constantBuffers.push_back(std::move(added));
            // Looked up again because the push moved the data into the array, and the pointer has
            // to refer to the stored entry.
            entry = FindByName(constantBuffers, cb.m_NameIndex);
            if (entry == nullptr)
                continue; // the list could not grow (reported by the array)
        }
        // Filled only while empty, so that resolving again does not double the members.
        if (entry->members.empty())
            for (const GpuProgramParameterList::ValueParameter& member : cb.m_ValueParams)
                entry->members.push_back(UniformOf(member));
        // The bind index belongs to this program, so it goes into the description and not into the
        // entry shared by name.
        description.constantBuffers.push_back(ComputeConstantBufferBindingGLES{cb.m_NameIndex, cb.m_BindIndex});
    }

    for (const GpuProgramParameterList::TextureParameter& texture : params.GetTextureParams())
    {
        if (!update)
        {
            description.textures.push_back(ComputeTextureResourceGLES{texture.m_NameIndex, -1, texture.m_Index,
                                                                      texture.m_SamplerIndex, texture.m_Dim});
            continue;
        }
        // Textures are searched before images, and a name in neither list is ignored.
        if (ComputeTextureResourceGLES* entry = FindByName(description.textures, texture.m_NameIndex))
        {
            entry->unit = texture.m_Index;
            // A negative sampler index leaves the entry's sampler word and dimension untouched;
            // only the unit changes.
            if (texture.m_SamplerIndex >= 0)
            {
                entry->samplerWord = texture.m_SamplerIndex;
                entry->dimension = texture.m_Dim;
            }
        }
        else if (ComputeResourceGLES* image = FindByName(description.images, texture.m_NameIndex))
        {
            image->binding = (uint32_t)texture.m_Index;
        }
    }

    const dynamic_array<GpuProgramParameterList::BufferParameter>& buffers = params.GetBufferParams();
    if (!update)
    {
        for (const GpuProgramParameterList::BufferParameter& buffer : buffers)
        {
            description.buffers.push_back(ComputeResourceGLES{buffer.m_NameIndex, -1, (uint32_t)buffer.m_Index});
            // Pushed in step with the buffer, so that one index addresses both lists.
            description.bufferCompanions.push_back(ComputeBufferCompanionGLES{4, 0});
        }
    }
    else
    {
        // The companions come with the description; a list that does not run parallel to the buffers
        // is left alone past its end rather than read there.
        dynamic_array<ComputeBufferCompanionGLES>& companions = description.bufferCompanions;
        if (companions.size() != description.buffers.size())
            ErrorString(FormatString("ComputeShader: %zu buffers but %zu buffer companions", description.buffers.size(),
                                     companions.size())
                            .c_str());
        // Runs from the last entry down, so an erase moves only entries already visited. The test
        // comes before the decrement, so an empty list never uses a wrapped index.
        for (size_t i = description.buffers.size(); i-- > 0;)
        {
            ComputeResourceGLES& entry = description.buffers[i];
            const GpuProgramParameterList::BufferParameter* found = nullptr;
            for (const GpuProgramParameterList::BufferParameter& buffer : buffers)
                if (buffer.m_NameIndex == entry.declaredNameID)
                {
                    found = &buffer;
                    break;
                }
            if (found != nullptr)
            {
                // Only the low 16 bits are replaced: 0x00030002 with new index 5 becomes
                // 0x00030005.
                entry.binding = (entry.binding & 0xFFFF0000u) | ((uint32_t)found->m_Index & 0xFFFFu);
                if (i < companions.size())
                    companions[i].binding = found->m_Index;
                continue;
            }
            // The program does not report this buffer, so it goes, along with the companion at the
            // same index to keep both lists aligned.
            description.buffers.erase(description.buffers.begin() + i);
            if (i < companions.size())
                companions.erase(companions.begin() + i);
        }
    }

    const dynamic_array<int32_t>& images = params.GetImageBindings();
    // The list is flat pairs of name ID and unit. Testing i + 1 keeps the second read in range:
    // five values give two pairs and the last is ignored.
    for (size_t i = 0; i + 1 < images.size(); i += 2)
    {
        const int32_t nameID = images[i], unit = images[i + 1];
        if (!update)
            description.images.push_back(ComputeResourceGLES{nameID, -1, (uint32_t)unit});
        else if (ComputeResourceGLES* entry = FindByName(description.images, nameID))
            entry->binding = (uint32_t)unit;
    }
}
