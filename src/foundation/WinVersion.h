// The version of the running Windows, read once, and the predicates the system tells its
// versions apart by.
#pragma once

#include "winhost/types.h"

#include <string>

namespace Zorvik::System {

class WinVersion {
public:
    // The version record: read with the extended version structure, or with the plain
    // one where the system refuses that (service pack numbers 0 then).
    struct Record {
        DWORD platformId = 0;
        DWORD major = 0;
        DWORD minor = 0;
        DWORD servicePackMajor = 0;
        DWORD servicePackMinor = 0;
    };

    // The record of this process, filled by the first request.
    static const Record& Get();

    static bool IsNT() { return IsNT(Get()); }
    static bool IsNT5OrLater() { return IsNT5OrLater(Get()); }
    static bool IsXPOrLater() { return IsXPOrLater(Get()); }
    static bool IsVistaOrLater() { return IsVistaOrLater(Get()); }
    static bool IsWin9x() { return IsWin9x(Get()); }
    // "%d,%d,%d,%d,%d": platform id, major, minor, service pack major and minor.
    static std::string Text() { return Text(Get()); }

    // The same on a given record.
    static bool IsNT(const Record& r);
    static bool IsNT5OrLater(const Record& r);
    static bool IsXPOrLater(const Record& r);
    static bool IsVistaOrLater(const Record& r);
    static bool IsWin9x(const Record& r);
    static std::string Text(const Record& r);

private:
    static Record Read();
};

} // namespace Zorvik::System
