/*
 * Gives C++ callers typed handles on engine objects. Mesh, Renderer, Texture and Camera add no
 * instance fields, so work on them goes through their methods. Functions marked INTERNAL_ or
 * Internal_ take raw wrappers or pointers to values, while their plain counterparts take or return
 * the values themselves. Small records such as CullingGroupEvent and BoneWeight do carry data, and
 * assertions fix their sizes. CullingGroup, Gradient and TouchScreenKeyboard keep a raw m_Ptr,
 * which C++ will not free by itself; Dispose, Cleanup or Destroy, and Finalize, stand beside it.
 */
#pragma once
// The rendering wrappers of "VexelEngine.dll": meshes and mesh filters, renderers and materials,
// textures, cameras, the GUI layer, immediate texture drawing, culling groups, gradients with their
// keys, the on-screen keyboard's release and the skinning weight record.
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Math/Bounds.h"
#include "ManagedAPI/Math/Colors.h"
#include "ManagedAPI/Math/Rect.h"
#include "ManagedAPI/Math/Vectors.h"
#include "Platform/Zeptoc/Delegate.h"

namespace VexelEngine
{
struct Mesh : Object
{
    void Clear();
    void ClearStub(bool keepVertexLayout);
    void set_vertices(Ref<zeptoc::TypedArray<Vector3>> vertices);
    void set_uv(Ref<zeptoc::TypedArray<Vector2>> uv);
    void set_colors(Ref<zeptoc::TypedArray<Color>> colors);
    void set_triangles(Ref<zeptoc::TypedArray<int32_t>> triangles);
    // The value travels by address here and by value in set_bounds, so the Bounds pointed at has
    // to stay in place until the call returns.
    void INTERNAL_set_bounds(Bounds* value);
    void set_bounds(Bounds value);
};

struct MeshFilter : Component
{
    Ref<Mesh> get_mesh();
};

struct Material : Object
{
    void set_renderQueue(int32_t queue);
};

struct Renderer : Component
{
    Ref<Material> get_material();
    void set_material(Ref<Material> material);
};

struct Texture : Object
{
    static int32_t Internal_GetWidth(Texture* texture);
    static int32_t Internal_GetHeight(Texture* texture);
    int32_t get_width();
    int32_t get_height();
    // The overridable bodies; get_width and get_height dispatch to them.
    int32_t GetWidthImpl() { return Internal_GetWidth(this); }
    int32_t GetHeightImpl() { return Internal_GetHeight(this); }
};

struct Texture2D : Texture
{
    // Takes a wrapper that already exists and returns nothing, so the object has to be made before
    // this call.
    static void Internal_Create(Texture2D* wrapper, int32_t width, int32_t height, int32_t format,
                                bool mipmap, bool linear, intptr_t nativeTexture);
};

struct RenderTexture : Texture
{
    // Hides the Texture function of the same name. The unqualified call in GetWidthImpl below
    // picks this one because RenderTexture's own scope is searched first.
    static int32_t Internal_GetWidth(RenderTexture* texture);
    static int32_t Internal_GetHeight(RenderTexture* texture);
    // Not virtual in C++: a direct call through a Texture pointer runs Texture's body, so reaching
    // this one depends on the runtime's dispatch.
    int32_t GetWidthImpl() { return Internal_GetWidth(this); }
    int32_t GetHeightImpl() { return Internal_GetHeight(this); }
};

// Declared ahead because the handler's signature names Camera while Camera's static fields name
// the handler.
struct Camera;
struct CameraEventHandler : zeptoc::DelegateOf<void(Ref<Camera>)>
{
};

struct Camera : Behaviour
{
    // One handler per stage is shared by all cameras, which is why the Fire functions take the
    // camera as an argument. Being inline, these definitions may sit in a header and still give
    // one variable for the whole program.
    static inline Ref<CameraEventHandler> s_OnPreCull;
    static inline Ref<CameraEventHandler> s_OnPreRender;
    static inline Ref<CameraEventHandler> s_OnPostRender;

