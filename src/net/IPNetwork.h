// One socket with the system's rules for waiting, time-outs, cancellation and closing.
// TCP connections (the print session, raw printing) and UDP datagrams (requests and the
// listeners of the dispatchers) both go through it.
//
// An object is used by one thread at a time, with two exceptions: Cancel (or Close) may be
// called from any thread to end a wait or a blocking call of the thread that uses the
// socket (the flags tell that call why), and ShutdownConnection may run while another
// thread is inside Receive (the closed event passes the news).
//
// Every operation reports failure by its result after logging; none throws. Cancellation
// is not an error: operations that find the object cancelled fail without a message.
#pragma once

#include "net/IPAddress.h"
#include "winhost/socket.h"
#include "winhost/types.h"

#include <atomic>

namespace Zorvik::Net {

class IPNetwork {
public:
    IPNetwork();
    virtual ~IPNetwork();

    IPNetwork(const IPNetwork&) = delete;
    IPNetwork& operator=(const IPNetwork&) = delete;

    // Both waits in milliseconds; 0xFFFFFFFF removes a limit.
    void SetTimeouts(DWORD aReceiveMilliSeconds, DWORD aSendMilliSeconds);
    void SetTimeout(DWORD aMilliSeconds);

    // A TCP connection to the address (with TCP_NODELAY: the print session's messages go
    // out at once, not held back for coalescing).
    bool OpenConnection(const IPAddress& anAddress);
    // Adopts a connected socket.
    void Attach(SOCKET aSocket);
    // Sends the whole block on the connection.
    bool Send(const void* aBytes, DWORD aLength);
    // Sends a header and its data in one gathered write: the bytes on the wire are those of
    // the two sends in a row, without a pause between them.
    bool Send(const void* aHeader, DWORD aHeaderLength, const void* aData, DWORD aLength);
    // One receive. With anAcceptTimeout, a receive wait that runs out is success with 0
    // bytes; without, it is failure.
    bool Receive(void* aBuffer, DWORD aSize, DWORD& aReceived, bool anAcceptTimeout);
    // Exactly aSize bytes unless the peer closes first (then aClosed, with what came).
    bool ReceiveComplete(void* aBuffer, DWORD aSize, bool& aClosed);
    // Waits (with the send or the receive wait) until the socket can be written or read.
    bool WaitForSocket(bool aForSending, bool& aTimedOut);

    // One datagram from a socket of its own (broadcast allowed).
    bool SendDatagram(const IPAddress& aDestination, const void* aBytes, DWORD aLength);
    // The same from a fixed local port: a peer that answers to the datagram's source port
    // reaches that port.
    bool SendDatagram(USHORT aLocalPort, const IPAddress& aDestination, const void* aBytes,
                      DWORD aLength);
    // A UDP socket for receiving on the port (0: the system chooses), shared with other
    // sockets and processes, with a receive buffer as large as the system allows.
    bool OpenReceiveDatagramShared(USHORT aPort);
    // One datagram; the sender becomes the remote address.
    bool ReceiveDatagram(void* aBuffer, DWORD aSize, DWORD& aLength);

    // Half-close, then at most 1000 ms for a concurrent Receive to see the peer close.
    bool ShutdownConnection();
    // Half-close, then drain what the peer still sends until it closes, a receive fails,
    // Cancel, or kDrainBound has passed.
    bool ShutdownConnectionWait();
    // How a drain ended: the peer closed in order, a receive failed (a reset, a cancel), or
    // the peer did not close within kDrainBound.
    enum class DrainEnd { Closed, Failed, TimedOut };
    bool ShutdownConnectionWait(DrainEnd& anEnd);
    void Close();
    // Makes pending and later operations fail quietly; closes the socket.
    void Cancel();

    // The socket's local or peer address; on failure logged and aAddress left unchanged.
    void GetLocalSocketAddress(SOCKET aSocket, IPAddress& aAddress);
    void GetRemoteSocketAddress(SOCKET aSocket, IPAddress& anAddress);
    IPAddress GetRemoteAddress() const { return myRemoteAddress; }
    IPAddress GetLocalAddress() const { return myLocalAddress; }

    bool IsCancelled() const { return myCancelled.load(); }
    bool IsOpen() const { return mySocket.load() != INVALID_SOCKET; }

    // Whether the network can broadcast (the port-configuration entry points ask first).
    static bool IsTcpIpInitialized();

    // The longest ShutdownConnectionWait drains a peer that does not close (machine ms).
    static constexpr DWORD kDrainBound = 120000;
    // The receive buffer asked for on the listening sockets of the dispatchers: a burst of
    // alive messages from a whole network fits.
    static constexpr int kDatagramReceiveBuffer = 8 * 1024 * 1024;

private:
    // A wait of seconds and microseconds; absent means without limit.
    struct Wait {
        bool set = false;
        DWORD seconds = 0;
        DWORD microSeconds = 0;
    };
    static Wait MakeWait(DWORD aMilliSeconds);
    static DWORD WaitMilliSeconds(const Wait& aWait);
    bool SendPieces(const winhost::WSABUF* thePieces, DWORD aCount, DWORD aTotal);
    void CloseSocketOf(SOCKET aSocket);

    HANDLE myClosedEvent;
    IPAddress myRemoteAddress;
    IPAddress myLocalAddress;
    std::atomic<bool> myCancelled{false};
    std::atomic<bool> myClosed{false};
    Wait myReceiveWait;
    Wait mySendWait;
    std::atomic<SOCKET> mySocket{INVALID_SOCKET};
};

} // namespace Zorvik::Net
