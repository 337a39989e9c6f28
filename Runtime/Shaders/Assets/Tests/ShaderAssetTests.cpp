// Shader assets end to end: text -> runtime form, subshader choice, dropped passes, fallbacks and
// UsePass through the name map, the error form, and the transfers of the three classes.
#include <gtest/gtest.h>

#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"
#include "Tests/Support/LogCapture.h"

using ShaderDesc::CreateShaderFromSource;
using ShaderDesc::kPassGrab;
using ShaderDesc::ParseRenderQueue;
using ShaderDesc::ParserShader;
using ShaderDesc::Pass;
using ShaderDesc::SetGlobalMaximumLOD;
using ShaderDesc::ShaderErrors;
using ShaderDesc::StateValue;
using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::SwapStream;
using TransferTest::WriteObject;

namespace
{
// Brackets the whole test run, not each test: gtest calls SetUp once before the first test and
// TearDown once after the last, so anything the static registry sets up is shared by every fixture
// instance.
class ShaderAssetEnvironment : public testing::Environment
{
public:
    void SetUp() override { StaticInitCleanupRegistry::RunInitialize(); }
    void TearDown() override { StaticInitCleanupRegistry::RunCleanup(); }
};
// gtest takes ownership of the environment, so nothing here deletes it. The call runs during
// static initialisation because the environment has to be registered before the tests start.
testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new ShaderAssetEnvironment);

// One pass with a vertex and a fragment program; extra pass commands go in `state`.
std::string PassText(const char* name, const char* state)
{
    // The order is name, then `state`, then the programs, so `state` can hold any commands that
    // are valid inside a pass, or be empty. The line break after "!!GLES" is part of the program
    // text and separates that header from the source.
    return std::string("Pass { Name \"") + name + "\" " + state +
           " Program \"vp\" { SubProgram \"gles \" { \"!!GLES\nvoid main() {}\" } }"
           " Program \"fp\" { SubProgram \"gles \" { \"!!GLES\nvoid main() {}\" } } }";
}

// Gives each test real shader classes, a fresh name map and a known capability record. Tests
// change the global record and parse again; the fixture undoes that afterwards.
class ShaderAsset : public ObjectTests::ObjectSystemFixture
{
protected:
    bool RegistersTestClasses() const override { return false; }

    void SetUp() override
    {
        ObjectSystemFixture::SetUp();
        // All class registrations have to come before InitializeClasses, and only then can
        // ProduceObject create the ScriptMapper below.
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Shader, &Shader::RegisterClass, nullptr, nullptr, nullptr);
        ScriptMapper::RegisterClassCallbacks();
        InitializeClasses();
        InitializeManagerContext();
        m_Mapper = static_cast<ScriptMapper*>(ProduceObject(ClassID::ScriptMapper, 0, kMemBaseObject,
                                                            kCreateObjectDefault));
        // Putting the mapper in the manager slot is what lets fallback and UsePass lookups reach
        // the same table the tests fill through m_Mapper.
        SetManagerInContext(kManagerScriptMapper, m_Mapper);
        // The record is copied by value before the lines below change it, so TearDown can put back
        // exactly what was there before the test.
        m_SavedCaps = GetGraphicsCaps();
        GraphicsCaps& caps = GetGraphicsCaps();
        // A fixed baseline makes the results independent of the machine. hasBlendLogicOps is not
        // touched here; the subshader choice test expects it to be off until it turns it on
        // itself.
        caps.hasSeparateAlphaBlend = caps.hasBlendSubtract = caps.hasBlendReverseSubtract = true;
        caps.hasBlendMinMax = true;
        caps.hasRenderTextures = true;
        caps.npotRenderTextureSupport = 2;
        // The LOD limit is global and is not part of the saved capabilities. Resetting it here
        // keeps the limit of 200 set by the LOD test from reaching a later test.
        SetGlobalMaximumLOD(INT32_MAX);
    }

    void TearDown() override
    {
        // Undoes SetUp in roughly the reverse order: the manager slot is emptied before the
        // context that holds it goes, and the base fixture, which was set up first, is torn down
        // last.
        GetGraphicsCaps() = m_SavedCaps;
        SetManagerInContext(kManagerScriptMapper, nullptr);
        CleanupShaderRuntime();
        CleanupManagerContext();
        ObjectSystemFixture::TearDown();
    }

    // Parses first and registers afterwards, because the name is only known once the text has been
    // read. During that first parse the shader therefore cannot find itself in the map; tests
    // about cycles call AddShader by hand before setting the text. A shader without a name is not
    // registered.
    Shader* MakeShader(const std::string& text, bool registerName = true)
    {
        Shader* shader = Produce<Shader>();
        shader->SetScriptText(text.c_str());
        if (registerName && shader->GetName()[0] != '\0')
            m_Mapper->AddShader(shader, shader->GetName());
        return shader;
    }

    ScriptMapper* m_Mapper = nullptr;
    GraphicsCaps m_SavedCaps;
};
} // namespace

