#include "Simulator.h"

#include "Sockets.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::printserver {

using json = nlohmann::ordered_json;

namespace {

// Room for the echoes of a round of ten thousand servers' alive broadcasts (the host
// counts some 1.3 KB a small datagram).
constexpr int kSharedReceiveBuffer = 16 * 1024 * 1024;

double LoopNow(void* loop) {
    return static_cast<EventLoop*>(loop)->NowMs();
}

// Addresses a print server can take: no loopback, multicast, broadcast or 0.0.0.0.
bool Usable(in_addr_t addr) {
    uint32_t h = ntohl(addr);
    return h != 0 && h != 0xFFFFFFFFu && (h >> 24) != 127 && (h >> 28) != 0xE;
}

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every thread it
// starts later) and gives a descriptor that reads them.
int BlockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

bool IsBroadcast(in_addr_t addr) {
    uint32_t h = ntohl(addr);
    return h == 0xFFFFFFFFu || (h & 0xFFFF) == 0xFFFF;
}

} // namespace

Simulator::Simulator(SimOptions options)
    : mySignals(BlockStopSignals()), myOptions(std::move(options)),
      myLoop(myOptions.timeScale), myContext{myLoop, myLog, myOptions.sinkFolder} {}

Simulator::~Simulator() {
    myControl.reset();
    myServers.clear();
    myAddresses.RemoveAll();
}

int Simulator::Run() {
    std::string error;
    myLog.SetLevel(myOptions.level);
    myLog.SetLogData(myOptions.logData);
    myLog.SetClock(&LoopNow, &myLoop);
    if (!myLoop.Ok()) {
        std::cerr << "printserver: cannot make the event loop\n";
        return 1;
    }
    if (!myLog.Open(myOptions.eventsPath, &error)) {
        std::cerr << "printserver: " << error << "\n";
        return 1;
    }
    if (!Setup(&error)) {
        myLog.Write({{"ev", "error"}, {"error", error}});
        myLog.Close();
        std::cerr << "printserver: " << error << "\n";
        myServers.clear();
        myAddresses.RemoveAll();
        return 1;
    }
    WriteReady();
    if (myOptions.durationMs > 0)
        myLoop.After(myOptions.durationMs, [this] { Shutdown("duration"); });
    bool ok = myLoop.Run();
    myLog.Write({{"ev", "exit"}, {"reason", ok ? myExitReason : "event loop failed"}});
    myControl.reset();
    myServers.clear();
    myAddresses.RemoveAll();
    myLog.Close();
    return ok ? 0 : 1;
}

bool Simulator::Setup(std::string* error) {
    RaiseFileLimit();
    std::signal(SIGPIPE, SIG_IGN);
    if (!WatchSignals(error) || !myAddresses.Open(myOptions.interfaceName, error))
        return false;
    std::vector<in_addr_t> addrs;
    if (!ClaimAddresses(&addrs, error))
        return false;
    size_t count = myOptions.servers.size();
    for (size_t i = 0; i < count; ++i) {
        auto server = std::make_unique<PrintServer>(myContext, static_cast<int>(i),
                                                    myOptions.servers[i], addrs[i]);
        if (!server->Start(error))
            return false;
        myOwn.insert(addrs[i]);
        myServers.push_back(std::move(server));
    }
    // The first unsolicited alive messages spread over one interval.
    for (size_t i = 0; i < count; ++i) {
        double interval = myOptions.servers[i].aliveIntervalMs;
        myServers[i]->StartAlive(interval * static_cast<double>(i + 1) /
                                 static_cast<double>(count));
    }
    if (!OpenShared(error))
        return false;
    myControl = std::make_unique<ControlChannel>(myLoop, myLog,
                                                 [this](const json& c) { return Command(c); });
    if (!myOptions.controlPath.empty() && !myControl->Listen(myOptions.controlPath, error))
        return false;
    if (myOptions.stdinControl &&
        !myControl->WatchStdin([this] { Shutdown("stdin closed"); }, error))
        return false;
    return true;
}

