#include "ReceiveBuffer.h"

#include <algorithm>

namespace lumo::printserver {

ReceiveBuffer::ReceiveBuffer(EventLoop& loop, const BufferConfig& config)
    : myLoop(loop), myConfig(config) {}

ReceiveBuffer::~ReceiveBuffer() {
    myLoop.Cancel(myTimer);
}

uint8_t ReceiveBuffer::Free() const {
    int free = myConfig.blocks - Occupied();
    return static_cast<uint8_t>(std::clamp(free, 0, 255));
}

void ReceiveBuffer::Accept(size_t bytes) {
    ++myReceived;
    myBlocks.push_back(bytes);
    if (myConfig.paused)
        return;
    if (myConfig.drainMs <= 0) {
        myBlocks.pop_front();
        myDrainedBytes += bytes;
        return;
    }
    Schedule();
}

NicView ReceiveBuffer::View() const {
    NicView v;
    v.freeBlocks = Free();
    v.receivedCount = static_cast<uint8_t>(myReceived & 0xFF);
    uint64_t size = myConfig.v1Bytes + myDrainedBytes;
    v.v1ReceiveSize = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
    return v;
}

void ReceiveBuffer::Reconfigure(const BufferConfig& config) {
    myConfig = config;
    myLoop.Cancel(myTimer);
    myTimer = 0;
    if (myConfig.paused || myBlocks.empty())
        return;
    if (myConfig.drainMs <= 0) {
        while (!myBlocks.empty()) {
            myDrainedBytes += myBlocks.front();
            myBlocks.pop_front();
        }
        if (myOnFree)
            myOnFree();
        return;
    }
    Schedule();
}

void ReceiveBuffer::Schedule() {
    if (myTimer != 0 || myBlocks.empty() || myConfig.paused)
        return;
    myTimer = myLoop.After(myConfig.drainMs, [this] {
        myTimer = 0;
        Drain();
    });
}

void ReceiveBuffer::Drain() {
    if (myBlocks.empty() || myConfig.paused)
        return;
    myDrainedBytes += myBlocks.front();
    myBlocks.pop_front();
    Schedule();
    if (myOnFree)
        myOnFree();
}

} // namespace lumo::printserver
