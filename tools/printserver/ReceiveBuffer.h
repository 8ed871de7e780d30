// The print server's receive buffer, which the monitor's flow control paces by. Each
// print data message takes one block; the printer frees one block every drain period
// (at once when the period is 0, never while paused). A session whose next message
// finds no free block stops reading its socket until one frees, so the monitor's sends
// back up as they would on a real print server.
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
    ReceiveBuffer(EventLoop& loop, const BufferConfig& config);
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;
    ~ReceiveBuffer();

    bool HasRoom() const { return Free() > 0; }
    uint8_t Free() const;
    int Occupied() const { return static_cast<int>(myBlocks.size()); }
    uint32_t ReceivedTotal() const { return myReceived; }

    // One print data message of the given size came in; takes a block (the caller has
    // checked HasRoom).
    void Accept(size_t bytes);

    // RIDA V1: a reservation starts the byte budget again.
    void Reserve() { myDrainedBytes = 0; }

    NicView View() const;

    // The configuration changed (blocks, drain period, pause).
    void Reconfigure(const BufferConfig& config);

    // Runs whenever a block was freed.
    void SetOnFree(std::function<void()> fn) { myOnFree = std::move(fn); }

private:
    void Drain();
    void Schedule();

    EventLoop& myLoop;
    BufferConfig myConfig;
    std::deque<size_t> myBlocks; // sizes of the messages held, oldest first; at most 255
    uint32_t myReceived = 0;
    uint64_t myDrainedBytes = 0;
    EventLoop::TimerId myTimer = 0;
    std::function<void()> myOnFree;
};

} // namespace lumo::printserver