bool Simulator::ClaimAddresses(std::vector<in_addr_t>* addrs, std::string* error) {
    size_t count = myOptions.servers.size();
    addrs->assign(count, 0);
    std::unordered_set<in_addr_t> taken;
    // Named addresses first, so that the free ones are found around them.
    for (size_t i = 0; i < count; ++i) {
        const std::string& text = myOptions.servers[i].address;
        if (text.empty())
            continue;
        in_addr a{};
        inet_pton(AF_INET, text.c_str(), &a);
        if (!Usable(a.s_addr) || taken.count(a.s_addr)) {
            *error = "address " + text +
                     (taken.count(a.s_addr) ? " is given twice" : " cannot be a print server's");
            return false;
        }
        auto claim = myAddresses.Add(a.s_addr, error);
        if (claim == InterfaceAddresses::Claim::Failed)
            return false;
        if (claim == InterfaceAddresses::Claim::Exists && !myOptions.reuseAddresses) {
            *error = "address " + text + " is already on " + myOptions.interfaceName +
                     " (another print server simulator?); --reuse-addresses takes it anyway";
            return false;
        }
        taken.insert(a.s_addr);
        (*addrs)[i] = a.s_addr;
    }
    in_addr first{};
    if (inet_pton(AF_INET, myOptions.firstAddress.c_str(), &first) != 1) {
        *error = "bad first address " + myOptions.firstAddress;
        return false;
    }
    uint32_t next = ntohl(first.s_addr);
    for (size_t i = 0; i < count; ++i) {
        if ((*addrs)[i] != 0)
            continue;
        // The next address that no one holds yet: the exclusive add is the claim.
        for (;;) {
            in_addr_t candidate = htonl(next);
            if ((next & 0xFFFF) == 0xFFFF || !Usable(candidate)) {
                *error = "no free address left after " + myOptions.firstAddress;
                return false;
            }
            ++next;
            if (taken.count(candidate))
                continue;
            auto claim = myAddresses.Add(candidate, error);
            if (claim == InterfaceAddresses::Claim::Failed)
                return false;
            if (claim == InterfaceAddresses::Claim::Exists)
                continue;
            taken.insert(candidate);
            (*addrs)[i] = candidate;
            break;
        }
    }
    return true;
}

bool Simulator::OpenShared(std::string* error) {
    myShared = BindUdp(htonl(INADDR_ANY), rida::kPort, error);
    if (!myShared.Valid())
        return false;
    // Every alive broadcast of our own servers comes back here, a whole round at once (the
    // "alive" command, the first alive messages): the default buffer would drop most of
    // them, and with them any ping that arrives meanwhile.
    GrowReceiveBuffer(myShared, kSharedReceiveBuffer);
    return myLoop.Add(myShared.Get(), EPOLLIN, [this](uint32_t) { OnShared(); });
}

void Simulator::OnShared() {
    uint8_t buf[2048];
    for (int round = 0; round < 64; ++round) {
        sockaddr_in from{};
        char control[256];
        iovec iov{buf, sizeof buf};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(myShared.Get(), &msg, MSG_TRUNC);
        if (n < 0)
            return;
        in_addr_t to = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                to = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr.s_addr;
        // Our own alive broadcasts come back here: they are no news.
        if (myOwn.count(from.sin_addr.s_addr) && ntohs(from.sin_port) == rida::kPort)
            continue;
        size_t size = std::min<size_t>(static_cast<size_t>(n), sizeof buf);
        bool broadcast = IsBroadcast(to);
        if (myLog.Wants(EventLog::Level::All))
            myLog.Write({{"ev", "rx"},
                         {"via", broadcast ? "broadcast" : "shared"},
                         {"from", EndpointText(from)},
                         {"to", AddressText(to)},
                         {"len", n},
                         {"kind", rida::KindOf(buf, size)},
                         {"hex", EventLog::Hex(buf, size)}});
        // A unicast that reached the shared socket was meant for someone else on 10260.
        if (!broadcast)
            continue;
        for (auto& server : myServers)
            server->OnBroadcast(buf, size, from);
    }
}

bool Simulator::WatchSignals(std::string* error) {
    if (!mySignals.Valid()) {
        *error = "cannot watch the stop signals (signalfd failed)";
        return false;
    }
    return myLoop.Add(mySignals.Get(), EPOLLIN, [this](uint32_t) { OnSignal(); });
}

