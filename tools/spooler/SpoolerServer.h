// The spooler's socket in the machine's run/ folder, which every user of the machine may
// reach: made afresh by the one spooler that holds the service's lock, each connection
// served on a thread of its own (so that a client, or a monitor call of one, that does
// not come back holds its own connection only), the number of connections bounded, in
// all and for each user but root.
#pragma once

#include "winhost/spoolerservice.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace lumo::spooler {

struct ServerLimits {
    winhost::hosted::SpoolerClientLimits client;
    size_t connections = 256;      // in all
    size_t connectionsOfUser = 32; // of one user other than root
};

class SpoolerServer {
public:
    SpoolerServer(winhost::hosted::SpoolerService& service, const ServerLimits& limits);
    ~SpoolerServer();
    SpoolerServer(const SpoolerServer&) = delete;
    SpoolerServer& operator=(const SpoolerServer&) = delete;

    // Listens on the machine's spooler socket; false with the reason. Only the holder of
    // the service's lock (ServiceFiles) may, since a socket left by an ended spooler is
    // replaced.
    bool Listen(std::string* error);
    // Takes connections until Shutdown.
    void Serve();
    // Stops taking connections and ends those there are (a connection busy in a call ends
    // when the call returns); waits at most so many real milliseconds for them.
    void Shutdown(int milliseconds = 5000);

private:
    void Take(int connection);

    winhost::hosted::SpoolerService& myService;
    const ServerLimits myLimits;
    int myListener = -1;
    std::string myPath;
    std::mutex myLock;
    std::condition_variable myChanged;
    bool myStopping = false;
    std::set<int> myConnections;
    std::map<uint32_t, size_t> myConnectionsOf;
};

} // namespace lumo::spooler
