/*
 * Registers a network view with the NetworkManager when it awakes on an active game object, and
 * turns its observed component's state into messages and back. Link and Unlink do the registering,
 * and m_Linked keeps a view from being withdrawn twice. PackState writes a message header and
 * UnpackState picks up behind it; both end in SerializeObserved, where the direction of the
 * StatePacker decides whether values are sent or applied. Vectors indexed by peer index hold scope
 * and whether the initial state went out. Scripts are reached through hooks that share one hook
 * table.
 */
#include "Runtime/Network/NetworkView.h"

#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/HookTables.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
// Null until the setter runs; SerializeObserved then treats an observed script as having nothing
// to write.
NetworkScriptSerializeHook gScriptHook = nullptr;
// The three script hooks below are one table: the managed library sets them together.
HookTableState gNetworkScriptHooksTable("NetworkScriptHooks");
// The thresholds are single-precision constants.
const float kPositionThreshold = 0.00001f;
// Ten times the position threshold, which also serves for velocities and scale.
const float kRotationThreshold = 0.0001f;
// The rigid body's class; its state goes through the physics module, whose header this folder does
// not include.
constexpr int32_t kRigidbodyClassID = 54;
} // namespace

void SetNetworkScriptSerializeHook(NetworkScriptSerializeHook hook)
{
    gNetworkScriptHooksTable.MarkInstalled();
    gScriptHook = hook;
}

namespace
{
NetworkInstantiateHook gInstantiateHook = nullptr;
}

void SetNetworkInstantiateHook(NetworkInstantiateHook hook)
{
    gNetworkScriptHooksTable.MarkInstalled();
    gInstantiateHook = hook;
}

// A null hook is skipped, so the script simply gets no call.
void CallNetworkInstantiateHook(Component& script, const NetworkMessageInfoData& info)
{
    gNetworkScriptHooksTable.CheckInstalled();
    if (gInstantiateHook != nullptr)
        gInstantiateHook(script, info);
}

namespace
{
NetworkInvokeRPCHook gInvokeHook = nullptr;
}

void SetNetworkInvokeRPCHook(NetworkInvokeRPCHook hook)
{
    gNetworkScriptHooksTable.MarkInstalled();
    gInvokeHook = hook;
}

// Without a hook the answer is kNoMethod, the same as for a script that lacks the method, so
// callers need no separate case.
NetworkInvokeResult CallNetworkInvokeRPCHook(Component& script, const char* method,
                                             NetKit::BitStream& payload, const NetworkMessageInfoData& info)
{
    gNetworkScriptHooksTable.CheckInstalled();
    return gInvokeHook != nullptr ? gInvokeHook(script, method, payload, info)
                                  : NetworkInvokeResult::kNoMethod;
}

NetworkView::NetworkView(MemoryLabel label, ObjectCreationMode) : Component(label) {}

// The manager was given a bare pointer to this view in Link, so it has to be withdrawn before the
// memory goes away.
NetworkView::~NetworkView()
{
    Unlink();
}

IMPLEMENT_OBJECT_TRANSFERS(NetworkView)

void NetworkView::RegisterClass()
{
    // The base class goes first because the registration below names it as parent; the check keeps
    // it from being registered twice.
    if (GetClassRTTI(Component::kClassID) == nullptr)
        Component::RegisterClass();
    RegisterClassRTTI(
        kClassID, Component::kClassID, "NetworkView", (int32_t)sizeof(NetworkView),
        [](MemoryLabel label, ObjectCreationMode mode) -> Object*
        { return VexelNew<NetworkView>(label, label, mode); },
        false);
}

void NetworkView::Reset()
{
    Component::Reset();
    m_StateSynchronization = kNetworkSyncReliableDeltaCompressed;
    m_Group = 0;
}

