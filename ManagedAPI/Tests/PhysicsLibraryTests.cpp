// The physics and curve classes of the engine library on a running runtime without an engine: the
// animation curve's native curve, and the collider ray test's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/stat.h>

#include "ManagedAPI/Physics/Advertisements.h"
#include "ManagedAPI/Physics/AnimationCurve.h"
#include "ManagedAPI/Physics/InterfaceRecords.h"
#include "ManagedAPI/Physics/PhysicsObjects.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Core/Math/AnimationCurve.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PhysicsLibraryTesting
{
namespace
{
using VexelEngine::BoxCollider;
using VexelEngine::Collider;
using VexelEngine::Keyframe;
using VexelEngine::Ray;
using VexelEngine::RaycastHit;
using VexelEngine::Ref;
using VexelEngine::Vector3;
using ManagedCurve = VexelEngine::AnimationCurve;

using VexelEngine::Advertisements::AdsEventHandler;
using VexelEngine::Advertisements::AdsResultEventHandler;
using VexelEngine::Advertisements::VexelAdsInternal;

// Outlives a test, so SetUp clears it before the runtime starts.
std::string gCalls;

// Handlers for the bridge's events: each call appends what it got.
struct AdsListener : zeptoc::Object
{
    // Tells the listeners apart in the recorded text. NewObject is not given a value for it, so a
    // test sets it before raising an event.
    int32_t m_Id;
    void Fired() { gCalls += "fired" + std::to_string(m_Id) + " "; }
    void Result(zeptoc::String* text, bool flag)
    {
        gCalls += std::string(zeptoc::StringToUtf8(text).c_str()) + (flag ? " true " : " false ");
    }
};

void RegisterListenerClasses(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<AdsListener>(image, "Tests", "AdsListener")
        .Method<&AdsListener::Fired>("Fired")
        .Method<&AdsListener::Result>("Result");
}

// The number of entries is repeated as assemblyCount in SetUp, and the two have to change
// together.
const zeptoc::AssemblyRegistration kAssemblies[] = {
    {"VexelEngine.dll", &VexelEngine::RegisterVexelEngineAssembly},
    {"PhysicsLibraryTests.dll", &RegisterListenerClasses}};

// Runs each test on its own runtime with an empty managed folder. Local references are released
// before TearDown shuts the runtime down, but the static event slots are not, so the tests that
// fill them also empty them.
class PhysicsLibraryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        zeptoc::RuntimeOptions options;
        options.managedFolder = m_Managed.c_str();
        options.assemblies = kAssemblies;
        options.assemblyCount = 2;
        gCalls.clear();
        ASSERT_TRUE(zeptoc::Initialize(options));
    }
    void TearDown() override { zeptoc::Shutdown(); }

    static Ref<ManagedCurve> NewCurve()
    {
        // Makes the managed object only. The native curve comes from Construct or ConstructEmpty,
        // so m_Ptr is not to be read before one of them has run.
        return zeptoc::StaticRefCast<ManagedCurve>(zeptoc::NewObject(zeptoc::ClassOf<ManagedCurve>::s_Class));
    }
    static Ref<zeptoc::TypedArray<Keyframe>> Keys(std::initializer_list<float> times)
    {
        // A key's value is ten times its place in the given list, so after sorting it still tells
        // where the key came from. Times 2, 0, 1 get the values 0, 10, 20.
        Ref<zeptoc::TypedArray<Keyframe>> keys = zeptoc::StaticRefCast<zeptoc::TypedArray<Keyframe>>(
            zeptoc::NewArray(zeptoc::ClassOf<Keyframe>::s_Class, (int64_t)times.size()));
        int32_t i = 0;
        for (float time : times)
        {
            keys->Data()[i].Construct(time, 10.0f * (float)i, 0.0f, 0.0f);
            ++i;
        }
        return keys;
    }
    static const ::AnimationCurve& Native(ManagedCurve& curve)
    {
        // m_Ptr has no type of its own, and the leading :: picks the engine's curve over the
        // managed class of the same name. The reference is borrowed: it ends when the managed
        // curve is cleaned up or finalised.
        return *static_cast<const ::AnimationCurve*>(curve.m_Ptr);
    }

    TempFolder m_Folder;
    std::string m_Managed;
};
} // namespace