// The same text is parsed under three capability records, which shows that support is decided
// while parsing and that a subshader that fails is removed, not just skipped.
TEST_F(ShaderAsset, SubShaderChoiceFollowsTheCapabilityRecord)
{
    // The first subshader needs a logical blend op and min/max blending; the second one runs anywhere.
    const std::string text = "Shader \"T/Choice\" { SubShader { Tags { \"Queue\"=\"Transparent+1\" } " +
                             PassText("LOGIC", "Tags { \"LightMode\"=\"ForwardBase\" } BlendOp LogicalXor") +
                             PassText("MINMAX", "Tags { \"LightMode\"=\"ForwardAdd\" } BlendOp Max") +
                             " } SubShader { Tags { \"Queue\"=\"Geometry-10\" } " + PassText("PLAIN", "") + " } }";
    Shader* shader = MakeShader(text);
    ASSERT_TRUE(shader->IsSupported());
    EXPECT_STREQ("T/Choice", shader->GetName());
    // Logical ops off: both forward passes go (one render path) and the first subshader with them.
    ASSERT_EQ(1, shader->GetParsedForm()->GetSubShaderCount());
    // The queue now comes from the remaining subshader: Geometry is 2000, and 2000 - 10 = 1990.
    EXPECT_EQ(1990, shader->GetParsedForm()->renderQueue);

    // Changing the record does nothing to a form that is already parsed, so the text is set again
    // to force a new parse.
    GetGraphicsCaps().hasBlendLogicOps = true;
    shader->SetScriptText(text.c_str());
    // Both subshaders are usable now, so both stay and the first one wins. Its queue is
    // Transparent + 1 = 3000 + 1 = 3001.
    ASSERT_EQ(2, shader->GetParsedForm()->GetSubShaderCount());
    EXPECT_EQ(0, shader->GetActiveSubShaderIndex());
    EXPECT_EQ(3001, shader->GetParsedForm()->renderQueue);

    // Min/max switched off: the forward-add pass goes, and its render path group takes the base pass.
    GetGraphicsCaps().hasBlendMinMax = false;
    // Logical ops are still on, so the MINMAX pass is the only one that fails, yet its whole
    // subshader disappears and PLAIN moves to index 0.
    shader->SetScriptText(text.c_str());
    ASSERT_EQ(1, shader->GetParsedForm()->GetSubShaderCount());
    EXPECT_EQ("PLAIN", shader->GetParsedForm()->GetSubShader(0).GetPass(0)->name);
}

TEST_F(ShaderAsset, GrabPassNeedsNonPowerOfTwoRenderTextures)
{
    // The grab pass carries the same LightMode as the BASE pass, so the two stand or fall
    // together.
    const std::string text = "Shader \"T/Grab\" { SubShader { GrabPass { Tags { \"LightMode\"=\"ForwardBase\" } } " +
                             PassText("BASE", "Tags { \"LightMode\"=\"ForwardBase\" }") + " } SubShader { " +
                             PassText("SIMPLE", "") + " } }";
    Shader* shader = MakeShader(text);
    ASSERT_EQ(2, shader->GetParsedForm()->GetSubShaderCount());
    // A grab pass counts as a pass of its own and keeps its place in the text: index 0, with BASE
    // behind it.
    EXPECT_EQ(2, shader->GetParsedForm()->GetSubShader(0).GetPassCount());
    EXPECT_EQ(kPassGrab, shader->GetParsedForm()->GetSubShader(0).GetPass(0)->passType);

    // BASE needs no special capability, but without the grab pass its subshader is dropped and
    // only SIMPLE remains.
    GetGraphicsCaps().npotRenderTextureSupport = 0;
    shader->SetScriptText(text.c_str());
    ASSERT_EQ(1, shader->GetParsedForm()->GetSubShaderCount());
    EXPECT_EQ("SIMPLE", shader->GetParsedForm()->GetSubShader(0).GetPass(0)->name);
}

