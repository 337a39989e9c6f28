// Program parameter lists: what the add operations record, their ordering, lookups, and the value
// buffers made from property sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Checks how parameter lists record what is added, sort it, find it again and pack its values into
// a byte buffer. A value add makes a list changed, and MakeReady sorts it by name id and makes it
// ready. The packed size grows by 16 bytes for a vector of any width used here, 68 for a matrix,
// 12 for a texture and 4 for a buffer. Names are interned, so the property-name table must exist
// first. The helpers read the packed bytes by 4-byte word index, using memcpy so that alignment
// does not matter.
float FloatAt(const uint8_t* p, int32_t index)
{
    float f;
    std::memcpy(&f, p + index * 4, 4);
    return f;
}

int32_t IntAt(const uint8_t* p, int32_t index)
{
    int32_t i;
    std::memcpy(&i, p + index * 4, 4);
    return i;
}

TEST(GpuProgramParameterListTest, StartsEmpty)
{
    GpuProgramParameterList params;
    EXPECT_EQ(params.GetValuesSize(), 0);
    EXPECT_EQ(params.GetStatus(), GpuProgramParameterList::kStatusEmpty);
    // Unused slots hold -1 because 0 is a real parameter index.
    for (const BuiltinMatrixParamSlot& slot : params.GetBuiltinMatrixSlots().m_Slots)
        EXPECT_EQ(slot.m_ParamIndex, -1);
}

// Devices keep what they made from a list by its address and revision: every change, and a copy or
// move on either side, gives a revision no list state had before.
TEST(GpuProgramParameterListTest, EachChangeCopyAndMoveGivesANewRevision)
{
    GpuProgramParameterList params;
    // Each new revision is compared with the whole history, not just the one before, so falling
    // back to an older number fails too.
    std::vector<uint64_t> seen = {params.GetRevision()};
    int32_t cb = -1;
    // The order matters: the first change stores the block's index in cb, and the later ones read
    // it through their reference capture when they run.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"constant buffer", [&] { cb = params.AddConstantBuffer("Globals", 64, 0); }},
        {"vector", [&] { params.AddVectorParam(0, 0, 4, "_Tint", cb, nullptr); }},
        {"matrix", [&] { params.AddMatrixParam(16, 0, "_Frame", 4, 4, cb, nullptr); }},
        {"built-in matrix", [&] { params.AddMatrixParam(0, 0, "glstate_matrix_mvp", 4, 4, cb, nullptr); }},
        {"texture", [&] { params.AddTextureParam(0, 0, "_MainTex", 2, nullptr); }},
        {"buffer", [&] { params.AddBufferParam(0, "_Lights", nullptr, 0, 0); }},
        {"made ready", [&] { params.MakeReady(); }},
        {"copied over",
         [&]
         {
             // The contents come back unchanged, yet the assignment still has to give a new
             // revision.
             const GpuProgramParameterList other(params);
             params = other;
         }},
        {"moved over", [&] { params = GpuProgramParameterList(); }},
    };
    for (const auto& [name, change] : changes)
    {
        change();
        EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), params.GetRevision())) << name;
        seen.push_back(params.GetRevision());
    }
    // Declarators are initialised left to right, so copy is complete before moved takes its
    // contents.
    GpuProgramParameterList copy(params), moved(std::move(copy));
    // The emptied source is checked as well as the target. Adding each revision to seen also
    // proves that the two differ from each other.
    for (const uint64_t revision : {copy.GetRevision(), moved.GetRevision()})
    {
        EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), revision));
        seen.push_back(revision);
    }
}

TEST(GpuProgramParameterListTest, InstanceMatricesGoToTheirSlotOnly)
{
    GpuProgramParameterList params;
    // A built-in matrix name only fills its slot with index 3. It takes no value bytes, so the
    // list still counts as empty.
    params.AddMatrixParam(3, 0, "glstate_matrix_mvp", 4, 4, -1, nullptr);
    EXPECT_EQ(params.GetBuiltinMatrixSlots().m_Slots[kBuiltinMatrixMVP].m_ParamIndex, 3);
    EXPECT_EQ(params.GetValuesSize(), 0);
    EXPECT_EQ(params.GetStatus(), GpuProgramParameterList::kStatusEmpty);
    EXPECT_TRUE(params.GetValueParams().empty());
    params.AddMatrixParam(4, 0, "_MyMatrix", 4, 4, -1, nullptr);
    // A plain matrix takes a count word and 16 floats: 4 + 16 * 4 = 68 bytes.
    EXPECT_EQ(params.GetValuesSize(), 68);
    EXPECT_EQ(params.GetStatus(), GpuProgramParameterList::kStatusChanged);
}

