/*
 * Adapts effect definitions, which are tables of callbacks and parameters, to DSP units of the
 * audio kit. AudioEffectEntry::Create copies a definition into a reference-counted record and
 * fills a kit description with the Kit functions. CreateInstance then makes a state, hands it over
 * as user data and creates the DSP; from there the kit calls the Kit functions, which fetch the
 * state and forward to the definition's callbacks. KitRelease ends a state, and the record goes
 * with its last reference. AudioEffectRegistry sweeps a list of entries and picks the spatializers
 * from it.
 */
#include "Runtime/Audio/AudioEffect.h"

#include <atomic>
#include <cstring>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"

// The kit description and a copy of the definition (its parameters copied too), shared by the entry and
// every instance made from it.
struct AudioEffectDefinitionRecord
{
    // Given to createDSP for each instance; its userData is rewritten every time, the rest stays
    // as Create filled it.
    AudioKit::DSPDescription description;
    AudioKit::DSPParameterDesc* kitParameters;
    AudioEffectDefinition definition;
    // One for the entry and one for each live instance: an entry with two instances stands at 3.
    std::atomic<int32_t> references;
};

namespace
{
void ReleaseRecord(AudioEffectDefinitionRecord* record)
{
    // fetch_sub returns the value before the subtraction, so 1 marks the last holder, and just
    // that one goes on to free. Null is accepted and does nothing.
    if (record == nullptr || record->references.fetch_sub(1) != 1)
        return;
    FreeWithLabel(record->kitParameters, kMemAudio);
    FreeWithLabel(record->definition.parameters, kMemAudio);
    VexelDelete(record, kMemAudio);
}

// Fetches the state that CreateInstance stored as the DSP's user data. A null return comes with a
// failure in result, either the kit's own or kErrInvalidHandle, so callers can return result as it
// is.
AudioEffectState* StateOf(AudioKit::DSPState* dspState, AudioKit::Result& result)
{
    void* data = nullptr;
    result = dspState->instance->getUserData(&data);
    if (result != AudioKit::kOK)
        return nullptr;
    if (data == nullptr)
        result = AudioKit::kErrInvalidHandle;
    return static_cast<AudioEffectState*>(data);
}

void RefreshFromClock(AudioEffectState& state)
{
    AudioDSPClockInfo& clock = GetAudioDSPClockInfo();
    state.sampleRate = (uint32_t)LoadClockMember(clock.sampleRate);
    state.currentDSPTick = LoadClockMember(clock.dspClock);
    state.dspBufferSize = (uint32_t)LoadClockMember(clock.dspBufferSize);
    // Replaces the two low bits with the clock's status and keeps the others, among them the side
    // buffer bit 8. Flags 9 with status 2 become 8 | 2 = 10.
    state.flags = (state.flags & ~3u) | (LoadClockMember(clock.status) & 3u);
}

// A definition callback's failure reaches the kit as 80.
AudioKit::Result Translate(int32_t result)
{
    return result == 0 ? AudioKit::kOK : AudioKit::kErrUnsupported;
}

// Runs inside createDSP, before CreateInstance has set state->dsp, so a create callback still
// finds that pointer null. The clock values are filled in first, so the callback can already read
// them.
AudioKit::Result KitCreate(AudioKit::DSPState* dspState)
{
    AudioKit::Result result;
    AudioEffectState* state = StateOf(dspState, result);
    if (state == nullptr)
        return result;
    RefreshFromClock(*state);
    const AudioEffectDefinition& definition = state->definition->definition;
    if (definition.flags & kAudioEffectIsSpatializer)
    {
        AudioSpatializerData* data = VexelNew<AudioSpatializerData>(kMemAudio);
        if (data == nullptr)
            return AudioKit::kErrMemory;
        *data = AudioSpatializerData{};
        // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so both start as the identity.
        for (int i = 0; i < 4; ++i)
            data->listenerMatrix[i * 5] = data->sourceMatrix[i * 5] = 1.0f;
        // Stored before the create callback runs, so the callback can use it; CreateInstance also
        // passes it on to its caller.
        state->spatializerData = data;
    }
    if (definition.create != nullptr)
    {
        const AudioKit::Result created = Translate(definition.create(state));
        if (created != AudioKit::kOK)
            return created;
    }
    dspState->pluginData = state;
    return AudioKit::kOK;
}

// Takes an instance apart in order of use. The release callback runs while the spatializer data,
// the record and the state still exist; the record's reference is dropped after the last use of
// the definition, and the state is freed last.
AudioKit::Result KitRelease(AudioKit::DSPState* dspState)
{
    AudioKit::Result result;
    AudioEffectState* state = StateOf(dspState, result);
    if (state == nullptr)
        return result;
    // From here on StateOf reports kErrInvalidHandle for this DSP instead of handing out a state
    // that is about to be freed.
    dspState->instance->setUserData(nullptr);
    const AudioEffectDefinition& definition = state->definition->definition;
    if (definition.release != nullptr)
        definition.release(state);
    if (state->spatializerData != nullptr)
        VexelDelete(state->spatializerData, kMemAudio);
    // Needs no test for tracking: the links of an untracked state point to itself, so these two
    // writes change nothing else.
    state->ringPrevious->ringNext = state->ringNext;
    state->ringNext->ringPrevious = state->ringPrevious;
    ReleaseRecord(state->definition);
    FreeWithLabel(state, kMemAudio);
    return AudioKit::kOK;
}

AudioKit::Result KitReset(AudioKit::DSPState* dspState)
{
    AudioKit::Result result;
    AudioEffectState* state = StateOf(dspState, result);
    if (state == nullptr)
        return result;
    const AudioEffectDefinition& definition = state->definition->definition;
    // Callbacks are optional; a missing one counts as success here and in the position and
    // parameter functions below.
    return definition.reset != nullptr ? Translate(definition.reset(state)) : AudioKit::kOK;
}

AudioKit::Result KitRead(AudioKit::DSPState* dspState, float* in, float* out, uint32_t length, int inChannels,
                         int outChannels)
{
    AudioKit::Result result;
    AudioEffectState* state = StateOf(dspState, result);
    if (state == nullptr)
        return result;
    RefreshFromClock(*state);
    const AudioEffectDefinition& definition = state->definition->definition;
    const bool sideBuffer = state->sideBuffer != nullptr && (state->flags & 8u) != 0;
    // True when this block starts where the last one ended. After tick 4096 with 1024 frames, 5120
    // is consecutive and 6144 is not. It has to be worked out before previousDSPTick is
    // overwritten at the end.
    const bool consecutive = state->currentDSPTick == state->previousDSPTick + length;
    // The side buffer must hold at least this many floats: 1024 frames of 2 channels make 2048, so
    // 8192 bytes are cleared.
    const size_t sideValues = (size_t)length * (size_t)inChannels;
    // After a gap the buffer's content belongs to an earlier time, so it is cleared before process
    // can read it. In an unbroken run process gets the content first, and the clearing follows
    // afterwards.
    if (sideBuffer && !consecutive)
        std::memset(state->sideBuffer, 0, sideValues * sizeof(float));
    if (definition.process != nullptr)
        result = Translate(definition.process(state, in, out, length, inChannels, outChannels));
    else
    {
        // No process callback: the signal passes unchanged.
        const int channels = outChannels < inChannels ? outChannels : inChannels;
        // Samples are interleaved by frame and the channel counts may differ, so each side has its
        // own stride. From mono to stereo, frame 2 goes from in[2] to out[4].
        for (uint32_t f = 0; f < length; ++f)
            for (int c = 0; c < channels; ++c)
                out[f * (uint32_t)outChannels + (uint32_t)c] = in[f * (uint32_t)inChannels + (uint32_t)c];
        result = AudioKit::kOK;
    }
    if (sideBuffer && consecutive)
        std::memset(state->sideBuffer, 0, sideValues * sizeof(float));
    state->previousDSPTick = state->currentDSPTick;
    return result;
}

AudioKit::Result KitSetPosition(AudioKit::DSPState* dspState, uint32_t position)
{
    AudioKit::Result result;
    AudioEffectState* state = StateOf(dspState, result);
    if (state == nullptr)
        return result;
    const AudioEffectDefinition& definition = state->definition->definition;
    return definition.setPosition != nullptr ? Translate(definition.setPosition(state, position))
                                             : AudioKit::kOK;
}

AudioKit::Result KitSetParameter(AudioKit::DSPState* dspState, int index, float value)
{
    AudioKit::Result result;
    AudioEffectState* state = StateOf(dspState, result);
    if (state == nullptr)
        return result;
    const AudioEffectDefinition& definition = state->definition->definition;
    return definition.setFloatParameter != nullptr
               ? Translate(definition.setFloatParameter(state, index, value))
               : AudioKit::kOK;
}

AudioKit::Result KitGetParameter(AudioKit::DSPState* dspState, int index, float* value, char* valueText)
{
    AudioKit::Result result;
    AudioEffectState* state = StateOf(dspState, result);
    if (state == nullptr)
        return result;
    const AudioEffectDefinition& definition = state->definition->definition;
    return definition.getFloatParameter != nullptr
               ? Translate(definition.getFloatParameter(state, index, value, valueText))
               : AudioKit::kOK;
}
} // namespace

