/*
 * Keeps a scene's lightmap list, realtime GI mapping and light-probe reference, and turns lightmap
 * indices into texture IDs. Renderers store plain indices into these lists, so adding or removing
 * a scene changes the lists and then shifts the indices held by renderers. Scene callbacks drive
 * this on the settings object in the manager context: an additive load merges the loaded settings
 * into it and destroys them, and an unload cuts that scene's range out again. The unload depends
 * on the ranges recorded at load. The texture ID table mirrors the lightmap list and is rebuilt
 * after the list changes.
 */
#include "Runtime/Lighting/LightmapSettings.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/PostLoadQueue.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// The two highest 16-bit values, 0xFFFE and 0xFFFF, mean "no lightmap". Index arithmetic has to
// pass them through unchanged, and the lightmap list has to stay shorter than this.
constexpr uint16_t kNoLightmapFrom = 0xFFFE;

Object* ProduceLightmapSettings(MemoryLabel label, ObjectCreationMode mode)
{
    return VexelNew<LightmapSettings>(label, label, mode);
}

// The ID is resolved as a plain Object and its class is checked before the cast, so an ID that
// names an object of another class gives null instead of a wrongly typed pointer.
Texture* ResolveLightmapTexture(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = PPtr<Object>(instanceID).Get();
    return object != nullptr && object->IsDerivedFromClassID(ClassID::Texture) ? static_cast<Texture*>(object)
                                                                               : nullptr;
}

// A missing texture yields the builtin black one rather than a gap, which keeps each table slot at
// the same index as its lightmap.
int32_t GetTextureIDOrBlack(int32_t instanceID)
{
    const Texture* texture = ResolveLightmapTexture(instanceID);
    return texture != nullptr ? texture->GetTextureID() : GetBuiltinBlackTextureID();
}

// A shifted index saturates below the no-lightmap values: an index past the table binds nothing, and
// never wraps onto another scene's lightmap.
uint16_t ShiftLightmapIndex(uint16_t index, int32_t shift)
{
    if (index >= kNoLightmapFrom)
        return index;
    // The sum is taken in 32 bits because 16 would wrap: 65530 shifted by 10 is 65540, which would
    // come out as lightmap 4. In range, index 2 shifted by 3 gives 5.
    const int32_t shifted = (int32_t)index + shift;
    return (uint16_t)std::clamp(shifted, 0, (int32_t)kMaxLightmapIndex);
}

// Tests the class alone, not whether the renderer has a lightmap; ShiftLightmapIndex deals with
// the no-lightmap values. Null is accepted because an ID in the load queue may no longer resolve
// to an object.
bool IsLightmappedRendererObject(const Object* object)
{
    return object != nullptr && object->IsDerivedFromClassID(ClassID::Renderer);
}

// Returns the first settings object met in bucket order, or null when the loaded scene brought
// none.
LightmapSettings* FindLoadedLightmapSettings(PostLoadQueue& loaded)
{
    for (int32_t bucket = 0; bucket < PostLoadQueue::kBucketCount; ++bucket)
        for (const PostLoadQueue::Entry& entry : loaded.GetBucket(bucket))
        {
            Object* object = Object::IDToPointer(entry.instanceID);
            if (object != nullptr && object->IsDerivedFromClassID(LightmapSettings::kClassID))
                return static_cast<LightmapSettings*>(object);
        }
    return nullptr;
}

