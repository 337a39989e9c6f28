/*
 * Listens on a loopback socket and serves it from one background thread, one connection at a time.
 * The constructor does the setup and starts the thread; the destructor stops and joins it before
 * closing the socket. After a failed setup no thread runs and the port stays 0, so check
 * IsListening() before using Url().
 */
#pragma once
// A server of the test's own on 127.0.0.1 that answers every connection with the same bytes, whatever
// was asked, and closes it: for replies no HTTP server would send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

class RawReplyServer
{
public:
    explicit RawReplyServer(std::string reply) : m_Reply(std::move(reply))
    {
        m_Socket = socket(AF_INET, SOCK_STREAM, 0);
        // sin_port stays 0, so the system picks a free port and getsockname reads it back.
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_Socket < 0 || bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_Socket, 4) != 0 ||
            getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Serve(); });
    }
    // The thread holds this object's address, so it must not be copied or moved.
    RawReplyServer(const RawReplyServer&) = delete;
    RawReplyServer& operator=(const RawReplyServer&) = delete;

    ~RawReplyServer()
    {
        m_Stop = true;
        if (m_Socket >= 0)
            shutdown(m_Socket, SHUT_RDWR); // ends the accept
        if (m_Thread.joinable())
            m_Thread.join();
        // Closed only after the join, so Serve() never accepts on a descriptor number already
        // reused elsewhere.
        if (m_Socket >= 0)
            close(m_Socket);
    }

    bool IsListening() const { return m_Port > 0; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/"; }

private:
    void Serve()
    {
        while (!m_Stop)
        {
            const int client = accept(m_Socket, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[1024];
            // Searches all the text so far, since the blank line may arrive split across two
            // reads.
            while (request.find("\r\n\r\n") == std::string::npos)
            {
                const ssize_t got = recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                request.append(buffer, (size_t)got);
            }
            (void)!send(client, m_Reply.data(), m_Reply.size(), MSG_NOSIGNAL);
            close(client);
        }
    }

    std::string m_Reply;
    int m_Socket = -1;
    int m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};
