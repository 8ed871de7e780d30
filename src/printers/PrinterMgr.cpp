#include "printers/PrinterMgr.h"

#include "foundation/BlockTrace.h"
#include "foundation/ElapsedTime.h"
#include "foundation/Log.h"
#include "foundation/RegKeyRead.h"
#include "foundation/RegPath.h"
#include "foundation/ThreadMonitorLock.h"
#include "net/rida/RidaNet.h"
#include "printers/AddressMgr.h"
#include "winhost/clock.h"
#include "winhost/errors.h"
#include "winhost/registry.h"

namespace PmDll::Pm {
namespace {

using Net::Rida::RidaAddress;
using Zorvik::System::Reg;
using Zorvik::System::RegKeyRead;
using Zorvik::System::RegPath;
using Zorvik::System::RegValues;
using Zorvik::Threads::ElapsedTicks;
using Zorvik::Threads::NowSeconds;
using Zorvik::Threads::NowTicks;
using Zorvik::Threads::ThreadMonitorLock;
using Zorvik::Util::BlockTrace;

// How long a print job waits for a silent printer, in steps; how long the availability
// check of the port dialogs waits, pinging once a second.
constexpr DWORD kAvailableWait = 2000;
constexpr DWORD kAvailableStep = 350;
constexpr DWORD kCheckWait = 5000;
constexpr DWORD kCheckStep = 1100;
constexpr DWORD kCheckPingEvery = 1000;
// The pause after a broadcast ping, for the first answers to come in.
constexpr DWORD kAfterBroadcast = 300;
// The printer list goes to the log at most this often, unless the table changed.
constexpr int64_t kListLogEvery = 180;
// A change of the list is written at the next list log, but not sooner than this after the
// last one: a list is a line per printer, and a flood of new printers (anyone on the
// network can send alive messages) would otherwise write the whole list per datagram.
constexpr int64_t kListLogAfterChangeEvery = 1;

constexpr const char* kAddress = "Address";
constexpr const char* kRawTCPPort = "RawTCPPort";
constexpr const char* kLumoPV1 = "LumoPV1";
constexpr const char* kLumoPV2 = "LumoPV2";
constexpr const char* kRidaPV1 = "RidaPV1";
constexpr const char* kRidaPV2 = "RidaPV2";

// Whole seconds of the tick count since start, as the waits count them.
bool WithinSeconds(DWORD aStart, DWORD aMilliSeconds) {
    return ElapsedTicks(aStart) / 1000 < aMilliSeconds / 1000;
}

BYTE ByteOf(DWORD aValue) {
    return static_cast<BYTE>(aValue & 0xFF);
}

// What a printer's key holds: its six values read through one opening of the key, each as
// Reg reads it (the default, empty or 0, when it is missing, of another type or too long),
// and whether each is stored exactly as WriteRecord would store what was read.
struct StoredRecord {
    std::string address;
    DWORD rawPort = 0, lumoMajor = 0, lumoMinor = 0, ridaMajor = 0, ridaMinor = 0;
    bool asWritten = true;
};

// A text value as Reg::GetStr reads it; *exact when it is a REG_SZ of just the text and
// its terminating zero.
std::string ReadText(HKEY aKey, const char* aName, bool* exact) {
    char buffer[240];
    DWORD type = 0, size = sizeof buffer;
    LONG result = winhost::RegQueryValueExA(aKey, aName, nullptr, &type,
                                            reinterpret_cast<BYTE*>(buffer), &size);
    bool isText = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
    // A stored text need not end in a zero; one that fills the buffer has no room for it.
    if (result != static_cast<LONG>(ERROR_SUCCESS) || !isText ||
        (size >= sizeof buffer && (size == 0 || buffer[size - 1] != '\0'))) {
        *exact = false;
        return "";
    }
    buffer[size < sizeof buffer ? size : sizeof buffer - 1] = '\0';
    std::string text = buffer;
    *exact = *exact && type == REG_SZ && size == text.size() + 1;
    return text;
}

// A number as Reg::GetDWORD reads it; *exact when it is a REG_DWORD of four bytes whose
// value the record keeps whole (below aLimit).
DWORD ReadNumber(HKEY aKey, const char* aName, DWORD aLimit, bool* exact) {
    DWORD type = 0, value = 0, size = sizeof value;
    LONG result = winhost::RegQueryValueExA(aKey, aName, nullptr, &type,
                                            reinterpret_cast<BYTE*>(&value), &size);
    if (result != static_cast<LONG>(ERROR_SUCCESS) || type != REG_DWORD) {
        *exact = false;
        return 0;
    }
    *exact = *exact && size == sizeof value && value < aLimit;
    return value;
}

StoredRecord ReadRecord(const std::string& aKeyPath) {
    StoredRecord record;
    RegPath path(aKeyPath);
    try {
        RegKeyRead root(path.GetRootKey());
        RegKeyRead key = root.OpenSubKey(path.GetSubPath());
        HKEY h = key.GetHandle();
        bool& exact = record.asWritten;
        record.address = ReadText(h, kAddress, &exact);
        exact = exact && RidaAddress(record.address).GetAddress() == record.address;
        record.rawPort = ReadNumber(h, kRawTCPPort, 0x10000, &exact);
        record.lumoMajor = ReadNumber(h, kLumoPV1, 0x100, &exact);
        record.lumoMinor = ReadNumber(h, kLumoPV2, 0x100, &exact);
        record.ridaMajor = ReadNumber(h, kRidaPV1, 0x100, &exact);
        record.ridaMinor = ReadNumber(h, kRidaPV2, 0x100, &exact);
    } catch (...) {
        record.asWritten = false; // the key cannot be read: as Reg, the defaults
    }
    return record;
}

} // namespace

PrinterMgr& PrinterMgr::Instance() {
    static PrinterMgr instance;
    return instance;
}

PrinterMgr::PrinterMgr() : myCondition(myMonitor) {}

PrinterMgr::~PrinterMgr() = default;

Reg PrinterMgr::KeyOf(const PrinterID& anID) const {
    return Reg(RegPath(myPath).Append(anID.ToString()));
}

// --- finders ---

Printer* PrinterMgr::FindWithID(const PrinterID& anID) {
    PrinterList::Entry* entry = myPrinters.Find(anID);
    return entry ? &entry->printer : nullptr;
}

Printer* PrinterMgr::FindWithAddress(const RidaAddress& anAddress) {
    PrinterList::Entry* entry = myPrinters.FindAddress(anAddress);
    return entry ? &entry->printer : nullptr;
}

// --- start ---

void PrinterMgr::Init(const std::string& aPath, const std::vector<PrinterID>& theUsedIDs) {
    BlockTrace trace("PrinterMgr::Init");
    ThreadMonitorLock lock(myMonitor);
    myPrinters.Clear();
    myLastListLog = 0;
    myListChanged = false;
    myReg.SetPath(RegPath(aPath));
    myPath = myReg.GetPath().GetString();
    myPrinters.SetUsed(theUsedIDs);
    Reg settings(RegPath(aPath).GetParent().Append("Settings"));
    myMaxUnused = settings.GetDWORD(kMaxUnusedValue, kDefaultMaxUnusedPrinters);

    std::vector<std::string> names;
    myReg.GetSubKeyNames(names);
    for (const std::string& name : names) {
        PrinterID id(name);
        if (!myPrinters.IsUsed(id)) {
            trace.Write_T("Printer %s not used  by a port", name.c_str());
            myReg.DeleteSubKey(name);
            continue;
        }
        StoredRecord stored = ReadRecord(RegPath(myPath).Append(name).GetString());
        RidaAddress address(stored.address);
        trace.Write_T("Printer '%s', address %s,", name.c_str(), address.GetAddress().c_str());
        WORD raw = static_cast<WORD>(stored.rawPort);
        BYTE lumoMajor = ByteOf(stored.lumoMajor), lumoMinor = ByteOf(stored.lumoMinor);
        BYTE ridaMajor = ByteOf(stored.ridaMajor), ridaMinor = ByteOf(stored.ridaMinor);
        // A record stored as it would be written is not written again.
        if (stored.asWritten)
            InsertPrinter(id, address, raw, 0, lumoMajor, lumoMinor, ridaMajor, ridaMinor);
        else
            InsertPrinterAndRegistry(id, address, raw, 0, lumoMajor, lumoMinor, ridaMajor,
                                     ridaMinor);
    }
}

void PrinterMgr::SetUsedIdentities(const std::vector<PrinterID>& theUsedIDs) {
    BlockTrace trace("PrinterMgr::SetUsedIdentities");
    ThreadMonitorLock lock(myMonitor);
    myPrinters.SetUsed(theUsedIDs);
    LimitUnusedPrinters(nullptr);
}

void PrinterMgr::SetMaxUnusedPrinters(DWORD aMaximum) {
    ThreadMonitorLock lock(myMonitor);
    myMaxUnused = aMaximum;
    LimitUnusedPrinters(nullptr);
}

DWORD PrinterMgr::GetMaxUnusedPrinters() {
    ThreadMonitorLock lock(myMonitor);
    return myMaxUnused;
}

// --- the table's own changes (callers hold the monitor) ---

void PrinterMgr::InsertPrinter(const PrinterID& anID, const RidaAddress& anAddress, WORD aRawPort,
                               int64_t aLastHeard, BYTE aLumoMajor, BYTE aLumoMinor,
                               BYTE aRidaMajor, BYTE aRidaMinor) {
    BlockTrace trace("PrinterMgr::InsertPrinter");
    trace.Write_T("Find address");
    // One address never has two records.
    if (Printer* holder = FindWithAddress(anAddress)) {
        trace.Write_T("Found address");
        PrinterID other = holder->GetID();
        RemovePrinter(other);
    }
    PrinterList::Entry& inserted = myPrinters.PushFront(Printer(
        anID, anAddress, aRawPort, aLastHeard, aLumoMajor, aLumoMinor, aRidaMajor, aRidaMinor));
    myListChanged = true;
    if (Zorvik::Util::Log::Instance().Wants(2)) // the record's text only for a log that takes it
        trace.Write_T("inserted %s", inserted.printer.ToString().c_str());
    LimitUnusedPrinters(&inserted);
}

void PrinterMgr::InsertPrinterAndRegistry(const PrinterID& anID, const RidaAddress& anAddress,
                                          WORD aRawPort, int64_t aLastHeard, BYTE aLumoMajor,
                                          BYTE aLumoMinor, BYTE aRidaMajor, BYTE aRidaMinor) {
    InsertPrinter(anID, anAddress, aRawPort, aLastHeard, aLumoMajor, aLumoMinor, aRidaMajor,
                  aRidaMinor);
    if (Printer* inserted = FindWithID(anID))
        WriteRecord(*inserted);
}

void PrinterMgr::WriteRecord(const Printer& aPrinter) {
    // The key and its six values in one change of the registry; at the start, where the
    // record was just read from the key, nothing is written.
    KeyOf(aPrinter.GetID())
        .SetValues(RegValues()
                       .AddStr(kAddress, aPrinter.GetAddress().GetAddress())
                       .AddDWORD(kRawTCPPort, aPrinter.GetRawPort())
                       .AddDWORD(kLumoPV1, aPrinter.GetLumoMajor())
                       .AddDWORD(kLumoPV2, aPrinter.GetLumoMinor())
                       .AddDWORD(kRidaPV1, aPrinter.GetRidaMajor())
                       .AddDWORD(kRidaPV2, aPrinter.GetRidaMinor()));
}

void PrinterMgr::RemovePrinter(const PrinterID& anID) {
    BlockTrace trace("PrinterMgr::RemovePrinter");
    PrinterList::Entry* found = myPrinters.Find(anID);
    if (!found) {
        myListChanged = true;
        trace.Write_T("Remover printer from list");
        LogPrinterList();
        return;
    }
    std::string name = found->printer.GetID().ToString();
    trace.Write_T("remove printer %s", name.c_str());
    myPrinters.Remove(*found);
    myReg.DeleteSubKey(name);
}

void PrinterMgr::LimitUnusedPrinters(const PrinterList::Entry* aKeep) {
    while (myPrinters.UnusedCount() > myMaxUnused) {
        // The oldest silence; among equals the record inserted first.
        PrinterList::Entry* victim = myPrinters.OldestUnused(aKeep);
        if (!victim)
            return;
        Zorvik::Util::LogBlock log("PrinterMgr::LimitUnusedPrinters");
        log.Write_T("Printer %s dropped, %d printers not used by a port",
                    victim->printer.GetID().ToString().c_str(),
                    static_cast<int>(myPrinters.UnusedCount()));
        PrinterID id = victim->printer.GetID();
        RemovePrinter(id);
    }
}

void PrinterMgr::UpdatePrinterInfo(Printer& aPrinter, WORD aRawPort, BYTE aLumoMajor,
                                   BYTE aLumoMinor, BYTE aRidaMajor, BYTE aRidaMinor) {
    bool rawChanged = aPrinter.GetRawPort() != aRawPort;
    bool lumoChanged =
        aPrinter.GetLumoMajor() != aLumoMajor || aPrinter.GetLumoMinor() != aLumoMinor;
    bool ridaChanged =
        aPrinter.GetRidaMajor() != aRidaMajor || aPrinter.GetRidaMinor() != aRidaMinor;
    if (!rawChanged && !lumoChanged && !ridaChanged)
        return;
    // The groups that changed, in one change of the registry.
    RegValues values;
    if (rawChanged) {
        aPrinter.SetRawPort(aRawPort);
        values.AddDWORD(kRawTCPPort, aRawPort);
    }
    if (lumoChanged) {
        aPrinter.SetLumoVersion(aLumoMajor, aLumoMinor);
        values.AddDWORD(kLumoPV1, aLumoMajor).AddDWORD(kLumoPV2, aLumoMinor);
    }
    if (ridaChanged) {
        aPrinter.SetRidaVersion(aRidaMajor, aRidaMinor);
        values.AddDWORD(kRidaPV1, aRidaMajor).AddDWORD(kRidaPV2, aRidaMinor);
    }
    KeyOf(aPrinter.GetID()).SetValues(values);
}

void PrinterMgr::LogPrinterList() {
    int64_t since = Zorvik::Threads::ElapsedSeconds(myLastListLog);
    if (since <= kListLogEvery && !(myListChanged && since >= kListLogAfterChangeEvery))
        return;
    myLastListLog = NowSeconds();
    myListChanged = false;
    Zorvik::Util::LogBlock log("PrinterMgr::LogPrinterList");
    if (!Zorvik::Util::Log::Instance().Wants(2))
        return;
    log.Write_T("Current printer list %d printers:", static_cast<int>(myPrinters.Size()));
    for (const PrinterList::Entry& entry : myPrinters.All())
        log.Write_T("Printer %s", entry.printer.ToString().c_str());
}

// --- what the dispatchers, the ports and the dialogs ask ---

void PrinterMgr::UpdatePrinter(const PrinterID& anID, const RidaAddress& anAddress, WORD aRawPort,
                               BYTE aLumoMajor, BYTE aLumoMinor, BYTE aRidaMajor, BYTE aRidaMinor) {
    BlockTrace trace("PrinterMgr::UpdatePrinter");
    ThreadMonitorLock lock(myMonitor);
    if (PrinterList::Entry* known = myPrinters.Find(anID)) {
        myPrinters.SetHeard(*known, NowSeconds());
        UpdatePrinterInfo(known->printer, aRawPort, aLumoMajor, aLumoMinor, aRidaMajor, aRidaMinor);
        trace.Write_T("Updated %s", anID.ToString().c_str());
    } else {
        trace.Write_T("New Printer %s", anID.ToString().c_str());
        InsertPrinterAndRegistry(anID, anAddress, aRawPort, NowSeconds(), aLumoMajor, aLumoMinor,
                                 aRidaMajor, aRidaMinor);
    }
    myCondition.Signal();
    LogPrinterList();
}

void PrinterMgr::SetPrinter(const PrinterID& anID, const RidaAddress& anAddress) {
    BlockTrace trace("PrinterMgr::SetPrinter");
    ThreadMonitorLock lock(myMonitor);
    if (PrinterList::Entry* known = myPrinters.Find(anID)) {
        UpdatePrinterInfo(known->printer, 0, 0, 0, 0, 0);
        if (known->printer.GetAddress().IsNotEqual(anAddress)) {
            myPrinters.SetAddress(*known, anAddress);
            KeyOf(anID).SetStr(kAddress, anAddress.GetAddress());
        }
        trace.Write_T("Set %s", anID.ToString().c_str());
    } else {
        trace.Write_T("New Printer %s", anID.ToString().c_str());
        InsertPrinterAndRegistry(anID, anAddress, 0, 0, 0, 0, 0, 0);
    }
    LogPrinterList();
}

void PrinterMgr::SetTcpMonPrinter(const PrinterID& anID, const RidaAddress& anAddress) {
    BlockTrace trace("PrinterMgr::SetTcpMonPrinter");
    ThreadMonitorLock lock(myMonitor);
    if (PrinterList::Entry* known = myPrinters.Find(anID)) {
        if (known->printer.GetAddress().IsNotEqual(anAddress))
            myPrinters.SetAddress(*known, anAddress);
        trace.Write_T("Set %s", anID.ToString().c_str());
    } else {
        trace.Write_T("New Printer %s", anID.ToString().c_str());
        InsertPrinter(anID, anAddress, 0, 0, 0, 0, 0, 0);
    }
    LogPrinterList();
}

bool PrinterMgr::GetAvailablePrinter(const PrinterID& anID, Printer& aPrinter) {
    BlockTrace trace("PrinterMgr::GetAvailablePrinter");
    ThreadMonitorLock lock(myMonitor);
    const char* id = anID.ToString().c_str();
    Printer* printer = FindWithID(anID);
    if (!printer) {
        trace.Write_T("Printer %s not known", id);
        return false;
    }
    if (printer->IsRecentlyHeardFrom()) {
        aPrinter = *printer;
        return true;
    }
    trace.Write_T("%s is not RecentlyHeardFrom, checking ...", id);
    DWORD start = NowTicks();
    while (WithinSeconds(start, kAvailableWait)) {
        printer->PingIfNeededEx();
        if (printer->IsAvailable()) {
            trace.Write_T("%s is available", id);
            aPrinter = *printer;
            return true;
        }
        myCondition.Wait(kAvailableStep);
        printer = FindWithID(anID);
        if (!printer) {
            trace.Write_T("Printer %s not in list ", id);
            return false;
        }
    }
    Net::AddressMgr::Instance().SetRefreshLookup(printer->GetAddress().GetAddress());
    trace.Write_T("Printer %s not available", id);
    return false;
}

bool PrinterMgr::CheckAddress(const RidaAddress& anAddress, Printer& aPrinter) {
    BlockTrace trace("PrinterMgr::CheckAddress");
    const char* address = anAddress.GetAddress().c_str();
    trace.Write_T("Get '%s'", address);
    ThreadMonitorLock lock(myMonitor);
    Net::Rida::RidaNet net;
    DWORD start = NowTicks();
    DWORD lastPing = 0;
    bool pinged = false;
    while (WithinSeconds(start, kCheckWait)) {
        if (Printer* printer = FindWithAddress(anAddress)) {
            const char* id = printer->GetID().ToString().c_str();
            trace.Write_T("Printer: %s with %s found", id, address);
            if (printer->IsRecentlyHeardFrom()) {
                trace.Write_T("Printer %s with %s is available", id, address);
                aPrinter = *printer;
                return true;
            }
        }
        if (!pinged || ElapsedTicks(lastPing) / 1000 >= kCheckPingEvery / 1000) {
            net.Ping(anAddress);
            lastPing = NowTicks();
            pinged = true;
        }
        myCondition.Wait(kCheckStep);
    }
    trace.Write_T("Printer with address '%s' is not avaialable", address);
    return false;
}

void PrinterMgr::GetAvailablePrinters(std::list<Printer>& thePrinters) {
    BlockTrace trace("PrinterMgr::GetAvailablePrinters");
    ThreadMonitorLock lock(myMonitor);
    thePrinters.clear();
    for (const PrinterList::Entry& entry : myPrinters.All())
        if (entry.printer.IsAvailable())
            thePrinters.push_back(entry.printer);
}

void PrinterMgr::PingPrinters(unsigned anInterval) {
    BlockTrace trace("PrinterMgr::PingPrinters");
    if (Zorvik::Threads::ElapsedSeconds(myLastBroadcastPing.load()) > anInterval) {
        myLastBroadcastPing = NowSeconds();
        Net::Rida::RidaNet net;
        net.Ping();
        winhost::Sleep(kAfterBroadcast);
    }
    ThreadMonitorLock lock(myMonitor);
    for (PrinterList::Entry& entry : myPrinters.All())
        entry.printer.PingIfNeeded(anInterval);
}

void PrinterMgr::FailedNetPrinter(const PrinterID& anID) {
    BlockTrace trace("PrinterMgr::FailedNetPrinter");
    ThreadMonitorLock lock(myMonitor);
    if (PrinterList::Entry* entry = myPrinters.Find(anID)) {
        myPrinters.SetHeard(*entry, 0);
        entry->printer.SetLastPinged(0);
    }
}

RidaAddress PrinterMgr::GetPrinterID(const PrinterID& anID) {
    BlockTrace trace("PrinterMgr::GetPrinterID");
    ThreadMonitorLock lock(myMonitor);
    Printer* printer = FindWithID(anID);
    return printer ? printer->GetAddress() : RidaAddress();
}

void PrinterMgr::SetLastPingSeen() {
    ThreadMonitorLock lock(myMonitor);
    myLastBroadcastPing = NowSeconds();
}

std::vector<Printer> PrinterMgr::GetPrinters() {
    ThreadMonitorLock lock(myMonitor);
    std::vector<Printer> printers;
    printers.reserve(myPrinters.Size());
    for (const PrinterList::Entry& entry : myPrinters.All())
        printers.push_back(entry.printer);
    return printers;
}

size_t PrinterMgr::GetPrinterCount() {
    ThreadMonitorLock lock(myMonitor);
    return myPrinters.Size();
}

} // namespace PmDll::Pm
