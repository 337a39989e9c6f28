// A scene built by the data builder with script components, loaded the way the player loads its
// first scene: each component's script resolves its class, the component's instance is made for it
// and its stored fields come up with the described values; a script whose class the player lacks
// leaves its component without instance, with the engine's warning.
#include <atomic>

#include "ManagedAPI/Events/PersistentEvents.h"
#include "ManagedAPI/GUI/GUIStyles.h"
#include "ManagedAPI/Math/Bounds.h"
#include "ManagedAPI/Math/Colors.h"
#include "ManagedAPI/Math/LayerMask.h"
#include "ManagedAPI/Math/Matrix4x4.h"
#include "ManagedAPI/Math/Rect.h"
#include "ManagedAPI/Math/Vectors.h"
#include "ManagedAPI/Physics/AnimationCurve.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"
#include "Runtime/Core/Math/AnimationCurve.h"
#include "Runtime/Core/Math/Gradient.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Misc/BatchDelete.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptFieldValues.h"
#include "Tests/Support/BuildPaths.h"
#include "Tools/DataBuild/Tests/ScriptFieldTestClasses.h"

using PlayerTests::ApplicationFolderOf;
using PlayerTests::BuildDataFolder;
using PlayerTests::PlayerEngineFixture;
using PlayerTests::ReadText;
using PlayerTests::WriteText;
using ScriptFieldTests::ManagedCodeBehaviour;
using ScriptFieldTests::Rank;
using ScriptFieldTests::RegisterScriptTestClasses;
using ScriptFieldTests::Ship;
using ScriptFieldTests::Turret;
using ScriptFieldTests::Utf8;

namespace
{
// The scripting manager also opens the test assembly, after the game's; the scene gains two script
// components.
const char kGameAssembly[] = "m_AssemblyNames[1] = \"Game.dll\"\n";
const char kScriptScene[] = R"(
# The object the ship's reference field names.
object GameObject 10
m_Name = "Root"
m_Component[0].first = 4
m_Component[0].second = &11

object Transform 11
m_GameObject = &10

object CodeScript 40
m_Name = "Ship"
m_ClassName = "Ship"
m_Namespace = "Game"
m_AssemblyName = "ScriptTests.dll"

object GameObject 41
m_Name = "Ship"
m_Component[0].first = 4
m_Component[0].second = &42
m_Component[1].first = 114
m_Component[1].second = &43

object Transform 42
m_GameObject = &41

object CodeBehaviour 43
m_GameObject = &41
m_Script = &40
m_Lives = 7
m_Speed = 2.5
m_Range = -0.125
m_Armed = true
m_Rank = 5
m_Callsign = "Red Five"
m_Waypoints[0] = 4
m_Waypoints[2] = -9
m_Crew[0] = "Biggs"
m_Gears[0] = 1.5
m_Wingman = &10

# Its class is not among the player's.
object CodeScript 44
m_Name = "Gone"
m_ClassName = "Gone"
m_Namespace = "Game"
m_AssemblyName = "ScriptTests.dll"

object GameObject 45
m_Name = "Ghost"
m_Component[0].first = 4
m_Component[0].second = &46
m_Component[1].first = 114
m_Component[1].second = &47

object Transform 46
m_GameObject = &45

object CodeBehaviour 47
m_GameObject = &45
m_Script = &44
)";

// The engine library's value types; stand-ins for its record wrappers, laid out as the engine reads
// them.
using MVector2 = VexelEngine::Vector2;
using MVector3 = VexelEngine::Vector3;
using MVector4 = VexelEngine::Vector4;
using MQuaternion = VexelEngine::Quaternion;
using MRect = VexelEngine::Rect;
using MMatrix = VexelEngine::Matrix4x4;
using MBounds = VexelEngine::Bounds;
using MColor = VexelEngine::Color;
using MColor32 = VexelEngine::Color32;
using MLayerMask = VexelEngine::LayerMask;
// The engine library's own curve and gradient wrappers.
using MAnimationCurve = VexelEngine::AnimationCurve;
using MGradient = VexelEngine::Gradient;
// The engine library's own style and offset wrappers over the GUI module's records.
using MRectOffset = VexelEngine::RectOffset;
using MGUIStyle = VexelEngine::GUIStyle;
const ScriptRectOffset& RecordOf(MRectOffset& offset)
{
    return *static_cast<const ScriptRectOffset*>(offset.m_Ptr);
}
const ScriptGUIStyle& RecordOf(MGUIStyle& style)
{
    return *static_cast<const ScriptGUIStyle*>(style.m_Ptr);
}
// The engine library's own former-name attribute.
using MFormerName = VexelEngine::FormerlySerializedAsAttribute;

