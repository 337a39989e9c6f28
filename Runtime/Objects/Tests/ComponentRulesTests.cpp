// The component rule tables, the checked add with its refusals, adding by name, script rules
// through the scripting hooks, and the removal check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Objects/GameObject/ComponentScriptingHooks.h"
#include "Runtime/Objects/Tests/GameObjectTestClasses.h"
#include "Runtime/Objects/Transform/RectTransform.h"
#include "Tests/Support/LogCapture.h"

// Inside the namespace: its stand-ins must not reach the test files compiled with this one.
namespace GameObjectTests
{

namespace
{
using Strings = std::vector<std::string>;

// Classes 212 and 102 have no class of their own here; rules stored under an ID apply to whatever
// registers it. 102 is registered below 212, so it also takes 212's conflict with MeshRenderer,
// which 102 itself requires.
constexpr int32_t kConflictingRendererID = 212;
constexpr int32_t kRequiresRendererID = 102;
using ConflictingRenderer = StandIn<kConflictingRendererID, RecordingComponentBase, false>;
using RequiresRenderer = StandIn<kRequiresRendererID, RecordingComponentBase, false>;

void RegisterRuleTestClasses()
{
    RegisterClassRTTI(kConflictingRendererID, ClassID::Component, "ConflictingRenderer",
                      (int32_t)sizeof(ConflictingRenderer), &ConflictingRenderer::Produce, false);
    RegisterClassRTTI(kRequiresRendererID, kConflictingRendererID, "RequiresRenderer",
                      (int32_t)sizeof(RequiresRenderer), &RequiresRenderer::Produce, false);
}

class ComponentRulesTest : public GameObjectFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        RegisterClassCallbacks(kConflictingRendererID, &RegisterRuleTestClasses, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::RectTransform, &RectTransform::RegisterClass, nullptr, nullptr,
                               nullptr);
    }
    void TearDown() override
    {
        // The script tests install hooks built as locals of the test body, so they are taken out
        // here before the base fixture tears down and before another test can run with them.
        SetComponentScriptingHooks(nullptr);
        GameObjectFixture::TearDown();
    }

    // The refusal text of a checked add, "" when it succeeded.
    static std::string AddError(GameObject* go, int32_t classID, ScriptingClassPtr script = nullptr)
    {
        core::string error;
        Component* added = AddComponentWithRequirements(go, classID, script, &error);
        // Success is judged by the returned component, not by the error text, so text left behind
        // by a successful add would not show up here.
        return added != nullptr ? std::string() : std::string(error.c_str());
    }
};

// ---------------------------------------------------------------------------------------------
// Tables

TEST_F(ComponentRulesTest, RulesApplyToDerivedClassesAndStayAsGiven)
{
    struct Row
    {
        int32_t classID;
        std::vector<int32_t> required;
    };
    // Expected lists are in ascending ID order. A class without requirements and IDs outside the
    // table both give an empty list, so callers can loop over the result without checking the ID
    // first.
    const Row rows[] = {
        {ClassID::Camera, {ClassID::Transform}},
        // Collider's rule reaches BoxCollider; Renderer's reaches MeshRenderer.
        {ClassID::BoxCollider, {ClassID::Transform}},
        {ClassID::MeshRenderer, {ClassID::Transform}},
        {ClassID::AudioLowPassFilter, {ClassID::AudioBehaviour}},
        {ClassID::GUILayer, {ClassID::Camera}},
        // Rows of classes that have no class here stay, sorted.
        {183, {4, 137}},
        {ClassID::Transform, {}},
        {-1, {}},
        {100000, {}},
    };
    for (const Row& row : rows)
    {
        // The lookup returns a reference even for an ID such as -1, so there must be a list to
        // refer to in that case too. The copy is only for comparing and printing.
        const dynamic_array<int32_t>& required = GetRequiredComponentClasses(row.classID);
        EXPECT_EQ(std::vector<int32_t>(required.begin(), required.end()), row.required) << row.classID;
    }
    const dynamic_array<int32_t>& conflicts = GetConflictingComponentClasses(kConflictingRendererID);
    EXPECT_EQ(std::vector<int32_t>(conflicts.begin(), conflicts.end()),
              (std::vector<int32_t>{ClassID::MeshRenderer, ClassID::MeshFilter}));

    EXPECT_TRUE(IsMultipleComponentAllowed(ClassID::BoxCollider));
    EXPECT_TRUE(IsMultipleComponentAllowed(ClassID::CodeBehaviour));
    // Exact class only: Collider itself is not in the set.
    EXPECT_FALSE(IsMultipleComponentAllowed(ClassID::Collider));
    EXPECT_FALSE(IsMultipleComponentAllowed(ClassID::MeshRenderer));

    // The search relies on ascending input. The three checks cover a value that is present, one
    // that falls between two entries, and an empty list.
    dynamic_array<int32_t> sorted({1, 4, 9, 20}, kMemTempAlloc);
    EXPECT_TRUE(SortedIntListContains(sorted, 9));
    EXPECT_FALSE(SortedIntListContains(sorted, 5));
    EXPECT_FALSE(SortedIntListContains(dynamic_array<int32_t>(kMemTempAlloc), 5));
}

