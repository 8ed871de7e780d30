// The single log of the process: levels, instance name, files, and the formatting and
// routing of every record to the debugger output and the numbered log file.
#pragma once

#include "winhost/forksafe.h"
#include "winhost/types.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace Zorvik::Util {

class Log {
public:
    // The process-wide log, created on first use and never destroyed.
    static Log& Instance();

    virtual ~Log() = default;

    // Sets everything at once; without a log file path the file level is 0.
    void Init(const char* instanceName, int viewLevel, int fileLevel, const char* logFilePath,
              const char* backupFilePath);
    // New levels; the file level only sticks while a log file is set.
    void SetLevels(int viewLevel, int fileLevel);
    // Silences the log: no instance name, no levels, no files.
    void Close();
    // Stops file output and deletes the log file and its backup.
    void DeleteFiles();

    void Write(int level, const char* tag, const char* blockName, const char* format, va_list args)
        __attribute__((format(printf, 5, 0)));
    // A record formatted before (one that a LogHold kept), written as it is.
    void WriteFormatted(int level, const char* text);
    void HexDump(int level, const char* tag, const void* data, unsigned count,
                 unsigned bytesPerLine);

    // Whether a message of this level goes anywhere; no lock taken.
    bool Wants(int level) const {
        return level <= myViewLevel.load(std::memory_order_relaxed) ||
               level <= myFileLevel.load(std::memory_order_relaxed);
    }

    // The log's lock, for writers that put several records together.
    winhost::ForkSafeRecursiveMutex& Lock() { return myLock; }

    static constexpr size_t kMessageSize = 512;
    static constexpr long kRotateSize = 20000000;

private:
    Log() = default;

    void Output(int level, char* text, size_t length);
    void AppendToFile(const char* text);
    void Rotate();
    void ClearFiles();

    winhost::ForkSafeRecursiveMutex myLock;
    std::atomic<int> myFileLevel{0};
    std::atomic<int> myViewLevel{2};
    // Fixed storage: the log allocates nothing, also not when it is set up.
    char myInstanceName[16] = "";
    char myLogFilePath[MAX_PATH] = "";
    char myBackupFilePath[MAX_PATH] = "";
};

} // namespace Zorvik::Util
