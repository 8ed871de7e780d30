#include "ReceiveBuffer.h"

#include <algorithm>

namespace lumo::printserver {

ReceiveBuffer::ReceiveBuffer(EventLoop& loop, bool v1, const BufferConfig& config)
    : myLoop(loop), myV1(v1), myConfig(config), myCountBase(config.receivedStart) {}

ReceiveBuffer::~ReceiveBuffer() {
    myLoop.Cancel(myEngineTimer);
    myLoop.Cancel(myNotifyTimer);
}

void ReceiveBuffer::Configure(const BufferConfig& config, double slowDrainMs, bool stopped) {
    bool engineChanged =
        config.drainMs != myConfig.drainMs || config.bytesPerS != myConfig.bytesPerS ||
        config.paused != myConfig.paused || slowDrainMs != mySlowDrainMs || stopped != myStopped;
    myConfig = config;
    mySlowDrainMs = slowDrainMs;
    myStopped = stopped;
    if (engineChanged) {
        myLoop.Cancel(myEngineTimer);
        myEngineTimer = 0;
        PrintNext();
    }
    Notify(); // the number of blocks may have changed, or the engine started or stopped
}

bool ReceiveBuffer::HasRoom(size_t bytes) const {
    if (!myV1)
        return Occupied() < myConfig.blocks;
    // An empty buffer takes any message, also one larger than the whole buffer.
    uint64_t held = myTakingBytes + myFilledBytes;
    return held == 0 || held + bytes <= myConfig.v1Bytes;
}

void ReceiveBuffer::Take(size_t bytes) {
    ++myTaking;
    myTakingBytes += bytes;
}

void ReceiveBuffer::Fill(size_t bytes) {
    --myTaking;
    myTakingBytes -= bytes;
    ++myReceived;
    bool printing = Printing();
    myFilled.push_back(bytes);
    myFilledBytes += bytes;
    if (myEngineTimer == 0)
        PrintNext();
    if (myEngineTimer != 0 && !printing)
        Notify(); // the engine has started
}

void ReceiveBuffer::Release(size_t bytes) {
    --myTaking;
    myTakingBytes -= bytes;
    Notify();
}

void ReceiveBuffer::Discard() {
    myLoop.Cancel(myEngineTimer);
    myEngineTimer = 0;
    myFilled.clear();
    myFilledBytes = 0;
    Notify();
}

void ReceiveBuffer::SetReceivedCount(uint8_t count) {
    myCountBase = static_cast<uint8_t>(count - static_cast<uint8_t>(myReceived & 0xFF));
}

uint8_t ReceiveBuffer::FreeBlocks() const {
    return static_cast<uint8_t>(std::clamp(myConfig.blocks - Occupied(), 0, 255));
}

uint32_t ReceiveBuffer::FreeBytes() const {
    uint64_t held = myTakingBytes + myFilledBytes;
    return held >= myConfig.v1Bytes ? 0 : static_cast<uint32_t>(myConfig.v1Bytes - held);
}

NicView ReceiveBuffer::View() const {
    NicView v;
    v.freeBlocks = FreeBlocks();
    v.receivedCount = static_cast<uint8_t>((myCountBase + myReceived) & 0xFF);
    v.v1SizeField = myConfig.v1FieldFree ? FreeBytes() : myConfig.v1Bytes;
    v.busy = !HasRoom(myV1 ? kLargestMessage : 1);
    v.printing = Printing();
    return v;
}

double ReceiveBuffer::BlockMs(size_t bytes) const {
    if (mySlowDrainMs > 0)
        return mySlowDrainMs;
    double byBytes =
        myConfig.bytesPerS > 0 ? static_cast<double>(bytes) * 1000.0 / myConfig.bytesPerS : 0;
    return std::max(myConfig.drainMs, byBytes);
}

// Prints the oldest block: at once when nothing limits the engine (and so on while
// blocks are waiting), else it frees after its time.
void ReceiveBuffer::PrintNext() {
    bool freed = false;
    while (myEngineTimer == 0 && !myFilled.empty() && Running()) {
        double ms = BlockMs(myFilled.front());
        if (ms > 0) {
            myEngineTimer = myLoop.After(ms, [this] {
                myEngineTimer = 0;
                if (myFilled.empty())
                    return;
                myFilledBytes -= myFilled.front();
                myFilled.pop_front();
                ++myPrinted;
                PrintNext();
                Notify();
            });
            break;
        }
        myFilledBytes -= myFilled.front();
        myFilled.pop_front();
        ++myPrinted;
        freed = true;
    }
    if (freed)
        Notify();
}

// Deferred to the loop, so that a session that fills a block is never re-entered by the
// room that its own block freed.
void ReceiveBuffer::Notify() {
    if (myNotifyTimer != 0 || !myOnChange)
        return;
    myNotifyTimer = myLoop.After(0, [this] {
        myNotifyTimer = 0;
        myOnChange();
    });
}

} // namespace lumo::printserver