TEST_F(PhysicsLibraryTest, CurveConstructorsMakeTheNativeCurveWithTheKeysSortedByTime)
{
    Ref<ManagedCurve> curve = NewCurve();
    curve->Construct(Keys({2.0f, 0.0f, 1.0f}));
    ASSERT_NE(curve->m_Ptr, nullptr);
    const ::AnimationCurve& native = Native(*curve);
    ASSERT_EQ(native.GetKeyCount(), 3);
    const float times[3] = {0.0f, 1.0f, 2.0f};
    // Sorted by time, the keys given second, third and first follow each other, and each value has
    // moved along with its time.
    const float values[3] = {10.0f, 20.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(native.GetKey(i).time, times[i]);
        EXPECT_EQ(native.GetKey(i).value, values[i]);
    }

    // Having no keys is not a failure. The empty constructor and a null key array both still make
    // a native curve, so m_Ptr is set.
    Ref<ManagedCurve> empty = NewCurve();
    empty->ConstructEmpty();
    ASSERT_NE(empty->m_Ptr, nullptr);
    EXPECT_EQ(Native(*empty).GetKeyCount(), 0);
    Ref<ManagedCurve> fromNull = NewCurve();
    fromNull->Construct(nullptr);
    ASSERT_NE(fromNull->m_Ptr, nullptr);
    EXPECT_EQ(Native(*fromNull).GetKeyCount(), 0);
}

TEST_F(PhysicsLibraryTest, CurveWithANaNTimeIsMadeWithoutKeysAndSaysSo)
{
    // Has to exist before Construct, which is where the message is logged.
    LogCapture log;
    Ref<ManagedCurve> curve = NewCurve();
    curve->Construct(Keys({0.0f, NAN, 1.0f, 3.0f}));
    ASSERT_NE(curve->m_Ptr, nullptr);
    // One NaN costs all four keys, not just its own, because a NaN has no place in an order by
    // time. The native curve is still made.
    EXPECT_EQ(Native(*curve).GetKeyCount(), 0);
    EXPECT_TRUE(log.Contains("a keyframe time is NaN"));
}

TEST_F(PhysicsLibraryTest, CurveCleanupReleasesOnceAndTheFinaliserAfterIt)
{
    Ref<ManagedCurve> curve = NewCurve();
    curve->Construct(Keys({0.0f}));
    curve->Cleanup();
    EXPECT_EQ(curve->m_Ptr, nullptr);
    // A second release, and the finaliser when the last reference goes, find nothing to free.
    curve->Cleanup();
    EXPECT_EQ(curve->m_Ptr, nullptr);
    // Drops the last reference, so the finaliser runs on a curve that Cleanup has already emptied.
    curve = nullptr;
    Ref<ManagedCurve> released = NewCurve();
    released->Construct(Keys({0.0f, 1.0f}));
    // This curve was never cleaned up, so the finaliser itself has a native curve to release.
    // Nothing is left to read afterwards; the test only has to get through it.
    released = nullptr;
}

TEST_F(PhysicsLibraryTest, RaycastOnADestroyedColliderRaisesNullReferenceAndClearsTheHit)
{
    Ref<Collider> collider =
        zeptoc::StaticRefCast<Collider>(zeptoc::NewObject(zeptoc::ClassOf<BoxCollider>::s_Class));
    // An id with no native pointer is how a managed object looks once its native one is destroyed.
    collider->m_InstanceID = 12;
    collider->m_CachedPtr = nullptr;
    RaycastHit hit{};
    // The hit is filled beforehand so that clearing can be seen. Only the collider reference is
    // dropped, and the distance keeps its 7.
    hit.m_Collider = collider;
    hit.m_Distance = 7.0f;
    // Without this flag the test would pass when nothing is raised, since the handler's own check
    // would not run.
    bool raised = false;
    zeptoc::TryCatch(
        zeptoc::GetCoreClasses().nullReferenceException,
        [&] { collider->Raycast(Ray(Vector3(0, 0, 0), Vector3(0, 0, 1)), &hit, INFINITY); },
        [&](zeptoc::Exception* exception)
        {
            raised = true;
            EXPECT_EQ(std::string(zeptoc::StringToUtf8(exception->m_Message.Get()).c_str()), "");
        });
    EXPECT_TRUE(raised);
    EXPECT_EQ(hit.m_Collider.Get(), nullptr);
    EXPECT_EQ(hit.m_Distance, 7.0f);
}