// The mode comes from loaded data and can hold any integer, so it is checked before Link, which
// tells the manager whether the view synchronizes. A stored 7, for example, is logged, becomes 0,
// and the view is then registered as not synchronizing.
void NetworkView::PostLoadAwake(int32_t awakeMode)
{
    Component::PostLoadAwake(awakeMode);
    if (m_StateSynchronization < kNetworkSyncOff || m_StateSynchronization > kNetworkSyncUnreliable)
    {
        ErrorStringObject(
            FormatString("Network view state synchronization %d is not one of 0, 1, 2; it is off",
                         m_StateSynchronization)
                .c_str(),
            GetInstanceID());
        m_StateSynchronization = kNetworkSyncOff;
    }
    if (IsGameObjectActiveInHierarchy())
        Link();
}

void NetworkView::Deactivate(int32_t operation)
{
    Unlink();
    Component::Deactivate(operation);
}

// Also serves to register again: a view already linked is removed first, so the manager holds it
// once and under its current mode.
void NetworkView::Link()
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        return;
    if (m_Linked)
        manager->RemoveNetworkView(this);
    manager->AddNetworkView(this, m_StateSynchronization != kNetworkSyncOff);
    m_Linked = true;
    // Scopes start with every known index in scope.
    const size_t indices = manager->GetUsedInitIndices().size();
    // Only the missing tail is filled, so earlier scope choices survive a second Link. With 2
    // entries and 4 used indices, entries 2 and 3 are added as in scope.
    if (m_Scope.size() < indices)
        m_Scope.resize(indices, 1);
}

// May be called repeatedly, as Deactivate followed by the destructor does; the second call returns
// at once. The flag is cleared even when the manager no longer exists.
void NetworkView::Unlink()
{
    if (!m_Linked)
        return;
    if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->RemoveNetworkView(this);
    m_Linked = false;
}

// A mode out of range leaves the current one in place, unlike PostLoadAwake, which turns
// synchronization off.
void NetworkView::SetStateSynchronization(int32_t mode)
{
    if (mode < kNetworkSyncOff || mode > kNetworkSyncUnreliable)
        return;
    m_StateSynchronization = mode;
    // The manager learns the on or off state only through AddNetworkView, so a linked view has to
    // register again.
    if (m_Linked)
        Link();
}

Component* NetworkView::GetObserved() const
{
    return m_Observed.Get();
}

void NetworkView::SetObserved(Component* observed)
{
    m_Observed = observed;
}

// Stores the ID and works out the owner's address from it: our own address if we allocated the ID,
// the allocator's answer if we are the server, otherwise zero. Without a manager only the ID
// changes and the previous owner address stays.
void NetworkView::SetViewID(const NetworkViewID& id)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager != nullptr)
    {
        manager->NetworkLog(FormatString("Assigning a view ID: old view ID '%s', new view ID '%s'\n",
                                         m_ViewID.ToString().c_str(), id.ToString().c_str())
                                .c_str());
        m_OwnerAddress = NetKit::SystemAddress();
        m_OwnerAddress.binaryAddress = 0;
        m_OwnerAddress.port = 0;
        if (manager->WasViewIDAllocatedByMe(id))
            m_OwnerAddress = manager->GetOwnAddress();
        else if (manager->IsServer())
        {
            const int32_t owner = manager->GetViewIDAllocator().FindOwner(id);
            const NetKit::SystemAddress address = manager->GetPlayerAddress(owner);
            // When the owner's address is unassigned, the zeroed one set above remains.
            if (!address.IsUnassigned())
                m_OwnerAddress = address;
        }
        const size_t indices = manager->GetUsedInitIndices().size();
        if (m_Scope.size() < indices)
            m_Scope.resize(indices, 1);
    }
    // Assigned last because the log message above still prints the old ID.
    m_ViewID = id;
}

void NetworkView::SetScope(int32_t index, bool inScope)
{
    if (index < 0)
        return;
    NetworkManager* manager = GetNetworkManagerPtr();
    // Taken before the resize, since the log message needs to know whether the index was new.
    const bool grew = (size_t)index >= m_Scope.size();
    if (grew)
        m_Scope.resize((size_t)index + 1, 0);
    m_Scope[(size_t)index] = inScope ? 1 : 0;
    // The format supplies the shared ending "ope", giving either "New scope index" or "Scope
    // index".
    if (manager != nullptr)
        manager->NetworkInfo(FormatString("%sope index %d is now %s scope for %s", grew ? "New sc" : "Sc",
                                          index, inScope ? "in" : "out of", m_ViewID.ToString().c_str()));
}

