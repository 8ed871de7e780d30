// A one-way note between a test and a child it starts (or the other way round), outside
// the objects under test: made before the child starts, so that both hold its ends.
#pragma once

#include <chrono>
#include <string>

namespace lumo::test {

class Note {
public:
    Note();
    ~Note();
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;

    void Send(char c = 'x');
    // The next note, or 0 when none came within the real milliseconds.
    char Receive(int ms = 20000);

    // A line of text (without its line break), and the next one: empty when none came
    // whole within the real time-out.
    bool SendLine(const std::string& line);
    std::string ReceiveLine(std::chrono::milliseconds timeout);

private:
    int myFds[2];
};

} // namespace lumo::test
