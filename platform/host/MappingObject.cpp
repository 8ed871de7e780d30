#include "host/MappingObject.h"

#include <unistd.h>

namespace winhost::host {

MappingObject::MappingObject(int fd, uint64_t size, std::shared_ptr<void> hold, int entry)
    : myFd(fd), mySize(size), myHold(std::move(hold)), myEntry(entry) {}

MappingObject::~MappingObject() {
    if (myFd >= 0)
        close(myFd);
}

} // namespace winhost::host
