/*
 * Runs a camera's full-screen filters one after another, each reading what the previous one wrote.
 * Add sorts them into an after-opaque and a final list, Prepare takes two intermediate textures
 * from the pool, and Render walks one list, alternating between textures until the last filter
 * writes the destination. The after-opaque run leaves the intermediates in place for the final
 * run, which gives them back. During a run the shared chain state tells the blit code which source
 * and destination are in use, and Render puts the former state back when it ends.
 */
#include "Runtime/Camera/ImageFilters.h"

#include "Runtime/Camera/GraphicsBlit.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

namespace
{
// Half-float colour: the HDR format of every device this engine runs on.
constexpr int32_t kHDRRenderTextureFormat = 2;

// One chain serves all ImageFilters objects and is read by GetBlitTargetSurfaces, so whoever
// changes it has to restore it.
ImageFilterChain s_Chain;

int32_t ComponentIndexOf(const Behaviour* behaviour)
{
    const GameObject* go = behaviour != nullptr ? behaviour->GetGameObject() : nullptr;
    // A filter without a behaviour or game object gets -1 and so sorts ahead of real components.
    return go != nullptr ? go->GetComponentIndex(behaviour) : -1;
}

void InsertInComponentOrder(dynamic_array<ImageFilter>& list, const ImageFilter& filter)
{
    const int32_t index = ComponentIndexOf(filter.behaviour);
    size_t at = 0;
    // Searching from the back places a filter after those of equal index, so they run in the order
    // added: inserting index 2 into 0, 2, 2, 5 gives position 3. If no entry has an index that
    // low, the filter goes to the front.
    for (size_t i = list.size(); i-- > 0;)
    {
        if (ComponentIndexOf(list[i].behaviour) <= index)
        {
            at = i + 1;
            break;
        }
    }
    list.insert(list.begin() + at, filter);
}

bool SameFilter(const ImageFilter& a, const ImageFilter& b)
{
    // The flags are not compared, so a filter can be removed without repeating the settings it was
    // added with.
    return a.behaviour == b.behaviour && a.function == b.function;
}

void RemoveMatching(dynamic_array<ImageFilter>& list, const ImageFilter& filter)
{
    // Going backwards keeps the remaining indices valid after an erase, and every duplicate is
    // removed.
    for (size_t i = list.size(); i-- > 0;)
        if (SameFilter(list[i], filter))
            list.erase(list.begin() + i);
}

// Width, height and third size of a surface; none counts as 0 x 0 x 1.
bool SameSurfaceSize(const RenderSurfaceBase* a, const RenderSurfaceBase* b)
{
    const int32_t aw = a != nullptr ? a->width : 0, ah = a != nullptr ? a->height : 0;
    const int32_t ad = a != nullptr ? a->volumeDepth : 1;
    const int32_t bw = b != nullptr ? b->width : 0, bh = b != nullptr ? b->height : 0;
    const int32_t bd = b != nullptr ? b->volumeDepth : 1;
    return aw == bw && ah == bh && ad == bd;
}
} // namespace

ImageFilterChain& GetImageFilterChain()
{
    return s_Chain;
}

bool IsInImageFilter()
{
    return s_Chain.inImageFilter;
}

bool CanUseImageFilters()
{
    return GetGraphicsCaps().npotRenderTextureSupport > 0 && RenderTexture::IsEnabled();
}

ImageFilters::ImageFilters() : m_AfterOpaqueFilters(kMemRenderer), m_FinalFilters(kMemRenderer) {}

ImageFilters::~ImageFilters()
{
    ReleaseIntermediates();
}

// The IDs let ReleaseIntermediates find out whether a texture still exists without touching a
// possibly dangling pointer. They must be refreshed whenever either pointer changes, or a live
// texture would not go back to the pool.
void ImageFilters::RememberIntermediateIDs()
{
    m_IntermediateIDs[0] = m_FirstIntermediate != nullptr ? m_FirstIntermediate->GetInstanceID() : 0;
    m_IntermediateIDs[1] = m_SecondIntermediate != nullptr ? m_SecondIntermediate->GetInstanceID() : 0;
}

