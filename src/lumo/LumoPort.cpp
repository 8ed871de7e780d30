#include "lumo/LumoPort.h"

#include "foundation/BlockTrace.h"
#include "foundation/LogBlock.h"
#include "lumo/LumoPrinterMgr.h"
#include "lumo/LumoRecord.h"
#include "printers/Printer.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"

#include <algorithm>
#include <cstring>

namespace PmDll::Net::Lumo {
namespace {

using Zorvik::Util::BlockTrace;
using Zorvik::Util::LogBlock;

} // namespace

LumoPort::LumoPort() : LumoPort(LumoPrinterMgr::Instance()) {}

LumoPort::LumoPort(LumoPrinterMgr& aPrinters) : myPrinters(aPrinters) {}

LumoPort::~LumoPort() {
    if (myPrinter)
        Close();
}

void LumoPort::ReleasePrinter() {
    if (!myPrinter)
        return;
    if (myPrinter->HoldsSession(this))
        myPrinter->EndPrintJob(this);
    myPrinters.DeleteLumoPrinter(myPrinter);
    myPrinter.reset();
}

void LumoPort::Close() {
    BlockTrace trace("LumoPort::Close");
    if (myState == kSessionOpen)
        CloseConnection();
    ReleasePrinter();
    myState = kNotStarted;
    SetLastError(ERROR_SUCCESS);
}

bool LumoPort::StartDoc(const Pm::Printer& aPrinter, const std::string&, DWORD, DWORD,
                        const BYTE*) {
    BlockTrace trace("LumoPort::StartDoc");
    if (myState != kNotStarted) {
        trace.Write_E("Port not opened %s", aPrinter.GetID().ToString().c_str());
        SetLastError(LumoPrinter::kAlreadyConnected);
        return false;
    }
    // A port given to another printer since its last document leaves the old one.
    if (myPrinter && myPrinter->GetID() != aPrinter.GetID())
        ReleasePrinter();
    if (!myPrinter) {
        myPrinter = myPrinters.CreateLumoPrinter(aPrinter.GetID());
        trace.Write_T("!myLumoPrinter");
    }
    myPrinter->StartDoc(aPrinter);
    trace.Write_T("StartDoc on printer %s is ok", aPrinter.GetID().ToString().c_str());
    myState = kDocStarted;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool LumoPort::IsStarted(Zorvik::Util::LogBlock& aLog) {
    if (myPrinter && (myState == kDocStarted || myState == kSessionOpen))
        return true;
    aLog.Write_E("Port not started");
    SetLastError(LumoPrinter::kPrinterNotAvailable);
    return false;
}

bool LumoPort::AreRecords(const BYTE* aBytes, DWORD aCount) {
    if (!aBytes || aCount == 0)
        return false;
    for (DWORD at = 0; at < aCount;) {
        LumoRecord rest(aBytes + at, aCount - at);
        if (!rest.IsWhole())
            return false;
        at += rest.GetLengthField();
    }
    return true;
}

bool LumoPort::Write(const BYTE* aBytes, DWORD aCount, DWORD& aWritten) {
    BlockTrace trace("LumoPort::Write");
    aWritten = 0;
    if (!IsStarted(trace))
        return false;
    myAnswer.SetLength(0);
    if (!AreRecords(aBytes, aCount)) {
        // Sending the first record of them would take bytes beyond what was written, or
        // leave a part of a record for the next write to start with.
        LumoRecord first(aBytes, aCount);
        trace.Write_E("No printer-control records, %d bytes, length %d", static_cast<int>(aCount),
                      static_cast<int>(first.GetLengthField()));
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    for (DWORD at = 0; at < aCount;) {
        LumoRecord record(aBytes + at, aCount - at);
        DWORD length = record.GetLengthField();
        if (!myPrinter->Command(aBytes + at, length, myRecordAnswer, this)) {
            trace.Write_E("Request could not be handled");
            myState = kNotStarted;
            // The session is broken: it ends now, rather than with a close that the
            // language monitor of a failed document may never send.
            if (myPrinter->HoldsSession(this))
                myPrinter->EndPrintJob(this);
            SetLastError(LumoPrinter::kPrinterNotAvailable);
            return false;
        }
        myAnswer.Append(myRecordAnswer.GetData(), myRecordAnswer.GetLength());
        at += length;
        aWritten = at;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool LumoPort::Read(BYTE* aBuffer, DWORD aSize, DWORD& aRead) {
    BlockTrace trace("LumoPort::Read");
    aRead = 0;
    if (!IsStarted(trace))
        return false;
    DWORD n = std::min<DWORD>(aSize, static_cast<DWORD>(myAnswer.GetLength()));
    if (n > 0) {
        std::memcpy(aBuffer, myAnswer.GetData(), n);
        size_t rest = myAnswer.GetLength() - n;
        std::memmove(myAnswer.GetData(), myAnswer.GetData() + n, rest);
        myAnswer.SetLength(rest);
    }
    aRead = n;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool LumoPort::EndDoc() {
    BlockTrace trace("LumoPort::EndDoc");
    if (myPrinter) {
        trace.Write_T("EndDoc on printer %s", myPrinter->GetID().ToString().c_str());
        // A session still open ends with the document: left open, its reader would read
        // on for a port that no longer prints.
        if (myPrinter->HoldsSession(this))
            myPrinter->EndPrintJob(this);
    }
    myState = kNotStarted;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool LumoPort::GetPrinterDataFrom(DWORD aControlCode, bool anIsTcpmon, bool& aFromDispatcher) {
    BlockTrace trace("LumoPort::GetPrinterDataFrom");
    aFromDispatcher = false;
    trace.Write_T("theControlId 0x%02x", static_cast<unsigned>(aControlCode));
    if (!myPrinter) {
        trace.Write_T("!myLumoPrinter");
        SetLastError(LumoPrinter::kPrinterNotAvailable);
        return false;
    }
    switch (aControlCode) {
    case kOpenConnection:
        return OpenConnection(anIsTcpmon);
    case kCloseConnection:
        return CloseConnection();
    default:
        break;
    }
    trace.Write_E("Unknown code 0x%02x", static_cast<unsigned>(aControlCode));
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

bool LumoPort::OpenConnection(bool anIsTcpmon) {
    BlockTrace trace("LumoPort::OpenConnection");
    trace.Write_T("OPENCONNECTION");
    if (myState == kSessionOpen) {
        // A second session over the open one would leave the first one's reader behind.
        trace.Write_E("Print session already open on printer %s",
                      myPrinter->GetID().ToString().c_str());
        SetLastError(LumoPrinter::kAlreadyConnected);
        return false;
    }
    if (myPrinter->StartPrintJob(anIsTcpmon, this)) {
        myState = kSessionOpen;
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    DWORD error = GetLastError();
    trace.Write_T("Could not start print job, %s", myPrinter->GetID().ToString().c_str());
    SetLastError(error == LumoPrinter::kAlreadyConnected ? error
                                                         : LumoPrinter::kPrinterNotAvailable);
    return false;
}

bool LumoPort::CloseConnection() {
    BlockTrace trace("LumoPort::CloseConnection");
    trace.Write_T("CLOSECONNECTION");
    if (myState == kSessionOpen) {
        myPrinter->EndPrintJob(this);
        myState = kDocStarted;
    } else {
        trace.Write_E("Port not startedPrinting");
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace PmDll::Net::Lumo
