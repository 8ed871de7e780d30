#include "ports/PortMonitor.h"

#include "foundation/BlockTrace.h"
#include "foundation/File.h"
#include "foundation/Log.h"
#include "foundation/LogBlock.h"
#include "foundation/Rc.h"
#include "foundation/WinVersion.h"
#include "install/XPFirewallHandler.h"
#include "lumo/LumoPrinterMgr.h"
#include "net/IPNetwork.h"
#include "net/rida/RidaDispatcherMgr.h"
#include "ports/PortName.h"
#include "printers/PrinterMgr.h"
#include "printers/RidaAddress.h"
#include "printers/Spooler.h"
#include "ui/PortDialogs.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/text.h"
#include "winhost/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace PmDll::Pm {

using Net::Rida::RidaAddress;
using Net::Rida::RidaDispatcherMgr;
using Zorvik::System::File;
using Zorvik::System::Reg;
using Zorvik::System::RegPath;
using Zorvik::System::WinVersion;
using Zorvik::System::XPFirewallHandler;
using Zorvik::Util::BlockTrace;
using Zorvik::Util::Log;
using Zorvik::Util::LogBlock;
using Zorvik::Util::Rc;

namespace {

constexpr const char* kVersionFormat = "%01d.%02d.%01d.%03d";
constexpr DWORD kCompliance = 3;

// The language resource module for the time a dialog is shown.
class LanguageModule {
public:
    LanguageModule() { Rc::Load(File::ModuleDirectory() + "\\" + "ZELMONL.DLL"); }
    ~LanguageModule() { Rc::Unload(); }
    LanguageModule(const LanguageModule&) = delete;
    LanguageModule& operator=(const LanguageModule&) = delete;
};

// The four numbers of a version text, each kept to 16 bits; missing ones are 0.
void ParseVersion(const std::string& aText, unsigned (&theParts)[4]) {
    const char* p = aText.c_str();
    for (unsigned& part : theParts) {
        part = static_cast<unsigned>(std::strtoul(p, nullptr, 10)) & 0xFFFF;
        const char* dot = std::strchr(p, '.');
        p = dot ? dot + 1 : p + std::strlen(p);
    }
}

} // namespace

PortMonitor& PortMonitor::Instance() {
    static PortMonitor& theMonitor = []() -> PortMonitor& {
        // The printers of the Lumo ports take the status responses of the dispatchers:
        // made first, their table outlives the monitor and its dispatchers.
        Net::Lumo::LumoPrinterMgr& lumoPrinters = Net::Lumo::LumoPrinterMgr::Instance();
        static PortMonitor monitor(PrinterMgr::Instance());
        monitor.SetResponseSink(&lumoPrinters);
        return monitor;
    }();
    return theMonitor;
}

PortMonitor::PortMonitor(PrinterMgr& aPrinters)
    : myPrinters(aPrinters), myPorts(aPrinters),
      mySettings(RegPath::GetDefault().Append("Settings")) {}

PortMonitor::~PortMonitor() {
    std::shared_ptr<RidaDispatcherMgr> dispatchers;
    {
        std::lock_guard guard(myDispatchersLock);
        dispatchers.swap(myDispatchers);
    }
    if (dispatchers)
        dispatchers->Stop();
}

std::shared_ptr<RidaDispatcherMgr> PortMonitor::Dispatchers() {
    std::lock_guard guard(myDispatchersLock);
    return myDispatchers;
}

// --- lifecycle ---

void PortMonitor::Init(const std::string& aRegistryPath) {
    BlockTrace trace("PortMonitor::Init");
    if (myInitialized.exchange(true)) {
        trace.Write_E("Already initialized on %s", GetMonitorKey().c_str());
        return;
    }
    RegPath monitorKey("HKEY_LOCAL_MACHINE\\" + aRegistryPath);
    myMonitorKey.SetPath(monitorKey);

    UpgradeRegistryInfo();

    myMonitorKey.SetDWORD("LUMOCompliant", kCompliance);
    myMonitorKey.SetDWORD("LUMOCompliant2", kCompliance);
    myMonitorKey.SetStr("Version", File::FormattedVersion(kVersionFormat));

    mySettings.SetPath(monitorKey.Append("Settings"));
    myMonitorKey.DeleteValue("Operation Mode");

    UpdateOptions();
    CheckFirewall();

    myPorts.Init(monitorKey.GetString());

    std::vector<std::string> texts;
    myPorts.GetPortPrinterIDList(texts);
    std::vector<PrinterID> ids(texts.begin(), texts.end());
    myPrinters.Init(monitorKey.Append("Printers").GetString(), ids);

    StartDispatchers();
}

