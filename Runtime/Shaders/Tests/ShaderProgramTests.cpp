/*
 * Checks how Program picks a SubProgram for a requested keyword set, when it caches the answer and
 * how it treats variants the device can't run. A fake device stands in for the graphics API,
 * counting creation calls and tracking the programs still alive. The fixture installs it before
 * each test; TearDown releases the Program, requires that no GPU program is left, and only then
 * removes the device. Tests add variants with Add and mostly look them up with Chosen, which turns
 * the result into an index.
 */
#include <gtest/gtest.h>

#include <set>

#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"

using ShaderDesc::GpuProgramOutput;
using ShaderDesc::kProgramLookupOK;
using ShaderDesc::kProgramLookupUnsupported;
using ShaderDesc::Program;
using ShaderDesc::SetShaderProgramDevice;
using ShaderDesc::ShaderProgramDevice;
using ShaderDesc::SubProgram;

namespace
{
// A device whose programs are plain tokens; sources containing "unsupported" make unsupported ones.
class FakeProgramDevice : public ShaderProgramDevice
{
public:
    int32_t GetRenderer() const override { return renderer; }
    GpuProgram* CreateGpuProgram(const char* source, GpuProgramOutput& output) override
    {
        // Counted before the source is examined, so a failed attempt counts too.
        ++created;
        if (std::string(source).find("fails") != std::string::npos)
            return nullptr;
        output.hasChannels = true;
        output.channels.attributeMask = 1;
        // The handle really points to an int, 1 for supported and 0 for unsupported. It may only
        // be cast back to int, as the functions below do, and never used as a real GpuProgram.
        GpuProgram* program = reinterpret_cast<GpuProgram*>(new int(
            std::string(source).find("unsupported") != std::string::npos ? 0 : 1));
        live.insert(program);
        return program;
    }
    void SetDebugLabel(GpuProgram*, const char*) override {}
    bool IsGpuProgramSupported(const GpuProgram* program) const override
    {
        return *reinterpret_cast<const int*>(program) == 1;
    }
    void DestroyGpuProgram(GpuProgram* program) override
    {
        live.erase(program);
        delete reinterpret_cast<int*>(program);
    }
    void DestroyParameterList(GpuProgramParameterList*) override {}

    int32_t renderer = kGfxRendererOpenGLES3x;
    int created = 0;
    std::set<GpuProgram*> live;
};

class ShaderProgramTest : public testing::Test
{
protected:
    // The Program is a member initialiser and so already exists here; it is constructed before the
    // device is installed.
    void SetUp() override { SetShaderProgramDevice(&device); }
    void TearDown() override
    {
        // Release has to come first, since destroying the variants goes through the device and
        // empties the live set checked next.
        if (program != nullptr)
            program->Release();
        EXPECT_TRUE(device.live.empty());
        SetShaderProgramDevice(nullptr);
    }

    // The variant isn't deleted here: once added it belongs to the Program. Its keywords are set
    // before it is handed over.
    void Add(std::initializer_list<int32_t> keywords, const char* source = "ok")
    {
        SubProgram* sub = VexelNew<SubProgram>(kMemShader, source, nullptr);
        ShaderKeywordSet set;
        for (int32_t k : keywords)
            set.Enable(k);
        sub->SetKeywords(set);
        program->AddSubProgram(sub);
    }

    static ShaderKeywordSet Set(std::initializer_list<int32_t> keywords)
    {
        ShaderKeywordSet set;
        for (int32_t k : keywords)
            set.Enable(k);
        return set;
    }

    // Gives the index of the variant found, or -1 when the lookup returns null. The status is
    // dropped, so tests that need it call FindSubProgram themselves.
    int32_t Chosen(std::initializer_list<int32_t> requested)
    {
        ShaderKeywordSet chosen;
        int32_t status = 0;
        SubProgram* sub = program->FindSubProgram(Set(requested), chosen, status);
        for (size_t i = 0; i < program->GetSubProgramCount(); ++i)
            if (program->GetSubProgram(i) == sub)
                return (int32_t)i;
        return -1;
    }

    FakeProgramDevice device;
    Program* program = VexelNew<Program>(kMemShader, 4, 1);
};
} // namespace

