#include "lumo/LumoPrinterMgr.h"

#include "foundation/BlockTrace.h"
#include "foundation/LogBlock.h"
#include "lumo/LumoPrinter.h"
#include "printers/PrinterMgr.h"

#include <algorithm>

namespace PmDll::Net::Lumo {
namespace {

using Zorvik::Threads::CriticalSectionLock;
using Zorvik::Util::BlockTrace;
using Zorvik::Util::LogBlock;

} // namespace

LumoPrinterMgr& LumoPrinterMgr::Instance() {
    static LumoPrinterMgr theMgr;
    return theMgr;
}

LumoPrinterMgr::LumoPrinterMgr() : LumoPrinterMgr(Pm::PrinterMgr::Instance()) {}

LumoPrinterMgr::LumoPrinterMgr(Pm::PrinterMgr& aPrinters) : myPrinters(aPrinters) {}

LumoPrinterMgr::~LumoPrinterMgr() {
    std::vector<Entry> entries;
    {
        CriticalSectionLock lock(myLock);
        entries.swap(myEntries);
    }
    // Each printer's destructor ends its session; none runs under the table's lock.
    entries.clear();
}

LumoPrinterMgr::Entry* LumoPrinterMgr::Find(const Pm::PrinterID& anID) {
    for (Entry& entry : myEntries)
        if (entry.printer->GetID() == anID)
            return &entry;
    return nullptr;
}

std::shared_ptr<LumoPrinter> LumoPrinterMgr::CreateLumoPrinter(const Pm::PrinterID& anID) {
    BlockTrace trace("LumoPrinterMgr::CreateLumoPrinter");
    CriticalSectionLock lock(myLock);
    Entry* entry = Find(anID);
    if (entry) {
        trace.Write_E("LumoPrinter for printer %s already created", anID.ToString().c_str());
    } else {
        trace.Write_T("Creating cache for %s", anID.ToString().c_str());
        myEntries.push_back({std::make_shared<LumoPrinter>(anID, myPrinters), 0});
        entry = &myEntries.back();
    }
    ++entry->users;
    std::shared_ptr<LumoPrinter> printer = entry->printer;
    LogList();
    return printer;
}

void LumoPrinterMgr::DeleteLumoPrinter(const std::shared_ptr<LumoPrinter>& aPrinter) {
    BlockTrace trace("LumoPrinterMgr::DeleteLumoPrinter");
    std::shared_ptr<LumoPrinter> last;
    {
        CriticalSectionLock lock(myLock);
        auto found = std::find_if(myEntries.begin(), myEntries.end(),
                                  [&](const Entry& e) { return e.printer == aPrinter; });
        if (found != myEntries.end() && --found->users <= 0) {
            last = std::move(found->printer);
            myEntries.erase(found);
        }
        LogList();
    }
    // The printer ends here, outside the lock, unless a delivery still holds it.
}

std::shared_ptr<LumoPrinter> LumoPrinterMgr::FindLumoPrinter(const Pm::PrinterID& anID) {
    CriticalSectionLock lock(myLock);
    Entry* entry = Find(anID);
    return entry ? entry->printer : nullptr;
}

void LumoPrinterMgr::Deliver(const char* aBlockName, const Pm::PrinterID& anID,
                             const std::function<void(LumoPrinter&)>& aDelivery) {
    LogBlock log(aBlockName);
    // Found under the lock, handed its answer after it: the printer's monitor may be
    // taken for a while, and the other printers' answers do not wait for it.
    std::shared_ptr<LumoPrinter> printer = FindLumoPrinter(anID);
    if (!printer) {
        log.Write_T("No cache for printer %s", anID.ToString().c_str());
        return;
    }
    aDelivery(*printer);
}

void LumoPrinterMgr::SetReceivedResponse(const BYTE* aPayload, DWORD aLength,
                                         const Pm::PrinterID& anID, unsigned aPacketIndex) {
    Deliver("LumoPrinterMgr::SetReceivedResponse", anID, [&](LumoPrinter& aPrinter) {
        aPrinter.ReceiveDatagramResponse(aPayload, aLength, aPacketIndex);
    });
}

void LumoPrinterMgr::SetReceivedResponseV1(const BYTE* aPayload, DWORD aLength,
                                           const Pm::PrinterID& anID, unsigned aPacketIndex) {
    Deliver("LumoPrinterMgr::SetReceivedResponseV1", anID, [&](LumoPrinter& aPrinter) {
        aPrinter.ReceiveDatagramResponseV1(aPayload, aLength, aPacketIndex);
    });
}

void LumoPrinterMgr::LogLumoPrinterList() {
    CriticalSectionLock lock(myLock);
    LogList();
}

void LumoPrinterMgr::LogList() {
    LogBlock log("LumoPrinterMgr::LogLumoPrinterList");
    log.Write_T("Current printers LumoPrinterList:");
    for (const Entry& entry : myEntries)
        log.Write_T("LumoPrinter %s", entry.printer->GetID().ToString().c_str());
}

size_t LumoPrinterMgr::GetCount() {
    CriticalSectionLock lock(myLock);
    return myEntries.size();
}

} // namespace PmDll::Net::Lumo
