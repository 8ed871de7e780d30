// Captures the debugger output of this process, where every log record shows, so that
// tests can check what was logged.
#pragma once

#include "winhost/forksafe.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::test {

class LogCapture {
public:
    // Captures from now on; with levels set, also configures the log of this process
    // (view level, no file) so that records of those levels reach the capture.
    LogCapture();
    explicit LogCapture(int viewLevel);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every text as it reached the debugger output, line breaks included.
    std::vector<std::string> Texts() const;
    // Whether some text contains the fragment.
    bool Contains(std::string_view fragment) const;
    // How many texts contain the fragment.
    size_t Count(std::string_view fragment) const;
    void Clear();
    // All texts, one a line, for failure messages.
    std::string Dump() const;

private:
    static void Hook(const char* text, void* self);

    mutable winhost::ForkSafeMutex myLock;
    std::vector<std::string> myTexts;
};

} // namespace lumo::test
