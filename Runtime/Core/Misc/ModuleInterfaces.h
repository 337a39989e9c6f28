#pragma once
#include <cstddef>
#include <cstdint>
// Global slots through which the engine reaches its optional modules. A module fills its slot when it
// is created and clears it when it is destroyed; every user tests the pointer and skips its work when
// the slot is empty. Slots are written on the main thread during start-up and clean-up only.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/Ray.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Math/Vector3.h"

#include <cstdint>

#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector2.h"

class UTF16String;
class TextMeshGenerator;
struct Rectf;
namespace TextRendering
{
class Font;
}

// Audio module (object AudioModule).
namespace AudioKit
{
class DSP;
}
class AudioCustomFilter;
class AudioClip;
class Behaviour;
class IAudio
{
public:
    virtual ~IAudio() = default;
    // The listener pause (no caller in the player).
    virtual void SetPaused(bool) {}
    virtual void SetApplicationPaused(bool paused) = 0;
    virtual void FixedUpdate() = 0;
    virtual void Update() = 0;
    // Quit steps of every registered audio mixer.
    virtual void ApplicationQuit() = 0;
    // Per-frame step of every registered audio mixer after the late update.
    virtual void PostLateUpdate() = 0;
    // Before the previous scene is unloaded.
    virtual void LevelLoadHook() {}
    virtual void RegistryHookA() {}
    virtual void RegistryHookB() {}
    // A clip over a web download; null when it cannot be made (not offered by this engine).
    virtual AudioClip* CreateClip(void*, int32_t, int32_t, int32_t) { return nullptr; }
    virtual bool IsSupportedAudioFile(const char*) { return false; }
    // The audio filter hooks of script behaviours.
    virtual AudioKit::DSP* GetOrCreateCustomFilterDSP(AudioCustomFilter*) { return nullptr; }
    virtual AudioCustomFilter* CreateCustomFilter(Behaviour*) { return nullptr; }
    virtual void DestroyCustomFilter(AudioCustomFilter*) {}
    virtual AudioKit::DSP* GetCustomFilterDSP(AudioCustomFilter*) { return nullptr; }
    // The behaviour's enabled state as the mixer thread reads it.
    virtual void SetCustomFilterEnabled(AudioCustomFilter*, bool) {}
    virtual void SetDSPBypass(AudioKit::DSP*, bool) {}
    virtual void ReawakeAudioManager(int32_t) {}
};

// Physics module (object PhysicsModule) and the ray-test service (object PhysXRaycast). Their
// currency is defined here so that callers never include the physics subsystem.
class Collider;
class Rigidbody;
class Mesh;
class Component;
class GameObject;
struct Collision;
struct Matrix4x4f;
struct ScriptingObject;
namespace PhysicsKit
{
struct HeightFieldDesc;
} // namespace PhysicsKit

// A ray hit; the managed VexelEngine.RaycastHit has this layout (48 bytes).
struct RaycastHit
{
    Vector3f point;
    Vector3f normal;
    // The source mesh's triangle for mesh shapes, else 0xFFFFFFFF.
    uint32_t faceID;
    float distance;
    Vector2f barycentric;
    Collider* collider;
};
static_assert(sizeof(RaycastHit) == 48, "RaycastHit is shared with the managed layer");

// A rigid body's pose and velocities in world space (52 bytes), as network synchronisation sends it.
struct RigidbodyState
{
    Vector3f position;
    Quaternionf rotation;
    Vector3f velocity;
    Vector3f angularVelocity;
};
static_assert(sizeof(RigidbodyState) == 52, "RigidbodyState is shared with network synchronisation");

// A segment of a batch (the first word is the caller's).
struct BatchedRaycast
{
    int32_t userData;
    Vector3f from;
    Vector3f to;
};
// The box functions of the ray casts read it as {field, minimum, maximum}.
static_assert(sizeof(BatchedRaycast) == 28 && offsetof(BatchedRaycast, from) == 4 &&
                  offsetof(BatchedRaycast, to) == 16,
              "BatchedRaycast is the 28-byte record of the box functions");

struct BatchedRaycastResult
{
    int32_t index;
    Vector3f point;
    Vector3f normal;
    int32_t colliderInstanceID;
    int32_t bodyInstanceID;
};

