#pragma once
// Light: a component the render loops read (type, colour, range, spot shape, cookie, culling mask,
// render mode, shadow settings), with the values it keeps ready for the device (world matrices,
// final colour, spot shape, cookie binding, keyword, per-vertex data). A light is in the scene light
// list exactly while it is enabled and its game object active in the hierarchy. Main thread only;
// the culling jobs read copies, never the light.
#include <cstdint>

#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Lighting/CommandBufferEventLists.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

enum LightType : int32_t
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
    kLightArea = 3,
};

enum LightRenderMode : int32_t
{
    kLightRenderAuto = 0,
    kLightRenderImportant = 1,
    kLightRenderNotImportant = 2,
};

struct TextureReferenceTarget
{
    static constexpr int32_t kClassID = ClassID::Texture;
};
struct FlareReferenceTarget
{
    static constexpr int32_t kClassID = 121;
};

class Light;

// Links of the scene light list; the list owns nothing.
struct LightListNode
{
    LightListNode* previous = this;
    LightListNode* next = this;
    Light* light = nullptr;
    bool IsLinked() const { return next != this; }
};

// The sentinel head of the process-wide scene light list, or null before the render settings class
// made it (and after shutdown).
LightListNode* GetSceneLightList();
void CreateSceneLightList();
void DestroySceneLightList();
// The number of lights in the list.
int32_t CountSceneLights();

// The attenuation of a squared distance normalised by range squared, with its fade to zero.
float ComputeLightAttenuation(float normalizedSqrDistance);
// (25 / range^2, 25).
void LightAttenuationQuadratic(float range, float out[2]);
float LightAttenuationAt(const Light& light, float sqrDistance);
// The brightest directional light of the scene list (with onlyValid, of those valid for every
// layer), or null.
Light* FindSceneMainLight(bool onlyValid);

class Light : public Behaviour
{
public:
    static constexpr int32_t kClassID = 108;
    // The angle the derived spot values use at most: at 180 the cone's cotangent reaches zero.
    static constexpr float kMaxDerivedSpotAngle = 179.0f;
    static constexpr float kMinDerivedSpotAngle = 0.001f;
    static constexpr float kDefaultCookieSize = 10.0f;

    explicit Light(MemoryLabel label);
    ~Light() override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    void PostLoadAwake(int32_t awakeMode) override;
    // Repairs values a file may hold that no light can render with.
    void CheckConsistency() override;
    void Reset() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    static void RegisterClass();
    static void InitializeClass();
    static void CleanupClass();
    static void RegisterClassCallbacksEntry();

    // The derived values from the transform and the fields.
    void OnTransformChanged();
    void UpdateDerivedValues();

    bool IsValidForRendering(uint32_t cullingMask) const;
    int32_t GetBakeKind() const { return m_Type == kLightArea ? 2 : m_Lightmapping; }
    int32_t GetShadowResolution() const;
    void PrecomputeCookieAndKeyword();
    void UpdateHalo();
    void UpdateFlare();
    void UpdateVertexLightData();
    // The light matrix by its kind; false for kind 3 (nothing to write).
    bool ComputeLightMatrix(Matrix4x4f& out) const;
    // Brightness for the rankings: intensity x (0.3 R + 0.59 G + 0.11 B).
    float GetLuminance() const;

    // Setters keep the derived values current.
    void SetType(int32_t type);
    void SetColor(const ColorRGBA& color);
    void SetIntensity(float intensity);
    void SetRange(float range);
    void SetSpotAngle(float angle);
    void SetCullingMask(uint32_t mask);
    void SetRenderMode(int32_t mode);
    void SetCookieID(int32_t textureID);

