#include "Runtime/Camera/ImageFilters.h"

ImageFilters::ImageFilters() {}
ImageFilters::~ImageFilters() {}
void ImageFilters::Add(const ImageFilter&) {}
void ImageFilters::Remove(const ImageFilter&) {}
void ImageFilters::RemoveBehaviour(const Behaviour*) {}
void ImageFilters::Prepare(bool, bool, int32_t) {}
void ImageFilters::Render(RenderTexture*, bool, bool, bool, bool) {}
RenderTexture* ImageFilters::GetSource(bool, bool) const { return m_FirstIntermediate; }
void ImageFilters::ReleaseIntermediates() {}
void ImageFilters::ReleaseTemp(RenderTexture*) {}
bool ImageFilters::IsLive(const ImageFilter&, bool) const { return false; }
RenderTexture* GetImageEffectTemp(bool, bool, int32_t) { return nullptr; }
bool IsInImageFilter() { return false; }
