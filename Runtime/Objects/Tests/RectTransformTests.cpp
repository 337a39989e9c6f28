// RectTransform: the rectangle layout, its messages, the write-back of outside moves into the
// anchored position, and its lifecycle hooks.
#include <gtest/gtest.h>

#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/Tests/TransformTestFixture.h"

using TransformTests::Strings;
using TransformTests::TransformFixture;

namespace
{
class RectTransformTest : public TransformFixture
{
protected:
    void TearDown() override
    {
        // The hook and the context access are static state that would carry over into later tests.
        RectTransform::SetReapplyDrivenPropertiesHook(nullptr);
        SetManagerContextAccess(nullptr);
        TransformFixture::TearDown();
    }

    // A child stretched over its father, with the given size delta.
    static RectTransform* MakeStretched(const char* name, RectTransform* father, const Vector2f& sizeDelta)
    {
        RectTransform* child = MakeRectTransform(name, true, father);
        // Anchors at (0, 0) and (1, 1) span the father's whole rectangle, so the size is the
        // father's size plus sizeDelta. With a father of 100 and a delta of -20 that gives 80.
        child->SetLayoutValuesInternal(Vector2f(0, 0), Vector2f(1, 1), Vector2f(0, 0), sizeDelta,
                                       Vector2f(0.5f, 0.5f));
        // Brings the rectangle in line with the values just set, so callers can read it at once.
        child->UpdateRect();
        return child;
    }
};

// Compares exactly, without a tolerance. The layouts tested here work out to whole numbers, which
// floats hold without rounding.
void ExpectRect(const RectTransform::Rect& r, float x, float y, float width, float height)
{
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
}

TEST_F(RectTransformTest, RootWithDefaultsIsCentredOnItsPivot)
{
    RectTransform* root = MakeRectTransform("Root");
    EXPECT_TRUE(root->HasChangeListener());
    // The rectangle is relative to the pivot: with the default size of 100 and pivot of 0.5 it
    // starts at -0.5 * 100 = -50.
    ExpectRect(root->GetRect(), -50, -50, 100, 100);
    EXPECT_EQ(root->GetLocalPosition(), Vector3f(0, 0, 0));
    // A plain father has no rectangle: the layout works against (0, 0, 0, 0).
    Transform* plain = MakeTransform("Plain");
    RectTransform* child = MakeRectTransform("Child", false, plain);
    child->SetPivot(Vector2f(0, 0));
    // The pivot moves the rectangle around the position, not the position.
    ExpectRect(child->GetRect(), 0, 0, 100, 100);
    EXPECT_EQ(child->GetLocalPosition(), Vector3f(0, 0, 0));
    // Since the father contributes an empty rectangle at the origin, the anchored position becomes
    // the local position as it stands.
    child->SetAnchoredPosition(Vector2f(-50, 25));
    EXPECT_EQ(child->GetLocalPosition(), Vector3f(-50, 25, 0));
}

TEST_F(RectTransformTest, StretchedChildFollowsItsFather)
{
    RectTransform* root = MakeRectTransform("Root");
    RectTransform* full = MakeStretched("Full", root, Vector2f(0, 0));
    ExpectRect(full->GetRect(), -50, -50, 100, 100);
    EXPECT_EQ(full->GetLocalPosition(), Vector3f(0, 0, 0));
    // The size is 100 - 20 = 80 and the corner -0.5 * 80 = -40. The inset is shared evenly by both
    // sides, so the position stays at the origin.
    RectTransform* inset = MakeStretched("Inset", root, Vector2f(-20, -20));
    ExpectRect(inset->GetRect(), -40, -40, 80, 80);
    EXPECT_EQ(inset->GetLocalPosition(), Vector3f(0, 0, 0));
}

TEST_F(RectTransformTest, DimensionMessagesReachTheDeepestChangedRectanglesFirst)
{
    RectTransform* root = MakeRectTransform("Root", true);
    RectTransform* child = MakeStretched("Child", root, Vector2f(0, 0));
    MakeStretched("Grandchild", child, Vector2f(0, 0));
    // A child of fixed size keeps its rectangle: no message for it.
    MakeRectTransform("Fixed", true, root)->UpdateRect();
    // Throws away the messages sent while the hierarchy was built.
    TakeMessages();

    // Root is not stretched, so its size delta is its size. The width of 200 passes down through
    // both stretched levels, and the child's left edge moves to -0.5 * 200 = -100.
    root->SetSizeDelta(Vector2f(200, 100));
    Strings dimensions;
    for (const std::string& line : TakeMessages())
    {
        // Other messages may arrive in between; only the order of these is under test.
        if (line.find("OnRectTransformDimensionsChange") != std::string::npos)
            dimensions.push_back(line);
    }
    EXPECT_EQ(dimensions,
              (Strings{"Grandchild OnRectTransformDimensionsChange", "Child OnRectTransformDimensionsChange",
                       "Root OnRectTransformDimensionsChange"}));
    ExpectRect(child->GetRect(), -100, -50, 200, 100);
}

TEST_F(RectTransformTest, OutsideMovesAreWrittenBackIntoTheAnchoredPosition)
{
    RectTransform* root = MakeRectTransform("Root");
    RectTransform* child = MakeStretched("Child", root, Vector2f(0, 0));
    // The layout alone would put the child at the origin, so the whole offset of 10 ends up in the
    // anchored position.
    child->SetLocalPosition(Vector3f(10, 0, 0));
    EXPECT_EQ(child->GetAnchoredPosition(), Vector2f(10, 0));
    EXPECT_EQ(child->GetLocalPosition(), Vector3f(10, 0, 0));
    // The rectangle is measured from the pivot, so a move leaves it as it was.
    ExpectRect(child->GetRect(), -50, -50, 100, 100);

    // The layout's own move is not written back.
    child->SetAnchoredPosition(Vector2f(3, 4));
    EXPECT_EQ(child->GetLocalPosition(), Vector3f(3, 4, 0));
    EXPECT_EQ(child->GetAnchoredPosition(), Vector2f(3, 4));

    // Moving the father moves the child along, without touching its layout.
    root->SetLocalPosition(Vector3f(7, 7, 0));
    EXPECT_EQ(child->GetAnchoredPosition(), Vector2f(3, 4));
}

TEST_F(RectTransformTest, NearlyEqualLayoutValuesChangeNothing)
{
    RectTransform* root = MakeRectTransform("Root", true);
    TakeMessages();
    // Each of these three changes is tiny but not zero, and each must be dropped: the old value
    // stays and no message goes out. For the anchored position 0.00007 still counts as equal,
    // while the 0.0001 set at the end is taken over.
    root->SetSizeDelta(Vector2f(100, 100.00001f));
    root->SetPivot(Vector2f(0.50001f, 0.5f));
    root->SetAnchoredPosition(Vector2f(0.00007f, 0));
    EXPECT_EQ(root->GetSizeDelta(), Vector2f(100, 100));
    EXPECT_EQ(root->GetPivot(), Vector2f(0.5f, 0.5f));
    EXPECT_EQ(root->GetAnchoredPosition(), Vector2f(0, 0));
    EXPECT_EQ(TakeMessages(), Strings{});
    root->SetAnchoredPosition(Vector2f(0.0001f, 0));
    EXPECT_EQ(root->GetAnchoredPosition(), Vector2f(0.0001f, 0));
}

TEST_F(RectTransformTest, ANewFatherRecomputesTheLayout)
{
    RectTransform* root = MakeRectTransform("Root");
    root->SetSizeDelta(Vector2f(300, 300));
    RectTransform* child = MakeStretched("Child", root, Vector2f(0, 0));
    ExpectRect(child->GetRect(), -150, -150, 300, 300);
    // Without a father the anchors span an empty rectangle, so the stretched size falls from 300
    // to 0 + 0 = 0.
    child->RemoveFromParent(true);
    ExpectRect(child->GetRect(), 0, 0, 0, 0);
    EXPECT_EQ(child->GetLocalPosition(), Vector3f(0, 0, 0));
}

TEST_F(RectTransformTest, ResetRestoresTheLayoutDefaults)
{
    RectTransform* root = MakeRectTransform("Root");
    // Each component differs from its default, so no expectation below can pass just because Reset
    // left a value alone.
    root->SetLayoutValuesInternal(Vector2f(0.1f, 0.2f), Vector2f(0.3f, 0.4f), Vector2f(5, 6), Vector2f(7, 8),
                                  Vector2f(0, 1));
    root->Reset();
    EXPECT_EQ(root->GetAnchorMin(), Vector2f(0.5f, 0.5f));
    EXPECT_EQ(root->GetAnchorMax(), Vector2f(0.5f, 0.5f));
    EXPECT_EQ(root->GetAnchoredPosition(), Vector2f(0, 0));
    EXPECT_EQ(root->GetSizeDelta(), Vector2f(100, 100));
    EXPECT_EQ(root->GetPivot(), Vector2f(0.5f, 0.5f));
    EXPECT_TRUE(root->HasChangeListener());
    // Even an empty message mask must not detach the listener.
    root->SetSupportedMessageMask(0);
    EXPECT_TRUE(root->HasChangeListener());
}

TEST_F(RectTransformTest, DestroyingTellsTheHierarchyAndReappliesDrivenProperties)
{
    // Static because the hook is a lambda without captures, which can reach only static variables.
    // The separate assignment is needed since a static is initialised once, even if the test is
    // repeated in the same run.
    static int reapplied;
    reapplied = 0;
    RectTransform::SetReapplyDrivenPropertiesHook([](RectTransform&) { ++reapplied; });
    RectTransform* root = MakeRectTransform("Root", true);
    MakeRectTransform("Child", true, root);
    TakeMessages();

    // Without a CodeManager there is no managed side to tell.
    root->Deactivate(Component::kDeactivateDestroyComponent);
    EXPECT_EQ(reapplied, 0);
    // The removal message goes from the father down to the child, the opposite direction to the
    // dimension messages.
    EXPECT_EQ(TakeMessages(), (Strings{"Root OnRectTransformRemoved", "Child OnRectTransformRemoved"}));

    // A bare manager whose only job is to be a non-null pointer in the context.
    class FakeCodeManager : public GameManager
    {
    public:
        FakeCodeManager() : GameManager(kMemBaseObject) {}
    };
    // Static for the same reason as the counter: the access functions below cannot capture the
    // local manager.
    static FakeCodeManager* codeManager;
    FakeCodeManager manager;
    codeManager = &manager;
    // Only slot 5 gives a manager; all other indices give null, and the setter does nothing.
    static const ManagerContextAccess access = {[](int32_t index) -> GameManager*
                                                { return index == 5 ? codeManager : nullptr; },
                                                [](int32_t, GameManager*) {}};
    SetManagerContextAccess(&access);
    // With a manager present the driven properties are reapplied, but a mere change of activity
    // sends no removal message.
    root->Deactivate(Component::kDeactivateActivityChanged);
    EXPECT_EQ(reapplied, 1);
    EXPECT_EQ(TakeMessages(), Strings{});
    root->PostLoadAwake(kActivateFromInsideActiveHierarchy);
    EXPECT_EQ(reapplied, 2);
    // Must happen before the test returns: manager is a local, and TearDown runs only after it is
    // gone, when codeManager would point at a dead object.
    SetManagerContextAccess(nullptr);
}
} // namespace
