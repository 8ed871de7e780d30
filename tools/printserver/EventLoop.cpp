#include "EventLoop.h"

#include <cerrno>
#include <cmath>
#include <sys/epoll.h>

namespace lumo::printserver {

EventLoop::EventLoop(double timeScale)
    : myScale(timeScale > 0 ? timeScale : 1.0), myStart(Clock::now()),
      myEpoll(epoll_create1(EPOLL_CLOEXEC)) {}

bool EventLoop::Add(int fd, uint32_t events, IoHandler handler) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    if (epoll_ctl(myEpoll.Get(), EPOLL_CTL_ADD, fd, &ev) != 0)
        return false;
    myHandlers[fd] = std::move(handler);
    return true;
}

bool EventLoop::Modify(int fd, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    return epoll_ctl(myEpoll.Get(), EPOLL_CTL_MOD, fd, &ev) == 0;
}

void EventLoop::Remove(int fd) {
    if (myHandlers.erase(fd))
        epoll_ctl(myEpoll.Get(), EPOLL_CTL_DEL, fd, nullptr);
}

EventLoop::TimerId EventLoop::After(double machineMs, std::function<void()> fn) {
    TimerId id = myNextTimer++;
    myTimers.push({Clock::now() + RealDuration(machineMs), id});
    myTimerFns.emplace(id, std::move(fn));
    return id;
}

void EventLoop::Cancel(TimerId id) {
    myTimerFns.erase(id);
}

double EventLoop::NowMs() const {
    auto real = std::chrono::duration<double, std::milli>(Clock::now() - myStart).count();
    return real * myScale;
}

EventLoop::Clock::duration EventLoop::RealDuration(double machineMs) const {
    if (machineMs < 0)
        machineMs = 0;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(machineMs / myScale));
}

int EventLoop::NextTimeoutMs() const {
    if (myTimers.empty())
        return 1000; // wake now and then; nothing depends on it
    auto left = myTimers.top().when - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    double ms = std::chrono::duration<double, std::milli>(left).count();
    return static_cast<int>(std::min(1000.0, std::ceil(ms)));
}

void EventLoop::RunDueTimers() {
    // Only the timers due when this round began: a timer that re-arms itself at 0 ms must
    // not starve the sockets.
    auto now = Clock::now();
    size_t budget = myTimers.size();
    while (budget-- > 0 && !myTimers.empty() && myTimers.top().when <= now) {
        TimerId id = myTimers.top().id;
        myTimers.pop();
        auto it = myTimerFns.find(id);
        if (it == myTimerFns.end())
            continue; // cancelled
        auto fn = std::move(it->second);
        myTimerFns.erase(it);
        fn();
        if (myStopped)
            return;
    }
}

bool EventLoop::Run() {
    constexpr int kBatch = 256;
    epoll_event events[kBatch];
    while (!myStopped) {
        int n = epoll_wait(myEpoll.Get(), events, kBatch, NextTimeoutMs());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (int i = 0; i < n && !myStopped; ++i) {
            // Looked up for every event: an earlier handler of this batch may have
            // removed (and closed) this descriptor.
            auto it = myHandlers.find(events[i].data.fd);
            if (it == myHandlers.end())
                continue;
            IoHandler handler = it->second; // the handler may remove itself
            handler(events[i].events);
        }
        if (!myStopped)
            RunDueTimers();
    }
    return true;
}

} // namespace lumo::printserver
