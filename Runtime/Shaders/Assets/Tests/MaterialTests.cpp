// Materials: the sheet built from the shader and the saved values, pass binding on both device
// paths with resolved render states, the stored form in every transfer kind, and the per-frame time
// vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Shaders/Assets/GraphicsSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/ShaderTimeParams.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/ShaderDesc/ShaderTags.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace MaterialTesting
{
using ShaderDesc::kProgramSlotCount;
using ShaderDesc::Pass;
using ShaderDesc::PropertySheet;
using ShaderDesc::SetGlobalMaximumLOD;
using ShaderDesc::SubProgram;
using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::RecordingFunctor;
using TransferTest::SwapStream;
using TransferTest::WriteObject;
using Vexel::Material;

namespace
{
// Keeps every descriptor it was asked for, so that a state set's objects can be read back.
class StateCapturingDevice : public RecordingGfxDevice
{
public:
    // The flag decides how SetPass hands over its programs: true leads to SetShadersThreadable,
    // false to SetShadersMainThread.
    explicit StateCapturingDevice(bool threadable) { m_IsThreadable = threadable; }

    // The base call is made for its log entry and its result is dropped. The handle returned is
    // the address of the stored copy, which lets SetBlendState cast it back to a readable
    // descriptor. The other Create functions work the same way.
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override
    {
        RecordingGfxDevice::CreateBlendState(state);
        blends.push_back(state);
        return reinterpret_cast<DeviceBlendState*>(&blends.back());
    }
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override
    {
        RecordingGfxDevice::CreateDepthState(state);
        depths.push_back(state);
        return reinterpret_cast<DeviceDepthState*>(&depths.back());
    }
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override
    {
        RecordingGfxDevice::CreateStencilState(state);
        stencils.push_back(state);
        return reinterpret_cast<DeviceStencilState*>(&stencils.back());
    }
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override
    {
        RecordingGfxDevice::CreateRasterState(state);
        rasters.push_back(state);
        return reinterpret_cast<DeviceRasterState*>(&rasters.back());
    }
    // Records the name itself instead of calling the base. The program pointers are copied out of
    // the caller's array, while the two sheets are kept as bare pointers, fit for comparing
    // identity.
    void SetShadersMainThread(SubProgram* const* programs, const PropertySheet* sheet,
                              const PropertySheet* globals) override
    {
        Record("SetShadersMainThread");
        for (int32_t i = 0; i < kProgramSlotCount; ++i)
            mainThreadPrograms[i] = programs[i];
        mainThreadSheet = sheet;
        mainThreadGlobals = globals;
    }
    // The arrays run in parallel by program slot, and an entry of either may be null. The value
    // bytes are copied, so a test can read them after SetPass has returned.
    void SetShadersThreadable(GpuProgram* const* programs, const GpuProgramParameterList* const* params,
                              const uint8_t* const* buffers) override
    {
        RecordingGfxDevice::SetShadersThreadable(programs, params, buffers);
        for (int32_t i = 0; i < kProgramSlotCount; ++i)
        {
            threadableParams[i] = params[i];
            // Cleared before the null check, so that a slot without parameters does not keep the
            // bytes of an earlier call.
            threadableValues[i].clear();
            if (params[i] != nullptr && buffers[i] != nullptr)
                threadableValues[i].assign(buffers[i], buffers[i] + params[i]->GetValuesSize());
        }
    }
    // Reverses the cast made in CreateBlendState, so it holds just for handles this device
    // created. A null handle stays null.
    void SetBlendState(const DeviceBlendState* state) override
    {
        RecordingGfxDevice::SetBlendState(state);
        boundBlend = reinterpret_cast<const GfxBlendState*>(state);
    }
    void SetRasterState(const DeviceRasterState* state) override
    {
        RecordingGfxDevice::SetRasterState(state);
        boundRaster = reinterpret_cast<const GfxRasterState*>(state);
    }
    // The reference arrives beside the state and is not part of the descriptor, so it is kept in a
    // field of its own.
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override
    {
        RecordingGfxDevice::SetStencilState(state, reference);
        boundStencil = reinterpret_cast<const GfxStencilState*>(state);
        boundReference = reference;
    }

    // A deque keeps its elements in place when more are pushed at the end. The handles are
    // addresses of these elements, and a vector that grew would leave them dangling.
    std::deque<GfxBlendState> blends;
    std::deque<GfxDepthState> depths;
    std::deque<GfxStencilState> stencils;
    std::deque<GfxRasterState> rasters;
    // Indexed by program slot; in the tests below slot 1 holds the vertex program and slot 2 the
    // fragment program.
    SubProgram* mainThreadPrograms[kProgramSlotCount] = {};
    const PropertySheet* mainThreadSheet = nullptr;
    const PropertySheet* mainThreadGlobals = nullptr;
    const GpuProgramParameterList* threadableParams[kProgramSlotCount] = {};
    std::vector<uint8_t> threadableValues[kProgramSlotCount];
    const GfxBlendState* boundBlend = nullptr;
    const GfxStencilState* boundStencil = nullptr;
    const GfxRasterState* boundRaster = nullptr;
    // Starts outside the 0 to 255 range of a stencil reference, so a reference that was never
    // bound cannot match an expected one.
    int32_t boundReference = -1;
};

// A pass whose blend factors, cull mode and stencil come from material properties; two vertex
// variants, the second for the keyword "FANCY".
const char* kStateShader = R"(Shader "T/State" {
Properties {
  _Color ("Color", Color) = (1, 0.5, 0.25, 1)
  _Src ("Src", Float) = 5
  _Dst ("Dst", Float) = 10
  _Cull ("Cull", Float) = 0
  _Ref ("Ref", Float) = 3.9
  _BumpMap ("Bump", 2D) = "bump" {}
  _MainTex ("Main", 2D) = "white" {}
}
SubShader {
  Tags { "Queue"="Transparent" }
  Pass {
    Blend [_Src] [_Dst]
    Cull [_Cull]
    Stencil { Ref [_Ref] Comp Equal Pass Replace }
    Program "vp" {
      SubProgram "gles " { Vector 0 [_Color] "!!GLES
void main() {}" }
      SubProgram "gles " { Keywords { "FANCY" } Vector 0 [_Color] Vector 1 [_Src] "!!GLES
void main() { }" }
    }
    Program "fp" {
      SubProgram "gles " { "!!GLES
void main() {}" }
    }
  }
}
})";

class MaterialTest : public ObjectTests::ObjectSystemFixture
{
protected:
    bool RegistersTestClasses() const override { return false; }

    void SetUp() override
    {
        ObjectSystemFixture::SetUp();
        // The fixture's device takes the threadable path. A test of the main-thread path installs
        // its own and must put this one back before its own goes out of scope.
        SetGfxDevice(&m_Device);
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Shader, &Shader::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Material, &Material::RegisterClass, nullptr, nullptr, &Material::CleanupClass);
        ScriptMapper::RegisterClassCallbacks();
        InitializeClasses();
        InitializeManagerContext();
        m_Mapper = static_cast<ScriptMapper*>(ProduceObject(ClassID::ScriptMapper, 0, kMemBaseObject,
                                                            kCreateObjectDefault));
        SetManagerInContext(kManagerScriptMapper, m_Mapper);
        // The limit is global, so it is raised to the maximum to keep one set elsewhere from
        // hiding a subshader.
        SetGlobalMaximumLOD(INT32_MAX);
        // The tests hand this shared state to SetPass and compare its keywords before and after.
        m_Global = GetGlobalShaderStatePtr();
    }

    void TearDown() override
    {
        // The context lets go of the mapper before the shader runtime, the context and then the
        // objects are taken down. The device pointer is cleared last, as the device is a member of
        // this fixture.
        SetManagerInContext(kManagerScriptMapper, nullptr);
        CleanupShaderRuntime();
        CleanupManagerContext();
        ObjectSystemFixture::TearDown();
        SetGfxDevice(nullptr);
    }

    // The text is set first, because the name used for the registration is the one the text
    // declares.
    Shader* MakeShader(const char* text)
    {
        Shader* shader = Produce<Shader>();
        shader->SetScriptText(text);
        m_Mapper->AddShader(shader, shader->GetName());
        return shader;
    }

    // Setting the shader has effects of its own: it takes over the shader's queue, completes the
    // saved maps from the shader's properties and prepares the state set. Tests that need an
    // untouched material produce one directly.
    Material* MakeMaterial(Shader* shader)
    {
        Material* material = Produce<Material>();
        material->SetShader(shader);
        return material;
    }

    static FastPropertyName Name(const char* text) { return FastPropertyName(text); }

    StateCapturingDevice m_Device{true};
    ScriptMapper* m_Mapper = nullptr;
    GlobalShaderState* m_Global = nullptr;
};

class MainThreadMaterialTest : public MaterialTest
{
};
} // namespace

TEST_F(MaterialTest, NewMaterialTakesTheShaderQueueAndDefaults)
{
    Shader* shader = MakeShader(kStateShader);
    ASSERT_TRUE(shader->IsSupported());
    Material* material = Produce<Material>();
    // -1 stands for no queue chosen. Setting the shader replaces it with the shader's
    // "Transparent" queue, 3000.
    EXPECT_EQ(-1, material->GetCustomRenderQueue());
    material->SetShader(shader);
    EXPECT_EQ(3000, material->GetCustomRenderQueue());
    EXPECT_EQ(3000, material->GetRenderQueue());
    EXPECT_EQ(1, material->GetPassCount());
    EXPECT_FLOAT_EQ(5.0f, material->GetFloat(Name("_Src")));
    EXPECT_TRUE(material->HasProperty(Name("_MainTex")));
    EXPECT_FALSE(material->HasProperty(Name("_Nothing")));
    // The saved maps were completed from the shader.
    EXPECT_EQ(1u, material->m_Floats.count(Name("_Ref").index));
    EXPECT_EQ(1u, material->m_Colors.count(Name("_Color").index));
    // The two 2D properties, "_BumpMap" and "_MainTex", have slots although no texture was
    // assigned.
    EXPECT_EQ(2u, material->m_TexEnvs.size());
    // A tag the shader declares is not the material's.
    EXPECT_EQ(-1, material->GetTag(GetShaderTagID("Queue")));
}

TEST_F(MaterialTest, ColourValuesAbsentFromTheSavedMapAreNotKept)
{
    Material* material = MakeMaterial(MakeShader(kStateShader));
    material->SetColor(Name("_Unsaved"), ColorRGBA(1, 2, 3, 4));
    // The sheet takes a value for an unknown name at once, so it can be read back until the sheet
    // is next built.
    EXPECT_FLOAT_EQ(2.0f, material->GetColor(Name("_Unsaved")).g);
    // The rebuild starts from the shader and the saved maps. "_Unsaved" is in neither, so it reads
    // as 0; "_Color" has a saved entry, which SetColor updates as well, so its 0.2 survives.
    material->BuildPropertySheet();
    EXPECT_FLOAT_EQ(0.0f, material->GetColor(Name("_Unsaved")).g);
    material->SetColor(Name("_Color"), ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    material->BuildPropertySheet();
    EXPECT_FLOAT_EQ(0.2f, material->GetColor(Name("_Color")).g);
}

TEST_F(MaterialTest, ColourSpaceConversionAtTheSheet)
{
    // Up to 1 the conversion follows the sRGB curve: ((0.5 + 0.055) / 1.055) to the power 2.4 is
    // about 0.214.
    EXPECT_NEAR(0.214f, GammaToLinearSpace(0.5f), 1e-3f);
    EXPECT_NEAR(0.5f, LinearToGammaSpace(GammaToLinearSpace(0.5f)), 1e-4f);
    // Above 1 a plain power takes over. For 2 it gives about 4.59, where the sRGB curve would give
    // about 4.95, so the exact comparison tells the two apart.
    EXPECT_FLOAT_EQ(std::pow(2.0f, 2.2f), GammaToLinearSpace(2.0f));
    EXPECT_FLOAT_EQ(std::pow(2.0f, 0.45454547f), LinearToGammaSpace(2.0f));
    // Negative input gives 0, where a power of a negative base would give NaN.
    EXPECT_FLOAT_EQ(0.0f, LinearToGammaSpace(-1.0f));
}

TEST_F(MaterialTest, SetPassOnTheThreadablePathResolvesStatesFromProperties)
{
    Material* material = MakeMaterial(MakeShader(kStateShader));
    // Out of range and NaN values are clamped as floats; NaN gives the default.
    struct Case
    {
        float src, dst, cull, ref;
        int srcOut, dstOut, cullOut, refOut;
    };
    // Source and destination factors are held to 0 to 10, and the reference to 0 to 255. In the
    // first row 12.7 becomes 10, -3 becomes 0 and 3.9 is cut to 3. In the second, NaN gives 1 for
    // the source factor and 2 for the cull mode. Clamping must precede the conversion to an
    // integer, since converting 1e30 or 1e20 directly is undefined.
    const Case cases[] = {
        {12.7f, -3.0f, 1.0f, 3.9f, 10, 0, 1, 3},
        {NAN, 1e30f, NAN, -5.0f, 1, 10, 2, 0},
        {5.0f, 10.0f, 0.0f, 1e20f, 5, 10, 0, 255},
    };
    for (const Case& c : cases)
    {
        material->SetFloat(Name("_Src"), c.src);
        material->SetFloat(Name("_Dst"), c.dst);
        material->SetFloat(Name("_Cull"), c.cull);
        material->SetFloat(Name("_Ref"), c.ref);
        // The log is emptied for each case, so the count of 1 below belongs to this SetPass.
        m_Device.ClearCalls();
        material->SetPass(0, m_Global, 0);
        EXPECT_EQ(1, m_Device.CountCalls("SetShadersThreadable"));
        ASSERT_NE(nullptr, m_Device.boundBlend);
        EXPECT_EQ(c.srcOut, m_Device.boundBlend->srcColor);
        EXPECT_EQ(c.dstOut, m_Device.boundBlend->dstColor);
        ASSERT_FALSE(m_Device.rasters.empty());
        EXPECT_EQ(c.refOut, m_Device.boundReference);
        // The both-faces stencil set goes to the faces the cull mode leaves: culling front faces,
        // the front faces keep their own (default) set; otherwise the front faces take it.
        ASSERT_NE(nullptr, m_Device.boundStencil);
        EXPECT_EQ(1, m_Device.boundStencil->enabled);
        // With cull mode 1 the front faces are dropped and show the defaults, 8 and 0. With 0 or 2
        // they show the shader's Equal and Replace, 3 and 2.
        EXPECT_EQ(c.cullOut == 1 ? 8 : 3, m_Device.boundStencil->frontCompare); // Equal
        EXPECT_EQ(c.cullOut == 1 ? 0 : 2, m_Device.boundStencil->frontPass);    // Replace
        // The back faces are the mirror case: just cull mode 2 leaves them the default. With cull
        // mode 0, as in the third row, both faces take the shader's set.
        EXPECT_EQ(c.cullOut == 2 ? 8 : 3, m_Device.boundStencil->backCompare);
        ASSERT_NE(nullptr, m_Device.boundRaster);
        EXPECT_EQ(c.cullOut, m_Device.boundRaster->cullMode);
    }
    // The values the vertex variant reads reach the device in its prepared buffer.
    material->SetColor(Name("_Color"), ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f));
    // A new SetPass is needed, because the values are written to the buffer when the pass is
    // applied and not when the colour is set.
    material->SetPass(0, m_Global, 0);
    ASSERT_NE(nullptr, m_Device.threadableParams[1]);
    ASSERT_GE(m_Device.threadableValues[1].size(), 16u);
    float values[4];
    // The buffer is an array of bytes, so the floats are copied out instead of being read through
    // a cast pointer. Sixteen bytes are the four components of "_Color", and index 1 is its green,
    // 0.5.
    std::memcpy(values, m_Device.threadableValues[1].data(), 16);
    EXPECT_FLOAT_EQ(0.5f, values[1]);
}

TEST_F(MaterialTest, SetPassChoosesTheVariantOfTheMaterialKeywordsAndRestoresTheContext)
{
    StateCapturingDevice device(false);
    // Replaces the fixture's device for this test, since the threadable flag is fixed when a
    // device is constructed.
    SetGfxDevice(&device);
    Material* material = MakeMaterial(MakeShader(kStateShader));
    // A copy, not a reference: SetPass works on the shared state, and a reference would compare
    // the state with itself.
    const ShaderKeywordSet before = m_Global->keywords;
    material->SetPass(0, m_Global, 0);
    EXPECT_EQ(1, device.CountCalls("SetShadersMainThread"));
    ASSERT_NE(nullptr, device.mainThreadPrograms[1]);
    // The plain variant is chosen while no keyword is on. "FANCY" appears in the second vertex
    // variant alone, so this bit is enough to tell which one was bound.
    EXPECT_FALSE(device.mainThreadPrograms[1]->GetKeywords().IsEnabled(GetShaderKeywordIndex("FANCY")));
    EXPECT_NE(nullptr, device.mainThreadPrograms[2]);
    // Compares pointers: the main-thread path hands over the material's own sheet, not a copy.
    EXPECT_EQ(material->GetPropertySheet(), device.mainThreadSheet);

    material->SetShaderKeywords("FANCY");
    material->SetPass(0, m_Global, 0);
    ASSERT_NE(nullptr, device.mainThreadPrograms[1]);
    EXPECT_TRUE(device.mainThreadPrograms[1]->GetKeywords().IsEnabled(GetShaderKeywordIndex("FANCY")));
    // The material's keyword took part in choosing the variant but must not stay in the shared
    // state, or the next material drawn would get it too.
    EXPECT_EQ(before.words[0], m_Global->keywords.words[0]);
    EXPECT_EQ(before.words[1], m_Global->keywords.words[1]);
    // Both SetPass calls are counted in the frame statistics, one for each variant.
    EXPECT_EQ(2, device.GetFrameStats().GetSetPassCalls());
    // The local device is destroyed when this function ends, while TearDown still runs with
    // whichever device is installed.
    SetGfxDevice(&m_Device);
}

TEST_F(MaterialTest, StateSetsAreKeptPerKeyAndTheMaterialPreparesItsOwn)
{
    Shader* shader = MakeShader(kStateShader);
    Pass* pass = shader->GetParsedForm()->GetSubShader(0).GetPass(0);
    // The default set exists from the parse.
    ASSERT_NE(nullptr, pass->state.FindStateSet(0));
    Material* material = MakeMaterial(shader);
    // Key 0 belongs to the pass's default set. A material whose states come from properties needs
    // another key, or it would be drawn with the defaults.
    ASSERT_NE(0, material->GetStateHash());
    // The set is already there before the first SetPass, so setting the shader has prepared it.
    EXPECT_NE(nullptr, pass->state.FindStateSet(material->GetStateHash()));
    const size_t sets = pass->state.stateSets.size();
    material->SetPass(0, m_Global, 0);
    material->SetPass(0, m_Global, 0);
    // Both calls found the set by its key. Without the lookup the list would grow with each draw.
    EXPECT_EQ(sets, pass->state.stateSets.size());
    // Same values, same key: a second material shares the set.
    Material* other = MakeMaterial(shader);
    EXPECT_EQ(material->GetStateHash(), other->GetStateHash());
    other->SetFloat(Name("_Src"), 2.0f);
    other->SetPass(0, m_Global, 0);
    EXPECT_NE(material->GetStateHash(), other->GetStateHash());
    // Changing the float behind the source blend factor gives a new key, and exactly one set is
    // added for it. The first material's set stays in the list.
    EXPECT_EQ(sets + 1, pass->state.stateSets.size());
}

TEST_F(MaterialTest, MissingShaderWithoutErrorShaderSkipsTheDrawWithOneMessage)
{
    Material* material = Produce<Material>();
    // Captures from before the first SetPass, as the message is expected once for the two calls
    // together.
    LogCapture log;
    EXPECT_EQ(nullptr, material->SetPass(0, m_Global, 0));
    EXPECT_EQ(nullptr, material->SetPass(0, m_Global, 0));
    EXPECT_EQ(1u, CountOccurrences(log.Text(), "no usable shader"));
    EXPECT_EQ(0, m_Device.CountCallsNamed("SetShadersThreadable"));
    // Without a shader or a queue of its own the material reports 2000, so it can still be sorted.
    EXPECT_EQ(2000, material->GetRenderQueue());
    EXPECT_EQ(0, material->GetPassCount());
}

TEST_F(MaterialTest, TransfersInEveryKind)
{
    Shader* shader = MakeShader(kStateShader);
    Material* material = MakeMaterial(shader);
    // The values set from here on differ from the defaults, so a field lost in the transfer shows
    // up as a default in the copy.
    material->SetName("mat");
    material->SetShaderKeywords("FANCY");
    material->SetCustomRenderQueue(2450);
    material->SetLightmapFlags(2);
    material->SetTag(GetShaderTagID("RenderType"), GetShaderTagID("Opaque"));
    material->SetFloat(Name("_Src"), 7.0f);
    material->SetColor(Name("_Color"), ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    material->SetTextureScale(Name("_MainTex"), 2.0f, 3.0f);
    material->SetTextureOffset(Name("_MainTex"), 0.5f, 0.25f);
    // One stream in native byte order serves the three kinds: read as it is, read with its bytes
    // swapped, and read by matching against the stored type tree.
    const Bytes bytes = WriteObject(*material);

    for (int kind = 0; kind < 3; ++kind)
    {
        Material* copy = Produce<Material>();
        ReadResult result;
        TypeTree tree;
        // The tree describes the layout of the stream. The swap needs it to know the width of each
        // value, and the matching read needs it to find fields.
        BuildObjectTypeTree(*material, tree);
        if (kind == 0)
            result = ReadObject<SequentialBinaryReader>(*copy, bytes);
        else if (kind == 1)
            result = ReadObject<SwappedBinaryReader>(*copy, SwapStream(bytes, tree), kTransferSwapEndian);
        else
            result = ReadObjectMatching(*copy, bytes, tree);
        ASSERT_FALSE(result.failed) << kind;
        // Reading to the exact end catches a wrong field size or a missed alignment even where the
        // values happen to look right.
        EXPECT_EQ(bytes.size(), result.consumed) << kind;
        // Reading fills the stored fields; this is the load step that follows, and it has to run
        // before the keyword set made from the text is asked for.
        copy->PostLoadAwake(0);
        EXPECT_STREQ("mat", copy->GetName()) << kind;
        EXPECT_EQ(shader, copy->GetShader()) << kind;
        EXPECT_EQ("FANCY", copy->GetShaderKeywords()) << kind;
        EXPECT_TRUE(copy->GetKeywordSet().IsEnabled(GetShaderKeywordIndex("FANCY"))) << kind;
        EXPECT_EQ(2450, copy->GetRenderQueue()) << kind;
        EXPECT_EQ(2u, copy->GetLightmapFlags()) << kind;
        EXPECT_EQ(GetShaderTagID("Opaque"), copy->GetTag(GetShaderTagID("RenderType"))) << kind;
        EXPECT_FLOAT_EQ(7.0f, copy->GetFloat(Name("_Src"))) << kind;
        EXPECT_FLOAT_EQ(0.3f, copy->GetColor(Name("_Color")).b) << kind;
        // Asserted first, so that the index operator below reads an entry that exists.
        ASSERT_EQ(1u, copy->m_TexEnvs.count(Name("_MainTex").index)) << kind;
        EXPECT_FLOAT_EQ(3.0f, copy->m_TexEnvs[Name("_MainTex").index].scale.y) << kind;
        EXPECT_FLOAT_EQ(0.25f, copy->m_TexEnvs[Name("_MainTex").index].offset.y) << kind;
        EXPECT_EQ(material->m_Floats.size(), copy->m_Floats.size()) << kind;
        // The hash compares the two materials as a whole, beyond the fields checked one by one
        // above.
        EXPECT_EQ(material->ComputeHash(), copy->ComputeHash()) << kind;
    }

    // The remapper sees the shader, then the textures.
    RecordingFunctor functor;
    PPtrRemapper remapper(0, false);
    remapper.SetGenerateIDFunctor(&functor);
    material->TransferRemapReferences(remapper);
    // One visit is for the shader and two are for the texture slots, which are visited although
    // neither holds a texture. Skipping empty slots would make this 1.
    ASSERT_EQ(3u, functor.visits.size());
    EXPECT_EQ(shader->GetInstanceID(), functor.visits[0].instanceID);
}

TEST_F(MaterialTest, StoredFormSortsByNameAndCompletesFromTheShader)
{
    Shader* shader = MakeShader(kStateShader);
    Material* material = Produce<Material>();
    material->SetShader(shader);
    material->m_TexEnvs.clear();
    material->m_Floats.clear();
    material->m_Colors.clear();
    // The sheet goes as well as the saved maps, so what is written below has to come from the
    // shader's defaults.
    material->ReleasePropertySheet();
    // Five letters, so that the text does not end on a multiple of 4 and padding is needed.
    material->SetShaderKeywords("ABCDE");
    const Bytes bytes = WriteObject(*material);
    // Every property of the shader was written, with its default.
    EXPECT_EQ(2u, material->m_TexEnvs.size());
    // The four Float properties: "_Src", "_Dst", "_Cull" and "_Ref". The counts are read from the
    // material itself, so writing completes its saved maps as a side effect.
    EXPECT_EQ(4u, material->m_Floats.size());
    // "_BumpMap" goes before "_MainTex" whatever their ids; the keyword text is padded to 4.
    const std::string text(bytes.begin(), bytes.end());
    // The string is built from the byte range and so keeps zero bytes; built from a plain pointer
    // it would end at the first one.
    const size_t bump = text.find("_BumpMap"), main = text.find("_MainTex");
    ASSERT_NE(std::string::npos, bump);
    ASSERT_NE(std::string::npos, main);
    EXPECT_LT(bump, main);
    const size_t keywords = text.find("ABCDE");
    ASSERT_NE(std::string::npos, keywords);
    // The letters take offsets 0 to 4 and the padding 5 to 7, so the next field starts at offset
    // 8, where the flags are read below.
    EXPECT_EQ(0, text[keywords + 5]);
    EXPECT_EQ(0, text[keywords + 7]);
    uint32_t flags = 0;
    std::memcpy(&flags, bytes.data() + keywords + 8, 4);
    EXPECT_EQ(5u, flags);
}

TEST_F(MaterialTest, TruncatedCountsAreRefused)
{
    Material* material = MakeMaterial(MakeShader(kStateShader));
    Bytes bytes = WriteObject(*material);
    Material* copy = Produce<Material>();
    // The cut leaves the start readable, so the reader has to notice the end of the data partway
    // through the object and report it through the failed flag.
    bytes.resize(bytes.size() / 2);
    const ReadResult result = ReadObject<SequentialBinaryReader>(*copy, bytes);
    EXPECT_TRUE(result.failed);
}

// Uses no fixture: the time is passed in, and the results are read back from the shared built-in
// values.
TEST(ShaderTimeParams, VectorsFromTheGivenTime)
{
    SetShaderTimeParams(10.0f);
    BuiltinShaderParamValues& values = GetBuiltinShaderParamValues();
    // The indexes are asserted to be found before they are used, since -1 would read outside the
    // array.
    int32_t time = -1, pi = -1, delta = -1;
    ASSERT_TRUE(FindBuiltinVectorParam("_Time", &time));
    ASSERT_TRUE(FindBuiltinVectorParam("_PiTime", &pi));
    ASSERT_TRUE(FindBuiltinVectorParam("vexel_DeltaTime", &delta));
    // For a time of 10 the components checked are 10 / 20 = 0.5, the time itself, and 3 * 10 = 30.
    EXPECT_FLOAT_EQ(0.5f, values.vectors[time].x);
    EXPECT_FLOAT_EQ(10.0f, values.vectors[time].y);
    EXPECT_FLOAT_EQ(30.0f, values.vectors[time].w);
    // The time is wrapped at pi: 10 less three times pi leaves about 0.575.
    EXPECT_FLOAT_EQ(std::fmod(10.0f, 3.1415927f), values.vectors[pi].x);
    // No time manager: a delta of 0 is clamped to 0.005.
    EXPECT_FLOAT_EQ(0.005f, values.vectors[delta].x);
    // The second component is the reciprocal, 1 / 0.005 = 200. The lower limit on the delta also
    // keeps this from dividing by zero.
    EXPECT_FLOAT_EQ(200.0f, values.vectors[delta].y);
}

TEST_F(MaterialTest, WarmUpDrawsEveryListedPassOnceAndNeverAgain)
{
    RegisterClassCallbacks(ClassID::ShaderVariantCollection, &ShaderVariantCollection::RegisterClass, nullptr,
                           nullptr, nullptr);
    RegisterClassCallbacks(ClassID::GraphicsSettings, &GraphicsSettings::RegisterClass, nullptr, nullptr, nullptr);
    // A second call after the one in SetUp, needed for the two classes registered just above
    // before objects of them are produced.
    InitializeClasses();
    Shader* shader = MakeShader(kStateShader);
    ShaderVariantCollection* collection = Produce<ShaderVariantCollection>();
    collection->AddVariant(shader, "", 0);
    collection->AddVariant(shader, "FANCY", 0);
    // A pass type the shader lacks and one out of range are skipped.
    collection->AddVariant(shader, "", 4);
    collection->AddVariant(shader, "", 12);
    GraphicsSettings* settings = Produce<GraphicsSettings>();
    // No object has this ID. It is placed first, so the test also shows that an unresolved
    // reference does not stop the collections after it.
    settings->m_PreloadedShaders.push_back(PPtr<ShaderVariantCollection>(987654));
    settings->m_PreloadedShaders.push_back(PPtr<ShaderVariantCollection>(collection));

    const ShaderKeywordSet before = m_Global->keywords;
    m_Device.SetRenderer(kGfxRendererOpenGLES20);
    // Setting up the shader also reaches the device, so the log is cleared to leave just the calls
    // of the warm-up.
    m_Device.ClearCalls();
    WarmupPreloadedShaders(*settings);
    EXPECT_TRUE(collection->IsWarmedUp());
    // Four variants were listed and two are skipped, which leaves one draw for the plain variant
    // and one for "FANCY".
    EXPECT_EQ(2u, m_Device.ChunkDraws().size());
    // One frame encloses both draws, instead of one frame for each variant or collection.
    EXPECT_EQ(1, m_Device.CountCalls("BeginFrame"));
    EXPECT_EQ(1, m_Device.CountCalls("EndFrame"));
    EXPECT_EQ(3u, m_Device.ChunkDraws()[0].vertexCount);
    // The second variant switched "FANCY" on for its draw, and the shared keywords must come back
    // unchanged.
    EXPECT_EQ(before.words[0], m_Global->keywords.words[0]);

    m_Device.ClearCalls();
    // Draws are kept apart from the call log, so both have to be cleared before the second run.
    m_Device.ClearDraws();
    WarmupPreloadedShaders(*settings);
    EXPECT_TRUE(m_Device.ChunkDraws().empty());
    // With nothing left to warm up, not even an empty frame is started.
    EXPECT_EQ(0, m_Device.CountCalls("BeginFrame"));
    m_Device.SetRenderer(kGfxRendererNull);
}

TEST_F(MaterialTest, GraphicsSettingsTransferInEveryKind)
{
    RegisterClassCallbacks(ClassID::ShaderVariantCollection, &ShaderVariantCollection::RegisterClass, nullptr,
                           nullptr, nullptr);
    RegisterClassCallbacks(ClassID::GraphicsSettings, &GraphicsSettings::RegisterClass, nullptr, nullptr, nullptr);
    InitializeClasses();
    Shader* shader = MakeShader(kStateShader);
    GraphicsSettings* settings = Produce<GraphicsSettings>();
    // The two deferred settings are given different changes, a shader in one and a mode in the
    // other, so a mix-up between them would show.
    settings->m_Deferred.m_Shader = shader;
    settings->m_LegacyDeferred.m_Mode = 2;
    settings->m_AlwaysIncludedShaders.push_back(PPtr<Shader>(shader));
    const Bytes bytes = WriteObject(*settings);
    TypeTree tree;
    BuildObjectTypeTree(*settings, tree);
    for (int kind = 0; kind < 3; ++kind)
    {
        GraphicsSettings* copy = Produce<GraphicsSettings>();
        ReadResult result;
        if (kind == 0)
            result = ReadObject<SequentialBinaryReader>(*copy, bytes);
        else if (kind == 1)
            result = ReadObject<SwappedBinaryReader>(*copy, SwapStream(bytes, tree), kTransferSwapEndian);
        else
            result = ReadObjectMatching(*copy, bytes, tree);
        ASSERT_FALSE(result.failed) << kind;
        EXPECT_EQ(bytes.size(), result.consumed) << kind;
        EXPECT_EQ(shader, copy->m_Deferred.m_Shader.Get()) << kind;
        // This mode was not set above, so 1 is its default, carried through the stream unchanged.
        EXPECT_EQ(1, copy->m_Deferred.m_Mode) << kind;
        EXPECT_EQ(2, copy->m_LegacyDeferred.m_Mode) << kind;
        ASSERT_EQ(1u, copy->m_AlwaysIncludedShaders.size()) << kind;
        // An empty array is stored as well. If its count were left out, the bytes consumed would
        // no longer match.
        EXPECT_TRUE(copy->m_PreloadedShaders.empty()) << kind;
    }
    // A count larger than what remains is refused, never allocated.
    Bytes truncated = bytes;
    // Only the end is cut off, so the earlier fields still read correctly and the failure has to
    // be noticed late in the stream.
    truncated.resize(bytes.size() - 8);
    GraphicsSettings* copy = Produce<GraphicsSettings>();
    EXPECT_TRUE(ReadObject<SequentialBinaryReader>(*copy, truncated).failed);
}

TEST_F(MaterialTest, InstantiateForRendererCopiesOncePerRenderer)
{
    Shader* shader = MakeShader(kStateShader);
    Material* source = MakeMaterial(shader);
    source->SetName("Mat");
    source->SetShaderKeywords("KW_A");
    source->SetCustomRenderQueue(2450);
    source->SetTag(GetShaderTagID("RenderType"), GetShaderTagID("Opaque"));
    source->SetFloat(Name("_Src"), 7.0f);
    // Leaves the source without a sheet, so that making the copy has to build it first.
    source->ReleasePropertySheet();
    // Only the renderer's instance ID is read, so any object stands in for the renderers.
    Material* rendererA = Produce<Material>();
    Material* rendererB = Produce<Material>();

    Material* copy = Material::InstantiateForRenderer(source, rendererA, true);
    ASSERT_NE(nullptr, copy);
    ASSERT_NE(source, copy);
    EXPECT_STREQ("Mat (Instance)", copy->GetName());
    EXPECT_EQ(rendererA->GetInstanceID(), copy->GetOwnerRendererID());
    // 0 means that no renderer owns the material. The source stays unowned, so it can go on being
    // shared and copied.
    EXPECT_EQ(0, source->GetOwnerRendererID());
    EXPECT_EQ(shader->GetInstanceID(), copy->GetShaderInstanceID());
    EXPECT_EQ("KW_A", copy->GetShaderKeywords());
    EXPECT_EQ(2450, copy->GetCustomRenderQueue());
    EXPECT_EQ(GetShaderTagID("Opaque"), copy->GetTag(GetShaderTagID("RenderType")));
    EXPECT_EQ(source->m_Floats.size(), copy->m_Floats.size());
    EXPECT_EQ(source->m_TexEnvs.size(), copy->m_TexEnvs.size());
    // Equal values give an equal key, so the copy shares the source's state set instead of adding
    // one.
    EXPECT_EQ(source->GetStateHash(), copy->GetStateHash());
    // The source's sheet was built for the copy; the copy's sheet is its own.
    ASSERT_NE(nullptr, source->GetPropertySheet());
    ASSERT_NE(nullptr, copy->GetPropertySheet());
    EXPECT_NE(source->GetPropertySheet(), copy->GetPropertySheet());
    EXPECT_FLOAT_EQ(7.0f, copy->GetFloat(Name("_Src")));
    // Written to the copy alone. Were the sheet or the saved values shared, changing one
    // renderer's material would change every user of the source.
    copy->SetFloat(Name("_Src"), 2.0f);
    EXPECT_FLOAT_EQ(7.0f, source->GetFloat(Name("_Src")));

    // The renderer's own copy is returned as it is; another renderer copies the copy.
    EXPECT_EQ(copy, Material::InstantiateForRenderer(copy, rendererA, true));
    Material* second = Material::InstantiateForRenderer(copy, rendererB, true);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(copy, second);
    // The suffix is appended to the name as it stands, so a copy of a copy carries it twice.
    EXPECT_STREQ("Mat (Instance) (Instance)", second->GetName());
    // 2 is the value set on the first copy. The source's 7 here would mean that the copying went
    // back to the original.
    EXPECT_FLOAT_EQ(2.0f, second->GetFloat(Name("_Src")));

    LogCapture log;
    // Without a renderer there is no owner ID to record, so the result is null and one message is
    // logged. Callers have to expect the null.
    EXPECT_EQ(nullptr, Material::InstantiateForRenderer(source, nullptr, true));
    EXPECT_EQ(1u, CountOccurrences(log.Text(), "no renderer"));
}

TEST_F(MaterialTest, MarkDependenciesReachesTheShaderAndSavedTextures)
{
    Shader* shader = MakeShader(kStateShader);
    Material* material = MakeMaterial(shader);
    ASSERT_EQ(2u, material->m_TexEnvs.size());
    // No object has the ID 1234, so its presence in the result shows that references are marked by
    // ID without the texture being loaded.
    material->m_TexEnvs[Name("_MainTex").index].texture.SetInstanceID(1234);
    InstanceIDSet reachable;
    material->MarkDependencies(reachable);
    // Texture slots without a texture mark nothing.
    EXPECT_EQ((InstanceIDSet{shader->GetInstanceID(), 1234}), reachable);

    Material* empty = Produce<Material>();
    InstanceIDSet none;
    empty->MarkDependencies(none);
    // Without a shader and without slots the set stays empty; an unset reference does not add the
    // ID 0.
    EXPECT_TRUE(none.empty());
}
} // namespace MaterialTesting