void ImageFilters::Add(const ImageFilter& filter)
{
    // Render calls the function without a null test, so entries without one are kept out here.
    // Duplicates are accepted and run twice.
    if (filter.function == nullptr)
        return;
    InsertInComponentOrder(filter.afterOpaque ? m_AfterOpaqueFilters : m_FinalFilters, filter);
}

void ImageFilters::Remove(const ImageFilter& filter)
{
    RemoveMatching(m_AfterOpaqueFilters, filter);
    RemoveMatching(m_FinalFilters, filter);
}

void ImageFilters::RemoveBehaviour(const Behaviour* behaviour)
{
    for (dynamic_array<ImageFilter>* list : {&m_AfterOpaqueFilters, &m_FinalFilters})
        for (size_t i = list->size(); i-- > 0;)
            if ((*list)[i].behaviour == behaviour)
                list->erase(list->begin() + i);
}

// Compares pointers only and never looks inside the behaviour, which may already have been
// destroyed.
bool ImageFilters::IsLive(const ImageFilter& filter, bool afterOpaque) const
{
    for (const ImageFilter& live : afterOpaque ? m_AfterOpaqueFilters : m_FinalFilters)
        if (SameFilter(live, filter))
            return true;
    return false;
}

RenderTexture* ImageFilters::GetSource(bool needsIntermediate, bool forRender) const
{
    // The second intermediate is the source only if the after-opaque run wrote to it. This is the
    // counterpart of the destination choice in Render, so the two conditions have to change
    // together.
    if (m_AfterOpaqueFilters.empty() || (m_FinalFilters.empty() && !needsIntermediate) ||
        (!needsIntermediate && forRender))
        return m_FirstIntermediate;
    return m_SecondIntermediate;
}

void ImageFilters::ReleaseTemp(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    if (TempBufferPool* pool = GetTempBufferPool())
        pool->ReleaseTempBuffer(texture);
    // Clearing the matching member keeps ReleaseIntermediates from giving the same texture back
    // twice.
    if (texture == m_FirstIntermediate)
        m_FirstIntermediate = nullptr;
    if (texture == m_SecondIntermediate)
        m_SecondIntermediate = nullptr;
}

void ImageFilters::ReleaseIntermediates()
{
    // The last destination must not outlive the texture it points to.
    if (m_LastDestination != nullptr && m_LastDestination == m_SecondIntermediate)
        m_LastDestination = nullptr;
    // Between camera renders the textures may have been destroyed (the pool emptied, every render
    // texture released): only those that still exist go back to the pool.
    RenderTexture** const intermediates[2] = {&m_FirstIntermediate, &m_SecondIntermediate};
    for (int32_t i = 0; i < 2; ++i)
    {
        RenderTexture* texture = *intermediates[i];
        if (texture != nullptr && Object::IDToPointer(m_IntermediateIDs[i]) == texture)
            ReleaseTemp(texture);
        *intermediates[i] = nullptr;
    }
    RememberIntermediateIDs();
}

void ImageFilters::Prepare(bool needsIntermediate, bool hdr, int32_t antiAliasing)
{
    if (!HasFilters() && !needsIntermediate)
        return;
    if (!CanUseImageFilters())
    {
        // Static, so the message appears once per process and not on every camera render.
        static bool reported = false;
        if (!reported)
        {
            ErrorString("can't use image filters (npot-RT are not supported or RT are disabled completely)");
            reported = true;
        }
        return;
    }
    // Intermediates left by a render that ran no final list go back first rather than leak.
    ReleaseIntermediates();
    // The after-opaque run may leave its result in the second intermediate, which needs no HDR
    // format once one of those filters has reduced the image to LDR.
    bool afterOpaqueToLDR = false;
    for (const ImageFilter& filter : m_AfterOpaqueFilters)
        afterOpaqueToLDR = afterOpaqueToLDR || filter.transformsToLDR;
    // Only the first intermediate asks for depth.
    m_FirstIntermediate = GetImageEffectTemp(true, hdr, antiAliasing);
    m_SecondIntermediate = GetImageEffectTemp(false, hdr && !afterOpaqueToLDR, antiAliasing);
    RememberIntermediateIDs();
}

