// Damaged stored data, written by the data builder, through the real start-up and first-scene
// load: the repairs of the loaded objects run before they wake, and the frame loop runs.
#include <cmath>
#include <cstring>
#include <string>

#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/Watchdog.h"

using PlayerTests::BuildDataFolder;
using PlayerTests::BuildVariantDataFolder;
using PlayerTests::Folders;
using PlayerTests::LiveObjectCount;
using PlayerTests::PlayerEngineFixture;
using PlayerTests::ReadText;
using PlayerTests::WriteText;

namespace
{
double gRepairSeconds = 0.0;
double ReadRepairSeconds()
{
    return gRepairSeconds;
}

// The game's first scene gains two game objects whose transforms are each other's father, and one
// game object with two transforms; the time manager's fixed step is stored as 0.
const char* kDamagedSceneObjects = "object GameObject 40\n"
                                   "m_Name = \"RingA\"\n"
                                   "m_Component[0].first = 4\n"
                                   "m_Component[0].second = &41\n"
                                   "\n"
                                   "object Transform 41\n"
                                   "m_GameObject = &40\n"
                                   "m_Father = &43\n"
                                   "m_Children[0] = &43\n"
                                   "\n"
                                   "object GameObject 42\n"
                                   "m_Name = \"RingB\"\n"
                                   "m_Component[0].first = 4\n"
                                   "m_Component[0].second = &43\n"
                                   "\n"
                                   "object Transform 43\n"
                                   "m_GameObject = &42\n"
                                   "m_Father = &41\n"
                                   "m_Children[0] = &41\n"
                                   "\n"
                                   "object GameObject 44\n"
                                   "m_Name = \"Twice\"\n"
                                   "m_Component[0].first = 4\n"
                                   "m_Component[0].second = &45\n"
                                   "m_Component[1].first = 4\n"
                                   "m_Component[1].second = &46\n"
                                   "\n"
                                   "object Transform 45\n"
                                   "m_GameObject = &44\n"
                                   "m_LocalPosition.x = 3\n"
                                   "\n"
                                   "object Transform 46\n"
                                   "m_GameObject = &44\n"
                                   "m_LocalPosition.x = 5\n"
                                   "\n";

std::string DamagedDataFolder()
{
    static std::string folder;
    if (!folder.empty())
        return folder;
    const std::string source = std::string(BuildPaths::kSourceDir) + "/Assets";
    const std::string assets = Folders().root.Join("DamagedAssets");
    mkdir(assets.c_str(), 0755);
    mkdir((assets + "/Data").c_str(), 0755);

    std::string mainData = ReadText(source + "/Data/mainData.txt");
    const std::string fixedStep = "Fixed Timestep = 0.016666668\n";
    const size_t stepAt = mainData.find(fixedStep);
    EXPECT_NE(stepAt, std::string::npos);
    if (stepAt != std::string::npos)
        mainData.replace(stepAt, fixedStep.size(), "Fixed Timestep = 0\n");
    mainData += "\n";
    mainData += kDamagedSceneObjects;
    WriteText(assets + "/Data/mainData.txt", WithoutGameScene(mainData));
    WriteText(assets + "/Data/sharedassets0.txt", ReadText(source + "/Data/sharedassets0.txt"));

    folder = Folders().root.Join("DamagedData");
    std::string errors;
    EXPECT_TRUE(BuildDataFolder(assets, folder, errors)) << errors;
    return folder;
}

GameObject* FindLiveGameObject(const char* name)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    FindObjectsOfType(ClassID::GameObject, objects, true);
    for (Object* object : objects)
    {
        if (std::string(static_cast<GameObject*>(object)->GetName()) == name)
            return static_cast<GameObject*>(object);
    }
    return nullptr;
}

int32_t CountTransforms(GameObject& gameObject)
{
    int32_t count = 0;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (gameObject.GetComponentClassIDAtIndex(i) == ClassID::Transform)
            ++count;
    }
    return count;
}

