#include "support/HiveReads.h"

#include "winhost/errors.h"
#include "winhost/registry.h"

#include <vector>

namespace lumo::bench {
namespace {

std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (winhost::RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return names;
        names.emplace_back(name, size);
    }
}

// Opens a sub-key, reads the named values into a buffer, closes it: how many were there.
size_t ReadValues(HKEY parent, const std::string& name, std::initializer_list<const char*> values) {
    HKEY key = nullptr;
    if (winhost::RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    size_t read = 0;
    for (const char* value : values) {
        BYTE data[256];
        DWORD type = 0, size = sizeof data;
        read += winhost::RegQueryValueExA(key, value, nullptr, &type, data, &size) == ERROR_SUCCESS;
    }
    winhost::RegCloseKey(key);
    return read;
}

} // namespace

size_t ReadPortsAndPrinters(const std::string& aMonitorKey) {
    HKEY monitor = nullptr;
    if (winhost::RegOpenKeyExA(HKEY_LOCAL_MACHINE, aMonitorKey.c_str(), 0, KEY_READ, &monitor) !=
        ERROR_SUCCESS)
        return 0;
    size_t read = 0;
    for (const std::string& port : SubKeys(monitor))
        if (port != "Printers" && port != "Settings")
            read += ReadValues(monitor, port, {"PrinterID"});
    HKEY printers = nullptr;
    if (winhost::RegOpenKeyExA(monitor, "Printers", 0, KEY_READ, &printers) == ERROR_SUCCESS) {
        for (const std::string& printer : SubKeys(printers))
            read +=
                ReadValues(printers, printer,
                           {"Address", "RawTCPPort", "LumoPV1", "LumoPV2", "RidaPV1", "RidaPV2"});
        winhost::RegCloseKey(printers);
    }
    winhost::RegCloseKey(monitor);
    return read;
}

} // namespace lumo::bench