void PortMonitor::StartDispatchers() {
    auto dispatchers = std::make_shared<RidaDispatcherMgr>(myResponses, myPrinters);
    dispatchers->SetProdTestMode(myProdTestMode.load());
    {
        std::lock_guard guard(myDispatchersLock);
        myDispatchers = dispatchers;
    }
    dispatchers->Start();
}

void PortMonitor::Resume() {
    BlockTrace trace("PortMonitor::Resume");
    if (!myShuttingDown.load())
        return;
    myClosed.store(false);
    StartDispatchers();
    myShuttingDown.store(false);
}

void PortMonitor::Shutdown() {
    BlockTrace trace("PortMonitor::Shutdown");
    myShuttingDown.store(true);
    std::shared_ptr<RidaDispatcherMgr> dispatchers;
    {
        std::lock_guard guard(myDispatchersLock);
        dispatchers.swap(myDispatchers);
    }
    // A status request that passed the check before the flag holds its own reference and
    // ends with the stopped dispatchers; the manager goes with the last reference.
    if (dispatchers)
        dispatchers->Stop();
}

bool PortMonitor::Close() {
    LogBlock log("PortMonitor::Close");
    if (!myPorts.AllPortsClosed())
        return false;
    myClosed.store(true);
    return true;
}

void PortMonitor::SaveState() {
    LogBlock log("PortMonitor::SaveState");
    myPorts.SaveState(myMonitorKey.GetPath().Append("OpenedPorts").GetString());
}

void PortMonitor::RestoreState() {
    LogBlock log("PortMonitor::RestoreState");
    myPorts.RestoreState(myMonitorKey.GetPath().Append("OpenedPorts").GetString());
}

void PortMonitor::UpdateOptions() {
    BlockTrace trace("PortMonitor::UpdateOptions");
    DWORD viewLevel = mySettings.GetOrSetDWORD("DbgViewLevel", 0);
    DWORD fileLevel = mySettings.GetOrSetDWORD("DbgFileLevel", 0);
    Log::Instance().SetLevels(static_cast<int>(viewLevel), static_cast<int>(fileLevel));
    trace.Write_T("DbgViewLevel: %d, DbgFileLevel: %d", static_cast<int>(viewLevel),
                  static_cast<int>(fileLevel));
    bool prodTest = mySettings.GetDWORD("ProdTestMode", 0) != 0;
    myProdTestMode.store(prodTest);
    if (auto dispatchers = Dispatchers())
        dispatchers->SetProdTestMode(prodTest);
}

int PortMonitor::CompareVersions(const std::string& aFirst, const std::string& aSecond) {
    unsigned first[4], second[4];
    ParseVersion(aFirst, first);
    ParseVersion(aSecond, second);
    for (int i = 0; i < 4; ++i)
        if (first[i] != second[i])
            return first[i] < second[i] ? -1 : 1;
    return 0;
}

void PortMonitor::UpgradeRegistryInfo() {
    BlockTrace trace("PortMonitor::UpgradeRegistryInfo");
    std::string stored = myMonitorKey.GetStr("Version", "0.0.0.0");
    trace.Write_T("Compare with %s", stored.c_str());
    if (CompareVersions(stored, kUpgradeVersion) > 0)
        return;
    trace.Write_T("need upgrade of port and printer registry values");

    Reg ports(RegPath(Spooler::GetMonitorKeyPath(kMonitorName)));
    std::vector<std::string> keys;
    ports.GetSubKeyNames(keys);
    RegPath printersPath = myMonitorKey.GetPath().Append("Printers");
    Reg printers(printersPath);
    for (const std::string& name : keys) {
        if (PortMgr::IsReservedKeyName(name))
            continue;
        trace.Write_T("Port %s", name.c_str());
        Reg port(myMonitorKey.GetPath().Append(name));
        std::string id = port.GetStr("PrinterID", "");
        trace.Write_T("PrinterID %s", id.c_str());
        if (id.empty() || !printers.SubKeyExists(id))
            continue;
        std::string address = Reg(printersPath.Append(id)).GetStr("Address", "0.0.0.0");
        if (address != id) {
            // The address becomes the name of the printer's key.
            if (!IsKeyName(trace, address, "Address"))
                continue;
            printers.DeleteSubKey(address);
            printers.CopySubKeyTo(id, printersPath, address);
            trace.Write_T("Copied %s to %s", id.c_str(), address.c_str());
        }
        port.SetStr("PrinterID", address);
    }
}