// A script of every element kind: the engine's value types and record classes, a nested struct and
// class, and arrays and lists of them.
struct Stats
{
    int32_t m_Hp;
    float m_Rate;
};
struct Loadout : zeptoc::Object
{
    zeptoc::Ref<zeptoc::String> m_Name;
    int32_t m_Count;
};
struct Armory : ManagedCodeBehaviour
{
    MVector2 m_V2;
    MVector3 m_V3;
    MVector4 m_V4;
    MRect m_Rect;
    MQuaternion m_Rot;
    MMatrix m_Matrix;
    MBounds m_Bounds;
    MColor m_Color;
    MColor32 m_Color32;
    MLayerMask m_Mask;
    zeptoc::Ref<MAnimationCurve> m_Curve;
    zeptoc::Ref<MGradient> m_Gradient;
    zeptoc::Ref<MRectOffset> m_Offset;
    zeptoc::Ref<MGUIStyle> m_Style;
    Stats m_Stats;
    zeptoc::Ref<Loadout> m_Loadout;
    zeptoc::Ref<zeptoc::TypedArray<MVector3>> m_Points;
    zeptoc::Ref<zeptoc::List<MColor>> m_Palette;
    zeptoc::Ref<zeptoc::TypedArray<zeptoc::Ref<MAnimationCurve>>> m_Curves;
    zeptoc::Ref<zeptoc::TypedArray<zeptoc::Ref<MGUIStyle>>> m_Styles;
    zeptoc::Ref<zeptoc::TypedArray<Stats>> m_StatsList;
    zeptoc::Ref<zeptoc::List<zeptoc::Ref<Loadout>>> m_Loadouts;
};

// The hangar as it was when its data was built, and as the player has it: two fields renamed (one
// inside a nested struct), each naming its old name with the former-name attribute. Its gun is a
// script component that the file holds after it.
struct CrewV1
{
    int32_t m_Count;
};
struct HangarV1 : ManagedCodeBehaviour
{
    int32_t m_Hull;
    zeptoc::Ref<Turret> m_Gun;
    CrewV1 m_Crew;
};
struct Crew
{
    int32_t m_Size;
};
std::atomic<int32_t> gHangarsFinalized{0};
struct Hangar : ManagedCodeBehaviour
{
    int32_t m_Armor;
    zeptoc::Ref<Turret> m_Gun;
    Crew m_Crew;
    void Finalize() { ++gHangarsFinalized; }
};

void RegisterArmory(zeptoc::Image* game)
{
    zeptoc::ClassBuilder<Stats>(game, "Game", "Stats")
        .Flags(zeptoc::kTypeSerializable)
        .Field("m_Hp", &Stats::m_Hp)
        .Field("m_Rate", &Stats::m_Rate);
    zeptoc::ClassBuilder<Loadout>(game, "Game", "Loadout")
        .Flags(zeptoc::kTypeSerializable)
        .Field("m_Name", &Loadout::m_Name)
        .Field("m_Count", &Loadout::m_Count);
    zeptoc::ClassBuilder<Armory, ManagedCodeBehaviour>(game, "Game", "Armory")
        .Field("m_V2", &Armory::m_V2)
        .Field("m_V3", &Armory::m_V3)
        .Field("m_V4", &Armory::m_V4)
        .Field("m_Rect", &Armory::m_Rect)
        .Field("m_Rot", &Armory::m_Rot)
        .Field("m_Matrix", &Armory::m_Matrix)
        .Field("m_Bounds", &Armory::m_Bounds)
        .Field("m_Color", &Armory::m_Color)
        .Field("m_Color32", &Armory::m_Color32)
        .Field("m_Mask", &Armory::m_Mask)
        .Field("m_Curve", &Armory::m_Curve)
        .Field("m_Gradient", &Armory::m_Gradient)
        .Field("m_Offset", &Armory::m_Offset)
        .Field("m_Style", &Armory::m_Style)
        .Field("m_Stats", &Armory::m_Stats)
        .Field("m_Loadout", &Armory::m_Loadout)
        .Field("m_Points", &Armory::m_Points)
        .Field("m_Palette", &Armory::m_Palette)
        .Field("m_Curves", &Armory::m_Curves)
        .Field("m_Styles", &Armory::m_Styles)
        .Field("m_StatsList", &Armory::m_StatsList)
        .Field("m_Loadouts", &Armory::m_Loadouts);
}

