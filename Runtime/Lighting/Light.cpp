/*
 * Implements the light component: its serialized settings, the values derived from them, and its
 * place in the scene's light list. Setters and transform messages refresh the derived values
 * through UpdateDerivedValues and PrecomputeCookieAndKeyword, while the packed per-vertex block is
 * only marked dirty and rebuilt when GetCurrentVertexLightData asks for it. Being in the list
 * decides whether a light has a halo and a flare, so those are updated after each link or unlink.
 * The list head must exist before a light can be added; without it AddToManager does nothing.
 */
#include "Runtime/Lighting/Light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/LightManagerSlots.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Head of a circular, doubly linked list. It stands for no light, so walks start at next and stop
// when they are back at the head.
LightListNode* s_SceneLights = nullptr;

Object* ProduceLight(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<Light>(label, label);
}

void OnLightTransformChanged(Object* receiver, int32_t, MessageData&)
{
    static_cast<Light*>(receiver)->OnTransformChanged();
}

bool Finite(float v)
{
    return std::isfinite(v);
}

// The per-vertex type entry holds the int32 type's bits.
float TypeBits(int32_t type)
{
    float out;
    std::memcpy(&out, &type, sizeof(out));
    return out;
}
} // namespace

LightListNode* GetSceneLightList()
{
    return s_SceneLights;
}

void CreateSceneLightList()
{
    if (s_SceneLights == nullptr)
        s_SceneLights = new LightListNode();
}

void DestroySceneLightList()
{
    if (s_SceneLights == nullptr)
        return;
    // Lights still listed keep links into the head: unlink them first.
    while (s_SceneLights->next != s_SceneLights)
    {
        LightListNode* node = s_SceneLights->next;
        s_SceneLights->next = node->next;
        // A node that points at itself counts as unlinked, so the light's destructor will not
        // follow a link into the deleted head.
        node->next = node->previous = node;
    }
    delete s_SceneLights;
    s_SceneLights = nullptr;
}

int32_t CountSceneLights()
{
    int32_t count = 0;
    if (s_SceneLights != nullptr)
        for (LightListNode* n = s_SceneLights->next; n != s_SceneLights; n = n->next)
            ++count;
    return count;
}

float ComputeLightAttenuation(float x)
{
    if (x > 1.0f)
        return 0.0f;
    const float a = 1.0f / (1.0f + 25.0f * x);
    if (x < 0.64f)
        return a;
    // The curve 1 / (1 + 25x) is still 1/26 at x = 1, so a linear factor from 0.64 on brings it
    // down to 0 there. At x = 0.82 the factor is 0.5 and the result is about 0.047 * 0.5 = 0.023.
    return a * (1.0f - (x - 0.64f) / 0.36f);
}

void LightAttenuationQuadratic(float range, float out[2])
{
    // The range must not be 0, as it is divided by. A range of 10 gives 0.25.
    out[0] = 25.0f / (range * range);
    out[1] = 25.0f;
}

float LightAttenuationAt(const Light& light, float sqrDistance)
{
    const float range = light.GetRange();
    // Unlike ComputeLightAttenuation this has no cut-off: at a distance equal to the range it
    // still returns 1/26.
    return 1.0f / (1.0f + 25.0f / (range * range) * sqrDistance);
}

Light* FindSceneMainLight(bool onlyValid)
{
    LightListNode* head = GetSceneLightList();
    if (head == nullptr)
        return nullptr;
    Light* best = nullptr;
    // Starting below 0 lets a black light be picked when there is no brighter one. The strict
    // comparison below keeps the light that was enabled first when two are equally bright.
    float bestLuminance = -1.0f;
    for (LightListNode* n = head->next; n != head; n = n->next)
    {
        Light* light = n->light;
        // The full mask means no camera restriction, but a light whose own culling mask is 0 still
        // fails the validity test.
        if (light->GetType() != kLightDirectional || (onlyValid && !light->IsValidForRendering(0xFFFFFFFFu)))
            continue;
        const float luminance = light->GetLuminance();
        if (luminance > bestLuminance)
        {
            best = light;
            bestLuminance = luminance;
        }
    }
    return best;
}