void PortMonitor::CheckFirewall() {
    BlockTrace trace("PortMonitor::CheckFirewall");
    std::string value = myMonitorKey.GetStr("Firewall", "added");
    if (WinVersion::IsVistaOrLater()) {
        trace.Write_T("VISTA port allready opened during installation return");
        return;
    }
    if (winhost::AnsiEqualNoCase(value, "added")) {
        trace.Write_T("Firewall already handled");
        return;
    }
    bool enabled = !winhost::AnsiEqualNoCase(value, "add_close");
    trace.Write_T(enabled ? "Try to add the port as opened" : "Try to add the port as closed");
    if (!File::IsAdmin())
        trace.Write_T("User has no admin rights");

    XPFirewallHandler firewall;
    if (firewall.Init() < 0) {
        trace.Write_T("No firewall, XP SP2 not installed");
        return;
    }
    trace.Write_T("Firewall exists");
    bool exists = false;
    bool isEnabled = false;
    if (firewall.IsFirewallPortEnabled(kFirewallPort, XPFirewallHandler::kProtocol, exists,
                                       isEnabled) < 0) {
        trace.Write_E("Port could not be queried");
        return;
    }
    if (exists && isEnabled) {
        trace.Write_T("Port %d already enabled", static_cast<int>(kFirewallPort));
        return;
    }
    std::u16string name = winhost::AnsiToWide(kMonitorName);
    if (firewall.WindowsFirewallPortAdd(kFirewallPort, XPFirewallHandler::kProtocol, name.c_str(),
                                        enabled) < 0) {
        trace.Write_E("failed to add port %d", static_cast<int>(kFirewallPort));
        return;
    }
    trace.Write_T("Added port %d", static_cast<int>(kFirewallPort));
    myMonitorKey.SetStr("Firewall", "added");
    Reg classKey{RegPath(kFirewallClassKey)};
    classKey.SetStr("PortName", kMonitorName);
    classKey.SetDWORD("PortNumber", static_cast<DWORD>(kFirewallPort));
}

// --- spooler requests ---

bool PortMonitor::Refused(LogBlock& aLog, DWORD anError) {
    if (!myShuttingDown.load())
        return false;
    aLog.Write_E("Shutdown in progress");
    SetLastError(anError);
    return true;
}

void PortMonitor::EnumPortNames(std::vector<std::string>& theNames) {
    LogBlock log("PortMonitor::EnumPortNames");
    UpdateOptions();
    myPorts.EnumPortNames(theNames);
}

bool PortMonitor::OpenPort(const std::string& aName, Handle& aHandle) {
    LogBlock log("PortMonitor::OpenPort");
    if (Refused(log, ERROR_BAD_COMMAND))
        return false;
    return myPorts.OpenPort(aName, aHandle);
}

bool PortMonitor::ClosePort(Handle aHandle) {
    LogBlock log("PortMonitor::ClosePort");
    return myPorts.ClosePort(aHandle);
}

bool PortMonitor::StartDocPort(Handle aHandle, const std::string& aPrinterName, DWORD aJobId,
                               DWORD aLevel, const BYTE* aDocInfo) {
    BlockTrace trace("PortMonitor::StartDocPort");
    if (Refused(trace, ERROR_INVALID_FUNCTION))
        return false;
    return myPorts.StartDocPort(aHandle, aPrinterName, aJobId, aLevel, aDocInfo);
}

bool PortMonitor::EndDocPort(Handle aHandle) {
    LogBlock log("PortMonitor::EndDocPort");
    if (Refused(log, ERROR_INVALID_FUNCTION))
        return false;
    return myPorts.EndDocPort(aHandle);
}

bool PortMonitor::WritePort(Handle aHandle, const BYTE* aBytes, DWORD aCount, DWORD& aWritten) {
    LogBlock log("PortMonitor::WritePort");
    if (Refused(log, ERROR_INVALID_FUNCTION))
        return false;
    return myPorts.WritePort(aHandle, aBytes, aCount, aWritten);
}

