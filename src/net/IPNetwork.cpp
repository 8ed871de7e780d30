#include "net/IPNetwork.h"

#include "foundation/BlockTrace.h"
#include "foundation/ElapsedTime.h"
#include "winhost/errors.h"
#include "winhost/handle.h"
#include "winhost/sync.h"

#include <string>

namespace Zorvik::Net {
namespace {

using Util::BlockTrace;

constexpr DWORD kNoLimit = 0xFFFFFFFF;
constexpr DWORD kShutdownWait = 1000;
constexpr DWORD kDrainScratch = 255;
constexpr DWORD kAfterDrainReceiveWait = 500;

// The system's message for the last socket error, without its line break.
std::string LastErrorText() {
    DWORD code = static_cast<DWORD>(winhost::WSAGetLastError());
    std::string text(winhost::SystemMessage(code));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

} // namespace

IPNetwork::IPNetwork() : myClosedEvent(winhost::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

IPNetwork::~IPNetwork() {
    myReceiveWait = Wait{};
    mySendWait = Wait{};
    Close();
    if (myClosedEvent)
        winhost::CloseHandle(myClosedEvent);
}

IPNetwork::Wait IPNetwork::MakeWait(DWORD aMilliSeconds) {
    Wait wait;
    if (aMilliSeconds != kNoLimit) {
        wait.set = true;
        wait.seconds = aMilliSeconds / 1000;
        wait.microSeconds = (aMilliSeconds % 1000) * 1000;
    }
    return wait;
}

DWORD IPNetwork::WaitMilliSeconds(const Wait& aWait) {
    return aWait.set ? aWait.seconds * 1000 + aWait.microSeconds / 1000 : INFINITE;
}

void IPNetwork::SetTimeouts(DWORD aReceiveMilliSeconds, DWORD aSendMilliSeconds) {
    myReceiveWait = MakeWait(aReceiveMilliSeconds);
    mySendWait = MakeWait(aSendMilliSeconds);
}

void IPNetwork::SetTimeout(DWORD aMilliSeconds) {
    SetTimeouts(aMilliSeconds, aMilliSeconds);
}

bool IPNetwork::OpenConnection(const IPAddress& anAddress) {
    BlockTrace trace("IPNetwork::OpenConnection");
    trace.Write_T("Connect to '%s'", anAddress.ToString().c_str());
    Close(); // a socket still open from before is not left behind
    myCancelled = false;
    myClosed = false;
    SOCKET socket = winhost::OpenSocket(winhost::SocketKind::Stream);
    if (socket == INVALID_SOCKET) {
        trace.Write_E("socket failed, %s", LastErrorText().c_str());
        return false;
    }
    // Kept before the connect, so that Cancel from another thread ends a connect that
    // waits for an answer.
    mySocket = socket;
    if (winhost::ConnectSocket(socket, anAddress.GetSockAddr()) != 0) {
        if (!myCancelled && !myClosed)
            trace.Write_E("no connection to %s, %s", anAddress.ToString().c_str(),
                          LastErrorText().c_str());
        CloseSocketOf(socket);
        return false;
    }
    // Print-session messages are small and answered by the peer: held back for
    // coalescing, each would wait for the peer's delayed acknowledgement.
    winhost::SetSocketOption(socket, winhost::SocketOption::NoDelay, 1);
    Attach(socket);
    return true;
}

void IPNetwork::Attach(SOCKET aSocket) {
    mySocket = aSocket;
    GetLocalSocketAddress(aSocket, myLocalAddress);
    GetRemoteSocketAddress(aSocket, myRemoteAddress);
    myCancelled = false;
    myClosed = false;
    winhost::ResetEvent(myClosedEvent);
}

bool IPNetwork::WaitForSocket(bool aForSending, bool& aTimedOut) {
    BlockTrace trace("IPNetwork::WaitForSocket");
    aTimedOut = false;
    DWORD wait = WaitMilliSeconds(aForSending ? mySendWait : myReceiveWait);
    int ready = winhost::WaitForSocket(mySocket, aForSending, wait);
    if (myCancelled)
        return false;
    if (ready == 1)
        return true;
    if (ready == 0) {
        aTimedOut = true;
        return false;
    }
    trace.Write_E("Select failed, %s", LastErrorText().c_str());
    return false;
}

bool IPNetwork::Receive(void* aBuffer, DWORD aSize, DWORD& aReceived, bool anAcceptTimeout) {
    BlockTrace trace("IPNetwork::Receive");
    aReceived = 0;
    if (aSize == 0)
        return true;
    bool timedOut = false;
    if (!WaitForSocket(false, timedOut)) {
        if (timedOut && anAcceptTimeout)
            return true;
        trace.Write_T("WaitForSockets failed");
        return false;
    }
    int count = winhost::ReceiveOnSocket(mySocket, aBuffer, static_cast<int>(aSize));
    if (myCancelled) {
        winhost::SetEvent(myClosedEvent);
        return false;
    }
    if (myClosed) {
        aReceived = 0;
        winhost::SetEvent(myClosedEvent);
        return true;
    }
    if (count < 0) {
        trace.Write_E("there was a receive error for %s, %s", myRemoteAddress.ToString().c_str(),
                      LastErrorText().c_str());
        return false;
    }
    aReceived = static_cast<DWORD>(count);
    if (count == 0)
        winhost::SetEvent(myClosedEvent);
    return true;
}

bool IPNetwork::ReceiveComplete(void* aBuffer, DWORD aSize, bool& aClosed) {
    BlockTrace trace("IPNetwork::ReceiveComplete");
    aClosed = false;
    DWORD have = 0;
    while (have < aSize) {
        DWORD got = 0;
        if (!Receive(static_cast<BYTE*>(aBuffer) + have, aSize - have, got, false)) {
            trace.Write_E("Failed to read");
            return false;
        }
        if (got == 0) {
            aClosed = true;
            return true;
        }
        have += got;
    }
    return true;
}

bool IPNetwork::Send(const void* aBytes, DWORD aLength) {
    winhost::WSABUF piece{aLength, static_cast<const char*>(aBytes)};
    return SendPieces(&piece, 1, aLength);
}

bool IPNetwork::Send(const void* aHeader, DWORD aHeaderLength, const void* aData, DWORD aLength) {
    winhost::WSABUF pieces[2] = {{aHeaderLength, static_cast<const char*>(aHeader)},
                                 {aLength, static_cast<const char*>(aData)}};
    return SendPieces(pieces, 2, aHeaderLength + aLength);
}

bool IPNetwork::SendPieces(const winhost::WSABUF* thePieces, DWORD aCount, DWORD aTotal) {
    BlockTrace trace("IPNetwork::Send");
    bool timedOut = false;
    if (!WaitForSocket(true, timedOut)) {
        trace.Write_T("WaitForSockets failed");
        return false;
    }
    // The send wait also bounds the send itself: a peer that stops reading cannot hold
    // the caller for ever.
    int sent =
        winhost::SendGatheredOnSocket(mySocket, thePieces, aCount, WaitMilliSeconds(mySendWait));
    if (sent >= 0 && static_cast<DWORD>(sent) == aTotal)
        return true;
    if (!myCancelled)
        trace.Write_E("there was a send error for %s, %s", myRemoteAddress.ToString().c_str(),
                      LastErrorText().c_str());
    return false;
}

bool IPNetwork::SendDatagram(const IPAddress& aDestination, const void* aBytes, DWORD aLength) {
    BlockTrace trace("IPNetwork::SendDatagram");
    SOCKET socket = winhost::OpenSocket(winhost::SocketKind::Datagram);
    if (socket == INVALID_SOCKET) {
        trace.Write_E("Socket failed, %s", LastErrorText().c_str());
        return false;
    }
    winhost::SetSocketOption(socket, winhost::SocketOption::Broadcast, 1); // may fail
    int sent = winhost::SendDatagram(socket, aBytes, static_cast<int>(aLength),
                                     aDestination.GetSockAddr());
    if (sent < 0 || static_cast<DWORD>(sent) != aLength) {
        trace.Write_E("Send error to '%s', %s", aDestination.ToString().c_str(),
                      LastErrorText().c_str());
        winhost::CloseSocket(socket);
        return false;
    }
    GetLocalSocketAddress(socket, myLocalAddress);
    myRemoteAddress = aDestination;
    winhost::CloseSocket(socket);
    return true;
}

bool IPNetwork::SendDatagram(USHORT aLocalPort, const IPAddress& aDestination, const void* aBytes,
                             DWORD aLength) {
    BlockTrace trace("IPNetwork::SendDatagram");
    winhost::SOCKADDR_IN local{};
    winhost::DatagramStep step = winhost::DatagramStep::None;
    int sent = winhost::SendDatagramFromPort(aLocalPort, aDestination.GetSockAddr(), aBytes,
                                             static_cast<int>(aLength), &local, &step);
    if (sent >= 0 && static_cast<DWORD>(sent) == aLength) {
        myLocalAddress = IPAddress(local);
        myRemoteAddress = aDestination;
        return true;
    }
    std::string error = LastErrorText();
    switch (step) {
    case winhost::DatagramStep::Create:
        trace.Write_E("Socket failed, %s", error.c_str());
        break;
    case winhost::DatagramStep::Broadcast:
        trace.Write_E("Socket error for setsockopt SO_BROADCAST, error, %s", error.c_str());
        break;
    case winhost::DatagramStep::ReuseAddress:
        trace.Write_E("Socket error for setsockopt SO_REUSEADDR, error, %s", error.c_str());
        break;
    case winhost::DatagramStep::Bind:
        trace.Write_E("Bind error, %s", error.c_str());
        break;
    default:
        trace.Write_E("Send error to '%s', %s", aDestination.ToString().c_str(), error.c_str());
        break;
    }
    return false;
}

bool IPNetwork::OpenReceiveDatagramShared(USHORT aPort) {
    BlockTrace trace("IPNetwork::OpenReceiveDatagramShared");
    Close();
    myCancelled = false;
    myClosed = false;
    SOCKET socket = winhost::OpenSocket(winhost::SocketKind::Datagram);
    if (socket == INVALID_SOCKET) {
        trace.Write_E("Socket failed, %s", LastErrorText().c_str());
        return false;
    }
    mySocket = socket;
    if (winhost::SetSocketOption(socket, winhost::SocketOption::ReuseAddress, 1) != 0) {
        trace.Write_E("Socket error for setsockopt SO_REUSEADDR, error, %s",
                      LastErrorText().c_str());
        CloseSocketOf(socket);
        return false;
    }
    if (winhost::SetSocketOption(socket, winhost::SocketOption::Broadcast, 1) != 0)
        trace.Write_E("Socket error for SO_BROADCAST SO_REUSEADDR, error, %s",
                      LastErrorText().c_str());
    else
        trace.Write_T("Broadcast enabled");
    if (winhost::BindSocket(socket, winhost::MakeSocketAddress(winhost::kAddressAny, aPort)) != 0) {
        trace.Write_E("Bind error, %s", LastErrorText().c_str());
        CloseSocketOf(socket);
        return false;
    }
    // A whole network answering one broadcast arrives at once: the default buffer would
    // drop part of it.
    int granted = 0;
    winhost::SetSocketOption(socket, winhost::SocketOption::ReceiveBuffer, kDatagramReceiveBuffer);
    if (winhost::GetSocketOption(socket, winhost::SocketOption::ReceiveBuffer, &granted) == 0)
        trace.Write_T("Receive buffer %d bytes", granted);
    GetLocalSocketAddress(socket, myLocalAddress);
    return true;
}

bool IPNetwork::ReceiveDatagram(void* aBuffer, DWORD aSize, DWORD& aLength) {
    BlockTrace trace("IPNetwork::ReceiveDatagram");
    aLength = 0;
    bool timedOut = false;
    if (!WaitForSocket(false, timedOut)) {
        if (!myCancelled)
            trace.Write_T("WaitForSockets failed");
        return false;
    }
    winhost::SOCKADDR_IN from{};
    SOCKET socket = mySocket;
    int count = winhost::ReceiveDatagram(socket, aBuffer, static_cast<int>(aSize), &from);
    if (myCancelled)
        return false;
    if (count < 0) {
        trace.Write_E("Receive error: %s", LastErrorText().c_str());
        return false;
    }
    myRemoteAddress = IPAddress(from);
    GetLocalSocketAddress(socket, myLocalAddress);
    aLength = static_cast<DWORD>(count);
    return true;
}

bool IPNetwork::ShutdownConnection() {
    BlockTrace trace("IPNetwork::ShutdownConnection");
    winhost::ShutdownSocket(mySocket, winhost::SocketDirection::Send);
    if (winhost::WaitForSingleObject(myClosedEvent, kShutdownWait) == winhost::WAIT_OBJECT_0)
        trace.Write_T("closed");
    else
        trace.Write_E("Failed to wait for close");
    return true;
}

bool IPNetwork::ShutdownConnectionWait() {
    DrainEnd end = DrainEnd::Closed;
    return ShutdownConnectionWait(end);
}

bool IPNetwork::ShutdownConnectionWait(DrainEnd& anEnd) {
    BlockTrace trace("IPNetwork::ShutdownConnectionWait");
    winhost::ShutdownSocket(mySocket, winhost::SocketDirection::Send);
    mySendWait = Wait{};
    // The drain ends when the peer closes, a receive fails or Cancel comes, and at the
    // latest after kDrainBound: a peer that never closes must not hold the caller for ever.
    DWORD start = Threads::NowTicks();
    BYTE scratch[kDrainScratch];
    for (;;) {
        DWORD left = Threads::RemainingTicks(start, kDrainBound);
        myReceiveWait = MakeWait(left);
        DWORD got = 0;
        if (left == 0 || !Receive(scratch, sizeof scratch, got, false)) {
            trace.Write_T("Chanel not closed by remote reply");
            anEnd = left == 0 ? DrainEnd::TimedOut : DrainEnd::Failed;
            break;
        }
        if (got == 0) {
            trace.Write_T("Remote reply closed the chanel");
            anEnd = DrainEnd::Closed;
            break;
        }
    }
    myReceiveWait = MakeWait(kAfterDrainReceiveWait);
    mySendWait = Wait{};
    return true;
}

void IPNetwork::Close() {
    myClosed = true;
    SOCKET socket = mySocket.exchange(INVALID_SOCKET);
    if (socket != INVALID_SOCKET)
        winhost::CloseSocket(socket);
}

void IPNetwork::Cancel() {
    BlockTrace trace("IPNetwork::Cancel");
    myCancelled = true;
    Close();
}

void IPNetwork::CloseSocketOf(SOCKET aSocket) {
    // Only the socket that is still this object's: a Close from another thread may have
    // taken it already.
    SOCKET expected = aSocket;
    if (mySocket.compare_exchange_strong(expected, INVALID_SOCKET))
        winhost::CloseSocket(aSocket);
}

void IPNetwork::GetLocalSocketAddress(SOCKET aSocket, IPAddress& anAddress) {
    BlockTrace trace("IPNetwork::GetLocalSocketAddress");
    winhost::SOCKADDR_IN a{};
    if (winhost::GetSocketLocalAddress(aSocket, &a) != 0) {
        trace.Write_E("Failed, %s", LastErrorText().c_str());
        return;
    }
    anAddress = IPAddress(a);
}

void IPNetwork::GetRemoteSocketAddress(SOCKET aSocket, IPAddress& anAddress) {
    BlockTrace trace("IPNetwork::GetRemoteSocketAddress");
    winhost::SOCKADDR_IN a{};
    if (winhost::GetSocketPeerAddress(aSocket, &a) != 0) {
        trace.Write_E("Failed, %s", LastErrorText().c_str());
        return;
    }
    anAddress = IPAddress(a);
}

bool IPNetwork::IsTcpIpInitialized() {
    IPNetwork probe;
    return probe.SendDatagram(IPAddress(0xFFFFFFFF, 0), "", 0);
}

} // namespace Zorvik::Net
