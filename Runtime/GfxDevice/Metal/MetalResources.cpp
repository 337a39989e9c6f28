// The Metal device's programs and constants, texture records and uploads, samplers, render surfaces
// and the application layer's final blit.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/Half.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/Metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/GfxTypes/PVRTCDecompressor.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

namespace
{
// Compares the real device with the one GfxDeviceMetal reports alive, and falls back to
// dynamic_cast when they differ. The result is null when the real device is not a Metal one, so
// callers test it.
GfxDeviceMetal* MetalDevice()
{
    // Asked for every program a draw applies: the device that is alive is known without a cast.
    GfxDevice* real = GetRealGfxDevicePtr();
    GfxDeviceMetal* alive = GfxDeviceMetal::Alive();
    // The cast to the base comes before the comparison so that both sides are addresses of the
    // same base object.
    if (real != nullptr && real == static_cast<GfxDevice*>(alive))
        return alive;
    return dynamic_cast<GfxDeviceMetal*>(real);
}

// Engine texture format -> (upload format, linear pixel format, sRGB pixel format).
struct MetalFormatRow
{
    // The engine format the pixels are handed to Metal in. When it differs from the texture's own
    // format, UploadTexture converts every slice first.
    int32_t upload;
    uint64_t linear;
    // Equal to linear where the table has no separate sRGB format; an sRGB request then gets the
    // linear one.
    uint64_t srgb;
};

// Formats 2, 3, 5 and 8 are the ones converted on upload: 3, for example, gives {4, 70, 71}, so
// its pixels are rewritten as format 4 and the texture is made with 70, or 71 for sRGB. The other
// rows name their own format and go up as they are.
MetalFormatRow MetalTextureFormat(int32_t format)
{
    switch (format)
    {
    case 1:
        return {1, 1, 1};
    case 2:
        return {13, 42, 42};
    case 3:
    case 5:
    case 8:
    case 4:
        return {4, 70, 71};
    case 6:
    case 20:
        return {format, 125, 125};
    case 7:
        return {7, 40, 40};
    case 9:
        return {9, 20, 20};
    case 13:
        return {13, 42, 42};
    case 14:
        return {14, 80, 81};
    case 15:
        return {15, 25, 25};
    case 16:
        return {16, 65, 65};
    case 17:
        return {17, 115, 115};
    case 18:
        return {18, 55, 55};
    case 19:
        return {19, 105, 105};
    case 30:
        return {30, 160, 161};
    case 31:
        return {31, 164, 165};
    case 32:
        return {32, 162, 163};
    case 33:
        return {33, 166, 167};
    case 41:
        return {41, 170, 170};
    case 42:
        return {42, 172, 172};
    case 43:
        return {43, 174, 174};
    case 44:
        return {44, 176, 176};
    case 45:
        return {45, 180, 181};
    case 46:
        return {46, 182, 183};
    case 47:
        return {47, 178, 179};
    default:
        // A pixel format of 0 is the sign for "no such format"; UploadTexture tests it before
        // making anything.
        return {format, 0, 0};
    }
}

// The render target counterpart of MetalTextureFormat, with its own numbering of formats. sRGB
// changes the answer only for 0, 20, 7 and 16; a format outside the table gives 0.
uint64_t RenderTextureFormat(int32_t format, bool srgb)
{
    switch (format)
    {
    case 0:
    case 20:
        return srgb ? 81 : 80;
    case 2:
        return 115;
    case 4:
        return 40;
    case 5:
        return 42;
    case 6:
        return 41;
    case 7:
        return srgb ? 71 : 70;
    case 8:
        return 90;
    case 9:
        return 92;
    case 11:
        return 125;
    case 12:
        return 105;
    case 13:
        return 65;
    case 14:
        return 55;
    case 15:
        return 25;
    case 16:
        return srgb ? 11 : 10;
    case 17:
        return 123;
    case 18:
        return 103;
    case 19:
        return 53;
    default:
        return 0;
    }
}

// These are the formats for which replaceRegion must be given row and image sizes of 0, as Metal
// requires for PVRTC data.
bool IsPVRTCFormat(int32_t format)
{
    return format >= 30 && format <= 33;
}

// Goes back from a Metal pixel format to the engine format that MetalTextureFormat maps to it. The
// linear and sRGB numbers of a pair share one case, since the compressed bits are read alike: 162
// and 163 both become 32. Any other pixel format returns false with rgba untouched.
bool DecodePVRTC(uint64_t pixelFormat, uint32_t width, uint32_t height, const uint8_t* source, uint8_t* rgba)
{
    int32_t format = 0;
    switch (pixelFormat)
    {
    case 160:
    case 161:
        format = 30;
        break;
    case 164:
    case 165:
        format = 31;
        break;
    case 162:
    case 163:
        format = 32;
        break;
    case 166:
    case 167:
        format = 33;
        break;
    default:
        return false;
    }
    // The output is four bytes a pixel without row padding, so rgba must have room for width *
    // height * 4 bytes.
    return DecompressPVRTC(format, (int32_t)width, (int32_t)height, source, (int32_t)width * 4, rgba);
}

// Takes the pointer by reference and clears it, so a second call on the same field releases
// nothing. It gives up one reference; the texture lives on while another holder has one.
void ReleaseTexture(mtl::Texture*& texture)
{
    if (texture != nullptr)
        texture->release();
    texture = nullptr;
}

// Pairs with ReleaseTexture. Where one texture field replaces another, the new one is retained
// before the old is released, because both may be the same object with a single reference.
void Retain(mtl::Texture* texture)
{
    if (texture != nullptr)
        texture->retain();
}

// Writes n scalars of a value by the program's type table.
void StoreScalars(uint8_t* to, int32_t type, const float* values, int32_t count, bool propertyRule,
                  bool matrix)
{
    // Floats stay floats under both rules: the common case is one copy.
    if (type == 0)
    {
        std::memcpy(to, values, (size_t)count * 4);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const float v = values[i];
        // The program rule uses the type as it is. The property rule narrows the choice: a matrix
        // that is not float is stored as halves, and a vector keeps 3 and 4 but turns every other
        // type into a 32-bit integer. A value of type 2 thus takes one byte a scalar under the
        // program rule and four under the property rule.
        int32_t t = type;
        if (propertyRule)
        {
            if (matrix)
                t = type == 0 ? 0 : 3;
            else
                t = type == 0 ? 0 : type == 3 ? 3 : type == 4 ? 4 : 1;
        }
        switch (t)
        {
        case 0:
            std::memcpy(to + i * 4, &v, 4);
            break;
        case 2:
            // Any value other than zero becomes 1, including fractions such as 0.25 that an
            // integer conversion would drop.
            to[i] = v != 0.0f ? 1 : 0;
            break;
        case 3:
        {
            const uint16_t h = FloatToHalf(v);
            std::memcpy(to + i * 2, &h, 2);
            break;
        }
        case 4:
        {
            // The step through int32_t makes negative values wrap as expected: -1.0 becomes -1 and
            // then 0xFFFF. A direct conversion of a negative float to an unsigned type is
            // undefined.
            const uint16_t s = (uint16_t)(int32_t)v;
            std::memcpy(to + i * 2, &s, 2);
            break;
        }
        default:
        {
            // The conversion cuts towards zero, so 2.9 is stored as 2 and -2.9 as -2.
            const int32_t n = (int32_t)v;
            std::memcpy(to + i * 4, &n, 4);
            break;
        }
        }
    }
}

// Must agree with the widths StoreScalars writes under the same rule and matrix flag, because
// FittingValueBytes checks the room with this size before the scalars are stored.
int32_t ScalarBytes(int32_t type, bool propertyRule, bool matrix)
{
    if (propertyRule)
        return matrix ? (type == 0 ? 4 : 2) : (type == 0 ? 4 : (type == 3 || type == 4) ? 2 : 4);
    return type == 0 ? 4 : type == 2 ? 1 : (type == 3 || type == 4) ? 2 : 4;
}

// The bytes count scalars of a value take at offset, or -1 when they do not fit a block of blockSize.
int32_t FittingValueBytes(int32_t offset, int32_t blockSize, int32_t type, int32_t count, bool matrix,
                          bool propertyRule)
{
    const int32_t bytes = count * ScalarBytes(type, propertyRule, matrix);
    // The limit of 16 scalars keeps a value within the 64-byte buffers of the callers. Subtracting
    // from blockSize avoids adding to an offset that may be huge: three floats take 12 bytes, so
    // in a block of 64 they fit at offset 52 and are refused at 56.
    return offset < 0 || count <= 0 || count > 16 || offset > blockSize - bytes ? -1 : bytes;
}
} // namespace

// ---- programs ----

GpuProgramMetal* GpuProgramMetal::Create(const char* text)
{
    // Once allocated, the program is returned on every path. A failed compile or a missing entry
    // point marks it unsupported and leaves m_Function unset, so callers have to look at the mark
    // and not for null.
    GpuProgramMetal* program = VexelNew<GpuProgramMetal>(kMemShader);
    program->m_ProgramID = kGpuProgramMetal;
    if (text == nullptr)
        text = "";
    // Anything that does not start with the vertex tag counts as a fragment program.
    program->m_Stage = std::strncmp(text, "metal_vs", 8) == 0 ? 1 : 2;
    const size_t length = std::strlen(text);
    // The source starts after the eight characters of the tag and one separator.
    const char* source = length > 9 ? text + 9 : "";
    mtl::Ref<mtl::Library> library = CompileMetalLibrary(source);
    if (!library)
    {
        program->m_NotSupported = true;
        return program;
    }
    // The entry point's name is fixed: the shader text must define a function called exactly this,
    // whichever stage it is for.
    mtl::Ref<mtl::Function> function = library->newFunctionWithName("xlatMtlMain");
    if (!function)
    {
        PrintToConsole("Metal: Failed to get shader entry point '%s'\n", "xlatMtlMain");
        program->m_NotSupported = true;
        return program;
    }
    // detach moves the reference out of the local holder into m_Function; the destructor gives it
    // back.
    program->m_Function = function.detach();
    return program;
}

GpuProgramMetal::~GpuProgramMetal()
{
    if (m_Function != nullptr)
        m_Function->release();
}

bool GfxDeviceMetal::WritePropertyValue(uint8_t* block, int32_t blockSize, int32_t offset, int32_t type,
                                        int32_t components, bool matrix, const float* values,
                                        bool programRule)
{
    // A matrix is always 16 scalars, whatever components says, so values must then point at 16
    // floats. The conversion helpers take the property rule, hence programRule is passed on
    // inverted.
    const int32_t count = matrix ? 16 : components;
    if (block == nullptr || FittingValueBytes(offset, blockSize, type, count, matrix, !programRule) < 0)
        return false;
    StoreScalars(block + offset, type, values, count, !programRule, matrix);
    return true;
}