// Copies the definition, so the caller's structure and parameter table are not needed afterwards.
// With trackInstances the entry gets a ring of its instances, which Destroy uses to release them.
AudioEffectEntry* AudioEffectEntry::Create(const AudioEffectDefinition& definition, bool trackInstances)
{
    AudioEffectDefinitionRecord* record = VexelNew<AudioEffectDefinitionRecord>(kMemAudio);
    std::memset(&record->description, 0, sizeof(record->description));
    record->definition = definition;
    record->references.store(1);
    record->kitParameters = nullptr;
    // The assignment above copied the caller's pointer; it is dropped here so that the record
    // never frees a table it does not own.
    record->definition.parameters = nullptr;
    // A definer's parameter count is outside input: capped, and only with a table to copy.
    const uint32_t count =
        definition.parameters != nullptr && definition.numParameters <= 1024 ? definition.numParameters : 0;
    // A table over the limit is left out as a whole, not shortened: 1024 parameters are kept, 1025
    // give a count of 0.
    record->definition.numParameters = count;
    if (count > 0)
    {
        record->definition.parameters = static_cast<AudioEffectParameterDefinition*>(
            AllocateWithLabel(sizeof(AudioEffectParameterDefinition) * count, 16, kMemAudio));
        std::memcpy(record->definition.parameters, definition.parameters,
                    sizeof(AudioEffectParameterDefinition) * count);
        record->kitParameters = static_cast<AudioKit::DSPParameterDesc*>(
            AllocateWithLabel(sizeof(AudioKit::DSPParameterDesc) * count, 16, kMemAudio));
        for (uint32_t i = 0; i < count; ++i)
        {
            AudioKit::DSPParameterDesc& p = record->kitParameters[i];
            const AudioEffectParameterDefinition& d = record->definition.parameters[i];
            std::memset(&p, 0, sizeof(p));
            p.min = d.min;
            p.max = d.max;
            p.defaultValue = d.defaultValue;
            // One byte less than the field is copied, so the zero that memset left at the end
            // terminates even a name that fills it. The label, and the effect name below, work the
            // same way.
            std::memcpy(p.name, d.name, sizeof(p.name) - 1);
            std::memcpy(p.label, d.unit, sizeof(p.label) - 1);
            p.description = d.description;
        }
    }
    AudioKit::DSPDescription& kit = record->description;
    std::memcpy(kit.name, definition.name, sizeof(kit.name) - 1);
    kit.numParameters = (int)count;
    // Points into the record, so the record has to live as long as a DSP made from this
    // description; the reference held by each instance sees to that.
    kit.parameters = record->kitParameters;
    kit.create = &KitCreate;
    kit.release = &KitRelease;
    kit.reset = &KitReset;
    kit.read = &KitRead;
    kit.setPosition = &KitSetPosition;
    kit.setParameter = &KitSetParameter;
    kit.getParameter = &KitGetParameter;
    AudioEffectEntry* entry = VexelNew<AudioEffectEntry>(kMemAudio);
    entry->definition = record;
    entry->seen = true;
    entry->builtinType = 0;
    entry->instances = nullptr;
    if (trackInstances)
    {
        entry->instances =
            static_cast<AudioEffectState*>(AllocateWithLabel(sizeof(AudioEffectState), 16, kMemAudio));
        std::memset(entry->instances, 0, sizeof(AudioEffectState));
        // The ring's head is a zeroed state that is no instance itself. Linked to itself it means
        // an empty ring, so inserting and unlinking need no special case.
        entry->instances->ringPrevious = entry->instances->ringNext = entry->instances;
    }
    return entry;
}

