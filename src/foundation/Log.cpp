#include "foundation/Log.h"

#include "foundation/LogHold.h"
#include "winhost/clock.h"
#include "winhost/crt.h"
#include "winhost/debug.h"
#include "winhost/lasterror.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

namespace Zorvik::Util {
namespace {

// Copies a text into fixed storage; false (and an empty text) when it does not fit, so
// that a cut path never names another file.
bool CopyFixed(char* target, size_t size, const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    if (n >= size) {
        target[0] = '\0';
        return false;
    }
    std::memcpy(target, text ? text : "", n + 1);
    return true;
}

// Reads the number of the next record from the last bytes of a log file: white space,
// up to eight decimal digits. A file that does not end this way was not written by us.
bool ParseRecordNumber(const char* tail, int* number) {
    const char* p = tail;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    int digits = 0;
    long value = 0;
    while (digits < 8 && std::isdigit(static_cast<unsigned char>(p[digits]))) {
        value = value * 10 + (p[digits] - '0');
        ++digits;
    }
    if (digits == 0)
        return false;
    *number = static_cast<int>(value);
    return true;
}

// Appends value in decimal, at least width digits (as "%0*d" of a value that is not
// negative).
char* PutDecimal(char* at, const char* end, unsigned value, int width) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n < width)
        digits[n++] = '0';
    while (n > 0 && at < end)
        *at++ = digits[--n];
    return at;
}

char* PutText(char* at, const char* end, const char* text) {
    while (*text && at < end)
        *at++ = *text++;
    return at;
}

// One record as "%02d:%02d:%02d:%03d\t%02d%02d %s\t\n%08d\t" formats it (time, date,
// text, number of the next record), cut to the buffer: its length.
size_t FormatRecord(char* buffer, size_t size, const SYSTEMTIME& t, const char* text, int next) {
    char* at = buffer;
    const char* end = buffer + size - 1;
    at = PutDecimal(at, end, t.wHour, 2);
    at = PutText(at, end, ":");
    at = PutDecimal(at, end, t.wMinute, 2);
    at = PutText(at, end, ":");
    at = PutDecimal(at, end, t.wSecond, 2);
    at = PutText(at, end, ":");
    at = PutDecimal(at, end, t.wMilliseconds, 3);
    at = PutText(at, end, "\t");
    at = PutDecimal(at, end, t.wMonth, 2);
    at = PutDecimal(at, end, t.wDay, 2);
    at = PutText(at, end, " ");
    at = PutText(at, end, text);
    at = PutText(at, end, "\t\n");
    at = PutDecimal(at, end, static_cast<unsigned>(next), 8);
    at = PutText(at, end, "\t");
    *at = '\0';
    return static_cast<size_t>(at - buffer);
}

// The last-error value is the caller's: logging never changes it.
class LastErrorKeeper {
public:
    LastErrorKeeper() : mySaved(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(mySaved); }

private:
    DWORD mySaved;
};

} // namespace

Log& Log::Instance() {
    // Static storage and no destructor: the log serves to the very end of the process or
    // module, and allocates nothing.
    alignas(Log) static unsigned char storage[sizeof(Log)];
    static Log* theLog = new (storage) Log;
    // Its lock leaves the platform's fork hooks only once the module goes: a static made
    // right after the log is destroyed after every static made later, everything that
    // logs, when the module is unloaded (or the program ends).
    struct LockRetirement {
        winhost::ForkSafeLock& lock;
        ~LockRetirement() { lock.LeaveForkHooks(); }
    };
    static LockRetirement theRetirement{theLog->myLock};
    return *theLog;
}
// Made while the program or module loads, before its threads: a forked copy of a process
// never finds it half-made (winhost/forksafe.h).
[[maybe_unused]] static const bool theLogMadeAtLoad = (Log::Instance(), true);

void Log::Init(const char* instanceName, int viewLevel, int fileLevel, const char* logFilePath,
               const char* backupFilePath) {
    try {
        std::lock_guard guard(myLock);
        CopyFixed(myInstanceName, sizeof myInstanceName, instanceName);
        myViewLevel = viewLevel;
        bool haveLog = logFilePath && *logFilePath &&
                       CopyFixed(myLogFilePath, sizeof myLogFilePath, logFilePath);
        if (!haveLog) {
            ClearFiles();
            return;
        }
        if (!backupFilePath ||
            !CopyFixed(myBackupFilePath, sizeof myBackupFilePath, backupFilePath))
            myBackupFilePath[0] = '\0';
        myFileLevel = fileLevel;
    } catch (...) {
        winhost::OutputDebugStringA("LOG:E:Log::Init - unhandled error\n");
    }
}

void Log::SetLevels(int viewLevel, int fileLevel) {
    std::lock_guard guard(myLock);
    myViewLevel = viewLevel;
    if (myLogFilePath[0])
        myFileLevel = fileLevel;
    else
        ClearFiles();
}

void Log::Close() {
    try {
        std::lock_guard guard(myLock);
        myInstanceName[0] = '\0';
        myViewLevel = 0;
        ClearFiles();
    } catch (...) {
        winhost::OutputDebugStringA("LOG:E:Log::Init - unhandled error\n");
    }
}

void Log::DeleteFiles() {
    std::lock_guard guard(myLock);
    myFileLevel = 0;
    if (myLogFilePath[0])
        winhost::CrtRemove(myLogFilePath);
    if (myBackupFilePath[0])
        winhost::CrtRemove(myBackupFilePath);
}

void Log::ClearFiles() {
    myFileLevel = 0;
    myLogFilePath[0] = '\0';
    myBackupFilePath[0] = '\0';
}