TEST_F(ShaderProgramTest, BestVariantForTheKeywordSet)
{
    Add({});
    Add({kKeywordFogExp2});
    Add({kKeywordShadowsSoft});
    Add({kKeywordFogExp2, kKeywordPoint});
    // A request for soft shadows and fog takes the fog variant, 1, over the soft shadow one, 2,
    // although each matches one of the two keywords. Fog, point and spot together take 3, which
    // covers two of the three.
    struct Case
    {
        std::initializer_list<int32_t> requested;
        int32_t expected;
    } cases[] = {
        {{kKeywordFogExp2}, 1},
        {{}, 0},
        {{kKeywordShadowsSoft, kKeywordFogExp2}, 1},
        {{kKeywordFogExp2, kKeywordPoint, kKeywordSpot}, 3},
        {{kKeywordShadowsSoft}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Chosen(c.requested));
    EXPECT_EQ(1, Program::Score(Set({kKeywordFogExp2}), Set({kKeywordFogExp2})));
    EXPECT_EQ(-16, Program::Score(Set({kKeywordShadowsSoft}), Set({})));
}

TEST_F(ShaderProgramTest, EqualScoresTakeTheEarlierVariant)
{
    Add({kKeywordPoint});
    Add({kKeywordSpot});
    // Each variant matches one of the two requested keywords, so the order of adding decides.
    EXPECT_EQ(0, Chosen({kKeywordPoint, kKeywordSpot}));
}

TEST_F(ShaderProgramTest, LookupsAreCachedAndProgramsMadeOnce)
{
    Add({kKeywordFogExp2});
    EXPECT_EQ(0, Chosen({kKeywordFogExp2}));
    EXPECT_EQ(0, Chosen({kKeywordFogExp2}));
    EXPECT_EQ(1, device.created);
    EXPECT_EQ(1u, program->GetCacheSize());
    EXPECT_EQ(1, program->GetSubProgram(0)->GetChannels().attributeMask);
    // The source is dropped once the GPU program has been made, so it can't be read back
    // afterwards.
    EXPECT_TRUE(program->GetSubProgram(0)->GetSource().empty());
}

TEST_F(ShaderProgramTest, UnsupportedVariantsAreSkippedAfterwards)
{
    Add({}, "unsupported");
    Add({kKeywordFogExp2});
    ShaderKeywordSet chosen;
    int32_t status = 0;
    SubProgram* first = program->FindSubProgram(Set({}), chosen, status);
    // The first lookup still returns the unsupported variant, with a status that says so, and
    // records its keyword set. The result is not cached, which lets the next lookup choose again.
    EXPECT_EQ(program->GetSubProgram(0), first);
    EXPECT_EQ(kProgramLookupUnsupported, status);
    EXPECT_EQ(0u, program->GetCacheSize());
    EXPECT_EQ(1u, program->GetUnsupportedSets().size());
    // The next lookup settles on the next best.
    SubProgram* second = program->FindSubProgram(Set({}), chosen, status);
    EXPECT_EQ(program->GetSubProgram(1), second);
    EXPECT_EQ(kProgramLookupOK, status);
    // The output set holds the keywords of the variant found, not those requested: the request was
    // empty.
    EXPECT_EQ(Set({kKeywordFogExp2}), chosen);
}

TEST_F(ShaderProgramTest, OnlyVariantUnsupportedGivesACachedMiss)
{
    Add({kKeywordPoint});
    program->MarkUnsupported(Set({kKeywordPoint}));
    program->MarkUnsupported(Set({kKeywordPoint}));
    EXPECT_EQ(1u, program->GetUnsupportedSets().size());
    EXPECT_EQ(-1, Chosen({kKeywordPoint}));
    // A miss is cached as well, and the second lookup leaves the device untouched.
    EXPECT_EQ(1u, program->GetCacheSize());
    EXPECT_EQ(-1, Chosen({kKeywordPoint}));
    EXPECT_EQ(0, device.created);
}

TEST_F(ShaderProgramTest, TheNullDeviceNeverMarksVariantsUnsupported)
{
    device.renderer = kGfxRendererNull;
    Add({}, "fails");
    int32_t status = 0;
    ShaderKeywordSet chosen;
    // The device returns null for this source, yet the lookup succeeds when the renderer is the
    // null one.
    EXPECT_EQ(program->GetSubProgram(0), program->FindSubProgram(Set({}), chosen, status));
    EXPECT_EQ(kProgramLookupOK, status);
}

TEST_F(ShaderProgramTest, RemovingVariantsClearsTheCache)
{
    Add({kKeywordPoint});
    Add({});
    Add({kKeywordPoint});
    Add({kKeywordSpot});
    EXPECT_EQ(0, Chosen({kKeywordPoint}));
    dynamic_array<ShaderKeywordSet> remove(kMemTempAlloc);
    // One set removes both variants that carry it, 0 and 2. Spot and the plain variant remain, so
    // a request for point now gets the plain one at index 1.
    remove.push_back(Set({kKeywordPoint}));
    program->RemoveSubPrograms(remove);
    EXPECT_EQ(0u, program->GetCacheSize());
    ASSERT_EQ(2u, program->GetSubProgramCount());
    // The last variant moved into the freed place.
    EXPECT_EQ(Set({kKeywordSpot}), program->GetSubProgram(0)->GetKeywords());
    EXPECT_EQ(1, Chosen({kKeywordPoint}));
    EXPECT_TRUE(program->HasSubPrograms());
}

TEST_F(ShaderProgramTest, ShadowKeywordUsageAndEmptyPrograms)
{
    EXPECT_FALSE(program->HasSubPrograms());
    int32_t status = 0;
    ShaderKeywordSet chosen;
    EXPECT_EQ(nullptr, program->FindSubProgram(Set({}), chosen, status));
    // A miss in an empty Program is not cached, unlike one where the variants are all unsupported.
    EXPECT_EQ(0u, program->GetCacheSize());
    Add({kKeywordFogExp2});
    // The flag is refreshed by this call, made here after each Add and before the flag is read.
    program->UpdateShadowKeywordUsage();
    EXPECT_FALSE(program->UsesShadowKeywords());
    Add({kKeywordShadowsCube});
    program->UpdateShadowKeywordUsage();
    EXPECT_TRUE(program->UsesShadowKeywords());
}

TEST_F(ShaderProgramTest, AddingAVariantKnownUnsupportedDropsIt)
{
    SubProgram* sub = VexelNew<SubProgram>(kMemShader, "unsupported", nullptr);
    sub->SetKeywords(Set({kKeywordSpot}));
    // Making the GPU program first lets the variant learn that it is unsupported before it is
    // added. AddSubProgram then records its keywords and drops it, so the pointer must not be used
    // after that call.
    sub->GetGpuProgram();
    program->AddSubProgram(sub);
    EXPECT_EQ(0u, program->GetSubProgramCount());
    EXPECT_EQ(1u, program->GetUnsupportedSets().size());
    EXPECT_FALSE(program->HasSubPrograms());
}
