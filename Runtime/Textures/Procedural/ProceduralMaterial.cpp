/*
 * Keeps materials whose textures are generated from a package, and passes their work to the
 * substance system. Each material owns a generation record with its inputs, outputs and counted
 * references to the package and the linked handle. Waking cleans the stored values, SetupOutputs
 * fills the record from the object references, and FinishAwake queues the first generation, at
 * once or after a delayed package lookup. Later, SetInputValue stores and marks new values,
 * RebuildTextures queues the work, and ApplyGenerationResult merges the finished request into the
 * live record. Without a substance system, materials still load but nothing is generated.
 */
#include "Runtime/Textures/Procedural/ProceduralMaterial.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Textures/Procedural/ProceduralTransfer.h"
#include "Runtime/Textures/Procedural/SubstanceSystem.h"

int32_t SubstanceFloatToInt(float value)
{
    return TextureKit::FloatToInt(value);
}

// All four components are tested, even for an input that uses fewer, and infinities are refused as
// well as NaN. One bad component refuses the whole value.
bool CheckFiniteSubstanceValue(const float value[4], const char* what)
{
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(value[i]))
        {
            WarningString(
                FormatString("ProceduralMaterial: the value of %s is not a finite number and was refused",
                             what)
                    .c_str());
            return false;
        }
    return true;
}

// ---- package ----

void SubstancePackageData::Release()
{
    // fetch_sub returns the count before the subtraction, so exactly one caller sees 1 and deletes
    // the object, even when several threads release together.
    if (references.fetch_sub(1) == 1)
        delete this;
}

SubstanceArchive::SubstanceArchive(MemoryLabel label) : NamedObject(label), m_Data(new SubstancePackageData())
{
}

SubstanceArchive::~SubstanceArchive()
{
    // Drops only the archive's own reference. Records that retained the data keep it alive after
    // the archive is gone.
    m_Data->Release();
}

Object* SubstanceArchive::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<SubstanceArchive>(label, label);
}

void SubstanceArchive::RegisterClass()
{
    // The registration below names the base class as parent, so the base is registered first if it
    // is still missing.
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "SubstanceArchive", (int32_t)sizeof(SubstanceArchive),
                      &Produce, false);
}

IMPLEMENT_OBJECT_TRANSFERS(SubstanceArchive)

// ---- generation record ----

SubstanceGenerationRecord& SubstanceGenerationRecord::operator=(const SubstanceGenerationRecord& other)
{
    // Self-assignment would otherwise free the record's own decoded images.
    if (this == &other)
        return *this;
    // The new reference is taken before the old one is dropped. When both records share one
    // handle, its count therefore cannot reach zero in between. The package below follows the same
    // order.
    if (other.handle != nullptr)
        other.handle->Retain();
    if (handle != nullptr)
        handle->Release();
    material = other.material;
    handle = other.handle;
    flags = other.flags;
    inputs = other.inputs;
    // Decoded images belong to one record; a copy fetches its own.
    FreeInputImages();
    inputImages.resize(other.inputImages.size());
    for (size_t i = 0; i < inputImages.size(); ++i)
        inputImages[i].textureID = other.inputImages[i].textureID;
    outputs = other.outputs;
    prototypeName = other.prototypeName;
    loadingBehavior = other.loadingBehavior;
    hash = other.hash;
    if (other.package != nullptr)
        other.package->Retain();
    if (package != nullptr)
        package->Release();
    package = other.package;
    return *this;
}

// The texture IDs stay, so the images can be fetched again. Clearing the pointers lets this run
// more than once, as it does when a record is assigned to and later destroyed.
void SubstanceGenerationRecord::FreeInputImages()
{
    for (SubstanceInputImage& image : inputImages)
    {
        if (image.pixels != nullptr)
            SubstanceSystem::OnFree(image.pixels);
        image.pixels = nullptr;
        image.width = image.height = 0;
    }
}

SubstanceGenerationRecord::~SubstanceGenerationRecord()
{
    FreeInputImages();
    if (handle != nullptr)
        handle->Release();
    if (package != nullptr)
        package->Release();
}

