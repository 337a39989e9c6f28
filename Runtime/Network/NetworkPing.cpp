/*
 * Measures round-trip times with ICMP echo over a datagram socket. PingWorker blocks on the
 * network and shares only the PingTime with other threads: it copies the address out under the
 * lock, works without it, and takes it again to publish the result.
 */
#include "Runtime/Network/NetworkPing.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "Platform/NetKit/NetKit.h"
#include "Runtime/Core/Logging/LogAssert.h"

bool IsDottedIPv4(const std::string& text)
{
    if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    in_addr addr;
    return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

bool CanOpenICMPDatagramSocket()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Adds the bytes as big-endian 16-bit words, folds the carries back in and inverts the sum. For
// PingWorker's packet, 0x0800 plus 28 words of 0x5858 gives 0x9B1A0, which folds to 0xB1A9 and
// inverts to 0x4E56.
uint16_t InternetChecksum(const uint8_t* data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += (uint32_t)((data[i] << 8) | data[i + 1]);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (size & 1)
        sum += (uint32_t)(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return (uint16_t)~sum;
}

void PingWorker(std::shared_ptr<PingTime> request)
{
    std::string ip;
    {
        std::lock_guard<std::mutex> lock(request->mutex);
        request->time = -1;
        request->isDone = false;
        ip = request->ip;
    }
    if (ip.empty())
    {
        ErrorString("No IP present in PingTime structure.");
        return;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0)
    {
        perror("Ping: Error creating socket");
        return;
    }
    timeval timeout{1, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0)
        perror("Ping: Error setting socket options");
    sockaddr_in target{};
    target.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &target.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
    {
        perror("Ping: Error during connect");
        close(fd);
        return;
    }
    uint8_t echo[64] = {};
    echo[0] = 8; // echo request
    std::memset(echo + 8, 'X', 56);
    // Computed while the checksum bytes are still zero, as the algorithm requires.
    const uint16_t checksum = InternetChecksum(echo, sizeof(echo));
    echo[2] = (uint8_t)(checksum >> 8);
    echo[3] = (uint8_t)checksum;
    const uint64_t before = NetKit::GetTimeMS();
    if (send(fd, echo, sizeof(echo), 0) != (ssize_t)sizeof(echo))
    {
        perror("Ping: Error sending ICMP packet");
        close(fd);
        return;
    }
    uint8_t reply[64];
    const ssize_t got = recv(fd, reply, sizeof(reply), 0);
    int32_t time = -1;
    if (got < 0)
    {
        perror("Ping: Error receiving ICMP packet response. Possibly a timeout.");
    }
    else if (got == 0)
    {
        printf("Ping: Nothing to receive\n");
        close(fd);
        return;
    }
    else
    {
        time = (int32_t)(NetKit::GetTimeMS() - before);
    }
    if (close(fd) != 0)
        perror("Ping: Error closing socket");
    std::lock_guard<std::mutex> lock(request->mutex);
    // Both fields change under one lock, so a reader that sees isDone also finds the final time.
    request->time = time;
    request->isDone = true;
}
