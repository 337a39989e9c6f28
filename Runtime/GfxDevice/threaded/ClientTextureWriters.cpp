// The device client's textures and read-backs: native textures, uploads, the synchronous query and the
// screen read-backs and copies.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

// Sends texture uploads, native-texture calls, the query and the screen reads to the real device,
// as commands in the client's stream or, when nothing is serialized, as direct calls. A command is
// its id, then its payload, then for an upload the data or its address, and the reader has to take
// them in that order. Uploads mark the recording as failed and check their sizes before they write
// anything. Calls that need an answer from the worker put the address of a local in the record and
// block in SubmitAndWait. GetNativeTexturePointer writes no command and asks the device itself.
void GfxDeviceClient::RegisterNativeTexture(int32_t textureID, intptr_t nativeTexture, int32_t dimension)
{
    if (m_Serialize)
    {
        // Value-initialised because the record is copied whole: the fields not set below (unused0,
        // zero, unused1) then reach the stream as zeros.
        GfxCmdRegisterNativeTexture p = {};
        p.textureID = textureID;
        p.nativeTexture = (int64_t)nativeTexture;
        p.dimension = dimension;
        WriteCommand(kGfxCmd_RegisterNativeTexture);
        WriteValue(p);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().RegisterNativeTexture(textureID, nativeTexture, dimension);
}

void GfxDeviceClient::DeleteTexture(int32_t textureID)
{
    if (m_Serialize)
    {
        // The payload is the bare ID, with no record around it, so the reader must take exactly
        // one int32_t after the command id.
        WriteCommand(kGfxCmd_DeleteTexture);
        WriteValue<int32_t>(textureID);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().DeleteTexture(textureID);
}

void GfxDeviceClient::UploadTexture2D(int32_t textureID, int32_t dimension, const uint8_t* data,
                                      int64_t dataSize, int32_t width, int32_t height, int32_t format,
                                      int32_t mipCount, uint32_t uploadFlags, int32_t extra,
                                      int32_t colorSpace)
{
    if (m_Serialize)
    {
        // Marked before the size check, so a refused upload fails the recording as well.
        MarkRecordingFailed("UploadTexture2D");
        // The record stores the size as int32_t. The check has to come before the command id is
        // written, since returning after it would leave a command without its payload in the
        // stream.
        if (!CheckStreamSize(dataSize, "UploadTexture2D"))
            return;
        GfxCmdUploadTexture2D p = {textureID, dimension, (int32_t)dataSize, width, height,
                                   format,    mipCount,  uploadFlags,       extra, colorSpace};
        WriteCommand(kGfxCmd_UploadTexture2D);
        WriteValue(p);
        // Bit 0 of uploadFlags selects pointer mode: flags of 3 send only the address of data,
        // flags of 2 send the bytes. With the address alone, the caller's memory must stay valid
        // and unchanged until the worker has read it.
        WriteBufferData(data, (uint32_t)dataSize, (uploadFlags & 1u) != 0);
        return;
    }
    if (HasReal())
        Real().UploadTexture2D(textureID, dimension, data, dataSize, width, height, format, mipCount,
                               uploadFlags, extra, colorSpace);
}

void GfxDeviceClient::UploadTextureSubData2D(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                             int32_t mipLevel, int32_t x, int32_t y, int32_t width,
                                             int32_t height, int32_t format, int32_t colorSpace)
{
    if (m_Serialize)
    {
        MarkRecordingFailed("UploadTextureSubData2D");
        if (!CheckStreamSize(dataSize, "UploadTextureSubData2D"))
            return;
        GfxCmdUploadTextureSubData2D p = {textureID, (int32_t)dataSize, mipLevel, x, y, width, height,
                                          format,    colorSpace};
        WriteCommand(kGfxCmd_UploadTextureSubData2D);
        WriteValue(p);
        // There are no upload flags here, so pointer mode is never used and the bytes themselves
        // go into the stream.
        WriteBufferData(data, (uint32_t)dataSize, false);
        return;
    }
    if (HasReal())
        Real().UploadTextureSubData2D(textureID, data, dataSize, mipLevel, x, y, width, height, format,
                                      colorSpace);
}

void GfxDeviceClient::UploadTextureCube(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                        int64_t faceDataSize, int32_t size, int32_t format, int32_t mipCount,
                                        uint32_t uploadFlags, int32_t colorSpace)
{
    if (m_Serialize)
    {
        MarkRecordingFailed("UploadTextureCube");
        // Both sizes are narrowed to int32_t in the record, so both are checked. Only dataSize
        // bytes follow the record; faceDataSize just travels in it.
        if (!CheckStreamSize(dataSize, "UploadTextureCube") ||
            !CheckStreamSize(faceDataSize, "UploadTextureCube"))
            return;
        const GfxCmdUploadTextureCube p = {textureID, (int32_t)dataSize, (int32_t)faceDataSize, size,
                                           format,    mipCount,          uploadFlags,           colorSpace};
        WriteCommand(kGfxCmd_UploadTextureCube);
        WriteValue(p);
        WriteBufferData(data, (uint32_t)dataSize, (uploadFlags & 1u) != 0);
        return;
    }
    if (HasReal())
        Real().UploadTextureCube(textureID, data, dataSize, faceDataSize, size, format, mipCount, uploadFlags,
                                 colorSpace);
}

void GfxDeviceClient::UploadTexture3D(int32_t textureID, const uint8_t* data, int64_t dataSize, int32_t width,
                                      int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                                      uint32_t uploadFlags)
{
    if (m_Serialize)
    {
        MarkRecordingFailed("UploadTexture3D");
        if (!CheckStreamSize(dataSize, "UploadTexture3D"))
            return;
        const GfxCmdUploadTexture3D p = {textureID, (int32_t)dataSize, width,      height, depth,
                                         format,    mipCount,          uploadFlags};
        WriteCommand(kGfxCmd_UploadTexture3D);
        WriteValue(p);
        WriteBufferData(data, (uint32_t)dataSize, (uploadFlags & 1u) != 0);
        return;
    }
    if (HasReal())
        Real().UploadTexture3D(textureID, data, dataSize, width, height, depth, format, mipCount,
                               uploadFlags);
}

void GfxDeviceClient::UnregisterNativeTexture(int32_t textureID)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_UnregisterNativeTexture);
        WriteValue<int32_t>(textureID);
        return;
    }
    if (HasReal())
        Real().UnregisterNativeTexture(textureID);
}