// ---- material ----

ProceduralMaterial::ProceduralMaterial(MemoryLabel label) : Vexel::Material(label) {}

ProceduralMaterial::~ProceduralMaterial() = default;

Object* ProceduralMaterial::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<ProceduralMaterial>(label, label);
}

void ProceduralMaterial::RegisterClass()
{
    if (GetClassRTTI(Vexel::Material::kClassID) == nullptr)
        Vexel::Material::RegisterClass();
    RegisterClassRTTI(kClassID, Vexel::Material::kClassID, "ProceduralMaterial",
                      (int32_t)sizeof(ProceduralMaterial), &Produce, false);
    // Lets the base class clone an instance without knowing this type. The cast is unchecked, so
    // the hook must only be called with a ProceduralMaterial.
    Vexel::Material::SetProceduralCloneHook(
        [](Vexel::Material& source) -> Vexel::Material*
        { return static_cast<ProceduralMaterial&>(source).CloneForInstance(); });
}

// The ID is allocated before waking because PostLoadAwake copies it into the record, where the
// system uses it to name the material.
ProceduralMaterial* ProceduralMaterial::Create(int32_t awakeMode, MemoryLabel label)
{
    ProceduralMaterial* material = VexelNew<ProceduralMaterial>(label, label);
    Object::AllocateAndRegisterInstanceID(material);
    material->Reset();
    material->PostLoadAwake(awakeMode);
    return material;
}

// Makes a copy that at first refers to the same textures as its source. The sharing flag makes the
// first RebuildTextures call give it its own; inputs and settings are copied now, so they can
// differ from the source from the start.
ProceduralMaterial* ProceduralMaterial::CloneForInstance()
{
    ProceduralMaterial* copy = VexelNew<ProceduralMaterial>(GetMemoryLabel(), GetMemoryLabel());
    Object::AllocateAndRegisterInstanceID(copy);
    copy->Reset();
    copy->m_SubstancePackage = m_SubstancePackage;
    copy->m_Record.prototypeName = m_Record.prototypeName;
    copy->m_Width = m_Width;
    copy->m_Height = m_Height;
    copy->m_GenerateMipmaps = m_GenerateMipmaps;
    copy->m_Textures = m_Textures;
    copy->m_AnimationUpdateRate = m_AnimationUpdateRate;
    copy->m_Record.inputs = m_Record.inputs;
    copy->m_Record.flags =
        (m_Record.flags & ~kSubstanceConstants) | kSubstanceSharesTextures | kSubstanceCopy;
    copy->m_Record.loadingBehavior = m_Record.loadingBehavior;
    // The copied state does not include the source's ID; requests from the copy must name the
    // copy.
    copy->m_Record.material = copy->GetInstanceID();
    copy->SetupOutputs();
    // The qualified call runs only the base class's step. This class's own PostLoadAwake would
    // also queue a generation and add the copy to the animated materials.
    copy->Vexel::Material::PostLoadAwake(kDidLoadFromCode);
    return copy;
}

// Ends the sharing set up by CloneForInstance: each texture is replaced by one made for this
// material, and the material is queued for linking.
void ProceduralMaterial::RebuildOwnTextures()
{
    m_Record.flags &= ~kSubstanceSharesTextures;
    if (IsGameRunning() && m_Record.loadingBehavior == 3)
        return;
    for (PPtr<ProceduralTexture>& reference : m_Textures)
    {
        ProceduralTexture* source = reference;
        // The replacement is stored back in the list, so SetupOutputs below describes the new
        // textures. A missing source stays null.
        reference = source != nullptr ? ProceduralTexture::CreateReplacement(*source, *this) : nullptr;
    }
    for (SubstanceInput& input : m_Record.inputs)
        input.flags |= 8;
    SetupOutputs();
    // Behaviours 0 and 5 are the ones FinishAwake does not generate at load. Here the textures are
    // new, so the flag requests generation for them too.
    if (m_Record.loadingBehavior == 0 || m_Record.loadingBehavior == 5)
        m_Record.flags |= kSubstanceGenerateAnyway;
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->QueueLink(*this);
}