TEST_F(ShaderAsset, UnsupportedVertexLitPassDropsTheWholeSubShader)
{
    // Has to be set before MakeShader, which parses at once.
    GetGraphicsCaps().hasBlendMinMax = false;
    const std::string text = "Shader \"T/Vertex\" { SubShader { " + PassText("OK", "Tags { \"LightMode\"=\"Vertex\" }") +
                             PassText("BAD", "Tags { \"LightMode\"=\"Vertex\" } BlendOp Min") + " } SubShader { " +
                             PassText("ALT", "") + " } }";
    Shader* shader = MakeShader(text);
    // The OK pass would run by itself; one failing pass with the Vertex light mode is enough to
    // lose both.
    ASSERT_EQ(1, shader->GetParsedForm()->GetSubShaderCount());
    EXPECT_EQ("ALT", shader->GetParsedForm()->GetSubShader(0).GetPass(0)->name);
    // 5 is binary 101, so bits 0 and 2 are set for a subshader whose only pass has no LightMode
    // tag.
    EXPECT_EQ(5, shader->GetParsedForm()->GetSubShader(0).renderPathMask);
}

TEST_F(ShaderAsset, FallbackAndUsePassAreResolvedThroughTheNameMap)
{
    Shader* base = MakeShader("Shader \"Legacy Shaders/Diffuse\" { SubShader { " + PassText("SHARED", "") +
                              PassText("OTHER", "") + " } }");
    ASSERT_TRUE(base->IsSupported());
    // Kept so that the checks below can compare addresses: a copied pass with equal contents would
    // not satisfy them.
    ShaderDesc::Pass* shared = base->GetParsedForm()->GetSubShader(0).GetPass(0);

    // The old name "Diffuse" finds the new one; UsePass shares the pass object.
    Shader* user = MakeShader("Shader \"T/User\" { SubShader { UsePass \"Diffuse/SHARED\" } }");
    ASSERT_TRUE(user->IsSupported());
    ASSERT_EQ(1, user->GetParsedForm()->GetSubShader(0).GetPassCount());
    EXPECT_EQ(shared, user->GetParsedForm()->GetSubShader(0).GetPass(0));
    // One reference is held by the base shader and one by the user, so either can release its form
    // without destroying the pass under the other.
    EXPECT_EQ(2, shared->GetRefCount());

    // Pass names are upper-cased; a UsePass in another case finds nothing, and the shader falls back.
    Shader* lower = MakeShader("Shader \"T/Lower\" { SubShader { UsePass \"Diffuse/shared\" } Fallback \"Diffuse\" }");
    ASSERT_TRUE(lower->IsSupported());
    // The subshader whose UsePass found nothing is gone, and the one from the fallback has taken
    // its place.
    ASSERT_EQ(1, lower->GetParsedForm()->GetSubShaderCount());
    EXPECT_EQ(shared, lower->GetParsedForm()->GetSubShader(0).GetPass(0));
    // A fallback brings in the whole subshader, SHARED and OTHER, while the UsePass above took a
    // single pass.
    EXPECT_EQ(2, lower->GetParsedForm()->GetSubShader(0).GetPassCount());

    // A missing fallback leaves the shader unusable: the error form.
    Shader* missing = MakeShader("Shader \"T/Missing\" { SubShader { UsePass \"No/Such/PASS\" } Fallback \"None/Here\" }");
    EXPECT_FALSE(missing->IsSupported());
    // The error form replaces the passes but not the name, so the shader can still be identified.
    EXPECT_STREQ("T/Missing", missing->GetName());
}

