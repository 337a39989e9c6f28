#pragma once
// The managed networking records: NetworkPlayer, NetworkViewID and NetworkMessageInfo with the
// engine's layouts, and BitStream, whose Serialize methods run the state packer that the engine
// links it to for the length of one OnSerializeNetworkView call. No script opens a connection:
// the engine's test scripts start servers and clients through the network manager itself.
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Math/Vectors.h"

class StatePacker;

namespace VexelEngine
{
// The parameter types of the network messages: the codes the engine hands to scripts.
enum class NetworkDisconnection : int32_t
{
    LostConnection = 20,
    Disconnected = 19,
};

enum class NetworkConnectionError : int32_t
{
    InternalDirectConnectFailed = -5,
    EmptyConnectTarget = -4,
    IncorrectParameters = -3,
    CreateSocketOrThreadFailure = -2,
    AlreadyConnectedToAnotherServer = -1,
    NoError = 0,
    ConnectionFailed = 15,
    AlreadyConnectedToServer = 16,
    TooManyConnectedPlayers = 18,
    RSAPublicKeyMismatch = 21,
    ConnectionBanned = 22,
    InvalidPassword = 23,
    NATTargetNotConnected = 69,
    NATTargetConnectionLost = 71,
    NATPunchthroughFailed = 73,
};

enum class MasterServerEvent : int32_t
{
    RegistrationFailedGameName = 0,
    RegistrationFailedGameType = 1,
    RegistrationFailedNoServer = 2,
    RegistrationSucceeded = 3,
    HostListReceived = 4,
};

// A player by its ID; -1 is none.
struct NetworkPlayer
{
    int32_t index = -1;
};
static_assert(sizeof(NetworkPlayer) == 4, "NetworkPlayer is the player ID");

// Level prefix, ID, scene flag: the engine's view-ID record.
struct NetworkViewID
{
    uint32_t a = 0; // level prefix
    uint32_t b = 0; // ID
    int32_t c = 0;  // 1 scene ID, 0 allocated ID
};
static_assert(sizeof(NetworkViewID) == 12, "NetworkViewID matches the engine's record");

struct NetworkMessageInfo
{
    double m_TimeStamp = -1.0;
    NetworkPlayer m_Sender;
    NetworkViewID m_ViewID;
};
static_assert(sizeof(NetworkMessageInfo) == 24, "NetworkMessageInfo matches the engine's record");

// Valid only inside the OnSerializeNetworkView call it was passed to; afterwards every method
// raises the null-reference exception instead of touching a packer that is gone.
struct BitStream : zeptoc::Object
{
    void* m_Ptr = nullptr; // the StatePacker

    bool get_isReading() const;
    bool get_isWriting() const;
    void Serializeb(bool* value);
    void Serializec(uint8_t* value);
    void Serializei(int32_t* value);
    void Serializef(float* value, float maxDelta);
    void Serializev(Vector3* value, float maxDelta);
    void Serializeq(Quaternion* value, float maxDelta);
    void Serializen(NetworkViewID* value);
    void Serializep(NetworkPlayer* value);
};

void RegisterNetworkObjectClasses(zeptoc::Image* image);
// Points the engine's script hooks (state packing, OnNetworkInstantiate) at this library.
void InstallNetworkScriptHooks();
} // namespace VexelEngine