// What the data builder sees.
void RegisterKindsAsBuilt()
{
    zeptoc::Image* game = zeptoc::FindImage("ScriptTests.dll");
    RegisterArmory(game);
    zeptoc::ClassBuilder<CrewV1>(game, "Game", "Crew")
        .Flags(zeptoc::kTypeSerializable)
        .Field("m_Count", &CrewV1::m_Count);
    zeptoc::ClassBuilder<HangarV1, ManagedCodeBehaviour>(game, "Game", "Hangar")
        .Field("m_Hull", &HangarV1::m_Hull)
        .Field("m_Gun", &HangarV1::m_Gun)
        .Field("m_Crew", &HangarV1::m_Crew);
}

template <class Builder> void FormerName(Builder& builder, const char* oldName)
{
    builder.template FieldAttributeInstance<MFormerName>(
        [oldName](MFormerName* attribute) { attribute->m_oldName = zeptoc::NewStringFromUtf8(oldName); });
}

// What the player has, a runtime later.
void RegisterKindsAsPlayed()
{
    zeptoc::Image* game = zeptoc::FindImage("ScriptTests.dll");
    RegisterArmory(game);
    zeptoc::ClassBuilder<Crew> crew(game, "Game", "Crew");
    crew.Flags(zeptoc::kTypeSerializable).Field("m_Size", &Crew::m_Size);
    FormerName(crew, "m_Count");
    zeptoc::ClassBuilder<Hangar, ManagedCodeBehaviour> hangar(game, "Game", "Hangar");
    hangar.Field("m_Armor", &Hangar::m_Armor);
    FormerName(hangar, "m_Hull");
    hangar.Field("m_Gun", &Hangar::m_Gun).Field("m_Crew", &Hangar::m_Crew).Finalizer<&Hangar::Finalize>();
}

const char kKindsScene[] = R"(
object CodeScript 50
m_Name = "Hangar"
m_ClassName = "Hangar"
m_Namespace = "Game"
m_AssemblyName = "ScriptTests.dll"

object GameObject 51
m_Name = "Hangar"
m_Component[0].first = 4
m_Component[0].second = &52
m_Component[1].first = 114
m_Component[1].second = &53

object Transform 52
m_GameObject = &51

# Its gun comes later in the file, and so does the gun's script.
object CodeBehaviour 53
m_GameObject = &51
m_Script = &50
m_Hull = 33
m_Gun = &57
m_Crew.m_Count = 4

object CodeScript 54
m_Name = "Turret"
m_ClassName = "Turret"
m_Namespace = "Game"
m_AssemblyName = "ScriptTests.dll"

object GameObject 55
m_Name = "Gun"
m_Component[0].first = 4
m_Component[0].second = &56
m_Component[1].first = 114
m_Component[1].second = &57

object Transform 56
m_GameObject = &55

object CodeBehaviour 57
m_GameObject = &55
m_Script = &54
m_Angle = 45
m_Label = "aft"

object Texture2D 62
m_Name = "panel"
generate = "checker 4 4"

object CodeScript 58
m_Name = "Armory"
m_ClassName = "Armory"
m_Namespace = "Game"
m_AssemblyName = "ScriptTests.dll"

