// The module-wide registry roots below which the spooler keeps its monitors and its
// printers. The proxy replaces both when the module serves the "Standard TCP/IP Port"
// monitor, whose ports and printers live under the variant's own key.
#pragma once

#include <string>

namespace PmDll::Pm {

class RegistryRoots {
public:
    static constexpr const char* kMonitorsRoot =
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
    static constexpr const char* kPrintersRoot =
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
    // The roots of the "Standard TCP/IP Port" variant.
    static constexpr const char* kTcpMonitorsRoot =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorsa\\LUMO Print Monitor\\Monitors";
    static constexpr const char* kTcpPrintersRoot =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorsa\\LUMO Print Monitor\\Printers";

    // The roots in use: the defaults above until Set replaces them.
    static std::string MonitorsRoot();
    static std::string PrintersRoot();
    // Replaces both roots for the whole module.
    static void Set(const std::string& monitorsRoot, const std::string& printersRoot);
};

} // namespace PmDll::Pm
