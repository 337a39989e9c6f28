#pragma once
// Class IDs, creation modes and hide-flag values shared by every engine class.
#include <cstdint>

// The class IDs of the engine's classes. Stored in files and in every object's header word,
// so the numbers never change.
namespace ClassID
{
enum : int32_t
{
    Object = 0,
    GameObject = 1,
    Component = 2,
    LevelGameManager = 3,
    Transform = 4,
    TimeManager = 5,
    GlobalGameManager = 6,
    Behaviour = 8,
    GameManager = 9,
    AudioManager = 11,
    InputManager = 13,
    EditorExtension = 18,
    Camera = 20,
    Material = 21,
    MeshRenderer = 23,
    Renderer = 25,
    Texture = 27,
    Texture2D = 28,
    GraphicsSettings = 30,
    MeshFilter = 33,
    Mesh = 43,
    QualitySettings = 47,
    Shader = 48,
    TextAsset = 49,
    PhysicsManager = 55,
    Collider = 56,
    BoxCollider = 65,
    TagManager = 78,
    AudioListener = 81,
    AudioSource = 82,
    AudioClip = 83,
    RenderTexture = 84,
    Cubemap = 89,
    GUILayer = 92,
    ScriptMapper = 94,
    DelayedCallManager = 98,
    RenderSettings = 104,
    CodeBehaviour = 114,
    CodeScript = 115,
    CodeManager = 116,
    Texture3D = 117,
    Font = 128,
    PlayerSettings = 129,
    NamedObject = 130,
    BuildSettings = 141,
    ResourceManager = 147,
    NetworkManager = 149,
    PreloadData = 150,
    MasterServerInterface = 155,
    LightmapSettings = 157,
    AudioLowPassFilter = 169,
    AudioBehaviour = 180,
    AudioFilter = 181,
    RectTransform = 224,
    SampleClip = 271,
    ShaderVariantCollection = 200,
    ReflectionProbe = 215,
    LightProbes = 258,
    RuntimeInitializeOnLoadManager = 300,
};
} // namespace ClassID

// Class IDs run from 0 to kClassIDCount - 1; the derived-from matrix is this wide.
constexpr int32_t kClassIDCount = 321;

// How ProduceObject registers the new object.
enum ObjectCreationMode : int32_t
{
    // Register under the object lock.
    kCreateObjectDefault = 0,
    // Created off the main thread with a preassigned ID; the caller registers it later.
    kCreateObjectFromNonMainThread = 1,
    // The caller already holds the object lock.
    kCreateObjectDefaultNoLock = 2,
};

// Hide-flag values (6 bits in the object header).
enum HideFlags : int32_t
{
    // Set by the scene loader on objects it marks during a scene load.
    kHideFlagsMarkedBySceneLoad = 4,
    // Read by the asset garbage collector: never unloaded as unused.
    kHideFlagsDontUnloadUnusedAsset = 32,
    // Objects the engine creates for its own use.
    kHideFlagsEngineInternal = 61,
    kHideFlagsMask = 0x3f,
};

// Reasons passed to PostLoadAwake.
enum AwakeMode : int32_t
{
    kDefaultAwakeFromLoad = 0,
    kDidLoadFromCode = 4,
    kActivateFromInsideActiveHierarchy = 8,
};

// Event kinds delivered to an object's event callbacks.
enum ObjectEventKind : int32_t
{
    kObjectBecameVisible = 0,
    kObjectBecameInvisible = 1,
    kObjectWillBeDestroyed = 2,
};
