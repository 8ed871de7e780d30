#include "foundation/LogBlock.h"

#include "foundation/Log.h"
#include "winhost/debug.h"

#include <cstdarg>
#include <new>

namespace Zorvik::Util {

Log& LogBlock::TheLog() {
    // Kept after the first write. Many threads may make that first write through the
    // same block at once; they all store the same pointer.
    Log* log = __atomic_load_n(&myLog, __ATOMIC_RELAXED);
    if (!log) {
        log = &Log::Instance();
        __atomic_store_n(&myLog, log, __ATOMIC_RELAXED);
    }
    return *log;
}

void LogBlock::Emit(int level, const char* tag, const char* failure, const char* format,
                    va_list args) {
    try {
        TheLog().Write(level, tag, myBlockName, format, args);
    } catch (...) {
        winhost::OutputDebugStringA(failure);
    }
}

void LogBlock::Write_E(const char* format, ...) {
    if (!TheLog().Wants(1))
        return;
    va_list args;
    va_start(args, format);
    Emit(1, ":E:", "LogBlock::Write_E - Unhandled error", format, args);
    va_end(args);
}

void LogBlock::Write_I(const char* format, ...) {
    if (!TheLog().Wants(1))
        return;
    va_list args;
    va_start(args, format);
    Emit(1, ":I:", "LogBlock::Write_I - Unhandled error", format, args);
    va_end(args);
}

void LogBlock::Write_T(const char* format, ...) {
    if (!TheLog().Wants(2))
        return;
    va_list args;
    va_start(args, format);
    Emit(2, ":T:", "LogBlock::Write_T - Unhandled error", format, args);
    va_end(args);
}

void LogBlock::Write_D(const char* format, ...) {
    if (!TheLog().Wants(3))
        return;
    va_list args;
    va_start(args, format);
    Emit(3, ":D:", "LogBlock::Write_D - Unhandled error", format, args);
    va_end(args);
}

void LogBlock::Write_T(const BYTE* data, unsigned count, unsigned bytesPerLine, const char* format,
                       ...) {
    try {
        Log& log = TheLog();
        if (!log.Wants(2))
            return;
        // One hold of the lock: no other record falls between the text and its dump.
        std::lock_guard guard(log.Lock());
        va_list args;
        va_start(args, format);
        log.Write(2, ":T:", myBlockName, format, args);
        va_end(args);
        log.HexDump(2, ":T:", data, count, bytesPerLine);
    } catch (...) {
        winhost::OutputDebugStringA("LogBlock::Write_T - Unhandled error");
    }
}

LogBlock& GlobalLogBlock() {
    alignas(LogBlock) static unsigned char storage[sizeof(LogBlock)];
    static LogBlock* theBlock = new (storage) LogBlock("");
    return *theBlock;
}
// Made while the program or module loads (winhost/forksafe.h).
[[maybe_unused]] static const bool theBlockMadeAtLoad = (GlobalLogBlock(), true);

} // namespace Zorvik::Util
