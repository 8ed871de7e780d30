// The process's table of printers of the printer-control layer, one LumoPrinter per
// printer identity, shared by the ports of that identity: a printer lives while a port
// uses it (the table counts its users) and while a delivery to it is under way. It is
// where the datagram dispatchers hand the status responses: the printer is found under
// the table's lock and handed its answer after the lock is released, so that one slow
// printer never holds up the answers of another.
#pragma once

#include "foundation/CriticalSection.h"
#include "net/rida/LumoResponseSink.h"
#include "printers/PrinterID.h"
#include "winhost/types.h"

#include <functional>
#include <memory>
#include <vector>

namespace PmDll::Pm {
class PrinterMgr;
}

namespace PmDll::Net::Lumo {

class LumoPrinter;

class LumoPrinterMgr : public Rida::LumoResponseSink {
public:
    // The process's table, made on first use.
    static LumoPrinterMgr& Instance();

    LumoPrinterMgr();
    // New printers ask this printer table (the process's own above); it outlives them.
    explicit LumoPrinterMgr(Pm::PrinterMgr& aPrinters);
    // Ends every printer's session and waits for its reader.
    ~LumoPrinterMgr() override;
    LumoPrinterMgr(const LumoPrinterMgr&) = delete;
    LumoPrinterMgr& operator=(const LumoPrinterMgr&) = delete;

    // The printer of the identity, new or the one already there, with one more user.
    std::shared_ptr<LumoPrinter> CreateLumoPrinter(const Pm::PrinterID& anID);
    // One user less; the printer leaves the table with its last user (and is destroyed
    // when no delivery holds it any more).
    void DeleteLumoPrinter(const std::shared_ptr<LumoPrinter>& aPrinter);
    // The printer of the identity, if the table has one.
    std::shared_ptr<LumoPrinter> FindLumoPrinter(const Pm::PrinterID& anID);

    void SetReceivedResponse(const BYTE* aPayload, DWORD aLength, const Pm::PrinterID& anID,
                             unsigned aPacketIndex) override;
    void SetReceivedResponseV1(const BYTE* aPayload, DWORD aLength, const Pm::PrinterID& anID,
                               unsigned aPacketIndex) override;

    void LogLumoPrinterList();
    size_t GetCount();

private:
    struct Entry {
        std::shared_ptr<LumoPrinter> printer;
        int users = 0;
    };
    // With the lock held.
    Entry* Find(const Pm::PrinterID& anID);
    // Hands a datagram's answer to the printer of the identity, if there is one.
    void Deliver(const char* aBlockName, const Pm::PrinterID& anID,
                 const std::function<void(LumoPrinter&)>& aDelivery);
    void LogList();

    Zorvik::Threads::CriticalSection myLock;
    Pm::PrinterMgr& myPrinters;
    std::vector<Entry> myEntries; // in creation order
};

} // namespace PmDll::Net::Lumo