object GameObject 59
m_Name = "Armory"
m_Component[0].first = 4
m_Component[0].second = &60
m_Component[1].first = 114
m_Component[1].second = &61

object Transform 60
m_GameObject = &59

object CodeBehaviour 61
m_GameObject = &59
m_Script = &58
m_V2.x = 1
m_V2.y = 2
m_V3.z = 3
m_V4.w = 4
m_Rect.width = 5
m_Rot.w = 1
m_Matrix.e01 = 7
m_Bounds.m_Extent.y = 8
m_Color.g = 0.5
m_Color32.rgba = 0x04030201
m_Mask.m_Bits = 0x30
m_Curve.m_Curve[1].time = 2
m_Curve.m_Curve[1].value = 3
m_Curve.m_PostInfinity = 8
m_Gradient.key0.rgba = 0xFF00FF00
m_Gradient.m_NumColorKeys = 3
m_Offset.m_Top = 9
m_Style.m_Name = "button"
m_Style.m_Normal.m_TextColor.r = 1
m_Style.m_Border.m_Left = 6
m_Style.m_FontSize = 14
m_Style.m_Normal.m_Background = &62
m_Stats.m_Hp = 10
m_Stats.m_Rate = 1.5
m_Loadout.m_Name = "heavy"
m_Loadout.m_Count = 3
m_Points[1].x = 6
m_Palette[0].b = 1
m_Curves[0].m_Curve[0].value = 5
m_Styles[1].m_Name = "label"
m_StatsList[2].m_Hp = 7
m_Loadouts[1].m_Count = 2
)";

class PlayerScriptFieldsTest : public PlayerEngineFixture
{
protected:
    // The game's descriptions with the script scene, built with the test classes registered.
    bool BuildScriptData(std::string& data, const char* scene = kScriptScene,
                         void (*registerMore)() = nullptr)
    {
        const std::string source = std::string(BuildPaths::kSourceDir) + "/Assets";
        const std::string assets = m_Root.Join("Assets");
        mkdir(assets.c_str(), 0755);
        mkdir((assets + "/Data").c_str(), 0755);
        std::string mainData = ReadText(source + "/Data/mainData.txt");
        const size_t at = mainData.find(kGameAssembly);
        if (at == std::string::npos)
            return false;
        mainData.insert(at + sizeof(kGameAssembly) - 1, "m_AssemblyNames[2] = \"ScriptTests.dll\"\n");
        WriteText(assets + "/Data/mainData.txt", WithoutGameScene(mainData) + scene);
        for (const char* name : {"sharedassets0.txt", "defaultresources.txt"})
            WriteText(assets + "/Data/" + name, ReadText(source + "/Data/" + name));
        // The built-in resources draw with the built-in shaders (the default font's material).
        std::filesystem::copy(source + "/Shaders", assets + "/Shaders",
                              std::filesystem::copy_options::recursive);

        mkdir(m_Root.Join("ScriptApp").c_str(), 0755);
        data = m_Root.Join("ScriptApp/Data");
        mkdir(data.c_str(), 0755);
        mkdir((data + "/Managed").c_str(), 0755);
        const std::string managed = data + "/Managed";
        m_RuntimeStarted = InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr);
        if (!m_RuntimeStarted)
            return false;
        RegisterScriptTestClasses();
        if (registerMore != nullptr)
            registerMore();
        std::string errors;
        LogCapture quiet;
        const bool built = PlayerTests::BuildDataFolder(assets, data, errors);
        EXPECT_TRUE(built) << errors;
        return built;
    }

    static CodeBehaviour* BehaviourOn(const char* gameObjectName)
    {
        dynamic_array<Object*> behaviours(kMemTempAlloc);
        FindObjectsOfType(ClassID::CodeBehaviour, behaviours, true);
        for (Object* object : behaviours)
        {
            CodeBehaviour* behaviour = static_cast<CodeBehaviour*>(object);
            GameObject* owner = behaviour->GetGameObject();
            if (owner != nullptr && std::string(owner->GetName()) == gameObjectName)
                return behaviour;
        }
        return nullptr;
    }

    static GameObject* GameObjectNamed(const char* name)
    {
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        FindObjectsOfType(ClassID::GameObject, gameObjects, true);
        for (Object* object : gameObjects)
        {
            if (std::string(object->GetName()) == name)
                return static_cast<GameObject*>(object);
        }
        return nullptr;
    }

    TempFolder m_Root;
};

