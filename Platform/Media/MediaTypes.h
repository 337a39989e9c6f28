#pragma once
// The media kits' plain types: times as a rational with flags, counted objects released with
// CFRelease, and BGRA pixel buffers.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

struct CMTime
{
    int64_t value = 0;
    int32_t timescale = 1;
    uint32_t flags = 0; // bit 0: valid
};
constexpr uint32_t kCMTimeFlagsValid = 1;
constexpr CMTime kCMTimeZero = {0, 1, kCMTimeFlagsValid};
constexpr CMTime kCMTimeInvalid = {0, 0, 0};

CMTime CMTimeMake(int64_t value, int32_t timescale);
// Seconds at the preferred timescale (at least 1); NaN and infinities give an invalid time.
CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferredTimescale);
double CMTimeGetSeconds(CMTime time);
// -1, 0, 1; an invalid time sorts before every valid one.
int32_t CMTimeCompare(CMTime a, CMTime b);

// The base of the counted objects; one reference at creation.
class CFObject
{
public:
    virtual ~CFObject() = default;
    void retain() { m_Count.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t retainCount() const { return m_Count.load(); }

private:
    std::atomic<int32_t> m_Count{1};
};
typedef CFObject* CFTypeRef;
// Null does nothing.
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);

// The largest side a decoded frame may have.
constexpr int32_t kMediaMaxFrameSide = 8192;
constexpr uint32_t kCVPixelFormatType_32BGRA = 0x42475241; // 'BGRA'

// 32-bit BGRA memory, rows of bytesPerRow bytes.
class CVPixelBuffer : public CFObject
{
public:
    int32_t width() const { return m_Width; }
    int32_t height() const { return m_Height; }
    size_t bytesPerRow() const { return m_BytesPerRow; }
    uint8_t* baseAddress() { return m_Data.get(); }
    const uint8_t* baseAddress() const { return m_Data.get(); }

private:
    friend CVPixelBuffer* CVPixelBufferCreate(int32_t, int32_t);
    CVPixelBuffer() = default;
    int32_t m_Width = 0, m_Height = 0;
    size_t m_BytesPerRow = 0;
    std::unique_ptr<uint8_t[]> m_Data;
};
typedef CVPixelBuffer* CVPixelBufferRef;
typedef CVPixelBuffer* CVImageBufferRef;
// Null when a side is not in 1..8192 (the size cannot overflow then) or the memory is not there.
CVPixelBufferRef CVPixelBufferCreate(int32_t width, int32_t height);
// False with a reason for a frame size no buffer is made for.
bool CVPixelBufferSizeIsAcceptable(int64_t width, int64_t height);

// One decoded frame: its pixel buffer (retained) and presentation time.
class CMSampleBuffer : public CFObject
{
public:
    CMSampleBuffer(CVPixelBufferRef image, CMTime presentationTime);
    ~CMSampleBuffer() override;
    CVImageBufferRef imageBuffer() const { return m_Image; }
    CMTime presentationTimeStamp() const { return m_Time; }

private:
    CVPixelBufferRef m_Image;
    CMTime m_Time;
};
typedef CMSampleBuffer* CMSampleBufferRef;
