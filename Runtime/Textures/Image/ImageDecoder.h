#pragma once
// PNG (libpng) and JPEG (libjpeg-turbo, through its libjpeg 6b interface) decoders over one base.
// Construct on the stack, give the bytes (the header is read at once), then Decode into pixels of the
// target format. Any failure sets the failed flag, zeroes the size and records the reason.
// The library error paths long-jump inside the decoders' own functions only.
#include <cstddef>
#include <cstdint>

#include "Runtime/GfxTypes/TextureFormat.h"

class ImageDecoder
{
public:
    typedef size_t (*ReadFunction)(void* userData, void* destination, size_t byteCount);

    ImageDecoder() = default;
    virtual ~ImageDecoder() = default;
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    // Stores the byte source, then reads the header.
    virtual void SetReadFunction(void* userData, ReadFunction read);
    virtual void ReadHeader() = 0;
    // Four bytes per pixel in the target's order (three for RGB24 and BGR24 targets of JPEG).
    // flipVertically puts the file's first row at the last row of pixels.
    virtual void Decode(uint8_t* pixels, int32_t rowBytes, bool flipVertically,
                        TextureFormat textureFormat) = 0;

    // Reads from memory; null bytes fail at once.
    void SetSourceBytes(const void* bytes, uint32_t size);

    bool HasFailed() const { return m_Failed; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    // Why the decoder failed ("" while it has not).
    const char* GetFailureReason() const { return m_Reason; }
    // Bytes the memory source holds (the whole input), for the size checks of the subclasses.
    uint32_t GetSourceSize() const { return m_SourceSize; }
    // Pulls bytes through the read function; the count delivered.
    size_t ReadSource(void* destination, size_t byteCount)
    {
        return m_Read ? m_Read(m_ReadUserData, destination, byteCount) : 0;
    }

protected:
    void Fail(const char* reason);

    bool m_Failed = false;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    void* m_ReadUserData = nullptr;
    ReadFunction m_Read = nullptr;
    const uint8_t* m_Source = nullptr;
    uint32_t m_SourceRemaining = 0;
    uint32_t m_SourceSize = 0;
    char m_Reason[200] = "";

private:
    static size_t ReadFromMemory(void* userData, void* destination, size_t byteCount);
};

class PngDecoder : public ImageDecoder
{
public:
    PngDecoder() = default;
    ~PngDecoder() override;
    void ReadHeader() override;
    // Targets 14 (BGRA32), 5 (ARGB32) and 4 (RGBA32).
    void Decode(uint8_t* pixels, int32_t rowBytes, bool flipVertically, TextureFormat textureFormat) override;

    // Set: data with bad CRCs fails to decode; clear: libpng uses it quietly.
    void SetReportCRCErrors(bool report) { m_ReportCRCErrors = report; }

private:
    void Release();
    void FailAndRelease(const char* reason);
    static void HandleError(struct png_struct_def* png, const char* message);

    struct png_struct_def* m_Png = nullptr;
    struct png_info_def* m_Info = nullptr;
    uint8_t** m_Rows = nullptr;
    bool m_ReportCRCErrors = true;
};

class JpegDecoder : public ImageDecoder
{
public:
    JpegDecoder() = default;
    ~JpegDecoder() override;
    void ReadHeader() override;
    // Targets 3 (RGB24), 4 (RGBA32), 5 (ARGB32), 8 (BGR24) and 14 (BGRA32).
    void Decode(uint8_t* pixels, int32_t rowBytes, bool flipVertically, TextureFormat textureFormat) override;

private:
    struct State;
    static void LimitScans(struct jpeg_common_struct* common);
    void ReadRows(int32_t bytesPerPixel);
    void Release();
    void FailAndRelease(const char* reason);
    State* m_State = nullptr;
};

// Largest side a decoded image may have; larger headers are refused before any pixel allocation.
constexpr int32_t kMaxDecodedImageSide = kMaxTextureSide;