TEST_F(PhysicsLibraryTest, AdsEventsCallTheirHandlersInOrderAndEmptyAgainAfterTheLastRemoval)
{
    Ref<AdsListener> one =
        zeptoc::StaticRefCast<AdsListener>(zeptoc::NewObject(zeptoc::ClassOf<AdsListener>::s_Class));
    Ref<AdsListener> two =
        zeptoc::StaticRefCast<AdsListener>(zeptoc::NewObject(zeptoc::ClassOf<AdsListener>::s_Class));
    one->m_Id = 1;
    two->m_Id = 2;
    // Both delegates use the same method and differ only in their target, so removing one has to
    // compare targets as well.
    Ref<AdsEventHandler> first = zeptoc::NewDelegate<AdsEventHandler, &AdsListener::Fired>(one.Get());
    Ref<AdsEventHandler> second = zeptoc::NewDelegate<AdsEventHandler, &AdsListener::Fired>(two.Get());

    // No handler: nothing happens.
    VexelAdsInternal::RaiseEventOf<0>();
    EXPECT_EQ(gCalls, "");
    VexelAdsInternal::AddHandlerOf<0>(first.Get());
    VexelAdsInternal::AddHandlerOf<0>(second.Get());
    // Puts a handler into a second slot, which must neither fire with slot 0 nor be emptied with
    // it.
    VexelAdsInternal::AddHandlerOf<5>(second.Get());
    VexelAdsInternal::RaiseEventOf<0>();
    EXPECT_EQ(gCalls, "fired1 fired2 ");
    gCalls.clear();
    VexelAdsInternal::RemoveHandlerOf<0>(first.Get());
    VexelAdsInternal::RaiseEventOf<0>();
    EXPECT_EQ(gCalls, "fired2 ");
    VexelAdsInternal::RemoveHandlerOf<0>(second.Get());
    // Removing the last handler leaves null and not an empty delegate, the same state as before
    // the first one was added.
    EXPECT_EQ(VexelAdsInternal::s_Events[0].Get(), nullptr);
    EXPECT_NE(VexelAdsInternal::s_Events[5].Get(), nullptr);
    // The slots are static and would carry their delegates past this test and its runtime.
    VexelAdsInternal::RemoveAllEventHandlers();
    for (const Ref<zeptoc::Delegate>& event : VexelAdsInternal::s_Events)
        EXPECT_EQ(event.Get(), nullptr);
}

TEST_F(PhysicsLibraryTest, AdsResultEventPassesItsArgumentsAndRefusesAHandlerOfAnotherType)
{
    Ref<AdsListener> one =
        zeptoc::StaticRefCast<AdsListener>(zeptoc::NewObject(zeptoc::ClassOf<AdsListener>::s_Class));
    Ref<AdsResultEventHandler> result =
        zeptoc::NewDelegate<AdsResultEventHandler, &AdsListener::Result>(one.Get());
    Ref<AdsEventHandler> plain = zeptoc::NewDelegate<AdsEventHandler, &AdsListener::Fired>(one.Get());
    VexelAdsInternal::AddHandlerOf<4>(result.Get());
    // RaiseEvent5 raises slot 4: the method names count from one and the slots from zero.
    VexelAdsInternal::RaiseEvent5(zeptoc::NewStringFromUtf8("reward"), true);
    EXPECT_EQ(gCalls, "reward true ");

    // Into an empty event and into a set one: an invalid cast naming both types, the event kept.
    for (int32_t index : {4, 1})
    {
        // Slot 4 holds the result handler and is offered the plain one. Slot 1 is empty and is
        // offered the result handler, so the type is checked even when there is nothing to combine
        // with.
        Ref<zeptoc::Delegate> before = VexelAdsInternal::s_Events[index];
        std::string message;
        zeptoc::TryCatch(
            zeptoc::GetCoreClasses().invalidCastException,
            [&]
            {
                // The slot is a template argument and must be a constant, so the loop variable can
                // only choose between two written calls.
                if (index == 4)
                    VexelAdsInternal::AddHandlerOf<4>(plain.Get());
                else
                    VexelAdsInternal::AddHandlerOf<1>(result.Get());
            },
            [&](zeptoc::Exception* exception)
            { message = zeptoc::StringToUtf8(exception->m_Message.Get()).c_str(); });
        // If nothing is raised, the message stays empty and both searches fail, so no separate
        // flag is needed. Neither type name contains the other, so each search stands for its own
        // name.
        EXPECT_NE(message.find(index == 4 ? "AdsEventHandler" : "AdsResultEventHandler"), std::string::npos)
            << message;
        EXPECT_NE(message.find(index == 4 ? "AdsResultEventHandler" : "AdsEventHandler"), std::string::npos)
            << message;
        EXPECT_EQ(VexelAdsInternal::s_Events[index].Get(), before.Get());
    }
    VexelAdsInternal::RemoveAllEventHandlers();
}