bool GfxDeviceMetal::WriteStageProperty(int32_t stage, int32_t offset, int32_t type, int32_t components,
                                        bool matrix, const float* values)
{
    // The counterpart of WritePropertyValue for the ring's current block. It always uses the
    // property rule, and returns false without writing when the stage has no block or the value
    // does not fit.
    const int32_t count = matrix ? 16 : components;
    const int32_t bytes = FittingValueBytes(offset, m_Ring.GetStageSize(stage), type, count, matrix, true);
    if (m_Ring.StageData(stage) == nullptr || bytes < 0)
        return false;
    // Made aside and written through the ring: a block a draw was given is carried forward first.
    uint8_t converted[64];
    // bytes is not negative here, so count is at most 16 and the 64 bytes of converted are enough
    // even for four-byte scalars.
    StoreScalars(converted, type, values, count, true, matrix);
    m_Ring.WriteStage(stage, offset, converted, (size_t)bytes);
    return true;
}

namespace
{
void ReportSkippedConstant(int32_t offset, int32_t blockSize)
{
    ErrorString(FormatString("Metal: a constant at offset %d does not fit its buffer of %d bytes; skipped",
                             offset, blockSize)
                    .c_str());
}

// Matrices and arrays take a 32-bit count and 16 floats in the value stream, others four floats.
bool TakesMatrixRecord(const GpuProgramParameterList::ValueParameter& p)
{
    // The two record sizes in the value stream are therefore 4 + 16 * 4 = 68 bytes and 4 * 4 = 16
    // bytes. Make has to step over parameters with exactly this rule, or every later source offset
    // would be wrong.
    return p.m_IsMatrix || p.m_ArraySize > 1;
}
} // namespace

// Works out once, for one parameter list and one block size, where each value lies in the stream
// and where it goes in the block. WriteProgramValues then only walks runs. It has to be made again
// when the list, its revision or the stage's size changes.
void MetalConstantLayout::Make(const GpuProgramParameterList& list, int32_t size)
{
    using Parameter = GpuProgramParameterList::ValueParameter;
    // Serials start at 1 and are not reused, so 0 can stand for "no layout" in the written
    // records.
    static uint64_t made = 0;
    serial = ++made;
    params = &list;
    revision = list.GetRevision();
    blockSize = size;
    textureCount = (uint32_t)list.GetTextureParams().size();
    const dynamic_array<GpuProgramParameterList::ConstantBuffer>& buffers = list.GetConstantBuffers();
    // -1 says that the list has no constant buffer at all, which LayOutBlock tells apart from a
    // buffer declared with 0 bytes.
    reserve = buffers.empty() ? -1 : buffers[0].m_Size;
    applies = !(buffers.empty() && list.GetValueParams().empty() && list.GetTextureParams().empty());
    builtinCount = 0;
    const BuiltinMatrixParamSlots& slots = list.GetBuiltinMatrixSlots();
    for (int32_t i = 0; i < 6; ++i)
    {
        const int32_t offset = slots.m_Slots[i].m_ParamIndex;
        // The whole 64-byte matrix must fit. In a block smaller than 64 bytes the upper limit is
        // negative, so no offset passes.
        if (offset >= 0 && offset <= size - 64)
        {
            // The matrices found are packed to the front: builtinIndex keeps which matrix it is,
            // and builtinAt where it goes.
            builtinIndex[builtinCount] = i;
            builtinAt[builtinCount] = offset;
            ++builtinCount;
        }
    }
    runs.resize_uninitialized(0);
    // The copy the next float value may carry on, or -1.
    int32_t head = -1;
    // Appends one entry and joins it to the run at head when it is a float copy that follows on in
    // both the stream and the block. Two four-float values at sources 0 and 16 and offsets 0 and
    // 16 become one run of 32 bytes and 2 entries. A three-float value ends a run, since its 12
    // bytes stop short of the next source at 16.
    auto add = [&](const Parameter& p, int32_t count, bool matrix, int32_t source)
    {
        MetalConstantRun r{};
        r.source = source;
        r.offset = p.m_Index;
        r.type = p.m_Type;
        // The clamp only keeps the count within its small field. A count outside 1 to 16 has
        // already no chance to be written, because FittingValueBytes refuses it below.
        r.count = (uint8_t)std::clamp(count, 0, 16);
        r.matrix = matrix ? 1 : 0;
        r.bytes = FittingValueBytes(p.m_Index, size, p.m_Type, count, matrix, false);
        r.kind = r.bytes < 0     ? MetalConstantRun::kSkipped
                 : p.m_Type == 0 ? MetalConstantRun::kCopy
                                 : MetalConstantRun::kConvert;
        r.bytes = std::max(0, r.bytes);
        r.runBytes = r.bytes;
        r.runEntries = 1;
        const size_t before = runs.size();
        // Decided before the entry is added, while head still names the last run. head is an index
        // and not a pointer because push_back may move the array.
        const bool carriesOn = r.kind == MetalConstantRun::kCopy && head >= 0 &&
                               runs[(size_t)head].source + runs[(size_t)head].runBytes == source &&
                               runs[(size_t)head].offset + runs[(size_t)head].runBytes == r.offset;
        runs.push_back(r);
        // Without room for the entry the layout serves this apply only.
        if (runs.size() == before)
        {
            params = nullptr;
            head = -1;
            return;
        }
        if (carriesOn)
        {
            // Only the head's totals grow; the joined entry keeps its own size. Readers therefore
            // step by runEntries from head to head, while the overlap test below can still look at
            // each entry alone.
            runs[(size_t)head].runBytes += r.bytes;
            runs[(size_t)head].runEntries += 1;
        }
        else
            head = r.kind == MetalConstantRun::kCopy ? (int32_t)before : -1;
    };
    // The stream begins with the list's own value parameters, which have no place in the block.
    // One matrix and two vectors there take 68 + 16 + 16 = 100 bytes, so the first constant
    // buffer's values start at 100.
    int32_t stream = 0;
    for (const Parameter& p : list.GetValueParams())
        stream += TakesMatrixRecord(p) ? 68 : 16;
    // Only the first constant buffer is the block's; the others' values are passed over.
    bool first = true;
    for (const GpuProgramParameterList::ConstantBuffer& cb : buffers)
    {
        for (const Parameter& p : cb.m_ValueParams)
        {
            if (TakesMatrixRecord(p))
            {
                // The + 4 passes the record's leading count. An array that is not a matrix gets no
                // entry, yet its 68 bytes are stepped over all the same.
                if (first && p.m_IsMatrix)
                    add(p, 16, true, stream + 4);
                stream += 68;
            }
            else
            {
                // Four floats, of which the parameter takes its component count.
                if (first)
                    add(p, p.m_ColCount > 4 ? 0 : p.m_ColCount, false, stream);
                // The full record is passed whatever the component count: a two-component value
                // copies 8 bytes and the next source is still 16 further on.
                stream += 16;
            }
        }
        first = false;
    }
    // Marks both the start of the texture part and the number of value bytes before it, which is
    // how much HoldsValues compares.
    textureSource = stream;
    // With plain copies alone, the block's bytes can be compared directly with the caller's
    // stream. One converted or skipped entry rules that out.
    copiesOnly = true;
    for (const MetalConstantRun& r : runs)
        copiesOnly &= r.kind == MetalConstantRun::kCopy;
    // Looks for an overlap between any written value and any 64-byte built-in. A built-in at 64
    // covers 64 to 127: a value at 128 is clear of it, a 16-byte value at 112 is not. Without
    // overlap, writing one kind cannot spoil the other, which CarryStageRecords relies on.
    builtinsApart = true;
    for (int32_t k = 0; k < builtinCount; ++k)
        for (const MetalConstantRun& r : runs)
            if (r.kind != MetalConstantRun::kSkipped && r.offset < builtinAt[k] + 64 &&
                builtinAt[k] < r.offset + r.bytes)
                builtinsApart = false;
}

void GfxDeviceMetal::ApplyProgramValues(GpuProgramMetal& program, const GpuProgramParameterList& params,
                                        const uint8_t* values)
{
    // The layout belongs to the program and describes one list at a time. A program used with two
    // lists in turn gets it made again here at each change.
    MetalConstantLayout& layout = program.GetConstantLayout();
    if (!layout.Matches(params))
        layout.Make(params, m_Ring.GetStageSize(program.GetStage()));
    WriteProgramValues(program, params, values);
}

inline bool GfxDeviceMetal::HoldsValues(int32_t stage, const MetalConstantLayout& layout,
                                        const uint8_t* values) const
{
    // The values are known to be there only if the same layout wrote them, nobody has changed the
    // stage's bytes since (the version) and the stream is equal byte for byte. The long comparison
    // comes last, after the cheap ones.
    const WrittenValues& written = m_WrittenValues[stage];
    const size_t valueBytes = (size_t)std::max(0, layout.textureSource);
    return m_Ring.StageData(stage) != nullptr && written.layout == layout.serial &&
           written.stageVersion == m_Ring.GetStageVersion(stage) && written.bytes.size() == valueBytes &&
           SameBytes(written.bytes.data(), values, valueBytes);
}

inline bool GfxDeviceMetal::BlockHoldsValues(int32_t stage, const MetalConstantLayout& layout,
                                             const uint8_t* values) const
{
    const uint8_t* block = m_Ring.StageData(stage);
    if (block == nullptr)
        return false;
    // Compares with the block itself, so it finds equal values even when another program wrote
    // them. It makes sense only for a layout with copiesOnly set, because a converted value never
    // looks like its source floats.
    const MetalConstantRun* runs = layout.runs.data();
    const size_t count = layout.runs.size();
    for (size_t i = 0; i < count; i += (size_t)runs[i].runEntries)
        if (!SameBytes(block + runs[i].offset, values + runs[i].source, (size_t)runs[i].runBytes))
            return false;
    return true;
}