uint64_t GfxDeviceClient::SynchronousQuery(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)
{
    // The answer is needed now: the query runs once, on the main ring, and a recording cannot keep it.
    if (m_Serialize)
        MarkRecordingFailed("SynchronousQuery");
    if (WritesMainStream())
    {
        // The scope has to cover the wait as well as the writes, because SubmitAndWait submits
        // whichever stream m_Stream names at that moment.
        MainStreamScope mainStream(*this);
        // The worker answers through the address of this local, so the function must not return
        // before the wait is over. If no answer is written, the caller gets the preset.
        uint64_t result = kGfxSynchronousQueryPreset;
        const GfxCmdSynchronousQuery p = {a, b, c, d, e, f, &result};
        WriteCommand(kGfxCmd_SynchronousQuery);
        WriteValue(p);
        SubmitAndWait();
        return result;
    }
    return HasReal() ? Real().SynchronousQuery(a, b, c, d, e, f)
                     : GfxDevice::SynchronousQuery(a, b, c, d, e, f);
}

void GfxDeviceClient::UploadTextureRegion(int32_t textureID, int32_t a, int32_t b, int32_t c,
                                          const void* data, int64_t dataSize, int32_t d)
{
    // Without data there is nothing to send: the size goes as 0, so the reader expects no block.
    if (data == nullptr)
        dataSize = 0;
    if (m_Serialize)
    {
        MarkRecordingFailed("UploadTextureRegion");
        // The null test above comes first, so null data with a size of -1 passes here as 0 instead
        // of being refused.
        if (!CheckStreamSize(dataSize, "UploadTextureRegion"))
            return;
        const GfxCmdUploadTextureRegion p = {textureID, a, b, c, (int32_t)dataSize, d};
        WriteCommand(kGfxCmd_UploadTextureRegion);
        WriteValue(p);
        if (dataSize != 0)
            WriteBufferData(data, (uint32_t)dataSize, false);
        return;
    }
    if (HasReal())
        Real().UploadTextureRegion(textureID, a, b, c, data, dataSize, d);
}

// The address of pixels travels in the command and the calling thread stays blocked until the
// worker signals, so the buffer only has to live as long as this call.
bool GfxDeviceClient::ReadScreenPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height,
                                             uint8_t* pixels)
{
    if (WritesThreaded())
    {
        MainStreamScope mainStream(*this);
        // Starts as false, so a command that writes no answer counts as a failed read.
        bool result = false;
        GfxCmdReadPixels p = {x, y, width, height, pixels, &result};
        WriteCommand(kGfxCmd_ReadScreenPixelsRGBA32);
        WriteValue(p);
        SubmitAndWait();
        return result;
    }
    return HasReal() && Real().ReadScreenPixelsRGBA32(x, y, width, height, pixels);
}

bool GfxDeviceClient::ReadScreenPixelsIntoImage(ImageReference& image, int32_t x, int32_t y, int32_t width,
                                                int32_t height, int32_t destX, int32_t destY)
{
    if (WritesMainStream())
    {
        MainStreamScope mainStream(*this);
        bool result = false;
        // The image goes by address, not as a copy. The wait below keeps both it and result alive
        // while the worker uses them.
        const GfxCmdReadPixelsIntoImage p = {&image, x, y, width, height, destX, destY, &result};
        WriteCommand(kGfxCmd_ReadScreenPixelsIntoImage);
        WriteValue(p);
        SubmitAndWait();
        return result;
    }
    return HasReal() && Real().ReadScreenPixelsIntoImage(image, x, y, width, height, destX, destY);
}

// Nothing comes back, so the command is submitted without a wait. The record holds the client's
// surface pointers just as they were passed; the direct path translates them with ToReal, because
// the real device works with its own surfaces. A null surface stays null there.
void GfxDeviceClient::CopyScreenIntoTexture(RenderSurfaceBase* destination,
                                            RenderSurfaceBase* destinationDepth, int32_t x, int32_t y,
                                            int32_t width, int32_t height)
{
    if (m_Serialize)
    {
        const GfxCmdCopyScreenIntoTexture p = {destination, destinationDepth, x, y, width, height};
        WriteCommand(kGfxCmd_CopyScreenIntoTexture);
        WriteValue(p);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().CopyScreenIntoTexture(ToReal(destination), ToReal(destinationDepth), x, y, width, height);
}

// A result of 0 also stands for having no real device. The ownership scope is opened only after
// that test and lasts until the return value has been fetched, so the device is called from this
// thread while the scope holds it.
intptr_t GfxDeviceClient::GetNativeTexturePointer(int32_t textureID)
{
    if (!HasReal())
        return 0;
    OwnershipScope ownership(*this);
    return Real().GetNativeTexturePointer(textureID);
}
