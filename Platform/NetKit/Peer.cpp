/*
 * Carries messages between peers over one ENet host and adds a password handshake on top of ENet's
 * own connect. Receive drives the work: when its queue is empty it services the host, and ENet
 * events change the state of per-link records or become queued packets. An accepting peer sends a
 * challenge, the connecting peer answers with a keyed proof, and a welcome opens the link for
 * data. Ping, pong and punch datagrams share ENet's socket and are picked out before ENet parses
 * them. Startup must succeed before anything can be sent, and Receive must be called regularly,
 * since handshakes and time-outs advance there.
 */
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <deque>
#include <enet/enet.h>
#include <mutex>
#include <nettle/hmac.h>
#include <nettle/memops.h>

#include "Platform/NetKit/NetKit.h"

namespace NetKit
{
namespace
{
// The kit's own first byte of every ENet packet (FORMAT.md).
enum KitFrame : uint8_t
{
    kFrameData = 0,
    kFrameChallenge = 1,
    kFrameProof = 2,
    kFrameWelcome = 3,
};
constexpr size_t kNonceSize = 32;
constexpr size_t kProofSize = 32;
constexpr uint32_t kChannelCount = 2;
// Ping and pong datagrams are 12 bytes: four of magic, then the pinger's clock as eight big-endian
// bytes.
const uint8_t kPingMagic[4] = {'V', 'X', 'P', 'I'};
const uint8_t kPongMagic[4] = {'V', 'X', 'P', 'O'};
const uint8_t kPunchMagic[4] = {'V', 'X', 'P', 'U'};
// "VXPU", the initiated byte, three zero bytes, the facilitator's nonce.
constexpr size_t kPunchSize = 8 + kNatNonceSize;
// WriteRPC stores the name's length in a single byte, so 255 is the longest that fits.
constexpr size_t kMaxNameLength = 255;
constexpr size_t kOutgoingSlots = 4;

// ENet is initialised once per process, however many Peers are built. The outcome stays in
// gENetOK, and Startup refuses to run when it is false.
std::once_flag gENetInit;
bool gENetOK = false;

// Writes the most significant byte first, so both ends agree whatever their native byte order:
// 0x0102 becomes six zero bytes, then 1, then 2. `out` needs room for eight bytes and no
// particular alignment.
void PutU64(uint8_t* out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = (uint8_t)(value >> (56 - 8 * i));
}

uint64_t GetU64(const uint8_t* in)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | in[i];
    return value;
}

// HMAC-SHA-256 keyed with the password over the 32-byte nonce. Both ends compute it for
// themselves, so the handshake frames carry the digest and not the password. The context is wiped
// at the end because it holds state derived from the key.
void ComputeProof(const std::string& password, const uint8_t* nonce, uint8_t* out)
{
    hmac_sha256_ctx ctx;
    hmac_sha256_set_key(&ctx, password.size(), reinterpret_cast<const uint8_t*>(password.data()));
    hmac_sha256_update(&ctx, kNonceSize, nonce);
    hmac_sha256_digest(&ctx, kProofSize, out);
    explicit_bzero(&ctx, sizeof(ctx));
}

// The host stays in network byte order and the port in host order, as ENet keeps them, so nothing
// is swapped here. Callers pass 0xFFFF as the index for senders that hold no ENet slot.
SystemAddress ToSystemAddress(const ENetAddress& address, uint16_t index)
{
    SystemAddress result;
    result.binaryAddress = address.host;
    result.port = address.port;
    result.systemIndex = index;
    return result;
}
} // namespace

// The kit's record of one ENet link. An outgoing link goes from kConnecting through
// kAwaitingWelcome to kEstablished; an incoming one starts at kAwaitingProof. Either may turn to
// kClosing.
struct Connection
{
    enum State
    {
        kConnecting,    // ENet link not up yet (outgoing)
        kAwaitingProof, // incoming: challenge sent
        kAwaitingWelcome,
        kEstablished,
        // A disconnect has been requested but ENet has not reported its end. Frames that still
        // arrive are ignored, and the final disconnect event queues no packet.
        kClosing,
    };
    State state = kConnecting;
    bool outgoing = false;
    SystemAddress address;
    Guid guid;
    // Taken from the stamp in the other side's handshake frame at the moment it arrives, so the
    // travel time is part of it. A stamp of 5000 read at local time 3000 gives 2000.
    int64_t clockOffset = 0; // remote minus local
    // Set for incoming links when their challenge goes out. Outgoing links leave it at zero, and
    // the handshake sweep in Service skips them.
    uint64_t startMS = 0;
    bool proved = false; // incoming: it proved itself (it may be closing since)
    // Incoming only: the random challenge, kept so that the proof can be recomputed and compared.
    uint8_t nonce[kNonceSize] = {};
    std::string password; // outgoing only, until the proof went out
};

struct Peer::Impl
{
    Peer* owner = nullptr;
    ENetHost* host = nullptr;
    // Owns its packets until Receive hands them to the caller. Shutdown leaves the queue alone, so
    // notices gathered earlier can still be read afterwards.
    std::deque<Packet*> queue;
    // The keys point into the host's slot array. ENet reuses slots, so an entry has to go when its
    // link ends, or a later link in that slot would inherit its state.
    std::map<ENetPeer*, Connection> connections;
    // Incoming ENet links the kit has not seen connect yet, with the time they were first seen.
    std::map<ENetPeer*, uint64_t> unseen;