void GfxDeviceMetal::WriteProgramValues(GpuProgramMetal& program, const GpuProgramParameterList& params,
                                        const uint8_t* values)
{
    // Without values neither constants nor textures are touched.
    if (values == nullptr)
        return;
    const int32_t stage = program.GetStage();
    const int32_t blockSize = m_Ring.GetStageSize(stage);
    MetalConstantLayout& layout = program.GetConstantLayout();
    // What fits depends on the room the block has.
    if (layout.blockSize != blockSize)
        layout.Make(params, blockSize);
    // A stage without a block makes the loop below report each entry as skipped, and no record of
    // the values is kept.
    const bool haveBlock = m_Ring.StageData(stage) != nullptr;
    // The same values into the part of the block that holds them already: nothing to write.
    WrittenValues& written = m_WrittenValues[stage];
    const size_t valueBytes = (size_t)std::max(0, layout.textureSource);
    if (!HoldsValues(stage, layout, values))
    {
        // Taken before the first write, so that the change of version can be attributed to these
        // writes alone.
        const uint32_t before = m_Ring.GetStageVersion(stage);
        const MetalConstantRun* runs = layout.runs.data();
        const size_t count = layout.runs.size();
        for (size_t i = 0; i < count;)
        {
            const MetalConstantRun& r = runs[i];
            if (r.kind == MetalConstantRun::kSkipped || !haveBlock)
            {
                ReportSkippedConstant(r.offset, blockSize);
                ++i;
            }
            else if (r.kind == MetalConstantRun::kCopy)
            {
                // One write covers the whole run, and the step then passes the entries that were
                // joined to it.
                m_Ring.WriteStage(stage, r.offset, values + r.source, (size_t)r.runBytes);
                i += (size_t)r.runEntries;
            }
            else
            {
                float scalars[16];
                uint8_t converted[64];
                // The floats are copied out first because the stream is a byte pointer that need
                // not be aligned for float.
                std::memcpy(scalars, values + r.source, (size_t)r.count * 4);
                StoreScalars(converted, r.type, scalars, r.count, false, r.matrix != 0);
                m_Ring.WriteStage(stage, r.offset, converted, (size_t)r.bytes);
                ++i;
            }
        }
        if (haveBlock)
        {
            // These writes moved the stage's version, which would make the built-ins look stale.
            // Where the two do not overlap, their record is brought along, so the next draw need
            // not write the matrices again.
            CarryStageRecords(stage, before, m_Ring.GetStageVersion(stage), false);
            // From here HoldsValues can recognise the same stream. The copy is needed because the
            // caller may reuse its buffer.
            written.layout = layout.serial;
            written.stageVersion = m_Ring.GetStageVersion(stage);
            written.bytes.resize_uninitialized(valueBytes);
            std::memcpy(written.bytes.data(), values, valueBytes);
        }
    }
    // Textures are bound even when the constants were found unchanged, since the record covers
    // only the bytes before textureSource.
    if (layout.textureCount > 0)
        params.BindTextures(values + layout.textureSource, *this, stage);
}

// Called after one kind of data was written, built-ins or values, to keep the record of the other
// kind valid. Only a record that was good at the version before moves on: with versions 7 and 8, a
// record at 7 becomes 8, and one at 5 stays behind and is written again.
inline void GfxDeviceMetal::CarryStageRecords(int32_t stage, uint32_t before, uint32_t after, bool builtins)
{
    if (before == after)
        return;
    const MetalConstantLayout* layout =
        m_Programs[stage] != nullptr ? &m_Programs[stage]->GetConstantLayout() : nullptr;
    // Where values and built-ins overlap, the write may have damaged the other kind, so its record
    // is left to go stale.
    if (layout == nullptr || !layout->builtinsApart)
        return;
    if (builtins)
    {
        WrittenValues& values = m_WrittenValues[stage];
        if (values.layout == layout->serial && values.stageVersion == before)
            values.stageVersion = after;
    }
    else
    {
        WrittenBuiltins& written = m_WrittenBuiltins[stage];
        if (written.layout == layout->serial && written.stageVersion == before)
            written.stageVersion = after;
    }
}

void GpuProgramMetal::ApplyGpuProgram(const GpuProgramParameterList& params, const uint8_t* values)
{
    // When the real device is not a Metal one, the call does nothing.
    if (GfxDeviceMetal* device = MetalDevice())
        device->ApplyProgramValues(*this, params, values);
}

inline bool GfxDeviceMetal::SamePassAsLast(GpuProgram* const* programs,
                                           const GpuProgramParameterList* const* params) const
{
    // The last call's pointers are only compared (they may name objects gone since): stages 1-5 of
    // both arrays, two pointers at a time (the compiler's vector type; a loop costs a tenth of the call).
    if constexpr (sizeof(uintptr_t) == 8)
    {
        typedef uint64_t Pair __attribute__((vector_size(16)));
        auto load = [](const void* at)
        {
            Pair v;
            // memcpy, because the callers' arrays are aligned for pointers and not necessarily for
            // a 16-byte vector.
            std::memcpy(&v, at, sizeof(v));
            return v;
        };
        // An XOR is zero only for equal pointers. The loads at 1 and 3 cover stages 1 to 4 two by
        // two, and stage 5 is compared singly below.
        const Pair differ = (load(programs + 1) ^ load(m_GivenPrograms + 1)) |
                            (load(programs + 3) ^ load(m_GivenPrograms + 3)) |
                            (load(params + 1) ^ load(m_GivenParams + 1)) | (load(params + 3) ^ load(m_GivenParams + 3));
        if ((differ[0] | differ[1] | ((uintptr_t)programs[5] ^ (uintptr_t)m_GivenPrograms[5]) |
             ((uintptr_t)params[5] ^ (uintptr_t)m_GivenParams[5])) != 0)
            return false;
    }
    else
    {
        // The same test for narrower pointers; all differences are gathered first and branched on
        // once.
        uintptr_t differ = 0;
        for (int32_t stage = 1; stage < 6; ++stage)
            differ |= ((uintptr_t)programs[stage] ^ (uintptr_t)m_GivenPrograms[stage]) |
                      ((uintptr_t)params[stage] ^ (uintptr_t)m_GivenParams[stage]);
        if (differ != 0)
            return false;
    }
    // Equal pointers name the last call's objects unless one went and another came at its address: the
    // kind is read from the programs given now, and a list's revision is new for every list and change.
    for (uint32_t active = m_ActiveStages; active != 0; active &= active - 1)
    {
        // Takes the lowest set bit, and the loop's step clears it: a mask of binary 110 visits
        // stage 1, then stage 2. The other stage masks are walked in the same way.
        const int32_t stage = __builtin_ctz(active);
        if (programs[stage]->GetProgramKind() != kGpuProgramMetal ||
            (m_Params[stage] != nullptr && !m_Programs[stage]->GetConstantLayout().Matches(*m_Params[stage])))
            return false;
    }
    return true;
}

// Three paths lead through here. The same pass over an unchanged block only checks and writes
// values. The same pass over a block laid out differently since goes on to the layout step. A new
// pass first replaces the programs, lists and stage masks. The last two end by rebuilding the
// masks that the first path uses next time.
void GfxDeviceMetal::SetShadersThreadable(GpuProgram* const* programs,
                                          const GpuProgramParameterList* const* params,
                                          const uint8_t* const* paramsBuffers)
{
    // The pass comes first because BindTexture needs an encoder to set anything on.
    if (m_PassState != 1)
        EnsureRenderPass();
    // Null arrays never count as the same pass and go through the replacement below.
    const bool same = programs != nullptr && params != nullptr && SamePassAsLast(programs, params);
    // The pass of the last call again (draw after draw of one material), with the block as it was laid
    // out for their lists as they are: only the values are looked at.
    if (same && m_LayoutReady && m_LayoutSerialSeen == m_Ring.GetLayoutSerial())
    {
        for (uint32_t stages = m_ValueStages; stages != 0; stages &= stages - 1)
        {
            const int32_t stage = __builtin_ctz(stages);
            const uint8_t* values = paramsBuffers != nullptr ? paramsBuffers[stage] : nullptr;
            // Values the block holds already, without textures to bind: nothing to do. Float copies
            // are compared with the block itself, others with what was last written.
            const MetalConstantLayout& layout = m_Programs[stage]->GetConstantLayout();
            if (values != nullptr && layout.textureCount == 0 && layout.blockSize == m_Ring.GetStageSize(stage) &&
                (layout.copiesOnly ? BlockHoldsValues(stage, layout, values) : HoldsValues(stage, layout, values)))
                continue;
            // WriteProgramValues is still needed when textures must be bound, when the room
            // changed or when the values differ; it makes its own check for unchanged constants.
            WriteProgramValues(*m_Programs[stage], *m_Params[stage], values);
        }
        for (uint32_t stages = m_OtherListStages; stages != 0; stages &= stages - 1)
        {
            const int32_t stage = __builtin_ctz(stages);
            // The program's layout was last made from another stage's list, so it has to be
            // matched against this list before anything is written.
            ApplyProgramValues(*m_Programs[stage], *m_Params[stage],
                               paramsBuffers != nullptr ? paramsBuffers[stage] : nullptr);
        }
        return;
    }
    if (!same)
    {
        for (int32_t stage = 1; stage < 6; ++stage)
        {
            // Programs of another kind are stored as null in m_Programs and so leave the stage
            // inactive.
            GpuProgram* program = programs != nullptr ? programs[stage] : nullptr;
            GpuProgramMetal* metal = program != nullptr && program->GetProgramKind() == kGpuProgramMetal
                                         ? static_cast<GpuProgramMetal*>(program)
                                         : nullptr;
            // Only stages 1 and 2 mark the key, so a change at stages 3 to 5 does not ask for
            // another pipeline.
            if (metal != m_Programs[stage] && stage <= 2)
                m_KeyDirty |= kKeyPrograms;
            m_Programs[stage] = metal;
            // A list without a usable program is dropped, so a stage in m_ListStages always has
            // both. The code behind that mask dereferences them unchecked.
            m_Params[stage] = metal != nullptr && params != nullptr ? params[stage] : nullptr;
            m_GivenPrograms[stage] = program;
            m_GivenParams[stage] = params != nullptr ? params[stage] : nullptr;
        }
        m_ActiveStages = m_ListStages = 0;
        for (int32_t stage = 1; stage < 6; ++stage)
            if (m_Programs[stage] != nullptr)
            {
                m_ActiveStages |= 1u << stage;
                m_ListStages |= m_Params[stage] != nullptr ? 1u << stage : 0u;
                // The built-ins' offsets of the bound list, as the draw's built-in update records them.
                m_BuiltinMatrixSlots[stage] = m_Params[stage] != nullptr ? &m_Params[stage]->GetBuiltinMatrixSlots() : nullptr;
            }
        if (programs == nullptr || params == nullptr)
            m_GivenPrograms[1] = reinterpret_cast<GpuProgram*>(this); // never equal to a caller's
        // A new set of programs needs its layout checked at least once, even if the ring has not
        // changed.
        m_LayoutReady = false;
    }
    // The same programs with their lists as they were when the block was laid out, and the block as it
    // was laid out then: the layout stands.
    bool laidOut = m_LayoutReady && m_LayoutSerialSeen == m_Ring.GetLayoutSerial();
    for (uint32_t active = m_ActiveStages; active != 0 && laidOut; active &= active - 1)
    {
        const int32_t stage = __builtin_ctz(active);
        laidOut =
            m_Params[stage] == nullptr || m_Programs[stage]->GetConstantLayout().Matches(*m_Params[stage]);
    }
    if (!laidOut)
        LayOutBlock();
    m_LayoutReady = true;
    // Read after LayOutBlock, which may have changed it; an older serial would send the next equal
    // call down the slow path.
    m_LayoutSerialSeen = m_Ring.GetLayoutSerial();
    // Both masks are built anew. m_ValueStages holds stages whose program has its layout from this
    // very list, m_OtherListStages those that must go through ApplyProgramValues.
    m_ValueStages = m_OtherListStages = 0;
    for (uint32_t active = m_ActiveStages; active != 0; active &= active - 1)
    {
        const int32_t stage = __builtin_ctz(active);
        const GpuProgramParameterList* p = m_Params[stage];
        // A program without values or textures (a fragment program of vertex colours) has nothing to apply.
        if (p == nullptr || !m_Programs[stage]->GetConstantLayout().applies)
            continue;
        // The layout was made from this list when the block was laid out; a program bound at two stages
        // with two lists has the other's now.
        if (m_Programs[stage]->GetConstantLayout().params == p)
        {
            m_ValueStages |= 1u << stage;
            WriteProgramValues(*m_Programs[stage], *p,
                               paramsBuffers != nullptr ? paramsBuffers[stage] : nullptr);
        }
        else
        {
            m_OtherListStages |= 1u << stage;
            ApplyProgramValues(*m_Programs[stage], *p,
                               paramsBuffers != nullptr ? paramsBuffers[stage] : nullptr);
        }
    }
}