class IPhysics
{
public:
    virtual ~IPhysics() = default;
    virtual void SetRigidbodyState(Rigidbody& body, const RigidbodyState& state) = 0;
    virtual void GetRigidbodyState(Rigidbody& body, RigidbodyState& state) = 0;
    virtual Vector3f GetRigidbodyVelocity(Rigidbody& body) = 0;
    virtual Vector3f GetGravity() = 0;
    // The capsule operations take the capsule's collider record.
    virtual void SetCapsuleColliderHeight(Collider& capsule, float height) = 0;
    // Null until the scripting bridge provides the managed Collision.
    virtual ScriptingObject* ConvertCollisionToManaged(const Collision& collision) = 0;
    virtual int32_t GetColliderMaterialInstanceID(Collider& collider) = 0;
    virtual int32_t GetMeshColliderMeshInstanceID(Collider& collider) = 0;
    // Kit meshes are handed out as opaque pointers: the kit's convex or triangle mesh.
    virtual void* CreateCollisionMeshFromMesh(Mesh& mesh, bool convex, const Matrix4x4f& transform,
                                              int32_t options) = 0;
    virtual void CookCollisionMesh(Mesh& mesh, bool convex, int32_t targetPlatform,
                                   dynamic_array<uint8_t>& bytes) = 0;
    // The cloth component of a skinned renderer (anything else is ignored) takes the skinned positions
    // and normals (null when the mesh has none), both at the stride.
    virtual void UpdateClothFromSkinnedMesh(Component& cloth, const void* vertexData,
                                            const Vector3f* positions, const Vector3f* normals,
                                            int32_t vertexCount, int32_t stride, bool writeBack) = 0;
    virtual void ReleaseKitObject(void* object) = 0;
    virtual void* CreateHeightField(const PhysicsKit::HeightFieldDesc& desc) = 0;
    virtual void ReleaseTriangleMesh(void* mesh) = 0;
    virtual void ReleaseConvexMesh(void* mesh) = 0;
    // Bytes from a file: null (logged) unless they are a sound cooked mesh.
    virtual void* CreateCookedMesh(bool convex, const void* data, uint32_t size) = 0;
    virtual void FreeBuffer(void* buffer) = 0;
};

// Ray casts into the physics scene (object PhysXRaycast).
class IRaycast
{
public:
    virtual ~IRaycast() = default;
    // results has room for rays.size() entries; the count written.
    virtual int32_t BatchIntersect(const dynamic_array<BatchedRaycast>& rays, BatchedRaycastResult* results,
                                   int32_t layerMask, bool staticOnly, int32_t triggerInteraction) = 0;
    virtual bool Raycast(const Ray& ray, int32_t layerMask, int32_t triggerInteraction, RaycastHit& hit,
                         float maxDistance) = 0;
    virtual void RaycastAll(const Ray& ray, int32_t layerMask, int32_t triggerInteraction,
                            dynamic_array<RaycastHit>& hits, float maxDistance) = 0;
    virtual GameObject* GetHitGameObject(const RaycastHit& hit) = 0;
};

// Text rendering module (object TextRenderingModule): text laid out once into cached meshes.
class ITextRendering
{
public:
    virtual ~ITextRendering() = default;
    // Never null; owned by the module's cache, valid until the next frame's purge or a rebuild.
    // font null: the default font. anchor 9: any; alignment 3: from the anchor.
    virtual TextMeshGenerator* GetTextMeshGenerator(const UTF16String& text, TextRendering::Font* font,
                                                    int32_t anchor, int32_t alignment, bool richText,
                                                    bool pixelCorrect, PackedColorRGBA color, float width,
                                                    float tabSize, float lineSpacing, float characterSize,
                                                    int32_t fontSize, int32_t style) = 0;
    virtual Vector2f GetCursorPosition(TextMeshGenerator& generator, const Rectf& rectangle,
                                       int32_t index) = 0;
    virtual int32_t GetCursorIndexAtPosition(TextMeshGenerator& generator, const Rectf& rectangle,
                                             Vector2f point) = 0;
    virtual void DestroyAllTextMeshGenerators() = 0;
    // The index of the character at that offset, or -1.
    virtual int32_t GetCharacterIndexAtWidth(TextRendering::Font& font, const UTF16String& text, int32_t size,
                                             int32_t style, float offset) = 0;
};

// Immediate-mode GUI module (object IMGUIModule).
struct ObjectGUIState;
struct BehaviourListNode;
class IIMGUI
{
public:
    virtual ~IIMGUI() = default;
    // One GUI call of the behaviour with that instance ID; true when the current event ended used.
    virtual bool DoGUI(ObjectGUIState& state, int32_t layoutMode, int32_t skinMode, int32_t instanceID) = 0;
    // Links the node at the end of the GUI behaviour list (unlinking it from any list first).
    virtual void AddGUIBehaviour(BehaviourListNode& node) = 0;
};

