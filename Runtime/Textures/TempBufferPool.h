#pragma once
// The process-wide pool of temporary render textures. Released textures stay created and go to the
// next request with exactly the same parameters; the player loop ages the pool each frame and a
// texture nobody asked for during 15 frames is destroyed. Main thread only; nothing here is locked.
#include <cstddef>
#include <cstdint>
#include <list>
#include <set>

class RenderTexture;

class TempBufferPool
{
public:
    enum Flags : uint32_t
    {
        kCube = 1,
        kNoCreate = 2,
        kDepthSurfaceFlag = 4,
    };
    enum ReadWrite : int32_t
    {
        kReadWriteDefault = 0,
        kReadWriteLinear = 1,
        kReadWriteSRGB = 2,
    };

    // Width or height below 1 asks for the current camera's size (-n: divided by n); null without a
    // current camera, for a cube, or when the divided size is below 1. Null for an anti-aliasing value other than 1, 2, 4 or 8 and for a cube
    // that is not square with power-of-two sides.
    RenderTexture* GetTempBuffer(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat,
                                 uint32_t flags, int32_t readWrite, int32_t antiAliasing);
    void ReleaseTempBuffer(RenderTexture* texture);
    // Destroys free textures released more than maxAge calls ago, and forgets handed-out textures that
    // were destroyed without a release.
    void AgeBuffers(int32_t maxAge);
    void DestroyAllBuffers();

    size_t GetFreeCount() const { return m_Free.size(); }
    size_t GetInUseCount() const { return m_InUse.size(); }
    int32_t GetCreatedCount() const { return m_CreatedCount; }

    static void Create();
    // Frees the pool's records without touching textures and clears the global.
    static void Shutdown();

private:
    struct FreeNode
    {
        int32_t releaseFrame;
        int32_t instanceID;
    };
    // Oldest release first.
    std::list<FreeNode> m_Free;
    std::set<int32_t> m_InUse;
    int32_t m_CreatedCount = 0;
    int32_t m_Frame = 0;
};

// Null before start-up and after shutdown.
TempBufferPool* GetTempBufferPool();