    void set_fieldOfView(float degrees);
    float get_nearClipPlane();
    float get_farClipPlane();
    int32_t get_cullingMask();
    int32_t get_eventMask();
    void INTERNAL_set_backgroundColor(Color* value);
    void set_backgroundColor(Color value);
    void INTERNAL_get_pixelRect(Rect* value);
    Rect get_pixelRect();
    Ref<RenderTexture> get_targetTexture();
    int32_t get_clearFlags();
    static Ray INTERNAL_CALL_ScreenPointToRay(Camera* self, Vector3* position);
    Ray ScreenPointToRay(Vector3 position);
    static Ref<Camera> get_main();
    static int32_t get_allCamerasCount();
    // The caller brings the array, so its length is settled before the call; get_allCamerasCount
    // gives a number to size it by.
    static int32_t GetAllCameras(Ref<zeptoc::TypedArray<Ref<Camera>>> cameras);
    // Takes queryTriggerInteraction, for which RaycastTry has no parameter, so callers of
    // RaycastTry cannot choose it. The 2D pair has no such value at all.
    static Ref<GameObject> INTERNAL_CALL_RaycastTry(Camera* self, Ray* ray, float distance, int32_t layerMask,
                                                    int32_t queryTriggerInteraction);
    static Ref<GameObject> INTERNAL_CALL_RaycastTry2D(Camera* self, Ray* ray, float distance,
                                                      int32_t layerMask);
    Ref<GameObject> RaycastTry(Ray* ray, float distance, int32_t layerMask);
    Ref<GameObject> RaycastTry2D(Ray* ray, float distance, int32_t layerMask);
    static void FireOnPreCull(Ref<Camera> camera);
    static void FireOnPreRender(Ref<Camera> camera);
    static void FireOnPostRender(Ref<Camera> camera);
};

struct GUILayer : Behaviour
{
    static Ref<Object> INTERNAL_CALL_HitTest(GUILayer* self, Vector3* screenPosition);
    Ref<Object> HitTest(Vector3 screenPosition);
};

// The immediate texture draw's argument record, passed by reference.
struct InternalDrawTextureArguments
{
    Rect screenRect;
    Ref<Texture> texture;
    Rect sourceRect;
    // The order is left, right, top, bottom; four plain integers swapped in a positional
    // initialiser would still compile.
    int32_t leftBorder;
    int32_t rightBorder;
    int32_t topBorder;
    int32_t bottomBorder;
    Color32 color;
    Ref<Material> mat;
};

struct Graphics : zeptoc::Object
{
    static void DrawTexture(InternalDrawTextureArguments* arguments);
};

// Produced by the engine's culling code and handed over unchanged.
struct CullingGroupEvent
{
    int32_t m_Index;
    uint8_t m_PrevState;
    uint8_t m_ThisState;
    uint16_t m_Reserved;
};
// The fields take 4 + 1 + 1 + 2 bytes with no padding, so event 3 of an array starts at byte 24. A
// changed field would shift every later event, and this stops the build instead.
static_assert(sizeof(CullingGroupEvent) == 8);

struct CullingGroup;
struct StateChangedHandler : zeptoc::DelegateOf<void(CullingGroupEvent)>
{
};

// Owns its native record through the first field until Dispose.
struct CullingGroup : zeptoc::Object
{
    void* m_Ptr;
    Ref<StateChangedHandler> m_OnStateChanged;

    void Dispose();
    void FinalizerFailure();
    void Finalize();
    // Replaces the handler held before instead of adding to it.
    void set_onStateChanged(Ref<StateChangedHandler> handler) { m_OnStateChanged = std::move(handler); }
    Ref<StateChangedHandler> get_onStateChanged() { return m_OnStateChanged; }
    // The events come as a bare address, so the compiler checks neither their type nor that count
    // of them are there.
    static void SendEvents(CullingGroup* group, intptr_t events, int32_t count);
};

struct GradientColorKey
{
    Color color;
    float time;
    // An ordinary method, not a C++ constructor: a key declared without an initialiser has an
    // indeterminate time until this runs.
    void Construct(Color inColor, float inTime)
    {
        color = inColor;
        time = inTime;
    }
};

struct GradientAlphaKey
{
    float alpha;
    float time;
    void Construct(float inAlpha, float inTime)
    {
        alpha = inAlpha;
        time = inTime;
    }
};

struct Gradient : zeptoc::Object
{
    void* m_Ptr;

    void Construct();
    void Init();
    void Cleanup();
    void Finalize();
};

struct TouchScreenKeyboard : zeptoc::Object
{
    void* m_Ptr;

    void Destroy();
    void Finalize();
};

// Four weights, then four bone indices.
struct BoneWeight
{
    // Setters store each number as given and touch no other field. Changing m_Weight0 from 0.5 to
    // 0.7 leaves the other three alone, so keeping a wanted sum is the caller's task.
    float m_Weight0;
    float m_Weight1;
    float m_Weight2;
    float m_Weight3;
    int32_t m_BoneIndex0;
    int32_t m_BoneIndex1;
    int32_t m_BoneIndex2;
    int32_t m_BoneIndex3;

    float get_weight0() const { return m_Weight0; }
    void set_weight0(float value) { m_Weight0 = value; }
    float get_weight1() const { return m_Weight1; }
    void set_weight1(float value) { m_Weight1 = value; }
    float get_weight2() const { return m_Weight2; }
    void set_weight2(float value) { m_Weight2 = value; }
    float get_weight3() const { return m_Weight3; }
    void set_weight3(float value) { m_Weight3 = value; }
    int32_t get_boneIndex0() const { return m_BoneIndex0; }
    void set_boneIndex0(int32_t value) { m_BoneIndex0 = value; }
    int32_t get_boneIndex1() const { return m_BoneIndex1; }
    void set_boneIndex1(int32_t value) { m_BoneIndex1 = value; }
    int32_t get_boneIndex2() const { return m_BoneIndex2; }
    void set_boneIndex2(int32_t value) { m_BoneIndex2 = value; }
    int32_t get_boneIndex3() const { return m_BoneIndex3; }
    void set_boneIndex3(int32_t value) { m_BoneIndex3 = value; }

    static bool AlmostEqual(BoneWeight a, BoneWeight b);
    static bool NotEqual(BoneWeight a, BoneWeight b) { return !AlmostEqual(a, b); }
    bool Equals(zeptoc::Object* other) const;
    // Has to change together with Equals, since hashed collections need equal records to give
    // equal hashes.
    int32_t GetHashCode() const;
};
// Eight fields of 4 bytes each: the weights fill bytes 0 to 15 and m_BoneIndex0 starts at byte 16.
static_assert(sizeof(BoneWeight) == 32);

void RegisterRenderingClasses(zeptoc::Image* image);
} // namespace VexelEngine
