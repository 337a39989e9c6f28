#pragma once
// The texture state of a frame source (a movie's reader, a camera): the texture cache, the texture of
// the last sampled frame and that frame's pixel buffer. Shared by the video player and the camera.
#include <cstddef>
#include <cstdint>

#include "Classes/Vexel/CVTextureCache.h"

struct CMVideoSampling
{
    CVTextureCacheRef cvTextureCache = nullptr;
    CVTextureRef cvTextureCacheTexture = nullptr;
    CVImageBufferRef cvImageBuffer = nullptr;
};

void InitCMVideoSampling(CMVideoSampling* sampling);
void ReleaseCMVideoSampling(CMVideoSampling* sampling);
// The frame's texture handle (0 when it could not be made); width and height get the frame's size.
intptr_t SampleCMVideoBuffer(CMVideoSampling* sampling, CMSampleBufferRef buffer, size_t* width,
                             size_t* height);
// The same for a bare pixel buffer (a camera frame).
intptr_t SampleCVImageBuffer(CMVideoSampling* sampling, CVImageBufferRef image, size_t* width,
                             size_t* height);
intptr_t LastSampledCMVideoTexture(const CMVideoSampling* sampling);
