// A scene built by the data builder with script components, loaded the way the player loads its
// first scene: each component's script resolves its class, the component's instance is made for it
// and its stored fields come up with the described values; a script whose class the player lacks
// leaves its component without instance, with the engine's warning.
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Tools/DataBuild/Tests/ScriptFieldTestClasses.h"

using namespace PlayerTests;
using namespace ScriptFieldTests;

namespace
{
// The scripting manager also opens the test assembly; the scene gains two script components.
const char kEngineAssembly[] = "m_AssemblyNames[0] = \"VexelEngine.dll\"\n";
const char kScriptScene[] = R"(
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

class PlayerScriptFieldsTest : public PlayerEngineFixture
{
protected:
    // The game's descriptions with the script scene, built with the test classes registered.
    bool BuildScriptData(std::string& data)
    {
        const std::string source = std::string(VEXEL_SOURCE_DIR) + "/Assets";
        const std::string assets = m_Root.Join("Assets");
        mkdir(assets.c_str(), 0755);
        mkdir((assets + "/Data").c_str(), 0755);
        std::string mainData = ReadText(source + "/Data/mainData.txt");
        const size_t at = mainData.find(kEngineAssembly);
        if (at == std::string::npos)
            return false;
        mainData.insert(at + sizeof(kEngineAssembly) - 1, "m_AssemblyNames[1] = \"ScriptTests.dll\"\n");
        WriteText(assets + "/Data/mainData.txt", mainData + kScriptScene);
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
} // namespace
