// The whole simulator process: claims the servers' addresses, starts every print
// server on one event loop, listens for broadcasts on the shared 0.0.0.0:10260 socket,
// serves the control channel, and tears it all down again at exit.
#pragma once

#include "ControlChannel.h"
#include "EventLog.h"
#include "EventLoop.h"
#include "Fd.h"
#include "InterfaceAddresses.h"
#include "PrintServer.h"
#include "ServerConfig.h"
#include "SimContext.h"

#include <memory>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

namespace lumo::printserver {

struct SimOptions {
    std::vector<ServerConfig> servers; // those without an address take the next free one
    std::string firstAddress = "198.18.0.10";
    std::string interfaceName = "lan1";
    bool reuseAddresses = false;
    std::string eventsPath = "-";
    EventLog::Level level = EventLog::Level::All;
    bool logData = false;
    std::string controlPath;
    bool stdinControl = false;
    std::string sinkFolder;
    double durationMs = 0; // 0: until told to stop
    double timeScale = 1.0;
};

class Simulator {
public:
    explicit Simulator(SimOptions options);
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    ~Simulator();

    // Sets up, runs until stopped, tears down. The process exit code.
    int Run();

    nlohmann::ordered_json Command(const nlohmann::ordered_json& command);

private:
    bool Setup(std::string* error);
    bool ClaimAddresses(std::vector<in_addr_t>* addrs, std::string* error);
    bool OpenShared(std::string* error);
    bool WatchSignals(std::string* error);
    void OnShared();
    void OnSignal();
    void WriteReady();
    std::vector<PrintServer*> Select(const nlohmann::ordered_json& command, std::string* error);
    void Shutdown(const char* reason);

    // First of all: the stop signals are blocked before any thread of the simulator (the
    // event writer's) starts, so that every thread inherits the mask and the signals
    // reach the event loop instead of ending the process.
    Fd mySignals;
    SimOptions myOptions;
    EventLoop myLoop;
    EventLog myLog;
    SimContext myContext;
    InterfaceAddresses myAddresses;
    std::vector<std::unique_ptr<PrintServer>> myServers;
    std::unordered_set<in_addr_t> myOwn;
    Fd myShared;
    std::unique_ptr<ControlChannel> myControl;
    std::string myExitReason = "stopped";
};

} // namespace lumo::printserver