void ProceduralMaterial::CleanupBeforeDestroy()
{
    Vexel::Material::CleanupBeforeDestroy();
    ReleaseLinkedData();
}

void ProceduralMaterial::PostLoadAwake(int32_t awakeMode)
{
    Vexel::Material::PostLoadAwake(awakeMode);
    // Stored values are outside input: a component that is no finite number is read as 0, and a
    // limit that is no number as no limit, so no later conversion or clamp meets one.
    for (SubstanceInput& input : m_Record.inputs)
    {
        bool refused = false;
        for (float& component : input.value.scalar)
            if (!std::isfinite(component))
                component = 0.0f, refused = true;
        // Only NaN is replaced. An infinite limit still compares correctly and may stay.
        if (std::isnan(input.minimum))
            input.minimum = -3.4028235e38f, refused = true;
        if (std::isnan(input.maximum))
            input.maximum = 3.4028235e38f, refused = true;
        if (refused)
            WarningString(FormatString("ProceduralMaterial(%s): input %s holds a value that is not a finite "
                                       "number; it was refused (components read as 0, limits as none)",
                                       GetName(), input.name.c_str())
                              .c_str());
    }
    // Set before SetupOutputs, which reads it. A missing package may be waited for only when there
    // is a system to look again later; otherwise it counts as missing at once.
    m_DeferPackage = GetSubstanceSystem() != nullptr;
    m_Record.material = GetInstanceID();
    SetupOutputs();
    for (ProceduralOutputDescription& output : m_Record.outputs)
    {
        // Completes alpha sources that have only the low half of their UID. The upper 32 bits come
        // from the first output whose type matches: 0x5 with a match of 0x200000009 becomes
        // 0x200000005. Without a match the UID stays as it is.
        if (output.alphaSource == 0 || (output.alphaSourceUID >> 32) != 0)
            continue;
        for (const ProceduralOutputDescription& other : m_Record.outputs)
            if (other.type == output.alphaSource)
            {
                output.alphaSourceUID =
                    (other.textureUID & 0xFFFFFFFF00000000ull) | (uint32_t)output.alphaSourceUID;
                break;
            }
    }
    SubstanceSystem* system = GetSubstanceSystem();
    if (system == nullptr)
        return;
    // SetupOutputs could not resolve the package yet. The system calls back for the rest of the
    // wake-up instead of it running now.
    if (m_PackagePending)
    {
        system->QueueAwake(*this);
        return;
    }
    FinishAwake();
}

// Second half of waking, reached directly from PostLoadAwake or later through the system's awake
// queue.
void ProceduralMaterial::FinishAwake()
{
    SubstanceSystem* system = GetSubstanceSystem();
    if (system == nullptr)
        return;
    if (m_PackagePending)
    {
        // Both flags are cleared before the second lookup, because SetupOutputs reads one and may
        // set the other. A package still missing now is treated as final instead of being deferred
        // again.
        m_PackagePending = false;
        m_DeferPackage = false;
        SetupOutputs();
    }
    if (m_Record.loadingBehavior != 0 && m_Record.loadingBehavior != 5)
    {
        // The count is set before queueing, so the request is already counted when the system
        // picks it up.
        m_PendingGenerations.store(1);
        system->QueueGeneration(*this, false);
    }
    system->AddAnimatedMaterial(*this);
}