// Two game objects whose stored bytes are damaged after the build: the first one's name length
// becomes 0x7fffffff, so it is half-read while its transform (read in the same pass) names it; the
// second one's transform has its children count made 0x7fffffff, so the game object names a
// component that is half-read; its second entry names a path ID whose doubling overflows. The
// last transform names the half-read game object too.
const char* kHalfReadSceneObjects = "object GameObject 40\n"
                                    "m_Name = \"HalfReadOwner\"\n"
                                    "m_Component[0].first = 4\n"
                                    "m_Component[0].second = &41\n"
                                    "\n"
                                    "object Transform 41\n"
                                    "m_GameObject = &40\n"
                                    "m_LocalPosition.x = 7\n"
                                    "\n"
                                    "object GameObject 42\n"
                                    "m_Name = \"WholeOwner\"\n"
                                    "m_Component[0].first = 4\n"
                                    "m_Component[0].second = &43\n"
                                    "m_Component[1].first = 4\n"
                                    "m_Component[1].second = &987653\n"
                                    "\n"
                                    "object Transform 43\n"
                                    "m_GameObject = &42\n"
                                    "m_LocalPosition.x = 4242.5\n"
                                    "\n"
                                    "object Transform 987653\n"
                                    "m_GameObject = &40\n"
                                    "\n";

// Replaces the 32-bit value at offset in the file, after checking what was there.
void PatchWord(std::string& bytes, size_t offset, uint32_t expected, uint32_t value)
{
    ASSERT_LE(offset + 4, bytes.size());
    uint32_t stored = 0;
    memcpy(&stored, bytes.data() + offset, 4);
    ASSERT_EQ(stored, expected);
    memcpy(&bytes[offset], &value, 4);
}

size_t FindOnce(const std::string& bytes, const std::string& pattern)
{
    const size_t at = bytes.find(pattern);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.find(pattern, at + 1), std::string::npos);
    return at;
}

std::string HalfReadDataFolder()
{
    static std::string folder;
    if (!folder.empty())
        return folder;
    const std::string source = std::string(BuildPaths::kSourceDir) + "/Assets";
    const std::string built =
        BuildVariantDataFolder(Folders().root, "HalfReadAssets", "HalfReadApp",
                               ReadText(source + "/Data/mainData.txt") + "\n" + kHalfReadSceneObjects);
    const std::string path = built + "/mainData";
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        bytes = all.str();
    }
    const size_t name = FindOnce(bytes, "HalfReadOwner");
    if (name == std::string::npos || name < 4)
        return std::string();
    PatchWord(bytes, name - 4, 13, 0x7fffffffu);
    // The transform's fields: rotation, position, scale, then the children count.
    const float marker = 4242.5f;
    const size_t position = FindOnce(bytes, std::string(reinterpret_cast<const char*>(&marker), 4));
    if (position == std::string::npos)
        return std::string();
    PatchWord(bytes, position + 24, 0, 0x7fffffffu);
    // The path ID is in the object table first, then in the game object's component list.
    const int64_t pathID = 987653;
    const std::string pathBytes(reinterpret_cast<const char*>(&pathID), 8);
    const size_t listed = bytes.find(pathBytes);
    const size_t reference = bytes.rfind(pathBytes);
    EXPECT_NE(listed, reference);
    if (listed == std::string::npos || listed == reference || bytes.find(pathBytes, listed + 1) != reference)
        return std::string();
    const int64_t huge = 0x6e6a3c7a9f0f2e0e;
    memcpy(&bytes[reference], &huge, 8);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    folder = built;
    return folder;
}

class PlayerLoadRepairTest : public PlayerEngineFixture
{
protected:
    void SetUp() override
    {
        PlayerEngineFixture::SetUp();
        gRepairSeconds = 1000.0;
        SetTimeManagerClockSource(&ReadRepairSeconds);
    }
    void TearDown() override
    {
        PlayerEngineFixture::TearDown();
        SetGfxDevice(nullptr);
        SetTimeManagerClockSource(nullptr);
    }
    RecordingGfxDevice m_Device;
};