Light::Light(MemoryLabel label)
    : Behaviour(label), m_Type(kLightPoint), m_Color(1.0f, 1.0f, 1.0f, 1.0f), m_Intensity(1.0f),
      m_Range(10.0f), m_SpotAngle(30.0f), m_CookieSize(kDefaultCookieSize), m_HasShadows(0),
      m_ShadowResolution(-1), m_ShadowStrength(1.0f), m_ShadowBias(0.05f), m_ShadowNormalBias(0.4f),
      m_DrawHalo(false), m_ActuallyLightmapped(false), m_CullingMask(0xFFFFFFFFu),
      m_RenderMode(kLightRenderAuto), m_Lightmapping(4), m_WorldPosition(0.0f, 0.0f, 0.0f),
      m_FinalColor(1.0f, 1.0f, 1.0f, 1.0f), m_SpotCotangent(1.0f), m_SpotBoundsScale(1.0f),
      m_CookieTextureID(0), m_LightMatrixKind(1), m_LightKeyword(3), m_HaloHandle(0),
      m_FlareHandle(-1), m_VertexLightData{}, m_VertexLightDataDirty(true), m_ReportedCookieID(0)
{
    // List walks get from a node to its light through this pointer, so it has to be set before the
    // node is linked.
    m_ListNode.light = this;
    UpdateDerivedValues();
}

Light::~Light()
{
    // Only the links: the game object may already be gone, so no halo or flare is touched here.
    if (m_ListNode.IsLinked())
    {
        m_ListNode.previous->next = m_ListNode.next;
        m_ListNode.next->previous = m_ListNode.previous;
        m_ListNode.next = m_ListNode.previous = &m_ListNode;
    }
}

IMPLEMENT_OBJECT_TRANSFERS(Light)

void Light::Reset()
{
    Behaviour::Reset();
    // These defaults are the constructor's, and the fallbacks in CheckConsistency repeat several
    // of them, so change them together.
    m_Type = kLightPoint;
    m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_SpotAngle = 30.0f;
    m_CookieSize = kDefaultCookieSize;
    m_HasShadows = 0;
    m_ShadowResolution = -1;
    m_ShadowStrength = 1.0f;
    m_ShadowBias = 0.05f;
    m_ShadowNormalBias = 0.4f;
    m_DrawHalo = false;
    m_ActuallyLightmapped = false;
    m_CullingMask = 0xFFFFFFFFu;
    m_RenderMode = kLightRenderAuto;
    m_Lightmapping = 4;
    UpdateDerivedValues();
}

void Light::CheckConsistency()
{
    Behaviour::CheckConsistency();
    // One non-finite value would reach every lit pixel: such values take the field's default.
    struct FloatField
    {
        float* value;
        float fallback;
        const char* name;
    };
    const FloatField fields[] = {
        {&m_Intensity, 1.0f, "intensity"},
        {&m_Range, 10.0f, "range"},
        {&m_SpotAngle, 30.0f, "spot angle"},
        {&m_CookieSize, kDefaultCookieSize, "cookie size"},
        {&m_ShadowStrength, 1.0f, "shadow strength"},
        {&m_ShadowBias, 0.05f, "shadow bias"},
        {&m_ShadowNormalBias, 0.4f, "shadow normal bias"},
    };
    // This runs before the range checks below because NaN passes through them: NaN < 0 is false,
    // and std::clamp returns NaN unchanged.
    for (const FloatField& field : fields)
    {
        if (Finite(*field.value))
            continue;
        *field.value = field.fallback;
        WarningStringObject(FormatString("Light %s: its %s is not a finite number and is set to %g",
                                         GetName(), field.name, (double)field.fallback)
                                .c_str(),
                            GetInstanceID());
    }
    if (!Finite(m_Color.r) || !Finite(m_Color.g) || !Finite(m_Color.b) || !Finite(m_Color.a))
    {
        m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
        WarningStringObject(
            FormatString("Light %s: its colour is not finite and is set to white", GetName()).c_str(),
            GetInstanceID());
    }
    // Negative reach or brightness has no meaning; 0 leaves the light invalid for rendering.
    if (m_Range < 0.0f)
    {
        WarningStringObject(
            FormatString("Light %s: its range %g is negative and is set to 0", GetName(), (double)m_Range)
                .c_str(),
            GetInstanceID());
        m_Range = 0.0f;
    }
    if (m_Intensity < 0.0f)
    {
        WarningStringObject(FormatString("Light %s: its intensity %g is negative and is set to 0", GetName(),
                                         (double)m_Intensity)
                                .c_str(),
                            GetInstanceID());
        m_Intensity = 0.0f;
    }
    m_ShadowStrength = std::clamp(m_ShadowStrength, 0.0f, 1.0f);
    // Comes last so that the derived values are built from the repaired fields.
    UpdateDerivedValues();
}

