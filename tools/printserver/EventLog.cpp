#include "EventLog.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lumo::printserver {

EventLog::~EventLog() {
    Close();
}

bool EventLog::Open(const std::string& path, std::string* error) {
    if (path != "-") {
        myFile.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!myFile.Valid()) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        myFd = myFile.Get();
        myToStdout = false;
    }
    myWriter = std::thread([this] { WriterLoop(); });
    return true;
}

void EventLog::Write(nlohmann::ordered_json event) {
    if (myNow)
        event["t"] = std::round(myNow(myNowContext) * 1000.0) / 1000.0;
    std::string line = event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    line += '\n';
    std::lock_guard guard(myLock);
    if (myClosing && !myWriter.joinable())
        return;
    if (myQueuedBytes + line.size() > kMaxQueuedBytes) {
        ++myDropped;
        return;
    }
    if (myDropped != myDroppedReported) {
        std::string note =
            "{\"ev\":\"dropped\",\"count\":" + std::to_string(myDropped - myDroppedReported) +
            "}\n";
        myDroppedReported = myDropped;
        myQueuedBytes += note.size();
        myQueue.push_back(std::move(note));
    }
    myQueuedBytes += line.size();
    myQueue.push_back(std::move(line));
    myWake.notify_one();
}

uint64_t EventLog::Dropped() const {
    std::lock_guard guard(myLock);
    return myDropped;
}

void EventLog::WriterLoop() {
    std::unique_lock guard(myLock);
    for (;;) {
        myWake.wait(guard, [this] { return myClosing || !myQueue.empty(); });
        if (myQueue.empty() && myClosing)
            return;
        // Take a batch, write it without the lock.
        std::string batch;
        while (!myQueue.empty() && batch.size() < (1u << 20)) {
            batch += myQueue.front();
            myQueuedBytes -= myQueue.front().size();
            myQueue.pop_front();
        }
        guard.unlock();
        const char* p = batch.data();
        size_t left = batch.size();
        while (left > 0) {
            ssize_t n = ::write(myFd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // the reader is gone: nothing more can be said
            p += n;
            left -= static_cast<size_t>(n);
        }
        guard.lock();
    }
}

void EventLog::Close() {
    {
        std::lock_guard guard(myLock);
        myClosing = true;
        myWake.notify_one();
    }
    if (myWriter.joinable())
        myWriter.join();
}

std::string EventLog::Hex(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.resize(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 15];
    }
    return out;
}

} // namespace lumo::printserver
