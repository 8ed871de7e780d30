// The port table: the configured ports with their registry records below the monitor's
// key, the table of the handles that the spooler holds open, and the parking of those
// handles in the registry across a reload of the monitor.
//
// A handle is the slot number of the open table plus 1 (BasedOnOne, the initial
// numbering) or the slot number itself. Ports of the "Standard TCP/IP Port" monitor are
// made when they are opened and live while a handle or a call in progress holds them.
//
// Locks, outermost first: the port list, then the open table, then a port's own lock. The
// port's lock is never taken under the table's locks: document work on one port never
// holds up the table. Every change of the ports' identities is told to the printer table,
// whose records of printers that no port uses are bounded.
#pragma once

#include "foundation/CriticalSection.h"
#include "foundation/LogBlock.h"
#include "foundation/Reg.h"
#include "ports/Port.h"
#include "printers/PrinterID.h"
#include "winhost/types.h"

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace PmDll::Pm {

class PrinterMgr;

class PortMgr {
public:
    using Handle = ULONG_PTR;

    // Bound to the default registry path until Init; handles count from 1.
    PortMgr();
    explicit PortMgr(PrinterMgr& aPrinters);
    virtual ~PortMgr();
    PortMgr(const PortMgr&) = delete;
    PortMgr& operator=(const PortMgr&) = delete;

    // Binds the table to the monitor's key and loads the configured ports.
    void Init(const std::string& aPath);

    // Every configured port name, in list order (ports added at run time first).
    void EnumPortNames(std::vector<std::string>& theNames);
    // The identity text of every configured port, each once.
    void GetPortPrinterIDList(std::vector<std::string>& theIDs);
    // The identity of a configured port; a default identity for an unknown name.
    PrinterID GetPortPrinterID(const std::string& aName);
    // Whether a port of that name is configured, and its identity.
    bool FindPort(const std::string& aName, PrinterID& anID);

    // Writes the identity into the port's key, then adds the port at the head of the list
    // unless it is there already (false then). A name that cannot be a port is refused.
    bool AddPort(const std::string& aName, const PrinterID& anID);
    void SetPortPrinterID(const std::string& aName, const PrinterID& anID);
    // Closes the port's handle, forgets the port and deletes its key; always true.
    bool DeletePort(const std::string& aName);

    bool OpenPort(const std::string& aName, Handle& aHandle);
    bool OpenTcpmonPort(const std::string& aName, Handle& aHandle);
    // Always true; an unknown handle is logged.
    bool ClosePort(Handle aHandle);
    std::shared_ptr<Port> GetOpenedPort(Handle aHandle);

    bool StartDocPort(Handle aHandle, const std::string& aPrinterName, DWORD aJobId, DWORD aLevel,
                      const BYTE* aDocInfo);
    bool WritePort(Handle aHandle, const BYTE* aBytes, DWORD aCount, DWORD& aWritten);
    bool ReadPort(Handle aHandle, BYTE* aBuffer, DWORD aSize, DWORD& aRead);
    bool EndDocPort(Handle aHandle);
    bool GetPrinterDataFromPort(Handle aHandle, DWORD aControlCode, bool& aFromDispatcher);

    bool AllPortsClosed();
    // Parks the open handles below the path (the slots of each port name) and closes them.
    void SaveState(const std::string& aPath);
    // Takes parked handles back into the same slots and deletes the key.
    void RestoreState(const std::string& aPath);

    Handle ToHandle(size_t aSlot);
    // The slot of a handle; false for a handle that stands for no slot.
    bool FromHandle(Handle aHandle, size_t& aSlot);

    // The address stored for a port of the "Standard TCP/IP Port" monitor (the name cut
    // at its first comma): "IPAddress", or "HostName" when that is empty.
    static std::string GetTcpmonPortAddress(const std::string& aName);

    // The most slots the open table has, also when parked handles come back.
    static constexpr size_t kMaxOpenSlots = 4096;
    // Sub-keys of the monitor's key that are never ports.
    static bool IsReservedKeyName(const std::string& aName);

private:
    using PortPtr = std::shared_ptr<Port>;

    PortPtr FindConfigured(const std::string& aName);
    // Under the open-table lock: the slot of the port, if it holds one.
    bool FindSlot(const PortPtr& aPort, size_t& aSlot);
    // Under the open-table lock: the first empty slot, else a new one at the end.
    bool AddOpenPort(const PortPtr& aPort, Handle& aHandle);
    PortPtr MakeTcpmonPort(const std::string& aName);
    // Under both locks: the port of the name back into a parked slot, or none when the
    // slot cannot take it (logged).
    PortPtr RestoreSlot(Zorvik::Util::LogBlock& aLog, const std::string& aName, DWORD aSlot,
                        DWORD aCount);
    // Tells the printer table which identities the ports use now.
    void NotifyUsedIdentities();
    Zorvik::System::Reg PortKey(const std::string& aName) const;
    static void CollectPortNames(std::vector<std::string>& theNames);

    PrinterMgr& myPrinters;
    Zorvik::System::Reg myReg;
    bool myBasedOnOne = true; // under the open-table lock

    Zorvik::Threads::CriticalSection myPortListLock;
    std::list<PortPtr> myPorts;
    std::unordered_map<std::string, PortPtr> myPortIndex;

    Zorvik::Threads::CriticalSection myOpenTableLock;
    std::vector<PortPtr> myOpenPorts;
};

} // namespace PmDll::Pm
