#include "ServiceLog.h"

#include "winhost/clock.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace lumo::spooler {

void ServiceLog(const char* format, ...) {
    static std::mutex lock;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    SYSTEMTIME now{};
    winhost::GetLocalTime(&now);
    std::lock_guard guard(lock);
    std::fprintf(stderr, "%04u-%02u-%02u %02u:%02u:%02u.%03u spooler: %s\n", now.wYear, now.wMonth,
                 now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, text);
    std::fflush(stderr);
}

} // namespace lumo::spooler