TEST_F(PlayerLoadRepairTest, DamagedStoredDataIsRepairedBeforeTheObjectsWake)
{
    // Before the repairs ran on load, the zero fixed step hung the first frame.
    Watchdog watchdog(30.0);
    const std::string folder = DamagedDataFolder();
    LogCapture log;
    ASSERT_TRUE(StartEngine(folder));
    SetGfxDevice(&m_Device);
    ASSERT_TRUE(PlayerInitEngineGraphics());

    // The global manager: its stored step is clamped, and its awake saw the clamped value.
    TimeManager* time = GetTimeManagerPtr();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetFixedDeltaTime(), 0.0001f);
    EXPECT_EQ(time->GetFixedBlock().invDeltaTime, 1.0f / 0.0001f);
    EXPECT_TRUE(std::isfinite(time->GetFixedBlock().invDeltaTime));

    LoadFirstScene();
    const std::string text = log.Text();

    // The father ring is broken: one of the two is a root now, the other its child.
    GameObject* ringA = FindLiveGameObject("RingA");
    GameObject* ringB = FindLiveGameObject("RingB");
    ASSERT_NE(ringA, nullptr);
    ASSERT_NE(ringB, nullptr);
    Transform* a = ringA->GetTransform();
    Transform* b = ringB->GetTransform();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE((a->GetParent() == nullptr) != (b->GetParent() == nullptr));
    Transform* root = a->GetParent() == nullptr ? a : b;
    Transform* child = root == a ? b : a;
    EXPECT_EQ(child->GetParent(), root);
    EXPECT_EQ(root->GetChildrenCount(), 1);
    EXPECT_EQ(child->GetChildrenCount(), 0);
    EXPECT_NE(text.find("CheckConsistency: Transform is its own ancestor; detached from its parent"),
              std::string::npos)
        << text;

    // The second transform is merged into the first.
    GameObject* twice = FindLiveGameObject("Twice");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(CountTransforms(*twice), 1);
    EXPECT_NE(text.find("GameObject has multiple Transform components! Merged into single one."),
              std::string::npos)
        << text;

    // Frames run, each with a bounded number of fixed steps.
    for (int frame = 0; frame < 5; ++frame)
    {
        gRepairSeconds += 1.0 / 60.0;
        PlayerLoop();
    }
    EXPECT_EQ(time->GetFrameCount(), 5);
    EXPECT_TRUE(std::isfinite(time->GetCurTime()));

    ShutDown();
    EXPECT_EQ(LiveObjectCount(), 0);
}
TEST_F(PlayerLoadRepairTest, HalfReadObjectsLeaveNoHolderPointingAtThem)
{
    Watchdog watchdog(30.0);
    const std::string folder = HalfReadDataFolder();
    ASSERT_FALSE(folder.empty());
    LogCapture log;
    ASSERT_TRUE(StartEngine(folder));
    SetGfxDevice(&m_Device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    const std::string text = log.Text();

    dynamic_array<Object*> gameObjects(kMemTempAlloc);
    FindObjectsOfType(ClassID::GameObject, gameObjects, true);
    auto isLiveGameObject = [&](const GameObject* candidate)
    {
        for (Object* object : gameObjects)
        {
            if (object == candidate)
                return true;
        }
        return false;
    };
    // Every component names a live game object that lists it, or none.
    dynamic_array<Object*> components(kMemTempAlloc);
    FindObjectsOfType(ClassID::Component, components, true);
    ASSERT_FALSE(components.empty());
    for (Object* object : components)
    {
        Component* component = static_cast<Component*>(object);
        GameObject* owner = component->GetGameObject();
        if (owner == nullptr)
            continue;
        ASSERT_TRUE(isLiveGameObject(owner))
            << component->GetClassName() << " " << component->GetInstanceID();
        EXPECT_NE(owner->GetComponentIndex(component), -1);
    }
    // Every game object lists only live components that name it.
    for (Object* object : gameObjects)
    {
        GameObject* gameObject = static_cast<GameObject*>(object);
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Component* component = gameObject->GetComponentAtIndex(i);
            ASSERT_NE(component, nullptr);
            ASSERT_EQ(Object::IDToPointer(component->GetInstanceID()), component) << gameObject->GetName();
            EXPECT_EQ(component->GetGameObject(), gameObject);
        }
    }
    EXPECT_EQ(FindLiveGameObject("HalfReadOwner"), nullptr);
    // The whole one lost its half-read transform and was given a new one.
    GameObject* whole = FindLiveGameObject("WholeOwner");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(CountTransforms(*whole), 1);
    ASSERT_NE(whole->GetTransform(), nullptr);
    EXPECT_NE(whole->GetTransform()->GetLocalPosition().x, 4242.5f);
    EXPECT_NE(text.find("Transform component could not be found on game object. Adding one!"),
              std::string::npos)
        << text;

    for (int frame = 0; frame < 3; ++frame)
    {
        gRepairSeconds += 1.0 / 60.0;
        PlayerLoop();
    }
    ShutDown();
    EXPECT_EQ(LiveObjectCount(), 0);
}
} // namespace
