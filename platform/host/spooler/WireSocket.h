// Messages between the spooler's client functions and the spooler process over a stream
// socket: each a 32-bit little-endian length and that many bytes. Every wait is bounded
// by the machine's milliseconds given (INFINITE: none), so a peer that stops sending or
// reading in the middle of a message costs its own connection only.
#pragma once

#include "winhost/types.h"

#include <string>
#include <string_view>

namespace winhost::host {

class Deadline;

class WireSocket {
public:
    // Not owned: the caller closes the socket.
    explicit WireSocket(int socket) : mySocket(socket) {}

    // The whole message within the time; false on any failure or when the time ran out.
    // The message is head and tail in a row (a large tail is sent from where it is).
    bool Send(const std::string& head, DWORD milliseconds) { return Send(head, {}, milliseconds); }
    bool Send(std::string_view head, std::string_view tail, DWORD milliseconds);

    enum class Received { Message, Closed, Failed, TimedOut, TooLarge };
    // Waits at most idleMilliseconds for a message to begin, then at most
    // messageMilliseconds for the rest of it. A length above maxBody is TooLarge and
    // nothing of it is read.
    Received Receive(std::string* body, size_t maxBody, DWORD idleMilliseconds,
                     DWORD messageMilliseconds);

private:
    // Exactly size bytes before the deadline; Closed only before the first byte.
    Received ReceiveExactly(char* into, size_t size, const Deadline& deadline, bool mayClose);

    int mySocket;
};

} // namespace winhost::host
