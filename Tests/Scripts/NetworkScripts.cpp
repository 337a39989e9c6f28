// The test player's network scripts: two or three test players over 127.0.0.1 on one data-built
// scene. NetworkRole on "Net" plays the part that VEXEL_NET_ROLE names (server, client or late, a
// client that joins after the first one's instantiate); the processes meet through files in
// VEXEL_NET_DIR: the server's port (the kernel picks a free one) and markers of what happened.
// NetworkRole also calls Greet, Reply and Mismatch on the view of "Net". NetworkPilot is the prefab's script:
// its view packs an int and a float. Each script line is "script: <role> <what>"; checks are worked out here
// and printed as yes or no.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Network/NetworkObjects.h"
#include "Platform/NetKit/NetKit.h"
#include "Platform/Zeptoc/Exception.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
using VexelEngine::Ref;

// Named: the script files are compiled in batches.
namespace NetworkScriptHelpers
{
std::string NetEnv(const char* name)
{
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

std::string NetRole()
{
    static const std::string role = NetEnv("VEXEL_NET_ROLE");
    return role;
}

void NetLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void NetLog(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    if (NetRole().empty())
        printf("script: %s\n", text);
    else
        printf("script: %s %s\n", NetRole().c_str(), text);
    fflush(stdout);
}

const char* NetYesNo(bool value)
{
    return value ? "yes" : "no";
}

std::string NetMarkerPath(const char* name)
{
    return NetEnv("VEXEL_NET_DIR") + "/" + name;
}

bool NetHasMarker(const char* name)
{
    return access(NetMarkerPath(name).c_str(), F_OK) == 0;
}

// Written under another name and renamed, so a reader never sees half of it.
void NetWriteMarker(const char* name, const std::string& text)
{
    const std::string path = NetMarkerPath(name);
    const std::string temporary = path + ".part";
    if (FILE* file = fopen(temporary.c_str(), "w"))
    {
        fputs(text.c_str(), file);
        fclose(file);
        rename(temporary.c_str(), path.c_str());
    }
}

std::string NetReadMarker(const char* name)
{
    std::string text;
    if (FILE* file = fopen(NetMarkerPath(name).c_str(), "r"))
    {
        char buffer[64] = {};
        if (fgets(buffer, sizeof(buffer), file) != nullptr)
            text = buffer;
        fclose(file);
    }
    return text;
}

::GameObject* NetFindNamed(const char* name)
{
    Ref<VexelEngine::GameObject> found = VexelEngine::GameObject::Find(zeptoc::NewStringFromUtf8(name));
    return found ? static_cast<::GameObject*>(static_cast<::Object*>(found->m_CachedPtr)) : nullptr;
}

::NetworkView* NetViewOf(::GameObject* object)
{
    return object != nullptr ? object->QueryComponent<::NetworkView>() : nullptr;
}

// Milliseconds of the kit's clock, kept in a float position as seconds of a 1000 s cycle.
float NetClockStamp()
{
    return (float)(NetKit::GetTimeMS() % 1000000) / 1000.0f;
}

// Inodes of the sockets in one of the kernel's tables (/proc/net/udp, icmp ...).
bool NetTableHoldsInode(const char* table, const std::string& inode)
{
    FILE* file = fopen(table, "r");
    if (file == nullptr)
        return false;
    char line[512];
    bool found = false;
    while (!found && fgets(line, sizeof(line), file) != nullptr)
    {
        // The inode is the tenth column.
        char* save = nullptr;
        char* field = strtok_r(line, " \t\n", &save);
        for (int column = 1; field != nullptr && column < 10; ++column)
            field = strtok_r(nullptr, " \t\n", &save);
        found = field != nullptr && inode == field;
    }
    fclose(file);
    return found;
}

// The process's datagram sockets: the networking kit's (UDP) and the ping's (ICMP).
int32_t NetDatagramSockets()
{
    int32_t count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    while (dirent* entry = readdir(folder))
    {
        char link[128] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = readlink(path.c_str(), link, sizeof(link) - 1);
        if (length <= 0 || strncmp(link, "socket:[", 8) != 0)
            continue;
        const std::string inode(link + 8, strcspn(link + 8, "]"));
        for (const char* table : {"/proc/net/udp", "/proc/net/udp6", "/proc/net/icmp", "/proc/net/icmp6"})
            if (NetTableHoldsInode(table, inode))
            {
                ++count;
                break;
            }
    }
    closedir(folder);
    return count;
}

// The view of "Net", which the script calls name.
::NetworkViewID NetCallView()
{
    return ::NetworkViewID::Scene(0, 3);
}

const int32_t kPilotInt = 42;
const float kPilotFloat = 2.5f;
// The server heard the cargo's state: the later client may come.
bool gCargoRead = false;
// The stream of that call, kept past it (let go once checked, before the runtime stops).
Ref<VexelEngine::BitStream> gKeptStream;

// The prefab's script (on its child "Cargo", whose view observes it).
struct NetworkPilot : VexelEngine::CodeBehaviour
{
    int32_t m_Reads;

    void OnSerializeNetworkView(VexelEngine::BitStream* stream, VexelEngine::NetworkMessageInfo info)
    {
        int32_t number = kPilotInt;
        float value = kPilotFloat;
        const bool reading = stream->get_isReading();
        if (reading)
        {
            number = 0;
            value = 0.0f;
        }
        stream->Serializei(&number);
        stream->Serializef(&value, 0.001f);
        // Printed by the server only: a client's line would race its other lines.
        if (reading && m_Reads++ == 0 && NetRole() == "server")
        {
            gCargoRead = true;
            gKeptStream = stream;
            NetLog("the cargo's state from player %d holds the int %d and the float 2.5: %s",
                   info.m_Sender.index, number, NetYesNo(value == kPilotFloat));
        }
    }

    void OnNetworkInstantiate(VexelEngine::NetworkMessageInfo info)
    {
        NetLog("OnNetworkInstantiate on %s from player %d",
               zeptoc::StringToUtf8(get_gameObject()->get_name().Get()).c_str(), info.m_Sender.index);
    }
};

struct NetworkRole : VexelEngine::CodeBehaviour
{
    int32_t m_Step;
    int32_t m_Frames;
    int32_t m_WaitFrames;
    bool m_SawMover;
    bool m_SawStill;
    bool m_QuitAsked;

    NetworkManager& Manager() { return *GetNetworkManagerPtr(); }

    void Quit()
    {
        if (!m_QuitAsked)
            VexelEngine::Application::Quit();
        m_QuitAsked = true;
    }

    void Connect(const std::string& password)
    {
        const std::string port = NetReadMarker("port");
        const int32_t result = Manager().Connect("127.0.0.1", (uint16_t)atoi(port.c_str()), password.c_str());
        NetLog("connects: %d", result);
    }

    void ServerUpdate()
    {
        NetworkManager& manager = Manager();
        switch (m_Step)
        {
        case 0:
        {
            manager.SetDebugLevel(2);
            manager.SetIncomingPassword(NetEnv("VEXEL_NET_PASSWORD"));
            const uint16_t port = manager.InitializeServer(4, 0, true);
            // The quiet game's probe counts sockets this way: here it must see this one.
            NetLog("listens: %s, password protected: %s, its datagram socket is counted: %s",
                   NetYesNo(port != 0), NetYesNo(manager.IsPasswordProtected()),
                   NetYesNo(NetDatagramSockets() >= 1));
            NetWriteMarker("port", std::to_string(port));
            m_Step = 1;
            break;
        }
        case 1:
            // The first client's ship arrived through its instantiate, and its cargo's state.
            if (::GameObject* ship = NetFindNamed("Ship(Clone)"); ship != nullptr && gCargoRead)
            {
                bool raised = false;
                try
                {
                    gKeptStream->get_isReading();
                }
                catch (const zeptoc::ManagedException&)
                {
                    raised = true;
                }
                gKeptStream = nullptr;
                NetLog("the cargo's stream kept past its call raises: %s", NetYesNo(raised));
                ::NetworkView* view = NetViewOf(ship);
                NetLog("the ship's clone has the views %s and %s",
                       view != nullptr ? view->GetViewID().ToString().c_str() : "none",
                       ship->GetTransform()->GetChildrenCount() == 1
                           ? NetViewOf(ship->GetTransform()->GetChild(0)->GetGameObject())
                                 ->GetViewID()
                                 .ToString()
                                 .c_str()
                           : "none");
                NetLog("its instantiate is buffered: %s", NetYesNo(manager.GetRPCBuffer().size() == 1));
                NetWriteMarker("instantiated", "1");
                m_Step = 2;
            }
            break;
        case 2:
            if (NetFindNamed("Ship(Clone)") == nullptr)
            {
                NetLog("the owner's destroy removed the ship here");
                const size_t before = manager.GetRPCBuffer().size();
                manager.RemoveRPCs(-1, ::NetworkViewID(), 0xFFFFFFFFu);
                NetLog("RemoveRPCs of any player, any view and every group empties the buffer of %d: %s",
                       (int32_t)before, NetYesNo(manager.GetRPCBuffer().empty()));
                NetWriteMarker("removed", "1");
                m_Step = 3;
            }
            break;
        case 3:
            if (NetHasMarker("late-left") && manager.GetPlayers().size() == 1)
            {
                NetLog("quits with %d player", (int32_t)manager.GetPlayers().size());
                manager.Disconnect(200, true);
                m_Step = 4;
            }
            break;
        default:
            Quit();
            break;
        }
        // The mover moves every frame once a client is there; the still one never does.
        if (m_Step >= 1 && m_Step < 4 && !manager.GetPlayers().empty())
            if (::GameObject* mover = NetFindNamed("Mover"))
                mover->GetTransform()->SetLocalPosition(Vector3f(NetClockStamp(), 1.0f, 0.0f));
    }

    // The remote calls of the run: Greet with one parameter of each kind, Reply from the server,
    // Mismatch (a string array cannot be filled), a Greet cut short and one whose array claims more
    // than it brings (all refused, none run).
    static void RegisterCalls(NetworkManager& manager)
    {
        for (const char* name : {"Greet", "Reply", "Mismatch"})
            manager.RegisterScriptRPC(name);
    }

    void SendGreet()
    {
        NetworkManager& manager = Manager();
        NetKit::BitStream arguments;
        arguments.Write((int32_t)7);
        arguments.Write(kPilotFloat);
        arguments.WriteString("hello");
        for (float v : {1.0f, 2.0f, 3.0f})
            arguments.Write(v);
        ::NetworkViewID::Scene(0, 1).Write(arguments);
        const int32_t numbers[3] = {10, 20, 30};
        arguments.Write((int32_t)3);
        arguments.WriteBytes(numbers, sizeof(numbers));
        NetLog("calls Greet on the server and the others: %s",
               NetYesNo(manager.SendScriptRPC("Greet", 1, NetCallView(), 0, arguments)));
        NetKit::BitStream names;
        names.Write((int32_t)1);
        names.WriteString("x");
        manager.SendScriptRPC("Mismatch", 0, NetCallView(), 0, names);
        NetKit::BitStream cut;
        cut.Write((int32_t)7);
        manager.SendScriptRPC("Greet", 0, NetCallView(), 0, cut);
        // An array that claims 2^30 elements and brings none: refused before anything is allocated.
        NetKit::BitStream claims;
        claims.Write((int32_t)7);
        claims.Write(kPilotFloat);
        claims.WriteString("hello");
        for (float v : {1.0f, 2.0f, 3.0f})
            claims.Write(v);
        ::NetworkViewID::Scene(0, 1).Write(claims);
        claims.Write((int32_t)(1 << 30));
        manager.SendScriptRPC("Greet", 0, NetCallView(), 0, claims);
    }

    void Greet(int32_t number, float value, Ref<zeptoc::String> text, VexelEngine::Vector3 where,
               VexelEngine::NetworkViewID id, Ref<zeptoc::TypedArray<int32_t>> numbers,
               VexelEngine::NetworkMessageInfo info)
    {
        int32_t sum = 0;
        for (uint32_t i = 0; numbers && i < numbers->GetLength(); ++i)
            sum += numbers->Data()[i];
        NetLog("Greet from player %d: %d, 2.5: %s, \"%s\", (1, 2, 3): %s, scene view %u, %d numbers summing "
               "to %d",
               info.m_Sender.index, number, NetYesNo(value == kPilotFloat),
               text ? zeptoc::StringToUtf8(text.Get()).c_str() : "null",
               NetYesNo(where.x == 1.0f && where.y == 2.0f && where.z == 3.0f), id.b,
               numbers ? (int32_t)numbers->GetLength() : -1, sum);
        if (NetRole() == "server")
        {
            NetKit::BitStream arguments;
            arguments.WriteString("welcome");
            Manager().SendScriptRPC("Reply", 1, NetCallView(), 0, arguments);
        }
    }

    void Reply(Ref<zeptoc::String> text, VexelEngine::NetworkMessageInfo info)
    {
        NetLog("Reply from player %d: \"%s\"", info.m_Sender.index,
               text ? zeptoc::StringToUtf8(text.Get()).c_str() : "null");
    }

    void Mismatch(Ref<zeptoc::TypedArray<Ref<zeptoc::String>>>) { NetLog("Mismatch ran"); }

    void ClientUpdate()
    {
        NetworkManager& manager = Manager();
        WatchMover();
        switch (m_Step)
        {
        case 0:
            if (NetHasMarker("port"))
            {
                Connect(NetEnv("VEXEL_NET_PASSWORD"));
                m_Step = 1;
            }
            break;
        case 1:
            break; // OnConnectedToServer moves on
        case 2:
        {
            if (!m_SawStill)
                break;
            SendGreet();
            // The prefab as the manager's table holds it (the main data's "Ship").
            const auto& table = manager.GetAssetToPrefab().entries;
            ::GameObject* prefab = table.size() == 1 ? table[0].second.Get() : nullptr;
            const float position[3] = {4.0f, 5.0f, 6.0f};
            const float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            ::GameObject* clone = manager.NetworkInstantiate(prefab, position, rotation, 0);
            NetLog("instantiates its ship here: %s", NetYesNo(clone != nullptr));
            m_Step = 3;
            break;
        }
        case 3:
            if (NetHasMarker("late-has-ship"))
            {
                ::GameObject* ship = NetFindNamed("Ship(Clone)");
                if (::NetworkView* view = NetViewOf(ship))
                {
                    NetLog("destroys its ship");
                    manager.NetworkDestroy(view->GetViewID());
                }
                NetLog("the ship is gone here: %s", NetYesNo(NetFindNamed("Ship(Clone)") == nullptr));
                m_Step = 4;
            }
            break;
        default:
            break; // the server's quitting ends the run
        }
    }

    void LateJoinerUpdate()
    {
        NetworkManager& manager = Manager();
        switch (m_Step)
        {
        case 0:
            if (NetHasMarker("instantiated"))
            {
                // First with a wrong password: refused with 23.
                Connect(NetEnv("VEXEL_NET_WRONG_PASSWORD"));
                m_Step = 1;
            }
            break;
        case 2:
            Connect(NetEnv("VEXEL_NET_PASSWORD"));
            m_Step = 3;
            break;
        case 4:
            if (::GameObject* ship = NetFindNamed("Ship(Clone)"))
            {
                NetLog("the buffered ship is here at (4, 5, 6): %s, with its cargo: %s",
                       NetYesNo(ship->GetTransform()->GetLocalPosition() == Vector3f(4.0f, 5.0f, 6.0f)),
                       NetYesNo(ship->GetTransform()->GetChildrenCount() == 1));
                // Not its calls: the server refuses, and its buffer still holds the instantiate.
                manager.RemoveRPCs(-1, ::NetworkViewID(), 0xFFFFFFFFu);
                NetLog("asks the server to remove every buffered call");
                NetWriteMarker("late-has-ship", "1");
                m_Step = 5;
            }
            break;
        case 5:
            if (NetFindNamed("Ship(Clone)") == nullptr)
            {
                NetLog("the owner's destroy removed the ship here");
                m_Step = 6;
            }
            break;
        case 6:
            if (NetHasMarker("removed"))
            {
                NetLog("leaves");
                manager.Disconnect(200, true);
                NetWriteMarker("late-left", "1");
                m_Step = 7;
            }
            break;
        case 7:
            Quit();
            break;
        default:
            break;
        }
    }

    // The server's moving transform arrives within a send interval (and an allowance for a loaded
    // machine); the still one keeps its place.
    void WatchMover()
    {
        if (!m_SawMover)
            if (::GameObject* mover = NetFindNamed("Mover"))
            {
                const Vector3f position = mover->GetTransform()->GetLocalPosition();
                if (position.y == 1.0f)
                {
                    m_SawMover = true;
                    float age = NetClockStamp() - position.x;
                    const float interval = 1.0f / Manager().GetSendRate();
                    NetLog("the server's mover arrived within a send interval: %s",
                           NetYesNo(age >= 0.0f && age <= interval + 0.25f));
                    if (age > interval)
                        printf("mover age %.3f s beyond the interval %.3f s\n", age, interval);
                }
            }
        if (!m_SawStill && m_SawMover)
            if (::NetworkView* still = NetViewOf(NetFindNamed("Still")))
            {
                m_SawStill = true;
                NetLog("the still one came once with its initial state: %s, at its place: %s",
                       NetYesNo(still->HasReceivedInitialState()),
                       NetYesNo(still->GetGameObject()->GetTransform()->GetLocalPosition() ==
                                Vector3f(0.0f, -3.0f, 0.0f)));
            }
    }

    void Update()
    {
        usleep(1000); // the processes share the machine; a frame need not spin
        if (++m_Frames == 1)
            RegisterCalls(Manager());
        if (NetRole() == "server")
            ServerUpdate();
        else if (NetRole() == "client")
            ClientUpdate();
        else if (NetRole() == "late")
            LateJoinerUpdate();
    }

    void OnPlayerConnected(VexelEngine::NetworkPlayer player)
    {
        const PlayerTable* entry = Manager().FindPlayerByID(player.index);
        NetLog("OnPlayerConnected player %d, listed: %s", player.index, NetYesNo(entry != nullptr));
    }

    void OnPlayerDisconnected(VexelEngine::NetworkPlayer player)
    {
        NetLog("OnPlayerDisconnected player %d, still listed: %s", player.index,
               NetYesNo(Manager().FindPlayerByID(player.index) != nullptr));
    }

    void OnConnectedToServer()
    {
        NetworkManager& manager = Manager();
        const auto& batches = manager.GetViewIDAllocator().GetOwnBatches();
        NetLog("OnConnectedToServer as player %d with %d batches of %d", manager.GetPlayerID(),
               (int32_t)batches.size(), (int32_t)manager.GetViewIDAllocator().GetBatchSize());
        if (NetRole() == "client" && m_Step == 1)
            m_Step = 2;
        if (NetRole() == "late" && m_Step == 3)
            m_Step = 4;
    }

    void OnFailedToConnect(VexelEngine::NetworkConnectionError error)
    {
        NetLog("OnFailedToConnect %d", (int32_t)error);
        if (NetRole() == "late" && m_Step == 1)
            m_Step = 2;
    }

    void OnDisconnectedFromServer(VexelEngine::NetworkDisconnection reason)
    {
        NetLog("OnDisconnectedFromServer %d", (int32_t)reason);
        if (NetRole() == "client")
            Quit();
    }
};

// Beside the game's own scene: the game with both network managers opens no datagram socket and
// hears no network message.
struct NetworkQuietProbe : VexelEngine::CodeBehaviour
{
    int32_t m_Frames;
    int32_t m_Messages;

    void Update()
    {
        if (++m_Frames != 60)
            return;
        NetworkManager* manager = GetNetworkManagerPtr();
        NetLog("after 60 frames the manager is idle: %s, datagram sockets: %d, network messages: %d",
               NetYesNo(manager != nullptr && manager->GetPeerType() == kDisconnected &&
                        !manager->GetPeer().IsActive()),
               NetDatagramSockets(), m_Messages);
    }
    void OnPlayerConnected(VexelEngine::NetworkPlayer) { ++m_Messages; }
    void OnConnectedToServer() { ++m_Messages; }
    void OnDisconnectedFromServer(VexelEngine::NetworkDisconnection) { ++m_Messages; }
    void OnFailedToConnect(VexelEngine::NetworkConnectionError) { ++m_Messages; }
    void OnServerInitialized(VexelEngine::NetworkPlayer) { ++m_Messages; }
    void OnMasterServerEvent(VexelEngine::MasterServerEvent) { ++m_Messages; }
    void OnFailedToConnectToMasterServer(VexelEngine::NetworkConnectionError) { ++m_Messages; }
};

} // namespace NetworkScriptHelpers

void RegisterNetworkTestScriptClasses(zeptoc::Image* image)
{
    using namespace NetworkScriptHelpers;
    const char* ns = "Tests";
    zeptoc::ClassBuilder<NetworkPilot, VexelEngine::CodeBehaviour>(image, ns, "NetworkPilot")
        .Method<&NetworkPilot::OnSerializeNetworkView>("OnSerializeNetworkView")
        .Method<&NetworkPilot::OnNetworkInstantiate>("OnNetworkInstantiate");
    zeptoc::ClassBuilder<NetworkRole, VexelEngine::CodeBehaviour>(image, ns, "NetworkRole")
        .Method<&NetworkRole::Update>("Update")
        .Method<&NetworkRole::OnPlayerConnected>("OnPlayerConnected")
        .Method<&NetworkRole::OnPlayerDisconnected>("OnPlayerDisconnected")
        .Method<&NetworkRole::OnConnectedToServer>("OnConnectedToServer")
        .Method<&NetworkRole::OnFailedToConnect>("OnFailedToConnect")
        .Method<&NetworkRole::OnDisconnectedFromServer>("OnDisconnectedFromServer")
        .Method<&NetworkRole::Greet>("Greet")
        .Method<&NetworkRole::Reply>("Reply")
        .Method<&NetworkRole::Mismatch>("Mismatch");
    using Q = NetworkQuietProbe;
    zeptoc::ClassBuilder<Q, VexelEngine::CodeBehaviour>(image, ns, "NetworkQuietProbe")
        .Method<&Q::Update>("Update")
        .Method<&Q::OnPlayerConnected>("OnPlayerConnected")
        .Method<&Q::OnConnectedToServer>("OnConnectedToServer")
        .Method<&Q::OnDisconnectedFromServer>("OnDisconnectedFromServer")
        .Method<&Q::OnFailedToConnect>("OnFailedToConnect")
        .Method<&Q::OnServerInitialized>("OnServerInitialized")
        .Method<&Q::OnMasterServerEvent>("OnMasterServerEvent")
        .Method<&Q::OnFailedToConnectToMasterServer>("OnFailedToConnectToMasterServer");
}
} // namespace TestScripts
