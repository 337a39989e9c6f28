/*
 * Runs one test over a peer of its own. Start connects to the tester, and repeated Update calls
 * poll for packets: an accepted connection sends the request, and a result or a failure ends the
 * test. ReachedFromTester is a second way to end it, called from outside. m_TestType doubles as
 * the running flag, positive during a test and zero afterwards, while m_Status keeps the outcome.
 */
#include "Runtime/Network/ConnectionTester.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Network/NetworkManager.h"

namespace
{
// These travel as the first byte of a message, so the tester service must use the same values.
constexpr uint8_t kTesterRequest = 253;
constexpr uint8_t kTesterReply = 254;
} // namespace

ConnectionTester::ConnectionTester(NetworkManager& manager, const NetKit::SystemAddress& tester,
                                   int32_t testType, double now)
    : m_Manager(manager), m_TestType(testType), m_Address(tester), m_StartTime(now)
{
}

ConnectionTester::~ConnectionTester()
{
    m_Peer.Shutdown(0);
}

bool ConnectionTester::Start()
{
    if (!m_Peer.Startup(1, 0).ok)
        return false;
    return m_Peer.Connect(m_Address.ToString(false).c_str(), m_Address.port, nullptr, 0);
}

// Clearing m_TestType makes later Update calls return the stored status without polling or timing
// out.
void ConnectionTester::Finish(int32_t status)
{
    m_Status = status;
    m_TestType = 0;
    m_Peer.Shutdown(200);
}

void ConnectionTester::ReachedFromTester()
{
    m_Status = 2;
    m_TestType = 0;
    m_Peer.Shutdown(200);
}

// Sent only once the tester connection exists, since both requests travel over it.
void ConnectionTester::StartTest()
{
    if (m_TestType == 1)
    {
        m_Manager.NetworkInfo("Starting NAT connection test.");
        NetKit::BitStream detect;
        NetKit::WriteNatTypeRequest(detect, m_Peer.GetInternalID());
        m_Peer.Send(detect, NetKit::RELIABLE, m_Address, false);
        return;
    }
    NetKit::BitStream request;
    request.Write(kTesterRequest);
    // The cast fixes the port at 32 bits in the message; another type would change the layout.
    request.Write((int32_t)m_Manager.GetExternalPort());
    m_Peer.Send(request, NetKit::RELIABLE, m_Address, false);
    m_Manager.NetworkInfo(FormatString("Connection Tester requesting test on external IP and port %d",
                                       (int32_t)m_Manager.GetExternalPort()));
}

int32_t ConnectionTester::Update(double now)
{
    // Checked before any packet is read, so a reply still waiting at that moment is not used. A
    // test started at 100.0 still runs at 160.0 and yields -2 at 160.5.
    if (m_TestType > 0 && now - m_StartTime > 60.0)
    {
        LogString("Timeout during connection test");
        m_TestType = 0;
        m_Status = -2;
        m_Peer.Shutdown(0);
        return m_Status;
    }
    if (!m_Peer.IsActive() || m_TestType <= 0)
        return m_Status;
    // Finish shuts the peer down inside the loop, so its activity is tested again before each
    // packet.
    for (NetKit::Packet* packet = m_Peer.Receive(); packet != nullptr && m_Peer.IsActive();
         packet = m_Peer.Receive())
    {
        // Everything needed is copied out first, because the packet is given back before the
        // switch. A packet too short for a NAT type gets 0xFF, which the range check below
        // rejects.
        const uint8_t id = packet->data[0];
        const std::string from = packet->systemAddress.ToString();
        const bool fromTester = packet->systemAddress == m_Address;
        const uint8_t natType = packet->length >= 2 ? packet->data[1] : 0xFF;
        m_Peer.DeallocatePacket(packet);
        if (!fromTester)
            continue;
        switch (id)
        {
        case NetKit::ID_CONNECTION_REQUEST_ACCEPTED:
            StartTest();
            break;
        case NetKit::ID_CONNECTION_ATTEMPT_FAILED:
            m_Manager.NetworkInfo(FormatString("Failed to connect to connection tester at %s", from.c_str()));
            Finish(-2);
            break;
        case NetKit::ID_ALREADY_CONNECTED:
            // The existing link can carry the request, so this is no failure.
            m_Manager.NetworkInfo("Already connected to connection tester, attempting to trigger new test.");
            StartTest();
            break;
        case NetKit::ID_NO_FREE_INCOMING_CONNECTIONS:
            m_Manager.NetworkError("The connection tester is not accepting new connections, test finished.");
            Finish(-2);
            break;
        case NetKit::ID_DISCONNECTION_NOTIFICATION:
            m_Manager.NetworkInfo("Disconnected from connection tester.");
            Finish(-2);
            break;
        case NetKit::ID_CONNECTION_LOST:
            m_Manager.NetworkError("Lost connection to connection tester.");
            Finish(-2);
            break;
        case NetKit::ID_CONNECTION_BANNED:
            m_Manager.NetworkInfo("The connection tester has banned this connection.");
            Finish(-2);
            break;
        case NetKit::ID_NAT_TYPE_DETECTION_RESULT:
        {
            // Indexed by the detected type: type 0 gives 2, the status ReachedFromTester also
            // sets, and type 3 gives 5.
            static const int32_t kStatusByType[5] = {2, 7, 8, 5, 6};
            if (natType < 5)
                Finish(kStatusByType[natType]);
            else
            {
                m_Manager.NetworkError("Connection Tester returned invalid NAT type.");
                Finish(-2);
            }
            break;
        }
        case kTesterReply:
            Finish(3);
            break;
        default:
            // An unknown message does not end the test; a later answer or the timeout does.
            m_Manager.NetworkInfo(FormatString(
                "Received invalid message type %d from connection tester at %s", id, from.c_str()));
            break;
        }
    }
    return m_Status;
}
