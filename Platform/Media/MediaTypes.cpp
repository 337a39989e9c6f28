/*
 * Conversions, comparison and creation for the media types, where bad input gives an invalid time
 * or null instead of an error. Seconds become a rounded count of timescale units, and an invalid
 * time turns back into NaN, which callers have to test for. Counted objects start with one
 * reference that their creator must release.
 */
#include "Platform/Media/MediaTypes.h"

#include <cmath>
#include <new>

CMTime CMTimeMake(int64_t value, int32_t timescale)
{
    if (timescale <= 0)
        return kCMTimeInvalid;
    return CMTime{value, timescale, kCMTimeFlagsValid};
}

CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferredTimescale)
{
    if (!std::isfinite(seconds))
        return kCMTimeInvalid;
    const int32_t scale = preferredTimescale < 1 ? 1 : preferredTimescale;
    // 0.5 s at timescale 600 gives 300.
    const double value = std::round(seconds * scale);
    // Kept below the int64 limit of about 9.22e18, beyond which the cast would be undefined.
    if (value > 9.0e18 || value < -9.0e18)
        return kCMTimeInvalid;
    return CMTime{(int64_t)value, scale, kCMTimeFlagsValid};
}

double CMTimeGetSeconds(CMTime time)
{
    if ((time.flags & kCMTimeFlagsValid) == 0 || time.timescale <= 0)
        return NAN;
    return (double)time.value / (double)time.timescale;
}

int32_t CMTimeCompare(CMTime a, CMTime b)
{
    const bool va = (a.flags & kCMTimeFlagsValid) != 0 && a.timescale > 0;
    const bool vb = (b.flags & kCMTimeFlagsValid) != 0 && b.timescale > 0;
    if (!va || !vb)
        return va == vb ? 0 : (va ? 1 : -1);
    // Cross-multiplied in 128 bits, so no timescale loses precision.
    const __int128 l = (__int128)a.value * b.timescale;
    // 15/30 against 300/600 compares 15 * 600 with 300 * 30, both 9000, so they are equal.
    const __int128 r = (__int128)b.value * a.timescale;
    return l < r ? -1 : (l > r ? 1 : 0);
}

CFTypeRef CFRetain(CFTypeRef object)
{
    if (object != nullptr)
        object->retain();
    return object;
}

void CFRelease(CFTypeRef object)
{
    if (object != nullptr)
        object->release();
}

bool CVPixelBufferSizeIsAcceptable(int64_t width, int64_t height)
{
    // Takes 64-bit sides, so a size can be checked before it is narrowed to 32 bits.
    return width >= 1 && height >= 1 && width <= kMediaMaxFrameSide && height <= kMediaMaxFrameSide;
}

CVPixelBufferRef CVPixelBufferCreate(int32_t width, int32_t height)
{
    if (!CVPixelBufferSizeIsAcceptable(width, height))
        return nullptr;
    CVPixelBuffer* buffer = new (std::nothrow) CVPixelBuffer();
    if (buffer == nullptr)
        return nullptr;
    buffer->m_Width = width;
    buffer->m_Height = height;
    buffer->m_BytesPerRow = (size_t)width * 4;
    buffer->m_Data.reset(new (std::nothrow) uint8_t[buffer->m_BytesPerRow * (size_t)height]);
    if (buffer->m_Data == nullptr)
    {
        // Drops the only reference, which deletes the half-made buffer.
        buffer->release();
        return nullptr;
    }
    return buffer;
}

CMSampleBuffer::CMSampleBuffer(CVPixelBufferRef image, CMTime presentationTime)
    : m_Image(image), m_Time(presentationTime)
{
    // The sample takes a reference of its own; the caller still has to release the one it holds.
    CFRetain(m_Image);
}

CMSampleBuffer::~CMSampleBuffer()
{
    CFRelease(m_Image);
}
