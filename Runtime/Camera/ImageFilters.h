#pragma once
// Image filters: behaviours that post-process a camera's picture. A camera's render loop keeps two
// ordered lists (after the opaque objects, and at the end of the frame), the intermediate targets
// that the chain reads, and runs each list with two ping-pong temporaries.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class Behaviour;
class RenderTexture;

// Source or destination null = the back buffer.
using ImageFilterFunction = void (*)(Behaviour* behaviour, RenderTexture* source, RenderTexture* destination);

struct ImageFilter
{
    Behaviour* behaviour = nullptr;
    ImageFilterFunction function = nullptr;
    // The filter turns an HDR source into a low-dynamic-range result.
    bool transformsToLDR = false;
    bool afterOpaque = false;
};

class ImageFilters
{
public:
    ImageFilters();
    ~ImageFilters();
    ImageFilters(const ImageFilters&) = delete;
    ImageFilters& operator=(const ImageFilters&) = delete;

    // Kept in the order of the behaviours on their game object.
    void Add(const ImageFilter& filter);
    // Every entry with the same behaviour and function, from both lists.
    void Remove(const ImageFilter& filter);
    // Every entry of the behaviour, from both lists (a behaviour that goes away).
    void RemoveBehaviour(const Behaviour* behaviour);

    // Once per camera render before drawing: acquires the intermediates.
    void Prepare(bool needsIntermediate, bool hdr, int32_t antiAliasing);
    // Runs one list into the destination (null = the back buffer).
    void Render(RenderTexture* destination, bool needsIntermediate, bool afterOpaque,
                bool straightToBackBuffer, bool hdr);

    RenderTexture* GetFirstIntermediate() const { return m_FirstIntermediate; }
    RenderTexture* GetSecondIntermediate() const { return m_SecondIntermediate; }
    RenderTexture* GetLastDestination() const { return m_LastDestination; }
    // The intermediate that a chain reads.
    RenderTexture* GetSource(bool needsIntermediate, bool forRender) const;

    const dynamic_array<ImageFilter>& GetAfterOpaqueFilters() const { return m_AfterOpaqueFilters; }
    const dynamic_array<ImageFilter>& GetFinalFilters() const { return m_FinalFilters; }
    bool HasFilters() const { return !m_AfterOpaqueFilters.empty() || !m_FinalFilters.empty(); }

    // Returns the intermediates to the pool (the end of a camera render that ran no final list).
    void ReleaseIntermediates();

private:
    void ReleaseTemp(RenderTexture* texture);
    bool IsLive(const ImageFilter& filter, bool afterOpaque) const;

    dynamic_array<ImageFilter> m_AfterOpaqueFilters;
    dynamic_array<ImageFilter> m_FinalFilters;
    RenderTexture* m_FirstIntermediate = nullptr;
    RenderTexture* m_SecondIntermediate = nullptr;
    RenderTexture* m_LastDestination = nullptr;
    // The intermediates' instance IDs: the destructor may run after the textures were destroyed.
    int32_t m_IntermediateIDs[2] = {0, 0};
    void RememberIntermediateIDs();
};

// A temporary of the current camera's pixel size named "ImageEffects Temp", texel height positive.
RenderTexture* GetImageEffectTemp(bool withDepth, bool hdr, int32_t antiAliasing);

// The state of the running chain, saved and restored around each run so that runs can nest (a
// filter that renders another camera). It decides a blit destination's depth surface.
struct ImageFilterChain
{
    bool inImageFilter = false;
    RenderTexture* chainSource = nullptr;
    RenderTexture* chainDestination = nullptr;
};
ImageFilterChain& GetImageFilterChain();
// True only while a filter function runs.
bool IsInImageFilter();
// The device takes render textures of any size and render textures are enabled.
bool CanUseImageFilters();
