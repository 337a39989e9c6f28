// The worker's handlers for textures and read-backs: native textures, the uploads with their data
// blocks, the synchronous query, screen read-backs and the copy of the screen into a texture.
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/ThreadedResources.h"
#include "Runtime/GfxDevice/threaded/WorkerCommands.h"

// Named after the file: the library compiles its files in batches.
namespace WorkerTextureHandlers
{
// The handlers here share one pattern: the payload is read first, whatever c.run says, and only
// the device call depends on it. Moving the read inside the test would leave a skipped command's
// payload unread.
void RegisterNativeTexture(GfxWorkerCommand& c)
{
    const GfxCmdRegisterNativeTexture& p = c.Read<GfxCmdRegisterNativeTexture>();
    if (c.run)
        c.device.RegisterNativeTexture(p.textureID, (intptr_t)p.nativeTexture, p.dimension);
}

void UnregisterNativeTexture(GfxWorkerCommand& c)
{
    const int32_t texture = c.ReadInt();
    if (c.run)
        c.device.UnregisterNativeTexture(texture);
}

void DeleteTexture(GfxWorkerCommand& c)
{
    const int32_t texture = c.ReadInt();
    if (c.run)
        c.device.DeleteTexture(texture);
}

// The uploads take their block, then give the temporary buffer's storage back.
void UploadTexture2D(GfxWorkerCommand& c)
{
    // Copied rather than bound by reference, since the fields are still used after ReadBufferData
    // has read further.
    const GfxCmdUploadTexture2D p = c.Read<GfxCmdUploadTexture2D>();
    // Bit 0 of uploadFlags picks the second argument of ReadBufferData. The whole flag word still
    // goes on to the device.
    const uint8_t* data =
        static_cast<const uint8_t*>(c.ReadBufferData((uint32_t)p.dataSize, (p.uploadFlags & 1u) != 0));
    // A null block drops only the device call; the buffer below is released all the same.
    if (c.run && data != nullptr)
        c.device.UploadTexture2D(p.textureID, p.dimension, data, p.dataSize, p.width, p.height, p.format,
                                 p.mipCount, p.uploadFlags, p.extra, p.colorSpace);
    // Has to follow the device call, which reads data, because the block may lie in the storage
    // given back here.
    c.FreeTempBuffer();
}

void UploadTextureSubData2D(GfxWorkerCommand& c)
{
    const GfxCmdUploadTextureSubData2D p = c.Read<GfxCmdUploadTextureSubData2D>();
    // The second argument is a constant here: this payload's upload has no flag that could choose
    // it.
    const uint8_t* data = static_cast<const uint8_t*>(c.ReadBufferData((uint32_t)p.dataSize, false));
    if (c.run && data != nullptr)
        c.device.UploadTextureSubData2D(p.textureID, data, p.dataSize, p.mipLevel, p.x, p.y, p.width,
                                        p.height, p.format, p.colorSpace);
    c.FreeTempBuffer();
}

void UploadTextureCube(GfxWorkerCommand& c)
{
    const GfxCmdUploadTextureCube p = c.Read<GfxCmdUploadTextureCube>();
    const uint8_t* data =
        static_cast<const uint8_t*>(c.ReadBufferData((uint32_t)p.dataSize, (p.uploadFlags & 1u) != 0));
    if (c.run && data != nullptr)
        c.device.UploadTextureCube(p.textureID, data, p.dataSize, p.faceDataSize, p.size, p.format,
                                   p.mipCount, p.uploadFlags, p.colorSpace);
    c.FreeTempBuffer();
}

void UploadTexture3D(GfxWorkerCommand& c)
{
    const GfxCmdUploadTexture3D p = c.Read<GfxCmdUploadTexture3D>();
    const uint8_t* data =
        static_cast<const uint8_t*>(c.ReadBufferData((uint32_t)p.dataSize, (p.uploadFlags & 1u) != 0));
    if (c.run && data != nullptr)
        c.device.UploadTexture3D(p.textureID, data, p.dataSize, p.width, p.height, p.depth, p.format,
                                 p.mipCount, p.uploadFlags);
    c.FreeTempBuffer();
}

void UploadTextureRegion(GfxWorkerCommand& c)
{
    const GfxCmdUploadTextureRegion p = c.Read<GfxCmdUploadTextureRegion>();
    // With a size of 0 no block is read at all, and data stays null.
    const void* data = p.dataSize != 0 ? c.ReadBufferData((uint32_t)p.dataSize, false) : nullptr;
    // Null data has two meanings. With a size of 0 the device is still called and gets a null
    // pointer; with any other size the block could not be had and the call is dropped.
    if (c.run && (data != nullptr || p.dataSize == 0))
        c.device.UploadTextureRegion(p.textureID, p.a, p.b, p.c, data, p.dataSize, p.d);
    c.FreeTempBuffer();
}

// The result travels through p.result, a pointer carried in the payload, so it must be written
// before Publish and Reply. Both calls stand outside the run test, so a refused query is answered
// too.
void SynchronousQuery(GfxWorkerCommand& c)
{
    const GfxCmdSynchronousQuery& p = c.Read<GfxCmdSynchronousQuery>();
    // Refused while lent, the slot keeps its preset.
    if (c.run)
        *p.result = c.device.SynchronousQuery(p.a, p.b, p.c, p.d, p.e, p.f);
    c.Publish();
    c.Reply();
}

// Unlike SynchronousQuery, this writes its result in either case: when c.run is false the && stops
// before the device call and the result is false.
void ReadScreenPixelsRGBA32(GfxWorkerCommand& c)
{
    const GfxCmdReadPixels& p = c.Read<GfxCmdReadPixels>();
    *p.result = c.run && c.device.ReadScreenPixelsRGBA32(p.x, p.y, p.width, p.height, p.destination);
    // Result and pixels are written by now; publishing or replying earlier could let the requester
    // look at them too soon.
    c.Publish();
    c.Reply();
}

// Same reply order as ReadScreenPixelsRGBA32, but the pixels go into the image that the payload
// points to, at destX, destY.
void ReadScreenPixelsIntoImage(GfxWorkerCommand& c)
{
    const GfxCmdReadPixelsIntoImage& p = c.Read<GfxCmdReadPixelsIntoImage>();
    *p.result =
        c.run && c.device.ReadScreenPixelsIntoImage(*p.image, p.x, p.y, p.width, p.height, p.destX, p.destY);
    c.Publish();
    c.Reply();
}

// The payload names surfaces that RealSurface must translate before the device can use them. That
// happens only for a command that runs, and nothing is sent back.
void CopyScreenIntoTexture(GfxWorkerCommand& c)
{
    const GfxCmdCopyScreenIntoTexture& p = c.Read<GfxCmdCopyScreenIntoTexture>();
    if (c.run)
        c.device.CopyScreenIntoTexture(c.RealSurface(p.destination), c.RealSurface(p.destinationDepth), p.x,
                                       p.y, p.width, p.height);
}
} // namespace WorkerTextureHandlers

