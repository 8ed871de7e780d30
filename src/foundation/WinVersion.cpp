#include "foundation/WinVersion.h"

#include "winhost/system.h"

#include <cstdio>

namespace Zorvik::System {

const WinVersion::Record& WinVersion::Get() {
    static const Record record = Read();
    return record;
}

WinVersion::Record WinVersion::Read() {
    Record r;
    winhost::OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    if (winhost::GetVersionExA(reinterpret_cast<winhost::OSVERSIONINFOA*>(&ex))) {
        r = {ex.dwPlatformId, ex.dwMajorVersion, ex.dwMinorVersion, ex.wServicePackMajor,
             ex.wServicePackMinor};
        return r;
    }
    winhost::OSVERSIONINFOA plain{};
    plain.dwOSVersionInfoSize = sizeof plain;
    if (winhost::GetVersionExA(&plain))
        r = {plain.dwPlatformId, plain.dwMajorVersion, plain.dwMinorVersion, 0, 0};
    return r;
}

bool WinVersion::IsNT(const Record& r) {
    return r.platformId == winhost::VER_PLATFORM_WIN32_NT;
}

bool WinVersion::IsNT5OrLater(const Record& r) {
    return IsNT(r) && r.major >= 5;
}

// NT 5 or later with a minor version other than 0: XP and Server 2003 (and 6.1). Vista
// (6.0) and 10.0 are not included: the callers test Vista or later beside it.
bool WinVersion::IsXPOrLater(const Record& r) {
    return IsNT5OrLater(r) && r.minor != 0;
}

bool WinVersion::IsVistaOrLater(const Record& r) {
    return IsNT(r) && r.major >= 6;
}

bool WinVersion::IsWin9x(const Record& r) {
    return r.platformId == winhost::VER_PLATFORM_WIN32_WINDOWS;
}

std::string WinVersion::Text(const Record& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", static_cast<int>(r.platformId),
                  static_cast<int>(r.major), static_cast<int>(r.minor),
                  static_cast<int>(r.servicePackMajor), static_cast<int>(r.servicePackMinor));
    return text;
}

} // namespace Zorvik::System