// Appends the loaded scene's lightmaps and GI systems to the current ones, moves the loaded
// renderers' indices behind the existing entries, takes over the light probes and destroys the
// loaded settings.
void MergeAdditiveLightmapSettings(LightmapSettings& current, int32_t sceneHandle, PostLoadQueue& loaded)
{
    LightmapSettings* other = FindLoadedLightmapSettings(loaded);
    // Without the identity check the current settings would be appended to themselves and then
    // destroyed.
    if (other == nullptr || other == &current)
        return;
    const EnlightenSceneMapping& otherMapping = other->GetEnlightenSceneMapping();
    if (!other->GetLightmaps().empty() || !otherMapping.GetSystems().empty())
    {
        // A mode mismatch does not stop the merge; the current mode stays in force for the
        // appended lightmaps too.
        if (other->GetLightmapsMode() != current.GetLightmapsMode())
            WarningString(
                FormatString("The loaded level has a different lightmaps mode than the current one. "
                             "Current: %d. Loaded: %d. Will use: %d.",
                             (int)current.GetLightmapsMode(), (int)other->GetLightmapsMode(),
                             (int)current.GetLightmapsMode())
                    .c_str());
        // Both counts are read before anything is appended, since they are the offsets at which
        // the loaded entries will start. With 3 lightmaps already present, a loaded renderer's
        // index 1 becomes 4.
        const int32_t L = (int32_t)current.GetLightmaps().size();
        const int32_t A = (int32_t)current.GetEnlightenSceneMapping().GetSystemAtlases().size();
        // A refused append leaves the loaded renderers without lightmaps: their shifted indices would
        // name the lightmaps of the next scene that is appended.
        const bool appended = current.AppendLightmaps(sceneHandle, other->GetLightmaps());
        // When both lists were empty and the append succeeded, the loaded indices are already
        // right and the walk over the renderers is skipped.
        if (L != 0 || A != 0 || !appended)
        {
            for (int32_t bucket = 0; bucket < PostLoadQueue::kBucketCount; ++bucket)
                for (const PostLoadQueue::Entry& entry : loaded.GetBucket(bucket))
                {
                    Object* object = Object::IDToPointer(entry.instanceID);
                    if (!IsLightmappedRendererObject(object))
                        continue;
                    Renderer* renderer = static_cast<Renderer*>(object);
                    const uint16_t index = renderer->GetLightmapIndex();
                    renderer->SetLightmapIndex(appended ? ShiftLightmapIndex(index, L)
                                               : index < kNoLightmapFrom ? kMaxLightmapIndex
                                                                         : index);
                    // Dynamic indices count system atlases, a separate list with its own offset,
                    // so they are shifted even when the lightmap append was refused.
                    renderer->SetLightmapIndexDynamic(
                        ShiftLightmapIndex(renderer->GetLightmapIndexDynamic(), A));
                }
        }
        if (!otherMapping.GetSystems().empty() &&
            !current.GetEnlightenSceneMapping().AppendScene(sceneHandle, otherMapping))
            ErrorString("The realtime GI scene mapping of the loaded level does not fit the current one and "
                        "is left out");
    }
    // Probes are replaced, not joined: the loaded scene's set takes the place of the current one.
    // A loaded scene without usable probes leaves the current set alone.
    if (other->GetLightProbes() != nullptr)
        current.SetLightProbes(other->m_LightProbes.GetInstanceID());
    // This must come last, because otherMapping refers into the object destroyed here.
    DestroyObjectChecked(other, false);
}
} // namespace

// The starting values 1 and 25 are repeated in Reset, so a change to one belongs in both.
LightmapSettings::LightmapSettings(MemoryLabel label, ObjectCreationMode)
    : LevelGameManager(label), m_Lightmaps(kMemRenderer), m_LightmapsMode(1), m_RuntimeCPUUsage(25),
      m_LightmapTextures(kMemRenderer), m_DynamicLightmapTextures(kMemRenderer),
      m_LightmapSceneRanges(kMemRenderer)
{
}

LightmapSettings::~LightmapSettings() {}

IMPLEMENT_OBJECT_TRANSFERS(LightmapSettings)

void LightmapSettings::Reset()
{
    // Restores the plain settings to their defaults; the lightmaps, probes, scene ranges and
    // texture tables keep their contents.
    LevelGameManager::Reset();
    m_LightmapsMode = 1;
    m_RuntimeCPUUsage = 25;
    m_GISettings = GISettings();
}

