#pragma once
// Runs one camera and turns every frame into a GPU texture, handed to the engine's camera-capture
// texture record named by userData. Nothing in the engine makes one; test scripts do.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/CMVideoSampling.h"
#include "Platform/Media/CaptureDevice.h"

// 0 not yet determined, 1 authorised, 2 refused. Kind 1 is the camera: 2 when the default camera's
// node exists but may not be opened, else 1. Kind 2 (the microphone) is 1: nothing asks here. Any
// other kind is 2.
int32_t GetCameraAuthorization(int32_t mediaKind);

// The session presets by width.
enum CapturePreset : int32_t
{
    kCapturePresetHigh = 0,
    kCapturePreset352x288 = 352,
    kCapturePreset640x480 = 640,
    kCapturePreset1280x720 = 1280,
    kCapturePreset1920x1080 = 1920,
};

class CameraCaptureController
{
public:
    CameraCaptureController() = default;
    ~CameraCaptureController();
    CameraCaptureController(const CameraCaptureController&) = delete;
    CameraCaptureController& operator=(const CameraCaptureController&) = delete;

    bool initCapture(const std::shared_ptr<AVCaptureDevice>& device, int32_t width, int32_t height,
                     float fps);
    void start();
    void pause();
    void stop();
    int32_t pickPresetFromWidth(int32_t width, int32_t height) const;
    // False when no range fits (the text is logged); the chosen range otherwise.
    bool pickFrameRateRange(float fps, AVFrameRateRange& range) const;
    // One frame, on the main thread.
    void captureOutput(CVImageBufferRef frame);

    const std::shared_ptr<AVCaptureDevice>& captureDevice() const { return m_CaptureDevice; }
    int32_t sessionPreset() const { return m_SessionPreset; }
    bool isRunning() const { return m_Running; }
    // The engine's camera-capture texture record.
    void* userData = nullptr;
    uint64_t width() const { return m_Width; }
    uint64_t height() const { return m_Height; }

private:
    std::shared_ptr<AVCaptureDevice> m_CaptureDevice;
    bool m_Configured = false;
    bool m_Running = false;
    int32_t m_SessionPreset = kCapturePresetHigh;
    CMVideoSampling m_CMVideoSampling;
    uint64_t m_Width = 0, m_Height = 0;
    // Frames already queued for the main thread check it: a stopped controller takes none.
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};
