#include "support/LogCapture.h"

#include "foundation/Log.h"

#include "winhost/debug.h"

namespace lumo::test {

LogCapture::LogCapture() { winhost::hosted::SetDebugOutputHook(&LogCapture::Hook, this); }

LogCapture::LogCapture(int viewLevel) : LogCapture() {
    Zorvik::Util::Log::Instance().Init("PMC", viewLevel, 0, nullptr, nullptr);
}

// Every record reaches the hook under the log's lock: taken here, no thread is inside the
// hook while it goes (threads of the test may still be logging when the capture ends).
LogCapture::~LogCapture() {
    std::lock_guard guard(Zorvik::Util::Log::Instance().Lock());
    winhost::hosted::SetDebugOutputHook(nullptr, nullptr);
}

void LogCapture::Hook(const char* text, void* self) {
    auto* capture = static_cast<LogCapture*>(self);
    std::lock_guard guard(capture->myLock);
    capture->myTexts.emplace_back(text);
}

std::vector<std::string> LogCapture::Texts() const {
    std::lock_guard guard(myLock);
    return myTexts;
}

bool LogCapture::Contains(std::string_view fragment) const { return Count(fragment) > 0; }

size_t LogCapture::Count(std::string_view fragment) const {
    std::lock_guard guard(myLock);
    size_t n = 0;
    for (const std::string& t : myTexts)
        n += t.find(fragment) != std::string::npos;
    return n;
}

void LogCapture::Clear() {
    std::lock_guard guard(myLock);
    myTexts.clear();
}

std::string LogCapture::Dump() const {
    std::lock_guard guard(myLock);
    std::string all;
    for (const std::string& t : myTexts) {
        all += t;
        if (all.empty() || all.back() != '\n')
            all += '\n';
    }
    return all;
}

} // namespace lumo::test
