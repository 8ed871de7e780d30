// The one object behind every call that the spooler, the UI channel and the installer make
// into a running monitor. It starts the monitor on the registry path the spooler hands
// over (registry upgrade, version and compliance values, options, the firewall port, the
// port table, the printer table, the datagram dispatchers), carries out each spooler
// request and each port administration request, and parks the open handles across a
// reload. While it shuts down it refuses new work.
#pragma once

#include "foundation/Reg.h"
#include "ports/PortMgr.h"
#include "printers/PrinterID.h"
#include "winhost/types.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Zorvik::Util {
class LogBlock;
}

namespace PmDll::Net::Rida {
class LumoResponseSink;
class RidaDispatcherMgr;
} // namespace PmDll::Net::Rida

namespace PmDll::Pm {

class PrinterMgr;

class PortMonitor {
public:
    using Handle = PortMgr::Handle;

    // The module's monitor, made on first use; it lives until the module is unloaded.
    static PortMonitor& Instance();

    explicit PortMonitor(PrinterMgr& aPrinters);
    virtual ~PortMonitor();
    PortMonitor(const PortMonitor&) = delete;
    PortMonitor& operator=(const PortMonitor&) = delete;

    // --- lifecycle ---

    // Once per object; aRegistryPath is the monitor's key below HKEY_LOCAL_MACHINE.
    void Init(const std::string& aRegistryPath);
    // From now on refuses opens, documents, writes, reads and status requests; stops the
    // dispatchers.
    void Shutdown();
    // Undoes a shutdown: serves again with new dispatchers (a swap that failed brings the
    // monitor that served before back this way).
    void Resume();
    // False while a handle is open.
    bool Close();
    void SaveState();
    void RestoreState();
    // The log levels and the production-test switch from the "Settings" key.
    void UpdateOptions();

    // --- spooler requests ---

    void EnumPortNames(std::vector<std::string>& theNames);
    bool OpenPort(const std::string& aName, Handle& aHandle);
    bool ClosePort(Handle aHandle);
    bool StartDocPort(Handle aHandle, const std::string& aPrinterName, DWORD aJobId, DWORD aLevel,
                      const BYTE* aDocInfo);
    bool EndDocPort(Handle aHandle);
    bool WritePort(Handle aHandle, const BYTE* aBytes, DWORD aCount, DWORD& aWritten);
    bool ReadPort(Handle aHandle, BYTE* aBuffer, DWORD aSize, DWORD& aRead);
    // The answer of a control request; for a request answered by datagram, the device
    // response is copied into the buffer when it fits and its length given.
    bool GetPrinterDataFromPort(Handle aHandle, DWORD aControlCode, BYTE* anOutBuffer,
                                DWORD anOutSize, DWORD& anOutLength);

    // --- port administration ---

    bool AddPortDlg(HWND aParent);
    bool ConfigurePort(HWND aParent, const std::string& aPortName);
    bool DeletePort(const std::string& aPortName);
    // The port named after the identity.
    bool AddPort(const PrinterID& anID, std::string& aPortName);
    // The port for a printer given by its address (the installer).
    bool AddPort(const std::string& anAddress, std::string& aPortName);
    bool AddPortSilent(const std::string& anAddress, const std::string& aPortName);
    bool AddPortName(const PrinterID& anID, const std::string& aPortName,
                     const std::string& anAddress);
    void GetPort(const std::string& aPortName, PrinterID& anID, std::string& anAddress);
    void SetPort(const std::string& aPortName, const PrinterID& anID, const std::string& anAddress);
    // Whether a printer of the spooler uses a port of that name.
    bool IsPortUsed(const std::string& aPortName);
    void CheckFirewall();
    void UpgradeRegistryInfo();

    // Where the dispatchers hand the status responses (none: dropped); before Init.
    void SetResponseSink(Net::Rida::LumoResponseSink* aSink) { myResponses = aSink; }

    PortMgr& GetPortMgr() { return myPorts; }
    bool IsShuttingDown() const { return myShuttingDown.load(); }
    bool IsClosed() const { return myClosed.load(); }
    bool IsInitialized() const { return myInitialized.load(); }
    std::string GetMonitorKey() const { return myMonitorKey.GetPath().GetString(); }

    static constexpr const char* kMonitorName = "VELK LUMO Port";
    static constexpr const char* kUpgradeVersion = "1.30.0.2";
    static constexpr const char* kFirewallClassKey =
        "HKEY_CLASSES_ROOT\\CLSID\\{8C41F2A7-6B3D-4E90-9D15-2A7E03C6B948}\\VELK LUMO Port";
    static constexpr LONG kFirewallPort = 10260;
    static constexpr UINT kTcpIpMissingText = 4115;

    // A version text as four numbers of 16 bits each, compared from the left.
    static int CompareVersions(const std::string& aFirst, const std::string& aSecond);

private:
    // False, with the error "Shutdown in progress" and the code as last error, while the
    // monitor shuts down.
    bool Refused(Zorvik::Util::LogBlock& aLog, DWORD anError);
    // Whether an identity may become a key name below "Printers" (error line if not).
    static bool IsKeyName(Zorvik::Util::LogBlock& aLog, const std::string& aText,
                          const char* aWhat);
    // Whether a name may be a port's key below the monitor's key (error line if not).
    static bool IsPortName(Zorvik::Util::LogBlock& aLog, const std::string& aName);
    std::shared_ptr<Net::Rida::RidaDispatcherMgr> Dispatchers();
    void StartDispatchers();
    void ShowDialog(HWND aParent, const std::string* aPortName);

    PrinterMgr& myPrinters;
    std::mutex myDispatchersLock;
    std::shared_ptr<Net::Rida::RidaDispatcherMgr> myDispatchers;
    Net::Rida::LumoResponseSink* myResponses = nullptr;
    PortMgr myPorts;
    Zorvik::System::Reg myMonitorKey;
    Zorvik::System::Reg mySettings;
    std::atomic<bool> myShuttingDown{false};
    std::atomic<bool> myClosed{false};
    std::atomic<bool> myInitialized{false};
    std::atomic<bool> myProdTestMode{false};
};

} // namespace PmDll::Pm
