#include "ControlChannel.h"

#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumo::printserver {

using json = nlohmann::ordered_json;

ControlChannel::ControlChannel(EventLoop& loop, EventLog& log, Handler handler)
    : myLoop(loop), myLog(log), myHandler(std::move(handler)) {}

ControlChannel::~ControlChannel() {
    for (auto& [fd, client] : myClients)
        myLoop.Remove(fd);
    if (myListener.Valid()) {
        myLoop.Remove(myListener.Get());
        ::unlink(myPath.c_str());
    }
    if (myStdinWatched)
        myLoop.Remove(0);
}

bool ControlChannel::Listen(const std::string& path, std::string* error) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) {
        *error = "control socket path too long: " + path;
        return false;
    }
    std::memcpy(a.sun_path, path.c_str(), path.size());
    myListener.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::unlink(path.c_str()); // a socket left behind by a simulator that was killed
    if (!myListener.Valid() ||
        bind(myListener.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(myListener.Get(), 8) != 0) {
        *error = "cannot listen on control socket " + path + ": " + std::strerror(errno);
        myListener.Reset();
        return false;
    }
    myPath = path;
    myLoop.Add(myListener.Get(), EPOLLIN, [this](uint32_t) { OnAccept(); });
    return true;
}

bool ControlChannel::WatchStdin(std::function<void()> onEnd, std::string* error) {
    myStdinEnd = std::move(onEnd);
    if (!myLoop.Add(0, EPOLLIN, [this](uint32_t) { OnStdin(); })) {
        *error = std::string("cannot watch standard input (a pipe or terminal is needed): ") +
                 std::strerror(errno);
        return false;
    }
    myStdinWatched = true;
    return true;
}

json ControlChannel::Execute(const std::string& line) {
    json command;
    try {
        command = json::parse(line);
    } catch (const json::exception& e) {
        return {{"ok", false}, {"error", std::string("not JSON: ") + e.what()}};
    }
    if (!command.is_object())
        return {{"ok", false}, {"error", "a command is a JSON object"}};
    json reply;
    try {
        reply = myHandler(command);
    } catch (const std::exception& e) {
        reply = {{"ok", false}, {"error", e.what()}};
    }
    if (command.contains("id"))
        reply["id"] = command["id"];
    return reply;
}

void ControlChannel::OnAccept() {
    for (;;) {
        Fd fd(accept4(myListener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.Valid())
            return;
        if (myClients.size() >= kMaxClients)
            continue; // closed at once
        int raw = fd.Get();
        myClients[raw].fd = std::move(fd);
        myLoop.Add(raw, EPOLLIN, [this, raw](uint32_t ev) { OnClient(raw, ev); });
    }
}

void ControlChannel::DropClient(int fd) {
    myLoop.Remove(fd);
    myClients.erase(fd);
}

void ControlChannel::OnClient(int fd, uint32_t events) {
    auto it = myClients.find(fd);
    if (it == myClients.end())
        return;
    Client& c = it->second;
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            DropClient(fd);
            return;
        }
        if (n > 0)
            c.in.append(buf, static_cast<size_t>(n));
        size_t end;
        while ((end = c.in.find('\n')) != std::string::npos) {
            std::string line = c.in.substr(0, end);
            c.in.erase(0, end + 1);
            if (line.empty())
                continue;
            c.out += Execute(line).dump() + "\n";
        }
        if (c.in.size() > kMaxLine || c.out.size() > kMaxOut) {
            DropClient(fd);
            return;
        }
    }
    while (!c.out.empty()) {
        ssize_t n = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                break;
            DropClient(fd);
            return;
        }
        c.out.erase(0, static_cast<size_t>(n));
    }
    myLoop.Modify(fd, EPOLLIN | (c.out.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT)));
}

void ControlChannel::OnStdin() {
    char buf[4096];
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        myLoop.Remove(0);
        myStdinWatched = false;
        if (myStdinEnd)
            myStdinEnd();
        return;
    }
    myStdinLine.append(buf, static_cast<size_t>(n));
    size_t end;
    while ((end = myStdinLine.find('\n')) != std::string::npos) {
        std::string line = myStdinLine.substr(0, end);
        myStdinLine.erase(0, end + 1);
        if (line.empty())
            continue;
        json reply = {{"ev", "reply"}};
        reply.update(Execute(line));
        myLog.Write(reply);
    }
    if (myStdinLine.size() > kMaxLine) {
        json reply = {{"ev", "reply"}, {"ok", false}, {"error", "command line too long"}};
        myLog.Write(reply);
        myStdinLine.clear();
    }
}

} // namespace lumo::printserver
