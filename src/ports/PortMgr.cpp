#include "ports/PortMgr.h"

#include "foundation/LogBlock.h"
#include "ports/PortMonitor.h"
#include "ports/PortName.h"
#include "printers/PrinterMgr.h"
#include "printers/RidaAddress.h"
#include "printers/Spooler.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/text.h"

#include <algorithm>
#include <unordered_set>

namespace PmDll::Pm {

using Net::Rida::RidaAddress;
using Zorvik::System::Reg;
using Zorvik::System::RegPath;
using Zorvik::Threads::CriticalSectionLock;
using Zorvik::Util::GlobalLogBlock;
using Zorvik::Util::LogBlock;

namespace {

constexpr const char* kPrinterIDValue = "PrinterID";
constexpr const char* kArrayCountValue = "ArrayCount";
constexpr const char* kBasedOnOneValue = "BasedOnOne";
constexpr const char* kHandleValue = "Handle";
constexpr DWORD kNoHandle = 0xFFFFFFFF;
constexpr const char* kTcpmonPortsPath = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\"
                                         "Print\\Monitors\\Standard TCP/IP Port\\Ports\\";

const char* const kReservedKeys[] = {"Settings", "Install", "Printers", "OpenedPorts"};

int AsInt(ULONG_PTR aValue) {
    return static_cast<int>(aValue);
}

// The value of the nth parked handle of one port name: "Handle" for the first (the only
// one a port of the monitor's own ever has, and the one every module reads), "Handle2",
// "Handle3" ... for further handles of a port of the TCP/IP monitor.
std::string HandleValueName(unsigned aNth) {
    return aNth <= 1 ? kHandleValue : kHandleValue + std::to_string(aNth);
}

} // namespace

PortMgr::PortMgr() : PortMgr(PrinterMgr::Instance()) {}

PortMgr::PortMgr(PrinterMgr& aPrinters) : myPrinters(aPrinters) {}

PortMgr::~PortMgr() = default;

bool PortMgr::IsReservedKeyName(const std::string& aName) {
    // The registry folds letter case: "settings" names the same key as "Settings".
    for (const char* reserved : kReservedKeys)
        if (winhost::AnsiEqualNoCase(aName, reserved))
            return true;
    return false;
}

Reg PortMgr::PortKey(const std::string& aName) const {
    return Reg(myReg.GetPath().Append(aName));
}

void PortMgr::CollectPortNames(std::vector<std::string>& theNames) {
    Reg monitor(RegPath(Spooler::GetMonitorKeyPath(PortMonitor::kMonitorName)));
    std::vector<std::string> keys;
    monitor.GetSubKeyNames(keys);
    for (const std::string& key : keys) {
        bool reserved = std::any_of(std::begin(kReservedKeys), std::end(kReservedKeys),
                                    [&](const char* name) { return key == name; });
        if (!reserved)
            theNames.push_back(key);
    }
}

// --- configured ports ---

void PortMgr::Init(const std::string& aPath) {
    LogBlock log("PortMgr::Init");
    CriticalSectionLock lock(myPortListLock);
    myReg.SetPath(RegPath(aPath));
    std::vector<std::string> names;
    CollectPortNames(names);
    for (const std::string& name : names) {
        if (myPortIndex.count(name))
            continue;
        PrinterID id(PortKey(name).GetStr(kPrinterIDValue, ""));
        log.Write_I("Port '%s', printer %s,", name.c_str(), id.ToString().c_str());
        auto port = std::make_shared<Port>(name, id, myPrinters);
        myPorts.push_back(port);
        myPortIndex[name] = port;
    }
}

PortMgr::PortPtr PortMgr::FindConfigured(const std::string& aName) {
    auto found = myPortIndex.find(aName);
    return found == myPortIndex.end() ? nullptr : found->second;
}

void PortMgr::EnumPortNames(std::vector<std::string>& theNames) {
    LogBlock log("PortMgr::EnumPortNames");
    CriticalSectionLock lock(myPortListLock);
    theNames.reserve(theNames.size() + myPorts.size());
    for (const PortPtr& port : myPorts) {
        log.Write_I("Port name = %s", port->GetName().c_str());
        theNames.push_back(port->GetName());
    }
}

void PortMgr::GetPortPrinterIDList(std::vector<std::string>& theIDs) {
    LogBlock log("PortMgr::GetPortPrinterIDList");
    CriticalSectionLock lock(myPortListLock);
    // Each identity once, in the order of the ports, without a search of the list per port.
    std::unordered_set<std::string> listed(theIDs.begin(), theIDs.end());
    for (const PortPtr& port : myPorts) {
        std::string id = port->GetPrinterID().ToString();
        if (listed.insert(id).second)
            theIDs.push_back(std::move(id));
    }
}

PrinterID PortMgr::GetPortPrinterID(const std::string& aName) {
    LogBlock log("PortMgr::GetPortPrinterID");
    PrinterID id;
    if (!FindPort(aName, id)) {
        log.Write_E("No port with name '%s'", aName.c_str());
        return PrinterID();
    }
    return id;
}

bool PortMgr::FindPort(const std::string& aName, PrinterID& anID) {
    CriticalSectionLock lock(myPortListLock);
    PortPtr port = FindConfigured(aName);
    if (!port)
        return false;
    anID = port->GetPrinterID();
    return true;
}

bool PortMgr::AddPort(const std::string& aName, const PrinterID& anID) {
    LogBlock log("PortMgr::AddPort");
    if (const char* refusal = PortName::Refusal(aName)) {
        log.Write_E("Port name '%s' refused: %s", aName.c_str(), refusal);
        return false;
    }
    if (IsReservedKeyName(aName)) {
        log.Write_E("Port name '%s' refused: a key of the monitor", aName.c_str());
        return false;
    }
    CriticalSectionLock lock(myPortListLock);
    PortKey(aName).SetStr(kPrinterIDValue, anID.ToString());
    if (FindConfigured(aName)) {
        log.Write_T("'%s' is already in portlist", aName.c_str());
        return false;
    }
    log.Write_T("'%s' is new port", aName.c_str());
    auto port = std::make_shared<Port>(aName, anID, myPrinters);
    myPorts.push_front(port);
    myPortIndex[aName] = port;
    NotifyUsedIdentities();
    return true;
}

void PortMgr::SetPortPrinterID(const std::string& aName, const PrinterID& anID) {
    LogBlock log("PortMgr::SetPortPrinterID");
    CriticalSectionLock lock(myPortListLock);
    PortPtr port = FindConfigured(aName);
    if (!port) {
        log.Write_E("No port with name '%s'", aName.c_str());
        return;
    }
    PortKey(aName).SetStr(kPrinterIDValue, anID.ToString());
    port->SetPrinterID(anID);
    NotifyUsedIdentities();
}

bool PortMgr::DeletePort(const std::string& aName) {
    LogBlock log("PortMgr::DeletePort");
    log.Write_I("Try to delete '%s'", aName.c_str());
    PortPtr closed;
    {
        CriticalSectionLock lock(myPortListLock);
        if (PortPtr port = FindConfigured(aName)) {
            log.Write_T("found port '%s'", aName.c_str());
            {
                CriticalSectionLock tableLock(myOpenTableLock);
                size_t slot = 0;
                if (FindSlot(port, slot)) {
                    myOpenPorts[slot].reset();
                    closed = port;
                }
            }
            myPorts.remove(port);
            myPortIndex.erase(aName);
        }
        // An empty name or one of the monitor's own keys would take more than a port's key.
        if (aName.empty() || IsReservedKeyName(aName))
            log.Write_E("'%s' is no port key, nothing deleted", aName.c_str());
        else
            myReg.DeleteSubKey(aName);
        NotifyUsedIdentities();
    }
    if (closed)
        closed->Close();
    return true;
}

// --- open handles ---

PortMgr::Handle PortMgr::ToHandle(size_t aSlot) {
    CriticalSectionLock lock(myOpenTableLock);
    return static_cast<Handle>(aSlot) + (myBasedOnOne ? 1 : 0);
}

bool PortMgr::FromHandle(Handle aHandle, size_t& aSlot) {
    CriticalSectionLock lock(myOpenTableLock);
    if (myBasedOnOne) {
        if (aHandle == 0)
            return false;
        aSlot = static_cast<size_t>(aHandle - 1);
    } else {
        aSlot = static_cast<size_t>(aHandle);
    }
    return true;
}

bool PortMgr::FindSlot(const PortPtr& aPort, size_t& aSlot) {
    for (size_t i = 0; i < myOpenPorts.size(); ++i)
        if (myOpenPorts[i] == aPort) {
            aSlot = i;
            return true;
        }
    return false;
}

bool PortMgr::AddOpenPort(const PortPtr& aPort, Handle& aHandle) {
    LogBlock log("PortMgr::AddOpenPort");
    for (size_t i = 0; i < myOpenPorts.size(); ++i)
        if (!myOpenPorts[i]) {
            myOpenPorts[i] = aPort;
            log.Write_T("Added port %s to open port list", aPort->GetName().c_str());
            aHandle = ToHandle(i);
            return true;
        }
    if (myOpenPorts.size() >= kMaxOpenSlots) {
        log.Write_E("No free slot for port %s, %d are open", aPort->GetName().c_str(),
                    static_cast<int>(myOpenPorts.size()));
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return false;
    }
    myOpenPorts.push_back(aPort);
    aHandle = ToHandle(myOpenPorts.size() - 1);
    return true;
}

bool PortMgr::OpenPort(const std::string& aName, Handle& aHandle) {
    LogBlock log("PortMgr::OpenPort");
    CriticalSectionLock lock(myPortListLock);
    PortPtr port = FindConfigured(aName);
    if (!port) {
        log.Write_T("This is an tcp port monitor");
        return OpenTcpmonPort(aName, aHandle);
    }
    log.Write_T("This is an lumo port monitor");
    {
        CriticalSectionLock tableLock(myOpenTableLock);
        size_t slot = 0;
        if (FindSlot(port, slot)) {
            aHandle = ToHandle(slot);
            log.Write_E("Port already opened, return the handle %d", AsInt(aHandle));
            SetLastError(ERROR_SUCCESS);
            return true;
        }
        if (!AddOpenPort(port, aHandle))
            return false;
    }
    port->Open();
    log.Write_T("Opened port '%s', printer '%s', handle %d", aName.c_str(),
                port->GetPrinterID().ToString().c_str(), AsInt(aHandle));
    return true;
}

std::string PortMgr::GetTcpmonPortAddress(const std::string& aName) {
    LogBlock& log = GlobalLogBlock();
    std::string name = aName.substr(0, aName.find(','));
    std::string path = std::string(kTcpmonPortsPath) + name + "\\";
    log.Write_T("The path = %s", path.c_str());
    Reg key(RegPath(std::string(kTcpmonPortsPath) + name));
    std::string address = key.GetStr("IPAddress", "");
    log.Write_T("The ip address = %s", address.c_str());
    if (address.empty()) {
        address = key.GetStr("HostName", "");
        log.Write_T("The host name = %s", address.c_str());
    }
    return address;
}

PortMgr::PortPtr PortMgr::MakeTcpmonPort(const std::string& aName) {
    std::string address = GetTcpmonPortAddress(aName);
    auto port = std::make_shared<Port>(aName, PrinterID(address), myPrinters);
    port->MarkTcpmon();
    return port;
}

bool PortMgr::OpenTcpmonPort(const std::string& aName, Handle& aHandle) {
    LogBlock log("PortMgr::OpenTcpmonPort");
    PortPtr port = MakeTcpmonPort(aName);
    PrinterID id = port->GetPrinterID();
    {
        CriticalSectionLock lock(myPortListLock);
        CriticalSectionLock tableLock(myOpenTableLock);
        log.Write_I("Add the port");
        myPrinters.SetTcpMonPrinter(id, RidaAddress(id.ToString()));
        if (!AddOpenPort(port, aHandle))
            return false;
        NotifyUsedIdentities();
    }
    port->Open();
    log.Write_I("Opened port '%s', printer '%s', handle %d", aName.c_str(), id.ToString().c_str(),
                AsInt(aHandle));
    return true;
}

bool PortMgr::ClosePort(Handle aHandle) {
    LogBlock log("PortMgr::ClosePort");
    PortPtr port;
    {
        CriticalSectionLock lock(myOpenTableLock);
        size_t slot = 0;
        if (FromHandle(aHandle, slot) && slot < myOpenPorts.size())
            port = std::move(myOpenPorts[slot]);
    }
    if (!port) {
        log.Write_E("Port handle %d was not open", AsInt(aHandle));
        return true;
    }
    log.Write_T("closed port '%s' Handle %d", port->GetName().c_str(), AsInt(aHandle));
    port->Close();
    // A port of the TCP/IP monitor goes with its handle (once a call still in progress
    // on it has ended); its printer is no longer one that a port uses.
    if (port->IsTcpmon())
        NotifyUsedIdentities();
    return true;
}

std::shared_ptr<Port> PortMgr::GetOpenedPort(Handle aHandle) {
    LogBlock log("PortMgr::GetOpenedPort");
    CriticalSectionLock lock(myOpenTableLock);
    size_t slot = 0;
    if (!FromHandle(aHandle, slot) || slot >= myOpenPorts.size()) {
        log.Write_I("NOT Found the opened port");
        return nullptr;
    }
    log.Write_I("Found the opened port aPort");
    return myOpenPorts[slot];
}

bool PortMgr::StartDocPort(Handle aHandle, const std::string& aPrinterName, DWORD aJobId,
                           DWORD aLevel, const BYTE* aDocInfo) {
    LogBlock log("PortMgr::StartDocPort");
    PortPtr port = GetOpenedPort(aHandle);
    if (!port) {
        log.Write_T("Invalide Handle %d", AsInt(aHandle));
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (port->IsTcpmon()) {
        log.Write_T("This is a tcpmon port");
        std::string address = GetTcpmonPortAddress(port->GetName());
        if (!PrinterID(address).IsEqual(port->GetPrinterID())) {
            log.Write_T("The printer id has been changed from the MS/TCP mon GUI update the data");
            PrinterID id(address);
            {
                CriticalSectionLock lock(myPortListLock);
                myPrinters.SetTcpMonPrinter(id, RidaAddress(address));
                port->SetPrinterID(id);
                NotifyUsedIdentities();
            }
            port->Close();
        }
    } else {
        log.Write_T("This is NOT a tcpmon port");
    }
    return port->StartDoc(aPrinterName, aJobId, aLevel, aDocInfo);
}

bool PortMgr::WritePort(Handle aHandle, const BYTE* aBytes, DWORD aCount, DWORD& aWritten) {
    PortPtr port = GetOpenedPort(aHandle);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return port->Write(aBytes, aCount, aWritten);
}

bool PortMgr::ReadPort(Handle aHandle, BYTE* aBuffer, DWORD aSize, DWORD& aRead) {
    PortPtr port = GetOpenedPort(aHandle);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return port->Read(aBuffer, aSize, aRead);
}

bool PortMgr::EndDocPort(Handle aHandle) {
    PortPtr port = GetOpenedPort(aHandle);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return port->EndDoc();
}

bool PortMgr::GetPrinterDataFromPort(Handle aHandle, DWORD aControlCode, bool& aFromDispatcher) {
    PortPtr port = GetOpenedPort(aHandle);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return port->GetPrinterDataFrom(aControlCode, aFromDispatcher);
}

bool PortMgr::AllPortsClosed() {
    LogBlock log("PortMgr::AllPortsClosed");
    CriticalSectionLock lock(myOpenTableLock);
    for (const PortPtr& port : myOpenPorts)
        if (port) {
            log.Write_T("Port %s is still open", port->GetName().c_str());
            return false;
        }
    return true;
}

// --- the identities the printer table keeps ---

void PortMgr::NotifyUsedIdentities() {
    CriticalSectionLock lock(myPortListLock);
    CriticalSectionLock tableLock(myOpenTableLock);
    std::vector<PrinterID> ids;
    ids.reserve(myPorts.size());
    for (const PortPtr& port : myPorts)
        ids.push_back(port->GetPrinterID());
    for (const PortPtr& port : myOpenPorts)
        if (port && port->IsTcpmon())
            ids.push_back(port->GetPrinterID());
    myPrinters.SetUsedIdentities(ids);
}

// --- parking the handles across a reload ---

void PortMgr::SaveState(const std::string& aPath) {
    LogBlock log("PortMgr::SaveState");
    std::vector<PortPtr> parked;
    {
        CriticalSectionLock lock(myPortListLock);
        CriticalSectionLock tableLock(myOpenTableLock);
        Reg key{RegPath(aPath)};
        key.DeleteKey();
        key.SetDWORD(kArrayCountValue, static_cast<DWORD>(myOpenPorts.size()));
        key.SetDWORD(kBasedOnOneValue, myBasedOnOne ? 1 : 0);
        log.Write_T("ArrayCount %d", static_cast<int>(myOpenPorts.size()));
        std::unordered_map<std::string, unsigned> handlesOfName;
        for (size_t i = 0; i < myOpenPorts.size(); ++i) {
            PortPtr& port = myOpenPorts[i];
            if (!port)
                continue;
            unsigned nth = ++handlesOfName[port->GetName()];
            Reg(RegPath(aPath).Append(port->GetName()))
                .SetDWORD(HandleValueName(nth), static_cast<DWORD>(i));
            log.Write_T("Port %s - handle %d", port->GetName().c_str(), static_cast<int>(i));
            parked.push_back(std::move(port));
        }
        NotifyUsedIdentities();
    }
    // Closed outside the table's locks: a write still in progress on a port holds that
    // port alone, not every other open and close.
    for (const PortPtr& port : parked)
        port->Close();
}

PortMgr::PortPtr PortMgr::RestoreSlot(LogBlock& aLog, const std::string& aName, DWORD aSlot,
                                      DWORD aCount) {
    if (aSlot >= aCount) {
        aLog.Write_E("Handle %u of port %s is outside the %u slots", aSlot, aName.c_str(), aCount);
        return nullptr;
    }
    if (myOpenPorts[aSlot]) {
        aLog.Write_E("Handle %u of port %s is taken already", aSlot, aName.c_str());
        return nullptr;
    }
    PortPtr port = FindConfigured(aName);
    size_t held = 0;
    if (port && FindSlot(port, held)) {
        aLog.Write_E("Port %s is open already", aName.c_str());
        return nullptr;
    }
    if (port) {
        myOpenPorts[aSlot] = port;
        aLog.Write_T("Opened port %s", aName.c_str());
        return port;
    }
    port = MakeTcpmonPort(aName);
    PrinterID id = port->GetPrinterID();
    myPrinters.SetTcpMonPrinter(id, RidaAddress(id.ToString()));
    myOpenPorts[aSlot] = port;
    aLog.Write_T("Opened TCPMON port %s", aName.c_str());
    return port;
}

void PortMgr::RestoreState(const std::string& aPath) {
    LogBlock log("PortMgr::RestoreState");
    std::vector<PortPtr> reopened;
    std::vector<PortPtr> dropped;
    {
        CriticalSectionLock lock(myPortListLock);
        CriticalSectionLock tableLock(myOpenTableLock);
        Reg key{RegPath(aPath)};
        DWORD count = key.GetDWORD(kArrayCountValue, 0);
        myBasedOnOne = key.GetDWORD(kBasedOnOneValue, 1) != 0;
        log.Write_T("ArrayCount %d", static_cast<int>(count));
        log.Write_T("Based on one %d", myBasedOnOne ? 1 : 0);
        // The count comes from the registry: a table of any size is not made for it.
        if (count > kMaxOpenSlots) {
            log.Write_E("ArrayCount %u is more than %u slots", count,
                        static_cast<unsigned>(kMaxOpenSlots));
            count = static_cast<DWORD>(kMaxOpenSlots);
        }
        if (myOpenPorts.size() < count)
            myOpenPorts.resize(count);
        for (DWORD i = 0; i < count; ++i)
            if (myOpenPorts[i])
                dropped.push_back(std::move(myOpenPorts[i]));

        std::vector<std::string> names;
        key.GetSubKeyNames(names);
        for (const std::string& name : names) {
            Reg record(RegPath(aPath).Append(name));
            DWORD slot = record.GetDWORD(kHandleValue, kNoHandle);
            log.Write_T("reg Port %s - handle %d", name.c_str(), static_cast<int>(slot));
            if (slot == kNoHandle) {
                log.Write_E("Invalid handle");
                continue;
            }
            if (PortPtr port = RestoreSlot(log, name, slot, count))
                reopened.push_back(std::move(port));
            // Further handles of a port of the TCP/IP monitor, each a port of its own.
            for (unsigned nth = 2; nth <= kMaxOpenSlots; ++nth) {
                std::string value = HandleValueName(nth);
                if (!record.ValueExists(value))
                    break;
                slot = record.GetDWORD(value, kNoHandle);
                log.Write_T("reg Port %s - handle %d", name.c_str(), static_cast<int>(slot));
                if (PortPtr port = RestoreSlot(log, name, slot, count))
                    reopened.push_back(std::move(port));
            }
        }
        key.DeleteKey();
        NotifyUsedIdentities();
    }
    for (const PortPtr& port : reopened)
        port->Open();
    for (const PortPtr& port : dropped)
        port->Close();
}

} // namespace PmDll::Pm