void Simulator::OnSignal() {
    signalfd_siginfo info{};
    if (::read(mySignals.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        Shutdown(info.ssi_signo == SIGINT    ? "SIGINT"
                 : info.ssi_signo == SIGTERM ? "SIGTERM"
                                             : "SIGHUP");
}

void Simulator::Shutdown(const char* reason) {
    myExitReason = reason;
    myLoop.Stop();
}

void Simulator::WriteReady() {
    json servers = json::array();
    for (auto& s : myServers) {
        const ServerConfig& c = s->Config();
        servers.push_back({{"srv", s->Index()},
                           {"addr", s->AddressText()},
                           {"name", c.name},
                           {"rida", c.rida},
                           {"raw_port", c.rawPort},
                           {"session_ports", c.sessionPorts}});
    }
    json ready = {{"ev", "ready"},
                  {"pid", getpid()},
                  {"count", myServers.size()},
                  {"time_scale", myLoop.TimeScale()},
                  {"servers", servers}};
    if (!myOptions.controlPath.empty())
        ready["control"] = myOptions.controlPath;
    myLog.Write(ready);
    if (!myLog.ToStdout()) {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    }
}

std::vector<PrintServer*> Simulator::Select(const json& command, std::string* error) {
    std::vector<PrintServer*> out;
    json sel = command.contains("servers") ? command["servers"] : json("all");
    if (sel == "all") {
        for (auto& s : myServers)
            out.push_back(s.get());
        return out;
    }
    if (!sel.is_array())
        sel = json::array({sel});
    for (const json& one : sel) {
        PrintServer* found = nullptr;
        if (one.is_number_unsigned() && one.get<size_t>() < myServers.size())
            found = myServers[one.get<size_t>()].get();
        else if (one.is_string())
            for (auto& s : myServers)
                if (s->AddressText() == one.get<std::string>())
                    found = s.get();
        if (!found) {
            *error = "no such print server: " + one.dump();
            return {};
        }
        out.push_back(found);
    }
    return out;
}

json Simulator::Command(const json& command) {
    std::string cmd = command.value("cmd", "");
    std::string error;
    if (cmd == "ping")
        return {{"ok", true}};
    if (cmd == "quit") {
        Shutdown("quit");
        return {{"ok", true}};
    }
    std::vector<PrintServer*> servers = Select(command, &error);
    if (servers.empty())
        return {{"ok", false}, {"error", error.empty() ? "no print servers" : error}};
    if (cmd == "status") {
        json list = json::array();
        for (PrintServer* s : servers)
            list.push_back(s->Status());
        return {{"ok", true}, {"servers", list}, {"dropped_events", myLog.Dropped()}};
    }
    if (cmd == "jobs") {
        json list = json::array();
        for (PrintServer* s : servers)
            for (const json& j : s->Jobs())
                list.push_back(j);
        return {{"ok", true}, {"jobs", list}};
    }
    if (cmd == "error" || cmd == "clear_error") {
        auto code =
            cmd == "error" ? ErrorCode(command.value("error", json())) : std::optional<uint8_t>(0);
        if (!code)
            return {{"ok", false},
                    {"error", "error must be \"none\", an error name (\"jam\" ...) or a code "
                              "128..255"}};
        for (PrintServer* s : servers)
            s->SetError(*code, "control");
        return {{"ok", true}};
    }
    if (cmd == "release") {
        json released = json::array();
        for (PrintServer* s : servers)
            if (s->DropReservation("control"))
                released.push_back(s->Index());
        return {{"ok", true}, {"released", released}};
    }
    if (cmd == "spoof") {
        if (servers.size() != 1)
            return {{"ok", false}, {"error", "spoof needs one print server"}};
        if (!servers[0]->Spoof(command, &error))
            return {{"ok", false}, {"error", error}};
        return {{"ok", true}};
    }
    if (cmd == "set" || cmd == "clear_faults") {
        // Clearing sets every fault to what a new server has.
        json change = cmd == "set" ? command.value("config", json::object())
                                   : json{{"faults", ToJson(ServerConfig{})["faults"]}};
        // Checked on a copy first, so that a bad change leaves every server as it was.
        ServerConfig probe;
        if (!ApplyJson(change, &probe, true, &error))
            return {{"ok", false}, {"error", error}};
        for (PrintServer* s : servers)
            if (!s->Change(change, &error))
                return {{"ok", false}, {"error", error}};
        if (myLog.Wants(EventLog::Level::Jobs))
            myLog.Write({{"ev", "changed"}, {"count", servers.size()}, {"config", change}});
        return {{"ok", true}};
    }
    if (cmd == "alive") {
        for (PrintServer* s : servers)
            s->SendAlive("control");
        return {{"ok", true}};
    }
    if (cmd == "push") {
        for (PrintServer* s : servers)
            s->PushAll();
        return {{"ok", true}};
    }
    if (cmd == "close_sessions") {
        std::string how = command.value("how", "close");
        if (how != "close" && how != "reset")
            return {{"ok", false}, {"error", "how must be \"close\" or \"reset\""}};
        for (PrintServer* s : servers)
            s->AbortSessions(how == "reset" ? "reset" : "close");
        return {{"ok", true}};
    }
    return {{"ok", false}, {"error", "unknown command \"" + cmd + "\""}};
}

} // namespace lumo::printserver