void Light::PostLoadAwake(int32_t awakeMode)
{
    Behaviour::PostLoadAwake(awakeMode);
    UpdateDerivedValues();
    PrecomputeCookieAndKeyword();
}

void Light::AddToManager()
{
    LightListNode* head = GetSceneLightList();
    // A light that is already linked is left alone; linking it twice would corrupt the list.
    if (head == nullptr || m_ListNode.IsLinked())
        return;
    // Appended: the culling walks the list in the order lights were enabled.
    m_ListNode.previous = head->previous;
    // The node must be linked before UpdateHalo and UpdateFlare run below, since both show nothing
    // for a light that is not listed.
    m_ListNode.next = head;
    head->previous->next = &m_ListNode;
    head->previous = &m_ListNode;
    UpdateDerivedValues();
    PrecomputeCookieAndKeyword();
    // A light enabled after the render settings applied gets its halo and flare here.
    UpdateHalo();
    UpdateFlare();
}

void Light::RemoveFromManager()
{
    if (!m_ListNode.IsLinked())
        return;
    m_ListNode.previous->next = m_ListNode.next;
    m_ListNode.next->previous = m_ListNode.previous;
    // Unlinking comes first: the light then no longer counts as listed, so the two updates below
    // take their delete branch.
    m_ListNode.next = m_ListNode.previous = &m_ListNode;
    // Its halo and flare go with it.
    UpdateHalo();
    UpdateFlare();
}

void Light::RegisterClass()
{
    // The base class has to be registered before a class that names it as its parent.
    if (GetClassRTTI(Behaviour::kClassID) == nullptr)
        Behaviour::RegisterClass();
    RegisterClassRTTI(kClassID, Behaviour::kClassID, "Light", (int32_t)sizeof(Light), &ProduceLight, false);
}

void Light::InitializeClass()
{
    // Tools that send no messages (the data builder) start without message IDs.
    if (kOnTransformChanged.m_MessageID >= 0)
        RegisterMessageHandler(kClassID, kOnTransformChanged, &OnLightTransformChanged, 0);
}

void Light::CleanupClass() {}

void Light::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &Light::RegisterClass, &Light::InitializeClass, nullptr,
                           &Light::CleanupClass);
}

void Light::MarkDirty()
{
    m_VertexLightDataDirty = true;
}

void Light::OnTransformChanged()
{
    // Must precede the flare update, which reads the cached position and direction. Only a halo or
    // flare that already exists is moved; creating one is left to AddToManager.
    UpdateDerivedValues();
    // The halo and flare follow the light.
    if (m_HaloHandle != 0)
        UpdateHalo();
    if (m_FlareHandle != -1)
        UpdateFlare();
}