void LightmapSettings::CheckLoadedData()
{
    m_EnlightenSceneMapping.RefuseIfBroken(GetName());
    // A non-finite scale (or an albedo boost that is not above 0, whose inverse the meta passes use)
    // would spread through the whole GI solution: such a value takes its default.
    const GISettings defaults;
    // The three arrays run in parallel, and the check below picks out the albedo boost by its
    // position, 2. Reordering them means changing that index as well.
    float* values[4] = {&m_GISettings.m_BounceScale, &m_GISettings.m_IndirectOutputScale, &m_GISettings.m_AlbedoBoost,
                        &m_GISettings.m_TemporalCoherenceThreshold};
    const float defaultValues[4] = {defaults.m_BounceScale, defaults.m_IndirectOutputScale, defaults.m_AlbedoBoost,
                                    defaults.m_TemporalCoherenceThreshold};
    static const char* const kNames[4] = {"m_BounceScale", "m_IndirectOutputScale", "m_AlbedoBoost",
                                          "m_TemporalCoherenceThreshold"};
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(*values[i]) || (i == 2 && !(*values[i] > 0.0f)))
        {
            WarningString(FormatString("LightmapSettings: the GI setting %s is not usable and takes its default %g",
                                       kNames[i], (double)defaultValues[i])
                              .c_str());
            *values[i] = defaultValues[i];
        }
    if (m_Lightmaps.size() > (size_t)kMaxLightmapCount)
    {
        ErrorString(FormatString("LightmapSettings lists %zu lightmaps, more than the %d a scene can use; "
                                 "the first %d are kept",
                                 m_Lightmaps.size(), (int)kMaxLightmapCount, (int)kMaxLightmapCount)
                        .c_str());
        // Shrinking keeps the leading entries, so indices below the limit still name the same
        // lightmaps.
        m_Lightmaps.resize_uninitialized((size_t)kMaxLightmapCount);
    }
}

void LightmapSettings::PostLoadAwake(int32_t awakeMode)
{
    LevelGameManager::PostLoadAwake(awakeMode);
    // The check may shorten the lightmap list, so it has to run before the texture table is built
    // from that list.
    CheckLoadedData();
    RebuildLightmapTextureTable();
}

// Stores resolved texture IDs so that a lookup by index needs no object resolution. The table is a
// snapshot: code that changes m_Lightmaps must call this afterwards, or lookups return the
// textures of the old list.
void LightmapSettings::RebuildLightmapTextureTable()
{
    m_LightmapTextures.clear();
    m_LightmapTextures.reserve(m_Lightmaps.size());
    for (const LightmapData& data : m_Lightmaps)
        m_LightmapTextures.push_back(
            LightmapTexturePair{GetTextureIDOrBlack(data.m_Lightmap.GetInstanceID()),
                                GetTextureIDOrBlack(data.m_IndirectLightmap.GetInstanceID())});
}

void LightmapSettings::SetLightmaps(const dynamic_array<LightmapData>& lightmaps)
{
    m_Lightmaps = lightmaps;
    // An overlong list is cut without a message here, unlike in CheckLoadedData. The scene ranges
    // are not adjusted to the new list.
    if (m_Lightmaps.size() > (size_t)kMaxLightmapCount)
        m_Lightmaps.resize_uninitialized((size_t)kMaxLightmapCount);
    RebuildLightmapTextureTable();
}

// An index past the table, which includes the no-lightmap values, gives a default-constructed
// pair, so callers need not test the index first.
LightmapTexturePair LightmapSettings::GetLightmapTextures(uint32_t staticIndex) const
{
    return staticIndex < m_LightmapTextures.size() ? m_LightmapTextures[staticIndex] : LightmapTexturePair();
}

DynamicLightmapTextures LightmapSettings::GetDynamicLightmapTextures(uint32_t dynamicIndex) const
{
    return dynamicIndex < m_DynamicLightmapTextures.size() ? m_DynamicLightmapTextures[dynamicIndex]
                                                           : DynamicLightmapTextures();
}

void LightmapSettings::SetDynamicLightmapTextures(const DynamicLightmapTextures* textures, int32_t count)
{
    // The old entries go first, so passing null or a count of zero or less is the way to clear the
    // table.
    m_DynamicLightmapTextures.clear();
    if (textures == nullptr || count <= 0)
        return;
    m_DynamicLightmapTextures.insert(m_DynamicLightmapTextures.end(), textures, textures + count);
}

