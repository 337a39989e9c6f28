/*
 * Carries calls on the rendering wrappers, from meshes and materials to cameras and textures, over
 * to native functions. Instance methods pass themselves as a plain managed object, followed by
 * their arguments, through CallInternal and the stub for that signature; returned objects are
 * wrapped in a typed Ref. Little is worked out on this side: texture sizes use virtual dispatch,
 * camera and culling events go to script delegates, and bone weights are compared and hashed.
 * Finalizers reach the native cleanup of culling groups, gradients and keyboards.
 * RegisterRenderingClasses describes the types, after their base classes and before MeshRenderer.
 */
#include "ManagedAPI/Rendering/RenderingClasses.h"

#include "ManagedAPI/Math/ValueTypeBoxes.h"

namespace VexelEngine
{
namespace
{
// A signature lists the managed parameters only. For an instance method such as this one the
// object is therefore not in the text, yet it is still passed as the first argument of the call.
InternalCallStub sMeshFilterGetMesh("VexelEngine.MeshFilter::get_mesh()");
InternalCallStub sMeshClear("VexelEngine.Mesh::Clear(System.Boolean)");
InternalCallStub sMeshSetVertices("VexelEngine.Mesh::set_vertices(VexelEngine.Vector3[])");
InternalCallStub sMeshSetUv("VexelEngine.Mesh::set_uv(VexelEngine.Vector2[])");
InternalCallStub sMeshSetColors("VexelEngine.Mesh::set_colors(VexelEngine.Color[])");
InternalCallStub sMeshSetTriangles("VexelEngine.Mesh::set_triangles(System.Int32[])");
InternalCallStub sMeshSetBounds("VexelEngine.Mesh::INTERNAL_set_bounds(VexelEngine.Bounds&)");
InternalCallStub sRendererGetMaterial("VexelEngine.Renderer::get_material()");
InternalCallStub sRendererSetMaterial("VexelEngine.Renderer::set_material(VexelEngine.Material)");
InternalCallStub sMaterialSetRenderQueue("VexelEngine.Material::set_renderQueue(System.Int32)");
InternalCallStub sDrawTexture("VexelEngine.Graphics::DrawTexture(VexelEngine.InternalDrawTextureArguments&)");
// Static methods of the INTERNAL_CALL kind name the object as their first parameter, so here the
// text and the arguments match one to one. A type ending in & is passed as a pointer.
InternalCallStub
    sHitTest("VexelEngine.GUILayer::INTERNAL_CALL_HitTest(VexelEngine.GUILayer,VexelEngine.Vector3&)");
InternalCallStub sTextureGetWidth("VexelEngine.Texture::Internal_GetWidth(VexelEngine.Texture)");
InternalCallStub sTextureGetHeight("VexelEngine.Texture::Internal_GetHeight(VexelEngine.Texture)");
// Adjacent literals are joined, so "System." and "Int32" form one type name; a space or comma
// added at the break would change the signature. TextureFormat is an enum in the text and travels
// as an int32_t.
InternalCallStub
    sTexture2DCreate("VexelEngine.Texture2D::Internal_Create(VexelEngine.Texture2D,System.Int32,System."
                     "Int32,VexelEngine.TextureFormat,System.Boolean,System.Boolean,System.IntPtr)");
InternalCallStub
    sRenderTextureGetWidth("VexelEngine.RenderTexture::Internal_GetWidth(VexelEngine.RenderTexture)");
InternalCallStub
    sRenderTextureGetHeight("VexelEngine.RenderTexture::Internal_GetHeight(VexelEngine.RenderTexture)");
InternalCallStub sCullingGroupDispose("VexelEngine.CullingGroup::Dispose()");
InternalCallStub sCullingGroupFinalizerFailure("VexelEngine.CullingGroup::FinalizerFailure()");
InternalCallStub sGradientInit("VexelEngine.Gradient::Init()");
InternalCallStub sGradientCleanup("VexelEngine.Gradient::Cleanup()");
InternalCallStub sKeyboardDestroy("VexelEngine.TouchScreenKeyboard::Destroy()");
InternalCallStub sSetFieldOfView("VexelEngine.Camera::set_fieldOfView(System.Single)");
InternalCallStub sGetNearClipPlane("VexelEngine.Camera::get_nearClipPlane()");
InternalCallStub sGetFarClipPlane("VexelEngine.Camera::get_farClipPlane()");
InternalCallStub sGetCullingMask("VexelEngine.Camera::get_cullingMask()");
InternalCallStub sGetEventMask("VexelEngine.Camera::get_eventMask()");
InternalCallStub sSetBackgroundColor("VexelEngine.Camera::INTERNAL_set_backgroundColor(VexelEngine.Color&)");
InternalCallStub sGetPixelRect("VexelEngine.Camera::INTERNAL_get_pixelRect(VexelEngine.Rect&)");
InternalCallStub sGetTargetTexture("VexelEngine.Camera::get_targetTexture()");
InternalCallStub sGetClearFlags("VexelEngine.Camera::get_clearFlags()");
InternalCallStub sScreenPointToRay(
    "VexelEngine.Camera::INTERNAL_CALL_ScreenPointToRay(VexelEngine.Camera,VexelEngine.Vector3&)");
// This stub and the two after it belong to static methods, so their calls pass no camera as the
// object.
InternalCallStub sGetMain("VexelEngine.Camera::get_main()");
InternalCallStub sGetAllCamerasCount("VexelEngine.Camera::get_allCamerasCount()");
InternalCallStub sGetAllCameras("VexelEngine.Camera::GetAllCameras(VexelEngine.Camera[])");
InternalCallStub
    sRaycastTry("VexelEngine.Camera::INTERNAL_CALL_RaycastTry(VexelEngine.Camera,VexelEngine.Ray&,System."
                "Single,System.Int32,VexelEngine.QueryTriggerInteraction)");
InternalCallStub sRaycastTry2D("VexelEngine.Camera::INTERNAL_CALL_RaycastTry2D(VexelEngine.Camera,"
                               "VexelEngine.Ray&,System.Single,System.Int32)");

// Converts a wrapper's this to the base pointer. CallInternal is a template, so without the
// conversion it would see Mesh* or Camera* as the argument type instead of the zeptoc::Object*
// that natives such as ColliderRaycast take.
zeptoc::Object* Self(zeptoc::Object* self)
{
    return self;
}

// Wraps a pointer returned by a native call. The cast is not checked at run time, so T has to be
// the class the native really returns or one of its bases; a null pointer gives a null Ref.
template <class T> Ref<T> Adopt(zeptoc::Object* object)
{
    return Ref<T>(static_cast<T*>(object));
}

// Shared by the three FireOn methods. The event is null while no handler is subscribed, and then
// nothing happens.
void FireCameraEvent(const Ref<CameraEventHandler>& event, const Ref<Camera>& camera)
{
    if (event)
        event->Invoke(camera);
}
} // namespace

// The short form for scripts: it keeps the vertex layout by passing true to the overload below.
void Mesh::Clear()
{
    ClearStub(true);
}

// Has its own C++ name but is registered as "Clear" too, so scripts see two overloads that differ
// in the bool.
void Mesh::ClearStub(bool keepVertexLayout)
{
    CallInternal<void>(sMeshClear, Self(this), keepVertexLayout);
}

// The array is handed over as a plain object, and the by-value Ref holds it until the call
// returns. A null array is not caught here but passed on as null; the same goes for the uv, colour
// and triangle setters.
void Mesh::set_vertices(Ref<zeptoc::TypedArray<Vector3>> vertices)
{
    CallInternal<void>(sMeshSetVertices, Self(this), static_cast<zeptoc::Object*>(vertices.Get()));
}

void Mesh::set_uv(Ref<zeptoc::TypedArray<Vector2>> uv)
{
    CallInternal<void>(sMeshSetUv, Self(this), static_cast<zeptoc::Object*>(uv.Get()));
}

void Mesh::set_colors(Ref<zeptoc::TypedArray<Color>> colors)
{
    CallInternal<void>(sMeshSetColors, Self(this), static_cast<zeptoc::Object*>(colors.Get()));
}

void Mesh::set_triangles(Ref<zeptoc::TypedArray<int32_t>> triangles)
{
    CallInternal<void>(sMeshSetTriangles, Self(this), static_cast<zeptoc::Object*>(triangles.Get()));
}

void Mesh::INTERNAL_set_bounds(Bounds* value)
{
    CallInternal<void>(sMeshSetBounds, Self(this), value);
}

// The native setter wants an address, so it is given a local copy. That address is good only until
// this method returns, which means the native side has to read the bounds during the call.
void Mesh::set_bounds(Bounds value)
{
    Bounds local = value;
    INTERNAL_set_bounds(&local);
}

Ref<Mesh> MeshFilter::get_mesh()
{
    return Adopt<Mesh>(CallInternal<zeptoc::Object*>(sMeshFilterGetMesh, Self(this)));
}

void Material::set_renderQueue(int32_t queue)
{
    CallInternal<void>(sMaterialSetRenderQueue, Self(this), queue);
}

Ref<Material> Renderer::get_material()
{
    return Adopt<Material>(CallInternal<zeptoc::Object*>(sRendererGetMaterial, Self(this)));
}

// A null material is passed on as null, with no test on this side.
void Renderer::set_material(Ref<Material> material)
{
    CallInternal<void>(sRendererSetMaterial, Self(this), static_cast<zeptoc::Object*>(material.Get()));
}

// Static, so the texture may be null here without being dereferenced; it is simply handed to the
// native call.
int32_t Texture::Internal_GetWidth(Texture* texture)
{
    return CallInternal<int32_t>(sTextureGetWidth, static_cast<zeptoc::Object*>(texture));
}

int32_t Texture::Internal_GetHeight(Texture* texture)
{
    return CallInternal<int32_t>(sTextureGetHeight, static_cast<zeptoc::Object*>(texture));
}

// Goes through the method table instead of calling GetWidthImpl directly. A RenderTexture held as
// a Texture thus reaches its own override, while a Texture2D, which registers none, uses the one
// from Texture. get_height works the same way.
int32_t Texture::get_width()
{
    return zeptoc::CallVirtual<&Texture::GetWidthImpl>(this);
}

int32_t Texture::get_height()
{
    return zeptoc::CallVirtual<&Texture::GetHeightImpl>(this);
}

// The argument order must follow the signature of sTexture2DCreate. Width and height share a type,
// as do mipmap and linear, so swapping either pair would still compile. Nothing is returned: the
// wrapper passed in is the object the call works on.
void Texture2D::Internal_Create(Texture2D* wrapper, int32_t width, int32_t height, int32_t format,
                                bool mipmap, bool linear, intptr_t nativeTexture)
{
    CallInternal<void>(sTexture2DCreate, static_cast<zeptoc::Object*>(wrapper), width, height, format, mipmap,
                       linear, nativeTexture);
}

// Hides the static method of the same name in Texture but does not override it. The two use
// different stubs, so the class named at the call decides which native runs; only the GetWidthImpl
// pair is chosen by the object's real type.
int32_t RenderTexture::Internal_GetWidth(RenderTexture* texture)
{
    return CallInternal<int32_t>(sRenderTextureGetWidth, static_cast<zeptoc::Object*>(texture));
}

int32_t RenderTexture::Internal_GetHeight(RenderTexture* texture)
{
    return CallInternal<int32_t>(sRenderTextureGetHeight, static_cast<zeptoc::Object*>(texture));
}

void Camera::set_fieldOfView(float degrees)
{
    CallInternal<void>(sSetFieldOfView, Self(this), degrees);
}

float Camera::get_nearClipPlane()
{
    return CallInternal<float>(sGetNearClipPlane, Self(this));
}

float Camera::get_farClipPlane()
{
    return CallInternal<float>(sGetFarClipPlane, Self(this));
}

int32_t Camera::get_cullingMask()
{
    return CallInternal<int32_t>(sGetCullingMask, Self(this));
}

int32_t Camera::get_eventMask()
{
    return CallInternal<int32_t>(sGetEventMask, Self(this));
}

void Camera::INTERNAL_set_backgroundColor(Color* value)
{
    CallInternal<void>(sSetBackgroundColor, Self(this), value);
}

// Passes the address of a copy, as Mesh::set_bounds does.
void Camera::set_backgroundColor(Color value)
{
    Color local = value;
    INTERNAL_set_backgroundColor(&local);
}

void Camera::INTERNAL_get_pixelRect(Rect* value)
{
    CallInternal<void>(sGetPixelRect, Self(this), value);
}

// The rectangle comes back through a pointer, not as a return value. It is value-initialised first
// and then filled by the native call.
Rect Camera::get_pixelRect()
{
    Rect value{};
    INTERNAL_get_pixelRect(&value);
    return value;
}

Ref<RenderTexture> Camera::get_targetTexture()
{
    return Adopt<RenderTexture>(CallInternal<zeptoc::Object*>(sGetTargetTexture, Self(this)));
}

int32_t Camera::get_clearFlags()
{
    return CallInternal<int32_t>(sGetClearFlags, Self(this));
}

// Unlike the pixel rectangle, the ray is returned by value, so CallInternal is given Ray as its
// result type.
Ray Camera::INTERNAL_CALL_ScreenPointToRay(Camera* self, Vector3* position)
{
    return CallInternal<Ray>(sScreenPointToRay, static_cast<zeptoc::Object*>(self), position);
}

Ray Camera::ScreenPointToRay(Vector3 position)
{
    Vector3 local = position;
    return INTERNAL_CALL_ScreenPointToRay(this, &local);
}

// Static, so the call has no object argument. A null from the native becomes a null Ref, which the
// caller has to test.
Ref<Camera> Camera::get_main()
{
    return Adopt<Camera>(CallInternal<zeptoc::Object*>(sGetMain));
}

int32_t Camera::get_allCamerasCount()
{
    return CallInternal<int32_t>(sGetAllCamerasCount);
}

// The caller supplies the array; nothing here creates it, checks it for null or compares its
// length with get_allCamerasCount. The result is the native call's own count.
int32_t Camera::GetAllCameras(Ref<zeptoc::TypedArray<Ref<Camera>>> cameras)
{
    return CallInternal<int32_t>(sGetAllCameras, static_cast<zeptoc::Object*>(cameras.Get()));
}

// The result is cast to GameObject unchecked, and is null when the native returns null. The
// trigger argument is an enum in the signature and an int32_t here.
Ref<GameObject> Camera::INTERNAL_CALL_RaycastTry(Camera* self, Ray* ray, float distance, int32_t layerMask,
                                                 int32_t queryTriggerInteraction)
{
    return Adopt<GameObject>(CallInternal<zeptoc::Object*>(
        sRaycastTry, static_cast<zeptoc::Object*>(self), ray, distance, layerMask, queryTriggerInteraction));
}

// The 2D test has no trigger argument, so its stub takes one value fewer than the 3D one.
Ref<GameObject> Camera::INTERNAL_CALL_RaycastTry2D(Camera* self, Ray* ray, float distance, int32_t layerMask)
{
    return Adopt<GameObject>(CallInternal<zeptoc::Object*>(sRaycastTry2D, static_cast<zeptoc::Object*>(self),
                                                           ray, distance, layerMask));
}

// Always sends 0 as the trigger argument; another value needs a direct call to
// INTERNAL_CALL_RaycastTry. The ray is already a pointer, so it is passed on without the local
// copy that ScreenPointToRay makes.
Ref<GameObject> Camera::RaycastTry(Ray* ray, float distance, int32_t layerMask)
{
    return INTERNAL_CALL_RaycastTry(this, ray, distance, layerMask, 0);
}

Ref<GameObject> Camera::RaycastTry2D(Ray* ray, float distance, int32_t layerMask)
{
    return INTERNAL_CALL_RaycastTry2D(this, ray, distance, layerMask);
}

// The handler sits in a static field, so one delegate serves all cameras and learns from its
// argument which camera is meant.
void Camera::FireOnPreCull(Ref<Camera> camera)
{
    FireCameraEvent(s_OnPreCull, camera);
}

void Camera::FireOnPreRender(Ref<Camera> camera)
{
    FireCameraEvent(s_OnPreRender, camera);
}

void Camera::FireOnPostRender(Ref<Camera> camera)
{
    FireCameraEvent(s_OnPostRender, camera);
}

Ref<Object> GUILayer::INTERNAL_CALL_HitTest(GUILayer* self, Vector3* screenPosition)
{
    return Adopt<Object>(
        CallInternal<zeptoc::Object*>(sHitTest, static_cast<zeptoc::Object*>(self), screenPosition));
}

// Returns the base type Object, so a caller that needs a more specific class has to cast.
Ref<Object> GUILayer::HitTest(Vector3 screenPosition)
{
    Vector3 local = screenPosition;
    return INTERNAL_CALL_HitTest(this, &local);
}

// Static: the argument record is the sole argument, passed by address to match the & in the
// signature.
void Graphics::DrawTexture(InternalDrawTextureArguments* arguments)
{
    CallInternal<void>(sDrawTexture, arguments);
}

// Finalize recognises a disposed group by a null m_Ptr, so the field has to be null once this call
// is done, or FinalizerFailure will run for the group as well.
void CullingGroup::Dispose()
{
    CallInternal<void>(sCullingGroupDispose, Self(this));
}

void CullingGroup::FinalizerFailure()
{
    CallInternal<void>(sCullingGroupFinalizerFailure, Self(this));
}

void CullingGroup::Finalize()
{
    // Only a group that was never disposed still holds its record.
    if (m_Ptr != nullptr)
        FinalizerFailure();
}

// Delivers a batch of state changes to the group's handler, in record order. The group is an
// explicit argument because the method is static, and a null one raises before any record is read.
// A count of zero or less delivers nothing.
void CullingGroup::SendEvents(CullingGroup* group, intptr_t events, int32_t count)
{
    if (group == nullptr)
        zeptoc::RaiseNullReferenceException();
    // The address is read as a packed array of CullingGroupEvent, so that struct must keep the
    // layout of the records behind it. They are read one by one between handler calls, so the
    // memory has to stay valid until the last handler returns.
    const auto* records = reinterpret_cast<const CullingGroupEvent*>(events);
    for (int32_t i = 0; i < count; ++i)
    {
        // A handler may unsubscribe every handler: read the field again before each event.
        Ref<StateChangedHandler> handler = group->m_OnStateChanged;
        // Drops the rest of the batch: with a count of 3, a handler that clears the field during
        // record 0 means records 1 and 2 are not delivered.
        if (!handler)
            return;
        // The local Ref keeps the delegate alive during the call, even if the handler removes
        // itself from the group.
        handler->Invoke(records[i]);
    }
}

// Registered as ".ctor", so a gradient created by a script gets its native state through Init.
void Gradient::Construct()
{
    Init();
}

void Gradient::Init()
{
    CallInternal<void>(sGradientInit, Self(this));
}

void Gradient::Cleanup()
{
    CallInternal<void>(sGradientCleanup, Self(this));
}

// The counterpart of Construct. It calls Cleanup without looking at m_Ptr, where
// CullingGroup::Finalize tests the pointer first.
void Gradient::Finalize()
{
    Cleanup();
}

void TouchScreenKeyboard::Destroy()
{
    CallInternal<void>(sKeyboardDestroy, Self(this));
}

// Uses the same call as an explicit Destroy, so a keyboard the script has already destroyed can
// reach the native function again here.
void TouchScreenKeyboard::Finalize()
{
    Destroy();
}

// Serves as the == operator of scripts. Bone indices must match exactly, slot by slot, so the same
// bones in another order are not equal; the four weights are compared together as one Vector4 with
// that type's tolerance.
bool BoneWeight::AlmostEqual(BoneWeight a, BoneWeight b)
{
    return a.m_BoneIndex0 == b.m_BoneIndex0 && a.m_BoneIndex1 == b.m_BoneIndex1 &&
           a.m_BoneIndex2 == b.m_BoneIndex2 && a.m_BoneIndex3 == b.m_BoneIndex3 &&
           Vector4::AlmostEqual(Vector4(a.m_Weight0, a.m_Weight1, a.m_Weight2, a.m_Weight3),
                                Vector4(b.m_Weight0, b.m_Weight1, b.m_Weight2, b.m_Weight3));
}

// Stricter than ==: the weights must match exactly too, so two values can be == and still not
// Equals. A null or an object of another type unboxes to null and gives false.
bool BoneWeight::Equals(zeptoc::Object* other) const
{
    const BoneWeight* w = UnboxedAs<BoneWeight>(other);
    return w != nullptr && m_BoneIndex0 == w->m_BoneIndex0 && m_BoneIndex1 == w->m_BoneIndex1 &&
           m_BoneIndex2 == w->m_BoneIndex2 && m_BoneIndex3 == w->m_BoneIndex3 &&
           FloatEqualsExact(m_Weight0, w->m_Weight0) && FloatEqualsExact(m_Weight1, w->m_Weight1) &&
           FloatEqualsExact(m_Weight2, w->m_Weight2) && FloatEqualsExact(m_Weight3, w->m_Weight3);
}

// Mixes the fields that Equals compares, so equal values get equal hashes; values that are merely
// == may differ. Left shifts are done on uint32_t because shifting a signed value into the sign
// bit is not portable. For bone indices 1, 2, 3, 4 the index part is 1 ^ 8 ^ 0 ^ 2 = 11, to which
// the shifted weight hashes are then applied.
int32_t BoneWeight::GetHashCode() const
{
    // Right shifts are arithmetic, as the managed language's on int.
    return m_BoneIndex0 ^ (int32_t)((uint32_t)m_BoneIndex1 << 2) ^ (m_BoneIndex2 >> 2) ^ (m_BoneIndex3 >> 1) ^
           (int32_t)((uint32_t)FloatHash(m_Weight0) << 5) ^ (int32_t)((uint32_t)FloatHash(m_Weight1) << 4) ^
           (FloatHash(m_Weight2) >> 4) ^ (FloatHash(m_Weight3) >> 3);
}

// Works in two passes: first the classes are created, parents before children, then their members
// are added. Object, Component and Behaviour are parents from outside this function and must
// already be registered.
void RegisterRenderingClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    ClassBuilder<Mesh, Object> mesh(image, ns, "Mesh");
    ClassBuilder<MeshFilter, Component> meshFilter(image, ns, "MeshFilter");
    ClassBuilder<Material, Object> material(image, ns, "Material");
    ClassBuilder<Renderer, Component> renderer(image, ns, "Renderer");
    ClassBuilder<Texture, Object> texture(image, ns, "Texture");
    // Before its subclasses copy its method table.
    texture.Virtual<&Texture::GetWidthImpl>("get_width").Virtual<&Texture::GetHeightImpl>("get_height");
    // Texture2D and RenderTexture each start from a copy of Texture's method table, so an override
    // on one of them does not affect the other.
    ClassBuilder<Texture2D, Texture> texture2D(image, ns, "Texture2D");
    ClassBuilder<RenderTexture, Texture> renderTexture(image, ns, "RenderTexture");
    ClassBuilder<Camera, Behaviour> camera(image, ns, "Camera");
    zeptoc::Class* cameraEvent =
        zeptoc::RegisterDelegateType<CameraEventHandler>(image, ns, "CameraEventHandler");
    ClassBuilder<GUILayer, Behaviour> guiLayer(image, ns, "GUILayer");
    ClassBuilder<InternalDrawTextureArguments> drawArguments(image, ns, "InternalDrawTextureArguments");
    ClassBuilder<Graphics> graphics(image, ns, "Graphics");
    ClassBuilder<CullingGroupEvent> cullingEvent(image, ns, "CullingGroupEvent");
    ClassBuilder<CullingGroup> cullingGroup(image, ns, "CullingGroup");
    zeptoc::Class* stateChanged =
        zeptoc::RegisterDelegateType<StateChangedHandler>(image, ns, "StateChanged");
    // Makes the delegate a nested type of CullingGroup, which is why it is registered as plain
    // "StateChanged" and after its owner.
    stateChanged->m_DeclaringClass = cullingGroup.Get();
    ClassBuilder<GradientColorKey> colorKey(image, ns, "GradientColorKey");
    ClassBuilder<GradientAlphaKey> alphaKey(image, ns, "GradientAlphaKey");
    ClassBuilder<Gradient> gradient(image, ns, "Gradient");
    ClassBuilder<TouchScreenKeyboard> keyboard(image, ns, "TouchScreenKeyboard");
    ClassBuilder<BoneWeight> boneWeight(image, ns, "BoneWeight");
    (void)cameraEvent;

