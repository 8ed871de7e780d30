// Commands to a running simulator: JSON objects a line, on a Unix stream socket (one
// reply line per command) or on standard input (replies go to the event log as "reply"
// events). Bounded: a few clients, lines of at most 1 MiB, and a client that does not
// read its replies is dropped.
#pragma once

#include "EventLog.h"
#include "EventLoop.h"
#include "Fd.h"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace lumo::printserver {

class ControlChannel {
public:
    using Handler = std::function<nlohmann::ordered_json(const nlohmann::ordered_json&)>;

    ControlChannel(EventLoop& loop, EventLog& log, Handler handler);
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;
    ~ControlChannel();

    bool Listen(const std::string& path, std::string* error);
    // Reads commands from standard input; onEnd runs when it is closed.
    bool WatchStdin(std::function<void()> onEnd, std::string* error);

    // One command line to its reply line (also for tests of the command handling).
    nlohmann::ordered_json Execute(const std::string& line);

private:
    struct Client {
        Fd fd;
        std::string in;
        std::string out;
    };

    void OnAccept();
    void OnClient(int fd, uint32_t events);
    void DropClient(int fd);
    void OnStdin();

    EventLoop& myLoop;
    EventLog& myLog;
    Handler myHandler;
    Fd myListener;
    std::string myPath;
    std::map<int, Client> myClients;
    std::string myStdinLine;
    bool myStdinWatched = false;
    std::function<void()> myStdinEnd;

    static constexpr size_t kMaxClients = 16;
    static constexpr size_t kMaxLine = 1u << 20;
    static constexpr size_t kMaxOut = 16u << 20;
};

} // namespace lumo::printserver