TEST_F(PlayerScriptFieldsTest, SceneScriptComponentsComeUpWithTheirStoredFields)
{
    std::string data;
    ASSERT_TRUE(BuildScriptData(data));
    LogCapture log;
    m_EngineStarted = PlayerInitEngineNoGraphics(data.c_str(), ApplicationFolderOf(data).c_str());
    ASSERT_TRUE(m_EngineStarted);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();

    CodeBehaviour* behaviour = BehaviourOn("Ship");
    ASSERT_NE(behaviour, nullptr);
    CodeScript* script = behaviour->GetScript();
    ASSERT_NE(script, nullptr);
    EXPECT_STREQ(script->GetFullClassName().c_str(), "Game.Ship");
    ASSERT_NE(script->GetScriptingClass(), nullptr);
    Ship* ship = reinterpret_cast<Ship*>(behaviour->GetInstance());
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->m_Lives, 7);
    EXPECT_EQ(ship->m_Speed, 2.5f);
    EXPECT_EQ(ship->m_Range, -0.125);
    EXPECT_TRUE(ship->m_Armed);
    EXPECT_EQ(ship->m_Rank, Rank::Ace);
    EXPECT_EQ(Utf8(ship->m_Callsign), "Red Five");
    ASSERT_TRUE(ship->m_Waypoints);
    ASSERT_EQ(ship->m_Waypoints->GetLength(), 3u);
    EXPECT_EQ(ship->m_Waypoints->Data()[0], 4);
    EXPECT_EQ(ship->m_Waypoints->Data()[1], 0);
    EXPECT_EQ(ship->m_Waypoints->Data()[2], -9);
    ASSERT_TRUE(ship->m_Crew);
    ASSERT_EQ(ship->m_Crew->GetLength(), 1u);
    EXPECT_EQ(Utf8(ship->m_Crew->Data()[0]), "Biggs");
    ASSERT_TRUE(ship->m_Gears);
    ASSERT_EQ(ship->m_Gears->get_Count(), 1);
    EXPECT_EQ(ship->m_Gears->Data()[0], 1.5f);
    EXPECT_EQ(ship->m_Shield, 100);
    // The reference is the managed object of the loaded game object it names.
    GameObject* root = GameObjectNamed("Root");
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(ship->m_Wingman);
    EXPECT_EQ(ship->m_Wingman->m_CachedPtr, root);
    EXPECT_EQ(ship->m_Wingman->m_InstanceID, root->GetInstanceID());
    // The instance is the component's own managed object.
    EXPECT_EQ(ship->m_CachedPtr, behaviour);
    EXPECT_EQ(ship->m_InstanceID, behaviour->GetInstanceID());
    EXPECT_FALSE(log.Contains("serialization layout")) << log.Text();

    // The component whose class is missing is loaded without instance, and says why.
    CodeBehaviour* ghost = BehaviourOn("Ghost");
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->GetInstance(), nullptr);
    EXPECT_EQ(CountOccurrences(log.Text(), "The referenced script on this Behaviour is missing!"), 1u)
        << log.Text();

    ShutDown();
}

