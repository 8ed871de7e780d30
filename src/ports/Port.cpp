#include "ports/Port.h"

#include "foundation/BlockTrace.h"
#include "foundation/LogBlock.h"
#include "net/NetPort.h"
#include "printers/Printer.h"
#include "printers/PrinterMgr.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"

namespace PmDll::Pm {

using Zorvik::Threads::CriticalSectionLock;
using Zorvik::Util::BlockTrace;
using Zorvik::Util::LogBlock;

Port::Port(const std::string& aName, const PrinterID& anID)
    : Port(aName, anID, PrinterMgr::Instance()) {}

Port::Port(const std::string& aName, const PrinterID& anID, PrinterMgr& aPrinters)
    : myName(aName), myPrinterID(anID), myPrinters(aPrinters) {}

Port::~Port() = default;

void Port::Open() {
    CriticalSectionLock lock(myLock);
    SetLastError(ERROR_SUCCESS);
}

void Port::Close() {
    CriticalSectionLock lock(myLock);
    LogBlock log("Port::Close");
    if (myNetPort)
        myNetPort->Close();
    SetLastError(ERROR_SUCCESS);
}

bool Port::SelectNetPort(const Printer& aPrinter) {
    NetPortKind kind = aPrinter.GetRawPort() == 0 ? NetPortKind::Lumo : NetPortKind::Raw;
    if (myNetPort && myNetPortKind == kind)
        return true; // the transport of the right kind keeps its state
    myNetPort.reset();
    myNetPortKind = NetPortKind::None;
    myNetPort = NetPortFactory::Current().MakeNetPort(kind, aPrinter);
    if (!myNetPort)
        return false;
    myNetPortKind = kind;
    return true;
}

bool Port::StartDoc(const std::string& aPrinterName, DWORD aJobId, DWORD aLevel,
                    const BYTE* aDocInfo) {
    CriticalSectionLock lock(myLock);
    BlockTrace trace("Port::StartDoc");
    PrinterID id = GetPrinterID();
    Printer printer;
    if (!myPrinters.GetAvailablePrinter(id, printer)) {
        trace.Write_T("Printer %s is not available", id.ToString().c_str());
        SetLastError(kPrinterNotAvailable);
        return false;
    }
    trace.Write_T("Printer %s", printer.ToString().c_str());
    // No transport for the printer is a failure of this build, not of the printer: the
    // printer table is left as it is.
    if (!SelectNetPort(printer))
        return false;
    if (myNetPort->StartDoc(printer, aPrinterName, aJobId, aLevel, aDocInfo))
        return true;
    DWORD error = GetLastError();
    myPrinters.FailedNetPrinter(id);
    SetLastError(error);
    return false;
}

bool Port::Write(const BYTE* aBytes, DWORD aCount, DWORD& aWritten) {
    CriticalSectionLock lock(myLock);
    LogBlock log("Port::Write");
    if (!myNetPort) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return myNetPort->Write(aBytes, aCount, aWritten);
}

bool Port::Read(BYTE* aBuffer, DWORD aSize, DWORD& aRead) {
    CriticalSectionLock lock(myLock);
    LogBlock log("Port::Read");
    if (!myNetPort) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    return myNetPort->Read(aBuffer, aSize, aRead);
}

bool Port::EndDoc() {
    CriticalSectionLock lock(myLock);
    LogBlock log("Port::EndDoc");
    log.Write_T("EndDoc on printer %s", GetPrinterID().ToString().c_str());
    if (!myNetPort) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return myNetPort->EndDoc();
}

bool Port::GetPrinterDataFrom(DWORD aControlCode, bool& aFromDispatcher) {
    CriticalSectionLock lock(myLock);
    LogBlock log("Port::GetPrinterDataFrom");
    if (!myNetPort) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    return myNetPort->GetPrinterDataFrom(aControlCode, IsTcpmon(), aFromDispatcher);
}

void Port::SetPrinterID(const PrinterID& anID) {
    LogBlock log("Port::SetPrinterID");
    log.Write_T("Set new printer ID %s", anID.ToString().c_str());
    std::lock_guard guard(myInfoLock);
    myPrinterID = anID;
}

PrinterID Port::GetPrinterID() const {
    std::lock_guard guard(myInfoLock);
    return myPrinterID;
}

void Port::MarkTcpmon() {
    std::lock_guard guard(myInfoLock);
    myTcpmon = true;
}

bool Port::IsTcpmon() const {
    std::lock_guard guard(myInfoLock);
    return myTcpmon;
}

NetPortKind Port::GetNetPortKind() {
    CriticalSectionLock lock(myLock);
    return myNetPortKind;
}

} // namespace PmDll::Pm
