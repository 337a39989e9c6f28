/*
 * Turns the draws of a committed Metal command buffer into the device-neutral records that
 * WriteDrawRecord takes. Once the observer is installed, ObserveCommit runs for a commit, stops
 * unless a Metal device is alive and a frame is being recorded, and hands each draw read out of
 * the buffer to RecordDraw. That function translates Metal's state values into the records' names
 * and looks textures up by pointer in the shared TextureIdMap, so the records carry engine ids.
 * Nothing is kept here between draws; the frame number and the device are fetched anew for each
 * commit.
 */
#include "Runtime/GfxDevice/Metal/MetalDrawRecorder.h"

#include <cmath>

#include "Runtime/GfxDevice/DrawRecords.h"
#include "Runtime/GfxDevice/Metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/TextureIdMap.h"

namespace
{
// The engine id of a Metal texture, 0 when the engine does not know it (a drawable).
int32_t EngineTextureID(const mtl::Texture* texture)
{
    int32_t found = 0;
    if (TextureIdMap* map = TextureIdMap::Get(); map != nullptr && texture != nullptr)
        map->ForEach(
            [&](int32_t id, intptr_t value)
            {
                const MetalTextureRecord* record = reinterpret_cast<const MetalTextureRecord*>(value);
                // Two ids can name one texture, as after ResolveColorSurface has registered a
                // resolve texture under its destination's id too. The test on found keeps the
                // first match of the walk.
                if (record != nullptr && record->texture == texture && found == 0)
                    found = id;
            });
    return found;
}

const char* PrimitiveName(uint64_t type)
{
    // Indexed by the primitive type's value, so the order must follow Metal's enumeration; 3 gives
    // "triangles", and 5 or more gives "other".
    static const char* const kNames[] = {"points", "lines", "line-strip", "triangles", "triangle-strip"};
    return type < 5 ? kNames[type] : "other";
}

DrawRecordStencilFace Face(const mtl::StencilDescriptor& d)
{
    DrawRecordStencilFace f;
    f.compare = DrawRecordCompareName((uint32_t)d.stencilCompareFunction);
    f.fail = DrawRecordStencilOpName((uint32_t)d.stencilFailureOperation);
    f.depthFail = DrawRecordStencilOpName((uint32_t)d.depthFailureOperation);
    f.pass = DrawRecordStencilOpName((uint32_t)d.depthStencilPassOperation);
    f.readMask = d.readMask & 0xFF;
    f.writeMask = d.writeMask & 0xFF;
    return f;
}

void RecordDraw(const GfxDeviceMetal& device, long frame, const mtl::DrawReadout& d)
{
    int8_t channels[16];
    // A pipeline whose channels the device cannot give leaves no record, since its attributes
    // could not be named.
    if (!device.GetPipelineChannels(d.pipeline, channels))
        return;
    DrawRecord r;
    r.frame = frame;
    // A depth-only pass has no first colour target, so its record is named by the depth texture.
    const mtl::Texture* target = d.colorTargets[0] != nullptr ? d.colorTargets[0] : d.depthTarget;
    r.target = EngineTextureID(target);
    // The screen's own surface (a texture here, so that the final blit can sample it) is the screen.
    if (const RenderSurfaceBase* back = const_cast<GfxDeviceMetal&>(device).GetBackBufferColorSurface();
        back != nullptr && r.target != 0 && back->textureID == r.target)
        r.target = 0;
    r.targetWidth = (int32_t)d.passWidth;
    r.targetHeight = (int32_t)d.passHeight;
    r.primitive = PrimitiveName(d.primitiveType);
    r.count = (uint32_t)d.fetched.size();
    const double viewport[4] = {d.viewport.originX, d.viewport.originY, d.viewport.width, d.viewport.height};
    for (int i = 0; i < 4; ++i)
        r.viewport[i] = (int32_t)std::lround(viewport[i]);
    r.scissor[0] = (int32_t)d.scissor.x;
    r.scissor[1] = (int32_t)d.scissor.y;
    r.scissor[2] = (int32_t)d.scissor.width;
    r.scissor[3] = (int32_t)d.scissor.height;
    r.cull = d.cullMode == mtl::CullModeFront ? "front" : d.cullMode == mtl::CullModeBack ? "back" : "none";
    r.frontCounterClockwise = d.winding == mtl::WindingCounterClockwise;
    const mtl::RenderPipelineColorAttachmentDescriptor* blend = d.blend;
    r.blend = blend != nullptr && blend->blendingEnabled;
    if (r.blend)
    {
        r.blendRGB[0] = DrawRecordBlendFactorName((uint32_t)blend->sourceRGBBlendFactor);
        r.blendRGB[1] = DrawRecordBlendFactorName((uint32_t)blend->destinationRGBBlendFactor);
        r.blendRGB[2] = DrawRecordBlendOpName((uint32_t)blend->rgbBlendOperation);
        r.blendAlpha[0] = DrawRecordBlendFactorName((uint32_t)blend->sourceAlphaBlendFactor);
        r.blendAlpha[1] = DrawRecordBlendFactorName((uint32_t)blend->destinationAlphaBlendFactor);
        r.blendAlpha[2] = DrawRecordBlendOpName((uint32_t)blend->alphaBlendOperation);
    }
    // Metal's mask bits run red 8 to alpha 1.
    const uint64_t m = d.writeMask;
    // Reverses the four bits so that red becomes the lowest: a mask of 12 (red 8 and green 4) is
    // recorded as 1 | 2 = 3, and 15 stays 15.
    r.colorMask = ((m & 8) ? 1u : 0u) | ((m & 4) ? 2u : 0u) | ((m & 2) ? 4u : 0u) | ((m & 1) ? 8u : 0u);
    r.depthTarget = d.depthTarget != nullptr;
    r.stencilTarget = d.stencilTarget != nullptr;
    if (const mtl::DepthStencilState* ds = d.depthStencil)
    {
        r.depthCompare = DrawRecordCompareName((uint32_t)ds->depthCompareFunction);
        r.depthWrite = ds->depthWriteEnabled;
        r.stencil = ds->hasFront || ds->hasBack;
        if (ds->hasFront)
            r.front = Face(ds->front);
        if (ds->hasBack)
            r.back = Face(ds->back);
    }
    // The reference is recorded only with a stencil face present; otherwise the record keeps its
    // default and a leftover value makes no difference between records.
    if (r.stencil)
        r.stencilReference = d.stencilReference;
    r.depthBias = d.depthBias;
    r.slopeDepthBias = d.slopeScale;
    for (const mtl::DrawReadout::Resource& t : d.textures)
        r.textures[t.name] = EngineTextureID(t.texture);
    for (const mtl::DrawReadout::Constant& c : d.constants)
    {
        // A property both functions read is one value; a fragment value that differs is kept apart.
        auto [at, added] = r.constants.emplace(c.name, c.values);
        // emplace leaves an existing entry alone, so the first value keeps the plain name. A
        // second one that is equal adds nothing.
        if (!added && at->second != c.values)
            r.constants[c.name + "@fragment"] = c.values;
    }
    for (const mtl::DrawReadout::Attribute& a : d.attributes)
    {
        // channels has 16 entries; an attribute index beyond them is named through channel -1
        // instead of reading past the array.
        DrawRecordAttribute& out = r.attributes[DrawRecordChannelName(a.index < 16 ? channels[a.index] : -1)];
        out.components = (int32_t)a.components;
        out.values = a.values;
    }
    WriteDrawRecord("metal", r);
}

void ObserveCommit(mtl::CommandBuffer& buffer)
{
    const GfxDeviceMetal* device = GfxDeviceMetal::Alive();
    const long frame = CurrentDrawRecordFrame();
    // Frame 0 means that no frame is being recorded, so ordinary commits end here before any draw
    // is read out.
    if (device == nullptr || frame == 0)
        return;
    mtl::ReadDraws(buffer, [&](const mtl::DrawReadout& d) { RecordDraw(*device, frame, d); });
}
} // namespace

void InstallMetalDrawRecorder()
{
    mtl::SetCommitObserver(&ObserveCommit);
}