// Ties each command id to its handler. A handler added above has no effect until it gets a line
// here, and the id must match the payload type that the handler reads.
void AddWorkerTextureCommands(GfxCommandTable& table)
{
    using namespace WorkerTextureHandlers;
    SetHandler(table, kGfxCmd_RegisterNativeTexture, &RegisterNativeTexture);
    SetHandler(table, kGfxCmd_UnregisterNativeTexture, &UnregisterNativeTexture);
    SetHandler(table, kGfxCmd_DeleteTexture, &DeleteTexture);
    SetHandler(table, kGfxCmd_UploadTexture2D, &UploadTexture2D);
    SetHandler(table, kGfxCmd_UploadTextureSubData2D, &UploadTextureSubData2D);
    SetHandler(table, kGfxCmd_UploadTextureCube, &UploadTextureCube);
    SetHandler(table, kGfxCmd_UploadTexture3D, &UploadTexture3D);
    SetHandler(table, kGfxCmd_UploadTextureRegion, &UploadTextureRegion);
    SetHandler(table, kGfxCmd_SynchronousQuery, &SynchronousQuery);
    SetHandler(table, kGfxCmd_ReadScreenPixelsRGBA32, &ReadScreenPixelsRGBA32);
    SetHandler(table, kGfxCmd_ReadScreenPixelsIntoImage, &ReadScreenPixelsIntoImage);
    SetHandler(table, kGfxCmd_CopyScreenIntoTexture, &CopyScreenIntoTexture);
}
