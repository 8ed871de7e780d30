#include "foundation/BlockTrace.h"

#include "winhost/debug.h"

#include <cstring>

namespace Zorvik::Util {

BlockTrace::BlockTrace(const char* blockName, const char* tag)
    : LogBlock(blockName), myTag(tag ? tag : "") {
    try {
        Mark("->");
    } catch (...) {
        winhost::OutputDebugStringA("BlockTrace::BlockTrace - Unhandled error");
    }
}

BlockTrace::~BlockTrace() {
    try {
        Mark("<-");
    } catch (...) {
        winhost::OutputDebugStringA("BlockTrace::~BlockTrace - Unhandled error");
    }
}

void BlockTrace::Mark(const char* mark) {
    if (std::strcmp(myTag, ":T:") == 0)
        Write_T("%s", mark);
    else if (std::strcmp(myTag, ":D:") == 0)
        Write_D("%s", mark);
    else if (std::strcmp(myTag, ":I:") == 0)
        Write_I("%s", mark);
}

} // namespace Zorvik::Util