// Releases the tracked instances, then the entry's own reference. Untracked instances live on, and
// their references keep the record alive.
void AudioEffectEntry::Destroy(AudioEffectEntry* entry)
{
    if (entry == nullptr)
        return;
    if (entry->instances != nullptr)
    {
        // Each release unlinks its state from the ring.
        while (entry->instances->ringNext != entry->instances)
            entry->instances->ringNext->dsp->release();
        FreeWithLabel(entry->instances, kMemAudio);
    }
    ReleaseRecord(entry->definition);
    VexelDelete(entry, kMemAudio);
}

const AudioEffectDefinition& AudioEffectEntry::GetDefinition() const
{
    return definition->definition;
}

// Makes one DSP and returns null on failure, with everything taken for it given back. The output
// pointer for spatializer data is written just when the effect has such data.
AudioKit::DSP* AudioEffectEntry::CreateInstance(AudioEffectEntry& entry, AudioKit::System* system,
                                                void* effectData, float* sideBuffer,
                                                AudioSpatializerData** spatializerData)
{
    if (system == nullptr)
        return nullptr;
    AudioKit::DSP* dsp = nullptr;
    // A built-in type is made by the kit alone: it gets no state, and the effect data and side
    // buffer are not used.
    if (entry.builtinType != 0)
        return system->createDSPByType(entry.builtinType, &dsp) == AudioKit::kOK ? dsp : nullptr;
    AudioEffectState* state =
        static_cast<AudioEffectState*>(AllocateWithLabel(sizeof(AudioEffectState), 16, kMemAudio));
    std::memset(state, 0, sizeof(*state));
    state->structSize = 80;
    state->effectData = effectData;
    state->sideBuffer = sideBuffer;
    state->clockInfo = &GetAudioDSPClockInfo();
    state->hostAPIVersion = 0x10300;
    // KitRead touches the side buffer just when this bit is set and a buffer was given.
    if (entry.GetDefinition().flags & kAudioEffectUsesSideBuffer)
        state->flags |= 8u;
    state->definition = entry.definition;
    entry.definition->references.fetch_add(1);
    // Linked to itself first, so that unlinking works even when the entry keeps no ring.
    state->ringPrevious = state->ringNext = state;
    if (entry.instances != nullptr)
    {
        // Inserts right behind the head: head, A becomes head, new, A. The old first state is
        // relinked before the head's ringNext is overwritten, since it is reached through that
        // pointer.
        state->ringPrevious = entry.instances;
        state->ringNext = entry.instances->ringNext;
        entry.instances->ringNext->ringPrevious = state;
        entry.instances->ringNext = state;
    }
    // The description is shared by the entry's instances, so the state is set right before each
    // createDSP; KitCreate finds it through the DSP's user data.
    entry.definition->description.userData = state;
    if (system->createDSP(&entry.definition->description, &dsp) != AudioKit::kOK || dsp == nullptr)
    {
        // Undoes the steps above: ring, record reference, spatializer data that KitCreate may have
        // made, and the state itself.
        state->ringPrevious->ringNext = state->ringNext;
        state->ringNext->ringPrevious = state->ringPrevious;
        ReleaseRecord(state->definition);
        if (state->spatializerData != nullptr)
            VexelDelete(state->spatializerData, kMemAudio);
        FreeWithLabel(state, kMemAudio);
        return nullptr;
    }
    state->dsp = dsp;
    if (spatializerData != nullptr && state->spatializerData != nullptr)
        *spatializerData = state->spatializerData;
    return dsp;
}

