/*
 * Streams camera frames from a capture thread to a sink on the main thread, and implements the
 * camera on V4L2 nodes. startStreaming opens the device through the virtual openStream, then its
 * thread loops over readFrame and passes each frame to deliver, which keeps only the newest in a
 * shared CaptureDelivery and queues one hop to the main thread. stopStreaming joins the thread
 * before it closes the stream, then closes the delivery so that a late hop calls nothing.
 * V4L2CaptureDevice learns its sizes and rates once, at construction, with a descriptor separate
 * from the one used for streaming.
 */
#include "Platform/Media/CaptureDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <libv4l2.h>

#include "Platform/Host/Host.h"

// The newest frame waiting for the main queue; one hop queued at a time.
struct CaptureDelivery
{
    // Guards the fields below, which the capture thread, the main thread and stopStreaming share.
    std::mutex mutex;
    // Owned: whoever replaces or takes the frame has to release it.
    CVPixelBufferRef pending = nullptr;
    // True from the queueing of a hop until that hop takes the pending frame.
    bool hopQueued = false;
    bool closed = false;
    std::function<void(CVPixelBufferRef)> sink;
    // Releases a frame that no hop took.
    ~CaptureDelivery() { CFRelease(pending); }
};

// Destroying a joinable std::thread ends the process, hence the join. closeStream cannot be called
// from here, because the derived part is already gone; a derived destructor has to call
// stopStreaming itself.
AVCaptureDevice::~AVCaptureDevice()
{
    // Derived classes stop their stream first; this is the last guard.
    if (m_Thread.joinable())
    {
        m_Stop.store(true);
        m_Thread.join();
    }
}

bool AVCaptureDevice::activeFormat(AVCaptureDeviceFormat& format) const
{
    const std::vector<AVCaptureDeviceFormat> all = formats();
    if (all.empty())
        return false;
    for (const AVCaptureDeviceFormat& f : all)
        if (f.width == m_ActiveWidth && f.height == m_ActiveHeight)
        {
            format = f;
            return true;
        }
    // Reached while no size was chosen (0 x 0 matches no usable format), or when the chosen one is
    // not in the list.
    format = all.front();
    return true;
}

// An unsupported size is ignored and the former choice stays. A running stream keeps its size, as
// startStreaming reads the choice only when it opens the device.
void AVCaptureDevice::setActiveFormat(int32_t width, int32_t height)
{
    if (supportsSize(width, height))
    {
        m_ActiveWidth = width;
        m_ActiveHeight = height;
    }
}

bool AVCaptureDevice::supportsSize(int32_t width, int32_t height) const
{
    for (const AVCaptureDeviceFormat& f : formats())
        if (f.width == width && f.height == height)
            return true;
    return false;
}

// The shortest duration is the fastest rate: 0.04 s gives 25 frames per second. Without one,
// ranges topping out at 15 and 30 give 30, and a format that lists no rates gets 30 as well.
double AVCaptureDevice::streamFrameRate() const
{
    // The fastest rate of the asked range; the format's top rate when nothing was asked.
    if (activeMinFrameDuration > 0)
        return 1.0 / activeMinFrameDuration;
    AVCaptureDeviceFormat format;
    double best = 30;
    if (activeFormat(format) && !format.videoSupportedFrameRateRanges.empty())
    {
        best = 0;
        for (const AVFrameRateRange& r : format.videoSupportedFrameRateRanges)
            best = std::max(best, r.maxFrameRate);
    }
    return best > 0 ? best : 30;
}

// Runs on the capture thread and takes over the caller's reference to the frame. If A, B and C
// arrive before the main thread gets to run, A queues the hop, B and C each replace the pending
// frame, and the sink sees only C.
void AVCaptureDevice::deliver(CVPixelBufferRef frame)
{
    std::shared_ptr<CaptureDelivery> delivery = m_Delivery;
    std::lock_guard<std::mutex> lock(delivery->mutex);
    CFRelease(delivery->pending);
    delivery->pending = frame;
    if (delivery->hopQueued)
        return;
    delivery->hopQueued = true;
    // The hop captures the delivery and not the device, so it may run after the device is
    // destroyed. It is queued with the mutex held and locks that mutex itself, so it must run
    // later, not inside this call.
    HostPerformOnMainThread(
        [delivery]()
        {
            CVPixelBufferRef newest = nullptr;
            std::function<void(CVPixelBufferRef)> sink;
            {
                std::lock_guard<std::mutex> lock(delivery->mutex);
                newest = delivery->pending;
                delivery->pending = nullptr;
                // Cleared in the same locked step that takes the frame, so a frame arriving
                // afterwards queues a new hop and is not left waiting.
                delivery->hopQueued = false;
                if (!delivery->closed)
                    sink = delivery->sink;
            }
            // Called outside the lock, so the capture thread is not held up by a slow sink and the
            // sink itself may call stopStreaming. The local copy keeps the function alive when
            // that call clears the stored one.
            if (newest != nullptr && sink)
                sink(newest);
            // The hop's reference ends here; a sink that needs the frame for longer must retain
            // it.
            CFRelease(newest);
        });
}