bool PortMonitor::ReadPort(Handle aHandle, BYTE* aBuffer, DWORD aSize, DWORD& aRead) {
    LogBlock log("PortMonitor::ReadPort");
    if (Refused(log, ERROR_INVALID_FUNCTION))
        return false;
    return myPorts.ReadPort(aHandle, aBuffer, aSize, aRead);
}

bool PortMonitor::GetPrinterDataFromPort(Handle aHandle, DWORD aControlCode, BYTE* anOutBuffer,
                                         DWORD anOutSize, DWORD& anOutLength) {
    LogBlock log("PortMonitor::GetPrinterDataFromPort");
    if (Refused(log, ERROR_INVALID_FUNCTION))
        return false;
    // Answers the dispatcher had before the request are not the answer to it.
    std::shared_ptr<RidaDispatcherMgr> dispatchers = Dispatchers();
    uint64_t mark = dispatchers ? dispatchers->DeviceResponseMark() : 0;
    bool fromDispatcher = false;
    bool result = myPorts.GetPrinterDataFromPort(aHandle, aControlCode, fromDispatcher);
    if (!fromDispatcher) {
        log.Write_T("Lumo PM return value");
        return result;
    }
    if (!result) {
        log.Write_T("No data sendt return false");
        return false;
    }
    DWORD length =
        dispatchers ? dispatchers->GetDeviceResponse(anOutBuffer, anOutBuffer ? anOutSize : 0, mark)
                    : 0;
    anOutLength = length;
    if (length == 0) {
        log.Write_T("Return false");
        return false;
    }
    // The response was copied only when it fitted; the text is what was copied, up to its
    // first zero byte, and nothing beyond.
    std::string text;
    if (anOutBuffer && length < anOutSize) {
        const char* bytes = reinterpret_cast<const char*>(anOutBuffer);
        text.assign(bytes, strnlen(bytes, length));
    }
    log.Write_T("aSearchString %s", text.c_str());
    if (text.find("BSCC") != std::string::npos) {
        log.Write_T("Is a BSCC command");
        return true;
    }
    log.Write_T("No BSCC command");
    return false;
}

// --- port administration ---

void PortMonitor::ShowDialog(HWND aParent, const std::string* aPortName) {
    LanguageModule language;
    Gui::PortDialogs& dialogs = Gui::PortDialogs::Current();
    if (Zorvik::Net::IPNetwork::IsTcpIpInitialized()) {
        if (aPortName)
            dialogs.RunConfigurePortDialog(aParent, *aPortName);
        else
            dialogs.RunAddPortDialog(aParent);
        return;
    }
    LogBlock log("PortMonitor::ShowDialog");
    log.Write_E("TCP/IP not initialized");
    dialogs.ShowMessageBox(aParent, Rc::LoadText(kTcpIpMissingText), MB_ICONSTOP | MB_OKCANCEL);
}

bool PortMonitor::AddPortDlg(HWND aParent) {
    LogBlock log("PortMonitor::AddPortDlg");
    if (!aParent) {
        log.Write_T("Wind = 0");
        return false;
    }
    ShowDialog(aParent, nullptr);
    return true;
}

bool PortMonitor::ConfigurePort(HWND aParent, const std::string& aPortName) {
    LogBlock log("PortMonitor::ConfigurePort");
    log.Write_T("Configure '%s'", aPortName.c_str());
    ShowDialog(aParent, &aPortName);
    return true;
}

bool PortMonitor::DeletePort(const std::string& aPortName) {
    LogBlock log("PortMonitor::DeletePort");
    return myPorts.DeletePort(aPortName);
}

bool PortMonitor::IsKeyName(LogBlock& aLog, const std::string& aText, const char* aWhat) {
    if (const char* refusal = PortName::Refusal(aText)) {
        aLog.Write_E("%s '%s' refused: %s", aWhat, aText.c_str(), refusal);
        return false;
    }
    return true;
}

bool PortMonitor::IsPortName(LogBlock& aLog, const std::string& aName) {
    if (!IsKeyName(aLog, aName, "Port name"))
        return false;
    if (PortMgr::IsReservedKeyName(aName)) {
        aLog.Write_E("Port name '%s' refused: a key of the monitor", aName.c_str());
        return false;
    }
    return true;
}

bool PortMonitor::IsPortUsed(const std::string& aPortName) {
    LogBlock log("PortMonitor::IsPortUsed");
    std::vector<std::string> used;
    Spooler::EnumUsedPrinterPorts(used);
    return std::find(used.begin(), used.end(), aPortName) != used.end();
}