// Rebuilds the package reference, image slots and output descriptions of the record from the
// material's object references. It can run again after the package arrives or the textures are
// replaced.
void ProceduralMaterial::SetupOutputs()
{
    if (m_Textures.empty())
    {
        m_Record.flags |= kSubstanceBroken;
        return;
    }
    SubstanceArchive* archive = m_SubstancePackage;
    // Releasing first cannot destroy data that is taken again just below, since a living archive
    // holds its own reference.
    if (m_Record.package != nullptr)
        m_Record.package->Release();
    m_Record.package = nullptr;
    if (archive != nullptr)
    {
        m_Record.package = archive->GetSharedData();
        m_Record.package->Retain();
    }
    else if (m_SubstancePackage.GetInstanceID() != 0 && m_DeferPackage)
    {
        // Objects of the same load may not be integrated yet: the system looks again at its next update.
        m_PackagePending = true;
    }
    else
    {
        m_SubstancePackage = nullptr;
        // Behaviour 3 can go on without a package, because its textures upload the data they
        // already have, as ReloadAll shows. Other behaviours need the package to generate
        // anything.
        if (m_Record.loadingBehavior != 3)
        {
            m_Record.flags |= kSubstanceBroken;
            return;
        }
    }
    // Counts image inputs only. With inputs float, image, float, image, the two images use slots 0
    // and 1, so a slot number is not an input index.
    size_t image = 0;
    for (SubstanceInput& input : m_Record.inputs)
    {
        if (input.internalType != TextureKit::kImage)
            continue;
        Texture2D* texture = input.value.texture;
        // The reference may hold the ID of a texture that no longer resolves; assigning null
        // clears that ID as well.
        if (texture == nullptr)
            input.value.texture = nullptr;
        if (m_Record.inputImages.size() <= image)
            m_Record.inputImages.emplace_back();
        m_Record.inputImages[image++].textureID = texture != nullptr ? texture->GetInstanceID() : 0;
    }
    // outputs[k] always describes m_Textures[k], so both lists must have the same length and
    // order.
    m_Record.outputs.resize(m_Textures.size());
    for (size_t k = 0; k < m_Textures.size(); ++k)
    {
        ProceduralTexture* texture = m_Textures[k];
        // One missing texture marks the whole material broken and ends the setup. Outputs before
        // it are already filled in.
        if (texture == nullptr)
        {
            m_Textures[k] = nullptr;
            m_Record.outputs[k] = ProceduralOutputDescription();
            m_Record.flags |= kSubstanceBroken;
            return;
        }
        m_Record.outputs[k] = texture->GetDescription();
        m_Record.outputs[k].textureID = texture->GetInstanceID();
        m_Record.outputs[k].usageMode = texture->GetUsageMode();
        m_Record.outputs[k].hasSize = texture->GetUploadedParameters().width != 0 ? 1 : 0;
        texture->SetOwner(this);
    }
}

// A copy that still shares textures first gets its own, so its results do not go into its source's
// textures. That path queues a link instead of a generation.
void ProceduralMaterial::RebuildTextures()
{
    m_PendingGenerations.fetch_add(1);
    if ((m_Record.flags & kSubstanceSharesTextures) != 0)
    {
        RebuildOwnTextures();
        return;
    }
    // While the game runs, behaviour 3 keeps the textures it has and nothing is queued.
    if (IsGameRunning() && m_Record.loadingBehavior == 3)
        return;
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->QueueGeneration(*this, false);
}

// Gives up the handle and the package and clears both pointers, so a second call finds nothing to
// release. Whoever wants to generate again must take the package back first, as SetInputValue
// does.
void ProceduralMaterial::ReleaseLinkedData()
{
    if (m_Record.handle != nullptr)
    {
        // The system must be told before the release, because kitHandle is read through the handle
        // and the release may destroy it.
        if (SubstanceSystem* system = GetSubstanceSystem())
            system->RemoveMaterialFromHandle(m_Record.handle->kitHandle, GetInstanceID());
        m_Record.handle->Release();
        m_Record.handle = nullptr;
    }
    if (m_Record.package != nullptr)
        m_Record.package->Release();
    m_Record.package = nullptr;
    for (SubstanceInput& input : m_Record.inputs)
        input.flags |= 8;
}

