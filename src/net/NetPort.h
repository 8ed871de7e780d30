// The transport of a port: how one port's print jobs reach its network printer. A printer
// printed to raw has a RawPort, one that speaks the printer control protocol a LumoPort.
// Every operation ends by setting the thread's last-error value (0 on success), which the
// monitor hands back to the spooler.
#pragma once

#include "winhost/types.h"

#include <string>

namespace PmDll::Pm {
class Printer;
}

namespace PmDll::Net {

class NetPort {
public:
    // Closes the connection; the object stays usable for the next document.
    virtual void Close() = 0;
    // Starts a document for the spooler's printer and job, on the printer of the record.
    // aDocInfo is the spooler's document record of that level (may be none).
    virtual bool StartDoc(const Pm::Printer& aPrinter, const std::string& aPrinterName,
                          DWORD aJobId, DWORD aLevel, const BYTE* aDocInfo) = 0;
    virtual bool Write(const BYTE* aBytes, DWORD aCount, DWORD& aWritten) = 0;
    virtual bool Read(BYTE* aBuffer, DWORD aSize, DWORD& aRead) = 0;
    virtual bool EndDoc() = 0;
    // A control request of the language monitor. anIsTcpmon is the port's mark for ports
    // of the "Standard TCP/IP Port" monitor; aFromDispatcher tells that the answer is to
    // be taken from the datagram dispatcher.
    virtual bool GetPrinterDataFrom(DWORD aControlCode, bool anIsTcpmon, bool& aFromDispatcher) = 0;
    virtual ~NetPort() = default;
};

} // namespace PmDll::Net
