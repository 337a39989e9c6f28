#pragma once
// The networking kit: our own small layer over ENet (IPv4 only) with the peer, packet, address,
// GUID and bit-stream objects that the legacy networking code calls.
//
// Left out: encryption and public keys (so "public key mismatch" (21) and "modified packet" (26)
// never arrive), send priorities (every send goes out in call order), plug-ins other than the
// named-RPC dispatcher, and more than one socket per peer (so NAT-type detection is the small form
// below). The kit's own framing on top of ENet is
// described in FORMAT.md beside this header.
//
// A peer is driven from the thread that owns it: Receive services the ENet host; nothing runs on
// threads of the kit's own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace NetKit
{

// Identifiers that the kit reports or reads (the first byte of a packet).
enum MessageID : uint8_t
{
    ID_INTERNAL_PING = 1,
    ID_RPC = 11,
    ID_CONNECTION_REQUEST_ACCEPTED = 14,
    ID_CONNECTION_ATTEMPT_FAILED = 15,
    ID_ALREADY_CONNECTED = 16,
    ID_NEW_INCOMING_CONNECTION = 17,
    ID_NO_FREE_INCOMING_CONNECTIONS = 18,
    ID_DISCONNECTION_NOTIFICATION = 19,
    ID_CONNECTION_LOST = 20,
    ID_RSA_PUBLIC_KEY_MISMATCH = 21,
    ID_CONNECTION_BANNED = 22,
    ID_INVALID_PASSWORD = 23,
    ID_MODIFIED_PACKET = 26,
    ID_TIMESTAMP = 27,
    ID_PONG = 28,
    // Client to facilitator: uint64 target GUID (our own small punch-through form).
    ID_NAT_PUNCHTHROUGH_REQUEST = 64,
    // Facilitator to both sides: the other side's GUID and address, whether the receiver asked, and
    // the nonce both punch datagrams must carry (FORMAT.md).
    ID_NAT_PUNCH_ARRANGED = 65,
    ID_NAT_TARGET_NOT_CONNECTED = 69,
    ID_NAT_TARGET_UNRESPONSIVE = 71,
    ID_NAT_PUNCHTHROUGH_FAILED = 73,
    ID_NAT_PUNCHTHROUGH_SUCCEEDED = 74,
    ID_NAT_TYPE_DETECTION_RESULT = 108,
};

// The bytes of the nonce a facilitator hands both sides of one punch-through.
constexpr size_t kNatNonceSize = 16;

enum Reliability : int32_t
{
    UNRELIABLE = 0,
    UNRELIABLE_SEQUENCED = 1,
    RELIABLE = 2,
    RELIABLE_ORDERED = 3,
};

// {IPv4, port, index}. The address is kept in network byte order (as the socket sees it); the
// unassigned address has every bit set in address and port.
struct SystemAddress
{
    uint32_t binaryAddress = 0xFFFFFFFFu;
    uint16_t port = 0xFFFF;
    uint16_t systemIndex = 0xFFFF;

    bool IsUnassigned() const { return binaryAddress == 0xFFFFFFFFu && port == 0xFFFF; }
    // Dotted IPv4, with ":port" when asked; "UNASSIGNED_SYSTEM_ADDRESS" when unassigned.
    std::string ToString(bool withPort = true) const;
    // Parses "a.b.c.d" or "a.b.c.d:port"; false (address unchanged) on anything else.
    bool FromString(const std::string& text);
    // Equality compares address and port; the index only says which slot the kit used.
    bool operator==(const SystemAddress& other) const
    {
        return binaryAddress == other.binaryAddress && port == other.port;
    }
    bool operator!=(const SystemAddress& other) const { return !(*this == other); }
};
extern const SystemAddress UNASSIGNED_SYSTEM_ADDRESS;

struct Guid
{
    uint64_t g = ~0ull;
    bool IsUnassigned() const { return g == ~0ull; }
    // Decimal; "UNASSIGNED_RAKNET_GUID" when unassigned.
    std::string ToString() const;
    bool operator==(const Guid& other) const { return g == other.g; }
    bool operator!=(const Guid& other) const { return g != other.g; }
};
extern const Guid UNASSIGNED_GUID;
// 64 random bits from the kernel (getrandom); never the unassigned value.
Guid MakeRandomGuid();
// Fills the buffer from the kernel's random source; false when it cannot.
bool GetRandomBytes(void* out, size_t size);

// Milliseconds of the monotonic clock.
uint64_t GetTimeMS();
void SleepMS(uint32_t ms);

// Bits packed from the most significant bit of each byte; 16-, 32- and 64-bit integers and floats
// in network byte order, aligned to nothing.
class BitStream
{
public:
    BitStream() = default;
    // Copies the bytes; reading starts at bit 0.
    BitStream(const uint8_t* data, size_t byteCount);
    BitStream(const uint8_t* data, size_t byteCount, size_t bitCount);

    void Reset();
    void ResetReadPointer() { m_ReadBit = 0; }
    void SetReadOffset(size_t bit) { m_ReadBit = bit <= m_WriteBit ? bit : m_WriteBit; }
    void IgnoreBits(size_t bits) { SetReadOffset(m_ReadBit + bits); }
    void IgnoreBytes(size_t bytes) { IgnoreBits(bytes * 8); }

    size_t GetNumberOfBitsUsed() const { return m_WriteBit; }
    size_t GetNumberOfBytesUsed() const { return (m_WriteBit + 7) / 8; }
    size_t GetReadOffset() const { return m_ReadBit; }
    size_t GetNumberOfUnreadBits() const { return m_WriteBit - m_ReadBit; }
    const uint8_t* GetData() const { return m_Data.data(); }

    void Write0() { WriteBit(false); }
    void Write1() { WriteBit(true); }
    void WriteBit(bool bit);
    // `count` zero bits in one step (the bytes past the written bits are always zero).
    void WriteZeroBits(size_t count)
    {
        m_WriteBit += count;
        m_Data.resize((m_WriteBit + 7) >> 3);
    }
    void Write(bool value) { WriteBit(value); }
    void Write(uint8_t value) { WriteBits(&value, 8, true); }
    void Write(int8_t value) { Write((uint8_t)value); }
    void Write(uint16_t value);
    void Write(int16_t value) { Write((uint16_t)value); }
    void Write(uint32_t value);
    void Write(int32_t value) { Write((uint32_t)value); }
    void Write(uint64_t value);
    void Write(int64_t value) { Write((uint64_t)value); }
    void Write(float value);
    void Write(double value);
    void WriteBytes(const void* data, size_t byteCount);
    // Writes the low `bitCount` bits of the bytes: whole bytes as 8 bits each; with `rightAligned`
    // the last partial byte contributes its low bits, else its high bits.
    void WriteBits(const uint8_t* data, size_t bitCount, bool rightAligned = true);
    // Appends every bit of another stream.
    void WriteStream(const BitStream& other);
    // Length (uint32) and the UTF-8 bytes.
    void WriteString(const std::string& text);

    // Every read returns false (value unchanged, nothing consumed) when too few bits are left.
    bool ReadBit(bool& bit);
    bool Read(bool& value) { return ReadBit(value); }
    bool Read(uint8_t& value) { return ReadBits(&value, 8, true); }
    bool Read(int8_t& value) { return Read((uint8_t&)value); }
    bool Read(uint16_t& value);
    bool Read(int16_t& value) { return Read((uint16_t&)value); }
    bool Read(uint32_t& value);
    bool Read(int32_t& value) { return Read((uint32_t&)value); }
    bool Read(uint64_t& value);
    bool Read(int64_t& value) { return Read((uint64_t&)value); }
    bool Read(float& value);
    bool Read(double& value);
    bool ReadBytes(void* out, size_t byteCount);
    bool ReadBits(uint8_t* out, size_t bitCount, bool rightAligned = true);
    // A length above `maxLength` or beyond the bits left fails without consuming anything.
    bool ReadString(std::string& text, size_t maxLength);

private:
    bool ReadRaw(uint8_t* out, size_t bitCount, bool rightAligned);
    std::vector<uint8_t> m_Data;
    size_t m_WriteBit = 0;
    size_t m_ReadBit = 0;
};

struct Packet
{
    SystemAddress systemAddress;
    Guid guid;
    uint32_t length = 0;  // bytes
    uint32_t bitSize = 0; // bits
    uint8_t* data = nullptr;
};

// What a registered RPC handler receives.
struct RPCParameters
{
    const uint8_t* input = nullptr;
    uint32_t numberOfBitsOfData = 0;
    SystemAddress sender;
    uint64_t remoteTimestamp = 0; // in this peer's clock; 0 when the call carried none
    const char* functionName = "";
};
using RPCHandler = std::function<void(const RPCParameters&)>;

struct StartupResult
{
    bool ok = false;
    uint16_t port = 0; // the bound port (useful after binding port 0)
};

class Peer
{
public:
    Peer();
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Opens the socket on 127.0.0.1-or-any `port` (0: an ephemeral one) for up to
    // `maxConnections` peers. A started peer is shut down first.
    StartupResult Startup(uint16_t maxConnections, uint16_t port, bool loopbackOnly = false);
    void Shutdown(uint32_t blockDurationMS);
    bool IsActive() const;

    // Starts a connection; false when refused at once (not started, bad host, no free slot, or
    // already connected to that address). Progress arrives as packets 14, 15, 16, 18 or 23.
    // The password is kept only in this peer's memory, wiped when replaced or shut down.
    bool Connect(const char* host, uint16_t port, const char* password, int32_t passwordLength,
                 uint32_t attempts = 12, uint32_t intervalMS = 500);
    void CloseConnection(const SystemAddress& target, bool sendNotice);
    bool IsConnected(const SystemAddress& target) const;
    uint16_t NumberOfConnections() const;
    // Incoming links still in their handshake (not proved yet, or refused on their way out).
    uint16_t NumberOfUnprovedLinks() const;
    uint16_t GetMaximumNumberOfPeers() const { return m_MaxConnections; }

    // Incoming links that have not proved themselves yet, from one source address and in all: a
    // connect past either bound is dropped before it takes a slot.
    static constexpr size_t kMaxHalfOpenPerAddress = 8;
    static constexpr size_t kMaxHalfOpen = 64;
    // An incoming link that has not proved itself within this time is dropped (3 s by default),
    // so a peer that never answers the challenge cannot hold a slot for long.
    void SetHandshakeTimeout(uint32_t ms) { m_HandshakeTimeoutMS = ms; }

    // The password a connecting client must prove it knows. Wiped when replaced.
    void SetIncomingPassword(const char* data, int32_t length);
    int32_t GetIncomingPasswordLength() const { return (int32_t)m_IncomingPassword.size(); }
    void DisableSecurity() {}

    // The next packet or null; each must go back through DeallocatePacket.
    Packet* Receive();
    void DeallocatePacket(Packet* packet);

    // Sends a message to one address or, with `broadcast`, to every connected peer but it.
    bool Send(const BitStream& stream, Reliability reliability, const SystemAddress& target, bool broadcast);
    bool Send(const uint8_t* data, size_t length, Reliability reliability, const SystemAddress& target,
              bool broadcast);

    // Named calls.
    void RegisterRPC(const std::string& name, RPCHandler handler);
    // Payload `bitCount` bits of `payload`; with `includeTimestamp` the call carries `timestamp`
    // (this peer's clock), moved into the receiver's clock on arrival.
    bool RPC(const std::string& name, const uint8_t* payload, uint32_t bitCount, Reliability reliability,
             const SystemAddress& target, bool broadcast, bool includeTimestamp, uint64_t timestamp);
    // Writes the framing of a named call (after its identifier byte) into `out`: used to relay a
    // call behind a prefix of the caller's own.
    static void WriteRPC(BitStream& out, const std::string& name, const uint8_t* payload, uint32_t bitCount,
                         bool includeTimestamp, uint64_t timestamp);
    // Hands a packet of identifier 11 (optionally time-stamped) to its handler; returns an error
    // text, or empty when it was dispatched.
    std::string HandleRPCPacket(const uint8_t* data, uint32_t length, const SystemAddress& sender);

    SystemAddress GetInternalID() const;
    uint16_t GetExternalPort() const;
    Guid GetGuid() const { return m_Guid; }
    // The clock offset (remote minus local, ms) measured when the connection was set up.
    int64_t GetClockOffset(const SystemAddress& address) const;

    // Sends an unconnected ping datagram to host:port; a kit peer answers with a pong (28).
    bool Ping(const char* host, uint16_t port);
    // Sends an unconnected punch datagram with the facilitator's nonce; the receiving peer reports 74
    // from this peer's address: byte 1 set when the receiver is the side that initiated the punch,
    // then the nonce. Whether to believe it is the receiver's choice (it must have been told to
    // expect this peer and this nonce).
    bool Punch(const char* host, uint16_t port, bool receiverInitiated, const uint8_t nonce[kNatNonceSize]);
    // The facilitator's answer (65) in both directions.
    static void WritePunchArranged(BitStream& out, Guid other, const SystemAddress& otherAddress,
                                   bool receiverInitiated, const uint8_t nonce[kNatNonceSize]);
    static bool ReadPunchArranged(BitStream& in, Guid& other, SystemAddress& otherAddress,
                                  bool& receiverInitiated, uint8_t nonce[kNatNonceSize]);

    struct Impl;

private:
    Impl* m_Impl;
    Guid m_Guid;
    uint16_t m_MaxConnections = 0;
    uint32_t m_HandshakeTimeoutMS = 3000;
    std::string m_IncomingPassword;
    std::map<std::string, RPCHandler> m_RPCs;
};

// Clears the bytes of a string in a way the compiler cannot drop, then empties it.
void WipeString(std::string& text);

// NAT-type detection in a small form that works on loopback: the client's request (108) carries the
// address its socket is bound to, and the detector compares it with the address the request came
// from. With one socket the detector cannot probe from elsewhere, so the cone kinds are not told
// apart: an unchanged address is no translation, a port kept behind another address is reported
// port-restricted, a changed port symmetric.
enum NatType : uint8_t
{
    NAT_TYPE_NONE = 0,
    NAT_TYPE_FULL_CONE = 1,
    NAT_TYPE_ADDRESS_RESTRICTED = 2,
    NAT_TYPE_PORT_RESTRICTED = 3,
    NAT_TYPE_SYMMETRIC = 4,
};
void WriteNatTypeRequest(BitStream& out, const SystemAddress& bound);
NatType ClassifyNat(const SystemAddress& claimed, const SystemAddress& seen);
// Answers one request that arrived on the detector's peer with 108 and the type; false (nothing
// sent) for a packet that is not a whole request.
bool AnswerNatTypeRequest(Peer& detector, const Packet& request);

} // namespace NetKit