// Not const, because asking about an unknown index grows the set. A negative index is out of
// scope.
bool NetworkView::IsInScope(int32_t index)
{
    if (index < 0)
        return false;
    // An index beyond the set counts as in scope and grows it so.
    if ((size_t)index >= m_Scope.size())
        m_Scope.resize((size_t)index + 1, 1);
    return m_Scope[(size_t)index] != 0;
}

// An index beyond the vector counts as not sent, so asking never has to grow it.
bool NetworkView::HasInitialStateSent(int32_t index) const
{
    return index >= 0 && (size_t)index < m_InitialStateSent.size() && m_InitialStateSent[(size_t)index] != 0;
}

void NetworkView::SetInitialStateSent(int32_t index, bool sent)
{
    if (index < 0)
        return;
    if ((size_t)index < m_InitialStateSent.size())
    {
        m_InitialStateSent[(size_t)index] = sent ? 1 : 0;
        if (NetworkManager* manager = GetNetworkManagerPtr())
            manager->NetworkInfo(FormatString("Initial state being sent to index %d", index));
        return;
    }
    // Clearing an index beyond the vector needs no work, as it already reads as not sent. Marking
    // index 3 in a vector of 1 grows it to 4, with 1 and 2 left as not sent.
    if (sent)
    {
        m_InitialStateSent.resize((size_t)index + 1, 0);
        m_InitialStateSent[(size_t)index] = 1;
    }
}

void NetworkView::ClearInitialState()
{
    m_InitialStateSent.clear();
    m_InitialStateSent.shrink_to_fit();
    m_OwnerAddress.binaryAddress = 0;
}

// The header order is fixed: timestamp marker, time, identifier, view ID, then the state.
// UnpackState expects the stream to stand just behind the view ID. The header is in the stream
// even when the result is false, so the result is what tells a caller whether the message carries
// a change.
bool NetworkView::PackState(NetKit::BitStream& stream, const std::vector<uint8_t>* baseline,
                            std::vector<uint8_t>* output, uint8_t identifier)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    stream.Write((uint8_t)NetKit::ID_TIMESTAMP);
    stream.Write(NetKit::GetTimeMS());
    stream.Write(identifier);
    m_ViewID.Write(stream);
    StatePacker packer(stream, baseline, output, false);
    NetworkMessageInfoData info;
    // Sender and timestamp keep their -1 defaults while packing; only a received message has them.
    info.viewID = m_ViewID;
    const bool written = SerializeObserved(packer, info);
    (void)manager;
    return written;
}