void Light::UpdateDerivedValues()
{
    // Without a game object or transform the previous matrix and position are kept.
    if (GameObject* go = GetGameObject())
    {
        if (Transform* transform = go->GetTransform())
        {
            m_WorldToLocal = transform->GetWorldToLocalMatrixNoScale();
            m_WorldPosition = transform->GetWorldPosition();
        }
    }
    ColorRGBA color = m_Color;
    // The colour is made linear before the intensity is applied, so the intensity scales linear
    // light. Alpha is not converted.
    if (GetActiveColorSpace() == kLinearColorSpace)
    {
        color.r = GammaToLinear(color.r);
        color.g = GammaToLinear(color.g);
        color.b = GammaToLinear(color.b);
    }
    m_FinalColor =
        ColorRGBA(color.r * m_Intensity, color.g * m_Intensity, color.b * m_Intensity, color.a * m_Intensity);
    // Clamped so that the light matrix and the bounding sphere stay finite; the stored angle stays.
    const float angle =
        std::clamp(Finite(m_SpotAngle) ? m_SpotAngle : 30.0f, kMinDerivedSpotAngle, kMaxDerivedSpotAngle);
    const float halfRadians = angle * 0.5f * 3.14159265358979f / 180.0f;
    m_SpotCotangent = 1.0f / std::tan(halfRadians);
    // The pyramid corners lie range / cotangent off the axis in x and y: the sphere reaches them.
    const float offset = 1.0f / m_SpotCotangent;
    // The length from the apex to a pyramid corner, for a range of 1. An angle of 30 degrees has
    // cotangent 3.73 and offset 0.27, which gives sqrt(1 + 2 * 0.072) = 1.07.
    m_SpotBoundsScale = std::sqrt(1.0f + 2.0f * offset * offset);
    MarkDirty();
}

void Light::SetType(int32_t type)
{
    m_Type = type;
    UpdateDerivedValues();
    // The type decides which texture dimension fits as a cookie and which matrix and keyword are
    // used, so these are chosen again.
    PrecomputeCookieAndKeyword();
}

void Light::SetColor(const ColorRGBA& color)
{
    m_Color = color;
    UpdateDerivedValues();
}

void Light::SetIntensity(float intensity)
{
    m_Intensity = intensity;
    UpdateDerivedValues();
}

void Light::SetRange(float range)
{
    m_Range = range;
    // No value from UpdateDerivedValues depends on the range, and ComputeLightMatrix reads it
    // directly, so only the vertex block has to be rebuilt.
    MarkDirty();
}

void Light::SetSpotAngle(float angle)
{
    m_SpotAngle = angle;
    UpdateDerivedValues();
}

void Light::SetCullingMask(uint32_t mask)
{
    m_CullingMask = mask;
    MarkDirty();
}

void Light::SetRenderMode(int32_t mode)
{
    m_RenderMode = mode;
    MarkDirty();
}

void Light::SetCookieID(int32_t textureID)
{
    m_Cookie.SetInstanceID(textureID);
    PrecomputeCookieAndKeyword();
}

float Light::GetLuminance() const
{
    // Uses the stored colour, not the linear final one. The weights add up to 1, so a white
    // light's luminance equals its intensity.
    return m_Intensity * (0.3f * m_Color.r + 0.59f * m_Color.g + 0.11f * m_Color.b);
}

Vector3f Light::GetWorldForward() const
{
    // Row 2 of the rotation-only world-to-local matrix is the local +z axis in world space.
    return Vector3f(m_WorldToLocal.Get(2, 0), m_WorldToLocal.Get(2, 1), m_WorldToLocal.Get(2, 2));
}

