#include "host/com/Guid.h"

#include "host/TextScan.h"

#include <cstdio>

namespace winhost::host {
namespace {

// Reads count hex digits at text[pos]; false when one is not a digit.
bool ReadHex(std::string_view text, size_t pos, size_t count, unsigned long long* value) {
    *value = 0;
    for (size_t i = 0; i < count; ++i) {
        int v = HexDigit(text[pos + i]);
        if (v < 0)
            return false;
        *value = (*value << 4) | static_cast<unsigned>(v);
    }
    return true;
}

} // namespace

std::string GuidText(const GUID& guid) {
    char text[39];
    FormatGuid(guid, text);
    return text;
}

void FormatGuid(const GUID& g, char (&text)[39]) {
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

bool ParseGuid(std::string_view t, GUID* guid) {
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' ||
        t[19] != '-' || t[24] != '-')
        return false;
    GUID g{};
    unsigned long long v = 0;
    if (!ReadHex(t, 1, 8, &v))
        return false;
    g.Data1 = static_cast<DWORD>(v);
    if (!ReadHex(t, 10, 4, &v))
        return false;
    g.Data2 = static_cast<WORD>(v);
    if (!ReadHex(t, 15, 4, &v))
        return false;
    g.Data3 = static_cast<WORD>(v);
    const size_t bytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(t, bytePositions[i], 2, &v))
            return false;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    *guid = g;
    return true;
}

} // namespace winhost::host