bool AVCaptureDevice::startStreaming(std::function<void(CVPixelBufferRef)> sink, std::string& error)
{
    // A second start changes nothing and leaves the first sink in place. The thread stays joinable
    // even after a failed read has ended its loop, so stopStreaming has to come before a restart.
    if (m_Thread.joinable())
        return true;
    AVCaptureDeviceFormat format;
    if (!activeFormat(format))
    {
        error = "the camera has no frame format";
        return false;
    }
    const double fps = streamFrameRate();
    if (!openStream(format.width, format.height, fps, error))
        return false;
    // A new delivery for each stream: a hop left from the previous one still holds the old, closed
    // delivery and cannot reach the new sink. Both this and m_Stop must be set before the thread
    // starts, since the thread reads them.
    m_Delivery = std::make_shared<CaptureDelivery>();
    m_Delivery->sink = std::move(sink);
    m_Stop.store(false);
    m_Thread = std::thread(
        [this]()
        {
            while (!m_Stop.load())
            {
                CVPixelBufferRef frame = readFrame(m_Stop);
                if (frame == nullptr)
                    break;
                deliver(frame);
            }
        });
    return true;
}

void AVCaptureDevice::stopStreaming()
{
    // Without a thread there may be no delivery yet, so the code below must not run.
    if (!m_Thread.joinable())
        return;
    m_Stop.store(true);
    // Waits for the readFrame call in progress, so the stream is not closed under it. The capture
    // thread must not call this, as it would be joining itself.
    m_Thread.join();
    closeStream();
    // A hop already queued finds the delivery closed and drops its frame.
    std::lock_guard<std::mutex> lock(m_Delivery->mutex);
    m_Delivery->closed = true;
    m_Delivery->sink = nullptr;
}