namespace AudioEffectRegistry
{
// Sweeps the registry and returns its storage, with the length in count. Without usable audio it
// returns null and a count of 0 and leaves the entries alone. The pointer is good just until the
// registry changes.
AudioEffectEntry** Refresh(dynamic_array<AudioEffectEntry*>& registry, int32_t& count)
{
    count = 0;
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr || manager->IsAudioDisabled())
        return nullptr;
    if (registry.capacity() < 1024)
        registry.reserve(1024);
    // Clears the mark that Create set; built-in entries keep theirs and so survive the sweep.
    for (AudioEffectEntry* entry : registry)
        entry->seen = entry->builtinType != 0;
    // No native plug-in offers effects in this engine: nothing is marked seen by one.
    for (size_t i = 0; i < registry.size();)
    {
        if (!registry[i]->seen)
        {
            AudioEffectEntry::Destroy(registry[i]);
            // The last entry fills the gap and i stays, so the moved one is checked too. Removing
            // A from A, B, C leaves C, B: the order is not kept.
            registry[i] = registry.back();
            registry.pop_back();
            continue;
        }
        ++i;
    }
    count = (int32_t)registry.size();
    return registry.data();
}

void GetSpatializers(dynamic_array<AudioEffectEntry*>& registry, dynamic_array<AudioEffectEntry*>& out)
{
    // Cleared before the refresh, so the result is empty when audio is disabled. The pointers in
    // out are borrowed: the registry owns the entries, and a later Refresh may destroy them.
    out.clear();
    int32_t count = 0;
    AudioEffectEntry** entries = Refresh(registry, count);
    for (int32_t i = 0; i < count; ++i)
        if (entries[i]->builtinType == 0 && (entries[i]->GetDefinition().flags & kAudioEffectIsSpatializer))
            out.push_back(entries[i]);
}
} // namespace AudioEffectRegistry
