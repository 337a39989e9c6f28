#pragma once
// A network view gives its game object a network identity and, when its synchronisation is on,
// keeps one observed component (a transform, a rigid body, or a script that packs its own state) in
// step between the owner and everyone else, by delta-coded state updates.
#include <cstdint>
#include <vector>

#include "Platform/NetKit/NetKit.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class StatePacker;

enum NetworkStateSynchronization : int32_t
{
    kNetworkSyncOff = 0,
    kNetworkSyncReliableDeltaCompressed = 1,
    kNetworkSyncUnreliable = 2,
};

// The view ID as stored in scenes and prefabs.
struct StoredNetworkViewID
{
    NetworkViewID value;
    static const char* GetTypeString() { return "NetworkViewID"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value.levelPrefix, "m_LevelPrefix");
        transfer.Transfer(value.id, "m_ID");
        transfer.Transfer(value.isScene, "m_Type");
    }
};

// What a script's state callback receives alongside the stream.
struct NetworkMessageInfoData
{
    double timestamp = -1.0;
    int32_t sender = -1;
    NetworkViewID viewID;
};

// Script state packing: installed by the scripting layer. Returns whether the script handled the
// call (it has an OnSerializeNetworkView method); the packer's `written` is the result.
using NetworkScriptSerializeHook = bool (*)(Component& script, StatePacker& packer,
                                            const NetworkMessageInfoData& info);
void SetNetworkScriptSerializeHook(NetworkScriptSerializeHook hook);
// Calls a script's OnNetworkInstantiate when it has one; installed by the scripting layer.
using NetworkInstantiateHook = void (*)(Component& script, const NetworkMessageInfoData& info);
void SetNetworkInstantiateHook(NetworkInstantiateHook hook);
void CallNetworkInstantiateHook(Component& script, const NetworkMessageInfoData& info);
// Invokes a script's method of that name with its parameters read from the payload (the remote
// call rules); installed by the scripting layer.
enum class NetworkInvokeResult
{
    kNoMethod, // the script has no method of that name (or no instance)
    kInvoked,  // it ran to its end
    kFailed,   // the parameters did not match, or it raised (both logged)
};
using NetworkInvokeRPCHook = NetworkInvokeResult (*)(Component& script, const char* method,
                                                     NetKit::BitStream& payload,
                                                     const NetworkMessageInfoData& info);
void SetNetworkInvokeRPCHook(NetworkInvokeRPCHook hook);
NetworkInvokeResult CallNetworkInvokeRPCHook(Component& script, const char* method,
                                             NetKit::BitStream& payload, const NetworkMessageInfoData& info);

class NetworkView : public Component
{
public:
    // A class ID of our own: no other class uses it.
    static constexpr int32_t kClassID = 52;

    explicit NetworkView(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~NetworkView() override;
    int32_t GetClassID() const override { return kClassID; }
    void PostLoadAwake(int32_t awakeMode) override;
    void Deactivate(int32_t operation) override;
    void Reset() override;

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();

    const NetworkViewID& GetViewID() const { return m_ViewID; }
    void SetViewID(const NetworkViewID& id);
    int32_t GetGroup() const { return m_Group; }
    void SetGroup(int32_t group) { m_Group = group; }
    int32_t GetStateSynchronization() const { return m_StateSynchronization; }
    void SetStateSynchronization(int32_t mode);
    Component* GetObserved() const;
    void SetObserved(Component* observed);
    const NetKit::SystemAddress& GetOwnerAddress() const { return m_OwnerAddress; }

    // One state message; returns whether any value was written as changed.
    bool PackState(NetKit::BitStream& stream, const std::vector<uint8_t>* baseline,
                   std::vector<uint8_t>* output, uint8_t identifier);
    // Applies a received state; `identifier` 127 or 128, the stream standing after the view ID.
    void UnpackState(NetKit::BitStream& stream, const NetworkMessageInfoData& info, uint8_t identifier);

    void SetScope(int32_t index, bool inScope);
    bool IsInScope(int32_t index);
    bool HasInitialStateSent(int32_t index) const;
    void SetInitialStateSent(int32_t index, bool sent);
    void ClearInitialState();
    std::vector<uint8_t>& LastSentState() { return m_LastSentState; }
    bool HasReceivedInitialState() const { return m_HasReceivedInitialState; }

private:
    void Link();
    void Unlink();
    // Packs or unpacks the observed component; false when nothing was written.
    bool SerializeObserved(StatePacker& packer, const NetworkMessageInfoData& info);

    NetworkViewID m_ViewID;
    PPtr<Component> m_Observed;
    NetKit::SystemAddress m_OwnerAddress;
    int32_t m_Group = 0;
    int32_t m_StateSynchronization = kNetworkSyncReliableDeltaCompressed;
    std::vector<uint8_t> m_LastSentState;
    std::vector<uint8_t> m_LastReceivedState;
    std::vector<uint8_t> m_InitialStateSent;
    std::vector<uint8_t> m_Scope;
    bool m_HasReceivedInitialState = false;
    bool m_Linked = false;
};

template <class TransferFunction> void NetworkView::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.Transfer(m_StateSynchronization, "m_StateSynchronization");
    transfer.Transfer(m_Observed, "m_Observed");
    StoredNetworkViewID stored{m_ViewID};
    transfer.Transfer(stored, "m_ViewID");
    if constexpr (TransferFunction::IsReading())
        m_ViewID = stored.value;
    transfer.Transfer(m_Group, "m_Group");
}
