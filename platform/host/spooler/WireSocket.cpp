#include "host/spooler/WireSocket.h"

#include "host/Clock.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace winhost::host {
namespace {

// Waits for the socket to be ready; false when the deadline passed or the wait failed.
bool AwaitReady(int socket, short events, const Deadline& deadline) {
    for (;;) {
        pollfd p{socket, events, 0};
        int n = poll(&p, 1, deadline.PollMilliseconds());
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

bool WireSocket::Send(std::string_view head, std::string_view tail, DWORD milliseconds) {
    Deadline deadline(milliseconds);
    size_t length = head.size() + tail.size();
    char header[4];
    for (int i = 0; i < 4; ++i)
        header[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    const std::string_view parts[] = {std::string_view(header, sizeof header), head, tail};
    size_t total = sizeof header + length, sent = 0;
    while (sent < total) {
        iovec pieces[3];
        int count = 0;
        size_t skip = sent;
        for (std::string_view part : parts) {
            if (skip >= part.size()) {
                skip -= part.size();
                continue;
            }
            pieces[count++] = {const_cast<char*>(part.data()) + skip, part.size() - skip};
            skip = 0;
        }
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = static_cast<size_t>(count);
        ssize_t n = sendmsg(mySocket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            AwaitReady(mySocket, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

WireSocket::Received WireSocket::ReceiveExactly(char* into, size_t size, const Deadline& deadline,
                                                bool mayClose) {
    size_t have = 0;
    while (have < size) {
        ssize_t n = recv(mySocket, into + have, size - have, MSG_DONTWAIT);
        if (n > 0) {
            have += static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return mayClose && have == 0 ? Received::Closed : Received::Failed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Received::Failed;
        if (!AwaitReady(mySocket, POLLIN, deadline))
            return deadline.Passed() ? Received::TimedOut : Received::Failed;
    }
    return Received::Message;
}

WireSocket::Received WireSocket::Receive(std::string* body, size_t maxBody, DWORD idleMilliseconds,
                                         DWORD messageMilliseconds) {
    // The idle wait ends when the first byte is there; from then on the message's own.
    {
        Deadline idle(idleMilliseconds);
        if (!AwaitReady(mySocket, POLLIN, idle))
            return idle.Passed() ? Received::TimedOut : Received::Failed;
    }
    Deadline message(messageMilliseconds);
    char header[4];
    Received r = ReceiveExactly(header, sizeof header, message, true);
    if (r != Received::Message)
        return r;
    size_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<size_t>(static_cast<unsigned char>(header[i])) << (8 * i);
    if (length > maxBody)
        return Received::TooLarge;
    body->assign(length, '\0');
    return ReceiveExactly(body->data(), length, message, false);
}

} // namespace winhost::host
