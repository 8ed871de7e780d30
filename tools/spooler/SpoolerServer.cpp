#include "SpoolerServer.h"

#include "ServiceLog.h"
#include "winhost/hosted.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace lumo::spooler {
namespace {

// The peer's user as the kernel saw it connect.
uint32_t PeerUid(int socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return 0xFFFFFFFF;
    return credentials.uid;
}

} // namespace

SpoolerServer::SpoolerServer(winhost::hosted::SpoolerService& service, const ServerLimits& limits)
    : myService(service), myLimits(limits) {}

SpoolerServer::~SpoolerServer() {
    // The connections' threads use this object: every one has ended before it goes.
    Shutdown(0);
    {
        std::unique_lock lock(myLock);
        myChanged.wait(lock, [&] { return myConnections.empty(); });
    }
    if (myListener >= 0)
        close(myListener);
    if (!myPath.empty())
        unlink(myPath.c_str());
}

bool SpoolerServer::Listen(std::string* error) {
    // Only a folder that no one but the machine's keepers can write to: there no other
    // user could have put a socket, a link or a file under the spooler's name.
    if (std::string problem = winhost::hosted::RunFolderProblem(); !problem.empty()) {
        *error = problem;
        return false;
    }
    myPath = winhost::hosted::SpoolerSocketPath();
    sockaddr_un address{};
    if (myPath.size() >= sizeof address.sun_path) {
        *error = "the socket's path is too long: " + myPath;
        myPath.clear();
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, myPath.c_str(), myPath.size() + 1);
    // What an ended spooler left (its lock is ours now): gone before the new socket.
    struct stat old {};
    if (lstat(myPath.c_str(), &old) == 0) {
        if (!S_ISSOCK(old.st_mode) || (old.st_uid != geteuid() && old.st_uid != 0)) {
            *error = myPath + " is not a spooler's socket";
            myPath.clear();
            return false;
        }
        unlink(myPath.c_str());
    }
    myListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (myListener < 0 ||
        bind(myListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *error = "cannot listen on " + myPath + ": " + std::strerror(errno);
        myPath.clear();
        return false;
    }
    // Every user of the machine may connect; who may do what is the service's to say.
    chmod(myPath.c_str(), 0666);
    if (listen(myListener, 64) != 0) {
        *error = "cannot listen on " + myPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void SpoolerServer::Serve() {
    for (;;) {
        int connection = accept4(myListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the clients there are go on; new ones wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::lock_guard lock(myLock);
                if (myStopping)
                    return;
                continue;
            }
            return; // the listener was shut down
        }
        Take(connection);
    }
}

void SpoolerServer::Take(int connection) {
    uint32_t uid = PeerUid(connection);
    {
        std::lock_guard lock(myLock);
        size_t& mine = myConnectionsOf[uid];
        // The system account (root, the spooler's own tools) is bounded in all only.
        if (myStopping || myConnections.size() >= myLimits.connections ||
            (uid != 0 && mine >= myLimits.connectionsOfUser)) {
            close(connection); // the client finds the server too busy
            return;
        }
        ++mine;
        myConnections.insert(connection);
    }
    // Room for a job's data in bulk (the client widens its end too).
    int buffer = 4 * 1024 * 1024;
    setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(connection, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    try {
        std::thread([this, connection, uid] {
            winhost::hosted::ServeSpoolerClient(connection, myService, myLimits.client);
            std::lock_guard lock(myLock);
            myConnections.erase(connection);
            if (--myConnectionsOf[uid] == 0)
                myConnectionsOf.erase(uid);
            close(connection);
            myChanged.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(myLock);
        myConnections.erase(connection);
        --myConnectionsOf[uid];
        close(connection);
    }
}

void SpoolerServer::Shutdown(int milliseconds) {
    std::unique_lock lock(myLock);
    myStopping = true;
    if (myListener >= 0)
        shutdown(myListener, SHUT_RDWR);
    for (int connection : myConnections)
        shutdown(connection, SHUT_RDWR);
    myChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                       [&] { return myConnections.empty(); });
}

} // namespace lumo::spooler
