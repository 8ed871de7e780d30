// The print server's receive buffer and the printer's engine that empties it. A RIDA V2
// server holds one print data message a block, `blocks` of them (a block takes the
// largest message, 65535 bytes); a RIDA V1 server counts its buffer in bytes, `v1_bytes`
// in all. A session takes room for a message when its header arrives and fills it when
// its last byte has: only then is the block received (the running count modulo 256 that
// the basic status reports) and printable. A session that finds no room stops reading its
// socket until the engine frees some, so the sender's writes back up as on a real print
// server. The engine prints the filled blocks in order, each taking the longer of
// drain_ms and its bytes at bytes_per_s (the slow-drain fault's time instead, while that
// is on), at once when neither limits it; it stands still while paused or while the
// printer is in error.
#pragma once

#include "EventLoop.h"
#include "PrinterModel.h"
#include "ServerConfig.h"

#include <cstdint>
#include <deque>
#include <functional>

namespace lumo::printserver {

class ReceiveBuffer {
public:
    // The largest print data message: what a RIDA V1 buffer must have room for to be
    // able to take any message.
    static constexpr size_t kLargestMessage = 65535;

    ReceiveBuffer(EventLoop& loop, bool v1, const BufferConfig& config);
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;
    ~ReceiveBuffer();

    // The buffer's and the engine's settings; slowDrainMs > 0: the slow-drain fault;
    // stopped: the printer is in error and prints nothing. The block being printed
    // starts again at the new speed.
    void Configure(const BufferConfig& config, double slowDrainMs, bool stopped);

    bool HasRoom(size_t bytes) const;
    // Room for a message whose header came (the caller checked HasRoom).
    void Take(size_t bytes);
    // That message came whole: it counts as received, and the engine may print it.
    void Fill(size_t bytes);
    // A message that never came whole (its session ended): its room is given back.
    void Release(size_t bytes);
    // The printer drops what it holds and has not printed.
    void Discard();
    // The received count modulo 256 is this now.
    void SetReceivedCount(uint8_t count);

    uint8_t FreeBlocks() const;
    uint32_t FreeBytes() const;
    int Occupied() const { return myTaking + static_cast<int>(myFilled.size()); }
    uint64_t ReceivedTotal() const { return myReceived; }
    uint64_t PrintedBlocks() const { return myPrinted; }
    bool Printing() const { return !myFilled.empty() && Running(); }
    NicView View() const;

    // Runs (from the event loop, never inside a call above) after room was freed or the
    // engine started or stopped printing.
    void SetOnChange(std::function<void()> fn) { myOnChange = std::move(fn); }

private:
    bool Running() const { return !myConfig.paused && !myStopped; }
    double BlockMs(size_t bytes) const;
    void PrintNext();
    void Notify();

    EventLoop& myLoop;
    bool myV1;
    BufferConfig myConfig;
    double mySlowDrainMs = 0;
    bool myStopped = false;

    int myTaking = 0; // messages whose room is taken and that are still coming in
    uint64_t myTakingBytes = 0;
    std::deque<size_t> myFilled; // received and not yet printed, oldest first
    uint64_t myFilledBytes = 0;
    uint64_t myReceived = 0, myPrinted = 0;
    uint8_t myCountBase = 0; // the received count is (base + received) modulo 256

    EventLoop::TimerId myEngineTimer = 0, myNotifyTimer = 0;
    std::function<void()> myOnChange;
};

} // namespace lumo::printserver
