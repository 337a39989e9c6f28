#pragma once
// ICMP echo on a worker thread: one request at a time, shared by reference between the queue, the
// worker and whoever asked.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct PingTime
{
    // Milliseconds from the echo request to its reply; -1 while running or after a failed receive.
    int32_t GetTime() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return time;
    }
    bool IsDone() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return isDone;
    }
    std::string GetIP() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ip;
    }

    int32_t time = -1;
    bool isDone = false;
    std::string ip;
    mutable std::mutex mutex;
};

// True when the text is dotted IPv4 (four numbers 0-255).
bool IsDottedIPv4(const std::string& text);
// Whether this kernel lets this process open an ICMP datagram socket.
bool CanOpenICMPDatagramSocket();
// The worker's body: sends one echo request and waits up to a second for the reply.
void PingWorker(std::shared_ptr<PingTime> request);
// The internet checksum (RFC 1071) of the bytes.
uint16_t InternetChecksum(const uint8_t* data, size_t size);
