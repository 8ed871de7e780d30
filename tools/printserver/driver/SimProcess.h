// A running print server simulator for tests: starts build/out/printserver as a child,
// collects its events (JSON lines on its standard output) on a reader thread, waits for
// events without sleeping, sends control commands over its control socket, and stops it
// again. Any test of the project that needs print servers can use it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace lumo::printserver {

class SimProcess {
public:
    using Json = nlohmann::ordered_json;
    using Match = std::function<bool(const Json&)>;

    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess();

    // The program that Start runs: LUMO_PRINTSERVER if set, else the one of this build.
    static std::string ProgramPath();

    // Starts the simulator with these arguments (a control socket is added) and waits
    // for its ready event. False with the reason (and what it printed) otherwise.
    bool Start(const std::vector<std::string>& args, std::string* error,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // The ready event's servers: [{"srv":0,"addr":"198.18.0.10",...}].
    const Json& Servers() const { return myReady["servers"]; }
    std::string Address(size_t index) const { return Servers().at(index).at("addr"); }

    // One command, its reply ({"ok":false,"error":...} when the simulator is unreachable).
    Json Command(const Json& command);

    // The first event from the given position on that matches; waits for it up to the
    // timeout. Returns null when none came. *position (if given) moves past it.
    Json WaitFor(const Match& match, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                 size_t* position = nullptr);
    std::vector<Json> Events() const;
    size_t EventCount() const;

    // Stops it (quit command, then SIGTERM, then SIGKILL) and returns its exit status
    // (-1 when it had to be killed).
    int Stop();
    // Waits for it to end by itself; the exit status, or -1 on timeout.
    int WaitExit(std::chrono::milliseconds timeout);
    pid_t Pid() const { return myPid; }
    std::string Stderr() const;
    // The control socket's path: in a folder of this process's user alone, since in one
    // open to every user another could take the name first and answer in its place.
    const std::string& ControlPath() const { return myControl; }

private:
    void ReadEvents(int fd);
    void ReadStderr(int fd);

    pid_t myPid = -1;
    std::string myControlFolder;
    std::string myControl;
    Json myReady;
    mutable std::mutex myLock;
    std::condition_variable myChanged;
    std::vector<Json> myEvents;
    std::string myStderr;
    bool myEnded = false;
    std::thread myReader, myErrReader;
};

} // namespace lumo::printserver