void GfxDeviceMetal::LayOutBlock()
{
    // The block's layout: each stage's first constant buffer, from the programs' layouts of their lists
    // as they are now.
    int32_t sizes[6] = {}, declared[6] = {};
    // A bit for each stage with a constant buffer, even one of 0 bytes, since the sizes alone
    // could not show that.
    uint32_t reserve = 0;
    for (uint32_t active = m_ActiveStages; active != 0; active &= active - 1)
    {
        const int32_t stage = __builtin_ctz(active);
        const GpuProgramParameterList* p = m_Params[stage];
        if (p == nullptr)
            continue;
        MetalConstantLayout& layout = m_Programs[stage]->GetConstantLayout();
        // Made with the size the stage is about to get, so WriteProgramValues normally finds the
        // block size it expects and need not make the layout again.
        if (!layout.Matches(*p))
            layout.Make(*p, MetalConstantBufferRing::ReservedBytes(
                                p->GetConstantBuffers().empty() ? 0 : p->GetConstantBuffers()[0].m_Size));
        if (layout.reserve >= 0)
        {
            reserve |= 1u << stage;
            // The declared size is what ReserveStage is given; sizes keeps what ReservedBytes
            // makes of it, for the comparison in HasLayout.
            declared[stage] = layout.reserve;
            sizes[stage] = MetalConstantBufferRing::ReservedBytes(layout.reserve);
        }
    }
    // Programs with the block's layout write over its values: what they leave as it was needs no new
    // block. Any other layout starts one behind the last.
    if (!m_Ring.HasLayout(sizes))
    {
        // The order matters to the ring: close the old block, reserve the stages in ascending
        // order, then finish the new layout.
        m_Ring.EndBlock();
        for (int32_t stage = 1; stage < 6; ++stage)
            if ((reserve & 1u << stage) != 0)
                m_Ring.ReserveStage(stage, declared[stage]);
        m_Ring.FinishLayout();
    }
}

bool GfxDeviceMetal::IsShaderActive(int32_t stage) const
{
    return stage >= 0 && stage < 6 && m_Programs[stage] != nullptr;
}

void GfxDeviceMetal::DestroySubProgram(ShaderDesc::SubProgram* subProgram)
{
    if (subProgram != nullptr)
        VexelDelete(subProgram, kMemShader);
}

// Clears every trace of the program before the base class disposes of it: bindings, stage masks,
// the pointers of the last call and the pipelines made with it.
void GfxDeviceMetal::DestroyGpuProgram(GpuProgram* program)
{
    for (int32_t stage = 0; stage < 6; ++stage)
        if (m_Programs[stage] == program)
        {
            m_Programs[stage] = nullptr;
            m_Params[stage] = nullptr;
            m_ActiveStages &= ~(1u << stage);
            m_ListStages &= ~(1u << stage);
            m_ValueStages &= ~(1u << stage);
            m_OtherListStages &= ~(1u << stage);
            // The block was laid out with this program among the active ones, so the next
            // SetShadersThreadable has to check the layout afresh.
            m_LayoutReady = false;
        }
    // A new program may be placed at the same address. Left here, the old pointer would make
    // SamePassAsLast take the two for one.
    for (int32_t stage = 0; stage < 6; ++stage)
        if (m_GivenPrograms[stage] == program)
            m_GivenPrograms[stage] = nullptr;
    if (program != nullptr)
        ForgetPipelinesOf(program);
    GfxDevice::DestroyGpuProgram(program);
}

void GfxDeviceMetal::SetDebugLabel5(GpuProgram* program, const char* label)
{
    if (program != nullptr && program->GetProgramKind() == kGpuProgramMetal)
        static_cast<GpuProgramMetal*>(program)->SetLabel(label);
}

// Writes a property block over the values of the bound programs, so it has an effect only after
// SetShadersThreadable has bound them. Each entry is looked up by name in each active stage's
// list, and names a list does not know are passed over.
void GfxDeviceMetal::SetShaderProperties(const ShaderPropertyBlock& properties)
{
    const dynamic_array<ShaderPropertyBlock::Entry>& entries = properties.GetEntries();
    const dynamic_array<uint32_t>& words = properties.GetValues();
    for (int32_t stage = 1; stage < 6; ++stage)
    {
        if (m_Programs[stage] == nullptr || m_Params[stage] == nullptr)
            continue;
        const GpuProgramParameterList& params = *m_Params[stage];
        for (const ShaderPropertyBlock::Entry& e : entries)
        {
            // valueIndex counts 32-bit words; an entry that starts outside the array is ignored.
            if (e.valueIndex < 0 || (size_t)e.valueIndex >= words.size())
                continue;
            const float* value = reinterpret_cast<const float*>(words.data() + e.valueIndex);
            if (e.textureDimension != 0)
            {
                const GpuProgramParameterList::TextureParameter* t =
                    params.FindTextureParam(e.name, e.textureDimension);
                if (t != nullptr)
                {
                    // For a texture the word is an integer id and not a float, so it is read from
                    // words directly.
                    GfxTextureBinding binding{t->m_Index, t->m_SamplerIndex,
                                              (int32_t)words[(size_t)e.valueIndex]};
                    SetTextures(stage, 1, &binding);
                }
                continue;
            }
            int32_t cb = -1;
            const GpuProgramParameterList::ValueParameter* p = params.FindParam(e.name, &cb);
            // Only the first constant buffer has room in the block; a parameter found in another
            // one, or not found, is left alone.
            if (p == nullptr || cb != 0)
                continue;
            // The number of words left from the entry's start, which limits how much of a matrix
            // or vector may be read.
            const size_t available = words.size() - (size_t)e.valueIndex;
            if (e.rows == 4 && available >= 16)
            {
                // A matrix goes only into a matrix parameter.
                if (p->m_IsMatrix)
                    WriteStageProperty(stage, p->m_Index, p->m_Type, 16, true, value);
            }
            else if (e.rows == 1 && !p->m_IsMatrix)
            {
                // A single number leaves the other components at 0: 0.5 for a four-component
                // parameter is written as (0.5, 0, 0, 0).
                float v[4] = {value[0], 0, 0, 0};
                if (e.columns == 4 && available >= 4)
                    std::memcpy(v, value, 16);
                WriteStageProperty(stage, p->m_Index, p->m_Type, p->m_ColCount, false, v);
            }
        }
    }
}

// ---- matrices ----

void GfxDeviceMetal::SetInvertProjectionMatrix(bool enabled)
{
    // Setting the same value again must stay free, since a change marks the transforms, the raster
    // state and the depth-stencil state for renewal.
    if (enabled == m_InvertProjectionMatrix)
        return;
    GfxDevice::SetInvertProjectionMatrix(enabled);
    m_TransformDirty |= 4;
    TransformsChanged();
    m_RasterDirty = true;
    m_DepthStencilDirty = true;
}

void GfxDeviceMetal::SetWorldMatrix(const Matrix4x4f& matrix)
{
    // The same world again (another pass of one renderer) leaves the built-ins the block holds. Sprites
    // of one size differ in their translation alone: it is compared first.
    if (SameBytes(m_World.m_Data + 12, matrix.m_Data + 12, 16) && SameBytes(m_World.m_Data, matrix.m_Data, 48))
        return;
    m_World = matrix;
    // Bit 1 stands for the world matrix, bit 2 for the view and bit 4 for the projection. The
    // world-view product depends on the first two, which is why its users test for 3.
    m_TransformDirty |= 1;
    TransformsChanged();
}

// Also resets the world matrix to identity, so a caller has to set the view first and the world
// after it. Both dirty bits are raised for that reason.
void GfxDeviceMetal::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_TransformDirty |= 3;
    TransformsChanged();
    m_BuiltinParamValues.matrices[kShaderMatView] = matrix;
    MultiplyMatrices4x4(&m_DeviceProjection, &matrix, &m_BuiltinParamValues.matrices[kShaderMatViewProj]);
    m_World.SetIdentity();
}

void GfxDeviceMetal::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    // The matrix as given is kept apart from the one adapted to the device's conventions and the
    // inversion flag. All products use the adapted one.
    m_ProjectionAsPassed = matrix;
    m_DeviceProjection = matrix;
    CalculateDeviceProjectionMatrix(m_DeviceProjection, GetGraphicsCaps().usesOpenGLConventions,
                                    m_InvertProjectionMatrix);
    m_BuiltinParamValues.matrices[kShaderMatProj] = m_DeviceProjection;
    MultiplyMatrices4x4(&m_DeviceProjection, &m_BuiltinParamValues.matrices[kShaderMatView],
                        &m_BuiltinParamValues.matrices[kShaderMatViewProj]);
    // The world-view product does not depend on the projection, so only bit 4 is raised and the
    // product stands.
    m_TransformDirty |= 4;
    TransformsChanged();
}

const Matrix4x4f& GfxDeviceMetal::GetWorldViewMatrix() const
{
    GfxDeviceMetal* self = const_cast<GfxDeviceMetal*>(this);
    // Multiplied on demand and kept until the world or view changes. UpdateBuiltinTransformParams
    // does the same with the same bits, so whichever runs first saves the other the work.
    if ((m_TransformDirty & 3) != 0)
    {
        MultiplyMatrices4x4(&m_BuiltinParamValues.matrices[kShaderMatView], &m_World, &self->m_WorldView);
        self->m_TransformDirty &= ~3u;
    }
    return m_WorldView;
}

