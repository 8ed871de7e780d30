#include "support/PortListBytes.h"

#include <cstring>

namespace lumo::test {
namespace {

void PutPointer(std::vector<BYTE>& out, const BYTE* aPointer) {
    BYTE bytes[sizeof aPointer];
    std::memcpy(bytes, &aPointer, sizeof aPointer);
    out.insert(out.end(), bytes, bytes + sizeof bytes);
}

// The text as UTF-16LE with its zero (the texts here are ASCII).
void PutWide(std::vector<BYTE>& out, const char* aText) {
    for (const char* p = aText;; ++p) {
        out.push_back(static_cast<BYTE>(*p));
        out.push_back(0);
        if (!*p)
            return;
    }
}

} // namespace

std::vector<BYTE> TwoPortsAtLevelTwo(const BYTE* aBuffer) {
    std::vector<BYTE> expected;
    auto record = [&](int aName, int aMonitor, int aDescription) {
        for (int offset : {aName, aMonitor, aDescription})
            PutPointer(expected, aBuffer + offset);
        expected.insert(expected.end(), 8, 0); // port type, reserved
    };
    record(190, 160, 130);
    record(124, 94, 64);
    for (const char* text :
         {"VELK LUMO Port", "VELK LUMO Port", "BB", "VELK LUMO Port", "VELK LUMO Port", "A"})
        PutWide(expected, text);
    return expected;
}

} // namespace lumo::test