// Four source bytes give two pixels that share U and V. The factors are scaled by 256, so adding
// 128 and shifting by 8 rounds the result. Y 81, U 90, V 240 gives c = 19370, u = -38, v = 112:
// blue comes to -1 and is clamped to 0, green is 0 and red 255.
void ConvertYUYVToBGRA(const uint8_t* yuyv, size_t yuyvStride, int32_t width, int32_t height, uint8_t* bgra,
                       size_t bgraStride)
{
    auto clamp = [](int v) { return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    for (int32_t y = 0; y < height; ++y)
    {
        const uint8_t* src = yuyv + (size_t)y * yuyvStride;
        uint8_t* dst = bgra + (size_t)y * bgraStride;
        for (int32_t x = 0; x + 1 < width + 1 && x < width; x += 2)
        {
            const int u = src[1] - 128, v = src[3] - 128;
            // With an odd width the last pair writes only its first pixel, but the source row must
            // still hold all four bytes: a width of 3 needs 8 bytes per row.
            for (int k = 0; k < 2 && x + k < width; ++k)
            {
                const int c = 298 * ((k == 0 ? src[0] : src[2]) - 16);
                uint8_t* p = dst + (size_t)(x + k) * 4;
                p[0] = clamp((c + 516 * u + 128) >> 8);
                p[1] = clamp((c - 100 * u - 208 * v + 128) >> 8);
                p[2] = clamp((c + 409 * v + 128) >> 8);
                p[3] = 255;
            }
            src += 4;
        }
    }
}

// V4L2 nodes

namespace
{
// Repeats a call that a signal interrupted, so callers see only real failures.
int Ioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do
        r = v4l2_ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

class V4L2CaptureDevice : public AVCaptureDevice
{
public:
    explicit V4L2CaptureDevice(std::string path) : m_Path(std::move(path)) { probe(); }
    // Stops here and not in the base class, while readFrame and closeStream can still be called.
    ~V4L2CaptureDevice() override { stopStreaming(); }
    std::string uniqueID() const override { return m_Path; }
    bool mayOpen() const override { return access(m_Path.c_str(), R_OK | W_OK) == 0; }
    std::vector<AVCaptureDeviceFormat> formats() const override { return m_Formats; }
    bool isCapture() const { return m_Capture; }

protected:
    bool openStream(int32_t width, int32_t height, double fps, std::string& error) override
    {
        m_Fd = v4l2_open(m_Path.c_str(), O_RDWR);
        if (m_Fd < 0)
        {
            error = "cannot open " + m_Path + ": " + strerror(errno);
            return false;
        }
        // libv4l2 converts whatever the driver gives to RGB24 for us.
        v4l2_format fmt = {};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = (uint32_t)width;
        fmt.fmt.pix.height = (uint32_t)height;
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        // The driver may adjust the request and still report success, so the format and size it
        // returned are checked as well.
        if (Ioctl(m_Fd, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24 ||
            !CVPixelBufferSizeIsAcceptable(fmt.fmt.pix.width, fmt.fmt.pix.height))
        {
            error = "cannot set an RGB frame format on " + m_Path;
            // No thread is started after a failure, so stopStreaming would return early and leave
            // the descriptor open.
            closeStream();
            return false;
        }
        // From here on the granted size counts, which can differ from the requested one.
        m_Width = (int32_t)fmt.fmt.pix.width;
        m_Height = (int32_t)fmt.fmt.pix.height;
        // Rows may be padded; a reported length too short for the pixels is replaced by the packed
        // one, 1920 bytes for a width of 640.
        m_Stride = fmt.fmt.pix.bytesperline >= (uint32_t)m_Width * 3 ? fmt.fmt.pix.bytesperline
                                                                     : (uint32_t)m_Width * 3;
        // The interval is a fraction in thousandths: 29.97 becomes 1000/29970 s. The result is not
        // checked, so a driver that refuses the rate still streams at its own.
        if (fps >= 1 && std::isfinite(fps))
        {
            v4l2_streamparm parm = {};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            parm.parm.capture.timeperframe.numerator = 1000;
            parm.parm.capture.timeperframe.denominator = (uint32_t)std::lround(fps * 1000);
            Ioctl(m_Fd, VIDIOC_S_PARM, &parm);
        }
        m_Buffer.assign((size_t)m_Stride * (size_t)m_Height, 0);
        return true;
    }
    CVPixelBufferRef readFrame(const std::atomic<bool>& stop) override
    {
        while (!stop.load())
        {
            const ssize_t got = v4l2_read(m_Fd, m_Buffer.data(), m_Buffer.size());
            // Goes back to the loop condition, so a stop request is noticed between attempts.
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // The last row may come without its padding. At 640 x 480 with a stride of 2048 the
            // least is 2048 * 479 + 1920 = 982912 bytes. The signed comparison also catches the -1
            // of a failed read, and either case ends the stream.
            if (got < (ssize_t)((size_t)m_Stride * (size_t)(m_Height - 1) + (size_t)m_Width * 3))
                return nullptr;
            CVPixelBufferRef frame = CVPixelBufferCreate(m_Width, m_Height);
            if (frame == nullptr)
                return nullptr;
            for (int32_t y = 0; y < m_Height; ++y)
            {
                const uint8_t* src = m_Buffer.data() + (size_t)y * m_Stride;
                uint8_t* dst = frame->baseAddress() + (size_t)y * frame->bytesPerRow();
                for (int32_t x = 0; x < m_Width; ++x)
                {
                    // RGB24 stores red first and the pixel buffer blue first, so the outer two
                    // bytes change places.
                    dst[4 * x + 0] = src[3 * x + 2];
                    dst[4 * x + 1] = src[3 * x + 1];
                    dst[4 * x + 2] = src[3 * x + 0];
                    dst[4 * x + 3] = 255;
                }
            }
            return frame;
        }
        return nullptr;
    }
    void closeStream() override
    {
        if (m_Fd >= 0)
            v4l2_close(m_Fd);
        // Makes a repeated close do nothing.
        m_Fd = -1;
    }

private:
    void probe()
    {
        // Non-blocking, so that listing cameras does not wait for a device.
        const int fd = open(m_Path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
        {
            // A node we may not open is still a camera; its sizes are unknown.
            m_Capture = access(m_Path.c_str(), F_OK) == 0;
            return;
        }
        v4l2_capability cap = {};
        if (ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0)
        {
            // capabilities covers the whole physical device, device_caps just this node. A camera
            // can have several nodes, and those that carry no video have to be left out.
            const uint32_t caps =
                (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            m_Capture = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
        }
        v4l2_fmtdesc desc = {};
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The limit of 64, here and in the inner loops, ends the listing even if a driver never
        // reports its end.
        for (desc.index = 0; m_Capture && ioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0 && desc.index < 64;
             ++desc.index)
        {
            v4l2_frmsizeenum size = {};
            size.pixel_format = desc.pixelformat;
            for (size.index = 0; ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0 && size.index < 64;
                 ++size.index)
            {
                // Only sizes listed one by one are taken; a range of sizes adds no format.
                if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                    break;
                AVCaptureDeviceFormat format;
                format.width = (int32_t)size.discrete.width;
                format.height = (int32_t)size.discrete.height;
                v4l2_frmivalenum ival = {};
                ival.pixel_format = desc.pixelformat;
                ival.width = size.discrete.width;
                ival.height = size.discrete.height;
                for (ival.index = 0; ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0 && ival.index < 64;
                     ++ival.index)
                {
                    if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE && ival.discrete.numerator > 0)
                    {
                        // A rate is the inverse of an interval: 1/30 s gives 30, as a range with
                        // equal ends.
                        const double rate = (double)ival.discrete.denominator / ival.discrete.numerator;
                        format.videoSupportedFrameRateRanges.push_back(AVFrameRateRange{rate, rate});
                    }
                    else if (ival.stepwise.min.numerator > 0 && ival.stepwise.max.numerator > 0)
                    {
                        // The shortest interval is the fastest rate.
                        format.videoSupportedFrameRateRanges.push_back(AVFrameRateRange{
                            (double)ival.stepwise.max.denominator / ival.stepwise.max.numerator,
                            (double)ival.stepwise.min.denominator / ival.stepwise.min.numerator});
                        break;
                    }
                }
                // Several pixel formats often offer the same size. The first one found stays, with
                // its rates, as openStream asks for RGB24 whichever it was.
                bool known = false;
                for (const AVCaptureDeviceFormat& f : m_Formats)
                    known = known || (f.width == format.width && f.height == format.height);
                if (!known && CVPixelBufferSizeIsAcceptable(format.width, format.height))
                    m_Formats.push_back(format);
            }
        }
        close(fd);
    }

    std::string m_Path;
    bool m_Capture = false;
    // Filled by probe in the constructor and not changed afterwards.
    std::vector<AVCaptureDeviceFormat> m_Formats;
    // The streaming descriptor, -1 while closed.
    int m_Fd = -1;
    int32_t m_Width = 0, m_Height = 0;
    uint32_t m_Stride = 0;
    // One raw frame with its row padding, reused for each read.
    std::vector<uint8_t> m_Buffer;
};

// Guards gTestDevice.
std::mutex gDefaultMutex;
std::shared_ptr<AVCaptureDevice> gTestDevice;
} // namespace

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevicesWithVideo()
{
    std::vector<std::shared_ptr<AVCaptureDevice>> devices;
    // Node numbers can have gaps, so a missing one is skipped and does not end the search. Each
    // call makes new device objects, and a chosen format or a running stream belongs to its
    // object, not to the node.
    for (int i = 0; i < 64; ++i)
    {
        const std::string path = "/dev/video" + std::to_string(i);
        if (access(path.c_str(), F_OK) != 0)
            continue;
        auto device = std::make_shared<V4L2CaptureDevice>(path);
        if (device->isCapture())
            devices.push_back(device);
    }
    return devices;
}

std::shared_ptr<AVCaptureDevice> AVCaptureDefaultVideoDevice()
{
    {
        // Held only for this check, so the lock is free while the nodes are opened and probed
        // below.
        std::lock_guard<std::mutex> lock(gDefaultMutex);
        if (gTestDevice != nullptr)
            return gTestDevice;
    }
    std::vector<std::shared_ptr<AVCaptureDevice>> devices = AVCaptureDevicesWithVideo();
    return devices.empty() ? nullptr : devices.front();
}

void AVSetDefaultVideoDeviceForTests(std::shared_ptr<AVCaptureDevice> device)
{
    std::lock_guard<std::mutex> lock(gDefaultMutex);
    // Null brings back the search for real nodes.
    gTestDevice = std::move(device);
}