void ImageFilters::Render(RenderTexture* destination, bool needsIntermediate, bool afterOpaque,
                          bool straightToBackBuffer, bool hdr)
{
    if (!CanUseImageFilters() || !IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDeviceUnchecked();
    m_LastDestination = RenderTexture::GetActive();

    RenderTexture* source;
    if (afterOpaque)
    {
        // The after-opaque run writes to the second intermediate when a later stage will read it
        // there, and otherwise straight to the caller's destination.
        source = m_FirstIntermediate;
        if (needsIntermediate || (!m_FinalFilters.empty() && !straightToBackBuffer))
            destination = m_SecondIntermediate;
    }
    else
        source = GetSource(needsIntermediate, straightToBackBuffer);

    // A filter may itself cause another run, so the outer chain is saved here and restored at the
    // end.
    const ImageFilterChain saved = s_Chain;
    s_Chain.inImageFilter = false;
    s_Chain.chainSource = source;
    s_Chain.chainDestination = destination;

    // Filters may add or remove filters while they run: walk a copy, and call an entry only while it
    // is still in the live list (a removed or destroyed filter's behaviour may be gone).
    const dynamic_array<ImageFilter> filters(afterOpaque ? m_AfterOpaqueFilters : m_FinalFilters);
    // Tells which format new temporaries need; it turns false at the first LDR filter that is not
    // the last and stays so for the rest of the run.
    bool chainHDR = hdr;
    RenderTexture* current = source;
    RenderTexture* freeTemp = nullptr;
    RenderTexture* leftover = nullptr;
    bool ranAny = false;
    bool wroteDestination = false;
    for (size_t i = 0; i < filters.size(); ++i)
    {
        const ImageFilter& filter = filters[i];
        if (!IsLive(filter, afterOpaque))
            continue;
        // The last entry still live writes the run's destination.
        bool last = true;
        // Worked out afresh for each filter. With A, B and C, if A removes C then B counts as
        // last; if B removes C while running, B has already written a temporary, and the blit
        // after the loop delivers it.
        for (size_t j = i + 1; j < filters.size() && last; ++j)
            last = !IsLive(filters[j], afterOpaque);

        RenderTexture* target = destination;
        if (!last)
        {
            if (filter.transformsToLDR && chainHDR)
            {
                RenderTexture* ldr = GetImageEffectTemp(false, false, 1);
                if (freeTemp != nullptr)
                {
                    // Both comparisons must precede ReleaseTemp, which clears the members. The LDR
                    // texture then takes over the intermediate's place and is returned along with
                    // it.
                    const bool wasFirst = freeTemp == m_FirstIntermediate;
                    const bool wasSecond = freeTemp == m_SecondIntermediate;
                    ReleaseTemp(freeTemp);
                    if (wasFirst)
                        m_FirstIntermediate = ldr;
                    if (wasSecond)
                        m_SecondIntermediate = ldr;
                    RememberIntermediateIDs();
                }
                freeTemp = ldr;
                chainHDR = false;
            }
            // The spare is made on demand, so a run with a single live filter allocates no
            // temporary.
            if (freeTemp == nullptr)
                freeTemp = GetImageEffectTemp(false, chainHDR, 1);
            target = freeTemp;
        }

        // Set before the surfaces are fetched, because GetBlitTargetSurfaces lends the source's
        // depth only while this flag is true.
        s_Chain.inImageFilter = true;
        RenderSurfaceBase* color = nullptr;
        RenderSurfaceBase* depth = nullptr;
        // A null target means the back buffer only for the last filter. For an earlier one it
        // means that no temporary could be had, and the filter is skipped rather than drawn to the
        // screen.
        const bool haveSurfaces =
            (last || target != nullptr) && GetBlitTargetSurfaces(target, &color, &depth);
        if (haveSurfaces)
        {
            if (color != nullptr && !color->backBuffer)
                device.DiscardContents(color);
            // Depth shared with the chain's source still holds the scene and may be tested
            // against, so it must not be discarded; nor is the back buffer's.
            const bool keepDepth =
                s_Chain.chainSource != nullptr &&
                (depth == s_Chain.chainSource->GetDepthSurface() || (depth != nullptr && depth->backBuffer));
            // Kept depth needs no hint on any device here.
            if (depth != nullptr && !keepDepth)
                device.DiscardContents(depth);
            filter.function(filter.behaviour, current, target);
        }
        s_Chain.inImageFilter = false;
        if (!haveSurfaces)
            continue; // skipped: the next filter reads the same source
        ranAny = true;

        // Once the chain is LDR, the texture just read is not reused as the next target. It goes
        // back to the pool and leaves no spare, so the next filter that needs one allocates it in
        // LDR.
        if (hdr && filter.transformsToLDR && current != nullptr && !chainHDR)
        {
            if (current != destination)
                ReleaseTemp(current);
            current = nullptr;
        }
        if (current != nullptr)
            current->SetTexelSizeSign(true);
        // Ping-pong: the destination is read next, the old source is written next.
        RenderTexture* previous = current;
        current = target;
        if (last)
        {
            wroteDestination = true;
            leftover = previous;
            break;
        }
        // With three filters the first goes from source to temporary, the second from temporary to
        // source, and the third from source to destination.
        freeTemp = previous;
    }

    bool blitted = false;
    // No filter has moved the image, yet it sits in an intermediate, so it is copied to the
    // destination.
    if (needsIntermediate && !afterOpaque && !ranAny)
    {
        BlitToDestination(source, destination);
        blitted = true;
    }
    else if (ranAny && !wroteDestination)
    {
        // Every later filter went away during the run: the chain's result still reaches the target.
        BlitToDestination(current, destination);
        leftover = current;
        current = destination;
    }

    if (source != nullptr && destination != nullptr)
    {
        RenderSurfaceBase* activeDepth = device.GetActiveRenderDepthSurface();
        RenderSurfaceBase* sourceDepth = source->GetDepthSurface();
        // Puts the scene's depth back under the active colour target for later drawing. The sizes
        // must agree because the two surfaces are bound together.
        if (sourceDepth != nullptr && sourceDepth != activeDepth && SameSurfaceSize(activeDepth, sourceDepth))
        {
            RenderSurfaceBase* activeColor = device.GetActiveRenderColorSurface(0);
            RenderTexture* activeTexture = RenderTexture::GetActive();
            RenderTexture::SetActiveTargets(1, &activeColor, sourceDepth, &activeTexture, 0, -1, 0);
        }
    }

    // With an empty list and no copy, the last destination stays the target that was active on
    // entry.
    if (!filters.empty() || blitted)
        m_LastDestination = destination;

    // The run's own destination is the caller's (a camera target or an intermediate): never released.
    RenderTexture* const rest[3] = {current, freeTemp, leftover};
    for (int32_t i = 0; i < 3; ++i)
    {
        RenderTexture* texture = rest[i];
        // One texture can hold several of these roles and must be released once. After two filters
        // the entries are the destination, the source and the temporary; the first two are passed
        // over and only the temporary is released.
        const bool seen = (i > 0 && rest[0] == texture) || (i > 1 && rest[1] == texture);
        if (texture != nullptr && !seen && texture != destination && texture != m_FirstIntermediate &&
            texture != m_SecondIntermediate)
            ReleaseTemp(texture);
    }
    // After an after-opaque run the intermediates are kept, since the final run reads from them.
    if (!afterOpaque)
        ReleaseIntermediates();
    RememberIntermediateIDs();
    s_Chain = saved;
}

RenderTexture* GetImageEffectTemp(bool withDepth, bool hdr, int32_t antiAliasing)
{
    TempBufferPool* pool = GetTempBufferPool();
    // Callers have to cope with null: there may be no pool, no device or no texture to be had. A
    // texture that is returned must go back through ReleaseTemp.
    if (pool == nullptr || !IsGfxDevicePresent())
        return nullptr;
    const int32_t format =
        hdr ? kHDRRenderTextureFormat : GetGfxDeviceUnchecked().GetDefaultRenderTextureFormat();
    RenderTexture* texture = pool->GetTempBuffer(-1, -1, withDepth ? 2 : 0, format, 0,
                                                 TempBufferPool::kReadWriteDefault, antiAliasing);
    if (texture == nullptr)
        return nullptr;
    texture->SetTexelSizeSign(true);
    texture->SetName("ImageEffects Temp");
    return texture;
}