TEST_F(PhysicsLibraryTest, IntegerEdgesTruncateTowardZeroAndEachSetterKeepsItsOppositeEdge)
{
    using VexelEngine::IntEdgeRect;
    using VexelEngine::Rect;
    // The 3 is added to the vertical edges: top is 2.75 + 3 = 5.75, cut to 5, and bottom is 2.75 +
    // 4.5 + 3 = 10.25, cut to 10. The sum is made before the cut, so right is 8.75 and gives 8,
    // where cutting -1.5 and 10.25 first would give 9. The height is read negated.
    const IntEdgeRect start{Rect(-1.5f, 2.75f, 10.25f, 4.5f), 3, -7.9f};
    EXPECT_EQ(start.get_x(), -1);
    EXPECT_EQ(start.get_top(), 5);
    EXPECT_EQ(start.get_right(), 8);
    EXPECT_EQ(start.get_bottom(), 10);
    EXPECT_EQ(start.get_width(), 10);
    EXPECT_EQ(start.get_height(), -4);
    EXPECT_EQ(start.get_extra(), -7);
    // NaN and out-of-range values truncate as managed conversions do.
    EXPECT_EQ((IntEdgeRect{Rect(NAN, 0, 1e20f, 0), 0, -1e20f}.get_x()), 0);
    // A plain C++ cast of a float outside the integer's range is undefined, so the conversion has
    // to settle these itself: too large gives the maximum, too small the minimum, and NaN gives 0.
    EXPECT_EQ((IntEdgeRect{Rect(0, 0, 1e20f, 0), 0, -1e20f}.get_width()), INT32_MAX);
    EXPECT_EQ((IntEdgeRect{Rect(0, 0, 0, 0), 0, -1e20f}.get_extra()), INT32_MIN);

    struct Case
    {
        const char* name;
        void (IntEdgeRect::*set)(int32_t);
        int32_t value;
        Rect expected;
    };
    // The expected rects undo the getters' sums. Setting left to 1 keeps the right edge at 8.75,
    // so the width is 7.75. Setting top to 4 gives y = 4 - 3 = 1, and the bottom edge at 7.25
    // makes the height 6.25. Setting the height to -2 stores 2 and moves y to 7.25 - 2 = 5.25. All
    // these values are exact in binary, so plain equality is enough.
    const Case cases[] = {
        {"x alone", &IntEdgeRect::set_x, 4, Rect(4, 2.75f, 10.25f, 4.5f)},
        {"left keeps the right edge", &IntEdgeRect::set_left, 1, Rect(1, 2.75f, 7.75f, 4.5f)},
        {"top keeps the bottom edge", &IntEdgeRect::set_top, 4, Rect(-1.5f, 1, 10.25f, 6.25f)},
        {"right changes the width", &IntEdgeRect::set_right, 6, Rect(-1.5f, 2.75f, 7.5f, 4.5f)},
        {"bottom changes the height", &IntEdgeRect::set_bottom, 12, Rect(-1.5f, 2.75f, 10.25f, 6.25f)},
        {"width alone", &IntEdgeRect::set_width, 3, Rect(-1.5f, 2.75f, 3, 4.5f)},
        {"negated height keeps y + height", &IntEdgeRect::set_height, -2, Rect(-1.5f, 5.25f, 10.25f, 2)},
    };
    for (const Case& c : cases)
    {
        // A new copy for each case, so the setters do not build on each other.
        IntEdgeRect edges = start;
        (edges.*c.set)(c.value);
        const Rect& expected = c.expected;
        EXPECT_EQ(edges.m_Rect.x, expected.x) << c.name;
        EXPECT_EQ(edges.m_Rect.y, expected.y) << c.name;
        EXPECT_EQ(edges.m_Rect.width, expected.width) << c.name;
        EXPECT_EQ(edges.m_Rect.height, expected.height) << c.name;
    }
}

