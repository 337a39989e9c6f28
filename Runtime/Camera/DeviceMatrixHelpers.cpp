/*
 * Loads the matrices and viewport that screen-space drawing needs straight into the graphics
 * device, and publishes the view frustum as shader values. The set-up functions overwrite device
 * state and keep nothing of it, so a caller that needs the old matrices creates a state record
 * first and lets its destructor put them back. Those destructors also refresh the world clip
 * planes, which the set-up functions leave alone.
 */
#include "Runtime/Camera/DeviceMatrixHelpers.h"

#include <array>

#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"

// The sign depends on what is bound at the time of the call: +0.5 with a colour surface in slot 0,
// -0.5 without one. Render targets therefore have to be set first.
void GetHalfTexelOffset(GfxDevice& device, float& x, float& y)
{
    x = y = 0.0f;
    if (!GetGraphicsCaps().usesHalfTexelOffset)
        return;
    const float value = device.GetActiveRenderColorSurface(0) != nullptr ? 0.5f : -0.5f;
    x = y = value;
}

void ApplyHalfTexelOffset(GfxDevice& device, bool flip, Matrix4x4f& matrix)
{
    float x = 0.0f, y = 0.0f;
    GetHalfTexelOffset(device, x, y);
    if (flip)
        y = -y;
    // Taking x times the scale off the translation equals moving the input by -x before the
    // matrix: with a scale of 0.02 and x = 0.5 the translation drops by 0.01.
    matrix.Get(0, 3) -= x * matrix.Get(0, 0);
    matrix.Get(1, 3) -= y * matrix.Get(1, 1);
}

void UpdateDeviceWorldClipPlanes(GfxDevice& device)
{
    static const char* const kNames[6] = {"vexel_CameraWorldClipPlanes0", "vexel_CameraWorldClipPlanes1",
                                          "vexel_CameraWorldClipPlanes2", "vexel_CameraWorldClipPlanes3",
                                          "vexel_CameraWorldClipPlanes4", "vexel_CameraWorldClipPlanes5"};
    // The name tables are fixed: the indices are looked up once.
    static const auto kIndices = []
    {
        std::array<int32_t, 6> indices;
        for (int i = 0; i < 6; ++i)
        {
            // A name that the lookup does not fill in keeps -1, and the loop below passes over it.
            indices[(size_t)i] = -1;
            FindBuiltinVectorParam(kNames[i], &indices[(size_t)i]);
        }
        return indices;
    }();
    Plane planes[6];
    // The world matrix is left out of the product, so the planes come out in world space. View and
    // projection must already be on the device.
    ExtractFrustumPlanes(device.GetProjectionMatrix() * device.GetViewMatrix(), planes);
    for (int i = 0; i < 6; ++i)
        if (kIndices[(size_t)i] >= 0)
            if (Vector4f* vector = GetBuiltinShaderParamValues().GetVector(kIndices[(size_t)i]))
                *vector = Vector4f(planes[i].a, planes[i].b, planes[i].c, planes[i].d);
}

void SetOrthoProjectionForRect(const Rectf& rect, GfxDevice& device, bool setIdentityView, bool flip)
{
    Matrix4x4f projection;
    GetOrthoMatrixForRect(rect, projection);
    ApplyHalfTexelOffset(device, flip, projection);
    device.SetProjectionMatrix(projection);
    if (setIdentityView)
        device.SetViewMatrix(Matrix4x4f());
}

void SetFullScreenOrthoProjection(int32_t flags, GfxDevice& device, float nearPlane, float farPlane)
{
    float cx = 0.0f, cy = 0.0f;
    if ((flags & 1) == 0 && GetGraphicsCaps().usesHalfTexelOffset)
    {
        const RectInt viewport = device.GetViewport();
        // An empty viewport would divide by zero, so the box then stays unshifted.
        if (viewport.width > 0 && viewport.height > 0)
        {
            // Half a pixel, measured in a box one unit wide: 0.0025 for a viewport of 200 pixels.
            cx = 0.5f / (float)viewport.width;
            cy = (device.GetActiveRenderColorSurface(0) != nullptr ? 0.5f : -0.5f) / (float)viewport.height;
        }
    }
    Matrix4x4f projection;
    projection.SetOrtho(cx, cx + 1.0f, cy, cy + 1.0f, nearPlane, farPlane);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Matrix4x4f());
}

void SetupScreenPixelOrtho(GfxDevice& device)
{
    ScreenManager* screen = GetScreenManagerPtr();
    // Without a screen manager the rectangle is empty.
    const float width = screen != nullptr ? (float)screen->GetWidth() : 0.0f;
    const float height = screen != nullptr ? (float)screen->GetHeight() : 0.0f;
    const Rectf rect(0.0f, 0.0f, width, height);
    device.SetViewport(RoundRectToPixels(rect));
    SetOrthoProjectionForRect(rect, device, true, false);
}

void SetViewportFromRect(GfxDevice& device, const Rectf& rect)
{
    device.SetViewport(RoundRectToPixels(rect));
}

DeviceMatrixState::DeviceMatrixState(GfxDevice& device)
    : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()),
      m_Projection(device.GetProjectionMatrix())
{
}

DeviceMatrixState::~DeviceMatrixState()
{
    // The matrices go back before the planes are refreshed, because the refresh reads projection
    // and view from the device.
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(m_World);
    UpdateDeviceWorldClipPlanes(m_Device);
}

DeviceViewProjectionState::DeviceViewProjectionState(GfxDevice& device)
    : m_Device(device), m_View(device.GetViewMatrix()), m_Projection(device.GetProjectionMatrix())
{
}

// The world matrix is not part of this record, so a change made to it in the meantime stays.
DeviceViewProjectionState::~DeviceViewProjectionState()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    UpdateDeviceWorldClipPlanes(m_Device);
}