TEST(GpuProgramParameterListTest, ValuesAreOrderedByIdAndFoundWithTheirBuffer)
{
    GpuProgramParameterList params;
    // A is interned first and so has the lower id, while the adds below run B then A. Only a real
    // sort can put A in front.
    const int32_t idA = InternPropertyName("_ParamOrderA");
    const int32_t idB = InternPropertyName("_ParamOrderB");
    ASSERT_LT(idA, idB);
    params.AddVectorParam(0, 0, 4, "_ParamOrderB", -1, nullptr);
    params.AddVectorParam(1, 0, 4, "_ParamOrderA", -1, nullptr);
    const int32_t cb = params.AddConstantBuffer("_ParamBlock", 64, 0);
    params.AddVectorParam(16, 0, 4, "_ParamInBlock", cb, nullptr);
    params.MakeReady();
    EXPECT_EQ(params.GetStatus(), GpuProgramParameterList::kStatusReady);
    EXPECT_EQ(params.GetValueParams()[0].m_NameIndex, idA);
    EXPECT_EQ(params.GetValueParams()[1].m_NameIndex, idB);
    // Starts at a value that neither lookup should give, so 0 and -1 below must have been written
    // by FindParam.
    int32_t cbIndex = 99;
    const GpuProgramParameterList::ValueParameter* found =
        params.FindParam(InternPropertyName("_ParamInBlock"), &cbIndex);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_Index, 16);
    EXPECT_EQ(cbIndex, 0);
    found = params.FindParam(idB, &cbIndex);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_Index, 0);
    // -1 tells that the parameter lies outside any constant buffer.
    EXPECT_EQ(cbIndex, -1);
    EXPECT_EQ(params.FindParam(InternPropertyName("_ParamNotThere")), nullptr);
    // A further add makes the list changed again.
    params.AddTextureParam(0, 0, "_ParamTex", 2, nullptr);
    EXPECT_EQ(params.GetStatus(), GpuProgramParameterList::kStatusChanged);
    EXPECT_NE(params.FindTextureParam(InternPropertyName("_ParamTex"), 2), nullptr);
    // The number given to the add has to match as well as the name: 2 was recorded, so 3 finds
    // nothing.
    EXPECT_EQ(params.FindTextureParam(InternPropertyName("_ParamTex"), 3), nullptr);
}

TEST(GpuProgramParameterListTest, BuffersOnOpenGLESAreIndexedByBindIndex)
{
    RecordingGfxDevice device;
    device.SetRenderer(kGfxRendererOpenGLES3x);
    // The list takes the renderer from the current device, so the device must be set before the
    // add.
    SetGfxDevice(&device);
    GpuProgramParameterList params;
    params.AddBufferParam(2, "_Buffer", nullptr, 7, 8);
    // Bind index 2 grows the array to three entries. Entries 0 and 1 are fillers with name -1, and
    // each entry counts 4 bytes, hence the size of 12.
    ASSERT_EQ(params.GetBufferParams().size(), 3u);
    EXPECT_EQ(params.GetBufferParams()[0].m_NameIndex, -1);
    EXPECT_EQ(params.GetBufferParams()[0].m_Index, 0);
    EXPECT_EQ(params.GetBufferParams()[1].m_ValueA, -1);
    EXPECT_EQ(params.GetBufferParams()[2].m_Index, 2);
    EXPECT_EQ(params.GetBufferParams()[2].m_ValueB, 8);
    EXPECT_EQ(params.GetValuesSize(), 12);

    LogCapture log;
    params.AddBufferParam(-1, "_Bad", nullptr, 0, 0);
    // An index this large would grow the array to over a billion entries, so it is refused like
    // the negative one and the size stays 3.
    params.AddBufferParam(1 << 30, "_Huge", nullptr, 0, 0);
    EXPECT_EQ(params.GetBufferParams().size(), 3u);
    EXPECT_TRUE(log.Contains("bind index -1 is outside"));

    device.SetRenderer(kGfxRendererMetal);
    GpuProgramParameterList metal;
    metal.AddBufferParam(2, "_Buffer", nullptr, 0, 0);
    // On Metal the entry is appended instead, so the same bind index gives one entry of 4 bytes.
    EXPECT_EQ(metal.GetBufferParams().size(), 1u);
    EXPECT_EQ(metal.GetValuesSize(), 4);
    SetGfxDevice(nullptr);
}

TEST(GpuProgramParameterListTest, UsedNamesCountNewPlainIdsOnly)
{
    UsedPropertyNames names;
    GpuProgramParameterList params;
    params.AddVectorParam(0, 0, 1, "_UsedFloat", -1, &names);
    params.AddVectorParam(1, 0, 1, "_UsedFloat", -1, &names);
    params.AddMatrixParam(2, 0, "_UsedMatrix", 4, 4, -1, &names);
    params.AddVectorParam(3, 0, 4, "_Time", -1, &names);
    EXPECT_EQ(names.ids.size(), 2u);
    // The float counts once although it was added twice, and the built-in _Time not at all: 16 for
    // the float plus 68 for the matrix.
    EXPECT_EQ(names.bytes, 16 + 68);
}

