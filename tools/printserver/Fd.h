// An owned file descriptor, closed by its destructor.
#pragma once

#include <unistd.h>
#include <utility>

namespace lumo::printserver {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : myFd(fd) {}
    Fd(Fd&& other) noexcept : myFd(std::exchange(other.myFd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            myFd = std::exchange(other.myFd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int Get() const { return myFd; }
    bool Valid() const { return myFd >= 0; }
    int Release() { return std::exchange(myFd, -1); }
    void Reset(int fd = -1) {
        if (myFd >= 0)
            ::close(myFd);
        myFd = fd;
    }

private:
    int myFd = -1;
};

} // namespace lumo::printserver
