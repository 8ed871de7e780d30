// One port: its name as the spooler knows it, the identity of the printer it prints to,
// and the transport that carries its jobs (made at the first document, kept while the
// printer's kind stays, replaced when the printer moves between raw and Lumo printing).
//
// All document work on a port (open, close, documents, writes, reads, control requests)
// is serialised by the port's lock. The name, the identity and the mark for ports of the
// "Standard TCP/IP Port" monitor are kept apart under a small lock of their own, so that
// the port table can read them while a long write holds the port.
#pragma once

#include "foundation/CriticalSection.h"
#include "ports/NetPortFactory.h"
#include "printers/PrinterID.h"
#include "winhost/types.h"

#include <memory>
#include <mutex>
#include <string>

namespace PmDll::Net {
class NetPort;
}

namespace PmDll::Pm {

class Printer;
class PrinterMgr;

class Port {
public:
    // No transport yet; aPrinters is the printer table it asks (the process's own).
    Port(const std::string& aName, const PrinterID& anID);
    Port(const std::string& aName, const PrinterID& anID, PrinterMgr& aPrinters);
    virtual ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Last error 0; the transport is made at the first document.
    void Open();
    // Closes the transport's connection (the transport stays); last error 0.
    void Close();
    // Asks the printer table for the printer, chooses the transport and starts the
    // document on it. Printer not available: 0x20000200.
    bool StartDoc(const std::string& aPrinterName, DWORD aJobId, DWORD aLevel,
                  const BYTE* aDocInfo);
    bool Write(const BYTE* aBytes, DWORD aCount, DWORD& aWritten);
    bool Read(BYTE* aBuffer, DWORD aSize, DWORD& aRead);
    bool EndDoc();
    bool GetPrinterDataFrom(DWORD aControlCode, bool& aFromDispatcher);

    // Memory only; the port table writes the registry.
    void SetPrinterID(const PrinterID& anID);
    const std::string& GetName() const { return myName; }
    PrinterID GetPrinterID() const;
    void MarkTcpmon();
    bool IsTcpmon() const;
    NetPortKind GetNetPortKind();

    // The system's code for a printer that is not available.
    static constexpr DWORD kPrinterNotAvailable = 0x20000200;

private:
    // The transport the printer needs, made when there is none of that kind.
    bool SelectNetPort(const Printer& aPrinter);

    Zorvik::Threads::CriticalSection myLock;
    const std::string myName;
    mutable std::mutex myInfoLock; // the identity and the mark
    PrinterID myPrinterID;
    std::unique_ptr<Net::NetPort> myNetPort;
    NetPortKind myNetPortKind = NetPortKind::None;
    bool myTcpmon = false;
    PrinterMgr& myPrinters;
};

} // namespace PmDll::Pm
