#include "net/RawPort.h"

#include "foundation/BlockTrace.h"
#include "net/RawPortStatus.h"
#include "net/rida/RidaNet.h"
#include "printers/Printer.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"

namespace PmDll::Net {

using Rida::RidaAddress;
using Zorvik::Net::IPAddress;
using Zorvik::Util::BlockTrace;

namespace {

// The system's code for a transport that has a connection already.
constexpr DWORD kAlreadyConnected = 0x20000201;

bool Done(DWORD anError) {
    SetLastError(anError);
    return anError == ERROR_SUCCESS;
}

} // namespace

RawPort::RawPort() = default;

RawPort::~RawPort() {
    EndStatusThread(false);
}

bool RawPort::StartDoc(const Pm::Printer& aPrinter, const std::string& aPrinterName, DWORD aJobId,
                       DWORD, const BYTE*) {
    BlockTrace trace("RawPort::StartDoc");
    if (myConnected) {
        trace.Write_E("Port connected %s", aPrinter.GetID().ToString().c_str());
        return Done(kAlreadyConnected);
    }
    // A status thread left by a cancelled job ends before the next job begins.
    EndStatusThread(false);
    myCancelled = false;
    myBroken = false;
    myPrinterName = aPrinterName;
    myJobId = aJobId;
    IPAddress destination = aPrinter.GetAddress().GetIPAddress();
    destination.SetPort(aPrinter.GetRawPort());
    // A name that does not resolve reads as 0.0.0.0, which on this system is the computer
    // itself: never connected to.
    if (destination.GetIP() == 0) {
        trace.Write_T("Could not connect to printer %s on %s", aPrinter.GetID().ToString().c_str(),
                      destination.ToString().c_str());
        return Done(ERROR_FILE_NOT_FOUND);
    }
    myConnection.SetTimeouts(kConnectWait, kConnectWait);
    if (!myConnection.OpenConnection(destination)) {
        trace.Write_T("Could not connect to printer %s on %s", aPrinter.GetID().ToString().c_str(),
                      destination.ToString().c_str());
        return Done(ERROR_FILE_NOT_FOUND);
    }
    // Reads look briefly; a write waits for the printer as long as it takes (the status
    // thread shows a printer that takes nothing for long).
    myConnection.SetTimeouts(kReadWait, INFINITE);
    trace.Write_T("Connected to printer %s", destination.ToString().c_str());
    myConnected = true;
    myTotalSent = 0;
    myStatusThread = new RawPortStatus(*this, aPrinterName, aJobId);
    if (!myStatusThread->Start(0))
        trace.Write_E("No status thread for job %d", static_cast<int>(aJobId));
    return Done(ERROR_SUCCESS);
}

bool RawPort::Write(const BYTE* aBytes, DWORD aCount, DWORD& aWritten) {
    BlockTrace trace("RawPort::Write");
    aWritten = 0;
    if (!myConnected || myCancelled) {
        trace.Write_T("Port not started");
        return Done(ERROR_INVALID_HANDLE);
    }
    // The job has been told to start again; what follows of this attempt has nowhere to go.
    if (myBroken) {
        trace.Write_T("Connection broken, job restarting");
        return Done(ERROR_WRITE_FAULT);
    }
    if (myConnection.Send(aBytes, aCount)) {
        aWritten = aCount;
        myTotalSent += aCount;
        if (myStatusThread)
            myStatusThread->Touch();
        trace.Write_T("PM>>Net - Sent %d, total %d bytes", static_cast<int>(aCount),
                      static_cast<int>(myTotalSent));
        return Done(ERROR_SUCCESS);
    }
    trace.Write_E("Failed to write %d bytes to %s", static_cast<int>(aCount),
                  myConnection.GetRemoteAddress().ToString().c_str());
    if (!myCancelled) {
        myBroken = true;
        if (myStatusThread)
            myStatusThread->RestartJob();
        trace.Write_T("Print job Restarted");
    }
    return Done(ERROR_WRITE_FAULT);
}

bool RawPort::Read(BYTE* aBuffer, DWORD aSize, DWORD& aRead) {
    BlockTrace trace("RawPort::Read");
    aRead = 0;
    if (!myConnected || myCancelled) {
        trace.Write_T("Port not started");
        return Done(ERROR_NOT_SUPPORTED);
    }
    if (myConnection.Receive(aBuffer, aSize, aRead, true))
        return Done(ERROR_SUCCESS);
    trace.Write_E("Failed to read %d bytes from %s", static_cast<int>(aSize),
                  myConnection.GetRemoteAddress().ToString().c_str());
    return Done(ERROR_READ_FAULT);
}

bool RawPort::EndDoc() {
    BlockTrace trace("RawPort::EndDoc");
    trace.Write_T("EndDoc on address %s, Total sent %d bytes",
                  myConnection.GetRemoteAddress().ToString().c_str(),
                  static_cast<int>(myTotalSent));
    bool connected = myConnected;
    Zorvik::Net::IPNetwork::DrainEnd end = Zorvik::Net::IPNetwork::DrainEnd::Closed;
    if (connected)
        myConnection.ShutdownConnectionWait(end);
    myConnection.Close();
    myConnected = false;
    // The sends went into the socket's buffers; a printer that resets before it closes in
    // order did not take them all: the job is to go again, as after a failed send.
    if (connected && end == Zorvik::Net::IPNetwork::DrainEnd::Failed && !myCancelled && !myBroken) {
        trace.Write_E("The printer ended the connection before it had the whole job");
        myBroken = true;
        if (myStatusThread)
            myStatusThread->RestartJob();
        trace.Write_T("Print job Restarted");
    }
    // Told after the drain: a job cancelled while the printer still had to take its end
    // was not sent whole.
    EndStatusThread(connected && !myCancelled && !myBroken);
    return Done(ERROR_SUCCESS);
}

void RawPort::Close() {
    BlockTrace trace("RawPort::Close");
    if (myConnected) {
        trace.Write_E("Port still connected, closing ...");
        myConnection.ShutdownConnectionWait();
        myConnection.Close();
        myConnected = false;
    }
    // A job closed before its end was not printed: its status is cleared, no more.
    EndStatusThread(false);
    SetLastError(ERROR_SUCCESS);
}

void RawPort::Cancel(DWORD aJobId) {
    BlockTrace trace("RawPort::Cancel");
    if (aJobId != myJobId)
        return;
    myCancelled = true;
    if (myConnected.exchange(false)) {
        trace.Write_E("Port still connected, closing ...");
        myConnection.Cancel();
    }
}

bool RawPort::GetPrinterDataFrom(DWORD, bool, bool& aFromDispatcher) {
    BlockTrace trace("RawPort::GetPrinterDataFrom");
    aFromDispatcher = true;
    if (!myConnected || myCancelled) {
        // Nothing is asked, so nothing is to be waited for: an answer now would be an
        // earlier one, perhaps of another printer.
        trace.Write_T("Port not started");
        return Done(ERROR_NOT_SUPPORTED);
    }
    std::string peer = myConnection.GetRemoteAddress().GetIPString();
    trace.Write_T("GetRemoteAddress() %s", peer.c_str());
    Rida::RidaNet net;
    if (!net.DeviceReq(RidaAddress(peer)))
        return Done(ERROR_WRITE_FAULT);
    return Done(ERROR_SUCCESS);
}

void RawPort::EndStatusThread(bool aSent) {
    RawPortStatus* status = myStatusThread;
    if (!status)
        return;
    myStatusThread = nullptr;
    status->Stop();
    // Until Run has returned the thread may still act on the job: it is waited for
    // whatever it takes, so that nothing of this job reaches the next one.
    status->WaitForStoped(INFINITE);
    if (aSent)
        status->SetDone();
    else
        status->ClearStatus();
    status->DeleteWhenStoped(INFINITE);
}

} // namespace PmDll::Net