void ProceduralMaterial::ReloadAll(bool unload, bool load)
{
    dynamic_array<Object*> materials(kMemTempAlloc);
    FindObjectsOfType(ClassID::ProceduralMaterial, materials, true);
    if (materials.empty())
        return;
    // IDs are kept instead of pointers, since objects may be destroyed during the wait or while
    // earlier materials are handled. A material that no longer resolves is skipped.
    std::vector<int32_t> ids;
    for (Object* m : materials)
        ids.push_back(m->GetInstanceID());
    SubstanceSystem* system = GetSubstanceSystem();
    // Running generations must finish before their textures are reset and unloaded below.
    if (system != nullptr)
        system->WaitUntilIdle(nullptr);
    for (int32_t id : ids)
    {
        ProceduralMaterial* material = dynamic_pptr_cast<ProceduralMaterial>(Object::IDToPointer(id));
        if (material == nullptr)
            continue;
        bool go = load;
        if (unload)
            for (PPtr<ProceduralTexture>& reference : material->m_Textures)
                if (ProceduralTexture* texture = reference)
                {
                    const int32_t state = texture->GetDescription().uploadState;
                    // Only textures in upload state 3 or 4 are unloaded. A texture in any other
                    // state is left alone and cancels the reload of its material.
                    if (state == 3 || state == 4)
                    {
                        texture->ResetUploadedParameters();
                        texture->UnloadFromGfxDevice(false);
                    }
                    else
                        go = false;
                }
        material->m_Record.flags |= kSubstanceReloaded;
        if (go && load)
        {
            // Generated materials mark their inputs and go through generation again. Behaviour 3
            // has nothing to generate, so its textures upload their existing data.
            if (material->m_Record.loadingBehavior != 3)
            {
                for (SubstanceInput& input : material->m_Record.inputs)
                    input.flags |= 8;
                material->RebuildTextures();
            }
            else
                for (PPtr<ProceduralTexture>& reference : material->m_Textures)
                    if (ProceduralTexture* texture = reference)
                        texture->UploadToGfxDevice();
        }
    }
    // Waits again so the generations queued by the loop are finished on return.
    if (system != nullptr)
        system->WaitUntilIdle(nullptr);
}

void ProceduralMaterial::UpdateAnimation(float time)
{
    if (m_AnimationUpdateRate <= 0)
        return;
    // The rate is in milliseconds, the time in seconds. With a rate of 50 and a last update at
    // 2.00, time 2.04 does nothing and 2.06 updates. A time that has moved backwards updates at
    // once; otherwise the animation would stall until the old time was reached again.
    if (m_LastAnimationTime > time || m_LastAnimationTime + (float)m_AnimationUpdateRate / 1000.0f < time)
    {
        m_LastAnimationTime = time;
        const float value[4] = {time, 0, 0, 0};
        SetInputByName("$time", value);
        RebuildTextures();
    }
}

// True means that the input was found on a material that is not broken. It does not mean that the
// value changed: SetInputValue may refuse it or find it equal.
bool ProceduralMaterial::SetInputByName(const char* name, const float value[4])
{
    for (SubstanceInput& input : m_Record.inputs)
        if (input.name == name)
        {
            if ((m_Record.flags & kSubstanceBroken) != 0)
                return false;
            // Passing the current texture ID back keeps the texture of an image input, which has
            // no use for the four numbers.
            SetInputValue(input, value, input.value.texture.GetInstanceID());
            return true;
        }
    return false;
}

