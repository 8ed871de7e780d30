// A socket of the process: the host's descriptor, kept non-blocking, behind a SOCKET value
// of the handle table. Blocking calls wait in poll() on the descriptor together with a
// wake-up descriptor of the socket, so that closing the socket from another thread ends
// them; the descriptors are closed with the object, that is once the last call that holds
// it has left, so a closed socket's descriptor is never reused under a running call.
#pragma once

#include "host/Clock.h"
#include "host/KernelObject.h"
#include "winhost/socket.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace winhost::host {

class SocketObject final : public KernelObject {
public:
    WINHOST_OBJECT_KIND(KernelObject)

    SocketObject(int descriptor, SocketKind kind);
    ~SocketObject() override;

    int Descriptor() const { return myDescriptor; }
    SocketKind Kind() const { return myKind; }

    enum class WaitResult { Ready, TimedOut, Closed, Failed };
    // Waits until the descriptor shows one of the poll events (or an error or hang-up),
    // the deadline passes or the socket is closed. Failed leaves errno set.
    WaitResult Wait(short events, const Deadline& deadline);

    // Marks the socket closed and wakes every call that waits on it.
    void Close();
    bool IsClosed() const { return myClosed.load(); }

    // What the platform must know of the socket's settings.
    void SetBroadcast(bool on) { myBroadcast.store(on); }
    bool AllowsBroadcast() const { return myBroadcast.load(); }
    void SetSendShutDown() { mySendShutDown.store(true); }
    bool IsSendShutDown() const { return mySendShutDown.load(); }

private:
    // The wake-up descriptor, made on the first wait; -1 where none can be made.
    int WakeDescriptor();

    const int myDescriptor;
    const SocketKind myKind;
    std::mutex myLock; // guards myWake against Close
    int myWake = -1;
    std::atomic<bool> myClosed{false};
    std::atomic<bool> myBroadcast{false};
    std::atomic<bool> mySendShutDown{false};
};

} // namespace winhost::host
