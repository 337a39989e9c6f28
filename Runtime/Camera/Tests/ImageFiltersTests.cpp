// Image filters: list order, the chain with ping-pong temporaries and the HDR to LDR switch, filters
// removed during a run, the copy into the destination, and the full-screen blit's checks.
#include <gtest/gtest.h>

#include <functional>

#include "Runtime/Camera/GraphicsBlit.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Tests/PostProcessTestFixture.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using CameraTests::PostProcessFixture;
using CameraTests::TestFilterBehaviour;

// One recorded filter call. The HDR test reads formats and names through these pointers after the
// run, when the temporaries are already back in the pool, so it relies on returned buffers staying
// alive there.
struct FilterCall
{
    Behaviour* behaviour;
    RenderTexture* source;
    RenderTexture* destination;
};
// File-level state because filters are plain function pointers and cannot carry a test object.
// SetUp empties it for each test, and the removal test also empties it for each case.
std::vector<FilterCall> s_Calls;
// Optional hook that lets a test look at or change the chain while a filter is running. An empty
// function is skipped.
std::function<void(Behaviour*, RenderTexture*, RenderTexture*)> s_During;

// Records first and calls the hook second, so a hook that removes or destroys behaviours cannot
// lose the current call. It draws nothing itself, so an "ImmediateBegin" counted during a render
// comes from the chain's own copy.
void RecordFilter(Behaviour* behaviour, RenderTexture* source, RenderTexture* destination)
{
    s_Calls.push_back({behaviour, source, destination});
    if (s_During)
        s_During(behaviour, source, destination);
}

// Each test fills a local ImageFilters with recording filters, calls Prepare to get the
// intermediates, then Render, and compares s_Calls with the expected chain.
class ImageFiltersTest : public PostProcessFixture
{
protected:
    void SetUp() override
    {
        PostProcessFixture::SetUp();
        s_Calls.clear();
        s_During = nullptr;
    }
    void TearDown() override
    {
        // Hooks capture locals of the test body by reference. Dropping the hook here also covers a
        // test that left early on a failed ASSERT, so no later test can call into dead locals.
        s_During = nullptr;
        PostProcessFixture::TearDown();
    }
    // Three behaviours at component indices 1, 2 and 3 of one GameObject.
    std::vector<Behaviour*> MakeBehaviours()
    {
        // The Transform takes component index 0, which is why the behaviours added below are
        // expected at 1, 2 and 3.
        GameObject* go = CreateGameObjectWithComponents("filters", "Transform", nullptr);
        std::vector<Behaviour*> result;
        for (int32_t i = 0; i < 3; ++i)
        {
            core::string error;
            result.push_back(static_cast<Behaviour*>(
                AddComponentUnchecked(go, TestFilterBehaviour::kClassID, nullptr, nullptr, &error)));
            EXPECT_EQ(i + 1, go->GetComponentIndex(result.back()));
        }
        return result;
    }
    // With both flags left false, the filter goes to the final list and keeps the dynamic range of
    // its input.
    static ImageFilter Filter(Behaviour* behaviour, bool afterOpaque = false, bool toLDR = false)
    {
        ImageFilter filter;
        filter.behaviour = behaviour;
        filter.function = &RecordFilter;
        filter.afterOpaque = afterOpaque;
        filter.transformsToLDR = toLDR;
        return filter;
    }
    // Temporaries currently taken from the pool. Zero after a render means the chain returned all
    // it took.
    size_t InUse() const { return GetTempBufferPool()->GetInUseCount(); }
};

