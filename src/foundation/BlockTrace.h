// A block that marks the entry ("->") and the exit ("<-") of a scope, at the level of
// its tag, so that a trace shows the path of every call. The exit mark is written also
// when the scope is left by an exception.
#pragma once

#include "foundation/LogBlock.h"

namespace Zorvik::Util {

class BlockTrace : public LogBlock {
public:
    BlockTrace(const char* blockName, const char* tag = ":T:");
    ~BlockTrace() override;

    BlockTrace(const BlockTrace&) = delete;
    BlockTrace& operator=(const BlockTrace&) = delete;

private:
    void Mark(const char* mark);

    const char* myTag;
};

} // namespace Zorvik::Util
