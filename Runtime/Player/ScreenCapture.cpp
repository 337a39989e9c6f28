/*
 * Takes a recorded screenshot request and turns it into a PNG on a writer thread.
 * CaptureScreenshot stores one path and factor under the lock, a later call replacing them;
 * PerformPendingScreenCapture takes both, reads the screen back and hands the pixels to the
 * writer. For factors of 2 and up the cameras are rendered again, factor squared times, with
 * texture and camera settings changed for the while and put back after. Pixel memory belongs to
 * the capture until the job is handed over, then to the writer, which frees it.
 */
#include "Runtime/Player/ScreenCapture.h"

#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/Texture.h"

namespace
{
constexpr int32_t kMaxSuperSize = 16;

// The request is made and dropped on the main thread and taken by the present step, which runs on
// the render thread with the threaded device client: both go through the lock.
Mutex gPendingLock;
core::string gPendingPath; // empty: nothing pending
// Clamped to 0..16 when stored; 0 and 1 both mean a plain read-back.
int32_t gPendingSuperSize = 0;
// Not covered by the lock: it is joined before each new start, so at most one file is being
// written at a time.
Thread gWriter;

// One capture for the writer: its path and RGBA32 pixels, bottom row first.
struct ScreenCaptureJob
{
    core::string path;
    uint8_t* pixels;
    int32_t width;
    int32_t height;
};

// An empty name is refused too, since joined to the folder it would name no file.
bool LeavesTheFolder(const core::string& name)
{
    return name.empty() || name[0] == '/' || HasParentDirectoryPart(std::string_view(name.c_str(), name.size()));
}

// Owns the job and its pixels, and frees both whether or not the file was stored. It also runs as
// a plain call when the thread cannot be started.
void* ScreenCaptureWriterMain(void* argument)
{
    ScreenCaptureJob* job = static_cast<ScreenCaptureJob*>(argument);
    // Stored without alpha: RGB rows from the RGBA read-back.
    const int64_t pixelCount = int64_t(job->width) * job->height;
    // Packing in place works only in ascending order: the write position i * 3 never passes the
    // read position i * 4. Pixel 1 is read from bytes 4 to 6 and written to bytes 3 to 5, while
    // pixel 2 still lies untouched from byte 8 on.
    for (int64_t i = 0; i < pixelCount; ++i)
    {
        job->pixels[i * 3 + 0] = job->pixels[i * 4 + 0];
        job->pixels[i * 3 + 1] = job->pixels[i * 4 + 1];
        job->pixels[i * 3 + 2] = job->pixels[i * 4 + 2];
    }
    ImageView image(job->width, job->height, job->width * 3, kTexFormatRGB24, job->pixels);
    dynamic_array<uint8_t> png(kMemTexture);
    png.reserve(4096);
    bool stored = EncodeImageToPNG(image, png) && !png.empty();
    if (stored)
    {
        // Sub-folders of the Documents folder are made as needed.
        const core::string folder = RemoveLastPathComponent(std::string_view(job->path.c_str(), job->path.size()));
        if (!folder.empty())
            CreateDirectoryRecursive(std::string_view(folder.c_str(), folder.size()));
        stored = WriteBytesToFile(png.data(), png.size(), job->path.c_str());
    }
    if (!stored)
        ErrorString("Failed to store screen shot");
    VEXEL_FREE(kMemTexture, job->pixels);
    VexelDelete(job, kMemTexture);
    return nullptr;
}

// Cameras and textures are kept by instance ID, not by pointer, so that one destroyed while the
// tiles render is skipped when it is looked up again.
struct SavedCamera
{
    int32_t instanceID;
    Rectf viewport;
};

struct SavedTexture
{
    int32_t instanceID;
    float mipBias;
};

// Renders the on-screen cameras k x k times with sub-pixel shifts and interleaves the tiles into
// pixels ((w k) x (h k) RGBA32). False when a tile cannot be read back.
bool CaptureSupersampled(const RectInt& rect, int32_t k, uint8_t* pixels, uint8_t* tile)
{
    GfxDevice& device = GetGfxDevice();
    dynamic_array<SavedCamera> cameras(kMemTempAlloc);
    for (const int32_t id : GetCameraManager().GetOnscreenCameras())
    {
        if (Camera* camera = dynamic_pptr_cast<Camera>(Object::IDToPointer(id)))
            cameras.push_back(SavedCamera{id, camera->GetNormalizedViewportRect()});
    }
    dynamic_array<Object*> objects(kMemTempAlloc);
    FindObjectsOfType(ClassID::Texture, objects, false);
    dynamic_array<SavedTexture> textures(kMemTempAlloc);
    // A tile has the screen's size but fills a result k times as wide, so textures need finer
    // mips: log2(k) levels, plus one more. For k = 4 the bias is lowered by 3.
    const float bias = 1.0f + std::log2(float(k));
    for (Object* object : objects)
    {
        Texture* texture = static_cast<Texture*>(object);
        textures.push_back(SavedTexture{texture->GetInstanceID(), texture->GetSettings().m_MipBias});
        if (texture->CountMipmaps() > 1 && texture->GetDimension() == 2)
            texture->GetSettings().m_MipBias -= bias;
        texture->ApplySettings();
    }
    int32_t minAniso = 0, maxAniso = 0;
    GLTextureSettings::GetAnisoLimits(minAniso, maxAniso);
    GLTextureSettings::SetAnisoLimits(16, 16);

    bool ok = true;
    const int64_t resultWidth = int64_t(rect.width) * k;
    for (int32_t ty = 0; ty < k && ok; ++ty)
    {
        // The shifts run from -0.5 up to, but not including, 0.5 of a pixel: for k = 4 they are
        // -0.5, -0.25, 0 and 0.25.
        const float oy = float(ty) / float(k) - 0.5f;
        for (int32_t tx = 0; tx < k && ok; ++tx)
        {
            const float ox = float(tx) / float(k) - 0.5f;
            for (const SavedCamera& saved : cameras)
            {
                Camera* camera = dynamic_pptr_cast<Camera>(Object::IDToPointer(saved.instanceID));
                if (camera == nullptr)
                    continue;
                // Resetting first makes each shift start from the unshifted matrix; otherwise the
                // shifts of earlier tiles would add up.
                camera->ResetProjectionMatrix();
                const Rectf pixelRect = camera->GetPixelRect();
                Matrix4x4f projection = camera->GetProjectionMatrix();
                // Clip space is 2 units wide, so a pixel is 2 / width: with a width of 800, a
                // shift of -0.5 pixels gives -0.00125. An empty viewport gets no shift, which
                // avoids dividing by zero.
                const float dx = pixelRect.width > 0.0f ? ox / (pixelRect.width * 0.5f) : 0.0f;
                const float dy = pixelRect.height > 0.0f ? oy / (pixelRect.height * 0.5f) : 0.0f;
                if (camera->GetOrthographic())
                {
                    // An orthographic w is 1, so the shift goes straight into the translation
                    // column.
                    projection.Get(0, 3) -= dx;
                    projection.Get(1, 3) -= dy;
                }
                else
                {
                    // In perspective the third column is multiplied by z and then divided by w =
                    // -z, which flips the sign: adding here moves the image the same way as
                    // subtracting does above, by the same amount at every depth.
                    projection.Get(0, 2) += dx;
                    projection.Get(1, 2) += dy;
                }
                camera->SetProjectionMatrix(projection);
            }
            GetCameraManager().RenderCameras();
            if (PlayerLoopHooks::Hook repaint = GetPlayerLoopHooks().GUIRepaintHook)
                repaint();
            // A tile that cannot be read would store garbage: the capture is given up.
            if (!device.ReadScreenPixelsRGBA32(rect.x, rect.y, rect.width, rect.height, tile))
            {
                // Clearing ok ends the outer loop as well, and the settings below are still
                // restored.
                ok = false;
                break;
            }
            for (int32_t py = 0; py < rect.height; ++py)
            {
                for (int32_t px = 0; px < rect.width; ++px)
                {
                    const uint8_t* from = tile + (int64_t(py) * rect.width + px) * 4;
                    // Each screen pixel becomes a k x k block, and this tile fills place (tx, ty)
                    // in it. With k = 2, a width of 3, px = py = 1, tx = 1 and ty = 0, the target
                    // is row 2, column 3: pixel 2 * 6 + 3 = 15, byte 60.
                    uint8_t* to = pixels + ((int64_t(py) * k + ty) * resultWidth + int64_t(px) * k + tx) * 4;
                    to[0] = from[0];
                    to[1] = from[1];
                    to[2] = from[2];
                    to[3] = from[3];
                }
            }
        }
    }

    GLTextureSettings::SetAnisoLimits(minAniso, maxAniso);
    for (const SavedTexture& saved : textures)
    {
        if (Texture* texture = dynamic_pptr_cast<Texture>(Object::IDToPointer(saved.instanceID)))
        {
            texture->GetSettings().m_MipBias = saved.mipBias;
            texture->ApplySettings();
        }
    }
    for (const SavedCamera& saved : cameras)
    {
        if (Camera* camera = dynamic_pptr_cast<Camera>(Object::IDToPointer(saved.instanceID)))
        {
            camera->SetNormalizedViewportRect(saved.viewport);
            camera->ResetProjectionMatrix();
        }
    }
    return ok;
}
} // namespace