const Matrix4x4f& GfxDeviceMetal::GetViewMatrix() const
{
    return m_BuiltinParamValues.matrices[kShaderMatView];
}

// The products read m_WorldView as it is; UpdateBuiltinTransformParams brings it up to date before
// it asks for any of them.
const Matrix4x4f& GfxDeviceMetal::BuiltinMatrix(int32_t index)
{
    // Computed when a bound program first asks for it after the matrices changed; draw after draw with
    // the same transforms writes the values made for the first.
    const uint32_t bit = 1u << index;
    Matrix4x4f& value = m_BuiltinMatrices[index];
    if ((m_BuiltinMatricesMade & bit) != 0)
        return value;
    // One bit for each matrix, so a matrix that no bound program uses is not computed.
    m_BuiltinMatricesMade |= bit;
    switch (index)
    {
    case kBuiltinMatrixMVP:
        MultiplyMatrices4x4(&m_DeviceProjection, &m_WorldView, &value);
        break;
    case kBuiltinMatrixMV:
        std::memcpy(value.m_Data, m_WorldView.m_Data, 64);
        break;
    case kBuiltinMatrixObjectToWorld:
        std::memcpy(value.m_Data, m_World.m_Data, 64);
        break;
    case kBuiltinMatrixWorldToObject:
        m_World.Invert3x3(value);
        break;
    case kBuiltinMatrixTransposeMV:
        TransposeMatrix4x4(&m_WorldView, &value);
        break;
    default:
    {
        // The transpose of the inverse of model-view, which keeps normals perpendicular to
        // surfaces under uneven scaling.
        Matrix4x4f inverse;
        m_WorldView.Invert3x3(inverse);
        TransposeMatrix4x4(&inverse, &value);
        break;
    }
    }
    return value;
}

void GfxDeviceMetal::WriteBuiltinMatrix(int32_t index, uint8_t* at)
{
    std::memcpy(at, BuiltinMatrix(index).m_Data, 64);
}

// Runs before a draw in two rounds: first the built-in matrices are written for all stages, then
// the block is bound where it ended up. Binding within the first round could leave an earlier
// stage with the offset of a block that a later stage's write has moved.
void GfxDeviceMetal::UpdateBuiltinTransformParams()
{
    if ((m_TransformDirty & 3) != 0)
    {
        MultiplyMatrices4x4(&m_BuiltinParamValues.matrices[kShaderMatView], &m_World, &m_WorldView);
        m_TransformDirty &= ~3u;
    }
    if (m_PassState != 1)
        EnsureRenderPass();
    // Without an encoder nothing is written either, and the records stay as they were for the next
    // attempt.
    if (!m_Encoder)
        return;
    // Every stage's built-ins first: a write that changes a block the last draw was given moves the
    // block, and the stages are bound where it ends up. Stages without a list or without room in the
    // block have neither.
    const uint32_t blockStages = m_ListStages & m_Ring.GetRoomStages();
    for (uint32_t stages = blockStages; stages != 0; stages &= stages - 1)
    {
        const int32_t stage = __builtin_ctz(stages);
        const GpuProgramParameterList* params = m_Params[stage];
        const int32_t size = m_Ring.GetStageSize(stage);
        // A stage without constants has no built-ins to write and no buffer to bind.
        if (size < 64 || m_Ring.StageData(stage) == nullptr)
            continue;
        WrittenBuiltins& written = m_WrittenBuiltins[stage];
        const MetalConstantLayout& layout = m_Programs[stage]->GetConstantLayout();
        if (layout.Matches(*params) && layout.blockSize == size)
        {
            // The block still holds the values made from these transforms at the list's offsets unless
            // its bytes changed since.
            const uint64_t differ = (written.layout ^ layout.serial) |
                                    (written.transforms ^ m_TransformSerial) |
                                    (written.stageVersion ^ m_Ring.GetStageVersion(stage));
            // Zero only if layout, transforms and bytes are all those of the last write. One
            // difference, such as a new world matrix, is enough to write the stage again.
            if (differ == 0)
                continue;
            if (layout.builtinCount > 0)
            {
                const uint32_t before = m_Ring.GetStageVersion(stage);
                if (uint8_t* at = m_Ring.OpenStage(stage))
                    for (int32_t k = 0; k < layout.builtinCount; ++k)
                    {
                        // Made straight into the block, the product does not set its bit in
                        // m_BuiltinMatricesMade, because m_BuiltinMatrices does not hold it;
                        // another stage that wants it multiplies again.
                        uint8_t* to = at + layout.builtinAt[k];
                        // The model-view-projection changes with every transform: made straight into
                        // the block.
                        if (layout.builtinIndex[k] == kBuiltinMatrixMVP &&
                            (m_BuiltinMatricesMade & (1u << kBuiltinMatrixMVP)) == 0 &&
                            ((uintptr_t)to & (alignof(Matrix4x4f) - 1)) == 0)
                            MultiplyMatrices4x4(&m_DeviceProjection, &m_WorldView, reinterpret_cast<Matrix4x4f*>(to));
                        else
                            WriteBuiltinMatrix(layout.builtinIndex[k], to);
                    }
                // Opening the stage may have moved its version. The record of the program's own
                // values follows, so they are not written again for a mere change of transforms.
                CarryStageRecords(stage, before, m_Ring.GetStageVersion(stage), true);
            }
            // Recorded even for a layout without built-ins, so that the stage is passed over next
            // time.
            written.layout = layout.serial;
            written.transforms = m_TransformSerial;
            written.stageVersion = m_Ring.GetStageVersion(stage);
            continue;
        }
        // A program bound with a list its layout was not made from: the list's offsets as they are.
        const BuiltinMatrixParamSlots& slots = params->GetBuiltinMatrixSlots();
        // Goes through all six slots with the same room test as Make, but on every draw, since no
        // layout of this list exists to hold the result.
        for (int32_t i = 0; i < 6; ++i)
        {
            const int32_t offset = slots.m_Slots[i].m_ParamIndex;
            if (offset >= 0 && offset <= size - 64)
                m_Ring.WriteStage(stage, offset, BuiltinMatrix(i).m_Data, 64);
        }
        // No layout has serial 0, so the comparison above cannot take this write for its own.
        written.layout = 0;
    }
    // Only a stage with a list has room in the block.
    for (uint32_t stages = blockStages; stages != 0; stages &= stages - 1)
    {
        const int32_t stage = __builtin_ctz(stages);
        if (m_Ring.GetStageSize(stage) <= 0)
            continue;
        // Vertex programs read the block at vertex buffer 0, all others at fragment buffer 0 (with the
        // fragment stage's offset): a binding the encoder has already is not sent again.
        const int32_t slot = stage == 1 ? 0 : 1;
        // The stage's place within the block is added to the block's place in the buffer. Stages
        // other than 1 use that of stage 2, as the fragment binding is shared.
        const int64_t offset = (int64_t)m_Ring.GetWriteOffset() + m_Ring.GetStageOffset(stage == 1 ? 1 : 2);
        ConstantBinding& bound = m_ConstantBindings[slot];
        // The serial tells one ring buffer from another, so equal serials mean the encoder already
        // has the right buffer.
        if (bound.valid && bound.serial == m_Ring.GetBufferSerial())
        {
            // The same buffer further on: the offset alone moves.
            if (bound.offset != offset)
            {
                if (slot == 0)
                    m_Encoder->setVertexBufferOffset((uint64_t)offset, 0);
                else
                    m_Encoder->setFragmentBufferOffset((uint64_t)offset, 0);
                bound.offset = offset;
            }
            continue;
        }
        m_Ring.BindStage(stage, m_Encoder.get());
        // With no buffer bound the entry stays invalid, and the next draw binds in full instead of
        // only moving an offset.
        bound.valid = m_Ring.GetCurrentBuffer() != nullptr;
        bound.serial = m_Ring.GetBufferSerial();
        bound.offset = offset;
    }
    // Comes after the last write and binding: the block now belongs to the draw, and a later
    // change must move on to new room in the ring.
    m_Ring.Seal();
}

// ---- textures ----

MetalTextureRecord* FindMetalTextureRecord(int32_t textureID)
{
    // The map stores record pointers as plain integers. The records are created in
    // SetNativeTextureMetal and deleted in UnregisterNativeTexture; callers borrow them.
    TextureIdMap* map = TextureIdMap::Get();
    return map != nullptr ? reinterpret_cast<MetalTextureRecord*>(map->Find(textureID)) : nullptr;
}

void SetNativeTextureMetal(int32_t textureID, mtl::Texture* texture)
{
    TextureIdMap* map = TextureIdMap::Get();
    if (map == nullptr || textureID == 0)
        return;
    MetalTextureRecord* record = FindMetalTextureRecord(textureID);
    if (record == nullptr)
    {
        // A new id gets its record on first use. Later calls keep it and swap only the texture, so
        // the sampler settings survive.
        record = new MetalTextureRecord();
        map->Update(textureID, reinterpret_cast<intptr_t>(record));
    }
    // Retain before release: if the same texture is given again and the record holds the last
    // reference, the other order would destroy it.
    Retain(texture);
    ReleaseTexture(record->texture);
    record->texture = texture;
    // Depth textures are shadow maps to the shaders that compare them (as every depth texture is on
    // OpenGL ES): their samplers compare less-or-equal.
    record->samplerKey[3] =
        texture != nullptr && texture->pixelFormat() == mtl::PixelFormatDepth32Float ? 1 : 0;
}

void GfxDeviceMetal::RegisterNativeTexture(int32_t textureID, intptr_t nativeTexture, int32_t)
{
    SetNativeTextureMetal(textureID, reinterpret_cast<mtl::Texture*>(nativeTexture));
}

void GfxDeviceMetal::UnregisterNativeTexture(int32_t textureID)
{
    TextureIdMap* map = TextureIdMap::Get();
    if (map == nullptr)
        return;
    if (MetalTextureRecord* record = FindMetalTextureRecord(textureID))
    {
        // Gives up the record's own reference only. A render surface that holds the same texture
        // keeps it alive until it releases its own.
        ReleaseTexture(record->texture);
        delete record;
    }
    map->Remove(textureID);
}

void GfxDeviceMetal::DeleteTexture(int32_t textureID)
{
    UnregisterNativeTexture(textureID);
}

intptr_t GfxDeviceMetal::GetNativeTexturePointer(int32_t textureID)
{
    MetalTextureRecord* record = FindMetalTextureRecord(textureID);
    // The pointer is lent without an extra reference, so it is good only while the record or
    // another owner keeps the texture.
    return record != nullptr ? reinterpret_cast<intptr_t>(record->texture) : 0;
}

