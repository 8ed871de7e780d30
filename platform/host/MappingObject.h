// A file mapping: a block of shared memory of a fixed size, reached through a file
// descriptor that every view maps.
#pragma once

#include "host/KernelObject.h"

#include <cstdint>
#include <memory>

namespace winhost::host {

class MappingObject final : public KernelObject {
public:
    WINHOST_OBJECT_KIND(KernelObject)

    // Takes over the descriptor; hold keeps a named mapping's entry alive (none for an
    // unnamed one).
    MappingObject(int fd, uint64_t size, std::shared_ptr<void> hold, int entry = -1);
    ~MappingObject() override;

    int Descriptor() const { return myFd; }
    uint64_t Size() const { return mySize; }
    // The entry of a named mapping in the machine's table; -1 for an unnamed one.
    int Entry() const { return myEntry; }

private:
    int myFd;
    uint64_t mySize;
    std::shared_ptr<void> myHold;
    int myEntry;
};

} // namespace winhost::host
