// A light handle on the log that a function or class keeps: it carries a block name and
// offers one write per message kind. Writes never fail towards the caller and never
// change the thread's last-error value.
#pragma once

#include "winhost/types.h"

#include <cstdarg>

namespace Zorvik::Util {

class Log;

class LogBlock {
public:
    // The name is not copied: it must outlive the block (a literal, as a rule).
    explicit LogBlock(const char* blockName) : myBlockName(blockName ? blockName : "") {}
    virtual ~LogBlock() = default;

    void Write_E(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Write_I(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Write_T(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Write_D(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A trace followed at once by a hex dump of the data, with nothing in between.
    // (The data is typed as bytes so that a message with arguments never reads as a dump.)
    void Write_T(const BYTE* data, unsigned count, unsigned bytesPerLine, const char* format,
                 ...) __attribute__((format(printf, 5, 6)));

    const char* GetName() const { return myBlockName; }

protected:
    Log& TheLog();

private:
    void Emit(int level, const char* tag, const char* failure, const char* format, va_list args)
        __attribute__((format(printf, 5, 0)));

    const char* myBlockName;
    Log* myLog = nullptr;
};

// The module's block with an empty name, for code without a block of its own.
LogBlock& GlobalLogBlock();

} // namespace Zorvik::Util