void GfxDeviceMetal::SetDebugLabel1(int32_t textureID, const char* label)
{
    if (MetalTextureRecord* record = FindMetalTextureRecord(textureID))
        if (record->texture != nullptr && label != nullptr)
            record->texture->setLabel(label);
}

void GfxDeviceMetal::SetDebugLabel2(RenderSurfaceBase* surface, const char* label)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(surface);
    // Surfaces without storage have no texture of their own to name.
    if (s == nullptr || label == nullptr || (s->flags & kMetalSurfaceNoStorage) != 0)
        return;
    if (s->texture != nullptr)
        s->texture->setLabel(label);
    if (s->secondTexture != nullptr)
        s->secondTexture->setLabel(label);
}

mtl::SamplerState* GfxDeviceMetal::GetSampler(const uint8_t key[8])
{
    // The eight key bytes together are the cache key, so two textures with equal settings share a
    // sampler. Byte 7 is part of the key though it sets nothing below; keys that differ there get
    // separate samplers.
    uint64_t packed = 0;
    std::memcpy(&packed, key, 8);
    auto found = m_Samplers.find(packed);
    if (found != m_Samplers.end())
        return found->second;
    mtl::ClassObject* c = GetMetalClass(kMTLSamplerDescriptor);
    mtl::Ref<mtl::SamplerDescriptor> d =
        c != nullptr ? mtl::As<mtl::SamplerDescriptor>(c->newObject(), "MTLSamplerDescriptor") : nullptr;
    mtl::SamplerState* state = nullptr;
    if (d)
    {
        const uint8_t filter = key[4], wrap = key[5], aniso = key[6];
        // Filter 0, 1 and 2 give the pairs (0, 1), (1, 1) and (1, 2) for the min/mag and mip
        // settings, so only 2 changes the setting between mip levels.
        d->setMinFilter(filter == 0 ? 0 : 1);
        d->setMagFilter(filter == 0 ? 0 : 1);
        d->setMipFilter(filter <= 1 ? 1 : 2);
        // 0 leaves the descriptor's default; larger values are capped at 16, the most Metal
        // accepts.
        if (aniso != 0)
            d->setMaxAnisotropy(std::min<uint8_t>(aniso, 16));
        d->setRAddressMode(wrap == 0 ? 2 : 0);
        d->setTAddressMode(wrap == 0 ? 2 : 0);
        d->setSAddressMode(wrap == 0 ? 2 : 0);
        if (key[3] != 0)
            d->setCompareFunction(mtl::CompareFunctionLessEqual);
        d->setLabel(FormatString("Sampler_flt%i_wrap%i", (int)filter, (int)wrap).c_str());
        state = m_Device->newSamplerStateWithDescriptor(d.get()).detach();
    }
    // The map keeps the reference, and callers get a borrowed pointer. A null result is stored
    // too, so a sampler that could not be made is not tried again at every bind.
    m_Samplers[packed] = state;
    return state;
}

bool GfxDeviceMetal::BindTexture(int32_t stage, int32_t unit, int32_t samplerUnit, int32_t textureID)
{
    MetalTextureRecord* record = FindMetalTextureRecord(textureID);
    // False is returned only for an id without a record. SetTextures then leaves its table entry
    // alone, so the same id is looked up again next time.
    if (record == nullptr)
        return false;
    if (!m_Encoder || record->texture == nullptr)
        return true;
    mtl::SamplerState* sampler = GetSampler(record->samplerKey);
    if (unit < 0 || unit >= mtl::kMaxTextureArguments || samplerUnit < 0 ||
        samplerUnit >= mtl::kMaxSamplerArguments)
        return true;
    // Fragment and vertex stages each have their own argument tables on the encoder; the remaining
    // stages bind nothing.
    if (stage == 2)
    {
        m_Encoder->setFragmentTexture(record->texture, (uint64_t)unit);
        if (sampler != nullptr)
            m_Encoder->setFragmentSamplerState(sampler, (uint64_t)samplerUnit);
    }
    else if (stage == 1)
    {
        m_Encoder->setVertexTexture(record->texture, (uint64_t)unit);
        if (sampler != nullptr)
            m_Encoder->setVertexSamplerState(sampler, (uint64_t)samplerUnit);
    }
    return true;
}

void GfxDeviceMetal::SetTextures(int32_t stage, int32_t count, const GfxTextureBinding* textures)
{
    if (stage < 0 || stage >= 6 || textures == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const GfxTextureBinding& b = textures[i];
        if (b.textureUnit < 0 || b.textureUnit >= 32 || b.samplerUnit < 0 || b.samplerUnit >= 32)
        {
            // Units beyond the table: the program cannot run here (as on OpenGL ES).
            if (m_Programs[stage] != nullptr)
                m_Programs[stage]->MarkUnsupported();
            continue;
        }
        // Rebinding the same id is skipped unless the textures are marked dirty, as
        // SetTextureParams does, because then the sampler behind the same id may differ.
        if (b.textureID == m_BoundTextures[stage][b.textureUnit] && !m_TexturesDirty)
            continue;
        if (BindTexture(stage, b.textureUnit, b.samplerUnit, b.textureID))
            m_BoundTextures[stage][b.textureUnit] = b.textureID;
    }
}

void GfxDeviceMetal::SetTextureParams(int32_t textureID, int32_t, int32_t filterMode, int32_t wrapMode,
                                      int32_t anisoLevel, float, bool hasMipMaps, int32_t)
{
    if (MetalTextureRecord* record = FindMetalTextureRecord(textureID))
    {
        // The clamped settings go into the bytes GetSampler uses as its key. No sampler is made
        // here; the next BindTexture finds or makes it.
        record->samplerKey[4] = (uint8_t)std::clamp(filterMode, 0, 2);
        record->samplerKey[5] = (uint8_t)std::clamp(wrapMode, 0, 1);
        record->samplerKey[6] = (uint8_t)std::clamp(anisoLevel, 0, 255);
        record->samplerKey[7] = hasMipMaps ? 1 : 0;
        // Within a pass the encoder may still have the old sampler for this id, and the table of
        // bound ids would hide the change.
        if (m_PassState == 1)
            m_TexturesDirty = true;
    }
}

// Common path of the 2D, cube and 3D uploads. It checks the request and the data's size, finds or
// makes the texture, then copies face by face, level by level and slice by slice, converting where
// the format table says so. The checks come before the texture is made, so a refused size leaves
// nothing half done.
void GfxDeviceMetal::UploadTexture(int32_t textureID, int32_t dimension, int32_t format,
                                   const uint8_t* pixels, int64_t dataSize, int64_t faceStride, int32_t width,
                                   int32_t height, int32_t depth, int32_t mipCount, bool srgb)
{
    if (pixels == nullptr || dataSize <= 0 || width <= 0 || height <= 0 || depth <= 0 || mipCount <= 0)
    {
        ErrorString(
            FormatString("Metal: texture %d upload refused: no pixels or a size of 0", textureID).c_str());
        return;
    }
    const MetalFormatRow row = MetalTextureFormat(format);
    const uint64_t pixelFormat = srgb ? row.srgb : row.linear;
    if (pixelFormat == 0)
    {
        ErrorString(FormatString("Metal: texture format %d has no Metal pixel format", format).c_str());
        // An older texture under this id is dropped as well, so the id does not go on showing its
        // former contents.
        UnregisterNativeTexture(textureID);
        return;
    }
    int32_t minSize = (dimension == 4 && (row.upload == 32 || row.upload == 33))
                          ? 16
                          : GetMinimumMipSizeForFormat(row.upload);
    minSize = std::max(1, minSize);
    const int32_t minLevels = ComputeMipLevelCount(minSize, minSize, 1);
    // Drops the levels smaller than the format's minimum. If the minimum is 8 and
    // ComputeMipLevelCount gives 4 for 8 x 8, three levels go, and a chain of 9 keeps 6. The next
    // line holds the result between 1 and the full chain for the texture's size.
    int32_t levels = mipCount - (minLevels - 1);
    levels = std::max(1, std::min(levels, ComputeMipLevelCount(width, height, dimension == 3 ? depth : 1)));
    const int32_t faces = dimension == 4 ? 6 : 1;
    // The bytes the levels need, before anything is made.
    int64_t needed = 0;
    for (int32_t level = 0; level < levels; ++level)
    {
        const int32_t w = std::max(1, width >> level), h = std::max(1, height >> level);
        const int32_t d = dimension == 3 ? std::max(1, depth >> level) : 1;
        // Counted in the source format, because it is the caller's data that is measured; the
        // upload format may take more room.
        needed += ComputeTextureSize64(w, h, format) * d;
    }
    // The last face needs only its own levels, not a whole stride: with a stride of 100 and 80
    // bytes needed, 580 bytes are enough for a cube.
    const int64_t facesNeeded = dimension == 4 ? faceStride * 5 + needed : needed;
    // A stride shorter than a face would make the faces overlap in the data.
    if (needed <= 0 || facesNeeded > dataSize || (dimension == 4 && faceStride < needed))
    {
        ErrorString(FormatString("Metal: texture %d upload refused: %lld bytes given, %lld needed", textureID,
                                 (long long)dataSize, (long long)facesNeeded)
                        .c_str());
        return;
    }
    MetalTextureRecord* record = FindMetalTextureRecord(textureID);
    mtl::Texture* texture = record != nullptr ? record->texture : nullptr;
    if (texture == nullptr)
    {
        mtl::ClassObject* c = GetMetalClass(kMTLTextureDescriptor);
        mtl::Ref<mtl::TextureDescriptor> d =
            c != nullptr ? mtl::As<mtl::TextureDescriptor>(c->newObject(), "MTLTextureDescriptor") : nullptr;
        if (!d)
            return;
        d->setWidth((uint64_t)width);
        d->setHeight((uint64_t)height);
        d->setDepth((uint64_t)(dimension == 3 ? depth : 1));
        d->setPixelFormat(pixelFormat);
        d->setArrayLength(1);
        d->setMipmapLevelCount((uint64_t)levels);
        d->setTextureType(dimension == 3   ? mtl::TextureType3D
                          : dimension == 4 ? mtl::TextureTypeCube
                                           : mtl::TextureType2D);
        mtl::Ref<mtl::Texture> made = m_Device->newTextureWithDescriptor(d.get());
        if (!made)
        {
            UnregisterNativeTexture(textureID);
            return;
        }
        // The record takes its own reference, so texture stays valid after made gives up its
        // reference at the end of this block.
        SetNativeTextureMetal(textureID, made.get());
        texture = made.get();
    }
    // An existing texture is filled again only at its own size. It may have more levels than are
    // uploaded; the surplus ones keep their contents.
    if (texture->mipmapLevelCount() < (uint64_t)levels || texture->width() != (uint64_t)width ||
        texture->height() != (uint64_t)height)
    {
        ErrorString(FormatString("Metal: texture %d is re-uploaded with another size or level count; refused",
                                 textureID)
                        .c_str());
        return;
    }
    const bool convert = row.upload != format;
    std::vector<uint8_t> temp;
    for (int32_t face = 0; face < faces; ++face)
    {
        const uint8_t* source = pixels + (int64_t)face * faceStride;
        for (int32_t level = 0; level < levels; ++level)
        {
            const int32_t w = std::max(1, width >> level), h = std::max(1, height >> level);
            const int32_t d = dimension == 3 ? std::max(1, depth >> level) : 1;
            const int64_t sliceBytes = ComputeTextureSize64(w, h, format);
            for (int32_t z = 0; z < d; ++z)
            {
                const uint8_t* bytes = source;
                if (convert)
                {
                    // Sized for the upload format and reused from slice to slice, which saves an
                    // allocation when the next level is smaller.
                    temp.assign((size_t)ComputeTextureSize64(w, h, row.upload), 0);
                    // The cast only satisfies ImageView; the source side of the blit is read and
                    // not written.
                    ImageView from(w, h, GetRowBytesFromWidthAndFormat(w, format), format,
                                   const_cast<uint8_t*>(source));
                    ImageView to(w, h, GetRowBytesFromWidthAndFormat(w, row.upload), row.upload, temp.data());
                    to.Blit(from, 0);
                    bytes = temp.data();
                }
                const bool pvrtc = IsPVRTCFormat(row.upload);
                // For PVRTC both sizes are 0, as Metal asks. For the rest they describe the
                // converted data and not the caller's.
                const uint64_t rowBytes = pvrtc ? 0 : (uint64_t)GetRowBytesFromWidthAndFormat(w, row.upload);
                const uint64_t imageBytes = pvrtc ? 0 : (uint64_t)ComputeTextureSize64(w, h, row.upload);
                // One slice at a time, with z as the region's origin: a 3D level of depth 4 takes
                // four calls. For a cube the face is the slice argument and z stays 0.
                texture->replaceRegion(mtl::Region::Make3D(0, 0, (uint64_t)z, (uint64_t)w, (uint64_t)h, 1),
                                       (uint64_t)level, (uint64_t)face, bytes, rowBytes, imageBytes);
                // Advances by the source format's size even when the slice was converted, since
                // levels and slices are packed one after another in the caller's data.
                source += sliceBytes;
            }
        }
    }
}