    int32_t GetType() const { return m_Type; }
    const ColorRGBA& GetColor() const { return m_Color; }
    const ColorRGBA& GetFinalColor() const { return m_FinalColor; }
    float GetIntensity() const { return m_Intensity; }
    float GetRange() const { return m_Range; }
    float GetSpotAngle() const { return m_SpotAngle; }
    float GetCookieSize() const { return m_CookieSize; }
    float GetSpotCotangent() const { return m_SpotCotangent; }
    float GetSpotBoundsScale() const { return m_SpotBoundsScale; }
    uint32_t GetCullingMask() const { return m_CullingMask; }
    int32_t GetRenderMode() const { return m_RenderMode; }
    int32_t GetShadows() const { return m_HasShadows; }
    int32_t GetLightmapping() const { return m_Lightmapping; }
    bool GetActuallyLightmapped() const { return m_ActuallyLightmapped; }
    // The cookie when it is one the light's type can sample, else 0.
    int32_t GetUsableCookieID() const;
    bool HasCookie() const { return GetUsableCookieID() != 0; }
    int32_t GetCookieTextureID() const { return m_CookieTextureID; }
    int32_t GetLightMatrixKind() const { return m_LightMatrixKind; }
    int32_t GetLightKeyword() const { return m_LightKeyword; }
    int32_t GetHaloHandle() const { return m_HaloHandle; }
    int32_t GetFlareHandle() const { return m_FlareHandle; }
    const Matrix4x4f& GetWorldToLocal() const { return m_WorldToLocal; }
    const Vector3f& GetWorldPosition() const { return m_WorldPosition; }
    // The transform's +z axis in world space.
    Vector3f GetWorldForward() const;
    const float* GetVertexLightData() const { return m_VertexLightData; }
    bool IsVertexLightDataDirty() const { return m_VertexLightDataDirty; }
    // Rebuilds the per-vertex data when it is dirty.
    const float* GetCurrentVertexLightData();
    bool IsListed() const { return m_ListNode.IsLinked(); }

    // Stored fields, by their stored names.
    int32_t m_Type;
    ColorRGBA m_Color;
    float m_Intensity;
    float m_Range;
    float m_SpotAngle;
    float m_CookieSize;
    int32_t m_HasShadows;
    int32_t m_ShadowResolution;
    float m_ShadowStrength;
    float m_ShadowBias;
    float m_ShadowNormalBias;
    PPtr<TextureReferenceTarget> m_Cookie;
    PPtr<FlareReferenceTarget> m_Flare;
    bool m_DrawHalo;
    bool m_ActuallyLightmapped;
    uint32_t m_CullingMask;
    int32_t m_RenderMode;
    int32_t m_Lightmapping;

    // Command buffers of the light events (0, 1 around the shadow map; 2, 3 around the screen-space mask).
    LightCommandBufferLists& GetCommandBuffers() { return m_CommandBuffers; }

private:
    LightCommandBufferLists m_CommandBuffers;
    void MarkDirty();

    LightListNode m_ListNode;
    Matrix4x4f m_WorldToLocal;
    Vector3f m_WorldPosition;
    ColorRGBA m_FinalColor;
    float m_SpotCotangent;
    float m_SpotBoundsScale;
    int32_t m_CookieTextureID;
    int32_t m_LightMatrixKind;
    int32_t m_LightKeyword;
    int32_t m_HaloHandle;
    int32_t m_FlareHandle;
    float m_VertexLightData[16];
    bool m_VertexLightDataDirty;
    // The wrong-dimension cookie was reported (once per cookie).
    mutable int32_t m_ReportedCookieID;
};

template <class TransferFunction> void Light::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_Type, "m_Type", 0);
    transfer.Transfer(m_Color, "m_Color", 0);
    transfer.Transfer(m_Intensity, "m_Intensity", 0);
    transfer.Transfer(m_Range, "m_Range", 0);
    transfer.Transfer(m_SpotAngle, "m_SpotAngle", 0);
    transfer.Transfer(m_CookieSize, "m_CookieSize", 0);
    transfer.Transfer(m_HasShadows, "m_HasShadows", 0);
    transfer.Transfer(m_ShadowResolution, "m_ShadowResolution", 0);
    transfer.Transfer(m_ShadowStrength, "m_ShadowStrength", 0);
    transfer.Transfer(m_ShadowBias, "m_ShadowBias", 0);
    transfer.Transfer(m_ShadowNormalBias, "m_ShadowNormalBias", 0);
    transfer.Transfer(m_Cookie, "m_Cookie", 0);
    transfer.Transfer(m_Flare, "m_Flare", 0);
    transfer.Transfer(m_DrawHalo, "m_DrawHalo", 0);
    transfer.Transfer(m_ActuallyLightmapped, "m_ActuallyLightmapped", 0);
    transfer.Align();
    transfer.Transfer(m_CullingMask, "m_CullingMask", 0);
    transfer.Transfer(m_RenderMode, "m_RenderMode", 0);
    transfer.Transfer(m_Lightmapping, "m_Lightmapping", 0);
}
