// Packing requests into linked data, and one generation's inputs, outputs and computation. Both run
// on the procedural material system's worker, one pass at a time.
#include <cstring>
#include <set>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Textures/Procedural/SubstanceSystem.h"

namespace
{
// The rename callback's material: valid during one packing pass.
SubstanceGenerationRecord* gRenameTarget = nullptr;

// Called by the linker when it gives an output (kind 0) or an input (kind 1) a new UID. It matches
// on the UID from the package, which stays unchanged, and updates only the current or linked UID.
// That keeps the package UID usable as the lasting key for cache files and affected outputs.
void OnRename(void*, int32_t kind, uint32_t oldUID, uint32_t newUID)
{
    SubstanceGenerationRecord* request = gRenameTarget;
    // clearPackages resets the target, so a rename arriving outside a packing pass is ignored.
    if (request == nullptr)
        return;
    if (kind == 0)
    {
        for (ProceduralOutputDescription& output : request->outputs)
        {
            if (output.PackageUID() == oldUID)
                output.SetCurrentUID(newUID);
            // The high half holds the alpha source's package UID and the low half its current one.
            // Renaming 5 to 9 turns 0x0000000500000005 into 0x0000000500000009. The loop goes on
            // after a match because several outputs can take their alpha from the same source.
            if ((uint32_t)(output.alphaSourceUID >> 32) == oldUID)
                output.alphaSourceUID = (output.alphaSourceUID & 0xFFFFFFFF00000000ull) | newUID;
        }
    }
    else if (kind == 1)
    {
        for (SubstanceInput& input : request->inputs)
            if (input.internalIdentifier == oldUID)
            {
                input.linkedUID = newUID;
                break;
            }
    }
}

// The mark lasts beyond the pass: PackSubstances skips a broken request, and StartComputation
// returns at once for it.
void Broken(SubstanceGenerationRecord& request)
{
    request.flags |= kSubstanceBroken;
}

void LogError(const char* message, int32_t material)
{
    ErrorStringObject(message, material);
}

// Translates a texture format number into the kit's own. Formats 32 and 33 share one kit format,
// and any format not listed gets 0.
int32_t KitFormatOf(int32_t textureFormat)
{
    switch (textureFormat)
    {
    case 10:
        return 1;
    case 12:
        return 17;
    case 32:
    case 33:
        return 7;
    case 34:
        return 11;
    default:
        return 0;
    }
}

// Asks the linker for a rearranged version of each output and makes its UID the output's current
// one. Stops at the first failing status and returns it. Outputs handled before that keep their
// new UIDs, so the caller has to mark the whole request as broken.
int32_t ShuffleOutputs(TextureKit::LinkerHandle* linker, SubstanceGenerationRecord& request)
{
    for (ProceduralOutputDescription& output : request.outputs)
    {
        // Kept because SetCurrentUID below replaces the current UID, while PackSubstances still
        // selects outputs by the one from before the shuffle.
        output.preShuffleUID = (int32_t)output.CurrentUID();
        const uint32_t u = output.CurrentUID();
        TextureKit::ShuffleDescription d;
        // Result channel c takes the given channel of output uid. The pair 0, 1 keeps the values
        // as they are and 1, 0 turns them round, as the inverted alpha below uses it.
        auto set = [&](int c, uint32_t uid, int32_t channel, float first, float second)
        {
            d.channels[c].sourceUID = uid;
            d.channels[c].channel = channel;
            d.channels[c].first = first;
            d.channels[c].second = second;
        };
        // Here the first three result channels all take source channel 1, turned round, and the
        // fourth takes source channel 0 unchanged.
        if (output.usageMode == 3)
        {
            d.shuffled = 1;
            for (int c = 0; c < 3; ++c)
                set(c, u, 1, 1.0f, 0.0f);
            set(3, u, 0, 0.0f, 1.0f);
        }
        else if (output.usageMode == 4)
        {
            d.shuffled = 1;
            set(0, u, 0, 0.0f, 1.0f);
            set(1, u, 1, 1.0f, 0.0f);
            set(2, u, 2, 0.0f, 1.0f);
            set(3, u, 3, 0.0f, 1.0f);
        }
        else
        {
            for (int c = 0; c < 3; ++c)
                set(c, u, c, 0.0f, 1.0f);
            // The low half is the alpha source's current UID. With no alpha source, or with a UID
            // of 0, the output supplies its own alpha. A grayscale source is read from channel 0,
            // since its value is there and not in channel 3.
            const uint32_t alpha = (uint32_t)output.alphaSourceUID;
            set(3, output.alphaSource != 0 && alpha != 0 ? alpha : u, output.alphaSourceIsGrayscale ? 0 : 3,
                0.0f, 1.0f);
            if (output.alphaSourceIsInverted)
            {
                d.shuffled = 1;
                for (int c = 0; c < 3; ++c)
                    d.channels[c].first = 0.0f, d.channels[c].second = 1.0f;
                d.channels[3].first = 1.0f, d.channels[3].second = 0.0f;
            }
        }
        if (output.textureFormat == 5)
        {
            // Alpha first for ARGB outputs.
            const TextureKit::Output::Channel alphaChannel = d.channels[3];
            // Runs from the top down so that each entry is copied before it is overwritten; the
            // alpha entry was saved first. Channels 0, 1, 2, 3 end up as 3, 0, 1, 2.
            for (int c = 3; c > 0; --c)
                d.channels[c] = d.channels[c - 1];
            d.channels[0] = alphaChannel;
        }
        uint32_t uid = 0;
        const int32_t status =
            TextureKit::ShuffleOutput(linker, &uid, KitFormatOf(output.textureFormat), output.mipmaps, 2, d);
        if (status != 0)
            return status;
        // From here on CurrentUID names the shuffled output. ApplyOutputs selects it in the kit by
        // this UID, while PackageUID still identifies it in the input and cache sets.
        output.SetCurrentUID(uid);
        // An input that alters the alpha source also alters this output. If an input lists 5 and
        // output 8 takes its alpha from 5, the list becomes 5, 8. Without this, changing the input
        // would leave the alpha in output 8 out of date.
        if (output.alphaSource != 0)
            for (SubstanceInput& input : request.inputs)
            {
                const uint32_t source = (uint32_t)(output.alphaSourceUID >> 32);
                if (std::find(input.alteredTexturesUID.begin(), input.alteredTexturesUID.end(), source) !=
                        input.alteredTexturesUID.end() &&
                    std::find(input.alteredTexturesUID.begin(), input.alteredTexturesUID.end(),
                              output.PackageUID()) == input.alteredTexturesUID.end())
                {
                    // The second search above keeps repeats out, and the sort keeps the list
                    // ascending, as it is after loading.
                    input.alteredTexturesUID.push_back(output.PackageUID());
                    std::sort(input.alteredTexturesUID.begin(), input.alteredTexturesUID.end());
                }
            }
    }
    return 0;
}

// Fills missing input UIDs from the package alone: a throw-away link and render handle.
bool ProbePackage(SubstanceGenerationRecord& request, SubstanceSystem& system)
{
    TextureKit::LinkerContext* context = nullptr;
    TextureKit::LinkerHandle* linker = nullptr;
    const void* data = nullptr;
    uint64_t size = 0;
    const std::vector<uint8_t>& bytes = request.package->bytes;
    // The chain stops at the first failing call. Both pointers start as null, so the cleanup below
    // releases just what was created.
    bool ok = TextureKit::CreateLinkerContext(&context, 0x10001, 27) == 0 &&
              TextureKit::CreateLinkerHandle(&linker, context) == 0 &&
              TextureKit::PushAssemblyMemory(linker, bytes.data(), (uint32_t)bytes.size()) == 0 &&
              TextureKit::Link(linker, &data, &size) == 0;
    if (ok)
    {
        TextureKit::Handle* handle = nullptr;
        // The handle works directly on the linker's data, without a copy, so it must be released
        // before the linker is.
        if (TextureKit::HandleInit(&handle, system.GetRenderContext(), data, size, nullptr) == 0)
        {
            for (SubstanceInput& input : request.inputs)
            {
                TextureKit::InputDescription description;
                // Looks inputs up by their stored index, which is valid here because the package
                // is linked alone. An input whose description cannot be read keeps the identifier
                // it had.
                if (TextureKit::GetInputDescription(handle, input.internalIndex, description) == 0)
                    input.internalIdentifier = description.uid;
            }
            TextureKit::HandleRelease(handle);
        }
    }
    if (linker != nullptr)
        TextureKit::ReleaseLinkerHandle(linker);
    if (context != nullptr)
        TextureKit::ReleaseLinkerContext(context);
    return ok;
}

// Names the inputs that kSubstanceConstants fixes at link time. Packing sets them on the linker
// and accepts that they may be absent from the linked data, and ApplyInputs does not send them
// again.
bool IsConstantName(const core::string& name)
{
    return name == "$outputsize" || name == "$randomseed";
}
} // namespace

