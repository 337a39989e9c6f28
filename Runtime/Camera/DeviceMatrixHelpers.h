#pragma once
// The device-side helpers of full-screen passes and GUI drawing: orthographic set-ups, half-texel
// offsets, world clip planes, and records that save the device's matrices and put them back.
#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Math/Matrix4x4.h"

class GfxDevice;

// Offsets of devices that sample at texel corners (a device capability); 0 elsewhere.
void GetHalfTexelOffset(GfxDevice& device, float& x, float& y);
void ApplyHalfTexelOffset(GfxDevice& device, bool flip, Matrix4x4f& matrix);
// The device's projection x view as six world planes in "vexel_CameraWorldClipPlanes0" .. "5".
void UpdateDeviceWorldClipPlanes(GfxDevice& device);
void SetOrthoProjectionForRect(const Rectf& rect, GfxDevice& device, bool setIdentityView, bool flip);
// Unless flags bit 0: with half-texel offsets the box is shifted by half a pixel.
void SetFullScreenOrthoProjection(int32_t flags, GfxDevice& device, float nearPlane, float farPlane);
void SetupScreenPixelOrtho(GfxDevice& device);
void SetViewportFromRect(GfxDevice& device, const Rectf& rect);

// Saves the device's world, view and projection matrices; puts them back (projection, view, world)
// and refreshes the world clip planes when it goes.
class DeviceMatrixState
{
public:
    explicit DeviceMatrixState(GfxDevice& device);
    ~DeviceMatrixState();
    DeviceMatrixState(const DeviceMatrixState&) = delete;
    DeviceMatrixState& operator=(const DeviceMatrixState&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// The same for view and projection only.
class DeviceViewProjectionState
{
public:
    explicit DeviceViewProjectionState(GfxDevice& device);
    ~DeviceViewProjectionState();
    DeviceViewProjectionState(const DeviceViewProjectionState&) = delete;
    DeviceViewProjectionState& operator=(const DeviceViewProjectionState&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// Sixteen matrices and a depth; kept for the scripting interface, which never pushes on them here.
struct MatrixStack
{
    Matrix4x4f matrices[16];
    int32_t depth = 1;
    void Reset()
    {
        depth = 1;
        matrices[0].SetIdentity();
    }
};
