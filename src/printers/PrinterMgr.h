// The table of the network printers that the ports print to and that have been heard on
// the network. It answers the first question of every print job (is the printer of this
// identity available, where, with which protocol versions), learns from the dispatchers'
// alive messages, pings printers that have gone quiet, keeps what it learned below the
// monitor's "Printers" key, and wakes callers that wait for a printer to answer.
//
// Anyone on the network can send alive messages, so the table keeps at most
// "MaxUnusedPrinters" (the monitor's "Settings" key, default 1024) records of printers
// that no port uses, in memory and in the registry: beyond that, the unused record heard
// from longest ago goes. Records of printers that ports use are never dropped; the port
// table says which identities those are (Init, then SetUsedIdentities at every change).
//
// Every public operation except the finders holds the table's monitor for its whole run,
// the pings it sends included; the waits of GetAvailablePrinter and CheckAddress release
// it while they sleep. Out records are copies.
#pragma once

#include "foundation/Reg.h"
#include "foundation/ThreadCondition.h"
#include "foundation/ThreadMonitor.h"
#include "printers/Printer.h"
#include "printers/PrinterID.h"
#include "printers/PrinterList.h"
#include "printers/RidaAddress.h"
#include "winhost/types.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace PmDll::Pm {

class PrinterMgr {
public:
    // The process's table, made on first use.
    static PrinterMgr& Instance();

    PrinterMgr();
    virtual ~PrinterMgr();
    PrinterMgr(const PrinterMgr&) = delete;
    PrinterMgr& operator=(const PrinterMgr&) = delete;

    // Fills the table from the "Printers" key at aPath: sub-keys of identities that no
    // port uses are deleted, the others are read (unheard until their next alive
    // message). The bound on unused records comes from the "Settings" key beside it.
    void Init(const std::string& aPath, const std::vector<PrinterID>& theUsedIDs);
    // The identities that ports use now (the port table, at every change); unused
    // records beyond the bound go at once.
    void SetUsedIdentities(const std::vector<PrinterID>& theUsedIDs);
    void SetMaxUnusedPrinters(DWORD aMaximum);
    DWORD GetMaxUnusedPrinters();

    // An alive message: a known printer is heard now and takes the message's versions; an
    // unknown one is inserted. Wakes the waiters.
    void UpdatePrinter(const PrinterID& anID, const Net::Rida::RidaAddress& anAddress,
                       WORD aRawPort, BYTE aLumoMajor, BYTE aLumoMinor, BYTE aRidaMajor,
                       BYTE aRidaMinor);
    // A port was added or configured: the printer's address; its versions and raw port
    // start again at 0 until its next alive message.
    void SetPrinter(const PrinterID& anID, const Net::Rida::RidaAddress& anAddress);
    // A port of the standard TCP/IP port monitor was opened: the address, in memory only.
    void SetTcpMonPrinter(const PrinterID& anID, const Net::Rida::RidaAddress& anAddress);
    // The printer of a print job: at once when recently heard from; otherwise pinged and
    // waited for up to 2 seconds.
    bool GetAvailablePrinter(const PrinterID& anID, Printer& aPrinter);
    // Whether a printer answers at this address, pinging it once a second for up to 5 s.
    bool CheckAddress(const Net::Rida::RidaAddress& anAddress, Printer& aPrinter);
    // Copies of the available records, in table order.
    void GetAvailablePrinters(std::list<Printer>& thePrinters);
    // A broadcast ping (unless one was sent or seen within anInterval seconds), then a
    // ping of each quiet printer not pinged within anInterval seconds.
    void PingPrinters(unsigned anInterval);
    // A transport failed: the printer is unavailable until its next alive message.
    void FailedNetPrinter(const PrinterID& anID);
    // The address of the printer of this identity, or "0.0.0.0".
    Net::Rida::RidaAddress GetPrinterID(const PrinterID& anID);
    // A ping from any host was seen: it holds back this table's next broadcast.
    void SetLastPingSeen();

    // Copies of every record in table order, and their number (tools, tests).
    std::vector<Printer> GetPrinters();
    size_t GetPrinterCount();

    // The finders; callers hold the monitor. The record stays valid while they do and
    // the table does not change.
    Printer* FindWithAddress(const Net::Rida::RidaAddress& anAddress);
    Printer* FindWithID(const PrinterID& anID);
    Zorvik::Threads::ThreadMonitor& GetMonitor() { return myMonitor; }

    static constexpr DWORD kDefaultMaxUnusedPrinters = 1024;
    static constexpr const char* kMaxUnusedValue = "MaxUnusedPrinters";

private:
    void InsertPrinter(const PrinterID& anID, const Net::Rida::RidaAddress& anAddress,
                       WORD aRawPort, int64_t aLastHeard, BYTE aLumoMajor, BYTE aLumoMinor,
                       BYTE aRidaMajor, BYTE aRidaMinor);
    void InsertPrinterAndRegistry(const PrinterID& anID, const Net::Rida::RidaAddress& anAddress,
                                  WORD aRawPort, int64_t aLastHeard, BYTE aLumoMajor,
                                  BYTE aLumoMinor, BYTE aRidaMajor, BYTE aRidaMinor);
    void RemovePrinter(const PrinterID& anID);
    void UpdatePrinterInfo(Printer& aPrinter, WORD aRawPort, BYTE aLumoMajor, BYTE aLumoMinor,
                           BYTE aRidaMajor, BYTE aRidaMinor);
    void LogPrinterList();
    void WriteRecord(const Printer& aPrinter);
    Zorvik::System::Reg KeyOf(const PrinterID& anID) const;
    // Drops unused records, heard from longest ago first, until at most the bound are
    // left; aKeep (the record just inserted) is never dropped.
    void LimitUnusedPrinters(const PrinterList::Entry* aKeep);

    Zorvik::Threads::ThreadMonitor myMonitor;
    Zorvik::Threads::ThreadCondition myCondition;
    Zorvik::System::Reg myReg;
    std::string myPath; // of myReg, as its keys' paths begin
    std::atomic<int64_t> myLastBroadcastPing{0};
    int64_t myLastListLog = 0;
    bool myListChanged = false; // since the last list log
    PrinterList myPrinters;     // new records go to the front
    DWORD myMaxUnused = kDefaultMaxUnusedPrinters;
};

} // namespace PmDll::Pm