    Connection* Find(ENetPeer* peer)
    {
        auto it = connections.find(peer);
        return it == connections.end() ? nullptr : &it->second;
    }

    // Links in kClosing are passed over, so a link on its way out does not block a new attempt to
    // the same address.
    ENetPeer* FindPeer(const SystemAddress& address)
    {
        for (auto& [peer, conn] : connections)
            if (conn.address == address && conn.state != Connection::kClosing)
                return peer;
        return nullptr;
    }

    // Builds a packet the kit itself originates: one id byte, then optional extra bytes. A pong
    // with eight extra bytes gets length 9 and bitSize 72.
    void Queue(uint8_t id, const SystemAddress& from, const Guid& guid, const uint8_t* extra = nullptr,
               size_t extraSize = 0)
    {
        Packet* packet = new Packet;
        packet->systemAddress = from;
        packet->guid = guid;
        packet->length = (uint32_t)(1 + extraSize);
        packet->bitSize = packet->length * 8;
        packet->data = new uint8_t[packet->length];
        packet->data[0] = id;
        if (extraSize > 0)
            std::memcpy(packet->data + 1, extra, extraSize);
        queue.push_back(packet);
    }

    // Handshake frames go reliably on channel 0, the channel Send also uses for reliable data. A
    // welcome therefore arrives ahead of reliable messages sent after it. Unreliable data uses
    // channel 1 and may overtake the welcome, in which case OnReceive drops it.
    void SendFrame(ENetPeer* peer, uint8_t frame, const uint8_t* body, size_t size)
    {
        ENetPacket* packet = enet_packet_create(nullptr, size + 1, ENET_PACKET_FLAG_RELIABLE);
        if (packet == nullptr)
            return;
        packet->data[0] = frame;
        if (size > 0)
            std::memcpy(packet->data + 1, body, size);
        // ENet takes ownership of the packet only when the send succeeds; after a failure it has
        // to be destroyed here.
        if (enet_peer_send(peer, 0, packet) != 0)
            enet_packet_destroy(packet);
    }

    void OnConnect(ENetPeer* peer)
    {
        // Connect records outgoing links in advance, so an outgoing entry already in the map is
        // what tells the two directions apart.
        Connection* conn = Find(peer);
        if (conn != nullptr && conn->outgoing)
        {
            // The accepting side speaks first, so nothing is sent here. The challenge and the
            // welcome are both handled in this one state.
            conn->state = Connection::kAwaitingWelcome;
            // Restore the kit's default time-outs once the link is up.
            enet_peer_timeout(peer, 0, 0, 0);
            return;
        }
        // Incoming: refused as full only when the players' places are taken, not by links still
        // in their handshake (those are bounded apart, see AdmitsHandshake).
        unseen.erase(peer);
        Connection fresh;
        fresh.outgoing = false;
        // The system index is the slot's position in the host's peer array: the third slot gives
        // 2.
        fresh.address = ToSystemAddress(peer->address, (uint16_t)(peer - host->peers));
        if (EstablishedIncoming() >= owner->m_MaxConnections)
        {
            // The refused link keeps a kClosing entry until ENet reports its end, so its frames
            // are ignored meanwhile and it still counts as unproved. The id given to the
            // disconnect arrives as the reason in the other side's OnDisconnect.
            fresh.state = Connection::kClosing;
            connections[peer] = fresh;
            enet_peer_disconnect_later(peer, ID_NO_FREE_INCOMING_CONNECTIONS);
            return;
        }
        fresh.state = Connection::kAwaitingProof;
        fresh.startMS = GetTimeMS();
        // Without random bytes there is no challenge to send, so the link is refused instead of
        // going on with a predictable nonce.
        if (!GetRandomBytes(fresh.nonce, kNonceSize))
        {
            fresh.state = Connection::kClosing;
            connections[peer] = fresh;
            enet_peer_disconnect_later(peer, ID_CONNECTION_ATTEMPT_FAILED);
            return;
        }
        connections[peer] = fresh;
        // Body layout: guid at 0, this peer's clock at 8, nonce at 16, 48 bytes in all. The
        // receiver checks for exactly this size.
        uint8_t body[16 + kNonceSize];
        PutU64(body, owner->m_Guid.g);
        PutU64(body + 8, GetTimeMS());
        std::memcpy(body + 16, fresh.nonce, kNonceSize);
        SendFrame(peer, kFrameChallenge, body, sizeof(body));
    }

    // Outgoing links are left out, because the connection limit applies to those who connect to
    // this peer.
    uint16_t EstablishedIncoming() const
    {
        uint16_t count = 0;
        for (auto& [p, c] : connections)
            if (!c.outgoing && c.state == Connection::kEstablished)
                ++count;
        return count;
    }

    // An incoming link that has not proved itself: ENet's handshake, the kit's challenge, or a
    // refusal on its way out.
    bool Unproved(const ENetPeer& peer) const
    {
        if (peer.state == ENET_PEER_STATE_DISCONNECTED)
            return false;
        // The const_cast serves only the lookup, as the map's keys are non-const pointers. A slot
        // in use without an entry is still in ENet's handshake and counts as unproved.
        auto it = connections.find(const_cast<ENetPeer*>(&peer));
        if (it == connections.end())
            return true;
        return !it->second.outgoing && !it->second.proved;
    }