TEST_F(ShaderAsset, FallbackCyclesAndLongUsePassNamesAreRefused)
{
    // A shader whose fallback is itself by way of the name map: found, but without a runtime form
    // while it is being parsed, so it is not used.
    Shader* self = Produce<Shader>();
    // Registered before the text is set, unlike in MakeShader; otherwise the lookup during the
    // parse would find nothing and the cycle would not be exercised.
    m_Mapper->AddShader(self, "T/Self");
    self->SetScriptText("Shader \"T/Self\" { SubShader { UsePass \"T/Self/P\" } Fallback \"T/Self\" }");
    EXPECT_FALSE(self->IsSupported());

    // Two shaders falling back to each other: the second finds the first mid-parse.
    Shader* a = Produce<Shader>();
    Shader* b = Produce<Shader>();
    m_Mapper->AddShader(a, "T/A");
    m_Mapper->AddShader(b, "T/B");
    // b gets its text but is left without a parsed form. When a is parsed below and looks up
    // "T/B", b has to be parsed in the middle of that, and its own lookup leads back to the
    // unfinished a.
    b->AssignScriptText("Shader \"T/B\" { SubShader { UsePass \"T/A/P\" } Fallback \"T/A\" }");
    b->ReleaseParsedForm(true);
    a->SetScriptText("Shader \"T/A\" { SubShader { UsePass \"T/B/P\" } Fallback \"T/B\" }");
    EXPECT_FALSE(a->IsSupported());
    EXPECT_FALSE(b->IsSupported());

    // Calls the parser directly, without a Shader object, so that the error list can be examined.
    // Fallback Off means no other shader can rescue the text, and an overlong UsePass name has to
    // be reported as an error.
    const std::string longName(300, 'x');
    ParserShader* tree = nullptr;
    ShaderErrors errors;
    const std::string text = "Shader \"T/Long\" { SubShader { UsePass \"" + longName + "/P\" } Fallback Off }";
    EXPECT_EQ(nullptr, CreateShaderFromSource(text.data(), text.size(), nullptr, false, &tree, errors, 4, nullptr));
    // The parse tree is handed back through the out parameter even though no runtime form was
    // made, and the caller has to delete it with the shader memory label.
    VexelDelete(tree, kMemShader);
    EXPECT_TRUE(errors.HasErrors());
}

// Two usable shaders that fall back to each other keep their own subshaders however often they are
// parsed again: the fallback that leads back is refused.
TEST_F(ShaderAsset, UsableShadersFallingBackToEachOtherStayTheSame)
{
    // Both are registered before either has a text, so each name resolves from the first round on.
    Shader* a = Produce<Shader>();
    Shader* b = Produce<Shader>();
    m_Mapper->AddShader(a, "T/CycleA");
    m_Mapper->AddShader(b, "T/CycleB");
    const std::string textA =
        "Shader \"T/CycleA\" { SubShader { " + PassText("A", "") + " } Fallback \"T/CycleB\" }";
    const std::string textB =
        "Shader \"T/CycleB\" { SubShader { " + PassText("B", "") + " } Fallback \"T/CycleA\" }";
    LogCapture log;
    // The first two rounds set the texts one at a time. In round 0, b has no text yet while a is
    // parsed; in round 1 each finds the other already usable. The last two rounds reload
    // everything together.
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        if (round < 2)
        {
            a->SetScriptText(textA.c_str());
            b->SetScriptText(textB.c_str());
        }
        else
            ReloadAllShaders();
        ASSERT_TRUE(a->IsSupported());
        ASSERT_TRUE(b->IsSupported());
        // If the other shader's subshader were taken over through the fallback, the count would
        // rise to 2 and could keep growing with each round.
        EXPECT_EQ(1, a->GetParsedForm()->GetSubShaderCount());
        EXPECT_EQ(1, b->GetParsedForm()->GetSubShaderCount());
    }
    EXPECT_TRUE(log.Contains("falls back to this shader again")) << log.Text();
}

TEST_F(ShaderAsset, TextsThatCannotBeUsedGiveTheErrorForm)
{
    LogCapture log;
    // A text without any subshader still has its name read before it is turned down.
    Shader* empty = MakeShader("Shader \"T/Empty\" { }");
    EXPECT_FALSE(empty->IsSupported());
    EXPECT_STREQ("T/Empty", empty->GetName());
    // "Sideways" is not a depth comparison, so the text fails as a syntax error, not for lack of a
    // capability.
    Shader* broken = MakeShader("Shader \"T/Broken\" { SubShader { Pass { ZTest Sideways } } }");
    EXPECT_FALSE(broken->IsSupported());
}