TEST(GpuProgramParameterListTest, PrepareValuesFromSheetsAndBuiltins)
{
    ShaderDesc::PropertySheet sheet(kMemShader);
    ShaderDesc::PropertySheet globals(kMemShader);
    // Each source gets its own names: the float and matrix come from the sheet, the vector only
    // from the globals, and _PrepAbsent is in neither.
    sheet.SetFloat(FastPropertyName("_PrepFloat"), 0.25f);
    globals.SetVector(FastPropertyName("_PrepVector"), 1.0f, 2.0f, 3.0f, 4.0f);
    Matrix4x4f m;
    m.SetTranslate(Vector3f(5, 6, 7));
    sheet.SetMatrix(FastPropertyName("_PrepMatrix"), m);
    // This entry is where _Time is read from, as the checks on 9 and 6 below show.
    GetBuiltinShaderParamValues().vectors[70] = Vector4f(9, 8, 7, 6);

    GpuProgramParameterList params;
    params.AddVectorParam(0, 0, 1, "_PrepFloat", -1, nullptr);
    params.AddVectorParam(1, 0, 4, "_PrepVector", -1, nullptr);
    params.AddMatrixParam(2, 0, "_PrepMatrix", 4, 4, -1, nullptr);
    params.AddVectorParam(3, 0, 4, "_Time", -1, nullptr);
    params.AddVectorParam(4, 0, 4, "_PrepAbsent", -1, nullptr);
    params.AddTextureParam(3, 4, "_PrepMissingTex", 2, nullptr);
    ASSERT_EQ(params.GetValuesSize(), 16 + 16 + 68 + 16 + 16 + 12);

    // The non-zero fill shows that the zeros expected after the single float were really written.
    std::vector<uint8_t> buffer((size_t)params.GetValuesSize() + 16, 0xEE);
    ShaderParameterPatches patches;
    bool missing = false;
    uint8_t* end = params.PrepareValues(&sheet, &globals, buffer.data(), buffer.data(), &patches, &missing);
    EXPECT_EQ(end - buffer.data(), params.GetValuesSize());
    EXPECT_TRUE(missing);

    // Written in id order; find each parameter's place by walking the sorted list.
    int32_t offset = 0;
    for (const GpuProgramParameterList::ValueParameter& p : params.GetValueParams())
    {
        const uint8_t* at = buffer.data() + offset;
        const char* name = FastPropertyName::GetName(p.m_NameIndex);
        if (std::strcmp(name, "_PrepFloat") == 0)
        {
            EXPECT_EQ(FloatAt(at, 0), 0.25f);
            EXPECT_EQ(FloatAt(at, 1), 0.0f);
            EXPECT_EQ(FloatAt(at, 3), 0.0f);
        }
        else if (std::strcmp(name, "_PrepVector") == 0)
        {
            EXPECT_EQ(FloatAt(at, 0), 1.0f);
            EXPECT_EQ(FloatAt(at, 3), 4.0f);
        }
        else if (std::strcmp(name, "_PrepMatrix") == 0)
        {
            EXPECT_EQ(IntAt(at, 0), 16);
            // The matrix is column-major, so the translation is in elements 12 to 14, one word
            // further on because of the count word.
            EXPECT_EQ(FloatAt(at, 1 + 12), 5.0f);
            EXPECT_EQ(FloatAt(at, 1 + 14), 7.0f);
        }
        else if (std::strcmp(name, "_Time") == 0)
        {
            EXPECT_EQ(FloatAt(at, 0), 9.0f);
            EXPECT_EQ(FloatAt(at, 3), 6.0f);
        }
        // The step must match the packed sizes, or every later parameter is read from the wrong
        // place.
        offset += p.m_IsMatrix ? 68 : 16;
    }
    // Textures follow the values: four vectors and a matrix put the entry at 4 * 16 + 68 = 132.
    const uint8_t* texture = buffer.data() + offset;
    EXPECT_EQ(IntAt(texture, 0), 3);
    EXPECT_EQ(IntAt(texture, 1), 4);
    // Patches: the values that do not come from the material's own sheet.
    EXPECT_EQ(patches.floats.size(), 0u);
    // The three are _PrepVector from the globals, the built-in _Time and _PrepAbsent, which no
    // sheet supplies. The float and matrix came from the sheet and need no patch.
    EXPECT_EQ(patches.vectors.size(), 3u);
    EXPECT_EQ(patches.matrices.size(), 0u);
    ASSERT_EQ(patches.textures.size(), 1u);
    EXPECT_EQ(patches.textures[0].bufferOffset, offset);
    EXPECT_EQ(patches.textures[0].textureUnit, 3);
    patches.Clear();
    EXPECT_TRUE(patches.vectors.empty());

    RecordingGfxDevice device;
    const uint8_t* after = params.BindTextures(texture, device, kShaderStageFragment);
    // BindTextures reads one 12-byte entry and returns the position just past it.
    EXPECT_EQ(after, texture + 12);
    EXPECT_EQ(device.CountCallsNamed("SetTextures"), 1);
    // The built-in values are shared by the whole process, so the entry is zeroed for the tests
    // that follow.
    GetBuiltinShaderParamValues().vectors[70] = Vector4f(0, 0, 0, 0);
}
} // namespace