    // A connect datagram from `from` starts a handshake only while that address and all addresses
    // together hold fewer unproved links than the bounds: a flood from one address cannot take the
    // places a real client needs.
    bool AdmitsHandshake(const ENetAddress& from) const
    {
        size_t total = 0, same = 0;
        // The datagram being judged has no slot yet and is not in these counts. The strict
        // comparisons below therefore let the counts rise to the bounds but not past them.
        for (size_t i = 0; i < host->peerCount; ++i)
        {
            const ENetPeer& peer = host->peers[i];
            if (!Unproved(peer))
                continue;
            ++total;
            if (peer.address.host == from.host)
                ++same;
        }
        return same < Peer::kMaxHalfOpenPerAddress && total < Peer::kMaxHalfOpen;
    }

    // Turns ENet's disconnect event into at most one packet. An established link reports either
    // the other side's notice or a lost connection, and an outgoing attempt reports why it failed.
    // A link this side was already closing ends quietly.
    void OnDisconnect(ENetPeer* peer, uint32_t reason)
    {
        unseen.erase(peer);
        auto it = connections.find(peer);
        if (it == connections.end())
            return;
        Connection conn = it->second;
        WipeString(it->second.password);
        connections.erase(it);
        if (conn.state == Connection::kClosing)
            return;
        if (conn.state == Connection::kEstablished)
        {
            Queue(reason == ID_DISCONNECTION_NOTIFICATION ? ID_DISCONNECTION_NOTIFICATION
                                                          : ID_CONNECTION_LOST,
                  conn.address, conn.guid);
            return;
        }
        if (!conn.outgoing)
            return; // a half-open incoming link leaves no trace
        // The reason is a number supplied by the other side, so only these three refusals are
        // passed through. Anything else, such as the zero ENet gives on a time-out, becomes a
        // failed attempt.
        switch (reason)
        {
        case ID_INVALID_PASSWORD:
        case ID_NO_FREE_INCOMING_CONNECTIONS:
        case ID_CONNECTION_BANNED:
            Queue((uint8_t)reason, conn.address, conn.guid);
            break;
        default:
            Queue(ID_CONNECTION_ATTEMPT_FAILED, conn.address, conn.guid);
            break;
        }
    }

    // Handles one frame according to its first byte. Each handshake frame must match the link's
    // direction, state and exact body size, or it is dropped without a reply. The ENet packet
    // remains the property of Service, which destroys it on return, so whatever is kept must be
    // copied.
    void OnReceive(ENetPeer* peer, ENetPacket* enetPacket)
    {
        Connection* conn = Find(peer);
        const uint8_t* data = enetPacket->data;
        const size_t size = enetPacket->dataLength;
        if (conn == nullptr || size == 0 || conn->state == Connection::kClosing)
            return;
        const uint8_t frame = data[0];
        const uint8_t* body = data + 1;
        const size_t bodySize = size - 1;
        switch (frame)
        {
        case kFrameChallenge:
        {
            if (!conn->outgoing || conn->state != Connection::kAwaitingWelcome || bodySize != 16 + kNonceSize)
                return;
            conn->guid.g = GetU64(body);
            // The subtraction is unsigned and then cast, so a remote clock that is behind works
            // too: 3000 minus 5000 wraps around and reads back as -2000.
            conn->clockOffset = (int64_t)(GetU64(body + 8) - GetTimeMS());
            uint8_t reply[16 + kProofSize];
            PutU64(reply, owner->m_Guid.g);
            PutU64(reply + 8, GetTimeMS());
            ComputeProof(conn->password, body + 16, reply + 16);
            WipeString(conn->password);
            // The state stays kAwaitingWelcome; it is the welcome frame that opens the link.
            SendFrame(peer, kFrameProof, reply, sizeof(reply));
            explicit_bzero(reply, sizeof(reply));
            return;
        }
        case kFrameProof:
        {
            if (conn->outgoing || conn->state != Connection::kAwaitingProof || bodySize != 16 + kProofSize)
                return;
            uint8_t expected[kProofSize];
            // The expected proof comes from the nonce stored for this link. memeql_sec takes the
            // same time wherever the bytes differ, so timing does not show how much of a guess was
            // right. With no incoming password set, the comparison is skipped and a proof of the
            // right size passes.
            ComputeProof(owner->m_IncomingPassword, conn->nonce, expected);
            const bool match =
                owner->m_IncomingPassword.empty() || memeql_sec(expected, body + 16, kProofSize);
            explicit_bzero(expected, sizeof(expected));
            if (!match)
            {
                conn->state = Connection::kClosing;
                enet_peer_disconnect_later(peer, ID_INVALID_PASSWORD);
                return;
            }
            // The limit is checked again because several links can be in their handshake at once.
            // With 8 places and 7 taken, two newcomers both pass the check in OnConnect; the first
            // to prove itself gets the place and the second is refused here.
            if (EstablishedIncoming() >= owner->m_MaxConnections)
            {
                conn->state = Connection::kClosing;
                enet_peer_disconnect_later(peer, ID_NO_FREE_INCOMING_CONNECTIONS);
                return;
            }
            conn->guid.g = GetU64(body);
            conn->clockOffset = (int64_t)(GetU64(body + 8) - GetTimeMS());
            conn->state = Connection::kEstablished;
            // Stays set while the link closes, so a proved client that is leaving does not use up
            // the handshake bounds.
            conn->proved = true;
            SendFrame(peer, kFrameWelcome, nullptr, 0);
            Queue(ID_NEW_INCOMING_CONNECTION, conn->address, conn->guid);
            return;
        }
        case kFrameWelcome:
            if (!conn->outgoing || conn->state != Connection::kAwaitingWelcome || bodySize != 0)
                return;
            conn->state = Connection::kEstablished;
            Queue(ID_CONNECTION_REQUEST_ACCEPTED, conn->address, conn->guid);
            return;
        case kFrameData:
        {
            // Only established links carry messages; the handshake frames are never handed up.
            if (conn->state != Connection::kEstablished || bodySize == 0)
                return;
            Packet* packet = new Packet;
            packet->systemAddress = conn->address;
            packet->guid = conn->guid;
            packet->length = (uint32_t)bodySize;
            packet->bitSize = packet->length * 8;
            packet->data = new uint8_t[bodySize];
            // The copy outlives ENet's buffer and can be edited in place. A stamped message needs
            // at least 9 bytes, the id and eight of big-endian time; a stamp of 7000 with an
            // offset of 2000 becomes 5000 on the local clock.
            std::memcpy(packet->data, body, bodySize);
            // A sender's time stamp is moved into this peer's clock.
            if (bodySize >= 9 && packet->data[0] == ID_TIMESTAMP)
                PutU64(packet->data + 1, GetU64(packet->data + 1) - (uint64_t)conn->clockOffset);
            queue.push_back(packet);
            return;
        }
        default:
            return;
        }
    }