// Links all usable requests into one block of data behind a single kit handle, which the requests
// then share by reference count. A failure in one request marks that request broken and drops it,
// while the rest carry on. A failure in a shared step, such as linking or creating the handle,
// breaks every request still in the pass.
void PackSubstances(std::vector<SubstanceGenerationRecord*>& requests)
{
    SubstanceSystem* system = GetSubstanceSystem();
    if (requests.empty() || system == nullptr)
        return;
    TextureKit::LinkerContext* context = nullptr;
    TextureKit::LinkerHandle* linker = nullptr;
    auto releaseLinker = [&]()
    {
        if (linker != nullptr)
            TextureKit::ReleaseLinkerHandle(linker);
        if (context != nullptr)
            TextureKit::ReleaseLinkerContext(context);
        linker = nullptr;
        context = nullptr;
    };
    // Materials can share a package, so its pushed marks must not survive the pass, or the next
    // linker would miss the package. It walks all requests and not just the pass, because a
    // request that failed after its push has left marks too.
    auto clearPackages = [&]()
    {
        for (SubstanceGenerationRecord* request : requests)
            if (request->package != nullptr)
            {
                request->package->pushed = false;
                request->package->pushedNames.clear();
            }
        gRenameTarget = nullptr;
    };
    if (TextureKit::CreateLinkerContext(&context, 0x10001, 27) != 0 ||
        TextureKit::SetRenameCallback(context, 4, &OnRename, nullptr) != 0 ||
        TextureKit::CreateLinkerHandle(&linker, context) != 0)
    {
        ErrorString("Failed to initialize substance linker");
        for (SubstanceGenerationRecord* request : requests)
            Broken(*request);
        releaseLinker();
        return;
    }
    std::vector<SubstanceGenerationRecord*> pass;
    for (SubstanceGenerationRecord* request : requests)
    {
        // Requests with loading behaviour 3 are left out without being marked broken.
        if ((request->flags & kSubstanceBroken) != 0 || request->loadingBehavior == 3)
            continue;
        if (request->package == nullptr)
        {
            Broken(*request);
            continue;
        }
        // Must be set before the push and the shuffle, since renames reported during those calls
        // are applied to this request.
        gRenameTarget = request;
        // Returns to the package UIDs, dropping renames and shuffled UIDs from an earlier pass.
        // This and the two resets below have to come before the push, whose renames would
        // otherwise be overwritten.
        for (ProceduralOutputDescription& output : request->outputs)
            output.SetCurrentUID(output.PackageUID());
        // An identifier of 0 in the first input stands for a material whose identifiers were not
        // filled in yet. Only then is the package linked on its own to find them.
        if (!request->inputs.empty() && request->inputs[0].internalIdentifier == 0 &&
            !ProbePackage(*request, *system))
        {
            LogError("Failed to initialize substance linker", request->material);
            Broken(*request);
            continue;
        }
        for (SubstanceInput& input : request->inputs)
            input.linkedUID = input.internalIdentifier;
        // Copies the package half over the current half: 0x0000000700000012 becomes
        // 0x0000000700000007.
        for (ProceduralOutputDescription& output : request->outputs)
            output.alphaSourceUID =
                (output.alphaSourceUID & 0xFFFFFFFF00000000ull) | (output.alphaSourceUID >> 32);
        SubstancePackageData& package = *request->package;
        const std::string prototype(request->prototypeName.c_str());
        const bool samePrototype = std::find(package.pushedNames.begin(), package.pushedNames.end(),
                                             prototype) != package.pushedNames.end();
        // Materials with different prototypes can share one push of a package. A second material
        // with the same prototype needs its own copy, so the package is pushed again and OnRename
        // records the UIDs that the linker changes.
        if (!package.pushed || samePrototype)
        {
            if (TextureKit::PushAssemblyMemory(linker, package.bytes.data(),
                                               (uint32_t)package.bytes.size()) != 0)
            {
                LogError("Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)",
                         request->material);
                Broken(*request);
                continue;
            }
        }
        package.pushed = true;
        if (!samePrototype)
            package.pushedNames.push_back(prototype);
        const int32_t status = ShuffleOutputs(linker, *request);
        if (status != 0)
        {
            ErrorString(FormatString("Failed to pack substance (ShuffleOutputs, %d)", status).c_str());
            Broken(*request);
            continue;
        }
        // The values are fixed in the linked data, so changing one of these inputs later takes a
        // new packing pass. They are handed over as integers, converted from the stored floats.
        if ((request->flags & kSubstanceConstants) != 0)
            for (const SubstanceInput& input : request->inputs)
                if (IsConstantName(input.name))
                {
                    const int32_t value[4] = {SubstanceFloatToInt(input.value.scalar[0]),
                                              SubstanceFloatToInt(input.value.scalar[1]),
                                              SubstanceFloatToInt(input.value.scalar[2]),
                                              SubstanceFloatToInt(input.value.scalar[3])};
                    if (TextureKit::SetConstantInput(linker, input.linkedUID, value) != 0)
                        break;
                }
        pass.push_back(request);
    }
    auto finish = [&]()
    {
        clearPackages();
        releaseLinker();
    };
    if (pass.empty())
        return finish();
    // Comes before the loop below, which selects the wanted outputs one at a time.
    if (TextureKit::SelectOutputs(linker, 2, 0) != 0)
    {
        ErrorString("Failed to pack substances (substanceLinkerHandleSelectOutputs)");
        for (SubstanceGenerationRecord* request : pass)
            Broken(*request);
        return finish();
    }
    // Goes backwards so that erasing an entry does not shift those still to be visited. After the
    // erase, pass[i] is no longer this request, so the inner loop must stop at once.
    for (size_t i = pass.size(); i-- > 0;)
        for (const ProceduralOutputDescription& output : pass[i]->outputs)
        {
            const int32_t status = TextureKit::SelectOutputs(linker, 1, (uint32_t)output.preShuffleUID);
            if (status != 0)
            {
                ErrorString(
                    FormatString("Failed to pack substance (Substance_Linker_Select_Select, %d)", status)
                        .c_str());
                Broken(*pass[i]);
                pass.erase(pass.begin() + (ptrdiff_t)i);
                break;
            }
        }
    if (pass.empty())
        return finish();
    SubstanceHandleRecord* holder = VexelNew<SubstanceHandleRecord>(kMemSubstance);
    // This reference belongs to the function and keeps the record alive until the requests have
    // taken theirs. Each return from here on has to release it.
    holder->Retain();
    const void* data = nullptr;
    uint64_t size = 0;
    // An empty result or one above 2147483648 bytes counts as a failed link.
    if (TextureKit::Link(linker, &data, &size) != 0 || size == 0 || size > ((uint64_t)1 << 31))
    {
        LogError("Failed to pack substances (substanceLinkerHandleLink)", pass[0]->material);
        for (SubstanceGenerationRecord* request : pass)
            Broken(*request);
        holder->Release();
        return finish();
    }
    holder->linkedData = (uint8_t*)SubstanceSystem::OnMalloc((size_t)size, 32);
    if (holder->linkedData == nullptr)
    {
        ErrorString("Could not allocate memory for Substance linked data");
        for (size_t i = pass.size(); i-- > 0;)
            Broken(*pass[i]);
        holder->Release();
        return finish();
    }
    // The data belongs to the linker, which is released before the kit handle is created, so the
    // handle has to run on the record's own copy.
    std::memcpy(holder->linkedData, data, (size_t)size);
    holder->linkedSize = size;
    clearPackages();
    releaseLinker();
    if (TextureKit::HandleInit(&holder->kitHandle, system->GetRenderContext(), holder->linkedData,
                               holder->linkedSize, nullptr) != 0)
    {
        LogError("Failed to pack substances (substanceHandleInit)", pass[0]->material);
        for (SubstanceGenerationRecord* request : pass)
            Broken(*request);
        holder->kitHandle = nullptr;
        holder->Release();
        return;
    }
    // Each request gets its own reference to the shared record, but only after all its inputs have
    // been found in the linked data.
    for (SubstanceGenerationRecord* request : pass)
    {
        bool ok = true;
        for (SubstanceInput& input : request->inputs)
        {
            // Indices from the package do not hold once several packages are linked together, so
            // each input is looked up again by its linked UID. The search ends when the kit has no
            // description for the next index, and 0xFFFFFFFF then means not found.
            input.internalIndex = 0xFFFFFFFFu;
            TextureKit::InputDescription description;
            for (uint32_t index = 0;
                 TextureKit::GetInputDescription(holder->kitHandle, index, description) == 0; ++index)
                if (description.uid == input.linkedUID)
                {
                    input.internalIndex = index;
                    break;
                }
            // A missing input breaks the request unless it was fixed as a constant, in which case
            // the linked data need not contain it.
            if (input.internalIndex == 0xFFFFFFFFu &&
                !((request->flags & kSubstanceConstants) != 0 && IsConstantName(input.name)))
                ok = false;
        }
        if (!ok)
        {
            LogError("Failed to pack substances (SubstanceInputDesc)", request->material);
            Broken(*request);
            continue;
        }
        holder->Retain();
        // Counts one generation for each request that will use this handle.
        holder->pendingGenerations.fetch_add(1);
        request->flags |= kSubstanceLinked;
        if (request->handle != nullptr)
            request->handle->Release();
        request->handle = holder;
    }
    // Drops the function's own reference. If no request accepted the record, none of them holds it
    // after this.
    holder->Release();
}