// ---------------------------------------------------------------------------------------------
// Checked add

TEST_F(ComponentRulesTest, RequiredComponentsComeFirst)
{
    // A bare game object has no Transform, unlike one from MakeGameObject, so the whole chain of
    // requirements has to be filled in by the add.
    GameObject* go = MakeBareGameObject("Eye");
    EXPECT_EQ(AddError(go, ClassID::GUILayer), "");
    // GUILayer needs Camera, Camera needs Transform: depth first, the transform first of all.
    EXPECT_EQ(ClassNames(go), (Strings{"Transform", "Camera", "GUILayer"}));

    // A requirement met by a derived class is not added again.
    GameObject* withCamera = MakeGameObject("Other");
    // Puts the Camera in place before the checked add, which then finds each requirement met and
    // attaches only the GUILayer.
    AddComponentUnchecked(withCamera, ClassID::Camera, nullptr, nullptr, nullptr);
    EXPECT_EQ(AddError(withCamera, ClassID::GUILayer), "");
    EXPECT_EQ(ClassNames(withCamera), (Strings{"Transform", "Camera", "GUILayer"}));
}

TEST_F(ComponentRulesTest, AnAbstractRequirementListsItsConcreteClasses)
{
    GameObject* go = MakeGameObject("Speaker");
    // AudioBehaviour is abstract, so the add cannot choose a class to create for it. It refuses
    // and names the concrete classes the caller can pick from.
    EXPECT_EQ(AddError(go, ClassID::AudioLowPassFilter), "Adding component failed. Add required component of "
                                                         "type 'AudioListener' or 'AudioSource' to the game "
                                                         "object 'Speaker' first.");
    EXPECT_EQ(ClassNames(go), (Strings{"Transform"}));

    // AudioSource derives from the required AudioBehaviour, and that is enough to meet the rule.
    Add<AudioSource>(go);
    EXPECT_EQ(AddError(go, ClassID::AudioLowPassFilter), "");
}

