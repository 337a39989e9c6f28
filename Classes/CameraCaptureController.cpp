/*
 * Configures a camera, streams its frames and passes each one on as a texture. initCapture must
 * succeed before start does anything; the stream then calls captureOutput, which samples the frame
 * into the controller's sampling state and hands the handle to the record in userData. pause ends
 * the stream but keeps the set-up, so start can resume it, while stop gives up the device and the
 * sampling state and calls for a new initCapture.
 */
#include "Classes/CameraCaptureController.h"

#include <cmath>
#include <limits>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Textures/CapturedCameraTexture.h"

namespace
{
struct PresetEntry
{
    int32_t width, height;
    CapturePreset preset;
};
const PresetEntry kPresets[] = {{352, 288, kCapturePreset352x288},
                                {640, 480, kCapturePreset640x480},
                                {1280, 720, kCapturePreset1280x720},
                                {1920, 1080, kCapturePreset1920x1080}};
} // namespace

int32_t GetCameraAuthorization(int32_t mediaKind)
{
    if (mediaKind == 2)
        return 1;
    if (mediaKind != 1)
        return 2;
    // Having no camera at all also counts as authorised; initCapture reports that case itself.
    std::shared_ptr<AVCaptureDevice> device = AVCaptureDefaultVideoDevice();
    return device != nullptr && !device->mayOpen() ? 2 : 1;
}

CameraCaptureController::~CameraCaptureController()
{
    stop();
}

bool CameraCaptureController::initCapture(const std::shared_ptr<AVCaptureDevice>& device, int32_t width,
                                          int32_t height, float fps)
{
    if (GetCameraAuthorization(1) == 2 || (device != nullptr && !device->mayOpen()))
    {
        ErrorString("Camera capture: the camera may not be opened (permission denied)");
        return false;
    }
    if (device == nullptr)
    {
        ErrorString("Camera capture: no camera on this machine");
        return false;
    }
    // Reached only once the checks have passed, so a refused call leaves an earlier session
    // running. It also releases the old sampling state, which InitCMVideoSampling below would
    // overwrite.
    stop();
    m_CaptureDevice = device;
    AVFrameRateRange range;
    if (pickFrameRateRange(fps, range))
    {
        // Durations are the inverse of rates, so the ends swap: a range of 15 to 30 gives a
        // minimum of 1/30 and a maximum of 1/15 of a second.
        m_CaptureDevice->activeMinFrameDuration = 1.0 / range.maxFrameRate;
        m_CaptureDevice->activeMaxFrameDuration = 1.0 / range.minFrameRate;
    }
    else if (std::isfinite(fps) && fps >= 1)
    {
        // The rate is cut to a whole number, 29.97 becoming 29, and capped before the cast, since
        // a huge float would not fit an int32_t.
        const int32_t whole = fps >= 1000000.0f ? 1000000 : (int32_t)fps;
        m_CaptureDevice->activeMinFrameDuration = 1.0 / whole;
    }
    else
    {
        // A rate below 1 would be a frame duration of 1/0.
        WarningString(
            "Camera capture: frame rate below 1 or not a number; the camera's default rate is kept");
    }
    m_SessionPreset = pickPresetFromWidth(width, height);
    // kCapturePresetHigh has no table entry, so with it the device keeps its current format.
    for (const PresetEntry& entry : kPresets)
        if (entry.preset == m_SessionPreset)
            m_CaptureDevice->setActiveFormat(entry.width, entry.height);
    InitCMVideoSampling(&m_CMVideoSampling);
    m_Width = m_Height = 0;
    m_Configured = true;
    return true;
}

// Picks the supported preset nearest in width; height plays no part. For a width of 1000 the
// distances are 648, 360, 280 and 920, so 1280x720 wins, or 640x480 if the camera lacks it. On a
// tie the earlier, smaller entry stays. The starting bestWidth is only a far-off value for the
// first entry to beat.
int32_t CameraCaptureController::pickPresetFromWidth(int32_t width, int32_t) const
{
    int32_t bestWidth = -10000;
    int32_t choice = -1;
    for (const PresetEntry& entry : kPresets)
    {
        const int64_t distance = std::llabs((int64_t)width - entry.width);
        const int64_t best = std::llabs((int64_t)width - bestWidth);
        if (distance < best && m_CaptureDevice != nullptr &&
            m_CaptureDevice->supportsSize(entry.width, entry.height))
        {
            choice = entry.preset;
            bestWidth = entry.width;
        }
    }
    if (choice < 0)
    {
        ErrorString("Cannot pick capture preset");
        return kCapturePresetHigh;
    }
    return choice;
}

bool CameraCaptureController::pickFrameRateRange(float fps, AVFrameRateRange& range) const
{
    AVCaptureDeviceFormat format;
    if (m_CaptureDevice == nullptr || !m_CaptureDevice->activeFormat(format))
        return false;
    double bestDistance = std::numeric_limits<double>::infinity();
    bool found = false;
    for (const AVFrameRateRange& r : format.videoSupportedFrameRateRanges)
    {
        // Clamps the rate into the range, so the distance is 0 when it lies inside. For 60, a
        // range of 1 to 30 is 30 away and one of 15 to 50 is 10 away, so the second wins. A NaN or
        // infinite rate never compares as nearer, so nothing is found.
        const double v = std::fmin(std::fmax((double)fps, r.minFrameRate), r.maxFrameRate);
        const double distance = std::fabs((double)fps - v);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            range = r;
            found = true;
        }
    }
    if (!found)
        ErrorString("Cannot pick frame rate range");
    return found;
}

void CameraCaptureController::start()
{
    if (!m_Configured || m_Running)
        return;
    std::string error;
    // The callback holds the token weakly, so it does not keep it alive, and tests it before
    // touching this, which may be gone by then.
    std::weak_ptr<bool> alive = m_Alive;
    const bool started = m_CaptureDevice->startStreaming(
        [this, alive](CVPixelBufferRef frame)
        {
            if (!alive.expired())
                captureOutput(frame);
        },
        error);
    if (!started)
    {
        ErrorString(("Camera capture: " + error).c_str());
        return;
    }
    m_Running = true;
}

// The token stays in place, so frames already queued are still delivered after a pause.
void CameraCaptureController::pause()
{
    if (m_Running)
        m_CaptureDevice->stopStreaming();
    m_Running = false;
}

void CameraCaptureController::stop()
{
    // The stream must end while m_CaptureDevice is still set, as pause calls through it.
    pause();
    // Frames already on the main queue find the controller gone.
    m_Alive = std::make_shared<bool>(true);
    m_CaptureDevice.reset();
    m_Configured = false;
    ReleaseCMVideoSampling(&m_CMVideoSampling);
}

void CameraCaptureController::captureOutput(CVImageBufferRef frame)
{
    size_t w = 0, h = 0;
    const intptr_t texture = SampleCVImageBuffer(&m_CMVideoSampling, frame, &w, &h);
    m_Width = w;
    m_Height = h;
    SetCapturedCameraTexture(texture, userData);
}
