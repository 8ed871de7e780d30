// The spooler's own keys below HKEY_LOCAL_MACHINE: the monitors ("Driver" of each) and the
// printers (a key a printer with its "Port", "Printer Driver" and the rest), as the
// platform keeps them. Writes report the registry's error; reads give defaults.
#pragma once

#include "winhost/types.h"

#include <string>
#include <vector>

namespace lumo::spooler {

class SpoolerRegistry {
public:
    static constexpr const char* kMonitors = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
    static constexpr const char* kPrinters = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

    struct Value {
        std::string name;
        DWORD type; // REG_SZ or REG_DWORD
        std::string text;
        DWORD number = 0;
    };
    static Value Text(const std::string& name, const std::string& text);
    static Value Number(const std::string& name, DWORD number);

    // Creates the key when missing and writes the values; the first error, or 0.
    static DWORD Write(const std::string& key, const std::vector<Value>& values);
    static std::vector<std::string> SubKeys(const std::string& key);
    static bool Exists(const std::string& key);
    static std::string ReadText(const std::string& key, const std::string& name);
    static DWORD ReadNumber(const std::string& key, const std::string& name, DWORD otherwise);
    static DWORD DeleteValue(const std::string& key, const std::string& name);
    // The key with its whole tree.
    static DWORD DeleteTree(const std::string& key);
};

} // namespace lumo::spooler