// The first lightmap's texture speaks for the whole list, so its usage mode and color space flag
// decide how all lightmaps are decoded. If that slot has no texture, the values for usage mode 0
// without linear conversion are returned, even if later slots have one.
Vector4f LightmapSettings::GetLightmapDecodeValues() const
{
    if (!m_Lightmaps.empty())
        if (const Texture* texture = ResolveLightmapTexture(m_Lightmaps[0].m_Lightmap.GetInstanceID()))
        {
            // Linear decoding needs both the active linear color space and the texture's own flag.
            const bool linear = GetActiveColorSpace() == kLinearColorSpace;
            return GetTextureDecodeValues(texture->GetUsageMode(),
                                          linear && texture->GetColorSpaceFlag() != 0);
        }
    return GetTextureDecodeValues(0, false);
}

Vector4f LightmapSettings::GetDynamicLightmapDecodeValues()
{
    // The two results differ in the second component alone: 0.45454547, which is 1/2.2, for color
    // space 0, and 1 otherwise.
    return GetActiveColorSpace() == 0 ? Vector4f(5.0f, 0.45454547f, 0.0f, 0.0f)
                                      : Vector4f(5.0f, 1.0f, 0.0f, 0.0f);
}

// Gives null for an unset reference, an ID that does not resolve and an object of another class,
// so callers have a single case to test.
LightProbes* LightmapSettings::GetLightProbes() const
{
    if (m_LightProbes.IsNull())
        return nullptr;
    Object* object = PPtr<Object>(m_LightProbes.GetInstanceID()).Get();
    return object != nullptr && object->IsDerivedFromClassID(LightProbes::kClassID)
               ? static_cast<LightProbes*>(object)
               : nullptr;
}

bool LightmapSettings::HasLightProbePositions() const
{
    const LightProbes* probes = GetLightProbes();
    return probes != nullptr && probes->GetPositionCount() > 0;
}

bool LightmapSettings::HasLightProbeTetrahedra() const
{
    const LightProbes* probes = GetLightProbes();
    return probes != nullptr && probes->GetTetrahedronCount() > 0;
}

void LightmapSettings::GetInterpolatedLightProbe(const Vector3f& position, int32_t& tetrahedronHint,
                                                 SphericalHarmonicsL2& out) const
{
    const LightProbes* probes = GetLightProbes();
    if (probes == nullptr)
    {
        out.SetZero();
        // The hint is cleared because a cell index from an earlier probe set would be meaningless
        // as the start of a later walk.
        tetrahedronHint = -1;
        return;
    }
    Vector4f weights;
    float t = 0.0f;
    // The weights and t are required outputs of the probe call and are dropped here; the updated
    // hint goes back to the caller for its next lookup.
    probes->GetInterpolatedProbe(position, tetrahedronHint, weights, t, out,
                                 m_GISettings.m_IndirectOutputScale);
}

bool LightmapSettings::GetLightProbe(int32_t probeIndex, SphericalHarmonicsL2& out) const
{
    const LightProbes* probes = GetLightProbes();
    if (probes == nullptr)
    {
        out.SetZero();
        return false;
    }
    return probes->GetProbe(probeIndex, out, m_GISettings.m_IndirectOutputScale);
}

// Used for a load that is not additive: the whole lightmap list becomes one range owned by this
// scene, replacing earlier ranges. Later additive loads append their ranges behind it.
void LightmapSettings::InitializeSceneRanges(int32_t sceneHandle)
{
    m_EnlightenSceneMapping.ResetSceneRanges(sceneHandle);
    if (!m_Lightmaps.empty())
    {
        m_LightmapSceneRanges.clear();
        m_LightmapSceneRanges.push_back(SceneRange{sceneHandle, 0, (int32_t)m_Lightmaps.size()});
    }
}