    // Raw datagrams that are not ENet's (ping, pong, punch), and ENet's connect datagrams past the
    // handshake bounds, which are dropped before ENet gives them a slot.
    static int Intercept(ENetHost* host, ENetEvent*)
    {
        // ENet calls this with only the host, so the Impl comes from the thread-local pointer that
        // Service sets around its calls. While Shutdown services the host the pointer is null and
        // each datagram goes on to ENet. Returning 1 consumes the datagram; 0 lets ENet parse it.
        Impl* self = gServicing;
        if (self == nullptr || self->host != host)
            return 0;
        const uint8_t* data = host->receivedData;
        const size_t size = host->receivedDataLength;
        // An ENet header starts with a big-endian 16-bit field whose low 12 bits are the peer ID,
        // with flags above them. Bytes 0x8F 0xFF mask to 0xFFF. The kit's own magic starts with
        // 0x56 0x58, which masks to 0x658, so its datagrams are not caught by this test.
        if (size >= sizeof(enet_uint16))
        {
            // Datagrams that name no peer (0xFFF) only ever open one.
            const uint16_t peerID = (uint16_t)((data[0] << 8) | data[1]);
            if ((peerID & ENET_PROTOCOL_MAXIMUM_PEER_ID) == ENET_PROTOCOL_MAXIMUM_PEER_ID &&
                !self->AdmitsHandshake(host->receivedAddress))
                return 1;
        }
        // Other sizes cannot be the kit's datagrams. Passing this check also guarantees that the
        // fixed offsets read below lie inside the datagram.
        if (size != 12 && size != kPunchSize)
            return 0;
        if (size == 12 && std::memcmp(data, kPingMagic, 4) == 0)
        {
            uint8_t reply[12];
            std::memcpy(reply, kPongMagic, 4);
            // The pinger's time goes back untouched, so the pinger can measure the round trip
            // against its own clock alone.
            std::memcpy(reply + 4, data + 4, 8);
            ENetBuffer buffer{reply, sizeof(reply)};
            enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
            return 1;
        }
        if (size == kPunchSize && std::memcmp(data, kPunchMagic, 4) == 0)
        {
            uint8_t report[1 + kNatNonceSize];
            // A nonzero flag is reduced to 1, so readers of the packet see just 0 or 1. The nonce
            // follows it, taken from offset 8 behind the three padding bytes.
            report[0] = data[4] != 0 ? 1 : 0;
            std::memcpy(report + 1, data + 8, kNatNonceSize);
            self->Queue(ID_NAT_PUNCHTHROUGH_SUCCEEDED, ToSystemAddress(host->receivedAddress, 0xFFFF),
                        UNASSIGNED_GUID, report, sizeof(report));
            return 1;
        }
        // The packet holds the echoed send time after its id. A ping stamped 1000 and read at 1040
        // took 40 ms there and back.
        if (size == 12 && std::memcmp(data, kPongMagic, 4) == 0)
        {
            uint8_t time[8];
            PutU64(time, GetU64(data + 4));
            self->Queue(ID_PONG, ToSystemAddress(host->receivedAddress, 0xFFFF), UNASSIGNED_GUID, time, 8);
            return 1;
        }
        return 0;
    }