bool PortMonitor::AddPort(const PrinterID& anID, std::string& aPortName) {
    LogBlock log("PortMonitor::AddPort");
    aPortName = PortName::FromAddress(anID.ToString());
    if (IsPortUsed(aPortName)) {
        log.Write_T("Port %s already used", aPortName.c_str());
        return false;
    }
    if (!IsKeyName(log, anID.ToString(), "Printer ID"))
        return false;
    return myPorts.AddPort(aPortName, anID);
}

bool PortMonitor::AddPortName(const PrinterID& anID, const std::string& aPortName,
                              const std::string& anAddress) {
    LogBlock log("PortMonitor::AddPortName");
    if (IsPortUsed(aPortName))
        return false;
    // Checked before the printer table learns of the printer: a refused port leaves no
    // printer key behind.
    if (!IsPortName(log, aPortName) || !IsKeyName(log, anID.ToString(), "Printer ID"))
        return false;
    myPrinters.SetPrinter(anID, RidaAddress(anAddress));
    return myPorts.AddPort(aPortName, anID);
}

bool PortMonitor::AddPort(const std::string& anAddress, std::string& aPortName) {
    LogBlock log("PortMonitor::AddPort");
    if (anAddress.size() > PortName::kMaxAddressLength) {
        log.Write_T("Address too long");
        return false;
    }
    PrinterID id(anAddress);
    aPortName = PortName::FromAddress(anAddress);
    log.Write_T("ID %s, portname %s", id.ToString().c_str(), aPortName.c_str());
    if (!IsPortName(log, aPortName) || !IsKeyName(log, anAddress, "Address"))
        return false;
    AddPortName(id, aPortName, anAddress);
    std::vector<std::string> spoolerPorts;
    Spooler::EnumSpoolerPrinterPorts(spoolerPorts);
    return true;
}

bool PortMonitor::AddPortSilent(const std::string& anAddress, const std::string& aPortName) {
    LogBlock log("PortMonitor::AddPortSilent");
    if (anAddress.size() > PortName::kMaxAddressLength) {
        log.Write_T("Address too long");
        return false;
    }
    if (aPortName.size() > PortName::kMaxAddressLength) {
        log.Write_T("PortName too long");
        return false;
    }
    PrinterID id(anAddress);
    std::string name = aPortName.empty() ? PortName::FromAddress(anAddress) : aPortName;
    if (!IsPortName(log, name) || !IsKeyName(log, anAddress, "Address"))
        return false;
    PrinterID configured;
    if (myPorts.FindPort(name, configured) && configured.IsEqual(id)) {
        log.Write_T("Port %s -> %s already added with same address", name.c_str(),
                    anAddress.c_str());
        return true;
    }
    // A port the spooler has already (another monitor's) must not be made twice; when the
    // spooler cannot say which it has, nothing is added.
    std::vector<std::string> spoolerPorts;
    if (!Spooler::EnumSpoolerPrinterPorts(spoolerPorts)) {
        log.Write_E("Port %s not added: the spooler's ports are not known", name.c_str());
        return false;
    }
    if (std::find(spoolerPorts.begin(), spoolerPorts.end(), name) != spoolerPorts.end()) {
        log.Write_T("Port %s already exists", name.c_str());
        return false;
    }
    log.Write_T("PS %s, Port %s, address %s", id.ToString().c_str(), name.c_str(),
                anAddress.c_str());
    AddPortName(id, name, anAddress);
    spoolerPorts.clear();
    Spooler::EnumSpoolerPrinterPorts(spoolerPorts);
    return true;
}

void PortMonitor::GetPort(const std::string& aPortName, PrinterID& anID, std::string& anAddress) {
    LogBlock log("PortMonitor::GetPort");
    anID = myPorts.GetPortPrinterID(aPortName);
    anAddress = myPrinters.GetPrinterID(anID).GetAddress();
}

void PortMonitor::SetPort(const std::string& aPortName, const PrinterID& anID,
                          const std::string& anAddress) {
    LogBlock log("PortMonitor::SetPort");
    if (!IsKeyName(log, anID.ToString(), "Printer ID"))
        return;
    myPorts.SetPortPrinterID(aPortName, anID);
    myPrinters.SetPrinter(anID, RidaAddress(anAddress));
}

} // namespace PmDll::Pm
