/*
 * Streams painted YUYV pictures in place of a sensor. openStream fixes the size and rate and
 * restarts the count; readFrame then waits one frame time, paints the next number and converts the
 * picture to a BGRA pixel buffer. The counter is atomic, so framesMade can be read while another
 * thread streams.
 */
#include "Tests/Support/Media/GeneratedCamera.h"

#include <chrono>
#include <thread>

#include "Tests/Support/Media/TestClips.h"

GeneratedCamera::~GeneratedCamera()
{
    // Stops here because the overrides and m_YUYV are gone once the base destructor runs.
    stopStreaming();
}

std::vector<AVCaptureDeviceFormat> GeneratedCamera::formats() const
{
    const std::vector<AVFrameRateRange> ranges = {{15, 20}, {24, 30}};
    return {AVCaptureDeviceFormat{640, 480, ranges}, AVCaptureDeviceFormat{1280, 720, ranges}};
}

void GeneratedCamera::Paint(int n, int32_t width, int32_t height, std::vector<uint8_t>& yuyv)
{
    yuyv.assign((size_t)width * (size_t)height * 2, 0);
    // Frame 100 at width 640 puts the column at 800 % 640 = 160.
    const int32_t column = (n * 8) % width;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; x += 2)
        {
            // Four bytes hold two pixels as Y U Y V, so width must be even.
            uint8_t* p = yuyv.data() + ((size_t)y * width + x) * 2;
            uint8_t luma = 16;
            if (y < height / 2)
            {
                const int bar = x * 8 / width;
                // Frame 5 is binary 101, so bars 0 and 2 are lit.
                luma = ((n >> bar) & 1) ? 235 : 16;
            }
            else if (x / 2 == column / 2)
                luma = 235;
            p[0] = luma;
            p[1] = 128;
            p[2] = luma;
            p[3] = 128;
        }
}

bool GeneratedCamera::openStream(int32_t width, int32_t height, double fps, std::string& error)
{
    if (!m_MayOpen)
    {
        error = "permission denied";
        return false;
    }
    m_Width = width;
    m_Height = height;
    m_Rate = fps;
    m_Frames.store(0);
    return true;
}

CVPixelBufferRef GeneratedCamera::readFrame(const std::atomic<bool>& stop)
{
    // 30 fps gives 33333 microseconds; a rate of 0 or less counts as 30.
    const auto wait = std::chrono::microseconds((long)(1e6 / (m_Rate > 0 ? m_Rate : 30)));
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!stop.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (stop.load())
        return nullptr;
    const int n = m_Frames.fetch_add(1);
    Paint(n, m_Width, m_Height, m_YUYV);
    CVPixelBufferRef frame = CVPixelBufferCreate(m_Width, m_Height);
    if (frame == nullptr)
        return nullptr;
    ConvertYUYVToBGRA(m_YUYV.data(), (size_t)m_Width * 2, m_Width, m_Height, frame->baseAddress(),
                      frame->bytesPerRow());
    return frame;
}