void GfxDeviceMetal::UploadTexture2D(int32_t textureID, int32_t, const uint8_t* data, int64_t dataSize,
                                     int32_t width, int32_t height, int32_t format, int32_t mipCount,
                                     uint32_t, int32_t, int32_t colorSpace)
{
    // An empty texture is passed over quietly here, where UploadTexture would report it as an
    // error.
    if (width == 0 || height == 0)
        return;
    UploadTexture(textureID, 2, format, data, dataSize, 0, width, height, 1, mipCount, colorSpace == 1);
}

void GfxDeviceMetal::UploadTextureSubData2D(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                            int32_t mipLevel, int32_t x, int32_t y, int32_t width,
                                            int32_t height, int32_t format, int32_t)
{
    MetalTextureRecord* record = FindMetalTextureRecord(textureID);
    if (record == nullptr || record->texture == nullptr)
        return;
    mtl::Texture* t = record->texture;
    // The data goes up as it is, without the conversion of a full upload, so the format passed
    // must have the layout the texture was made with.
    const int64_t rowBytes = GetRowBytesFromWidthAndFormat(width, format);
    // Negative values are refused before the casts to unsigned, and the sums are made in 64 bits,
    // so a large x plus width cannot wrap round and pass. The limits are those of the mip level
    // and not of the whole texture.
    if (data == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0 || mipLevel < 0 ||
        (uint64_t)mipLevel >= t->mipmapLevelCount() ||
        (uint64_t)x + (uint64_t)width > t->levelWidth((uint64_t)mipLevel) ||
        (uint64_t)y + (uint64_t)height > t->levelHeight((uint64_t)mipLevel) || rowBytes * height > dataSize)
    {
        ErrorString(
            FormatString(
                "Metal: texture %d sub-upload (%d, %d, %d x %d, level %d, %lld bytes) does not fit the "
                "texture; refused",
                textureID, x, y, width, height, mipLevel, (long long)dataSize)
                .c_str());
        return;
    }
    t->replaceRegion(mtl::Region::Make2D((uint64_t)x, (uint64_t)y, (uint64_t)width, (uint64_t)height),
                     (uint64_t)mipLevel, data, (uint64_t)rowBytes);
}

void GfxDeviceMetal::UploadTextureCube(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                       int64_t faceDataSize, int32_t size, int32_t format, int32_t mipCount,
                                       uint32_t, int32_t colorSpace)
{
    // faceDataSize becomes the stride from one face's data to the next; each face holds its own
    // full chain of levels.
    UploadTexture(textureID, 4, format, data, dataSize, faceDataSize, size, size, 1, mipCount,
                  colorSpace == 1);
}

void GfxDeviceMetal::UploadTexture3D(int32_t textureID, const uint8_t* data, int64_t dataSize, int32_t width,
                                     int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                                     uint32_t)
{
    UploadTexture(textureID, 3, format, data, dataSize, 0, width, height, depth, mipCount, false);
}

// ---- surfaces ----

RenderSurfaceBase* GfxDeviceMetal::AllocRenderSurface(bool)
{
    return new RenderSurfaceMetal();
}

void GfxDeviceMetal::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    if (destination == nullptr || source == nullptr || destination == source)
        return;
    RenderSurfaceMetal* d = static_cast<RenderSurfaceMetal*>(destination);
    const RenderSurfaceMetal* s = static_cast<const RenderSurfaceMetal*>(source);
    // The textures are shared and not copied. Both are retained before the old ones are released,
    // in case the surfaces already share them; the assignment then copies the pointers those
    // references belong to.
    Retain(s->texture);
    Retain(s->secondTexture);
    ReleaseTexture(d->texture);
    ReleaseTexture(d->secondTexture);
    *d = *s;
}

void GfxDeviceMetal::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    delete static_cast<RenderSurfaceMetal*>(surface);
}

void GfxDeviceMetal::SetBackBufferColorSurface(const RenderSurfaceBase& desc)
{
    CopyRenderSurfaceDesc(&m_BackBufferColorRecord, &desc);
    // Set after the copy, which overwrites every field. DestroyRenderSurface leaves surfaces with
    // this mark alone.
    m_BackBufferColorRecord.backBuffer = 1;
}

void GfxDeviceMetal::SetBackBufferDepthSurface(const RenderSurfaceBase& desc)
{
    CopyRenderSurfaceDesc(&m_BackBufferDepthRecord, &desc);
    m_BackBufferDepthRecord.backBuffer = 1;
}

namespace
{
mtl::Ref<mtl::TextureDescriptor> SurfaceDescriptor(const RenderSurfaceMetal& s, int32_t dimension,
                                                   uint64_t format)
{
    mtl::ClassObject* c = GetMetalClass(kMTLTextureDescriptor);
    mtl::Ref<mtl::TextureDescriptor> d =
        c != nullptr ? mtl::As<mtl::TextureDescriptor>(c->newObject(), "MTLTextureDescriptor") : nullptr;
    if (!d)
        return nullptr;
    // The cube type is chosen before the sample count is looked at.
    d->setTextureType(dimension == 4  ? mtl::TextureTypeCube
                      : s.samples > 1 ? mtl::TextureType2DMultisample
                                      : mtl::TextureType2D);
    d->setWidth((uint64_t)s.width);
    d->setHeight((uint64_t)s.height);
    d->setDepth(1);
    d->setPixelFormat(format);
    d->setArrayLength(1);
    // Metal allows a single level in a multisample texture, so the mipmap flag counts only for one
    // sample.
    d->setMipmapLevelCount((s.flags & kMetalSurfaceMipmaps) != 0 && s.samples <= 1
                               ? (uint64_t)ComputeMipLevelCount(s.width, s.height, 1)
                               : 1);
    d->setSampleCount((uint64_t)std::min(s.samples, 4));
    return d;
}

// Fills in what colour and depth surfaces have in common and makes no texture. Samples are held
// between 1 and 4, so 0 means 1 and 8 means 4.
RenderSurfaceMetal* PrepareSurface(bool color, int32_t textureID, int32_t width, int32_t height,
                                   int32_t samples, uint32_t flags)
{
    RenderSurfaceMetal* s = new RenderSurfaceMetal();
    s->colorSurface = color ? 1 : 0;
    s->width = width;
    s->height = height;
    s->flags = (int32_t)flags;
    s->samples = std::clamp(samples, 1, 4);
    s->textureID = textureID;
    return s;
}
} // namespace

RenderSurfaceBase* GfxDeviceMetal::CreateRenderColorSurface(int32_t textureID, int32_t width, int32_t height,
                                                            int32_t samples, int32_t, int32_t dimension,
                                                            int32_t format, uint32_t createFlags)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    RenderSurfaceMetal* s = PrepareSurface(true, textureID, width, height, samples, createFlags);
    if ((createFlags & kMetalSurfaceNoStorage) != 0)
    {
        // A surface without storage carries only its size: no id, one sample and no other flag, so
        // later code finds no texture to register or resolve.
        s->textureID = 0;
        s->samples = 1;
        s->flags = kMetalSurfaceNoStorage;
        return s;
    }
    const uint64_t pixelFormat = RenderTextureFormat(format, (createFlags & kMetalSurfaceSRGB) != 0);
    mtl::Ref<mtl::TextureDescriptor> d = SurfaceDescriptor(*s, dimension, pixelFormat);
    mtl::Ref<mtl::Texture> texture = d ? m_Device->newTextureWithDescriptor(d.get()) : nullptr;
    if (!texture)
    {
        ErrorString(
            FormatString("Metal: render texture format %d (%d x %d) could not be made", format, width, height)
                .c_str());
        // Nothing was registered under the id yet, so deleting the surface undoes everything.
        delete s;
        return nullptr;
    }
    s->texture = texture.detach();
    if (s->samples > 1)
    {
        // A multisample surface gets a single-sample twin, copied from the same descriptor so that
        // size and format agree. It receives the resolved picture.
        mtl::Ref<mtl::TextureDescriptor> single = d->copyWithZone();
        single->setSampleCount(1);
        single->setTextureType(mtl::TextureType2D);
        s->secondTexture = m_Device->newTextureWithDescriptor(single.get()).detach();
    }
    // Shaders sample the surface through its id, so the id names the resolved texture where there
    // is one and the drawn texture otherwise.
    if (textureID != 0)
        SetNativeTextureMetal(textureID,
                              s->samples > 1 && s->secondTexture != nullptr ? s->secondTexture : s->texture);
    return s;
}