int32_t Light::GetUsableCookieID() const
{
    if (m_Cookie.IsNull())
        return 0;
    const int32_t id = m_Cookie.GetInstanceID();
    Object* object = Object::IDToPointer(id);
    if (object == nullptr || !object->IsDerivedFromClassID(ClassID::Texture))
        return 0;
    const int32_t dimension = static_cast<Texture*>(object)->GetDimension();
    const int32_t wanted = m_Type == kLightPoint ? kTexDimCube : kTexDim2D;
    // Types without cookie support leave before the mismatch warning, whose text knows just the
    // three types tested here.
    if (m_Type != kLightPoint && m_Type != kLightSpot && m_Type != kLightDirectional)
        return 0;
    if (dimension == wanted)
        return id;
    // This is asked for repeatedly, so the last reported ID is remembered and the same wrong
    // cookie warns once in a row.
    if (m_ReportedCookieID != id)
    {
        m_ReportedCookieID = id;
        WarningStringObject(
            FormatString(
                "Light %s: its cookie is a %s texture, which a %s light cannot use; the light has no cookie",
                GetName(), dimension == kTexDimCube ? "cube" : "2D",
                m_Type == kLightPoint  ? "point"
                : m_Type == kLightSpot ? "spot"
                                       : "directional")
                .c_str(),
            GetInstanceID());
    }
    return 0;
}

bool Light::IsValidForRendering(uint32_t cullingMask) const
{
    if (m_Type == kLightArea)
        return false;
    if (m_ActuallyLightmapped && m_Lightmapping != 1)
        return false;
    if ((cullingMask & m_CullingMask) == 0)
        return false;
    // Written as a negated >= so that a NaN intensity is rejected too.
    if (!(m_Intensity >= 0.001f))
        return false;
    if (m_Type == kLightPoint)
        return m_Range >= 1e-8f;
    if (m_Type == kLightSpot)
        return !(m_Range < 0.001f || m_SpotAngle < 0.001f);
    return true;
}

int32_t Light::GetShadowResolution() const
{
    // -1 means that the light has no resolution of its own and follows the current quality level.
    if (m_ShadowResolution != -1)
        return m_ShadowResolution;
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrent().shadowResolution : 0;
}

void Light::PrecomputeCookieAndKeyword()
{
    // The results are cached: whatever changes the cookie, the type or the render settings' spot
    // cookie must lead to another call here.
    const int32_t cookie = GetUsableCookieID();
    switch (m_Type)
    {
    case kLightPoint:
    {
        if (cookie != 0)
            m_CookieTextureID = cookie;
        else
        {
            // A point light without a cookie samples the built-in attenuation texture in its
            // place; 0 is stored while that texture does not exist.
            const Texture2D* attenuation = GetBuiltinAttenuationTexture();
            m_CookieTextureID = attenuation != nullptr ? attenuation->GetInstanceID() : 0;
        }
        m_LightMatrixKind = 1;
        m_LightKeyword = cookie != 0 ? 4 : 3;
        break;
    }
    case kLightDirectional:
        m_CookieTextureID = cookie;
        // Kind 3 has no case in ComputeLightMatrix: a directional light without a cookie needs no
        // light matrix.
        m_LightMatrixKind = cookie != 0 ? 2 : 3;
        m_LightKeyword = cookie != 0 ? 2 : 1;
        break;
    case kLightSpot:
    {
        if (cookie != 0)
            m_CookieTextureID = cookie;
        else
        {
            const RenderSettings* settings = GetRenderSettingsPtr();
            GameObject* go = GetGameObject();
            // The default spot cookie is taken just for an enabled light on an active object;
            // otherwise the slot stays 0.
            const bool live = GetEnabled() && go != nullptr && go->IsActiveInHierarchy();
            m_CookieTextureID = live && settings != nullptr ? settings->GetSpotCookieID() : 0;
        }
        m_LightMatrixKind = 0;
        m_LightKeyword = 0;
        break;
    }
    default:
        // Other types keep the values of the type before; IsValidForRendering rejects area lights.
        break;
    }
}

