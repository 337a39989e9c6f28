/*
 * Implements the native half of managed engine calls for meshes, textures, cameras, culling
 * groups, gradients, ambient light, resource loading and text assets. A call arrives with managed
 * handles; the function turns them into engine objects or attached native records, passes plain
 * values on to the engine, and wraps any resulting object for the way back. The functions keep no
 * state of their own: what lasts lives in the engine objects, the managers, or the record held by
 * a managed wrapper. A table at the end pairs managed method names with these functions, and
 * managed code can reach them only once that table has been registered.
 */
#include "Runtime/Player/RenderingBindings.h"

#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/CullingGroups.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Geometry/Ray.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Gradient.h"
#include "Runtime/Core/Math/SphericalHarmonicsL2.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/GameObject/FindMainCamera.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Scripting/ComponentQueries.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Procedural/SubstanceSystem.h"

using namespace InternalCalls;

namespace
{
// The managed Bounds record is the engine's box: centre, then extents.
static_assert(sizeof(AABB) == 24);

// An array argument: null counts as empty. Elements are read in place.
template <class T> const T* ArrayData(Managed array, uint32_t& length)
{
    // The length counts elements of T, and sizeof(T) is used as the stride, so T must have the
    // layout of the managed element type.
    auto* managed = reinterpret_cast<ScriptingArrayPtr>(array);
    length = managed != nullptr ? Scripting::GetArrayLength(managed) : 0;
    // An empty array has no element 0 whose address could be taken, so empty and null both give a
    // null pointer with length 0.
    if (length == 0)
        return nullptr;
    // The pointer leads into the managed array itself, so it is good only for the duration of the
    // call and must not be stored.
    return static_cast<const T*>(Scripting::GetArrayElementAddress(managed, 0, (int32_t)sizeof(T)));
}

Managed MeshFilterGetMesh(Managed self)
{
    return WrapperOf(NativeOf<MeshFilter>(self).GetInstantiatedMesh());
}

void MeshClear(Managed self, bool keepVertexLayout)
{
    NativeOf<Mesh>(self).Clear(keepVertexLayout);
}

void MeshSetVertices(Managed self, Managed vertices)
{
    Mesh& mesh = NativeOf<Mesh>(self);
    uint32_t length = 0;
    // A null array is not refused here: the mesh receives a null pointer with length 0, just as
    // for an empty array.
    const Vector3f* data = ArrayData<Vector3f>(vertices, length);
    mesh.ScriptSetVertices(data, length);
}

void MeshSetUv(Managed self, Managed uv)
{
    Mesh& mesh = NativeOf<Mesh>(self);
    uint32_t length = 0;
    const Vector2f* data = ArrayData<Vector2f>(uv, length);
    // The cast changes only the pointer type. The length still counts coordinate pairs: four of
    // them are eight floats, passed with length 4.
    mesh.ScriptSetUv(reinterpret_cast<const float*>(data), length);
}

void MeshSetColors(Managed self, Managed colors)
{
    Mesh& mesh = NativeOf<Mesh>(self);
    uint32_t length = 0;
    const ColorRGBA* data = ArrayData<ColorRGBA>(colors, length);
    // As with the texture coordinates, the length counts whole colours, not floats: three colours
    // are twelve floats, passed with length 3.
    mesh.ScriptSetColors(reinterpret_cast<const float*>(data), length);
}

void MeshSetTriangles(Managed self, Managed triangles)
{
    Mesh& mesh = NativeOf<Mesh>(self);
    uint32_t length = 0;
    const int32_t* data = ArrayData<int32_t>(triangles, length);
    // Here the length counts single indices, not triangles: two triangles arrive as six entries,
    // passed with length 6.
    mesh.ScriptSetTriangles(data, length);
}

void MeshSetBounds(Managed self, const AABB* bounds)
{
    // The managed record is read directly as an AABB. The size assertion above notices a changed
    // size but not a changed field order, so centre and extents must stay in the same order on
    // both sides.
    NativeOf<Mesh>(self).SetBounds(*bounds);
}

void GraphicsDrawTexture(const DrawTextureArguments* arguments)
{
    const DrawTextureArguments& a =
        *static_cast<const DrawTextureArguments*>(Scripting::CheckNotNull(arguments));
    // Texture and material go through NativeOrNull, so either may reach DrawGUITexture as null.
    // The borders are passed as left, right, top, bottom.
    DrawGUITexture(a.m_ScreenRect, NativeOrNull<Texture>(a.m_Texture), a.m_SourceRect, a.m_LeftBorder,
                   a.m_RightBorder, a.m_TopBorder, a.m_BottomBorder, a.m_Color,
                   NativeOrNull<Vexel::Material>(a.m_Material));
}

Managed GUILayerHitTest(Managed self, const Vector3f* position)
{
    GUILayer& layer = NativeOf<GUILayer>(self);
    // Only x and y take part in the test; z is dropped.
    return WrapperOf(layer.HitTest(Vector2f(position->x, position->y)));
}

int32_t TextureGetWidth(Managed texture)
{
    return NativeOf<Texture>(texture).GetDataWidth();
}

int32_t TextureGetHeight(Managed texture)
{
    return NativeOf<Texture>(texture).GetDataHeight();
}

void Texture2DCreate(Managed wrapper, int32_t width, int32_t height, int32_t format, bool mipmaps,
                     bool linear, intptr_t nativeTexture)
{
    // The order matters: the texture gets its instance ID, then its storage, and is bound to the
    // managed wrapper only once initialisation has succeeded, so a failed creation never leaves
    // the wrapper tied to a texture.
    Texture2D* texture = VexelNew<Texture2D>(kMemTexture, kMemTexture);
    Object::AllocateAndRegisterInstanceID(texture);
    if (!texture->InitTexture(width, height, (TextureFormat)format, mipmaps ? Texture2D::kInitMipMaps : 0, 1,
                              -1, nativeTexture))
    {
        // No half-made texture stays behind.
        DestroyObjectChecked(texture, true);
        // This call has to leave the function, because the lines below would otherwise use the
        // texture that was just destroyed.
        Scripting::RaiseEngineException("Failed to create texture because of invalid parameters.");
    }
    // The flag is the inverse of the argument: linear gives 0, not linear gives 1.
    texture->SetColorSpaceFlag(linear ? 0 : 1);
    Scripting::BindManagedWrapper(ToScripting(wrapper), texture);
    // Comes last, so that the texture wakes with its storage, colour-space flag and wrapper
    // already in place.
    texture->PostLoadAwake(4);
}

int32_t RenderTextureGetWidth(Managed texture)
{
    return NativeOf<RenderTexture>(texture).GetWidth();
}

int32_t RenderTextureGetHeight(Managed texture)
{
    return NativeOf<RenderTexture>(texture).GetHeight();
}

void CameraSetFieldOfView(Managed self, float degrees)
{
    NativeOf<Camera>(self).SetFieldOfView(degrees);
}

float CameraGetNearClipPlane(Managed self)
{
    return NativeOf<Camera>(self).GetNear();
}

float CameraGetFarClipPlane(Managed self)
{
    return NativeOf<Camera>(self).GetFar();
}

int32_t CameraGetCullingMask(Managed self)
{
    // The bits pass unchanged through the signed return type, so a mask with all 32 bits set
    // reaches managed code as -1.
    return (int32_t)NativeOf<Camera>(self).GetCullingMask();
}

int32_t CameraGetEventMask(Managed self)
{
    return (int32_t)NativeOf<Camera>(self).GetEventMask();
}

void CameraSetBackgroundColor(Managed self, const ColorRGBA* color)
{
    NativeOf<Camera>(self).SetBackgroundColor(*color);
}

void CameraGetPixelRect(Managed self, Rectf* rect)
{
    *rect = NativeOf<Camera>(self).GetPixelRect();
}

Managed CameraGetTargetTexture(Managed self)
{
    // The camera hands out its target as an instance ID rather than a pointer, and the object is
    // looked up anew on each call.
    const int32_t id = NativeOf<Camera>(self).GetTargetTextureID();
    return WrapperOf(PPtr<RenderTexture>(id).Get());
}

int32_t CameraGetClearFlags(Managed self)
{
    return (int32_t)NativeOf<Camera>(self).GetClearFlags();
}

Ray CameraScreenPointToRay(Managed self, const Vector3f* position)
{
    Camera& camera = NativeOf<Camera>(self);
    // The depth is replaced by zero, so (100, 50, 7) gives the same ray as (100, 50, 0).
    return camera.ScreenPointToRay(Vector3f(position->x, position->y, 0.0f));
}

Managed CameraGetMain()
{
    return WrapperOf(FindMainCamera());
}

int32_t CameraGetAllCamerasCount()
{
    const CameraManager* cameras = GetCameraManagerPtr();
    return cameras != nullptr ? cameras->GetAllCamerasCount() : 0;
}

// Fills a caller-supplied array and returns the number of cameras, which can be smaller than the
// array.
int32_t CameraGetAllCameras(Managed array)
{
    auto* managed = reinterpret_cast<ScriptingArrayPtr>(array);
    if (managed == nullptr)
        Scripting::RaiseNullReferenceException("(null)");
    const CameraManager* cameras = GetCameraManagerPtr();
    const int32_t count = cameras != nullptr ? cameras->GetAllCamerasCount() : 0;
    const uint32_t length = Scripting::GetArrayLength(managed);
    // Both sides are widened because one is unsigned and the other signed. The test runs before
    // the first write, so an array of 2 for 3 cameras is refused untouched. It protects the loops
    // below only while the manager's count equals the two lists' combined size.
    if ((int64_t)length < (int64_t)count)
        Scripting::RaiseArgumentException(
            "Passed in array to fill with cameras is to small to hold the number of "
            "cameras. Use Camera.allCamerasCount to get the needed size.");
    uint32_t next = 0;
    if (cameras != nullptr)
    {
        // On-screen cameras come first, then off-screen ones; the index runs on from one list into
        // the next.
        for (const dynamic_array<int32_t>* list :
             {&cameras->GetOnscreenCameras(), &cameras->GetOffscreenCameras()})
            for (int32_t id : *list)
                Scripting::SetArrayElementReference(managed, next++,
                                                    Scripting::GetManagedWrapper(Object::IDToPointer(id)));
    }
    // Clears the unused tail so that no references from an earlier fill survive: with 3 cameras
    // and 5 slots, slots 3 and 4 become null.
    for (uint32_t i = next; i < length; ++i)
        Scripting::SetArrayElementReference(managed, i, nullptr);
    return count;
}

// Returns the game object hit by the ray, or null. A layer must be in both camera masks to count:
// culling layers 0, 1, 2 and event layers 0, 2 share 0 and 2, and with layer 2 removed only layer
// 0 is tested.
Managed CameraRaycastTry(Managed self, const Ray* ray, float distance, int32_t, int32_t triggerInteraction)
{
    Camera& camera = NativeOf<Camera>(self);
    IRaycast* raycast = GetIRaycast();
    // Written as a negated comparison so that NaN is turned away together with zero, negative and
    // vanishingly small distances.
    if (!(distance >= 1.1920929e-7f) || raycast == nullptr)
        return nullptr;
    // The direction is brought to unit length while the distance stays as given, so the reach does
    // not depend on how long the caller's vector is: (0, 0, 2) is cast as (0, 0, 1). Near-zero
    // directions are rejected first, since the division would be meaningless.
    const float length = Magnitude(ray->m_Direction);
    if (!(length > 1e-5f))
        return nullptr;
    // The camera picks what it draws and sends events to; the managed mask is not read, and the
    // ignore-ray-cast layer (2) never answers.
    const uint32_t mask = camera.GetCullingMask() & camera.GetEventMask() & ~4u;
    RaycastHit hit = {};
    if (!raycast->Raycast(Ray(ray->m_Origin, ray->m_Direction / length), (int32_t)mask, triggerInteraction,
                          hit, distance))
        return nullptr;
    return WrapperOf(raycast->GetHitGameObject(hit));
}

Managed CameraRaycastTry2D(Managed self, const Ray*, float, int32_t)
{
    // The result is unused; the camera handle still goes through the same lookup as in the 3D
    // version.
    NativeOf<Camera>(self);
    // No 2D physics module is part of this player.
    return nullptr;
}

void CullingGroupDispose(Managed self)
{
    CullingGroup* group = RecordOf<CullingGroup>(self);
    if (self == nullptr)
        return;
    // The wrapper lets go before the group is destroyed, so it never holds a pointer to a freed
    // group. A second Dispose then finds a null record.
    SetRecord<CullingGroup>(self, nullptr);
    GetCullingGroupManager().Destroy(group);
}

// Runs on whichever thread releases the last reference: the group is detached at once and freed on
// the main thread before the next cull.
void CullingGroupFinalizerFailure(Managed self)
{
    // Logged before the record is looked at, so the message appears whether or not a group is
    // still attached.
    ErrorString(
        "Culling group was not disposed. You have to call Dispose explicitly from the main thread. This "
        "will likely result in a crash.");
    CullingGroup* group = RecordOf<CullingGroup>(self);
    if (self == nullptr)
        return;
    SetRecord<CullingGroup>(self, nullptr);
    GetCullingGroupManager().DestroyFromFinalizer(group);
}

void GradientInit(Managed self)
{
    // The wrapper's record owns the gradient until GradientCleanup. An existing record is not
    // examined or freed, so this is meant to run once per wrapper.
    SetRecord(self, VexelNew<Gradient>(kMemDefault));
}

void GradientCleanup(Managed self)
{
    Gradient* gradient = RecordOf<Gradient>(self);
    // Makes a repeated clean-up, or one without a gradient, harmless.
    if (gradient == nullptr)
        return;
    SetRecord<Gradient>(self, nullptr);
    // The memory label must match the one used in GradientInit.
    VexelDelete(gradient, kMemDefault);
}

void MaterialSetRenderQueue(Managed self, int32_t queue)
{
    NativeOf<Vexel::Material>(self).SetCustomRenderQueue(queue);
}

void HarmonicsClear(SphericalHarmonicsL2* value)
{
    value->SetZero();
}

void HarmonicsAddAmbient(const ColorRGBA* color, SphericalHarmonicsL2* value)
{
    // Only red, green and blue contribute; alpha is ignored.
    value->AddAmbient(color->r, color->g, color->b);
}

void HarmonicsAddDirectional(const Vector3f* direction, const ColorRGBA* color, SphericalHarmonicsL2* value)
{
    value->AddDirectionalLight(*direction, color->r, color->g, color->b);
}

// Returns the first entry stored under the path that fits the requested type, either as the object
// itself or as a component of a game object. Null means that nothing fitted.
Managed ResourcesLoad(Managed path, Managed type)
{
    if (type == nullptr)
        Scripting::RaiseNullReferenceException("(null)");
    ScriptingClassPtr wanted = Scripting::ClassFromSystemType(ToScripting(type));
    ResourceManager* resources = GetResourceManager();
    if (resources == nullptr || wanted == nullptr)
        return nullptr;
    // The path is lower-cased before the lookup, so "Textures/Wall" and "textures/wall" ask for
    // the same entries, and the keys must be stored in lower case. Several objects can share one
    // path, hence a range.
    const ResourceManager::Range range = resources->GetPathRange(ToLower(Utf8Of(path)));
    for (const ResourceManager::Entry* entry = range.first; entry != range.second; ++entry)
    {
        Object* object = entry->second;
        if (object == nullptr)
            continue;
        // Dependencies are loaded, and outstanding substance work is waited for, before the object
        // is handed out. This happens for every candidate reached, even one whose type then turns
        // out wrong.
        resources->PreloadDependencies(object->GetInstanceID());
        if (SubstanceSystem* substances = GetSubstanceSystem())
            substances->WaitUntilIdle(nullptr);
        ScriptingObjectPtr wrapper = Scripting::GetManagedWrapper(object);
        if (wrapper == nullptr)
            continue;
        ScriptingClassPtr klass = Scripting::GetObjectClass(wrapper);
        // An exact class match or a derived class will do, so asking for a base type can return
        // any of its subclasses, whichever comes first in the range.
        if (klass == wanted || Scripting::IsSubclassOf(klass, wanted))
            return ToManaged(wrapper);
        // A game object also answers for its components: if the path names a game object and the
        // type is Camera, the class test above fails and its Camera component is returned instead.
        // Without such a component the search goes on.
        if (GameObject* gameObject = dynamic_pptr_cast<GameObject>(object))
        {
            if (ScriptingObjectPtr component = GetComponentByManagedType(*gameObject, ToScripting(type)))
                return ToManaged(component);
        }
    }
    return nullptr;
}

Managed TextAssetGetText(Managed self)
{
    // The text is passed as a C string, so it ends at the first zero character.
    return NewString(NativeOf<TextAsset>(self).GetScriptText().c_str());
}

// The string must match the managed class's full name and method exactly, and the function's
// parameters must match the managed declaration. A new binding needs a row here; the array's size
// follows from the rows.
const InternalCallEntry kRenderingEntries[] = {
    MakeInternalCallEntry("VexelEngine.MeshFilter::get_mesh", &MeshFilterGetMesh),
    MakeInternalCallEntry("VexelEngine.Mesh::Clear", &MeshClear),
    MakeInternalCallEntry("VexelEngine.Mesh::set_vertices", &MeshSetVertices),
    MakeInternalCallEntry("VexelEngine.Mesh::set_uv", &MeshSetUv),
    MakeInternalCallEntry("VexelEngine.Mesh::set_colors", &MeshSetColors),
    MakeInternalCallEntry("VexelEngine.Mesh::set_triangles", &MeshSetTriangles),
    MakeInternalCallEntry("VexelEngine.Mesh::INTERNAL_set_bounds", &MeshSetBounds),
    MakeInternalCallEntry("VexelEngine.Graphics::DrawTexture", &GraphicsDrawTexture),
    MakeInternalCallEntry("VexelEngine.GUILayer::INTERNAL_CALL_HitTest", &GUILayerHitTest),
    MakeInternalCallEntry("VexelEngine.Texture::Internal_GetWidth", &TextureGetWidth),
    MakeInternalCallEntry("VexelEngine.Texture::Internal_GetHeight", &TextureGetHeight),
    MakeInternalCallEntry("VexelEngine.Texture2D::Internal_Create", &Texture2DCreate),
    MakeInternalCallEntry("VexelEngine.RenderTexture::Internal_GetWidth", &RenderTextureGetWidth),
    MakeInternalCallEntry("VexelEngine.RenderTexture::Internal_GetHeight", &RenderTextureGetHeight),
    MakeInternalCallEntry("VexelEngine.Camera::set_fieldOfView", &CameraSetFieldOfView),
    MakeInternalCallEntry("VexelEngine.Camera::get_nearClipPlane", &CameraGetNearClipPlane),
    MakeInternalCallEntry("VexelEngine.Camera::get_farClipPlane", &CameraGetFarClipPlane),
    MakeInternalCallEntry("VexelEngine.Camera::get_cullingMask", &CameraGetCullingMask),
    MakeInternalCallEntry("VexelEngine.Camera::get_eventMask", &CameraGetEventMask),
    MakeInternalCallEntry("VexelEngine.Camera::INTERNAL_set_backgroundColor", &CameraSetBackgroundColor),
    MakeInternalCallEntry("VexelEngine.Camera::INTERNAL_get_pixelRect", &CameraGetPixelRect),
    MakeInternalCallEntry("VexelEngine.Camera::get_targetTexture", &CameraGetTargetTexture),
    MakeInternalCallEntry("VexelEngine.Camera::get_clearFlags", &CameraGetClearFlags),
    MakeInternalCallEntry("VexelEngine.Camera::INTERNAL_CALL_ScreenPointToRay", &CameraScreenPointToRay),
    MakeInternalCallEntry("VexelEngine.Camera::get_main", &CameraGetMain),
    MakeInternalCallEntry("VexelEngine.Camera::get_allCamerasCount", &CameraGetAllCamerasCount),
    MakeInternalCallEntry("VexelEngine.Camera::GetAllCameras", &CameraGetAllCameras),
    MakeInternalCallEntry("VexelEngine.Camera::INTERNAL_CALL_RaycastTry", &CameraRaycastTry),
    MakeInternalCallEntry("VexelEngine.Camera::INTERNAL_CALL_RaycastTry2D", &CameraRaycastTry2D),
    MakeInternalCallEntry("VexelEngine.CullingGroup::Dispose", &CullingGroupDispose),
    MakeInternalCallEntry("VexelEngine.CullingGroup::FinalizerFailure", &CullingGroupFinalizerFailure),
    MakeInternalCallEntry("VexelEngine.Gradient::Init", &GradientInit),
    MakeInternalCallEntry("VexelEngine.Gradient::Cleanup", &GradientCleanup),
    MakeInternalCallEntry("VexelEngine.Material::set_renderQueue", &MaterialSetRenderQueue),
    MakeInternalCallEntry("VexelEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_ClearInternal",
                          &HarmonicsClear),
    MakeInternalCallEntry("VexelEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_AddAmbientLightInternal",
                          &HarmonicsAddAmbient),
    MakeInternalCallEntry(
        "VexelEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_AddDirectionalLightInternal",
        &HarmonicsAddDirectional),
    MakeInternalCallEntry("VexelEngine.Resources::Load", &ResourcesLoad),
    MakeInternalCallEntry("VexelEngine.TextAsset::get_text", &TextAssetGetText),
};
} // namespace

// RegisterAllManagedAssemblies adds this function to the internal-call registrations before it
// hands the assemblies to the runtime.
void RegisterRenderingBindings()
{
    RegisterInternalCalls(kRenderingEntries);
}