    // The cast selects the Clear that takes no arguments. Two methods are registered as "Clear"
    // here, told apart by their parameters.
    mesh.Method<static_cast<void (Mesh::*)()>(&Mesh::Clear)>("Clear")
        .Method<&Mesh::ClearStub>("Clear")
        .Method<&Mesh::set_vertices>("set_vertices")
        .Method<&Mesh::set_uv>("set_uv")
        .Method<&Mesh::set_colors>("set_colors")
        .Method<&Mesh::set_triangles>("set_triangles")
        .Method<&Mesh::INTERNAL_set_bounds>("INTERNAL_set_bounds")
        .Method<&Mesh::set_bounds>("set_bounds");
    meshFilter.Method<&MeshFilter::get_mesh>("get_mesh");
    material.Method<&Material::set_renderQueue>("set_renderQueue");
    renderer.Method<&Renderer::get_material>("get_material").Method<&Renderer::set_material>("set_material");
    texture.Method<&Texture::Internal_GetWidth>("Internal_GetWidth")
        .Method<&Texture::Internal_GetHeight>("Internal_GetHeight");
    texture2D.Method<&Texture2D::Internal_Create>("Internal_Create");
    // The names given to Override must be those that Texture used for its Virtual entries, since
    // they identify the slots to replace.
    renderTexture.Method<&RenderTexture::Internal_GetWidth>("Internal_GetWidth")
        .Method<&RenderTexture::Internal_GetHeight>("Internal_GetHeight")
        .Override<&RenderTexture::GetWidthImpl>("get_width")
        .Override<&RenderTexture::GetHeightImpl>("get_height");
    // The static events appear to scripts without the s_ prefix of the C++ fields. The FireOn
    // methods read these same fields, so a handler assigned by a script is the one they invoke.
    camera.StaticField("onPreCull", &Camera::s_OnPreCull)
        .StaticField("onPreRender", &Camera::s_OnPreRender)
        .StaticField("onPostRender", &Camera::s_OnPostRender)
        .Method<&Camera::set_fieldOfView>("set_fieldOfView")
        .Method<&Camera::get_nearClipPlane>("get_nearClipPlane")
        .Method<&Camera::get_farClipPlane>("get_farClipPlane")
        .Method<&Camera::get_cullingMask>("get_cullingMask")
        .Method<&Camera::get_eventMask>("get_eventMask")
        .Method<&Camera::INTERNAL_set_backgroundColor>("INTERNAL_set_backgroundColor")
        .Method<&Camera::set_backgroundColor>("set_backgroundColor")
        .Method<&Camera::INTERNAL_get_pixelRect>("INTERNAL_get_pixelRect")
        .Method<&Camera::get_pixelRect>("get_pixelRect")
        .Method<&Camera::get_targetTexture>("get_targetTexture")
        .Method<&Camera::get_clearFlags>("get_clearFlags")
        .Method<&Camera::INTERNAL_CALL_ScreenPointToRay>("INTERNAL_CALL_ScreenPointToRay")
        .Method<&Camera::ScreenPointToRay>("ScreenPointToRay")
        .Method<&Camera::get_main>("get_main")
        .Method<&Camera::get_allCamerasCount>("get_allCamerasCount")
        .Method<&Camera::GetAllCameras>("GetAllCameras")
        .Method<&Camera::INTERNAL_CALL_RaycastTry>("INTERNAL_CALL_RaycastTry")
        .Method<&Camera::INTERNAL_CALL_RaycastTry2D>("INTERNAL_CALL_RaycastTry2D")
        .Method<&Camera::RaycastTry>("RaycastTry")
        .Method<&Camera::RaycastTry2D>("RaycastTry2D")
        .Method<&Camera::FireOnPreCull>("FireOnPreCull")
        .Method<&Camera::FireOnPreRender>("FireOnPreRender")
        .Method<&Camera::FireOnPostRender>("FireOnPostRender");
    guiLayer.Method<&GUILayer::INTERNAL_CALL_HitTest>("INTERNAL_CALL_HitTest")
        .Method<&GUILayer::HitTest>("HitTest");
    // These fields are registered without kFieldPrivate, as scripts fill the record themselves
    // before they pass it to DrawTexture.
    drawArguments.Field("screenRect", &InternalDrawTextureArguments::screenRect)
        .Field("texture", &InternalDrawTextureArguments::texture)
        .Field("sourceRect", &InternalDrawTextureArguments::sourceRect)
        .Field("leftBorder", &InternalDrawTextureArguments::leftBorder)
        .Field("rightBorder", &InternalDrawTextureArguments::rightBorder)
        .Field("topBorder", &InternalDrawTextureArguments::topBorder)
        .Field("bottomBorder", &InternalDrawTextureArguments::bottomBorder)
        .Field("color", &InternalDrawTextureArguments::color)
        .Field("mat", &InternalDrawTextureArguments::mat);
    graphics.Method<&Graphics::DrawTexture>("DrawTexture");
    cullingEvent.Field("m_Index", &CullingGroupEvent::m_Index, zeptoc::kFieldPrivate)
        .Field("m_PrevState", &CullingGroupEvent::m_PrevState, zeptoc::kFieldPrivate)
        .Field("m_ThisState", &CullingGroupEvent::m_ThisState, zeptoc::kFieldPrivate);
    // The Finalizer entry has the runtime call Finalize for a group that is collected; without it
    // an undisposed group would never reach FinalizerFailure.
    cullingGroup.Field("m_Ptr", &CullingGroup::m_Ptr, zeptoc::kFieldPrivate)
        .Field("m_OnStateChanged", &CullingGroup::m_OnStateChanged, zeptoc::kFieldPrivate)
        .Method<&CullingGroup::Dispose>("Dispose")
        .Method<&CullingGroup::FinalizerFailure>("FinalizerFailure")
        .Method<&CullingGroup::get_onStateChanged>("get_onStateChanged")
        .Method<&CullingGroup::set_onStateChanged>("set_onStateChanged")
        .Method<&CullingGroup::SendEvents>("SendEvents")
        .Finalizer<&CullingGroup::Finalize>();
    // A value type with a constructor: Construct is registered under the runtime's constructor
    // name, as for the alpha key below.
    colorKey.Field("color", &GradientColorKey::color)
        .Field("time", &GradientColorKey::time)
        .Method<&GradientColorKey::Construct>(".ctor");
    alphaKey.Field("alpha", &GradientAlphaKey::alpha)
        .Field("time", &GradientAlphaKey::time)
        .Method<&GradientAlphaKey::Construct>(".ctor");
    gradient.Field("m_Ptr", &Gradient::m_Ptr, zeptoc::kFieldPrivate)
        .Method<&Gradient::Construct>(".ctor")
        .Method<&Gradient::Init>("Init")
        .Method<&Gradient::Cleanup>("Cleanup")
        .Finalizer<&Gradient::Finalize>();
    keyboard.Field("m_Ptr", &TouchScreenKeyboard::m_Ptr, zeptoc::kFieldPrivate)
        .Method<&TouchScreenKeyboard::Destroy>("Destroy")
        .Finalizer<&TouchScreenKeyboard::Finalize>();
    // op_Equality is bound to the tolerant AlmostEqual and Equals to the exact comparison.
    // GetHashCode has to change together with Equals, or hashed collections would lose entries.
    boneWeight.Field("m_Weight0", &BoneWeight::m_Weight0)
        .Field("m_Weight1", &BoneWeight::m_Weight1)
        .Field("m_Weight2", &BoneWeight::m_Weight2)
        .Field("m_Weight3", &BoneWeight::m_Weight3)
        .Field("m_BoneIndex0", &BoneWeight::m_BoneIndex0)
        .Field("m_BoneIndex1", &BoneWeight::m_BoneIndex1)
        .Field("m_BoneIndex2", &BoneWeight::m_BoneIndex2)
        .Field("m_BoneIndex3", &BoneWeight::m_BoneIndex3)
        .Method<&BoneWeight::get_weight0>("get_weight0")
        .Method<&BoneWeight::set_weight0>("set_weight0")
        .Method<&BoneWeight::get_weight1>("get_weight1")
        .Method<&BoneWeight::set_weight1>("set_weight1")
        .Method<&BoneWeight::get_weight2>("get_weight2")
        .Method<&BoneWeight::set_weight2>("set_weight2")
        .Method<&BoneWeight::get_weight3>("get_weight3")
        .Method<&BoneWeight::set_weight3>("set_weight3")
        .Method<&BoneWeight::get_boneIndex0>("get_boneIndex0")
        .Method<&BoneWeight::set_boneIndex0>("set_boneIndex0")
        .Method<&BoneWeight::get_boneIndex1>("get_boneIndex1")
        .Method<&BoneWeight::set_boneIndex1>("set_boneIndex1")
        .Method<&BoneWeight::get_boneIndex2>("get_boneIndex2")
        .Method<&BoneWeight::set_boneIndex2>("set_boneIndex2")
        .Method<&BoneWeight::get_boneIndex3>("get_boneIndex3")
        .Method<&BoneWeight::set_boneIndex3>("set_boneIndex3")
        .Method<&BoneWeight::AlmostEqual>("op_Equality")
        .Method<&BoneWeight::NotEqual>("op_Inequality")
        .Override<&BoneWeight::Equals>("Equals")
        .Override<&BoneWeight::GetHashCode>("GetHashCode");
}
} // namespace VexelEngine
