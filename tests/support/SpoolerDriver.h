// Plays the print spooler towards a port monitor module: loads the module file with the
// platform's loader, starts it on a registry path as the spooler does (through the
// proxy's InitializePrintMonitor or InitializeMonitorEx), and calls the entries of the
// table it hands back, from as many threads as a test likes. Shutting the working monitor
// down (its PS exports, as the proxy calls them), freeing the module and loading it again
// is a reload as the proxy makes it.
#pragma once

#include "winhost/monitor.h"
#include "winhost/types.h"

#include <string>
#include <vector>

namespace lumo::test {

class SpoolerDriver {
public:
    // The module's host path; by default build/out/RUZERAR.DLL.
    SpoolerDriver();
    explicit SpoolerDriver(const std::string& aModulePath);
    // Frees a module still loaded (shut down first if it was started).
    ~SpoolerDriver();
    SpoolerDriver(const SpoolerDriver&) = delete;
    SpoolerDriver& operator=(const SpoolerDriver&) = delete;

    // Loads the module and looks up the proxy's two start functions and the working
    // monitor's shutdown, close and restore; false with the reason in aError.
    bool Load(std::string* anError = nullptr);
    // Frees it: the last reference, so the module is really unloaded.
    void Free();
    bool IsLoaded() const { return myModule != nullptr; }
    HMODULE Module() const { return myModule; }

    // InitializePrintMonitor with the path as the spooler gives it (UTF-16); the table
    // or none.
    LPMONITOREX Start(const std::string& aRegistryPath);
    // InitializeMonitorEx, as the spooler of the 95 family starts a monitor.
    BOOL StartNinetyFive(const std::string& aRegistryPath, MONITOR9X* aTable);
    // PSShutdownPortMonitor, PSClosePortMonitor and PSRestoreState of the working monitor.
    BOOL Shutdown(bool aSaveState);
    BOOL Close();
    void Restore();
    const MONITOR& Table() const { return myTable->Monitor; }

    // --- the spooler's calls, with texts given in 8 bits ---

    struct Enumeration {
        BOOL result = FALSE;
        DWORD error = 0;
        DWORD needed = 0;
        DWORD count = 0;
        std::vector<BYTE> buffer;
    };
    // One EnumPorts call with a buffer of that size.
    Enumeration EnumPorts(DWORD aLevel, DWORD aSize);
    // The port names, sized as the spooler sizes the call (level 1).
    std::vector<std::string> PortNames();
    // OpenPort: the handle, or none with the last error in *anError.
    HANDLE Open(const std::string& aName, DWORD* anError = nullptr);
    BOOL ClosePort(HANDLE aHandle);
    // WritePort / ReadPort: the result and the last error.
    BOOL Write(HANDLE aHandle, const std::string& aBytes, DWORD* anError = nullptr);
    BOOL Read(HANDLE aHandle, DWORD* anError = nullptr);
    BOOL StartDoc(HANDLE aHandle, const std::string& aPrinterName, DWORD aJobId,
                  DWORD* anError = nullptr);
    BOOL EndDoc(HANDLE aHandle, DWORD* anError = nullptr);

    static std::u16string Wide(const std::string& aText);
    // The last error of the platform's library, which the module sets.
    static DWORD LastError();

private:
    template <class F> bool Lookup(F& aFunction, const char* aName, std::string* anError);

    std::string myPath;
    HMODULE myModule = nullptr;
    LPMONITOREX myTable = nullptr;
    bool myStarted = false;
    bool myStopped = false;
    LPMONITOREX (*myInitialize)(LPWSTR) = nullptr;
    BOOL (*myInitialize95)(LPSTR, LPMONITOR9X) = nullptr;
    BOOL (*myShutdown)(DWORD) = nullptr;
    BOOL (*myClose)() = nullptr;
    void (*myRestore)() = nullptr;
};

} // namespace lumo::test