namespace
{
void Report(SubstanceSystem& system, const char* message, const SubstanceGenerationRecord& request,
            int32_t status)
{
    system.ReportError(message, request.material, (uint32_t)status);
}

// Runs twice per generation. The first pass (hint false) sends values and collects the outputs
// they alter; the second (hint true) announces inputs by type without a value. Only the second
// clears flags, so both passes see the same ones. A freshly loaded input with flags 8 is sent in
// the first pass, then sets changed and ends with flags 0 in the second.
void ApplyInputs(SubstanceGenerationRecord& request, SubstanceSystem& system, bool& changed, bool hint,
                 std::set<uint32_t>& affected)
{
    TextureKit::Handle* kit = request.handle->kitHandle;
    // Counts image inputs in order, to be compared with the number of input images. It advances
    // for images in both passes, whether or not they were sent.
    size_t image = 0;
    for (SubstanceInput& input : request.inputs)
    {
        if ((request.flags & kSubstanceConstants) != 0 && IsConstantName(input.name))
            continue;
        const bool isImage = input.internalType == TextureKit::kImage;
        if (hint)
        {
            // Bit 2 is cleared after one generation, but bit 4 stays, so such an input is
            // announced each time. Bit 1 suppresses the call to the kit but still counts as a
            // change.
            if ((input.flags & (2 | 4)) != 0)
            {
                if ((input.flags & 1) == 0)
                {
                    const int32_t status = TextureKit::SetInput(kit, 0x800, input.internalIndex,
                                                                input.internalType, nullptr, nullptr);
                    if (status != 0)
                        Report(system, "Failed to apply substance input as hint", request, status);
                }
                changed = true;
                input.flags &= ~2u;
            }
            if ((input.flags & 8) != 0)
            {
                changed = true;
                input.flags &= ~8u;
            }
        }
        else if ((input.flags & (2 | 8)) != 0 || isImage)
        {
            int32_t status = 0;
            if (input.internalType >= TextureKit::kFloat1 && input.internalType <= TextureKit::kFloat4)
                status = TextureKit::SetInput(kit, 0, input.internalIndex, input.internalType,
                                              input.value.scalar, nullptr);
            else if (TextureKit::IsIntegerType(input.internalType))
            {
                // The record stores every value as floats, so integer inputs are converted before
                // the kit reads them.
                const int32_t value[4] = {
                    SubstanceFloatToInt(input.value.scalar[0]), SubstanceFloatToInt(input.value.scalar[1]),
                    SubstanceFloatToInt(input.value.scalar[2]), SubstanceFloatToInt(input.value.scalar[3])};
                status =
                    TextureKit::SetInput(kit, 0, input.internalIndex, input.internalType, value, nullptr);
            }
            else if (isImage)
            {
                if (image < request.inputImages.size())
                    status = TextureKit::SetInput(kit, 0, input.internalIndex, input.internalType, nullptr,
                                                  nullptr);
                else
                    Report(system, "Failed to apply substance input image", request, 0);
            }
            else
                Report(system, "Unsupported substance input type", request, 0);
            if (status != 0)
                Report(system, "Failed to apply substance input", request, status);
            // Done even when the kit refused the value, so the outputs are still computed.
            affected.insert(input.alteredTexturesUID.begin(), input.alteredTexturesUID.end());
        }
        if (isImage)
            ++image;
    }
}

// Selects the outputs to compute: those with a texture that are affected and did not come from the
// disk cache. With nothing to select it clears both affected and changed, which is how
// StartComputation learns that no work is left.
void ApplyOutputs(SubstanceGenerationRecord& request, SubstanceSystem& system, bool& changed, bool hint,
                  std::set<uint32_t>& affected, const std::set<uint32_t>& cached)
{
    // An output that has a texture but no size yet is computed even if no input changed.
    if (!hint)
        for (const ProceduralOutputDescription& output : request.outputs)
            if (output.textureID != 0 && output.hasSize == 0)
            {
                affected.insert(output.PackageUID());
                changed = true;
            }
    // Emptied and refilled on both calls, so the table describes just this request's selection,
    // keyed by the current UID.
    auto& inComputation = system.OutputsInComputation();
    inComputation.clear();
    std::vector<uint32_t> list;
    for (const ProceduralOutputDescription& output : request.outputs)
        if (output.textureID != 0 && affected.count(output.PackageUID()) != 0 &&
            cached.count(output.PackageUID()) == 0)
        {
            inComputation[output.CurrentUID()] = output;
            list.push_back(output.CurrentUID());
        }
    if (list.empty())
    {
        affected.clear();
        changed = false;
        return;
    }
    // The hint call uses 0x802, which is the normal 2 plus the same 0x800 that ApplyInputs passes
    // for its hints.
    const int32_t status = TextureKit::SelectOutputs(request.handle->kitHandle, hint ? 0x802 : 2, list.data(),
                                                     (uint32_t)list.size(), 0);
    if (status != 0)
        Report(system, "Failed to apply substance texture outputs", request, status);
}
} // namespace