bool LightmapSettings::AppendLightmaps(int32_t sceneHandle, const dynamic_array<LightmapData>& lightmaps)
{
    const size_t n = lightmaps.size();
    if (n == 0)
        return true;
    // The combined list may hold at most 65533 entries, so the highest index is 65532 and no real
    // lightmap can share a value with the no-lightmap range. A refusal leaves the list and the
    // ranges untouched.
    if (n + m_Lightmaps.size() >= (size_t)kNoLightmapFrom)
    {
        ErrorString(
            FormatString("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. ",
                         (int)n, (int)kMaxLightmapCount)
                .c_str());
        return false;
    }
    const int32_t first = (int32_t)m_Lightmaps.size();
    m_Lightmaps.insert(m_Lightmaps.end(), lightmaps.begin(), lightmaps.end());
    // Ranges are kept in append order, matching the order of the lightmaps; RemoveSceneLightmaps
    // relies on this when it moves the later ones down.
    m_LightmapSceneRanges.push_back(SceneRange{sceneHandle, first, (int32_t)n});
    RebuildLightmapTextureTable();
    return true;
}

// Removes the scene's lightmaps and reports how surviving indices move. True means that indices
// from threshold upward must have shift added. False means no index has to change, either because
// the scene has no range or because its range was the last one; in the latter case the lightmaps
// are still removed.
bool LightmapSettings::RemoveSceneLightmaps(int32_t sceneHandle, int32_t& threshold, int32_t& shift)
{
    threshold = -1;
    shift = 0;
    size_t k = 0;
    while (k < m_LightmapSceneRanges.size() && m_LightmapSceneRanges[k].sceneHandle != sceneHandle)
        ++k;
    if (k == m_LightmapSceneRanges.size())
        return false;
    const SceneRange range = m_LightmapSceneRanges[k];
    // The range is clamped to the list, which SetLightmaps may have replaced with a shorter one. A
    // range starting at 3 with count 4 on a list of 5 removes just entries 3 and 4.
    const size_t first = std::min<size_t>((size_t)std::max(range.firstIndex, 0), m_Lightmaps.size());
    const size_t count = std::min<size_t>((size_t)std::max(range.count, 0), m_Lightmaps.size() - first);
    const bool wasLast = k + 1 == m_LightmapSceneRanges.size();
    if (count != 0)
        m_Lightmaps.erase(m_Lightmaps.begin() + first, m_Lightmaps.begin() + first + count);
    m_LightmapSceneRanges.erase(m_LightmapSceneRanges.begin() + k);
    // After the erase, slot k holds the range that followed the removed one, so the loop starts
    // there.
    for (size_t i = k; i < m_LightmapSceneRanges.size(); ++i)
        m_LightmapSceneRanges[i].firstIndex -= (int32_t)count;
    RebuildLightmapTextureTable();
    if (wasLast)
        return false;
    // The threshold is in terms of indices before the removal. Removing 2 lightmaps that start at
    // 3 gives threshold 5 and shift -2, so a renderer's index 6 becomes 4.
    threshold = (int32_t)(first + count);
    shift = -(int32_t)count;
    return true;
}

void LightmapSettings::OnSceneLoaded(int32_t sceneHandle, PostLoadQueue* loaded, int32_t loadMode)
{
    LightmapSettings* current = GetLightmapSettingsPtr();
    // Modes 1 and 5 merge into the current settings, while modes 0 and 2 make the current
    // settings' lightmaps belong to the new scene. Other modes leave the settings as they are.
    if (loadMode == 1 || loadMode == 5)
    {
        // With no current settings the loaded scene's own stay where the load put them.
        if (current != nullptr && loaded != nullptr)
            MergeAdditiveLightmapSettings(*current, sceneHandle, *loaded);
    }
    else if ((loadMode == 0 || loadMode == 2) && current != nullptr)
        current->InitializeSceneRanges(sceneHandle);
    // Runs after the merge, when the current mapping already includes the scene if its systems
    // were accepted.
    if (IEnlighten* gi = GetIEnlighten())
        gi->LoadScene(sceneHandle);
}

