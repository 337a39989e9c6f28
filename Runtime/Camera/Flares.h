#pragma once
// Lens flares: textured quads drawn in view space along the line from a light's screen position
// through the screen centre. The flare manager keeps one record per flare source and, per camera
// with an active flare layer, one brightness per flare that fades in while the source is on screen
// and not hidden behind a collider, and out otherwise. Main thread only.
#include <cstdint>
#include <map>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class Camera;
class Texture;

struct FlareElement
{
    int32_t imageIndex = 0;
    // 0 at the source, 1 at the screen centre.
    float position = 0.0f;
    float size = 10.0f;
    ColorRGBA color{1.0f, 1.0f, 1.0f, 1.0f};
    bool useLightColor = true;
    bool rotate = false;
    bool zoom = true;
    bool fade = true;

    static const char* GetTypeString() { return "FlareElement"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(imageIndex, "m_ImageIndex", 0);
        transfer.Transfer(position, "m_Position", 0);
        transfer.Transfer(size, "m_Size", 0);
        transfer.Transfer(color, "m_Color", 0);
        transfer.Transfer(useLightColor, "m_UseLightColor", 0);
        transfer.Transfer(rotate, "m_Rotate", 0);
        transfer.Transfer(zoom, "m_Zoom", 0);
        transfer.Transfer(fade, "m_Fade", 0);
        transfer.Align();
    }
};

struct FlareTextureTarget
{
    static constexpr int32_t kClassID = ClassID::Texture;
};

// The flare asset: a texture of images in one of the layouts and the elements drawn from them.
class Flare : public NamedObject
{
public:
    static constexpr int32_t kClassID = 121;
    // More elements than this in a stored flare are refused: each is a quad of every frame's chunk.
    static constexpr int32_t kMaxElements = 1024;

    explicit Flare(MemoryLabel label);
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
    // Non-finite numbers take their defaults and a negative layout 0, each with a warning.
    void CheckConsistency() override;
    static void RegisterClass();
    static void InitializeClass();
    static void CleanupClass();
    static void RegisterClassCallbacksEntry();

    Texture* GetTexture() const;
    // The image rectangle [uA, uB] x [vA, vB] of image k in the layout, shrunk by the half-texel border.
    void GetImageRect(int32_t image, float& uA, float& uB, float& vA, float& vB);

    PPtr<FlareTextureTarget> m_FlareTexture;
    int32_t m_TextureLayout;
    dynamic_array<FlareElement> m_Elements;
    bool m_UseFog;
    // Half a texel in u and v; -1 until first use.
    float m_HalfTexelX;
    float m_HalfTexelY;
};

template <class TransferFunction> void Flare::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_FlareTexture, "m_FlareTexture", 0);
    transfer.Transfer(m_TextureLayout, "m_TextureLayout", 0);
    transfer.Transfer(m_Elements, "m_Elements", 0);
    transfer.Transfer(m_UseFog, "m_UseFog", 0);
    transfer.Align();
}

// The camera's flare layer: while enabled and active its camera draws the flares after its scene.
class FlareLayer : public Behaviour
{
public:
    static constexpr int32_t kClassID = 124;

    explicit FlareLayer(MemoryLabel label);
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Behaviour::Transfer(transfer);
    }
    void AddToManager() override;
    void RemoveFromManager() override;
    static void RegisterClass();
    static void RegisterClassCallbacksEntry();

private:
    // The camera whose brightness array this layer added (0 = none).
    int32_t m_CameraID;
};

struct FlareRecordEntry
{
    ColorRGBA color{0.0f, 0.0f, 0.0f, 0.0f};
    // The position, or for a directional source the light's forward direction.
    Vector3f position{0.0f, 0.0f, 0.0f};
    int32_t flareID = 0;
    uint32_t layers = 0xFFFFFFFFu;
    uint32_t ignoredLayers = 0xFFFFFFFFu;
    float brightness = 0.0f;
    float fadeSpeed = 3.0f;
    bool directional = false;
    bool used = true;
};

struct FlareVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(FlareVertex) == 24, "a flare vertex is 24 bytes");

class FlareManager
{
public:
    FlareManager();

    int32_t AddFlare();
    // Handles outside the records are ignored.
    void UpdateFlare(int32_t handle, int32_t flareID, const Vector3f& position, bool directional,
                     const ColorRGBA& color, uint32_t layers, uint32_t ignoredLayers, float brightness,
                     float fadeSpeed);
    void DeleteFlare(int32_t handle);

    // Brightness arrays by camera instance ID: a camera destroyed takes its fades with it.
    void AddCamera(int32_t cameraID);
    void RemoveCamera(int32_t cameraID);
    const dynamic_array<float>* FindBrightness(int32_t cameraID) const;

    // The visibility update and the drawing for the current camera.
    void RenderFlares();
    // Only the fades of the camera, with this frame step (seconds).
    void UpdateVisibility(Camera& camera, float deltaTime);

    const dynamic_array<FlareRecordEntry>& GetRecords() const { return m_Records; }

private:
    void DrawFlare(Flare& flare, const FlareRecordEntry& record, const Vector3f& p, float brightness);

    dynamic_array<FlareRecordEntry> m_Records;
    std::map<int32_t, dynamic_array<float>> m_Brightness;
};

FlareManager& GetFlareManager();
FlareManager* GetFlareManagerPtr();
// The camera's post-scene flare step: the flares when its game object has an enabled flare layer.
void RenderCameraFlares(Camera& camera);
