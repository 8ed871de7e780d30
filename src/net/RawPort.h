// The transport of a printer printed to raw: each job goes unchanged over a TCP connection
// to the printer's raw port (the printer's address with its raw port number), while a
// RawPortStatus thread keeps the spooler's status of the job and the printer.
//
// The port that owns it calls its operations under its own lock, one at a time. The
// status thread beside it calls Cancel only: atomic flags and the socket's own cancel,
// which ends a blocked send. A job's status thread ends before EndDoc or Close returns.
#pragma once

#include "net/IPNetwork.h"
#include "net/NetPort.h"
#include "winhost/types.h"

#include <atomic>
#include <string>

namespace PmDll::Net {

class RawPortStatus;

class RawPort : public NetPort {
public:
    RawPort();
    ~RawPort() override;

    // Ends a job still open, without reporting it as printed.
    void Close() override;
    bool StartDoc(const Pm::Printer& aPrinter, const std::string& aPrinterName, DWORD aJobId,
                  DWORD aLevel, const BYTE* aDocInfo) override;
    bool Write(const BYTE* aBytes, DWORD aCount, DWORD& aWritten) override;
    bool Read(BYTE* aBuffer, DWORD aSize, DWORD& aRead) override;
    // Ends the job: the printer has it all (the job is reported sent to the printer,
    // unless it was cancelled or its connection broke).
    bool EndDoc() override;
    // Asks the printer for its device response (the dispatcher receives it). False,
    // with nothing sent, while no job is connected.
    bool GetPrinterDataFrom(DWORD aControlCode, bool anIsTcpmon, bool& aFromDispatcher) override;

    // The job was cancelled in the spooler: its connection is closed at once (a blocked
    // write returns) and the port refuses writes and reads until the next StartDoc. For
    // another job than the current one, nothing.
    void Cancel(DWORD aJobId);

    // The waits of a job's connection (ms): for the connection itself, and for a read.
    static constexpr DWORD kConnectWait = 5000;
    static constexpr DWORD kReadWait = 500;

private:
    // Stops the job's status thread and waits for it to end; then either the job was sent
    // whole (SetDone) or its status is only cleared.
    void EndStatusThread(bool aSent);

    std::atomic<bool> myConnected{false};
    std::atomic<bool> myCancelled{false};
    // A send failed: the job was told to restart once, and its later writes fail at once.
    std::atomic<bool> myBroken{false};
    Zorvik::Net::IPNetwork myConnection;
    DWORD myTotalSent = 0;
    std::string myPrinterName;
    std::atomic<DWORD> myJobId{0};
    RawPortStatus* myStatusThread = nullptr;
};

} // namespace PmDll::Net
