// One port monitor the spooler runs: its module loaded with the platform's loader from the
// system directory and started the platform's way (InitializePrintMonitor with the
// monitor's registry path on the NT line, which hands back its table of 136 bytes;
// InitializeMonitorEx on the 95 family, which fills the 13 entries of that family), and
// its entries called with the texts each family passes (UTF-16 on the NT line, 8-bit on
// the 95 family, through the same entries).
//
// The module stays loaded while any holder of the object lives: a call that never came
// back keeps it, so that no thread is ever left in code that was unloaded. Each call
// answers ERROR_SUCCESS or the monitor's error (its last error after FALSE).
#pragma once

#include "winhost/monitor.h"
#include "winhost/types.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace lumo::spooler {

class MonitorModule {
public:
    // Loads the module of the monitor (a file name in the system directory) and starts
    // it, waiting at most startMilliseconds for its start function; the monitor, or the
    // error (ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND, ERROR_TIMEOUT, the start's own).
    static DWORD Start(const std::string& name, const std::string& dllName, DWORD startMilliseconds,
                       std::shared_ptr<MonitorModule>* monitor);
    ~MonitorModule();
    MonitorModule(const MonitorModule&) = delete;
    MonitorModule& operator=(const MonitorModule&) = delete;

    const std::string& Name() const { return myName; }
    const std::string& DllName() const { return myDllName; }
    // The registry path it was started on, below HKEY_LOCAL_MACHINE.
    std::string KeyPath() const;
    bool HasXcv() const;

    DWORD EnumPorts(std::vector<std::string>* ports);
    DWORD OpenPort(const std::string& port, HANDLE* handle);
    DWORD StartDocPort(HANDLE port, const std::string& printer, DWORD jobId,
                       const std::string& document, const std::string& datatype);
    DWORD WritePort(HANDLE port, const BYTE* data, DWORD size, DWORD* written);
    DWORD EndDocPort(HANDLE port);
    DWORD ClosePort(HANDLE port);
    // object: the port's name, or empty for the monitor itself.
    DWORD XcvOpenPort(const std::string& object, DWORD grantedAccess, HANDLE* xcv);
    DWORD XcvDataPort(HANDLE xcv, const std::u16string& function, const std::vector<BYTE>& input,
                      DWORD outputSize, std::vector<BYTE>* output, DWORD* needed, DWORD* status);
    DWORD XcvClosePort(HANDLE xcv);

    // Calls under way in the module and things of it held open (ports, Xcv handles): a
    // monitor with any is in use and is not deleted.
    void Hold() { ++myHolds; }
    void Release() { --myHolds; }
    bool InUse() const { return myHolds.load() > 0; }

    // The longest listing of ports taken from a monitor.
    static constexpr DWORD kMaxPortListBytes = 16 * 1024 * 1024;

private:
    MonitorModule(const std::string& name, const std::string& dllName, HMODULE module, bool wide);
    // The text as this family passes it: UTF-16, or 8-bit in the same place.
    std::vector<BYTE> Pass(const std::string& text) const;

    const std::string myName;
    const std::string myDllName;
    HMODULE myModule;
    const bool myWide; // the NT line
    MONITOR myTable{};
    std::atomic<int> myHolds{0};
};

// A hold on a monitor for a scope: its calls under way count as use.
class MonitorHold {
public:
    explicit MonitorHold(std::shared_ptr<MonitorModule> monitor);
    ~MonitorHold();
    MonitorHold(const MonitorHold&) = delete;
    MonitorHold& operator=(const MonitorHold&) = delete;
    MonitorModule& operator*() const { return *myMonitor; }
    MonitorModule* operator->() const { return myMonitor.get(); }

private:
    std::shared_ptr<MonitorModule> myMonitor;
};

} // namespace lumo::spooler
