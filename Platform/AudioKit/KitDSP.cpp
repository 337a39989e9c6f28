// The DSP graph: units, their connections, channel groups and their chains, and the built-in units.
#include <cmath>
#include <cstring>

#include "Platform/AudioKit/KitInternal.h"

namespace AudioKit
{
namespace
{
constexpr float kPi = 3.14159265358979f;

// Walks the list from its front and counts, so the cost grows with the index. A negative index
// matches no node and gives null, just as one past the end does; getInput and getOutput turn that
// null into kErrInvalidParam.
ConnectionImpl* ConnectionAt(KitNode& head, int index)
{
    int i = 0;
    for (KitNode* n = head.next; n != &head; n = n->next, ++i)
        if (i == index)
            return ListOwner<ConnectionImpl>(n);
    return nullptr;
}

// Searches depth first through the inputs. If A already feeds B and a caller asks for B to feed A,
// addInput calls this with from = B and target = A, finds A among B's inputs and refuses the
// connection.
bool Reaches(DSPImpl& from, DSPImpl& target, int depth)
{
    // Would a connection target <- from close a loop: is target an input (at any depth) of from?
    if (&from == &target)
        return true;
    // A graph deeper than this counts as a loop. The caller then refuses the connection, which
    // also bounds the recursion and so the stack it uses.
    if (depth > 256)
        return true;
    for (KitNode* n = from.inputs.next; n != &from.inputs; n = n->next)
        if (Reaches(*ListOwner<ConnectionImpl>(n)->input, target, depth + 1))
            return true;
    return false;
}

// Takes the first connection again and again instead of stepping along the list. Disconnect
// unlinks the node and may free the connection that holds it, so a saved position would not be
// reliable, while the front of the list is.
void DisconnectAll(DSPImpl& dsp, bool inputs, bool outputs)
{
    if (inputs)
        while (!ListEmpty(dsp.inputs))
            Disconnect(*ListOwner<ConnectionImpl>(dsp.inputs.next));
    if (outputs)
        while (!ListEmpty(dsp.outputs))
            Disconnect(*ListOwner<ConnectionImpl>(dsp.outputs.next));
}

// Takes the unit out of its group's chain.
void LeaveChain(DSPImpl& dsp)
{
    // A unit outside a chain has no chainGroup and returns at once, so ReleaseDSPNow and addDSP
    // can call this without testing first.
    ChannelGroupImpl* group = dsp.chainGroup;
    if (group == nullptr)
        return;
    // The unit must be off the chain before RebuildChain runs at the end, or the rebuild would
    // walk over it and join it in again.
    ListUnlink(dsp.chainNode);
    dsp.chainGroup = nullptr;
    // Its own links in the chain go with it; the rest are made again without it.
    for (KitNode* list : {&dsp.inputs, &dsp.outputs})
        for (KitNode* n = list->next; n != list;)
        {
            // The next node is read before Disconnect, because a connection that is not embedded
            // is freed there together with the node n points to.
            KitNode* next = n->next;
            ConnectionImpl* connection = ListOwner<ConnectionImpl>(n);
            // Only chain edges go; connections made by hand with addInput stay. The edge on the
            // unit's output side must be dropped here, since RebuildChain looks only at units
            // still in the chain and would leave this one feeding its old neighbour or the parent.
            if (connection->chainEdge)
                Disconnect(*connection);
            n = next;
        }
    RebuildChain(*group);
}

// Accepts a unit only when it belongs to this system and its release has not begun. The pointer is
// read to find that out, so it must still point to a live unit.
bool IsHandleOf(SystemImpl& system, DSPImpl* dsp)
{
    return dsp != nullptr && dsp->system == &system && !dsp->released;
}
} // namespace

// The names are seen from the connection: output is the unit that receives the signal and input
// the one that supplies it. The same connection therefore sits in two lists, in the receiver's
// inputs through inNode and in the supplier's outputs through outNode. Passing embedded uses
// storage owned by the caller, such as a channel's headConnection, and cannot fail; otherwise the
// result is null when memory runs out.
ConnectionImpl* Connect(DSPImpl& output, DSPImpl& input, ConnectionImpl* embedded)
{
    ConnectionImpl* connection = embedded;
    if (connection == nullptr)
    {
        connection = KitNew<ConnectionImpl>(kMemoryNormal);
        if (connection == nullptr)
            return nullptr;
    }
    // This flag decides in Disconnect whether the storage is freed. It is set again on each call
    // because an embedded connection is used repeatedly, and its mix and chainEdge also start over
    // here.
    connection->embedded = embedded != nullptr;
    connection->input = &input;
    connection->output = &output;
    connection->mix = 1.0f;
    connection->chainEdge = false;
    connection->inNode.owner = connection;
    connection->outNode.owner = connection;
    ListPushBack(output.inputs, connection->inNode);
    ListPushBack(input.outputs, connection->outNode);
    return connection;
}

void Disconnect(ConnectionImpl& connection)
{
    // Both nodes leave their lists before the storage can go, as each list would otherwise keep a
    // pointer into freed memory.
    ListUnlink(connection.inNode);
    ListUnlink(connection.outNode);
    // An embedded connection outlives this call. Its null ends mark it as unconnected, which is
    // what the callers test before they disconnect it and what the DSPConnection methods report as
    // kErrInvalidHandle.
    connection.input = nullptr;
    connection.output = nullptr;
    if (!connection.embedded)
        KitDelete(&connection, kMemoryNormal);
}

// The head is the unit whose signal leaves the group: the first in the chain, or the group's own
// unit when the chain is empty.
DSPImpl* GroupHead(ChannelGroupImpl& group)
{
    if (!ListEmpty(group.chain))
        return ListOwner<DSPImpl>(group.chain.next);
    return group.unit;
}

// Chain units are joined output to input in order; the last feeds from the group's unit and the head
// feeds the parent's unit (the output unit for the master group).
void RebuildChain(ChannelGroupImpl& group)
{
    // With a chain of A, B above the group's unit G and a parent unit P, the signal runs G to B to
    // A to P. The whole set of edges is made anew on each call, so this has to run after every
    // change to the chain or to the parent.
    SystemImpl& system = *group.system;
    // Looks only at outputs, because each edge of the chain is the output of exactly one unit in
    // it. The inputs of the group's unit, where its channels and child groups arrive, are left
    // alone.
    auto dropChainEdges = [](DSPImpl& dsp)
    {
        for (KitNode* n = dsp.outputs.next; n != &dsp.outputs;)
        {
            // Saved first, since Disconnect frees a chain edge and its node with it.
            KitNode* next = n->next;
            if (ListOwner<ConnectionImpl>(n)->chainEdge)
                Disconnect(*ListOwner<ConnectionImpl>(n));
            n = next;
        }
    };
    dropChainEdges(*group.unit);
    for (KitNode* n = group.chain.next; n != &group.chain; n = n->next)
        dropChainEdges(*ListOwner<DSPImpl>(n));
    DSPImpl* below = group.unit;
    // Goes from the tail to the head, with below holding the unit that supplies the next one up.
    // For the chain A, B the first pass connects B to G and the second connects A to B, which
    // leaves A in below as the head.
    for (KitNode* n = group.chain.prev; n != &group.chain; n = n->prev)
    {
        DSPImpl* dsp = ListOwner<DSPImpl>(n);
        // When no memory is left the edge is missing and the walk goes on; no error reaches the
        // caller.
        if (ConnectionImpl* edge = Connect(*dsp, *below, nullptr))
            edge->chainEdge = true;
        below = dsp;
    }
    // A group with no parent that is not the master has no target. Its chain is still joined
    // inside, but its head feeds nothing.
    DSPImpl* target = group.parent != nullptr ? group.parent->unit
                                              : (&group == system.master ? system.outputUnit : nullptr);
    if (target != nullptr)
        if (ConnectionImpl* edge = Connect(*target, *below, nullptr))
            edge->chainEdge = true;
}

// Both buffers hold one block of interleaved samples: 1024 frames of 2 channels need 2048 floats,
// or 8192 bytes each. Old buffers are freed first, so this can be called again for a unit that
// already has some. On failure one of the two may still be allocated, and the caller has to free
// it with FreeDSPBuffers.
bool AllocateDSPBuffers(DSPImpl& dsp)
{
    SystemImpl& system = *dsp.system;
    const size_t floats = (size_t)system.bufferLength * (size_t)system.outputChannels;
    FreeDSPBuffers(dsp);
    dsp.inBuffer = static_cast<float*>(KitAllocZero(floats * sizeof(float), kMemoryDSPBuffer));
    dsp.outBuffer = static_cast<float*>(KitAllocZero(floats * sizeof(float), kMemoryDSPBuffer));
    dsp.zeroValues = 0;
    return dsp.inBuffer != nullptr && dsp.outBuffer != nullptr;
}

void FreeDSPBuffers(DSPImpl& dsp)
{
    KitFree(dsp.inBuffer, kMemoryDSPBuffer);
    KitFree(dsp.outBuffer, kMemoryDSPBuffer);
    // The cleared pointers allow a second call, and AllocateDSPBuffers relies on this when it
    // frees before it allocates.
    dsp.inBuffer = dsp.outBuffer = nullptr;
    dsp.zeroValues = 0;
}

// Builds a unit with its buffers but with no connections. The caller fills in the description and,
// for a custom unit, calls its create callback afterwards.
DSPImpl* NewDSP(SystemImpl& system, int kind)
{
    DSPImpl* dsp = KitNew<DSPImpl>(kMemoryNormal);
    if (dsp == nullptr)
        return nullptr;
    dsp->system = &system;
    dsp->kind = kind;
    ListInit(dsp->inputs);
    ListInit(dsp->outputs);
    // ListOwner gets from a list node back to its object through owner, so each node needs it
    // before it enters a list.
    dsp->chainNode.owner = dsp;
    dsp->systemNode.owner = dsp;
    // The callbacks receive only the state, and instance leads them from there to the unit.
    dsp->state.instance = dsp;
    if (!AllocateDSPBuffers(*dsp))
    {
        FreeDSPBuffers(*dsp);
        KitDelete(dsp, kMemoryNormal);
        return nullptr;
    }
    // The unit joins the system's list last, so the failure path above can delete it without
    // unlinking anything.
    ListPushBack(system.dsps, dsp->systemNode);
    return dsp;
}

// The order matters. The unit leaves the graph first, then its release callback runs while its
// memory is still valid, and buffers and object go last. The reference is dead after this call.
void ReleaseDSPNow(DSPImpl& dsp)
{
    LeaveChain(dsp);
    DisconnectAll(dsp, true, true);
    // The channel's pointer back to its source is cleared, or it would go on pointing at freed
    // memory.
    if (dsp.playedBy != nullptr)
        dsp.playedBy->sourceDSP = nullptr;
    dsp.playedBy = nullptr;
    // Set before the callback runs, so that IsHandleOf already turns the unit away if the callback
    // tries to add it somewhere.
    dsp.released = true;
    if (dsp.kind == kDSPKindCustom && dsp.description.release != nullptr)
        dsp.description.release(&dsp.state);
    ListUnlink(dsp.systemNode);
    FreeDSPBuffers(dsp);
    KitFree(dsp.parameters, kMemoryNormal);
    KitDelete(&dsp, kMemoryNormal);
}

// The group gets a unit of its own, into which its channels and child groups feed. It has no
// parent yet and is not connected: the caller sets the parent and then calls RebuildChain. A null
// name becomes an empty one.
ChannelGroupImpl* NewGroup(SystemImpl& system, const char* name)
{
    ChannelGroupImpl* group = KitNew<ChannelGroupImpl>(kMemoryNormal);
    if (group == nullptr)
        return nullptr;
    group->system = &system;
    group->name = KitStrDup(name != nullptr ? name : "", kMemoryNormal);
    ListInit(group->children);
    ListInit(group->channels);
    ListInit(group->chain);
    group->childNode.owner = group;
    group->systemNode.owner = group;
    group->unit = NewDSP(system, kDSPKindGroupUnit);
    // Either allocation may have failed. A unit that was made is already in the system's list, so
    // it goes through ReleaseDSPNow and not a plain delete.
    if (group->unit == nullptr || group->name == nullptr)
    {
        if (group->unit != nullptr)
            ReleaseDSPNow(*group->unit);
        KitFree(group->name, kMemoryNormal);
        KitDelete(group, kMemoryNormal);
        return nullptr;
    }
    std::strncpy(group->unit->description.name, "ChannelGroup", sizeof(group->unit->description.name) - 1);
    ListPushBack(system.groups, group->systemNode);
    return group;
}

// The master has to be found before anything moves, since it decides where the contents go.
// Channels and children are moved first, then the chain is emptied, and the group's own unit goes
// last because the earlier steps still rebuild edges around it.
void ReleaseGroupNow(ChannelGroupImpl& group)
{
    SystemImpl& system = *group.system;
    ChannelGroupImpl* master = system.master;
    // Its channels and child groups go to the master group (or nowhere when the master goes).
    while (!ListEmpty(group.channels))
    {
        ChannelImpl* channel = ListOwner<ChannelImpl>(group.channels.next);
        ListUnlink(channel->groupNode);
        // The head connection is embedded in the channel, so this only unlinks it and the same
        // storage serves again for the link to the master.
        if (channel->headConnection.output != nullptr)
            Disconnect(channel->headConnection);
        channel->group = nullptr;
        if (master != nullptr && master != &group)
        {
            channel->group = master;
            ListPushBack(master->channels, channel->groupNode);
            // Connects to the master's unit at the bottom of its chain and not to its head, so the
            // channel still passes through each unit in the master's chain.
            Connect(*master->unit, channel->head, &channel->headConnection);
        }
    }
    while (!ListEmpty(group.children))
    {
        ChannelGroupImpl* child = ListOwner<ChannelGroupImpl>(group.children.next);
        ListUnlink(child->childNode);
        child->parent = nullptr;
        if (master != nullptr && master != &group)
        {
            child->parent = master;
            ListPushBack(master->children, child->childNode);
        }
        // Runs after the parent has changed. It drops the child's edge to the old group and makes
        // one to the master's unit, or none when the child is left without a parent.
        RebuildChain(*child);
    }
    // The units in the chain are detached but not released, so their handles stay valid after the
    // group has gone. Each LeaveChain removes the front entry, which ends the loop.
    while (!ListEmpty(group.chain))
        LeaveChain(*ListOwner<DSPImpl>(group.chain.next));
    ListUnlink(group.childNode);
    ListUnlink(group.systemNode);
    ReleaseDSPNow(*group.unit);
    if (system.master == &group)
        system.master = nullptr;
    KitFree(group.name, kMemoryNormal);
    KitDelete(&group, kMemoryNormal);
}

// Must run after each change of cutoff, resonance or rate, because ProcessLowPass reads only the
// finished coefficients. At a rate of 48000 with a cutoff of 12000 and a resonance of 1, w0 is a
// quarter turn, so the cosine is 0, alpha is 0.7071 and a0 is 1.7071. That gives b0 = 0.2929, b1 =
// 0.5858, a1 = 0 and a2 = 0.1716.
void ApplyLowPassCoefficients(LowPassState& state, int rate)
{
    // Above 0.45 of the rate the filter would no longer be stable.
    float cutoff = state.cutoff;
    // The limit applies to a local copy: at a rate of 44100 a cutoff of 22000 is computed as
    // 19845, while getParameter still reports 22000.
    if (cutoff > 0.45f * (float)rate)
        cutoff = 0.45f * (float)rate;
    // A resonance of 1 gives the Butterworth response, which has no peak at the cutoff.
    // setParameter keeps the resonance at 1 or more, so q cannot be zero in the division below.
    const float q = 0.70710678f * state.resonance;
    const float w0 = 2.0f * kPi * cutoff / (float)rate;
    const float cosine = std::cos(w0);
    const float alpha = std::sin(w0) / (2.0f * q);
    const float a0 = 1.0f + alpha;
    // Everything is divided by a0 here so that the loop over the samples needs no division. The
    // three b values add up to 1 + a1 + a2, which passes a constant signal at its full level.
    state.b0 = (1.0f - cosine) * 0.5f / a0;
    state.b1 = (1.0f - cosine) / a0;
    state.b2 = state.b0;
    state.a1 = -2.0f * cosine / a0;
    state.a2 = (1.0f - alpha) / a0;
    state.rate = rate;
}

void ProcessLowPass(LowPassState& state, const float* in, float* out, uint32_t length, int channels)
{
    // Each channel is filtered on its own with its own history, and at most 8 are handled. The
    // samples are interleaved, so frame 3 of channel 1 in a stereo block is at index 3 * 2 + 1 =
    // 7.
    for (int c = 0; c < channels && c < 8; ++c)
    {
        // The history is worked on in locals and stored back after the block, so the next block
        // continues where this one ended.
        float z1 = state.z1[c], z2 = state.z2[c];
        for (uint32_t i = 0; i < length; ++i)
        {
            // Transposed direct form II.
            const float x = in[i * (uint32_t)channels + (uint32_t)c];
            // The order of the three lines is fixed: y needs the old z1, the new z1 needs the old
            // z2, and z2 is replaced last. As x is read before out is written, in and out may be
            // the same buffer.
            const float y = state.b0 * x + z1;
            z1 = state.b1 * x - state.a1 * y + z2;
            z2 = state.b2 * x - state.a2 * y;
            // A non-finite state would never leave the filter again: it starts afresh instead.
            if (!std::isfinite(y) || !std::isfinite(z1) || !std::isfinite(z2))
            {
                out[i * (uint32_t)channels + (uint32_t)c] = 0.0f;
                z1 = z2 = 0.0f;
                continue;
            }
            out[i * (uint32_t)channels + (uint32_t)c] = y;
        }
        // Denormals would slow the mixer to a crawl once the input goes quiet.
        state.z1[c] = std::fabs(z1) < 1e-20f ? 0.0f : z1;
        state.z2[c] = std::fabs(z2) < 1e-20f ? 0.0f : z2;
    }
}

// ---- System: units and groups

Result System::createDSP(const DSPDescription* description, DSP** dsp)
{
    // The result pointer is set to null before the later checks, so a call that fails after that
    // point leaves the caller with no unit.
    SystemImpl* system = Impl(this);
    if (description == nullptr || dsp == nullptr)
        return kErrInvalidParam;
    *dsp = nullptr;
    KitScope scope(system);
    if (!system->initialized)
        return kErrUninitialized;
    if (description->numParameters < 0 || description->numParameters > 1024 ||
        (description->numParameters > 0 && description->parameters == nullptr))
        return kErrInvalidParam;
    DSPImpl* made = NewDSP(*system, kDSPKindCustom);
    if (made == nullptr)
        return kErrMemory;
    made->description = *description;
    // The copied name may fill its whole array without a terminator, and getInfo and string
    // functions need one.
    made->description.name[sizeof(made->description.name) - 1] = '\0';
    made->userData = description->userData;
    if (description->create != nullptr)
    {
        // Runs only after the description and the user data are in place, so the callback can
        // already reach them through the unit.
        const Result result = description->create(&made->state);
        if (result != kOK)
        {
            // Not created: the description's release is not owed.
            made->description.release = nullptr;
            ReleaseDSPNow(*made);
            return result;
        }
    }
    *dsp = made;
    return kOK;
}

Result System::createDSPByType(int type, DSP** dsp)
{
    SystemImpl* system = Impl(this);
    if (dsp == nullptr)
        return kErrInvalidParam;
    *dsp = nullptr;
    KitScope scope(system);
    if (!system->initialized)
        return kErrUninitialized;
    // The accepted type is also stored as the unit's kind, which lets getType hand it back
    // unchanged and lets the other methods branch on it.
    if (type != kDSPTypeMixer && type != kDSPTypeLowPass)
        return kErrUnsupported;
    DSPImpl* made = NewDSP(*system, type);
    if (made == nullptr)
        return kErrMemory;
    std::strncpy(made->description.name, type == kDSPTypeLowPass ? "Lowpass" : "Mixer",
                 sizeof(made->description.name) - 1);
    if (type == kDSPTypeLowPass)
    {
        made->description.numParameters = 2;
        // The coefficients must exist before the first block is processed, as no setParameter call
        // is needed before the unit is used.
        ApplyLowPassCoefficients(made->lowPass, system->rate);
    }
    *dsp = made;
    return kOK;
}

Result System::getMasterChannelGroup(ChannelGroup** group)
{
    SystemImpl* system = Impl(this);
    if (group == nullptr)
        return kErrInvalidParam;
    KitScope scope(system);
    *group = system->master;
    return system->master != nullptr ? kOK : kErrUninitialized;
}

Result System::createChannelGroup(const char* name, ChannelGroup** group)
{
    SystemImpl* system = Impl(this);
    if (group == nullptr)
        return kErrInvalidParam;
    *group = nullptr;
    KitScope scope(system);
    if (!system->initialized || system->master == nullptr)
        return kErrUninitialized;
    ChannelGroupImpl* made = NewGroup(*system, name);
    if (made == nullptr)
        return kErrMemory;
    made->parent = system->master;
    // The parent and the place in the list are set before RebuildChain, which reads the parent to
    // find where the group's head must feed.
    ListPushBack(system->master->children, made->childNode);
    RebuildChain(*made);
    *group = made;
    return kOK;
}

// ---- ChannelGroup

Result ChannelGroup::release()
{
    ChannelGroupImpl* group = Impl(this);
    SystemImpl* system = group->system;
    KitScope scope(system);
    // The master is refused because other groups' contents fall back to it, and createChannelGroup
    // cannot work without it.
    if (group == system->master)
        return kErrInvalidParam;
    ReleaseGroupNow(*group);
    return kOK;
}

Result ChannelGroup::addGroup(ChannelGroup* child)
{
    ChannelGroupImpl* group = Impl(this);
    if (child == nullptr || child == this)
        return kErrInvalidParam;
    ChannelGroupImpl* made = Impl(child);
    KitScope scope(group->system);
    if (made == group->system->master)
        return kErrInvalidParam;
    // Walks from this group up to the root. If the child is met on the way, this group already
    // lies inside it and adding it would close a loop. With B inside A, B.addGroup(A) visits B,
    // then A, and is refused.
    for (ChannelGroupImpl* up = group; up != nullptr; up = up->parent)
        if (up == made)
            return kErrInvalidParam;
    // The child leaves its old parent's list before it joins the new one, since its single node
    // can be in one list at a time. A child that is already here just moves to the end.
    ListUnlink(made->childNode);
    made->parent = group;
    ListPushBack(group->children, made->childNode);
    // Drops the child's edge to its former parent and connects its head to this group's unit.
    RebuildChain(*made);
    return kOK;
}

Result ChannelGroup::getParentGroup(ChannelGroup** parent)
{
    ChannelGroupImpl* group = Impl(this);
    if (parent == nullptr)
        return kErrInvalidParam;
    KitScope scope(group->system);
    *parent = group->parent;
    return kOK;
}

Result ChannelGroup::getNumGroups(int* count)
{
    ChannelGroupImpl* group = Impl(this);
    if (count == nullptr)
        return kErrInvalidParam;
    KitScope scope(group->system);
    *count = ListCount(group->children);
    return kOK;
}

Result ChannelGroup::getGroup(int index, ChannelGroup** child)
{
    ChannelGroupImpl* group = Impl(this);
    if (child == nullptr)
        return kErrInvalidParam;
    *child = nullptr;
    KitScope scope(group->system);
    int i = 0;
    // An index that is negative or past the end runs out of the loop, and the caller gets
    // kErrInvalidParam with a null child.
    for (KitNode* n = group->children.next; n != &group->children; n = n->next, ++i)
        if (i == index)
        {
            *child = ListOwner<ChannelGroupImpl>(n);
            return kOK;
        }
    return kErrInvalidParam;
}

Result ChannelGroup::getNumChannels(int* count)
{
    ChannelGroupImpl* group = Impl(this);
    if (count == nullptr)
        return kErrInvalidParam;
    KitScope scope(group->system);
    *count = ListCount(group->channels);
    return kOK;
}

Result ChannelGroup::getChannel(int index, Channel** channel)
{
    ChannelGroupImpl* group = Impl(this);
    if (channel == nullptr)
        return kErrInvalidParam;
    *channel = nullptr;
    KitScope scope(group->system);
    int i = 0;
    for (KitNode* n = group->channels.next; n != &group->channels; n = n->next, ++i)
        if (i == index)
        {
            *channel = ListOwner<ChannelImpl>(n);
            return kOK;
        }
    return kErrInvalidParam;
}

Result ChannelGroup::setVolume(float volume)
{
    ChannelGroupImpl* group = Impl(this);
    if (!std::isfinite(volume))
        return kErrInvalidParam;
    KitScope scope(group->system);
    // Negative volumes become 0, and values above 1 are kept as they are. NaN and infinity were
    // refused before this point.
    group->volume = volume < 0.0f ? 0.0f : volume;
    return kOK;
}

Result ChannelGroup::getVolume(float* volume)
{
    ChannelGroupImpl* group = Impl(this);
    if (volume == nullptr)
        return kErrInvalidParam;
    KitScope scope(group->system);
    *volume = group->volume;
    return kOK;
}

Result ChannelGroup::setMute(bool mute)
{
    ChannelGroupImpl* group = Impl(this);
    KitScope scope(group->system);
    group->mute = mute;
    return kOK;
}

Result ChannelGroup::getMute(bool* mute)
{
    ChannelGroupImpl* group = Impl(this);
    if (mute == nullptr)
        return kErrInvalidParam;
    KitScope scope(group->system);
    *mute = group->mute;
    return kOK;
}

Result ChannelGroup::setPitch(float pitch)
{
    ChannelGroupImpl* group = Impl(this);
    // Unlike a negative volume, a negative pitch is an error and leaves the old value in place.
    // Zero is accepted.
    if (!std::isfinite(pitch) || pitch < 0.0f)
        return kErrInvalidParam;
    KitScope scope(group->system);
    group->pitch = pitch;
    return kOK;
}

Result ChannelGroup::getPitch(float* pitch)
{
    ChannelGroupImpl* group = Impl(this);
    if (pitch == nullptr)
        return kErrInvalidParam;
    KitScope scope(group->system);
    *pitch = group->pitch;
    return kOK;
}

Result ChannelGroup::setPaused(bool paused)
{
    ChannelGroupImpl* group = Impl(this);
    KitScope scope(group->system);
    group->paused = paused;
    return kOK;
}

Result ChannelGroup::getPaused(bool* paused)
{
    ChannelGroupImpl* group = Impl(this);
    if (paused == nullptr)
        return kErrInvalidParam;
    KitScope scope(group->system);
    *paused = group->paused;
    return kOK;
}

Result ChannelGroup::addDSP(DSP* dsp, int position, DSPConnection** connection)
{
    ChannelGroupImpl* group = Impl(this);
    if (connection != nullptr)
        *connection = nullptr;
    if (dsp == nullptr || position < 0)
        return kErrInvalidParam;
    DSPImpl* unit = Impl(dsp);
    KitScope scope(group->system);
    // Only units made by the caller can enter a chain. Group units and the kinds numbered after
    // them belong to the groups, the channels and the system.
    if (!IsHandleOf(*group->system, unit) || unit->kind >= kDSPKindGroupUnit)
        return kErrInvalidParam;
    if (unit->playedBy != nullptr)
        return kErrInvalidParam;
    // A unit has one chainNode and so fits in one chain. It leaves the old one before the position
    // is counted: moving A to position 1 in A, B, C counts in B, C and gives B, A, C.
    LeaveChain(*unit);
    // Connections made by hand go as well, so that the unit has no path around the chain.
    DisconnectAll(*unit, true, true);
    KitNode* where = group->chain.next;
    // Position 0 is the head, next to the parent. A position beyond the end stops at the list's
    // own head node, and inserting before that puts the unit last, directly above the group's
    // unit.
    for (int i = 0; i < position && where != &group->chain; ++i)
        where = where->next;
    ListInsertBefore(*where, unit->chainNode);
    unit->chainGroup = group;
    RebuildChain(*group);
    // The outputs were emptied above, so the first one is the edge RebuildChain has just made. The
    // next rebuild of the group frees that edge and makes another, so the caller cannot keep this
    // pointer across changes to the chain.
    if (connection != nullptr && !ListEmpty(unit->outputs))
        *connection = ListOwner<ConnectionImpl>(unit->outputs.next);
    return kOK;
}

Result ChannelGroup::getDSPHead(DSP** dsp)
{
    ChannelGroupImpl* group = Impl(this);
    if (dsp == nullptr)
        return kErrInvalidParam;
    KitScope scope(group->system);
    *dsp = GroupHead(*group);
    return kOK;
}

Result ChannelGroup::getName(char* name, int nameLength)
{
    ChannelGroupImpl* group = Impl(this);
    if (name == nullptr || nameLength <= 0)
        return kErrInvalidParam;
    KitScope scope(group->system);
    // A name that is too long is cut: with a length of 8, a name of 10 letters gives its first 7
    // and the terminator. A length of 1 gives an empty string.
    std::strncpy(name, group->name, (size_t)nameLength - 1);
    name[nameLength - 1] = '\0';
    return kOK;
}

Result ChannelGroup::setUserData(void* userData)
{
    ChannelGroupImpl* group = Impl(this);
    KitScope scope(group->system);
    group->userData = userData;
    return kOK;
}

Result ChannelGroup::getUserData(void** userData)
{
    ChannelGroupImpl* group = Impl(this);
    if (userData == nullptr)
        return kErrInvalidParam;
    KitScope scope(group->system);
    *userData = group->userData;
    return kOK;
}

// ---- DSP

Result DSP::release()
{
    DSPImpl* dsp = Impl(this);
    SystemImpl* system = dsp->system;
    KitScope scope(system);
    // Such units are released by their owner, for example in ReleaseGroupNow. Freeing one here
    // would leave that owner with a dead pointer.
    if (dsp->kind >= kDSPKindGroupUnit)
        return kErrInvalidParam;
    ReleaseDSPNow(*dsp);
    return kOK;
}

Result DSP::remove()
{
    DSPImpl* dsp = Impl(this);
    KitScope scope(dsp->system);
    if (dsp->kind >= kDSPKindGroupUnit)
        return kErrInvalidParam;
    // For a chain unit LeaveChain already joins the neighbours again, so the general joining
    // further down is not needed.
    if (dsp->chainGroup != nullptr)
    {
        LeaveChain(*dsp);
        return kOK;
    }
    // A unit a channel plays stays that channel's source until the channel goes.
    if (dsp->playedBy != nullptr)
    {
        ChannelImpl* channel = dsp->playedBy;
        // The channel's link goes first, so the loops below do not treat the channel as an output
        // to be joined to the unit's inputs.
        if (channel->sourceConnection.output != nullptr)
            Disconnect(channel->sourceConnection);
        channel->sourceDSP = nullptr;
        dsp->playedBy = nullptr;
    }
    // Joins each input to each output, as if the unit had never been between them.
    for (KitNode* o = dsp->outputs.next; o != &dsp->outputs; o = o->next)
        for (KitNode* i = dsp->inputs.next; i != &dsp->inputs; i = i->next)
            Connect(*ListOwner<ConnectionImpl>(o)->output, *ListOwner<ConnectionImpl>(i)->input, nullptr);
    DisconnectAll(*dsp, true, true);
    return kOK;
}

Result DSP::addInput(DSP* input, DSPConnection** connection)
{
    DSPImpl* dsp = Impl(this);
    if (connection != nullptr)
        *connection = nullptr;
    if (input == nullptr)
        return kErrInvalidParam;
    DSPImpl* source = Impl(input);
    KitScope scope(dsp->system);
    if (!IsHandleOf(*dsp->system, source) || source->kind == kDSPKindOutput ||
        source->kind == kDSPKindChannelHead)
        return kErrInvalidParam;
    // Asks whether this unit already feeds the source at any depth, or is the source itself. A
    // loop would leave no order in which the units could be computed.
    if (Reaches(*source, *dsp, 0))
        return kErrInvalidParam;
    ConnectionImpl* made = Connect(*dsp, *source, nullptr);
    if (made == nullptr)
        return kErrMemory;
    if (connection != nullptr)
        *connection = made;
    return kOK;
}

Result DSP::disconnectFrom(DSP* target)
{
    DSPImpl* dsp = Impl(this);
    KitScope scope(dsp->system);
    // Both directions are searched, so it does not matter which of the two units feeds the other.
    // A null target matches each neighbour, and finding no match still gives kOK.
    for (KitNode* n = dsp->inputs.next; n != &dsp->inputs;)
    {
        KitNode* next = n->next;
        ConnectionImpl* c = ListOwner<ConnectionImpl>(n);
        // Embedded connections are skipped because their storage belongs to a channel, which
        // relies on them for its own path through the graph.
        if ((target == nullptr || c->input == target) && !c->embedded)
            Disconnect(*c);
        n = next;
    }
    for (KitNode* n = dsp->outputs.next; n != &dsp->outputs;)
    {
        KitNode* next = n->next;
        ConnectionImpl* c = ListOwner<ConnectionImpl>(n);
        if ((target == nullptr || c->output == target) && !c->embedded)
            Disconnect(*c);
        n = next;
    }
    return kOK;
}

Result DSP::disconnectAll(bool inputs, bool outputs)
{
    DSPImpl* dsp = Impl(this);
    KitScope scope(dsp->system);
    // A channel's head is tied to its group through the channel's embedded connection, and that
    // link is managed along with the channel.
    if (dsp->kind == kDSPKindChannelHead)
        return kErrInvalidParam;
    DisconnectAll(*dsp, inputs, outputs);
    return kOK;
}

Result DSP::getNumInputs(int* count)
{
    DSPImpl* dsp = Impl(this);
    if (count == nullptr)
        return kErrInvalidParam;
    KitScope scope(dsp->system);
    *count = ListCount(dsp->inputs);
    return kOK;
}

Result DSP::getNumOutputs(int* count)
{
    DSPImpl* dsp = Impl(this);
    if (count == nullptr)
        return kErrInvalidParam;
    KitScope scope(dsp->system);
    *count = ListCount(dsp->outputs);
    return kOK;
}

Result DSP::getInput(int index, DSP** input, DSPConnection** connection)
{
    DSPImpl* dsp = Impl(this);
    KitScope scope(dsp->system);
    // On a bad index both results are set to null along with the error, so the caller is not left
    // with an old pointer.
    ConnectionImpl* c = ConnectionAt(dsp->inputs, index);
    if (input != nullptr)
        *input = c != nullptr ? c->input : nullptr;
    if (connection != nullptr)
        *connection = c;
    return c != nullptr ? kOK : kErrInvalidParam;
}

Result DSP::getOutput(int index, DSP** output, DSPConnection** connection)
{
    DSPImpl* dsp = Impl(this);
    KitScope scope(dsp->system);
    ConnectionImpl* c = ConnectionAt(dsp->outputs, index);
    if (output != nullptr)
        *output = c != nullptr ? c->output : nullptr;
    if (connection != nullptr)
        *connection = c;
    return c != nullptr ? kOK : kErrInvalidParam;
}

Result DSP::setActive(bool active)
{
    DSPImpl* dsp = Impl(this);
    KitScope scope(dsp->system);
    dsp->active = active;
    return kOK;
}

Result DSP::getActive(bool* active)
{
    DSPImpl* dsp = Impl(this);
    if (active == nullptr)
        return kErrInvalidParam;
    KitScope scope(dsp->system);
    *active = dsp->active;
    return kOK;
}

Result DSP::setBypass(bool bypass)
{
    DSPImpl* dsp = Impl(this);
    KitScope scope(dsp->system);
    dsp->bypass = bypass;
    return kOK;
}

Result DSP::getBypass(bool* bypass)
{
    DSPImpl* dsp = Impl(this);
    if (bypass == nullptr)
        return kErrInvalidParam;
    KitScope scope(dsp->system);
    *bypass = dsp->bypass;
    return kOK;
}

Result DSP::setParameter(int index, float value)
{
    DSPImpl* dsp = Impl(this);
    KitScope scope(dsp->system);
    if (dsp->kind == kDSPKindLowPass)
    {
        LowPassState& lp = dsp->lowPass;
        if (index == kLowPassCutoff)
        {
            // NaN keeps the cutoff; the range is the unit's own.
            if (std::isnan(value))
                return kErrInvalidParam;
            lp.cutoff = value < 10.0f ? 10.0f : (value > 22000.0f ? 22000.0f : value);
        }
        else if (index == kLowPassResonance)
            // Clamped here so that no caller's value, 0 or NaN included, divides by zero.
            lp.resonance = !(value >= 1.0f) ? 1.0f : (value > 10.0f ? 10.0f : value);
        else
            return kErrInvalidParam;
        // The filter's history in z1 and z2 is kept, so a parameter can change while sound is
        // playing without the filter starting again from silence.
        ApplyLowPassCoefficients(lp, dsp->system->rate);
        return kOK;
    }
    if (dsp->kind != kDSPKindCustom || index < 0 || index >= dsp->description.numParameters)
        return kErrInvalidParam;
    // A custom unit without this callback accepts any index in range and ignores the value.
    if (dsp->description.setParameter == nullptr)
        return kOK;
    return dsp->description.setParameter(&dsp->state, index, value);
}

Result DSP::getParameter(int index, float* value, char* valueText, int valueTextLength)
{
    DSPImpl* dsp = Impl(this);
    KitScope scope(dsp->system);
    if (valueText != nullptr && valueTextLength > 0)
        valueText[0] = '\0';
    if (dsp->kind == kDSPKindLowPass)
    {
        if (index != kLowPassCutoff && index != kLowPassResonance)
            return kErrInvalidParam;
        if (value != nullptr)
            *value = index == kLowPassCutoff ? dsp->lowPass.cutoff : dsp->lowPass.resonance;
        return kOK;
    }
    if (dsp->kind != kDSPKindCustom || index < 0 || index >= dsp->description.numParameters)
        return kErrInvalidParam;
    if (dsp->description.getParameter == nullptr)
        return kOK;
    // The callback writes its text into this local array and not into the caller's buffer, whose
    // length it is not told. The copy below then cuts the text to what the caller has room for.
    char text[32] = {};
    // Starts at 0, so a callback that fails or writes nothing still gives a defined value.
    float local = 0.0f;
    const Result result = dsp->description.getParameter(&dsp->state, index, &local, text);
    if (value != nullptr)
        *value = local;
    if (valueText != nullptr && valueTextLength > 0)
    {
        std::strncpy(valueText, text, (size_t)valueTextLength - 1);
        valueText[valueTextLength - 1] = '\0';
    }
    return result;
}

Result DSP::getNumParameters(int* count)
{
    DSPImpl* dsp = Impl(this);
    if (count == nullptr)
        return kErrInvalidParam;
    KitScope scope(dsp->system);
    *count = dsp->description.numParameters;
    return kOK;
}

Result DSP::reset()
{
    DSPImpl* dsp = Impl(this);
    KitScope scope(dsp->system);
    if (dsp->kind == kDSPKindLowPass)
    {
        // Clears only the history. Cutoff, resonance and coefficients stay, so the filter sounds
        // the same afterwards but carries no tail from earlier input.
        std::memset(dsp->lowPass.z1, 0, sizeof(dsp->lowPass.z1));
        std::memset(dsp->lowPass.z2, 0, sizeof(dsp->lowPass.z2));
        return kOK;
    }
    if (dsp->kind == kDSPKindCustom && dsp->description.reset != nullptr)
        return dsp->description.reset(&dsp->state);
    return kOK;
}

Result DSP::getInfo(char* name, uint32_t* version, int* channels, int* configWidth, int* configHeight)
{
    DSPImpl* dsp = Impl(this);
    KitScope scope(dsp->system);
    if (name != nullptr)
    {
        // The name with its terminating zero, in 32 bytes.
        std::memcpy(name, dsp->description.name, sizeof(dsp->description.name));
        name[31] = '\0';
    }
    if (version != nullptr)
        *version = dsp->description.version;
    if (channels != nullptr)
        *channels = dsp->description.channels;
    if (configWidth != nullptr)
        *configWidth = 0;
    if (configHeight != nullptr)
        *configHeight = 0;
    return kOK;
}

Result DSP::getType(int* type)
{
    DSPImpl* dsp = Impl(this);
    if (type == nullptr)
        return kErrInvalidParam;
    KitScope scope(dsp->system);
    *type = dsp->kind == kDSPKindMixer || dsp->kind == kDSPKindLowPass ? dsp->kind : 0;
    return kOK;
}

Result DSP::setUserData(void* userData)
{
    DSPImpl* dsp = Impl(this);
    KitScope scope(dsp->system);
    dsp->userData = userData;
    return kOK;
}

Result DSP::getUserData(void** userData)
{
    DSPImpl* dsp = Impl(this);
    if (userData == nullptr)
        return kErrInvalidParam;
    KitScope scope(dsp->system);
    *userData = dsp->userData;
    return kOK;
}

Result DSP::getSystemObject(System** system)
{
    if (system == nullptr)
        return kErrInvalidParam;
    *system = Impl(this)->system;
    return kOK;
}

// ---- DSPConnection

Result DSPConnection::getInput(DSP** input)
{
    // The ends are null once Disconnect has run on an embedded connection, and that is reported as
    // kErrInvalidHandle. Other connections are freed by Disconnect, so a pointer to one must not
    // be used after that.
    ConnectionImpl* c = Impl(this);
    if (input == nullptr)
        return kErrInvalidParam;
    *input = c->input;
    return c->input != nullptr ? kOK : kErrInvalidHandle;
}

Result DSPConnection::getOutput(DSP** output)
{
    ConnectionImpl* c = Impl(this);
    if (output == nullptr)
        return kErrInvalidParam;
    *output = c->output;
    return c->output != nullptr ? kOK : kErrInvalidHandle;
}

Result DSPConnection::setMix(float volume)
{
    ConnectionImpl* c = Impl(this);
    // The system is reached through the output unit, so this test has to come before the scope is
    // made.
    if (c->output == nullptr)
        return kErrInvalidHandle;
    if (!std::isfinite(volume))
        return kErrInvalidParam;
    KitScope scope(c->output->system);
    // The mix is not clamped: a negative value or one above 1 is stored as given. Connecting again
    // sets it back to 1.
    c->mix = volume;
    return kOK;
}

Result DSPConnection::getMix(float* volume)
{
    ConnectionImpl* c = Impl(this);
    if (volume == nullptr)
        return kErrInvalidParam;
    if (c->output == nullptr)
        return kErrInvalidHandle;
    KitScope scope(c->output->system);
    *volume = c->mix;
    return kOK;
}
} // namespace AudioKit
