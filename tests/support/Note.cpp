#include "support/Note.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace lumo::test {
namespace {

bool ReadableWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

} // namespace

Note::Note() {
    EXPECT_EQ(pipe(myFds), 0);
}

Note::~Note() {
    close(myFds[0]);
    close(myFds[1]);
}

void Note::Send(char c) {
    EXPECT_EQ(write(myFds[1], &c, 1), 1);
}

char Note::Receive(int ms) {
    if (!ReadableWithin(myFds[0], ms))
        return 0;
    char c = 0;
    return read(myFds[0], &c, 1) == 1 ? c : 0;
}

bool Note::SendLine(const std::string& line) {
    std::string text = line + "\n";
    return write(myFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string Note::ReceiveLine(std::chrono::milliseconds timeout) {
    std::string line;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (line.empty() || line.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        char c;
        if (left <= 0 || !ReadableWithin(myFds[0], static_cast<int>(left)) ||
            read(myFds[0], &c, 1) != 1)
            return {};
        line += c;
    }
    line.pop_back();
    return line;
}

} // namespace lumo::test