bool Light::ComputeLightMatrix(Matrix4x4f& out) const
{
    // The range is divided by below, so 1 stands in for zero or less.
    const float range = m_Range > 0.0f ? m_Range : 1.0f;
    switch (m_LightMatrixKind)
    {
    case 0:
    {
        Matrix4x4f scale;
        scale.SetScale(Vector3f(1.0f / range, 1.0f / range, 1.0f / range));
        Matrix4x4f projection;
        projection.SetIdentity();
        projection.Get(3, 0) = 0.0f;
        projection.Get(3, 1) = 0.0f;
        // Makes w = 2z / cotangent. At the edge of the cone x = z / cotangent, so x / w is 0.5 and
        // the cone covers -0.5 to 0.5 at any depth.
        projection.Get(3, 2) = 2.0f / m_SpotCotangent;
        projection.Get(3, 3) = 0.0f;
        out = projection * scale * m_WorldToLocal;
        return true;
    }
    case 1:
    {
        Matrix4x4f scale;
        scale.SetScale(Vector3f(1.0f / range, 1.0f / range, 1.0f / range));
        // A point at a distance equal to the range ends up at length 1 from the light.
        out = scale * m_WorldToLocal;
        return true;
    }
    case 2:
    {
        // The default size stands in for 0: a tile of no size would divide by zero.
        const float size = m_CookieSize > 0.0f && Finite(m_CookieSize) ? m_CookieSize : kDefaultCookieSize;
        Matrix4x4f translate;
        translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
        Matrix4x4f scale;
        scale.SetScale(Vector3f(1.0f / size, 1.0f / size, 0.0f));
        // The shift is applied after the scale, so the tile is centred on the light: with size 10,
        // x = -5 maps to 0 and x = 5 maps to 1. The zero z scale drops the depth.
        out = translate * scale * m_WorldToLocal;
        return true;
    }
    default:
        // out is left unwritten here, so the caller must check the result.
        return false;
    }
}

void Light::UpdateVertexLightData()
{
    // Sixteen floats: 0-3 position or direction, 4-7 spot direction, 8-11 final colour, 12 range,
    // 13 falloff factor, 14 spot angle, 15 type. For an unsupported type, entries 0-7, 13 and 14
    // keep their earlier contents.
    float* d = m_VertexLightData;
    const bool known = m_Type == kLightSpot || m_Type == kLightDirectional || m_Type == kLightPoint;
    if (known)
    {
        const Vector3f forward = GetWorldForward();
        if (m_Type == kLightDirectional)
        {
            d[0] = forward.x;
            d[1] = forward.y;
            d[2] = forward.z;
            // The fourth entry tells the two uses apart: 0 marks a direction, 1 a position.
            d[3] = 0.0f;
        }
        else
        {
            d[0] = m_WorldPosition.x;
            d[1] = m_WorldPosition.y;
            d[2] = m_WorldPosition.z;
            d[3] = 1.0f;
        }
        if (m_Type == kLightSpot)
        {
            d[4] = forward.x;
            d[5] = forward.y;
            d[6] = forward.z;
            d[7] = 0.0f;
        }
        else
        {
            d[4] = 1.0f;
            d[5] = d[6] = d[7] = 0.0f;
        }
        // The same 25 / range² as in LightAttenuationAt; range 10 gives 0.25. A factor of 0 means
        // no falloff, and it also avoids dividing by a range of 0.
        d[13] = m_Type == kLightDirectional || !(m_Range > 0.0f) ? 0.0f : 25.0f / (m_Range * m_Range);
        d[14] = m_Type == kLightSpot ? std::clamp(m_SpotAngle, kMinDerivedSpotAngle, kMaxDerivedSpotAngle)
                                     : -1.0f;
    }
    else
        ErrorStringObject("Unsupported light type", GetInstanceID());
    d[8] = m_FinalColor.r;
    d[9] = m_FinalColor.g;
    d[10] = m_FinalColor.b;
    d[11] = m_FinalColor.a;
    d[12] = m_Range;
    d[15] = TypeBits(m_Type);
    // Cleared for an unsupported type as well, so the error is logged once per change and not on
    // each read.
    m_VertexLightDataDirty = false;
}

const float* Light::GetCurrentVertexLightData()
{
    if (m_VertexLightDataDirty)
        UpdateVertexLightData();
    // Points into the light itself, so the contents change in place at the next rebuild.
    return m_VertexLightData;
}

