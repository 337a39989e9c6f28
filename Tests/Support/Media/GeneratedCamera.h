#pragma once
// A camera of our own for the capture tests: YUYV frames of a moving pattern at 640x480 and 1280x720,
// frame-rate ranges 15-20 and 24-30 fps. Each frame shows its number as the clip's eight bars in the
// upper half and a bright column moving 8 pixels a frame in the lower half.
#include <atomic>
#include <vector>

#include "Platform/Media/CaptureDevice.h"

class GeneratedCamera : public AVCaptureDevice
{
public:
    explicit GeneratedCamera(bool mayOpen = true) : m_MayOpen(mayOpen) {}
    ~GeneratedCamera() override;
    std::string uniqueID() const override { return "generated"; }
    bool mayOpen() const override { return m_MayOpen; }
    std::vector<AVCaptureDeviceFormat> formats() const override;
    int32_t streamedWidth() const { return m_Width; }
    double streamedRate() const { return m_Rate; }
    int framesMade() const { return m_Frames.load(); }
    // The YUYV picture of frame n.
    static void Paint(int n, int32_t width, int32_t height, std::vector<uint8_t>& yuyv);

protected:
    bool openStream(int32_t width, int32_t height, double fps, std::string& error) override;
    CVPixelBufferRef readFrame(const std::atomic<bool>& stop) override;
    void closeStream() override {}

private:
    bool m_MayOpen;
    int32_t m_Width = 0, m_Height = 0;
    double m_Rate = 0;
    std::atomic<int> m_Frames{0};
    std::vector<uint8_t> m_YUYV;
};
