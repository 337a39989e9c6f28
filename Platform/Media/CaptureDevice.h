#pragma once
// Cameras: the V4L2 capture nodes (/dev/video*) through libv4l2, behind a device interface so tests
// put in a generated camera. Frames stream on a thread of the device's own; the newest frame is handed
// to the main queue as a BGRA pixel buffer. With no capture node there is no default device.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Media/MediaTypes.h"

struct AVFrameRateRange
{
    double minFrameRate = 0, maxFrameRate = 0;
};

struct AVCaptureDeviceFormat
{
    int32_t width = 0, height = 0;
    std::vector<AVFrameRateRange> videoSupportedFrameRateRanges;
};

class AVCaptureDevice
{
public:
    virtual ~AVCaptureDevice();
    virtual std::string uniqueID() const = 0;
    // False when the node exists but this process may not open it.
    virtual bool mayOpen() const = 0;
    virtual std::vector<AVCaptureDeviceFormat> formats() const = 0;
    // The format the device is set to (the first one until a session picks one); false with none.
    bool activeFormat(AVCaptureDeviceFormat& format) const;
    void setActiveFormat(int32_t width, int32_t height);
    bool supportsSize(int32_t width, int32_t height) const;
    // The frame duration range asked for (seconds); 0 keeps the device's default rate.
    double activeMinFrameDuration = 0, activeMaxFrameDuration = 0;

    // Streams the active format at the active rate; each frame goes to the sink on the main queue
    // (only the newest one when the main thread falls behind). False with the reason.
    bool startStreaming(std::function<void(CVPixelBufferRef)> sink, std::string& error);
    void stopStreaming();
    bool isStreaming() const { return m_Thread.joinable(); }

protected:
    // The capture thread's work: open, then frames until told to stop. Each frame is BGRA.
    virtual bool openStream(int32_t width, int32_t height, double fps, std::string& error) = 0;
    // Null at a failure (the stream ends); waits for the next frame otherwise.
    virtual CVPixelBufferRef readFrame(const std::atomic<bool>& stop) = 0;
    virtual void closeStream() = 0;
    double streamFrameRate() const;

private:
    void deliver(CVPixelBufferRef frame);
    int32_t m_ActiveWidth = 0, m_ActiveHeight = 0;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::shared_ptr<struct CaptureDelivery> m_Delivery;
};

// The capture nodes; empty when there is none (CI).
std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevicesWithVideo();
// The first capture node, or the device a test installed; null without any.
std::shared_ptr<AVCaptureDevice> AVCaptureDefaultVideoDevice();
void AVSetDefaultVideoDeviceForTests(std::shared_ptr<AVCaptureDevice> device);

// YUYV (4:2:2, Y0 U Y1 V) to BGRA, BT.601 studio range.
void ConvertYUYVToBGRA(const uint8_t* yuyv, size_t yuyvStride, int32_t width, int32_t height, uint8_t* bgra,
                       size_t bgraStride);