void Log::Write(int level, const char* tag, const char* blockName, const char* format,
                va_list args) {
    if (!Wants(level)) // decided before the lock: no contention while logging is off
        return;
    try {
        std::lock_guard guard(myLock);
        if (!Wants(level))
            return;
        LastErrorKeeper keeper;
        char text[kMessageSize];
        int used = std::snprintf(text, sizeof text, "%s%s%s%s", myInstanceName, tag ? tag : "",
                                 blockName ? blockName : "", blockName && *blockName ? " - " : "");
        size_t length = std::min(static_cast<size_t>(std::max(used, 0)), sizeof text - 1);
        if (length < sizeof text - 1) {
            int n = std::vsnprintf(text + length, sizeof text - length, format ? format : "", args);
            length = std::min(length + static_cast<size_t>(std::max(n, 0)), sizeof text - 1);
        }
        if (LogHold* hold = LogHold::OfThisThread()) {
            text[length] = '\0';
            hold->Keep(level, tag, text);
            return;
        }
        Output(level, text, length);
    } catch (...) {
        char text[kMessageSize];
        std::snprintf(text, sizeof text, "LOG:E:Log::Write - unhandled error - %d::%s::%s::%s\n",
                      level, tag ? tag : "", blockName ? blockName : "", format ? format : "");
        winhost::OutputDebugStringA(text);
    }
}

void Log::WriteFormatted(int level, const char* text) {
    if (!Wants(level))
        return;
    try {
        std::lock_guard guard(myLock);
        char line[kMessageSize];
        size_t length = std::min(std::strlen(text), sizeof line - 1);
        std::memcpy(line, text, length);
        line[length] = '\0';
        Output(level, line, length);
    } catch (...) {
        winhost::OutputDebugStringA("LOG:E:Log::WriteFormatted - unhandled error\n");
    }
}

void Log::Output(int level, char* text, size_t length) {
    if (level <= myViewLevel) {
        if (length > 0 && text[length - 1] == '\n') {
            winhost::OutputDebugStringA(text);
        } else {
            char line[kMessageSize + 1];
            std::memcpy(line, text, length);
            line[length] = '\n';
            line[length + 1] = '\0';
            winhost::OutputDebugStringA(line);
        }
    }
    if (level <= myFileLevel) {
        if (length > 0 && text[length - 1] == '\n')
            text[--length] = '\0';
        AppendToFile(text);
    }
}

void Log::AppendToFile(const char* text) {
    winhost::CrtFile* file = winhost::CrtOpen(myLogFilePath, "a+t");
    if (!file)
        return; // a log that cannot be opened costs the record, nothing else
    // The last ten bytes, where the file is longer than that (appending goes to the end
    // wherever the stream stands).
    int number = 0;
    if (winhost::CrtSeek(file, -10, winhost::CRT_SEEK_END) == 0 && winhost::CrtTell(file) > 0) {
        char tail[11] = {};
        size_t n = winhost::CrtRead(tail, 10, file);
        tail[n] = '\0';
        if (!ParseRecordNumber(tail, &number)) {
            winhost::CrtWrite("\n", 1, file);
            number = 0;
        }
    }
    if (number == 0)
        winhost::CrtWrite("00000000\t", 9, file);
    SYSTEMTIME now{};
    winhost::GetLocalTime(&now);
    char record[kMessageSize + 64];
    size_t n = FormatRecord(record, sizeof record, now, text, number + 1);
    winhost::CrtWrite(record, n, file);
    winhost::CrtFlush(file);
    long size = winhost::CrtTell(file);
    winhost::CrtClose(file);
    if (size > kRotateSize && myBackupFilePath[0])
        Rotate();
}

void Log::Rotate() {
    // A failed delete or rename is ignored: the next record goes to whatever file is then
    // at the log file path.
    winhost::CrtRemove(myBackupFilePath);
    winhost::CrtRename(myLogFilePath, myBackupFilePath);
}

void Log::HexDump(int level, const char* tag, const void* data, unsigned count,
                  unsigned bytesPerLine) {
    if (!Wants(level))
        return;
    try {
        std::lock_guard guard(myLock);
        if (!Wants(level))
            return;
        LastErrorKeeper keeper;
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        size_t prefix = std::strlen(myInstanceName) + std::strlen(tag ? tag : "");
        // A line is prefix + 4 per byte + 4 long and must fit the message buffer with its
        // line break and zero.
        size_t widest = (kMessageSize - 2 - prefix - 4) / 4;
        size_t perLine = std::min<size_t>({count, bytesPerLine, widest});
        if (!bytes || perLine == 0)
            return;
        size_t lineLength = prefix + 4 * perLine + 4;
        static const char kHex[] = "0123456789abcdef";
        for (size_t start = 0; start < count; start += perLine) {
            char line[kMessageSize];
            std::memset(line, ' ', lineLength);
            line[lineLength] = '\0';
            std::snprintf(line, prefix + 1, "%s%s", myInstanceName, tag ? tag : "");
            line[prefix] = ' ';
            for (size_t i = 0; i < perLine && start + i < count; ++i) {
                unsigned char b = bytes[start + i];
                line[prefix + 2 + 3 * i] = kHex[b >> 4];
                line[prefix + 2 + 3 * i + 1] = kHex[b & 0xF];
                line[prefix + 3 * perLine + 4 + i] = b >= 0x20 ? static_cast<char>(b) : '.';
            }
            Output(level, line, lineLength);
        }
    } catch (...) {
        winhost::OutputDebugStringA("LOG:E:Log::HexDump - unhandled error\n");
    }
}

} // namespace Zorvik::Util
