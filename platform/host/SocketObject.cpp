#include "host/SocketObject.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace winhost::host {
namespace {

// A poll() time-out for what is left of a deadline: -1 without one, rounded up, at most
// INT_MAX (a longer wait simply polls again).
int PollTimeout(const Deadline& deadline) {
    if (deadline.Infinite())
        return -1;
    long long ms = (deadline.Left().count() + 999999) / 1000000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Where no wake-up descriptor can be made, waits poll in slices and look at the flag.
constexpr int kSliceWithoutWake = 50;

} // namespace

SocketObject::SocketObject(int descriptor, SocketKind kind)
    : myDescriptor(descriptor), myKind(kind) {}

SocketObject::~SocketObject() {
    if (myWake >= 0)
        close(myWake);
    if (myDescriptor >= 0)
        close(myDescriptor);
}

int SocketObject::WakeDescriptor() {
    if (myWake < 0)
        myWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return myWake;
}

void SocketObject::Close() {
    std::lock_guard guard(myLock);
    myClosed.store(true);
    if (myWake >= 0) {
        uint64_t one = 1;
        ssize_t written = write(myWake, &one, sizeof one);
        (void)written; // a full counter already wakes every waiter
    }
}

SocketObject::WaitResult SocketObject::Wait(short events, const Deadline& deadline) {
    int wake;
    {
        // Taken under the lock that Close holds: either Close comes first and the flag
        // says so, or the wake-up descriptor exists before Close looks for it.
        std::lock_guard guard(myLock);
        if (myClosed.load())
            return WaitResult::Closed;
        wake = WakeDescriptor();
    }
    pollfd fds[2] = {{myDescriptor, events, 0}, {wake, POLLIN, 0}};
    nfds_t count = wake >= 0 ? 2 : 1;
    for (;;) {
        int timeout = PollTimeout(deadline);
        if (wake < 0 && (timeout < 0 || timeout > kSliceWithoutWake))
            timeout = kSliceWithoutWake;
        int ready = poll(fds, count, timeout);
        if (myClosed.load())
            return WaitResult::Closed;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return WaitResult::Failed;
        }
        if (ready > 0 && fds[0].revents != 0)
            return WaitResult::Ready;
        if (deadline.Passed())
            return WaitResult::TimedOut;
    }
}

} // namespace winhost::host
