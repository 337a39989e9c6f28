// Physics through the whole player: a data folder with the physics manager, a camera and a box
// collider in the first scene, loaded; the box becomes a static actor that the ray-test service and
// the camera's pointer ray hit, and the fixed steps run the physics step.
#include <cmath>
#include <string>

#include "ManagedAPI/Rendering/RenderingClasses.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/RecordingGfxDevice.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PlayerPhysicsTesting
{
using PlayerTests::BuildVariantDataFolder;
using PlayerTests::Folders;
using PlayerTests::PlayerEngineFixture;
using PlayerTests::ReadText;

namespace
{
// The game's main data brings the physics manager.
const char* const kPhysicsObjects = R"(
object GameObject 31
m_Name = "Playfield"
m_IsActive = true
m_Layer = 8
m_Component[0].first = 4
m_Component[0].second = &32
m_Component[1].first = 65
m_Component[1].second = &33

object Transform 32
m_GameObject = &31
m_LocalPosition.z = 10

object BoxCollider 33
m_GameObject = &31
m_Size.x = 20
m_Size.y = 12
m_Size.z = 1

object GameObject 34
m_Name = "Main Camera"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &35
m_Component[1].first = 20
m_Component[1].second = &36

object Transform 35
m_GameObject = &34
m_LocalPosition.z = -10

object Camera 36
m_GameObject = &34
orthographic = true
orthographic size = 4
m_CullingMask.m_Bits = 0xFFFFFFFF
)";

const std::string& PhysicsDataFolder()
{
    static const std::string folder = BuildVariantDataFolder(
        Folders().root, "PhysicsAssets", "PhysicsApp",
        ReadText(std::string(BuildPaths::kSourceDir) + "/Assets/Data/mainData.txt") + kPhysicsObjects);
    return folder;
}

class PlayerPhysicsTest : public PlayerEngineFixture
{
protected:
    void SetUp() override
    {
        PlayerEngineFixture::SetUp();
        PhysicsDataFolder();
        QualitySettings::UserDefaultQuery() = nullptr;
    }
    void TearDown() override
    {
        PlayerEngineFixture::TearDown();
        SetGfxDevice(nullptr);
    }

    BoxCollider* LoadPlayfield()
    {
        if (!StartEngine(PhysicsDataFolder()))
            return nullptr;
        SetGfxDevice(&m_Device);
        EXPECT_TRUE(PlayerInitEngineGraphics());
        LoadFirstScene();
        dynamic_array<Object*> found(kMemTempAlloc);
        FindObjectsOfType(BoxCollider::kClassID, found, true);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? nullptr : static_cast<BoxCollider*>(found[0]);
    }

    RecordingGfxDevice m_Device;
};
} // namespace

TEST_F(PlayerPhysicsTest, SceneBoxColliderIsAStaticActorThatTheRayTestServiceHits)
{
    BoxCollider* playfield = LoadPlayfield();
    ASSERT_NE(playfield, nullptr);
    ASSERT_TRUE(HasPhysicsManager());
    ASSERT_NE(GetIPhysics(), nullptr);
    ASSERT_NE(playfield->GetShape(), nullptr);
    EXPECT_EQ(playfield->GetShape()->getActor()->getType(), PhysicsKit::ActorType::eRIGID_STATIC);
    EXPECT_FLOAT_EQ(playfield->GetSize().x, 20.0f);

    IRaycast* service = GetIRaycast();
    ASSERT_NE(service, nullptr);
    const Ray ray(Vector3f(1, 2, 0), Vector3f(0, 0, 1));
    RaycastHit hit = {};
    ASSERT_TRUE(service->Raycast(ray, 1 << 8, 1, hit, INFINITY));
    EXPECT_NEAR(hit.distance, 9.5f, 1e-4f);
    EXPECT_NEAR(hit.point.x, 1.0f, 1e-4f);
    EXPECT_EQ(hit.collider, playfield);
    EXPECT_EQ(service->GetHitGameObject(hit), playfield->GetGameObject());
    // Masked out, or a trigger while triggers are off: missed.
    EXPECT_FALSE(service->Raycast(ray, ~(1 << 8), 1, hit, INFINITY));
    playfield->SetIsTrigger(true);
    EXPECT_FALSE(service->Raycast(ray, -1, 1, hit, INFINITY));
    EXPECT_TRUE(service->Raycast(ray, -1, 2, hit, INFINITY));
    playfield->SetIsTrigger(false);
    playfield->SetEnabled(false);
    EXPECT_FALSE(service->Raycast(ray, -1, 1, hit, INFINITY));
    EXPECT_FALSE(playfield->Raycast(ray, hit, INFINITY));
    playfield->SetEnabled(true);
    EXPECT_TRUE(playfield->Raycast(ray, hit, INFINITY));
}