TEST_F(ComponentRulesTest, RefusalTexts)
{
    // The object now holds Transform, MeshRenderer and MeshFilter, and the refusals below depend
    // on exactly these.
    GameObject* go = MakeGameObject("Ship");
    Add<MeshRenderer>(go);
    Add<MeshFilter>(go);

    struct Case
    {
        int32_t classID;
        const char* expected;
    };
    // Renderer counts as already added because the attached MeshRenderer derives from it, and that
    // check comes before the one for abstract classes. Collider has nothing of its kind attached
    // and so gets the abstract text. ConflictingRenderer conflicts with both MeshRenderer and
    // MeshFilter, but the text names only the first. Material has no class registered here, so its
    // name is empty.
    const Case cases[] = {
        {ClassID::MeshRenderer, "Can't add component 'MeshRenderer' to Ship because such a component is "
                                "already added to the game object!"},
        {ClassID::Transform, "Can't add component 'Transform' to Ship because such a component is already "
                             "added to the game object!"},
        {ClassID::Renderer,
         "Can't add component 'Renderer' to Ship because such a component is already added to the "
         "game object!"},
        {kConflictingRendererID,
         "Can't add component 'ConflictingRenderer' to Ship because it conflicts with the "
         "existing 'MeshRenderer' derived component!"},
        {ClassID::GameObject, "Can't add component because 'GameObject' is not derived from Component."},
        {ClassID::Collider,
         "Cannot add component of type 'Collider' because it is abstract. Add component of type "
         "that is derived from 'Collider' instead."},
        {ClassID::Material, "Can't add component because '' is not derived from Component."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddError(go, c.classID), c.expected) << c.classID;
    // Still the three components from the start: none of the refused adds attached anything.
    EXPECT_EQ(go->GetComponentCount(), 3);

    // Multiple-allowed classes may repeat.
    for (int32_t classID : {ClassID::BoxCollider, ClassID::AudioSource, ClassID::CodeBehaviour})
    {
        // The first add shows that the class is accepted at all, the second that an existing one
        // does not block it.
        EXPECT_EQ(AddError(go, classID), "") << classID;
        EXPECT_EQ(AddError(go, classID), "") << classID;
    }

    GameObject* prefab = MakeGameObject("Generated");
    // The hide flags and persistence are both set before the add, and together they make the
    // object count as a generated prefab.
    prefab->SetHideFlags(8);
    prefab->SetIsPersistent(true);
    EXPECT_EQ(
        AddError(prefab, ClassID::MeshFilter),
        "Can't add component 'MeshFilter' to Generated because the game object is a generated prefab and can "
        "only be modified through an AssetPostprocessor.");
    // Persistence is taken back before the fixture tears the object down.
    prefab->SetIsPersistent(false);
}

TEST_F(ComponentRulesTest, NothingIsAttachedWhenARequirementFails)
{
    // RequiresRenderer needs Transform (accepted) and MeshRenderer, which conflicts with the
    // ConflictingRenderer already there: the Transform is not attached either.
    GameObject* go = MakeBareGameObject("Partial");
    // The unchecked add ignores the rule tables, which is how this component gets onto an object
    // without a Transform.
    ASSERT_NE(AddComponentUnchecked(go, kConflictingRendererID, nullptr, nullptr, nullptr), nullptr);
    // The whole chain is checked before the first component is attached. Attaching during the
    // check would leave the Transform behind when MeshRenderer is refused.
    EXPECT_EQ(AddError(go, kRequiresRendererID), "Can't add component 'MeshRenderer' to Partial because it "
                                                 "conflicts with the existing 'ConflictingRenderer' derived "
                                                 "component!");
    EXPECT_EQ(ClassNames(go), (Strings{"ConflictingRenderer"}));

    // A requirement that conflicts with a class accepted earlier in the same check.
    GameObject* fresh = MakeGameObject("Fresh");
    // Nothing attached conflicts here. RequiresRenderer derives from ConflictingRenderer and is
    // already accepted when its own requirement, MeshRenderer, is checked, so the two clash within
    // one request. The text therefore lacks the word "existing".
    EXPECT_EQ(AddError(fresh, kRequiresRendererID),
              "Can't add component 'MeshRenderer' to Fresh because it "
              "conflicts with the 'ConflictingRenderer' derived component!");
    EXPECT_EQ(ClassNames(fresh), (Strings{"Transform"}));
}

TEST_F(ComponentRulesTest, UncheckedAddRefusesASecondTransform)
{
    GameObject* go = MakeGameObject("Ship");
    core::string error;
    // Skipping the rule tables does not skip everything: a second Transform, a class that is not a
    // component and a class that cannot be produced are still refused, each with its own text.
    EXPECT_EQ(AddComponentUnchecked(go, ClassID::Transform, nullptr, nullptr, &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add a Transform component because one is already added.");
    // Anything that is not a component is refused instead of being attached through a wrong cast.
    EXPECT_EQ(AddComponentUnchecked(go, ClassID::GameObject, nullptr, nullptr, &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add component because 'GameObject' is not derived from Component.");
    // Renderer does derive from Component, so it passes the check above and fails only when an
    // instance has to be made.
    EXPECT_EQ(AddComponentUnchecked(go, ClassID::Renderer, nullptr, nullptr, &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add component because the component 'Renderer' can't be produced.");
    EXPECT_EQ(ClassNames(go), (Strings{"Transform"}));
}

TEST_F(ComponentRulesTest, AddingARectTransformReplacesTheTransform)
{
    GameObject* go = MakeGameObject("Panel");
    GameObject* child = MakeGameObject("Child");
    // The child and the position set below are there to show what the replacement must carry over.
    Attach(child, go);
    Add<MeshFilter>(go);
    Transform* plain = go->GetTransform();
    plain->SetLocalPosition(Vector3f(4.0f, 5.0f, 6.0f));
    // The ID is read now because the old Transform is destroyed by the add, after which the plain
    // pointer must not be used.
    const int32_t plainID = plain->GetInstanceID();

    EXPECT_EQ(AddError(go, ClassID::RectTransform), "");
    // The new transform takes over the first place in the component list, and the MeshFilter stays
    // behind it.
    EXPECT_EQ(ClassNames(go), (Strings{"RectTransform", "MeshFilter"}));
    // Looking up the saved ID shows that the old object is gone, not merely detached.
    EXPECT_EQ(Object::IDToPointer(plainID), nullptr);
    // Fetched again from the game object, since the replacement is a different object.
    Transform* rect = go->GetTransform();
    // The hierarchy has to be right from both ends: the new transform lists the child, and the
    // child points to the new transform instead of the destroyed one.
    EXPECT_EQ(rect->GetChildrenCount(), 1);
    EXPECT_EQ(child->GetTransform()->GetParent(), rect);
    EXPECT_FLOAT_EQ(rect->GetLocalPosition().z, 6.0f);

    // Now a plain Transform counts as already added.
    EXPECT_EQ(AddError(go, ClassID::Transform), "Can't add component 'Transform' to Panel because such a "
                                                "component is already added to the game object!");
}

TEST_F(ComponentRulesTest, AddingByName)
{
    GameObject* go = MakeBareGameObject("Eye");
    core::string error;
    // A name with the engine namespace in front finds the same class as the short name. The add
    // goes through the rules, so the bare object gets its Transform first.
    Component* camera = AddComponentByName(go, "VexelEngine.Camera", &error);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetClassID(), ClassID::Camera);
    EXPECT_EQ(ClassNames(go), (Strings{"Transform", "Camera"}));

    EXPECT_EQ(AddComponentByName(go, "Warp", &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add component because class 'Warp' doesn't exist!");
    // The name is known this time, so the refusal comes from the component check and not from the
    // name lookup.
    EXPECT_EQ(AddComponentByName(go, "GameObject", &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add component because 'GameObject' is not derived from Component.");

    LogCapture log;
    // The null ends the argument list; leaving it out would make the call read past its arguments.
    // There is no error string to fill, so a failing name is logged, and the names after it are
    // still added.
    AddComponentsByName(go, "MeshFilter", "Nothing", "BoxCollider", nullptr);
    EXPECT_EQ(ClassNames(go), (Strings{"Transform", "Camera", "MeshFilter", "BoxCollider"}));
    EXPECT_TRUE(log.Contains("Can't add component because class 'Nothing' doesn't exist!"));
    // A null in first place is an empty list and adds nothing.
    AddComponentsByName(go, nullptr);
    EXPECT_EQ(go->GetComponentCount(), 4);
}

// ---------------------------------------------------------------------------------------------
// Script rules through the scripting hooks

struct FakeClass
{
    const char* name;
    const char* nameSpace;
    // Links to the base class; null ends the chain that isSubclassOf follows.
    const FakeClass* parent;
};
// A class handle here is simply the address of a FakeClass. This works as long as a handle is only
// compared or passed back to the hooks, which turn it into a FakeClass again through AsFake.
ScriptingClassPtr AsClass(const FakeClass& klass)
{
    return reinterpret_cast<ScriptingClassPtr>(const_cast<FakeClass*>(&klass));
}
const FakeClass& AsFake(ScriptingClassPtr klass)
{
    return *reinterpret_cast<const FakeClass*>(klass);
}

const FakeClass kSingleBase{"SingleBase", "", nullptr};
const FakeClass kSingleDerived{"SingleDerived", "", &kSingleBase};
const FakeClass kNeedsCamera{"NeedsCamera", "", nullptr};
// The namespace is in lower case on purpose: the required class must still be recognised as the
// engine's Camera.
const FakeClass kEngineCamera{"Camera", "vexelengine", nullptr};

// The fake hook hands this out for whichever script is asked about, so a test sets it before each
// add whose result depends on it.
CodeScriptInfo gScriptInfo;
// Any non-null value would do. It only says that a script asset was found, and the fake hooks do
// not look at what it points to.
CodeScript* const kScriptAsset = reinterpret_cast<CodeScript*>(0x1000);
// Records which script class was bound to which component. The component pointers are not removed
// when the objects die, so a test that relies on the list clears it first.
std::vector<std::pair<Component*, ScriptingClassPtr>> gScriptOf;

// Returns the first entry for the component, or null when no script was bound to it. An old entry
// with the same address would be found before a newer one.
ScriptingClassPtr ScriptOf(Component* component)
{
    for (const auto& entry : gScriptOf)
    {
        if (entry.first == component)
            return entry.second;
    }
    return nullptr;
}

// Builds a set of hooks over the FakeClass objects. The lambdas capture nothing, so what they need
// beyond their arguments is kept in the globals above.
ComponentScriptingHooks MakeFakeHooks()
{
    ComponentScriptingHooks hooks = {};
    // A class with a script asset is added as a script. Null for the camera class marks it as an
    // engine type, which has to be found by its name and namespace instead.
    hooks.findCodeScriptForClass = [](ScriptingClassPtr klass) -> CodeScript*
    { return klass != AsClass(kEngineCamera) ? kScriptAsset : nullptr; };
    hooks.getCodeScriptInfo = [](CodeScript*, CodeScriptInfo& out) { out = gScriptInfo; };
    // For both Single classes the answer is the base, the class that forbids a second instance.
    // Null means that the script may be added more than once.
    hooks.getParentTypeDisallowingMultiple = [](ScriptingClassPtr klass) -> ScriptingClassPtr
    {
        return (klass == AsClass(kSingleBase) || klass == AsClass(kSingleDerived)) ? AsClass(kSingleBase)
                                                                                   : nullptr;
    };
    hooks.getRequiredComponents = [](ScriptingClassPtr klass, dynamic_array<ScriptingClassPtr>& out)
    {
        if (klass == AsClass(kNeedsCamera))
        {
            // The null entry comes before the real one, so the test also shows that an empty slot
            // in the list is skipped and does not end it.
            out.push_back(nullptr);
            out.push_back(AsClass(kEngineCamera));
        }
    };
    // An engine Camera has no bound script, so it reports its engine class directly. That is how
    // an attached camera can meet a script's requirement.
    hooks.getComponentManagedClass = [](Component* component) -> ScriptingClassPtr
    {
        if (component->GetClassID() == ClassID::Camera)
            return AsClass(kEngineCamera);
        return ScriptOf(component);
    };
    // The walk starts at the class itself, so a class counts as a subclass of itself. For
    // SingleDerived it visits SingleDerived and then SingleBase.
    hooks.isSubclassOf = [](ScriptingClassPtr klass, ScriptingClassPtr parent)
    {
        for (const FakeClass* walk = &AsFake(klass); walk != nullptr; walk = walk->parent)
        {
            if (walk == &AsFake(parent))
                return true;
        }
        return false;
    };
    hooks.getClassName = [](ScriptingClassPtr klass) { return AsFake(klass).name; };
    hooks.getClassNamespace = [](ScriptingClassPtr klass) { return AsFake(klass).nameSpace; };
    // Called for an added script component. The entry it stores is what ScriptOf, and through it
    // the class and name hooks, find later.
    hooks.bindScript = [](Component* component, CodeScript*, ScriptingClassPtr klass) {
        gScriptOf.push_back({component, klass});
    };
    hooks.getScriptClassName = [](const Component* component)
    {
        ScriptingClassPtr klass = ScriptOf(const_cast<Component*>(component));
        // A component without a bound script gives an empty name, not null.
        return klass != nullptr ? AsFake(klass).name : "";
    };
    return hooks;
}

TEST_F(ComponentRulesTest, ScriptAssetStatusRefusals)
{
    const ComponentScriptingHooks hooks = MakeFakeHooks();
    SetComponentScriptingHooks(&hooks);
    GameObject* go = MakeGameObject("Ship");

    struct Case
    {
        int32_t status;
        bool editor;
        const char* expected;
    };
    // The editor flag changes the text for -5, which appears once with it and once without. The -3
    // row sets the flag too and still gets the text about the file name.
    const Case cases[] = {
        {-3, true,
         "Can't add script behaviour Mover. The scripts file name does not match the name of the class "
         "defined in the script!"},
        {-5, true,
         "Can't add script behaviour Mover because it is an editor script. To attach a script it needs to "
         "be outside the 'Editor' folder."},
        {-5, false, "Can't add script behaviour Mover. The script can't be an interface!"},
        {-4, false, "Can't add script behaviour Mover. The script class can't be abstract!"},
        {-1, false,
         "Script Mover has not finished compilation yet. Please wait until compilation of the script has "
         "finished and try again."},
        {-6, false, "Can't add script behaviour Mover. Generic CodeBehaviours are not supported!"},
        {-2, false, "Can't add script behaviour Mover. The script needs to derive from CodeBehaviour!"},
    };
    for (const Case& c : cases)
    {
        gScriptInfo = CodeScriptInfo{c.status, c.editor, "Mover", "Mover"};
        // The class passed in is called NeedsCamera, yet the texts say Mover: the name shown comes
        // from the script info, not from the class.
        EXPECT_EQ(AddError(go, ClassID::CodeBehaviour, AsClass(kNeedsCamera)), c.expected) << c.status;
    }
    // No Camera was attached either, although NeedsCamera requires one, so the script's status is
    // settled before any requirement is added.
    EXPECT_EQ(ClassNames(go), (Strings{"Transform"}));
}

TEST_F(ComponentRulesTest, ScriptSingleInstanceAndRequiredTypes)
{
    const ComponentScriptingHooks hooks = MakeFakeHooks();
    SetComponentScriptingHooks(&hooks);
    // Drops entries left by other tests, whose components no longer exist and whose addresses may
    // be in use again.
    gScriptOf.clear();
    GameObject* go = MakeGameObject("Ship");

    gScriptInfo = CodeScriptInfo{0, false, "SingleDerived", "SingleDerived"};
    EXPECT_EQ(AddError(go, ClassID::CodeBehaviour, AsClass(kSingleDerived)), "");
    // The second sentence appears because the class being added is not the one that forbids
    // repeats: SingleDerived is refused on account of SingleBase. Further down, SingleBase is
    // both, and the text ends after the first sentence.
    EXPECT_EQ(
        AddError(go, ClassID::CodeBehaviour, AsClass(kSingleDerived)),
        "Can't add 'SingleDerived' to Ship because a 'SingleDerived' is already added to the game object!\nA "
        "GameObject can only contain one 'SingleBase' component");
    gScriptInfo = CodeScriptInfo{0, false, "SingleBase", "SingleBase"};
    // A new object is needed, since the SingleDerived on the first one would already block a
    // SingleBase.
    GameObject* other = MakeGameObject("Other");
    EXPECT_EQ(AddError(other, ClassID::CodeBehaviour, AsClass(kSingleBase)), "");
    EXPECT_EQ(AddError(other, ClassID::CodeBehaviour, AsClass(kSingleBase)),
              "Can't add 'SingleBase' to Other because a 'SingleBase' is already added to the game object!");

    // A required engine type (namespace compared ignoring case) is added before the script.
    gScriptInfo = CodeScriptInfo{0, false, "NeedsCamera", "NeedsCamera"};
    // A bare object, so the script's requirement brings in the Camera and the Camera's own
    // requirement brings in the Transform.
    GameObject* eye = MakeBareGameObject("Eye");
    EXPECT_EQ(AddError(eye, ClassID::CodeBehaviour, AsClass(kNeedsCamera)), "");
    EXPECT_EQ(ClassNames(eye), (Strings{"Transform", "Camera", "CodeBehaviour"}));
    // Index 2 is the script itself, behind the two components it needed, and it must be bound to
    // the class that was asked for.
    EXPECT_EQ(ScriptOf(eye->GetComponentAtIndex(2)), AsClass(kNeedsCamera));
    // Met by the existing camera the second time.
    EXPECT_EQ(AddError(eye, ClassID::CodeBehaviour, AsClass(kNeedsCamera)), "");
    // The second script was added, as NeedsCamera does not forbid repeats, but no second Camera
    // came with it.
    EXPECT_EQ(eye->CountComponentsDerivedFrom(ClassID::Camera), 1);
}

// ---------------------------------------------------------------------------------------------
// Removal

TEST_F(ComponentRulesTest, RemovalRespectsDependents)
{
    GameObject* go = MakeGameObject("Eye");
    Camera* camera = Add<Camera>(go);
    Add<GUILayer>(go);
    core::string error;

    // The Transform has its own refusal, which points to destroying the game object instead; it
    // does not mention the Camera that depends on it.
    EXPECT_FALSE(CanRemoveComponent(go->GetTransform(), &error));
    EXPECT_STREQ(error.c_str(),
                 "Can't destroy Transform component of 'Eye'. If you want to destroy the game object, "
                 "please call 'Destroy' on the game object instead. Destroying the transform "
                 "component is not allowed.");
    EXPECT_FALSE(CanRemoveComponent(camera, &error));
    // GUILayer requires a Camera and this is the only one, so removing it would leave that rule
    // broken.
    EXPECT_STREQ(error.c_str(), "Can't remove Camera because GUILayer depends on it");

    // With two cameras on the object, either can go, because the other still meets GUILayer's
    // requirement.
    Component* second = AddComponentUnchecked(go, ClassID::Camera, nullptr, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(CanRemoveComponent(camera, &error));
    // A successful check clears the text left by the refusal before it.
    EXPECT_STREQ(error.c_str(), "");

    // This component was produced but not attached to a game object.
    MeshFilter* detached = Produce<MeshFilter>();
    error = "untouched";
    EXPECT_FALSE(CanRemoveComponent(detached, &error));
    // The refusal gives no reason and leaves the string as it was, so a caller has to go by the
    // return value and not by the text.
    EXPECT_STREQ(error.c_str(), "untouched");
    // Null is accepted for both the component and the error string, and the answer is simply
    // false.
    EXPECT_FALSE(CanRemoveComponent(nullptr, nullptr));
}
} // namespace
} // namespace GameObjectTests