RenderSurfaceBase* GfxDeviceMetal::CreateRenderDepthSurface(int32_t textureID, int32_t width, int32_t height,
                                                            int32_t samples, int32_t dimension,
                                                            int32_t depthFormat, uint32_t createFlags)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    RenderSurfaceMetal* s = PrepareSurface(false, textureID, width, height, samples, createFlags);
    if ((createFlags & kMetalSurfaceNoStorage) != 0 || depthFormat == 0)
    {
        // Depth format 0 asks for no depth and ends in the same storage-less surface as the flag.
        s->textureID = 0;
        s->samples = 1;
        s->flags = kMetalSurfaceNoStorage;
        return s;
    }
    // A cube request gets an ordinary 2D depth texture, and the format is the same for every depth
    // format asked for.
    mtl::Ref<mtl::TextureDescriptor> d =
        SurfaceDescriptor(*s, dimension == 4 ? 2 : dimension, mtl::PixelFormatDepth32Float);
    d->setMipmapLevelCount(1);
    s->texture = m_Device->newTextureWithDescriptor(d.get()).detach();
    // Format 2 adds stencil as a texture of its own, with the size and samples of the depth one.
    // In a depth surface secondTexture thus means stencil, while in a colour surface it is the
    // resolve texture.
    if (depthFormat == 2)
    {
        mtl::Ref<mtl::TextureDescriptor> stencil = d->copyWithZone();
        stencil->setPixelFormat(mtl::PixelFormatStencil8);
        s->secondTexture = m_Device->newTextureWithDescriptor(stencil.get()).detach();
    }
    if (textureID != 0 && s->texture != nullptr)
        SetNativeTextureMetal(textureID, s->texture);
    return s;
}

void GfxDeviceMetal::DestroyRenderSurface(RenderSurfaceBase* surface)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(surface);
    if (s == nullptr || s->backBuffer || s == &m_BackBufferColorRecord || s == &m_BackBufferDepthRecord)
        return;
    // The current setup may still point at this surface; its places are emptied before the memory
    // goes.
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        if (m_Setup.color[i] == s)
            m_Setup.color[i] = nullptr;
    if (m_Setup.depth == s)
        m_Setup.depth = nullptr;
    // The id's record and the surface hold separate references. Each is released on its own, the
    // record's here and the surface's below.
    if (s->textureID != 0)
        UnregisterNativeTexture(s->textureID);
    ReleaseTexture(s->texture);
    ReleaseTexture(s->secondTexture);
    delete s;
}

void GfxDeviceMetal::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(source);
    RenderSurfaceMetal* d = static_cast<RenderSurfaceMetal*>(destination);
    if (s == nullptr || d == nullptr || s->secondTexture == nullptr)
        return;
    // No pixels are copied: the destination takes over a reference to the source's resolve
    // texture. Both surfaces then show the same contents, and later drawing resolved into the
    // source is seen through the destination.
    Retain(s->secondTexture);
    ReleaseTexture(d->texture);
    d->texture = s->secondTexture;
    if (d->textureID != 0)
        SetNativeTextureMetal(d->textureID, d->texture);
}

// ---- final blit ----

namespace
{
// The vertex layout here must match Prepare: one float4 at attribute 0, with the position in xy
// and the texture coordinates in zw. The two entry names are looked up there as well.
const char kFinalBlitSource[] =
    "#include <metal_stdlib>\n"
    "using namespace metal;\n"
    "struct AppData\n"
    "{\n"
    "    float4 in_pos [[attribute(0)]];\n"
    "};\n"
    "struct VProgOutput\n"
    "{\n"
    "    float4 out_pos [[position]];\n"
    "    float2 texcoord;\n"
    "};\n"
    "struct FShaderOutput\n"
    "{\n"
    "    half4 frag_data [[color(0)]];\n"
    "};\n"
    "vertex VProgOutput vprog(AppData input [[stage_in]])\n"
    "{\n"
    "    VProgOutput out = { float4(input.in_pos.xy, 0, 1), input.in_pos.zw };\n"
    "    return out;\n"
    "}\n"
    "constexpr sampler blit_tex_sampler(address::clamp_to_edge, filter::linear);\n"
    "fragment FShaderOutput fshader(VProgOutput input [[stage_in]], texture2d<half> tex [[texture(0)]])\n"
    "{\n"
    "    FShaderOutput out = { tex.sample(blit_tex_sampler, input.texcoord) };\n"
    "    return out;\n"
    "}\n";
} // namespace

// Makes what Draw needs for this target and must come before it. The target is remembered by plain
// pointer, so it has to live until Draw has run. Shaders and buffers are made once; the pipeline
// again only when the pixel format changes.
bool MetalFinalBlit::Prepare(const RenderSurfaceMetal* target)
{
    GfxDeviceMetal* device = MetalDevice();
    if (device == nullptr || target == nullptr || target->texture == nullptr)
        return false;
    if (!vertexFunction)
    {
        mtl::Ref<mtl::Library> library = CompileMetalLibrary(kFinalBlitSource);
        if (!library)
            return false;
        vertexFunction = library->newFunctionWithName("vprog");
        fragmentFunction = library->newFunctionWithName("fshader");
        // Four corners as x, y, u, v. The texture's v runs downwards while y runs up, so the top
        // left corner (-1, 1) samples (0, 0) and the bottom right (1, -1) samples (1, 1).
        const float vertices[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 0};
        // Two triangles that share the diagonal from corner 0 to corner 2.
        const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
        vertexBuffer = device->GetMetalDevice()->newBufferWithBytes(vertices, sizeof(vertices), 0);
        indexBuffer = device->GetMetalDevice()->newBufferWithBytes(indices, sizeof(indices), 0);
        vertexDescriptor = mtl::As<mtl::VertexDescriptor>(GetMetalClass(kMTLVertexDescriptor)->newObject(),
                                                          "MTLVertexDescriptor");
        mtl::VertexAttributeDescriptor* a = vertexDescriptor->attributes.objectAtIndexedSubscript(0);
        a->setFormat(mtl::VertexFormatFloat4);
        a->setOffset(0);
        a->setBufferIndex(0);
        mtl::VertexBufferLayoutDescriptor* l = vertexDescriptor->layouts.objectAtIndexedSubscript(0);
        l->setStride(16);
        l->setStepFunction(1);
        l->setStepRate(1);
    }
    // A pipeline is tied to the pixel format of its target, not to the texture, so another surface
    // of the same format can use it.
    if (pipeline && lastFormat == target->texture->pixelFormat())
    {
        lastTarget = target;
        return (bool)vertexFunction;
    }
    mtl::Ref<mtl::RenderPipelineDescriptor> d = mtl::As<mtl::RenderPipelineDescriptor>(
        GetMetalClass(kMTLRenderPipelineDescriptor)->newObject(), "MTLRenderPipelineDescriptor");
    // Draw's pass has one colour attachment and nothing else; the pipeline's formats have to say
    // the same.
    d->setStencilAttachmentPixelFormat(0);
    d->setDepthAttachmentPixelFormat(0);
    d->setSampleCount(1);
    d->colorAttachments.objectAtIndexedSubscript(0)->setPixelFormat(target->texture->pixelFormat());
    d->colorAttachments.objectAtIndexedSubscript(0)->setBlendingEnabled(false);
    d->setVertexFunction(vertexFunction.get());
    d->setFragmentFunction(fragmentFunction.get());
    d->setVertexDescriptor(vertexDescriptor.get());
    d->setLabel("Final Blit");
    mtl::Ref<mtl::Error> error;
    pipeline = device->GetMetalDevice()->newRenderPipelineStateWithDescriptor(d.get(), &error);
    if (error)
        PrintToConsole("Metal: Error creating pipeline state: %s\n%s\n",
                       error->localizedDescription().c_str(), error->localizedFailureReason().c_str());
    // Remembered even after an error was printed. Draw tests the pipeline itself, and with none
    // held the next Prepare tries again.
    lastFormat = target->texture->pixelFormat();
    lastTarget = target;
    return (bool)vertexFunction;
}

void MetalFinalBlit::Draw(int32_t sourceTextureID)
{
    GfxDeviceMetal* device = MetalDevice();
    if (device == nullptr || lastTarget == nullptr || lastTarget->texture == nullptr || !pipeline)
        return;
    // A command buffer can have only one encoder open at a time, so the device's own must be ended
    // before this pass begins.
    device->DropEncoder();
    EnsureMetalCommandBuffer();
    mtl::CommandBuffer* commandBuffer = GetCurrentMetalCommandBuffer();
    MetalTextureRecord* source = FindMetalTextureRecord(sourceTextureID);
    if (commandBuffer == nullptr || source == nullptr || source->texture == nullptr)
        return;
    mtl::Ref<mtl::RenderPassDescriptor> pass = mtl::As<mtl::RenderPassDescriptor>(
        GetMetalClass(kMTLRenderPassDescriptor)->newObject(), "MTLRenderPassDescriptor");
    mtl::Ref<mtl::RenderPassColorAttachmentDescriptor> a = mtl::As<mtl::RenderPassColorAttachmentDescriptor>(
        GetMetalClass(kMTLRenderPassColorAttachmentDescriptor)->newObject(),
        "MTLRenderPassColorAttachmentDescriptor");
    a->setTexture(lastTarget->texture);
    // The old contents need not be loaded, because the quad covers the whole target with blending
    // off.
    a->setLoadAction(mtl::LoadActionDontCare);
    a->setStoreAction(mtl::StoreActionStore);
    pass->colorAttachments.setObject(a.get(), 0);
    mtl::Ref<mtl::RenderCommandEncoder> e = commandBuffer->renderCommandEncoderWithDescriptor(pass.get());
    if (!e)
        return;
    e->setRenderPipelineState(pipeline.get());
    // With culling off, the winding of the quad does not matter.
    e->setCullMode(mtl::CullModeNone);
    e->setVertexBuffer(vertexBuffer.get(), 0, 0);
    e->setFragmentTexture(source->texture, 0);
    e->drawIndexedPrimitives(mtl::PrimitiveTypeTriangle, 6, mtl::IndexTypeUInt16, indexBuffer.get(), 0);
    // The encoder has to be closed before another can be opened on this command buffer or the
    // buffer committed.
    e->endEncoding();
}

void InstallMetalCompressedDecoder()
{
    // Only registers the function; the Metal layer calls it with a pixel format, and a false
    // answer tells it that the format is not one of the PVRTC ones.
    mtl::SetCompressedDecoder(&DecodePVRTC);
}
