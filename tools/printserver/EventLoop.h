// The single-threaded loop that runs every simulated print server of the process: one
// epoll set for all sockets and one timer heap, so that a thousand servers cost a
// thousand sockets and no threads.
#pragma once

#include "Fd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_map>
#include <vector>

namespace lumo::printserver {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using IoHandler = std::function<void(uint32_t events)>;
    using TimerId = uint64_t;

    // timeScale: how much faster than real time the machine runs; every duration given
    // to the loop is in machine milliseconds.
    explicit EventLoop(double timeScale);
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    bool Ok() const { return myEpoll.Valid(); }

    // Watches fd for the epoll events given (EPOLLIN, EPOLLOUT); the handler runs on the
    // loop thread. Modify changes the events of a watched fd; Remove stops watching.
    bool Add(int fd, uint32_t events, IoHandler handler);
    bool Modify(int fd, uint32_t events);
    void Remove(int fd);

    // Runs fn once after the given machine milliseconds. Cancel of a timer that ran or
    // was cancelled already is harmless.
    TimerId After(double machineMs, std::function<void()> fn);
    void Cancel(TimerId id);

    // Runs until Stop; returns false when epoll failed.
    bool Run();
    void Stop() { myStopped = true; }

    // Machine milliseconds since the loop was made.
    double NowMs() const;
    Clock::duration RealDuration(double machineMs) const;
    double TimeScale() const { return myScale; }

private:
    struct Timer {
        Clock::time_point when;
        TimerId id;
        bool operator>(const Timer& other) const {
            return when != other.when ? when > other.when : id > other.id;
        }
    };

    int NextTimeoutMs() const;
    void RunDueTimers();

    double myScale;
    Clock::time_point myStart;
    Fd myEpoll;
    std::unordered_map<int, IoHandler> myHandlers;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> myTimers;
    std::unordered_map<TimerId, std::function<void()>> myTimerFns;
    TimerId myNextTimer = 1;
    bool myStopped = false;
};

} // namespace lumo::printserver
