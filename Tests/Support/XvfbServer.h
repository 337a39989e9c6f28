// An Xvfb server for the tests that need a real window: started on the first free display number
// of a range and stopped with the object. Tests that may run at the same time give different ranges,
// so two of them never race for one number.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <fstream>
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
    XvfbServer(int firstDisplay, int lastDisplay)
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
        {
            m_Error = "Xvfb is not installed";
            return;
        }
        const std::string log = m_Temp.Join("xvfb.txt");
        for (int number = firstDisplay; number < lastDisplay && m_Pid <= 0; ++number)
        {
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0)
                continue;
            const std::string display = ":" + std::to_string(number);
            const pid_t pid =
                Start({"/usr/bin/Xvfb", display, "-screen", "0", "1280x720x24", "-nolisten", "tcp"}, log);
            if (pid <= 0)
                continue;
            for (int i = 0; i < 150 && access(socket.c_str(), F_OK) != 0; ++i)
            {
                if (waitpid(pid, nullptr, WNOHANG) == pid)
                    break;
                usleep(20000);
            }
            if (access(socket.c_str(), F_OK) == 0)
            {
                m_Pid = pid;
                m_Display = display;
            }
            else
            {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
                std::ifstream file(log, std::ios::binary);
                std::stringstream text;
                text << file.rdbuf();
                m_Error = "Xvfb did not start: " + text.str();
            }
        }
        if (m_Pid <= 0 && m_Error.empty())
            m_Error = "no free X display number for Xvfb";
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
    static pid_t Start(const std::vector<std::string>& arguments, const std::string& logPath)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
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
