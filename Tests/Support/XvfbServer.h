// An Xvfb server for the tests that need a real window, stopped with the object. Xvfb picks a free
// display number itself and writes it back on a pipe (-displayfd): it takes the number by its lock
// file, so tests running at the same time never end up on one server, as a test that checked for a
// free number before starting its own could.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Tests/Support/TempFolder.h"

extern char** environ;

class XvfbServer
{
public:
    XvfbServer()
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
        {
            m_Error = "Xvfb is not installed";
            return;
        }
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        {
            m_Error = "no pipe for Xvfb's display number";
            return;
        }
        const std::string log = m_Temp.Join("xvfb.txt");
        // The server's descriptor 3 is the pipe's write end; ours closes, so the read end sees the
        // end of the file if the server exits without a number.
        const pid_t pid = Start({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x720x24", "-nolisten",
                                 "tcp"},
                                log, pipeEnds[1]);
        close(pipeEnds[1]);
        std::string number;
        bool ended = false;
        // Up to 30 s: a loaded machine starts the server slowly.
        for (int waited = 0; pid > 0 && !ended && waited < 300;)
        {
            pollfd ready = {pipeEnds[0], POLLIN, 0};
            const int polled = poll(&ready, 1, 100);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled == 0)
            {
                ++waited;
                continue;
            }
            char text[16];
            const ssize_t got = read(pipeEnds[0], text, sizeof(text));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            number.append(text, static_cast<size_t>(got));
            ended = number.find('\n') != std::string::npos;
        }
        close(pipeEnds[0]);
        number = number.substr(0, number.find('\n'));
        const bool digits = !number.empty() && number.size() < 6 &&
                            number.find_first_not_of("0123456789") == std::string::npos;
        if (pid > 0 && ended && digits)
        {
            m_Pid = pid;
            m_Display = ":" + number;
            return;
        }
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::ifstream file(log, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        m_Error = "Xvfb did not start: " + text.str();
    }
    ~XvfbServer()
    {
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return m_Pid > 0; }
    const std::string& Display() const { return m_Display; }
    const std::string& Error() const { return m_Error; }

private:
    static pid_t Start(const std::vector<std::string>& arguments, const std::string& logPath, int numberFd)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_adddup2(&actions, numberFd, 3);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    TempFolder m_Temp;
    pid_t m_Pid = -1;
    std::string m_Display;
    std::string m_Error;
};