// Built with the layout of an older build of the game, loaded by the current one: renamed fields
// arrive under their new names, a reference to a script component later in the file becomes that
// component's instance once it is read, every element kind comes up as described, and the preload
// thread keeps none of the instances it made.
TEST_F(PlayerScriptFieldsTest, EveryElementKindRenamedFieldsAndForwardReferencesComeUpInThePlayer)
{
    std::string data;
    ASSERT_TRUE(BuildScriptData(data, kKindsScene, &RegisterKindsAsBuilt));
    // A later build of the game: the runtime starts again with the current classes.
    CleanupScriptingRuntime();
    const std::string managed = data + "/Managed";
    m_RuntimeStarted = InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr);
    ASSERT_TRUE(m_RuntimeStarted);
    RegisterScriptTestClasses();
    RegisterKindsAsPlayed();

    gHangarsFinalized = 0;
    const int32_t stylesReadBefore = MGUIStyle::s_AfterDeserializeCalls.load();
    LogCapture log;
    m_EngineStarted = PlayerInitEngineNoGraphics(data.c_str(), ApplicationFolderOf(data).c_str());
    ASSERT_TRUE(m_EngineStarted);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();

    CodeBehaviour* hangarBehaviour = BehaviourOn("Hangar");
    CodeBehaviour* gunBehaviour = BehaviourOn("Gun");
    ASSERT_NE(hangarBehaviour, nullptr);
    ASSERT_NE(gunBehaviour, nullptr);
    Hangar* hangar = reinterpret_cast<Hangar*>(hangarBehaviour->GetInstance());
    Turret* gun = reinterpret_cast<Turret*>(gunBehaviour->GetInstance());
    ASSERT_NE(hangar, nullptr);
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(hangar->m_Armor, 33);      // stored as m_Hull
    EXPECT_EQ(hangar->m_Crew.m_Size, 4); // stored as m_Count, inside the nested struct
    // The gun was read after the hangar: the field holds its instance, of its class.
    EXPECT_EQ(hangar->m_Gun.Get(), gun);
    ASSERT_TRUE(hangar->m_Gun);
    EXPECT_EQ(hangar->m_Gun->m_Angle, 45.0f);
    EXPECT_EQ(Utf8(hangar->m_Gun->m_Label), "aft");

    Armory* armory = reinterpret_cast<Armory*>(BehaviourOn("Armory")->GetInstance());
    ASSERT_NE(armory, nullptr);
    EXPECT_EQ(armory->m_V2.x, 1.0f);
    EXPECT_EQ(armory->m_V2.y, 2.0f);
    EXPECT_EQ(armory->m_V3.z, 3.0f);
    EXPECT_EQ(armory->m_V4.w, 4.0f);
    EXPECT_EQ(armory->m_Rect.width, 5.0f);
    EXPECT_EQ(armory->m_Rot.w, 1.0f);
    EXPECT_EQ(armory->m_Matrix.m[4], 7.0f); // row 0, column 1
    EXPECT_EQ(armory->m_Bounds.m_Extents.y, 8.0f);
    EXPECT_EQ(armory->m_Color.g, 0.5f);
    EXPECT_EQ(armory->m_Color32.r, 1);
    EXPECT_EQ(armory->m_Color32.a, 4);
    EXPECT_EQ(armory->m_Mask.m_Mask, 0x30);
    ASSERT_TRUE(armory->m_Curve);
    ASSERT_NE(armory->m_Curve->m_Ptr, nullptr);
    ASSERT_EQ(static_cast<::AnimationCurve*>(armory->m_Curve->m_Ptr)->GetKeyCount(), 2);
    EXPECT_EQ(static_cast<::AnimationCurve*>(armory->m_Curve->m_Ptr)->GetKey(1).time, 2.0f);
    EXPECT_EQ(static_cast<::AnimationCurve*>(armory->m_Curve->m_Ptr)->GetKey(1).value, 3.0f);
    EXPECT_EQ(static_cast<::AnimationCurve*>(armory->m_Curve->m_Ptr)->GetPostInfinity(), 8);
    ASSERT_TRUE(armory->m_Gradient);
    EXPECT_EQ(static_cast<::Gradient*>(armory->m_Gradient->m_Ptr)->m_NumColorKeys, 3);
    EXPECT_EQ(static_cast<::Gradient*>(armory->m_Gradient->m_Ptr)->m_Keys[0].g, 0xFF);
    ASSERT_TRUE(armory->m_Offset);
    EXPECT_EQ(RecordOf(*armory->m_Offset).m_Top, 9);
    ASSERT_TRUE(armory->m_Style);
    const ScriptGUIStyle& style = RecordOf(*armory->m_Style);
    EXPECT_STREQ(style.m_Name.c_str(), "button");
    EXPECT_EQ(style.m_Normal.m_TextColor.r, 1.0f);
    EXPECT_EQ(style.m_Normal.m_TextColor.a, 1.0f);
    EXPECT_EQ(style.m_Border.m_Left, 6);
    EXPECT_EQ(style.m_FontSize, 14);
    EXPECT_TRUE(style.m_RichText);
    Object* panel = Object::IDToPointer(style.m_Normal.m_Background.instanceID);
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->GetName(), "panel");
    EXPECT_EQ(armory->m_Stats.m_Hp, 10);
    EXPECT_EQ(armory->m_Stats.m_Rate, 1.5f);
    ASSERT_TRUE(armory->m_Loadout);
    EXPECT_EQ(Utf8(armory->m_Loadout->m_Name), "heavy");
    EXPECT_EQ(armory->m_Loadout->m_Count, 3);
    ASSERT_TRUE(armory->m_Points);
    ASSERT_EQ(armory->m_Points->GetLength(), 2u);
    EXPECT_EQ(armory->m_Points->Data()[1].x, 6.0f);
    ASSERT_TRUE(armory->m_Palette);
    ASSERT_EQ(armory->m_Palette->get_Count(), 1);
    EXPECT_EQ(armory->m_Palette->Data()[0].b, 1.0f);
    ASSERT_TRUE(armory->m_Curves);
    ASSERT_EQ(armory->m_Curves->GetLength(), 1u);
    ASSERT_TRUE(armory->m_Curves->Data()[0]);
    EXPECT_EQ(static_cast<::AnimationCurve*>(armory->m_Curves->Data()[0]->m_Ptr)->GetKey(0).value, 5.0f);
    ASSERT_TRUE(armory->m_Styles);
    ASSERT_EQ(armory->m_Styles->GetLength(), 2u);
    ASSERT_TRUE(armory->m_Styles->Data()[0]); // an element not given is a default style
    EXPECT_STREQ(RecordOf(*armory->m_Styles->Data()[1]).m_Name.c_str(), "label");
    // The style field once, and each element of the style array.
    EXPECT_EQ(MGUIStyle::s_AfterDeserializeCalls.load() - stylesReadBefore, 3);
    ASSERT_NE(GetCommonScriptingClasses(), nullptr);
    EXPECT_EQ(GetCommonScriptingClasses()->m_GUIStyle, zeptoc::ClassOf<MGUIStyle>::s_Class);
    EXPECT_NE(Scripting::FindMethodWithFilter(GetCommonScriptingClasses()->m_GUIStyle,
                                              "InternalOnAfterDeserialize", -1, 1),
              nullptr);
    ASSERT_TRUE(armory->m_StatsList);
    ASSERT_EQ(armory->m_StatsList->GetLength(), 3u);
    EXPECT_EQ(armory->m_StatsList->Data()[2].m_Hp, 7);
    ASSERT_TRUE(armory->m_Loadouts);
    ASSERT_EQ(armory->m_Loadouts->get_Count(), 2);
    ASSERT_TRUE(armory->m_Loadouts->Data()[1]);
    EXPECT_EQ(armory->m_Loadouts->Data()[1]->m_Count, 2);
    EXPECT_FALSE(log.Contains("serialization layout")) << log.Text();
    EXPECT_FALSE(log.Contains("no native record")) << log.Text();

    // Only the component holds the hangar's instance once this thread's own transient references
    // are dropped, as every frame drops them: destroying it finalises the instance.
    hangar = nullptr;
    armory = nullptr;
    gun = nullptr;
    Scripting::CollectGarbage();
    DestroyObjectChecked(GameObjectNamed("Hangar"), false);
    for (int32_t wait = 0; wait < 5000 && gHangarsFinalized.load() == 0; ++wait)
    {
        ProcessMainThreadDeletions();
        Thread::SleepSeconds(0.001);
    }
    EXPECT_EQ(gHangarsFinalized.load(), 1);
    ShutDown();
}
} // namespace