TEST_F(PlayerPhysicsTest, PointerRayFromTheCameraHitsThePlayfieldUnderThePixel)
{
    BoxCollider* playfield = LoadPlayfield();
    ASSERT_NE(playfield, nullptr);
    CameraManager& cameras = GetCameraManager();
    ASSERT_FALSE(cameras.GetOnscreenCameras().empty());
    Camera* camera = dynamic_pptr_cast<Camera>(Object::IDToPointer(cameras.GetOnscreenCameras()[0]));
    ASSERT_NE(camera, nullptr);
    for (const Vector3f& pixel : {Vector3f(0, 0, 0), Vector3f(100, 50, 0), Vector3f(640, 360, 0)})
    {
        const Ray ray = camera->ScreenPointToRay(pixel);
        RaycastHit hit = {};
        // The game's road: the collider's own test with an infinite distance.
        ASSERT_TRUE(playfield->Raycast(ray, hit, INFINITY));
        // Orthographic: the ray goes straight ahead from the pixel's point on the near plane.
        EXPECT_NEAR(hit.point.x, ray.m_Origin.x, 1e-4f);
        EXPECT_NEAR(hit.point.y, ray.m_Origin.y, 1e-4f);
        EXPECT_NEAR(hit.point.z, 9.5f, 1e-4f);
        EXPECT_EQ(hit.faceID, 0xFFFFFFFFu);
        RaycastHit viaService = {};
        ASSERT_TRUE(GetIRaycast()->Raycast(ray, (int32_t)(0xFFFFFFFFu & ~4u), 0, viaService, INFINITY));
        EXPECT_NEAR(viaService.point.x, hit.point.x, 1e-4f);
    }
}

TEST_F(PlayerPhysicsTest, FixedStepsRunThePhysicsStep)
{
    BoxCollider* playfield = LoadPlayfield();
    ASSERT_NE(playfield, nullptr);
    EXPECT_EQ(GetPlayerLoopHooks().FixedPhysicsHook, &PhysicsManager::StepSimulation);
    // An empty step sends nothing and keeps the static box where it is.
    PhysicsManager::StepSimulation();
    EXPECT_NEAR(playfield->GetShape()->getActor()->getGlobalPose().p.z, 10.0f, 1e-6f);
}

// The managed camera's pick: the closest hit within the distance under the camera's culling and event
// masks (never layer 2), whatever mask the script passes; the hit's game object comes back.
TEST_F(PlayerPhysicsTest, ManagedCameraRaycastNamesTheGameObjectUnderThePointer)
{
    BoxCollider* playfield = LoadPlayfield();
    ASSERT_NE(playfield, nullptr);
    Camera* camera =
        dynamic_pptr_cast<Camera>(Object::IDToPointer(GetCameraManager().GetOnscreenCameras()[0]));
    ASSERT_NE(camera, nullptr);
    zeptoc::Ref<VexelEngine::Camera> wrapper(
        reinterpret_cast<VexelEngine::Camera*>(Scripting::GetManagedWrapper(camera)));
    ASSERT_TRUE(wrapper);
    GameObject& hitObject = *playfield->GetGameObject();
    struct Case
    {
        const char* name;
        VexelEngine::Vector3 direction;
        float distance;
        uint32_t cullingMask;
        uint32_t layer;
        bool hits;
    };
    const Case cases[] = {
        {"straight ahead", {0, 0, 1}, 100.0f, 0xFFFFFFFFu, 8, true},
        {"a long direction is normalised", {0, 0, 50}, 20.0f, 0xFFFFFFFFu, 8, true},
        {"short of the box", {0, 0, 1}, 19.0f, 0xFFFFFFFFu, 8, false},
        {"no distance", {0, 0, 1}, 0.0f, 0xFFFFFFFFu, 8, false},
        {"no direction", {0, 0, 0}, 100.0f, 0xFFFFFFFFu, 8, false},
        {"layer outside the culling mask", {0, 0, 1}, 100.0f, ~(1u << 8), 8, false},
        {"the ignore-ray-cast layer", {0, 0, 1}, 100.0f, 0xFFFFFFFFu, 2, false},
    };
    for (const Case& c : cases)
    {
        camera->SetCullingMask(c.cullingMask);
        // The game object tells its components of a new layer; the collider's filter follows.
        ASSERT_TRUE(hitObject.SetLayer(c.layer)) << c.name;
        hitObject.SendMessage(kOnLayersChanged, (int32_t)c.layer, kMessageParameterInt);
        VexelEngine::Ray ray(VexelEngine::Vector3(0, 0, -10), c.direction);
        zeptoc::Ref<VexelEngine::GameObject> hit = wrapper->RaycastTry(&ray, c.distance, 0);
        if (c.hits)
        {
            ASSERT_TRUE(hit) << c.name;
            EXPECT_EQ(hit->m_CachedPtr, static_cast<void*>(&hitObject)) << c.name;
        }
        else
            EXPECT_FALSE(hit) << c.name;
    }
}
} // namespace PlayerPhysicsTesting