    void Service(uint32_t timeoutMS)
    {
        if (host == nullptr)
            return;
        gServicing = this;
        ENetEvent event;
        // This first call does the network traffic, running Intercept for each datagram received.
        // The loop then drains the events already waiting with enet_host_check_events, which does
        // no further input or output.
        int result = enet_host_service(host, &event, timeoutMS);
        while (result > 0)
        {
            switch (event.type)
            {
            case ENET_EVENT_TYPE_CONNECT:
                OnConnect(event.peer);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                OnDisconnect(event.peer, event.data);
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                OnReceive(event.peer, event.packet);
                // ENet gives received packets to the application, so each is destroyed once
                // OnReceive has copied what it needs.
                enet_packet_destroy(event.packet);
                break;
            default:
                break;
            }
            result = enet_host_check_events(host, &event);
        }
        gServicing = nullptr;
        // Half-open incoming links that never proved themselves are dropped: those the kit
        // challenged, and those still in ENet's own handshake.
        const uint64_t now = GetTimeMS();
        for (auto it = connections.begin(); it != connections.end();)
        {
            const Connection& conn = it->second;
            if (!conn.outgoing && conn.state == Connection::kAwaitingProof &&
                now - conn.startMS > owner->m_HandshakeTimeoutMS)
            {
                // enet_peer_reset sends no notice and raises no disconnect event, so OnDisconnect
                // will not run and the entry must be erased here. erase returns the next iterator,
                // which keeps the walk valid.
                enet_peer_reset(it->first);
                it = connections.erase(it);
            }
            else
                ++it;
        }
        // The second sweep covers slots without a kit entry. ENet does not announce these links
        // until its own handshake completes, so their age is counted from the first pass that sees
        // them.
        for (size_t i = 0; i < host->peerCount; ++i)
        {
            ENetPeer* peer = &host->peers[i];
            if (peer->state == ENET_PEER_STATE_DISCONNECTED || connections.count(peer) != 0)
            {
                // A free slot or one with an entry loses its first-seen time, so the next link to
                // use the slot starts with a full allowance.
                unseen.erase(peer);
                continue;
            }
            // emplace keeps an existing time and stores `now` only on first sight. With a time-out
            // of 5000, a slot first seen at 1000 is reset on the first pass after 6000.
            auto [it, added] = unseen.emplace(peer, now);
            if (!added && now - it->second > owner->m_HandshakeTimeoutMS)
            {
                enet_peer_reset(peer);
                unseen.erase(it);
            }
        }
    }

    // One pointer per thread, so Peers serviced on different threads do not see each other's.
    static thread_local Impl* gServicing;
};

thread_local Peer::Impl* Peer::Impl::gServicing = nullptr;

Peer::Peer() : m_Impl(new Impl), m_Guid(MakeRandomGuid())
{
    m_Impl->owner = this;
    std::call_once(gENetInit, [] { gENetOK = enet_initialize() == 0; });
}

// Shutdown needs the Impl and leaves the queue filled, so it runs first, and packets nobody
// collected are freed before the Impl goes.
Peer::~Peer()
{
    Shutdown(0);
    for (Packet* packet : m_Impl->queue)
        DeallocatePacket(packet);
    delete m_Impl;
    WipeString(m_IncomingPassword);
}

// A second call restarts the peer, ending the links of the first without waiting. If ENet or the
// host cannot be set up, the default-built result is returned and the peer stays inactive.
StartupResult Peer::Startup(uint16_t maxConnections, uint16_t port, bool loopbackOnly)
{
    StartupResult result;
    if (!gENetOK)
        return result;
    Shutdown(0);
    ENetAddress address;
    address.host = loopbackOnly ? htonl(INADDR_LOOPBACK) : ENET_HOST_ANY;
    address.port = port;
    // Beyond the players' places: the links still in their handshake (bounded), a few outgoing
    // ones, and one more so a refused incoming connection can be told why.
    const size_t slots = std::min<size_t>((size_t)maxConnections + kMaxHalfOpen + kOutgoingSlots + 1,
                                          ENET_PROTOCOL_MAXIMUM_PEER_ID);
    m_Impl->host = enet_host_create(&address, slots, kChannelCount, 0, 0);
    if (m_Impl->host == nullptr)
        return result;
    m_Impl->host->intercept = &Impl::Intercept;
    m_MaxConnections = maxConnections;
    // With port 0 the system picks the port. Reading the socket's address back gives the real
    // number to the result, GetExternalPort and GetInternalID.
    ENetAddress bound{};
    if (enet_socket_get_address(m_Impl->host->socket, &bound) == 0)
        m_Impl->host->address = bound;
    result.ok = true;
    result.port = m_Impl->host->address.port;
    return result;
}