TEST_F(PhysicsLibraryTest, FlaggedRectCornerSettersKeepTheOppositeCornerAndTheFlagSwapsTheOtherTwo)
{
    using VexelEngine::FlaggedRect;
    using VexelEngine::Rect;
    using VexelEngine::Vector2;
    struct Case
    {
        const char* name;
        int32_t flipped;
        void (FlaggedRect::*set)(Vector2);
        Vector2 (FlaggedRect::*opposite)() const;
    };
    // Each setter is paired with the getter of the corner that must stay. The pairs are the same
    // with and without the flag, because it moves both corners of a pair.
    const Case cases[] = {
        {"min", 0, &FlaggedRect::set_min, &FlaggedRect::get_max},
        {"max", 0, &FlaggedRect::set_max, &FlaggedRect::get_min},
        {"corner 0", 0, &FlaggedRect::set_corner0, &FlaggedRect::get_corner1},
        {"corner 1", 0, &FlaggedRect::set_corner1, &FlaggedRect::get_corner0},
        {"corner 0 flipped", 1, &FlaggedRect::set_corner0, &FlaggedRect::get_corner1},
        {"corner 1 flipped", 1, &FlaggedRect::set_corner1, &FlaggedRect::get_corner0},
    };
    for (const Case& c : cases)
    {
        FlaggedRect rect{Rect(1, 2, 4, 8), c.flipped, 0, 0};
        // Read before the setter runs. The new point (-3, 20) can lie beyond the kept corner: with
        // min set to y = 20, max must still read 10, so a setter may not put the edges back in
        // order.
        const Vector2 kept = (rect.*c.opposite)();
        (rect.*c.set)(Vector2(-3, 20));
        EXPECT_EQ((rect.*c.opposite)().x, kept.x) << c.name;
        EXPECT_EQ((rect.*c.opposite)().y, kept.y) << c.name;
    }
    FlaggedRect plain{Rect(1, 2, 4, 8), 0, 0, 0};
    FlaggedRect flipped{Rect(1, 2, 4, 8), 1, 0, 0};
    // Without the flag corner 0 is the smaller x with the larger y, (1, 2 + 8). With it, corner 0
    // is the larger x with the smaller y, (1 + 4, 2).
    EXPECT_EQ(plain.get_corner0().x, 1.0f);
    EXPECT_EQ(plain.get_corner0().y, 10.0f);
    EXPECT_EQ(flipped.get_corner0().x, 5.0f);
    EXPECT_EQ(flipped.get_corner0().y, 2.0f);
    // The flag swaps the two corners as a whole, so corner 1 with the flag is corner 0 without it.
    EXPECT_EQ(flipped.get_corner1().x, plain.get_corner0().x);
    EXPECT_EQ(flipped.get_corner1().y, plain.get_corner0().y);
}

TEST_F(PhysicsLibraryTest, TextWithFlagGoesToItsNativeFormAndBack)
{
    using VexelEngine::TextWithFlag;
    // The cast gives all three items one type, without which the list would not compile. The texts
    // cover letters of more than one byte, an empty string, and no string.
    for (const char* text : {"Grüße", "", static_cast<const char*>(nullptr)})
    {
        TextWithFlag record{};
        record.m_Text = text != nullptr ? zeptoc::NewStringFromUtf8(text) : nullptr;
        record.m_Flags = 3;
        EXPECT_TRUE(record.get_flag());
        VexelEngine::TextWithFlagNative native = ToNative(record);
        EXPECT_EQ(native.flags, 3);
        // Null must stay null and an empty text must not become null.
        ASSERT_EQ(native.text != nullptr, text != nullptr);
        if (text != nullptr)
        {
            EXPECT_STREQ(native.text, text);
        }
        // The text is read from back after native has been freed, so FromNative has to make a
        // string of its own and not keep the pointer.
        const TextWithFlag back = FromNative(native);
        // Frees the text that ToNative made and clears the pointer. The null case comes through
        // here too, so there may be nothing to free.
        FreeNative(native);
        EXPECT_EQ(native.text, nullptr);
        EXPECT_EQ(back.m_Flags, 3);
        if (text != nullptr)
        {
            EXPECT_STREQ(zeptoc::StringToUtf8(back.m_Text.Get()).c_str(), text);
        }
        else
        {
            EXPECT_EQ(back.m_Text.Get(), nullptr);
        }
    }
    // 2 and the 3 used above differ only in the lowest bit, so that bit alone decides the flag
    // here.
    EXPECT_FALSE((TextWithFlag{nullptr, 2}.get_flag()));
}
} // namespace PhysicsLibraryTesting