// Returns true when the request needs nothing more from the caller here: it is broken, fully
// cached or handed to the kit. Returns false when there is no kit handle or nothing had to be
// computed.
bool StartComputation(SubstanceGenerationRecord& request, SubstanceSystem& system)
{
    if ((request.flags & kSubstanceBroken) != 0)
        return true;
    if (request.handle == nullptr || request.handle->kitHandle == nullptr)
        return false;
    std::set<uint32_t> cached;
    // True only if every output with a texture was loaded. After a partial load the work goes on,
    // and cached holds the outputs to leave out of the computation.
    if (LoadOutputsFromCache(request, cached, system))
    {
        // The kit never received these inputs, but their outputs are complete, so the pending mark
        // is dropped. Bits 2 and 4 stay for a later generation.
        for (SubstanceInput& input : request.inputs)
            input.flags &= ~8u;
        return true;
    }
    system.ActivateHandle(request.handle);
    bool changed = false;
    std::set<uint32_t> affected;
    // The order matters. Values come first because they fill affected, which the output selection
    // needs, and the hints come last because that pass clears the flags the values depend on.
    ApplyInputs(request, system, changed, false, affected);
    // Readable materials compute all their outputs. ApplyOutputs still leaves out those that are
    // cached or have no texture.
    if ((request.flags & kSubstanceReadable) != 0)
        for (const ProceduralOutputDescription& output : request.outputs)
            affected.insert(output.PackageUID());
    ApplyOutputs(request, system, changed, false, affected, cached);
    ApplyInputs(request, system, changed, true, affected);
    ApplyOutputs(request, system, changed, true, affected, cached);
    TextureKit::Handle* kit = request.handle->kitHandle;
    // A readable request starts even with changed false, which is what an empty selection leaves.
    if ((request.flags & kSubstanceReadable) != 0 || changed)
    {
        const int32_t status = TextureKit::StartComputation(kit, 0);
        if (status != 0)
            Report(system, "Failed to start substance computation", request, status);
        TextureKit::EndBatch(kit);
        // Passing cached keeps outputs that were just loaded from the disk cache from being
        // written back to it.
        SaveOutputsToCache(request, system.CurrentOutputs(), cached);
        return true;
    }
    // The batch is ended on this path too, since inputs may already have been sent to the kit.
    TextureKit::EndBatch(kit);
    return false;
}