void CaptureScreenshot(const core::string& fileName, int32_t superSize)
{
    // Checked before the lock is taken, so a refused name leaves an earlier pending request as it
    // was.
    if (LeavesTheFolder(fileName))
    {
        ErrorString("Failed to store screen shot");
        return;
    }
    const core::string path = JoinPath(GetDocumentsDirectoryString(), fileName);
    ScopedMutexLock lock(gPendingLock);
    gPendingPath = path;
    gPendingSuperSize = superSize < 0 ? 0 : (superSize > kMaxSuperSize ? kMaxSuperSize : superSize);
}

bool IsScreenCapturePending()
{
    ScopedMutexLock lock(gPendingLock);
    return !gPendingPath.empty();
}

core::string GetPendingScreenCapturePath()
{
    // Returns a copy made under the lock, as the request can be taken or replaced right
    // afterwards.
    ScopedMutexLock lock(gPendingLock);
    return gPendingPath;
}

int32_t GetPendingScreenCaptureSuperSize()
{
    ScopedMutexLock lock(gPendingLock);
    return gPendingSuperSize;
}

void PerformPendingScreenCapture()
{
    core::string path;
    int32_t k = 1;
    {
        ScopedMutexLock lock(gPendingLock);
        if (gPendingPath.empty())
            return;
        path = gPendingPath;
        k = gPendingSuperSize < 2 ? 1 : gPendingSuperSize;
        // Cleared before the capture starts, so a failed one is not tried again at the next
        // present. The lock is released before any rendering, so a request made meanwhile is
        // neither blocked nor lost.
        gPendingPath.clear();
        gPendingSuperSize = 0;
    }

    ScreenManager& screen = GetScreenManager();
    const RectInt rect = RoundRectToPixels(Rectf(0.0f, 0.0f, float(screen.GetWidth()), float(screen.GetHeight())));
    uint8_t* pixels = nullptr;
    bool ok = IsGfxDevicePresent() && rect.width > 0 && rect.height > 0;
    // 64-bit, because the byte count soon outgrows 32 bits: a 2560 x 1440 screen at factor 16
    // needs 3,774,873,600 bytes.
    const int64_t width = int64_t(rect.width) * k;
    const int64_t height = int64_t(rect.height) * k;
    if (ok)
    {
        // The result may be large (16 x 16 screens): a failed allocation is a failed capture.
        pixels = static_cast<uint8_t*>(VEXEL_MALLOC_NULL(kMemTexture, size_t(width * height * 4)));
        ok = pixels != nullptr;
    }
    if (ok && k == 1)
        ok = GetGfxDevice().ReadScreenPixelsRGBA32(rect.x, rect.y, rect.width, rect.height, pixels);
    else if (ok)
    {
        // One screen-sized buffer, reused for every tile and freed here on success and failure
        // alike.
        uint8_t* tile =
            static_cast<uint8_t*>(VEXEL_MALLOC_NULL(kMemTexture, size_t(int64_t(rect.width) * rect.height * 4)));
        ok = tile != nullptr && CaptureSupersampled(rect, k, pixels, tile);
        if (tile != nullptr)
            VEXEL_FREE(kMemTexture, tile);
    }
    if (!ok)
    {
        // No job exists yet, so the pixels are still this function's to free.
        if (pixels != nullptr)
            VEXEL_FREE(kMemTexture, pixels);
        ErrorString("Failed to capture screen shot");
        return;
    }
    ScreenCaptureJob* job = VexelNew<ScreenCaptureJob>(kMemTexture);
    job->path = path;
    job->pixels = pixels;
    job->width = int32_t(width);
    job->height = int32_t(height);
    // Waits for the previous file, so captures in quick succession can hold up the present step.
    // Once Start succeeds, job and pixels must not be touched here.
    gWriter.Join();
    if (!gWriter.Start(&ScreenCaptureWriterMain, job))
        ScreenCaptureWriterMain(job);
}

// Covers only a capture already handed to the writer; a request still pending is not waited for.
void WaitForScreenCaptureWriter()
{
    gWriter.Join();
}

// A capture already taken is unaffected and its file is still written.
void DropPendingScreenCapture()
{
    ScopedMutexLock lock(gPendingLock);
    gPendingPath.clear();
    gPendingSuperSize = 0;
}
