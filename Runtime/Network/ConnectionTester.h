#pragma once
// The connection tester: a peer of its own that asks a tester service whether this game's port can
// be reached from outside (the public-port test) or what kind of address translation lies between
// (the NAT-type test), and turns the answers into a status.
#include <cstdint>

#include "Platform/NetKit/NetKit.h"

class NetworkManager;

class ConnectionTester
{
public:
    // Test types: 1 the NAT-type test, any other positive value the public-port test.
    ConnectionTester(NetworkManager& manager, const NetKit::SystemAddress& tester, int32_t testType,
                     double now);
    ~ConnectionTester();
    ConnectionTester(const ConnectionTester&) = delete;
    ConnectionTester& operator=(const ConnectionTester&) = delete;

    // Starts the tester peer and connects; false when either is refused.
    bool Start();
    // One poll: the status so far.
    int32_t Update(double now);
    // The manager's peer saw an incoming connection from the tester: the port is reachable.
    void ReachedFromTester();

    int32_t GetStatus() const { return m_Status; }
    int32_t GetTestType() const { return m_TestType; }
    const NetKit::SystemAddress& GetAddress() const { return m_Address; }
    NetKit::Peer& GetPeer() { return m_Peer; }

private:
    void StartTest();
    void Finish(int32_t status);

    NetworkManager& m_Manager;
    int32_t m_Status = -1;
    int32_t m_TestType = 0;
    NetKit::Peer m_Peer;
    NetKit::SystemAddress m_Address;
    double m_StartTime = 0;
};
