// The machine-readable record of everything the simulated print servers receive and
// send: one JSON object a line. A writer thread does the blocking writes, so a slow
// reader of the log never stalls the servers; what does not fit into the bounded queue
// is counted and reported as a "dropped" event instead of growing memory.
#pragma once

#include "Fd.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace lumo::printserver {

class EventLog {
public:
    // What goes into the log, from least to most.
    enum class Level { None = 0, Jobs = 1, All = 2 };

    EventLog() = default;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;
    ~EventLog();

    // Writes to path ("-" for standard output). False with an error text when the file
    // cannot be opened.
    bool Open(const std::string& path, std::string* error);
    void SetLevel(Level level) { myLevel = level; }
    void SetLogData(bool on) { myLogData = on; }
    void SetClock(double (*now)(void*), void* context) {
        myNow = now;
        myNowContext = context;
    }

    bool Wants(Level level) const { return myLevel >= level; }
    bool WantsData() const { return myLogData && myLevel >= Level::All; }
    bool ToStdout() const { return myToStdout; }

    // Adds "t" (machine milliseconds since start) and queues the line. Always, whatever
    // the level: the caller checks Wants first.
    void Write(nlohmann::ordered_json event);

    // Writes what is queued and stops the writer.
    void Close();

    uint64_t Dropped() const;

    static std::string Hex(const uint8_t* data, size_t size);

private:
    void WriterLoop();

    static constexpr size_t kMaxQueuedBytes = 64u << 20;

    Level myLevel = Level::All;
    bool myLogData = false;
    bool myToStdout = true;
    Fd myFile;
    int myFd = 1;
    double (*myNow)(void*) = nullptr;
    void* myNowContext = nullptr;

    mutable std::mutex myLock;
    std::condition_variable myWake;
    std::deque<std::string> myQueue;
    size_t myQueuedBytes = 0;
    uint64_t myDropped = 0;
    uint64_t myDroppedReported = 0;
    bool myClosing = false;
    std::thread myWriter;
};

} // namespace lumo::printserver