// Removes the scene from both lists first and then visits the renderers once, applying the
// lightmap and atlas shifts together.
void LightmapSettings::OnSceneUnloaded(int32_t sceneHandle)
{
    LightmapSettings* current = GetLightmapSettingsPtr();
    if (current == nullptr)
        return;
    EnlightenSceneMapping& mapping = current->GetEnlightenSceneMapping();
    // The threshold and shift keep these starting values when the scene has no range in the
    // mapping; atlasesMoved then stays false and they go unused.
    int32_t atlasThreshold = -1, atlasShift = 0;
    bool atlasesMoved = false;
    if (const int32_t range = mapping.FindSceneRange(sceneHandle); range >= 0)
        atlasesMoved = mapping.RemoveScene(range, atlasThreshold, atlasShift);
    // The GI module drops the systems the removed scene brought.
    if (IEnlighten* gi = GetIEnlighten())
        gi->LoadFromFolder("");
    int32_t lightmapThreshold = -1, lightmapShift = 0;
    const bool lightmapsMoved = current->RemoveSceneLightmaps(sceneHandle, lightmapThreshold, lightmapShift);
    if (!atlasesMoved && !lightmapsMoved)
        return;
    dynamic_array<Object*> renderers(kMemTempAlloc);
    FindObjectsOfType(ClassID::Renderer, renderers, false);
    for (Object* object : renderers)
    {
        Renderer* renderer = static_cast<Renderer*>(object);
        // Indices below the threshold belong to scenes loaded earlier or to the removed scene
        // itself, and stay as they are.
        const uint16_t s = renderer->GetLightmapIndex();
        // kMaxLightmapIndex lies past every table: it parks the renderers of a refused merge.
        if (lightmapsMoved && s >= lightmapThreshold && s < kMaxLightmapIndex)
            renderer->SetLightmapIndex(ShiftLightmapIndex(s, lightmapShift));
        const uint16_t d = renderer->GetLightmapIndexDynamic();
        if (atlasesMoved && d >= atlasThreshold && d < kNoLightmapFrom)
            renderer->SetLightmapIndexDynamic(ShiftLightmapIndex(d, atlasShift));
    }
}

void LightmapSettings::RegisterCallbacks()
{
    EngineCallbackRegistry::Get().m_AfterSceneAwake.Register(&LightmapSettings::OnSceneLoaded);
    EngineCallbackRegistry::Get().m_SceneRecordRemoved.Register(&LightmapSettings::OnSceneUnloaded);
}

// Has to name the same two functions as RegisterCallbacks, so that no callback stays behind after
// class cleanup.
void LightmapSettings::UnregisterCallbacks()
{
    EngineCallbackRegistry::Get().m_AfterSceneAwake.Unregister(&LightmapSettings::OnSceneLoaded);
    EngineCallbackRegistry::Get().m_SceneRecordRemoved.Unregister(&LightmapSettings::OnSceneUnloaded);
}

void LightmapSettings::RegisterClass()
{
    // The base class is registered on demand, so this class does not depend on the order in which
    // classes are registered.
    if (GetClassRTTI(LevelGameManager::kClassID) == nullptr)
        LevelGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, LevelGameManager::kClassID, "LightmapSettings",
                      (int32_t)sizeof(LightmapSettings), &ProduceLightmapSettings, false);
}

void LightmapSettings::InitializeClass()
{
    RegisterCallbacks();
}

void LightmapSettings::CleanupClass()
{
    UnregisterCallbacks();
}

void LightmapSettings::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &LightmapSettings::RegisterClass, &LightmapSettings::InitializeClass,
                           nullptr, &LightmapSettings::CleanupClass);
}

// The class ID is checked before the cast; null comes back when the manager slot is empty or holds
// another class. The functions here that use the result test it for null.
LightmapSettings* GetLightmapSettingsPtr()
{
    GameManager* manager = GetGameManagerFromContext(kManagerLightmapSettings);
    if (manager == nullptr || manager->GetClassID() != LightmapSettings::kClassID)
        return nullptr;
    return static_cast<LightmapSettings*>(manager);
}

LightProbes* GetSceneLightProbes()
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    return settings != nullptr ? settings->GetLightProbes() : nullptr;
}

// Tells whether the slot's ID currently names an object, without checking that it is a texture.
// No-lightmap values fail the size test, because the list stays shorter than they are.
bool LightmapRecordHasTexture(uint16_t lightmapIndex)
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr || lightmapIndex >= settings->GetLightmaps().size())
        return false;
    return Object::IDToPointer(settings->GetLightmaps()[lightmapIndex].m_Lightmap.GetInstanceID()) != nullptr;
}