// Brings the value into the input's allowed range, stores it and marks the input when it changed.
// It does not generate by itself; callers follow with RebuildTextures once their values are set.
void ProceduralMaterial::SetInputValue(SubstanceInput& input, const float given[4], int32_t textureID)
{
    if (!CheckFiniteSubstanceValue(given, input.name.c_str()))
        return;
    float value[4] = {given[0], given[1], given[2], given[3]};
    const int32_t count = TextureKit::ComponentCount(input.internalType);
    const bool integer = TextureKit::IsIntegerType(input.internalType);
    // An enumerated input accepts only listed values and falls back to the first entry. With a
    // list of 2, 4 and 8, a value of 5 is stored as 2.
    if (input.type == 7 && !input.enumValues.empty())
    {
        const int32_t chosen = SubstanceFloatToInt(value[0]);
        bool found = false;
        for (const SubstanceEnumItem& item : input.enumValues)
            found = found || item.value == chosen;
        if (!found)
            value[0] = (float)input.enumValues[0].value;
    }
    else if ((input.flags & 0x10) == 0)
    {
        // Without the limit bit, integers are only rounded: 2.6 becomes 3.1 and is stored as 3.
        // Other values pass unchanged.
        if (integer)
            for (int32_t c = 0; c < count; ++c)
                value[c] = (float)SubstanceFloatToInt(value[c] + 0.5f);
    }
    else
    {
        for (int32_t c = 0; c < count; ++c)
        {
            if (integer)
            {
                const int32_t low = SubstanceFloatToInt(input.minimum),
                              high = SubstanceFloatToInt(input.maximum);
                // Rounding comes before the clamp, so the result is whole and stays within the
                // limits. With limits 1 to 4, 7.2 rounds to 7 and is stored as 4.
                int32_t v = SubstanceFloatToInt(value[c] + 0.5f);
                v = v > high ? high : v;
                v = v < low ? low : v; // the minimum wins when the limits cross
                value[c] = (float)v;
            }
            else
            {
                // Same order as for integers. With a minimum of 5 and a maximum of 2, a value of 3
                // becomes 2 and then 5.
                float v = value[c];
                v = v > input.maximum ? input.maximum : v;
                v = v < input.minimum ? input.minimum : v;
                value[c] = v;
            }
        }
    }
    // The comparison uses the adjusted value, so setting 7 on an input already held at its maximum
    // of 4 is no change. A texture input counts as changed even when the same ID is given, and
    // only the components in use are compared.
    bool changed = false;
    if (input.type == 8)
    {
        input.value.texture.SetInstanceID(textureID);
        changed = true;
    }
    else if (count > 0 && std::memcmp(value, input.value.scalar, (size_t)count * 4) != 0)
    {
        std::memcpy(input.value.scalar, value, (size_t)count * 4);
        changed = true;
    }
    if (changed)
        input.flags |= 2;
    if (changed && (m_Record.loadingBehavior == 4 || m_Record.loadingBehavior == 5))
        m_Record.flags |= kSubstanceNoCacheRead;
    // These two inputs cannot stay constant once they are set. The flag is removed, the existing
    // link is dropped and the material is linked anew; with the flag gone, later calls skip this
    // step.
    if ((m_Record.flags & kSubstanceConstants) != 0 &&
        (input.name == "$outputsize" || input.name == "$randomseed"))
    {
        m_Record.flags &= ~kSubstanceConstants;
        ReleaseLinkedData();
        // ReleaseLinkedData has just dropped the package, so it is taken again before the link is
        // queued.
        if (SubstanceArchive* archive = m_SubstancePackage)
        {
            m_Record.package = archive->GetSharedData();
            m_Record.package->Retain();
        }
        if (SubstanceSystem* system = GetSubstanceSystem())
            system->QueueLink(*this);
    }
}

// The finished request replaces the live record, but the current input values are kept, since they
// may have been set while the request was being worked on.
void ProceduralMaterial::ApplyGenerationResult(const SubstanceGenerationRecord& request)
{
    // A full copy is needed because the assignment below overwrites the inputs. That assignment
    // also retains the request's handle and package and leaves its decoded images behind.
    const std::vector<SubstanceInput> kept = m_Record.inputs;
    m_Record = request;
    // Inputs are matched by position. The double bound covers lists of different lengths; extra
    // inputs keep the request's values.
    for (size_t i = 0; i < kept.size() && i < m_Record.inputs.size(); ++i)
    {
        std::memcpy(m_Record.inputs[i].value.scalar, kept[i].value.scalar, sizeof(kept[i].value.scalar));
        m_Record.inputs[i].value.texture = kept[i].value.texture;
    }
    // Outputs are looked up by ID because a texture may have been destroyed since the request was
    // made. Such outputs are skipped.
    for (ProceduralOutputDescription& output : m_Record.outputs)
        if (ProceduralTexture* texture =
                dynamic_pptr_cast<ProceduralTexture>(Object::IDToPointer(output.textureID)))
        {
            texture->CopyDescription(output);
            // Read from the texture itself, since the request's value may be older than its last
            // upload.
            output.hasSize = texture->GetUploadedParameters().width != 0 ? 1 : 0;
        }
}

IMPLEMENT_OBJECT_TRANSFERS(ProceduralMaterial)
