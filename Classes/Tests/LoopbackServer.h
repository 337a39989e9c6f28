#pragma once
// An HTTP server of the test's own on 127.0.0.1 and a free port: nothing leaves the machine. The routes
// are set before it listens; it stops and joins its thread when destroyed.
#include <chrono>
#include <functional>
#include <httplib.h>
#include <string>
#include <thread>

class LoopbackServer
{
public:
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes)
    {
        routes(m_Server);
        m_Port = m_Server.bind_to_any_port("127.0.0.1");
        if (m_Port <= 0)
            return;
        m_Thread = std::thread([this] { m_Server.listen_after_bind(); });
        while (!m_Server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    ~LoopbackServer()
    {
        m_Server.stop();
        if (m_Thread.joinable())
            m_Thread.join();
    }

    bool IsListening() const { return m_Port > 0; }
    int Port() const { return m_Port; }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_Port) + path;
    }

private:
    httplib::Server m_Server;
    std::thread m_Thread;
    int m_Port = 0;
};