TEST_F(ShaderAsset, RenderQueueTexts)
{
    struct Case
    {
        const char* text;
        bool ok;
        // The base name is matched without regard to case and is required: "2500" alone is
        // refused. The last entries probe the limits of the sum, not of the offset: 2000 -
        // 2147485648 = -2147483648 is just INT32_MIN and passes, one less fails, and 2000 +
        // 2147481647 = 2147483647 is the largest value accepted.
        int32_t queue;
    } cases[] = {{"Transparent+1", true, 3001}, {"geometry-10", true, 1990}, {"Overlay", true, 4000},
                 {"AlphaTest+abc", false, 0},   {"2500", false, 0},         {"Background+99999999999", false, 0},
                 {"Geometry-2147485649", false, 0}, {"Geometry-2147485648", true, INT32_MIN}, {"Geometry+2147481647", true, 2147483647}};
    for (const Case& c : cases)
    {
        // Reset for each case so that a result left over from the previous one cannot satisfy the
        // comparison. For refused texts the queue is not checked.
        int32_t queue = 0;
        EXPECT_EQ(c.ok, ParseRenderQueue(c.text, queue)) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(c.queue, queue) << c.text;
        }
    }
}

TEST_F(ShaderAsset, LodLimitAndRenderPathSubShaders)
{
    Shader* shader = Produce<Shader>();
    // The higher LOD comes first in the text, as the first subshader within the limit is chosen.
    shader->SetScriptText(("Shader \"T/Lod\" { SubShader { LOD 300 " + PassText("HIGH", "") + " } SubShader { LOD 100 " +
                           PassText("LOW", "Tags { \"LightMode\"=\"ForwardBase\" }") + " } }")
                              .c_str());
    EXPECT_EQ(0, shader->GetActiveSubShaderIndex());
    SetGlobalMaximumLOD(200);
    // Makes the choice again from the existing form, without a new parse. With a limit of 200, LOD
    // 300 is too high and LOD 100 fits. The skipped subshader stays in the form, so LOW keeps
    // index 1.
    shader->PostLoadParsedForm();
    EXPECT_EQ(1, shader->GetActiveSubShaderIndex());
    // Entry 2 points at LOW, whose pass is tagged ForwardBase; -1 in entry 0 means that no
    // subshader within the limit serves that path.
    EXPECT_EQ(1, shader->GetParsedForm()->renderPathSubShader[2]);
    EXPECT_EQ(-1, shader->GetParsedForm()->renderPathSubShader[0]);
}

TEST_F(ShaderAsset, NameMapFindsOldNamesAndSkipsHiddenShaders)
{
    Shader* first = MakeShader("Shader \"Legacy Shaders/Diffuse\" { SubShader { " + PassText("P", "") + " } }");
    // The shader is registered under its new name only; the old name is translated during the
    // lookup. A leading space is ignored, but case matters.
    EXPECT_EQ(first, m_Mapper->FindShader("Diffuse"));
    EXPECT_EQ(first, m_Mapper->FindShader(" Diffuse"));
    EXPECT_EQ(nullptr, m_Mapper->FindShader("diffuse"));
    Shader* other = MakeShader("Shader \"Legacy Shaders/Diffuse\" { SubShader { " + PassText("P", "") + " } }");
    // The table is ordered by instance ID: "later" is the higher ID.
    Shader* second = other->GetInstanceID() > first->GetInstanceID() ? other : first;
    first = second == other ? first : other;
    EXPECT_EQ(second, m_Mapper->FindShader("Legacy Shaders/Diffuse"));
    // With two visible shaders of one name the higher ID wins; hiding that one makes the lookup
    // settle for the other.
    second->SetHideFlags(61);
    EXPECT_EQ(first, m_Mapper->FindShader("Legacy Shaders/Diffuse"));
    first->SetHideFlags(61);
    // Hidden shaders are a last resort and not excluded altogether: with both hidden, the lookup
    // still returns one, here the lower ID.
    EXPECT_EQ(first, m_Mapper->FindShader("Legacy Shaders/Diffuse"));
    // Translation goes from old names to new ones only, so a name that is already new gives null.
    EXPECT_EQ(nullptr, TranslateOldShaderName("Legacy Shaders/Diffuse"));
}

