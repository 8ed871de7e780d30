// Reads the body of one message between the spooler's client functions and the spooler
// process (the layout of WireWriter). The body comes from the other process: every count
// is checked against what is left and against the caller's bound before anything is
// made of it. A read past the end or beyond a bound gives 0 or empty and leaves the
// reader failed for good, so that a message is checked once, at its end.
#pragma once

#include "winhost/types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winhost::host {

class WireReader {
public:
    explicit WireReader(std::string_view body) : myBody(body) {}

    uint32_t U32();
    uint64_t U64();
    std::string Text(size_t maxBytes);
    std::u16string Wide(size_t maxCharacters);
    std::vector<BYTE> Bytes(size_t maxBytes);
    // A block as it lies in the body (valid while the body is), without a copy.
    std::string_view View(size_t maxBytes);
    // A count of records, each at least minimumBytes long: no more than could follow.
    uint32_t Count(size_t minimumBytes);

    // Nothing was read past the end or beyond a bound.
    bool Ok() const { return myOk; }
    // Ok, and every byte was read.
    bool Done() const { return myOk && myPosition == myBody.size(); }

private:
    // The next n bytes, or none (the reader failed).
    const char* Take(size_t n);

    std::string_view myBody;
    size_t myPosition = 0;
    bool myOk = true;
};

} // namespace winhost::host