// Tells each open link goodbye and then destroys the host. With a duration of zero the notices are
// flushed once and nobody waits for an answer.
void Peer::Shutdown(uint32_t blockDurationMS)
{
    if (m_Impl->host == nullptr)
        return;
    bool any = false;
    for (auto& [peer, conn] : m_Impl->connections)
    {
        if (conn.state != Connection::kClosing)
        {
            enet_peer_disconnect(peer, ID_DISCONNECTION_NOTIFICATION);
            any = true;
        }
        WipeString(conn.password);
    }
    enet_host_flush(m_Impl->host);
    if (any && blockDurationMS > 0)
    {
        const uint64_t end = GetTimeMS() + blockDurationMS;
        ENetEvent event;
        // Runs in steps of up to 5 ms until the links are gone or the time is up. Events bypass
        // OnDisconnect and OnReceive here, so late data is discarded and no packets are queued.
        while (GetTimeMS() < end && m_Impl->host->connectedPeers > 0)
        {
            if (enet_host_service(m_Impl->host, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
    }
    // Both maps are keyed by pointers into the host, which mean nothing once it is destroyed.
    m_Impl->connections.clear();
    m_Impl->unseen.clear();
    enet_host_destroy(m_Impl->host);
    m_Impl->host = nullptr;
    m_MaxConnections = 0;
}

bool Peer::IsActive() const
{
    return m_Impl->host != nullptr;
}

// A true result means only that the request was taken up. The outcome arrives later through
// Receive, as an accepted, refused or failed packet.
bool Peer::Connect(const char* host, uint16_t port, const char* password, int32_t passwordLength,
                   uint32_t attempts, uint32_t intervalMS)
{
    if (m_Impl->host == nullptr || host == nullptr || passwordLength < 0)
        return false;
    SystemAddress target;
    if (!target.FromString(host))
        return false;
    target.port = port;
    // FindPeer matches any state but kClosing, so an attempt still under way also answers with
    // ID_ALREADY_CONNECTED. Its guid is then whatever the handshake has filled in so far.
    if (ENetPeer* existing = m_Impl->FindPeer(target))
    {
        m_Impl->Queue(ID_ALREADY_CONNECTED, target, m_Impl->connections[existing].guid);
        return true;
    }
    ENetAddress address;
    address.host = target.binaryAddress;
    address.port = port;
    ENetPeer* peer = enet_host_connect(m_Impl->host, &address, kChannelCount, 0);
    if (peer == nullptr)
        return false;
    // The attempts become one overall time limit: 6 attempts of 500 ms give 3000 ms, and a product
    // of zero falls back to 500. Minimum and maximum are equal, so ENet gives up at that limit;
    // OnConnect restores the defaults.
    const uint32_t limit = attempts * intervalMS > 0 ? attempts * intervalMS : 500;
    enet_peer_timeout(peer, 0, limit, limit);
    Connection conn;
    conn.outgoing = true;
    conn.state = Connection::kConnecting;
    conn.address = target;
    conn.address.systemIndex = (uint16_t)(peer - m_Impl->host->peers);
    if (password != nullptr && passwordLength > 0)
        conn.password.assign(password, (size_t)passwordLength);
    WipeString(m_Impl->connections[peer].password);
    m_Impl->connections[peer] = std::move(conn);
    // Sends the connect datagram now instead of at the next Receive.
    enet_host_flush(m_Impl->host);
    return true;
}

// With a notice, ENet first delivers what is already queued, and the entry waits in kClosing for
// the disconnect event. Without one, the link vanishes at once and the other side learns of it
// only by time-out. Neither way queues a packet locally.
void Peer::CloseConnection(const SystemAddress& target, bool sendNotice)
{
    ENetPeer* peer = m_Impl->FindPeer(target);
    if (peer == nullptr)
        return;
    Connection& conn = m_Impl->connections[peer];
    WipeString(conn.password);
    if (sendNotice)
    {
        conn.state = Connection::kClosing;
        enet_peer_disconnect_later(peer, ID_DISCONNECTION_NOTIFICATION);
        enet_host_flush(m_Impl->host);
    }
    else
    {
        m_Impl->connections.erase(peer);
        enet_peer_reset(peer);
    }
}

bool Peer::IsConnected(const SystemAddress& target) const
{
    for (auto& [peer, conn] : m_Impl->connections)
        if (conn.address == target && conn.state == Connection::kEstablished)
            return true;
    return false;
}

// Walks ENet's slots and not the connection map, so links still in ENet's own handshake are
// counted too.
uint16_t Peer::NumberOfUnprovedLinks() const
{
    uint16_t count = 0;
    if (m_Impl->host != nullptr)
        for (size_t i = 0; i < m_Impl->host->peerCount; ++i)
            count += m_Impl->Unproved(m_Impl->host->peers[i]) ? 1 : 0;
    return count;
}

// Counts established links in both directions, unlike EstablishedIncoming, which guards the limit.
uint16_t Peer::NumberOfConnections() const
{
    uint16_t count = 0;
    for (auto& [peer, conn] : m_Impl->connections)
        if (conn.state == Connection::kEstablished)
            ++count;
    return count;
}

// The old password is wiped first, so null data or a length of zero or less leaves none set. The
// new value applies to proofs that arrive from now on; links already established are not checked
// again.
void Peer::SetIncomingPassword(const char* data, int32_t length)
{
    WipeString(m_IncomingPassword);
    if (data != nullptr && length > 0)
        m_IncomingPassword.assign(data, (size_t)length);
}

// The network is serviced only when the queue is empty, so a caller should drain it until null
// comes back. Service(0) does not wait. The caller owns the packet and returns it through
// DeallocatePacket.
Packet* Peer::Receive()
{
    if (m_Impl->queue.empty())
        m_Impl->Service(0);
    if (m_Impl->queue.empty())
        return nullptr;
    Packet* packet = m_Impl->queue.front();
    m_Impl->queue.pop_front();
    return packet;
}

void Peer::DeallocatePacket(Packet* packet)
{
    if (packet == nullptr)
        return;
    delete[] packet->data;
    delete packet;
}

bool Peer::Send(const BitStream& stream, Reliability reliability, const SystemAddress& target, bool broadcast)
{
    return Send(stream.GetData(), stream.GetNumberOfBytesUsed(), reliability, target, broadcast);
}

bool Peer::Send(const uint8_t* data, size_t length, Reliability reliability, const SystemAddress& target,
                bool broadcast)
{
    if (m_Impl->host == nullptr || data == nullptr || length == 0)
        return false;
    uint32_t flags = 0;
    uint8_t channel = 0;
    // Reliable messages use channel 0 and the others channel 1, so a resend does not hold up
    // unreliable traffic. Zero flags make ENet drop unreliable packets that arrive late, while
    // UNSEQUENCED delivers them in whatever order they come. Any other reliability value is sent
    // reliably.
    switch (reliability)
    {
    case UNRELIABLE:
        flags = ENET_PACKET_FLAG_UNSEQUENCED;
        channel = 1;
        break;
    case UNRELIABLE_SEQUENCED:
        channel = 1;
        break;
    default:
        flags = ENET_PACKET_FLAG_RELIABLE;
        break;
    }
    ENetPacket* packet = enet_packet_create(nullptr, length + 1, flags);
    if (packet == nullptr)
        return false;
    packet->data[0] = kFrameData;
    std::memcpy(packet->data + 1, data, length);
    bool sent = false;
    for (auto& [peer, conn] : m_Impl->connections)
    {
        if (conn.state != Connection::kEstablished)
            continue;
        // The target changes meaning with `broadcast`: it is the one address to leave out of a
        // broadcast, and otherwise the one address to reach.
        if (broadcast ? conn.address == target : conn.address != target)
            continue;
        if (enet_peer_send(peer, channel, packet) == 0)
            sent = true;
    }
    // All recipients share one packet, and ENet counts the references. At zero nobody took it, so
    // it is freed here; otherwise ENet frees it after its last use.
    if (packet->referenceCount == 0)
        enet_packet_destroy(packet);
    if (sent)
        enet_host_flush(m_Impl->host);
    // A broadcast with nobody to reach is not a failure.
    return sent || broadcast;
}

// A name that is empty or too long is ignored without notice. Registering a name again replaces
// its handler.
void Peer::RegisterRPC(const std::string& name, RPCHandler handler)
{
    if (name.empty() || name.size() > kMaxNameLength)
        return;
    m_RPCs[name] = std::move(handler);
}

// The time stamp must come first, because OnReceive looks for ID_TIMESTAMP in the first byte when
// it converts clocks. The name's length is cast to one byte without a check, so callers keep names
// within 255. Payload bits are rounded up to bytes: 12 bits take 2.
void Peer::WriteRPC(BitStream& out, const std::string& name, const uint8_t* payload, uint32_t bitCount,
                    bool includeTimestamp, uint64_t timestamp)
{
    if (includeTimestamp)
    {
        out.Write((uint8_t)ID_TIMESTAMP);
        out.Write(timestamp);
    }
    out.Write((uint8_t)ID_RPC);
    out.Write((uint8_t)name.size());
    out.WriteBytes(name.data(), name.size());
    out.Write(bitCount);
    if (bitCount > 0)
        out.WriteBytes(payload, (bitCount + 7) / 8);
}

bool Peer::RPC(const std::string& name, const uint8_t* payload, uint32_t bitCount, Reliability reliability,
               const SystemAddress& target, bool broadcast, bool includeTimestamp, uint64_t timestamp)
{
    // WriteRPC does not check its arguments, so the limits are enforced here. A null payload is
    // fine when the bit count is zero.
    if (name.empty() || name.size() > kMaxNameLength || (bitCount > 0 && payload == nullptr))
        return false;
    BitStream stream;
    WriteRPC(stream, name, payload, bitCount, includeTimestamp, timestamp);
    return Send(stream, reliability, target, broadcast);
}

// Parses what WriteRPC wrote and runs the matching handler. An empty string means the handler ran;
// otherwise the text says why the packet was rejected.
std::string Peer::HandleRPCPacket(const uint8_t* data, uint32_t length, const SystemAddress& sender)
{
    if (data == nullptr || length == 0)
        return "Empty RPC packet from " + sender.ToString();
    BitStream stream(data, length);
    uint8_t id = 0;
    uint64_t timestamp = 0;
    stream.Read(id);
    if (id == ID_TIMESTAMP)
    {
        if (!stream.Read(timestamp) || !stream.Read(id))
            return "Truncated RPC time stamp from " + sender.ToString();
    }
    if (id != ID_RPC)
        return "Not an RPC packet from " + sender.ToString();
    uint8_t nameLength = 0;
    // The claimed length is checked against the bytes left before the name is read.
    if (!stream.Read(nameLength) || nameLength == 0 || nameLength > stream.GetNumberOfUnreadBits() / 8)
        return "Malformed RPC name from " + sender.ToString();
    std::string name(nameLength, '\0');
    stream.ReadBytes(name.data(), nameLength);
    uint32_t bitCount = 0;
    if (!stream.Read(bitCount))
        return "Malformed RPC length from " + sender.ToString();
    // Widening to size_t before adding matters where it has 64 bits: 0xFFFFFFFF plus 7 would wrap
    // to 6 in 32 bits and give 0 bytes. The exact match required next also keeps the payload
    // buffer no larger than the packet that arrived.
    const size_t byteCount = ((size_t)bitCount + 7) / 8;
    if (byteCount != stream.GetNumberOfUnreadBits() / 8)
        return "RPC payload length does not match the packet from " + sender.ToString();
    auto it = m_RPCs.find(name);
    if (it == m_RPCs.end())
        return "Unknown RPC from " + sender.ToString();
    std::vector<uint8_t> payload(byteCount);
    if (byteCount > 0)
        stream.ReadBytes(payload.data(), byteCount);
    // `input` points into a local buffer, so a handler must copy what it wants to keep.
    // remoteTimestamp is 0 when the packet carried no stamp.
    RPCParameters params;
    params.input = payload.data();
    params.numberOfBitsOfData = bitCount;
    params.sender = sender;
    params.remoteTimestamp = timestamp;
    params.functionName = it->first.c_str();
    it->second(params);
    return std::string();
}

SystemAddress Peer::GetInternalID() const
{
    if (m_Impl->host == nullptr)
        return UNASSIGNED_SYSTEM_ADDRESS;
    SystemAddress address;
    // A host bound to all interfaces has no single address of its own, so loopback is reported in
    // its place.
    address.binaryAddress =
        m_Impl->host->address.host == ENET_HOST_ANY ? htonl(INADDR_LOOPBACK) : m_Impl->host->address.host;
    address.port = m_Impl->host->address.port;
    address.systemIndex = 0xFFFF;
    return address;
}

uint16_t Peer::GetExternalPort() const
{
    return m_Impl->host == nullptr ? 0 : m_Impl->host->address.port;
}

// An unknown address gives 0, which a real link with matching clocks can give as well.
int64_t Peer::GetClockOffset(const SystemAddress& address) const
{
    for (auto& [peer, conn] : m_Impl->connections)
        if (conn.address == address)
            return conn.clockOffset;
    return 0;
}

// Needs no connection. The answer comes back through Intercept as an ID_PONG packet, and true
// means only that the datagram was handed to the socket.
bool Peer::Ping(const char* host, uint16_t port)
{
    if (m_Impl->host == nullptr || host == nullptr)
        return false;
    SystemAddress target;
    if (!target.FromString(host))
        return false;
    ENetAddress address;
    address.host = target.binaryAddress;
    address.port = port;
    uint8_t ping[12];
    std::memcpy(ping, kPingMagic, 4);
    PutU64(ping + 4, GetTimeMS());
    ENetBuffer buffer{ping, sizeof(ping)};
    return enet_socket_send(m_Impl->host->socket, &address, &buffer, 1) == (int)sizeof(ping);
}

// Sent from ENet's own socket, so the mapping it opens in a NAT belongs to the port that later
// connections use. The receiver's Intercept reports it as ID_NAT_PUNCHTHROUGH_SUCCEEDED.
bool Peer::Punch(const char* host, uint16_t port, bool receiverInitiated, const uint8_t nonce[kNatNonceSize])
{
    if (m_Impl->host == nullptr || host == nullptr || nonce == nullptr)
        return false;
    SystemAddress target;
    if (!target.FromString(host))
        return false;
    ENetAddress address;
    address.host = target.binaryAddress;
    address.port = port;
    uint8_t punch[kPunchSize] = {};
    std::memcpy(punch, kPunchMagic, 4);
    punch[4] = receiverInitiated ? 1 : 0;
    std::memcpy(punch + 8, nonce, kNatNonceSize);
    ENetBuffer buffer{punch, sizeof(punch)};
    return enet_socket_send(m_Impl->host->socket, &address, &buffer, 1) == (int)sizeof(punch);
}

// The field order must match ReadPunchArranged, which starts after the id byte.
void Peer::WritePunchArranged(BitStream& out, Guid other, const SystemAddress& otherAddress,
                              bool receiverInitiated, const uint8_t nonce[kNatNonceSize])
{
    out.Write((uint8_t)ID_NAT_PUNCH_ARRANGED);
    out.Write(other.g);
    out.Write(otherAddress.binaryAddress);
    out.Write(otherAddress.port);
    out.Write((uint8_t)(receiverInitiated ? 1 : 0));
    out.WriteBytes(nonce, kNatNonceSize);
}

// Expects the id byte to have been read already. On a short stream it returns false with
// otherAddress and receiverInitiated unchanged, though `other` and `nonce` may already have been
// written.
bool Peer::ReadPunchArranged(BitStream& in, Guid& other, SystemAddress& otherAddress, bool& receiverInitiated,
                             uint8_t nonce[kNatNonceSize])
{
    uint8_t initiated = 0;
    SystemAddress address;
    if (!in.Read(other.g) || !in.Read(address.binaryAddress) || !in.Read(address.port) ||
        !in.Read(initiated) || !in.ReadBytes(nonce, kNatNonceSize))
        return false;
    address.systemIndex = 0xFFFF;
    otherAddress = address;
    receiverInitiated = initiated != 0;
    return true;
}

} // namespace NetKit