// One routine for both directions, so sender and receiver cannot drift apart in field order. Each
// branch loads the current values, passes them through the packer, and applies them only when
// reading. Reordering the Serialize calls changes the message layout for every peer.
bool NetworkView::SerializeObserved(StatePacker& packer, const NetworkMessageInfoData& info)
{
    Component* observed = m_Observed.Get();
    NetworkManager* manager = GetNetworkManagerPtr();
    if (observed == nullptr)
    {
        if (packer.IsReading())
            LogString(
                "Receiving state for an object whose network view exists but the observed object no longer "
                "exists");
        return false;
    }
    // Without a physics module a rigid body falls through to the later branches.
    if (observed->IsDerivedFromClassID(kRigidbodyClassID) && GetIPhysics() != nullptr)
    {
        // Single inheritance from Component: the same address.
        Rigidbody& body = *reinterpret_cast<Rigidbody*>(observed);
        RigidbodyState state;
        // Fetched when reading too, so a field the packer leaves untouched is set back to its
        // current value.
        GetIPhysics()->GetRigidbodyState(body, state);
        packer.SerializeVector3(&state.position.x, kPositionThreshold);
        packer.SerializeQuaternion(&state.rotation.x, kRotationThreshold);
        packer.SerializeVector3(&state.velocity.x, kPositionThreshold);
        packer.SerializeVector3(&state.angularVelocity.x, kPositionThreshold);
        if (packer.IsReading())
            GetIPhysics()->SetRigidbodyState(body, state);
        return packer.HasWritten();
    }
    if (observed->IsDerivedFromClassID(ClassID::Transform))
    {
        Transform& transform = *static_cast<Transform*>(observed);
        Vector3f position = transform.GetLocalPosition();
        Quaternionf rotation = transform.GetLocalRotation();
        Vector3f scale = transform.GetLocalScale();
        packer.SerializeVector3(&position.x, kPositionThreshold);
        packer.SerializeQuaternion(&rotation.x, kRotationThreshold);
        packer.SerializeVector3(&scale.x, kPositionThreshold);
        if (packer.IsReading())
        {
            // All ten numbers are checked before any is applied, so one NaN or infinity drops the
            // whole update and the transform keeps its old pose.
            const bool finite = std::isfinite(position.x) && std::isfinite(position.y) &&
                                std::isfinite(position.z) && std::isfinite(rotation.x) &&
                                std::isfinite(rotation.y) && std::isfinite(rotation.z) &&
                                std::isfinite(rotation.w) && std::isfinite(scale.x) &&
                                std::isfinite(scale.y) && std::isfinite(scale.z);
            if (!finite)
            {
                if (manager != nullptr)
                    manager->NetworkError(
                        "Received a transform state that is not finite. Packet was ignored.",
                        GetInstanceID());
                return false;
            }
            transform.SetLocalTRS(position, rotation, scale);
        }
        return packer.HasWritten();
    }
    if (observed->IsDerivedFromClassID(ClassID::CodeBehaviour))
    {
        gNetworkScriptHooksTable.CheckInstalled();
        // Scripts on inactive objects are not called, whether sending or receiving.
        if (gScriptHook == nullptr || !observed->IsGameObjectActiveInHierarchy())
            return false;
        // False means the script did not handle the call; otherwise the packer, not the script,
        // says whether something was written.
        if (!gScriptHook(*observed, packer, info))
            return false;
        return packer.HasWritten();
    }
    if (packer.IsReading())
        ErrorStringObject(
            FormatString("Network View synchronization error. Received packet but the observed class is "
                         "not supported as a synchronization type (%d)",
                         GetInstanceID())
                .c_str(),
            GetInstanceID());
    else if (manager != nullptr)
        manager->NetworkError(
            FormatString("Network View synchronization of  %s is not supported. Pack the state "
                         "manually from a script.",
                         observed->GetClassName()),
            GetInstanceID());
    return false;
}

// Identifier 128 carries an initial state and starts a fresh baseline; 127 is an update on top of
// it. Baselines matter only in the delta-compressed mode, so the unreliable mode takes an update
// without an earlier initial state.
void NetworkView::UnpackState(NetKit::BitStream& stream, const NetworkMessageInfoData& info,
                              uint8_t identifier)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (identifier == 128)
    {
        m_HasReceivedInitialState = true;
        m_LastReceivedState.clear();
    }
    const bool delta = m_StateSynchronization == kNetworkSyncReliableDeltaCompressed;
    if (identifier == 127 && delta && !m_HasReceivedInitialState)
    {
        if (manager != nullptr)
            manager->NetworkError(
                FormatString("Received state update for view ID %s but no initial state has ever "
                             "been sent. Ignoring message.\n",
                             m_ViewID.ToString().c_str()));
        return;
    }
    std::vector<uint8_t> output;
    {
        // With null for both vectors the packer works without a baseline. Otherwise it reads
        // against the last state and collects the new one in a separate vector, leaving the
        // baseline intact while it is in use.
        StatePacker packer(stream, delta ? &m_LastReceivedState : nullptr, delta ? &output : nullptr, true);
        SerializeObserved(packer, info);
    }
    if (manager != nullptr)
        manager->NetworkLog(
            FormatString("Received state update for view ID %s\n", m_ViewID.ToString().c_str()));
    // What was just collected becomes the baseline for the next update; the swap avoids a copy.
    if (delta)
        m_LastReceivedState.swap(output);
}
