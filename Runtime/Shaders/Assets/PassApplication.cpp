// The device side of the shader runtime: state sets, program hand-over, the parameter lists of
// variants and the program device that forwards to the current graphics device.
#include "Runtime/Shaders/Assets/PassApplication.h"

#include <cmath>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Hash/MurmurHash2.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/Assets/GrabPass.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/ParserTree.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"

namespace ShaderDesc
{
namespace
{
// Seed of both the state key and the parameter hash, so equal bytes hash alike only while it stays
// the same.
constexpr uint32_t kHashSeed = 0x9747b28cu;
// Key and hash buffers up to this size stay on the stack.
constexpr size_t kStackHashBytes = 1984;
// Bounds the restarts in SelectPrograms(): the tenth unsupported result sets failed instead of
// starting another round.
constexpr int32_t kMaxSelectionRetries = 10;

// The program device of the current graphics device; renderer 4 while there is none.
class GfxShaderProgramDevice final : public ShaderProgramDevice
{
public:
    // The device is looked up on each call and never cached, so a replaced or destroyed device is
    // noticed at once.
    int32_t GetRenderer() const override
    {
        GfxDevice* device = GetGfxDevicePtr();
        return device != nullptr ? device->GetRenderer() : 4;
    }
    GpuProgram* CreateGpuProgram(const char* source, ShaderDesc::GpuProgramOutput& output) override
    {
        GfxDevice* device = GetGfxDevicePtr();
        if (device == nullptr)
            return nullptr;
        ::GpuProgramOutput deviceOutput;
        GpuProgram* program = device->CreateGpuProgram(source, deviceOutput);
        // The parameter list changes hands here: the pointer goes to output and is cleared in
        // deviceOutput, which leaves one holder.
        if (deviceOutput.m_Params != nullptr)
        {
            output.parameters = deviceOutput.m_Params;
            deviceOutput.m_Params = nullptr;
        }
        // Without channels from the device, hasChannels and channels keep whatever the caller put
        // there.
        if (deviceOutput.m_Channels != nullptr)
        {
            output.hasChannels = true;
            output.channels = ToShaderChannels(*deviceOutput.m_Channels);
        }
        return program;
    }
    void SetDebugLabel(GpuProgram* program, const char* name) override
    {
        if (GfxDevice* device = GetGfxDevicePtr())
            device->SetDebugLabel5(program, name);
    }
    bool IsGpuProgramSupported(const GpuProgram* program) const override
    {
        return program != nullptr && program->IsSupported();
    }
    // A program can outlive the device. While a device exists it does the destroying; after that
    // the memory is returned directly under the shader label.
    void DestroyGpuProgram(GpuProgram* program) override
    {
        if (program == nullptr)
            return;
        if (GfxDevice* device = GetGfxDevicePtr())
            device->DestroyGpuProgram(program);
        else
            VexelDelete(program, kMemShader);
    }
    void DestroyParameterList(GpuProgramParameterList* parameters) override
    {
        VexelDelete(parameters, kMemShader);
    }
};

// Holds no state of its own. InstallShaderDeviceSide() hands out its address, so it has to be an
// object that lives as long as the process.
GfxShaderProgramDevice gProgramDevice;
// Read near the end of ShaderState::Apply() to choose between setting the full stencil state and
// passing on just the reference.
bool gShadersOwnStencil = true;

// A value from data made an integer: NaN gives the fallback, anything else is clamped as a float
// first so that the conversion is always defined.
int32_t ClampToInt(float value, int32_t lo, int32_t hi, int32_t fallback)
{
    // NaN has to be tested first: both comparisons below are false for it, and it would reach the
    // cast. Infinities end at lo or hi. Values in between are cut toward zero, so 7.9 in the range
    // 0 to 8 gives 7.
    if (std::isnan(value))
        return fallback;
    if (value <= (float)lo)
        return lo;
    if (value >= (float)hi)
        return hi;
    return (int32_t)value;
}

// Largest float below 2^31, so that clamped values convert without overflow.
constexpr int32_t kIntFloatLimit = 2147483520;

// A state value is either a literal, marked by propertyID -1, or the name of a property whose
// current value is fetched. The result is unchecked and may be NaN or out of range, so callers
// clamp or test it.
float Resolve(const StateValue& v, const PropertySheet* sheet, const GlobalShaderState* global)
{
    if (v.propertyID == -1)
        return v.value;
    return PropertySheet::GetFloatValue(sheet, global, v.propertyID, nullptr);
}

// True only for the literals 8, 0, 0, 0. A set bound to a property never counts as default, even
// if the property currently holds those numbers, so such a set still enables stencil in
// BuildStateSet().
bool IsDefaultOpSet(const StencilOpSet& ops)
{
    auto literal = [](const StateValue& v, float f) { return v.propertyID == -1 && v.value == f; };
    return literal(ops.comp, 8.0f) && literal(ops.pass, 0.0f) && literal(ops.fail, 0.0f) &&
           literal(ops.zFail, 0.0f);
}

// One stencil op set after lookup and clamping, narrow enough to copy straight into the device's
// stencil description.
struct ResolvedOps
{
    uint8_t comp, pass, fail, zFail;
};

ResolvedOps ResolveOps(const StencilOpSet& ops, const PropertySheet* sheet, const GlobalShaderState* global)
{
    ResolvedOps r;
    // NaN falls back to the same numbers IsDefaultOpSet() compares with: 8 for the comparison and
    // 0 for the operations.
    r.comp = (uint8_t)ClampToInt(Resolve(ops.comp, sheet, global), 0, 8, 8);
    r.pass = (uint8_t)ClampToInt(Resolve(ops.pass, sheet, global), 0, 7, 0);
    r.fail = (uint8_t)ClampToInt(Resolve(ops.fail, sheet, global), 0, 7, 0);
    r.zFail = (uint8_t)ClampToInt(Resolve(ops.zFail, sheet, global), 0, 7, 0);
    return r;
}

// Builds the set with key 0, the key ComputeStateKey() returns for a state without properties.
// There is no sheet at this point, so bound values can come only from the global state.
void BuildDefaultStateSet(ShaderState& state)
{
    GlobalShaderState* global = GetGlobalShaderStatePtr();
    state.BuildStateSet(0, nullptr, global);
}

// Turns a parsed record into what a variant needs at draw time: its vertex channels and, if it has
// parameters, a new parameter list. The channels are set before the early return, so a variant
// without parameters still gets them.
void FillSubProgram(SubProgram& sub, const ParserSubProgram& record)
{
    // Vertex bindings from the Bind commands; without any the position feeds the first attribute.
    VertexChannels channels;
    for (int32_t i = 0; i < kVertexComponentCount; ++i)
        channels.source[i] = record.channels.source[i];
    channels.attributeMask = (int32_t)record.channels.targetMask;
    channels.channelMask = (int32_t)record.channels.sourceMask;
    if (channels.attributeMask == 0 && channels.channelMask == 0)
    {
        channels.source[0] = 0;
        channels.attributeMask = 1;
        channels.channelMask = 1;
    }
    sub.SetChannels(channels);

    if (record.vectorParams.empty() && record.matrixParams.empty() && record.constantBuffers.empty() &&
        record.textureParams.empty() && record.bufferParams.empty())
        return;
    // Allocated only once there is something to put in it; a record without parameters leaves the
    // sub-program's list untouched. The pointer is handed to the sub-program at the end.
    GpuProgramParameterList* list = VexelNew<GpuProgramParameterList>(kMemShader);
    for (const ParserVectorParam& p : record.vectorParams)
        list->AddVectorParam(p.index, p.baseType, p.dimension, p.name.c_str(), -1, nullptr);
    for (const ParserMatrixParam& p : record.matrixParams)
        list->AddMatrixParam(p.index, p.baseType, p.name.c_str(), p.rowCount, 4, -1, nullptr);
    GfxDevice* device = GetGfxDevicePtr();
    for (const ParserConstantBuffer& cb : record.constantBuffers)
    {
        // The binding is matched by name and the first match wins. A buffer without one is still
        // added, with index -1.
        int32_t bindIndex = -1;
        for (const ParserConstantBufferBinding& binding : record.constantBufferBindings)
            if (binding.name == cb.name)
            {
                bindIndex = binding.index;
                break;
            }
        // Sizes are the parser's non-negative numbers; rounded up to whole vectors.
        const int64_t size = ((int64_t)(cb.size > 0 ? cb.size : 0) + 15) / 16 * 16;
        // The sum is done in 64 bits so that it cannot wrap. A size of 20 becomes 32, while
        // 2147483647 becomes 2147483648, which no longer fits an int32_t. Such a buffer is left
        // out together with its vector and matrix parameters.
        if (size > INT32_MAX)
        {
            ErrorString("Constant buffer is too large");
            continue;
        }
        // The index returned here ties the parameters below to this buffer; those outside any
        // buffer were added with -1 above.
        const int32_t index = list->AddConstantBuffer(cb.name.c_str(), (int32_t)size, bindIndex);
        if (device != nullptr)
            device->RegisterConstantBuffer(InternPropertyName(cb.name.c_str()), (int32_t)size);
        for (const ParserVectorParam& p : cb.vectorParams)
            list->AddVectorParam(p.index, p.baseType, p.dimension, p.name.c_str(), index, nullptr);
        for (const ParserMatrixParam& p : cb.matrixParams)
            list->AddMatrixParam(p.index, p.baseType, p.name.c_str(), p.rowCount, 4, index, nullptr);
    }
    list->MakeReady();
    for (const ParserTextureParam& p : record.textureParams)
        list->AddTextureParam(p.unit, p.samplerIndex, p.name.c_str(), p.dimension, nullptr);
    for (const ParserBufferParam& p : record.bufferParams)
        list->AddBufferParam(p.index, p.name.c_str(), nullptr, -1, 0);
    sub.SetParameters(list);
}

// A buffer of n bytes on the stack up to the limit, else in temporary memory.
class HashBuffer
{
public:
    // m_Data may point into the object itself, so use it as a local and do not copy it. The limit
    // of 1984 bytes holds 496 floats; a 497th moves the buffer to temporary memory.
    explicit HashBuffer(size_t bytes) : m_Heap(kMemTempAlloc)
    {
        if (bytes <= kStackHashBytes)
            m_Data = m_Stack;
        else
        {
            m_Heap.resize_initialized(bytes, 0);
            m_Data = m_Heap.data();
        }
        // The heap case was already zeroed by the resize, so its length here is 0. Zeroed bytes
        // matter because gaps left unwritten are hashed too.
        std::memset(m_Data, 0, bytes <= kStackHashBytes ? bytes : 0);
    }
    uint8_t* data() { return m_Data; }

private:
    uint8_t m_Stack[kStackHashBytes];
    dynamic_array<uint8_t> m_Heap;
    uint8_t* m_Data;
};

bool IsFragmentKind6(SubProgram* fragment)
{
    // Kind 6 is a program the fragment stage alone can run; this engine's device programs never
    // report it, so the check stays false here.
    (void)fragment;
    return false;
}
} // namespace

// Copies the two masks unchanged and turns the device's unbound marker into -1. ToDeviceChannels()
// is the reverse.
VertexChannels ToShaderChannels(const VertexChannelBindings& bindings)
{
    VertexChannels channels;
    channels.attributeMask = (int32_t)bindings.m_SlotMask;
    channels.channelMask = (int32_t)bindings.m_ChannelMask;
    for (int32_t i = 0; i < kVertexAttributeSlotCount; ++i)
        channels.source[i] = bindings.m_Channels[i] == kUnboundAttributeSlot ? -1 : (int8_t)bindings.m_Channels[i];
    return channels;
}

// Any negative source becomes the unbound marker, so a conversion to shader channels and back
// keeps unbound slots unbound.
VertexChannelBindings ToDeviceChannels(const VertexChannels& channels)
{
    VertexChannelBindings bindings;
    bindings.m_SlotMask = (uint32_t)channels.attributeMask;
    bindings.m_ChannelMask = (uint32_t)channels.channelMask;
    for (int32_t i = 0; i < kVertexAttributeSlotCount; ++i)
        bindings.m_Channels[i] = channels.source[i] < 0 ? kUnboundAttributeSlot : (uint8_t)channels.source[i];
    return bindings;
}

// Gives the shader runtime its way to the device: the program device creates variants, and the two
// hooks build default state sets and fill sub-programs from parsed records.
void InstallShaderDeviceSide()
{
    SetShaderProgramDevice(&gProgramDevice);
    ShaderRuntimeDeviceHooks hooks;
    hooks.buildDefaultStateSet = &BuildDefaultStateSet;
    hooks.fillSubProgram = &FillSubProgram;
    SetShaderRuntimeDeviceHooks(hooks);
}

bool GetShadersOwnStencil()
{
    return gShadersOwnStencil;
}

void SetShadersOwnStencil(bool owns)
{
    gShadersOwnStencil = owns;
}

// Hashes the current values of the listed properties, so materials with equal values share one
// state set. The order of the list counts, and the raw float bits are hashed, so 0.0 and -0.0 give
// different keys. Three properties hash 12 bytes. An empty list gives 0, the key of the default
// set.
int32_t ComputeStateKey(const dynamic_array<int32_t>& properties, const PropertySheet* sheet,
                        const GlobalShaderState* global)
{
    if (properties.empty())
        return 0;
    const size_t bytes = properties.size() * sizeof(float);
    HashBuffer buffer(bytes);
    for (size_t i = 0; i < properties.size(); ++i)
    {
        const float value = PropertySheet::GetFloatValue(sheet, global, properties[i], nullptr);
        std::memcpy(buffer.data() + i * sizeof(float), &value, sizeof(float));
    }
    return (int32_t)MurmurHash2(buffer.data(), (int32_t)bytes, kHashSeed);
}

// Returns the set stored under key or creates it by resolving each state value, clamping it and
// making the four device objects. A stored set is returned without looking at the values again, so
// the key has to stand for them. Without a device nothing is stored and the result is null, unless
// the set already exists. The result points into stateSets and is not a copy.
const ShaderStateSet* ShaderState::BuildStateSet(int32_t key, const PropertySheet* sheet,
                                                 const GlobalShaderState* global)
{
    if (const ShaderStateSet* existing = FindStateSet(key))
        return existing;
    GfxDevice* device = GetGfxDevicePtr();
    if (device == nullptr)
        return nullptr;

    GfxBlendState blend;
    blend.srcColor = (uint8_t)ClampToInt(Resolve(srcBlend, sheet, global), 0, 10, 1);
    blend.dstColor = (uint8_t)ClampToInt(Resolve(dstBlend, sheet, global), 0, 10, 0);
    blend.srcAlpha = (uint8_t)ClampToInt(Resolve(srcBlendAlpha, sheet, global), 0, 10, 1);
    blend.dstAlpha = (uint8_t)ClampToInt(Resolve(dstBlendAlpha, sheet, global), 0, 10, 0);
    blend.colorOp = (uint8_t)ClampToInt(Resolve(blendOp, sheet, global), 0, 35, 0);
    blend.alphaOp = (uint8_t)ClampToInt(Resolve(blendOpAlpha, sheet, global), 0, 35, 0);
    blend.colorWriteMask = (uint32_t)ClampToInt(Resolve(colorMask, sheet, global), 0, 15, 15);
    // Any number other than 0 turns this on; NaN turns it off. Depth write below treats NaN the
    // other way and stays on.
    const float alphaToMaskValue = Resolve(alphaToMask, sheet, global);
    blend.alphaToMask = (!std::isnan(alphaToMaskValue) && alphaToMaskValue != 0.0f) ? 1 : 0;

    GfxDepthState depth;
    const float write = Resolve(zWrite, sheet, global);
    depth.write = std::isnan(write) ? 1 : (write != 0.0f ? 1 : 0);
    depth.compare = (uint8_t)ClampToInt(Resolve(zTest, sheet, global), 0, 8, 4);

    GfxRasterState raster;
    raster.cullMode = ClampToInt(Resolve(cullMode, sheet, global), 0, 2, 2);
    // Bounds of plus and minus 2147483520 are exact as floats. INT32_MAX would round up to 2^31,
    // which does not fit the integer.
    raster.depthBias = ClampToInt(Resolve(depthBias, sheet, global), -kIntFloatLimit, kIntFloatLimit, 0);
    const float slope = Resolve(slopeScaledDepthBias, sheet, global);
    // Tested with isfinite because this value stays a float and has no clamp that would catch an
    // infinity.
    raster.slopeScaledDepthBias = std::isfinite(slope) ? slope : 0.0f;

    GfxStencilState stencilDesc;
    stencilDesc.readMask = (uint8_t)ClampToInt(Resolve(readMask, sheet, global), 0, 255, 255);
    stencilDesc.writeMask = (uint8_t)ClampToInt(Resolve(writeMask, sheet, global), 0, 255, 255);
    // stencil[1] serves front faces and stencil[2] back faces unless stencil[0] is set. With cull
    // mode 0 stencil[0] replaces both; with 1 it replaces the back set and with 2 the front set,
    // while the other face keeps its own.
    const StencilOpSet* front = &stencil[1];
    const StencilOpSet* back = &stencil[2];
    if (!IsDefaultOpSet(stencil[0]))
    {
        if (raster.cullMode == 0)
            front = back = &stencil[0];
        else if (raster.cullMode == 1)
            back = &stencil[0];
        else
            front = &stencil[0];
    }
    // A default set leaves the description's initial values alone. Stencil is enabled as soon as
    // one of the two faces has something other than the default.
    if (!IsDefaultOpSet(*front))
    {
        const ResolvedOps ops = ResolveOps(*front, sheet, global);
        stencilDesc.frontCompare = ops.comp;
        stencilDesc.frontPass = ops.pass;
        stencilDesc.frontFail = ops.fail;
        stencilDesc.frontDepthFail = ops.zFail;
        stencilDesc.enabled = 1;
    }
    if (!IsDefaultOpSet(*back))
    {
        const ResolvedOps ops = ResolveOps(*back, sheet, global);
        stencilDesc.backCompare = ops.comp;
        stencilDesc.backPass = ops.pass;
        stencilDesc.backFail = ops.fail;
        stencilDesc.backDepthFail = ops.zFail;
        stencilDesc.enabled = 1;
    }

    ShaderStateSet set;
    set.key = key;
    set.blend = device->CreateBlendState(blend);
    set.depth = device->CreateDepthState(depth);
    set.raster = device->CreateRasterState(raster);
    set.stencil = device->CreateStencilState(stencilDesc);
    stateSets.push_back(set);
    return &stateSets.back();
}

// Picks one variant per slot for the requested keywords. An unsupported result makes the whole
// choice start again, since slots chosen earlier may no longer fit. If no usable choice comes out,
// the variants of the error shader are used. Slots can stay null, so callers check each one.
void ShaderState::SelectPrograms(::Shader* shader, const Pass* pass, SubProgram* out[kProgramSlotCount],
                                 const GlobalShaderState* global)
{
    (void)pass;
    const ShaderKeywordSet requested = global != nullptr ? global->keywords : ShaderKeywordSet();
    int32_t retries = 0;
    bool failed = false;
    for (int32_t slot = 0; slot < kProgramSlotCount; ++slot)
        out[slot] = nullptr;
    for (int32_t slot = 0; slot < kProgramSlotCount; ++slot)
    {
        Program* program = programs[slot];
        if (program == nullptr)
            continue;
        ShaderKeywordSet chosen;
        int32_t status = kProgramLookupOK;
        out[slot] = program->FindSubProgram(requested, chosen, status);
        if (status != kProgramLookupUnsupported)
            continue;
        // The mark goes on each program of the pass, not just on the one that failed, so the next
        // round judges the stages by the same marks. Both the requested set and the set actually
        // found are marked.
        for (Program* other : programs)
            if (other != nullptr)
            {
                other->MarkUnsupported(requested);
                other->MarkUnsupported(chosen);
            }
        for (int32_t i = 0; i < kProgramSlotCount; ++i)
            out[i] = nullptr;
        // The loop's increment turns -1 into 0, so the search restarts at the first slot. Results
        // one to nine restart; the tenth sets failed, and whatever later slots still find is
        // cleared below.
        if (++retries < kMaxSelectionRetries)
            slot = -1;
        else
            failed = true;
    }
    if (retries > 0)
    {
        // Gathers the programs' marks in the state before FinishPrograms() runs;
        // hasUnsupportedProgram is tested only afterwards.
        for (Program* program : programs)
            if (program != nullptr)
                for (const ShaderKeywordSet& set : program->GetUnsupportedSets())
                    unsupportedKeywordSets.push_back(set);
        FinishPrograms();
    }
    // Retries alone do not force the fallback: a later round may have found variants that work,
    // and these are kept.
    const bool needsFallback = failed || (retries > 0 && hasUnsupportedProgram) ||
                               (out[1] == nullptr && out[2] != nullptr && IsFragmentKind6(out[2]));
    if (!needsFallback)
        return;

    for (int32_t i = 0; i < kProgramSlotCount; ++i)
        out[i] = nullptr;
    ParsedShader* errorForm = GetErrorShaderForm();
    SubShader* errorSub = errorForm != nullptr ? errorForm->GetActiveSubShader() : nullptr;
    if (errorSub != nullptr && errorSub->GetPassCount() > 0)
    {
        // Takes the first variant of each slot in the first pass, whatever the keywords. Without
        // an error shader or a pass in it, all slots stay null and nothing is drawn with a
        // half-matched set of programs.
        const ShaderState& errorState = errorSub->GetPass(0)->state;
        for (int32_t i = 0; i < kProgramSlotCount; ++i)
        {
            Program* program = errorState.programs[i];
            if (program != nullptr && program->HasSubPrograms())
            {
                out[i] = program->GetSubProgram(0);
                out[i]->GetGpuProgram();
            }
        }
    }
    if (shader != nullptr)
    {
        if (retries > 0)
            QueueShaderTrim(shader);
        else
            QueueShaderFallBack(shader);
    }
}

// Sets programs first, then blend, depth and raster state, then stencil. The result is the vertex
// channels of slot 1, pointing into the chosen sub-program; it is null without a device or when
// slot 1 is empty.
const VertexChannels* ShaderState::Apply(int32_t key, const PropertySheet* sheet, const GlobalShaderState* global,
                                         ::Shader* shader, const Pass* pass)
{
    GfxDevice* device = GetGfxDevicePtr();
    if (device == nullptr)
        return nullptr;
    SubProgram* chosen[kProgramSlotCount];
    SelectPrograms(shader, pass, chosen, global);
    const PropertySheet* globals = global != nullptr ? global->properties : nullptr;

    // A device that says it is threadable but is not of that type gives null here and takes the
    // main thread path.
    GfxThreadableDevice* threadable = device->IsThreadable() ? dynamic_cast<GfxThreadableDevice*>(device) : nullptr;
    if (threadable != nullptr)
    {
        GpuProgram* gpuPrograms[kProgramSlotCount] = {};
        const GpuProgramParameterList* params[kProgramSlotCount] = {};
        dynamic_array<uint8_t> buffers[kProgramSlotCount] = {
            dynamic_array<uint8_t>(kMemTempAlloc), dynamic_array<uint8_t>(kMemTempAlloc),
            dynamic_array<uint8_t>(kMemTempAlloc), dynamic_array<uint8_t>(kMemTempAlloc),
            dynamic_array<uint8_t>(kMemTempAlloc), dynamic_array<uint8_t>(kMemTempAlloc)};
        const uint8_t* values[kProgramSlotCount] = {};
        for (int32_t i = 0; i < kProgramSlotCount; ++i)
        {
            if (chosen[i] == nullptr)
                continue;
            gpuPrograms[i] = chosen[i]->GetGpuProgram();
            GpuProgramParameterList* list = chosen[i]->GetParameters();
            params[i] = list;
            if (list == nullptr)
                continue;
            // The list has to be ready before its size is asked for, because that size decides how
            // much memory PrepareValues() gets.
            list->EnsureReady();
            buffers[i].resize_initialized((size_t)list->GetValuesSize(), 0);
            list->PrepareValues(sheet, globals, buffers[i].data(), buffers[i].data(), nullptr, nullptr);
            values[i] = buffers[i].data();
        }
        // The value pointers lead into buffers that are freed when this block ends. Slots without
        // a program or list pass null.
        threadable->SetShadersThreadable(gpuPrograms, params, values);
    }
    else
        device->SetShadersMainThread(chosen, sheet, globals);

    int32_t useKey = key;
    // The caller's key does not cover such a state, so the key is worked out from the values in
    // force now, and the matching set is built on first use.
    if (refersToUndeclared)
    {
        useKey = ComputeStateKey(referencedProperties, sheet, global);
        BuildStateSet(useKey, sheet, global);
    }
    const ShaderStateSet* set = FindStateSet(useKey);
    // An unknown key falls back to the first stored set, and only an empty list leads to building
    // the default set.
    if (set == nullptr)
        set = !stateSets.empty() ? &stateSets[0] : BuildStateSet(0, nullptr, global);
    if (set != nullptr)
    {
        device->SetBlendState(set->blend);
        device->SetDepthState(set->depth);
        device->SetRasterState(set->raster);
        // The reference is not part of the state set. It is resolved on each apply, so passes that
        // differ only in it share a set. A value of 300 becomes 255.
        const int32_t reference = ClampToInt(Resolve(stencilRef, sheet, global), 0, 255, 0);
        // While a render loop owns the stencil buffer the pass leaves its state alone and hands its
        // reference to the loop through the device's user stencil bits.
        if (gShadersOwnStencil)
            device->SetStencilState(set->stencil, reference);
        else
            device->SetStencilRefBits(reference);
    }
    return chosen[1] != nullptr ? &chosen[1]->GetChannels() : nullptr;
}

// Only a normal pass sets programs and state and can return channels. For a grab pass, null is the
// regular result.
const VertexChannels* Pass::ApplyPass(int32_t key, const PropertySheet* sheet, const GlobalShaderState* global,
                                      ::Shader* shader)
{
    switch (passType)
    {
        case kPassNormal: return state.Apply(key, sheet, global, shader, this);
        case kPassGrab: ApplyGrabPass(grabTextureName); return nullptr;
        default: return nullptr;
    }
}

// Hashes a block made of the pass address, the requested keywords and the prepared values of each
// chosen variant. Because the address is included, the hash means something only within this run
// and while the pass exists. Unlike SelectPrograms() it neither retries nor falls back.
uint32_t Pass::ComputeParameterHash(const ShaderKeywordSet& keywords, const PropertySheet* sheet,
                                    const GlobalShaderState* global, ::Shader* shader)
{
    (void)shader;
    const PropertySheet* globals = global != nullptr ? global->properties : nullptr;
    SubProgram* chosen[kProgramSlotCount] = {};
    // The header takes 24 bytes: 8 for the pass address and 16 for the keyword words. Two variants
    // with 64 and 32 bytes of values make 120 in all.
    size_t bytes = 24;
    for (int32_t i = 0; i < kProgramSlotCount; ++i)
    {
        if (state.programs[i] == nullptr)
            continue;
        ShaderKeywordSet chosenKeywords;
        int32_t status = kProgramLookupOK;
        chosen[i] = state.programs[i]->FindSubProgram(keywords, chosenKeywords, status);
        if (chosen[i] != nullptr && chosen[i]->GetParameters() != nullptr)
        {
            chosen[i]->GetParameters()->EnsureReady();
            bytes += (size_t)chosen[i]->GetParameters()->GetValuesSize();
        }
    }
    HashBuffer buffer(bytes);
    uint8_t* data = buffer.data();
    // On a platform with 4-byte pointers the copy below fills half of the first 8 bytes; the rest
    // has to be zero for a stable hash.
    std::memset(data, 0, 24);
    const Pass* self = this;
    std::memcpy(data, &self, sizeof(self) < 8 ? sizeof(self) : 8);
    std::memcpy(data + 8, keywords.words, 16);
    uint8_t* cursor = data + 24;
    for (int32_t i = 0; i < kProgramSlotCount; ++i)
    {
        if (chosen[i] == nullptr || chosen[i]->GetParameters() == nullptr)
            continue;
        // This walk uses the same slots and the same test as the sizing loop above. If the two
        // differed, the cursor would run past the buffer or leave part of it unused.
        GpuProgramParameterList* list = chosen[i]->GetParameters();
        const int32_t size = list->GetValuesSize();
        std::memset(cursor, 0, (size_t)size);
        list->PrepareValues(sheet, globals, cursor, cursor, nullptr, nullptr);
        cursor += size;
    }
    return MurmurHash2(data, (int32_t)bytes, kHashSeed);
}
} // namespace ShaderDesc