TEST_F(ShaderAsset, TransfersInEveryKind)
{
    Shader* shader = Produce<Shader>();
    shader->SetName("asset");
    shader->SetPathName("Assets/Shaders/x.shader");
    shader->SetScriptText((std::string("Shader \"T/Io\" { SubShader { ") + PassText("P", "") + " } }").c_str());
    const Bytes bytes = WriteObject(*shader);

    // Kind 0 reads the bytes as written, kind 1 reads a byte-swapped stream, and kind 2 matches
    // the fields against a type tree. All three must yield the same object.
    for (int kind = 0; kind < 3; ++kind)
    {
        Shader* copy = Produce<Shader>();
        ReadResult result;
        if (kind == 0)
            result = ReadObject<SequentialBinaryReader>(*copy, bytes);
        else if (kind == 1)
        {
            TypeTree tree;
            // The stream itself does not describe its fields; the tree supplies the layout that
            // SwapStream needs to know which bytes to swap.
            BuildObjectTypeTree(*shader, tree);
            result = ReadObject<SwappedBinaryReader>(*copy, SwapStream(bytes, tree), kTransferSwapEndian);
        }
        else
        {
            TypeTree tree;
            BuildObjectTypeTree(*shader, tree);
            result = ReadObjectMatching(*copy, bytes, tree);
        }
        EXPECT_FALSE(result.failed) << kind;
        // Consuming exactly the written size catches a reader that skips a field or runs past the
        // end even when the values look right.
        EXPECT_EQ(bytes.size(), result.consumed) << kind;
        EXPECT_EQ(shader->GetScriptText(), copy->GetScriptText()) << kind;
        EXPECT_EQ("Assets/Shaders/x.shader", copy->GetPathName()) << kind;
        // Written as baked whatever the field holds.
        EXPECT_TRUE(copy->IsBaked()) << kind;
        // The read brings back the text, and the runtime form is expected after this call. The
        // name checked below is the one in the shader text, not the "asset" set before writing.
        copy->PostLoadAwake(0);
        EXPECT_TRUE(copy->IsSupported()) << kind;
        EXPECT_STREQ("T/Io", copy->GetName()) << kind;
    }
}

TEST_F(ShaderAsset, ScriptMapperTableRoundTripsAndKeepsTheFirstNameOfARepeatedShader)
{
    // Added by bare instance ID, with no object behind it, and in descending order, so that
    // finding 3 at index 0 of the copy shows that the table is sorted by ID.
    m_Mapper->AddShader(7, "B");
    m_Mapper->AddShader(3, "A");
    m_Mapper->SetPreloadShaders(true);
    const Bytes bytes = WriteObject(*m_Mapper);
    ScriptMapper* copy = static_cast<ScriptMapper*>(ProduceObject(ClassID::ScriptMapper, 0, kMemBaseObject,
                                                                  kCreateObjectDefault));
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*copy, bytes).failed);
    ASSERT_EQ(2u, copy->GetTable().objectToName.size());
    EXPECT_EQ(3, copy->GetTable().objectToName[0].first.GetInstanceID());
    EXPECT_TRUE(copy->GetPreloadShaders());

    // A count larger than the bytes that remain fails the read instead of allocating.
    Bytes truncated = bytes;
    // The first four bytes hold the table's count. Read as little-endian they become 0x0FFFFFFF,
    // or 268435455: a positive number, so it has to be refused by comparing it with the bytes
    // left.
    truncated[0] = 0xFF;
    truncated[1] = 0xFF;
    truncated[2] = 0xFF;
    truncated[3] = 0x0F;
    ScriptMapper* bad = static_cast<ScriptMapper*>(ProduceObject(ClassID::ScriptMapper, 0, kMemBaseObject,
                                                                 kCreateObjectDefault));
    EXPECT_TRUE(ReadObject<SequentialBinaryReader>(*bad, truncated).failed);
}

TEST_F(ShaderAsset, PendingCleanupTrimsAndSwitchesToTheErrorForm)
{
    Shader* shader = MakeShader("Shader \"T/Trim\" { SubShader { " + PassText("P", "") + " } }");
    ASSERT_TRUE(shader->IsSupported());
    // The capability and the pass state are changed behind the parsed form's back and the text is
    // not set again, so only the queued cleanup can notice that the pass no longer runs.
    GetGraphicsCaps().hasBlendMinMax = false;
    shader->GetParsedForm()->GetSubShader(0).GetPass(0)->state.blendOp = StateValue(3);
    QueueShaderTrim(shader);
    // A null entry must be accepted and must not disturb the real one queued before it.
    QueueShaderTrim(nullptr);
    ProcessPendingShaderCleanup();
    // The shader's only pass was trimmed, which leaves no usable subshader, so it ends in the
    // error form.
    EXPECT_FALSE(shader->IsSupported());
}