TEST_F(ImageFiltersTest, ListsKeepTheComponentOrderOfTheirBehaviours)
{
    std::vector<Behaviour*> b = MakeBehaviours();
    ImageFilters filters;
    // Added in the order 2, 0, 1, so a list that merely appended would fail the order checks
    // below.
    filters.Add(Filter(b[2]));
    filters.Add(Filter(b[0]));
    filters.Add(Filter(b[1]));
    // A behaviour without a GameObject counts as index -1: first.
    Behaviour* loose = static_cast<Behaviour*>(
        ProduceObject(TestFilterBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    filters.Add(Filter(loose));
    // The same behaviour and function go into the after-opaque list too, which gives the later
    // Remove one entry to find in each list.
    filters.Add(Filter(b[1], true));
    ASSERT_EQ(4u, filters.GetFinalFilters().size());
    EXPECT_EQ(loose, filters.GetFinalFilters()[0].behaviour);
    EXPECT_EQ(b[0], filters.GetFinalFilters()[1].behaviour);
    EXPECT_EQ(b[1], filters.GetFinalFilters()[2].behaviour);
    EXPECT_EQ(b[2], filters.GetFinalFilters()[3].behaviour);
    ASSERT_EQ(1u, filters.GetAfterOpaqueFilters().size());

    // Same behaviour and function, from both lists.
    filters.Remove(Filter(b[1]));
    // Four final filters less b[1] leaves loose, b[0] and b[2].
    EXPECT_EQ(3u, filters.GetFinalFilters().size());
    EXPECT_TRUE(filters.GetAfterOpaqueFilters().empty());
    // Matches by behaviour alone, without the function. With the index -1 entry gone, b[0] moves
    // up to the front.
    filters.RemoveBehaviour(loose);
    EXPECT_EQ(b[0], filters.GetFinalFilters()[0].behaviour);
}

TEST_F(ImageFiltersTest, HDRChainSwitchesToLowDynamicRangeAtTheTransformingFilter)
{
    std::vector<Behaviour*> b = MakeBehaviours();
    ImageFilters filters;
    filters.Add(Filter(b[0]));
    // The filter in the middle is the converting one, so the chain has a step before the switch,
    // the switch itself and a step after it.
    filters.Add(Filter(b[1], false, true));
    filters.Add(Filter(b[2]));
    filters.Prepare(false, true, 1);
    RenderTexture* intermediate = filters.GetFirstIntermediate();
    ASSERT_NE(nullptr, intermediate);
    EXPECT_EQ(2, intermediate->GetColorFormat());
    EXPECT_EQ(2, intermediate->GetDepthFormat());
    EXPECT_EQ(2, filters.GetSecondIntermediate()->GetColorFormat());

    std::vector<int32_t> inUseDuring;
    // Counted inside each filter, because by the end of the run the pool count is back to zero and
    // would show nothing of what was held on the way.
    s_During = [&](Behaviour*, RenderTexture*, RenderTexture*) { inUseDuring.push_back((int32_t)InUse()); };
    filters.Render(nullptr, false, false, true, true);

    ASSERT_EQ(3u, s_Calls.size());
    // The expected path is first intermediate, temporary of format 2, temporary of the device's
    // default format, null destination. Each filter reads what the one before it wrote, and only
    // the output of the converting filter changes format.
    EXPECT_EQ(intermediate, s_Calls[0].source);
    ASSERT_NE(nullptr, s_Calls[0].destination);
    EXPECT_EQ(2, s_Calls[0].destination->GetColorFormat());
    // The temporary between filters has depth format 0, unlike the first intermediate, which has
    // 2.
    EXPECT_EQ(0, s_Calls[0].destination->GetDepthFormat());
    EXPECT_EQ(s_Calls[0].destination, s_Calls[1].source);
    ASSERT_NE(nullptr, s_Calls[1].destination);
    EXPECT_EQ(m_Device.GetDefaultRenderTextureFormat(), s_Calls[1].destination->GetColorFormat());
    EXPECT_EQ(s_Calls[1].destination, s_Calls[2].source);
    EXPECT_EQ(nullptr, s_Calls[2].destination);
    EXPECT_STREQ("ImageEffects Temp", s_Calls[1].destination->GetName());
    // During the third filter the HDR temporary has gone back: the LDR one and the second intermediate
    // remain.
    EXPECT_EQ(2, inUseDuring[2]);
    // Everything is back in the pool after a final run.
    EXPECT_EQ(0u, InUse());
    EXPECT_EQ(nullptr, filters.GetFirstIntermediate());
    EXPECT_EQ(nullptr, filters.GetSecondIntermediate());
    EXPECT_EQ(nullptr, filters.GetLastDestination());
}

TEST_F(ImageFiltersTest, EmptyFinalListWithIntermediateCopiesIntoTheDestination)
{
    // The copy into the destination needs this shader. BlitChecksItsPassAndShader shows that the
    // copy material is null when it has not been made.
    MakeShader("Hidden/BlitCopy", 1);
    RenderTexture* target = MakeRenderTexture(64, 48);
    ImageFilters filters;
    // No filter was added, yet an intermediate is expected, and its content can reach the target
    // only by a copy.
    filters.Prepare(true, false, 1);
    ASSERT_NE(nullptr, filters.GetFirstIntermediate());
    m_Device.ClearCalls();
    filters.Render(target, true, false, false, false);
    // The copy shader has a single pass, and a blit begins one immediate draw per pass, so one
    // begin means exactly one copy.
    EXPECT_EQ(1, m_Device.CountCallsNamed("ImmediateBegin"));
    EXPECT_EQ(target, RenderTexture::GetActive());
    EXPECT_EQ(target, filters.GetLastDestination());
    EXPECT_EQ(0u, InUse());
}

TEST_F(ImageFiltersTest, FiltersRemovedDuringARunAreNotCalled)
{
    MakeShader("Hidden/BlitCopy", 1);
    struct Case
    {
        const char* name;
        int32_t remover, removed;
        // Whether the removed behaviour is also destroyed while the chain is still running.
        bool destroy;
        bool copied; // the result reaches the destination through a copy
    };
    // In the first two cases the removal comes before the last remaining filter starts, so that
    // filter can still be given the target. In the third, the middle filter already writes to a
    // temporary because another was due to follow, so its result has to be copied.
    const Case cases[] = {{"middle removed by the first", 0, 1, false, false},
                          {"last removed by the first", 0, 2, false, false},
                          {"last destroyed by the middle", 1, 2, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Fresh behaviours for each case, since a case may destroy one of them.
        std::vector<Behaviour*> b = MakeBehaviours();
        RenderTexture* target = MakeRenderTexture(64, 48);
        ImageFilters filters;
        for (Behaviour* behaviour : b)
            filters.Add(Filter(behaviour));
        filters.Prepare(false, false, 1);
        s_Calls.clear();
        // After a destroying case this pointer is only compared, never followed.
        Behaviour* victim = b[c.removed];
        s_During = [&](Behaviour* behaviour, RenderTexture*, RenderTexture*)
        {
            if (behaviour != b[c.remover])
                return;
            // What a behaviour's teardown does: its filters leave the list, then it goes.
            filters.RemoveBehaviour(victim);
            if (c.destroy)
                DestroyObjectChecked(victim, true);
        };
        m_Device.ClearCalls();
        filters.Render(target, false, false, false, false);
        // The hook refers to variables of this loop pass, so it must go before they do.
        s_During = nullptr;
        ASSERT_EQ(2u, s_Calls.size());
        for (const FilterCall& call : s_Calls)
            EXPECT_NE(victim, call.behaviour);
        // The two surviving calls must still be linked: the second reads what the first wrote, and
        // the first never writes to the target directly.
        EXPECT_EQ(s_Calls[0].destination, s_Calls[1].source);
        EXPECT_NE(target, s_Calls[0].destination);
        EXPECT_EQ(c.copied ? 1 : 0, m_Device.CountCallsNamed("ImmediateBegin"));
        if (c.copied)
        {
            EXPECT_NE(target, s_Calls[1].destination);
            EXPECT_EQ(target, RenderTexture::GetActive());
        }
        else
            EXPECT_EQ(target, s_Calls[1].destination);
        EXPECT_EQ(target, filters.GetLastDestination());
        EXPECT_EQ(0u, InUse());
    }
}

TEST_F(ImageFiltersTest, LastFilterDrawsWithTheChainSourceDepth)
{
    std::vector<Behaviour*> b = MakeBehaviours();
    RenderTexture* target = MakeRenderTexture(64, 48);
    // The target gets a depth buffer of its own, so that using the chain's depth can be told apart
    // from using the target's.
    target->SetDepthFormat(2);
    ImageFilters filters;
    filters.Add(Filter(b[0]));
    filters.Prepare(false, false, 1);
    RenderTexture* source = filters.GetFirstIntermediate();
    RenderSurfaceBase* color = nullptr;
    RenderSurfaceBase* depth = nullptr;
    bool inFilter = false;
    // The surfaces are queried from inside the filter because the answer depends on the chain
    // being active: the same call for the same texture gives another depth surface after the
    // render.
    s_During = [&](Behaviour*, RenderTexture*, RenderTexture* destination)
    {
        inFilter = IsInImageFilter();
        EXPECT_TRUE(GetBlitTargetSurfaces(destination, &color, &depth));
    };
    filters.Render(target, false, false, false, false);
    EXPECT_TRUE(inFilter);
    EXPECT_FALSE(IsInImageFilter());
    EXPECT_EQ(target->GetColorSurface(), color);
    EXPECT_NE(nullptr, depth);
    // Inside the chain the colour is the target's but the depth is not.
    EXPECT_NE(target->GetDepthSurface(), depth);
    // Outside the chain the texture's own surfaces are used.
    ASSERT_TRUE(GetBlitTargetSurfaces(target, &color, &depth));
    EXPECT_EQ(target->GetDepthSurface(), depth);
    ASSERT_EQ(1u, s_Calls.size());
    EXPECT_EQ(source, s_Calls[0].source);
}

TEST_F(ImageFiltersTest, IntermediatesDestroyedBetweenRendersAreNotTouched)
{
    std::vector<Behaviour*> b = MakeBehaviours();
    ImageFilters filters;
    filters.Add(Filter(b[0]));
    filters.Prepare(false, false, 1);
    ASSERT_NE(nullptr, filters.GetFirstIntermediate());
    // A render that never reached its final list, then every temporary destroyed.
    GetTempBufferPool()->DestroyAllBuffers();
    LogCapture log;
    // A second Prepare without a Render in between still has the first pair on record. Those
    // buffers no longer exist, so handing them back to the pool would log the release message.
    filters.Prepare(false, false, 1);
    EXPECT_FALSE(log.Contains("Attempting to release"));
    ASSERT_NE(nullptr, filters.GetFirstIntermediate());
    // The two are the new first and second intermediates; nothing of the destroyed pair is
    // counted.
    EXPECT_EQ(2u, InUse());
    filters.Render(nullptr, false, false, true, false);
    EXPECT_EQ(1u, s_Calls.size());
    EXPECT_EQ(0u, InUse());
}

TEST_F(ImageFiltersTest, WithoutRenderTexturesNothingRunsAndTheErrorIsSaidOnce)
{
    std::vector<Behaviour*> b = MakeBehaviours();
    // Must be cleared before the first Prepare, which is where the capability is expected to be
    // noticed.
    GetGraphicsCaps().npotRenderTextureSupport = 0;
    ImageFilters filters;
    filters.Add(Filter(b[0]));
    LogCapture log;
    // Two calls to Prepare and one to Render give three chances to log, but the message may appear
    // once.
    filters.Prepare(false, false, 1);
    filters.Prepare(false, false, 1);
    filters.Render(nullptr, false, false, true, false);
    EXPECT_EQ(1u, CountOccurrences(
                      log.Text(),
                      "can't use image filters (npot-RT are not supported or RT are disabled completely)"));
    EXPECT_TRUE(s_Calls.empty());
    EXPECT_EQ(nullptr, filters.GetFirstIntermediate());
}

TEST_F(ImageFiltersTest, BlitChecksItsPassAndShader)
{
    Vexel::Material* material = MakeMaterial(MakeShader("Tests/TwoPasses", 2));
    RenderTexture* target = MakeRenderTexture(16, 16);
    {
        LogCapture log;
        m_Device.ClearCalls();
        // The shader has passes 0 and 1, so pass 3 is out of range: the blit logs and returns
        // without beginning a draw.
        GraphicsBlit(nullptr, target, material, 3, true, -1);
        EXPECT_TRUE(
            log.Contains("Invalid pass number (3) for Graphics.Blit. Material=Tests/TwoPasses, npasses=2"));
        EXPECT_EQ(0, m_Device.CountCallsNamed("ImmediateBegin"));
    }
    m_Device.ClearCalls();
    // Pass -1 draws all passes in turn, hence two begins; a valid pass number draws just that one.
    GraphicsBlit(nullptr, target, material, -1, true, -1);
    EXPECT_EQ(2, m_Device.CountCallsNamed("ImmediateBegin"));
    m_Device.ClearCalls();
    GraphicsBlit(nullptr, target, material, 1, true, -1);
    EXPECT_EQ(1, m_Device.CountCallsNamed("ImmediateBegin"));

    // "_MainTex" holds the source only for the blit.
    RenderTexture* source = MakeRenderTexture(16, 16);
    GraphicsBlit(source, target, material, 0, true, -1);
    EXPECT_EQ(nullptr, material->GetTexture(FastPropertyName("_MainTex")));

    LogCapture log;
    // This test never makes "Hidden/BlitCopy", so there is no copy material and the request is
    // logged.
    EXPECT_EQ(nullptr, GetBlitCopyMaterial());
    EXPECT_TRUE(log.Contains("Unable to use Blit. Shader is not yet initialized!"));
}
} // namespace