// Realtime global illumination (object EnlightenRuntimeManager).
class IEnlighten
{
public:
    virtual ~IEnlighten() = default;
    // The renderer's realtime-GI system takes the new emissive colour (gamma space); false when the
    // renderer is in no system, the colour is not finite or the system has no emission data.
    virtual bool SetRendererEmissionColor(int32_t rendererInstanceID, const ColorRGBA& color) = 0;
    // Queues the renderer's system for an albedo and emission render; false when it is in none.
    virtual bool RequestRendererAlbedoUpdate(int32_t rendererInstanceID) = 0;
    // Loads the GI data of the scene (its folder's "GI/<scene name>").
    virtual void LoadScene(int32_t sceneHandle) = 0;
    // Brings the loaded GI data in line with the current lightmap settings; empty: nothing new to read.
    virtual void LoadFromFolder(const char* folder) = 0;
    virtual void RequestAllAlbedoUpdates() = 0;
};

// Extensions this engine never provides: their slots stay empty and their users take the
// no-extension path.
class NetworkSyncExtension
{
public:
    virtual ~NetworkSyncExtension() = default;
};
// What an animation module binds a curve to: the generic binding an attribute text gives, and the
// bound curve of one target (held by instance ID, so a destroyed target is never followed).
struct GenericAnimationBinding
{
    uint32_t attribute = 0;
};
struct BoundCurve
{
    uint32_t attribute = 0;
    int32_t targetInstanceID = 0;
};

// A class's curve binding, offered to the animation module; operations in slot order.
class IAnimationBinding
{
public:
    virtual ~IAnimationBinding() = default;
    virtual float GetFloatValue(const BoundCurve& curve) const = 0;
    virtual void SetFloatValue(const BoundCurve& curve, float value) const = 0;
    virtual void SetPPtrValue(const BoundCurve& curve, int32_t instanceID) const = 0;
    virtual int32_t GetPPtrValue(const BoundCurve& curve) const = 0;
    virtual bool GenerateBinding(const char* attribute, bool pptrCurve, GenericAnimationBinding& out) const = 0;
    // The value type code of the curve (0 when it cannot be bound).
    virtual int32_t BindValue(int32_t targetInstanceID, const GenericAnimationBinding& binding,
                              BoundCurve& out) const = 0;
    virtual const char* SerializedPropertyPathToCurveAttribute(int32_t targetInstanceID, const char* path) const = 0;
    virtual const char* CurveAttributeToSerializedPath(int32_t targetInstanceID, const BoundCurve& curve) const = 0;
};

// The animation module's binding registry.
class AnimationModuleInterface
{
public:
    virtual ~AnimationModuleInterface() = default;
    virtual void RegisterIAnimationBinding(int32_t classID, int32_t bindingKind, IAnimationBinding* binding) = 0;
    virtual void UnregisterIAnimationBinding(int32_t classID, int32_t bindingKind, IAnimationBinding* binding) = 0;
};
class PauseAudioHookInterface
{
public:
    virtual ~PauseAudioHookInterface() = default;
};
class Physics2DInterface
{
public:
    virtual ~Physics2DInterface() = default;
};
class SceneGeometryExtension
{
public:
    virtual ~SceneGeometryExtension() = default;
};
class LightCullingExtension
{
public:
    virtual ~LightCullingExtension() = default;
};
class PlayerLoopExtension
{
public:
    virtual ~PlayerLoopExtension() = default;
};
class PerFrameExtension
{
public:
    virtual ~PerFrameExtension() = default;
};
class DisplayExtension
{
public:
    virtual ~DisplayExtension() = default;
};

// Getters: any thread. Setters: only the module itself, on the main thread; null clears.
IAudio* GetIAudio();
void SetIAudio(IAudio* module);
IPhysics* GetIPhysics();
void SetIPhysics(IPhysics* module);
IRaycast* GetIRaycast();
void SetIRaycast(IRaycast* module);
ITextRendering* GetITextRendering();
void SetITextRendering(ITextRendering* module);
IIMGUI* GetIIMGUI();
void SetIIMGUI(IIMGUI* module);
IEnlighten* GetIEnlighten();
void SetIEnlighten(IEnlighten* module);

// Never filled in this engine: always null.
NetworkSyncExtension* GetNetworkSyncExtension();
AnimationModuleInterface* GetAnimationModuleInterface();
// No animation module is built; tests install one.
void SetAnimationModuleInterface(AnimationModuleInterface* module);
PauseAudioHookInterface* GetPauseAudioHookInterface();
Physics2DInterface* GetPhysics2DInterface();
SceneGeometryExtension* GetSceneGeometryExtension();
LightCullingExtension* GetLightCullingExtension();
PlayerLoopExtension* GetPlayerLoopExtension();
PerFrameExtension* GetPerFrameExtension();
DisplayExtension* GetDisplayExtension();