void Light::UpdateHalo()
{
    GameObject* go = GetGameObject();
    // All conditions are tested again on each call, so one function creates, updates and removes
    // the halo.
    const bool show = m_DrawHalo && go != nullptr && go->IsActiveInHierarchy() && GetEnabled() && IsListed();
    LightManagerSlots& slots = GetLightManagerSlots();
    if (show)
    {
        const RenderSettings* settings = GetRenderSettingsPtr();
        const float h = settings != nullptr ? settings->m_HaloStrength : 0.5f;
        // Converts the halo strength from linear to gamma with the sRGB curve: 0.5 becomes about
        // 0.735. This affects the colour; the size further down uses the unconverted strength.
        float s;
        if (h <= 0.0f)
            s = 0.0f;
        else if (h <= 0.0031308f)
            s = 12.92f * h;
        else if (h < 1.0f)
            s = 1.055f * std::pow(h, 0.41666f) - 0.055f;
        else
            s = std::pow(h, 0.45454547f);
        // Clamped before the cast because a bright light goes past 255, and 300 would wrap to 44
        // in a byte.
        auto pack = [](float v) { return (uint8_t)std::clamp((int)std::lround(v * 255.0f), 0, 255); };
        const float k = m_Intensity * s;
        HaloRecord record;
        record.color[0] = pack(m_Color.r * k);
        record.color[1] = pack(m_Color.g * k);
        record.color[2] = pack(m_Color.b * k);
        record.color[3] = pack(m_Color.a * k);
        record.layerMask = go->GetLayerMask();
        record.position =
            go->GetTransform() != nullptr ? go->GetTransform()->GetWorldPosition() : m_WorldPosition;
        record.size = h * m_Range;
        // Handle 0 means no halo. If the slot is not filled in, the handle stays 0 and the next
        // update tries again.
        if (m_HaloHandle == 0)
            m_HaloHandle = slots.addHalo != nullptr ? slots.addHalo() : 0;
        if (m_HaloHandle != 0 && slots.updateHalo != nullptr)
            slots.updateHalo(m_HaloHandle, record);
    }
    else if (m_HaloHandle != 0)
    {
        if (slots.deleteHalo != nullptr)
            slots.deleteHalo(m_HaloHandle);
        // Cleared even when there is no delete slot, so a stale handle is not used again.
        m_HaloHandle = 0;
    }
}

void Light::UpdateFlare()
{
    GameObject* go = GetGameObject();
    const bool show =
        !m_Flare.IsNull() && go != nullptr && go->IsActiveInHierarchy() && GetEnabled() && IsListed();
    LightManagerSlots& slots = GetLightManagerSlots();
    if (show)
    {
        const RenderSettings* settings = GetRenderSettingsPtr();
        FlareRecord record;
        record.flareID = m_Flare.GetInstanceID();
        record.directional = m_Type == kLightDirectional;
        // A directional light has no meaningful position, so the field carries its direction, and
        // the directional flag tells the receiver which one it holds.
        record.position = record.directional ? GetWorldForward() : m_WorldPosition;
        record.color = ColorRGBA(m_Color.r * m_Intensity, m_Color.g * m_Intensity, m_Color.b * m_Intensity,
                                 m_Color.a * m_Intensity);
        record.layers = go->GetLayerMask();
        record.ignoredLayers = 6;
        record.brightness = settings != nullptr ? settings->m_FlareStrength : 1.0f;
        record.fadeSpeed = settings != nullptr ? settings->m_FlareFadeSpeed : 3.0f;
        // The empty value for flares is -1, not 0 as for halos, so a flare handle of 0 counts as a
        // live one.
        if (m_FlareHandle == -1)
            m_FlareHandle = slots.addFlare != nullptr ? slots.addFlare() : -1;
        if (m_FlareHandle != -1 && slots.updateFlare != nullptr)
            slots.updateFlare(m_FlareHandle, record);
    }
    else if (m_FlareHandle != -1)
    {
        if (slots.deleteFlare != nullptr)
            slots.deleteFlare(m_FlareHandle);
        m_FlareHandle = -1;
    }
}
